/* Moving a picture into a file in bands of rows: a reader that delivers top-down rows from a
 * decoded image or a picture stream, a writer that feeds an encoder of the target type, the
 * band copier that joins them with an optional filter, and the blank JPEG made in memory. */
#ifndef PIXWRIGHT_IMGPICTURE_H
#define PIXWRIGHT_IMGPICTURE_H

#include "imgpool.h"
#include "imgstream.h"

struct ImgImage;
struct ImgLibrary;
struct ImgCodec;
struct ImgConverter;
struct ImgJpegPicInfo;

enum {
    IMG_BAND_HEIGHT = 16,
    IMG_BLANK_QUALITY = 85,
    IMG_MAX_SIDE = 100000,
};

typedef struct ImgReaderSource {
    ImgStream *stream;
    const char *path;
    void *memory;
    int32_t memorySize;
    struct ImgImage *image;
    uint32_t type;
} ImgReaderSource;

typedef struct ImgReader {
    ImgStream *stream;
    int32_t ownsStream;
    struct ImgImage *image;
    uint32_t type;
    void *decoder;
    struct ImgCodec *codec;
    struct ImgLibrary *library;  /* codecs of a file source, owned */
    ImgPool *pool;
    int32_t nextRow;            /* the row a file source's decoder gives next */
    int32_t ownsImage;          /* a file whose decoder does not give its rows top-down in one pass */
    uint8_t *band;              /* a deferred image's rows decoded ahead, owned */
    int32_t bandFirst, bandCount, bandCapacity, bandRowBytes;
} ImgReader;

typedef struct ImgWriterTarget {
    ImgStream *stream;
    const char *path;
    void *memory;
    int32_t memorySize;
    uint32_t type;
} ImgWriterTarget;

typedef struct ImgWriter {
    ImgStream *stream;
    int32_t ownsStream;
    int32_t width, height, bits;
    uint32_t type;
    void *encoder;
    struct ImgCodec *codec;
    struct ImgLibrary *library;
    struct ImgConverter *converter;
    uint8_t *palette;
    ImgPool *pool;
} ImgWriter;

/* (user, rows at the rectangle's left in the first handed-over row, width, rows, bits, stride,
 * context rows above, context rows below, first row relative to the rectangle's top, rectangle
 * height, two unused words, filter user) -> 0 or a code that ends the copy */
typedef int (*ImgBandFilterFn)(void *arg, uint8_t *rows, int width, int rowCount, int bits, int stride, int above,
                               int below, int firstRow, int regionHeight, void *unused1, void *unused2, void *user);

struct ImgBitmapHeader;

/* Calls into the codec plug-in table of a picture type. A slot the table leaves empty, the bitmap
 * header of GIF and the palette of JPEG give 0x4200A; every codec result passes through
 * ImgEngine_MapResult. */
ImgResult ImgCodecCall_OpenDecoder(const struct ImgCodec *codec, ImgStream *stream, void **decoder);
ImgResult ImgCodecCall_CloseDecoder(const struct ImgCodec *codec, void *decoder);
/* size {width, height} in and out; the table's slot keeps the picture's aspect itself, so the
 * flag only documents the caller's wish */
ImgResult ImgCodecCall_SetOutputSize(const struct ImgCodec *codec, void *decoder, ImgStream *stream, int size[2],
                                     int keepAspect);
ImgResult ImgCodecCall_DecodeRows(const struct ImgCodec *codec, void *decoder, uint8_t *buffer, int rowCount,
                                  int *firstRow, int *rowsDone);
ImgResult ImgCodecCall_GetBitmapHeader(const struct ImgCodec *codec, void *decoder, struct ImgBitmapHeader *header);
/* The stream is rewound first (and left where the codec's reading ends). */
ImgResult ImgCodecCall_GetStreamInfo(const struct ImgCodec *codec, ImgStream *stream, int *width, int *height,
                                     int *bits);
ImgResult ImgCodecCall_ReadPalette(const struct ImgCodec *codec, void *decoder, uint8_t *palette, int *size);

ImgReader *ImgReader_Create(const ImgReaderSource *src, ImgPool *pool);
/* Rows [firstRow, firstRow + rowCount) into buffer. A file source decodes in order: rows above
 * the next one start the decoder again from the file's start, rows skipped are decoded through
 * the buffer. */
ImgResult ImgReader_ReadRows(ImgReader *r, uint8_t *buffer, int width, int firstRow, int rowCount);
ImgResult ImgReader_GetInfo(ImgReader *r, int *width, int *height, int *bits);
void ImgReader_Destroy(ImgReader *r);

ImgWriter *ImgWriter_Create(const ImgWriterTarget *t, ImgPool *pool, int width, int height, int bits, int quality,
                            struct ImgJpegPicInfo *info);
ImgResult ImgWriter_WriteRows(ImgWriter *w, const uint8_t *data, int width, int firstRow, int rowCount, int stride);
ImgResult ImgWriter_Close(ImgWriter *w, int32_t *bytesWritten);

ImgResult ImgBand_Copy(ImgPool *pool, void *filterArg, int32_t window[3], const ImgRect *rect, ImgBandFilterFn filter,
                       void *filterUser, ImgReader *reader, ImgWriter *writer, int (*progress)(int, void *),
                       void *progressUser);

/* A streaming transform whose output rows need source rows from elsewhere: the window function
 * tells which source rows [first, end) output rows [y0, y1) need, the produce function makes the
 * output rows from them (source rows counted from first), the end function closes the band. */
typedef int (*ImgBandWindowFn)(void *obj, int y0, int y1, int *first, int *end);
typedef int (*ImgBandProduceFn)(void *obj, uint8_t *out, const uint8_t *source, int outStride, int sourceStride,
                                int (*progress)(int, void *), void *user);
typedef void (*ImgBandEndFn)(void *obj);

/* Copies the picture in bands through such a transform; the source rows are kept in a buffer
 * sliding down with the bands, read as they are first needed. The band height is word 1 of
 * bandWindow as ImgBand_Copy takes it (16 without a window). */
ImgResult ImgBand_CopyWindowed(ImgPool *pool, void *obj, ImgBandWindowFn window, ImgBandProduceFn produce,
                               ImgBandEndFn end, int32_t bandWindow[3], ImgReader *reader, ImgWriter *writer,
                               int (*progress)(int, void *), void *progressUser);

ImgResult ImgPicture_CreateBlankJpeg(ImgPool *pool, int width, int height, uint32_t colour, int bits, int32_t *size,
                                     void **data);
ImgResult ImgEngine_DecodeStream(struct ImgLibrary *lib, ImgStream *s, int *width, int *height, int tile,
                                 int (*progress)(int, void *), void *user, struct ImgImage **out);
ImgResult ImgEngine_DestroyImage(void *unused, struct ImgImage *img);

#endif
