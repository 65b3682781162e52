// The PDF benchmark: a generated corpus (make_bench_corpus.py: a 50-page report in CFF subsets,
// a 50,000-path map, a 3000x4000 DCT scan, a G4 fax page, a CJK Type 0 page) drawn at 96 dpi
// into PNG pages by the viewer's render driver and by MuPDF's mutool draw, each as its own single
// process so both are timed and measured alike: wall time of the whole document, pages per
// second, time to the first page (the driver's own measure; mutool drawing page 1 alone) and the
// process's peak resident memory. Page 1 of both is compared by PSNR (mutool's quantised to
// RGB565 as the phone draws) as a guard that the speed is not bought with wrong pages.
#include <benchmark/benchmark.h>

#include "benchprocess.h"

#include <QImage>

#include "psnr565.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

typedef BenchRun Run;

// A command run to its end: its output, wall time and, when asked, its peak memory.
Run run(const std::vector<std::string> &command, bool measureMemory = false)
{
    return Bench_runProcess(command, (measureMemory ? BENCH_MEASURE_MEMORY : 0));
}

std::string corpus()
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    char tmpl[] = "/tmp/pdfbench-XXXXXX";
    const char *made = mkdtemp(tmpl);
    if (!made)
        return dir;
    dir = made;
    const Run r = run({PDF_BENCH_PYTHON, std::string(PDF_BENCH_SCRIPTS) + "/make_bench_corpus.py", dir});
    if (r.status != 0)
        fprintf(stderr, "the corpus could not be made\n");
    return dir;
}

int pageCount(const std::string &pdf)
{
    const Run r = run({"pdfinfo", pdf});
    const size_t at = r.out.find("Pages:");
    return at == std::string::npos ? 0 : atoi(r.out.c_str() + at + 6);
}


void viewer(benchmark::State &state, const char *name)
{
    const std::string dir = corpus(), pdf = dir + "/" + name;
    const int pages = pageCount(pdf);
    Run r;
    for (auto _ : state) {
        r = run({PDF_BENCH_DRIVER, "-r", "96", pdf, dir + "/ours-" + name}, true);
        state.SetIterationTime(r.seconds);
    }
    if (r.status != 0) {
        state.SkipWithError("the render driver failed");
        return;
    }
    double first = 0;
    if (const char *at = strstr(r.out.c_str(), "first "))
        first = atof(at + 6);
    state.counters["pages_per_s"] = pages / r.seconds;
    state.counters["first_page_ms"] = first;
    state.counters["peak_rss_MB"] = r.peakMb;
    // Page 1 against mutool's.
    const std::string ref = dir + "/ref-" + name + "-1.png";
    if (run({"mutool", "draw", "-q", "-r", "96", "-o", ref, pdf, "1"}).status == 0)
        state.counters["psnr_dB"] =
            psnr565(QImage(QString::fromStdString(dir + "/ours-" + name + "-1.png")), QImage(QString::fromStdString(ref)));
}

void mutool(benchmark::State &state, const char *name)
{
    const std::string dir = corpus(), pdf = dir + "/" + name;
    const int pages = pageCount(pdf);
    Run r;
    for (auto _ : state) {
        r = run({"mutool", "draw", "-q", "-r", "96", "-o", dir + "/mutool-" + name + "-%d.png", pdf}, true);
        state.SetIterationTime(r.seconds);
    }
    if (r.status != 0) {
        state.SkipWithError("mutool draw failed");
        return;
    }
    const Run first = run({"mutool", "draw", "-q", "-r", "96", "-o", dir + "/mutool-first.png", pdf, "1"});
    state.counters["pages_per_s"] = pages / r.seconds;
    state.counters["first_page_ms"] = first.seconds * 1000;
    state.counters["peak_rss_MB"] = r.peakMb;
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    for (const char *name : {"report.pdf", "map.pdf", "scan.pdf", "fax.pdf", "cjk.pdf"}) {
        benchmark::RegisterBenchmark((std::string("Viewer/") + name).c_str(), viewer, name)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Mutool/") + name).c_str(), mutool, name)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RunSpecifiedBenchmarks();
    // The corpus and the pages drawn go with the run.
    const std::string dir = corpus();
    if (!dir.empty())
        std::filesystem::remove_all(dir);
    return 0;
}
