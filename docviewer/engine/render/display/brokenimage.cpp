// The frame of a picture that is missing, still loading or broken: a translucent grey box with a
// thin black line inside its edge, the placeholder icon in its top-left corner when there is room,
// and the alternative text laid out in lines beside the icon.
#include "imageitems.h"
#include "linebreak.h"

#include "font.h"
#include "ustring.h"

namespace {

// Gives 0x7FA0A0A0: 160 in each colour byte and 127 in the top byte, which is about half opacity.
const uint32_t FRAME_FILL = 160u | 160u << 8 | 160u << 16 | 127u << 24;
const uint32_t FRAME_LINE = 0xFF000000u;
const double FRAME_INSET = 327.68;

// Paints a rectangle through a vector-shape item of its own, as any other shape on the page.
int drawRectShape(Engine_Context *ctx, const Rect &r, const ShapeMode &mode, uint32_t colour, const Rect *visible,
                  const Matrix *drawing, const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    // Once the path exists, each outcome must run through Path_destroy below, so a failed
    // Path_addRect sets rc instead of returning.
    Path *path = nullptr;
    if (int rc = Path_create(&path, 0x10000))
        return rc;
    int rc = Path_addRect(path, &r);
    if (!rc) {
        // The item lives on the stack and borrows the path and mode for this one call. Its origin
        // and matrix stay zero, so r must already include any offset.
        ShapeItem item{};
        item.head.ops = &DisplayItem_shapeOps;
        item.head.box = r;
        item.path = path;
        item.mode = &mode;
        item.fill = FillRecord{FILL_COLOUR, colour};
        rc = ShapeItem_render(ctx, &item.head, visible, drawing, dc, options, detail);
    }
    Path_destroy(path);
    return rc;
}

// Measuring and drawing both open the font here, which keeps the measured size in step with the
// drawn text. After success the caller must close the font.
int openAltFont(Engine_Context *ctx, Font **out)
{
    const char *family = "verdana";
    return Font_open(ctx, &family, 1, 0, nullptr, out);
}

// Accepts the space and the codes 9 to 13. A no-break space is not included, so it survives at the
// start of a line.
bool isWhite(char16_t c) { return c < 127 && (c == ' ' || (c >= 9 && c <= 13)); }

} // namespace

// The result is cleared first, so null text gives an empty rectangle and success. The identity
// matrix keeps the measurement independent of the drawing scale.
int Render_measureAltText(Engine_Context *ctx, const char16_t *text, Rect *out)
{
    *out = Rect{0, 0, 0, 0};
    if (!text)
        return 0;
    Font *font = nullptr;
    if (int rc = openAltFont(ctx, &font))
        return rc;
    const int rc = Font_measureTextBox(font, IMAGE_ALT_TEXT_SIZE, 0, nullptr, text, int32_t(Ustring_strlen(text)), 0, 0,
                                       Matrix_identity(), out);
    Font_close(font);
    return rc;
}

// Lays lines from the top of the area downwards until the text, the height or a breakable place
// runs out; the rest is dropped without an error. Null text or an empty area counts as success.
int Render_drawAltText(Engine_Context *ctx, const char16_t *text, const Rect *visible, const DrawContext *dc,
                       const Matrix *drawing, const Rect *area)
{
    if (!text || Rect_isEmpty(area))
        return 0;
    Font *font = nullptr;
    if (int rc = openAltFont(ctx, &font))
        return rc;
    int32_t ascent = 0, descent = 0;
    int rc = Font_getAscentDescent(font, IMAGE_ALT_TEXT_SIZE, &ascent, &descent);
    // Descent is counted as negative below the baseline, so subtracting it adds to the height: 900
    // and -200 give 1100.
    const int64_t lineHeight = int64_t(ascent) - descent;
    const FontPaint paint{dc, 6, 0, 255, drawing, nullptr, nullptr};
    const size_t length = Ustring_strlen(text);
    size_t pos = 0;
    // A line is drawn only if its bottom, baseline + descent, stays above the area's lower edge.
    // With that height of 1100 and an area from 0 to 5000, the baselines are 3900, 2800, 1700 and
    // 600; the next, -500, ends the loop.
    for (int64_t baseline = int64_t(area->y1) - lineHeight;
         !rc && lineHeight > 0 && pos < length && area->y0 < baseline + descent; baseline -= lineHeight) {
        const char16_t *line = text + pos;
        const int32_t remaining = int32_t(length - pos);
        int32_t fit = 0;
        Rect box;
        if ((rc = Font_measureText(font, IMAGE_ALT_TEXT_SIZE, 0, nullptr, area->x1 - area->x0, line, remaining, 0, 0,
                                   &fit, &box)))
            break;
        // A negative fit would become a huge number as size_t, so it is taken as zero.
        size_t count = size_t(fit < 0 ? 0 : fit);
        // What does not fit goes back to the last place a line may end; a word wider than the
        // whole area has none, and the text stops there.
        if (count < size_t(remaining) && !LineBreak_findPrevious(line, &count))
            count = 0;
        if (count == 0)
            break;
        // This matrix just moves the line to its place; the drawing matrix travels separately in
        // paint.
        Matrix m = *Matrix_identity();
        m.tx = area->x0;
        m.ty = int32_t(baseline);
        if ((rc = Font_drawText(font, IMAGE_ALT_TEXT_SIZE, 0, nullptr, line, int32_t(count), 0, 0, &m, visible,
                                &paint)))
            break;
        // Must come after the drawing call, which needs the count of characters that fit, because
        // count may change here before it advances pos.
        LineBreak_findNext(line, &count);
        pos += count;
        // Skips the white space at the break, so the next line starts with a word: after "one" in
        // "one two" it starts at "two".
        while (pos < length && isWhite(text[pos]))
            ++pos;
    }
    Font_close(font);
    return rc;
}

// Paints in order of depth: fill, line, icon, text. The first error ends the drawing and leaves
// what is already painted. The placeholder stays the caller's, and both it and the text may be
// null.
int Render_drawBrokenImage(Engine_Context *ctx, Bitmap *placeholder, const char16_t *altText, int32_t resolution,
                           const Rect *visible, const Matrix *drawing, const Rect *box, int32_t originX,
                           int32_t originY, const DrawContext *dc, const RenderOptions *options, int32_t *detail)
{
    // The origin is added once here; everything below is placed from b.
    const Rect b{box->x0 + originX, box->y0 + originY, box->x1 + originX, box->y1 + originY};
    const ShapeMode fill{SHAPE_MODE_FILL, 1, {}};
    int rc = drawRectShape(ctx, b, fill, FRAME_FILL, visible, drawing, dc, options, detail);
    if (rc)
        return rc;

    // The inset is fractional and the casts cut it off: edges at 1000 and 10000 become 1327 and
    // 9672.
    const Rect line{int32_t(b.x0 + FRAME_INSET), int32_t(b.y0 + FRAME_INSET), int32_t(b.x1 - FRAME_INSET),
                    int32_t(b.y1 - FRAME_INSET)};
    const ShapeMode stroke{SHAPE_MODE_STROKE, 0, StrokeStyle{0, IMAGE_FRAME_LINE, 65536, 0, 0, nullptr}};
    if ((rc = drawRectShape(ctx, line, stroke, FRAME_LINE, visible, drawing, dc, options, detail)))
        return rc;

    // The margin applies at the left, right and top; the lower edge stays at the frame, so text
    // may run down to it.
    Rect textArea{b.x0 + IMAGE_FRAME_MARGIN, b.y0, b.x1 - IMAGE_FRAME_MARGIN, b.y1 - IMAGE_FRAME_MARGIN};
    if (placeholder) {
        BitmapItem icon{};
        icon.head.ops = &DisplayItem_bitmapOps;
        icon.bitmap = placeholder;
        icon.resolution = resolution;
        icon.colour = 0xFF000000u;
        Rect size;
        // The icon's size is asked for before it has a box or an origin, since both depend on the
        // size.
        if ((rc = ImageItem_bounds(ctx, &icon.head, &size)))
            return rc;
        const int64_t iw = int64_t(size.x1) - size.x0, ih = int64_t(size.y1) - size.y0;
        // The icon needs a margin on both sides in each direction, and an exact fit is enough. If
        // either direction is too small it is left out, and the text starts at the left margin.
        if (int64_t(b.x1) - b.x0 >= iw + 2 * IMAGE_FRAME_MARGIN && int64_t(b.y1) - b.y0 >= ih + 2 * IMAGE_FRAME_MARGIN) {
            icon.head.box = size;
            icon.head.originX = b.x0 + IMAGE_FRAME_MARGIN;
            // With y pointing up, the icon's height is taken off as well, which leaves its top one
            // margin below the frame's top.
            icon.head.originY = int32_t(b.y1 - IMAGE_FRAME_MARGIN - ih);
            if ((rc = ImageItem_render(ctx, &icon.head, visible, drawing, dc, options, detail)))
                return rc;
            // The text now starts two margins and one icon width from the frame's left edge.
            textArea.x0 = int32_t(textArea.x0 + iw + IMAGE_FRAME_MARGIN);
        }
    }
    if (altText)
        rc = Render_drawAltText(ctx, altText, visible, dc, drawing, &textArea);
    return rc;
}
