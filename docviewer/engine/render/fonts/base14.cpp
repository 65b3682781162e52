// Base-14 metrics: the widths and kerning of the fourteen standard PostScript fonts, read from
// "psbase14.bfm" in the font folder, and the synthesis-metrics faces that lend them to the best
// system face, so that a document naming such a font keeps the layout it was made for.
#include <cstring>

#include "font_internal.h"
#include "font_reader.h"
#include "inflate.h"
#include "pal_mem.h"
#include "url.h"

namespace {

// The header is two 16-bit words and 21 directory entries of three 16-bit words each: 4 + 6 * 21 =
// 130 bytes. Widths are in units of 1/16384 em, so 9830 is 600 thousandths (600 * 16384 / 1000).
enum {
    ENTRY_COUNT = 14,
    DIR_COUNT = 21,
    HEADER_SIZE = 4 + 6 * DIR_COUNT,
    COURIER_WIDTH = 9830,
    FALLBACK_WIDTH = 9830,
    CLASS_TEXT = 0,
    CLASS_SYMBOL = 1,
    CLASS_DINGBATS = 2
};

const char *const kNames[ENTRY_COUNT] = {
    "Courier",          "Courier-Bold",          "Courier-Oblique", "Courier-BoldOblique", "Helvetica",
    "Helvetica-Bold",   "Helvetica-Oblique",     "Helvetica-BoldOblique", "Symbol",        "Times-Roman",
    "Times-Bold",       "Times-Italic",          "Times-BoldItalic", "ZapfDingBats"};

// One row per name in kNames, in the same order and in 1/16384 em. FontFace_createSynthesisMetrics
// reads a row as four bounding box values, underline position, underline thickness, ascent and
// descent.
const int32_t kMetrics[ENTRY_COUNT][8] = {
    {-376, -4096, 11714, 13189, -1638, 819, 10305, -2572},  {-1851, -4096, 12271, 13123, -1638, 819, 10305, -2572},
    {-442, -4096, 13910, 13189, -1638, 819, 10305, -2572},  {-933, -4096, 14237, 13123, -1638, 819, 10305, -2572},
    {-2719, -3686, 16384, 15253, -1638, 819, 11763, -3391}, {-2785, -3735, 16433, 15761, -1638, 819, 11763, -3391},
    {-2785, -3686, 18284, 15253, -1638, 819, 11763, -3391}, {-2850, -3735, 18251, 15761, -1638, 819, 11763, -3391},
    {-2949, -4800, 17858, 16547, -1638, 819, 11190, -3555}, {-2752, -3571, 16384, 14712, -1638, 819, 11190, -3555},
    {-2752, -3571, 16384, 15319, -1638, 819, 11190, -3555}, {-2768, -3555, 16547, 14467, -1638, 819, 11190, -3555},
    {-3276, -3571, 16318, 15089, -1638, 819, 11190, -3555}, {-16, -2342, 16072, 13434, -1638, 819, 11190, -3555}};

// Directory entries of each family's width and kerning indices (0: none).
const int kWidthEntry[ENTRY_COUNT] = {0, 0, 0, 0, 15, 17, 15, 17, 19, 7, 11, 9, 13, 20};
// 0 can stand for none because directory entry 0 is the shared width list. Upright and oblique
// Helvetica name the same entries, yet each inflates its own copy. Symbol and the dingbats have no
// kerning.
const int kKernEntry[ENTRY_COUNT] = {0, 0, 0, 0, 16, 18, 16, 18, 0, 8, 12, 10, 14, 0};

// ZapfDingbats: Unicode ranges (first, last) and the font's own code of the first.
const struct {
    // Rows must stay in ascending order without overlap, because ownCode searches them by halves.
    // A row maps by offset: 0x2462 lies 2 after 0x2460, so its own code is 0xAC + 2 = 0xAE.
    uint16_t first, last;
    uint8_t own;
} kDingbats[] = {
    {0x0020, 0x0020, 0x20}, {0x2192, 0x2192, 0xD5}, {0x2194, 0x2194, 0xD6}, {0x2195, 0x2195, 0xD7},
    {0x2460, 0x2469, 0xAC}, {0x25A0, 0x25A0, 0x6E}, {0x25B2, 0x25B2, 0x73}, {0x25BC, 0x25BC, 0x74},
    {0x25C6, 0x25C6, 0x75}, {0x25CF, 0x25CF, 0x6C}, {0x25D7, 0x25D7, 0x77}, {0x2605, 0x2605, 0x48},
    {0x260E, 0x260E, 0x25}, {0x261B, 0x261B, 0x2A}, {0x261E, 0x261E, 0x2B}, {0x2660, 0x2660, 0xAB},
    {0x2663, 0x2663, 0xA8}, {0x2665, 0x2665, 0xAA}, {0x2666, 0x2666, 0xA9}, {0x2701, 0x2704, 0x21},
    {0x2706, 0x2709, 0x26}, {0x270C, 0x2727, 0x2C}, {0x2729, 0x274B, 0x49}, {0x274D, 0x274D, 0x6D},
    {0x274F, 0x274F, 0x6F}, {0x2750, 0x2752, 0x70}, {0x2756, 0x2756, 0x76}, {0x2758, 0x275E, 0x78},
    {0x2761, 0x2767, 0xA1}, {0x2768, 0x2775, 0x80}, {0x2776, 0x27AF, 0xB6}, {0x27B1, 0x27BE, 0xF1},
    {0xF8D7, 0xF8E4, 0x80}};

// Symbol: Unicode ranges (first, last) of its glyphs and its own code of the first, with the
// standard characters drawn for its private-use ones (see the text mapping's stand-ins). Codes
// up to 255 are Symbol's own.
const struct {
    // Ascending and without overlap, as ownCode needs. A row ends wherever the font's codes stop
    // running in step with Unicode: 0x0391 and 0x0392 give 0x41 and 0x42, but 0x0393 gives 0x47
    // and needs its own row.
    uint16_t first, last;
    uint8_t own;
} kSymbol[] = {
    {0x0192, 0x0192, 0xA6}, {0x0391, 0x0392, 0x41}, {0x0393, 0x0393, 0x47}, {0x0395, 0x0395, 0x45},
    {0x0396, 0x0396, 0x5A}, {0x0397, 0x0397, 0x48}, {0x0398, 0x0398, 0x51}, {0x0399, 0x0399, 0x49},
    {0x039A, 0x039D, 0x4B}, {0x039E, 0x039E, 0x58}, {0x039F, 0x03A0, 0x4F}, {0x03A1, 0x03A1, 0x52},
    {0x03A3, 0x03A5, 0x53}, {0x03A6, 0x03A6, 0x46}, {0x03A7, 0x03A7, 0x43}, {0x03A8, 0x03A8, 0x59},
    {0x03B1, 0x03B2, 0x61}, {0x03B3, 0x03B3, 0x67}, {0x03B4, 0x03B5, 0x64}, {0x03B6, 0x03B6, 0x7A},
    {0x03B7, 0x03B7, 0x68}, {0x03B8, 0x03B8, 0x71}, {0x03B9, 0x03B9, 0x69}, {0x03BA, 0x03BB, 0x6B},
    {0x03BD, 0x03BD, 0x6E}, {0x03BE, 0x03BE, 0x78}, {0x03BF, 0x03C0, 0x6F}, {0x03C1, 0x03C1, 0x72},
    {0x03C2, 0x03C2, 0x56}, {0x03C3, 0x03C5, 0x73}, {0x03C6, 0x03C6, 0x66}, {0x03C7, 0x03C7, 0x63},
    {0x03C8, 0x03C8, 0x79}, {0x03C9, 0x03C9, 0x77}, {0x03D1, 0x03D1, 0x4A}, {0x03D2, 0x03D2, 0xA1},
    {0x03D5, 0x03D5, 0x6A}, {0x03D6, 0x03D6, 0x76}, {0x2022, 0x2022, 0xB7}, {0x2026, 0x2026, 0xBC},
    {0x2032, 0x2032, 0xA2}, {0x2033, 0x2033, 0xB2}, {0x203E, 0x203E, 0x60}, {0x2044, 0x2044, 0xA4},
    {0x2111, 0x2111, 0xC1}, {0x2118, 0x2118, 0xC3}, {0x211C, 0x211C, 0xC2}, {0x2122, 0x2122, 0xD4},
    {0x2126, 0x2126, 0x57}, {0x2135, 0x2135, 0xC0}, {0x2190, 0x2193, 0xAC}, {0x2194, 0x2194, 0xAB},
    {0x21B5, 0x21B5, 0xBF}, {0x21D0, 0x21D3, 0xDC}, {0x21D4, 0x21D4, 0xDB}, {0x2200, 0x2200, 0x22},
    {0x2202, 0x2202, 0xB6}, {0x2203, 0x2203, 0x24}, {0x2205, 0x2205, 0xC6}, {0x2206, 0x2206, 0x44},
    {0x2207, 0x2207, 0xD1}, {0x2208, 0x2209, 0xCE}, {0x220B, 0x220B, 0x27}, {0x220F, 0x220F, 0xD5},
    {0x2211, 0x2211, 0xE5}, {0x2212, 0x2212, 0x2D}, {0x2217, 0x2217, 0x2A}, {0x221A, 0x221A, 0xD6},
    {0x221D, 0x221D, 0xB5}, {0x221E, 0x221E, 0xA5}, {0x2220, 0x2220, 0xD0}, {0x2227, 0x2228, 0xD9},
    {0x2229, 0x222A, 0xC7}, {0x222B, 0x222B, 0xF2}, {0x2234, 0x2234, 0x5C}, {0x223C, 0x223C, 0x7E},
    {0x2245, 0x2245, 0x40}, {0x2248, 0x2248, 0xBB}, {0x2260, 0x2261, 0xB9}, {0x2264, 0x2264, 0xA3},
    {0x2265, 0x2265, 0xB3}, {0x2282, 0x2282, 0xCC}, {0x2283, 0x2283, 0xC9}, {0x2284, 0x2284, 0xCB},
    {0x2286, 0x2286, 0xCD}, {0x2287, 0x2287, 0xCA}, {0x2295, 0x2295, 0xC5}, {0x2297, 0x2297, 0xC4},
    {0x22A5, 0x22A5, 0x5E}, {0x22C5, 0x22C5, 0xD7}, {0x2320, 0x2320, 0xF3}, {0x2321, 0x2321, 0xF5},
    {0x2329, 0x2329, 0xE1}, {0x232A, 0x232A, 0xF1}, {0x239B, 0x239D, 0xE6}, {0x239E, 0x23A0, 0xF6},
    {0x23A1, 0x23A3, 0xE9}, {0x23A4, 0x23A6, 0xF9}, {0x23A7, 0x23AA, 0xEC}, {0x23AB, 0x23AD, 0xFC},
    {0x23AE, 0x23AE, 0xF4}, {0x2500, 0x2500, 0xBE}, {0x2502, 0x2502, 0xBD}, {0x25CA, 0x25CA, 0xE0},
    {0x2660, 0x2660, 0xAA}, {0x2663, 0x2663, 0xA7}, {0x2665, 0x2665, 0xA9}, {0x2666, 0x2666, 0xA8},
    {0xF6D9, 0xF6D9, 0xD3}, {0xF6DA, 0xF6DA, 0xD2}, {0xF6DB, 0xF6DB, 0xD4}, {0xF8E5, 0xF8E5, 0x60},
    {0xF8E6, 0xF8E7, 0xBD}, {0xF8E8, 0xF8EA, 0xE2}, {0xF8EB, 0xF8F4, 0xE6}, {0xF8F5, 0xF8F5, 0xF4},
    {0xF8F6, 0xF8FE, 0xF6}};

// Maps character codes to positions in a family's width index. Both arrays lie in one allocation
// that firsts owns, so only firsts is freed. The extra last pair is no range; its start marks
// where the last range ends.
struct RangeTable {
    uint32_t count;     /* ranges; pairs has count + 1 entries */
    uint16_t *firsts;   /* first code - 32 */
    uint16_t *starts;   /* first position */
};

} // namespace

// One standard font. Entries live inside the table and synthesis faces point at them through
// kindData, so the table must outlive those faces. Loaded with width still null means the font
// cannot be used.
struct Base14Entry {
    int32_t state;      /* 0 not loaded, 1 loaded */
    Base14Table *table;
    // Faces created on this entry; Base14_release counts it down and unloads the entry at 0.
    int32_t uses;
    int32_t index;
    const char *name;
    int32_t metrics[8];
    // One byte per position, an index into the table's shared widths.
    uint8_t *widthIndex;
    uint32_t widthCount;
    // One byte per kerning pair, in the order of the set bits in the matrix, an index into the
    // shared kernValues.
    uint8_t *kernIndex;
    uint32_t kernCount;
    // Borrowed from the table, so unloading the entry does not free it.
    const RangeTable *ranges;
    FontFace_AdvanceFn width;
    FontFace_KernFn kern;
};

// The data that the families share, read from the file when the first family other than Courier is
// asked for. It is allocated zeroed, which makes each entry start as not loaded.
struct Base14Table {
    Base14Entry entries[ENTRY_COUNT];
    Url *url;
    int fileOpened;
    uint8_t *file;
    uint32_t fileLength;
    // Per entry: the decoded size (bytes, or a count of values for the nibble-coded lists), the
    // stored size in bytes, and the offset from the start of the file.
    uint16_t dir[DIR_COUNT][3];
    int32_t *widths;
    uint32_t widthCount;
    int32_t *kernValues;
    uint32_t kernValueCount;
    // One bit per pair of character codes, 256 bits to a row: the row is the left code's index in
    // codes, the column the right one's. A set bit means the pair is kerned.
    uint8_t *matrix;
    uint32_t *rank;     /* set bits before each 32-bit word */
    uint32_t matrixWords;
    uint16_t *codes;
    uint32_t codeCount;
    // Indexed by CLASS_TEXT, CLASS_SYMBOL and CLASS_DINGBATS, each built on first use by
    // makeRanges.
    RangeTable ranges[3];
};

namespace {

const uint8_t *entryData(const Base14Table *t, int e) { return t->file + t->dir[e][2]; }

// The nibble code of an ascending list: deltas plus `plus`, low nibble first, 15 escapes.
int decodeNibbles(const uint8_t *p, const uint8_t *end, uint32_t count, int32_t plus, int32_t *out)
{
    // The list starts from 0, so the first value is its own delta plus `plus`. Two values usually
    // share a byte, and the input end is checked before each byte is read.
    int32_t prev = 0;
    uint32_t i = 0;
    while (i < count) {
        if (p >= end)
            return FONT_ERR_DATA_END;
        uint8_t b = *p;
        int32_t n = b & 15;
        if (n == 15) {
            if (p + 1 >= end)
                return FONT_ERR_DATA_END;
            // An escaped low nibble is a full byte split over two: its high half is the rest of
            // this byte, its low half the low nibble of the next. Bytes 0x2F 0x43 give 0x23 = 35,
            // and then 4 from the high nibble left over.
            n = (b >> 4) << 4 | (p[1] & 15);
            b = *++p;
        }
        prev += n + plus;
        out[i++] = prev;
        // With an odd count the last high nibble is padding and must not be written past the end
        // of out.
        if (i == count)
            break;
        int32_t h = b >> 4;
        if (h == 15) {
            if (p + 1 >= end)
                return FONT_ERR_DATA_END;
            // An escaped high nibble takes the whole next byte: 0xF2 0x40 with plus 0 gives the
            // deltas 2 and 64, so the values are 2 and 66.
            h = *++p;
        }
        prev += h + plus;
        out[i++] = prev;
        p++;
    }
    return 0;
}

// Inflates one directory entry into a new buffer that the caller owns; out is set only on success.
// An empty entry still asks for one byte, so a null result can only mean that memory is short.
int inflateEntry(const Base14Table *t, int e, uint8_t **out)
{
    const uint32_t size = t->dir[e][0];
    uint8_t *buf = static_cast<uint8_t *>(Pal_Mem_malloc(size ? size : 1));
    if (!buf)
        return 1;
    int rc = Pal_inflateBuffer(entryData(t, e), t->dir[e][1], buf, size);
    if (rc) {
        Pal_Mem_free(buf);
        return rc;
    }
    *out = buf;
    return 0;
}

// Reads the whole file, checks its directory and decodes the shared tables. What has been
// allocated into t stays there on failure and is freed by Base14_destroy.
int loadFile(Engine_Context *ctx, Base14Table *t)
{
    FontReader *r = nullptr;
    int rc = FontReader_create(ctx, t->url, nullptr, 0, FONT_READER_LITTLE_ENDIAN, &r);
    uint16_t S = 0, H = 0;
    if (!rc)
        rc = FontReader_setWindow(r, 0, r->length < 4 ? r->length : 4);
    if (!rc)
        rc = FontReader_readU16(r, &S);
    if (!rc)
        rc = FontReader_readU16(r, &H);
    // S is the length of the data and H the length of the header. S must cover the header and fit
    // in the real file, since S bytes are read next.
    if (!rc && (H != HEADER_SIZE || S < H || S > r->length))
        rc = FONT_ERR_UNSUPPORTED;
    if (!rc) {
        t->file = static_cast<uint8_t *>(Pal_Mem_malloc(S));
        rc = t->file ? FontReader_setWindow(r, 0, S) : 1;
    }
    if (!rc)
        rc = FontReader_read(r, t->file, S);
    FontReader_destroy(r);
    if (rc)
        return rc;
    t->fileLength = S;
    for (int e = 0; e < DIR_COUNT; e++) {
        for (int k = 0; k < 3; k++)
            t->dir[e][k] = uint16_t(t->file[4 + 6 * e + 2 * k] | t->file[5 + 6 * e + 2 * k] << 8);
        // The sum is made in 32 bits because it can pass 65535: 60000 + 10000 would wrap to 4464
        // in 16 bits and slip under S. An offset inside the header is refused too.
        if (uint32_t(t->dir[e][2]) + t->dir[e][1] > S || t->dir[e][2] < H)
            return FONT_ERR_UNSUPPORTED;
    }
    // The shared tables: the pair matrix with its ranks, the kerning values, the codes, the widths.
    if ((rc = inflateEntry(t, 2, &t->matrix)))
        return rc;
    t->matrixWords = t->dir[2][0] / 4;
    // The extra element keeps each request above zero bytes when a table is empty.
    t->rank = static_cast<uint32_t *>(Pal_Mem_malloc(4 * size_t(t->matrixWords) + 4));
    t->kernValues = static_cast<int32_t *>(Pal_Mem_malloc(4 * size_t(t->dir[1][0]) + 4));
    t->widths = static_cast<int32_t *>(Pal_Mem_malloc(4 * size_t(t->dir[0][0]) + 4));
    // A working copy, because decodeNibbles writes 32-bit values while the table keeps its codes
    // in 16 bits.
    int32_t *codes = static_cast<int32_t *>(Pal_Mem_malloc(4 * size_t(t->dir[3][0]) + 4));
    t->codes = static_cast<uint16_t *>(Pal_Mem_malloc(2 * size_t(t->dir[3][0]) + 2));
    if (!t->rank || !t->kernValues || !t->widths || !codes || !t->codes) {
        Pal_Mem_free(codes);
        return 1;
    }
    uint32_t before = 0;
    for (uint32_t w = 0; w < t->matrixWords; w++) {
        // Storing the count of bits before each word lets familyKerning rank a pair by counting
        // bits in a single word instead of the whole matrix.
        t->rank[w] = before;
        uint32_t v;
        memcpy(&v, t->matrix + 4 * w, 4);
        before += uint32_t(__builtin_popcount(v));
    }
    static const int32_t steps[8] = {1, 2, 3, 4, 5, 10, 20, 32};
    // Kerning values climb from -180 thousandths of an em, one nibble per step, low nibble first.
    // Nibbles 0 and 5 add 1 and 10, giving -179 and -169; a nibble of 8 or more repeats the value
    // before it.
    int32_t prev = -180;
    const uint8_t *k = entryData(t, 1);
    for (uint32_t i = 0; i < t->dir[1][0]; i++) {
        if (i / 2 >= t->dir[1][1]) {
            rc = FONT_ERR_DATA_END;
            break;
        }
        const uint8_t nib = (k[i / 2] >> (4 * (i & 1))) & 15;
        prev += nib < 8 ? steps[nib] : 0;
        t->kernValues[i] = prev;
    }
    t->kernValueCount = t->dir[1][0];
    if (!rc)
        rc = decodeNibbles(entryData(t, 3), entryData(t, 3) + t->dir[3][1], t->dir[3][0], 0, codes);
    if (!rc) {
        t->codeCount = t->dir[3][0];
        // The last four codes lie beyond a gap that one delta, at most 255, cannot bridge, so they
        // are stored 0x1D00 too low: 0x0313 becomes 0x2013. The list must stay ascending for
        // codeIndex.
        for (uint32_t i = 0; i < t->codeCount; i++)
            t->codes[i] = uint16_t(codes[i] + (i + 4 >= t->codeCount ? 0x1D00 : 0));
        // The widths differ from one another, so each delta is stored one less than it is; plus 1
        // restores it.
        rc = decodeNibbles(entryData(t, 0), entryData(t, 0) + t->dir[0][1], t->dir[0][0], 1, t->widths);
        t->widthCount = t->dir[0][0];
    }
    Pal_Mem_free(codes);
    return rc;
}

// Builds the range table of one class from directory entry 4, 5 or 6, which is stored plain rather
// than deflated. Families of the same class share it, so a second call finds firsts set and does
// nothing.
int makeRanges(Base14Table *t, int cls)
{
    RangeTable &rt = t->ranges[cls];
    if (rt.firsts)
        return 0;
    const int e = 4 + cls;
    const uint32_t pairs = t->dir[e][0] / 4;
    if (pairs < 1)
        return FONT_ERR_UNSUPPORTED;
    rt.firsts = static_cast<uint16_t *>(Pal_Mem_malloc(4 * size_t(pairs)));
    if (!rt.firsts)
        return 1;
    rt.starts = rt.firsts + pairs;
    const uint8_t *p = entryData(t, e);
    for (uint32_t i = 0; i < pairs; i++) {
        rt.firsts[i] = uint16_t(p[4 * i] | p[4 * i + 1] << 8);
        rt.starts[i] = uint16_t(p[4 * i + 2] | p[4 * i + 3] << 8);
    }
    // The closing pair is left out of the count but kept in the arrays, where widthOf reads it as
    // starts[found + 1]. A lone pair gives no ranges, and each lookup then falls back.
    rt.count = pairs - 1;
    return 0;
}

// The family's own code of a Unicode character through its range table; 0 when it has none.
template <typename Ranges> uint32_t ownCode(const Ranges &ranges, uint32_t code)
{
    // Finds the last row that starts at or before the code, then checks the row's end. For Symbol,
    // 0x03B5 falls in the row from 0x03B4 and gives 0x65; 0x03A2 lands after the row of 0x03A1 and
    // gives 0.
    int lo = 0, hi = int(sizeof ranges / sizeof ranges[0]) - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (ranges[mid].first <= code) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0 || code > ranges[found].last)
        return 0;
    return ranges[found].own + (code - ranges[found].first);
}

// Symbol text arrives as Unicode, and four of its characters below 256 sit at another code of
// the font (the multiplication sign is Symbol's 0xB4; its 0xD7 is the dot operator). Any other
// code up to 255 is Symbol's own.
uint32_t symbolLatinCode(uint32_t code)
{
    if (code > 255 || FontEncoding_symbol[code] == code)
        return code;
    // The code does not stand at its own place in the encoding, so the slot that holds it is
    // looked for; 0xD7 is found at 0xB4. With no such slot the code is taken as the font's own.
    for (uint32_t k = 32; k < 256; k++)
        if (FontEncoding_symbol[k] == code)
            return k;
    return code;
}

// The advance of a character in 1/16384 em. The code goes through the font's own code, its range,
// a position and an index byte to a shared width; a miss at any stage gives FALLBACK_WIDTH.
int32_t widthOf(const Base14Entry *e, uint32_t code)
{
    // The ranges count from 32, so a smaller code would wrap round in the subtraction below.
    if (code < 32)
        return FALLBACK_WIDTH;
    // Index 13 is the dingbats font and 8 is Symbol. Their width tables are keyed by the font's
    // own codes, so Unicode above 255 is translated first.
    if ((e->index == 13 || e->index == 8) && code > 255) {
        code = e->index == 13 ? ownCode(kDingbats, code) : ownCode(kSymbol, code);
        if (!code)
            return FALLBACK_WIDTH;
    } else if (e->index == 8) {
        code = symbolLatinCode(code);
    }
    const RangeTable *rt = e->ranges;
    const uint32_t c = code - 32;
    int lo = 0, hi = int(rt->count) - 1, found = -1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (rt->firsts[mid] <= c) {
            found = mid;
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    if (found < 0)
        return FALLBACK_WIDTH;
    const uint32_t pos = rt->starts[found] + c - rt->firsts[found];
    // A position at or past the next range's start means that the code falls in the gap between
    // two ranges.
    if (pos >= rt->starts[found + 1] || pos >= e->widthCount)
        return FALLBACK_WIDTH;
    const uint8_t wi = e->widthIndex[pos];
    const Base14Table *t = e->table;
    // Multiplying first keeps the precision: a width of 278 gives 278 * 16384 / 1000 = 4554, while
    // dividing first would give 0.
    return wi < t->widthCount ? t->widths[wi] * 16384 / 1000 : FALLBACK_WIDTH;
}

const Base14Entry *entryOf(const FontFace *face) { return static_cast<const Base14Entry *>(face->kindData); }

// Courier needs no file, since all its characters have one width. The low three bits of a face
// index name the face that owns the glyph; glyphs of other faces are left for those faces to fill.
int courierWidths(FontFace *, const uint16_t *, const char16_t *, int32_t count, int32_t faceIndex,
                  const uint8_t *faceIndices, int32_t *bearings, int32_t *advances)
{
    for (int32_t i = 0; i < count; i++) {
        if ((faceIndices[i] & 7) == faceIndex) {
            bearings[i] = 0;
            advances[i] = COURIER_WIDTH;
        }
    }
    return 0;
}

// By the text's code (the character a stand-in glyph stands for), else by glyph id, which is the
// code the face mapped.
int familyWidths(FontFace *face, const uint16_t *glyphs, const char16_t *codes, int32_t count, int32_t faceIndex,
                 const uint8_t *faceIndices, int32_t *bearings, int32_t *advances)
{
    const Base14Entry *e = entryOf(face);
    for (int32_t i = 0; i < count; i++) {
        if ((faceIndices[i] & 7) != faceIndex)
            continue;
        bearings[i] = 0;
        // A slot marked as having no glyph takes no room.
        advances[i] = glyphs[i] == FONT_GLYPH_NONE ? 0 : widthOf(e, codes ? codes[i] : glyphs[i]);
    }
    return 0;
}

// The code's row or column in the pair matrix, or -1 when it takes part in no kerning. Relies on
// codes being ascending.
int codeIndex(const Base14Table *t, uint32_t code)
{
    int lo = 0, hi = int(t->codeCount) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (t->codes[mid] == code)
            return mid;
        if (t->codes[mid] < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

// Adjusts the advance of the left glyph of each kerned pair. Glyph ids can be looked up as
// characters because synthCharMap stores codes as ids. Both glyphs must belong to this face.
int familyKerning(FontFace *face, const uint16_t *glyphs, const char16_t *, int32_t count, int32_t faceIndex,
                  const uint8_t *faceIndices, int32_t *advances)
{
    const Base14Entry *e = entryOf(face);
    const Base14Table *t = e->table;
    for (int32_t i = 1; i < count; i++) {
        if ((faceIndices[i] & 7) != faceIndex || (faceIndices[i - 1] & 7) != faceIndex)
            continue;
        const int l = codeIndex(t, glyphs[i - 1]), r = l < 0 ? -1 : codeIndex(t, glyphs[i]);
        if (r < 0)
            continue;
        // Left index 2 and right index 5 give bit 517, which is word 16 and place 5 within it.
        const uint32_t bit = uint32_t(l) * 256 + uint32_t(r);
        if (bit / 32 >= t->matrixWords)
            continue;
        uint32_t word;
        memcpy(&word, t->matrix + 4 * (bit / 32), 4);
        const uint32_t within = bit % 32;
        // Places count from the top bit of the word, so place 5 is tested with 1 << 26.
        if (!(word & (1u << (31 - within))))
            continue;
        // Keeps the bits of the pairs before this one; place 5 shifts by 27 and leaves the top
        // five. Place 0 is handled apart because shifting a 32-bit value by 32 is undefined.
        const uint32_t above = within ? word >> (32 - within) : 0;
        // The number of kerned pairs before this one in the whole matrix, which is its place in
        // kernIndex.
        const uint32_t rank = t->rank[bit / 32] + uint32_t(__builtin_popcount(above));
        if (rank >= e->kernCount || e->kernIndex[rank] >= t->kernValueCount)
            continue;
        // Thousandths of an em to 1/16384 em: -50 becomes -819.
        advances[i - 1] += t->kernValues[e->kernIndex[rank]] * 16384 / 1000;
    }
    return 0;
}

// Drops only what the entry owns; the shared tables and ranges stay with the table. State 0 makes
// the next Base14_getMetrics load the entry again.
void unloadEntry(Base14Entry *e)
{
    Pal_Mem_free(e->widthIndex);
    Pal_Mem_free(e->kernIndex);
    e->widthIndex = e->kernIndex = nullptr;
    e->widthCount = e->kernCount = 0;
    e->width = nullptr;
    e->kern = nullptr;
    e->state = 0;
}

// Prepares an entry on first request. Courier needs only its fixed metrics; the others need the
// shared tables, the ranges of their class and their own index arrays.
int loadEntry(Engine_Context *ctx, Base14Table *t, Base14Entry *e)
{
    memcpy(e->metrics, kMetrics[e->index], sizeof e->metrics);
    if (e->index < 4) {
        e->width = courierWidths;
        e->kern = nullptr;
        e->state = 1;
        return 0;
    }
    if (!t->fileOpened) {
        // Marking the entry loaded stops further attempts, and the null width makes
        // Base14_getMetrics report no such font.
        e->state = 1; /* no routines: the family is not used */
        return 0;
    }
    int rc = t->file ? 0 : loadFile(ctx, t);
    const int cls = e->index == 8 ? CLASS_SYMBOL : e->index == 13 ? CLASS_DINGBATS : CLASS_TEXT;
    if (!rc)
        rc = makeRanges(t, cls);
    if (!rc) {
        e->ranges = &t->ranges[cls];
        rc = inflateEntry(t, kWidthEntry[e->index], &e->widthIndex);
        e->widthCount = rc ? 0 : t->dir[kWidthEntry[e->index]][0];
    }
    if (!rc && kKernEntry[e->index]) {
        rc = inflateEntry(t, kKernEntry[e->index], &e->kernIndex);
        e->kernCount = rc ? 0 : t->dir[kKernEntry[e->index]][0];
    }
    if (rc) {
        // Frees an index array that was inflated before the failing step and leaves the entry as
        // not loaded.
        unloadEntry(e);
        return rc;
    }
    e->width = familyWidths;
    e->kern = kKernEntry[e->index] ? familyKerning : nullptr;
    e->state = 1;
    return 0;
}

// The synthesis-metrics face: its glyph ids are character codes.
int synthCharMap(FontFace *face, const char16_t *codes, int32_t count, int32_t faceIndex, uint16_t *glyphs,
                 uint8_t *faceIndices, int32_t *remaining)
{
    FontFace *base = face->parent;
    if (!base || !base->charMap)
        return 0;
    // Notes which slots were still unmapped before the base face runs, so that glyphs found by
    // earlier faces are not overwritten below.
    uint8_t *was = static_cast<uint8_t *>(Pal_Mem_malloc(size_t(count) + 1));
    if (!was)
        return 1;
    for (int32_t i = 0; i < count; i++)
        was[i] = glyphs[i] == 0;
    int rc = base->charMap(base, codes, count, faceIndex, glyphs, faceIndices, remaining);
    // The id the base face found only proves that it has the character; the code replaces it, and
    // synthOutline maps the code back when the shape is needed.
    for (int32_t i = 0; !rc && i < count; i++)
        if (was[i] && glyphs[i] && (faceIndices[i] & 7) == faceIndex)
            glyphs[i] = codes[i];
    Pal_Mem_free(was);
    return rc;
}

// Turns the code back into the base face's glyph id by mapping this one character again, then
// takes the base's outline. A character the base lacks gives 0 with out left null.
int synthOutline(FontFace *face, uint16_t code, GlyphOutline **out)
{
    *out = nullptr;
    FontFace *base = face->parent;
    if (!base || !base->charMap || !base->outline)
        return 0;
    const char16_t c = code;
    uint16_t glyph = 0;
    uint8_t idx = 0;
    int32_t remaining = 1;
    int rc = base->charMap(base, &c, 1, 0, &glyph, &idx, &remaining);
    if (rc || !glyph)
        return rc;
    return base->outline(base, glyph, out);
}

// Spacing comes from the standard font, not from the base face that supplies the shapes. The entry
// must stay loaded while the face is used, since unloading clears width.
int synthAdvances(FontFace *face, const uint16_t *glyphs, const char16_t *codes, int32_t count, int32_t faceIndex,
                  const uint8_t *faceIndices, int32_t *bearings, int32_t *advances)
{
    const Base14Entry *e = entryOf(face);
    return e->width(face, glyphs, codes, count, faceIndex, faceIndices, bearings, advances);
}

int synthKerning(FontFace *face, const uint16_t *glyphs, const char16_t *codes, int32_t count, int32_t faceIndex,
                 const uint8_t *faceIndices, int32_t *advances)
{
    const Base14Entry *e = entryOf(face);
    // Courier, Symbol and the dingbats have no kerning routine, and their advances stay as they
    // are.
    return e->kern ? e->kern(face, glyphs, codes, count, faceIndex, faceIndices, advances) : 0;
}

} // namespace

// Sets up the fourteen entries and finds out whether the metrics file opens; its contents are read
// later, by loadEntry. The caller owns the table and frees it with Base14_destroy.
int Base14_load(Engine_Context *ctx, Base14Table **out, const Url *folder)
{
    *out = nullptr;
    auto *t = static_cast<Base14Table *>(Pal_Mem_calloc(1, sizeof(Base14Table)));
    if (!t)
        return 1;
    for (int i = 0; i < ENTRY_COUNT; i++) {
        t->entries[i].table = t;
        t->entries[i].index = i;
        t->entries[i].name = kNames[i];
    }
    Url *name = Url_fromAscii("psbase14.bfm");
    t->url = name && folder ? Url_resolve(folder, name) : nullptr;
    Url_destroy(name);
    if (!t->url) {
        Pal_Mem_free(t);
        return 1;
    }
    FontReader *probe = nullptr;
    int rc = FontReader_create(ctx, t->url, nullptr, 0, FONT_READER_LITTLE_ENDIAN, &probe);
    FontReader_destroy(probe);
    // Short memory (1) and a stop request (47) end the load. Any other failure only means the file
    // cannot be used, and the table is still returned because Courier works without it.
    if (rc == 47 || rc == 1) {
        Base14_destroy(t);
        return rc;
    }
    t->fileOpened = rc == 0;
    *out = t;
    return 0;
}

// Frees the entries' own arrays and the shared data. Faces made from the entries must be gone by
// then, as they point into this table.
void Base14_destroy(Base14Table *t)
{
    if (!t)
        return;
    for (Base14Entry &e : t->entries)
        unloadEntry(&e);
    for (RangeTable &r : t->ranges)
        Pal_Mem_free(r.firsts);
    Url_destroy(t->url);
    Pal_Mem_free(t->file);
    Pal_Mem_free(t->widths);
    Pal_Mem_free(t->kernValues);
    Pal_Mem_free(t->matrix);
    Pal_Mem_free(t->rank);
    Pal_Mem_free(t->codes);
    Pal_Mem_free(t);
}

// Finds a standard font by its exact name and loads it on first request. An unknown or unusable
// font gives 0 with out null, so callers must check out as well. Getting an entry does not count
// as a use.
int Base14_getMetrics(Engine_Context *ctx, Base14Table *t, const char *name, size_t length, Base14Entry **out)
{
    *out = nullptr;
    if (!t)
        return 0;
    // PDF files name the dingbats font "ZapfDingbats", its PostScript name; the table's own
    // spelling differs in one letter's case, and both mean the same font.
    static const char kPostScriptDingbats[] = "ZapfDingbats";
    if (length == sizeof kPostScriptDingbats - 1 && !memcmp(name, kPostScriptDingbats, length)) {
        name = kNames[ENTRY_COUNT - 1];
        length = strlen(name);
    }
    for (Base14Entry &e : t->entries) {
        // Lengths are compared first, so Helvetica does not match Helvetica-Bold and memcmp stays
        // within both names.
        if (strlen(e.name) != length || memcmp(e.name, name, length))
            continue;
        if (!e.state) {
            int rc = loadEntry(ctx, t, &e);
            if (rc)
                return rc;
        }
        if (e.width)
            *out = &e;
        return 0;
    }
    return 0;
}

// Gives back one use and unloads the entry when none is left. The Courier entries, below index 4,
// hold no allocated data and stay loaded.
void Base14_release(Base14Table *t, Base14Entry *e)
{
    if (!t || !e)
        return;
    if (e->uses > 0)
        e->uses--;
    if (!e->uses && e->index >= 4)
        unloadEntry(e);
}

// Makes a face that takes its shapes from base and its spacing and line metrics from the entry.
// The entry is borrowed, and one use is added for the caller to give back with Base14_release.
int FontFace_createSynthesisMetrics(FontFace *base, Base14Entry *e, FontFace **out)
{
    *out = nullptr;
    FontFace *f = nullptr;
    int rc = FontFace_create(base->ctx, FACE_KIND_SYNTH_METRICS, base->fillRule, base, &f);
    if (rc)
        return rc;
    // The prefix has 17 characters and the longest name 21, so 64 is ample.
    char name[64];
    snprintf(name, sizeof name, "SynthesisMetrics:%s", e->name);
    if ((rc = FontFace_setName(name, f))) {
        FontFace_destroy(f);
        return rc;
    }
    f->cmapKind = CMAP_KIND_UNICODE;
    memcpy(f->bbox, e->metrics, 4 * sizeof(int32_t));
    f->underlinePos = e->metrics[4];
    f->underlineThickness = e->metrics[5];
    f->ascent = e->metrics[6];
    f->descent = e->metrics[7];
    f->kindData = e;
    f->charMap = synthCharMap;
    f->outline = synthOutline;
    f->advances = synthAdvances;
    f->kerning = synthKerning;
    FontFace_applyDefaults(f);
    // Counted only once nothing can fail any more, so the error returns above leave no use behind.
    e->uses++;
    *out = f;
    return 0;
}
