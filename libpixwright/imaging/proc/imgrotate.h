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
int ImgImage_RotateFree(ImgImage *img, int angle, uint32_t fill, ImgProgressFn progress, void *user);

#endif
