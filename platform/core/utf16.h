#pragma once
// UTF-16 to UTF-8, one code point at a time: the one conversion the viewer's character sets, its
// form submission and the browser launcher share. They differ only in what a lone surrogate
// becomes, so that is the caller's choice:
// - PLAT_SURROGATE_REPLACE: U+FFFD (the launcher; a high surrogate as the last unit too).
// - PLAT_SURROGATE_WAIT: U+FFFD, but a high surrogate as the last unit is not read yet, since its
//   pair may come with the next block (the streaming character-set converter).
// - PLAT_SURROGATE_KEEP: the surrogate's own three bytes (form values go back to the server as
//   the page's script wrote them).
#include <cstddef>
#include <cstdint>

enum { PLAT_SURROGATE_REPLACE = 0, PLAT_SURROGATE_WAIT = 1, PLAT_SURROGATE_KEEP = 2 };

// The code point that starts with unit `first`; `next` is the unit after it, or -1 when there is
// none. Returns how many units it used (1 or 2), or 0 under PLAT_SURROGATE_WAIT for a high
// surrogate with nothing after it.
inline int Plat_utf16Read(uint32_t first, int32_t next, int lone, uint32_t *cp)
{
    *cp = first;
    if (first >= 0xD800 && first < 0xDC00) {
        if (next >= 0xDC00 && next < 0xE000) {
            *cp = 0x10000 + ((first - 0xD800) << 10) + (uint32_t(next) - 0xDC00);
            return 2;
        }
        if (next < 0 && lone == PLAT_SURROGATE_WAIT)
            return 0;
    } else if (!(first >= 0xDC00 && first < 0xE000)) {
        return 1;
    }
    if (lone != PLAT_SURROGATE_KEEP)
        *cp = 0xFFFD;
    return 1;
}

// The UTF-8 form of cp (at most 0x10FFFF) in out; returns its length, 1 to 4.
inline int Plat_utf8Write(uint32_t cp, uint8_t out[4])
{
    if (cp < 0x80) {
        out[0] = uint8_t(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = uint8_t(0xC0 | (cp >> 6));
        out[1] = uint8_t(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = uint8_t(0xE0 | (cp >> 12));
        out[1] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
        out[2] = uint8_t(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = uint8_t(0xF0 | (cp >> 18));
    out[1] = uint8_t(0x80 | ((cp >> 12) & 0x3F));
    out[2] = uint8_t(0x80 | ((cp >> 6) & 0x3F));
    out[3] = uint8_t(0x80 | (cp & 0x3F));
    return 4;
}
