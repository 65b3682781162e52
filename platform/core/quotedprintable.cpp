#include "quotedprintable.h"

#include "hexdigit.h"

#include <algorithm>
#include <cstring>

namespace {

// A non-digit's value when any two followers make an escape.
enum { QP_NOT_A_DIGIT = 127 };

inline bool isBlank(uint8_t c) { return c == ' ' || c == '\t'; }

} // namespace

size_t Plat_qpDecode(const uint8_t *src, size_t n, uint8_t *dst, size_t cap, int rules, bool final, size_t *used)
{
    const bool blanks = rules & PLAT_QP_DROP_BLANKS;
    const bool anyFollowers = rules & PLAT_QP_ANY_FOLLOWERS;
    const int cases = rules & PLAT_QP_UPPER_DIGITS ? PLAT_HEX_UPPER : PLAT_HEX_ANY_CASE;
    const int notDigit = anyFollowers ? QP_NOT_A_DIGIT : -1;
    size_t i = 0, o = 0;
    while (i < n && o < cap) {
        // Ordinary bytes go across as one run: the text between escapes is most of it.
        const uint8_t *p = src + i, *end = src + std::min(n, i + (cap - o));
        if (!blanks) {
            const void *eq = std::memchr(p, '=', size_t(end - p));
            p = eq ? static_cast<const uint8_t *>(eq) : end;
        } else {
            while (p < end && *p != '=' && !isBlank(*p))
                p++;
        }
        const size_t run = size_t(p - (src + i));
        std::memmove(dst + o, src + i, run);
        o += run, i += run;
        if (i >= n || o >= cap)
            break;
        if (src[i] == '=') {
            const size_t left = n - i - 1; /* followers */
            if (left >= 1 && src[i + 1] == '\n') {
                i += 2;
                continue;
            }
            if (left >= 2 && src[i + 1] == '\r' && src[i + 2] == '\n') {
                i += 3;
                continue;
            }
            if (left < 2) {
                if (!final)
                    break;
                if (left == 1 && src[i + 1] == '\r' && (rules & PLAT_QP_CR_BREAK))
                    i += 2;
                else if (anyFollowers)
                    i = n;
                else if (left == 0 && (rules & PLAT_QP_END_IS_BREAK))
                    i++;
                else
                    dst[o++] = '=', i++;
                continue;
            }
            if (src[i + 1] == '\r' && (rules & PLAT_QP_CR_BREAK)) {
                i += 2;
                continue;
            }
            const int h = Plat_hexDigit(src[i + 1], cases, notDigit), l = Plat_hexDigit(src[i + 2], cases, notDigit);
            if (h >= 0 && l >= 0) {
                dst[o++] = uint8_t((h << 4 | l) & 0xFF);
                i += 3;
            } else {
                dst[o++] = '=', i++;
            }
            continue;
        }
        // Blanks: they go before a line end, so their run is judged whole.
        size_t j = i;
        while (j < n && isBlank(src[j]))
            j++;
        if (j == n && !final)
            break; /* a line end may follow in the next text */
        if (j == n ? (rules & PLAT_QP_END_IS_BREAK) != 0 : (src[j] == '\r' || src[j] == '\n')) {
            i = j;
            continue;
        }
        if (o + (j - i) > cap)
            break;
        std::memmove(dst + o, src + i, j - i);
        o += j - i, i = j;
    }
    if (used)
        *used = i;
    return o;
}
