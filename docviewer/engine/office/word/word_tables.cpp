// Table rows: the row-end mark's table opcodes into the row's record, and each cell's background
// and borders from its own settings, the table's and the automatic format's.
#include "word_tables.h"
#include "word_bytes.h"

#include "edr_doc.h"

#include <cstring>

namespace {

// Builds one table row's WordTap in place, then answers questions about it. Word_initTap has to
// come first, and Word_applyTableOpcode then applies one opcode per call. The order of calls
// matters, because the edge and gap opcodes adjust the boundaries already there and later values
// replace earlier ones. Afterwards Word_rowPositionKind sorts the row into a kind from 1 to 5,
// which Word_cellBackground and Word_cellBorder take as k. Those two only read the record, and the
// file keeps no other state between calls.
enum {
    OP_JUSTIFICATION = 0x5400,
    OP_JUSTIFICATION_BIDI = 0x940E,
    OP_CANT_SPLIT = 0x3403,
    OP_HEADER_ROW = 0x3404,
    OP_RIGHT_TO_LEFT = 0x560B,
    OP_AUTO_FORMAT = 0x740A,
    OP_ROW_HEIGHT = 0x9407,
    OP_LEFT_EDGE = 0x9601,
    OP_GAP_HALF = 0x9602,
    OP_BORDERS = 0xD605,
    OP_BORDERS_WORD6 = 0xD66F,
    OP_DEFINE_EARLY = 0xD606,
    OP_DEFINE = 0xD608,
    OP_DEFINE_WORD6 = 0xD66E,
    OP_SHADING = 0xD609,
    OP_LONG_SHADING = 0xD612,
    OP_CELL_PADDING_DEFAULT = 0xD634,
    PADDING_TOP = 0x01, PADDING_LEFT = 0x02, PADDING_BOTTOM = 0x04, PADDING_RIGHT = 0x08, WIDTH_TWIPS = 3,
    AUTO_FORMATS = 43,
    STOCK_BLACK = 1,
    STOCK_WHITE = 16
};

// Word colour indexes to the engine's stock colours (index 0, automatic, is black).
const uint8_t kStockOfIco[17] = {1, 1, 2, 0, 6, 3, 12, 15, 16, 8, 14, 5, 11, 7, 9, 4, 13};

// Lengths are in 65536ths of an inch, so 72 points give 65536 and 1 point gives 910. The product
// is 64-bit because 32768 points or more would overflow 32 bits.
int32_t pointsToLength(int32_t points) { return (int32_t)((int64_t)points * 65536 / 72); }

// The automatic formats' shading: a triple for some cell kinds of some formats (later entries of
// a format win); every other kind of every format is (8, 1, 0).
struct AutoEntry {
    uint8_t format;
    // Sixteen kinds, in four groups of four: 0 to 3, 4 to 7, 8 to 11 and 12 to 15, as
    // autoFormatCellKind numbers them.
    uint16_t kinds; /* bit c: cell kind c */
    WordShading shading;
};

// Mask of the kinds a to b, both included: K(4, 7) is 0xFF & ~0x0F = 0xF0. b may be at most 15 for
// the result to fit its 16 bits.
constexpr uint16_t K(int a, int b) { return (uint16_t)(((1u << (b + 1)) - 1) & ~((1u << a) - 1)); }
constexpr uint16_t ALL = 0xFFFF;
constexpr uint16_t FIRSTS = (1 << 4) | (1 << 8) | (1 << 12);
constexpr uint16_t ODDS = (1 << 1) | (1 << 5) | (1 << 9) | (1 << 13);
// Unlike ODDS this leaves out kind 1, so a first-row cell keeps the shading of its K(0, 3) entry.
constexpr uint16_t ODDS_LOW = (1 << 5) | (1 << 9) | (1 << 13);

// Order counts where masks of one format overlap: format 11 fills every kind first and then
// replaces the odd ones, so swapping its two entries would lose the second.
const AutoEntry kAutoFormats[] = {
    {3, K(0, 3), {1, 8, 1}},
    {5, K(0, 3), {12, 8, 1}}, {5, FIRSTS, {16, 8, 1}},
    {6, K(0, 3), {9, 8, 1}}, {6, K(4, 15), {16, 8, 1}},
    {7, K(0, 3), {9, 8, 8}},
    {8, K(0, 3), {1, 8, 1}}, {8, FIRSTS, {9, 8, 1}}, {8, K(5, 7) | K(9, 11) | K(13, 15), {10, 8, 1}},
    {9, K(0, 3), {13, 8, 1}}, {9, K(4, 15), {7, 8, 4}},
    {10, K(0, 0), {1, 8, 1}}, {10, K(1, 4) | (1 << 8) | (1 << 12), {10, 8, 1}},
    {10, K(5, 7) | K(9, 11) | K(13, 15), {10, 8, 5}},
    {11, ALL, {1, 8, 5}}, {11, ODDS, {7, 8, 5}},
    {12, K(0, 3), {9, 8, 1}}, {12, ODDS_LOW, {4, 8, 5}}, {12, (1 << 4) | K(6, 8) | K(10, 12) | K(14, 15), {1, 8, 6}},
    {13, K(0, 3), {9, 8, 1}}, {13, ODDS_LOW, {1, 8, 3}}, {13, (1 << 4) | K(6, 8) | K(10, 12) | K(14, 15), {16, 8, 1}},
    {14, K(0, 3), {1, 8, 1}}, {14, ODDS_LOW, {1, 8, 3}}, {14, (1 << 4) | K(6, 8) | K(10, 12) | K(14, 15), {10, 8, 8}},
    {15, ALL, {16, 8, 1}}, {15, ODDS, {0, 0, 0}},
    {18, K(0, 3), {7, 8, 6}}, {19, K(0, 3), {7, 8, 6}},
    {23, K(0, 3), {9, 8, 1}},
    {24, K(0, 7), {16, 8, 1}},
    {25, K(0, 3), {10, 11, 11}}, {25, K(4, 7), {4, 8, 4}},
    {27, K(0, 3), {15, 8, 1}},
    {29, ALL, {1, 8, 8}}, {29, K(4, 7), {1, 8, 5}},
    {30, K(0, 3), {16, 8, 1}}, {30, K(4, 7), {1, 8, 4}}, {30, K(8, 15), {7, 8, 5}},
    {31, K(0, 3), {7, 8, 1}}, {31, K(4, 7), {7, 8, 5}}, {31, K(8, 15), {6, 8, 8}},
    {32, ALL, {16, 8, 1}}, {33, ALL, {16, 8, 1}},
    {34, ALL, {16, 8, 1}}, {34, ODDS, {16, 8, 8}},
    {35, ALL, {1, 8, 4}}, {35, K(4, 7), {1, 8, 2}},
    {37, K(0, 3), {1, 8, 1}},
    {38, K(4, 7), {14, 8, 5}},
    {39, FIRSTS, {11, 8, 5}},
};

WordShading autoFormatShading(uint16_t format, int kind)
{
    // Stays in force when no entry matches, and also for a kind outside 0 to 15, which the loop
    // rejects before it shifts by it.
    WordShading s{8, 1, 0};
    for (const AutoEntry &e : kAutoFormats)
        if (e.format == format && kind >= 0 && kind < 16 && (e.kinds >> kind) & 1)
            s = e.shading;
    return s;
}

// The cell kind the automatic formats are looked up by.
int autoFormatCellKind(int k, int i, int n, uint16_t flags)
{
    // These bits of the automatic format's flags switch the special look of the header row, first
    // column and last column on.
    const bool header = flags & 0x20, firstColumn = flags & 0x80, lastColumn = flags & 0x100;
    const bool first = i == 0, last = i + 1 == n, odd = i & 1;
    // k is the row kind of Word_rowPositionKind. Within a group of four the order is first, odd,
    // even, last: in a closing row (k 4) of four cells, i = 0, 1, 2, 3 gives 12, 13, 14, 15. The
    // first-cell test comes before the last-cell test, so the only cell of a row counts as first.
    switch (k) {
    case 1: case 5:
        if (first)
            return header ? 0 : firstColumn ? 4 : 9;
        if (last)
            return header ? 3 : lastColumn ? 7 : 9;
        return odd ? (header ? 1 : 9) : (header ? 2 : 0);
    case 2:
        if (first)
            return firstColumn ? 4 : 9;
        if (last)
            return lastColumn ? 7 : 9;
        return odd ? 5 : 6;
    case 3: return first ? 8 : last ? 11 : odd ? 9 : 10;
    case 4: return first ? 12 : last ? 15 : odd ? 13 : 14;
    default: return 0;
    }
}

// Foreground and background weights of a pattern, per mille.
void patternWeights(uint8_t p, int *fore, int *back)
{
    static const struct { uint8_t pattern; uint16_t fore; } kWeights[] = {
        {1, 1000}, {2, 50}, {3, 100}, {4, 200}, {5, 250}, {6, 300}, {7, 400}, {8, 500}, {9, 600}, {10, 700},
        {11, 750}, {12, 800}, {13, 900}, {35, 25}, {36, 75}, {37, 125}, {38, 150}, {39, 175}, {40, 225},
        {41, 275}, {42, 325}, {43, 350}, {44, 375}, {45, 425}, {46, 450}, {47, 475}, {48, 525}, {49, 550},
        {50, 575}, {51, 625}, {52, 650}, {53, 675}, {54, 725}, {55, 775}, {56, 825}, {57, 850}, {58, 875},
        {59, 925}, {60, 950}, {61, 975}, {62, 970}};
    // Patterns 14 to 19 share the weights of pattern 7 (400 and 600), and 20 to 25 those of
    // pattern 8 (500 each).
    if (p >= 14 && p <= 19)
        p = 7;
    else if (p >= 20 && p <= 25)
        p = 8;
    *fore = *back = 0;
    // A pattern missing from the table leaves both weights at 0, which shadingColour mixes to
    // black.
    for (const auto &w : kWeights)
        if (w.pattern == p) {
            *fore = w.fore;
            *back = 1000 - w.fore;
        }
}

void stockColour(uint8_t ico, int fallback, uint8_t rgba[4])
{
    // Index 0 and anything above 16 take the fallback, which also keeps the lookup inside the 17
    // entries of kStockOfIco.
    Edr_Style_copyStockColour(rgba, ico && ico <= 16 ? kStockOfIco[ico] : fallback);
}

// The colour of a cell's shading: its foreground mixed with its background by the pattern's
// weights.
void shadingColour(const WordShading &s, const WordLongShading *longShading, uint8_t rgba[4])
{
    uint8_t fore[4], back[4];
    static const uint8_t zero[4] = {0, 0, 0, 0};
    // Four zero bytes mean no colour was given: black then stands in for the foreground and white
    // for the background. An explicit opaque black is stored with alpha 255, so it is not mistaken
    // for this. Cells that a long shading opcode did not reach are still zero from Word_initTap
    // and take the same path.
    if (longShading && memcmp(longShading->fore, zero, 4))
        memcpy(fore, longShading->fore, 4);
    else if (longShading)
        Edr_Style_copyStockColour(fore, STOCK_BLACK);
    else
        stockColour(s.fore, STOCK_BLACK, fore);
    if (longShading && memcmp(longShading->back, zero, 4))
        memcpy(back, longShading->back, 4);
    else if (longShading)
        Edr_Style_copyStockColour(back, STOCK_WHITE);
    else
        stockColour(s.back, STOCK_WHITE, back);
    if (s.pattern) {
        int wf = 0, wb = 0;
        patternWeights(s.pattern, &wf, &wb);
        for (int c = 0; c < 3; c++) {
            // Each product is cut to a whole number by itself. Pattern 5 with black on white gives
            // 0 + 255 * 750 / 1000 = 191, and pattern 8 with white on white gives 127 + 127 = 254.
            const int v = fore[c] * wf / 1000 + back[c] * wb / 1000;
            rgba[c] = (uint8_t)(v < 255 ? v : 255);
        }
        // Only the three colour channels are mixed, so a patterned shade is made fully opaque.
        rgba[3] = 255;
    } else if ((s.fore == 8 && s.back == 1) || (s.fore == 0 && s.back == 0)) {
        Edr_Style_copyStockColour(rgba, STOCK_WHITE);
    } else {
        // Without a pattern the background colour is the whole result, its alpha included.
        memcpy(rgba, back, 4);
    }
}

void toGrey(uint8_t rgba[4])
{
    // The plain mean of the channels, so (255, 0, 0) becomes 85 in each; alpha is left alone.
    const uint8_t grey = (uint8_t)((rgba[0] + rgba[1] + rgba[2]) / 3);
    rgba[0] = rgba[1] = rgba[2] = grey;
}

// Code 255, an explicit absence of a border, counts as set. That is how a cell can refuse the
// table's border instead of inheriting it.
bool isSet(const WordBorder &b) { return b.code != 0; }

} // namespace

void Word_initTap(WordTap *tap)
{
    memset(tap, 0, sizeof *tap);
    // -1 marks a side that has no padding of its own, so that a stated width of 0 stays distinct
    // from it.
    tap->paddingLeft = tap->paddingRight = tap->paddingTop = tap->paddingBottom = -1;
}

// Decodes a four-byte border: width in eighths of a point, line code, colour index, and the
// spacing in points in the low five bits of the last byte. A width byte of 4 is half a point, 4 *
// 65536 / 576 = 455. Line codes from 26 up become 1, so 255 can only come from the all-ones mark.
WordBorder Word_border4(const uint8_t *p)
{
    WordBorder b{};
    if (WordBytes_u16(p) == 0xFFFF) {
        b.code = 255;
        return b;
    }
    b.width = (int32_t)((int64_t)p[0] * 65536 / 576);
    b.code = p[1] < 26 ? p[1] : 1;
    b.colour = p[2] <= 16 ? p[2] : 0;
    b.space = pointsToLength(p[3] & 0x1F);
    return b;
}

// Decodes a one-word border: bits 0 to 2 width in three-quarter points, 3 and 4 the line code, 6
// to 10 the colour, 11 to 15 the spacing in points. 0x0809 gives width 682, code 1, colour 0 and
// spacing 910.
WordBorder Word_border6(uint16_t v)
{
    WordBorder b{};
    if (v == 0xFFFF) {
        b.code = 255;
        return b;
    }
    b.width = (int32_t)((int64_t)(v & 7) * 65536 * 3 / 4 / 72);
    b.code = (uint8_t)((v >> 3) & 3);
    b.colour = (uint8_t)((v >> 6) & 0x1F);
    if (b.colour > 16)
        b.colour = 0;
    b.space = pointsToLength(v >> 11);
    return b;
}

WordBorder Word_borderEarly(uint16_t v)
{
    WordBorder b{};
    if (v == 0xFFFF) {
        b.code = 255;
        return b;
    }
    // Two line widths and the gap between them, in three bits each; their sum picks the line code.
    // 0x0049 holds 1, 1 and 1, so the sum is 3, the code 3 and the width one point, 910.
    const int w2 = v & 7, gap = (v >> 3) & 7, w1 = (v >> 6) & 7;
    const int s = w2 + gap + w1;
    b.code = (uint8_t)(s >= 8 ? 0 : s == 4 ? 2 : s == 5 ? 0 : s == 7 ? 5 : s);
    b.width = pointsToLength(s == 6 || s == 7 ? 1 : w1);
    b.space = pointsToLength((v >> 9) & 0x1F);
    return b;
}

int Word_applyTableOpcode(uint16_t code, const uint8_t *arg, size_t size, WordTap *tap)
{
    // Read as 0 when there are not two bytes, so nothing past the argument is touched. Cases that
    // report a short argument do so before they change the record.
    const uint16_t w = size >= 2 ? WordBytes_u16(arg) : 0;
    auto need = [&](size_t n) { return size >= n; };
    switch (code) {
    case OP_JUSTIFICATION:
        if (!need(2))
            return WORD_TABLE_ARGUMENT_SHORT;
        tap->justification = w;
        return 0;
    case OP_JUSTIFICATION_BIDI:
        if (!need(2))
            return WORD_TABLE_ARGUMENT_SHORT;
        tap->justification = (w & 4) ? 1 : 2;
        return 0;
    case OP_CANT_SPLIT:
    case OP_HEADER_ROW:
        if (!need(1))
            return WORD_TABLE_ARGUMENT_SHORT;
        (code == OP_CANT_SPLIT ? tap->cantSplit : tap->headerRow) = arg[0];
        return 0;
    case OP_RIGHT_TO_LEFT:
        if (!need(2))
            return WORD_TABLE_ARGUMENT_SHORT;
        tap->rightToLeft = w;
        return 0;
    case OP_AUTO_FORMAT:
        if (!need(4))
            return WORD_TABLE_ARGUMENT_SHORT;
        tap->autoFormat = w;
        // The nine bits kept include the ones that Word_cellBackground and autoFormatCellKind
        // test.
        tap->autoFlags = WordBytes_u16(arg + 2) & 0x1FF;
        return 0;
    case OP_ROW_HEIGHT:
        if (!need(2))
            return WORD_TABLE_ARGUMENT_SHORT;
        tap->rowHeight = (int16_t)w;
        return 0;
    case OP_LEFT_EDGE: {
        if (!need(2))
            return WORD_TABLE_ARGUMENT_SHORT;
        // Moves the whole row so that the first boundary plus the half gap lands on w. With
        // boundary -108, half gap 108 and w 720, d is 720 and the boundary becomes 612. d must be
        // worked out before the loop, which changes boundaries[0]. Only boundaries already defined
        // move, so the opcode has to follow the row's definition.
        const int32_t d = (int16_t)w - ((int32_t)tap->boundaries[0] + tap->gapHalf);
        for (int i = 0; i <= tap->cellCount; i++)
            tap->boundaries[i] = (int16_t)(tap->boundaries[i] + d);
        return 0;
    }
    case OP_GAP_HALF:
        if (!need(2))
            return WORD_TABLE_ARGUMENT_SHORT;
        // Keeps the first boundary plus the half gap constant while the gap changes: -108 with 108
        // becomes -70 with 70. The old gapHalf is needed here, so it is replaced only afterwards.
        // The other boundaries stay put.
        tap->boundaries[0] = (int16_t)(tap->boundaries[0] + tap->gapHalf - (int16_t)w);
        tap->gapHalf = (int16_t)w;
        return 0;
    case OP_BORDERS:
        // A count byte, then the six borders.
        if (!need(1 + 24))
            return WORD_TABLE_ARGUMENT_SHORT;
        for (int k = 0; k < 6; k++)
            tap->borders[k] = Word_border4(arg + 1 + 4 * k);
        return 0;
    case OP_BORDERS_WORD6:
        if (!need(12))
            return WORD_TABLE_ARGUMENT_SHORT;
        for (int k = 0; k < 6; k++)
            tap->borders[k] = Word_border6(WordBytes_u16(arg + 2 * k));
        return 0;
    case OP_DEFINE_EARLY:
    case OP_DEFINE:
    case OP_DEFINE_WORD6: {
        // The length word, the cell count, the boundaries while they fit, then the cells while
        // they fit; cells past the record's 64 are dropped.
        if (!need(3))
            return WORD_TABLE_ARGUMENT_SHORT;
        const uint8_t *q = arg + 2;
        const size_t room = size - 2;
        const unsigned n = q[0] < (unsigned)WORD_MAX_CELLS ? q[0] : (unsigned)WORD_MAX_CELLS;
        size_t pos = 1;
        unsigned k = 0;
        // Runs over all q[0] + 1 boundaries, even those too many to store, because pos must end up
        // at the first cell entry. Up to n + 1 are stored, one more than there are cells.
        for (; k <= q[0] && pos + 2 <= room; k++, pos += 2)
            if (k <= n)
                tap->boundaries[k] = (int16_t)WordBytes_u16(q + pos);
        // A cell needs a boundary on both sides, so a list cut short counts one cell fewer than
        // the boundaries read: three boundaries for three declared cells give 2.
        tap->cellCount = (uint8_t)(k > n ? n : k ? k - 1 : 0);
        // An entry is a flags word plus four borders: four-byte borders starting at offset 4 make
        // 20 bytes, one-word borders starting at offset 2 make 10. Cells whose entry does not fit
        // keep what the record held.
        const size_t entry = code == OP_DEFINE ? 20 : 10;
        for (unsigned c = 0; c < n && pos + entry <= room; c++, pos += entry) {
            WordTc &tc = tap->cells[c];
            const uint8_t *e = q + pos;
            const uint16_t flags = WordBytes_u16(e);
            if (code == OP_DEFINE) {
                tc.flags = flags & 0x1FF;
                for (int s = 0; s < 4; s++)
                    tc.borders[s] = Word_border4(e + 4 + 4 * s);
            } else {
                tc.flags = flags & 3;
                for (int s = 0; s < 4; s++) {
                    const uint16_t v = WordBytes_u16(e + 2 + 2 * s);
                    tc.borders[s] = code == OP_DEFINE_WORD6 ? Word_border6(v) : Word_borderEarly(v);
                }
            }
        }
        return 0;
    }
    case OP_SHADING:
        // A count byte, then a word per cell.
        if (!need(1))
            return WORD_TABLE_ARGUMENT_SHORT;
        // The argument's size, not its count byte, ends the loop. Each word splits into 5, 5 and 6
        // bits: 0x1501 gives 1, 8 and 5.
        for (size_t c = 0, pos = 1; c < WORD_MAX_CELLS && pos + 2 <= size; c++, pos += 2) {
            const uint16_t v = WordBytes_u16(arg + pos);
            tap->shading[c] = WordShading{(uint8_t)(v & 0x1F), (uint8_t)((v >> 5) & 0x1F), (uint8_t)(v >> 10)};
        }
        return 0;
    case OP_LONG_SHADING: {
        if (!need(1))
            return WORD_TABLE_ARGUMENT_SHORT;
        // Colours are 0x00BBGGRR words whose top byte is the transparency.
        auto colour = [](const uint8_t *p, uint8_t out[4]) {
            // Transparency is turned into alpha, so a top byte of 0 is opaque. The word 0xFF000000
            // becomes four zero bytes, which shadingColour takes as no colour given.
            out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = (uint8_t)(255 - p[3]);
        };
        for (size_t c = 0, pos = 1; c < WORD_MAX_CELLS && pos + 10 <= size; c++, pos += 10) {
            WordLongShading &l = tap->longShading[c];
            colour(arg + pos, l.fore);
            colour(arg + pos + 4, l.back);
            const uint16_t p = WordBytes_u16(arg + pos + 8);
            l.pattern[0] = (uint8_t)(p & 0x1F), l.pattern[1] = (uint8_t)((p >> 5) & 0x1F), l.pattern[2] = (uint8_t)(p >> 10);
        }
        tap->longShadingSet = 1;
        return 0;
    }
    case OP_CELL_PADDING_DEFAULT:
        // A count byte, first and last cell, the sides, the width's unit and the width.
        if (size >= 7 && arg[4] == WIDTH_TWIPS) {
            // The cell range in arg[1] and arg[2] is not consulted; the width goes to the row's
            // defaults. Another unit or a short argument changes nothing and still returns 0.
            const int16_t width = (int16_t)WordBytes_u16(arg + 5);
            if (arg[3] & PADDING_LEFT)
                tap->paddingLeft = width;
            if (arg[3] & PADDING_RIGHT)
                tap->paddingRight = width;
            if (arg[3] & PADDING_TOP)
                tap->paddingTop = width;
            if (arg[3] & PADDING_BOTTOM)
                tap->paddingBottom = width;
        }
        return 0;
    default:
        return WORD_TABLE_NOT_HANDLED;
    }
}

// rows counts the rows up to and including this one. Body rows alternate between 2 and 3: rows 2,
// 3, 4 give 2, 3, 2, while format 25 changes every second row, so rows 2 and 3 give 2 and rows 4
// and 5 give 3. The early return for rows <= 1 keeps the unsigned rows - 2 from wrapping.
int Word_rowPositionKind(int final, uint32_t rows, uint16_t autoFormat)
{
    if (final)
        return rows == 1 ? 5 : 4;
    if (rows <= 1)
        return 1;
    const uint32_t r = autoFormat == 25 ? (rows - 2) / 2 : rows - 2;
    return 2 + (int)(r % 2);
}

// Returns 1 with rgba filled, or 0 with rgba untouched when the cell has no background or i is out
// of range.
int Word_cellBackground(const WordTap *tap, int i, int k, uint8_t rgba[4])
{
    if (i < 0 || i >= WORD_MAX_CELLS)
        return 0;
    // Format numbers from 43 up are treated as no automatic format.
    const uint16_t format = tap->autoFormat < AUTO_FORMATS ? tap->autoFormat : 0;
    bool longShading = tap->longShadingSet;
    const WordShading &own = tap->shading[i];
    if (format) {
        // Under an automatic format the long shading is ignored, and without flag 2 the cell has
        // no background at all, not even its own.
        longShading = false;
        if (!(tap->autoFlags & 2))
            return 0;
        // Flag 8 turns the format's own shading off; otherwise it replaces this one particular
        // cell shading and is reduced to grey. Cells shaded in another way keep their colour.
        if (!(tap->autoFlags & 8) && own.fore == 1 && own.back == 8) {
            const int kind = autoFormatCellKind(k, i, tap->cellCount, tap->autoFlags);
            shadingColour(autoFormatShading(format, kind), nullptr, rgba);
            toGrey(rgba);
            return 1;
        }
    }
    shadingColour(own, longShading ? &tap->longShading[i] : nullptr, rgba);
    return 1;
}

// Gives the border to draw on one side of cell i, or null for none. The pointer leads into tap, so
// it lasts only as long as the record and shows later changes to it.
const WordBorder *Word_cellBorder(const WordTap *tap, int i, int side, int k)
{
    if (i < 0 || i >= WORD_MAX_CELLS || side < 0 || side > 3)
        return nullptr;
    const WordBorder *own = &tap->cells[i].borders[side];
    const WordBorder *insideH = &tap->borders[WORD_TABLE_INSIDE_H], *insideV = &tap->borders[WORD_TABLE_INSIDE_V];
    const WordBorder *b = own;
    // The table's borders are consulted only when the cell says nothing. A top or bottom side
    // takes the table's outer border in the first, last or only row, and the inside horizontal one
    // elsewhere.
    if (!isSet(*own)) {
        switch (side) {
        case WORD_SIDE_TOP: b = k == 1 || k == 5 ? &tap->borders[WORD_SIDE_TOP] : insideH; break;
        case WORD_SIDE_BOTTOM: b = k == 4 || k == 5 ? &tap->borders[WORD_SIDE_BOTTOM] : insideH; break;
        case WORD_SIDE_LEFT:
            b = i == 0 ? &tap->borders[WORD_SIDE_LEFT] : insideH->code == 255 && isSet(*insideV) ? insideV : insideH;
            break;
        default: b = i + 1 == tap->cellCount ? &tap->borders[WORD_SIDE_RIGHT] : insideH; break;
        }
    }
    // Turns the explicit absence, code 255, into null along with borders that were never set.
    if (!isSet(*b) || b->code > 230)
        return nullptr;
    return b;
}
