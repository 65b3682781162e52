/* BMP reading: headers through a 10240-byte input buffer, then every row fetched by seeking to
 * the offset the row index gives, and sampled down by the column map. */
#include <string.h>

#include "bmpcodec.h"
#include "jpegmem.h"

// Reads a BMP in two phases. Opening parses the headers, masks and palette through a small
// read-ahead buffer and settles the row format, while the first decode builds the column and row
// maps and, for run-length data, an index of row starts. Each delivered row is then located
// through the row map, read or expanded into one shared source row, and sampled into the caller's
// buffer. Output size and row reversal must therefore be chosen before the first decode;
// afterwards the maps are fixed. Rows come out in sequence, with a running count that carries over
// from call to call.
enum { READER_NONE = 0, READER_PLAIN = 1, READER_RLE8 = 2, READER_RLE4 = 3 };

// Allocated zeroed, so every pointer is null, the reader is READER_NONE and the compression is 0
// until something sets them; the header code and the cleanup of a half-built decoder rely on that.
struct ImgBmpDecoder {
    ImgStream *stream;
    uint8_t *inBuf;             /* header input buffer */
    // The unread bytes are inBuf[inPos] up to, not including, inBuf[inFill].
    int32_t inFill, inPos;
    uint32_t fileSize, dataOffsetField;
    ImgBitmapHeader info;       /* as read; a core header widened to these fields */
    int coreHeader;
    uint32_t masks[3];
    uint8_t *palette;           /* 4-byte entries */
    // Set by a negative height and flipped by ImgBmpCodec_ReverseRows; bmp_prepare reads it once,
    // to turn the row map around.
    int topDown;
    // Where the pixel data starts: computed for a core header, otherwise taken from
    // dataOffsetField.
    int64_t dataOffset;
    int reader;
    int srcBpp;                 /* storage depth: 12 counts as 16 */
    int64_t srcStride;
    int outWidth, outHeight;
    double scale;               /* input / output */
    int rgbOrder;
    // Output rows handed out so far, which is also the index of the next one.
    int delivered;
    uint8_t *srcRow;
    /* built by the first decode */
    int prepared;
    int64_t *rowOffsets;        /* run-length pictures: height + 1 entries, 0 for skipped rows */
    // Zero except for a row entered by a run-length move, which starts at the column the move
    // reached.
    int32_t *rowStartCol;
    uint16_t *colMap;
    int32_t *rowMap;            /* stored row of each output row, in delivery order */
};

// Both readers assemble little-endian values byte by byte, so they need no alignment and do not
// depend on the host's byte order.
static uint16_t rd16(const uint8_t *p) { return (uint16_t)(p[0] | p[1] << 8); }
static uint32_t rd32(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

/* Makes n bytes available at the read position of the input buffer; 0 when the stream cannot. */
static const uint8_t *bmp_take(ImgBmpDecoder *d, int32_t n)
{
    // A request must fit the buffer whole, because the caller gets one contiguous block.
    if (n > IMG_BMP_BUFFER_SIZE || n < 0)
        return NULL;
    if (d->inFill - d->inPos < n) {
        // Moving the unread bytes to the front makes room for the rest, but it also overwrites
        // what earlier returned pointers refer to: a result is good only until the next call.
        memmove(d->inBuf, d->inBuf + d->inPos, (size_t)(d->inFill - d->inPos));
        d->inFill -= d->inPos;
        d->inPos = 0;
        while (d->inFill < n) {
            // Reads as much as fits, not just n, so the stream usually stands ahead of inPos. Code
            // that leaves this buffer has to seek before it reads the stream directly.
            int32_t got = ImgStream_Read(d->stream, d->inBuf + d->inFill, IMG_BMP_BUFFER_SIZE - d->inFill);
            if (got <= 0)
                return NULL;
            d->inFill += got;
        }
    }
    const uint8_t *p = d->inBuf + d->inPos;
    d->inPos += n;
    return p;
}

// Also used for a decoder whose opening failed halfway. The stream is not closed here; it stays
// the caller's.
static void bmp_freeDecoder(ImgBmpDecoder *d)
{
    if (!d)
        return;
    ImgMem_Free(NULL, d->inBuf);
    ImgMem_Free(NULL, d->palette);
    ImgMem_Free(NULL, d->srcRow);
    ImgMem_Free(NULL, d->rowOffsets);
    ImgMem_Free(NULL, d->rowStartCol);
    ImgMem_Free(NULL, d->colMap);
    ImgMem_Free(NULL, d->rowMap);
    ImgMem_Free(NULL, d);
}

static void *zalloc(size_t n)
{
    void *p = ImgMem_Alloc(NULL, n ? n : 1);
    if (p)
        memset(p, 0, n ? n : 1);
    return p;
}

// Parses from the stream's current position without seeking, so the caller must have it at the
// start of the file header.
static int bmp_readHeaders(ImgBmpDecoder *d)
{
    const uint8_t *p = bmp_take(d, 14);
    if (!p)
        return IMG_BMP_SHORT_READ;
    // 19778 is 0x4D42, the letters "BM" read low byte first.
    if (rd16(p) != 19778)
        return IMG_BMP_NOT_BMP;
    d->fileSize = rd32(p + 2);
    d->dataOffsetField = rd32(p + 10);
    if (!(p = bmp_take(d, 4)))
        return IMG_BMP_SHORT_READ;
    uint32_t size = rd32(p);
    ImgBitmapHeader *h = &d->info;
    // The 12-byte header has 16-bit sizes and no compression field; compression stays 0 from the
    // zeroed allocation, which selects plain rows below.
    if (size == 12) {
        if (!(p = bmp_take(d, 8)))
            return IMG_BMP_SHORT_READ;
        d->coreHeader = 1;
        h->headerSize = 40;
        h->width = rd16(p);
        h->height = rd16(p + 2);
        h->planes = rd16(p + 4);
        h->bitsPerPixel = rd16(p + 6);
    } else if (size == 40 || size == 56) {
        if (!(p = bmp_take(d, 36)))
            return IMG_BMP_SHORT_READ;
        h->headerSize = size;
        h->width = (int32_t)rd32(p);
        h->height = (int32_t)rd32(p + 4);
        h->planes = rd16(p + 8);
        h->bitsPerPixel = rd16(p + 10);
        h->compression = rd32(p + 12);
        h->imageSize = rd32(p + 16);
        h->xPixelsPerMetre = (int32_t)rd32(p + 20);
        h->yPixelsPerMetre = (int32_t)rd32(p + 24);
        h->coloursUsed = rd32(p + 28);
        h->coloursImportant = rd32(p + 32);
    } else {
        return IMG_BMP_NOT_BMP;
    }
    if (h->height < 0) {
        // INT32_MIN has no positive counterpart in 32 bits, so it is refused before the negation.
        if (h->height == INT32_MIN)
            return IMG_BMP_BAD_SIZE;
        h->height = -h->height;
        d->topDown = 1;
    }
    if (h->width == 0 || h->height == 0)
        return IMG_BMP_BAD_SIZE;
    /* Column maps hold 16-bit source columns; a negative width is no picture at all. The row
     * maps and the run-length index keep an entry per row, allocated before any row is read: a
     * file of a few hundred bytes claiming 400 million one-bit rows asked for 1.6 GB. */
    if (h->width < 0 || h->width > IMG_CODEC_MAX_DIMENSION || h->height > IMG_CODEC_MAX_DIMENSION)
        return IMG_BMP_BAD_SIZE;
    d->srcBpp = h->bitsPerPixel == 12 ? 16 : h->bitsPerPixel;
    d->srcStride = ImgCodec_Stride(h->width, d->srcBpp);
    // Stream offsets and read lengths are passed as int32_t, so the whole pixel area has to fit in
    // one.
    if (d->srcStride * h->height > INT32_MAX)
        return IMG_BMP_BAD_SIZE;
    // Zero stands for a full table: 256 entries at 8 bits, 16 at 4 bits.
    if (h->coloursUsed == 0 && h->bitsPerPixel <= 8)
        h->coloursUsed = 1u << h->bitsPerPixel;
    if (h->compression == 3 && !d->coreHeader) {
        if (!(p = bmp_take(d, 12)))
            return IMG_BMP_SHORT_READ;
        for (int i = 0; i < 3; ++i)
            d->masks[i] = rd32(p + 4 * i);
    }
    if (h->coloursUsed) {
        /* A palette is one buffered step: more than the buffer holds is no palette a file can have. */
        int entry = d->coreHeader ? 3 : 4;
        // With a 10240-byte buffer this allows 2560 four-byte or 3413 three-byte entries, and
        // keeps the product in the next call from overflowing.
        if (h->coloursUsed > (uint32_t)(IMG_BMP_BUFFER_SIZE / entry))
            return IMG_BMP_SHORT_READ;
        if (!(p = bmp_take(d, (int32_t)h->coloursUsed * entry)))
            return IMG_BMP_SHORT_READ;
        if (!(d->palette = (uint8_t *)zalloc(h->coloursUsed * 4)))
            return IMG_BMP_NO_MEMORY;
        // Three-byte core entries are spread to four bytes, the last left at 0, so
        // ImgBmpCodec_ReadPalette has one layout to serve.
        for (uint32_t i = 0; i < h->coloursUsed; ++i)
            memcpy(d->palette + 4 * i, p + entry * i, (size_t)entry);
    }
    // A combination not listed leaves READER_NONE. Opening still succeeds, so header and palette
    // can be queried, and only ImgBmpCodec_Decode reports IMG_BMP_BAD_DEPTH.
    if (h->compression == 0 || h->compression == 3)
        d->reader = READER_PLAIN;
    else if (h->compression == 1 && h->bitsPerPixel == 8)
        d->reader = READER_RLE8;
    else if (h->compression == 2 && h->bitsPerPixel == 4)
        d->reader = READER_RLE4;
    switch (d->srcBpp) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32: break;
    default: d->reader = READER_NONE;
    }
    if (d->coreHeader) {
        int paletted = h->bitsPerPixel != 12 && h->bitsPerPixel != 16 && h->bitsPerPixel != 24 &&
                       h->bitsPerPixel != 32;
        // 26 is the 14-byte file header plus the 12-byte core header; an 8-bit picture starts at
        // 26 + 3 * 256 = 794. The offset stored in the file is not consulted here.
        d->dataOffset = 26 + (paletted ? 3 * (int64_t)h->coloursUsed : 0);
    } else {
        d->dataOffset = d->dataOffsetField;
    }
    // Guarantees that the row offsets ImgBmpCodec_Decode computes for plain rows survive the cast
    // to int32_t.
    if (d->reader == READER_PLAIN && d->dataOffset + d->srcStride * h->height > INT32_MAX)
        return IMG_BMP_BAD_SIZE;
    // Drops the bytes read ahead; pixel reading starts with a seek of its own.
    d->inFill = d->inPos = 0;
    return 0;
}

int ImgBmpCodec_OpenDecoder(ImgStream *in, void **out)
{
    if (!out)
        return IMG_BMP_BAD_ARGUMENT;
    *out = NULL;
    if (!in)
        return IMG_BMP_BAD_ARGUMENT;
    ImgBmpDecoder *d = (ImgBmpDecoder *)zalloc(sizeof *d);
    if (!d || !(d->inBuf = (uint8_t *)ImgMem_Alloc(NULL, IMG_BMP_BUFFER_SIZE))) {
        bmp_freeDecoder(d);
        return IMG_BMP_NO_MEMORY;
    }
    // The decoder keeps this pointer for later decodes, so the stream must outlive it.
    d->stream = in;
    int rc = bmp_readHeaders(d);
    if (rc == 0) {
        d->outWidth = d->info.width;
        d->outHeight = d->info.height;
        d->scale = 1.0;
        if (!(d->srcRow = (uint8_t *)zalloc((size_t)d->srcStride)))
            rc = IMG_BMP_NO_MEMORY;
    }
    if (rc) {
        bmp_freeDecoder(d);
        return rc;
    }
    *out = d;
    return 0;
}

int ImgBmpCodec_CloseDecoder(void *dec)
{
    if (!dec)
        return IMG_BMP_BAD_ARGUMENT;
    bmp_freeDecoder((ImgBmpDecoder *)dec);
    return 0;
}

// Reports the output size, not the stored one, and a positive height even for a top-down file. The
// other fields stay as parsed, so imageSize still describes the file.
int ImgBmpCodec_GetBitmapHeader(void *dec, ImgBitmapHeader *out)
{
    ImgBmpDecoder *d = (ImgBmpDecoder *)dec;
    if (!d || !out)
        return IMG_BMP_BAD_ARGUMENT;
    *out = d->info;
    out->width = d->outWidth;
    out->height = d->outHeight;
    return 0;
}

// Takes effect in two places: ImgBmpCodec_ReadPalette swaps palette entries, and bmp_sample swaps
// 16-, 24- and 32-bit pixels. Indexed pixels are left alone, so set this before fetching their
// palette.
int ImgBmpCodec_SetDecoderRgbOrder(void *dec)
{
    if (!dec)
        return IMG_BMP_BAD_ARGUMENT;
    ((ImgBmpDecoder *)dec)->rgbOrder = 1;
    return 0;
}

int ImgBmpCodec_ReadPalette(void *dec, uint8_t *entries, int *byteCount)
{
    ImgBmpDecoder *d = (ImgBmpDecoder *)dec;
    if (!d || !byteCount)
        return IMG_BMP_BAD_ARGUMENT;
    uint32_t n = d->palette ? d->info.coloursUsed : 0;
    *byteCount = (int)(n * 4);
    // With null entries only the byte count is returned, so a caller can size its buffer first.
    if (entries) {
        memcpy(entries, d->palette ? d->palette : entries, n * 4);
        if (d->rgbOrder)
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t t = entries[4 * i];
                entries[4 * i] = entries[4 * i + 2];
                entries[4 * i + 2] = t;
            }
    }
    return 0;
}

// Treats the requested size as a box to fit into, keeps the proportions and never enlarges. The
// size actually chosen is written back through the same pointers.
int ImgBmpCodec_SetOutputSize(void *dec, int *width, int *height)
{
    ImgBmpDecoder *d = (ImgBmpDecoder *)dec;
    if (!d || !width || !height)
        return IMG_BMP_BAD_ARGUMENT;
    int W = d->info.width, H = d->info.height, w = *width, h = *height;
    // Once prepared, the call changes nothing and just reports the current size.
    if (d->prepared) {
        /* the maps are built: the size is fixed from the first row on */
    } else if (w < 1 || h < 1 || d->info.bitsPerPixel == 12) {
        d->outWidth = W;
        d->outHeight = H;
        d->scale = 1.0;
    } else if (w >= W && h >= H) {
        d->outWidth = W;
        d->outHeight = H;
    } else {
        // The larger ratio serves both axes, so the result fits the box. 4000 x 3000 into 1000 x
        // 1000 gives ratios 4 and 3: scale 4, width 1000, height 3000 * 1000 / 4000 = 750.
        double rx = (double)W / w, ry = (double)H / h;
        if (rx <= ry) {
            d->scale = ry;
            d->outWidth = (int)((int64_t)W * h / H);
            d->outHeight = h;
        } else {
            d->scale = rx;
            d->outWidth = w;
            d->outHeight = (int)((int64_t)H * w / W);
        }
        // Very thin pictures can round down to nothing: 5000 x 2 into 100 x 100 gives a height of
        // 2 * 100 / 5000 = 0, raised to 1.
        if (d->outWidth < 1)
            d->outWidth = 1;
        if (d->outHeight < 1)
            d->outHeight = 1;
    }
    *width = d->outWidth;
    *height = d->outHeight;
    return 0;
}

// Needs no decoder and does not check the "BM" mark. It moves the stream and does not put it back.
int ImgBmpCodec_GetInfo(ImgStream *in, int32_t *width, int32_t *height, int32_t *bitsPerPixel)
{
    uint8_t b[36];
    if (!in || !width || !height || !bitsPerPixel)
        return IMG_BMP_BAD_ARGUMENT;
    if (ImgStream_Seek(in, 0, 14) != 0 || ImgStream_Read(in, b, 4) != 4)
        return IMG_BMP_BAD_ARGUMENT;
    uint32_t size = rd32(b);
    if (size == 12) {
        if (ImgStream_Read(in, b, 8) != 8)
            return IMG_BMP_SHORT_READ;
        *width = rd16(b);
        *height = rd16(b + 2);
        *bitsPerPixel = rd16(b + 6);
    } else {
        if (ImgStream_Read(in, b, 36) != 36)
            return IMG_BMP_SHORT_READ;
        // A top-down height is returned as positive; INT32_MIN, which cannot be negated, becomes
        // INT32_MAX.
        int32_t hgt = (int32_t)rd32(b + 4);
        *width = (int32_t)rd32(b);
        *height = hgt < 0 ? (hgt == INT32_MIN ? INT32_MAX : -hgt) : hgt;
        *bitsPerPixel = rd16(b + 10);
    }
    return 0;
}

int ImgBmpCodec_GetMasks(void *dec, uint32_t *red, uint32_t *green, uint32_t *blue)
{
    ImgBmpDecoder *d = (ImgBmpDecoder *)dec;
    if (!d || !red || !green || !blue)
        return IMG_BMP_BAD_ARGUMENT;
    if (d->info.compression != 3)
        return IMG_BMP_NO_MASKS;
    *red = d->masks[0];
    *green = d->masks[1];
    *blue = d->masks[2];
    return 0;
}

int ImgBmpCodec_ReverseRows(void *dec, const void *toggle)
{
    ImgBmpDecoder *d = (ImgBmpDecoder *)dec;
    // Refused after the first decode, because the row map has already been laid out in one
    // direction.
    if (!d || d->prepared)
        return IMG_BMP_BAD_ARGUMENT;
    if (toggle)
        d->topDown = !d->topDown;
    return 0;
}

/* One scan of the run-length data: where each stored row starts and at which column. */
static int bmp_indexRunLength(ImgBmpDecoder *d)
{
    int H = d->info.height, W = d->info.width;
    int truncated = d->reader == READER_RLE8 ? IMG_BMP_RLE8_TRUNCATED : IMG_BMP_RLE4_TRUNCATED;
    if (ImgStream_Seek(d->stream, 0, (int32_t)d->dataOffset) != 0)
        return IMG_BMP_SHORT_READ;
    d->inFill = d->inPos = 0;
    // Tracks the file position of the next code by hand, since the stream itself runs ahead of
    // what bmp_take has handed out.
    int64_t pos = d->dataOffset;
    int row = 0, col = 0;
    d->rowOffsets[0] = pos;
    for (;;) {
        const uint8_t *c = bmp_take(d, 1);
        // Data that stops between two codes is accepted as the end of the picture; data that stops
        // inside a code is an error.
        if (!c)
            break;
        uint8_t n = c[0];
        if (!(c = bmp_take(d, 1)))
            return truncated;
        uint8_t v = c[0];
        pos += 2;
        if (n > 0) {
            // Columns saturate at the width; an overlong run does not spill into the next row.
            col = col + n > W ? W : col + n;
            continue;
        }
        if (v == 0) {
            // The arrays have H + 1 entries, so row H may still be written; anything past it ends
            // the scan.
            if (++row > H)
                break;
            d->rowOffsets[row] = pos;
            d->rowStartCol[row] = 0;
            col = 0;
        } else if (v == 1) {
            break;
        } else if (v == 2) {
            const uint8_t *dd = bmp_take(d, 2);
            if (!dd)
                return truncated;
            pos += 2;
            col = col + dd[0] > W ? W : col + dd[0];
            // A move down marks the rows it passes as skipped. From row 4, column 5, a move of 3
            // right and 2 down sets row 5 to offset 0 and starts row 6 at column 8, just after the
            // move's own bytes.
            for (int i = 1; i <= dd[1]; ++i) {
                if (++row > H)
                    break;
                d->rowOffsets[row] = i == dd[1] ? pos : 0;
                d->rowStartCol[row] = i == dd[1] ? col : 0;
            }
            if (row > H)
                break;
        } else {
            // Literal pixels are padded to an even byte count: 5 four-bit pixels take 3 bytes,
            // stored as 4.
            int32_t bytes = d->reader == READER_RLE8 ? v : (v + 1) / 2;
            bytes += bytes & 1;
            for (int32_t left = bytes; left > 0;) {
                int32_t step = left > 256 ? 256 : left;
                if (!bmp_take(d, step))
                    return truncated;
                left -= step;
            }
            pos += bytes;
            col = col + v > W ? W : col + v;
        }
    }
    // The file size from the header is used as the end of the data only if it lies between the
    // data offset and the real stream size.
    int64_t end = d->fileSize;
    int64_t streamSize = ImgStream_GetSize(d->stream);
    if (end > streamSize || end < d->dataOffset)
        end = streamSize;
    // The extra last entry closes the final row, so bmp_readRunLengthRow can work out its length
    // like any other.
    d->rowOffsets[H] = end;
    d->inFill = d->inPos = 0;
    return 0;
}

static int bmp_prepare(ImgBmpDecoder *d)
{
    int H = d->info.height;
    if (!(d->colMap = (uint16_t *)zalloc(sizeof(uint16_t) * (size_t)d->outWidth)) ||
        !(d->rowMap = (int32_t *)zalloc(sizeof(int32_t) * (size_t)d->outHeight)))
        return IMG_BMP_NO_MEMORY;
    // Nearest neighbour by truncation: at scale 4, output columns 0, 1, 2 take source columns 0,
    // 4, 8.
    for (int i = 0; i < d->outWidth; ++i)
        d->colMap[i] = (uint16_t)(int)(i * d->scale);
    for (int j = 0; j < d->outHeight; ++j) {
        int g = (int)(j * d->scale);
        d->rowMap[j] = g >= H ? H - 1 : g;
    }
    // Delivery is bottom row first unless ImgBmpCodec_ReverseRows changed it. A bottom-up file is
    // already stored that way; for a top-down one the map is reversed. The same stored rows are
    // sampled either way.
    if (d->topDown && d->outHeight >= 2)
        for (int a = 0, b = d->outHeight - 1; a < b; ++a, --b) {
            int32_t t = d->rowMap[a];
            d->rowMap[a] = d->rowMap[b];
            d->rowMap[b] = t;
        }
    if (d->reader == READER_RLE8 || d->reader == READER_RLE4) {
        if (!(d->rowOffsets = (int64_t *)zalloc(sizeof(int64_t) * ((size_t)H + 1))) ||
            !(d->rowStartCol = (int32_t *)zalloc(sizeof(int32_t) * ((size_t)H + 1))))
            return IMG_BMP_NO_MEMORY;
        int rc = bmp_indexRunLength(d);
        if (rc)
            return rc;
    }
    d->prepared = 1;
    return 0;
}

// The even pixel of a pair sits in the high half of the byte; the other half is preserved.
static void putPixel4(uint8_t *row, int x, int v)
{
    if (x & 1)
        row[x >> 1] = (uint8_t)((row[x >> 1] & 0xF0) | (v & 0x0F));
    else
        row[x >> 1] = (uint8_t)((row[x >> 1] & 0x0F) | (v & 0x0F) << 4);
}

/* Decodes one run-length row from its start column into the source row buffer. */
static int bmp_readRunLengthRow(ImgBmpDecoder *d, int stored)
{
    // Pixels that no code reaches, such as those jumped over by a move, must read as index 0 and
    // not as the previous row's.
    memset(d->srcRow, 0, (size_t)d->srcStride);
    int64_t off = d->rowOffsets[stored];
    int64_t next = d->rowOffsets[d->info.height];
    // Looks past skipped rows, whose offset is 0, to the next row that has data; if there is none,
    // the end of the data stays in force.
    for (int r = stored + 1; r < d->info.height; ++r)
        if (d->rowOffsets[r]) {
            next = d->rowOffsets[r];
            break;
        }
    int64_t len = next - off;
    if (len <= 0 || len > IMG_BMP_BUFFER_SIZE)
        len = IMG_BMP_BUFFER_SIZE;
    if (ImgStream_Seek(d->stream, 0, (int32_t)off) != 0)
        return IMG_BMP_SHORT_READ;
    int32_t got = ImgStream_Read(d->stream, d->inBuf, (int32_t)len);
    if (got < 0)
        got = 0;
    int rle8 = d->reader == READER_RLE8, W = d->info.width;
    int truncated = rle8 ? IMG_BMP_RLE8_TRUNCATED : IMG_BMP_RLE4_TRUNCATED;
    const uint8_t *p = d->inBuf, *end = d->inBuf + got;
    int col = d->rowStartCol[stored];
    while (p < end) {
        if (end - p < 2)
            return truncated;
        int n = p[0], v = p[1];
        p += 2;
        if (n > 0) {
            // In four-bit runs the two halves of the value alternate, starting with the high one:
            // count 5 with value 0x12 gives 1, 2, 1, 2, 1.
            for (int i = 0; i < n && col < W; ++i, ++col) {
                if (rle8)
                    d->srcRow[col] = (uint8_t)v;
                else
                    putPixel4(d->srcRow, col, (i & 1) ? v & 0x0F : v >> 4);
            }
        } else if (v == 0 || v == 1) {
            break;
        } else if (v == 2) {
            if (end - p < 2)
                return truncated;
            int dx = p[0], dy = p[1];
            p += 2;
            // A move down ends this row; the index already holds where the landing row resumes and
            // at which column.
            if (dy)
                break;
            col = col + dx > W ? W : col + dx;
        } else {
            int bytes = rle8 ? v : (v + 1) / 2;
            if (end - p < bytes)
                return truncated;
            for (int i = 0; i < v && col < W; ++i, ++col) {
                if (rle8)
                    d->srcRow[col] = p[i];
                else
                    putPixel4(d->srcRow, col, (i & 1) ? p[i >> 1] & 0x0F : p[i >> 1] >> 4);
            }
            p += bytes + (bytes & 1);
        }
    }
    return 0;
}

/* Samples the source row into one output row by the column map, then turns colours around. */
static void bmp_sample(ImgBmpDecoder *d, uint8_t *out)
{
    int bpp = d->srcBpp;
    if (d->outWidth == d->info.width) {
        memcpy(out, d->srcRow, (size_t)d->srcStride);
    } else if (bpp < 8) {
        int perByte = 8 / bpp, mask = (1 << bpp) - 1;
        for (int x = 0; x < d->outWidth; ++x) {
            int s = d->colMap[x];
            // Pixels are packed from the high bits down. At 4 bits, source column 5 is in byte 2
            // with shift 8 - 4 * 2 = 0, the low half.
            int v = (d->srcRow[s / perByte] >> (8 - bpp * (s % perByte + 1))) & mask;
            // Pixels are ORed in, which works only because ImgBmpCodec_Decode clears the output
            // rows first.
            out[x / perByte] |= (uint8_t)(v << (8 - bpp * (x % perByte + 1)));
        }
    } else {
        int bytes = bpp / 8;
        for (int x = 0; x < d->outWidth; ++x)
            memcpy(out + x * bytes, d->srcRow + (size_t)d->colMap[x] * bytes, (size_t)bytes);
    }
    if (!d->rgbOrder)
        return;
    if (bpp == 24 || bpp == 32) {
        int bytes = bpp / 8;
        for (int x = 0; x < d->outWidth; ++x) {
            uint8_t t = out[x * bytes];
            out[x * bytes] = out[x * bytes + 2];
            out[x * bytes + 2] = t;
        }
    } else if (bpp == 16) {
        int is565 = d->masks[0] || d->masks[1] || d->masks[2];
        for (int x = 0; x < d->outWidth; ++x) {
            uint16_t w = rd16(out + 2 * x), r, b = w & 0x1F;
            if (is565) {
                r = (w >> 11) & 0x1F;
                w = (uint16_t)((w & 0x07E0) | b << 11 | r);
            } else {
                r = (w >> 10) & 0x1F;
                // Keeps the top bit and green in place and exchanges the outer five-bit fields:
                // 0x7C00 becomes 0x001F.
                w = (uint16_t)((w & 0x83E0) | b << 10 | r);
            }
            out[2 * x] = (uint8_t)w;
            out[2 * x + 1] = (uint8_t)(w >> 8);
        }
    }
}

// Delivers up to count further rows; rows must have room for that many output strides. Once
// everything is delivered, it succeeds with *rowsDone set to 0.
int ImgBmpCodec_Decode(void *dec, uint8_t *rows, int count, int *firstRow, int *rowsDone)
{
    ImgBmpDecoder *d = (ImgBmpDecoder *)dec;
    if (!d || !rows || !firstRow || !rowsDone || count < 0)
        return IMG_BMP_BAD_ARGUMENT;
    if (d->reader == READER_NONE)
        return IMG_BMP_BAD_DEPTH;
    if (!d->prepared) {
        int rc = bmp_prepare(d);
        if (rc)
            return rc;
    }
    int n = count;
    if (n > d->outHeight - d->delivered)
        n = d->outHeight - d->delivered;
    *rowsDone = n;
    *firstRow = d->delivered;
    int64_t outStride = ImgCodec_Stride(d->outWidth, d->srcBpp);
    memset(rows, 0, (size_t)(outStride * n));
    for (int i = 0; i < n; ++i) {
        int j = d->delivered + i;
        int stored = d->rowMap[j];
        uint8_t *out = rows + outStride * i;
        if (d->reader == READER_PLAIN) {
            memset(d->srcRow, 0, (size_t)d->srcStride);
            // Each row is sought by its absolute position, since the row map may skip stored rows
            // or run backwards.
            if (ImgStream_Seek(d->stream, 0, (int32_t)(d->dataOffset + d->srcStride * stored)) != 0 ||
                ImgStream_Read(d->stream, d->srcRow, (int32_t)d->srcStride) != d->srcStride) {
                // Counts only the rows completed before the failure, so the next call starts again
                // at the row that failed.
                d->delivered += i;
                return IMG_BMP_SHORT_READ;
            }
        } else if (!d->rowOffsets[stored]) {
            // A row passed over by a run-length move stays as cleared above, all index 0.
            continue;
        } else {
            int rc = bmp_readRunLengthRow(d, stored);
            if (rc) {
                d->delivered += i;
                return rc;
            }
        }
        bmp_sample(d, out);
    }
    d->delivered += n;
    return 0;
}
