// HTML character references decoded in place.
#include "charref.h"
#include "hexdigit.h"

#include <cstring>

namespace {

// Replaces references such as "&#65;" inside the caller's UTF-16 buffer. One scan in
// CharRef_decode stops at each '&', reads a number or looks up a name, overwrites the reference
// with one or two units and moves the tail down. Names go through CharRef_findExact, a binary
// search that needs CharRef_entities sorted the way compareName orders it; CharRef_findPrefix
// calls it again for names without a semicolon. Numbers from 127 to 159 pass through this table,
// by way of CharRef_fixC1.
const uint16_t kC1[33] = {
    0xFFFD, 0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030,
    0x0160, 0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D,
    0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178,
};

inline int isAlnum(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
inline int isLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Byte-order comparison of an entity name with a counted UTF-16 name.
int compareName(const CharRef_Entity &e, const char16_t *name, size_t n)
{
    size_t i = 0;
    for (; i < n && i < e.length; i++)
        if ((unsigned char)e.name[i] != name[i])
            return (unsigned char)e.name[i] < name[i] ? -1 : 1;
    // When one name begins the other, the shorter sorts first.
    return e.length < n ? -1 : e.length > n ? 1 : 0;
}

} // namespace

char16_t CharRef_fixC1(char16_t *unit)
{
    char16_t old = *unit;
    // The slot is the unit minus 127, so 150 takes slot 23, U+2013.
    if (old >= 127 && old <= 159)
        *unit = kC1[old - 127];
    return old;
}

const CharRef_Entity *CharRef_findExact(const char16_t *name, size_t length)
{
    size_t lo = 0, hi = CharRef_entityCount;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compareName(CharRef_entities[mid], name, length);
        if (!c)
            return &CharRef_entities[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

const CharRef_Entity *CharRef_findPrefix(const char16_t *text, const char16_t *end)
{
    // The longest name that the text begins with; names are short, so try each length.
    size_t avail = end - text;
    // Names longer than 8 units can match only through CharRef_findExact.
    for (size_t n = avail < 8 ? avail : 8; n > 0; n--) {
        const CharRef_Entity *e = CharRef_findExact(text, n);
        if (e)
            return e;
    }
    return nullptr;
}

void CharRef_decode(char16_t *text, size_t length, size_t *newLength)
{
    size_t len = length;
    for (size_t i = 0; i < len; i++) {
        if (text[i] != '&')
            continue;
        size_t j = i + 1;
        uint32_t value = 0;
        int known = 0;
        size_t refEnd = 0; // index after the reference, what it consumes
        if (j < len && text[j] == '#') {
            j++;
            int hex = 0;
            if (j < len && (text[j] == 'x' || text[j] == 'X')) {
                hex = 1;
                j++;
            }
            size_t digitsFrom = j;
            int overflow = 0;
            while (j < len && (hex ? Plat_hexDigit(text[j]) >= 0 : (text[j] >= '0' && text[j] <= '9'))) {
                uint64_t v = (uint64_t)value * (hex ? 16 : 10) + (uint64_t)(hex ? Plat_hexDigit(text[j]) : text[j] - '0');
                if (v > 0xFFFFFFFFull)
                    overflow = 1;
                else if (!overflow)
                    value = (uint32_t)v;
                j++;
            }
            if (!hex && j == digitsFrom)
                continue;
            // 4294967296 does not fit 32 bits and becomes '?', while 1114112 fits and becomes
            // U+FFFD further down.
            if (overflow)
                value = '?';
            // A semicolon is consumed, but a space stays: "&#65 b" gives "A b". Before anything
            // else, as in "&#65b", the text is left alone.
            if (j < len && text[j] == ';')
                refEnd = j + 1;
            else if (j == len || text[j] == ' ')
                refEnd = j;
            else
                continue;
            // "&#x;" has no digits, so it arrives here as 0 and stays as text.
            if (value == 0)
                continue;
            known = 1;
        } else {
            while (j < len && isAlnum(text[j]))
                j++;
            const CharRef_Entity *e = nullptr;
            if (j < len && text[j] == ';' && (e = CharRef_findExact(text + i + 1, j - i - 1)) != nullptr) {
                refEnd = j + 1;
            } else {
                e = CharRef_findPrefix(text + i + 1, text + len);
                // Only the longest match is tested; a shorter name that carries the flag is not
                // tried.
                if (!e || !e->noSemicolon)
                    continue;
                size_t after = i + 1 + e->length;
                // A following letter means a longer word, which stays as text; a digit does not
                // prevent decoding.
                if (after < len && isLetter(text[after]))
                    continue;
                refEnd = after;
            }
            value = e->codePoint;
            known = 1;
        }
        if (!known)
            continue;
        char16_t out[2];
        size_t outLen = 1;
        if (value >= 127 && value <= 159) {
            out[0] = (char16_t)value;
            CharRef_fixC1(&out[0]);
        } else if (value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) {
            out[0] = 0xFFFD;
        } else if (value >= 0x10000) {
            value -= 0x10000;
            out[0] = (char16_t)(0xD800 + (value >> 10));
            out[1] = (char16_t)(0xDC00 + (value & 0x3FF));
            outLen = 2;
        } else {
            out[0] = (char16_t)value;
        }
        // Every reference above U+FFFF takes at least "&#65536" (7 units), so the pair fits.
        size_t refLen = refEnd - i;
        memcpy(text + i, out, outLen * sizeof(char16_t));
        memmove(text + i + outLen, text + refEnd, (len - refEnd) * sizeof(char16_t));
        len -= refLen - outLen;
        // Resume after the units just written, so that output is not decoded again: "&#38;lt;"
        // ends as "&lt;".
        i += outLen - 1;
    }
    // The terminator is written only after shrinking, so text[length] is not touched.
    if (len < length)
        text[len] = 0;
    if (newLength)
        *newLength = len;
}
