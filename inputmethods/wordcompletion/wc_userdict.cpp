#include "wc_userdict.h"

#include <algorithm>
#include <cstring>

namespace {

enum { OFF_HIGH = 0, OFF_LOW = 1, OFF_MARK = 2, OFF_RECENT = 4, OFF_MAIN = 6, RECENT_FIRST = 503,
       RECENT_TOP = 8, RESCALE_HIGH = 240, RESCALE_SPREAD = 200, RESCALE_LOW = 120, RESCALE_FLOOR = 40 };

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

struct Entry {
    uint8_t bytes[WC_ENTRY_SIZE];
};

Entry makeEntry(uint16_t key, uint16_t value, uint8_t freq)
{
    Entry e;
    put16(e.bytes, key);
    put16(e.bytes + 2, value);
    e.bytes[4] = freq;
    return e;
}

// Offset of the first stored entry and of the end of the run (recent newest first, then main).
int runStart(const uint8_t *img) { return WC_RECENT_END - WC_ENTRY_SIZE * WC_UserDict_recentCount(img); }
int runEnd(const uint8_t *img) { return WC_RECENT_END + WC_ENTRY_SIZE * WC_UserDict_mainCount(img); }

// Offset of the entry holding key and value, -1 when there is none.
int findPair(const uint8_t *img, uint16_t key, uint16_t value)
{
    uint8_t want[4];
    put16(want, key);
    put16(want + 2, value);
    const int n = WC_UserDict_recentCount(img), m = WC_UserDict_mainCount(img);
    for (int i = 0; i < n; ++i) {
        const int off = RECENT_FIRST - WC_ENTRY_SIZE * i;
        if (std::memcmp(img + off, want, 4) == 0)
            return off;
    }
    for (int i = 0; i < m; ++i) {
        const int off = WC_RECENT_END + WC_ENTRY_SIZE * i;
        if (std::memcmp(img + off, want, 4) == 0)
            return off;
    }
    return -1;
}

// Keeps frequencies inside a byte: halves them all when they grow too high or too far apart, or
// lowers them all together when even the lowest is high.
void rescale(uint8_t *img, uint8_t &f)
{
    const int hi = std::max<int>(img[OFF_HIGH], f), lo = std::min<int>(img[OFF_LOW], f);
    const int start = runStart(img), end = runEnd(img);
    if (hi > RESCALE_HIGH || hi - lo > RESCALE_SPREAD) {
        f = uint8_t((f + 1) / 2);
        for (int off = start; off < end; off += WC_ENTRY_SIZE)
            img[off + 4] = uint8_t((img[off + 4] + 1) / 2);
    } else if (lo <= RESCALE_LOW) {
        img[OFF_HIGH] = uint8_t(hi);
        img[OFF_LOW] = uint8_t(lo);
        return;
    } else {
        const int d = lo - RESCALE_FLOOR;
        f = uint8_t(f - d);
        for (int off = start; off < end; off += WC_ENTRY_SIZE)
            img[off + 4] = uint8_t(img[off + 4] - d);
    }
    int low = 250, high = 0;
    for (int off = start; off < end; off += WC_ENTRY_SIZE) {
        low = std::min<int>(low, img[off + 4]);
        high = std::max<int>(high, img[off + 4]);
    }
    img[OFF_LOW] = uint8_t(std::min<int>(low, f));
    img[OFF_HIGH] = uint8_t(std::max<int>(high, f));
}

// Inserts e into a main area of m entries ahead of the first entry of no greater frequency; with
// a full area the last entry falls out.
void insertMain(uint8_t *img, int m, const Entry &e)
{
    int i = 0;
    while (i < m && img[WC_RECENT_END + WC_ENTRY_SIZE * i + 4] > e.bytes[4])
        ++i;
    if (i >= WC_MAIN_MAX)
        i = WC_MAIN_MAX - 1;
    const int last = std::min(m, WC_MAIN_MAX - 1);  // slots i..last-1 move up one
    if (last > i)
        std::memmove(img + WC_RECENT_END + WC_ENTRY_SIZE * (i + 1), img + WC_RECENT_END + WC_ENTRY_SIZE * i,
                     size_t(WC_ENTRY_SIZE * (last - i)));
    std::memcpy(img + WC_RECENT_END + WC_ENTRY_SIZE * i, e.bytes, WC_ENTRY_SIZE);
}

}  // namespace

void WC_UserDict_init(uint8_t *image)
{
    std::memset(image, 0, WC_USERDICT_SIZE);
    put16(image + OFF_MARK, 10);
}

int WC_UserDict_recentCount(const uint8_t *image) { return get16(image + OFF_RECENT); }
int WC_UserDict_mainCount(const uint8_t *image) { return get16(image + OFF_MAIN); }

bool WC_UserDict_countsValid(const uint8_t *image)
{
    return image && WC_UserDict_recentCount(image) <= WC_RECENT_MAX && WC_UserDict_mainCount(image) <= WC_MAIN_MAX;
}

int Update_UserDic_ChsDic(uint8_t *img, uint16_t value, uint16_t key)
{
    if (!img)
        return 0;
    if (key == 0)
        return 1;
    if (!WC_UserDict_countsValid(img))
        return 0;
    const int n = WC_UserDict_recentCount(img), m = WC_UserDict_mainCount(img);
    const int p = findPair(img, key, value);
    uint8_t f = uint8_t((p >= 0 ? img[p + 4] : 0) + 1);
    rescale(img, f);
    const Entry e = makeEntry(key, value, f);
    if (n < WC_RECENT_MAX) {
        const int top = WC_RECENT_END - WC_ENTRY_SIZE * n;
        if (p < 0) {
            std::memcpy(img + top - WC_ENTRY_SIZE, e.bytes, WC_ENTRY_SIZE);
            put16(img + OFF_RECENT, uint16_t(n + 1));
        } else {
            std::memmove(img + top + WC_ENTRY_SIZE, img + top, size_t(p - top));
            std::memcpy(img + top, e.bytes, WC_ENTRY_SIZE);
        }
        return 1;
    }
    // A full recent area: its oldest entry goes to the main area when something new comes in.
    if (p < 0) {
        Entry oldest;
        std::memcpy(oldest.bytes, img + RECENT_FIRST, WC_ENTRY_SIZE);
        insertMain(img, m, oldest);
        std::memmove(img + RECENT_TOP + WC_ENTRY_SIZE, img + RECENT_TOP, RECENT_FIRST - RECENT_TOP);
        std::memcpy(img + RECENT_TOP, e.bytes, WC_ENTRY_SIZE);
        if (m < WC_MAIN_MAX)
            put16(img + OFF_MAIN, uint16_t(m + 1));
    } else if (p < WC_RECENT_END) {
        std::memmove(img + RECENT_TOP + WC_ENTRY_SIZE, img + RECENT_TOP, size_t(p - RECENT_TOP));
        std::memcpy(img + RECENT_TOP, e.bytes, WC_ENTRY_SIZE);
    } else {
        if (m < 1)
            return 0;
        Entry oldest;
        std::memcpy(oldest.bytes, img + RECENT_FIRST, WC_ENTRY_SIZE);
        std::memmove(img + RECENT_TOP + WC_ENTRY_SIZE, img + RECENT_TOP, RECENT_FIRST - RECENT_TOP);
        std::memcpy(img + RECENT_TOP, e.bytes, WC_ENTRY_SIZE);
        const int end = WC_RECENT_END + WC_ENTRY_SIZE * m;
        if (p + WC_ENTRY_SIZE < end)
            std::memmove(img + p, img + p + WC_ENTRY_SIZE, size_t(end - p - WC_ENTRY_SIZE));
        insertMain(img, m - 1, oldest);
        if (m < WC_MAIN_MAX)
            std::memset(img + end, 0, size_t(WC_USERDICT_SIZE - end));
    }
    return 1;
}

int FindWordInDic_ChsDic(const uint8_t *img, uint16_t key, uint16_t *out, int *count)
{
    if (count)
        *count = 0;
    if (!img || !out || !count || !WC_UserDict_countsValid(img))
        return 0;
    int c = 0;
    for (int off = runStart(img); off < runEnd(img) && c < WC_FIND_MAX; off += WC_ENTRY_SIZE)
        if (get16(img + off) == key)
            out[c++] = get16(img + off + 2);
    *count = c;
    return 1;
}
