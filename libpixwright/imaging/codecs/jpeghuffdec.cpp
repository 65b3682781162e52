/* Huffman decoding of the scan: the bit reader, the derived tables, one MCU from a known bit
 * position, and random access to any MCU through the MCU index. */
#include <string.h>

#include "jpegdec.h"
#include "jpegidct.h"
#include "jpegtables.h"

/* The bit buffer holds up to eight bytes: a fill tops it up to 57 bits or more, so most codes
 * and their extra bits are read without a fill. */
enum { BITS_FILL_TO = 57 };

typedef struct ImgJpegBitState {
    const uint8_t *next;
    int32_t available;
    uint64_t buffer;
    int32_t bits;
    uint64_t extraHist;
    int32_t dataEnd;
    ImgJpegDecState *st;
    int32_t vector;             /* the fast forms may run (ImgJpeg_VectorPaths) */
} ImgJpegBitState;

ImgJpegHuffDecoder *ImgJpegHuffDec_Create(int count)
{
    if (count < 1 || count > 3)
        return NULL;
    const size_t merged = sizeof(int32_t) << IMG_JPEG_MERGED_BITS;
    size_t bytes = sizeof(ImgJpegHuffDecoder) + 4 * sizeof(ImgJpegDerivedTable) + 4 * merged;
    uint8_t *mem = (uint8_t *)ImgMem_Alloc(NULL, bytes);
    if (!mem)
        return NULL;
    memset(mem, 0, bytes);
    ImgJpegHuffDecoder *hd = (ImgJpegHuffDecoder *)mem;
    ImgJpegDerivedTable *t = (ImgJpegDerivedTable *)(mem + sizeof(ImgJpegHuffDecoder));
    hd->dcTables[0] = &t[0];
    hd->dcTables[1] = &t[1];
    hd->acTables[0] = &t[2];
    hd->acTables[1] = &t[3];
    hd->acMerged[0] = (int32_t *)(mem + sizeof(ImgJpegHuffDecoder) + 4 * sizeof(ImgJpegDerivedTable));
    hd->acMerged[1] = hd->acMerged[0] + ((size_t)1 << IMG_JPEG_MERGED_BITS);
    hd->dcMerged[0] = hd->acMerged[1] + ((size_t)1 << IMG_JPEG_MERGED_BITS);
    hd->dcMerged[1] = hd->dcMerged[0] + ((size_t)1 << IMG_JPEG_MERGED_BITS);
    hd->alloc = mem;
    return hd;
}

int ImgJpegHuffDec_Free(ImgJpegHuffDecoder *hd)
{
    if (hd)
        ImgMem_Free(NULL, hd->alloc);
    return 1;
}

int ImgJpegDec_BuildDerivedTable(ImgJpegDecState *st, int isDc, int index, ImgJpegDerivedTable *out)
{
    if (!st || !out || index < 0 || index > 1)
        return 0;
    ImgJpegHuffSet *set = isDc ? st->info.dcHuff : st->info.acHuff;
    if (!set || !set->tables[index])
        return 0;
    const ImgJpegHuffTable *t = set->tables[index];
    if (ImgJpegArena_Available(st->arena) <= 1288)
        return 0;
    uint8_t *sizes = (uint8_t *)ImgJpegArena_Push(st->arena, 260);
    uint32_t *codes = (uint32_t *)ImgJpegArena_Push(st->arena, 1028);
    int ok = 0, p = 0, total = 0;
    if (!sizes || !codes || !ImgJpegHuff_BuildCodes(t, sizes, codes, &total))
        goto done;
    out->table = t;
    p = 0;
    for (int l = 1; l <= 16; ++l) {
        if (t->counts[l]) {
            out->valoffset[l] = p - (int32_t)codes[p];
            p += t->counts[l];
            out->maxcode[l] = (int32_t)codes[p - 1];
        } else {
            out->maxcode[l] = -1;
        }
    }
    out->maxcode[17] = 0xFFFFF;
    memset(out->lookLength, 0, sizeof out->lookLength);
    memset(out->lookSymbol, 0, sizeof out->lookSymbol);
    p = 0;
    for (int l = 1; l <= 8; ++l) {
        for (int i = 0; i < t->counts[l]; ++i, ++p) {
            int prefix = (int)(codes[p] << (8 - l));
            for (int c = 0; c < (1 << (8 - l)); ++c) {
                out->lookLength[prefix + c] = (uint8_t)l;
                out->lookSymbol[prefix + c] = t->symbols[p];
            }
        }
    }
    ok = 1;
    if (isDc)
        for (int i = 0; i < total; ++i)
            if (t->symbols[i] > 15)
                ok = 0;
done:
    ImgJpegArena_Pop(st->arena, codes);
    ImgJpegArena_Pop(st->arena, sizes);
    return ok;
}

/* Merged entries: the bit count in bits 0-4 and the run in bits 8-11; bit 5 marks an end of
 * block, bit 6 a run of sixteen zeros, bit 7 a code whose extra bits (their count in bits
 * 12-15) lie beyond the look-ahead; otherwise the coefficient is in the upper half. */
enum { MERGED_END = 1 << 5, MERGED_ZEROS = 1 << 6, MERGED_LONG = 1 << 7 };

/* Below this many bits the merged loop takes in more: a long code's extra bits need up to 25. */
enum { MERGED_REFILL = 26 };

static inline int32_t extend(int32_t v, int s);

/* The merged table of an AC table (or a DC table, whose symbols are sizes alone): each value of the next bits decoded as decode_symbol and
 * get_bits would decode it (the 8-bit look-ahead, then the code lengths one by one), kept where
 * the code and its extra bits lie wholly inside those bits. */
static void build_merged(const ImgJpegDerivedTable *t, int32_t *out)
{
    const int n = IMG_JPEG_MERGED_BITS;
    for (int x = 0; x < (1 << n); ++x) {
        out[x] = 0;
        int l = t->lookLength[x >> (n - 8)], sym;
        if (l) {
            sym = t->lookSymbol[x >> (n - 8)];
        } else {
            l = 9;
            int32_t code = x >> (n - l);
            while (l <= n && code > t->maxcode[l]) {
                ++l;
                code = l <= n ? x >> (n - l) : 0;
            }
            if (l > n)
                continue;
            const int idx = t->valoffset[l] + code;
            sym = idx >= 0 && idx < 256 ? t->table->symbols[idx] : 0;
        }
        const int run = sym >> 4, size = sym & 15;
        if (size == 0) {
            out[x] = (run == 15 ? MERGED_ZEROS : MERGED_END) | l;
        } else if (l + size <= n) {
            const int32_t v = extend((x >> (n - l - size)) & ((1 << size) - 1), size);
            out[x] = (int32_t)((uint32_t)v << 16) | (run << 8) | (l + size);
        } else {
            out[x] = MERGED_LONG | (size << 12) | (run << 8) | l;
        }
    }
}

int ImgJpegHuffDec_StartScan(ImgJpegDecState *st)
{
    if (!st || !st->entropy)
        return 0;
    ImgJpegHuffDecoder *hd = st->entropy;
    int ok = 1;
    for (int i = 0; i < st->scanComponentCount; ++i) {
        ImgJpegComponent *c = st->scanComponents[i];
        int dcOk = ImgJpegDec_BuildDerivedTable(st, 1, c->dcTable, hd->dcTables[c->dcTable]);
        if (dcOk)
            build_merged(hd->dcTables[c->dcTable], hd->dcMerged[c->dcTable]);
        ok &= dcOk;
        int acOk = ImgJpegDec_BuildDerivedTable(st, 0, c->acTable, hd->acTables[c->acTable]);
        if (acOk)
            build_merged(hd->acTables[c->acTable], hd->acMerged[c->acTable]);
        ok &= acOk;
        hd->lastDc[i] = 0;
    }
    for (int b = 0; b < st->blocksPerMcu; ++b) {
        ImgJpegComponent *c = &st->components[st->mcuMembership[b]];
        hd->blockDc[b] = hd->dcTables[c->dcTable];
        hd->blockAc[b] = hd->acTables[c->acTable];
        hd->blockMerged[b] = hd->acMerged[c->acTable];
        hd->blockDcMerged[b] = hd->dcMerged[c->dcTable];
    }
    hd->insufficient = 0;
    hd->bitBuffer = 0;
    hd->bits = 0;
    hd->restartsLeft = st->restartInterval;
    return ok;
}

static inline int in_byte(ImgJpegBitState *bs, int *c)
{
    if (bs->available <= 0) {
        ImgJpegInBuf *in = bs->st->input;
        if (!ImgJpegInBuf_Fill(in))
            return 0;
        bs->next = in->next;
        bs->available = in->available;
    }
    *c = *bs->next++;
    --bs->available;
    return 1;
}

static inline int32_t bs_offset(ImgJpegBitState *bs)
{
    return bs->st->input->windowEnd - bs->available;
}

/* Up to eight plain data bytes in one load, those before the first 0xFF, topping the buffer up
 * towards BITS_FILL_TO bits (the buffer holds fewer); 0 where the window holds fewer than eight
 * bytes or the first is 0xFF. The caller's locals, so that the decoding loop keeps them in
 * registers. */
static inline int take_plain(const uint8_t **next, int32_t *available, uint64_t *buffer, int32_t *bits,
                             uint64_t *extraHist)
{
    if (*available < 8)
        return 0;
    uint64_t word;
    memcpy(&word, *next, 8);
    word = __builtin_bswap64(word);
    /* a high bit in each 0xFF byte, and maybe in a 0xFE just before one: the bytes taken end
     * before the first, so fewer may be taken here, never an 0xFF */
    const uint64_t x = ~word, ff = (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
    const int wanted = (BITS_FILL_TO - *bits + 7) >> 3, plain = ff ? __builtin_clzll(ff) >> 3 : 8;
    const int take = wanted < plain ? wanted : plain;
    if (take <= 0)
        return 0;
    *buffer = take == 8 ? word : (*buffer << (8 * take)) | (word >> (64 - 8 * take));
    *bits += 8 * take;
    *extraHist = take == 8 ? 0 : *extraHist << (8 * take);
    *next += take;
    *available -= take;
    return 1;
}

int ImgJpegBits_Fill(ImgJpegBitState *bs, int wanted)
{
    ImgJpegDecState *st = bs->st;
    if (st->currentMarker == 0) {
        while (bs->bits < BITS_FILL_TO) {
            if (bs->vector && take_plain(&bs->next, &bs->available, &bs->buffer, &bs->bits, &bs->extraHist)) {
                bs->dataEnd = bs_offset(bs);
                continue;
            }
            /* a run of plain data bytes straight from the window: no stuffing, no marker */
            int run = 0;
            while (bs->bits < BITS_FILL_TO && run < bs->available && bs->next[run] != 0xFF) {
                bs->buffer = (bs->buffer << 8) | bs->next[run];
                bs->bits += 8;
                ++run;
            }
            if (run) {
                bs->extraHist = run >= 8 ? 0 : bs->extraHist << (8 * run);
                bs->next += run;
                bs->available -= run;
                bs->dataEnd = bs_offset(bs);
                continue;
            }
            int c, extra = 0;
            if (!in_byte(bs, &c))
                return 0;
            if (c == 0xFF) {
                int d;
                do {
                    if (!in_byte(bs, &d))
                        return 0;
                    ++extra;
                } while (d == 0xFF);
                if (d != 0) {
                    st->currentMarker = d;
                    break;
                }
            }
            bs->buffer = (bs->buffer << 8) | (uint64_t)c;
            bs->bits += 8;
            bs->extraHist = (bs->extraHist << 8) | (uint64_t)(extra > 255 ? 255 : extra);
            bs->dataEnd = bs_offset(bs);
        }
    }
    if (bs->bits < wanted) {
        st->entropy->insufficient = 1;
        bs->buffer <<= (25 - bs->bits);
        bs->bits = 25;
    }
    return 1;
}

static inline int get_bits(ImgJpegBitState *bs, int n, int32_t *v)
{
    if (bs->bits < n && !ImgJpegBits_Fill(bs, n))
        return 0;
    bs->bits -= n;
    *v = (int32_t)((bs->buffer >> bs->bits) & ((1u << n) - 1));
    return 1;
}

int ImgJpegBits_DecodeSlow(ImgJpegBitState *bs, const ImgJpegDerivedTable *t, int l)
{
    if (bs->bits < l && !ImgJpegBits_Fill(bs, l))
        return -1;
    bs->bits -= l;
    int32_t code = (int32_t)((bs->buffer >> bs->bits) & ((1u << l) - 1));
    while (l <= 16 && code > t->maxcode[l]) {
        if (bs->bits < 1 && !ImgJpegBits_Fill(bs, 1))
            return -1;
        --bs->bits;
        code = (code << 1) | (int32_t)((bs->buffer >> bs->bits) & 1);
        ++l;
    }
    if (l > 16)
        return 0;
    int idx = t->valoffset[l] + code;
    return idx >= 0 && idx < 256 ? t->table->symbols[idx] : 0;
}

static inline int decode_symbol(ImgJpegBitState *bs, const ImgJpegDerivedTable *t)
{
    if (bs->bits < 8 && !ImgJpegBits_Fill(bs, 0))
        return -1;
    if (bs->bits >= 8) {
        int look = (int)((bs->buffer >> (bs->bits - 8)) & 0xFF);
        int l = t->lookLength[look];
        if (l) {
            bs->bits -= l;
            return t->lookSymbol[look];
        }
        return ImgJpegBits_DecodeSlow(bs, t, 9);
    }
    return ImgJpegBits_DecodeSlow(bs, t, 1);
}

static inline int32_t extend(int32_t v, int s)
{
    return v < (1 << (s - 1)) ? v + 1 - (1 << s) : v;
}

int ImgJpegHuffDec_ProcessRestart(ImgJpegDecState *st)
{
    ImgJpegHuffDecoder *hd = st->entropy;
    hd->bits = 0;
    if (!ImgJpegDec_ReadRestart(st))
        return 0;
    for (int i = 0; i < 3; ++i)
        hd->lastDc[i] = 0;
    hd->restartsLeft = st->restartInterval;
    hd->extraHist = 0;
    hd->dataEnd = ImgJpegInBuf_Offset(st->input);
    if (st->currentMarker == 0)
        hd->insufficient = 0;
    return 1;
}

int ImgJpegDec_DecodeMcu(ImgJpegDecState *st, int16_t *mcu)
{
    ImgJpegHuffDecoder *hd = st->entropy;
    if (hd->insufficient)
        return 1;
    int32_t *save = (int32_t *)ImgJpegArena_Push(st->arena, 12);
    if (!save)
        return 0;
    int ok = 0;
    if (st->restartInterval) {
        int32_t cols = st->index->columns;
        int32_t i = st->mcuRow * cols + st->mcuColumn;
        int togo = i == 0 ? 1 : i % st->restartInterval;
        if (togo == 0 && !ImgJpegHuffDec_ProcessRestart(st)) {
            ImgJpegArena_Pop(st->arena, save);
            return 0;
        }
    }
    memcpy(save, hd->lastDc, 12);
    ImgJpegInBuf *in = st->input;
    const int vector = ImgJpeg_VectorPaths();
    ImgJpegBitState bs = {in->next, in->available, hd->bitBuffer, hd->bits, hd->extraHist, hd->dataEnd, st, vector};
    int32_t dc[3] = {hd->lastDc[0], hd->lastDc[1], hd->lastDc[2]};
    for (int b = 0; b < st->blocksPerMcu; ++b) {
        int comp = st->mcuMembership[b];
        int16_t *blk = mcu ? mcu + 64 * b : NULL;
        int32_t v = 0;
        /* the difference in one look-up where its code and extra bits lie in the bits at hand
         * (a size of 0 reads as an end of block in the merged table) */
        const int32_t de = vector && bs.bits >= IMG_JPEG_MERGED_BITS
                              ? hd->blockDcMerged[b][(bs.buffer >> (bs.bits - IMG_JPEG_MERGED_BITS)) &
                                                     ((1u << IMG_JPEG_MERGED_BITS) - 1)]
                              : 0;
        if (de && !(de & MERGED_LONG)) {
            bs.bits -= de & 31;
            v = de & MERGED_END ? 0 : de >> 16;
        } else {
            int s = decode_symbol(&bs, hd->blockDc[b]);
            if (s < 0)
                goto done;
            if (s) {
                if (!get_bits(&bs, s, &v))
                    goto done;
                v = extend(v, s);
            }
        }
        dc[comp] = (int16_t)(dc[comp] + v);
        if (hd->dcNeeded[b] && blk)
            blk[0] = (int16_t)dc[comp];
        const ImgJpegDerivedTable *ac = hd->blockAc[b];
        const int32_t *merged = vector ? hd->blockMerged[b] : NULL;
        int store = hd->acNeeded[b] && blk;
        for (int k = 1; k < 64;) {
            if (merged) {
                /* the bits in locals (a coefficient stored must not make them be read back), the
                 * unread ones also at the top of a word, so that each look-up waits on one shift;
                 * plain data bytes are taken in here while no marker is pending */
                int32_t bits = bs.bits, available = st->currentMarker ? 0 : bs.available;
                int end = 0, refilled = 0;
                const uint8_t *next = bs.next;
                uint64_t buffer = bs.buffer, hist = bs.extraHist, top = bits > 0 ? buffer << (64 - bits) : 0;
                while (k < 64) {
                    if (bits < MERGED_REFILL) {
                        if (take_plain(&next, &available, &buffer, &bits, &hist)) {
                            top = buffer << (64 - bits);
                            refilled = 1;
                        } else if (bits < IMG_JPEG_MERGED_BITS) {
                            break;
                        }
                    }
                    const int32_t e = merged[top >> (64 - IMG_JPEG_MERGED_BITS)];
                    if (!e)
                        break;
                    const int len = e & 31;
                    int32_t v = e >> 16;
                    if (e & (MERGED_END | MERGED_ZEROS | MERGED_LONG)) {
                        if (e & MERGED_END) {
                            bits -= len;
                            end = 1;
                            break;
                        }
                        if (e & MERGED_ZEROS) {
                            bits -= len;
                            top <<= len;
                            k += 16;
                            continue;
                        }
                        /* the extra bits from the buffer when it holds them, as get_bits would */
                        const int size = (e >> 12) & 15;
                        if (bits < len + size)
                            break;
                        bits -= len + size;
                        top <<= len;
                        v = extend((int32_t)(top >> (64 - size)), size);
                        top <<= size;
                    } else {
                        bits -= len;
                        top <<= len;
                    }
                    k += (e >> 8) & 15;
                    if (store)
                        blk[ImgJpeg_ZigzagToNatural[k]] = (int16_t)v;
                    ++k;
                }
                bs.bits = bits;
                if (refilled) {
                    bs.buffer = buffer;
                    bs.extraHist = hist;
                    bs.next = next;
                    bs.available = available;
                    bs.dataEnd = bs_offset(&bs);
                }
                if (end || k >= 64)
                    break;
            }
            int sym = decode_symbol(&bs, ac);
            if (sym < 0)
                goto done;
            int r = sym >> 4, sz = sym & 15;
            if (sz) {
                k += r;
                if (!get_bits(&bs, sz, &v))
                    goto done;
                if (store)
                    blk[ImgJpeg_ZigzagToNatural[k]] = (int16_t)extend(v, sz);
                ++k;
            } else if (r == 15) {
                k += 16;
            } else {
                break;
            }
        }
    }
    ok = 1;
    memcpy(hd->lastDc, dc, sizeof dc);
    in->next = bs.next;
    in->available = bs.available;
    hd->bitBuffer = bs.buffer;
    hd->bits = bs.bits;
    hd->extraHist = bs.extraHist;
    hd->dataEnd = bs.dataEnd;
    if (hd->insufficient) {
        /* the data stopped at a marker: the next MCU, if any, starts there */
        int32_t off = ImgJpegInBuf_Offset(in);
        hd->nextPos = (st->currentMarker ? off - 2 : off) * 8;
    } else {
        int n = (bs.bits + 7) / 8, inputBytes = n;
        for (int i = 0; i < n && i < 8; ++i)
            inputBytes += (int)((bs.extraHist >> (8 * i)) & 0xFF);
        int32_t byte = bs.dataEnd - inputBytes;
        hd->nextPos = byte * 8 + (bs.bits % 8 ? 8 - bs.bits % 8 : 0);
        hd->resumable = 1;
        hd->resumeNext = in->next;
        hd->resumeAvailable = in->available;
        hd->resumeWindowEnd = in->windowEnd;
    }
done:
    if (!ok)
        memcpy(hd->lastDc, save, 12);
    ImgJpegArena_Pop(st->arena, save);
    return ok;
}

/* Moves the reader to a bit position: a partly used byte goes into the bit buffer with its
 * unread bits, skipping the zero that follows a data byte 0xFF. */
static int seek_to(ImgJpegDecState *st, int32_t pos)
{
    ImgJpegInBuf *in = st->input;
    ImgJpegHuffDecoder *hd = st->entropy;
    if (!ImgJpegInBuf_SeekMcu(in, pos, in->windowEnd))
        return 0;
    hd->bits = 0;
    hd->bitBuffer = 0;
    hd->extraHist = 0;
    hd->dataEnd = pos / 8;
    hd->insufficient = 0;
    st->currentMarker = 0;
    if (pos % 8) {
        if (in->available <= 0)
            ImgJpegInBuf_Fill(in);
        int c = *in->next++;
        --in->available;
        int extra = 0;
        if (c == 0xFF) {
            while (in->available > 0 || ImgJpegInBuf_Fill(in)) {
                if (*in->next == 0xFF || *in->next == 0x00) {
                    int z = *in->next;
                    ++in->next;
                    --in->available;
                    ++extra;
                    if (z == 0x00)
                        break;
                } else {
                    break;
                }
            }
        }
        hd->bitBuffer = (uint64_t)c;
        hd->bits = 8 - pos % 8;
        hd->extraHist = (uint64_t)extra;
        hd->dataEnd = ImgJpegInBuf_Offset(in);
    }
    return 1;
}

static void set_flags(ImgJpegDecState *st, int ac)
{
    for (int b = 0; b < st->blocksPerMcu; ++b) {
        st->entropy->dcNeeded[b] = 1;
        st->entropy->acNeeded[b] = ac;
    }
}

/* Whether the reader already stands at pos with the bits a seek there would give it: the MCU
 * before ended there on real data, nothing moved the input since, no marker is pending and no
 * restart marker comes first. */
static int can_resume(const ImgJpegDecState *st, int32_t n, int32_t pos)
{
    const ImgJpegHuffDecoder *hd = st->entropy;
    const ImgJpegInBuf *in = st->input;
    return ImgJpeg_VectorPaths() && hd->resumable && hd->nextPos == pos && !hd->insufficient &&
           st->currentMarker == 0 && in->next == hd->resumeNext && in->available == hd->resumeAvailable &&
           in->windowEnd == hd->resumeWindowEnd && (st->restartInterval == 0 || n % st->restartInterval != 0);
}

static int decode_at(ImgJpegDecState *st, int32_t n, int32_t pos, const int16_t *dc, int16_t *out)
{
    ImgJpegMcuIndex *ix = st->index;
    if (!can_resume(st, n, pos) && !seek_to(st, pos))
        return 0;
    st->entropy->resumable = 0;
    for (int c = 0; c < 3; ++c)
        st->entropy->lastDc[c] = dc ? dc[c] : 0;
    set_flags(st, out != NULL);
    st->mcuColumn = n % ix->columns;
    st->mcuRow = n / ix->columns;
    return ImgJpegDec_DecodeMcu(st, out);
}

static void index_dc(ImgJpegMcuIndex *ix, int32_t e, int16_t dc[3])
{
    for (int c = 0; c < 3; ++c)
        dc[c] = ix->dc[c] && c < ix->components ? ix->dc[c][e] : 0;
}

static void index_record(ImgJpegDecState *st, int32_t e)
{
    ImgJpegMcuIndex *ix = st->index;
    ix->positions[e] = st->entropy->nextPos;
    for (int c = 0; c < ix->components; ++c)
        ix->dc[c][e] = (int16_t)st->entropy->lastDc[c];
}

int ImgJpegDec_FetchMcu(ImgJpegDecState *st, int16_t *mcu, int column, int row)
{
    if (!st || !st->index || !st->entropy)
        return 0;
    if (st->sparse)
        return ImgJpegDec_FetchMcuSparse(st, mcu, column, row);
    ImgJpegMcuIndex *ix = st->index;
    if (column < 0 || row < 0 || column >= ix->columns || row >= ix->rows)
        return 0;
    int32_t t = row * ix->columns + column;
    int16_t *area = (int16_t *)ImgJpegArena_Push(st->arena, 12);
    if (!area)
        return 0;
    int ok = 1;
    while (ok && ix->filled < t) {
        int32_t n = ix->filled;
        index_dc(ix, n, area);
        ok = decode_at(st, n, ix->positions[n], area, NULL);
        if (ok) {
            index_record(st, n + 1);
            ix->filled = n + 1;
        }
    }
    if (ok) {
        index_dc(ix, t, area);
        ok = decode_at(st, t, ix->positions[t], area, mcu);
        if (ok && t == ix->filled) {
            index_record(st, t + 1);
            ix->filled = t + 1;
        }
    }
    ImgJpegArena_Pop(st->arena, area);
    return ok;
}

/* Sparse index: entry e describes MCU e x step; the walk also remembers the MCU after the last
 * one decoded, so that a scan-order pass never walks twice. */
static void sparse_note(ImgJpegDecState *st, int32_t m, int32_t pos, const int32_t dc[3])
{
    ImgJpegMcuIndex *ix = st->index;
    if (!ix->positions || ix->step <= 0 || m % ix->step)
        return;
    int32_t e = m / ix->step;
    if (e != ix->filled || e >= ix->entries)
        return;
    ix->positions[e] = pos;
    for (int c = 0; c < ix->components; ++c)
        ix->dc[c][e] = (int16_t)dc[c];
    ix->filled = e + 1;
}

int ImgJpegDec_FetchMcuSparse(ImgJpegDecState *st, int16_t *mcu, int column, int row)
{
    ImgJpegMcuIndex *ix = st->index;
    if (column < 0 || row < 0 || column >= ix->columns || row >= ix->rows)
        return 0;
    int32_t t = row * ix->columns + column;
    /* a full index counts MCUs, not entries: its walk must not be started as a sparse one */
    if (ix->step > 0 && ix->filled == 0 && ix->positions) {
        ix->positions[0] = ix->scanStart * 8;
        for (int c = 0; c < ix->components; ++c)
            ix->dc[c][0] = 0;
        ix->filled = 1;
    }
    int32_t s, pos;
    int32_t dc[3] = {0, 0, 0};
    if (t >= ix->current) {
        s = ix->current;
        pos = ix->currentPos;
        for (int c = 0; c < 3; ++c) dc[c] = ix->currentDc[c];
    } else {
        s = 0;
        pos = ix->scanStart * 8;
    }
    if (ix->positions && ix->step > 0) {
        int32_t e = t / ix->step;
        if (e >= ix->filled)
            e = ix->filled - 1;
        int32_t m = e * ix->step;
        if (m > s || t < ix->current) {
            s = m;
            pos = ix->positions[e];
            for (int c = 0; c < 3; ++c) dc[c] = c < ix->components ? ix->dc[c][e] : 0;
        }
    }
    int16_t d16[3];
    for (int32_t m = s; m <= t; ++m) {
        sparse_note(st, m, pos, dc);
        for (int c = 0; c < 3; ++c) d16[c] = (int16_t)dc[c];
        if (!decode_at(st, m, pos, d16, m == t ? mcu : NULL))
            return 0;
        pos = st->entropy->nextPos;
        for (int c = 0; c < 3; ++c) dc[c] = st->entropy->lastDc[c];
    }
    ix->current = t + 1;
    ix->currentPos = pos;
    for (int c = 0; c < 3; ++c) ix->currentDc[c] = (int16_t)dc[c];
    sparse_note(st, t + 1, pos, dc);
    return 1;
}
