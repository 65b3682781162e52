#include "ui_screen.h"
#include "ui_widget.h"
#include "app_internal.h"

#include "bitmap.h"
#include "edr_doc.h"
#include "layout.h"
#include "engine.h"
#include "font.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "renderopts.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// The interface's font ("tahoma", style flags 3, a little wider than tall) and the base text style
// over it. Without the engine's fonts (a host that draws its own text) the style has no font.
static void openFont(UiScreen *s)
{
    Matrix_setIdentity(&s->fontMatrix);
    s->fontMatrix.a = UI_SCREEN_FONT_WIDTH;
    static const uint32_t kOptions[6] = {0, 0, 255, 0, 6, 0};
    memcpy(s->textOptions, kOptions, sizeof kOptions);
    if (!s->font && s->app && s->app->engine) {
        static const char *const kNames[1] = {"tahoma"};
        Font *f = nullptr;
        if (Font_open(s->app->engine, kNames, 1, 3, &s->fontMatrix, &f) == 0)
            s->font = f;
    }
    UiTextStyle *b = &s->baseStyle;
    memset(b, 0, sizeof *b);
    b->font = s->font;
    memcpy(b->options, s->textOptions, sizeof b->options);
    b->factor = s->factor > 0 ? s->factor : UI_SCREEN_FACTOR;
    b->hAlign = UI_ALIGN_CENTRE;
    b->vAlign = UI_ALIGN_MIDDLE;
    // Every text of the interface copies it.
    if (s->app && s->app->uiTree)
        s->app->uiTree->textStyle = b;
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
    if (s->host && s->host->resolution >= 0x1000)
        s->factor = s->host->resolution;
    openFont(s);
    return allocFrame(s, w, h);
}

// The part of a host screen a display request of the window asks for, never more than the screen.
// The request is in the window's upright coordinates. A screen shown turned a quarter (copy
// rotation 1 or 3) is the whole window turned, so the part is turned with it: its sides exchange
// and its corner moves to where the copy puts the window's part (for a counter-clockwise copy the
// window's bottom is the buffer's left side).
static int requestedArea(const ScreenBuffer *host, const int32_t r[5], int *x, int *y, int *w, int *h)
{
    int left = 0, top = 0;
    *w = r[3];
    *h = r[4];
    if (r[0] == 3) {
        left = r[1];
        top = r[2];
        *w = r[3] - r[1];
        *h = r[4] - r[2];
    }
    *x = *y = 0;
    if (*w <= 0 || *h <= 0)
        return APP_ERR_KIND;
    if (!host)
        return 0;
    const int copy = (int)((host->flags >> 8) & 3);
    if (copy == 1 || copy == 3) {
        const int uw = *w, uh = *h;
        *w = uh;
        *h = uw;
        if (copy == 3) {
            *x = host->width - top - uh;
            *y = left;
        } else {
            *x = top;
            *y = host->height - left - uw;
        }
        if (*x < 0)
            *x = 0;
        if (*y < 0)
            *y = 0;
    }
    if (*x >= host->width || *y >= host->height)
        return APP_ERR_KIND;
    if (*w > host->width - *x)
        *w = host->width - *x;
    if (*h > host->height - *y)
        *h = host->height - *y;
    return 0;
}

// Gives the frame buffer a new size (in a new buffer when asked, else the old one blanked) and the
// display with it. The display lets go of the buffer while it changes; when it cannot take the new
// one (its size never laid out, memory), the old buffer and size are put back and lent to it
// again, so the page goes on showing on the screen that stays current.
static int moveFrame(AppContext *app, UiScreen *s, int w, int h, bool fresh)
{
    uint16_t *const oldFrame = s->frame;
    const size_t oldBytes = s->frameBytes;
    const int oldWidth = s->width, oldHeight = s->height;
    uint16_t *made = nullptr;
    int rc = 0;
    App_Display_detach(app);
    App_Display_lockFrame(app);
    if (fresh) {
        const size_t bytes = (size_t)w * (size_t)h * sizeof(uint16_t);
        made = (uint16_t *)Pal_Mem_malloc(bytes);
        if (made) {
            memset(made, 0xff, bytes);
            s->frame = made;
            s->frameBytes = bytes;
            setSize(s, w, h);
        } else {
            rc = 1;
        }
    } else {
        // The old picture is of the other shape: blank until the display draws the new one.
        memset(s->frame, 0xff, s->frameBytes);
        setSize(s, w, h);
    }
    App_Display_unlockFrame(app);
    if (!rc)
        rc = App_Display_resize(app);
    if (!rc) {
        if (made)
            Pal_Mem_free(oldFrame);
        return 0;
    }
    if (s->frame != oldFrame || s->width != oldWidth || s->height != oldHeight) {
        App_Display_detach(app);
        App_Display_lockFrame(app);
        s->frame = oldFrame;
        s->frameBytes = oldBytes;
        setSize(s, oldWidth, oldHeight);
        App_Display_unlockFrame(app);
    }
    // Lent again whatever happened: the display drew nothing while it was taken away.
    App_Display_resize(app);
    Pal_Mem_free(made);
    return rc;
}

int UiScreen_switch(AppContext *app, int keepFrame)
{
    UiScreen *s = app ? app->screen : nullptr;
    if (!s)
        return APP_ERR_NULL;
    ScreenBuffer *target = s->landscapePreferred ? s->landscape : s->portrait;
    if (!target)
        return UI_SCREEN_ERR_NONE;
    int x = 0, y = 0, w = target->width, h = target->height;
    // The window's part for the interface (its soft keys left out, say) holds on the new screen.
    if (s->requested && requestedArea(target, s->request, &x, &y, &w, &h))
        return APP_ERR_KIND;
    if (w <= 0 || h <= 0)
        return APP_ERR_KIND;
    const size_t bytes = (size_t)w * (size_t)h * sizeof(uint16_t);
    const bool offered = target->allocWidth > 0 && target->allocHeight > 0;
    if (int rc = moveFrame(app, s, w, h, (!keepFrame && !offered) || (w & 3) || (h & 3) || bytes > s->frameBytes))
        return rc;
    s->host = target;
    s->originX = x;
    s->originY = y;
    // A screen whose shape disagrees with the preference takes the other slot.
    if (!keepFrame && s->landscape && s->portrait && target->width != target->height &&
        (target->width > target->height) != (s->landscapePreferred != 0)) {
        ScreenBuffer *t = s->landscape;
        s->landscape = s->portrait;
        s->portrait = t;
        s->landscapePreferred = !s->landscapePreferred;
    }
    UiScreen_setViewport(app);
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
    if (!s->app)
        return APP_ERR_NULL;
    const int before = s->landscapePreferred;
    s->landscapePreferred = landscape != 0;
    const int rc = UiScreen_switch(s->app, 1);
    if (rc) {
        s->landscapePreferred = before;
        return rc;
    }
    *switched = 1;
    return 0;
}

void UiScreen_setViewport(AppContext *app)
{
    UiScreen *s = app ? app->screen : nullptr;
    if (!s)
        return;
    s->viewport[0] = UI_VIEWPORT_LEFT;
    s->viewport[1] = UI_VIEWPORT_TOP;
    s->viewport[2] = s->width - UI_VIEWPORT_RIGHT;
    s->viewport[3] = s->height - UI_VIEWPORT_BOTTOM;
    // The display keeps its pages inside it (its area under the document's bottom strip, when one
    // shows, is narrowed further by the document view).
    App_Display_setContentHeight(app, -1);
}

void UiScreen_close(UiScreen *s)
{
    if (!s)
        return;
    if (s->font)
        Font_close(s->font);
    s->font = nullptr;
    s->baseStyle.font = nullptr;
    Pal_Mem_free(s->frame);
    s->frame = nullptr;
    s->frameBytes = 0;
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
    int x = 0, y = 0, w = 0, h = 0;
    if (int rc = requestedArea(s->host, r, &x, &y, &w, &h))
        return rc;
    memcpy(s->request, r, sizeof s->request);
    s->requested = 1;
    s->fullScreen = r[0] == 2;
    s->originX = x;
    s->originY = y;
    if (w == s->width && h == s->height)
        return 0;
    return allocFrame(s, w, h);
}

int UiScreen_resize(AppContext *app, const int32_t r[5])
{
    UiScreen *s = app ? app->screen : nullptr;
    if (!s || !r)
        return APP_ERR_NULL;
    ScreenBuffer *screens[2] = {s->portrait, s->landscape};
    if (!screens[0] && !screens[1])
        screens[0] = s->host;
    if (!(screens[0] && screens[0]->request) && !(screens[1] && screens[1]->request))
        return UI_SCREEN_ERR_NO_RESIZE;
    int x = 0, y = 0, w = 0, h = 0;
    if (int rc = requestedArea(s->host, r, &x, &y, &w, &h))
        return rc;
    int rc = 0;
    if (w == s->width && h == s->height && x == s->originX && y == s->originY) {
        rc = UI_SCREEN_ERR_SAME_SIZE;
    } else {
        int32_t rect[4] = {x, y, x + w, y + h};
        bool accepted = true;
        for (ScreenBuffer *sb : screens)
            if (accepted && sb && sb->request && !sb->request(sb, sb->user, UI_SCREEN_REQUEST_PREPARE, (intptr_t)rect))
                accepted = false;
        if (!accepted) {
            rc = 1;
        } else if (w != s->width || h != s->height) {
            rc = moveFrame(app, s, w, h, true);
        }
        if (!rc) {
            s->originX = x;
            s->originY = y;
            UiScreen_setViewport(app);
        }
        const int code = rc ? UI_SCREEN_REQUEST_CANCEL : UI_SCREEN_REQUEST_COMMIT;
        for (ScreenBuffer *sb : screens)
            if (sb && sb->request)
                sb->request(sb, sb->user, code, (intptr_t)rect);
    }
    // Full screen or not, and the part for later turns, hold unless the host refused them.
    if (!rc || rc == UI_SCREEN_ERR_SAME_SIZE) {
        memcpy(s->request, r, sizeof s->request);
        s->requested = 1;
        s->fullScreen = r[0] == 2;
    }
    int32_t size[2] = {s->width, s->height};
    App_callHost(app, APP_HOST_DISPLAY_RESET, size);
    return rc;
}

int32_t UiScreen_toUnits(const UiScreen *s, int32_t pixels)
{
    const int64_t f = s && s->factor > 0 ? s->factor : UI_SCREEN_FACTOR;
    return (int32_t)((int64_t)pixels * 0x10000 / f);
}

int32_t UiScreen_scaled(const UiScreen *s, int32_t length)
{
    return (int32_t)UiScreen_scaled64(s, length);
}

int64_t UiScreen_scaled64(const UiScreen *s, int64_t value)
{
    if (!value)
        return 0;
    const int64_t f = s && s->factor > 0 ? s->factor : UI_SCREEN_FACTOR;
    const int64_t v = value * f >> 16;
    return v > 1 ? v : 1;
}

void UiScreen_copyTextStyle(UiTextStyle *dest, const AppContext *app)
{
    if (!dest)
        return;
    const UiScreen *s = app ? app->screen : nullptr;
    if (s && s->baseStyle.factor) {
        *dest = s->baseStyle;
        return;
    }
    memset(dest, 0, sizeof *dest);
    dest->factor = UI_SCREEN_FACTOR;
    dest->hAlign = UI_ALIGN_CENTRE;
    dest->vAlign = UI_ALIGN_MIDDLE;
}

int UiScreen_saveShot(UiScreen *s, const char *path)
{
    if (!s || !s->host || !path)
        return APP_ERR_NULL;
    if (Screen_lock(s->host)) {
        Screen_unlock(s->host);
        return APP_ERR_NULL;
    }
    void *pixels = Screen_getPixels(s->host);
    int rc = APP_ERR_NULL;
    if (pixels) {
        Bitmap b{};
        const uint32_t stride = (uint32_t)((s->host->width + 1) & ~1) * 2;
        rc = Bitmap_set(&b, s->host->width, s->host->height, 4, 0x10000, pixels, stride);
        if (!rc) {
            // Written beside the name and moved over it only when whole: a write that stops part
            // way (a full card) leaves no cut-off picture and keeps a shot saved earlier.
            std::string part(path);
            part += ".part";
            rc = Bitmap_writeBmpFile(&b, part.c_str());
            if (!rc && std::rename(part.c_str(), path) != 0)
                rc = 780;
            if (rc)
                std::remove(part.c_str());
        }
    }
    Screen_unlock(s->host);
    return rc;
}

int UiScreen_inputRotation(const UiScreen *s) { return s && s->host ? (int)((s->host->flags >> 10) & 3) : 0; }

int UiScreen_hasBothOrientations(const UiScreen *s) { return s && s->landscape && s->portrait; }

void UiScreen_present(UiScreen *s, UiTree *tree, UiDocView *)
{
    if (!s || !s->host || !tree || !tree->dirty)
        return;
    if (Screen_lock(s->host)) {
        Screen_unlock(s->host);
        return;
    }
    UiCanvas c;
    c.stride = (s->host->width + 1) & ~1;
    const int ox = s->originX < s->host->width ? s->originX : 0;
    const int oy = s->originY < s->host->height ? s->originY : 0;
    c.pixels = (uint16_t *)Screen_getPixels(s->host);
    if (c.pixels)
        c.pixels += (size_t)oy * (size_t)c.stride + (size_t)ox;
    c.width = s->width < s->host->width - ox ? s->width : s->host->width - ox;
    c.height = s->height < s->host->height - oy ? s->height : s->host->height - oy;
    int box[4];
    int drawn = UiTree_draw(tree, &c, box);
    Screen_unlock(s->host);
    if (drawn && s->host->lock && !(s->host->flags & SCREEN_FLAG_NO_UPDATES)) {
        box[0] += ox;
        box[1] += oy;
        box[2] += ox;
        box[3] += oy;
        s->host->lock(s->host, s->host->user, SCREEN_UPDATE, (intptr_t)box);
    }
}

int UiScreen_applyTextSize(const App_Settings *settings, Edr_Doc *doc)
{
    if (!settings || !doc)
        return 0;
    const int32_t points = App_textSizePoints(settings->textSize);
    // A pass costs the whole document's layout: a document already at that size (its own, or its
    // engine's that it follows) is left as it is.
    if (Layout_docDefaultFontSize(doc) == (LayoutUnit)(points / 72))
        return 0;
    return Layout_setDocFontSize(doc, points);
}
