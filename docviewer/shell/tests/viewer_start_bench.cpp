// The viewer's start benchmark (built, not run by CTest): the time from the process start to the
// first page on the 240x320 screen for a PDF and an HTML file, against `mutool draw -w 240 -h 320`
// of the same page (its process start included), against MuPDF's X11 viewer opening its window
// on the same screen (timed as the viewer is), and the first page of a 100-page PDF against
// that of the one-page one. The page is seen by reading a few pixels of the X screen every half
// millisecond (libxcb; without it, by screenshots one after the other, which take some tens of
// milliseconds each and bound the resolution). Medians of 11 runs, the sides alternating.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QColor>
#include <QFileInfo>
#include <functional>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#if DV_START_XCB
#include <xcb/xcb.h>
#endif

namespace {

// Debian's MuPDF package keeps its X11 viewer here (the "mupdf" command is a wrapper script).
const char kMupdfX11[] = "/usr/lib/mupdf/mupdf-x11";

class ViewerStart : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "import", "mutool"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, ImageMagick's import or mutool");
        ViewerFixture::SetUp();
    }
    // Green among the nine pixels of the screen's middle column at 156..164 (a text page's lines
    // leave green between them).
    static bool greenAt(const uint8_t *bgrx, int count)
    {
        for (int i = 0; i < count; i++, bgrx += 4)
            if (bgrx[1] > 150 && bgrx[2] < 60 && bgrx[0] < 60)
                return true;
        return false;
    }
    // Milliseconds from the viewer's start until the screen shows the page (green at the middle).
    double firstPage(const QString &file)
    {
        return untilShown([&] { this->start({file}); }, [&] {
            viewer.kill();
            viewer.waitForFinished(30000);
        });
    }
    // The same for MuPDF's own X11 viewer on the same screen: a peer that opens a window too.
    double peerFirstPage(const QString &file)
    {
        QProcess peer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", display);
        peer.setProcessEnvironment(env);
        return untilShown([&] { peer.start(kMupdfX11, {"-r", "72", sandbox.root() + "/" + file, "1"}); }, [&] {
            peer.kill();
            peer.waitForFinished(30000);
        });
    }
    double untilShown(const std::function<void()> &launch, const std::function<void()> &end)
    {
#if DV_START_XCB
        xcb_connection_t *x = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (xcb_connection_has_error(x)) {
            xcb_disconnect(x);
            x = nullptr;
        }
        const xcb_window_t rootWindow = x ? xcb_setup_roots_iterator(xcb_get_setup(x)).data->root : 0;
#endif
        const auto start = std::chrono::steady_clock::now();
        launch();
        const auto deadline = start + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
#if DV_START_XCB
            if (x) {
                xcb_get_image_reply_t *r = xcb_get_image_reply(
                    x, xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow, 120, 156, 1, 9, ~0u), nullptr);
                const bool shown = r && xcb_get_image_data_length(r) >= 36 && greenAt(xcb_get_image_data(r), 9);
                free(r);
                if (shown)
                    break;
                usleep(500);
                continue;
            }
#endif
            QProcess p;
            p.start("import", {"-display", display, "-window", "root", "png:-"});
            p.waitForFinished(20000);
            const QImage img = QImage::fromData(p.readAllStandardOutput(), "PNG");
            if (!img.isNull() && img.height() > 164) {
                const QImage column = img.copy(120, 156, 1, 9).convertToFormat(QImage::Format_RGB32);
                if (greenAt(column.constBits(), 9))
                    break;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        end();
#if DV_START_XCB
        if (x)
            xcb_disconnect(x);
#endif
        return ms;
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

TEST_F(ViewerStart, FirstPageAgainstMutool)
{
    const QString pdf = sandbox.root() + "/page.pdf";
    QProcess py;
    py.start("/usr/bin/python3", {"-c", "import cairo, sys\n"
                                        "s = cairo.PDFSurface(sys.argv[1], 240, 320)\n"
                                        "c = cairo.Context(s)\n"
                                        "c.set_source_rgb(0, 0.8, 0); c.paint(); c.show_page(); s.finish()\n",
                                  pdf});
    ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0);
    sandbox.writeFile("page.html", "<html><body style='margin:0'><div style='background:#00cc00;height:400px'>"
                                   "</div></body></html>");
    // The PDF against MuPDF's X11 viewer as well: both open a window on the same screen and are
    // timed the same way, until the page shows.
    if (QFileInfo::exists(kMupdfX11)) {
        std::vector<double> ours, peer;
        for (int run = 0; run < 11; run++) {
            ours.push_back(firstPage("page.pdf"));
            peer.push_back(peerFirstPage("page.pdf"));
        }
        printf("first page of %-9s ours %8.1f ms   MuPDF's X11 viewer %8.1f ms   ratio %.2f\n", "page.pdf",
               median(ours), median(peer), median(ours) / median(peer));
    } else {
        printf("MuPDF's X11 viewer (%s, Debian's mupdf) is not installed: left out\n", kMupdfX11);
    }
    for (const char *file : {"page.pdf", "page.html"}) {
        std::vector<double> ours, mutool;
        for (int run = 0; run < 11; run++) {
            ours.push_back(firstPage(file));
            const auto a = std::chrono::steady_clock::now();
            QProcess m;
            m.start("mutool", {"draw", "-w", "240", "-h", "320", "-o", sandbox.root() + "/out.png",
                               sandbox.root() + "/" + file, "1"});
            m.waitForFinished(60000);
            mutool.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
        }
        printf("first page of %-9s ours %8.1f ms   mutool draw -w 240 -h 320 %8.1f ms   ratio %.2f\n", file,
               median(ours), median(mutool), median(ours) / median(mutool));
    }
}

// Page 1 of a long PDF against page 1 of a one-page one, the pages alike (a green A4 page of 60
// lines of text): the long one's first page must not wait for the rest.
TEST_F(ViewerStart, FirstPageOfALongPdfAgainstAOnePageOne)
{
    for (int pages : {1, 100}) {
        QProcess py;
        py.start("/usr/bin/python3", {"-c",
                                      "import cairo, sys\n"
                                      "s = cairo.PDFSurface(sys.argv[1], 595, 842)\n"
                                      "c = cairo.Context(s)\n"
                                      "for p in range(int(sys.argv[2])):\n"
                                      "    c.set_source_rgb(0, 0.8, 0); c.paint(); c.set_source_rgb(0, 0, 0)\n"
                                      "    c.select_font_face('DejaVu Sans'); c.set_font_size(10)\n"
                                      "    for i in range(60):\n"
                                      "        c.move_to(40, 40 + i * 13)\n"
                                      "        c.show_text('Page %d line %d: the quick brown fox jumps over the lazy dog.' % (p + 1, i))\n"
                                      "    c.show_page()\n"
                                      "s.finish()\n",
                                      sandbox.root() + QString("/pages%1.pdf").arg(pages), QString::number(pages)});
        ASSERT_TRUE(py.waitForFinished(60000) && py.exitCode() == 0);
    }
    std::vector<double> one, hundred;
    for (int run = 0; run < 11; run++) {
        one.push_back(firstPage("pages1.pdf"));
        hundred.push_back(firstPage("pages100.pdf"));
    }
    printf("first page of a 100-page PDF %8.1f ms   of a one-page PDF %8.1f ms   ratio %.2f\n", median(hundred),
           median(one), median(hundred) / median(one));
}
