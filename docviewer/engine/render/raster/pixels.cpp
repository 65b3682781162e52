/*
 * Packs RGB and RGBA rows into the pixel formats named by number, and scales, shrinks, rotates,
 * recolours, moves and crops bitmaps on the CPU. Bitmap_blit is the front door for scaling: it
 * tries the four-tap filter, then the two-pixel or area blend, then nearest pixel, moving on
 * whenever one refuses the sizes or formats. These scalers treat dst as a window at column x and
 * row y of a tw by th target, and take both sampling and dither from target coordinates, so
 * windows drawn separately join without a seam. The two Scale_build functions do not touch pixels;
 * they write per-step weights and flags for a row or column walker. No state is kept between
 * calls.
 */
#include "pixels.h"

#include "pal_mem.h"
#include "pal_util.h"
#include "plotter.h"
#include "surface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// One row of the dither pattern; Pixels_ditherLevel derives the other rows from it. Entries must
// stay within 0 to 31, because callers add them as 32nds of an output step and a larger one would
// raise an exact value.
const uint8_t kDitherRow0[32] = {2,  31, 15, 7,  13, 23, 26, 0, 17, 11, 21, 6,  30, 15, 3,  25,
                                 22, 6,  12, 16, 29, 8,  18, 0, 28, 12, 22, 9,  26, 5,  23, 17};

// Going through memcpy puts no alignment demand on the row pointer; the bytes are taken in the
// machine's own order.
uint16_t ld16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void st16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
int bpp(uint32_t f) { return Pal_Bitmap_bytesPerPixel(int(f)); }

// 5-6-5 channels with four fraction bits narrowed to 4-4-4 with the dither level.
uint16_t narrow444(int r9, int g10, int b9, int level)
{
    // r9/b9: 5 bits + 4 fraction bits; g10: 6 bits + 4 fraction bits. v / 2^(n-4) + L/32.
    auto ch = [level](int v, int n) {
        // The level is added as 32nds of an output step and the rest is cut off. For n = 5 this
        // comes to (v + level) >> 5: a red of 17 arrives as 272, so level 15 gives 8 and level 16
        // gives 9, splitting the exact 8.5 evenly. White overflows to 16 at high levels, hence the
        // cap.
        const int q = (v * 32 + (level << (n - 4 + 4))) >> (n - 4 + 4 + 5);
        return q > 15 ? 15 : q;
    };
    return uint16_t(ch(r9, 5) << 8 | ch(g10, 6) << 4 | ch(b9, 5));
}

uint16_t narrowPixel(uint16_t p, int level)
{
    // Shifting by 4 supplies the fraction bits narrow444 expects, all zero here since the pixel
    // was not filtered.
    return narrow444((p >> 11) << 4, ((p >> 5) & 0x3F) << 4, (p & 0x1F) << 4, level);
}

// Target index -> source index along one axis with an integer error term.
struct NearestMap {
    int32_t S, T, s = 0;
    int64_t e;
    // Maps the first target index to the first source index and the last to the last, rounding
    // between them, with exact halves going down. For S = 3 and T = 5 the successive values of s
    // are 0, 0, 1, 1, 2.
    NearestMap(int32_t S_, int32_t T_) : S(S_), T(T_), e(1 - int64_t(T_)) {}
    void step()
    {
        // With a single target pixel the loop below would subtract zero and never end, so the map
        // stays at index 0.
        if (T <= 1)
            return;
        e += 2 * (int64_t(S) - 1);
        while (e > 0) {
            ++s;
            e -= 2 * (int64_t(T) - 1);
        }
    }
};

// Weights of the upscale filter for each target index of one axis: taps i-1 .. i+2.
struct Taps {
    int32_t i;
    int32_t w[4];
};

// Builds taps for target indices first to first + count - 1. Weights that would fall outside the
// source are folded inward, so each set still sums to 1024 and edges keep their brightness.
std::vector<Taps> upscaleTaps(int32_t S, int32_t T, int32_t first, int32_t count)
{
    std::vector<Taps> taps(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        const int32_t t = first + k;
        // Pixel centres are aligned, so the first targets can land left of source pixel 0. With S
        // = 4, T = 8 and t = 0, x is -0.25 and is pulled to index 0 with no fraction.
        const double x = (t + 0.5) * double(S) / double(T) - 0.5;
        int32_t i = int32_t(std::floor(x));
        double f = x - i;
        if (i < 0) {
            i = 0;
            f = 0;
        }
        Taps tp;
        tp.i = i;
        // The fraction is passed scaled by 2^31, the scale the fixed-point steps in
        // Scale_mitchellWeights are built on.
        Scale_mitchellWeights(uint32_t(f * 2147483648.0), tp.w);
        // Taps before the first or after the last pixel lend their weight to the nearest inside.
        for (int j = 0; j < 4; ++j) {
            const int32_t src = i - 1 + j;
            if (src < 0 && j < 3) {
                tp.w[j + 1] += tp.w[j];
                tp.w[j] = 0;
            }
        }
        // Runs from the outer tap inward so that weight can cascade: at i = S - 1, tap 3 gives to
        // tap 2, which then gives both to tap 1.
        for (int j = 3; j > 0; --j) {
            const int32_t src = i - 1 + j;
            if (src > S - 1) {
                tp.w[j - 1] += tp.w[j];
                tp.w[j] = 0;
            }
        }
        taps[size_t(k)] = tp;
    }
    return taps;
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

} // namespace

int Pixels_ditherLevel(int32_t row, int32_t column)
{
    // Each row starts 11 entries further along the table, and rows 2 and 3 of every four flip the
    // lowest bit, which keeps the level within 0 to 31. Row 2, column 0 reads entry 22, which is
    // 18, and returns 19. The pattern repeats every 32 rows and columns.
    return kDitherRow0[(uint32_t(column) + 11u * uint32_t(row & 31)) & 31] ^ ((row >> 1) & 1);
}

// Integer weights for the taps at i-1 to i+2, in 1/1024. A fraction of 0 gives 57, 910, 57, 0. The
// outer weights can be negative, so sums made with them can leave the channel's range and must be
// clamped.
void Scale_mitchellWeights(uint32_t u32, int32_t w[4])
{
    const int64_t u = int64_t(u32);
    // Each product drops 32 bits, so the scales differ: u carries 2^31, u2 the square times 2^30,
    // u3 the cube times 2^29. The shifts further down bring them back to a common scale.
    const int64_t u2 = int64_t((uint64_t(u) * uint64_t(u)) >> 32);
    const int64_t u3 = int64_t((uint64_t(u) * uint64_t(u2)) >> 32);
    const int64_t u3p = u3 - (u3 >> 3);
    const int64_t u2p = u2 + (u2 >> 1);
    auto high32 = [](int64_t a, int64_t b) { return int64_t((__int128(a) * b) >> 32); };
    const int64_t k = 0x0E38E38E;
    w[3] = int32_t((high32(k, u3p - (u2p >> 2)) + 0x8000) >> 16);
    w[0] = int32_t((high32(k, 0x4000000 - (u3p - ((u2p + (u2p >> 2)) >> 1) + ((u + (u >> 3)) >> 2))) + 0x8000) >> 16);
    w[1] = int32_t((high32(k, u3p + (u3p >> 1) - (u2p >> 1) - (u2p >> 2) + 0x20000000) + 0x4000) >> 15);
    // Taken as the remainder rather than computed, so rounding in the other three cannot change
    // the total and a flat area keeps its exact value.
    w[2] = 1024 - w[0] - w[1] - w[3];
}

// ---- converters ----

namespace {

// Colours hold red in the lowest byte, then green, then blue. Bits 24 to 31 must be zero, because
// blue is taken by a plain shift and anything above it would spill into green and red.
void colour565(uint32_t c, void *out)
{
    *static_cast<uint16_t *>(out) = uint16_t(((c & 0xF8) << 8) | ((c & 0xFC00) >> 5) | (c >> 19));
}
// Red goes to the low bits and blue to the high ones, the reverse of the 5-6-5 and 4-4-4 layouts.
void colour555(uint32_t c, void *out)
{
    const uint32_t R = c & 0xFF, G = (c >> 8) & 0xFF, B = (c >> 16) & 0xFF;
    *static_cast<uint16_t *>(out) = uint16_t((R >> 3) | (G >> 3) << 5 | (B >> 3) << 10);
}
void colour444(uint32_t c, void *out)
{
    *static_cast<uint16_t *>(out) = uint16_t(((c & 0xF0) << 4) | ((c & 0xF000) >> 8) | ((c >> 20) & 0x0F));
}
void colour32(uint32_t c, void *out) { *static_cast<uint32_t *>(out) = c & 0xFFFFFF; }

// Step is the size of a source pixel in bytes: 3 for RGB, 4 for RGBA, whose fourth byte is stepped
// over. Low bits are cut off without dither, matching colour565, so a filled colour and a
// converted pixel of the same colour agree.
template <int Step> void rgb565(const uint8_t *s, int32_t n, uint8_t *d)
{
    for (int32_t i = 0; i < n; ++i, s += Step)
        st16(d + 2 * i, uint16_t((s[0] >> 3) << 11 | (s[1] >> 2) << 5 | s[2] >> 3));
}
template <int Step> void rgb555(const uint8_t *s, int32_t n, uint8_t *d)
{
    for (int32_t i = 0; i < n; ++i, s += Step)
        st16(d + 2 * i, uint16_t((s[0] >> 3) | (s[1] >> 3) << 5 | (s[2] >> 3) << 10));
}
template <int Step> void rgb444(const uint8_t *s, int32_t n, uint8_t *d)
{
    for (int32_t i = 0; i < n; ++i, s += Step)
        st16(d + 2 * i, uint16_t((s[0] >> 4) << 8 | (s[1] & 0xF0) | s[2] >> 4));
}
void rgb32(const uint8_t *s, int32_t n, uint8_t *d)
{
    for (int32_t i = 0; i < n; ++i, s += 3) {
        const uint32_t w = uint32_t(s[0]) | uint32_t(s[1]) << 8 | uint32_t(s[2]) << 16;
        std::memcpy(d + 4 * i, &w, 4);
    }
}
void rgba32(const uint8_t *s, int32_t n, uint8_t *d) { std::memcpy(d, s, size_t(n) * 4); }

// Splits RGBA into colour pixels and a separate alpha row. Size is the bytes per output pixel; at
// 4, rgba32 has copied alpha into the top byte, which is then cleared to agree with colour32.
template <Pixels_RowFn Rgba, int Size> void withAlpha(const uint8_t *s, int32_t n, uint8_t *d, uint8_t *alpha)
{
    Rgba(s, n, d);
    for (int32_t i = 0; i < n; ++i)
        alpha[i] = s[4 * i + 3];
    if (Size == 4)
        for (int32_t i = 0; i < n; ++i)
            d[4 * i + 3] = 0;
}

const Pixels_Converters k444 = {1, colour444, rgb444<3>};
const Pixels_Converters k565 = {4, colour565, rgb565<3>};
const Pixels_Converters k555 = {3, colour555, rgb555<3>};
const Pixels_Converters k32 = {6, colour32, rgb32};

} // namespace

// Formats 2 and 4 share one layout and one table, so the first field reads 4 for both. Null means
// there is no RGB conversion, as for grey format 0, and callers must test for it.
const Pixels_Converters *Pixels_getConverters(uint32_t format)
{
    switch (format) {
    case 1: return &k444;
    case 2:
    case 4: return &k565;
    case 3: return &k555;
    case 6: return &k32;
    default: return nullptr;
    }
}

Pixels_RowFn Pixels_getRgbaRowConverter(uint32_t format)
{
    switch (format) {
    case 1: return rgb444<4>;
    case 2:
    case 4: return rgb565<4>;
    case 3: return rgb555<4>;
    case 6: return rgba32;
    default: return nullptr;
    }
}

Pixels_AlphaRowFn Pixels_getRgbaAlphaRowConverter(uint32_t format, const void *palette)
{
    // A palette rules out this direct route whatever the format, so the caller gets null and needs
    // another way.
    if (palette)
        return nullptr;
    switch (format) {
    case 1: return withAlpha<rgb444<4>, 2>;
    case 2:
    case 4: return withAlpha<rgb565<4>, 2>;
    case 3: return withAlpha<rgb555<4>, 2>;
    case 6: return withAlpha<rgba32, 4>;
    default: return nullptr;
    }
}

void Pixels_convertRows(Pixels_RowFn fn, const uint8_t *src, int32_t srcStride, int32_t rowLength, int32_t rows,
                        uint8_t *dst, int32_t dstStride)
{
    // Offsets are computed in pointer width and strides are signed, so a negative stride walks the
    // rows upward in memory.
    for (int32_t y = 0; y < rows; ++y)
        fn(src + intptr_t(y) * srcStride, rowLength, dst + intptr_t(y) * dstStride);
}

// ---- nearest ----

int Bitmap_scaleNearest(const Bitmap *src, int32_t tw, int32_t th, Bitmap *dst, int32_t y, int32_t x)
{
    const uint32_t sf = src->format, df = dst->format;
    // Apart from the dithered 4-to-1 case, the accepted pairs copy pixels as raw bytes, so source
    // and target must share a layout.
    const bool ok = (df == 0 && sf == 0) || ((df == 2 || df == 4) && sf == 4) || (df == 3 && sf == 3) ||
                    (df == 6 && sf == 6) || (df == 1 && sf == 4);
    if (!ok)
        return SCALE_ERR_FORMATS;
    const int size = bpp(sf);
    NearestMap rows(src->height, th);
    // The error term is replayed from target row 0, as for the columns below, so a window picks
    // the same source pixels as the whole picture would.
    for (int32_t i = 0; i < y; ++i)
        rows.step();
    int32_t lastSource = -1;
    for (int32_t dy = 0; dy < dst->height; ++dy) {
        uint8_t *out = dst->pixels + size_t(dy) * dst->stride;
        // A repeated source row is copied from the row just written. The starting value of -1
        // keeps the first row from reading above the bitmap. Format 1 is left out because its
        // dither changes from row to row.
        if (rows.s == lastSource && df != 1) {
            std::memcpy(out, out - dst->stride, dst->stride);
        } else {
            const uint8_t *in = src->pixels + size_t(rows.s) * src->stride;
            NearestMap cols(src->width, tw);
            for (int32_t i = 0; i < x; ++i)
                cols.step();
            for (int32_t dx = 0; dx < dst->width; ++dx) {
                if (df == 1)
                    st16(out + 2 * dx, narrowPixel(ld16(in + 2 * cols.s), Pixels_ditherLevel(y + dy, x + dx)));
                else
                    std::memcpy(out + size_t(dx) * size_t(size), in + size_t(cols.s) * size_t(size), size_t(size));
                cols.step();
            }
        }
        lastSource = rows.s;
        rows.step();
    }
    return 0;
}

// ---- filtered upscale ----

int Bitmap_scaleFiltered(const Bitmap *src, int32_t tw, int32_t th, Bitmap *dst, int32_t y, int32_t x)
{
    const uint32_t sf = src->format, df = dst->format;
    // Both axes must really grow, and the source must be at least as wide and high as the four
    // taps. Refusals come before any write, so the caller can try another scaler on the same dst.
    if (src->width < 4 || src->height < 4 || src->width >= tw || src->height >= th)
        return SCALE_ERR_SIZES;
    const bool grey = sf == 0 && df == 0;
    if (!grey && !(sf == 4 && (df == 1 || df == 2 || df == 4)))
        return SCALE_ERR_FORMATS;
    // Weights depend on one axis alone, so they are worked out once per column and once per row,
    // and the picture is filtered in two passes. The intermediate buffer holds every source row at
    // the window's width and may contain values below zero or above the channel's maximum.
    const auto colTaps = upscaleTaps(src->width, tw, x, dst->width);
    const auto rowTaps = upscaleTaps(src->height, th, y, dst->height);
    const int channels = grey ? 1 : 3;
    // Horizontal pass: every source row into D_w columns, per channel with four fraction bits.
    std::vector<int32_t> mid(size_t(src->height) * size_t(dst->width) * size_t(channels));
    for (int32_t sy = 0; sy < src->height; ++sy) {
        const uint8_t *in = src->pixels + size_t(sy) * src->stride;
        for (int32_t dx = 0; dx < dst->width; ++dx) {
            const Taps &t = colTaps[size_t(dx)];
            int32_t acc[3] = {0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                if (!t.w[j])
                    continue;
                const int32_t sx = clampi(t.i - 1 + j, 0, src->width - 1);
                if (grey) {
                    acc[0] += t.w[j] * in[sx];
                } else {
                    const uint32_t p = ld16(in + 2 * sx);
                    acc[0] += t.w[j] * int32_t(p >> 11);
                    acc[1] += t.w[j] * int32_t((p >> 5) & 0x3F);
                    acc[2] += t.w[j] * int32_t(p & 0x1F);
                }
            }
            for (int c = 0; c < channels; ++c)
                mid[(size_t(sy) * size_t(dst->width) + size_t(dx)) * size_t(channels) + size_t(c)] =
                    (acc[c] * 16 + 512) >> 10; // four fraction bits kept
        }
    }
    const int maxv[3] = {grey ? 255 : 31, 63, 31};
    for (int32_t dy = 0; dy < dst->height; ++dy) {
        const Taps &t = rowTaps[size_t(dy)];
        uint8_t *out = dst->pixels + size_t(dy) * dst->stride;
        for (int32_t dx = 0; dx < dst->width; ++dx) {
            int32_t v[3] = {0, 0, 0};
            for (int j = 0; j < 4; ++j) {
                if (!t.w[j])
                    continue;
                const int32_t sy = clampi(t.i - 1 + j, 0, src->height - 1);
                for (int c = 0; c < channels; ++c)
                    v[c] += t.w[j] * mid[(size_t(sy) * size_t(dst->width) + size_t(dx)) * size_t(channels) + size_t(c)];
            }
            // The first clamp after both passes: negative weights may have pushed the sum out of
            // range, and narrow444 and the packing below cap only the top.
            for (int c = 0; c < channels; ++c)
                v[c] = clampi((v[c] + 512) >> 10, 0, maxv[c] * 16 + 15); // still four fraction bits
            if (grey) {
                out[dx] = uint8_t(clampi((v[0] + 8) >> 4, 0, 255));
            } else if (df == 1) {
                st16(out + 2 * dx, narrow444(v[0], v[1], v[2], Pixels_ditherLevel(y + dy, x + dx)));
            } else {
                // Format 4 gets half the dither of format 2: the amount added in 16ths is at most
                // 7 instead of 15. A value of 17.5, held as 280, can become 18 in format 2 from
                // level 16 up, but stays 17 in format 4.
                const int level = Pixels_ditherLevel(y + dy, x + dx) >> (df == 4 ? 1 : 0);
                const int r = std::min(31, (v[0] + (level >> 1)) >> 4), g = std::min(63, (v[1] + (level >> 1)) >> 4),
                          b = std::min(31, (v[2] + (level >> 1)) >> 4);
                st16(out + 2 * dx, uint16_t(r << 11 | g << 5 | b));
            }
        }
    }
    return 0;
}

// ---- smooth scaled copy ----

int Bitmap_scaleCopy(const uint8_t *src, int32_t sw, int32_t sh, int32_t srcStride, uint8_t *dst, int32_t tw,
                     int32_t th, int32_t dstStride, int32_t dw, int32_t dh, int32_t y, int32_t x, uint32_t srcFormat,
                     uint32_t dstFormat)
{
    if (sw <= 1 || sh <= 1 || tw < 1 || th < 1)
        return SCALE_ERR_SIZES;
    // Growing one axis while shrinking the other is refused. Equal sizes satisfy both tests and
    // take the enlarging branch, where each target pixel has a single source of weight 32.
    const bool enlarge = tw >= sw && th >= sh, reduce = tw <= sw && th <= sh;
    if (!enlarge && !reduce)
        return SCALE_ERR_SIZES;
    const bool grey = srcFormat == 0 && dstFormat == 0;
    if (!grey && !(srcFormat == 4 && (dstFormat == 1 || dstFormat == 2 || dstFormat == 4)))
        return SCALE_ERR_FORMATS;
    // Per target position along an axis: source pixels with weights in 1/32, summing to 32.
    struct Tap {
        int32_t i;
        int32_t w;
    };
    auto axis = [&](int32_t S, int32_t T, int32_t t) {
        std::vector<Tap> out;
        if (enlarge) {
            const double xs = (t + 0.5) * S / T - 0.5;
            int32_t i = int32_t(std::floor(xs));
            double f = xs - i;
            if (i < 0) {
                i = 0;
                f = 0;
            }
            // At the last pixel the fraction is dropped, which makes the weight 32 and keeps the i
            // + 1 tap from being added past the end.
            if (i >= S - 1) {
                i = S - 1;
                f = 0;
            }
            // With S = 4 and T = 8, target 1 samples at 0.25 and takes 27/32 of pixel 0 and 5/32
            // of pixel 1; target 2 samples at 0.75 and gets the reverse.
            const int32_t w = int32_t(std::lround(32 * (1 - 3 * f * f + 2 * f * f * f))); // smoothstep blend
            out.push_back(Tap{i, w});
            if (w < 32)
                out.push_back(Tap{i + 1, 32 - w});
        } else {
            // The target pixel covers source positions a to b, and each pixel counts by the part
            // covered. With S = 5 and T = 2, target 0 covers 0 to 2.5: shares of 12.8, 12.8 and
            // 6.4 become 13, 13 and 6 as the rounding error is carried along.
            const double a = double(t) * S / T, b = double(t + 1) * S / T;
            double carry = 0;
            int32_t sum = 0;
            for (int32_t i = int32_t(a); i < S && i < b; ++i) {
                const double share = (std::min<double>(i + 1, b) - std::max<double>(i, a)) / (b - a) * 32 + carry;
                int32_t w = int32_t(std::floor(share + 0.5));
                carry = share - w;
                out.push_back(Tap{i, w});
                sum += w;
            }
            if (!out.empty())
                out.back().w += 32 - sum; // exactly 32
        }
        return out;
    };
    std::vector<std::vector<Tap>> cols(static_cast<size_t>(dw)), rows(static_cast<size_t>(dh));
    for (int32_t dx = 0; dx < dw; ++dx)
        cols[size_t(dx)] = axis(sw, tw, x + dx);
    for (int32_t dy = 0; dy < dh; ++dy)
        rows[size_t(dy)] = axis(sh, th, y + dy);
    for (int32_t dy = 0; dy < dh; ++dy) {
        uint8_t *out = dst + intptr_t(dy) * dstStride;
        for (int32_t dx = 0; dx < dw; ++dx) {
            if (grey) {
                int32_t acc = 0;
                for (const Tap &r : rows[size_t(dy)])
                    for (const Tap &c : cols[size_t(dx)])
                        acc += r.w * c.w * src[intptr_t(r.i) * srcStride + c.i];
                // Row and column weights each sum to 32, so their products sum to 1024; adding 512
                // before the shift rounds to nearest.
                out[dx] = uint8_t(clampi((acc + 512) >> 10, 0, 255));
                continue;
            }
            int32_t ch[3] = {0, 0, 0};
            for (const Tap &r : rows[size_t(dy)])
                for (const Tap &c : cols[size_t(dx)]) {
                    const uint32_t p = ld16(src + intptr_t(r.i) * srcStride + 2 * c.i);
                    ch[0] += r.w * c.w * int32_t(p >> 11);
                    ch[1] += r.w * c.w * int32_t((p >> 5) & 0x3F);
                    ch[2] += r.w * c.w * int32_t(p & 0x1F);
                }
            const int level = Pixels_ditherLevel(y + dy, x + dx);
            if (dstFormat == 1) {
                st16(out + 2 * dx, narrow444((ch[0] * 16 + 512) >> 10, (ch[1] * 16 + 512) >> 10,
                                             (ch[2] * 16 + 512) >> 10, level));
            } else {
                // One level is 32/1024 of an output step, so even level 31 cannot raise an exact
                // value. Format 4 again uses half the strength.
                const int lv = dstFormat == 4 ? level >> 1 : level;
                const int r5 = std::min(31, (ch[0] + lv * 32) >> 10), g6 = std::min(63, (ch[1] + lv * 32) >> 10),
                          b5 = std::min(31, (ch[2] + lv * 32) >> 10);
                st16(out + 2 * dx, uint16_t(r5 << 11 | g6 << 5 | b5));
            }
        }
    }
    return 0;
}

int Bitmap_blit(Engine_Context *, const Bitmap *src, int32_t tw, int32_t th, Bitmap *dst, int32_t y, int32_t x,
                int level)
{
    // The higher scalers check sizes and formats before writing, so falling through leaves dst
    // untouched. The error a caller sees is the one from the nearest-pixel scaler.
    if (level >= 2 && Bitmap_scaleFiltered(src, tw, th, dst, y, x) == 0)
        return 0;
    if (level >= 1 && Bitmap_scaleCopy(src->pixels, src->width, src->height, int32_t(src->stride), dst->pixels, tw,
                                       th, int32_t(dst->stride), dst->width, dst->height, y, x, src->format,
                                       dst->format) == 0)
        return 0;
    return Bitmap_scaleNearest(src, tw, th, dst, y, x);
}

// ---- reductions, rotations, colours ----

void Pixels_reduce(uint32_t format, uint8_t *pixels, int32_t stride, int32_t width, int32_t height, int level)
{
    // Shrinks in place by 2, 4 or 8, leaving other levels untouched. The stride stays as it was,
    // so the result occupies the start of the original rows. Any format but 0 is read as 5-6-5.
    if (level < 1 || level > 3)
        return;
    const int n = 1 << level;
    // Rounded up, so every box starts inside the picture and count is never zero. A width of 5 at
    // level 1 gives 3 columns, the last averaged from one source column.
    const int32_t ow = (width + n - 1) / n, oh = (height + n - 1) / n;
    const bool grey = format == 0;
    // Output pixel (ox, oy) reads only source rows at or below its own: packing toward the start is safe.
    for (int32_t oy = 0; oy < oh; ++oy)
        for (int32_t ox = 0; ox < ow; ++ox) {
            int32_t s[3] = {0, 0, 0}, count = 0;
            for (int32_t yy = oy * n; yy < std::min(height, oy * n + n); ++yy)
                for (int32_t xx = ox * n; xx < std::min(width, ox * n + n); ++xx) {
                    ++count;
                    if (grey) {
                        s[0] += pixels[intptr_t(yy) * stride + xx];
                    } else {
                        const uint32_t p = ld16(pixels + intptr_t(yy) * stride + 2 * xx);
                        s[0] += int32_t(p >> 11);
                        s[1] += int32_t((p >> 5) & 0x3F);
                        s[2] += int32_t(p & 0x1F);
                    }
                }
            auto avg = [count](int32_t v) { return (v + count / 2) / count; };
            if (grey)
                pixels[intptr_t(oy) * stride + ox] = uint8_t(avg(s[0]));
            else
                st16(pixels + intptr_t(oy) * stride + 2 * ox, uint16_t(avg(s[0]) << 11 | avg(s[1]) << 5 | avg(s[2])));
        }
}

// Like the other two rotations, handles two-byte pixels and writes straight from src to dst, so
// the buffers must not overlap. A rectangle 3 wide and 2 high fills 3 rows of 2; the first pixel
// written comes from the last source row, left column.
void Pixels_rotateClockwise(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride, const Rect *r)
{
    const int32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
    for (int32_t j = 0; j < w; ++j)
        for (int32_t k = 0; k < h; ++k)
            st16(dst + intptr_t(j) * dstStride + 2 * k, ld16(src + intptr_t(r->y1 - 1 - k) * srcStride + 2 * (r->x0 + j)));
}

// The first pixel written comes from the first source row, right column; each output row then runs
// down one source column.
void Pixels_rotateCounterClockwise(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride,
                                   const Rect *r)
{
    const int32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
    for (int32_t j = 0; j < w; ++j)
        for (int32_t k = 0; k < h; ++k)
            st16(dst + intptr_t(j) * dstStride + 2 * k, ld16(src + intptr_t(r->y0 + k) * srcStride + 2 * (r->x1 - 1 - j)));
}

void Pixels_rotate180(const uint8_t *src, int32_t srcStride, uint8_t *dst, int32_t dstStride, const Rect *r)
{
    const int32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
    for (int32_t j = 0; j < h; ++j)
        for (int32_t k = 0; k < w; ++k)
            st16(dst + intptr_t(j) * dstStride + 2 * k, ld16(src + intptr_t(r->y1 - 1 - j) * srcStride + 2 * (r->x1 - 1 - k)));
}

// Maps channels through lookup tables. Grey uses entry 3 of offset and gain, 5-6-5 uses entries 0
// to 2. The loops run over the size of src, so dst must be at least that large.
int Bitmap_adjustColours(Bitmap *dst, const Bitmap *src, const ColourAdjust *a)
{
    if (dst->format == 0) {
        uint8_t table[256];
        for (int i = 0; i < 256; ++i) {
            // c is the result in 256ths. A gain of 0x10000 with no offset is the identity: 255
            // gives 65280, adding c >> 8 makes 65535, and the final shift returns 255.
            const int64_t c = a->offset[3] + int64_t(a->gain[3] >> 8) * i;
            table[i] = uint8_t(clampi(int((c + (c >> 8)) >> 8), 0, 255));
        }
        for (int32_t y = 0; y < src->height; ++y)
            for (int32_t x = 0; x < src->width; ++x)
                dst->pixels[size_t(y) * dst->stride + size_t(x)] = table[src->pixels[size_t(y) * src->stride + size_t(x)]];
        return 0;
    }
    // Other formats report success with dst left unwritten.
    if (dst->format != 4)
        return 0;
    uint8_t tables[128];
    const int sizes[3] = {32, 64, 32};
    uint8_t *t = tables;
    for (int ch = 0; ch < 3; ++ch) {
        const int bits = ch == 1 ? 6 : 5;
        for (int i = 0; i < sizes[ch]; ++i) {
            // Offsets are on the scale of 8-bit channels, so they are divided by 8, or by 4 for
            // the six-bit green, to suit the shorter channel.
            const int64_t c = a->offset[ch] / (ch == 1 ? 4 : 8) + int64_t(a->gain[ch] >> 8) * i;
            t[i] = uint8_t(clampi(int((c + (c >> bits)) >> 8), 0, sizes[ch] - 1));
        }
        t += sizes[ch];
    }
    Pixels_applyChannelTables565(tables, src->pixels, dst->pixels, src->width, src->height, int32_t(src->stride),
                                 int32_t(dst->stride));
    return 0;
}

// Moves a rectangle within one surface, even onto itself. Nothing is clipped: source and
// destination must both lie inside the surface.
void Surface_moveRect(Surface *s, const Rect *r, const Point *to)
{
    const int size = bpp(s->format);
    uint8_t *base = Surface_pixels(s);
    const int32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
    if (w <= 0 || h <= 0)
        return;
    // Surface rows run upward: memory row of y is height - 1 - y.
    auto rowAt = [&](int32_t y, int32_t x) { return base + intptr_t(s->height - 1 - y) * s->stride + intptr_t(x) * size; };
    // Moving rows 0 to 2 up by one must copy 2 to 3, then 1 to 2, then 0 to 1; the other order
    // would overwrite row 1 before it was read. Overlap within a row is left to memmove.
    const bool upward = to->y > r->y0; // destination above: copy the top rows first
    for (int32_t i = 0; i < h; ++i) {
        const int32_t k = upward ? h - 1 - i : i;
        std::memmove(rowAt(to->y + k, to->x), rowAt(r->y0 + k, r->x0), size_t(w) * size_t(size));
    }
}

// The rectangle counts rows from the bottom and may reach beyond the old picture; the extra area
// takes the given colour. On failure *bitmap still holds the old picture; on success the old one
// is destroyed, so pointers to it become stale.
int Bitmap_crop(Engine_Context *ctx, Bitmap **bitmap, const Rect *r, uint32_t colour)
{
    Bitmap *old = *bitmap;
    Bitmap *nb = nullptr;
    int e = Bitmap_create(&nb, r->x1 - r->x0, r->y1 - r->y0, old->format, old->unitScale);
    if (e)
        return e;
    Surface *s = nullptr;
    if ((e = Surface_createForBitmap(ctx, &s, nb))) {
        Bitmap_destroy(nb);
        return e;
    }
    // The temporary surface serves to fill the background, which must happen before the copy or it
    // would erase the picture.
    Surface_clear(s, colour);
    Rect a = *r;
    const Rect all{0, 0, old->width, old->height};
    Rect_intersect(&a, &all);
    const size_t size = size_t(bpp(old->format));
    // Row i from the bottom is memory row height - 1 - i, and the two heights can differ, so each
    // side flips with its own.
    for (int32_t i = a.y0; i < a.y1; ++i)
        std::memcpy(nb->pixels + size_t(r->y1 - 1 - i) * nb->stride + size_t(a.x0 - r->x0) * size,
                    old->pixels + size_t(old->height - 1 - i) * old->stride + size_t(a.x0) * size,
                    size_t(a.x1 - a.x0) * size);
    Surface_destroy(s);
    Bitmap_destroy(old);
    *bitmap = nb;
    return 0;
}

// Fixed-point form of the blend in Bitmap_scaleCopy: 32 (1 - 3f² + 2f³), with f scaled by 2^32 and
// a half included for rounding. It falls from 32 at f = 0 through 27 at a quarter to 0 just below
// 1.
int Scale_upWeight(uint32_t fraction)
{
    const uint64_t F = fraction;
    const uint64_t f2 = (F * F) >> 32;
    const uint64_t f3 = (F * f2) >> 32;
    const int64_t v = int64_t(f3 >> 2) - int64_t(f2 >> 3) - int64_t(f2 >> 2) + 0x20800000;
    return int(v >> 24);
}

int32_t Scale_buildUpTable(uint8_t *table, int32_t S, int32_t T, int32_t first, int32_t count, int32_t *used)
{
    // Target t samples x = (t + 1/2) S / T - 1/2, kept exactly as N / 2T with N = (2t + 1) S - T.
    auto indexOf = [&](int32_t t, uint32_t *frac) -> int64_t {
        const int64_t N = (2 * int64_t(t) + 1) * S - T, D = 2 * int64_t(T);
        // Plain division rounds toward zero, so negative positions need their own form to round
        // down. With S = 4, T = 8 and t = 0, N is -4 and D is 16, giving -1 rather than 0.
        int64_t i = N >= 0 ? N / D : -((-N + D - 1) / D);
        if (frac)
            *frac = uint32_t(((unsigned __int128)(N - i * D) << 32) / D);
        return i;
    };
    const int64_t firstIndex = std::max<int64_t>(0, indexOf(first, nullptr));
    int64_t last = firstIndex;
    for (int32_t k = 0; k < count; ++k) {
        uint32_t f = 0;
        const int64_t i = indexOf(first + k, &f);
        const int64_t iNext = indexOf(first + k + 1, nullptr);
        uint8_t e;
        if (i < 0)
            e = 32; // before the first source pixel
        else if (i >= S - 1)
            e = 0; // past the last pair: the last pixel alone
        else
            e = uint8_t(Scale_upWeight(f) & SCALE_STEP_WEIGHT);
        // The step flag means the next target uses a later pair. It is withheld while i is
        // negative, because the walker already starts on the pair at pixel 0 and would otherwise
        // skip it.
        if (iNext > i && i >= 0 && i < S - 1) {
            e |= SCALE_STEP_NEXT;
            if (i + 1 >= S - 1)
                e |= SCALE_STEP_STOP; // the next pair would read past the last pixel
        }
        table[k] = e;
        last = std::max(last, std::min<int64_t>(i + 1, S - 1));
    }
    // Counts the source pixels from the returned index to the last one the steps need, including
    // the right half of the last pair.
    if (used)
        *used = int32_t(last - firstIndex + 1);
    return int32_t(firstIndex);
}

// Returns a table the caller owns, one entry per source pixel touched by each target, including
// those whose weight rounds to 0, so the walker stays in step. With S = 5 and T = 2, target 0 gets
// 13, 13, 6 and target 1 gets 6, 13, 13: six entries over five source pixels.
uint8_t *Scale_buildDownTable(int32_t S, int32_t T, int32_t first, int32_t count, int32_t *firstSource,
                              int32_t *sourceCount)
{
    // Each target pixel covers S / T source pixels; a source pixel gets its covered share in 1/32,
    // with the rounding remainder carried on to the next weight.
    std::vector<uint8_t> out;
    int64_t lowest = INT64_MAX, highest = -1;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t t = first + k;
        const int64_t a = t * S, b = (t + 1) * S; // in units of 1/T source pixel
        std::vector<int> w;
        std::vector<int64_t> idx;
        int64_t carry = 0; // 24-bit fraction
        for (int64_t i = a / T; i * T < b && i < S; ++i) {
            const int64_t lo = std::max<int64_t>(i * T, a), hi = std::min<int64_t>((i + 1) * T, b);
            const int64_t share = ((hi - lo) << 24) * 32 / (b - a) + carry; // weight in 1/32 with 24 fraction bits
            const int64_t whole = (share + (1 << 23)) >> 24;
            carry = share - (whole << 24);
            w.push_back(int(std::min<int64_t>(whole, 63)));
            idx.push_back(i);
        }
        int sum = 0;
        for (int v : w)
            sum += v;
        // Each pass moves the sum one unit closer to 32, so the loop ends. Changing a largest
        // weight alters the picture least.
        while (sum != 32 && !w.empty()) {
            // The last of the largest weights moves one unit towards the target sum.
            size_t at = 0;
            for (size_t j = 0; j < w.size(); ++j)
                if (w[j] >= w[at])
                    at = j;
            w[at] += sum < 32 ? 1 : -1;
            sum += sum < 32 ? 1 : -1;
        }
        const int64_t nextStart = ((t + 1) * S) / T;
        for (size_t j = 0; j < w.size(); ++j) {
            uint8_t e = uint8_t(w[j] & SCALE_STEP_WEIGHT);
            if (j + 1 == w.size())
                e |= SCALE_STEP_NEXT;
            // In the example of 5 to 2, the next target starts in pixel 2, so pixels 0 and 1 carry
            // this flag and pixel 2 does not, as it must be used again.
            if (idx[j] < nextStart)
                e |= SCALE_STEP_STOP; // the next target pixel starts after this tap
            out.push_back(e);
            lowest = std::min(lowest, idx[j]);
            highest = std::max(highest, idx[j]);
        }
    }
    // At least one byte is requested, so that null can mean failure rather than an empty table. In
    // that case firstSource and sourceCount are not set.
    auto *table = static_cast<uint8_t *>(Pal_Mem_malloc(out.empty() ? 1 : out.size()));
    if (!table)
        return nullptr;
    if (!out.empty())
        std::memcpy(table, out.data(), out.size());
    *firstSource = lowest == INT64_MAX ? 0 : int32_t(lowest);
    *sourceCount = highest < 0 ? 0 : int32_t(highest - lowest + 1);
    return table;
}
