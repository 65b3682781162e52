/* Deferred images with their decoder: creation on a JPEG stream through the own codec, drawing
 * any seen rectangle at any scale by decoding only the region behind it (in bands under the
 * memory limit), realisation into tiles, and JPEG saving, lossless when only the orientation
 * changed. */
#ifndef PIXWRIGHT_IMGREALIZE_H
#define PIXWRIGHT_IMGREALIZE_H

#include "imgdeferred.h"
#include "jpegcodec.h"

/* Hands the own JPEG codec to the library, which frees it when destroyed. */
int ImgLib_SetDeferredCodec(ImgLibrary *lib, ImgJpegCodec *codec);
int ImgLib_ProbeDeferred(ImgLibrary *lib, ImgStream *stream);

int ImgDeferred_Create(ImgLibrary *lib, ImgStream *stream, int *width, int *height, ImgProgressFn progress,
                       void *user, ImgImage **out);
void ImgDeferred_Destroy(ImgImage *img);
int ImgDeferred_QueryPicture(ImgImage *img, int *width, int *height, int *bpp);
int ImgDeferred_FitsMemory(ImgImage *img, const ImgRect *seen, double scale);
int ImgDeferred_RenderRegion(ImgImage *img, double ox, double oy, double sx, double sy, const ImgRect *dest,
                             void *pixels, int dw, int dh, int format, int topDown, int smooth, ImgJpegCodec *codec,
                             ImgProgressFn progress, void *user);
int ImgDeferred_RenderScaled(ImgImage *img, double ox, double oy, double sx, double sy, const ImgRect *dest,
                             void *pixels, int dw, int dh, int format, int topDown, int smooth,
                             ImgProgressFn progress, void *user);
int ImgDeferred_DecodeTile(ImgImage *img, ImgTile *tile, ImgJpegCodec *codec,
                           ImgProgressFn progress, void *user);
/* A deferred image resized by its decoder straight into a new tiled image (128-pixel tiles);
 * -501 when the library has no deferred-image codec. */
int ImgImage_ResizeDeferred(ImgImage *img, int newWidth, int newHeight, ImgImage **out, ImgProgressFn progress,
                            void *user);
int ImgImage_Realize(ImgImage *img, int tileSize, ImgImage **copy, ImgProgressFn progress, void *user);
int ImgDeferred_ReadRows(ImgImage *img, int firstRow, int rowCount, uint8_t *buffer, ImgJpegCodec *codec);
int ImgTiled_ReadRows(ImgImage *img, int firstRow, int rowCount, uint8_t *buffer);
int ImgImage_ReadRowsByKind(ImgImage *img, int firstRow, int rowCount, uint8_t *buffer);
int ImgDeferred_CanEncode(ImgImage *img);
int ImgImage_EncodeJpeg(ImgImage *img, ImgStream *stream, int quality, int exact, ImgProgressFn progress,
                        void *user);
ImgJpegPicInfo *ImgDeferred_GetImageInfo(ImgImage *img);
void ImgImage_SetMemoryLimit(ImgImage *img, int bytes);
/* Realises a deferred image in place before an operation that needs its pixels; 0 for a tiled
 * image, -501 when the library has no deferred-image codec. */
int ImgImage_RealizeForEdit(ImgImage *img);
/* The same for a whole-image operation with progress: a deferred image's realisation reports
 * into 0..50 percent and the callback and data are redirected so the operation reports 50..100
 * (through `rest`); a tiled image leaves them as they are. */
int ImgImage_RealizeWithProgress(ImgImage *img, ImgProgressFn *progress, void **user, ImgProgressRange *rest);

#endif
