#pragma once
// What frames every drawing pass: the pass's quality and cost settings, the renderer's start-up,
// and the descriptor through which the application lends its frame buffer.
#include <cstdint>

struct Engine_Context;
typedef struct Engine_Context Engine_Context;
struct Surface;

enum {
    RENDER_FLAG_FINAL_IMAGES_ONLY = 1,
    RENDER_FLAG_FAST = 2,
    RENDER_FLAG_NO_STOP_POLL = 4,
    RENDER_FLAG_THUMBNAIL = 8,

    SCREEN_FLAG_INDIRECT = 8,
    SCREEN_FLAG_NO_UPDATES = 0x10,

    SCREEN_LOCK = 0,
    SCREEN_UNLOCK = 1,
    SCREEN_UPDATE = 2
};

typedef struct RenderOptions {
    uint32_t flags;
    uint32_t reserved0;
    int32_t quality[6]; /* box, image, path, text, user interface, "Wa": 0 to 15 */
    int32_t cost[8];    /* limit, path, stroked path, image, uncached image, glyph, uncached glyph, control */
    uint32_t reserved1;
} RenderOptions;

typedef struct ScreenBuffer ScreenBuffer;
typedef void (*Screen_LockFn)(ScreenBuffer *s, void *user, int code, intptr_t data);
typedef void (*Screen_DestroyFn)(ScreenBuffer *s, void *user);
typedef int32_t (*Screen_RequestFn)(ScreenBuffer *s, void *user, int code, intptr_t data);

struct ScreenBuffer {
    uint32_t flags;
    uint32_t format;
    int32_t resolution;
    int32_t width, height;
    int32_t allocWidth, allocHeight; /* 0: width and height */
    void *pixels;                    /* or (flag 8) the address of the pixel pointer */
    struct Surface *surface;
    Screen_LockFn lock;
    Screen_DestroyFn destroy;
    Screen_RequestFn request;
    void *user;
    Engine_Context *context;
};

typedef struct ScreenNode {
    ScreenBuffer *screen;
    struct ScreenNode *next;
} ScreenNode;

void Render_initOptions(Engine_Context *ctx, RenderOptions *options);
void Render_clearDetailFlag(int32_t *detail);
int Render_init(Engine_Context *ctx);
void Render_shutdown(Engine_Context *ctx);
void Render_buildEdgeTable(double intensity, int32_t brightness, int32_t contrast, uint8_t table[256]);
void Render_setEdgeTuning(Engine_Context *ctx, int32_t intensity, int32_t brightness, int32_t contrast, int32_t spare);
// Puts a descriptor on the renderer's screen list (destroyed with it at shutdown).
int Render_addScreen(Engine_Context *ctx, ScreenBuffer *screen);

int Screen_create(Engine_Context *ctx, ScreenBuffer **out);
void Screen_destroy(ScreenBuffer *s);
int Screen_lock(ScreenBuffer *s);
void Screen_unlock(ScreenBuffer *s);
void Screen_update(ScreenBuffer *s);
void *Screen_getPixels(const ScreenBuffer *s);
int32_t Screen_request(ScreenBuffer *s, int code, intptr_t data);
