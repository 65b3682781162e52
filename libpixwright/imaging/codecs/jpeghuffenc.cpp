/* Huffman coding of baseline scans: typical tables, derived code tables, the bit writer with its
 * zero byte after every 0xFF, and the padding of the last byte. */
#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "jpegenc.h"
#include "jpegidct.h"
#include "jpegtables.h"
#include "jpegvec.h"

/* The pending bits sit in the low end of a 64-bit word, so a code and its extra bits go in with
 * one call; between calls fewer than eight are pending. The entropy record keeps them as it
 * always has, at the top of a 24-bit window (bits 23 down). */
typedef struct Writer {
    ImgJpegEncState *st;
    uint8_t *next;
    int32_t freeBytes;
    uint64_t pending;
    int32_t count;
} Writer;

static int put_byte(Writer *w, int c)
{
    *w->next++ = (uint8_t)c;
    if (--w->freeBytes == 0) {
        ImgJpegOutBuf *out = w->st->out;
        if (!ImgJpegOutBuf_Flush(out))
            return 0;
        w->st->bytesWritten += IMG_JPEG_OUTBUF_SIZE;
        w->next = out->next;
        w->freeBytes = out->freeBytes;
    }
    return 1;
}

static inline uint32_t low_bits(uint32_t v, int n)
{
    return v & ((1u << n) - 1);
}

/* The pending bits go out in whole bytes, with the zero after each 0xFF; fewer than eight stay. */
static int drain_bytes(Writer *w)
{
    while (w->count >= 8) {
        w->count -= 8;
        const int c = (int)((w->pending >> w->count) & 0xFF);
        if (!put_byte(w, c) || (c == 0xFF && !put_byte(w, 0)))
            return 0;
    }
    w->pending &= ((uint64_t)1 << w->count) - 1;
    return 1;
}

/* n (1 to 32) bits of v, high first; a zero-length code is a symbol the table lacks. */
static int emit(Writer *w, uint32_t v, int n)
{
    if (n == 0)
        return 0;
    w->pending = (w->pending << n) | (n < 32 ? low_bits(v, n) : v);
    w->count += n;
    return drain_bytes(w);
}

/* A code of len bits followed by n extra bits (n up to 11). */
static inline int emit_code(Writer *w, uint32_t code, int len, uint32_t extra, int n)
{
    if (len == 0)
        return 0;
    return emit(w, (low_bits(code, len) << n) | low_bits(extra, n), len + n);
}

static void writer_load(Writer *w, ImgJpegEncState *st)
{
    w->st = st;
    w->next = st->out->next;
    w->freeBytes = st->out->freeBytes;
    w->count = st->entropy->bitCount;
    w->pending = w->count > 0 ? (st->entropy->bitBuffer >> (24 - w->count)) & ((1u << w->count) - 1) : 0;
}

static void writer_commit(Writer *w)
{
    w->st->out->next = w->next;
    w->st->out->freeBytes = w->freeBytes;
    w->st->entropy->bitBuffer = w->count > 0 ? (uint32_t)low_bits((uint32_t)w->pending, w->count) << (24 - w->count) : 0;
    w->st->entropy->bitCount = w->count;
}

static void install(ImgJpegHuffSet *set, int index, const uint8_t *counts, const uint8_t *symbols, int n)
{
    ImgJpegHuffTable *t = set->tables[index];
    memcpy(t->counts, counts, 17);
    memset(t->symbols, 0, sizeof t->symbols);
    memcpy(t->symbols, symbols, (size_t)n);
    t->written = 0;
    set->defined++;
}

int ImgJpegEnc_DeriveHuffTable(ImgJpegEncState *st, int isDc, int selector, ImgJpegHuffCodeTable *out)
{
    if (!st || !out || selector < 0 || selector > 1)
        return 0;
    ImgJpegHuffSet *set = isDc ? st->dcHuff : st->acHuff;
    if (!set || selector >= set->capacity || !set->tables[selector])
        return 0;
    const ImgJpegHuffTable *t = set->tables[selector];
    if (ImgJpegArena_Available(st->arena) < 1288)
        return 0;
    uint8_t *sizes = (uint8_t *)ImgJpegArena_Push(st->arena, 260);
    uint32_t *codes = (uint32_t *)ImgJpegArena_Push(st->arena, 1028);
    int ok = 0, p = 0;
    if (!sizes || !codes || !ImgJpegHuff_BuildCodes(t, sizes, codes, &p))
        goto done;
    memset(out->length, 0, sizeof out->length);
    for (int i = 0; i < p; ++i) {
        int s = t->symbols[i];
        if ((isDc && s > 15) || out->length[s])
            goto done;
        out->code[s] = codes[i];
        out->length[s] = sizes[i];
    }
    ok = 1;
done:
    ImgJpegArena_Pop(st->arena, codes);
    ImgJpegArena_Pop(st->arena, sizes);
    return ok;
}

int ImgJpegEnc_SetStandardHuffman(ImgJpegEncState *st)
{
    if (!st)
        return 0;
    install(st->dcHuff, 0, ImgJpeg_DcLumaCounts, ImgJpeg_DcLumaSymbols, 12);
    install(st->acHuff, 0, ImgJpeg_AcLumaCounts, ImgJpeg_AcLumaSymbols, 162);
    install(st->dcHuff, 1, ImgJpeg_DcChromaCounts, ImgJpeg_DcChromaSymbols, 12);
    install(st->acHuff, 1, ImgJpeg_AcChromaCounts, ImgJpeg_AcChromaSymbols, 162);
    for (int i = 0; i < st->componentCount; ++i) {
        const ImgJpegComponent *c = &st->components[i];
        ImgJpegEnc_DeriveHuffTable(st, 1, c->dcTable, st->entropy->dc[c->dcTable]);
        ImgJpegEnc_DeriveHuffTable(st, 0, c->acTable, st->entropy->ac[c->acTable]);
        st->entropy->lastDc[i] = 0;
    }
    st->entropy->bitBuffer = 0;
    st->entropy->bitCount = 0;
    return 1;
}

/* bits needed for a magnitude (0 for 0) */
static inline int nbits(int32_t v)
{
    return v > 0 ? 32 - __builtin_clz((uint32_t)v) : 0;
}

/* The bit count of a DC difference and its extra bits (of t - 1 for a negative t). */
static inline int dc_difference(int32_t t, uint32_t *bits)
{
    *bits = (uint32_t)(t < 0 ? t - 1 : t);
    return nbits(t < 0 ? -t : t);
}

static int encode_block(Writer *w, const int16_t *blk, int32_t lastDc, const ImgJpegHuffCodeTable *dc,
                        const ImgJpegHuffCodeTable *ac)
{
    uint32_t bits;
    int n = dc_difference(blk[0] - lastDc, &bits);
    if (n > 11 || !emit_code(w, dc->code[n], dc->length[n], bits, n))
        return 0;
    int r = 0;
    for (int k = 1; k < 64; ++k) {
        int32_t v = blk[ImgJpeg_ZigzagToNatural[k]];
        if (v == 0) {
            ++r;
            continue;
        }
        while (r > 15) {
            if (!emit(w, ac->code[0xF0], ac->length[0xF0]))
                return 0;
            r -= 16;
        }
        int32_t mag = v < 0 ? -v : v;
        n = nbits(mag);
        if (n > 10)
            return 0;
        int sym = (r << 4) + n;
        if (!emit_code(w, ac->code[sym], ac->length[sym], (uint32_t)(v < 0 ? v - 1 : v), n))
            return 0;
        r = 0;
    }
    if (r > 0 && !emit(w, ac->code[0], ac->length[0]))
        return 0;
    return 1;
}

/* ---- the fast form: the same bits, found and written in fewer steps ---- */

/* The fast form writes a block's bytes, eight at a time, without looking at the output buffer's
 * room: where the buffer may not hold the largest block they go to a scratch area first. */
enum { FAST_BLOCK_ROOM = 64 * 27 / 8 * 2 + 16 };

/* Eight bytes of bits, high first, with the zero after each 0xFF. */
static inline uint8_t *put_word(uint8_t *next, uint64_t word)
{
    const uint64_t x = ~word;
    if (!((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull)) {
        const uint64_t be = __builtin_bswap64(word);
        memcpy(next, &be, 8);
        return next + 8;
    }
    for (int i = 56; i >= 0; i -= 8) {
        const uint8_t c = (uint8_t)(word >> i);
        *next++ = c;
        if (c == 0xFF)
            *next++ = 0;
    }
    return next;
}

/* The bits being gathered: the last `64 - free` of `word` (what lies above them is stale). */
typedef struct FastBits {
    uint64_t word;
    int free;
    uint8_t *next;
} FastBits;

/* n (up to 27) bits of v, which holds no others. */
static inline void fast_put(FastBits *b, uint32_t v, int n)
{
    if (n < b->free) {
        b->word = (b->word << n) | v;
        b->free -= n;
    } else {
        const int rest = n - b->free;
        b->next = put_word(b->next, (b->word << b->free) | ((uint64_t)v >> rest));
        b->word = v;
        b->free = 64 - rest;
    }
}

#if defined(__SSE2__)
/* Eight coefficients' extra bits (those of v - 1 for a negative v, no others, from the magnitude
 * with every bit below its highest set) stored, and their bit counts (0 for 0, from the exponent
 * of the magnitude as a float) returned as 16-bit lanes. */
static inline __m128i eight_bits(__m128i v, uint16_t *extra)
{
    const __m128i zero = _mm_setzero_si128(), bias = _mm_set1_epi32(126);
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i mag = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    __m128i ones = _mm_or_si128(mag, _mm_srli_epi16(mag, 1));
    ones = _mm_or_si128(ones, _mm_srli_epi16(ones, 2));
    ones = _mm_or_si128(ones, _mm_srli_epi16(ones, 4));
    ones = _mm_or_si128(ones, _mm_srli_epi16(ones, 8));
    _mm_storeu_si128((__m128i *)extra, _mm_and_si128(_mm_add_epi16(v, sign), ones));
    __m128i lo = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpacklo_epi16(mag, zero))), 23);
    __m128i hi = _mm_srli_epi32(_mm_castps_si128(_mm_cvtepi32_ps(_mm_unpackhi_epi16(mag, zero))), 23);
    /* a zero magnitude has exponent 0: its count stays 0 */
    lo = _mm_and_si128(_mm_sub_epi32(lo, bias), _mm_cmpgt_epi32(lo, zero));
    hi = _mm_and_si128(_mm_sub_epi32(hi, bias), _mm_cmpgt_epi32(hi, zero));
    return _mm_packs_epi32(lo, hi);
}

/* Bits of the nonzero coefficients among the 64 in zigzag order (bit k for position k); for each,
 * in zigzag order, its bit count and extra bits. */
static inline uint64_t coefficient_bits(const int16_t *blk, uint8_t *count, uint16_t *extra)
{
    alignas(16) int16_t zz[64];
    for (int k = 0; k < 64; ++k)
        zz[k] = blk[ImgJpeg_ZigzagToNatural[k]];
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int i = 0; i < 64; i += 16) {
        const __m128i counts = _mm_packus_epi16(eight_bits(_mm_load_si128((const __m128i *)(zz + i)), extra + i),
                                                eight_bits(_mm_load_si128((const __m128i *)(zz + i + 8)), extra + i + 8));
        _mm_storeu_si128((__m128i *)(count + i), counts);
        zeros |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(counts, zero)) << i;
    }
    return ~zeros;
}

#if IMG_JPEG_WIDE_VECTORS
IMG_JPEG_WIDE_BEGIN
/* For zigzag positions 16 j to 16 j + 15, which byte of the natural order's counts 16 s to
 * 16 s + 15 each is (kZigzagBytes[j][s]; -1 where it comes from another sixteen). */
static const int8_t kZigzagBytes[4][4][16] = {
    {{0, 1, 8, -1, 9, 2, 3, 10, -1, -1, -1, -1, -1, 11, 4, 5},
     {-1, -1, -1, 0, -1, -1, -1, -1, 1, 8, -1, 9, 2, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {{12, -1, -1, -1, -1, -1, -1, -1, -1, -1, 13, 6, 7, 14, -1, -1},
     {-1, 3, 10, -1, -1, -1, -1, -1, 11, 4, -1, -1, -1, -1, 5, 12},
     {-1, -1, -1, 1, 8, -1, 9, 2, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 15, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, -1, -1, -1, 13, 6, -1, 7, 14, -1, -1, -1},
     {3, 10, -1, -1, -1, -1, 11, 4, -1, -1, -1, -1, -1, 5, 12, -1},
     {-1, -1, 1, 8, 9, 2, -1, -1, -1, -1, -1, -1, -1, -1, -1, 3}},
    {{-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, -1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
     {-1, -1, -1, 13, 6, -1, 7, 14, -1, -1, -1, -1, 15, -1, -1, -1},
     {10, 11, 4, -1, -1, -1, -1, -1, 5, 12, 13, 6, -1, 7, 14, 15}}
};

/* coefficient_bits without gathering the block: the counts and extra bits worked out in the
 * natural order, the counts then shuffled into zigzag order; the extra bits stay in the natural
 * order. */
static uint64_t coefficient_bits_natural(const int16_t *blk, uint8_t *count, uint16_t *extra)
{
    __m128i natural[4];
    for (int i = 0; i < 4; ++i)
        natural[i] = _mm_packus_epi16(eight_bits(_mm_loadu_si128((const __m128i *)(blk + 16 * i)), extra + 16 * i),
                                      eight_bits(_mm_loadu_si128((const __m128i *)(blk + 16 * i + 8)), extra + 16 * i + 8));
    const __m128i zero = _mm_setzero_si128();
    uint64_t zeros = 0;
    for (int j = 0; j < 4; ++j) {
        const __m128i *m = (const __m128i *)kZigzagBytes[j];
        const __m128i counts = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(natural[0], _mm_loadu_si128(m)), _mm_shuffle_epi8(natural[1], _mm_loadu_si128(m + 1))),
            _mm_or_si128(_mm_shuffle_epi8(natural[2], _mm_loadu_si128(m + 2)), _mm_shuffle_epi8(natural[3], _mm_loadu_si128(m + 3))));
        _mm_storeu_si128((__m128i *)(count + 16 * j), counts);
        zeros |= (uint64_t)(uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(counts, zero)) << (16 * j);
    }
    return ~zeros;
}
IMG_JPEG_WIDE_END
#endif
#else
static inline uint64_t coefficient_bits(const int16_t *blk, uint8_t *count, uint16_t *extra)
{
    uint64_t m = 0;
    for (int k = 0; k < 64; ++k) {
        const int32_t v = blk[ImgJpeg_ZigzagToNatural[k]];
        const int n = nbits(v < 0 ? -v : v);
        count[k] = (uint8_t)n;
        extra[k] = (uint16_t)low_bits((uint32_t)(v < 0 ? v - 1 : v), n);
        m |= (uint64_t)(v != 0) << k;
    }
    return m;
}
#endif

/* encode_block's bits, walking only the nonzero coefficients, gathered in a word of 64 bits; the
 * extra bits in zigzag or (natural) in the natural order. The codes of a derived table fit their
 * lengths; a length 0 is a symbol the table lacks. */
template <bool natural>
static int encode_block_fast(Writer *w, const int16_t *blk, int32_t lastDc, const ImgJpegHuffCodeTable *dc,
                             const ImgJpegHuffCodeTable *ac)
{
    alignas(16) uint8_t count[64];
    alignas(16) uint16_t extra[64];
#if IMG_JPEG_WIDE_VECTORS
    uint64_t m = (natural ? coefficient_bits_natural(blk, count, extra) : coefficient_bits(blk, count, extra)) & ~(uint64_t)1;
#else
    static_assert(!natural, "the counts come in the natural order only from the AVX2 form");
    uint64_t m = coefficient_bits(blk, count, extra) & ~(uint64_t)1;
#endif
    uint32_t bits;
    int n = dc_difference(blk[0] - lastDc, &bits);
    if (n > 11 || !dc->length[n])
        return 0;
    uint8_t scratch[FAST_BLOCK_ROOM];
    const int direct = w->freeBytes >= FAST_BLOCK_ROOM;
    FastBits b = {w->pending, 64 - w->count, direct ? w->next : scratch};
    fast_put(&b, (dc->code[n] << n) | low_bits(bits, n), dc->length[n] + n);
    const uint32_t zrlCode = ac->code[0xF0];
    const int zrlLength = ac->length[0xF0];
    int last = 0;
    while (m) {
        const int k = __builtin_ctzll(m);
        m &= m - 1;
        int r = k - last - 1;
        last = k;
        if (r > 15) {
            if (!zrlLength)
                return 0;
            do {
                fast_put(&b, zrlCode, zrlLength);
                r -= 16;
            } while (r > 15);
        }
        n = count[k];
        const int sym = (r << 4) + n, len = ac->length[sym];
        if (n > 10 || !len)
            return 0;
        fast_put(&b, (ac->code[sym] << n) | extra[natural ? ImgJpeg_ZigzagToNatural[k] : k], len + n);
    }
    if (last != 63) {
        if (!ac->length[0])
            return 0;
        fast_put(&b, ac->code[0], ac->length[0]);
    }
    if (direct) {
        w->freeBytes -= (int32_t)(b.next - w->next);
        w->next = b.next;
    } else {
        for (const uint8_t *p = scratch; p < b.next; ++p)
            if (!put_byte(w, *p))
                return 0;
    }
    w->count = 64 - b.free;
    w->pending = w->count ? b.word & (~(uint64_t)0 >> (64 - w->count)) : 0;
    return 1;
}

typedef int (*BlockCoder)(Writer *w, const int16_t *blk, int32_t lastDc, const ImgJpegHuffCodeTable *dc,
                          const ImgJpegHuffCodeTable *ac);

/* the fastest form the vector paths allow; each writes the same bits */
static BlockCoder block_coder(void)
{
#if IMG_JPEG_WIDE_VECTORS
    if (ImgJpeg_WideVectors())
        return encode_block_fast<true>;
#endif
    return ImgJpeg_VectorPaths() ? encode_block_fast<false> : encode_block;
}

int ImgJpegEnc_EncodeMcu(ImgJpegEncState *st, const int16_t *blocks)
{
    if (!st || !blocks || !st->entropy)
        return 0;
    Writer w;
    writer_load(&w, st);
    int32_t dc[3] = {st->entropy->lastDc[0], st->entropy->lastDc[1], st->entropy->lastDc[2]};
    const BlockCoder code = block_coder();
    for (int b = 0; b < st->blocksPerMcu; ++b) {
        int c = st->mcuMembership[b];
        const ImgJpegComponent *comp = &st->components[c];
        const int16_t *blk = blocks + 64 * b;
        if (!code(&w, blk, dc[c], st->entropy->dc[comp->dcTable], st->entropy->ac[comp->acTable]))
            return 0;
        dc[c] = blk[0];
    }
    /* the fast forms leave whole bytes of bits pending */
    if (code != encode_block && !drain_bytes(&w))
        return 0;
    memcpy(st->entropy->lastDc, dc, sizeof dc);
    writer_commit(&w);
    return 1;
}

int ImgJpegEnc_FlushBits(ImgJpegEncState *st)
{
    if (!st)
        return 0;
    Writer w;
    writer_load(&w, st);
    if (!emit(&w, 0x7F, 7))
        return 0;
    w.pending = 0;
    w.count = 0;
    writer_commit(&w);
    return 1;
}

int ImgJpegEnc_PutByte(ImgJpegEncState *st, int byte)
{
    Writer w;
    writer_load(&w, st);
    int ok = put_byte(&w, byte);
    st->out->next = w.next;
    st->out->freeBytes = w.freeBytes;
    return ok;
}

int ImgJpegEnc_WriteEoi(ImgJpegEncState *st)
{
    if (!st)
        return 0;
    return ImgJpegEnc_PutByte(st, 0xFF) && ImgJpegEnc_PutByte(st, 0xD9);
}
