// Character-set names, the single-byte and Unicode block converters and the whole-string
// conversions built on them.
#include "charset.h"
#include "charset_units.h"

#include <cstring>

#include "pal_mem.h"

namespace {

// Converts text between character sets, with UTF-16 as the middle form. The block converters share
// one signature: they fill a caller's buffer and report bytes consumed and produced, so a caller
// can resume after a full buffer or a cut character; Charset_findConverter picks one by a pair of
// ids. The whole-string functions allocate their result, run a block converter over the entire
// input and add a terminator. Single-byte sets all run through decodeByTable, and ids from 30 up
// go to Charset_decodeWith and Charset_encodeWith. Names and ids are matched through the tables
// that follow.
struct NameEntry {
    const char *name;
    int id;
};

// Several names may share an id. Charset_name returns the first row with the id, so row order
// decides the preferred name: 21 gives "ISO-8859-8" and 35 gives "GBK".
const NameEntry kNames[] = {
    {"ISO-8859-1", 0},    {"UTF-8", 1},         {"UTF-16", 2},        {"UTF-16LE", 4},      {"UTF-16BE", 3},
    {"windows-874", 7},   {"windows-1250", 8},  {"windows-1251", 9},  {"windows-1252", 10}, {"windows-1253", 11},
    {"windows-1254", 12}, {"windows-1255", 13}, {"windows-1256", 14}, {"windows-1257", 15}, {"windows-1258", 16},
    {"ISO-8859-2", 17},   {"ISO-8859-5", 18},   {"ISO-8859-6", 19},   {"ISO-8859-7", 20},   {"ISO-8859-8", 21},
    {"ISO-8859-8-I", 21}, {"ISO-8859-9", 22},   {"TIS-620", 23},      {"KOI8-R", 24},       {"ISO-2022-kr", 25},
    {"ISO-2022-cn", 26},  {"Big5", 34},         {"windows-950", 34},  {"GBK", 35},          {"windows-936", 35},
    {"GB18030", 35},      {"GB2312-80", 35},    {"GB2312", 35},
};

struct AliasEntry {
    const char *name;
    const char16_t *wide;
};

// Keyed by the spelling that Charset_name returns and compared case-sensitively, so a name changed
// in kNames must be changed here too.
const AliasEntry kAliases[] = {
    {"windows-1252", u"WINDOWS-1252"}, {"ISO-8859-1", u"ISO-8859-1"},     {"windows-932", u"Shift_JIS"},
    {"Shift_JIS", u"Shift_JIS"},       {"Shift-JIS", u"Shift_JIS"},       {"x-sjis", u"Shift_JIS"},
    {"sjis", u"Shift_JIS"},            {"GBK", u"GBK"},                   {"Big5", u"Big5"},
    {"windows-949", u"WINDOWS-949"},   {"EUC-KR", u"WINDOWS-949"},        {"windows-1255", u"WINDOWS-1255"},
    {"windows-1256", u"WINDOWS-1256"}, {"windows-1258", u"WINDOWS-1258"}, {"windows-874", u"WINDOWS-874"},
};

int foldAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Reads wide if it is not null, otherwise narrow. Case is ignored for ASCII letters only, and *id
// is left untouched when no name matches.
int lookupName(const char16_t *wide, const char *narrow, int *id)
{
    for (const NameEntry &e : kNames) {
        size_t i = 0;
        for (;; i++) {
            int a = wide ? wide[i] : (unsigned char)narrow[i];
            int b = (unsigned char)e.name[i];
            if (foldAscii(a) != foldAscii(b))
                break;
            // Both strings end here, since the two characters were equal. A string that ends
            // earlier differs at its zero and leaves the loop, so neither is read past its
            // terminator.
            if (!a) {
                *id = e.id;
                return 0;
            }
        }
    }
    return CHARSET_ERR_UNKNOWN;
}


// Shared loop of every one-byte-to-one-unit decoder.
int decodeByTable(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                  size_t *produced, const uint16_t *table, int tableFrom)
{
    // Capacity is in bytes and each input byte makes one two-byte unit. With 5 bytes of input and
    // 6 of room, 3 are consumed, 6 produced and CHARSET_ERR_FULL returned.
    size_t cap = dstCap / 2, n = srcLen < cap ? srcLen : cap;
    for (size_t i = 0; i < n; i++) {
        uint8_t b = src[i];
        uint16_t u = b;
        // Bytes below tableFrom keep their value as the code point. The table starts at tableFrom,
        // not at byte 0, so the two arguments must agree; without a table these bytes become
        // U+FFFD.
        if (b >= tableFrom)
            u = table ? table[b - tableFrom] : 0xFFFD;
        put16(dst, i, u);
    }
    *consumed = n;
    *produced = n * 2;
    return n < srcLen ? CHARSET_ERR_FULL : 0;
}

int decodeUtf16(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                size_t *produced, int bigEndian)
{
    size_t cap = dstCap / 2, in = 0, out = 0;
    auto unitAt = [&](size_t at) -> uint16_t {
        return bigEndian ? (uint16_t)(src[at] << 8 | src[at + 1]) : (uint16_t)(src[at + 1] << 8 | src[at]);
    };
    int rc = 0;
    // A byte order mark in the expected order is dropped but counted as consumed. A mark in the
    // opposite order does not switch the byte order.
    if (srcLen >= 2 && unitAt(0) == 0xFEFF)
        in = 2;
    while (in + 2 <= srcLen) {
        uint16_t u = unitAt(in);
        if (u >= 0xD800 && u < 0xDC00) {
            // The high surrogate is not consumed, so the caller can pass it again together with
            // the bytes that follow.
            if (in + 4 > srcLen) {
                rc = CHARSET_ERR_INCOMPLETE;
                break;
            }
            uint16_t low = unitAt(in + 2);
            if (low >= 0xDC00 && low < 0xE000) {
                // Room for both halves is checked before either is written, so a full buffer does
                // not split a pair.
                if (out + 2 > cap) {
                    rc = CHARSET_ERR_FULL;
                    break;
                }
                put16(dst, out++, u);
                put16(dst, out++, low);
            } else {
                if (out + 1 > cap) {
                    rc = CHARSET_ERR_FULL;
                    break;
                }
                put16(dst, out++, 0xFFFD);
            }
            in += 4;
            continue;
        }
        if (out + 1 > cap) {
            rc = CHARSET_ERR_FULL;
            break;
        }
        // A low surrogate that reaches this point has no high one before it and becomes U+FFFD.
        put16(dst, out++, (u >= 0xDC00 && u < 0xE000) ? 0xFFFD : u);
        in += 2;
    }
    *consumed = in;
    *produced = out * 2;
    return rc;
}

} // namespace

extern const uint16_t Charset_symbolTable[256];
extern const uint16_t Charset_wingdingsTable[256];
#define kSymbolTable Charset_symbolTable
#define kWingdingsTable Charset_wingdingsTable

const char *Charset_name(int id)
{
    for (const NameEntry &e : kNames)
        if (e.id == id)
            return e.name;
    // Not null for an unknown id, which lets Charset_platformName compare the result directly.
    return "unknown";
}

int Charset_idFromName(const char16_t *name, int *id)
{
    if (!name)
        return CHARSET_ERR_UNKNOWN;
    return lookupName(name, nullptr, id);
}

int Charset_idFromNameA(const char *name, int *id)
{
    if (!name)
        return CHARSET_ERR_UNKNOWN;
    return lookupName(nullptr, name, id);
}

const char16_t *Charset_platformName(int id)
{
    const char *name = Charset_name(id);
    for (const AliasEntry &a : kAliases)
        if (!strcmp(a.name, name))
            return a.wide;
    // Sets without an alias fall back to this name: UTF-8, for example, has no row in kAliases.
    return u"WINDOWS-1252";
}

void Charset_resetState(Charset_State *state)
{
    if (state)
        state->shift = state->flush = 0;
}

const uint16_t *Charset_singleByteTable(int id)
{
    // These tables hold only bytes 0x80 to 0xFF, while the two symbol tables start at byte 0.
    // Charset_toUtf16 chooses tableFrom to match.
    if (id >= 7 && id <= 26)
        return Charset_sbcsTables[id - 7];
    if (id == CHARSET_SYMBOL)
        return kSymbolTable;
    if (id == CHARSET_WINGDINGS)
        return kWingdingsTable;
    return nullptr;
}

int Charset_copyBytes(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                      size_t *produced, Charset_State *, Engine_Context *)
{
    size_t n = srcLen < dstCap ? srcLen : dstCap;
    memcpy(dst, src, n);
    *consumed = *produced = n;
    return srcLen < dstCap ? 0 : CHARSET_ERR_FULL;
}

int Charset_decodeLatin1(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                         size_t *produced, Charset_State *, Engine_Context *)
{
    // A limit of 0x100 is above every byte value, so the table is not consulted and each byte
    // becomes the code point of the same number.
    return decodeByTable(src, srcLen, dst, dstCap, consumed, produced, nullptr, 0x100);
}

int Charset_decodeSymbol(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                         size_t *produced, Charset_State *, Engine_Context *)
{
    return decodeByTable(src, srcLen, dst, dstCap, consumed, produced, kSymbolTable, 0);
}

int Charset_decodeWingdings(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                            size_t *produced, Charset_State *, Engine_Context *)
{
    return decodeByTable(src, srcLen, dst, dstCap, consumed, produced, kWingdingsTable, 0);
}

// Charset_Converter has no id parameter, so each single-byte set needs a function of its own with
// its table fixed inside.
#define SBCS_DECODER(ID)                                                                                        \
    static int decodeSbcs##ID(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed, \
                              size_t *produced, Charset_State *, Engine_Context *)                             \
    {                                                                                                           \
        return decodeByTable(src, srcLen, dst, dstCap, consumed, produced, Charset_sbcsTables[ID - 7], 0x80);   \
    }
SBCS_DECODER(7) SBCS_DECODER(8) SBCS_DECODER(9) SBCS_DECODER(10) SBCS_DECODER(11) SBCS_DECODER(12)
SBCS_DECODER(13) SBCS_DECODER(14) SBCS_DECODER(15) SBCS_DECODER(16) SBCS_DECODER(17) SBCS_DECODER(18)
SBCS_DECODER(19) SBCS_DECODER(20) SBCS_DECODER(21) SBCS_DECODER(22) SBCS_DECODER(23) SBCS_DECODER(24)
SBCS_DECODER(25) SBCS_DECODER(26)

static const Charset_Converter kSbcsDecoders[20] = {
    decodeSbcs7,  decodeSbcs8,  decodeSbcs9,  decodeSbcs10, decodeSbcs11, decodeSbcs12, decodeSbcs13,
    decodeSbcs14, decodeSbcs15, decodeSbcs16, decodeSbcs17, decodeSbcs18, decodeSbcs19, decodeSbcs20,
    decodeSbcs21, decodeSbcs22, decodeSbcs23, decodeSbcs24, decodeSbcs25, decodeSbcs26,
};

// kSbcsDecoders is indexed by id minus 7, so its entries must stay in id order without gaps.
Charset_Converter Charset_singleByteDecoder(int id) { return id >= 7 && id <= 26 ? kSbcsDecoders[id - 7] : nullptr; }

int Charset_decodeUtf8(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, Charset_State *, Engine_Context *)
{
    size_t cap = dstCap / 2, in = 0, out = 0;
    int rc = 0;
    while (in < srcLen) {
        // Each pass writes at least one unit, so room for one is checked here; a surrogate pair
        // checks again for two.
        if (out >= cap) {
            rc = CHARSET_ERR_FULL;
            break;
        }
        uint8_t b = src[in];
        if (b < 0x80) {
            put16(dst, out++, b);
            in++;
            continue;
        }
        int more;
        uint32_t min, cp;
        // A continuation byte without a lead, or 0xFE or 0xFF, costs one byte and gives one
        // U+FFFD.
        if (b < 0xC0 || b >= 0xFE) {
            put16(dst, out++, 0xFFFD);
            in++;
            continue;
        } else if (b < 0xE0) {
            // min is the smallest code point that needs this length. It exposes overlong forms: C0
            // AF decodes to 0x2F, which is below 0x80, and becomes U+FFFD.
            more = 1, min = 0x80, cp = b & 0x1F;
        } else if (b < 0xF0) {
            more = 2, min = 0x800, cp = b & 0x0F;
        } else if (b < 0xF8) {
            more = 3, min = 0x10000, cp = b & 0x07;
        } else if (b < 0xFC) {
            // Five- and six-byte forms are measured only to be skipped whole. Their min is already
            // above 0x10FFFF, so they end as a single U+FFFD.
            more = 4, min = 0x200000, cp = b & 0x03;
        } else {
            more = 5, min = 0x4000000, cp = b & 0x01;
        }
        if (in + 1 + more > srcLen) {
            // Only when the bytes present are all continuations is the sequence merely cut.
            int broken = 0;
            for (size_t k = in + 1; k < srcLen; k++)
                if ((src[k] & 0xC0) != 0x80)
                    broken = 1;
            if (!broken) {
                // The lead byte stays unconsumed, so a streaming caller can join it to the next
                // block.
                rc = CHARSET_ERR_INCOMPLETE;
                break;
            }
        }
        int k = 1;
        for (; k <= more && in + k < srcLen; k++) {
            if ((src[in + k] & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (src[in + k] & 0x3F);
        }
        // Only the bytes before the bad one are dropped, and decoding restarts at the bad one: E2
        // 82 41 gives U+FFFD and then 'A'.
        if (k <= more) {
            put16(dst, out++, 0xFFFD);
            in += k;
            continue;
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
            put16(dst, out++, 0xFFFD);
        } else if (cp >= 0x10000) {
            if (out + 2 > cap) {
                rc = CHARSET_ERR_FULL;
                break;
            }
            // U+1F600 leaves 0xF600, whose upper bits 0x3D and lower ten bits 0x200 make the pair
            // D83D DE00.
            cp -= 0x10000;
            put16(dst, out++, (uint16_t)(0xD800 + (cp >> 10)));
            put16(dst, out++, (uint16_t)(0xDC00 + (cp & 0x3FF)));
        } else {
            put16(dst, out++, (uint16_t)cp);
        }
        in += 1 + more;
    }
    *consumed = in;
    *produced = out * 2;
    return rc;
}

int Charset_decodeUtf16BE(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                          size_t *produced, Charset_State *, Engine_Context *)
{
    return decodeUtf16(src, srcLen, dst, dstCap, consumed, produced, 1);
}

int Charset_decodeUtf16LE(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                          size_t *produced, Charset_State *, Engine_Context *)
{
    return decodeUtf16(src, srcLen, dst, dstCap, consumed, produced, 0);
}

int Charset_encodeLatin1(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                         size_t *produced, Charset_State *, Engine_Context *)
{
    // srcLen counts bytes, and an odd last byte is ignored. Each unit is judged alone, so a
    // surrogate pair becomes two question marks.
    size_t units = srcLen / 2, n = units < dstCap ? units : dstCap;
    for (size_t i = 0; i < n; i++) {
        uint16_t u = get16(src, i);
        dst[i] = u < 256 ? (uint8_t)u : '?';
    }
    *consumed = n * 2;
    *produced = n;
    return n < units ? CHARSET_ERR_FULL : 0;
}

int Charset_encodeUtf8(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, Charset_State *, Engine_Context *)
{
    size_t units = srcLen / 2, in = 0, out = 0;
    int rc = 0;
    while (in < units) {
        uint32_t cp;
        size_t used;
        if (!readCodePoint(src, in, units, &cp, &used)) {
            rc = CHARSET_ERR_INCOMPLETE;
            break;
        }
        // The character is built here first and copied only if all of it fits, so the output does
        // not end in a partial sequence.
        uint8_t buf[4];
        const size_t n = size_t(Plat_utf8Write(cp, buf));
        if (out + n > dstCap) {
            rc = CHARSET_ERR_FULL;
            break;
        }
        memcpy(dst + out, buf, n);
        out += n;
        in += used;
    }
    *consumed = in * 2;
    *produced = out;
    return rc;
}

namespace {

// Each row has UTF-16, id 2, on one side. Other pairs, such as UTF-8 to GBK, have no row and take
// two converters in turn.
struct ConverterRow {
    int from, to;
    Charset_Converter fn;
};

const ConverterRow kConverters[] = {
    {0, 2, Charset_decodeLatin1},     {1, 2, Charset_decodeUtf8},      {3, 2, Charset_decodeUtf16BE},
    {4, 2, Charset_decodeUtf16LE},    {7, 2, decodeSbcs7},             {8, 2, decodeSbcs8},
    {9, 2, decodeSbcs9},              {10, 2, decodeSbcs10},           {11, 2, decodeSbcs11},
    {12, 2, decodeSbcs12},            {13, 2, decodeSbcs13},           {14, 2, decodeSbcs14},
    {15, 2, decodeSbcs15},            {16, 2, decodeSbcs16},           {17, 2, decodeSbcs17},
    {18, 2, decodeSbcs18},            {19, 2, decodeSbcs19},           {20, 2, decodeSbcs20},
    {21, 2, decodeSbcs21},            {22, 2, decodeSbcs22},           {23, 2, decodeSbcs23},
    {24, 2, decodeSbcs24},            {25, 2, decodeSbcs25},           {26, 2, decodeSbcs26},
    {27, 2, Charset_decodeSymbol},    {28, 2, Charset_decodeWingdings}, {34, 2, Charset_decodeBig5},
    {35, 2, Charset_decodeGbk},       {2, 0, Charset_encodeLatin1},    {2, 1, Charset_encodeUtf8},
    {2, 35, Charset_encodeGbk},
};

} // namespace

Charset_Converter Charset_findConverter(int from, int to, Charset_State *state, Charset_Converter current)
{
    Charset_Converter found = nullptr;
    if (from == to) {
        found = Charset_copyBytes;
    } else {
        for (const ConverterRow &r : kConverters)
            if (r.from == from && r.to == to) {
                found = r.fn;
                break;
            }
    }
    // State survives only while the same converter stays in use, so a shift opened in one block
    // carries into the next. Pass the converter now running as current.
    if (state && found != current)
        Charset_resetState(state);
    // Null when no row matches the pair, so callers must test the result before calling it.
    return found;
}

int Charset_toUtf16(const uint8_t *bytes, size_t length, char16_t **out, int id, Engine_Context *ctx)
{
    *out = nullptr;
    if (id < 0 || id > CHARSET_MAX)
        return CHARSET_ERR_UNKNOWN;
    // For CHARSET_UTF16 length counts units, for other ids bytes. One unit per byte is enough for
    // UTF-8 too, where a four-byte sequence makes just two units.
    size_t units = id == CHARSET_UTF16 ? length : length;
    char16_t *s = (char16_t *)Pal_Mem_malloc((units + 1) * sizeof(char16_t));
    if (!s)
        return 1;
    size_t made = 0, consumed = 0, produced = 0;
    int rc = 0;
    Charset_State state = {0, 0};
    uint8_t *dst = (uint8_t *)s;
    size_t cap = units * 2;
    switch (id) {
    case CHARSET_UTF16:
        for (size_t i = 0; i < length; i++)
            s[i] = (char16_t)(bytes[2 * i] | bytes[2 * i + 1] << 8);
        made = length;
        break;
    case CHARSET_UTF16BE: case CHARSET_UTF16LE: case 5: case 29:
        break;
    case CHARSET_ASCII:
        for (size_t i = 0; i < length; i++)
            s[i] = bytes[i] < 0x80 ? bytes[i] : 0xFFFD;
        made = length;
        break;
    case CHARSET_LATIN1:
        rc = Charset_decodeLatin1(bytes, length, dst, cap, &consumed, &produced, &state, ctx);
        made = produced / 2;
        break;
    case CHARSET_UTF8:
        rc = Charset_decodeUtf8(bytes, length, dst, cap, &consumed, &produced, &state, ctx);
        made = produced / 2;
        // The whole input is present, so no more bytes can complete a cut character; it is dropped
        // and the text before it is kept.
        if (rc == CHARSET_ERR_INCOMPLETE)
            rc = 0;
        break;
    default:
        // These sets need the converter set found through ctx. A missing table is reported as an
        // unknown set, the same result as for an id out of range.
        if (id >= CHARSET_DBCS) {
            rc = Charset_decodeWith(bytes, length, dst, cap, &consumed, &produced, id, &state, ctx);
            made = produced / 2;
            if (rc == CHARSET_ERR_INCOMPLETE)
                rc = 0;
            else if (rc == CHARSET_ERR_NO_TABLE)
                rc = CHARSET_ERR_UNKNOWN;
        } else {
            const uint16_t *table = Charset_singleByteTable(id);
            // Ids 27 and 28 map all 256 bytes, while 7 to 26 map only the upper half and keep
            // ASCII as it is.
            rc = decodeByTable(bytes, length, dst, cap, &consumed, &produced, table, id >= 27 ? 0 : 0x80);
            made = produced / 2;
        }
        break;
    }
    // No partial text is returned on failure; *out stays null. On success the caller owns the
    // buffer and releases it with Pal_Mem_free.
    if (rc) {
        Pal_Mem_free(s);
        return rc;
    }
    s[made] = 0;
    *out = s;
    return 0;
}

int Charset_cstrToUtf16(const char *text, char16_t **out, int id, Engine_Context *ctx)
{
    // Null counts as empty text, so the caller still receives an allocated, terminated string.
    if (!text)
        text = "";
    return Charset_toUtf16((const uint8_t *)text, strlen(text), out, id, ctx);
}

int Charset_fromUtf16N(const char16_t *text, size_t units, char **out, int id, Engine_Context *ctx)
{
    *out = nullptr;
    if (!text)
        return 8;
    if (id < 0 || id > CHARSET_MAX)
        return CHARSET_ERR_UNKNOWN;
    // Targets 2 to 29 are not encoded here. They return 0 with an allocated empty string, which
    // the caller frees like any other.
    if (id != CHARSET_LATIN1 && id != CHARSET_UTF8 && id < CHARSET_DBCS) {
        char *empty = (char *)Pal_Mem_malloc(1);
        if (!empty)
            return 1;
        *empty = 0;
        *out = empty;
        return 0;
    }
    size_t size;
    if (id == CHARSET_UTF8) {
        size = 0;
        // Counts the exact UTF-8 size. A pair takes 4 bytes, and a lone surrogate takes 3, the
        // length of U+FFFD; U+00E9 followed by U+20AC needs 2 + 3, plus 1 for the terminator.
        for (size_t i = 0; i < units; i++) {
            uint16_t u = text[i];
            if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
                size += 4;
                i++;
            } else {
                size += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
            }
        }
        size += 1;
    } else {
        // Worst-case bytes per unit. ISO-2022-JP may need a three-byte escape before each two-byte
        // code, and the extra unit leaves room for the closing escape and the terminator.
        size_t factor = id == CHARSET_LATIN1 ? 1 : id == CHARSET_ISO_2022_JP ? 5 : id == CHARSET_GBK ? 4 : 2;
        size = (units + 1) * factor;
    }
    char *s = (char *)Pal_Mem_malloc(size);
    if (!s)
        return 1;
    size_t consumed = 0, produced = 0;
    // The second word is 1 because the whole text is passed in one call, so a shift still open
    // must be closed at its end.
    Charset_State state = {0, 1};
    int rc;
    const uint8_t *src = (const uint8_t *)text;
    if (id == CHARSET_LATIN1)
        rc = Charset_encodeLatin1(src, units * 2, (uint8_t *)s, size - 1, &consumed, &produced, &state, ctx);
    else if (id == CHARSET_UTF8)
        rc = Charset_encodeUtf8(src, units * 2, (uint8_t *)s, size - 1, &consumed, &produced, &state, ctx);
    else
        rc = Charset_encodeWith(text, units * 2, (uint8_t *)s, size - 1, &consumed, &produced, id, &state, ctx);
    if (rc == CHARSET_ERR_INCOMPLETE) {
        // A trailing high surrogate stands for nothing the target can hold.
        rc = 0;
        // The size count already reserved these 3 bytes: a lone D800 gives size 4 and produced 0,
        // so they fit exactly before the terminator. Targets other than UTF-8 simply lose the
        // surrogate.
        if (produced < size - 1 && id == CHARSET_UTF8 && produced + 3 <= size - 1) {
            memcpy(s + produced, "\xEF\xBF\xBD", 3);
            produced += 3;
        }
    }
    // Other encoder failures are folded into one code, so callers cannot tell a full buffer from a
    // missing table.
    if (rc) {
        Pal_Mem_free(s);
        return CHARSET_ERR_UNKNOWN;
    }
    s[produced] = 0;
    *out = s;
    return 0;
}

int Charset_fromUtf16(const char16_t *text, char **out, int id, Engine_Context *ctx)
{
    if (!text) {
        *out = nullptr;
        return 8;
    }
    size_t n = 0;
    // Text ends at the first zero unit; to convert text that contains zeros, call
    // Charset_fromUtf16N with a count.
    while (text[n])
        n++;
    return Charset_fromUtf16N(text, n, out, id, ctx);
}

int Charset_convert(const uint8_t *bytes, size_t length, int from, char **out, int to, Engine_Context *ctx)
{
    *out = nullptr;
    char16_t *wide = nullptr;
    int rc = Charset_toUtf16(bytes, length, &wide, from, ctx);
    if (rc)
        return rc;
    // The length found in the first step is not passed on, so conversion ends at the first zero
    // character of the input.
    rc = Charset_fromUtf16(wide, out, to, ctx);
    // The middle string is freed whether or not the second step succeeded; if the first step
    // failed, there was none to free.
    Pal_Mem_free(wide);
    return rc;
}

int Charset_convertC(const char *text, int from, char **out, int to, Engine_Context *ctx)
{
    if (!text)
        text = "";
    return Charset_convert((const uint8_t *)text, strlen(text), from, out, to, ctx);
}
