// Segment records: top-first storage and direction classes, pools that never split a slice
// across blocks, the outcode tests, bounding boxes and the ordered inserts.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "gsegment.h"

namespace {

// Holds one pool for each record kind. Tests that use it declare it first, so its destructor runs
// last, after they have given back the records they took.
struct Pools {
    GSegmentPools p;
    Pools()
    {
        p.line = GRecordPool_Create(sizeof(GSegment), 64);
        p.quad = GRecordPool_Create(sizeof(GQuadSegment), sizeof(GCurvePieces) + 32);
        p.cubic = GRecordPool_Create(sizeof(GCubicSegment), sizeof(GCurvePieces) + 32);
        p.straightOutline = GRecordPool_Create(sizeof(GOutlineEdge), 64);
        p.curvedOutline = GRecordPool_Create(sizeof(GQuadOutlineEdge), 64);
    }
    ~Pools()
    {
        GRecordPool_Destroy(p.line);
        GRecordPool_Destroy(p.quad);
        GRecordPool_Destroy(p.cubic);
        GRecordPool_Destroy(p.straightOutline);
        GRecordPool_Destroy(p.curvedOutline);
    }
};

TEST(GSegment, LinesAreStoredTopFirstWithTheirFillsExchangedWhenReversed)
{
    Pools pools;
    struct Case {
        int32_t x0, y0, x1, y1;
        int32_t topX, topY, endX, endY;
        int reversed, fillLeft, fillRight, cls;
    } const cases[] = {
        {0, 0, 10, 100, 0, 0, 10, 100, 0, 1, 2, GSEG_YMAJOR},       // drawn downward
        {10, 100, 0, 0, 0, 0, 10, 100, 1, 2, 1, GSEG_YMAJOR},       // drawn upward
        {50, 7, 10, 7, 10, 7, 50, 7, 1, 2, 1, GSEG_HORIZONTAL},     // horizontal, right to left
        {10, 7, 50, 7, 10, 7, 50, 7, 0, 1, 2, GSEG_HORIZONTAL},
        {5, 0, 5, 9, 5, 0, 5, 9, 0, 1, 2, GSEG_VERTICAL},           // dx = 0 is vertical, not y-major
        {0, 0, 30, 30, 0, 0, 30, 30, 0, 1, 2, GSEG_YMAJOR},         // |dx| = |dy|
        {0, 0, 31, 30, 0, 0, 31, 30, 0, 1, 2, GSEG_XMAJOR},
        {INT32_MIN, 0, 0, 1, INT32_MIN, 0, 0, 1, 0, 1, 2, GSEG_XMAJOR}, // no overflow in the magnitudes
    };
    for (const Case &c : cases) {
        // Fills 1 and 2 go in as drawn, so a line stored with its ends exchanged must show them as
        // 2 and 1. The closing arguments 0, -1, 0 must give no stroke state, whereas the quad
        // below passes 2, 1, 77 and gets one.
        GSegment *s = GSegment_NewLine(pools.p.line, c.x0, c.y0, c.x1, c.y1, 1, 2, 0, -1, 0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->topX, c.topX);
        EXPECT_EQ(s->topY, c.topY);
        EXPECT_EQ(s->x1, c.endX);
        EXPECT_EQ(s->y1, c.endY);
        // For a stored line x0 is no coordinate: it is 1 when the ends were exchanged and 0
        // otherwise. The starting point is in topX and topY.
        EXPECT_EQ(s->x0, c.reversed) << c.x0 << "," << c.y0;
        EXPECT_EQ(s->fillLeft, c.fillLeft);
        EXPECT_EQ(s->fillRight, c.fillRight);
        EXPECT_EQ(s->flags, GSEG_LINE | c.cls) << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
        EXPECT_EQ(s->stroke, nullptr);
        GRecordPool_GiveA(pools.p.line, s);
    }
    // A line whose ends coincide has no direction to class, so both constructors return null and
    // there is no record to give back.
    EXPECT_EQ(GSegment_NewLine(pools.p.line, 3, 4, 3, 4, 1, 2, 0, -1, 0), nullptr);
    EXPECT_EQ(GOutlineEdge_NewLine(pools.p.straightOutline, 3, 4, 3, 4, 1, 0), nullptr);

    // Runs right to left at one y, so the ends are exchanged and the fills 1, 0 come back as left
    // 0, right 1.
    GOutlineEdge *e = GOutlineEdge_NewLine(pools.p.straightOutline, 90, 5, 20, 5, 1, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->topX, 20);
    EXPECT_EQ(e->fillLeft, 0);
    EXPECT_EQ(e->fillRight, 1);
    GRecordPool_GiveA(pools.p.straightOutline, e);
}

TEST(GSegment, CurvesKeepTheirPointsAndFindTheirTop)
{
    Pools pools;
    GSegment *q = GSegment_NewQuad(pools.p.quad, 0, 50, 10, -5, 20, -5, 3, 4, 2, 1, 77);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->flags, GSEG_QUAD);
    EXPECT_EQ(q->topX, 10); // the earlier of two equal smallest y
    EXPECT_EQ(q->topY, -5);
    // Lines exchange their fills when reversed, but this quad starts at y = 50, below its top of
    // -5, and still keeps 3 on the left because its points stay in drawing order.
    EXPECT_EQ(q->fillLeft, 3);
    EXPECT_EQ(((GQuadSegment *)q)->x2, 20);
    ASSERT_NE(q->stroke, nullptr);
    EXPECT_EQ(q->stroke->dashIndex, 1);
    EXPECT_EQ(q->stroke->dashDone, 77);

    // The top is the smallest y of all four points, control points included. Here it is the second
    // control point (2, -9), which the curve itself never reaches.
    GSegment *c = GSegment_NewCubic(pools.p.cubic, 0, 0, 1, 5, 2, -9, 3, 4, 1, 0, 0, -1, 0);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->flags, GSEG_CUBIC);
    EXPECT_EQ(c->topX, 2);
    EXPECT_EQ(c->topY, -9);
    EXPECT_EQ(((GCubicSegment *)c)->y3, 4);

    GSegmentList list = {q, nullptr, nullptr};
    q->next = c;
    // This state hangs on no segment, while q carries one of its own. The single free call below
    // must therefore release a quad, a cubic and both states, which is why it takes the whole set
    // of pools.
    list.detached = GStrokeState_New(-1, 0);
    GMesh_FreeSegments(&list, &pools.p); // the sanitiser checks nothing leaks or is freed twice
    EXPECT_EQ(list.first, nullptr);
    EXPECT_EQ(list.detached, nullptr);
}

TEST(GSegment, PoolsCarveSlicesInsideOneBlockAndReuseGivenRecords)
{
    // 1000-byte records: 16 fit as one slice, the remaining 384 bytes of the block hold none, so
    // the 17th record comes from a second block.
    GRecordPool *pool = GRecordPool_Create(1000, 8);
    std::vector<uint8_t *> got;
    for (int i = 0; i < 40; ++i) {
        uint8_t *r = (uint8_t *)GRecordPool_TakeA(pool);
        ASSERT_NE(r, nullptr);
        got.push_back(r);
    }
    std::set<void *> blocks;
    for (uint8_t *r : got) {
        // every record lies inside one block, whole
        bool inside = false;
        // A block starts with the pointer to the next block, followed by GARENA_BLOCK_BYTES of
        // payload. Both ends of a record are tested against the same payload, since blocks may
        // happen to be neighbours in memory.
        for (void *b = pool->arena->blocks; b; b = *(void **)b)
            if (r >= (uint8_t *)b + sizeof(void *) && r + 1000 <= (uint8_t *)b + sizeof(void *) + GARENA_BLOCK_BYTES) {
                inside = true;
                blocks.insert(b);
            }
        EXPECT_TRUE(inside);
    }
    // 40 records at 16 a block fill two blocks and take 8 from a third.
    EXPECT_EQ(blocks.size(), 3u);
    // the last one carved is taken first
    EXPECT_GT(got[0], got[1]);
    // The third block still has 8 unused records, so getting got[5] straight back shows that a
    // returned record goes ahead of those.
    GRecordPool_GiveA(pool, got[5]);
    EXPECT_EQ(GRecordPool_TakeA(pool), got[5]);
    GRecordPool_Destroy(pool);
    GRecordPool_Destroy(nullptr);
}

TEST(GClip, OutcodeTestsKeepRejectAndFlagAbove)
{
    GClipRecord clip = {};
    // Only the out box is set. Everything else, rejectAll included, stays zero from the
    // initialiser.
    clip.outX0 = 0, clip.outY0 = 0, clip.outX1 = 100, clip.outY1 = 100;
    // A line is dropped only when both ends share an outcode bit. From (-10, -5) to (-90, -1) both
    // ends have left (1) and above (4), so the common code is 5 and GCLIP_ABOVE, which needs
    // exactly 4, stays unset. From x = -10 to x = 200 the ends are left and right, share nothing,
    // and the line is kept.
    struct Case {
        int32_t x0, y0, x1, y1;
        int keep;
        uint16_t flags;
    } const cases[] = {
        {10, 10, 50, 50, 1, GCLIP_ALL_INSIDE},
        {10, 10, 500, 50, 1, 0},    // one end inside
        {-5, 10, -9, 90, 0, 0},     // both left
        {10, -5, 90, -1, 0, GCLIP_ABOVE},
        {-10, -5, -90, -1, 0, 0},   // above and left: common is 5, not 4
        {-10, 50, 200, 50, 1, 0},   // crossing
    };
    for (const Case &c : cases) {
        uint16_t flags = 0;
        EXPECT_EQ(GClip_TestLine(&clip, c.x0, c.y0, c.x1, c.y1, &flags), c.keep);
        EXPECT_EQ(flags, c.flags) << c.x0 << "," << c.y0;
    }
    int32_t cx = 40, cy = 80;
    uint16_t flags = 0;
    // A quad that ends where it starts runs out and back along one line. Its control point is
    // moved to the curve's turning point at t = 1/2: x = (10 + 2 * 40 + 10) / 4 = 25 and y = (10 +
    // 2 * 80 + 10) / 4 = 45. It is expected to be dropped with GCLIP_ABOVE although its points lie
    // inside the box.
    EXPECT_EQ(GClip_TestQuad(&clip, 10, 10, &cx, &cy, 10, 10, &flags), 0);
    EXPECT_EQ(cx, 25);
    EXPECT_EQ(cy, 45);
    EXPECT_EQ(flags, GCLIP_ABOVE);
    flags = 0;
    int32_t c1x = 50, c1y = -50;
    // All four y values are negative and all x values lie within 0 to 100, so above is the only
    // bit the points share.
    EXPECT_EQ(GClip_TestCubic(&clip, 10, -10, &c1x, &c1y, 60, -20, 70, -1, &flags), 0);
    EXPECT_EQ(flags, GCLIP_ABOVE);
    clip.rejectAll = 1;
    flags = 0;
    // The same line was kept as the first case. With rejectAll set it is dropped, and not even
    // GCLIP_ALL_INSIDE is reported.
    EXPECT_EQ(GClip_TestLine(&clip, 10, 10, 50, 50, &flags), 0);
    EXPECT_EQ(flags, 0);
}

TEST(GMatrix, BoundRectOfARotatedSquare)
{
    GMatrix id;
    GMatrix_Init(&id);
    const int32_t rect[4] = {0, 0, 32768, 65536};
    int32_t out[4];
    GMatrix_BoundRect(out, &id, rect);
    EXPECT_EQ(out[2], 32768);
    EXPECT_EQ(out[3], 65536);
    // Maps x to 100 - y and y to x + 5, with 32768 acting as one and the offsets added unscaled.
    // The smallest x therefore comes from the largest y, 100 - 65536, so the bounds must be sorted
    // again after mapping.
    GMatrix rot = {0, -32768, 100, 32768, 0, 5}; // a quarter turn
    GMatrix_BoundRect(out, &rot, rect);
    EXPECT_EQ(out[0], 100 - 65536);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(out[2], 100);
    EXPECT_EQ(out[3], 5 + 32768);
}

int32_t topOrder(const GSegment *s) { return s->topX; }

TEST(GMesh, InsertByXKeepsOrderAndInsertionOrderOfEquals)
{
    Pools pools;
    struct Case {
        std::vector<int32_t> in, want;
    } const cases[] = {
        {{5, 3}, {3, 5}},
        {{5, 7, 7}, {5, 7, 7}},
        {{9, 1, 5, 2, 8, 0}, {0, 1, 2, 5, 8, 9}},
    };
    for (const Case &c : cases) {
        GSegmentList list = {};
        std::vector<GSegment *> made;
        for (int32_t x : c.in) {
            GSegment *s = GSegment_NewLine(pools.p.line, x, 0, x, 10, 0, 0, 0, -1, 0);
            s->y1 = (int32_t)made.size(); // remembers the insertion order
            made.push_back(s);
            GMesh_InsertByX(&list, s, topOrder);
        }
        std::vector<int32_t> got;
        // The x values alone cannot tell the two 7s apart, so their insertion numbers must rise
        // along the list: 1 > -1, then 2 > 1.
        int lastSeven = -1;
        for (GSegment *s = list.first; s; s = s->next) {
            got.push_back(s->topX);
            if (s->topX == 7) {
                EXPECT_GT(s->y1, lastSeven);
                lastSeven = s->y1;
            }
        }
        EXPECT_EQ(got, c.want);
        GMesh_FreeSegments(&list, &pools.p);
    }
}

TEST(GMesh, InsertStrokeDropsEmptyStates)
{
    Pools pools;
    GStrokeList list = {};
    // The test keeps no pointer to this empty state, so the insert has to dispose of it.
    GMesh_InsertStroke(&list, GStrokeState_New(-1, 0), pools.p.straightOutline, pools.p.curvedOutline);
    EXPECT_EQ(list.first, nullptr);
    GStrokeState *a = GStrokeState_New(-1, 0), *b = GStrokeState_New(-1, 0);
    a->first = GOutlineEdge_NewLine(pools.p.straightOutline, 50, 0, 50, 9, 1, 0);
    b->first = GOutlineEdge_NewLine(pools.p.straightOutline, 20, 0, 20, 9, 1, 0);
    GMesh_InsertStroke(&list, a, pools.p.straightOutline, pools.p.curvedOutline);
    GMesh_InsertStroke(&list, b, pools.p.straightOutline, pools.p.curvedOutline);
    // b was inserted later, but its edge at x = 20 puts it ahead of a at 50.
    EXPECT_EQ(list.first, b);
    EXPECT_EQ(b->next, a);
    // The list only links the states, so the test deletes them itself, before the pools go.
    // b->next still points at a when b is deleted, which relies on the delete not following that
    // link.
    GStrokeState_Delete(a, pools.p.straightOutline, pools.p.curvedOutline);
    GStrokeState_Delete(b, pools.p.straightOutline, pools.p.curvedOutline);
}

} // namespace
