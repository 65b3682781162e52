/* The effects session: an effect is tried on the display at a level, applied to the list of
 * effects, undone one step, and written to the file when the document is committed, as a chain
 * of band filters streamed from the picture to the encoder; a list with a warp or an additional
 * effect (registered by the caller, types from 25 up) is done on the whole picture in memory
 * before it is written. On the display the spatial effects (blur,
 * oil paint, emboss, sharpening) run with their sizes scaled by the display's reduction, so the
 * shown picture looks like the full-size result. */
#include <stdlib.h>
#include <string.h>

#include "imgband.h"
#include "imgfilters.h"
#include "imgsave.h"
#include "imgsepia.h"
#include "imgsessions.h"
#include "imgtransfer.h"
#include "imgwarp.h"
#include "imgwhole.h"

namespace {

enum {
    FX_BRIGHTNESS_CONTRAST = 1,
    FX_SOFTEN = 2,
    FX_NEGATIVE = 3,
    FX_GREY = 4,
    FX_BLUR = 5,
    FX_INFLATE = 6,
    FX_PINCH = 7,
    FX_SOLARIZE = 8,
    FX_OIL = 9,
    FX_WHIRL = 10,
    FX_RED = 11,
    FX_GREEN = 12,
    FX_BLUE = 13,
    FX_EDGES = 14,
    FX_SKETCH = 15,
    FX_SHARPEN = 16,
    FX_WARP_ROWS = 17,          /* warp kind 0: row by row */
    FX_WARP_LAST = 20,          /* kinds 1-3 need the whole picture */
    FX_SEPIA = 21,
    FX_EMBOSS = 22,
    FX_EMBOSS_3 = 23,
    FX_COLOUR = 24,
    FX_FIRST_EXT = 25,          /* additional effects registered by the caller */
    EXT_BAND_ROWS = 8,
    MAX_APPLIED = 64,
};

struct Effect {
    uint32_t type;
    int32_t level;
    int32_t scale;              /* Q15 reduction of the picture processed; 0x8000 at full size */
};

struct Range {
    uint32_t type;
    int min, max, start, step;   /* min > max: no level */
};

const Range kRanges[] = {
    {FX_BRIGHTNESS_CONTRAST, -128, 127, 0, 2}, {FX_SOFTEN, 1, 0, 0, 0}, {FX_NEGATIVE, 1, 0, 0, 0},
    {FX_GREY, 1, 0, 0, 0}, {FX_BLUR, 3, 15, 3, 1}, {FX_SOLARIZE, 1, 0, 0, 0}, {FX_OIL, 0, 15, 0, 1},
    {FX_EDGES, 0, 255, 0, 25}, {FX_SKETCH, 0, 255, 0, 25}, {FX_SHARPEN, 0, 100, 0, 10}, {FX_RED, -100, 100, 0, 10}, {FX_GREEN, -100, 100, 0, 10},
    {FX_BLUE, -100, 100, 0, 10}, {FX_COLOUR, -100, 100, 0, 10}, {FX_SEPIA, 1, 0, 0, 0}, {FX_EMBOSS, 1, 10, 1, 1}, {FX_EMBOSS_3, 1, 10, 1, 1},
    {FX_INFLATE, 0, 100, 0, 4}, {FX_PINCH, 0, 100, 0, 4}, {FX_WHIRL, 0, 100, 0, 4},
    {17, -30, 30, 0, 1}, {18, -30, 30, 0, 1}, {19, -30, 30, 0, 1}, {20, -30, 30, 0, 1},
};

/* the grey the warps leave where no picture comes from */
const uint32_t kWarpFill = 0xEEEEEE;

/* Effects that move pixels across the whole picture and so have no band form. */
bool whole_picture(uint32_t type)
{
    return type >= FX_FIRST_EXT || type == FX_INFLATE || type == FX_PINCH || type == FX_WHIRL || (type > FX_WARP_ROWS && type <= FX_WARP_LAST);
}

int32_t pack_channels(int a, int b, int c)
{
    return (int32_t)((uint32_t)(a + 100) | (uint32_t)(b + 100) << 8 | (uint32_t)(c + 100) << 16);
}

const Range *range_of(uint32_t type)
{
    for (const Range &r : kRanges)
        if (r.type == type)
            return &r;
    return NULL;
}

/* one effect as a row filter of the band contract */
struct Filter {
    void *ctx;
    int (*rows)(void *ctx, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart, int skipEnd,
                int bandPos, int imageHeight);
    void (*release)(void *ctx);
    ImgMargins margins;
};

int lut_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgLut_Apply((ImgLut *)c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void lut_free(void *c) { ImgLut_Free((ImgLut *)c); }
int negative_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_NegativeRow(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void negative_free(void *c) { ImgFx_NegativeFree(c); }
int solarize_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_SolarizeRow((ImgLut *)c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void solarize_free(void *c) { ImgFx_SolarizeFree((ImgLut *)c); }
int grey_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int, int)
{
    return ImgDesat_ProcessBand(c, r, w, h, s, b, a, e, NULL, NULL);
}
void grey_free(void *c) { ImgDesat_Free(c); }
int balance_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgLut_ApplyColorBalance((ImgColorBalance *)c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void balance_free(void *c) { ImgLut_FreeColorBalance((ImgColorBalance *)c); }
int sepia_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_SepiaRow((ImgFxSepiaRecord *)c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void sepia_free(void *c) { ImgFx_SepiaFree((ImgFxSepiaRecord *)c); }
int emboss_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgEmboss_FilterRows(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void emboss_free(void *c) { ImgEmboss_Free((ImgEmboss *)c); }
int smooth_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgSmooth_FilterRows(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void smooth_free(void *c) { ImgSmooth_Free((ImgSmooth *)c); }
int blur_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgBlur_FilterRows(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void blur_free(void *c) { ImgBlur_Free((ImgBlur *)c); }
int oil_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_OilPaintRow(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
int oil_rows_q15(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_OilPaintRowQ15(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void oil_free(void *c) { ImgFx_OilPaintFree((ImgFxOilRecord *)c); }
int edges_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_EdgesRow(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void edges_free(void *c) { ImgFx_EdgesFree((ImgFxEdgeRecord *)c); }
int sharpen_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_SharpenLumaRow(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void sharpen_free(void *c) { ImgFx_SharpenLumaFree((ImgFxSharpenRecord *)c); }
int warp_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int p, int ih)
{
    return ImgFx_CurveDistortRow(c, r, w, h, b, s, a, e, p, ih, NULL, NULL);
}
void warp_free(void *c) { ImgFx_CurveDistortFree((ImgFxCurveFilter *)c); }

/* the blur of a reduced picture: a fractional window (17.15), one row at a time */
struct FineBlur {
    int32_t length;
    uint8_t *row;
};
int fine_blur_rows(void *c, uint8_t *r, int w, int h, int b, int s, int a, int e, int, int)
{
    FineBlur *f = (FineBlur *)c;
    if (!f->row)
        f->row = (uint8_t *)malloc((size_t)s);
    if (!f->row)
        return IMG_ERR_NOMEM;
    for (int y = a; y < h - e; ++y) {
        memcpy(f->row, r + (size_t)y * s, (size_t)s);
        ImgRow_BoxBlurFine(r + (size_t)y * s, f->row, w, b, f->length);
    }
    return 0;
}
void fine_blur_free(void *c)
{
    free(((FineBlur *)c)->row);
    free(c);
}

int32_t q15_mul(int32_t a, int32_t f)
{
    return (int32_t)(((int64_t)a * f) >> 15);
}

ImgResult make_filter(const Effect &fx, Filter *f)
{
    memset(f, 0, sizeof *f);
    int rc = 0;
    switch (fx.type) {
    case FX_BRIGHTNESS_CONTRAST: {
        ImgLut *lut = NULL;
        rc = ImgLut_CreateBrightnessContrast(fx.level, fx.level, &lut, &f->margins);
        *f = {lut, lut_rows, lut_free, {0, 0}};
        break;
    }
    case FX_NEGATIVE:
        rc = ImgFx_NegativeCreate(&f->ctx, &f->margins);
        f->rows = negative_rows;
        f->release = negative_free;
        break;
    case FX_SOLARIZE: {
        ImgLut *lut = NULL;
        rc = ImgFx_SolarizeCreate(&lut, &f->margins);
        *f = {lut, solarize_rows, solarize_free, f->margins};
        break;
    }
    case FX_GREY:
        rc = ImgDesat_Create(&f->ctx, &f->margins.above, &f->margins.below);
        f->rows = grey_rows;
        f->release = grey_free;
        break;
    case FX_RED: case FX_GREEN: case FX_BLUE: case FX_COLOUR: {
        ImgColorBalance *cb = NULL;
        int g[3] = {0, 0, 0};
        if (fx.type == FX_COLOUR) {
            /* three gains packed as bytes, each plus 100 */
            for (int c = 0; c < 3; ++c)
                g[c] = (int)((uint32_t)fx.level >> (8 * c) & 0xFF) - 100;
        } else {
            g[fx.type - FX_RED] = fx.level;
        }
        rc = ImgLut_CreateColorBalance(g[0], g[1], g[2], &cb, &f->margins);
        *f = {cb, balance_rows, balance_free, f->margins};
        break;
    }
    case FX_SEPIA: {
        ImgFxSepiaRecord *rec = NULL;
        rc = ImgFx_SepiaCreate(&rec, &f->margins);
        *f = {rec, sepia_rows, sepia_free, f->margins};
        break;
    }
    case FX_EMBOSS: case FX_EMBOSS_3: {
        ImgEmbossParams p = {fx.level, 1, 0, fx.type == FX_EMBOSS ? 1 : 3};
        ImgEmboss *e = NULL;
        rc = ImgEmboss_Create(&p, &e, &f->margins);
        *f = {e, emboss_rows, emboss_free, f->margins};
        break;
    }
    case FX_SOFTEN: {
        ImgSmooth *sm = NULL;
        rc = ImgSmooth_Create(&sm, &f->margins);
        *f = {sm, smooth_rows, smooth_free, f->margins};
        break;
    }
    case FX_BLUR:
        if (fx.scale >= 0x8000) {
            ImgBlur *b = NULL;
            rc = ImgBlur_Create(fx.level, &b, &f->margins);
            *f = {b, blur_rows, blur_free, f->margins};
        } else {
            /* size 1 + (level - 1) x f; a window up to one pixel leaves the picture alone */
            int32_t length = 0x8000 + q15_mul((fx.level - 1) << 15, fx.scale);
            if (length <= 0x8000)
                break;
            FineBlur *fb = (FineBlur *)calloc(1, sizeof(FineBlur));
            if (!fb)
                return IMGE_NO_MEMORY;
            fb->length = length;
            *f = {fb, fine_blur_rows, fine_blur_free, {0, 0}};
        }
        break;
    case FX_OIL: {
        /* radius 0 leaves the picture alone */
        ImgFxOilRecord *o = NULL;
        if (fx.level <= 0)
            break;
        if (fx.scale >= 0x8000) {
            rc = ImgFx_OilPaintCreate(fx.level, &o, &f->margins);
            *f = {o, oil_rows, oil_free, f->margins};
        } else {
            int32_t r = q15_mul(fx.level << 15, fx.scale);
            if (r <= 0)
                break;
            rc = ImgFx_OilPaintCreateQ15(r, &o, &f->margins);
            *f = {o, oil_rows_q15, oil_free, f->margins};
        }
        break;
    }
    case FX_EDGES: case FX_SKETCH: {
        ImgFxEdgeRecord *ed = NULL;
        rc = ImgFx_EdgesCreate(fx.level, fx.type == FX_SKETCH ? 1 : 0, &ed, &f->margins);
        *f = {ed, edges_rows, edges_free, f->margins};
        break;
    }
    case FX_SHARPEN: {
        /* min + round((level - min) x the width ratio); 0 leaves the picture alone */
        int level = fx.level;
        if (fx.scale < 0x8000)
            level = (int)(((int64_t)level * fx.scale + 0x4000) >> 15);
        if (level <= 0)
            break;
        ImgFxSharpenRecord *sh = NULL;
        rc = ImgFx_SharpenLumaCreate(level, &sh, &f->margins);
        *f = {sh, sharpen_rows, sharpen_free, f->margins};
        break;
    }
    case FX_WARP_ROWS: {
        ImgFxCurveFilter *cf = NULL;
        rc = ImgFx_CurveDistortCreate(0, fx.level, kWarpFill, &cf, &f->margins);
        *f = {cf, warp_rows, warp_free, f->margins};
        break;
    }
    default:
        return range_of(fx.type) ? IMGE_NOT_SUPPORTED : IMGE_BAD_ARGUMENT;
    }
    if (rc) {
        if (f->release && f->ctx)
            f->release(f->ctx);
        memset(f, 0, sizeof *f);
        return ImgEngine_MapResult(rc);
    }
    return IMGE_OK;
}

struct Chain {
    Filter filters[MAX_APPLIED + 1];
    int count;
    int above, below;           /* context every filter together needs */
};

void chain_free(Chain *c)
{
    for (int i = 0; i < c->count; ++i)
        if (c->filters[i].release && c->filters[i].ctx)
            c->filters[i].release(c->filters[i].ctx);
    c->count = 0;
}

ImgResult chain_make(Chain *c, const Effect *fx, int n)
{
    memset(c, 0, sizeof *c);
    for (int i = 0; i < n && i <= MAX_APPLIED; ++i) {
        ImgResult rc = make_filter(fx[i], &c->filters[c->count]);
        if (rc) {
            chain_free(c);
            return rc;
        }
        c->above += c->filters[c->count].margins.above;
        c->below += c->filters[c->count].margins.below;
        c->count++;
    }
    return IMGE_OK;
}

/* Each filter writes the rows the later ones read: its own skip is what the later ones need. */
int chain_rows(Chain *c, uint8_t *rows, int width, int height, int bits, int stride, int above, int below,
               int firstRow, int imageHeight)
{
    int laterAbove = c->above, laterBelow = c->below;
    for (int i = 0; i < c->count; ++i) {
        laterAbove -= c->filters[i].margins.above;
        laterBelow -= c->filters[i].margins.below;
        int skipA = above - laterAbove, skipB = below - laterBelow;
        skipA = skipA < 0 ? 0 : skipA;
        skipB = skipB < 0 ? 0 : skipB;
        if (!c->filters[i].rows)
            continue;           /* an effect at a level that changes nothing */
        int rc = c->filters[i].rows(c->filters[i].ctx, rows, width, height, bits, stride, skipA, skipB, firstRow,
                                    imageHeight);
        if (rc)
            return ImgEngine_MapResult(rc);
    }
    return 0;
}

struct ExtEffect {
    uint32_t type;
    void *instance;             /* while started */
    ImgExtEffectOps ops;
    int params[8];              /* filled by start: 0 band begin required, 3-6 margins l, t, r, b */
};

struct ExtTable {
    ExtEffect *entries;         /* pool memory */
    int count;
};

ExtEffect *ext_find(ExtTable *t, uint32_t type)
{
    for (int i = 0; t && i < t->count; ++i)
        if (t->entries[i].type == type)
            return &t->entries[i];
    return NULL;
}

/* What doing a list needs beside the rows: the library for the warps, the additional effects,
 * and for the full-size picture the document and progress of their band walk. */
struct Runner {
    ImgLibrary *lib;
    ExtTable *ext;
    ImgDocument *doc;
    int fullSize;
    ImgProgressFn progress;
    void *user;
};

/* An additional effect over the whole picture at once (the display's work). */
ImgResult ext_apply_whole(const Runner &run, ExtEffect *e, uint8_t *rows, int w, int h)
{
    if (!e->instance || !e->ops.apply)
        return IMGE_EXT_EFFECT_UNUSABLE;
    int size[2] = {w, h}, margins[4] = {e->params[3], e->params[4], e->params[5], e->params[6]};
    (void)run;
    return ImgEngine_MapResult(e->ops.apply(e->instance, rows, size, margins));
}

/* An additional effect at full size, in bands of 8 rows read with the margins it asked for
 * (each cut to the picture); only each band's own rows are written back. */
ImgResult ext_apply_bands(const Runner &run, ExtEffect *e, uint8_t *rows, int w, int h, int stride)
{
    if (!e->instance || !e->ops.bandApply || (e->params[0] && !e->ops.bandBegin))
        return IMGE_EXT_EFFECT_UNUSABLE;
    if (e->params[0]) {
        int rc = e->ops.bandBegin(e->instance, run.doc, 0, 0);
        if (rc)
            return ImgEngine_MapResult(rc);
    }
    const int want[4] = {e->params[3] > 0 ? e->params[3] : 0, e->params[4] > 0 ? e->params[4] : 0,
                         e->params[5] > 0 ? e->params[5] : 0, e->params[6] > 0 ? e->params[6] : 0};
    /* the picture as it was: a band's margins must not see rows already done */
    uint8_t *source = (uint8_t *)malloc((size_t)stride * h);
    if (!source)
        return IMGE_NO_MEMORY;
    memcpy(source, rows, (size_t)stride * h);
    ImgResult rc = IMGE_OK;
    uint8_t *band = NULL;
    for (int top = 0; top < h && !rc; top += EXT_BAND_ROWS) {
        const int bottom = top + EXT_BAND_ROWS < h ? top + EXT_BAND_ROWS : h;
        /* the region is the whole picture, so the side margins have nothing to read */
        int m[4] = {0, top - want[1] > 0 ? want[1] : top, 0, bottom + want[3] < h ? want[3] : h - bottom};
        const int first = top - m[1], count = bottom + m[3] - first;
        free(band);
        band = (uint8_t *)malloc((size_t)stride * count);
        if (!band) {
            rc = IMGE_NO_MEMORY;
            break;
        }
        memcpy(band, source + (size_t)first * stride, (size_t)stride * count);
        int r = e->ops.bandApply(e->instance, band, count, m);
        if (r) {
            rc = ImgEngine_MapResult(r);
            break;
        }
        memcpy(rows + (size_t)top * stride, band + (size_t)m[1] * stride, (size_t)stride * (bottom - top));
        if (run.progress && !run.progress(bottom * 100 / h, run.user))
            rc = IMGE_CANCELLED;
    }
    free(band);
    free(source);
    (void)w;
    return rc;
}

/* A whole-picture effect on rows held in memory: through a picture of the library, since the
 * warps work on tiles. */
ImgResult apply_whole(const Runner &run, const Effect &fx, uint8_t *rows, int w, int h, int bits, int stride)
{
    if (fx.type >= FX_FIRST_EXT) {
        ExtEffect *e = ext_find(run.ext, fx.type);
        if (!run.ext || !run.ext->count)
            return IMGE_BAD_ARGUMENT;
        if (!e)
            return IMGE_EXT_EFFECT_UNKNOWN;
        if (bits != 24)
            return IMGE_NOT_SUPPORTED;
        return run.fullSize ? ext_apply_bands(run, e, rows, w, h, stride) : ext_apply_whole(run, e, rows, w, h);
    }
    ImgLibrary *lib = run.lib;
    ImgImage *img = NULL;
    if (ImgImage_Create(lib, w, h, bits, 0, 0, 128, 1, &img) != 0)
        return IMGE_NO_MEMORY;
    const ImgRect all = {0, 0, w, h};
    int rc = ImgImage_CopyRect(img, &all, rows, stride, 0, 1) ? 0 : IMG_ERR_NOMEM;
    if (!rc) {
        switch (fx.type) {
        case FX_INFLATE: rc = ImgFx_Bulge(img, fx.level, NULL, NULL); break;
        case FX_PINCH: rc = ImgFx_Pinch(img, fx.level, NULL, NULL); break;
        case FX_WHIRL: rc = ImgImage_Twirl(img, fx.level, NULL, NULL); break;
        default: rc = ImgFx_CurveDistort(img, (int)fx.type - FX_WARP_ROWS, fx.level, kWarpFill, NULL, NULL); break;
        }
    }
    if (!rc && !ImgImage_CopyRect(img, &all, rows, stride, 1, 1))
        rc = IMG_ERR_NOMEM;
    ImgImage_Destroy(img);
    return rc ? ImgEngine_MapResult(rc) : IMGE_OK;
}

/* Every effect of the list in order on a whole picture held top-down in memory: runs of effects
 * with a band form go through one chain, the others one by one. */
ImgResult apply_list(const Runner &run, const Effect *fx, int n, uint8_t *rows, int w, int h, int bits, int stride)
{
    for (int i = 0; i < n;) {
        if (whole_picture(fx[i].type)) {
            ImgResult rc = apply_whole(run, fx[i], rows, w, h, bits, stride);
            if (rc)
                return rc;
            ++i;
            continue;
        }
        int j = i;
        while (j < n && !whole_picture(fx[j].type))
            ++j;
        Chain c;
        ImgResult rc = chain_make(&c, fx + i, j - i);
        if (!rc)
            rc = (ImgResult)chain_rows(&c, rows, w, h, bits, stride, 0, 0, 0, h);
        chain_free(&c);
        if (rc)
            return rc;
        i = j;
    }
    return IMGE_OK;
}

/* The full-size picture with the list done on it, in place. */
ImgResult apply_to_picture(const Runner &run, ImgImage *img, const Effect *fx, int n, int w, int h, int bits)
{
    if (!img || w <= 0 || h <= 0 || (bits != 8 && bits != 24))
        return IMGE_NOT_SUPPORTED;
    const int64_t stride = ((int64_t)w * (bits / 8) + 3) & ~(int64_t)3;
    uint8_t *rows = (uint8_t *)malloc((size_t)(stride * h));
    if (!rows)
        return IMGE_NO_MEMORY;
    const ImgRect all = {0, 0, w, h};
    ImgResult rc = ImgImage_CopyRect(img, &all, rows, (int)stride, 1, 1) ? IMGE_OK : IMGE_NO_MEMORY;
    if (!rc)
        rc = apply_list(run, fx, n, rows, w, h, bits, (int)stride);
    if (!rc && !ImgImage_CopyRect(img, &all, rows, (int)stride, 0, 1))
        rc = IMGE_NO_MEMORY;
    free(rows);
    return rc;
}

bool any_whole(const Effect *fx, int n)
{
    for (int i = 0; i < n; ++i)
        if (whole_picture(fx[i].type))
            return true;
    return false;
}

struct State {
    Effect applied[MAX_APPLIED];
    int count;
    Effect current;             /* type 0: none being tried */
    int channel;                /* colour adjusting: the channel the level sets */
    Chain save;
    ImgWorkspace *ws;           /* the display's, for the reduction of the shown picture */
    ExtTable ext;
};

State *state_of(ImgSession *s)
{
    return s && s->document ? (State *)s->document->priv : NULL;
}

/* The tried and applied effects on the shown picture: the drawn rectangle through the chain. */
void after_draw(ImgPixelBuffer *t, const ImgRect *rect, uint32_t, void *user)
{
    State *st = (State *)user;
    Effect all[MAX_APPLIED + 1];
    int n = st->count;
    memcpy(all, st->applied, sizeof(Effect) * (size_t)n);
    if (st->current.type)
        all[n++] = st->current;
    /* the display's reduction: shown width over the width of the picture it shows */
    ImgRect dest, src;
    int32_t scale = 0x8000;
    if (st->ws && ImgView_GetDestRect(st->ws->view, &dest) == 0 && ImgView_GetSourceRect(st->ws->view, &src) == 0 &&
        src.right > src.left && dest.right > dest.left) {
        int64_t q = ((int64_t)(dest.right - dest.left) << 15) / (src.right - src.left);
        scale = q < 1 ? 1 : q > 0x8000 ? 0x8000 : (int32_t)q;
    }
    for (int i = 0; i < n; ++i)
        all[i].scale = scale;
    if (!n)
        return;
    ImgRect r = *rect;
    if (any_whole(all, n)) {
        /* a warp moves pixels across the whole shown picture: it is drawn afresh and done whole */
        if (!st->ws || t->width != st->ws->renderer->info.width || t->height != st->ws->renderer->info.height ||
            ImgView_GetDestRect(st->ws->view, &r) != 0)
            return;
        ImgRect cut = {0, 0, t->width, t->height};
        ImgRect_ClipTo(&r, &cut);
        if (r.right <= r.left || r.bottom <= r.top ||
            ImgRenderer_DrawRegion(st->ws->renderer, t, &r, &r) != 0)
            return;
    }
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > t->width) r.right = t->width;
    if (r.bottom > t->height) r.bottom = t->height;
    int w = r.right - r.left, h = r.bottom - r.top, bytes = ImgPixelFormat_Bytes(t->format);
    int32_t rb = ImgPixel_RowBytes(t->width, t->format), stride = (w * 3 + 3) & ~3;
    uint8_t *rows = w > 0 && h > 0 ? (uint8_t *)malloc((size_t)stride * h) : NULL;
    if (rows) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint8_t *p = t->pixels + (size_t)(t->height - 1 - (r.top + y)) * rb + (size_t)(r.left + x) * bytes;
                uint8_t *o = rows + (size_t)y * stride + (size_t)x * 3;
                if (t->format == 5) {
                    uint16_t v = (uint16_t)(p[0] | p[1] << 8);
                    o[2] = (uint8_t)(((v >> 11) & 31) * 255 / 31);
                    o[1] = (uint8_t)(((v >> 5) & 63) * 255 / 63);
                    o[0] = (uint8_t)((v & 31) * 255 / 31);
                } else if (t->format == 1) {
                    o[0] = p[2]; o[1] = p[1]; o[2] = p[0];
                } else {
                    o[0] = p[0]; o[1] = p[1]; o[2] = p[2];
                }
            }
        const Runner run = {st->ws ? st->ws->library : NULL, &st->ext, NULL, 0, NULL, NULL};
        apply_list(run, all, n, rows, w, h, 24, stride);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t *p = t->pixels + (size_t)(t->height - 1 - (r.top + y)) * rb + (size_t)(r.left + x) * bytes;
                const uint8_t *o = rows + (size_t)y * stride + (size_t)x * 3;
                ImgPixel_Store(p, t->format, o[2], o[1], o[0]);
            }
        free(rows);
    }
}

int save_filter(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int above, int below,
                int firstRow, int regionHeight, void *, void *, void *)
{
    return chain_rows((Chain *)arg, rows, width, rowCount, bits, stride, above, below, firstRow, regionHeight);
}

/* the bulge warp as the windowed band copy drives it */
int warp_window(void *w, int y0, int y1, int *first, int *end)
{
    return ImgWarp_PrepareRows((ImgWarp *)w, y0, y1, first, end);
}
int warp_produce(void *w, uint8_t *out, const uint8_t *source, int outStride, int sourceStride,
                 int (*progress)(int, void *), void *user)
{
    return ImgWarp_ProduceRows((ImgWarp *)w, out, source, outStride, sourceStride, progress, user);
}
void warp_end(void *w) { ImgWarp_ReleaseRows((ImgWarp *)w); }

ImgResult on_save(ImgSession *s, int, int)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    State *st = state_of(s);
    Effect all[MAX_APPLIED + 1];
    int n = st->count;
    memcpy(all, st->applied, sizeof(Effect) * (size_t)n);
    if (st->current.type)
        all[n++] = st->current;
    for (int i = 0; i < n; ++i)
        all[i].scale = 0x8000;
    /* one inflate or pinch alone streams through the warp; with a warp in any other list the
       effects are done on the whole picture in memory first, and the picture is then written as
       it stands */
    const bool bulge = n == 1 && (all[0].type == FX_INFLATE || all[0].type == FX_PINCH) && all[0].level > 0;
    const bool inMemory = !bulge && any_whole(all, n);
    ImgResult rc = chain_make(&st->save, all, inMemory || bulge ? 0 : n);
    if (rc)
        return rc;
    ImgRenderer_Reset(ws->renderer);
    ImgView *v = ws->view;
    int w = 0, h = 0, bits = 0;
    ImgSaveJob job;
    memset(&job, 0, sizeof job);
    rc = ImgView_Realize(v, 0);
    if (!rc) {
        ImgImage_GetSize(ImgView_GetImage(v), &w, &h, &bits);
        if (inMemory) {
            /* the effects take the first half of the progress, the write the second */
            ImgHostProgress half = {doc->saveProgress, doc->saveUser, 1, 0, 50, 0};
            const Runner run = {ws->library, &st->ext, doc, 1, doc->saveProgress ? ImgProgress_ToHost : NULL, &half};
            rc = apply_to_picture(run, ImgView_GetImage(v), all, n, w, h, bits);
        }
    }
    if (!rc)
        rc = ImgSave_Begin(ws->library, ws->pool, v, doc->savePath, doc->saveQuality, w, h, bits, &job);
    if (!rc && bulge) {
        ImgWarp *warp = NULL;
        rc = ImgEngine_MapResult(ImgWarp_Create(w, h, bits, all[0].type == FX_INFLATE, all[0].level, &warp));
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        if (!rc)
            rc = ImgBand_CopyWindowed(ws->pool, warp, warp_window, warp_produce, warp_end, job.reader, job.writer,
                                      ImgProgress_ToHost, &prog);
        ImgWarp_Free(warp);
    } else if (!rc) {
        int32_t window[3] = {st->save.above, IMG_BAND_HEIGHT, st->save.below};
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        rc = ImgBand_Copy(ws->pool, &st->save, window, NULL, save_filter, NULL, job.reader, job.writer,
                          ImgProgress_ToHost, &prog);
    }
    if (!rc)
        rc = ImgSave_Finish(ws->library, ws->pool, v, doc->savePath, &job);
    ImgSave_Release(&job);
    chain_free(&st->save);
    if (rc && inMemory)
        ImgView_Restart(v);     /* the shown picture is the file's again, without the effects */
    if (rc)
        ImgSessionDisplay_TakeBack(s);   /* the effects are shown over the picture again */
    if (!rc) {
        /* the file holds the effects now */
        st->count = 0;
        st->current.type = 0;
    }
    return rc;
}

void release_entry(ImgPool *pool, void *record)
{
    ImgPool_Free(pool, record);
}

ImgResult on_close(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    if (ws) {
        ImgRenderer_Reset(ws->renderer);
        ImgRenderer_SetAfterDrawHook(ws->renderer, NULL, NULL);
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        ImgPool_RemoveReserve(ws->pool, IMG_EFFECTS_RESERVE);
        State *st = (State *)doc->priv;
        for (int i = 0; st && i < st->ext.count; ++i) {
            ExtEffect *e = &st->ext.entries[i];
            if (e->instance && e->ops.destroy)
                e->ops.destroy(e->instance);
        }
        if (st)
            ImgPool_Free(ws->pool, st->ext.entries);
        ImgPool_Free(ws->pool, doc->priv);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

ImgResult on_display(ImgSession *s, ImgDisplayPart *part)
{
    ImgWorkspace *ws = s->document->workspace;
    ImgResult rc = ImgSessionDisplay_OnDisplay(s, part);
    state_of(s)->ws = ws;
    ImgRenderer_SetAfterDrawHook(ws->renderer, after_draw, state_of(s));
    return rc ? rc : ImgSessionDisplay_Refresh(ws);
}

ImgResult attach(ImgSession *s)
{
    State *st = (State *)ImgSessionDisplay_AttachEditing(s, sizeof(State), release_entry, on_save, on_close, on_display,
                                                         IMG_EFFECTS_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    return IMGE_OK;
}

/* Creates and starts an additional effect the first time it is chosen; it stays started until
 * the session closes. */
ImgResult ext_start(ImgSession *s, State *st, ExtEffect *e)
{
    if (e->instance)
        return IMGE_OK;
    if (!e->ops.create || !e->ops.start || !e->ops.destroy)
        return IMGE_EXT_EFFECT_INCOMPLETE;
    ImgView *v = s->document->workspace->view;
    const int info[7] = {v->width, v->height, 24, 0, 0, v->width, v->height};
    e->instance = e->ops.create(info, e->type);
    if (!e->instance)
        return IMGE_EXT_EFFECT_CREATE;
    int rc = e->ops.start(e->instance, e->params);
    if (rc) {
        e->ops.destroy(e->instance);
        e->instance = NULL;
        return ImgEngine_MapResult(rc);
    }
    (void)st;
    return IMGE_OK;
}

ImgResult e_register(ImgSession *s, const ImgExtEffectOps *ops, uint32_t *typeOut)
{
    State *st = state_of(s);
    if (!st || s->document->owner != (uint32_t)IMG_CLASS_EFFECTS)
        return IMGE_NO_DOCUMENT;
    if (!ops || !typeOut)
        return IMGE_BAD_ARGUMENT;
    ImgPool *pool = s->document->workspace->pool;
    const int n = st->ext.count;
    ExtEffect *grown = (ExtEffect *)ImgPool_Alloc(pool, (int32_t)(sizeof(ExtEffect) * (size_t)(n + 1)), 0);
    if (!grown)
        return IMGE_NO_MEMORY;      /* the old table stays */
    if (n)
        memcpy(grown, st->ext.entries, sizeof(ExtEffect) * (size_t)n);
    ExtEffect *e = &grown[n];
    memset(e, 0, sizeof *e);
    e->type = n ? grown[n - 1].type + 1 : (uint32_t)FX_FIRST_EXT;
    e->ops = *ops;
    ImgPool_Free(pool, st->ext.entries);
    st->ext.entries = grown;
    st->ext.count = n + 1;
    *typeOut = e->type;
    return IMGE_OK;
}

ImgResult e_set_effect(ImgSession *s, uint32_t type)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (type >= FX_FIRST_EXT) {
        ExtEffect *e = ext_find(&st->ext, type);
        if (!e)
            return IMGE_BAD_ARGUMENT;
        ImgResult rc = ext_start(s, st, e);
        if (rc)
            return rc;
        st->current = {type, 0, 0x8000};
        return ImgSessionDisplay_Refresh(s->document->workspace);
    }
    const Range *r = range_of(type);
    if (!r)
        return IMGE_BAD_ARGUMENT;
    st->current = {type, r->min <= r->max ? r->start : 0, 0x8000};
    if (type == FX_COLOUR)
        st->current.level = pack_channels(r->start, r->start, r->start);
    return ImgSessionDisplay_Refresh(s->document->workspace);
}

ImgResult e_set_channel(ImgSession *s, int channel)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->channel = channel < 0 ? 0 : channel > 2 ? 2 : channel;
    return IMGE_OK;
}

ImgResult e_set_level(ImgSession *s, int level)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (st->current.type >= FX_FIRST_EXT)
        return IMGE_NOT_SUPPORTED;      /* an additional effect has no level */
    const Range *r = range_of(st->current.type);
    if (!r)
        return IMGE_NOTHING_TO_DO;
    if (r->min > r->max)
        return IMGE_NOT_SUPPORTED;
    level = level < r->min ? r->min : level > r->max ? r->max : level;
    if (st->current.type == FX_COLOUR) {
        /* the level of the chosen channel; the other two keep theirs */
        const int shift = 8 * st->channel;
        st->current.level = (int32_t)(((uint32_t)st->current.level & ~(0xFFu << shift)) |
                                      (uint32_t)(level + 100) << shift);
    } else {
        st->current.level = level;
    }
    return ImgSessionDisplay_Refresh(s->document->workspace);
}

ImgResult e_apply(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->current.type)
        return IMGE_NOTHING_TO_DO;
    if (st->count >= MAX_APPLIED)
        return IMGE_OUT_OF_RANGE;
    Effect *undo = (Effect *)ImgPool_Alloc(s->document->workspace->pool, sizeof(Effect), 0);
    if (undo) {
        *undo = st->current;
        if (ImgUndoStack_Push(s->document->undo, undo) != 0)
            ImgPool_Free(s->document->workspace->pool, undo);
    }
    st->applied[st->count++] = st->current;
    st->current.type = 0;
    return ImgSessionDisplay_Refresh(s->document->workspace);
}

ImgResult e_undo(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    /* nothing to undo changes nothing and is no error */
    if (!ImgUndoStack_Pop(s->document->undo) || st->count == 0)
        return IMGE_OK;
    st->count--;
    ImgUndoStack_Clear(s->document->undo);
    return ImgSessionDisplay_Refresh(s->document->workspace);
}

ImgResult e_reset(ImgSession *s)
{
    State *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->count = 0;
    st->current.type = 0;
    ImgUndoStack_Clear(s->document->undo);
    return ImgSessionDisplay_Refresh(s->document->workspace);
}

ImgResult e_range(ImgSession *s, uint32_t type, int range[4])
{
    State *st = state_of(s);
    if (st && type >= FX_FIRST_EXT && ext_find(&st->ext, type))
        return IMGE_NOT_SUPPORTED;
    const Range *r = range_of(type);
    if (!r || !range)
        return IMGE_BAD_ARGUMENT;
    if (r->min > r->max)
        return IMGE_NOT_SUPPORTED;
    range[0] = r->min;
    range[1] = r->max;
    range[2] = r->start;
    range[3] = r->step;
    return IMGE_OK;
}

} // namespace

ImgResult ImgEffectsSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_EFFECTS, sizeof(ImgEffectsOps), 1, &s, &common);
    if (rc)
        return rc;
    ImgEffectsOps *ops = (ImgEffectsOps *)common;
    ops->common.reset = e_reset;
    ops->common.undo = e_undo;
    ops->common.attach = attach;
    ops->setEffect = e_set_effect;
    ops->setLevel = e_set_level;
    ops->apply = e_apply;
    ops->getRange = e_range;
    ops->setChannel = e_set_channel;
    ops->registerEffect = e_register;
    *out = s;
    return IMGE_OK;
}
