#pragma once
// The SBC encoder of the platform's IPP audio codec libraries, as a stand-in over libsbc: a
// callback table, an encoder made from a six-value configuration, and one frame per encode call.
#include <cstdint>

// Configuration, in this order: sampling frequency index (0 16000, 1 32000, 2 44100, 3 48000),
// subbands (4 or 8), blocks (4, 8, 12 or 16), bitpool, channel mode (0 mono, 1 dual, 2 stereo,
// 3 joint stereo), allocation (0 loudness, 1 SNR).
struct IppSbcConfig {
    int32_t frequency, subbands, blocks, bitpool, channelMode, allocation;
};

// 0, or nonzero when the table cannot be made.
int miscInitGeneralCallbackTable(void **table);
void miscFreeGeneralCallbackTable(void **table);
// 0 with the encoder, or nonzero for a configuration SBC does not have.
int EncoderInitAlloc_SBC(void **encoder, void *table, const IppSbcConfig *config);
// Encodes one frame of interleaved 16-bit samples (subbands x blocks x channels of them) into
// frame; 0 with the frame's length in *frameBytes, nonzero on failure.
int Encode_SBC(void *encoder, const int16_t *pcm, uint8_t *frame, int frameCapacity, int *frameBytes);
// The sampling frequency index (as in the configuration) the following frames are marked with;
// 0, or -1 for another index.
int EncoderSetFrequency_SBC(void *encoder, int frequency);
void EncoderFree_SBC(void **encoder);
