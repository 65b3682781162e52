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
    UI_SKIN_STATE_BRIGHT = 2     /* the highlighted look */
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

typedef struct UiSkin {
    UiTree *tree;
    struct Engine_Context *engine;
    uint8_t dark[256], bright[256]; /* tone tables of the pressed and highlighted looks */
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

// Document types by the text after the last "." of a name, and their icons.
int DocType_fromName(const char16_t *name);
int DocType_icon(int type, int thumbnailVariant, int largeIcon);
int DocType_smallIcon(int type);
