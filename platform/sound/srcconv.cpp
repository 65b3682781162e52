/*
 * Converts 16-bit PCM between nine fixed rates with libsamplerate. A mode packs two indexes into
 * the rate table, src_init checks it and creates the engine, and src_convert unpacks it to get the
 * ratio.
 */
#include "srcconv.h"

#include <cstddef>
#include <samplerate.h>
#include <vector>

namespace {
// Positions here are what modes are made of, and the 9 and 8 used as limits below follow the
// table's length.
const int kRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

int rateIndex(int rate)
{
    for (int i = 0; i < 9; ++i)
        if (kRates[i] == rate)
            return i;
    return -1;
}
} // namespace

int audio_mixer_calculate_mode(int fromRate, int toRate)
{
    int a = rateIndex(fromRate), b = rateIndex(toRate);
    if (a < 0 || b < 0)
        return -1;
    // From 44100 to 8000 gives 7 * 16 + 0 = 112, and the reverse gives 7.
    return a * 16 + b;
}

int src_init(SRC_STATE_T *state, int mode, int layout)
{
    if (!state || mode < 0 || (mode >> 4) > 8 || (mode & 15) > 8 || (layout != 0 && layout != 1))
        return -1;
    // Allows a record to be initialised again. On first use its engine must already be null, or
    // this would delete a stray pointer.
    src_release(state);
    int error = 0;
    SRC_STATE *engine = src_new(SRC_SINC_MEDIUM_QUALITY, layout == 1 ? 2 : 1, &error);
    if (!engine)
        return -1;
    state->engine = engine;
    state->mode = mode;
    state->layout = layout;
    return 0;
}

int src_convert(SRC_STATE_T *state, int maxInput, SRC_IO_T *io)
{
    if (!state || !state->engine || !io || !io->input || !io->output || maxInput <= 0)
        return -1;
    const int channels = state->layout == 1 ? 2 : 1;
    int inSamples = io->inputCount < maxInput ? io->inputCount : maxInput;
    // Whole frames only: 5 stereo samples make 2 frames, and the fifth is left for the caller to
    // offer again.
    long inFrames = inSamples / channels;
    long outFrames = io->outputRoom / channels;
    std::vector<float> in(size_t(inFrames * channels)), out(size_t(outFrames * channels));
    src_short_to_float_array(io->input, in.data(), int(in.size()));
    SRC_DATA d = {};
    d.data_in = in.data();
    d.data_out = out.data();
    d.input_frames = inFrames;
    d.output_frames = outFrames;
    d.src_ratio = double(kRates[state->mode & 15]) / kRates[state->mode >> 4];
    // More input may follow, so the engine holds back the tail it still needs for filtering.
    d.end_of_input = 0;
    if (src_process(static_cast<SRC_STATE *>(state->engine), &d) != 0)
        return -1;
    src_float_to_short_array(out.data(), io->output, int(d.output_frames_gen * channels));
    // May be less than was offered, so the caller advances its input by this count.
    io->inputCount = uint16_t(d.input_frames_used * channels);
    io->outputRoom = uint16_t(d.output_frames_gen * channels);
    return 0;
}

void src_release(SRC_STATE_T *state)
{
    if (state && state->engine) {
        src_delete(static_cast<SRC_STATE *>(state->engine));
        state->engine = nullptr;
    }
}
