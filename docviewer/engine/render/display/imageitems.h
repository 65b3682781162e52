#pragma once
// Picture items: a bitmap item holds a Bitmap the engine already has, an image item an Image whose
// pixels the image manager decodes. Both map the picture through the item and page transforms
// (quarter turns and mirrors only), scale the visible part to device pixels and plot it, or tile
// it over a box or shape filled with a picture.
#include "shapeitems.h"

struct Image;
struct Edr_Node;

enum {
    IMAGE_DEFAULT_RESOLUTION = 96,
    IMAGE_DECORATION_MIN = 5802, /* smaller items never show the placeholder decoration */

    IMAGE_DRAW_PIXELS = 1,
    IMAGE_DRAW_PLACEHOLDER = 2,
    IMAGE_DRAW_DECORATION = 4,
    IMAGE_DRAW_FRAME_RING = 8,
    IMAGE_DRAW_RETRY_COARSER = 16,

    ORIENT_UPRIGHT = 228,
    ORIENT_FLIP_H = 27,
    ORIENT_ROTATE_LEFT = 57,
    ORIENT_ROTATE_180 = 78,
    ORIENT_TRANSVERSE = 108,
    ORIENT_ROTATE_RIGHT = 147,
    ORIENT_FLIP_V = 177,
    ORIENT_TRANSPOSE = 198,

    /* The placeholder frame of a missing, loading or broken picture (document units). */
    IMAGE_FRAME_MARGIN = 3276,     /* icon and text stand this far inside the frame */
    IMAGE_FRAME_LINE = 655,        /* the black line's width */
    IMAGE_ALT_TEXT_LEFT = 21480,   /* where a loading picture's text starts in its bounds */
    IMAGE_ALT_TEXT_SIZE = 0x80000, /* 8 points */
    IMAGE_RETRY_MAX_SHIFT = 16     /* coarser than this no picture has a pixel left to give */
};

typedef struct BitmapItem {
    DisplayItem head;
    Bitmap *bitmap;
    int32_t resolution; /* pixels per inch; 0 the bitmap's own unitScale */
    uint32_t colour;    /* only the opacity byte is used */
} BitmapItem;

typedef struct ImageItem {
    DisplayItem head;
    struct Image *image;
    uint32_t colour;    /* only the opacity byte is used */
    int32_t width, height; /* pixels, as layout learnt them */
    int32_t resolution; /* 0 the image's own */
    const char16_t *altText; /* may be null */
} ImageItem;

// Plots a prepared device-sized tile at device (x, y) (its bottom-left pixel).
typedef int (*ImageItem_PlotFn)(Engine_Context *ctx, const Bitmap *colour, const Bitmap *mask, uint32_t opacity,
                                const DrawContext *dc, int32_t x, int32_t y, DisplayItem *item, void *data);

int ImageItem_render(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                     const DrawContext *dc, const RenderOptions *options, int32_t *detail);
int ImageItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                   const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
int BitmapItem_cost(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                    const DrawContext *dc, const RenderOptions *options, uint32_t *cost);
int ImageItem_bounds(Engine_Context *ctx, DisplayItem *item, Rect *out);

int ImageItem_draw(Engine_Context *ctx, DisplayItem *item, const Rect *visible, const Matrix *drawing,
                   const DrawContext *dc, const Rect *tileArea, int repeatX, int repeatY, const RenderOptions *options,
                   int isItem, ImageItem_PlotFn plot, void *plotData, int32_t *detail);
int ImageItem_plot(Engine_Context *ctx, const Bitmap *colour, const Bitmap *mask, uint32_t opacity,
                   const DrawContext *dc, int32_t x, int32_t y, DisplayItem *item, void *data);
int ImageItem_plotPattern(Engine_Context *ctx, const Bitmap *colour, const Bitmap *mask, uint32_t opacity,
                          const DrawContext *dc, int32_t x, int32_t y, DisplayItem *item, void *data);

// The orientation code of a picture of w by h pixels under the transform (see ORIENT_*), or -1
// when its corners do not land on its bounding box's corners; bounds gets the document box.
int ImageItem_orientation(const PreciseMatrix *m, int32_t w, int32_t h, Rect *bounds);
// The picture-to-document transform: 1/resolution inch per pixel, then the matrix (may be null).
void ImageItem_pictureMatrix(int32_t resolution, const Matrix *then, PreciseMatrix *out);

// Tiles a pattern over the shape prepared in the paint (fill kinds 2 and 3).
int ImageItem_fillPattern(Engine_Context *ctx, DisplayItem *item, const Pattern *pattern, int isBitmap,
                          RasterPaint *paint, const RasterPathShape *shape, int32_t *detail, int effect,
                          const DrawContext *dc, const RenderOptions *options);

// The frame shown while a picture is missing, loading or broken: a translucent grey fill, a black
// line just inside the box, the placeholder icon (when it fits) and the alternative text beside it.
// box is the item's box, placed at (originX, originY); resolution scales the icon.
int Render_drawBrokenImage(Engine_Context *ctx, Bitmap *placeholder, const char16_t *altText, int32_t resolution,
                           const Rect *visible, const Matrix *drawing, const Rect *box, int32_t originX,
                           int32_t originY, const DrawContext *dc, const RenderOptions *options, int32_t *detail);
// The box of the whole alternative text on one line (empty for null text or without fonts).
int Render_measureAltText(Engine_Context *ctx, const char16_t *text, Rect *out);
// Lays the text out in lines inside area (document units), breaking at line-break opportunities.
int Render_drawAltText(Engine_Context *ctx, const char16_t *text, const Rect *visible, const DrawContext *dc,
                       const Matrix *drawing, const Rect *area);

// Whether an item's document node fixes its picture's size, in which case a loading picture's
// alternative text stays out of its bounds. The document core sets it; until then no node does.
typedef int (*ImageItem_SizeFixedFn)(struct Edr_Node *node);
void ImageItem_setSizeFixedQuery(ImageItem_SizeFixedFn fn);
