// The mesh's styles and storage: line style records with their dash tables (unusable patterns
// drawn solid), the dash phase, line margins, the transform at each anti-aliasing level and the
// fill style table.
#include <gtest/gtest.h>

#include <vector>

#include "gmesh.h"
#include "gstep.h"

namespace {

struct Mesh {
    GClipRecord clip = {};
    GMeshAa *m;
    Mesh(int w = 40, int h = 30) : m(GMesh_Create(0, 0, w, h, &clip)) {}
    ~Mesh() { GMesh_Destroy(m); }
};

GLineStyle styleOf(int32_t width, std::vector<int32_t> &dashes, int32_t offset = 0)
{
    GLineStyle s = {};
    s.width = width;
    s.colour[3] = 255;
    s.dashes = dashes.empty() ? nullptr : dashes.data();
    s.dashCount = (int32_t)dashes.size();
    s.dashOffset = offset;
    return s;
}

TEST(GLineStyle, DashTablesAndUnusablePatternsDrawnSolid)
{
    struct Case {
        std::vector<int32_t> dashes;
        std::vector<int32_t> want; // the made table, pattern length first; empty = solid
    } cases[] = {
        {{}, {}},
        {{4, 2}, {6, 4, 2}},
        {{3}, {6, 3, 3}},                     // an odd list is doubled
        {{5, 1, 2}, {16, 5, 1, 2, 5, 1, 2}},
        {{0, 5}, {}},                         // a zero entry would never advance
        {{4, -4}, {}},                        // total 0
        {{-1, 3}, {}},
        {{0}, {}},
        {{INT32_MAX, INT32_MAX}, {}},         // a total beyond 31 bits
    };
    for (Case &c : cases) {
        GLineStyle s = styleOf(32768, c.dashes);
        GLineStyle *made = GCanvas_NewLineStyle(&s);
        ASSERT_NE(made, nullptr);
        if (c.want.empty()) {
            EXPECT_EQ(made->dashCount, 0);
            EXPECT_EQ(made->dashes, nullptr);
        } else {
            ASSERT_EQ(made->dashCount, (int32_t)c.want.size());
            EXPECT_EQ(std::vector<int32_t>(made->dashes, made->dashes + made->dashCount), c.want);
        }
        GLineStyle_Free(made);
    }
    std::vector<int32_t> none;
    GLineStyle s = styleOf(4 << 15, none);
    s.miter = 3 << 15;
    GLineStyle *made = GCanvas_NewLineStyle(&s);
    EXPECT_EQ(made->miter, 6 << 15); // width times limit, halved
    EXPECT_EQ(s.miter, 3 << 15);     // the caller's record is left alone
    GLineStyle_Free(made);
    s.dashCount = -1;
    EXPECT_EQ(GCanvas_NewLineStyle(&s), nullptr);
    EXPECT_EQ(GCanvas_NewLineStyle(nullptr), nullptr);
    std::vector<int32_t> tooMany(GLINESTYLE_MAX_DASH_ENTRIES, 1);
    s = styleOf(32768, tooMany);
    made = GCanvas_NewLineStyle(&s);
    EXPECT_EQ(made->dashCount, 0);
    GLineStyle_Free(made);
}

TEST(GMesh, DashPhaseFromOffsetsAndDistances)
{
    struct Case {
        std::vector<int32_t> dashes;
        int32_t offset;
        int32_t distance;
        int32_t index, done;
    } cases[] = {
        {{4, 2}, 0, 0, 1, 0},
        {{4, 2}, -6, 0, 1, 0},                  // minus the pattern length
        {{4, 2}, 6, 0, 1, 0},                   // the whole pattern
        {{4, 2}, 5, 0, 2, 1},
        {{4, 2}, -1, 0, 2, 1},
        {{4, 2}, 0, 3, 1, 3},
        {{4, 2}, 0, 4, 2, 0},
        {{4, 2}, 1, 6 * 1000 + 2, 1, 3},
        {{1, 1}, 0, INT32_MAX, 2, 0},           // one pass, not a billion patterns
        {{0, 1}, 0, 100, -1, 0},                // drawn solid: no phase at all
    };
    for (Case &c : cases) {
        Mesh mesh;
        GLineStyle s = styleOf(32768, c.dashes, c.offset);
        GLineStyle *made = GCanvas_NewLineStyle(&s);
        GLineStyle *table[2] = {nullptr, made};
        GMesh_SetLineStyles(mesh.m, table, 2);
        GMesh_SelectLineStyle(mesh.m, 1);
        EXPECT_EQ(mesh.m->lineStyle, 1);
        int32_t index, done;
        GMesh_AdvanceDash(mesh.m, c.distance, &index, &done);
        EXPECT_EQ(index, c.index) << c.offset << " " << c.distance;
        EXPECT_EQ(done, c.done) << c.offset << " " << c.distance;
        GLineStyle_Free(made);
    }
}

TEST(GMesh, LineStyleSelectionAndMargins)
{
    Mesh mesh;
    std::vector<int32_t> none;
    GLineStyle thin = styleOf(2 << 15, none), clear = styleOf(2 << 15, none), zero = styleOf(0, none);
    clear.colour[3] = 0;
    GLineStyle miter = styleOf(2 << 15, none);
    miter.join = GJOIN_MITER;
    miter.miter = 3 << 15; // a made record's half cut length: doubled, it outgrows the width
    GLineStyle *table[5] = {nullptr, &thin, &clear, &zero, &miter};
    GMesh_SetLineStyles(mesh.m, table, 5);
    EXPECT_EQ(mesh.m->lineExtent, (int32_t)(6 * 23170));
    const int want[] = {0, 1, 0, 0, 4, 0};
    for (int i = 0; i < 6; ++i) {
        GMesh_SelectLineStyle(mesh.m, i);
        EXPECT_EQ(mesh.m->lineStyle, want[i]) << i;
    }
    mesh.m->layerMode = GLAYER_COVERAGE;
    GMesh_SelectLineStyle(mesh.m, 1);
    EXPECT_EQ(mesh.m->lineStyle, 0);

    mesh.clip = GClipRecord{0, 10 << 15, 0, 20 << 15, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    GMesh_UpdateClipMargins(mesh.m);
    EXPECT_EQ(mesh.clip.outX0, -6 * 23170);
    EXPECT_EQ(mesh.clip.inY1, (20 << 15) - 6 * 23170);
    EXPECT_EQ(mesh.m->clipCol1, 10);
    GMatrix doubleX = {2 << 15, 0, 0, 0, 1 << 15, 0};
    GMesh_SetMatrix(mesh.m, &doubleX);
    GMesh_UpdateClipMargins(mesh.m);
    EXPECT_EQ(mesh.clip.outX0, -12 * 23170);
    EXPECT_EQ(mesh.clip.outY0, -6 * 23170);
}

TEST(GMesh, TransformAtEachLevel)
{
    Mesh mesh;
    GMatrix id;
    GMatrix_Init(&id);
    GMesh_SetMatrix(mesh.m, &id);
    EXPECT_EQ(mesh.m->transform, nullptr);
    EXPECT_EQ(mesh.m->penMatrix, nullptr);
    mesh.m->aaLevel = 2;
    GMesh_SetMatrix(mesh.m, &id);
    EXPECT_EQ(mesh.m->transform, &id);
    EXPECT_EQ(id.a, 16384);
    ASSERT_NE(mesh.m->penInverse, nullptr);
    EXPECT_EQ(mesh.m->penInverse->a, 65536);
    GMatrix_Init(&id);
    mesh.m->aaLevel = 1;
    GMesh_SetMatrix(mesh.m, &id);
    EXPECT_EQ(mesh.m->penMatrix, nullptr);
}

TEST(GMesh, StorageAndFillStyles)
{
    GClipRecord clip = {};
    struct Case {
        int32_t x, y, w, h;
        bool storage;
    } const boxes[] = {{0, 0, 240, 320, true}, {-5, 7, 1, 1, true}, {0, 0, -3, 10, false},
                       {0, 0, 1 << 20, 10, false}, {INT32_MAX, 0, 10, 10, false}};
    for (const Case &b : boxes) {
        GMeshAa *m = GMesh_Create(b.x, b.y, b.w, b.h, &clip);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->rowBuckets != nullptr, b.storage) << b.w;
        EXPECT_EQ(m->linePool != nullptr, b.storage);
        EXPECT_EQ(GMesh_BeginShape(m, 1, 1), b.storage ? 1 : 0);
        GMesh_Destroy(m);
    }
    GMesh_Destroy(nullptr);

    Mesh mesh;
    const uint8_t red[4] = {255, 0, 0, 255};
    GFillRecord *solid = GFillRecord_NewSolid(red, nullptr);
    GFillRecord *records[3] = {nullptr, solid, nullptr};
    GMesh_SetFillStyles(mesh.m, records, 3);
    ASSERT_EQ(mesh.m->fillCount, 3);
    EXPECT_EQ(mesh.m->fills[0], nullptr);
    EXPECT_NE(mesh.m->fills[1], nullptr);
    EXPECT_EQ(mesh.m->fills[2], nullptr);
    GMesh_SelectFills(mesh.m, 1, 9);
    EXPECT_EQ(mesh.m->fill0, 1);
    EXPECT_EQ(mesh.m->fill1, 2);
    mesh.m->fillMode = 1;
    records[1] = nullptr;
    GMesh_SetFillStyles(mesh.m, records, 3);
    GMesh_SelectFills(mesh.m, 1, 1);
    EXPECT_EQ(mesh.m->fill0, 0);
    // a coverage layer turns every null record but the first into a clip fill
    mesh.m->layerMode = GLAYER_COVERAGE;
    GMesh_SetFillStyles(mesh.m, records, 3);
    EXPECT_EQ(mesh.m->fills[0], nullptr);
    EXPECT_NE(mesh.m->fills[1], nullptr);
    EXPECT_NE(mesh.m->fills[2], nullptr);
    GFillRecord_Free(solid);
}

// The fill selectors: the even-odd rule takes fill 1 for odd values, the non-zero rule with one
// fill takes fill 1 for any non-zero value, and with fill indices the value's magnitude picks
// the fill, the last fill for anything beyond the table; fill 1 is none in a table of one.
TEST(FillSelectors, ValueToFill)
{
    Mesh mesh;
    struct Case {
        int fillCount, value, odd, nonZero, index;
    } const cases[] = {
        {4, 0, -1, -1, -1}, {4, 1, 1, 1, 1},   {4, 2, -1, 1, 2},  {4, -3, 1, 1, 3},
        {4, 7, 1, 1, 3},    {4, -9, 1, 1, 3},  {1, 1, -1, -1, -1}, {2, -2, -1, 1, 1},
    };
    for (const Case &c : cases) {
        mesh.m->fillCount = (uint16_t)c.fillCount;
        EXPECT_EQ(GMesh_SelectOddFill(mesh.m, c.value), c.odd) << c.fillCount << " " << c.value;
        EXPECT_EQ(GMesh_SelectNonZeroFill(mesh.m, c.value), c.nonZero) << c.fillCount << " " << c.value;
        EXPECT_EQ(GMesh_SelectIndexFill(mesh.m, c.value), c.index) << c.fillCount << " " << c.value;
    }
    mesh.m->fillCount = 0;
}

// The mesh's normals and pen offsets: exact table values for a few directions, half the selected
// style's width (none selected or a width of 1: no offset), and a transform doubling x taking the
// direction (2, 0) to (1, 0) in pen space before the offset is formed.
TEST(GMesh, NormalsAndPenOffsets)
{
    Mesh mesh;
    struct Case {
        int32_t dx, dy, nx, ny;
    } const normals[] = {{1, 0, 0, 32768},    {0, 1, -32768, 0},    {1, 1, -23167, 23167},
                         {-1, -1, 23167, -23167}, {256, 1, -127, 32767}, {1, 256, -32767, 127}, {0, 0, 0, -32768}};
    for (const Case &c : normals) {
        int32_t nx = 1, ny = 1;
        GMesh_UnitNormal(mesh.m, 5, 7, 5 + c.dx, 7 + c.dy, &nx, &ny);
        EXPECT_EQ(nx, c.nx) << c.dx << "," << c.dy;
        EXPECT_EQ(ny, c.ny) << c.dx << "," << c.dy;
    }
    int32_t ox = 1, oy = 1;
    GMesh_PenOffset(mesh.m, 0, 0, 10, 0, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    std::vector<int32_t> none;
    GLineStyle one = styleOf(1, none), wide = styleOf(8 << 15, none);
    GLineStyle *table[3] = {nullptr, &one, &wide};
    GMesh_SetLineStyles(mesh.m, table, 3);
    GMesh_SelectLineStyle(mesh.m, 1);
    GMesh_PenOffset(mesh.m, 0, 0, 0, 10, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    GMesh_SelectLineStyle(mesh.m, 2);
    GMesh_PenOffset(mesh.m, 0, 0, 0, 10, &ox, &oy);
    EXPECT_EQ(ox, -(4 << 15));
    EXPECT_EQ(oy, 0);
    GMesh_PenOffset(mesh.m, 0, 0, -3, 0, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, -(4 << 15));
    GMatrix doubled = {2 << 15, 0, 0, 0, 1 << 15, 0};
    GMesh_SetMatrix(mesh.m, &doubled);
    ASSERT_NE(mesh.m->penInverse, nullptr);
    GMesh_PenOffsetXf(mesh.m, 0, 0, 2, 0, &ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 4 << 15);
    GMesh_PenOffsetXf(mesh.m, 0, 0, 4, 2, &ox, &oy);    // (2, 2) in pen space: the diagonal
    EXPECT_EQ(ox, -((4 << 15) * (int64_t)23167 >> 15));
    EXPECT_EQ(oy, (4 << 15) * (int64_t)23167 >> 15);
}

// Filing by row: a segment goes to the row of its top less the margin, moved down to the clip
// box's first row, at the head of that row's list; one starting below the clip box is not filed.
// A left-edge winding lands on the sub-row of its point, one above the clip box on the box's first
// sub-row; a point below the mesh records nothing. The fill row pass retires a segment in its
// last row.
TEST(GMesh, LeftWindingsBySubRowAndFillRowsRetireSegments)
{
    Mesh mesh;
    mesh.clip.clipY0 = 2 << 15;
    mesh.clip.clipY1 = 10 << 15;
    struct Case {
        int32_t y;
        int16_t v;
        int sub;   // -1: nothing recorded
    } const cases[] = {{(5 << 15) + (3 << 13), 1, 23}, {0, -1, 8}, {(2 << 15) + 100, 2, 8}, {1 << 30, 1, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.y);
        const int32_t rows = mesh.m->rowBottom - mesh.m->rowTop + 2;
        std::vector<int16_t> before(mesh.m->leftWinding, mesh.m->leftWinding + rows * 4);
        EXPECT_EQ(GMesh_AddLeftWinding(mesh.m, c.y, c.v), c.sub >= 0);
        for (int32_t i = 0; i < rows * 4; ++i)
            EXPECT_EQ(mesh.m->leftWinding[i] - before[i], i == c.sub ? c.v : 0) << i;
    }
    GSegment *a = GSegment_NewLine(mesh.m->linePool, 3 << 15, 2 << 15, 4 << 15, 3 << 15, 0, 1, 0, -1, 0);
    GSegment *b = GSegment_NewLine(mesh.m->linePool, 3 << 15, 2 << 15, 9 << 15, 6 << 15, 0, 1, 0, -1, 0);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(GSegment_StartLine(mesh.m->linePool, a) && GSegment_StartLine(mesh.m->linePool, b));
    a->next = b;
    GSegment *list = a;
    EXPECT_EQ(GMesh_StepFillRow(&list, mesh.m, 2), 1);
    EXPECT_EQ(list, a);
    EXPECT_EQ(GMesh_StepFillRow(&list, mesh.m, 3), 1);
    EXPECT_EQ(list, b) << "the first ends in row 3";
    for (int32_t r = 4; r < 6; ++r)
        EXPECT_EQ(GMesh_StepFillRow(&list, mesh.m, r), 1);
    EXPECT_EQ(GMesh_StepFillRow(&list, mesh.m, 6), 0);
    EXPECT_EQ(list, nullptr);
    GMesh_ResetCells(mesh.m);
}

TEST(GMesh, SegmentsFiledByTheirTopRow)
{
    Mesh mesh;
    mesh.clip.clipY0 = 2 << 15;
    mesh.clip.clipY1 = 10 << 15;
    struct Case {
        int32_t topRow, margin, filedRow;
    } const cases[] = {{5, 0, 5}, {0, 0, 2}, {5, 3 << 15, 2}, {6, 1 << 15, 5}, {10, 0, 10}, {11, 0, -1}};
    for (const Case &c : cases) {
        GSegment *s = GSegment_NewLine(mesh.m->linePool, 3 << 15, c.topRow << 15, 4 << 15, (c.topRow + 2) << 15, 0, 1,
                                       0, -1, 0);
        ASSERT_NE(s, nullptr);
        const int filed = GMesh_BucketRow(mesh.m, s, c.margin);
        EXPECT_EQ(filed, c.filedRow >= 0) << c.topRow;
        if (filed) {
            EXPECT_EQ(mesh.m->rowBuckets[c.filedRow].first, s) << c.topRow;
            mesh.m->rowBuckets[c.filedRow].first = s->next;
        }
        GRecordPool_GiveA(mesh.m->linePool, s);
    }
}

} // namespace
