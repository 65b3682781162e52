// The label, shape box and raw image drawn onto a 16-bit canvas, with a text service that paints
// each character as a 6-pixel-wide block of the text's colour.
#include "app.h"
#include "ui/ui_controls.h"
#include "ui/ui_widget.h"
#include "tree_pixels.h"
#include "ustring.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

int measure(const char16_t *t, int size, int *w, int *h)
{
    *w = 6 * (int)Ustring_strlen(t);
    *h = size;
    return 1;
}
int draw(const char16_t *t, int size, uint32_t rgb, uint16_t *px, int stride, int width, int height, int x, int y)
{
    const int w = 6 * (int)Ustring_strlen(t);
    for (int yy = y < 0 ? 0 : y; yy < y + size && yy < height; yy++)
        for (int xx = x < 0 ? 0 : x; xx < x + w && xx < width; xx++)
            px[yy * stride + xx] = Ui_rgb565(rgb);
    return 1;
}
const App_HostServices kHost = {nullptr, nullptr, measure, draw};

constexpr uint16_t kWhite = 0xffff;

struct Screen {
    UiTree *tree = nullptr;
    TreePixels shot{240, 320, kWhite};
    Screen()
    {
        App_setHostServices(&kHost);
        EXPECT_EQ(UiTree_create(&tree, nullptr, nullptr), 0);
        tree->root = UiWidget_create(tree, nullptr, 0, 0, 240, 320, 0);
    }
    ~Screen()
    {
        UiTree_destroy(tree);
        App_setHostServices(nullptr);
    }
    void paint() { shot.draw(tree); }
    uint16_t at(int x, int y) const { return shot.at(x, y); }
    void save(const char *name) const { shot.save(name); }
};

struct AlignCase {
    int h, v;
    int left, top; /* of a 4-character, 10-pixel text anchored at (100, 50) */
};

} // namespace

TEST(Controls, LabelAlignsMeasuresAndHits)
{
    const AlignCase cases[] = {{UI_ALIGN_LEFT, UI_ALIGN_ASCENT, 100, 50},   {UI_ALIGN_RIGHT, UI_ALIGN_ASCENT, 76, 50},
                               {UI_ALIGN_CENTRE, UI_ALIGN_ASCENT, 88, 50},  {UI_ALIGN_LEFT, UI_ALIGN_DESCENT, 100, 40},
                               {UI_ALIGN_LEFT, UI_ALIGN_MIDDLE, 100, 45}};
    for (const AlignCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "align " << c.h << "," << c.v);
        Screen s;
        const UiTextStyle style{nullptr, 10 << 16, 0xff0000, {}, 0, c.h, c.v};
        UiLabel *l = UiLabel_create(s.tree, u"Page", &style, nullptr, 100, 50);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->widget->x, c.left);
        EXPECT_EQ(l->widget->y, c.top);
        EXPECT_TRUE(UiLabel_hit(l, c.left, c.top));
        EXPECT_TRUE(UiLabel_hit(l, c.left + 23, c.top + 9));
        EXPECT_FALSE(UiLabel_hit(l, c.left + 24, c.top));
        EXPECT_FALSE(UiLabel_hit(l, c.left - 1, c.top));
        int w, h, sx, sy;
        UiLabel_extent(l, &w, &h, &sx, &sy);
        EXPECT_EQ(w, 24);
        EXPECT_EQ(h, 10);
        EXPECT_EQ(sx, 0x10000);
        EXPECT_EQ(sy, 0x10000);
        s.paint();
        EXPECT_EQ(s.at(c.left, c.top), Ui_rgb565(0xff0000));
        EXPECT_EQ(s.at(c.left + 23, c.top + 9), Ui_rgb565(0xff0000));
        EXPECT_EQ(s.at(c.left + 24, c.top), kWhite);
        EXPECT_EQ(s.at(c.left, c.top + 10), kWhite);
        UiLabel_destroy(l);
    }
}

TEST(Controls, LabelWithoutTextMeasuresAndDrawsNothing)
{
    for (const char16_t *text : {(const char16_t *)nullptr, u""}) {
        Screen s;
        const UiTextStyle style{nullptr, 10 << 16, 0x000000, {}, 0, UI_ALIGN_LEFT, UI_ALIGN_ASCENT};
        UiLabel *l = UiLabel_create(s.tree, text, &style, nullptr, 10, 10);
        ASSERT_NE(l, nullptr);
        int w = -1, h = -1, sx, sy;
        UiLabel_extent(l, &w, &h, &sx, &sy);
        EXPECT_EQ(w, 0);
        EXPECT_EQ(h, 0);
        EXPECT_FALSE(UiLabel_hit(l, 10, 10));
        s.paint();
        for (uint16_t p : s.shot.pixels)
            ASSERT_EQ(p, kWhite);
        // A text set later shows; set back to none it is gone again.
        EXPECT_EQ(UiLabel_setText(l, u"ab"), 0);
        s.paint();
        EXPECT_EQ(s.at(10, 10), 0);
        EXPECT_EQ(UiLabel_setText(l, nullptr), 0);
        s.shot.pixels.assign(s.shot.pixels.size(), kWhite);
        s.paint();
        EXPECT_EQ(s.at(10, 10), kWhite);
        UiLabel_destroy(l);
    }
}

// The fitted bubble (tool tips): a text that with its room is not narrower than the screen is
// split at the first break character at or after its middle, the run of breaks dropped; both
// lines centred, one above the other. Characters measure 6 pixels across and size 10 down.
TEST(Controls, FittedBubbleSplitsAWideTextAtTheFirstBreakAfterItsMiddle)
{
    const struct {
        const char16_t *text;
        const char16_t *first, *second; /* second null: one line */
    } cases[] = {
        {u"Fit", u"Fit", nullptr},
        {u"Fit the page to the width of the screen, then zoom", u"Fit the page to the width", u"of the screen, then zoom"},
        /* the middle inside a run of breaks: the run goes from both lines (a line feed would make the
           measure one of two lines) */
        {u"Fit the page to the width  \t\r\v  of the screen, then zoom in", u"Fit the page to the width",
         u"of the screen, then zoom in"},
        {u"Fit the page to the width of the screen at once, now", u"Fit the page to the width of",
         u"the screen at once, now"},
        {u"a b Fittingthepagetothewidthofthescreenatonceandthenzooming", u"a b Fittingthepagetothewidthofthescreenatonceandthenzooming",
         nullptr}, /* no break after the middle */
        {u"Exactly thirty eight characters wide!!", u"Exactly thirty eight", u"characters wide!!"}, /* 228 + 8 = 236: split */
        {u"Exactly thirty seven characters wide!", u"Exactly thirty seven characters wide!", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "text of " << Ustring_strlen(c.text));
        Screen s;
        UiBubble *b = UiSkin_fitLabel(s.tree, nullptr, c.text, 10, 236);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Ustring_strcmp(b->text, c.first), 0);
        if (!c.second) {
            EXPECT_EQ(b->second, nullptr);
            EXPECT_EQ(b->widget->height, 18);
            EXPECT_EQ(b->widget->width, 6 * (int)Ustring_strlen(c.first) + 8);
        } else {
            ASSERT_NE(b->second, nullptr);
            EXPECT_EQ(Ustring_strcmp(b->second, c.second), 0);
            EXPECT_EQ(b->widget->height, 36);
            const int widest = 6 * (int)std::max(Ustring_strlen(c.first), Ustring_strlen(c.second));
            EXPECT_EQ(b->widget->width, widest + 8);
            // Both lines drawn, the second 18 pixels under the first, each centred.
            UiWidget_setPosition(b->widget, 0, 100);
            s.paint();
            s.save("fitted_bubble");
            const int mid = b->widget->width / 2;
            const int secondLeft = mid - 3 * (int)Ustring_strlen(c.second);
            EXPECT_EQ(s.at(mid, 104), 0xffff);
            EXPECT_EQ(s.at(secondLeft, 122), 0xffff);
            EXPECT_EQ(s.at(secondLeft - 1, 122), Ui_rgb565(UI_BUBBLE_RGB));
            EXPECT_EQ(s.at(secondLeft, 121), Ui_rgb565(UI_BUBBLE_RGB));
        }
        UiBubble_destroy(b);
    }
    Screen s;
    EXPECT_EQ(UiSkin_fitLabel(s.tree, nullptr, u"", 10, 236), nullptr);
}

TEST(Controls, ShapeBoxKindsAndRawImageCopy)
{
    Screen s;
    // The page the display manager painted: rows padded to a multiple of 4 bytes (an odd width
    // shows the padding), a blue band from x 20 on.
    const int fbWidth = 237, fbHeight = 320;
    ASSERT_EQ(UiFrameBuffer_stride(fbWidth), 476);
    std::vector<uint8_t> fb(476 * fbHeight, 0);
    for (int y = 0; y < fbHeight; y++)
        for (int x = 20; x < fbWidth; x++) {
            const uint16_t blue = Ui_rgb565(0x0000ff);
            memcpy(&fb[y * 476 + x * 2], &blue, 2);
        }
    const UiFrameBuffer frame{fb.data(), fbWidth, fbHeight};
    UiRawImage *page = UiRawImage_create(s.tree, &frame, 100, 100, nullptr);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->widget->flags & 1, 1u);
    EXPECT_TRUE(UiRawImage_hit(page, 99, 99));
    EXPECT_FALSE(UiRawImage_hit(page, 100, 0));
    EXPECT_FALSE(UiRawImage_hit(page, 0, -1));
    UiShapeBox *filled = nullptr, *outlined = nullptr, *both = nullptr;
    const UiShapeSpec specs[] = {{130, 20, 30, 20, UI_SHAPE_FILLED, 0xc0c0c0, 0x000000},
                                 {130, 60, 30, 20, UI_SHAPE_OUTLINED, 0xc0c0c0, 0xff0000},
                                 {130, 100, 30, 20, UI_SHAPE_BOTH, 0x00ff00, 0xff0000}};
    ASSERT_EQ(UiShapeBox_create(s.tree, &filled, nullptr, &specs[0]), 0);
    ASSERT_EQ(UiShapeBox_create(s.tree, &outlined, nullptr, &specs[1]), 0);
    ASSERT_EQ(UiShapeBox_create(s.tree, &both, nullptr, &specs[2]), 0);
    int w, h, sx, sy;
    UiShapeBox_extent(both, &w, &h, &sx, &sy);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 20);
    EXPECT_EQ(sx, 0x10000);
    s.paint();
    const uint16_t grey = Ui_rgb565(0xc0c0c0), red = Ui_rgb565(0xff0000), green = Ui_rgb565(0x00ff00);
    EXPECT_EQ(s.at(130, 20), grey);
    EXPECT_EQ(s.at(145, 30), grey);
    EXPECT_EQ(s.at(130, 60), red);
    EXPECT_EQ(s.at(159, 79), red);
    EXPECT_EQ(s.at(145, 70), kWhite);
    EXPECT_EQ(s.at(130, 100), red);
    EXPECT_EQ(s.at(145, 110), green);
    // The raw image shows the frame buffer's own pixels at the same place, no further than its size.
    EXPECT_EQ(s.at(10, 10), 0);
    EXPECT_EQ(s.at(50, 99), Ui_rgb565(0x0000ff));
    EXPECT_EQ(s.at(50, 100), kWhite);
    EXPECT_EQ(s.at(100, 50), kWhite);
    // Grown past the frame buffer's width, it copies only what the frame buffer has.
    UiRawImage_setSize(page, 240, 200);
    EXPECT_TRUE(s.tree->dirty);
    s.paint();
    EXPECT_EQ(s.at(236, 150), Ui_rgb565(0x0000ff));
    EXPECT_EQ(s.at(237, 150), kWhite);
    EXPECT_EQ(s.at(100, 199), Ui_rgb565(0x0000ff));
    EXPECT_EQ(s.at(100, 200), kWhite);
    s.save("controls-shapes-rawimage");
    UiShapeBox_destroy(filled);
    UiShapeBox_destroy(outlined);
    UiShapeBox_destroy(both);
    UiRawImage_destroy(page);
}
