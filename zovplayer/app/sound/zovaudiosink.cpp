/*
 * Feeds decoded PCM from the ring-tone player to the phone's audio device. The player reaches the
 * object through a function table whose entries cast back to the sink and forward the call. A
 * normal run is configure, a series of writes, the end of the stream and a close; the format
 * outlives the close so that the sound object can configure the device again. Write time stamps
 * and the device's byte counters together give the play position.
 */
#include "zovaudiosink.h"

#include "audionormaldev.h"
#include "zovsound.h"

#include <chrono>
#include <new>
#include <thread>

namespace {
ZovAudioSink *sinkOf(MP_AudioSink *s) { return static_cast<ZovAudioSink *>(s); }

int rNothing(MP_AudioSink *) { return 0; }
int rConfigure(MP_AudioSink *s, int rate, int channels, int bits) { return sinkOf(s)->configure(rate, channels, bits); }
int rClose(MP_AudioSink *s) { return sinkOf(s)->closeDevice(); }
int rWrite(MP_AudioSink *s, const void *pcm, int bytes, int64_t ms) { return sinkOf(s)->write(pcm, bytes, ms); }
int rEnd(MP_AudioSink *s) { return sinkOf(s)->endOfStream(); }
int rCheck(MP_AudioSink *, int rate, int channels, int bits) { return ZovAudioSink::checkFormat(rate, channels, bits); }
int rPosition(MP_AudioSink *s, int64_t *ms) { return sinkOf(s)->position(ms); }
// The sound object owns its sink: the player never destroys it, so these two do nothing.
void rDestroy(MP_AudioSink *) {}

// The entries are matched to MP_AudioSinkTable by position, so their order must follow that
// struct.
const MP_AudioSinkTable kTable = {rNothing, rConfigure, rClose, rWrite, rEnd, rCheck, rPosition, rDestroy, rDestroy};

// Brackets device requests with the device's own lock.
struct DeviceLock {
    ZAudioNormalDev *d;
    explicit DeviceLock(ZAudioNormalDev *dev) : d(dev) { d->lock(); }
    ~DeviceLock() { d->unlock(); }
};
} // namespace

ZovAudioSink::ZovAudioSink(ZovSound *owner) : m_owner(owner)
{
    table = &kTable;
    pthread_mutexattr_init(&m_attr);
    // With this type a second lock by the same thread returns an error instead of deadlocking.
    // configure(), closeDevice() and recover() then go on under the lock already held and leave
    // the unlocking to whoever took it.
    pthread_mutexattr_settype(&m_attr, PTHREAD_MUTEX_ERRORCHECK);
    pthread_mutex_init(&m_mutex, &m_attr);
    // The device is made once at the phone's widest format, then left closed until configured.
    m_device = new (std::nothrow) ZAudioNormalDev(0xC003, 44100, 2, 2);
    if (m_device) {
        m_device->flush();
        m_device->close();
    }
}

ZovAudioSink::~ZovAudioSink()
{
    delete m_device;
    pthread_mutex_destroy(&m_mutex);
    pthread_mutexattr_destroy(&m_attr);
}

bool ZovAudioSink::lockMutex() { return pthread_mutex_lock(&m_mutex) == 0; }

int ZovAudioSink::tryLock() { return pthread_mutex_trylock(&m_mutex) == 0 ? 0 : -1; }

void ZovAudioSink::unlock() { pthread_mutex_unlock(&m_mutex); }

void ZovAudioSink::format(int *rate, int *channels, int *bits) const
{
    *rate = m_rate;
    *channels = m_channels;
    *bits = m_bits;
}

int ZovAudioSink::configure(int rate, int channels, int bits)
{
    // A configured sink keeps its format without comparing the new one; closeDevice() must come
    // first to change it.
    if (m_configured)
        return Ok;
    if (!m_device)
        return DeviceFailed;
    const bool held = lockMutex();
    int result = Ok;
    {
        DeviceLock dl(m_device);
        if (m_device->open() != 0) {
            result = DeviceFailed;
        } else {
            int r = 0, c = 0, b = 0;
            m_device->setFormat(rate, channels, bits / 8);
            m_device->codec()->setCodecType(m_codecType);
            // The format is read back so that a device that settled on another one fails here. The
            // sample size is in bytes, so 16 bits are compared as 2.
            m_device->getFormat(&r, &c, &b);
            if (r != rate || c != channels || b != bits / 8)
                result = DeviceFailed;
            m_device->setVolume(m_volume);
        }
    }
    if (result == Ok) {
        m_rate = rate;
        m_channels = channels;
        m_bits = bits;
        m_bytesPerSecond = rate * channels * bits / 8;
        if (m_bytesPerSecond < 8)
            result = DeviceFailed;
    }
    m_configured = result == Ok;
    if (held)
        unlock();
    return result;
}

int ZovAudioSink::checkFormat(int rate, int channels, int bits)
{
    if (bits != 16 || channels != 2)
        return Refused;
    switch (rate) {
    case 48000: case 44100: case 32000: case 24000: case 22050:
    case 16000: case 12000: case 11025: case 8000:
        return Ok;
    default:
        return Refused;
    }
}

int ZovAudioSink::write(const void *pcm, int bytes, int64_t timeMs)
{
    if (!pcm || bytes < 0 || !m_configured || !m_device)
        return Refused;
    if (!m_device->isReady()) {
        // Another program has the device: give it a second, then let this buffer go.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Ok is returned although the buffer is dropped: the decoder sees no error, and
        // m_lastStamp stays at the last buffer handed to the device.
        if (!m_device->isReady())
            return Ok;
    }
    m_device->write(static_cast<const int16_t *>(pcm), bytes / 2);
    m_lastStamp = timeMs;
    return Ok;
}

int ZovAudioSink::endOfStream()
{
    // A try-lock, so this does not wait: while the mutex is held, even by this thread, nothing is
    // flushed and the owner's active state stays as it was.
    if (tryLock() != 0)
        return Refused;
    if (!m_owner->isClosed())
        m_owner->ZovSoundSetActive(false);
    if (m_device)
        m_device->flush();
    unlock();
    return Ok;
}

int ZovAudioSink::position(int64_t *ms)
{
    if (!ms)
        return Refused;
    if (m_configured && m_device && m_bytesPerSecond > 0) {
        // The position is the last stamp less the time still queued. At 44100 Hz in 16-bit stereo,
        // 176400 bytes a second, 35280 unplayed bytes are 200 ms, so a stamp of 5000 gives 4800.
        // The comparison keeps the unsigned difference from wrapping, and a result below zero
        // becomes 0.
        const uint64_t queued = m_device->queuedBytes(), consumed = m_device->consumedBytes();
        const int64_t left = int64_t(queued > consumed ? queued - consumed : 0) * 1000 / m_bytesPerSecond;
        m_positionMs = m_lastStamp - left > 0 ? m_lastStamp - left : 0;
    }
    *ms = m_positionMs;
    return Ok;
}

int ZovAudioSink::closeDevice()
{
    // Must come before the lock below: endOfStream() try-locks the same mutex and would be
    // refused, leaving the device unflushed.
    endOfStream();
    const bool held = lockMutex();
    if (m_device) {
        DeviceLock dl(m_device);
        m_device->stop();
        m_device->close();
    }
    // m_rate, m_channels and m_bits are kept, because ZovSoundPlay() configures the sink again
    // from them.
    m_configured = false;
    m_positionMs = 0;
    m_lastStamp = 0;
    if (held)
        unlock();
    return Ok;
}

int ZovAudioSink::recover()
{
    if (!m_device)
        return DeviceFailed;
    const bool held = lockMutex();
    int result = Ok;
    {
        DeviceLock dl(m_device);
        if (m_device->hasError()) {
            m_device->close();
            m_device->open();
            if (m_rate)
                m_device->setFormat(m_rate, m_channels, m_bits / 8);
            m_device->codec()->setCodecType(m_codecType);
            m_device->setVolume(m_volume);
            if (m_device->hasError())
                result = DeviceFailed;
        }
    }
    if (held)
        unlock();
    return result;
}

void ZovAudioSink::setVolume(int volume)
{
    if (!m_device)
        return;
    DeviceLock dl(m_device);
    m_device->setVolume(volume);
    // Remembered because configure() and recover() set it again after opening the device.
    m_volume = volume;
}
