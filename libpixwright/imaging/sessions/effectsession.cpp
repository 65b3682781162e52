/* The effects session. In selection mode the picture is shown unchanged, fitted into the
 * display, and a rectangle of it may be chosen; choosing an effect enters effect mode, where the
 * picture (or the chosen rectangle) fitted into the display is the base, the effect being tried
 * is rendered from it into the preview at its level, Apply adds it to the applied list and to the
 * base (the snapshot keeps the base before it for one undo). Spatial levels (blur, oil paint,
 * emboss, sharpening) shrink with the display's reduction, so the preview looks like the
 * full-size result. Nothing touches the full-size picture until the document is saved: the
 * applied list is then streamed as a chain of band filters from the picture to the encoder; a
 * list with a warp or an additional effect (registered by the caller, types from 25 up) is done
 * on the whole picture in memory before it is written. */
#include <stdlib.h>
#include <string.h>

#include "imgband.h"
#include "imgfilters.h"
#include "imggeom.h"
#include "imgrectdrag.h"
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

struct ImgAppliedEffect {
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

ImgResult make_filter(const ImgAppliedEffect &fx, Filter *f)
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

ImgResult chain_make(Chain *c, const ImgAppliedEffect *fx, int n)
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
int ImgEffects_BandChain(Chain *c, uint8_t *rows, int width, int height, int bits, int stride, int above, int below,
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

struct ImgExtEffect {
    uint32_t type;
    void *instance;             /* while started */
    ImgExtEffectOps ops;
    int params[8];              /* filled by start: 0 band begin required, 3-6 margins l, t, r, b */
};

struct ExtTable {
    ImgExtEffect *entries;         /* pool memory */
    int count;
};

ImgExtEffect *ext_find(ExtTable *t, uint32_t type)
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
    ImgPool *pool;              /* the picture's copy is counted against it */
};

/* An additional effect over the whole picture at once (the display's work). */
ImgResult ext_apply_whole(const Runner &run, ImgExtEffect *e, uint8_t *rows, int w, int h)
{
    if (!e->instance || !e->ops.apply)
        return IMGE_EXT_EFFECT_UNUSABLE;
    int size[2] = {w, h}, margins[4] = {e->params[3], e->params[4], e->params[5], e->params[6]};
    (void)run;
    return ImgEngine_MapResult(e->ops.apply(e->instance, rows, size, margins));
}

/* An additional effect at full size on the picture itself, over a region (the whole picture
 * without one), in bands of 8 rows read with the margins it asked for on all four sides, each cut
 * to the picture (not to the region: the pixels around a selection are its context); only each
 * band's own rows within the region are written back. The rows above a band come from a carry of
 * their values before the effect, so no band's margin sees rows already done. */
ImgResult ImgEffects_ApplyExtEffectBands(const Runner &run, ImgExtEffect *e, ImgImage *img, const ImgRect *area,
                                         ImgProgressFn progress, void *user)
{
    if (!e->instance || !e->ops.bandApply || (e->params[0] && !e->ops.bandBegin))
        return IMGE_EXT_EFFECT_UNUSABLE;
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(img, &w, &h, &bits);
    ImgRect region = area ? *area : ImgRect{0, 0, w, h};
    if (region.left < 0)
        region.left = 0;
    if (region.top < 0)
        region.top = 0;
    if (region.right > w)
        region.right = w;
    if (region.bottom > h)
        region.bottom = h;
    if (region.right <= region.left || region.bottom <= region.top)
        return IMGE_OUT_OF_RANGE;
    if (e->params[0]) {
        int rc = e->ops.bandBegin(e->instance, run.doc, 0, 0);
        if (rc)
            return ImgEngine_MapResult(rc);
    }
    /* the margins are the effect's word: bounded by the picture, not trusted further */
    auto margin = [](int want, int room) { return want > 0 ? (want < room ? want : room) : 0; };
    const int ml = margin(e->params[3], region.left), mr = margin(e->params[5], w - region.right);
    const int mt = margin(e->params[4], h), mb = margin(e->params[6], h);
    const int readW = ml + (region.right - region.left) + mr;
    const int64_t stride = ((int64_t)readW * 3 + 3) & ~(int64_t)3;
    const int64_t capacity = (int64_t)mt + EXT_BAND_ROWS + mb;
    if (stride * capacity > INT32_MAX)
        return IMGE_NO_MEMORY;
    uint8_t *band = (uint8_t *)ImgPool_Alloc(run.pool, (int32_t)(stride * capacity), 0);
    uint8_t *carry = mt ? (uint8_t *)ImgPool_Alloc(run.pool, (int32_t)(stride * mt), 0) : NULL;
    ImgResult rc = !band || (mt && !carry) ? IMGE_NO_MEMORY : IMGE_OK;
    int carried = 0;
    for (int top = region.top; top < region.bottom && !rc; top += EXT_BAND_ROWS) {
        const int bottom = top + EXT_BAND_ROWS < region.bottom ? top + EXT_BAND_ROWS : region.bottom;
        const int above = mt < top ? mt : top, below = mb < h - bottom ? mb : h - bottom;
        const int own = bottom - top, count = above + own + below;
        /* rows above the region are never changed: the first band reads its margin from the
           picture, the later ones from the carry */
        const int fromCarry = top == region.top ? 0 : above;
        if (fromCarry)
            memcpy(band, carry + (size_t)(carried - fromCarry) * stride, (size_t)fromCarry * stride);
        const ImgRect read = {region.left - ml, top - above + fromCarry, region.right + mr, bottom + below};
        if (!ImgImage_CopyRect(img, &read, band + (size_t)fromCarry * stride, (int)stride, 1, 1)) {
            rc = IMGE_NO_MEMORY;
            break;
        }
        /* the next band's rows above, as they are before the effect */
        const int keep = mt < above + own ? mt : above + own;
        if (keep)
            memcpy(carry, band + (size_t)(above + own - keep) * stride, (size_t)keep * stride);
        carried = keep;
        int m[4] = {ml, above, mr, below};
        int r = e->ops.bandApply(e->instance, band, count, m);
        if (r) {
            rc = ImgEngine_MapResult(r);
            break;
        }
        const ImgRect back = {region.left, top, region.right, bottom};
        if (!ImgImage_CopyRect(img, &back, band + (size_t)above * stride + (size_t)ml * 3, (int)stride, 0, 1))
            rc = IMGE_NO_MEMORY;
        else if (progress && !progress(bottom * 100 / region.bottom, user))
            rc = IMGE_CANCELLED;
    }
    ImgPool_Free(run.pool, band);
    ImgPool_Free(run.pool, carry);
    return rc;
}

/* An additional effect on a whole display-size picture at once, through a top-down copy. */
ImgResult ImgEffects_ApplyExtEffect(const Runner &run, ImgExtEffect *e, ImgImage *img)
{
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(img, &w, &h, &bits);
    const int64_t stride = ((int64_t)w * 3 + 3) & ~(int64_t)3;
    if (stride * h > INT32_MAX)
        return IMGE_NO_MEMORY;
    uint8_t *rows = (uint8_t *)ImgPool_Alloc(run.pool, (int32_t)(stride * h), 0);
    if (!rows)
        return IMGE_NO_MEMORY;
    const ImgRect all = {0, 0, w, h};
    ImgResult rc = ImgImage_CopyRect(img, &all, rows, (int)stride, 1, 1) ? IMGE_OK : IMGE_NO_MEMORY;
    if (!rc)
        rc = ext_apply_whole(run, e, rows, w, h);
    if (!rc && !ImgImage_CopyRect(img, &all, rows, (int)stride, 0, 1))
        rc = IMGE_NO_MEMORY;
    ImgPool_Free(run.pool, rows);
    return rc;
}

/* A whole-picture effect (a warp or an additional effect) on the picture itself. */
ImgResult apply_whole(const Runner &run, const ImgAppliedEffect &fx, ImgImage *img, ImgProgressFn progress, void *user)
{
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(img, &w, &h, &bits);
    if (fx.type >= FX_FIRST_EXT) {
        ImgExtEffect *e = ext_find(run.ext, fx.type);
        if (!run.ext || !run.ext->count)
            return IMGE_BAD_ARGUMENT;
        if (!e)
            return IMGE_EXT_EFFECT_UNKNOWN;
        if (bits != 24)
            return IMGE_NOT_SUPPORTED;
        return run.fullSize ? ImgEffects_ApplyExtEffectBands(run, e, img, NULL, progress, user)
                            : ImgEffects_ApplyExtEffect(run, e, img);
    }
    int rc;
    switch (fx.type) {
    case FX_INFLATE: rc = ImgFx_Bulge(img, fx.level, progress, user); break;
    case FX_PINCH: rc = ImgFx_Pinch(img, fx.level, progress, user); break;
    case FX_WHIRL: rc = ImgImage_Twirl(img, fx.level, progress, user); break;
    default: rc = ImgFx_CurveDistort(img, (int)fx.type - FX_WARP_ROWS, fx.level, kWarpFill, progress, user); break;
    }
    return rc ? ImgEngine_MapResult(rc) : IMGE_OK;
}

/* One band of the picture through a run of band-form effects. */
int chain_kernel(void *c, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first, int after, int base,
                 int imageHeight, ImgProgressFn, void *)
{
    return ImgEffects_BandChain((Chain *)c, band, width, rows, bpp, rowBytes, first, after, base, imageHeight);
}

/* The picture with the list done on it, in place: runs of effects with a band form go through one
 * chain band by band over the picture's own rows, the others one by one on the picture itself;
 * each entry takes an equal share of the progress. */
ImgResult apply_to_picture(const Runner &run, ImgImage *img, const ImgAppliedEffect *fx, int n, int w, int h, int bits)
{
    if (!img || w <= 0 || h <= 0 || (bits != 8 && bits != 24))
        return IMGE_NOT_SUPPORTED;
    if (img->kind != IMG_KIND_TILED)
        return IMGE_NOT_SUPPORTED;
    for (int i = 0; i < n;) {
        int j = i + 1;
        if (!whole_picture(fx[i].type))
            while (j < n && !whole_picture(fx[j].type))
                ++j;
        ImgRangeProgress share = {run.progress, run.user, i * 100 / n, j * 100 / n, -1};
        ImgProgressFn progress = run.progress ? ImgProgress_ToRange : NULL;
        ImgResult rc;
        if (whole_picture(fx[i].type)) {
            rc = apply_whole(run, fx[i], img, progress, &share);
        } else {
            Chain c;
            rc = chain_make(&c, fx + i, j - i);
            const ImgMargins margins = {c.above, c.below};
            if (!rc)
                rc = ImgEngine_MapResult(ImgImage_ProcessBands(img, &c, chain_kernel, &margins, progress, &share));
            chain_free(&c);
        }
        if (rc)
            return rc;
        i = j;
    }
    return IMGE_OK;
}

/* The list done on a region of the picture: a copy of the region takes the effects and is put
 * back in its place. */
ImgResult apply_to_copy(const Runner &run, ImgImage *img, const ImgAppliedEffect *fx, int n, ImgRect region)
{
    ImgImage *part = NULL;
    if (ImgImage_Clone(img, NULL, NULL, &part) != 0)
        return IMGE_NO_MEMORY;
    ImgResult rc = ImgEngine_MapResult(ImgImage_Crop(part, &region, NULL, NULL));
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(part, &w, &h, &bits);
    if (!rc)
        rc = apply_to_picture(run, part, fx, n, w, h, bits);
    if (!rc)
        rc = ImgEngine_MapResult(ImgImage_Paste(img, part, region.left, region.top, NULL, NULL));
    ImgImage_Destroy(part);
    return rc;
}

/* Built-in effects all go through one copy of the region. An additional effect among them runs
 * over the region of the picture itself, so that its bands see the pixels around the region as
 * their margins; the built-in ones around it each take their own copy, in list order. */
ImgResult apply_to_region(const Runner &run, ImgImage *img, const ImgAppliedEffect *fx, int n, ImgRect region)
{
    bool ext = false;
    for (int i = 0; i < n; ++i)
        ext = ext || fx[i].type >= FX_FIRST_EXT;
    if (!ext)
        return apply_to_copy(run, img, fx, n, region);
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(img, &w, &h, &bits);
    if (bits != 24)
        return IMGE_NOT_SUPPORTED;
    for (int i = 0; i < n; ++i) {
        ImgRangeProgress share = {run.progress, run.user, i * 100 / n, (i + 1) * 100 / n, -1};
        const Runner one = {run.lib, run.ext, run.doc, run.fullSize, run.progress ? ImgProgress_ToRange : NULL,
                            &share, run.pool};
        ImgResult rc;
        if (fx[i].type >= FX_FIRST_EXT) {
            ImgExtEffect *e = ext_find(run.ext, fx[i].type);
            if (!run.ext || !run.ext->count)
                return IMGE_BAD_ARGUMENT;
            if (!e)
                return IMGE_EXT_EFFECT_UNKNOWN;
            rc = ImgEffects_ApplyExtEffectBands(one, e, img, &region, one.progress, one.user);
        } else {
            rc = apply_to_copy(one, img, fx + i, 1, region);
        }
        if (rc)
            return rc;
    }
    return IMGE_OK;
}

bool any_whole(const ImgAppliedEffect *fx, int n)
{
    for (int i = 0; i < n; ++i)
        if (whole_picture(fx[i].type))
            return true;
    return false;
}

/* The effect being tried, the applied list, the choice list and the display-size pictures: in
 * selection mode only the working picture (the document's picture fitted into the display); in
 * effect mode the base (working with the applied effects), the snapshot (the base before the last
 * Apply, the one level of undo) and the preview (the base with the current effect). */
struct ImgEffectsState {
    ImgRect selection;          /* display coordinates */
    int32_t pictureWidth, pictureHeight, pictureBits;
    uint8_t selectionKind;      /* 0 none, 1 move, 2 resize, 3 resize keeping the ratio */
    uint8_t lastKind;
    int32_t ratio;              /* Q15 width / height for kind 3 */
    int32_t selectionMode;
    ImgRect shown;              /* where the working picture is shown */
    ImgRect source;             /* 0, 0, working size */
    ImgImage *working, *preview, *base, *snapshot;
    ImgAppliedEffect applied[MAX_APPLIED];
    int count;
    int extStarted;
    ExtTable ext;
    uint32_t *choices;
    int choiceCount;
    int current;                /* index in the choice list, -1 none */
    ImgAppliedEffect tried;               /* type (0 none) and level of the current effect */
    int hitPart;
    int channel;
    Chain save;
    ImgWorkspace *ws;
};

ImgEffectsState *state_of(ImgSession *s)
{
    return s && s->document ? (ImgEffectsState *)s->document->priv : NULL;
}

void release_image(ImgImage **img)
{
    ImgImage_Destroy(*img);
    *img = NULL;
}

int start_level(uint32_t type)
{
    const Range *r = type < FX_FIRST_EXT ? range_of(type) : NULL;
    if (!r || r->min > r->max)
        return 0;
    return type == FX_COLOUR ? pack_channels(r->start, r->start, r->start) : r->start;
}

/* No current effect. */
void no_effect(ImgEffectsState *st)
{
    st->current = -1;
    st->tried = {0, 0, 0x8000};
}

/* The current choice becomes the effect tried, at its start level. */
void take_choice(ImgEffectsState *st)
{
    uint32_t type = st->current >= 0 && st->current < st->choiceCount ? st->choices[st->current] : 0;
    st->tried = {type, start_level(type), 0x8000};
}

/* The selection in picture pixels: the picture fitted into the display and centred, each edge
 * scaled back by the larger of the two reductions. */
ImgRect ImgEffects_MapSelection(const ImgEffectsState *st, int dw, int dh, int w, int h)
{
    int fw = 0, fh = 0;
    ImgSize_Fit(w, h, &fw, &fh, dw, dh);
    const int ox = (dw - fw) / 2, oy = (dh - fh) / 2;
    const double sx = (double)w / fw, sy = (double)h / fh, sc = sx > sy ? sx : sy;
    ImgRect r = {(int)((st->selection.left - ox) * sc + 0.5), (int)((st->selection.top - oy) * sc + 0.5),
                 (int)((st->selection.right - ox) * sc + 0.5), (int)((st->selection.bottom - oy) * sc + 0.5)};
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > w) r.right = w;
    if (r.bottom > h) r.bottom = h;
    return r;
}

/* The region of the picture the working picture shows, in full-size pixels. */
ImgRect region_of(const ImgEffectsState *st)
{
    const ImgDisplayPart &d = st->ws->display;
    if (!st->selectionMode && st->selectionKind)
        return ImgEffects_MapSelection(st, d.width, d.height, st->pictureWidth, st->pictureHeight);
    return ImgRect{0, 0, st->pictureWidth, st->pictureHeight};
}

/* Working-size width over the region's full-size width: the spatial levels shrink by it. */
int32_t preview_scale(const ImgEffectsState *st, const ImgImage *img)
{
    ImgRect r = region_of(st);
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(img, &w, &h, &bits);
    if (r.right <= r.left || w <= 0)
        return 0x8000;
    int64_t q = ((int64_t)w << 15) / (r.right - r.left);
    return q < 1 ? 1 : q > 0x8000 ? 0x8000 : (int32_t)q;
}

/* One effect (built in, scaled for the working size, or additional) on a display-size picture. */
ImgResult apply_effect(ImgEffectsState *st, ImgImage *img, ImgAppliedEffect fx)
{
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(img, &w, &h, &bits);
    fx.scale = preview_scale(st, img);
    const Runner run = {st->ws->library, &st->ext, NULL, 0, NULL, NULL, st->ws->pool};
    return apply_to_picture(run, img, &fx, 1, w, h, bits);
}

/* The base with the effect: the effect's own failure leaves the copy as it came out. */
ImgResult ImgEffects_RenderEffect(ImgEffectsState *st, const ImgAppliedEffect &fx, ImgImage **out)
{
    *out = NULL;
    if (!st->base)
        return IMGE_NO_DOCUMENT;
    if (ImgImage_Clone(st->base, NULL, NULL, out) != 0)
        return IMGE_NO_MEMORY;
    if (fx.type)
        apply_effect(st, *out, fx);
    return IMGE_OK;
}

/* The display: the working picture (selection mode, with the selection's frame) or the preview
 * drawn into a buffer of the host's, the strips beside it filled, then shown. */
ImgResult redraw(ImgEffectsState *st)
{
    ImgWorkspace *ws = st->ws;
    if (!ws)
        return IMGE_NO_DOCUMENT;
    const ImgDisplayPart *p = &ws->display;
    ImgRect all = {0, 0, p->width, p->height};
    uint8_t *buf = NULL;
    int32_t size = 0, stride = 0;
    if (ImgHost_GetBuffer(p, &buf, &size, &stride, &all) != 0 || !buf)
        return IMGE_NOTHING_TO_DO;
    ImgImage *img = st->selectionMode ? st->working : st->preview;
    ImgPixelBuffer t = {buf, p->width, p->height, p->format};
    ImgResult rc = IMGE_OK;
    if (img) {
        ImgRect s = {st->source.left * 32768, st->source.top * 32768, st->source.right * 32768,
                     st->source.bottom * 32768};
        rc = ImgDraw_Scaled(img, &s, &st->shown, &t, 0, 1, NULL, NULL);
    }
    if (!rc && st->selectionMode && st->selectionKind) {
        const ImgDrawAttributes &a = ws->attributes;
        ImgBmp_DrawFrame(buf, p->width, p->height, p->format, &st->shown, &st->selection, a.frameColour,
                         a.penWidth, a.lineStyle, 0, 1);
    }
    if (!rc && ws->autoRefresh) {
        const int32_t sz[2] = {p->width, p->height};
        const int32_t rb = ImgPixel_RowBytes(p->width, p->format);
        const ImgRect strips[4] = {{0, 0, st->shown.left, p->height},
                                   {0, 0, p->width, st->shown.top},
                                   {st->shown.right, 0, p->width, p->height},
                                   {0, st->shown.bottom, p->width, p->height}};
        for (const ImgRect &r : strips)
            if (r.left < r.right && r.top < r.bottom)
                ImgHost_FillBackground(p, buf, sz, p->format, rb, &r);
        if (ImgHost_RectReady(p, buf, &all) != 0)
            rc = IMGE_DISPLAY_CALLBACK;
    }
    ImgHost_FreeBuffer(p, buf);
    return rc;
}

ImgResult ImgEffectsSession_RenderPreview(ImgEffectsState *st)
{
    ImgImage *next = NULL;
    ImgResult rc = ImgEffects_RenderEffect(st, st->tried, &next);
    if (rc)
        return rc;
    release_image(&st->preview);
    st->preview = next;
    return redraw(st);
}

void clear_applied(ImgDocument *doc, ImgEffectsState *st)
{
    st->count = 0;
    ImgUndoStack_Clear(doc->undo);
}

/* The middle half of shown (a side shorter than 2 gives one pixel). */
void centre_half(ImgEffectsState *st)
{
    const ImgRect &r = st->shown;
    const int w = r.right - r.left, h = r.bottom - r.top;
    st->selection.left = r.left + w / 4;
    st->selection.top = r.top + h / 4;
    st->selection.right = w < 2 ? st->selection.left + 1 : r.left + w * 3 / 4;
    st->selection.bottom = h < 2 ? st->selection.top + 1 : r.top + h * 3 / 4;
}

/* Rebuilds the pictures for the display and the mode; every rebuild drops the applied effects
 * that were not saved. */
ImgResult rebuild(ImgSession *s, ImgEffectsState *st)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    st->ws = ws;
    if (!st->selectionMode && !st->choices)
        return IMGE_NO_ITEMS;
    const int dw = ws->display.width, dh = ws->display.height;
    ImgRect all = {0, 0, dw, dh};
    ImgResult rc = ImgView_SetDisplayRect(ws->view, &all);
    if (!rc)
        rc = ImgView_Fit(ws->view, 1);
    if (rc)
        return rc;
    release_image(&st->preview);
    release_image(&st->base);
    release_image(&st->snapshot);
    clear_applied(doc, st);
    if ((rc = ImgView_LoadImageIfMissing(ws->view)) != 0)
        return rc;
    ImgImage *pic = ImgView_GetImage(ws->view);
    int w = 0, h = 0, bits = 0;
    if (!pic || ImgImage_GetSize(pic, &w, &h, &bits) != 0 || w <= 0 || h <= 0)
        return IMGE_NO_DOCUMENT;
    st->pictureWidth = w;
    st->pictureHeight = h;
    st->pictureBits = bits;
    bool cropped = false;
    if (!st->selectionMode && st->selectionKind) {
        ImgRect r = ImgEffects_MapSelection(st, dw, dh, w, h);
        if (r.left < r.right && r.top < r.bottom) {
            if ((rc = ImgEngine_MapResult(ImgImage_Crop(pic, &r, NULL, NULL))) != 0)
                return rc;
            cropped = true;
            ImgImage_GetSize(pic, &w, &h, &bits);
        }
    }
    int fw = 0, fh = 0;
    ImgSize_Fit(w, h, &fw, &fh, dw, dh);
    ImgImage *working = NULL;
    rc = ImgEngine_MapResult(ImgImage_Resize(pic, fw, fh, &working, NULL, NULL));
    /* the effects work on colour rows */
    if (!rc && bits != 24)
        rc = ImgEngine_MapResult(ImgImage_ToRgb24(working, NULL, NULL));
    if (cropped) {
        ImgView_DropImage(ws->view);
        ImgView_LoadImageIfMissing(ws->view);
    }
    if (rc) {
        ImgImage_Destroy(working);
        return rc;
    }
    release_image(&st->working);
    st->working = working;
    st->source = {0, 0, fw, fh};
    st->shown.left = (dw - fw) / 2;
    st->shown.top = (dh - fh) / 2;
    st->shown.right = st->shown.left + fw;
    st->shown.bottom = st->shown.top + fh;
    if (st->selectionMode) {
        if (st->selectionKind)
            centre_half(st);
        return IMGE_OK;
    }
    if (ImgImage_Clone(st->working, NULL, NULL, &st->base) != 0 ||
        ImgImage_Clone(st->base, NULL, NULL, &st->snapshot) != 0)
        return IMGE_NO_MEMORY;
    release_image(&st->working);
    ImgImage *next = NULL;
    rc = ImgEffects_RenderEffect(st, st->tried, &next);
    st->preview = next;
    return rc;
}

ImgResult ImgEffectsSession_OnDisplay(ImgSession *s, ImgDisplayPart *)
{
    ImgEffectsState *st = state_of(s);
    ImgResult rc = rebuild(s, st);
    return rc ? rc : redraw(st);
}

ImgResult ImgEffectsSession_Redraw(ImgDocument *doc, uint32_t)
{
    ImgEffectsState *st = doc ? (ImgEffectsState *)doc->priv : NULL;
    return st && st->ws ? redraw(st) : IMGE_OK;
}

ImgResult on_scroll(ImgSession *, int, int)
{
    return IMGE_NOT_SUPPORTED;
}

/* Creates and starts an additional effect; it stays started until selection mode or the close. */
ImgResult ext_start(ImgSession *s, ImgExtEffect *e)
{
    if (e->instance)
        return IMGE_OK;
    if (!e->ops.create || !e->ops.start || !e->ops.destroy)
        return IMGE_EXT_EFFECT_INCOMPLETE;
    ImgEffectsState *st = state_of(s);
    /* the region the effect will work on: the selection in picture pixels, or the whole picture */
    const ImgRect r = st->ws ? region_of(st) : ImgRect{0, 0, st->pictureWidth, st->pictureHeight};
    const int info[7] = {st->pictureWidth, st->pictureHeight, 24, r.left, r.top, r.right, r.bottom};
    e->instance = e->ops.create(info, e->type);
    if (!e->instance)
        return IMGE_EXT_EFFECT_CREATE;
    int rc = e->ops.start(e->instance, e->params);
    if (rc) {
        e->ops.destroy(e->instance);
        e->instance = NULL;
        return ImgEngine_MapResult(rc);
    }
    return IMGE_OK;
}

/* The additional effects of the choice list, started on entering effect mode. */
ImgResult ImgEffects_StartExtEffects(ImgSession *s, ImgEffectsState *st)
{
    if (st->extStarted || !st->ext.count)
        return IMGE_OK;
    for (int i = 0; i < st->choiceCount; ++i) {
        if (st->choices[i] < FX_FIRST_EXT)
            continue;
        ImgExtEffect *e = ext_find(&st->ext, st->choices[i]);
        if (!e)
            return IMGE_EXT_EFFECT_UNKNOWN;
        ImgResult rc = ext_start(s, e);
        if (rc)
            return rc;
    }
    st->extStarted = 1;
    return IMGE_OK;
}

void ImgEffects_StopExtEffects(ImgEffectsState *st)
{
    if (!st->extStarted)
        return;
    for (int i = 0; i < st->ext.count; ++i) {
        ImgExtEffect *e = &st->ext.entries[i];
        if (e->instance && e->ops.destroy)
            e->ops.destroy(e->instance);
        e->instance = NULL;
    }
    st->extStarted = 0;
}

/* Switches between selection mode (1) and effect mode (0) and rebuilds the pictures. */
ImgResult ImgEffectsSession_SetMode(ImgSession *s, ImgEffectsState *st, int selection)
{
    const int was = st->selectionMode;
    st->selectionMode = selection;
    ImgResult rc = IMGE_OK;
    if (selection) {
        ImgEffects_StopExtEffects(st);
    } else {
        no_effect(st);
        rc = ImgEffects_StartExtEffects(s, st);
    }
    if (!rc)
        rc = rebuild(s, st);
    if (rc) {
        st->selectionMode = was;
        return rc;
    }
    return redraw(st);
}

/* Makes choice `index` current (-1 none): start level and preview; unchanged answers 0. */
ImgResult choose(ImgSession *s, ImgEffectsState *st, int index)
{
    if (index == st->current)
        return IMGE_OK;
    uint32_t type = index >= 0 ? st->choices[index] : 0;
    if (type >= FX_FIRST_EXT) {
        ImgExtEffect *e = ext_find(&st->ext, type);
        if (!e)
            return IMGE_EXT_EFFECT_UNKNOWN;
        ImgResult rc = ext_start(s, e);
        if (rc)
            return rc;
    }
    st->current = index;
    take_choice(st);
    return ImgEffectsSession_RenderPreview(st);
}

ImgResult ImgEffects_SetChoices(ImgSession *s, const uint32_t *types, int count)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!types || count < 1 || count > 0x3fffffff)
        return IMGE_BAD_ARGUMENT;
    int n = 0;
    for (int i = 0; i < count; ++i)
        n += types[i] != 0;
    if (!n)
        return IMGE_BAD_ARGUMENT;
    ImgPool *pool = s->document->workspace->pool;
    uint32_t *list = (uint32_t *)ImgPool_Alloc(pool, (int32_t)(sizeof(uint32_t) * (size_t)n), 0);
    if (!list)
        return IMGE_NO_MEMORY;
    n = 0;
    for (int i = 0; i < count; ++i)
        if (types[i])
            list[n++] = types[i];
    ImgPool_Free(pool, st->choices);
    st->choices = list;
    st->choiceCount = n;
    /* an index past the new list names no entry: no effect is current */
    if (st->current >= n) {
        no_effect(st);
    }
    return IMGE_OK;
}

/* The select operations need a choice list and effect mode: entered first when `enter`, else
 * refused in selection mode. */
ImgResult select_ready(ImgSession *s, ImgEffectsState **out, bool enter)
{
    ImgEffectsState *st = *out = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!st->choices)
        return IMGE_NO_ITEMS;
    if (!st->selectionMode)
        return IMGE_OK;
    return enter ? ImgEffectsSession_SetMode(s, st, 0) : IMGE_NOT_SUPPORTED;
}

ImgResult ImgEffects_SelectNone(ImgSession *s)
{
    ImgEffectsState *st = NULL;
    ImgResult rc = select_ready(s, &st, true);
    return rc ? rc : choose(s, st, -1);
}

ImgResult ImgEffects_SelectNext(ImgSession *s)
{
    ImgEffectsState *st = NULL;
    ImgResult rc = select_ready(s, &st, false);
    return rc ? rc : choose(s, st, st->current + 1 < st->choiceCount ? st->current + 1 : st->choiceCount - 1);
}

ImgResult ImgEffects_SelectPrevious(ImgSession *s)
{
    ImgEffectsState *st = NULL;
    ImgResult rc = select_ready(s, &st, false);
    return rc || st->current < 0 ? rc : choose(s, st, st->current - 1);
}

ImgResult ImgEffects_SelectLast(ImgSession *s)
{
    ImgEffectsState *st = NULL;
    ImgResult rc = select_ready(s, &st, true);
    return rc ? rc : choose(s, st, st->choiceCount - 1);
}

ImgResult ImgEffects_SelectType(ImgSession *s, uint32_t type)
{
    ImgEffectsState *st = NULL;
    if (ImgResult rc = select_ready(s, &st, true))
        return rc;
    int index = -1;
    for (int i = 0; i < st->choiceCount && index < 0; ++i)
        if (st->choices[i] == type)
            index = i;
    return choose(s, st, index);
}

ImgResult ImgEffects_RegisterEffect(ImgSession *s, const ImgExtEffectOps *ops, uint32_t *typeOut)
{
    ImgEffectsState *st = state_of(s);
    if (!st || s->document->owner != (uint32_t)IMG_CLASS_EFFECTS)
        return IMGE_NO_DOCUMENT;
    if (!ops || !typeOut)
        return IMGE_BAD_ARGUMENT;
    ImgPool *pool = s->document->workspace->pool;
    const int n = st->ext.count;
    ImgExtEffect *grown = (ImgExtEffect *)ImgPool_Alloc(pool, (int32_t)(sizeof(ImgExtEffect) * (size_t)(n + 1)), 0);
    if (!grown)
        return IMGE_NO_MEMORY;      /* the old table stays */
    if (n)
        memcpy(grown, st->ext.entries, sizeof(ImgExtEffect) * (size_t)n);
    ImgExtEffect *e = &grown[n];
    memset(e, 0, sizeof *e);
    e->type = n ? grown[n - 1].type + 1 : (uint32_t)FX_FIRST_EXT;
    e->ops = *ops;
    ImgPool_Free(pool, st->ext.entries);
    st->ext.entries = grown;
    st->ext.count = n + 1;
    *typeOut = e->type;
    return IMGE_OK;
}

ImgResult ImgEffects_Reserved35(ImgSession *s)
{
    return state_of(s) ? IMGE_OK : IMGE_NO_DOCUMENT;
}

/* The range of a built-in type; additional effects and types without a level have none. */
ImgResult range_lookup(const ImgEffectsState *st, uint32_t type, ImgEffectRange *out)
{
    if (st && type >= FX_FIRST_EXT && ext_find((ExtTable *)&st->ext, type))
        return IMGE_NOT_SUPPORTED;
    const Range *r = range_of(type);
    if (!r)
        return IMGE_BAD_ARGUMENT;
    if (r->min > r->max)
        return IMGE_NOT_SUPPORTED;
    if (out)
        *out = {r->min, r->max, r->start, r->step};
    return IMGE_OK;
}

/* The current effect's range: none current 0x4200A; an additional effect has no level (0x42003);
 * a built-in type without one answers 0 with *hasLevel 0. */
ImgResult current_range(const ImgEffectsState *st, ImgEffectRange *r, int *hasLevel)
{
    if (!st->tried.type)
        return IMGE_NOT_SUPPORTED;
    if (st->tried.type >= FX_FIRST_EXT)
        return IMGE_BAD_ARGUMENT;
    ImgResult rc = range_lookup(NULL, st->tried.type, r);
    *hasLevel = rc == IMGE_OK;
    return rc == IMGE_NOT_SUPPORTED ? IMGE_OK : rc;
}

/* The level (for type 24 the selected channel's byte) of the current effect. */
int level_value(const ImgEffectsState *st)
{
    if (st->tried.type != FX_COLOUR)
        return st->tried.level;
    const int shift = 8 * (st->channel > 2 ? 2 : st->channel);
    return (int)(((uint32_t)st->tried.level >> shift) & 0xFF) - 100;
}

void store_level(ImgEffectsState *st, int value)
{
    if (st->tried.type == FX_COLOUR) {
        const int shift = 8 * (st->channel > 2 ? 2 : st->channel);
        st->tried.level = (int32_t)(((uint32_t)st->tried.level & ~(0xFFu << shift)) | (uint32_t)(value + 100) << shift);
    } else {
        st->tried.level = value;
    }
}

ImgResult ImgEffects_SetLevel(ImgSession *s, int level)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    ImgEffectRange r;
    int hasLevel = 0;
    if (ImgResult rc = current_range(st, &r, &hasLevel))
        return rc;
    if (!hasLevel)
        return IMGE_OK;             /* an effect without a level keeps it */
    store_level(st, level < r.min ? r.min : level > r.max ? r.max : level);
    return ImgEffectsSession_RenderPreview(st);
}

/* Level keys: one step up or down within the range. */
ImgResult step_level(ImgEffectsState *st, int up)
{
    if (st->selectionMode)
        return IMGE_OK;
    ImgEffectRange r;
    int hasLevel = 0;
    if (ImgResult rc = current_range(st, &r, &hasLevel))
        return rc;
    if (!hasLevel)
        return IMGE_OK;
    int v = level_value(st);
    if (up ? v >= r.max : v <= r.min)
        return IMGE_OK;
    v += up ? r.step : -r.step;
    store_level(st, v < r.min ? r.min : v > r.max ? r.max : v);
    return ImgEffectsSession_RenderPreview(st);
}

ImgResult ImgEffects_SetChannel(ImgSession *s, int reserved, int channel)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (reserved != 0)
        return IMGE_BAD_ARGUMENT;
    if (st->tried.type != FX_COLOUR)
        return IMGE_NOT_SUPPORTED;
    st->channel = channel < 0 ? 0 : channel;
    return IMGE_OK;
}

ImgResult ImgEffects_GetRange(ImgSession *s, uint32_t type, ImgEffectRange *out)
{
    if (!out)
        return IMGE_BAD_ARGUMENT;
    return range_lookup(state_of(s), type, out);
}

ImgResult ImgEffects_Apply(ImgSession *s)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (st->selectionMode || !st->tried.type || !st->base)
        return IMGE_NOT_SUPPORTED;
    if (st->count >= MAX_APPLIED)
        return IMGE_OUT_OF_RANGE;
    ImgPool *pool = s->document->workspace->pool;
    ImgAppliedEffect *undo = (ImgAppliedEffect *)ImgPool_Alloc(pool, sizeof(ImgAppliedEffect), 0);
    if (!undo)
        return IMGE_NO_MEMORY;
    ImgImage *keep = NULL;
    if (ImgImage_Clone(st->base, NULL, NULL, &keep) != 0) {
        ImgPool_Free(pool, undo);
        return IMGE_NO_MEMORY;
    }
    ImgResult rc = apply_effect(st, st->base, st->tried);
    if (rc) {
        /* the base as it was */
        release_image(&st->base);
        st->base = keep;
        ImgPool_Free(pool, undo);
        return rc;
    }
    release_image(&st->snapshot);
    st->snapshot = keep;
    *undo = st->tried;
    st->applied[st->count++] = st->tried;
    if ((rc = ImgUndoStack_Push(s->document->undo, undo)) != 0) {
        ImgPool_Free(pool, undo);
        st->count--;
        return rc;
    }
    no_effect(st);
    return ImgEffectsSession_RenderPreview(st);
}

ImgResult ImgEffectsSession_Undo(ImgSession *s)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    /* nothing to undo changes nothing and is no error */
    if (!ImgUndoStack_Pop(s->document->undo))
        return IMGE_OK;
    /* the popped entry stays in its slot for a redo the session has not: it goes back now */
    ImgUndoStack_Clear(s->document->undo);
    if (st->count > 0)
        st->count--;
    st->lastKind = 0;
    if (st->selectionMode)
        return redraw(st);
    /* effect mode always keeps the snapshot: the base as it was before the last Apply */
    release_image(&st->base);
    if (!st->snapshot || ImgImage_Clone(st->snapshot, NULL, NULL, &st->base) != 0)
        return IMGE_NO_MEMORY;
    no_effect(st);
    return ImgEffectsSession_RenderPreview(st);
}

ImgResult ImgEffects_DiscardAll(ImgSession *s)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (st->selectionMode)
        return IMGE_NOT_SUPPORTED;
    no_effect(st);
    ImgResult rc = rebuild(s, st);
    return rc ? rc : redraw(st);
}

ImgResult ImgEffectsSession_Reset(ImgSession *s)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    st->selection = {0, 0, 0, 0};
    no_effect(st);
    st->selectionKind = 0;
    st->lastKind = 0;
    st->channel = 0;
    return ImgEffectsSession_SetMode(s, st, 1);
}

/* Moves or resizes the selection by delta (left, top, right, bottom) within the shown picture by
 * the handle dragged (10 and 11 for key steps): a move keeps the size, kind 3 keeps the ratio. */
ImgResult ImgEffects_MoveSelection(ImgEffectsState *st, const int32_t delta[4], int dx, int dy, int handle)
{
    if (!st->selectionKind)
        return IMGE_NOTHING_TO_DO;
    ImgRect b = st->shown;
    if (st->ws->attributes.freePlacement) {
        if (b.right - b.left > 8) { b.left += 4; b.right -= 4; }
        if (b.bottom - b.top > 8) { b.top += 4; b.bottom -= 4; }
    }
    ImgRect r = st->selection;
    if (!ImgRect_Drag(&r, delta, dx, dy, handle, &b, st->selectionKind, st->ratio,
                      st->ws->attributes.freePlacement))
        return IMGE_OK;
    st->lastKind = st->selectionKind;
    st->selection = r;
    return redraw(st);
}

/* The selection's ratio from the caller's two values (clamped to 0.1-10, the selection cut to it
 * about its centre) or its own shape. */
void set_ratio(ImgEffectsState *st, const int ratio[2])
{
    const int32_t q = ImgRect_SetRatio(&st->selection, ratio);
    if (q > 0)
        st->ratio = q;
}

ImgResult ImgEffects_SetSelectionKind(ImgSession *s, uint32_t kind, const int ratio[2])
{
    ImgEffectsState *st = state_of(s);
    if (!st || s->document->owner != (uint32_t)IMG_CLASS_EFFECTS)
        return IMGE_NO_DOCUMENT;
    if (!st->selectionMode) {
        if (kind != 3)
            return IMGE_OK;
        st->selectionKind = 0;
        return ImgEffectsSession_SetMode(s, st, 1);
    }
    if (!st->selectionKind) {
        if (kind != 0)
            return IMGE_OK;
        centre_half(st);
        st->selectionKind = 1;
        return redraw(st);
    }
    switch (kind) {
    case 0:
        st->selectionKind = 0;
        return redraw(st);
    case 3:
        st->selectionKind = 1;
        return IMGE_OK;
    case 1:
        st->selectionKind = 2;
        return IMGE_OK;
    case 2:
        st->selectionKind = 3;
        set_ratio(st, ratio);
        return redraw(st);
    default:
        return IMGE_BAD_ARGUMENT;
    }
}

/* Arrow keys in selection mode: the delta of the table of kinds. */
ImgResult key_selection(ImgSession *s, ImgEffectsState *st, int dir)
{
    if (!st->selectionKind)
        return IMGE_NOT_SUPPORTED;
    const int step = s->document->repeatStep > 0 ? s->document->repeatStep : 1;
    const int a = (step + 1) / 2, b = step - a;
    int32_t d[4] = {0, 0, 0, 0};     /* left, top, right, bottom */
    const bool vertical = dir == 0 || dir == 1, grow = dir == 1 || dir == 3;
    switch (st->selectionKind) {
    case 1:
        if (vertical)
            d[1] = d[3] = dir == 0 ? -step : step;
        else
            d[0] = d[2] = dir == 2 ? -step : step;
        break;
    case 2:
        if (vertical) {
            d[1] = grow ? -a : a;
            d[3] = grow ? b : -b;
        } else {
            d[0] = grow ? -a : a;
            d[2] = grow ? b : -b;
        }
        break;
    default:
        d[0] = d[1] = grow ? -a : a;
        d[2] = d[3] = grow ? b : -b;
        break;
    }
    return ImgEffects_MoveSelection(st, d, 0, 0, vertical ? 10 : 11);
}

/* The pointer in selection mode: press picks the part of the selection hit, moves drag it. */
ImgResult pointer(ImgSession *s, ImgEffectsState *st, int what, const int *point)
{
    if (!st->selectionKind)
        return IMGE_NOT_SUPPORTED;
    ImgDocument *doc = s->document;
    const ImgPoint p = {point[0], point[1]};
    if (what == IMG_PEN_PRESSED) {
        if (!ImgRect_ContainsClosed(&st->shown, p.x, p.y))
            return IMGE_NOT_SUPPORTED;
        doc->penState = IMG_PEN_PRESSED;
        doc->penX = p.x;
        doc->penY = p.y;
        st->hitPart = ImgRect_HitPart(&st->selection, &st->shown, p.x, p.y);
        return IMGE_OK;
    }
    if (doc->penState != IMG_PEN_PRESSED)
        return IMGE_NOT_SUPPORTED;
    const ImgPoint last = {doc->penX, doc->penY};
    const bool moved = p.x != last.x || p.y != last.y;
    if (what == IMG_PEN_MOVED && moved) {
        if (st->hitPart == 1)
            st->selectionKind = 1;
        else if (st->selectionKind == 1)
            st->selectionKind = 2;
        int32_t d[4];
        ImgRect_DragDelta(&st->selection, &last, &p, st->hitPart, 0, d);
        ImgEffects_MoveSelection(st, d, p.x - last.x, p.y - last.y, st->hitPart);
        if (st->hitPart) {
            doc->penX = p.x;
            doc->penY = p.y;
        }
        return IMGE_OK;
    }
    if (what == IMG_PEN_RELEASED) {
        if (st->hitPart == 1 && moved) {
            st->selectionKind = 1;
            int32_t d[4];
            ImgRect_DragDelta(&st->selection, &last, &p, 1, 0, d);
            ImgEffects_MoveSelection(st, d, p.x - last.x, p.y - last.y, 1);
        }
        doc->penState = IMG_PEN_RELEASED;
        doc->penX = p.x;
        doc->penY = p.y;
    }
    return IMGE_OK;
}

ImgResult ImgEffectsSession_Control(ImgSession *s, uint32_t type, int *point)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    int dir = -1;       /* 0 up, 1 down, 2 left, 3 right */
    switch (type) {
    case IMG_KEY_UP: case IMG_KEY_UP_HELD: case IMG_SCROLL_UP: dir = 0; break;
    case IMG_KEY_DOWN: case IMG_KEY_DOWN_HELD: case IMG_SCROLL_DOWN: dir = 1; break;
    case IMG_KEY_LEFT: case IMG_KEY_LEFT_HELD: case IMG_SCROLL_LEFT: dir = 2; break;
    case IMG_KEY_RIGHT: case IMG_KEY_RIGHT_HELD: case IMG_SCROLL_RIGHT: dir = 3; break;
    case IMG_KEY_SELECT: return IMGE_NOT_SUPPORTED;
    case IMG_STEP_UP: return step_level(st, 1);
    case IMG_STEP_DOWN: return step_level(st, 0);
    case IMG_PEN_PRESSED: case IMG_PAN_PRESSED: case IMG_PEN_MOVED: case IMG_PAN_MOVED: case IMG_PEN_RELEASED: case IMG_PAN_RELEASED: {
        if (st->selectionMode && !point)
            return IMGE_BAD_ARGUMENT;
        if (!st->selectionMode)
            return IMGE_NOT_SUPPORTED;
        const int what = type == IMG_PAN_PRESSED ? IMG_PEN_PRESSED : type == IMG_PAN_MOVED ? IMG_PEN_MOVED : type == IMG_PAN_RELEASED ? IMG_PEN_RELEASED : (int)type;
        return pointer(s, st, what, point);
    }
    default:
        return IMGE_BAD_ARGUMENT;
    }
    if (st->selectionMode)
        return key_selection(s, st, dir);
    if (dir >= 2)
        return IMGE_NOT_SUPPORTED;
    if (!st->choices)
        return IMGE_NO_ITEMS;
    return dir == 0 ? ImgEffects_SelectPrevious(s) : ImgEffects_SelectNext(s);
}

/* Display and picture points: linear between the region the working picture shows and shown. */
ImgResult convert_point(ImgSession *s, ImgPoint *p, int toImage)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!p)
        return IMGE_BAD_ARGUMENT;
    ImgRect region = {0, 0, st->pictureWidth, st->pictureHeight};
    if (!st->selectionMode && st->selectionKind && st->ws) {
        ImgRect m = region_of(st);
        region = {0, 0, m.right - m.left, m.bottom - m.top};
    }
    const ImgRect &sh = st->shown;
    const int sw = sh.right - sh.left, shh = sh.bottom - sh.top;
    const int rw = region.right - region.left, rh = region.bottom - region.top;
    if (sw <= 0 || shh <= 0 || rw <= 0 || rh <= 0)
        return IMGE_NOTHING_TO_DO;
    auto scale = [](int64_t offset, int64_t num, int64_t den) {
        int64_t v = offset * num;
        return (int32_t)(v >= 0 ? (v + den / 2) / den : -((-v + den / 2) / den));
    };
    if (toImage) {
        p->x = region.left + scale(p->x - sh.left, rw, sw);
        p->y = region.top + scale(p->y - sh.top, rh, shh);
    } else {
        p->x = sh.left + scale(p->x - region.left, sw, rw);
        p->y = sh.top + scale(p->y - region.top, sw, rw);
    }
    return IMGE_OK;
}

ImgResult ImgEffectsSession_DisplayToImage(ImgSession *s, ImgPoint *p) { return convert_point(s, p, 1); }
ImgResult ImgEffectsSession_ImageToDisplay(ImgSession *s, ImgPoint *p) { return convert_point(s, p, 0); }

ImgResult ImgEffectsSession_GetInfo(ImgSession *s, void *out)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (!out)
        return IMGE_BAD_ARGUMENT;
    ImgEffectsInfo *info = (ImgEffectsInfo *)out;
    memset(info, 0, sizeof *info);
    info->pictureWidth = st->pictureWidth;
    info->pictureHeight = st->pictureHeight;
    static const int32_t kCallerKind[4] = {0, 3, 1, 2};
    info->selectionKind = kCallerKind[st->selectionKind & 3];
    if (st->selectionMode && st->selectionKind) {
        info->selection = st->selection;
        ImgRect q;
        if (st->ws && ImgView_DisplayRectToImage(st->ws->view, &st->selection, &q) == 0) {
            auto whole = [](int32_t v) { return v >= 0 ? (v + 0x4000) >> 15 : -((-v + 0x4000) >> 15); };
            info->selectionPicture = {whole(q.left), whole(q.top), whole(q.right), whole(q.bottom)};
        }
    }
    info->choiceCount = st->choiceCount;
    info->current = st->current;
    info->type = st->choices ? st->tried.type : 0;
    info->level = st->choices ? level_value(st) : 0;
    info->selectionMode = st->selectionMode;
    return IMGE_OK;
}

ImgResult ImgEffectsSession_SetRect(ImgSession *s, ImgRect *rect, int flag)
{
    ImgEffectsState *st = state_of(s);
    if (!st)
        return IMGE_NO_DOCUMENT;
    if (flag != 0)
        return IMGE_NOT_SUPPORTED;
    if (!rect || rect->left >= rect->right || rect->top >= rect->bottom)
        return IMGE_BAD_ARGUMENT;
    if (!st->selectionKind)
        return IMGE_NOTHING_TO_DO;
    st->selectionKind = 2;
    const int32_t d[4] = {rect->left - st->selection.left, rect->top - st->selection.top,
                          rect->right - st->selection.right, rect->bottom - st->selection.bottom};
    if (ImgEffects_MoveSelection(st, d, 0, 0, 0) == IMGE_OK)
        *rect = st->selection;
    return IMGE_OK;
}

int save_filter(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int above, int below,
                int firstRow, int regionHeight, void *, void *, void *)
{
    return ImgEffects_BandChain((Chain *)arg, rows, width, rowCount, bits, stride, above, below, firstRow,
                                regionHeight);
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

/* The applied list replayed on the view's full-size picture in memory, in place: on the whole
 * picture, or on a copy of the region put back in its place. */
ImgResult ImgEffects_ApplyToFullPicture(ImgEffectsState *st, ImgDocument *doc, const ImgAppliedEffect *all, int n,
                                        const ImgRect *region, ImgProgressFn progress, void *user)
{
    ImgWorkspace *ws = doc->workspace;
    ImgImage *pic = ImgView_GetImage(ws->view);
    int w = 0, h = 0, bits = 0;
    ImgImage_GetSize(pic, &w, &h, &bits);
    const Runner run = {ws->library, &st->ext, doc, 1, progress, user, ws->pool};
    return region ? apply_to_region(run, pic, all, n, *region) : apply_to_picture(run, pic, all, n, w, h, bits);
}

/* The applied list replayed on the full-size picture: a chain of band filters streamed from the
 * decoder to the encoder, a single inflate or pinch through the windowed warp, and any other
 * list holding a warp or an additional effect done on the whole picture in memory first. */
ImgResult ImgEffectsSession_OnCommit(ImgSession *s, int, int)
{
    ImgDocument *doc = s->document;
    ImgWorkspace *ws = doc->workspace;
    ImgEffectsState *st = state_of(s);
    ImgAppliedEffect all[MAX_APPLIED];
    const int n = st->count;
    memcpy(all, st->applied, sizeof(ImgAppliedEffect) * (size_t)n);
    for (int i = 0; i < n; ++i)
        all[i].scale = 0x8000;
    /* with a selection the effects belong to its region only: the streamed chain is limited to
       it, and a lone bulge (whose streamed warp takes the whole picture) is done in memory */
    const bool selected = st->ws && !st->selectionMode && st->selectionKind && st->pictureWidth > 0;
    const ImgRect region = selected ? region_of(st) : ImgRect{0, 0, st->pictureWidth, st->pictureHeight};
    const bool whole = !selected || (region.left <= 0 && region.top <= 0 && region.right >= st->pictureWidth &&
                                     region.bottom >= st->pictureHeight);
    if (!whole && (region.right <= region.left || region.bottom <= region.top))
        return IMGE_OUT_OF_RANGE;
    const bool bulge =
        whole && n == 1 && (all[0].type == FX_INFLATE || all[0].type == FX_PINCH) && all[0].level > 0;
    const bool inMemory = !bulge && any_whole(all, n);
    ImgResult rc = chain_make(&st->save, all, inMemory || bulge ? 0 : n);
    if (rc)
        return rc;
    release_image(&st->preview);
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
            rc = ImgEffects_ApplyToFullPicture(st, doc, all, n, whole ? NULL : &region,
                                               doc->saveProgress ? ImgProgress_ToHost : NULL, &half);
        }
    }
    if (!rc)
        rc = ImgSave_Begin(ws->library, ws->pool, v, doc->savePath, doc->saveQuality, w, h, bits, &job);
    if (!rc && bulge) {
        ImgWarp *warp = NULL;
        rc = ImgEngine_MapResult(ImgWarp_Create(w, h, bits, all[0].type == FX_INFLATE, all[0].level, &warp));
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        if (!rc)
            rc = ImgBand_CopyWindowed(ws->pool, warp, warp_window, warp_produce, warp_end, NULL, job.reader, job.writer,
                                      ImgProgress_ToHost, &prog);
        ImgWarp_Free(warp);
    } else if (!rc) {
        int32_t window[3] = {st->save.above, IMG_BAND_HEIGHT, st->save.below};
        ImgHostProgress prog = {doc->saveProgress, doc->saveUser, 1, 0, 100, 0};
        rc = ImgBand_Copy(ws->pool, &st->save, window, whole ? NULL : &region, save_filter, NULL, job.reader,
                          job.writer, ImgProgress_ToHost, &prog);
    }
    if (!rc)
        rc = ImgSave_Finish(ws->library, ws->pool, v, doc->savePath, &job);
    ImgSave_Release(&job);
    chain_free(&st->save);
    if (rc && inMemory)
        ImgView_Restart(v);     /* the view's picture is the file's again, without the effects */
    /* the preview is made again; the applied list, the undo entry and the base stay */
    if (!st->selectionMode && st->base) {
        ImgImage *next = NULL;
        if (ImgEffects_RenderEffect(st, st->tried, &next) == IMGE_OK)
            st->preview = next;
    }
    return rc;
}

void release_entry(ImgPool *pool, void *record)
{
    ImgPool_Free(pool, record);
}

ImgResult ImgEffectsSession_OnClose(ImgDocument *doc, ImgWorkspace *ws)
{
    if (!ws)
        ws = doc->workspace;
    if (ws) {
        ImgUndoStack_Destroy(doc->undo);
        doc->undo = NULL;
        ImgSessionDisplay_DetachPool(ws, IMG_EFFECTS_RESERVE);
        ImgEffectsState *st = (ImgEffectsState *)doc->priv;
        if (st) {
            for (int i = 0; i < st->ext.count; ++i) {
                ImgExtEffect *e = &st->ext.entries[i];
                if (e->instance && e->ops.destroy)
                    e->ops.destroy(e->instance);
            }
            ImgPool_Free(ws->pool, st->ext.entries);
            ImgPool_Free(ws->pool, st->choices);
            release_image(&st->snapshot);
            release_image(&st->base);
            release_image(&st->preview);
            release_image(&st->working);
        }
        ImgPool_Free(ws->pool, doc->priv);
    }
    doc->priv = NULL;
    return IMGE_OK;
}

ImgResult ImgEffectsSession_Attach(ImgSession *s)
{
    ImgEffectsState *st = (ImgEffectsState *)ImgSessionDisplay_AttachEditing(
            s, sizeof(ImgEffectsState), release_entry, ImgEffectsSession_OnCommit, ImgEffectsSession_OnClose,
            ImgEffectsSession_OnDisplay, IMG_EFFECTS_RESERVE);
    if (!st)
        return IMGE_NO_MEMORY;
    st->selectionMode = 1;
    st->current = -1;
    st->ratio = 0x8000;
    st->ws = s->document->workspace;
    s->document->redrawHook = ImgEffectsSession_Redraw;
    s->document->scrollHook = on_scroll;
    return IMGE_OK;
}

ImgResult refuse(ImgSession *s)
{
    return state_of(s) ? IMGE_NOT_SUPPORTED : IMGE_NO_DOCUMENT;
}
ImgResult refuse_fit(ImgSession *s, uint32_t) { return refuse(s); }
ImgResult refuse_zoom(ImgSession *s, int) { return refuse(s); }
ImgResult refuse_display(ImgSession *s, ImgDisplayDesc *) { return refuse(s); }

} // namespace

/* The session's own slots over the common ones the factory filled in. */
static void ImgEffectsSession_InitOps(ImgEffectsOps *ops)
{
    ops->common.reset = ImgEffectsSession_Reset;
    ops->common.control = ImgEffectsSession_Control;
    ops->common.getDisplay = refuse_display;
    ops->common.getInfo = ImgEffectsSession_GetInfo;
    ops->common.undo = ImgEffectsSession_Undo;
    ops->common.setRect = ImgEffectsSession_SetRect;
    ops->common.imageToDisplay = ImgEffectsSession_ImageToDisplay;
    ops->common.displayToImage = ImgEffectsSession_DisplayToImage;
    ops->common.setFitMode = refuse_fit;
    ops->common.setZoom = refuse_zoom;
    ops->common.attach = ImgEffectsSession_Attach;
    ops->setChoices = ImgEffects_SetChoices;
    ops->setSelectionKind = ImgEffects_SetSelectionKind;
    ops->selectNone = ImgEffects_SelectNone;
    ops->selectNext = ImgEffects_SelectNext;
    ops->selectPrevious = ImgEffects_SelectPrevious;
    ops->selectLast = ImgEffects_SelectLast;
    ops->selectType = ImgEffects_SelectType;
    ops->registerEffect = ImgEffects_RegisterEffect;
    ops->reserved35 = ImgEffects_Reserved35;
    ops->setLevel = ImgEffects_SetLevel;
    ops->setChannel = ImgEffects_SetChannel;
    ops->getRange = ImgEffects_GetRange;
    ops->apply = ImgEffects_Apply;
    ops->discardAll = ImgEffects_DiscardAll;
}

ImgResult ImgEffectsSession_Create(ImgFwContext *ctx, ImgSession **out)
{
    if (!ctx || !out)
        return IMGE_BAD_ARGUMENT;
    ImgSession *s = NULL;
    ImgSessionOps *common = NULL;
    ImgResult rc = ImgSessions_New(ctx, (uint32_t)IMG_CLASS_EFFECTS, sizeof(ImgEffectsOps), 1, &s, &common);
    if (rc)
        return rc;
    ImgEffectsSession_InitOps((ImgEffectsOps *)common);
    *out = s;
    return IMGE_OK;
}
