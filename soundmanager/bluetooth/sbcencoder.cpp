#include "sbcencoder.h"

#include "ippsbc.h"

#include <cstdlib>
#include <cstring>

int sbcFrameLength(int channelMode, int bitpool)
{
    const int channels = channelMode == 0 ? 1 : 2;
    const int head = 4 + (4 * 8 * channels) / 8;
    if (channelMode == 0 || channelMode == 1)
        return head + (16 * channels * bitpool + 7) / 8;
    const int join = channelMode == 3 ? 1 : 0;
    return head + (join * 8 + 16 * bitpool + 7) / 8;
}

void sbcEncoderClose(SbcEncoderState *s)
{
    if (!s)
        return;
    EncoderFree_SBC(&s->encoder);
    if (s->table)
        miscFreeGeneralCallbackTable(&s->table);
    std::free(s->staging);
    std::free(s->encoded);
    s->staging = s->encoded = nullptr;
    s->staged = s->encodedCount = 0;
    s->samplesPerFrame = s->frameLength = 0;
}

namespace {
int frequencyIndex(uint8_t bit)
{
    switch (bit) {
    case 0x80: return 0;
    case 0x40: return 1;
    case 0x20: return 2;
    default: return 3;
    }
}
} // namespace

void sbcEncoderSetFrequency(SbcEncoderState *s, uint8_t bit)
{
    if (!s)
        return;
    s->frequencyBit = bit;
    if (s->encoder && bit)
        EncoderSetFrequency_SBC(s->encoder, frequencyIndex(bit));
}

int sbcEncoderOpen(SbcEncoderState *s, int bitpool)
{
    if (!s)
        return -1;
    s->encoded = static_cast<uint8_t *>(std::calloc(1, SBC_ENCODED_BYTES));
    s->staging = static_cast<uint8_t *>(std::calloc(1, SBC_STAGING_BYTES));
    s->staged = 0;
    if (!s->encoded || !s->staging) {
        sbcEncoderClose(s);
        return -1;
    }
    if (miscInitGeneralCallbackTable(&s->table) != 0) {
        sbcEncoderClose(s);
        return -4;
    }
    IppSbcConfig config = {3, 8, 16, bitpool, 3, 0};
    int r = EncoderInitAlloc_SBC(&s->encoder, s->table, &config);
    if (r != 0) {
        sbcEncoderClose(s);
        return r;
    }
    if (s->frequencyBit)
        EncoderSetFrequency_SBC(s->encoder, frequencyIndex(s->frequencyBit));
    const int channels = config.channelMode == 0 ? 1 : 2;
    s->samplesPerFrame = channels * config.subbands * config.blocks;
    s->frameLength = sbcFrameLength(config.channelMode, bitpool);
    if (s->frameLength > SBC_MAX_FRAME || s->samplesPerFrame * 2 > SBC_STAGING_BYTES) {
        sbcEncoderClose(s);
        return -1;
    }
    return 0;
}

namespace {
int encodeFrame(SbcEncoderState *s, const uint8_t *pcm)
{
    if (s->encodedCount + s->frameLength > SBC_ENCODED_BYTES)
        return -1;
    int16_t frame[SBC_STAGING_BYTES / 2];
    std::memcpy(frame, pcm, size_t(s->samplesPerFrame) * 2);
    int bytes = 0;
    if (Encode_SBC(s->encoder, frame, s->encoded + s->encodedCount, SBC_ENCODED_BYTES - s->encodedCount, &bytes) != 0)
        return -1;
    s->encodedCount += bytes;
    return 0;
}
} // namespace

int sbcEncodePcm(SbcEncoderState *s, const void *pcm, size_t length)
{
    if (!s || !s->frequencyBit || !s->encoder || (!pcm && length))
        return -1;
    std::memset(s->encoded, 0, SBC_ENCODED_BYTES);
    s->encodedCount = 0;
    const size_t frameBytes = size_t(s->samplesPerFrame) * 2;
    // Refused before anything is consumed: the whole output of this call must fit.
    if ((size_t(s->staged) + length) / frameBytes * size_t(s->frameLength) > SBC_ENCODED_BYTES)
        return -1;
    const uint8_t *in = static_cast<const uint8_t *>(pcm);
    size_t left = length;
    if (s->staged > 0) {
        if (size_t(s->staged) + left < frameBytes) {
            size_t even = left & ~size_t(1);
            std::memcpy(s->staging + s->staged, in, even);
            s->staged += int(even);
            return 0;
        }
        size_t fill = frameBytes - size_t(s->staged);
        std::memcpy(s->staging + s->staged, in, fill);
        in += fill;
        left -= fill;
        s->staged = 0;
        if (encodeFrame(s, s->staging) != 0)
            return -1;
    }
    while (left > 0) {
        if (left < frameBytes) {
            size_t even = left & ~size_t(1);
            std::memcpy(s->staging, in, even);
            s->staged = int(even);
            break;
        }
        if (encodeFrame(s, in) != 0)
            return -1;
        in += frameBytes;
        left -= frameBytes;
    }
    return 0;
}
