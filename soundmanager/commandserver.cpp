// One thread per client connection: reads the sound library's commands, answers each with at
// most one record, and carries them out by relaying to the audio manager or by a direct call.
#include "device/devicelayer.h"
#include "kelvosound.h"
#include "manager.h"
#include "relay.h"
#include "soundmanager.h"
#include "sounddev.h"

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ipc.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
// Each connection is served by its own thread, which loops through waiting, reading a record,
// dispatching it and freeing it, until dispatch names a teardown or the socket ends. What the
// client has open is kept in a Connection on the thread's stack; the vibrator state, the manager
// settings and the relay are shared between threads. Most commands become a ManagerMessage sent
// over a queue, while settings, volume and vibrator commands are handled here directly. Replies
// carry the type the client expects, and in most cases type 0 tells it of a failure.
enum { STREAM_RECORD = 108, DEVICE_RECORD = 40, MAX_FM_WRITE = SOUNDM_SERVERMSG_TEXT - 12,
       MAX_FM_READ = SOUNDM_SERVERMSG_TEXT - 4 };

// The vibrator is one device for the whole process.
int g_vibFd = -1, g_vibUsers = 0, g_vibLock = 0, g_vibParam = 3;

// Admits one user at a time: -1 means someone already holds the device, -3 that a descriptor is
// still open, -2 that the open failed. The vibrator variables have no lock of their own; dispatch
// and teardown hold relayMutex around these calls.
int vibratorOpen()
{
    if (g_vibUsers < 0)
        return -2;
    if (g_vibUsers != 0)
        return -1;
    if (g_vibFd >= 0)
        return -3;
    g_vibFd = SoundDev_open("/dev/vibrator", O_WRONLY);
    if (g_vibFd < 0)
        return -2;
    g_vibUsers = 1;
    return 0;
}

int vibratorRelease()
{
    if (g_vibUsers <= 0)
        return -2;
    --g_vibUsers;
    int zero = 0;
    if (g_vibFd >= 0)
        SoundDev_ioctl(g_vibFd, 0xBB02, &zero);
    // The descriptor is forgotten before the close result is tested, so a failed close is reported
    // as -2 but does not make the next vibratorOpen return -3.
    if (g_vibUsers == 0 && g_vibFd >= 0) {
        int r = SoundDev_close(g_vibFd);
        g_vibFd = -1;
        if (r != 0)
            return -2;
    }
    return 0;
}

int vibratorStart()
{
    if (g_vibFd < 0)
        return -3;
    // The lock refuses only new starts; vibratorStop does not look at it.
    if (g_vibUsers == 0 || g_vibLock == 1)
        return -2;
    return SoundDev_ioctl(g_vibFd, 0x4004BB01, &g_vibParam);
}

int vibratorStop()
{
    if (g_vibFd < 0)
        return -3;
    if (g_vibUsers == 0)
        return -2;
    return SoundDev_ioctl(g_vibFd, 0xBB02, &g_vibParam);
}

// Setting the lock sends nothing to the device, so a running vibration goes on. Clearing it issues
// the same request as vibratorStop when the device is open.
int vibratorSetLock(int v)
{
    g_vibLock = v & 0xff;
    if (g_vibFd >= 0 && g_vibLock == 0)
        return SoundDev_ioctl(g_vibFd, 0xBB02, &g_vibParam);
    return 0;
}

// What one client holds. controlQueue is the connection's own queue and is deleted at teardown;
// currentQueue is where stream replies arrive, either that same queue or the one openStreamRelay
// returned. A streamKey of -1 means no stream is left to close.
struct Connection {
    int socket = -1;
    bool opened = false;
    int controlQueue = -1;
    key_t controlKey = -1;
    int currentQueue = -1;
    key_t streamKey = -1;
    int32_t restoreWords[2] = {0, 0};
    bool settingsOpen = false;
    bool vibratorUser = false;
};

// T1 restores the stream channels and closes the stream, T2 only closes the stream, and T3 and T4
// leave both alone. All four delete the control queue, release the vibrator and close the socket.
enum Teardown { T_NONE, T1, T2, T3, T4 };

void send(int fd, int type, const void *payload = nullptr, int length = 0)
{
    SOUNDM_AUDIO_SOUND_COMMAND r;
    r.type = type;
    r.length = length;
    r.payload = const_cast<char *>(static_cast<const char *>(payload));
    SOUNDM_Audio_WriteCommand(fd, &r);
}

// A negative result changes the reply type to 0, but the payload is sent either way, so the client
// gets the same record length on success and failure.
void sendOk(int fd, int code, int result, const void *payload = nullptr, int length = 0)
{
    send(fd, result >= 0 ? code : 0, payload, length);
}

// The key is given back if the queue cannot be made; once both exist, teardown releases them
// together. currentQueue is pointed at the new queue too, so commands that use it work without a
// stream.
bool makeControlQueue(Connection &c)
{
    key_t k;
    if (SOUNDM_SM_GetAudioManageIPCKey(&k) < 0)
        return false;
    int q = SOUNDM_MSGget(k, IPC_CREAT | 0600);
    if (q < 0) {
        SOUNDM_SM_ReleaseAudioManagerIPCKey(k);
        return false;
    }
    c.controlKey = k;
    c.controlQueue = q;
    c.currentQueue = q;
    return true;
}

// A short relay naming this connection and a reply queue; the reply comes back in r.
bool relay(Connection &c, int code, int queue, ManagerReply &r, int32_t param1 = 0, int32_t param2 = -1,
           int32_t param3 = -1)
{
    ManagerMessage m;
    m.code = code;
    m.param1 = param1;
    m.param2 = param2;
    m.param3 = param3;
    m.replyQueue = queue;
    m.socket = c.socket;
    // The expected reply code is normally the request plus one, but 106 and 107 are crossed: 106
    // is answered by 111 and 107 by 110.
    return relayShort(m, code == 106 ? 111 : code == 107 ? 110 : code + 1, r);
}

// Reads the index-th little-endian 32-bit word of the payload. It checks no length, so callers
// test len first: word 1 needs at least 8 bytes.
int word(const SOUNDM_AUDIO_SOUND_COMMAND *cmd, int index)
{
    return SOUNDM_getLe32(cmd->payload + 4 * index);
}

// Even items set and report in the result; 170, 174 and 178 overwrite value, which case 184 then
// sends back. Unknown items give -160.
int soundSetting(int item, int &value)
{
    std::lock_guard<std::mutex> lock(managerStateMutex);
    ManagerSettings &S = managerSettings;
    switch (item) {
    case 168: {
        int step = clampVolumeStep(value);
        // During a call, or while the top slot has type 35, the output follows another step, so
        // the new volume is only stored. If the output change fails the result is -101, yet the
        // step is stored all the same.
        bool fmTop = S.topSlot >= 0 && S.slots[S.topSlot].type == 35;
        int r = 0;
        if (!S.callMode && !fmTop && setOutputVolumeStep(step) != 0)
            r = -101;
        S.volumeStep = value;
        return r;
    }
    case 170:
        // The order matters: the call step wins over the FM step, which wins over the ordinary
        // volume.
        value = S.callMode ? S.inCallStep : (S.topSlot >= 0 && S.slots[S.topSlot].type == 35) ? S.fmStep : S.volumeStep;
        return 0;
    case 172: {
        int step = clampVolumeStep(value);
        if (step == 10)
            return -140;
        S.micGain = step;
        return 0;
    }
    case 174:
        value = S.micGain;
        return 0;
    case 176:
        S.flag176 = value != 0;
        return 0;
    case 178:
        value = S.flag176;
        return 0;
    default:
        return -160;
    }
}

// Serves one command; the teardown it ends the connection with, or T_NONE.
Teardown dispatch(Connection &c, const SOUNDM_AUDIO_SOUND_COMMAND *cmd)
{
    const int fd = c.socket;
    const int t = cmd->type;
    const int len = cmd->length;
    ManagerReply r;
    // Before a 100 or 104 has succeeded in opening the connection, these codes end it with no
    // reply. Commands 260, 262 and 264 are not listed because they test currentQueue themselves.
    static const int needOpened[] = {102, 103, 105, 106, 107, 108, 109, 116, 118, 120, 147, 148, 155, 158, 164,
                                     166, 213, 221, 223, 225, 227, 229, 231, 233, 235, 237, 239, 241, 243, 245,
                                     247, 249, 251, 253, 258, 268};
    for (int n : needOpened)
        if (n == t && !c.opened)
            return T1;

    // Held for the whole command, so relays from different connections never interleave and a slow
    // one delays the others. Cases that also need managerStateMutex take it after this one; taking
    // them in the opposite order elsewhere could deadlock.
    std::lock_guard<std::mutex> relayLock(relayMutex);
    switch (t) {
    case 100: {
        if (len != STREAM_RECORD)
            return T1;
        key_t key;
        int q = openStreamRelay(fd, reinterpret_cast<const uint8_t *>(cmd->payload), &key);
        if (q < 0)
            return T1;
        c.currentQueue = q;
        c.streamKey = key;
        // Kept for teardown, which hands these two words back when the connection ends without a
        // command 102.
        c.restoreWords[0] = SOUNDM_getLe32(cmd->payload + 92);
        c.restoreWords[1] = SOUNDM_getLe32(cmd->payload + 96);
        c.opened = true;
        std::string rec(cmd->payload, size_t(len));
        // Stores 8192 little-endian in bytes 30 and 31 of the echoed record: 0x00, then 0x20.
        // Success is answered with type 0 here, while a failure ends the connection with no reply.
        rec[30] = char(8192 & 0xff);
        rec[31] = char(8192 >> 8);
        send(fd, 0, rec.data(), len);
        return T_NONE;
    }
    case 102:
        closeStreamRelay(fd, c.currentQueue, c.streamKey, 0, 0);
        // Marks the stream as closed, so that no later step closes it a second time.
        c.streamKey = -1;
        send(fd, 151);
        return T3;
    case 103: case 147: case 148:
        return T_NONE;
    case 104:
        if (c.opened)
            return T1;
        c.opened = true;
        if (!makeControlQueue(c))
            return T1;
        send(fd, 114);
        return T_NONE;
    case 105:
        send(fd, 115);
        return T2;
    case 106:
    case 107:
        relay(c, t, c.controlQueue, r);
        send(fd, t == 106 ? 111 : 110);
        return T_NONE;
    case 108:
    case 109:
    case 116: {
        int result = -1;
        // Codes 108 and 109 travel as 116 with their own number as the first parameter and 0 as
        // the third; a real 116 supplies both from its payload and so needs 8 bytes.
        if (t != 116 || len >= 8) {
            relay(c, 116, c.controlQueue, r, t == 116 ? word(cmd, 0) : t, -1, t == 116 ? word(cmd, 1) : 0);
            r.code = 117;
            result = relayResult(r);
        }
        send(fd, result == 0 ? (t == 108 ? 112 : t == 109 ? 113 : 117) : 0);
        return T_NONE;
    }
    case 118: {
        // Releasing the phone device is only meaningful during a call.
        std::lock_guard<std::mutex> lock(managerStateMutex);
        int result = len >= 4 ? phoneDeviceRequest(word(cmd, 0) != 0 ? 1 : 0) : -1;
        send(fd, result == 0 ? 119 : 0);
        return T_NONE;
    }
    case 120: {
        int result = -1;
        if (len == 4) {
            std::lock_guard<std::mutex> lock(managerStateMutex);
            // The step is stored even outside a call, and reaches the output at once only in call
            // mode.
            managerSettings.inCallStep = clampVolumeStep(word(cmd, 0));
            result = managerSettings.callMode ? setOutputVolumeStep(managerSettings.inCallStep) : 0;
        }
        send(fd, result == 0 ? 121 : 0);
        return T_NONE;
    }
    case 155:
    case 158: {
        relay(c, t, c.currentQueue, r);
        int result = relayResult(r);
        sendOk(fd, t + 1, result);
        return T_NONE;
    }
    // A one-shot request: the connection ends after the reply, whatever the result. A record of
    // another length is echoed unchanged.
    case 162: {
        if (!makeControlQueue(c))
            return T1;
        std::string rec(cmd->payload ? cmd->payload : "", size_t(len));
        if (len == DEVICE_RECORD) {
            ManagerMessage m;
            m.code = 162;
            m.param1 = SOUNDM_getLe32(cmd->payload);
            m.replyQueue = c.controlQueue;
            // These four bytes are big-endian, unlike the word before them: 00 00 01 02 gives 258.
            // The answer is written back in the same order.
            m.socket = int32_t(uint32_t(uint8_t(rec[4])) << 24 | uint32_t(uint8_t(rec[5])) << 16
                               | uint32_t(uint8_t(rec[6])) << 8 | uint8_t(rec[7]));
            if (relayShort(m, 163, r)) {
                SOUNDM_putLe32(&rec[0], r.param1);
                const uint32_t echo = uint32_t(r.socket);
                rec[4] = char(echo >> 24), rec[5] = char(echo >> 16), rec[6] = char(echo >> 8), rec[7] = char(echo);
            } else {
                SOUNDM_putLe32(&rec[0], -1);
            }
        }
        send(fd, 163, rec.data(), len);
        return T1;
    }
    case 164: {
        uint8_t out[12];
        timeval now;
        gettimeofday(&now, nullptr);
        SOUNDM_putLe32(out, int32_t(now.tv_sec));
        SOUNDM_putLe32(out + 4, int32_t(now.tv_usec));
        SOUNDM_putLe32(out + 8, 0);
        send(fd, 165, out, 12);
        return T_NONE;
    }
    case 166: {
        int result = -1;
        if (len == STREAM_RECORD) {
            ManagerMessage m;
            m.code = 166;
            m.p[0] = uint8_t(cmd->payload[24]);
            m.p[1] = uint8_t(cmd->payload[28]);
            m.param1 = SOUNDM_getLe32(cmd->payload + 20);
            m.replyQueue = c.currentQueue;
            m.socket = fd;
            result = relayShort(m, 167, r) && r.param1 == 1 ? 0 : -1;
        }
        // The client's record is echoed in both cases; only the type tells success from failure.
        send(fd, result == 0 ? 167 : 0, cmd->payload, len);
        return T_NONE;
    }
    case 180:
        // A second 180 on the same connection is refused and also ends it.
        if (c.settingsOpen) {
            send(fd, 0);
            return T3;
        }
        c.settingsOpen = true;
        send(fd, 181);
        return T_NONE;
    case 182:
        send(fd, c.settingsOpen ? 183 : 0);
        return T3;
    case 184: {
        uint8_t out[8] = {0};
        if (!c.settingsOpen || len != 8) {
            send(fd, 0, out, 8);
            return T_NONE;
        }
        int item = word(cmd, 0), value = word(cmd, 1);
        int result = soundSetting(item, value);
        SOUNDM_putLe32(out, item);
        SOUNDM_putLe32(out + 4, value);
        send(fd, result == 0 ? 185 : 0, out, 8);
        return T_NONE;
    }
    case 205:
        if (c.vibratorUser) {
            send(fd, 0);
            return T_NONE;
        }
        c.vibratorUser = true;
        sendOk(fd, 206, vibratorOpen());
        return T_NONE;
    case 207: {
        int result = c.vibratorUser ? vibratorRelease() : -1;
        // Cleared before T4 runs, otherwise teardown would release the vibrator again.
        c.vibratorUser = false;
        sendOk(fd, 208, result);
        return T4;
    }
    case 209:
    case 211:
        sendOk(fd, t + 1, c.vibratorUser ? (t == 209 ? vibratorStart() : vibratorStop()) : -1);
        return T_NONE;
    case 217:
    case 219:
        sendOk(fd, t + 1, vibratorSetLock(t == 217 ? 1 : 0));
        return T_NONE;
    case 213:
        relay(c, 213, c.currentQueue, r);
        sendOk(fd, 214, r.param1 == 1 ? 0 : -2);
        return T_NONE;
    case 221:
    case 223:
        relay(c, 221, c.controlQueue, r, t == 221 ? 1 : 0);
        send(fd, r.param1 >= 0 ? t + 1 : 0);
        return T_NONE;
    case 225: {
        if (len != 4)
            return T_NONE;
        std::lock_guard<std::mutex> lock(managerStateMutex);
        ManagerSettings &S = managerSettings;
        int owned = -1;
        // Only a client that owns a slot in state 2 or above may set the gain; owned stays -1 for
        // others, and the reply type is then 0.
        for (int i = 0; i < SM_SLOTS; ++i)
            if (S.slots[i].state >= 2 && S.slots[i].owner == fd)
                owned = i;
        int result;
        if (owned < 0)
            result = -1;
        else if (S.callPending == 1 && !S.callMode)
            result = -2;
        else {
            int v = word(cmd, 0);
            // Limits the gain to 0..99, so 150 becomes 99 and -5 becomes 0. During a call it is
            // stored without touching the input.
            S.micGain = v < 0 ? 0 : v > 99 ? 99 : v;
            result = S.callMode ? 0 : setInputGain(S.micGain);
        }
        sendOk(fd, 226, result);
        return T_NONE;
    }
    case 227: case 235: case 243: case 231: case 251: case 237: case 245: case 258: {
        // Payload bytes needed: 8 for 237 and 245, 1 for 227, 235 and 243, and 4 for the rest. A
        // short payload is answered with type 0, except that 258 with a length other than 4 gets
        // no reply.
        int need = (t == 237 || t == 245) ? 8 : (t == 227 || t == 235 || t == 243) ? 1 : 4;
        if (t == 258 && len != 4)
            return T_NONE;
        int result = -1;
        if (len >= need && c.currentQueue >= 0) {
            int32_t a = need == 1 ? uint8_t(cmd->payload[0]) : word(cmd, 0);
            int32_t b = need == 8 ? word(cmd, 1) : -1;
            relay(c, t, c.currentQueue, r, a, b);
            result = r.param1 == 1 ? 0 : -1;
        }
        sendOk(fd, t + 1, result);
        return T_NONE;
    }
    case 229: case 239: case 247: case 233: case 253: case 241: case 249: {
        int result = -1;
        if (c.currentQueue >= 0) {
            relay(c, t, c.currentQueue, r);
            result = r.param1 == 1 ? 0 : -1;
        }
        uint8_t out[8] = {0};
        int outLen = (t == 229 || t == 239 || t == 247) ? 1 : (t == 233 || t == 253) ? 4 : 8;
        if (outLen == 1)
            out[0] = r.param2 != 0 && result == 0 ? 1 : 0;
        else {
            // Failed queries still carry a full payload: -1 in each word, or 0 and 7 for 249. Both
            // words are always written, but only outLen bytes are sent, so 233 and 253 return just
            // the first.
            SOUNDM_putLe32(out, result == 0 ? r.param2 : (t == 249 ? 0 : -1));
            SOUNDM_putLe32(out + 4, result == 0 ? r.param3 : (t == 249 ? 7 : -1));
        }
        sendOk(fd, t + 1, result, out, outLen);
        return T_NONE;
    }
    case 260: {
        if (len == 0)
            return T_NONE;
        // The payload is the client's own length word and that many bytes; both must agree and
        // fit one queue message.
        int n = len >= 4 ? word(cmd, 0) : -1;
        int result = -1;
        // With len 104, n may be at most 100. Comparing with len - 4 rather than adding to n
        // avoids overflow for a huge client value. The length word is forwarded too, hence n + 4.
        if (n >= 0 && n <= len - 4 && n <= MAX_FM_WRITE && c.currentQueue >= 0)
            result = dataRelay(260, c.currentQueue, fd, cmd->payload, n + 4, 0, nullptr, 0);
        uint8_t out[4];
        SOUNDM_putLe32(out, result);
        send(fd, 261, out, 4);
        return T_NONE;
    }
    case 262: {
        if (len == 0)
            return T_NONE;
        int n = len >= 4 ? word(cmd, 0) : -1;
        int result = -1;
        std::string buf;
        if (n >= 0 && n <= MAX_FM_READ && c.currentQueue >= 0) {
            // Four extra bytes leave room for the leading length word. A positive result counts
            // data bytes, so result + 4 are sent; zero or a negative result goes back as a single
            // status word.
            buf.assign(size_t(n) + 4, '\0');
            result = dataRelay(262, c.currentQueue, fd, nullptr, 0, n, &buf[0], n + 4);
        }
        if (result < 1) {
            uint8_t out[4];
            SOUNDM_putLe32(out, result);
            send(fd, 263, out, 4);
        } else {
            send(fd, 263, buf.data(), result + 4);
        }
        return T_NONE;
    }
    case 264: {
        if (len == 0)
            return T_NONE;
        int command = len >= 4 ? word(cmd, 0) : -1;
        int result = -1;
        std::string buf;
        int replySize = 4;
        // The range test must come before the table lookup, since command is the client's own
        // number.
        if (command >= 0 && command < SOUNDM_HWDEV_CMD_COUNT && c.currentQueue >= 0) {
            const SOUNDM_HWDEV_PARASIZE &ps = SOUNDM_HWDEV_CMD_PARASIZE[command];
            replySize = ps.reply;
            // Taking the largest of the three sizes makes the copy of len bytes fit and pads a
            // short request with zeros. For sizes 20 and 32 with len 8, the buffer is 32 bytes.
            size_t size = size_t(std::max(std::max(ps.request, ps.reply), len));
            if (size + 16 <= SOUNDM_SERVERMSG_TEXT) {
                buf.assign(size, '\0');
                std::memcpy(&buf[0], cmd->payload, size_t(len));
                result = dataRelay(264, c.currentQueue, fd, buf.data(), int(size), ps.reply, &buf[0], int(size));
            }
        }
        if (result < 0) {
            uint8_t out[4];
            SOUNDM_putLe32(out, result);
            send(fd, 265, out, 4);
        } else {
            send(fd, 265, buf.data(), replySize);
        }
        return T_NONE;
    }
    case 268: {
        std::lock_guard<std::mutex> lock(managerStateMutex);
        int result = len >= 4 ? setCallLevelOverride(word(cmd, 0) != 0 ? 1 : 0) : -1;
        send(fd, result == 0 ? 269 : 0);
        return T_NONE;
    }
    default:
        return T_NONE;
    }
}

// Runs once, as the thread's last act on the connection. It takes relayMutex itself, so it must be
// called after dispatch has returned and dropped that lock.
void teardown(Connection &c, Teardown how)
{
    if (how == T1)
        restoreStreamChannels(c.socket, c.restoreWords[0], c.restoreWords[1]);
    if (how == T1 || how == T2) {
        std::lock_guard<std::mutex> lock(relayMutex);
        if (c.streamKey != key_t(-1))
            closeStreamRelay(c.socket, c.currentQueue, c.streamKey, c.restoreWords[0], c.restoreWords[1]);
        c.streamKey = -1;
        c.restoreWords[0] = c.restoreWords[1] = 0;
    }
    if (c.controlQueue != -1) {
        SOUNDM_MSGdelete(c.controlQueue, 0, nullptr);
        SOUNDM_SM_ReleaseAudioManagerIPCKey(c.controlKey);
        c.controlQueue = -1;
    }
    if (c.vibratorUser) {
        std::lock_guard<std::mutex> lock(relayMutex);
        vibratorRelease();
    }
    ::close(c.socket);
}
} // namespace

// The descriptor travels inside the pointer value, so there is nothing to free. This thread owns
// it and closes it on every way out.
void *clientCommandThread(void *socketFd)
{
    Connection c;
    c.socket = int(reinterpret_cast<intptr_t>(socketFd));
    // Only the daemon's own user and the client group drive the audio: anyone else's connection is
    // closed unanswered.
    if (!SOUNDM_peerAllowed(c.socket, SoundManager_allowedUid, SOUNDM_clientGroup())) {
        ::close(c.socket);
        return nullptr;
    }
    for (;;) {
        // A failed wait or an unreadable record counts as a lost client and gets the fullest
        // teardown, T1.
        if (SOUNDM_Audio_WaitDataComing(c.socket, 0) != 1) {
            teardown(c, T1);
            return nullptr;
        }
        SOUNDM_AUDIO_SOUND_COMMAND *cmd = SOUNDM_Audio_ReadCommand(c.socket);
        if (!cmd) {
            teardown(c, T1);
            return nullptr;
        }
        Teardown how = dispatch(c, cmd);
        SOUNDM_Audio_FreeCommand(cmd);
        if (how != T_NONE) {
            teardown(c, how);
            return nullptr;
        }
    }
}
