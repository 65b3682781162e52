#include "app_panel.h"
#include "ui/ui_screen.h"
#include "ui/ui_text.h"
#include "ui/ui_widget.h"
#include "ui/ui_control.h"

#include "pal_mem.h"
#include "ustring.h"

#include <cstdio>

namespace {

// Buttons of each type in the order of the records (1, 3, 4, 2) and the message kind.
struct PanelType {
    int buttons[3];
    int count;
    int kind;
};
const PanelType kTypes[4] = {{{1, 0, 0}, 1, 0}, {{1, 2, 0}, 2, 2}, {{3, 4, 0}, 2, 1}, {{3, 4, 2}, 3, 1}};

void drawFrame(UiWidget *w, UiCanvas *canvas)
{
    FramePanel *p = (FramePanel *)w->data;
    UiCanvas_fill(canvas, w->x, w->y, w->width, w->height, p->colour);
    // Bevels: light outer top and left, dark outer right and bottom; the content area's the
    // reverse, below the drag bar.
    UiCanvas_fill(canvas, w->x, w->y, w->width, 1, 0xffffff);
    UiCanvas_fill(canvas, w->x, w->y, 1, w->height, 0xffffff);
    UiCanvas_fill(canvas, w->x, w->y + w->height - 1, w->width, 1, 0x404040);
    UiCanvas_fill(canvas, w->x + w->width - 1, w->y, 1, w->height, 0x404040);
    const int cx = w->x + 2, cy = w->y + FRAME_BAR, cw = w->width - 4, ch = w->height - FRAME_BAR - 2;
    UiCanvas_fill(canvas, cx, cy, cw, 1, 0x404040);
    UiCanvas_fill(canvas, cx, cy, 1, ch, 0x404040);
    UiCanvas_fill(canvas, cx, cy + ch - 1, cw, 1, 0xffffff);
    UiCanvas_fill(canvas, cx + cw - 1, cy, 1, ch, 0xffffff);
    if (p->text)
        UiText_drawIn(w->tree, canvas, p->text, PANEL_TEXT_SIZE * 2, 0x000000, UI_ALIGN_CENTRE, w->x + p->textX,
                      w->y + p->textY);
}

// The bar at the top drags the panel; the rest of it takes the press and does nothing with it.
int framePointer(UiControl *c, int kind, int32_t x, int32_t y, int, int, int)
{
    FramePanel *p = (FramePanel *)c;
    switch (kind) {
    case UI_POINTER_PRESS:
        if (y >= 0 && y < FRAME_BAR && x >= 0 && x < p->image->width) {
            p->dragState = FRAME_DRAG;
            p->dragX = x;
            p->dragY = y;
        }
        return 1;
    case UI_POINTER_MOVE:
    case UI_POINTER_HOLD:
        if (p->dragState == FRAME_DRAG && (x != p->dragX || y != p->dragY)) {
            p->x += x - p->dragX;
            p->y += y - p->dragY;
            UiControl_move(c, p->x, p->y); /* the drawn frame with it */
        }
        return 1;
    case UI_POINTER_RELEASE:
        p->dragState = 0;
        return 1;
    default:
        return 0;
    }
}

void frameGone(UiControl *c)
{
    FramePanel *p = (FramePanel *)c;
    Pal_Mem_free(p->text);
    Pal_Mem_free(p);
}

} // namespace

FramePanel *FramePanel_create(AppContext *ctx, UiWidget *parent, uint32_t colour, int width, int height, int x, int y)
{
    if (!ctx || !ctx->uiTree || width < 0 || height < 0)
        return nullptr;
    FramePanel *p = (FramePanel *)Pal_Mem_calloc(1, sizeof(FramePanel));
    if (!p)
        return nullptr;
    const int w = width + 6, h = height + 19;
    if (UiControl_init(ctx, &p->head, frameGone, ctx->uiTree, parent, UiRegion_createRect(0, 0, w, h), x, y)) {
        Pal_Mem_free(p);
        return nullptr;
    }
    p->x = x;
    p->y = y;
    p->width = width;
    p->height = height;
    p->colour = colour;
    p->image = UiWidget_create(ctx->uiTree, p->head.node, x, y, w, h, 0);
    if (!p->image) {
        FramePanel_destroy(p);
        return nullptr;
    }
    p->image->data = p;
    p->image->draw = drawFrame;
    p->head.pointer = framePointer;
    return p;
}

int FramePanel_drawText(AppContext *, FramePanel *p, const char16_t *text, int x, int y)
{
    if (!p)
        return APP_ERR_NULL;
    char16_t *copy = nullptr;
    if (text && !(copy = Ustring_strdup(text)))
        return 1;
    Pal_Mem_free(p->text);
    p->text = copy;
    p->textX = x;
    p->textY = y;
    if (p->image->tree)
        UiTree_invalidate(p->image->tree, p->image->x, p->image->y, p->image->width, p->image->height);
    return 0;
}

void FramePanel_destroy(FramePanel *p)
{
    if (!p)
        return;
    UiControl *c = &p->head;
    UiControl_release(&c);
}

int MessagePanel_buttonForAnswer(int type, intptr_t answer)
{
    switch (type) {
    case 0: return answer ? 1 : 0;
    case 1: return answer ? 1 : 2;
    default: return answer ? 3 : 4;
    }
}

MessagePanel *MessagePanel_create(AppContext *ctx, UiWidget *parent, int type, int, const char16_t *text, int centred,
                                  int x, int y)
{
    if (type < 0 || type > 3)
        return nullptr;
    MessagePanel *p = (MessagePanel *)Pal_Mem_calloc(1, sizeof(MessagePanel));
    if (!p)
        return nullptr;
    p->type = type;
    p->text = text ? Ustring_strdup(text) : App_getText(18);
    p->title = App_getText(0);
    const PanelType &t = kTypes[type];
    p->buttonCount = t.count;
    for (int i = 0; i < 4; i++)
        p->buttons[i].number = i == 0 ? 1 : i == 1 ? 3 : i == 2 ? 4 : 2;
    int tw = 0, th = 0;
    UiTextStyle style;
    UiText_style(&style, ctx && ctx->uiTree ? ctx->uiTree : nullptr, PANEL_TEXT_SIZE * 2, 0x000000, UI_ALIGN_CENTRE,
                 UI_ALIGN_ASCENT);
    UiText_size(nullptr, &style, p->text, -1, &tw, &th, nullptr, nullptr);
    int sw = ctx && ctx->screen ? ctx->screen->width : 240, sh = ctx && ctx->screen ? ctx->screen->height : 320;
    int w = tw + 64, h = th + 64;
    if (w < t.count * (PANEL_BUTTON_W + 4))
        w = t.count * (PANEL_BUTTON_W + 4);
    h += PANEL_BUTTON_H;
    w = (w + 3) & ~3;
    if (w > sw) {
        int ww = 0, wh = 0;
        if (UiText_measureWrapped(&style, p->text, sw - 64, &ww, &wh) == 0 && wh + 64 + PANEL_BUTTON_H <= sh) {
            w = (sw + 3) & ~3;
            h = wh + 64 + PANEL_BUTTON_H;
        }
    }
    p->width = w;
    p->height = h;
    p->x = centred ? sw / 2 - w / 2 - 3 : x;
    p->y = centred ? sh / 2 - h / 2 - 3 : y;
    p->message.kind = t.kind;
    p->message.title = p->title;
    p->message.text = p->text;
    if (ctx && ctx->uiTree) {
        p->frame = FramePanel_create(ctx, parent, PANEL_COLOUR, w, h, p->x, p->y);
        // The text half-way across, 32 pixels below the drag bar.
        if (p->frame && FramePanel_drawText(ctx, p->frame, p->text, (w + 6) / 2, FRAME_BAR + 32)) {
            FramePanel_destroy(p->frame);
            p->frame = nullptr;
        }
    }
    if (!p->text || (ctx && ctx->uiTree && !p->frame)) {
        MessagePanel_destroy(ctx, p);
        return nullptr;
    }
    MessagePanel_show(ctx, p, 2);
    return p;
}

void MessagePanel_setRoutine(MessagePanel *p, int index, MessagePanel_Routine routine, void *arg)
{
    if (!p || index < 0 || index > 3)
        return;
    int number = p->buttons[index].number;
    const PanelType &t = kTypes[p->type];
    bool exists = false;
    for (int i = 0; i < t.count; i++)
        exists = exists || t.buttons[i] == number;
    if (!exists)
        return;
    p->buttons[index].routine = routine;
    p->buttons[index].arg = arg;
}

void MessagePanel_show(AppContext *ctx, MessagePanel *p, int mode)
{
    if (!p)
        return;
    if (mode == 0) {
        p->message.answer = 1;
        App_callHost(ctx, APP_HOST_MESSAGE, &p->message);
        int chosen = MessagePanel_buttonForAnswer(p->type, p->message.answer);
        p->chosen = chosen;
        for (MessagePanel_Button &b : p->buttons)
            if (b.number == chosen && b.routine)
                b.routine(ctx, b.arg);
        return;
    }
    if (p->frame)
        UiWidget_setVisible(p->frame->head.node, mode == 1);
}

int MessagePanel_takeAnswer(AppContext *, MessagePanel *p)
{
    if (!p)
        return 0;
    int a = p->chosen;
    p->chosen = 0;
    return a;
}

void MessagePanel_destroy(AppContext *, MessagePanel *p)
{
    if (!p)
        return;
    FramePanel_destroy(p->frame);
    Pal_Mem_free(p->text);
    Pal_Mem_free(p->title);
    Pal_Mem_free(p);
}

void App_showMessage(AppContext *ctx, const char16_t *text)
{
    if (!ctx)
        return;
    if (ctx->messagePanel) {
        MessagePanel_destroy(ctx, ctx->messagePanel);
        ctx->messagePanel = nullptr;
    }
    ctx->messagePanel = MessagePanel_create(ctx, ctx->messageLayer, 0, 0, text, 1, 0, 0);
    if (!ctx->messagePanel) {
        App_showError(ctx, 1);
        return;
    }
    MessagePanel_show(ctx, ctx->messagePanel, 0);
}

void App_showError(AppContext *ctx, int code)
{
    if (!ctx || code == 0)
        return;
    if (code == 1) {
        if (ctx->memoryPanel)
            MessagePanel_show(ctx, ctx->memoryPanel, 0);
        return;
    }
    char16_t *text = App_getText(82);
    char number[16];
    snprintf(number, sizeof number, "%d", code);
    text = text ? Ustring_appendAscii(text, number) : Ustring_fromAscii(number);
    App_showMessage(ctx, text);
    Pal_Mem_free(text);
}

void App_showTextOrMemory(AppContext *ctx, int code, int textId)
{
    if (code == 1) {
        App_showError(ctx, 1);
        return;
    }
    char16_t *text = App_getText(textId);
    App_showMessage(ctx, text);
    Pal_Mem_free(text);
}

namespace {

// A release may come after the finger left the screen's side.
bool inside(const AppContext *ctx, int32_t x, int32_t y)
{
    const int32_t w = ctx && ctx->screen ? ctx->screen->width : ctx ? ctx->screenWidth : 0;
    const int32_t h = ctx && ctx->screen ? ctx->screen->height : ctx ? ctx->screenHeight : 0;
    return x >= 0 && y >= 0 && (w <= 0 || x < w) && (h <= 0 || y < h);
}

int backgroundPointer(UiControl *c, int kind, int32_t x, int32_t y, int, int, int)
{
    BackgroundControl *b = (BackgroundControl *)c;
    if (!b->routine)
        return 0;
    if (kind == UI_POINTER_PRESS)
        b->routine(b->arg, 0);
    else if (kind == UI_POINTER_RELEASE && inside((AppContext *)c->app, x + c->node->x, y + c->node->y))
        b->routine(b->arg, 1);
    return 0;
}

void backgroundGone(UiControl *c)
{
    AppContext *ctx = (AppContext *)c->app;
    if (ctx && ctx->runState && ctx->runState->background == (BackgroundControl *)c)
        ctx->runState->background = nullptr;
    Pal_Mem_free(c);
}

int hitEverywhere(UiWidget *, int, int) { return 1; }

} // namespace

int BackgroundControl_create(AppContext *ctx, UiWidget *parent, UiWidget **widget, BackgroundControl **out)
{
    if (widget)
        *widget = nullptr;
    if (!out)
        return APP_ERR_NULL;
    *out = nullptr;
    if (!ctx || !ctx->uiTree)
        return APP_ERR_NULL;
    BackgroundControl *b = (BackgroundControl *)Pal_Mem_calloc(1, sizeof *b);
    if (!b)
        return 1;
    if (UiControl_init(ctx, &b->head, backgroundGone, ctx->uiTree, parent, nullptr, 0, 0)) {
        Pal_Mem_free(b);
        return 1;
    }
    UiWidget *w = b->head.node;
    // Whatever the screen's size or turn: every point of it is the control's.
    w->hit = hitEverywhere;
    b->head.pointer = backgroundPointer;
    UiControl_lower(&b->head);
    if (widget)
        *widget = w;
    *out = b;
    return 0;
}

void BackgroundControl_setRoutine(BackgroundControl *b, BackgroundControl_Routine routine, void *arg)
{
    if (!b)
        return;
    b->routine = routine;
    b->arg = arg;
}

void App_menuItem(void *arg, int code)
{
    AppContext *ctx = (AppContext *)arg;
    if (!ctx || code != 1)
        return;
    UiTree_invalidateAll(ctx->uiTree);
    ctx->frameDemand = 1;
}
