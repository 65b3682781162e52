#include "ui_screen.h"
#include "ui_widget.h"
#include "../app_internal.h"

#include "engine.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "renderopts.h"

#include <cstring>

int UiScreen_create(AppContext *app, UiScreen **out)
{
    *out = (UiScreen *)Pal_Mem_calloc(1, sizeof(UiScreen));
    if (!*out)
        return 1;
    (*out)->app = app;
    return 0;
}

static void setSize(UiScreen *s, int w, int h)
{
    s->width = w;
    s->height = h;
    if (s->app) {
        s->app->screenWidth = w;
        s->app->screenHeight = h;
    }
}

static int allocFrame(UiScreen *s, int w, int h)
{
    const size_t bytes = (size_t)w * (size_t)h * sizeof(uint16_t);
    uint16_t *f = (uint16_t *)Pal_Mem_malloc(bytes);
    if (!f)
        return 1;
    memset(f, 0xff, bytes);
    Pal_Mem_free(s->frame);
    s->frame = f;
    s->frameBytes = bytes;
    setSize(s, w, h);
    return 0;
}

void UiScreen_pick(ScreenBuffer *const *screens, int count, ScreenBuffer **landscape, ScreenBuffer **portrait)
{
    *landscape = *portrait = nullptr;
    for (int i = 0; i < count; i++) {
        ScreenBuffer *c = screens[i];
        if (!c)
            continue;
        const bool wide = c->height < c->width || (c->height == c->width && *portrait);
        ScreenBuffer **slot = wide ? landscape : portrait;
        // Screens carry no priority here: among equals the first stays.
        if (!*slot || ((c->flags & UI_SCREEN_PREFERRED) && !((*slot)->flags & UI_SCREEN_PREFERRED)))
            *slot = c;
    }
}

int UiScreen_open(UiScreen *s)
{
    if (!s)
        return APP_ERR_NULL;
    Engine_Context *e = s->app ? s->app->engine : nullptr;
    const int n = e ? Engine_getScreenCount(e) : 0;
    s->host = s->landscape = s->portrait = nullptr;
    if (n > 0) {
        ScreenBuffer **all = (ScreenBuffer **)Pal_Mem_calloc((size_t)n, sizeof(ScreenBuffer *));
        if (!all)
            return 1;
        for (int i = 0; i < n; i++)
            all[i] = (ScreenBuffer *)Engine_getScreen(e, i);
        UiScreen_pick(all, n, &s->landscape, &s->portrait);
        Pal_Mem_free(all);
        const int wantLandscape = s->app && s->app->orientation == 1;
        s->host = (wantLandscape && s->landscape) || !s->portrait ? s->landscape : s->portrait;
        if (!s->host)
            return UI_SCREEN_ERR_NONE;
        s->landscapePreferred = s->host == s->landscape;
        if (s->app)
            s->app->orientation = s->landscapePreferred;
    }
    int w = 240, h = 320;
    if (s->host) {
        w = s->host->width;
        h = s->host->height;
    } else if (s->app) {
        int32_t size[2] = {0, 0};
        App_callHost(s->app, APP_HOST_DESKTOP_SIZE, size);
        if (size[0] > 0 && size[1] > 0) {
            w = size[0];
            h = size[1];
        }
    }
    return allocFrame(s, w, h);
}

// The size a display request of the window asks for on a host screen, never more than the screen.
// The request is in the window's upright coordinates and the interface is drawn from the buffer's
// corner, which on a screen shown turned a quarter is a corner of the window's other side: such a
// screen is used whole.
static int requestedSize(const ScreenBuffer *host, const int32_t r[5], int *w, int *h)
{
    *w = r[3];
    *h = r[4];
    if (r[0] == 3) {
        *w = r[3] - r[1];
        *h = r[4] - r[2];
    }
    if (*w <= 0 || *h <= 0)
        return APP_ERR_KIND;
    if (host) {
        if ((host->flags >> 8) & 1) {
            *w = host->width;
            *h = host->height;
        }
        if (*w > host->width)
            *w = host->width;
        if (*h > host->height)
            *h = host->height;
    }
    return 0;
}

int UiScreen_setOrientation(UiScreen *s, int landscape, int *switched)
{
    *switched = 0;
    if (!s || !s->landscape || !s->portrait)
        return 0;
    ScreenBuffer *target = landscape ? s->landscape : s->portrait;
    if (target == s->host)
        return 0;
    int w = target->width, h = target->height;
    // The window's part for the interface (its soft keys left out, say) holds on the new screen.
    if (s->requested && requestedSize(target, s->request, &w, &h))
        return APP_ERR_KIND;
    if (w <= 0 || h <= 0)
        return APP_ERR_KIND;
    const size_t bytes = (size_t)w * (size_t)h * sizeof(uint16_t);
    if ((w & 3) || (h & 3) || bytes > s->frameBytes) {
        if (int rc = allocFrame(s, w, h))
            return rc;
    } else {
        // The old picture is of the other shape: blank until the display draws the new one.
        memset(s->frame, 0xff, s->frameBytes);
        setSize(s, w, h);
    }
    s->host = target;
    s->landscapePreferred = landscape != 0;
    *switched = 1;
    return 0;
}

void UiScreen_destroy(UiScreen *s)
{
    if (!s)
        return;
    Pal_Mem_free(s->frame);
    Pal_Mem_free(s);
}

int UiScreen_applyDisplay(UiScreen *s, const int32_t r[5])
{
    if (!s || !r)
        return APP_ERR_NULL;
    int w = 0, h = 0;
    if (int rc = requestedSize(s->host, r, &w, &h))
        return rc;
    memcpy(s->request, r, sizeof s->request);
    s->requested = 1;
    s->fullScreen = r[0] == 2;
    if (w == s->width && h == s->height)
        return 0;
    return allocFrame(s, w, h);
}

int UiScreen_inputRotation(const UiScreen *s) { return s && s->host ? (int)((s->host->flags >> 10) & 3) : 0; }

int UiScreen_hasBothOrientations(const UiScreen *s) { return s && s->landscape && s->portrait; }

void UiScreen_present(UiScreen *s, UiTree *tree, DocView *)
{
    if (!s || !s->host || !tree || !tree->dirty)
        return;
    if (Screen_lock(s->host)) {
        Screen_unlock(s->host);
        return;
    }
    UiCanvas c;
    c.pixels = (uint16_t *)Screen_getPixels(s->host);
    c.width = s->width < s->host->width ? s->width : s->host->width;
    c.height = s->height < s->host->height ? s->height : s->host->height;
    c.stride = (s->host->width + 1) & ~1;
    int box[4];
    int drawn = UiTree_draw(tree, &c, box);
    Screen_unlock(s->host);
    if (drawn && s->host->lock && !(s->host->flags & SCREEN_FLAG_NO_UPDATES))
        s->host->lock(s->host, s->host->user, SCREEN_UPDATE, (intptr_t)box);
}
