// The real program under Xvfb showing Office documents: a PowerPoint presentation made by
// LibreOffice Impress, its first slide's title, red bar and text where LibreOffice's own render of
// the same file puts them, a workbook whose cells show on a grid, each aligned by its kind, and a
// metafile LibreOffice Draw wrote, its coloured parts where LibreOffice draws them.
#include "app_internal.h"
#include "viewerfixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

namespace {

class ViewerOffice : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "import"}))
            GTEST_SKIP() << "Xvfb or ImageMagick's import is not installed";
        ViewerFixture::SetUp();
    }
    // A file of the office readers' tests, and one copied into the sandbox. The source's name may
    // be relative to the build folder (bin's parent), not to the test's own working folder.
    static QString dataFile(const QString &relative)
    {
        QString source = QString(__FILE__);
        if (QFileInfo(source).isRelative())
            source = QCoreApplication::applicationDirPath() + "/../" + source;
        return QFileInfo(source).absolutePath() + "/../../engine/office/" + relative;
    }
    QString fixture(const QString &relative, const QString &name)
    {
        EXPECT_TRUE(QFile::copy(dataFile(relative), sandbox.root() + "/" + name)) << dataFile(relative).toStdString();
        return name;
    }
};

// A box as fractions of the slide: left, top, right, bottom.
struct Box {
    double l = 1, t = 1, r = 0, b = 0;
    bool empty() const { return r <= l; }
};

// The slide's frame: the grey line the view draws around the page. Answers the slide inside it,
// in screen pixels (left, top, right, bottom, right and bottom exclusive), or an empty rectangle.
QRect slideOnScreen(const QImage &img)
{
    auto frame = [&](int x, int y) {
        const QColor c = img.pixelColor(x, y);
        return qAbs(c.red() - 134) < 16 && qAbs(c.green() - 130) < 16 && qAbs(c.blue() - 134) < 16;
    };
    // Down the screen's middle column to the frame's top and bottom lines, then along the row
    // below the top line to its sides.
    const int mid = img.width() / 2;
    int top = -1, bottom = -1;
    for (int y = 24; y < img.height() - 40; y++)
        if (frame(mid, y)) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    if (top < 0 || bottom - top < 40)
        return QRect();
    int left = -1, right = -1;
    for (int x = 0; x < img.width(); x++)
        if (frame(x, top + 2)) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (left < 0 || right - left < 40)
        return QRect();
    return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, bottom - 1));
}

// The slide's frame when its foot may lie under the page strip: the top line, and the sides
// followed down as far as they show. cut: the bottom line is hidden (the rectangle ends where
// the sides stop showing).
QRect slideOnScreenMaybeCut(const QImage &img, bool *cut)
{
    *cut = false;
    const QRect whole = slideOnScreen(img);
    if (!whole.isEmpty())
        return whole;
    auto frame = [&](int x, int y) {
        const QColor c = img.pixelColor(x, y);
        return qAbs(c.red() - 134) < 16 && qAbs(c.green() - 130) < 16 && qAbs(c.blue() - 134) < 16;
    };
    const int mid = img.width() / 2;
    int top = -1;
    for (int y = 24; y < img.height() - 40 && top < 0; y++)
        if (frame(mid, y))
            top = y;
    if (top < 0)
        return QRect();
    int left = -1, right = -1;
    for (int x = 0; x < img.width(); x++)
        if (frame(x, top + 2)) {
            if (left < 0)
                left = x;
            right = x;
        }
    if (left < 0 || right - left < 40)
        return QRect();
    int foot = top + 2;
    while (foot + 1 < img.height() && frame(left, foot + 1))
        ++foot;
    if (foot - top < 40)
        return QRect();
    *cut = true;
    return QRect(QPoint(left + 1, top + 1), QPoint(right - 1, foot));
}

// The box of the slide's pixels that keep() takes, as fractions of the slide.
Box boxOf(const QImage &img, const QRect &slide, const std::function<bool(int y, const QColor &)> &keep)
{
    Box b;
    for (int y = slide.top(); y <= slide.bottom(); y++)
        for (int x = slide.left(); x <= slide.right(); x++)
            if (keep(y, img.pixelColor(x, y))) {
                b.l = std::min(b.l, double(x - slide.left()) / slide.width());
                b.t = std::min(b.t, double(y - slide.top()) / slide.height());
                b.r = std::max(b.r, double(x - slide.left() + 1) / slide.width());
                b.b = std::max(b.b, double(y - slide.top() + 1) / slide.height());
            }
    return b;
}

// The colour classes of make_ppt.py's first_slide_parts, which wrote the reference numbers.
bool isRed(const QColor &c) { return c.red() > 150 && c.green() < 80 && c.blue() < 80; }
bool isBlue(const QColor &c) { return c.blue() > 150 && c.red() < 150 && c.green() < 200; }
bool isDark(const QColor &c) { return std::max(c.red(), std::max(c.green(), c.blue())) < 90; }

} // namespace

// slides.ppt's first slide: a title in a box, a red bar across the slide below it, and a line of
// text in a box below the bar; LibreOffice gives the boxes its default blue fill. Each part's box
// on the phone's screen, as fractions of the slide, is where LibreOffice's render of the same file
// puts it (slides-first.txt, written by make_ppt.py --first-slide-only): shapes within 3 pixels
// of the 238-pixel-wide slide; text within 4 pixels, except at its right end, where the phone's
// font and LibreOffice's differ in width (10 pixels). A title laid out at another anchor or size,
// a shape misplaced or scaled, or text left out fails it.
TEST_F(ViewerOffice, TheFirstSlideShowsItsPartsWhereLibreOfficeDrawsThem)
{
    std::vector<Box> reference;
    {
        std::ifstream in(dataFile("ppt/tests/data/slides-first.txt").toStdString());
        Box b;
        while (in >> b.l >> b.t >> b.r >> b.b)
            reference.push_back(b);
    }
    ASSERT_EQ(reference.size(), 5u) << "slides-first.txt: the red bar, two blue boxes, two texts";
    start({fixture("ppt/tests/data/slides.ppt", "slides.ppt")});
    // The slide shows once its frame, its bar and the text under the bar are on the screen.
    QRect slide;
    const double barTop = reference[0].t, barBottom = reference[0].b;
    auto inBand = [&](bool above, const std::function<bool(const QColor &)> &is) {
        return [&, above, is](int y, const QColor &c) {
            const double f = double(y - slide.top()) / slide.height();
            return (above ? f < barTop : f >= barBottom) && is(c);
        };
    };
    const QImage img = waitForScreen([&] { return screenshot("office-slides"); }, [&](const QImage &i) {
        slide = slideOnScreen(i);
        return !slide.isEmpty() && !boxOf(i, slide, [](int, const QColor &c) { return isRed(c); }).empty() &&
               !boxOf(i, slide, inBand(false, isDark)).empty();
    });
    ASSERT_FALSE(img.isNull()) << "the first slide with its red bar and text is not on the screen";
    EXPECT_NEAR(double(slide.width()) / slide.height(), 28.0 / 15.75, 0.03) << "the slide's shape";
    const struct {
        const char *what;
        Box got;
        double tolerance, rightTolerance;
    } parts[] = {
        {"the red bar", boxOf(img, slide, [](int, const QColor &c) { return isRed(c); }), 3, 3},
        {"the title's box", boxOf(img, slide, inBand(true, isBlue)), 3, 3},
        {"the text's box", boxOf(img, slide, inBand(false, isBlue)), 3, 3},
        {"the title", boxOf(img, slide, inBand(true, isDark)), 4, 10},
        {"the text", boxOf(img, slide, inBand(false, isDark)), 4, 10},
    };
    const double w = slide.width(), h = slide.height();
    for (size_t n = 0; n < 5; n++) {
        SCOPED_TRACE(parts[n].what);
        const Box &got = parts[n].got, &want = reference[n];
        ASSERT_FALSE(got.empty()) << "not on the screen";
        EXPECT_NEAR(got.l * w, want.l * w, parts[n].tolerance);
        EXPECT_NEAR(got.t * h, want.t * h, parts[n].tolerance);
        EXPECT_NEAR(got.r * w, want.r * w, parts[n].rightTolerance);
        EXPECT_NEAR(got.b * h, want.b * h, parts[n].tolerance);
    }
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// The presentation saved at each slide size PowerPoint and LibreOffice write (its document atom
// rewritten by the test; the slides' shapes stay where they are): each opens fitted to the
// window's width, its frame whole from the left edge to the right and of the size's shape.
TEST_F(ViewerOffice, EverySlideSizeOpensFittedToTheWidth)
{
    QFile source(dataFile("ppt/tests/data/slides.ppt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray original = source.readAll();
    // The document atom: version 1, type 1001, 40 bytes; the slide size follows in master units
    // (576 an inch).
    const int atom = original.indexOf(QByteArray("\x01\x00\xe9\x03\x28\x00\x00\x00", 8));
    ASSERT_GE(atom, 0) << "no document atom in slides.ppt";
    const struct {
        const char *name;
        int32_t w, h;
    } sizes[] = {
        {"screen-4x3", 5760, 4320},     /* 25.4 x 19.05 cm: the standard and LibreOffice's old default */
        {"screen-16x9", 5760, 3240},    /* PowerPoint's on-screen 16:9 */
        {"screen-16x10", 5760, 3600},
        {"widescreen", 7680, 4320},     /* PowerPoint's 13.33 x 7.5 inch default */
        {"libreoffice-16x9", 6350, 3572}, /* 28 x 15.75 cm */
        {"a4", 6236, 4410},             /* 27.5 x 19.05 cm */
    };
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.name);
        QByteArray bytes = original;
        for (int i = 0; i < 4; i++) {
            bytes[atom + 8 + i] = char((size.w >> (8 * i)) & 0xff);
            bytes[atom + 12 + i] = char((size.h >> (8 * i)) & 0xff);
        }
        const QString name = QString("%1.ppt").arg(size.name);
        sandbox.writeFile(name, bytes);
        start({name});
        QRect slide;
        bool cut = false;
        const QImage img = waitForScreen([&] { return screenshot(QString("slide-%1").arg(size.name)); },
                                         [&](const QImage &i) {
                                             slide = slideOnScreenMaybeCut(i, &cut);
                                             return !slide.isEmpty() && slide.width() > 200 &&
                                                    !boxOf(i, slide, [](int, const QColor &c) { return isRed(c); })
                                                         .empty();
                                         });
        ASSERT_FALSE(img.isNull()) << "the slide never showed fitted to the window";
        EXPECT_GE(slide.left(), 0);
        EXPECT_LE(slide.right(), img.width() - 1);
        EXPECT_GE(slide.width(), img.width() - 6) << "not fitted to the width";
        // A slide whose foot lies under the page strip shows at least the part above it: its
        // height at the fitted width reaches past what shows.
        if (cut)
            EXPECT_GE(slide.width() * double(size.h) / size.w, slide.height() - 2.0) << "the slide's shape";
        else
            EXPECT_NEAR(double(slide.width()) / slide.height(), double(size.w) / size.h, 0.06) << "the slide's shape";
        viewer.kill();
        viewer.waitForFinished(30000);
    }
}

namespace {
// The compound file again with its directory moved to the end of the file, where LibreOffice
// writes it (after a preview picture of half a megabyte in the summary stream): its first 4 KB,
// all a sniffer sees, then name no stream. The old directory sectors are cleared and freed.
// Answers an empty array when the file is not of the shape this expects.
QByteArray withDirectoryAtTheEnd(QByteArray f)
{
    auto u16 = [&](int at) { return int(uint8_t(f[at])) | int(uint8_t(f[at + 1])) << 8; };
    auto u32 = [&](int at) { return uint32_t(u16(at)) | uint32_t(u16(at + 2)) << 16; };
    auto put32 = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            f[at + i] = char((v >> (8 * i)) & 0xff);
    };
    const int shift = u16(30), ss = 1 << shift;
    const uint32_t fatCount = u32(44);
    if (shift != 9 || fatCount == 0 || fatCount > 109 || f.size() % ss)
        return QByteArray();
    std::vector<uint32_t> fatSectors, fat;
    for (uint32_t i = 0; i < fatCount; i++)
        fatSectors.push_back(u32(76 + 4 * int(i)));
    for (uint32_t s : fatSectors)
        for (int i = 0; i < ss / 4; i++)
            fat.push_back(u32(int(s + 1) * ss + 4 * i));
    std::vector<uint32_t> dir;
    for (uint32_t s = u32(48); s < fat.size() && dir.size() < fat.size(); s = fat[s])
        dir.push_back(s);
    const uint32_t first = uint32_t(f.size() / ss - 1);
    if (dir.empty() || first + dir.size() > fat.size())
        return QByteArray();
    for (size_t i = 0; i < dir.size(); i++) {
        f.append(f.mid(int(dir[i] + 1) * ss, ss));
        f.replace(int(dir[i] + 1) * ss, ss, QByteArray(ss, '\0'));
        fat[dir[i]] = 0xFFFFFFFF;
        fat[first + i] = i + 1 < dir.size() ? uint32_t(first + i + 1) : 0xFFFFFFFE;
    }
    put32(48, first);
    for (size_t n = 0; n < fatSectors.size(); n++)
        for (int i = 0; i < ss / 4; i++)
            put32(int(fatSectors[n] + 1) * ss + 4 * i, fat[n * (ss / 4) + size_t(i)]);
    return f;
}
} // namespace

// A presentation as LibreOffice saves it, at the standard 25.4 x 19.05 cm: its compound file's
// directory at the end of the file, past what the agents' sniffers see. It opens fitted to the
// window's width like any other, not at its own size from its top-left corner (three times the
// window's width).
TEST_F(ViewerOffice, APresentationWhoseDirectoryComesLastOpensFitted)
{
    QFile source(dataFile("ppt/tests/data/slides.ppt"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray bytes = source.readAll();
    const int atom = bytes.indexOf(QByteArray("\x01\x00\xe9\x03\x28\x00\x00\x00", 8));
    ASSERT_GE(atom, 0) << "no document atom in slides.ppt";
    const int32_t w = 5760, h = 4320;
    for (int i = 0; i < 4; i++) {
        bytes[atom + 8 + i] = char((w >> (8 * i)) & 0xff);
        bytes[atom + 12 + i] = char((h >> (8 * i)) & 0xff);
    }
    bytes = withDirectoryAtTheEnd(bytes);
    ASSERT_FALSE(bytes.isEmpty()) << "slides.ppt is not a compound file of 512-byte sectors";
    const QByteArray name("P\0o\0w\0e\0r\0P\0o\0i\0n\0t\0 \0D\0o\0c\0", 28);
    ASSERT_GT(bytes.indexOf(name), 4096) << "the directory still lies where a sniffer sees it";
    sandbox.writeFile("standard.ppt", bytes);
    start({"standard.ppt"});
    QRect slide;
    bool cut = false;
    const QImage img = waitForScreen([&] { return screenshot("slide-directory-last"); }, [&](const QImage &i) {
        slide = slideOnScreenMaybeCut(i, &cut);
        return !slide.isEmpty() && slide.width() > 200 &&
               !boxOf(i, slide, [](int, const QColor &c) { return isRed(c); }).empty();
    });
    ASSERT_FALSE(img.isNull()) << "the slide never showed fitted to the window";
    EXPECT_GE(slide.left(), 0);
    EXPECT_LE(slide.right(), img.width() - 1);
    EXPECT_GE(slide.width(), img.width() - 6) << "not fitted to the width";
    if (cut)
        EXPECT_GE(slide.width() * double(h) / w, slide.height() - 2.0) << "the slide's shape";
    else
        EXPECT_NEAR(double(slide.width()) / slide.height(), double(w) / h, 0.06) << "the slide's shape";
}

namespace {
// The sheet's grid on the screen: the rows of its horizontal lines and the columns of its
// vertical ones (a line two pixels thick counts once, at its first pixel), light grey.
struct Grid {
    std::vector<int> rows, columns;
};
bool isGridLine(const QColor &c)
{
    const int spread =
        std::max(c.red(), std::max(c.green(), c.blue())) - std::min(c.red(), std::min(c.green(), c.blue()));
    return spread < 20 && qGray(c.rgb()) > 140 && qGray(c.rgb()) < 225;
}
Grid gridOnScreen(const QImage &img)
{
    Grid g;
    for (int y = 24; y < img.height() - 40; y++) {
        int n = 0;
        for (int x = 0; x < img.width(); x++)
            n += isGridLine(img.pixelColor(x, y));
        if (n > img.width() / 2 && (g.rows.empty() || g.rows.back() < y - 1))
            g.rows.push_back(y);
    }
    // A vertical line runs the whole height of the first row of cells.
    if (g.rows.size() < 2)
        return g;
    for (int x = 0; x < img.width(); x++) {
        bool line = true;
        for (int y = g.rows[0] + 3; y < g.rows[1] - 1 && line; y++)
            line = isGridLine(img.pixelColor(x, y));
        if (line && (g.columns.empty() || g.columns.back() < x - 1))
            g.columns.push_back(x);
    }
    return g;
}
} // namespace

// book.xls (written by xlwt, its Cells sheet first): on the screen its grid, with each cell's text
// placed as its kind asks under general alignment: the text cells of the first row ("Text",
// "café €") start at their cell's left line, the numbers of the second (42, -7.25) end at their
// cell's right line, the truth values of the third (TRUE, FALSE) stand in their cell's middle.
TEST_F(ViewerOffice, AWorkbookShowsItsCellsAlignedByKind)
{
    start({fixture("excel/tests/fixtures/book.xls", "book.xls")});
    // The ink of a cell (row r, column c of the grid), in screen pixels; empty when none.
    Grid grid;
    auto cellInk = [&](const QImage &img, size_t r, size_t c) {
        QRect ink;
        for (int y = grid.rows[r] + 2; y < grid.rows[r + 1]; y++)
            for (int x = grid.columns[c] + 2; x < grid.columns[c + 1]; x++)
                if (isDark(img.pixelColor(x, y)))
                    ink |= QRect(x, y, 1, 1);
        return ink;
    };
    const QImage img = waitForScreen([&] { return screenshot("office-book"); }, [&](const QImage &i) {
        grid = gridOnScreen(i);
        if (grid.rows.size() < 4 || grid.columns.size() < 3)
            return false;
        for (size_t r = 0; r < 3; r++)
            for (size_t c = 0; c < 2; c++)
                if (cellInk(i, r, c).isEmpty())
                    return false;
        return true;
    });
    ASSERT_FALSE(img.isNull()) << "no grid with the first three rows' cells filled: " << grid.rows.size()
                               << " lines across, " << grid.columns.size() << " down";
    for (size_t c = 0; c < 2; c++) {
        SCOPED_TRACE("column " + std::to_string(c));
        const int left = grid.columns[c] + 2, right = grid.columns[c + 1] - 1;
        const QRect text = cellInk(img, 0, c), number = cellInk(img, 1, c), truth = cellInk(img, 2, c);
        EXPECT_LE(text.left() - left, 4) << "text not at the cell's left";
        EXPECT_LE(right - number.right(), 4) << "a number not at the cell's right";
        EXPECT_GT(number.left() - left, 12) << "a number at the cell's left";
        EXPECT_NEAR(truth.left() - left, right - truth.right(), 3) << "a truth value not in the cell's middle";
        EXPECT_GT(truth.left() - left, 6) << "a truth value at the cell's left";
    }
    EXPECT_EQ(viewer.state(), QProcess::Running);
}

// drawn.wmf, a picture LibreOffice Draw saved as a Windows metafile (a red rectangle, a blue
// ellipse turned by 30 degrees, a green triangle and a line of text): on the phone's screen its
// red, blue and green parts stand, relative to the box that holds all three, where LibreOffice's
// own render puts them (metafile/tests/data/libreoffice-ink.txt, written by make_ink.py), within
// 4 hundredths of that box, and the box has LibreOffice's shape.
TEST_F(ViewerOffice, AMetafileShowsItsPartsWhereLibreOfficeDrawsThem)
{
    std::vector<double> want;
    {
        std::ifstream in(dataFile("metafile/tests/data/libreoffice-ink.txt").toStdString());
        std::string line;
        while (std::getline(in, line) && want.empty())
            if (line.rfind("drawn.wmf ", 0) == 0) {
                std::istringstream fields(line.substr(10));
                double v = 0;
                while (fields >> v)
                    want.push_back(v);
            }
    }
    ASSERT_EQ(want.size(), 13u) << "drawn.wmf's line: three boxes and the aspect";
    start({fixture("metafile/tests/data/drawn.wmf", "drawn.wmf")});
    const std::function<bool(const QColor &)> colours[3] = {
        [](const QColor &c) { return c.red() > 180 && c.green() < 80 && c.blue() < 80; },
        [](const QColor &c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; },
        [](const QColor &c) { return c.green() > 100 && c.red() < 80 && c.blue() < 80; },
    };
    // Each colour's box in screen pixels, below the status bar and above the controls.
    const QRect view(0, 24, 240, 200);
    QRect boxes[3];
    const QImage img = waitForScreen([&] { return screenshot("office-metafile"); }, [&](const QImage &i) {
        for (int k = 0; k < 3; k++) {
            boxes[k] = QRect();
            for (int y = view.top(); y <= view.bottom(); y++)
                for (int x = view.left(); x <= view.right(); x++)
                    if (colours[k](i.pixelColor(x, y)))
                        boxes[k] |= QRect(x, y, 1, 1);
        }
        return !boxes[0].isEmpty() && !boxes[1].isEmpty() && !boxes[2].isEmpty();
    });
    ASSERT_FALSE(img.isNull()) << "the picture's red, blue and green parts are not all on the screen";
    const QRect all = boxes[0] | boxes[1] | boxes[2];
    ASSERT_GT(all.width(), 60) << "the picture is drawn too small to measure";
    const char *names[3] = {"red", "blue", "green"};
    for (int k = 0; k < 3; k++) {
        SCOPED_TRACE(names[k]);
        const double got[4] = {double(boxes[k].left() - all.left()) / all.width(),
                               double(boxes[k].top() - all.top()) / all.height(),
                               double(boxes[k].right() + 1 - all.left()) / all.width(),
                               double(boxes[k].bottom() + 1 - all.top()) / all.height()};
        for (int e = 0; e < 4; e++)
            EXPECT_NEAR(got[e], want[4 * k + e], 0.04) << "edge " << e;
    }
    EXPECT_NEAR(double(all.width()) / all.height() / want[12], 1.0, 0.05) << "the picture's shape";
    EXPECT_EQ(viewer.state(), QProcess::Running);
}
