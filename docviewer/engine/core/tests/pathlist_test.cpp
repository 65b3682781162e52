// Recorded path lists: only changed state is written, counts move out of the flag word when
// they do not fit, records read back into the state they were written with.
#include <gtest/gtest.h>

#include <vector>

#include "edr_pathlist.h"
#include "path.h"

namespace {

Path *square(int elements = 4)
{
    Path *p = nullptr;
    Path_create(&p, 0x10000);
    Path_moveTo(p, 0, 0);
    for (int i = 1; i < elements; i++)
        Path_lineTo(p, i * 65536, (i % 2) * 65536);
    return p;
}

class PathListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Edr_PathList_init(&list);
        Edr_PathState_initDefault(&state);
    }
    void TearDown() override
    {
        Edr_PathList_finalise(&list);
        for (Path *p : paths)
            Path_destroy(p);
    }
    Path *track(Path *p)
    {
        paths.push_back(p);
        return p;
    }
    Edr_PathList list;
    Edr_PathState state;
    std::vector<Path *> paths;
};

TEST_F(PathListTest, UnchangedStateWritesOnlyFlagReservedAndPathWords)
{
    Path *p = track(square());
    int32_t words = Path_getDataSize(p);
    state.fill = 0xFF123456u;
    ASSERT_EQ(Edr_PathList_append(&list, p, &state), 0);
    size_t first = list.used;
    EXPECT_EQ(first, 2u + 1u + (size_t)words); /* fill colour announced */
    EXPECT_EQ(list.words[0] & EDR_PREC_FILL, EDR_PREC_FILL);
    ASSERT_EQ(Edr_PathList_append(&list, p, &state), 0);
    EXPECT_EQ(list.used - first, 2u + (size_t)words);
    uint32_t flags = list.words[first];
    EXPECT_EQ(flags & (EDR_PREC_FILL | EDR_PREC_STROKE | EDR_PREC_WIDTH), 0u);
    EXPECT_EQ((flags >> 15) & 0xFF, (uint32_t)p->count);
    EXPECT_EQ(flags >> 23, (uint32_t)words);
    EXPECT_EQ(Path_getDataSize(p), words) << "the path is left as it was";
    EXPECT_EQ(list.capacity, (size_t)EDR_PATHLIST_FIRST_CAPACITY);
}

TEST_F(PathListTest, LargeCountsFollowAsWords)
{
    Path *p = track(square(300));
    ASSERT_EQ(Edr_PathList_append(&list, p, &state), 0);
    uint32_t flags = list.words[0];
    EXPECT_EQ((flags >> 15) & 0xFF, 0u);
    EXPECT_EQ(flags >> 23, 0u); /* 300 lines are more than 511 words */
    EXPECT_EQ(list.words[2], 300u);
    EXPECT_EQ(list.words[3], (uint32_t)Path_getDataSize(p));
    const uint32_t *pos = list.words;
    Edr_PathRecord r;
    Edr_PathState s;
    Edr_PathState_initDefault(&s);
    ASSERT_EQ(Edr_PathList_readRecord(&pos, list.words + list.used, &r, &s), 0);
    EXPECT_EQ(r.elementCount, 300);
    EXPECT_EQ(r.wordCount, Path_getDataSize(p));
    EXPECT_EQ(pos, list.words + list.used);
}

TEST_F(PathListTest, EmptyOrNullPathsAddNothing)
{
    Path *empty = nullptr;
    Path_create(&empty, 0x10000);
    track(empty);
    EXPECT_EQ(Edr_PathList_append(&list, empty, &state), 0);
    EXPECT_EQ(Edr_PathList_append(&list, nullptr, &state), 0);
    EXPECT_EQ(list.used, 0u);
}

// Every state change survives the write and the read; the fields that do not apply (fill rule
// without a fill, line fields without a stroke, second width with a join, dashes undashed)
// are not written.
TEST_F(PathListTest, StatesReadBackAsWritten)
{
    Path *p = track(square());
    struct Step {
        uint32_t fill, stroke, rule, style;
        int32_t width, width2, dash0, dash1;
    } steps[] = {
        {0xFF0000FFu, 0, 1, 0, 0, 65536, 0, 0},                      /* fill only, even-odd */
        {0, 0xFF00FF00u, 0, 0x01, 3 * 65536, 2 * 65536, 0, 0},        /* stroke only */
        {0x80FFFFFFu, 0xFF00FF00u, 0, 0x18, 3 * 65536, 2 * 65536, 5, 7}, /* dashed */
        {0x80FFFFFFu, 0xFF00FF00u, 0, 0x7F, 65536, 2 * 65536, 9, 7},
        {0x00FFFFFFu, 0x00FFFFFFu, 1, 0x7F, 1, 1, 1, 1},             /* neither: nothing of them */
    };
    std::vector<Edr_PathState> written;
    for (auto &st : steps) {
        state.fill = st.fill;
        state.stroke = st.stroke;
        state.fillRule = st.rule;
        state.style = st.style;
        state.width = st.width;
        state.width2 = st.width2;
        state.dash[0] = st.dash0;
        state.dash[1] = st.dash1;
        ASSERT_EQ(Edr_PathList_append(&list, p, &state), 0);
        written.push_back(list.state);
    }
    EXPECT_EQ(written[4].width, written[3].width) << "line fields count only with a stroke";
    const uint32_t *pos = list.words, *end = list.words + list.used;
    Edr_PathState s;
    Edr_PathState_initDefault(&s);
    for (size_t i = 0; i < written.size(); i++) {
        Edr_PathRecord r;
        ASSERT_EQ(Edr_PathList_readRecord(&pos, end, &r, &s), 0) << i;
        EXPECT_EQ(memcmp(&s, &written[i], sizeof s), 0) << i;
        EXPECT_EQ(r.wordCount, Path_getDataSize(p));
        EXPECT_EQ(memcmp(r.path, Path_getData(p), (size_t)r.wordCount * 4), 0);
    }
    EXPECT_EQ(pos, end);
    EXPECT_EQ(list.words[0] & EDR_PREC_EVEN_ODD, EDR_PREC_EVEN_ODD);

    // A cut record is refused, never read past.
    for (size_t cut = 0; cut < list.used; cut++) {
        const uint32_t *q = list.words;
        Edr_PathRecord r;
        Edr_PathState t;
        Edr_PathState_initDefault(&t);
        while (Edr_PathList_readRecord(&q, list.words + cut, &r, &t) == 0)
            ASSERT_LE(q, list.words + cut);
    }
}

TEST_F(PathListTest, EqualComparesRecordsButNotTheirReservedWords)
{
    Edr_PathList other;
    Edr_PathList_init(&other);
    Path *a = track(square()), *b = track(square(6));
    state.stroke = 0xFF112233u;
    for (Edr_PathList *l : {&list, &other}) {
        ASSERT_EQ(Edr_PathList_append(l, a, &state), 0);
        ASSERT_EQ(Edr_PathList_append(l, b, &state), 0);
    }
    ASSERT_EQ(list.used, other.used);
    EXPECT_TRUE(Edr_PathList_equal(list.words, other.words, list.used));
    other.words[1] = 0x01020304u; /* packed bounds of shape data differ freely */
    EXPECT_TRUE(Edr_PathList_equal(list.words, other.words, list.used));
    other.words[other.used - 1] ^= 1u;
    EXPECT_FALSE(Edr_PathList_equal(list.words, other.words, list.used));
    Edr_PathList_finalise(&other);
}

// Packed bounds: bytes x0, x1, y0, y1 in 1/256 steps of the overall box. An axis spanning half
// the coordinate range or more packs to 0 (the 32-bit scale is 0), with no overflow on the way.
TEST(PackedBounds, FractionsOfTheBoxAtAnyExtent)
{
    const int32_t lo = INT32_MIN, hi = INT32_MAX;
    struct Case {
        const char *name;
        Rect record, box;
        uint32_t packed;
    } cases[] = {
        {"the whole box", {0, 0, 255, 255}, {0, 0, 255, 255}, 0xFF00FF00u},
        {"a quarter of it", {512, 0, 1023, 511}, {0, 0, 1023, 1023}, 0x7F00FF80u},
        {"an axis of no extent", {5, 5, 5, 9}, {5, 5, 5, 9}, 0xCC000000u},
        {"x across the whole range", {0, 512, hi, 1023}, {lo, 0, hi, 1023}, 0xFF800000u},
        {"both across the whole range", {lo, lo, hi, hi}, {lo, lo, hi, hi}, 0u},
        {"x across more than half of it", {-5, 0, 1 << 30, 0}, {-(1 << 30) - 2, 0, 1 << 30, 0}, 0u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Edr_ShapeData_packBounds(&c.record, &c.box), c.packed) << c.name;
}

} // namespace
