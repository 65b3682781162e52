// The tables of a compact font program: header, INDEXes, Top, Font and Private DICTs, charsets,
// encodings and FDSelect, read from the program's bytes into a synthesised face whose glyphs
// come from the Type 2 interpreter. Every offset is checked against the data before it is used.
#include "cff_data.h"
#include "cff_font.h"
#include "cmap.h"
#include "pdf_glyphnames.h"

#include "font_faces.h"
#include "pal_mem.h"
#include "stream.h"
#include "pdf_encodings_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Marks a DICT entry that no operator has set. An explicit operand of -1 looks the same, so such
// an entry is treated as absent.
enum { NO_VALUE = -1 };

// The program: a stream that can seek, and its length. Every table is read through it at its
// offset; only the subroutines, one charstring at a time and one DICT at a time are held in memory.
struct Bytes {
    Stream *s;
    size_t size;
};

// Copies n bytes at pos: 0, the stream's pending error, or ended when the data ends first.
int readAt(const Bytes &b, size_t pos, void *out, size_t n, int ended)
{
    // The order of the two tests matters: once pos is known to lie within the data, the
    // subtraction cannot wrap, and comparing n with the remainder avoids the overflow that pos + n
    // could have.
    if (pos > b.size || n > b.size - pos)
        return ended;
    int e = Stream_seek(b.s, pos);
    if (e)
        return e;
    auto *d = static_cast<uint8_t *>(out);
    while (n) {
        // With the stream's buffer used up, fill returns the next byte itself and may leave more
        // between cur and end. That byte is stored by hand and the loop goes on with whatever was
        // buffered.
        if (b.s->cur >= b.s->end) {
            const int c = b.s->fill(b.s);
            if (c < 0) {
                // A negative result from fill is either a stream error or a plain end of data. The
                // pending error takes precedence, and the caller's own code for a short table is
                // used when there is none.
                e = Stream_takeError(b.s);
                return e ? e : ended;
            }
            *d++ = uint8_t(c);
            n--;
            continue;
        }
        const size_t k = size_t(b.s->end - b.s->cur) < n ? size_t(b.s->end - b.s->cur) : n;
        memcpy(d, b.s->cur, k);
        b.s->cur += k;
        d += k;
        n -= k;
    }
    return 0;
}

// Reads big-endian values one after another from a place; the first failure stays in error and
// every later read gives 0.
struct Cursor {
    // Held by reference, so the Bytes passed in must outlive the cursor.
    const Bytes &b;
    size_t pos;
    int ended;
    int error = 0;
    uint32_t read(size_t n)
    {
        // The buffer limits n to 4 bytes. The position moves on only after a successful read, and
        // since errors stick, loops can test error once per round instead of after each value.
        uint8_t v[4] = {0, 0, 0, 0};
        if (!error && (error = readAt(b, pos, v, n, ended)) == 0)
            pos += n;
        uint32_t r = 0;
        for (size_t i = 0; i < n; i++)
            r = r << 8 | v[i];
        return error ? 0 : r;
    }
    uint32_t u8() { return read(1); }
    uint32_t u16() { return read(2); }
};

// An INDEX located in the program but not held in memory: only positions are kept, and the offsets
// are read again for each item. An empty INDEX has count and base 0 and just its end set.
struct CffIndex {
    Bytes b; /* the program; its size is the limit */
    uint32_t count;
    uint32_t offSize;
    size_t offsets; /* position of the first offset */
    size_t base;    /* data base: offsets are added to this */
    size_t end;     /* end position of the INDEX */
};

// Gives the absolute position stored in entry i of the offset table. The table has count + 1
// entries, so i may equal count, which yields the end of the last item. The sum is 64-bit so that
// a large 4-byte offset cannot wrap before the caller has checked it.
int readOffset(const CffIndex &ix, uint32_t i, uint64_t *out)
{
    Cursor c{ix.b, ix.offsets + size_t(i) * ix.offSize, CFF_ERR_INDEX_DATA};
    const uint32_t v = c.read(ix.offSize);
    *out = ix.base + uint64_t(v);
    return c.error;
}

// Locates the INDEX at offset and works out where it ends, which is how the caller finds a table
// that follows directly. The items are not looked at here; CffIndex_getItem checks each one when
// it is asked for.
int CffIndex_read(CffIndex *ix, const Bytes &b, size_t offset)
{
    memset(ix, 0, sizeof *ix);
    ix->b = b;
    if (offset > b.size || b.size - offset < 2)
        return CFF_ERR_INDEX_FIT;
    Cursor c{b, offset, CFF_ERR_INDEX_DATA};
    ix->count = c.u16();
    if (c.error)
        return c.error;
    // An empty INDEX is just its two count bytes, with no offset size and no offset table, so the
    // end is known at once.
    if (ix->count == 0) {
        ix->end = offset + 2;
        return 0;
    }
    ix->offSize = c.u8();
    if (c.error)
        return c.error;
    if (ix->offSize < 1 || ix->offSize > 4)
        return CFF_ERR_INDEX_OFFSIZE;
    ix->offsets = offset + 3;
    const uint64_t table = uint64_t(ix->count + 1) * ix->offSize;
    // The offset size byte was read successfully, so offsets is no greater than the program size
    // and the subtraction cannot wrap.
    if (table > b.size - ix->offsets)
        return CFF_ERR_INDEX_DATA;
    // Stored offsets count from 1, hence the base one byte before the data. An INDEX at 100 with 2
    // items and 1-byte offsets has its table at 103 to 105 and base 105; offset 1 then means
    // position 106, the first data byte, and a last offset of 8 gives end 113.
    ix->base = ix->offsets + size_t(table) - 1;
    uint64_t last = 0;
    const int r = readOffset(*ix, ix->count, &last);
    if (r)
        return r;
    if (last > b.size)
        return CFF_ERR_INDEX_FIT;
    ix->end = size_t(last);
    return 0;
}

// Gives item i as the half-open range [start, end) in the program. An empty item, an item running
// past the INDEX and an offset of 0 all give CFF_ERR_INDEX_RANGE; loadFace relies on that code to
// leave out one glyph instead of failing the font.
int CffIndex_getItem(const CffIndex &ix, uint32_t i, size_t *start, size_t *end)
{
    if (i >= ix.count)
        return CFF_ERR_INDEX_ITEM;
    uint64_t s = 0, e = 0;
    int r = readOffset(ix, i, &s);
    if (!r)
        r = readOffset(ix, i + 1, &e);
    if (r)
        return r;
    if (!(s < e && e <= ix.end) || s <= ix.base)
        return CFF_ERR_INDEX_RANGE;
    *start = size_t(s);
    *end = size_t(e);
    return 0;
}

// An item's bytes in a new Pal_Mem buffer.
int CffIndex_copyItem(const CffIndex &ix, uint32_t i, uint8_t **out, size_t *length, int ended)
{
    *out = nullptr;
    size_t s = 0, e = 0;
    int r = CffIndex_getItem(ix, i, &s, &e);
    if (r)
        return r;
    // One byte more than the item, for a final zero, so that names and strings can be used as C
    // strings. The zero is not counted in length.
    auto *copy = static_cast<uint8_t *>(Pal_Mem_malloc(e - s + 1));
    if (!copy)
        return 1;
    if ((r = readAt(ix.b, s, copy, e - s, ended)) != 0) {
        Pal_Mem_free(copy);
        return r;
    }
    copy[e - s] = 0;
    *out = copy;
    *length = e - s;
    return 0;
}

// All items of an INDEX as subroutines, read into memory whole (the offsets then count from the
// start of the copy).
int CffIndex_loadAll(const Bytes &b, const CffIndex &ix, CffSubrs *out)
{
    out->data = nullptr;
    out->count = 0;
    out->start = nullptr;
    if (ix.count == 0)
        return 0;
    auto *starts = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * (size_t(ix.count) + 1)));
    // The copy begins at the first data byte, one past base. An INDEX whose last offset is 0 ends
    // at base and has no data, which the comparison catches before the subtraction.
    const size_t first = ix.base + 1, length = ix.end > ix.base ? ix.end - first : 0;
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(length ? length : 1));
    int r = starts && data ? 0 : 1;
    if (!r)
        r = readAt(b, first, data, length, CFF_ERR_CHARSTRING_END);
    for (uint32_t i = 0; !r && i <= ix.count; i++) {
        uint64_t v = 0;
        if ((r = readOffset(ix, i, &v)) != 0)
            break;
        // Offsets out of order or past the INDEX become empty subroutines, which calls refuse.
        if (v > ix.end || v <= ix.base)
            v = i ? starts[i - 1] + first : first;
        // Raising a decreasing offset to its predecessor keeps start in ascending order, so the
        // length start[i + 1] - start[i] cannot be negative.
        if (i && v - first < starts[i - 1])
            v = starts[i - 1] + first;
        starts[i] = uint32_t(v - first);
    }
    if (r) {
        Pal_Mem_free(starts);
        Pal_Mem_free(data);
        return r;
    }
    out->data = data;
    out->start = starts;
    out->count = int32_t(ix.count);
    return 0;
}

// Frees both arrays and resets the record. The casts are needed because CffSubrs shows its data as
// const, although CffIndex_loadAll allocated it.
void CffSubrs_free(CffSubrs *subrs)
{
    Pal_Mem_free(const_cast<uint32_t *>(subrs->start));
    Pal_Mem_free(const_cast<uint8_t *>(subrs->data));
    subrs->start = nullptr;
    subrs->data = nullptr;
    subrs->count = 0;
}

// One DICT operand. Just one of i and f holds the value, chosen by real; handlers that need an
// integer refuse a real one, while the font matrix takes either through number().
struct Operand {
    bool real;
    int32_t i;
    float f;
    float number() const { return real ? f : float(i); }
};

// Raises 10 or 0.1 to a power by repeated squaring, one step per bit of the exponent. Large
// exponents overflow to infinity, which readReal turns into 0.
float powerOfTen(int32_t e)
{
    float base = e < 0 ? 0.1f : 10.0f;
    uint32_t n = uint32_t(e < 0 ? -int64_t(e) : e);
    float r = 1.0f;
    while (n) {
        if (n & 1)
            r *= base;
        base *= base;
        n >>= 1;
    }
    return r;
}

// Decodes a packed decimal number, two nibbles per byte with the high one first, until nibble 0xF.
// The digits gather in an integer mantissa while exponent counts the decimal shift: bytes 0A 00 1F
// are 0, point, 0, 0, 1, end, giving mantissa 1 and exponent -3. pos is left after the byte that
// holds the end nibble.
int readReal(const uint8_t *data, size_t *pos, size_t end, float *out)
{
    uint32_t mantissa = 0;
    int32_t exponent = 0, expValue = 0;
    int phase = 0; /* 0 integer part, 1 after the point, 2 exponent digits */
    bool negative = false, negExp = false, any = false;
    for (;;) {
        if (*pos >= end)
            return CFF_ERR_DICT_END;
        const uint8_t byte = data[(*pos)++];
        for (int half = 0; half < 2; half++) {
            const int nib = half ? byte & 0xF : byte >> 4;
            if (nib <= 9) {
                any = true;
                if (phase == 2) {
                    // Stops an endless run of exponent digits before expValue can overflow; the
                    // largest value it can reach is 1,000,009.
                    if (expValue > 100000)
                        return CFF_ERR_REAL;
                    expValue = expValue * 10 + nib;
                } else if (mantissa <= (UINT32_MAX - 9) / 10) {
                    mantissa = mantissa * 10 + uint32_t(nib);
                    if (phase == 1)
                        exponent--;
                } else if (phase == 0) {
                    exponent++;
                }
            } else if (nib == 0xA) {
                if (phase != 0)
                    return CFF_ERR_REAL;
                phase = 1;
            } else if (nib == 0xB || nib == 0xC) {
                if (phase == 2)
                    return CFF_ERR_REAL;
                phase = 2;
                negExp = nib == 0xC;
            } else if (nib == 0xE) {
                if (any || phase != 0 || negative)
                    return CFF_ERR_REAL;
                negative = true;
            } else if (nib == 0xF) {
                const int64_t e = int64_t(exponent) + (negExp ? -int64_t(expValue) : expValue);
                // The clamp keeps powerOfTen short and still goes beyond the range of a float at
                // the upper end. A zero mantissa times infinity gives NaN, which the next test
                // turns into 0 together with infinities.
                const int32_t ce = int32_t(e < -60 ? -60 : e > 60 ? 60 : e);
                float v = float(mantissa) * powerOfTen(ce);
                if (!std::isfinite(v))
                    v = 0;
                *out = negative ? -v : v;
                return 0;
            }
        }
    }
}

// The count is tested first, so o[0] is not read from an empty operand list, where it could still
// hold an operand of an earlier operator.
bool oneInt(const Operand *o, int32_t n) { return n == 1 && !o[0].real; }

// What the loader keeps of a Top DICT, also used for the Font DICTs of an FDArray. Offsets count
// from the start of the program. The defaults apply when an operator is missing, so they must be
// in place before parsing.
struct TopDict {
    bool ros = false;
    int32_t orderingSid = 0;
    int32_t charStrings = NO_VALUE, fdArray = NO_VALUE, fdSelect = NO_VALUE, charset = NO_VALUE, encoding = NO_VALUE;
    bool hasPrivate = false;
    int32_t privateSize = 0, privateOffset = 0;
    uint32_t unitsPerEm = 1000;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
};

// The subrs value counts from the start of the Private DICT itself, not from the start of the
// program; loadPrivate does the conversion.
struct PrivateDict {
    int32_t subrs = NO_VALUE;
    int32_t defaultWidthX = 0, nominalWidthX = 0;
};

} // namespace

// A DICT reader: the operands before the current operator, the DICT's place in the program, and
// the handler that takes each operator with its operands into what the reader found.
struct CffDict {
    Operand ops[CFF_DICT_STACK];
    int32_t count;
    int op;
    Bytes b;
    size_t start, end;
    int (*handle)(CffDict *d);
    void (*destroy)(CffDict *d);
    TopDict top;
    PrivateDict priv;
};

namespace {

// Handles the operator in d->op with the operands gathered before it. Two-byte operators arrive as
// 0x100 plus their second byte. A nonzero result ends the parse.
int topOperator(CffDict *d)
{
    const Operand *o = d->ops;
    const int32_t n = d->count;
    TopDict *t = &d->top;
    switch (d->op) {
    case 15: case 16: case 17: case 0x124: case 0x125: {
        if (!oneInt(o, n))
            return CFF_ERR_DICT_OPERANDS;
        const int op = d->op;
        int32_t *slot = op == 15 ? &t->charset : op == 16 ? &t->encoding : op == 17 ? &t->charStrings
                        : op == 0x124 ? &t->fdArray : &t->fdSelect;
        *slot = o[0].i;
        return 0;
    }
    case 18:
        if (n != 2 || o[0].real || o[1].real)
            return CFF_ERR_DICT_OPERANDS;
        t->hasPrivate = true;
        t->privateSize = o[0].i;
        t->privateOffset = o[1].i;
        return 0;
    case 0x11E:
        if (n != 3 || o[0].real || o[1].real || o[2].real)
            return CFF_ERR_DICT_OPERANDS;
        t->ros = true;
        t->orderingSid = o[1].i;
        return 0;
    case 0x107: {
        // A matrix with the wrong number of operands is skipped and the defaults stay, where the
        // other operators kept here fail the DICT.
        if (n != 6)
            return 0;
        float m = 0;
        for (int i = 0; i < 6; i++)
            m = std::fmax(m, std::fabs(o[i].number()));
        // A matrix of zeros is ignored too, since there is nothing to scale by. Otherwise the
        // matrix is divided by its largest magnitude, so the largest entry becomes 1 or -1, and
        // the scale is kept apart in unitsPerEm.
        if (m > 0 && std::isfinite(m)) {
            const float units = 1.0f / m;
            t->unitsPerEm = units >= 1 && units < 65535 ? uint32_t(units) : 1000;
            for (int i = 0; i < 6; i++)
                t->matrix[i] = o[i].number() / m;
        }
        return 0;
    }
    default: {
        const int op = d->op;
        // These operators are accepted and their operands dropped, because the loader has no use
        // for them. Anything else fails the whole DICT.
        if (op <= 5 || op == 13 || op == 14 || (op >= 0x100 && op <= 0x106) || op == 0x108 ||
            (op >= 0x114 && op <= 0x117) || (op >= 0x11F && op <= 0x123) || op == 0x126)
            return 0;
        return CFF_ERR_TOP_OPERATOR;
    }
    }
}

// The counterpart of topOperator for Private DICTs: it keeps the subroutine offset and the two
// widths, skips the operators listed in the default case and refuses the rest.
int privateOperator(CffDict *d)
{
    const int op = d->op;
    switch (op) {
    case 19: case 20: case 21:
        if (!oneInt(d->ops, d->count))
            return CFF_ERR_DICT_OPERANDS;
        (op == 19 ? d->priv.subrs : op == 20 ? d->priv.defaultWidthX : d->priv.nominalWidthX) = d->ops[0].i;
        return 0;
    default:
        if ((op >= 6 && op <= 11) || (op >= 0x109 && op <= 0x10F) || (op >= 0x111 && op <= 0x113))
            return 0;
        return CFF_ERR_PRIVATE_OPERATOR;
    }
}

void freeReader(CffDict *d) { Pal_Mem_free(d); }

int createReader(const Bytes &b, size_t start, size_t end, int (*handle)(CffDict *), CffDict **out)
{
    *out = nullptr;
    auto *d = static_cast<CffDict *>(Pal_Mem_calloc(1, sizeof(CffDict)));
    if (!d)
        return 1;
    // The zeroed memory is not enough: the absent marks are -1 and the unit and matrix defaults
    // are not zero, so both records are constructed in place. Neither has anything to release,
    // which lets freeReader simply free the block.
    new (&d->top) TopDict();
    new (&d->priv) PrivateDict();
    d->b = b;
    d->start = start;
    d->end = end;
    d->handle = handle;
    d->destroy = freeReader;
    *out = d;
    return 0;
}

// Font n's Top DICT and its CharStrings INDEX.
int readTopDict(const Bytes &b, const CffIndex &topIx, uint32_t n, TopDict *top, CffIndex *charStrings)
{
    size_t s = 0, e = 0;
    CffDict *d = nullptr;
    int r = CffIndex_getItem(topIx, n, &s, &e);
    if (!r)
        r = createReader(b, s, e, topOperator, &d);
    // The result is copied out because the reader, which holds the original, is destroyed on the
    // next line whether or not the parse succeeded.
    if (!r && (r = CffDict_loadTop(d)) == 0)
        *top = d->top;
    CffDict_destroy(d);
    if (r)
        return r;
    if (top->charStrings == NO_VALUE)
        return CFF_ERR_NO_CHARSTRINGS;
    if (top->charStrings < 0)
        return CFF_ERR_INDEX_FIT;
    return CffIndex_read(charStrings, b, size_t(top->charStrings));
}

// A Private DICT at (size, offset) into a Font-DICT record (its Subrs loaded).
int loadPrivate(const Bytes &b, const TopDict &t, CffFdInfo *fd)
{
    // Both values are signed operands from the file. Negative ones are refused before the casts,
    // and the size is compared with what remains after the offset so that no sum can overflow.
    if (t.privateOffset < 0 || t.privateSize < 0 || size_t(t.privateOffset) > b.size ||
        size_t(t.privateSize) > b.size - size_t(t.privateOffset))
        return CFF_ERR_DICT_END;
    PrivateDict pd;
    const size_t start = size_t(t.privateOffset);
    CffDict *d = nullptr;
    int r = createReader(b, start, start + size_t(t.privateSize), privateOperator, &d);
    if (!r && (r = CffDict_parse(d)) == 0)
        pd = d->priv;
    CffDict_destroy(d);
    if (r)
        return r;
    fd->defaultWidthX = pd.defaultWidthX;
    fd->nominalWidthX = pd.nominalWidthX;
    if (pd.subrs != NO_VALUE) {
        // The signed 64-bit sum allows a negative subroutine offset, as long as the result stays
        // inside the program.
        const int64_t at = int64_t(start) + pd.subrs;
        if (at < 0 || at > int64_t(b.size))
            return CFF_ERR_INDEX_FIT;
        CffIndex ix;
        if ((r = CffIndex_read(&ix, b, size_t(at))) != 0)
            return r;
        // The loaded subroutines belong to fd->local and are freed by the destructor of Loaded, so
        // fd must already be counted in fdCount when this runs.
        return CffIndex_loadAll(b, ix, &fd->local);
    }
    return 0;
}

// One string or CID per glyph.
int CffCharset_read(const Bytes &b, int32_t offset, uint32_t glyphs, uint16_t *out)
{
    // Clearing the table first gives glyph 0 its value of 0, which the stored formats do not list,
    // and leaves glyphs beyond the end of a predefined table at 0.
    memset(out, 0, sizeof(uint16_t) * glyphs);
    if (offset >= 0 && offset <= 2) {
        const uint16_t *table = offset == 1 ? kCffExpertCharset : offset == 2 ? kCffExpertSubsetCharset : nullptr;
        const uint32_t length = offset == 1 ? uint32_t(kCffExpertCharsetCount)
                                : offset == 2 ? uint32_t(kCffExpertSubsetCharsetCount) : 391;
        for (uint32_t g = 0; g < glyphs && g < length; g++)
            out[g] = table ? table[g] : uint16_t(g);
        return 0;
    }
    Cursor c{b, size_t(offset), CFF_ERR_CHARSET_END};
    const uint32_t format = c.u8();
    if (c.error)
        return c.error;
    if (format > 2)
        return CFF_ERR_CHARSET_FORMAT;
    // Format 0 lists one value per glyph, while 1 and 2 list runs that differ only in the width of
    // their count. A run with first 34 and more 2 gives 34, 35 and 36 to the next three glyphs. A
    // run reaching past the last glyph is cut off there.
    uint32_t g = 1;
    while (g < glyphs && !c.error) {
        if (format == 0) {
            out[g++] = uint16_t(c.u16());
            continue;
        }
        uint32_t first = c.u16();
        const uint32_t more = format == 1 ? c.u8() : c.u16();
        for (uint32_t k = 0; k <= more && g < glyphs && !c.error; k++)
            out[g++] = uint16_t(first++);
    }
    return c.error;
}

// One code per glyph of a custom encoding (0: none); nothing for the predefined ones.
int CffEncoding_read(const Bytes &b, int32_t offset, uint32_t glyphs, uint8_t *codes)
{
    memset(codes, 0, glyphs);
    if (offset == 0 || offset == 1)
        return 0;
    if (offset < 0)
        return CFF_ERR_ENCODING_END;
    Cursor c{b, size_t(offset), CFF_ERR_ENCODING_END};
    // The top bit of the format byte is masked off, so only the low seven bits choose between the
    // two layouts.
    const uint32_t format = c.u8() & 0x7F;
    if (c.error)
        return c.error;
    if (format > 1)
        return CFF_ERR_ENCODING_FORMAT;
    const uint32_t n = c.u8();
    uint32_t g = 1;
    if (format == 0) {
        // Glyph 0 takes no code, so at most glyphs - 1 codes fit. The caller has refused a program
        // without glyphs, which keeps the subtraction from wrapping.
        if (!c.error && n > glyphs - 1)
            return CFF_ERR_ENCODING_COUNT;
        for (uint32_t i = 0; i < n && !c.error; i++)
            codes[g++] = uint8_t(c.u8());
        return c.error;
    }
    // Each run gives consecutive codes to consecutive glyphs: code 65 with more 2 gives 65, 66 and
    // 67. Unlike a charset run, one that goes past the last glyph is an error.
    for (uint32_t r = 0; r < n && !c.error; r++) {
        uint32_t code = c.u8();
        const uint32_t more = c.u8();
        for (uint32_t k = 0; k <= more && !c.error; k++) {
            if (g >= glyphs)
                return CFF_ERR_ENCODING_COUNT;
            codes[g++] = uint8_t(code++ & 0xFF);
        }
    }
    return c.error;
}

// Fills out with one Font DICT index per glyph, from a plain byte array (format 0) or from ranges
// (format 3). The indexes are not compared with the FDArray here; loadFace does that once it knows
// the count.
int CffFdSelect_read(const Bytes &b, int32_t offset, uint32_t glyphs, uint8_t *out)
{
    if (offset < 0)
        return CFF_ERR_FDSELECT_END;
    Cursor c{b, size_t(offset), CFF_ERR_FDSELECT_END};
    const uint32_t format = c.u8();
    if (c.error)
        return c.error;
    if (format == 0)
        return readAt(b, c.pos, out, glyphs, CFF_ERR_FDSELECT_END);
    if (format != 3)
        return CFF_ERR_FDSELECT_FORMAT;
    const uint32_t ranges = c.u16();
    if (c.error)
        return c.error;
    if (uint64_t(ranges) * 3 + 2 > b.size - c.pos)
        return CFF_ERR_FDSELECT_END;
    uint32_t first = c.u16();
    for (uint32_t r = 0; r < ranges && !c.error; r++) {
        const uint32_t fd = c.u8();
        const uint32_t next = c.u16();
        if (c.error)
            break;
        // Ranges must begin at glyph 0, follow one another without gaps and stay within the glyph
        // count, which also keeps memset inside out. With 10 glyphs, starts 0 and 6 and the end
        // value 10 fill glyphs 0 to 5 and then 6 to 9.
        if ((r == 0 && first != 0) || next <= first || next > glyphs)
            return CFF_ERR_FDSELECT_RANGES;
        memset(out + first, int(fd), next - first);
        first = next;
    }
    if (c.error)
        return c.error;
    // The last range's end is the sentinel.
    if (first != glyphs || ranges == 0)
        return CFF_ERR_FDSELECT_RANGES;
    return 0;
}

// One glyph's value from a charset table of count glyphs.
int CffCharset_get(const uint16_t *charset, uint32_t count, uint32_t glyph, uint32_t *value)
{
    if (glyph >= count)
        return CFF_ERR_CHARSET_GLYPH;
    *value = charset[glyph];
    return 0;
}

// One glyph's Font DICT index from an FDSelect table of count glyphs.
int CffFdSelect_get(const uint8_t *fdSelect, uint32_t count, uint32_t glyph, uint32_t *index)
{
    if (glyph >= count)
        return CFF_ERR_FDSELECT_GLYPH;
    *index = fdSelect[glyph];
    return 0;
}

// The name of a string number: a standard string or an item of the String INDEX.
int sidName(const CffIndex &strings, uint32_t sid, char *buffer, size_t length)
{
    if (sid < 391) {
        snprintf(buffer, length, "%s", kCffStandardStrings[sid]);
        return 0;
    }
    size_t s = 0, e = 0;
    if (CffIndex_getItem(strings, sid - 391, &s, &e))
        return CFF_ERR_STRING_RANGE;
    // Longer names are cut to fit the buffer with its terminator, and a failed read leaves an
    // empty name.
    const size_t n = e - s < length - 1 ? e - s : length - 1;
    buffer[0] = 0;
    const int r = readAt(strings.b, s, buffer, n, CFF_ERR_STRING_END);
    buffer[r ? 0 : n] = 0;
    return r;
}

// Owns the tables that loadFace needs while it runs. Its destructor is what lets loadFace return
// from anywhere without cleaning them up; the face and the code table are not in it and are
// released separately.
struct Loaded {
    CffFdInfo *fds = nullptr;
    int32_t fdCount = 0;
    uint16_t *charset = nullptr;
    uint8_t *fdOf = nullptr;
    uint8_t *encoding = nullptr;
    char16_t *glyphChars = nullptr; /* each glyph's character, for the code table */
    uint16_t *ucs2 = nullptr;       /* a CID-keyed program's characters in Unicode mode */
    ~Loaded()
    {
        Pal_Mem_free(ucs2);
        for (int32_t i = 0; i < fdCount; i++)
            CffSubrs_free(&fds[i].local);
        Pal_Mem_free(fds);
        Pal_Mem_free(charset);
        Pal_Mem_free(fdOf);
        Pal_Mem_free(encoding);
        Pal_Mem_free(glyphChars);
    }
};

// The font's 256 codes as characters: the standard or the expert encoding's, or for a custom
// encoding each glyph's character at the glyph's code (a later glyph wins; code 0 is none).
void CffEncoding_buildCodeTable(int32_t encoding, const uint8_t *glyphCodes, const char16_t *glyphChars,
                                uint32_t glyphs, GlyphNameMap *names, char16_t table[256])
{
    if (encoding == NO_VALUE || encoding == 0) {
        memcpy(table, kPdfStandardEncoding, 256 * sizeof(char16_t));
    } else if (encoding == 1) {
        // The expert encoding names old-style figures, small capitals and the like: each code gets
        // the character its name gave the program's glyph (none for names the program lacks).
        for (int c = 0; c < 256; c++)
            table[c] = kCffExpertEncoding[c] && names
                           ? GlyphNames_lookup(names, kCffStandardStrings[kCffExpertEncoding[c]], 0)
                           : 0;
    } else {
        memset(table, 0, 256 * sizeof(char16_t));
        // Glyphs without a code are skipped, so they cannot overwrite entry 0 of the table.
        for (uint32_t g = 1; g < glyphs; g++)
            if (glyphCodes[g])
                table[glyphCodes[g]] = glyphChars[g];
    }
}

// Runs one charstring into a new outline and adds it to the face under code. After a successful
// Forge_addGlyph the outline is left to the face; after a failure at any step it is destroyed
// here.
int Cff_addGlyph(uint16_t code, const uint8_t *bytes, size_t length, const CffFdInfo *fd, FontFace *face)
{
    GlyphOutline *outline = nullptr;
    int r = GlyphOutline_create(&outline, GLYPH_OUTLINE_CODE);
    int32_t advance = 0;
    if (!r)
        r = Type2_run(outline, bytes, length, fd, &advance);
    if (!r)
        r = GlyphOutline_finish(outline);
    if (!r)
        r = Forge_addGlyph(face, code, outline, 0, advance);
    if (r)
        GlyphOutline_destroy(outline);
    return r;
}

} // namespace

// Reads the DICT bytes into memory and walks them: numbers are stacked in ops, and an operator
// passes the stack to the handler and then empties it. Operands left after the last operator are
// dropped without an error.
int CffDict_parse(CffDict *d)
{
    const size_t start = d->start, end = d->end;
    if (start > end || end > d->b.size)
        return CFF_ERR_DICT_END;
    const size_t length = end - start;
    auto *data = static_cast<uint8_t *>(Pal_Mem_malloc(length ? length : 1));
    if (!data)
        return 1;
    int r = readAt(d->b, start, data, length, CFF_ERR_DICT_END);
    d->count = 0;
    size_t p = 0;
    while (!r && p < length) {
        const uint8_t v = data[p++];
        Operand o{false, 0, 0};
        if (v >= 32 && v <= 246) {
            // One byte covers -107 to 107. The two-byte forms below carry on from there: 248
            // followed by 20 is 256 + 20 + 108 = 384, and 252 followed by 20 is -384.
            o.i = int32_t(v) - 139;
        } else if (v >= 247 && v <= 254) {
            if (p >= length) {
                r = CFF_ERR_DICT_END;
                break;
            }
            const int32_t w = int32_t(v < 251 ? v - 247 : v - 251) * 256 + data[p++] + 108;
            o.i = v < 251 ? w : -w;
        } else if (v == 28) {
            if (p + 2 > length) {
                r = CFF_ERR_DICT_END;
                break;
            }
            o.i = int16_t(uint16_t(data[p] << 8 | data[p + 1]));
            p += 2;
        } else if (v == 29) {
            if (p + 4 > length) {
                r = CFF_ERR_DICT_END;
                break;
            }
            o.i = int32_t(uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 |
                          data[p + 3]);
            p += 4;
        } else if (v == 30) {
            o.real = true;
            if ((r = readReal(data, &p, length, &o.f)) != 0)
                break;
        } else {
            // Every byte that starts no number lands here, reserved values included; those are
            // refused by the handlers, which fail on operators they do not know.
            int op = v;
            if (v == 12) {
                if (p >= length) {
                    r = CFF_ERR_DICT_END;
                    break;
                }
                op = 0x100 + data[p++];
            }
            d->op = op;
            if ((r = d->handle(d)) != 0)
                break;
            d->count = 0;
            continue;
        }
        // Checked before the store, so a 49th operand fails the DICT instead of writing past ops.
        if (d->count >= CFF_DICT_STACK) {
            r = CFF_ERR_DICT_STACK;
            break;
        }
        d->ops[d->count++] = o;
    }
    Pal_Mem_free(data);
    return r;
}

int CffDict_loadTop(CffDict *d) { return CffDict_parse(d); }

// Frees through the function pointer set at creation. Callers may pass the null left by a failed
// create.
void CffDict_destroy(CffDict *d)
{
    if (d)
        d->destroy(d);
}

int CffDict_createTop(Stream *stream, size_t start, size_t end, CffDict **out)
{
    return createReader(Bytes{stream, size_t(Stream_getLength(stream))}, start, end, topOperator, out);
}

int CffDict_createPrivate(Stream *stream, size_t start, size_t end, CffDict **out)
{
    return createReader(Bytes{stream, size_t(Stream_getLength(stream))}, start, end, privateOperator, out);
}

// Allocated zeroed, so Cff_close can release a font whose opening stopped halfway. The stream
// inside b is borrowed, while global and names are owned.
struct CffFont {
    Bytes b;
    CffIndex nameIx, topIx, stringIx, globalIx;
    CffSubrs global;
    char **names; /* made on first request */
};

namespace {

// Builds the face in stages: Top DICT, charset and encoding, Font DICT records, then the glyphs
// one by one. With cidCodes set, glyphs are keyed through that table; otherwise cidMode decides
// between CIDs and characters. Both results stay null on failure.
int loadFace(CffFont *font, uint32_t fontNumber, Engine_Context *engine, GlyphNameMap *names, int cidMode,
             const char16_t *cidCodes, FontFace **faceOut, char16_t **codesOut)
{
    *faceOut = nullptr;
    if (codesOut)
        *codesOut = nullptr;
    const Bytes b = font->b;
    const CffIndex &stringIx = font->stringIx;
    Loaded L;
    size_t s = 0, e = 0;
    TopDict top;
    CffIndex charStrings;
    int r = readTopDict(b, font->topIx, fontNumber, &top, &charStrings);
    if (r)
        return r;
    const uint32_t glyphs = charStrings.count;
    if (glyphs == 0)
        return CFF_ERR_NO_CHARSTRINGS;
    // A missing charset operator means the first predefined charset, the same as an offset of 0.
    if (top.charset == NO_VALUE)
        top.charset = 0;
    if (top.charset < 0)
        return CFF_ERR_NO_CHARSET;
    L.charset = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * glyphs));
    L.encoding = static_cast<uint8_t *>(Pal_Mem_calloc(glyphs, 1)); // stays zero (no codes) for a CID-keyed program
    L.fdOf = static_cast<uint8_t *>(Pal_Mem_calloc(glyphs, 1));
    L.glyphChars = static_cast<char16_t *>(Pal_Mem_calloc(glyphs, sizeof(char16_t)));
    if (!L.charset || !L.encoding || !L.fdOf || !L.glyphChars)
        return 1;
    if ((r = CffCharset_read(b, top.charset, glyphs, L.charset)) != 0)
        return r;
    if (!top.ros && (r = CffEncoding_read(b, top.encoding == NO_VALUE ? 0 : top.encoding, glyphs, L.encoding)) != 0)
        return r;
    // A CID-keyed program read in Unicode mode takes the characters of its collection, when its
    // ordering is a custom string.
    if (top.ros && !cidMode && !cidCodes) {
        char *ordering = nullptr;
        // A failure to get the ordering string is not an error: the face is then built without a
        // character table. A failure of Cmap_loadUcs2 does end the load.
        if (Cff_getString(font, uint32_t(top.orderingSid), &ordering) == 0) {
            r = Cmap_loadUcs2(engine, ordering, &L.ucs2);
            Pal_Mem_free(ordering);
            if (r)
                return r;
        }
    }

    // Font-DICT records: one per FDArray entry, or the top font's own Private DICT.
    if (top.fdArray != NO_VALUE && top.fdSelect != NO_VALUE) {
        CffIndex fdIx;
        if (top.fdArray < 0)
            return CFF_ERR_INDEX_FIT;
        if ((r = CffIndex_read(&fdIx, b, size_t(top.fdArray))) != 0)
            return r;
        if ((r = CffFdSelect_read(b, top.fdSelect, glyphs, L.fdOf)) != 0)
            return r;
        if (fdIx.count == 0)
            return CFF_ERR_NO_PRIVATE;
        L.fds = static_cast<CffFdInfo *>(Pal_Mem_calloc(fdIx.count, sizeof(CffFdInfo)));
        if (!L.fds)
            return 1;
        for (uint32_t i = 0; i < fdIx.count; i++) {
            TopDict fdDict;
            // The record is counted before it is filled, so that the destructor of Loaded also
            // frees the subroutines of a record whose loading fails later.
            CffFdInfo *fd = &L.fds[L.fdCount++];
            CffDict *reader = nullptr;
            if ((r = CffIndex_getItem(fdIx, i, &s, &e)) == 0 && (r = createReader(b, s, e, topOperator, &reader)) == 0 &&
                (r = CffDict_loadTop(reader)) == 0)
                fdDict = reader->top;
            CffDict_destroy(reader);
            if (r)
                return r;
            if (!fdDict.hasPrivate)
                return CFF_ERR_FD_PRIVATE;
            // Brings the Font DICT's matrix to the scale of the whole face: with 1000 units in the
            // top font and 2000 in the Font DICT, k is 0.5.
            const float k = float(top.unitsPerEm) / float(fdDict.unitsPerEm);
            for (int j = 0; j < 6; j++)
                fd->matrix[j] = fdDict.matrix[j] * k;
            fd->global = &font->global;
            if ((r = loadPrivate(b, fdDict, fd)) != 0)
                return r;
        }
        // After this check each value in fdOf is a valid index into fds, which the glyph loop uses
        // without testing again. In the single-DICT case below, fdOf stays all zero and points to
        // the one record.
        for (uint32_t g = 0; g < glyphs; g++)
            if (L.fdOf[g] >= fdIx.count)
                return CFF_ERR_FD_INDEX;
    } else if (top.hasPrivate) {
        L.fds = static_cast<CffFdInfo *>(Pal_Mem_calloc(1, sizeof(CffFdInfo)));
        if (!L.fds)
            return 1;
        L.fdCount = 1;
        memcpy(L.fds[0].matrix, top.matrix, sizeof top.matrix);
        L.fds[0].global = &font->global;
        if ((r = loadPrivate(b, top, &L.fds[0])) != 0)
            return r;
    } else {
        return CFF_ERR_NO_PRIVATE;
    }

    char fontName[128] = "";
    // A missing or empty name entry just leaves the face unnamed; a longer one is cut to 127
    // bytes.
    if (CffIndex_getItem(font->nameIx, fontNumber, &s, &e) == 0) {
        const size_t n = e - s < sizeof fontName - 1 ? e - s : sizeof fontName - 1;
        if ((r = readAt(b, s, fontName, n, CFF_ERR_HEADER)) != 0)
            return r;
        fontName[n] = 0;
    }
    FontFace *face = nullptr;
    if ((r = Forge_createFace(engine, fontName, uint16_t(top.unitsPerEm), 1, &face)) != 0)
        return r;
    // From here on the face exists and is not covered by Loaded, so errors are carried in r down
    // to the common cleanup instead of returning at once.
    char16_t *codes = nullptr;
    if (!top.ros && codesOut) {
        codes = static_cast<char16_t *>(Pal_Mem_calloc(256, sizeof(char16_t)));
        if (!codes)
            r = 1;
    }
    // Glyph 0: an empty outline with its Font DICT's default width.
    if (!r)
        r = Forge_setNotdef(face, 0, L.fds[L.fdOf[0]].defaultWidthX);
    for (uint32_t g = 1; g < glyphs && !r; g++) {
        if (CffIndex_getItem(charStrings, g, &s, &e) == CFF_ERR_INDEX_RANGE) {
            // The glyph's character is still 0 at this point. If its code were kept, building the
            // code table would write that 0 over an earlier glyph sharing the code.
            L.encoding[g] = 0; // an empty or broken entry leaves the glyph out, and its code
            continue;
        }
        uint32_t value = 0, fd = 0;
        if ((r = CffCharset_get(L.charset, glyphs, g, &value)) != 0 ||
            (r = CffFdSelect_get(L.fdOf, glyphs, g, &fd)) != 0)
            break;
        uint16_t code = 0;
        if (!top.ros) {
            char name[256];
            // A name-keyed program needs the map even in CID mode, where the string number itself
            // becomes the code. The name is still read then, so a bad string number fails the load
            // in both modes.
            if (!names)
                r = CFF_ERR_GLYPH_NAME;
            else if ((r = sidName(stringIx, value, name, sizeof name)) == 0)
                code = cidMode ? uint16_t(value) : GlyphNames_lookup(names, name, 1);
            if (r)
                break;
            // Stored before cidCodes can replace the code, so the code table gets the character of
            // the name.
            L.glyphChars[g] = code;
            if (cidCodes)
                code = cidCodes[g & 0xFFFF]; // a CID font's plain program: glyph numbers are CIDs
            if (code == 0 && (!cidMode || cidCodes))
                continue; // a name that no code can reach
        } else if (cidCodes) {
            if ((code = cidCodes[value & 0xFFFF]) == 0)
                continue;
        } else {
            // CID mode keys the glyph by CID + 1, Unicode mode by the collection's character
            // (the CID itself without a table); a code of 0 takes glyph 0's place.
            const uint32_t v = value >= 0xFFFE ? 0xFFFF : value + 1;
            code = cidMode ? uint16_t(v) : Cmap_ucs2Value(L.ucs2, v);
        }
        // One charstring at a time in memory.
        uint8_t *charString = nullptr;
        size_t length = 0;
        if ((r = CffIndex_copyItem(charStrings, g, &charString, &length, CFF_ERR_CHARSTRING_END)) == 0)
            r = Cff_addGlyph(code, charString, length, &L.fds[fd], face);
        Pal_Mem_free(charString);
    }
    // This must wait until the glyph loop is done, which fills glyphChars and passes the glyph
    // names to the map that the expert encoding looks them up in.
    if (!r && codes)
        CffEncoding_buildCodeTable(top.encoding, L.encoding, L.glyphChars, glyphs, names, codes);
    if (r) {
        Pal_Mem_free(codes);
        FontFace_destroy(face);
        return r;
    }
    *faceOut = face;
    if (codesOut)
        *codesOut = codes;
    else
        Pal_Mem_free(codes);
    return 0;
}

} // namespace

int Cff_open(Stream *stream, CffFont **out)
{
    *out = nullptr;
    const Bytes b{stream, size_t(Stream_getLength(stream))};
    if (!stream->seek)
        return STREAM_ERR_NO_SEEK;
    uint8_t header[4];
    int r = readAt(b, 0, header, 4, CFF_ERR_HEADER);
    if (r)
        return r;
    auto *f = static_cast<CffFont *>(Pal_Mem_calloc(1, sizeof(CffFont)));
    if (!f)
        return 1;
    f->b = b;
    // Byte 2 of the header gives the position of the Name INDEX. The four INDEXes follow one
    // another without gaps, so each is read at the end of the one before and the order cannot
    // change.
    r = CffIndex_read(&f->nameIx, f->b, header[2]);
    if (!r)
        r = CffIndex_read(&f->topIx, f->b, f->nameIx.end);
    if (!r)
        r = CffIndex_read(&f->stringIx, f->b, f->topIx.end);
    if (!r)
        r = CffIndex_read(&f->globalIx, f->b, f->stringIx.end);
    if (!r)
        r = CffIndex_loadAll(f->b, f->globalIx, &f->global);
    if (r) {
        Cff_close(f);
        return r;
    }
    *out = f;
    return 0;
}

void Cff_close(CffFont *font)
{
    if (!font)
        return;
    // The name count comes from the INDEX, so nameIx must stay unchanged once the list has been
    // made.
    if (font->names)
        for (uint32_t i = 0; i < font->nameIx.count; i++)
            Pal_Mem_free(font->names[i]);
    Pal_Mem_free(font->names);
    CffSubrs_free(&font->global);
    Pal_Mem_free(font);
}

int Cff_getNames(CffFont *font, const char *const **names, int32_t *count)
{
    if (!font->names) {
        const uint32_t n = font->nameIx.count;
        auto **list = static_cast<char **>(Pal_Mem_calloc(n ? n : 1, sizeof(char *)));
        if (!list)
            return 1;
        for (uint32_t i = 0; i < n; i++) {
            // A single unreadable or empty name fails the whole call. The list is stored in the
            // font only when complete, so a later call starts afresh and Cff_close does not meet a
            // partial one.
            uint8_t *name = nullptr;
            size_t length = 0;
            int r = CffIndex_copyItem(font->nameIx, i, &name, &length, CFF_ERR_HEADER);
            list[i] = reinterpret_cast<char *>(name);
            if (r) {
                for (uint32_t k = 0; k < i; k++)
                    Pal_Mem_free(list[k]);
                Pal_Mem_free(list);
                // Running out of memory keeps its code of 1; every other failure is reported as a
                // header error.
                return r == 1 ? 1 : int(CFF_ERR_HEADER);
            }
        }
        font->names = list;
    }
    *names = font->names;
    *count = int32_t(font->nameIx.count);
    return 0;
}

int Cff_getString(const CffFont *font, uint32_t sid, char **out)
{
    *out = nullptr;
    if (sid < 391)
        return CFF_ERR_STRING_SID;
    // Custom strings are numbered from 391, so string number 400 is item 9 of the String INDEX.
    if (sid - 391 >= font->stringIx.count)
        return CFF_ERR_STRING_RANGE;
    uint8_t *copy = nullptr;
    size_t length = 0;
    const int r = CffIndex_copyItem(font->stringIx, sid - 391, &copy, &length, CFF_ERR_STRING_END);
    // An empty or badly placed item counts as a string out of range, so callers see the string
    // error and not the INDEX one.
    if (r)
        return r == CFF_ERR_INDEX_RANGE ? int(CFF_ERR_STRING_RANGE) : r;
    *out = reinterpret_cast<char *>(copy);
    return 0;
}

int Cff_loadFace(CffFont *font, int32_t fontNumber, Engine_Context *engine, GlyphNameMap *names, FontFace **face,
                 char16_t **codes, int cidMode)
{
    *face = nullptr;
    if (codes)
        *codes = nullptr;
    // Refused before the cast, which would turn a negative number into a huge one.
    if (fontNumber < 0)
        return CFF_ERR_INDEX_ITEM;
    return loadFace(font, uint32_t(fontNumber), engine, names, cidMode, nullptr, face, codes);
}

int Cff_loadCidFace(const uint8_t *data, size_t size, Engine_Context *engine, const char16_t *cidCodes,
                    FontFace **face)
{
    *face = nullptr;
    Stream *stream = Stream_openMemory(data, size);
    if (!stream)
        return 1;
    CffFont *font = nullptr;
    GlyphNameMap *names = nullptr;
    int e = Cff_open(stream, &font);
    if (!e)
        e = GlyphNames_createMap(&names);
    if (!e)
        e = loadFace(font, 0, engine, names, 1, cidCodes, face, nullptr);
    GlyphNames_destroyMap(names);
    // The font goes before the stream it borrows. The charstrings have been run into outlines by
    // now, so the face no longer needs either.
    Cff_close(font);
    Stream_close(stream);
    return e;
}

// Reads just enough for the answer, without Cff_open: the String and Global Subr INDEXes are not
// touched, so damage there does not matter. Bits are added to present and none are cleared, so the
// caller must zero it first.
int Cff_cidSet(const uint8_t *data, size_t size, uint8_t *present)
{
    Stream *stream = Stream_openMemory(data, size);
    if (!stream)
        return 1;
    const Bytes b{stream, size};
    CffIndex nameIx, topIx, charStrings;
    TopDict top;
    uint8_t header[4];
    uint16_t *charset = nullptr;
    int r = readAt(b, 0, header, 4, CFF_ERR_HEADER);
    if (!r)
        r = CffIndex_read(&nameIx, b, header[2]);
    if (!r)
        r = CffIndex_read(&topIx, b, nameIx.end);
    if (!r)
        r = readTopDict(b, topIx, 0, &top, &charStrings);
    // After a failure charStrings may not have been filled in, so its count is read only on
    // success.
    const uint32_t glyphs = r ? 0 : charStrings.count;
    if (!r && !(charset = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * (glyphs ? glyphs : 1)))))
        r = 1;
    const int32_t at = top.charset == NO_VALUE ? 0 : top.charset;
    if (!r && top.ros)
        r = at < 0 ? int(CFF_ERR_NO_CHARSET) : CffCharset_read(b, at, glyphs, charset);
    for (uint32_t g = 0; !r && g < glyphs; g++) {
        // Without CIDs the glyph number stands in, as in Cff_loadCidFace. CID 77 sets bit 5 of
        // byte 9, since 77 = 9 * 8 + 5; the mask to 16 bits keeps the byte index at 8,191 or
        // below, within the 8,192 bytes.
        const uint32_t cid = (top.ros ? charset[g] : g) & 0xFFFF;
        present[cid >> 3] = uint8_t(present[cid >> 3] | 1 << (cid & 7));
    }
    Pal_Mem_free(charset);
    Stream_close(stream);
    return r;
}
