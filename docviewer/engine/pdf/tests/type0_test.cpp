// CMaps and composite (Type 0) fonts: text CMaps, the binary CMaps and UCS-2 tables of our
// generator, usecmap chains and the names that may become file names; predefined CMaps of the
// four CJK collections read as pdftotext reads them; cairo's Identity-H TrueType and compact CID
// subsets and its simple TrueType fonts with ToUnicode maps shown with their own glyphs where
// pdftoppm draws them; fonts of a CJK collection without a program drawn with the installed CJK
// face where pdftoppm draws its substitute;
// CIDToGIDMap streams and CID widths.
#include "pdf_fixture.h"
#include "testfiles.h"

#include "cmap.h"
#include "config.h"
#include "font.h"
#include "font_faces.h"
#include "pal_mem.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

std::string bytesOf(const QString &path) { return readFileBytes(path).toStdString(); }

// The values a string decodes to (mode 0: CID + 1).
std::vector<uint32_t> decoded(const Cmap *c, int mode, const std::string &bytes, Engine_Context *ctx = nullptr)
{
    char16_t *text = nullptr;
    int32_t n = 0;
    std::vector<uint32_t> out;
    if (Cmap_decode(c, mode, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &text, &n, ctx) == 0)
        out.assign(text, text + n);
    Pal_Mem_free(text);
    return out;
}

int readText(const std::string &text, Cmap **out)
{
    Stream *s = Stream_openMemory(text.data(), text.size());
    const int r = Cmap_readStream(nullptr, nullptr, s, out);
    Stream_close(s);
    return r;
}

const char *const kTestCmap = "%!PS-Adobe-3.0 Resource-CMap\n/CIDInit /ProcSet findresource begin\n"
                              "12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
                              "/Supplement 2 >> def\n/CMapName /Test-H def\n"
                              "2 begincodespacerange <00> <80> <8140> <fefe> endcodespacerange\n"
                              "2 begincidrange\n<20> <7e> 1\n<8140> <817e> 633\nendcidrange\n"
                              "1 begincidchar\n<8ea1> 327\nendcidchar\n"
                              "1 begincidrange <8ea1a1a1> <8ea1feff> 14000 endcidrange\n"
                              "endcmap\nCMapName currentdict /CMap defineresource pop end end\n";

std::string zlibbed(const std::string &plain)
{
    uLongf n = compressBound(uLong(plain.size()));
    std::string out(n, '\0');
    compress(reinterpret_cast<Bytef *>(&out[0]), &n, reinterpret_cast<const Bytef *>(plain.data()), uLong(plain.size()));
    out.resize(n);
    return out;
}

std::string be16(uint32_t v) { return std::string{char(v >> 8), char(v)}; }

} // namespace

TEST(Cmaps, TextCMapsCutStringsIntoCids)
{
    Cmap *c = nullptr;
    ASSERT_EQ(readText(kTestCmap, &c), 0);
    EXPECT_STREQ(c->ordering, "Japan1");
    const struct {
        std::string bytes;
        std::vector<uint32_t> values; /* CID + 1 */
    } cases[] = {
        {"A", {35}},                                  // one-byte range from CID 1
        {std::string("\x81\x41", 2), {635}},          // the range's second code: CID 634
        {std::string("\x8e\xa1", 2), {328}},          // cidchar
        {std::string("\x8e\xa1\xa1\xa2", 4), {328, 1}}, // two-byte codes come first; a1a2 has CID 0
        {std::string("A\x81", 2), {35}},              // a cut two-byte code is dropped
        {std::string("\x81\x40 ", 3), {634, 2}},
    };
    for (const auto &t : cases)
        EXPECT_EQ(decoded(c, 0, t.bytes), t.values) << t.bytes;
    uint32_t cid = 0, len = 0;
    Cmap_lookup(c, reinterpret_cast<const uint8_t *>("\x8e\xa1\xa1\xa2"), 4, &cid, &len);
    EXPECT_EQ(cid, 327u);
    Cmap_destroy(c);

    // Codes of three to six bytes live in sorted ranges.
    ASSERT_EQ(readText("begincmap /Ordering (X) def 2 begincidrange <8ea1a1a1> <8ea1feff> 14000 "
                       "<010000> <0100ff> 7 endcidrange endcmap",
                       &c),
              0);
    EXPECT_EQ(decoded(c, 0, std::string("\x8e\xa1\xa1\xa3\x01\x00\x02", 7)), (std::vector<uint32_t>{14003, 10}));
    Cmap_destroy(c);

    const struct {
        const char *text;
        int code;
    } errors[] = {
        {"begincmap /Ordering (X) 1 begincidrange <8140> <81> 5 endcidrange endcmap", CMAP_ERR_CIDRANGE},
        {"begincmap /Ordering (X) 1 begincidrange <01020304050607> <01020304050608> 5 endcidrange endcmap",
         CMAP_ERR_CODE},
        {"begincmap /Ordering (ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGH) endcmap", CMAP_ERR_ORDERING},
        {"begincmap /Ordering 5 endcmap", CMAP_ERR_ORDERING},
        {"begincmap /Ordering (X) 1 begincidchar 5 5 endcidchar endcmap", CMAP_ERR_CIDCHAR},
        {"begincmap /Ordering (X) 1 begincidrange <20> <7e> 1", CMAP_ERR_END},
        {"/Ordering (X) begincidchar", CMAP_ERR_END},
    };
    for (const auto &t : errors) {
        c = nullptr;
        EXPECT_EQ(readText(t.text, &c), t.code) << t.text;
        EXPECT_EQ(c, nullptr);
    }
}

TEST(Cmaps, IdentityAndNamesThatMayBecomeFileNames)
{
    Cmap *c = nullptr;
    ASSERT_EQ(Cmap_load(nullptr, nullptr, "Identity-H", nullptr, &c), 0);
    EXPECT_EQ(decoded(c, 0, std::string("\x12\x34\x56", 3)), std::vector<uint32_t>{0x1235});
    Cmap_destroy(c);
    const struct {
        const char *name;
        int safe;
    } names[] = {
        {"Identity-H", 1},
        {"UniJIS-UCS2-HW-H", 1},
        {"90ms-RKSJ-H", 1},
        {"a.b_c", 1},
        {"../../etc/passwd", 0},
        {"a/b", 0},
        {".hidden", 0},
        {"", 0},
        {"with space", 0},
        {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABC", 1}, // 63 letters
        {"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCD", 0},
    };
    for (const auto &t : names)
        EXPECT_EQ(Cmap_nameIsSafe(t.name), t.safe) << t.name;
    c = nullptr;
    EXPECT_EQ(Cmap_load(nullptr, nullptr, "../../etc/passwd", nullptr, &c), CMAP_ERR_NAME);
    EXPECT_EQ(c, nullptr);
}

TEST(Cmaps, BinaryCMapsAndUcs2Tables)
{
    // Plain: two single two-byte codes, then a one-byte range.
    const std::string plain = std::string("BINCMAP1Korea1\0\0", 16) + be16(2) + "\x02" + be16(0x10) + "\xa1\xa1" +
                              be16(0x20) + "\xa1\xa2" + be16(1) + "\x81" + be16(1) + "\x20\x7e" + be16(0);
    Cmap *c = nullptr;
    ASSERT_EQ(Cmap_readBinary(nullptr, nullptr, reinterpret_cast<const uint8_t *>(plain.data()), plain.size(), 0, &c),
              0);
    EXPECT_STREQ(c->ordering, "Korea1");
    EXPECT_EQ(decoded(c, 0, "\xa1\xa1\xa1\xa2" "B"), (std::vector<uint32_t>{0x11, 0x21, 36}));
    Cmap_destroy(c);

    // Packed and delta-coded: singles (100, 8140) and (+0, +0), i.e. 8141 gives 101; ranges
    // 8150-8154 from 200, then 8155-8156 from 204.
    const std::string blocks = be16(2) + "\x02" + be16(100) + "\x81\x40" + be16(0) + std::string("\0\0", 2) + be16(2) +
                               "\x82" + be16(200) + "\x81\x50" + be16(3) + be16(0) + std::string("\0\0\0\0", 4) +
                               be16(0);
    const std::string packed = std::string("BINCMAP3Japan1\0\0", 16) + zlibbed(blocks);
    ASSERT_EQ(Cmap_readBinary(nullptr, nullptr, reinterpret_cast<const uint8_t *>(packed.data()), packed.size(), 0, &c),
              0);
    EXPECT_EQ(decoded(c, 0, "\x81\x40\x81\x41\x81\x50\x81\x54\x81\x55\x81\x56"),
              (std::vector<uint32_t>{101, 102, 201, 205, 205, 206}));
    Cmap_destroy(c);

    const struct {
        std::string bytes;
        int code;
    } bad[] = {
        {"BINCMAP9Korea1", CMAP_ERR_MAGIC},
        {std::string("BINCMAP1") + std::string(40, 'x'), CMAP_ERR_FIELD},
        {std::string("BINCMAP1Korea1\0\0", 16) + be16(5) + "\x02" + be16(1), CMAP_ERR_END},
        {std::string("BINCMAP1Korea1\0\0", 16) + be16(1) + "\x07" + be16(1), CMAP_ERR_CODE},
        {std::string("BINCMAP3Korea1\0\0", 16) + "not zlib", CMAP_ERR_END},
    };
    for (const auto &t : bad) {
        c = nullptr;
        EXPECT_EQ(Cmap_readBinary(nullptr, nullptr, reinterpret_cast<const uint8_t *>(t.bytes.data()), t.bytes.size(),
                                  0, &c),
                  t.code);
        EXPECT_EQ(c, nullptr);
    }

    // UCS-2 tables: stored as they are, or as deltas in a zlib stream.
    uint16_t *table = nullptr;
    const std::string ucs2 = "BINCMAP2" + be16(3) + zlibbed(be16(0x3000) + be16(1) + be16(1));
    ASSERT_EQ(Cmap_readUcs2Binary(reinterpret_cast<const uint8_t *>(ucs2.data()), ucs2.size(), &table), 0);
    EXPECT_EQ((std::vector<uint16_t>{table[0], table[1], table[2], table[3]}),
              (std::vector<uint16_t>{0x3000, 0x3001, 0x3002, 0}));
    Pal_Mem_free(table);
    const std::string flat = "BINCMAP0" + be16(2) + be16(0x41) + be16(0x42);
    ASSERT_EQ(Cmap_readUcs2Binary(reinterpret_cast<const uint8_t *>(flat.data()), flat.size(), &table), 0);
    EXPECT_EQ(table[1], 0x42);
    // A copy is a table of its own; there is no copy of no table.
    uint16_t *copy = nullptr;
    ASSERT_EQ(Cmap_copyUcs2(&copy, table), 0);
    ASSERT_NE(copy, table);
    table[1] = 0;
    EXPECT_EQ(copy[1], 0x42);
    EXPECT_EQ(copy[65535], 0);
    Pal_Mem_free(copy);
    copy = reinterpret_cast<uint16_t *>(table);
    EXPECT_EQ(Cmap_copyUcs2(&copy, nullptr), 0);
    EXPECT_EQ(copy, nullptr);
    Pal_Mem_free(table);
    const std::string shortTable = "BINCMAP0" + be16(3) + be16(0x41);
    EXPECT_EQ(Cmap_readUcs2Binary(reinterpret_cast<const uint8_t *>(shortTable.data()), shortTable.size(), &table),
              CMAP_ERR_END);
}

TEST_F(PdfTest, UsecmapParentsAnswerAndChainsStayBounded)
{
    // Text CMaps in a folder of our own, named by the "Paths" setting.
    ASSERT_TRUE(QDir().mkpath(sandbox.path("/cmaps")));
    const struct {
        const char *file, *text;
    } files[] = {
        {"/cmaps/parent-h.dat", "begincmap /Ordering (Japan1) 1 begincidrange <41> <5a> 100 endcidrange endcmap"},
        {"/cmaps/child-h.dat",
         "begincmap /Ordering (Japan1) /Parent-H usecmap 1 begincidrange <61> <7a> 200 endcidrange endcmap"},
        {"/cmaps/loop-a.dat", "begincmap /Ordering (X) /Loop-B usecmap endcmap"},
        {"/cmaps/loop-b.dat", "begincmap /Ordering (X) /Loop-A usecmap endcmap"},
        {"/cmaps/self.dat", "begincmap /Ordering (X) /Self usecmap endcmap"},
    };
    for (const auto &f : files)
        sandbox.writeFile(f.file, f.text);
    const std::u16string folder = (sandbox.path("/cmaps") + "/").toStdU16String();
    Config_setStringA(ctx, ctx->pal.config, u"Paths", "Fonts_Cmaps", folder.c_str(), 0);
    Cmap *c = nullptr;
    ASSERT_EQ(Cmap_load(ctx, nullptr, "Child-H", nullptr, &c), 0);
    EXPECT_EQ(decoded(c, 0, "aAz"), (std::vector<uint32_t>{201, 101, 226}));
    Cmap_destroy(c);
    for (const char *name : {"Loop-A", "Self"}) {
        c = nullptr;
        EXPECT_EQ(Cmap_load(ctx, nullptr, name, nullptr, &c), CMAP_ERR_DEPTH) << name;
        EXPECT_EQ(c, nullptr);
    }
    // A name in no folder: one of the families decoded without data, or an error.
    EXPECT_EQ(Cmap_load(ctx, nullptr, "No-Such-H", nullptr, &c), CMAP_ERR_UNKNOWN);
    ASSERT_EQ(Cmap_load(ctx, nullptr, "GBK-EUC-Test", nullptr, &c), 0);
    EXPECT_EQ(decoded(c, 1, "\xd6\xd0", ctx), std::vector<uint32_t>{0x4E2D});
    Cmap_destroy(c);
    // A UCS-2 CMap without data: its big-endian codes are the characters.
    ASSERT_EQ(Cmap_load(ctx, nullptr, "Test-UCS2-H", nullptr, &c), 0);
    EXPECT_EQ(decoded(c, 1, std::string("\x4e\x2d\x00\x41\x30", 5), ctx), (std::vector<uint32_t>{0x4E2D, 0x41}));
    Cmap_destroy(c);
}

TEST_F(PdfTest, PredefinedCMapsDecodeAsPopplerDoes)
{
    // A composite font without a program over each predefined CMap: our text is pdftotext's.
    const struct {
        const char *cmap, *ordering, *hex;
    } cases[] = {
        {"90ms-RKSJ-H", "Japan1", "414243 82a082a2 93fa967b"},
        {"90ms-RKSJ-V", "Japan1", "82a082a2 8141 93fa"}, // its own vertical form, the rest from its parent
        {"UniJIS-UCS2-H", "Japan1", "65e5 672c 8a9e"},
        {"GBK-EUC-H", "GB1", "d6d0cec4 b0a1"},
        {"UniGB-UCS2-H", "GB1", "4e2d 6587"},
        {"ETen-B5-H", "CNS1", "a4a4a4e5"},
        {"KSCms-UHC-H", "Korea1", "c7d1b1db"},
    };
    for (const auto &t : cases) {
        const std::string font = std::string("<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /") + t.cmap +
                                 " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Sample "
                                 "/CIDSystemInfo << /Registry (Adobe) /Ordering (" + t.ordering +
                                 ") /Supplement 2 >> /DW 1000 >>] >>";
        std::string hex = t.hex;
        hex.erase(std::remove(hex.begin(), hex.end(), ' '), hex.end());
        const std::string bytes =
            PdfTest_pageBytes("BT /F2 12 Tf 72 700 Td <" + hex + "> Tj ET", "<< /Font << /F2 6 0 R >> >>", font);
        const QString path = sandbox.writeFile(QString("/%1.pdf").arg(t.cmap), QByteArray(bytes.data(), int(bytes.size())));
        std::string poppler = PdfTest_run("pdftotext -enc UTF-8 " + path.toStdString() + " - 2>/dev/null");
        poppler.erase(std::remove_if(poppler.begin(), poppler.end(), ::isspace), poppler.end());
        ASSERT_FALSE(poppler.empty()) << t.cmap;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << t.cmap;
        std::string ours = utf8(allText(doc));
        ours.erase(std::remove_if(ours.begin(), ours.end(), ::isspace), ours.end());
        EXPECT_EQ(ours, poppler) << t.cmap;
    }
}

TEST_F(PdfTest, CairoTrueTypeSubsetsShowTheirTextWithTheirOwnGlyphs)
{
    // cairo writes DejaVu Sans as a simple TrueType font with a ToUnicode map, Droid Sans
    // Fallback's CJK glyphs as an Identity-H composite font over a CIDFontType2 subset, and the
    // Greek and Cyrillic glyphs of an OpenType (CFF) face over a CIDFontType0C subset.
    const QString script = sandbox.writeFile("/subset_page.py", "import cairo, sys\n"
                                                          "s = cairo.PDFSurface(sys.argv[1], 400, 200)\n"
                                                          "c = cairo.Context(s)\n"
                                                          "c.select_font_face(sys.argv[2])\n"
                                                          "c.set_font_size(24)\n"
                                                          "c.move_to(40, 100)\n"
                                                          "c.show_text(sys.argv[3])\n"
                                                          "s.finish()\n");
    const struct {
        const char *family;
        std::u16string text;
        const char *kind;   /* in the face's name */
        const char *marker; /* in the file */
    } cases[] = {
        {"DejaVu Sans", u"Quartz glyphs", ":TrueType:", "/ToUnicode"},
        {"Droid Sans Fallback", u"中文字體日本語", ":TrueType:", "/Identity-H"},
        {"Nimbus Roman", u"ΩμέγαЖук", ":Forge:", "/CIDFontType0C"}, // a compact CID program
    };
    int n = 0;
    for (const auto &t : cases) {
        const QString pdf = sandbox.path(QString("/cairo%1.pdf").arg(n++));
        int rc = 0;
        const std::string said =
            PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + script.toStdString() + " " + pdf.toStdString() + " '" +
                            t.family + "' '" + utf8(t.text) + "' 2>&1",
                        &rc);
        ASSERT_EQ(rc, 0) << t.family << said;
        const std::string bytes = bytesOf(pdf);
        ASSERT_NE(bytes.find(t.marker), std::string::npos) << t.family;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        std::string poppler = PdfTest_run("pdftotext -enc UTF-8 " + pdf.toStdString() + " - 2>/dev/null");
        poppler.erase(std::remove_if(poppler.begin(), poppler.end(), ::isspace), poppler.end());
        std::string ours = utf8(allText(doc));
        ours.erase(std::remove_if(ours.begin(), ours.end(), ::isspace), ours.end());
        EXPECT_EQ(ours, poppler) << t.family;
        // The text draws with the embedded face where pdftoppm inks the page.
        ASSERT_GE(doc->fontCount, 1);
        char name[128] = "";
        for (int i = 0; i < doc->fontCount; i++) {
            FontFace_getName(static_cast<FontFace *>(doc->fonts[i]), name, sizeof name);
            if (strstr(name, t.kind))
                break;
        }
        ASSERT_NE(strstr(name, t.kind), nullptr) << t.family;
        PdfTest_expectInkAsPoppler(ctx, name, t.text, pdf.toStdString(), sandbox.path("/page").toStdString());
    }
}

TEST_F(PdfTest, CjkFontsWithoutProgramsDrawWithAnInstalledCjkFace)
{
    // Names no installed face has: the text still shows, drawn with the face the font folder
    // gives the font's character collection. fontconfig offers poppler a substitute for Japanese
    // alone (Droid Sans Fallback lacks part of GB 2312 and Big5, so fontconfig claims neither), so
    // the ink of every case is compared with pdftoppm's page of the same characters in a Japan1
    // font. The font is selected twice, so the second selection (from the dictionary's cache)
    // is the one that draws.
    const struct {
        const char *base, *cmap, *ordering, *widths;
        std::u16string text;
    } cases[] = {
        {"MS-Mincho", "UniJIS-UCS2-H", "Japan1", "/DW 1000", u"日本語のあ"},
        {"SimSun", "UniGB-UCS2-H", "GB1", "", u"中文字日本"},
        {"MingLiU", "UniCNS-UCS2-H", "CNS1", "/W [1 20000 1000]", u"體字中文日"},
    };
    auto pageOf = [](const char *base, const char *cmap, const char *ordering, const char *widths,
                     const std::u16string &text) {
        std::string hex;
        char unit[8];
        for (char16_t c : text) {
            snprintf(unit, sizeof unit, "%04x", unsigned(c));
            hex += unit;
        }
        const std::string font = std::string("<< /Type /Font /Subtype /Type0 /BaseFont /") + base + " /Encoding /" +
                                 cmap + " /DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /" + base +
                                 " /CIDSystemInfo << /Registry (Adobe) /Ordering (" + ordering +
                                 ") /Supplement 2 >> " + widths + " >>] >>";
        std::string bytes = PdfTest_pageBytesWith("BT /F2 24 Tf 40 100 Td /F1 1 Tf /F2 24 Tf <" + hex + "> Tj ET",
                                                  "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", {font});
        // The page becomes 400 by 200 points; the box's text keeps its length, so the offsets hold.
        const size_t box = bytes.find("[0 0 612 792]");
        if (box != std::string::npos)
            bytes.replace(box, 13, "[0 0 400 200]");
        return bytes;
    };
    for (const auto &t : cases) {
        const std::string bytes = pageOf(t.base, t.cmap, t.ordering, t.widths, t.text);
        const std::string ref = pageOf("Reference", "UniJIS-UCS2-H", "Japan1", "/DW 1000", t.text);
        const QString pdf = sandbox.writeFile(QString("/%1.pdf").arg(t.base), QByteArray(bytes.data(), int(bytes.size())));
        const QString refPdf = sandbox.writeFile(QString("/%1-ref.pdf").arg(t.base), QByteArray(ref.data(), int(ref.size())));
        std::string poppler = PdfTest_run("pdftotext -enc UTF-8 " + pdf.toStdString() + " - 2>/dev/null");
        poppler.erase(std::remove_if(poppler.begin(), poppler.end(), ::isspace), poppler.end());
        EXPECT_EQ(poppler, utf8(t.text)) << t.base;
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << t.base;
        EXPECT_EQ(allText(doc), t.text) << t.base;
        // The face the page draws with: with widths the altered face the agent made over the
        // matched face; without, the collection's name the run's family carries.
        std::string face = std::string("Adobe-") + t.ordering;
        if (*t.widths) {
            ASSERT_EQ(doc->fontCount, 1) << t.base;
            char name[128] = "";
            FontFace_getName(static_cast<FontFace *>(doc->fonts[0]), name, sizeof name);
            face = name;
        } else {
            EXPECT_EQ(doc->fontCount, 0) << t.base;
        }
        PdfTest_expectInkAsPoppler(ctx, face.c_str(), t.text, refPdf.toStdString(), sandbox.path("/page").toStdString());
    }
}

TEST_F(PdfTest, CidToGidMapsAndCidWidths)
{
    // DejaVu Sans embedded by hand as a CIDFontType2 whose CIDToGIDMap sends CID 5 to glyph 9 and
    // CID 6 to glyph 9 as well; the ToUnicode map names CID 5 "Q" and CID 7 (no glyph) "R".
    const std::string ttf = bytesOf("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    ASSERT_FALSE(ttf.empty());
    std::string gidMap(16, '\0');
    gidMap[11] = 9;
    gidMap[13] = 9;
    const std::string tu = "begincmap 2 beginbfchar <0005> <0051> <0007> <0052> endbfchar endcmap";
    auto stream = [](const std::string &data) {
        return "<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
    };
    const std::string type0 = "<< /Type /Font /Subtype /Type0 /BaseFont /ABCDEF+DejaVuSans /Encoding /Identity-H "
                              "/ToUnicode 8 0 R /DescendantFonts [9 0 R] >>";
    const std::string cidFont = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /ABCDEF+DejaVuSans /CIDSystemInfo "
                                "<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R "
                                "/CIDToGIDMap 11 0 R /W [5 [600]] >>";
    const std::string descriptor = "<< /Type /FontDescriptor /FontName /ABCDEF+DejaVuSans /FontFile2 7 0 R >>";
    const std::string bytes = PdfTest_pageBytesWith("BT /F2 12 Tf 72 700 Td <000500060007> Tj ET",
                                                    "<< /Font << /F2 6 0 R >> >>",
                                                    {type0, stream(ttf), stream(tu), cidFont, descriptor, stream(gidMap)});
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    // CID 6 shares glyph 9 and so the character of CID 5; CID 7 has no glyph but keeps its text.
    EXPECT_EQ(allText(doc), u"QQR");
    ASSERT_EQ(doc->fontCount, 1);
    const char16_t q = u'Q';
    uint16_t glyph = 0;
    ASSERT_EQ(FontFace_mapCharacters(static_cast<FontFace *>(doc->fonts[0]), &q, 1, &glyph), 0);
    EXPECT_EQ(glyph, 9);

    // Without a program, "W" (reals among them) and "DW" size the runs through an altered face.
    const std::string plainCid = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry "
                                 "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 700 "
                                 "/W [1 [500 600.5] 10 12 250] >>";
    const std::string tu2 = "begincmap 2 beginbfrange <0001> <0002> <0061> <000a> <000d> <0077> endbfrange endcmap";
    const std::string widths = PdfTest_pageBytesWith(
        "BT /F2 10 Tf 0 700 Td <0001> Tj <0002> Tj <000a> Tj <000b> Tj <000c> Tj <0003> Tj ET",
        "<< /Font << /F2 << /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-H /ToUnicode 7 0 R "
        "/DescendantFonts [6 0 R] >> >> >>",
        {plainCid, stream(tu2)});
    ASSERT_EQ(open(widths, &doc), 0);
    const std::vector<PdfTextRun> runs = texts(doc);
    ASSERT_EQ(runs.size(), 6u);
    EXPECT_EQ(allText(doc), u"abwxy\uFFFD");
    // The altered face goes by the font's name.
    ASSERT_EQ(doc->fontCount, 1);
    char name[128] = "";
    FontFace_getName(static_cast<FontFace *>(doc->fonts[0]), name, sizeof name);
    const std::string faceName = name;
    EXPECT_NE(faceName.find(":Alter:"), std::string::npos) << faceName;
    EXPECT_EQ(faceName.substr(faceName.size() - 6), "Sample") << faceName;
    // A name's bytes above 127 are Latin-1 characters, named in UTF-8.
    std::string accented = widths;
    const size_t at = accented.find("/BaseFont /Sample /Encoding");
    ASSERT_NE(at, std::string::npos);
    accented.replace(at, 17, "/BaseFont /Caf#e9");
    ASSERT_EQ(open(accented, &doc), 0);
    ASSERT_EQ(doc->fontCount, 1);
    FontFace_getName(static_cast<FontFace *>(doc->fonts[0]), name, sizeof name);
    const std::string cafe = name;
    EXPECT_EQ(cafe.substr(cafe.size() - 5), "Caf\xc3\xa9") << cafe;
    // Advances in points at size 10: 5, 6.005, 2.5, 2.5, 2.5 (1/1000 em widths, whole units kept).
    const double unit = 65536.0 / 72;
    const double expected[] = {5.0, 6.0, 2.5, 2.5, 2.5};
    for (size_t i = 0; i + 1 < runs.size(); i++)
        EXPECT_NEAR((runs[i + 1].x - runs[i].x) / unit, expected[i], 0.02) << i;
}

TEST_F(PdfTest, EmbeddedCMapsAndToUnicodeMapsAreReadThroughTheirFilters)
{
    // A composite font whose CMap and ToUnicode map are both Flate streams: codes 0041 to 0043 are
    // CIDs 100 to 102, which the map names X, Y and Z; 0044 has no CID. The text is pdftotext's.
    const std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << "
                             "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def /CMapName /Test-H def "
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 begincidrange <0041> <0043> "
                             "100 endcidrange endcmap CMapName currentdict /CMap defineresource pop end end";
    const std::string tu = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap 1 begincodespacerange "
                           "<0000> <FFFF> endcodespacerange 1 beginbfrange <0041> <0043> <0058> endbfrange endcmap "
                           "CMapName currentdict /CMap defineresource pop end end";
    auto flate = [](const std::string &plain) {
        const std::string packed = zlibbed(plain);
        return "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
               "\nendstream";
    };
    const std::string cid = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Sample /CIDSystemInfo << /Registry "
                            "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 600 >>";
    const std::string bytes = PdfTest_pageBytesWith(
        "BT /F2 12 Tf 40 700 Td <004100420043> Tj ET",
        "<< /Font << /F2 << /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding 7 0 R /ToUnicode 8 0 R "
        "/DescendantFonts [6 0 R] >> >> >>",
        {cid, flate(cmap), flate(tu)});
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    EXPECT_EQ(allText(doc), u"XYZ");
    const QString path = sandbox.writeFile("/embedded_cmap.pdf", QByteArray(bytes.data(), int(bytes.size())));
    std::string poppler = PdfTest_run("pdftotext -enc UTF-8 " + path.toStdString() + " - 2>/dev/null");
    poppler.erase(std::remove_if(poppler.begin(), poppler.end(), ::isspace), poppler.end());
    EXPECT_EQ(poppler, "XYZ");
}

TEST_F(PdfTest, DamagedCompositeFontsEndInAnErrorOrAQuestionMark)
{
    auto page = [](const std::string &type0, const std::string &cid) {
        return PdfTest_pageBytesWith("BT /F2 12 Tf 72 700 Td <00410042> Tj /F1 12 Tf (ok) Tj ET",
                                     "<< /Font << /F1 5 0 R /F2 6 0 R >> >>", {type0, cid});
    };
    const std::string goodCid = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /S /CIDSystemInfo << /Registry "
                                "(Adobe) /Ordering (Identity) /Supplement 0 >> >>";
    const struct {
        std::string encoding, cid;
        std::u16string text; /* "" when the font fails, which ends the content run */
    } cases[] = {
        {"/..#2F..#2Fetc#2Fpasswd", goodCid, u"?ok"}, // refused as a file name
        {"5", goodCid, u"?ok"}, // neither a name nor a stream
        {"/No-Such-CMap-H", goodCid, u"?ok"},
        {"/Identity-H", "<< /Type /Font /Subtype /CIDFontType2 >>", u""}, // no CIDSystemInfo
        {"/Identity-H", "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) >> >>", u""},
        {"/Identity-H",
         "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /W [1 /x] /DW 500 >>",
         u"\uFFFD\uFFFDok"},
        {"/Identity-H",
         "<< /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> "
         "/W [0 4000000 500 0 65535 600 0 65535 700 0 65535 800] /FontDescriptor << /FontFile2 8 0 R >> >>",
         u"\uFFFD\uFFFDok"},
    };
    for (const auto &t : cases) {
        const std::string type0 =
            "<< /Type /Font /Subtype /Type0 /BaseFont /S /Encoding " + t.encoding + " /DescendantFonts [7 0 R] >>";
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(page(type0, t.cid), &doc), 0) << t.encoding;
        EXPECT_EQ(allText(doc), t.text) << t.encoding << " " << t.cid;
    }
}

TEST_F(PdfTest, VerticalCMapsStackGlyphsDownwards)
{
    // UniJIS-UCS2-V: each glyph stands centred on the current point's x, its top DW2's 880/1000
    // em above it, and the point moves down one em per glyph and by the TJ adjustment (500:
    // half an em) between strings, where pdftoppm draws them.
    std::string bytes = PdfTest_pageBytesWith(
        "BT /F2 24 Tf 200 180 Td [<65e5672c> 500 <8a9e>] TJ ET", "<< /Font << /F2 6 0 R >> >>",
        {"<< /Type /Font /Subtype /Type0 /BaseFont /MS-Mincho /Encoding /UniJIS-UCS2-V /DescendantFonts [<< /Type "
         "/Font /Subtype /CIDFontType0 /BaseFont /MS-Mincho /CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) "
         "/Supplement 2 >> /DW 1000 >>] >>"});
    // An embedded CMap gives its writing mode by its WMode entry, before, among or after the
    // mappings; the first entry counts, and the words inside a string or a comment are none.
    const struct {
        const char *before, *among, *after;
        bool vertical;
    } modes[] = {
        {"/WMode 0 def", "", "", false},
        {"/WMode 1 def", "", "", true},
        {"", "/WMode 1 def", "", true},
        {"", "", "/WMode 1 def", true},
        {"/WMode 0 def", "", "/WMode 1 def", false},
        {"(/WMode 1) pop", "", "", false},
        {"% /WMode 1\n", "", "", false},
        {"/WMode /1 def", "", "", false},
    };
    for (const auto &m : modes) {
        Cmap *c = nullptr;
        const std::string text = std::string(m.before) + " begincmap " + m.among +
                                 " 1 begincodespacerange <00> <ff> endcodespacerange endcmap " + m.after;
        ASSERT_EQ(readText(text, &c), 0) << text;
        EXPECT_EQ(c->vertical, m.vertical) << text;
        Cmap_destroy(c);
    }
    const size_t box = bytes.find("[0 0 612 792]");
    ASSERT_NE(box, std::string::npos);
    bytes.replace(box, 13, "[0 0 400 200]");
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    const std::vector<PdfTextRun> runs = texts(doc);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(allText(doc), u"日本語");
    // Our em boxes in page pixels at 72 dpi (y down): x to x + 24, the baseline 0.88 em below the top.
    const double unit = 65536.0 / 72;
    const double tops[] = {20, 44, 80};
    for (size_t i = 0; i < runs.size(); i++) {
        EXPECT_NEAR(runs[i].x / unit, 188, 0.05) << i;
        EXPECT_NEAR(-runs[i].y / unit - 21.12, tops[i], 0.05) << i;
    }
    // pdftoppm's ink: three bands of rows, each inside one of those boxes, all in their columns.
    const QString pdf = sandbox.writeFile("/vertical.pdf", QByteArray(bytes.data(), int(bytes.size())));
    const std::string out = sandbox.path("/vertical").toStdString();
    int rc = 0;
    PdfTest_run("pdftoppm -r 72 -gray -singlefile " + pdf.toStdString() + " " + out + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const std::string pgm = bytesOf(QString::fromStdString(out + ".pgm"));
    const std::string head = "P5\n400 200\n255\n";
    ASSERT_EQ(pgm.compare(0, head.size(), head), 0);
    ASSERT_EQ(pgm.size(), head.size() + 400u * 200u);
    // Every inked row lies in one of our em boxes, and each box holds a glyph's worth of rows.
    std::vector<int> first(3, 200), last(3, -1);
    int left = 400, right = -1, stray = 0;
    for (int y = 0; y < 200; y++) {
        bool ink = false;
        for (int x = 0; x < 400; x++) {
            if (uint8_t(pgm[head.size() + size_t(y * 400 + x)]) < 128) {
                ink = true;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (!ink)
            continue;
        int in = -1;
        for (int i = 0; i < 3; i++)
            if (y >= tops[i] - 1 && y <= tops[i] + 24)
                in = i;
        if (in < 0) {
            stray++;
            continue;
        }
        first[size_t(in)] = std::min(first[size_t(in)], y);
        last[size_t(in)] = std::max(last[size_t(in)], y);
    }
    EXPECT_EQ(stray, 0);
    EXPECT_GE(left, 187);
    EXPECT_LE(right, 212);
    EXPECT_GT(right - left, 15);
    for (size_t i = 0; i < 3; i++)
        EXPECT_GT(last[i] - first[i], 15) << i;
}

TEST_F(PdfTest, VerticalMetricsOfW2OverrideDw2PerCharacter)
{
    // Identity-V with a ToUnicode map: CID 2 has W2 [-1500 500 1000] (advance 1.5 em, its origin
    // half an em left of and a whole em above the current point); CIDs 1 and 3 keep DW2
    // [880 -1000] and their middles. A W2 entry cut short is passed over.
    const std::string tu = "begincmap 1 beginbfrange <0001> <0003> <65e5> endbfrange endcmap";
    const std::string stream = "<< /Length " + std::to_string(tu.size()) + " >>\nstream\n" + tu + "\nendstream";
    for (const char *w2 : {"/W2 [2 [-1500 500 1000]]", "/W2 [2 2 -1500 500 1000 3 [-900]]"}) {
        const std::string bytes = PdfTest_pageBytesWith(
            "BT /F2 24 Tf 200 180 Td <000100020003> Tj ET", "<< /Font << /F2 6 0 R >> >>",
            {"<< /Type /Font /Subtype /Type0 /BaseFont /Sample /Encoding /Identity-V /ToUnicode 7 0 R "
             "/DescendantFonts [<< /Type /Font /Subtype /CIDFontType0 /BaseFont /Sample /CIDSystemInfo << /Registry "
             "(Adobe) /Ordering (Identity) /Supplement 0 >> /DW 1000 " + std::string(w2) + " >>] >>",
             stream});
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << w2;
        const std::vector<PdfTextRun> runs = texts(doc);
        ASSERT_EQ(runs.size(), 3u) << w2;
        EXPECT_EQ(allText(doc), u"\u65e5\u65e6\u65e7") << w2;
        // Baselines in points from the page's top (792): 612 + 21.12, then the point 24 lower
        // less 24 for the origin, then 36 lower than that point less 21.12.
        const double unit = 65536.0 / 72;
        const double xs[] = {188, 188, 188}, ys[] = {792 - 158.88, 792 - 132, 792 - 98.88};
        for (size_t i = 0; i < 3; i++) {
            EXPECT_NEAR(runs[i].x / unit, xs[i], 0.05) << w2 << i;
            EXPECT_NEAR(-runs[i].y / unit, ys[i], 0.05) << w2 << i;
        }
    }
}
