/* Picture reader, writer, band copier and the blank JPEG. */
#include "imgpicture.h"
#include "imgrealize.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "bmpcodec.h"
#include "imgcodec.h"
#include "imgcvt.h"
#include "imgdecode.h"
#include "imgsession.h"
#include "imgtransfer.h"
#include "imgwhole.h"
#include "jpegcodec.h"
#include "pngcodec.h"

// Rows are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, which become 16 bytes. The 64-bit
// type keeps the product of a wide row from overflowing.
static int64_t row_bytes(int64_t width, int bits)
{
    return ((width * bits + 31) / 32) * 4;
}

/* The file's decoder gives the picture's rows from the top down, each once. */
static int rows_in_order(ImgReader *r)
{
    if (r->codec->typeId == IMG_TYPE_BMP)
        return 0;
    if (r->codec->typeId == IMG_TYPE_PNG) {
        ImgPngDetails d;
        memset(&d, 0, sizeof d);
        // A PNG whose details cannot be read is taken as in order.
        if (ImgPngCodec_GetDetails(r->decoder, &d) == 0 && d.passes > 1)
            return 0;
    }
    return 1;
}

// The ImgCodecCall functions share one pattern: a missing table entry gives IMGE_NOT_SUPPORTED, a
// null argument IMGE_BAD_ARGUMENT, and otherwise the codec's own code goes through
// ImgEngine_MapResult. Here *decoder is also reset to null when the codec fails, so a caller can
// test the pointer.
ImgResult ImgCodecCall_OpenDecoder(const ImgCodec *codec, ImgStream *stream, void **decoder)
{
    if (!codec || !codec->openDecoder)
        return IMGE_NOT_SUPPORTED;
    if (!stream || !decoder)
        return IMGE_BAD_ARGUMENT;
    *decoder = NULL;
    const int rc = codec->openDecoder(stream, decoder);
    if (rc)
        *decoder = NULL;
    return ImgEngine_MapResult(rc);
}

ImgResult ImgCodecCall_CloseDecoder(const ImgCodec *codec, void *decoder)
{
    if (!codec || !codec->closeDecoder)
        return IMGE_NOT_SUPPORTED;
    // Closing nothing counts as success.
    return decoder ? ImgEngine_MapResult(codec->closeDecoder(decoder)) : IMGE_OK;
}

ImgResult ImgCodecCall_SetOutputSize(const ImgCodec *codec, void *decoder, ImgStream *, int size[2], int)
{
    if (!codec || !codec->setOutputSize)
        return IMGE_NOT_SUPPORTED;
    if (!decoder || !size)
        return IMGE_BAD_ARGUMENT;
    // Both sizes are passed by address, so the codec can write the size it settled on back into
    // the caller's array.
    return ImgEngine_MapResult(codec->setOutputSize(decoder, &size[0], &size[1]));
}

ImgResult ImgCodecCall_DecodeRows(const ImgCodec *codec, void *decoder, uint8_t *buffer, int rowCount, int *firstRow,
                                  int *rowsDone)
{
    if (!codec || !codec->decodeRows)
        return IMGE_NOT_SUPPORTED;
    if (!decoder || !buffer || !firstRow || !rowsDone)
        return IMGE_BAD_ARGUMENT;
    return ImgEngine_MapResult(codec->decodeRows(decoder, buffer, rowCount, firstRow, rowsDone));
}

ImgResult ImgCodecCall_GetBitmapHeader(const ImgCodec *codec, void *decoder, ImgBitmapHeader *header)
{
    // GIF is refused at this entry. ImgReader_GetInfo therefore calls the codec's table directly
    // to get a GIF's header.
    if (!codec || !codec->getBitmapHeader || codec->typeId == IMG_TYPE_GIF)
        return IMGE_NOT_SUPPORTED;
    if (!decoder || !header)
        return IMGE_BAD_ARGUMENT;
    return ImgEngine_MapResult(codec->getBitmapHeader(decoder, header));
}

ImgResult ImgCodecCall_GetStreamInfo(const ImgCodec *codec, ImgStream *stream, int *width, int *height, int *bits)
{
    if (!codec || !codec->getStreamInfo)
        return IMGE_NOT_SUPPORTED;
    if (!stream || !width || !height || !bits)
        return IMGE_BAD_ARGUMENT;
    // The stream is rewound for the codec and its position is not put back afterwards.
    ImgStream_Seek(stream, 0, 0);
    // Read into locals first, so the caller's values stay as they were when the codec fails.
    int32_t w = 0, h = 0, b = 0;
    const int rc = codec->getStreamInfo(stream, &w, &h, &b);
    if (!rc) {
        *width = w;
        *height = h;
        *bits = b;
    }
    return ImgEngine_MapResult(rc);
}

ImgResult ImgCodecCall_ReadPalette(const ImgCodec *codec, void *decoder, uint8_t *palette, int *size)
{
    if (!codec || !codec->readPalette || codec->typeId == IMG_TYPE_JPEG)
        return IMGE_NOT_SUPPORTED;
    if (!decoder || !palette || !size)
        return IMGE_BAD_ARGUMENT;
    return ImgEngine_MapResult(codec->readPalette(decoder, palette, size));
}

// Sets up one of three ways to read rows: from an image the caller lends, from a decoder that runs
// forward, or from a picture decoded whole when the file's rows do not come in order. A failure
// goes through ImgReader_Destroy, which copes with a half-built reader because the block starts
// zero-filled.
ImgReader *ImgReader_Create(const ImgReaderSource *src, ImgPool *pool)
{
    if (!src)
        return NULL;
    ImgReader *r = (ImgReader *)ImgPool_Calloc(pool, sizeof *r, 0);
    if (!r)
        return NULL;
    r->pool = pool;
    r->type = src->type;
    if (src->image) {
        // The image is lent: ownsImage stays 0, so ImgReader_Destroy leaves it alone.
        r->image = src->image;
        return r;
    }
    // A stream is preferred to a path, and a path to memory. The caller's stream is not closed by
    // the reader; the other two are opened here and owned.
    if (src->stream) {
        r->stream = src->stream;
    } else if (src->path) {
        r->stream = ImgStream_Open(src->path, 1);
        r->ownsStream = 1;
    } else if (src->memory) {
        r->stream = ImgStream_OpenMemory(src->memory, src->memorySize);
        r->ownsStream = 1;
    }
    int ok = r->stream && ImgEngine_CreateCodecLibrary(&r->library) == 0;
    if (ok) {
        ImgStream_Seek(r->stream, 0, 0);
        int type = 0;
        // The codec is chosen from the stream's content, not from the type the caller gave.
        ok = ImgLib_SniffStream(r->stream, &type) == 0;
        // Sniffing moves the position, and the decoder has to begin at the start of the file.
        ImgStream_Seek(r->stream, 0, 0);
        r->codec = ok ? ImgLib_FindCodec(r->library, type) : NULL;
        ok = r->codec && ImgCodecCall_OpenDecoder(r->codec, r->stream, &r->decoder) == IMGE_OK;
    }
    /* BMP rows come bottom row first and an interlaced PNG's pass by pass: such a file is
       decoded whole once, and its rows are read from the picture */
    if (ok && !rows_in_order(r)) {
        int w = 0, h = 0;
        ImgImage *img = NULL;
        ok = ImgEngine_DecodeStream(r->library, r->stream, &w, &h, 128, NULL, NULL, &img) == 0 && img;
        r->image = img;
        r->ownsImage = 1;
        /* the rows now come from the picture: the decoder is not needed again */
        ImgCodecCall_CloseDecoder(r->codec, r->decoder);
        // Cleared so that ImgReader_Destroy does not close the same decoder a second time.
        r->decoder = NULL;
    }
    if (!ok) {
        ImgReader_Destroy(r);
        return NULL;
    }
    return r;
}

// Gives the size and depth of the rows that ImgReader_ReadRows will hand out. A decoder's depth is
// reported as 8 or 24, with anything other than 8 counted as 24; an image reports its own.
ImgResult ImgReader_GetInfo(ImgReader *r, int *width, int *height, int *bits)
{
    if (!r)
        return IMGE_BAD_ARGUMENT;
    if (r->image)
        return ImgEngine_MapResult(ImgImage_GetSize(r->image, width, height, bits));
    ImgBitmapHeader h;
    memset(&h, 0, sizeof h);
    /* the table's own header slot: for GIF it also selects the frame whose rows are read */
    if (!r->decoder || !r->codec->getBitmapHeader || r->codec->getBitmapHeader(r->decoder, &h) != 0)
        return IMGE_FILE_TYPE;
    *width = h.width;
    *height = h.height;
    *bits = h.bitsPerPixel == 8 ? 8 : 24;
    return IMGE_OK;
}

/* Rows of a deferred image, read without realising it. Each decode of a region walks the JPEG's
 * entropy-coded data up to the region's end (the whole file once the picture is turned), so rows
 * are decoded ahead in bands as tall as IMG_READER_BAND_BYTES allows and handed out from there. */
enum { IMG_READER_BAND_BYTES = 2 * 1024 * 1024 };

static ImgResult read_deferred_rows(ImgReader *r, uint8_t *buffer, int firstRow, int rowCount)
{
    int w = 0, h = 0, bpp = 0;
    ImgImage_GetSize(r->image, &w, &h, &bpp);
    // A start below the last row is not an error: the call succeeds and the buffer is left
    // untouched.
    if (firstRow < 0 || rowCount < 1 || firstRow >= h)
        return firstRow >= h ? IMGE_OK : IMGE_BAD_ARGUMENT;
    const int rowBytes = ImgLib_FixedRowBytes(w, bpp);
    if (rowBytes <= 0)
        return IMGE_BAD_ARGUMENT;
    if (rowCount > h - firstRow)
        rowCount = h - firstRow;
    int done = 0;
    // Takes what the band still holds, then decodes the next one. With rows 100 to 149 held, a
    // request for 20 rows from 140 copies 10, decodes a band from row 150 and copies the other 10.
    while (done < rowCount) {
        const int row = firstRow + done;
        if (!r->band || row < r->bandFirst || row >= r->bandFirst + r->bandCount) {
            // With rows of 12000 bytes this gives 174 rows. The count is then raised to what the
            // request still needs, even if that exceeds the limit, and cut at the end of the
            // picture.
            int rows = IMG_READER_BAND_BYTES / rowBytes;
            if (rows < rowCount - done)
                rows = rowCount - done;
            if (rows > h - row)
                rows = h - row;
            // The block is reused while it is large enough. Its counts are zeroed before the new
            // allocation is checked, so a failure does not leave a capacity without memory behind
            // it.
            if (!r->band || rows > r->bandCapacity || rowBytes != r->bandRowBytes) {
                free(r->band);
                r->band = (uint8_t *)malloc((size_t)rowBytes * (size_t)rows);
                r->bandCount = r->bandCapacity = 0;
                if (!r->band)
                    return IMGE_NO_MEMORY;
                r->bandCapacity = rows;
            }
            r->bandRowBytes = rowBytes;
            const int rc = ImgImage_ReadRowsByKind(r->image, row, rows, r->band);
            if (rc != 0) {
                // The band may be half written, so it is marked empty: the next call decodes again
                // instead of handing out bad rows. The block itself is kept for reuse.
                r->bandCount = 0;
                return ImgEngine_MapResult(rc);
            }
            r->bandFirst = row;
            r->bandCount = rows;
        }
        int n = r->bandFirst + r->bandCount - row;
        if (n > rowCount - done)
            n = rowCount - done;
        memcpy(buffer + (size_t)done * rowBytes, r->band + (size_t)(row - r->bandFirst) * rowBytes,
               (size_t)n * rowBytes);
        done += n;
    }
    return IMGE_OK;
}

// Chooses the path by the reader's state: a deferred image goes through the band cache, another
// image is read directly, and a file goes through its decoder. The decoder runs forward, so
// reading from the top down is cheap, while a step back starts the whole file again.
ImgResult ImgReader_ReadRows(ImgReader *r, uint8_t *buffer, int width, int firstRow, int rowCount)
{
    if (!r || !buffer)
        return IMGE_BAD_ARGUMENT;
    (void)width;
    if (r->image && ImgImage_IsDeferred(r->image))
        return read_deferred_rows(r, buffer, firstRow, rowCount);
    if (r->image) {
        int got = 0;
        return ImgEngine_MapResult(ImgImage_ReadRows(r->image, buffer, rowCount, firstRow, &got));
    }
    if (firstRow < 0 || rowCount < 1)
        return IMGE_BAD_ARGUMENT;
    if (!r->decoder)
        return IMGE_CODEC;      /* a restart failed before */
    if (firstRow < r->nextRow) {
        /* the decoder cannot go back: it starts the file again */
        ImgCodecCall_CloseDecoder(r->codec, r->decoder);
        r->decoder = NULL;
        // The row counter has to go back together with the stream and the decoder, or the skipping
        // below would count from the wrong row.
        r->nextRow = 0;
        ImgStream_Seek(r->stream, 0, 0);
        if (ImgCodecCall_OpenDecoder(r->codec, r->stream, &r->decoder) != IMGE_OK) {
            r->decoder = NULL;
            return IMGE_CODEC;
        }
    }
    int first = 0, done = 0, rc = 0;
    // Unwanted rows are decoded into the caller's buffer and overwritten later. Each portion is at
    // most rowCount rows so that it fits: from row 10 to row 50 with a rowCount of 16, the
    // portions are 16, 16 and 8.
    while (!rc && r->nextRow < firstRow) {
        int skip = firstRow - r->nextRow < rowCount ? firstRow - r->nextRow : rowCount;
        rc = ImgCodecCall_DecodeRows(r->codec, r->decoder, buffer, skip, &first, &done);
        r->nextRow += skip;
    }
    if (!rc)
        rc = ImgCodecCall_DecodeRows(r->codec, r->decoder, buffer, rowCount, &first, &done);
    r->nextRow = firstRow + rowCount;
    return rc;
}

// The decoder is closed first, while its stream and the library its codec was found in still
// exist. Lent images and streams are left open.
void ImgReader_Destroy(ImgReader *r)
{
    if (!r)
        return;
    if (r->decoder && r->codec)
        ImgCodecCall_CloseDecoder(r->codec, r->decoder);
    free(r->band);
    if (r->ownsImage)
        ImgImage_Destroy(r->image);
    if (r->ownsStream)
        ImgStream_Close(r->stream);
    ImgLib_Destroy(r->library);
    ImgPool_Free(r->pool, r);
}

// Does not close the encoder: the callers do that first, while the stream it writes to is still
// open. The converter is freed before the palette it was created with.
static void writer_free(ImgWriter *w)
{
    if (w->ownsStream)
        ImgStream_Close(w->stream);
    ImgCvt_Free(w->converter);
    free(w->palette);
    ImgLib_Destroy(w->library);
    ImgPool_Free(w->pool, w);
}

// Opens the output stream and its encoder and prepares whatever the rows need on the way. Type 2
// uses the JPEG encoder directly; types 1, 4 and 8 go through a codec table, with a palette and a
// converter where needed. Other types, and depths other than 8 and 24, give NULL.
ImgWriter *ImgWriter_Create(const ImgWriterTarget *t, ImgPool *pool, int width, int height, int bits, int quality,
                            ImgJpegPicInfo *info)
{
    if (!t || width <= 0 || height <= 0 || (bits != 8 && bits != 24))
        return NULL;
    ImgWriter *w = (ImgWriter *)ImgPool_Calloc(pool, sizeof *w, 0);
    if (!w)
        return NULL;
    w->pool = pool;
    w->width = width;
    w->height = height;
    w->bits = bits;
    w->type = t->type;
    if (t->stream) {
        // The caller's stream is not owned and stays open after ImgWriter_Close, so the result can
        // be read back from it.
        w->stream = t->stream;
    } else if (t->path) {
        w->stream = ImgStream_Open(t->path, 2);
        w->ownsStream = 1;
    } else {
        w->stream = ImgStream_OpenMemory(t->memory, t->memory ? t->memorySize : 0);
        w->ownsStream = 1;
    }
    int rc = w->stream ? 0 : -1;
    if (!rc && t->type == 2) {
        int32_t granularity = 0;
        rc = ImgJpegCodec_OpenEncoder(w->stream, width, height, bits, quality, info, (ImgJpegEncoder **)&w->encoder,
                                      &granularity);
    } else if (!rc && (t->type == 1 || t->type == 4 || t->type == 8)) {
        rc = ImgEngine_CreateCodecLibrary(&w->library);
        w->codec = rc ? NULL : ImgLib_FindCodec(w->library, (int)t->type);
        ImgBitmapHeader h;
        memset(&h, 0, sizeof h);
        h.headerSize = 40;
        h.width = width;
        h.height = height;
        h.planes = 1;
        // Type 4 stores 8 bits a pixel whatever depth the caller's rows have.
        h.bitsPerPixel = (uint16_t)(t->type == 4 ? 8 : bits);
        h.imageSize = (uint32_t)(row_bytes(width, h.bitsPerPixel) * height);
        h.xPixelsPerMetre = h.yPixelsPerMetre = 3780;
        if (!w->codec || w->codec->openEncoder(w->stream, &h, &w->encoder) != 0)
            rc = -1;
        // Needed when the stored rows are palette indexes. 8-bit input gets a grey ramp, so its
        // values keep their meaning; 24-bit input for type 4 gets a default palette instead.
        if (!rc && (t->type == 4 || bits == 8)) {
            w->palette = (uint8_t *)calloc(256, 4);
            if (!w->palette)
                rc = -1;
            else
                ImgPal_MakeDefault((ImgPaletteEntry *)w->palette, 256, bits == 8);
            // The palette is handed to the encoder here, before any rows are written.
            if (!rc && w->codec->writePalette)
                rc = w->codec->writePalette(w->encoder, w->palette, 256);
            // 24-bit rows for type 4 are matched to the palette just made. The palette stays with
            // the writer for as long as the converter does.
            if (!rc && t->type == 4 && bits != 8)
                rc = ImgCvt_Create((uint32_t)bits << 16 | 8, 1, NULL, (ImgPaletteEntry *)w->palette, &w->converter);
        }
        // ImgWriter_WriteRows delivers a BMP's rows last index first, so their room is reserved
        // before the first one arrives.
        if (!rc && t->type == 1)
            rc = ImgBmpCodec_ReserveRows(w->encoder);
    } else {
        rc = -1;
    }
    if (rc) {
        // An encoder that was already opened is closed before writer_free, each kind by its own
        // function.
        if (w->encoder) {
            if (t->type == 2)
                ImgJpegCodec_CloseEncoder((ImgJpegEncoder *)w->encoder);
            else
                w->codec->closeEncoder(w->encoder);
        }
        writer_free(w);
        return NULL;
    }
    return w;
}

// Passes a band to the encoder in the order and depth its format needs. The count is cut at the
// bottom of the picture; if nothing remains, types 1 and 8 return IMGE_FAILED and types 2 and 4
// IMGE_OK.
ImgResult ImgWriter_WriteRows(ImgWriter *w, const uint8_t *data, int width, int firstRow, int rowCount, int stride)
{
    if (!w || !data)
        return IMGE_BAD_ARGUMENT;
    if (firstRow < 0)
        return IMGE_BAD_ARGUMENT;
    int left = w->height - firstRow;
    if (rowCount > left)
        rowCount = left;
    int done = 0, rc = 0;
    switch (w->type) {
    case 1:
        if (rowCount <= 0)
            return IMGE_FAILED;
        // BMP keeps its bottom row first, so the index is turned round: in a picture 100 high, row
        // 0 is written as row 99. Going row by row also lets the caller's stride differ from the
        // file's.
        for (int i = 0; i < rowCount && !rc; ++i)
            rc = w->codec->encodeRows(w->encoder, w->height - firstRow - i - 1, 1, data + (size_t)i * stride, &done);
        break;
    case 2:
        if (rowCount <= 0)
            return IMGE_OK;
        // firstRow is not passed on, so JPEG bands must arrive from the top down without gaps.
        rc = ImgJpegCodec_Encode((ImgJpegEncoder *)w->encoder, data, width, rowCount, stride);
        break;
    case 4: {
        if (rowCount <= 0)
            return IMGE_OK;
        // No converter means the rows are already 8-bit indexes and can go straight to the
        // encoder.
        if (!w->converter) {
            rc = w->codec->encodeRows(w->encoder, firstRow, rowCount, data, &done);
            break;
        }
        // The converted rows are packed at the padded 8-bit row size, regardless of the caller's
        // stride.
        int64_t rb = row_bytes(w->width, 8);
        uint8_t *tmp = (uint8_t *)malloc((size_t)(rb * rowCount));
        if (!tmp)
            return IMGE_NO_MEMORY;
        for (int i = 0; i < rowCount; ++i)
            ImgCvt_ConvertRow(data + (size_t)i * stride, tmp + (size_t)(i * rb), w->width, w->converter);
        rc = w->codec->encodeRows(w->encoder, firstRow, rowCount, tmp, &done);
        free(tmp);
        break;
    }
    case 8:
        if (rowCount <= 0)
            return IMGE_FAILED;
        for (int i = 0; i < rowCount && !rc; ++i)
            rc = w->codec->encodeRows(w->encoder, firstRow + i, 1, data + (size_t)i * stride, &done);
        break;
    default:
        return IMGE_FAILED;
    }
    // The codec's own code is not kept: each failure is reported as IMGE_CODEC.
    return rc ? IMGE_CODEC : IMGE_OK;
}

// Finishes the file and frees the writer whatever the result, so the pointer must not be used
// again. A null writer is accepted.
ImgResult ImgWriter_Close(ImgWriter *w, int32_t *bytesWritten)
{
    if (!w)
        return IMGE_OK;
    int rc = 0;
    // The encoder may still write when it closes, so this comes before the flush and before the
    // byte count is taken.
    if (w->encoder)
        rc = w->type == 2 ? ImgJpegCodec_CloseEncoder((ImgJpegEncoder *)w->encoder)
                          : w->codec->closeEncoder(w->encoder);
    if (w->type == 1 || w->type == 8 || w->type == 4 || w->type == 2)
        ImgStream_Flush(w->stream);
    // The count is the stream's position after closing, which ImgPicture_CreateBlankJpeg uses as
    // the size of the file.
    if (bytesWritten)
        *bytesWritten = ImgStream_Tell(w->stream);
    writer_free(w);
    /* an encoder that could not finish the file is a failed save, not a success */
    return rc ? IMGE_CODEC : IMGE_OK;
}

/* 8-bit rows go to a 24-bit writer as grey; the converter reads the caller's palette */
/* The converter of 8-bit rows to 24: through the palette of a file whose decoder gives palette
 * indexes (a GIF), else through a grey ramp. */
static ImgResult grey_to_24(const ImgReader *reader, ImgPaletteEntry grey[256], ImgConverter **cvt)
{
    // The ramp is filled in first, so a palette with fewer than 256 colours leaves usable entries
    // behind it: 64 bytes replace the first 16 entries and the rest stay grey.
    ImgPal_MakeDefault(grey, 256, 1);
    /* room beyond the 256 entries any of the formats can hold */
    uint8_t entries[1024 * 4];
    int bytes = 0;
    // A reader that works from a picture has no decoder to ask, and a JPEG decoder is refused by
    // ImgCodecCall_ReadPalette, so both keep the ramp.
    if (reader && !reader->image && reader->decoder &&
        ImgCodecCall_ReadPalette(reader->codec, reader->decoder, entries, &bytes) == IMGE_OK && bytes >= 4 &&
        bytes <= (int)sizeof entries)
        for (int i = 0; i < bytes / 4 && i < 256; ++i)
            grey[i] = {entries[4 * i], entries[4 * i + 1], entries[4 * i + 2], 0};
    return ImgCvt_Create(8u << 16 | 24, 0, grey, NULL, cvt) != 0 ? IMGE_NO_MEMORY : IMGE_OK;
}

/* The picture both band copies read and the writer it goes to: the same size, and the same
 * depth or 8-bit rows for a 24-bit writer. */
static ImgResult band_source(ImgReader *reader, ImgWriter *writer, int *w, int *h, int *bits)
{
    if (!reader || !writer)
        return IMGE_BAD_ARGUMENT;
    ImgResult rc = ImgReader_GetInfo(reader, w, h, bits);
    if (rc)
        return rc;
    if (*w != writer->width || *h != writer->height)
        return IMGE_BAD_ARGUMENT;
    // The one change of depth allowed is 8 to 24, which grey_to_24 provides for; the opposite
    // direction is refused.
    if (*bits != writer->bits && !(*bits == 8 && writer->bits == 24))
        return IMGE_NOT_SUPPORTED;
    return IMGE_OK;
}

/* A band buffer from the engine's pool (the pool's low-memory handler is asked first when it is
 * short); none when the size is beyond a pool block. */
static uint8_t *band_alloc(ImgPool *pool, int64_t bytes)
{
    // The pool takes a 32-bit size, so the 64-bit product is checked before it is narrowed.
    return bytes >= 0 && bytes <= INT32_MAX ? (uint8_t *)ImgPool_Alloc(pool, (int32_t)bytes, 0) : NULL;
}

/* The caller's window {context rows above, band height, context rows below}, or {0, 16, 0}
 * without one; the band height is brought to a multiple of 16 (at least 16) and written back. */
static int32_t *band_window(int32_t *window, int32_t local[3])
{
    local[0] = 0;
    local[1] = IMG_BAND_HEIGHT;
    local[2] = 0;
    int32_t *win = window ? window : local;
    if (win[1] < IMG_BAND_HEIGHT)
        win[1] = IMG_BAND_HEIGHT;
    // A height of 20 becomes (20 + 15) / 16 * 16 = 32.
    win[1] = (win[1] + IMG_BAND_HEIGHT - 1) / IMG_BAND_HEIGHT * IMG_BAND_HEIGHT;
    return win;
}

// Copies the picture band by band, converting 8-bit rows for a 24-bit writer and running the
// filter on bands that meet the rectangle. The buffer keeps the context rows between bands, so
// each source row is read once and the reader moves forward only.
ImgResult ImgBand_Copy(ImgPool *pool, void *filterArg, int32_t window[3], const ImgRect *rect, ImgBandFilterFn filter,
                       void *filterUser, ImgReader *reader, ImgWriter *writer, int (*progress)(int, void *),
                       void *progressUser)
{
    if (!pool)
        return IMGE_BAD_ARGUMENT;
    int w = 0, h = 0, bits = 0;
    ImgResult rc = band_source(reader, writer, &w, &h, &bits);
    if (rc)
        return rc;
    int32_t local[3];
    int32_t *win = band_window(window, local);
    int above = win[0] < 0 ? 0 : win[0], band = win[1], below = win[2] < 0 ? 0 : win[2];
    ImgRect r = rect ? *rect : ImgRect{0, 0, w, h};
    int64_t srcRow = row_bytes(w, bits), outRow = row_bytes(w, writer->bits);
    // The most rows ever held at once: with 4 above, a band of 16 and 4 below, that is 24.
    int total = above + band + below;
    uint8_t *buf = band_alloc(pool, srcRow * total);
    /* a filter works on a copy: the rows kept for the next band's context must stay unfiltered */
    uint8_t *wide = bits != writer->bits || filter ? band_alloc(pool, outRow * total) : NULL;
    ImgConverter *cvt = NULL;
    ImgPaletteEntry grey[256];
    if (!buf || ((bits != writer->bits || filter) && !wide))
        rc = IMGE_NO_MEMORY;
    if (!rc && bits != writer->bits)
        rc = grey_to_24(reader, grey, &cvt);
    /* the buffer holds picture rows [first, last), a window that slides down band by band */
    int first = 0, last = 0;
    // With that window, the first band reads rows 0 to 19. For the second, top = 16, want = 12 and
    // need = 36: 12 rows are dropped, rows 12 to 19 move to the front and rows 20 to 35 are read
    // behind them.
    for (int top = 0; !rc && top < h; top += band) {
        int n = h - top < band ? h - top : band;
        int want = top - above < 0 ? 0 : top - above;
        int need = top + n + below < h ? top + n + below : h;
        if (want > first) {
            // No more is dropped than the buffer holds, which keeps the length moved from becoming
            // negative.
            int drop = want - first < last - first ? want - first : last - first;
            memmove(buf, buf + (size_t)(drop * srcRow), (size_t)((last - first - drop) * srcRow));
            first += drop;
            if (last < first)
                last = first;
        }
        if (need > last) {
            rc = ImgReader_ReadRows(reader, buf + (size_t)((last - first) * srcRow), w, last, need - last);
            last = need;
        }
        if (rc)
            break;
        // The rows to write come from one of three places: the buffer itself, its converted form,
        // or a plain copy for the filter to change.
        uint8_t *rowsAt = buf;
        int rowBits = bits;
        int64_t stride = srcRow;
        if (cvt) {
            // The whole window is converted again for each band, context included, because the
            // filter may have changed the previous result.
            for (int i = 0; i < last - first; ++i)
                ImgCvt_ConvertRow(rowsAt + (size_t)(i * srcRow), wide + (size_t)(i * outRow), w, cvt);
            rowsAt = wide;
            rowBits = 24;
            stride = outRow;
        } else if (wide) {
            memcpy(wide, buf, (size_t)((last - first) * srcRow));
            rowsAt = wide;
        }
        // Bands wholly above or below the rectangle skip the filter and are written as read.
        if (filter && top < r.bottom && top + n > r.top) {
            /* rows of the band outside the rectangle are only context: the filter reads them and
               leaves them as they are */
            int ctxAbove = (top > r.top ? top : r.top) - first;
            // For band rows 16 to 31 in a window of rows 12 to 35 and a rectangle from row 20 to
            // 28, ctxAbove is 20 - 12 = 8 and ctxBelow 36 - 28 = 8, which leaves 8 of the 24 rows
            // to change.
            int ctxBelow = last - (top + n < r.bottom ? top + n : r.bottom);
            int frc = filter(filterArg, rowsAt + (size_t)r.left * (rowBits / 8), r.right - r.left, last - first,
                             rowBits, (int)stride, ctxAbove, ctxBelow, first - r.top, r.bottom - r.top, NULL, NULL,
                             filterUser);
            if (frc) {
                // The filter's code is returned as it is, without going through
                // ImgEngine_MapResult.
                rc = frc;
                break;
            }
            /* a chain's earlier stages also filter the context rows its later stages read; the
               band's own rows outside the rectangle are written as they were read */
            for (int y = top; y < top + n; ++y) {
                if (y >= r.top && y < r.bottom)
                    continue;
                const uint8_t *from = buf + (size_t)((y - first) * srcRow);
                uint8_t *to = wide + (size_t)((y - first) * outRow);
                if (cvt)
                    ImgCvt_ConvertRow(from, to, w, cvt);
                else
                    memcpy(to, from, (size_t)srcRow);
            }
        }
        // The offset skips the context rows above, so exactly the band's n rows reach the writer.
        rc = ImgWriter_WriteRows(writer, rowsAt + (size_t)((top - first) * stride), w, top, n, (int)stride);
        if (!rc && progress && !progress((int)((int64_t)(top + n) * 100 / h), progressUser))
            rc = IMGE_CANCELLED;
    }
    // Reached after errors and a cancel too; the answer to this last call is ignored.
    if (progress)
        progress(100, progressUser);
    ImgCvt_Free(cvt);
    ImgPool_Free(pool, wide);
    ImgPool_Free(pool, buf);
    return rc;
}

// Like ImgBand_Copy, but the caller's object decides which source rows a band needs. For each
// band, window names the rows, produce turns them into output rows of the source depth, and end
// closes the band. Conversion to 24 bits comes after that.
ImgResult ImgBand_CopyWindowed(ImgPool *pool, void *obj, ImgBandWindowFn window, ImgBandProduceFn produce,
                               ImgBandEndFn end, int32_t bandWindow[3], ImgReader *reader, ImgWriter *writer,
                               int (*progress)(int, void *), void *progressUser)
{
    if (!pool || !window || !produce)
        return IMGE_BAD_ARGUMENT;
    /* the source window function decides the context rows; the caller's window sets the band */
    int32_t local[3];
    // Just the height is taken from the caller's window; its context counts are not used.
    const int band = band_window(bandWindow, local)[1];
    int w = 0, h = 0, bits = 0;
    ImgResult rc = band_source(reader, writer, &w, &h, &bits);
    if (rc)
        return rc;
    const int64_t srcRow = row_bytes(w, bits), outRow = row_bytes(w, writer->bits);
    uint8_t *out = band_alloc(pool, srcRow * band);
    uint8_t *wide = bits != writer->bits ? band_alloc(pool, outRow * band) : NULL;
    // How many rows a band needs is not known until window answers, so this buffer starts empty
    // and grows on demand.
    uint8_t *buf = NULL;
    int64_t capacity = 0;
    ImgConverter *cvt = NULL;
    ImgPaletteEntry grey[256];
    if (!out || (bits != writer->bits && !wide))
        rc = IMGE_NO_MEMORY;
    if (!rc && bits != writer->bits)
        rc = grey_to_24(reader, grey, &cvt);
    /* the buffer holds source rows [first, last) */
    int first = 0, last = 0, bandOpen = 0;
    for (int top = 0; !rc && top < h; top += band) {
        const int n = h - top < band ? h - top : band;
        int want = 0, need = 0;
        // Set before window is called, so a band whose window call fails is closed as well.
        bandOpen = 1;
        int wrc = window(obj, top, top + n, &want, &need);
        if (wrc) {
            rc = ImgEngine_MapResult(wrc);
            break;
        }
        /* the produce function counts its rows from the first it asked for: a window cut to the
           picture would hand it rows shifted or short */
        if (want < 0 || need > h || need <= want) {
            rc = IMGE_BAD_ARGUMENT;
            break;
        }
        // The new window starts outside the rows held, so reading begins afresh at want. A step
        // back also discards rows that overlap, and makes a decoding reader start its file again.
        if (want < first || want >= last) {
            first = last = want;    /* nothing kept is of use */
        } else if (want > first) {
            // Rows still needed move to the front: with [0, 20) held and want = 12, the last 8 are
            // kept. Afterwards the buffer starts exactly at want, which produce relies on.
            memmove(buf, buf + (size_t)((want - first) * srcRow), (size_t)((last - want) * srcRow));
            first = want;
        }
        // The block grows but does not shrink, and reallocating keeps the rows already read at its
        // front.
        if ((int64_t)(need - first) * srcRow > capacity) {
            int64_t grown = (int64_t)(need - first) * srcRow;
            uint8_t *b = grown <= INT32_MAX ? (uint8_t *)ImgPool_Realloc(pool, buf, (int32_t)grown) : NULL;
            if (!b) {
                rc = IMGE_NO_MEMORY;
                break;
            }
            buf = b;
            capacity = grown;
        }
        // Just the missing rows are read, directly behind those kept; if the window ends within
        // the rows held, nothing is read.
        if (need > last) {
            rc = ImgReader_ReadRows(reader, buf + (size_t)((last - first) * srcRow), w, last, need - last);
            last = need;
            if (rc)
                break;
        }
        int prc = produce(obj, out, buf, (int)srcRow, (int)srcRow, NULL, NULL);
        // Called before produce's result is looked at, so a failed band is closed here and not
        // again after the loop.
        if (end)
            end(obj);
        bandOpen = 0;
        if (prc) {
            rc = ImgEngine_MapResult(prc);
            break;
        }
        const uint8_t *rows = out;
        int64_t stride = srcRow;
        if (cvt) {
            // Just the n rows produced are converted; on the last band the rest of the buffer
            // holds nothing for this picture.
            for (int i = 0; i < n; ++i)
                ImgCvt_ConvertRow(out + (size_t)(i * srcRow), wide + (size_t)(i * outRow), w, cvt);
            rows = wide;
            stride = outRow;
        }
        rc = ImgWriter_WriteRows(writer, rows, w, top, n, (int)stride);
        if (!rc && progress && !progress((int)((int64_t)(top + n) * 100 / h), progressUser))
            rc = IMGE_CANCELLED;
    }
    if (bandOpen && end)
        end(obj);               /* a band left early is closed once, like the others */
    if (progress)
        progress(100, progressUser);
    ImgCvt_Free(cvt);
    ImgPool_Free(pool, wide);
    ImgPool_Free(pool, out);
    ImgPool_Free(pool, buf);
    return rc;
}

// Encodes a picture of a single colour into a memory stream and copies the file into a block from
// the pool, which then belongs to the caller. On failure after the argument check, *data is null
// and *size is 0.
ImgResult ImgPicture_CreateBlankJpeg(ImgPool *pool, int width, int height, uint32_t colour, int bits, int32_t *size,
                                     void **data)
{
    if (width < 1 || width > IMG_MAX_SIDE || height < 1 || height > IMG_MAX_SIDE || !data || !size)
        return IMGE_BAD_ARGUMENT;
    *data = NULL;
    *size = 0;
    ImgStream *s = ImgStream_OpenMemory(NULL, 32768);
    if (!s)
        return IMGE_NO_MEMORY;
    // The stream is lent to the writer, so it survives ImgWriter_Close and can be read back below.
    ImgWriterTarget t = {s, NULL, NULL, 0, 2};
    ImgWriter *w = ImgWriter_Create(&t, pool, width, height, bits, IMG_BLANK_QUALITY, NULL);
    if (!w) {
        ImgStream_Close(s);
        return IMGE_NO_MEMORY;
    }
    int64_t rb = row_bytes(width, bits);
    // One band is filled once and written again for every part of the picture.
    uint8_t *rows = (uint8_t *)malloc((size_t)(rb * IMG_BAND_HEIGHT));
    ImgResult rc = rows ? IMGE_OK : IMGE_NO_MEMORY;
    if (rows) {
        // The colour holds red in its low byte, then green, then blue, while the rows below are
        // stored blue first.
        int r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
        if (bits == 8) {
            // The weights add up to 255, so white stays 255 and pure red becomes 76.
            memset(rows, (g * 150 + r * 76 + b * 29) / 255, (size_t)(rb * IMG_BAND_HEIGHT));
        } else {
            for (int x = 0; x < width; ++x) {
                rows[x * 3] = (uint8_t)b;
                rows[x * 3 + 1] = (uint8_t)g;
                rows[x * 3 + 2] = (uint8_t)r;
            }
            // The first row is built pixel by pixel and then copied down through the band.
            for (int y = 1; y < IMG_BAND_HEIGHT; ++y)
                memcpy(rows + (size_t)(y * rb), rows, (size_t)rb);
        }
    }
    // The last band is cut to what remains: a height of 40 is written as 16, 16 and 8 rows.
    for (int y = 0; !rc && y < height; y += IMG_BAND_HEIGHT)
        rc = ImgWriter_WriteRows(w, rows, width, y, height - y < IMG_BAND_HEIGHT ? height - y : IMG_BAND_HEIGHT,
                                 (int)rb);
    int32_t n = 0;
    // Close runs after a failed write too, because it frees the writer; the earlier error is the
    // one kept.
    ImgResult crc = ImgWriter_Close(w, &n);
    if (!rc)
        rc = crc;
    free(rows);
    if (!rc) {
        void *block = n > 0 ? ImgPool_Alloc(pool, n, 0) : NULL;
        if (!block) {
            rc = IMGE_NO_MEMORY;
        } else {
            // Writing left the position at the end, so the stream is rewound before it is copied.
            ImgStream_Seek(s, 0, 0);
            if (ImgStream_Read(s, block, n) != n) {
                // A short read gives the block back to the pool, and the caller receives no
                // partial file.
                ImgPool_Free(pool, block);
                rc = IMGE_FAILED;
            } else {
                *data = block;
                *size = n;
            }
        }
    }
    ImgStream_Close(s);
    return rc;
}

ImgResult ImgEngine_DecodeStream(ImgLibrary *lib, ImgStream *s, int *width, int *height, int tile,
                                 int (*progress)(int, void *), void *user, ImgImage **out)
{
    // Decoding starts at the beginning of the file wherever the stream stood; the position is not
    // restored.
    ImgStream_Seek(s, 0, 0);
    return ImgLib_DecodeStream(lib, s, width, height, tile, progress, user, out);
}

// The first argument is not used, and the result is IMGE_OK whatever the image.
ImgResult ImgEngine_DestroyImage(void *, ImgImage *img)
{
    ImgImage_Destroy(img);
    return IMGE_OK;
}
