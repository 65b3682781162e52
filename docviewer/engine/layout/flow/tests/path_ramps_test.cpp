// Paths in the flow: gradient fills against librsvg (wherever a path lies in its own coordinates,
// its ramp runs across the path's box as the same gradient does in SVG), and path data or paint
// a document may carry malformed.
#include "layout_fixture.h"

#include <QFile>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cmath>

#include "flow_path.h"
#include "layout_item.h"
#include "layout_view.h"
#include "path.h"
#include "sandbox.h"
#include "screenshot.h"
#include "shapeitems.h"

#include "screen565.h"

void StyleValues_installPayloadOps(void);

namespace {

enum { W = TestScreen565::W, H = TestScreen565::H, DIV = 37, SPAN = 0 };

// A gradient record: eight header words (kind, geometry in box units with y down, flag), the
// stop count and two stops.
struct RampWords {
    uint32_t w[13];
    RampWords(int kind, const int32_t geo[4], int flag, const uint8_t from[4], const uint8_t to[4])
    {
        const uint32_t head[9] = {1, 0, (uint32_t)kind, (uint32_t)geo[0], (uint32_t)geo[1], (uint32_t)geo[2],
                                  (uint32_t)geo[3], (uint32_t)flag, 2};
        memcpy(w, head, sizeof head);
        w[9] = 0;
        memcpy(&w[10], from, 4);
        w[11] = 0x10000;
        memcpy(&w[12], to, 4);
    }
};

double px(LayoutUnit u) { return u * 96.0 / 65536; }

} // namespace

class PathRampTest : public LayoutTest {
protected:
    void SetUp() override
    {
        LayoutTest::SetUp();
        StyleValues_installPayloadOps();
        ASSERT_EQ(Render_createState(ctx), 0);
        ASSERT_EQ(Layout_setViewSize(ctx, doc, W, H), 0);
    }
    void TearDown() override
    {
        Render_destroyState(ctx);
        LayoutTest::TearDown();
    }
    // A rectangle path of its own coordinates (CSS pixels, y up) under parent, filled with ramp.
    Edr_Node *rampRectangle(Edr_Node *parent, const RampWords &ramp, double x0, double y0, double w, double h)
    {
        Edr_Node *g = group(parent, SPAN);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PATH_PROP_PAINT_MODE, PATH_PAINT_GRADIENT);
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        memset(&v, 0, sizeof v);
        v.property = PATH_PROP_GRADIENT;
        v.type = PATH_STYLE_GRADIENT;
        v.v1 = (intptr_t)ramp.w;
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        Path *p = nullptr;
        EXPECT_EQ(Path_create(&p, EDR_PATH_CHECK), 0);
        const double pts[4][2] = {{x0, y0}, {x0 + w, y0}, {x0 + w, y0 + h}, {x0, y0 + h}};
        for (int i = 0; i < 4; i++) {
            const int32_t ux = (int32_t)std::lround(pts[i][0] * 65536 / 96), uy = (int32_t)std::lround(pts[i][1] * 65536 / 96);
            EXPECT_EQ(i ? Path_lineTo(p, ux, uy) : Path_moveTo(p, ux, uy), 0);
        }
        EXPECT_EQ(Path_close(p), 0);
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewPath(doc, g, EDR_POS_LAST_CHILD, &n, p), 0);
        held.push_back(n);
        return n;
    }
    // A path of points (document units, y up) under parent, painted in mode: stroke width in
    // document units, a gradient record's words or none; closed when asked.
    Edr_Node *rawPath(Edr_Node *parent, const std::vector<std::pair<int32_t, int32_t>> &points, bool close, int mode,
                      int32_t strokeWidth, const uint32_t *gradient)
    {
        Edr_Node *g = group(parent, SPAN);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initKeyword(&v, PATH_PROP_PAINT_MODE, (uint16_t)mode);
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PATH_PROP_STROKE_WIDTH, strokeWidth);
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        if (gradient) {
            memset(&v, 0, sizeof v);
            v.property = PATH_PROP_GRADIENT;
            v.type = PATH_STYLE_GRADIENT;
            v.v1 = (intptr_t)gradient;
            EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        }
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        Path *p = nullptr;
        EXPECT_EQ(Path_create(&p, EDR_PATH_CHECK), 0);
        for (size_t i = 0; i < points.size(); i++)
            EXPECT_EQ(i ? Path_lineTo(p, points[i].first, points[i].second) : Path_moveTo(p, points[i].first, points[i].second), 0);
        if (close) {
            EXPECT_EQ(Path_close(p), 0);
        }
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewPath(doc, g, EDR_POS_LAST_CHILD, &n, p), 0);
        held.push_back(n);
        return n;
    }
    std::vector<DisplayItem *> itemsOf(Edr_Node *node)
    {
        std::vector<DisplayItem *> r;
        for (DisplayItem *i : items(view()))
            if (i->node == node)
                r.push_back(i);
        return r;
    }
    // Absolute bounds in CSS pixels, y down: left, top, right, bottom.
    std::array<double, 4> box(const DisplayItem *i)
    {
        const Rect b = Layout_itemBounds(i);
        return {px(b.x0), -px(b.y1), px(b.x1), -px(b.y0)};
    }
};

// Gradients follow their shape's box wherever the path lies in its own coordinates: black-to-white
// ramps (linear across, upward and along both diagonals, radial with separate and with one scale,
// off centre) on paths whose boxes do not start at their origin. Along rows and columns through
// every shape the places where the ramp passes mid-grey are where librsvg puts them, to within a
// pixel and a half: a ramp shifted, turned or stretched by a few pixels moves them.
TEST_F(PathRampTest, RampsLieWhereLibrsvgPutsThem)
{
    const uint8_t black[4] = {0, 0, 0, 255}, white[4] = {255, 255, 255, 255};
    struct Case {
        int kind;
        int32_t geo[4];
        int flag;
        double x0, y0, w, h;    /* the path's own rectangle, CSS pixels, y up */
        const char *svg;        /* the same ramp for librsvg; a centre and radius in pixels where asked */
    } cases[] = {
        {0, {0, 0, 0x10000, 0}, 0, 12, 8, 100, 40, "<linearGradient id='{id}' x1='0' y1='0' x2='1' y2='0'>"},
        {0, {0, 0x10000, 0, 0}, 0, 5, 3, 40, 40, "<linearGradient id='{id}' x1='0' y1='1' x2='0' y2='0'>"},
        {0, {0, 0, 0x10000, 0x10000}, 1, 20, 10, 60, 60, "<linearGradient id='{id}' x1='0' y1='0' x2='1' y2='1'>"},
        {0, {0, 0, 0x10000, 0x10000}, 0, -30, 4, 60, 60, "<linearGradient id='{id}' x1='0' y1='1' x2='1' y2='0'>"},
        {1, {0x4000, 0xC000, 0x8000, 0}, 0, 7, 9, 100, 50,
         "<radialGradient id='{id}' cx='0.25' cy='0.75' r='0.5'>"},
        {2, {0x8000, 0x4000, 0x8000, 0}, 0, 3, -6, 100, 50,
         "<radialGradient id='{id}' gradientUnits='userSpaceOnUse' cx='{cx}' cy='{cy}' r='{r}'>"},
    };
    std::vector<RampWords> words;
    for (const Case &c : cases)
        words.emplace_back(c.kind, c.geo, c.flag, black, white);
    // Two shapes a line, a space between them, each line its own block.
    std::vector<Edr_Node *> nodes;
    Edr_Node *block = nullptr;
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        if (k % 2 == 0)
            block = group(section, DIV, "margin-left: 10px; margin-top: 12px");
        nodes.push_back(rampRectangle(block, words[k], c.x0, c.y0, c.w, c.h));
        if (k % 2 == 0)
            text(block, " ");
    }
    ASSERT_EQ(layout(), 0);

    QString svg = QString("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                          "<rect width='100%' height='100%' fill='white'/>")
                      .arg(W)
                      .arg(H);
    std::vector<std::array<double, 4>> boxes;
    for (size_t k = 0; k < std::size(cases); k++) {
        const auto got = itemsOf(nodes[k]);
        ASSERT_EQ(got.size(), 1u) << k;
        const auto b = box(got[0]);
        boxes.push_back(b);
        const double w = b[2] - b[0], h = b[3] - b[1];
        const QString id = QString("g%1").arg(k);
        const Case &c = cases[k];
        svg += "<defs>" +
               QString(c.svg)
                   .replace("{id}", id)
                   .replace("{cx}", QString::number(b[0] + w * c.geo[0] / 65536.0, 'f', 3))
                   .replace("{cy}", QString::number(b[1] + h * c.geo[1] / 65536.0, 'f', 3))
                   .replace("{r}", QString::number(std::max(w, h) * c.geo[2] / 65536.0, 'f', 3)) +
               "<stop offset='0' stop-color='black'/><stop offset='1' stop-color='white'/>" +
               (c.kind ? "</radialGradient>" : "</linearGradient>") + "</defs>";
        svg += QString("<rect x='%1' y='%2' width='%3' height='%4' fill='url(#%5)'/>")
                   .arg(b[0], 0, 'f', 3)
                   .arg(b[1], 0, 'f', 3)
                   .arg(w, 0, 'f', 3)
                   .arg(h, 0, 'f', 3)
                   .arg(id);
    }
    svg += "</svg>";

    TestSandbox sandbox;
    const QString svgPath = sandbox.path("ramps.svg"), pngPath = sandbox.path("ramps.png");
    QFile f(svgPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(svg.toUtf8());
    f.close();
    QProcess rsvg;
    rsvg.start("rsvg-convert", {"-o", pngPath, svgPath});
    ASSERT_TRUE(rsvg.waitForFinished(120000));
    ASSERT_EQ(rsvg.exitCode(), 0) << rsvg.readAllStandardError().toStdString();
    const QImage theirs = QImage(pngPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(theirs.width(), W);
    TestScreen565 s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_path_ramps");

    // Along rows and columns inside each shape (two pixels in from its edges) the places where the
    // ramp's red channel passes 128, between pixels. A clean passage, from 100 or below to 156 or
    // above (or back), must have a passage of the other image within a pixel and a half; where a
    // ramp only grazes mid-grey the two may differ.
    struct Passage {
        double at;
        bool clean;
    };
    auto passages = [](auto red, int from, int to) {
        std::vector<int> v;
        for (int i = from; i <= to; i++)
            v.push_back(red(i));
        std::vector<int> cross;
        for (size_t i = 0; i + 1 < v.size(); i++)
            if ((v[i] < 128) != (v[i + 1] < 128))
                cross.push_back((int)i);
        std::vector<Passage> out;
        for (size_t j = 0; j < cross.size(); j++) {
            const int i = cross[j], a = v[i] - 128, b = v[i + 1] - 128;
            const size_t lo = j ? cross[j - 1] + 1 : 0, hi = j + 1 < cross.size() ? cross[j + 1] : v.size() - 1;
            const auto [bmin, bmax] = std::minmax_element(v.begin() + lo, v.begin() + i + 1);
            const auto [amin, amax] = std::minmax_element(v.begin() + i + 1, v.begin() + hi + 1);
            const bool clean = a < 0 ? (*bmin <= 100 && *amax >= 156) : (*bmax >= 156 && *amin <= 100);
            out.push_back({from + i + double(-a) / (b - a), clean});
        }
        return out;
    };
    int matched = 0;
    for (size_t k = 0; k < boxes.size(); k++) {
        const auto &b = boxes[k];
        const int left = (int)std::ceil(b[0]) + 2, right = (int)std::floor(b[2]) - 3;
        const int top = (int)std::ceil(b[1]) + 2, bottom = (int)std::floor(b[3]) - 3;
        ASSERT_TRUE(left > 0 && right < W && top > 0 && bottom < H) << "the shapes fit the screen";
        for (double t : {0.25, 0.5, 0.75}) {
            const int row = (int)std::floor(b[1] + t * (b[3] - b[1])), col = (int)std::floor(b[0] + t * (b[2] - b[0]));
            const std::vector<Passage> lines[4] = {
                passages([&](int x) { return int(s.rgb(x, row) >> 16); }, left, right),
                passages([&](int x) { return qRed(theirs.pixel(x, row)); }, left, right),
                passages([&](int y) { return int(s.rgb(col, y) >> 16); }, top, bottom),
                passages([&](int y) { return qRed(theirs.pixel(col, y)); }, top, bottom)};
            for (int l = 0; l < 4; l += 2) {
                SCOPED_TRACE(QString("shape %1, %2 %3").arg(k).arg(l ? "column" : "row").arg(l ? col : row).toStdString());
                // Each passage of either image has one in the other within a pixel and a half.
                for (int side = 0; side < 2; side++)
                    for (const Passage &p : lines[l + side]) {
                        if (!p.clean)
                            continue;
                        double nearest = 1e9;
                        for (const Passage &other : lines[l + 1 - side])
                            nearest = std::min(nearest, std::abs(other.at - p.at));
                        EXPECT_LE(nearest, 1.5) << (side ? "librsvg's" : "ours") << " at " << p.at;
                        matched += side == 0;
                    }
            }
        }
    }
    EXPECT_GE(matched, 20) << "the ramps pass mid-grey inside the shapes";
}

// Malformed path data and paint: a path without points, with one point, of zero length; a stroke
// of no, negative or the most negative width; gradient records with no stop, one stop, or stops
// out of order. The page lays out and draws; each path takes the room of what it paints (none
// when it paints nothing) and the text after it stays on its line; one stop fills with its
// colour, no stop fills with nothing.
TEST_F(PathRampTest, MalformedPathsAndPaintsLayOutAndDraw)
{
    const uint32_t noStop[9] = {1, 0, 0, 0, 0, 0x10000, 0, 0, 0};
    const uint32_t oneStop[11] = {1, 0, 2, 0x8000, 0x8000, 0, 0, 0, 1, 0, 0xFF0000FFu /* red */};
    const uint32_t backwards[13] = {1, 0, 1, 0x8000, 0x8000, 0x8000, 0, 0, 2, 0x10000, 0xFF0000FFu, 0, 0xFF00FF00u};
    const int32_t S = 20480; /* 30 pixels */
    const std::vector<std::pair<int32_t, int32_t>> triangle = {{0, 0}, {S, 0}, {S, S}};
    struct Case {
        const char *what;
        std::vector<std::pair<int32_t, int32_t>> points;
        bool close;
        int mode;
        int32_t stroke;
        const uint32_t *gradient;
        int items;            /* how many items the path gives */
        uint32_t inside;      /* the colour drawn a third of the way into the triangle, 0 not looked at */
    } cases[] = {
        {"no points", {}, false, PATH_PAINT_FILL_STROKE, 655, nullptr, 0, 0},
        {"one point", {{S, S}}, false, PATH_PAINT_FILL_STROKE, 655, nullptr, 0, 0},
        {"one point closed", {{S, S}}, true, PATH_PAINT_FILL_STROKE, 655, nullptr, 0, 0},
        {"zero length filled", {{0, 0}, {0, 0}}, false, PATH_PAINT_FILL, 655, nullptr, 0, 0},
        {"no stroke width", triangle, true, PATH_PAINT_STROKE, 0, nullptr, 1, 0},
        {"negative stroke width", triangle, true, PATH_PAINT_STROKE, -6550, nullptr, 1, 0},
        {"most negative stroke width", triangle, true, PATH_PAINT_STROKE, INT32_MIN, nullptr, 1, 0},
        {"gradient without stops", triangle, true, PATH_PAINT_GRADIENT, 655, noStop, 1, 0xFFFFFF},
        {"gradient of one stop", triangle, true, PATH_PAINT_GRADIENT, 655, oneStop, 1, 0xFF0000},
        {"stops out of order", triangle, true, PATH_PAINT_GRADIENT, 655, backwards, 1, 0},
    };
    std::vector<std::array<Edr_Node *, 3>> nodes;
    for (const Case &c : cases) {
        Edr_Node *b = group(section, DIV, "margin-left: 10px");
        Edr_Node *before = text(b, "a");
        Edr_Node *shape = rawPath(b, c.points, c.close, c.mode, c.stroke, c.gradient);
        nodes.push_back({before, shape, text(b, "b")});
    }
    ASSERT_EQ(layout(), 0);
    TestScreen565 s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_path_malformed");
    for (size_t k = 0; k < std::size(cases); k++) {
        const Case &c = cases[k];
        SCOPED_TRACE(c.what);
        const auto a = itemsOf(nodes[k][0]), shape = itemsOf(nodes[k][1]), b = itemsOf(nodes[k][2]);
        ASSERT_EQ(a.size(), 1u);
        ASSERT_EQ(b.size(), 1u);
        ASSERT_EQ(shape.size(), (size_t)c.items);
        const auto ba = box(a[0]), bb = box(b[0]);
        EXPECT_NEAR(bb[3], ba[3], 0.05) << "the text after the path stays on its line";
        if (shape.empty()) {
            EXPECT_NEAR(bb[0], ba[2], 0.05) << "a path that paints nothing takes no room";
            continue;
        }
        const auto bs = box(shape[0]);
        EXPECT_NEAR(bs[0], ba[2], 0.05);
        EXPECT_NEAR(bb[0], bs[2], 0.05);
        EXPECT_GE(bs[2] - bs[0], 30) << "the path's width, and a stroke's at least";
        EXPECT_LT(bs[2] - bs[0], 33);
        if (c.inside) {
            // A third of the way in from the right angle's corner (bottom right, y down here).
            const int x = (int)std::floor(bs[2] - 10), y = (int)std::floor(bs[3] - 10);
            ASSERT_TRUE(x >= 0 && x < W && y >= 0 && y < H);
            EXPECT_EQ(s.rgb(x, y), c.inside) << std::hex << s.rgb(x, y);
        }
    }
}

// A stroke as wide as the coordinate range pushes what follows it to the range's far edge; the
// page still lays out and draws (an item placed past the edge stays there rather than wrapping
// round onto the page), and what stands before it keeps its place.
TEST_F(PathRampTest, AStrokeAsWideAsTheRangeStillDraws)
{
    const int32_t S = 20480;
    const std::vector<std::pair<int32_t, int32_t>> triangle = {{0, 0}, {S, 0}, {S, S}};
    Edr_Node *b = group(section, DIV, "margin-left: 10px");
    Edr_Node *before = text(b, "a");
    rawPath(b, triangle, true, PATH_PAINT_STROKE, INT32_MAX - 1, nullptr);
    text(b, "b");
    text(group(section, DIV), "after");
    ASSERT_EQ(layout(), 0);
    TestScreen565 s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    const auto a = itemsOf(before);
    ASSERT_EQ(a.size(), 1u);
    EXPECT_NEAR(box(a[0])[0], 10, 0.05);
}
