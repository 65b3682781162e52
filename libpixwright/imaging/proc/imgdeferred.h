/* The deferred image's record: a JPEG picture opened but not decoded, with what the user did to
 * it so far (a view rectangle, the eight orientation states) and the size that follows. The
 * operations here change only the record. */
#ifndef PIXWRIGHT_IMGDEFERRED_H
#define PIXWRIGHT_IMGDEFERRED_H

#include "imgimage.h"
#include "imgstream.h"

typedef enum ImgOrientation {
    IMG_ORIENT_NONE = 0,
    IMG_ORIENT_MIRROR = 1,
    IMG_ORIENT_FLIP = 2,
    IMG_ORIENT_QUARTER = 3,     /* a quarter clockwise */
    IMG_ORIENT_HALF = 4,
    IMG_ORIENT_THREE_QUARTERS = 5,
    IMG_ORIENT_TRANSPOSE = 6,
    IMG_ORIENT_TRANSVERSE = 7,
} ImgOrientation;

typedef struct ImgDeferred {
    int kind;                   /* 76; the first five fields are the common image header */
    ImgLibrary *library;
    int width, height;          /* as the user now sees it */
    int bpp;
    ImgTile *extraTile;         /* cached view of scaled drawing */
    void *decoder;              /* owned */
    int nominalWidth, nominalHeight;
    int viewX0, viewY0, viewX1, viewY1; /* in nominal, unoriented picture coordinates */
    int orientation;            /* ImgOrientation */
    ImgStream *stream;          /* not owned */
    int pictureWidth, pictureHeight;
    ImgProgressFn progress;
    void *progressData;
} ImgDeferred;

int ImgImage_IsDeferred(const void *image);
int ImgDeferred_SetView(ImgDeferred *img, ImgRect *rect);
int ImgDeferred_Rotate(ImgDeferred *img, int degrees);
int ImgDeferred_Mirror(ImgDeferred *img);
int ImgDeferred_Flip(ImgDeferred *img);
int ImgDeferred_UpdateSize(ImgDeferred *img);

#endif
