// Shaded fills: fill settings to gradients, the focus mirroring, one-colour shades, presets and
// stops read from the shape's properties.
#include "officeart.h"
#include "officeart_fixture.h"

#include "pal_mem.h"
#include "stylevalues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Stop {
    int32_t position;
    uint32_t rgba;
    bool operator==(const Stop &o) const { return position == o.position && rgba == o.rgba; }
};

std::ostream &operator<<(std::ostream &os, const Stop &s) { return os << std::hex << s.position << ":" << s.rgba; }

std::vector<Stop> stopsOf(const Gradient *g)
{
    std::vector<Stop> out;
    for (uint32_t i = 0; i < g->count; i++) {
        const uint8_t *c = g->stops[i].colour;
        out.push_back({g->stops[i].position, (uint32_t)c[0] << 24 | (uint32_t)c[1] << 16 | (uint32_t)c[2] << 8 | c[3]});
    }
    return out;
}

OfficeArtFill fill(int32_t type, int32_t focus, int32_t steps)
{
    OfficeArtFill f{};
    f.type = type;
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 255};
    memcpy(f.colour, red, 4);
    memcpy(f.back, blue, 4);
    f.focus = focus;
    f.angleSteps = steps;
    return f;
}

const uint32_t RED = 0xFF0000FF, BLUE = 0x0000FFFF;

TEST(GradientTest, FocusOrdersAndMirrorsTheStops)
{
    struct Case {
        const char *what;
        int32_t type, focus, steps;
        uint32_t geometry[5];  /* type, x0, y0, x1, y1 */
        std::vector<Stop> stops;
    } cases[] = {
        {"linear at 90 degrees, focus 100", 7, 100, 2, {0, 0, 0, 0x10000, 0}, {{0, RED}, {0x10000, BLUE}}},
        {"focus 0 runs from the back colour", 7, 0, 2, {0, 0, 0, 0x10000, 0}, {{0, BLUE}, {0x10000, RED}}},
        {"focus 50, angle 0: mirrored about the middle", 7, 50, 0, {0, 0, 0, 0, 0x10000},
         {{0, RED}, {0x8000, BLUE}, {0x10000, RED}}},
        {"focus -50, angle 90", 7, -50, 2, {0, 0, 0, 0x10000, 0}, {{0, RED}, {0x8000, BLUE}, {0x10000, RED}}},
        {"focus 50, angle 45: centre out", 7, 50, 1, {0, 0, 0, 0x10000, 0x10000}, {{0, BLUE}, {0x8000, RED}, {0x10000, BLUE}}},
        {"angle 135", 7, 100, 3, {0, 0x10000, 0, 0, 0x10000}, {{0, RED}, {0x10000, BLUE}}},
        // From the outline in: rings about the middle, the ramp's start there.
        {"rings from the middle", 6, 100, 0, {3, 0x8000, 0x8000, 0x8000, 0x8000}, {{0, RED}, {0x10000, BLUE}}},
        {"rings from the middle, focus 0", 6, 0, 0, {3, 0x8000, 0x8000, 0x8000, 0x8000}, {{0, BLUE}, {0x10000, RED}}},
        // From the fill-to point out (here the top left corner): the ramp runs outwards, so the
        // colour the focus puts at the start stands at the far sides.
        {"rings from a corner", 5, 100, 0, {3, 0, 0, 0x10000, 0x10000}, {{0, BLUE}, {0x10000, RED}}},
        {"rings from a corner, focus 0", 5, 0, 0, {3, 0, 0, 0x10000, 0x10000}, {{0, RED}, {0x10000, BLUE}}},
        {"focus -10 reads as 0", 7, -10, 0, {0, 0, 0, 0, 0x10000}, {{0, BLUE}, {0x10000, RED}}},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfficeArtFill f = fill(c.type, c.focus, c.steps);
        Gradient *g = nullptr;
        ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->header[0], 1u);
        EXPECT_EQ(g->header[1], 0u);
        for (int k = 0; k < 5; k++)
            EXPECT_EQ(g->header[2 + k], c.geometry[k]) << k;
        // Rings from the outline in keep one inset from every side (flagged); rings from a point
        // and linear ramps do not.
        EXPECT_EQ(g->header[7], c.type == 6 ? 1u : 0u);
        EXPECT_EQ(stopsOf(g), c.stops);
        Style_freeGradient(g);
    }
}

// A fill-to rectangle as a file may hold it (sides swapped, outside the shape, at the ends of the
// number range) still puts the rings' centre inside the shape, the rings reaching its far sides.
TEST(GradientTest, FillToRectanglesFromAFileKeepTheRingsInTheShape)
{
    const int32_t ONE = 0x10000;
    struct Case {
        const char *what;
        int32_t left, top, right, bottom;
        uint32_t geometry[4]; /* centre across and down, half extents */
    } cases[] = {
        {"sides swapped", 0xC000, 0xC000, 0x4000, 0x4000, {0x8000, 0x8000, 0x8000, 0x8000}},
        {"left of and below the shape", -ONE, 3 * ONE, -1, 2 * ONE, {0, 0x10000, 0x10000, 0x10000}},
        {"the whole number range", INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, {0x8000, 0x8000, 0x8000, 0x8000}},
        {"one side out, one in", -ONE, 0x4000, 0x4000, 2 * ONE, {0x2000, 0xA000, 0xE000, 0xA000}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfficeArtFill f = fill(5, 100, 0);
        f.toLeft = c.left;
        f.toTop = c.top;
        f.toRight = c.right;
        f.toBottom = c.bottom;
        Gradient *g = nullptr;
        ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->header[2], 3u);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(g->header[3 + k], c.geometry[k]) << k;
        Style_freeGradient(g);
    }
}

TEST(GradientTest, FillTypesWithoutAGradientGiveNone)
{
    for (int32_t type : {0, 1, 4, 8}) {
        OfficeArtFill f = fill(type, 100, 0);
        Gradient *g = reinterpret_cast<Gradient *>(1);
        EXPECT_EQ(OfficeArt_buildGradient(&f, &g), 0) << type;
        EXPECT_EQ(g, nullptr) << type;
    }
}

TEST(GradientTest, OneColourShadesDarkenOrLightenTheFillColour)
{
    OfficeArtFill f = fill(7, 100, 0);
    const uint8_t grey[4] = {200, 100, 50, 255};
    memcpy(f.colour, grey, 4);
    f.shadeType = 8;
    f.back[3] = 255;
    struct Case {
        uint32_t word;
        uint32_t last;
    } cases[] = {
        {0x00800100, 0x643219FF},  // darkened to half
        {0x00800200, 0xFFFFCAFF},  // lightened: (384 * c + 128 * 255) >> 8, at most 255
        {0x00000200, 0xFFFFFFFF},  // lightened all the way to white
        {0x00FF0100, 0xC76331FF},  // darkened hardly at all: (255 * c) >> 8
    };
    for (Case &c : cases) {
        f.backWord = c.word;
        Gradient *g = nullptr;
        ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
        EXPECT_EQ(stopsOf(g).back().rgba, c.last) << std::hex << c.word;
        Style_freeGradient(g);
    }
}

TEST(GradientTest, PresetsGiveTheirStopsAndEndInTheBackColour)
{
    OfficeArtFill f = fill(7, 100, 0);
    f.total = 150;
    Gradient *g = nullptr;
    ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
    const std::vector<Stop> want = {{0, 0xD6B19CFF}, {0x4ccd, 0xD49E6CFF}, {0xb333, 0xA65528FF}, {0x10000, BLUE}};
    EXPECT_EQ(stopsOf(g), want);
    Style_freeGradient(g);
    // An unknown preset number without stops: no gradient, the plain fill colour shows.
    f.total = 200;
    g = reinterpret_cast<Gradient *>(1);
    ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
    EXPECT_EQ(g, nullptr);
}

TEST(GradientTest, FillSettingsComeFromTheShapesProperties)
{
    Bytes stops = {3, 0, 3, 0, 8, 0};
    stops = cat({stops, words({0x0000FF00, 0, 0x00FF0000, 0x8000, 0, 0x10000})});
    const Bytes table = props({{0x0183, 0x00FF0000},
                               {0x0184, 0x8000},
                               {0x018B, (uint32_t)(-(135 * 65536))},
                               {0x018C, 50},
                               {0x018D, 0x2000},
                               {0x018E, 0x1000},
                               {0x018F, 0x4000},
                               {0x0190, 0x2000},
                               {0x0196, 1},
                               {0x8197, (uint32_t)stops.size()}},
                              stops);
    OfficeArtPropTable *t = nullptr;
    ASSERT_EQ(OfficeArt_parseProps(table.data() + 8, (uint32_t)table.size() - 8, 10, &t), 0);
    OfficeArtFill f{};
    f.type = 5;
    ASSERT_EQ(OfficeArt_readFill(&f, t), 0);
    EXPECT_EQ(f.angleSteps, 3);
    EXPECT_EQ(f.focus, 50);
    EXPECT_EQ(f.back[2], 255);
    EXPECT_EQ(f.back[3], 128);
    EXPECT_EQ(f.toLeft, 0x2000);
    EXPECT_EQ(f.toTop, 0x1000);
    EXPECT_EQ(f.toRight, 0x4000);
    EXPECT_EQ(f.toBottom, 0x2000);
    ASSERT_EQ(f.stopCount, 3);
    EXPECT_EQ(f.stops[0].colour[1], 255);
    EXPECT_EQ(f.stops[1].colour[2], 255);
    EXPECT_EQ(f.stops[1].position, 0x8000);
    Gradient *g = nullptr;
    ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
    EXPECT_EQ(g->count, 5u) << "focus 50 mirrors three stops into five";
    // Rings about the middle of the fill-to rectangle (0x2000, 0x1000) to (0x4000, 0x2000), out to
    // the far sides.
    EXPECT_EQ(g->header[2], 3u) << "rings";
    EXPECT_EQ(g->header[3], 0x3000u);
    EXPECT_EQ(g->header[4], 0x1800u);
    EXPECT_EQ(g->header[5], 0xD000u);
    EXPECT_EQ(g->header[6], 0xE800u);
    Style_freeGradient(g);
    Pal_Mem_free(f.stops);
    OfficeArt_freeProps(t);
    // Without properties the back colour is white and opaque.
    OfficeArtFill plain{};
    plain.type = 7;
    ASSERT_EQ(OfficeArt_readFill(&plain, nullptr), 0);
    EXPECT_EQ(plain.back[0], 255);
    EXPECT_EQ(plain.back[3], 255);
}

} // namespace

// The fill angle property decides the ramp's line. Half a turn keeps the line of no turn (the
// colours LibreOffice saves give the direction); angles past it run the line of the angle half a
// turn back the other way (LibreOffice saves its 90 degrees as -270, drawn from the
// side opposite -90, and its 45 as -315, a diagonal); a turn or more counts from the last turn.
// Positive angles below half a turn take the line their 45-degree steps give; from half a turn on
// they take the line of the same angle less a turn with the two colours exchanged, as LibreOffice
// draws them (taken as they stand, 180 and 225 degrees would run across).
TEST(GradientTest, FillAnglesPastHalfATurnRunTheLineBackwards)
{
    struct Case {
        int32_t degrees;
        int32_t steps;
        int32_t line[4];  /* x0, y0, x1, y1 */
        bool exchanged;   /* the back colour at the ramp's start */
    } cases[] = {
        {90, 2, {0, 0, 0x10000, 0}, false},          {-90, 2, {0, 0, 0x10000, 0}, false},
        {-135, 3, {0x10000, 0, 0, 0x10000}, false},  {-180, 4, {0, 0, 0, 0x10000}, false},
        {-225, 5, {0x10000, 0x10000, 0, 0}, false},  {-270, 6, {0x10000, 0, 0, 0}, false},
        {-315, 7, {0, 0x10000, 0x10000, 0}, false},  {-360, 0, {0, 0, 0, 0x10000}, false},
        {-450, 2, {0, 0, 0x10000, 0}, false},
        {45, 1, {0, 0, 0x10000, 0x10000}, false},    {135, 3, {0x10000, 0, 0, 0x10000}, false},
        {180, 4, {0, 0, 0, 0x10000}, true},          {225, 3, {0x10000, 0, 0, 0x10000}, true},
        {270, 2, {0, 0, 0x10000, 0}, true},          {315, 1, {0, 0, 0x10000, 0x10000}, true},
        {360, 0, {0, 0, 0, 0x10000}, false},         {630, 2, {0, 0, 0x10000, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.degrees);
        const Bytes table = props({{0x0183, 0x00FF0000}, {0x018B, (uint32_t)(c.degrees * 65536)}, {0x018C, 100}});
        OfficeArtPropTable *t = nullptr;
        ASSERT_EQ(OfficeArt_parseProps(table.data() + 8, (uint32_t)table.size() - 8, 3, &t), 0);
        OfficeArtFill f = fill(7, 0, 0);
        ASSERT_EQ(OfficeArt_readFill(&f, t), 0);
        OfficeArt_freeProps(t);
        EXPECT_EQ(f.angleSteps, c.steps);
        Gradient *g = nullptr;
        ASSERT_EQ(OfficeArt_buildGradient(&f, &g), 0);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->header[2], 0u);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(int32_t(g->header[3 + k]), c.line[k]) << k;
        EXPECT_EQ(stopsOf(g), c.exchanged ? (std::vector<Stop>{{0, BLUE}, {0x10000, RED}})
                                          : (std::vector<Stop>{{0, RED}, {0x10000, BLUE}}));
        Style_freeGradient(g);
    }
}

// From half a turn on, a positive angle runs its whole ramp the other way, whatever its stops:
// a preset keeps every colour with the back colour at the ramp's start, and a file's stops keep
// their spacing mirrored (a stop at a fifth of the way comes at four fifths), in plain and in
// mirrored (focus 50) ramps; the ramp is the one of the same angle less half a turn, reversed.
TEST(GradientTest, RampsOfManyStopsRunBackwardsFromHalfATurn)
{
    auto build = [](int32_t degrees, int32_t focus, int32_t preset, bool fileStops) {
        const Bytes table = props({{0x0183, 0x00FF0000}, {0x018B, (uint32_t)(degrees * 65536)}, {0x018C, (uint32_t)focus}});
        OfficeArtPropTable *t = nullptr;
        EXPECT_EQ(OfficeArt_parseProps(table.data() + 8, (uint32_t)table.size() - 8, 3, &t), 0);
        OfficeArtFill f = fill(7, 0, 0);
        EXPECT_EQ(OfficeArt_readFill(&f, t), 0);
        OfficeArt_freeProps(t);
        OfficeArtStop stops[3] = {{0, {255, 0, 0, 255}}, {0x3333, {0, 255, 0, 255}}, {0, {0, 0, 0, 0}}};
        if (fileStops) {
            f.stops = stops;
            f.stopCount = 3;
            f.total = 3;
        } else {
            f.total = preset;
        }
        Gradient *g = nullptr;
        EXPECT_EQ(OfficeArt_buildGradient(&f, &g), 0);
        std::vector<Stop> out = g ? stopsOf(g) : std::vector<Stop>{};
        Style_freeGradient(g);
        return out;
    };
    auto reversed = [](std::vector<Stop> v) {
        std::reverse(v.begin(), v.end());
        for (Stop &s : v)
            s.position = 0x10000 - s.position;
        return v;
    };
    // A mirrored ramp (focus 50) is symmetric: its base ramp reversed shows as the ramp turned by
    // half its length, the middle colour at the ends and the end colours in the middle.
    auto halfTurned = [](const std::vector<Stop> &v) {
        const size_t mid = v.size() / 2;
        std::vector<Stop> out;
        for (size_t i = mid; i < v.size(); i++)
            out.push_back({v[i].position - 0x8000, v[i].rgba});
        for (size_t i = 1; i <= mid; i++)
            out.push_back({v[i].position + 0x8000, v[i].rgba});
        return out;
    };
    auto near = [](const std::vector<Stop> &a, const std::vector<Stop> &b) {
        bool same = a.size() == b.size();
        for (size_t i = 0; same && i < a.size(); i++)
            same = a[i].rgba == b[i].rgba && std::abs(a[i].position - b[i].position) <= 1; // halving rounds
        return same;
    };
    const uint32_t GREEN = 0x00FF00FF;
    EXPECT_EQ(build(180, 100, 150, false),
              (std::vector<Stop>{{0, BLUE}, {0x4ccd, 0xA65528FF}, {0xb333, 0xD49E6CFF}, {0x10000, 0xD6B19CFF}}));
    EXPECT_EQ(build(180, 100, 0, true), (std::vector<Stop>{{0, BLUE}, {0x10000 - 0x3333, GREEN}, {0x10000, RED}}));
    const struct {
        int32_t degrees, focus, preset;
        bool fileStops;
    } cases[] = {
        {180, 100, 150, false}, {225, 100, 147, false}, {270, 0, 140, false}, {315, 50, 150, false},
        {180, 100, 0, true},    {270, 50, 0, true},     {225, -50, 0, true},  {315, 0, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.degrees << " degrees, focus " << c.focus << ", preset " << c.preset);
        const std::vector<Stop> turned = build(c.degrees, c.focus, c.preset, c.fileStops);
        const std::vector<Stop> plain = build(c.degrees - 360, c.focus, c.preset, c.fileStops);
        ASSERT_FALSE(turned.empty());
        const std::vector<Stop> want = c.focus == 50 || c.focus == -50 ? halfTurned(plain) : reversed(plain);
        EXPECT_TRUE(near(turned, want)) << testing::PrintToString(turned) << " against " << testing::PrintToString(want);
    }
}
