#pragma once
// Pictures as the rest of the engine holds them. An Image is one reference to a shared
// ImageSource (the decoded state of one picture's data); the image manager decodes sources on
// its four "imageJob" threads, and drawing code borrows the pixels with Image_getBitmap.
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct Url;
struct UrlStream;
struct Stream;
struct Bitmap;

enum {
    IMAGE_ERR_TABLE_FULL = 7168,
    IMAGE_ERR_NO_DECODER = 7169,
    IMAGE_ERR_SIZE_CHANGED = 7172,
    IMAGE_ERR_ZERO_SIZE = 7173,
    IMAGE_ERR_NO_BITMAP = 7174,
    IMAGE_ANIM_NO_FREE_FRAME = 7175,
    IMAGE_ANIM_AGAIN = 7176,
    IMAGE_ERR_BANDS_REQUIRED = 7182,
    IMAGE_ERR_NO_SOURCE = 7184,
    IMAGE_ERR_WOULD_DECODE = 7185,
    IMAGE_ANIM_LOOPS_DONE = 7188,
    IMAGE_ERR_EMPTY = 7189,

    /* Creation flags (the low bits of a source's flags). */
    IMAGE_FLAG_SYNC = 0x1,
    IMAGE_FLAG_RASTER = 0x4,
    IMAGE_FLAG_ANIMATE = 0x8,
    IMAGE_FLAG_ONE_LOOP = 0x20,
    IMAGE_FLAG_NO_SHARE = 0x40,
    IMAGE_FLAG_EAGER_FRAMES = 0x80,
    IMAGE_FLAG_RELEASE_DATA = 0x100,
    IMAGE_FLAG_STATIC_SUBSAMPLE = 0x200,
    IMAGE_FLAG_LOW_MEMORY_ANIM = 0x2000000,

    /* Status word bits (Image_getInfo); bits 0-25 are the source flags. */
    IMAGE_STATUS_PROGRESS = 0x200000,
    IMAGE_STATUS_HAS_MASK = 0x400000,
    IMAGE_STATUS_BACKGROUND = 0x800000,
    IMAGE_STATUS_ANIMATED = 0x1000000,
    IMAGE_STATUS_TRANSPARENT = 0x4000000,
    IMAGE_STATUS_SNAPSHOT = 0x8000000,
    IMAGE_STATUS_FINAL = 0x10000000,
    IMAGE_STATUS_FRAME_RING = 0x20000000,
    IMAGE_STATUS_DRAWABLE = 0x40000000,

    /* Failure kinds, which are also the placeholder indexes. */
    IMAGE_PLACEHOLDER_UNLOADED = 0,
    IMAGE_PLACEHOLDER_CORRUPT = 1,
    IMAGE_PLACEHOLDER_MISSING = 2,
    IMAGE_PLACEHOLDER_UNSUPPORTED = 3,

    /* Image_getBitmap options. */
    IMAGE_GET_NO_DECODE = 0x1,
    IMAGE_GET_MARK_IN_USE = 0x2,

    /* Query codes an owner may answer. */
    IMAGE_QUERY_RELEASED = 0,
    IMAGE_QUERY_RESOLUTION = 3,
    IMAGE_QUERY_DECODE_LOOKUP = 14,
    IMAGE_QUERY_COLOUR_HINT = 23,
    /* The picture's own mask as its owner holds it apart from the picture's data (a PDF image's
       SMask): the plane's width and height as two 32-bit integers, then width x height opacity
       bytes (255 opaque), row by row, stretched over the picture; 0 by 0 for none. */
    IMAGE_QUERY_OWN_MASK = 32,
    IMAGE_QUERY_BACKGROUND = 34,
    IMAGE_QUERY_KIND_INT = 4
};

typedef struct Image Image;
typedef struct ImageSource ImageSource;
typedef struct ImageProvider ImageProvider;
typedef struct ImageBitmapHandle ImageBitmapHandle;

// An owner's answers by code: with kind non-null, what kind of answer it has (4 an integer);
// with value non-null, the answer itself. Code 0 (both null) says the source is being released.
typedef int (*ImageQueryFn)(void *data, int code, void *value, int *kind);
typedef void (*Image_UpdateFn)(void *data, int32_t x, int32_t y, int32_t width, int32_t height);
typedef void (*Image_SizeFn)(void *data, int32_t width, int32_t height, int32_t resolution);

typedef struct ImageInfo {
    int32_t width, height;      /* as the decoder declared them, before subsampling */
    int32_t resolution;         /* dots per inch of the picture */
    int32_t displayResolution;  /* the reference's override, else the picture's; at least 1 */
    int32_t sizeAnnounced;
    int32_t sizeFinal;
} ImageInfo;

// Eight 16.16 words: red, green, blue, alpha multipliers; red, green, blue, alpha offsets.
typedef struct ImageColourTransform {
    int32_t mul[4];
    int32_t add[4];
} ImageColourTransform;

typedef struct ImageScaleRequest {
    int32_t width, height; /* target size */
    int32_t reserved;      /* callers set 0 */
    int32_t left, top, right, bottom;
} ImageScaleRequest;

typedef struct ImageSubsampleRange {
    int32_t lowest;    /* lowest acceptable shift */
    int32_t highest;   /* highest acceptable shift, -1 unlimited */
    int32_t delivered; /* out: shift of the bitmaps handed out */
} ImageSubsampleRange;

// ---- Providers: where a source's data comes from ----
typedef struct ImageProvider {
    int (*sameData)(Engine_Context *ctx, ImageProvider *p, ImageProvider *other); /* null: never shared */
    intptr_t (*loadFlags)(Engine_Context *ctx, ImageProvider *p);                 /* null: 0 */
    int (*open)(Engine_Context *ctx, ImageProvider *p, struct Stream **out);
    void (*destroy)(Engine_Context *ctx, ImageProvider *p);
    void *data[3];
} ImageProvider;

// Takes the URL stream over; out of memory closes it.
int ImageProvider_fromStream(Engine_Context *ctx, struct UrlStream *stream, ImageProvider **out);
// Copies the URL; a URL without any component gives no provider (*out null, result 0).
int ImageProvider_fromUrl(Engine_Context *ctx, const struct Url *url, ImageProvider **out);

// ---- Creation, use and release ----
int Image_create(Engine_Context *ctx, ImageProvider *provider, int32_t displayResolution, ImageQueryFn query,
                 void *queryData, int32_t widthHint, int32_t heightHint, uint32_t flags, Image **out);
int Image_createFromStream(Engine_Context *ctx, struct UrlStream *stream, int32_t displayResolution,
                           ImageQueryFn query, void *queryData, int32_t widthHint, int32_t heightHint,
                           uint32_t flags, Image **out);
int Image_createFromUrl(Engine_Context *ctx, const struct Url *url, int32_t displayResolution, ImageQueryFn query,
                        void *queryData, int32_t widthHint, int32_t heightHint, uint32_t flags, Image **out);
int Image_createFromUrlEager(Engine_Context *ctx, const struct Url *url, int32_t displayResolution,
                             ImageQueryFn query, void *queryData, int32_t widthHint, int32_t heightHint,
                             uint32_t flags, Image **out);
int Image_setCallbacks(Image *image, Image_UpdateFn update, Image_SizeFn size, void *data);
int Image_duplicate(Engine_Context *ctx, Image *image, Image **out);
void Image_release(Image *image);

// Each output optional. A reference without a source answers 0 and fills nothing.
int Image_getInfo(Image *image, ImageInfo *info, int32_t *loop, uint32_t *status);
int Image_getInfoOfBitmap(Image *image, ImageBitmapHandle *handle, ImageInfo *info, int32_t *loop,
                          uint32_t *status);
int Image_getSize(Image *image, int32_t *width, int32_t *height, int32_t *resolution);
int Image_getStatus(Image *image);
int Image_isUsable(Image *image);
struct Url *Image_getUrl(Image *image); /* a copy (Url_destroy), or null */
int Image_openData(Image *image, struct Stream **out, int *typeId, int *hasQuery);
int Image_waitForInfo(Image *image);
void Image_prioritise(Image *image);

// Detaching from sources that are still loading (a document stopping its images).
void Image_stopLoading(Image *image);
void Image_stopIfQueued(Image *image);
void Image_detach(Image *image);

// ---- Pixels ----
// On success the source's state lock stays held until Image_releaseBitmap on the same thread.
// The two format arguments are not used: bitmaps come in the source's formats.
int Image_getBitmap(Image *image, int colourFormat, int maskFormat, ImageSubsampleRange *range,
                    const ImageColourTransform *transform, uint32_t options, const ImageScaleRequest *scale,
                    struct Bitmap **colour, struct Bitmap **mask, struct Bitmap **placeholder,
                    ImageBitmapHandle **handle);
void Image_releaseBitmap(Image *image, ImageBitmapHandle *handle);
// A still picture subsampled by the threshold and drawn larger than its pixels: they are let go,
// so that the next Image_getBitmap decodes it again at the finer shift (or as fine as the pixel
// cap allows). 1 when that was done; 0 when there is nothing finer to have (an animation, a
// picture not decoded yet or decoded without the threshold, or one already as fine).
int Image_refine(Image *image, int32_t shift);
// Back to the threshold's own shift, after a finer decode could not be made.
void Image_unrefine(Image *image);

// Synchronous loads of interface pictures: copies the caller frees (Bitmap_destroy).
int Image_loadBitmaps(Engine_Context *ctx, const struct Url *url, struct Bitmap **colour, struct Bitmap **mask);
int Image_loadBitmapsFromUrl(Engine_Context *ctx, const char16_t *url, struct Bitmap **colour,
                             struct Bitmap **mask);

// ---- The image manager ----
int ImageManager_init(Engine_Context *ctx, const char16_t *resourceFolder, uint32_t flags, int pixelFormat);
void ImageManager_readSettings(Engine_Context *ctx);
void ImageManager_stop(Engine_Context *ctx);
void ImageManager_joinThreads(Engine_Context *ctx);
void ImageManager_destroy(Engine_Context *ctx);
void ImageManager_shutdown(Engine_Context *ctx);
void ImageManager_pauseDecoding(Engine_Context *ctx);
void ImageManager_resumeDecoding(Engine_Context *ctx);
void ImageManager_blockJobs(Engine_Context *ctx);
void ImageManager_unblockJobs(Engine_Context *ctx);
// The image agent's content sniff: reads 12 bytes and hands them back unconsumed.
int ImageManager_sniffStream(Engine_Context *ctx, struct UrlStream *stream, int *confidence, int *docType);
int Image_docTypeOfDecoder(int typeId);
// GIF, JPEG, BMP, WBMP and PNG in that order; the first failing registration's code, else 0.
int ImageManager_registerBuiltinDecoders(Engine_Context *ctx);
int ImageDecoders_register(Engine_Context *ctx);
// The four placeholder pictures (unloaded, corrupt, missing, unsupported); 1 only when out of memory.
int ImageManager_loadPlaceholders(Engine_Context *ctx);
int Image_initPlaceholders(Engine_Context *ctx);
struct Bitmap *ImageManager_getPlaceholder(Engine_Context *ctx, int index);

// ---- Engine start and stop ----
// The drawing lock of image items: ctx->imageDrawLock.
int ImageDraw_init(Engine_Context *ctx);
void ImageDraw_final(Engine_Context *ctx);
void ImageDraw_lock(Engine_Context *ctx);
void ImageDraw_unlock(Engine_Context *ctx);
// Fills ENGINE_SLOT_IMAGES (the image manager on the data folder, synchronous when host option
// word 6 asks; shutdown stops and joins its threads) and ENGINE_SLOT_RENDER_STATE (placeholders,
// image cache, drawing lock). Call before Engine_init.
int Image_installEngineModules(Engine_Context *ctx);
// The loader of documents' picture resources (installed by Image_installEngineModules too).
int ImageResource_install(Engine_Context *ctx);

// Pictures already made, or made from an open stream, as external-resource nodes of a document
// (the document core cannot make images: this library stands above it). The node takes the
// image reference over, which is released when the insertion fails; the picture's callbacks
// then lay the page out again and settle the node's load state. A picture decoded when drawn
// (IMAGE_FLAG_SYNC) leaves its node finished (load state 1) at once; any other starts it at 4.
struct Edr_Doc;
struct Edr_Node;
int Edr_Obj_insertNewImage(struct Edr_Doc *doc, struct Edr_Node *reference, int position, struct Edr_Node **out,
                           Image *image);
// The image is made from the stream as Image_createFromStream makes it, taking the stream over:
// on failure the stream is closed and the query routine told through its release item.
int Edr_Obj_insertNewStreamImage(struct Edr_Doc *doc, struct Edr_Node *reference, int position,
                                 struct Edr_Node **out, struct UrlStream *stream, int32_t displayResolution,
                                 ImageQueryFn query, void *queryData, int32_t widthHint, int32_t heightHint,
                                 uint32_t flags);
