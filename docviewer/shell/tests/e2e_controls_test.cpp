// The real program under Xvfb, the document controls around the view: after following a link the
// band along the bottom shows a back button that returns to the first page and then a forward
// button; a PDF's page strip lies between the buttons' places; in full screen the title box shows
// at the top and its fit button fits the page to the width and then whole, a fit that the next
// page keeps.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstring>
#include <utility>

namespace {

class ViewerControls : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, xdotool or ImageMagick's import");
        ViewerFixture::SetUp();
    }
    // Clicks until the check holds on a screenshot (the first pointer events after the window
    // appears may be lost on a loaded machine; a click read late is given long to show).
    bool clickUntil(int x, int y, const QString &name, const std::function<bool(const QImage &)> &check)
    {
        for (int attempt = 0; attempt < 6; attempt++) {
            xdotool({"mousemove", QString::number(x), QString::number(y), "click", "1"});
            if (!waitForScreen([&] { return screenshot(name); }, check, std::chrono::seconds(20)).isNull())
                return true;
        }
        return false;
    }
};

bool near(const QColor &c, int rgb, int tolerance = 12)
{
    return qAbs(c.red() - ((rgb >> 16) & 255)) < tolerance && qAbs(c.green() - ((rgb >> 8) & 255)) < tolerance &&
           qAbs(c.blue() - (rgb & 255)) < tolerance;
}
bool isBand(const QColor &c) { return near(c, 0x303030); }
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }
bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
bool isGreen(const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }

// The band's middle row: the lowest run of band colour at x 120 is taken as the band, or -1.
int bandMiddle(const QImage &img)
{
    int bottom = -1, top = -1;
    for (int y = img.height() - 1; y >= 0; y--) {
        const bool band = isBand(img.pixelColor(120, y)) || isBand(img.pixelColor(36, y));
        if (band && bottom < 0)
            bottom = y;
        if (!band && bottom >= 0) {
            top = y + 1;
            break;
        }
    }
    return bottom - top >= 40 ? (top + bottom) / 2 : -1;
}

// A button stands at x in the band's middle row: no band colour there.
bool buttonAt(const QImage &img, int x)
{
    const int mid = bandMiddle(img);
    return mid >= 0 && !isBand(img.pixelColor(x, mid));
}

} // namespace

TEST_F(ViewerControls, BackAndForwardButtonsInTheBandReturnToTheVisitedPages)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p style='margin:0;font-size:40px'><a href="
                                   "'second.html'>NEXT PAGE</a></p><div style='background:#ff0000;height:200px'>"
                                   "</div></body></html>");
    sandbox.writeFile("second.html", "<html><body style='margin:0'><div style='background:#0000ff;height:200px'>"
                                     "</div></body></html>");
    start({"page.html"});
    auto red = [](const QImage &i) { return isRed(i.pixelColor(40, 120)); };
    auto blue = [](const QImage &i) { return isBlue(i.pixelColor(40, 120)); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("controls-first"); }, red).isNull())
        << "the first page does not show";
    EXPECT_EQ(bandMiddle(screenshot("controls-no-band")), -1) << "a band with nowhere to go";
    ASSERT_TRUE(clickUntil(60, 44, "controls-second", blue)) << "the link does not open";
    ASSERT_TRUE(waitForVisit("second.html")) << "the second page's visit is not recorded";
    // Somewhere to go back to, and still nothing covers the page's bottom: the band lives in the
    // pull-up bar's panel.
    const QImage trail = settledScreen([&] { return screenshot("controls-trail"); });
    ASSERT_FALSE(trail.isNull());
    EXPECT_EQ(bandMiddle(trail), -1) << "a band over the page once there is a trail";
    EXPECT_TRUE(near(trail.pixelColor(120, 260), 0xffffff, 30)) << "the page's bottom is covered";
    // A tap on the handle pulls the panel up: the band with the back button alone.
    ASSERT_TRUE(tapHandleUntil(true, "controls-back", [&](const QImage &i) {
        return blue(i) && buttonAt(i, 16) && !buttonAt(i, 224);
    })) << "no back button at the band's left end";
    const QImage withBack = screenshot("controls-back");
    const int mid = bandMiddle(withBack);
    ASSERT_TRUE(clickUntil(16, mid, "controls-went-back", red)) << "the back button does not return";
    // The panel stays up for the page it opened.
    const QImage withForward = waitForScreen([&] { return screenshot("controls-forward"); }, [&](const QImage &i) {
        return red(i) && buttonAt(i, 224) && !buttonAt(i, 16);
    });
    ASSERT_FALSE(withForward.isNull()) << "no forward button at the band's right end after going back";
    EXPECT_TRUE(clickUntil(224, bandMiddle(withForward), "controls-went-forward", blue))
        << "the forward button does not go forward";
    // The handle, now above the panel, takes it down again.
    EXPECT_TRUE(tapHandleUntil(false, "controls-down", [&](const QImage &i) { return blue(i) && bandMiddle(i) == -1; }))
        << "the band stays after the handle's tap";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A PDF of three pages: the page strip keeps clear of the buttons' places at the band's ends (its
// first-page button, beside the strip's scroll bar, starts right of x 38; nothing is drawn left of
// it); in full
// screen the title box is a grey row at the top, and its fit button fits a tall page to the
// width, then whole (narrow and centred).
TEST_F(ViewerControls, StripBetweenTheButtonsAndTheFitButtonInFullScreen)
{
    const QString pdf = sandbox.root() + "/tall.pdf";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import cairo, sys\n"
                                        "s = cairo.PDFSurface(sys.argv[1], 200, 600)\n"
                                        "c = cairo.Context(s)\n"
                                        "for i in range(3):\n"
                                        "    c.set_source_rgb(0, 0.8, 0); c.paint(); c.show_page()\n"
                                        "s.finish()\n",
                                  pdf});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    start({"tall.pdf"});
    ASSERT_FALSE(waitForScreen([&] { return screenshot("controls-pdf-alone"); }, [&](const QImage &i) {
                     return isGreen(i.pixelColor(120, 100));
                 }).isNull())
        << "the PDF does not show";
    ASSERT_TRUE(tapHandleUntil(true, "controls-pdf", [&](const QImage &i) {
        return isGreen(i.pixelColor(120, 100)) && bandMiddle(i) > 0;
    })) << "the PDF's strip does not come up with the panel";
    const QImage shown = screenshot("controls-pdf");
    const int mid = bandMiddle(shown);
    int whiteLeft = 0, greyMark = 0;
    for (int y = mid - 24; y <= mid + 24; y++) {
        for (int x = 0; x < 38; x++)
            whiteLeft += near(shown.pixelColor(x, y), 0xffffff, 30);
        for (int x = 38; x < 62; x++)
            greyMark += near(shown.pixelColor(x, y), 0x707070, 12);
    }
    EXPECT_EQ(whiteLeft, 0) << "something drawn in the back button's place";
    EXPECT_GT(greyMark, 0) << "no end button (inactive on the first page) at the strip's left end";
    // Full screen (the middle soft key): the grey title row at the top, over the scroll bar too.
    auto titled = [](const QImage &i) {
        return near(i.pixelColor(120, 3), 0xc0c0c0) && near(i.pixelColor(237, 3), 0xc0c0c0);
    };
    ASSERT_TRUE(clickUntil(120, 305, "controls-full", titled)) << "no title box in full screen";
    // The fit button is the skin's picture (its ink is blue, where the stand-in drawn without a
    // skin is black).
    const QImage full = screenshot("controls-full-title");
    int skinInk = 0;
    for (int y = 0; y < 20; y++)
        for (int x = 220; x < 240; x++)
            skinInk += near(full.pixelColor(x, y), 0x2040a0, 24);
    EXPECT_GT(skinInk, 10) << "the fit button is not the skin's picture";
    // The fit button at the row's right end: first to the width (green at the left edge) ...
    // (The scroll bar of the tall page takes the right edge.)
    auto wide = [](const QImage &i) { return isGreen(i.pixelColor(3, 100)) && isGreen(i.pixelColor(220, 100)); };
    auto whole = [](const QImage &i) { return !isGreen(i.pixelColor(3, 100)) && isGreen(i.pixelColor(120, 100)); };
    const QImage before = screenshot("controls-fit-0");
    if (!wide(before)) {
        ASSERT_TRUE(clickUntil(230, 10, "controls-fit-width", wide)) << "the fit button does not fit the width";
    }
    // ... then the whole page: narrow, centred.
    ASSERT_TRUE(clickUntil(230, 10, "controls-fit-page", whole)) << "the fit button does not fit the page";
    const QImage last = screenshot("controls-fit-end");
    int left = -1, right = -1;
    for (int x = 0; x < last.width(); x++)
        if (isGreen(last.pixelColor(x, 100))) {
            if (left < 0)
                left = x;
            right = x;
        }
    EXPECT_LT(qAbs((left + right) / 2 - 120), 8) << "the page is not centred: " << left << ".." << right;
    EXPECT_LT(right - left, 120) << "the whole page should be narrow";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// The fit chosen with the title box's button holds for the pages that follow: after fitting a tall
// page whole, the shorter page its link opens comes up whole too (centred, at its own fit) once
// laid out, rather than at the zoom the first page had.
TEST_F(ViewerControls, TheFitChosenInFullScreenHoldsForTheNextPage)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><a href='second.html' style='display:block;"
                                   "background:#0000ff;height:1000px'>&nbsp;</a><div style='background:#ff0000;"
                                   "height:1000px'></div></body></html>");
    sandbox.writeFile("second.html", "<html><body style='margin:0'><div style='background:#00c000;height:640px'>"
                                     "</div></body></html>");
    start({"page.html"});
    auto blueWide = [](const QImage &i) { return isBlue(i.pixelColor(3, 100)) && isBlue(i.pixelColor(200, 100)); };
    auto blueWhole = [](const QImage &i) { return !isBlue(i.pixelColor(3, 100)) && isBlue(i.pixelColor(120, 100)); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("refit-first"); }, blueWide).isNull())
        << "the first page does not show across the screen";
    auto titled = [](const QImage &i) {
        return near(i.pixelColor(120, 3), 0xc0c0c0) && near(i.pixelColor(237, 3), 0xc0c0c0);
    };
    ASSERT_TRUE(clickUntil(120, 305, "refit-full", titled)) << "no title box in full screen";
    // The fit button: the page is shown to the width already, so its first tap fits it whole.
    ASSERT_TRUE(clickUntil(230, 10, "refit-whole", blueWhole)) << "the fit button does not fit the page";
    // The link is the page's top half, now a narrow column in the middle of the screen.
    // Fitted whole in its own right: a third as tall as the first page, it shows about three times
    // as wide (the first page's zoom kept would leave it a 38-pixel column).
    auto width = [](const QImage &i) {
        int n = 0;
        for (int x = 0; x < i.width(); x++)
            n += isGreen(i.pixelColor(x, 100));
        return n;
    };
    ASSERT_TRUE(clickUntil(120, 100, "refit-second", [&](const QImage &i) { return width(i) > 0; }))
        << "the link does not open";
    auto greenSpan = [](const QImage &i) {
        int left = -1, right = -1;
        for (int x = 0; x < i.width(); x++)
            if (isGreen(i.pixelColor(x, 100))) {
                if (left < 0)
                    left = x;
                right = x;
            }
        return std::make_pair(left, right);
    };
    // The page is zoomed about its corner and then scrolled into place, which may take a frame
    // of its own: wait for the settled picture.
    auto centred = [&](const QImage &i) {
        const auto [left, right] = greenSpan(i);
        return qAbs((left + right) / 2 - 120) < 8;
    };
    // Whole: the 240 by 640 page as tall as the full-screen view (320), so about 120 wide.
    const QImage second = waitForScreen([&] { return screenshot("refit-second-whole"); }, [&](const QImage &i) {
        return qAbs(width(i) * 640 / 240 - 320) < 16 && centred(i);
    });
    const QImage last = second.isNull() ? screenshot("refit-second-last") : second;
    const auto [left, right] = greenSpan(last);
    ASSERT_FALSE(second.isNull()) << "the next page is not fitted whole and centred: green " << left << ".." << right
                                  << ", " << width(last) << " pixels wide";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// A page laid out to the window comes back at its own size after a wider PDF: the PDF its link
// opens is fitted to the window's width (about half size), and going back shows the first page as
// it was first shown (before, it came back at the PDF's scale, a small column at the top left).
TEST_F(ViewerControls, APageComesBackAtItsOwnSizeAfterAPdfFittedToTheWidth)
{
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import cairo, sys\n"
                                        "s = cairo.PDFSurface(sys.argv[1], 400, 300)\n"
                                        "c = cairo.Context(s)\n"
                                        "c.set_source_rgb(0, 0.8, 0); c.paint(); c.show_page()\n"
                                        "s.finish()\n",
                                  sandbox.root() + "/wide.pdf"});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0) << py.readAllStandardError().toStdString();
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p style='margin:0;font-size:40px'><a href="
                                   "'wide.pdf'>NEXT PAGE</a></p><div style='background:#ff0000;height:200px'>"
                                   "</div></body></html>");
    start({"page.html"});
    // The red block across the whole width at its own size.
    auto own = [](const QImage &i) { return isRed(i.pixelColor(40, 120)) && isRed(i.pixelColor(230, 120)); };
    const QImage first = waitForScreen([&] { return screenshot("return-first"); }, own);
    ASSERT_FALSE(first.isNull()) << "the first page does not show at its own size";
    // The PDF, 533 pixels wide at its own size, across the window's width with the back button.
    auto pdf = [](const QImage &i) { return isGreen(i.pixelColor(3, 130)) && isGreen(i.pixelColor(236, 130)); };
    ASSERT_TRUE(clickUntil(60, 44, "return-pdf", pdf)) << "the link does not open the PDF fitted to the width";
    ASSERT_TRUE(tapHandleUntil(true, "return-pdf-back", [&](const QImage &i) { return pdf(i) && buttonAt(i, 16); }))
        << "no back button under the PDF";
    const QImage withBack = screenshot("return-pdf-back");
    ASSERT_TRUE(clickUntil(16, bandMiddle(withBack), "return-back", [](const QImage &i) {
        return isRed(i.pixelColor(40, 120));
    })) << "the back button does not return";
    const QImage back = waitForScreen([&] { return screenshot("return-back-own"); }, own);
    ASSERT_FALSE(back.isNull()) << "the page came back at another scale";
    saveScreenshot(back, "docviewer-back-after-pdf");
    // The page as first shown, above the band and left of the scroll bar the band's room brings.
    int differ = 0;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 228; x++) {
            const QColor a = first.pixelColor(x, y), b = back.pixelColor(x, y);
            differ += qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 60;
        }
    EXPECT_LT(differ, 200) << "the page came back looking different";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// Without the interface pictures (no image folder) the start ends nonzero, naming what failed.
TEST_F(ViewerControls, NoSkinEndsTheStartWithAMessage)
{
    const QString ro = sandbox.root() + "/ro";
    QDir().mkpath(ro + "/hollo_dir");
    const QString share = QFileInfo(DV_BIN).absolutePath() + "/../share/docviewer";
    for (const QString &qm : QDir(share).entryList({"*.qm"}))
        QFile::copy(share + "/" + qm, ro + "/" + qm);
    for (const char *folder : {"fonts", "resource"})
        QFile::link(QDir(share + "/hollo_dir/" + folder).canonicalPath(), ro + "/hollo_dir/" + folder);
    penv.insert("HOLLO_DIRECTORY_RO", ro);
    sandbox.writeFile("page.html", "<html><body><p>Hello</p></body></html>");
    start({"page.html"});
    ASSERT_TRUE(viewer.waitForFinished(60000));
    EXPECT_NE(viewer.exitCode(), 0);
    const QString err = QString::fromLocal8Bit(viewer.readAllStandardError());
    EXPECT_NE(err.indexOf("interface pictures"), -1) << err.toStdString();
}
