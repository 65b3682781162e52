/*
 * Wraps libsbc's encoder behind an opaque handle. A caller makes a table, passes it with a
 * configuration to the init call, encodes one frame per call and frees both at the end. The table
 * is only checked for presence and is not kept, so the encoder's state hangs on one heap-allocated
 * sbc_t.
 */
#include "ippsbc.h"

#include <cstdlib>
#include <sbc/sbc.h>

namespace {
struct Table {
    int magic = 0x5342;
};
} // namespace

int miscInitGeneralCallbackTable(void **table)
{
    if (!table)
        return -1;
    *table = new Table;
    return 0;
}

void miscFreeGeneralCallbackTable(void **table)
{
    if (table && *table) {
        delete static_cast<Table *>(*table);
        *table = nullptr;
    }
}

int EncoderInitAlloc_SBC(void **encoder, void *table, const IppSbcConfig *c)
{
    if (!encoder || !table || !c)
        return -1;
    static const int subbands[] = {4, 8}, blocks[] = {4, 8, 12, 16};
    // libsbc takes indexes rather than counts, so 8 subbands become 1 and 16 blocks become 3; -1
    // marks a count without an index and is refused below.
    const int sb = c->subbands == 4 ? 0 : c->subbands == 8 ? 1 : -1;
    int bl = -1;
    for (int i = 0; i < 4; ++i)
        if (blocks[i] == c->blocks)
            bl = i;
    if (sb < 0 || bl < 0 || c->frequency < 0 || c->frequency > 3 || c->channelMode < 0 || c->channelMode > 3
        || c->allocation < 0 || c->allocation > 1 || c->bitpool < 2 || c->bitpool > 250)
        return -1;
    (void)subbands;
    auto *s = static_cast<sbc_t *>(std::calloc(1, sizeof(sbc_t)));
    // sbc_init writes defaults into the record, so it has to run before the fields are set.
    if (!s || sbc_init(s, 0) != 0) {
        std::free(s);
        return -1;
    }
    s->frequency = uint8_t(c->frequency);   // SBC_FREQ_16000 .. SBC_FREQ_48000
    s->subbands = uint8_t(sb);              // SBC_SB_4, SBC_SB_8
    s->blocks = uint8_t(bl);                // SBC_BLK_4 .. SBC_BLK_16
    s->mode = uint8_t(c->channelMode);      // SBC_MODE_MONO .. SBC_MODE_JOINT_STEREO
    s->allocation = uint8_t(c->allocation);
    s->bitpool = uint8_t(c->bitpool);
    s->endian = SBC_LE;
    *encoder = s;
    return 0;
}

int Encode_SBC(void *encoder, const int16_t *pcm, uint8_t *frame, int capacity, int *frameBytes)
{
    auto *s = static_cast<sbc_t *>(encoder);
    if (!s || !pcm || !frame || !frameBytes)
        return -1;
    // Bytes of PCM in one frame, which pcm must hold: 16 blocks of 8 subbands in stereo are 256
    // samples, or 512 bytes.
    const size_t in = sbc_get_codesize(s);
    ssize_t written = 0;
    ssize_t used = sbc_encode(s, pcm, in, frame, size_t(capacity), &written);
    if (used != ssize_t(in) || written <= 0)
        return -1;
    *frameBytes = int(written);
    return 0;
}

int EncoderSetFrequency_SBC(void *encoder, int frequency)
{
    auto *s = static_cast<sbc_t *>(encoder);
    if (!s || frequency < 0 || frequency > 3)
        return -1;
    s->frequency = uint8_t(frequency);
    return 0;
}

void EncoderFree_SBC(void **encoder)
{
    if (encoder && *encoder) {
        // libsbc's own state hangs off the record, so it is released before the record itself.
        sbc_finish(static_cast<sbc_t *>(*encoder));
        std::free(*encoder);
        *encoder = nullptr;
    }
}
