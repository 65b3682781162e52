// Word 97 property lists: each code's top three bits give its operand's size; the codes the
// translator shows are read, the others stepped over.
#include "word_props.h"
#include "word_bytes.h"

#include <cstring>

namespace {

enum {
    SPRM_C_FSPEC = 0x0855,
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
    SPRM_P_INTABLE = 0x2416,
    SPRM_P_TTP = 0x2417,
    SPRM_P_ITAP = 0x6649,
    SPRM_T_GAP_HALF = 0x9602,
    SPRM_T_CELL_PADDING_DEFAULT = 0xD634,
    PADDING_LEFT = 0x02, PADDING_RIGHT = 0x08, WIDTH_TWIPS = 3,
    MAX_CELLS = 64,
    SPRM_P_ILVL = 0x260A,
    SPRM_P_ILFO = 0x460B,
    SPRM_T_DEF_TABLE = 0xD608,
    SPRM_P_CHG_TABS = 0xC615
};

enum { SPRM_C_ISTD = 0x4A30 };

// A toggle operand: 0 off, 1 on, 0x80 the character style's value, 0x81 its opposite.
uint8_t toggle(uint8_t v, uint8_t styleValue)
{
    if (v < 0x80)
        return v ? 1 : 0;
    return (v & 1) ? !styleValue : styleValue;
}

const WordChp *charStyleChp(const WordStyles *styles, const WordChp *chp)
{
    if (!styles || chp->charStyle >= styles->count || !styles->styles[chp->charStyle].loaded)
        return nullptr;
    return &styles->styles[chp->charStyle].chp;
}

// Applies a character style's own list on top of a record, its base styles' first.
void applyCharacterStyle(const WordStyles *styles, uint16_t index, WordChp *chp, int depth)
{
    if (!styles || index >= styles->count || depth > 10)
        return;
    const WordStyle &cs = styles->styles[index];
    if (!cs.present || cs.kind != 2)
        return;
    if (cs.base != 0xFFF)
        applyCharacterStyle(styles, cs.base, chp, depth + 1);
    Word_applySprms(cs.chpx, cs.chpxLength, chp, nullptr, nullptr);
}

} // namespace

void Word_initChp(WordChp *chp)
{
    memset(chp, 0, sizeof *chp);
    chp->halfPoints = 20;
    chp->charStyle = 10;
    chp->picLocation = 0xFFFFFFFFu;
}

void Word_initPap(WordPap *pap)
{
    memset(pap, 0, sizeof *pap);
    pap->paddingLeft = pap->paddingRight = -1;
}

int Word_sprmOperandSize(uint16_t code, const uint8_t *p, size_t room)
{
    int size;
    switch (code >> 13) {
    case 0: case 1: size = 1; break;
    case 2: case 4: case 5: size = 2; break;
    case 3: size = 4; break;
    case 7: size = 3; break;
    default:
        if (code == SPRM_T_DEF_TABLE) {
            if (room < 2)
                return -1;
            size = 2 + (WordBytes_u16(p) ? WordBytes_u16(p) - 1 : 0);
        } else if (code == SPRM_P_CHG_TABS) {
            if (room < 1)
                return -1;
            // A length of 255 is followed by a list whose size its own counts give.
            if (p[0] == 255) {
                if (room < 2)
                    return -1;
                size_t del = p[1];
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
            size = 1 + p[0];
        }
    }
    return (size_t)size <= room ? size : -1;
}

void Word_applySprms(const uint8_t *list, size_t length, WordChp *chp, WordPap *pap, const WordStyles *styles)
{
    size_t pos = 0;
    while (list && pos + 2 <= length) {
        const uint16_t code = WordBytes_u16(list + pos);
        pos += 2;
        const int size = Word_sprmOperandSize(code, list + pos, length - pos);
        if (size < 0)
            return;
        const uint8_t *a = list + pos;
        pos += (size_t)size;
        const uint8_t b = size >= 1 ? a[0] : 0;
        const uint16_t w = size >= 2 ? WordBytes_u16(a) : b;
        if (chp) {
            const WordChp *st = charStyleChp(styles, chp);
            WordChp none;
            if (!st) {
                Word_initChp(&none);
                none.halfPoints = 20;
                st = &none;
            }
            switch (code) {
            case SPRM_C_FSPEC: chp->special = b ? 1 : 0; break;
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
            case SPRM_C_HPS: if (w) chp->halfPoints = w; break;
            case SPRM_C_FTC_ASCII: chp->font = w; break;
            case SPRM_C_ISTD:
                // The character style's own properties go on top of what the run has.
                applyCharacterStyle(styles, w, chp, 0);
                chp->charStyle = w;
                break;
            default: break;
            }
        }
        if (pap) {
            switch (code) {
            case SPRM_P_JC: case SPRM_P_JC_BIDI: pap->justification = b; break;
            case SPRM_P_LEFT: case SPRM_P_LEFT80: pap->left = (int16_t)w; break;
            case SPRM_P_RIGHT: case SPRM_P_RIGHT80: pap->right = (int16_t)w; break;
            case SPRM_P_FIRST: case SPRM_P_FIRST80: pap->firstLine = (int16_t)w; break;
            case SPRM_P_BEFORE: pap->before = w; break;
            case SPRM_P_AFTER: pap->after = w; break;
            case SPRM_P_INTABLE: pap->inTable = b; break;
            case SPRM_P_TTP: pap->rowEnd = b; break;
            case SPRM_P_ITAP: if (b) pap->inTable = 1; break;
            case SPRM_P_ILVL: pap->ilvl = b; break;
            case SPRM_T_GAP_HALF: pap->gapHalf = (int16_t)w; break;
            case SPRM_T_CELL_PADDING_DEFAULT:
                // Length byte, first and last cell, the sides, the width's unit and the width.
                if (size >= 7 && a[4] == WIDTH_TWIPS) {
                    const int16_t width = (int16_t)WordBytes_u16(a + 5);
                    if (a[3] & PADDING_LEFT)
                        pap->paddingLeft = width;
                    if (a[3] & PADDING_RIGHT)
                        pap->paddingRight = width;
                }
                break;
            case SPRM_T_DEF_TABLE:
                // The cell count, then the boundaries while they fit; cells past 64 are dropped.
                if (size >= 3) {
                    const uint8_t *q = a + 2;
                    const size_t room = (size_t)size - 2;
                    unsigned n = q[0] < (unsigned)MAX_CELLS ? q[0] : (unsigned)MAX_CELLS;
                    unsigned k = 0;
                    for (; k <= n && 1 + 2 * k + 2 <= room; k++)
                        pap->boundaries[k] = (int16_t)WordBytes_u16(q + 1 + 2 * k);
                    pap->cellCount = (uint8_t)(k ? k - 1 : 0);
                }
                break;
            case SPRM_P_ILFO: pap->ilfo = w; break;
            default: break;
            }
        }
    }
}
