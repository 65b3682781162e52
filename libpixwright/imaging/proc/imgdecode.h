/* How pictures get into the library: registered codec tables, recognising a stream's type by
 * its first bytes, reading a picture's size without decoding it, and decoding a stream through
 * a codec into a tiled image. */
#ifndef PIXWRIGHT_IMGDECODE_H
#define PIXWRIGHT_IMGDECODE_H

#include "imgcodec.h"
#include "imgcvt.h"
#include "imgimage.h"

enum {
    IMG_TYPE_UNKNOWN = 0,
    IMG_TYPE_BMP = 1,
    IMG_TYPE_JPEG = 2,
    IMG_TYPE_GIF = 4,
    IMG_TYPE_PNG = 8,
    IMG_TYPE_TIFF = 16,
    IMG_TYPE_ZERO = 32,
    IMG_TYPE_DEFERRED = 64,
    IMG_TYPE_PROGRESSIVE_JPEG = 0x10002,

    IMG_ERR_SHORT_STREAM = -300,
    IMG_ERR_UNREADABLE = -301,
    IMG_ERR_NOT_DEFERRED = -302,
    IMG_ERR_NO_THUMBNAIL = -303,
    IMG_ERR_NO_FRAME = -351,
    IMG_ERR_NOT_JPEG = -352,
    IMG_ERR_NO_STREAM = -353,
    IMG_ERR_JPEG_ENDED = -355,
    IMG_ERR_CODEC_REGISTERED = -500,
    IMG_ERR_CODEC_LACKS = -502,

    /* decoded pictures larger than this are refused before anything is allocated */
    IMG_MAX_PICTURE_BYTES = 256 * 1024 * 1024,
};

typedef struct ImgStreamInfo {
    int type;
    int width, height;
    int bpp;
} ImgStreamInfo;

int ImgLib_RegisterCodec(ImgLibrary *lib, ImgCodec *codec);
ImgCodec *ImgLib_FindCodec(ImgLibrary *lib, int type);
int ImgLib_FreeCodecs(ImgLibrary *lib);
int ImgLib_SniffStream(ImgStream *s, int *type);
int ImgJpeg_ReadFrameInfo(ImgStream *s, int *width, int *height, int *bpp, int *baseline);
int ImgLib_GetStreamInfo(ImgStream *s, ImgLibrary *lib, ImgStreamInfo *info);
/* 0 when a picture of that size and depth may be decoded, -10 when it is refused. */
int ImgLib_CheckPictureSize(int64_t width, int64_t height, int bpp);
int ImgLib_DecodeWithCodec(ImgLibrary *lib, ImgStream *s, int type, int *width, int *height, int tileSize, int bpp,
                           ImgProgressFn progress, void *user, ImgImage **out);
int ImgLib_DecodeStream(ImgLibrary *lib, ImgStream *s, int *width, int *height, int tileSize,
                        ImgProgressFn progress, void *user, ImgImage **out);
int ImgLib_DecodeDeferred(ImgLibrary *lib, ImgStream *s, int *width, int *height, int ignored,
                          ImgProgressFn progress, void *user, ImgImage **out);
int ImgLib_DecodeWhole(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out,
                       ImgProgressFn progress, void *user);
/* The Exif thumbnail of a JPEG stream: its information through the JPEG table (type 2; -351
 * without one, 0 and the record untouched for other types), decoded (-303 without one), or as a
 * preview that falls back to the whole picture (usedThumbnail tells which). */
int ImgLib_GetThumbnailInfo(ImgStream *s, ImgLibrary *lib, ImgStreamInfo *info);
int ImgLib_DecodeThumbnail(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out,
                           ImgProgressFn progress, void *user);
int ImgLib_DecodePreview(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out, int *usedThumbnail,
                         ImgProgressFn progress, void *user);
int ImgLib_DecodePreviewQuiet(ImgLibrary *lib, ImgStream *s, int *width, int *height, ImgImage **out,
                              int *usedThumbnail);
int ImgImage_FillFromDecoder(ImgImage *img, ImgCodec *codec, void *dec, int type, const ImgBitmapHeader *header,
                             ImgPaletteEntry *palette, ImgProgressFn progress, void *user);

#endif
