// The engine allocator against glibc malloc (and jemalloc and mimalloc where installed), replaying one allocation trace shaped like the
// loading of large HTML pages: per page a tree of nodes with names, attributes and text that
// lives until the page goes, short-lived tokenizer scratch, child lists and text buffers that
// grow by realloc, two rounds of layout boxes and glyph runs (the first dropped by a reflow),
// decoded images above the pool boundary, then everything freed at the page's end.
//
// Both allocators replay the very same calls in the same way, each in a process of its own (so
// neither inherits the other's heap), and each block's pages are written as a program would. Time
// is the wall time of the replay alone; memory is the process's peak resident set during the
// replay less its resident set just before (the trace itself is already in place), read from the
// kernel for both. A ratio at or below 1.0 means the engine is at least as fast / as small as
// glibc.
// Runs alternate between the two; medians and best runs are compared.
//
// Usage: docviewer_pal_bench [rounds] [pages]
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "pal_mem.h"

namespace {

enum OpKind : uint8_t { OP_MALLOC, OP_CALLOC, OP_REALLOC, OP_FREE };

struct Op {
    uint32_t slot;
    uint32_t size;
    OpKind kind;
};

struct Trace {
    std::vector<Op> ops;
    uint32_t slots = 0;
};

// Builds the trace: slot numbers stand for the program's pointers.
class TraceWriter {
public:
    TraceWriter(Trace &t, uint32_t seed) : m_t(t), m_rng(seed) {}

    uint32_t alloc(size_t n, bool zero = false)
    {
        uint32_t s;
        if (!m_freeSlots.empty()) {
            s = m_freeSlots.back();
            m_freeSlots.pop_back();
        } else {
            s = m_t.slots++;
        }
        m_t.ops.push_back({s, (uint32_t)n, zero ? OP_CALLOC : OP_MALLOC});
        return s;
    }
    void grow(uint32_t s, size_t n) { m_t.ops.push_back({s, (uint32_t)n, OP_REALLOC}); }
    void free(uint32_t s)
    {
        m_t.ops.push_back({s, 0, OP_FREE});
        m_freeSlots.push_back(s);
    }

    unsigned pick(unsigned n) { return m_rng() % n; }
    // Sizes with a long tail: most strings are short, a few are long.
    size_t logSize(double median, double spread, size_t lo, size_t hi)
    {
        std::lognormal_distribution<double> d(std::log(median), spread);
        double v = d(m_rng);
        return std::min(hi, std::max(lo, (size_t)v));
    }

    // Scratch freed a few calls later, as a tokenizer's and a formatter's buffers are.
    void scratch(size_t n)
    {
        m_scratch.push_back(alloc(n));
        if (m_scratch.size() > 1 + pick(12)) {
            size_t i = pick((unsigned)m_scratch.size());
            free(m_scratch[i]);
            m_scratch.erase(m_scratch.begin() + (long)i);
        }
    }
    void dropScratch()
    {
        for (uint32_t s : m_scratch)
            free(s);
        m_scratch.clear();
    }

    // A buffer grown by doubling to about n bytes.
    uint32_t grown(size_t start, size_t n)
    {
        uint32_t s = alloc(start);
        size_t cap = start;
        while (cap < n) {
            cap *= 2;
            grow(s, cap);
        }
        return s;
    }

private:
    Trace &m_t;
    std::mt19937 m_rng;
    std::vector<uint32_t> m_freeSlots;
    std::vector<uint32_t> m_scratch;
};

void writePage(TraceWriter &w, int nodes)
{
    std::vector<uint32_t> page;   // lives until the page goes
    std::vector<uint32_t> layout; // dropped by the reflow or the page's end
    for (int i = 0; i < nodes; i++) {
        // Tokenizer scratch around every node.
        w.scratch(w.logSize(24, 0.8, 1, 400));
        if (w.pick(3) == 0)
            w.scratch(w.logSize(120, 0.9, 16, 4000));
        page.push_back(w.alloc(96 + 8 * w.pick(8), true)); // the node record
        page.push_back(w.alloc(w.logSize(6, 0.5, 2, 24)));  // its name
        for (unsigned a = w.pick(4); a; a--) {
            page.push_back(w.alloc(40, true));
            page.push_back(w.alloc(w.logSize(14, 1.0, 1, 2000)));
        }
        if (w.pick(2) == 0) // text, in UTF-16
            page.push_back(w.alloc(2 * w.logSize(40, 1.3, 1, 30000)));
        if (w.pick(12) == 0) // a child list that grew
            page.push_back(w.grown(32, w.logSize(200, 1.2, 32, 60000)));
        if (w.pick(400) == 0) // a long text run assembled by appending
            page.push_back(w.grown(256, w.logSize(20000, 1.0, 1000, 400000)));
        if (w.pick(3000) == 0) // a decoded image
            page.push_back(w.alloc(w.logSize(300000, 1.0, 70000, 4000000)));
    }
    w.dropScratch();
    for (int round = 0; round < 2; round++) {
        for (int i = 0; i < nodes; i++) {
            layout.push_back(w.alloc(w.logSize(140, 0.3, 64, 512), true)); // box
            if (w.pick(2) == 0) {
                layout.push_back(w.alloc(w.logSize(400, 1.2, 16, 40000))); // glyphs
                layout.push_back(w.alloc(w.logSize(30, 0.6, 8, 200)));      // run record
            }
            if (w.pick(3) == 0)
                w.scratch(w.logSize(64, 1.0, 4, 3000)); // measuring
        }
        w.dropScratch();
        if (round == 0) { // the reflow drops the first layout, last box first
            for (auto it = layout.rbegin(); it != layout.rend(); ++it)
                w.free(*it);
            layout.clear();
        }
    }
    for (uint32_t s : layout)
        w.free(s);
    for (uint32_t s : page)
        w.free(s);
}

Trace makeTrace(int pages)
{
    Trace t;
    TraceWriter w(t, 74);
    for (int p = 0; p < pages; p++)
        writePage(w, 20000 + 5000 * (p % 4));
    return t;
}

struct Heap {
    void *(*alloc)(size_t);
    void *(*zalloc)(size_t, size_t);
    void *(*resize)(void *, size_t);
    void (*release)(void *);
};

void *palMalloc(size_t n) { return Pal_Mem_malloc(n); }
void *palCalloc(size_t c, size_t n) { return Pal_Mem_calloc(c, n); }
void *palRealloc(void *p, size_t n) { return Pal_Mem_realloc(p, n); }
void palFree(void *p) { Pal_Mem_free(p); }
const Heap kPal = {palMalloc, palCalloc, palRealloc, palFree};
const Heap kGlibc = {malloc, calloc, realloc, free};

// The best allocators as peers, when installed: loaded privately (RTLD_LOCAL), so that their
// malloc does not take the place of glibc's for the process; the replay calls them directly.
struct NamedHeap {
    const char *name;
    Heap heap;
    bool engine;
    const char *preload; /* replayed as malloc in a program started with this library preloaded */
};

bool loadHeap(const char *library, const char *names[4], Heap *out)
{
    void *lib = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    void *f[4];
    for (int i = 0; i < 4; i++)
        if (!(f[i] = dlsym(lib, names[i])))
            return false;
    out->alloc = reinterpret_cast<void *(*)(size_t)>(f[0]);
    out->zalloc = reinterpret_cast<void *(*)(size_t, size_t)>(f[1]);
    out->resize = reinterpret_cast<void *(*)(void *, size_t)>(f[2]);
    out->release = reinterpret_cast<void (*)(void *)>(f[3]);
    return true;
}

std::vector<NamedHeap> heaps()
{
    std::vector<NamedHeap> v = {{"engine", kPal, true, nullptr}, {"glibc", kGlibc, false, nullptr}};
    // jemalloc keeps its thread state in static TLS, which a library loaded later cannot have: it
    // replays in a program of its own with the library preloaded.
    if (access("/usr/lib/x86_64-linux-gnu/libjemalloc.so.2", R_OK) == 0)
        v.push_back({"jemalloc", kGlibc, false, "libjemalloc.so.2"});
    Heap h;
    const char *mi[4] = {"mi_malloc", "mi_calloc", "mi_realloc", "mi_free"};
    if (loadHeap("libmimalloc.so.2", mi, &h))
        v.push_back({"mimalloc", h, false, nullptr});
    return v;
}

// The program writes what it asked for: one byte a page, and the last byte.
inline void touch(void *p, size_t from, size_t n)
{
    char *c = static_cast<char *>(p);
    for (size_t off = from; off < n; off += 4096)
        c[off] = 1;
    c[n - 1] = 1;
}

// Returns the number of failed requests (none expected).
long replay(const Trace &t, const Heap &h, std::vector<void *> &ptr, std::vector<uint32_t> &len)
{
    long failed = 0;
    for (const Op &op : t.ops) {
        switch (op.kind) {
        case OP_MALLOC:
        case OP_CALLOC:
            ptr[op.slot] = op.kind == OP_MALLOC ? h.alloc(op.size) : h.zalloc(1, op.size);
            if (ptr[op.slot])
                touch(ptr[op.slot], 0, op.size);
            else
                failed++;
            len[op.slot] = op.size;
            break;
        case OP_REALLOC: {
            void *q = h.resize(ptr[op.slot], op.size);
            if (!q) {
                failed++;
                break;
            }
            touch(q, len[op.slot], op.size);
            ptr[op.slot] = q;
            len[op.slot] = op.size;
            break;
        }
        case OP_FREE:
            h.release(ptr[op.slot]);
            ptr[op.slot] = nullptr;
            break;
        }
    }
    return failed;
}

long statusKb(const char *key)
{
    FILE *f = fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long v = -1;
    size_t k = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, k) == 0 && line[k] == ':')
            v = atol(line + k + 1);
    fclose(f);
    return v;
}

// Resets the peak resident set to the current one (Linux 4.0+), so that the peak is the replay's.
bool resetPeak()
{
    FILE *f = fopen("/proc/self/clear_refs", "w");
    if (!f)
        return false;
    bool ok = fputs("5", f) >= 0;
    return fclose(f) == 0 && ok;
}

struct Result {
    double seconds = 0;
    long peakKb = 0;
    long failed = 0;
    long faults = 0;    /* minor page faults during the replay */
    double cpu = 0;     /* user plus system time of the replay */
};

int g_pages = 8;

// The replay itself, in the process that is to be measured; its result goes to fd.
void replayAndReport(const Trace &t, const NamedHeap &heap, int fd)
{
    std::vector<void *> ptr(t.slots, nullptr);
    std::vector<uint32_t> len(t.slots, 0);
    if (heap.engine)
        Pal_Mem_initBins(); /* engine start does this */
    resetPeak();
    const long before = statusKb("VmRSS");
    struct rusage ru0 {}, ru1 {};
    getrusage(RUSAGE_SELF, &ru0);
    const auto t0 = std::chrono::steady_clock::now();
    Result out;
    out.failed = replay(t, heap.heap, ptr, len);
    const auto t1 = std::chrono::steady_clock::now();
    out.seconds = std::chrono::duration<double>(t1 - t0).count();
    out.peakKb = statusKb("VmHWM") - before;
    getrusage(RUSAGE_SELF, &ru1);
    out.faults = ru1.ru_minflt - ru0.ru_minflt;
    auto secs = [](const timeval &a, const timeval &b) { return (double)(b.tv_sec - a.tv_sec) + (b.tv_usec - a.tv_usec) * 1e-6; };
    out.cpu = secs(ru0.ru_utime, ru1.ru_utime) + secs(ru0.ru_stime, ru1.ru_stime);
    (void)!write(fd, &out, sizeof out);
}

// One replay in a child process; the result comes back on a pipe.
Result runInChild(const Trace &t, const NamedHeap &heap)
{
    Result r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0 && heap.preload) {
        close(fds[0]);
        setenv("LD_PRELOAD", heap.preload, 1);
        char fd[16], pages[16];
        std::snprintf(fd, sizeof fd, "%d", fds[1]);
        std::snprintf(pages, sizeof pages, "%d", g_pages);
        execl("/proc/self/exe", "docviewer_pal_bench", "--replay-malloc", pages, fd, (char *)nullptr);
        _exit(1);
    }
    if (pid == 0) {
        close(fds[0]);
        replayAndReport(t, heap, fds[1]);
        _exit(0);
    }
    close(fds[1]);
    const ssize_t got = read(fds[0], &r, sizeof r);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != (ssize_t)sizeof r || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        r = Result{};
    return r;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--replay-malloc") == 0) {
        const Trace trace = makeTrace(std::max(1, atoi(argv[2])));
        replayAndReport(trace, NamedHeap{"malloc", kGlibc, false, nullptr}, atoi(argv[3]));
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int pages = argc > 2 ? std::max(1, atoi(argv[2])) : 8;
    g_pages = pages;
    const Trace trace = makeTrace(pages);
    std::printf("trace: %d pages, %zu calls, %u pointers\n", pages, trace.ops.size(), trace.slots);

    const std::vector<NamedHeap> peers = heaps();
    const size_t n = peers.size();
    std::vector<std::vector<double>> time(n), peak(n), cpu(n);
    for (int i = 0; i < rounds; i++) {
        // Rotate which goes first, so that none always meets a warmer machine.
        for (size_t k = 0; k < n; k++) {
            const NamedHeap &h = peers[(i + k) % n];
            const size_t at = (i + k) % n;
            const Result r = runInChild(trace, h);
            if (r.seconds <= 0 || r.failed) {
                std::fprintf(stderr, "%s replay failed (%ld failed requests)\n", h.name, r.failed);
                return 1;
            }
            time[at].push_back(r.seconds);
            peak[at].push_back((double)r.peakKb);
            cpu[at].push_back(r.cpu);
            std::printf("  %-8s %8.1f ms (cpu %8.1f ms)  peak +%7ld kB  %7ld page faults\n", h.name, r.seconds * 1e3,
                        r.cpu * 1e3, r.peakKb, r.faults);
        }
    }
    // Each peer against the engine: a ratio at or below 1.0 means the peer takes that share of
    // the engine's time or memory (time: medians; on a loaded machine the processor time is the
    // steadier, and the fastest run the one the machine disturbed least).
    const double pt = median(time[0]), pc = median(cpu[0]), pp = median(peak[0]);
    const double bp = *std::min_element(cpu[0].begin(), cpu[0].end());
    std::printf("engine: median time %.1f ms, median cpu %.1f ms, best cpu %.1f ms, median peak RSS %.0f kB\n",
                pt * 1e3, pc * 1e3, bp * 1e3, pp);
    for (size_t k = 1; k < n; k++) {
        const double st = median(time[k]), sc = median(cpu[k]), sp = median(peak[k]);
        const double bs = *std::min_element(cpu[k].begin(), cpu[k].end());
        std::printf("%-8s: time %.2fx, cpu %.2fx, best cpu %.2fx, peak RSS %.2fx of the engine's\n", peers[k].name,
                    pt > 0 ? st / pt : 0, pc > 0 ? sc / pc : 0, bp > 0 ? bs / bp : 0, pp > 0 ? sp / pp : 0);
    }
    return 0;
}
