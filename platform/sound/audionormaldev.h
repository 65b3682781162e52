#pragma once
// The sound library's plain PCM output object: "/dev/dsp16" of the device stand-in set to a rate
// and channel count, taking 16-bit samples, with an output volume step.
#include <cstdint>

class ZAudioNormalDev {
public:
    // kind and mode are the library's own words (0xC000 and 2 for clicks); they are recorded only.
    ZAudioNormalDev(int kind, int rate, int channels, int mode);
    virtual ~ZAudioNormalDev();
    // Writes samples 16-bit samples; the count written, or negative on failure.
    virtual int write(const int16_t *buffer, int samples);
    // Nonzero when the device did not open.
    virtual int openFailed() const;
    // Sets the output volume step (recorded in the device's request log).
    virtual int setVolume(int step);

private:
    int m_fd = -1;
};
