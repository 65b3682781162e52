// Glyph outlines as paths: the points of TrueType glyphs against FreeType's outlines of the same
// face (FreeType an oracle only), their bounds at text sizes within a pixel, the matrices, and
// characters without ink.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <utility>
#include <vector>

#include "fonts_fixture.h"
#include "path.h"

namespace {

const int32_t PT = 65536;
const int32_t PIXEL = 65536 / 72; /* one pixel at 72 dpi, in document units */

struct Walked {
    int moves = 0, lines = 0, quads = 0, cubics = 0, closes = 0;
    std::vector<std::pair<int32_t, int32_t>> ends, controls;
    Rect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    void add(const Point &p, bool control)
    {
        (control ? controls : ends).emplace_back(p.x, p.y);
        box.x0 = std::min(box.x0, p.x);
        box.y0 = std::min(box.y0, p.y);
        box.x1 = std::max(box.x1, p.x);
        box.y1 = std::max(box.y1, p.y);
    }
};

Walked walk(const Path *path)
{
    Path_WalkTable t;
    Path_WalkTable_init(&t);
    t.fn[PATH_CODE_END] = [](const Point *, void *, const Point *, const Point *) { return 0; };
    t.fn[PATH_CODE_MOVE] = [](const Point *p, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->moves++;
        static_cast<Walked *>(u)->add(p[0], false);
        return 0;
    };
    t.fn[PATH_CODE_LINE] = [](const Point *p, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->lines++;
        static_cast<Walked *>(u)->add(p[0], false);
        return 0;
    };
    t.fn[PATH_CODE_QUAD] = [](const Point *p, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->quads++;
        static_cast<Walked *>(u)->add(p[0], true);
        static_cast<Walked *>(u)->add(p[1], false);
        return 0;
    };
    t.fn[PATH_CODE_CUBIC] = [](const Point *, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->cubics++;
        return 0;
    };
    t.fn[PATH_CODE_CLOSE] = [](const Point *, void *u, const Point *, const Point *) {
        static_cast<Walked *>(u)->closes++;
        return 0;
    };
    Walked w;
    EXPECT_EQ(Path_walk(path, &t, &w), 0);
    return w;
}

class GlyphPath : public FontEngineTest {
protected:
    Font *font = nullptr;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    void SetUp() override
    {
        FontEngineTest::SetUp();
        const std::string map = "[Library]\nDejaVu Sans,,,,,,file://root" + TestFonts_path("DejaVuSans.ttf") + "\n";
        ASSERT_EQ(start(folderWith(map, {})), 0);
        const char *family = "DejaVu Sans";
        ASSERT_EQ(Font_open(ctx, &family, 1, 3, nullptr, &font), 0);
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        ASSERT_EQ(FT_New_Face(lib, TestFonts_path("DejaVuSans.ttf").c_str(), 0, &face), 0);
    }
    void TearDown() override
    {
        if (face)
            FT_Done_Face(face);
        if (lib)
            FT_Done_FreeType(lib);
        Font_close(font);
        FontEngineTest::TearDown();
    }
    Path *glyphPath(char16_t c, int32_t size, const Matrix *m = nullptr)
    {
        Path *p = nullptr;
        EXPECT_EQ(Font_getGlyphPath(font, size, c, m, &p), 0);
        return p;
    }
    // FreeType's unhinted control box of c at pt points and 72 dpi, in document units.
    Rect freetypeBox(char16_t c, int pt)
    {
        FT_Set_Char_Size(face, 0, pt * 64, 72, 72);
        EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        FT_BBox b;
        FT_Outline_Get_CBox(&face->glyph->outline, &b);
        const auto doc = [](FT_Pos v) { return int32_t(v * PIXEL / 64); };
        return Rect{doc(b.xMin), doc(b.yMin), doc(b.xMax), doc(b.yMax)};
    }
};

const char16_t GLYPHS[] = {u'A', u'g', u'@', u'O', u'%', u'\u00E9', u'\u0416'};

// At the size where a face unit is one document unit the path holds the face's own points: every
// off-curve point is a quadratic control, every on-curve point ends an element, one move a contour.
TEST_F(GlyphPath, PointsAreTheFacesOwnPoints)
{
    ASSERT_EQ(face->units_per_EM, 2048);
    const int32_t unitSize = 4 * 2048 * 18; /* four times the em in document units is the scale */
    for (char16_t c : GLYPHS) {
        SCOPED_TRACE(int(c));
        ASSERT_EQ(FT_Load_Char(face, c, FT_LOAD_NO_SCALE), 0);
        const FT_Outline &o = face->glyph->outline;
        std::vector<std::pair<int32_t, int32_t>> on, off;
        for (int i = 0; i < o.n_points; i++)
            (FT_CURVE_TAG(o.tags[i]) == FT_CURVE_TAG_ON ? on : off).emplace_back(int32_t(o.points[i].x), int32_t(o.points[i].y));
        Path *p = glyphPath(c, unitSize);
        ASSERT_NE(p, nullptr);
        Walked w = walk(p);
        Path_destroy(p);
        EXPECT_EQ(w.moves, o.n_contours);
        EXPECT_EQ(w.closes, o.n_contours);
        EXPECT_EQ(w.cubics, 0);
        EXPECT_EQ(size_t(w.quads), off.size());
        std::sort(off.begin(), off.end());
        std::sort(w.controls.begin(), w.controls.end());
        EXPECT_EQ(w.controls, off);
        // The ends are the on-curve points plus the midpoints between two off-curve points.
        std::sort(w.ends.begin(), w.ends.end());
        for (const auto &pt : on)
            EXPECT_TRUE(std::binary_search(w.ends.begin(), w.ends.end(), pt)) << pt.first << "," << pt.second;
        EXPECT_GE(w.ends.size(), on.size());
        EXPECT_LE(size_t(w.moves + w.lines + w.quads), size_t(o.n_points) + size_t(o.n_contours) + off.size());
    }
}

// At text sizes the bounds are FreeType's within a pixel; a matrix scales and places the glyph.
TEST_F(GlyphPath, BoundsAtTextSizesAndThroughAMatrix)
{
    for (int pt : {9, 12, 30}) {
        for (char16_t c : GLYPHS) {
            SCOPED_TRACE(testing::Message() << pt << " pt, " << int(c));
            const Rect ft = freetypeBox(c, pt);
            Path *p = glyphPath(c, pt * PT);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->unitScale, 0x10000);
            const Rect ours = walk(p).box;
            Path_destroy(p);
            EXPECT_NEAR(ours.x0, ft.x0, PIXEL);
            EXPECT_NEAR(ours.y0, ft.y0, PIXEL);
            EXPECT_NEAR(ours.x1, ft.x1, PIXEL);
            EXPECT_NEAR(ours.y1, ft.y1, PIXEL);
            // Twice as large, turned upside down and moved: FreeType's box at twice the size, flipped.
            const Matrix m{0x20000, 0, 0, -0x20000, 100 * PIXEL, 50 * PIXEL};
            const Rect ft2 = freetypeBox(c, 2 * pt);
            p = glyphPath(c, pt * PT, &m);
            ASSERT_NE(p, nullptr);
            const Rect moved = walk(p).box;
            Path_destroy(p);
            EXPECT_NEAR(moved.x0, ft2.x0 + 100 * PIXEL, PIXEL);
            EXPECT_NEAR(moved.x1, ft2.x1 + 100 * PIXEL, PIXEL);
            EXPECT_NEAR(moved.y0, 50 * PIXEL - ft2.y1, PIXEL);
            EXPECT_NEAR(moved.y1, 50 * PIXEL - ft2.y0, PIXEL);
        }
    }
}

// The handle's own matrix (an obliqued request) comes before the caller's.
TEST_F(GlyphPath, HandleMatrixComesFirst)
{
    const char *family = "DejaVu Sans";
    const Matrix shear{0x10000, 0, 0x4000, 0x10000, 0, 0};
    Font *slanted = nullptr;
    ASSERT_EQ(Font_open(ctx, &family, 1, 3, &shear, &slanted), 0);
    Path *p = nullptr;
    ASSERT_EQ(Font_getGlyphPath(slanted, 30 * PT, u'l', nullptr, &p), 0);
    const Rect box = walk(p).box;
    Path_destroy(p);
    Font_close(slanted);
    const Rect ft = freetypeBox(u'l', 30);
    EXPECT_NEAR(box.x0, ft.x0, PIXEL);            /* the foot of the stem stays */
    EXPECT_NEAR(box.x1, ft.x1 + ft.y1 / 4, PIXEL); /* its top leans right by a quarter of its height */
}

// Blank glyphs and sizes give empty paths, the largest size a path; missing arguments are refused.
TEST_F(GlyphPath, BlankGlyphsAndBadArguments)
{
    for (auto c : {std::make_pair(u' ', 12 * PT), std::make_pair(u'A', 0)}) {
        Path *p = glyphPath(c.first, c.second);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(Path_isEmpty(p));
        Path_destroy(p);
    }
    // The largest size a caller can ask for still gives a path, with no arithmetic fault on the way.
    Path *huge = glyphPath(u'W', INT32_MAX);
    ASSERT_NE(huge, nullptr);
    Path_destroy(huge);
    Path *p = reinterpret_cast<Path *>(this);
    EXPECT_EQ(Font_getGlyphPath(nullptr, 12 * PT, u'A', nullptr, &p), FONT_ERR_BAD_ARGUMENT);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Font_getGlyphPath(font, 12 * PT, u'A', nullptr, nullptr), FONT_ERR_BAD_ARGUMENT);
}

} // namespace
