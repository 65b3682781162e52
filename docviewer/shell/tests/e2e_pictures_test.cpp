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
#include <QThread>
#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <functional>
#include <iostream>
#include <sched.h>
#include <thread>
#include <vector>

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

namespace {

// A two-frame GIF made with ImageMagick (red, then blue, 0.2 s each, looping for ever), shown by
// the program: the screen must show both frames in turn, not the first one for good.
class AnimatedGif : public Viewer {
protected:
    void SetUp() override
    {
        if (!haveTools({"convert"}))
            SUITE_SKIP_MISSING_PEER("ImageMagick's convert");
        Viewer::SetUp();
    }
    void watch(const QStringList &args)
    {
        QProcess convert;
        convert.start("convert", {"-delay", "20", "-size", "80x80", "xc:#ff0000", "xc:#0000ff", "-loop", "0",
                                  sandbox.root() + "/blink.gif"});
        ASSERT_TRUE(convert.waitForFinished(120000) && convert.exitCode() == 0)
            << convert.readAllStandardError().toStdString();
        start(args);
        auto count = [](const QImage &i, bool (*is)(const QColor &)) {
            int n = 0;
            for (int y = 24; y < i.height(); y++)
                for (int x = 0; x < i.width(); x++)
                    n += is(i.pixelColor(x, y));
            return n;
        };
        // A frame shows when much of the picture's area is in its colour and none in the other's.
        auto showing = [&](bool (*is)(const QColor &), bool (*other)(const QColor &)) {
            return [count, is, other](const QImage &i) { return count(i, is) > 2000 && count(i, other) == 0; };
        };
        auto shoot = [&] { return screenshot("animated-gif"); };
        ASSERT_FALSE(waitForScreen(shoot, showing(isRed, isBlue)).isNull()) << "the first frame never showed";
        ASSERT_FALSE(waitForScreen(shoot, showing(isBlue, isRed), std::chrono::seconds(60)).isNull())
            << "the picture stays on its first frame";
        EXPECT_FALSE(waitForScreen(shoot, showing(isRed, isBlue), std::chrono::seconds(60)).isNull())
            << "the picture stays on its second frame";
    }
};

} // namespace

TEST_F(AnimatedGif, OpenedAsAPictureItShowsItsFramesInTurn) { watch({"blink.gif"}); }

TEST_F(AnimatedGif, InAPageItShowsItsFramesInTurn)
{
    sandbox.writeFile("page.html", "<html><body style='margin:0'><p>Moving:</p><img src='blink.gif'></body></html>");
    watch({"page.html"});
}

namespace {

// Busy loops on one core, held by the viewer started while they run: the test's thread, and so
// every program it starts, is kept to that core, so the viewer's engine threads (at the lowest
// priority) share it with loops of normal priority and its display must still complete beside
// them. Only the viewer's core is taken: loops on every core would slow every other test running
// beside this one. Each loop ends by its own time limit should the test be cut short.
class BusyCores {
public:
    BusyCores()
    {
        if (sched_getaffinity(0, sizeof saved, &saved) != 0)
            return;
        int cpu = 0;
        while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &saved))
            cpu++;
        if (cpu == CPU_SETSIZE)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0)
            return;
        confined = true;
        for (int i = 0; i < 2; i++) {
            auto *p = new QProcess;
            p->start("timeout", {"600", "sh", "-c", "while :; do :; done"});
            loops.push_back(p);
        }
    }
    ~BusyCores()
    {
        // timeout passes a TERM on to its loop; a KILL would end timeout alone and leave the loop
        // spinning with no limit.
        for (QProcess *p : loops) {
            p->terminate();
            if (!p->waitForFinished(30000)) {
                p->kill();
                p->waitForFinished(30000);
            }
            delete p;
        }
        if (confined)
            sched_setaffinity(0, sizeof saved, &saved);
    }
    int count() const
    {
        int n = 0;
        for (QProcess *p : loops)
            n += p->waitForStarted(30000);
        return n;
    }

private:
    cpu_set_t saved;
    bool confined = false;
    std::vector<QProcess *> loops;
};

// The picture's blue plane on the screen against djpeg's decode of the same part: the screen's
// middle square mapped back through the zoom onto the picture, at the offset that matches it best.
// The search starts where the picture's red and green ramps (red along x, green along y) place the
// screen's middle, which the screen's 5 and 6 bits of them know only to within some 100 pixels:
// a small patch over a wide area first, then the whole square around the best of it. Answers the
// PSNR in dB of the best match.
double bluePsnrAgainst(const QImage &screen, const QImage &picture, double zoom)
{
    const int cx = 117, cy = 157;
    auto mean = [&](int channel) {
        double sum = 0;
        int n = 0;
        for (int y = cy - 20; y <= cy + 20; y++)
            for (int x = cx - 20; x <= cx + 20; x++, n++) {
                const QRgb p = screen.pixel(x, y);
                sum += channel == 0 ? qRed(p) : qGreen(p);
            }
        return sum / n;
    };
    auto nearest = [&](double want, bool alongX) {
        int best = 0;
        double bestGap = 1e9;
        for (int i = 0; i < (alongX ? picture.width() : picture.height()); i++) {
            const QRgb p = alongX ? picture.pixel(i, picture.height() / 2) : picture.pixel(picture.width() / 2, i);
            const double gap = std::abs((alongX ? qRed(p) : qGreen(p)) - want);
            if (gap < bestGap)
                bestGap = gap, best = i;
        }
        return best;
    };
    auto psnr = [&](int px0, int py0, int half) {
        double err = 0;
        int n = 0;
        for (int y = -half; y < half; y++)
            for (int x = -half; x < half; x++) {
                const int px = px0 + int(std::floor(x / zoom)), py = py0 + int(std::floor(y / zoom));
                if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height())
                    return 0.0;
                const double d = qBlue(screen.pixel(cx + x, cy + y)) - qBlue(picture.pixel(px, py));
                err += d * d;
                n++;
            }
        return 10 * std::log10(255.0 * 255.0 / std::max(err / n, 1e-6));
    };
    const int x0 = nearest(mean(0), true), y0 = nearest(mean(1), false);
    double coarse = -1;
    int bx = x0, by = y0;
    for (int dy = -112; dy <= 112; dy += 2)
        for (int dx = -192; dx <= 192; dx += 2) {
            const double p = psnr(x0 + dx, y0 + dy, 12);
            if (p > coarse)
                coarse = p, bx = x0 + dx, by = y0 + dy;
        }
    double best = 0;
    for (int dy = -3; dy <= 3; dy++)
        for (int dx = -3; dx <= 3; dx++)
            best = std::max(best, psnr(bx + dx, by + dy, 80));
    return best;
}

} // namespace

// A 4096x4096 photo of fine detail (blocks of 4x4 pixels of random blue over red and green ramps,
// made with ImageMagick) zoomed into with the zoom key, seven steps from its first view at 1/16 to
// 1/16 x 1.5^7 (107 %), with the viewer's core busy: the screen comes to show the picture's own pixels,
// as djpeg decodes them (the blue plane's PSNR, 18 dB when it does), rather than its reduced
// preview enlarged (8 to 11 dB), which shows no block at all.
TEST_F(Viewer, ALargePictureZoomedIntoShowsItsOwnPixelsOnABusyMachine)
{
    if (!haveTools({"convert", "djpeg", "xdotool", "timeout"}))
        SUITE_SKIP_MISSING_PEER("ImageMagick's convert, djpeg, xdotool or timeout");
    QProcess convert;
    convert.start("convert", {"(", "-size", "4096x4096", "gradient:", "-rotate", "90", ")", "(", "-size", "4096x4096",
                              "gradient:", ")", "(", "-size", "1024x1024", "xc:", "-seed", "7", "+noise", "Random",
                              "-channel", "G", "-separate", "+channel", "-scale", "4096x4096", ")", "-combine",
                              "-sampling-factor", "1x1", "-quality", "95", sandbox.root() + "/photo.jpg"});
    ASSERT_TRUE(convert.waitForFinished(180000) && convert.exitCode() == 0)
        << convert.readAllStandardError().toStdString();
    QProcess djpeg;
    djpeg.start("djpeg", {"-outfile", sandbox.root() + "/photo.ppm", sandbox.root() + "/photo.jpg"});
    ASSERT_TRUE(djpeg.waitForFinished(180000) && djpeg.exitCode() == 0) << djpeg.readAllStandardError().toStdString();
    const QImage picture(sandbox.root() + "/photo.ppm");
    ASSERT_EQ(picture.size(), QSize(4096, 4096));
    QFile::remove(sandbox.root() + "/photo.ppm");

    BusyCores busy;
    ASSERT_GT(busy.count(), 0) << "no busy loop would start";
    start({"photo.jpg"});
    // The first view: the picture shown whole (1/16), its ramps across the screen.
    auto shown = [](const QImage &i) {
        const QRgb a = i.pixel(20, 60), b = i.pixel(200, 250);
        return std::abs(qRed(a) - qRed(b)) > 10 && std::abs(qGreen(a) - qGreen(b)) > 10;
    };
    QImage last = waitForScreen([&] { return screenshot("zoom-photo-first"); }, shown, std::chrono::seconds(300));
    ASSERT_FALSE(last.isNull()) << "the picture never showed";
    // Each step waits for the one before to show, so that every step starts from the zoom reached.
    for (int step = 1; step <= 7; step++) {
        SCOPED_TRACE(step);
        xdotool({"key", "plus"});
        const QImage now = waitForScreen([&] { return screenshot(QString("zoom-photo-%1").arg(step)); },
                                         [&](const QImage &i) { return i != last; }, std::chrono::seconds(240));
        ASSERT_FALSE(now.isNull()) << "the zoom key changed nothing on the screen";
        last = now;
    }
    const double zoom = 1.0 / 16 * std::pow(1.5, 7);
    double psnr = 0;
    const QImage img = waitForScreen([&] { return screenshot("zoom-photo-fine"); },
                                     [&](const QImage &i) {
                                         psnr = bluePsnrAgainst(i, picture, zoom);
                                         return psnr >= 15;
                                     },
                                     std::chrono::seconds(300));
    EXPECT_FALSE(img.isNull()) << "the zoomed picture still shows its reduced preview: " << psnr
                               << " dB against djpeg's pixels";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}
