/* Sepia: grey by lightness, a darker flatter brightness and contrast table, then every grey level
 * tinted with the hue and saturation of a fixed brown ramp. As a band filter and whole images. */
#ifndef PIXWRIGHT_IMGSEPIA_H
#define PIXWRIGHT_IMGSEPIA_H

#include "imglut.h"

typedef struct ImgFxSepiaRecord {
    int greyStep;               /* the grey step keeps no state: always 0 */
    ImgLut *lut;                /* brightness -20, contrast -40 */
    uint8_t *tint;              /* red, green, blue parts of 256 bytes by grey level */
} ImgFxSepiaRecord;

void ImgColor_RgbToHsl(int *red, int green, int *blue);
int ImgFx_SepiaTintCreate(uint8_t **out);
int ImgFx_GreyByLightnessRows(const void *record, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                              int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
int ImgFx_SepiaTintRows(const uint8_t *tint, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                        int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
int ImgFx_SepiaCreate(ImgFxSepiaRecord **out, ImgMargins *margins);
int ImgFx_SepiaRow(ImgFxSepiaRecord *record, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                   int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_SepiaFree(ImgFxSepiaRecord *record);
int ImgFx_Sepia(ImgImage *img, ImgProgressFn progress, void *user);

#endif
