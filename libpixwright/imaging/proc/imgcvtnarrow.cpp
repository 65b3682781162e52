/* Narrowing and sideways row conversions: one-bit sources spread out, palette sources to packed
 * words, one-bit targets by grey decisions, four- and eight-bit targets through the converter's
 * look-up table (filled by the palette build or the spread reduction), and the packed words
 * between themselves. */
#include "imgcvt.h"

#include <string.h>

int ImgCvt_NarrowRow(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt);

namespace {

/* The colour of a palette pixel; without a palette the greys the widening conversions use. */
void entryOf(const ImgConverter *c, int bpp, int i, int *r, int *g, int *b)
{
    if (c->source) {
        *r = c->source[i].red;
        *g = c->source[i].green;
        *b = c->source[i].blue;
        return;
    }
    int v = bpp == 1 ? (i ? 255 : 0) : bpp == 2 ? i * 64 : bpp == 4 ? i * 17 : i;
    *r = *g = *b = v;
}

/* The channels of a packed pixel at its own precision (12: 4 bits, 16: 5-5-5, 24: 8 bits). */
void packedAt(const uint8_t *src, int x, int bpp, int *r, int *g, int *b)
{
    if (bpp == 24) {
        *b = src[3 * x];
        *g = src[3 * x + 1];
        *r = src[3 * x + 2];
        return;
    }
    unsigned p = src[2 * x] | src[2 * x + 1] << 8;
    if (bpp == 12) {
        *r = (int)(p >> 8 & 15);
        *g = (int)(p >> 4 & 15);
        *b = (int)(p & 15);
    } else {
        *r = (int)(p >> 10 & 31);
        *g = (int)(p >> 5 & 31);
        *b = (int)(p & 31);
    }
}

void putWord(uint8_t *dst, int x, unsigned v)
{
    dst[2 * x] = (uint8_t)v;
    dst[2 * x + 1] = (uint8_t)(v >> 8);
}

void putNibble(uint8_t *dst, int x, int v)
{
    if (x & 1)
        dst[x >> 1] = (uint8_t)(dst[x >> 1] | (v & 15));
    else
        dst[x >> 1] = (uint8_t)((v & 15) << 4);
}

/* Collects one-bit decisions, first pixel in bit 7; unused low bits of the last byte clear. */
void putBit(uint8_t *dst, int x, int white)
{
    if ((x & 7) == 0)
        dst[x >> 3] = 0;
    if (white)
        dst[x >> 3] = (uint8_t)(dst[x >> 3] | (0x80 >> (x & 7)));
}

/* The grey decision of a packed pixel through the per-channel tables of its precision. */
int whiteOf(int bpp, int r, int g, int b)
{
    switch (bpp) {
    case 12:
        return (int)((4.47 * r + 7) / 15) + (int)((8.823 * g + 7) / 15) + (int)((1.705 * b + 7) / 15) >= 8;
    case 16:
        return (int)((9.239 * r + 15) / 31) + (int)((18.235 * g + 15) / 31) + (int)((3.525 * b + 15) / 31) >= 16;
    default:
        return (76 * r + 127) / 255 + (150 * g + 127) / 255 + (29 * b + 127) / 255 >= 128;
    }
}

/* The decision of a palette entry: its red weighs 86 here, not the 76 of 24-bit pixels. */
int paletteWhite(int r, int g, int b) { return (29 * b + 127) / 255 + (150 * g + 127) / 255 + (86 * r + 127) / 255 >= 128; }

int lookUp(const ImgConverter *c, const uint8_t *src, int x)
{
    int cell = ImgCvt_Cell(src, x, c);
    return c->table && cell >= 0 && cell < c->tableSize ? (int)(c->table[cell] & 0xFF) : 0;
}

} // namespace

/* 1 when the code was one of these conversions. */
int ImgCvt_NarrowRow(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt)
{
    const uint32_t code = cvt->code;
    const int from = (int)(code >> 16), to = (int)(code & 0xFFFF);
    int r, g, b;
    switch (code) {
    case 0x10004:
        memset(dst, 0, (size_t)(count + 1) / 2);
        for (int x = 0; x < count; ++x)
            putNibble(dst, x, ImgCvt_Index(src, x, 1));
        return 1;
    case 0x10008:
        for (int x = 0; x < count; ++x)
            dst[x] = (uint8_t)ImgCvt_Index(src, x, 1);
        return 1;
    case 0x1000C:
    case 0x10010:
        for (int x = 0; x < count; ++x)
            putWord(dst, x, ImgCvt_Index(src, x, 1) ? (code == 0x1000C ? 0x0FFFu : 0x7FFFu) : 0u);
        return 1;
    case 0x40008:
        for (int x = 0; x < count; ++x)
            dst[x] = (uint8_t)ImgCvt_Index(src, x, 4);
        return 1;
    case 0x4000C:
    case 0x8000C:
    case 0x40010:
    case 0x80010:
        for (int x = 0; x < count; ++x) {
            entryOf(cvt, from, ImgCvt_Index(src, x, from), &r, &g, &b);
            putWord(dst, x, to == 12 ? (unsigned)((r >> 4) << 8 | (g >> 4) << 4 | b >> 4)
                                     : (unsigned)((r >> 3) << 10 | (g >> 3) << 5 | b >> 3));
        }
        return 1;
    case 0x40001:
    case 0x80001:
        for (int x = 0; x < count; ++x) {
            entryOf(cvt, from, ImgCvt_Index(src, x, from), &r, &g, &b);
            putBit(dst, x, paletteWhite(r, g, b));
        }
        return 1;
    case 0x80004:
        for (int x = 0; x < count; ++x)
            putNibble(dst, x, cvt->table ? (int)(cvt->table[src[x]] & 15) : 0);
        return 1;
    case 0xC0001:
    case 0x100001:
    case 0x180001:
        for (int x = 0; x < count; ++x) {
            packedAt(src, x, from, &r, &g, &b);
            putBit(dst, x, whiteOf(from, r, g, b));
        }
        return 1;
    case 0xC0004:
    case 0x100004:
    case 0x180004:
        for (int x = 0; x < count; ++x)
            putNibble(dst, x, lookUp(cvt, src, x));
        return 1;
    case 0xC0008:
    case 0x100008:
    case 0x180008:
        for (int x = 0; x < count; ++x)
            dst[x] = (uint8_t)lookUp(cvt, src, x);
        return 1;
    case 0xC0010:
        for (int x = 0; x < count; ++x) {
            packedAt(src, x, 12, &r, &g, &b);
            putWord(dst, x, (unsigned)((r << 1) << 10 | (g << 1) << 5 | b << 1));
        }
        return 1;
    case 0x10000C:
    case 0x18000C:
        for (int x = 0; x < count; ++x) {
            packedAt(src, x, from, &r, &g, &b);
            int shift = from == 16 ? 1 : 4;
            putWord(dst, x, (unsigned)((r >> shift) << 8 | (g >> shift) << 4 | b >> shift));
        }
        return 1;
    case 0x180010:
        for (int x = 0; x < count; ++x) {
            packedAt(src, x, 24, &r, &g, &b);
            int rr = (r + 4 > 255 ? 255 : r + 4) >> 3, gg = (g + 2 > 255 ? 255 : g + 2) >> 2,
                bb = (b + 4 > 255 ? 255 : b + 4) >> 3;
            putWord(dst, x, (unsigned)(rr << 11 | gg << 5 | bb));
        }
        return 1;
    default:
        return 0;
    }
}
