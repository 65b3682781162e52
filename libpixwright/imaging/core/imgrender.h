/* The display renderer: puts the view on the host's display through the buffer the host lends,
 * keeps up to two back buffers for fast repainting and scrolling, collects dirty rectangles and
 * calls the session's overlay hooks. Every buffer is bottom-up: display row y is buffer row
 * height - 1 - y. Also the host's display description and the dispatchers that call it. */
#ifndef PIXWRIGHT_IMGRENDER_H
#define PIXWRIGHT_IMGRENDER_H

#include "imgview.h"

enum {
    IMG_RENDER_BUFFER = 1,      /* Configure: obtain and draw the display buffer */
    IMG_RENDER_BACK_B = 2,
    IMG_RENDER_BACK_A = 4,
    IMG_REFRESH_FROM_A = 0x100,
    IMG_REFRESH_FROM_B = 0x200,
    IMG_REFRESH_DRAW = 0x400,
    IMG_REFRESH_WHOLE = 0x1000,
    IMG_REFRESH_KEEP_A = 0x10,
};

/* (buffer, {width, height} of the buffer, pixel format, row bytes, rectangle of the buffer in
 * display rows counted from its top, user) */
typedef int (*ImgHostFillFn)(uint8_t *buffer, const int32_t size[2], uint32_t format, int32_t rowBytes,
                             const ImgRect *rect, void *user);
/* (the buffer drawn into, display rectangle to show, user) */
typedef int (*ImgHostRectReadyFn)(const uint8_t *buffer, const ImgRect *rect, void *user);
/* (out buffer, out bytes, out row bytes, display rectangle the buffer covers, user) */
typedef int (*ImgHostGetBufferFn)(uint8_t **buffer, int32_t *size, int32_t *rowBytes, const ImgRect *rect,
                                  void *user);
typedef int (*ImgHostFreeBufferFn)(uint8_t *buffer, void *user);
typedef int (*ImgHostRenderTextFn)(void *a, void *b, void *c, void *d, void *e, void *f, void *user);
typedef int (*ImgHostFreeTextFn)(void *bitmap, void *user);

/* The nine-word display description, with pointer-sized words for the functions. */
typedef struct ImgDisplayDesc {
    int32_t width, height;
    uint32_t format;
    intptr_t reserved;          /* handed on to the renderer; the editor gives 0 */
    ImgHostFillFn fillBackground;
    ImgHostRectReadyFn rectReady;
    ImgHostGetBufferFn getBuffer;
    ImgHostFreeBufferFn freeBuffer;
    void *user;
} ImgDisplayDesc;

typedef struct ImgDisplayCallbacks {
    ImgHostRenderTextFn renderText;
    ImgHostFreeTextFn freeText;
    void *user;
} ImgDisplayCallbacks;

/* The display part of the workspace, handed to the display hook and the renderer. */
typedef struct ImgDisplayPart {
    int32_t width, height;
    uint32_t format;
    intptr_t reserved;
    ImgDisplayDesc *desc;       /* copy of the host's description, or none before SetDisplay */
    ImgDisplayCallbacks *callbacks;
} ImgDisplayPart;

int ImgHost_RectReady(const ImgDisplayPart *p, const uint8_t *buffer, const ImgRect *rect);
int ImgHost_GetBuffer(const ImgDisplayPart *p, uint8_t **buffer, int32_t *size, int32_t *rowBytes,
                      const ImgRect *rect);
int ImgHost_FillBackground(const ImgDisplayPart *p, uint8_t *buffer, const int32_t size[2], uint32_t format,
                           int32_t rowBytes, const ImgRect *rect);
int ImgHost_FreeBuffer(const ImgDisplayPart *p, uint8_t *buffer);
int ImgHost_RenderText(const ImgDisplayPart *p, void *a, void *b, void *c, void *d, void *e, void *f);
int ImgHost_FreeText(const ImgDisplayPart *p, void *bitmap);

typedef struct ImgDisplayInfo {
    int32_t width, height;
    uint32_t format;
    intptr_t reserved;
} ImgDisplayInfo;

typedef void (*ImgAfterDrawFn)(ImgPixelBuffer *target, const ImgRect *rect, uint32_t flags, void *user);
typedef void (*ImgAfterShowFn)(const ImgDisplayInfo *display, void *user);
typedef void (*ImgBeforeDrawFn)(ImgPixelBuffer *target, void *user);
/* A cursor the host draws: (position in display pixels, request 2, state: 1 while a shape is
 * drawn, 2 idle, user). The host shows it over whatever it is given next. */
typedef int (*ImgCursorFn)(int32_t point[2], int request, int state, void *user);

typedef struct ImgRenderer {
    uint8_t *display;           /* lent by the host and kept */
    uint8_t *backA;             /* pool level 2: the picture alone */
    uint8_t *backB;             /* pool level 3 */
    ImgDisplayInfo info;
    int32_t rowBytes;
    ImgDisplayPart part;        /* the workspace's binding, copied */
    ImgPool *pool;
    ImgView *view;
    int32_t autoRefresh;
    int32_t configured;
    ImgRect *dirty[2];
    ImgRect clip;
    ImgAfterDrawFn afterDraw;
    void *afterDrawUser;
    ImgAfterShowFn afterShow;
    void *afterShowUser;
    ImgBeforeDrawFn beforeDraw;
    void *beforeDrawUser;
    ImgStepProgressFn progress;
    void *progressRecord;
    ImgCursorFn cursor;         /* the host's cursor function, or none */
    void *cursorUser;
} ImgRenderer;

ImgResult ImgRenderer_Create(ImgPool *pool, ImgRenderer **out);
void ImgRenderer_Destroy(ImgRenderer *r);
void ImgRenderer_Reset(ImgRenderer *r);
ImgResult ImgRenderer_Configure(ImgRenderer *r, ImgView *view, const ImgDisplayPart *part, uint32_t flags);
ImgResult ImgRenderer_Clear(ImgRenderer *r);
ImgResult ImgRenderer_Draw(ImgRenderer *r);
ImgResult ImgRenderer_DrawInto(ImgRenderer *r, uint32_t which);
ImgResult ImgRenderer_DrawIntoA(ImgRenderer *r);
ImgResult ImgRenderer_DrawIntoB(ImgRenderer *r);
ImgResult ImgRenderer_ClipToView(ImgRenderer *r, const ImgRect *rect);
int ImgRenderer_GetAutoRefresh(const ImgRenderer *r);
/* the held display buffer (none without one) and the display's width, height and pixel format */
ImgResult ImgRenderer_GetBinding(const ImgRenderer *r, uint8_t **buffer, int32_t *width, int32_t *height,
                                 uint32_t *format);
ImgResult ImgRenderer_Refresh(ImgRenderer *r, uint32_t flags);
ImgResult ImgRenderer_Scroll(ImgRenderer *r, int dx, int dy);
ImgResult ImgRenderer_Update(ImgRenderer *r, const ImgRect *rect);
ImgResult ImgRenderer_Invalidate(ImgRenderer *r, const ImgRect *rect);
void ImgRenderer_ClearDirty(ImgRenderer *r);
ImgResult ImgRenderer_CopyToA(ImgRenderer *r, const ImgRect *bufferRect);
ImgResult ImgRenderer_CopyBToA(ImgRenderer *r, const ImgRect *bufferRect);
ImgResult ImgRenderer_CopyRect(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, const ImgRect *rect,
                               int32_t rowBytes, int32_t bytesPerPixel);
ImgResult ImgRenderer_ReleaseByLevel(ImgRenderer *r, int level);
int ImgRenderer_HasBuffer(const ImgRenderer *r);
int ImgRenderer_HasBackBuffer(const ImgRenderer *r);
ImgResult ImgRenderer_SetAutoRefresh(ImgRenderer *r, int on);
ImgResult ImgRenderer_SetAfterDrawHook(ImgRenderer *r, ImgAfterDrawFn fn, void *user);
ImgResult ImgRenderer_SetAfterShowHook(ImgRenderer *r, ImgAfterShowFn fn, void *user);
ImgResult ImgRenderer_SetBeforeDrawHook(ImgRenderer *r, ImgBeforeDrawFn fn, void *user);
ImgResult ImgRenderer_SetProgress(ImgRenderer *r, ImgStepProgressFn fn, void *record);
ImgResult ImgRenderer_SetCursorFunction(ImgRenderer *r, ImgCursorFn fn, void *user);
/* Asks the host's cursor function to show the cursor at the point (request 2, state 1 drawing
 * or 2 idle); without a function nothing is drawn and the answer is 0. */
ImgResult ImgRenderer_DrawCursor(ImgRenderer *r, const ImgPoint *at, int state);
ImgResult ImgRenderer_DrawRegion(ImgRenderer *r, ImgPixelBuffer *target, const ImgRect *displayRect,
                                 const ImgRect *dest);
/* A display rectangle as buffer rows of a bottom-up buffer of that height. */
void ImgRect_FlipY(ImgRect *r, int32_t height);
/* Edges included. */
int ImgRect_ContainsClosed(const ImgRect *r, int32_t x, int32_t y);
/* left <= x < right and top <= y < bottom. */
int ImgRect_HasPoint(const ImgRect *r, const ImgPoint *p);
/* The two rectangles meet or touch (edges included). */
int ImgRect_Touches(const ImgRect *r, const ImgRect *o);
/* As ImgRect_Touches; 0 when either is missing. */
int ImgRect_Overlaps(const ImgRect *a, const ImgRect *b);
/* Every edge out by amount (outward) or in by it. */
void ImgRect_Grow(ImgRect *r, int amount, int outward);
void ImgRect_MoveEdges(ImgRect *r, int dl, int dt, int dr, int db);
/* The point lies in the ellipse inscribed in r (17.15 sums of the squared ratios at most 1.0). */
int ImgRect_EllipseHasPoint(const ImgRect *r, const ImgPoint *p);
/* The largest size of the source's aspect within the rectangle (each side at least 1). */
void ImgRect_FitAspectQ15(int left, int top, int right, int bottom, int srcWidth, int srcHeight, int *width,
                          int *height);
/* With keepAspect the fitted size placed in r by the anchor (bit 1 right kept, bit 2 centred
 * across; bit 4 bottom kept, bit 8 centred down; else left and top kept); without, r's own size.
 * scale (thousandths of the source width) when asked. */
void ImgRect_FitPlace(ImgRect *r, int srcWidth, int srcHeight, int *width, int *height, int *scale, int keepAspect,
                      uint32_t anchor);
/* A size brought within the bounds keeping its aspect (rounded, each side at least 1); 0. */
int ImgSize_Fit(int w, int h, int *outWidth, int *outHeight, int maxWidth, int maxHeight);
/* r cut to o: the larger left and top, the smaller right and bottom (an empty result stays). */
void ImgRect_ClipTo(ImgRect *r, const ImgRect *o);
/* The part of r a point hits, laid out like a keypad: 1 inside, 2 top-left corner, 3 top edge,
 * 4 top-right corner, 5 left edge, 6 right edge, 7 bottom-left corner, 8 bottom edge, 9
 * bottom-right corner, 0 none. Corners and edges reach 4 pixels to either side, cut to limit. */
int ImgRect_HitPart(const ImgRect *r, const ImgRect *limit, int32_t x, int32_t y);
/* The offsets of the four edges (left, top, right, bottom) that dragging hit part `handle` of r
 * from p to q applies: the body moves by q - p, an edge or corner goes to q (a corner keeping r's
 * proportions with keepRatio), any other part makes the rectangle p and q span. */
void ImgRect_DragDelta(const ImgRect *r, const ImgPoint *p, const ImgPoint *q, int handle, int keepRatio,
                       int32_t delta[4]);

#endif
