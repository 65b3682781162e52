/*
 * Takes total and available memory from /proc/meminfo into a process-wide cache, from which each
 * new object copies its two figures once. A test override replaces a figure in objects made after
 * it, while the cache goes on being refreshed underneath.
 */
#include "utilmeminfo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// Negative means no override, so 0 can be set to act out exhausted memory.
std::atomic<long long> g_override{-1};
std::atomic<long long> g_totalOverride{-1};
// /proc/meminfo is read at most every 100 ms: the allocator asks before every system block.
std::atomic<long long> g_cachedAvail{-1};
std::atomic<long long> g_cachedTotal{-1};
std::atomic<long long> g_cachedAtMs{0};

long long nowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

void readMeminfo(long long *total, long long *avail)
{
    *total = 0;
    *avail = 0;
    FILE *f = fopen("/proc/meminfo", "r");
    if (!f)
        return;
    char line[128];
    while (fgets(line, sizeof line, f)) {
        long long kb = 0;
        // The file's kB are units of 1024 bytes: 2048 kB becomes 2097152.
        if (sscanf(line, "MemTotal: %lld kB", &kb) == 1)
            *total = kb * 1024;
        else if (sscanf(line, "MemAvailable: %lld kB", &kb) == 1)
            *avail = kb * 1024;
    }
    fclose(f);
}
} // namespace

UTIL_MemInfo::UTIL_MemInfo()
{
    long long now = nowMs();
    // A failed read stores 0, not -1, so it too stands for 100 ms before the next try.
    if (g_cachedAvail.load() < 0 || now - g_cachedAtMs.load() > 100) {
        long long total, avail;
        readMeminfo(&total, &avail);
        g_cachedTotal = total;
        g_cachedAvail = avail;
        g_cachedAtMs = now;
    }
    long long t = g_totalOverride.load();
    m_total = t >= 0 ? t : g_cachedTotal.load();
    long long o = g_override.load();
    m_mallocable = o >= 0 ? o : g_cachedAvail.load();
}

void UTIL_MemInfo::setMallocableForTest(long long bytes)
{
    g_override = bytes;
}

void UTIL_MemInfo::setMemTotalForTest(long long bytes)
{
    g_totalOverride = bytes;
}
