// Items drawn through clip paths against cairo's clips: a disc, an even-odd ring and a turned
// square around a disc (nested), over a coloured background that must stay where the clip hides
// the content; a clip beyond the picture limit cuts to its bounds.
#include "clipitem.h"
#include "display_fixture.h"
#include "shapedata.h"

#include "edr_pathlist.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace dt;

namespace {

// Red fill over most of the screen and a blue diagonal stroke: what the clips cut.
struct Content {
    Edr_PathList list;
    ShapeDataItem item{};
    Content()
    {
        Edr_PathList_init(&list);
        Path *p = nullptr;
        Path_create(&p, 0x10000);
        const Rect r{px(10), px(10), px(230), px(310)};
        Path_addRect(p, &r);
        add(p, 0xFF2020E0, 0, 0);
        Path_create(&p, 0x10000);
        Path_moveTo(p, px(20), px(20));
        Path_lineTo(p, px(220), px(300));
        add(p, 0, 0xFFC03000, px(10));
        Rect all;
        Edr_ShapeData_computeBounds(nullptr, list.words, list.used, &all);
        item.head.ops = &DisplayItem_shapeDataOps;
        item.words = list.words;
        item.count = list.used;
        item.bounds = all;
        Edr_ShapeItem_bounds(nullptr, &item.head, &item.head.box);
    }
    ~Content() { Edr_PathList_finalise(&list); }
    void add(Path *p, uint32_t fill, uint32_t stroke, int32_t width)
    {
        Edr_PathState st;
        Edr_PathState_initDefault(&st);
        st.fill = fill;
        st.stroke = stroke;
        st.width = width;
        EXPECT_EQ(Edr_PathList_append(&list, p, &st), 0);
        Path_destroy(p);
    }
};

void drawContent(cairo_t *cr)
{
    cairo_set_source_rgb(cr, 0xE0 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    cairo_rectangle(cr, 10, H - 310, 220, 300);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0, 0x30 / 255.0, 0xC0 / 255.0);
    cairo_set_line_width(cr, 10);
    cairo_move_to(cr, 20, H - 20);
    cairo_line_to(cr, 220, H - 300);
    cairo_stroke(cr);
}

// A circle as four cubic quarter arcs (device pixels, y from the bottom).
void addCircle(Path *p, double cx, double cy, double r)
{
    const double k = 0.5522847498 * r;
    Path_moveTo(p, px(cx + r), px(cy));
    Path_curveTo(p, px(cx + r), px(cy + k), px(cx + k), px(cy + r), px(cx), px(cy + r));
    Path_curveTo(p, px(cx - k), px(cy + r), px(cx - r), px(cy + k), px(cx - r), px(cy));
    Path_curveTo(p, px(cx - r), px(cy - k), px(cx - k), px(cy - r), px(cx), px(cy - r));
    Path_curveTo(p, px(cx + k), px(cy - r), px(cx + r), px(cy - k), px(cx + r), px(cy));
    Path_close(p);
}

void greenBackground(Screen &s, CairoScreen &ref)
{
    for (uint16_t &v : s.pixels)
        v = 0x07E0;
    cairo_set_source_rgb(ref.cr, 0, 1, 0);
    cairo_paint(ref.cr);
}

} // namespace

TEST(PathClip, DiscAndEvenOddRingMatchCairosClips)
{
    for (int ring = 0; ring < 2; ring++) {
        SCOPED_TRACE(ring ? "ring" : "disc");
        Content content;
        Path *clip = nullptr;
        Path_create(&clip, 0x10000);
        addCircle(clip, 120, 160, 90);
        if (ring)
            addCircle(clip, 120, 160, 45);
        PathClipItem item;
        ASSERT_EQ(PathClipItem_init(nullptr, &item, &content.item.head, clip, ring), 0);
        // The box is the content's inside the clip's bounds.
        EXPECT_EQ(item.head.box.x0, px(30));
        EXPECT_EQ(item.head.box.y1, px(250));

        Screen scr;
        CairoScreen ref;
        greenBackground(scr, ref);
        int32_t detail = 0;
        ASSERT_EQ(DisplayList_render(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
        cairo_new_path(ref.cr);
        cairo_arc(ref.cr, 120, H - 160, 90, 0, 2 * M_PI);
        if (ring) {
            cairo_new_sub_path(ref.cr);
            cairo_arc(ref.cr, 120, H - 160, 45, 0, 2 * M_PI);
            cairo_set_fill_rule(ref.cr, CAIRO_FILL_RULE_EVEN_ODD);
        }
        cairo_clip(ref.cr);
        drawContent(ref.cr);
        saveComparison(scr, ref, ring ? "clip-ring" : "clip-disc");
        EXPECT_GE(psnr(scr, ref), 28);
        // Inside the clip's bounding square but outside the disc the background stays.
        EXPECT_EQ(scr.rgb(40, 80), 0x00FF00u);
        EXPECT_EQ(scr.rgb(200, 240), 0x00FF00u);
        EXPECT_EQ(scr.rgb(160, 100) & 0xF00000u, 0xE00000u) << "red inside the disc";
        if (ring) {
            EXPECT_EQ(scr.rgb(100, 170), 0x00FF00u) << "the hole";
        }
        Path_destroy(clip);
    }
}

TEST(PathClip, NestedClipsIntersect)
{
    Content content;
    Path *disc = nullptr, *square = nullptr;
    Path_create(&disc, 0x10000);
    Path_create(&square, 0x10000);
    addCircle(disc, 120, 160, 100);
    // A square turned by 45 degrees around the disc's centre, its corners 100 px away.
    Path_moveTo(square, px(120), px(60));
    Path_lineTo(square, px(220), px(160));
    Path_lineTo(square, px(120), px(260));
    Path_lineTo(square, px(20), px(160));
    Path_close(square);
    PathClipItem inner, outer;
    ASSERT_EQ(PathClipItem_init(nullptr, &inner, &content.item.head, disc, 0), 0);
    ASSERT_EQ(PathClipItem_init(nullptr, &outer, &inner.head, square, 0), 0);
    Screen scr;
    CairoScreen ref;
    greenBackground(scr, ref);
    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, &outer.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    cairo_arc(ref.cr, 120, H - 160, 100, 0, 2 * M_PI);
    cairo_clip(ref.cr);
    cairo_move_to(ref.cr, 120, H - 60);
    cairo_line_to(ref.cr, 220, H - 160);
    cairo_line_to(ref.cr, 120, H - 260);
    cairo_line_to(ref.cr, 20, H - 160);
    cairo_close_path(ref.cr);
    cairo_clip(ref.cr);
    drawContent(ref.cr);
    saveComparison(scr, ref, "clip-nested");
    EXPECT_GE(psnr(scr, ref), 28);
    // The square's corner region lies in the disc's bounds but outside the square.
    EXPECT_EQ(scr.rgb(40, 80), 0x00FF00u);
    EXPECT_EQ(scr.rgb(150, 160) & 0xF00000u, 0xE00000u);
    Path_destroy(disc);
    Path_destroy(square);
}

TEST(PathClip, EmptyPathsHideAndZoomedClipsStayExact)
{
    Content content;
    // An empty path hides everything.
    Path *none = nullptr;
    Path_create(&none, 0x10000);
    PathClipItem hidden;
    ASSERT_EQ(PathClipItem_init(nullptr, &hidden, &content.item.head, none, 0), 0);
    EXPECT_TRUE(Rect_isEmpty(&hidden.head.box));
    Screen scr;
    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, &hidden.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    EXPECT_EQ(scr.rgb(150, 160), 0xFFFFFFu);
    // Through a drawing matrix of 8 and a moved origin the disc's edge crosses the screen: the
    // picture covers only the screen, and the edge stays where cairo puts it.
    Path *disc = nullptr;
    Path_create(&disc, 0x10000);
    addCircle(disc, 120, 160, 90);
    PathClipItem item;
    ASSERT_EQ(PathClipItem_init(nullptr, &item, &content.item.head, disc, 0), 0);
    const Matrix zoom{8 * 65536, 0, 0, 8 * 65536, 0, 0};
    Screen big;
    CairoScreen ref;
    greenBackground(big, ref);
    big.dc.originX = -8 * 200 + 120;
    big.dc.originY = -8 * 160 + 160;
    ASSERT_EQ(DisplayList_render(big.ctx, &item.head, nullptr, &zoom, &big.dc, &big.options, &detail), 0);
    cairo_translate(ref.cr, big.dc.originX, -7.0 * H - big.dc.originY);
    cairo_scale(ref.cr, 8, 8);
    cairo_arc(ref.cr, 120, H - 160, 90, 0, 2 * M_PI);
    cairo_clip(ref.cr);
    drawContent(ref.cr);
    saveComparison(big, ref, "clip-zoomed");
    EXPECT_GE(psnr(big, ref), 28);
    EXPECT_EQ(big.rgb(230, 160), 0x00FF00u) << "beyond the disc's right edge";
    EXPECT_EQ(big.rgb(10, 160) & 0xF00000u, 0xE00000u);
    Path_destroy(disc);
    Path_destroy(none);
}

TEST(PathClip, PlacedPathsFollowTheirMatrixAndOrigin)
{
    // A disc of radius 180 around (0, 0), halved by the item's matrix and placed at (120, 160):
    // the same clip as the plain disc; then the clip and its content move 20 px right together.
    Content content;
    Path *disc = nullptr;
    Path_create(&disc, 0x10000);
    addCircle(disc, 0, 0, 180);
    const Matrix half{32768, 0, 0, 32768, 0, 0};
    PathClipItem item;
    ASSERT_EQ(PathClipItem_initPlaced(nullptr, &item, &content.item.head, disc, 0, &half, px(120), px(160)), 0);
    // The box is relative to the origin: the content's (10..230 by 10..310) inside -90..90.
    EXPECT_EQ(item.head.box.x0, px(-90));
    EXPECT_EQ(item.head.box.y1, px(90));
    for (int moved = 0; moved < 2; moved++) {
        SCOPED_TRACE(moved ? "moved" : "placed");
        if (moved) {
            item.head.originX += px(20);
            content.item.head.originX += px(20);
        }
        Screen scr;
        CairoScreen ref;
        greenBackground(scr, ref);
        int32_t detail = 0;
        ASSERT_EQ(DisplayList_render(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
        cairo_translate(ref.cr, moved ? 20 : 0, 0);
        cairo_arc(ref.cr, 120, H - 160, 90, 0, 2 * M_PI);
        cairo_clip(ref.cr);
        drawContent(ref.cr);
        saveComparison(scr, ref, moved ? "clip-placed-moved" : "clip-placed");
        EXPECT_GE(psnr(scr, ref), 28);
        const int dx = moved ? 20 : 0;
        EXPECT_EQ(scr.rgb(40 + dx, 80), 0x00FF00u) << "inside the bounds, outside the disc";
        EXPECT_EQ(scr.rgb(160 + dx, 100) & 0xF00000u, 0xE00000u) << "red inside the disc";
    }
    Path_destroy(disc);
}
