#include "touchsound.h"

#include "audionormaldev.h"
#include "cipci.h"
#include "kelvosound.h"
#include "tapi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

int touchSoundStartDelay = 4;

namespace {
struct ClickState {
    int level = 7;
    int enabled = 1;
    int master = 1;
    int blocked = 0;
};

uint16_t le16(const unsigned char *p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char *p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }

// Plays one file; false when its header is not one the process plays (no drain follows then).
bool playFile(const ClickState &st, const char *path)
{
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return true;
    unsigned char h[44];
    if (std::fread(h, 1, 44, f) != 44 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVE", 4) != 0
        || std::memcmp(h + 36, "data", 4) != 0 || (le16(h + 22) != 1 && le16(h + 22) != 2)) {
        std::fclose(f);
        return false;
    }
    const int channels = le16(h + 22), align = le16(h + 32);
    const int rate = int(le32(h + 24) & 0x7fffffff);
    ZAudioNormalDev *dev = new ZAudioNormalDev(0xC000, rate, channels, 2);
    if (dev->openFailed()) {
        delete dev;
        dev = new ZAudioNormalDev(0xC000, rate, channels, 2);
    }
    dev->setVolume(st.enabled * st.level);
    const bool eightBit = align == 1 || (align == 2 && channels == 2);
    const bool sixteenBit = (align == 2 && channels == 1) || (align == 4 && channels == 2);
    unsigned char raw[2048];
    int16_t samples[1024];
    while (eightBit || sixteenBit) {
        size_t n = std::fread(raw, 1, eightBit ? 1024 : 2048, f);
        if (n == 0)
            break;
        int count;
        if (eightBit) {
            for (size_t i = 0; i < n; ++i)
                samples[i] = int16_t((int(raw[i]) - 128) * 128);
            count = int(n);
        } else {
            std::memcpy(samples, raw, n & ~size_t(1));
            count = int(n / 2);
        }
        if (dev->write(samples, count) < 0)
            break;
    }
    std::fclose(f);
    delete dev;
    return true;
}

void play(int queue, const ClickState &st, TouchSoundMessage msg, bool forced)
{
    for (;;) {
        if ((st.blocked && !forced) || st.master == 0 || st.level == 0 || st.enabled == 0)
            return;
        msg.path[255] = '\0';
        if (!playFile(st, msg.path))
            return;
        // Clicks asked for meanwhile are dropped, except one that must not be.
        bool again = false;
        while (msgrcv(queue, &msg, TOUCH_TEXT, TOUCH_PLAY, IPC_NOWAIT | MSG_NOERROR) >= 0) {
            if (msg.value == 0) {
                again = true;
                break;
            }
        }
        if (!again)
            return;
    }
}
} // namespace

int touchSoundKey()
{
    // The key file is the daemon user's own, shared with the client group, and is never reached
    // through a link; one that cannot be made so gives no key.
    const key_t key = CIPCI_get_ipckey("/tmp/touch_sound_msg", 123);
    return key != -1 && SOUNDM_sharePhoneFile("/tmp/touch_sound_msg") ? int(key) : -1;
}

void touchSoundProcess()
{
    const int key = touchSoundKey();
    if (key == -1) {
        std::fprintf(stderr, "soundmanager: the key file /tmp/touch_sound_msg is not this user's own or cannot be shared\n");
        std::exit(1);
    }
    const int mode = SOUNDM_ipcMode();
    int queue = key == -1 ? -1 : msgget(key, mode);
    if (nice(-18) == -1 && errno != 0) {
        // Without the right to raise it the process plays at the usual priority.
    }
    if (queue < 0 && key != -1) {
        queue = msgget(key, IPC_CREAT | IPC_EXCL | mode);
        if (queue < 0)
            queue = msgget(key, IPC_CREAT | mode);
    }
    // Other processes of the user and of the client group send their clicks here.
    if (queue < 0 || !SOUNDM_shareIpc(SOUNDM_IPC_QUEUE, queue))
        std::exit(1);
    // A call recording left running by an earlier daemon is ended before clicks can sound.
    TAPI_CLIENT_Init(nullptr, 0);
    TAPI_VOICE_StopRecordAudio();
    TAPI_CLIENT_Fini();
    sleep(unsigned(touchSoundStartDelay));
    ClickState st;
    TouchSoundMessage msg;
    for (;;) {
        std::memset(&msg, 0, sizeof msg);
        ssize_t n = msgrcv(queue, &msg, TOUCH_TEXT, 0, MSG_NOERROR);
        if (n < 1) {
            if (n < 0 && (errno == EIDRM || errno == EINVAL))
                std::exit(0);   // the queue was removed: nobody can ask any more
            std::perror("k73418: touch screen qread error !");
            while (msgrcv(queue, &msg, TOUCH_TEXT, 0, IPC_NOWAIT | MSG_NOERROR) > 0) {
            }
            usleep(1000);
            continue;
        }
        switch (msg.type) {
        case TOUCH_LEVEL:
            st.level = msg.value < 0 ? 0 : msg.value > 6 ? 6 : msg.value;
            break;
        case TOUCH_ENABLE:
            st.enabled = msg.option != 1;
            break;
        case TOUCH_SWITCH:
            if (msg.option == 0 || msg.option == 1)
                st.master = msg.option;
            else if (msg.option == 17)
                st.blocked = 1;
            else if (msg.option == 16)
                st.blocked = 0;
            break;
        case TOUCH_PLAY:
        case TOUCH_PLAY_FORCED:
            play(queue, st, msg, msg.type == TOUCH_PLAY_FORCED);
            break;
        default:
            break;
        }
    }
}
