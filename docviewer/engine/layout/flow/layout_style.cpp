// Style queries over a style source, and the basic source: HTML element defaults and each node's
// own declarations, inherited the CSS way.
#include "layout_style.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>

#include "edr_doc.h"
#include "layout.h"
#include "pal_mem.h"
#include "pal_thread.h"

/* ---- queries ---- */

int LStyle_keyword(const LayoutStyleOps *ops, const LayoutStyle *s, int property, int fallback)
{
    // A null style reads as one with no values, here and in the other queries, so callers need not
    // test for it. The value belongs to the style and is only looked at.
    const Edr_StyleValue *v = s ? ops->value(s, property) : nullptr;
    // Types 1 to 18 carry a value and are no keywords, so a length in this property gives the
    // fallback, as does a blank value.
    if (!v || (v->type >= 1 && v->type <= 18) || (v->type == 0 && v->property == 0))
        return fallback;
    return v->type;
}

int LStyle_length(const LayoutStyleOps *ops, const LayoutStyle *s, int property, LayoutUnit reference, LayoutUnit *out)
{
    const Edr_StyleValue *v = s ? ops->value(s, property) : nullptr;
    if (!v)
        return 0;
    // Only a result of 1 writes to out. Keywords such as auto return 0 and are left to the caller.
    // Em and ex lengths return 0 as well; the basic source has already turned them into plain
    // lengths in resolveRelative.
    switch (v->type) {
    case EDR_STYLE_LENGTH:
    case EDR_STYLE_INCH:
        *out = (LayoutUnit)v->v1;
        return 1;
    // Percentages are 16.16, hence the divisor of 100 << 16. Example: 50% is stored as 3276800,
    // and of a reference of 1000 it gives 500.
    case EDR_STYLE_PERCENT:
        // Percentages of an unbounded or unknown reference stay unbounded rather than wrap.
        *out = Layout_mulDiv(reference, (int32_t)v->v1, (int64_t)100 << 16);
        return 1;
    default:
        return 0;
    }
}

LayoutUnit LStyle_lengthOr(const LayoutStyleOps *ops, const LayoutStyle *s, int property, LayoutUnit reference,
                           LayoutUnit fallback)
{
    LayoutUnit v;
    return LStyle_length(ops, s, property, reference, &v) ? v : fallback;
}

int LStyle_colour(const LayoutStyleOps *ops, const LayoutStyle *s, int property, uint8_t rgba[4])
{
    const Edr_StyleValue *v = s ? ops->value(s, property) : nullptr;
    if (!v)
        return 0;
    if (v->type == EDR_STYLE_COLOUR) {
        // The word holds red in its lowest byte, so copying it on a little-endian machine yields
        // red, green, blue, alpha in that order.
        uint32_t w = (uint32_t)v->v1;
        memcpy(rgba, &w, 4);
        return 1;
    }
    // Transparent counts as a colour that was found, with alpha 0; a return of 0 means instead
    // that the style names no colour and rgba is untouched.
    if (v->type == KW_TRANSPARENT) {
        memset(rgba, 0, 4);
        return 1;
    }
    return 0;
}

LayoutUnit LStyle_fontSize(const LayoutStyleOps *ops, const LayoutStyle *s)
{
    LayoutUnit v;
    // A size of zero or less is refused as well as a missing one, so callers may divide by the
    // result.
    if (LStyle_length(ops, s, PROP_FONT_SIZE, LAYOUT_DEFAULT_FONT_SIZE, &v) && v > 0)
        return v;
    return LAYOUT_DEFAULT_FONT_SIZE;
}

LayoutUnit LStyle_lineHeight(const LayoutStyleOps *ops, const LayoutStyle *s, LayoutUnit fontSize)
{
    const Edr_StyleValue *v = s ? ops->value(s, PROP_LINE_HEIGHT) : nullptr;
    // Here and below, -1 says that the style fixes no height and the caller must take the font's
    // own.
    if (!v)
        return -1;
    switch (v->type) {
    // A plain number stays a factor through inheritance, since resolveRelative leaves it alone, so
    // each element multiplies it by its own font size. Example: 1.5 is 98304, and a font size of
    // 800 gives 1200.
    case EDR_STYLE_INTEGER: /* a factor, 16.16 */
        return Layout_mulDiv(fontSize, (int32_t)v->v1, 65536);
    case EDR_STYLE_LENGTH:
    case EDR_STYLE_INCH:
        return (LayoutUnit)v->v1;
    case EDR_STYLE_PERCENT:
        return Layout_mulDiv(fontSize, (int32_t)v->v1, (int64_t)100 << 16);
    default:
        return -1;
    }
}

int LStyle_lineSpacing(const LayoutStyleOps *ops, const LayoutStyle *s, LayoutUnit *ascent, LayoutUnit *descent)
{
    const Edr_StyleValue *v = s ? ops->value(s, PROP_ENGINE_LINE_SPACING) : nullptr;
    // For a triple, v1 is the address of the record and not a number, so zero has to be ruled out
    // before the cast below.
    if (!v || v->type != EDR_STYLE_TRIPLE || !v->v1)
        return 0;
    const Edr_ValueTriple *t = reinterpret_cast<const Edr_ValueTriple *>(v->v1);
    // Ascent and descent come in as the font's own and are changed in place; a return of 0 leaves
    // both as they were. The test for a positive sum also protects the division by natural in the
    // exact case.
    const LayoutUnit natural = Layout_add(*ascent, *descent);
    if (natural <= 0 || t->a <= 0)
        return 0;
    switch (t->kind) {
    case 1: { /* a multiple, percent in 16.16 */
        // Example with ascent 800 and descent 200: 150% makes a line of 1500 and the descent grows
        // to 700; 80% makes 800 and the ascent shrinks to 600. At 10% the ascent would be -100, so
        // it becomes 0 and the descent takes the whole 100.
        const LayoutUnit line = Layout_mulDiv(natural, t->a, (int64_t)100 << 16);
        if (line >= natural) {
            *descent = Layout_sub(line, *ascent);
        } else {
            // Closer than single: the word processor takes the difference from above the text,
            // the baseline keeping its descent below it.
            *ascent = Layout_sub(line, *descent);
            if (*ascent < 0) {
                *ascent = 0;
                *descent = line;
            }
        }
        return 1;
    }
    case 0: { /* exactly */
        // The difference, which may be negative, is shared in the proportion of ascent to descent.
        // Example: exactly 1200 for 800 and 200 gives 960 and 240. The descent takes what the
        // ascent did not, so rounding cannot change the total.
        const LayoutUnit extra = Layout_sub(t->a, natural);
        const LayoutUnit above = Layout_mulDiv(extra, *ascent, natural);
        *ascent = Layout_add(*ascent, above);
        *descent = Layout_add(*descent, Layout_sub(extra, above));
        return 1;
    }
    case 2: /* at least */
        // What is missing goes above the text only, so the descent stays the font's. A line
        // already tall enough is unchanged, yet still returns 1.
        if (t->a > natural)
            *ascent = Layout_add(*ascent, Layout_sub(t->a, natural));
        return 1;
    default:
        return 0;
    }
}

LayoutUnit LStyle_borderWidth(const LayoutStyleOps *ops, const LayoutStyle *s, int side)
{
    // Both tables run top, right, bottom, left. The side indexes them unchecked and must be 0 to
    // 3.
    static const int styles[4] = {PROP_BORDER_TOP_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_BOTTOM_STYLE,
                                  PROP_BORDER_LEFT_STYLE};
    static const int widths[4] = {PROP_BORDER_TOP_WIDTH, PROP_BORDER_RIGHT_WIDTH, PROP_BORDER_BOTTOM_WIDTH,
                                  PROP_BORDER_LEFT_WIDTH};
    // The style is asked first, because in CSS a border with style none or hidden has no width,
    // whatever width was declared.
    int style = LStyle_keyword(ops, s, styles[side], KW_NONE);
    if (style == KW_NONE || style == KW_HIDDEN)
        return 0;
    LayoutUnit w;
    // The reference is 0, so a percentage comes out as 0. Negative widths are raised to 0.
    if (LStyle_length(ops, s, widths[side], 0, &w))
        return w < 0 ? 0 : w;
    // A width that is missing or not a known keyword counts as medium, 3 pixels.
    switch (LStyle_keyword(ops, s, widths[side], KW_MEDIUM)) {
    case KW_THIN: return Layout_fromPx(1);
    case KW_THICK: return Layout_fromPx(5);
    default: return Layout_fromPx(3);
    }
}

int LStyle_display(const LayoutStyleOps *ops, const LayoutStyle *s) { return LStyle_keyword(ops, s, PROP_DISPLAY, KW_INLINE); }

// Layout_findBlockAncestor relies on this answer as well. A display not listed, KW_INLINE and
// KW_NONE among them, is no block.
int Style_isBlockDisplay(int d)
{
    switch (d) {
    case KW_BLOCK: case KW_COMPACT: case KW_LIST_ITEM: case KW_RUN_IN: case KW_TABLE: case KW_TABLE_CELL:
    case KW_TABLE_ROW: case KW_DISPLAY_MULTICOLUMN: case KW_DISPLAY_FRAMESET_ROWS: case KW_DISPLAY_FRAMESET_COLS:
    case KW_DISPLAY_OWN_CONTEXT:
        return 1;
    default:
        // Table parts met outside a table (and inline tables, laid out as tables) are blocks.
        return d == KW_TABLE_CAPTION || d == KW_TABLE_ROW_GROUP || d == KW_TABLE_HEADER_GROUP ||
               d == KW_TABLE_FOOTER_GROUP || d == KW_INLINE_TABLE;
    }
}

/* ---- the basic source ---- */

namespace {

// A set of computed values indexed by property number. A slot whose property is 0 is unset, and
// each set slot owns its value. Several nodes can share one style, so it must not be changed once
// it has been handed out; basicApply makes a copy for that reason.
struct BasicStyle {
    std::atomic<int32_t> refs;
    Edr_StyleValue slot[PROP_COUNT];
};

// Says which slots a child starts with from its parent. A property numbered up to 92 is inherited
// only if listed here, while those above are inherited without being listed.
bool inherited(int p)
{
    switch (p) {
    case PROP_BORDER_COLLAPSE: case PROP_BORDER_SPACING_X: case PROP_BORDER_SPACING_Y: case PROP_COLOR:
    case PROP_DIRECTION: case PROP_EMPTY_CELLS: case PROP_FONT_FAMILY: case PROP_FONT_SIZE: case PROP_FONT_STYLE:
    case PROP_FONT_VARIANT: case PROP_FONT_WEIGHT: case PROP_LETTER_SPACING: case PROP_LINE_HEIGHT:
    case PROP_LIST_STYLE_IMAGE: case PROP_LIST_STYLE_POSITION: case PROP_LIST_STYLE_TYPE: case PROP_TEXT_ALIGN:
    case PROP_TEXT_INDENT: case PROP_TEXT_TRANSFORM: case PROP_VISIBILITY: case PROP_WHITE_SPACE:
    case PROP_WORD_SPACING: case 23 /* caption-side */:
        return true;
    default:
        return p > 92; /* the agents' own slots follow their groups */
    }
}

BasicStyle *newStyle()
{
    void *mem = Pal_Mem_calloc(1, sizeof(BasicStyle));
    if (!mem)
        return nullptr;
    BasicStyle *s = new (mem) BasicStyle();
    // The memory comes from Pal_Mem, so the constructor is run by hand to give the atomic counter
    // a proper start; releaseStyle runs the destructor the same way. The one reference belongs to
    // the caller.
    s->refs = 1;
    return s;
}

void releaseStyle(BasicStyle *s)
{
    // The subtraction returns the count from before, so 1 marks the last holder. Null is allowed,
    // as a walk down from the root releases a parent it does not have.
    if (!s || s->refs.fetch_sub(1) != 1)
        return;
    for (auto &v : s->slot)
        Edr_Style_destroyValue(&v);
    s->~BasicStyle();
    Pal_Mem_free(s);
}

int setSlot(BasicStyle *s, const Edr_StyleValue *v)
{
    // A property outside the table is skipped and reported as success, so one unknown declaration
    // does not fail the whole style.
    if (v->property <= 0 || v->property >= PROP_COUNT)
        return 0;
    Edr_StyleValue copy;
    memset(&copy, 0, sizeof copy);
    // The copy is made before the old value is destroyed: if it fails, the slot keeps what it had.
    // The assignment further down hands the copy to the slot, so the local one must not be
    // destroyed.
    int rc = Edr_Style_copy(&copy, v);
    if (rc)
        return rc;
    Edr_Style_destroyValue(&s->slot[v->property]);
    s->slot[v->property] = copy;
    return 0;
}

int setKeyword(BasicStyle *s, int p, int kw)
{
    Edr_StyleValue v;
    memset(&v, 0, sizeof v);
    Edr_Style_initKeyword(&v, p, (uint16_t)kw);
    return setSlot(s, &v);
}

int setLength(BasicStyle *s, int p, LayoutUnit u)
{
    Edr_StyleValue v;
    memset(&v, 0, sizeof v);
    Edr_Style_initLength(&v, p, u);
    return setSlot(s, &v);
}

// Stores a multiple of the font size in 16.16, 65536 being 1em. It cannot be turned into a length
// yet, as a later rule may still change the element's font size; resolveRelative does it at the
// end.
int setEm(BasicStyle *s, int p, int32_t em16)
{
    Edr_StyleValue v;
    memset(&v, 0, sizeof v);
    Edr_Style_initTyped(&v, p, EDR_STYLE_EM, em16);
    return setSlot(s, &v);
}

// The built-in look of the HTML elements layout cannot do without: which are blocks, which hide,
// the headings' sizes, the lists' indent, pre's white space.
int elementDefaults(BasicStyle *s, int e)
{
    const int32_t EM = 65536;
    int rc = 0;
    // Two switches run one after the other: this one sets only the display, the next adds margins,
    // fonts and the rest. An element may have a case in both; 109 becomes a table cell here and
    // bold below.
    switch (e) {
    case 14: case 23: case 24: case 28: case 33: case 36: case 37: case 38: case 39: case 43: case 45: case 47:
    case 49: case 57: case 58: case 75: case 77: case 81: case 85: case 88: case 90: case 91: case 115: case 117:
    case 74:
        rc = setKeyword(s, PROP_DISPLAY, KW_BLOCK);
        break;
    case 104: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE); break;
    case 105: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_ROW_GROUP); break;
    case 106: case 109: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_CELL); break;
    case 108: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_FOOTER_GROUP); break;
    case 110: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_HEADER_GROUP); break;
    case 112: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_ROW); break;
    case 27: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_CAPTION); break;
    case 31: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_COLUMN); break;
    case 32: rc = setKeyword(s, PROP_DISPLAY, KW_TABLE_COLUMN_GROUP); break;
    case 71:
        rc = setKeyword(s, PROP_DISPLAY, KW_LIST_ITEM);
        break;
    case 18: case 56: case 72: case 76: case 95: case 101: case 111: case 89: case 16: case 73:
        rc = setKeyword(s, PROP_DISPLAY, KW_NONE);
        break;
    default:
        break;
    }
    if (rc)
        return rc;
    // Both tables are in 16.16 em and indexed by e - 50. The size counts against the parent's font
    // size, the margins against the heading's own. Example: in a 16 pixel parent the first entry
    // gives a 32 pixel font and margins of 0.67 times 32, about 21.4 pixels.
    static const int32_t headingSize[6] = {2 * EM, EM * 3 / 2, EM * 117 / 100, EM, EM * 83 / 100, EM * 67 / 100};
    static const int32_t headingMargin[6] = {EM * 67 / 100, EM * 83 / 100, EM, EM * 133 / 100, EM * 167 / 100, EM * 233 / 100};
    switch (e) {
    case 24: /* body */
        for (int p : {PROP_MARGIN_TOP, PROP_MARGIN_RIGHT, PROP_MARGIN_BOTTOM, PROP_MARGIN_LEFT})
            if ((rc = setLength(s, p, Layout_fromPx(8))))
                return rc;
        break;
    case 88: case 38: case 23: case 91: case 117: /* p, dl, blockquote, pre, xmp */
        if ((rc = setEm(s, PROP_MARGIN_TOP, EM)) || (rc = setEm(s, PROP_MARGIN_BOTTOM, EM)))
            return rc;
        // Only blockquote is indented, by 40 pixels on both sides; the others in this case keep
        // just the margins of one line above and below.
        if (e == 23 && ((rc = setLength(s, PROP_MARGIN_LEFT, Layout_fromPx(40))) ||
                        (rc = setLength(s, PROP_MARGIN_RIGHT, Layout_fromPx(40)))))
            return rc;
        if (e == 91 || e == 117) {
            Edr_StyleValue v;
            memset(&v, 0, sizeof v);
            // The value borrows the literal; the slot takes a copy of it.
            Edr_Style_initString(&v, PROP_FONT_FAMILY, u"monospace", 9);
            rc = setSlot(s, &v);
            if (rc || (rc = setKeyword(s, PROP_WHITE_SPACE, KW_PRE)))
                return rc;
        }
        break;
    case 115: case 85: case 75: case 36: /* ul, ol, menu, dir */
        // The indent is padding, not margin, which leaves room for the markers inside the list's
        // own box. Only 85 counts its items; the others get a disc.
        if ((rc = setEm(s, PROP_MARGIN_TOP, EM)) || (rc = setEm(s, PROP_MARGIN_BOTTOM, EM)) ||
            (rc = setLength(s, PROP_PADDING_LEFT, Layout_fromPx(40))) ||
            (rc = setKeyword(s, PROP_LIST_STYLE_TYPE, e == 85 ? KW_DECIMAL : KW_DISC)))
            return rc;
        break;
    case 33: /* dd */
        rc = setLength(s, PROP_MARGIN_LEFT, Layout_fromPx(40));
        break;
    case 50: case 51: case 52: case 53: case 54: case 55:
        if ((rc = setEm(s, PROP_FONT_SIZE, headingSize[e - 50])) ||
            (rc = setEm(s, PROP_MARGIN_TOP, headingMargin[e - 50])) ||
            (rc = setEm(s, PROP_MARGIN_BOTTOM, headingMargin[e - 50])) || (rc = setKeyword(s, PROP_FONT_WEIGHT, KW_BOLD)))
            return rc;
        break;
    case 17: case 100: case 109: /* b, strong, th */
        rc = setKeyword(s, PROP_FONT_WEIGHT, KW_BOLD);
        break;
    case 59: case 40: case 29: case 116: case 35: /* i, em, cite, var, dfn */
        rc = setKeyword(s, PROP_FONT_STYLE, KW_ITALIC);
        break;
    case 28: /* center */
        rc = setKeyword(s, PROP_TEXT_ALIGN, KW_CENTER);
        break;
    case 79: /* nobr */
        rc = setKeyword(s, PROP_WHITE_SPACE, KW_NOWRAP);
        break;
    case 57: /* hr */
        // The rule is drawn purely as a border. The style has to be set along with the width,
        // since LStyle_borderWidth returns 0 for a side without a style.
        for (int p : {PROP_BORDER_TOP_STYLE, PROP_BORDER_RIGHT_STYLE, PROP_BORDER_BOTTOM_STYLE, PROP_BORDER_LEFT_STYLE})
            if ((rc = setKeyword(s, p, KW_INSET)))
                return rc;
        for (int p : {PROP_BORDER_TOP_WIDTH, PROP_BORDER_RIGHT_WIDTH, PROP_BORDER_BOTTOM_WIDTH, PROP_BORDER_LEFT_WIDTH})
            if ((rc = setLength(s, p, Layout_fromPx(1))))
                return rc;
        if ((rc = setLength(s, PROP_MARGIN_TOP, Layout_fromPx(8))) || (rc = setLength(s, PROP_MARGIN_BOTTOM, Layout_fromPx(8))))
            return rc;
        break;
    default:
        break;
    }
    return rc;
}

LayoutUnit resolveFontSize(const Edr_StyleValue *v, LayoutUnit parent)
{
    switch (v->type) {
    case EDR_STYLE_LENGTH: case EDR_STYLE_INCH: return (LayoutUnit)v->v1;
    case EDR_STYLE_EM: return Layout_mulDiv(parent, (int32_t)v->v1, 65536);
    // An ex is taken as half an em, hence the divisor of 2 times 65536.
    case EDR_STYLE_EX: return Layout_mulDiv(parent, (int32_t)v->v1, 131072);
    case EDR_STYLE_PERCENT: return Layout_mulDiv(parent, (int32_t)v->v1, (int64_t)100 << 16);
    case KW_XX_SMALL: return Layout_fromPx(9);
    case KW_X_SMALL: return Layout_fromPx(10);
    case KW_SMALL: return Layout_fromPx(13);
    case KW_MEDIUM: return Layout_fromPx(16);
    case KW_LARGE: return Layout_fromPx(18);
    case KW_X_LARGE: return Layout_fromPx(24);
    case KW_XX_LARGE: return Layout_fromPx(32);
    // Larger and smaller undo each other: 16 pixels become 19.2, and 19.2 become 16 again. A type
    // not known here keeps the parent's size.
    case KW_LARGER: return Layout_mulDiv(parent, 6, 5);
    case KW_SMALLER: return Layout_mulDiv(parent, 5, 6);
    default: return parent;
    }
}

// After the declarations: font size first (against the parent's), then every em length of the
// element against its own size.
void resolveRelative(BasicStyle *s, LayoutUnit parentSize)
{
    Edr_StyleValue *fs = &s->slot[PROP_FONT_SIZE];
    // A font size that is unset, zero or negative falls back to the parent's, so the sizes below
    // are never multiplied by a useless one.
    LayoutUnit size = fs->property ? resolveFontSize(fs, parentSize) : parentSize;
    if (size <= 0)
        size = parentSize;
    Edr_Style_destroyValue(fs);
    // From here on the slot is a plain length. basicCompute and basicApply depend on this when
    // they read v1 as the size without looking at the type.
    Edr_Style_initLength(fs, PROP_FONT_SIZE, size);
    // Percentages of properties other than line height stay as they are, because their reference
    // is known only during layout; LStyle_length resolves them. Example for em: at a font size of
    // 20 pixels, 2em becomes 40 pixels, and children inherit the 40.
    for (int p = 1; p < PROP_COUNT; p++) {
        Edr_StyleValue *v = &s->slot[p];
        if (p == PROP_LINE_HEIGHT && (v->type == EDR_STYLE_EM || v->type == EDR_STYLE_PERCENT)) {
            // A relative line height is fixed where it is declared and inherited as a length.
            LayoutUnit l = v->type == EDR_STYLE_EM ? Layout_mulDiv(size, (int32_t)v->v1, 65536)
                                                   : Layout_mulDiv(size, (int32_t)v->v1, (int64_t)100 << 16);
            Edr_Style_initLength(v, p, l);
        } else if (v->type == EDR_STYLE_EM) {
            Edr_Style_initLength(v, p, Layout_mulDiv(size, (int32_t)v->v1, 65536));
        } else if (v->type == EDR_STYLE_EX) {
            Edr_Style_initLength(v, p, Layout_mulDiv(size, (int32_t)v->v1, 131072));
        }
    }
}

int applyRule(BasicStyle *s, const BasicStyle *parent, const Edr_Rule *rule)
{
    // A null rule simply has no declarations. Within a rule a later declaration replaces an
    // earlier one for the same property.
    for (Edr_StyleValue *v = rule ? Edr_Rule_firstProperty(rule) : nullptr; v; v = Edr_Rule_nextProperty(v)) {
        int rc;
        if (v->type == KW_INHERIT && v->property > 0 && v->property < PROP_COUNT) {
            // Takes the parent's value even for a property that is not inherited by itself. This
            // is a plain struct copy that borrows what the parent's slot owns; setSlot duplicates
            // it, so it must not be destroyed here.
            Edr_StyleValue copy = parent ? parent->slot[v->property] : Edr_StyleValue{};
            copy.property = v->property;
            rc = copy.type ? setSlot(s, &copy) : 0;
        } else {
            rc = setSlot(s, v);
        }
        if (rc)
            return rc;
    }
    return 0;
}

// Builds a style in layers, each replacing the one before: inherited values, element defaults, the
// three rules, and last the relative lengths. The caller receives one reference in out, which
// stays null on failure.
int basicCompute(void *, Edr_Doc *doc, LayoutStyle *parentStyle, Edr_Node *node, LayoutStyle **out)
{
    BasicStyle *parent = (BasicStyle *)parentStyle;
    *out = nullptr;
    // Text and other nodes that are not elements carry no declarations, so they share the parent's
    // style with one more reference instead of a copy.
    if (parent && node && Edr_Node_getType(node) != EDR_NODE_GROUP) {
        parent->refs.fetch_add(1);
        *out = (LayoutStyle *)parent;
        return 0;
    }
    BasicStyle *s = newStyle();
    if (!s)
        return EDR_NO_MEMORY;
    int rc = 0;
    if (parent) {
        for (int p = 1; p < PROP_COUNT && !rc; p++)
            if (inherited(p) && parent->slot[p].property)
                rc = setSlot(s, &parent->slot[p]);
    } else {
        // Without a parent the element counts as the root: it starts from the document's default
        // font size and as a block. Its own defaults and rules can still change both.
        rc = setLength(s, PROP_FONT_SIZE, Layout_docDefaultFontSize(doc));
        if (!rc)
            rc = setKeyword(s, PROP_DISPLAY, KW_BLOCK);
    }
    if (!rc && node && Edr_Node_getType(node) == EDR_NODE_GROUP) {
        rc = elementDefaults(s, node->u.group.elementType);
        Edr_Rule *rules[3] = {nullptr, nullptr, nullptr};
        if (node->u.group.ext) {
            rules[0] = node->u.group.ext->rules[0];
            rules[1] = node->u.group.ext->rules[1];
            rules[2] = node->u.group.ext->rules[2];
        }
        // Presentational attributes first, the style attribute last: the later wins.
        for (int i = 0; i < 3 && !rc; i++)
            rc = applyRule(s, parent, rules[i]);
    }
    if (rc) {
        // The unfinished style has a single reference, so this frees it with the values set so
        // far.
        releaseStyle(s);
        return rc;
    }
    // The parent's size is already a length. This step must follow the rules, as a font size set
    // in the last of them decides what an em margin from the element defaults is worth.
    LayoutUnit parentSize = parent ? (LayoutUnit)parent->slot[PROP_FONT_SIZE].v1 : Layout_docDefaultFontSize(doc);
    resolveRelative(s, parentSize);
    *out = (LayoutStyle *)s;
    return 0;
}

// Makes a new style with one value changed and leaves the given one as it was, since other nodes
// may hold it. Every set property is copied, not just the inherited ones.
int basicApply(void *, LayoutStyle *style, const Edr_StyleValue *change, LayoutStyle **out)
{
    BasicStyle *from = (BasicStyle *)style;
    *out = nullptr;
    BasicStyle *s = newStyle();
    if (!s)
        return EDR_NO_MEMORY;
    int rc = 0;
    for (int p = 1; p < PROP_COUNT && !rc; p++)
        if (from && from->slot[p].property)
            rc = setSlot(s, &from->slot[p]);
    if (!rc)
        rc = setSlot(s, change);
    if (rc) {
        releaseStyle(s);
        return rc;
    }
    // The style's own size serves as the parent size, so a relative change of font size builds on
    // it: 150% on 16 pixels gives 24. Lengths copied from the old style are already resolved and
    // keep their values.
    LayoutUnit size = from ? (LayoutUnit)from->slot[PROP_FONT_SIZE].v1 : LAYOUT_DEFAULT_FONT_SIZE;
    if (change->property != PROP_FONT_SIZE) {
        resolveRelative(s, size);
    } else {
        resolveRelative(s, size);
    }
    *out = (LayoutStyle *)s;
    return 0;
}

// Needs a real style, unlike basicRelease, which accepts null.
void basicAddRef(LayoutStyle *s) { ((BasicStyle *)s)->refs.fetch_add(1); }
void basicRelease(LayoutStyle *s) { releaseStyle((BasicStyle *)s); }

const Edr_StyleValue *basicValue(const LayoutStyle *style, int property)
{
    // Property 0 is refused along with numbers beyond the table, since 0 is the mark of an unset
    // slot.
    if (!style || property <= 0 || property >= PROP_COUNT)
        return nullptr;
    const Edr_StyleValue *v = &((const BasicStyle *)style)->slot[property];
    // The pointer leads into the style itself, so it holds only as long as the caller keeps a
    // reference. An unset slot gives null, which the queries above take as no value.
    return v->property ? v : nullptr;
}

} // namespace

// The entries are matched by position. These routines cast LayoutStyle straight to BasicStyle, so
// a style made through this table must be read, changed and released through it too.
const LayoutStyleOps LayoutBasicStyle_ops = {basicCompute, basicApply, basicAddRef, basicRelease, basicValue, nullptr, nullptr};
