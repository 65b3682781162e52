// Base64 encoding and the rule-driven decoder every reader of the suite shares.
#include "base64.h"

namespace {

// The array has 65 bytes with its closing NUL; loops over it stop at 64, or NUL would become a
// symbol.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Symbol values by byte; 64 for a byte that is no symbol.
struct ValueTable {
    // Symbols use the values 0 to 63, so 64 is a bit that none of them sets. Several values can
    // then be OR-ed and tested at once.
    uint8_t v[256];
    constexpr ValueTable() : v()
    {
        for (int i = 0; i < 256; ++i)
            v[i] = 64;
        for (int i = 0; i < 64; ++i)
            v[static_cast<uint8_t>(kAlphabet[i])] = uint8_t(i);
    }
};
constexpr ValueTable kValues;

// Writes the top bytes of a 24-bit group. dst[0] is written whatever the count, so bytes must be 1
// to 3.
void putGroup(uint32_t bits, int bytes, uint8_t *dst)
{
    dst[0] = uint8_t(bits >> 16);
    if (bytes > 1)
        dst[1] = uint8_t(bits >> 8);
    if (bytes > 2)
        dst[2] = uint8_t(bits);
}

} // namespace

// The range test comes before the lookup, so a negative value such as EOF gives -1 and never
// indexes the table.
int Plat_base64Value(int c)
{
    return c >= 0 && c < 256 && kValues.v[c] < 64 ? kValues.v[c] : -1;
}

size_t Plat_base64Encode(const uint8_t *src, size_t n, char *dst)
{
    size_t o = 0, i = 0;
    for (; i + 3 <= n; i += 3) {
        const uint32_t w = uint32_t(src[i]) << 16 | uint32_t(src[i + 1]) << 8 | src[i + 2];
        dst[o++] = kAlphabet[w >> 18];
        dst[o++] = kAlphabet[(w >> 12) & 63];
        dst[o++] = kAlphabet[(w >> 6) & 63];
        dst[o++] = kAlphabet[w & 63];
    }
    if (i < n) {
        // One or two bytes are left. The single byte 0x4D gives the six-bit values 19 and 16, so
        // "TQ==".
        const uint32_t w = uint32_t(src[i]) << 16 | (i + 1 < n ? uint32_t(src[i + 1]) << 8 : 0);
        dst[o++] = kAlphabet[w >> 18];
        dst[o++] = kAlphabet[(w >> 12) & 63];
        dst[o++] = i + 1 < n ? kAlphabet[(w >> 6) & 63] : '=';
        dst[o++] = '=';
    }
    return o;
}

void Plat_base64Begin(Plat_Base64Decoder *d, int rules)
{
    *d = Plat_Base64Decoder();
    d->rules = rules;
}

// A fast loop takes whole groups while none is open; the code below it goes byte by byte through
// padding, stray bytes and groups split between calls. Where room runs out, the byte that would
// complete the group stays unread, so a call with more room can go on from there.
size_t Plat_base64Step(Plat_Base64Decoder *d, const uint8_t *src, size_t n, uint8_t *dst, size_t cap,
                       size_t *whole)
{
    const int padRule = d->rules & PLAT_B64_PAD_MASK;
    const bool linesOnly = (d->rules & PLAT_B64_LINES_ONLY) != 0;
    const bool stopDamaged = (d->rules & PLAT_B64_STOP_DAMAGED) != 0;
    size_t i = 0, o = 0, groupEnd = 0;
    while (i < n && !d->ended && !d->stopped) {
        // Whole groups of four symbols, the bulk of any line, go at once.
        while (d->have == 0 && i + 4 <= n && o + 3 <= cap) {
            const unsigned a = kValues.v[src[i]], b = kValues.v[src[i + 1]], c = kValues.v[src[i + 2]],
                           e = kValues.v[src[i + 3]];
            if ((a | b | c | e) >= 64)
                break;
            putGroup(a << 18 | b << 12 | c << 6 | e, 3, dst + o);
            o += 3;
            i += 4;
            groupEnd = i;
        }
        if (i >= n)
            break;
        const uint8_t c = src[i];
        const unsigned v = kValues.v[c];
        if (c == '=') {
            if (padRule == PLAT_B64_PAD_ENDS) {
                // The "=" is not consumed and an open group stays in the decoder. For "TWE=" with
                // PLAT_B64_SHORT_TAIL, this call writes nothing and Plat_base64Finish then gives
                // the two bytes.
                d->ended = true;
                break;
            }
            if (d->have < 2) {
                d->damaged = true;
                if (stopDamaged) {
                    d->stopped = true;
                    break;
                }
                if (padRule == PLAT_B64_PAD_IN_GROUP)
                    d->have = 0, d->pad = 0, d->bits = 0, groupEnd = i + 1;
                i++;
                continue;
            }
            if (padRule == PLAT_B64_PAD_CLOSES) {
                // Two symbols hold 12 bits and give one byte; three hold 18 and give two. The
                // shift below lines them up at the top of the 24 bits.
                const int bytes = d->have - 1;
                if (o + size_t(bytes) > cap)
                    break;
                putGroup(d->bits << 6 * (4 - d->have), bytes, dst + o);
                o += size_t(bytes);
                d->have = 0, d->bits = 0;
                while (i + 1 < n && src[i + 1] == '=')
                    i++;
                groupEnd = ++i;
                continue;
            }
            d->bits <<= 6;
            d->pad++;
        } else if (v < 64) {
            // This ends the decode even without PLAT_B64_STOP_DAMAGED.
            if (d->pad) { /* a symbol after the padding began */
                d->damaged = true;
                d->stopped = true;
                break;
            }
            d->bits = d->bits << 6 | v;
        } else {
            if (linesOnly && c != '\r' && c != '\n') {
                d->damaged = true;
                if (stopDamaged) {
                    d->stopped = true;
                    break;
                }
            }
            i++;
            // Between groups a stray byte moves the restart point on. Inside an open group it must
            // not, or a fresh decoder would miss that group's first symbols.
            if (d->have == 0)
                groupEnd = i;
            continue;
        }
        if (++d->have == 4) {
            const int bytes = 3 - d->pad;
            if (o + size_t(bytes) > cap) {
                // Takes back the symbol or "=" just added. i still points at it, so it is read
                // again in the next call and must not be counted twice.
                d->have--, d->bits >>= 6, d->pad -= c == '=';
                break;
            }
            putGroup(d->bits, bytes, dst + o);
            o += size_t(bytes);
            d->ended = d->pad > 0;
            d->have = 0, d->pad = 0, d->bits = 0;
        }
        i++;
        if (d->have == 0)
            groupEnd = i;
    }
    if (whole)
        *whole = groupEnd;
    return o;
}

size_t Plat_base64Finish(Plat_Base64Decoder *d, uint8_t *dst)
{
    size_t o = 0;
    if (d->have == 0)
        return 0;
    if (d->rules & PLAT_B64_SHORT_TAIL) {
        if (d->have == 1)
            d->damaged = true;
        else
            putGroup(d->bits << 6 * (4 - d->have), d->have - 1, dst), o = size_t(d->have - 1);
    } else if (d->rules & PLAT_B64_STOP_DAMAGED) {
        d->damaged = true;
        d->stopped = true;
    }
    // With the group cleared, a second call writes nothing.
    d->have = 0, d->pad = 0, d->bits = 0;
    return o;
}
