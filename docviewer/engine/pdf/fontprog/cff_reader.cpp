// The tables of a compact font program: header, INDEXes, Top, Font and Private DICTs, charsets,
// encodings and FDSelect, read from the program's bytes into a synthesised face whose glyphs
// come from the Type 2 interpreter. Every offset is checked against the data before it is used.
#include "cff_data.h"
#include "cff_font.h"
#include "pdf_glyphnames.h"

#include "font_faces.h"
#include "font_internal.h"
#include "pal_mem.h"
#include "pdf_encodings_data.h"

#include <cmath>
#include <cstring>

namespace {

enum { DICT_STACK = 48, NO_VALUE = -1 };

struct Bytes {
    const uint8_t *data;
    size_t size;
};

struct CffIndex {
    Bytes b; /* the program; its size is the limit */
    uint32_t count;
    uint32_t offSize;
    size_t offsets; /* position of the first offset */
    size_t base;    /* data base: offsets are added to this */
    size_t end;     /* end position of the INDEX */
};

uint32_t readOffset(const uint8_t *p, uint32_t size)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < size; i++)
        v = v << 8 | p[i];
    return v;
}

int CffIndex_read(CffIndex *ix, const Bytes &b, size_t offset)
{
    memset(ix, 0, sizeof *ix);
    ix->b = b;
    if (offset > b.size || b.size - offset < 2)
        return CFF_ERR_INDEX_FIT;
    ix->count = uint32_t(b.data[offset] << 8 | b.data[offset + 1]);
    if (ix->count == 0) {
        ix->end = offset + 2;
        return 0;
    }
    if (b.size - offset < 3)
        return CFF_ERR_INDEX_DATA;
    ix->offSize = b.data[offset + 2];
    if (ix->offSize < 1 || ix->offSize > 4)
        return CFF_ERR_INDEX_OFFSIZE;
    ix->offsets = offset + 3;
    const uint64_t table = uint64_t(ix->count + 1) * ix->offSize;
    if (table > b.size - ix->offsets)
        return CFF_ERR_INDEX_DATA;
    ix->base = ix->offsets + size_t(table) - 1;
    const uint64_t last = readOffset(b.data + ix->offsets + size_t(ix->count) * ix->offSize, ix->offSize);
    if (last > b.size - ix->base)
        return CFF_ERR_INDEX_FIT;
    ix->end = ix->base + size_t(last);
    return 0;
}

int CffIndex_getItem(const CffIndex &ix, uint32_t i, size_t *start, size_t *end)
{
    if (i >= ix.count)
        return CFF_ERR_INDEX_ITEM;
    const uint64_t s = ix.base + uint64_t(readOffset(ix.b.data + ix.offsets + size_t(i) * ix.offSize, ix.offSize));
    const uint64_t e = ix.base + uint64_t(readOffset(ix.b.data + ix.offsets + size_t(i + 1) * ix.offSize, ix.offSize));
    if (!(s < e && e <= ix.end) || s <= ix.base)
        return CFF_ERR_INDEX_RANGE;
    *start = size_t(s);
    *end = size_t(e);
    return 0;
}

// All items of an INDEX as subroutines (offsets into the program).
int CffIndex_loadAll(const Bytes &b, const CffIndex &ix, CffSubrs *out)
{
    out->data = b.data;
    out->count = 0;
    out->start = nullptr;
    if (ix.count == 0)
        return 0;
    auto *starts = static_cast<uint32_t *>(Pal_Mem_malloc(sizeof(uint32_t) * (size_t(ix.count) + 1)));
    if (!starts)
        return 1;
    for (uint32_t i = 0; i <= ix.count; i++) {
        uint64_t v = ix.base + uint64_t(readOffset(b.data + ix.offsets + size_t(i) * ix.offSize, ix.offSize));
        // Offsets out of order or past the INDEX become empty subroutines, which calls refuse.
        if (v > ix.end || v <= ix.base)
            v = i ? starts[i - 1] : ix.base + 1;
        if (i && v < starts[i - 1])
            v = starts[i - 1];
        starts[i] = uint32_t(v);
    }
    out->start = starts;
    out->count = int32_t(ix.count);
    return 0;
}

struct Operand {
    bool real;
    int32_t i;
    float f;
    float number() const { return real ? f : float(i); }
};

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

int readReal(const Bytes &b, size_t *pos, size_t end, float *out)
{
    uint32_t mantissa = 0;
    int32_t exponent = 0, expValue = 0;
    int phase = 0; /* 0 integer part, 1 after the point, 2 exponent digits */
    bool negative = false, negExp = false, any = false;
    for (;;) {
        if (*pos >= end)
            return CFF_ERR_DICT_END;
        const uint8_t byte = b.data[(*pos)++];
        for (int half = 0; half < 2; half++) {
            const int nib = half ? byte & 0xF : byte >> 4;
            if (nib <= 9) {
                any = true;
                if (phase == 2) {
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

// One DICT: calls handle for every operator with the operands before it.
template <typename Handler> int CffDict_parse(const Bytes &b, size_t start, size_t end, Handler handle)
{
    if (start > end || end > b.size)
        return CFF_ERR_DICT_END;
    Operand ops[DICT_STACK];
    int32_t n = 0;
    size_t p = start;
    while (p < end) {
        const uint8_t v = b.data[p++];
        Operand o{false, 0, 0};
        if (v >= 32 && v <= 246) {
            o.i = int32_t(v) - 139;
        } else if (v >= 247 && v <= 254) {
            if (p >= end)
                return CFF_ERR_DICT_END;
            const int32_t w = int32_t(v < 251 ? v - 247 : v - 251) * 256 + b.data[p++] + 108;
            o.i = v < 251 ? w : -w;
        } else if (v == 28) {
            if (p + 2 > end)
                return CFF_ERR_DICT_END;
            o.i = int16_t(uint16_t(b.data[p] << 8 | b.data[p + 1]));
            p += 2;
        } else if (v == 29) {
            if (p + 4 > end)
                return CFF_ERR_DICT_END;
            o.i = int32_t(readOffset(b.data + p, 4));
            p += 4;
        } else if (v == 30) {
            o.real = true;
            const int r = readReal(b, &p, end, &o.f);
            if (r)
                return r;
        } else {
            int op = v;
            if (v == 12) {
                if (p >= end)
                    return CFF_ERR_DICT_END;
                op = 0x100 + b.data[p++];
            }
            const int r = handle(op, ops, n);
            if (r)
                return r;
            n = 0;
            continue;
        }
        if (n >= DICT_STACK)
            return CFF_ERR_DICT_STACK;
        ops[n++] = o;
    }
    return 0;
}

bool oneInt(const Operand *o, int32_t n) { return n == 1 && !o[0].real; }

struct TopDict {
    bool ros = false;
    int32_t orderingSid = 0;
    int32_t charStrings = NO_VALUE, fdArray = NO_VALUE, fdSelect = NO_VALUE, charset = NO_VALUE, encoding = NO_VALUE;
    bool hasPrivate = false;
    int32_t privateSize = 0, privateOffset = 0;
    uint32_t unitsPerEm = 1000;
    float matrix[6] = {1, 0, 0, 1, 0, 0};
};

int CffDict_loadTop(const Bytes &b, size_t start, size_t end, TopDict *t)
{
    return CffDict_parse(b, start, end, [t](int op, const Operand *o, int32_t n) -> int {
        switch (op) {
        case 15: case 16: case 17: case 0x124: case 0x125: {
            if (!oneInt(o, n))
                return CFF_ERR_DICT_OPERANDS;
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
            if (n != 6)
                return 0;
            float m = 0;
            for (int i = 0; i < 6; i++)
                m = std::fmax(m, std::fabs(o[i].number()));
            if (m > 0 && std::isfinite(m)) {
                const float units = 1.0f / m;
                t->unitsPerEm = units >= 1 && units < 65535 ? uint32_t(units) : 1000;
                for (int i = 0; i < 6; i++)
                    t->matrix[i] = o[i].number() / m;
            }
            return 0;
        }
        default:
            if (op <= 5 || op == 13 || op == 14 || (op >= 0x100 && op <= 0x106) || op == 0x108 ||
                (op >= 0x114 && op <= 0x117) || (op >= 0x11F && op <= 0x123) || op == 0x126)
                return 0;
            return CFF_ERR_TOP_OPERATOR;
        }
    });
}

struct PrivateDict {
    int32_t subrs = NO_VALUE;
    int32_t defaultWidthX = 0, nominalWidthX = 0;
};

int CffDict_loadPrivate(const Bytes &b, size_t start, size_t end, PrivateDict *pd)
{
    return CffDict_parse(b, start, end, [pd](int op, const Operand *o, int32_t n) -> int {
        switch (op) {
        case 19: case 20: case 21:
            if (!oneInt(o, n))
                return CFF_ERR_DICT_OPERANDS;
            (op == 19 ? pd->subrs : op == 20 ? pd->defaultWidthX : pd->nominalWidthX) = o[0].i;
            return 0;
        default:
            if ((op >= 6 && op <= 11) || (op >= 0x109 && op <= 0x10F) || (op >= 0x111 && op <= 0x113))
                return 0;
            return CFF_ERR_PRIVATE_OPERATOR;
        }
    });
}

// A Private DICT at (size, offset) into a Font-DICT record (its Subrs loaded).
int loadPrivate(const Bytes &b, const TopDict &t, CffFdInfo *fd)
{
    if (t.privateOffset < 0 || t.privateSize < 0 || size_t(t.privateOffset) > b.size ||
        size_t(t.privateSize) > b.size - size_t(t.privateOffset))
        return CFF_ERR_DICT_END;
    PrivateDict pd;
    const size_t start = size_t(t.privateOffset);
    int r = CffDict_loadPrivate(b, start, start + size_t(t.privateSize), &pd);
    if (r)
        return r;
    fd->defaultWidthX = pd.defaultWidthX;
    fd->nominalWidthX = pd.nominalWidthX;
    if (pd.subrs != NO_VALUE) {
        const int64_t at = int64_t(start) + pd.subrs;
        if (at < 0 || at > int64_t(b.size))
            return CFF_ERR_INDEX_FIT;
        CffIndex ix;
        if ((r = CffIndex_read(&ix, b, size_t(at))) != 0)
            return r;
        return CffIndex_loadAll(b, ix, &fd->local);
    }
    return 0;
}

// One string or CID per glyph.
int CffCharset_read(const Bytes &b, int32_t offset, uint32_t glyphs, uint16_t *out)
{
    memset(out, 0, sizeof(uint16_t) * glyphs);
    if (offset >= 0 && offset <= 2) {
        const uint16_t *table = offset == 1 ? kCffExpertCharset : offset == 2 ? kCffExpertSubsetCharset : nullptr;
        const uint32_t length = offset == 1 ? uint32_t(kCffExpertCharsetCount)
                                : offset == 2 ? uint32_t(kCffExpertSubsetCharsetCount) : 391;
        for (uint32_t g = 0; g < glyphs && g < length; g++)
            out[g] = table ? table[g] : uint16_t(g);
        return 0;
    }
    if (size_t(offset) >= b.size)
        return CFF_ERR_CHARSET_END;
    size_t p = size_t(offset);
    const uint8_t format = b.data[p++];
    if (format > 2)
        return CFF_ERR_CHARSET_FORMAT;
    uint32_t g = 1;
    while (g < glyphs) {
        if (format == 0) {
            if (p + 2 > b.size)
                return CFF_ERR_CHARSET_END;
            out[g++] = uint16_t(b.data[p] << 8 | b.data[p + 1]);
            p += 2;
            continue;
        }
        const size_t need = format == 1 ? 3 : 4;
        if (p + need > b.size)
            return CFF_ERR_CHARSET_END;
        uint32_t first = uint32_t(b.data[p] << 8 | b.data[p + 1]);
        const uint32_t more = format == 1 ? b.data[p + 2] : uint32_t(b.data[p + 2] << 8 | b.data[p + 3]);
        p += need;
        for (uint32_t k = 0; k <= more && g < glyphs; k++)
            out[g++] = uint16_t(first++);
    }
    return 0;
}

// One code per glyph of a custom encoding (0: none); nothing for the predefined ones.
int CffEncoding_read(const Bytes &b, int32_t offset, uint32_t glyphs, uint8_t *codes)
{
    memset(codes, 0, glyphs);
    if (offset == 0 || offset == 1)
        return 0;
    if (offset < 0 || size_t(offset) >= b.size)
        return CFF_ERR_ENCODING_END;
    size_t p = size_t(offset);
    const uint8_t format = b.data[p++] & 0x7F;
    if (format > 1)
        return CFF_ERR_ENCODING_FORMAT;
    if (p >= b.size)
        return CFF_ERR_ENCODING_END;
    const uint32_t n = b.data[p++];
    uint32_t g = 1;
    if (format == 0) {
        if (n > glyphs - 1)
            return CFF_ERR_ENCODING_COUNT;
        if (p + n > b.size)
            return CFF_ERR_ENCODING_END;
        for (uint32_t i = 0; i < n; i++)
            codes[g++] = b.data[p + i];
        return 0;
    }
    for (uint32_t r = 0; r < n; r++) {
        if (p + 2 > b.size)
            return CFF_ERR_ENCODING_END;
        uint32_t code = b.data[p];
        const uint32_t more = b.data[p + 1];
        p += 2;
        for (uint32_t k = 0; k <= more; k++) {
            if (g >= glyphs)
                return CFF_ERR_ENCODING_COUNT;
            codes[g++] = uint8_t(code++ & 0xFF);
        }
    }
    return 0;
}

int CffFdSelect_read(const Bytes &b, int32_t offset, uint32_t glyphs, uint8_t *out)
{
    if (offset < 0 || size_t(offset) >= b.size)
        return CFF_ERR_FDSELECT_END;
    size_t p = size_t(offset);
    const uint8_t format = b.data[p++];
    if (format == 0) {
        if (b.size - p < glyphs)
            return CFF_ERR_FDSELECT_END;
        memcpy(out, b.data + p, glyphs);
        return 0;
    }
    if (format != 3)
        return CFF_ERR_FDSELECT_FORMAT;
    if (p + 2 > b.size)
        return CFF_ERR_FDSELECT_END;
    const uint32_t ranges = uint32_t(b.data[p] << 8 | b.data[p + 1]);
    p += 2;
    if (uint64_t(ranges) * 3 + 2 > b.size - p)
        return CFF_ERR_FDSELECT_END;
    for (uint32_t r = 0; r < ranges; r++, p += 3) {
        const uint32_t first = uint32_t(b.data[p] << 8 | b.data[p + 1]);
        const uint32_t next = uint32_t(b.data[p + 3] << 8 | b.data[p + 4]);
        if ((r == 0 && first != 0) || next <= first || next > glyphs)
            return CFF_ERR_FDSELECT_RANGES;
        memset(out + first, b.data[p + 2], next - first);
    }
    const uint32_t sentinel = uint32_t(b.data[p] << 8 | b.data[p + 1]);
    if (sentinel != glyphs || ranges == 0)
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
    const size_t n = e - s < length - 1 ? e - s : length - 1;
    memcpy(buffer, strings.b.data + s, n);
    buffer[n] = 0;
    return 0;
}

struct Loaded {
    CffFdInfo *fds = nullptr;
    int32_t fdCount = 0;
    uint16_t *charset = nullptr;
    uint8_t *fdOf = nullptr;
    uint8_t *encoding = nullptr;
    char16_t *glyphChars = nullptr; /* each glyph's character, for the code table */
    ~Loaded()
    {
        for (int32_t i = 0; i < fdCount; i++)
            Pal_Mem_free(const_cast<uint32_t *>(fds[i].local.start));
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
        for (uint32_t g = 1; g < glyphs; g++)
            if (glyphCodes[g])
                table[glyphCodes[g]] = glyphChars[g];
    }
}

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

// Font n's Top DICT and its CharStrings INDEX.
int readTopDict(const Bytes &b, const CffIndex &topIx, uint32_t n, TopDict *top, CffIndex *charStrings)
{
    size_t s = 0, e = 0;
    int r = CffIndex_getItem(topIx, n, &s, &e);
    if (!r)
        r = CffDict_loadTop(b, s, e, top);
    if (r)
        return r;
    if (top->charStrings == NO_VALUE)
        return CFF_ERR_NO_CHARSTRINGS;
    if (top->charStrings < 0)
        return CFF_ERR_INDEX_FIT;
    return CffIndex_read(charStrings, b, size_t(top->charStrings));
}

} // namespace

struct CffFont {
    Bytes b;
    CffIndex nameIx, topIx, stringIx, globalIx;
    CffSubrs global;
    char **names; /* made on first request */
};

namespace {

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
            CffFdInfo *fd = &L.fds[L.fdCount++];
            if ((r = CffIndex_getItem(fdIx, i, &s, &e)) != 0 || (r = CffDict_loadTop(b, s, e, &fdDict)) != 0)
                return r;
            if (!fdDict.hasPrivate)
                return CFF_ERR_FD_PRIVATE;
            const float k = float(top.unitsPerEm) / float(fdDict.unitsPerEm);
            for (int j = 0; j < 6; j++)
                fd->matrix[j] = fdDict.matrix[j] * k;
            fd->global = &font->global;
            if ((r = loadPrivate(b, fdDict, fd)) != 0)
                return r;
        }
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
    if (CffIndex_getItem(font->nameIx, fontNumber, &s, &e) == 0) {
        const size_t n = e - s < sizeof fontName - 1 ? e - s : sizeof fontName - 1;
        memcpy(fontName, b.data + s, n);
        fontName[n] = 0;
    }
    FontFace *face = nullptr;
    if ((r = Forge_createFace(engine, fontName, uint16_t(top.unitsPerEm), 1, &face)) != 0)
        return r;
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
        if (CffIndex_getItem(charStrings, g, &s, &e)) {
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
            if (!names)
                r = CFF_ERR_GLYPH_NAME;
            else if ((r = sidName(stringIx, value, name, sizeof name)) == 0)
                code = cidMode ? uint16_t(value) : GlyphNames_lookup(names, name, 1);
            if (r)
                break;
            L.glyphChars[g] = code;
            if (cidCodes)
                code = cidCodes[g & 0xFFFF]; // a CID font's plain program: glyph numbers are CIDs
            if (code == 0 && (!cidMode || cidCodes))
                continue; // a name that no code can reach
        } else if (cidCodes) {
            if ((code = cidCodes[value & 0xFFFF]) == 0)
                continue;
        } else {
            code = value >= 0xFFFE ? 0xFFFF : uint16_t(value + 1);
        }
        r = Cff_addGlyph(code, b.data + s, e - s, &L.fds[fd], face);
    }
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

int Cff_open(const uint8_t *data, size_t size, CffFont **out)
{
    *out = nullptr;
    if (size < 4)
        return CFF_ERR_HEADER;
    auto *f = static_cast<CffFont *>(Pal_Mem_calloc(1, sizeof(CffFont)));
    if (!f)
        return 1;
    f->b = Bytes{data, size};
    int r = CffIndex_read(&f->nameIx, f->b, data[2]);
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
    if (font->names)
        for (uint32_t i = 0; i < font->nameIx.count; i++)
            Pal_Mem_free(font->names[i]);
    Pal_Mem_free(font->names);
    Pal_Mem_free(const_cast<uint32_t *>(font->global.start));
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
            size_t s = 0, e = 0;
            int r = CffIndex_getItem(font->nameIx, i, &s, &e);
            if (!r && !(list[i] = static_cast<char *>(Pal_Mem_malloc(e - s + 1))))
                r = 1;
            if (r) {
                for (uint32_t k = 0; k < i; k++)
                    Pal_Mem_free(list[k]);
                Pal_Mem_free(list);
                return r == 1 ? 1 : int(CFF_ERR_HEADER);
            }
            memcpy(list[i], font->b.data + s, e - s);
            list[i][e - s] = 0;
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
    size_t s = 0, e = 0;
    if (CffIndex_getItem(font->stringIx, sid - 391, &s, &e))
        return CFF_ERR_STRING_RANGE;
    char *copy = static_cast<char *>(Pal_Mem_malloc(e - s + 1));
    if (!copy)
        return 1;
    memcpy(copy, font->b.data + s, e - s);
    copy[e - s] = 0;
    *out = copy;
    return 0;
}

int Cff_loadFace(CffFont *font, int32_t fontNumber, Engine_Context *engine, GlyphNameMap *names, FontFace **face,
                 char16_t **codes, int cidMode)
{
    *face = nullptr;
    if (codes)
        *codes = nullptr;
    if (fontNumber < 0)
        return CFF_ERR_INDEX_ITEM;
    return loadFace(font, uint32_t(fontNumber), engine, names, cidMode, nullptr, face, codes);
}

int Cff_loadCidFace(const uint8_t *data, size_t size, Engine_Context *engine, const char16_t *cidCodes,
                    FontFace **face)
{
    *face = nullptr;
    CffFont *font = nullptr;
    GlyphNameMap *names = nullptr;
    int e = Cff_open(data, size, &font);
    if (!e)
        e = GlyphNames_createMap(&names);
    if (!e)
        e = loadFace(font, 0, engine, names, 1, cidCodes, face, nullptr);
    GlyphNames_destroyMap(names);
    Cff_close(font);
    return e;
}

int Cff_cidSet(const uint8_t *data, size_t size, uint8_t *present)
{
    const Bytes b{data, size};
    if (size < 4)
        return CFF_ERR_HEADER;
    CffIndex nameIx, topIx, charStrings;
    TopDict top;
    int r = CffIndex_read(&nameIx, b, data[2]);
    if (!r)
        r = CffIndex_read(&topIx, b, nameIx.end);
    if (!r)
        r = readTopDict(b, topIx, 0, &top, &charStrings);
    if (r)
        return r;
    const uint32_t glyphs = charStrings.count;
    auto *charset = static_cast<uint16_t *>(Pal_Mem_malloc(sizeof(uint16_t) * (glyphs ? glyphs : 1)));
    if (!charset)
        return 1;
    const int32_t at = top.charset == NO_VALUE ? 0 : top.charset;
    if (top.ros)
        r = at < 0 ? int(CFF_ERR_NO_CHARSET) : CffCharset_read(b, at, glyphs, charset);
    for (uint32_t g = 0; !r && g < glyphs; g++) {
        const uint32_t cid = (top.ros ? charset[g] : g) & 0xFFFF;
        present[cid >> 3] = uint8_t(present[cid >> 3] | 1 << (cid & 7));
    }
    Pal_Mem_free(charset);
    return r;
}
