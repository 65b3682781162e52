/* The view: the current picture's source (a file or a memory block), its decoded image, and the
 * geometry that maps the picture onto the display (zoom in 17.15, fit modes, panning with edge
 * limits, quarter turns, mirroring, cropping, conversions between display and picture points),
 * plus the picture trailer: a small 2-bit overlay a JPEG may carry before its end marker. */
#ifndef PIXWRIGHT_IMGVIEW_H
#define PIXWRIGHT_IMGVIEW_H

#include "imgpool.h"
#include "imgstream.h"

struct ImgImage;
struct ImgLibrary;

enum {
    IMG_ZOOM_STEPS = 15,
    IMG_TILE_SIZE = 128,
    IMG_EDGE_A = 0x1,           /* clamp mode 1: picture's left edge on the display's left */
    IMG_EDGE_B = 0x10,
    IMG_EDGE_C = 0x100,
    IMG_EDGE_D = 0x1000,
    IMG_TRAILER_FIXED = 24,     /* markers, length and end-of-image around the overlay */
};

/* progress of one step: (percent, record) -> 0 to stop */
typedef int (*ImgStepProgressFn)(int percent, void *record);

typedef struct ImgPixelBuffer {
    uint8_t *pixels;
    int32_t width, height;
    uint32_t format;            /* ImgPixelFormat */
} ImgPixelBuffer;

typedef struct ImgTrailer {
    int32_t width, height;
    int32_t count;              /* palette entries */
    uint8_t *palette;           /* blue, green, red, reserved */
    uint8_t *pixels;            /* 2 bits a pixel, bottom row first */
    int32_t pixelBytes;
} ImgTrailer;

typedef struct ImgSourceInfo {
    const char *path;
    uint32_t type;
    ImgStream *stream;
    struct ImgImage *image;
    void *memory;
    int32_t memorySize;
    int32_t kind;
} ImgSourceInfo;

typedef struct ImgView {
    ImgPool *pool;
    int32_t sourceKind;         /* 0 file, 1 memory block */
    char *path;
    ImgStream *stream;
    int32_t clampMode;
    int32_t memorySize;
    void *memory;
    struct ImgImage *image;
    struct ImgLibrary *library;
    int32_t width, height;
    ImgRect dest;               /* display pixels that show picture */
    ImgRect source;             /* picture part shown, 17.15 */
    ImgRect view;               /* the whole picture in display pixels */
    ImgRect display;
    int32_t zoomX, zoomY;
    int32_t zoomSteps[IMG_ZOOM_STEPS];
    int32_t zoomIndex;
    int32_t rotation;
    uint32_t edges;
    int32_t initialised;
    int32_t fitMode;
    ImgTrailer *trailer;
} ImgView;

int32_t ImgFix_Round(int64_t v);
int32_t ImgFix_Trunc(int64_t v);

ImgResult ImgView_Create(ImgPool *pool, ImgView **out);
void ImgView_Destroy(ImgView *v);
void ImgView_UpdateMapping(ImgView *v);
ImgResult ImgView_SetDisplayRect(ImgView *v, const ImgRect *rect);
ImgResult ImgView_FitRect(int32_t W, int32_t H, int32_t w, int32_t h, ImgRect *out, int32_t *scale, int *kind);
ImgResult ImgView_Fit(ImgView *v, uint32_t mode);
ImgResult ImgView_SetZoom(ImgView *v, int zoom);
ImgResult ImgView_ZoomStep(ImgView *v, int direction);
ImgResult ImgView_Pan(ImgView *v, int dx, int dy);
ImgResult ImgView_ScrollTarget(ImgView *v, ImgPoint target, int *dx, int *dy, int pictureUnits);

typedef struct ImgScrollStrips {
    ImgRect srcH, dstH;         /* exposed strip of a horizontal move: picture 17.15, display */
    ImgRect srcV, dstV;
    ImgPoint from, to;          /* copy of the unchanged part, buffer rows */
    int32_t copyWidth, copyHeight;
} ImgScrollStrips;
ImgResult ImgView_ScrollStrips(ImgView *v, int *dx, int *dy, ImgScrollStrips *out);

ImgResult ImgView_Rotate(ImgView *v, int degrees);
ImgResult ImgView_Flip(ImgView *v, int axis, ImgStepProgressFn progress, void *record);
ImgResult ImgView_CropTo(ImgView *v, const ImgRect *rect, ImgStepProgressFn progress, void *record);
void ImgView_SetClampMode(ImgView *v, int mode);
int ImgView_GetClampMode(const ImgView *v);
ImgResult ImgView_GetPictureSize(const ImgView *v, int *w, int *h);
ImgResult ImgView_GetZoom(const ImgView *v, int *x, int *y);
int ImgView_GetFitMode(const ImgView *v);
int ImgView_GetRotation(const ImgView *v);
int ImgView_IsInitialised(const ImgView *v);
/* 0 a file, 1 a memory block */
int ImgView_GetSourceKind(const ImgView *v);
/* the index of the zoom step ZoomStep moves from */
int ImgView_GetZoomStep(const ImgView *v);
ImgResult ImgView_GetViewSize(const ImgView *v, int *width, int *height);
/* A picture point to the view rectangle's pixels (rounded), and a view point back to picture
 * coordinates in 17.15; each axis by the view's size over the picture's. */
ImgResult ImgView_ToViewUnits(const ImgView *v, ImgPoint *p);
ImgResult ImgView_FromViewUnits(const ImgView *v, ImgPoint *p);
ImgResult ImgView_GetZoomStepValue(const ImgView *v, int index, int *out);
ImgResult ImgView_GetDestRect(const ImgView *v, ImgRect *out);
ImgResult ImgView_GetSourceRect(const ImgView *v, ImgRect *out);
ImgResult ImgView_GetViewRect(const ImgView *v, ImgRect *out);
ImgResult ImgView_SetSourceRect(ImgView *v, const ImgRect *source);
ImgResult ImgView_ScrollToPosition(ImgView *v, ImgPoint pos);
ImgResult ImgView_DisplayToImage(const ImgView *v, ImgPoint *p);
ImgResult ImgView_ImageToDisplay(const ImgView *v, ImgPoint *p);
ImgResult ImgView_DisplayToImageFixed(const ImgView *v, ImgPoint *p);
ImgResult ImgView_ImageToDisplayFixed(const ImgView *v, ImgPoint *p);
ImgResult ImgView_ImageRectToDisplay(const ImgView *v, const ImgRect *in, ImgRect *out);
ImgResult ImgView_DisplayRectToImage(const ImgView *v, const ImgRect *in, ImgRect *out);

/* Picture source (imgviewsrc.cpp). */
ImgResult ImgView_OpenFile(ImgView *v, struct ImgLibrary *lib, const char *path, int w0, int h0,
                           ImgStepProgressFn progress, void *record);
ImgResult ImgView_OpenMemory(ImgView *v, struct ImgLibrary *lib, void *block, int32_t size, int w0, int h0,
                             ImgStepProgressFn progress, void *record);
ImgResult ImgView_ReopenMemory(ImgView *v, void *block, int32_t size);
/* The same over a stream the caller opened (a file source); the view takes the stream. */
ImgResult ImgView_ReopenStream(ImgView *v, ImgStream *stream);
ImgResult ImgView_Reload(ImgView *v, const char *path, int toMemory);
ImgResult ImgView_SetStream(ImgView *v, ImgStream *stream);
ImgResult ImgView_LoadImage(ImgView *v);
ImgResult ImgView_LoadImageIfMissing(ImgView *v);
ImgResult ImgView_Restart(ImgView *v);
ImgResult ImgView_Realize(ImgView *v, int closeSource);
void ImgView_DropImage(ImgView *v);
void ImgView_ReleaseSource(ImgView *v);
void ImgView_CloseSource(ImgView *v);
ImgResult ImgView_SetPath(ImgView *v, const char *path);
int ImgView_HasImage(const ImgView *v);
struct ImgImage *ImgView_GetImage(const ImgView *v);
const char *ImgView_GetPath(const ImgView *v);
ImgResult ImgView_GetSourceInfo(const ImgView *v, ImgSourceInfo *out);
ImgResult ImgView_Draw(ImgView *v, int topDown, ImgPixelBuffer *target, ImgStepProgressFn progress, void *record);
ImgResult ImgView_DrawRegion(ImgView *v, ImgRect *source, const ImgRect *dest, int topDown, ImgPixelBuffer *target);
/* The part shown (the source rectangle) into the target's corner at the size it is shown. */
ImgResult ImgView_DrawVisible(ImgView *v, int topDown, ImgPixelBuffer *target);
ImgResult ImgView_ReadTrailer(ImgView *v, ImgStream *stream, ImgTrailer *t);
void ImgView_ClearTrailer(ImgView *v, ImgTrailer *t);
/* The palette, the pixels and the record itself. */
void ImgView_FreeTrailer(ImgView *v, ImgTrailer *t);
ImgResult ImgView_DrawTrailer(ImgPixelBuffer *target, const ImgTrailer *t);

/* Scaled drawing of an image's part (17.15) into a rectangle of a pixel buffer (imgdraw.cpp). */
ImgResult ImgDraw_Scaled(struct ImgImage *img, const ImgRect *source, const ImgRect *dest, ImgPixelBuffer *target,
                         int topDown, int smooth, ImgStepProgressFn progress, void *record);
/* Stores one pixel given as red, green, blue in the buffer format. */
void ImgPixel_Store(uint8_t *dst, uint32_t format, int r, int g, int b);
/* The colour blended into a pixel of a display format with weight m (0 keeps it, 255 takes the
 * colour): each channel d = (c x m + d x (255 - m)) / 255 at 8 bits. */
void ImgPixel_Blend(uint8_t *dst, uint32_t format, int r, int g, int b, int m);
/* Fills area ∩ r of a display-format buffer (formats 1-6, rows in the buffer's own order, row
 * index = y) with the colour (red in bits 0-7); with a mask (24-bit, its first byte per pixel the
 * weight, rows and columns from the intersection's corner) weight 0 is left and others blend. */
void ImgBmp_FillRect(uint8_t *buffer, int32_t width, uint32_t format, const ImgRect *area, const ImgRect *r,
                     const uint8_t *mask, uint32_t colour);
/* Fills r, cut to the rows, in top-down 24-bit (B, G, R) or 8-bit grey rows padded to 4 bytes;
 * the mask's rows are the rows' own indexes, its columns start at the first filled column. Other
 * depths 0x4200A. */
ImgResult ImgBmp_FillRows(uint8_t *rows, int32_t width, int32_t rowCount, int bits, const ImgRect *r,
                          const uint8_t *mask, uint32_t colour);
/* Paints every pixel whose mask weight is 0 (24-bit or 8-bit rows; other depths 0x4200A). */
ImgResult ImgBmp_FillOutsideMask(uint8_t *rows, int32_t width, int32_t rowCount, int bits, int32_t rowStride,
                                 const uint8_t *mask, uint32_t colour);
/* A filled anti-aliased ellipse inscribed in r drawn into a zeroed 24-bit buffer (rows padded to
 * 4 bytes): each pixel's first byte is its weight. Shape 1 only (else 0x4200A); a buffer that is
 * not 24-bit, or no buffer or size, 0x42003. */
ImgResult ImgBmp_ShapeMask(uint8_t *buffer, int32_t width, int32_t height, uint32_t format, const ImgRect *r,
                           int shape);
/* The vector canvas's pixel layout of a display format (negative: red and blue exchanged). */
int ImgPixelFormat_CanvasCode(uint32_t format);
/* The dash lengths (17.15) of a frame line style: 1 solid (count 0), 2 dashed, 3 dotted, 4
 * dash-dot, 5 dash-dot-dot; any other style 0x4200A. */
ImgResult ImgPen_DashPattern(int style, int penWidth, int *count, int32_t pattern[6]);
/* The outline of r (shape 0 rectangle, 1 ellipse) in the colour word's colour, penWidth pixels
 * wide in the line style, anti-aliased, cut to clip; rows bottom-up when bottomUp. Style 0 or a
 * pen below 1 draw nothing. */
ImgResult ImgBmp_DrawFrame(uint8_t *buffer, int32_t width, int32_t height, uint32_t format, const ImgRect *clip,
                           const ImgRect *r, uint32_t colour, int penWidth, int style, int shape, int bottomUp);
/* Bytes of a buffer row at the 4-byte padding. */
int32_t ImgPixel_RowBytes(int32_t width, uint32_t format);

#endif
