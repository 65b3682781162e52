// Benchmark: 44.1 to 48 kHz conversion of ten seconds of stereo music-like PCM, the daemon's
// converter (block by block, as a stream plays) against sox's "rate" effect on the same samples.
// One run, the two sides alternating five times; medians of processor time, their ratio, and the
// signal-to-difference ratio between the two outputs. Usage: soundmanager_convert_bench
#include "device/devicelayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
double cpuNow()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::vector<int16_t> daemonSide(const std::vector<int16_t> &in)
{
    std::vector<int16_t> out;
    out.reserve(in.size() * 48000 / 44100 + 4096);
    // The daemon converts what a client writes, a period at a time (2048 samples of both channels).
    for (size_t at = 0; at < in.size(); at += 2048) {
        const int n = int(std::min<size_t>(2048, in.size() - at));
        int16_t *o = nullptr;
        int count = 0;
        if (convertRate(in.data() + at, n, 44100, 48000, &o, &count, 2) == 0 && o) {
            out.insert(out.end(), o, o + count);
            std::free(o);
        }
    }
    return out;
}

// Runs sox on raw files; its processor time (user and system of the child).
double soxSide(const std::string &in, const std::string &out)
{
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("sox", "sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "2", in.c_str(), "-t", "raw",
               out.c_str(), "rate", "48000", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    if (pid < 0 || wait4(pid, &status, 0, &ru) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}
} // namespace

int main()
{
    // Ten seconds: two partials gliding and a little noise, in both channels differently.
    const int frames = 441000;
    std::vector<int16_t> in(size_t(frames) * 2);
    uint32_t noise = 1;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / 44100;
        noise = noise * 1664525u + 1013904223u;
        const double n = double(int32_t(noise >> 16) - 32768) / 32768.0;
        in[size_t(2 * i)] = int16_t(9000 * std::sin(2 * M_PI * (220 + 400 * t) * t) + 3000 * std::sin(2 * M_PI * 3000 * t) + 300 * n);
        in[size_t(2 * i + 1)] = int16_t(9000 * std::sin(2 * M_PI * (330 + 200 * t) * t) + 300 * n);
    }
    char dir[] = "/tmp/convert-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    const std::string inPath = std::string(dir) + "/in.raw", outPath = std::string(dir) + "/out.raw";
    FILE *f = std::fopen(inPath.c_str(), "wb");
    if (!f || std::fwrite(in.data(), 2, in.size(), f) != in.size())
        return 1;
    std::fclose(f);

    std::vector<double> ours, theirs;
    std::vector<int16_t> last;
    for (int round = 0; round < 5; ++round) {
        const double t0 = cpuNow();
        last = daemonSide(in);
        ours.push_back(cpuNow() - t0);
        const double s = soxSide(inPath, outPath);
        if (s < 0) {
            std::fprintf(stderr, "sox failed\n");
            return 1;
        }
        theirs.push_back(s);
    }
    std::vector<int16_t> ref;
    if (FILE *r = std::fopen(outPath.c_str(), "rb")) {
        int16_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 2, 4096, r)) > 0)
            ref.insert(ref.end(), buf, buf + n);
        std::fclose(r);
    }
    // Signal against difference over the common length, the edges left out, at the frame offset
    // where the two agree best (the two filters delay the signal differently).
    double sig = 0, diff = -1;
    int lag = 0;
    const long common = long(std::min(ref.size(), last.size()));
    for (int l = -64; l <= 64; ++l) {
        double s2 = 0, d2 = 0;
        for (long i = 9600; i + 9600 < common; i += 2) {
            const long j = i + 2 * l;
            const double a = ref[size_t(i)], b = last[size_t(j)];
            s2 += a * a;
            d2 += (a - b) * (a - b);
        }
        if (diff < 0 || d2 < diff) {
            diff = d2;
            sig = s2;
            lag = l;
        }
    }
    std::printf("44.1 -> 48 kHz, 10 s stereo, 5 alternating rounds (processor time, medians)\n");
    std::printf("  daemon converter: %.4f s  (%zu samples out)\n", median(ours), last.size());
    std::printf("  sox rate:         %.4f s  (%zu samples out)\n", median(theirs), ref.size());
    std::printf("  ratio daemon/sox: %.2f\n", median(ours) / median(theirs));
    std::printf("  sox against daemon output: %.1f dB signal to difference (daemon %d frames later)\n",
                diff > 0 ? 10 * std::log10(sig / diff) : 999.0, lag);
    unlink(inPath.c_str());
    unlink(outPath.c_str());
    rmdir(dir);
    return 0;
}
