// The PDF benchmark: a generated corpus (make_bench_corpus.py: a 50-page report in CFF subsets,
// a 50,000-path map, a 3000x4000 DCT scan, a G4 fax page, a CJK Type 0 page, and where groff,
// Ghostscript and LibreOffice are installed two Ghostscript-made manuals in CFF subsets and a
// LibreOffice Writer document) drawn at 96 dpi
// into PNG pages by the viewer's render driver and by MuPDF's mutool draw. Both sides are whole
// processes timed the same way from here: the whole document, and page 1 alone (`-f 1 -l 1`
// against mutool's page list "1"), in alternating runs, each figure the median of its runs, with
// the ratio (driver / mutool) beside it; peak resident memory of the whole-document runs comes
// from GNU time around either process. Page 1 of both is compared by PSNR (mutool's quantised to
// RGB565 as the phone draws) as a guard that the speed is not bought with wrong pages.
// Run it from a Release build: docviewer_pdf_bench [runs a side, 5 by default]
#include "benchprocess.h"

#include <QImage>

#include "psnr565.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

typedef BenchRun Run;

// A command run to its end: its output, wall time and, with BENCH_MEASURE_MEMORY, its peak memory.
Run run(const std::vector<std::string> &command, int flags = 0)
{
    return Bench_runProcess(command, flags);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int pageCount(const std::string &pdf)
{
    const Run r = run({"pdfinfo", pdf});
    const size_t at = r.out.find("Pages:");
    return at == std::string::npos ? 0 : atoi(r.out.c_str() + at + 6);
}

struct Side {
    std::vector<double> wholeMs, firstMs, peakMb;
};

// One run of a side: the whole document (memory measured), then page 1 alone; false when the
// program failed. quiet drops its standard error (mutool's warning that it has no ICC support,
// once a page).
bool runSide(Side &s, const std::vector<std::string> &whole, const std::vector<std::string> &first, bool quiet)
{
    const int drop = quiet ? BENCH_DROP_STDERR : 0;
    const Run w = run(whole, BENCH_MEASURE_MEMORY | drop);
    const Run f = run(first, drop);
    if (w.status != 0 || f.status != 0)
        return false;
    s.wholeMs.push_back(w.seconds * 1000);
    s.peakMb.push_back(w.peakMb);
    s.firstMs.push_back(f.seconds * 1000);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/pdfbench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    if (run({PDF_BENCH_PYTHON, std::string(PDF_BENCH_SCRIPTS) + "/make_bench_corpus.py", dir}).status != 0) {
        fprintf(stderr, "the corpus could not be made\n");
        std::filesystem::remove_all(dir);
        return 1;
    }
    printf("Driver against mutool draw, 96 dpi to PNG pages, whole processes, medians of %d alternating runs a side\n",
           runs);
    printf("%-11s %5s | %10s %10s %6s | %10s %10s %6s | %8s %8s %6s | %6s\n", "document", "pages", "driver ms",
           "mutool ms", "ratio", "page 1 ms", "mutool ms", "ratio", "peak MB", "mutool", "ratio", "PSNR");
    int failed = 0;
    for (const char *name : {"report.pdf", "map.pdf", "scan.pdf", "fax.pdf", "cjk.pdf", "manual.pdf", "bash.pdf",
                             "writer.pdf"}) {
        const std::string pdf = dir + "/" + name, ours = dir + "/ours-" + name, theirs = dir + "/mutool-" + name;
        if (!std::filesystem::exists(pdf)) {
            printf("%-11s not made (its producer is not installed)\n", name);
            continue;
        }
        const int pages = pageCount(pdf);
        const std::vector<std::string> driverWhole = {PDF_BENCH_DRIVER, "-r", "96", pdf, ours},
                                       driverFirst = {PDF_BENCH_DRIVER, "-r", "96", "-f", "1", "-l", "1", pdf, ours},
                                       mutoolWhole = {"mutool", "draw", "-q", "-r", "96", "-o", theirs + "-%d.png", pdf},
                                       mutoolFirst = {"mutool", "draw", "-q", "-r", "96", "-o", theirs + "-%d.png", pdf,
                                                      "1"};
        Side d, m;
        bool ok = true;
        for (int i = 0; ok && i < runs; i++) {
            // The side that goes first changes each run, so neither always finds the warmer caches.
            if (i % 2)
                ok = runSide(m, mutoolWhole, mutoolFirst, true) && runSide(d, driverWhole, driverFirst, false);
            else
                ok = runSide(d, driverWhole, driverFirst, false) && runSide(m, mutoolWhole, mutoolFirst, true);
        }
        if (!ok) {
            printf("%-11s failed (the driver or mutool draw exited with an error)\n", name);
            failed = 1;
            continue;
        }
        const double psnr =
            psnr565(QImage(QString::fromStdString(ours + "-1.png")), QImage(QString::fromStdString(theirs + "-1.png")));
        const double dw = median(d.wholeMs), mw = median(m.wholeMs), df = median(d.firstMs), mf = median(m.firstMs),
                     dp = median(d.peakMb), mp = median(m.peakMb);
        printf("%-11s %5d | %10.1f %10.1f %6.2f | %10.1f %10.1f %6.2f | %8.1f %8.1f %6.2f | %6.1f\n", name, pages, dw,
               mw, dw / mw, df, mf, df / mf, dp, mp, mp > 0 ? dp / mp : 0.0, psnr);
    }
    std::filesystem::remove_all(dir);
    return failed;
}
