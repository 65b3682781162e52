/*
 * Looks a character up in two steps: its offset from U+4E00 selects an index entry, and that entry
 * selects a shared syllable string.
 */
#include "util_pinyin.h"

#include <cstdint>
#include <cstring>

extern const char *const kPinyinSyllables[];
extern const unsigned kPinyinSyllableCount;
extern const uint16_t kPinyinIndex[];

namespace {
enum { kFirst = 0x4E00, kLast = 0x9FA5 };
}

bool UTIL_PINYIN::FindPinyinFromUnicode(unsigned short code, char *buffer, int &length)
{
    if (!buffer || code < kFirst || code > kLast)
        return false;
    // U+4E2D reads entry 0x2D, which is 45. Entry 0 means the character has no spelling.
    const unsigned idx = kPinyinIndex[code - kFirst];
    if (idx == 0 || idx >= kPinyinSyllableCount)
        return false;
    const char *s = kPinyinSyllables[idx];
    const int need = int(std::strlen(s)) + 1;
    if (need > length)
        return false;
    std::memcpy(buffer, s, size_t(need));
    length = need;
    return true;
}
