// A page drawn in parts (the display manager's columns and bands) equals the same parts of the
// page drawn whole: each part is a window on the whole screen's pixels with the page's matrix
// moved by the window's top-left corner, at scale 1 and at a scale that puts the page's edges
// between pixels. The comparison is exact: a part is the same page at the same place, so any
// pixel that differs is a drawing that depends on where the part begins.
#include "engine_draw_fixture.h"

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "displaylist.h"
#include "font.h"
#include "layout_view.h"
#include "screenshot.h"

#include "placed_drawing.h"
#include "screen565.h"

namespace {

enum { W = 240, H = 320 };

// The screen's pixels inside the window (x0, y0)-(x1, y1) as a bitmap of the window's size.
Bitmap window(TestScreen565 &s, int x0, int y0, int x1, int y1)
{
    Bitmap b = s.bitmap;
    b.pixels = s.bitmap.pixels + (size_t)y0 * s.bitmap.stride + (size_t)x0 * 2;
    b.width = x1 - x0;
    b.height = y1 - y0;
    return b;
}

struct Part {
    int x0, y0, x1, y1;
};

// Columns of the given width starting at x = offset (the first one narrower), and the same for rows.
std::vector<Part> columns(int width, int offset)
{
    std::vector<Part> r;
    for (int x = 0; x < W; x = x < offset ? offset : x + width)
        r.push_back(Part{x, 0, std::min<int>(W, x < offset ? offset : x + width), H});
    return r;
}
std::vector<Part> rows(int height, int offset)
{
    std::vector<Part> r;
    for (int y = 0; y < H; y = y < offset ? offset : y + height)
        r.push_back(Part{0, y, W, std::min<int>(H, y < offset ? offset : y + height)});
    return r;
}

} // namespace

class StripsTest : public EngineDrawTest<HtmlLayoutTest> {
protected:
    // The number of pixels where the page drawn part by part differs from the page drawn whole.
    int partsDiffer(Edr_Doc *d, const Matrix &m, const std::vector<Part> &parts, const std::string &name)
    {
        TestScreen565 whole, pieced;
        EXPECT_EQ(LayoutView_render(nullptr, d, 1, 0, &m, &whole.bitmap, nullptr), 0);
        for (const Part &p : parts) {
            Bitmap b = window(pieced, p.x0, p.y0, p.x1, p.y1);
            Matrix moved = m;
            moved.tx -= p.x0 * 65536;
            moved.ty -= p.y0 * 65536;
            EXPECT_EQ(LayoutView_render(nullptr, d, 1, 0, &moved, &b, nullptr), 0);
        }
        int n = 0;
        for (size_t i = 0; i < whole.pixels.size(); i++)
            n += whole.pixels[i] != pieced.pixels[i];
        if (n) {
            saveScreenshot(QImage(reinterpret_cast<const uchar *>(whole.pixels.data()), W, H, W * 2,
                                  QImage::Format_RGB16),
                           ("layout_strips_" + name + "_whole").c_str());
            saveScreenshot(QImage(reinterpret_cast<const uchar *>(pieced.pixels.data()), W, H, W * 2,
                                  QImage::Format_RGB16),
                           ("layout_strips_" + name + "_parts").c_str());
        }
        // A blank screen would prove nothing.
        int ink = 0;
        for (uint16_t p : whole.pixels)
            ink += p != 0xFFFF;
        EXPECT_GT(ink, W * H / 20) << name;
        return n;
    }
};

TEST_F(StripsTest, AnHtmlPageDrawnInColumnsAndBandsEqualsItsWholeDrawing)
{
    std::string body;
    const char *colours[] = {"#c03030", "#30a050", "#3050c0", "#d0a020"};
    for (int i = 0; i < 8; i++) {
        body += "<p>Paragraph " + std::to_string(i) + ": some words that wrap over two or three lines.</p>";
        body += "<div style='width:" + std::to_string(60 + 25 * (i % 5)) + "px;height:" +
                std::to_string(17 + i) + "px;margin-left:" + std::to_string(7 * (i % 7)) + "px;background:" +
                colours[i % 4] + ";border:" + std::to_string(1 + i % 3) + "px solid #202020'></div>";
    }
    Edr_Doc *page = nullptr;
    {
        page = parse("<!DOCTYPE html><html><body style='margin:8px;font:16px \"DejaVu Sans\";color:black'>" +
                     body + "</body></html>");
        ASSERT_NE(page, nullptr);
        ASSERT_EQ(Layout_setViewSize(ctx, page, W, H), 0);
        ASSERT_EQ(layoutPage(page), 0);
    }
    struct Case {
        const char *name;
        double scale, panX, panY;
    } cases[] = {{"scale1", 1, 0, 0}, {"scale1pan", 1, 3, 57}, {"scale169", 1.69, 0, 0},
                 {"scale169pan", 1.69, 31, 123}, {"scale07", 0.7, 0, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix m{int32_t(c.scale * 65536), 0, 0, int32_t(c.scale * 65536), int32_t(-c.panX * 65536),
                       int32_t(-c.panY * 65536)};
        EXPECT_EQ(partsDiffer(page, m, columns(40, 30), std::string(c.name) + "_columns"), 0);
        EXPECT_EQ(partsDiffer(page, m, rows(37, 13), std::string(c.name) + "_rows"), 0);
        EXPECT_EQ(partsDiffer(page, m, {{0, 0, W, 100}, {0, 100, 101, 211}, {101, 100, W, 211}, {0, 211, W, H}},
                              std::string(c.name) + "_tiles"),
                  0);
    }
}

TEST_F(StripsTest, WholePixelsMovedFromTheMatrixToTheDeviceOriginDrawTheSamePixels)
{
    // A block whose overflow is clipped, text with underlined and struck words, backgrounds,
    // borders of several widths, dashed and rounded: the same pixels wherever the page's
    // coordinates lie against zero, since a drawing pass puts the page's place in the device
    // origin. (A line of this page landed a pixel off when its place was converted to the font's
    // units whole.)
    std::string body = "<div style='width:90px;height:30px;overflow:hidden;background:#e0e0f0'>Clipped text "
                       "that runs on past the box's edge and under it</div>";
    const char *colours[] = {"#c03030", "#30a050", "#3050c0", "#d0a020"};
    for (int i = 0; i < 4; i++) {
        body += "<p>Paragraph " + std::to_string(i) + ": <u>words</u> over a <s>line</s> or two.</p>";
        body += "<div style='width:" + std::to_string(60 + 25 * (i % 5)) + "px;height:" + std::to_string(13 + i) +
                "px;margin-left:" + std::to_string(7 * (i % 7)) + "px;background:" + colours[i % 4] + ";border:" +
                std::to_string(1 + i % 3) + "px " + (i % 2 ? "dashed" : "solid") + " #202020;border-radius:" +
                std::to_string(2 + 4 * i) + "px'></div>";
    }
    Edr_Doc *page = parse("<!DOCTYPE html><html><body style='margin:8px;font:15px \"DejaVu Sans\";color:black'>" +
                          body + "</body></html>");
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, page, W, H), 0);
    ASSERT_EQ(layoutPage(page), 0);
    struct Place {
        double scale, panX, panY;
    } places[] = {{1, 0, -9}, {1, -0.41, -9.37}, {1, -1.77, -23.81}, {1.69, 0, -9}, {1.69, -2.29, -31.55},
                  {0.7, 0, -9}, {0.7, -0.83, -4.62}};
    for (const Place &p : places) {
        const double scale = p.scale;
        const Matrix m{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), int32_t(p.panX * 65536),
                       int32_t(p.panY * 65536)};
        TestScreen565 base;
        PlacedDrawing_draw(ctx, page, m, 0, 0, base);
        for (const auto &steps : PlacedDrawing_moves(H)) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " at " + std::to_string(p.panX) + "," +
                         std::to_string(p.panY) + ", " + std::to_string(steps.first * 3) + "," +
                         std::to_string(steps.second * 3) + " px moved into the matrix");
            TestScreen565 moved;
            PlacedDrawing_draw(ctx, page, m, steps.first, steps.second, moved);
            int first = -1;
            const int differ = PlacedDrawing_differ(base, moved, &first);
            EXPECT_EQ(differ, 0) << "first at (" << first % W << ", " << first / W << ")";
            if (differ) {
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(base.pixels.data()), W, H, W * 2,
                                      QImage::Format_RGB16),
                               "layout_html_origin_base");
                saveScreenshot(QImage(reinterpret_cast<const uchar *>(moved.pixels.data()), W, H, W * 2,
                                      QImage::Format_RGB16),
                               "layout_html_origin_moved");
            }
        }
        int ink = 0;
        for (uint16_t p : base.pixels)
            ink += p != 0xFFFF;
        EXPECT_GT(ink, W * H / 20) << "too little drawn to compare";
    }
}
