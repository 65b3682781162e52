// Charts of a workbook drawn through layout and the display list: charts.xls (make_charts.py,
// LibreOffice Calc) opened by the Excel agent; a sheet's charts and shapes stand over its cells
// at their anchors. Over the first sheet the column chart's bars stand in the series' colours
// with heights in the ratios of the cells they show, and the pie's slices are there; over the
// third sheet its rectangle (with its line of text) and ellipse stand where their cell anchors
// put them on the sheet's grid.
#include "bitmap.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_grid.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "drawing_engine_fixture.h"
#include "testfiles.h"
#include "font.h"
#include "image.h"
#include "layout.h"
#include "layout_view.h"
#include "sandbox.h"
#include "screenshot.h"
#include "urlservices.h"
#include "xls_agent.h"
#include "xls_chart.h"

#include <QImage>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "screen565.h"

namespace {

const int W = 240, H = 320;

std::string fixture(const std::string &name) { return readFileString(std::string(EXCEL_FIXTURES) + "/" + name); }

bool near(uint32_t c, uint32_t want, int tolerance = 24)
{
    for (int k = 0; k < 3; k++) {
        const int a = (c >> (8 * k)) & 0xFF, b = (want >> (8 * k)) & 0xFF;
        if (std::abs(a - b) > tolerance)
            return false;
    }
    return true;
}

class ChartPageTest : public SandboxedTest, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_AgentOps ops{};

    void SetUp() override
    {
        Web_installUrlServices();
        ASSERT_NO_FATAL_FAILURE(
            startEngine(EngineSetup_drawing(EXCEL_TEST_FONT_FOLDER, pathUtf16(EXCEL_TEST_IMAGE_DATA), u"ZQKXLSRENDER")));
        ASSERT_EQ(Xls_fillAgentOps(ctx, &ops), 0);
    }
    // Opens a workbook fixture, lays it out and finds its first sheet's grid.
    void openSheets(const char *name, const Edr_Grid **grid)
    {
        const std::string bytes = fixture(name);
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Doc_setAgent(doc, &ops);
        Edr_Stream *s = nullptr;
        ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/vnd.ms-excel", name, &s), 0);
        ASSERT_EQ(ops.open(ctx, &ops, nullptr, s, doc, root), 0);
        Edr_readLock(doc);
        const int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        ASSERT_EQ(rc, 0);
        *grid = nullptr;
        for (Edr_Node *body = Edr_Node_getFirstChild(root); body && !*grid; body = nullptr)
            for (Edr_Node *sheet = Edr_Node_getFirstChild(body); sheet && !*grid; sheet = sheet->next)
                for (Edr_Node *c = Edr_Node_getFirstChild(sheet); c && !*grid; c = c->next)
                    *grid = Edr_Node_getObjectData(c);
        ASSERT_NE(*grid, nullptr);
    }
    void TearDown() override
    {
        if (doc)
            Edr_Doc_release(doc);
        stopEngine();
        Web_removeUrlServices();
    }
};

} // namespace

TEST_F(ChartPageTest, BarsAndSlicesShowTheCellsValues)
{
    const std::string bytes = fixture("charts.xls");
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Doc_setAgent(doc, &ops);
    Edr_Stream *s = nullptr;
    ASSERT_EQ(Edr_Stream_createMemory(bytes.data(), bytes.size(), "application/vnd.ms-excel", "charts.xls", &s), 0);
    ASSERT_EQ(ops.open(ctx, &ops, nullptr, s, doc, root), 0);
    // The cells' body alone: the charts and shapes stand over their sheets' cells.
    int pages = 0;
    for (Edr_Node *n = Edr_Node_getFirstChild(root); n; n = n->next)
        pages += Edr_Node_getType(n) == EDR_NODE_GROUP;
    ASSERT_EQ(pages, 1);
    Edr_readLock(doc);
    const int rc = Layout_layoutDocument(doc);
    Edr_readUnlock(doc);
    ASSERT_EQ(rc, 0);

    Rect bounds;
    ASSERT_EQ(LayoutView_getBounds(nullptr, doc, 0, 0, &bounds), 0);
    const double pw = bounds.x1 / 65536.0, ph = (bounds.y1 - bounds.y0) / 65536.0;
    // Where a colour shows on the body, in the body's units: the body drawn to the screen's
    // width, band by band.
    auto locate = [&](uint32_t colour, double out[4]) {
        out[0] = out[1] = 1e9;
        out[2] = out[3] = -1;
        const double s0 = W / pw;
        for (int band = 0; band * H < ph * s0; band++) {
            TestScreen565 overview;
            const Matrix m{int32_t(s0 * 65536), 0, 0, int32_t(s0 * 65536), 0, int32_t(-band * H * 65536)};
            EXPECT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &overview.bitmap, nullptr), 0);
            for (int y = 0; y < H; y++)
                for (int x = 0; x < W; x++)
                    if (near(overview.rgb(x, y), colour, 12)) {
                        out[0] = std::min(out[0], x / s0);
                        out[1] = std::min(out[1], (y + band * H) / s0);
                        out[2] = std::max(out[2], (x + 1) / s0);
                        out[3] = std::max(out[3], (y + band * H + 1) / s0);
                    }
        }
        return out[2] >= 0;
    };
    // The part of the body from (x, y) drawn at the given scale.
    auto zoom = [&](double scale, double x, double y, TestScreen565 &screen, const char *name) {
        const Matrix m{int32_t(scale * 65536), 0, 0, int32_t(scale * 65536), int32_t(-x * scale * 65536),
                       int32_t(-y * scale * 65536)};
        ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &screen.bitmap, nullptr), 0);
        saveScreenshot(QImage(reinterpret_cast<const uchar *>(screen.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                       name);
    };
    const uint32_t barColour = 0x99CCFF;
    double barsAt[4];
    ASSERT_TRUE(locate(barColour, barsAt));
    const double scale = 0.8;
    TestScreen565 screen;
    zoom(scale, barsAt[0] - 12 / scale, barsAt[1] - 12 / scale, screen, "excel_chart_over_cells");
    const int half = W;
    // The bars in the colour the file gives both series (LibreOffice writes its area format):
    // eight runs of columns standing on one base line, each as tall as its value against the
    // tallest (20).
    struct Bar {
        int x0, x1, top, bottom;
    };
    std::vector<Bar> bars;
    for (int x = 0; x < half; x++) {
        int top = -1, bottom = -1;
        for (int y = 0; y < H / 2; y++)
            if (near(screen.rgb(x, y), barColour, 12)) {
                top = top < 0 ? y : top;
                bottom = y;
            }
        if (top < 0)
            continue;
        if (!bars.empty() && bars.back().x1 == x - 1 && std::abs(bars.back().top - top) <= 1) {
            bars.back().x1 = x;
            continue;
        }
        bars.push_back({x, x, top, bottom});
    }
    // Legend keys sit beside the plot, away from the base line the bars share.
    int base = 0;
    for (const Bar &b : bars)
        base = std::max(base, b.bottom);
    std::vector<Bar> standing;
    for (const Bar &b : bars)
        if (std::abs(b.bottom - base) <= 1 && b.x1 - b.x0 >= 1)
            standing.push_back(b);
    ASSERT_EQ(standing.size(), 8u);
    const double values[] = {12, 3, 7, 5, 20, 6, 4.5, 9};
    const double tallest = standing[4].bottom - standing[4].top + 1;
    for (int i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        EXPECT_NEAR((standing[i].bottom - standing[i].top + 1) / tallest, values[i] / 20, 0.1);
    }
    // The bars of a category stand side by side, and the categories apart.
    EXPECT_LE(standing[1].x0 - standing[0].x1, 3);
    EXPECT_GT(standing[2].x0 - standing[1].x1, 3);

    // The pie below the bars (its frame 6 cm below theirs): slices in several colours.
    const double cm = 96 / 2.54;
    TestScreen565 pie;
    zoom(scale, barsAt[0] - 12 / scale, barsAt[1] + 5 * cm, pie, "excel_pie_over_cells");
    std::map<uint32_t, int> colours;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < half; x++) {
            const uint32_t c = pie.rgb(x, y) & 0xF0F0F0;
            if (((c >> 16) & 0xFF) != ((c >> 8) & 0xFF) || ((c >> 8) & 0xFF) != (c & 0xFF))
                colours[c]++;
        }
    int slices = 0;
    for (auto &c : colours)
        slices += c.second > 30;
    EXPECT_GE(slices, 4);

    // The shapes: a red 3 by 2 cm rectangle, and a blue 2 cm circle 1 cm right of it.
    double redAt[4];
    ASSERT_TRUE(locate(0xFF0000, redAt));
    const double shapesScale = 0.75;
    TestScreen565 shapes;
    zoom(shapesScale, redAt[0] - 60 / shapesScale, redAt[1] - 40 / shapesScale, shapes, "excel_shapes_over_cells");
    auto box = [&shapes](uint32_t colour, int out[4]) {
        out[0] = W;
        out[1] = H;
        out[2] = out[3] = -1;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (near(shapes.rgb(x, y), colour, 16)) {
                    out[0] = std::min(out[0], x);
                    out[1] = std::min(out[1], y);
                    out[2] = std::max(out[2], x);
                    out[3] = std::max(out[3], y);
                }
        return out[2] >= 0;
    };
    int red[4], blue[4];
    ASSERT_TRUE(box(0xFF0000, red));
    ASSERT_TRUE(box(0x0000FF, blue));
    const double cmPx = (red[2] - red[0] + 1) / 3.0;
    EXPECT_NEAR((red[3] - red[1] + 1) / cmPx, 2.0, 0.25);
    EXPECT_NEAR((blue[2] - blue[0] + 1) / cmPx, 2.0, 0.25);
    EXPECT_NEAR((blue[3] - blue[1] + 1) / cmPx, 2.0, 0.25);
    EXPECT_NEAR((blue[0] - red[2]) / cmPx, 1.0, 0.3);
    EXPECT_NEAR(blue[1], red[1], cmPx * 0.2);
    // They stand where their anchors put them over the cells: the rectangle 1 cm right of the
    // grid's left edge and 0.5 cm below its top, on the sheet's own gridlines.
    auto inked = [&shapes](int x, int y) { return x >= 0 && y >= 0 && x < W && y < H && shapes.rgb(x, y) != 0xFFFFFF; };
    const int gridLeft = int(std::lround(red[0] - cmPx)), gridTop = int(std::lround(red[1] - 0.5 * cmPx));
    bool leftLine = false, topLine = false;
    for (int d = -2; d <= 2; d++) {
        leftLine = leftLine || (inked(gridLeft + d, red[1] + 4) && inked(gridLeft + d, red[3] - 4));
        topLine = topLine || (inked(red[0] - 6, gridTop + d) && inked(gridLeft + 6, gridTop + d));
    }
    EXPECT_TRUE(leftLine) << "no grid edge 1 cm left of the rectangle";
    EXPECT_TRUE(topLine) << "no grid edge 0.5 cm above the rectangle";
    for (int x = gridLeft + 4; x < red[0] - 4; x++)
        EXPECT_NE(shapes.rgb(x, (red[1] + red[3]) / 2), 0xFF0000u) << "red left of its anchor at " << x;
    // The rectangle's line of text, dark on the red, at the top left as its text object says
    // (LibreOffice writes left and top alignment, and no insets: its text starts at the box's
    // edge, as LibreOffice draws it).
    int dark = 0, darkTop = H, darkBottom = -1, darkLeft = W;
    for (int y = red[1]; y <= red[3]; y++)
        for (int x = red[0]; x <= red[2]; x++) {
            const uint32_t c = shapes.rgb(x, y);
            if (((c >> 16) & 0xFF) < 100 && ((c >> 8) & 0xFF) < 100 && (c & 0xFF) < 100) {
                dark++;
                darkTop = std::min(darkTop, y);
                darkBottom = std::max(darkBottom, y);
                darkLeft = std::min(darkLeft, x);
            }
        }
    EXPECT_GT(dark, 10);
    EXPECT_GT(darkTop, red[1]);
    EXPECT_LT(darkBottom, (red[1] + red[3]) / 2);
    EXPECT_GE(darkLeft, red[0]);
    EXPECT_LT(darkLeft, red[0] + (red[2] - red[0]) / 4);
    // An ellipse leaves its box's corners empty.
    EXPECT_FALSE(near(shapes.rgb(blue[0] + 1, blue[1] + 1), 0x0000FF, 16));

    // A label without characters draws nothing (its width per character is never computed).
    Edr_Node *g = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &g), 0);
    EXPECT_EQ(Xls_drawTextLine(doc, g, 0, 65536, 0, u"", 0, 9102, 1), 0);
    EXPECT_EQ(Edr_Node_getFirstChild(g), nullptr);
    Edr_Obj_release(doc, g);
}

// A worksheet drawn as a grid: calc.xls's first sheet at 72 pixels to the inch shows grey
// gridlines whose spacing is the columns' widths, and dark text inside its cells.
TEST_F(ChartPageTest, SheetDrawsGridlinesAtColumnWidthsAndTextInCells)
{
    const Edr_Grid *grid = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSheets("calc.xls", &grid));
    ASSERT_NE(grid->sheet, nullptr);
    ASSERT_EQ(grid->sheet->columns, 10); // four used, ten at least

    // Layout's unit is the pixel at 96 to the inch: drawn at three quarters, so that three
    // columns show beside the sheet's left margin.
    TestScreen565 screen;
    const double scale = 0.75;
    const Matrix m{49152, 0, 0, 49152, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &screen.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(screen.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "excel_sheet_grid");
    // Vertical gridlines: pixel columns that are grey over most of a band of rows well inside
    // the grid (below the title).
    auto grey = [](uint32_t c) {
        const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
        return std::abs(r - g) < 16 && std::abs(g - b) < 16 && r > 120 && r < 235;
    };
    int bandTop = -1;
    for (int y = 0; y < H && bandTop < 0; y++) {
        int n = 0;
        for (int x = 0; x < W; x++)
            n += grey(screen.rgb(x, y));
        if (n > W / 2)
            bandTop = y; // the grid's top line
    }
    ASSERT_GE(bandTop, 0);
    std::vector<int> lines;
    for (int x = 0; x < W; x++) {
        int n = 0;
        for (int y = bandTop; y < bandTop + 60 && y < H; y++)
            n += grey(screen.rgb(x, y));
        if (n > 40 && (lines.empty() || x > lines.back() + 1))
            lines.push_back(x);
    }
    ASSERT_GE(lines.size(), 3u);
    for (size_t i = 1; i < lines.size() && i <= 2; i++)
        EXPECT_NEAR(lines[i] - lines[i - 1], grid->sheet->columnWidths[i - 1] * 96.0 / 65536 * scale, 2.0) << "column " << i;
    // Text ink ("Item") in the first cell.
    int ink = 0;
    for (int y = bandTop + 1; y < bandTop + 18; y++)
        for (int x = lines[0] + 1; x < lines[1]; x++)
            ink += (screen.rgb(x, y) & 0xFF) < 80;
    EXPECT_GT(ink, 10);
}

// Cell formats drawn: styles.xls (make_styles.py) at half size shows B4's yellow fill one cell
// large, the teal fill of the merged B6:C7 in the palette colour the file set, starting where B4's
// does and twice as wide and tall, and B2's thick red border on column B's left edge.
TEST_F(ChartPageTest, CellFillsAndBordersShowInTheirColoursAndPlaces)
{
    const Edr_Grid *grid = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSheets("styles.xls", &grid));
    const Edr_GridSheet *sh = grid->sheet;

    TestScreen565 screen;
    const double scale = 0.5;
    const Matrix m{32768, 0, 0, 32768, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &screen.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(screen.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "excel_cell_formats");
    struct Box {
        int x0 = W, y0 = H, x1 = -1, y1 = -1;
        void add(int x, int y)
        {
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    };
    auto boxOf = [&](uint32_t colour) {
        Box b;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                if (near(screen.rgb(x, y), colour, 10))
                    b.add(x, y);
        return b;
    };
    const double px = 96.0 / 65536 * scale;
    const Box yellow = boxOf(0xFFFF00), teal = boxOf(0x129A7E), red = boxOf(0xFF0000);
    ASSERT_GE(yellow.x1, 0);
    ASSERT_GE(teal.x1, 0);
    ASSERT_GE(red.x1, 0);
    EXPECT_NEAR(yellow.x1 - yellow.x0 + 1, sh->columnWidths[1] * px, 2.5);
    EXPECT_NEAR(yellow.y1 - yellow.y0 + 1, (sh->rowBottoms[3] - sh->rowBottoms[2]) * px, 2.5);
    EXPECT_NEAR(teal.x0, yellow.x0, 1.5);
    EXPECT_NEAR(teal.x1 - teal.x0 + 1, (sh->columnWidths[1] + sh->columnWidths[2]) * px, 2.5);
    EXPECT_NEAR(teal.y1 - teal.y0 + 1, (sh->rowBottoms[6] - sh->rowBottoms[4]) * px, 2.5);
    EXPECT_NEAR(teal.y0 - yellow.y0, (sh->rowBottoms[4] - sh->rowBottoms[2]) * px, 2.5);
    // The red box around B2, two rows above B4, its lines thicker than one pixel.
    EXPECT_NEAR(red.x0, yellow.x0, 2.5);
    EXPECT_NEAR(red.y1, yellow.y0 - (sh->rowBottoms[2] - sh->rowBottoms[1]) * px, 2.5);
    int thick = 0;
    for (int x = red.x0 - 2; x <= red.x0 + 4; x++) {
        const uint32_t c = screen.rgb(x, (red.y0 + red.y1) / 2);
        thick += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) < 128;
    }
    EXPECT_GE(thick, 2);
}

// Turned cells drawn: turned.xls (make_turned.py) at three-quarter size shows C5's fill (text
// turned by 45 degrees, with borders) as a slanted band: the left end of its top row lies a row's
// height away from the left end of its bottom row, where an upright cell's fill is a rectangle.
TEST_F(ChartPageTest, TurnedCellsFillsSlantWithTheirText)
{
    const Edr_Grid *grid = nullptr;
    ASSERT_NO_FATAL_FAILURE(openSheets("turned.xls", &grid));
    const Edr_GridSheet *sh = grid->sheet;

    TestScreen565 screen;
    const double scale = 0.75;
    const Matrix m{49152, 0, 0, 49152, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 0, 0, &m, &screen.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(screen.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "excel_turned_cells");
    // Rows holding the turquoise of row 5's fills, and the leftmost such pixel of each.
    int top = -1, bottom = -1;
    std::vector<int> left(H, W);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            if (near(screen.rgb(x, y), 0xCCFFFF, 10)) {
                left[y] = std::min(left[y], x);
                if (top < 0)
                    top = y;
                bottom = y;
            }
    ASSERT_GE(top, 0);
    const double rowHeight = (sh->rowBottoms[4] - sh->rowBottoms[3]) * 96.0 / 65536 * scale;
    EXPECT_NEAR(bottom - top + 1, rowHeight, 3.0);
    // Text turned anticlockwise leans right: the top row starts further right.
    EXPECT_GT(left[top + 1], left[bottom - 1]);
    EXPECT_NEAR(left[top + 1] - left[bottom - 1], rowHeight - 2, 4.0);
    // The yellow of row 3's own format runs across the row, broken only by B3's own cell.
    int yellowRows = 0;
    for (int y = 0; y < H; y++)
        yellowRows += near(screen.rgb(W - 2, y), 0xFFFF00, 10);
    EXPECT_NEAR(yellowRows, (sh->rowBottoms[2] - sh->rowBottoms[1]) * 96.0 / 65536 * scale, 3.0);
}
