#pragma once
// The sound library's plain PCM output object: "/dev/dsp16" of the device stand-in set to a rate,
// channel count and sample size, taking 16-bit samples, with an output volume step and a codec.
//
// The device plays in real time: what was written is consumed at the format's byte rate, and a
// write waits while more than a fifth of a second is queued, as a driver's buffer would make it.
// Another program holding the audio device (a call, another player) is staged by the file
// "<device>.busy" beside the device's PCM: while it exists the device is not ready and does not open.
#include <cstdint>
#include <mutex>

// The codec behind an output device; the type is recorded in the device's request log.
class ZAudioVirtualCodec {
public:
    explicit ZAudioVirtualCodec(int fd = -1) : m_fd(fd) {}
    int setCodecType(int type);
    int codecType() const { return m_type; }

private:
    friend class ZAudioNormalDev;
    int m_fd;
    int m_type = 0;
};

class ZAudioNormalDev {
public:
    // kind and mode are the library's own words (0xC000 and 2 for clicks, 0xC003 for players);
    // they are recorded only. rate and channels give the first format; samples are 16-bit.
    ZAudioNormalDev(int kind, int rate, int channels, int mode);
    virtual ~ZAudioNormalDev();

    // Opens the device again after close() with the format it had; 0, or -1 when it cannot
    // (busy or failing). Opening an open device does nothing.
    virtual int open();
    virtual int close();
    // Waits until what was written has played (bounded by the queue, a fifth of a second).
    virtual int flush();
    // Drops what is queued.
    virtual int stop();

    // Sets rate, channel count and bytes per sample (only 2 is taken); 0 or -1.
    virtual int setFormat(int rate, int channels, int bytesPerSample);
    virtual int getFormat(int *rate, int *channels, int *bytesPerSample) const;

    // Writes samples 16-bit samples; the count written, or negative on failure.
    virtual int write(const int16_t *buffer, int samples);
    // Nonzero when the device did not open.
    virtual int openFailed() const;
    // Open, and no other program holds the device.
    virtual bool isReady() const;
    // The device failed to open (or was never opened again after close).
    virtual bool hasError() const;
    // Sets the output volume step (recorded in the device's request log).
    virtual int setVolume(int step);
    virtual int volume() const { return m_volume; }
    // Bytes written since the device opened or was stopped, and bytes of them played by now.
    virtual uint64_t queuedBytes() const;
    virtual uint64_t consumedBytes() const;

    ZAudioVirtualCodec *codec() { return &m_codec; }
    // The device's own lock, held around a caller's sequence of requests.
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }

private:
    int applyFormat();
    uint64_t consumedLocked(int64_t nowNs) const;

    mutable std::recursive_mutex m_lock;
    int m_fd = -1;
    int m_rate;
    int m_channels;
    int m_bytes = 2;
    int m_volume = -1;
    ZAudioVirtualCodec m_codec;
    // The play clock: bytes written since it started, and when it started (0: idle).
    uint64_t m_queued = 0;
    uint64_t m_base = 0;
    int64_t m_startNs = 0;
};
