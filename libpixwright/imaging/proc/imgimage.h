/* Images of the image library. The handle is the record; the first word tells a tiled image
 * (pixels in tile blocks of the library's store) from a deferred one (a JPEG decoded only when
 * pixels are needed). Tiles keep their rows bottom-up, 24-bit pixels as blue, green, red. */
#ifndef PIXWRIGHT_IMGIMAGE_H
#define PIXWRIGHT_IMGIMAGE_H

#include "imglib.h"

enum {
    IMG_KIND_TILED = 48,
    IMG_KIND_DEFERRED = 76,
    IMG_RESOLUTION = 100,       /* every creator passes it for both directions */
};

typedef struct ImgTile {
    int x, y;                   /* top-left pixel of the tile in the image */
    int width, height;
    ImgBlock *block;            /* null while not allocated */
} ImgTile;

typedef struct ImgImage {
    int kind;                   /* IMG_KIND_* */
    ImgLibrary *library;
    int width, height;
    int bpp;                    /* 8 grey or 24 colour */
    ImgTile *extraTile;         /* cached view of scaled drawing, own block */
    int xResolution, yResolution;
    int tileSize;               /* nominal edge of a tile */
    int tilesAcross, tilesDown;
    ImgTile *tiles;             /* row by row from the top */
} ImgImage;

typedef int (*ImgProgressFn)(int percent, void *user);

int ImgImage_Create(ImgLibrary *lib, int width, int height, int bpp, int xRes, int yRes, int tileSize,
                    int allocate, ImgImage **out);
void ImgImage_Destroy(ImgImage *img);
int ImgImage_GetSize(const ImgImage *img, int *width, int *height, int *bpp);
int ImgImage_Clone(ImgImage *img, ImgProgressFn progress, void *user, ImgImage **out);
int ImgImage_Assign(ImgImage *target, ImgImage *source);
int ImgImage_MakeSingleTile(ImgImage *img);
int ImgImage_FromItem(ImgLibrary *lib, uintptr_t handle, ImgImage **out, int owned);
uintptr_t ImgImage_TileHandle(const ImgImage *img, int tileIndex);
ImgTile *ImgImage_TileAt(const ImgImage *img, int tileRow, int tileColumn);
int ImgImage_LockTileRow(ImgImage *img, int tileRow, void **memory);
int ImgImage_UnlockTileRow(ImgImage *img, int tileRow);
/* Stored row of tile-local row y (counted from the top) in a tile of that height. */
int ImgImage_StoredRow(const ImgImage *img, int tileHeight, int y);

/* Rectangles, tile lookup and progress sub-ranges. */
#ifndef PIXWRIGHT_IMGRECT_DEFINED /* the framework header gives the same record */
#define PIXWRIGHT_IMGRECT_DEFINED
typedef struct ImgRect {
    int32_t left, top, right, bottom; /* right and bottom exclusive */
} ImgRect;
#endif

typedef struct ImgProgressRange {
    ImgProgressFn callback;     /* answers non-zero to go on */
    void *user;
    int start, end;             /* percent */
} ImgProgressRange;

void ImgImage_TileGridPos(const ImgImage *img, int x, int y, int *row, int *column);
int ImgImage_TileOfPoint(const ImgImage *img, int *x, int *y);
int ImgImage_TileSpan(const ImgImage *img, int *firstTile, int *columns, int *rows, const ImgRect *rect);
int ImgRect_IsInside(const ImgRect *rect, int width, int height);
int ImgRect_Clip(ImgRect *rect, int width, int height);
int ImgImage_CopyRect(ImgImage *img, const ImgRect *rect, uint8_t *buffer, int stride, int toBuffer,
                      int bufferTopDown);
int ImgImage_FillTile(ImgImage *img, int tileIndex, uint32_t colour);
void ImgSize_FitInto(int *width, int *height, int boxWidth, int boxHeight);
int ImgProgress_SubRange(int percent, void *range);
/* The grey level of a colour word (red in the low byte). */
int ImgColour_Grey(uint32_t colour);

#endif
