#include "wc_engdict.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {
enum { OFF_HIGH = 0, OFF_LOW = 2, OFF_RECENT = 8, OFF_MAIN = 12, RECENT_FIRST = 2172, RECENT_TOP = 16,
       FREQ_AT = 42, RESCALE_HIGH = 240, RESCALE_SPREAD = 200, RESCALE_LOW = 120, RESCALE_FLOOR = 40 };

// Letters outside 45..127, sorted for the binary search.
const uint16_t kExtraLetters[] = {
    0x27, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xDB, 0xDC, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4,
    0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4,
    0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0x152, 0x153};

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
int recentCount(const uint8_t *img) { return get16(img + OFF_RECENT); }
int mainCount(const uint8_t *img) { return get16(img + OFF_MAIN); }
bool countsValid(const uint8_t *img) { return recentCount(img) <= WC_ENG_RECENT_MAX && mainCount(img) <= WC_ENG_MAIN_MAX; }
int runStart(const uint8_t *img) { return WC_ENG_RECENT_END - WC_ENG_ENTRY * recentCount(img); }
int runEnd(const uint8_t *img) { return WC_ENG_RECENT_END + WC_ENG_ENTRY * mainCount(img); }
uint16_t freqAt(const uint8_t *img, int off) { return get16(img + off + FREQ_AT); }
uint16_t fold(uint16_t c) { return c >= 'A' && c <= 'Z' ? uint16_t(c + 32) : c; }

struct Entry {
    uint8_t bytes[WC_ENG_ENTRY];
};

int findWord(const uint8_t *img, const uint8_t *entry, int length)
{
    const int n = recentCount(img), m = mainCount(img);
    for (int i = 0; i < n; ++i) {
        const int off = RECENT_FIRST - WC_ENG_ENTRY * i;
        if (std::memcmp(img + off, entry, size_t(2 * length)) == 0)
            return off;
    }
    for (int i = 0; i < m; ++i) {
        const int off = WC_ENG_RECENT_END + WC_ENG_ENTRY * i;
        if (std::memcmp(img + off, entry, size_t(2 * length)) == 0)
            return off;
    }
    return -1;
}

void rescale(uint8_t *img, uint16_t &f)
{
    const int hi = std::max<int>(get16(img + OFF_HIGH), f), lo = std::min<int>(get16(img + OFF_LOW), f);
    const int start = runStart(img), end = runEnd(img);
    if (hi > RESCALE_HIGH || hi - lo > RESCALE_SPREAD) {
        f = uint16_t((f + 1) / 2);
        for (int off = start; off < end; off += WC_ENG_ENTRY)
            put16(img + off + FREQ_AT, uint16_t((freqAt(img, off) + 1) / 2));
    } else if (lo <= RESCALE_LOW) {
        put16(img + OFF_HIGH, uint16_t(hi));
        put16(img + OFF_LOW, uint16_t(lo));
        return;
    } else {
        const int d = lo - RESCALE_FLOOR;
        f = uint16_t(f - d);
        for (int off = start; off < end; off += WC_ENG_ENTRY)
            put16(img + off + FREQ_AT, uint16_t(freqAt(img, off) - d));
    }
    int low = 250, high = 0;
    for (int off = start; off < end; off += WC_ENG_ENTRY) {
        low = std::min<int>(low, freqAt(img, off));
        high = std::max<int>(high, freqAt(img, off));
    }
    put16(img + OFF_LOW, uint16_t(std::min<int>(low, f)));
    put16(img + OFF_HIGH, uint16_t(std::max<int>(high, f)));
}

void insertMain(uint8_t *img, int m, const Entry &e)
{
    const uint16_t f = get16(e.bytes + FREQ_AT);
    int i = 0;
    while (i < m && freqAt(img, WC_ENG_RECENT_END + WC_ENG_ENTRY * i) > f)
        ++i;
    if (i >= WC_ENG_MAIN_MAX)
        i = WC_ENG_MAIN_MAX - 1;
    const int last = std::min(m, int(WC_ENG_MAIN_MAX) - 1);
    if (last > i)
        std::memmove(img + WC_ENG_RECENT_END + WC_ENG_ENTRY * (i + 1), img + WC_ENG_RECENT_END + WC_ENG_ENTRY * i,
                     size_t(WC_ENG_ENTRY * (last - i)));
    std::memcpy(img + WC_ENG_RECENT_END + WC_ENG_ENTRY * i, e.bytes, WC_ENG_ENTRY);
}

// Calls visit with the offset of every stored word whose first length letters match the prefix.
template <typename Visit>
void scanMatches(const uint8_t *img, const uint16_t *prefix, int length, Visit visit)
{
    for (int off = runStart(img); off < runEnd(img); off += WC_ENG_ENTRY) {
        bool match = true;
        for (int k = 0; k < length && match; ++k)
            match = fold(get16(img + off + 2 * k)) == fold(prefix[k]);
        if (match && !visit(off))
            return;
    }
}
}  // namespace

void WC_EngDict_init(uint8_t *image) { std::memset(image, 0, WC_ENG_SIZE); }

bool WC_isWordLetter(uint16_t c)
{
    if (c >= 45 && c <= 127)
        return c == '-' || c == '/' || (c >= '0' && c <= ':') || c == '@' || (c >= 'A' && c <= 'Z') || c == '\\'
               || c == '_' || (c >= 'a' && c <= 'z');
    return std::binary_search(std::begin(kExtraLetters), std::end(kExtraLetters), c);
}

int Update_InputVocab(uint16_t c, uint16_t *word, int *length)
{
    if (!word || !length)
        return 0;
    if (c == WC_TAKE_BACK) {
        if (*length > 0)
            --*length;
        return 1;
    }
    if (WC_isWordLetter(c)) {
        if (*length <= WC_ENG_LETTERS - 2) {
            word[(*length)++] = c;
            return 1;
        }
        if (*length == WC_ENG_LETTERS - 1) {
            word[WC_ENG_LETTERS - 1] = 0;
            *length = WC_ENG_LETTERS;
        }
        return 3;
    }
    if (*length >= 0 && *length <= WC_ENG_LETTERS - 1)
        word[(*length)++] = 0;
    return 2;
}

int Update_EngUserDic(uint8_t *img, const uint16_t *word, int length)
{
    // A word longer than an entry's letters would run into the frequency and the next entry.
    if (!img || !word || length <= 0 || length > WC_ENG_LETTERS || recentCount(img) > WC_ENG_RECENT_MAX
        || !countsValid(img))
        return 0;
    Entry e;
    std::memset(e.bytes, 0, sizeof e.bytes);
    for (int k = 0; k < length; ++k)
        put16(e.bytes + 2 * k, word[k]);
    const int n = recentCount(img), m = mainCount(img);
    const int p = findWord(img, e.bytes, length);
    uint16_t f = uint16_t((p >= 0 ? freqAt(img, p) : 0) + 1);
    rescale(img, f);
    put16(e.bytes + FREQ_AT, f);
    if (n < WC_ENG_RECENT_MAX) {
        const int top = WC_ENG_RECENT_END - WC_ENG_ENTRY * n;
        if (p < 0) {
            std::memcpy(img + top - WC_ENG_ENTRY, e.bytes, WC_ENG_ENTRY);
            put16(img + OFF_RECENT, uint16_t(n + 1));
        } else {
            std::memmove(img + top + WC_ENG_ENTRY, img + top, size_t(p - top));
            std::memcpy(img + top, e.bytes, WC_ENG_ENTRY);
        }
        return 1;
    }
    if (p < 0) {
        Entry oldest;
        std::memcpy(oldest.bytes, img + RECENT_FIRST, WC_ENG_ENTRY);
        insertMain(img, m, oldest);
        std::memmove(img + RECENT_TOP + WC_ENG_ENTRY, img + RECENT_TOP, RECENT_FIRST - RECENT_TOP);
        std::memcpy(img + RECENT_TOP, e.bytes, WC_ENG_ENTRY);
        if (m < WC_ENG_MAIN_MAX)
            put16(img + OFF_MAIN, uint16_t(m + 1));
    } else if (p < WC_ENG_RECENT_END) {
        std::memmove(img + RECENT_TOP + WC_ENG_ENTRY, img + RECENT_TOP, size_t(p - RECENT_TOP));
        std::memcpy(img + RECENT_TOP, e.bytes, WC_ENG_ENTRY);
    } else {
        if (m < 1)
            return 0;
        Entry oldest;
        std::memcpy(oldest.bytes, img + RECENT_FIRST, WC_ENG_ENTRY);
        std::memmove(img + RECENT_TOP + WC_ENG_ENTRY, img + RECENT_TOP, RECENT_FIRST - RECENT_TOP);
        std::memcpy(img + RECENT_TOP, e.bytes, WC_ENG_ENTRY);
        const int end = WC_ENG_RECENT_END + WC_ENG_ENTRY * m;
        if (p + WC_ENG_ENTRY < end)
            std::memmove(img + p, img + p + WC_ENG_ENTRY, size_t(end - p - WC_ENG_ENTRY));
        insertMain(img, m - 1, oldest);
        if (m < WC_ENG_MAIN_MAX)
            std::memset(img + end, 0, size_t(WC_ENG_SIZE - end));
    }
    return 1;
}

int FindWordInDic_EngDic(const uint8_t *img, const uint16_t *prefix, int length, uint16_t *out, int *count)
{
    if (count)
        *count = 0;
    if (!img || !prefix || !out || !count || length < 0 || length > WC_ENG_PREFIX_MAX || !countsValid(img))
        return 0;
    int at = 0, words = 0;
    scanMatches(img, prefix, length, [&](int off) {
        int k = 0;
        for (; k < WC_ENG_LETTERS && get16(img + off + 2 * k); ++k)
            out[at++] = get16(img + off + 2 * k);
        if (k < WC_ENG_LETTERS)
            out[at++] = ' ';
        return ++words < WC_ENG_FIND_MAX;
    });
    *count = words;
    return 1;
}

int findNextLetterInUserDict(const uint8_t *img, const uint16_t *prefix, int length, uint16_t *out, int *count)
{
    if (count)
        *count = 0;
    if (!img || !prefix || !out || !count || length < 0 || length > WC_ENG_PREFIX_MAX || !countsValid(img))
        return 0;
    int at = 0, letters = 0;
    scanMatches(img, prefix, length, [&](int off) {
        const uint16_t next = get16(img + off + 2 * length);
        if (next && std::find(out, out + at, next) == out + at) {
            out[at++] = next;
            out[at++] = ' ';
            ++letters;
        }
        return true;
    });
    *count = letters;
    return 1;
}
