#include "wc_store.h"

#include <algorithm>
#include <cstring>

namespace {

enum { RESCALE_HIGH = 240, RESCALE_SPREAD = 200, RESCALE_LOW = 120, RESCALE_FLOOR = 40 };

int get16(const uint8_t *p) { return p[0] | (p[1] << 8); }
void put16(uint8_t *p, int v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
int getN(const WC_Layout &l, const uint8_t *p) { return l.freqBytes == 2 ? get16(p) : p[0]; }
void putN(const WC_Layout &l, uint8_t *p, int v)
{
    if (l.freqBytes == 2)
        put16(p, v);
    else
        p[0] = uint8_t(v);
}
int width_of(const WC_Layout &l, int v) { return l.freqBytes == 2 ? uint16_t(v) : uint8_t(v); }

int recentFirst(const WC_Layout &l) { return l.recentEnd - l.entry; }
int recentTop(const WC_Layout &l) { return l.recentEnd - l.entry * l.recentMax; }

// Inserts entry into a main area of m entries ahead of the first entry of no greater frequency;
// with a full area the last entry falls out.
void insertMain(const WC_Layout &l, uint8_t *img, int m, const uint8_t *entry)
{
    const int f = getN(l, entry + l.freqAt);
    int i = 0;
    while (i < m && WC_Store_freqAt(l, img, l.recentEnd + l.entry * i) > f)
        ++i;
    if (i >= l.mainMax)
        i = l.mainMax - 1;
    const int last = std::min(m, l.mainMax - 1);  // slots i..last-1 move up one
    if (last > i)
        std::memmove(img + l.recentEnd + l.entry * (i + 1), img + l.recentEnd + l.entry * i, size_t(l.entry * (last - i)));
    std::memcpy(img + l.recentEnd + l.entry * i, entry, size_t(l.entry));
}

} // namespace

int WC_Store_recentCount(const WC_Layout &l, const uint8_t *img) { return get16(img + l.offRecent); }
int WC_Store_mainCount(const WC_Layout &l, const uint8_t *img) { return get16(img + l.offMain); }

bool WC_Store_countsValid(const WC_Layout &l, const uint8_t *img)
{
    return img && WC_Store_recentCount(l, img) <= l.recentMax && WC_Store_mainCount(l, img) <= l.mainMax;
}

int WC_Store_runStart(const WC_Layout &l, const uint8_t *img) { return l.recentEnd - l.entry * WC_Store_recentCount(l, img); }
int WC_Store_runEnd(const WC_Layout &l, const uint8_t *img) { return l.recentEnd + l.entry * WC_Store_mainCount(l, img); }
int WC_Store_freqAt(const WC_Layout &l, const uint8_t *img, int off) { return getN(l, img + off + l.freqAt); }

int WC_Store_find(const WC_Layout &l, const uint8_t *img, const uint8_t *key, int keyBytes)
{
    const int n = WC_Store_recentCount(l, img), m = WC_Store_mainCount(l, img);
    for (int i = 0; i < n; ++i) {
        const int off = recentFirst(l) - l.entry * i;
        if (std::memcmp(img + off, key, size_t(keyBytes)) == 0)
            return off;
    }
    for (int i = 0; i < m; ++i) {
        const int off = l.recentEnd + l.entry * i;
        if (std::memcmp(img + off, key, size_t(keyBytes)) == 0)
            return off;
    }
    return -1;
}

void WC_Store_rescale(const WC_Layout &l, uint8_t *img, int &f)
{
    const int hi = std::max(getN(l, img + l.offHigh), f), lo = std::min(getN(l, img + l.offLow), f);
    const int start = WC_Store_runStart(l, img), end = WC_Store_runEnd(l, img);
    if (hi > RESCALE_HIGH || hi - lo > RESCALE_SPREAD) {
        f = width_of(l, (f + 1) / 2);
        for (int off = start; off < end; off += l.entry)
            putN(l, img + off + l.freqAt, (WC_Store_freqAt(l, img, off) + 1) / 2);
    } else if (lo <= RESCALE_LOW) {
        putN(l, img + l.offHigh, hi);
        putN(l, img + l.offLow, lo);
        return;
    } else {
        const int d = lo - RESCALE_FLOOR;
        f = width_of(l, f - d);
        for (int off = start; off < end; off += l.entry)
            putN(l, img + off + l.freqAt, WC_Store_freqAt(l, img, off) - d);
    }
    int low = 250, high = 0;
    for (int off = start; off < end; off += l.entry) {
        low = std::min(low, WC_Store_freqAt(l, img, off));
        high = std::max(high, WC_Store_freqAt(l, img, off));
    }
    putN(l, img + l.offLow, std::min(low, f));
    putN(l, img + l.offHigh, std::max(high, f));
}

int WC_Store_place(const WC_Layout &l, uint8_t *img, const uint8_t *entry, int p)
{
    const int n = WC_Store_recentCount(l, img), m = WC_Store_mainCount(l, img);
    const size_t e = size_t(l.entry);
    if (n < l.recentMax) {
        const int top = l.recentEnd - l.entry * n;
        if (p < 0) {
            std::memcpy(img + top - l.entry, entry, e);
            put16(img + l.offRecent, n + 1);
        } else {
            std::memmove(img + top + l.entry, img + top, size_t(p - top));
            std::memcpy(img + top, entry, e);
        }
        return 1;
    }
    // A full recent area: its oldest entry goes to the main area when something new comes in.
    const int first = recentFirst(l), front = recentTop(l);
    uint8_t oldest[64];
    if (l.entry > (int)sizeof oldest)
        return 0;
    if (p < 0) {
        std::memcpy(oldest, img + first, e);
        insertMain(l, img, m, oldest);
        std::memmove(img + front + l.entry, img + front, size_t(first - front));
        std::memcpy(img + front, entry, e);
        if (m < l.mainMax)
            put16(img + l.offMain, m + 1);
    } else if (p < l.recentEnd) {
        std::memmove(img + front + l.entry, img + front, size_t(p - front));
        std::memcpy(img + front, entry, e);
    } else {
        if (m < 1)
            return 0;
        std::memcpy(oldest, img + first, e);
        std::memmove(img + front + l.entry, img + front, size_t(first - front));
        std::memcpy(img + front, entry, e);
        const int end = l.recentEnd + l.entry * m;
        if (p + l.entry < end)
            std::memmove(img + p, img + p + l.entry, size_t(end - p - l.entry));
        insertMain(l, img, m - 1, oldest);
        if (m < l.mainMax)
            std::memset(img + end, 0, size_t(l.size - end));
    }
    return 1;
}
