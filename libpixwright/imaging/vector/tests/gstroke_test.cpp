// The fixed-point stroker's outlines: a butt-capped segment's rectangle, a right-angle miter and
// its bevel fallback, the dash walk's pieces, and round caps that keep to the circle.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <vector>

#include "gcanvas.h"

namespace {

const double Q = 32768.0;
int32_t q(double v) { return (int32_t)lround(v * Q); }

struct Edge {
    double x0, y0, x1, y1;
    int a, b;
    bool operator==(const Edge &o) const
    {
        return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && a == o.a && b == o.b;
    }
};

struct StrokeFixture : ::testing::Test {
    GClipRecord clip{};
    GMeshAa *mesh = nullptr;
    GLineStyle *table[2] = {nullptr, nullptr};
    std::vector<int32_t> dashes;
    void SetUp() override
    {
        clip.clipX1 = clip.outX1 = clip.inX1 = 64 << 15;
        clip.clipY1 = clip.outY1 = clip.inY1 = 64 << 15;
        mesh = GMesh_Create(0, 0, 64, 64, &clip);
        ASSERT_NE(mesh, nullptr);
        // the outlines are looked at whole: nothing is cut against the clip box as they are made
        // (a cut drops the horizontal edges, which add no winding)
        mesh->needsClip = 0;
    }
    void TearDown() override
    {
        GMesh_Destroy(mesh);
        GLineStyle_Free(table[1]);
    }
    void style(double width, int cap, int join, double miter, std::vector<double> pattern = {})
    {
        GLineStyle_Free(table[1]);
        dashes.clear();
        for (double d : pattern)
            dashes.push_back(q(d));
        GLineStyle want = {};
        want.width = q(width);
        want.colour[3] = 255;
        want.cap = (uint16_t)cap;
        want.join = (uint16_t)join;
        want.miter = q(miter);
        want.dashCount = (int32_t)dashes.size();
        want.dashes = dashes.empty() ? nullptr : dashes.data();
        table[1] = GCanvas_NewLineStyle(&want);
        GMesh_SetLineStyles(mesh, table, 2);
        GMesh_SelectLineStyle(mesh, 1);
    }
    // The straight edges of a state in drawing order of their ends as stored (top first).
    static std::vector<Edge> edges(const GStrokeState *st)
    {
        std::vector<Edge> out;
        for (const GOutlineEdge *e = st->first; e; e = e->next)
            out.push_back({e->topX / Q, e->topY / Q, e->x1 / Q, e->y1 / Q, e->fillLeft, e->fillRight});
        return out;
    }
    void release(GStrokeState *st) { GStrokeState_Delete(st, mesh->straightOutlinePool, mesh->curvedOutlinePool); }
};

bool has(const std::vector<Edge> &v, Edge e) { return std::find(v.begin(), v.end(), e) != v.end(); }

TEST_F(StrokeFixture, ButtCappedSegmentIsItsRectangle)
{
    style(2, GCAP_BUTT, GJOIN_MITER, 4);
    GStrokeState *st = GStrokeState_New(-1, 0);
    GStroke_Line(st, mesh, 0, q(5), q(10), q(5));
    const std::vector<Edge> e = edges(st);
    ASSERT_EQ(e.size(), 4u);
    // the offset of a rightward line is (0, 1): the start cap runs from (0, 4) to (0, 6), stored
    // top first with the sides as given
    EXPECT_TRUE(has(e, {0, 4, 0, 6, 1, 0}));
    EXPECT_TRUE(has(e, {0, 6, 10, 6, 1, 0}));
    EXPECT_TRUE(has(e, {0, 4, 10, 4, 0, 1}));
    EXPECT_TRUE(has(e, {10, 4, 10, 6, 0, 1})) << "the end cap runs back up, its sides exchanged";
    for (size_t i = 1; i < e.size(); ++i)
        EXPECT_LE(e[i - 1].y0, e[i].y0) << "edges are kept by their tops";
    release(st);
}

// A path going right and then down (y grows downwards) turns with A < 0: the miter's tip lies at
// V + (h, -h); below a limit of h the join is a bevel.
TEST_F(StrokeFixture, RightAngleMiterAndItsBevel)
{
    for (double limit : {3.0, 1.5}) {
        style(4, GCAP_BUTT, GJOIN_MITER, limit / 2); // the made record holds width x ratio / 2
        GStrokeState *a = GStrokeState_New(-1, 0), *b = GStrokeState_New(-1, 0);
        GMesh_Join(mesh, q(10), q(10), q(30), q(10), q(30), q(30), a, b);
        EXPECT_EQ(a->endShaped, 1);
        EXPECT_EQ(b->open, 1);
        if (limit > 2) {
            EXPECT_EQ(b->rightEndX, q(32)) << "the tip";
            EXPECT_EQ(b->rightEndY, q(8));
            EXPECT_EQ(a->endRightX, q(32));
            EXPECT_EQ(edges(b).size(), 1u);
        } else {
            EXPECT_EQ(a->endRightX, q(30)) << "bevel: the incoming side ends square";
            EXPECT_EQ(a->endRightY, q(8));
            EXPECT_EQ(b->rightEndX, q(32));
            EXPECT_EQ(b->rightEndY, q(10));
            EXPECT_EQ(edges(b).size(), 2u) << "both corners are cut";
        }
        release(a);
        release(b);
    }
}

// Entries {4, 2} (a pattern of 6: 4 drawn, 2 skipped) on a segment of 10: from entry 1 the pieces
// [0, 4] and [6, 10]; from entry 2 (in the gap) [2, 6] and [8, 10].
TEST_F(StrokeFixture, DashWalkCutsThePieces)
{
    style(2, GCAP_BUTT, GJOIN_BEVEL, 4, {4, 2});
    struct Case {
        int index;
        std::vector<double> caps;
    } const cases[] = {{1, {0, 4, 6, 10}}, {2, {2, 6, 8, 10}}};
    for (const Case &k : cases) {
        GStrokeState *st = GStrokeState_New(k.index, 0);
        GStroke_Line(st, mesh, q(20), q(5), q(30), q(5));
        std::vector<double> caps;
        for (const Edge &e : edges(st))
            if (e.x0 == e.x1)
                caps.push_back(e.x0 - 20);
        std::sort(caps.begin(), caps.end());
        EXPECT_EQ(caps, k.caps) << "from entry " << k.index;
        release(st);
    }
}

// A round cap's outline lies on its circle within half a percent of the half width.
TEST_F(StrokeFixture, RoundCapKeepsToTheCircle)
{
    style(20, GCAP_ROUND, GJOIN_ROUND, 4);
    GStrokeState *st = GStrokeState_New(-1, 0);
    GStroke_OpenClose(st, mesh, 1, q(32), q(32), 0, q(10));
    int curves = 0;
    double worst = 0;
    for (const GOutlineEdge *e = st->first; e; e = e->next) {
        ASSERT_EQ(e->flags & GSEG_KIND_MASK, GSEG_QUAD);
        const GQuadOutlineEdge *c = (const GQuadOutlineEdge *)e;
        ++curves;
        for (int i = 0; i <= 32; ++i) {
            const double t = i / 32.0, u = 1 - t;
            const double x = (u * u * c->topX + 2 * u * t * c->x1 + t * t * c->x2) / Q;
            const double y = (u * u * c->topY + 2 * u * t * c->y1 + t * t * c->y2) / Q;
            worst = fmax(worst, fabs(hypot(x - 32, y - 32) - 10));
        }
    }
    EXPECT_EQ(curves, 4);
    EXPECT_LT(worst, 0.05);
    EXPECT_EQ(st->open, 1);
    release(st);
}

} // namespace

namespace {

// The canvas drives its mesh through the slot table: every slot is filled, and a shape given in
// mesh units through the segment slots paints what the same shape in user units paints.
TEST(GMeshSlots, SegmentSlotsInMeshUnitsMatchThePathOperations)
{
    const GMeshOps *ops = &GMesh_AaOps;
    const void *const *slot = (const void *const *)ops;
    for (size_t i = 0; i < sizeof(GMeshOps) / sizeof(void *); ++i)
        EXPECT_NE(slot[i], nullptr) << "slot " << i;
    std::vector<uint8_t> a(40 * 40 * 3, 255), b(40 * 40 * 3, 255);
    GBitmapInfo ia{0, 0, 40, 40, GFORMAT_BGR24, 120, a.data()}, ib{0, 0, 40, 40, GFORMAT_BGR24, 120, b.data()};
    GCanvas *ca = GCanvas_Create(&ia), *cb = GCanvas_Create(&ib);
    GFillRecord *black = GCanvas_NewSolidFill(0xFF000000u);
    for (GCanvas *c : {ca, cb}) {
        EXPECT_EQ(c->mesh->ops, &GMesh_AaOps);
        GCanvas_BeginShape(c, 1, 1, nullptr);
        GCanvas_SetFillStyle(c, black);
    }
    GCanvas_MoveTo(ca, q(3.3), q(2.1));
    GCanvas_QuadTo(ca, q(36), q(4), q(30.2), q(33.7));
    GCanvas_CubicTo(ca, q(20), q(40), q(10), q(20), q(5.5), q(36.1));
    GCanvas_LineTo(ca, q(3.3), q(2.1));
    GMeshAa *m = cb->mesh; // an unplaced bitmap at level 1: mesh units are user units
    m->ops->setCurrentPoint(m, q(3.3), q(2.1));
    m->ops->addQuadSegment(m, q(36), q(4), q(30.2), q(33.7));
    m->ops->addCubicSegment(m, q(20), q(40), q(10), q(20), q(5.5), q(36.1));
    m->ops->addLineSegment(m, q(3.3), q(2.1));
    EXPECT_EQ(GCanvas_EndShape(ca), 1);
    EXPECT_EQ(GCanvas_EndShape(cb), 1);
    EXPECT_EQ(a, b);
    EXPECT_NE(std::count(a.begin(), a.end(), 0), 0);
    GCanvas_FreeStyle(black);
    GCanvas_Destroy(ca);
    GCanvas_Destroy(cb);
}

// Edges alternating between two heights (the caps of many fine dashes) are appended rather
// than walked to their place, and the state is in order of tops again, links intact, when it
// joins the active strokes.
TEST_F(StrokeFixture, EdgesFarFromTheLastAreSortedBeforeTheyAreStepped)
{
    style(2, GCAP_BUTT, GJOIN_MITER, 4);
    GStrokeState *st = GStrokeState_New(-1, 0);
    const int n = 400;
    for (int i = 0; i < n; ++i) {
        const double x = 1 + i * 0.1, y = (i % 2 ? 40 : 2) + i * 0.05;
        GStroke_AddEdge(st, mesh, q(x), q(y), q(x + 0.05), q(y + 1), 1, 0);
    }
    EXPECT_EQ(st->unsorted, 1) << "the walk gave up";
    GStrokeList list = {};
    GMesh_InsertStroke(&list, st, mesh->straightOutlinePool, mesh->curvedOutlinePool);
    ASSERT_EQ(list.first, st);
    EXPECT_EQ(st->unsorted, 0);
    int count = 0;
    const GOutlineEdge *prev = nullptr;
    for (const GOutlineEdge *e = st->first; e; prev = e, e = e->next, ++count) {
        EXPECT_EQ(e->prev, prev);
        if (prev) {
            ASSERT_LE(prev->topY, e->topY) << count;
        }
    }
    EXPECT_EQ(st->last, prev);
    EXPECT_EQ(count, n);
    release(st);
}

} // namespace
