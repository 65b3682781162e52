/*
 * Builds labels, boxes, frame-buffer images and text bubbles, pairing each struct with a UiWidget
 * whose data points back to it and whose draw pointer leads to a painter in the anonymous
 * namespaces below. Text is measured when it is set or when the bubble is made, and the widget's
 * box is derived from that, so the painters just work from the stored box. Code that moves or
 * resizes a widget invalidates its old box and then its new one. The structs own their widget and
 * text copies and give them back in their destroy functions, while the image merely borrows its
 * frame buffer.
 */
#include "ui_controls.h"
#include "ui_text.h"

#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

namespace {

// The text's box for the label's anchor and alignment.
void placeLabel(UiLabel *l)
{
    // With the anchor at x 100 and a text 31 pixels wide, the left edge comes to 100 for left, 69
    // for right and 85 for centre, as 31 / 2 rounds down to 15.
    int x = l->anchorX, y = l->anchorY;
    if (l->style.hAlign == UI_ALIGN_RIGHT)
        x -= l->textWidth;
    else if (l->style.hAlign == UI_ALIGN_CENTRE)
        x -= l->textWidth / 2;
    // The anchor is the top: the baseline lies the ascent below it, or the descent (the text then
    // stands on the anchor's line), or the box is centred on it.
    if (l->style.vAlign == UI_ALIGN_DESCENT)
        y -= l->textHeight;
    else if (l->style.vAlign == UI_ALIGN_MIDDLE)
        y -= l->textHeight / 2;
    UiWidget *w = l->widget;
    // The old box is invalidated before the widget's fields change, since afterwards nothing
    // records where the former text stood; the second call covers the new place.
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
    w->x = x;
    w->y = y;
    w->width = l->textWidth;
    w->height = l->textHeight;
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

// Must run before placeLabel, which works from these sizes. A null or empty text leaves them all
// at 0, so the widget shrinks to an empty box.
void measureLabel(UiLabel *l)
{
    l->textWidth = l->textHeight = l->ascent = l->descent = 0;
    if (!l->text || !l->text[0])
        return;
    int w = 0, h = 0;
    // Only the width is taken from here. The height comes from the line metrics, so it does not
    // depend on which letters the text has: ascent 12 and descent -3 give 15.
    UiText_size(nullptr, &l->style, l->text, -1, &w, &h, nullptr, nullptr);
    UiText_lineMetrics(&l->style, &l->ascent, &l->descent);
    l->textWidth = w;
    // The box holds the line from its ascent to its descent.
    l->textHeight = l->ascent - l->descent;
}

void drawLabel(UiWidget *w, UiCanvas *c)
{
    const UiLabel *l = (const UiLabel *)w->data;
    if (!l->text || !l->text[0])
        return;
    // A copy of the canvas, so that narrowing the clip here does not affect whatever the caller
    // draws next. The clip's far edges are exclusive, which is why an equal pair counts as empty.
    UiCanvas sub = *c;
    // The text stays inside its own box.
    sub.clipX0 = w->x > c->clipX0 ? w->x : c->clipX0;
    sub.clipY0 = w->y > c->clipY0 ? w->y : c->clipY0;
    sub.clipX1 = w->x + w->width < c->clipX1 ? w->x + w->width : c->clipX1;
    sub.clipY1 = w->y + w->height < c->clipY1 ? w->y + w->height : c->clipY1;
    if (sub.clipX1 <= sub.clipX0 || sub.clipY1 <= sub.clipY0)
        return;
    // The box is placed by the alignment already: the text is drawn from its top-left corner.
    UiTextStyle st = l->style;
    // Drawing with the label's own alignment would shift the text a second time, since placeLabel
    // has already applied it to the widget's position.
    st.hAlign = UI_ALIGN_LEFT;
    st.vAlign = UI_ALIGN_ASCENT;
    UiText_drawOn(&st, &sub, l->text, -1, w->x, w->y);
}

void outline(UiCanvas *c, const UiWidget *w, uint32_t rgb)
{
    // The four edges lie inside the box: a box at y 5 with height 10 gets its bottom edge on row
    // 14, its last one.
    UiCanvas_fill(c, w->x, w->y, w->width, 1, rgb);
    UiCanvas_fill(c, w->x, w->y + w->height - 1, w->width, 1, rgb);
    UiCanvas_fill(c, w->x, w->y, 1, w->height, rgb);
    UiCanvas_fill(c, w->x + w->width - 1, w->y, 1, w->height, rgb);
}

void drawShape(UiWidget *w, UiCanvas *c)
{
    const UiShapeBox *b = (const UiShapeBox *)w->data;
    if (w->width <= 0 || w->height <= 0)
        return;
    // The kind is tested as bits, so UI_SHAPE_BOTH (3) passes both tests. The outline comes second
    // because the fill covers the whole box, edges included.
    if (b->kind & UI_SHAPE_FILLED)
        UiCanvas_fill(c, w->x, w->y, w->width, w->height, b->fill);
    if (b->kind & UI_SHAPE_OUTLINED)
        outline(c, w, b->outline);
}

void drawRawImage(UiWidget *w, UiCanvas *c)
{
    const UiRawImage *r = (const UiRawImage *)w->data;
    const UiFrameBuffer *fb = r->source;
    if (!fb || !fb->bytes)
        return;
    // The same rectangle of the frame buffer and the screen, kept inside both and the clip.
    int x0 = w->x, y0 = w->y;
    // Added in 64 bits, so a large widget size cannot overflow the sum before it is cut down to
    // the clip and the buffer.
    long long x1 = (long long)w->x + w->width, y1 = (long long)w->y + w->height;
    x0 = x0 < c->clipX0 ? c->clipX0 : x0;
    y0 = y0 < c->clipY0 ? c->clipY0 : y0;
    // The same coordinates index the frame buffer, so a negative start would read in front of its
    // first byte or row.
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > c->clipX1 ? c->clipX1 : x1;
    y1 = y1 > c->clipY1 ? c->clipY1 : y1;
    x1 = x1 > fb->width ? fb->width : x1;
    y1 = y1 > fb->height ? fb->height : y1;
    if (x1 <= x0 || y1 <= y0)
        return;
    // The two row lengths have different units: the buffer's stride is in bytes, hence the x0 * 2,
    // while the canvas's stride counts elements of its pixels. The rows are copied one by one
    // because the strides may differ.
    const int stride = UiFrameBuffer_stride(fb->width);
    for (int y = y0; y < y1; y++)
        memcpy(c->pixels + (long)y * c->stride + x0, fb->bytes + (long)y * stride + (long)x0 * 2,
               (size_t)(x1 - x0) * 2);
}

} // namespace

UiLabel *UiLabel_create(UiTree *tree, const char16_t *text, const UiTextStyle *style, UiWidget *parent, int x, int y)
{
    UiLabel *l = (UiLabel *)Pal_Mem_calloc(1, sizeof(UiLabel));
    if (!l)
        return nullptr;
    // Made with no size; UiLabel_setText below gives it the real box. The widget, style and anchor
    // must all be set by then, because measuring and placing read them.
    l->widget = UiWidget_create(tree, parent, x, y, 0, 0, 0);
    if (!l->widget) {
        Pal_Mem_free(l);
        return nullptr;
    }
    l->widget->data = l;
    l->widget->draw = drawLabel;
    if (style)
        l->style = *style;
    l->anchorX = x;
    l->anchorY = y;
    // A null text is no failure and yields an empty label; a failed copy takes the whole label
    // down again.
    if (UiLabel_setText(l, text)) {
        UiLabel_destroy(l);
        return nullptr;
    }
    return l;
}

void UiLabel_destroy(UiLabel *l)
{
    if (!l)
        return;
    UiWidget_destroy(l->widget);
    Pal_Mem_free(l->text);
    Pal_Mem_free(l);
}

// Replaces the text, then measures and places it again from the unchanged anchor, so a centred or
// right-aligned label stays aligned as its width changes. The old copy is freed first, so text
// must not point into it.
int UiLabel_setText(UiLabel *l, const char16_t *text)
{
    Pal_Mem_free(l->text);
    l->text = nullptr;
    int failed = 0;
    if (text) {
        l->text = Ustring_strdup(text);
        failed = l->text ? 0 : 1;
    }
    measureLabel(l);
    placeLabel(l);
    return failed;
}

int UiLabel_hit(const UiLabel *l, int x, int y)
{
    // The box is half open: a label at x 10 with width 5 is hit from 10 to 14. The widget's box
    // follows the aligned text, not the anchor.
    const UiWidget *w = l->widget;
    return l->text && w->visible && x >= w->x && y >= w->y && x < w->x + w->width && y < w->y + w->height;
}

void UiLabel_extent(const UiLabel *l, int *width, int *height, int *scaleX, int *scaleY)
{
    *width = l->textWidth;
    *height = l->ascent - l->descent;
    *scaleX = *scaleY = 0x10000;
}

// Answers 0 on success and 1 when memory or the widget cannot be had, with *out left null. The
// spec's values are copied, so the caller need not keep it.
int UiShapeBox_create(UiTree *tree, UiShapeBox **out, UiWidget *parent, const UiShapeSpec *spec)
{
    *out = nullptr;
    UiShapeBox *b = (UiShapeBox *)Pal_Mem_calloc(1, sizeof(UiShapeBox));
    if (!b)
        return 1;
    b->widget = UiWidget_create(tree, parent, spec->x, spec->y, spec->width, spec->height, 0);
    if (!b->widget) {
        Pal_Mem_free(b);
        return 1;
    }
    b->widget->data = b;
    b->widget->draw = drawShape;
    b->kind = spec->kind;
    b->fill = spec->fill;
    b->outline = spec->outline;
    *out = b;
    return 0;
}

void UiShapeBox_destroy(UiShapeBox *b)
{
    if (!b)
        return;
    UiWidget_destroy(b->widget);
    Pal_Mem_free(b);
}

void UiShapeBox_extent(const UiShapeBox *b, int *width, int *height, int *scaleX, int *scaleY)
{
    *width = b->widget->width;
    *height = b->widget->height;
    *scaleX = *scaleY = 0x10000;
}

// Rounds the row's bytes up to a multiple of 4: width 3 needs 6 bytes and takes 8, width 4 takes
// exactly 8. The painter of the frame buffer must use the same rule, or the rows shear.
int UiFrameBuffer_stride(int width) { return (width * 2 + 3) & ~3; }

UiRawImage *UiRawImage_create(UiTree *tree, const UiFrameBuffer *source, int width, int height, UiWidget *parent)
{
    UiRawImage *r = (UiRawImage *)Pal_Mem_calloc(1, sizeof(UiRawImage));
    if (!r)
        return nullptr;
    r->widget = UiWidget_create(tree, parent, 0, 0, width, height, 1);
    if (!r->widget) {
        Pal_Mem_free(r);
        return nullptr;
    }
    r->widget->data = r;
    r->widget->draw = drawRawImage;
    // Only the pointer is kept and it is read at each draw, so the UiFrameBuffer must outlive the
    // image, and changes to its bytes or size show at the next drawing.
    r->source = source;
    return r;
}

void UiRawImage_destroy(UiRawImage *r)
{
    if (!r)
        return;
    UiWidget_destroy(r->widget);
    Pal_Mem_free(r);
}

void UiRawImage_setSize(UiRawImage *r, int width, int height)
{
    UiWidget *w = r->widget;
    // Both sizes are invalidated: when the image shrinks, the strip it gives up needs repainting
    // too.
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
    w->width = width;
    w->height = height;
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}

int UiRawImage_hit(const UiRawImage *r, int x, int y)
{
    return x >= 0 && y >= 0 && x < r->widget->width && y < r->widget->height;
}

void UiBubble_draw(UiWidget *w, UiCanvas *c, const char16_t *text, int pixelSize)
{
    // The border is what remains visible of this full fill once the inner one, a pixel smaller on
    // every side, lies on top.
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, UI_BUBBLE_BORDER);
    UiCanvas_fill(c, w->x + 1, w->y + 1, w->width - 2, w->height - 2, UI_BUBBLE_RGB);
    UiTextStyle st;
    UiText_style(&st, w->tree, pixelSize, 0xffffff, UI_ALIGN_CENTRE, UI_ALIGN_ASCENT);
    UiText_drawOn(&st, c, text, -1, w->x + w->width / 2, w->y + 4);
}

namespace {

void drawBubble(UiWidget *w, UiCanvas *c)
{
    const UiBubble *b = (const UiBubble *)w->data;
    UiCanvas_fill(c, w->x, w->y, w->width, w->height, b->border);
    UiCanvas_fill(c, w->x + 1, w->y + 1, w->width - 2, w->height - 2, b->background);
    UiTextStyle st;
    UiText_style(&st, w->tree, b->pixelSize, b->ink, UI_ALIGN_CENTRE, UI_ALIGN_ASCENT);
    UiText_drawOn(&st, c, b->text, -1, w->x + w->width / 2, w->y + 4);
    if (b->second)
        UiText_drawOn(&st, c, b->second, -1, w->x + w->width / 2, w->y + 4 + b->firstHeight + 8);
}

bool isBreak(char16_t ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == 0x0b || ch == 0x0c || ch == '\r'; }

} // namespace

UiBubble *UiSkin_bubbleLabel(UiTree *tree, UiWidget *parent, const char16_t *first, const char16_t *second,
                             int pixelSize)
{
    if (!tree || !first || !first[0])
        return nullptr;
    UiBubble *b = (UiBubble *)Pal_Mem_calloc(1, sizeof(UiBubble));
    if (!b)
        return nullptr;
    b->pixelSize = pixelSize;
    b->background = UI_BUBBLE_RGB;
    b->border = UI_BUBBLE_BORDER;
    b->ink = 0xffffff;
    b->text = Ustring_strdup(first);
    b->second = second && second[0] ? Ustring_strdup(second) : nullptr;
    int tw = 0, th = 0, sw = 0, sh = 0;
    UiTextStyle st;
    // The same size and alignments as in drawBubble; if the two styles drift apart, the text no
    // longer fits the box measured here.
    UiText_style(&st, tree, pixelSize, b->ink, UI_ALIGN_CENTRE, UI_ALIGN_ASCENT);
    UiText_size(nullptr, &st, first, -1, &tw, &th, nullptr, nullptr);
    if (b->second)
        UiText_size(nullptr, &st, b->second, -1, &sw, &sh, nullptr, nullptr);
    b->firstHeight = th;
    const int width = (tw > sw ? tw : sw) + 8, height = th + 8 + (b->second ? sh + 8 : 0);
    // An absent or empty second line is fine, but a second line that was asked for and could not
    // be copied fails the whole bubble rather than showing half the text.
    const bool made = b->text && (b->second || !second || !second[0]);
    b->widget = made ? UiWidget_create(tree, parent, 0, 0, width, height, 0) : nullptr;
    if (!b->widget) {
        UiBubble_destroy(b);
        return nullptr;
    }
    b->widget->data = b;
    b->widget->draw = drawBubble;
    return b;
}

UiBubble *UiBubble_create(UiTree *tree, UiWidget *parent, const char16_t *text, int pixelSize)
{
    return UiSkin_bubbleLabel(tree, parent, text, nullptr, pixelSize);
}

UiBubble *UiSkin_fitLabel(UiTree *tree, UiWidget *parent, const char16_t *text, int pixelSize, int screenWidth)
{
    if (!text || !text[0])
        return nullptr;
    int tw = 0, th = 0;
    UiTextStyle st;
    UiText_style(&st, tree, pixelSize, 0xffffff, UI_ALIGN_CENTRE, UI_ALIGN_ASCENT);
    UiText_size(nullptr, &st, text, -1, &tw, &th, nullptr, nullptr);
    const size_t length = Ustring_strlen(text);
    // The search goes forward only. In "Open the file", 13 characters long, it starts at 6 and
    // stops at the space at 8, giving "Open the" and "file".
    size_t at = length / 2;
    while (at < length && !isBreak(text[at]))
        at++;
    // The 8 is the room UiSkin_bubbleLabel adds to the width. With a screen of 240, a text 231
    // wide stays whole and one of 232 is split if it can be.
    if (tw + 8 < screenWidth || at >= length)
        return UiSkin_bubbleLabel(tree, parent, text, nullptr, pixelSize);
    // The run of break characters around the split belongs to neither line.
    size_t firstEnd = at, secondStart = at;
    while (firstEnd > 0 && isBreak(text[firstEnd - 1]))
        firstEnd--;
    while (secondStart < length && isBreak(text[secondStart]))
        secondStart++;
    char16_t *first = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (firstEnd + 1));
    if (!first)
        return nullptr;
    memcpy(first, text, sizeof(char16_t) * firstEnd);
    first[firstEnd] = 0;
    // If only break characters precede the split, the first part is empty and the rest becomes the
    // single line. If only break characters follow it, the second part is empty and
    // UiSkin_bubbleLabel makes one line. It copies what it is given, so the buffer can be freed
    // right after.
    UiBubble *b = UiSkin_bubbleLabel(tree, parent, first[0] ? first : text + secondStart,
                                     first[0] ? text + secondStart : nullptr, pixelSize);
    Pal_Mem_free(first);
    return b;
}

void UiBubble_destroy(UiBubble *b)
{
    if (!b)
        return;
    UiWidget_destroy(b->widget);
    Pal_Mem_free(b->text);
    Pal_Mem_free(b->second);
    Pal_Mem_free(b);
}

void UiBubble_placeAbove(UiBubble *b, int x, int y, int width, int height, int screenWidth, int screenHeight)
{
    if (!b || !b->widget)
        return;
    UiWidget *w = b->widget;
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
    // A bubble 60 by 24 over a box at (100, 50) that is 20 wide lands at (80, 26). With the box at
    // y 10 the top would be -14, so it goes below the box instead.
    int bx = x + width / 2 - w->width / 2, by = y - w->height;
    if (by < 0)
        by = y + height;
    if (bx + w->width > screenWidth)
        bx = screenWidth - w->width;
    if (by + w->height > screenHeight)
        by = screenHeight - w->height;
    // The left and top limits come last and win: a bubble larger than the screen shows its
    // beginning and is cut at the far side.
    w->x = bx < 0 ? 0 : bx;
    w->y = by < 0 ? 0 : by;
    UiTree_invalidate(w->tree, w->x, w->y, w->width, w->height);
}
