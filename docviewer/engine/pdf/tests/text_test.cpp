// Positioned text against poppler and MuPDF: every run the agent places starts where pdftotext
// -bbox finds the same word, on the origin mutool's structured text gives its first character,
// across fonts, sizes, TJ adjustments, spacing, scaling, rise and matrices.
#include "pdf_fixture.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>

namespace {

struct Word {
    double xMin, yMin, xMax, yMax;
};

std::multimap<std::string, Word> popplerWords(const std::string &pdfPath)
{
    int rc = 0;
    const std::string html = PdfTest_run("pdftotext -bbox " + pdfPath + " - 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    std::multimap<std::string, Word> words;
    const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>");
    for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
        const std::smatch &m = *it;
        words.insert({m[5].str(), {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])}});
    }
    return words;
}

// MuPDF's words with the origin of their first character (x, and the baseline measured from the
// page's top), from mutool's structured text; a space or a new line ends a word.
std::multimap<std::string, std::pair<double, double>> mupdfWords(const std::string &pdfPath)
{
    int rc = 0;
    const std::string xml = PdfTest_run("mutool draw -F stext -o - " + pdfPath + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    std::multimap<std::string, std::pair<double, double>> words;
    std::string word;
    std::pair<double, double> origin{0, 0};
    auto end = [&] {
        if (!word.empty())
            words.insert({word, origin});
        word.clear();
    };
    const std::regex re("<line |<char [^>]*x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]* c=\"([^\"]*)\"");
    for (std::sregex_iterator it(xml.begin(), xml.end(), re), last; it != last; ++it) {
        const std::smatch &m = *it;
        if (!m[3].matched || m[3].str() == " ") {
            end();
            continue;
        }
        if (word.empty())
            origin = {std::stod(m[1]), std::stod(m[2])};
        word += m[3].str();
    }
    end();
    return words;
}

} // namespace

TEST_F(PdfTest, RunsStartWherePopplerFindsTheirWords)
{
    // Each string shown is one word, so that a run's start is a word's start for poppler too.
    const std::string content =
        "BT /F1 12 Tf 72 720 Td [(Alpha) -250 (Bravo) -400 (Charlie)] TJ ET "
        "BT /F2 18 Tf 72 680 Td (Delta) Tj ( ) Tj (Echo) Tj ET "
        "BT /F1 10 Tf 3 Tc 72 650 Td (Foxtrot) Tj ( ) Tj (Golf) Tj 0 Tc ET "
        "BT /F2 14 Tf 150 Tz 72 620 Td (Hotel) Tj ( ) Tj (India) Tj 100 Tz ET "
        "BT /F1 11 Tf 72 590 Td 5 Ts (Juliet) Tj 0 Ts ( ) Tj (Kilo) Tj ET "
        "q 1 0 0 1 100 -50 cm BT /F2 16 Tf 0 0 0 rg 2 0 0 2 20 500 Tm (Lima) Tj ( ) Tj (Mike) Tj ET Q "
        "BT /F1 12 Tf 14 TL 72 420 Td (November) Tj T* (Oscar) Tj (Papa) ' ET";
    const std::string bytes = PdfTest_pageBytes(content, "<< /Font << /F1 5 0 R /F2 6 0 R >> >>",
                                                "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>");
    const QString path = sandbox.writeFile("/text.pdf", QByteArray(bytes.data(), int(bytes.size())));
    const auto words = popplerWords(path.toStdString());
    ASSERT_GE(words.size(), 16u);
    // MuPDF gives each character's origin: a run starts on the first one's, baseline and all.
    const auto origins = mupdfWords(path.toStdString());
    ASSERT_GE(origins.size(), 16u);

    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    const float k = 65536.0f / 72.0f;
    int compared = 0;
    for (const PdfTextRun &run : texts(doc)) {
        const std::string text = utf8(run.text);
        auto it = words.find(text);
        if (it == words.end())
            continue; // the single space
        const Word &w = it->second;
        const double x = run.x / k, baseline = -run.y / k;
        EXPECT_NEAR(x, w.xMin, 0.6) << text;
        // The baseline lies between the word's top and bottom, nearer the bottom.
        EXPECT_GT(baseline, w.yMin + 0.5 * (w.yMax - w.yMin)) << text;
        EXPECT_LT(baseline, w.yMax + 0.01) << text;
        // MuPDF parts widely letter-spaced words into letters: then the first letter's origin.
        auto o = origins.find(text);
        if (o == origins.end())
            for (auto [a, b] = origins.equal_range(text.substr(0, 1)); a != b; ++a)
                if (o == origins.end() || std::fabs(a->second.first - x) < std::fabs(o->second.first - x))
                    o = a;
        ASSERT_NE(o, origins.end()) << text << " is not among MuPDF's words";
        EXPECT_NEAR(x, o->second.first, 0.6) << text;
        EXPECT_NEAR(baseline, o->second.second, 0.6) << text;
        compared++;
    }
    EXPECT_EQ(compared, 16);
}

TEST_F(PdfTest, AdjustmentsMoveAlongTheLineAndSizeZeroMovesNothing)
{
    // Where "C" lands after what comes before it on the line, in points from x = 100.
    const struct {
        const char *before;
        float dx;
    } cases[] = {
        {"[200] TJ", -2.0f},                   // a leading number moves left by 0.2 em at size 10
        {"[-1000] TJ", 10.0f},                 // a negative one moves right by one em
        {"50 Tz [200] TJ", -1.0f},             // horizontal scaling scales the adjustment
        {"() Tj", 0.0f},                       // an empty string moves nothing
        {"/F1 0 Tf (AB) Tj [-1000] TJ /F1 10 Tf", 0.0f}, // size 0: no advance, no adjustment
        {"/F1 -4 Tf (AB) Tj /F1 10 Tf", 0.0f},  // nor does a text below size 1
    };
    const float k = 65536.0f / 72.0f;
    for (const auto &c : cases) {
        const std::string bytes =
            PdfTest_pageBytes(std::string("BT /F1 10 Tf 100 700 Td ") + c.before + " (C) Tj ET");
        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0) << c.before;
        bool found = false;
        for (const PdfTextRun &run : texts(doc)) {
            if (run.text != u"C")
                continue;
            found = true;
            EXPECT_NEAR(run.x / k, 100.0f + c.dx, 0.05f) << c.before;
        }
        EXPECT_TRUE(found) << c.before << ": " << dump(doc);
    }
}

TEST_F(PdfTest, CairoPagesPlaceTheirLinesAsPopplerDoes)
{
    // A page written by cairo's PDF surface with its own embedded fonts: the first word of each
    // line starts where poppler puts it.
    const QString path = sandbox.path("/cairo.pdf");
    const std::string script =
        "import cairo, sys\n"
        "s = cairo.PDFSurface(sys.argv[1], 300, 400)\n"
        "c = cairo.Context(s)\n"
        "for i, (face, size) in enumerate([('DejaVu Sans', 12), ('DejaVu Serif', 16), ('Liberation Mono', 10)]):\n"
        "    c.select_font_face(face)\n"
        "    c.set_font_size(size)\n"
        "    c.move_to(20 + 7 * i, 60 + 50 * i)\n"
        "    c.show_text('Line%d of text' % i)\n"
        "c.rectangle(10, 300, 100, 50)\n"
        "c.fill()\n"
        "s.finish()\n";
    QFile f(sandbox.path("/cairo_page.py"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(script.c_str());
    f.close();
    int rc = 0;
    PdfTest_run(std::string(PDF_TEST_PYTHON) + " " + f.fileName().toStdString() + " " + path.toStdString() + " 2>&1",
                &rc);
    ASSERT_EQ(rc, 0);
    const auto words = popplerWords(path.toStdString());
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(std::string(bytes.constData(), size_t(bytes.size())), &doc), 0);
    const std::vector<PdfTextRun> runs = texts(doc);
    ASSERT_GE(runs.size(), 3u);
    const float k = 65536.0f / 72.0f;
    for (int i = 0; i < 3; i++) {
        auto it = words.find("Line" + std::to_string(i));
        ASSERT_NE(it, words.end());
        // The run that starts nearest this line's baseline.
        double best = 1e9;
        for (const PdfTextRun &r : runs) {
            const double dy = std::fabs(-r.y / k - (60 + 50 * i));
            if (dy < 1.0)
                best = std::min(best, std::fabs(r.x / k - it->second.xMin));
        }
        EXPECT_LT(best, 1.0) << "line " << i;
    }
    EXPECT_NE(dump(doc).find("shape"), std::string::npos);
}

TEST_F(PdfTest, GhostscriptPagesPlaceTheirWordsAsPopplerDoes)
{
    // A PostScript page through ps2pdf: subset fonts with their own encodings, a length given
    // by an indirect object, a rotation entry and Flate content.
    const QString ps = sandbox.writeFile("/page.ps", "%!PS\n"
                                                     "/Times-Roman findfont 14 scalefont setfont\n"
                                                     "72 700 moveto (Alpha) show ( ) show (Bravo) show\n"
                                                     "/Helvetica-Bold findfont 20 scalefont setfont\n"
                                                     "72 650 moveto (Charlie) show\n"
                                                     "showpage\n");
    const QString pdf = sandbox.path("/page.pdf");
    int rc = 0;
    PdfTest_run("ps2pdf " + ps.toStdString() + " " + pdf.toStdString() + " 2>&1", &rc);
    ASSERT_EQ(rc, 0);
    const auto words = popplerWords(pdf.toStdString());
    QFile in(pdf);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(std::string(bytes.constData(), size_t(bytes.size())), &doc), 0);
    const float k = 65536.0f / 72.0f;
    int compared = 0;
    for (const PdfTextRun &run : texts(doc)) {
        for (const std::string word : {"Alpha", "Bravo", "Charlie"}) {
            if (utf8(run.text).rfind(word, 0) != 0)
                continue;
            auto it = words.find(word);
            ASSERT_NE(it, words.end()) << word;
            EXPECT_NEAR(run.x / k, it->second.xMin, 0.6) << word;
            EXPECT_LT(-run.y / k, it->second.yMax + 0.01) << word;
            EXPECT_GT(-run.y / k, it->second.yMin) << word;
            compared++;
        }
    }
    // ps2pdf joins the first line into one string: its run starts at Alpha.
    EXPECT_EQ(compared, 2) << dump(doc);
    EXPECT_EQ(allText(doc), u"Alpha BravoCharlie");
}

TEST_F(PdfTest, OnlyTheRenderModesPopplerInksShowText)
{
    // "Hello" in each render mode, then "World" in mode 0 on the same line: a run for "Hello"
    // exactly when pdftoppm puts ink where it stands, and "World" always where the advance puts it.
    int32_t worldX = -1;
    for (int mode = 0; mode <= 7; mode++) {
        const std::string bytes = PdfTest_pageBytes("BT /F1 72 Tf 100 600 Td " + std::to_string(mode) +
                                                    " Tr 2 w (Hello) Tj 0 Tr (World) Tj ET");
        const std::string name = "/mode" + std::to_string(mode);
        const QString path = sandbox.writeFile(QString::fromStdString(name + ".pdf"),
                                               QByteArray(bytes.data(), int(bytes.size())));
        int rc = 0;
        const std::string out = sandbox.path(QString::fromStdString(name)).toStdString();
        PdfTest_run("pdftoppm -r 36 -gray -singlefile " + path.toStdString() + " " + out + " 2>&1", &rc);
        ASSERT_EQ(rc, 0);
        std::ifstream in(out + ".pgm", std::ios::binary);
        std::string magic;
        int w = 0, h = 0, maxval = 0;
        in >> magic >> w >> h >> maxval;
        in.get();
        ASSERT_EQ(magic, "P5");
        std::vector<uint8_t> px(size_t(w * h));
        in.read(reinterpret_cast<char *>(px.data()), std::streamsize(px.size()));
        // "Hello" spans about 100 to 270 points: columns 50 to 135 at 36 dpi; stay inside it.
        bool inked = false;
        for (int y = 0; y < h; y++)
            for (int x = 52; x < 125; x++)
                inked = inked || px[size_t(y * w + x)] < 128;

        Edr_Doc *doc = nullptr;
        ASSERT_EQ(open(bytes, &doc), 0);
        bool hello = false;
        for (const PdfTextRun &run : texts(doc)) {
            hello = hello || run.text == u"Hello";
            if (run.text == u"World") {
                if (worldX < 0)
                    worldX = run.x;
                EXPECT_EQ(run.x, worldX) << "mode " << mode;
            }
        }
        EXPECT_EQ(hello, inked) << "mode " << mode;
        EXPECT_EQ(inked, mode != 3 && mode != 7) << "poppler, mode " << mode;
    }
    EXPECT_GT(worldX, 0);
}
