/*
 * Emulates the phone's sound devices with plain files, keeping a record for each open descriptor
 * in g_devices. Opening registers the real file descriptor; ioctl calls then store settings in
 * that record, and a write uses them to play through ALSA before the bytes go to the file.
 * Settings reach ALSA lazily, at the next write, so ioctl calls may come in any order. A
 * descriptor must come from SoundDev_open and end in SoundDev_close, since the ioctl, write, read
 * and close calls fail with EBADF for one that is not registered. Requests are logged as they are
 * made.
 */
#include "sounddev.h"

#include "phonepath.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The second back-end: a playback device's PCM also goes to an ALSA PCM named by the environment
// ("default" on a desktop, "null" in tests), so the phone's sound is heard where a card exists.
struct AlsaOut {
    // Serialises writes and resets on the PCM. A reset takes it while holding g_mutex, so code
    // holding this lock must not then ask for g_mutex.
    std::mutex lock;
    snd_pcm_t *pcm = nullptr;
    // Zero channels never equals the clamped count in playAlsa, which is at least 1, so the first
    // write configures the PCM.
    int rate = 0, channels = 0, format = -1;   // what the PCM is set to (format: OSS code)
    ~AlsaOut()
    {
        if (pcm)
            snd_pcm_close(pcm);
    }
};

// State of one open descriptor. Copies share the same AlsaOut, so a write can work from a snapshot
// of the settings while the PCM stays open.
struct Device {
    std::string name;      // phone path, e.g. "/dev/dsp"
    std::string log;       // real path of the request log
    int rate = 8000;
    int channels = 1;
    int format = AFMT_S16_LE;
    int fragment = 0x0010000c;   // 16 fragments of 4096 bytes until set
    // The position in the ".in" file is kept per descriptor, so two opens of one device each hear
    // it from the start.
    off_t readOffset = 0;
    std::shared_ptr<AlsaOut> alsa;
};

// Guards the map and the records in it. SoundDev_write lets go of it before any playing or file
// output, so a slow card does not hold up other devices.
std::mutex g_mutex;
std::map<int, Device> g_devices;

bool known(const std::string &p)
{
    static const char *const names[] = {"/dev/dsp", "/dev/dsp16", "/dev/audio", "/dev/phone",
                                        "/dev/mixer", "/dev/vibrator", "/dev/fmradio"};
    for (const char *n : names)
        if (p == n)
            return true;
    return false;
}

void logLine(const Device &d, const std::string &line)
{
    // Opened anew for each line and written with a single append, so lines from several
    // descriptors of one device follow each other. A log that cannot be opened is skipped without
    // failing the request being logged.
    int fd = ::open(d.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    std::string l = line + "\n";
    ssize_t n = ::write(fd, l.data(), l.size());
    (void)n;
    ::close(fd);
}

std::string hex(unsigned long v)
{
    char b[32];
    std::snprintf(b, sizeof b, "0x%lx", v);
    return b;
}
bool plays(const std::string &name) { return name == "/dev/dsp" || name == "/dev/dsp16" || name == "/dev/audio"; }

// Formats without a case of their own are played as S16_LE. The frame size in playAlsa comes from
// this result, so both agree.
snd_pcm_format_t alsaFormat(int oss)
{
    switch (oss) {
    case AFMT_U8: return SND_PCM_FORMAT_U8;
    case AFMT_MU_LAW: return SND_PCM_FORMAT_MU_LAW;
    case AFMT_A_LAW: return SND_PCM_FORMAT_A_LAW;
    default: return SND_PCM_FORMAT_S16_LE;
    }
}

// Opens the ALSA PCM the environment names for a playback device, logging the outcome.
std::shared_ptr<AlsaOut> openAlsa(const Device &d)
{
    const char *name = std::getenv("PHONE_SOUND_ALSA");
    if (!name || !*name || !plays(d.name))
        return nullptr;
    auto out = std::make_shared<AlsaOut>();
    if (snd_pcm_open(&out->pcm, name, SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        // Keeps the destructor from closing a handle that was never opened.
        out->pcm = nullptr;
        logLine(d, std::string("alsa ") + name + " unavailable");
        return nullptr;
    }
    logLine(d, std::string("alsa ") + name);
    return out;
}

// Plays len bytes in the device's current format; the file back-end has them already.
void playAlsa(AlsaOut &a, const Device &d, const void *buf, size_t len)
{
    std::lock_guard<std::mutex> l(a.lock);
    if (!a.pcm)
        return;
    const snd_pcm_format_t fmt = alsaFormat(d.format);
    const int channels = d.channels > 0 ? d.channels : 1;
    // Compared on every write, so a changed setting takes effect here and an unchanged one costs
    // no reconfiguration.
    if (a.rate != d.rate || a.channels != channels || a.format != d.format) {
        // The last two arguments let ALSA resample when the card lacks the rate, and ask for a
        // latency of 200000 microseconds, or 0.2 s.
        if (snd_pcm_set_params(a.pcm, fmt, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(channels), unsigned(d.rate), 1, 200000) < 0) {
            logLine(d, "alsa format refused");
            a.rate = -1;   // tried again at the next change
            return;
        }
        a.rate = d.rate;
        a.channels = channels;
        a.format = d.format;
        logLine(d, std::string("alsa ") + snd_pcm_format_name(fmt) + " " + std::to_string(d.rate) + "/" + std::to_string(channels));
    }
    // For S16_LE stereo this is 16 / 8 * 2 = 4 bytes, so 8820 bytes make 2205 frames. An
    // incomplete frame at the end of the buffer is not played.
    const ssize_t frameBytes = snd_pcm_format_physical_width(fmt) / 8 * channels;
    const char *p = static_cast<const char *>(buf);
    snd_pcm_uframes_t left = snd_pcm_uframes_t(len / size_t(frameBytes > 0 ? frameBytes : 1));
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(a.pcm, p, left);
        if (n < 0) {
            // Recovery readies the PCM after an underrun or suspend, and the same frames are then
            // offered again, because p and left have not moved.
            if (snd_pcm_recover(a.pcm, int(n), 1) < 0)
                return;   // the card went away: the file still has the PCM
            continue;
        }
        p += n * frameBytes;
        left -= snd_pcm_uframes_t(n);
    }
}
} // namespace

std::string SoundDev_dataPath(const char *phonePath) { return Plat_fixedPath(std::string(phonePath)); }
std::string SoundDev_logPath(const char *phonePath) { return Plat_fixedPath(std::string(phonePath)) + ".log"; }

int SoundDev_open(const char *phonePath, int flags)
{
    // Only the listed names get past this point, so no other path is turned into a real file.
    if (!phonePath || !known(phonePath)) {
        errno = ENOENT;
        return -1;
    }
    std::string name = phonePath;
    std::string real = SoundDev_dataPath(phonePath);
    int extra = O_CLOEXEC | O_NOFOLLOW;
    // The radio's file is not created, so a phone without one gets ENOENT from open.
    if (name != "/dev/fmradio") {
        std::string dir = real.substr(0, real.rfind('/'));
        ::mkdir(dir.c_str(), 0700);
        extra |= O_CREAT;
    }
    // Appending makes a second open for writing add to the earlier PCM instead of overwriting it
    // from the start.
    if ((flags & O_ACCMODE) != O_RDONLY)
        extra |= O_APPEND;
    int fd = ::open(real.c_str(), (flags & O_ACCMODE) | extra, 0600);
    if (fd < 0)
        return -1;
    Device d;
    d.name = name;
    d.log = real + ".log";
    logLine(d, std::string("open ") + ((flags & O_ACCMODE) == O_RDONLY ? "r" : (flags & O_ACCMODE) == O_WRONLY ? "w" : "rw"));
    // A device opened only for reading gets no PCM.
    if ((flags & O_ACCMODE) != O_RDONLY)
        d.alsa = openAlsa(d);
    std::lock_guard<std::mutex> lock(g_mutex);
    // Assignment replaces any record left under a descriptor number that the system has handed out
    // again.
    g_devices[fd] = d;
    return fd;
}

int SoundDev_ioctl(int fd, unsigned long request, void *arg)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_devices.find(fd);
    if (it == g_devices.end()) {
        errno = EBADF;
        return -1;
    }
    Device &d = it->second;
    int *v = static_cast<int *>(arg);
    // Logs the requested value, or sets EFAULT for a null argument. The value is left unchanged,
    // so the caller sees its request granted exactly.
    auto withArg = [&](const char *what) {
        if (!v) {
            errno = EFAULT;
            return false;
        }
        logLine(d, std::string(what) + " " + std::to_string(*v));
        return true;
    };
    switch (request) {
    case SNDCTL_DSP_SETFMT:
        if (!withArg("SETFMT"))
            return -1;
        d.format = *v;
        return 0;
    case SNDCTL_DSP_SPEED:
        if (!withArg("SPEED"))
            return -1;
        d.rate = *v;
        return 0;
    case SNDCTL_DSP_CHANNELS:
        if (!withArg("CHANNELS"))
            return -1;
        d.channels = *v;
        return 0;
    case SNDCTL_DSP_SETFRAGMENT:
        if (!v) {
            errno = EFAULT;
            return -1;
        }
        logLine(d, "SETFRAGMENT " + hex(unsigned(*v)));
        d.fragment = *v;
        return 0;
    case SNDCTL_DSP_GETBLKSIZE:
        if (!v) {
            errno = EFAULT;
            return -1;
        }
        *v = 1 << (d.fragment & 0xffff);
        logLine(d, "GETBLKSIZE");
        return 0;
    case SNDCTL_DSP_GETOSPACE:
    case SNDCTL_DSP_GETISPACE: {
        // A file takes everything at once: the whole buffer is always free, nothing is queued.
        auto *info = static_cast<audio_buf_info *>(arg);
        if (!info) {
            errno = EFAULT;
            return -1;
        }
        // With the default 0x0010000c the high half gives 16 fragments and the low half 1 << 12 =
        // 4096 bytes each, so output space reports 65536 bytes free.
        info->fragstotal = (d.fragment >> 16) & 0x7fff;
        info->fragsize = 1 << (d.fragment & 0xffff);
        info->fragments = request == SNDCTL_DSP_GETOSPACE ? info->fragstotal : 0;
        info->bytes = request == SNDCTL_DSP_GETOSPACE ? info->fragstotal * info->fragsize : 0;
        logLine(d, request == SNDCTL_DSP_GETOSPACE ? "GETOSPACE" : "GETISPACE");
        return 0;
    }
    case SNDCTL_DSP_SYNC:
        logLine(d, "SYNC");
        return 0;
    case SNDCTL_DSP_RESET:
        logLine(d, "RESET");
        // Dropping discards what is still queued, but leaves the PCM unable to accept writes until
        // it is prepared again. The format stays set, so the next write need not configure it.
        if (d.alsa) {
            std::lock_guard<std::mutex> l(d.alsa->lock);
            if (d.alsa->pcm) {
                snd_pcm_drop(d.alsa->pcm);
                snd_pcm_prepare(d.alsa->pcm);
            }
        }
        return 0;
    // A request without a case above succeeds with 0. Its argument must be null or point to a
    // readable int, since that word is logged.
    default:
        // Requests private to the phone's drivers (vibrator, call path, FM tuner): recorded with
        // the word they point to.
        logLine(d, "ioctl " + hex(request) + (v ? " " + std::to_string(*v) : std::string()));
        return 0;
    }
}

ssize_t SoundDev_write(int fd, const void *buf, size_t len)
{
    // The copied pointer keeps the PCM open until this write ends, even if another thread closes
    // the device meanwhile.
    std::shared_ptr<AlsaOut> alsa;
    Device format;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_devices.find(fd);
        if (it == g_devices.end()) {
            errno = EBADF;
            return -1;
        }
        alsa = it->second.alsa;
        if (alsa)
            format = it->second;
    }
    // Playback trouble does not change the result, which comes from the file alone.
    if (alsa && buf)
        playAlsa(*alsa, format, buf, len);
    const char *p = static_cast<const char *>(buf);
    size_t done = 0;
    while (done < len) {
        ssize_t n = ::write(fd, p + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        // An error after some progress reports the bytes already written; -1 is returned only when
        // none were.
        if (n <= 0)
            return done > 0 ? ssize_t(done) : -1;
        done += size_t(n);
    }
    return ssize_t(done);
}

ssize_t SoundDev_read(int fd, void *buf, size_t len)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_devices.find(fd);
    if (it == g_devices.end()) {
        errno = EBADF;
        return -1;
    }
    Device &d = it->second;
    // What a device hears is "<device>.in" when a test or listener put one there; the radio
    // gives only those bytes, a recording device silence after them.
    const bool radio = d.name == "/dev/fmradio";
    // Looked up on each read, so a file put there after the device was opened is still heard.
    std::string in = SoundDev_dataPath(d.name.c_str()) + ".in";
    ssize_t n = 0;
    int f = ::open(in.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (f >= 0) {
        n = ::pread(f, buf, len, d.readOffset);
        ::close(f);
        if (n < 0)
            n = 0;
        d.readOffset += n;
    }
    if (radio)
        return n;
    // With 100 bytes left and a 4096-byte buffer, 3996 zero bytes follow them. The radio would
    // have returned 100, then 0 on the next read.
    std::memset(static_cast<char *>(buf) + n, 0, len - size_t(n));
    return ssize_t(len);
}

int SoundDev_close(int fd)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_devices.find(fd);
    if (it == g_devices.end()) {
        errno = EBADF;
        return -1;
    }
    // Logged first, because erasing destroys the record that holds the log path. Erasing also
    // drops its hold on the PCM, which closes once no write is using it.
    logLine(it->second, "close");
    g_devices.erase(it);
    return ::close(fd);
}
