// The real program under Xvfb, the document view's own controls: with a page taller than the
// window the scroll bar shows at the right edge with its thumb at the top, and dragging the thumb
// brings the page's end into view; a finger held on a link shows the link's address under it.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"
#include "wait.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMap>
#include <algorithm>
#include <cstring>
#include <thread>

namespace {

class ViewerView : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, xdotool or ImageMagick's import");
        ViewerFixture::SetUp();
    }
};

// The bar's column: the thumb is mid grey (its caps a little darker), the track light grey.
enum { BAR_X = 237, VIEW_TOP = 24 };
bool isThumb(const QColor &c)
{
    return qAbs(c.red() - 0x7c) < 16 && qAbs(c.green() - 0x7c) < 16 && qAbs(c.blue() - 0x7c) < 16;
}
bool isTrack(const QColor &c)
{
    return qAbs(c.red() - 0xd8) < 12 && qAbs(c.green() - 0xd8) < 12 && qAbs(c.blue() - 0xd8) < 12;
}

// The rows of the bar's column that show the thumb: first and last, or -1.
std::pair<int, int> thumbRows(const QImage &img)
{
    int first = -1, last = -1;
    for (int y = VIEW_TOP; y < img.height(); y++)
        if (isThumb(img.pixelColor(BAR_X, y))) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

int firstRedRow(const QImage &img, int x)
{
    for (int y = VIEW_TOP; y < img.height(); y++) {
        const QColor c = img.pixelColor(x, y);
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60)
            return y;
    }
    return -1;
}

} // namespace

TEST_F(ViewerView, ATallPageShowsTheBarAndDraggingTheThumbScrollsIt)
{
    // About 1100 pixels of page: the text at the top, a white gap, then a red block to the end.
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p>Top</p><div style='height:400px'></div>"
                                   "<div style='background:#ff0000;height:600px'></div></body></html>");
    start({"page.html"});
    std::pair<int, int> top{-1, -1};
    const QImage first = waitForScreen([&] { return screenshot("bar-top"); }, [&](const QImage &i) {
        top = thumbRows(i);
        // The track down to just above the pull-up bar's handle.
        return top.first >= 0 && top.first < VIEW_TOP + 8 && isTrack(i.pixelColor(BAR_X, HANDLE_DOWN_Y - 10));
    });
    ASSERT_FALSE(first.isNull()) << "no scroll bar with its thumb at the top (thumb rows " << top.first << "-"
                                 << top.second << ")";
    EXPECT_EQ(firstRedRow(first, 40), -1) << "the page's end shows before any scrolling";
    EXPECT_FALSE(isThumb(first.pixelColor(BAR_X - 10, VIEW_TOP + 10))) << "the bar is wider than its column";
    // Nothing of the bar reads as ink on the page (the other screenshot tests count dark pixels).
    for (int y = VIEW_TOP; y < 285; y++)
        EXPECT_GE(qGray(first.pixel(BAR_X, y)), 100) << "row " << y;
    const int length = top.second - top.first + 1;
    EXPECT_GT(length, 30);
    EXPECT_LT(length, 160) << "the thumb shows more than the page's share in view";

    // The thumb taken at its middle and pulled to the bottom of the window. The first pointer
    // events after the window appears can be lost on a loaded machine: the drag is repeated until
    // the page moves (each repeat starts from where the thumb then is).
    int red = -1;
    std::pair<int, int> moved = top;
    for (int attempt = 0; attempt < 8 && red <= 0; attempt++) {
        const int grip = (moved.first + moved.second) / 2;
        QStringList args = {"mousemove", QString::number(BAR_X), QString::number(grip), "mousedown", "1"};
        for (int i = 1; i <= 10; i++)
            args << "sleep" << "0.03" << "mousemove" << QString::number(BAR_X) << QString::number(grip + 30 * i);
        args << "sleep" << "0.3" << "mouseup" << "1";
        xdotool(args);
        waitForScreen([&] { return screenshot("bar-dragged"); }, [&](const QImage &img) {
            red = firstRedRow(img, 40);
            moved = thumbRows(img);
            return red > 0;
        }, std::chrono::seconds(20));
    }
    ASSERT_GT(red, 0) << "dragging the thumb did not bring the page's end into view";
    // The thumb is where the view now is: at the bottom of the bar.
    const QImage end = waitForScreen([&] { return screenshot("bar-end"); }, [&](const QImage &i) {
        moved = thumbRows(i);
        return moved.first > top.first + 100;
    });
    EXPECT_FALSE(end.isNull()) << "the thumb did not follow the page (rows " << moved.first << "-" << moved.second << ")";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

bool isLabelRed(const QColor &c) { return qAbs(c.red() - 0xc0) < 16 && c.green() < 24 && c.blue() < 24; }

TEST_F(ViewerView, AFingerOnALinkShowsItsAddressUnderIt)
{
    // A large link at the top of the page; it leads to a place on the same page, so a tap stays.
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p style='font-size:40px;margin:0'>"
                                   "<a href='#end'>Link</a></p><p id='end'>End</p></body></html>");
    start({"page.html"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("label-0"); },
                               [](const QImage &i) {
                                   for (int y = VIEW_TOP; y < VIEW_TOP + 50; y++)
                                       for (int x = 0; x < 100; x++)
                                           if (i.pixelColor(x, y).blue() > 150 && i.pixelColor(x, y).red() < 100)
                                               return true;
                                   return false;
                               })
                     .isNull())
        << "the link does not show";
    // The press is held while the screen is looked at (repeated: the first pointer events after
    // the window appears can be lost on a loaded machine).
    const int px = 40, py = VIEW_TOP + 25;
    int redRows = 0;
    QImage held;
    for (int attempt = 0; attempt < 8 && redRows == 0; attempt++) {
        xdotool({"mousemove", QString::number(px), QString::number(py), "mousedown", "1"});
        waitForScreen([&] { return screenshot("label-held"); }, [&](const QImage &img) {
            held = img;
            redRows = 0;
            for (int y = py + 1; y < held.height(); y++)
                redRows += isLabelRed(held.pixelColor(px, y));
            return redRows > 0;
        }, std::chrono::seconds(20));
        xdotool({"mouseup", "1"});
    }
    ASSERT_GT(redRows, 8) << "no address bubble under the finger";
    // The bubble lies below the finger, not over it, and holds the address's white text.
    EXPECT_FALSE(isLabelRed(held.pixelColor(px, py)));
    int white = 0;
    for (int y = py + 12; y < py + 40; y++)
        for (int x = 0; x < 240; x++)
            white += isLabelRed(held.pixelColor(x, y - 1)) && qGray(held.pixel(x, y)) > 200;
    EXPECT_GT(white, 10) << "no text in the bubble";
    // The address in full: the page's own address with the fragment is much wider than "#end".
    int left = 240, right = -1;
    for (int x = 0; x < 240; x++)
        if (isLabelRed(held.pixelColor(x, py + 14)))
            left = qMin(left, x), right = qMax(right, x);
    EXPECT_GT(right - left, 100) << "the bubble does not hold the link's full address";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// The rows of a screenshot's band that hold ink: first and last, or -1.
std::pair<int, int> inkRows(const QImage &img, const QRect &band)
{
    int first = -1, last = -1;
    for (int y = band.top(); y <= band.bottom() && y < img.height(); y++)
        for (int x = band.left(); x <= band.right(); x++)
            if (qGray(img.pixel(x, y)) < 96) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    return {first, last};
}

// The text-size choice of the settings ("Core", "DefaultLayout") sets the size pages are laid out
// at: the same line is much taller with "Large" than with "Small".
TEST_F(ViewerView, TheTextSizeChoiceSetsThePageText)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p style='margin:0'>Hello viewer</p></body></html>");
    int height[2] = {0, 0};
    const char *const choices[] = {"Small", "Large"};
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(choices[i]);
        // The settings store as the program writes it (UTF-16 with a byte-order mark), in the
        // program's own writable folder.
        const QString text = QString("[Core]\nDefaultLayout=%1\n").arg(choices[i]);
        QByteArray bytes("\xff\xfe", 2);
        bytes.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
        const QString folder = penv.value("KELVO_LOCAL_DOWNLOAD_PATH") + "/appwrite/docviewer";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile zqk(folder + "/zqk");
        ASSERT_TRUE(zqk.open(QIODevice::WriteOnly | QIODevice::Truncate));
        zqk.write(bytes);
        zqk.close();
        start({"page.html"});
        std::pair<int, int> rows{-1, -1};
        const QImage img = waitForScreen([&] { return screenshot(QString("textsize-%1").arg(choices[i])); },
                                         [&](const QImage &s) {
                                             // The page shows: paper below the line.
                                             rows = inkRows(s, QRect(0, VIEW_TOP + 1, 200, 100));
                                             return rows.first >= 0 && rows.second < VIEW_TOP + 80 &&
                                                    qGray(s.pixel(100, 200)) > 240;
                                         });
        ASSERT_FALSE(img.isNull()) << "the line does not show";
        height[i] = rows.second - rows.first + 1;
        viewer.kill();
        viewer.waitForFinished(30000);
    }
    // 9 points against 15: the large line is about two thirds taller.
    EXPECT_GT(height[0], 5);
    EXPECT_GT(height[1] * 10, height[0] * 14) << "small " << height[0] << " px, large " << height[1] << " px";
}

namespace {
int redPixels(const QImage &img)
{
    int n = 0;
    for (int y = VIEW_TOP; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++) {
            const QColor c = img.pixelColor(x, y);
            n += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    return n;
}
// The box over white paper: pink, half of 0xf094f0 over white.
bool isBoxOverPaper(const QColor &c)
{
    return c.red() > 230 && c.green() > 180 && c.green() < 220 && c.blue() > 230;
}
} // namespace

// A zoom drag (the second press of a double click) that turns sideways draws the zoom box; its
// release zooms the box's content to the window's width.
TEST_F(ViewerView, ASidewaysZoomDragDrawsTheBoxAndZoomsIntoIt)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div style='height:100px'></div>"
                                   "<div style='background:#ff0000;width:60px;height:40px;margin-left:60px'></div>"
                                   "</body></html>");
    start({"page.html"});
    // The gesture waits for the page laid out for the window: the page is first laid out for the
    // whole screen, before the window's own size request is applied, and then again for the
    // window, which on a loaded machine comes seconds later, after the viewer has reported the
    // load. Laid out for the window this short page fits and shows no scroll bar; the first
    // layout, taller than the view, shows one once the size has applied.
    ASSERT_TRUE(waitForVisit("page.html")) << "the viewer never reported the page loaded";
    int before = 0;
    ASSERT_FALSE(waitForScreen([&] { return screenshot("zoombox-0"); }, [&](const QImage &i) {
                     before = redPixels(i);
                     for (int y = VIEW_TOP + 1; y < 285; y++) /* below the frame's top line */
                         if (isThumb(i.pixelColor(BAR_X, y)) || isTrack(i.pixelColor(BAR_X, y)))
                             return false;
                     return before > 2000;
                 }).isNull())
        << "the block does not show, or not without a scroll bar";
    // Double click at (40, 100), then sideways to the right while held: a box 120 wide from the
    // press. The screen is looked at while the finger still holds it.
    auto pinkRows = [](const QImage &img) {
        int n = 0;
        for (int y = 110; y < 200; y++)
            n += isBoxOverPaper(img.pixelColor(50, y));
        return n;
    };
    // The gesture is made again only while no box has shown: the first pointer events after the
    // window appears may be lost, and the program tells a double click by the time it reads the
    // second press (a busy machine can hold it up past the interval; the press is then a drag of
    // its own). Each try waits long for the box before letting go: a box that showed only after
    // the release would zoom the page, and a further try on the zoomed page would zoom it again.
    int pink = 0, after = before;
    for (int attempt = 0; attempt < 6 && pink == 0; attempt++) {
        QStringList args = {"mousemove", "40", "100", "click", "1", "mousedown", "1"};
        for (int i = 1; i <= 6; i++)
            args << "sleep" << "0.03" << "mousemove" << QString::number(40 + 20 * i) << "104";
        xdotool(args);
        waitForScreen([&] { return screenshot("zoombox-held"); },
                      [&](const QImage &i) { return (pink = pinkRows(i)) > 20; }, std::chrono::seconds(40));
        xdotool({"sleep", "0.1", "mouseup", "1"});
        if (pink > 0)
            break;
        // Nothing may be left to come of this try: a page that zoomed all the same had its box
        // shown after all, only too late to be seen.
        after = redPixels(screenshot("zoombox-missed"));
        ASSERT_LT(after, 3 * before) << "the page zoomed, but its box did not show within 40 s of the press";
    }
    ASSERT_GT(pink, 20) << "no zoom box under the finger";
    // The release zooms into the box; the passes at the new scale may be slow to come.
    waitForScreen([&] { return screenshot("zoombox-in"); },
                  [&](const QImage &i) { return (after = redPixels(i)) >= 3 * before; });
    EXPECT_GE(after, 3 * before) << "the box's release did not zoom into it";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// Saving the active link's target: a press on a link that slides away (no tap, so the link is not
// followed) makes it the active link; Return asks whether to save it, naming the file; yes copies
// the target into the download folder and says so.
TEST_F(ViewerView, ReturnSavesThePressedLinksTargetAfterAskingFirst)
{
    const QByteArray data = "the link's target, saved byte for byte\n" + QByteArray(5000, 'x') + "\nend\n";
    sandbox.writeFile("data.txt", data);
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p style='font-size:40px;margin:0'>"
                                   "<a href='data.txt'>Link</a></p><div style='height:800px'></div></body></html>");
    start({"page.html"});
    const QString saved = penv.value("KELVO_LOCAL_DOWNLOAD_PATH") + "/data.txt";
    ASSERT_FALSE(QFile::exists(saved));
    ASSERT_FALSE(waitForScreen([&] { return screenshot("save-0"); },
                               [](const QImage &i) { return qGray(i.pixel(100, 200)) > 240 && i.pixelColor(20, 50).blue() > 150; })
                     .isNull())
        << "the link does not show";
    auto windows = [&](const QString &name) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        p.setProcessEnvironment(e);
        p.start("xdotool", {"search", "--onlyvisible", "--name", name});
        p.waitForFinished(10000);
        return QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    };
    bool asked = false;
    for (int attempt = 0; attempt < 6 && !asked; attempt++) {
        // Pressed on the link and slid down: a drag, not a tap.
        QStringList args = {"mousemove", "40", "50", "mousedown", "1"};
        for (int i = 1; i <= 6; i++)
            args << "sleep" << "0.03" << "mousemove" << "40" << QString::number(50 + 10 * i);
        args << "sleep" << "0.2" << "mouseup" << "1";
        xdotool(args);
        for (const QString &w : windows("docviewer"))
            xdotool({"windowfocus", w});
        xdotool({"key", "Return"});
        asked = waitUntil([&] { return !windows("Document Viewer").isEmpty(); }, 20000, 200);
    }
    ASSERT_TRUE(asked) << "Return did not ask about saving the link's target";
    screenshot("save-asked");
    EXPECT_FALSE(QFile::exists(saved)) << "written before the user agreed";
    // A question takes no answer from Return: the user touches its OK key (the right half of the
    // key bar along the dialog's foot); then the message that it was saved.
    for (const QString &w : windows("Document Viewer")) {
        QProcess p;
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DISPLAY", display);
        p.setProcessEnvironment(e);
        p.start("xdotool", {"getwindowgeometry", "--shell", w});
        p.waitForFinished(10000);
        QMap<QString, int> g;
        for (const QString &line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n')) {
            const QStringList kv = line.split('=');
            if (kv.size() == 2)
                g[kv[0]] = kv[1].toInt();
        }
        const int x = g.value("X"), y = g.value("Y"), width = g.value("WIDTH"), height = g.value("HEIGHT");
        if (width > 0 && height > 0)
            xdotool({"mousemove", QString::number(x + width * 3 / 4), QString::number(y + height - 6), "click", "1"});
    }
    const bool done = waitUntil(
        [&] {
            QFile f(saved);
            return f.open(QIODevice::ReadOnly) && f.readAll() == data;
        },
        60000, 200);
    EXPECT_TRUE(done) << "the target was not saved whole into the download folder";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// In full screen a corner button shows at the bottom-right; tapping it brings the normal window
// back (its soft keys along the bottom, the button gone).
TEST_F(ViewerView, TheCornerButtonLeavesFullScreen)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p>Top</p></body></html>");
    start({"page.html"});
    auto isCorner = [](const QImage &i) {
        const QColor c = i.pixelColor(236, 316 - 10); /* above the pull-up bar's handle */
        return qAbs(c.red() - 0x40) < 12 && qAbs(c.green() - 0x40) < 12 && qAbs(c.blue() - 0x40) < 12;
    };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("corner-0"); },
                               [&](const QImage &i) { return qGray(i.pixel(100, 200)) > 240 && !isCorner(i); })
                     .isNull())
        << "the page does not show in the normal window";
    // The "Full screen" soft key in the middle of the bottom row (repeated: the first pointer
    // events after the window appears may be lost).
    bool shown = false;
    for (int attempt = 0; attempt < 6 && !shown; attempt++) {
        xdotool({"mousemove", "120", "305", "click", "1"});
        shown = !waitForScreen([&] { return screenshot("corner-full"); }, isCorner, std::chrono::seconds(20)).isNull();
    }
    ASSERT_TRUE(shown) << "no corner button in full screen";
    bool normal = false;
    for (int attempt = 0; attempt < 6 && !normal; attempt++) {
        xdotool({"mousemove", "228", "298", "click", "1"});
        normal = !waitForScreen([&] { return screenshot("corner-left"); },
                                [&](const QImage &i) { return !isCorner(i); }, std::chrono::seconds(20))
                      .isNull();
    }
    EXPECT_TRUE(normal) << "the corner button did not leave full screen";
    // The soft keys' bar is back along the bottom: ink of its labels there.
    int ink = 0;
    const QImage last = screenshot("corner-end");
    for (int y = 295; y < 318; y++)
        for (int x = 0; x < 60; x++)
            ink += qGray(last.pixel(x, y)) < 96;
    EXPECT_GT(ink, 10) << "no soft keys after leaving full screen";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A PDF of three pages, each filled with its own colour (yellow, green, blue): Page Down scrolls
// to the first page's end, then turns to the second page and on to the third; Page Up comes back;
// the page strip shows the thumbnails and a tap on one goes to its page.
TEST_F(ViewerView, PageKeysTurnThePagesOfAPdf)
{
    const QString pdf = sandbox.root() + "/pages.pdf";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import cairo, sys\n"
                                        "s = cairo.PDFSurface(sys.argv[1], 300, 400)\n"
                                        "c = cairo.Context(s)\n"
                                        "for r, g, b in ((1, 1, 0), (0, 0.8, 0), (0, 0, 1)):\n"
                                        "    c.set_source_rgb(r, g, b); c.paint(); c.show_page()\n"
                                        "s.finish()\n",
                                  pdf});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    start({"pages.pdf"});
    auto colourAt = [](const QImage &i) { return i.pixelColor(120, 200); };
    auto yellow = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    auto green = [](const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; };
    auto blue = [](const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("pages-1"); }, [&](const QImage &i) {
                     return yellow(colourAt(i));
                 }).isNull())
        << "the first page is not shown";
    // Page Down until the wanted page shows (the first press may only scroll, and a key pressed
    // before the window has the focus is lost on a loaded machine). The key is pressed again only
    // once the last press has shown its effect and the screen has come to rest, or has shown
    // none for a long while: a press read late beside a further one would go a page too far.
    auto pressUntil = [&](const char *key, const std::function<bool(const QColor &)> &want, const QString &name) {
        for (int attempt = 0; attempt < 12; attempt++) {
            const QImage before = screenshot(name);
            xdotool({"key", key});
            QImage img = waitForScreen([&] { return screenshot(name); },
                                       [&](const QImage &i) { return want(colourAt(i)) || i != before; },
                                       std::chrono::seconds(20));
            if (!img.isNull() && !want(colourAt(img)))
                img = settledScreen([&] { return screenshot(name); });
            if (!img.isNull() && want(colourAt(img)))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(pressUntil("Next", green, "pages-2")) << "Page Down did not reach the second page";
    ASSERT_TRUE(pressUntil("Next", blue, "pages-3")) << "Page Down did not reach the third page";
    ASSERT_TRUE(pressUntil("Prior", green, "pages-2-again")) << "Page Up did not come back to the second page";
    // The page strip, in the panel the pull-up bar's handle brings up along the bottom, shows the
    // three pages' thumbnails; a tap on the first page's (yellow) goes back to it.
    QPoint thumb(-1, -1);
    ASSERT_TRUE(tapHandleUntil(true, "pages-strip", [&](const QImage &i) {
        for (int y = 220; y < i.height() && thumb.x() < 0; y++)
            for (int x = 0; x < 100 && thumb.x() < 0; x++)
                if (yellow(i.pixelColor(x, y)))
                    thumb = QPoint(x + 3, y + 3);
        return thumb.x() >= 0;
    })) << "no thumbnail of the first page at the bottom left";
    const QImage strip = screenshot("pages-strip");
    // The current page's thumbnail in the middle: green below the translucent box that marks the
    // part on the screen.
    bool middle = false;
    for (int y = thumb.y(); y < strip.height() && !middle; y++)
        middle = green(strip.pixelColor(120, y));
    EXPECT_TRUE(middle) << "the current page's thumbnail is not in the middle";
    bool back = false;
    for (int attempt = 0; attempt < 8 && !back; attempt++) {
        xdotool({"mousemove", QString::number(thumb.x()), QString::number(thumb.y()), "click", "1"});
        back = !waitForScreen([&] { return screenshot("pages-tapped"); }, [&](const QImage &i) {
                    return yellow(colourAt(i));
                }).isNull();
    }
    EXPECT_TRUE(back) << "a tap on the first page's thumbnail did not go to it";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// Twenty pages slow to draw (1,500 faint rings over each), each taller than the window:
// yellow above, blue below, and at the left a band whose colour tells the page (red = page * 4).
// Page Down pressed ten times at 0.3-second steps, faster than a page draws: each press acts on
// what the screen showed, so no page goes by with its lower half unseen, and ten presses (two a
// page) reach the sixth page at most. Before, a press while the lower half was still being drawn
// turned the page, and in some runs the presses ended on the seventh page.
TEST_F(ViewerView, PageDownAtSpeedOnASlowPdfSkipsNothing)
{
    const QString pdf = sandbox.root() + "/slow.pdf";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import cairo, math, random, sys\n"
                                        "s = cairo.PDFSurface(sys.argv[1], 300, 600)\n"
                                        "c = cairo.Context(s)\n"
                                        "random.seed(1)\n"
                                        "for p in range(20):\n"
                                        "    c.set_source_rgb(1, 1, 0); c.rectangle(0, 0, 300, 300); c.fill()\n"
                                        "    c.set_source_rgb(0, 0, 1); c.rectangle(0, 300, 300, 300); c.fill()\n"
                                        "    for half in (0, 300):\n"
                                        "        c.set_source_rgb(p / 64.0, 1 - p / 64.0, 0.5)\n"
                                        "        c.rectangle(0, half + 100, 40, 100); c.fill()\n"
                                        "    c.set_line_width(0.3); c.set_source_rgba(0.5, 0.5, 0.5, 0.3)\n"
                                        "    for i in range(1500):\n"
                                        "        c.arc(random.uniform(50, 290), random.uniform(0, 600),\n"
                                        "              random.uniform(1, 6), 0, 2 * math.pi); c.stroke()\n"
                                        "    c.show_page()\n"
                                        "s.finish()\n",
                                  pdf});
    ASSERT_TRUE(py.waitForFinished(120000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    start({"slow.pdf"});
    // The page the left band's colour names (-1 where no band shows).
    auto pageShown = [](const QImage &i) {
        for (int y = 30; y < 230; y += 4) {
            const QColor c = i.pixelColor(20, y);
            if (std::abs(c.blue() - 128) < 20 && c.red() + c.green() > 230 && c.red() + c.green() < 280)
                return (c.red() * 64 + 128) / 255;
        }
        return -1;
    };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("slow-1"); }, [&](const QImage &i) {
                     return pageShown(i) == 0;
                 }).isNull())
        << "the first page is not shown";
    ASSERT_FALSE(settledScreen([&] { return screenshot("slow-1"); }, std::chrono::seconds(3), std::chrono::seconds(180))
                     .isNull());
    for (const QString &w : xdotool({"search", "--pid", QString::number(viewer.processId()), "--name", "docviewer"})
                                .split(QChar(10), Qt::SkipEmptyParts))
        xdotool({"windowfocus", "--sync", w});
    // The presses' own pace, not a wait for the program.
    for (int i = 0; i < 10; i++) {
        xdotool({"key", "Next"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    // At rest on a drawn page: a page slow to draw can stay blank for longer than the rest waited
    // for on a loaded machine.
    QImage after;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    do
        after = settledScreen([&] { return screenshot("slow-paged"); }, std::chrono::seconds(4),
                              std::chrono::seconds(180));
    while ((after.isNull() || pageShown(after) < 0) && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(after.isNull()) << "the screen did not come to rest";
    const int page = pageShown(after);
    EXPECT_GE(page, 1) << "Page Down did not go on to later pages";
    EXPECT_LE(page, 5) << "ten presses went past pages whose lower half never showed";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A PDF page taller than the window is fitted to the width left of the scroll bar its height
// brings: the red stripe along the page's right edge shows whole, left of the bar. Before, the
// page was fitted to the window's whole width and the bar covered its right edge (of the 8-pixel
// stripe 2 showed).
TEST_F(ViewerView, AFittedPdfPageStaysLeftOfTheScrollBar)
{
    const QString pdf = sandbox.root() + "/tall.pdf";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import cairo, sys\n"
                                        "s = cairo.PDFSurface(sys.argv[1], 300, 600)\n"
                                        "c = cairo.Context(s)\n"
                                        "for p in range(2):\n"
                                        "    c.set_source_rgb(1, 1, 1); c.paint()\n"
                                        "    c.set_source_rgb(1, 0, 0); c.rectangle(290, 0, 10, 600); c.fill()\n"
                                        "    c.show_page()\n"
                                        "s.finish()\n",
                                  pdf});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    start({"tall.pdf"});
    const int barLeft = 240 - 6;
    // The stripe's columns left of the bar, in a row across the page.
    auto stripeShown = [&](const QImage &i) {
        int red = 0;
        for (int x = 0; x < barLeft; x++) {
            const QColor c = i.pixelColor(x, 120);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
        return red;
    };
    const QImage shown = waitForScreen([&] { return screenshot("tall-fit"); },
                                       [&](const QImage &i) { return stripeShown(i) >= 6; }, std::chrono::seconds(90));
    EXPECT_FALSE(shown.isNull()) << "the page's right edge is under the scroll bar: "
                                 << stripeShown(screenshot("tall-fit")) << " columns of its stripe show";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A page as a common documentation theme makes it, its content in a wrapper of "min-width: 995px"
// holding a table whose cells cannot shrink (a grey block 300 pixels wide, then a green one): the
// arrow key Right and a drag to the left pan the page sideways until the green cell shows, as they
// pan down a long page. Before, the page, fitted to the window's width, only ever moved up and
// down, and the second cell could not be reached.
TEST_F(ViewerView, ContentWiderThanTheWindowPansSideways)
{
    sandbox.writeFile("wide.html", "<html><body style='margin:0'><div style='min-width:995px'><table><tr><td>"
                                   "<div style='width:300px;height:30px;background:#808080'></div></td><td>"
                                   "<div style='width:40px;height:40px;background:#00c000'></div></td></tr></table>"
                                   "<p>A paragraph that wraps at the window's width all the same, as long as it is."
                                   "</p></div></body></html>");
    auto greenShows = [](const QImage &i) {
        for (int y = 24; y < 120; y++)
            for (int x = 0; x < 234; x++) {
                const QColor c = i.pixelColor(x, y);
                if (c.green() > 150 && c.red() < 60 && c.blue() < 60)
                    return true;
            }
        return false;
    };
    for (const bool byKey : {true, false}) {
        SCOPED_TRACE(byKey ? "Right" : "a drag");
        start({"wide.html"});
        ASSERT_TRUE(waitForVisit("wide.html")) << "the page did not load";
        const QImage first = waitForScreen([&] { return screenshot("wide-first"); }, [&](const QImage &i) {
            return qGray(i.pixel(100, 40)) > 100 && qGray(i.pixel(100, 40)) < 160;
        });
        ASSERT_FALSE(first.isNull()) << "the wide cell does not show";
        ASSERT_FALSE(greenShows(first)) << "the second cell shows at once: the page is not wider than the window";
        bool reached = false;
        for (int attempt = 0; attempt < 40 && !reached; attempt++) {
            if (byKey) {
                for (const QString &w : xdotool({"search", "--pid", QString::number(viewer.processId()), "--name",
                                                 "docviewer"})
                                            .split(QChar(10), Qt::SkipEmptyParts))
                    xdotool({"windowfocus", "--sync", w});
                xdotool({"key", "Right"});
            } else {
                QStringList args = {"mousemove", "200", "200", "mousedown", "1"};
                for (int i = 1; i <= 8; i++)
                    args << "sleep" << "0.03" << "mousemove" << QString::number(200 - 15 * i) << "200";
                args << "sleep" << "0.3" << "mouseup" << "1";
                xdotool(args);
            }
            reached = !waitForScreen([&] { return screenshot("wide-panned"); }, greenShows, std::chrono::seconds(3))
                           .isNull();
        }
        EXPECT_TRUE(reached) << "the second cell was never reached";
        EXPECT_EQ(viewer.state(), QProcess::Running);
        viewer.kill();
        viewer.waitForFinished(30000);
    }
}

namespace {
// The page area (below the title bar, left of the scroll bar's column): how many of its pixels
// are paper (white or near it) and how many ink or colour. A screen still black before the window
// shows has no paper; a blank page has no ink.
struct PageArea {
    int paper = 0, ink = 0;
};
PageArea pageArea(const QImage &img)
{
    PageArea a;
    for (int y = VIEW_TOP + 4; y < qMin(img.height(), 280); y++)
        for (int x = 4; x < qMin(img.width(), BAR_X - 8); x++) {
            const QColor c = img.pixelColor(x, y);
            const int spread = qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue()));
            if (qGray(c.rgb()) > 230 && spread < 20)
                a.paper++;
            else if (qGray(c.rgb()) < 160 || spread > 60)
                a.ink++;
        }
    return a;
}
} // namespace

// The sample files ./run.sh copies into its run folder (made by the docviewer-data target) open
// in the program and show their content, with no error about them on standard error.
TEST_F(ViewerView, TheSampleFilesShowTheirContent)
{
    const QDir samples(DV_SAMPLES);
    for (const char *name : {"sample.html", "notes.txt", "form.html", "sample.pdf", "picture.png"}) {
        SCOPED_TRACE(name);
        const QString file = samples.filePath(name);
        ASSERT_TRUE(QFileInfo(file).isFile()) << "made by the docviewer-data target";
        start({file});
        PageArea seen;
        const QImage shot = waitForScreen([&] { return screenshot(QString("sample-") + name); },
                                          [&](const QImage &i) {
                                              seen = pageArea(i);
                                              return seen.paper > 5000 && seen.ink > 300;
                                          });
        // The test runs no event loop: a viewer that has ended is noticed only by waiting on it.
        const bool ended = viewer.waitForFinished(0) || viewer.state() == QProcess::NotRunning;
        const int endCode = viewer.exitCode();
        viewer.kill();
        viewer.waitForFinished(30000);
        // What the viewer said is read here, once, so a failure below shows it (the fixture's own
        // report comes after and would find it taken).
        const QByteArray said = viewer.readAllStandardError();
        EXPECT_FALSE(shot.isNull()) << "no page with content: " << seen.paper << " pixels of paper, " << seen.ink
                                    << " of ink or colour; the viewer said:\n"
                                    << said.toStdString();
        EXPECT_FALSE(ended) << "the viewer ended with " << endCode << "; it said:\n" << said.toStdString();
        EXPECT_FALSE(said.contains(name)) << "the program named the file in an error:\n" << said.toStdString();
    }
}

namespace {
// The text lines of the view, top to bottom: runs of rows with dark ink left of the bar, each
// with its first and last row and its rightmost ink.
struct InkLine {
    int top, bottom, right;
};
std::vector<InkLine> inkLines(const QImage &img)
{
    std::vector<InkLine> out;
    bool open = false;
    for (int y = VIEW_TOP + 1; y < img.height() - 32; y++) {
        int right = -1;
        for (int x = 0; x < BAR_X - 5; x++)
            if (qGray(img.pixel(x, y)) < 100)
                right = x;
        if (right < 0) {
            open = false;
            continue;
        }
        if (!open)
            out.push_back({y, y, right});
        open = true;
        out.back().bottom = y;
        out.back().right = std::max(out.back().right, right);
    }
    return out;
}
} // namespace

// Documents read on the 240-pixel screen: a Word letter is paged at the screen's width with its
// text at reading size (not its whole 8.5-inch page shrunk to the screen), plain text wraps its
// long line onto the next (the rest of "The first line of a plain-text file shows at the top of
// the page." comes before "Line 1"), and pre-wrapped HTML keeps each line break.
TEST_F(ViewerView, WordTextAndPreWrappedPagesAreReadableOnTheScreen)
{
    const QDir samples(DV_SAMPLES);
    sandbox.writeFile("prewrap.html", "<html><body><p style=\"white-space:pre-wrap\">alpha\nbeta\ngamma</p>"
                                      "<p>delta\nepsilon</p></body></html>");
    struct Case {
        QString file;
        std::function<bool(const std::vector<InkLine> &)> readable;
    } cases[] = {
        {samples.filePath("letter.doc"),
         [](const std::vector<InkLine> &l) {
             int tallest = 0;
             for (const InkLine &i : l)
                 tallest = std::max(tallest, i.bottom - i.top + 1);
             return l.size() >= 3 && tallest >= 9;
         }},
        {samples.filePath("notes.txt"),
         [](const std::vector<InkLine> &l) { return l.size() >= 4 && l[2].right > 160; }},
        {sandbox.root() + "/prewrap.html",
         [](const std::vector<InkLine> &l) {
             return l.size() >= 4 && l[0].right < 70 && l[1].right < 70 && l[2].right < 70;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        ASSERT_TRUE(QFileInfo(c.file).isFile()) << "made by the docviewer-data target";
        start({c.file});
        std::vector<InkLine> seen;
        const QImage shot = waitForScreen([&] { return screenshot("readable-" + QFileInfo(c.file).baseName()); },
                                          [&](const QImage &i) {
                                              seen = inkLines(i);
                                              return c.readable(seen);
                                          });
        std::string got;
        for (const InkLine &l : seen)
            got += " [" + std::to_string(l.top) + "-" + std::to_string(l.bottom) + " to x " + std::to_string(l.right) + "]";
        EXPECT_FALSE(shot.isNull()) << "text lines seen:" << got;
        viewer.kill();
        viewer.waitForFinished(30000);
    }
}

// A plain-text file of 200 lines is cut into pages taller than the screen: Page Down scrolls down
// the first page and turns onto the next ones until the last line shows. Lines 100 (on the second
// page) and 199 and 200 (the end of the third) are written wide so the screen shows where the
// view is; every other line is short.
TEST_F(ViewerView, PageDownReachesEveryPageOfALongTextFile)
{
    QByteArray text;
    for (int n = 1; n <= 200; n++)
        text += n == 100 || n >= 199 ? QByteArray("WWWWWWWWWWWWWWWWWWWWWW ") + QByteArray::number(n) + "\n"
                                     : "l " + QByteArray::number(n) + "\n";
    sandbox.writeFile("long.txt", text);
    start({"long.txt"});
    // The text lines above the pull-up bar's handle; the red page counter is not ink.
    auto textLines = [](const QImage &img) {
        // inkLines leaves out the 32 rows at the bottom.
        enum { STRIP_TOP = HANDLE_DOWN_Y - 5 - 8 };
        QImage page(img.width(), STRIP_TOP + 33, QImage::Format_RGB32);
        page.fill(Qt::white);
        for (int y = 0; y < qMin(img.height(), (int)STRIP_TOP); y++)
            for (int x = 0; x < img.width(); x++) {
                const QColor c = img.pixelColor(x, y);
                if (qMax(c.red(), qMax(c.green(), c.blue())) - qMin(c.red(), qMin(c.green(), c.blue())) <= 60)
                    page.setPixelColor(x, y, c);
            }
        return inkLines(page);
    };
    enum { WIDE = 110 };
    std::vector<InkLine> seen;
    QImage last = waitForScreen([&] { return screenshot("long-1"); }, [&](const QImage &i) {
        seen = textLines(i);
        return seen.size() >= 10;
    });
    ASSERT_FALSE(last.isNull()) << "the text is not shown";
    for (const InkLine &l : seen)
        EXPECT_LT(l.right, WIDE) << "a wide line on the first screen";
    // A wide line alone between short ones is line 100; two wide lines together end the file.
    auto middle = [](const std::vector<InkLine> &l) {
        for (size_t i = 1; i + 1 < l.size(); i++)
            if (l[i].right >= WIDE && l[i - 1].right < WIDE && l[i + 1].right < WIDE)
                return true;
        return false;
    };
    auto end = [](const std::vector<InkLine> &l) {
        for (size_t i = 0; i + 1 < l.size(); i++)
            if (l[i].right >= WIDE && l[i + 1].right >= WIDE)
                return i + 2 == l.size(); /* nothing below the last line */
        return false;
    };
    bool sawMiddle = false, sawEnd = false;
    // Each Page Down moves the view; what it shows is read once the screen has settled (two equal
    // shots in a row). A key pressed before the window has the focus is lost on a loaded machine,
    // so a press that changes nothing is tried again, a few times.
    int unchanged = 0;
    for (int press = 0; press < 60 && !sawEnd && unchanged < 6; press++) {
        xdotool({"key", "Next"});
        const QString name = QString("long-page-down-%1").arg(press);
        QImage before = screenshot(name), img;
        for (int i = 0; i < 40; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            img = screenshot(name);
            if (!img.isNull() && img == before && img != last)
                break;
            before = img;
        }
        unchanged = img == last ? unchanged + 1 : 0;
        last = img;
        seen = textLines(img);
        sawMiddle = sawMiddle || middle(seen);
        sawEnd = end(seen);
    }
    EXPECT_TRUE(sawMiddle) << "Page Down never showed line 100 (on the second page)";
    EXPECT_TRUE(sawEnd) << "Page Down never showed the last lines";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A Word letter of 400 paragraphs (long.doc, the Word agent's fixture) is one section of many
// pages: Page Down goes on from the first page to the second and the third, as the page strip
// shows (the thumbnails of the pages already read stand left of the current one), with text on
// the screen throughout.
TEST_F(ViewerView, PageDownGoesOnToTheLaterPagesOfAWordDocument)
{
    // The source's name may be relative to the build folder (bin's parent), not to the test's own
    // working folder.
    QString source = QString(__FILE__);
    if (QFileInfo(source).isRelative())
        source = QCoreApplication::applicationDirPath() + "/../" + source;
    const QString fixture = QFileInfo(source).absolutePath() + "/../../engine/office/word/tests/fixtures/long.doc";
    ASSERT_TRUE(QFile::copy(fixture, sandbox.root() + "/long.doc")) << fixture.toStdString();
    start({"long.doc"});
    auto text = [](const QImage &i) {
        const PageArea a = pageArea(i);
        return a.paper > 5000 && a.ink > 300;
    };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("word-long-1"); }, text).isNull())
        << "the letter is not shown";
    // Thumbnails left of the current page's (the tall one in the middle of the strip, in the
    // panel the pull-up bar's handle brings up).
    auto pagesBefore = [](const QImage &img) {
        enum { STRIP_TOP = VIEW_BOTTOM - 50, STRIP_ROW = STRIP_TOP + 17, CURRENT_X = 110 };
        int n = 0;
        // No strip (its dark band across the screen above the thumbnails), no pages.
        for (int x = 0; x < 230 && img.height() > STRIP_ROW; x++)
            if (qGray(img.pixel(x, STRIP_TOP)) > 80)
                return 0;
        bool in = false;
        for (int x = 0; x < CURRENT_X && img.height() > STRIP_ROW; x++) {
            const bool white = qGray(img.pixel(x, STRIP_ROW)) > 200;
            n += white && !in;
            in = white;
        }
        return n;
    };
    ASSERT_TRUE(tapHandleUntil(true, "word-long-strip", [&](const QImage &i) {
        for (int x = 0; x < 230; x++)
            if (qGray(i.pixel(x, VIEW_BOTTOM - 50)) > 80)
                return false;
        return true;
    })) << "the strip does not come up";
    int before = 0, press = 0;
    QImage img;
    for (; press < 120 && before < 2; press++) {
        xdotool({"key", "Next"});
        const QString name = QString("word-long-page-down-%1").arg(press);
        QImage prev = screenshot(name);
        for (int i = 0; i < 20; i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            img = screenshot(name);
            if (!img.isNull() && img == prev)
                break;
            prev = img;
        }
        before = std::max(before, pagesBefore(img));
        EXPECT_TRUE(text(img)) << "no text on the screen after Page Down " << press;
    }
    EXPECT_GE(before, 2) << "Page Down did not go on to the third page in " << press << " presses";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A page far longer than 32,767 pixels (three grey blocks of 15,000 pixels with a paragraph
// between each, cheap to lay out and draw so that the test takes its 170 Page Downs quickly):
// Page Down goes on to its very end (a red block under a green link block), a tap down there
// lands on the link under it, and Page Up comes back to the blue block at its top.
TEST_F(ViewerView, ALongPageScrollsToItsEndAndBack)
{
    QByteArray page = "<html><body style='margin:0'><div style='background:#0000ff;height:40px'></div>";
    for (int n = 1; n <= 3; n++)
        page += "<div style='background:#c0c0c0;height:15000px'></div><p>Paragraph " + QByteArray::number(n) + "</p>";
    page += "<a href='end.html' style='display:block;background:#00ff00;height:80px'>&nbsp;</a>"
            "<div style='background:#ff0000;height:80px'></div></body></html>";
    sandbox.writeFile("long.html", page);
    sandbox.writeFile("end.html", "<html><body style='background:#ff00ff'><p>End</p></body></html>");
    start({"long.html"});
    auto rowsOf = [](const QImage &i, auto same) {
        int n = 0;
        for (int y = VIEW_TOP; y < i.height() - 40; y++)
            n += same(i.pixelColor(40, y));
        return n;
    };
    auto blue = [](const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; };
    auto green = [](const QColor &c) { return c.green() > 200 && c.red() < 60 && c.blue() < 60; };
    auto red = [](const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("longpage-top"); },
                               [&](const QImage &i) { return rowsOf(i, blue) > 20; })
                     .isNull())
        << "the page's top does not show";
    // Bursts of Page Down until the end shows; a burst sent before the window has the focus is
    // lost, so the bursts go on while the screen changes.
    auto keys = [&](const char *key, int count) {
        xdotool({"key", "--repeat", QString::number(count), "--delay", "15", key});
    };
    QImage shot, before;
    int unchanged = 0;
    for (int burst = 0; burst < 40 && unchanged < 6; burst++) {
        keys("Next", 40);
        shot = screenshot("longpage-down");
        if (rowsOf(shot, red) > 20)
            break;
        unchanged = shot == before ? unchanged + 1 : 0;
        before = shot;
    }
    const QImage end = waitForScreen([&] { return screenshot("longpage-end"); },
                                     [&](const QImage &i) { return rowsOf(i, red) > 20 && rowsOf(i, green) > 20; });
    ASSERT_FALSE(end.isNull()) << "Page Down never reached the end of the long page";
    // More Page Downs keep the end where it is: the last block's bottom does not leave the screen.
    keys("Next", 5);
    EXPECT_FALSE(waitForScreen([&] { return screenshot("longpage-end-again"); },
                               [&](const QImage &i) { return rowsOf(i, red) > 20; })
                     .isNull())
        << "the page moved past its end";

    // Back up to the top.
    unchanged = 0;
    for (int burst = 0; burst < 40 && unchanged < 6; burst++) {
        keys("Prior", 40);
        shot = screenshot("longpage-up");
        if (rowsOf(shot, blue) > 20)
            break;
        unchanged = shot == before ? unchanged + 1 : 0;
        before = shot;
    }
    EXPECT_FALSE(waitForScreen([&] { return screenshot("longpage-back"); },
                               [&](const QImage &i) { return rowsOf(i, blue) > 20; })
                     .isNull())
        << "Page Up never came back to the top";

    // Down to the end again, and a tap in the middle of the green link block opens its target.
    for (int burst = 0; burst < 40; burst++) {
        keys("Next", 40);
        if (rowsOf(screenshot("longpage-down2"), green) > 20)
            break;
    }
    QImage atEnd = waitForScreen([&] { return screenshot("longpage-end2"); },
                                 [&](const QImage &i) { return rowsOf(i, green) > 20 && rowsOf(i, red) > 20; });
    ASSERT_FALSE(atEnd.isNull()) << "the end did not show again";
    int first = -1, last = -1;
    for (int y = VIEW_TOP; y < atEnd.height() - 40; y++)
        if (green(atEnd.pixelColor(40, y))) {
            if (first < 0)
                first = y;
            last = y;
        }
    auto magenta = [](const QImage &i) {
        const QColor c = i.pixelColor(40, 150);
        return c.red() > 200 && c.blue() > 200 && c.green() < 60;
    };
    QImage opened;
    for (int attempt = 0; attempt < 3 && opened.isNull(); attempt++) {
        xdotool({"mousemove", "40", QString::number((first + last) / 2), "click", "1"});
        opened = waitForScreen([&] { return screenshot("longpage-opened"); }, magenta);
    }
    EXPECT_FALSE(opened.isNull()) << "a tap on the link at the page's end (rows " << first << "-" << last
                                  << ") did not open it";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}
