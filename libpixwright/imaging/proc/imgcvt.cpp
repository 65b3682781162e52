/* Widening row conversions: palette and packed sources, 12- and 16-bit words by their masks,
 * 32-bit pixels laid over white by their alpha. */
#include "imgcvt.h"

#include <stdlib.h>
#include <string.h>

// The code holds the source bits per pixel in its high half and the target bits in its low half,
// so 0x180008 is 24 to 8. Both palettes are kept by pointer, so they must outlive the converter,
// and ImgCvt_Free leaves them alone. *out is written only on success.
int ImgCvt_Create(uint32_t code, uint32_t nearest, const ImgPaletteEntry *source, ImgPaletteEntry *target,
                  ImgConverter **out)
{
    if (!out)
        return -3;
    ImgConverter *c = (ImgConverter *)calloc(1, sizeof(ImgConverter));
    if (!c)
        return -10;
    c->code = code;
    c->nearest = nearest;
    c->source = source;
    c->target = target;
    // A target is taken to hold 256 entries, which sends ImgCvt_SearchPalette down its
    // nearest-entry branch.
    c->targetCount = target ? 256 : 0;
    // Default masks in the order red, green, blue: 5-5-5 for 16 bits, and blue in the lowest byte
    // for 32. ImgCvt_SetMasks replaces them.
    if ((code >> 16) == 16) {
        c->masks[0] = 0x7C00;
        c->masks[1] = 0x03E0;
        c->masks[2] = 0x001F;
    } else if ((code >> 16) == 32) {
        c->masks[0] = 0xFF0000;
        c->masks[1] = 0xFF00;
        c->masks[2] = 0xFF;
    }
    /* the quantiser's histogram and look-up table for narrowing targets */
    uint32_t from = code >> 16, to = code & 0xFFFF;
    if (to == 4)
        c->tableSize = from == 8 ? 256 : 512;
    else if (to == 8 && !nearest)
        c->tableSize = 4096;
    if (c->tableSize) {
        c->table = (uint32_t *)calloc((size_t)c->tableSize, sizeof(uint32_t));
        if (!c->table) {
            free(c);
            return -10;
        }
    }
    if (code == 0x80004 && source && target)
        ImgCvt_SpreadReduce(c);
    *out = c;
    return 0;
}

void ImgCvt_Free(ImgConverter *cvt)
{
    if (cvt)
        free(cvt->table);
    free(cvt);
}

ImgConverter *ImgCvt_SetMasks(ImgConverter *cvt, const uint32_t *masks)
{
    if (cvt && masks)
        memcpy(cvt->masks, masks, sizeof cvt->masks);
    return cvt;
}

// Only 255 makes the alpha byte an opacity; other values, including the zero left by calloc, make
// it a transparency.
ImgConverter *ImgCvt_SetAlphaMode(ImgConverter *cvt, uint8_t mode)
{
    if (cvt)
        cvt->alphaMode = mode;
    return cvt;
}

int ImgCvt_Index(const uint8_t *src, int x, int bpp)
{
    // The leftmost pixel sits in the highest bits: at 1 bit, x = 10 is byte 1 shifted right by 5;
    // at 4 bits an even x takes the high nibble.
    switch (bpp) {
    case 1:
        return (src[x >> 3] >> (7 - (x & 7))) & 1;
    case 2:
        return (src[x >> 2] >> (6 - 2 * (x & 3))) & 3;
    case 4:
        return (src[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
    default:
        return src[x];
    }
}

static void ImgCvt_FromIndex(const uint8_t *src, uint8_t *dst, int count, int bpp, const ImgPaletteEntry *pal)
{
    for (int x = 0; x < count; ++x, dst += 3) {
        int i = ImgCvt_Index(src, x, bpp);
        // Nothing bounds the index, so the palette needs 1 << bpp entries, 256 at 8 bits.
        if (pal) {
            dst[0] = pal[i].blue;
            dst[1] = pal[i].green;
            dst[2] = pal[i].red;
            continue;
        }
        /* without a palette: one bit is black or white, two bits four greys that stop at 192 */
        uint8_t v = bpp == 1 ? (uint8_t)(i ? 255 : 0) : bpp == 2 ? (uint8_t)(i * 64) : bpp == 4 ? (uint8_t)(i * 17) : (uint8_t)i;
        dst[0] = dst[1] = dst[2] = v;
    }
}

static void ImgCvt_From16(const uint8_t *src, uint8_t *dst, int count, const uint32_t *m)
{
    int layout = (m[0] == 0xF800 && m[1] == 0x07E0 && m[2] == 0x001F) ? 565
                 : (m[0] == 0x7C00 && m[1] == 0x03E0 && m[2] == 0x001F) ? 555
                 : (m[0] == 0x0F00 && m[1] == 0x00F0 && m[2] == 0x000F) ? 444 : 0;
    // Other mask sets leave dst as it was, with no error to the caller.
    if (!layout)
        return;
    for (int x = 0; x < count; ++x, dst += 3) {
        unsigned p = src[2 * x] | (src[2 * x + 1] << 8);
        if (layout == 565) {
            // The cast to a byte drops the green bits above blue. Low bits stay zero, so 565
            // white, 0xFFFF, becomes 248, 252, 248.
            dst[0] = (uint8_t)(p << 3);
            dst[1] = (uint8_t)((p & 0x07E0) >> 3);
            dst[2] = (uint8_t)((p & 0xF800) >> 8);
        } else if (layout == 555) {
            dst[0] = (uint8_t)(p << 3);
            dst[1] = (uint8_t)((p & 0x03E0) >> 2);
            dst[2] = (uint8_t)((p & 0x7C00) >> 7);
        } else {
            dst[0] = (uint8_t)(p << 4);
            dst[1] = (uint8_t)(p & 0xF0);
            dst[2] = (uint8_t)((p & 0x0F00) >> 4);
        }
    }
}

static inline uint8_t ImgCvt_OverWhite(int c, int a, int opacity)
{
    if (opacity) {
        if (a == 255)
            return (uint8_t)c;
        if (a == 0)
            return 255;
        // The value is negative and wraps modulo 256 in the cast: c = 0 with a = 128 gives -128 -
        // 1 = -129, stored as 127. This relies on an arithmetic right shift.
        return (uint8_t)(((a * (c - 255)) >> 8) - 1);
    }
    if (a == 0)
        return (uint8_t)c;
    // Needed because the shift divides by 256, not 255: c = 0 would otherwise give 254 instead of
    // white.
    if (a == 255)
        return 255;
    return (uint8_t)(c + (((255 - c) * a) >> 8));
}

static void ImgCvt_From32(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt)
{
    int bgra = cvt->masks[0] == 0xFF0000 && cvt->masks[1] == 0xFF00 && cvt->masks[2] == 0xFF;
    int abgr = cvt->masks[0] == 0xFF000000u && cvt->masks[1] == 0xFF0000 && cvt->masks[2] == 0xFF00;
    if (!bgra && !abgr)
        return;
    int opacity = cvt->alphaMode == 255;
    for (int x = 0; x < count; ++x, src += 4, dst += 3) {
        // Both layouts store blue, green, red in that order; alpha follows them in the first and
        // precedes them in the second.
        const uint8_t *c = bgra ? src : src + 1;
        int a = bgra ? src[3] : src[0];
        for (int k = 0; k < 3; ++k)
            dst[k] = ImgCvt_OverWhite(c[k], a, opacity);
    }
}

/* 24 to 8 bits by palette search: a colour repeated from the previous pixel keeps its index; a
 * palette with room takes new colours, a full one gives the nearest entry. */
static void ImgCvt_SearchPalette(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt)
{
    ImgPaletteEntry *pal = cvt->target;
    if (!pal)
        return;
    int n = cvt->targetCount, index = 0;
    for (int x = 0; x < count; ++x, src += 3) {
        if (x > 0 && src[0] == src[-3] && src[1] == src[-2] && src[2] == src[-1]) {
            dst[x] = (uint8_t)index;
            continue;
        }
        int found = -1;
        // Room ends at 255 entries: a colour added when n is 254 gets index 254, and later pixels
        // take the nearest entry. The target array needs space for that.
        if (n <= 254) {
            for (int i = 0; i < n && found < 0; ++i)
                if (pal[i].blue == src[0] && pal[i].green == src[1] && pal[i].red == src[2])
                    found = i;
            if (found < 0) {
                pal[n].blue = src[0];
                pal[n].green = src[1];
                pal[n].red = src[2];
                // The new count goes back into the converter through the cast, so later rows find
                // the added colours; converting a row can therefore change the converter.
                found = n++;
                ((ImgConverter *)cvt)->targetCount = n;
            }
        } else {
            // The start value exceeds the largest distance, 3 * 255 * 255 = 195075, so an entry is
            // always found. Ties keep the lower index.
            long best = 1000000000L;
            for (int i = 0; i < n; ++i) {
                int db = pal[i].blue - src[0], dg = pal[i].green - src[1], dr = pal[i].red - src[2];
                long dist = (long)db * db + (long)dg * dg + (long)dr * dr;
                if (dist < best) {
                    best = dist;
                    found = i;
                    if (dist == 0)
                        break;
                }
            }
        }
        index = found;
        dst[x] = (uint8_t)index;
    }
}

int ImgCvt_NarrowRow(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt);

void ImgCvt_ConvertRow(const uint8_t *src, uint8_t *dst, int count, const ImgConverter *cvt)
{
    if (!src || !dst || !cvt || count <= 0)
        return;
    switch (cvt->code) {
    case 0x10018:
    case 0x20018:
    case 0x40018:
    case 0x80018:
        ImgCvt_FromIndex(src, dst, count, (int)(cvt->code >> 16), cvt->source);
        break;
    case 0xC0018:
        // Each 12-bit pixel fills a 16-bit word, low byte first, and the masks are not consulted:
        // 0x0ABC gives blue 0xC0, green 0xB0, red 0xA0.
        for (int x = 0; x < count; ++x, dst += 3) {
            unsigned p = src[2 * x] | (src[2 * x + 1] << 8);
            dst[0] = (uint8_t)((p & 0x00F) << 4);
            dst[1] = (uint8_t)(p & 0x0F0);
            dst[2] = (uint8_t)((p & 0xF00) >> 4);
        }
        break;
    case 0x100018:
        ImgCvt_From16(src, dst, count, cvt->masks);
        break;
    case 0x180018:
        // memmove lets src and dst overlap, so a row may be copied onto itself.
        memmove(dst, src, (size_t)count * 3);
        break;
    case 0x200018:
        ImgCvt_From32(src, dst, count, cvt);
        break;
    case 0x180008:
        if (cvt->nearest)
            ImgCvt_SearchPalette(src, dst, count, cvt);
        else
            ImgCvt_NarrowRow(src, dst, count, cvt);
        break;
    // Codes not listed above land here, so a new widening conversion needs its own case.
    default:
        ImgCvt_NarrowRow(src, dst, count, cvt);
        break;
    }
}
