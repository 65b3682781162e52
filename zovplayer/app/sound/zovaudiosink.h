#pragma once
// The PCM consumer the ring-tone player decodes into: it takes 16-bit stereo PCM at one of the
// phone's rates and writes it to the platform's normal audio device. The player calls it from its
// decoder thread; the sound object calls it from the GUI thread. An error-checking mutex
// serialises configuring, closing, recovering and the end of the stream; every device request is
// also bracketed by the device's own lock.
#include "mp_ringtone.h"

#include <pthread.h>

class ZAudioNormalDev;
class ZovSound;

class ZovAudioSink : public MP_AudioSink {
public:
    enum { Ok = 0, DeviceFailed = 7, Refused = 12 };

    // A sink without a device when the device object cannot be made (check device()).
    explicit ZovAudioSink(ZovSound *owner);
    ~ZovAudioSink();
    ZAudioNormalDev *device() const { return m_device; }

    int configure(int rate, int channels, int bits);
    int closeDevice();
    int write(const void *pcm, int bytes, int64_t timeMs);
    int endOfStream();
    static int checkFormat(int rate, int channels, int bits);
    int position(int64_t *ms);
    // Before a URL opens: a device that reports an error is closed and opened again.
    int recover();
    void setVolume(int volume);
    int volume() const { return m_volume; }
    bool isConfigured() const { return m_configured; }
    // The configured format (rate 0 before the first configure).
    void format(int *rate, int *channels, int *bits) const;

    // The GUI thread's try-lock: 0 when taken, -1 when the decoder holds it.
    int tryLock();
    void unlock();

private:
    bool lockMutex();   // false when this thread already holds it (error-checking mutex)
    ZAudioNormalDev *m_device = nullptr;
    pthread_mutex_t m_mutex;
    pthread_mutexattr_t m_attr;
    int m_rate = 0, m_channels = 0, m_bits = 0;
    int m_bytesPerSecond = 0;
    int64_t m_positionMs = 0;
    int m_codecType = 2;
    int m_volume = 10;
    int64_t m_lastStamp = 0;
    ZovSound *m_owner;
    bool m_configured = false;
};
