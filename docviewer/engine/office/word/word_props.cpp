// Word 97 property lists: each code's top three bits give its operand's size; the codes the
// translator shows are read, the others stepped over.
#include "word_props.h"
#include "word_bytes.h"

#include <cstring>

namespace {

// Besides the operand size in the top three bits, bits 10 to 12 give the kind of property: 0xD608
// >> 10 & 7 is 5, the table kind that is passed to Word_applyTableOpcode. The names with WORD6 or
// EARLY are codes that the older opcodes are translated to.
enum {
    SPRM_C_FSPEC = 0x0855,
    SPRM_C_EMBEDDED = 0x080A,
    SPRM_C_PIC_LOCATION = 0x6A03,
    SPRM_C_PIC_LOCATION2 = 0xCA03,
    SPRM_C_BOLD = 0x0835,
    SPRM_C_ITALIC = 0x0836,
    SPRM_C_STRIKE = 0x0837,
    SPRM_C_SMALLCAPS = 0x083A,
    SPRM_C_CAPS = 0x083B,
    SPRM_C_VANISH = 0x083C,
    SPRM_C_KUL = 0x2A3E,
    SPRM_C_ICO = 0x2A42,
    SPRM_C_HPS = 0x4A43,
    SPRM_C_ISS = 0x2A48,
    SPRM_C_FTC_ASCII = 0x4A4F,
    SPRM_C_FTC = 0x4A3D,
    SPRM_C_FTC_EAST_ASIAN = 0x4A50,
    SPRM_C_RTL = 0x085A,
    SPRM_C_RTL_BOLD = 0x085C,
    SPRM_C_RTL_ITALIC = 0x085D,
    SPRM_C_RTL_FONT = 0x4A5E,
    SPRM_C_RTL_SIZE = 0x4A61,
    SPRM_C_STYLE_PERMUTE = 0xCA31,
    SPRM_C_DELETED = 0x0800,
    SPRM_C_INSERTED = 0x0801,
    SPRM_C_HIGHLIGHT = 0x2A0C,
    SPRM_C_OFFSET = 0x4845,
    SPRM_C_SIZE_PERCENT = 0x4A4D,
    SPRM_C_RGB = 0x6870,
    SPRM_C_PLAIN = 0x2A32,
    SPRM_C_STYLE_RECORD = 0x2A33,
    SPRM_P_ISTD = 0x4600,
    SPRM_P_ISTD_PERMUTE = 0xC601,
    SPRM_P_JC = 0x2403,
    SPRM_P_JC_BIDI = 0x2461,
    SPRM_P_RIGHT = 0x840E,
    SPRM_P_LEFT = 0x840F,
    SPRM_P_FIRST = 0x8411,
    SPRM_P_RIGHT80 = 0x845D,
    SPRM_P_LEFT80 = 0x845E,
    SPRM_P_FIRST80 = 0x8460,
    SPRM_P_BEFORE = 0xA413,
    SPRM_P_AFTER = 0xA414,
    SPRM_P_PAGE_BREAK_BEFORE = 0x2407,
    SPRM_P_INTABLE = 0x2416,
    SPRM_P_TTP = 0x2417,
    SPRM_P_ITAP = 0x6649,
    SPRM_P_ILVL = 0x260A,
    SPRM_P_ILFO = 0x460B,
    SPRM_T_DEF_TABLE = 0xD608,
    SPRM_T_DEF_TABLE_EARLY = 0xD606,
    SPRM_T_DEF_TABLE_WORD6 = 0xD66E,
    SPRM_T_BORDERS = 0xD605,
    SPRM_T_BORDERS_WORD6 = 0xD66F,
    SPRM_T_WORD6_FIXED_1 = 0xD620,
    SPRM_T_WORD6_FIXED_2 = 0xD626,
    SPRM_P_CHG_TABS = 0xC615,
    SPRM_P_TABS_OLD = 0xC60D,
    SPRM_P_LINE_SPACING = 0x6412,
    SPRM_P_ABSOLUTE_WIDTH = 0x841A,
    SPRM_P_HUGE_PAPX = 0x6646
};

enum { SPRM_C_ISTD = 0x4A30 };

// A toggle operand: 0 off, 1 on, 0x80 the character style's value, 0x81 its opposite.
uint8_t toggle(uint8_t v, uint8_t styleValue)
{
    // Every value from 1 to 0x7F counts as on and is stored as 1.
    if (v < 0x80)
        return v ? 1 : 0;
    // The low bit decides here, so with a style that is bold, 0x80 gives 1 and 0x81 gives 0.
    return (v & 1) ? !styleValue : styleValue;
}

// The record that toggles refer to: that of the run's current character style. Null without a
// style sheet, for an index past it or for a style not loaded; the caller then uses a blank
// record. The pointer leads into the style sheet and is not to be changed.
const WordChp *charStyleChp(const WordStyles *styles, const WordChp *chp)
{
    if (!styles || chp->charStyle >= styles->count || !styles->styles[chp->charStyle].loaded)
        return nullptr;
    return &styles->styles[chp->charStyle].chp;
}

// Applies a character style's own list on top of a record, its base styles' first.
void applyCharacterStyle(const WordStyles *styles, uint16_t index, WordChp *chp, int depth)
{
    // The depth limit ends a chain of base styles that leads back to itself.
    if (!styles || index >= styles->count || depth > 10)
        return;
    const WordStyle &cs = styles->styles[index];
    // A style that is absent or not of kind 2 adds nothing, and its bases are not visited either.
    if (!cs.present || cs.kind != 2)
        return;
    // 0xFFF marks a style without a base. The base goes first so that the style's own entries
    // override it.
    if (cs.base != 0xFFF)
        applyCharacterStyle(styles, cs.base, chp, depth + 1);
    // No style sheet is passed, so a toggle of 0x80 in the style's list means off and 0x81 on, and
    // a style code inside the list does not start another chain.
    Word_applySprms(cs.chpx, cs.chpxLength, chp, nullptr, nullptr);
}

// Tab changes: deletions (positions, and for the newer form their tolerances), then additions
// (positions, then a byte each of alignment and leader), kept in ascending order.
void changeTabs(WordPap *pap, const uint8_t *p, size_t size, bool tolerances)
{
    size_t pos = 0;
    if (pos >= size)
        return;
    // With one deletion and two additions the newer form takes 1 + 2 + 2 + 1 + 4 + 2 = 12 bytes,
    // the older one 10, as it has no tolerances.
    const unsigned d = p[pos++];
    const size_t deletions = pos, toleranceAt = pos + 2 * (size_t)d;
    pos = toleranceAt + (tolerances ? 2 * (size_t)d : 0);
    // Checked before any deletion is read: a list cut short within its deletions changes nothing.
    if (pos > size)
        return;
    for (unsigned k = 0; k < d; k++) {
        const int32_t at = (int16_t)WordBytes_u16(p + deletions + 2 * k);
        const int32_t tolerance = tolerances ? (int16_t)WordBytes_u16(p + toleranceAt + 2 * k) : 0;
        // Keeps the stops outside at - tolerance to at + tolerance, both ends included in the
        // deletion, and closes the gaps in place. The order of the remaining stops does not
        // change.
        unsigned kept = 0;
        for (unsigned i = 0; i < pap->tabCount; i++)
            if (pap->tabs[i].position < at - tolerance || pap->tabs[i].position > at + tolerance)
                pap->tabs[kept++] = pap->tabs[i];
        pap->tabCount = (uint8_t)kept;
    }
    // A list may end after its deletions, which then stand on their own.
    if (pos >= size)
        return;
    const unsigned a = p[pos++];
    const size_t positions = pos, kinds = pos + 2 * (size_t)a;
    // Additions that do not fit the operand are all dropped, while the deletions above stay done.
    if (kinds + a > size)
        return;
    // The count before the additions plus an addition's index must stay under the record's 64.
    const unsigned before = pap->tabCount;
    for (unsigned j = 0; j < a; j++) {
        const int16_t at = (int16_t)WordBytes_u16(p + positions + 2 * j);
        // The low three bits are the alignment and the next three the leader, so 0x0A is alignment
        // 2 and leader 1. Values above 4 become 0.
        uint8_t alignment = p[kinds + j] & 7, leader = (p[kinds + j] >> 3) & 7;
        alignment = alignment > 4 ? 0 : alignment;
        leader = leader > 4 ? 0 : leader;
        unsigned i = 0;
        while (i < pap->tabCount && pap->tabs[i].position < at)
            i++;
        // A stop already at this position takes the new alignment and leader, so no position
        // occurs twice.
        if (i < pap->tabCount && pap->tabs[i].position == at) {
            pap->tabs[i].alignment = alignment, pap->tabs[i].leader = leader;
            continue;
        }
        // With 60 stops before the additions, the ones with index 0 to 3 can insert. Those after
        // them can still change an existing stop, as that is handled above.
        if (before + j >= WORD_MAX_TABS || pap->tabCount >= WORD_MAX_TABS)
            continue;
        // Moves the later stops up by one to open place i. The test above leaves room for the last
        // of them.
        memmove(&pap->tabs[i + 1], &pap->tabs[i], sizeof pap->tabs[0] * (pap->tabCount - i));
        pap->tabs[i].position = at, pap->tabs[i].alignment = alignment, pap->tabs[i].leader = leader;
        pap->tabCount++;
    }
}

} // namespace

// Gives the record a run has before any list is applied: 10 point text in character style 10,
// everything else off.
void Word_initChp(WordChp *chp)
{
    memset(chp, 0, sizeof *chp);
    chp->halfPoints = 20;
    chp->charStyle = 10;
    // Zero is a possible position in the data stream, so the absence of a picture needs this
    // value, the same as WORD_NO_PICTURE.
    chp->picLocation = 0xFFFFFFFFu;
}

// Gives the record a paragraph has before any list is applied. A spacing of 240 with the multiple
// flag set is one line, as multiples count in 240ths of a line.
void Word_initPap(WordPap *pap)
{
    memset(pap, 0, sizeof *pap);
    pap->lineSpacing = 240;
    pap->lineMultiple = 1;
}

// Word 6/95 one-byte opcodes by their Word 97 equivalents; 0xFFFF ends a list.
const uint16_t kWord6Opcodes[256] = {
    0xFFFF, 0xFFFF, 0x4600, 0xC601, 0x2602, 0x2403, 0x2404, 0x2405,
    0x2406, 0x2407, 0x2408, 0x2409, 0xC63E, 0x260A, 0x240C, 0xC60D,
    0x840E, 0x840F, 0x4610, 0x8411, 0x6412, 0xA413, 0xA414, 0xC615,
    0x2416, 0x2417, 0x8418, 0x8419, 0x841A, 0x261B, 0x461C, 0x461D,
    0x461E, 0x461F, 0x4620, 0x4621, 0x4622, 0x2423, 0x4424, 0x4425,
    0x4426, 0x4427, 0x4428, 0x4629, 0x242A, 0x442B, 0x442C, 0x442D,
    0x842E, 0x842F, 0x2430, 0x2431, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xC7FE,
    0xA7FF, 0x0800, 0x0801, 0x0802, 0xCA03, 0x4804, 0x6805, 0x0806,
    0x4807, 0xEA08, 0xCA09, 0x080A, 0xFFFF, 0xCA0C, 0xFFFF, 0xCBFB,
    0x4A30, 0xCA31, 0x2A32, 0x2A33, 0xFFFF, 0x0835, 0x0836, 0x0837,
    0x0838, 0x0839, 0x083A, 0x083B, 0x083C, 0x4A3D, 0x2A3E, 0xEA3F,
    0x8840, 0x4A41, 0x2A42, 0x4A43, 0x2A44, 0x4845, 0x2A46, 0xCA47,
    0x2A48, 0xCA49, 0xCA4A, 0x484B, 0xCA4C, 0x4A4D, 0x484E, 0xCBFC,
    0xCBFD, 0xFFFF, 0xFFFF, 0xCBFE, 0xCBFF, 0x0855, 0x0856, 0x2E00,
    0xCE01, 0x4C02, 0x4C03, 0x4C04, 0x4C05, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0x3000, 0x3001, 0xD202, 0xFFFF, 0xFFFF,
    0xF203, 0xF204, 0x3005, 0x3006, 0x5007, 0x5008, 0x3009, 0x300A,
    0x500B, 0x900C, 0x300D, 0x300E, 0xB00F, 0xB010, 0x3011, 0x3012,
    0x3013, 0x3014, 0x5015, 0x9016, 0xB017, 0xB018, 0x3019, 0x301A,
    0x501B, 0x501C, 0x301D, 0x301E, 0xB01F, 0xB020, 0xB021, 0xB022,
    0x9023, 0x9024, 0xB025, 0x5026, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xD3FE, 0xFFFF, 0xD3FF, 0x5400, 0x9601,
    0x9602, 0x3403, 0x3404, 0xD66F, 0xD606, 0x9407, 0xD66E, 0xD609,
    0x740A, 0xD620, 0x7621, 0x5622, 0x7623, 0x5624, 0x5625, 0xD626,
    0x7627, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
    0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
};

// Rewrites a list of one-byte opcodes with two-byte codes, so that Word_applyPropertyList can read
// it, and returns the bytes written. It stops at the first opcode without an equivalent, operand
// cut short or entry that does not fit room, so out holds whole entries. The bytes 0x55 0x01
// become 0x35 0x08 0x01.
size_t Word_convertWord6Sprms(const uint8_t *list, size_t length, uint8_t *out, size_t room)
{
    size_t pos = 0, used = 0;
    // The output grows by at least a byte per entry, so out needs more room than the list's
    // length. A lone opcode byte at the end is ignored.
    while (list && pos + 2 <= length) {
        const uint16_t code = kWord6Opcodes[list[pos]];
        if (code == 0xFFFF)
            break;
        pos++;
        // Two table opcodes have 5 bytes without a count byte here and a count byte in Word 97.
        const bool counted = code == SPRM_T_WORD6_FIXED_1 || code == SPRM_T_WORD6_FIXED_2;
        // Other operands have the same layout under both codes, so their size is taken from the
        // new code and they are copied as they are.
        const int size = counted ? (length - pos >= 5 ? 5 : -1) : Word_sprmOperandSize(code, list + pos, length - pos);
        if (size < 0 || used + 2 + (counted ? 1 : 0) + (size_t)size > room)
            break;
        // Low byte first, the order in which WordBytes_u16 reads the code back.
        out[used++] = (uint8_t)code;
        out[used++] = (uint8_t)(code >> 8);
        // The count byte added here makes the general counted form, size 1 + 5, apply when the
        // list is read.
        if (counted)
            out[used++] = 5;
        memcpy(out + used, list + pos, (size_t)size);
        used += (size_t)size;
        pos += (size_t)size;
    }
    return used;
}

// The number of operand bytes after a code, including any count in front of them, or -1 when they
// do not fit in room. Callers must stop at -1, because the start of the next entry is then
// unknown.
int Word_sprmOperandSize(uint16_t code, const uint8_t *p, size_t room)
{
    int size;
    switch (code >> 13) {
    // The top three bits choose the size: 0x4A43 >> 13 is 2, so two bytes follow. The value 6 is
    // left to the default branch, where the size depends on the code or on the operand itself.
    case 0: case 1: size = 1; break;
    case 2: case 4: case 5: size = 2; break;
    case 3: size = 4; break;
    case 7: size = 3; break;
    default:
        if (code == SPRM_T_DEF_TABLE || code == SPRM_T_DEF_TABLE_EARLY || code == SPRM_T_DEF_TABLE_WORD6) {
            if (room < 2)
                return -1;
            // The u16 count is one more than the bytes after it: a count of 10 means 9 further
            // bytes, 11 in all. A count of 0 leaves just the count itself.
            size = 2 + (WordBytes_u16(p) ? WordBytes_u16(p) - 1 : 0);
        } else if (code == SPRM_T_BORDERS) {
            // A count byte the six borders do not need.
            size = 1 + 24;
        } else if (code == SPRM_T_BORDERS_WORD6) {
            // This form has no count byte; its size is fixed.
            size = 12;
        } else if (code == SPRM_P_CHG_TABS) {
            if (room < 1)
                return -1;
            // A length of 255 is followed by a list whose size its own counts give.
            if (p[0] == 255) {
                if (room < 2)
                    return -1;
                // The deletions take 4 bytes each, position and tolerance, and the additions 3.
                // With 1 deletion and 2 additions the operand is 3 + 4 + 6 = 13 bytes, counting
                // the 255 and both counts.
                size_t del = p[1];
                // The count of additions stands after the deletions, so its place must be inside
                // room before it is read.
                if (room < 2 + 4 * del + 1)
                    return -1;
                size_t add = p[2 + 4 * del];
                size = (int)(3 + 4 * del + 3 * add);
            } else {
                size = 1 + p[0];
            }
        } else {
            if (room < 1)
                return -1;
            // The usual form: one count byte, then that many bytes.
            size = 1 + p[0];
        }
    }
    return (size_t)size <= room ? size : -1;
}

// For lists that concern no table: without a table record, table codes are stepped over.
void Word_applySprms(const uint8_t *list, size_t length, WordChp *chp, WordPap *pap, const WordStyles *styles)
{
    Word_applyPropertyList(list, length, chp, pap, nullptr, styles);
}

// Applies a list entry by entry to the records given; chp, pap and tap may each be null, and
// entries for a missing record are passed over. Entries change the records in order, so a later
// one overrides an earlier one and a style code affects how the toggles after it are read. Styles
// and data may be null too.
void Word_applyPropertyList(const uint8_t *list, size_t length, WordChp *chp, WordPap *pap, WordTap *tap,
                            const WordStyles *styles, const WordBytes *data)
{
    size_t pos = 0;
    while (list && pos + 2 <= length) {
        const uint16_t code = WordBytes_u16(list + pos);
        pos += 2;
        const int size = Word_sprmOperandSize(code, list + pos, length - pos);
        // What was applied before the damaged entry stays in the records.
        if (size < 0)
            return;
        const uint8_t *a = list + pos;
        pos += (size_t)size;
        // b is the first operand byte and w the first two, or b again for a one-byte operand. For
        // operands with a count byte, b is that count.
        const uint8_t b = size >= 1 ? a[0] : 0;
        const uint16_t w = size >= 2 ? WordBytes_u16(a) : b;
        if (chp) {
            // Looked up again for each entry, since an entry may change the run's character style.
            const WordChp *st = charStyleChp(styles, chp);
            WordChp none;
            // Without a loaded character style, a blank record stands in: 0x80 then gives off and
            // 0x81 on.
            if (!st) {
                Word_initChp(&none);
                none.halfPoints = 20;
                st = &none;
            }
            switch (code) {
            case SPRM_C_FSPEC: chp->special = b ? 1 : 0; break;
            case SPRM_C_EMBEDDED: chp->embedded = b ? 1 : 0; break;
            case SPRM_C_PIC_LOCATION:
            case SPRM_C_PIC_LOCATION2:
                if (size >= 4) {
                    chp->special = 1;
                    chp->picLocation = WordBytes_u32(a);
                }
                break;
            case SPRM_C_BOLD: chp->bold = toggle(b, st->bold); break;
            case SPRM_C_ITALIC: chp->italic = toggle(b, st->italic); break;
            case SPRM_C_STRIKE: chp->strike = toggle(b, st->strike); break;
            case SPRM_C_SMALLCAPS: chp->smallCaps = toggle(b, st->smallCaps); break;
            case SPRM_C_CAPS: chp->caps = toggle(b, st->caps); break;
            case SPRM_C_VANISH: chp->hidden = toggle(b, st->hidden); break;
            case SPRM_C_KUL: chp->underline = b; break;
            case SPRM_C_ICO: chp->colour = b; break;
            case SPRM_C_ISS: chp->script = b; break;
            // A size of 0 is ignored, so the run keeps the one it has.
            case SPRM_C_HPS: if (w) chp->halfPoints = w; break;
            case SPRM_C_FTC_ASCII: case SPRM_C_FTC: chp->font = w; break;
            case SPRM_C_FTC_EAST_ASIAN: chp->font2 = w; break;
            // Turning right-to-left on switches to the style sheet's font for such text, or font 0
            // without a sheet; turning it off leaves the font alone. The four codes below look at
            // this flag, so they have an effect only when it is already set at their place in the
            // list.
            case SPRM_C_RTL:
                chp->rtl = b;
                if (b)
                    chp->font = styles ? styles->rtlFont : 0;
                break;
            // Right-to-left text has a font, size, weight and slant of its own.
            case SPRM_C_RTL_FONT: if (chp->rtl) chp->font = w; break;
            case SPRM_C_RTL_SIZE: if (chp->rtl && w) chp->halfPoints = w; break;
            case SPRM_C_RTL_BOLD: if (chp->rtl) chp->bold = toggle(b, st->bold); break;
            case SPRM_C_RTL_ITALIC: if (chp->rtl) chp->italic = toggle(b, st->italic); break;
            case SPRM_C_STYLE_PERMUTE:
                // As a paragraph's style permutation, for the run's character style: a style
                // strictly between the first and last index takes the record of the style its
                // place names (past the sheet, or not loaded: the default character style's).
                if (styles && size >= 7) {
                    // The operand starts with its count byte, so the argument begins one byte
                    // later. At least 7 bytes are needed for the count, two bytes stepped over,
                    // and the first and last index.
                    const uint8_t *arg = a + 1;
                    const uint16_t first = WordBytes_u16(arg + 2), last = WordBytes_u16(arg + 4);
                    if (first < chp->charStyle && chp->charStyle < last) {
                        // The table starts at byte 6 with the entry for the first index. With
                        // first 10, last 14 and style 12, the entry is at 6 + 2 * 2 = 10.
                        const size_t at = 6 + 2 * (size_t)(chp->charStyle - first);
                        if (at + 2 <= (size_t)size - 1) {
                            uint16_t to = WordBytes_u16(arg + at);
                            if (to >= styles->count || !styles->styles[to].loaded)
                                to = 10;
                            // The default style may itself be missing or not loaded; the run then
                            // keeps its record.
                            if (to < styles->count && styles->styles[to].loaded) {
                                *chp = styles->styles[to].chp;
                                // Set after the copy, because the copy overwrites the whole
                                // record, the style index included.
                                chp->charStyle = to;
                            }
                        }
                    }
                }
                break;
            case SPRM_C_DELETED: chp->deleted = b; break;
            case SPRM_C_INSERTED: chp->inserted = b; break;
            case SPRM_C_HIGHLIGHT: chp->highlight = b & 0x1F; break;
            case SPRM_C_OFFSET: chp->offset = (int16_t)w; break;
            // Scales the size reached so far, so its place in the list matters: 24 half points at
            // 150 percent become 36. The product is taken in 32 bits, as it can exceed 16.
            case SPRM_C_SIZE_PERCENT: chp->halfPoints = (uint16_t)((uint32_t)chp->halfPoints * w / 100); break;
            case SPRM_C_RGB:
                // A colour no index names: the index 255 and its own red, green and blue.
                if (size >= 4) {
                    memcpy(chp->rgb, a, 3);
                    chp->colour = 255;
                }
                break;
            // Turns off the toggles, underline and colour, and leaves font, size, script and
            // character style as they are.
            case SPRM_C_PLAIN:
                chp->bold = chp->italic = chp->strike = chp->smallCaps = chp->caps = chp->hidden = 0;
                chp->underline = chp->colour = 0;
                break;
            case SPRM_C_STYLE_RECORD: {
                // The run starts again from its character style, a special character staying one.
                const uint8_t special = chp->special;
                *chp = *st;
                chp->special = special;
                break;
            }
            // The index is recorded after the style's list is applied, so that it ends as w
            // whatever the list does. It is set even when the style is absent.
            case SPRM_C_ISTD:
                // The character style's own properties go on top of what the run has.
                applyCharacterStyle(styles, w, chp, 0);
                chp->charStyle = w;
                break;
            default: break;
            }
        }
        if (tap && (code >> 10 & 7) == 5)
            Word_applyTableOpcode(code, a, (size_t)size, tap);
        // The nested call gets no data stream, which also stops a list that names its own position
        // from being followed without end. It gets no run record, so only paragraph and table
        // entries of that list count.
        if ((pap || tap) && code == SPRM_P_HUGE_PAPX && data && size >= 4) {
            // A list too long for its page (a row end with many cells) stands in the data stream
            // at this position: its u16 length, then the list. Lists there do not chain further.
            const uint32_t at = WordBytes_u32(a);
            const uint8_t *head = nullptr, *huge = nullptr;
            size_t n = 0;
            // The length is read once its two bytes are known to be there. If either part cannot
            // be had, the entry has no effect.
            if (WordBytes_slice(data, at, 2, &head, &n) && WordBytes_slice(data, (int64_t)at + 2, WordBytes_u16(head), &huge, &n))
                Word_applyPropertyList(huge, n, nullptr, pap, tap, styles, nullptr);
        }
        if (pap) {
            switch (code) {
            case SPRM_P_ISTD:
                // A list that names another style starts the paragraph again from that style's
                // record (style sheets load their own lists without one to go to).
                if (styles)
                    Word_styleRecords(styles, w, pap, nullptr);
                break;
            case SPRM_P_ISTD_PERMUTE:
                // Styles renumbered by a merge: a style strictly between the first and last index
                // takes the entry of the table after them that its place names.
                // The argument follows its count byte.
                if (styles && size >= 7) {
                    const uint8_t *arg = a + 1;
                    const uint16_t first = WordBytes_u16(arg + 2), last = WordBytes_u16(arg + 4);
                    if (first < pap->style && pap->style < last) {
                        const size_t at = 6 + 2 * (size_t)(pap->style - first);
                        if (at + 2 <= (size_t)size - 1)
                            Word_styleRecords(styles, WordBytes_u16(arg + at), pap, nullptr);
                    }
                }
                break;
            case SPRM_P_JC: case SPRM_P_JC_BIDI: pap->justification = b; break;
            // Indents are signed: 0xFF4C is stored as -180.
            case SPRM_P_LEFT: case SPRM_P_LEFT80: pap->left = (int16_t)w; break;
            case SPRM_P_RIGHT: case SPRM_P_RIGHT80: pap->right = (int16_t)w; break;
            case SPRM_P_FIRST: case SPRM_P_FIRST80: pap->firstLine = (int16_t)w; break;
            case SPRM_P_BEFORE: pap->before = w; break;
            case SPRM_P_AFTER: pap->after = w; break;
            case SPRM_P_PAGE_BREAK_BEFORE: pap->pageBreakBefore = b ? 1 : 0; break;
            case SPRM_P_INTABLE: pap->inTable = b; break;
            case SPRM_P_TTP: pap->rowEnd = b; break;
            // A nonzero low byte of the nesting depth puts the paragraph in a table; zero does not
            // take it out again.
            case SPRM_P_ITAP: if (b) pap->inTable = 1; break;
            case SPRM_P_ILVL: pap->ilvl = b; break;
            case SPRM_P_ILFO: pap->ilfo = w; break;
            // The first two bytes are the signed spacing, the next two carry the multiple flag in
            // their low bit. A spacing of 360 with the flag set is one and a half lines.
            case SPRM_P_LINE_SPACING:
                if (size >= 4) {
                    pap->lineSpacing = (int16_t)w;
                    pap->lineMultiple = WordBytes_u16(a + 2) & 1;
                }
                break;
            case SPRM_P_ABSOLUTE_WIDTH: pap->absoluteWidth = (int16_t)w; break;
            // Borders in the 4-byte, Word 6 and early forms: top, left, bottom, right.
            case 0x6424: case 0x6425: case 0x6426: case 0x6427:
                // The four codes are consecutive, so the difference is the index of the side:
                // 0x6426 gives 2, the bottom border. The two older forms below work the same way.
                if (size >= 4)
                    pap->borders[code - 0x6424] = Word_border4(a);
                break;
            case 0x4424: case 0x4425: case 0x4426: case 0x4427:
                pap->borders[code - 0x4424] = Word_border6(w);
                break;
            case 0x461C: case 0x461D: case 0x461E: case 0x461F:
                pap->borders[code - 0x461C] = Word_borderEarly(w);
                break;
            case SPRM_P_TABS_OLD:
                // The operand's count byte is stepped over. This form has no tolerances, so a
                // deletion removes a stop at exactly its position.
                if (size >= 1)
                    changeTabs(pap, a + 1, (size_t)size - 1, false);
                break;
            case SPRM_P_CHG_TABS:
                // The long form's argument starts after its 255.
                if (size >= 1)
                    changeTabs(pap, a + 1, (size_t)size - 1, true);
                break;
            default: break;
            }
        }
    }
}
