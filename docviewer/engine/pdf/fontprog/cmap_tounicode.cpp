// The text tables of ToUnicode CMaps: bfchar and bfrange entries read token by token.
#include "cmap.h"

#include "ps_tokens.h"

#include "pal_mem.h"
#include "stream.h"

namespace {

// Turns the bfchar and bfrange sections of a CMap into a table of 65,536 characters indexed by
// code. Cmap_readToUnicodeMarked skips tokens up to begincmap, then hands each section to
// readChars or readRanges until endcmap. Both write into the same table, so a later entry for a
// code replaces an earlier one. Cmap_readToUnicode runs the marked reader with a bit set of its
// own, because a 0 in the table alone cannot tell a missing entry from one that maps to 0.
struct Token : PsTokenCursor {
    uint32_t value() const
    {
        uint32_t v = 0;
        for (size_t i = 0; i < t->length && i < 4; i++)
            v = v << 8 | uint8_t(t->text[i]);
        return v;
    }
};

int ended(PsTokenReader *r) { return PsTokenReader_endError(r, CMAP_ERR_END); }

void mark(uint8_t *known, uint32_t c)
{
    // Code c is bit c & 7 of byte c >> 3, so 0x41 is bit 1 of byte 8; 65,536 codes fill the 8,192
    // bytes.
    if (known)
        known[c >> 3] = uint8_t(known[c >> 3] | 1 << (c & 7));
}

int readChars(PsTokenReader *r, uint16_t *table, uint8_t *known)
{
    Token src, dst;
    for (;;) {
        if (!src.next(r))
            return ended(r);
        // The keyword ends the section, not the count before beginbfchar, and it is tested before
        // a second token is taken.
        if (src.is("endbfchar"))
            return 0;
        if (!dst.next(r))
            return ended(r);
        if (!src.string() || !dst.string())
            return CMAP_ERR_CHAR;
        // An entry with an empty or longer string is passed over without an error, and its code
        // stays unmarked.
        if (src.t->length >= 1 && src.t->length <= 2 && dst.t->length >= 1 && dst.t->length <= 2)
        {
            table[src.value()] = uint16_t(dst.value());
            mark(known, src.value());
        }
    }
}

int readRanges(PsTokenReader *r, uint16_t *table, uint8_t *known)
{
    Token low, high, dst;
    for (;;) {
        if (!low.next(r))
            return ended(r);
        if (low.is("endbfrange"))
            return 0;
        if (!high.next(r) || !dst.next(r))
            return ended(r);
        if (dst.is("[")) {
            // An array of destinations: its first element serves for the whole range.
            Token item;
            bool first = true;
            for (;;) {
                if (!item.next(r))
                    return ended(r);
                if (item.is("]"))
                    break;
                if (!item.string())
                    return CMAP_ERR_RANGE;
                if (first) {
                    // dst takes over the first element's token; clearing item.t leaves that token
                    // with one owner.
                    PsToken_free(dst.t);
                    dst.t = item.t;
                    item.t = nullptr;
                    first = false;
                }
            }
            // An empty array gives the range no destination, so the entry is dropped.
            if (first)
                continue;
        }
        if (!low.string() || !high.string() || !dst.string())
            return CMAP_ERR_RANGE;
        if (low.t->length == 2 && high.t->length == 2 && dst.t->length == 2) {
            uint32_t to = dst.value();
            // <0041> <0043> <0061> sets 0x41 to 0x61, 0x42 to 0x62 and 0x43 to 0x63. A low code
            // above the high one sets nothing.
            for (uint32_t c = low.value(); c <= high.value(); c++) {
                table[c] = uint16_t(to++);
                mark(known, c);
            }
        }
    }
}

} // namespace

int Cmap_readToUnicode(Stream *stream, uint16_t **out)
{
    *out = nullptr;
    uint16_t *table = nullptr;
    auto *known = static_cast<uint8_t *>(Pal_Mem_calloc(8192, 1));
    if (!known)
        return 1;
    const int e = Cmap_readToUnicodeMarked(stream, &table, known);
    if (!e) {
        // Codes without an entry stand for themselves.
        for (uint32_t i = 0; i < 65536; i++)
            if (!(known[i >> 3] & 1 << (i & 7)))
                table[i] = uint16_t(i);
        *out = table;
    }
    Pal_Mem_free(known);
    return e;
}

int Cmap_readToUnicodeMarked(Stream *stream, uint16_t **out, uint8_t *known)
{
    *out = nullptr;
    auto *table = static_cast<uint16_t *>(Pal_Mem_calloc(65536, sizeof(uint16_t)));
    if (!table)
        return 1;
    PsTokenReaderOwner reader;
    const int created = PsTokenReader_createOnStream(stream, &reader.r);
    PsTokenReader *r = reader.r;
    Token tok;
    // A reader that could not be created skips both loops and leaves through the error exit, which
    // frees the table.
    int e = created;
    while (!e) {
        if (!tok.next(r)) {
            e = ended(r);
            break;
        }
        if (tok.is("begincmap"))
            break;
    }
    while (!e) {
        if (!tok.next(r))
            e = ended(r);
        else if (tok.is("endcmap"))
            break;
        else if (tok.is("beginbfchar"))
            e = readChars(r, table, known);
        else if (tok.is("beginbfrange"))
            e = readRanges(r, table, known);
    }
    if (e) {
        Pal_Mem_free(table);
        return e;
    }
    *out = table;
    return 0;
}
