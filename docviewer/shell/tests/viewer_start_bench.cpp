// The viewer's start benchmark (built, not run by CTest): the time from the process start to the
// first page on the 240x320 screen for a PDF and an HTML file, seen by screenshots taken one after
// the other (each takes some tens of milliseconds, which bounds the resolution), against
// `mutool draw -w 240 -h 320` of the same page (its process start included). Medians of 5 runs.
#include "peerskip.h"
#include "app_internal.h"
#include "viewerfixture.h"

#include <QColor>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class ViewerStart : public ViewerFixture {
protected:
    void SetUp() override
    {
        if (!haveTools({"Xvfb", "import", "mutool"}))
            SUITE_SKIP_MISSING_PEER("Xvfb, ImageMagick's import or mutool");
        if (!App_canDisplayDocuments() || strstr(App_missingModules(), "HTML") || strstr(App_missingModules(), "PDF"))
            GTEST_SKIP() << "missing engine modules: " << App_missingModules();
        ViewerFixture::SetUp();
    }
    // Milliseconds from the start until a screenshot shows the page (green at the middle).
    double firstPage(const QString &file)
    {
        const auto start = std::chrono::steady_clock::now();
        this->start({file});
        const auto deadline = start + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            QProcess p;
            p.start("import", {"-display", display, "-window", "root", "png:-"});
            p.waitForFinished(20000);
            const QImage img = QImage::fromData(p.readAllStandardOutput(), "PNG");
            if (!img.isNull()) {
                const QColor c = img.pixelColor(120, 160);
                if (c.green() > 150 && c.red() < 60 && c.blue() < 60)
                    break;
            }
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        viewer.kill();
        viewer.waitForFinished(30000);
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
    for (const char *file : {"page.pdf", "page.html"}) {
        std::vector<double> ours, mutool;
        for (int run = 0; run < 5; run++) {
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
