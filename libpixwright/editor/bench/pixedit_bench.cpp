// The editor's benchmark (run by hand; not a test): a 12-megapixel camera picture opened in the
// editor's window to its first shown frame, turned a quarter right and saved over itself, against
// ImageMagick's `convert -rotate 90` and libjpeg's `jpegtran -rotate 90` on the same file. Each
// round runs the three one after the other, each as a process of its own on a fresh copy; the
// medians of wall time and peak resident memory are printed, with the editor's as ratios.
//
//   pixedit_bench [ROUNDS]          the benchmark (5 rounds when none given)
//   pixedit_bench --edit FILE       one editor run (what the benchmark times)
#include "benchprocess.h"
#include "controller.h"
#include "mainframe.h"
#include "viewer.h"
#include "zapplication.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

bool settleUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// One editor run: the window on the file, its first frame drawn, a quarter turn applied, saved.
int editRun(int argc, char **argv, const QString &file)
{
    ZApplication app(argc, argv);
    QElapsedTimer t;
    t.start();
    BZ_ImageEditor_MainFrame frame(QFileInfo(file).absoluteFilePath(), 0, 0, 0);
    if (frame.openResult())
        return 3;
    frame.show();
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    BZ_ImageEditor_Controller *c = frame.controller();
    if (!viewer || !settleUntil([&] { return viewer->isVisible() && viewer->pixmap(); }, 600000))
        return 4;
    frame.grab();   // the first frame, drawn
    const qint64 shown = t.elapsed();
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    if (!settleUntil([&] { return c->state() == 2; }, 600000))
        return 5;
    int deg = 90;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotate, &deg);
    if (c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply) || !settleUntil([&] { return c->state() == 0; }, 600000))
        return 6;
    if (c->dispatchCommand(BZ_ImageEditor_Controller::CmdApply) || !settleUntil([&] { return !c->isModified(); }, 600000))
        return 7;
    std::printf("%lld\n", (long long)shown);
    return 0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--edit")
        return editRun(argc, argv, QString::fromLocal8Bit(argv[2]));
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char tmpl[] = "/tmp/pixedit-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl, ppm = dir + "/camera.ppm", src = dir + "/camera.jpg";
    // The editor runs keep their working files under the benchmark's folder.
    setenv("PHONE_ROOT", dir.c_str(), 1);
    {
        // 4000 x 3000: smooth ramps under a fine pattern, a camera picture's mix of flat and busy.
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n4000 3000\n255\n";
        std::vector<char> row(4000 * 3);
        for (int y = 0; y < 3000; ++y) {
            for (int x = 0; x < 4000; ++x) {
                row[x * 3] = char(x * 255 / 3999);
                row[x * 3 + 1] = char(y * 255 / 2999);
                row[x * 3 + 2] = char(((x / 7) ^ (y / 5)) & 1 ? 180 : 60);
            }
            out.write(row.data(), (std::streamsize)row.size());
        }
    }
    if (Bench_runProcess({"cjpeg", "-quality", "90", "-outfile", src, ppm}, 0).status != 0)
        return 1;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    struct Tool {
        const char *name;
        std::vector<double> secs, mb, shown;
    } tools[] = {{"editor", {}, {}, {}}, {"convert", {}, {}, {}}, {"jpegtran", {}, {}, {}}};
    for (int r = 0; r < rounds; ++r) {
        for (Tool &t : tools) {
            const std::string in = dir + "/in.jpg", out = dir + "/out.jpg";
            std::filesystem::copy_file(src, in, std::filesystem::copy_options::overwrite_existing);
            std::vector<std::string> cmd;
            if (std::string(t.name) == "editor")
                cmd = {self, "--edit", in};
            else if (std::string(t.name) == "convert")
                cmd = {"convert", in, "-rotate", "90", out};
            else
                cmd = {"jpegtran", "-rotate", "90", "-copy", "all", "-outfile", out, in};
            const BenchRun b = Bench_runProcess(cmd, BENCH_MEASURE_MEMORY);
            if (b.status != 0) {
                std::fprintf(stderr, "%s failed (%d)\n", t.name, b.status);
                return 1;
            }
            t.secs.push_back(b.seconds);
            t.mb.push_back(b.peakMb);
            if (!b.out.empty())
                t.shown.push_back(std::atof(b.out.c_str()) / 1000.0);
        }
    }
    std::printf("%d rounds, medians (12 MP JPEG, 4000x3000):\n", rounds);
    for (const Tool &t : tools) {
        std::printf("  %-8s %7.3f s  %8.1f MB", t.name, median(t.secs), median(t.mb));
        if (!t.shown.empty())
            std::printf("  (first frame shown after %.3f s)", median(t.shown));
        std::printf("\n");
    }
    for (int i = 1; i < 3; ++i)
        std::printf("  editor / %-8s time %.2f  peak memory %.2f\n", tools[i].name,
                    median(tools[0].secs) / median(tools[i].secs), median(tools[0].mb) / median(tools[i].mb));
    std::filesystem::remove_all(dir);
    return 0;
}
