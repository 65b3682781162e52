// The engine allocator against glibc malloc: 8 threads, 10 million operations in all, 85% of
// requests 1-64 bytes, 14% 65 bytes-64 KB, 1% larger, random lifetimes (a request lands on a
// random slot: a full slot is freed, an empty one filled). Reports operations per second and
// the peak memory each allocator held. Each allocator runs in a process of its own, so neither
// inherits the other's heap or settings; the parent prints the ratio of their speeds.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <string>

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <random>
#include <vector>

#include "pal_mem.h"
#include "pal_mem_internal.h"

namespace {

enum { THREADS = 8, TOTAL_OPS = 10000000, SLOTS = 4096, SAMPLE_EVERY = 4096 };

std::atomic<size_t> g_peak{0};

void notePeak(size_t bytes)
{
    size_t seen = g_peak.load();
    while (bytes > seen && !g_peak.compare_exchange_weak(seen, bytes)) {
    }
}

size_t glibcHeld()
{
    struct mallinfo2 mi = mallinfo2();
    return mi.arena + mi.hblkhd;
}

size_t requestSize(std::mt19937 &rng)
{
    unsigned r = rng() % 100;
    if (r < 85)
        return 1 + rng() % 64;
    if (r < 99)
        return 65 + rng() % (65536 - 65);
    return 65536 + rng() % (512 * 1024);
}

template <void *(*Alloc)(size_t), void (*Free)(void *), size_t (*Held)()>
void run(benchmark::State &state)
{
    if (state.thread_index() == 0)
        g_peak = 0;
    std::mt19937 rng(1000 + state.thread_index());
    std::vector<void *> slots(SLOTS, nullptr);
    long ops = 0;
    for (auto _ : state) {
        size_t i = rng() % SLOTS;
        if (slots[i]) {
            Free(slots[i]);
            slots[i] = nullptr;
        } else {
            size_t n = requestSize(rng);
            void *p = Alloc(n);
            if (p)
                static_cast<char *>(p)[0] = 1;
            slots[i] = p;
        }
        if (++ops % SAMPLE_EVERY == 0)
            notePeak(Held());
    }
    for (void *p : slots)
        if (p)
            Free(p);
    state.SetItemsProcessed(ops);
    if (state.thread_index() == 0)
        state.counters["peak_MB"] = benchmark::Counter((double)g_peak.load() / (1024 * 1024));
}

void *palAlloc(size_t n) { return Pal_Mem_malloc(n); }
void palFree(void *p) { Pal_Mem_free(p); }
size_t palHeld() { return Pal_Mem_debugHeld() + Pal_Mem_debugSpare(); }
void *sysAlloc(size_t n) { return malloc(n); }
void sysFree(void *p) { free(p); }

void BM_PalMem(benchmark::State &state)
{
    if (state.thread_index() == 0)
        Pal_Mem_initBins();
    run<palAlloc, palFree, palHeld>(state);
}

void BM_GlibcMalloc(benchmark::State &state)
{
    run<sysAlloc, sysFree, glibcHeld>(state);
}

} // namespace

BENCHMARK(BM_PalMem)->Threads(THREADS)->Iterations(TOTAL_OPS / THREADS)->UseRealTime();
BENCHMARK(BM_GlibcMalloc)->Threads(THREADS)->Iterations(TOTAL_OPS / THREADS)->UseRealTime();

namespace {
// Reports one run's rate on a pipe to the parent, besides the console.
class RateReporter : public benchmark::ConsoleReporter {
public:
    explicit RateReporter(int fd) : m_fd(fd) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            auto it = r.counters.find("items_per_second");
            if (it != r.counters.end()) {
                const std::string line = std::to_string(double(it->second)) + "\n";
                (void)!write(m_fd, line.data(), line.size());
            }
        }
    }

private:
    int m_fd;
};

// Runs the benchmarks matching filter in a child process; its rate, or 0.
double runInChild(int argc, char **argv, const char *filter)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::vector<char *> args(argv, argv + argc);
        std::string f = std::string("--benchmark_filter=") + filter;
        args.push_back(f.data());
        int n = int(args.size());
        benchmark::Initialize(&n, args.data());
        RateReporter reporter(fds[1]);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        _exit(0);
    }
    close(fds[1]);
    char buf[64] = {};
    const ssize_t got = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return got > 0 ? std::atof(buf) : 0;
}
} // namespace

int main(int argc, char **argv)
{
    const double pal = runInChild(argc, argv, "BM_PalMem");
    const double sys = runInChild(argc, argv, "BM_GlibcMalloc");
    if (pal > 0 && sys > 0)
        std::printf("engine allocator / glibc malloc, operations per second: %.2fx\n", pal / sys);
    return pal > 0 && sys > 0 ? 0 : 1;
}
