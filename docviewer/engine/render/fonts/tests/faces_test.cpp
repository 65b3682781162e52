// Faces made at run time (synthesised, altered, TrueType from memory with code tables and the
// symbol remap), the choice of character map, and files served from memory.
#include <QFile>

#include "font_faces.h"
#include "font_reader.h"
#include "fonts_fixture.h"
#include "pal_mem.h"

namespace {

// One point in 16.16 fixed point, so 18 * PT is 18 points.
const int32_t PT = 65536;

class Faces : public FontEngineTest {
protected:
    void SetUp() override
    {
        FontEngineTest::SetUp();
        // Every test begins with one system face called Test, loaded by the map's library line
        // from outside the scanned folder.
        ASSERT_EQ(start(folderWith("[Library]\nTest,,,,,,file://root" + TestFonts_path("cmap4.ttf") + "\n", {})), 0);
    }
    // Loads a test font through the path for fonts held in memory. The bytes are copied to a block
    // from the engine's allocator, because the array read from the file ends with this function.
    FontFace *fromMemory(const std::string &file, int32_t pref, uint32_t flags = 0)
    {
        QFile f(QString::fromStdString(TestFonts_path(file)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        void *copy = Pal_Mem_malloc(size_t(b.size()));
        memcpy(copy, b.constData(), size_t(b.size()));
        FontFace *face = nullptr;
        EXPECT_EQ(FontEngine_loadTrueTypeFace(copy, uint32_t(b.size()), ctx, &face, pref, flags), 0);
        return face;
    }
    // Looks up the glyph of one code. A code without a glyph is no error: charMap still returns 0
    // and the result is glyph 0.
    uint16_t map(FontFace *face, char16_t code)
    {
        uint16_t g = 0;
        uint8_t idx = 0;
        int32_t remaining = 1;
        EXPECT_EQ(face->charMap(face, &code, 1, 0, &g, &idx, &remaining), 0);
        return g;
    }
    Font *openName(FontFace *face)
    {
        const char *n = face->name;
        Font *f = nullptr;
        EXPECT_EQ(Font_open(ctx, &n, 1, 3, nullptr, &f), 0);
        return f;
    }
    // Gives the right edge of the measured text. The synthesised and altered faces are checked as
    // advance * 16384 / 1000, cut to a whole number: 800 gives 13107.
    int32_t width(Font *f, const std::u16string &s)
    {
        Rect box{};
        EXPECT_EQ(Font_measureText(f, 18 * PT, 0, nullptr, FONT_NO_WIDTH_LIMIT, s.data(), int32_t(s.size()), 0, 0, nullptr, &box), 0);
        return box.x1;
    }
    // Draws the text and counts the pixels brighter than 128 on a 60 by 40 bitmap. Faint edge
    // pixels are left out, so the tests compare with 0 or a low bound, not with an exact count.
    int inked(Font *f, const std::u16string &s, uint32_t flags = 0)
    {
        Bitmap *b = nullptr;
        Bitmap_create(&b, 60, 40, 0, 72);
        Surface *surf = nullptr;
        Surface_createForBitmap(ctx, &surf, b);
        // The bitmap gets a known dark background, so a pixel above the threshold comes from the
        // text.
        Surface_fill(surf, 0, 0, 255);
        DrawTarget t{surf, nullptr, 5, 10};
        FontPaint paint{&t, 0, 255, 255, nullptr, nullptr, nullptr};
        EXPECT_EQ(Font_drawText(f, 18 * PT, flags, nullptr, s.data(), int32_t(s.size()), 0, 0, nullptr, nullptr, &paint), 0);
        int n = 0;
        // Rows are stepped by the stride, which may be larger than the 60 pixels in use.
        for (int y = 0; y < 40; y++)
            for (int x = 0; x < 60; x++)
                n += b->pixels[y * b->stride + x] > 128;
        Surface_destroy(surf);
        Bitmap_destroy(b);
        return n;
    }
};

// The line steps are relative. For size 400 the corners are (50, 0), (50, 400), (450, 400) and
// (450, 0), and closePath adds the fourth side. The tests hand the outline to Forge_addGlyph and
// do not destroy it themselves.
GlyphOutline *squareCode(int size)
{
    GlyphOutline *o = nullptr;
    GlyphOutline_create(&o, GLYPH_OUTLINE_CODE);
    GlyphOutline_moveTo(o, 50, 0);
    GlyphOutline_lineTo(o, 0, size);
    GlyphOutline_lineTo(o, size, 0);
    GlyphOutline_lineTo(o, 0, -size);
    GlyphOutline_closePath(o);
    GlyphOutline_finish(o);
    return o;
}

TEST_F(Faces, SynthesisedFaceCollectsGlyphsAndCommits)
{
    FontFace *face = nullptr;
    ASSERT_EQ(Forge_createFace(ctx, "Embedded", 1000, 1, &face), 0);
    // The face is named with a prefix before the given name, so a document's font does not answer
    // to its plain name.
    EXPECT_EQ(FontName_matches(face->name, "drovanEmbedded", 14), 0);
    ASSERT_EQ(Forge_addGlyph(face, 65, squareCode(500), 10, 600), 0);
    // A second outline for code 65 does not replace the first: both are kept and counted.
    ASSERT_EQ(Forge_addGlyph(face, 65, squareCode(300), 10, 700), 0);
    ASSERT_EQ(Forge_addGlyph(face, 66, squareCode(400), 0, 0x1000000 | 800), 0) << "the advance's low 24 bits";
    EXPECT_EQ(map(face, 65), 0) << "nothing is visible before the commit";
    ASSERT_EQ(FontEngine_addFace(ctx, face), 0);
    // Glyph 0, the two glyphs for 65 and the one for 66 make four.
    EXPECT_EQ(face->glyphCount, 4);
    const uint16_t a = map(face, 65);
    // Which of the two glyphs for the same code wins is left open, so either number passes.
    EXPECT_TRUE(a == 1 || a == 2);
    EXPECT_EQ(FontFace_glyphCount(face), 4);
    Font *f = openName(face);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->inst[0]->face, face);
    EXPECT_EQ(f->count, 1) << "a synthesised face takes no fallbacks";
    EXPECT_EQ(width(f, u"B"), 800 * 16384 / 1000);
    // Glyph 0 is the hollow box, drawn for a code the face lacks.
    EXPECT_EQ(width(f, u"Z"), int32_t(uint16_t(12744 * 16384 / 1000)));
    EXPECT_GT(inked(f, u"Z"), 0);
    Font_close(f);
    ASSERT_EQ(Forge_setNotdef(face, 0, 500), 0);
    f = openName(face);
    // 500 * 16384 / 1000 is 8192, the advance just given to glyph 0.
    EXPECT_EQ(width(f, u"Z"), 500 * 16384 / 1000);
    EXPECT_EQ(inked(f, u"Z"), 0) << "an invisible glyph 0";
    // Hiding glyph 0 must not hide the glyphs that the face does have.
    EXPECT_GT(inked(f, u"A"), 20);
    Font_close(f);
    EXPECT_EQ(FontEngine_removeFace(ctx, face), 0);
    EXPECT_EQ(fe()->list.count, 0);
}

TEST_F(Faces, StoredCompositesMergeAndCyclesFail)
{
    FontFace *face = nullptr;
    ASSERT_EQ(Forge_createFace(ctx, "Embedded", 1000, 0, &face), 0);
    ASSERT_EQ(Forge_addGlyph(face, 'a', squareCode(400), 0, 600), 0);
    ASSERT_EQ(Forge_addGlyph(face, '^', squareCode(100), 0, 300), 0);
    GlyphOutline *comp = nullptr;
    GlyphOutline_create(&comp, GLYPH_OUTLINE_CODE);
    // The parts are named by character code, not by glyph number, and the last two values move the
    // second part.
    GlyphOutline_setComposite(comp, 'a', '^', 100, 500);
    ASSERT_EQ(Forge_addGlyph(face, 0xE2, comp, 0, 600), 0);
    GlyphOutline *loop = nullptr;
    GlyphOutline_create(&loop, GLYPH_OUTLINE_CODE);
    // The glyph for L names L as its own base. Adding and committing it both succeed; the loop is
    // found when the outline is asked for.
    GlyphOutline_setComposite(loop, 'L', 'a', 0, 0);
    ASSERT_EQ(Forge_addGlyph(face, 'L', loop, 0, 600), 0);
    ASSERT_EQ(FontEngine_addFace(ctx, face), 0);
    GlyphOutline *out = nullptr;
    ASSERT_EQ(face->outline(face, map(face, 0xE2), &out), 0);
    Path *p = nullptr;
    ASSERT_EQ(GlyphOutline_toPath(out, &p), 0);
    // GlyphOutline_toPath leaves the outline with the caller, so outline and path are destroyed
    // separately.
    GlyphOutline_destroy(out);
    Rect bounds;
    ASSERT_EQ(Path_getBounds(ctx, p, &bounds), 0);
    Path_destroy(p);
    // The base square (50..450, 0..400) and the accent moved by (100, 500): (150..250, 500..600).
    EXPECT_EQ(bounds.x0, 50);
    EXPECT_EQ(bounds.y0, 0);
    EXPECT_EQ(bounds.x1, 450);
    EXPECT_EQ(bounds.y1, 600);
    // The pointer still holds the destroyed outline. Set to null, it shows afterwards that the
    // failed call stored nothing.
    out = nullptr;
    EXPECT_EQ(face->outline(face, map(face, 'L'), &out), FONT_ERR_COMPOSITE) << "a composite made of itself";
    EXPECT_EQ(out, nullptr);
}

TEST_F(Faces, AlteredFaceLendsTheDocumentsWidths)
{
    const char *name = "Test";
    FontFace *alt = nullptr;
    ASSERT_EQ(FontEngine_createAlterFace(ctx, &name, 1, 3, &alt), 0);
    std::vector<FontWidth> widths;
    // Code A gets 465, which is measured as 7618 below. B gets 0, to show that such an entry falls
    // back to the default width.
    for (uint16_t c = 32; c <= 126; c++)
        widths.push_back(FontWidth{c, int16_t(c == 'B' ? 0 : 400 + c), 0});
    ASSERT_EQ(FontFace_setWidths(alt, widths.data(), int32_t(widths.size())), 0);
    const FontWidth fallback{0, 250, 0};
    ASSERT_EQ(FontFace_setDefaultWidth(alt, &fallback), 0);
    ASSERT_EQ(FontEngine_addAlterFace(ctx, alt), 0);
    Font *f = openName(alt);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->altered, alt);
    EXPECT_EQ(FontName_matches(f->inst[0]->face->name, "Test", 4), 0) << "the glyphs are the system face's";
    EXPECT_EQ(width(f, u"A"), (400 + 'A') * 16384 / 1000);
    // The default of 250 is measured as 4096.
    EXPECT_EQ(width(f, u"\u00C8"), 250 * 16384 / 1000) << "code 200: the default";
    EXPECT_EQ(width(f, u"B"), 250 * 16384 / 1000) << "a zero width is not kept";
    Font_close(f);
}

TEST_F(Faces, MemoryFacesCodeTablesAndTheSymbolRemap)
{
    FontFace *sym = fromMemory("symbol.ttf", 60);
    ASSERT_NE(sym, nullptr);
    EXPECT_EQ(sym->cmapKind, CMAP_KIND_WIN_SYMBOL);
    EXPECT_EQ(map(sym, 0x41), 1);
    // Symbol fonts keep their characters from 0xF000 up, so 0x41 and 0xF041 have to reach the same
    // glyph.
    EXPECT_EQ(map(sym, 0xF041), 1);
    EXPECT_EQ(map(sym, 0x43), 3);
    FontFace *mem = fromMemory("composite.ttf", 58);
    ASSERT_NE(mem, nullptr);
    // The count is -1 until a code table has been set.
    EXPECT_EQ(FontFace_glyphCount(mem), -1);
    // The index is the glyph and the value its code. Glyph 0 has code 0 and is not counted, which
    // leaves four pairs.
    const uint16_t codes[] = {0, 'x', 'y', 'x', 'z'};
    ASSERT_EQ(TrueTypeFace_setGlyphCodes(mem, codes, 5), 0);
    EXPECT_EQ(FontFace_glyphCount(mem), 4);
    EXPECT_EQ(FontFace_glyphCode(mem, 0), 'x');
    EXPECT_EQ(map(mem, 'y'), 2);
    EXPECT_EQ(map(mem, 'z'), 4);
    EXPECT_EQ(map(mem, 'x'), 3) << "both x pairs take the first glyph with an outline after the first";
    // The file's own character map does have 0x41, so a result of 0 shows that the code table has
    // taken its place.
    EXPECT_EQ(map(mem, 'A'), 0);
}

TEST_F(Faces, CharacterMapPreference)
{
    int rc = 0;
    // The two maps in this font give code 0x41 different glyphs, 1 and 2, so the glyph tells which
    // map was chosen.
    auto faces = loadFile(TestFonts_path("twocmaps.ttf"), &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(faces.at(0)->cmapKind, CMAP_KIND_UNICODE) << "a file face prefers platform 0";
    EXPECT_EQ(map(faces[0], 0x41), 1);
    FontFace *mem = fromMemory("twocmaps.ttf", 58);
    EXPECT_EQ(mem->cmapKind, CMAP_KIND_WIN_UNICODE);
    EXPECT_EQ(map(mem, 0x41), 2);
}

TEST_F(Faces, BufferedFileIsServedFromMemory)
{
    TearDown();
    loaded.clear();
    // Calls the base SetUp directly. The one in this class would start an engine on its own map,
    // and this test needs a map with a Buffered section.
    FontEngineTest::SetUp();
    const std::string dir = folderWith("[Buffered]\ncomposite.ttf\n", {"composite.ttf", "cmap4.ttf"});
    ASSERT_EQ(start(dir), 0);
    FontFace *buffered = nullptr, *plain = nullptr;
    for (int i = 0; i < fe()->table.faces.count; i++) {
        // A result other than 0 means no match, so the face that is not called Test, the one from
        // composite.ttf, goes to buffered.
        auto *f = static_cast<FontFace *>(fe()->table.faces.items[i].second);
        (FontName_matches(f->name, "Test", 4) ? buffered : plain) = f;
    }
    ASSERT_TRUE(buffered && plain);
    EXPECT_EQ(buffered->reader->wholeState, 2);
    EXPECT_EQ(plain->reader->wholeState, 0);
    // The files are closed before they are removed, because on Linux an open file can still be
    // read after its name is gone.
    ASSERT_EQ(FontEngine_closeFiles(ctx), 0);
    QFile::remove(QString::fromStdString(dir + "/composite.ttf"));
    QFile::remove(QString::fromStdString(dir + "/cmap4.ttf"));
    EXPECT_NE(map(buffered, 0x41), 0) << "still served from memory";
    GlyphOutline *o = nullptr;
    EXPECT_EQ(buffered->outline(buffered, 1, &o), 0);
    GlyphOutline_destroy(o);
    o = nullptr;
    EXPECT_NE(plain->outline(plain, 1, &o), 0) << "the closed file is gone";
    GlyphOutline_destroy(o);
}

} // namespace
