#pragma once
// One 20 ms period of the PCM mixer service: each playback stream's bytes are read into the mix
// buffer, the first stream copied and every later one added, adapted to the master's channels.
#include <cstddef>
#include <cstdint>

enum {
    MIX_SAME = 0,            // the stream has the master's channel count
    MIX_MONO_TO_STEREO = 1,  // a mono stream on a stereo master: each sample fills a pair
    MIX_STEREO_TO_MONO = 2,  // a stereo stream on a mono master: each pair averaged
    MIX_ADD = 0x8000         // add into what the buffer holds (every stream after the first)
};

// Samples per 20 ms period at a rate, or -1 for a rate the mixer does not play.
int mixPeriodSamples(int rate);
// Bytes of one period at a rate for 1 or 2 channels, or -1.
int mixPeriodBytes(int rate, int channels);
// Conversion code of a stream on the master (before MIX_ADD).
int mixConversionCode(bool streamStereo, bool masterStereo);
// Reads sourceBytes of a stream's 16-bit PCM into the mix buffer of mixBytes under a code; sums
// saturate at the 16-bit range. The number of mix bytes written, at most mixBytes (even).
size_t mixStreamInto(int16_t *mix, size_t mixBytes, const int16_t *source, size_t sourceBytes, int code);
