/* Geometric effects that move pixels without interpolation: twirl, bulge and pinch inside the
 * ellipse inscribed in the picture, and the curve distortions (horizontal and vertical squeeze,
 * spherical bulge or pinch, twirl) that share one strength curve. */
#ifndef PIXWRIGHT_IMGWARP_H
#define PIXWRIGHT_IMGWARP_H

#include "imgband.h"

typedef struct ImgFxWarpGeometry {
    int32_t a, b;               /* (W - 1)^2 and (H - 1)^2 after scaling, at least 1 */
    int32_t shift;
    int32_t x0, y0;             /* W * 16384 - 8192, H * 16384 - 8192 */
} ImgFxWarpGeometry;

typedef struct ImgFxPosition {
    int32_t x, y;               /* -1, -1 outside the effect */
} ImgFxPosition;

int ImgFx_TwirlTables(int width, int height, int strength, int variant, ImgFxWarpGeometry *geometry,
                      int32_t **cosTable, int32_t **sinTable);
void ImgFx_TwirlFreeTables(int32_t *cosTable, int32_t *sinTable);
ImgFxPosition *ImgFx_TwirlMap(int width, int height, const int32_t *cosTable, const int32_t *sinTable,
                              const ImgFxWarpGeometry *geometry, int x0, int y0, int x1, int y1, ImgRect *source);
int32_t *ImgFx_RadialTable(int width, int height, int strength, int mode, ImgFxWarpGeometry *geometry);
void ImgFx_RadialTableFree(int32_t *table);
ImgFxPosition *ImgFx_RadialMap(int width, int height, const int32_t *table, const ImgFxWarpGeometry *geometry,
                               int x0, int y0, int x1, int y1, ImgRect *source);
void ImgFx_FreeMap(ImgFxPosition *map);
int ImgFx_ApplyMapToTile(ImgImage *img, ImgTile *tile, const ImgRect *mapRect, const ImgRect *sourceRect,
                         const ImgFxPosition *map, const uint8_t *source, int sourceTopDown);
int ImgFx_RadialApplyToTile(ImgImage *img, ImgTile *tile, const int32_t *table, const ImgFxWarpGeometry *geometry,
                            const uint8_t *picture, int topDown);
int ImgFx_RadialWarp(ImgImage *img, int strength, int mode, ImgProgressFn progress, void *user);
int ImgFx_Bulge(ImgImage *img, int strength, ImgProgressFn progress, void *user);
int ImgFx_Pinch(ImgImage *img, int strength, ImgProgressFn progress, void *user);
int ImgImage_Twirl(ImgImage *img, int strength, ImgProgressFn progress, void *user);
int ImgImage_TwirlVariant(ImgImage *img, int strength, int variant, ImgProgressFn progress, void *user);

typedef struct ImgWarp {
    int32_t width, height, bpp, mode;
    int32_t *table;
    ImgFxPosition *map;
    ImgFxWarpGeometry geometry;
    int32_t sourceFirst, sourceEnd;
    int32_t outFirst, outEnd;
    ImgRect mapSource;
} ImgWarp;

int ImgWarp_Create(int width, int height, int bpp, int mode, int strength, ImgWarp **out);
int ImgWarp_PrepareRows(ImgWarp *warp, int y0, int y1, int *firstSource, int *endSource);
int ImgWarp_ProduceRows(ImgWarp *warp, uint8_t *output, const uint8_t *source, int outStride, int sourceStride,
                        ImgProgressFn progress, void *user);
void ImgWarp_ReleaseRows(ImgWarp *warp);
void ImgWarp_Free(ImgWarp *warp);

/* Curve distortions: type 0 horizontal, 1 vertical, 2 bulge or pinch, 3 twirl; strength -30..30. */
typedef struct ImgFxCurveFilter {
    int type;                   /* always 0 as a row filter */
    int strength;
    uint32_t fill;              /* 0x00BBGGRR */
    int32_t *map;               /* built on the first band */
    int mapEntries;
    uint8_t *work;
    int workBytes;
} ImgFxCurveFilter;

int ImgFx_CurveDistort(ImgImage *img, int type, int strength, uint32_t fill, ImgProgressFn progress, void *user);
int ImgFx_CurveDistortCreate(int flag, int strength, uint32_t fill, ImgFxCurveFilter **out, ImgMargins *margins);
int ImgFx_CurveDistortRow(void *filter, uint8_t *rows, int width, int height, int bpp, int stride, int top,
                          int bottom, int bandPos, int imageHeight, ImgProgressFn progress, void *user);
void ImgFx_CurveDistortFree(ImgFxCurveFilter *filter);
int32_t *ImgFx_CurveDistortTable(int type, int width, int height, int strength);
/* The 256-entry strength curve (exposed for its checks). */
void ImgFx_CurveBuild(int strength, uint8_t curve[256]);

#endif
