// The real program under Xvfb opening a web archive: a page saved with its style sheet and two
// pictures as one multipart/related message (written by Python's email package) shows the page
// with everything the archive holds, and nothing is fetched from the addresses the parts name.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

class WebArchive : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "import", "python3"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, ImageMagick's import or python3");
        ViewerFixture::SetUp();
    }
    // Opens an archive whose parts are named in the folder given (empty: a web address) and checks
    // the page on the screen.
    void checkArchive(const QString &folder);
};

// The archive: the page (its address first among the parts' own), a style sheet giving a blue
// box, a green picture named by the page's relative address and a red one by Content-ID.
const char kArchive[] = R"PY(
import sys
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.mime.image import MIMEImage
from email.mime.base import MIMEBase
from email import encoders
green, red = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
# The folder the parts are named in may be given (Word and Internet Explorer use Windows paths).
folder = sys.argv[3] if len(sys.argv) > 3 else 'http://archive.invalid/saved/'
root = MIMEMultipart('related', type='text/html')
root['Subject'] = 'Saved page'
page = MIMEText('<html><head><title>Archived</title><link rel="stylesheet" href="look/site.css"></head>'
                '<body style="margin:0"><div class="box"></div><img src="pics/green.png">'
                '<img src="cid:red@archive" width="60" height="30"></body></html>', 'html', 'utf-8')
page['Content-Location'] = folder + 'index.html'
root.attach(page)
css = MIMEText('.box { background-color: #0000ff; width: 120px; height: 40px }', 'css', 'utf-8')
css['Content-Location'] = folder + 'look/site.css'
root.attach(css)
pic = MIMEImage(green, 'png')
pic['Content-Location'] = folder + 'pics/green.png'
root.attach(pic)
logo = MIMEImage(red, 'png')
logo['Content-ID'] = '<red@archive>'
root.attach(logo)
sys.stdout.buffer.write(root.as_bytes())
)PY";

bool isBlue(const QColor &c) { return c.blue() > 200 && c.red() < 60 && c.green() < 60; }
bool isGreen(const QColor &c) { return c.green() > 150 && c.red() < 60 && c.blue() < 60; }
bool isRed(const QColor &c) { return c.red() > 200 && c.green() < 60 && c.blue() < 60; }

// Rows (columns) holding at least one pixel of the colour.
int extent(const QImage &i, bool columns, bool (*is)(const QColor &))
{
    int n = 0;
    for (int a = 0; a < (columns ? i.width() : i.height()); a++) {
        bool hit = false;
        for (int b = 0; b < (columns ? i.height() : i.width()) && !hit; b++)
            hit = is(columns ? i.pixelColor(a, b) : i.pixelColor(b, a));
        n += hit;
    }
    return n;
}

int firstRow(const QImage &i, bool (*is)(const QColor &))
{
    for (int y = 0; y < i.height(); y++)
        for (int x = 0; x < i.width(); x++)
            if (is(i.pixelColor(x, y)))
                return y;
    return -1;
}

} // namespace

// The engine's own test of the archive's page loading is HtmlArchive in the HTML agent's tests.
TEST_F(WebArchive, TheSavedPageShowsWithItsStyleSheetAndPictures)
{
    checkArchive(QString());
}

// Saved by Word or Internet Explorer: every part is named by a Windows path.
TEST_F(WebArchive, APageSavedUnderWindowsPathsShowsWithItsStyleSheetAndPictures)
{
    checkArchive("file:///C:/Documents%20and%20Settings/user/Desktop/");
}

void WebArchive::checkArchive(const QString &folder)
{
    QImage green(80, 30, QImage::Format_RGB32);
    green.fill(QColor(0, 200, 0));
    QImage red(20, 10, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(green.save(sandbox.root() + "/green.png", "PNG"));
    ASSERT_TRUE(red.save(sandbox.root() + "/red.png", "PNG"));
    QProcess python;
    python.setWorkingDirectory(sandbox.root());
    QStringList args{"-c", kArchive, "green.png", "red.png"};
    if (!folder.isEmpty())
        args << folder;
    python.start("python3", args);
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray archive = python.readAllStandardOutput();
    ASSERT_TRUE(archive.contains("multipart/related"));
    // Only the archive is in the sandbox: the pictures' files go, so they can only come from it.
    QFile::remove(sandbox.root() + "/green.png");
    QFile::remove(sandbox.root() + "/red.png");
    sandbox.writeFile("saved.mht", archive);
    start({"saved.mht"});

    // Below the status bar: the style sheet's blue box, then on the next line the green picture
    // and the red one at its given size beside it. The page is fitted to the window, so sizes are
    // compared with the box's width.
    const QImage img = waitForScreen([&] { return screenshot(folder.isEmpty() ? "webarchive" : "webarchive-windows"); }, [&](const QImage &i) {
        return extent(i, true, isBlue) > 0 && extent(i, true, isGreen) > 0 && extent(i, true, isRed) > 0;
    });
    ASSERT_FALSE(img.isNull()) << "the archived page's box and pictures are not on the screen";
    const double box = extent(img, true, isBlue);
    EXPECT_GT(box, 60);
    EXPECT_NEAR(extent(img, false, isBlue) / box, 40.0 / 120, 0.04) << "the box is not the style sheet's";
    EXPECT_NEAR(extent(img, true, isGreen) / box, 80.0 / 120, 0.04) << "the green picture is not at its own size";
    EXPECT_NEAR(extent(img, false, isGreen) / box, 30.0 / 120, 0.04);
    EXPECT_NEAR(extent(img, true, isRed) / box, 60.0 / 120, 0.04) << "the red picture is not at its given size";
    EXPECT_NEAR(extent(img, false, isRed) / box, 30.0 / 120, 0.04);
    // The pictures' line is below the box.
    EXPECT_GE(firstRow(img, isGreen), firstRow(img, isBlue) + extent(img, false, isBlue));
    EXPECT_GE(firstRow(img, isRed), firstRow(img, isBlue) + extent(img, false, isBlue));
}
