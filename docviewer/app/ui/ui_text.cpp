#include "ui_text.h"
#include "../app.h"

#include "ustring.h"

int UiText_measure(const char16_t *text, int size, int *w, int *h)
{
    *w = *h = 0;
    const App_HostServices *host = App_hostServices();
    if (text && host && host->measureText && host->measureText(text, size, w, h))
        return 0;
    // Without a text service a character is taken as half the size wide.
    *w = text ? (int)Ustring_strlen(text) * size / 2 : 0;
    *h = size + size / 4;
    return 0;
}

int UiText_measureWrapped(const char16_t *text, int size, int maxWidth, int *w, int *h)
{
    int tw = 0, th = 0;
    UiText_measure(text, size, &tw, &th);
    if (maxWidth <= 0)
        return 1;
    int lines = (tw + maxWidth - 1) / maxWidth;
    *w = tw < maxWidth ? tw : maxWidth;
    *h = (lines < 1 ? 1 : lines) * th;
    return 0;
}

void UiText_draw(UiCanvas *c, const char16_t *text, int size, uint32_t rgb, int x, int y)
{
    const App_HostServices *host = App_hostServices();
    if (!text || !host || !host->drawText)
        return;
    // The host draws into the clip only: hand it the clipped part of the canvas.
    UiCanvas sub = *c;
    int cw = c->clipX1 - c->clipX0, ch = c->clipY1 - c->clipY0;
    if (cw <= 0 || ch <= 0)
        return;
    host->drawText(text, size, rgb, c->pixels + (long)c->clipY0 * c->stride + c->clipX0, c->stride, cw, ch,
                   x - c->clipX0, y - c->clipY0);
    (void)sub;
}

void UiText_drawCentred(UiCanvas *c, const char16_t *text, int size, uint32_t rgb, int x, int y)
{
    int w = 0, h = 0;
    UiText_measure(text, size, &w, &h);
    UiText_draw(c, text, size, rgb, x - w / 2, y);
}
