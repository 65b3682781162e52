// The session engine over the imaging sessions: pictures made by cjpeg and ImageMagick opened and
// shown on a 16-bit display, turned and saved (checked with djpeg), the open file replaced safely,
// and the display callbacks on their own.
#include "editortest.h"
#include "sandbox.h"
#include "screenshot.h"
#include "sessionengine.h"
#include "zdirectpixmap.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

QColor pixelOf(const ZDirectPixmap &p, int x, int y) { return p.image().pixelColor(x, y); }

// Shared fixture for the tests that need a picture on screen: a real 16-bit pixmap as the target,
// so a test can check what was drawn as well as the return codes.
class SessionEngineTest : public SandboxedTest {
protected:
    // Declared before the engine because members are destroyed in reverse order: the pixmap whose
    // address the engine was given outlives it.
    ZDirectPixmap display{240, 180};
    BZ_ImageEditor_SessionEngine engine;
    // A failed assertion here stops the test body from running, so no test goes on with an engine
    // that has no display.
    void SetUp() override { ASSERT_EQ(engine.setDisplayTarget(&display, false), 0); }
};

TEST_F(SessionEngineTest, OpensJpegAndPngAndShowsThemFitted)
{
    // Both files go through one engine, so the second pass also covers opening a picture while
    // another is open.
    for (const char *name : {"/q.jpg", "/q.png"}) {
        // Larger than the display, so that fitting shrinks it to the whole display.
        const QString path = makeQuadrants(sandbox.path(name), 480, 360);
        ASSERT_FALSE(path.isEmpty());
        ASSERT_EQ(engine.openFile(path), 0) << name;
        EXPECT_EQ(engine.currentClass(), (uint32_t)IMG_CLASS_VIEW);
        EXPECT_EQ(engine.fileName(), path);
        EXPECT_FALSE(engine.isModified());
        int w, h;
        engine.getImageSize(&w, &h);
        EXPECT_EQ(w, 480);
        EXPECT_EQ(h, 360);
        // Zoom 0 stands for fitted, not for a percentage; getImageSize still reports the picture's
        // own 480 x 360, not the 240 x 180 on screen.
        EXPECT_EQ(engine.getZoom(true), 0) << "fitted to the display";
        // Fitted 480x360 into 240x180: each quadrant fills a quarter of the display.
        EXPECT_TRUE(near(pixelOf(display, 60, 45), Qt::red)) << name;
        EXPECT_TRUE(near(pixelOf(display, 180, 45), Qt::green)) << name;
        EXPECT_TRUE(near(pixelOf(display, 60, 135), Qt::blue)) << name;
        EXPECT_TRUE(near(pixelOf(display, 180, 135), Qt::white)) << name;
    }
    saveScreenshot(display.image(), "editor-engine-open");
}

// A photo-like picture of smooth waves, its sides not multiples of the block size.
QString makeTexture(const QString &ppm, const QString &jpeg, int w, int h)
{
    QByteArray data = QStringLiteral("P6\n%1 %2\n255\n").arg(w).arg(h).toLatin1();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            data.append(char(128 + 100 * std::sin(x / 53.0) * std::cos(y / 61.0)));
            data.append(char(128 + 100 * std::cos(x / 47.0 + y / 71.0)));
            data.append(char(128 + 90 * std::sin((x + y) / 43.0)));
        }
    // The tool reads the file as a separate process, so the data must be complete on disk first: a
    // short write gives the empty path, and close() flushes what QFile still buffers.
    QFile f(ppm);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return QString();
    f.close();
    return runTool("cjpeg", {"-quality", "90", "-outfile", jpeg, ppm}) ? jpeg : QString();
}

// Runs the reference decoder at a reduction such as 1/4 and parses its PPM from standard output. A
// failed run or a sample count that does not match the header gives an empty Rgb, whose width 0
// the caller asserts against.
Rgb djpegScaled(const QString &jpeg, const QString &scale)
{
    QByteArray out;
    if (!runTool("djpeg", {"-scale", scale, "-ppm", jpeg}, &out))
        return Rgb();
    // P6, width, height, maxval, one whitespace, then the samples
    QList<QByteArray> head;
    int at = 0;
    // Splits the header into four words. For "P6 242 182 255" the loop ends with at on the single
    // whitespace after 255, so the samples start at at + 1. Skipping all whitespace there would
    // swallow samples that happen to have the value 10 or 32.
    while (head.size() < 4 && at < out.size()) {
        while (at < out.size() && isspace((unsigned char)out[at]))
            ++at;
        int start = at;
        while (at < out.size() && !isspace((unsigned char)out[at]))
            ++at;
        head.append(out.mid(start, at - start));
    }
    Rgb r;
    r.w = head.value(1).toInt();
    r.h = head.value(2).toInt();
    r.px.assign(out.constData() + at + 1, out.constData() + out.size());
    if ((int)r.px.size() != r.w * r.h * 3)
        return Rgb();
    return r;
}

// A colour as the 16-bit display keeps it.
QColor as16Bit(const QColor &c)
{
    // Going through a one-pixel RGB16 image leaves the 5-6-5 rounding to Qt. A red of 100 keeps 5
    // bits, 12 of 31, and reads back as about 99; without this step the rounding alone would count
    // as a difference.
    QImage one(1, 1, QImage::Format_RGB16);
    one.setPixelColor(0, 0, c);
    return one.pixelColor(0, 0);
}

// The display against the reference from the picture point shown at the display's top left: the
// mean difference of all channels, and the share of pixels off by more than a 16-bit display's
// rounding and a sampling edge.
void compareShown(const ZDirectPixmap &display, const Rgb &ref, int refX, int refY, double *mean, double *off)
{
    const QImage shown = display.image();
    // sum adds up three channel differences per pixel, while bad and n count pixels. That is why
    // the mean is divided by 3n and the share by n.
    long sum = 0, n = 0, bad = 0;
    for (int y = 0; y < shown.height() && refY + y < ref.h; ++y)
        for (int x = 0; x < shown.width() && refX + x < ref.w; ++x) {
            // A negative origin means the display starts left of or above the picture; those
            // pixels have no counterpart in the reference and are left out of both figures.
            if (refX + x < 0 || refY + y < 0)
                continue;
            const QColor a = shown.pixelColor(x, y), b = as16Bit(ref.at(refX + x, refY + y));
            const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                    std::abs(a.blue() - b.blue())});
            sum += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
            // Judged by the worst channel. A 5-bit channel moves in steps of about 8, so 24 is
            // about three steps.
            bad += d > 24;
            // If display and reference do not overlap at all, n stays 0 and the results become 1e9
            // and 1.0, which fail the caller's limits instead of dividing by zero.
            ++n;
        }
    *mean = n ? double(sum) / (3.0 * n) : 1e9;
    *off = n ? double(bad) / n : 1.0;
}

// A JPEG stays undecoded in the editor: the screen shows only the region in view, decoded at the
// reduction its zoom allows, the same as djpeg -scale of that region.
TEST_F(SessionEngineTest, AJpegInViewIsDecodedOnlyWhereSeenLikeDjpegScale)
{
    // 968 x 728 is 60.5 x 45.5 squares of 16 pixels, so the right and bottom edges end in partial
    // ones. At 25 % it becomes 242 x 182, just larger than the 240 x 180 display, so the whole
    // display can be compared.
    const QString jpeg = makeTexture(sandbox.path("/t.ppm"), sandbox.path("/t.jpg"), 968, 728);
    ASSERT_FALSE(jpeg.isEmpty());
    ASSERT_EQ(engine.openFile(jpeg), 0);
    struct Case {
        int zoom;
        const char *scale;
        QPoint scroll;
    } cases[] = {{25, "1/4", {0, 0}}, {50, "1/2", {136, 90}}, {50, "1/2", {240, 180}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        // The three cases share one engine and one open file, so each starts from the view the
        // case before it left.
        ASSERT_EQ(engine.setZoom(c.zoom, true), 0);
        // A scroll of 0, 0 counts as null and makes no call: that case is compared at whatever
        // position setZoom leaves.
        if (!c.scroll.isNull()) {
            ASSERT_EQ(engine.scrollTo(c.scroll.x(), c.scroll.y()), 0);
        }
        const Rgb ref = djpegScaled(jpeg, c.scale);
        ASSERT_GT(ref.w, 0);
        // The picture point at the display's top left, in the reduced picture's pixels.
        const QPoint origin = engine.displayToImage(QPoint(0, 0));
        // displayToImage answers in full-size pixels, the reference is reduced. At 50 % div is 2,
        // so an origin of 272, 180 is pixel 136, 90 of the half-size reference. A new case needs a
        // zoom that divides 100 and the scale 1/div to match.
        const int div = 100 / c.zoom;
        double mean = 0, off = 0;
        compareShown(display, ref, origin.x() / div, origin.y() / div, &mean, &off);
        saveScreenshot(display.image(), QStringLiteral("editor-deferred-%1").arg(c.zoom));
        // Together the two limits catch different errors: the mean finds a slight shift over the
        // whole view, the share finds a wrong patch. With all 43200 display pixels compared, 1 %
        // is 432 pixels.
        EXPECT_LT(mean, 3.0) << "at " << origin.x() << "," << origin.y();
        EXPECT_LT(off, 0.01) << "at " << origin.x() << "," << origin.y();
    }
}

// A file's kind (as the editor counts kinds), size and depth, read without opening it; a file
// that is no picture the engine reads answers 6 and leaves the record as it was.
TEST_F(SessionEngineTest, FileInfoTellsKindSizeAndDepthWithoutOpening)
{
    // Serves twice: as cjpeg's input for the progressive file, and at the end as a valid picture
    // of a kind the engine does not take.
    const QString ppm = makeQuadrants(sandbox.path("/q.ppm"), 40, 30);
    ASSERT_FALSE(ppm.isEmpty());
    const QString progressive = sandbox.path("/p.jpg");
    ASSERT_TRUE(runTool("cjpeg", {"-progressive", "-outfile", progressive, ppm}));
    struct Case {
        QString path;
        int kind;
    } cases[] = {
        {makeQuadrants(sandbox.path("/q.jpg"), 40, 30), 1}, {progressive, 1},
        {makeQuadrants(sandbox.path("/q.gif"), 40, 30), 2}, {makeQuadrants(sandbox.path("/q.png"), 40, 30), 3},
        {makeQuadrants(sandbox.path("/q.bmp"), 40, 30), 4},
    };
    // Baseline and progressive JPEG must both answer 1. The depth is just required to be positive,
    // since the test fixes no figure per kind.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        ASSERT_FALSE(c.path.isEmpty());
        BZ_ImageEditor_FileInfo info;
        ASSERT_EQ(engine.getFileInfo(c.path, &info), 0);
        EXPECT_EQ(info.kind, c.kind);
        EXPECT_EQ(info.width, 40);
        EXPECT_EQ(info.height, 30);
        EXPECT_GT(info.bits, 0);
    }
    // Plain text, a file that does not exist, and two real picture formats outside kinds 1 to 4:
    // being a picture is not enough.
    const QString bad[] = {sandbox.writeFile("/text.txt", "hello"), sandbox.path("/missing.jpg"),
                           sandbox.writeFile("/v.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>"),
                           ppm};
    for (const QString &path : bad) {
        // Filled with -1, which no successful answer contains, so a field written before the
        // refusal would show.
        BZ_ImageEditor_FileInfo info{-1, -1, -1, -1};
        EXPECT_EQ(engine.getFileInfo(path, &info), BZ_ERR_FILE_TYPE) << path.toStdString();
        EXPECT_EQ(info.kind, -1);
        EXPECT_EQ(info.width, -1);
    }
    EXPECT_EQ(engine.getFileInfo(cases[0].path, nullptr), BZ_ERR_ARGUMENT);
    // Class 0 and an empty name are the state of an engine that has opened nothing; the calls
    // above, good and bad, must not have changed it.
    EXPECT_EQ(engine.currentClass(), 0u) << "nothing was opened";
    EXPECT_TRUE(engine.fileName().isEmpty());
}

TEST_F(SessionEngineTest, ZoomIsSetAndAnnounced)
{
    ASSERT_EQ(engine.openFile(makeQuadrants(sandbox.path("/q.jpg"), 64, 48)), 0);
    // Attached after the open, so that a zoom announced while opening is not counted.
    QSignalSpy zoom(&engine, &BZ_ImageEditor_AbstractEngine::sigZoomChanged);
    ASSERT_EQ(engine.setZoom(200, true), 0);
    ASSERT_EQ(zoom.size(), 1);
    // The signal carries the value getZoom(false) gives, while getZoom(true) returns the 200 that
    // was set. The test does not claim that the two are equal.
    EXPECT_EQ(zoom[0][0].toInt(), engine.getZoom(false));
    EXPECT_EQ(engine.getZoom(true), 200);
    // Setting 0 returns to the fitted view and is announced as 0, not as the percentage the fit
    // works out to.
    ASSERT_EQ(engine.setZoom(0, true), 0);
    EXPECT_EQ(zoom.last()[0].toInt(), 0);
    EXPECT_EQ(engine.getZoom(true), 0);
}

TEST_F(SessionEngineTest, BadFilesAndMissingSessionsGiveCodes)
{
    EXPECT_EQ(engine.rotate(90), BZ_ERR_ENGINE) << "nothing open yet";
    // The name has an extension the engine can write, so the lack of a session is the only reason
    // to refuse. Note that rotate and saveAs report that state with different codes.
    EXPECT_EQ(engine.saveAs(sandbox.path("/x.jpg"), 1, 5), BZ_ERR_NO_SESSION);
    EXPECT_EQ(engine.openFile(sandbox.writeFile("/text.txt", "hello")), BZ_ERR_FILE_TYPE);
    EXPECT_EQ(engine.openFile(sandbox.path("/missing.jpg")), BZ_ERR_FILE_TYPE);
    const QString good = makeQuadrants(sandbox.path("/q.jpg"), 64, 48);
    // The broken file opened next begins with JPEG's first marker bytes, so it looks like a JPEG
    // at its start. Its length 11 is 4 marker bytes plus 7 letters. The word must not begin with a
    // letter from a to f, which would be read as part of the \xe0 escape.
    ASSERT_EQ(engine.openFile(good), 0);
    // A failed open keeps the picture that was open.
    EXPECT_NE(engine.openFile(sandbox.writeFile("/broken.jpg", QByteArray("\xff\xd8\xff\xe0garbage", 11))), 0);
    // Turns go by quarters: 45 is refused, while 90, 360 and -270 are accepted in the tests below.
    EXPECT_EQ(engine.rotate(45), BZ_ERR_NOT_AVAILABLE);
    EXPECT_EQ(engine.saveAs(sandbox.path("/x.tif"), 1, 5), BZ_ERR_FILE_TYPE);
}

// A header may claim far more than its file holds. Pictures the engine's tile store could never
// hold are refused at the open, quickly and with the memory code, and the open picture stays;
// one that fits still opens.
TEST_F(SessionEngineTest, PicturesBeyondTheTileStoreAreRefusedAtOnce)
{
    const QString good = makeQuadrants(sandbox.path("/q.jpg"), 64, 48);
    ASSERT_EQ(engine.openFile(good), 0);
    // The tiles are 128 pixels a side (4096 / 32) and the store has 8192 blocks. 65535 wide needs
    // 512 tiles; 2049 high needs 17 rows, 16 full ones plus one for a single line, so 512 x 17 =
    // 8704 is too many where 512 x 16 = 8192 would just fit. 11648 / 128 is 91, and 91 x 91 =
    // 8281.
    struct Case { int w, h, result; const char *why; } cases[] = {
        {65535, 65535, BZ_ERR_MEMORY, "the codec's largest side both ways"},
        {65535, 2049, BZ_ERR_MEMORY, "512 x 17 tiles, one row of tiles too many"},
        {11648, 11648, BZ_ERR_MEMORY, "91 x 91 tiles, just more than the 8192 blocks"},
        {4096, 4096, 0, "32 x 32 tiles"},
    };
    for (const Case &c : cases) {
        const QString path = claimJpegSize(sandbox.path(QString("/claims%1x%2.jpg").arg(c.w).arg(c.h)), c.w, c.h);
        ASSERT_FALSE(path.isEmpty()) << c.why;
        QElapsedTimer t;
        t.start();
        EXPECT_EQ(engine.openFile(path), c.result) << c.why;
        // The 4096 x 4096 case must open although its data covers 64 x 64, so the claimed size
        // alone decides here. It has no time limit.
        if (c.result) {
            EXPECT_LT(t.elapsed(), 20000) << c.why << ": refused without decoding";
            EXPECT_EQ(engine.fileName(), good) << c.why << ": the open picture stays";
        }
        // Puts the small picture back for the next case's file name check, and shows that the
        // engine still opens files after a refusal.
        ASSERT_EQ(engine.openFile(good), 0);
    }
}

TEST_F(SessionEngineTest, TurnsAndSavesUnderANewName)
{
    const QString src = makeQuadrants(sandbox.path("/q.jpg"), 64, 48);
    ASSERT_EQ(engine.openFile(src), 0);
    QSignalSpy size(&engine, &BZ_ImageEditor_AbstractEngine::sigSizeChanged);
    // A full turn succeeds but changes no size: the one signal counted below belongs to the -270
    // turn, which swaps 64 x 48 into 48 x 64.
    EXPECT_EQ(engine.rotate(360), 0);
    EXPECT_EQ(engine.rotate(-270), 0) << "a quarter turn to the right";
    ASSERT_EQ(size.size(), 1);
    EXPECT_EQ(size[0][0].toInt(), 48);
    EXPECT_EQ(size[0][1].toInt(), 64);
    EXPECT_TRUE(engine.isModified());
    saveScreenshot(display.image(), "editor-engine-turned");

    const QString out = sandbox.path("/turned.jpg");
    ASSERT_EQ(engine.saveAs(out, 1, 4), 0);
    EXPECT_EQ(engine.fileName(), out);
    EXPECT_FALSE(engine.isModified());
    // Saving ends the editing session: the engine is back to viewing, now with the new file as the
    // open one.
    EXPECT_EQ(engine.currentClass(), (uint32_t)IMG_CLASS_VIEW);
    const Rgb r = decodePicture(out);
    ASSERT_EQ(r.w, 48);
    ASSERT_EQ(r.h, 64);
    // Turned right: blue comes to the top left, red to the top right.
    EXPECT_TRUE(near(r.at(12, 16), Qt::blue));
    EXPECT_TRUE(near(r.at(36, 16), Qt::red));
    EXPECT_TRUE(near(r.at(12, 48), Qt::white));
    EXPECT_TRUE(near(r.at(36, 48), Qt::green));
    const Rgb orig = decodePicture(src);
    EXPECT_EQ(orig.w, 64) << "the source stays as it was";

    // An unchanged picture saved in its own kind is copied byte for byte.
    const QString copy = sandbox.path("/copy.jpg");
    // The picture was just saved and has not been touched since. Comparing bytes rather than
    // pixels is what tells a copy from a second encoding.
    ASSERT_EQ(engine.saveAs(copy, 1, 5), 0);
    QFile a(out), b(copy);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(engine.fileName(), copy);
}

TEST_F(SessionEngineTest, SavingOverTheOpenFileReplacesItWhole)
{
    const QString dir = sandbox.path("/pics");
    QDir().mkpath(dir);
    // The quote, blanks, $( ) and dash would be altered or run if the path ever went through a
    // shell. The folder of its own makes the listing below cover nothing but this file.
    const QString path = makeQuadrants(dir + "/it's $(x) -a.jpg", 480, 360);
    ASSERT_FALSE(path.isEmpty());
    ASSERT_EQ(engine.openFile(path), 0);
    ASSERT_EQ(engine.flipHorizontal(), 0);
    // An empty name means the open file itself, so the engine replaces the file it is reading
    // from.
    ASSERT_EQ(engine.saveAs(QString(), 1, 2), 0);
    EXPECT_EQ(engine.fileName(), path);
    EXPECT_EQ(engine.currentClass(), (uint32_t)IMG_CLASS_VIEW) << "the saved file is shown again";
    const Rgb r = decodePicture(path);
    ASSERT_EQ(r.w, 480);
    // The flip brings green from the top right to the top left and red the other way; the points
    // are the middles of the 240 x 180 quadrants.
    EXPECT_TRUE(near(r.at(120, 90), Qt::green));
    EXPECT_TRUE(near(r.at(360, 90), Qt::red));
    // Nothing is left beside it, and the shared /tmp is not used.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList() << "it's $(x) -a.jpg");
    EXPECT_FALSE(QFile::exists(sandbox.path("/tmp/.session.jpg")));
    // The display must show the flipped picture after the save too, so it was drawn from the new
    // contents and not left on the old.
    EXPECT_TRUE(near(pixelOf(display, 60, 45), Qt::green));
}

TEST_F(SessionEngineTest, AFailedReplaceKeepsTheOldPicture)
{
    const QString dir = sandbox.path("/ro");
    QDir().mkpath(dir);
    const QString path = makeQuadrants(dir + "/q.jpg", 64, 48);
    ASSERT_EQ(engine.openFile(path), 0);
    // The turn makes the picture modified, so the save has something to write; it is done before
    // the folder is closed to writing.
    ASSERT_EQ(engine.rotate(90), 0);
    // Without write permission on the folder no file can be created in it or renamed over the old
    // one, whatever the picture's own permissions are.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner);
    // Root is not held by permission bits, so the save would succeed and the test would prove
    // nothing. The probe finds this out by trying.
    if (QFile(dir + "/probe").open(QIODevice::WriteOnly))
        GTEST_SKIP() << "the folder stays writable (running as root)";
    // An EXPECT, not an ASSERT: the test must go on to the next line, which makes the folder
    // writable again so it can be cleaned up.
    EXPECT_NE(engine.saveAs(QString(), 1, 5), 0);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // Width 64 is the unturned picture; the turned one would be 48 wide.
    EXPECT_EQ(decodePicture(path).w, 64);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden), QStringList() << "q.jpg");
}

TEST_F(SessionEngineTest, NewPictureIsWhite)
{
    // Red is passed and white is expected in the saved file: the test pins that the colour
    // argument does not fill the picture.
    ASSERT_EQ(engine.newPicture(240, 320, Qt::red), 0);
    EXPECT_EQ(engine.currentClass(), (uint32_t)IMG_CLASS_TRANSFORM);
    // A new picture counts as modified from the start and has no name, so the save below has to
    // give one.
    EXPECT_TRUE(engine.isModified());
    EXPECT_EQ(engine.fileName(), QString());
    const QString out = sandbox.path("/new.png");
    ASSERT_EQ(engine.saveAs(out, 1, 5), 0);
    const Rgb r = decodePicture(out);
    ASSERT_EQ(r.w, 240);
    ASSERT_EQ(r.h, 320);
    // The tolerance is 2 instead of the usual 40 because PNG loses nothing.
    EXPECT_TRUE(near(r.at(120, 160), Qt::white, 2));
}

TEST_F(SessionEngineTest, SepiaIsAppliedWhenSaved)
{
    ASSERT_EQ(engine.openFile(makeQuadrants(sandbox.path("/q.jpg"), 64, 48)), 0);
    ASSERT_EQ(engine.effectSepia(), 0);
    // The effect runs in a session class of its own; saving has to carry its result into the file.
    EXPECT_EQ(engine.currentClass(), (uint32_t)IMG_CLASS_EFFECTS);
    const QString out = sandbox.path("/sepia.jpg");
    ASSERT_EQ(engine.saveAs(out, 1, 4), 0);
    const Rgb r = decodePicture(out);
    ASSERT_EQ(r.w, 64);
    const QColor c = r.at(48, 36);   // white becomes a warm tone: red above blue
    EXPECT_GT(c.red(), c.blue() + 20);
}

TEST(SessionEngineTables, ResultsKindsAndFormats)
{
    // Several engine results share one editor code, for example 0x42003 and 0x4203C both give 9.
    // 0x42003 is also what the callbacks tested below return for a null pointer.
    const std::pair<int, int> results[] = {{0, 0}, {0x42003, 9}, {0x4203C, 9}, {0x42007, 4}, {0x4200A, 7},
                                           {0x4200B, 13}, {0x4203D, 3}, {0x4203E, 1}, {0x4203F, 6},
                                           {0x42040, 5}, {0x42041, 2}, {0x42008, 12}, {0x2000001, 12}};
    for (auto &r : results)
        EXPECT_EQ(BZ_ImageEditor_SessionEngine::mapEngineResult(r.first), r.second) << std::hex << r.first;
    // Works on the name alone, ignoring case and surrounding blanks. The numbers are the kinds
    // getFileInfo reports from the contents, and 0 means no known extension.
    const std::pair<const char *, int> kinds[] = {{"a.JPG", 1}, {" b.jpeg ", 1}, {"c.gif", 2}, {"d.png", 3},
                                                  {"e.bmp", 4}, {"f.tif", 0}, {"", 0}, {"noext", 0}};
    for (auto &k : kinds)
        EXPECT_EQ(BZ_ImageEditor_SessionEngine::fileKindOfName(k.first), k.second) << k.first;
    // Depths are looked up, not rounded: 1, 8 and 32 share a format, while 12 and 24 have none and
    // give 0.
    const std::pair<int, uint32_t> depths[] = {{1, 2}, {8, 2}, {32, 2}, {16, 5}, {18, 3}, {12, 0}, {24, 0}};
    for (auto &d : depths)
        EXPECT_EQ(BZ_ImageEditor_SessionEngine::pixelFormatOfDepth(d.first), d.second) << d.first;
}

TEST(SessionEngineCallbacks, ProgressStopsWhenCancelled)
{
    BZ_ImageEditor_SessionEngine e;
    QSignalSpy running(&e, &BZ_ImageEditor_AbstractEngine::sigRunning);
    // The callbacks are static and get the engine as their last argument. Returning 0 lets the
    // work go on.
    EXPECT_EQ(BZ_ImageEditor_SessionEngine::engineProgress(40, 0, &e), 0);
    ASSERT_EQ(running.size(), 1);
    EXPECT_EQ(running[0][0].toInt(), 40);
    // In run state 2 the callback returns 1 and emits nothing, so the signal count below stays at
    // 1.
    e.setRunState(2);
    EXPECT_EQ(BZ_ImageEditor_SessionEngine::engineProgress(50, 0, &e), 1);
    EXPECT_EQ(running.size(), 1);
}

TEST(SessionEngineCallbacks, DisplayRowsComeFromTheBufferRectangle)
{
    BZ_ImageEditor_SessionEngine e;
    ZDirectPixmap target(8, 8);
    ASSERT_EQ(e.setDisplayTarget(&target, false), 0);
    // A lent buffer over display rows 2..5 and columns 1..4; each buffer row marked with its index.
    const ImgRect bufferRect = {1, 2, 5, 6};
    uint8_t *buf = nullptr;
    int32_t size = 0, stride = 0;
    // Right and bottom are exclusive, so {1, 2, 5, 6} is 4 columns by 4 rows, and 4 pixels of 2
    // bytes give the stride of 8.
    ASSERT_EQ(BZ_ImageEditor_SessionEngine::allocateBackground(&buf, &size, &stride, &bufferRect, &e), 0);
    ASSERT_EQ(stride, 8);
    // The buffer arrives already filled. Read low byte first, the pixel is 0x3186, which is 0x30
    // in each channel cut to 5-6-5 bits (6, 12, 6): the same grey fillBackground writes below.
    EXPECT_EQ(buf[0], 0x86);
    EXPECT_EQ(buf[1], 0x31);
    // row + 1 keeps each marker different from 0, the value of display pixels that were not
    // touched.
    for (int row = 0; row < 4; ++row)
        for (int x = 0; x < 4; ++x)
            ((uint16_t *)(buf + row * stride))[x] = (uint16_t)(0x100 * (row + 1) + x);
    // Only a part of the buffer is shown: display rows 3 and 4, columns 2 and 3.
    const ImgRect part = {2, 3, 4, 5};
    QSignalSpy updated(&e, &BZ_ImageEditor_AbstractEngine::sigUpdateDisplay);
    // The call passes the part to show but not the buffer's own rectangle. The engine has to
    // remember that from allocateBackground, which must therefore come first.
    ASSERT_EQ(BZ_ImageEditor_SessionEngine::updateDisplay(buf, &part, &e), 0);
    EXPECT_EQ(updated.size(), 1);
    // Reads the raw 16-bit words, since a conversion to QColor would blur the markers.
    auto at = [&](int x, int y) { return ((const uint16_t *)(target.bits() + y * target.bytesPerLine()))[x]; };
    // Display row y is buffer row bufferRect.bottom - 1 - y (bottom-up), column x - bufferRect.left.
    EXPECT_EQ(at(2, 3), 0x100 * (6 - 1 - 3 + 1) + 1);
    EXPECT_EQ(at(3, 4), 0x100 * (6 - 1 - 4 + 1) + 2);
    // Both points lie inside the buffer, where the markers are not 0, but one pixel outside the
    // part, so copying the whole buffer would fail here.
    EXPECT_EQ(at(1, 3), 0) << "outside the rectangle nothing changes";
    EXPECT_EQ(at(2, 2), 0);
    // Switched off, nothing is copied or announced.
    e.setDisplayEnabled(false);
    target.bits()[3 * target.bytesPerLine() + 4] = 0;
    // Switched off is not an error: the answer is still 0.
    ASSERT_EQ(BZ_ImageEditor_SessionEngine::updateDisplay(buf, &part, &e), 0);
    EXPECT_EQ(updated.size(), 1);
    // A buffer from allocateBackground is given back through this call, with the same engine.
    EXPECT_EQ(BZ_ImageEditor_SessionEngine::freeBackground(buf, &e), 0);
    // A size the allocator refuses gives no buffer and an error, never a silent success.
    const ImgRect huge = {0, 0, 0x7fffffff, 0x7fffffff};
    // Starts from a pointer that is not null, so the null found afterwards must have been written
    // by the callback. A row of 0x7fffffff pixels at 2 bytes each already exceeds a 32-bit stride.
    buf = (uint8_t *)1;
    EXPECT_NE(BZ_ImageEditor_SessionEngine::allocateBackground(&buf, &size, &stride, &huge, &e), 0);
    EXPECT_EQ(buf, nullptr);
}

TEST(SessionEngineCallbacks, BackgroundIsDarkGreyBottomUp)
{
    // Three rows of 12 bytes: 3 pixels of 3 bytes make 9, padded to the next multiple of 4.
    uint8_t buf[4 * 3 * 3] = {};
    const int32_t size[2] = {3, 3};
    const ImgRect top = {0, 0, 3, 1};
    // An int stands where the other callbacks are given the engine, so fillBackground must not use
    // this pointer as one.
    int user = 0;
    ASSERT_EQ(BZ_ImageEditor_SessionEngine::fillBackground(buf, size, 2, 12, &top, &user), 0);
    // Memory row 2 begins at byte 24. The bottom row at byte 0 stays 0 because the rectangle
    // covers one row.
    EXPECT_EQ(buf[2 * 12], 0x30) << "the top row is the last in memory";
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(BZ_ImageEditor_SessionEngine::fillBackground(nullptr, size, 2, 12, &top, &user), 0x42003);
}

} // namespace

namespace {

TEST(SessionEngineCallbacks, TextBecomesABottomUpBitmapLineByLine)
{
    uint8_t *bitmap = nullptr;
    int32_t size[2] = {0, 0}, stride = 0;
    uint32_t format = 0;
    ASSERT_EQ(BZ_ImageEditor_SessionEngine::renderTextBitmap("Wide first line\nx", 14, &bitmap, size, &stride, &format), 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(format, 2u);
    // Rows are padded to 4 bytes: a width of 50 needs 150 bytes and gets (1200 + 31) / 32 * 4 =
    // 152.
    EXPECT_EQ(stride, (size[0] * 24 + 31) / 32 * 4);
    // Two lines: the first (top of the picture, so the end of the buffer) holds ink across its width;
    // the second only near its left.
    auto inkIn = [&](int fromRow, int toRow, int fromX, int toX) {
        // Counts pixels whose first byte is darker than middle grey. y runs from the top of the
        // picture, so row 0 is read from the last row in memory.
        int ink = 0;
        for (int y = fromRow; y < toRow; ++y)
            for (int x = fromX; x < toX; ++x)
                ink += bitmap[(size_t)(size[1] - 1 - y) * stride + x * 3] < 128;
        return ink;
    };
    const int half = size[1] / 2;
    EXPECT_GT(inkIn(0, half, size[0] * 3 / 4, size[0]), 0) << "the wide line is on top";
    EXPECT_EQ(inkIn(half, size[1], size[0] / 2, size[0]), 0) << "the short line below leaves the right white";
    EXPECT_GT(inkIn(half, size[1], 0, size[0] / 2), 0);
    // The caller owns the bitmap and releases it with free, so the renderer must not allocate it
    // with new.
    std::free(bitmap);
    EXPECT_EQ(BZ_ImageEditor_SessionEngine::renderTextBitmap(nullptr, 14, &bitmap, size, &stride, &format), 0x42003);
}

} // namespace

namespace {

class PictureDateTest : public SandboxedTest {};

TEST_F(PictureDateTest, TheExifDateIsReadAndKeptWhenTurned)
{
    ZDirectPixmap display(240, 180);
    BZ_ImageEditor_SessionEngine engine;
    engine.setDisplayTarget(&display, false);
    const QString plain = makeQuadrants(sandbox.path("/plain.jpg"), 64, 48);
    ASSERT_EQ(engine.openFile(plain), 0);
    QDate d;
    QTime t;
    // A picture without the tag gives a code of its own, so a caller can tell no date from a
    // failure to read.
    EXPECT_EQ(engine.getPictureDate(&d, &t), BZ_ERR_NO_DATE);

    const QString dated = makeQuadrants(sandbox.path("/dated.jpg"), 64, 48);
    // The tag is written before the file is opened, and no backup file is left beside it.
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-DateTimeOriginal=2005:11:28 10:20:30", dated}));
    ASSERT_EQ(engine.openFile(dated), 0);
    ASSERT_EQ(engine.getPictureDate(&d, &t), 0);
    EXPECT_EQ(d, QDate(2005, 11, 28));
    EXPECT_EQ(t, QTime(10, 20, 30));

    ASSERT_EQ(engine.rotate(90), 0);
    const QString out = sandbox.path("/turned.jpg");
    // The turned file is a new one, so the date has to be carried over on saving; it is read back
    // with exiftool, not with the engine that wrote it.
    ASSERT_EQ(engine.saveAs(out, 1, 5), 0);
    QByteArray tag;
    ASSERT_TRUE(runTool("exiftool", {"-s3", "-DateTimeOriginal", out}, &tag));
    EXPECT_EQ(tag.trimmed().toStdString(), "2005:11:28 10:20:30");
}

} // namespace

namespace {

class LosslessTurnTest : public SandboxedTest {};

TEST_F(LosslessTurnTest, AQuarterTurnMatchesJpegtran)
{
    ZDirectPixmap display(240, 180);
    BZ_ImageEditor_SessionEngine engine;
    engine.setDisplayTarget(&display, false);
    // 64 and 48 are both multiples of 16, so the picture consists of whole JPEG blocks. With a
    // partial edge, jpegtran could not turn the last blocks exactly and the comparison would
    // depend on how they are treated.
    const QString src = makeQuadrants(sandbox.path("/src.jpg"), 64, 48);
    ASSERT_EQ(engine.openFile(src), 0);
    ASSERT_EQ(engine.rotate(90), 0);
    const QString out = sandbox.path("/out.jpg"), ref = sandbox.path("/ref.jpg");
    ASSERT_EQ(engine.saveAs(out, 1, 5), 0);
    ASSERT_TRUE(runTool("jpegtran", {"-rotate", "90", "-copy", "all", "-outfile", ref, src}));
    // Both files go through the same decoder and their pixels are compared, so differences in
    // markers or in the entropy coding do not matter. No tolerance is allowed.
    const Rgb a = decodePicture(out), b = decodePicture(ref);
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    EXPECT_TRUE(a.px == b.px) << "the turn is lossless, pixel for pixel the same as jpegtran's";
}

} // namespace
