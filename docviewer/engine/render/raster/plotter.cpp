/*
 * Paints horizontal runs of pixels in one destination format, from one colour or a row of source
 * pixels, at a strength set by a constant alpha, an alpha row and coverage. Plotter_find turns a
 * format combination into a setup function; the setup picks a pixel family and an opaque,
 * translucent or alpha-row variant, and fills the four run slots and the run state.
 * Plotter_fillRect and Plotter_drawCoverageRuns call that setup once, then reset the row pointers
 * for each row, because the runs advance them. The functions at the end are separate and recolour
 * 5-6-5 pixels without any plotter.
 */
#include "plotter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint16_t ld16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void st16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
// Repeats the top bits at the bottom so both ends of the range are kept: 31 becomes 248 | 7 = 255
// and 0 stays 0.
int widen5(int v) { return (v << 3) | (v >> 2); }
int widen6(int v) { return (v << 2) | (v >> 4); }

// ---- pixel families: how a source value is found, written and blended into a destination ----

struct Grey {
    using Src = uint32_t;
    enum { dstSize = 1, srcSize = 1 };
    static Src colour(uint32_t c) { return c & 0xFF; }
    static Src load(const uint8_t *p) { return *p; }
    static void write(uint8_t *d, Src s) { *d = uint8_t(s); }
    static void blend(uint8_t *d, Src s, uint32_t a)
    {
        // Stretches 0-255 to 0-256 so that full alpha reaches the source value exactly. With d
        // 100, s 200 and a 128, ap is 129 and the result is (25600 + 12900) >> 8 = 150.
        const int32_t ap = int32_t(a + (a >> 7));
        *d = uint8_t((256 * int32_t(*d) + (int32_t(s) - int32_t(*d)) * ap) >> 8);
    }
};

// 5-6-5 and 5-5-5 blend all three channels with one spread word.
template <uint32_t Mask, int Shift> struct Spread16 {
    // Moves green to the upper half of the word, which leaves at least five free bits above every
    // channel. One multiplication by a weight of up to 32 then scales all three with no carry from
    // one into the next.
    static uint32_t spread(uint32_t p) { return (p | (p << Shift)) & Mask; }
    static uint16_t fold(uint32_t w)
    {
        w &= Mask;
        return uint16_t((w | (w >> Shift)) & 0xFFFF);
    }
    static void blend(uint8_t *d, uint32_t s, uint32_t a)
    {
        // A weight from 0 to 32: 255 gives 32 (source only), 128 gives 16, and anything below 8
        // gives 0 and leaves the pixel as it was.
        const uint32_t k = (a + (a >> 7)) >> 3;
        const uint32_t dw = spread(ld16(d)), sw = spread(s);
        st16(d, fold((dw * (32 - k) + sw * k) >> 5));
    }
};

struct Rgb565 : Spread16<0x07E0F81Fu, 16> {
    using Src = uint32_t;
    enum { dstSize = 2, srcSize = 2 };
    static Src colour(uint32_t c) { return ((c & 0xF8) << 8) | (((c >> 10) & 0x3F) << 5) | ((c >> 19) & 0x1F); }
    static Src load(const uint8_t *p) { return ld16(p); }
    static void write(uint8_t *d, Src s) { st16(d, uint16_t(s)); }
};

struct Rgb555 : Spread16<0x01F07C1Fu, 15> {
    using Src = uint32_t;
    enum { dstSize = 2, srcSize = 2 };
    static Src colour(uint32_t c)
    {
        return ((c & 0xFF) >> 3) | ((((c >> 8) & 0xFF) >> 3) << 5) | ((((c >> 16) & 0xFF) >> 3) << 10);
    }
    static Src load(const uint8_t *p) { return ld16(p) & 0x7FFF; }
    static void write(uint8_t *d, Src s) { st16(d, uint16_t(s & 0x7FFF)); }
};

// 4-4-4 from a colour or a 5-6-5 source: blended at 8 bits per channel.
uint32_t blend8(uint32_t d8, uint32_t s8, uint32_t a)
{
    // Works on the size of the difference and then adds or subtracts, so rises and falls round
    // alike. a * 257 is 65535 at full alpha and the added 255 makes up the rest: a difference of
    // 200 gives (13107000 + 255) >> 16 = 200.
    const uint32_t diff = s8 > d8 ? s8 - d8 : d8 - s8;
    const uint32_t t = (diff * a * 257 + 255) >> 16;
    return s8 > d8 ? d8 + t : d8 - t;
}

template <bool From565> struct Rgb444Wide {
    using Src = uint32_t; // red | green << 8 | blue << 16, 8 bits each
    enum { dstSize = 2, srcSize = 2 };
    static Src colour(uint32_t c) { return c & 0xFFFFFF; }
    static Src load(const uint8_t *p)
    {
        const uint32_t v = ld16(p);
        return uint32_t(widen5(v >> 11)) | uint32_t(widen6((v >> 5) & 0x3F)) << 8 | uint32_t(widen5(v & 0x1F)) << 16;
    }
    static void write(uint8_t *d, Src s)
    {
        st16(d, uint16_t((((s & 0xFF) >> 4) << 8) | ((((s >> 8) & 0xFF) >> 4) << 4) | (((s >> 16) & 0xFF) >> 4)));
    }
    static void blend(uint8_t *d, Src s, uint32_t a)
    {
        const uint32_t p = ld16(d);
        const uint32_t r = blend8(((p >> 8) & 15) * 17, s & 0xFF, a);
        const uint32_t g = blend8(((p >> 4) & 15) * 17, (s >> 8) & 0xFF, a);
        const uint32_t b = blend8((p & 15) * 17, (s >> 16) & 0xFF, a);
        st16(d, uint16_t(((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4)));
    }
};

struct Rgb444 {
    using Src = uint32_t;
    enum { dstSize = 2, srcSize = 2 };
    static Src colour(uint32_t c) { return c; }
    static Src load(const uint8_t *p) { return ld16(p) & 0x0FFF; }
    static void write(uint8_t *d, Src s) { st16(d, uint16_t(s & 0x0FFF)); }
    static uint32_t ch(uint32_t d4, uint32_t s4, uint32_t a)
    {
        const uint32_t diff = s4 > d4 ? s4 - d4 : d4 - s4;
        const uint32_t t = (diff * a * 257 + 255) >> 16;
        return s4 > d4 ? d4 + t : d4 - t;
    }
    static void blend(uint8_t *d, Src s, uint32_t a)
    {
        const uint32_t p = ld16(d);
        st16(d, uint16_t(ch((p >> 8) & 15, (s >> 8) & 15, a) << 8 | ch((p >> 4) & 15, (s >> 4) & 15, a) << 4 |
                         ch(p & 15, s & 15, a)));
    }
};

enum Mode { Opaque, Translucent, AlphaMap };

// The run routines for one pixel family. Bitmap and M are fixed at compile time, so a family reads
// only the state it has: st->src when Bitmap is set, st->alpha for AlphaMap, st->constAlpha for
// Translucent.
template <class F, bool Bitmap, Mode M> struct Runs {
    static typename F::Src source(const PlotterRun *st) { return Bitmap ? F::load(st->src) : st->colour; }
    static void step(PlotterRun *st)
    {
        st->dst += F::dstSize;
        if (Bitmap)
            st->src += F::srcSize;
        if (M == AlphaMap)
            st->alpha++;
    }
    // One pixel at coverage c (255 at full coverage).
    static void pixel(PlotterRun *st, uint32_t c, bool full)
    {
        const typename F::Src s = source(st);
        if (M == Opaque) {
            if (full || c == 255)
                F::write(st->dst, s);
            else if (c)
                F::blend(st->dst, s, c);
        } else if (M == Translucent) {
            const uint32_t g = st->constAlpha;
            const uint32_t a = full ? g : (c * (g + (g >> 7))) >> 8;
            if (a)
                F::blend(st->dst, s, a);
        } else {
            const uint32_t m = *st->alpha;
            // Here coverage is the stretched factor, so c 255 returns the alpha value itself; c
            // 128 and m 200 give (129 * 200) >> 8 = 100.
            const uint32_t a = full ? m : ((c + (c >> 7)) * m) >> 8;
            if (a == 255)
                F::write(st->dst, s);
            else if (a)
                F::blend(st->dst, s, a);
        }
        step(st);
    }
    static void full(PlotterRun *st, int32_t n, int32_t)
    {
        if (M == Opaque && !Bitmap && F::dstSize == 2) {
            // An opaque colour: the destination pixel once, then stored run-wide.
            uint8_t v[2];
            F::write(v, st->colour);
            const uint16_t pixel = ld16(v);
            for (int32_t i = 0; i < n; ++i)
                st16(st->dst + 2 * i, pixel);
            st->dst += 2 * n;
            return;
        }
        for (int32_t i = 0; i < n; ++i)
            pixel(st, 255, true);
    }
    static void skip(PlotterRun *st, int32_t n, int32_t)
    {
        st->dst += n * F::dstSize;
        if (Bitmap)
            st->src += n * F::srcSize;
        if (M == AlphaMap)
            st->alpha += n;
    }
    // Needs st->coverage set by its caller, as the setups leave it null. The padding test looks at
    // the address itself, so the stream has to start at an even one.
    static void coverage(PlotterRun *st, int32_t n, int32_t)
    {
        for (int32_t i = 0; i < n; ++i)
            pixel(st, *st->coverage++, false);
        // Literal runs are padded so that the next code is read as one half-word.
        st->coverage += (uintptr_t(st->coverage) & 1);
    }
    static void partial(PlotterRun *st, int32_t, int32_t c) { pixel(st, uint32_t(c), false); }
    static void install(PlotterSet *set)
    {
        set->run[PLOTTER_FULL_RUN] = full;
        set->run[PLOTTER_SKIP_RUN] = skip;
        set->run[PLOTTER_COVERAGE_RUN] = coverage;
        set->run[PLOTTER_PARTIAL_PIXEL] = partial;
    }
};

// Fills the state for a constant alpha and chooses the variant by its value. At 255 the opaque one
// goes in, which can store pixels without reading the destination; anything less, 0 included, goes
// through blending, where 0 writes nothing.
template <class F, bool Bitmap> void setupConst(PlotterSet *set, PlotterRun *st, const void *source, const void *mask)
{
    *st = PlotterRun{};
    if (Bitmap)
        st->src = static_cast<const uint8_t *>(source);
    else
        st->colour = F::colour(*static_cast<const uint32_t *>(source));
    st->constAlpha = *static_cast<const uint8_t *>(mask);
    if (st->constAlpha == 255)
        Runs<F, Bitmap, Opaque>::install(set);
    else
        Runs<F, Bitmap, Translucent>::install(set);
}

template <class F, bool Bitmap> void setupMap(PlotterSet *set, PlotterRun *st, const void *source, const void *mask)
{
    *st = PlotterRun{};
    if (Bitmap)
        st->src = static_cast<const uint8_t *>(source);
    else
        st->colour = F::colour(*static_cast<const uint32_t *>(source));
    st->alpha = static_cast<const uint8_t *>(mask);
    Runs<F, Bitmap, AlphaMap>::install(set);
}

struct Entry {
    uint32_t key;
    Plotter_SetupFn setup;
};

// Keys are laid out as Plotter_find computes them: 0x291 is destination 2, source 4 (4 * 32),
// bitmap source (16) and bitmap mask (1). Only listed combinations can be drawn; a new one needs a
// row for the constant mask and one for the bitmap mask.
const Entry kTable[] = {
    {0x000, setupConst<Grey, false>},           {0x001, setupMap<Grey, false>},
    {0x010, setupConst<Grey, true>},            {0x011, setupMap<Grey, true>},
    {0x130, setupConst<Rgb444, true>},          {0x131, setupMap<Rgb444, true>},
    {0x190, setupConst<Rgb444Wide<true>, true>}, {0x191, setupMap<Rgb444Wide<true>, true>},
    {0x1C0, setupConst<Rgb444Wide<false>, false>}, {0x1C1, setupMap<Rgb444Wide<false>, false>},
    {0x250, setupConst<Rgb565, true>},          {0x290, setupConst<Rgb565, true>},
    {0x251, setupMap<Rgb565, true>},            {0x291, setupMap<Rgb565, true>},
    {0x2C0, setupConst<Rgb565, false>},         {0x2C1, setupMap<Rgb565, false>},
    {0x370, setupConst<Rgb555, true>},          {0x371, setupMap<Rgb555, true>},
    {0x3C0, setupConst<Rgb555, false>},         {0x3C1, setupMap<Rgb555, false>},
    {0x490, setupConst<Rgb565, true>},          {0x491, setupMap<Rgb565, true>},
    {0x4C0, setupConst<Rgb565, false>},         {0x4C1, setupMap<Rgb565, false>},
};

} // namespace

Plotter_SetupFn Plotter_find(uint32_t dstFormat, uint32_t srcFormat, int srcIsBitmap, uint32_t maskFormat,
                             int maskIsBitmap)
{
    // A colour always comes as the same word, so the caller's source format is replaced: 0 for
    // destination 0, 6 for all others.
    if (!srcIsBitmap)
        srcFormat = dstFormat == 0 ? 0 : 6;
    // The fields stay apart only while the source and mask formats are below 8; a source format of
    // 8 would add 256 and look like the next destination.
    const uint32_t key = dstFormat * 256 + srcFormat * 32 + (srcIsBitmap ? 16 : 0) + maskFormat * 2 +
                         (maskIsBitmap ? 1 : 0);
    for (const Entry &e : kTable)
        if (e.key == key)
            return e.setup;
    return nullptr;
}

void Plotter_fillRect(uint8_t *dst, int32_t dstStride, int32_t width, int32_t height, const void *source,
                      int32_t srcStride, const void *mask, int32_t maskStride, Plotter_SetupFn setup)
{
    if (width <= 0 || height <= 0)
        return;
    PlotterSet set;
    PlotterRun st;
    setup(&set, &st, source, mask);
    const uint8_t *srcRow = st.src;
    const uint8_t *maskRow = st.alpha;
    for (int32_t y = 0; y < height; ++y) {
        st.dst = dst + intptr_t(y) * dstStride;
        st.src = srcRow ? srcRow + intptr_t(y) * srcStride : nullptr;
        st.alpha = maskRow ? maskRow + intptr_t(y) * maskStride : nullptr;
        set.run[PLOTTER_FULL_RUN](&st, width, 255);
    }
}

void Plotter_drawCoverageRuns(uint8_t *dst, int32_t dstStride, const uint32_t *rowEntries, const uint8_t *codes,
                              int32_t skip, int32_t columns, int32_t rows, const void *source, int32_t srcStride,
                              const void *mask, int32_t maskStride, Plotter_SetupFn setup)
{
    PlotterSet set;
    PlotterRun st;
    setup(&set, &st, source, mask);
    const uint8_t *srcRow = st.src;
    const uint8_t *maskRow = st.alpha;
    for (int32_t y = 0; y < rows; ++y) {
        st.dst = dst + intptr_t(y) * dstStride;
        st.src = srcRow ? srcRow + intptr_t(y) * srcStride : nullptr;
        st.alpha = maskRow ? maskRow + intptr_t(y) * maskStride : nullptr;
        const uint32_t entry = rowEntries[y];
        // The flag marks a row with no codes, which is left unpainted; otherwise the entry is the
        // row's byte offset into codes.
        if (entry & COVCODE_EMPTY_ROW)
            continue;
        const uint8_t *p = codes + entry;
        int32_t toSkip = skip, left = columns;
        bool last = false;
        while (!last && left > 0) {
            const uint32_t code = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            p += 2;
            last = (code & COVCODE_LAST) != 0;
            const int kind = int((code >> COVCODE_KIND_SHIFT) & 3);
            int32_t len = kind == COVCODE_SINGLE ? 1 : int32_t(code & COVCODE_LENGTH_MASK);
            const uint8_t *literal = p;
            // Steps past the literal bytes and their padding before any clipping, so the next code
            // is found even when this run is partly or wholly cut off. Padding is judged by the
            // offset from codes, not by the address.
            if (kind == COVCODE_LITERAL) {
                p += len;
                p += (uintptr_t(p - codes) & 1);
            }
            // With skip 5, a full run of 3 is dropped and 2 remain; a literal of 4 then starts at
            // its third byte with 2 pixels left to paint.
            if (toSkip >= len) {
                toSkip -= len;
                continue;
            }
            if (toSkip > 0) {
                literal += toSkip;
                len -= toSkip;
                toSkip = 0;
            }
            if (len > left)
                len = left;
            left -= len;
            switch (kind) {
            case COVCODE_FULL: set.run[PLOTTER_FULL_RUN](&st, len, 255); break;
            case COVCODE_EMPTY: set.run[PLOTTER_SKIP_RUN](&st, len, 0); break;
            case COVCODE_LITERAL:
                // The run reads its bytes from the stream; the stream's own padding is ours to skip.
                for (int32_t i = 0; i < len; ++i)
                    set.run[PLOTTER_PARTIAL_PIXEL](&st, 1, literal[i]);
                break;
            default: set.run[PLOTTER_PARTIAL_PIXEL](&st, 1, int32_t(code & 0xFF)); break;
            }
        }
    }
}

void Pixels_applyChannelTables565(const uint8_t *tables, const uint8_t *src, uint8_t *dst, int32_t width,
                                  int32_t height, int32_t srcStride, int32_t dstStride)
{
    // 32 red, 64 green and 32 blue entries, indexed by the raw channel. Entries are not masked, so
    // each must already fit its channel: a green value above 63 would run into red.
    const uint8_t *tR = tables, *tG = tables + 32, *tB = tables + 96;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = ld16(src + intptr_t(y) * srcStride + 2 * x);
            st16(dst + intptr_t(y) * dstStride + 2 * x,
                 uint16_t((tR[p >> 11] << 11) | (tG[(p >> 5) & 0x3F] << 5) | tB[p & 0x1F]));
        }
}

void Stage_applyToneTable565(const uint8_t *src, int32_t srcStride, const uint8_t *table, int32_t width,
                             int32_t height, uint8_t *dst, int32_t dstStride)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = ld16(src + intptr_t(y) * srcStride + 2 * x);
            // One 256-entry table serves all three channels: each is widened to 8 bits, looked up
            // and cut back. A table holding its own index returns the pixel unchanged. Each pixel
            // is read before it is written, which is what lets the in-place form pass the same
            // buffer twice.
            const uint32_t r = table[widen5(p >> 11)] >> 3, g = table[widen6((p >> 5) & 0x3F)] >> 2,
                           b = table[widen5(p & 0x1F)] >> 3;
            st16(dst + intptr_t(y) * dstStride + 2 * x, uint16_t((r << 11) | (g << 5) | b));
        }
}

void Stage_applyToneTable565InPlace(uint8_t *pixels, int32_t stride, const uint8_t *table, int32_t width,
                                    int32_t height)
{
    Stage_applyToneTable565(pixels, stride, table, width, height, pixels, stride);
}

void Stage_greyscale565(const uint8_t *src, int32_t srcStride, int32_t width, int32_t height, uint8_t *dst,
                        int32_t dstStride)
{
    auto grey = [](uint32_t g) { return uint16_t(((g >> 1) << 11) | (g << 5) | (g >> 1)); };
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *s = src + intptr_t(y) * srcStride;
        uint8_t *d = dst + intptr_t(y) * dstStride;
        int32_t x = 0;
        // A lone first pixel when the row is not word-aligned, pairs, then a lone last pixel.
        auto single = [&](int32_t i) {
            const uint32_t p = ld16(s + 2 * i);
            // The weights sum to 256, so the shift by 10 is 8 for the weights and 2 to get from
            // eight bits to six: white gives 65280 >> 10 = 63.
            const uint32_t g = (77 * widen5(p >> 11) + 150 * widen6((p >> 5) & 0x3F) + 29 * widen5(p & 0x1F)) >> 10;
            st16(d + 2 * i, grey(g));
        };
        if (width > 0 && (uintptr_t(d) & 2))
            single(x++);
        for (; x + 1 < width; x += 2)
            for (int32_t i = x; i < x + 2; ++i) {
                const uint32_t p = ld16(s + 2 * i);
                // Works on the raw channels; green already has twice the scale of the others, so
                // its weight is halved to 75. The result can differ slightly from the single form:
                // white gives 8011 >> 7 = 62.
                const uint32_t g = (77 * (p >> 11) + 75 * ((p >> 5) & 0x3F) + 29 * (p & 0x1F)) >> 7;
                st16(d + 2 * i, grey(g > 63 ? 63 : g));
            }
        if (x < width)
            single(x);
    }
}

void Stage_greyscale565InPlace(uint8_t *pixels, int32_t stride, int32_t width, int32_t height)
{
    Stage_greyscale565(pixels, stride, width, height, pixels, stride);
}
