/*
 * Keeps the learned English words in one flat byte image and collects the word being typed.
 * Update_InputVocab gathers letters until the word ends, and Update_EngUserDic then stores it with
 * its frequency, leaving placement and rescaling to the shared store through kLayout. Both
 * searches walk the stored entries with scanMatches and differ only in what they take from a
 * match. The image belongs to the caller and must be initialised first; its counts are checked
 * before each use.
 */
#include "wc_engdict.h"

#include "wc_store.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {
// An entry is 21 letters of two bytes, so its frequency begins at byte 42. The header fields and
// the frequency must agree with kLayout, which hands the same offsets to the store.
enum { OFF_HIGH = 0, OFF_LOW = 2, OFF_RECENT = 8, OFF_MAIN = 12, FREQ_AT = 42 };

const WC_Layout kLayout = {WC_ENG_ENTRY, WC_ENG_RECENT_END, WC_ENG_RECENT_MAX, WC_ENG_MAIN_MAX, WC_ENG_SIZE,
                           OFF_RECENT, OFF_MAIN, OFF_HIGH, OFF_LOW, FREQ_AT, 2};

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
bool countsValid(const uint8_t *img) { return WC_Store_countsValid(kLayout, img); }
// Only A to Z are folded, so 0xC9 and 0xE9 stay different letters in a search.
uint16_t fold(uint16_t c) { return c >= 'A' && c <= 'Z' ? uint16_t(c + 32) : c; }

struct Entry {
    uint8_t bytes[WC_ENG_ENTRY];
};

// Calls visit with the offset of every stored word whose first length letters match the prefix.
template <typename Visit>
void scanMatches(const uint8_t *img, const uint16_t *prefix, int length, Visit visit)
{
    // A length of 0 matches each stored entry. The walk ends early once visit returns false.
    for (int off = WC_Store_runStart(kLayout, img); off < WC_Store_runEnd(kLayout, img); off += WC_ENG_ENTRY) {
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
    // Codes in this range are decided here alone. The apostrophe, 0x27, lies below it and is
    // accepted through the table.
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
        // Taking back from an empty word still answers 1 and leaves the length at 0.
        if (*length > 0)
            --*length;
        return 1;
    }
    if (WC_isWordLetter(c)) {
        // Letters fill places 0 to 19; place 20 is kept for the closing zero.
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
    // The zero is counted: a and b followed by a full stop give length 3, the form
    // Update_EngUserDic expects.
    if (*length >= 0 && *length <= WC_ENG_LETTERS - 1)
        word[(*length)++] = 0;
    return 2;
}

int Update_EngUserDic(uint8_t *img, const uint16_t *word, int length)
{
    // A word longer than an entry's letters would run into the frequency and the next entry.
    if (!img || !word || length <= 0 || length > WC_ENG_LETTERS || !countsValid(img))
        return 0;
    Entry e;
    // Clearing the entry gives short words zeros up to the frequency, and the searches stop at the
    // first zero.
    std::memset(e.bytes, 0, sizeof e.bytes);
    for (int k = 0; k < length; ++k)
        put16(e.bytes + 2 * k, word[k]);
    const int p = WC_Store_find(kLayout, img, e.bytes, 2 * length);
    // A new word starts at 1, a known one goes up by one. The frequency is written into the entry
    // only after the rescaling step.
    int f = uint16_t((p >= 0 ? WC_Store_freqAt(kLayout, img, p) : 0) + 1);
    WC_Store_rescale(kLayout, img, f);
    put16(e.bytes + FREQ_AT, uint16_t(f));
    return WC_Store_place(kLayout, img, e.bytes, p);
}

int FindWordInDic_EngDic(const uint8_t *img, const uint16_t *prefix, int length, uint16_t *out, int *count)
{
    // Cleared before the checks, so a refused call also leaves a count of 0.
    if (count)
        *count = 0;
    if (!img || !prefix || !out || !count || length < 0 || length > WC_ENG_PREFIX_MAX || !countsValid(img))
        return 0;
    int at = 0, words = 0;
    scanMatches(img, prefix, length, [&](int off) {
        // The loop stops at the zero or after 21 letters, so one word adds at most 21 units to
        // out, its space included.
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
        // A zero means the prefix is already the whole word. The search through out keeps a letter
        // from being offered twice: hello and help after he give one l.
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
