// The Office benchmark: inputs from make_bench_inputs.py (a 100 MB compound file, a WMF of 10,000
// records, a 200-slide presentation, Word documents of about 300 and 600 pages, BIFF8 workbooks
// of 100,000 and 200,000 cells), each read whole by the viewer's readers in a driver process
// (docviewer_office_bench_cmd) and by its peers: olefile reading every stream, wmf2svg, catppt, antiword and
// xls2csv, which extract text, and LibreOffice loading the whole document and writing it out again
// (after a first run, warm as the driver is). Wall time and peak resident memory of each process
// (GNU time); for the presentation
// also the time to the first slide. The doubled Word and Excel inputs show whether time grows
// faster than the input (ratio_to_half counter: about 2 is linear).
#include <benchmark/benchmark.h>

#include "benchprocess.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

typedef BenchRun Run;

// A command run to its end (standard error dropped): its output, wall time and, unless told
// otherwise, its peak memory.
Run run(const std::vector<std::string> &command, bool measureMemory = true)
{
    return Bench_runProcess(command, (measureMemory ? BENCH_MEASURE_MEMORY : 0) | BENCH_DROP_STDERR);
}

std::string folder()
{
    static std::string dir;
    if (!dir.empty())
        return dir;
    if (const char *given = getenv("OFFICE_BENCH_INPUTS")) { // inputs kept from an earlier run
        dir = given;
        return dir;
    }
    char tmpl[] = "/tmp/officebench-XXXXXX";
    const char *made = mkdtemp(tmpl);
    if (!made)
        return dir;
    dir = made;
    const Run r = run({OFFICE_BENCH_PYTHON, std::string(OFFICE_BENCH_SCRIPTS) + "/make_bench_inputs.py", dir}, false);
    if (r.status != 0)
        fprintf(stderr, "the inputs could not be made\n");
    return dir;
}

std::map<std::string, double> &viewerSeconds()
{
    static std::map<std::string, double> seconds;
    return seconds;
}

struct Case {
    const char *kind;   /* the driver's reader */
    const char *file;
    const char *half;   /* the input of half the size, or null */
};

void viewer(benchmark::State &state, Case c)
{
    const std::string dir = folder(), path = dir + "/" + c.file;
    Run r;
    for (auto _ : state) {
        r = run({OFFICE_BENCH_DRIVER, c.kind, path, dir});
        state.SetIterationTime(r.seconds);
    }
    if (r.status != 0) {
        state.SkipWithError("the driver failed");
        return;
    }
    viewerSeconds()[c.file] = r.seconds;
    state.counters["peak_rss_MB"] = r.peakMb;
    if (const char *at = strstr(r.out.c_str(), "first "))
        state.counters["first_ms"] = atof(at + 6);
    if (c.half && viewerSeconds().count(c.half))
        state.counters["ratio_to_half"] = r.seconds / viewerSeconds()[c.half];
    state.SetLabel(r.out.substr(0, r.out.find('\n')));
}

void peer(benchmark::State &state, std::vector<std::string> command, const char *file, bool warm = false)
{
    const std::string path = folder() + "/" + file;
    command.push_back(path);
    Run r;
    // Warm against warm: a first run puts the program and its profile in place, as the viewer's
    // driver finds its own files already read by the runs before it.
    if (warm)
        run(command, false);
    for (auto _ : state) {
        r = run(command);
        state.SetIterationTime(r.seconds);
    }
    if (r.status != 0) {
        state.SkipWithError((command[0] + " failed").c_str());
        return;
    }
    state.counters["peak_rss_MB"] = r.peakMb;
    state.counters["output_KB"] = r.out.size() / 1024.0;
}

const char *kReadAllStreams =
    "import olefile, sys\n"
    "ole = olefile.OleFileIO(sys.argv[1])\n"
    "n = 0\n"
    "for path in ole.listdir(streams=True, storages=False):\n"
    "    n += len(ole.openstream(path).read())\n"
    "print(n)\n";

void add(const std::string &name, std::function<void(benchmark::State &)> fn)
{
    benchmark::RegisterBenchmark(name.c_str(), fn)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    const Case cases[] = {
        {"ole", "big.ole", nullptr},
        {"wmf", "records.wmf", nullptr},
        {"ppt", "slides200.ppt", nullptr},
        {"doc", "report300.doc", nullptr},
        {"doc", "report600.doc", "report300.doc"},
        {"xls", "cells100k.xls", nullptr},
        {"xls", "cells200k.xls", "cells100k.xls"},
    };
    const std::map<std::string, std::vector<std::string>> peers = {
        {"ole", {OFFICE_BENCH_PYTHON, "-c", kReadAllStreams}},
        {"wmf", {"wmf2svg", "-o", "/dev/null"}},
        {"ppt", {"catppt"}},
        {"doc", {"antiword"}},
        {"xls", {"xls2csv"}},
    };
    // The text extractors read less than the viewer's readers, which build the whole document
    // with its styles, pictures and layout records; LibreOffice loads the same whole document
    // into its model and writes it out again, the nearest whole-document work a peer does.
    const std::string profile = "-env:UserInstallation=file://" + folder() + "/libreoffice-profile";
    const std::string out = folder() + "/libreoffice-out";
    auto office = [&](const char *as) {
        return std::vector<std::string>{"soffice", "--headless", "--norestore", profile, "--convert-to", as, "--outdir", out};
    };
    const std::map<std::string, std::vector<std::string>> models = {
        {"wmf", office("svg")}, {"ppt", office("odp")}, {"doc", office("odt")}, {"xls", office("ods")},
    };
    const bool haveOffice = run({"soffice", "--version"}, false).status == 0;
    for (const Case &c : cases) {
        add(std::string("Viewer/") + c.file, [c](benchmark::State &s) { viewer(s, c); });
        const std::vector<std::string> command = peers.at(c.kind);
        const std::string tool = c.kind == std::string("ole") ? "olefile" : command[0];
        add(tool + "/" + c.file, [command, c](benchmark::State &s) { peer(s, command, c.file); });
        if (haveOffice && models.count(c.kind)) {
            const std::vector<std::string> model = models.at(c.kind);
            add("LibreOffice/" + std::string(c.file), [model, c](benchmark::State &s) { peer(s, model, c.file, true); });
        }
    }
    if (!haveOffice)
        fprintf(stderr, "LibreOffice (soffice) is not installed: its whole-document runs are left out\n");
    benchmark::RunSpecifiedBenchmarks();
    if (!getenv("OFFICE_BENCH_INPUTS")) {
        const std::string dir = folder();
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
    return 0;
}
