// The text of a CP range: UTF-16 pieces as they stand, 8-bit pieces through the character set
// their language gives.
#include "word_reader.h"
#include "word_bytes.h"

#include "charset.h"
#include "pal_mem.h"

namespace {

struct LidSet {
    uint16_t lid;
    uint8_t charset;
};

const LidSet kLidSets[] = {
    {1054, 7},  {1029, 8},  {1038, 8},  {1045, 8},  {1048, 8},  {1050, 8},  {1051, 8},  {1060, 8},
    {1026, 9},  {1049, 9},  {1052, 9},  {1058, 9},  {1059, 9},  {1071, 9},  {1086, 9},  {1032, 11},
    {1055, 12}, {1037, 13}, {1025, 14}, {1056, 14}, {1057, 14}, {1065, 14}, {1061, 15}, {1062, 15},
    {1063, 15}, {1028, 34}, {2052, 35},
};

// Decodes n bytes into out (room for n units); a set the engine cannot convert reads as Latin-1.
size_t decode8(const WordReader *r, int charset, const uint8_t *src, size_t n, char16_t *out)
{
    Charset_State state;
    Charset_resetState(&state);
    Charset_Converter convert = Charset_findConverter(charset, CHARSET_UTF16, &state, nullptr);
    if (convert) {
        size_t consumed = 0, produced = 0;
        int rc = convert(src, n, (uint8_t *)out, n * sizeof(char16_t), &consumed, &produced, &state, r->ctx);
        if ((!rc || rc == CHARSET_ERR_INCOMPLETE) && consumed == n)
            return produced / sizeof(char16_t);
    }
    for (size_t i = 0; i < n; i++)
        out[i] = src[i];
    return n;
}

} // namespace

int Word_charsetOfLid(uint16_t lid)
{
    for (const LidSet &s : kLidSets)
        if (s.lid == lid)
            return s.charset;
    return CHARSET_WINDOWS_1252;
}

int Word_readText(const WordReader *r, uint32_t start, uint32_t end, uint16_t lid, char16_t **out, size_t *count)
{
    *out = nullptr;
    *count = 0;
    if (end < start)
        return WORD_ERR_CP;
    // The buffer grows with the text actually read: a damaged range may claim gigabytes the file
    // does not hold, and only the pieces' bytes show what is there.
    size_t room = (size_t)(end - start) < (size_t)WORD_TEXT_WINDOW ? (size_t)(end - start) : (size_t)WORD_TEXT_WINDOW;
    char16_t *text = (char16_t *)Pal_Mem_malloc((room + 1) * sizeof(char16_t));
    if (!text)
        return WORD_NO_MEMORY;
    const int charset = Word_charsetOfLid(lid ? lid : r->fib.lid);
    size_t used = 0;
    uint32_t cp = start;
    while (cp < end) {
        uint32_t i = 0;
        int rc = Word_findPiece(r, cp, &i);
        const WordPiece *p = rc ? nullptr : &r->pieces[i];
        if (!rc && p->cpEnd <= cp)
            rc = WORD_ERR_CP;
        if (rc) {
            Pal_Mem_free(text);
            return rc;
        }
        uint32_t stop = p->cpEnd < end ? p->cpEnd : end;
        // One window of a piece at a time keeps a converter's output bounded.
        const uint32_t window = p->wide ? WORD_TEXT_WINDOW / 2 : WORD_TEXT_WINDOW;
        if (stop - cp > window)
            stop = cp + window;
        const uint32_t unit = p->wide ? 2 : 1;
        const uint8_t *bytes = nullptr;
        size_t n = 0;
        if (!WordBytes_slice(&r->main, (int64_t)p->fc + (int64_t)(cp - p->cpStart) * unit,
                             (uint64_t)(stop - cp) * unit, &bytes, &n)) {
            Pal_Mem_free(text);
            return WORD_ERR_MISSING;
        }
        // A window decodes to at most one unit a byte; the terminator needs one more.
        if (used + n + 1 > room + 1) {
            size_t grown = room * 2 > used + n ? room * 2 : used + n;
            auto *bigger = (char16_t *)Pal_Mem_realloc(text, (grown + 1) * sizeof(char16_t));
            if (!bigger) {
                Pal_Mem_free(text);
                return WORD_NO_MEMORY;
            }
            text = bigger;
            room = grown;
        }
        if (p->wide) {
            for (size_t k = 0; k < n / 2; k++)
                text[used + k] = WordBytes_u16(bytes + 2 * k);
            used += n / 2;
        } else {
            used += decode8(r, charset, bytes, n, text + used);
        }
        cp = stop;
    }
    text[used] = 0;
    *out = text;
    *count = used;
    return WORD_OK;
}
