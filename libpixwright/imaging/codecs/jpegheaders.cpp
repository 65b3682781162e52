/* Quality scaling, component layout and the header segments up to the scan. */
#include <string.h>

#include "jpegenc.h"
#include "jpegtables.h"

// Fills in the encoder state's component layout and scaled quantisation tables, then writes the
// marker segments from the start of the image to the scan header. Settings come first: the frame
// writer emits the sampling factors, table selectors and quantisers it finds in the shared state.
// All output goes byte by byte through one helper, which keeps the low eight bits. Each table
// carries a written flag, so components that share one cause a single segment.
static void put(ImgJpegEncState *st, int b)
{
    ImgJpegEnc_PutByte(st, b & 0xFF);
}

// High byte first, as JPEG markers and lengths require.
static void put16(ImgJpegEncState *st, int v)
{
    put(st, v >> 8);
    put(st, v);
}

// Position in the whole output: bytes already flushed plus those still waiting in the buffer.
static int32_t out_position(ImgJpegEncState *st)
{
    return st->bytesWritten + (IMG_JPEG_OUTBUF_SIZE - st->out->freeBytes);
}

// Arguments are checked before anything is stored, so a refused call leaves the state as it was.
// For colour type 1 the sampling value is kept but not checked.
int ImgJpegEnc_SetComponents(ImgJpegEncState *st, int colourType, int sampling)
{
    if (!st)
        return 0;
    int yh, yv;
    if (colourType == 1) {
        yh = yv = 1;
    } else if (colourType == 4) {
        switch (sampling) {
        case 1: yh = 2; yv = 2; break;
        case 2: yh = 2; yv = 1; break;
        case 3: yh = 1; yv = 2; break;
        case 4: yh = 1; yv = 1; break;
        default: return 0;
        }
    } else {
        return 0;
    }
    memset(st->components, 0, sizeof st->components);
    st->componentCount = colourType == 1 ? 1 : 3;
    for (int i = 0; i < st->componentCount; ++i) {
        ImgJpegComponent *c = &st->components[i];
        c->id = i + 1;
        c->index = i;
        // Only the first component takes the sampling factors; the others stay 1x1. Mode 1 thus
        // gives 2 * 2 + 2 = 6 blocks per MCU.
        c->h = i ? 1 : yh;
        c->v = i ? 1 : yv;
        c->quantIndex = c->dcTable = c->acTable = i ? 1 : 0;
    }
    st->mcuWidth = yh;
    st->mcuHeight = yv;
    st->blocksPerMcu = colourType == 1 ? 1 : yh * yv + 2;
    st->colourType = colourType;
    st->samplingMode = sampling;
    return 1;
}

/* MCU membership and table pointers from the components' sampling factors. */
static void layout_blocks(ImgJpegEncState *st)
{
    ImgJpeg_LayoutMcu(st->components, st->componentCount, st->mcuMembership, st->quant);
}

// The tables are rescaled before the layout is checked, so a return of 0 for a bad colour type or
// sampling still leaves the new quantisers in place.
int ImgJpegEnc_SetQuality(ImgJpegEncState *st, int colourType, int sampling, int quality)
{
    if (!st)
        return 0;
    st->jfifMajor = 1;
    st->jfifMinor = 1;
    st->densityUnit = 0;
    st->xDensity = st->yDensity = 1;
    // Clamping comes before the division below, which a quality of 0 would break.
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    /* with the fine steps of a high quality the fast DCT's rounding, not the quantiser, would
       set the error: above 90 the accurate one is used */
    st->accurateDct = quality > 90;
    // A percentage of the standard table: quality 25 gives 200, 50 gives 100, 75 gives 50 and 100
    // gives 0.
    int s = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    const uint8_t *base[2] = {ImgJpeg_StdLumaQuant, ImgJpeg_StdChromaQuant};
    for (int t = 0; t < 2; ++t) {
        ImgJpegQuantTable *q = st->quant->tables[t];
        for (int j = 0; j < 64; ++j) {
            int v = (s * base[t][j] + 50) / 100;
            // Rounded to nearest: at quality 75 a base of 16 becomes (50 * 16 + 50) / 100 = 8. The
            // floor of 1 avoids a zero divisor at quality 100, and the cap of 255 fits the
            // one-byte entries written later.
            q->q[j] = (uint16_t)(v < 1 ? 1 : v > 255 ? 255 : v);
        }
        // Changed values must go out again with the next headers.
        q->written = 0;
        st->quant->defined++;
    }
    if (!ImgJpegEnc_SetComponents(st, colourType, sampling))
        return 0;
    layout_blocks(st);
    return 1;
}

// Returns 0 if the table does not exist, and 1 without output if it was already written.
int ImgJpegEnc_WriteDht(ImgJpegEncState *st, int selector, int ac)
{
    ImgJpegHuffSet *set = ac ? st->acHuff : st->dcHuff;
    if (!set || selector < 0 || selector >= set->capacity || !set->tables[selector])
        return 0;
    ImgJpegHuffTable *t = set->tables[selector];
    if (t->written)
        return 1;
    int n = 0;
    for (int l = 1; l <= 16; ++l)
        n += t->counts[l];
    put16(st, 0xFFC4);
    // Two length bytes, one selector byte and sixteen counts make 19, plus the symbols.
    put16(st, 19 + n);
    put(st, selector + (ac ? 16 : 0));
    for (int l = 1; l <= 16; ++l)
        put(st, t->counts[l]);
    for (int i = 0; i < n; ++i)
        put(st, t->symbols[i]);
    t->written = 1;
    return 1;
}

// With the block or directory absent, or a length the 16-bit field cannot hold, nothing is written
// and the result is still 1.
int ImgJpegEnc_WriteExifApp1(ImgJpegEncState *st)
{
    ImgJpegExifInfo *e = &st->exif;
    if (!e->present || !e->block || !e->ifd0)
        return 1;
    int32_t n = e->totalLength;
    if (n > 65535 || n < 2)
        return 1;
    put16(st, 0xFFE1);
    put16(st, n);
    // The total covers the length field, the body, the thumbnail directory and the thumbnail, so
    // the body is what remains.
    int32_t body = n - 2 - e->thumbDirLength - (e->hasThumbnail && e->thumbnail ? e->thumbnailLength : 0);
    // The block's first two bytes are its length field, already written above.
    for (int32_t i = 0; i < body; ++i)
        put(st, e->block[2 + i]);
    for (int32_t i = 0; e->thumbDir && i < e->thumbDirLength; ++i)
        put(st, e->thumbDir[i]);
    for (int32_t i = 0; e->hasThumbnail && e->thumbnail && i < e->thumbnailLength; ++i)
        put(st, e->thumbnail[i]);
    return 1;
}

int ImgJpegEnc_WriteFrameHeaders(ImgJpegEncState *st)
{
    if (!st)
        return 0;
    layout_blocks(st);
    put16(st, 0xFFD8);
    if (!st->exif.present) {
        static const uint8_t id[5] = {'J', 'F', 'I', 'F', 0};
        put16(st, 0xFFE0);
        put16(st, 16);
        for (int i = 0; i < 5; ++i)
            put(st, id[i]);
        put(st, st->jfifMajor);
        put(st, st->jfifMinor);
        put(st, st->densityUnit);
        put16(st, st->xDensity);
        put16(st, st->yDensity);
        put(st, 0);
        put(st, 0);
        st->jfifFlag = 1;
    } else {
        ImgJpegEnc_WriteExifApp1(st);
    }
    for (int i = 0; i < st->componentCount; ++i) {
        int sel = st->components[i].quantIndex;
        if (sel < 0 || sel >= st->quant->capacity)
            continue;
        ImgJpegQuantTable *q = st->quant->tables[sel];
        if (!q || q->written)
            continue;
        put16(st, 0xFFDB);
        put16(st, 67);
        put(st, sel);
        // Tables are held in natural order but stored in the file in zigzag order.
        for (int k = 0; k < 64; ++k)
            put(st, q->q[ImgJpeg_ZigzagToNatural[k]]);
        q->written = 1;
    }
    put16(st, 0xFFC0);
    put16(st, 8 + 3 * st->componentCount);
    put(st, 8);
    // Noted just before the field is written, so the offset points at its first byte.
    if (st->heightUnknown)
        st->heightOffset = out_position(st);
    put16(st, st->height);
    if (st->widthUnknown)
        st->widthOffset = out_position(st);
    put16(st, st->width);
    put(st, st->componentCount);
    for (int i = 0; i < st->componentCount; ++i) {
        const ImgJpegComponent *c = &st->components[i];
        put(st, c->id);
        put(st, c->h * 16 + c->v);
        put(st, c->quantIndex);
    }
    for (int i = 0; i < st->componentCount; ++i) {
        ImgJpegEnc_WriteDht(st, st->components[i].dcTable, 0);
        ImgJpegEnc_WriteDht(st, st->components[i].acTable, 1);
    }
    put16(st, 0xFFDA);
    put16(st, 6 + 2 * st->componentCount);
    put(st, st->componentCount);
    for (int i = 0; i < st->componentCount; ++i) {
        put(st, st->components[i].id);
        put(st, st->components[i].dcTable * 16 + st->components[i].acTable);
    }
    // Coefficients 0 to 63 with no successive approximation: a single sequential scan.
    put(st, 0);
    put(st, 63);
    put(st, 0);
    // The entropy-coded data begins here.
    st->scanOffset = out_position(st);
    return 1;
}
