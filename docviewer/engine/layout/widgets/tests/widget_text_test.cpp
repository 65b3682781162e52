// A control's text laid out in one line: which characters fit, where the shown part sits and how
// far the whole line's ink reaches, a text taller than its box laid out smaller, and on a page a
// field too low for its font drawn inside its box.
#include "html_fixture.h"

#include <QImage>

#include <string>
#include <vector>

#include "font.h"
#include "layout_install.h"
#include "layout_item.h"
#include "layout_view.h"
#include "pal_mem.h"
#include "screenshot.h"
#include "widget.h"
#include "widget_internal.h"

namespace {

// Every character 1000 units wide; ascent 8000 and descent 2000 at the run's size.
int fixedMeasure(void *, const char16_t *, int32_t count, int32_t limit, int32_t *fitting, Rect *box)
{
    int32_t n = count;
    if (limit >= 0 && n > limit / 1000)
        n = limit / 1000;
    if (fitting)
        *fitting = n;
    *box = Rect{0, -2000, (limit >= 0 ? n : count) * 1000, 8000};
    return 0;
}

struct Laid {
    size_t shown;
    int32_t size;
    Rect text, ink;
};

Laid layOut(const char16_t *chars, int32_t alignment, char16_t mask, int32_t w, int32_t h)
{
    static const FontRun run{0, 0, 10 << 16, nullptr, 0, 0, {}};
    WidgetFont font{};
    font.measure = fixedMeasure;
    font.run = &run;
    font.ascent = 8000;
    font.descent = 2000;
    WidgetText t{};
    EXPECT_EQ(WidgetText_set(&t, chars, std::u16string(chars).size()), 0);
    t.alignment = alignment;
    t.mask = mask;
    EXPECT_EQ(WidgetText_layout(&t, &font, w, h), 0);
    Laid out{};
    out.shown = WidgetText_shownEnd(&t);
    if (t.lines) {
        EXPECT_EQ(t.lines->laidOut, 1);
        out.size = t.lines->size;
        if (t.lines->first) {
            EXPECT_EQ(t.lines->count, 1u);
            EXPECT_EQ(t.lines->first, t.lines->last);
            EXPECT_EQ(t.lines->first->count, t.length);
            out.text = t.lines->first->textBox;
            out.ink = t.lines->first->inkBox;
        }
    }
    // A second layout replaces the line rather than adding one.
    EXPECT_EQ(WidgetText_layout(&t, &font, w, h), 0);
    if (t.lines && t.lines->first) {
        EXPECT_EQ(t.lines->count, 1u);
    }
    WidgetText_free(&t);
    return out;
}

bool same(const Rect &a, const Rect &b) { return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1; }

} // namespace

// Boxes are relative to the top left of the item, y growing upwards.
TEST(WidgetTextLines, OneLineWithItsShownPartAndItsInk)
{
    const int32_t size = 10 << 16;
    static const struct {
        const char *what;
        const char16_t *text;
        int32_t alignment;
        char16_t mask;
        int32_t w, h;
        size_t shown;
        int32_t laidSize;
        Rect text_, ink;
    } cases[] = {
        {"fits, left, top", u"abc", 0x301, 0, 10000, 20000, 3, size, {0, -10000, 3000, 0}, {0, -10000, 3000, 0}},
        {"cut at the right: the ink runs on", u"abcdefghij", 0x301, 0, 5500, 20000, 5, size, {0, -10000, 5500, 0},
         {0, -10000, 10000, 0}},
        {"centred both ways", u"abc", 0x202, 0, 10000, 20000, 3, size, {3500, -15000, 6500, -5000},
         {3500, -15000, 6500, -5000}},
        {"right, at the bottom", u"ab", 0x103, 0, 10000, 20000, 2, size, {8000, -20000, 10000, -10000},
         {8000, -20000, 10000, -10000}},
        {"too wide to centre starts at the left", u"abcdefghij", 0x202, 0, 4000, 10000, 4, size, {0, -10000, 4000, 0},
         {0, -10000, 10000, 0}},
        {"a mask is measured in its place", u"secret", 0x201, u'*', 10000, 10000, 6, size, {0, -10000, 6000, 0},
         {0, -10000, 6000, 0}},
        // Half the line height: half the size, twice the characters fit, the line half as tall.
        {"too low: laid out smaller", u"abcdefghij", 0x301, 0, 5500, 5000, 10, size / 2, {0, -5000, 5000, 0},
         {0, -5000, 5000, 0}},
        {"too low and centred across", u"ab", 0x202, 0, 10000, 2500, 2, size / 4, {4750, -2500, 5250, 0},
         {4750, -2500, 5250, 0}},
        {"negative sizes count as their length", u"abc", 0x301, 0, -10000, -20000, 3, size, {0, -10000, 3000, 0},
         {0, -10000, 3000, 0}},
        {"empty text: an empty line", u"", 0x301, 0, 10000, 20000, 0, size, {0, -10000, 0, 0}, {0, -10000, 0, 0}},
    };
    for (const auto &c : cases) {
        Laid l = layOut(c.text, c.alignment, c.mask, c.w, c.h);
        EXPECT_EQ(l.shown, c.shown) << c.what;
        EXPECT_EQ(l.size, c.laidSize) << c.what;
        EXPECT_TRUE(same(l.text, c.text_)) << c.what << ": text box " << l.text.x0 << "," << l.text.y0 << ","
                                           << l.text.x1 << "," << l.text.y1;
        EXPECT_TRUE(same(l.ink, c.ink)) << c.what << ": ink box " << l.ink.x0 << "," << l.ink.y0 << "," << l.ink.x1
                                        << "," << l.ink.y1;
    }
}

TEST(WidgetTextLines, NothingReadableFitsAndEditsNeverShowMoreThanTheText)
{
    static const FontRun run{0, 0, 10 << 16, nullptr, 0, 0, {}};
    WidgetFont font{};
    font.measure = fixedMeasure;
    font.run = &run;
    font.ascent = 8000;
    font.descent = 2000;
    WidgetText t{};
    ASSERT_EQ(WidgetText_set(&t, u"abcdef", 6), 0);
    // No height at all: nothing is laid out, nothing shown.
    ASSERT_EQ(WidgetText_layout(&t, &font, 10000, 0), 0);
    EXPECT_EQ(WidgetText_shownEnd(&t), 0u);
    ASSERT_EQ(WidgetText_layout(&t, &font, 10000, 10000), 0);
    EXPECT_EQ(WidgetText_shownEnd(&t), 6u);
    // The text shrinks before the next layout: what is shown stays within it.
    WidgetText_setSelection(&t, 1, 6);
    ASSERT_EQ(WidgetText_replaceSelection(&t, u"", 0), 0);
    EXPECT_EQ(WidgetText_shownEnd(&t), 1u);
    // Without a font nothing is measured and the old line stays.
    EXPECT_EQ(WidgetText_layout(&t, nullptr, 10000, 10000), 0);
    EXPECT_EQ(WidgetText_shownEnd(&t), 1u);
    WidgetText_free(&t);
    EXPECT_EQ(t.lines, nullptr);
    EXPECT_EQ(WidgetText_shownEnd(&t), 0u);
    // A 100,000-character text is laid out without its counts wrapping.
    std::u16string big(100000, u'x');
    ASSERT_EQ(WidgetText_set(&t, big.data(), big.size()), 0);
    ASSERT_EQ(WidgetText_layout(&t, &font, 0x7FFFFFFF, 10000), 0);
    EXPECT_EQ(WidgetText_shownEnd(&t), 100000u);
    EXPECT_EQ(t.lines->first->inkBox.x1, 100000 * 1000);
    WidgetText_free(&t);
}

// A masked text is laid out and drawn from its mask buffer: the line's characters are the mask's,
// however the text or the mask changes after the layout, and the text itself stays as typed.
TEST(WidgetTextLines, AMaskedTextIsLaidOutAndDrawnFromItsMaskBuffer)
{
    static const FontRun run{0, 0, 10 << 16, nullptr, 0, 0, {}};
    static std::u16string measured;
    WidgetFont font{};
    font.measure = [](void *u, const char16_t *chars, int32_t count, int32_t limit, int32_t *fitting, Rect *box) {
        measured.assign(chars, size_t(count));
        return fixedMeasure(u, chars, count, limit, fitting, box);
    };
    font.run = &run;
    font.ascent = 8000;
    font.descent = 2000;
    auto lineChars = [](const WidgetText &t) {
        const WidgetTextLine *l = t.lines ? t.lines->first : nullptr;
        return l && l->text ? std::u16string(l->text, WidgetText_shownEnd(&t)) : std::u16string(u"(none)");
    };
    WidgetText t{};
    ASSERT_EQ(WidgetText_set(&t, u"secret", 6), 0);
    ASSERT_EQ(WidgetText_changeMask(&t, u'*'), 0);
    ASSERT_EQ(WidgetText_layout(&t, &font, 100000, 10000), 0);
    EXPECT_EQ(measured, u"******");
    ASSERT_NE(t.maskBuffer, nullptr);
    EXPECT_EQ(std::u16string(t.maskBuffer), u"******");
    EXPECT_EQ(t.lines->first->text, t.maskBuffer);
    EXPECT_EQ(lineChars(t), u"******");
    EXPECT_EQ(std::u16string(t.text), u"secret");
    // Typing moves the text (the buffer grows): the line follows the mask, never the old text.
    WidgetText_setSelection(&t, 6, 6);
    ASSERT_EQ(WidgetText_replaceSelection(&t, u" words here", 11), 0);
    EXPECT_EQ(std::u16string(t.text), u"secret words here");
    EXPECT_EQ(std::u16string(t.maskBuffer), std::u16string(17, u'*'));
    EXPECT_EQ(lineChars(t), u"******") << "shown up to the last layout's end";
    // The next layout shows all of it, still masked.
    ASSERT_EQ(WidgetText_layout(&t, &font, 100000, 10000), 0);
    EXPECT_EQ(measured, std::u16string(17, u'*'));
    EXPECT_EQ(lineChars(t), std::u16string(17, u'*'));
    // A new mask shows at once; no mask shows the text itself and keeps no buffer.
    ASSERT_EQ(WidgetText_changeMask(&t, u'#'), 0);
    EXPECT_EQ(lineChars(t), std::u16string(17, u'#'));
    ASSERT_EQ(WidgetText_changeMask(&t, 0), 0);
    EXPECT_EQ(t.maskBuffer, nullptr);
    EXPECT_EQ(lineChars(t), u"secret words here");
    // A whole new text under a mask again: its copies only.
    ASSERT_EQ(WidgetText_changeMask(&t, u'*'), 0);
    ASSERT_EQ(WidgetText_set(&t, u"pin", 3), 0);
    EXPECT_EQ(lineChars(t), u"***");
    WidgetText_free(&t);
    EXPECT_EQ(t.maskBuffer, nullptr);
}

namespace {

class WidgetTextPage : public HtmlLayoutTest {
protected:
    void beforeInit() override
    {
        HtmlLayoutTest::beforeInit();
        ASSERT_EQ(Font_installEngineModule(ctx), 0);
        fontFolder = u"file://root" + u(LAYOUT_TEST_FONT_FOLDER) + u"/";
    }
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        Layout_setFontOps(nullptr);
        Layout_installDisplayServices();
    }

    // The page drawn into a 240 x 320 screen.
    std::vector<uint16_t> draw(Edr_Doc *d, const char *shot)
    {
        std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
        Bitmap bitmap{};
        bitmap.width = 240;
        bitmap.height = 320;
        bitmap.stride = 480;
        bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
        bitmap.format = 4;
        bitmap.unitScale = 0x10000;
        const Matrix m{65536, 0, 0, 65536, 0, 0};
        EXPECT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                       shot);
        return pixels;
    }

    // The rows of the field's box (top, bottom) and the grey text pixels above and below it.
    struct Ink {
        int top = 0, bottom = 0, inside = 0, outside = 0;
    };
    Ink render(const std::string &style, const char *shot)
    {
        Ink ink;
        EXPECT_EQ(Render_createState(ctx), 0);
        Edr_Doc *d = parse("<body style='margin: 0'><div style='padding: 30px'><input value='WWWWWWWW' style='" +
                           style + "'></div></body>");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        EXPECT_EQ(layoutPage(d), 0);
        std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
        Bitmap bitmap{};
        bitmap.width = 240;
        bitmap.height = 320;
        bitmap.stride = 480;
        bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
        bitmap.format = 4;
        bitmap.unitScale = 0x10000;
        const Matrix m{65536, 0, 0, 65536, 0, 0};
        EXPECT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                       shot);
        Edr_Node *input = nullptr;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (!input && Widget_ofNode(n))
                input = n;
        });
        LayoutView *v = pageView(d);
        const DisplayItem *item = nullptr;
        for (DisplayItem *it = v && input ? v->items : nullptr; it; it = it->next)
            if (it->node == input && Layout_itemKind(it) == ITEM_KIND_WIDGET)
                item = it;
        EXPECT_NE(item, nullptr);
        if (item) {
            const int left = int(Layout_toPx(item->originX + item->box.x0) + 0.5);
            const int right = int(Layout_toPx(item->originX + item->box.x1) + 0.5);
            ink.top = int(-Layout_toPx(item->originY + item->box.y1) + 0.5);
            ink.bottom = int(-Layout_toPx(item->originY + item->box.y0) + 0.5);
            // Text pixels: the grey text is the only thing darker than the outline's light grey
            // inside the field's columns, well away from its left and right edges.
            for (int y = 0; y < 320; y++)
                for (int x = left + 3; x < right - 3 && x < 240; x++) {
                    const int grey = ((pixels[size_t(y) * 240 + size_t(x)] >> 5) & 63) * 255 / 63;
                    if (grey > 200 || y == ink.top || y == ink.bottom - 1)
                        continue;
                    (y > ink.top && y < ink.bottom - 1 ? ink.inside : ink.outside)++;
                }
        }
        Render_destroyState(ctx);
        return ink;
    }
};

} // namespace

// At its own height the text shows inside the field; in a field much lower than the text it is
// drawn smaller and still inside (at full size it spilled over the field's top).
TEST_F(WidgetTextPage, ATextTallerThanItsFieldIsDrawnSmallerInsideIt)
{
    Ink tall = render("width: 150px; height: 40px", "widgets_text_field_tall");
    EXPECT_GT(tall.inside, 20) << "the text is drawn";
    EXPECT_EQ(tall.outside, 0);
    Ink low = render("width: 150px; height: 14px", "widgets_text_field_low");
    ASSERT_GT(low.bottom - low.top, 10);
    EXPECT_GT(low.inside, 5) << "the smaller text is still drawn";
    EXPECT_EQ(low.outside, 0) << "no text outside the field";
    EXPECT_LT(low.inside, tall.inside) << "the text is smaller";
}

// A value set on a laid-out field is drawn without a new layout: the field's lines must take the
// new text then (they kept the old one's length, so a longer value showed cut to it).
TEST_F(WidgetTextPage, AValueSetOnALaidOutFieldShowsWhole)
{
    Edr_Doc *d = parse("<body style='margin: 0'><input value='ab' style='width: 200px; height: 30px'></body>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    Widget *w = nullptr;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
        if (!w)
            w = Widget_ofNode(n);
    });
    ASSERT_NE(w, nullptr);
    auto *field = static_cast<TextFieldState *>(Widget_state(w, WIDGET_CLASS_TEXTFIELD));
    ASSERT_NE(field, nullptr);
    const WidgetText *text = Widget_labelState(field->label)->text;
    ASSERT_EQ(WidgetText_shownEnd(text), 2u);
    for (const char16_t *value : {u"abcdefgh", u"x", u""}) {
        const size_t n = std::char_traits<char16_t>::length(value);
        ASSERT_EQ(Widget_setText(w, Widget_copyText(value, n)), 0);
        EXPECT_EQ(WidgetText_shownEnd(text), n);
    }
}

// A password field is drawn as its mask characters: the same pixels as a field holding that many
// asterisks, both as the page lays it out and after a new value is set on the laid-out field.
TEST_F(WidgetTextPage, APasswordIsDrawnAsItsMaskCharacters)
{
    ASSERT_EQ(Render_createState(ctx), 0);
    auto field = [&](const char *type, const char *value, const char16_t *later, const char *shot) {
        Edr_Doc *d = parse(std::string("<body style='margin: 0'><input type=") + type + " value='" + value +
                           "' style='width: 150px; height: 30px'></body>");
        EXPECT_NE(d, nullptr);
        EXPECT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        EXPECT_EQ(layoutPage(d), 0);
        std::vector<uint16_t> first = draw(d, shot);
        Widget *w = nullptr;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (!w)
                w = Widget_ofNode(n);
        });
        EXPECT_NE(w, nullptr);
        const size_t n = std::char_traits<char16_t>::length(later);
        EXPECT_EQ(Widget_setText(w, Widget_copyText(later, n)), 0);
        return std::make_pair(first, draw(d, (std::string(shot) + "_set").c_str()));
    };
    auto password = field("password", "secret", u"pin", "widgets_password_field");
    auto stars = field("text", "******", u"***", "widgets_password_stars");
    auto clear = field("text", "secret", u"pin", "widgets_password_clear");
    EXPECT_TRUE(password.first == stars.first) << "a password is drawn as its asterisks";
    EXPECT_TRUE(password.second == stars.second) << "a new password is drawn as its asterisks";
    EXPECT_FALSE(password.first == clear.first) << "the characters themselves never show";
    EXPECT_FALSE(password.second == clear.second);
    EXPECT_FALSE(clear.first == clear.second) << "the new value is drawn at all";
    Render_destroyState(ctx);
}
