/* Transcoding entry points and the MCU walks behind them: crop by whole MCUs, replaced regions
 * (single rectangle and bands), orientation transforms and colour re-encodes. */
#include <stdlib.h>
#include <string.h>

#include "jpegxcode.h"

// Division rounded up, for a >= 0 and b > 0: 17 by 8 is 24 / 8 = 3, 16 by 8 stays 2, and 0 stays
// 0. a + b - 1 has to fit an int.
static int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

// Separates a null handle (bad argument) from one that exists but was not initialised or opened.
// The callers rely on it before they touch either state.
static int check_open(ImgJpegDecoder *dec, ImgJpegEncoder *enc)
{
    if (!dec || !enc)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state || !enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    return IMG_JPEG_OK;
}

/* Tables from the decoder, the decoder's size, the headers; with divisors for bodies that code
 * new samples. A table that cannot be carried over unchanged refuses the operation. */
static int prepare(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int copyTables, int checked, int divisors)
{
    // With checked at 0 only IMG_JPEG_FAILED from the copy ends the operation; with it set, any
    // nonzero code does.
    if (copyTables) {
        int rc = ImgJpegEnc_CopyTables(enc, &dec->state->info);
        if (rc == IMG_JPEG_FAILED || (checked && rc))
            return rc ? rc : IMG_JPEG_FAILED;
    }
    // The JPEG frame header carries the picture size, so both values must be in the encoder state
    // before the headers are written.
    enc->state->width = dec->state->width;
    enc->state->height = dec->state->height;
    int rc = ImgJpegEnc_WriteHeaders(enc);
    if (rc)
        return rc;
    // Divisors are needed only where new samples get quantised. Bodies that hand over finished
    // coefficients pass 0 and skip this.
    if (divisors && !ImgJpegEnc_SetQuantiserMode(enc->state, enc->state->quantiserMode))
        return IMG_JPEG_FAILED;
    return IMG_JPEG_OK;
}

// Without a callback the answer is 0, meaning go on. A nonzero answer from the callback stops the
// walk and becomes the result of the whole operation.
static int progress(ImgJpegEncState *es, int done, int total)
{
    return es->progress ? es->progress(done, total, es->progressData) : 0;
}

// Takes a rectangle in the decoder's reduced output coordinates and leaves it in full-size pixels,
// snapped by ImgJpegDec_SnapRegionFull. The caller's array is overwritten, so passing it in again
// would scale it a second time when a reduction is set.
int ImgJpegXcode_SnapRect(ImgJpegDecoder *dec, int32_t rect[4])
{
    if (!dec || !rect)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    // Even entries are left and right, odd ones top and bottom. With reductionX 2, a left edge of
    // 10 becomes 20.
    for (int i = 0; i < 4; ++i)
        rect[i] *= i % 2 ? dec->reductionY : dec->reductionX;
    return ImgJpegDec_SnapRegionFull(dec, rect);
}

// Moves quantised coefficients from decoder to encoder without turning them into samples. They
// keep their meaning only under the same quantisation tables, so here any nonzero result of the
// table copy ends the crop. On return rect holds the snapped full-size area.
int ImgJpegXcode_Crop(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4])
{
    int rc = check_open(dec, enc);
    if (rc || !rect)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if ((rc = ImgJpegXcode_SnapRect(dec, rect)) != 0)
        return rc;
    // An empty area counts as success, and leaves before tables or headers reach the encoder.
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return IMG_JPEG_OK;
    if ((rc = ImgJpegEnc_CopyTables(enc, &dec->state->info)) != 0)
        return rc;
    ImgJpegDecState *ds = dec->state;
    ImgJpegEncState *es = enc->state;
    es->width = rect[2] - rect[0];
    es->height = rect[3] - rect[1];
    if ((rc = ImgJpegEnc_WriteHeaders(enc)) != 0)
        return rc;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV;
    // The far edges round up to take in a partly covered MCU. With 16-pixel MCUs, columns 16 to 40
    // give left 1 and right 3, so MCUs 1 and 2 are copied.
    int left = rect[0] / mw, top = rect[1] / mh, right = ceil_div(rect[2], mw), bottom = ceil_div(rect[3], mh);
    // Room for six blocks of 64 coefficients, as in 4:2:0 with four luma and two chroma blocks;
    // blocksPerMcu must not exceed that.
    int16_t mcu[6 * 64];
    for (int i = top; i < bottom; ++i) {
        if ((rc = progress(es, i, bottom)) != 0)
            return rc;
        for (int j = left; j < right; ++j) {
            // A block is 64 values of two bytes, hence 128. Clearing makes a coefficient that the
            // fetch leaves unwritten read as zero and not as the previous MCU's value.
            memset(mcu, 0, (size_t)ds->blocksPerMcu * 128);
            if (!ImgJpegDec_FetchMcu(ds, mcu, j, i) || !ImgJpegEnc_EncodeMcu(es, mcu))
                return IMG_JPEG_FAILED;
        }
    }
    // Reports completion. The callback's answer is returned, so it can still turn a finished crop
    // into a nonzero result.
    return progress(es, 1, 1);
}

// Needs only an initialised decoder, so the size can be asked for before an encoder is opened. The
// truth value from ImgJpegXform_GetSize is turned into a status code.
int ImgJpegXcode_GetTransformSize(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int type, int32_t size[2])
{
    (void)enc;
    if (!dec || !size)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!dec->initialised || !dec->state)
        return IMG_JPEG_NOT_INITIALISED;
    return ImgJpegXform_GetSize(dec->state, size, type) ? IMG_JPEG_OK : IMG_JPEG_FAILED;
}

// ImgJpegXform_Prepare runs after the tables are copied and before the headers go out, so what it
// changes in the encoder state is in place when they are written. ImgJpegXform_Run then produces
// the body.
int ImgJpegXcode_Transform(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int type)
{
    int rc = check_open(dec, enc);
    if (rc)
        return rc;
    if ((rc = ImgJpegEnc_CopyTables(enc, &dec->state->info)) != 0)
        return rc;
    if (!ImgJpegXform_Prepare(dec->state, enc->state, type))
        return IMG_JPEG_OK;
    if ((rc = ImgJpegEnc_WriteHeaders(enc)) != 0)
        return rc;
    return ImgJpegXform_Run(dec->state, enc->state, type);
}

// This and the next two re-encodes share one shape: check, let prepare copy tables and size and
// write the headers, then give both states to the matching ImgJpegXform call. A failure in that
// last call comes after the headers were written.
int ImgJpegXcode_ContrastAll(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double k, double b)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_ContrastAll(dec->state, enc->state, k, b);
}

int ImgJpegXcode_LumaLinear(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double k, double b)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_LumaLinear(dec->state, enc->state, k, b);
}

int ImgJpegXcode_ChromaShift(ImgJpegDecoder *dec, ImgJpegEncoder *enc, double u, double w)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_ChromaShift(dec->state, enc->state, u, w);
}

int ImgJpegXcode_RgbGainOffset(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const double gains[3],
                               const double offsets[3])
{
    int rc = check_open(dec, enc);
    if (rc || !gains || !offsets)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    // Colour type 1 is the one-component case, which has no RGB channels to scale. It is refused
    // before prepare, so no headers are written.
    if (enc->state->colourType == 1)
        return IMG_JPEG_FAILED;
    if ((rc = prepare(dec, enc, 1, 0, 0)) != 0)
        return rc;
    return ImgJpegXform_RgbGainOffset(dec->state, enc->state, gains, offsets);
}

/* ---- replaced regions ---- */

typedef struct McuRect { int l, t, r, b; const ImgJpegReplacement *rec; } McuRect;

// The values index kArenaNeed, so both must keep the same order. BLOCKS is ready quantised
// coefficients; PIXELS and YCC are interleaved samples; PLANES has three planes at full picture
// resolution, COMPONENTS has planes at each component's own sampled size.
enum { LAYOUT_BLOCKS, LAYOUT_PIXELS, LAYOUT_PLANES, LAYOUT_YCC, LAYOUT_COMPONENTS };

/* what each layout needs of the arena besides its own buffers */
static const size_t kArenaNeed[5] = {1536, 1216, 1344, 1216, 1344};

// The encoder's mode picks the quantiser that runs; both take the whole MCU's samples and report
// success as nonzero.
static int quantise(ImgJpegEncState *es, const uint8_t *samples, int16_t *coefs)
{
    return es->quantiserMode ? ImgJpegEnc_QuantiseMcuAlt(es, samples, coefs)
                             : ImgJpegEnc_QuantiseMcu(es, samples, coefs);
}

/* Component planes: each block from 8 rows of its own plane; rows and columns past the picture
 * repeat the component's last real ones. */
static int fetch_components(ImgJpegDecState *ds, ImgJpegEncState *es, const ImgJpegReplacement *rec, int i, int j,
                            int di, int dj, uint8_t *samples)
{
    uint8_t *out = samples;
    for (int c = 0; c < es->componentCount; ++c) {
        const ImgJpegComponent *comp = &es->components[c];
        int h = comp->h, v = comp->v;
        // Size of this component's plane, rounded up: a picture 35 wide with h 1 and maxH 2 has
        // (35 + 1) / 2 = 18 chroma columns.
        int pw = ceil_div(ds->width * h, ds->maxH), ph = ceil_div(ds->height * v, ds->maxV);
        int lastReal = 0;
        for (int b = 0; b < v; ++b) {
            // Counts the plane rows left for this block row. With 18 plane rows, v 2 and i 1,
            // block row 0 has 2 real rows, so its rows 2 to 7 repeat row 1; block row 1 gets -6
            // and takes all eight from lastReal, which is still 1.
            int real = ph - 8 * v * i - 8 * b;
            if (real > 8) real = 8;
            const uint8_t *rows[8];
            for (int r = 0; r < 8; ++r) {
                int dr = r < real ? 8 * b + r : (real > 0 ? 8 * b + real - 1 : lastReal);
                // di and dj count MCUs from the rectangle's corner and locate the data, whereas i
                // and j are picture positions and decide where the real samples end.
                rows[r] = rec->data[c] + (size_t)rec->stride[c] * (size_t)(8 * v * di + dr) + (size_t)8 * h * dj;
            }
            if (real > 0)
                lastReal = 8 * b + real - 1;
            for (int k = 0; k < h; ++k) {
                // Same reckoning across: with 18 plane columns, h 2 and j 1, the first block has 2
                // real columns, and the second comes to -6, clamped to 0.
                int cols = pw - 8 * h * j - 8 * k;
                if (cols > 8) cols = 8;
                if (cols < 0) cols = 0;
                const uint8_t *rowp[8];
                for (int r = 0; r < 8; ++r)
                    rowp[r] = rows[r] + 8 * k;
                if (!ImgJpegEnc_FetchComponentBlocks(es, rowp, out, cols))
                    return 0;
                // Blocks are laid down by component, then row, then column, which is the order of
                // blocks inside a JPEG MCU.
                out += 64;
            }
        }
    }
    return 1;
}

/* Rebuilds the covered MCU (j, i) from the caller's data into quantised coefficients. */
static int rebuild_mcu(ImgJpegDecState *ds, ImgJpegEncState *es, const McuRect *hit, int layout, int i, int j,
                       const uint8_t **tab, int16_t *coefs, uint8_t *samples)
{
    const ImgJpegReplacement *rec = hit->rec;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV, B = ds->blocksPerMcu;
    // Position within the rectangle. The replacement data starts at the rectangle's corner, not at
    // the picture's.
    int di = i - hit->t, dj = j - hit->l;
    if (layout == LAYOUT_BLOCKS) {
        // stride[0] is the byte distance between MCU rows, and MCUs lie B * 128 bytes apart within
        // a row: with 6 blocks, the MCU at dj 2 starts at byte 1536. Clearing the low bit keeps
        // the offset even for 16-bit values. These coefficients bypass quantise.
        size_t off = ((size_t)di * rec->stride[0] + (size_t)dj * B * 128) & ~(size_t)1;
        memcpy(coefs, rec->data[0] + off, (size_t)B * 128);
        return 1;
    }
    int ok;
    if (layout == LAYOUT_COMPONENTS) {
        ok = fetch_components(ds, es, rec, i, j, di, dj, samples);
    } else {
        // Real samples in an MCU that the picture edge may cut: height 100 with 16-row MCUs leaves
        // 4 rows in MCU row 6.
        int realRows = ds->height - mh * i < mh ? ds->height - mh * i : mh;
        int realCols = ds->width - mw * j < mw ? ds->width - mw * j : mw;
        int grey = ds->colourType == 1;
        int bpp = layout == LAYOUT_PLANES || grey ? 1 : 3;
        int planes = layout == LAYOUT_PLANES && es->componentCount != 1 ? 3 : 1;
        // tab has 16 row pointers per plane. Rows past the picture point at the last real row
        // again, so the caller's data needs no padding rows below the edge.
        for (int p = 0; p < planes; ++p)
            for (int r = 0; r < mh; ++r)
                tab[16 * p + r] = rec->data[p] +
                                  (size_t)rec->stride[p] * (size_t)(mh * di + (r < realRows ? r : realRows - 1)) +
                                  (size_t)dj * mw * bpp;
        // Only missing columns call for the edge variant, because missing rows were already
        // replaced in tab.
        if (layout == LAYOUT_YCC) {
            if (realCols < mw)
                ImgJpegEnc_FetchYccMcuEdge(es, samples, tab, realRows, realCols);
            else
                ImgJpegEnc_FetchYccMcu(es, samples, tab);
            ok = 1;
        } else if (es->componentCount == 1) {
            // Tested before the layout, so a one-component picture takes this route for both
            // PLANES and PIXELS.
            ok = ImgJpegEnc_FetchGreyBlock(es, tab, samples, realRows, realCols);
        } else if (layout == LAYOUT_PLANES) {
            ok = ImgJpegEnc_FetchPlanarMcu(es, tab, tab + 16, tab + 32, samples, realRows, realCols);
        } else {
            ok = ImgJpegEnc_FetchBgrMcu(es, tab, samples, realRows, realCols);
        }
    }
    return ok && quantise(es, samples, coefs);
}

/* Walks MCU rows [i0, i1): covered MCUs are rebuilt from the replacement data, the others are
 * carried over as they are (through the sparse index when asked). */
static int replace_walk(ImgJpegDecState *ds, ImgJpegEncState *es, const McuRect *rects, int count, int layout,
                        int i0, int i1, int withProgress, int sparse)
{
    // Compared before the pushes, so an arena that is too small is turned down before any MCU is
    // coded. The free space must exceed the listed need, not just equal it.
    if (ImgJpegArena_Available(ds->arena) <= kArenaNeed[layout])
        return IMG_JPEG_NO_MEMORY;
    const uint8_t **tab = (const uint8_t **)ImgJpegArena_Push(ds->arena, 3 * 16 * sizeof(uint8_t *));
    // 768 bytes are six blocks of 64 two-byte coefficients; the 384 below are the same six blocks
    // as one-byte samples.
    int16_t *coefs = (int16_t *)ImgJpegArena_Push(ds->arena, 768);
    uint8_t *samples = (uint8_t *)ImgJpegArena_Push(ds->arena, 384);
    int rc = IMG_JPEG_OK;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV, nc = ceil_div(ds->width, mw), nr = ceil_div(ds->height, mh);
    int B = ds->blocksPerMcu;
    if (!tab || !coefs || !samples) {
        rc = IMG_JPEG_NO_MEMORY;
        goto out;
    }
    for (int i = i0; i < i1 && !rc; ++i) {
        if (withProgress && (rc = progress(es, i, nr)) != 0)
            break;
        // Unchanged MCUs are coded again along with the replaced ones, because JPEG stores each DC
        // value as a difference from the previous block of its component. A changed MCU alters the
        // code of its successor, so the order must stay left to right, top to bottom.
        for (int j = 0; j < nc; ++j) {
            const McuRect *hit = NULL;
            // The first match ends the search, so where rectangles overlap the earlier record
            // wins.
            for (int k = 0; k < count && !hit; ++k)
                if (rects[k].l <= j && j < rects[k].r && rects[k].t <= i && i < rects[k].b)
                    hit = &rects[k];
            int ok;
            if (!hit) {
                memset(coefs, 0, (size_t)B * 128);
                // The fetch calls take the column first, then the row; rebuild_mcu takes them the
                // other way round.
                ok = sparse ? ImgJpegDec_FetchMcuSparse(ds, coefs, j, i) : ImgJpegDec_FetchMcu(ds, coefs, j, i);
            } else {
                ok = rebuild_mcu(ds, es, hit, layout, i, j, tab, coefs, samples);
            }
            if (!ok || !ImgJpegEnc_EncodeMcu(es, coefs)) {
                rc = IMG_JPEG_FAILED;
                break;
            }
        }
    }
    if (!rc && withProgress)
        rc = progress(es, 1, 1);
out:
    // Released in the reverse order of the pushes. Failures and callback stops come through here
    // too, so the arena is given back on those paths as well.
    ImgJpegArena_Pop(ds->arena, samples);
    ImgJpegArena_Pop(ds->arena, coefs);
    ImgJpegArena_Pop(ds->arena, tab);
    return rc;
}

/* The rectangle in MCUs; list forms round the right and bottom edges down. */
static McuRect mcu_rect(const ImgJpegDecState *ds, const ImgJpegReplacement *r, int roundDown)
{
    // With 16-pixel MCUs a right edge of 40 becomes 3 when rounded up and 2 when rounded down; in
    // the second case the partly covered MCU keeps the source picture's content. The result points
    // at the record, which must outlive it.
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV;
    McuRect m = {r->left / mw, r->top / mh, roundDown ? r->right / mw : ceil_div(r->right, mw),
                 roundDown ? r->bottom / mh : ceil_div(r->bottom, mh), r};
    return m;
}

/* the data a layout needs of a record: one plane, or three for a colour picture's planes */
static int record_has_data(const ImgJpegDecState *ds, const ImgJpegReplacement *r, int layout)
{
    if (!r->data[0])
        return 0;
    if ((layout == LAYOUT_PLANES || layout == LAYOUT_COMPONENTS) && ds->colourType != 1)
        return r->data[1] && r->data[2];
    return 1;
}

// Common path of the single-rectangle forms. Argument, snapping and size checks come before
// prepare, so a refusal there writes no headers. The caller's rect is changed to the snapped area.
static int paste_record(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], ImgJpegReplacement *rec,
                        int layout, int copyTables)
{
    int rc = check_open(dec, enc);
    if (rc || !rect)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if (!record_has_data(dec->state, rec, layout))
        return IMG_JPEG_BAD_ARGUMENT;
    if ((rc = ImgJpegDec_SnapRegionFull(dec, rect)) != 0)
        return rc;
    // Measured against the snapped rectangle, which can differ from the one asked for; the walk
    // reads data for whole covered MCUs.
    if (rec->dataWidth < rect[2] - rect[0] || rec->dataHeight < rect[3] - rect[1])
        return IMG_JPEG_FAILED;
    // With copyTables 0 the encoder keeps the tables it already has. Block data needs no divisors.
    if ((rc = prepare(dec, enc, copyTables, 0, layout != LAYOUT_BLOCKS)) != 0)
        return rc;
    rec->left = rect[0];
    rec->top = rect[1];
    rec->right = rect[2];
    rec->bottom = rect[3];
    McuRect m = mcu_rect(dec->state, rec, 0);
    int nr = ceil_div(dec->state->height, 8 * dec->state->maxV);
    // An empty rectangle passes a count of 0: nothing is replaced, and the whole picture is still
    // carried over.
    return replace_walk(dec->state, enc->state, &m, rect[2] > rect[0] && rect[3] > rect[1] ? 1 : 0, layout, 0, nr, 1,
                        0);
}

static int paste_single(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *data, int width,
                        int height, int stride, int layout, int copyTables)
{
    ImgJpegReplacement rec = {0, 0, 0, 0, 1, width, height, {stride, 0, 0}, {data, NULL, NULL}};
    return paste_record(dec, enc, rect, &rec, layout, copyTables);
}

static int paste_three(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], uint8_t *const planes[3],
                       int width, int height, const int strides[3], int layout)
{
    // The arrays are read to build the record just below, so they are tested here, ahead of the
    // checks in paste_record.
    if (!planes || !strides)
        return IMG_JPEG_BAD_ARGUMENT;
    ImgJpegReplacement rec = {0, 0, 0, 0, 3, width, height, {strides[0], strides[1], strides[2]},
                              {planes[0], planes[1], planes[2]}};
    return paste_record(dec, enc, rect, &rec, layout, 1);
}

/* List forms: every record is checked against the picture before anything is written. */
static int paste_list(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                      int layout, int sparse)
{
    int rc = check_open(dec, enc);
    if (rc || !records)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    // An empty list is a failure here, unlike in the band forms, where it means a band without
    // replacements.
    if (count <= 0)
        return IMG_JPEG_FAILED;
    ImgJpegDecState *ds = dec->state;
    // Limits for the records' data are in the decoder's reduced output size: width 101 with
    // reductionX 2 allows 51.
    int outW = ceil_div(ds->width, ds->reductionX), outH = ceil_div(ds->height, ds->reductionY);
    for (int k = 0; k < count; ++k) {
        if (!record_has_data(ds, &records[k], layout))
            return IMG_JPEG_BAD_ARGUMENT;
        if (records[k].dataWidth > outW || records[k].dataHeight > outH)
            return IMG_JPEG_FAILED;
    }
    // Edges are turned into MCUs once, so the walk only compares integers. The entries point into
    // the caller's records, which must stay unchanged until the walk ends.
    McuRect *rects = (McuRect *)calloc((size_t)count, sizeof(McuRect));
    if (!rects)
        return IMG_JPEG_NO_MEMORY;
    for (int k = 0; k < count; ++k)
        rects[k] = mcu_rect(ds, &records[k], 1);
    rc = prepare(dec, enc, 1, 0, layout != LAYOUT_BLOCKS);
    if (!rc)
        rc = replace_walk(ds, enc->state, rects, count, layout, 0, ceil_div(ds->height, 8 * ds->maxV), 1, sparse);
    // Reached whether prepare failed or the walk ran, so the list is released either way.
    free(rects);
    return rc;
}

int ImgJpegXcode_PasteBlocksList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                 int count)
{
    return paste_list(dec, enc, records, count, LAYOUT_BLOCKS, 0);
}

// The one list form that lets the caller choose the sparse fetch for MCUs outside the rectangles;
// the others pass 0.
int ImgJpegXcode_PasteYccPixelsList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                    int count, int sparse)
{
    return paste_list(dec, enc, records, count, LAYOUT_YCC, sparse);
}

int ImgJpegXcode_PasteComponentPlanesList(ImgJpegDecoder *dec, ImgJpegEncoder *enc,
                                          const ImgJpegReplacement *records, int count)
{
    return paste_list(dec, enc, records, count, LAYOUT_COMPONENTS, 0);
}

int ImgJpegXcode_PastePlanesList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                 int count)
{
    return paste_list(dec, enc, records, count, LAYOUT_PLANES, 0);
}

int ImgJpegXcode_PastePixelsList(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                 int count)
{
    return paste_list(dec, enc, records, count, LAYOUT_PIXELS, 0);
}

// Takes each plane at its component's own sampled size, so subsampled chroma planes are smaller
// than luma. PastePlanes below steps through three planes of equal resolution.
int ImgJpegXcode_PasteComponentPlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4],
                                      uint8_t *const planes[3], int width, int height, const int strides[3])
{
    return paste_three(dec, enc, rect, planes, width, height, strides, LAYOUT_COMPONENTS);
}

int ImgJpegXcode_PastePlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], uint8_t *const planes[3],
                             int width, int height, const int strides[3])
{
    return paste_three(dec, enc, rect, planes, width, height, strides, LAYOUT_PLANES);
}

int ImgJpegXcode_PasteYccPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *data,
                                int width, int height, int stride)
{
    return paste_single(dec, enc, rect, data, width, height, stride, LAYOUT_YCC, 1);
}

// The block count must match because MCUs are copied as fixed runs of blocksPerMcu * 128 bytes;
// another count would shift every later MCU. The encoder's present tables stay, as no table copy
// is asked for.
int ImgJpegXcode_PasteBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const int16_t *blocks,
                             int width, int height, int stride, int blocksPerMcu)
{
    int rc = check_open(dec, enc);
    if (rc)
        return rc;
    if (blocksPerMcu != dec->state->blocksPerMcu)
        return IMG_JPEG_FAILED;
    return paste_single(dec, enc, rect, (const uint8_t *)blocks, width, height, stride, LAYOUT_BLOCKS, 0);
}

// Pastes coefficients quantised with another picture's tables, after converting them in the
// caller's buffer. The buffer is changed for good: passing it in again would convert it twice.
int ImgJpegXcode_PasteForeignBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, ImgJpegDecoder *other,
                                    int32_t rect[4], int16_t *blocks, int width, int height, int stride,
                                    int blocksPerMcu)
{
    int rc = check_open(dec, enc);
    if (rc || !other || !blocks || !rect)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    if (!other->initialised || !other->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegDecState *os = other->state, *ds = dec->state;
    if (blocksPerMcu != ds->blocksPerMcu || os->blocksPerMcu != ds->blocksPerMcu)
        return IMG_JPEG_FAILED;
    // A copy is snapped for the size check and the loop bounds; the caller's rect is left for
    // paste_single to snap.
    int32_t snapped[4] = {rect[0], rect[1], rect[2], rect[3]};
    if ((rc = ImgJpegDec_SnapRegionFull(dec, snapped)) != 0)
        return rc;
    // Tested before the conversion, so a refusal here leaves the blocks as they were.
    if (width < snapped[2] - snapped[0] || height < snapped[3] - snapped[1])
        return IMG_JPEG_FAILED;
    /* the blocks carry the other picture's quantisation: bring them to this picture's */
    int rows = ceil_div(snapped[3] - snapped[1], 8 * os->maxV), cols = ceil_div(snapped[2] - snapped[0], 8 * os->maxH);
    for (int i = 0; i < rows; ++i) {
        // stride counts bytes, hence the byte pointer before the cast back to coefficients.
        int16_t *row = (int16_t *)((uint8_t *)blocks + (size_t)stride * i);
        for (int j = 0; j < cols; ++j)
            for (int k = 0; k < blocksPerMcu; ++k) {
                int16_t *blk = row + ((size_t)j * blocksPerMcu + k) * 64;
                // mcuMembership maps a block's place in the MCU to its component, and so to its
                // table. s is the step the value was quantised with, t the step it must be
                // expressed in. For a positive value, adding t / 2 rounds to nearest: 3 with s 16
                // and t 10 gives (5 + 48) / 10 = 5. No t entry may be 0.
                const uint16_t *s = os->components[os->mcuMembership[k]].quant->q;
                const uint16_t *t = ds->components[ds->mcuMembership[k]].quant->q;
                for (int c = 0; c < 64; ++c)
                    blk[c] = (int16_t)(((int32_t)(t[c] / 2) + (int32_t)s[c] * blk[c]) / (int32_t)t[c]);
            }
    }
    return paste_single(dec, enc, rect, (const uint8_t *)blocks, width, height, stride, LAYOUT_BLOCKS, 0);
}

int ImgJpegXcode_PastePixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, int32_t rect[4], const uint8_t *pixels,
                             int width, int height, int stride)
{
    return paste_single(dec, enc, rect, pixels, width, height, stride, LAYOUT_PIXELS, 1);
}

// Writes tables and headers once and resets the row counter that later band calls advance. The
// layout is chosen per band and unknown here, so divisors are always set up.
int ImgJpegXcode_BeginBands(ImgJpegDecoder *dec, ImgJpegEncoder *enc)
{
    int rc = check_open(dec, enc);
    if (rc || (rc = prepare(dec, enc, 1, 0, 1)) != 0)
        return rc;
    enc->state->rowsDone = 0;
    return IMG_JPEG_OK;
}

// Codes the next strip of the picture, starting where the last successful call stopped. Bands go
// top to bottom between BeginBands and EndBands, since their MCUs are appended to one stream.
static int band(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                int bandHeight, int layout)
{
    int rc = check_open(dec, enc);
    if (rc || (count > 0 && !records) || count < 0)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    ImgJpegDecState *ds = dec->state;
    ImgJpegEncState *es = enc->state;
    int outW = ceil_div(ds->width, ds->reductionX), outH = ceil_div(ds->height, ds->reductionY);
    // The band covers rows d to e, cut off at the picture's end: with 100 output rows and a band
    // height of 64, the calls cover 0 to 64 and 64 to 100.
    int d = es->rowsDone, e = d + bandHeight < outH ? d + bandHeight : outH;
    if (bandHeight <= 0)
        return IMG_JPEG_FAILED;
    for (int k = 0; k < count; ++k) {
        const ImgJpegReplacement *r = &records[k];
        if (!record_has_data(ds, r, layout))
            return IMG_JPEG_BAD_ARGUMENT;
        // A record has to lie wholly inside this band; rows above d belong to MCUs that are
        // already coded.
        if (r->left < 0 || r->top < d || r->right > outW || r->bottom > e || r->dataHeight > bandHeight)
            return IMG_JPEG_FAILED;
    }
    int mh = 8 * ds->maxV;
    McuRect *rects = NULL;
    // No records is valid: rects stays null, and the band's MCUs are all carried over.
    if (count) {
        rects = (McuRect *)calloc((size_t)count, sizeof(McuRect));
        if (!rects)
            return IMG_JPEG_FAILED;
        for (int k = 0; k < count; ++k)
            rects[k] = mcu_rect(ds, &records[k], 0);
    }
    // With 16-row MCUs and no reduction, bands 0 to 64 and 64 to 100 walk MCU rows 0 to 4 and 4 to
    // 7, upper ends excluded. The band height should be a multiple of the MCU height, so that two
    // bands do not share an MCU row. Progress is left out.
    rc = replace_walk(ds, es, rects, count, layout, d / mh, ceil_div(e, mh), 0, 0);
    free(rects);
    // Advances only on success; after a failure the counter still names the start of this band.
    if (!rc)
        es->rowsDone = e;
    return rc;
}

int ImgJpegXcode_BandPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_PIXELS);
}

int ImgJpegXcode_BandBlocks(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_BLOCKS);
}

int ImgJpegXcode_BandPlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records, int count,
                            int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_PLANES);
}

int ImgJpegXcode_BandYccPixels(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                               int count, int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_YCC);
}

int ImgJpegXcode_BandComponentPlanes(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const ImgJpegReplacement *records,
                                     int count, int bandHeight)
{
    return band(dec, enc, records, count, bandHeight, LAYOUT_COMPONENTS);
}

// Moves the counter to the last output row and codes nothing, so the bands must have covered the
// picture before this call.
int ImgJpegXcode_EndBands(ImgJpegDecoder *dec, ImgJpegEncoder *enc)
{
    int rc = check_open(dec, enc);
    if (rc)
        return rc;
    enc->state->rowsDone = ceil_div(dec->state->height, dec->state->reductionY);
    return IMG_JPEG_OK;
}

// Works from one caller buffer to another and writes no headers here. Width and height are snapped
// as a rectangle at the origin, and the snapped size is what ImgJpegXform_BufferRun receives.
int ImgJpegXcode_TransformBuffer(ImgJpegDecoder *dec, ImgJpegEncoder *enc, const int16_t *src, int16_t *dst,
                                 int width, int height, int stride, int type)
{
    int rc = check_open(dec, enc);
    if (rc || !src || !dst)
        return rc ? rc : IMG_JPEG_BAD_ARGUMENT;
    int32_t rect[4] = {0, 0, width, height};
    if ((rc = ImgJpegDec_SnapRegionFull(dec, rect)) != 0)
        return rc;
    return ImgJpegXform_BufferRun(dec->state, enc->state, src, dst, rect[2] - rect[0], rect[3] - rect[1], stride, type);
}
