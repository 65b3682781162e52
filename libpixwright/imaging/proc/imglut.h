/* Point operations over 256-entry tables: brightness and contrast (one table for every sample),
 * colour balance (a table per channel) the negative and solarize, each as a row filter of the band
 * driver and as a whole-image operation tile by tile. */
#ifndef PIXWRIGHT_IMGLUT_H
#define PIXWRIGHT_IMGLUT_H

#include "imgimage.h"

typedef struct ImgMargins {
    int above, below;           /* rows of context a row filter needs around its band */
} ImgMargins;

typedef struct ImgLut {
    uint8_t *table;             /* output sample for each input sample */
} ImgLut;

typedef struct ImgColorBalance {
    int32_t red, green, blue;   /* percentages, -100 to 100 */
    uint8_t tables[3][256];     /* red, green, blue */
} ImgColorBalance;

int ImgLut_CreateBrightnessContrast(int brightness, int contrast, ImgLut **out, ImgMargins *margins);
int ImgLut_Apply(const ImgLut *lut, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart,
                 int skipEnd, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgLut_Free(ImgLut *lut);
int ImgLut_BrightnessContrastImage(ImgImage *img, int brightness, int contrast, ImgProgressFn progress, void *user);

int ImgLut_CreateColorBalance(int red, int green, int blue, ImgColorBalance **out, ImgMargins *margins);
int ImgLut_ApplyColorBalance(const ImgColorBalance *cb, uint8_t *rows, int width, int height, int bpp, int stride,
                             int skipStart, int skipEnd, int bandPos, int imageHeight, ImgProgressFn progress,
                             void *user);
void ImgLut_FreeColorBalance(ImgColorBalance *cb);
int ImgLut_ColorBalanceImage(ImgImage *img, int red, int green, int blue, ImgProgressFn progress, void *user);

int ImgFx_NegativeCreate(void **filter, ImgMargins *margins);
int ImgFx_NegativeRow(void *filter, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart,
                      int skipEnd, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_NegativeFree(void *filter);
int ImgFx_Negative(ImgImage *img, ImgProgressFn progress, void *user);

int ImgFx_SolarizeCreate(ImgLut **out, ImgMargins *margins);
int ImgFx_SolarizeRow(const ImgLut *table, uint8_t *rows, int width, int height, int bpp, int stride, int skipStart,
                      int skipEnd, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_SolarizeFree(ImgLut *table);
int ImgFx_Solarize(ImgImage *img, ImgProgressFn progress, void *user);

#endif
