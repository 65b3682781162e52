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
int ImgImage_Paste(ImgImage *target, ImgImage *pasted, int x, int y, ImgProgressFn progress, void *user);

#endif
