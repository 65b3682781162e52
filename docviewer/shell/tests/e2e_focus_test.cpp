// The real program under Xvfb: a tap on a form control gives it the focus, and the screen shows
// the focus highlight around it; the arrow keys pan the page, since the program leaves key focus
// navigation off (it stores 0 in the engine's option flags at start and nothing sets bit 1).
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QRect>

#include <cstring>

namespace {

enum { VIEW_TOP = 24 };

// A check box with plain text above it, then a tall red block below: a key that pans the page
// moves the block's top edge up the screen.
const char kPage[] = "<html><body style='margin:0;font-size:20px;background:white'>"
                     "<p style='margin:10px 20px'>Options</p>"
                     "<p style='margin:20px 40px'><input type='checkbox' style='width:24px;height:24px'></p>"
                     "<div style='margin-top:60px;height:1200px;background:#ff0000'></div></body></html>";

bool lime(QRgb p) { return qGreen(p) > 200 && qRed(p) < 90 && qBlue(p) < 90; }
bool redPixel(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60; }

// The box of the pixels passing the test below the window's top bar; empty when none.
QRect boxOf(const QImage &img, bool (*test)(QRgb))
{
    QRect r;
    for (int y = VIEW_TOP; y < img.height(); y++)
        for (int x = 0; x < img.width(); x++)
            if (test(img.pixel(x, y)))
                r |= QRect(x, y, 1, 1);
    return r;
}

// The red block's first row in the screen's middle column, or -1.
int redTop(const QImage &img)
{
    for (int y = VIEW_TOP; y < img.height(); y++)
        if (redPixel(img.pixel(img.width() / 2, y)))
            return y;
    return -1;
}

class ViewerFocus : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, xdotool or ImageMagick's import");
        ViewerFixture::SetUp();
    }
    void keyToMain(const QString &key)
    {
        for (const QString &w : xdotool({"search", "--pid", QString::number(viewer.processId()), "--name", "docviewer"})
                                    .split(QChar(10), Qt::SkipEmptyParts))
            xdotool({"windowfocus", w});
        xdotool({"key", key});
    }
};

} // namespace

// The page shown, a tap inside the check box: the lime focus outline shows round the box, close
// to it, and nowhere else on the page. Down then pans the page (the red block moves up) rather
// than moving any focus.
TEST_F(ViewerFocus, ATapShowsTheFocusHighlightAndDownPans)
{
    sandbox.writeFile("page.html", kPage);
    start({"page.html"});
    // The check box is the dark-edged square between the text and the red block.
    QRect box;
    const QImage page = waitForScreen([&] { return screenshot("focus-page"); }, [&](const QImage &img) {
        const int top = redTop(img);
        if (top < 0)
            return false;
        box = QRect();
        // Clear of the page's edge line on the left and the scroll bar on the right, which are
        // dark too: with them the box's middle fell in the blank page beside the check box.
        for (int y = VIEW_TOP + 40; y < top; y++)
            for (int x = 8; x < img.width() - 16; x++)
                if (qGray(img.pixel(x, y)) < 200)
                    box |= QRect(x, y, 1, 1);
        return box.width() >= 10 && box.height() >= 10;
    });
    ASSERT_FALSE(page.isNull()) << "the page never showed its check box";
    EXPECT_TRUE(boxOf(page, lime).isEmpty()) << "a focus outline before any tap";

    // A tap lost as the window appears is tried again.
    const QImage focused = actUntilScreen(
        [&] { xdotool({"mousemove", QString::number(box.center().x()), QString::number(box.center().y()), "click", "1"}); },
        [&] { return screenshot("focus-tapped"); }, [](const QImage &img) { return boxOf(img, lime).width() > 8; });
    ASSERT_FALSE(focused.isNull()) << "the tap showed no focus highlight";
    const QRect outline = boxOf(focused, lime);
    EXPECT_TRUE(outline.contains(box.center())) << "the outline is not round the check box";
    EXPECT_GT(outline.left(), box.left() - 12);
    EXPECT_LT(outline.right(), box.right() + 12);
    EXPECT_GT(outline.top(), box.top() - 12);
    EXPECT_LT(outline.bottom(), box.bottom() + 12);

    // Down pans: the red block's top comes up, sent again while a key may be lost.
    const int before = redTop(focused);
    const QImage panned = actUntilScreen([&] { keyToMain("Down"); }, [&] { return screenshot("focus-down"); },
                                         [&](const QImage &img) {
                                             const int top = redTop(img);
                                             return top >= 0 && top < before;
                                         });
    EXPECT_FALSE(panned.isNull()) << "Down did not pan the page";
}

namespace {

bool bluePixel(QRgb p) { return qBlue(p) > 200 && qRed(p) < 60 && qGreen(p) < 60; }
bool greenPixel(QRgb p) { return qGreen(p) > 200 && qRed(p) < 60 && qBlue(p) < 60; }

} // namespace

// A frameset of two columns, the right frame's page a blue link block: a tap on the block loads
// the link's page (green) into the right frame, and the left frame keeps its red page. Before, the
// tap ended at the frame element of the frameset's page and nothing was loaded.
TEST_F(ViewerFocus, ATappedLinkInAFrameLoadsItsPageIntoThatFrame)
{
    sandbox.writeFile("left.html", "<html><body style='background:#ff0000'><p>left</p></body></html>");
    sandbox.writeFile("right.html", "<html><body style='margin:0;background:white'><a href='next.html' "
                                    "style='display:block;height:80px;background:#0000ff'>next</a></body></html>");
    sandbox.writeFile("next.html", "<html><body style='background:#00ff00'><p>next</p></body></html>");
    sandbox.writeFile("frames.html", "<html><frameset cols='50%,50%'><frame src='left.html'>"
                                     "<frame src='right.html'></frameset></html>");
    start({"frames.html"});
    QRect link;
    const QImage shown = waitForScreen([&] { return screenshot("frames-link"); }, [&](const QImage &img) {
        link = boxOf(img, bluePixel);
        return link.width() > 40 && link.height() > 20 && redPixel(img.pixel(20, 150));
    });
    ASSERT_FALSE(shown.isNull()) << "the frames never showed the red page and the blue link";
    ASSERT_GT(link.left(), shown.width() / 3) << "the link is not in the right frame";
    // A tap lost as the window appears is tried again; a later one lands on the new page.
    const QImage loaded = actUntilScreen(
        [&] { xdotool({"mousemove", QString::number(link.center().x()), QString::number(link.center().y()), "click", "1"}); },
        [&] { return screenshot("frames-tapped"); },
        [&](const QImage &img) { return greenPixel(img.pixel(link.center().x(), link.top() + 10)); });
    ASSERT_FALSE(loaded.isNull()) << "the link's page did not load into the right frame";
    EXPECT_TRUE(redPixel(loaded.pixel(20, 150))) << "the left frame lost its page";
    EXPECT_TRUE(boxOf(loaded, bluePixel).isEmpty()) << "the right frame still shows the link";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}
