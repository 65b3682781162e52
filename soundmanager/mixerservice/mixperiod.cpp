/*
 * Sizes a mix period by sample rate, picks how a stream's channels fit the master's, and mixes one
 * stream at a time into a shared buffer, where a stream passed without MIX_ADD overwrites what was
 * there.
 */
#include "mixperiod.h"

namespace {
int16_t saturate(int32_t v) { return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
} // namespace

int mixPeriodSamples(int rate)
{
    switch (rate) {
    case 8000: return 400;
    case 11025: return 550;
    case 12000: return 600;
    case 16000: return 800;
    case 22050: return 1100;
    case 24000: return 1200;
    case 32000: return 1600;
    case 44100: return 2200;
    case 48000: return 2400;
    default: return -1;
    }
}

int mixPeriodBytes(int rate, int channels)
{
    int n = mixPeriodSamples(rate);
    if (n < 0 || channels < 1 || channels > 2)
        return -1;
    // Two bytes per sample: 48000 in stereo gives 2400 * 2 * 2 = 9600 bytes, which is exactly
    // MXR_MIX_BYTES.
    return n * 2 * channels;
}

int mixConversionCode(bool streamStereo, bool masterStereo)
{
    if (streamStereo == masterStereo)
        return MIX_SAME;
    return masterStereo ? MIX_MONO_TO_STEREO : MIX_STEREO_TO_MONO;
}

size_t mixStreamInto(int16_t *mix, size_t mixBytes, const int16_t *source, size_t sourceBytes, int code)
{
    if (!mix || !source)
        return 0;
    const bool add = (code & MIX_ADD) != 0;
    const size_t mixSamples = mixBytes / 2;
    const size_t srcSamples = sourceBytes / 2;
    size_t out = 0;
    auto put = [&](int32_t v) {
        // The sum is taken in 32 bits and then clamped: 30000 + 10000 gives 32767, where 16 bits
        // would wrap to a negative sample.
        mix[out] = add ? saturate(int32_t(mix[out]) + v) : int16_t(v);
        ++out;
    };
    switch (code & ~MIX_ADD) {
    case MIX_MONO_TO_STEREO:
        for (size_t i = 0; i < srcSamples && out + 2 <= mixSamples; ++i) {
            put(source[i]);
            put(source[i]);
        }
        break;
    case MIX_STEREO_TO_MONO:
        // An odd last sample has no partner and is dropped.
        for (size_t i = 0; i + 1 < srcSamples && out < mixSamples; i += 2)
            put((int32_t(source[i]) + source[i + 1]) / 2);
        break;
    default:
        for (size_t i = 0; i < srcSamples && out < mixSamples; ++i)
            put(source[i]);
        break;
    }
    return out * 2;
}
