// Character-set detection of unlabelled text: each machine rules its encoding out on a byte
// sequence the encoding cannot hold; the decision prefers the phone's Chinese sets over UTF-16.
#include <cstring>

#include "charset.h"
#include "charset_detect.h"
#include "pal_mem.h"

namespace {

// Narrows down the encoding of text by letting five byte scanners clear flags in one shared
// CharsetDetector. Creation sets each flag, feeding passes a block to the scanners, and the
// decision picks the first candidate still standing in a fixed order. A cleared flag is never set
// again, so more input can only rule encodings out. The UTF-8, Big5 and GBK scanners also remember
// their place inside an open character, so blocks must be fed in text order.
enum { DET_PLAIN, DET_UTF8, DET_BIG5, DET_GBK, DET_UTF16LE, DET_UTF16BE, DET_COUNT };

inline int printable(uint8_t b) { return b >= 0x20 && b <= 0x7E; }
inline int space(uint8_t b) { return b == '\t' || b == '\n' || b == '\r'; }
inline int digit(uint8_t b) { return b >= '0' && b <= '9'; }

} // namespace

struct CharsetDetector {
    // Borrowed: used to ask which code tables the engine has, and not freed with the detector.
    Engine_Context *ctx;
    int plausible[DET_COUNT];
    int utf8More;   /* continuation bytes still expected */
    int big5Lead;   /* first byte of an open pair, 0 when none */
    int gbkStep;    /* bytes read of an open GBK sequence */
    int gbkFour;    /* the open sequence is a four-byte one */
    int utf16Seen;  /* the UTF-16 check ran on the first block */
};

// Returns 0 and a detector that CharsetDetector_destroy must free, or 1 with *out null when memory
// runs out. The zeroed memory puts the scanners outside any open character, so only the flags have
// to be raised.
int CharsetDetector_create(Engine_Context *ctx, CharsetDetector **out)
{
    *out = nullptr;
    CharsetDetector *d = (CharsetDetector *)Pal_Mem_calloc(1, sizeof(CharsetDetector));
    if (!d)
        return 1;
    d->ctx = ctx;
    for (int &p : d->plausible)
        p = 1;
    *out = d;
    return 0;
}

void CharsetDetector_destroy(CharsetDetector *d) { Pal_Mem_free(d); }

// Accepts ASCII text plus six high bytes. Text made of these alone gets the caller's default.
static void feedPlain(CharsetDetector *d, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n && d->plausible[DET_PLAIN]; i++) {
        uint8_t b = p[i];
        if (!(printable(b) || space(b) || b == 0x91 || b == 0x92 || b == 0xA0 || b == 0xA3 || b == 0xA9 || b == 0xAE))
            d->plausible[DET_PLAIN] = 0;
    }
}

// Counts the continuation bytes still due. The count lives in the detector, so E4 at the end of
// one block (two due) is completed by B8 AD at the start of the next.
static void feedUtf8(CharsetDetector *d, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n && d->plausible[DET_UTF8]; i++) {
        uint8_t b = p[i];
        if (d->utf8More) {
            if ((b & 0xC0) != 0x80)
                d->plausible[DET_UTF8] = 0;
            d->utf8More--;
        } else if (b >= 0xC0 && b <= 0xDF) {
            d->utf8More = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            d->utf8More = 2;
        } else if (!(printable(b) || space(b) || b == 0xA0)) {
            d->plausible[DET_UTF8] = 0;
        }
    }
}

// Joins a lead byte with the byte after it. A lead is at least 0xA1, so 0 is free to mean that no
// pair is open.
static void feedBig5(CharsetDetector *d, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n && d->plausible[DET_BIG5]; i++) {
        uint8_t b = p[i];
        if (d->big5Lead) {
            int code = d->big5Lead * 256 + b;
            // Two blocks of codes are refused although their bytes are in range: C6 A1 has a valid
            // lead and trail, but 0xC6A1 opens the first block.
            if (!((b >= 0x40 && b <= 0x7E) || (b >= 0xA1 && b <= 0xFE)) || (code >= 0xC6A1 && code <= 0xC8FE) ||
                (code >= 0xF9D6 && code <= 0xFEFE))
                d->plausible[DET_BIG5] = 0;
            d->big5Lead = 0;
        } else if (b >= 0xA1 && b <= 0xFE) {
            d->big5Lead = b;
        } else if (!(printable(b) || space(b) || b == 0xA0)) {
            d->plausible[DET_BIG5] = 0;
        }
    }
}

// The second byte tells the two forms apart: 0x40 and up closes a two-byte character, a digit
// opens a four-byte one. So 81 30 81 30 goes through steps 1, 2 and 3 and back to 0.
static void feedGbk(CharsetDetector *d, const uint8_t *p, size_t n)
{
    for (size_t i = 0; i < n && d->plausible[DET_GBK]; i++) {
        uint8_t b = p[i];
        switch (d->gbkStep) {
        case 0:
            if (b >= 0x81 && b <= 0xFE)
                d->gbkStep = 1;
            else if (!(printable(b) || space(b) || b == 0xA0))
                d->plausible[DET_GBK] = 0;
            break;
        case 1:
            if ((b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE))
                d->gbkStep = 0;
            else if (digit(b))
                d->gbkStep = 2;
            else
                d->plausible[DET_GBK] = 0;
            break;
        case 2:
            if (b >= 0x81 && b <= 0xFE)
                d->gbkStep = 3;
            else
                d->plausible[DET_GBK] = 0;
            break;
        default:
            if (!digit(b))
                d->plausible[DET_GBK] = 0;
            d->gbkStep = 0;
            break;
        }
    }
}

// Compares UTF-16 text with an ASCII tag, which must be given in lower case. The high byte of each
// unit has to be 0, so only the right byte order matches.
static int matchTag(const uint8_t *p, size_t n, const char *tag, int bigEndian)
{
    size_t len = strlen(tag);
    // At least one byte must follow the tag: "<html" takes 10 bytes and needs 11. This also keeps
    // the reads below inside the block.
    if (len * 2 >= n)
        return 0;
    for (size_t i = 0; i < len; i++) {
        uint8_t hi = p[2 * i + (bigEndian ? 0 : 1)], lo = p[2 * i + (bigEndian ? 1 : 0)];
        int c = lo;
        if (c >= 'A' && c <= 'Z')
            c += 32;
        if (hi || c != tag[i])
            return 0;
    }
    return 1;
}

// True when each high surrogate is followed by a low one, no low one stands alone and no odd byte
// is left: D83D DE00 passes, D83D 0041 does not.
static int checkUtf16(const uint8_t *p, size_t n, int bigEndian)
{
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint16_t u = bigEndian ? (uint16_t)(p[i] << 8 | p[i + 1]) : (uint16_t)(p[i + 1] << 8 | p[i]);
        if (u >= 0xD800 && u < 0xDC00) {
            if (i + 4 > n)
                return 0;
            uint16_t v = bigEndian ? (uint16_t)(p[i + 2] << 8 | p[i + 3]) : (uint16_t)(p[i + 3] << 8 | p[i + 2]);
            if (v < 0xDC00 || v >= 0xE000)
                return 0;
            i += 2;
        } else if (u >= 0xDC00 && u < 0xE000) {
            return 0;
        }
    }
    return i == n;
}

// A byte order mark settles the byte order; without one, an opening tag has to. The other order is
// then dropped, and the chosen one must still pass checkUtf16.
static void feedUtf16(CharsetDetector *d, const uint8_t *p, size_t n)
{
    int &le = d->plausible[DET_UTF16LE], &be = d->plausible[DET_UTF16BE];
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        be = 0;
        le = le && checkUtf16(p + 2, n - 2, 0);
        return;
    }
    if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        le = 0;
        be = be && checkUtf16(p + 2, n - 2, 1);
        return;
    }
    size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        uint16_t l = (uint16_t)(p[i + 1] << 8 | p[i]), b = (uint16_t)(p[i] << 8 | p[i + 1]);
        auto blank = [](uint16_t u) { return u == ' ' || u == '\t' || u == '\r' || u == '\n' || u == 0xA0; };
        // The byte order is not known yet, so a unit is skipped when it is blank in either: 20 00
        // is a space with the low byte first, 00 20 with the high byte first.
        if (!blank(l) && !blank(b))
            break;
    }
    const uint8_t *q = p + i;
    size_t m = n - i;
    if (matchTag(q, m, "<html", 0) || matchTag(q, m, "<!doctype", 0)) {
        be = 0;
        le = le && checkUtf16(p, n, 0);
    } else if (matchTag(q, m, "<html", 1) || matchTag(q, m, "<!doctype", 1)) {
        le = 0;
        be = be && checkUtf16(p, n, 1);
    } else {
        le = be = 0;
    }
}

// The scanners touch separate fields, so their order is free. A null detector or block is ignored.
void CharsetDetector_feed(CharsetDetector *d, const uint8_t *bytes, size_t length)
{
    if (!d || !bytes)
        return;
    feedPlain(d, bytes, length);
    feedUtf8(d, bytes, length);
    feedBig5(d, bytes, length);
    feedGbk(d, bytes, length);
    feedUtf16(d, bytes, length);
}

int CharsetDetector_decide(CharsetDetector *d, int defaultId)
{
    // Pure ASCII leaves several candidates standing, so this test comes first and gives the
    // default.
    if (!d || d->plausible[DET_PLAIN])
        return defaultId;
    if (d->plausible[DET_UTF8])
        return CHARSET_UTF8;
    // Has to come before GBK: whatever the Big5 scanner accepts, the GBK one accepts too, so in
    // the other order Big5 could not win while GBK has a table.
    if (d->plausible[DET_BIG5] && Charset_hasTable(CHARSET_BIG5, d->ctx))
        return CHARSET_BIG5;
    if (d->plausible[DET_GBK] && Charset_hasTable(CHARSET_GBK, d->ctx))
        return CHARSET_GBK;
    // Coming late costs UTF-16 nothing: the zero bytes of a matched tag, or the 0xFF of a byte
    // order mark, have already ruled out the candidates above.
    if (d->plausible[DET_UTF16LE])
        return CHARSET_UTF16LE;
    if (d->plausible[DET_UTF16BE])
        return CHARSET_UTF16BE;
    return defaultId;
}
