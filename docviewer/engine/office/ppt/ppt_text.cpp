// The text of a shape: its records (or the slide list text an outline reference names), the
// paragraph and character runs of its style record, and the lines it breaks into inside its
// box, placed as positioned runs with their size, weight, slant and colour.
#include "ppt_internal.h"

#include "charset.h"
#include "edr_node.h"
#include "edr_style.h"
#include "edr_words.h"
#include "geom_matrix.h"
#include "pal_mem.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <new>
#include <string>

namespace {

// Reads style records into paragraph and character properties whose has-flags say which fields
// were given, fills the gaps from master styles, and produces the text in two ways.
// Ppt_readTextMasterStyle loads the master slots and Ppt_resolveMasterStyles then completes them,
// so both belong before text is output. Ppt_drawText and Ppt_outputText share parseRuns and walk
// the characters with countdowns over both run lists. The first breaks lines itself and places
// words at coordinates; the second builds paragraph groups and spans whose styles are style sheet
// rules, shared through tables kept in the PptDoc.
enum {
    PROP_COLOUR = 29,
    PROP_FONT_FAMILY = 37,
    PROP_FONT_SIZE = 38,
    PROP_FONT_STYLE = 41,
    PROP_FONT_WEIGHT = 43,
    PROP_TEXT_DECORATION = 80,
    PROP_TEXT_SHADOW = 82,
    PROP_VERTICAL_ALIGN = 86,
    PROP_TRANSFORM = 134,
    KW_NONE = 0,
    KW_BASELINE = 36,
    KW_SUB = 130,
    KW_SUPER = 131,
    KW_UNDERLINE = 149,
    KW_WEIGHT_400 = 25,
    KW_WEIGHT_700 = 28,
    KW_ITALIC = 78,
    KW_NORMAL = 102,

    // Bits of the style byte that Ppt_parseCharProps stores; these four are the ones the output
    // code reads.
    CF_BOLD = 1,
    CF_ITALIC = 2,
    CF_UNDERLINE = 4,
    CF_SHADOW = 0x10,
    // Sizes of the work arrays. parseRuns stops each list at MAX_RUNS, after which characters fall
    // back to the master style, and Ppt_drawText stops laying out text once MAX_LINES lines exist.
    MAX_RUNS = 4096,
    MAX_LINES = 1024,
    BULLET_CHAR = 0x2022
};

typedef PptCharProps CharProps;
typedef PptParaProps ParaProps;

// A stretch of count characters with one set of properties. A run holds no start position: it
// begins where the one before it ends, so dropping an entry would shift those after it. parseRuns
// keeps no run with a count of zero, and the countdowns in the output loops depend on that, since
// they decrement before they test.
struct Run {
    uint32_t count;
    CharProps cp;
};

// The same kind of stretch for paragraph properties. The level comes straight from the file and
// may lie beyond PPT_LEVELS, so whoever indexes a table with it clamps or skips first.
struct ParaRun {
    uint32_t count;
    int level;
    ParaProps pp;
};

// Character exception: the order in which its mask bits' fields follow (slide text and master
// types 0 to 4; types 5 to 8 take the bits in numeric order).
const int kCharOrder[] = {16, 21, 22, 23, 17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30, 31};
const int kCharNumeric[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// Paragraph exception: rows of mask bit and field kind, in file order, one table per variant.
struct Row {
    // May hold several bits: the field is present once if at least one of them is set. The 0xF00
    // row, for instance, reads a single alignment value whichever of its four bits are on.
    uint32_t bit;
    int kind;
};
// K_SKIP fields are stepped over without being stored, yet their rows must stay: the parser finds
// a field by adding up the sizes of those before it, so a missing or misplaced row would make the
// later fields read the wrong bytes.
enum { K_SKIP = 0, K_BULLET_FONT = 1, K_BULLET_COLOUR = 2, K_BULLET_SIZE = 3, K_BULLET_CHAR = 4, K_ALIGN = 5, K_LINE_SPACING = 6, K_SPACE_BEFORE = 7, K_SPACE_AFTER = 8, K_LEFT_MARGIN = 9, K_INDENT = 10, K_DEFAULT_TAB = 11, K_TABS = 12, K_STEPS = 13, K_DIRECTION = 14 };
const Row kParaSlide[] = {{0x80, 4},    {0x10, 1},    {0x40, 3},    {0x20, 2},    {0x100, 0},
                          {0x200, 0},   {0x400, 0},   {0x800, 5},   {0x1000, 6},  {0x2000, 7},
                          {0x4000, 8},  {0x8000, 0},  {0x10000, 0}, {0xE0000, 0}, {0x200000, 14}};
const Row kParaLevel0[] = {{0x80, 4},     {0x10, 1},     {0x40, 3},     {0x20, 2},    {0xF00, 5},   {0x1000, 6},
                           {0x2000, 7},   {0x4000, 8},   {0x8000, 9},   {0x10000, 10}, {0x20000, 11},
                           {0x200000, 12}, {0x40000, 0}, {0x80000, 0}, {0x100000, 14}, {0x400000, 13}};
const Row kParaLevels[] = {{0x80, 4},      {0x10, 1},      {0x40, 3},      {0x20, 2},       {0x800, 5},
                           {0x1000, 6},    {0x2000, 7},    {0x4000, 8},    {0x8000, 0},     {0x100, 9},
                           {0x400, 10},    {0x200, 0},     {0x20000, 11},  {0x40000, 0},    {0x80000, 0},
                           {0x100000, 0},  {0x200000, 0},  {0x300000, 0},  {0x400000, 0},   {0x800000, 0},
                           {0x10000000, 0}, {0x20000000, 0}, {0x40000000, 0}, {0x80000000, 0}};
const Row kParaCentred[] = {{0x80, 4},   {0x10, 1},   {0x40, 3},    {0x20, 2},   {0x800, 5},   {0x1000, 6}, {0x2000, 7},
                            {0x4000, 8}, {0x8000, 0}, {0x100, 9},   {0x400, 10}, {0x200, 0},   {0x20000, 11},
                            {0x40000, 0}};
struct RowTable {
    const Row *rows;
    size_t count;
};
// Indexed by the variant argument of Ppt_parseParaProps: 0 for a slide's own runs, 1 for the first
// level of a master style, 2 for its deeper levels, 3 for master types from 5 upwards.
const RowTable kParaTables[4] = {{kParaSlide, sizeof kParaSlide / sizeof kParaSlide[0]},
                                 {kParaLevel0, sizeof kParaLevel0 / sizeof kParaLevel0[0]},
                                 {kParaLevels, sizeof kParaLevels / sizeof kParaLevels[0]},
                                 {kParaCentred, sizeof kParaCentred / sizeof kParaCentred[0]}};

} // namespace

// Reads one character exception from at most n bytes and returns how many it used, or 0 when it is
// cut short; a good one uses at least the 4 mask bytes, so 0 is unambiguous. On 0 the properties
// may be half filled and callers drop them. Example: mask 0x00060001 has a style field, a size and
// a colour, so the result is 4 + 2 + 2 + 4 = 12.
uint32_t Ppt_parseCharProps(const uint8_t *b, uint32_t n, PptCharProps *cp, int variant)
{
    memset(cp, 0, sizeof *cp);
    if (n < 4)
        return 0;
    const uint32_t mask = Ppt_u32(b);
    uint32_t at = 4;
    // The low 16 mask bits share one two-byte style field, present if at least one of them is set.
    // Its low byte is kept, which holds the CF_ bits used here.
    if (mask & 0xFFFF) {
        if (at + 2 > n)
            return 0;
        cp->hasStyle = 1;
        cp->style = b[at];
        at += 2;
    }
    // The file order differs from the bit order for variants other than 3: bits 21 to 23 come
    // before 17, so a size that follows them is found only by stepping over their fields first.
    for (int bit : variant == 3 ? kCharNumeric : kCharOrder) {
        if (!(mask & (1u << bit)))
            continue;
        // The colour, bit 18, is the one four-byte field; bits that are not stored below still
        // take two bytes.
        const uint32_t size = bit == 18 ? 4 : 2;
        if (at + size > n)
            return 0;
        if (bit == 16) {
            cp->hasFont = 1;
            cp->font = Ppt_u16(b + at);
        } else if (bit == 17) {
            cp->hasSize = 1;
            cp->size = Ppt_u16(b + at);
        } else if (bit == 18) {
            cp->hasColour = 1;
            cp->colour = Ppt_u32(b + at);
        } else if (bit == 19) {
            cp->hasPosition = 1;
            cp->position = (int16_t)Ppt_u16(b + at);
        }
        at += size;
    }
    return at;
}

// Reads one paragraph exception and returns the bytes used, or 0 for an unknown variant or a cut
// record. The rows of the variant's table are walked in file order and the cursor moves past each
// field whose bit is set, stored or not. The smallest good result is 4, or 6 for variant 3 with
// its leading two bytes.
uint32_t Ppt_parseParaProps(const uint8_t *b, uint32_t n, PptParaProps *pp, int variant)
{
    memset(pp, 0, sizeof *pp);
    if (variant < 0 || variant > 3)
        return 0;
    uint32_t at = variant == 3 ? 2 : 0; /* the centred types' level number, not used */
    if (at + 4 > n)
        return 0;
    const uint32_t mask = Ppt_u32(b + at);
    at += 4;
    // The four low bits share one flags field. Which of them were set is not recorded, so
    // hasBulletFlags covers the whole value.
    if (mask & 0xF) {
        if (at + 2 > n)
            return 0;
        pp->hasBulletFlags = 1;
        pp->bulletFlags = Ppt_u16(b + at);
        at += 2;
    }
    const RowTable &t = kParaTables[variant];
    for (size_t i = 0; i < t.count; i++) {
        const Row &r = t.rows[i];
        if (!(mask & r.bit))
            continue;
        // Tab stops are a count followed by four bytes per stop. The whole list is checked against
        // n before it is skipped: 3 stops need 2 + 12 = 14 bytes.
        if (r.kind == K_TABS) {
            if (at + 2 > n)
                return 0;
            const uint32_t stops = Ppt_u16(b + at);
            if (at + 2 + 4 * stops > n)
                return 0;
            at += 2 + 4 * stops;
            continue;
        }
        // Takes two bytes for each set bit in the unbroken row that starts at r.bit and runs
        // upwards; shifting the mask right brings the next higher bit under the test. With bits 22
        // and 23 set and 24 clear the loop runs twice and skips 4 bytes.
        if (r.kind == K_STEPS) {
            for (uint32_t m = mask; m & r.bit; m >>= 1) {
                if (at + 2 > n)
                    return 0;
                at += 2;
            }
            continue;
        }
        const uint32_t size = r.kind == K_BULLET_COLOUR ? 4 : 2;
        if (at + size > n)
            return 0;
        if (r.kind == K_BULLET_FONT) {
            pp->hasBulletFont = 1;
            pp->bulletFont = Ppt_u16(b + at);
        } else if (r.kind == K_BULLET_COLOUR) {
            pp->hasBulletColour = 1;
            pp->bulletColour = Ppt_u32(b + at);
        } else if (r.kind == K_BULLET_SIZE) {
            pp->hasBulletSize = 1;
            pp->bulletSize = Ppt_u16(b + at);
        } else if (r.kind == K_BULLET_CHAR) {
            pp->hasBulletChar = 1;
            pp->bulletChar = Ppt_u16(b + at);
        } else if (r.kind == K_LINE_SPACING) {
            pp->hasLineSpacing = 1;
            // Signed on purpose: a negative value is a distance in master units, a positive one a
            // percentage, and spacing() and lineHeight() tell them apart by the sign. The two
            // paragraph spacings below follow the same rule.
            pp->lineSpacing = (int16_t)Ppt_u16(b + at);
        } else if (r.kind == K_SPACE_BEFORE) {
            pp->hasSpaceBefore = 1;
            pp->spaceBefore = (int16_t)Ppt_u16(b + at);
        } else if (r.kind == K_SPACE_AFTER) {
            pp->hasSpaceAfter = 1;
            pp->spaceAfter = (int16_t)Ppt_u16(b + at);
        } else if (r.kind == K_LEFT_MARGIN) {
            pp->hasLeftMargin = 1;
            pp->leftMargin = (int16_t)Ppt_u16(b + at);
        } else if (r.kind == K_INDENT) {
            pp->hasIndent = 1;
            pp->indent = (int16_t)Ppt_u16(b + at);
        } else if (r.kind == K_ALIGN) {
            pp->hasAlign = 1;
            // Masked to 0 to 3, the range the four-entry alignment table in
            // Ppt_paragraphStyleClass is built for.
            pp->align = Ppt_u16(b + at) & 3;
        } else if (r.kind == K_DEFAULT_TAB) {
            pp->hasDefaultTab = 1;
            pp->defaultTab = Ppt_u16(b + at);
        } else if (r.kind == K_DIRECTION) {
            pp->hasDirection = 1;
            pp->direction = Ppt_u16(b + at);
        }
        at += size;
    }
    return at;
}

// Fills the fields that to lacks from from and never overwrites one it has, so the order of calls
// sets the priority: inherit from the nearest source first and the most general last. A style byte
// is taken whole or not at all; its bits are not merged one by one.
void Ppt_CharProps_inherit(PptCharProps *to, const PptCharProps *from)
{
    if (!to->hasStyle && from->hasStyle) {
        to->hasStyle = 1;
        to->style = from->style;
    }
    if (!to->hasFont && from->hasFont) {
        to->hasFont = 1;
        to->font = from->font;
    }
    if (!to->hasSize && from->hasSize) {
        to->hasSize = 1;
        to->size = from->size;
    }
    if (!to->hasColour && from->hasColour) {
        to->hasColour = 1;
        to->colour = from->colour;
    }
    if (!to->hasPosition && from->hasPosition) {
        to->hasPosition = 1;
        to->position = from->position;
    }
}

// The paragraph counterpart, with the same rule that a field already present wins. A new field in
// PptParaProps needs a block here too, or master values for it would never reach the text.
void Ppt_ParaProps_inherit(PptParaProps *to, const PptParaProps *from)
{
    if (!to->hasBulletFlags && from->hasBulletFlags) {
        to->hasBulletFlags = 1;
        to->bulletFlags = from->bulletFlags;
    }
    if (!to->hasBulletChar && from->hasBulletChar) {
        to->hasBulletChar = 1;
        to->bulletChar = from->bulletChar;
    }
    if (!to->hasBulletFont && from->hasBulletFont) {
        to->hasBulletFont = 1;
        to->bulletFont = from->bulletFont;
    }
    if (!to->hasBulletColour && from->hasBulletColour) {
        to->hasBulletColour = 1;
        to->bulletColour = from->bulletColour;
    }
    if (!to->hasBulletSize && from->hasBulletSize) {
        to->hasBulletSize = 1;
        to->bulletSize = from->bulletSize;
    }
    if (!to->hasLineSpacing && from->hasLineSpacing) {
        to->hasLineSpacing = 1;
        to->lineSpacing = from->lineSpacing;
    }
    if (!to->hasSpaceBefore && from->hasSpaceBefore) {
        to->hasSpaceBefore = 1;
        to->spaceBefore = from->spaceBefore;
    }
    if (!to->hasSpaceAfter && from->hasSpaceAfter) {
        to->hasSpaceAfter = 1;
        to->spaceAfter = from->spaceAfter;
    }
    if (!to->hasDefaultTab && from->hasDefaultTab) {
        to->hasDefaultTab = 1;
        to->defaultTab = from->defaultTab;
    }
    if (!to->hasLeftMargin && from->hasLeftMargin) {
        to->hasLeftMargin = 1;
        to->leftMargin = from->leftMargin;
    }
    if (!to->hasIndent && from->hasIndent) {
        to->hasIndent = 1;
        to->indent = from->indent;
    }
    if (!to->hasAlign && from->hasAlign) {
        to->hasAlign = 1;
        to->align = from->align;
    }
    if (!to->hasDirection && from->hasDirection) {
        to->hasDirection = 1;
        to->direction = from->direction;
    }
}

// Loads one master style record into the slots of its text type, a level at a time. A record that
// breaks off keeps the levels read before the break and still returns 0; the error is kept for a
// record longer than PPT_MAX_MASTER_STYLE.
int Ppt_readTextMasterStyle(PptMasterStyles *m, const uint8_t *b, uint32_t length, uint32_t type)
{
    if (length > PPT_MAX_MASTER_STYLE)
        return PPT_ERR_FORMAT;
    // Types beyond the table have no slots; their records are passed over.
    if (type >= PPT_TEXT_TYPES || length < 2)
        return 0;
    const uint32_t levels = Ppt_u16(b);
    const bool centred = type >= 5;
    uint32_t at = 2;
    // Neither parser returns more than the length it was given, so at never passes length and the
    // unsigned subtraction cannot wrap. The loop also ends at PPT_LEVELS, whatever level count the
    // record claims.
    for (uint32_t i = 0; i < levels && i < PPT_LEVELS && length - at >= 5; i++) {
        PptParaProps pp;
        PptCharProps cp;
        const uint32_t pUsed = Ppt_parseParaProps(b + at, length - at, &pp, centred ? 3 : i == 0 ? 1 : 2);
        // A character exception must follow, and its mask alone takes 4 bytes. Both halves have to
        // parse before the level is stored, so a slot never takes paragraph values from a level
        // whose character half is broken.
        if (!pUsed || length - at - pUsed < 4)
            break;
        at += pUsed;
        const uint32_t cUsed = Ppt_parseCharProps(b + at, length - at, &cp, centred ? 3 : 0);
        if (!cUsed)
            break;
        at += cUsed;
        // Fields this record gives replace the slot's; the rest stay as an earlier record left them.
        Ppt_CharProps_inherit(&cp, &m->chars[type][i]);
        Ppt_ParaProps_inherit(&pp, &m->paras[type][i]);
        m->chars[type][i] = cp;
        m->paras[type][i] = pp;
    }
    return 0;
}

// Completes the slots so that the output code can read a type and level without searching further.
// The steps are ordered: "other" feeds the first level of body and title, then levels are chained
// within their type, then the centred types take what they still lack. Run it after the master
// records are loaded, because a record read later changes its own slots but not the values already
// copied out of them.
void Ppt_resolveMasterStyles(PptMasterStyles *m, int rightToLeft)
{
    enum { TITLE = 0, BODY = 1, OTHER = 4, CENTRED_BODY = 5, CENTRED_TITLE = 6 };
    // The document's direction is the default every style inherits from "other".
    if (!m->paras[OTHER][0].hasDirection) {
        m->paras[OTHER][0].hasDirection = 1;
        m->paras[OTHER][0].direction = rightToLeft ? 1 : 0;
    }
    // Just the first level is filled here; the deeper ones receive these values through the level
    // chain below.
    for (int t : {BODY, TITLE}) {
        Ppt_CharProps_inherit(&m->chars[t][0], &m->chars[OTHER][0]);
        Ppt_ParaProps_inherit(&m->paras[t][0], &m->paras[OTHER][0]);
    }
    // Level l takes from l - 1, which is itself already complete, so a value given at level 0
    // reaches the deepest level unless one in between replaces it.
    for (int t = 0; t < PPT_TEXT_TYPES; t++)
        for (int l = 1; l < PPT_LEVELS; l++) {
            Ppt_CharProps_inherit(&m->chars[t][l], &m->chars[t][l - 1]);
            Ppt_ParaProps_inherit(&m->paras[t][l], &m->paras[t][l - 1]);
        }
    // The half and quarter bodies indent as the centred body does.
    for (int l = 0; l < PPT_LEVELS; l++)
        for (int t : {7, 8})
            if (!m->paras[t][l].hasLeftMargin && m->paras[CENTRED_BODY][l].hasLeftMargin) {
                // Has to happen before the body is inherited below. By then a missing margin would
                // already have been filled with the body's, and the centred body's own would lose.
                m->paras[t][l].hasLeftMargin = 1;
                m->paras[t][l].leftMargin = m->paras[CENTRED_BODY][l].leftMargin;
            }
    // Comes last so that a centred type prefers what its own levels gave, including values chained
    // from a shallower level, over the title's or body's value at the same level.
    for (int l = 0; l < PPT_LEVELS; l++) {
        Ppt_CharProps_inherit(&m->chars[CENTRED_TITLE][l], &m->chars[TITLE][l]);
        Ppt_ParaProps_inherit(&m->paras[CENTRED_TITLE][l], &m->paras[TITLE][l]);
        for (int t : {(int)CENTRED_BODY, 7, 8}) {
            Ppt_CharProps_inherit(&m->chars[t][l], &m->chars[BODY][l]);
            Ppt_ParaProps_inherit(&m->paras[t][l], &m->paras[BODY][l]);
        }
    }
}

namespace {

// A text ruler's margins and indents by level replace the paragraphs'; a cut ruler gives what
// fitted before the cut.
void Ppt_applyTextRuler(const uint8_t *b, uint32_t n, ParaRun *paras, int paraCount)
{
    // No ruler, or one without a full mask, leaves the paragraphs as they are.
    if (!b || n < 4)
        return;
    const uint32_t mask = Ppt_u32(b);
    uint32_t at = 4;
    if (mask & 1)
        at += 2;
    // The tab stops are skipped by their count. The cursor may land past n after that, which the
    // checks in the level loop catch before they read.
    if (mask & 4) {
        if (at + 2 > n)
            return;
        at += 2 + 4 * (uint32_t)Ppt_u16(b + at);
    }
    int hasMargin[PPT_LEVELS] = {}, margin[PPT_LEVELS] = {}, hasIndent[PPT_LEVELS] = {}, indent[PPT_LEVELS] = {};
    for (int l = 0; l < PPT_LEVELS; l++) {
        // Margin and indent alternate level by level, each with its own mask bit. For level 1 the
        // margin bit is 0x10 and the indent bit 0x200, and if both are set the margin's two bytes
        // come first.
        if (mask & (8u << l)) {
            if (at + 2 > n)
                break;
            hasMargin[l] = 1;
            margin[l] = (int16_t)Ppt_u16(b + at);
            at += 2;
        }
        if (mask & (0x100u << l)) {
            if (at + 2 > n)
                break;
            hasIndent[l] = 1;
            indent[l] = (int16_t)Ppt_u16(b + at);
            at += 2;
        }
    }
    for (int i = 0; i < paraCount; i++) {
        const int l = paras[i].level;
        if (l < 0 || l >= PPT_LEVELS)
            continue; /* deeper levels have no ruler values */
        // Overwrites instead of inheriting: the ruler outranks the paragraph run's own values,
        // which in turn outrank the master's when the output code inherits.
        if (hasIndent[l]) {
            paras[i].pp.hasIndent = 1;
            paras[i].pp.indent = indent[l];
        }
        if (hasMargin[l]) {
            paras[i].pp.hasLeftMargin = 1;
            paras[i].pp.leftMargin = margin[l];
        }
    }
}

// The runs of a style record; runs that do not parse end the lists where they stand.
void parseRuns(const PptText *t, ParaRun *paras, int *paraCount, Run *runs, int *runCount)
{
    *paraCount = *runCount = 0;
    // Text without a style record gets empty lists, and the output code then uses the master style
    // at level 0 throughout.
    if (!t->props)
        return;
    const uint8_t *b = t->props;
    const uint32_t n = t->propsLength;
    uint32_t at = 0, covered = 0;
    // The test is <= and not <, because the runs also cover a closing paragraph mark that the text
    // does not contain: five characters are covered by runs that add up to 6. A count of zero ends
    // the list, which also keeps zero counts away from the countdowns.
    while (covered <= t->count && *paraCount < MAX_RUNS && at + 6 <= n) {
        ParaRun &r = paras[*paraCount];
        r.count = Ppt_u32(b + at);
        r.level = Ppt_u16(b + at + 4);
        // The six bytes before the exception are the four-byte count and the two-byte level.
        const uint32_t used = Ppt_parseParaProps(b + at + 6, n - at - 6, &r.pp, 0);
        if (!used || r.count == 0)
            break;
        at += 6 + used;
        covered += r.count;
        (*paraCount)++;
    }
    // The character runs follow the paragraph runs directly and cover the same characters, so the
    // coverage starts again from zero while at carries on.
    covered = 0;
    while (covered <= t->count && *runCount < MAX_RUNS && at + 4 <= n) {
        Run &r = runs[*runCount];
        r.count = Ppt_u32(b + at);
        const uint32_t used = Ppt_parseCharProps(b + at + 4, n - at - 4, &r.cp, 0);
        if (!used || r.count == 0)
            break;
        at += 4 + used;
        covered += r.count;
        (*runCount)++;
    }
    // Must wait until the paragraph list is complete, since the ruler is applied to each entry by
    // its level.
    Ppt_applyTextRuler(t->ruler, t->rulerLength, paras, *paraCount);
}

// The size a text type's master gives when a run names none.
int defaultSize(int32_t type, int level)
{
    if (type == 0 || type == 6)
        return 44;
    if (type == 1 || type == 5 || type == 7 || type == 8) {
        static const int kBody[5] = {32, 28, 24, 20, 20};
        // Levels outside 0 to 4 take the nearest entry, so level 7 gives 20.
        return kBody[level < 0 ? 0 : level > 4 ? 4 : level];
    }
    return type == 2 ? 12 : 18;
}

// A rough advance for line breaking: the viewer's sans face at one point, in 1/1000 em.
int advance(char16_t c)
{
    // Estimates are enough here because they decide where lines break and where pieces start, not
    // which glyphs are shown. Characters from 0x3000 upwards count as a full em.
    if (c == ' ' || c == 0xA0)
        return 278;
    if (c >= 0x3000)
        return 1000;
    if (c >= 'A' && c <= 'Z')
        return c == 'I' ? 278 : (c == 'M' || c == 'W') ? 833 : 667;
    if (c == 'i' || c == 'j' || c == 'l' || c == '.' || c == ',' || c == ':' || c == ';' || c == '\'' || c == '!')
        return 222;
    if (c == 'm' || c == 'w')
        return 833;
    if (c == 'f' || c == 't' || c == 'r')
        return 333;
    return 556;
}

// A stretch of characters on one line with one style and size, drawn from a single starting point.
// Its width may differ from the sum of its characters' widths, because a tab stretches or shrinks
// the piece it ends.
struct Piece {
    // Start is an index into the chars array Ppt_drawText builds, not into the source text:
    // bullets and field text shift the two apart.
    uint32_t start, count;   /* in the line's characters */
    CharProps cp;
    int size;
    int32_t width;           /* 16.16 inches */
};

// One laid-out line. Its pieces lie side by side in the shared pieces array, from first onwards,
// and the lines follow each other in the same order, which is what lets a line be split by moving
// a boundary.
struct Line {
    uint32_t first;          /* index of its first piece */
    uint32_t pieces;
    int32_t width;
    int size;                /* the largest size on the line, points */
    int align;
    int32_t offset;          /* from the box's left edge, 16.16 inches */
    int lineSpacing;         /* percent of a line, master units when negative */
    int before, after;       /* space before and after it as its paragraph gives (first and last lines) */
    // Filled in when the paragraph's mark is reached. It stays 0 if layout stops before that at
    // the line limit, and spacingSize() then uses the line's own size.
    int paraSize;            /* the largest size of its paragraph's runs, points (0: unknown) */
};

// Where a paragraph's line starts: its first line at the indent, the others at the left margin
// (master units), kept inside the box.
int32_t lineOffset(const ParaProps *pp, bool first, int32_t width)
{
    // A missing, zero or negative value puts the line at the box's edge, and so does one that
    // would leave no room. Example: 288 master units are 288 * 1024 / 9 = 32768, half an inch.
    const int has = first ? pp->hasIndent : pp->hasLeftMargin;
    const int v = first ? pp->indent : pp->leftMargin;
    if (!has || v <= 0)
        return 0;
    const int32_t units = (int32_t)((int64_t)v * 1024 / 9);
    return units < width ? units : 0;
}

// Points to 16.16 inches, 72 points to the inch: 18 points give 16384. The product is taken in 64
// bits because v * 65536 overflows 32 bits from 32768 points on.
int32_t pointsToUnits(int32_t v) { return (int32_t)((int64_t)v * 65536 / 72); }

// Space before or after a paragraph, 16.16 inches: master units when negative, else a
// percentage of the line (itself scaled by the line spacing).
int32_t spacing(int s, int lineSpacing, int size)
{
    // The three cases can give the same result: s = -72 is 72 * 1024 / 9 = 8192; s = 50 with a
    // fixed line of -144 is 50 * 144 * 1024 / 900 = 8192; s = 50 with 100 percent lines of 18
    // points is 50 * 100 * 16384 / 10000 = 8192.
    int64_t v;
    if (s < 0)
        v = -(int64_t)s * 1024 / 9;
    else if (lineSpacing < 0)
        v = -(int64_t)s * lineSpacing * 1024 / 900;
    else
        v = (int64_t)s * lineSpacing * pointsToUnits(size) / 10000;
    // Held between 0 and 256 inches, so extreme values from a file still fit the 32-bit sums built
    // on them.
    return v < 0 ? 0 : v > (1 << 24) ? (1 << 24) : (int32_t)v;
}

// Space before and after a paragraph scales with the largest text of the whole paragraph, not of
// the line it falls on.
int spacingSize(const Line &ln) { return ln.paraSize ? ln.paraSize : ln.size; }

// A line's height with its paragraph's spacing: a single line is 1.2 times its size.
int32_t lineHeight(const Line &ln)
{
    // A line spacing of 0 falls through both tests and leaves the single height. At 18 points that
    // is 16384 * 6 / 5 = 19660; a spacing of 50 halves it to 9830, and a negative one replaces it
    // whatever the text size.
    int64_t h = (int64_t)pointsToUnits(ln.size) * 6 / 5;
    if (ln.lineSpacing < 0)
        h = -(int64_t)ln.lineSpacing * 1024 / 9;
    else if (ln.lineSpacing > 0)
        h = h * ln.lineSpacing / 100;
    // The spacing before and after is part of the height, so adding up the heights gives the
    // height of the whole text, and Ppt_drawText must add the space before again when it looks for
    // the baseline.
    h += spacing(ln.before, ln.lineSpacing, spacingSize(ln)) + spacing(ln.after, ln.lineSpacing, spacingSize(ln));
    return h > (1 << 24) ? (1 << 24) : (int32_t)h;
}

// A space at 18 points is 278 * 18 * 65536 / 72 / 1000 = 4554. Splitting a line measures
// characters with this function again, so it must give the same answer for the same character and
// size.
int32_t charWidth(char16_t c, int size) { return (int32_t)((int64_t)advance(c) * size * 65536 / 72 / 1000); }

// Exact, case-sensitive comparison of a UTF-16 name with an ASCII one; both must end at the same
// place, so a longer name that starts alike does not match.
bool sameName(const char16_t *a, const char *b)
{
    for (; *a && *b; a++, b++)
        if (*a != (char16_t)(uint8_t)*b)
            return false;
    return *a == 0 && *b == 0;
}

// The face name of a font index (an index past the font list, or none, names the first font);
// empty when the document lists no fonts.
const char16_t *faceOf(const PptDoc *p, int has, int index)
{
    // The pointer returned is either a literal or the name inside the document's font list; the
    // caller does not own it.
    if (!p->fonts || !p->fontCount)
        return u"";
    const uint32_t font = has && index >= 0 && (uint32_t)index < p->fontCount ? (uint32_t)index : 0;
    return p->fonts[font].name;
}

// The character a bullet shows: Wingdings and Symbol bullets through their fonts' tables; any
// other font's bullet that is not one of the plain marks a face is sure to have becomes a round one.
char16_t bulletGlyph(const PptDoc *p, const ParaProps *pp)
{
    const uint32_t c = pp->hasBulletChar ? (uint32_t)pp->bulletChar : (uint32_t)BULLET_CHAR;
    const char16_t *face = faceOf(p, pp->hasBulletFont, pp->bulletFont);
    int table = 0;
    if (sameName(face, "Wingdings"))
        table = CHARSET_WINGDINGS;
    else if (sameName(face, "Symbol"))
        table = CHARSET_SYMBOL;
    // The tables have 256 entries, so a larger code goes on to the plain test below. A code the
    // table does not map shows as the round bullet.
    if (table && c < 256) {
        const uint16_t *t = Charset_singleByteTable(table);
        const char16_t d = t ? (char16_t)t[c] : (char16_t)0xFFFD;
        return d == 0xFFFD || d == 0 ? (char16_t)BULLET_CHAR : d;
    }
    // The test for zero is needed because strchr finds the string's closing zero when asked for
    // it, which would let a zero character through as a bullet.
    if (c == BULLET_CHAR || (c < 0x80 && c && strchr("-*#><", (int)c)))
        return (char16_t)c;
    return (char16_t)BULLET_CHAR;
}

// Appends a style change as the last child, after the words already flushed to the node. Words
// buffered under the old style must therefore be flushed before this is called.
int insertStyle(PptDoc *p, Edr_Node *g, Edr_StyleValue *v) { return Edr_Obj_insertNewStyleChange(p->doc, g, EDR_POS_LAST_CHILD, nullptr, v); }

} // namespace

int Ppt_readTextBox(PptDoc *p, const PptSlideRef *slide, uint32_t body, uint32_t end, PptText *out, int *borrowed)
{
    *borrowed = 0;
    // Defaults for a box without a header record: type 4, "other" in the master styles, and no
    // field.
    memset(out, 0, sizeof *out);
    out->type = 4;
    out->fieldPos = -1;
    PptRecord r;
    for (uint32_t at = body; at < end; at = r.body + r.length) {
        int e = Ppt_readRecord(p, at, end, &r);
        // A record that cannot be read ends the box without an error; what was gathered up to
        // there is used.
        if (e)
            break;
        const uint8_t *b = p->data + r.body;
        // A reference counts only as the first record of the box. The copy shares the slide list's
        // character buffer, and *borrowed tells the caller not to free it; otherwise the buffer in
        // out is the caller's to free.
        if (r.type == PPT_REC_OUTLINE_TEXT_REF && at == body) {
            // An index into this slide's texts of the slide list; one outside it names nothing.
            if (r.length < 4 || !slide)
                return PPT_ERR_FORMAT;
            const uint32_t i = Ppt_u32(b);
            if (i >= (uint32_t)slide->textCount)
                return PPT_ERR_FORMAT;
            *out = slide->texts[i];
            *borrowed = 1;
            return 0;
        }
        switch (r.type) {
        case PPT_REC_TEXT_HEADER:
            if (r.length >= 4)
                out->type = (int32_t)Ppt_u32(b);
            break;
        case PPT_REC_TEXT_CHARS:
        case PPT_REC_TEXT_BYTES: {
            const int wide = r.type == PPT_REC_TEXT_CHARS;
            const uint32_t count = wide ? r.length / 2 : r.length;
            // A second text record replaces the first, whose buffer is released here. The pointer
            // is overwritten at once, so after a failed allocation it is null and not dangling.
            Pal_Mem_free(out->chars);
            out->chars = static_cast<char16_t *>(Pal_Mem_malloc((count + 1) * sizeof(char16_t)));
            if (!out->chars)
                return PPT_NO_MEMORY;
            // Byte text widens one byte to one character with the same value; the other form is
            // read as little-endian pairs, and an odd last byte is dropped by the division above.
            for (uint32_t i = 0; i < count; i++)
                out->chars[i] = wide ? Ppt_u16(b + 2 * i) : b[i];
            out->chars[count] = 0;
            out->count = count;
            break;
        }
        case PPT_REC_STYLE_TEXT_PROPS:
            // Style runs count characters, so they are accepted only once there is text for them.
            // Props and ruler point into the file data and stay valid no longer than it does.
            if (out->chars) {
                out->props = b;
                out->propsLength = r.length;
            }
            break;
        case PPT_REC_TEXT_RULER:
            out->ruler = b;
            out->rulerLength = r.length;
            break;
        case PPT_REC_SLIDE_NUMBER_FIELD:
        case PPT_REC_DATE_FIELD:
        case PPT_REC_FOOTER_FIELD:
            // The first field with a full position wins and later ones are ignored. Masking off
            // the top bit keeps the position from being negative, which would read as no field.
            if (out->fieldPos < 0 && r.length >= 4) {
                out->fieldPos = (int32_t)(Ppt_u32(b) & 0x7FFFFFFF);
                char text[32] = "";
                const PptHeadersFooters *hf = p->headersFooters;
                const size_t room = sizeof out->field / sizeof out->field[0];
                size_t i = 0;
                // Number and date go through the byte buffer text and are widened below; a user's
                // date and the footer are copied straight into field and leave text empty, so the
                // loop after them adds nothing. A footer field without headers and footers ends up
                // as an empty string.
                if (r.type == PPT_REC_SLIDE_NUMBER_FIELD) {
                    snprintf(text, sizeof text, "%d", (int)p->slideNumber);
                } else if (r.type == PPT_REC_DATE_FIELD && hf && (hf->flags & PPT_HF_USER_DATE)) {
                    // Stops one short of the array so that the closing zero fits.
                    for (; hf->userDate[i] && i + 1 < room; i++)
                        out->field[i] = hf->userDate[i];
                } else if (r.type == PPT_REC_DATE_FIELD) {
                    const time_t now = time(nullptr);
                    struct tm tmv;
                    if (localtime_r(&now, &tmv))
                        Ppt_formatDate(&tmv, hf ? hf->formatId : 0, text);
                } else if (hf) { /* the footer */
                    for (; hf->footer[i] && i + 1 < room; i++)
                        out->field[i] = hf->footer[i];
                }
                for (size_t k = 0; text[k] && i + 1 < room; k++, i++)
                    out->field[i] = (char16_t)(uint8_t)text[k];
                out->field[i] = 0;
            }
            break;
        default:
            break;
        }
    }
    return 0;
}

int Ppt_drawText(PptDoc *p, Edr_Node *page, const PptTextBox *box, const PptText *text)
{
    // Lays the text out first and places it afterwards, because centred and bottom-anchored text
    // needs the total height before the first line has a position. After a failed allocation the
    // loops are skipped and control still reaches the shared release at the end.
    auto *paras = static_cast<ParaRun *>(Pal_Mem_calloc(MAX_RUNS, sizeof(ParaRun)));
    auto *runs = static_cast<Run *>(Pal_Mem_calloc(MAX_RUNS, sizeof(Run)));
    // The characters as drawn: the field's text in place of its placeholder, bullets added.
    const uint32_t cap = text->count + 64 + 8 * (text->count + 1);
    auto *chars = static_cast<char16_t *>(Pal_Mem_malloc(cap * sizeof(char16_t)));
    const uint32_t pieceCap = cap + MAX_LINES + 1; /* a piece per character at most, and the splits */
    auto *pieces = static_cast<Piece *>(Pal_Mem_malloc(pieceCap * sizeof(Piece)));
    auto *lines = static_cast<Line *>(Pal_Mem_malloc(MAX_LINES * sizeof(Line)));
    int e = 0;
    if (!paras || !runs || !chars || !pieces || !lines)
        e = PPT_NO_MEMORY;
    int paraCount = 0, runCount = 0;
    if (!e)
        parseRuns(text, paras, &paraCount, runs, &runCount);

    uint32_t used = 0, pieceCount = 0, lineCount = 0;
    int pi = 0, ri = 0;
    uint32_t paraLeft = paraCount ? paras[0].count : UINT32_MAX, runLeft = runCount ? runs[0].count : UINT32_MAX;
    Line *line = nullptr;
    int32_t wordStartWidth = 0;
    uint32_t wordStartPiece = 0, wordStartChar = 0;
    bool lineStart = true, paraStart = true, afterTab = false;
    uint32_t paraFirstLine = 0;
    int paraSize = 0;
    // Runs one step past the text with a made-up paragraph mark, so the last paragraph is finished
    // by the same code as the others. That extra step uses up no run.
    for (uint32_t i = 0; !e && i <= text->count; i++) {
        const char16_t c = i < text->count ? text->chars[i] : 13;
        const int level = pi < paraCount ? paras[pi].level : 0;
        // What a run leaves out its text type's master style gives, at the run's level.
        ParaProps ppv = pi < paraCount ? paras[pi].pp : ParaProps{};
        CharProps cp = ri < runCount ? runs[ri].cp : CharProps{};
        if (p->styles && text->type >= 0 && text->type < PPT_TEXT_TYPES) {
            const int slot = level < 0 ? 0 : level >= PPT_LEVELS ? PPT_LEVELS - 1 : level;
            Ppt_ParaProps_inherit(&ppv, &p->styles->paras[text->type][slot]);
            Ppt_CharProps_inherit(&cp, &p->styles->chars[text->type][slot]);
        }
        const ParaProps *pp = &ppv;
        // A size of zero or from 4000 up is treated as not given, and the type's default takes its
        // place.
        const int size = cp.hasSize && cp.size > 0 && cp.size < 4000 ? cp.size : defaultSize(text->type, level);
        if (size > paraSize)
            paraSize = size;
        // A line is opened by the first character after a break and not by the break itself, so it
        // takes the properties of the paragraph it belongs to. The space before goes to a
        // paragraph's first line alone.
        if (!line || lineStart) {
            if (lineCount == MAX_LINES)
                break;
            line = &lines[lineCount++];
            *line = Line{pieceCount, 0, 0, 0, pp->hasAlign ? pp->align : 0, lineOffset(pp, paraStart, box->w),
                         pp->hasLineSpacing ? pp->lineSpacing : 100, paraStart && pp->hasSpaceBefore ? pp->spaceBefore : 0, 0, 0};
            wordStartPiece = pieceCount;
            wordStartChar = used;
            wordStartWidth = 0;
            lineStart = false;
        }
        // Adds one character to the current line, extending the last piece or starting a new one
        // when style or size change or a tab came before. Once the arrays are full it drops the
        // character, so callers cannot assume that used has moved.
        auto put = [&](char16_t ch, const CharProps &props, int sz) {
            if (used >= cap || pieceCount + 1 >= pieceCap)
                return;
            Piece *last = line->pieces ? &pieces[pieceCount - 1] : nullptr;
            // Comparing bytes works because the parser clears the whole structure first, so fields
            // not given are zero on both sides. A needless mismatch would cost an extra piece and
            // no more.
            if (!last || afterTab || memcmp(&last->cp, &props, sizeof props) != 0 || last->size != sz) {
                afterTab = false;
                pieces[pieceCount] = Piece{used, 0, props, sz, 0};
                last = &pieces[pieceCount++];
                line->pieces++;
            }
            chars[used++] = ch;
            last->count++;
            const int32_t w = charWidth(ch, sz);
            last->width += w;
            line->width += w;
            // The line's size follows its largest character, bullets included, and sets the
            // baseline and the height.
            if (sz > line->size)
                line->size = sz;
        };
        // A paragraph with nothing but its mark gets no bullet, since the flag is cleared only by
        // another character.
        if (paraStart && c != 13) {
            paraStart = false;
            if (pp && pp->hasBulletFlags && (pp->bulletFlags & 1)) {
                const char16_t bullet = bulletGlyph(p, pp);
                // The bullet is never bold, italic, underlined or shadowed; its flags say whether
                // the paragraph's own colour and size replace the text's.
                CharProps bcp = cp;
                bcp.hasStyle = 1;
                bcp.style = 0;
                if ((pp->bulletFlags & 2) && pp->hasBulletFont) {
                    bcp.hasFont = 1;
                    bcp.font = pp->bulletFont;
                }
                if ((pp->bulletFlags & 4) && pp->hasBulletColour) {
                    bcp.hasColour = 1;
                    bcp.colour = pp->bulletColour;
                }
                int bsize = size;
                if ((pp->bulletFlags & 8) && pp->hasBulletSize && pp->bulletSize > 0) {
                    // A percentage of the text's size: 75 percent of 20 points gives 15.
                    const int64_t scaled = (int64_t)size * pp->bulletSize / 100;
                    bsize = scaled < 1 ? 1 : scaled > 4000 ? 4000 : (int)scaled;
                }
                // The bullet and its space go in without moving the word start, so line breaking
                // treats them as part of the first word and cannot leave a bullet alone on a line.
                put(bullet, bcp, bsize);
                put(' ', bcp, bsize);
            }
        }
        if (c == 13 || c == 11) {
            // An empty line takes the size of the run its break belongs to; with a size of 0 it
            // would have no height.
            if (line->size == 0)
                line->size = size;
            lineStart = true;
            if (c == 13) {
                paraStart = true;
                line->after = pp->hasSpaceAfter ? pp->spaceAfter : 0;
                // The largest size is known only now, so it is written back to each line of the
                // paragraph, including those made by wrapping.
                for (uint32_t l = paraFirstLine; l < lineCount; l++)
                    lines[l].paraSize = paraSize;
                paraFirstLine = lineCount;
                paraSize = 0;
            }
        } else if ((int32_t)i == text->fieldPos) {
            // The placeholder itself is not drawn. The field goes in whole: no wrapping is tested
            // and no word start is set within it.
            for (const char16_t *f = text->field; *f; f++)
                put(*f, cp, size);
        } else {
            const char16_t ch = c == '\t' ? ' ' : c;
            // A tab reaches the next default stop (counted from the box's left edge): it ends its
            // piece wide enough, and the text after it starts a piece there. Without a stop size
            // it is a space.
            const int32_t tabStop = c == '\t' && pp->hasDefaultTab && pp->defaultTab > 0 ? (int32_t)((int64_t)pp->defaultTab * 1024 / 9) : 0;
            const int32_t tabFrom = line->offset + line->width;
            put(ch, cp, size);
            if (tabStop && line->pieces) {
                // The next stop strictly beyond the current position, so text already on a stop
                // moves on to the following one. With stops each 65536 and the text at 20000, next
                // is 65536; at 18 points the space takes 4554 and grow adds the remaining 40982.
                const int64_t next = ((int64_t)tabFrom / tabStop + 1) * tabStop;
                // The stop may lie closer than a space's width: the piece then ends short of it.
                const int32_t grow = (int32_t)(next - tabFrom) - charWidth(' ', size);
                // Stops from 256 inches on are ignored, and the tab then keeps the width of a
                // space.
                if (next < (1 << 24)) {
                    pieces[pieceCount - 1].width += grow;
                    line->width += grow;
                }
                afterTab = true;
            }
            if (ch == ' ') {
                wordStartPiece = pieceCount;
                wordStartChar = used;
                // The width up to and including this space is what the line keeps if the next word
                // has to move.
                wordStartWidth = line->width;
            } else if (!box->noWrap && line->width > box->w - line->offset && wordStartChar > pieces[line->first].start &&
                       lineCount < MAX_LINES &&
                       pieceCount + 1 < pieceCap) {
                // The word that overflows moves to a new line of its own.
                Line *next = &lines[lineCount++];
                *next = Line{0, 0, line->width - wordStartWidth, 0, line->align, lineOffset(pp, false, box->w),
                             line->lineSpacing, 0, 0, 0};
                // Split the piece holding the word's start so the word begins a piece.
                uint32_t k = line->first;
                // Finds the last piece that starts at or before the word; the word may spread over
                // several pieces when its style changes midway, and those after k move along
                // whole.
                while (k + 1 < pieceCount && pieces[k + 1].start <= wordStartChar)
                    k++;
                if (pieces[k].start < wordStartChar) {
                    memmove(&pieces[k + 2], &pieces[k + 1], (pieceCount - k - 1) * sizeof(Piece));
                    Piece &a = pieces[k], &b = pieces[k + 1];
                    b = a;
                    b.start = wordStartChar;
                    b.count = a.start + a.count - wordStartChar;
                    a.count = wordStartChar - a.start;
                    // Measuring the left part again leaves the rest of the old width to the right
                    // part. No tab stretch gets lost: a piece widened by a tab ends with that tab,
                    // and a word after it already starts its own piece.
                    a.width = 0;
                    for (uint32_t j = 0; j < a.count; j++)
                        a.width += charWidth(chars[a.start + j], a.size);
                    b.width -= a.width;
                    pieceCount++;
                    k++;
                }
                // The split moves no characters. The new line takes the pieces from k on and the
                // old one keeps those before it, so both ranges stay contiguous.
                next->first = k;
                next->pieces = pieceCount - k;
                line->pieces = k - line->first;
                line->width = wordStartWidth;
                // Both sizes are worked out again, because the largest text may have been in the
                // word that moved.
                line->size = 0;
                for (uint32_t j = line->first; j < k; j++)
                    line->size = pieces[j].size > line->size ? pieces[j].size : line->size;
                for (uint32_t j = k; j < pieceCount; j++)
                    next->size = pieces[j].size > next->size ? pieces[j].size : next->size;
                line = next;
                wordStartPiece = pieceCount;
                wordStartChar = used;
                wordStartWidth = line->width;
            }
        }
        (void)wordStartPiece;
        if (i < text->count) {
            // Counts down the current run and steps to the next when it is used up. UINT32_MAX
            // marks the end of the list, after which the characters have no run of their own.
            if (paraLeft != UINT32_MAX && --paraLeft == 0 && pi < paraCount) {
                pi++;
                paraLeft = pi < paraCount ? paras[pi].count : UINT32_MAX;
            }
            if (runLeft != UINT32_MAX && --runLeft == 0 && ri < runCount) {
                ri++;
                runLeft = ri < runCount ? runs[ri].count : UINT32_MAX;
            }
        }
    }
    // A final paragraph mark opens no line of its own.
    if (lineCount > 1 && lines[lineCount - 1].pieces == 0 && text->count && text->chars[text->count - 1] != 13)
        lineCount--;
    // Text that ends in two paragraph marks has made two empty lines by now. This drops the last,
    // so the blank paragraph still counts in the height.
    if (lineCount && lines[lineCount - 1].pieces == 0)
        lineCount--;

    int32_t total = 0;
    for (uint32_t l = 0; l < lineCount; l++)
        total += lineHeight(lines[l]);
    int32_t y = box->y;
    // Anchor 1 centres the text and 2 sets it at the bottom; other values leave it at the top.
    // Text taller than the box gets a negative shift and starts above it.
    if (box->anchor == 1)
        y += (box->h - total) / 2;
    else if (box->anchor == 2)
        y += box->h - total;
    // Turned text: each piece starts where the turn about the box's (or the shape's) centre takes
    // it, and its glyphs turn with it (the page counts y upwards, the pieces downwards). Quarter
    // turns are exact; a shape's own rotation, clockwise, takes the text with it.
    const int64_t quarter = 90LL * 65536;
    // Degrees in 16.16, counter-clockwise. One quarter turn with a shape rotation of 90 degrees
    // gives 90 - 90 = 0, so such text is placed as if it were not turned.
    int64_t angle = (int64_t)(box->turn & 3) * quarter - box->rotation;
    angle %= 4 * quarter;
    // The remainder keeps the sign of the dividend, and the table lookup below needs a quarter
    // from 0 to 3.
    if (angle < 0)
        angle += 4 * quarter;
    static const int32_t kCos[4] = {65536, 0, -65536, 0}, kSin[4] = {0, 65536, 0, -65536};
    int32_t cosA = kCos[(angle / quarter) & 3], sinA = kSin[(angle / quarter) & 3];
    if (angle % quarter) {
        Matrix r;
        Matrix_setIdentity(&r);
        Matrix_rotate(&r, (int32_t)angle);
        cosA = r.a;
        sinA = r.b;
    }
    const bool turn = angle != 0;
    const int64_t cx = box->aboutShape ? box->cx : (int64_t)box->x + box->w / 2;
    const int64_t cy = box->aboutShape ? box->cy : (int64_t)box->y + box->h / 2;
    // Turns a point about the centre. With a quarter turn, cosine 0 and sine 1, a point dx to the
    // right of the centre lands dx above it, as y counts downwards here. The products are taken in
    // 64 bits.
    auto turned = [&](int32_t px, int32_t py, int32_t *tx, int32_t *ty) {
        const int64_t dx = px - cx, dy = py - cy;
        *tx = (int32_t)(cx + (dx * cosA + dy * sinA) / 65536);
        *ty = (int32_t)(cy + (dy * cosA - dx * sinA) / 65536);
    };
    // The matrix turns the glyphs and is set once for the whole text; the starting points are
    // turned one by one when the words are added.
    if (!e && turn) {
        int32_t m[6] = {cosA, sinA, -sinA, cosA, 0, 0};
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initMatrix(&v, PROP_TRANSFORM, m);
        e = insertStyle(p, page, &v);
    }
    Edr_WordBuffer words;
    Edr_WordBuffer_init(&words);
    CharProps last{};
    int lastSize = -1;
    bool first = true, shadowed = false;
    for (uint32_t l = 0; !e && l < lineCount; l++) {
        const Line &ln = lines[l];
        const int32_t before = spacing(ln.before, ln.lineSpacing, spacingSize(ln));
        // The baseline lies one text size below the space before the line. All pieces of a line
        // share it, whatever their own size.
        const int32_t baseline = y + before + pointsToUnits(ln.size);
        y += lineHeight(ln);
        int32_t x = box->x + ln.offset;
        // Alignment uses the room to the right of the line's offset. Value 3, justified, is placed
        // like left-aligned text.
        if (ln.align == 1)
            x += (box->w - ln.offset - ln.width) / 2;
        else if (ln.align == 2)
            x += box->w - ln.offset - ln.width;
        for (uint32_t k = ln.first; !e && k < ln.first + ln.pieces; k++) {
            const Piece &pc = pieces[k];
            // Style changes are written only when style or size differ from the piece before. The
            // waiting words are flushed first, or they would end up after the change and take on
            // the new style.
            if (first || pc.size != lastSize || memcmp(&pc.cp, &last, sizeof last) != 0) {
                if ((e = Edr_WordBuffer_flushToNode(p->doc, page, &words, 1)) != 0)
                    break;
                Edr_StyleValue v;
                Edr_Style_clearHeader(&v);
                Edr_Style_initLength(&v, PROP_FONT_SIZE, pointsToUnits(pc.size));
                e = insertStyle(p, page, &v);
                uint8_t rgba[4] = {0, 0, 0, 255};
                if (pc.cp.hasColour) {
                    const uint32_t c = pc.cp.colour;
                    // A top byte below PPT_SCHEME_COLOURS picks a scheme entry; otherwise the low
                    // three bytes are red, green and blue, so 0xFE0000FF is pure red.
                    if ((c >> 24) < PPT_SCHEME_COLOURS)
                        memcpy(rgba, box->scheme[c >> 24], 4);
                    else {
                        rgba[0] = c & 0xFF;
                        rgba[1] = (c >> 8) & 0xFF;
                        rgba[2] = (c >> 16) & 0xFF;
                    }
                } else if (box->scheme) {
                    memcpy(rgba, box->scheme[1], 4); // the scheme's text colour
                }
                // Text is opaque whatever the fourth byte of the scheme entry holds.
                rgba[3] = 255;
                if (!e) {
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initColour(&v, PROP_COLOUR, rgba);
                    e = insertStyle(p, page, &v);
                }
                // Every piece names its face, so a bullet's face never carries over to the
                // text after it.
                const char16_t *face = faceOf(p, pc.cp.hasFont, pc.cp.font);
                if (!e && *face) {
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initString(&v, PROP_FONT_FAMILY, face, (int32_t)std::char_traits<char16_t>::length(face));
                    e = insertStyle(p, page, &v);
                }
                if (!e) {
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initKeyword(&v, PROP_FONT_WEIGHT, (pc.cp.style & CF_BOLD) ? KW_WEIGHT_700 : KW_WEIGHT_400);
                    e = insertStyle(p, page, &v);
                }
                if (!e) {
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initKeyword(&v, PROP_FONT_STYLE, (pc.cp.style & CF_ITALIC) ? KW_ITALIC : KW_NORMAL);
                    e = insertStyle(p, page, &v);
                }
                if (!e) {
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initKeyword(&v, PROP_TEXT_DECORATION, (pc.cp.style & CF_UNDERLINE) ? KW_UNDERLINE : KW_NONE);
                    e = insertStyle(p, page, &v);
                }
                // A shadow is half-transparent black; the pieces after a shadowed one clear it.
                const bool shadow = pc.cp.hasStyle && (pc.cp.style & CF_SHADOW);
                // The shadow is written when it is turned on and once more when it has to be
                // turned off, so text without shadows carries no such property at all.
                if (!e && (shadow || shadowed)) {
                    Edr_Style_clearHeader(&v);
                    if (shadow) {
                        const uint8_t black[4] = {0, 0, 0, 128};
                        Edr_Style_initColour(&v, PROP_TEXT_SHADOW, black);
                    } else {
                        Edr_Style_initKeyword(&v, PROP_TEXT_SHADOW, KW_NONE);
                    }
                    e = insertStyle(p, page, &v);
                    shadowed = shadow;
                }
                if (!e) {
                    // Only the sign of the position matters: above zero raises the text, below
                    // zero lowers it, and the amount is not used.
                    const int pos = pc.cp.hasPosition ? pc.cp.position : 0;
                    Edr_Style_clearHeader(&v);
                    Edr_Style_initKeyword(&v, PROP_VERTICAL_ALIGN, pos > 0 ? KW_SUPER : pos < 0 ? KW_SUB : KW_BASELINE);
                    e = insertStyle(p, page, &v);
                }
                last = pc.cp;
                lastSize = pc.size;
                first = false;
            }
            if (!e && pc.count) {
                int32_t tx = x, ty = baseline;
                if (turn)
                    turned(x, baseline, &tx, &ty);
                e = Edr_WordBuffer_addText(&words, tx, ty, chars + pc.start, pc.count);
            }
            // Uses the stored width, which includes a tab's stretch, and so puts the text after a
            // tab on its stop.
            x += pc.width;
        }
    }
    if (!e)
        e = Edr_WordBuffer_flushToNode(p->doc, page, &words, 1);
    // Reached on success and on failure alike, so each buffer is released exactly once.
    Edr_WordBuffer_finalise(&words);
    Pal_Mem_free(paras);
    Pal_Mem_free(runs);
    Pal_Mem_free(chars);
    Pal_Mem_free(pieces);
    Pal_Mem_free(lines);
    return e;
}

// The rules made for text, by the bytes of the properties they stand for (with the paragraph's
// size for spacing), so equal properties share one rule.
struct PptClassTables {
    // Keys are the raw bytes of a cleared structure. The values of chars are element types and
    // those of paras are style classes; both kinds are drawn from the one counter p->nextClass.
    std::map<std::string, int32_t> chars, paras;
    int textRules; /* 1 once the line and bullet rules are in the sheet */
};

namespace {

enum {
    PROP_DISPLAY = 34,
    PROP_MARGIN_TOP = 51,
    PROP_MARGIN_BOTTOM = 53,
    PROP_MARGIN_LEFT = 54,
    PROP_TEXT_ALIGN = 79,
    PROP_TEXT_INDENT = 81,
    PROP_TAB_INTERVAL = 102,
    PROP_LINE_SPACING = 110,
    KW_BLOCK = 39,
    KW_BOLD = 40,
    KW_CENTER = 45,
    KW_JUSTIFY = 79,
    KW_LEFT = 85,
    KW_RIGHT = 116,
    // Fixed ids that other code here must not hand out again: the first is matched by a type
    // selector, the second by a class selector.
    LINE_TYPE = 1,
    BULLET_CLASS = 2
};

// Master units, 576 to the inch, to 16.16 inches. The sign is kept, which hanging indents need.
int32_t masterToUnits(int32_t v) { return (int32_t)((int64_t)v * 1024 / 9); }

// Kind 0 stores value as a keyword, any other kind as a length in 16.16 inches. The rule stays the
// caller's, also when this fails.
int addValue(Edr_Rule *r, int32_t prop, int kind, int32_t value)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    if (kind == 0)
        Edr_Style_initKeyword(&v, prop, (uint16_t)value);
    else
        Edr_Style_initLength(&v, prop, value);
    return Edr_Rule_appendProperty(r, &v);
}

// Takes over the rule on each path: it goes into the sheet or is destroyed here. Callers must not
// touch or destroy it afterwards, whatever the result.
int appendRule(PptDoc *p, Edr_Rule *rule)
{
    if (!p->styleSheet) {
        Edr_Rule_destroy(rule);
        return PPT_ERR_FORMAT;
    }
    const int e = Edr_StyleSheet_appendRule(p->styleSheet, &rule);
    if (e)
        Edr_Rule_destroy(rule);
    return e;
}

// Creates the tables on first use and gives null when memory runs out. The empty parentheses zero
// textRules, so new tables count as having no rules yet.
PptClassTables *tablesOf(PptDoc *p)
{
    if (!p->classes)
        p->classes = new (std::nothrow) PptClassTables();
    return p->classes;
}

// Line groups are blocks; a bullet's tab reaches just past it.
int addTextRules(PptDoc *p)
{
    PptClassTables *t = tablesOf(p);
    if (!t)
        return PPT_NO_MEMORY;
    // These two rules go into the sheet once per document, however many texts are output.
    if (t->textRules)
        return 0;
    Edr_Rule *rule = nullptr;
    int e = Edr_Rule_create(&rule);
    if (e)
        return e;
    // The rule is destroyed here only if it never reached appendRule, which otherwise does so
    // itself.
    if ((e = addValue(rule, PROP_DISPLAY, 0, KW_BLOCK)) == 0 && (e = Edr_Rule_addTypeSelector(rule, LINE_TYPE)) == 0)
        e = appendRule(p, rule);
    else
        Edr_Rule_destroy(rule);
    if (e || (e = Edr_Rule_create(&rule)) != 0)
        return e;
    // The smallest possible interval, 1/65536 inch, puts a tab stop directly behind whatever the
    // bullet's width happens to be.
    if ((e = addValue(rule, PROP_TAB_INTERVAL, 1, 1)) == 0 && (e = Edr_Rule_addClassSelector(rule, BULLET_CLASS)) == 0)
        e = appendRule(p, rule);
    else
        Edr_Rule_destroy(rule);
    if (!e)
        t->textRules = 1;
    return e;
}

// Space before or after a paragraph as its rule gives it (the same measure lines are drawn with).
int32_t paragraphSpacing(int s, int lineSpacing, int size)
{
    // The same three cases as in spacing(). Change them together, or text placed as lines and text
    // output as paragraphs would be spaced differently.
    int64_t v;
    if (s < 0)
        v = -(int64_t)s * 1024 / 9;
    else if (lineSpacing < 0)
        v = -(int64_t)s * lineSpacing * 1024 / 900;
    else
        v = (int64_t)s * lineSpacing * ((int64_t)size * 65536 / 72) / 10000;
    return v < 0 ? 0 : v > (1 << 24) ? (1 << 24) : (int32_t)v;
}

} // namespace

void Ppt_freeClassTables(PptDoc *p)
{
    // Frees the lookup tables and not the rules, which belong to the style sheet. Clearing the
    // pointer lets tablesOf start afresh if text is output again.
    delete p->classes;
    p->classes = nullptr;
}

// Gives the rule a fresh class and puts it in the sheet. It owns the rule from the call on, also
// on failure. The id is written before the sheet accepts the rule, so go by the return value; a
// number used by a failed call is not given out again.
int Ppt_registerRuleClass(PptDoc *p, Edr_Rule *rule, int32_t *id)
{
    const int32_t cls = p->nextClass++;
    const int e = Edr_Rule_addClassSelector(rule, cls);
    if (e) {
        Edr_Rule_destroy(rule);
        return e;
    }
    *id = cls;
    return appendRule(p, rule);
}

// Returns the element type whose rule sets these character properties, making the rule on first
// request. The input is first reduced to a plain form, so that property sets which look alike
// share a rule.
int Ppt_charStyleClass(PptDoc *p, const PptCharProps *cp, int32_t *id)
{
    PptClassTables *t = tablesOf(p);
    if (!t)
        return PPT_NO_MEMORY;
    // Only what is present counts, and a scheme colour is the colour it stands for here.
    CharProps k;
    // The structure's bytes become the key, so whatever is not set below, padding included, has to
    // be zero.
    memset(&k, 0, sizeof k);
    if (cp->hasStyle) {
        k.hasStyle = 1;
        k.style = cp->style & (CF_BOLD | CF_ITALIC | CF_UNDERLINE | CF_SHADOW);
    }
    if (cp->hasFont) {
        k.hasFont = 1;
        k.font = cp->font;
    }
    // An unusable size is left out of the rule, and the text then keeps the size of the group
    // around it.
    if (cp->hasSize && cp->size > 0 && cp->size < 4000) {
        k.hasSize = 1;
        k.size = cp->size;
    }
    if (cp->hasColour) {
        uint32_t c = cp->colour;
        if ((c >> 24) < PPT_SCHEME_COLOURS) {
            const uint8_t *s = p->scheme ? p->scheme[c >> 24] : nullptr;
            // With scheme bytes 0x33, 0x66, 0x99 the value becomes 0x996633 and is stored as
            // 0xFE996633, the same key a run gets that names this colour directly. Without a
            // scheme the colour is black.
            c = s ? (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 : 0;
        }
        k.hasColour = 1;
        k.colour = (c & 0xFFFFFF) | 0xFE000000u;
    }
    if (cp->hasPosition) {
        k.hasPosition = 1;
        k.position = cp->position;
    }
    // Strings and maps report lack of memory by throwing; the catch turns that into the error code
    // callers expect.
    try {
        const std::string key(reinterpret_cast<const char *>(&k), sizeof k);
        auto found = t->chars.find(key);
        if (found != t->chars.end()) {
            *id = found->second;
            return 0;
        }
        Edr_Rule *rule = nullptr;
        int e = Edr_Rule_create(&rule);
        if (e)
            return e;
        const int32_t type = p->nextClass++;
        e = Edr_Rule_addTypeSelector(rule, type);
        Edr_StyleValue v;
        // Unlike faceOf, an index past the font list names no face here, so the rule leaves the
        // family alone.
        const char16_t *face = k.hasFont && p->fonts && (uint32_t)k.font < p->fontCount ? p->fonts[k.font].name : u"";
        if (!e && *face) {
            Edr_Style_clearHeader(&v);
            Edr_Style_initString(&v, PROP_FONT_FAMILY, face, (int32_t)std::char_traits<char16_t>::length(face));
            e = Edr_Rule_appendProperty(rule, &v);
        }
        if (!e && k.hasColour) {
            const uint8_t rgba[4] = {(uint8_t)k.colour, (uint8_t)(k.colour >> 8), (uint8_t)(k.colour >> 16), 255};
            Edr_Style_clearHeader(&v);
            Edr_Style_initColour(&v, PROP_COLOUR, rgba);
            e = Edr_Rule_appendProperty(rule, &v);
        }
        if (!e && k.hasPosition)
            e = addValue(rule, PROP_VERTICAL_ALIGN, 0, k.position > 0 ? KW_SUPER : k.position < 0 ? KW_SUB : KW_BASELINE);
        if (!e && k.hasSize)
            e = addValue(rule, PROP_FONT_SIZE, 1, pointsToUnits(k.size));
        if (!e && k.hasStyle) {
            // A present style writes weight and slant even when both are normal, because the run
            // may sit in a paragraph whose master style is bold or italic and has to switch that
            // off.
            e = addValue(rule, PROP_FONT_WEIGHT, 0, (k.style & CF_BOLD) ? (int)KW_BOLD : (int)KW_NORMAL);
            if (!e)
                e = addValue(rule, PROP_FONT_STYLE, 0, (k.style & CF_ITALIC) ? KW_ITALIC : KW_NORMAL);
            if (!e && (k.style & CF_UNDERLINE))
                e = addValue(rule, PROP_TEXT_DECORATION, 0, KW_UNDERLINE);
            if (!e && (k.style & CF_SHADOW)) {
                const uint8_t black[4] = {0, 0, 0, 128};
                Edr_Style_clearHeader(&v);
                Edr_Style_initColour(&v, PROP_TEXT_SHADOW, black);
                e = Edr_Rule_appendProperty(rule, &v);
            }
        }
        if (e) {
            Edr_Rule_destroy(rule);
            return e;
        }
        if ((e = appendRule(p, rule)) != 0)
            return e;
        // Remembered only after the sheet has accepted the rule, so a failed call leaves no id
        // behind without a rule.
        t->chars.emplace(key, type);
        *id = type;
        return 0;
    } catch (...) {
        return PPT_NO_MEMORY;
    }
}

// Returns the class whose rule sets these paragraph properties. The cp argument supplies just the
// size that percentage spacing is measured by, and 18 points stand in when it is null or gives no
// usable size.
int Ppt_paragraphStyleClass(PptDoc *p, const PptParaProps *pp, const PptCharProps *cp, int32_t *id)
{
    PptClassTables *t = tablesOf(p);
    if (!t)
        return PPT_NO_MEMORY;
    // Spacing in lines scales with the size, so the size is part of what a rule stands for.
    struct Key {
        ParaProps pp;
        int size;
    } k;
    // Cleared as bytes first, because the structure is compared as bytes.
    memset(&k, 0, sizeof k);
    k.pp = *pp;
    k.size = cp && cp->hasSize && cp->size > 0 && cp->size < 4000 ? cp->size : 18;
    try {
        const std::string key(reinterpret_cast<const char *>(&k), sizeof k);
        auto found = t->paras.find(key);
        if (found != t->paras.end()) {
            *id = found->second;
            return 0;
        }
        Edr_Rule *rule = nullptr;
        int e = Edr_Rule_create(&rule);
        if (e)
            return e;
        e = addValue(rule, PROP_DISPLAY, 0, KW_BLOCK);
        static const int kAlign[4] = {KW_LEFT, KW_CENTER, KW_RIGHT, KW_JUSTIFY};
        if (!e && pp->hasAlign)
            e = addValue(rule, PROP_TEXT_ALIGN, 0, kAlign[pp->align & 3]);
        if (!e && pp->hasLeftMargin) {
            if (pp->leftMargin)
                e = addValue(rule, PROP_MARGIN_LEFT, 1, masterToUnits(pp->leftMargin));
            const int indent = pp->hasIndent ? pp->indent : 0;
            // The indent in the file counts from the box's edge but the property counts from the
            // margin, so the difference is written. A margin of 288 and an indent of 72 give a
            // margin of 32768 and a text indent of -24576, a hanging first line.
            if (!e && indent != pp->leftMargin)
                e = addValue(rule, PROP_TEXT_INDENT, 1, masterToUnits(indent - pp->leftMargin));
        }
        if (!e && pp->hasDefaultTab && pp->defaultTab > 0)
            e = addValue(rule, PROP_TAB_INTERVAL, 1, masterToUnits(pp->defaultTab));
        const int line = pp->hasLineSpacing ? pp->lineSpacing : 100;
        int32_t before = pp->hasSpaceBefore ? paragraphSpacing(pp->spaceBefore, line, k.size) : 0;
        int32_t after = pp->hasSpaceAfter ? paragraphSpacing(pp->spaceAfter, line, k.size) : 0;
        if (!e && before)
            e = addValue(rule, PROP_MARGIN_TOP, 1, before);
        if (!e && after)
            e = addValue(rule, PROP_MARGIN_BOTTOM, 1, after);
        if (!e && pp->hasLineSpacing) {
            Edr_ValueTriple *v3 = nullptr;
            // A negative spacing is a length and a positive one a percentage in 16.16, so 90
            // percent becomes 90 * 65536 = 5898240. The first argument below, 0 or 1, tells the
            // two apart.
            const int32_t a = line < 0 ? masterToUnits(-line) : (int32_t)((int64_t)line * 65536);
            if ((e = Edr_ValueTriple_create(&v3, line < 0 ? 0 : 1, a, 0x640000)) == 0) {
                Edr_StyleValue v;
                Edr_Style_clearHeader(&v);
                Edr_Style_initTripleProperty(&v, v3);
                v.property = PROP_LINE_SPACING;
                e = Edr_Rule_appendProperty(rule, &v);
                Edr_ValueTriple_destroy(v3);
            }
        }
        if (e) {
            Edr_Rule_destroy(rule);
            return e;
        }
        int32_t cls = 0;
        // On failure the rule has already been destroyed, so this path just returns.
        if ((e = Ppt_registerRuleClass(p, rule, &cls)) != 0)
            return e;
        t->paras.emplace(key, cls);
        *id = cls;
        return 0;
    } catch (...) {
        return PPT_NO_MEMORY;
    }
}

namespace {

// Decides whether a run needs a span. A present field counts even if its value is zero, since it
// may have to cancel what the paragraph sets.
bool hasAnyProperty(const CharProps &cp)
{
    return cp.hasStyle || cp.hasFont || cp.hasSize || cp.hasColour || cp.hasPosition;
}

// State of one walk over a text. The para and line nodes are references held until they are
// released; line is set only while text goes into a line group, and otherwise text goes straight
// into para. The opened flag stays set after the first paragraph, which tells an empty text from
// one whose last paragraph is already closed.
struct TextOut {
    PptDoc *p;
    const PptText *text;
    Edr_Node *parent;
    Edr_Node *para = nullptr, *line = nullptr;
    bool lineHasText = false, opened = false;
    int masterPosition = 0; /* the open paragraph's master raises (> 0) or lowers (< 0) its text */
};

// A run's characters: in a span with its character style when it has properties; the Symbol
// face's characters (or, for a run that names a symbol font, its private-use ones) as Unicode.
int Ppt_outputTextRun(TextOut &o, const CharProps &cp, const char16_t *chars, size_t count)
{
    PptDoc *p = o.p;
    Edr_Node *into = o.line ? o.line : o.para;
    std::u16string s(chars, count);
    if (cp.hasFont && p->fonts && (uint32_t)cp.font < p->fontCount && sameName(p->fonts[cp.font].name, "Symbol")) {
        const uint16_t *table = Charset_singleByteTable(CHARSET_SYMBOL);
        for (char16_t &c : s) {
            // Keeping the low byte makes 0x61 and its private-use form 0xF061 find the same table
            // entry.
            const char16_t d = table ? (char16_t)table[c & 0xFF] : (char16_t)0xFFFD;
            if (d == 0xFFFD || d == 0)
                return 0; /* a character the face cannot show leaves the run out */
            c = d;
        }
    }
    // A run that names no position of its own is raised or lowered as its master says. The
    // paragraph carries the master's position too, but a paragraph is a block, whose vertical-align
    // moves nothing; only the run's own span can be raised.
    CharProps own = cp;
    // The run's own position wins, even one of 0, which puts it back on the baseline of a raised
    // paragraph.
    if (!own.hasPosition && o.masterPosition) {
        own.hasPosition = 1;
        own.position = o.masterPosition;
    }
    Edr_Node *span = nullptr;
    int e = 0;
    if (hasAnyProperty(own)) {
        int32_t type = 0;
        if ((e = Ppt_charStyleClass(p, &own, &type)) != 0 ||
            (e = Edr_Obj_insertNewGroup(p->doc, into, EDR_POS_LAST_CHILD, type, &span)) != 0)
            return e;
        into = span;
    }
    e = Edr_Obj_insertNewText(p->doc, into, EDR_POS_LAST_CHILD, nullptr, s.data(), s.size());
    // Drops the reference held here; the span itself stays in the document.
    if (span)
        Edr_Obj_release(p->doc, span);
    o.lineHasText = true;
    return e;
}

// Puts a no-break space on a line that would otherwise hold no text, so the line has a character
// of the run's size. The properties are taken by value, as the underline is removed for this one
// character: a blank would show it as a stray dash.
int Ppt_outputEmptyLine(TextOut &o, CharProps cp)
{
    cp.style &= ~CF_UNDERLINE;
    const char16_t nbsp = 0xA0;
    return Ppt_outputTextRun(o, cp, &nbsp, 1);
}

// Can be called with nothing open, which the end of Ppt_outputText relies on. The opened flag is
// left alone on purpose.
void closeParagraph(TextOut &o)
{
    if (o.line)
        Edr_Obj_release(o.p->doc, o.line);
    if (o.para)
        Edr_Obj_release(o.p->doc, o.para);
    o.line = o.para = nullptr;
    o.lineHasText = false;
}

// A paragraph group with its master's character style and its own paragraph style, and its bullet.
int Ppt_openParagraph(TextOut &o, const ParaRun *pr, const CharProps &runCp, int paraSize, bool noBullet)
{
    PptDoc *p = o.p;
    const int type = o.text->type;
    // Levels beyond the master's use its deepest one, and text without a paragraph run uses level
    // 0.
    const int level = pr ? (pr->level < 0 ? 0 : pr->level >= PPT_LEVELS ? PPT_LEVELS - 1 : pr->level) : 0;
    ParaProps pp = pr ? pr->pp : ParaProps{};
    CharProps master{};
    if (p->styles && type >= 0 && type < PPT_TEXT_TYPES) {
        Ppt_ParaProps_inherit(&pp, &p->styles->paras[type][level]);
        master = p->styles->chars[type][level];
    }
    // Set after the inheritance, or the master's flags would bring the bullet back.
    if (noBullet) {
        pp.hasBulletFlags = 1;
        pp.bulletFlags = 0;
    }
    o.masterPosition = master.hasPosition ? master.position : 0;
    CharProps sizes = master;
    // Spacing is measured by the largest size named in the paragraph's runs, or by the master's
    // when none names a size. This goes into the paragraph rule only, not into the text's style.
    if (paraSize > 0) {
        sizes.hasSize = 1;
        sizes.size = paraSize;
    }
    int32_t element = 0, cls = 0;
    // The master's character style becomes the element type of the paragraph group, so runs need
    // spans only for what they change.
    int e = Ppt_charStyleClass(p, &master, &element);
    if (!e)
        e = Ppt_paragraphStyleClass(p, &pp, &sizes, &cls);
    if (!e)
        e = Edr_Obj_insertNewGroup(p->doc, o.parent, EDR_POS_LAST_CHILD, element, &o.para);
    if (!e)
        e = Edr_Obj_addStyleClass(p->doc, o.para, cls);
    o.opened = true;
    o.lineHasText = false;
    // A failure returns here with o.para possibly set; closeParagraph releases it later.
    if (e || !pp.hasBulletFlags || !(pp.bulletFlags & 1))
        return e;
    // The bullet is never bold, italic, underlined or shadowed; its flags say whether the
    // paragraph's own font, colour and size replace the text's.
    CharProps bcp = runCp;
    // The master's values are copied in because the bullet's span states each property itself and
    // does not rely on the group around it.
    Ppt_CharProps_inherit(&bcp, &master);
    bcp.hasStyle = bcp.hasFont = bcp.hasSize = bcp.hasColour = 1;
    bcp.style = 0;
    if ((pp.bulletFlags & 2) && pp.hasBulletFont)
        bcp.font = pp.bulletFont;
    if ((pp.bulletFlags & 4) && pp.hasBulletColour)
        bcp.colour = pp.bulletColour;
    if (bcp.size <= 0 || bcp.size >= 4000)
        bcp.size = defaultSize(type, level);
    if ((pp.bulletFlags & 8) && pp.hasBulletSize && pp.bulletSize > 0) {
        const int64_t scaled = (int64_t)bcp.size * pp.bulletSize / 100;
        // Capped at 3999 because Ppt_charStyleClass leaves out sizes from 4000 up, which would
        // lose the bullet's size.
        bcp.size = scaled < 1 ? 1 : scaled > 3999 ? 3999 : (int)scaled;
    }
    int32_t btype = 0;
    Edr_Node *bullet = nullptr;
    if ((e = Ppt_charStyleClass(p, &bcp, &btype)) != 0 ||
        (e = Edr_Obj_insertNewGroup(p->doc, o.para, EDR_POS_LAST_CHILD, btype, &bullet)) != 0)
        return e;
    e = Edr_Obj_addStyleClass(p->doc, bullet, BULLET_CLASS);
    // The tab after the mark works together with BULLET_CLASS, whose tiny tab interval ends it
    // right behind the bullet.
    const char16_t mark[2] = {bulletGlyph(p, &pp), 0x09};
    if (!e)
        e = Edr_Obj_insertNewText(p->doc, bullet, EDR_POS_LAST_CHILD, nullptr, mark, 2);
    Edr_Obj_release(p->doc, bullet);
    return e;
}

} // namespace

// Builds paragraphs as groups under parent and leaves line breaking to whoever lays out the
// document. Characters gather in seg and are written when a break, a field or the end of a run
// comes. Paragraphs are opened by their first content, which is how an empty one is recognised at
// its mark and written without a bullet.
int Ppt_outputText(PptDoc *p, Edr_Node *parent, const PptText *text)
{
    int e = addTextRules(p);
    if (e)
        return e;
    auto *paras = static_cast<ParaRun *>(Pal_Mem_malloc(MAX_RUNS * sizeof(ParaRun)));
    auto *runs = static_cast<Run *>(Pal_Mem_malloc(MAX_RUNS * sizeof(Run)));
    auto *paraSizes = static_cast<int *>(Pal_Mem_calloc(MAX_RUNS, sizeof(int)));
    if (!paras || !runs || !paraSizes) {
        Pal_Mem_free(paras);
        Pal_Mem_free(runs);
        Pal_Mem_free(paraSizes);
        return PPT_NO_MEMORY;
    }
    int paraCount = 0, runCount = 0;
    parseRuns(text, paras, &paraCount, runs, &runCount);
    // Each paragraph run's largest text, from the character runs it overlaps.
    {
        // Sums in 64 bits, since the counts come from the file and could pass 32 bits together.
        uint64_t pStart = 0, rStart = 0;
        int r = 0;
        for (int i = 0; i < paraCount; i++) {
            const uint64_t pEnd = pStart + paras[i].count;
            // Skips character runs that end before this paragraph run, and never needs to go back.
            // With paragraph runs of 10 and 5 and character runs of 4 at 24 points and 11 at 18
            // points, the first paragraph run overlaps both and gets 24, the second only the later
            // one and gets 18.
            while (r < runCount && rStart + runs[r].count <= pStart) {
                rStart += runs[r].count;
                r++;
            }
            uint64_t at = rStart;
            for (int k = r; k < runCount && at < pEnd; at += runs[k].count, k++)
                if (runs[k].cp.hasSize && runs[k].cp.size > paraSizes[i] && runs[k].cp.size < 4000)
                    paraSizes[i] = runs[k].cp.size;
            pStart = pEnd;
        }
    }
    TextOut o{p, text, parent};
    int pi = 0, ri = 0;
    uint32_t paraLeft = paraCount ? paras[0].count : UINT32_MAX, runLeft = runCount ? runs[0].count : UINT32_MAX;
    const CharProps none{};
    auto curPara = [&]() -> const ParaRun * { return pi < paraCount ? &paras[pi] : nullptr; };
    // Refers to the current entry, so it changes meaning as soon as advanceRuns steps on.
    auto curCp = [&]() -> const CharProps & { return ri < runCount ? runs[ri].cp : none; };
    auto curSize = [&]() { return pi < paraCount ? paraSizes[pi] : 0; };
    auto openIfNeeded = [&]() { return o.para ? 0 : Ppt_openParagraph(o, curPara(), curCp(), curSize(), false); };
    auto emptyParagraph = [&]() {
        int rc = Ppt_openParagraph(o, curPara(), curCp(), curSize(), true);
        if (!rc)
            rc = Ppt_outputEmptyLine(o, curCp());
        closeParagraph(o);
        return rc;
    };
    // To be called once for each character of the text, field placeholder and marks included,
    // because the runs count those too.
    auto advanceRuns = [&]() {
        if (paraLeft != UINT32_MAX && --paraLeft == 0 && pi < paraCount) {
            pi++;
            paraLeft = pi < paraCount ? paras[pi].count : UINT32_MAX;
        }
        if (runLeft != UINT32_MAX && --runLeft == 0 && ri < runCount) {
            ri++;
            runLeft = ri < runCount ? runs[ri].count : UINT32_MAX;
        }
    };
    std::u16string seg;
    bool lineStart = true, done = false;
    // Writes the gathered characters with the current run's style, so it has to run before
    // advanceRuns. The buffer is emptied even on failure.
    auto flush = [&]() {
        if (seg.empty())
            return 0;
        int rc = openIfNeeded();
        if (!rc)
            rc = Ppt_outputTextRun(o, curCp(), seg.data(), seg.size());
        seg.clear();
        return rc;
    };
    try {
        for (uint32_t i = 0; !e && !done && i <= text->count; i++) {
            // The step past the end supplies a zero, which closes the text; a zero inside the text
            // ends it at the same branch.
            const char16_t c = i < text->count ? text->chars[i] : 0;
            // Tested before the breaks, so the placeholder is replaced whatever character stands
            // there. An empty field writes nothing and does not open a paragraph.
            if (text->fieldPos >= 0 && (uint32_t)text->fieldPos == i && i < text->count) {
                if (!(e = flush()) && text->field[0]) {
                    if (!(e = openIfNeeded()))
                        e = Ppt_outputTextRun(o, curCp(), text->field, std::char_traits<char16_t>::length(text->field));
                    lineStart = false;
                }
            } else if (c == 0) {
                if (!(e = flush())) {
                    // After a line break the last line may be empty and gets its blank; a text
                    // with no content at all still gives one empty paragraph.
                    if (o.para && !o.lineHasText)
                        e = Ppt_outputEmptyLine(o, curCp());
                    else if (!o.opened)
                        e = emptyParagraph();
                }
                done = true;
            } else if (c == 11) {
                if (!(e = flush()) && !(e = openIfNeeded()) && !o.lineHasText)
                    e = Ppt_outputEmptyLine(o, curCp());
                // Line groups are blocks, so every second line is enough to keep neighbours apart.
                // Three lines A, B and C come out as A directly in the paragraph, B in a line
                // group and C directly in the paragraph again.
                if (!e && !o.line) {
                    e = Edr_Obj_insertNewGroup(p->doc, o.para, EDR_POS_LAST_CHILD, LINE_TYPE, &o.line);
                } else if (!e) {
                    Edr_Obj_release(p->doc, o.line);
                    o.line = nullptr;
                }
                o.lineHasText = false;
                lineStart = true;
            } else if (c == 13) {
                if (!(e = flush())) {
                    if (!o.para)
                        e = emptyParagraph();
                    else if (!o.lineHasText)
                        e = Ppt_outputEmptyLine(o, curCp());
                }
                closeParagraph(o);
                lineStart = true;
                if (!e && i + 1 == text->count) {
                    // A closing paragraph mark leaves one empty paragraph after it.
                    advanceRuns();
                    // The runs are stepped on first, so this paragraph takes the run after the
                    // mark, if there is one. The continue then skips the step at the bottom, which
                    // would count the mark twice.
                    e = emptyParagraph();
                    done = true;
                    continue;
                }
            } else {
                // Applies to the first space of a line alone: a line starting with two spaces gets
                // a no-break space and then an ordinary one.
                seg.push_back(lineStart && seg.empty() && c == ' ' ? (char16_t)0xA0 : c);
                lineStart = false;
            }
            // A run's end ends the segment, so each piece of text keeps its own run's style.
            if (!e && i < text->count && (paraLeft == 1 || runLeft == 1))
                e = flush();
            if (i < text->count)
                advanceRuns();
        }
    } catch (...) {
        e = PPT_NO_MEMORY;
    }
    // Releases what an error or the end of the text left open, before the arrays go.
    closeParagraph(o);
    Pal_Mem_free(paras);
    Pal_Mem_free(runs);
    Pal_Mem_free(paraSizes);
    return e;
}
