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

// An image widget: a slot's bitmaps (shared, not owned) drawn at the widget's place.
typedef struct UiImage {
    UiWidget *widget;
    const UiSkin *skin;
    const struct Bitmap *colour, *mask;
    int state;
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
void UiImage_destroy(UiImage *image);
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
