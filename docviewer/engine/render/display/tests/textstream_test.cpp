// Positioned-text items: a stream written by Edr_WordBuffer (runs at their own positions with their
// own spacing) drawn as one item into the 240x320 screen and compared with cairo and FreeType
// drawing the same runs; its bounds and measured widths against FreeType's own advances.
#include "display_fixture.h"
#include "edr_words.h"
#include "textstreamitem.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace dt;

namespace {

const char *const kSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

uint32_t word(int r, int g, int b, int a = 255)
{
    return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

// One run as the test places it: baseline start in pixels (y upward), word and letter spacing in
// document units.
struct PlacedRun {
    double x, y;
    std::u16string text;
    int32_t wordSpacing = 0, letterSpacing = 0;
};

// The stream as a page's writer builds it (the writer's y grows downward).
std::vector<uint8_t> streamOf(const std::vector<PlacedRun> &runs)
{
    Edr_WordBuffer b;
    Edr_WordBuffer_init(&b);
    for (const PlacedRun &r : runs) {
        EXPECT_EQ(Edr_WordBuffer_setSpacing(&b, r.wordSpacing, r.letterSpacing), 0);
        EXPECT_EQ(Edr_WordBuffer_addText(&b, px(r.x), -px(r.y), r.text.data(), r.text.size()), 0);
    }
    EXPECT_EQ(Edr_WordBuffer_finish(&b), 0);
    std::vector<uint8_t> out(b.data, b.data + b.length);
    Edr_WordBuffer_finalise(&b);
    return out;
}

// FreeType's unscaled advances: the independent measure of a run's width in document units.
struct FreeTypeWidths {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    FreeTypeWidths()
    {
        if (FT_Init_FreeType(&lib) == 0)
            FT_New_Face(lib, kSansFile, 0, &face);
    }
    ~FreeTypeWidths()
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
    }
    double advance(char16_t c, double points) const
    {
        if (FT_Load_Char(face, c, FT_LOAD_NO_SCALE) != 0)
            return 0;
        return double(face->glyph->advance.x) / face->units_per_EM * points / 72.0 * 65536.0;
    }
    double width(const PlacedRun &r, double points) const
    {
        double w = 0;
        for (char16_t c : r.text)
            w += advance(c, points) + r.letterSpacing + (c == u' ' ? r.wordSpacing : 0);
        return w;
    }
};

struct Item {
    std::vector<uint8_t> stream;
    TextStreamItem item{};
    Item(Font *font, double points, uint32_t colour, const std::vector<PlacedRun> &runs, double ox = 0, double oy = 0)
        : stream(streamOf(runs))
    {
        item.head.ops = &DisplayItem_textStreamOps;
        item.head.originX = px(ox);
        item.head.originY = px(oy);
        item.font = font;
        item.size = int32_t(points * 65536);
        item.colour = colour;
        item.data = stream.data();
        item.length = stream.size();
    }
};

struct Sans {
    Engine_Context *ctx;
    bool ok;
    Font *font = nullptr;
    explicit Sans(Engine_Context *c) : ctx(c), ok(startFonts(c))
    {
        const char *name = "DejaVu Sans";
        if (ok)
            ok = Font_open(ctx, &name, 1, FONT_WEIGHT_REGULAR, nullptr, &font) == 0;
    }
    ~Sans()
    {
        Font_close(font);
        stopFonts(ctx);
    }
};

// Cairo draws each character on its own at the pen position FreeType's advances give, the
// spacing added as the stream asks.
void cairoRun(const CairoFont &cf, const FreeTypeWidths &ft, cairo_t *cr, double points, const PlacedRun &r, double ox,
              double oy, uint32_t colour)
{
    double pen = (ox + r.x) * UNITS_PER_PIXEL;
    for (char16_t c : r.text) {
        const char16_t one[2] = {c, 0};
        cf.draw(cr, points, pen / UNITS_PER_PIXEL, oy + r.y, colour, one);
        pen += ft.advance(c, points) + r.letterSpacing + (c == u' ' ? r.wordSpacing : 0);
    }
}

int inkIn(const Screen &s, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += (s.rgb(x, y) & 0xFF) < 160;
    return n;
}

TEST(TextStreamItem, RunsDrawWhereFreeTypePutsThem)
{
    // Three runs, one of them UTF-16 (the euro sign), one widened by word and letter spacing,
    // placed through the item's origin; the whole item drawn by the display list.
    Screen scr;
    Sans sans(scr.ctx);
    ASSERT_TRUE(sans.ok) << std::string("font folder ") + DISPLAY_FONT_FOLDER;
    const std::vector<PlacedRun> runs = {
        {4, 270, u"Placed text runs"},
        {4, 240, u"Gr\u00fc\u00dfe f\u00fcr 5 \u20ac"},
        {4, 210, u"a b c", px(6), px(2)},
    };
    const uint32_t ink = word(20, 30, 140);
    Item it(sans.font, 11, ink, runs, 6, 10);
    Rect box;
    ASSERT_EQ(Edr_TextStream_bounds(scr.ctx, &it.item.head, &box), 0);
    it.item.head.box = box;
    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, &it.item.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);

    CairoScreen ref;
    const CairoFont cf(kSansFile);
    const FreeTypeWidths ft;
    for (const PlacedRun &r : runs)
        cairoRun(cf, ft, ref.cr, 11, r, 6, 10, ink);
    saveComparison(scr, ref, "textstream");
    EXPECT_GE(psnrInRect(scr, ref, 0, 270, W, 300), 30) << "first run";
    EXPECT_GE(psnrInRect(scr, ref, 0, 240, W, 270), 30) << "UTF-16 run";
    EXPECT_GE(psnrInRect(scr, ref, 0, 210, W, 240), 30) << "spaced run";
    EXPECT_GE(psnr(scr, ref), 34);
    EXPECT_GT(inkIn(scr, 0, 210, W, 300), 200);
}

TEST(TextStreamItem, BoundsAndMeasureAgreeWithFreeType)
{
    Screen scr;
    Sans sans(scr.ctx);
    ASSERT_TRUE(sans.ok);
    const FreeTypeWidths ft;
    ASSERT_NE(ft.face, nullptr);
    const double points = 12;

    // One run at a time: the box starts at the run's position and is as wide as FreeType's
    // advances (spacing included) within half a pixel.
    const std::vector<PlacedRun> singles = {
        {0, 0, u"Width"},
        {30, 100, u"Hello, world"},
        {10, 50, u"spaced out words", px(5), px(1)},
        {10, 50, u"\u00c5ngstr\u00f6m \u20ac"},
    };
    for (const PlacedRun &r : singles) {
        Item it(sans.font, points, word(0, 0, 0), {r});
        Rect b;
        ASSERT_EQ(Edr_TextStream_bounds(scr.ctx, &it.item.head, &b), 0);
        const std::string label(r.text.begin(), r.text.end());
        EXPECT_EQ(b.x0, px(r.x)) << label;
        EXPECT_NEAR(double(b.x1 - b.x0), ft.width(r, points), UNITS_PER_PIXEL / 2.0) << label;
        const double ascent = double(ft.face->ascender) / ft.face->units_per_EM * points / 72 * 65536;
        EXPECT_NEAR(double(b.y1 - px(r.y)), ascent, UNITS_PER_PIXEL) << label;
        EXPECT_LT(b.y0, px(r.y)) << label;
    }

    // Several runs: the union of their boxes.
    const std::vector<PlacedRun> page = {{20, 200, u"top line"}, {5, 100, u"the widest line of all"}, {40, 20, u"end"}};
    Item it(sans.font, points, word(0, 0, 0), page);
    Rect b;
    ASSERT_EQ(Edr_TextStream_bounds(scr.ctx, &it.item.head, &b), 0);
    EXPECT_EQ(b.x0, px(5));
    EXPECT_NEAR(double(b.x1), px(5) + ft.width(page[1], points), UNITS_PER_PIXEL / 2.0);
    EXPECT_LT(b.y0, px(20));
    EXPECT_GT(b.y1, px(200));

    // Measure counts the characters of the runs whose boxes meet the area.
    struct Case {
        const char *name;
        Rect area;
        uint32_t covered;
    } cases[] = {
        {"everything", Rect{0, 0, px(W), px(H)}, 8 + 22 + 3},
        {"middle line only", Rect{0, px(95), px(W), px(110)}, 22},
        {"right of the short lines", Rect{px(150), 0, px(W), px(H)}, 22},
        {"nothing", Rect{0, px(260), px(W), px(H)}, 0},
    };
    for (const Case &c : cases) {
        uint32_t cost = 99;
        ASSERT_EQ(Edr_TextStream_measure(scr.ctx, &it.item.head, &c.area, nullptr, &scr.dc, &scr.options, &cost), 0);
        EXPECT_EQ(cost, c.covered) << c.name;
    }

    // A stream without runs has an empty box and costs nothing.
    Item none(sans.font, points, word(0, 0, 0), {});
    ASSERT_EQ(Edr_TextStream_bounds(scr.ctx, &none.item.head, &b), 0);
    EXPECT_TRUE(Rect_isEmpty(&b));
    uint32_t cost = 99;
    const Rect all{0, 0, px(W), px(H)};
    ASSERT_EQ(Edr_TextStream_measure(scr.ctx, &none.item.head, &all, nullptr, &scr.dc, &scr.options, &cost), 0);
    EXPECT_EQ(cost, 0u);
}

TEST(TextStreamItem, MatrixShapesEveryRun)
{
    // A doubling matrix: each run keeps its position, its glyphs twice as large, as cairo draws
    // the same runs at twice the size. Runs outside the clip are not drawn.
    Screen scr;
    Sans sans(scr.ctx);
    ASSERT_TRUE(sans.ok);
    const std::vector<PlacedRun> runs = {{10, 260, u"Big"}, {10, 200, u"Bigger"}, {10, 40, u"clipped"}};
    const Matrix twice{0x20000, 0, 0, 0x20000, 0, 0};
    Item it(sans.font, 9, word(0, 0, 0), runs);
    it.item.head.matrix = &twice;
    Item plain(sans.font, 9, word(0, 0, 0), runs);
    Rect scaled, unscaled;
    ASSERT_EQ(Edr_TextStream_bounds(scr.ctx, &it.item.head, &scaled), 0);
    ASSERT_EQ(Edr_TextStream_bounds(scr.ctx, &plain.item.head, &unscaled), 0);
    EXPECT_EQ(scaled.x0, unscaled.x0);
    EXPECT_NEAR(double(scaled.x1 - scaled.x0), 2.0 * (unscaled.x1 - unscaled.x0), 4);
    it.item.head.box = scaled;

    const Rect clip{0, px(150), px(W), px(H)};
    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, &it.item.head, &clip, nullptr, &scr.dc, &scr.options, &detail), 0);
    CairoScreen ref;
    const CairoFont cf(kSansFile);
    const FreeTypeWidths ft;
    cairoRun(cf, ft, ref.cr, 18, runs[0], 0, 0, word(0, 0, 0));
    cairoRun(cf, ft, ref.cr, 18, runs[1], 0, 0, word(0, 0, 0));
    saveComparison(scr, ref, "textstream_matrix");
    EXPECT_GE(psnrInRect(scr, ref, 0, 150, W, H), 30);
    EXPECT_EQ(inkIn(scr, 0, 0, W, 140), 0) << "the clipped run was drawn";
}

struct StopRun {
    Screen *scr;
    TextStreamItem *item;
    uint32_t flags;
    int result = -1;
};

void stopBody(void *arg)
{
    auto *r = static_cast<StopRun *>(arg);
    RenderOptions o = r->scr->options;
    o.flags = r->flags;
    const Rect all{0, 0, px(W), px(H)};
    Pal_Thread_requestStop(Pal_Thread_self());
    r->result = Edr_TextStream_draw(r->scr->ctx, &r->item->head, &all, nullptr, &r->scr->dc, &o, nullptr);
}

TEST(TextStreamItem, StopIsHeardEveryHundredCharacters)
{
    // Three lines of 60 characters with a stop already asked for: the poll after 120 characters
    // ends the drawing before the third line; a pass that must complete draws all three.
    const std::u16string line(60, u'x');
    const std::vector<PlacedRun> runs = {{2, 280, line}, {2, 200, line}, {2, 120, line}};
    struct Case {
        uint32_t flags;
        int result;
        bool thirdDrawn;
    } cases[] = {{0, PAL_STOP_REQUESTED, false}, {RENDER_FLAG_NO_STOP_POLL, 0, true}};
    for (const Case &c : cases) {
        Screen scr;
        Sans sans(scr.ctx);
        ASSERT_TRUE(sans.ok);
        Item it(sans.font, 6, word(0, 0, 0), runs);
        // The face's file is read on first use, and a read gives way to a stop request too:
        // draw once before, so that only the item's own polling is seen.
        const Rect all{0, 0, px(W), px(H)};
        ASSERT_EQ(Edr_TextStream_draw(scr.ctx, &it.item.head, &all, nullptr, &scr.dc, &scr.options, nullptr), 0);
        std::fill(scr.pixels.begin(), scr.pixels.end(), uint16_t(0xFFFF));
        StopRun run{&scr, &it.item, c.flags};
        Pal_Thread *t = nullptr;
        ASSERT_EQ(Pal_Thread_create(nullptr, &t, 3, stopBody, &run, "streamStop", 1 << 20), 0);
        ASSERT_EQ(Pal_Thread_join(t), 0);
        EXPECT_EQ(run.result, c.result) << c.flags;
        EXPECT_GT(inkIn(scr, 0, 275, W, 295), 50) << c.flags;
        EXPECT_GT(inkIn(scr, 0, 195, W, 215), 50) << c.flags;
        EXPECT_EQ(inkIn(scr, 0, 115, W, 135) > 50, c.thirdDrawn) << c.flags;
    }
}

} // namespace
