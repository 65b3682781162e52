// The CSS vocabulary (properties and keywords) and the conversion of a declaration's terms into
// style values, every shorthand expanded into its longhands.
#include <cstring>

#include "colour.h"
#include "css.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

namespace {

// Two numberings run side by side. A row's position in kProperties is the CSS index (the cssIndex
// and property parameters), and the style member is the engine's id. They must not be mixed:
// "color" sits at index 34 with style id 29, while style id 34 belongs to "display".
struct PropertyEntry {
    const char *name;
    // Longhands that no CSS name reaches directly, such as the two halves of background-position
    // (4 and 5), have no row and are set through their shorthand.
    int style; /* style property id, 0 for shorthands and ignored names */
    // Decides the route in Css_applyDeclaration: a CSS_P_SINGLE row carries its own style id, a
    // CSS_P_SHORTHAND row is spread over several, and a CSS_P_IGNORED row is accepted without
    // touching the rule.
    int form;  /* CSS_P_* */
};

// Sorted by name; index 0 stands for no property.
const PropertyEntry kProperties[] = {
    {"None", 0, CSS_P_IGNORED},
    {"azimuth", 0, CSS_P_IGNORED},
    {"background", 0, CSS_P_SHORTHAND},
    {"background-attachment", 1, CSS_P_SINGLE},
    {"background-color", 2, CSS_P_SINGLE},
    {"background-image", 3, CSS_P_SINGLE},
    {"background-position", 0, CSS_P_SHORTHAND},
    {"background-repeat", 6, CSS_P_SINGLE},
    {"border", 0, CSS_P_SHORTHAND},
    {"border-bottom", 0, CSS_P_SHORTHAND},
    {"border-bottom-color", 10, CSS_P_SINGLE},
    {"border-bottom-style", 16, CSS_P_SINGLE},
    {"border-bottom-width", 20, CSS_P_SINGLE},
    {"border-collapse", 7, CSS_P_SINGLE},
    {"border-color", 0, CSS_P_SHORTHAND},
    {"border-left", 0, CSS_P_SHORTHAND},
    {"border-left-color", 11, CSS_P_SINGLE},
    {"border-left-style", 17, CSS_P_SINGLE},
    {"border-left-width", 21, CSS_P_SINGLE},
    {"border-right", 0, CSS_P_SHORTHAND},
    {"border-right-color", 9, CSS_P_SINGLE},
    {"border-right-style", 15, CSS_P_SINGLE},
    {"border-right-width", 19, CSS_P_SINGLE},
    {"border-spacing", 0, CSS_P_SHORTHAND},
    {"border-style", 0, CSS_P_SHORTHAND},
    {"border-top", 0, CSS_P_SHORTHAND},
    {"border-top-color", 8, CSS_P_SINGLE},
    {"border-top-style", 14, CSS_P_SINGLE},
    {"border-top-width", 18, CSS_P_SINGLE},
    {"border-width", 0, CSS_P_SHORTHAND},
    {"bottom", 22, CSS_P_SINGLE},
    {"caption-side", 23, CSS_P_SINGLE},
    {"clear", 24, CSS_P_SINGLE},
    {"clip", 0, CSS_P_SHORTHAND},
    {"color", 29, CSS_P_SINGLE},
    {"content", 30, CSS_P_SINGLE},
    {"counter-increment", 31, CSS_P_SINGLE},
    {"counter-reset", 32, CSS_P_SINGLE},
    {"cue", 0, CSS_P_IGNORED},
    {"cue-after", 0, CSS_P_IGNORED},
    {"cue-before", 0, CSS_P_IGNORED},
    {"cursor", 0, CSS_P_IGNORED},
    {"direction", 33, CSS_P_SINGLE},
    {"display", 34, CSS_P_SINGLE},
    {"elevation", 0, CSS_P_IGNORED},
    {"empty-cells", 35, CSS_P_SINGLE},
    {"float", 36, CSS_P_SINGLE},
    {"font", 0, CSS_P_SHORTHAND},
    {"font-family", 37, CSS_P_SINGLE},
    {"font-size", 38, CSS_P_SINGLE},
    {"font-size-adjust", 39, CSS_P_SINGLE},
    {"font-stretch", 40, CSS_P_SINGLE},
    {"font-style", 41, CSS_P_SINGLE},
    {"font-variant", 42, CSS_P_SINGLE},
    {"font-weight", 43, CSS_P_SINGLE},
    {"height", 44, CSS_P_SINGLE},
    {"left", 45, CSS_P_SINGLE},
    {"letter-spacing", 46, CSS_P_SINGLE},
    {"line-height", 47, CSS_P_SINGLE},
    {"list-style", 0, CSS_P_SHORTHAND},
    {"list-style-image", 48, CSS_P_SINGLE},
    {"list-style-position", 49, CSS_P_SINGLE},
    {"list-style-type", 50, CSS_P_SINGLE},
    {"margin", 0, CSS_P_SHORTHAND},
    {"margin-bottom", 53, CSS_P_SINGLE},
    {"margin-left", 54, CSS_P_SINGLE},
    {"margin-right", 52, CSS_P_SINGLE},
    {"margin-top", 51, CSS_P_SINGLE},
    {"marker-offset", 55, CSS_P_SINGLE},
    {"marks", 56, CSS_P_SINGLE},
    {"max-height", 57, CSS_P_SINGLE},
    {"max-width", 58, CSS_P_SINGLE},
    {"min-height", 59, CSS_P_SINGLE},
    {"min-width", 60, CSS_P_SINGLE},
    {"orphans", 61, CSS_P_SINGLE},
    {"outline", 0, CSS_P_SHORTHAND},
    {"outline-color", 0, CSS_P_SHORTHAND},
    {"outline-style", 0, CSS_P_SHORTHAND},
    {"outline-width", 0, CSS_P_SHORTHAND},
    {"overflow", 65, CSS_P_SINGLE},
    {"padding", 0, CSS_P_SHORTHAND},
    {"padding-bottom", 68, CSS_P_SINGLE},
    {"padding-left", 69, CSS_P_SINGLE},
    {"padding-right", 67, CSS_P_SINGLE},
    {"padding-top", 66, CSS_P_SINGLE},
    {"page", 0, CSS_P_IGNORED},
    {"page-break-after", 71, CSS_P_SINGLE},
    {"page-break-before", 72, CSS_P_SINGLE},
    {"page-break-inside", 73, CSS_P_SINGLE},
    {"pause", 0, CSS_P_IGNORED},
    {"pause-after", 0, CSS_P_IGNORED},
    {"pause-before", 0, CSS_P_IGNORED},
    {"pitch", 0, CSS_P_IGNORED},
    {"pitch-range", 0, CSS_P_IGNORED},
    {"play-during", 0, CSS_P_IGNORED},
    {"position", 74, CSS_P_SINGLE},
    {"quotes", 75, CSS_P_SINGLE},
    {"richness", 0, CSS_P_IGNORED},
    {"right", 76, CSS_P_SINGLE},
    {"size", 77, CSS_P_SINGLE},
    {"speak", 0, CSS_P_IGNORED},
    {"speak-header", 0, CSS_P_IGNORED},
    {"speak-numeral", 0, CSS_P_IGNORED},
    {"speak-punctuation", 0, CSS_P_IGNORED},
    {"speech-rate", 0, CSS_P_IGNORED},
    {"stress", 0, CSS_P_IGNORED},
    {"table-layout", 78, CSS_P_SINGLE},
    {"text-align", 79, CSS_P_SINGLE},
    {"text-decoration", 80, CSS_P_SINGLE},
    {"text-indent", 81, CSS_P_SINGLE},
    {"text-shadow", 82, CSS_P_SINGLE},
    {"text-transform", 83, CSS_P_SINGLE},
    {"top", 84, CSS_P_SINGLE},
    {"unicode-bidi", 85, CSS_P_SINGLE},
    {"vertical-align", 86, CSS_P_SINGLE},
    {"visibility", 87, CSS_P_SINGLE},
    {"voice-family", 0, CSS_P_IGNORED},
    {"volume", 0, CSS_P_IGNORED},
    {"white-space", 88, CSS_P_SINGLE},
    {"widows", 89, CSS_P_SINGLE},
    {"width", 90, CSS_P_SINGLE},
    {"word-spacing", 91, CSS_P_SINGLE},
    {"z-index", 92, CSS_P_SINGLE},
};
// Counts the placeholder at index 0 too, so real properties run from 1 to kPropertyCount - 1.
const int kPropertyCount = (int)(sizeof(kProperties) / sizeof(kProperties[0]));

// Keyword ids from 31 on, in id order (which is also name order).
const char *const kWords[] = {
    "absolute", "always", "armenian", "auto", "avoid", "baseline", "bidi-override", "blink", "block", "bold",
    "bolder", "both", "bottom", "capitalize", "center", "circle", "cjk-ideographic", "close-quote",
    "collapse", "compact", "condensed", "crop", "cross", "dashed", "decimal", "decimal-leading-zero", "disc",
    "dotted", "double", "embed", "expanded", "extra-condensed", "extra-expanded", "fixed", "georgian",
    "groove", "hebrew", "hidden", "hide", "hiragana", "hiragana-iroha", "inherit", "inline", "inline-table",
    "inset", "inside", "invert", "italic", "justify", "kitakana", "kitakana-iroha", "landscape", "large",
    "larger", "left", "lighter", "line-through", "list-item", "lower-alpha", "lower-greek", "lower-latin",
    "lower-roman", "lowercase", "ltr", "marker", "medium", "middle", "narrower", "no-close-quote",
    "no-open-quote", "no-repeat", "normal", "nowrap", "oblique", "open-quote", "outset", "outside",
    "overline", "portrait", "pre", "relative", "repeat", "repeat-x", "repeat-y", "ridge", "right", "rtl",
    "run-in", "scroll", "semi-condensed", "semi-expanded", "separate", "show", "small", "small-caps",
    "smaller", "solid", "square", "static", "sub", "super", "table", "table-caption", "table-cell",
    "table-column", "table-column-group", "table-footer-group", "table-header-group", "table-row",
    "table-row-group", "text-bottom", "text-top", "thick", "thin", "top", "transparent", "ultra-condensed",
    "ultra-expanded", "underline", "upper-alpha", "upper-latin", "upper-roman", "uppercase", "visible",
    "wider", "x-large", "x-small", "xx-large", "xx-small",
};

// Keywords that behave like numbers: they join the numeric values of a declaration.
const char *const kNumericLike[] = {"condensed", "expanded", "extra-condensed", "extra-expanded", "medium",
                                    "narrower", "semi-condensed", "semi-expanded", "thick", "thin",
                                    "ultra-condensed", "ultra-expanded", "wider"};

// Returns the lower-case text for a keyword id, or null for an id without one. Css_keywordEntry
// passes the result to compareName without a check, so every id from CSS_KW_100 up to CSS_KW_COUNT
// needs a text.
const char *keywordText(int id)
{
    // Indexed by id - CSS_KW_100, so the nine weight ids must be consecutive: CSS_KW_100 + 6 gives
    // "700".
    static const char *const numbers[] = {"100", "200", "300", "400", "500", "600", "700", "800", "900"};
    if (id == CSS_KW_NONE)
        return "none";
    if (id >= CSS_KW_100 && id <= CSS_KW_900)
        return numbers[id - CSS_KW_100];
    // Id 31 is kWords[0], "absolute". A word added to kWords moves the ids after it, and
    // CSS_KW_COUNT has to grow with the array or this index runs past its end or misses the last
    // words.
    if (id >= 31 && id < CSS_KW_COUNT)
        return kWords[id - 31];
    // Ids between CSS_KW_NONE and CSS_KW_100 have no keyword. Loops over the whole id range, such
    // as the one in kw, have to expect null.
    return nullptr;
}

// Folds ASCII letters and nothing else, independent of the locale, which is enough because the
// names compared are ASCII.
inline int lower(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Case-insensitive comparison of counted UTF-16 text with an ASCII name.
int compareName(const char16_t *s, size_t n, const char *name)
{
    // Returns a value below, equal to or above 0 like strcmp, so the binary searches can use it.
    // Only the text is folded to lower case, so the table names must already be lower case.
    size_t i = 0;
    for (; i < n && name[i]; i++) {
        // A character outside ASCII becomes 0x7FFF, which is larger than any byte of a name. Such
        // text therefore sorts after the names it is compared with and cannot match one.
        int a = s[i] < 128 ? lower(s[i]) : 0x7FFF, b = (unsigned char)name[i];
        if (a != b)
            return a < b ? -1 : 1;
    }
    // The text goes on after the name has ended, so it sorts later: "border-top" comes after
    // "border". The tables must follow the same rule, with a prefix before its longer forms.
    if (i < n)
        return 1;
    // The text has ended. If the name still has characters the text is a prefix and sorts first;
    // otherwise both are equal.
    return name[i] ? -1 : 0;
}

// Looks up an id by its exact lower-case text with a linear scan, which is acceptable because K()
// calls it just once per field. A name missing from the tables gives -1, which equals no id that
// Css_keywordEntry returns on success.
int kw(const char *name)
{
    for (int id = 0; id < CSS_KW_COUNT; id++) {
        const char *t = keywordText(id);
        if (t && !strcmp(t, name))
            return id;
    }
    return -1;
}

// Style ids by name. The values must agree with the style column of kProperties. 4, 5, 12 and 13
// appear in no row, because background-position and border-spacing are shorthands there.
enum {
    P_BG_ATTACHMENT = 1, P_BG_COLOR = 2, P_BG_IMAGE = 3, P_BG_POS_X = 4, P_BG_POS_Y = 5, P_BG_REPEAT = 6,
    P_BORDER_SPACING_X = 12, P_BORDER_SPACING_Y = 13, P_BOTTOM = 22, P_COLOR = 29, P_CONTENT = 30,
    P_DISPLAY = 34, P_FONT_FAMILY = 37, P_FONT_SIZE = 38, P_FONT_STYLE = 41, P_FONT_VARIANT = 42,
    P_FONT_WEIGHT = 43, P_HEIGHT = 44, P_LEFT = 45, P_LINE_HEIGHT = 47, P_LIST_IMAGE = 48, P_LIST_POSITION = 49,
    P_LIST_TYPE = 50, P_QUOTES = 75, P_RIGHT = 76, P_TEXT_ALIGN = 79, P_TOP = 84, P_WHITE_SPACE = 88, P_WIDTH = 90,
    P_Z_INDEX = 92
};

// The six arrays below hold the style ids in the order top, right, bottom, left. setSides and
// borderSide depend on that order; for example entry 1 here is 9, border-right-color.
const int kBorderColours[4] = {8, 9, 10, 11};
const int kBorderStyles[4] = {14, 15, 16, 17};
const int kBorderWidths[4] = {18, 19, 20, 21};
const int kMargins[4] = {51, 52, 53, 54};
const int kPaddings[4] = {66, 67, 68, 69};
// The clip sides have no names of their own in kProperties, so applyClip and the "inherit" table
// are what reach these ids.
const int kClips[4] = {25, 26, 27, 28};

// Keyword ids that the shorthand code compares against, resolved once by name so that the code
// does not hard-code numbers that shift when kWords changes.
struct Keywords {
    int medium, none, inherit, transparent, repeat, scroll, outside, disc, left, right, top, bottom, center,
        bold, bolder, lighter, italic, oblique, smallCaps, block, large, larger, small, smaller, xLarge, xSmall,
        xxLarge, xxSmall, inside, noRepeat, repeatX, repeatY, fixed, normal;
};

// Builds the table on the first call and returns the same object afterwards. C++ guarantees that a
// local static is initialised once even when several threads arrive together.
const Keywords &K()
{
    // The initialisers are matched to the fields by position, so a field added to Keywords needs
    // its entry at the same place here. A swap would compile and silently exchange two keywords.
    static const Keywords k = {kw("medium"), 0, kw("inherit"), kw("transparent"), kw("repeat"), kw("scroll"),
                               kw("outside"), kw("disc"), kw("left"), kw("right"), kw("top"), kw("bottom"),
                               kw("center"), kw("bold"), kw("bolder"), kw("lighter"), kw("italic"), kw("oblique"),
                               kw("small-caps"), kw("block"), kw("large"), kw("larger"), kw("small"),
                               kw("smaller"), kw("x-large"), kw("x-small"), kw("xx-large"), kw("xx-small"),
                               kw("inside"), kw("no-repeat"), kw("repeat-x"), kw("repeat-y"), kw("fixed"),
                               kw("normal")};
    return k;
}

// Compares by text rather than by id, so the lists stay right when ids move. An id without text is
// in no list.
int inList(int id, const char *const *names, size_t n)
{
    const char *t = keywordText(id);
    for (size_t i = 0; t && i < n; i++)
        if (!strcmp(t, names[i]))
            return 1;
    return 0;
}

// Decides whether a keyword gets the kind CSS_V_NUMERIC. This is what lets "thin" land beside
// "2px" in the numeric list, where applyBorder looks for a width.
int isNumericLike(int id) { return inList(id, kNumericLike, sizeof kNumericLike / sizeof *kNumericLike); }

// "medium" is also in kNumericLike, so a font size keyword can arrive with the numeric kind.
// Callers have to test with isKeywordValue before they ask here.
int isFontSizeKeyword(int id)
{
    static const char *const sizes[] = {"medium", "large", "larger", "small", "smaller",
                                        "x-large", "x-small", "xx-large", "xx-small"};
    return inList(id, sizes, sizeof sizes / sizeof *sizes);
}

// "none" counts as a list type as well as an image, which is why a lone "none" in list-style sets
// both.
int isListTypeKeyword(int id)
{
    static const char *const types[] = {"none", "armenian", "circle", "cjk-ideographic", "decimal",
                                        "decimal-leading-zero", "disc", "georgian", "hebrew", "hiragana",
                                        "hiragana-iroha", "kitakana", "kitakana-iroha", "lower-alpha",
                                        "lower-greek", "lower-latin", "lower-roman", "square", "upper-alpha",
                                        "upper-latin", "upper-roman"};
    return inList(id, types, sizeof types / sizeof *types);
}

// Tells whether a property refuses negative numbers. The test goes by name because shorthands such
// as "padding" all have style id 0. Names not listed, such as "margin" and "left", keep their
// negative values.
int isNoNegative(int cssIndex)
{
    static const char *const names[] = {"height", "width", "line-height", "font-size", "padding", "padding-top",
                                        "padding-right", "padding-bottom", "padding-left", "border", "border-top",
                                        "border-right", "border-bottom", "border-left", "border-width"};
    for (const char *n : names)
        if (!strcmp(kProperties[cssIndex].name, n))
            return 1;
    return 0;
}

// Only URL and string values own heap text. For the other kinds the value member is a plain
// number, and passing it to the allocator would corrupt memory, hence the test on kind first.
void freeValue(Css_Value *v)
{
    if (v->kind == CSS_V_URL || v->kind == CSS_V_STRING)
        Pal_Mem_free((void *)v->value);
    v->kind = 0;
    v->value = 0;
}

// Puts red in the lowest byte and an opaque alpha of 255 in the highest: red 255, green 128, blue
// 0 gives 0xFF0080FF. Each part must already lie within 0 to 255, or it spills into its neighbour.
uint32_t packColour(int r, int g, int b) { return (uint32_t)r | (uint32_t)g << 8 | (uint32_t)b << 16 | 0xFF000000u; }

// Converts one numeric term; 0 when the term is no number the engine takes.
int convertNumber(const Css_Component *c, int mode, Css_Value *out)
{
    // Values end up as signed 16.16 fixed point, whose largest whole part is 32767. The smaller
    // limits for centimetres and millimetres keep the product with 100 or 10 in that range too
    // (327 * 100 = 32700). A larger input saturates: 500cm counts as 327cm.
    int32_t limit = c->kind == CSS_T_CM ? 327 : c->kind == CSS_T_MM ? 3276 : 32767;
    int32_t integer = c->integer > limit ? limit : c->integer;
    // The low 16 bits are the fraction, so 1.5 becomes 98304. The 64-bit type leaves room for the
    // multiplications below.
    int64_t v = ((int64_t)integer << 16) + (c->fraction & 0xFFFF);
    // Type 2 is a length in inches. The other types used here are 1 for a plain number, 3 for em
    // and ex, and 7 for a percentage.
    int type = 2;
    switch (c->kind) {
    case CSS_T_NUMBER:
        if (mode == 1) {
            // Line height: a bare number is a factor and stays in fixed point, so 1.5 is stored as
            // 98304.
            type = 1;
        } else if (mode == 2) {
            // Z-index: the whole number is stored unshifted and without the clamp, so 10 is stored
            // as 10. The fraction is dropped.
            type = 1;
            v = c->integer;
        } else {
            // Elsewhere a number without a unit is read as pixels, at 96 to the inch: 48 gives 48
            // * 65536 / 96 = 32768, half an inch.
            v /= 96;
        }
        break;
    case CSS_T_PX: v /= 96; break;
    case CSS_T_IN: break;
    case CSS_T_PT: v /= 72; break;
    case CSS_T_PC: v /= 6; break;
    // One inch is 2.54cm, so the factor is 100 / 254: 254cm comes out as exactly 100 inches.
    // Multiplying before dividing keeps the precision.
    case CSS_T_CM: v = v * 100 / 254; break;
    case CSS_T_MM: v = v * 10 / 254; break;
    case CSS_T_EM: case CSS_T_EX: type = 3; break;
    case CSS_T_PERCENT: type = 7; break;
    default: return 0;
    }
    // The sign is kept apart from the digits and applied last, so scaling and clamping work on the
    // magnitude and -5px is exactly the opposite of 5px.
    if (c->minus)
        v = -v;
    out->type = type;
    out->kind = CSS_V_NUMERIC;
    out->value = (intptr_t)(int32_t)v;
    return 1;
}

// Accepts just 100, 200 and so on up to 900. A number such as 450 is not a weight, and applyFont
// then goes on to read it as a size or line height.
int isFontWeightNumber(const Css_Component *c)
{
    return c->kind == CSS_T_NUMBER && !c->fraction && !c->minus && c->integer >= 100 && c->integer <= 900 &&
           c->integer % 100 == 0;
}

// Result: 1 converted, 0 not convertible (the declaration fails), -1 out of memory.
int convertTerm(const Css_Component *c, int cssIndex, Css_Value *out)
{
    // The result starts out cleared, so a caller may pass it to freeValue even after a 0 result,
    // as applyBackgroundPosition does.
    memset(out, 0, sizeof *out);
    int style = kProperties[cssIndex].style;
    // Picks how convertNumber treats a number without a unit: 1 keeps a factor, 2 keeps an
    // integer, 0 reads pixels.
    int mode = style == P_LINE_HEIGHT ? 1 : style == P_Z_INDEX ? 2 : 0;
    switch (c->kind) {
    case CSS_T_NUMBER:
        if (style == P_FONT_WEIGHT && isFontWeightNumber(c)) {
            out->kind = CSS_V_KEYWORD;
            // Turns the number into the matching keyword id: 700 gives CSS_KW_100 + 6.
            // valueAllowed accepts font weights only as keywords, so a number that falls through
            // to the length code is refused there.
            out->type = CSS_KW_100 + c->integer / 100 - 1;
            return 1;
        }
        // fall through
    case CSS_T_PX: case CSS_T_IN: case CSS_T_PT: case CSS_T_PC: case CSS_T_CM: case CSS_T_MM:
    case CSS_T_EM: case CSS_T_EX: case CSS_T_PERCENT:
        if (!convertNumber(c, mode, out))
            return 0;
        // Refuses the whole declaration, not just this term. Tested after the conversion because
        // the sign is part of the value by then.
        if (out->value < 0 && isNoNegative(cssIndex))
            return 0;
        return 1;
    // Strings and identifiers are tried as a keyword first and as a colour second. Quotes make a
    // difference at the last step alone, where a string may be kept as text and an unknown
    // identifier fails.
    case CSS_T_STRING:
    case CSS_T_IDENT: {
        const char16_t *text = c->text ? c->text : u"";
        int kind;
        int id = Css_keywordEntry(text, Ustring_strlen(text), &kind);
        // Pre-formatted text that still wraps is the engine's own keyword, not one of the table's.
        if (id < 0 && style == P_WHITE_SPACE && !compareName(text, Ustring_strlen(text), "pre-wrap"))
            id = CSS_WHITE_SPACE_PRE_WRAP;
        if (id >= 0) {
            // For a keyword the id goes into type and value stays 0, whichever of the two kinds it
            // gets.
            out->kind = isNumericLike(id) ? CSS_V_NUMERIC : CSS_V_KEYWORD;
            out->type = id;
            return 1;
        }
        uint32_t colour;
        // Takes colour names and also bare hexadecimal digits, so the identifier fff is white.
        if (Css_convertColour(text, &colour)) {
            out->kind = CSS_V_COLOUR;
            out->type = EDR_STYLE_COLOUR;
            out->value = (intptr_t)colour;
            return 1;
        }
        if (c->kind == CSS_T_IDENT || !text[0])
            return 0;
        // The copy belongs to the value. Whoever receives it must release it through freeValue,
        // hand it to a ValueLists, or keep the pointer and free it.
        char16_t *copy = Ustring_strdup(text);
        if (!copy)
            return -1;
        out->kind = CSS_V_STRING;
        out->type = EDR_STYLE_STRING;
        out->value = (intptr_t)copy;
        return 1;
    }
    case CSS_T_HASH: {
        uint32_t colour;
        if (!Css_convertColour(c->text, &colour))
            return 0;
        out->kind = CSS_V_COLOUR;
        out->type = EDR_STYLE_COLOUR;
        out->value = (intptr_t)colour;
        return 1;
    }
    case CSS_T_RGB:
        out->kind = CSS_V_COLOUR;
        out->type = EDR_STYLE_COLOUR;
        // The parsed term has red in bits 16 to 23, the reverse of packColour's layout: 0x112233
        // becomes 0xFF332211.
        out->value = (intptr_t)packColour(c->colour >> 16 & 0xFF, c->colour >> 8 & 0xFF, c->colour & 0xFF);
        return 1;
    case CSS_T_URI:
    case CSS_T_IMPORT_TARGET: {
        if (!c->text || !c->text[0]) {
            out->kind = CSS_V_KEYWORD;
            out->type = CSS_KW_NONE;
            return 1;
        }
        char16_t *copy = Ustring_strdup(c->text);
        if (!copy)
            return -1;
        // URLs and strings share the type EDR_STYLE_STRING, so the kind alone tells them apart.
        // List-style-image, for example, takes a URL but no string.
        out->kind = CSS_V_URL;
        out->type = EDR_STYLE_STRING;
        out->value = (intptr_t)copy;
        return 1;
    }
    default:
        return 0;
    }
}

// Keywords of the numeric kind carry their id in type. Units use types 1, 2, 3 and 7, so 22 is the
// dividing line: "thin" is a keyword here and 2px is not. Keyword ids from 22 up must not collide
// with a new unit type.
int isKeywordValue(const Css_Value *v) { return v->kind == CSS_V_KEYWORD || (v->kind == CSS_V_NUMERIC && v->type >= 22); }

// Tells whether a style property can take a value. Css_setStyleValue uses it as the last gate
// before the rule is written, and applyListStyle uses it to sort terms into its three longhands.
// Properties without a case of their own accept whatever passes the string test.
int valueAllowed(const Css_Value *v, int style)
{
    const Keywords &k = K();
    int isKeyword = isKeywordValue(v);
    // Must come before the per-property tests, whose keyword lists do not contain "inherit".
    if (isKeyword && v->type == k.inherit)
        return 1;
    // Quoted text is meaningful for these properties alone. For others, such as "width", a string
    // is turned away here.
    if (v->kind == CSS_V_STRING && style != P_BG_IMAGE && style != P_CONTENT && style != P_FONT_FAMILY &&
        style != P_LIST_IMAGE && style != P_QUOTES && style != P_TEXT_ALIGN)
        return 0;
    switch (style) {
    case P_FONT_SIZE:
        if (isKeyword)
            return isFontSizeKeyword(v->type);
        // A length, an em or ex value, or a percentage. Type 1, the plain factor, is made for line
        // height and is no font size.
        return v->kind == CSS_V_NUMERIC && (v->type == 2 || v->type == 3 || v->type == 7);
    case P_FONT_WEIGHT:
        return isKeyword && ((v->type >= CSS_KW_100 && v->type <= CSS_KW_900) || v->type == k.bold ||
                             v->type == k.bolder || v->type == k.lighter || v->type == k.normal);
    // An empty url() reads as "none", which is also how the image is switched off.
    case P_LIST_IMAGE: return v->kind == CSS_V_URL || (isKeyword && v->type == CSS_KW_NONE);
    case P_LIST_POSITION: return isKeyword && (v->type == k.inside || v->type == k.outside);
    case P_LIST_TYPE: return isKeyword && isListTypeKeyword(v->type);
    default: return 1;
    }
}

// The values of a declaration sorted by kind, at most 15 of each.
struct ValueLists {
    // Order is kept inside a list but lost between lists. Shorthands that depend on the order of
    // mixed terms, such as margin or background, therefore convert their terms themselves.
    Css_Value urls[CSS_MAX_COMPONENTS], colours[CSS_MAX_COMPONENTS], keywords[CSS_MAX_COMPONENTS],
        strings[CSS_MAX_COMPONENTS], numerics[CSS_MAX_COMPONENTS];
    // Entries beyond these counts are unused and hold no memory.
    int nUrls, nColours, nKeywords, nStrings, nNumerics;
};

// Releases the texts the lists own, then clears the counts so that a second call finds nothing to
// free.
void freeLists(ValueLists *l)
{
    Css_Value *all[5] = {l->urls, l->colours, l->keywords, l->strings, l->numerics};
    int counts[5] = {l->nUrls, l->nColours, l->nKeywords, l->nStrings, l->nNumerics};
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < counts[i]; j++)
            freeValue(&all[i][j]);
    memset(l, 0, sizeof *l);
}

// Takes over the value and any text in it; the caller must not free it afterwards.
void addToLists(ValueLists *l, Css_Value *v)
{
    Css_Value *list;
    int *n;
    switch (v->kind) {
    case CSS_V_URL: list = l->urls, n = &l->nUrls; break;
    case CSS_V_COLOUR: list = l->colours, n = &l->nColours; break;
    case CSS_V_STRING: list = l->strings, n = &l->nStrings; break;
    case CSS_V_NUMERIC: list = l->numerics, n = &l->nNumerics; break;
    default: list = l->keywords, n = &l->nKeywords; break;
    }
    // A value that no longer fits is dropped without an error, and its text is released so that it
    // does not leak.
    if (*n < CSS_MAX_COMPONENTS)
        list[(*n)++] = *v;
    else
        freeValue(v);
}

// Converts every term into the lists; 0 when a term cannot be converted, -1 out of memory.
int convertAll(const Css_Component *terms, int count, int cssIndex, ValueLists *l)
{
    // Done before the first possible return, so the caller can run freeLists whatever the result.
    // After a failure the lists still hold the terms converted so far.
    memset(l, 0, sizeof *l);
    for (int i = 0; i < count; i++) {
        // Properties handled through lists take terms divided by spaces alone; a comma or slash
        // makes the declaration fail.
        if (terms[i].separator)
            return 0;
        Css_Value v;
        int rc = convertTerm(&terms[i], cssIndex, &v);
        if (rc <= 0)
            return rc;
        addToLists(l, &v);
    }
    return 1;
}

// Adds up changes over several calls. Css_setStyleValue resets its flag to 0 at the start, so
// handing it the caller's flag directly would wipe out a change reported by an earlier longhand.
int set(const Css_Value *v, int style, int important, Edr_Rule *rule, int *changed)
{
    int c = 0;
    int rc = Css_setStyleValue(v, style, important, rule, &c);
    if (c && changed)
        *changed = 1;
    return rc;
}

// Makes the same choice of kind as convertTerm, so a default such as "medium" behaves like one
// that was written out. The result owns no memory.
Css_Value keywordValue(int id)
{
    Css_Value v = {id, isNumericLike(id) ? CSS_V_NUMERIC : CSS_V_KEYWORD, 0};
    return v;
}

// Builds the form convertNumber gives a percentage, type 7 in 16.16 fixed point: 50 becomes
// 3276800.
Css_Value percentValue(int percent)
{
    Css_Value v = {7, CSS_V_NUMERIC, (intptr_t)((int64_t)percent << 16)};
    return v;
}

// Removes the listed properties and raises changed if one was really there. It stops at the first
// error, and properties removed before that stay removed.
int removeAll(Edr_Rule *rule, const int *styles, int n, int *changed)
{
    for (int i = 0; i < n; i++) {
        int removed = 0;
        int rc = Edr_Rule_removeProperty(rule, styles[i], &removed);
        if (rc)
            return rc;
        if (removed && changed)
            *changed = 1;
    }
    return 0;
}

int setSides(const Css_Value *vals, int n, const int sides[4], int important, Edr_Rule *rule, int *changed)
{
    // Without values there is nothing to spread, and reading vals[0] would be wrong. The rule
    // stays as it is.
    if (n <= 0)
        return 0;
    // Missing sides borrow from the ones given: right and bottom from top, left from right. With
    // "1px 2px", top and bottom get 1px, right and left 2px; with "1px 2px 3px", left gets 2px.
    const Css_Value *top = &vals[0], *right = n > 1 ? &vals[1] : top, *bottom = n > 2 ? &vals[2] : top,
                    *left = n > 3 ? &vals[3] : right;
    // Must follow the order of the side arrays, since entry i goes to sides[i].
    const Css_Value *order[4] = {top, right, bottom, left};
    for (int i = 0; i < 4; i++) {
        int rc = set(order[i], sides[i], important, rule, changed);
        if (rc)
            return rc;
    }
    return 0;
}

// The longhands a shorthand stands for (used for "inherit").
int longhandsOf(const char *name, int out[12])
{
    // A shorthand without a row here would accept "inherit" and change nothing. Outline has no
    // style ids of its own and shares those of border. No row may exceed 12 ids, the size of the
    // caller's array.
    static const struct {
        const char *name;
        int styles[12];
        int count;
    } table[] = {
        {"background", {1, 2, 3, 4, 5, 6}, 6},
        {"background-position", {4, 5}, 2},
        {"border", {8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21}, 12},
        {"outline", {8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21}, 12},
        {"border-top", {8, 14, 18}, 3},
        {"border-right", {9, 15, 19}, 3},
        {"border-bottom", {10, 16, 20}, 3},
        {"border-left", {11, 17, 21}, 3},
        {"border-color", {8, 9, 10, 11}, 4},
        {"outline-color", {8, 9, 10, 11}, 4},
        {"border-style", {14, 15, 16, 17}, 4},
        {"outline-style", {14, 15, 16, 17}, 4},
        {"border-width", {18, 19, 20, 21}, 4},
        {"outline-width", {18, 19, 20, 21}, 4},
        {"border-spacing", {12, 13}, 2},
        {"clip", {25, 26, 27, 28}, 4},
        {"font", {37, 38, 41, 42, 43, 47}, 6},
        {"list-style", {48, 49, 50}, 3},
        {"margin", {51, 52, 53, 54}, 4},
        {"padding", {66, 67, 68, 69}, 4},
    };
    for (const auto &e : table)
        if (!strcmp(e.name, name)) {
            // Only the first count entries of out are written; the caller must not read beyond the
            // returned number.
            memcpy(out, e.styles, e.count * sizeof(int));
            return e.count;
        }
    return 0;
}

// font-family and quotes: strings and identifiers joined into one text. 0 when a term is neither.
int joinFamilyList(const Css_Component *terms, int count, char16_t **out)
{
    *out = nullptr;
    // Starts at 1 for the terminator.
    size_t n = 1;
    if (!count)
        return 0;
    for (int i = 0; i < count; i++) {
        // Checked before anything is allocated, so a refusal needs no clean-up. A comma between
        // families is fine, separator 2 is not.
        if ((terms[i].kind != CSS_T_STRING && terms[i].kind != CSS_T_IDENT) || terms[i].separator == 2)
            return 0;
        // Three extra characters cover two quotes and one separator. For "Arial", sans-serif that
        // reserves 1 + 8 + 13 = 22 units, of which the joined text uses 19 with its terminator.
        n += Ustring_strlen(terms[i].text ? terms[i].text : u"") + 3;
    }
    char16_t *s = (char16_t *)Pal_Mem_malloc(n * sizeof(char16_t));
    if (!s)
        return -1;
    // Ustring_strcat appends to what is there, so the fresh buffer must first be an empty string.
    s[0] = 0;
    for (int i = 0; i < count; i++) {
        // A separator belongs to the term after it, so the first term's is skipped. Unquoted words
        // without a comma are joined by a space, which keeps Times New Roman one name.
        if (i)
            Ustring_strcat(s, terms[i].separator == 1 ? u"," : u" ");
        if (terms[i].kind == CSS_T_STRING)
            Ustring_strcat(s, u"\"");
        Ustring_strcat(s, terms[i].text ? terms[i].text : u"");
        if (terms[i].kind == CSS_T_STRING)
            Ustring_strcat(s, u"\"");
    }
    *out = s;
    return 1;
}

int setJoined(const Css_Component *terms, int count, int style, int important, Edr_Rule *rule, int *changed)
{
    char16_t *joined = nullptr;
    int rc = joinFamilyList(terms, count, &joined);
    // Translates the result codes: out of memory becomes the error 1, while an unusable list
    // leaves the rule alone and counts as no error.
    if (rc <= 0)
        return rc < 0 ? 1 : 0;
    Css_Value v = {EDR_STYLE_STRING, CSS_V_STRING, (intptr_t)joined};
    rc = set(&v, style, important, rule, changed);
    // Safe to free at once, because the rule holds its own copy of the text. It is freed whether
    // or not the set succeeded.
    Pal_Mem_free(joined);
    return rc;
}

int applyBackgroundPosition(const Css_Component *terms, int count, int cssIndex, int important, Edr_Rule *rule,
                            int *changed)
{
    static const int both[2] = {P_BG_POS_X, P_BG_POS_Y};
    // An empty declaration takes both halves out of the rule instead of setting a default.
    if (count == 0)
        return removeAll(rule, both, 2, changed);
    if (count > 2)
        return 0;
    const Keywords &k = K();
    Css_Value h = {0, 0, 0}, v = {0, 0, 0};
    int haveH = 0, haveV = 0;
    for (int i = 0; i < count; i++) {
        if (terms[i].separator)
            return 0;
        Css_Value x;
        int rc = convertTerm(&terms[i], cssIndex, &x);
        // Errors are reported as 1. The 0 returned for an unusable term means the declaration is
        // dropped with the rule unchanged, since nothing is set before the loop ends.
        if (rc < 0)
            return 1;
        if (rc == 0 || (x.kind != CSS_V_NUMERIC && x.kind != CSS_V_KEYWORD)) {
            freeValue(&x);
            return 0;
        }
        // Left and right name their axis, so they overwrite an earlier value. In "center left",
        // center first fills the horizontal half with 50%, left replaces it with 0%, and the
        // vertical half falls back to 50%.
        if (x.kind == CSS_V_KEYWORD && (x.type == k.left || x.type == k.right)) {
            h = percentValue(x.type == k.left ? 0 : 100), haveH = 1;
        } else if (x.kind == CSS_V_KEYWORD && (x.type == k.top || x.type == k.bottom)) {
            v = percentValue(x.type == k.top ? 0 : 100), haveV = 1;
        } else if (x.kind == CSS_V_KEYWORD && x.type == k.center) {
            // Center fits either axis and takes the horizontal one if that is still free. "top
            // center" gives 50% across and 0% down; "left center" gives 0% across and 50% down.
            if (!haveH)
                h = percentValue(50), haveH = 1;
            else
                v = percentValue(50), haveV = 1;
        } else if (x.kind == CSS_V_NUMERIC && x.type < 22) {
            if (!haveH)
                h = x, haveH = 1;
            else
                v = x, haveV = 1;
        } else {
            return 0;
        }
    }
    // An axis that was not named is centred: "left" alone means 0% 50%.
    if (!haveH)
        h = percentValue(50);
    if (!haveV)
        v = percentValue(50);
    int rc = set(&h, P_BG_POS_X, important, rule, changed);
    return rc ? rc : set(&v, P_BG_POS_Y, important, rule, changed);
}

int applyBackground(const Css_Component *terms, int count, int cssIndex, int important, Edr_Rule *rule,
                    int *changed)
{
    const Keywords &k = K();
    // Starting from the defaults means a longhand the declaration leaves out is reset, not kept:
    // "background: red" also switches off an image set earlier in the rule.
    Css_Value colour = keywordValue(k.transparent), image = keywordValue(k.none), repeat = keywordValue(k.repeat),
              attachment = keywordValue(k.scroll), h = {0, 0, 0}, v = {0, 0, 0};
    int haveH = 0, haveV = 0, hFromKeyword = 0;
    // The heap text behind image, if it has any. The other values picked up in the loop are
    // numbers or keywords, so this is the one pointer that each exit has to release.
    char16_t *ownedImage = nullptr;
    int result = 0;
    for (int i = 0; i < count; i++) {
        Css_Value x;
        int rc = convertTerm(&terms[i], cssIndex, &x);
        if (rc <= 0) {
            // Nothing has been written to the rule yet, so a bad term anywhere drops the whole
            // declaration and keeps the old background.
            Pal_Mem_free(ownedImage);
            return rc < 0 ? 1 : 0;
        }
        if (x.kind == CSS_V_COLOUR || (x.kind == CSS_V_KEYWORD && x.type == k.transparent)) {
            colour = x;
        } else if (x.kind == CSS_V_URL || x.kind == CSS_V_STRING || (x.kind == CSS_V_KEYWORD && x.type == k.none)) {
            // A later image replaces an earlier one, whose text would otherwise leak. For "none"
            // there is no text to own.
            Pal_Mem_free(ownedImage);
            ownedImage = (x.kind == CSS_V_KEYWORD) ? nullptr : (char16_t *)x.value;
            image = x;
        } else if (x.kind == CSS_V_KEYWORD &&
                   (x.type == k.noRepeat || x.type == k.repeat || x.type == k.repeatX || x.type == k.repeatY)) {
            repeat = x;
        } else if (x.kind == CSS_V_KEYWORD && (x.type == k.fixed || x.type == k.scroll)) {
            attachment = x;
        } else if (x.kind == CSS_V_KEYWORD && (x.type == k.left || x.type == k.right)) {
            h = percentValue(x.type == k.left ? 0 : 100), haveH = 1, hFromKeyword = 1;
        } else if (x.kind == CSS_V_KEYWORD && (x.type == k.top || x.type == k.bottom)) {
            v = percentValue(x.type == k.top ? 0 : 100), haveV = 1;
        } else if ((x.kind == CSS_V_NUMERIC && x.type < 22) || (x.kind == CSS_V_KEYWORD && x.type == k.center)) {
            // Positions are filled in order, horizontal first. In "left 20px" the horizontal half
            // is already taken, so 20px goes to the vertical one. A position that finds both taken
            // is ignored.
            Css_Value p = x.kind == CSS_V_KEYWORD ? percentValue(50) : x;
            if (!haveH && !hFromKeyword)
                h = p, haveH = 1;
            else if (!haveV)
                v = p, haveV = 1;
        } else {
            // Any other term, for example a keyword such as "bold", makes the declaration
            // unusable.
            freeValue(&x);
            Pal_Mem_free(ownedImage);
            return 0;
        }
    }
    static const int six[6] = {1, 2, 3, 4, 5, 6};
    // An error here is kept in result and stops the loop below before it sets anything.
    result = removeAll(rule, six, 6, changed);
    // Without any position the image starts at 0% 0%. With one axis given the other is centred, so
    // "top" means 50% 0%.
    if (!haveH && !haveV)
        h = percentValue(0), v = percentValue(0);
    else if (!haveH)
        h = percentValue(50);
    else if (!haveV)
        v = percentValue(50);
    // The two arrays run in parallel; entry i of one belongs to entry i of the other.
    const Css_Value *vals[6] = {&attachment, &colour, &image, &h, &v, &repeat};
    const int styles[6] = {P_BG_ATTACHMENT, P_BG_COLOR, P_BG_IMAGE, P_BG_POS_X, P_BG_POS_Y, P_BG_REPEAT};
    for (int i = 0; i < 6 && !result; i++)
        result = set(vals[i], styles[i], important, rule, changed);
    // Has to wait until the loop is done, since image still points to this text while it is being
    // set.
    Pal_Mem_free(ownedImage);
    return result;
}

int applyListStyle(const Css_Component *terms, int count, int cssIndex, int important, Edr_Rule *rule,
                   int *changed)
{
    const Keywords &k = K();
    // As with background, longhands that are not mentioned go back to these defaults.
    Css_Value type = keywordValue(k.disc), position = keywordValue(k.outside), image = keywordValue(k.none);
    char16_t *ownedImage = nullptr;
    for (int i = 0; i < count; i++) {
        Css_Value x;
        int rc = convertTerm(&terms[i], cssIndex, &x);
        if (rc <= 0) {
            Pal_Mem_free(ownedImage);
            return rc < 0 ? 1 : 0;
        }
        int used = 0;
        // Inherit is kept out because valueAllowed accepts it for every property, so it would
        // match both the type and the position.
        if (isKeywordValue(&x) && x.type != k.inherit) {
            // The tests are not exclusive. "none" is a valid type here and a valid image below, so
            // "list-style: none" switches off both the marker and the picture.
            if (valueAllowed(&x, P_LIST_TYPE))
                type = x, used = 1;
            if (valueAllowed(&x, P_LIST_POSITION))
                position = x, used = 1;
        }
        if (valueAllowed(&x, P_LIST_IMAGE)) {
            Pal_Mem_free(ownedImage);
            // For the keyword "none" the value is 0, so no text is owned then.
            ownedImage = (char16_t *)x.value;
            image = x;
            used = 1;
        }
        // A term that fits none of the three is skipped and the rest still applies, unlike in
        // applyBackground, where it drops the declaration.
        if (!used)
            freeValue(&x);
    }
    static const int three[3] = {P_LIST_IMAGE, P_LIST_POSITION, P_LIST_TYPE};
    int result = removeAll(rule, three, 3, changed);
    if (!result)
        result = set(&type, P_LIST_TYPE, important, rule, changed);
    if (!result)
        result = set(&position, P_LIST_POSITION, important, rule, changed);
    if (!result)
        result = set(&image, P_LIST_IMAGE, important, rule, changed);
    Pal_Mem_free(ownedImage);
    return result;
}

// Reads the leading terms as weight, style, size, variant and line height until one is neither a
// known keyword nor a number; from there on the terms are the family. Only the parts that were
// found are set, and the others keep what the rule already has.
int applyFont(const Css_Component *terms, int count, int important, Edr_Rule *rule, int *changed)
{
    const Keywords &k = K();
    Css_Value weight = {0, 0, 0}, style = {0, 0, 0}, size = {0, 0, 0}, variant = {0, 0, 0}, line = {0, 0, 0};
    int haveWeight = 0, haveStyle = 0, haveSize = 0, sizeFromKeyword = 0, haveVariant = 0, haveLine = 0;
    int i = 0;
    for (; i < count; i++) {
        const Css_Component *c = &terms[i];
        // The range test relies on the unit kinds from CSS_T_EM to CSS_T_PC being consecutive in
        // their enum.
        int numeric = c->kind == CSS_T_NUMBER || (c->kind >= CSS_T_EM && c->kind <= CSS_T_PC) ||
                      c->kind == CSS_T_PERCENT;
        if (c->kind == CSS_T_IDENT) {
            int kind;
            int id = Css_keywordEntry(c->text, Ustring_strlen(c->text), &kind);
            // A word outside the keyword table starts the family name, for example Arial.
            if (id < 0)
                break;
            if (c->separator == 1)
                return 0;
            // For each part the first value wins; later ones are read and ignored.
            if (id == k.bold || id == k.bolder || id == k.lighter) {
                if (!haveWeight)
                    weight = keywordValue(id), haveWeight = 1;
            } else if (id == k.italic || id == k.oblique) {
                if (!haveStyle)
                    style = keywordValue(id), haveStyle = 1;
            } else if (isFontSizeKeyword(id)) {
                if (!haveSize)
                    size = keywordValue(id), haveSize = 1, sizeFromKeyword = 1;
            } else if (id == k.smallCaps) {
                if (!haveVariant)
                    variant = keywordValue(id), haveVariant = 1;
            }
            // Keywords without a branch above, such as "normal", are passed over and do not start
            // the family.
            continue;
        }
        if (!numeric)
            break;
        if (c->separator == 1)
            return 0;
        // A multiple of 100 is a weight unless it follows separator 2, where it is a line height.
        // "400 12px" sets weight and size, and in "12px/100" the 100 is the line height.
        if (c->separator != 2 && isFontWeightNumber(c)) {
            if (!haveWeight)
                weight = keywordValue(CSS_KW_100 + c->integer / 100 - 1), haveWeight = 1;
            continue;
        }
        Css_Value x;
        // A bare number after separator 2 stays a factor. "12px/1.5" gives a size of 8192 (an
        // eighth of an inch) and a line height of 98304 of type 1.
        if (!convertNumber(c, (c->separator == 2 && c->kind == CSS_T_NUMBER) ? 1 : 0, &x) || x.value < 0)
            return 0;
        // The first number is the size and the second the line height; a further one is ignored.
        if (!haveSize)
            size = x, haveSize = 1;
        else if (!haveLine)
            line = x, haveLine = 1;
        (void)sizeFromKeyword;
    }
    // The family may not begin with a comma, since there is no earlier name it could separate.
    if (i < count && terms[i].separator == 1)
        return 0;
    char16_t *family = nullptr;
    if (i < count) {
        // Runs before any longhand is set, so a family list that cannot be used leaves the whole
        // rule untouched.
        int ok = joinFamilyList(terms + i, count - i, &family);
        if (ok <= 0)
            return ok < 0 ? 1 : 0;
    }
    int result = 0;
    if (family) {
        Css_Value f = {EDR_STYLE_STRING, CSS_V_STRING, (intptr_t)family};
        result = set(&f, P_FONT_FAMILY, important, rule, changed);
        Pal_Mem_free(family);
    }
    if (!result && haveWeight)
        result = set(&weight, P_FONT_WEIGHT, important, rule, changed);
    if (!result && haveStyle)
        result = set(&style, P_FONT_STYLE, important, rule, changed);
    if (!result && haveSize)
        result = set(&size, P_FONT_SIZE, important, rule, changed);
    if (!result && haveVariant)
        result = set(&variant, P_FONT_VARIANT, important, rule, changed);
    if (!result && haveLine)
        result = set(&line, P_LINE_HEIGHT, important, rule, changed);
    return result;
}

int applyClip(const Css_Component *terms, int count, int cssIndex, int important, Edr_Rule *rule, int *changed)
{
    // The function name and its arguments arrive as one flat row of terms: terms[0] is rect and
    // the arguments start at index 1.
    if (count < 1 || terms[0].kind != CSS_T_FUNCTION || Ustring_stricmpAscii(terms[0].text, "rect"))
        return 0;
    Css_Value sides[4];
    int n = 0;
    for (int i = 1; i < count && n < 4; i++) {
        // Arguments may be divided by commas or spaces, so only separator 2 is refused.
        if (terms[i].separator == 2)
            return 0;
        Css_Value x;
        int rc = convertTerm(&terms[i], cssIndex, &x);
        if (rc < 0)
            return 1;
        if (rc == 0)
            return 0;
        if (x.kind == CSS_V_NUMERIC)
            sides[n++] = x;
        else
            freeValue(&x);
    }
    // The sides array holds nothing but numeric values, which own no memory, so there is nothing
    // to release here.
    return setSides(sides, n, kClips, important, rule, changed);
}

// Side properties take their values in the order of the terms, whatever their kinds.
const int *sideTargets(const char *name)
{
    // The null at the end also serves as the test for a side property in Css_applyDeclaration. The
    // outline names lead to the border arrays, so an outline declaration writes the border
    // longhands.
    if (!strcmp(name, "margin"))
        return kMargins;
    if (!strcmp(name, "padding"))
        return kPaddings;
    if (!strcmp(name, "border-color") || !strcmp(name, "outline-color"))
        return kBorderColours;
    if (!strcmp(name, "border-style") || !strcmp(name, "outline-style"))
        return kBorderStyles;
    if (!strcmp(name, "border-width") || !strcmp(name, "outline-width"))
        return kBorderWidths;
    return nullptr;
}

int applySides(const Css_Component *terms, int count, int cssIndex, const int *targets, int important,
               Edr_Rule *rule, int *changed)
{
    Css_Value vals[4];
    int n = 0, rc = 0;
    for (int i = 0; i < count; i++) {
        if (terms[i].separator) {
            // -2 is a private code for a declaration that cannot be used. It lets this case leave
            // through the common clean-up and becomes 0 at the end, so that the caller does not
            // see an error.
            rc = -2;
            break;
        }
        Css_Value x;
        int r = convertTerm(&terms[i], cssIndex, &x);
        if (r <= 0) {
            rc = r < 0 ? 1 : -2;
            break;
        }
        // Values past the fourth are dropped, but they must still convert, or the declaration is
        // refused.
        if (n < 4)
            vals[n++] = x;
        else
            freeValue(&x);
    }
    if (!rc)
        rc = setSides(vals, n, targets, important, rule, changed);
    // Runs after success as well as failure: the rule has its own copies, and the values here stay
    // this function's to release.
    for (int i = 0; i < n; i++)
        freeValue(&vals[i]);
    return rc == -2 ? 0 : rc;
}

int applyBorder(const ValueLists &l, int side, int important, Edr_Rule *rule, int *changed)
{
    const Keywords &k = K();
    // A negative side stands for all four at once.
    int all = side < 0;
    // With several values of a kind, the four-sided form takes the last and a single side takes
    // the first. A missing width becomes medium and a missing style none, so "border: red" also
    // resets both.
    Css_Value width = l.nNumerics ? l.numerics[all ? l.nNumerics - 1 : 0] : keywordValue(k.medium);
    Css_Value style = l.nKeywords ? l.keywords[all ? l.nKeywords - 1 : 0] : keywordValue(k.none);
    // Unlike width and style, a missing colour has no default: the colour already in the rule is
    // left alone.
    const Css_Value *colour = l.nColours ? &l.colours[all ? l.nColours - 1 : 0] : nullptr;
    int rc = 0;
    for (int i = all ? 0 : side; i < (all ? 4 : side + 1) && !rc; i++) {
        rc = set(&width, kBorderWidths[i], important, rule, changed);
        if (!rc && colour)
            rc = set(colour, kBorderColours[i], important, rule, changed);
        if (!rc)
            rc = set(&style, kBorderStyles[i], important, rule, changed);
    }
    return rc;
}

// The index returned fits the border arrays (0 top, 1 right, 2 bottom, 3 left). -1 means the name
// is no single border side.
int borderSide(const char *name)
{
    static const char *const sides[4] = {"border-top", "border-right", "border-bottom", "border-left"};
    for (int i = 0; i < 4; i++)
        if (!strcmp(name, sides[i]))
            return i;
    return -1;
}

int applyByLists(const Css_Component *terms, int count, int cssIndex, int important, Edr_Rule *rule, int *changed)
{
    // The general route, for properties whose terms can be told apart by kind: the border
    // shorthands, border-spacing and the plain longhands.
    const PropertyEntry &p = kProperties[cssIndex];
    ValueLists l;
    int conv = convertAll(terms, count, cssIndex, &l);
    if (conv <= 0) {
        // Needed after a failure too, because terms converted before the bad one may already own
        // text.
        freeLists(&l);
        return conv < 0 ? 1 : 0;
    }
    int rc = 0;
    int side = borderSide(p.name);
    if (!strcmp(p.name, "border") || !strcmp(p.name, "outline")) {
        rc = applyBorder(l, -1, important, rule, changed);
    } else if (side >= 0) {
        rc = applyBorder(l, side, important, rule, changed);
    } else if (!strcmp(p.name, "border-spacing")) {
        // Both counts are compared so that a term of another kind drops the declaration. One
        // length serves both directions; two are horizontal, then vertical.
        if (count == 1 && l.nNumerics == 1) {
            rc = set(&l.numerics[0], P_BORDER_SPACING_X, important, rule, changed);
            if (!rc)
                rc = set(&l.numerics[0], P_BORDER_SPACING_Y, important, rule, changed);
        } else if (count == 2 && l.nNumerics == 2) {
            rc = set(&l.numerics[0], P_BORDER_SPACING_X, important, rule, changed);
            if (!rc)
                rc = set(&l.numerics[1], P_BORDER_SPACING_Y, important, rule, changed);
        }
    } else if (p.form == CSS_P_SINGLE) {
        int style = p.style;
        // For these properties a wrong number of terms makes the declaration void: "color: red
        // blue" sets nothing, instead of taking the first colour.
        int exactlyOne = style == P_BG_IMAGE || style == P_COLOR || style == P_DISPLAY || style == P_FONT_SIZE ||
                         style == P_FONT_WEIGHT;
        int atMostOne = style == P_BOTTOM || style == P_HEIGHT || style == P_LEFT || style == P_RIGHT ||
                        style == P_TOP || style == P_WIDTH;
        if ((exactlyOne && count != 1) || (atMostOne && count > 1)) {
            freeLists(&l);
            return 0;
        }
        // The choice goes by kind first and by position second: numbers, then colours, keywords,
        // strings and URLs. Further values are ignored, so "underline overline" for
        // text-decoration gives underline. No terms means nothing is set.
        const Css_Value *pick = l.nNumerics  ? &l.numerics[0]
                                : l.nColours ? &l.colours[0]
                                : l.nKeywords ? &l.keywords[0]
                                : l.nStrings ? &l.strings[0]
                                : l.nUrls    ? &l.urls[0]
                                             : nullptr;
        if (pick)
            rc = set(pick, style, important, rule, changed);
    }
    freeLists(&l);
    return rc;
}

} // namespace

// Includes the placeholder, so a caller going through the names starts at 1.
int Css_propertyCount(void) { return kPropertyCount; }

// Index 0 and indexes out of range give null.
const char *Css_propertyName(int index) { return index > 0 && index < kPropertyCount ? kProperties[index].name : nullptr; }

int Css_propertyIndex(const char16_t *name, size_t length)
{
    // Here 0 means unknown, which works because index 0 is the placeholder.
    if (!name)
        return 0;
    // Binary search over the half-open range from lo to hi. It starts at 1 since "None" is not in
    // sort order, and it finds a name only if kProperties stays sorted the way compareName orders
    // it.
    int lo = 1, hi = kPropertyCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        int c = compareName(name, length, kProperties[mid].name);
        if (!c)
            return mid;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

int Css_stylePropertyOf(int index)
{
    // Shorthands, ignored names and invalid indexes all give 0, which Css_setStyleValue treats as
    // nothing to set.
    return index > 0 && index < kPropertyCount && kProperties[index].form == CSS_P_SINGLE ? kProperties[index].style : 0;
}

int Css_stylePropertyOfName(const char16_t *name)
{
    return name ? Css_stylePropertyOf(Css_propertyIndex(name, Ustring_strlen(name))) : 0;
}

char16_t *Css_propertyNameOf(int styleProperty)
{
    // Style ids start at 1, while 0 marks rows without one. Without this test, 0 would have to be
    // kept from matching by the form check alone.
    if (styleProperty <= 0)
        return nullptr;
    for (int i = 1; i < kPropertyCount; i++)
        if (kProperties[i].form == CSS_P_SINGLE && kProperties[i].style == styleProperty)
            return Ustring_fromAscii(kProperties[i].name);
    // Reached for ids that have no CSS name of their own, such as 12 and 13, the halves of
    // border-spacing.
    return nullptr;
}

// Returns the keyword id or -1, ignoring case. The kind pointer may be null, and it is written
// only when a keyword is found.
int Css_keywordEntry(const char16_t *text, size_t length, int *kind)
{
    if (!text)
        return -1;
    int id = -1;
    // "none" is tested on its own because its id lies outside the sorted range searched below.
    if (!compareName(text, length, "none")) {
        id = CSS_KW_NONE;
    } else {
        // The weights and the words form one sorted range, since digits sort before letters: "900"
        // comes before "absolute".
        int lo = CSS_KW_100, hi = CSS_KW_COUNT;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            int c = compareName(text, length, keywordText(mid));
            if (!c) {
                id = mid;
                break;
            }
            if (c < 0)
                hi = mid;
            else
                lo = mid + 1;
        }
    }
    if (id >= 0 && kind)
        *kind = isNumericLike(id) ? 1 : 0;
    return id;
}

// The engine's pre-wrap id lies outside the keyword tables, so it needs its name here to be the
// counterpart of what convertTerm produces.
const char *Css_keywordName(int id) { return id == CSS_WHITE_SPACE_PRE_WRAP ? "pre-wrap" : keywordText(id); }

int Css_convertColour(const char16_t *text, uint32_t *colour)
{
    if (!text)
        return 0;
    size_t n = Ustring_strlen(text);
    // Names come before digits, and the hexadecimal form is tried only when no name fits.
    if (Colour_byName(text, n, colour))
        return 1;
    if (n && text[0] == '#')
        text++, n--;
    // The # is optional, but the length is not: three or six digits. This also guarantees that the
    // text fits into d below.
    if (n != 3 && n != 6)
        return 0;
    int d[6];
    for (size_t i = 0; i < n; i++) {
        char16_t c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return 0;
        d[i] = Colour_hexDigit(c);
    }
    // A single digit stands for a doubled one, and multiplying by 17 does that: 8 becomes 136,
    // which is 0x88. So #f80 is 255, 136, 0, the same as #ff8800.
    if (n == 3)
        *colour = packColour(d[0] * 17, d[1] * 17, d[2] * 17);
    else
        *colour = packColour(d[0] * 16 + d[1], d[2] * 16 + d[3], d[4] * 16 + d[5]);
    return 1;
}

// The single point through which values enter a rule. A value that does not suit the property is
// skipped and 0 is returned, so the caller learns from changed, not from the result, whether
// something happened.
int Css_setStyleValue(const Css_Value *value, int styleProperty, int important, Edr_Rule *rule, int *changed)
{
    if (changed)
        *changed = 0;
    if (!styleProperty || !valueAllowed(value, styleProperty))
        return 0;
    Edr_StyleValue v;
    Edr_Style_clear(&v);
    // Must be tested before the numeric kind, because keywords such as "thin" carry that kind and
    // would otherwise be stored as a measurement.
    if (isKeywordValue(value)) {
        int id = value->type;
        // The engine knows one display value for the table parts listed here, so they are merged,
        // and columns are shown as blocks. Other display keywords go through unchanged.
        if (styleProperty == P_DISPLAY) {
            static const char *const tableParts[] = {"table", "table-caption", "table-cell", "table-footer-group",
                                                     "table-header-group", "table-row", "table-row-group"};
            static const char *const columns[] = {"table-column", "table-column-group"};
            // The numbers 7 and 2 are the lengths of the arrays above and have to change with
            // them.
            if (inList(id, tableParts, 7))
                id = CSS_DISPLAY_TABLE_PART;
            else if (inList(id, columns, 2))
                id = K().block;
        }
        Edr_Style_initKeyword(&v, styleProperty, (uint16_t)id);
    } else if (value->kind == CSS_V_NUMERIC) {
        // Lengths in inches have their own initialiser; the other types hand over the type
        // together with the value, so that a percentage is not taken for a length.
        if (value->type == 2)
            Edr_Style_initLength(&v, styleProperty, (int32_t)value->value);
        else
            Edr_Style_initTyped(&v, styleProperty, (uint16_t)value->type, value->value);
    } else if (value->kind == CSS_V_COLOUR) {
        uint32_t w = (uint32_t)value->value;
        uint8_t rgba[4];
        // Copies the bytes in memory order. With packColour's layout, a little-endian machine puts
        // red in rgba[0] and alpha in rgba[3].
        memcpy(rgba, &w, 4);
        Edr_Style_initColour(&v, styleProperty, rgba);
    } else {
        // The rule keeps its own copy of the text; the value here stays the caller's.
        const char16_t *text = (const char16_t *)value->value;
        Edr_Style_initString(&v, styleProperty, text, (int32_t)Ustring_strlen(text));
    }
    // Set after the initialisers above, so that the flag is added to a finished value.
    if (important)
        Edr_Style_setFlags(&v, EDR_STYLE_IMPORTANT, EDR_STYLE_IMPORTANT);
    return Edr_Rule_setProperty(rule, &v, changed);
}

int Css_applyDeclaration(const Css_Component *terms, int count, int property, int important, Edr_Rule *rule,
                         int *processed, int *changed)
{
    // Both flags are cleared first, so they are defined on each early return. Either pointer may
    // be null.
    if (processed)
        *processed = 0;
    if (changed)
        *changed = 0;
    // Out of stack room is reported as an error, with processed left at 0.
    if (!Pal_Thread_hasStackRoom())
        return 1;
    // Names the engine does not act on count as processed, so an unknown property is no error to
    // the caller.
    if (property <= 0 || property >= kPropertyCount || kProperties[property].form == CSS_P_IGNORED) {
        if (processed)
            *processed = 1;
        return 0;
    }
    const PropertyEntry &p = kProperties[property];
    int rc;
    // Only shorthands need this. For a longhand, "inherit" is an ordinary keyword that the routes
    // below pass on to valueAllowed.
    if (count == 1 && terms[0].kind == CSS_T_IDENT && !Ustring_stricmpAscii(terms[0].text, "inherit") &&
        p.form == CSS_P_SHORTHAND) {
        // "inherit" alone sets every longhand of a shorthand to inherit.
        int styles[12];
        int n = longhandsOf(p.name, styles);
        Css_Value inherit = keywordValue(K().inherit);
        rc = 0;
        for (int i = 0; i < n && !rc; i++)
            rc = set(&inherit, styles[i], important, rule, changed);
    } else if (!strcmp(p.name, "background")) {
        rc = applyBackground(terms, count, property, important, rule, changed);
    } else if (!strcmp(p.name, "background-position")) {
        rc = applyBackgroundPosition(terms, count, property, important, rule, changed);
    } else if (!strcmp(p.name, "list-style")) {
        rc = applyListStyle(terms, count, property, important, rule, changed);
    } else if (!strcmp(p.name, "font")) {
        rc = applyFont(terms, count, important, rule, changed);
    } else if (!strcmp(p.name, "clip")) {
        rc = applyClip(terms, count, property, important, rule, changed);
    } else if (!strcmp(p.name, "font-family") || !strcmp(p.name, "quotes")) {
        // Tested by name before the general route, which would split the list by kind and keep a
        // single name.
        rc = setJoined(terms, count, p.style, important, rule, changed);
    } else if (sideTargets(p.name)) {
        rc = applySides(terms, count, property, sideTargets(p.name), important, rule, changed);
    } else if (count == 0 && p.form == CSS_P_SINGLE &&
               (p.style == P_BG_IMAGE || p.style == P_COLOR || p.style == P_DISPLAY || p.style == P_FONT_SIZE ||
                p.style == P_FONT_WEIGHT)) {
        int removed = 0;
        rc = Edr_Rule_removeProperty(rule, p.style, &removed);
        if (removed && changed)
            *changed = 1;
    } else {
        rc = applyByLists(terms, count, property, important, rule, changed);
    }
    // A declaration that was dropped as unusable also counts as processed; only a real error
    // leaves the flag at 0.
    if (!rc && processed)
        *processed = 1;
    return rc;
}
