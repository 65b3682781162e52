/* Pixels between tiled images and callers' buffers: rectangles out and in, solid fills, bands of
 * whole rows, whole pictures, and a cursor walking an image row by row across its tiles. Buffers
 * are top-down with rows padded to 4 bytes unless an operation says otherwise. */
#ifndef PIXWRIGHT_IMGTRANSFER_H
#define PIXWRIGHT_IMGTRANSFER_H

#include "imgimage.h"

typedef struct ImgRowCursor {
    ImgImage *image;
    ImgTile **tiles;            /* the tiles of the current grid row */
    uint8_t **rows;             /* in each tile, the current image row */
    int *strides;               /* stored row bytes of each tile */
    int *pieceBytes;            /* bytes each tile adds to a row */
    int row;                    /* current image row, from the top */
    int readOnly;
} ImgRowCursor;

int ImgImage_ReadRect(ImgImage *img, ImgRect *rect, uint8_t **out, int *bpp);
int ImgImage_WriteRect(ImgImage *img, const ImgRect *rect, const uint8_t *buffer);
int ImgImage_FillRect(ImgImage *img, const ImgRect *rect, uint32_t colour);
int ImgImage_ReadRows(ImgImage *img, uint8_t *buffer, int rowCount, int firstRow, int *rowsRead);
int ImgImage_CreateFilled(ImgLibrary *lib, int width, int height, int bpp, int resolution, uint32_t colour,
                          int tileSize, ImgImage **out);
int ImgImage_FromBuffer(ImgLibrary *lib, const uint8_t *buffer, int width, int height, int bpp, int stride,
                        int topDown, ImgImage **out);
int ImgImage_ToBuffer(ImgImage *img, uint8_t *buffer, int width, int height, int bpp, int stride, int topDown);

int ImgRowCursor_Create(ImgImage *img, int readOnly, ImgRowCursor **out);
int ImgRowCursor_ReadRow(ImgRowCursor *cursor, uint8_t *buffer, int advance);
int ImgRowCursor_WriteRow(ImgRowCursor *cursor, const uint8_t *buffer, int advance);
void ImgRowCursor_Destroy(ImgRowCursor *cursor);

#endif
