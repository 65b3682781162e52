// Base-14 metrics: the generated "psbase14.bfm" against the AFM files it was made from, the
// Courier family's fixed width, and the spaces face.
#include <fstream>
#include <sstream>

#include "fonts_fixture.h"

namespace {

const int32_t PT = 65536;

struct Afm {
    std::map<std::string, int> widths; /* by glyph name */
    std::map<std::pair<std::string, std::string>, int> kerns;
};

Afm readAfm(const std::string &file)
{
    Afm a;
    std::ifstream in(std::string(FONTS_URW_AFM) + "/" + file + ".afm");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag;
        ls >> tag;
        if (tag == "C") {
            std::string name;
            double wx = 0;
            for (std::string w; ls >> w;) {
                if (w == "WX")
                    ls >> wx;
                else if (w == "N")
                    ls >> name;
            }
            a.widths[name] = int(wx + (wx >= 0 ? 0.5 : -0.5));
        } else if (tag == "KPX") {
            std::string l, r;
            double v;
            ls >> l >> r >> v;
            a.kerns[{l, r}] = int(v + (v >= 0 ? 0.5 : -0.5));
        }
    }
    return a;
}

class Base14Widths : public FontEngineTest {
protected:
    int32_t width(const char *family, const std::u16string &text, uint32_t flags, uint32_t style = 3 | FONT_BASE14_METRICS)
    {
        Font *f = nullptr;
        EXPECT_EQ(Font_open(ctx, &family, 1, style, nullptr, &f), 0);
        if (!f)
            return -1;
        Rect box{};
        EXPECT_EQ(Font_measureText(f, 18 * PT, flags, nullptr, FONT_NO_WIDTH_LIMIT, text.data(), int32_t(text.size()), 0,
                                   0, nullptr, &box),
                  0);
        Font_close(f);
        return box.x1;
    }
};

class Base14 : public Base14Widths {
protected:
    void SetUp() override
    {
        Base14Widths::SetUp();
        // The built font folder: the generated map and metrics file.
        ASSERT_EQ(start(FONTS_BUILT_FOLDER), 0);
    }
};

TEST_F(Base14, WidthsAndKerningFollowTheAfmFiles)
{
    struct Case {
        const char *family, *afm;
    } cases[] = {{"Times-Roman", "NimbusRoman-Regular"}, {"Times-Bold", "NimbusRoman-Bold"},
                 {"Times-Italic", "NimbusRoman-Italic"}, {"Helvetica", "NimbusSans-Regular"},
                 {"Helvetica-Bold", "NimbusSans-Bold"},  {"Times-BoldItalic", "NimbusRoman-BoldItalic"}};
    const std::string letters = "AVWaToYyLP";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.family);
        const Afm afm = readAfm(c.afm);
        int32_t plain = 0;
        for (char ch : letters)
            plain += afm.widths.at(std::string(1, ch)) * 16384 / 1000;
        int32_t kerned = plain;
        for (size_t i = 1; i < letters.size(); i++) {
            auto it = afm.kerns.find({std::string(1, letters[i - 1]), std::string(1, letters[i])});
            if (it != afm.kerns.end())
                kerned += std::max(-179, it->second) * 16384 / 1000;
        }
        const std::u16string text(letters.begin(), letters.end());
        EXPECT_EQ(width(c.family, text, 0), plain);
        EXPECT_EQ(width(c.family, text, FONT_TEXT_KERN), kerned);
        EXPECT_NE(plain, kerned) << "these letters kern in every text family";
    }
}

TEST_F(Base14, CourierSymbolAndNamesThatAreNotStandard)
{
    EXPECT_EQ(width("Courier", u"AVil", FONT_TEXT_KERN), 4 * 9830);
    EXPECT_EQ(width("Courier-BoldOblique", u"W.", 0), 2 * 9830);
    // Symbol's own codes: 0x61 is alpha.
    const Afm sym = readAfm("StandardSymbolsPS");
    EXPECT_EQ(width("Symbol", u"a", 0), sym.widths.at("alpha") * 16384 / 1000);
    // Letter case matters: "times-roman" is no standard name, so the face's own widths count.
    const int32_t own = width("times-roman", u"AV", 0);
    EXPECT_NE(own, width("Times-Roman", u"AV", 0));
    EXPECT_EQ(own, width("Times-Roman", u"AV", 0, 3)) << "without the metrics bit the face's widths";
}

TEST_F(Base14, MetricsFaceWrapsTheMatchAndTheSpacesFaceEndsTheChain)
{
    Font *f = nullptr;
    const char *name = "Helvetica";
    ASSERT_EQ(Font_open(ctx, &name, 1, 3 | FONT_BASE14_METRICS, nullptr, &f), 0);
    EXPECT_EQ(f->inst[f->count - 1]->face, fe()->spaces);
    EXPECT_EQ(f->inst[0]->face->kind, FACE_KIND_SYNTH_METRICS);
    Font_close(f);
}

// A folder whose stand-in for the dingbats font has none of them: every dingbat comes from the
// fallback face (DejaVu Sans, tagged "unicode" as the largest), which must space it by the
// standard widths all the same. PDF files spell the font "ZapfDingbats".
TEST_F(Base14Widths, FallbackFacesOfAStandardFamilyTakeItsWidths)
{
    const std::string dir = folderWith("[Defaults]\nZapfDingBats:Test\nSymbol:Test\n",
                                       {"cmap4.ttf", "DejaVuSans.ttf", std::string(FONTS_BUILT_FOLDER) + "/psbase14.bfm"});
    ASSERT_EQ(start(dir), 0);
    const Afm ding = readAfm("D050000L"), sym = readAfm("StandardSymbolsPS");
    auto em = [](int afmWidth) { return afmWidth * 16384 / 1000; };
    const std::u16string dingbats = u"\u2713\u2605\u2766\u27A1";
    const int32_t standard = em(ding.widths.at("a19")) + em(ding.widths.at("a35")) + em(ding.widths.at("a107")) +
                             em(ding.widths.at("a172"));
    EXPECT_EQ(width("ZapfDingbats", dingbats, 0), standard);
    EXPECT_EQ(width("ZapfDingBats", dingbats, 0), standard);
    // The Greek letters come from the fallback as well; the stand-in's own "A" is wrapped too.
    EXPECT_EQ(width("Symbol", u"\u03B1\u03C0A", 0),
              em(sym.widths.at("alpha")) + em(sym.widths.at("pi")) + em(sym.widths.at("Alpha")));
    // Another spelling is no standard name, and without the bit the faces keep their widths.
    EXPECT_NE(width("zapfdingbats", dingbats, 0), standard);
    EXPECT_NE(width("ZapfDingbats", dingbats, 0, 3), standard);

    // The chain: the stand-in and the fallback wrapped, the spaces face last and as it is.
    Font *f = nullptr;
    const char *name = "ZapfDingbats";
    ASSERT_EQ(Font_open(ctx, &name, 1, 3 | FONT_BASE14_METRICS, nullptr, &f), 0);
    ASSERT_GE(f->count, 3);
    for (int32_t i = 0; i + 1 < f->count; i++)
        EXPECT_EQ(f->inst[i]->face->kind, FACE_KIND_SYNTH_METRICS) << i;
    EXPECT_EQ(FontName_matches(f->inst[0]->face->parent->name, "Test", 4), 0);
    EXPECT_EQ(f->inst[f->count - 1]->face, fe()->spaces);
    Font_close(f);
    EXPECT_EQ(fe()->instanceCount, 0) << "every wrapper's instance went with the handle";
}

} // namespace

// Symbol and ZapfDingbats text arrives as Unicode (the PDF agent decodes their codes): each
// character takes the width of its glyph in the AFM file, and Symbol's private-use pieces, which
// no installed face has, are drawn as the standard characters of the same shape.
TEST_F(Base14, SymbolAndDingbatsCharactersTakeTheirGlyphs)
{
    const Afm sym = readAfm("StandardSymbolsPS"), ding = readAfm("D050000L");
    struct Case {
        const char *family;
        char16_t c;
        const Afm *afm;
        const char *glyph;
    } cases[] = {
        {"Symbol", 0x03B1, &sym, "alpha"},         {"Symbol", 0x2211, &sym, "summation"},
        {"Symbol", 0x2264, &sym, "lessequal"},     {"Symbol", 0xF8EB, &sym, "parenlefttp"},
        {"Symbol", 0xF8F4, &sym, "braceex"},       {"Symbol", 0xF8FE, &sym, "bracerightbt"},
        {"Symbol", 0xF8E5, &sym, "radicalex"},     {"Symbol", 0xF6DB, &sym, "trademarkserif"},
        // Stand-ins below 256 measure as the sign they stand for, not as Symbol's code of theirs.
        {"Symbol", 0xF6D9, &sym, "copyrightserif"}, {"Symbol", 0xF8E8, &sym, "registersans"},
        // Characters below 256 that Symbol keeps at another code.
        {"Symbol", 0x00D7, &sym, "multiply"},      {"Symbol", 0x00F7, &sym, "divide"},
        {"Symbol", 0x00AC, &sym, "logicalnot"},    {"Symbol", 0x00B5, &sym, "mu"},
        {"ZapfDingBats", 0x2713, &ding, "a19"},    {"ZapfDingBats", 0x2768, &ding, "a89"},
        {"ZapfDingBats", 0x2775, &ding, "a96"},    {"ZapfDingBats", 0x27BE, &ding, "a191"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.glyph);
        EXPECT_EQ(width(c.family, std::u16string(1, c.c), 0), c.afm->widths.at(c.glyph) * 16384 / 1000);
    }
    Font *font = nullptr;
    const char *family = "Symbol";
    ASSERT_EQ(Font_open(ctx, &family, 1, 3, nullptr, &font), 0);
    std::u16string pieces = u"\uF6D9\uF6DA\uF6DB";
    for (char16_t c = 0xF8E5; c <= 0xF8FE; c++)
        pieces += c;
    FontEngine_lock(fe());
    FontMapping m;
    ASSERT_EQ(Font_mapText(font, 0, pieces.data(), int32_t(pieces.size()), &m), 0);
    std::vector<uint16_t> glyphs(m.glyphs, m.glyphs + pieces.size());
    const std::u16string standIns = u"\u00A9\u00AE\u2122\u239B\u23A7";
    FontMapping s;
    ASSERT_EQ(Font_mapText(font, 0, standIns.data(), int32_t(standIns.size()), &s), 0);
    for (size_t i = 0; i < pieces.size(); i++) {
        SCOPED_TRACE(int(pieces[i]));
        EXPECT_NE(glyphs[i], 0) << "the missing glyph";
    }
    EXPECT_EQ(glyphs[0], s.glyphs[0]) << "copyright sign";
    EXPECT_EQ(glyphs[3 + (0xF8EB - 0xF8E5)], s.glyphs[3]) << "parenthesis top";
    EXPECT_EQ(glyphs[3 + (0xF8F1 - 0xF8E5)], s.glyphs[4]) << "brace top";
    FontEngine_unlock(fe());
    Font_close(font);
}

// Word documents store text in the Symbol font as U+F000 plus the font's code (U+F061 is Symbol's
// alpha). A handle asked for Symbol, ZapfDingbats or Wingdings draws such a character no face has
// as the character of that code in the font's encoding; a face that has the code itself keeps it,
// and other families leave it missing.
TEST_F(Base14Widths, SymbolFontCodesInThePrivateUseAreaDrawTheirCharacters)
{
    const std::string dir = folderWith("[Defaults]\nSymbol:Sym\nZapfDingbats:Sym\nWingdings:Sym\nplain:Sym\n",
                                       {"symbol.ttf", "DejaVuSans.ttf"});
    ASSERT_EQ(start(dir), 0);
    auto glyphs = [&](const char *family, const std::u16string &text) {
        Font *font = nullptr;
        EXPECT_EQ(Font_open(ctx, &family, 1, 3, nullptr, &font), 0);
        std::vector<std::pair<int, int>> out; /* (face index, glyph) */
        if (!font)
            return out;
        FontEngine_lock(fe());
        FontMapping m;
        EXPECT_EQ(Font_mapText(font, 0, text.data(), int32_t(text.size()), &m), 0);
        for (size_t i = 0; i < text.size(); i++)
            out.emplace_back(m.faceIndices[i], m.glyphs[i]);
        FontEngine_unlock(fe());
        Font_close(font);
        return out;
    };
    using G = std::vector<std::pair<int, int>>;
    // Alpha, pi, the sum sign and the parenthesis top piece (0xE6, itself a private-use
    // character, drawn as its stand-in); then the face's own code 0xF041.
    const G symbol = glyphs("Symbol", u"\uF061\uF070\uF0E5\uF0E6\uF041");
    const G standard = glyphs("Symbol", u"\u03B1\u03C0\u2211\u239B");
    ASSERT_EQ(symbol.size(), 5u);
    for (size_t i = 0; i < standard.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_NE(standard[i].second, 0);
        EXPECT_EQ(symbol[i], standard[i]);
    }
    EXPECT_EQ(symbol[4], std::make_pair(0, 1)) << "the symbol face's own glyph for its own code";
    EXPECT_EQ(glyphs("symbol", u"\uF061"), G{standard[0]}) << "family names ignore letter case";
    // Dingbats: a check mark, a black star; a code the font leaves empty stays missing.
    EXPECT_EQ(glyphs("ZapfDingbats", u"\uF033\uF048\uF0FF"), glyphs("ZapfDingbats", u"\u2713\u2605\uF0FF"));
    EXPECT_NE(glyphs("ZapfDingbats", u"\uF033")[0].second, 0);
    EXPECT_EQ(glyphs("ZapfDingbats", u"\uF0FF")[0].second, 0);
    // Wingdings: the pencil, the telephone and the ballot box with a check.
    EXPECT_EQ(glyphs("Wingdings", u"\uF021\uF028\uF0FE"), glyphs("Wingdings", u"\u270E\u260E\u2611"));
    EXPECT_NE(glyphs("Wingdings", u"\uF021")[0].second, 0);
    // Another family, and a code below the range, keep the missing glyph.
    EXPECT_EQ(glyphs("plain", u"\uF061")[0].second, 0);
    EXPECT_EQ(glyphs("Symbol", u"\uF01F")[0].second, 0);
    // The run is measured as drawn.
    Font *font = nullptr;
    const char *family = "Symbol";
    ASSERT_EQ(Font_open(ctx, &family, 1, 3, nullptr, &font), 0);
    Rect a{}, b{};
    ASSERT_EQ(Font_measureText(font, 12 * PT, 0, nullptr, FONT_NO_WIDTH_LIMIT, u"\uF061\uF070", 2, 0, 0, nullptr, &a), 0);
    ASSERT_EQ(Font_measureText(font, 12 * PT, 0, nullptr, FONT_NO_WIDTH_LIMIT, u"\u03B1\u03C0", 2, 0, 0, nullptr, &b), 0);
    EXPECT_EQ(a.x1, b.x1);
    EXPECT_GT(a.x1, 0);
    Font_close(font);
}
