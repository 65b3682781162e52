#pragma once
// What a picture decoder sees: the ten-slot operations table the image manager drives it by, the
// decode context, and the calls it makes on the source while it decodes (declaring the size,
// getting the bitmaps whole or in bands, committing rows, reporting progress and transparency,
// and the frame ring of animated pictures).
#include "image.h"

#include <cstddef>

enum {
    IMAGE_TYPE_BMP = 3,
    IMAGE_TYPE_CCITT = 5,
    IMAGE_TYPE_GIF = 6,
    IMAGE_TYPE_JPEG = 7,
    IMAGE_TYPE_PDF_RAW = 9,
    IMAGE_TYPE_PNG = 10,
    IMAGE_TYPE_WBMP = 12,

    IMAGE_MAX_DECODERS = 15,

    /* Clock events handed to clockEvent. */
    IMAGE_CLOCK_RUN = 0x1,
    IMAGE_CLOCK_STARTED = 0x2,
    IMAGE_CLOCK_STOPPED = 0x4
};

typedef struct ImageDecodeContext {
    uint32_t status;   /* the source's status word, as Image_getInfo gives it */
    int32_t colourFormat;
    int32_t maskFormat;
    ImageQueryFn query;
    void *queryData;
} ImageDecodeContext;

typedef struct ImageFrame ImageFrame;

typedef struct ImageDecoderOps {
    int (*init)(Engine_Context *ctx);
    void (*finalise)(void);
    int (*sniff)(int *confidence, ImageQueryFn query, void *queryData, const uint8_t *bytes, size_t count,
                 uint32_t flags);
    int (*createState)(Engine_Context *ctx, ImageSource *source, uint32_t flags, void **state);
    int (*getInfo)(Engine_Context *ctx, struct Stream *stream, ImageSource *source, ImageQueryFn query,
                   void *queryData);
    int (*decode)(Engine_Context *ctx, void *state, struct Stream *stream, ImageSource *source,
                  const ImageDecodeContext *context);
    int (*frameTiming)(ImageSource *source, void *state, int advance, uint32_t *time, int32_t *loop);
    int (*clockEvent)(Engine_Context *ctx, void *state, ImageSource *source, uint32_t events);
    void (*destroyState)(ImageSource *source, void *state);
    int (*typeId)(void);
} ImageDecoderOps;

// Takes ownership of a table allocated with Pal_Mem_malloc (freed when refused or a duplicate).
int ImageManager_registerDecoder(Engine_Context *ctx, ImageDecoderOps *ops);

// The built-in decoders' tables (registration takes a copy of each).
extern const ImageDecoderOps GifDecoder_ops;
extern const ImageDecoderOps JpegDecoder_ops;
extern const ImageDecoderOps BmpDecoder_ops;
extern const ImageDecoderOps WbmpDecoder_ops;
extern const ImageDecoderOps PngDecoder_ops;

// ---- Calls a decoder makes on its source ----
int ImageSource_setInfo(ImageSource *source, int32_t width, int32_t height, int32_t resolution, int32_t bandRows,
                        int32_t maxBandShift, int32_t *decoderShift);
int ImageSource_getFrameBitmaps(ImageSource *source, struct Bitmap **colour, int colourFormat, struct Bitmap **mask,
                                int maskFormat, int hasTransparency);
int ImageSource_beginFrame(ImageSource *source, int colourFormat, int maskFormat, int wantMask, int hasTransparency);
int ImageSource_getRowBuffer(ImageSource *source, struct Bitmap **colour, struct Bitmap **mask, int32_t startRow,
                             int32_t *rows);
void ImageSource_commitRows(ImageSource *source, struct Bitmap *colourBand, struct Bitmap *maskBand);
int ImageSource_notifyRows(ImageSource *source, int32_t x, int32_t y, int32_t width, int32_t height);
void ImageSource_notifyAll(ImageSource *source);
void ImageSource_dropMask(ImageSource *source);
void ImageSource_setTransparent(ImageSource *source, int value);
void ImageSource_setAnimated(ImageSource *source);
int ImageSource_isAnimated(ImageSource *source);
uint32_t ImageSource_getFlags(ImageSource *source);
Engine_Context *ImageSource_getEngine(ImageSource *source);
// The manager's animation loop limit ("default"/Drovan_maxAnimLoops, 0 none).
int32_t ImageSource_maxLoops(ImageSource *source);

// ---- Frame rings of animated pictures ----
int ImageSource_startFrames(ImageSource *source, int wantMask, int colourFormat, int maskFormat, int frames);
int ImageSource_getFreeFrame(ImageSource *source, ImageFrame **frame, struct Bitmap **colour, struct Bitmap **mask);
void ImageSource_queueFrame(ImageSource *source, ImageFrame *frame, uint32_t showTime, int32_t loop);
void ImageSource_releaseFrame(ImageSource *source, ImageFrame *frame);
void ImageSource_clearSchedule(ImageSource *source);
