/* Turning an image in place: quarter turns move tiles and turn each tile's pixels; any other
 * angle builds a larger image holding the turned picture, the corners in a fill colour. */
#ifndef PIXWRIGHT_IMGROTATE_H
#define PIXWRIGHT_IMGROTATE_H

#include "imgimage.h"

double ImgMath_Sin(double x);
int ImgImage_Rotate(ImgImage *img, int angle, uint32_t fill, ImgProgressFn progress, void *user);
int ImgImage_QuarterTurn(ImgImage *img, int angle, ImgProgressFn progress, void *user);
int ImgTile_Turn(ImgImage *img, int angle, int tileIndex);
int ImgTile_TurnPixels(ImgImage *img, const ImgTile *tile, ImgBlock *fresh, int angle);
int ImgImage_TurnTileGrid(ImgImage *img, int angle);
/* The old picture of a free turn, bottom-up rows at its depth, and the turn's placement. */
typedef struct ImgRotateSource {
    const uint8_t *rows;
    int stride, width, height;
    int minX, minY;             /* the turned picture's top-left in turned coordinates */
    double cosine, sine;
    uint32_t fill;              /* colour of the corners no old pixel reaches */
} ImgRotateSource;
/* Fills tile k of the new image: each pixel takes the old pixel its position turns back to. */
int ImgImage_RotateFillTile(ImgImage *fresh, int k, const ImgRotateSource *from);
int ImgImage_RotateFree(ImgImage *img, int angle, uint32_t fill, ImgProgressFn progress, void *user);

#endif
