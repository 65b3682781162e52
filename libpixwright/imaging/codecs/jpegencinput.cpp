/* Feeding picture data to an open encoder: interleaved pixels, colour planes, component planes
 * and ready coefficient blocks, coded MCU row by MCU row with progress. */
#include <string.h>

#include "jpegenc.h"

// Rounds the quotient up for a non-negative a and a positive b: 17 rows in MCUs of 16 give (17 +
// 15) / 16 = 2, while 0 gives 0, so an empty picture yields no MCUs.
static int ceil_div(int a, int b)
{
    return (a + b - 1) / b;
}

// The pointers are cleared because SetInputKind tells by null whether it has to create the
// buffers; a later write on the same encoder then starts with fresh ones.
static void drop_buffers(ImgJpegEncState *st)
{
    ImgJpegBlockSet_Free(st->mcuSamples);
    ImgJpegMcuBuf_Free(st->mcuCoefs);
    st->mcuSamples = NULL;
    st->mcuCoefs = NULL;
}

// Kinds 0 and 1 start from samples and need a sample buffer and a coefficient buffer for one MCU.
// Kind 2 brings finished coefficients and needs neither. Buffers that already exist are kept, so a
// picture written in several calls does not allocate them again for each band.
int ImgJpegEnc_SetInputKind(ImgJpegEncoder *enc, int kind, int selector)
{
    if (!enc || !enc->state || kind < 0 || kind > 2 || selector < 0 || selector > 1)
        return IMG_JPEG_BAD_ARGUMENT;
    ImgJpegEncState *st = enc->state;
    if (kind != 2) {
        int made = 0;
        if (!st->mcuCoefs) {
            st->mcuCoefs = ImgJpegMcuBuf_Create(st->colourType, st->colourType == 1 ? 0 : st->samplingMode, NULL);
            made = 1;
        }
        if (st->mcuCoefs && !st->mcuSamples)
            st->mcuSamples = ImgJpegBlockSet_Create(st->blocksPerMcu, st->arena);
        if (!st->mcuCoefs || !st->mcuSamples) {
            // Only a coefficient buffer made by this call is taken back; one left from an earlier
            // call stays with the state. The kind and selector are stored after this point, so a
            // failed call leaves them as they were.
            if (made) {
                ImgJpegMcuBuf_Free(st->mcuCoefs);
                st->mcuCoefs = NULL;
            }
            return IMG_JPEG_NO_MEMORY;
        }
    }
    st->inputKind = kind;
    st->inputSelector = selector;
    return IMG_JPEG_OK;
}

// Any non-zero answer from the callback stops the writer and becomes its return code. Without a
// callback the answer is 0, which means carry on.
static int progress(ImgJpegEncState *st, int done, int total)
{
    return st->progress ? st->progress(done, total, st->progressData) : 0;
}

// Turns the samples of one MCU into coefficients and then into Huffman codes. The blocks lie one
// after another from blocks[0], 64 samples each, and the fetch must have filled them before this
// call. If quantising fails, nothing of the MCU reaches the entropy coder.
static int code_mcu(ImgJpegEncState *st)
{
    uint8_t *samples = st->mcuSamples->blocks[0];
    int16_t *coefs = st->mcuCoefs->data;
    int ok = st->quantiserMode ? ImgJpegEnc_QuantiseMcuAlt(st, samples, coefs) : ImgJpegEnc_QuantiseMcu(st, samples, coefs);
    return ok && ImgJpegEnc_EncodeMcu(st, coefs);
}

/* the frame of the pixel writers: planes = 1 for interleaved pixels (bpp 3 or 1), 3 for planes */
static int write_rows(ImgJpegEncoder *enc, const uint8_t *const *data, int nplanes, const int *strides, int width,
                      int rows)
{
    // Each call begins on a new MCU row. A picture fed in bands therefore needs a multiple of mh
    // rows in every band but the last, or the padding rows end up inside the picture.
    ImgJpegEncState *st = enc->state;
    int rc = ImgJpegEnc_SetInputKind(enc, 0, 0);
    if (rc)
        return rc;
    int mw = 8 * st->mcuWidth, mh = 8 * st->mcuHeight;
    if (!st->mcuCoefs || mw <= 0 || mh <= 0)
        return IMG_JPEG_FAILED;
    // Each plane owns 16 consecutive slots of row pointers, which covers an MCU up to 16 rows
    // high; plane p starts at slot 16 * p.
    const uint8_t **tab = (const uint8_t **)ImgJpegArena_Push(st->arena, 3 * 16 * sizeof(uint8_t *));
    if (!tab)
        return IMG_JPEG_NO_MEMORY;
    int grey = st->colourType == 1;
    // A grey encoder takes one byte per sample even through WritePixels; only interleaved colour
    // steps by three.
    int bpp = nplanes == 1 && !grey ? 3 : 1;
    int mcuRows = ceil_div(rows, mh), mcuCols = ceil_div(width, mw);
    rc = IMG_JPEG_OK;
    for (int i = 0; i < mcuRows && !rc; ++i) {
        if ((rc = progress(st, i, mcuRows)) != 0)
            break;
        /* Real rows come from the rows this call was given: a last band shorter than an MCU row
         * repeats its own last row rather than reading whatever the caller's buffer held below it. */
        int realRows = rows - mh * i;
        if (realRows > mh) realRows = mh;
        if (realRows < 1) realRows = 1;
        // With 20 rows and mh = 16, the second band has realRows = 4: slots 0 to 3 point at rows
        // 16 to 19, and slots 4 to 15 all point at row 19.
        for (int r = 0; r < mh; ++r)
            for (int p = 0; p < nplanes; ++p)
                tab[16 * p + r] = data[p] + (size_t)strides[p] * (size_t)(mh * i + (r < realRows ? r : realRows - 1));
        for (int j = 0; j < mcuCols; ++j) {
            // Counts the columns of this MCU that hold picture data, limited by both the call's
            // width and the picture's. A width of 20 with mw = 16 gives 16 for the first MCU and 4
            // for the second. The count never drops below 1, so the fetch has a column to work
            // from.
            int realCols = (width < st->width ? width : st->width) - mw * j;
            if (realCols > mw) realCols = mw;
            if (realCols < 1) realCols = 1;
            uint8_t *out = st->mcuSamples->blocks[0];
            int ok;
            if (grey)
                ok = ImgJpegEnc_FetchGreyBlock(st, tab, out, realRows, realCols);
            else if (nplanes == 1)
                ok = ImgJpegEnc_FetchBgrMcu(st, tab, out, realRows, realCols);
            else
                ok = ImgJpegEnc_FetchPlanarMcu(st, tab, tab + 16, tab + 32, out, realRows, realCols);
            if (!ok || !code_mcu(st)) {
                rc = IMG_JPEG_FAILED;
                break;
            }
            // The row pointers walk right by one MCU, which for colour pixels and mw = 16 is 48
            // bytes. The next band sets them up anew from data.
            for (int r = 0; r < mh; ++r)
                for (int p = 0; p < nplanes; ++p)
                    tab[16 * p + r] += (size_t)mw * bpp;
        }
    }
    // The closing report of 1 out of 1 comes after the last MCU is coded, yet a non-zero answer to
    // it is still what the caller gets back.
    if (!rc)
        rc = progress(st, 1, 1);
    ImgJpegArena_Pop(st->arena, tab);
    // A stop asked for by the callback with some other code keeps the buffers for the next call.
    if (rc == IMG_JPEG_FAILED || rc == IMG_JPEG_NO_MEMORY)
        drop_buffers(st);
    return rc;
}

// A picture in one interleaved buffer is passed on as a single plane; stride is the number of
// bytes from one row to the next.
int ImgJpegEnc_WritePixels(ImgJpegEncoder *enc, const uint8_t *pixels, int width, int rows, int stride)
{
    if (!enc || !pixels)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    if (width <= 0 || rows <= 0 || stride <= 0)
        return IMG_JPEG_BAD_ARGUMENT;
    const uint8_t *d[1] = {pixels};
    int s[1] = {stride};
    return write_rows(enc, d, 1, s, width, rows);
}

int ImgJpegEnc_WritePlanes(ImgJpegEncoder *enc, const uint8_t *const planes[3], int width, int rows,
                           const int strides[3])
{
    if (!enc || !planes || !strides)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    // A grey encoder uses the first plane alone, so the other two may be null.
    int n = enc->state->colourType == 1 ? 1 : 3;
    for (int p = 0; p < n; ++p)
        if (!planes[p])
            return IMG_JPEG_BAD_ARGUMENT;
    if (width <= 0 || rows <= 0)
        return IMG_JPEG_BAD_ARGUMENT;
    return write_rows(enc, planes, n, strides, width, rows);
}

// Takes data already in YCbCr, packed in groups: the luma samples of a small pixel rectangle
// together with their shared chroma. An MCU is 8 by 8 groups in every sampling mode, and stride
// counts the bytes between rows of groups, not rows of pixels.
int ImgJpegEnc_WriteYccGroups(ImgJpegEncoder *enc, const uint8_t *data, int width, int height, int stride)
{
    if (!enc)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    if (!data)
        return IMG_JPEG_FAILED;
    ImgJpegEncState *st = enc->state;
    int grey = st->componentCount == 1, mode = grey ? 0 : st->samplingMode;
    if (!grey && (mode < 1 || mode > 4))
        return IMG_JPEG_FAILED;
    if (width <= 0 || height <= 0 || stride <= 0)
        return IMG_JPEG_BAD_ARGUMENT;
    // The tables are indexed by sampling mode and give pixels across, pixels down and bytes per
    // group. Mode 1 packs 2 by 2 pixels into 6 bytes, four luma and two chroma; index 0 is grey
    // with one byte per pixel.
    static const int gw[5] = {1, 2, 2, 1, 1}, gh[5] = {1, 2, 1, 2, 1}, size[5] = {1, 6, 4, 4, 3};
    int rc = ImgJpegEnc_SetInputKind(enc, 1, 0);
    if (rc)
        return rc;
    if (!ImgJpegEnc_BuildDivisors(st, st->quantiserMode))
        return IMG_JPEG_FAILED;
    // In mode 1, 35 by 20 pixels make 18 by 10 groups, and so 3 by 2 MCUs.
    int groupRows = ceil_div(height, gh[mode]), groupCols = ceil_div(width, gw[mode]);
    int mcuRows = ceil_div(groupRows, 8), mcuCols = ceil_div(groupCols, 8);
    const uint8_t **tab = (const uint8_t **)ImgJpegArena_Push(st->arena, 8 * sizeof(uint8_t *));
    if (!tab)
        return IMG_JPEG_NO_MEMORY;
    for (int i = 0; i < mcuRows && !rc; ++i) {
        if ((rc = progress(st, i, mcuRows)) != 0)
            break;
        // Continuing with 10 group rows, the second MCU row has g = 2, and pointers 2 to 7 repeat
        // group row 9. Across, the third MCU has n = 2 groups left of 18.
        int g = groupRows - 8 * i < 8 ? groupRows - 8 * i : 8;
        for (int r = 0; r < 8; ++r)
            tab[r] = data + (size_t)stride * (size_t)(8 * i + (r < g ? r : g - 1));
        for (int j = 0; j < mcuCols; ++j) {
            int n = groupCols - 8 * j < 8 ? groupCols - 8 * j : 8;
            const uint8_t *rows[8];
            for (int r = 0; r < 8; ++r)
                rows[r] = tab[r] + (size_t)8 * j * size[mode];
            ImgJpegEnc_FetchYccGroups(st, st->mcuSamples->blocks[0], rows, g, n);
            if (!code_mcu(st)) {
                rc = IMG_JPEG_FAILED;
                break;
            }
        }
    }
    if (!rc)
        rc = progress(st, 1, 1);
    ImgJpegArena_Pop(st->arena, tab);
    if (rc == IMG_JPEG_FAILED)
        drop_buffers(st);
    return rc;
}

// Takes one plane per component, each already at its own subsampled size, so no colour conversion
// or chroma averaging is done here.
int ImgJpegEnc_WriteComponentPlanes(ImgJpegEncoder *enc, const uint8_t *const planes[3], int width, int rows,
                                    const int strides[3])
{
    if (!enc || !planes || !strides)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegEncState *st = enc->state;
    if (width <= 0 || rows <= 0)
        return IMG_JPEG_BAD_ARGUMENT;
    for (int c = 0; c < st->componentCount; ++c)
        if (!planes[c])
            return IMG_JPEG_BAD_ARGUMENT;
    int rc = ImgJpegEnc_SetInputKind(enc, 1, 0);
    if (rc)
        return rc;
    if (!ImgJpegEnc_BuildDivisors(st, st->quantiserMode))
        return IMG_JPEG_FAILED;
    // With an unknown size the widest call sets the width and the rows of all calls add up to the
    // height. Finishing the file writes these totals back into the frame header.
    if (st->widthUnknown && width > st->width)
        st->width = width;
    if (st->heightUnknown)
        st->height += rows;
    int H = st->mcuWidth, V = st->mcuHeight;
    int mcuRows = ceil_div(rows, 8 * V), mcuCols = ceil_div(width, 8 * H);
    const uint8_t **tab = (const uint8_t **)ImgJpegArena_Push(st->arena, 8 * sizeof(uint8_t *));
    if (!tab)
        return IMG_JPEG_NO_MEMORY;
    rc = IMG_JPEG_OK;
    for (int i = 0; i < mcuRows && !rc; ++i) {
        if ((rc = progress(st, i, mcuRows)) != 0)
            break;
        for (int j = 0; j < mcuCols && !rc; ++j) {
            uint8_t *out = st->mcuSamples->blocks[0];
            // Blocks are laid down component by component, and inside a component row by row from
            // the left. That is the order JPEG prescribes for an interleaved MCU, so these loops
            // cannot be swapped.
            for (int c = 0; c < st->componentCount; ++c) {
                const ImgJpegComponent *comp = &st->components[c];
                // A component's plane shrinks by its share of the largest factor: width 35 with H
                // = 2 and h = 1 gives pw = 18, and 20 rows with V = 2 and v = 1 give ph = 10.
                int pw = ceil_div(width * comp->h, H), ph = ceil_div(rows * comp->v, V);
                for (int b = 0; b < comp->v; ++b) {
                    int top = 8 * comp->v * i + 8 * b;
                    int real = ph - top;
                    if (real > 8) real = 8;
                    for (int r = 0; r < 8; ++r) {
                        // A block that crosses the bottom repeats the plane's last row, and one
                        // wholly below it uses that row throughout. For ph = 20, top = 24 gives
                        // real = -4, so all eight pointers go to row 19.
                        int row = real <= 0 ? (ph - 1) : top + (r < real ? r : real - 1);
                        if (row < 0) row = 0;
                        tab[r] = planes[c] + (size_t)strides[c] * (size_t)row;
                    }
                    for (int k = 0; k < comp->h; ++k) {
                        int left = 8 * comp->h * j + 8 * k;
                        int cols = pw - left;
                        if (cols > 8) cols = 8;
                        const uint8_t *rowp[8];
                        // A block wholly right of the plane, such as left = 40 with pw = 35, gets
                        // pointers to column 0 so that they stay inside the plane; its cols of -5
                        // tells the fetch that no column is real.
                        for (int r = 0; r < 8; ++r)
                            rowp[r] = tab[r] + (cols > 0 ? left : 0);
                        ImgJpegEnc_FetchComponentBlocks(st, rowp, out, cols);
                        out += 64;
                    }
                }
            }
            if (!code_mcu(st))
                rc = IMG_JPEG_FAILED;
        }
    }
    if (!rc)
        rc = progress(st, 1, 1);
    ImgJpegArena_Pop(st->arena, tab);
    if (rc == IMG_JPEG_FAILED)
        drop_buffers(st);
    return rc;
}

// Codes blocks that are already quantised, so no transform or rounding touches them. They must lie
// MCU by MCU in coding order, with the same number of blocks per MCU as this encoder uses.
int ImgJpegEnc_WriteCoefficients(ImgJpegEncoder *enc, const int16_t *blocks, int width, int height, int stride,
                                 int blocksPerMcu)
{
    if (!enc || !blocks)
        return IMG_JPEG_BAD_ARGUMENT;
    if (!enc->open || !enc->state)
        return IMG_JPEG_NOT_INITIALISED;
    ImgJpegEncState *st = enc->state;
    if (width < 0 || height < 0 || width > st->width || height > st->height || blocksPerMcu != st->blocksPerMcu)
        return IMG_JPEG_FAILED;
    int rc = ImgJpegEnc_SetInputKind(enc, 2, 0);
    if (rc)
        return rc;
    int mw = 8 * st->mcuWidth, mh = 8 * st->mcuHeight;
    int mcuRows = ceil_div(height, mh), mcuCols = ceil_div(width, mw);
    // The stride is in bytes per MCU row and is halved to count 16-bit coefficients. With 6 blocks
    // per MCU, per is 384, so a row of 3 MCUs takes 1152 coefficients or 2304 bytes.
    int per = blocksPerMcu * 64, strideCoefs = stride / 2;
    for (int i = 0; i < mcuRows; ++i) {
        if ((rc = progress(st, i, mcuRows)) != 0)
            return rc;
        const int16_t *row = blocks + (size_t)strideCoefs * i;
        for (int j = 0; j < mcuCols; ++j)
            if (!ImgJpegEnc_EncodeMcu(st, row + (size_t)j * per))
                return IMG_JPEG_FAILED;
    }
    return progress(st, 1, 1);
}
