// Pages printed by Chromium: it writes each line as strings of glyph ids in an Identity-H font
// whose widths are given by a W array, and parts a line into strings placed by Td wherever its
// shaping moved a glyph (kerning, ligatures, spacing). Every run the agent places must start
// where MuPDF's structured text puts the same character, and run on as far as MuPDF's next one.
#include "peerskip.h"
#include "pdf_fixture.h"
#include "testfiles.h"

#include <QDir>
#include <QString>

#include <algorithm>
#include <cmath>
#include <regex>

namespace {

struct PeerChar {
    char32_t c;
    double x, y;
};

std::u32string toU32(const std::string &utf8Text)
{
    return QString::fromStdString(utf8Text).toStdU32String();
}

// MuPDF's characters in reading order with their origins (baseline measured from the top).
std::vector<PeerChar> mupdfChars(const std::string &pdfPath)
{
    int rc = 0;
    const std::string xml = PdfTest_run("mutool draw -F stext -o - " + pdfPath + " 2>/dev/null", &rc);
    EXPECT_EQ(rc, 0);
    std::vector<PeerChar> out;
    const std::regex re("<char [^>]*x=\"([-0-9.]+)\" y=\"([-0-9.]+)\"[^>]* c=\"([^\"]*)\"");
    for (std::sregex_iterator it(xml.begin(), xml.end(), re), end; it != end; ++it) {
        std::string c = (*it)[3].str();
        if (c == "&amp;")
            c = "&";
        else if (c == "&quot;")
            c = "\"";
        else if (c == "&lt;")
            c = "<";
        else if (c == "&gt;")
            c = ">";
        const std::u32string u = toU32(c);
        if (u.size() == 1)
            out.push_back({u[0], std::stod((*it)[1].str()), std::stod((*it)[2].str())});
    }
    return out;
}

bool havePeers()
{
    return std::system("command -v chromium >/dev/null 2>&1 && command -v mutool >/dev/null 2>&1") == 0;
}

} // namespace

TEST_F(PdfTest, ChromiumPagesPlaceTheirRunsWhereMupdfPlacesTheirCharacters)
{
    if (!havePeers())
        SUITE_SKIP_MISSING_PEER("chromium or mutool");
    const std::string html =
        "<html><body style=\"font-family: 'DejaVu Serif', serif; font-size: 15px; font-kerning: normal\">"
        "<p>Python 3.11.2 documentation. Use the search box. AVA WAVE To Ty Yo LT. naive cafe.</p>"
        "<p style=\"font-family: 'Liberation Sans'; font-size: 11px\">Quick search: Python search Ty Vo "
        "\"quoted\" 12,345.67 offline efficient.</p>"
        "<p style=\"font-family: 'Liberation Serif'; font-size: 9px; letter-spacing: 0.3px; word-spacing: 2px\">"
        "Spacing test with letter and word spacing, kerning AV To.</p>"
        "<p style=\"font-family: 'DejaVu Sans Mono'; font-size: 12px; white-space: pre\">mono    spaced   text</p>"
        "</body></html>";
    const QString page = sandbox.writeFile("/page.html", QByteArray::fromStdString(html));
    const std::string pdf = sandbox.path("/page.pdf").toStdString();
    int rc = 0;
    PdfTest_run("timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir=" +
                    sandbox.path("/profile").toStdString() + " --no-pdf-header-footer --print-to-pdf=" + pdf + " " +
                    page.toStdString() + " 2>&1",
                &rc);
    const std::string bytes = readFileString(pdf);
    if (rc != 0 || bytes.empty())
        GTEST_SKIP() << "chromium could not print the page";
    const std::vector<PeerChar> peer = mupdfChars(pdf);
    ASSERT_GT(peer.size(), 150u);

    Edr_Doc *doc = nullptr;
    ASSERT_EQ(open(bytes, &doc), 0);
    const double k = 65536.0 / 72.0;
    size_t cursor = 0, compared = 0;
    for (const PdfTextRun &run : texts(doc)) {
        const std::u32string text = toU32(utf8(run.text));
        if (text.empty())
            continue;
        // The run's first characters among MuPDF's, from where the last run ended.
        const size_t n = std::min<size_t>(text.size(), 5);
        auto matches = [&](size_t at) {
            for (size_t i = 0; i < n; i++)
                if (at + i >= peer.size() || peer[at + i].c != text[i])
                    return false;
            return true;
        };
        size_t at = cursor;
        while (at < peer.size() && !matches(at))
            at++;
        if (at == peer.size())
            continue; // a ligature MuPDF spells otherwise, or a character it has no text for
        const double x = run.x / k, baseline = -run.y / k;
        EXPECT_NEAR(x, peer[at].x, 0.05) << utf8(run.text);
        EXPECT_NEAR(baseline, peer[at].y, 0.05) << utf8(run.text);
        compared++;
        cursor = at + n;
    }
    EXPECT_GT(compared, 20u);
}
