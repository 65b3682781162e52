// The real program under Xvfb showing a page of tables, against headless Chromium's render of the
// same page in a window 240 pixels wide: each cell, painted a colour of its own, covers the same
// rectangle on both screens (the program's page starts below its 24-pixel title band).
#include "peerskip.h"
#include "app_internal.h"
#include "chromium.h"
#include "viewerfixture.h"

#include <QColor>
#include <QRect>

#include <cstring>
#include <map>
#include <vector>

namespace {

enum { VIEW_TOP = 24 };

// Cells sized by their content (boxes of fixed sizes, so that no font's metrics enter), with
// spans, spacing and padding; then a table of the page's width with percentage columns. The black
// table background shows the spacing between the cells. Colours are pure or half channels, which
// the phone's 16-bit screen keeps within a few steps.
const char kPage[] =
    "<!DOCTYPE html><html><body style='margin:0;background:#fff'>"
    "<table cellspacing=4 cellpadding=3 style='background:#000'>"
    "<tr><td colspan=2 bgcolor=#ff0000 height=30><div style='width:100px;height:10px'></div></td>"
    "<td rowspan=2 bgcolor=#00ff00><div style='width:40px;height:20px'></div></td></tr>"
    "<tr><td bgcolor=#0000ff><div style='width:30px;height:40px'></div></td>"
    "<td bgcolor=#ffff00 width=60><div style='width:20px;height:10px'></div></td></tr>"
    "<tr><td bgcolor=#ff00ff colspan=3><div style='height:20px'></div></td></tr>"
    "</table>"
    "<div style='height:10px'></div>"
    "<table width=100% cellspacing=2 cellpadding=0 style='background:#000'><tr>"
    "<td width=25% bgcolor=#00ffff><div style='height:24px'></div></td>"
    "<td bgcolor=#ff8000><div style='height:24px'></div></td>"
    "<td width=40% bgcolor=#8000ff><div style='height:24px'></div></td></tr></table>"
    "</body></html>";

const std::map<std::string, QColor> kCells = {
    {"red", QColor(0xff, 0, 0)},       {"green", QColor(0, 0xff, 0)},    {"blue", QColor(0, 0, 0xff)},
    {"yellow", QColor(0xff, 0xff, 0)}, {"magenta", QColor(0xff, 0, 0xff)}, {"cyan", QColor(0, 0xff, 0xff)},
    {"orange", QColor(0xff, 0x80, 0)}, {"purple", QColor(0x80, 0, 0xff)}};

// The bounding rectangle of the pixels of a colour (each channel within 24 steps) from row top
// down; null when none.
QRect cellRect(const QImage &img, const QColor &c, int top)
{
    QRect r;
    for (int y = top; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++) {
            const QColor p = img.pixelColor(x, y);
            if (std::abs(p.red() - c.red()) <= 24 && std::abs(p.green() - c.green()) <= 24 &&
                std::abs(p.blue() - c.blue()) <= 24)
                r |= QRect(x, y, 1, 1);
        }
    return r;
}

class ViewerTable : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb or ImageMagick's import");
        if (chromiumPath().empty())
            SUITE_SKIP_MISSING_PEER("chromium");
        ViewerFixture::SetUp();
    }
};

} // namespace

// Tolerance 2 px for each edge: the browser snaps cell edges to whole device pixels while the
// engine carries them in 1/65536 inch and the display rounds them where it draws, so an edge of a
// percentage column (fractional on both sides) can fall a pixel either way on each; any real
// difference in the table's layout (a spacing, padding or span taken wrong) moves edges by 3 px
// or more.
TEST_F(ViewerTable, ATableShowsWhereChromiumDrawsIt)
{
    sandbox.writeFile("table.html", kPage);
    TestSandbox box;
    const QImage reference = chromiumScreenshot(box, chromiumPath(), kPage, "table-chromium");
    ASSERT_FALSE(reference.isNull()) << "the browser made no screenshot";
    saveScreenshot(reference, "docviewer-table-chromium");
    std::map<std::string, QRect> want;
    for (const auto &[name, colour] : kCells) {
        want[name] = cellRect(reference, colour, 0);
        ASSERT_FALSE(want[name].isNull()) << name << " is not in the browser's render";
    }

    start({"table.html"});
    ASSERT_TRUE(waitForVisit("table.html")) << "the viewer never reported the page loaded";
    // Then the cells are awaited where the browser has them, each look's rectangles kept for the
    // messages. Two equal shots in a row are not enough: the page is first laid out for the whole
    // screen, before the window's own size request is applied, and that layout, taller than the
    // view, shows the scroll bar over the purple cell's right end until the page is laid out again
    // for the window; on a loaded machine that takes seconds, past two shots and past the load's
    // report, which can come first.
    std::map<std::string, QRect> got;
    waitForScreen([&] { return screenshot("table"); }, [&](const QImage &img) {
        bool placed = true;
        for (const auto &[name, colour] : kCells) {
            const QRect &g = got[name] = cellRect(img, colour, VIEW_TOP).translated(0, -VIEW_TOP), &w = want[name];
            placed = placed && !g.isNull() && std::abs(g.left() - w.left()) <= 2 && std::abs(g.top() - w.top()) <= 2 &&
                     std::abs(g.right() - w.right()) <= 2 && std::abs(g.bottom() - w.bottom()) <= 2;
        }
        return placed;
    }, std::chrono::seconds(90));
    for (const auto &[name, colour] : kCells) {
        const QRect &g = got[name], &w = want[name];
        ASSERT_FALSE(g.isNull()) << name << " never showed";
        EXPECT_LE(std::abs(g.left() - w.left()), 2) << name << " left: " << g.left() << " against " << w.left();
        EXPECT_LE(std::abs(g.top() - w.top()), 2) << name << " top: " << g.top() << " against " << w.top();
        EXPECT_LE(std::abs(g.right() - w.right()), 2) << name << " right: " << g.right() << " against " << w.right();
        EXPECT_LE(std::abs(g.bottom() - w.bottom()), 2) << name << " bottom: " << g.bottom() << " against " << w.bottom();
    }
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

namespace {

// Short lines (none wraps on either side) in one face by family name, with margins, a heading and
// a list; the rows that hold ink come in one band for each line.
const char kTextPage[] =
    "<!DOCTYPE html><html><body style=\"margin:6px 8px;font-family:'DejaVu Sans';font-size:14px;"
    "line-height:20px;color:#000;background:#fff\">"
    "<h1 style='font-size:22px;line-height:30px;margin:0 0 8px'>Heading</h1>"
    "<p style='margin:0 0 10px'>First line of text</p>"
    "<p style='margin:0 0 10px'>Second paragraph</p>"
    "<ul style='margin:0;padding-left:24px'><li>one item</li><li>another item</li></ul>"
    "<p style='margin:12px 0 0'>After the list</p>"
    "</body></html>";

// Bands of consecutive rows holding ink (dark pixels) from row top down, as (first, last) rows
// counted from top; stops at row bottom.
std::vector<std::pair<int, int>> inkBands(const QImage &img, int top, int bottom)
{
    std::vector<std::pair<int, int>> bands;
    bool in = false;
    for (int y = top; y < bottom && y < img.height(); y++) {
        bool ink = false;
        for (int x = 2; x < img.width() - 2 && !ink; x++) /* not the page frame's edges */
            ink = qGray(img.pixel(x, y)) < 128;
        if (ink && !in)
            bands.push_back({y - top, y - top});
        if (ink)
            bands.back().second = y - top;
        in = ink;
    }
    return bands;
}

} // namespace

// Tolerance 2 px for each band's first and last row: both sides set the text in DejaVu Sans, but
// the browser's rasteriser hints and antialiases differently from the engine's, which moves a
// glyph's faint top or bottom row by a pixel; a line placed wrong (a margin, the line height or a
// list item's place) moves its band by more.
TEST_F(ViewerTable, TextRowsHoldInkWhereChromiumsDo)
{
    sandbox.writeFile("text.html", kTextPage);
    TestSandbox box;
    const QImage reference = chromiumScreenshot(box, chromiumPath(), kTextPage, "text-chromium");
    ASSERT_FALSE(reference.isNull()) << "the browser made no screenshot";
    saveScreenshot(reference, "docviewer-text-chromium");
    const auto want = inkBands(reference, 0, 240);
    ASSERT_EQ(want.size(), 6u) << "six lines in the browser's render";
    start({"text.html"});
    std::vector<std::pair<int, int>> got;
    QImage last;
    const QImage shot = waitForScreen([&] { return screenshot("text"); }, [&](const QImage &img) {
        const bool still = img == last;
        last = img;
        got = inkBands(img, VIEW_TOP, VIEW_TOP + 240);
        return still && got.size() == want.size();
    });
    ASSERT_FALSE(shot.isNull()) << "the page never showed its six lines (" << got.size() << " bands)";
    for (size_t k = 0; k < want.size(); k++) {
        EXPECT_LE(std::abs(got[k].first - want[k].first), 2)
            << "line " << k << " starts at row " << got[k].first << " against " << want[k].first;
        EXPECT_LE(std::abs(got[k].second - want[k].second), 2)
            << "line " << k << " ends at row " << got[k].second << " against " << want[k].second;
    }
}
