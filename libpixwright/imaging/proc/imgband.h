/* The band driver: a tiled image fed through a row filter band by band, each band a top-down
 * buffer of whole rows with the filter's rows of context above and below; and the posterise
 * tables and tile rule built on tiles. */
#ifndef PIXWRIGHT_IMGBAND_H
#define PIXWRIGHT_IMGBAND_H

#include "imglut.h"

enum {
    IMG_BAND_ROWS = 16,         /* rows a band produces */
};

/* The row filter contract: change band rows [first, rows - after) in place, reading any. */
typedef int (*ImgBandKernel)(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                             int after, int base, int imageHeight, ImgProgressFn progress, void *user);

int ImgImage_ProcessBands(ImgImage *img, void *context, ImgBandKernel kernel, const ImgMargins *margins,
                          ImgProgressFn progress, void *user);
int ImgImage_ReadBandRows(ImgImage *img, uint8_t *buffer, int firstRow, int rowCount, int rowBytes);
int ImgImage_WriteBandRows(ImgImage *img, const uint8_t *buffer, int firstRow, int rowCount, int rowBytes);
void ImgBand_CopyRows(uint8_t *dst, const uint8_t *src, int width, int rowCount, int bpp, int rowBytes);

typedef struct ImgEmbossParams {
    int level;                  /* whole pixels 1 to 10 */
    int mode;                   /* 1 relief, 2 difference, 3 grey relief, 4 difference over a colour */
    uint32_t colour;            /* 0x00BBGGRR, for mode 4 */
    int direction;              /* 1 to 8 */
} ImgEmbossParams;

typedef struct ImgEmboss {
    int level, mode;
    uint32_t colour;
    int direction;
    uint8_t *scratch;           /* the produced rows, grown as needed */
    int scratchBytes;
} ImgEmboss;

int ImgEmboss_Create(const ImgEmbossParams *params, ImgEmboss **out, ImgMargins *margins);
int ImgEmboss_FilterRows(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                         int after, int base, int imageHeight, ImgProgressFn progress, void *user);
void ImgEmboss_Free(ImgEmboss *emboss);
int ImgImage_Emboss(ImgImage *img, const ImgEmbossParams *params, ImgProgressFn progress, void *user);
/* The fine variant: the level is a distance in Q15 (> 0), direction 1 and modes 1 and 3 only. */
int ImgEmboss_CreateFine(const ImgEmbossParams *params, ImgEmboss **out, ImgMargins *margins);
int ImgEmboss_FilterRowsFine(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                             int after, int base, int imageHeight, ImgProgressFn progress, void *user);
int ImgImage_EmbossFine(ImgImage *img, const ImgEmbossParams *params, ImgProgressFn progress, void *user);

/* Dithered posterisation: the brightness and contrast table, then the level and rank rule under
 * a 4x4 matrix whose rows continue from band to band (rowsDone). */
typedef struct ImgDither {
    uint8_t levels[256];
    uint8_t ranks[256];
    ImgLut *lut;
    int rowsDone;
} ImgDither;

int ImgDither_Create(int brightness, int contrast, ImgDither **out, ImgMargins *margins);
int ImgDither_FilterRows(void *context, uint8_t *band, int width, int rows, int bpp, int rowBytes, int first,
                         int after, int base, int imageHeight, ImgProgressFn progress, void *user);
void ImgDither_Free(ImgDither *dither);
int ImgImage_DitherPosterize(ImgImage *img, int brightness, int contrast, ImgProgressFn progress, void *user);

void ImgDither_MakeTables(uint8_t *levels, uint8_t *ranks);
int ImgDither_ApplyToTile(ImgImage *img, ImgTile *tile, const uint8_t *levels, const uint8_t *ranks,
                          const uint8_t matrix[4][4]);

#endif
