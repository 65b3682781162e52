// Vector content in the flow of an HTML page: a path node among an element's inline content is
// filled, stroked or both as its paint mode says (the fill under the stroke, from one origin),
// stands on the line like an unbreakable word (moving to the next line when it does not fit, the
// line growing to hold it), counts in intrinsic widths, and draws the pixels librsvg draws for the
// same shape and gradient.
#include "peerskip.h"
#include "layout_fixture.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QProcess>

#include <cmath>
#include <map>

#include "chromium.h"
#include "flow_path.h"
#include "layout_item.h"
#include "layout_view.h"
#include "path.h"
#include "sandbox.h"
#include "screenshot.h"
#include "shapeitems.h"
#include "wait.h"

#include "screen565.h"

void StyleValues_installPayloadOps(void);

namespace {

enum { W = 240, H = 320, DIV = 37, SPAN = 0 };

struct Paint {
    int mode = 0;
    const uint32_t *gradient = nullptr; /* a gradient record's words */
    int strokePx = 4;
    int visibility = 0;                 /* a keyword, 0 none */
};

// A gradient record: eight header words (kind, geometry from (x0, y0) to (x1, y1) in box units,
// y down), the stop count and two stops.
struct GradientWords {
    uint32_t w[13];
    GradientWords(int kind, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const uint8_t from[4], const uint8_t to[4])
    {
        const uint32_t head[9] = {1, 0, (uint32_t)kind, (uint32_t)x0, (uint32_t)y0, (uint32_t)x1, (uint32_t)y1, 0, 2};
        memcpy(w, head, sizeof head);
        w[9] = 0;
        memcpy(&w[10], from, 4);
        w[11] = 0x10000;
        memcpy(&w[12], to, 4);
    }
};

const uint8_t kRed[4] = {200, 30, 30, 255}, kBlue[4] = {30, 60, 200, 255};
const uint8_t kYellow[4] = {250, 220, 20, 255}, kGreen[4] = {20, 160, 60, 255};

double px(LayoutUnit u) { return u * 96.0 / 65536; }

} // namespace

class PathTest : public LayoutTest {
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
    // A group under parent painting its path children as paint says: red fill, blue stroke.
    Edr_Node *painted(Edr_Node *parent, const Paint &paint)
    {
        Edr_Node *g = group(parent, SPAN, "color: rgb(200, 30, 30)");
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        Edr_StyleValue v;
        auto add = [&] { EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0); };
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, PROP_COLOR, kRed);
        add();
        if (paint.mode) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, PATH_PROP_PAINT_MODE, (uint16_t)paint.mode);
            add();
        }
        Edr_Style_clearHeader(&v);
        Edr_Style_initColour(&v, PATH_PROP_STROKE_COLOUR, kBlue);
        add();
        Edr_Style_clearHeader(&v);
        Edr_Style_initLength(&v, PATH_PROP_STROKE_WIDTH, Layout_fromPx(paint.strokePx));
        add();
        if (paint.gradient) {
            memset(&v, 0, sizeof v);
            v.property = PATH_PROP_GRADIENT;
            v.type = PATH_STYLE_GRADIENT;
            v.v1 = (intptr_t)paint.gradient;
            add();
        }
        if (paint.visibility) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initKeyword(&v, PROP_VISIBILITY, (uint16_t)paint.visibility);
            add();
        }
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, g, rule), 0);
        return g;
    }
    // A path of points given in CSS pixels (y up from the baseline), closed.
    Edr_Node *path(Edr_Node *parent, std::initializer_list<std::pair<double, double>> points)
    {
        Path *p = nullptr;
        EXPECT_EQ(Path_create(&p, EDR_PATH_CHECK), 0);
        bool first = true;
        for (auto [x, y] : points) {
            const int32_t ux = (int32_t)std::lround(x * 65536 / 96), uy = (int32_t)std::lround(y * 65536 / 96);
            EXPECT_EQ(first ? Path_moveTo(p, ux, uy) : Path_lineTo(p, ux, uy), 0);
            first = false;
        }
        EXPECT_EQ(Path_close(p), 0);
        Edr_Node *n = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewPath(doc, parent, EDR_POS_LAST_CHILD, &n, p), 0);
        held.push_back(n);
        return n;
    }
    Edr_Node *rectangle(Edr_Node *parent, double w, double h) { return path(parent, {{0, 0}, {w, 0}, {w, h}, {0, h}}); }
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

// Each paint mode gives its items: the fill (colour or gradient) first, then the stroke over it
// from the same origin; modes that paint nothing give no item and take no room.
TEST_F(PathTest, PaintModesGiveTheirFillAndStrokeItemsInPaintingOrder)
{
    const GradientWords ramp(0, 0, 0, 0x10000, 0, kYellow, kGreen);
    struct Case {
        int mode;
        std::vector<int> fills; /* in list order: FILL_COLOUR, FILL_GRADIENT, or -1 for the stroke */
    } cases[] = {
        {PATH_PAINT_FILL, {FILL_COLOUR}},
        {PATH_PAINT_GRADIENT, {FILL_GRADIENT}},
        {PATH_PAINT_STROKE, {-1}},
        {PATH_PAINT_FILL_STROKE, {FILL_COLOUR, -1}},
        {PATH_PAINT_GRADIENT_STROKE, {FILL_GRADIENT, -1}},
        {0, {}},
        {200, {}},
    };
    std::vector<Edr_Node *> nodes;
    for (const Case &c : cases) {
        Edr_Node *block = group(section, DIV);
        Paint p;
        p.mode = c.mode;
        p.gradient = ramp.w;
        nodes.push_back(rectangle(painted(block, p), 60, 30));
    }
    ASSERT_EQ(layout(), 0);
    for (size_t k = 0; k < nodes.size(); k++) {
        SCOPED_TRACE(cases[k].mode);
        const std::vector<DisplayItem *> got = itemsOf(nodes[k]);
        ASSERT_EQ(got.size(), cases[k].fills.size());
        for (size_t i = 0; i < got.size(); i++) {
            ASSERT_EQ(Layout_itemKind(got[i]), ITEM_KIND_SHAPE);
            const ShapeItem *s = reinterpret_cast<const ShapeItem *>(got[i]);
            if (cases[k].fills[i] < 0) {
                EXPECT_EQ(s->mode->mode, SHAPE_MODE_STROKE);
                EXPECT_EQ(s->fill.data, Layout_colourWord(kBlue));
                EXPECT_EQ(s->mode->stroke.width, Layout_fromPx(4));
                continue;
            }
            EXPECT_EQ(s->mode->mode, SHAPE_MODE_FILL);
            EXPECT_EQ(s->fill.kind, cases[k].fills[i]);
            if (s->fill.kind == FILL_COLOUR) {
                EXPECT_EQ(s->fill.data, Layout_colourWord(kRed));
            }
            EXPECT_EQ(got[i]->originX, got[0]->originX) << "fill and stroke share their origin";
            EXPECT_EQ(got[i]->originY, got[0]->originY);
        }
        if (got.size() == 2) {
            // The stroke reaches half its width past the fill on every side.
            const auto f = box(got[0]), s = box(got[1]);
            EXPECT_NEAR(f[0] - s[0], 2, 0.05);
            EXPECT_NEAR(s[2] - f[2], 2, 0.05);
            EXPECT_NEAR(f[1] - s[1], 2, 0.05);
            EXPECT_NEAR(s[3] - f[3], 2, 0.05);
        }
    }
}

// A path whose box is empty (a fill of a flat line) gives no item; visibility hides its items
// without taking their room away.
TEST_F(PathTest, EmptyPathsGiveNoItemAndHiddenPathsKeepTheirRoom)
{
    Paint fill;
    fill.mode = PATH_PAINT_FILL;
    Edr_Node *flat = path(painted(group(section, DIV), fill), {{0, 10}, {50, 10}});
    Paint hidden;
    hidden.mode = PATH_PAINT_FILL_STROKE;
    hidden.visibility = KW_HIDDEN;
    Edr_Node *line = group(section, DIV);
    Edr_Node *gone = rectangle(painted(line, hidden), 40, 20);
    Edr_Node *after = text(line, "x");
    ASSERT_EQ(layout(), 0);
    EXPECT_TRUE(itemsOf(flat).empty());
    const auto got = itemsOf(gone);
    ASSERT_EQ(got.size(), 2u);
    for (DisplayItem *i : got)
        EXPECT_TRUE(i->flags & ITEM_FLAG_HIDDEN);
    const auto text = itemsOf(after);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_NEAR(box(text[0])[0], box(got[1])[2], 0.05) << "the text follows the hidden path's room";
}

// On the line: the path's left edge where the text before it ends, its bottom on the baseline of
// the text beside it, the line tall enough for it; one that does not fit after other content
// starts the next line; one wider than an empty line stays on it and ends it.
TEST_F(PathTest, PathsStandOnTheLineAndWrapAsUnbreakablePieces)
{
    Paint p;
    p.mode = PATH_PAINT_FILL;
    // 1. Text, a 60x40 path, text.
    Edr_Node *b1 = group(section, DIV, "width: 200px");
    Edr_Node *t1 = text(b1, "abc");
    Edr_Node *p1 = rectangle(painted(b1, p), 60, 40);
    Edr_Node *t2 = text(b1, "de");
    // 2. Eight characters fill most of a 100px line: the 60px path goes to the next line.
    Edr_Node *b2 = group(section, DIV, "width: 100px");
    Edr_Node *t3 = text(b2, "abcdefgh");
    Edr_Node *p2 = rectangle(painted(b2, p), 60, 20);
    // 3. A path wider than its empty line stays on it; the text after it takes the next line.
    Edr_Node *b3 = group(section, DIV, "width: 40px");
    Edr_Node *p3 = rectangle(painted(b3, p), 60, 20);
    Edr_Node *t4 = text(b3, "z");
    ASSERT_EQ(layout(), 0);

    auto one = [&](Edr_Node *n) {
        const auto v = itemsOf(n);
        EXPECT_EQ(v.size(), 1u);
        return v.empty() ? std::array<double, 4>{} : box(v[0]);
    };
    double blockBox[4];
    const auto a = one(t1), path1 = one(p1), d = one(t2);
    ASSERT_TRUE(blockRect(view(), b1, blockBox));
    EXPECT_NEAR(path1[0], a[2], 0.05) << "the path starts where the text ends";
    EXPECT_NEAR(d[0], path1[2], 0.05) << "the text goes on after the path";
    EXPECT_NEAR(path1[2] - path1[0], 60, 0.05);
    EXPECT_NEAR(path1[3] - path1[1], 40, 0.05);
    EXPECT_NEAR(path1[1], blockBox[1], 0.05) << "the line is as tall as the path above its baseline";
    // The text's baseline: the bottom of the path (the text's descent hangs below it).
    const DisplayItem *ti = itemsOf(t1)[0];
    EXPECT_NEAR(-px(ti->originY), path1[3], 0.05);

    const auto h = one(t3), path2 = one(p2);
    ASSERT_TRUE(blockRect(view(), b2, blockBox));
    EXPECT_NEAR(path2[0], blockBox[0], 0.05) << "the path starts the next line";
    EXPECT_GE(path2[1], h[3] - 0.05) << "below the first line";

    const auto path3 = one(p3), z = one(t4);
    ASSERT_TRUE(blockRect(view(), b3, blockBox));
    EXPECT_NEAR(path3[0], blockBox[0], 0.05);
    EXPECT_NEAR(z[0], blockBox[0], 0.05) << "the text after an overlong path starts a new line";
    EXPECT_GE(z[1], path3[3] - 0.05);
}

// A table sized to its content is as wide as the paths in its cells: two tables alike but for
// their paths' widths differ by that difference.
TEST_F(PathTest, PathsCountInIntrinsicWidths)
{
    Paint p;
    p.mode = PATH_PAINT_FILL_STROKE;
    p.strokePx = 6;
    Edr_Node *tables[2];
    for (int k = 0; k < 2; k++) {
        tables[k] = group(section, 104);
        Edr_Node *cell = group(group(tables[k], 112), 106);
        rectangle(painted(cell, p), k ? 150 : 50, 20);
    }
    ASSERT_EQ(layout(), 0);
    double narrow[4], wide[4];
    ASSERT_TRUE(blockRect(view(), tables[0], narrow));
    ASSERT_TRUE(blockRect(view(), tables[1], wide));
    EXPECT_NEAR(wide[2] - narrow[2], 100, 0.1);
    EXPECT_GE(narrow[2], 56 - 0.1) << "the path's stroke fits in its cell";
}

// Drawn: a triangle filled red and stroked blue, rectangles filled with left-to-right and
// top-to-bottom gradients and a square with a radial one land on the pixels librsvg draws for the same shapes at the places layout gave them.
TEST_F(PathTest, PathsDrawAsLibrsvgDrawsThem)
{
    const GradientWords ramp(0, 0, 0, 0x10000, 0, kYellow, kGreen);
    Paint tri;
    tri.mode = PATH_PAINT_FILL_STROKE;
    Paint grad;
    grad.mode = PATH_PAINT_GRADIENT;
    grad.gradient = ramp.w;
    Edr_Node *b = group(section, DIV, "margin-left: 10px; margin-top: 10px; width: 220px");
    Edr_Node *triangle = path(painted(b, tri), {{0, 0}, {90, 0}, {30, 70}});
    Edr_Node *block2 = group(section, DIV, "margin-left: 20px; margin-top: 20px");
    Edr_Node *rect = rectangle(painted(block2, grad), 150, 30);
    // A radial ramp from the middle of a square, and a ramp from a rectangle's top to its bottom.
    const GradientWords round(1, 0x8000, 0x8000, 0x8000, 0x8000, kYellow, kGreen);
    const GradientWords down(0, 0, 0, 0, 0x10000, kYellow, kGreen);
    Paint radial = grad, vertical = grad;
    radial.gradient = round.w;
    vertical.gradient = down.w;
    Edr_Node *block3 = group(section, DIV, "margin-left: 30px; margin-top: 20px");
    Edr_Node *square = rectangle(painted(block3, radial), 60, 60);
    Edr_Node *column = rectangle(painted(block3, vertical), 40, 60);
    ASSERT_EQ(layout(), 0);
    const auto triItems = itemsOf(triangle), rectItems = itemsOf(rect);
    ASSERT_EQ(triItems.size(), 2u);
    ASSERT_EQ(rectItems.size(), 1u);
    ASSERT_EQ(itemsOf(square).size(), 1u);
    ASSERT_EQ(itemsOf(column).size(), 1u);
    const DisplayItem *sq = itemsOf(square)[0], *col = itemsOf(column)[0];

    // The same shapes as SVG at the places layout gave the items (CSS pixels, y down).
    auto at = [&](const DisplayItem *i, double x, double y) {
        return QString("%1,%2 ").arg(px(i->originX) + x, 0, 'f', 3).arg(-px(i->originY) - y, 0, 'f', 3);
    };
    const DisplayItem *t = triItems[0], *g = rectItems[0];
    QString svg = QString("<svg xmlns='http://www.w3.org/2000/svg' width='%1' height='%2'>"
                          "<rect width='100%' height='100%' fill='white'/>"
                          "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='0'>"
                          "<stop offset='0' stop-color='rgb(250,220,20)'/><stop offset='1' stop-color='rgb(20,160,60)'/>"
                          "</linearGradient>"
                          "<radialGradient id='r' cx='0.5' cy='0.5' r='0.5'>"
                          "<stop offset='0' stop-color='rgb(250,220,20)'/><stop offset='1' stop-color='rgb(20,160,60)'/>"
                          "</radialGradient>"
                          "<linearGradient id='v' x1='0' y1='0' x2='0' y2='1'>"
                          "<stop offset='0' stop-color='rgb(250,220,20)'/><stop offset='1' stop-color='rgb(20,160,60)'/>"
                          "</linearGradient></defs>")
                      .arg(W)
                      .arg(H);
    svg += "<polygon points='" + at(t, 0, 0) + at(t, 90, 0) + at(t, 30, 70) +
           "' fill='rgb(200,30,30)' stroke='rgb(30,60,200)' stroke-width='4' stroke-linejoin='miter' stroke-miterlimit='10'/>";
    svg += "<polygon points='" + at(g, 0, 0) + at(g, 150, 0) + at(g, 150, 30) + at(g, 0, 30) + "' fill='url(#g)'/>";
    svg += "<polygon points='" + at(sq, 0, 0) + at(sq, 60, 0) + at(sq, 60, 60) + at(sq, 0, 60) + "' fill='url(#r)'/>";
    svg += "<polygon points='" + at(col, 0, 0) + at(col, 40, 0) + at(col, 40, 60) + at(col, 0, 60) + "' fill='url(#v)'/>";
    svg += "</svg>";

    TestSandbox sandbox;
    const QString svgPath = sandbox.path("shapes.svg"), pngPath = sandbox.path("shapes.png");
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
                   "layout_paths");
    // Every pixel agrees but along the shapes' edges, where the two anti-alias differently: allow
    // no more mismatches than there are edge pixels, and none away from the edges.
    int mismatched = 0, inked = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const uint32_t ours = s.rgb(x, y), ref = theirs.pixel(x, y) & 0xFFFFFF;
            inked += ref != 0xFFFFFF;
            int worst = 0;
            for (int k = 0; k < 3; k++)
                worst = std::max(worst, std::abs(int((ours >> (8 * k)) & 0xFF) - int((ref >> (8 * k)) & 0xFF)));
            if (worst > 40)
                mismatched++;
        }
    EXPECT_GT(inked, 3000) << "the reference drew the shapes";
    EXPECT_LT(mismatched, 50) << "of " << inked << " inked pixels";
    // Inside: the fill, the stroke and both ends of the ramp.
    auto probe = [&](const DisplayItem *i, double x, double y) {
        const int sx = (int)std::floor(px(i->originX) + x), sy = (int)std::floor(-px(i->originY) - y);
        return std::make_pair(s.rgb(sx, sy), theirs.pixel(sx, sy) & 0xFFFFFFu);
    };
    // A tap on a path meets its node.
    auto hit = [&](const DisplayItem *i, double x, double y) {
        Edr_Node *n = nullptr;
        int32_t index = -1;
        int after = 0;
        EXPECT_EQ(LayoutView_nodeAtPoint(nullptr, doc, 1, 0, (int32_t)((px(i->originX) + x) * 65536),
                                         (int32_t)((-px(i->originY) - y) * 65536), &n, &index, &after),
                  0);
        if (n)
            Edr_Obj_release(doc, n);
        return n;
    };
    EXPECT_EQ(hit(t, 35, 20), triangle);
    EXPECT_EQ(hit(g, 75, 15), rect);
    for (auto [pt, item] : std::initializer_list<std::pair<std::pair<double, double>, const DisplayItem *>>{
             {{35, 20}, t}, {{45, 0.3}, t}, {{2, 15}, g}, {{148, 15}, g}, {{75, 15}, g}, {{30, 30}, sq},
             {{2, 30}, sq}, {{50, 50}, sq}, {{20, 58}, col}, {{20, 2}, col}, {{20, 30}, col}}) {
        const auto [ours, ref] = probe(item, pt.first, pt.second);
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(int((ours >> (8 * k)) & 0xFF), int((ref >> (8 * k)) & 0xFF), 24)
                << pt.first << "," << pt.second << std::hex << " ours " << ours << " librsvg " << ref;
    }
}

// Hostile sizes: a path reaching across most of the coordinate range, stroked and filled with a
// gradient, lays out without overflow (the sanitizers abort on any). Six million pixels tall, its
// line reaches past the deepest place the layout units hold, so the page ends there and the pass
// is noted as cut short, as any page that long is (the note comes through the engine's events).
TEST_F(PathTest, HugePathsLayOutWithoutOverflow)
{
    const GradientWords diagonal(0, 0, 0, 0x10000, 0x10000, kYellow, kGreen);
    const GradientWords round(2, 0x8000, 0x8000, 0x7FFFFFFF, 0, kYellow, kGreen);
    for (const GradientWords *g : {&diagonal, &round}) {
        Paint p;
        p.mode = PATH_PAINT_GRADIENT_STROKE;
        p.gradient = g->w;
        p.strokePx = 1000000;
        Edr_Node *b = group(section, DIV, "width: 100px");
        text(b, "a");
        path(painted(b, p), {{-3e6, -3e6}, {3e6, -3e6}, {3e6, 3e6}});
        text(b, "b");
    }
    ASSERT_EQ(layout(), 0);
    EXPECT_TRUE(waitUntil([&] { return passFailed > 0; }, 60000)) << "the page is not noted as cut";
}

// A block whose style holds a gradient value (the engine background slot) gets one box item whose
// background is that ramp laid over its padding box: the ramp starts at the padding box's edge,
// not under the border nor at the content, and ends at the other edge. A block with nothing but
// the ramp (no size, no border) still gets its box, and a box that layout moves after making it
// (a relatively placed block) takes its ramp along.
TEST_F(PathTest, ShadedBackgroundsRampOverThePaddingBox)
{
    const GradientWords across(0, 0, 0, 0x10000, 0, kYellow, kGreen);
    const GradientWords down(0, 0, 0, 0, 0x10000, kYellow, kGreen);
    auto shaded = [&](Edr_Node *parent, const std::string &css, const GradientWords &g) {
        Edr_Node *n = group(parent, DIV);
        Edr_Rule *rule = nullptr;
        EXPECT_EQ(Edr_Rule_create(&rule), 0);
        const std::u16string t = u(css);
        EXPECT_EQ(Css_parseDeclarations(t.c_str(), t.size(), rule), 0);
        Edr_StyleValue v;
        memset(&v, 0, sizeof v);
        v.property = PATH_PROP_GRADIENT;
        v.type = PATH_STYLE_GRADIENT;
        v.v1 = (intptr_t)g.w;
        EXPECT_EQ(Edr_Rule_appendProperty(rule, &v), 0);
        EXPECT_EQ(Edr_Obj_setStyleProps(doc, n, rule), 0);
        return n;
    };
    Edr_Node *bordered = shaded(section,
                                "display: block; margin: 10px 0 0 20px; width: 160px; height: 40px; padding: 5px; "
                                "border: 6px solid black",
                                across);
    Edr_Node *bare = shaded(section, "display: block; margin: 10px 100px 0 20px; padding: 15px", down);
    Edr_Node *mover = group(section, DIV, "position: relative; left: 30px; top: 20px; margin-top: 10px");
    Edr_Node *moved = shaded(mover, "display: block; width: 120px; height: 30px", across);
    Edr_Module_setReflowMode(ctx, nullptr, 0, nullptr); /* placed as the page asks, so the offset applies */
    ASSERT_EQ(layout(), 0);

    TestScreen565 s;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, doc, 1, 0, &m, &s.bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(s.pixels.data()), W, H, W * 2, QImage::Format_RGB16),
                   "layout_shaded_backgrounds");
    auto near = [&](double x, double y, const uint8_t want[4], int tolerance) {
        const uint32_t got = s.rgb((int)std::floor(x), (int)std::floor(y));
        for (int k = 0; k < 3; k++)
            if (std::abs(int((got >> (16 - 8 * k)) & 0xFF) - int(want[k])) > tolerance)
                return ::testing::AssertionFailure() << std::hex << "drawn " << got << " at " << std::dec << x << ","
                                                     << y;
        return ::testing::AssertionSuccess();
    };
    const uint8_t kBlack[4] = {0, 0, 0, 255};
    uint8_t mid[4];
    for (int k = 0; k < 4; k++)
        mid[k] = uint8_t((kYellow[k] + kGreen[k]) / 2);
    struct Case {
        const char *name;
        Edr_Node *node;
        double border;
        bool vertical;
    } cases[] = {{"bordered", bordered, 6, false}, {"bare", bare, 0, true}, {"moved", moved, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DisplayItem *> got = itemsOf(c.node);
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(Layout_itemKind(got[0]), ITEM_KIND_BOX);
        EXPECT_EQ(Layout_boxItem(got[0])->background.kind, FILL_GRADIENT);
        const auto b = box(got[0]);
        const double l = b[0] + c.border, t = b[1] + c.border, r = b[2] - c.border, bt = b[3] - c.border;
        const double cx = (l + r) / 2, cy = (t + bt) / 2;
        if (c.vertical) {
            EXPECT_TRUE(near(cx, t + 1, kYellow, 24));
            EXPECT_TRUE(near(cx, cy, mid, 24));
            EXPECT_TRUE(near(cx, bt - 1.5, kGreen, 24));
        } else {
            EXPECT_TRUE(near(l + 1, cy, kYellow, 24));
            EXPECT_TRUE(near(cx, cy, mid, 24));
            EXPECT_TRUE(near(r - 1.5, cy, kGreen, 24));
        }
        if (c.border > 0) {
            EXPECT_TRUE(near(b[0] + 2, cy, kBlack, 8)) << "the border stays black";
            EXPECT_TRUE(near(b[2] - 2, cy, kBlack, 8)) << "the border stays black";
        }
    }
    // The moved box stands where the relative offset put it.
    EXPECT_NEAR(box(itemsOf(moved)[0])[0], 30, 0.5);
}

// A path stands in its line as a picture of its size would: raised, lowered and aligned to the
// line box's top or bottom with the inline elements it stands in (it has no vertical-align of its
// own, as it is not an element). Against headless Chromium, where an empty 10x40 inline-block
// takes the path's place (its baseline is its bottom, as the path's is): the path's box from the
// line's top, its bottom from the text's baseline and the line's height within 1 px, in DejaVu
// Sans Mono at 16px (the browser places boxes in 1/64 px, layout in 1/683 px). Where this layout's
// rule differs the case is marked with it and checked against it: a span aligned by its text's
// top is as tall as its text's strut, whatever it holds (the browser aligns the top of what it
// holds), so a path in a 10px span aligned to the 16px text's top stands on the span's baseline,
// 15 - 9 px above the line's.
TEST_F(PathTest, PathsMoveWithTheVerticalAlignOfTheirSpansAsChromiumMovesABox)
{
    ASSERT_GT(metrics.unitsPerEm, 0) << "DejaVu Sans Mono is needed on both sides";
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    // Each case: the spans around the path (outermost first) and whether a 10x60 box on the
    // baseline before them makes the line taller than what they hold.
    const struct {
        const char *name;
        std::vector<std::string> spans;
        bool tall;
        double rule = NAN; /* NAN: as the browser; else the path's bottom above the baseline, px */
    } cases[] = {
        {"Baseline", {}, false},
        {"RaisedSpan", {"vertical-align: 7px"}, false},
        {"LoweredSpan", {"vertical-align: -6px"}, false},
        {"PercentOfLineHeight", {"vertical-align: 50%; line-height: 20px"}, false},
        {"TextTopOfASmallerSpan", {"vertical-align: text-top; font-size: 10px"}, false, 15 - 9},
        {"TextBottomOfASmallerSpan", {"vertical-align: text-bottom; font-size: 10px"}, false},
        {"TopSpanInTallLine", {"vertical-align: top"}, true},
        {"BottomSpanInTallLine", {"vertical-align: bottom"}, true},
        {"NestedShifts", {"vertical-align: 5px", "vertical-align: -9px"}, false},
        {"RaisedInTopSpan", {"vertical-align: top", "vertical-align: 4px"}, true},
    };
    const std::string font = "font-family: 'DejaVu Sans Mono'; font-size: 16px; line-height: normal";
    std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8></head><body style=\"margin: 0; " + font + "\">";
    const std::string mark = "display: inline-block; width: 0; height: 0";
    for (size_t n = 0; n < std::size(cases); n++) {
        const std::string id = "c" + std::to_string(n);
        html += "<div id=" + id + "l><span><i id=" + id + "b style=\"" + mark + "\"></i>ab</span> ";
        if (cases[n].tall)
            html += "<i style=\"display: inline-block; width: 10px; height: 60px\"></i> ";
        for (const std::string &s : cases[n].spans)
            html += "<span style=\"" + s + "\">xy";
        html += "<i id=" + id + " style=\"display: inline-block; width: 10px; height: 40px\"></i>";
        for (size_t k = 0; k < cases[n].spans.size(); k++)
            html += "</span>";
        html += " ef</div><div>zz</div>";
    }
    TestSandbox sandbox;
    const auto rects = boxesById(chromiumDom(sandbox, browser, "paths.html", html + kIdBoxScript + "</body></html>"));
    ASSERT_FALSE(rects.empty());

    Paint p;
    p.mode = PATH_PAINT_FILL;
    std::vector<Edr_Node *> lines, afters, refs, paths;
    sectionStyle("margin: 0; " + font);
    for (const auto &c : cases) {
        Edr_Node *b = group(section, DIV);
        lines.push_back(b);
        refs.push_back(text(b, "ab "));
        if (c.tall) {
            rectangle(painted(b, p), 10, 60);
            text(b, " ");
        }
        Edr_Node *in = b;
        for (const std::string &s : c.spans) {
            in = group(in, SPAN, s);
            text(in, "xy");
        }
        paths.push_back(rectangle(painted(in, p), 10, 40));
        text(b, " ef");
        afters.push_back(group(section, DIV));
        text(afters.back(), "zz");
    }
    ASSERT_EQ(layout(), 0);
    for (size_t n = 0; n < std::size(cases); n++) {
        SCOPED_TRACE(cases[n].name);
        const std::string id = "c" + std::to_string(n);
        ASSERT_TRUE(rects.count(id) && rects.count(id + "l") && rects.count(id + "b"));
        const std::vector<double> &target = rects.at(id), &lineBox = rects.at(id + "l"), &refMark = rects.at(id + "b");
        const auto path = itemsOf(paths[n]), ref = itemsOf(refs[n]);
        ASSERT_EQ(path.size(), 1u);
        ASSERT_EQ(ref.size(), 1u);
        double lineTop[4], nextTop[4];
        ASSERT_TRUE(blockRect(view(), lines[n], lineTop));
        ASSERT_TRUE(blockRect(view(), afters[n], nextTop));
        const auto b = box(path[0]);
        const double baseline = -px(ref[0]->originY);
        if (!std::isnan(cases[n].rule)) {
            EXPECT_NEAR(baseline - b[3], cases[n].rule, 0.01);
            EXPECT_GE(b[1], lineTop[1] - 0.01) << "the line holds the path";
            EXPECT_LE(b[3], nextTop[1] + 0.01);
            continue;
        }
        EXPECT_NEAR(b[1] - lineTop[1], target[1] - lineBox[1], 1.0) << "top in the line";
        EXPECT_NEAR(b[3] - lineTop[1], target[3] - lineBox[1], 1.0) << "bottom in the line";
        EXPECT_NEAR(baseline - b[3], refMark[3] - target[3], 1.0) << "above the text's baseline";
        EXPECT_NEAR(nextTop[1] - lineTop[1], lineBox[3] - lineBox[1], 1.0) << "the line's height";
    }
}
