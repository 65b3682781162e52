/*
 * Measures, fits, shortens and draws text, with the style's font when it has one and otherwise
 * through the host's services. Measuring splits the text at line feeds, works in font units and
 * converts to pixels at the end; fitting and eliding build on those pixel widths. Drawing turns
 * the alignments into a baseline, then hands the painter only the canvas's clip rectangle. Strings
 * given to the host are terminated copies, freed after the call.
 */
#include "ui_text.h"
#include "ui_skin.h"
#include "../app.h"

#include "bitmap.h"
#include "font.h"
#include "pal_mem.h"
#include "surface.h"
#include "ustring.h"

#include <cstring>

namespace {

int lengthOf(const char16_t *text, int length)
{
    if (!text)
        return 0;
    return length < 0 ? (int)Ustring_strlen(text) : length;
}

// UI_TEXT_FACTOR is the pixels in one font unit as 16.16. This direction truncates, while toPixels
// adds half a pixel and so rounds to the nearest.
int32_t toUnits(int pixels) { return (int32_t)(((int64_t)pixels << 16) / UI_TEXT_FACTOR); }
int toPixels(int64_t units) { return (int)((units * UI_TEXT_FACTOR + 0x8000) >> 16); }

// The host's service measures a run from its own copy: the text of length characters.
int hostMeasure(const UiTextStyle *style, const char16_t *text, int length, int *w, int *h)
{
    *w = *h = 0;
    const App_HostServices *host = App_hostServices();
    if (!host || !host->measureText || length <= 0)
        return 1;
    // The run may be a piece of a longer string, and the host is given no length, so the copy
    // supplies the terminator.
    char16_t *copy = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * ((size_t)length + 1));
    if (!copy)
        return 1;
    memcpy(copy, text, sizeof(char16_t) * (size_t)length);
    copy[length] = 0;
    const int ok = host->measureText(copy, style->size >> 16, w, h);
    Pal_Mem_free(copy);
    return ok ? 0 : 1;
}

// One line in font units: its width and height, and how many characters fit in limit units.
int measureLine(const UiTextStyle *style, const char16_t *line, int count, int32_t limit, int64_t *w, int64_t *h,
                int *fitted)
{
    if (style->font) {
        Rect box{};
        int32_t fit = 0;
        if (Font_measureText(style->font, style->size, 0, nullptr, limit, line, count, 0, 0, &fit, &box))
            return 1;
        *w = (int64_t)box.x1 - box.x0;
        *h = (int64_t)box.y1 - box.y0;
        *fitted = fit;
        return 0;
    }
    // The host measures in pixels and fits nothing: whole characters are counted by halving.
    int pw = 0, ph = 0;
    if (hostMeasure(style, line, count, &pw, &ph))
        return 1;
    *w = toUnits(pw);
    *h = toUnits(ph);
    int fit = count;
    if (*w > limit) {
        // lo is a count taken as fitting and hi one known to be too wide. With 10 characters and
        // room for 6, the tries are 5 (fits), 7 (too wide) and 6 (fits), leaving 6. The width
        // reported stays that of the whole line.
        int lo = 0, hi = count;
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            int mw = 0, mh = 0;
            hostMeasure(style, line, mid, &mw, &mh);
            if (toUnits(mw) > limit)
                hi = mid;
            else
                lo = mid;
        }
        fit = lo;
    }
    *fitted = fit;
    return 0;
}

// Width in pixels of count characters (no limit).
int widthOf(const UiSkin *skin, const UiTextStyle *style, const char16_t *text, int count)
{
    int w = 0, h = 0;
    if (count <= 0)
        return 0;
    // The result code is dropped: if measuring fails, the width is UiText_measure's fallback of a
    // fixed amount per character, so fitting and eliding still get a number to work with.
    UiText_size(skin, style, text, count, &w, &h, nullptr, nullptr);
    return w;
}

// Swaps the outer bytes and keeps green in place: 0x112233 becomes 0x332211.
uint32_t engineColour(uint32_t rgb)
{
    // The font painter's colour word is 0x00BBGGRR.
    return (rgb & 0xff) << 16 | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
}

// Draws one run with its baseline origin at (x, y) pixels from the top-left of pixels, a
// width x height RGB565 area (stride in pixels).
void fontRun(const UiTextStyle *style, uint16_t *pixels, int stride, int width, int height, const char16_t *text,
             int count, int x, int baselineY)
{
    // The bitmap is laid over the caller's pixels, so the text lands directly in them. The row
    // size is given in bytes, hence twice the stride of 16-bit pixels.
    Bitmap b{};
    if (Bitmap_set(&b, width, height, 4, UI_TEXT_FACTOR, pixels, (uint32_t)stride * 2))
        return;
    Surface *s = nullptr;
    if (Surface_createForBitmap(nullptr, &s, &b))
        return;
    // The surface's y axis runs upwards from its bottom row.
    const int32_t fx = (int32_t)(((int64_t)x * 65536 + UI_TEXT_FACTOR / 2) / UI_TEXT_FACTOR);
    // With a height of 20, a baseline in row 15 from the top is row 4 from the bottom. Half the
    // factor is added before dividing to round to the nearest unit.
    const int32_t fy = (int32_t)(((int64_t)(height - baselineY - 1) * 65536 + UI_TEXT_FACTOR / 2) / UI_TEXT_FACTOR);
    Matrix m = *Matrix_identity();
    m.tx = fx;
    m.ty = fy;
    const DrawTarget target{s, nullptr, 0, 0};
    const FontPaint paint{&target, 6, engineColour(style->rgb), 255, nullptr, nullptr, nullptr};
    Font_drawText(style->font, style->size, 0, nullptr, text, count, 0, 0, &m, nullptr, &paint);
    Surface_destroy(s);
}

} // namespace

// The tree's style supplies what the arguments do not, the font among them. With no such style the
// record is zeroed, and its null font sends measuring and drawing to the host. The size is stored
// as 16.16 pixels.
void UiText_style(UiTextStyle *out, const UiTree *tree, int pixelSize, uint32_t rgb, int hAlign, int vAlign)
{
    if (tree && tree->textStyle)
        *out = *tree->textStyle;
    else
        memset(out, 0, sizeof *out);
    out->size = (int32_t)pixelSize << 16;
    out->rgb = rgb;
    out->hAlign = hAlign;
    out->vAlign = vAlign;
}

// The width is that of the widest line and the height the sum of the lines' heights; an empty line
// adds nothing, so two line feeds in a row count no extra height. The raw sizes are 16.16 pixels.
// If a line cannot be measured the answer is 1, with a width guessed from the character count and
// a height of 0.
int UiText_measure(const UiSkin *, const UiTextStyle *style, const char16_t *text, int length, int *width,
                   int *height, int32_t *rawWidth, int32_t *rawHeight, int limit, int *fitted)
{
    *width = *height = 0;
    if (rawWidth)
        *rawWidth = 0;
    if (rawHeight)
        *rawHeight = 0;
    if (fitted)
        *fitted = 0;
    const int n = lengthOf(text, length);
    if (!style || n <= 0)
        return 0;
    const int32_t limitUnits = toUnits(limit);
    int64_t w = 0, h = 0;
    for (int start = 0; start < n;) {
        int end = start;
        while (end < n && text[end] != 10)
            end++;
        if (end > start) {
            int64_t lw = 0, lh = 0;
            int fit = 0;
            if (measureLine(style, text + start, end - start, limitUnits, &lw, &lh, &fit)) {
                *width = n * UI_TEXT_FALLBACK_WIDTH;
                *height = 0;
                if (rawWidth)
                    *rawWidth = *width << 16;
                return 1;
            }
            w = lw > w ? lw : w;
            h += lh;
            // Overwritten line by line, so with several lines this is the count within the last
            // non-empty one, not a total.
            if (fitted)
                *fitted = fit;
        }
        start = end + 1;
    }
    *width = toPixels(w);
    *height = toPixels(h);
    if (rawWidth)
        *rawWidth = (int32_t)(w * UI_TEXT_FACTOR);
    if (rawHeight)
        *rawHeight = (int32_t)(h * UI_TEXT_FACTOR);
    return 0;
}

int UiText_size(const UiSkin *skin, const UiTextStyle *style, const char16_t *text, int length, int *width,
                int *height, int32_t *rawWidth, int32_t *rawHeight)
{
    return UiText_measure(skin, style, text, length, width, height, rawWidth, rawHeight, UI_TEXT_NO_LIMIT, nullptr);
}

// Finds the cut nearest to width, as for placing a caret: a character counts once half of it fits,
// so the result can reach up to half a character beyond width. The text must be terminated even
// when a length is given, because a length past its end answers 0.
int UiText_fitCount(const UiSkin *skin, const UiTextStyle *style, const char16_t *text, int length, int width)
{
    if (!text || !text[0] || length > (int)Ustring_strlen(text))
        return 0;
    const int n = lengthOf(text, length);
    if (n <= 0 || widthOf(skin, style, text, n) <= width)
        return n;
    // Pieces are measured on their own and added up: kerning across a cut is left out.
    int lo = 0, hi = n, wlo = 0;
    // wlo is the summed width of the first lo characters and stays below width, so a round
    // measures just the piece from lo to mid.
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;
        const int wmid = wlo + widthOf(skin, style, text + lo, mid - lo);
        if (wmid > width)
            hi = mid;
        else if (wmid == width)
            return mid;
        else {
            lo = mid;
            wlo = wmid;
        }
    }
    const int whi = wlo + widthOf(skin, style, text + lo, hi - lo);
    // With characters 10 pixels wide, the search for a width of 34 ends at lo 3 and hi 4, with
    // widths 30 and 40. The midpoint is 35, so 34 gives 3 and 35 gives 4.
    return width >= wlo + (whi - wlo) / 2 ? hi : lo;
}

// Takes over the string in *text, which must come from the Pal_Mem allocator: when shortened, it
// is freed and replaced by a new one that the caller owns. On 1 (no memory) the old string is left
// as it was.
int UiText_elide(const UiSkin *skin, const UiTextStyle *style, char16_t **text, int width, const char16_t *ellipsis,
                 int where)
{
    if (!text || !*text)
        return 0;
    char16_t *t = *text;
    const int n = (int)Ustring_strlen(t);
    if (widthOf(skin, style, t, n) <= width)
        return 0;
    const int en = ellipsis ? (int)Ustring_strlen(ellipsis) : 0;
    const int ew = widthOf(skin, style, ellipsis, en);
    // No room for anything beside the ellipsis: the string is freed and *text becomes null
    // although the answer is 0, so callers must check the pointer too.
    if (ew >= width) {
        Pal_Mem_free(t);
        *text = nullptr;
        return 0;
    }
    const int room = width - ew;
    int head = 0, tail = 0;
    // The tail is fitted on the reversed text, among the characters the head left.
    auto fitTail = [&](int space, int available) {
        char16_t *rev = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * ((size_t)available + 1));
        if (!rev)
            return -1;
        // For "abcdef" with 2 characters in the head, the 4 available ones are laid out as "fedc",
        // so fitting from the front counts characters from the text's end.
        for (int i = 0; i < available; i++)
            rev[i] = t[n - 1 - i];
        rev[available] = 0;
        const int fit = available ? UiText_fitCount(skin, style, rev, available, space) : 0;
        Pal_Mem_free(rev);
        return fit;
    };
    if (where == UI_ELIDE_MIDDLE) {
        head = UiText_fitCount(skin, style, t, n, room / 2);
        // Offering only what the head left keeps the two parts from overlapping. With 10
        // characters of 10 pixels, a 30 pixel ellipsis and a width of 75, the room is 45, each
        // half gets 22, and 2 characters stay at either end, 70 pixels in all.
        tail = fitTail(room / 2, n - head);
    } else if (where == UI_ELIDE_START) {
        tail = fitTail(room, n);
    } else {
        head = UiText_fitCount(skin, style, t, n, room);
    }
    if (tail < 0)
        return 1;
    char16_t *out = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * ((size_t)head + (size_t)en + (size_t)tail + 1));
    if (!out)
        return 1;
    memcpy(out, t, sizeof(char16_t) * (size_t)head);
    if (en)
        memcpy(out + head, ellipsis, sizeof(char16_t) * (size_t)en);
    memcpy(out + head + en, t + n - tail, sizeof(char16_t) * (size_t)tail);
    out[head + en + tail] = 0;
    // The old string can go only now, since head and tail were copied out of it.
    Pal_Mem_free(t);
    *text = out;
    return 0;
}

// The descent is given as a negative number below the baseline, so the line's height is ascent
// minus descent.
void UiText_lineMetrics(const UiTextStyle *style, int *ascent, int *descent)
{
    *ascent = *descent = 0;
    if (!style)
        return;
    int32_t a = 0, d = 0;
    if (style->font && Font_getAscentDescent(style->font, style->size, &a, &d) == 0) {
        *ascent = toPixels(a);
        *descent = -toPixels(-(int64_t)d);
        return;
    }
    // The host measures a line's height only: four fifths of it stand above the baseline.
    int w = 0, h = 0;
    // Without a host measurement the height is taken as one and a quarter times the size: 16
    // pixels give 16 + 4 = 20, which splits into an ascent of 16 and a descent of -4.
    if (hostMeasure(style, u"Ag", 2, &w, &h))
        h = (style->size >> 16) + (style->size >> 18);
    *ascent = (h * 4 + 2) / 5;
    *descent = *ascent - h;
}

void UiText_drawOn(const UiTextStyle *style, UiCanvas *c, const char16_t *text, int length, int x, int y)
{
    const int n = lengthOf(text, length);
    if (!style || !c || !c->pixels || n <= 0)
        return;
    const int cw = c->clipX1 - c->clipX0, ch = c->clipY1 - c->clipY0;
    if (cw <= 0 || ch <= 0)
        return;
    int w = 0, h = 0;
    UiText_size(nullptr, style, text, n, &w, &h, nullptr, nullptr);
    // x names the middle or the right end of the text for these alignments, so it is moved back to
    // the left edge, from which both painters start.
    if (style->hAlign == UI_ALIGN_CENTRE)
        x -= w / 2;
    else if (style->hAlign == UI_ALIGN_RIGHT)
        x -= w;
    int ascent = 0, descent = 0;
    UiText_lineMetrics(style, &ascent, &descent);
    // The baseline: top alignment lowers it by the ascent, middle centres the line on y.
    int baseline = y;
    // With an ascent of 16 and a descent of -4, middle alignment puts the baseline at y + 6, so
    // the line spans y - 10 to y + 10. For other values y is itself the baseline.
    if (style->vAlign == UI_ALIGN_ASCENT)
        baseline = y + ascent;
    else if (style->vAlign == UI_ALIGN_MIDDLE)
        baseline = y + ascent - (ascent - descent) / 2;
    // The painters see the clip's corner as their origin and its size as their whole area, while
    // the stride stays the canvas's. Hence the clip's corner is subtracted from the positions
    // below, which may turn negative when the text starts outside it.
    uint16_t *clip = c->pixels + (long)c->clipY0 * c->stride + c->clipX0;
    if (style->font) {
        fontRun(style, clip, c->stride, cw, ch, text, n, x - c->clipX0, baseline - c->clipY0);
        return;
    }
    const App_HostServices *host = App_hostServices();
    if (!host || !host->drawText)
        return;
    char16_t *copy = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * ((size_t)n + 1));
    if (!copy)
        return;
    memcpy(copy, text, sizeof(char16_t) * (size_t)n);
    copy[n] = 0;
    // The host draws from the line's top-left corner, into the clip only.
    host->drawText(copy, style->size >> 16, style->rgb, clip, c->stride, cw, ch, x - c->clipX0,
                   baseline - ascent - c->clipY0);
    Pal_Mem_free(copy);
}

void UiText_draw(const UiSkin *, const UiTextStyle *style, UiImage *image, const char16_t *text, int length, int x,
                 int y)
{
    // Empty text stops here, so it cannot cause a shared picture to be copied for nothing.
    if (image && lengthOf(text, length) > 0)
        UiImage_drawText(image, style, text, length, x, y);
}

// An estimate from the total width, without looking for word breaks: 250 pixels of text in 100
// make 3 lines, so a 20 pixel height becomes 60. Empty text still counts as one line. For a
// maxWidth of zero or less, *w and *h are not written.
int UiText_measureWrapped(const UiTextStyle *style, const char16_t *text, int maxWidth, int *w, int *h)
{
    int tw = 0, th = 0;
    UiText_size(nullptr, style, text, -1, &tw, &th, nullptr, nullptr);
    if (maxWidth <= 0)
        return 1;
    int lines = (tw + maxWidth - 1) / maxWidth;
    *w = tw < maxWidth ? tw : maxWidth;
    *h = (lines < 1 ? 1 : lines) * th;
    return 0;
}

void UiText_sizeIn(const UiTree *tree, int pixelSize, const char16_t *text, int *width, int *height)
{
    UiTextStyle style;
    // Colour and alignment are fillers here, as measuring reads only the font and size.
    UiText_style(&style, tree, pixelSize, 0, UI_ALIGN_LEFT, UI_ALIGN_ASCENT);
    UiText_size(nullptr, &style, text, -1, width, height, nullptr, nullptr);
}

// y is the top of the line, as the ascent alignment lowers the baseline from it, and x follows
// hAlign.
void UiText_drawIn(const UiTree *tree, UiCanvas *canvas, const char16_t *text, int pixelSize, uint32_t rgb, int hAlign,
                   int x, int y)
{
    UiTextStyle style;
    UiText_style(&style, tree, pixelSize, rgb, hAlign, UI_ALIGN_ASCENT);
    UiText_drawOn(&style, canvas, text, -1, x, y);
}
