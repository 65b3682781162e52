/* Orientation transforms on quantised coefficients, and the colour re-encodes that pass each MCU
 * through samples and back. */
#include <math.h>
#include <string.h>

#include "jpegxcode.h"

// Turns and mirrors pictures by rearranging quantised coefficients, and changes colours by taking
// each MCU to samples and back. For an orientation change, the prepare step sets the encoder's
// size and layout, then the run walks output MCUs in raster order, finds the source MCU and the
// block inside it, turns the block and encodes it. The buffer variant does the same between two
// coefficient arrays. The colour functions build tables or a matrix and share one walk that
// decodes, maps, requantises and encodes. Scratch memory comes from the decoder's arena and is
// popped in reverse order of the pushes.
static int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

// True for the types that exchange width and height. Size, sampling factors, quantiser tables and
// block maps all depend on this one test, so a new turning type has to be added here.
static int transposes(int type)
{
    return type == 3 || type == 5 || type == 6 || type == 7;
}

// Works from the decoder state alone, so the size can be asked for before the encoder is set up.
// The result is zeroed first, so a bad type leaves 0 by 0. With a 100 by 50 picture and 16 by 16
// MCUs, wt is 96 and ht is 48: type 3 gives 48 by 100 and type 5 gives 50 by 96.
int ImgJpegXform_GetSize(ImgJpegDecState *ds, int32_t size[2], int type)
{
    if (!ds || !size)
        return 0;
    size[0] = size[1] = 0;
    if (ds->maxH <= 0 || ds->maxV <= 0 || type < 0 || type > 7)
        return 0;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV;
    int w = ds->width, h = ds->height, wt = w / mw * mw, ht = h / mh * mh;
    switch (type) {
    case 0: size[0] = w; size[1] = h; break;
    case 1: size[0] = wt; size[1] = h; break;
    case 2: size[0] = w; size[1] = ht; break;
    // The source's bottom edge becomes the left edge, so it is the source height that loses its
    // partial MCU.
    case 3: size[0] = ht; size[1] = w; break;
    case 4: size[0] = wt; size[1] = ht; break;
    case 5: size[0] = h; size[1] = wt; break;
    case 6: size[0] = h; size[1] = w; break;
    default: size[0] = ht; size[1] = wt; break;
    }
    return 1;
}

int ImgJpegXform_TransposeHeader(ImgJpegDecState *ds, ImgJpegEncState *es)
{
    if (!ds || !es)
        return 0;
    es->width = ds->height;
    es->height = ds->width;
    int mh = 0, mv = 0;
    // Stops at the smaller component count, so neither array is read past what it holds.
    for (int i = 0; i < ds->componentCount && i < es->componentCount; ++i) {
        ImgJpegComponent *c = &es->components[i];
        // A component sampled 2 across and 1 down becomes 1 across and 2 down, matching the way
        // its blocks are rearranged.
        c->h = ds->components[i].v;
        c->v = ds->components[i].h;
        c->mcuWidth = ds->components[i].mcuHeight;
        c->mcuHeight = ds->components[i].mcuWidth;
        if (c->h > mh) mh = c->h;
        if (c->v > mv) mv = c->v;
    }
    // These hold the largest sampling factors, not pixels, which is why users multiply them by 8.
    es->mcuWidth = mh;
    es->mcuHeight = mv;
    if (es->samplingMode == 2)
        es->samplingMode = 3;
    else if (es->samplingMode == 3)
        es->samplingMode = 2;
    for (int j = 0; j < 3; ++j) {
        ImgJpegQuantTable *src = j < ds->info.quant->capacity ? ds->info.quant->tables[j] : NULL;
        ImgJpegQuantTable *dst = j < es->quant->capacity ? es->quant->tables[j] : NULL;
        if (!src || !dst)
            continue;
        // A coefficient moves from row m, column k to row k, column m, so its divisor has to move
        // with it: src q[1] goes to dst q[8]. Without this the coefficients would be scaled by the
        // wrong steps. src and dst must be different tables.
        for (int k = 0; k < 8; ++k)
            for (int m = 0; m < 8; ++m)
                dst->q[8 * k + m] = src->q[8 * m + k];
        // The table's contents have changed, so its written mark is cleared.
        dst->written = 0;
    }
    es->quant->defined = ds->info.quant->defined;
    return 1;
}

int ImgJpegXform_Prepare(ImgJpegDecState *ds, ImgJpegEncState *es, int type)
{
    if (!ds || !es || type < 0 || type > 7)
        return 0;
    // The encoder header is left as it stands, with no trimming, for a plain copy.
    if (type == 0)
        return 1;
    if (transposes(type) && !ImgJpegXform_TransposeHeader(ds, es))
        return 0;
    // Guards the divisions below against a zero MCU size.
    if (es->mcuWidth <= 0 || es->mcuHeight <= 0)
        return 0;
    // Runs after the transposed header is in place, so it trims the output width in output MCUs.
    // With mcuWidth 2, a width of 100 becomes 100 / 16 * 16 = 96; a width below one MCU becomes 0.
    if (type == 1 || type == 3 || type == 4 || type == 7)
        es->width = es->width / (8 * es->mcuWidth) * (8 * es->mcuWidth);
    if (type == 2 || type == 4 || type == 5 || type == 7)
        es->height = es->height / (8 * es->mcuHeight) * (8 * es->mcuHeight);
    return 1;
}

// Uses two properties of the DCT: transposing the samples transposes the coefficients, and
// mirroring them negates the odd frequencies along that direction. Values are only moved and
// negated, so no precision is lost. u is the output row (vertical frequency) and v the column.
void ImgJpegXform_TurnBlock(int16_t *out, const int16_t *in, int type)
{
    for (int u = 0; u < 8; ++u) {
        for (int v = 0; v < 8; ++v) {
            int t = transposes(type) || type == 6;
            int16_t s = t ? in[8 * v + u] : in[8 * u + v];
            int neg;
            switch (type) {
            // The transpose is applied first and the mirror second, which makes a quarter turn.
            // For type 3, out[1] is -in[8].
            case 1: case 3: neg = v & 1; break;
            case 2: case 5: neg = u & 1; break;
            // Two mirrors apply, so the signs cancel where u and v are both odd. The DC term, at u
            // = v = 0, keeps its sign for these types.
            case 4: case 7: neg = (u + v) & 1; break;
            default: neg = 0; break;
            }
            out[8 * u + v] = (int16_t)(neg ? -s : s);
        }
    }
}

/* For each output block of the MCU, the input block it takes (components keep their order and
 * their block counts; the per-component layout exchanges rows and columns for turning types).
 * Blocks past the six an MCU can hold keep the map's entries as they were. */
void ImgJpegXform_BlockMap(const ImgJpegEncState *es, int type, int map[6])
{
    // Index of the current component's first block within the MCU; it advances by h * v as
    // components follow one another.
    int p = 0;
    for (int c = 0; c < es->componentCount; ++c) {
        int h = es->components[c].h, v = es->components[c].v;
        // h and v describe the output layout, so for a turning type the input had v blocks across.
        // Using h here would pick wrong blocks when h and v differ.
        int hin = transposes(type) ? v : h;
        for (int r = 0; r < v; ++r) {
            for (int col = 0; col < h; ++col) {
                int ir, ic;
                switch (type) {
                case 1: ir = r; ic = h - 1 - col; break;
                case 2: ir = v - 1 - r; ic = col; break;
                // With 2 by 2 luma and single chroma blocks, type 3 gives the map 2, 0, 3, 1, 4,
                // 5: the lower left input block moves to the upper left.
                case 3: ir = h - 1 - col; ic = r; break;
                case 4: ir = v - 1 - r; ic = h - 1 - col; break;
                case 5: ir = col; ic = v - 1 - r; break;
                case 6: ir = col; ic = r; break;
                case 7: ir = h - 1 - col; ic = v - 1 - r; break;
                default: ir = r; ic = col; break;
                }
                if (p + r * h + col < 6)
                    map[p + r * h + col] = p + ir * hin + ic;
            }
        }
        p += h * v;
    }
}

// Inverse lookup: given output column j and row i, finds the source MCU to read. nc and nr count
// output MCUs, so for a turning type the source has nr columns and nc rows. With type 3 and an
// output 3 across and 2 down, output (0, 0) reads source column 0, row 2. After trimming, the last
// index is the last whole MCU, so a partial one is not reached on a reversed axis.
static void source_mcu(int type, int j, int i, int nc, int nr, int *col, int *row)
{
    switch (type) {
    case 1: *col = nc - 1 - j; *row = i; break;
    case 2: *col = j; *row = nr - 1 - i; break;
    case 3: *col = i; *row = nc - 1 - j; break;
    case 4: *col = nc - 1 - j; *row = nr - 1 - i; break;
    case 5: *col = nr - 1 - i; *row = j; break;
    case 6: *col = i; *row = j; break;
    case 7: *col = nr - 1 - i; *row = nc - 1 - j; break;
    default: *col = j; *row = i; break;
    }
}

void ImgJpegXform_RotateBlocks(int16_t *out, ImgJpegEncState *es, const int16_t *in, const int *map, int type)
{
    if (type < 3 || type > 5 || !es)
        return;
    for (int b = 0; b < es->blocksPerMcu; ++b)
        ImgJpegXform_TurnBlock(out + 64 * b, in + 64 * map[b], type);
}

// A nonzero answer from the callback stops the work and becomes the caller's return code. Without
// a callback the work carries on.
static int progress(ImgJpegEncState *es, int done, int total)
{
    return es->progress ? es->progress(done, total, es->progressData) : 0;
}

int ImgJpegXform_Run(ImgJpegDecState *ds, ImgJpegEncState *es, int type)
{
    if (!ds || !es)
        return IMG_JPEG_FAILED;
    if (type < 0 || type > 7)
        return IMG_JPEG_OK;
    // The two buffers below take 1536 bytes: six blocks of 64 coefficients at two bytes, twice.
    if (ImgJpegArena_Available(ds->arena) <= 1608)
        return IMG_JPEG_NO_MEMORY;
    int16_t *in = (int16_t *)ImgJpegArena_Push(ds->arena, 768);
    int16_t *out = (int16_t *)ImgJpegArena_Push(ds->arena, 768);
    if (!in || !out) {
        ImgJpegArena_Pop(ds->arena, out);
        ImgJpegArena_Pop(ds->arena, in);
        return IMG_JPEG_NO_MEMORY;
    }
    // Starts as the identity, so entries the map function does not set still point inside the
    // input buffer.
    int map[6] = {0, 1, 2, 3, 4, 5};
    ImgJpegXform_BlockMap(es, type, map);
    // Counts come from the prepared, already trimmed output size, not from the source.
    int nc = ceil_div(es->width, 8 * es->mcuWidth), nr = ceil_div(es->height, 8 * es->mcuHeight);
    int rc = IMG_JPEG_OK;
    for (int i = 0; i < nr && !rc; ++i) {
        if ((rc = progress(es, i, nr)) != 0)
            break;
        // MCUs are handed to the encoder in output raster order, so the source is read out of
        // order: type 4 starts with the last MCU.
        for (int j = 0; j < nc; ++j) {
            int col, row;
            source_mcu(type, j, i, nc, nr, &col, &row);
            // Clears the previous MCU, so no old coefficient can survive where the fetch writes
            // nothing.
            memset(in, 0, 768);
            if (!ImgJpegDec_FetchMcu(ds, in, col, row)) {
                rc = IMG_JPEG_FAILED;
                // Leaves the column loop; the nonzero rc then ends the row loop, and control still
                // reaches the pops.
                break;
            }
            for (int b = 0; b < es->blocksPerMcu; ++b)
                ImgJpegXform_TurnBlock(out + 64 * b, in + 64 * map[b], type);
            if (!ImgJpegEnc_EncodeMcu(es, out)) {
                rc = IMG_JPEG_FAILED;
                break;
            }
        }
    }
    // The closing report can also return nonzero, which then becomes the result although the MCUs
    // were encoded.
    if (!rc)
        rc = progress(es, 1, 1);
    ImgJpegArena_Pop(ds->arena, out);
    ImgJpegArena_Pop(ds->arena, in);
    return rc;
}

int ImgJpegXform_TurnThreeQuarters(ImgJpegDecState *ds, ImgJpegEncState *es)
{
    return ImgJpegXform_Run(ds, es, 5);
}

int ImgJpegXform_BufferRun(ImgJpegDecState *ds, ImgJpegEncState *es, const int16_t *src, int16_t *dst, int width,
                           int height, int stride, int type)
{
    if (!ds || !es || !src || !dst || ds->maxH <= 0 || ds->maxV <= 0)
        return IMG_JPEG_FAILED;
    if (type < 0 || type > 7)
        return IMG_JPEG_FAILED;
    int mw = 8 * ds->maxH, mh = 8 * ds->maxV;
    // The stride is turned into whole MCUs: 100 samples with 16-sample MCUs make 7.
    int across = ceil_div(width, mw), down = ceil_div(height, mh), s = ceil_div(stride, mw);
    int nr = transposes(type) ? across : down, nc = transposes(type) ? down : across;
    // Coefficients per MCU, the unit in which both buffers are indexed.
    int per = 64 * ds->blocksPerMcu, rc;
    int map[6] = {0, 1, 2, 3, 4, 5};
    // Reads the output layout from es, so es must have been prepared for this type beforehand.
    ImgJpegXform_BlockMap(es, type, map);
    for (int i = 0; i < nr; ++i) {
        // Can return directly, as this function takes nothing from the arena.
        if ((rc = progress(es, i, nr)) != 0)
            return rc;
        for (int j = 0; j < nc; ++j) {
            int col, row;
            source_mcu(type, j, i, nc, nr, &col, &row);
            const int16_t *in = src + (size_t)(row * s + col) * per;
            int16_t *out = dst + (size_t)(i * s + j) * per;
            for (int b = 0; b < ds->blocksPerMcu; ++b)
                ImgJpegXform_TurnBlock(out + 64 * b, in + 64 * map[b], type);
        }
    }
    return progress(es, 1, 1);
}

/* ---- colour re-encodes ---- */

static uint8_t lut_value(double v)
{
    // Clamps before the cast, because converting a double outside the range of uint8_t is
    // undefined. The cast drops the fraction, so 99.9 becomes 99.
    if (v < 0)
        return 0;
    if (v > 255.0)
        return 255;
    return (uint8_t)v;
}

// Tells colour_walk what to do to the samples. Kind 0 uses lut, kind 1 uses m, whose entries are
// fixed point with 12 fraction bits. The tables are borrowed and need to live only until the walk
// returns.
typedef struct ColourOp {
    int kind;                   /* 0 per-component tables, 1 RGB matrix */
    const uint8_t *lut[3];      /* none: component unchanged */
    int32_t m[12];              /* YY YCb YCr Yoff CbY CbCb CbCr Cboff CrY CrCb CrCr Croff */
    // When set, the callback is asked before each MCU instead of once per row, though the count it
    // receives is still the row.
    int perMcuProgress;
} ColourOp;

// 1048575 is 256 * 4096 - 1, the largest value that still shifts down to 255. Testing before the
// shift keeps the narrowing cast in range.
static inline uint8_t fix12(int64_t l)
{
    return l > 1048575 ? 255 : l < 0 ? 0 : (uint8_t)(l >> 12);
}

// Expects luma blocks first, then one Cb and one Cr block. in and out must be separate buffers,
// because the chroma pass reads the original luma after the new luma has been stored.
static void apply_matrix(const ImgJpegEncState *es, const ColourOp *op, const uint8_t *in, uint8_t *out)
{
    int h = es->components[0].h, v = es->components[0].v, ny = h * v;
    const uint8_t *cb = in + 64 * ny, *cr = cb + 64;
    uint8_t *ocb = out + 64 * ny, *ocr = ocb + 64;
    const int32_t *m = op->m;
    for (int b = 0; b < ny; ++b) {
        int bx = b % h, by = b / h;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Picks the chroma sample covering this luma sample, without interpolation. With h
                // = 2, the second block and x = 3, that is (8 + 3) * 8 / 16 = 5.
                int cx = (8 * bx + x) * 8 / (8 * h), cy = (8 * by + y) * 8 / (8 * v);
                int Y = in[64 * b + 8 * y + x], Cb = cb[8 * cy + cx], Cr = cr[8 * cy + cx];
                out[64 * b + 8 * y + x] = fix12((int64_t)m[0] * Y + (int64_t)m[1] * Cb + (int64_t)m[2] * Cr + m[3]);
            }
    }
    for (int cy = 0; cy < 8; ++cy)
        for (int cx = 0; cx < 8; ++cx) {
            int sum = 0, n = 0;
            for (int dy = 0; dy < v; ++dy)
                for (int dx = 0; dx < h; ++dx) {
                    // Gathers the h by v luma samples under one chroma sample. With h = 2 and cx =
                    // 5, px is 10 and 11, which are samples 2 and 3 of the second block across.
                    int px = cx * h + dx, py = cy * v + dy;
                    int b = (py / 8) * h + px / 8;
                    sum += in[64 * b + 8 * (py % 8) + px % 8];
                    ++n;
                }
            // Rounded mean for four or two samples; a single sample is its own mean.
            int mean = n == 4 ? (sum + 2) >> 2 : n == 2 ? (sum + 1) >> 1 : sum;
            int Cb = cb[8 * cy + cx], Cr = cr[8 * cy + cx];
            ocb[8 * cy + cx] = fix12((int64_t)m[4] * mean + (int64_t)m[5] * Cb + (int64_t)m[6] * Cr + m[7]);
            ocr[8 * cy + cx] = fix12((int64_t)m[8] * mean + (int64_t)m[9] * Cb + (int64_t)m[10] * Cr + m[11]);
        }
}

static int colour_walk(ImgJpegDecState *ds, ImgJpegEncState *es, const ColourOp *op)
{
    if (!ds || !es)
        return IMG_JPEG_FAILED;
    /* the samples go back through the encoder at full size */
    ds->reductionX = ds->reductionY = 1;
    if (ImgJpegArena_Available(ds->arena) <= 1432)
        return IMG_JPEG_NO_MEMORY;
    int16_t *coefs = (int16_t *)ImgJpegArena_Push(ds->arena, 768);
    uint8_t *samples = (uint8_t *)ImgJpegArena_Push(ds->arena, 384);
    uint8_t *second = op->kind == 1 ? (uint8_t *)ImgJpegArena_Push(ds->arena, 384) : NULL;
    int rc = IMG_JPEG_OK;
    // The matrix case takes 768 + 384 + 384 = 1536 bytes, more than the amount tested above, so
    // the pointers are tested too.
    if (!coefs || !samples || (op->kind == 1 && !second)) {
        rc = IMG_JPEG_NO_MEMORY;
        goto out;
    }
    ImgJpegDec_PrepareIdct(ds);
    {
        // The grid comes from the decoder, since a colour change leaves size and sampling alone.
        int nc = ceil_div(ds->width, 8 * ds->maxH), nr = ceil_div(ds->height, 8 * ds->maxV);
        for (int r = 0; r < nr && !rc; ++r) {
            if (!op->perMcuProgress && (rc = progress(es, r, nr)) != 0)
                break;
            for (int c = 0; c < nc; ++c) {
                if (op->perMcuProgress && (rc = progress(es, r, nr)) != 0)
                    break;
                memset(coefs, 0, 768);
                if (!ImgJpegDec_FetchMcu(ds, coefs, c, r) || !ImgJpegDec_IdctMcu(ds, coefs, samples)) {
                    rc = IMG_JPEG_FAILED;
                    break;
                }
                const uint8_t *q = samples;
                if (op->kind == 1) {
                    apply_matrix(es, op, samples, second);
                    q = second;
                } else {
                    for (int b = 0; b < ds->blocksPerMcu; ++b) {
                        // The table is chosen by the component that owns the block, so several
                        // luma blocks share one table. A null table passes the block through.
                        const uint8_t *lut = op->lut[ds->mcuMembership[b]];
                        if (lut)
                            for (int k = 0; k < 64; ++k)
                                samples[64 * b + k] = lut[samples[64 * b + k]];
                    }
                }
                // The coefficient buffer is reused for the requantised result, as its old contents
                // are already in the samples.
                int ok = es->quantiserMode ? ImgJpegEnc_QuantiseMcuAlt(es, q, coefs) : ImgJpegEnc_QuantiseMcu(es, q, coefs);
                if (!ok || !ImgJpegEnc_EncodeMcu(es, coefs)) {
                    rc = IMG_JPEG_FAILED;
                    break;
                }
            }
        }
        if (!rc)
            rc = progress(es, 1, 1);
    }
out:
    ImgJpegArena_Pop(ds->arena, second);
    ImgJpegArena_Pop(ds->arena, samples);
    ImgJpegArena_Pop(ds->arena, coefs);
    return rc;
}

// Chroma is scaled about its neutral value 128, so greys stay grey, and b affects luma alone. With
// k = 1.5 and b = 10, luma 100 becomes 160 and chroma 148 becomes 222 - 64 = 158.
int ImgJpegXform_ContrastAll(ImgJpegDecState *ds, ImgJpegEncState *es, double k, double b)
{
    uint8_t luma[256], chroma[256];
    for (int i = 0; i < 256; ++i) {
        luma[i] = lut_value(i * k + b);
        chroma[i] = lut_value(i * k + (1 - k) * 128);
    }
    ColourOp op = {0, {luma, chroma, chroma}, {}, 0};
    return colour_walk(ds, es, &op);
}

int ImgJpegXform_LumaLinear(ImgJpegDecState *ds, ImgJpegEncState *es, double k, double b)
{
    uint8_t luma[256];
    for (int i = 0; i < 256; ++i)
        luma[i] = lut_value(i * k + b);
    ColourOp op = {0, {luma, NULL, NULL}, {}, 0};
    return colour_walk(ds, es, &op);
}

int ImgJpegXform_ChromaShift(ImgJpegDecState *ds, ImgJpegEncState *es, double u, double w)
{
    uint8_t cb[256], cr[256];
    // The sum is truncated, so a shift of 0.5 leaves 128 at 128 while -0.5 takes it to 127.
    for (int i = 0; i < 256; ++i) {
        cb[i] = lut_value(i + u);
        cr[i] = lut_value(i + w);
    }
    ColourOp op = {0, {NULL, cb, cr}, {}, 1};
    return colour_walk(ds, es, &op);
}

// Converts to 12-bit fixed point: 1.0 becomes 4096 and 0.299 becomes 1225.
static int32_t K(double x)
{
    return (int32_t)(4096 * x + 0.5);
}

// Folds YCbCr to RGB, the gains and offsets, and RGB back to YCbCr into one matrix, so
// intermediate RGB is never clamped or rounded. With unit gains and zero offsets, m[0] is 4096,
// m[1] and m[2] are 0 and m[3] is 2048, which returns Y unchanged.
int ImgJpegXform_RgbGainOffset(ImgJpegDecState *ds, ImgJpegEncState *es, const double g[3], const double o[3])
{
    if (!ds || !es || !g || !o || es->colourType == 1)
        return IMG_JPEG_FAILED;
    double gR = g[0], gG = g[1], gB = g[2], oR = o[0], oG = o[1], oB = o[2];
    ColourOp op = {1, {NULL, NULL, NULL}, {}, 0};
    op.m[0] = K((0.114 * gB + 0.587 * gG) + 0.299 * gR);
    op.m[1] = K((0.202006 * gB - 0.201994 * gG) - 0.0000110092 * gR);
    op.m[2] = K((-0.0000153425 * gB - 0.419179 * gG) + 0.419194 * gR);
    // The added 2048 is half a unit, making the shift in fix12 round to nearest. Equal offsets of
    // 10 with unit gains raise Y by 10.
    op.m[3] = K(((-25.8547 * gB + 79.5102 * gG) - 53.6555 * gR) + ((0.114 * oB + 0.587 * oG) + 0.299 * oR)) + 2048;
    op.m[4] = K((0.5 * gB - 0.3313 * gG) - 0.1687 * gR);
    op.m[5] = K((0.885989 * gB + 0.114005 * gG) + 0.000006 * gR);
    op.m[6] = K((-0.0000672917 * gB + 0.236583 * gG) - 0.236515 * gR);
    // The 128 restores the chroma bias; with unit gains the three gain terms sum to -128 and
    // cancel it.
    op.m[7] = K(((-113.398 * gB - 44.8752 * gG) + 30.2732 * gR) + (((0.5 * oB + 128) - 0.3313 * oG) - 0.1687 * oR)) + 2048;
    op.m[8] = K((-0.0813 * gB - 0.4187 * gG) + 0.5 * gR);
    op.m[9] = K((-0.144062 * gB + 0.14408 * gG) - 0.00001841 * gR);
    op.m[10] = K((0.0000109416 * gB + 0.298995 * gG) + 0.700994 * gR);
    op.m[11] = K(((18.4385 * gB - 56.7137 * gG) - 89.7248 * gR) + (((128 - 0.0813 * oB) - 0.4187 * oG) + 0.5 * oR)) + 2048;
    return colour_walk(ds, es, &op);
}
