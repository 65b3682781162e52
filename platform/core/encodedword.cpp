/*
 * Cuts a header value into pieces, each plain text or one encoded word of the form
 * =?charset?letter?text?=, and decodes a word's text to bytes. Plat_headerBegin sets up a reader
 * that holds the position, and each Plat_headerNext gives the next piece until it returns false.
 * Pieces point into the caller's string, which must stay in place while they are used. The flags
 * in words choose between a strict and a loose reading. Decoded bytes are still in the word's
 * charset; converting them is left to the caller.
 */
#include "encodedword.h"

#include "base64.h"
#include "quotedprintable.h"

#include <cstring>

namespace {

bool tokenChar(char c)
{
    // The cast lets bytes from 0x80 up pass even where char is signed.
    return static_cast<unsigned char>(c) > ' ' && !std::strchr("\"(),./:;<=>?@[]", c);
}

// The caller has checked the leading "=?". In "=?utf-8?Q?a_b?=" the charset is 5 long, the text
// starts at 10 and *end is 15. A space or tab in the text means no word. w may be partly filled
// when this returns false.
bool tokenWord(const char *s, size_t n, Plat_HeaderPiece *w, size_t *end)
{
    size_t p = 2;
    while (p < n && tokenChar(s[p]))
        p++;
    if (p == 2 || p + 2 >= n || s[p] != '?' || !tokenChar(s[p + 1]) || s[p + 2] != '?')
        return false;
    w->charset = s + 2;
    w->charsetLength = p - 2;
    w->letter = s[p + 1];
    p += 3;
    const size_t text = p;
    while (p < n && s[p] != ' ' && s[p] != '\t' && !(s[p] == '?' && p + 1 < n && s[p + 1] == '='))
        p++;
    if (p + 1 >= n || s[p] != '?')
        return false;
    w->text = s + text;
    w->length = p - text;
    *end = p + 2;
    return true;
}

// Answers n when nothing is found and accepts a start past n, so calls can be chained with one
// check at the end.
size_t find(const char *s, size_t n, size_t from, char c)
{
    const void *hit = from < n ? std::memchr(s + from, c, n - from) : nullptr;
    return hit ? size_t(static_cast<const char *>(hit) - s) : n;
}

bool looseWord(const char *s, size_t n, Plat_HeaderPiece *w, size_t *end)
{
    const size_t q1 = find(s, n, 2, '?');
    const size_t q2 = find(s, n, q1 + 1, '?');
    if (q2 >= n)
        return false;
    // A "?" without "=" after it belongs to the text. With no "?=" at all, the text runs to the
    // end of the input.
    size_t close = q2 + 1;
    while ((close = find(s, n, close, '?')) < n && !(close + 1 < n && s[close + 1] == '='))
        close++;
    w->charset = s + 2;
    w->charsetLength = q1 - 2;
    w->letter = s[q1 + 1];
    w->text = s + q2 + 1;
    w->length = close - (q2 + 1);
    *end = close < n ? close + 2 : n;
    return true;
}

bool wordStart(const char *s, size_t n) { return n >= 2 && s[0] == '=' && s[1] == '?'; }

void plain(Plat_HeaderPiece *p, const char *s, size_t n)
{
    *p = Plat_HeaderPiece{s, n, nullptr, 0, 0};
}

} // namespace

bool Plat_encodedWordAt(const char *s, size_t n, int words, Plat_HeaderPiece *w, size_t *end)
{
    if (!wordStart(s, n))
        return false;
    // *end counts from s, not from the start of the header, so Plat_headerNext adds it to its
    // position.
    return words & PLAT_EW_TOKENS ? tokenWord(s, n, w, end) : looseWord(s, n, w, end);
}

void Plat_headerBegin(Plat_HeaderReader *r, const char *s, size_t n, int words)
{
    *r = Plat_HeaderReader{s, n, 0, words, false};
    if ((words & PLAT_EW_SKIP_FOLD) && n >= 3 && s[0] == '\r' && s[1] == '\n' && (s[2] == ' ' || s[2] == '\t'))
        r->at = 3;
}

bool Plat_headerNext(Plat_HeaderReader *r, Plat_HeaderPiece *piece)
{
    const char *s = r->s;
    const size_t n = r->n;
    const bool dropLineEnds = r->words & PLAT_EW_DROP_LINE_ENDS;
    if (dropLineEnds)
        while (r->at < n && (s[r->at] == '\r' || s[r->at] == '\n'))
            r->at++;
    if (r->at >= n)
        return false;
    size_t end = 0;
    if (r->afterWord) {
        // Folding between two words is no part of the text; before anything else it stays.
        size_t j = r->at;
        while (j < n && (s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n'))
            j++;
        Plat_HeaderPiece w;
        // The position moves only if a word follows; otherwise the blanks stay and become part of
        // the next plain piece. The loose reading is content with a "=?" here.
        if (j < n && (r->words & PLAT_EW_TOKENS ? Plat_encodedWordAt(s + j, n - j, r->words, &w, &end)
                                                : wordStart(s + j, n - j)))
            r->at = j;
    }
    const size_t at = r->at;
    r->afterWord = false;
    if (Plat_encodedWordAt(s + at, n - at, r->words, piece, &end)) {
        r->at += end;
        r->afterWord = true;
        return true;
    }
    // The rest is plain text: after a loose start with fewer than three "?" (no "=?" can follow
    // it), or from the first text that is no word when words lead.
    if ((r->words & PLAT_EW_LEADING) || (!(r->words & PLAT_EW_TOKENS) && wordStart(s + at, n - at))) {
        plain(piece, s + at, n - at);
        r->at = n;
        return true;
    }
    // Steps over a "=?" that turned out to be no word. Without this the scan would stop where it
    // began and return empty pieces forever.
    size_t stop = wordStart(s + at, n - at) ? at + 2 : at;
    while (stop < n && !wordStart(s + stop, n - stop) && !(dropLineEnds && (s[stop] == '\r' || s[stop] == '\n')))
        stop++;
    plain(piece, s + at, stop - at);
    r->at = stop;
    return true;
}

size_t Plat_encodedWordDecode(const Plat_HeaderPiece *w, const Plat_WordRules *rules, uint8_t *dst)
{
    const uint8_t *text = reinterpret_cast<const uint8_t *>(w->text);
    const size_t n = w->length;
    switch (w->letter) {
    case 'B':
    case 'b': {
        Plat_Base64Decoder d;
        Plat_base64Begin(&d, rules->base64);
        // The bound comes from the text length: 7 symbols allow 6 bytes, while one full group and
        // a tail of three make 5. dst must have that room.
        const size_t made = Plat_base64Step(&d, text, n, dst, n / 4 * 3 + 3, nullptr);
        return made + Plat_base64Finish(&d, dst + made);
    }
    case 'Q':
    case 'q': {
        // "_" is put in first and the text then decoded where it stands.
        const bool escape = rules->words & PLAT_EW_UNDERSCORE_ESCAPE;
        // With the escape rule each "_" takes three bytes, so dst may need up to three times the
        // text length, more than the decoded result.
        size_t k = 0;
        for (size_t i = 0; i < n; i++) {
            if (text[i] != '_')
                dst[k++] = text[i];
            else if (escape)
                dst[k++] = '=', dst[k++] = '2', dst[k++] = '0';
            else
                dst[k++] = ' ';
        }
        return Plat_qpDecode(dst, k, dst, k, rules->qp, true, nullptr);
    }
    default:
        if (!(rules->words & PLAT_EW_OTHER_AS_IS))
            return 0;
        std::memcpy(dst, text, n);
        return n;
    }
}
