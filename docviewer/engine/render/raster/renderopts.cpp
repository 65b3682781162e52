/*
 * Starts and stops the renderer, builds the table that remaps edge coverage, and wraps the
 * application's frame buffer. Render_init creates the screen list, whose presence marks the
 * renderer as started, and tunes the edge table if the configuration asks for it. Screens added to
 * the list belong to it and are destroyed in Render_shutdown; the Screen functions reach the frame
 * buffer only through the descriptor's callbacks and pixel pointer.
 */
#include "renderopts.h"

#include "config.h"
#include "pal_engine.h"
#include "pal_mem.h"
#include "render_engine.h"
#include "surface.h"

#include <cmath>

void Render_initOptions(Engine_Context *, RenderOptions *o)
{
    o->flags = 0;
    o->reserved0 = 0;
    for (int32_t &q : o->quality)
        q = 0;
    o->reserved1 = 0;
}

void Render_clearDetailFlag(int32_t *detail) { *detail = 0; }

void Render_buildEdgeTable(double intensity, int32_t brightness, int32_t contrast, uint8_t table[256])
{
    for (int i = 0; i < 256; ++i) {
        // 0 is kept out of the power, which is not 0 for every exponent. With intensity 1,
        // brightness 64 and contrast 32, entry 0 becomes 47, entry 128 becomes 192 and entry 255
        // is clamped to 255.
        const double p = i == 0 ? 0.0 : 255.0 * std::pow(i / 255.0, intensity);
        const double v = brightness + p + (i - 128) * double(contrast) / 255.0;
        int e = int(v); // toward zero
        table[i] = uint8_t(e < 0 ? 0 : (e > 255 ? 255 : e));
    }
}

void Render_setEdgeTuning(Engine_Context *ctx, int32_t intensity, int32_t brightness, int32_t contrast, int32_t)
{
    Render_EngineWords *w = Engine_renderWords(ctx);
    if (!w->edgeTable && Render_initEdgeTable(ctx))
        return;
    // Intensity arrives in 16.16, so 65536 is 1.0.
    Render_buildEdgeTable(intensity / 65536.0, brightness, contrast, w->edgeTable);
}

int Render_init(Engine_Context *ctx)
{
    Render_EngineWords *w = Engine_renderWords(ctx);
    if (w->screens)
        return 0;
    w->screens = static_cast<ScreenNode **>(Pal_Mem_calloc(1, sizeof(ScreenNode *)));
    if (!w->screens)
        return 1;
    Config_Store *store = Pal_engineBase(ctx)->config;
    if (!store || !Config_getIntA(ctx, store, nullptr, "QK_textEdgeTuningAdjustEnable", 0))
        return 0;
    const int intensity = Config_getIntA(ctx, store, nullptr, "QK_textEdgeTuningIntensity", 65536);
    const int brightness = Config_getIntA(ctx, store, nullptr, "QK_textEdgeTuningBrightness", 64);
    const int contrast = Config_getIntA(ctx, store, nullptr, "QK_textEdgeTuningContrast", 32);
    Render_setEdgeTuning(ctx, intensity, brightness, contrast, 0);
    return 0;
}

int Render_addScreen(Engine_Context *ctx, ScreenBuffer *screen)
{
    Render_EngineWords *w = Engine_renderWords(ctx);
    if (!w->screens && Render_init(ctx))
        return 1;
    auto *n = static_cast<ScreenNode *>(Pal_Mem_malloc(sizeof(ScreenNode)));
    if (!n)
        return 1;
    n->screen = screen;
    n->next = nullptr;
    ScreenNode **at = w->screens;
    // Walks the links rather than the nodes, so an empty list needs no case of its own.
    while (*at)
        at = &(*at)->next;
    *at = n;
    return 0;
}

void Render_shutdown(Engine_Context *ctx)
{
    Render_EngineWords *w = Engine_renderWords(ctx);
    if (!w->screens)
        return;
    ScreenNode *n = *w->screens;
    while (n) {
        ScreenNode *next = n->next;
        Screen_destroy(n->screen);
        Pal_Mem_free(n);
        n = next;
    }
    Pal_Mem_free(w->screens);
    w->screens = nullptr;
}

int Screen_create(Engine_Context *ctx, ScreenBuffer **out)
{
    *out = static_cast<ScreenBuffer *>(Pal_Mem_calloc(1, sizeof(ScreenBuffer)));
    if (!*out)
        return 1;
    (*out)->context = ctx;
    return 0;
}

void Screen_destroy(ScreenBuffer *s)
{
    if (!s)
        return;
    // Runs while the descriptor is still whole. A screen on the renderer's list must not be
    // destroyed here as well, since shutdown frees it again.
    if (s->destroy)
        s->destroy(s, s->user);
    Pal_Mem_free(s);
}

int Screen_lock(ScreenBuffer *s)
{
    if (!s || !s->lock)
        return 0;
    s->lock(s, s->user, SCREEN_LOCK, 0);
    // The pixels are looked up after the callback, so a pointer it sets or moves is the one
    // tested; without a callback the lock counts as successful.
    return Screen_getPixels(s) ? 0 : 1;
}

void Screen_unlock(ScreenBuffer *s)
{
    if (s && s->lock)
        s->lock(s, s->user, SCREEN_UNLOCK, 0);
}

void Screen_update(ScreenBuffer *s)
{
    if (s && s->lock && !(s->flags & SCREEN_FLAG_NO_UPDATES))
        s->lock(s, s->user, SCREEN_UPDATE, 0);
}

void *Screen_getPixels(const ScreenBuffer *s)
{
    if (!s)
        return nullptr;
    if (s->flags & SCREEN_FLAG_INDIRECT)
        return s->pixels ? *static_cast<void **>(s->pixels) : nullptr;
    return s->pixels;
}

int32_t Screen_request(ScreenBuffer *s, int code, intptr_t data)
{
    if (!s || !s->request)
        return 0;
    return s->request(s, s->user, code, data);
}
