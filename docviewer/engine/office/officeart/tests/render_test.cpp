// The shape renderer's nodes: quarter-turned boxes, flips, rotations handed down groups,
// arrowheads and the ends they pull back, fill rules, and shapes with neither fill nor line.
#include "officeart.h"
#include "officeart_fixture.h"

#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "engine.h"
#include "engine_fixture.h"
#include "pal_mem.h"
#include "path.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

const int32_t DEG = 65536;

struct Seen {
    uint32_t id;
    int32_t rect[4];
    int32_t rotation;
};

int recordShape(void *data, Edr_Node *, OfficeArtShape *s, int32_t rect[4], int32_t rotation)
{
    static_cast<std::vector<Seen> *>(data)->push_back({s->id, {rect[0], rect[1], rect[2], rect[3]}, rotation});
    return 0;
}

class RenderTest : public ::testing::Test, public TestEngine {
protected:
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    OfficeArtReader *reader = nullptr;
    std::vector<Seen> seen;
    std::vector<OfficeArtPropTable *> tables;
    std::vector<Edr_Node *> groups;

    void SetUp() override
    {
        EngineSetup setup;
        setup.start = false;
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(OfficeArt_moduleInit(ctx), 0);
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        static const Bytes group = container(0xF000, {});
        ASSERT_EQ(OfficeArt_openMemory(ctx, group.data(), (uint32_t)group.size(), &reader, nullptr, recordShape, nullptr, &seen), 0);
        reader->positioned = 1;
    }
    void TearDown() override
    {
        for (OfficeArtPropTable *t : tables)
            OfficeArt_freeProps(t);
        for (Edr_Node *g : groups)
            Edr_Obj_release(doc, g);
        OfficeArt_destroy(reader);
        Edr_Doc_release(doc);
        stopEngine();
    }
    OfficeArtPropTable *table(std::initializer_list<PropEntry> entries)
    {
        const Bytes b = props(entries);
        OfficeArtPropTable *t = nullptr;
        EXPECT_EQ(OfficeArt_parseProps(b.data() + 8, (uint32_t)b.size() - 8, (uint32_t)entries.size(), &t), 0);
        tables.push_back(t);
        return t;
    }
    // A list of shapes: (type, id, flags, level, anchor fractions, properties).
    OfficeArtShapeList *list(int count)
    {
        OfficeArtShapeList *l = (OfficeArtShapeList *)Pal_Mem_calloc(1, sizeof(OfficeArtShapeList) + sizeof(OfficeArtShape) * 8);
        l->capacity = 9;
        l->count = count;
        return l;
    }
    void freeList(OfficeArtShapeList *l)
    {
        // The tables belong to the test.
        l->top.props = nullptr;
        for (int i = 0; i < l->count; i++)
            l->shapes[i].props = nullptr;
        OfficeArt_freeShapeList(l);
    }
    Edr_Node *newGroup()
    {
        Edr_Node *g = nullptr;
        EXPECT_EQ(Edr_Obj_insertNewGroup(doc, root, EDR_POS_LAST_CHILD, 0, &g), 0);
        groups.push_back(g);
        return g;
    }
};

// The style values under n in order (property, keyword or first word), and the number of path nodes.
struct Emitted {
    std::vector<std::pair<int32_t, intptr_t>> styles;
    int paths = 0;
    intptr_t find(int32_t prop, intptr_t fallback = -1) const
    {
        for (auto &s : styles)
            if (s.first == prop)
                return s.second;
        return fallback;
    }
    int count(int32_t prop) const
    {
        int n = 0;
        for (auto &s : styles)
            n += s.first == prop;
        return n;
    }
};

void collect(Edr_Node *n, Emitted *e, std::vector<Edr_Node *> *paths = nullptr)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        switch (Edr_Node_getType(c)) {
        case EDR_NODE_STYLE:
            // A keyword is the value's type itself.
            e->styles.push_back({Edr_Style_getProperty(&c->u.style), Edr_Style_getType(&c->u.style) > EDR_STYLE_MARQUEE
                                                                         ? Edr_Style_getType(&c->u.style)
                                                                         : Edr_Style_getWord(&c->u.style)});
            break;
        case EDR_NODE_PATH:
            e->paths++;
            if (paths)
                paths->push_back(c);
            break;
        case EDR_NODE_GROUP:
            collect(c, e, paths);
            break;
        default:
            break;
        }
    }
}

TEST_F(RenderTest, QuarterTurnedShapesSwapTheirBoxAboutItsCentre)
{
    struct Case {
        int32_t rotation;
        bool swapped;
    } cases[] = {{90 * DEG, true}, {270 * DEG, true}, {45 * DEG, true}, {44 * DEG + 64880, false},
                 {135 * DEG, false}, {-90 * DEG, true}, {0, false}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.rotation);
        OfficeArtShapeList *l = list(1);
        l->shapes[0].type = 1;
        l->shapes[0].id = 1;
        l->shapes[0].props = table({{0x0004, (uint32_t)c.rotation}});
        int32_t rect[4] = {1000, 2000, 400, 100};
        seen.clear();
        ASSERT_EQ(OfficeArt_renderShape(doc, newGroup(), reader, l, 0, rect, 0), 0);
        const int32_t want[4] = {c.swapped ? 1150 : 1000, c.swapped ? 1850 : 2000, c.swapped ? 100 : 400, c.swapped ? 400 : 100};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(rect[k], want[k]) << k;
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].rotation, c.rotation % (360 * DEG));
        freeList(l);
    }
}

TEST_F(RenderTest, AFlippedShapeStartsFromItsFarEdge)
{
    OfficeArtShapeList *l = list(1);
    l->shapes[0].type = 1;
    l->shapes[0].flags = OFFICEART_SHAPE_FLIP_H;
    int32_t rect[4] = {1000, 2000, 400, 100};
    Edr_Node *g = newGroup();
    ASSERT_EQ(OfficeArt_renderShape(doc, g, reader, l, 0, rect, 0), 0);
    Emitted e;
    collect(g, &e);
    EXPECT_EQ(e.paths, 1);
    // The origin on the page (y counting upwards from the top edge) is the box's right edge
    // and bottom; the outline runs leftwards from it.
    for (Edr_Node *c = Edr_Node_getFirstChild(g); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 74) {
            EXPECT_EQ(c->u.style.v1, 1400);
            EXPECT_EQ(c->u.style.v2, -2100);
        }
    freeList(l);
}

TEST_F(RenderTest, GroupsHandTheirRotationToTheirChildren)
{
    // An outer group turned 20 degrees holding an inner group turned 30 holding a rectangle.
    struct Case {
        uint32_t innerFlags;
        int32_t childRotation;
    } cases[] = {{OFFICEART_SHAPE_GROUP, 50 * DEG}, {OFFICEART_SHAPE_GROUP | OFFICEART_SHAPE_FLIP_H, 350 * DEG}};
    for (Case &c : cases) {
        OfficeArtShapeList *l = list(3);
        l->shapes[0] = OfficeArtShape{};
        l->shapes[0].flags = OFFICEART_SHAPE_GROUP;
        l->shapes[0].id = 1;
        l->shapes[0].props = table({{0x0004, (uint32_t)(20 * DEG)}});
        l->shapes[1].flags = c.innerFlags;
        l->shapes[1].id = 2;
        l->shapes[1].level = 1;
        l->shapes[1].props = table({{0x0004, (uint32_t)(30 * DEG)}});
        l->shapes[1].anchor[2] = l->shapes[1].anchor[3] = 65536;
        l->shapes[2].type = 1;
        l->shapes[2].id = 3;
        l->shapes[2].level = 2;
        l->shapes[2].anchor[2] = l->shapes[2].anchor[3] = 32768;
        int32_t rect[4] = {0, 0, 1000, 1000};
        seen.clear();
        ASSERT_EQ(OfficeArt_renderShape(doc, newGroup(), reader, l, 0, rect, 0), 0);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_EQ(seen[0].id, 3u);
        // Inner own part 30, flipped: 330; handed down with the outer 20: 350.
        EXPECT_EQ(seen[0].rotation, c.childRotation) << c.innerFlags;
        EXPECT_EQ(seen[1].id, 2u);
        EXPECT_EQ(seen[2].id, 1u);
        EXPECT_EQ(seen[2].rotation, 20 * DEG);
        freeList(l);
    }
}

TEST_F(RenderTest, ArrowheadsTakeTheirSizesFromTheLineWidth)
{
    OfficeArtShapeList *l = list(1);
    l->shapes[0].type = 20;
    l->shapes[0].props = table({{0x01CB, 12700}, {0x01D0, 1}, {0x01D1, 3}, {0x01D2, 2}, {0x01D3, 1}});
    int32_t rect[4] = {0, 0, 65536, 0};
    Edr_Node *g = newGroup();
    ASSERT_EQ(OfficeArt_renderShape(doc, g, reader, l, 0, rect, 0), 0);
    Emitted e;
    std::vector<Edr_Node *> paths;
    collect(g, &e, &paths);
    EXPECT_EQ(e.find(128), 910);
    EXPECT_EQ(e.find(133), 6825);
    EXPECT_EQ(e.find(132), 5687);
    EXPECT_EQ(e.count(130), 2) << "set, then cleared after the outline";
    EXPECT_EQ(e.count(131), 0) << "kind 3 draws no arrowhead";
    ASSERT_EQ(paths.size(), 1u);
    // The start is pulled back along the line by the arrowhead's length.
    const int32_t *w = Path_getData(paths[0]->u.path);
    EXPECT_EQ(w[0], PATH_CODE_MOVE);
    EXPECT_EQ(w[1], 6825);
    freeList(l);
}

TEST_F(RenderTest, ShortenedEndsStayOnOpenOutlinesOnly)
{
    struct Case {
        bool closed;
        int32_t start, end;
        std::vector<int32_t> want;
    } cases[] = {
        {false, 100, 0, {PATH_CODE_MOVE, 100, 0, PATH_CODE_LINE, 1000, 0}},
        {false, 0, 300, {PATH_CODE_MOVE, 0, 0, PATH_CODE_LINE, 700, 0}},
        {true, 100, 100, {PATH_CODE_MOVE, 0, 0, PATH_CODE_LINE, 1000, 0, PATH_CODE_CLOSE}},
        {false, 2000, 0, {PATH_CODE_MOVE, 2000, 0, PATH_CODE_LINE, 3000, 0}},  // longer than the line: a stub
        {false, -5, 100, {PATH_CODE_MOVE, 0, 0, PATH_CODE_LINE, 1000, 0}},    // a negative length: untouched
    };
    for (Case &c : cases) {
        Path *p = nullptr;
        ASSERT_EQ(Path_create(&p, 0x10000), 0);
        Path_moveTo(p, 0, 0);
        Path_lineTo(p, 1000, 0);
        if (c.closed)
            Path_close(p);
        EXPECT_EQ(OfficeArt_shortenForArrows(p, c.start, c.end), 0);
        std::vector<int32_t> got(Path_getData(p), Path_getData(p) + c.want.size());
        EXPECT_EQ(got, c.want) << c.start << " " << c.end;
        Path_destroy(p);
    }
}

TEST_F(RenderTest, FillRulesPaintModesAndShapesWithoutPaint)
{
    struct Case {
        uint32_t type;
        std::initializer_list<PropEntry> props;
        int paths;
        intptr_t mode, rule;
    } cases[] = {
        {23, {}, 1, 197, 200},                                    // a donut, even-odd
        {1, {}, 1, 197, 199},
        {1, {{0x01BF, 0x100000}, {0x01FF, 0x80000}}, 0, -1, -1},  // neither fill nor line
        {1, {{0x01BF, 0x100000}}, 1, 196, 199},                   // line only
        {32, {}, 1, 196, 199},                                    // connectors are not filled
        {1, {{0x01C1, 0}}, 1, 194, 199},                          // a transparent line: fill only
        {14, {}, 0, -1, -1},                                      // types that draw nothing
        {1, {{0x0180, 7}, {0x018C, 100}}, 1, 198, 199},           // a shaded fill
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.type);
        OfficeArtShapeList *l = list(1);
        l->shapes[0].type = c.type;
        l->shapes[0].props = c.props.size() ? table(c.props) : nullptr;
        int32_t rect[4] = {0, 0, 65536, 65536};
        Edr_Node *g = newGroup();
        ASSERT_EQ(OfficeArt_renderShape(doc, g, reader, l, 0, rect, 0), 0);
        Emitted e;
        collect(g, &e);
        EXPECT_EQ(e.paths, c.paths);
        EXPECT_EQ(e.find(125), c.mode);
        EXPECT_EQ(e.find(126), c.rule);
        if (c.mode == 198) {
            EXPECT_EQ(e.count(109), 1);
        }
        freeList(l);
    }
}

TEST_F(RenderTest, BevelsDrawTheirSidesShadedFromTheFillColour)
{
    OfficeArtShapeList *l = list(1);
    l->shapes[0].type = 84;
    l->shapes[0].props = table({{0x0181, 0x0000C8}});
    int32_t rect[4] = {0, 0, 65536, 65536};
    Edr_Node *g = newGroup();
    ASSERT_EQ(OfficeArt_renderShape(doc, g, reader, l, 0, rect, 0), 0);
    Emitted e;
    collect(g, &e);
    EXPECT_EQ(e.paths, 5) << "the face and four sides";
    std::vector<uint32_t> reds;
    for (Edr_Node *c = Edr_Node_getFirstChild(g); c; c = c->next)
        if (Edr_Node_getType(c) == EDR_NODE_STYLE && Edr_Style_getProperty(&c->u.style) == 29) {
            char16_t *text = Edr_Style_toText(&c->u.style);
            ASSERT_NE(text, nullptr);
            std::u16string t(text);
            Pal_Mem_free(text);
            reds.push_back((uint32_t)std::stoul(std::string(t.begin() + 1, t.begin() + 3), nullptr, 16));
        }
    // The face in the fill colour, the sides lit (1.1, 1.2) and shaded (0.9, 0.8).
    EXPECT_EQ(reds, (std::vector<uint32_t>{200, 219, 239, 179, 159}));
    freeList(l);
}

TEST_F(RenderTest, DeletedShapesAndIndexesOutsideTheListDrawNothing)
{
    OfficeArtShapeList *l = list(1);
    l->shapes[0].type = 1;
    l->shapes[0].flags = OFFICEART_SHAPE_DELETED;
    int32_t rect[4] = {0, 0, 100, 100};
    Edr_Node *g = newGroup();
    EXPECT_EQ(OfficeArt_renderShape(doc, g, reader, l, 0, rect, 0), 0);
    EXPECT_EQ(OfficeArt_renderShape(doc, g, reader, l, 1, rect, 0), 0);
    EXPECT_EQ(OfficeArt_renderShape(doc, g, reader, l, -2, rect, 0), 0);
    EXPECT_EQ(Edr_Node_getFirstChild(g), nullptr);
    EXPECT_TRUE(seen.empty());
    freeList(l);
}

} // namespace

namespace {

TEST_F(RenderTest, BoxesFromDamagedAnchorsAreHeldWithinReach)
{
    // Flipped, rotated and grouped shapes on boxes at the ends of the 32-bit range: no sum
    // overflows (UBSan watches), the outline is still drawn.
    OfficeArtShapeList *l = list(2);
    l->shapes[0].flags = OFFICEART_SHAPE_GROUP | OFFICEART_SHAPE_FLIP_H;
    l->shapes[0].props = table({{0x0004, (uint32_t)(90 * DEG)}});
    l->shapes[1].type = 1;
    l->shapes[1].level = 1;
    l->shapes[1].flags = OFFICEART_SHAPE_FLIP_H | OFFICEART_SHAPE_FLIP_V;
    l->shapes[1].anchor[0] = l->shapes[1].anchor[2] = INT32_MAX;
    l->shapes[1].anchor[1] = l->shapes[1].anchor[3] = INT32_MIN;
    int32_t rect[4] = {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX};
    Edr_Node *g = newGroup();
    ASSERT_EQ(OfficeArt_renderShape(doc, g, reader, l, 0, rect, 0), 0);
    Emitted e;
    collect(g, &e);
    EXPECT_EQ(e.paths, 1);
    freeList(l);
}

// A Windows metafile of a window, a rectangle and its end, as a picture store holds it.
Bytes rectangleWmf()
{
    Bytes b;
    const uint16_t words[] = {1, 9, 0x300, 0, 0, 0, 0, 7, 0,            /* header; size patched below */
                              5, 0, 0x20B, 0, 0,                        /* window origin 0, 0 */
                              5, 0, 0x20C, 100, 100,                    /* window extent 100 by 100 */
                              7, 0, 0x41B, 80, 80, 20, 20,              /* rectangle */
                              3, 0, 0};                                 /* end */
    for (uint16_t w : words)
        put16(b, w);
    const uint32_t total = (uint32_t)b.size() / 2;
    b[6] = (uint8_t)total;
    b[7] = (uint8_t)(total >> 8);
    return b;
}

// data as one stored block of a zlib stream.
Bytes stored(const Bytes &data, bool badCheck)
{
    Bytes z = {0x78, 0x01, 0x01};
    put16(z, (uint32_t)data.size());
    put16(z, (uint32_t)(~data.size() & 0xFFFF));
    z.insert(z.end(), data.begin(), data.end());
    uint32_t a = 1, b = 0;
    for (uint8_t c : data) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16 | a) ^ (badCheck ? 1u : 0u);
    for (int i = 3; i >= 0; i--)
        z.push_back((uint8_t)(adler >> (8 * i)));
    return z;
}

// Draws a metafile picture (its 34-byte header, then its data) kept as the only picture of a
// picture store into g, collecting what it emits.
void drawMetafilePicture(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *g, const Bytes &header, const Bytes &data, Emitted *e)
{
    const Bytes picture = rec(0xF01B, 0x216, cat({Bytes(16, 0xCD), header, data}));
    Bytes entry(36, 0);
    entry[0] = entry[1] = 3;
    for (int i = 0; i < 4; i++)
        entry[20 + i] = (uint8_t)(picture.size() >> (8 * i));
    const Bytes group = container(0xF000, {rec(0xF001, 1, rec(0xF007, 2, cat({entry, picture})), 15)});
    OfficeArtReader *r = nullptr;
    ASSERT_EQ(OfficeArt_openMemory(ctx, group.data(), (uint32_t)group.size(), &r, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(r->blipCount, 1);
    EXPECT_EQ(OfficeArt_drawPicture(r, doc, g, 1, 0, 0, 65536, 65536), 0);
    collect(g, e);
    OfficeArt_destroy(r);
}

// A compressed metafile picture inflates to exactly the size it declares under a fixed cap; one
// that declares too little, far too much or whose stream is broken is left out, and nothing fails.
TEST_F(RenderTest, CompressedMetafilePicturesInflateOnlyWithinTheirDeclaredSize)
{
    const Bytes wmf = rectangleWmf();
    struct Case {
        const char *name;
        bool badCheck;
        uint32_t declared;
        int paths;
    } cases[] = {
        {"compressed", false, (uint32_t)wmf.size(), 1},
        {"declares too little", false, (uint32_t)wmf.size() - 4, 0},
        {"beyond the cap", false, OFFICEART_MAX_INFLATED + 1u, 0},
        {"broken stream", true, (uint32_t)wmf.size(), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header;
        put32(header, c.declared);
        for (uint32_t v : {0u, 0u, 100u, 100u, 914400u, 914400u, 0u})
            put32(header, v);
        header.push_back(0); /* deflate */
        header.push_back(0xFE);
        Emitted e;
        ASSERT_NO_FATAL_FAILURE(drawMetafilePicture(ctx, doc, newGroup(), header, stored(wmf, c.badCheck), &e));
        EXPECT_EQ(e.paths, c.paths);
    }
}

// An uncompressed metafile picture (compression byte 0xFE) is the metafile itself right after the
// 34-byte picture header: a plain and a placeable Windows metafile both draw their rectangle.
TEST_F(RenderTest, UncompressedMetafilePicturesPlayFromAfterTheirHeader)
{
    const Bytes wmf = rectangleWmf();
    Bytes placeable;
    put32(placeable, 0x9AC6CDD7u);
    for (uint32_t w : {0u, 0u, 0u, 100u, 100u, 1440u, 0u, 0u}) /* handle, box, units per inch, reserved */
        put16(placeable, w);
    uint16_t check = 0;
    for (size_t i = 0; i < placeable.size(); i += 2)
        check ^= (uint16_t)(placeable[i] | placeable[i + 1] << 8);
    put16(placeable, check);
    placeable.insert(placeable.end(), wmf.begin(), wmf.end());
    const struct {
        const char *name;
        Bytes metafile;
    } cases[] = {{"plain", wmf}, {"placeable", placeable}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes header;
        put32(header, (uint32_t)c.metafile.size());
        for (uint32_t v : {0u, 0u, 100u, 100u, 914400u, 914400u, (uint32_t)c.metafile.size()})
            put32(header, v);
        header.push_back(0xFE); /* stored as it is */
        header.push_back(0xFE);
        Emitted e;
        ASSERT_NO_FATAL_FAILURE(drawMetafilePicture(ctx, doc, newGroup(), header, c.metafile, &e));
        EXPECT_EQ(e.paths, 1);
    }
}

} // namespace
