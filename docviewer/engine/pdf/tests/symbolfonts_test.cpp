// The Symbol and ZapfDingbats standard fonts without embedded programs: their codes read as the
// characters pdftotext reads, and their glyphs drawn where poppler and MuPDF draw theirs, none as
// the missing-glyph box (the private-use Symbol pieces included).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pdf_fixture.h"
#include "pdf_render.h"

// Qt last: its keyword macros would rename fields of the engine's headers.
#include <QImage>
#include <QRegularExpression>
#include <QString>

namespace {

// Objects 6 and 7 of the page (5 is its Helvetica).
const std::string kFonts = "<< /Font << /F1 6 0 R /F2 7 0 R >> >>";
const std::string kDingbats = "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>";
const std::string kSymbol = "<< /Type /Font /Subtype /Type1 /BaseFont /Symbol >>";

// A PDF literal string of the bytes, with octal escapes.
std::string literal(const std::vector<int> &codes)
{
    std::string s = "(";
    char buf[8];
    for (int c : codes) {
        snprintf(buf, sizeof buf, "\\%03o", c);
        s += buf;
    }
    return s + ")";
}

// The share of the cell's inked pixels (dark in either picture) that only one picture inks,
// after each picture's ink is widened by two pixels to forgive a different face's outline.
double cellMismatch(const QImage &a, const QImage &b, int x0, int y0, int size)
{
    auto ink = [](const QImage &im, int x, int y) {
        return x >= 0 && y >= 0 && x < im.width() && y < im.height() && qGray(im.pixel(x, y)) < 128;
    };
    auto near = [&](const QImage &im, int x, int y) {
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
                if (ink(im, x + dx, y + dy))
                    return true;
        return false;
    };
    int inked = 0, alone = 0;
    for (int y = y0; y < y0 + size; y++)
        for (int x = x0; x < x0 + size; x++) {
            const bool ia = ink(a, x, y), ib = ink(b, x, y);
            if (!ia && !ib)
                continue;
            inked++;
            if ((ia && !near(b, x, y)) || (ib && !near(a, x, y)))
                alone++;
        }
    return inked ? double(alone) / inked : 1.0;
}

// The render driver starts an engine of its own: no engine of the test may be running.
class PdfSymbolPages : public SandboxedTest {
};

// The first inked row of the cell (its size when none is).
int inkTop(const QImage &im, int x0, int y0, int size)
{
    for (int y = y0; y < y0 + size; y++)
        for (int x = x0; x < x0 + size; x++)
            if (qGray(im.pixel(x, y)) < 128)
                return y - y0;
    return size;
}

} // namespace

TEST_F(PdfTest, DingbatsCodesReadAsPopplerReadsThem)
{
    std::vector<int> codes;
    for (int c = 0x21; c <= 0xFE; c++)
        if ((c < 0x7F || c > 0xA0) && c != 0xF0)
            codes.push_back(c);
    // Lines of 30 glyphs, well inside the page.
    std::string content;
    for (size_t i = 0; i < codes.size(); i += 30) {
        const std::vector<int> line(codes.begin() + long(i), codes.begin() + long(std::min(i + 30, codes.size())));
        content += "BT /F2 10 Tf 20 " + std::to_string(700 - 20 * int(i / 30)) + " Td " + literal(line) + " Tj ET\n";
    }
    const std::string bytes = PdfTest_pageBytesWith(content, kFonts, {kSymbol, kDingbats});
    const std::string path = sandbox.path("dingbats.pdf").toStdString();
    std::ofstream(path, std::ios::binary) << bytes;
    int rc = 0;
    const std::string peer = PdfTest_run("pdftotext " + path + " - 2>/dev/null", &rc);
    ASSERT_EQ(rc, 0);
    const std::u16string expected =
        QString::fromUtf8(peer.c_str()).remove(QRegularExpression("\\s")).toStdU16String();
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    std::u16string ours;
    for (const PdfTextRun &r : texts(doc))
        ours += r.text;
    EXPECT_EQ(utf8(ours), utf8(expected));
    EXPECT_EQ(ours.size(), codes.size());
    // The ornamental brackets poppler leaves out are the Dingbats block's U+2768 to U+2775.
    ASSERT_EQ(open(PdfTest_pageBytesWith("BT /F2 6 Tf 20 700 Td (\\200\\215) Tj ET", kFonts, {kSymbol, kDingbats}),
                   &doc),
              0);
    const std::vector<PdfTextRun> brackets = texts(doc);
    ASSERT_EQ(brackets.size(), 1u);
    EXPECT_EQ(brackets[0].text, u"\u2768\u2775");
}

TEST_F(PdfSymbolPages, SymbolAndDingbatsGlyphsDrawAsThePeersDraw)
{
    // One glyph per cell, each placed by its own Td so that no width decides where it lands:
    // Symbol's alpha, sum, integral, radical and the private-use pieces (parenthesis top and
    // extender, brace top and middle, sans-serif registered sign, radical extender); then
    // Dingbats' check marks, star, diamond, club, circled one, arrow and ornamental bracket.
    const std::vector<int> symbol = {0x61, 0xE5, 0xF2, 0xD6, 0xE6, 0xE7, 0xEC, 0xED, 0xE2, 0x60};
    const std::vector<int> dingbats = {0x33, 0x34, 0x48, 0x75, 0xA8, 0xAC, 0xD4, 0x80, 0x6E, 0x2A};
    std::string content;
    for (size_t i = 0; i < symbol.size(); i++)
        content += "BT /F1 36 Tf " + std::to_string(40 + 54 * i) + " 640 Td " + literal({symbol[i]}) + " Tj ET\n";
    for (size_t i = 0; i < dingbats.size(); i++)
        content += "BT /F2 36 Tf " + std::to_string(40 + 54 * i) + " 540 Td " + literal({dingbats[i]}) + " Tj ET\n";
    const std::string pdf = sandbox.path("symbols.pdf").toStdString();
    std::ofstream(pdf, std::ios::binary) << PdfTest_pageBytesWith(content, kFonts, {kSymbol, kDingbats});
    const std::string dir = sandbox.path("").toStdString();
    PdfRenderOptions o{};
    o.dpi = 72;
    PdfRenderResult r{};
    ASSERT_EQ(PdfRender_run(pdf.c_str(), (dir + "/ours").c_str(), &o, &r), PDF_RENDER_OK);
    int rc = 0;
    PdfTest_run("pdftoppm -r 72 -png " + pdf + " " + dir + "/poppler 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    PdfTest_run("mutool draw -q -r 72 -o " + dir + "/mupdf-%d.png " + pdf + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const QImage ours(QString::fromStdString(dir + "/ours-1.png"));
    ASSERT_EQ(ours.size(), QSize(612, 792));
    for (const std::string peer : {"poppler", "mupdf"}) {
        const QImage ref(QString::fromStdString(dir + "/" + peer + "-1.png"));
        ASSERT_EQ(ref.size(), ours.size()) << peer;
        // Each cell: 54 points wide from its pen, from 42 above the baseline to 12 below it.
        // Faces differ in detail, so each glyph is held to what all faces share: the filled
        // shapes and the ordinary symbols ink where the peers do; the tall bracket and brace
        // pieces reach up to the top of the peers' pieces (a missing-glyph box stops near the
        // capital height). The ornamental bracket (0x80) is left out: poppler draws nothing.
        for (int row = 0; row < 2; row++) {
            const std::vector<int> &codes = row ? dingbats : symbol;
            const int baseline = 792 - (row ? 540 : 640);
            for (size_t i = 0; i < codes.size(); i++) {
                const int code = codes[i], x0 = 40 + 54 * int(i) - 6, y0 = baseline - 42;
                const std::string what = peer + (row ? " dingbat " : " symbol ") + std::to_string(code);
                if (row == 0 && code >= 0xE6 && code <= 0xED) {
                    EXPECT_NEAR(inkTop(ours, x0, y0, 54), inkTop(ref, x0, y0, 54), 3) << what;
                } else if ((row == 0 && (code == 0x61 || code == 0xE5 || code == 0xD6 || code == 0xE2)) ||
                           (row == 1 && code != 0x80)) {
                    const double m = cellMismatch(ours, ref, x0, y0, 54);
                    RecordProperty(peer + (row ? "_dingbat_" : "_symbol_") + std::to_string(code), std::to_string(m));
                    EXPECT_LT(m, 0.35) << what;
                }
            }
        }
    }
}

TEST_F(PdfSymbolPages, DingbatsAndSymbolRunsTakeTheStandardWidths)
{
    // Runs at 12 points whose glyphs are spaced by the standard font's widths (as poppler's URW
    // fonts are), so each run ends where poppler ends it. Sixteen dingbats (check marks, stars, a
    // diamond, circled numbers, a square, a pointing hand, arrows, a bracket) ended about 10
    // pixels later when spaced by the stand-in face's widths; Symbol's multiplication and
    // division signs, not sign, mu and serif copyright sign between Greek letters, measured as
    // other codes of the font, ended 10 pixels early.
    struct Case {
        const char *font;
        std::vector<int> codes;
    } cases[] = {
        {"/F2", {0x33, 0x34, 0x48, 0x4E, 0x75, 0xA8, 0xAC, 0xAD, 0xD4, 0x6E, 0x2A, 0x6C, 0xC0, 0xE0, 0x73, 0x5B}},
        {"/F1", {0x61, 0xB4, 0x62, 0xB8, 0x67, 0xD8, 0x64, 0x6D, 0xD3, 0x65, 0xB4, 0xB4, 0xB8, 0xB8, 0xD8, 0x6D}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.font);
        const std::string pdf = sandbox.path("run.pdf").toStdString();
        std::ofstream(pdf, std::ios::binary) << PdfTest_pageBytesWith(
            std::string("BT ") + c.font + " 12 Tf 6 742 Td " + literal(c.codes) + " Tj ET", kFonts, {kSymbol, kDingbats});
        const std::string dir = sandbox.path("").toStdString();
        PdfRenderOptions o{};
        o.dpi = 96;
        o.lastPage = 1;
        ASSERT_EQ(PdfRender_run(pdf.c_str(), (dir + "/ours").c_str(), &o, nullptr), PDF_RENDER_OK);
        int rc = 0;
        PdfTest_run("pdftoppm -r 96 -png -f 1 -l 1 " + pdf + " " + dir + "/poppler 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        const QImage ours(QString::fromStdString(dir + "/ours-1.png"));
        const QImage ref(QString::fromStdString(dir + "/poppler-1.png"));
        ASSERT_FALSE(ours.isNull());
        ASSERT_EQ(ref.size(), ours.size());
        // The inked columns of the band around the baseline (50 points from the top: 67 pixels).
        auto inkColumns = [](const QImage &im) {
            std::vector<int> cols;
            for (int x = 0; x < im.width(); x++)
                for (int y = 45; y < 80; y++)
                    if (qGray(im.pixel(x, y)) < 0x60) {
                        cols.push_back(x);
                        break;
                    }
            return cols;
        };
        const std::vector<int> mine = inkColumns(ours), peer = inkColumns(ref);
        ASSERT_GT(peer.size(), 80u);
        ASSERT_FALSE(mine.empty());
        EXPECT_NEAR(mine.front(), peer.front(), 3);
        EXPECT_NEAR(mine.back(), peer.back(), 3) << "the run spans " << peer.back() - peer.front() << " pixels";
        int shared = 0;
        for (int x : mine)
            shared += std::binary_search(peer.begin(), peer.end(), x) ? 1 : 0;
        EXPECT_GT(shared, int(peer.size()) * 3 / 4);
    }
}
