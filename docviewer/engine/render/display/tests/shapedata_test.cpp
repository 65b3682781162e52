// Recorded shape data: packed bounds at insertion, drawing against cairo, and partial redraws.
#include "display_fixture.h"
#include "shapedata.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_pathlist.h"
#include "engine.h"

#include <gtest/gtest.h>
#include <vector>

using namespace dt;

namespace {

struct Recorded {
    Edr_PathList list;
    Recorded() { Edr_PathList_init(&list); }
    ~Recorded() { Edr_PathList_finalise(&list); }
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

Path *rect(double x0, double y0, double x1, double y1)
{
    Path *p = nullptr;
    Path_create(&p, 0x10000);
    const Rect r{px(x0), px(y0), px(x1), px(y1)};
    Path_addRect(p, &r);
    return p;
}

TEST(ShapeData, PackedBoundsAndDrawing)
{
    Recorded rec;
    rec.add(rect(20, 20, 120, 120), 0xFF2020E0, 0, 0);              // filled red
    Path *line = nullptr;
    Path_create(&line, 0x10000);
    Path_moveTo(line, px(130), px(200));
    Path_lineTo(line, px(220), px(300));
    rec.add(line, 0x00000000, 0xFFC03000, px(4));                    // stroked blue
    Rect all;
    ASSERT_EQ(Edr_ShapeData_computeBounds(nullptr, rec.list.words, rec.list.used, &all), 0);
    EXPECT_EQ(all.x0, px(20));
    EXPECT_GE(all.y1, px(300));
    // The first record sits in the box's lower left: x and y fractions from 0 to under a half.
    const uint32_t packed = rec.list.words[1];
    EXPECT_EQ(packed & 0xFF, 0u);
    EXPECT_LT((packed >> 8) & 0xFF, 128u);
    EXPECT_EQ((packed >> 16) & 0xFF, 0u);
    EXPECT_LT(packed >> 24, 128u);

    ShapeDataItem item{};
    item.head.ops = &DisplayItem_shapeDataOps;
    item.words = rec.list.words;
    item.count = rec.list.used;
    item.bounds = all;
    ASSERT_EQ(Edr_ShapeItem_bounds(nullptr, &item.head, &item.head.box), 0);
    uint32_t cost = 0;
    Screen scr;
    Edr_ShapeItem_cost(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &cost);
    EXPECT_EQ(cost, 377u + 993u);

    int32_t detail = 0;
    ASSERT_EQ(DisplayList_render(scr.ctx, &item.head, nullptr, nullptr, &scr.dc, &scr.options, &detail), 0);
    CairoScreen ref;
    cairo_set_source_rgb(ref.cr, 0xE0 / 255.0, 0x20 / 255.0, 0x20 / 255.0);
    cairo_rectangle(ref.cr, 20, H - 120, 100, 100);
    cairo_fill(ref.cr);
    cairo_set_source_rgb(ref.cr, 0, 0x30 / 255.0, 0xC0 / 255.0);
    cairo_set_line_width(ref.cr, 4);
    cairo_move_to(ref.cr, 130, H - 200);
    cairo_line_to(ref.cr, 220, H - 300);
    cairo_stroke(ref.cr);
    saveComparison(scr, ref, "shapedata");
    EXPECT_GE(psnr(scr, ref), 30);

    // A redraw of the lower left only: the line's record is skipped without drawing.
    Screen part;
    const Rect clip{px(0), px(0), px(125), px(125)};
    ASSERT_EQ(DisplayList_render(part.ctx, &item.head, &clip, nullptr, &part.dc, &part.options, &detail), 0);
    EXPECT_EQ(part.rgb(60, 60), scr.rgb(60, 60));
    EXPECT_EQ(part.rgb(175, 250), 0xFFFFFFu);

    // All records empty: the bounds stay the accumulation start and every packed word is 0.
    Recorded empty;
    Path *dot = nullptr;
    Path_create(&dot, 0x10000);
    Path_moveTo(dot, 5, 5);
    Path_lineTo(dot, 5, 5);
    empty.add(dot, 0xFF000000, 0, 0);
    Rect none;
    ASSERT_EQ(Edr_ShapeData_computeBounds(nullptr, empty.list.words, empty.list.used, &none), 0);
    if (empty.list.used) {
        EXPECT_TRUE(Rect_equals(&none, &Rect_emptyBounds));
        EXPECT_EQ(empty.list.words[1], 0u);
    }
}

// A shape node matches recorded data only when it holds the same records, word for word.
TEST(ShapeData, NodeMatchesOnlyTheSameRecords)
{
    Recorded rec;
    rec.add(rect(20, 20, 120, 120), 0xFF2020E0, 0, 0);
    rec.add(rect(40, 40, 60, 60), 0, 0xFFC03000, px(2));
    Recorded otherColour;
    otherColour.add(rect(20, 20, 120, 120), 0xFF2020E1, 0, 0);
    otherColour.add(rect(40, 40, 60, 60), 0, 0xFFC03000, px(2));
    Recorded firstOnly;
    firstOnly.add(rect(20, 20, 120, 120), 0xFF2020E0, 0, 0);
    ASSERT_EQ(otherColour.list.used, rec.list.used);
    ASSERT_LT(firstOnly.list.used, rec.list.used);

    Engine_Context *ctx = Engine_newContext();
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_Node *shape = nullptr, *group = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewShapeData(doc, root, EDR_POS_LAST_CHILD, &shape, rec.list.words,
                                         int32_t(rec.list.used), sizeof(uint32_t)),
              0);
    ASSERT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 1, &group), 0);

    // The node's copy got its packed bounds and overall bounds when it was inserted; the
    // caller's records are left as they were.
    Rect all;
    std::vector<uint32_t> packed(rec.list.words, rec.list.words + rec.list.used);
    ASSERT_EQ(Edr_ShapeData_computeBounds(nullptr, packed.data(), packed.size(), &all), 0);
    const Edr_SharedShape *data = shape->u.shape;
    EXPECT_TRUE(Rect_equals(&data->bounds, &all));
    EXPECT_EQ(all.x0, px(20));
    EXPECT_EQ(std::vector<uint32_t>((const uint32_t *)data->items, (const uint32_t *)data->items + data->count), packed);
    EXPECT_NE(packed[1], 0u);
    EXPECT_EQ(rec.list.words[1], 0u);
    // Records running past their end keep no bounds, and the node is still made.
    Edr_Node *damaged = nullptr;
    ASSERT_EQ(Edr_Obj_insertNewShapeData(doc, root, EDR_POS_LAST_CHILD, &damaged, rec.list.words,
                                         int32_t(rec.list.used - 1), sizeof(uint32_t)),
              0);
    EXPECT_TRUE(Rect_equals(&damaged->u.shape->bounds, &Rect_emptyBounds));
    Edr_Obj_adjustShapeDataRefs(doc, damaged, -1);
    Edr_Obj_release(doc, damaged);

    EXPECT_TRUE(Edr_ShapeData_equalsNode(rec.list.words, rec.list.used, shape));
    EXPECT_FALSE(Edr_ShapeData_equalsNode(otherColour.list.words, otherColour.list.used, shape));
    EXPECT_FALSE(Edr_ShapeData_equalsNode(firstOnly.list.words, firstOnly.list.used, shape));
    EXPECT_FALSE(Edr_ShapeData_equalsNode(rec.list.words, firstOnly.list.used, shape)) << "a prefix is not equal";
    EXPECT_FALSE(Edr_ShapeData_equalsNode(rec.list.words, rec.list.used, group)) << "not a shape node";

    Edr_Obj_adjustShapeDataRefs(doc, shape, -1);
    Edr_Obj_release(doc, shape);
    Edr_Obj_release(doc, group);
    Edr_Doc_release(doc);
    Engine_freeContext(ctx);
}

} // namespace
