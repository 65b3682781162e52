// The engine allocator against glibc malloc: 8 threads, 10 million operations in all, 85% of
// requests 1-64 bytes, 14% 65 bytes-64 KB, 1% larger, random lifetimes (a request lands on a
// random slot: a full slot is freed, an empty one filled). Reports operations per second and
// the peak memory each allocator held.
#include <benchmark/benchmark.h>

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
size_t palHeld() { return Pal_Mem_debugHeld(); }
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

BENCHMARK_MAIN();
