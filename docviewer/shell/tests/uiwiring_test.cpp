// The real program under Xvfb, its pointer going through the engine-drawn controls: with the
// default settings (page turning on) a sideways swipe along the bottom of a PDF's page, just
// above the page strip, turns to the next page and one the other way comes back, while a quick
// flick up from the same place is a drag of the page and turns nothing. The back button's
// thumbnail grows while it is held and a tap on it goes back.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QColor>
#include <cstring>

namespace {

class ViewerWiring : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, xdotool or ImageMagick's import");
        ViewerFixture::SetUp();
    }
};

bool yellow(const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; }
bool green(const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }
// The page strip's dark band.
bool band(const QColor &c) { return qAbs(c.red() - 0x30) < 12 && qAbs(c.green() - 0x30) < 12 && qAbs(c.blue() - 0x30) < 12; }

// The first row of the band under the page, seen in the column at x, or -1.
int bandTop(const QImage &img, int x)
{
    int top = -1;
    for (int y = img.height() / 2; y < img.height(); y++)
        if (band(img.pixelColor(x, y))) {
            top = y;
            break;
        }
    return top;
}

} // namespace

TEST_F(ViewerWiring, ASwipeAlongThePagesBottomTurnsThePage)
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
    auto colourAt = [](const QImage &i) { return i.pixelColor(120, 120); };
    const QImage first = waitForScreen([&] { return screenshot("wiring-1"); }, [&](const QImage &i) {
        return yellow(colourAt(i));
    });
    ASSERT_FALSE(first.isNull()) << "the first page is not shown";
    EXPECT_LT(bandTop(first, 120), 0) << "a page strip over the page while the pull-up bar is down";
    // Just above the pull-up bar's handle: the bottom of the rows the page shows in.
    const int y = HANDLE_DOWN_Y - 5 - 8;
    auto swipe = [&](int fromX, int toX) {
        QStringList args = {"mousemove", QString::number(fromX), QString::number(y), "mousedown", "1"};
        for (int i = 1; i <= 8; i++)
            args << "sleep" << "0.03" << "mousemove" << QString::number(fromX + (toX - fromX) * i / 8)
                 << QString::number(y);
        args << "sleep" << "0.05" << "mouseup" << "1";
        xdotool(args);
    };
    // The first pointer events after the window appears may be lost on a loaded machine: the
    // swipe is repeated until the page turns (a second swipe would turn once more, so each waits).
    auto swipeUntil = [&](int fromX, int toX, const std::function<bool(const QColor &)> &want, const QString &name) {
        for (int attempt = 0; attempt < 6; attempt++) {
            swipe(fromX, toX);
            if (!waitForScreen([&] { return screenshot(name); }, [&](const QImage &img) { return want(colourAt(img)); },
                               std::chrono::seconds(30))
                     .isNull())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(swipeUntil(200, 40, green, "wiring-2")) << "a swipe to the left did not turn to the second page";
    ASSERT_TRUE(swipeUntil(40, 200, yellow, "wiring-1-again")) << "a swipe to the right did not come back";
    EXPECT_EQ(viewer.state(), QProcess::Running);

    // Quick flicks up from the same place, each let go at once, are drags of the page, not
    // swipes: the swipe to the left after them goes to the second page, not further.
    for (int i = 0; i < 3; i++)
        xdotool({"mousemove", "120", QString::number(y), "mousedown", "1", "mousemove", "120",
                 QString::number(y - 40), "mousemove", "120", QString::number(y - 90), "mouseup", "1"});
    auto turned = [](const QColor &c) { return !yellow(c); };
    ASSERT_TRUE(swipeUntil(200, 40, turned, "wiring-after-flicks")) << "the page never left the first page";
    const QImage after = screenshot("wiring-after-flicks");
    EXPECT_TRUE(green(colourAt(after))) << "a flick up near the page's bottom turned the page";
}

// After following a link the band along the bottom shows the back button, a 32-pixel thumbnail at
// its left end. Held, it grows past its square (into the band's dark margin right of it); let go,
// it shrinks back and the first page opens again.
TEST_F(ViewerWiring, TheBackButtonGrowsWhileHeldAndGoesBack)
{
    sandbox.writeFile("first.html", "<html><body style='margin:0;background:#ffff00'>"
                                    "<a href='second.html' style='display:block;height:200px;font-size:40px'>NEXT</a>"
                                    "</body></html>");
    sandbox.writeFile("second.html", "<html><body style='margin:0;background:#00cc00'><p>second</p></body></html>");
    start({"first.html"});
    auto colourAt = [](const QImage &i) { return i.pixelColor(120, 120); };
    ASSERT_FALSE(waitForScreen([&] { return screenshot("back-0"); }, [&](const QImage &i) { return yellow(colourAt(i)); })
                     .isNull())
        << "the first page does not show";
    // The second page with the band and, at its left end, the back button.
    auto onSecond = [&](const QImage &i) {
        const int top = bandTop(i, 120);
        return green(colourAt(i)) && top > 0 && !band(i.pixelColor(16, top + 25));
    };
    // The link, then (unless the panel is up already) the pull-up bar's handle for the band.
    auto openSecond = [&] {
        const QImage shown = actUntilScreen([&] { xdotool({"mousemove", "120", "100", "click", "1"}); },
                                            [&] { return screenshot("back-1"); },
                                            [&](const QImage &i) { return green(colourAt(i)); });
        if (shown.isNull() || onSecond(shown) || !tapHandleUntil(true, "back-1", onSecond))
            return shown.isNull() || onSecond(shown) ? shown : QImage();
        return screenshot("back-1");
    };
    QImage second = openSecond();
    ASSERT_FALSE(second.isNull()) << "the link did not open the second page with the band under it";
    const int top = bandTop(second, 120);
    // The band ends above the soft keys: its right end is bare.
    int bottom = top;
    while (bottom < second.height() && band(second.pixelColor(236, bottom)))
        bottom++;
    ASSERT_GT(bottom - top, 32) << "the band is lower than the button";
    // Pixels of the column just right of the button's square, inside the band, that are not the
    // band's own colour.
    auto spill = [&](const QImage &i) {
        int n = 0;
        for (int y = top; y < bottom; y++)
            n += !band(i.pixelColor(35, y));
        return n;
    };
    EXPECT_EQ(spill(second), 0) << "something already stands right of the back button";
    // The button's middle row: the thumbnail is centred in the band. A press that shows nothing is
    // let go and made again; if it was only taken late, letting it go went back, and the link is
    // followed again first.
    const int mid = (top + bottom) / 2;
    QImage grown;
    const auto holdBy = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (grown.isNull() && std::chrono::steady_clock::now() < holdBy) {
        if (!onSecond(screenshot("back-again")) && openSecond().isNull())
            break;
        xdotool({"mousemove", "16", QString::number(mid), "mousedown", "1"});
        grown = waitForScreen([&] { return screenshot("back-held"); }, [&](const QImage &i) { return spill(i) > 10; },
                              std::chrono::seconds(30));
        if (grown.isNull())
            xdotool({"mousemove", "16", QString::number(mid), "mouseup", "1"});
    }
    ASSERT_FALSE(grown.isNull()) << "the held back button did not grow";
    xdotool({"mouseup", "1"});
    EXPECT_FALSE(waitForScreen([&] { return screenshot("back-done"); }, [&](const QImage &i) { return yellow(colourAt(i)); })
                     .isNull())
        << "letting go of the back button did not open the first page again";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}
