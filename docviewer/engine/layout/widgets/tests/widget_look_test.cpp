// What the built-in looks draw on a laid-out page: a list box's scroll-bar arrows show above
// their button's bevels, a push button's bevels are bands a twentieth of its box wide.
#include "html_fixture.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "layout_install.h"
#include "layout_item.h"
#include "layout_view.h"
#include "screenshot.h"
#include "widget.h"

namespace {

class WidgetLook : public HtmlLayoutTest {
protected:
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        Layout_installDisplayServices(); /* widget items draw through layout */
    }
};

} // namespace

// The up arrow is drawn in the button's own grey (128) over the bevels: at the middle of the
// triangle the pixel is that grey, not the button's lighter inner face (160 at alpha 192).
TEST_F(WidgetLook, ScrollBarArrowsShowAboveTheirBevels)
{
    ASSERT_EQ(Render_createState(ctx), 0);
    std::string options;
    for (int i = 0; i < 10; i++)
        options += "<option>option " + std::to_string(i);
    Edr_Doc *d = parse("<body style='margin: 0'><select size=4 style='width: 200px; height: 120px'>" + options +
                       "</select></body>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
    Bitmap bitmap{};
    bitmap.width = 240;
    bitmap.height = 320;
    bitmap.stride = 480;
    bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    bitmap.format = 4;
    bitmap.unitScale = 0x10000;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                   "widgets_scrollbar_arrows");
    Edr_Node *select = nullptr;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
        if (!select && Widget_ofNode(n))
            select = n;
    });
    ASSERT_NE(select, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const DisplayItem *item = nullptr;
    for (DisplayItem *it = v->items; it; it = it->next)
        if (it->node == select && Layout_itemKind(it) == ITEM_KIND_WIDGET)
            item = it;
    ASSERT_NE(item, nullptr);
    const double right = Layout_toPx(item->originX + item->box.x1), top = -Layout_toPx(item->originY + item->box.y1);
    // The bar is 10 points wide at the right; its up arrow is the square at its top, the
    // triangle's middle 0.5 across and about 0.58 down.
    const double side = 9102.0 / 65536 * 96;
    const int cx = int(right - side + side * 0.5), cy = int(top + side * 0.58);
    std::vector<int> greys;
    for (int y = cy - 1; y <= cy + 1; y++)
        for (int x = cx - 1; x <= cx + 1; x++) {
            ASSERT_TRUE(x >= 0 && x < 240 && y >= 0 && y < 320);
            const uint16_t p = pixels[size_t(y) * 240 + size_t(x)];
            greys.push_back(((p >> 5) & 63) * 255 / 63);
        }
    std::sort(greys.begin(), greys.end());
    EXPECT_NEAR(greys[4], 128, 6) << "the arrow is hidden under the button's face";
    Render_destroyState(ctx);
}

// A text field's outline is its border item stroked inside its box: the 0.01-inch grey line
// darkens the box's first pixel column and row, and the page just outside stays white.
TEST_F(WidgetLook, ATextFieldsOutlineLiesInsideItsBox)
{
    ASSERT_EQ(Render_createState(ctx), 0);
    Edr_Doc *d = parse("<body style='margin: 0'><div style='padding: 20px'><input style='width: 120px; height: 30px'>"
                       "</div></body>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
    Bitmap bitmap{};
    bitmap.width = 240;
    bitmap.height = 320;
    bitmap.stride = 480;
    bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    bitmap.format = 4;
    bitmap.unitScale = 0x10000;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                   "widgets_text_field_outline");
    Edr_Node *input = nullptr;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
        if (!input && Widget_ofNode(n))
            input = n;
    });
    ASSERT_NE(input, nullptr);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    const DisplayItem *item = nullptr;
    for (DisplayItem *it = v->items; it; it = it->next)
        if (it->node == input && Layout_itemKind(it) == ITEM_KIND_WIDGET)
            item = it;
    ASSERT_NE(item, nullptr);
    const int left = int(Layout_toPx(item->originX + item->box.x0) + 0.5);
    const int top = int(-Layout_toPx(item->originY + item->box.y1) + 0.5);
    const int bottom = int(-Layout_toPx(item->originY + item->box.y0) + 0.5);
    ASSERT_TRUE(left > 2 && top > 2 && bottom < 318 && bottom > top + 4);
    auto grey = [&](int x, int y) { return ((pixels[size_t(y) * 240 + size_t(x)] >> 5) & 63) * 255 / 63; };
    const int mid = (top + bottom) / 2;
    EXPECT_LT(grey(left, mid), 235) << "the outline's left edge";
    EXPECT_GT(grey(left - 1, mid), 250) << "nothing left of the box";
    EXPECT_LT(grey(left + 10, top), 235) << "the outline's top edge";
    EXPECT_GT(grey(left + 10, top - 1), 250) << "nothing above the box";
    EXPECT_GT(grey(left + 10, mid), 250) << "the field is white inside";
    Render_destroyState(ctx);
}

// A push button's bevels are bands a twentieth of its box wide (0.05 inch on a one-inch button):
// light along the left and top, dark along the right and bottom, around its inner face. Measured
// across the middle of buttons of three sizes: each band is as wide as a twentieth of the side.
TEST_F(WidgetLook, PushButtonBevelsAreATwentiethOfTheBox)
{
    ASSERT_EQ(Render_createState(ctx), 0);
    for (int side : {48, 96, 192}) {
        SCOPED_TRACE(side);
        const std::string px = std::to_string(side) + "px";
        Edr_Doc *d = parse("<body style='margin: 0'><input type=button value='' style='width: " + px + "; height: " + px +
                           "'></body>");
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
        ASSERT_EQ(layoutPage(d), 0);
        std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
        Bitmap bitmap{};
        bitmap.width = 240;
        bitmap.height = 320;
        bitmap.stride = 480;
        bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
        bitmap.format = 4;
        bitmap.unitScale = 0x10000;
        const Matrix m{65536, 0, 0, 65536, 0, 0};
        ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
        if (side == 96)
            saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                           "widgets_button_bevels");
        Edr_Node *button = nullptr;
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (!button && Widget_ofNode(n))
                button = n;
        });
        ASSERT_NE(button, nullptr);
        const DisplayItem *item = nullptr;
        for (DisplayItem *it = pageView(d)->items; it; it = it->next)
            if (it->node == button && Layout_itemKind(it) == ITEM_KIND_WIDGET)
                item = it;
        ASSERT_NE(item, nullptr);
        const int x0 = int(std::lround(Layout_toPx(item->originX + item->box.x0)));
        const int x1 = int(std::lround(Layout_toPx(item->originX + item->box.x1)));
        const int y0 = int(std::lround(-Layout_toPx(item->originY + item->box.y1)));
        const int y1 = int(std::lround(-Layout_toPx(item->originY + item->box.y0)));
        ASSERT_NEAR(x1 - x0, side, 2);
        ASSERT_NEAR(y1 - y0, side, 2);
        auto grey = [&](int x, int y) {
            const uint16_t p = pixels[size_t(y) * 240 + size_t(x)];
            return ((p >> 5) & 63) * 255 / 63;
        };
        // Along the middle row: the light band, the face, the dark band.
        const int mid = (y0 + y1) / 2, face = grey((x0 + x1) / 2, mid);
        const int light = grey(x0 + 1, mid), dark = grey(x1 - 2, mid);
        EXPECT_GT(light, face + 10);
        EXPECT_LT(dark, face - 10);
        int lightBand = 0, darkBand = 0;
        while (x0 + lightBand < x1 && std::abs(grey(x0 + lightBand, mid) - light) <= 8)
            lightBand++;
        while (x1 - 1 - darkBand > x0 && std::abs(grey(x1 - 1 - darkBand, mid) - dark) <= 8)
            darkBand++;
        EXPECT_NEAR(lightBand, side / 20.0, 1.5);
        EXPECT_NEAR(darkBand, side / 20.0, 1.5);
        // Down the middle column: light at the top, dark at the bottom.
        const int col = (x0 + x1) / 2;
        EXPECT_NEAR(grey(col, y0 + 1), light, 8);
        EXPECT_NEAR(grey(col, y1 - 2), dark, 8);
    }
    Render_destroyState(ctx);
}
