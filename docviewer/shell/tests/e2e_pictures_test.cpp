// The real program under Xvfb showing an HTML page with pictures: a PNG and a JPEG made by the
// test, addressed relative to the page, land on the screen in their colours at their own and at
// their given size, and a missing picture leaves the rest of the page in place.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>
#include <chrono>
#include <functional>
#include <iostream>
#include <thread>

namespace {

class Viewer : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "import"}))
            SUITE_SKIP_MISSING_PEER("Xvfb or ImageMagick's import");
        ViewerFixture::SetUp();
    }
};

bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
bool isGreen(const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

} // namespace

// The page: a 100x60 PNG (left half blue, right half green) at its own size, a missing picture
// with alternative text, then a red 20x10 JPEG drawn at 80x40 on the next line.
TEST_F(Viewer, PagePicturesShowInTheirColoursAndSizes)
{
    if (!App_canDisplayDocuments() || strstr(App_missingModules(), "HTML") || strstr(App_missingModules(), "images"))
        GTEST_SKIP() << "missing engine modules: " << App_missingModules();
    QImage png(100, 60, QImage::Format_RGB32);
    png.fill(QColor(0, 0, 255));
    for (int y = 0; y < 60; y++)
        for (int x = 50; x < 100; x++)
            png.setPixelColor(x, y, QColor(0, 200, 0));
    ASSERT_TRUE(png.save(sandbox.root() + "/two.png", "PNG"));
    QImage jpeg(20, 10, QImage::Format_RGB32);
    jpeg.fill(QColor(255, 0, 0));
    ASSERT_TRUE(QDir().mkpath(sandbox.root() + "/pics"));
    ASSERT_TRUE(jpeg.save(sandbox.root() + "/pics/red.jpg", "JPEG", 95));
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div><img src='two.png'><img src='gone.png' "
                                   "alt='Gone'></div><div><img src='pics/red.jpg' width=80 height=40></div>"
                                   "</body></html>");
    start({"page.html"});
    // Below the 24-pixel status bar, in the page's frame: the PNG from the left edge, the missing
    // picture's frame beside it, the JPEG on the next line. The page is fitted to the window, so
    // sizes are compared with the PNG's.
    auto count = [](const QImage &i, bool columns, const std::function<bool(const QColor &)> &is) {
        int n = 0;
        for (int a = 0; a < (columns ? i.width() : i.height()); a++) {
            bool hit = false;
            for (int b = 0; b < (columns ? i.height() : i.width()) && !hit; b++)
                hit = is(columns ? i.pixelColor(a, b) : i.pixelColor(b, a));
            n += hit;
        }
        return n;
    };
    auto framed = [](const QImage &i) {
        int n = 0;
        for (int y = 26; y < 80; y++)
            for (int x = 102; x < 230; x++)
                n += qGray(i.pixel(x, y)) < 240;
        return n;
    };
    const QImage img = waitForScreen([&] { return screenshot("pictures-page"); }, [&](const QImage &i) {
        return isBlue(i.pixelColor(25, 54)) && isGreen(i.pixelColor(75, 54)) && count(i, false, isRed) > 0 &&
               framed(i) > 20;
    });
    ASSERT_FALSE(img.isNull()) << "the pictures and the missing one's frame are not on the screen";
    const int pngWidth = count(img, true, isBlue) + count(img, true, isGreen);
    const int pngHeight = count(img, false, isBlue);
    EXPECT_NEAR(pngWidth, 100, 3);
    EXPECT_NEAR(double(pngHeight) / pngWidth, 0.6, 0.03) << "the PNG is cut or stretched";
    EXPECT_NEAR(double(count(img, true, isRed)) / pngWidth, 0.8, 0.03) << "the JPEG is not at its given width";
    EXPECT_NEAR(double(count(img, false, isRed)) / pngWidth, 0.4, 0.03) << "the JPEG is not at its given height";
    // The JPEG's line comes below the PNG's.
    int firstRed = -1;
    for (int y = 0; y < img.height() && firstRed < 0; y++)
        if (isRed(img.pixelColor(40, y)))
            firstRed = y;
    EXPECT_GT(firstRed, 24 + pngHeight);
}

// A 4096x4096 photo (four coloured quadrants, made with ImageMagick) opens shown whole, as the
// first view of a picture larger than the window: each quadrant's colour in its own quarter of
// the picture on the screen, rather than the top-left corner enlarged.
TEST_F(Viewer, ALargePictureOpensShownWhole)
{
    if (!App_canDisplayDocuments() || strstr(App_missingModules(), "images"))
        GTEST_SKIP() << "missing engine modules: " << App_missingModules();
    if (!haveTools({"convert"}))
        SUITE_SKIP_MISSING_PEER("ImageMagick's convert");
    QProcess convert;
    convert.start("convert", {"-size", "2048x2048", "xc:#ff0000", "-size", "2048x2048", "xc:#00c800", "+append", "(",
                              "-size", "2048x2048", "xc:#0000ff", "-size", "2048x2048", "xc:#ffff00", "+append", ")",
                              "-append", "-quality", "90", sandbox.root() + "/photo.jpg"});
    ASSERT_TRUE(convert.waitForFinished(120000) && convert.exitCode() == 0) << convert.readAllStandardError().toStdString();
    start({"photo.jpg"});
    auto isYellow = [](const QColor &c) { return c.red() > 200 && c.green() > 200 && c.blue() < 60; };
    // The picture's box on the screen: the extent of its four colours.
    auto box = [&](const QImage &i) {
        QRect r;
        for (int y = 24; y < i.height(); y++)
            for (int x = 0; x < i.width(); x++) {
                const QColor c = i.pixelColor(x, y);
                if (isRed(c) || isGreen(c) || isBlue(c) || isYellow(c))
                    r |= QRect(x, y, 1, 1);
            }
        return r;
    };
    auto whole = [&](const QImage &i) {
        const QRect r = box(i);
        if (r.width() < 100 || r.height() < 100)
            return false;
        const int qx = r.width() / 4, qy = r.height() / 4;
        return isRed(i.pixelColor(r.left() + qx, r.top() + qy)) && isGreen(i.pixelColor(r.right() - qx, r.top() + qy)) &&
               isBlue(i.pixelColor(r.left() + qx, r.bottom() - qy)) &&
               isYellow(i.pixelColor(r.right() - qx, r.bottom() - qy));
    };
    const QImage img = waitForScreen([&] { return screenshot("large-picture"); }, whole);
    ASSERT_FALSE(img.isNull()) << "the picture's four quarters never showed together";
    const QRect r = box(img);
    // As large as the window allows, down to the smallest zoom (1/16: 256 pixels for this picture,
    // its last columns past the window's right edge).
    EXPECT_GE(r.width(), 230);
    EXPECT_GE(r.height(), 230);
    EXPECT_LE(r.height(), 257);
}
