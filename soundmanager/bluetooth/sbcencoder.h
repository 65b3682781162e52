#pragma once
// The SBC side of Bluetooth audio streaming: the daemon's interleaved stereo 16-bit PCM staged to
// whole frames and encoded into SBC frames for the headset's ring.
#include <cstddef>
#include <cstdint>

enum {
    SBC_ENCODED_BYTES = 32768,   // what one encode call may produce
    SBC_STAGING_BYTES = 1024,    // PCM held back until it makes a whole frame
    SBC_MAX_FRAME = 256
};

struct SbcEncoderState {
    void *table = nullptr;
    void *encoder = nullptr;
    int samplesPerFrame = 0;     // of all channels
    int frameLength = 0;         // bytes of one encoded frame
    uint8_t *encoded = nullptr;
    int encodedCount = 0;
    uint8_t *staging = nullptr;
    int staged = 0;
    uint8_t frequencyBit = 0;    // the negotiated SBC sampling-frequency bit; 0 while none
};

// Bytes of one SBC frame: 8 subbands, 16 blocks, channel mode 0-3 and a bitpool.
int sbcFrameLength(int channelMode, int bitpool);
// Opens the encoder for joint stereo at a bitpool; 0, -1 (no memory or a frame above 256 bytes),
// -4 (no callback table) or the encoder's failure.
int sbcEncoderOpen(SbcEncoderState *s, int bitpool);
void sbcEncoderClose(SbcEncoderState *s);
// Takes the negotiated SBC frequency bit (0x80 16 kHz, 0x40 32 kHz, 0x20 44.1 kHz, 0x10 48 kHz)
// and marks the frames with it from now on, here and after the encoder is opened again.
void sbcEncoderSetFrequency(SbcEncoderState *s, uint8_t bit);
// Encodes length bytes of PCM after what is staged into s->encoded (s->encodedCount bytes); what
// does not make a whole frame is staged. 0, or -1 without a frequency or when the output would
// not fit.
int sbcEncodePcm(SbcEncoderState *s, const void *pcm, size_t length);
