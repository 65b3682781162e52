#pragma once
// The skin: the engine-drawn interface's pictures in 246 numbered slots, filled at start from the
// files that "rawimage-map.txt" in the image folder lists, and the image widgets made from them;
// and the file-type icons by document name.
#include "ui_widget.h"

#include <cstddef>
#include <cstdint>

struct Bitmap;
struct Config_Store;
struct Engine_Context;

enum {
    UI_SKIN_SLOTS = 246,
    UI_SKIN_FIELD_MAX = 127,     /* characters of one map field */
    UI_SKIN_ERR_ID = 5399,       /* a slot id above 245 */
    UI_SKIN_ERR_EMPTY = 5400,    /* an empty slot */
    UI_SKIN_ERR_MAP = 5401,      /* a map line this reader refuses (no name, a long field, a bad id or size) */
    UI_SKIN_ERR_SHORT = 5402,    /* a raw file shorter than its groups ask for */
    UI_SKIN_READ_CHUNK = 4096,
    UI_SKIN_STATE_DARK = 1,      /* image widget state bits: the pressed look */
    UI_SKIN_STATE_BRIGHT = 2,    /* the highlighted look */
    UI_SKIN_ERR_ARGS = 5376,     /* saving an image: a missing argument */
    UI_SKIN_ERR_KIND = 5377,     /* saving an image: a kind other than a BMP file */
    UI_SKIN_SAVE_BMP = 4,
    UI_SKIN_TILE_MISSING = 0xaf8288 /* a tiled box whose slot is empty */
};

// One group of a map line: the slot, then height, width, stride and mask stride.
typedef struct UiSkinGroup {
    int32_t id, height, width, stride, maskStride;
} UiSkinGroup;

typedef struct UiSkinLine {
    char *name;          /* the file's name, relative to the image folder */
    UiSkinGroup *groups;
    int groupCount, groupRoom;
} UiSkinLine;

// A file the slots point into: a picture's two bitmaps, or a raw file's bytes.
typedef struct UiSkinFile {
    struct Bitmap *colour, *mask;
    uint8_t *bytes;
    size_t size;
} UiSkinFile;

// What images are drawn through: the engine, and the tone tables of the pressed (dark) and
// highlighted (bright) looks, built with the text-edge tuning rule at intensity 1.0.
typedef struct UiRenderContext {
    struct Engine_Context *engine;
    uint8_t dark[256], bright[256];
} UiRenderContext;

int UiRender_createContext(struct Engine_Context *engine, UiRenderContext **out);
void UiRender_destroyContext(UiRenderContext *context);
// Fills a context in place (the skin keeps its own).
void UiRender_initContext(UiRenderContext *context, struct Engine_Context *engine);

typedef struct UiSkin {
    UiTree *tree;
    UiRenderContext render;
    struct Bitmap *colour[UI_SKIN_SLOTS], *mask[UI_SKIN_SLOTS];
    UiSkinFile *files;
    int fileCount;
    int32_t unitScale;              /* every slot bitmap's resolution word */
} UiSkin;

// Pixels shared by images made from one another: drawing into an image that shares them first
// takes a private copy, so a slot's picture never changes under the other widgets showing it.
typedef struct UiPixelStore {
    int refs;
    int shared;                 /* the bitmaps are someone else's (the skin's slots): never freed here */
    struct Bitmap *colour, *mask;
} UiPixelStore;

struct UiImage;
typedef void (*UiImage_ChangeFn)(void *arg, struct UiImage *image);

// An image widget: a picture with an optional 8-bit mask drawn at the widget's place, scaled
// (nearest pixel), toned and faded. The record lives as long as its widget.
typedef struct UiImage {
    UiWidget *widget;
    const UiSkin *skin;         /* the tone tables; may be null (no tones) */
    const struct Bitmap *colour, *mask; /* the store's, kept in step with it */
    int state;                  /* bit 0 dark, bit 1 bright; other bits are the owner's */
    int32_t scaleX, scaleY;     /* 16.16 */
    int opacity;                /* 256 opaque, 0 invisible */
    UiPixelStore *store;
    UiImage_ChangeFn change;    /* after every change of scale, state or pixels */
    void *changeArg;
} UiImage;

// Builds the tone tables and fills the slots from the map in the image folder ("Img" of section
// "Paths" in the settings, "hollo_dir/img/" by default). A missing or refused map or file ends it
// with its code and nothing left.
int UiSkin_create(struct Engine_Context *engine, UiSkin **out, struct Config_Store *settings, UiTree *tree);
// The same from a folder URL text ending in "/" (tests).
int UiSkin_createFromFolder(struct Engine_Context *engine, UiSkin **out, const char16_t *folderUrl, UiTree *tree);
void UiSkin_destroy(UiSkin *skin);
// Parses a whole map: its lines (null name on failure). A last line without a line feed is left.
int UiSkin_parseMap(const char *bytes, size_t size, UiSkinLine **lines, int *count);
void UiSkin_freeLines(UiSkinLine *lines, int count);

int UiSkin_imageWidget(const UiSkin *skin, UiImage **out, int id, int state, UiWidget *parent, int x, int y);
// Destroys the image's widget, which releases the record and its hold on the pixels.
void UiImage_destroy(UiImage *image);
// An image widget of the bitmaps (mask may be null); unless shared they become the image's, and are
// freed when it cannot be made. skin gives the tone tables and the tree.
int UiImageWidget_create(const UiSkin *skin, UiImage **out, UiWidget *parent, int x, int y, struct Bitmap *colour,
                         struct Bitmap *mask, int shared);
// A second widget on the same pixels.
int UiImageWidget_clone(const UiImage *image, UiImage **out, UiWidget *parent, int x, int y);
// The widget's box follows the scaled size.
void UiImage_setScale(UiImage *image, int32_t scaleX, int32_t scaleY);
void UiImage_getGeometry(const UiImage *image, int32_t *width, int32_t *height, int32_t *scaleX, int32_t *scaleY);
void UiImage_setStateBits(UiImage *image, int bits);
void UiImage_clearStateBits(UiImage *image, int bits);
void UiImage_setOpacity(UiImage *image, int opacity);
void UiImage_setChangeRoutine(UiImage *image, UiImage_ChangeFn routine, void *arg);
// A point relative to the image's corner, inside its scaled size.
int UiImage_contains(const UiImage *image, int32_t x, int32_t y);
// Drawing into the image (a shared picture is copied first); each answers 1 without memory (the
// image unchanged), else 0. Positions are from the picture's top-left corner.
int UiImage_fill(UiImage *image, uint32_t rgb);
int UiImage_fillMask(UiImage *image, int value);
// A one-pixel line, both ends included, clipped pixel by pixel; 16-bit pictures only.
int UiImage_drawLine(UiImage *image, int x0, int y0, int x1, int y1, uint32_t rgb);
// source laid over the image with its mask at (x, y).
int UiImage_compose(UiImage *image, const UiImage *source, int x, int y);
// x, y by the style's alignments (UiText_draw).
int UiImage_drawText(UiImage *image, const struct UiTextStyle *style, const char16_t *text, int length, int x, int y);
// A slot picture with text centred on it, moved one pixel right and down when pressed (up for the
// pictures 67 and 68, whose face sits lower).
int UiSkin_captionedImage(const UiSkin *skin, UiImage **out, int id, UiWidget *parent, int x, int y, int pressed,
                          const char16_t *text, int pixelSize, uint32_t rgb);
// Draws slot id with its mask at (x, y) of the canvas in the look of the state bits; 0 when the
// slot is empty (nothing drawn).
int UiSkin_drawSlot(const UiSkin *skin, int id, int state, UiCanvas *canvas, int x, int y);
int UiSkin_resolveId(const UiSkin *skin, int id);
void UiSkin_imageSize(const UiSkin *skin, int id, int *width, int *height);
// An opaque box, or one of an opacity (0-255) over what lies under it; null for a zero size.
UiWidget *UiSkin_solidWidget(const UiSkin *skin, UiWidget *parent, int x, int y, int width, int height, uint32_t rgb);
UiWidget *UiSkin_boxWidget(const UiSkin *skin, UiWidget *parent, int x, int y, int width, int height, uint32_t rgb,
                           int opacity);

// A picture's box: the limits whose flag is set count (1 minimum width, 2 minimum height, 4
// maximum width, 8 maximum height).
enum { UI_FIT_MIN_WIDTH = 1, UI_FIT_MIN_HEIGHT = 2, UI_FIT_MAX_WIDTH = 4, UI_FIT_MAX_HEIGHT = 8 };
typedef struct UiImageFit {
    int flags;
    int32_t minWidth, minHeight, maxWidth, maxHeight;
} UiImageFit;

// A W x H picture fitted to the box: the maximum width with the height it gives when that height
// is within the height limits; else the maximum height with its width when within the width
// limits; else a height below the minimum is raised to it (the width following, the part beyond
// the maximum width cut off), or a width below the minimum likewise; else the size stays. *width
// and *height are the scaled size, *keptWidth and *keptHeight the part kept of it. 0 for a
// picture of no size.
int UiFit_size(int32_t W, int32_t H, const UiImageFit *request, int32_t *width, int32_t *height,
               int32_t *keptWidth, int32_t *keptHeight);

// An image without a widget, on a new store of the bitmaps (mask may be null); unless shared they
// become the image's and are freed when it cannot be made. Null on failure.
UiImage *UiImage_create(struct Engine_Context *engine, struct Bitmap *colour, struct Bitmap *mask, int shared);
// Another record on the same pixels (drawing into either copies them first). Null without memory.
UiImage *UiImage_clone(const UiImage *image);
// A new image (no widget) of the picture scaled to the box and cut to its kept part. 0, 1
// without memory, APP_ERR_NULL for no picture or a box it cannot be fitted to.
int UiImage_fitted(const UiImage *image, UiImage **out, const UiImageFit *request);
// Lets go of an image made by UiImage_create, UiImage_clone or UiImage_fitted (an image widget's
// record goes with its widget: its widget is destroyed) and nulls the pointer.
void UiImage_release(UiImage **image);
void UiImage_getBitmaps(const UiImage *image, const struct Bitmap **colour, const struct Bitmap **mask);
// Copies the bitmaps' pixels into the image at (x, y), clipped: the colour, and the mask where
// the image has one (fully opaque where the copy brings none). 1 without memory, else 0.
int UiImage_copyBitmaps(UiImage *image, const struct Bitmap *colour, const struct Bitmap *mask, int x, int y);
// The image an image widget shows, or null for another widget.
UiImage *UiImageWidget_image(const UiWidget *widget);
// A point relative to the widget's parent inside the widget's scaled image.
int UiImageWidget_contains(const UiWidget *widget, int32_t x, int32_t y);

// Image widgets from bitmaps (which become the widget's; both get the skin's resolution word) or
// from an image file at a URL text; 0, 1 without memory, APP_ERR_NULL, or the loader's code.
int UiSkin_widgetFromBitmaps(const UiSkin *skin, struct Bitmap *colour, struct Bitmap *mask, UiWidget *parent, int x,
                             int y, UiImage **out);
int UiSkin_widgetFromUrl(const UiSkin *skin, struct Engine_Context *engine, UiWidget *parent, int x, int y,
                         UiImage **out, const char16_t *url);
// A width x height image widget tiled with slot id, the first tile at (-(|offsetX| mod the
// picture's width), -(|offsetY| mod its height)); filled with UI_SKIN_TILE_MISSING when the slot
// is empty. 0, 1, APP_ERR_NULL for no size.
int UiSkin_tiledWidget(const UiSkin *skin, UiWidget *parent, int id, int x, int y, int width, int height,
                       int offsetX, int offsetY, UiImage **out);
// Slot id drawn into the image at (x, y): laid over it with its mask (drawImage), or its colour
// and mask copied in (paintImage). UI_SKIN_ERR_ID, UI_SKIN_ERR_EMPTY, 1 without memory, else 0.
int UiSkin_drawImage(const UiSkin *skin, UiImage *image, int id, int x, int y);
int UiSkin_paintImage(const UiSkin *skin, UiImage *image, int id, int x, int y);
// A box into the image: filled, laid over at the opacity (0-255, opaque at 255); else its four
// one-pixel edges.
int UiSkin_drawRect(const UiSkin *skin, UiImage *image, int x, int y, int width, int height, int filled,
                    uint32_t rgb, int opacity);
// The image's colour bitmap written to a URL as a BMP file. Only kind UI_SKIN_SAVE_BMP is taken
// (else UI_SKIN_ERR_KIND); UI_SKIN_ERR_ARGS for a missing argument; or the writer's code.
int UiSkin_saveImage(const UiSkin *skin, struct Engine_Context *engine, const UiImage *image, int kind,
                     const char16_t *url);

// A page thumbnail asked of the skin: flags UI_THUMB_*, the page (with UI_THUMB_PAGE; else the
// view's current one) and the box it is fitted to.
enum {
    UI_THUMB_PAGE = 0x10,    /* the given page rather than the current one */
    UI_THUMB_WHITE = 0x40,   /* a white box when no thumbnail can be made */
    UI_THUMB_ICON = 0x80,    /* the document's file-type icon when none can be made */
    UI_THUMB_OUTLINE = 0x100, /* a black one-pixel outline around the result */
    UI_THUMB_ERR_NO_PAGE = 5393,
    UI_THUMB_ERR_NO_SIZE = 5395,
    UI_THUMB_ERR_NOT_DRAWN = 5396,
    UI_THUMB_NOT_READY = 4097,
    UI_THUMB_ASK_SIZE = 1024 /* the page's picture is asked for at most this size without a maximum */
};
typedef struct UiThumbnailRequest {
    int flags;
    int32_t page;
    UiImageFit fit;
} UiThumbnailRequest;
struct UiDocView;
// An image widget of the page's picture from the display manager (through the view's page
// operations) fitted to the request's box. Without one: a later page not ready answers
// UI_THUMB_NOT_READY unchanged; otherwise the file-type icon (thumbnail variant) of the shown
// document, or icon 69, with UI_THUMB_ICON, or a white box with UI_THUMB_WHITE (the box's
// maximum, or minimum, size; UI_THUMB_ERR_NO_SIZE when it sets none), or the failure
// (UI_THUMB_ERR_NO_PAGE, UI_THUMB_ERR_NOT_DRAWN or the code given).
int UiSkin_thumbnail(const UiSkin *skin, struct UiDocView *view, const UiThumbnailRequest *request, UiWidget *parent,
                     int x, int y, UiImage **out);

// Document types by the text after the last "." of a name, and their icons.
int DocType_fromName(const char16_t *name);
int DocType_icon(int type, int thumbnailVariant, int largeIcon);
int DocType_smallIcon(int type);
