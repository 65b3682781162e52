// The PDF benchmark: a generated corpus (make_bench_corpus.py: a 50-page report in CFF subsets,
// a 50,000-path map, a 3000x4000 DCT scan, a G4 fax page, a CJK Type 0 page) drawn at 96 dpi
// into PNG pages by the viewer's render driver and by MuPDF's mutool draw, each as its own single
// process so both are timed and measured alike: wall time of the whole document, pages per
// second, time to the first page (the driver's own measure; mutool drawing page 1 alone) and the
// process's peak resident memory. Page 1 of both is compared by PSNR (mutool's quantised to
// RGB565 as the phone draws) as a guard that the speed is not bought with wrong pages.
#include <benchmark/benchmark.h>

#include <QImage>

#include "psnr565.h"

#include <sys/wait.h>
#include <spawn.h>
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

extern char **environ;

namespace {

struct Run {
    int status = -1;
    double seconds = 0;
    double peakMb = 0;
    std::string out;
};

// Runs argv to its end with its standard output kept and its wall time. Peak memory comes from
// GNU time around the command: a process started straight from this one would count this
// process's own pages, which it shares until it runs the command, in its peak.
Run run(const std::vector<std::string> &command, bool measureMemory = false)
{
    Run r;
    std::vector<std::string> args;
    char rssFile[] = "/tmp/pdfbench-rss-XXXXXX";
    if (measureMemory) {
        const int fd = mkstemp(rssFile);
        if (fd < 0)
            return r;
        close(fd);
        args = {"/usr/bin/time", "-f", "%M", "-o", rssFile};
    }
    args.insert(args.end(), command.begin(), command.end());
    int pipeFds[2];
    if (pipe(pipeFds))
        return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&fa, pipeFds[0]);
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(pipeFds[1]);
    if (spawned) {
        close(pipeFds[0]);
        return r;
    }
    char buf[4096];
    for (ssize_t n; (n = read(pipeFds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, (size_t)n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (measureMemory) {
        if (FILE *f = fopen(rssFile, "r")) {
            long kb = 0;
            if (fscanf(f, "%ld", &kb) == 1)
                r.peakMb = kb / 1024.0;
            fclose(f);
        }
        unlink(rssFile);
    }
    return r;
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
