/* Geometry on tiled images: nearest-neighbour resizing tile against tile, cropping in place
 * and pasting one image into another across depths. */
#ifndef PIXWRIGHT_IMGGEOM_H
#define PIXWRIGHT_IMGGEOM_H

#include "imgimage.h"

enum {
    IMG_ERR_TILE_LOCK = -8,
};

int ImgImage_Resize(ImgImage *img, int newWidth, int newHeight, ImgImage **out, ImgProgressFn progress, void *user);
int ImgCutList_Finish(uint16_t *list, int count, int low, int high);
int ImgImage_Crop(ImgImage *img, ImgRect *rect, ImgProgressFn progress, void *user);
/* The parts of a crop over several tiles: each tile of the span (first tile, n across, m down)
 * keeps its share of the rectangle at the front of its own block and moves to slot
 * row * n + column; the finish sets the new size and frees the blocks of the slots left over. */
int ImgTile_CropInPlace(ImgImage *img, int slot, int own, const ImgRect *rect);
int ImgTiled_CropTiles(ImgImage *img, const ImgRect *rect, int first, int n, int m, ImgProgressFn progress,
                       void *user);
void ImgTiled_CropFinish(ImgImage *img, ImgRect *rect, int n, int m, int oldCount);
int ImgImage_Paste(ImgImage *target, ImgImage *pasted, int x, int y, ImgProgressFn progress, void *user);

#endif
