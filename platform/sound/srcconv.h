#pragma once
// The sound library's sample-rate converter as a stand-in over libsamplerate: the daemon keeps a
// converter record, asks for a mode for a rate pair, initialises the record for that mode and
// layout, then converts 16-bit PCM chunk by chunk through an I/O record. The converter keeps its
// filter history between calls, so consecutive blocks of one stream join without clicks.
#include <cstdint>

// The I/O record of one conversion call; counts are 16-bit samples of all channels. On return the
// input count holds what was consumed and the output room what was produced.
struct SRC_IO_T {
    const int16_t *input;
    const int16_t *inputRight;   // interleaved stereo: one sample after input; mono: null
    int16_t *output;
    uint16_t inputCount;
    uint16_t outputRoom;
};

enum { SRC_WORK_BYTES = 1000 };

// The converter record: its first word is the work area the caller allocates and zeroes; the
// engine behind it belongs to the library and is released by src_release.
struct SRC_STATE_T {
    void *work;
    void *engine;
    int32_t mode;
    int32_t layout;      // 0 mono, 1 interleaved stereo
};

// A mode for converting fromRate to toRate, or -1 when either rate is not one of the nine the
// phone plays (8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000).
int audio_mixer_calculate_mode(int fromRate, int toRate);
// 0, or -1 for a null record, a bad mode or layout, or no engine.
int src_init(SRC_STATE_T *state, int mode, int layout);
// Converts at most maxInput input samples; 0, or -1 for bad arguments or an uninitialised record.
int src_convert(SRC_STATE_T *state, int maxInput, SRC_IO_T *io);
// Frees the engine (not the record or its work area).
void src_release(SRC_STATE_T *state);
