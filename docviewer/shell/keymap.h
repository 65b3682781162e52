#pragma once
// What a key press or release of the main window sends to the application: the three window
// layers' key tables folded into one list of actions.
#include <vector>

enum ShellKeyActionKind {
    KEY_ACT_CHAR = 1,       /* App_keyChar (value) */
    KEY_ACT_FLAGS = 2,      /* App_keyFlags (value) */
    KEY_ACT_DIRECTION = 3,  /* App_keyDirection (value, phase) */
    KEY_ACT_SAVE_LINK = 4,  /* App_saveActiveLink */
    KEY_ACT_LEAVE_FULL = 5  /* leave full screen */
};

struct ShellKeyAction {
    int kind;
    int value;
    int phase;
    bool operator==(const ShellKeyAction &o) const { return kind == o.kind && value == o.value && phase == o.phase; }
};

// The key tables speak the toolkit's old key codes (0x1000 + n for special keys); Qt 5 gives
// 0x01000000 + n. Other codes pass unchanged.
int Shell_legacyKey(int qtKey);
// Keys the platform keeps for itself: the event is ignored and nothing reaches the application.
bool Shell_isPlatformKey(int qtKey);
// The actions of the native window for one key event. character is the event's first text
// character (0 when none).
std::vector<ShellKeyAction> Shell_keyActions(int qtKey, bool pressed, bool autoRepeat, unsigned character,
                                             bool documentVisible);
// The double-click test of two presses (centisecond times, positions).
bool Shell_isDoubleClick(int lastTime, int lastX, int lastY, int time, int x, int y, int interval, int distance);
// The centisecond clock of the pointer: (seconds modulo 4096) x 100 + microseconds / 10000.
int Shell_centiseconds(long seconds, long microseconds);
