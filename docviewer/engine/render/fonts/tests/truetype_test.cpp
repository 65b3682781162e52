// The TrueType reader against fontTools: character maps, advances, kerning and glyph outlines
// point for point, on DejaVu, Liberation and fonts built by make_test_fonts.py; hostile fonts.
#include <QDir>

#include "fonts_fixture.h"
#include "glyph_outline.h"
#include "pal_mem.h"
#include "tt_face.h"

namespace {

// A decoded point in absolute font units; on is 1 for a point on the curve, and end is 1 for the
// last point of its contour.
struct Pt {
    int x, y, on, end;
};

// The points of a point-list outline, absolute, as fontTools lists them.
std::vector<Pt> pointsOf(const GlyphOutline *o)
{
    std::vector<Pt> out;
    if (!o || !o->buffer)
        return out;
    // A missing outline has already given an empty list, which is how a glyph without contours
    // compares equal to an oracle entry with no points.
    const size_t end = GlyphOutline_length(o);
    size_t at = 0;
    int x = 0, y = 0;
    while (at < end) {
        const uint8_t f = o->buffer[at];
        const bool wide = f & GLYPH_PT_WIDE;
        // A record is a flag byte followed by dx and dy, as signed bytes or, when wide, as
        // little-endian 16-bit values. The casts restore the sign: the bytes 0x38, 0xFF make
        // 0xFF38, which becomes -200.
        const uint8_t *v = o->buffer + at + 1;
        const int dx = wide ? int16_t(v[0] | v[1] << 8) : int8_t(v[0]);
        const int dy = wide ? int16_t(v[2] | v[3] << 8) : int8_t(v[1]);
        // An absolute record replaces the running position and the others add to it, so x and y
        // have to survive from one record, and one contour, to the next.
        if (f & GLYPH_PT_ABSOLUTE) {
            x = dx;
            y = dy;
        } else {
            x += dx;
            y += dy;
        }
        out.push_back({x, y, f & 1, (f & GLYPH_PT_CONTOUR_END) ? 1 : 0});
        at += wide ? 5 : 3;
        // The flagged last point ends the list even when the buffer's length reaches further.
        if (f & GLYPH_PT_LAST)
            break;
    }
    return out;
}

class TrueType : public FontEngineTest {};

TEST_F(TrueType, CharacterMapsAdvancesKerningAndOutlinesMatchFontTools)
{
    const Oracle &o = TestFonts_oracle();
    int files = 0;
    for (const auto &entry : o.cmap) {
        const std::string &file = entry.first;
        SCOPED_TRACE(file);
        int rc = 0;
        auto faces = loadFile(TestFonts_path(file), &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(faces.size(), 1u);
        FontFace *face = faces[0];
        files++;
        // Every code in one call, as the text calls map a run.
        const auto &pairs = entry.second;
        std::vector<char16_t> codes;
        for (auto &p : pairs)
            codes.push_back(char16_t(p.first));
        std::vector<uint16_t> glyphs(codes.size(), 0);
        std::vector<uint8_t> idx(codes.size(), 0);
        // The number 2 in the call below is the face index to record; the loop after it expects to
        // find it in the low three bits of idx for each code that has a glyph.
        int32_t remaining = int32_t(codes.size());
        ASSERT_EQ(face->charMap(face, codes.data(), int32_t(codes.size()), 2, glyphs.data(), idx.data(), &remaining), 0);
        int wrong = 0;
        for (size_t i = 0; i < pairs.size(); i++) {
            // The increment sits behind the comparison, so wrong counts all the mismatches while
            // the first five alone are printed.
            if (glyphs[i] != pairs[i].second && wrong++ < 5) {
                ADD_FAILURE() << "code " << std::hex << pairs[i].first << std::dec << ": " << glyphs[i] << " want "
                              << pairs[i].second;
            }
            if (pairs[i].second) {
                EXPECT_EQ(idx[i] & 7, 2);
            }
        }
        EXPECT_EQ(wrong, 0);

        const int upem = o.upem.at(file);
        std::vector<uint16_t> gids;
        for (auto &m : o.hmtx.at(file))
            gids.push_back(uint16_t(std::get<0>(m)));
        std::vector<uint8_t> zero(gids.size(), 0);
        std::vector<int32_t> lsb(gids.size()), adv(gids.size());
        ASSERT_EQ(face->advances(face, gids.data(), nullptr, int32_t(gids.size()), 0, zero.data(), lsb.data(), adv.data()), 0);
        wrong = 0;
        for (size_t i = 0; i < gids.size(); i++) {
            const auto &m = o.hmtx.at(file)[i];
            // The face reports 16384 units to the em, and the oracle's values are scaled with the
            // same truncating division: at 1000 units per em an advance of 333 becomes 5455 and a
            // bearing of -7 becomes -114.
            if ((adv[i] != std::get<1>(m) * 16384 / upem || lsb[i] != std::get<2>(m) * 16384 / upem) && wrong++ < 5)
                ADD_FAILURE() << "glyph " << gids[i] << " advance " << adv[i] << " lsb " << lsb[i];
        }
        EXPECT_EQ(wrong, 0);

        if (o.kern.count(file)) {
            wrong = 0;
            for (auto &k : o.kern.at(file)) {
                uint16_t pair[2] = {uint16_t(std::get<0>(k)), uint16_t(std::get<1>(k))};
                uint8_t fi[2] = {0, 0};
                // The adjustment is read from the first glyph of the pair; starting at zero makes
                // a pair the face leaves untouched show up as a mismatch.
                int32_t a[2] = {0, 0};
                ASSERT_EQ(face->kerning(face, pair, nullptr, 2, 0, fi, a), 0);
                if (a[0] != std::get<2>(k) * 16384 / upem && wrong++ < 5)
                    ADD_FAILURE() << "pair " << pair[0] << "," << pair[1] << ": " << a[0];
            }
            EXPECT_EQ(wrong, 0);
        }

        if (o.glyphs.count(file)) {
            for (auto &g : o.glyphs.at(file)) {
                GlyphOutline *outline = nullptr;
                ASSERT_EQ(face->outline(face, uint16_t(g.first), &outline), 0);
                auto ours = pointsOf(outline);
                // The outline belongs to the caller. Its points have been copied out, so it can go
                // before the assertions that may leave the test.
                GlyphOutline_destroy(outline);
                // Equal sizes are asserted first because the loop indexes both lists with one
                // counter.
                ASSERT_EQ(ours.size(), g.second.size()) << "glyph " << g.first;
                for (size_t i = 0; i < ours.size(); i++) {
                    // Scaled components round in fontTools and truncate here.
                    EXPECT_NEAR(ours[i].x, g.second[i].x, 1) << "glyph " << g.first << " point " << i;
                    EXPECT_NEAR(ours[i].y, g.second[i].y, 1) << "glyph " << g.first << " point " << i;
                    EXPECT_EQ(ours[i].on, g.second[i].on);
                    EXPECT_EQ(ours[i].end, g.second[i].end);
                }
            }
        }
    }
    // With an empty or shortened oracle the loop would pass having compared little or nothing;
    // this makes that a failure.
    EXPECT_GE(files, 6);
}

TEST_F(TrueType, FacesFromFilesTakeTheirNamesAndStyles)
{
    struct Case {
        const char *file;
        const char *nameHas;
        uint32_t style;
        int cmapKind;
    } cases[] = {
        // The name table's strings start at its storage offset, ten bytes after the records.
        {"composite.ttf", "Gap Family Bold Italic", 0x106, CMAP_KIND_WIN_UNICODE},
        {"macroman.ttf", "Test", 3, CMAP_KIND_MAC_ROMAN},
        {"DejaVuSans.ttf", "DejaVu Sans", 3, CMAP_KIND_UNICODE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        int rc = 0;
        auto faces = loadFile(TestFonts_path(c.file), &rc);
        ASSERT_EQ(rc, 0);
        ASSERT_EQ(faces.size(), 1u);
        // A substring is enough here, so the stored name may carry more than the part listed in
        // the case.
        EXPECT_NE(std::string(faces[0]->name).find(c.nameHas), std::string::npos) << faces[0]->name;
        EXPECT_EQ(faces[0]->style, c.style);
        EXPECT_EQ(faces[0]->cmapKind, c.cmapKind);
    }
}

TEST_F(TrueType, CollectionsGiveAFacePerFontAndRefuseMoreThanSix)
{
    int rc = 0;
    auto pair = loadFile(TestFonts_path("pair.ttc"), &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(pair.size(), 2u);
    // FontName_matches has to give 0 for a face that carries the name. The two checks also fix the
    // order of the faces as CollA, then CollB.
    EXPECT_EQ(FontName_matches(pair[0]->name, "CollA", 5), 0);
    EXPECT_EQ(FontName_matches(pair[1]->name, "CollB", 5), 0);
    EXPECT_EQ(pair[1]->kind, FACE_KIND_TTC);
    auto seven = loadFile(TestFonts_path("seven.ttc"), &rc);
    EXPECT_EQ(rc, FONT_ERR_UNSUPPORTED);
    // One font too many refuses the whole collection; no faces from it are kept.
    EXPECT_TRUE(seven.empty());
}

TEST_F(TrueType, CompositeCyclesAndDeepNestingFailTheGlyph)
{
    int rc = 0;
    auto faces = loadFile(TestFonts_path("cycles.ttf"), &rc);
    ASSERT_EQ(rc, 0);
    FontFace *face = faces.at(0);
    // The last three cases bracket the nesting limit: eight levels fail and six pass, while seven
    // is left open.
    struct Case {
        uint16_t glyph;
        int rc;
    } cases[] = {{1, FONT_ERR_COMPOSITE} /* itself */, {2, FONT_ERR_COMPOSITE} /* through another */,
                 {4, FONT_ERR_COMPOSITE} /* eight levels */, {6, 0} /* six levels */, {12, 0} /* simple */};
    for (const Case &c : cases) {
        GlyphOutline *o = nullptr;
        EXPECT_EQ(face->outline(face, c.glyph, &o), c.rc) << "glyph " << c.glyph;
        // A failed call must leave the pointer null, so the destroy below is also run on null for
        // the three failing glyphs.
        EXPECT_EQ(o != nullptr, c.rc == 0);
        GlyphOutline_destroy(o);
    }
}

TEST_F(TrueType, MutatedFontsEndInErrorsNeverCrashes)
{
    // Every mutation is loaded from memory, and whatever loads is mapped, measured and drawn.
    ASSERT_EQ(FontEngine_create(ctx), 0);
    QDir dir(QString::fromStdString(TestFonts_dir() + "/fuzz"));
    const auto files = dir.entryList(QDir::Files, QDir::Name);
    // QDir lists a missing directory as empty, which would otherwise let the test pass without
    // loading a font.
    ASSERT_GE(files.size(), 100);
    Bitmap *bitmap = nullptr;
    ASSERT_EQ(Bitmap_create(&bitmap, 64, 32, 0, 72), 0);
    Surface *surface = nullptr;
    ASSERT_EQ(Surface_createForBitmap(ctx, &surface, bitmap), 0);
    int loadedCount = 0;
    for (const QString &name : files) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The loader gets a block from Pal_Mem_malloc rather than the QByteArray's own storage,
        // which ends with this iteration. The test does not free the block after the call, whether
        // or not the face loads.
        void *copy = Pal_Mem_malloc(size_t(bytes.size()));
        memcpy(copy, bytes.constData(), size_t(bytes.size()));
        FontFace *face = nullptr;
        // A nonzero result is an acceptable end for a mutated font, so it is skipped and not
        // reported.
        if (FontEngine_loadTrueTypeFace(copy, uint32_t(bytes.size()), ctx, &face, 62, 0))
            continue;
        loadedCount++;
        for (uint32_t g = 0; g < 8; g++) {
            GlyphOutline *o = nullptr;
            // Errors are acceptable at each step here; a path is made from a successful outline
            // and destroyed if its conversion succeeded.
            if (!face->outline(face, uint16_t(g), &o)) {
                Path *p = nullptr;
                if (!GlyphOutline_toPath(o, &p))
                    Path_destroy(p);
            }
            GlyphOutline_destroy(o);
        }
        const char *names[] = {face->name};
        Font *font = nullptr;
        // The font is opened through the name the mutated file itself supplied, so a damaged name
        // reaches the lookup as well.
        if (!Font_open(ctx, names, 1, 3, nullptr, &font)) {
            Rect box;
            // The results of measuring and drawing are ignored on purpose: an error is as good as
            // success, and what counts is that the calls return.
            Font_measureText(font, 12 << 16, FONT_TEXT_KERN, nullptr, FONT_NO_WIDTH_LIMIT, u"ABCD", 4, 0, 0, nullptr, &box);
            DrawTarget target{surface, nullptr, 4, 8};
            FontPaint paint{&target, 0, 255, 255, nullptr, nullptr, nullptr};
            Font_drawText(font, 12 << 16, FONT_TEXT_UNDERLINE, nullptr, u"ABCD", 4, 0, 0, nullptr, nullptr, &paint);
            // The font is closed before the face is removed from the engine, so no open font is
            // left using it.
            Font_close(font);
        }
        FontEngine_removeFace(ctx, face);
    }
    // A loader that refused nearly everything would pass the loop above without exercising mapping
    // or drawing.
    EXPECT_GT(loadedCount, 10) << "the mutations should leave many fonts loadable";
    // The surface draws into the bitmap and therefore goes first.
    Surface_destroy(surface);
    Bitmap_destroy(bitmap);
}

} // namespace
