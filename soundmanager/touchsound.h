#pragma once
// The touch-click process: plays short WAV files (key and screen clicks) on request from its own
// queue, at the click level the audio manager sets.
#include <cstdint>

enum {
    TOUCH_PLAY = 1, TOUCH_LEVEL = 2, TOUCH_ENABLE = 3, TOUCH_PLAY_FORCED = 4, TOUCH_SWITCH = 5,
    TOUCH_TEXT = 264
};

// The queue record: the type word, then 264 bytes of text.
struct TouchSoundMessage {
    long type;
    int32_t value;        // level (type 2); 0 for a play request that must not be dropped
    char path[256];       // the WAV file to play
    int32_t option;       // type 3: 1 disables; type 5: 0/1 master switch, 17 block, 16 unblock
};

// The queue's key: "/tmp/touch_sound_msg" (made the daemon user's own, never through a link) with
// project id 123; -1 when it cannot be made.
int touchSoundKey();
// Seconds the process waits before it serves (the telephony side settles meanwhile).
extern int touchSoundStartDelay;
// The child's body; never returns (exit 1 when the queue cannot be had).
[[noreturn]] void touchSoundProcess();
