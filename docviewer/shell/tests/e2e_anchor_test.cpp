// The real program under Xvfb, places within a page: a page opened at an address that names a
// place in it ("#x", from the settings or the command line) shows that place at the top of the
// window rather than the page's top; a link on the page to a place on it, clicked, brings the
// place there; and a page left scrolled down comes back there with the back key.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

class ViewerAnchor : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, xdotool or ImageMagick's import");
        ViewerFixture::SetUp();
    }
    // Without a window manager the main window (named after the program) is given the focus by
    // hand, so the keys go to it (without it, one key in a few was lost on a loaded machine).
    void focusMain()
    {
        for (const QString &w : xdotool({"search", "--pid", QString::number(viewer.processId()), "--name", "docviewer"})
                                    .split(QChar(10), Qt::SkipEmptyParts))
            xdotool({"windowfocus", w});
    }
    // The settings store as the program writes it (UTF-16 with a byte-order mark).
    void writeSettings(const QString &text)
    {
        QByteArray bytes("\xff\xfe", 2);
        bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        QFile zqk(penv.value("KELVO_LOCAL_DOWNLOAD_PATH") + "/appwrite/docviewer/zqk");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(zqk).path()));
        ASSERT_TRUE(zqk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zqk.write(bytes);
        zqk.close();
    }
};

// Where the window's document view starts (below the title band).
enum { VIEW_TOP = 24 };

// A link at the top of a long page; 3,000 pixels down a red block with the id the link names.
const char kPage[] = "<html><body style='margin:0'>"
                     "<p style='font-size:40px;margin:0'><a href='#x'>Link</a></p>"
                     "<div style='height:3000px'></div>"
                     "<div id='x' style='background:#ff0000;height:100px'></div>"
                     "<div style='height:2000px'></div></body></html>";

bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// The rows of the column that show the red block: the first (-1 none) and how many.
std::pair<int, int> redRows(const QImage &img, int x)
{
    int first = -1, count = 0;
    for (int y = VIEW_TOP; y < img.height(); y++)
        if (isRed(img.pixelColor(x, y))) {
            first = first < 0 ? y : first;
            count++;
        }
    return {first, count};
}

// The whole block shows at the top of the view: its first row there and all its rows below.
bool blockAtTop(const QImage &img)
{
    const std::pair<int, int> rows = redRows(img, 120);
    return rows.first >= VIEW_TOP && rows.first <= VIEW_TOP + 3 && rows.second >= 95;
}

// The link's blue text at the page's top.
bool linkShows(const QImage &img)
{
    for (int y = VIEW_TOP; y < VIEW_TOP + 50; y++)
        for (int x = 0; x < 100; x++) {
            const QColor c = img.pixelColor(x, y);
            if (c.blue() > 150 && c.red() < 100)
                return true;
        }
    return false;
}

} // namespace

// The start page, by the settings, is the page's address with "#x": the window shows the block at
// its top, not the page's link. Before, every page opened at its top.
TEST_F(ViewerAnchor, APageOpenedAtAPlaceShowsIt)
{
    sandbox.writeFile("page.html", kPage);
    // Start-page mode 48: the home page, here the page at its place.
    const QString home = "file://root" + QDir(sandbox.root()).canonicalPath() + "/page.html#x";
    ASSERT_NO_FATAL_FAILURE(writeSettings(
        QStringLiteral("[default]\nUserFlags=%1\nUserHome=%2\n").arg((0x1d01e52 & ~0x70) | 0x30).arg(home)));
    start({});
    std::pair<int, int> rows{-1, 0};
    const QImage img = waitForScreen([&] { return screenshot("anchor-opened"); }, [&](const QImage &i) {
        rows = redRows(i, 120);
        return blockAtTop(i);
    });
    ASSERT_FALSE(img.isNull()) << "the block is not at the top of the view (first red row " << rows.first << ", "
                               << rows.second << " rows)";
    EXPECT_FALSE(linkShows(img)) << "the page's top shows";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// The page opened at its top; a click on its link to "#x" brings the block to the top of the view.
TEST_F(ViewerAnchor, AClickedLinkToAPlaceOnThePageGoesThere)
{
    sandbox.writeFile("page.html", kPage);
    start({"page.html"});
    const QImage top = waitForScreen([&] { return screenshot("anchor-top"); }, linkShows);
    ASSERT_FALSE(top.isNull()) << "the link does not show";
    EXPECT_EQ(redRows(top, 120).first, -1) << "the block shows before the click";
    // The first pointer events after the window appears can be lost on a loaded machine: the click
    // is repeated until the view moves.
    QImage moved;
    std::pair<int, int> rows{-1, 0};
    for (int attempt = 0; attempt < 8 && moved.isNull(); attempt++) {
        xdotool({"mousemove", "30", QString::number(VIEW_TOP + 25), "click", "1"});
        moved = waitForScreen([&] { return screenshot("anchor-clicked"); }, [&](const QImage &img) {
            rows = redRows(img, 120);
            return blockAtTop(img);
        }, std::chrono::seconds(20));
    }
    ASSERT_FALSE(moved.isNull()) << "the click did not bring the block to the top (first red row " << rows.first
                                 << ", " << rows.second << " rows)";
    EXPECT_FALSE(linkShows(moved)) << "the page's top still shows";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// The command line names a place in the page: "page.html#x" opens page.html at the block, since no
// file is named "page.html#x"; a file that has the whole name is opened as named instead.
TEST_F(ViewerAnchor, ACommandLinePlaceOpensThePageThere)
{
    sandbox.writeFile("page.html", kPage);
    start({"page.html#x"});
    std::pair<int, int> rows{-1, 0};
    const QImage img = waitForScreen([&] { return screenshot("anchor-command-line"); }, [&](const QImage &i) {
        rows = redRows(i, 120);
        return blockAtTop(i);
    });
    ASSERT_FALSE(img.isNull()) << "the block is not at the top of the view (first red row " << rows.first << ", "
                               << rows.second << " rows)";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

TEST_F(ViewerAnchor, AFileNamedWithAHashIsOpenedAsNamed)
{
    // "report" is a file too, so "report#2.html" could name a place in it: the file that has the
    // whole name is the one opened.
    sandbox.writeFile("report", "plain text, not the page");
    sandbox.writeFile("report#2.html", kPage);
    start({"report#2.html"});
    const QImage img = waitForScreen([&] { return screenshot("anchor-hash-file"); }, linkShows);
    ASSERT_FALSE(img.isNull()) << "the file named with the hash did not show";
    EXPECT_EQ(redRows(img, 120).first, -1) << "the page opened at a place";
}

// A file named "page.html#x" beside a page.html is the one opened, and as a page: its type is the
// extension before the "#". Its content has no html, head or body tag, so only its name says HTML
// (before, the name's extension read "html#x", and the markup showed as text).
TEST_F(ViewerAnchor, AFileNamedPageHtmlHashXOpensAsAPage)
{
    sandbox.writeFile("page.html", kPage);
    sandbox.writeFile("page.html#x", "<div style='background:#ff0000;height:100px;margin:0'></div><p>named</p>");
    start({"page.html#x"});
    std::pair<int, int> rows{-1, 0};
    const QImage img = waitForScreen([&] { return screenshot("anchor-named-page"); }, [&](const QImage &i) {
        rows = redRows(i, 120);
        return rows.first >= VIEW_TOP && rows.second >= 90;
    });
    ASSERT_FALSE(img.isNull()) << "the file named page.html#x did not show as a page (first red row " << rows.first
                               << ", " << rows.second << " rows)";
    EXPECT_FALSE(linkShows(img)) << "page.html opened instead";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

namespace {

enum { BAND = 100, BANDS = 40 };

// Band i's colour: no two of the forty are alike (each pair differs by more than 24 in a channel).
QColor bandColour(int i) { return QColor((i * 53) % 256, (255 - i * 29 % 256 + 256) % 256, (i * 97 + 40) % 256); }

// Forty bands of 100 pixels, each a link to other.html in a colour of its own, so the colours in
// the view tell where on the page it stands.
QString bandsPage()
{
    QString html = "<html><body style='margin:0'>";
    for (int i = 0; i < BANDS; i++)
        html += QString("<a href='other.html' style='display:block;height:%1px;background:%2'></a>")
                    .arg(BAND)
                    .arg(bandColour(i).name());
    return html + "</body></html>";
}

bool near(QRgb p, int r, int g, int b)
{
    return std::abs(qRed(p) - r) < 12 && std::abs(qGreen(p) - g) < 12 && std::abs(qBlue(p) - b) < 12;
}

// Where the view stands on the bands page, from its content: the page row shown at the view's top,
// read from the band colours down the middle column of the view's upper rows (below the title
// band, above where the page strip comes up at the bottom). That column always spans a band's
// edge. -1 when it is not one stretch of the page: another page, or a frame drawn in part (its
// upper rows the new place, its lower rows the old one).
int pagePosition(const QImage &img)
{
    const int first = VIEW_TOP + 4, last = VIEW_TOP + 180;
    if (img.isNull() || img.height() <= last)
        return -1;
    int position = -1, previous = -1;
    for (int y = first; y < last; y++) {
        const QRgb p = img.pixel(120, y);
        int band = -1;
        for (int i = 0; i < BANDS && band < 0; i++) {
            const QColor c = bandColour(i);
            if (near(p, c.red(), c.green(), c.blue()))
                band = i;
        }
        if (band < 0 || (previous >= 0 && band != previous && band != previous + 1))
            return -1;
        if (previous >= 0 && band == previous + 1) {
            const int here = band * BAND - (y - VIEW_TOP);
            if (position >= 0 && here != position)
                return -1;
            position = here;
        }
        previous = band;
    }
    return position;
}

} // namespace

// The page scrolled well down, left by a link for another page, and reached again with the back
// key: it comes back where it was left, not at its top. The page key is sent one at a time, each
// waited for until the view shows its move (a key moves the view once), so no key still waits when
// the place left is read.
TEST_F(ViewerAnchor, BackBringsAPageLeftScrolledDownBackWhereItWas)
{
    sandbox.writeFile("page.html", bandsPage().toUtf8());
    sandbox.writeFile("other.html", "<html><body style='margin:0'><p style='font-size:30px'>other</p></body></html>");
    start({"page.html"});
    const QImage top = waitForScreen([&] { return screenshot("history-top"); },
                                     [&](const QImage &i) { return pagePosition(i) == 0; });
    ASSERT_FALSE(top.isNull()) << "the page's first band does not show at the top";
    // Down several screens with the page key. A key that shows no move in a long wait was lost,
    // and is sent again.
    int left = 0;
    for (int key = 0; key < 4; key++) {
        const int before = left;
        for (int attempt = 0; attempt < 4 && left == before; attempt++) {
            focusMain();
            xdotool({"key", "Next"});
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (left == before && std::chrono::steady_clock::now() < deadline) {
                const int now = pagePosition(screenshot("history-scrolled"));
                if (now > before)
                    left = now;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        ASSERT_GT(left, before) << "page key " << key + 1 << " did not move the view";
    }
    // Where the view stands as it is left: a key sent again after a long wait may have moved it
    // once more.
    waitForScreen([&] { return screenshot("history-scrolled"); }, [&](const QImage &i) {
        const int now = pagePosition(i);
        left = now >= 0 ? now : left;
        return now >= 0;
    });
    // A band is a link: a click leaves the page for the other one.
    const QImage other = actUntilScreen(
        [&] { xdotool({"mousemove", "120", QString::number(VIEW_TOP + 100), "click", "1"}); },
        [&] { return screenshot("history-other"); },
        [&](const QImage &i) { return near(i.pixel(120, VIEW_TOP + 150), 255, 255, 255); });
    ASSERT_FALSE(other.isNull()) << "the link did not open the other page";
    // Back: the page again, where it was left. The key is sent again only while the other page
    // still shows.
    int back = -1;
    for (int attempt = 0; attempt < 4 && back < 0; attempt++) {
        focusMain();
        xdotool({"key", "XF86Back"});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (back < 0 && std::chrono::steady_clock::now() < deadline) {
            back = pagePosition(screenshot("history-back"));
            if (back < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    }
    ASSERT_GE(back, 0) << "the back key did not bring the page back";
    // The page may show before it is put back where it was left.
    if (back != left)
        waitForScreen([&] { return screenshot("history-back"); }, [&](const QImage &i) {
            back = pagePosition(i);
            return back == left;
        });
    EXPECT_EQ(back, left) << "the page did not come back where it was left";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}
