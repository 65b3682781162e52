#include "audionormaldev.h"

#include "sounddev.h"

#include <chrono>
#include <fcntl.h>
#include <linux/soundcard.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>

namespace {
const char *const kDevice = "/dev/dsp16";
// The codec request of the phone's output driver (private to it; the stand-in only logs it).
const unsigned long kSetCodecType = _IOW('Z', 1, int);
// How much the device holds before a write has to wait: a fifth of a second.
const int kAheadMs = 200;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool busy()
{
    struct stat st;
    return ::stat((SoundDev_dataPath(kDevice) + ".busy").c_str(), &st) == 0;
}
} // namespace

int ZAudioVirtualCodec::setCodecType(int type)
{
    m_type = type;
    if (m_fd < 0)
        return -1;
    return SoundDev_ioctl(m_fd, kSetCodecType, &type);
}

ZAudioNormalDev::ZAudioNormalDev(int kind, int rate, int channels, int mode)
    : m_rate(rate), m_channels(channels)
{
    (void)kind;
    (void)mode;
    open();
}

ZAudioNormalDev::~ZAudioNormalDev() { close(); }

int ZAudioNormalDev::applyFormat()
{
    int fmt = m_bytes == 1 ? AFMT_U8 : AFMT_S16_LE;
    int rate = m_rate, channels = m_channels;
    if (SoundDev_ioctl(m_fd, SNDCTL_DSP_SETFMT, &fmt) < 0 || SoundDev_ioctl(m_fd, SNDCTL_DSP_SPEED, &rate) < 0
        || SoundDev_ioctl(m_fd, SNDCTL_DSP_CHANNELS, &channels) < 0)
        return -1;
    return 0;
}

int ZAudioNormalDev::open()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_fd >= 0)
        return 0;
    if (busy())
        return -1;
    m_fd = SoundDev_open(kDevice, O_WRONLY);
    if (m_fd < 0)
        return -1;
    m_codec.m_fd = m_fd;
    m_queued = m_base = 0;
    m_startNs = 0;
    applyFormat();
    if (m_volume >= 0)
        SoundDev_ioctl(m_fd, SOUND_MIXER_WRITE_VOLUME, &m_volume);
    return 0;
}

int ZAudioNormalDev::close()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_fd < 0)
        return 0;
    SoundDev_close(m_fd);
    m_fd = -1;
    m_codec.m_fd = -1;
    m_startNs = 0;
    return 0;
}

uint64_t ZAudioNormalDev::consumedLocked(int64_t t) const
{
    if (!m_startNs)
        return m_queued;
    const uint64_t bps = uint64_t(m_rate > 0 ? m_rate : 1) * uint64_t(m_channels > 0 ? m_channels : 1) * uint64_t(m_bytes);
    const uint64_t played = m_base + uint64_t(t - m_startNs) * bps / 1000000000ull;
    return played < m_queued ? played : m_queued;
}

int ZAudioNormalDev::flush()
{
    for (;;) {
        int64_t waitNs;
        {
            std::lock_guard<std::recursive_mutex> g(m_lock);
            if (m_fd < 0)
                return -1;
            SoundDev_ioctl(m_fd, SNDCTL_DSP_SYNC, nullptr);
            const int64_t t = nowNs();
            const uint64_t left = m_queued - consumedLocked(t);
            if (left == 0) {
                m_startNs = 0;
                m_base = m_queued;
                return 0;
            }
            const uint64_t bps = uint64_t(m_rate) * uint64_t(m_channels) * uint64_t(m_bytes);
            waitNs = int64_t(left * 1000000000ull / (bps ? bps : 1)) + 1000000;
        }
        std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
    }
}

int ZAudioNormalDev::stop()
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (m_fd < 0)
        return -1;
    SoundDev_ioctl(m_fd, SNDCTL_DSP_RESET, nullptr);
    m_base = m_queued;
    m_startNs = 0;
    return 0;
}

int ZAudioNormalDev::setFormat(int rate, int channels, int bytesPerSample)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (rate <= 0 || channels < 1 || channels > 2 || (bytesPerSample != 1 && bytesPerSample != 2))
        return -1;
    // The clock restarts at the new rate from what has played so far.
    m_base = consumedLocked(nowNs());
    m_startNs = 0;
    m_queued = m_base;
    m_rate = rate;
    m_channels = channels;
    m_bytes = bytesPerSample;
    return m_fd >= 0 ? applyFormat() : 0;
}

int ZAudioNormalDev::getFormat(int *rate, int *channels, int *bytesPerSample) const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    if (rate)
        *rate = m_rate;
    if (channels)
        *channels = m_channels;
    if (bytesPerSample)
        *bytesPerSample = m_bytes;
    return m_fd >= 0 ? 0 : -1;
}

int ZAudioNormalDev::write(const int16_t *buffer, int samples)
{
    if (!buffer || samples < 0)
        return -1;
    int64_t waitNs = 0;
    {
        std::lock_guard<std::recursive_mutex> g(m_lock);
        if (m_fd < 0)
            return -1;
        ssize_t n = SoundDev_write(m_fd, buffer, size_t(samples) * 2);
        if (n < 0)
            return -1;
        const int64_t t = nowNs();
        if (!m_startNs || consumedLocked(t) >= m_queued) {
            // The device ran dry: playing starts again now.
            m_base = m_queued;
            m_startNs = t;
        }
        m_queued += uint64_t(n);
        const uint64_t bps = uint64_t(m_rate) * uint64_t(m_channels) * uint64_t(m_bytes);
        const uint64_t ahead = m_queued - consumedLocked(t);
        const uint64_t room = bps * kAheadMs / 1000;
        if (bps && ahead > room)
            waitNs = int64_t((ahead - room) * 1000000000ull / bps);
        samples = int(n / 2);
    }
    // Waiting happens outside the lock, so volume changes and position reads are never held up.
    if (waitNs > 0)
        std::this_thread::sleep_for(std::chrono::nanoseconds(waitNs));
    return samples;
}

int ZAudioNormalDev::openFailed() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_fd < 0 ? 1 : 0;
}

bool ZAudioNormalDev::isReady() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_fd >= 0 && !busy();
}

bool ZAudioNormalDev::hasError() const { return openFailed() != 0; }

int ZAudioNormalDev::setVolume(int step)
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    m_volume = step;
    if (m_fd < 0)
        return -1;
    return SoundDev_ioctl(m_fd, SOUND_MIXER_WRITE_VOLUME, &step);
}

uint64_t ZAudioNormalDev::queuedBytes() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return m_queued;
}

uint64_t ZAudioNormalDev::consumedBytes() const
{
    std::lock_guard<std::recursive_mutex> g(m_lock);
    return consumedLocked(nowNs());
}
