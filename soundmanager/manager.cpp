// The audio-manager thread: owns the stream table and the settings, serves the manager queue one
// message at a time under managerStateMutex and answers on the reply queue each request names.
#include "manager.h"
#include "mixerservice/mixerservice.h"

#include "device/devicelayer.h"
#include "coeffs/coeffs.h"
#include "policy/arbitration.h"
#include "policy/effects.h"
#include "policy/volumetable.h"
#include "audiomixer.h"
#include "kelvosound.h"
#include "soundmanager.h"
#include "touchsound.h"
#include "sounddev.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/msg.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <string>
#include <unistd.h>
#include "phonepath.h"

ManagerSettings managerSettings;

namespace {
ManagerSettings &S = managerSettings;

int priorityOf(const StreamSlot &s) { return (s.kind & 0x0F) * 256 + (s.type & 0xCF); }
bool later(const timeval &a, const timeval &b) { return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec); }

int slotOf(int socket)
{
    for (int i = 0; i < SM_SLOTS; ++i)
        if (S.slots[i].state != 0 && S.slots[i].owner == socket)
            return i;
    return -1;
}

int liveSlotOf(int socket)
{
    int i = slotOf(socket);
    return i >= 0 && S.slots[i].state >= 2 ? i : -1;
}

void notifyFmRadioPermission();
void closeFmSocket();

// Tells the touch-click process whether clicks may sound (type 5: 0 or 1 the switch, 17 blocks
// ordinary clicks for a call, 16 unblocks them); dropped when its queue is not there or full.
void notifyTouchClicks(int option)
{
    const int key = touchSoundKey();
    const int queue = key == -1 ? -1 : msgget(key, 0600);
    if (queue < 0)
        return;
    TouchSoundMessage m;
    std::memset(&m, 0, sizeof m);
    m.type = TOUCH_SWITCH;
    m.option = option;
    msgsnd(queue, &m, TOUCH_TEXT, IPC_NOWAIT);
}

// The volumes of a slot's two channels (mixer 2 reads channel x 65536 + volume), kept for its
// return to full play.
void saveChannelVolumes(int i)
{
    const int channels[2] = {S.slots[i].mixerChannel, S.slots[i].pcmChannel};
    for (int k = 0; k < 2; ++k) {
        int32_t word = int32_t(uint32_t(channels[k]) << 16);
        if (channels[k] != -1 && managerMixer() && audio_mixer_ioctl(managerMixer(), 2, &word) == 0)
            S.savedVolume[i][k] = uint16_t(word & 0xffff);
    }
}

// Sets a slot's channels to their saved volumes divided by divisor (0 silences them).
void setChannelVolumes(int i, int divisor)
{
    const int channels[2] = {S.slots[i].mixerChannel, S.slots[i].pcmChannel};
    for (int k = 0; k < 2; ++k)
        if (channels[k] != -1)
            managerMixerCommand(1, channels[k], divisor ? S.savedVolume[i][k] / divisor : 0);
}

// The first FM stream decides whether the radio is on; while it plays the outputs play out what
// they hold.
void fmRadioCheck()
{
    for (const StreamSlot &s : S.slots) {
        if (s.state == 0 || s.type != 35)
            continue;
        S.fmActive = s.state >= 2;
        if (S.fmActive)
            drainOutputs();
        return;
    }
    S.fmActive = false;
}

void reroute(int preferred)
{
    int top = S.topSlot >= 0 && S.topSlot < SM_SLOTS && S.slots[S.topSlot].state != 0 ? S.topSlot : -1;
    for (int i = 0; i < SM_SLOTS; ++i) {
        const StreamSlot &s = S.slots[i];
        if (s.state == 0 || i == top)
            continue;
        if (top < 0) {
            top = i;
            continue;
        }
        int p = priorityOf(s), q = priorityOf(S.slots[top]);
        if (p > q || (p == q && (preferred == i || (preferred < 0 && later(s.openTime, S.slots[top].openTime)))))
            top = i;
    }
    S.mix.callPending = uint8_t(S.callPending);
    S.mix.deviceBits = (S.mix.deviceBits & ~ARB_CALL_FLAG) | (S.callMode ? ARB_CALL_FLAG : 0);
    const int flags = S.mix.deviceBits & ARB_CALL_FLAG;
    arbitrateStreams(S.slots, &S.mix, top, preferred, SM_SLOTS, &flags);
    if (top < 0 || S.slots[top].state == 0 || S.slots[top].streamClass == 5)
        notifyTouchClicks(1);
    else if (S.slots[top].state == 2 || S.slots[top].state == 4)
        notifyTouchClicks(0);
    for (const StreamSlot &s : S.slots) {
        if (s.type == 254 && s.state == 2)
            S.voiceStreamState = 2;
        else if (s.type == 254 && s.state == 1)
            S.voiceStreamState = 1;
    }
    // The master plays at full level, at a third in a call.
    managerMixerCommand(1, managerMixerMaster(), S.callMode ? 683 : 2048);
    // A suspended stream records silence while it waits, and its channels are held; a ducked one
    // plays at half its volume, a muted one at none, and one back to full play gets its own again.
    for (int i = 0; i < SM_SLOTS; ++i) {
        const StreamSlot &s = S.slots[i];
        if (s.state == 1) {
            setRecordMute(1);
            if (s.mixerChannel != -1)
                managerMixerCommand(57, s.mixerChannel);
            if (s.pcmChannel != -1)
                managerMixerCommand(57, s.pcmChannel);
        } else if (s.state == 4 && S.duckState[i] != 1) {
            if (S.duckState[i] == 0)
                saveChannelVolumes(i);
            setChannelVolumes(i, 2);
            S.duckState[i] = 1;
        } else if (s.state == 3 && S.duckState[i] != 2) {
            if (S.duckState[i] == 0)
                saveChannelVolumes(i);
            setChannelVolumes(i, 0);
            S.duckState[i] = 2;
        } else if (s.state == 2 && S.duckState[i] != 0) {
            setChannelVolumes(i, 1);
            S.savedVolume[i][0] = S.savedVolume[i][1] = 0;
            S.duckState[i] = 0;
        }
    }
    S.topSlot = (S.mix.deviceBits & ~ARB_CALL_FLAG) ? top : -1;
    bool live = false;
    for (const StreamSlot &s : S.slots)
        live = live || s.state >= 2;
    if (S.pendingDrain) {
        drainOutputs();
        S.pendingDrain = false;
    }
    fmRadioCheck();
    deviceNoteManagerState(S.callMode, S.voiceStreamState);
    applyPaths(S.inputPath, S.outputPath, 1);
    // The radio's device is in the set exactly while its stream plays.
    int bits = (live ? (S.mix.deviceBits & ~ARB_CALL_FLAG) : 0) | (S.callMode ? DEV_CALL : 0);
    bits = S.fmActive ? bits | DEV_FM_RADIO : bits & ~DEV_FM_RADIO;
    setDeviceSet(bits);
    for (const StreamSlot &s : S.slots)
        if (s.state >= 2 && s.type == 250 && S.voiceStreamState == 2)
            reopenDsp();
    if (S.mix.musicRate > 0 && setPlaybackRate(S.mix.musicRate) != 0)
        S.mix.musicRate = getPlaybackRate();
    if (S.mix.voiceRate > 0 && setVoiceRate(S.mix.voiceRate) != 0)
        S.mix.voiceRate = getVoiceRate();
    if (S.mix.musicRate > 0)
        writeDeviceFormat(S.mix.topLevel, S.mix.musicRate, S.mix.channels);
    if (live)
        setRecordMute(0);
    for (const StreamSlot &s : S.slots) {
        if (s.state < 2)
            continue;
        if (s.mixerChannel != -1)
            managerMixerCommand(58, s.mixerChannel);
        if (s.pcmChannel != -1)
            managerMixerCommand(58, s.pcmChannel);
    }
    notifyFmRadioPermission();
}

int openStream(const ManagerMessage &m)
{
    uint8_t kind = m.p[2], type = m.p[3];
    if (kind == 17 && S.single17)
        return -1002;
    if (kind == 33 && S.single33)
        return -1003;
    int kindCode = type * 256 + kind;
    int usable = (kindCode & 1) ? 7 : 4;
    if (type == 255)
        usable += 1;
    if (usable > SM_SLOTS)
        usable = SM_SLOTS;
    int slot = -1;
    for (int i = 0; i < usable && slot < 0; ++i) {
        if (S.slots[i].state != 0 && S.slots[i].owner == -1)
            S.slots[i] = StreamSlot();
        if (S.slots[i].state == 0)
            slot = i;
    }
    if (slot < 0) {
        if (kindCode != 0xFF01)
            return -502;
        const StreamSlot &last = S.slots[usable - 1];
        if (last.type * 256 + last.kind == 0xFF01)
            return -501;
        slot = 0;
    }
    StreamSlot s;
    s.level = m.p[0];
    s.attribute = m.p[1];
    s.kind = kind;
    s.type = type;
    s.rate = m.param1;
    s.owner = m.socket;
    s.replyQueue = m.replyQueue;
    s.mixerChannel = m.param2;
    s.pcmChannel = m.param3;
    s.state = 2;
    s.baseWanted = 1;
    gettimeofday(&s.openTime, nullptr);
    S.slots[slot] = s;
    S.duckState[slot] = 0;
    S.savedVolume[slot][0] = S.savedVolume[slot][1] = 0;
    classifyStream(S.slots, slot, SM_SLOTS);
    if (type == 254)
        S.voiceStreamState = 1;
    if (type == 250 || type == 255)
        S.pendingDrain = true;
    if (type == 35) {
        if (!S.fmActive) {
            S.fmOutputPath = S.outputPath;
            S.fmInputPath = S.inputPath;
        }
        S.fmActive = true;
        S.fmStep = S.volumeStep;
    }
    if (kind >= 0x20 && kind <= 0x2F && s.mixerChannel != -1)
        managerMixerCommand(71, s.mixerChannel);
    reroute(slot);
    // A stream whose samples would go to no device is refused rather than played into nothing at
    // the pace of failing writes; the device layer has said why.
    if (const int failure = playbackOpenFailure()) {
        if (kind >= 0x20 && kind <= 0x2F && s.mixerChannel != -1)
            managerMixerCommand(72, s.mixerChannel);
        S.slots[slot] = StreamSlot();
        if (S.topSlot == slot)
            S.topSlot = -1;
        if (type == 254)
            S.voiceStreamState = 0;
        if (type == 250 || type == 255)
            S.pendingDrain = false;
        if (type == 35) {
            S.fmActive = false;
            closeFmSocket();
        }
        reroute(-1);
        return failure;
    }
    // The device resumes for what now plays: the monitor bit, or any stream channel.
    const uint32_t active = managerMixerActiveMask();
    if (active & 0x100)
        managerMixerCommand(66, 0);
    else if (active)
        managerMixerCommand(64, 0);
    if (kind == 17) {
        S.single17 = true;
        S.micGain = 5;
    } else if (kind == 33) {
        S.single33 = true;
    }
    return slot;
}

// Closes the socket's streams; restore1 and restore2 (the words the open carried) ask for mixer 53
// on the last closed slot's mixerChannel and pcmChannel afterwards.
void closeStreams(int socket, int32_t restore1 = 0, int32_t restore2 = 0)
{
    bool cleared = false, wasLive = false;
    int channels[2] = {-1, -1};
    bool matched = false;
    for (int i = 0; i < SM_SLOTS; ++i) {
        StreamSlot &s = S.slots[i];
        if (s.state == 0 || s.owner != socket)
            continue;
        matched = true;
        channels[0] = s.mixerChannel;
        channels[1] = s.pcmChannel;
        if (s.type == 35) {
            S.fmActive = false;
            closeFmSocket();
        }
        if (s.type == 254) {
            S.voiceStreamState = 0;
            deviceNoteManagerState(S.callMode, 0);
            if (currentDeviceSet() & DEV_DSP_PLAY)
                reopenDsp();
        }
        const uint32_t active = managerMixerActiveMask();
        if (s.mixerChannel != -1)
            managerMixerCommand(65, 0);
        if (s.pcmChannel >= 0 && s.pcmChannel < 32) {
            const uint32_t rest = active & ~(1u << s.pcmChannel);
            if (rest == 0)
                managerMixerCommand(63, 0, 0);
        }
        if (s.kind >= 0x20 && s.kind <= 0x2F && s.mixerChannel != -1)
            managerMixerCommand(72, s.mixerChannel);
        if (s.type == 250 || s.type == 255)
            drainOutputs();
        if (s.kind == 17) {
            S.single17 = false;
            S.micGain = 5;
            cleared = true;
        } else if (s.kind == 33) {
            S.single33 = false;
            cleared = true;
        }
        wasLive = wasLive || s.state >= 2;
        s = StreamSlot();
        if (S.topSlot == i)
            S.topSlot = -1;
    }
    // The paths change only when the close changes what decides them: an exclusive kind given
    // back, a stream gone that was playing (its rate, level and device were in the mix), no
    // stream on top any more, or a top stream held back (ducked, muted, or suspended by the
    // stream that just went) that may play again.
    const bool topHeld = S.topSlot >= 0 && S.topSlot < SM_SLOTS && S.slots[S.topSlot].state != 2;
    if (cleared || wasLive || S.topSlot < 0 || topHeld)
        reroute(-1);
    if (matched && restore1 != 0 && channels[0] != -1)
        managerMixerCommand(53, channels[0]);
    if (matched && restore2 != 0 && channels[1] != -1)
        managerMixerCommand(53, channels[1]);
}

// Matched input of an output path.
int matchedInput(int output)
{
    switch (output) {
    case 0: case 4: return 2;
    case 3: return 0;
    case 5: return 5;
    case 9: return 6;
    case 10: return S.callMode ? 6 : 1;
    case 11: return 7;
    default: return 1;
    }
}

// Applies a path change and, when it took, records it: the new output becomes current and the
// old one the previous ordinary output unless it was an accessory's (3, 5, 6).
int changePaths(int in, int out)
{
    int r = applyPaths(in, out, 0);
    if (r != 0)
        return r;
    if (out >= 0 && out != S.outputPath) {
        if (S.outputPath != 3 && S.outputPath != 5 && S.outputPath != 6)
            S.previousOutput = S.outputPath;
        S.outputPath = out;
    }
    if (in >= 0)
        S.inputPath = in;
    return 0;
}

int routeCommand(int sub, int selector)
{
    if (selector == 2) {
        int in;
        switch (sub) {
        case 141: in = 0; break;
        case 142: in = 1; break;
        case 143: in = 2; break;
        case 145: in = 6; break;
        case 146: in = 7; break;
        default: return -1000;
        }
        if (in == S.inputPath)
            return 0;
        return changePaths(in, -1);
    }
    int out;
    switch (sub) {
    case 124:
        if (S.outputPath != 5)
            return -20001;
        out = S.callMode ? 2 : 1;
        break;
    case 125:
        if (!S.callMode)
            return -30001;
        out = 1;
        break;
    case 126:
        if (!S.callMode)
            return -50001;
        if (S.outputPath != 1)
            return -50002;
        out = selector == 1 ? 1 : 2;
        break;
    case 127: out = 0; break;
    case 128: out = 1; break;
    case 129: out = 2; break;
    case 130: out = 4; break;
    case 131:
        if (S.outputPath != 3)
            return -80001;
        out = S.callMode ? 2 : 1;
        break;
    case 132: out = 3; break;
    case 133: out = 5; break;
    case 134: out = 6; break;
    case 135: out = 9; break;
    case 136: out = 10; break;
    case 137: out = 11; break;
    case 138: out = 12; break;
    case 139:
        if (selector == 1)
            return -1000;
        out = 1;
        break;
    case 140:
        // Back to the ordinary output the accessory took over, without recording it.
        if (selector == 1)
            return -1000;
        if (S.outputPath == 1 && S.previousOutput != 1)
            return applyPaths(matchedInput(S.previousOutput), S.previousOutput, 0);
        return 0;
    default:
        return -1000;
    }
    if (out == S.outputPath)
        return 0;
    return changePaths(selector != 1 ? matchedInput(out) : -1, out);
}

// Phone-call mode as the route requests and commands 106 and 107 enter and leave it.
int enterPhoneCallMode()
{
    if (S.callMode)
        return 0;
    // The call is announced first so that streams a call silences stop before the call path
    // opens; the first arbitration in the call then suspends the call's own ringing.
    const int pending = S.callPending;
    S.callPending = 1;
    reroute(-1);
    applyPaths(S.inputPath, S.outputPath, 0);
    // A call whose phone device opened goes on even when a route or device beside it failed.
    if (enterCallMode() != 0 && getPhoneFd() < 0)
        return -1;
    S.mix.callStarting = 1;
    S.callMode = true;
    reroute(-1);
    S.callPending = pending;
    S.mix.callStarting = 0;
    S.outputPath = getOutputDevice();
    S.inputPath = getInputDevice();
    notifyTouchClicks(17);
    if (S.volumeStep >= 0)
        setOutputVolumeStep(S.inCallStep);
    return 0;
}

void leavePhoneCallMode()
{
    if (S.callMode) {
        S.callMode = false;
        reroute(-1);
    }
    leaveCallMode();
    deviceNoteManagerState(false, S.voiceStreamState);
    // The call's earpiece gives way to the loudspeaker; the recorded paths follow the device.
    S.outputPath = getOutputDevice();
    S.inputPath = getInputDevice();
    notifyTouchClicks(16);
}

void reply(const ManagerMessage &req, int code, int status, int value, int word1 = -1, int word2 = -1)
{
    ManagerReply r;
    r.code = code;
    r.param1 = status;
    r.replyQueue = value;
    r.socket = req.socket;
    r.param2 = word1;
    r.param3 = word2;
    r.reserved = req.reserved;
    SOUNDM_SM_SendMessage(req.replyQueue, &r);
}

// Answers with the usual "status 1 with the value, else status 0 with its magnitude".
void replyResult(const ManagerMessage &req, int code, int result)
{
    if (result >= 0)
        reply(req, code, 1, result);
    else
        reply(req, code, 0, -result);
}

// The FM radio client's socket, connected by FM radio control and told when the radio may play.
int g_fmSocket = -1;
int g_fmNotified = 0;

void closeFmSocket()
{
    if (g_fmSocket >= 0)
        ::close(g_fmSocket);
    g_fmSocket = -1;
}

int connectFmSocket()
{
    closeFmSocket();
    const std::string path = Plat_fixedPath(std::string("/tmp/SOUNDM_FMRadio"));
    sockaddr_un sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    if (path.size() >= sizeof sa.sun_path)
        return -1;
    std::memcpy(sa.sun_path, path.c_str(), path.size());
    g_fmSocket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (g_fmSocket < 0)
        return -1;
    if (::connect(g_fmSocket, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        closeFmSocket();
        return -1;
    }
    return 0;
}

// Tells the FM radio client when whether the radio may play (fmRadioCheck's verdict) changes.
void notifyFmRadioPermission()
{
    const int active = S.fmActive ? 1 : 0;
    if (active != g_fmNotified && g_fmSocket >= 0) {
        SOUNDM_AUDIO_SOUND_COMMAND c;
        c.type = active;
        c.length = 0;
        c.payload = nullptr;
        SOUNDM_Audio_WriteCommand(g_fmSocket, &c);
    }
    g_fmNotified = active;
}

// Sub-codes of the FM route arguments; -1 for none.
int fmRouteSubCode(int argument)
{
    switch (argument) {
    case 0: case 20: return 127;
    case 2: case 22: return 129;
    case 3: case 23: return 132;
    case 4: case 24: return 130;
    case 6: return 255;
    case 8: return 131;
    case 11: return 123;
    case 21: return 128;
    case 25: return 133;
    case 26: return 134;
    case 29: return 135;
    case 30: return 136;
    case 31: return 137;
    case 32: return 138;
    case 132: return 125;
    case 133: return 126;
    case 142: return 124;
    default: return -1;
    }
}

// The FM radio's own paths for a route sub-code; -1 for a sub-code it does not take.
int fmRouteCommand(int sub)
{
    int out;
    switch (sub) {
    case 124: case 131: out = S.callMode ? 2 : 1; break;
    case 127: out = 0; break;
    case 128: case 139: out = 1; break;
    case 129: out = 2; break;
    case 130: out = 4; break;
    case 132: out = 3; break;
    case 133: out = 5; break;
    case 134: out = 6; break;
    case 135: out = 9; break;
    case 136: out = 10; break;
    case 137: out = 11; break;
    case 138: out = 12; break;
    case 140:
        S.fmOutputPath = S.outputPath;
        S.fmInputPath = S.inputPath;
        return 0;
    default:
        if (!S.fmActive) {
            S.fmOutputPath = S.outputPath;
            S.fmInputPath = S.inputPath;
        }
        return -1;
    }
    S.fmOutputPath = out;
    S.fmInputPath = matchedInput(out);
    return 0;
}

// Request 264 for the caller's FM radio stream: words[0] the operation, words[1] its argument
// and, on return, a value read.
int fmRadioControl(int socket, int32_t words[2])
{
    const int op = words[0], argument = words[1];
    if (op == 4)
        return connectFmSocket();
    int slot = -1;
    for (int i = 0; i < SM_SLOTS && slot < 0; ++i)
        if (S.slots[i].state != 0 && S.slots[i].owner == socket && S.slots[i].type == 35)
            slot = i;
    if (slot < 0)
        return -1;
    const bool top = slot == S.topSlot;
    switch (op) {
    case 0:
        words[1] = top ? S.fmStep : S.volumeStep;
        return 0;
    case 1: {
        if (!top)
            return -1;
        const int step = clampVolumeStep(argument);
        if (setOutputVolumeStepOnPath(step, getOutputDevice(), S.callMode ? DEV_CALL : 0, true) != 0)
            return -101;
        S.fmStep = step;
        return 0;
    }
    case 2: {
        if (!top)
            return -1;
        const int r = fmRouteCommand(fmRouteSubCode(argument));
        applyPaths(S.inputPath, S.outputPath, 1);
        return r;
    }
    case 3:
        words[1] = S.fmActive ? 1 : 0;
        return 0;
    default:
        return -1;
    }
}

void serveLong(const SOUNDM_SM_SERVERMSG_T &msg, int textLen)
{
    if (textLen < 8)
        return;
    int replyQueue = SOUNDM_getLe32(msg.text);
    SOUNDM_SM_SERVERMSG_T out;
    std::memset(&out, 0, sizeof out);
    if (msg.type == 260) {
        int n = textLen >= 12 ? SOUNDM_getLe32(msg.text + 8) : -1;
        int result = -1;
        if (S.fmActive && n >= 0 && n <= textLen - 12)
            result = writeFmRadio(msg.text + 12, n);
        ManagerMessage req;
        req.replyQueue = replyQueue;
        req.socket = SOUNDM_getLe32(msg.text + 4);
        reply(req, 261, result, 0);
    } else if (msg.type == 262) {
        int n = textLen >= 12 ? SOUNDM_getLe32(msg.text + 8) : -1;
        if (n < 0 || n + 4 > SOUNDM_SERVERMSG_TEXT)
            return;
        int count = S.fmActive ? readFmRadio(out.text + 4, n) : -1;
        SOUNDM_putLe32(out.text, count);
        out.type = 263;
        SOUNDM_MSGsend(replyQueue, &out, size_t(n) + 4, IPC_NOWAIT);
    } else if (msg.type == 264) {
        int reqLen = textLen >= 16 ? SOUNDM_getLe32(msg.text + 8) : -1;
        int replySize = textLen >= 16 ? SOUNDM_getLe32(msg.text + 12) : -1;
        if (reqLen < 0 || replySize < 4 || replySize > SOUNDM_SERVERMSG_TEXT)
            return;
        // The request comes back with the result in its first word and a value read in its second.
        int n = reqLen < replySize ? reqLen : replySize;
        if (n > textLen - 16)
            n = textLen - 16 > 0 ? textLen - 16 : 0;
        std::memcpy(out.text, msg.text + 16, size_t(n));
        int32_t words[2] = {n >= 4 ? SOUNDM_getLe32(out.text) : -1, n >= 8 ? SOUNDM_getLe32(out.text + 4) : 0};
        const int result = n >= 8 ? fmRadioControl(SOUNDM_getLe32(msg.text + 4), words) : -1;
        SOUNDM_putLe32(out.text, result);
        if (replySize >= 8)
            SOUNDM_putLe32(out.text + 4, words[1]);
        out.type = 265;
        SOUNDM_MSGsend(replyQueue, &out, size_t(replySize), IPC_NOWAIT);
    }
}

void serve(const ManagerMessage &m)
{
    switch (m.code) {
    case 100: {
        int r = openStream(m);
        reply(m, 149, r >= 0 ? 1 : 0, r);
        break;
    }
    case 102: {
        closeStreams(m.socket, m.param1, m.param2);
        reply(m, 151, 1, 0);
        break;
    }
    case 106:
        leavePhoneCallMode();
        reply(m, 111, 1, 0);
        break;
    case 107:
        enterPhoneCallMode();
        reply(m, 110, 1, 0);
        break;
    case 162: {
        // The four bytes travel most significant first in the socket field, and come back so.
        RouteRequest q;
        q.code = m.param1;
        const uint32_t b = uint32_t(m.socket);
        q.byte1 = uint8_t(b >> 24), q.byte2 = uint8_t(b >> 16), q.byte3 = uint8_t(b >> 8), q.byte4 = uint8_t(b);
        const int r = handleRouteRequest(&q);
        ManagerReply out;
        out.code = 163;
        out.param1 = r;
        out.replyQueue = 0;
        out.socket = int32_t(uint32_t(q.byte1) << 24 | uint32_t(q.byte2) << 16 | uint32_t(q.byte3) << 8 | q.byte4);
        out.reserved = m.reserved;
        SOUNDM_SM_SendMessage(m.replyQueue, &out);
        break;
    }
    case 116:
        replyResult(m, 117, routeCommand(m.param1, m.param3));
        break;
    case 155:
    case 158: {
        int r;
        if (liveSlotOf(m.socket) < 0)
            r = -1;
        else
            r = (S.callPending == 1 && !S.callMode) ? -2 : 0;
        replyResult(m, m.code + 1, r);
        break;
    }
    case 166: {
        int i = slotOf(m.socket);
        if (i >= 0) {
            S.slots[i].rate = m.param1;
            S.slots[i].level = m.p[0];
            if (i == S.topSlot && (m.param1 & 0xffff))
                setPlaybackRate(m.param1 & 0xffff);
        }
        int r = i >= 0 ? 0 : -1;
        reply(m, 167, r == 0, r);
        break;
    }
    case 213: {
        int r = liveSlotOf(m.socket) >= 0 ? discardRecordBacklog() : -1;
        reply(m, 214, r >= 0, 1);
        break;
    }
    case 221:
        S.callPending = m.param1 != 0;
        reroute(-1);
        reply(m, 222, 0, 0);
        break;
    case 227: case 235: case 243: case 229: case 239: case 247:
    case 231: case 233: case 237: case 241: case 245: case 249: case 251: case 253: {
        int i = slotOf(m.socket);
        if (i < 0) {
            reply(m, m.code + 1, 0, 1);
            break;
        }
        StreamSlot &s = S.slots[i];
        int effect = (m.code == 227 || m.code == 229) ? 0 : (m.code == 235 || m.code == 239) ? 1 : 2;
        switch (m.code) {
        case 227: case 235: case 243:
            replyResult(m, m.code + 1, switchEffect(effect + 1, i, m.param1 != 0));
            break;
        case 229: case 239: case 247:
            reply(m, m.code + 1, 1, 0, s.effectActive[effect]);
            break;
        case 231:
            s.effect1Param = m.param1 < 0 ? 0 : m.param1 > 17 ? 17 : m.param1;
            replyResult(m, 232, rebuildEffectParameters(1, i));
            break;
        case 233:
            reply(m, 234, 1, 0, s.effect1Param);
            break;
        case 237:
            s.effect2Params[0] = m.param1;
            s.effect2Params[1] = m.param2;
            replyResult(m, 238, rebuildEffectParameters(2, i));
            break;
        case 245:
            s.effect3Params[0] = m.param1;
            s.effect3Params[1] = m.param2;
            replyResult(m, 246, rebuildEffectParameters(3, i));
            break;
        case 241:
            reply(m, 242, 1, 0, s.effect2Params[0], s.effect2Params[1]);
            break;
        case 249:
            reply(m, 250, 1, 0, s.effect3Params[0], s.effect3Params[1]);
            break;
        case 251:
            setEffectMode(i, m.param1);
            reply(m, 252, 1, 0);
            break;
        case 253:
            reply(m, 254, 1, 0, s.effectMode);
            break;
        }
        break;
    }
    case 258: {
        // A ducked stream keeps the new volume for its return and plays at half of it meanwhile;
        // a muted one takes none.
        int i = slotOf(m.socket);
        int r = i < 0 ? 0 : S.slots[i].pcmChannel < 0 || S.duckState[i] == 2 ? -1 : 0;
        if (r == 0 && i >= 0) {
            const int volume = m.param1 < 0 ? 0 : m.param1 > 2048 ? 2048 : m.param1;
            if (S.duckState[i] == 1) {
                S.savedVolume[i][1] = uint16_t(volume);
                managerMixerCommand(1, S.slots[i].pcmChannel, volume / 2);
            } else {
                managerMixerCommand(1, S.slots[i].pcmChannel, volume);
            }
        }
        reply(m, 259, r == 0, r);
        break;
    }
    case 266:
        if (watchdogSocket != -1) {
            uint8_t beat[4];
            SOUNDM_putLe32(beat, 3);
            SOUNDM_Audio_MySocketWrite(watchdogSocket, beat, sizeof beat);
        }
        break;
    default:
        break;
    }
}
} // namespace

int startCallAudio(bool callAudioRequest)
{
    if (enterPhoneCallMode() != 0)
        return -1;
    if (!callAudioRequest)
        return 0;
    const int fd = getPhoneFd();
    int one = 1;
    return fd >= 0 && SoundDev_ioctl(fd, 0xC0044DE5, &one) == 0 ? 0 : -1000;
}

void stopCallAudio() { leavePhoneCallMode(); }

void restoreStreamChannels(int socket, int32_t restore1, int32_t restore2)
{
    std::lock_guard<std::mutex> lock(managerStateMutex);
    int last = -1;
    for (int i = 0; i < SM_SLOTS; ++i)
        if (S.slots[i].state != 0 && S.slots[i].owner == socket)
            last = i;
    if (last < 0)
        return;
    if (restore1 != 0 && S.slots[last].mixerChannel != -1)
        managerMixerCommand(73, S.slots[last].mixerChannel);
    if (restore2 != 0 && S.slots[last].pcmChannel != -1)
        managerMixerCommand(73, S.slots[last].pcmChannel);
}

int applyVolumes()
{
    const int out = getOutputDevice(), in = getInputDevice();
    const bool fmTop = S.topSlot >= 0 && S.slots[S.topSlot].type == 35;
    const int callBits = S.callMode ? DEV_CALL : 0;
    int r = 0;
    if (out != 5 && out != 6) {
        const int step = S.callMode ? S.inCallStep : fmTop ? S.fmStep : S.volumeStep;
        r = setOutputVolumeStepOnPath(step, out, callBits, fmTop);
    }
    if (in != 5)
        r += updateInputGain(out, in, S.callMode, S.mix.deviceBits | callBits, S.micGain);
    return r;
}

int applyPaths(int in, int out, int reapply)
{
    if (S.fmActive && !S.callMode) {
        in = S.fmInputPath;
        out = S.fmOutputPath;
    }
    int r = 0;
    const StreamSlot *top = S.topSlot >= 0 && S.topSlot < SM_SLOTS && S.slots[S.topSlot].state != 0
                                ? &S.slots[S.topSlot] : nullptr;
    if (out >= 0) {
        if (S.callMode && out == 6) {
            out = 2;
        } else if (top && (top->type == 250 || top->type == 255) && top->kind == 1) {
            // A stream that forces the loudspeaker (an alert over a headset plays on both).
            if (out == 5)
                out = 14;
            else if (!S.callMode)
                out = 1;
            else if (reapply) {
                applyVolumes();
                return 0;
            }
        } else if ((S.callMode && reapply) || (!top && S.callPending && !(S.callMode && !reapply))) {
            applyVolumes();
            return 0;
        }
        if (out == 10 && (S.mix.deviceBits & 0x8)) {
            out = 9;
            in = 6;
        }
        if (setOutputDevice(out) != 0)
            r = -2;
    }
    if (in >= 0 && setInputDevice(in) != 0)
        r -= 20;
    // The mixer learns the new path: outputs that include the loudspeaker add 2.
    const int device = getOutputDevice();
    managerMixerCommand(22, managerMixerMaster(), device == 1 || device == 14 || device == 15 ? 2 : 0);
    applyVolumes();
    // Effects depend on the path (effect 3 needs a headset path, the base effect takes its code).
    if (top)
        applyStreamEffects();
    return r;
}

int clampVolumeStep(int value) { return value < 0 ? 0 : value > 10 ? 10 : value; }

int setOutputVolumeStep(int step)
{
    const bool fmTop = S.topSlot >= 0 && S.slots[S.topSlot].type == 35;
    int r = setOutputVolumeStepOnPath(step, S.outputPath, S.callMode ? DEV_CALL : 0, fmTop);
    if (r == 0)
        applyOutputVolume(clampVolumeStep(step));
    return r;
}

void *audioManagerThread(void *queueId)
{
    SOUNDM_SM_SERVERMSG_T msg;
    if (pcmMixerService() != 0)
        std::fprintf(stderr, "soundmanager: the PCM mixer service does not start\n");
    {
        std::lock_guard<std::mutex> lock(managerStateMutex);
        managerQueueId = int(reinterpret_cast<intptr_t>(queueId));
        managerSettings = ManagerSettings();
        // The table is in place before the first client can ask for a volume.
        resetVolumeTable();
        loadVolumeTable();
        if (!managerMixer() && !startManagerMixer())
            std::exit(-1);   // no sound chip to drive
        loadCoeffsFile();   // without one the effects stay off; the daemon serves all the same
    }
    sem_post(&managerStartGate);
    for (;;) {
        std::memset(&msg, 0, sizeof msg);
        int n = SOUNDM_MSGreceive(managerQueueId, &msg, SOUNDM_SERVERMSG_TEXT, 0, MSG_NOERROR);
        if (n < 0)
            return nullptr;
        std::lock_guard<std::mutex> lock(managerStateMutex);
        if (msg.type == 260 || msg.type == 262 || msg.type == 264) {
            serveLong(msg, n);
            continue;
        }
        ManagerMessage m;
        SOUNDM_SM_decodeShort(msg.text, msg.type, &m);
        serve(m);
    }
}
