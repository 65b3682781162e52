/* BMP writing: headers written when first needed and rewritten with the final sizes at close,
 * rows streamed through a 10240-byte buffer, run-length coded, or placed at their own offsets. */
#include <string.h>

#include "bmpcodec.h"
#include "jpegmem.h"

// HEADER_INFO stands for the 40-byte header and HEADER_CORE for the 12-byte one. RESERVE_PIECE is
// the amount of zeros bmp_reserve writes at a time.
enum { RESERVE_PIECE = 57344, HEADER_INFO = 0, HEADER_CORE = 1 };

// One file being written. Settings are taken until dataOffset or rowsDone rules them out; after
// that, rows are either appended in call order or put at their own offsets. The struct owns outBuf
// and scratch, while the stream stays the caller's and is not closed here.
struct ImgBmpEncoder {
    ImgStream *stream;
    ImgBitmapHeader info;       /* planes 1; compression as chosen */
    int headerKind;
    // 1 and 2 choose run-length rows in Encode, 0 and 3 plain ones. The header gets this value,
    // not info.compression.
    int compression;
    // bmp_fileOrder asks only whether one of these is nonzero, which selects the 5-6-5 layout for
    // 16-bit rows.
    uint32_t masks[3];
    int randomAccess;
    int reserved;               /* the pixel area has been written as zeros */
    int rgbOrder;
    // It grows as palette and masks are appended, so it must be final before the first pixel byte
    // is placed.
    int64_t dataOffset;         /* 0 until the headers are written */
    int64_t stride;
    uint8_t *outBuf;
    int32_t outFill;
    int64_t pixelBytes;         /* produced so far */
    int64_t written;            /* of those, already in the stream */
    int rowsDone;
    int failed;                 /* a write came back short */
    uint8_t *scratch;           /* one row converted to B, G, R order */
};

// Low byte first whatever the host's order. Higher bits are cut off, so wr32 can pass its whole
// value for the low half.
static void wr16(uint8_t *p, uint32_t v) { p[0] = (uint8_t)v; p[1] = (uint8_t)(v >> 8); }
static void wr32(uint8_t *p, uint32_t v) { wr16(p, v); wr16(p + 2, v >> 16); }

// Writes at the current stream position; a length of zero succeeds untouched. The failed mark
// outlives the call, so Close still reports a short write whose return code was ignored.
static int bmp_write(ImgBmpEncoder *e, const void *data, int64_t n)
{
    if (n > 0 && ImgStream_Write(e->stream, data, (int32_t)n) != n) {
        e->failed = 1;
        return IMG_BMP_WRITE_FAILED;
    }
    return 0;
}

// Starts at offset 0 and leaves the stream just behind the headers, at 54 or 26. The second run,
// at close, writes the same length as the first, so a palette or masks standing behind the headers
// are not overwritten.
static int bmp_writeFileHeader(ImgBmpEncoder *e, uint32_t fileSize, uint32_t dataOffset)
{
    uint8_t b[40];
    memset(b, 0, sizeof b);
    // Low byte first, 19778 gives 0x42 0x4D, the letters BM that open a bitmap file.
    wr16(b, 19778);
    wr32(b + 2, fileSize);
    wr32(b + 10, dataOffset);
    if (ImgStream_Seek(e->stream, 0, 0) != 0) {
        e->failed = 1;
        return IMG_BMP_WRITE_FAILED;
    }
    int rc = bmp_write(e, b, 14);
    if (rc)
        return rc;
    memset(b, 0, sizeof b);
    const ImgBitmapHeader *h = &e->info;
    if (e->headerKind == HEADER_CORE) {
        wr32(b, 12);
        // Sizes have 16 bits here; bmp_ensureHeaders has already refused a core header for
        // anything above 65535.
        wr16(b + 4, (uint32_t)h->width);
        wr16(b + 6, (uint32_t)h->height);
        wr16(b + 8, 1);
        wr16(b + 10, h->bitsPerPixel);
        return bmp_write(e, b, 12);
    }
    wr32(b, 40);
    wr32(b + 4, (uint32_t)h->width);
    wr32(b + 8, (uint32_t)h->height);
    wr16(b + 12, 1);
    wr16(b + 14, h->bitsPerPixel);
    wr32(b + 16, (uint32_t)e->compression);
    wr32(b + 20, (uint32_t)e->pixelBytes);
    wr32(b + 24, (uint32_t)h->xPixelsPerMetre);
    wr32(b + 28, (uint32_t)h->yPixelsPerMetre);
    wr32(b + 32, h->coloursUsed);
    wr32(b + 36, h->coloursImportant);
    return bmp_write(e, b, 40);
}

// Makes every row offset exist before rows arrive in any order; rows never given stay zero. An
// area of 100000 bytes goes out as 57344 and then 42656.
static int bmp_reserve(ImgBmpEncoder *e)
{
    int64_t total = e->stride * e->info.height;
    uint8_t *zeros = (uint8_t *)ImgMem_Alloc(NULL, RESERVE_PIECE);
    if (!zeros)
        return IMG_BMP_NO_MEMORY;
    memset(zeros, 0, RESERVE_PIECE);
    int rc = 0;
    if (ImgStream_Seek(e->stream, 0, (int32_t)e->dataOffset) != 0)
        rc = IMG_BMP_WRITE_FAILED;
    for (int64_t left = total; !rc && left > 0; left -= RESERVE_PIECE)
        rc = bmp_write(e, zeros, left > RESERVE_PIECE ? (int64_t)RESERVE_PIECE : left);
    ImgMem_Free(NULL, zeros);
    if (!rc) {
        // The totals take their full value at once. Placed rows add nothing to them, and the
        // header written at close finds the right size.
        e->reserved = 1;
        e->pixelBytes = total;
        e->written = total;
    }
    return rc;
}

static int bmp_ensureHeaders(ImgBmpEncoder *e)
{
    // Once the headers stand this returns without moving the stream, which lets WritePalette and
    // SetMasks append at the current position.
    if (e->dataOffset)
        return 0;
    if (e->headerKind == HEADER_CORE && (e->info.width > 65535 || e->info.height > 65535))
        return IMG_BMP_BAD_ARGUMENT;
    int rc = bmp_writeFileHeader(e, (uint32_t)e->pixelBytes, 0);
    if (rc)
        return rc;
    // The position behind the headers is the pixel offset so far: 54, or 26 with a core header.
    e->dataOffset = ImgStream_Tell(e->stream);
    return e->dataOffset > 0 ? 0 : IMG_BMP_WRITE_FAILED;
}

/* Headers, palette and masks come first; the zeroed pixel area follows at the first row. */
static int bmp_ensureReserved(ImgBmpEncoder *e)
{
    int rc = bmp_ensureHeaders(e);
    if (!rc && e->randomAccess && !e->reserved)
        rc = bmp_reserve(e);
    return rc;
}

// Writes nothing to the stream yet, so the setters can still shape the header. The caller's header
// is copied, and on failure *enc stays null with nothing left allocated.
int ImgBmpCodec_OpenEncoder(ImgStream *out, const ImgBitmapHeader *header, void **enc)
{
    if (!enc)
        return IMG_BMP_BAD_ARGUMENT;
    *enc = NULL;
    if (!out || !header)
        return IMG_BMP_BAD_ARGUMENT;
    switch (header->bitsPerPixel) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: return IMG_BMP_BAD_DEPTH;
    }
    if (header->width < 1 || header->height < 1)
        return IMG_BMP_BAD_SIZE;
    int64_t stride = ImgCodec_Stride(header->width, header->bitsPerPixel);
    // Seeks take a 32-bit offset, so the pixel area is held 4096 bytes below that range to leave
    // room for what precedes it.
    if (stride * header->height > INT32_MAX - 4096)
        return IMG_BMP_BAD_SIZE;
    ImgBmpEncoder *e = (ImgBmpEncoder *)ImgMem_Alloc(NULL, sizeof *e);
    if (!e)
        return IMG_BMP_NO_MEMORY;
    // Zeroing sets the defaults: 40-byte header, no compression, rows in sequence, blue first,
    // headers not yet written.
    memset(e, 0, sizeof *e);
    e->outBuf = (uint8_t *)ImgMem_Alloc(NULL, IMG_BMP_BUFFER_SIZE);
    e->scratch = (uint8_t *)ImgMem_Alloc(NULL, (size_t)stride);
    if (!e->outBuf || !e->scratch) {
        ImgMem_Free(NULL, e->outBuf);
        ImgMem_Free(NULL, e->scratch);
        ImgMem_Free(NULL, e);
        return IMG_BMP_NO_MEMORY;
    }
    e->stream = out;
    e->info = *header;
    e->info.headerSize = 40;
    e->info.planes = 1;
    e->info.compression = 0;
    e->stride = stride;
    *enc = e;
    return 0;
}

// Seeks to the end of the pixel data instead of relying on the current position. dataOffset no
// longer moves once rows are done, because the palette and mask calls are then refused.
static int bmp_flush(ImgBmpEncoder *e)
{
    if (!e->outFill)
        return 0;
    int rc = 0;
    if (ImgStream_Seek(e->stream, 0, (int32_t)(e->dataOffset + e->written)) != 0)
        rc = IMG_BMP_WRITE_FAILED;
    else
        rc = bmp_write(e, e->outBuf, e->outFill);
    if (!rc)
        e->written += e->outFill;
    // Emptied after a failure too; a buffer left full would make the next bmp_emit store past its
    // end.
    e->outFill = 0;
    return rc;
}

// The order matters: headers and any reserved area first, even when no row came, then the buffered
// bytes, then the headers again with the final sizes. The encoder is freed on failure as well, so
// enc must not be used afterwards.
int ImgBmpCodec_CloseEncoder(void *enc)
{
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e)
        return IMG_BMP_BAD_ARGUMENT;
    /* A file whose rows or headers did not all reach the stream is reported as not written. */
    int rc = bmp_ensureReserved(e);
    if (!rc)
        rc = bmp_flush(e);
    if (!rc)
        rc = bmp_writeFileHeader(e, (uint32_t)(e->pixelBytes + e->dataOffset), (uint32_t)e->dataOffset);
    // Here a result of 0 means failure, while for ImgStream_Seek it means success.
    if (!rc && ImgStream_Flush(e->stream) == 0)
        rc = IMG_BMP_WRITE_FAILED;
    if (!rc && e->failed)
        rc = IMG_BMP_WRITE_FAILED;
    ImgMem_Free(NULL, e->outBuf);
    ImgMem_Free(NULL, e->scratch);
    ImgMem_Free(NULL, e);
    return rc;
}

// Affects the palette and rows of 16 bits or more, and cannot be switched back. WritePalette
// converts at once, so this has to be called before it.
int ImgBmpCodec_SetEncoderRgbOrder(void *enc)
{
    if (!enc)
        return IMG_BMP_BAD_ARGUMENT;
    ((ImgBmpEncoder *)enc)->rgbOrder = 1;
    return 0;
}

// The kind fixes the header length and the size of a palette entry, so it is refused once the
// headers are written.
int ImgBmpCodec_SetHeaderKind(void *enc, int kind)
{
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e || e->dataOffset)
        return IMG_BMP_BAD_ARGUMENT;
    e->headerKind = kind ? HEADER_CORE : HEADER_INFO;
    return 0;
}

// Kind 1 needs 8 bits per pixel and kind 2 needs 4. Coded rows have no fixed length, so they
// cannot go with reserved rows. Other kinds return 0 and change nothing.
int ImgBmpCodec_SetRunLength(void *enc, int kind)
{
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e || e->randomAccess || e->rowsDone)
        return IMG_BMP_BAD_ARGUMENT;
    if (kind != 1 && kind != 2)
        return 0;
    if ((kind == 1 && e->info.bitsPerPixel != 8) || (kind == 2 && e->info.bitsPerPixel != 4))
        return IMG_BMP_BAD_DEPTH;
    e->compression = kind;
    return 0;
}

// Only sets the mode. The zeros are written by the first Encode or by Close, so a palette can
// still go in front of them, but masks must already be set because SetMasks refuses after this
// call.
int ImgBmpCodec_ReserveRows(void *enc)
{
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e || e->compression == 1 || e->compression == 2 || e->rowsDone)
        return IMG_BMP_BAD_ARGUMENT;
    e->randomAccess = 1;
    return 0;
}

int ImgBmpCodec_WritePalette(void *enc, const uint8_t *entries, int count)
{
    (void)count;   /* the header's colours used decides */
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e || !entries || e->info.bitsPerPixel == 24 || e->rowsDone || e->reserved)
        return IMG_BMP_BAD_ARGUMENT;
    // The caller's entries must hold four bytes for each of the n colours. At 8 bits with
    // coloursUsed 0, n is 256 and 1024 bytes are read. A core header has no count field, so its
    // table is always the full one.
    uint32_t n = e->info.coloursUsed;
    if (n == 0 && e->info.bitsPerPixel <= 8)
        n = 1u << e->info.bitsPerPixel;
    if (e->headerKind == HEADER_CORE)
        n = e->info.bitsPerPixel <= 8 ? 1u << e->info.bitsPerPixel : 0;
    if (n > 65536)
        return IMG_BMP_BAD_ARGUMENT;
    int rc = bmp_ensureHeaders(e);
    if (rc)
        return rc;
    int entry = e->headerKind == HEADER_CORE ? 3 : 4;
    // The extra byte keeps the request above zero when n is 0.
    uint8_t *out = (uint8_t *)ImgMem_Alloc(NULL, (size_t)n * 4 + 1);
    if (!out)
        return IMG_BMP_NO_MEMORY;
    /* converted in a copy: the caller's palette stays as it gave it */
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t *s = entries + 4 * i;
        uint8_t *t = out + (size_t)entry * i;
        t[0] = e->rgbOrder ? s[2] : s[0];
        t[1] = s[1];
        t[2] = e->rgbOrder ? s[0] : s[2];
        if (entry == 4)
            t[3] = s[3];
    }
    rc = bmp_write(e, out, (int64_t)entry * n);
    ImgMem_Free(NULL, out);
    if (rc)
        return rc;
    // Pixels begin behind the palette: 54 + 256 * 4 = 1078 for a full 8-bit table.
    e->dataOffset += (int64_t)entry * n;
    return 0;
}

int ImgBmpCodec_SetMasks(void *enc, uint32_t red, uint32_t green, uint32_t blue)
{
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e || e->randomAccess || e->rowsDone || e->headerKind == HEADER_CORE ||
        (e->info.bitsPerPixel != 16 && e->info.bitsPerPixel != 32))
        return IMG_BMP_BAD_ARGUMENT;
    // Set before the headers are ensured, so that headers first written here already carry it.
    e->compression = 3;
    int rc = bmp_ensureHeaders(e);
    if (rc)
        return rc;
    /* The headers may already stand with compression 0: they are rewritten at close. */
    uint8_t b[12];
    wr32(b, red);
    wr32(b + 4, green);
    wr32(b + 8, blue);
    if ((rc = bmp_write(e, b, 12)) != 0)
        return rc;
    // The masks lie between the header and the pixels, which moves the first row by 12 bytes.
    e->dataOffset += 12;
    e->masks[0] = red;
    e->masks[1] = green;
    e->masks[2] = blue;
    return 0;
}

/* Returns the row in B, G, R order for the file: a converted copy when the caller gives R, G, B. */
static const uint8_t *bmp_fileOrder(ImgBmpEncoder *e, const uint8_t *row)
{
    int bpp = e->info.bitsPerPixel, w = e->info.width;
    // Below 16 bits a pixel is a palette index, and WritePalette has already put the colours in
    // order.
    if (!e->rgbOrder || bpp < 16)
        return row;
    // The caller's row stays unchanged; the copy lasts until the next row is converted.
    memcpy(e->scratch, row, (size_t)e->stride);
    uint8_t *o = e->scratch;
    if (bpp == 24 || bpp == 32) {
        int bytes = bpp / 8;
        for (int x = 0; x < w; ++x) {
            uint8_t t = o[x * bytes];
            o[x * bytes] = o[x * bytes + 2];
            o[x * bytes + 2] = t;
        }
    } else {
        int is565 = e->masks[0] || e->masks[1] || e->masks[2];
        for (int x = 0; x < w; ++x) {
            uint16_t v = (uint16_t)(o[2 * x] | o[2 * x + 1] << 8), b = v & 0x1F, r;
            // Green keeps its place while the two outer fields trade theirs: 0xF800 has b 0 and r
            // 31, and becomes 0x001F.
            if (is565) {
                r = (v >> 11) & 0x1F;
                v = (uint16_t)((v & 0x07E0) | b << 11 | r);
            } else {
                r = (v >> 10) & 0x1F;
                // 0x83E0 keeps green and also the top bit, which belongs to no colour in this
                // layout.
                v = (uint16_t)((v & 0x83E0) | b << 10 | r);
            }
            wr16(o + 2 * x, v);
        }
    }
    return o;
}

// Needs one free byte on entry and restores that by flushing as soon as the buffer is full.
// Counting here makes pixelBytes the coded size.
static int bmp_emit(ImgBmpEncoder *e, uint8_t byte)
{
    e->outBuf[e->outFill++] = byte;
    e->pixelBytes++;
    if (e->outFill == IMG_BMP_BUFFER_SIZE)
        return bmp_flush(e);
    return 0;
}

static int bmp_emitPair(ImgBmpEncoder *e, int a, int b)
{
    int rc = bmp_emit(e, (uint8_t)a);
    return rc ? rc : bmp_emit(e, (uint8_t)b);
}

/* Pixels between runs: absolute mode when there are more than 3 units, else single runs. */
static int bmp_emitLiterals(ImgBmpEncoder *e, const uint8_t *u, int n, int rle4)
{
    // The count byte holds pixels, so 127 two-pixel bytes, 254 pixels, are the most for run-length
    // 4.
    int maxUnits = rle4 ? 127 : 255, rc = 0;
    while (n > 0 && !rc) {
        int take = n > maxUnits ? maxUnits : n;
        // After a zero byte the values 0, 1 and 2 are escapes in the format, so short stretches
        // are coded as runs of one unit. Five 8-bit pixels become 0, 5, the five values and a
        // padding zero.
        if (take > 3) {
            rc = bmp_emitPair(e, 0, rle4 ? take * 2 : take);
            for (int i = 0; !rc && i < take; ++i)
                rc = bmp_emit(e, u[i]);
            // Absolute data must fill an even number of bytes, or the reader would take the next
            // code from the wrong place.
            if (!rc && (take & 1))
                rc = bmp_emit(e, 0);
        } else {
            for (int i = 0; !rc && i < take; ++i)
                rc = bmp_emitPair(e, rle4 ? 2 : 1, u[i]);
        }
        u += take;
        n -= take;
    }
    return rc;
}

/* One row run-length coded; units are pixels (run-length 8) or bytes of two pixels (run-length 4). */
static int bmp_encodeRunLengthRow(ImgBmpEncoder *e, const uint8_t *row, int last)
{
    int rle4 = e->compression == 2;
    int units = rle4 ? (e->info.width + 1) / 2 : e->info.width;
    int maxRun = rle4 ? 127 : 255, rc = 0;
    /* Trailing zeros need no code: the reader's rows start zeroed. */
    while (units > 0 && row[units - 1] == 0)
        --units;
    // litStart marks the first unit not yet coded. For the 8-bit row 7 7 7 9 0 0 the two zeros are
    // dropped, then 3 7 and 1 9 are emitted, followed by the end code.
    int i = 0, litStart = 0;
    while (i < units && !rc) {
        int r = 1;
        while (i + r < units && r < maxRun && row[i + r] == row[i])
            ++r;
        if (r >= 2) {
            rc = bmp_emitLiterals(e, row + litStart, i - litStart, rle4);
            if (!rc)
                rc = bmp_emitPair(e, rle4 ? r * 2 : r, row[i]);
            i += r;
            litStart = i;
        } else {
            ++i;
        }
    }
    if (!rc)
        rc = bmp_emitLiterals(e, row + litStart, i - litStart, rle4);
    // 0 0 ends a row and 0 1 ends the bitmap, so the last row needs the second form only.
    if (!rc)
        rc = bmp_emitPair(e, 0, last ? 1 : 0);
    return rc;
}

// firstRow counts only after ReserveRows; otherwise rows follow each other in call order.
// rowsWritten tells how many were taken before a failure, including rows still waiting in the
// buffer.
int ImgBmpCodec_Encode(void *enc, int firstRow, int count, const uint8_t *rows, int *rowsWritten)
{
    ImgBmpEncoder *e = (ImgBmpEncoder *)enc;
    if (!e || !rows || count < 1 || !rowsWritten)
        return IMG_BMP_BAD_ARGUMENT;
    *rowsWritten = 0;
    int rc = bmp_ensureReserved(e);
    if (rc)
        return rc;
    if (e->randomAccess) {
        // Subtracting count avoids the overflow that firstRow + count could give.
        if (firstRow < 0 || firstRow > e->info.height - count)
            return IMG_BMP_BAD_ARGUMENT;
        for (int i = 0; i < count; ++i) {
            const uint8_t *row = bmp_fileOrder(e, rows + e->stride * i);
            if (ImgStream_Seek(e->stream, 0, (int32_t)(e->dataOffset + e->stride * (firstRow + i))) != 0)
                return IMG_BMP_WRITE_FAILED;
            if ((rc = bmp_write(e, row, e->stride)) != 0)
                return rc;
            ++*rowsWritten;
        }
        e->rowsDone += count;
        return 0;
    }
    if (e->rowsDone + count > e->info.height)
        return IMG_BMP_BAD_ARGUMENT;
    for (int i = 0; i < count; ++i) {
        const uint8_t *row = bmp_fileOrder(e, rows + e->stride * i);
        if (e->compression == 1 || e->compression == 2) {
            rc = bmp_encodeRunLengthRow(e, row, e->rowsDone + 1 == e->info.height);
        } else {
            // Makes room before the row is copied. A stride equal to the buffer size fills the
            // emptied buffer; a larger one goes straight to the stream, and flushing first keeps
            // the rows in order.
            if (e->outFill + e->stride > IMG_BMP_BUFFER_SIZE - 1)
                rc = bmp_flush(e);
            if (!rc && e->stride > IMG_BMP_BUFFER_SIZE) {
                if (ImgStream_Seek(e->stream, 0, (int32_t)(e->dataOffset + e->written)) != 0)
                    rc = IMG_BMP_WRITE_FAILED;
                else if (!(rc = bmp_write(e, row, e->stride)))
                    e->written += e->stride;
                e->pixelBytes += e->stride;
            } else if (!rc) {
                memcpy(e->outBuf + e->outFill, row, (size_t)e->stride);
                e->outFill += (int32_t)e->stride;
                e->pixelBytes += e->stride;
            }
        }
        if (rc)
            return rc;
        e->rowsDone++;
        ++*rowsWritten;
    }
    return 0;
}

// Frees the table alone; an open encoder is released by ImgBmpCodec_CloseEncoder.
void ImgBmpCodec_Destroy(ImgCodec *c)
{
    if (c)
        ImgCodec_FreeTable(c);
}

int ImgBmpCodec_Create(ImgCodec **out)
{
    if (!out)
        return IMG_BMP_BAD_ARGUMENT;
    *out = NULL;
    ImgCodec *c = ImgCodec_AllocTable(IMG_CODEC_TYPE_BMP);
    if (!c)
        return IMG_BMP_NO_MEMORY;
    c->getBitmapHeader = ImgBmpCodec_GetBitmapHeader;
    c->openDecoder = ImgBmpCodec_OpenDecoder;
    c->closeDecoder = ImgBmpCodec_CloseDecoder;
    c->decodeRows = ImgBmpCodec_Decode;
    c->openEncoder = ImgBmpCodec_OpenEncoder;
    c->closeEncoder = ImgBmpCodec_CloseEncoder;
    c->encodeRows = ImgBmpCodec_Encode;
    c->setDecoderRgbOrder = ImgBmpCodec_SetDecoderRgbOrder;
    c->setEncoderRgbOrder = ImgBmpCodec_SetEncoderRgbOrder;
    c->readPalette = ImgBmpCodec_ReadPalette;
    c->writePalette = ImgBmpCodec_WritePalette;
    c->setOutputSize = ImgBmpCodec_SetOutputSize;
    c->getStreamInfo = ImgBmpCodec_GetInfo;
    // The casts drop the real signatures, so a caller has to cast each slot back to its own type
    // before calling it.
    c->special[0] = (ImgCodecSpecialFn)ImgBmpCodec_ReserveRows;
    c->special[1] = (ImgCodecSpecialFn)ImgBmpCodec_GetMasks;
    c->special[2] = (ImgCodecSpecialFn)ImgBmpCodec_SetMasks;
    c->special[3] = (ImgCodecSpecialFn)ImgBmpCodec_ReverseRows;
    c->special[4] = (ImgCodecSpecialFn)ImgBmpCodec_SetHeaderKind;
    c->special[5] = (ImgCodecSpecialFn)ImgBmpCodec_SetRunLength;
    c->destroy = ImgBmpCodec_Destroy;
    *out = c;
    return 0;
}
