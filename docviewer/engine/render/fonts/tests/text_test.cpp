// Measuring and drawing text: widths and boxes from the fonts' metrics, and drawn runs against
// FreeType (an oracle only) by PSNR, with cold and warm glyph caches giving the same pixels.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QFile>

#include <algorithm>
#include <atomic>
#include <thread>

#include "fonts_fixture.h"

namespace {

// Sizes are 16.16 fixed-point points and measured widths are 1/65536 inch, so 18 * PT is a quarter
// inch and makes one em 16384 document units.
const int32_t PT = 65536;

// Each test opens one font through open(), which has to come before measure() or penPixels(),
// since both use the handle it stores.
class Text : public FontEngineTest {
protected:
    Font *font = nullptr;
    // The map is the folder's only content and names the font by its full path. A failed assertion
    // here returns from this helper only, so the calling test runs on with font still null.
    void open(const char *family, const std::string &map)
    {
        ASSERT_EQ(start(folderWith(map, {})), 0);
        ASSERT_EQ(Font_open(ctx, &family, 1, 3, nullptr, &font), 0);
    }
    void TearDown() override
    {
        // The handle belongs to the engine, so it is closed before the base fixture's teardown
        // runs.
        Font_close(font);
        FontEngineTest::TearDown();
    }
    // Returns the box in document units, with the run's width in x1; fit receives the number of
    // characters that stay within max. The check is an EXPECT because a fatal assertion cannot be
    // used in a function that returns a value.
    Rect measure(const std::u16string &s, uint32_t flags = 0, int32_t max = FONT_NO_WIDTH_LIMIT, int32_t *fit = nullptr,
                 const FontDecoration *deco = nullptr, int32_t size = 18 * PT)
    {
        Rect box{};
        EXPECT_EQ(Font_measureText(font, size, flags, deco, max, s.data(), int32_t(s.size()), 0, 0, fit, &box), 0);
        return box;
    }
    // The pen positions of the glyphs in pixels at pt points and 72 dpi: the measured widths of
    // the prefixes.
    std::vector<int> penPixels(const std::u16string &text, int pt)
    {
        std::vector<int> pens;
        for (size_t i = 0; i < text.size(); i++) {
            const int32_t doc = i ? measure(text.substr(0, i), 0, FONT_NO_WIDTH_LIMIT, nullptr, nullptr, pt * PT).x1 : 0;
            // Document units become whole pixels, rounded to nearest: 16384 gives (16384 * 72 +
            // 32768) >> 16 = 18. The product is taken in 64 bits because 72 times a wide run can
            // pass the 32-bit range.
            pens.push_back(int((int64_t(doc) * 72 + 32768) >> 16));
        }
        return pens;
    }
};

std::string libraryLine(const char *family, const std::string &file)
{
    return "[Library]\n" + std::string(family) + ",,,,,,file://root" + TestFonts_path(file) + "\n";
}

TEST_F(Text, WidthsBoxesAndFittingFollowTheAdvances)
{
    // Test font: 1000 units per em, glyph i advances 500 + 10 i; at 18 points one em is 16384.
    open("Test", libraryLine("Test", "cmap4.ttf"));
    // Each advance is cut to whole units before it is added: A is 8519 and B is 8683, so "AB" must
    // measure 17202. Converting the sum of 1050 face units in one go would give 17203 and fail the
    // exact comparison.
    const int32_t A = 520 * 16384 / 1000, B = 530 * 16384 / 1000, space = 510 * 16384 / 1000;
    struct Case {
        const char16_t *text;
        uint32_t flags;
        int32_t width;
    } cases[] = {
        {u"A", 0, A},
        {u"AB", 0, A + B},
        {u"A B", 0, A + space + B},
        {u"A  \t B", FONT_TEXT_COLLAPSE_SPACE, A + space + B}, /* one space for the run */
        {u"A\u2003", 0, A + 16384},                            /* the spaces face: one em */
        {u"A\u200E", 0, A},                                    /* direction marks take no room */
        {u"\u0416", 0, 500 * 16384 / 1000},                    /* unmapped: glyph 0 of the first face */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).size());
        EXPECT_EQ(measure(c.text, c.flags).x1, c.width);
    }
    int32_t fit = -1;
    // The limit of 8619 holds A (8519) but not A and B (17202), so one character fits and the box
    // covers only that part.
    Rect box = measure(u"AB", 0, A + 100, &fit);
    EXPECT_EQ(fit, 1);
    EXPECT_EQ(box.x1, A);
    box = measure(u"AB", 0, A - 10, &fit); /* the limit is rounded up to 4 face units */
    EXPECT_EQ(fit, 0);
    EXPECT_EQ(box.x1, 1) << "a zero width becomes 1";
    // An empty string keeps a width of 0; the minimum of 1 seen above applies to text of which
    // nothing fitted.
    box = measure(u"", 0);
    EXPECT_EQ(box.x1, 0);
    EXPECT_EQ(box.y1, 0);
    // Vertical extent from the face: ascent 800 and descent 200 of 1000 (OS/2 Windows metrics).
    int32_t asc = 0, desc = 0;
    ASSERT_EQ(Font_getAscentDescent(font, 18 * PT, &asc, &desc), 0);
    // 0x120000 is 18 points in 16.16, so the metrics at 18 points are scaled by size over 18
    // points; here the ratio is 1 and the ascent is 13107. The multiplication needs 64 bits, as
    // 1179648 * 13107 is far beyond 32.
    EXPECT_EQ(asc, int32_t(int64_t(18 * PT) * (800 * 16384 / 1000) / 0x120000));
    EXPECT_EQ(desc, int32_t(int64_t(18 * PT) * -(200 * 16384 / 1000) / 0x120000));
    box = measure(u"A");
    // The box's y axis points up from the baseline: y1 is the ascent and y0 the negative descent.
    EXPECT_EQ(box.y1, asc);
    EXPECT_EQ(box.y0, desc);
    // Two underlines lower the bottom by three thicknesses below the underline position.
    const FontDecoration deco{2, 1000, 0};
    box = measure(u"A", FONT_TEXT_UNDERLINE, FONT_NO_WIDTH_LIMIT, nullptr, &deco);
    // With a thickness of 1000 the underlines reach -1784 - 3000 = -4784, below the descent of
    // -3276, so here they and not the face set the bottom.
    EXPECT_EQ(box.y0, std::min(desc, int32_t(int64_t(18 * PT) * -1784 / 0x120000) - 3000));
    // The result is 16 * 39322, where 39322 is 0.6 in 16.16 rounded up; an exact 9.6 points would
    // be 629145.
    EXPECT_EQ(Font_subSuperScale(nullptr, 0, 16 * PT), 629152) << "9.6 points";
    EXPECT_EQ(Font_subSuperScale(nullptr, 7, 16 * PT), 16 * PT);
}

TEST_F(Text, KerningOnlyWhenAsked)
{
    open("Comp", libraryLine("Comp", "composite.ttf"));
    const int32_t plain = measure(u"AB").x1;
    // The pair is tightened by 120 face units, which is 1966 document units at 18 points. The
    // reverse pair below is widened by 60, or 983, so a lookup that ignored the order of the two
    // glyphs would fail.
    EXPECT_EQ(measure(u"AB", FONT_TEXT_KERN).x1, plain - 120 * 16384 / 1000);
    EXPECT_EQ(measure(u"BA", FONT_TEXT_KERN).x1, measure(u"BA").x1 + 60 * 16384 / 1000);
}

TEST_F(Text, ChunkedMeasuringFindsTheSameBreak)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    std::u16string text;
    for (int i = 0; text.size() < 200; i++)
        text += (i % 7 == 6) ? u' ' : char16_t(u'a' + i % 26);
    // The smallest limit is more than one em (16384), so at least one character fits. The largest
    // is more than 200 ems, so the whole text does.
    for (int32_t max : {20000, 150000, 400000, 4000000}) {
        int32_t fit = -1;
        const Rect box = measure(text, 0, max, &fit);
        ASSERT_GE(fit, 0);
        EXPECT_LE(box.x1, max);
        // When everything fits there is no next character to try, so the check that the break is
        // as late as possible is left out.
        if (fit < int32_t(text.size())) {
            EXPECT_GT(measure(text.substr(0, size_t(fit) + 1)).x1, max) << "the next character would not fit";
        }
        // Measuring the fitted part alone, without a limit, must give the width that the limited
        // call reported.
        EXPECT_EQ(measure(text.substr(0, size_t(fit))).x1, std::max(box.x1, 1));
    }
}

// Owns an 8-bit bitmap and the surface that draws into it. It starts at 0 and the tests paint with
// 255, so a pixel's value is the coverage it received and can be compared directly with FreeType's
// grey bitmaps.
struct Canvas {
    Bitmap *bitmap = nullptr;
    Surface *surface = nullptr;
    Canvas(Engine_Context *ctx, int w, int h)
    {
        EXPECT_EQ(Bitmap_create(&bitmap, w, h, 0, 72), 0); /* 72 units: one point is one pixel */
        EXPECT_EQ(Surface_createForBitmap(ctx, &surface, bitmap), 0);
        Surface_fill(surface, 0, 0, 255);
    }
    ~Canvas()
    {
        // The surface goes first because it draws into the bitmap.
        Surface_destroy(surface);
        Bitmap_destroy(bitmap);
    }
    std::vector<uint8_t> pixels() const
    {
        std::vector<uint8_t> out;
        // Copies only the visible width of each row, leaving out the stride's padding, so pixel
        // (x, y) is at y * width + x as in freetypeDraw(). This counts on one byte per pixel.
        for (int y = 0; y < bitmap->height; y++)
            out.insert(out.end(), bitmap->pixels + y * bitmap->stride, bitmap->pixels + y * bitmap->stride + bitmap->width);
        return out;
    }
};

// FreeType draws the same glyphs, unhinted, at the pixel positions the engine gives them.
std::vector<uint8_t> freetypeDraw(const std::u16string &text, int pt, int w, int h, int ox, int oy,
                                  const std::vector<int> &penPixels,
                                  const std::string &file = TestFonts_path("DejaVuSans.ttf"))
{
    std::vector<uint8_t> out(size_t(w * h), 0);
    FT_Library lib;
    FT_Face face;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
    // FreeType takes the size in 1/64 point; at 72 dpi one point is one pixel, as on the canvas.
    FT_Set_Char_Size(face, 0, pt * 64, 72, 72);
    for (size_t i = 0; i < text.size(); i++) {
        if (FT_Load_Char(face, text[i], FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_RENDER))
            continue;
        const FT_Bitmap &bm = face->glyph->bitmap;
        for (unsigned r = 0; r < bm.rows; r++) {
            for (unsigned c = 0; c < bm.width; c++) {
                const int x = ox + penPixels[i] + face->glyph->bitmap_left + int(c);
                // The engine's origin is measured up from the bottom edge, while bitmap rows count
                // down from the top. With h = 24, oy = 6 and bitmap_top = 9 the baseline is at row
                // 18 and the glyph's first row is 9.
                const int row = h - oy - face->glyph->bitmap_top + int(r);
                // Ink outside the canvas is dropped, and where glyph boxes overlap the coverages
                // add up to at most 255: 200 and 100 give 255, not a wrapped 44.
                if (x >= 0 && x < w && row >= 0 && row < h)
                    out[size_t(row * w + x)] = uint8_t(std::min(255, out[size_t(row * w + x)] + bm.buffer[r * bm.pitch + c]));
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

TEST_F(Text, DrawnTextMatchesFreeType)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    const std::u16string text = u"Hamburgefonstiv 0123 \u00C5\u00E9!";
    for (int pt : {9, 12, 17, 30}) {
        SCOPED_TRACE(pt);
        // The text has 24 characters, so 40 ems leave room to spare, and half an em below the
        // baseline holds the descenders.
        const int w = 40 * pt, h = 2 * pt, ox = 3, oy = pt / 2;
        const std::vector<int> pens = penPixels(text, pt);
        // The run's width is FreeType's sum of linear advances.
        FT_Library lib;
        FT_Face face;
        ASSERT_EQ(FT_Init_FreeType(&lib), 0);
        ASSERT_EQ(FT_New_Face(lib, TestFonts_path("DejaVuSans.ttf").c_str(), 0, &face), 0);
        FT_Set_Char_Size(face, 0, pt * 64, 72, 72);
        double ftWidth = 0;
        for (char16_t c : text) {
            FT_Load_Char(face, c, FT_LOAD_NO_HINTING);
            // linearHoriAdvance is the unhinted advance in 16.16 pixels; the glyph's ordinary
            // advance could be rounded to whole pixels, and that error would grow along the run.
            ftWidth += face->glyph->linearHoriAdvance / 65536.0;
        }
        FT_Done_Face(face);
        FT_Done_FreeType(lib);
        const double ours = measure(text, 0, FONT_NO_WIDTH_LIMIT, nullptr, nullptr, pt * PT).x1 * 72.0 / 65536.0;
        EXPECT_NEAR(ours, ftWidth, 0.5);

        Canvas canvas(ctx, w, h);
        DrawTarget target{canvas.surface, nullptr, ox, oy};
        FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
        ASSERT_EQ(Font_drawText(font, pt * PT, 0, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, nullptr, &paint), 0);
        const auto ref = freetypeDraw(text, pt, w, h, ox, oy, pens);
        // The two rasterizers need not agree bit for bit. By the usual definition with a peak of
        // 255, 24 dB allows a root mean square difference of about 16 levels.
        EXPECT_GT(psnr(canvas.pixels(), ref), 24.0);
    }
}

// A PDF font of the Korean collection without a program of its own resolves, through the
// generated folder's defaults, to a face that has the Hangul syllables, and they draw as FreeType
// draws that face.
TEST_F(Text, KoreanCollectionDrawsHangul)
{
    const std::string nanum = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";
    ASSERT_TRUE(QFile::exists(QString::fromStdString(nanum))) << "Debian's fonts-nanum is needed";
    const std::string dir = sandbox.path("/share/fonts").toStdString();
    // The script writes a complete font folder into the sandbox, and the engine is started on that
    // instead of on a one-line map.
    const std::string cmd = std::string(FONTS_TEST_PYTHON) + " " + FONTS_FOLDER_SCRIPT + " " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
    ASSERT_EQ(start(dir), 0);
    // The PDF agent asks for the font's own name, which nothing here matches, then the collection.
    const char *families[] = {"HYSMyeongJo-Medium", "Adobe-Korea1"};
    ASSERT_EQ(Font_open(ctx, families, 2, 3, nullptr, &font), 0);
    // The first and last syllables, and a word: each from the Korean face, none the missing glyph.
    const std::u16string text = u"\uAC00\uD7A3 \uD55C\uAD6D\uC5B4";
    // The mapping and the font's instances are engine state, so the lock is held from the mapping
    // until the last of them has been read.
    FontEngine_lock(fe());
    FontMapping m;
    ASSERT_EQ(Font_mapText(font, 0, text.data(), int32_t(text.size()), &m), 0);
    for (size_t i = 0; i < text.size(); i++) {
        SCOPED_TRACE(i);
        // The low three bits of a face index pick the instance, and through it the face that
        // supplied the character.
        const FontFace *face = font->inst[m.faceIndices[i] & 7]->face;
        // The space may come from another face, so only the syllables are tied to the Korean one;
        // FontName_matches() returns 0 for a match.
        if (text[i] != ' ') {
            EXPECT_EQ(FontName_matches(face->name, "NanumGothic", 11), 0) << face->name;
        }
        EXPECT_NE(m.glyphs[i], 0);
        EXPECT_NE(m.glyphs[i], FONT_GLYPH_NONE);
    }
    FontEngine_unlock(fe());
    for (int pt : {12, 24}) {
        SCOPED_TRACE(pt);
        const int w = 8 * pt, h = 2 * pt, ox = 3, oy = pt / 2;
        const std::vector<int> pens = penPixels(text, pt);
        Canvas canvas(ctx, w, h);
        DrawTarget target{canvas.surface, nullptr, ox, oy};
        FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
        ASSERT_EQ(Font_drawText(font, pt * PT, 0, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, nullptr, &paint), 0);
        const auto pixels = canvas.pixels();
        // The reference has to be drawn from the Korean file, since freetypeDraw() otherwise uses
        // DejaVu Sans.
        const auto ref = freetypeDraw(text, pt, w, h, ox, oy, pens, nanum);
        // Real ink, and the same ink.
        EXPECT_GT(std::count_if(ref.begin(), ref.end(), [](uint8_t v) { return v > 128; }), 4 * pt);
        // Two blank images would also score high here, which is why the ink is counted first.
        EXPECT_GT(psnr(pixels, ref), 24.0);
    }
}

TEST_F(Text, ColdAndWarmCachesGiveTheSamePixels)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    const std::u16string text = u"Cache me if you can";
    // Every call gets a fresh canvas but the same font and engine, so only the caches carry over
    // from one draw to the next.
    auto draw = [&](uint32_t flags, const Rect *visible) {
        Canvas canvas(ctx, 200, 30);
        DrawTarget target{canvas.surface, nullptr, 2, 8};
        FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
        EXPECT_EQ(Font_drawText(font, 14 * PT, flags, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, visible,
                                &paint),
                  0);
        return canvas.pixels();
    };
    // This has to be the first draw after open(), or the caches would no longer be cold.
    const auto cold = draw(0, nullptr);
    EXPECT_GT(std::count_if(cold.begin(), cold.end(), [](uint8_t v) { return v > 128; }), 200);
    EXPECT_EQ(draw(0, nullptr), cold) << "warm";
    // Glyphs drawn from their paths cover the same pixels closely.
    EXPECT_GT(psnr(draw(FONT_TEXT_NO_MASK_CACHE, nullptr), cold), 20.0);
    // Every glyph inside the visible area draws the same; a run wholly outside draws nothing.
    const Rect all{-65536, -65536, 65536 * 10, 65536};
    EXPECT_EQ(draw(0, &all), cold);
    // The area ends about one and a half inches to the left of the run's start at 0, so no glyph
    // reaches into it.
    const Rect left{-200000, -65536, -100000, 65536};
    const auto none = draw(0, &left);
    EXPECT_EQ(std::count(none.begin(), none.end(), 0), long(none.size()));
    int32_t cost = 0;
    Canvas canvas(ctx, 10, 10);
    DrawTarget target{canvas.surface, nullptr, 0, 0};
    FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
    // The first cost is for a cached glyph and the second for one still to be made. The estimate
    // uses the 14 points of the draws above, whose text contains an e but no Q; changing that text
    // or size changes the expected sum.
    const int32_t costs[2] = {1, 100};
    ASSERT_EQ(Font_estimateCost(font, 14 * PT, 0, nullptr, u"ee Q", 4, 0, 0, nullptr, nullptr, &paint, costs, &cost), 0);
    EXPECT_EQ(cost, 1 + 1 + 100) << "e is cached, Q is not, the space is not drawn";
}

TEST_F(Text, UnderlinesBreakAtSpacesUnlessAsked)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    auto columnsWithInk = [&](const FontDecoration &deco) {
        Canvas canvas(ctx, 120, 30);
        DrawTarget target{canvas.surface, nullptr, 2, 10};
        FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
        EXPECT_EQ(Font_drawText(font, 12 * PT, FONT_TEXT_UNDERLINE, &deco, u"__    __", 8, 0, 0, nullptr, nullptr, &paint), 0);
        // The rows just below the baseline: count the inked columns of the lowest underline.
        const auto px = canvas.pixels();
        int best = 0;
        // The origin lies 10 pixels above the bottom edge, so rows 20 to 29 are those below the
        // baseline. Taking the fullest row measures an underline's length, however many lines
        // there are.
        for (int row = 30 - 10; row < 30; row++) {
            int n = 0;
            for (int x = 0; x < 120; x++)
                n += px[size_t(row * 120 + x)] > 128;
            best = std::max(best, n);
        }
        return best;
    };
    const int broken = columnsWithInk(FontDecoration{2, 0, 0});
    const int whole = columnsWithInk(FontDecoration{2, 0, 1});
    // Four spaces at 12 points are about 15 pixels wide, so a gain of more than 8 columns shows
    // that the gap was filled.
    EXPECT_GT(whole, broken + 8) << "the spaces are underlined only with decorate-spaces";
}

} // namespace

namespace {

TEST_F(Text, RightToLeftRunsAreLaidOutFromTheLastCharacter)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    auto draw = [&](const char16_t *s, uint32_t flags) {
        Canvas canvas(ctx, 80, 30);
        DrawTarget target{canvas.surface, nullptr, 2, 8};
        FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
        EXPECT_EQ(Font_drawText(font, 14 * PT, flags, nullptr, s, 3, 0, 0, nullptr, nullptr, &paint), 0);
        return canvas.pixels();
    };
    // Laid out from the right, "abc" must match "cba" laid out from the left, pixel for pixel. The
    // next check shows that the order matters at all, so that the equality means something.
    EXPECT_EQ(draw(u"abc", FONT_TEXT_RTL), draw(u"cba", 0));
    EXPECT_NE(draw(u"abc", 0), draw(u"cba", 0));
}

TEST_F(Text, GlyphsLargerThanTheMaskCacheAreStillDrawn)
{
    // The options are set before open(), because that is where the engine is created and its
    // caches are sized.
    options.word[2] = 1; /* reduced caches: no path cache, a 128 KB mask cache */
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    EXPECT_EQ(fe()->pathCache, nullptr);
    ASSERT_NE(fe()->glyphCache, nullptr);
    Canvas canvas(ctx, 900, 900);
    DrawTarget target{canvas.surface, nullptr, 10, 200};
    FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
    // At 700 points the W is roughly 690 by 510 pixels, about 350 KB at one byte per pixel, so its
    // mask cannot fit in the cache and there is no path cache to fall back on.
    ASSERT_EQ(Font_drawText(font, 700 * PT, 0, nullptr, u"W", 1, 0, 0, nullptr, nullptr, &paint), 0);
    const auto px = canvas.pixels();
    EXPECT_GT(std::count_if(px.begin(), px.end(), [](uint8_t v) { return v > 128; }), 50000);
}

TEST_F(Text, TwoThreadsShareOneEngine)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    const std::u16string text = u"The quick brown fox";
    // Each call has its own canvas, so the threads share just the engine, the font handle and
    // their caches.
    auto drawOnce = [&]() {
        Canvas canvas(ctx, 200, 30);
        DrawTarget target{canvas.surface, nullptr, 2, 8};
        FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
        EXPECT_EQ(Font_drawText(font, 14 * PT, 0, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, nullptr,
                                &paint),
                  0);
        return canvas.pixels();
    };
    // The reference is drawn before the threads start, so their draws find these glyphs already
    // used once.
    const auto want = drawOnce();
    std::vector<std::thread> threads;
    std::atomic<int> same{0};
    for (int t = 0; t < 2; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < 20; i++)
                same += drawOnce() == want;
        });
    // Both threads use this function's locals by reference, so they must end before the count is
    // read and the locals go away. Two threads of 20 draws each give the 40.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(same.load(), 40);
}

} // namespace

namespace {

TEST_F(Text, SixteenBitScreensGetTheSameCoverage)
{
    open("DejaVu Sans", libraryLine("DejaVu Sans", "DejaVuSans.ttf"));
    const std::u16string text = u"RGB 565 screen";
    Canvas grey(ctx, 160, 24);
    DrawTarget gt{grey.surface, nullptr, 2, 6};
    FontPaint gp{&gt, 0, 255, 255, nullptr, nullptr, nullptr};
    ASSERT_EQ(Font_drawText(font, 14 * PT, 0, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, nullptr, &gp), 0);
    Bitmap *b = nullptr;
    ASSERT_EQ(Bitmap_create(&b, 160, 24, 4, 72), 0);
    Surface *s = nullptr;
    ASSERT_EQ(Surface_createForBitmap(ctx, &s, b), 0);
    Surface_clear(s, 0);
    DrawTarget t{s, nullptr, 2, 6};
    // White on a cleared bitmap makes each colour channel follow the coverage, so one channel is
    // enough for the comparison with the grey canvas.
    FontPaint p{&t, 6, 0x00FFFFFF, 255, nullptr, nullptr, nullptr};
    ASSERT_EQ(Font_drawText(font, 14 * PT, 0, nullptr, text.data(), int32_t(text.size()), 0, 0, nullptr, nullptr, &p), 0);
    std::vector<uint8_t> green;
    for (int y = 0; y < 24; y++)
        for (int x = 0; x < 160; x++) {
            // The stride is in bytes, so the row is found on the byte pointer before the cast to
            // 16-bit pixels.
            const uint16_t v = reinterpret_cast<const uint16_t *>(b->pixels + y * b->stride)[x];
            // Green is the 6-bit field starting at bit 5, the finest of the three; it is stretched
            // to 0 to 255, so 63 becomes 255 and 32 becomes 129.
            green.push_back(uint8_t(((v >> 5) & 63) * 255 / 63));
        }
    // Six bits give steps of about 4 levels, so equality is out of reach; 30 dB allows a root mean
    // square difference of about 8.
    EXPECT_GT(psnr(green, grey.pixels()), 30.0);
    Surface_destroy(s);
    Bitmap_destroy(b);
}

} // namespace
