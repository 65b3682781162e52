#include "audiomixer.h"

#include "phonepath.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

struct AudioMixer {
    std::string log;
    std::map<int, int> volumes;   // channel -> volume
    uint32_t activeMask = 0;
};

namespace {
std::mutex g_lock;
std::set<int> g_failing;

// Commands whose argument is a parameter block (effect loads and the start record).
bool takesBlock(int command) { return command == 9 || command == 15 || command == 28 || command == 31 || command == 48; }

void logLine(const AudioMixer *m, const std::string &line)
{
    int fd = ::open(m->log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const std::string l = line + "\n";
    ssize_t n = ::write(fd, l.data(), l.size());
    (void)n;
    ::close(fd);
}
} // namespace

std::string AudioMixer_logPath(const char *device) { return Plat_fixedPath(std::string(device)) + ".log"; }

AudioMixer *audio_mixer_open(const char *device, int flags)
{
    if (!device || std::strcmp(device, "/dev/mixerdev0") != 0)
        return nullptr;
    auto *m = new AudioMixer;
    m->log = AudioMixer_logPath(device);
    const std::string dir = m->log.substr(0, m->log.rfind('/'));
    ::mkdir(dir.c_str(), 0700);
    logLine(m, "open " + std::to_string(flags));
    return m;
}

void audio_mixer_close(AudioMixer *mixer)
{
    if (!mixer)
        return;
    logLine(mixer, "close");
    delete mixer;
}

int audio_mixer_ioctl(AudioMixer *m, int command, void *arg)
{
    if (!m)
        return -1;
    std::lock_guard<std::mutex> l(g_lock);
    char head[64];
    if (takesBlock(command)) {
        if (!arg) {
            logLine(m, "cmd " + std::to_string(command) + " null");
            return -1;
        }
        const auto *b = static_cast<const uint8_t *>(arg);
        uint32_t first;
        std::memcpy(&first, b, 4);
        // The start record has no size word: its 24 bytes are fixed.
        const size_t size = command == 9 ? 24 : (first & 0xffff);
        std::snprintf(head, sizeof head, "cmd %d block 0x%08x ", command, first);
        std::string line = head;
        for (size_t i = 0; i < size; ++i) {
            char hx[3];
            std::snprintf(hx, sizeof hx, "%02x", b[i]);
            line += hx;
        }
        logLine(m, line);
        return g_failing.count(command) ? -1 : 0;
    }
    int32_t *word = static_cast<int32_t *>(arg);
    std::snprintf(head, sizeof head, "cmd %d 0x%08x", command, word ? uint32_t(*word) : 0u);
    logLine(m, head);
    if (g_failing.count(command))
        return -1;
    if (!word)
        return command >= 63 && command <= 66 ? 0 : -1;
    const int channel = int(uint32_t(*word) >> 16), value = *word & 0xffff;
    switch (command) {
    case 0:
        *word = AUDIO_MIXER_MASTER;
        break;
    case 1:
        m->volumes[channel] = value;
        break;
    case 2:
        *word = int32_t(uint32_t(channel) << 16 | uint32_t(m->volumes.count(channel) ? m->volumes[channel] : 2048));
        break;
    case 40:
        *word = int32_t(m->activeMask);
        break;
    case 71:
        if (channel < 32)
            m->activeMask |= 1u << channel;
        break;
    case 72:
    case 73:
        if (channel < 32)
            m->activeMask &= ~(1u << channel);
        break;
    default:
        break;
    }
    return 0;
}

void AudioMixer_setFailing(int command, bool failing)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (failing)
        g_failing.insert(command);
    else
        g_failing.erase(command);
}
