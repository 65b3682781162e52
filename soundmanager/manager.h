#pragma once
// The audio manager's shared state: the stream table and the settings, guarded by managerStateMutex.
#include <cstdint>
#include <sys/time.h>

enum { SM_SLOTS = 8 };

struct StreamSlot {
    int32_t state = 0;          // 0 free, 1 suspended, 2 playing, 3 muted, 4 ducked; 2 or more is live
    int32_t replyQueue = 0;
    int32_t rate = 0;
    int32_t format = 8;
    int32_t owner = -1;         // the client socket that opened the stream
    uint8_t level = 0, attribute = 0, type = 0, kind = 0;
    int32_t mixerChannel = -1, pcmChannel = -1;
    uint8_t effectWanted[3] = {0, 0, 0}, effectActive[3] = {0, 0, 0};
    int32_t effect1Param = 0;
    int32_t effect2Params[2] = {7, 7};
    int32_t effect3Params[2] = {7, 7};
    int32_t effectMode = 3;
    uint8_t baseWanted = 0;     // the base effect, wanted from the open on
    struct timeval openTime = {0, 0};
    int32_t streamClass = 0;    // arbitration class 0-8
};

// The mix configuration stream arbitration settles on.
struct MixConfig {
    int32_t topLevel = 0;
    int32_t musicRate = 0;
    int32_t voiceRate = 0;
    int32_t channels = 0;
    uint8_t callPending = 0;    // a call is being set up
    uint8_t callStarting = 0;   // one-shot: the first arbitration of a call
    int32_t deviceBits = 0;     // device set; 0x10 is the manager's call flag
};

struct ManagerSettings {
    StreamSlot slots[SM_SLOTS];
    int topSlot = -1;
    int outputPath = 1, inputPath = 1, previousOutput = 1;
    bool callMode = false;
    int callPending = 0;
    int volumeStep = 9, inCallStep = 9, fmStep = 9;
    int micGain = 5;
    int flag176 = 0;
    bool fmActive = false;
    bool single17 = false, single33 = false;
    int voiceStreamState = 0;
    int fmOutputPath = 1, fmInputPath = 1;
    bool pendingDrain = false;   // a stream of type 250 or 255 opened: the outputs play out first
    MixConfig mix;
    // Per slot: 0 normal, 1 halved, 2 muted, with the volumes its mixerChannel and pcmChannel had
    // before (what a return to full play sets back).
    int duckState[SM_SLOTS] = {};
    uint16_t savedVolume[SM_SLOTS][2] = {};
};

// Held under managerStateMutex.
extern ManagerSettings managerSettings;

// Sets a volume step on the current output, 0 or negative.
int setOutputVolumeStep(int step);
int clampVolumeStep(int value);
// Path changes: output (or -1) and input (or -1) to the device layer, the FM radio's paths while it
// plays, a forcing stream's loudspeaker, then the volumes; 0, -2 when the output failed, 20 less
// when the input failed. reapply 1 is a repeat of the recorded paths after a reroute.
int applyPaths(int inputPath, int outputPath, int reapply);
// Output and input gains for the device's current output and input devices.
int applyVolumes();
// The route requests' way into phone-call mode (-1 when it fails; with callAudioRequest the phone
// device's call audio request follows, -1000 when it fails) and out of it.
int startCallAudio(bool callAudioRequest);
void stopCallAudio();
// A connection that ends without closing its stream: command 73 on the channels its open asked to
// have restored (restore1 for mixerChannel, restore2 for pcmChannel) of the socket's last slot.
void restoreStreamChannels(int socket, int32_t restore1, int32_t restore2);
