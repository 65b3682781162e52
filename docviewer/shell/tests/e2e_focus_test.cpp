// The real program under Xvfb, focus navigation by the arrow keys: Down sent to the window puts
// the focus highlight on the page's first link, and Down again moves it to the next one.
#include "app_internal.h"
#include "viewerfixture.h"

#include <QRect>

#include <cstring>

namespace {

enum { VIEW_TOP = 24 };

// Three links far apart on a page shorter than the screen: a key that moved the page could not
// move it, so any change on the screen is the focus highlight.
const char kPage[] = "<html><body style='margin:0;font-size:20px'>"
                     "<p style='margin:10px 20px'><a href='one.html'>first</a></p>"
                     "<p style='margin:60px 20px 0'><a href='two.html'>second</a></p>"
                     "<p style='margin:60px 20px 0'><a href='three.html'>third</a></p></body></html>";

// The rectangle of the pixels that differ between two screenshots, from the page's top down.
QRect changed(const QImage &a, const QImage &b)
{
    QRect r;
    for (int y = VIEW_TOP; y < a.height() && y < b.height(); y++)
        for (int x = 0; x < a.width() && x < b.width(); x++)
            if (a.pixel(x, y) != b.pixel(x, y))
                r |= QRect(x, y, 1, 1);
    return r;
}

class ViewerFocus : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "xdotool", "import"}))
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is not installed";
        if (!App_canDisplayDocuments() || strstr(App_missingModules(), "HTML"))
            GTEST_SKIP() << "missing engine modules: " << App_missingModules();
        ViewerFixture::SetUp();
    }
    void keyToMain(const QString &key)
    {
        for (const QString &w : xdotool({"search", "--pid", QString::number(viewer.processId()), "--name", "docviewer"})
                                    .split(QChar(10), Qt::SkipEmptyParts))
            xdotool({"windowfocus", w});
        xdotool({"key", key});
    }
    // Sends Down until the screen differs from `before` (a key sent as the window appears may be
    // lost), then waits for it to keep still; a null image when nothing changed.
    QImage afterDown(const QImage &before, const QString &name)
    {
        for (int attempt = 0; attempt < 4; attempt++) {
            keyToMain("Down");
            QImage last;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (std::chrono::steady_clock::now() < deadline) {
                const QImage img = screenshot(name);
                if (!img.isNull() && img == last && img != before)
                    return img;
                last = img;
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        }
        return QImage();
    }
};

} // namespace

// Disabled: the program never turns focus navigation on. It stores 0 in the engine's option flags
// at start, as its start-up asks, and nothing (setting, menu or option) sets bit 1, which the
// document view needs before it offers a key to the document's focus (UiDocView_handleKey through
// offerToFocus); so Down pans the page and no highlight ever shows. The focus moves and the
// highlight are tested below the window (the application's shown-page tests and layout's focus
// tests); this case is the whole-program check for when the program gains a way to turn it on.
TEST_F(ViewerFocus, DISABLED_DownMovesTheFocusHighlightFromLinkToLink)
{
    sandbox.writeFile("page.html", kPage);
    start({"page.html"});
    const QImage page = waitForScreen([&] { return screenshot("focus-page"); }, [](const QImage &img) {
        for (int y = VIEW_TOP; y < 100; y++)
            for (int x = 0; x < 120; x++)
                if (qBlue(img.pixel(x, y)) > 150 && qRed(img.pixel(x, y)) < 100)
                    return true; /* the first link's blue text */
        return false;
    });
    ASSERT_FALSE(page.isNull()) << "the page never showed";
    const QImage first = afterDown(page, "focus-first");
    ASSERT_FALSE(first.isNull()) << "Down showed no highlight";
    const QRect onFirst = changed(page, first);
    EXPECT_LT(onFirst.bottom(), VIEW_TOP + 60) << "the highlight is not on the first link";
    const QImage second = afterDown(first, "focus-second");
    ASSERT_FALSE(second.isNull()) << "the second Down moved nothing";
    const QRect onSecond = changed(page, second);
    EXPECT_GT(onSecond.top(), onFirst.bottom()) << "the highlight did not move down to the second link";
    EXPECT_LT(onSecond.bottom(), VIEW_TOP + 160);
}
