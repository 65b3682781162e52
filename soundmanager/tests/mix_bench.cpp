// Benchmark: sixty seconds of 44.1 kHz stereo from four clients at once, each writing its stream
// into the PCM mixer service through its shared-memory channel, mixed period by period into the
// playback device ("/dev/dsp"'s file), against a reference mixer doing the same work the same
// way: a process of its own that takes the four streams from the clients through pipes, mixes
// each period with saturation in a plain loop on the same 20 ms tick and appends it to a file.
// Both sides run as a fresh image of this program, so processor time and peak memory are each
// side's alone; the clients are this process. One run, the two sides alternating three times;
// medians of processor time, peak memory and wall time as ratios (mixer / reference, so 1.0 or
// less is at least as good), and the mixer's latency (first write to first period on the device).
// Says whether each side's file holds the saturating mix of the four.
// Usage: soundmanager_mix_bench
#include "cipci.h"
#include "device/devicelayer.h"
#include "mixerservice/mixerservice.h"
#include "mixerservice/mixperiod.h"
#include "pcmmixer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
const int kRate = 44100, kSeconds = 60, kClients = 4;
const size_t kFrames = size_t(kRate) * kSeconds;

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double cpuOf(const rusage &ru)
{
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

off_t sizeOf(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

struct Round {
    double cpu = -1, peakKb = 0, wall = 0, latency = 0;
};

// This program image's own peak resident memory: VmHWM (the rusage peak would carry the forking
// parent's).
long ownPeakKb()
{
    long peakKb = 0;
    if (FILE *st = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, st))
            if (std::sscanf(line, "VmHWM: %ld", &peakKb) == 1)
                break;
        std::fclose(st);
    }
    return peakKb;
}

// The service side: the device open for 44.1 kHz stereo and the mixer service, until the parent
// closes the pipe.
[[noreturn]] void serviceChild(int readyFd, int stopFd)
{
    resetDeviceLayer();
    const int service = pcmMixerService(), rate = setPlaybackRate(kRate), device = setDeviceSet(DEV_DSP_PLAY);
    const int ok = service == 0 && rate == 0 && device == 0;
    if (!ok)
        std::fprintf(stderr, "service %d, rate %d, device %d\n", service, rate, device);
    char c = ok ? 1 : 0;
    if (::write(readyFd, &c, 1) != 1)
        _exit(2);
    while (::read(stopFd, &c, 1) > 0) {
    }
    pcmMixerServiceStop();
    resetDeviceLayer();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double report[2] = {cpuOf(ru), double(ownPeakKb())};
    if (::write(readyFd, report, sizeof report) != sizeof report)
        _exit(2);
    _exit(ok ? 0 : 1);
}

Round daemonSide(const std::vector<std::vector<int16_t>> &streams, const std::string &dsp, size_t expectedBytes)
{
    Round r;
    ::unlink(dsp.c_str());
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0)
        return r;
    // A fresh program image, so that the child's peak memory is the service's alone (a plain fork
    // would count the clients' streams this process holds).
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        const std::string r = std::to_string(ready[1]), s = std::to_string(stop[0]);
        execl("/proc/self/exe", "soundmanager_mix_bench", "--service", r.c_str(), s.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    char ok = 0;
    if (pid < 0 || ::read(ready[0], &ok, 1) != 1 || !ok) {
        std::fprintf(stderr, "the mixer service does not start\n");
        return r;
    }
    SOUNDM_PcmMixerClient owner;
    bool fine = SOUNDM_PcmMixer_connect(&owner, 1000) == 0;
    SOUNDM_PcmMixerOpenReply m = SOUNDM_PcmMixer_open(&owner, SOUNDM_PCMMIXER_OPEN_MASTER);
    const int masterJoin = SOUNDM_PcmMixer_joinMaster();
    uint8_t *mrec = masterJoin > 0 ? get_control_buffer_ptr(masterJoin, m.channel) : nullptr;
    fine = fine && m.result == 0 && mrec;
    std::vector<int> joins;
    std::vector<SOUNDM_PcmMixerClient> clients(kClients);
    if (fine) {
        CIPCI_put16(mrec, MXR_RATE, int16_t(kRate));
        CIPCI_put32(mrec, MXR_STEREO, 2);
        CIPCI_put32(mrec, MXR_FLAGS, MXF_RECOMPUTE);
        for (int i = 0; i < kClients && fine; ++i) {
            fine = SOUNDM_PcmMixer_connect(&clients[size_t(i)], 2000 + i) == 0;
            SOUNDM_PcmMixerOpenReply o = SOUNDM_PcmMixer_open(&clients[size_t(i)], SOUNDM_PCMMIXER_OPEN_PLAYBACK);
            fine = fine && o.result == 0;
            if (!fine)
                break;
            CIPCI_put32(get_control_buffer_ptr(masterJoin, o.channel), MXR_STEREO, 2);
            joins.push_back(SOUNDM_PcmMixer_joinStream(o.channel));
            fine = joins.back() > 0;
        }
    }
    if (fine) {
        // Each client has its first period in before the route lets the mixer play.
        const int first = 8820;
        for (int i = 0; i < kClients; ++i)
            fine = fine && CIPCI_Write(joins[size_t(i)], 0, streams[size_t(i)].data(), first) == first;
        const Clock::time_point t0 = Clock::now();
        mrec[MXR_PLAY_ROUTE] = 1;
        std::vector<std::thread> writers;
        for (int i = 0; i < kClients; ++i)
            writers.emplace_back([&, i] {
                const std::vector<int16_t> &s = streams[size_t(i)];
                const char *p = reinterpret_cast<const char *>(s.data());
                const int total = int(s.size() * 2);
                for (int at = first; at < total;) {
                    const int n = CIPCI_Write(joins[size_t(i)], 0, p + at, std::min(8820, total - at));
                    if (n <= 0)
                        break;
                    at += n;
                }
            });
        while (sizeOf(dsp) == 0 && Clock::now() - t0 < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        r.latency = std::chrono::duration<double>(Clock::now() - t0).count();
        for (std::thread &t : writers)
            t.join();
        while (size_t(sizeOf(dsp)) < expectedBytes && Clock::now() - t0 < std::chrono::seconds(300))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    for (int j : joins)
        CIPCI_Close(j, 0);
    if (masterJoin > 0)
        CIPCI_Close(masterJoin, 0);
    ::close(stop[1]);
    double report[2] = {-1, 0};
    const bool reported = ::read(ready[0], report, sizeof report) == sizeof report;
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && fine && reported) {
        r.cpu = report[0];
        r.peakKb = report[1];
    }
    ::close(ready[0]);
    return r;
}

// Reads up to length bytes, waiting for them until the writer closes; the bytes read.
size_t readFull(int fd, char *buffer, size_t length)
{
    size_t got = 0;
    while (got < length) {
        const ssize_t n = ::read(fd, buffer + got, length - got);
        if (n > 0)
            got += size_t(n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    return got;
}

// The reference side: every 20 ms one period of each stream from its pipe, mixed with saturation
// (the first stream copied, the others added), the last period padded with silence, appended to
// the output file; until every writer has closed its pipe.
[[noreturn]] void referenceChild(int readyFd, const int *fds, const char *outPath)
{
    const int period = mixPeriodBytes(kRate, 2);
    const int out = ::open(outPath, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (period <= 0 || out < 0)
        _exit(1);
    std::vector<int16_t> mix(size_t(period) / 2), part(size_t(period) / 2);
    std::vector<bool> open(kClients, true);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (;;) {
        next.tv_nsec += 20 * 1000000L;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        bool any = false;
        std::fill(mix.begin(), mix.end(), int16_t(0));
        for (int c = 0; c < kClients; ++c) {
            if (!open[size_t(c)])
                continue;
            const size_t got = readFull(fds[c], reinterpret_cast<char *>(part.data()), size_t(period));
            if (got < size_t(period))
                open[size_t(c)] = false;
            any = any || got > 0;
            for (size_t k = 0; k < got / 2; ++k)
                mix[k] = int16_t(std::max(-32768, std::min(32767, int32_t(mix[k]) + part[k])));
        }
        if (!any)
            break;
        if (::write(out, mix.data(), size_t(period)) != period)
            _exit(1);
    }
    ::close(out);
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double report[2] = {cpuOf(ru), double(ownPeakKb())};
    if (::write(readyFd, report, sizeof report) != sizeof report)
        _exit(2);
    _exit(0);
}

Round referenceSide(const std::vector<std::vector<int16_t>> &streams, const std::string &outPath)
{
    Round r;
    int ready[2], pipes[kClients][2];
    if (pipe(ready) != 0)
        return r;
    for (auto &p : pipes)
        if (pipe(p) != 0)
            return r;
    const pid_t pid = fork();
    if (pid == 0) {
        ::close(ready[0]);
        std::vector<std::string> args = {"soundmanager_mix_bench", "--reference", std::to_string(ready[1]), outPath};
        for (auto &p : pipes) {
            ::close(p[1]);
            args.push_back(std::to_string(p[0]));
        }
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(&a[0]);
        argv.push_back(nullptr);
        execv("/proc/self/exe", argv.data());
        _exit(127);
    }
    ::close(ready[1]);
    for (auto &p : pipes)
        ::close(p[0]);
    const Clock::time_point t0 = Clock::now();
    std::vector<std::thread> writers;
    for (int i = 0; i < kClients; ++i)
        writers.emplace_back([&, i] {
            const std::vector<int16_t> &s = streams[size_t(i)];
            const char *p = reinterpret_cast<const char *>(s.data());
            const size_t total = s.size() * 2;
            for (size_t at = 0; at < total;) {
                const ssize_t n = ::write(pipes[i][1], p + at, std::min<size_t>(8820, total - at));
                if (n <= 0)
                    break;
                at += size_t(n);
            }
            ::close(pipes[i][1]);
        });
    for (std::thread &t : writers)
        t.join();
    double report[2] = {-1, 0};
    const bool reported = ::read(ready[0], report, sizeof report) == sizeof report;
    r.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported) {
        r.cpu = report[0];
        r.peakKb = report[1];
    }
    ::close(ready[0]);
    return r;
}

// Whether a side's file holds the mix (each period whole, the last one padded with silence);
// prints where it first differs.
bool holdsTheMix(const char *side, int round, const std::string &path, const std::vector<int16_t> &mix)
{
    const size_t expectedBytes = mix.size() * 2;
    std::vector<int16_t> got(mix.size());
    FILE *g = std::fopen(path.c_str(), "rb");
    const bool read = g && std::fread(got.data(), 2, got.size(), g) == got.size();
    if (g)
        std::fclose(g);
    size_t firstDiff = 0;
    while (read && firstDiff < got.size() && got[firstDiff] == mix[firstDiff])
        ++firstDiff;
    if (read && firstDiff == got.size())
        return true;
    std::printf("  round %d: %s file %lld bytes of %zu, first difference at frame %zu\n", round, side,
                (long long)sizeOf(path), expectedBytes, firstDiff / 2);
    return false;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--service") == 0)
        serviceChild(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 + kClients && std::strcmp(argv[1], "--reference") == 0) {
        int fds[kClients];
        for (int c = 0; c < kClients; ++c)
            fds[c] = std::atoi(argv[4 + c]);
        referenceChild(std::atoi(argv[2]), fds, argv[3]);
    }
    char dir[] = "/tmp/mix-bench-XXXXXX";
    if (!mkdtemp(dir))
        return 1;
    setenv("PHONE_ROOT", dir, 1);
    const std::string dsp = std::string(dir) + "/dev/dsp", refPath = std::string(dir) + "/reference.raw";
    ::mkdir((std::string(dir) + "/dev").c_str(), 0700);
    ::mkdir((std::string(dir) + "/tmp").c_str(), 0700);

    // Four loud streams (each pair of tones a different chord, a little noise) whose sum saturates.
    std::vector<std::vector<int16_t>> streams(kClients, std::vector<int16_t>(kFrames * 2));
    uint32_t noise = 7;
    for (int c = 0; c < kClients; ++c)
        for (size_t i = 0; i < kFrames; ++i) {
            const double t = double(i) / kRate;
            noise = noise * 1664525u + 1013904223u;
            const double n = double(int32_t(noise >> 16) - 32768) / 32768.0;
            const double f = 220.0 * (c + 2) / 2;
            streams[size_t(c)][2 * i] = int16_t(11000 * std::sin(2 * M_PI * f * t) + 300 * n);
            streams[size_t(c)][2 * i + 1] = int16_t(11000 * std::sin(2 * M_PI * f * 1.5 * t) + 300 * n);
        }
    std::vector<int16_t> mix(kFrames * 2);
    for (size_t k = 0; k < mix.size(); ++k) {
        int32_t v = 0;
        for (const auto &s : streams)
            v += s[k];
        mix[k] = int16_t(std::max(-32768, std::min(32767, v)));
    }
    const size_t expectedBytes = mix.size() * 2;

    std::vector<double> cpuD, cpuR, memD, memR, wallD, wallR, latency;
    bool same = true, sameRef = true;
    for (int round = 0; round < 3; ++round) {
        Round d = daemonSide(streams, dsp, expectedBytes);
        Round ref = referenceSide(streams, refPath);
        if (d.cpu < 0 || ref.cpu < 0) {
            std::fprintf(stderr, d.cpu < 0 ? "the mixer side failed\n" : "the reference mixer failed\n");
            return 1;
        }
        cpuD.push_back(d.cpu), cpuR.push_back(ref.cpu);
        memD.push_back(d.peakKb), memR.push_back(ref.peakKb);
        wallD.push_back(d.wall), wallR.push_back(ref.wall);
        latency.push_back(d.latency);
        // A client that fell behind the mixer for a period makes that period play without it.
        same = holdsTheMix("device", round, dsp, mix) && same;
        sameRef = holdsTheMix("reference", round, refPath, mix) && sameRef;
    }
    std::printf("4 clients x 60 s of 44.1 kHz stereo, %d-byte periods every 20 ms, 3 alternating rounds (medians)\n",
                mixPeriodBytes(kRate, 2));
    std::printf("  mixer service:   %.3f s processor, %.0f KiB peak, %.3f s wall, %.1f ms to the first period\n",
                median(cpuD), median(memD), median(wallD), 1000 * median(latency));
    std::printf("  reference mixer: %.3f s processor, %.0f KiB peak, %.3f s wall\n", median(cpuR), median(memR),
                median(wallR));
    std::printf("  ratios mixer/reference: processor %.2f, peak memory %.2f, wall %.2f\n", median(cpuD) / median(cpuR),
                median(memD) / median(memR), median(wallD) / median(wallR));
    std::printf("  device file %s the saturating mix of the four; the reference's %s\n",
                same ? "equals" : "differs from", sameRef ? "equals it" : "differs");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
