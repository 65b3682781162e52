// Sections, paragraphs and runs into the tree. Formatting goes into class rules of the
// document's style sheet; a property set met again reuses its class, found by its key.
#include "word_translate.h"
#include "word_bytes.h"
#include "word_lists.h"
#include "word_pictures.h"
#include "word_props.h"

#include "officeart.h"

#include "atom.h"
#include "charset.h"
#include "edr_doc.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "pal_thread.h"
#include "stylevalues.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

enum {
    ORIGIN_DOCUMENT = 2,
    /* style properties */
    P_BACKGROUND = 2, P_COLOR = 29, P_DISPLAY = 34, P_FONT_FAMILY = 37, P_FONT_SIZE = 38,
    P_FONT_STYLE = 41, P_FONT_VARIANT = 42, P_FONT_WEIGHT = 43, P_MARGIN_TOP = 51, P_MARGIN_RIGHT = 52,
    P_MARGIN_BOTTOM = 53, P_MARGIN_LEFT = 54, P_WHITE_SPACE = 88, P_TEXT_ALIGN = 79, P_TEXT_DECORATION = 80,
    P_TEXT_INDENT = 81, P_TEXT_TRANSFORM = 83, P_VERTICAL_ALIGN = 86, P_UNDERLINE = 95, P_DEFAULT_TAB = 102,
    P_WIDTH = 90, P_BREAK = 112, P_PADDING_LEFT = 69, P_PADDING_RIGHT = 67, P_PADDING_TOP = 66, P_PADDING_BOTTOM = 68, P_PAGE_NUMBER_FORMAT = 123, P_TABLE_LAYOUT = 78, P_OVERFLOW = 65,
    P_FIELD_INSTRUCTION = 147, P_SECOND_FONT_FAMILY = 151, P_FIELD_TYPE = 148, P_FIELD_DEPTH = 149,
    P_HEIGHT = 44, P_COLUMN_SPAN = 97, P_LINE_SPACING = 110, P_TAB_ORIGIN = 103, P_VERTICAL_MERGE = 100, P_HORIZONTAL_MERGE = 101,
    /* keywords */
    K_NONE = 0, K_BLOCK = 39, K_WRAPPED_PRE = 207, K_BOLD = 40, K_ITALIC = 78, K_SMALL_CAPS = 125,
    K_UPPERCASE = 153, K_LINE_THROUGH = 87, K_SUPER = 131, K_SUB = 130, K_LEFT = 85, K_CENTER = 45,
    K_RIGHT = 116, K_JUSTIFY = 79, K_PAGE_BREAK = 179, K_COLUMN_BREAK = 180, K_DECIMAL = 55,
    K_COLUMN_SECTION = 170, K_TABLE = 132, K_FIXED = 190, K_ROW_GROUP = 140, K_ROW = 139, K_TABLE_CELL = 134, K_HIDDEN = 68,
    K_TOP = 145, K_MERGE_FIRST = 186, K_MERGED = 187, K_MERGE_FIRST_H = 188, K_MERGED_H = 189,
    STOCK_BLACK = 1, STOCK_WHITE = 16,
    SECTION_ENTRY = 12,
    FIELD_ENTRY = 2,
    FIELD_PAGE = 33,
    FIELD_NONE = 255,
    PAIR_MAIN_FIELDS = 16,
    PAIR_HEADER_FIELDS = 17,
    MAX_STALLS = 3,
    MAX_INSTRUCTION = 1024 /* characters of a field's instruction kept */
};

const char kElementNames[] =
    "columnBreak\0columnSection\0document\0pageBreak\0pageNumber\0paragraph\0picture\0section\0table\0"
    "tableCell\0tableRow\0tableRowGroup\0textBox\0textGroup\0";

// Word colour indexes to the engine's stock colours (index 0, automatic, is black).
const uint8_t kStockOfIco[17] = {1, 1, 2, 0, 6, 3, 12, 15, 16, 8, 14, 5, 11, 7, 9, 4, 13};

int32_t twipsToLength(int32_t twips) { return (int32_t)((int64_t)twips * 65536 / 1440); }

// The list style of the section's page numbers: Word's formats 1 to 4 are roman numbers and
// letters, every other one decimal.
uint16_t pageNumberKeyword(uint8_t format)
{
    static const uint16_t kStyles[5] = {K_DECIMAL, 152, 92, 150, 89};
    return format < 5 ? kStyles[format] : (uint16_t)K_DECIMAL;
}

// A rule being built with the key that identifies its declarations.
struct RuleBuilder {
    Edr_Rule *rule = nullptr;
    std::string key;
    int rc = 0;

    RuleBuilder() { rc = Edr_Rule_create(&rule); }
    ~RuleBuilder() { Edr_Rule_destroy(rule); }
    void add(const Edr_StyleValue &v, int32_t property, int kind, int64_t word)
    {
        if (rc)
            return;
        rc = Edr_Rule_appendProperty(rule, &v);
        key.append((const char *)&property, sizeof property);
        key.push_back((char)kind);
        key.append((const char *)&word, sizeof word);
    }
    void keyword(int32_t property, uint16_t k)
    {
        Edr_StyleValue v;
        Edr_Style_initKeyword(&v, property, k);
        add(v, property, 1, k);
    }
    void length(int32_t property, int32_t value)
    {
        Edr_StyleValue v;
        Edr_Style_initLength(&v, property, value);
        add(v, property, 2, value);
    }
    void string(int32_t property, const std::u16string &text)
    {
        Edr_StyleValue v;
        Edr_Style_initString(&v, property, text.data(), (int32_t)text.size());
        add(v, property, 9, (int64_t)text.size());
        key.append((const char *)text.data(), text.size() * sizeof(char16_t));
    }
    void colour(int32_t property, int stock)
    {
        uint8_t rgba[4];
        Edr_Style_copyStockColour(rgba, stock);
        Edr_StyleValue v;
        Edr_Style_initColour(&v, property, rgba);
        add(v, property, 8, stock);
    }
    void rgba(int32_t property, const uint8_t rgba[4])
    {
        Edr_StyleValue v;
        Edr_Style_initColour(&v, property, rgba);
        uint32_t packed = 0;
        memcpy(&packed, rgba, 4);
        add(v, property, 10, packed);
    }
    void triple(int32_t property, int32_t kind, int32_t a, int32_t c)
    {
        Edr_ValueTriple *v3 = nullptr;
        if (rc || (rc = Edr_ValueTriple_create(&v3, kind, a, c)) != 0)
            return;
        Edr_StyleValue v;
        Edr_Style_initTripleProperty(&v, v3);
        v.property = property;
        add(v, property, 12, kind);
        Edr_ValueTriple_destroy(v3);
        key.append((const char *)&a, sizeof a);
        key.append((const char *)&c, sizeof c);
    }
    // The tab stops: each its position and a word of alignment (bits 0-2) and leader (bits 3-5).
    void tabs(const WordPap &pap)
    {
        Edr_PropTable *table = nullptr;
        if (rc || (rc = Edr_PropTable_create(&table, pap.tabCount)) != 0)
            return;
        for (int i = 0; i < pap.tabCount; i++) {
            const Edr_PropEntry e{twipsToLength(pap.tabs[i].position),
                                  (int32_t)(pap.tabs[i].alignment | pap.tabs[i].leader << 3)};
            Edr_PropTable_set(table, i, &e);
            key.append((const char *)&e, sizeof e);
        }
        Edr_StyleValue v;
        Edr_Style_initTableProperty(&v, table);
        add(v, v.property, 10, pap.tabCount);
        Edr_Style_freeTableValue(&v);
    }
    void percent(int32_t property, int32_t value)
    {
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initTyped(&v, property, EDR_STYLE_PERCENT, value);
        add(v, property, 3, value);
    }
    void integer(int32_t property, int32_t value)
    {
        Edr_StyleValue v;
        Edr_Style_initInteger(&v, property, value);
        add(v, property, 4, value);
    }
    // A column list (the rule keeps its own copy): its flags and every width and gap are its key.
    void columns(const ColumnList *list)
    {
        uint32_t count = 0, flags = 0, third = 0;
        ColumnList_getInfo(list, &count, &flags, &third);
        Edr_StyleValue v;
        Edr_Style_clearHeader(&v);
        Edr_Style_initColumnsProperty(&v, (void *)list);
        add(v, v.property, 16, count);
        key.append((const char *)&flags, sizeof flags);
        for (uint32_t i = 0; i < count; i++) {
            int32_t pair[2] = {0, 0};
            ColumnList_getColumn(list, (int)i, &pair[0], &pair[1]);
            key.append((const char *)pair, sizeof pair);
        }
    }
};

// A cell whose column span waits for the table's end, when all the left edges of its cells are
// known.
struct SpanRecord {
    Edr_Node *cell; /* the tree holds it */
    int16_t left, right;
    std::shared_ptr<RuleBuilder> rule; /* the cell's rule, its span still to come */
};

// The open table: its groups, whether the current cell or row has ended, the rows so far, the
// last completed row's layout and the column-span bookkeeping.
struct WordTableState {
    enum { MAX_SPAN_RECORDS = 200 };
    Edr_Node *table = nullptr, *rowGroup = nullptr, *row = nullptr, *cell = nullptr;
    int cellEnded = 0, rowEndPending = 0;
    uint32_t rows = 0;
    int cells = 0;
    WordTap saved;
    std::vector<int16_t> lefts; /* distinct left edges of the cells, at most 64 */
    std::vector<SpanRecord> spans;
    WordTableState() { Word_initTap(&saved); }
};

} // namespace

struct WordTranslator {
    Edr_Doc *doc;
    Edr_Node *root;
    WordReader *reader;
    Edr_StyleSheet *sheet;
    int nextClass;
    std::unordered_map<std::string, int> classes;

    WordStyles styles;
    WordLists lists;
    std::vector<std::u16string> fonts; /* names by font index */
    std::vector<uint8_t> symbolFonts;  /* 1 for the fonts named "Symbol" or "Wingdings" */
    WordChp paragraphChp;              /* what the paragraph's runs start from */

    WordTableState tbl;

    // The paragraph being written.
    Edr_Node *section;
    Edr_Node *paragraphParent;
    Edr_Node *paragraph;
    int paragraphClass;
    int hasText;
    // Fields: depth and, per open field, whether its result has begun.
    int fieldDepth;
    uint8_t fieldSeparated[WORD_MAX_FIELD_DEPTH];
    uint8_t fieldType[WORD_MAX_FIELD_DEPTH];   /* 255 when the field table does not say */
    std::u16string fieldInstruction[WORD_MAX_FIELD_DEPTH]; /* each open field's instruction so far */
    int fieldDepthWritten;                     /* the depth the last run rule gave */
    uint32_t fieldData;                        /* the embedded object whose field result is being read, 0 none */
    const uint8_t *fieldPlc;                   /* the main text's field table, or null */
    uint32_t fieldCount;
    const uint8_t *headerFieldPlc;             /* the header stories' (CPs from their start) */
    uint32_t headerFieldCount;
    // Rules the drawing and picture readers registered, with their classes.
    WordDrawingRules drawingRules;
    // Word 6/95: the index in the header story table of the current section's first story.
    uint32_t word6StoryBase;
    // Floating drawings of the main text: their anchors (CPs, then 26-byte entries) and shapes.
    const uint8_t *anchors;
    uint32_t anchorCount;
    OfficeArtReader *art;
    OfficeArtShapeList *mainShapes;
    // The same of the header stories (anchor CPs count from the first header story).
    const uint8_t *headerAnchors;
    uint32_t headerAnchorCount;
    OfficeArtShapeList *headerShapes;
    int32_t headerDistance; /* of the section whose header is translated, in twips */
    int32_t storyNumbers[6]; /* the shared groups of the header and footer story slots (0: none) */
    int32_t nextStory;
    uint8_t pageNumberFormat; /* the current section's (0: decimal, the page number's own rule) */
    uint32_t sectionLeft; /* the current section's left margin, twips */
    int inHeader; /* 1 while a header or footer story is translated */
    int inTextBox; /* 1 while a text box's story is translated */
};

namespace {

int appendTypeRule(WordTranslator *t, int element, RuleBuilder &b)
{
    if (b.rc)
        return b.rc;
    int rc = Edr_Rule_addTypeSelector(b.rule, element);
    if (!rc)
        rc = Edr_StyleSheet_appendRule(t->sheet, &b.rule);
    return rc;
}

int addDefaultRules(WordTranslator *t)
{
    int rc = 0;
    {
        RuleBuilder b;
        b.keyword(P_PAGE_NUMBER_FORMAT, K_DECIMAL);
        rc = appendTypeRule(t, WORD_EL_PAGE_NUMBER, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_DISPLAY, K_COLUMN_SECTION);
        rc = appendTypeRule(t, WORD_EL_COLUMN_SECTION, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_DISPLAY, K_BLOCK);
        rc = appendTypeRule(t, WORD_EL_DOCUMENT, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_DISPLAY, K_BLOCK);
        b.colour(P_BACKGROUND, STOCK_WHITE);
        rc = appendTypeRule(t, WORD_EL_SECTION, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_DISPLAY, K_BLOCK);
        b.length(P_DEFAULT_TAB, twipsToLength(t->reader->dopTab));
        b.keyword(P_WHITE_SPACE, K_WRAPPED_PRE);
        rc = appendTypeRule(t, WORD_EL_PARAGRAPH, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.length(P_FONT_SIZE, 9102); // 10 points
        const uint16_t f = t->styles.defaultFont;
        if (f < t->fonts.size() && !t->fonts[f].empty())
            b.string(P_FONT_FAMILY, t->fonts[f]);
        const uint16_t f1 = t->styles.defaultFont1;
        if (f1 != f && f1 < t->fonts.size() && !t->fonts[f1].empty())
            b.string(P_SECOND_FONT_FAMILY, t->fonts[f1]);
        rc = appendTypeRule(t, WORD_EL_TEXT_GROUP, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_DISPLAY, K_TABLE);
        b.keyword(P_TABLE_LAYOUT, K_FIXED);
        rc = appendTypeRule(t, WORD_EL_TABLE, b);
    }
    const struct { int element; uint16_t display; } simple[] = {
        {WORD_EL_TABLE_ROW_GROUP, K_ROW_GROUP}, {WORD_EL_TABLE_ROW, K_ROW}, {WORD_EL_TABLE_CELL, K_TABLE_CELL}};
    for (const auto &s : simple) {
        if (rc)
            break;
        RuleBuilder b;
        b.keyword(P_DISPLAY, s.display);
        // Word sets a cell's text at its top; layout's cells would centre it.
        if (s.element == WORD_EL_TABLE_CELL)
            b.keyword(P_VERTICAL_ALIGN, K_TOP);
        rc = appendTypeRule(t, s.element, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_BREAK, K_PAGE_BREAK);
        rc = appendTypeRule(t, WORD_EL_PAGE_BREAK, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_BREAK, K_COLUMN_BREAK);
        rc = appendTypeRule(t, WORD_EL_COLUMN_BREAK, b);
    }
    if (!rc) {
        RuleBuilder b;
        b.keyword(P_OVERFLOW, K_HIDDEN);
        b.colour(P_COLOR, STOCK_BLACK);
        b.keyword(P_DISPLAY, K_BLOCK);
        b.length(P_TEXT_INDENT, 0);
        rc = appendTypeRule(t, WORD_EL_TEXT_BOX, b);
    }
    return rc;
}

// The class of a built rule: an equal set met before gives its class; an empty set class 0.
int classOf(WordTranslator *t, RuleBuilder &b, int *out)
{
    *out = 0;
    if (b.rc)
        return b.rc;
    if (b.key.empty())
        return 0;
    auto found = t->classes.find(b.key);
    if (found != t->classes.end()) {
        *out = found->second;
        return 0;
    }
    const int id = t->nextClass;
    int rc = Edr_Rule_addClassSelector(b.rule, id);
    if (!rc)
        rc = Edr_StyleSheet_appendRule(t->sheet, &b.rule);
    if (rc)
        return rc;
    try {
        t->classes.emplace(std::move(b.key), id);
    } catch (...) {
        return WORD_NO_MEMORY;
    }
    t->nextClass++;
    *out = id;
    return 0;
}

// The room a border takes across its line. Word stores the width of one line: a double line (code 3)
// is two such lines with a gap as wide between them; the thin-thick and thick-thin forms keep the
// stored width for their thick line and add a thin line and a gap, fixed at 0.75 point each with a
// small gap (codes 11, 12) and at 0.75 and 1.5 points with a large gap (17, 18), each half the
// thick line with a medium gap (14, 15), as LibreOffice prints them; LibreOffice prints the
// thin-thick-thin forms (13, 16, 19) as the thin-thick ones of the same gap. A triple line (10)
// draws as one solid line of the stored width, so it takes that width's room.
int32_t borderRoom(const WordBorder &border)
{
    enum { POINT_AND_A_HALF = 65536 * 3 / 144, TWO_POINTS_AND_A_QUARTER = 65536 * 9 / 288 };
    const int64_t w = border.width;
    int64_t room = w;
    switch (border.code) {
    case 3: room = 3 * w; break;
    case 11:
    case 12:
    case 13: room = w + POINT_AND_A_HALF; break;
    case 14:
    case 15:
    case 16: room = 2 * w; break;
    case 17:
    case 18:
    case 19: room = w + TWO_POINTS_AND_A_QUARTER; break;
    default: break;
    }
    return (int32_t)(room > INT32_MAX ? INT32_MAX : room < INT32_MIN ? INT32_MIN : room);
}

// One side's border as its style, colour and width: a line style without a keyword writes nothing.
void borderSide(RuleBuilder &b, int side, const WordBorder &border)
{
    enum { SOLID = 127, DOUBLE = 59, DASHED = 54, DOTTED = 58, OUTSET = 106, INSET = 75 };
    // The display has no three-line style: a triple line (10) shows as one solid line.
    static const uint8_t kStyle[26] = {0, SOLID, SOLID, DOUBLE, 0, SOLID, DOUBLE, DOUBLE, DASHED, DOTTED,
                                       SOLID, DOUBLE, DOUBLE, DOUBLE, DOUBLE, DOUBLE, DOUBLE, DOUBLE, DOUBLE, DOUBLE,
                                       DOUBLE, DOUBLE, DASHED, DASHED, OUTSET, INSET};
    // Top, left, bottom, right.
    static const uint8_t kStyleProperty[4] = {14, 17, 16, 15}, kColourProperty[4] = {8, 11, 10, 9},
                         kWidthProperty[4] = {18, 21, 20, 19};
    if (border.code >= 26 || !kStyle[border.code])
        return;
    b.keyword(kStyleProperty[side], kStyle[border.code]);
    b.colour(kColourProperty[side], kStockOfIco[border.colour <= 16 ? border.colour : 0]);
    b.length(kWidthProperty[side], borderRoom(border));
}

int paragraphClass(WordTranslator *t, const WordPap &pap, int *out)
{
    static const uint16_t kAlign[4] = {K_LEFT, K_CENTER, K_RIGHT, K_JUSTIFY};
    RuleBuilder b;
    if (pap.absoluteWidth)
        b.length(P_WIDTH, twipsToLength(pap.absoluteWidth));
    // Line spacing: a multiple of single lines, an exact height (negative) or a least one.
    if (pap.lineMultiple) {
        const int32_t lines = pap.lineSpacing < 0 ? -(int32_t)pap.lineSpacing : pap.lineSpacing;
        b.triple(P_LINE_SPACING, 1, (int32_t)((int64_t)lines * 100 * 65536 / 240), 105 << 16);
    } else if (pap.lineSpacing < 0) {
        b.triple(P_LINE_SPACING, 0, twipsToLength(-(int32_t)pap.lineSpacing), 100 << 16);
    } else {
        b.triple(P_LINE_SPACING, 2, twipsToLength(pap.lineSpacing), 105 << 16);
    }
    if (pap.before)
        b.length(P_MARGIN_TOP, twipsToLength(pap.before));
    if (pap.after)
        b.length(P_MARGIN_BOTTOM, twipsToLength(pap.after));
    if (pap.right)
        b.length(P_MARGIN_RIGHT, twipsToLength(pap.right));
    if (pap.left)
        b.length(P_MARGIN_LEFT, twipsToLength(pap.left));
    if (pap.firstLine)
        b.length(P_TEXT_INDENT, twipsToLength(pap.firstLine));
    b.keyword(P_TEXT_ALIGN, pap.justification < 4 ? kAlign[pap.justification] : (uint16_t)K_NONE);
    for (int side = 0; side < 4; side++)
        if (pap.borders[side].code && pap.borders[side].code <= 230)
            borderSide(b, side, pap.borders[side]);
    // Tab positions count from the section's left margin (a text box's own edge).
    b.length(P_TAB_ORIGIN, t->inTextBox ? 0 : twipsToLength((int32_t)t->sectionLeft));
    if (pap.tabCount)
        b.tabs(pap);
    return classOf(t, b, out);
}

int runClass(WordTranslator *t, const WordChp &chp, int *out)
{
    RuleBuilder b;
    if (chp.bold)
        b.keyword(P_FONT_WEIGHT, K_BOLD);
    if (chp.italic)
        b.keyword(P_FONT_STYLE, K_ITALIC);
    if (chp.smallCaps)
        b.keyword(P_FONT_VARIANT, K_SMALL_CAPS);
    if (chp.caps)
        b.keyword(P_TEXT_TRANSFORM, K_UPPERCASE);
    // Deleted text is struck through where the document shows its revisions, else left out;
    // inserted text is underlined where they show.
    const bool revisions = t->reader && t->reader->dopRmView;
    if (chp.hidden || (chp.deleted && !revisions))
        b.keyword(P_DISPLAY, K_NONE);
    if (chp.strike || (chp.deleted && revisions))
        b.keyword(P_TEXT_DECORATION, K_LINE_THROUGH);
    if (chp.font != t->styles.defaultFont && chp.font < t->fonts.size() && !t->fonts[chp.font].empty())
        b.string(P_FONT_FAMILY, t->fonts[chp.font]);
    if (chp.font2 != t->styles.defaultFont && chp.font2 != t->styles.defaultFont1 && chp.font2 < t->fonts.size() &&
        !t->fonts[chp.font2].empty())
        b.string(P_SECOND_FONT_FAMILY, t->fonts[chp.font2]);
    if (chp.halfPoints != 20)
        b.length(P_FONT_SIZE, (int32_t)((int64_t)chp.halfPoints * 65536 / 144));
    if (chp.script == 1)
        b.keyword(P_VERTICAL_ALIGN, K_SUPER);
    else if (chp.script == 2)
        b.keyword(P_VERTICAL_ALIGN, K_SUB);
    else if (!chp.script && chp.offset)
        b.length(P_VERTICAL_ALIGN, (int32_t)((int64_t)chp.offset * 65536 / 144));
    const uint8_t underline = chp.underline ? chp.underline : chp.inserted && revisions ? 1 : 0;
    if (underline) {
        static const uint16_t kKinds[12] = {0, 127, 160, 59, 58, 143, 143, 54, 58, 161, 162, 163};
        b.keyword(P_UNDERLINE, underline < 12 ? kKinds[underline] : 127);
    }
    if (chp.colour == 255) {
        const uint8_t rgba[4] = {chp.rgb[0], chp.rgb[1], chp.rgb[2], 255};
        b.rgba(P_COLOR, rgba);
    } else if (chp.colour) {
        b.colour(P_COLOR, chp.colour < 17 ? kStockOfIco[chp.colour] : (int)STOCK_BLACK);
    }
    if (chp.highlight)
        b.colour(P_BACKGROUND, chp.highlight < 17 ? kStockOfIco[chp.highlight] : (int)STOCK_BLACK);
    // The fields the run stands in, outermost first: what each asks for and its kind, so a
    // reader of the tree can tell a link's or a reference's text from plain text.
    const int open = t->fieldDepth < WORD_MAX_FIELD_DEPTH ? t->fieldDepth : WORD_MAX_FIELD_DEPTH;
    for (int i = 0; i < open; i++) {
        b.string(P_FIELD_INSTRUCTION, t->fieldInstruction[i]);
        b.integer(P_FIELD_TYPE, t->fieldType[i]);
    }
    if (t->fieldDepth != t->fieldDepthWritten) {
        if (t->fieldDepth)
            b.integer(P_FIELD_DEPTH, t->fieldDepth);
        t->fieldDepthWritten = t->fieldDepth;
    }
    return classOf(t, b, out);
}

int applyClass(WordTranslator *t, Edr_Node *node, int element, int cls)
{
    int rc = element ? Edr_Obj_setElementType(t->doc, node, element) : 0;
    if (!rc && cls)
        rc = Edr_Obj_addStyleClass(t->doc, node, cls);
    return rc;
}

int newGroup(WordTranslator *t, Edr_Node *parent, int element, int cls, Edr_Node **out)
{
    int rc = Edr_Obj_insertNewGroup(t->doc, parent, EDR_POS_LAST_CHILD, element, out);
    if (!rc) {
        rc = applyClass(t, *out, element, cls);
        if (rc) {
            Edr_Obj_release(t->doc, *out);
            *out = nullptr;
        }
    }
    return rc;
}

bool showing(const WordTranslator *t)
{
    const int n = t->fieldDepth < WORD_MAX_FIELD_DEPTH ? t->fieldDepth : WORD_MAX_FIELD_DEPTH;
    for (int i = 0; i < n; i++)
        if (!t->fieldSeparated[i])
            return false;
    return t->fieldDepth <= WORD_MAX_FIELD_DEPTH;
}

// The type the field table of the story being translated (the main text's or the headers') gives
// the field that begins at cp (255: none; text boxes' fields are not looked up).
uint8_t fieldTypeAt(const WordTranslator *t, uint32_t cp)
{
    const uint8_t *plc = t->fieldPlc;
    uint32_t count = t->fieldCount;
    if (t->inTextBox)
        return FIELD_NONE;
    if (t->inHeader) {
        const uint32_t base = t->reader->storyStart[2];
        if (cp < base)
            return FIELD_NONE;
        cp -= base;
        plc = t->headerFieldPlc;
        count = t->headerFieldCount;
    }
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint32_t at = WordBytes_u32(plc + 4 * mid);
        if (at == cp) {
            const uint8_t *entry = plc + 4 * (count + 1) + 2 * mid;
            return (entry[0] & 0x1F) == 19 ? entry[1] : (uint8_t)FIELD_NONE;
        }
        if (at < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    return FIELD_NONE;
}

// One run: its characters, with field marks, page breaks and special characters handled.
struct RunWriter {
    WordTranslator *t;
    int cls;
    Edr_Node *group = nullptr;
    char16_t *pending;
    size_t count = 0;

    int ensureGroup()
    {
        return group ? 0 : newGroup(t, t->paragraph, WORD_EL_TEXT_GROUP, cls, &group);
    }
    int flush()
    {
        if (!count)
            return 0;
        int rc = 0;
        // Text between a field's begin and its separator is the field's instruction.
        const int depth = t->fieldDepth;
        if (depth > 0 && depth <= WORD_MAX_FIELD_DEPTH && !t->fieldSeparated[depth - 1]) {
            std::u16string &instruction = t->fieldInstruction[depth - 1];
            if (instruction.size() < MAX_INSTRUCTION)
                instruction.append(pending, std::min(count, (size_t)MAX_INSTRUCTION - instruction.size()));
        }
        if (showing(t)) {
            rc = ensureGroup();
            // The result of a PAGE field is the page number, which layout fills in.
            Edr_Node *number = nullptr;
            const int depth = t->fieldDepth;
            if (!rc && depth > 0 && depth <= WORD_MAX_FIELD_DEPTH && t->fieldType[depth - 1] == FIELD_PAGE) {
                // In the section's page-number format; the element's own rule gives decimal.
                RuleBuilder b;
                int numberClass = 0;
                if (t->pageNumberFormat) {
                    b.keyword(P_PAGE_NUMBER_FORMAT, pageNumberKeyword(t->pageNumberFormat));
                    rc = classOf(t, b, &numberClass);
                }
                if (!rc)
                    rc = newGroup(t, group, WORD_EL_PAGE_NUMBER, numberClass, &number);
            }
            if (!rc)
                rc = Edr_Obj_insertNewText(t->doc, number ? number : group, EDR_POS_LAST_CHILD, nullptr, pending, count);
            if (number)
                Edr_Obj_release(t->doc, number);
            t->hasText = 1;
        }
        count = 0;
        return rc;
    }
    void close()
    {
        if (group)
            Edr_Obj_release(t->doc, group);
        group = nullptr;
    }
    // Ends the paragraph at a page break: the break goes into this run's group, the text after
    // it into a new paragraph of the same class.
    int splitParagraph()
    {
        int rc = flush();
        if (!rc)
            rc = ensureGroup();
        Edr_Node *brk = nullptr;
        if (!rc)
            rc = newGroup(t, group, WORD_EL_PAGE_BREAK, 0, &brk);
        if (brk)
            Edr_Obj_release(t->doc, brk);
        close();
        Edr_Node *next = nullptr;
        if (!rc)
            rc = newGroup(t, t->paragraphParent, WORD_EL_PARAGRAPH, t->paragraphClass, &next);
        if (!rc) {
            Edr_Obj_release(t->doc, t->paragraph);
            t->paragraph = next;
            t->hasText = 0;
        }
        return rc;
    }
};

// A property list of the file's own version applied: Word 6/95 lists are read as the Word 97
// lists they mean.
void applyList(WordTranslator *t, const uint8_t *list, size_t length, WordChp *chp, WordPap *pap, WordTap *tap = nullptr)
{
    if (t->reader->fib.ident != WORD_IDENT_6) {
        Word_applyPropertyList(list, length, chp, pap, tap, &t->styles, &t->reader->data);
        return;
    }
    // A list on a formatted disk page is shorter than the page; each opcode byte grows by one.
    uint8_t converted[2 * 512 + 2];
    if (length > 512)
        length = 512;
    const size_t n = Word_convertWord6Sprms(list, length, converted, sizeof converted);
    Word_applyPropertyList(converted, n, chp, pap, tap, &t->styles);
}

// The one opcode a short piece modifier of a Word 97 file names by its index; 0 for none.
uint16_t modifierOpcode(unsigned index)
{
    static const uint16_t kPairs[][2] = {
        {4, 0x2602},   {5, 0x2403},   {6, 0x2404},   {7, 0x2405},   {8, 0x2406},   {9, 0x2407},   {10, 0x2408},
        {11, 0x2409},  {12, 0x260A},  {14, 0x240C},  {24, 0x2416},  {25, 0x2417},  {29, 0x261B},  {37, 0x2423},
        {44, 0x242A},  {50, 0x2430},  {51, 0x2431},  {53, 0x2433},  {54, 0x2434},  {55, 0x2435},  {56, 0x2436},
        {57, 0x2437},  {58, 0x2438},  {61, 0x243B},  {65, 0x0800},  {66, 0x0801},  {67, 0x0802},  {71, 0x0806},
        {75, 0x080A},  {77, 0x2A0C},  {78, 0x0858},  {79, 0x2859},  {83, 0x2A33},  {85, 0x0835},  {86, 0x0836},
        {87, 0x0837},  {88, 0x0838},  {89, 0x0839},  {90, 0x083A},  {91, 0x083B},  {92, 0x083C},  {94, 0x2A3E},
        {98, 0x2A42},  {100, 0x2A44}, {102, 0x2A46}, {104, 0x2A48}, {115, 0x2A53}, {116, 0x0854}, {117, 0x0855},
        {118, 0x0856}, {119, 0x2E00}, {120, 0x2640}};
    for (const auto &pair : kPairs)
        if (pair[0] == index)
            return pair[1];
    return 0;
}

// The piece holding cp may carry a modifier of its own (a fast save writes formatting changes
// there rather than into the pages): a property group of the complex part, or a single opcode
// with its argument byte. Only files marked complex carry them.
void applyPieceModifier(WordTranslator *t, uint32_t cp, WordChp *chp, WordPap *pap, WordTap *tap = nullptr)
{
    const WordReader *r = t->reader;
    uint32_t index = 0;
    if (!(r->fib.flags & WORD_FLAG_COMPLEX) || Word_findPiece(r, cp, &index) || index >= r->pieceCount)
        return;
    const uint16_t prm = r->pieces[index].prm;
    if (prm & 1) {
        // The loader kept only groups that fit the complex part: a length word, then the list.
        const uint32_t group = prm >> 1;
        if (group < r->propGroupCount)
            applyList(t, r->propGroups[group] + 2, WordBytes_u16(r->propGroups[group]), chp, pap, tap);
        return;
    }
    const uint8_t argument = (uint8_t)(prm >> 8);
    if (r->fib.ident == WORD_IDENT_6) {
        const uint8_t list[2] = {(uint8_t)((prm >> 1) & 0x7F), argument};
        applyList(t, list, sizeof list, chp, pap, tap);
        return;
    }
    const uint16_t opcode = modifierOpcode((prm >> 1) & 0x7F);
    if (!opcode)
        return;
    const uint8_t list[3] = {(uint8_t)opcode, (uint8_t)(opcode >> 8), argument};
    applyList(t, list, sizeof list, chp, pap, tap);
}

} // namespace

// Each property's hash is summed, so the order does not count: what Edr_Style_equal compares
// goes in; values it compares by content elsewhere, or never finds equal, add only their
// property and type.
uint64_t Word_rulePropertiesHash(const Edr_Rule *rule)
{
    uint64_t sum = 0;
    for (const Edr_StyleValue *v = Edr_Rule_firstProperty(rule); v; v = Edr_Rule_nextProperty(v)) {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](uint64_t x) {
            for (int i = 0; i < 8; i++, x >>= 8)
                h = (h ^ (x & 0xFF)) * 1099511628211ull;
        };
        mix((uint64_t)(uint32_t)v->property << 16 | v->type);
        switch (v->type) {
        case EDR_STYLE_INTEGER:
        case EDR_STYLE_LENGTH:
        case EDR_STYLE_EM:
        case EDR_STYLE_EX:
        case EDR_STYLE_INCH:
        case EDR_STYLE_PERCENT:
            mix((uint64_t)v->v1);
            break;
        case EDR_STYLE_COLOUR:
            mix((uint32_t)v->v1);
            break;
        case EDR_STYLE_PAIR:
            mix((uint64_t)v->v1);
            mix((uint64_t)v->v2);
            break;
        case EDR_STYLE_STRING:
            mix((uint64_t)v->v2);
            for (intptr_t i = 0; v->v1 && i < v->v2; i++)
                mix(((const char16_t *)v->v1)[i]);
            break;
        default:
            break; // keywords (their code is the type) and values compared by content elsewhere
        }
        sum += h;
    }
    return sum;
}

int Word_findDrawingRule(const WordDrawingRules *rules, const Edr_Rule *rule, uint64_t hash)
{
    const auto same = rules->index.equal_range(hash);
    for (auto it = same.first; it != same.second; ++it)
        if (Edr_Rule_equalProperties(rules->rules[it->second].first, rule))
            return rules->rules[it->second].second;
    return 0;
}

// Rules the OfficeArt reader and the metafile renderer make become classes of the document.
int Word_drawingRuleCallback(void *data, Edr_Rule **rule, int32_t *classId)
{
    WordTranslator *t = (WordTranslator *)data;
    *classId = 0;
    if (!t || !*rule)
        return WORD_ERR_NO_TRANSLATOR;
    // A rule met before is answered with its class; the new copy is dropped. Only rules of the
    // same hash are compared.
    const uint64_t hash = Word_rulePropertiesHash(*rule);
    Edr_StyleSheet_lock(t->sheet);
    const int found = Word_findDrawingRule(&t->drawingRules, *rule, hash);
    Edr_StyleSheet_unlock(t->sheet);
    if (found) {
        Edr_Rule_destroy(*rule);
        *rule = nullptr;
        *classId = found;
        return 0;
    }
    const int id = t->nextClass;
    Edr_Rule *kept = *rule;
    int rc = Edr_Rule_addClassSelector(kept, id);
    if (!rc) {
        std::unordered_multimap<uint64_t, size_t>::iterator indexed;
        try {
            // Room for the rule before it moves into the sheet, so the push below cannot fail.
            // The list grows by halves: reserving one more each time copied the whole list for
            // every rule.
            std::vector<std::pair<Edr_Rule *, int>> &rules = t->drawingRules.rules;
            if (rules.size() == rules.capacity())
                rules.reserve(rules.size() + rules.size() / 2 + 16);
            indexed = t->drawingRules.index.emplace(hash, t->drawingRules.rules.size());
        } catch (...) {
            return WORD_NO_MEMORY;
        }
        rc = Edr_StyleSheet_appendRule(t->sheet, rule);
        if (rc)
            t->drawingRules.index.erase(indexed);
    }
    if (rc)
        return rc;
    t->drawingRules.rules.emplace_back(kept, id);
    t->nextClass++;
    *classId = id;
    return 0;
}

namespace {

// ---- floating drawings ----

int translateRange(WordTranslator *t, uint32_t start, uint32_t end);
int closeTable(WordTranslator *t);
int textBoxHook(void *data, Edr_Node *node, OfficeArtShape *shape, int32_t rect[4], int32_t rotation);

enum {
    PAIR_MAIN_ANCHORS = 40,
    PAIR_HEADER_ANCHORS = 41,
    PAIR_DRAWINGS = 50,
    ANCHOR_ENTRY = 26,
    PROP_WRAP_KIND = 139,
    PROP_WRAP_SIDE = 140,
    PROP_ANCHOR_X = 141,
    PROP_ANCHOR_Y = 142,
    PROP_VERTICAL_RELATION = 914,
    PROP_LEFT = 45,
    PROP_TOP = 84,
    PROP_WIDTH = 90,
    PROP_HEIGHT = 44
};

// The anchor table of one story kind: its CPs, then its 26-byte entries; 0 entries when the file
// has none or it does not fit the table stream.
uint32_t anchorTable(const WordReader *r, int pair, const uint8_t **plc)
{
    size_t length = 0;
    *plc = nullptr;
    if (!WordBytes_slice(&r->table, r->fib.fc[pair], r->fib.lcb[pair], plc, &length) || length > 0xFFFFFFFFu)
        return 0;
    return Word_plcCount((uint32_t)length, ANCHOR_ENTRY);
}

// The drawings of a Word 97 file: the anchors of the main text and of the headers and, after the
// drawing group in the table stream, each drawing behind its one-byte label (0 the main text, 1
// the headers). Pictures are found in the main stream. A damaged container loses the drawings,
// not the text.
int loadDrawings(WordTranslator *t)
{
    const WordReader *r = t->reader;
    if (r->fib.ident != WORD_IDENT_97)
        return 0;
    const uint8_t *plc = nullptr, *headerPlc = nullptr, *dgg = nullptr;
    size_t dggLength = 0;
    const uint32_t n = anchorTable(r, PAIR_MAIN_ANCHORS, &plc), headerCount = anchorTable(r, PAIR_HEADER_ANCHORS, &headerPlc);
    if ((!n && !headerCount) ||
        !WordBytes_slice(&r->table, r->fib.fc[PAIR_DRAWINGS], r->fib.lcb[PAIR_DRAWINGS], &dgg, &dggLength) ||
        dggLength > 0xFFFFFFFFu || r->main.size > 0xFFFFFFFFu)
        return 0;
    int e = OfficeArt_openMemoryPictures(r->ctx, dgg, (uint32_t)dggLength, r->main.data, (uint32_t)r->main.size, &t->art,
                                         Word_drawingRuleCallback, textBoxHook, OfficeArt_emptyRecordHook, t);
    if (e)
        return e == WORD_NO_MEMORY ? e : 0;
    for (int drawings = 0; drawings < 2; drawings++) {
        uint8_t label = 0xFF;
        if (OfficeArt_sourceRead(&t->art->main, &label, 1))
            break;
        OfficeArtShapeList *list = nullptr;
        e = OfficeArt_readDrawing(t->art, &list);
        if (e || !list) {
            if (list)
                OfficeArt_freeShapeList(list);
            if (e == WORD_NO_MEMORY)
                return e;
            break;
        }
        if (label == 0 && !t->mainShapes)
            t->mainShapes = list;
        else if (label == 1 && !t->headerShapes)
            t->headerShapes = list;
        else
            OfficeArt_freeShapeList(list);
    }
    if (t->mainShapes) {
        t->anchors = plc;
        t->anchorCount = n;
    }
    if (t->headerShapes) {
        t->headerAnchors = headerPlc;
        t->headerAnchorCount = headerCount;
    }
    return 0;
}

int appendKeyword(Edr_Rule *rule, int property, int keyword)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initKeyword(&v, property, (uint16_t)keyword);
    return Edr_Rule_appendProperty(rule, &v);
}

int appendLength(Edr_Rule *rule, int property, int32_t length)
{
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initLength(&v, property, length);
    return Edr_Rule_appendProperty(rule, &v);
}

int32_t twipsLength(int64_t twips)
{
    const int64_t v = twips * 65536 / 1440;
    return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// A side margin of the page as its share of the page's width: on the printed page it is the
// margin itself, and a view that narrows the page to its screen narrows the margins with it
// instead of leaving the text a sliver between them.
void sideMargin(RuleBuilder &b, int property, uint32_t twips, uint32_t pageWidth)
{
    if (!pageWidth)
        return b.length(property, twipsLength(twips));
    const int64_t share = (int64_t)twips * 100 * 65536 / pageWidth;
    b.percent(property, (int32_t)(share > INT32_MAX ? INT32_MAX : share));
}

// The floating drawing anchored at cp of the main text or a header: a group in the paragraph
// placed by its anchor's references, offsets, size and wrapping, holding the shape drawn at that
// size. An anchor or shape that cannot be found draws nothing, and so does a header's shape whose
// top lies below the section's header distance.
int anchoredShape(WordTranslator *t, uint32_t cp)
{
    OfficeArtShapeList *shapes = t->inHeader ? t->headerShapes : t->mainShapes;
    if (!shapes || t->inTextBox || !t->paragraph)
        return 0;
    const uint8_t *plc = t->inHeader ? t->headerAnchors : t->anchors;
    const uint32_t n = t->inHeader ? t->headerAnchorCount : t->anchorCount;
    // Header anchors count from the first header story.
    if (t->inHeader) {
        if (cp < t->reader->storyStart[2])
            return 0;
        cp -= t->reader->storyStart[2];
    }
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (WordBytes_u32(plc + 4 * mid) < cp)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= n || WordBytes_u32(plc + 4 * lo) != cp)
        return 0;
    const uint8_t *a = plc + 4 * ((size_t)n + 1) + (size_t)ANCHOR_ENTRY * lo;
    const uint32_t id = WordBytes_u32(a);
    const int64_t left = (int32_t)WordBytes_u32(a + 4), top = (int32_t)WordBytes_u32(a + 8);
    const int64_t right = (int32_t)WordBytes_u32(a + 12), bottom = (int32_t)WordBytes_u32(a + 16);
    const uint16_t flags = WordBytes_u16(a + 20);
    int32_t index = -1;
    for (int32_t i = 0; i < shapes->count && index < 0; i++)
        if (shapes->shapes[i].id == id && !(shapes->shapes[i].flags & OFFICEART_SHAPE_DELETED))
            index = i;
    if (index < 0 || (t->inHeader && top > t->headerDistance))
        return 0;
    const int32_t w = twipsLength(right > left ? right - left : left - right);
    const int32_t h = twipsLength(bottom > top ? bottom - top : top - bottom);
    const int bx = (flags >> 1) & 3, by = (flags >> 3) & 3, wrap = (flags >> 5) & 15, side = (flags >> 9) & 15;
    const bool behind = (flags >> 14) & 1;
    Edr_Rule *rule = nullptr;
    int rc = Edr_Rule_create(&rule);
    if (rc)
        return rc;
    const int kind = wrap == 0 || wrap == 2 ? 128 : wrap == 3 ? (behind ? 209 : 210) : wrap == 4 ? 208 : wrap == 5 ? 212 : 211;
    rc = appendKeyword(rule, PROP_WRAP_KIND, kind);
    if (!rc && (wrap == 0 || wrap == 2 || wrap == 4 || wrap == 5))
        rc = appendKeyword(rule, PROP_WRAP_SIDE, side == 1 ? 214 : side == 2 ? 215 : side == 3 ? 216 : 213);
    if (!rc)
        rc = appendKeyword(rule, PROP_ANCHOR_X, bx == 0 ? 218 : bx == 1 ? 217 : 221);
    // A shape placed relative to the page in its own properties (vertical relation 1) counts
    // from the page, whatever reference its anchor names (LibreOffice names the paragraph).
    // Writers keep it in the shape's tertiary properties, or among its own.
    const OfficeArtShape &shape = shapes->shapes[index];
    const OfficeArtProp *relation = OfficeArt_findProp(PROP_VERTICAL_RELATION, shape.props);
    bool pageRelative = relation && relation->value == 1;
    for (int32_t i = 0; !relation && shape.pairs && i < shape.pairCount; i++)
        if ((shape.pairs[i].id & 0x3FFF) == PROP_VERTICAL_RELATION)
            pageRelative = shape.pairs[i].value == 1;
    if (!rc)
        rc = appendKeyword(rule, PROP_ANCHOR_Y, pageRelative || by == 1 ? 217 : by == 0 ? 218 : 219);
    if (!rc)
        rc = appendLength(rule, PROP_LEFT, twipsLength(left));
    if (!rc)
        rc = appendLength(rule, PROP_TOP, twipsLength(top));
    if (!rc)
        rc = appendLength(rule, PROP_WIDTH, w);
    if (!rc)
        rc = appendLength(rule, PROP_HEIGHT, h);
    Edr_Node *outer = nullptr, *inner = nullptr;
    if (!rc)
        rc = Edr_Obj_insertNewGroup(t->doc, t->paragraph, EDR_POS_LAST_CHILD, 0, &outer);
    if (rc) {
        Edr_Rule_destroy(rule);
        return rc;
    }
    rc = Edr_Obj_setStyleProps(t->doc, outer, rule);
    if (!rc)
        rc = Edr_Obj_insertNewGroup(t->doc, outer, EDR_POS_LAST_CHILD, WORD_EL_PICTURE, &inner);
    if (!rc) {
        int32_t rect[4] = {0, 0, w, h};
        const int drawn = OfficeArt_renderShape(t->doc, inner, t->art, shapes, index, rect, 0);
        // A shape that fails to draw leaves its group empty; only memory ends the document.
        if (drawn == WORD_NO_MEMORY)
            rc = drawn;
    }
    if (inner)
        Edr_Obj_release(t->doc, inner);
    Edr_Obj_release(t->doc, outer);
    return rc;
}

// The paragraph state a text box's story is translated in, saved around it.
struct ParagraphState {
    WordChp paragraphChp;
    WordTableState tbl;
    Edr_Node *section, *paragraphParent, *paragraph;
    int paragraphClass, hasText, fieldDepth, fieldDepthWritten;
    uint32_t fieldData;
    uint8_t fieldSeparated[WORD_MAX_FIELD_DEPTH], fieldType[WORD_MAX_FIELD_DEPTH];
    std::u16string fieldInstruction[WORD_MAX_FIELD_DEPTH];
};

// The open table moves into the saved state; the translator starts without one.
void saveState(WordTranslator *t, ParagraphState *s)
{
    s->paragraphChp = t->paragraphChp;
    s->tbl = std::move(t->tbl);
    t->tbl = WordTableState();
    s->section = t->section, s->paragraphParent = t->paragraphParent, s->paragraph = t->paragraph;
    s->paragraphClass = t->paragraphClass, s->hasText = t->hasText, s->fieldDepth = t->fieldDepth;
    memcpy(s->fieldSeparated, t->fieldSeparated, sizeof s->fieldSeparated);
    memcpy(s->fieldType, t->fieldType, sizeof s->fieldType);
    s->fieldDepthWritten = t->fieldDepthWritten;
    s->fieldData = t->fieldData;
    for (int i = 0; i < WORD_MAX_FIELD_DEPTH; i++)
        s->fieldInstruction[i].swap(t->fieldInstruction[i]);
}

void restoreState(WordTranslator *t, ParagraphState *s)
{
    t->paragraphChp = s->paragraphChp;
    t->tbl = std::move(s->tbl);
    t->section = s->section, t->paragraphParent = s->paragraphParent, t->paragraph = s->paragraph;
    t->paragraphClass = s->paragraphClass, t->hasText = s->hasText, t->fieldDepth = s->fieldDepth;
    memcpy(t->fieldSeparated, s->fieldSeparated, sizeof s->fieldSeparated);
    memcpy(t->fieldType, s->fieldType, sizeof s->fieldType);
    t->fieldDepthWritten = s->fieldDepthWritten;
    t->fieldData = s->fieldData;
    for (int i = 0; i < WORD_MAX_FIELD_DEPTH; i++)
        t->fieldInstruction[i].swap(s->fieldInstruction[i]);
}

// A drawn shape of the main text with a text id: its text box story translated into a "textBox"
// group inside the shape's box less its inner margins. Boxes of a chain each show their part of
// the shared story; a story the table does not hold is left out.
int textBoxHook(void *data, Edr_Node *node, OfficeArtShape *shape, int32_t rect[4], int32_t)
{
    enum {
        PAIR_TEXT_BOXES = 56,
        PAIR_HEADER_TEXT_BOXES = 58,
        PAIR_TEXT_BOX_BREAKS = 75,
        PAIR_HEADER_TEXT_BOX_BREAKS = 76,
        TEXT_BOX_ENTRY = 22,
        BREAK_ENTRY = 6,
        STORY_TEXT_BOXES = 6,
        STORY_HEADER_TEXT_BOXES = 7,
        PROP_TEXT_ID = 128,
        PROP_POSITION = 74
    };
    WordTranslator *t = (WordTranslator *)data;
    if (!t)
        return WORD_ERR_NO_TRANSLATOR;
    if (t->inTextBox || !shape || !shape->props)
        return 0;
    // A header's text boxes have a table and a story of their own.
    const int pair = t->inHeader ? PAIR_HEADER_TEXT_BOXES : PAIR_TEXT_BOXES;
    const int story = t->inHeader ? STORY_HEADER_TEXT_BOXES : STORY_TEXT_BOXES;
    const int breakPair = t->inHeader ? PAIR_HEADER_TEXT_BOX_BREAKS : PAIR_TEXT_BOX_BREAKS;
    const OfficeArtProp *id = OfficeArt_findProp(PROP_TEXT_ID, shape->props);
    if (!id || (id->value >> 16) == 0)
        return 0;
    const uint32_t index = (id->value >> 16) - 1, chainPosition = id->value & 0xFFFF;
    const WordReader *r = t->reader;
    const uint8_t *plc = nullptr;
    size_t length = 0;
    if (!WordBytes_slice(&r->table, r->fib.fc[pair], r->fib.lcb[pair], &plc, &length))
        return 0;
    const uint32_t n = Word_plcCount((uint32_t)length, TEXT_BOX_ENTRY);
    if (index >= n)
        return 0;
    const uint64_t base = r->storyStart[story];
    uint64_t from = base + WordBytes_u32(plc + 4 * (size_t)index), to = base + WordBytes_u32(plc + 4 * ((size_t)index + 1));
    // A story shared by a chain of boxes: the break table parts it, each box showing its own part
    // from the part that starts the story on.
    const bool chained = WordBytes_u32(plc + 4 * ((size_t)n + 1) + (size_t)TEXT_BOX_ENTRY * index) > 1;
    const uint8_t *breaks = nullptr;
    size_t breaksLength = 0;
    bool parted = false;
    if (chained && chainPosition < 0xFFFF &&
        WordBytes_slice(&r->table, r->fib.fc[breakPair], r->fib.lcb[breakPair], &breaks, &breaksLength)) {
        const uint32_t parts = Word_plcCount((uint32_t)breaksLength, BREAK_ENTRY);
        const uint32_t first = WordBytes_u32(plc + 4 * (size_t)index);
        for (uint32_t k = 0; k < parts; k++) {
            if (WordBytes_u32(breaks + 4 * (size_t)k) != first)
                continue;
            // A position past the table's last part shows nothing.
            if ((uint64_t)k + chainPosition >= parts)
                return 0;
            const size_t part = (size_t)k + chainPosition;
            from = base + WordBytes_u32(breaks + 4 * part);
            to = base + WordBytes_u32(breaks + 4 * (part + 1));
            parted = true;
            break;
        }
    }
    // A box past the first of a chain the file does not part shows nothing: the first shows the
    // whole story, which would otherwise show once per box.
    if (!parted && chainPosition)
        return 0;
    // The story's last paragraph mark closes it and is not shown.
    if (to <= from + 1 || to > r->storyStart[story + 1])
        return 0;
    // Inner margins in EMU (914400 to the inch), 0.1 inch across and 0.05 inch down by default.
    auto margin = [&](uint32_t prop, int32_t fallback) {
        const OfficeArtProp *p = OfficeArt_findProp(prop, shape->props);
        return p ? (int32_t)((int64_t)p->value * 65536 / 914400) : fallback;
    };
    const int32_t left = margin(129, 6553), top = margin(130, 3276), right = margin(131, 6553), bottom = margin(132, 3276);
    int32_t x = rect[0], y = rect[1], w = rect[2], h = rect[3];
    if ((int64_t)left + right < w) {
        x += left;
        w -= left + right;
    }
    if ((int64_t)top + bottom < h) {
        y += top;
        h -= top + bottom;
    }
    Edr_StyleValue v;
    Edr_Style_clearHeader(&v);
    Edr_Style_initPair(&v, PROP_POSITION, EDR_STYLE_PAIR, x, -y);
    int rc = Edr_Obj_insertNewStyleChange(t->doc, node, EDR_POS_LAST_CHILD, nullptr, &v);
    Edr_Node *box = nullptr;
    if (!rc)
        rc = Edr_Obj_insertNewGroup(t->doc, node, EDR_POS_LAST_CHILD, WORD_EL_TEXT_BOX, &box);
    if (rc)
        return rc;
    ParagraphState saved;
    saveState(t, &saved);
    t->paragraph = t->paragraphParent = nullptr;
    t->fieldDepth = 0;
    t->fieldDepthWritten = 0;
    t->fieldData = 0;
    t->section = box;
    t->inTextBox = 1;
    rc = translateRange(t, (uint32_t)from, (uint32_t)(to - 1));
    const int closed = closeTable(t);
    rc = rc ? rc : closed;
    t->inTextBox = 0;
    restoreState(t, &saved);
    Edr_Obj_release(t->doc, box);
    (void)h;
    return rc;
}

int emitRun(WordTranslator *t, uint32_t a, uint32_t b, const WordChp &chp, uint32_t sectionEnd)
{
    char16_t *text = nullptr;
    size_t n = 0;
    int rc = Word_readText(t->reader, a, b, 0, &text, &n);
    if (rc)
        return rc;
    RunWriter w{t, 0, nullptr, text, 0};
    rc = runClass(t, chp, &w.cls);
    // A picture carries the field data the run started with: an embedded object's picture shows
    // in its field's result.
    const uint32_t fieldData = t->fieldData;
    // The text is rewritten in place: kept characters never outrun the ones read.
    for (size_t i = 0; i < n && !rc; i++) {
        char16_t c = text[i];
        // Special characters: pictures, drawn objects, note marks and the like show nothing
        // here; field marks and paragraph marks are handled as ordinary characters.
        if (chp.special && c == 1 && chp.picLocation != WORD_NO_PICTURE && showing(t)) {
            // The picture goes between the text before and after it; a broken one is left out.
            // An embedded object's own mark names its storage, not a picture: its field's
            // result holds the picture that shows it.
            rc = w.flush();
            w.close();
            if (chp.embedded)
                continue;
            WordPictureField field{fieldData, nullptr, 0, 0, t->fieldDepth};
            const int innermost = t->fieldDepth < WORD_MAX_FIELD_DEPTH ? t->fieldDepth : WORD_MAX_FIELD_DEPTH;
            if (innermost > 0) {
                const std::u16string &instruction = t->fieldInstruction[innermost - 1];
                field.instruction = instruction.empty() ? nullptr : instruction.data();
                field.instructionLength = instruction.size();
                field.type = t->fieldType[innermost - 1];
            }
            if (!rc && Word_inlinePicture(t->doc, t->paragraph, t->reader, chp.picLocation, WORD_EL_PICTURE,
                                          Word_drawingRuleCallback, t, &field) == 0)
                t->hasText = 1;
            continue;
        }
        if (chp.special && c == 8 && showing(t)) {
            rc = w.flush();
            w.close();
            if (!rc)
                rc = anchoredShape(t, (uint32_t)(a + i));
            continue;
        }
        if (chp.special && c <= 41 && c != 9 && c != 13 && c != 19 && c != 20 && c != 21 && c != 31 &&
            c != 32 && c != 17 && c != 18 && c != 13)
            continue;
        switch (c) {
        case 7:
            t->tbl.cellEnded = 1;
            break;
        case 13:
            break;
        case 12:
            if (a + i + 1 < sectionEnd)
                rc = w.splitParagraph();
            break;
        case 14:
            break;
        case 19:
            rc = w.flush();
            if (t->fieldDepth < WORD_MAX_FIELD_DEPTH) {
                t->fieldSeparated[t->fieldDepth] = 0;
                t->fieldType[t->fieldDepth] = fieldTypeAt(t, (uint32_t)(a + i));
                t->fieldInstruction[t->fieldDepth].clear();
            }
            t->fieldDepth++;
            break;
        case 20:
            rc = w.flush();
            if (t->fieldDepth > 0 && t->fieldDepth <= WORD_MAX_FIELD_DEPTH)
                t->fieldSeparated[t->fieldDepth - 1] = 1;
            // An embedded object's separator names the object's storage.
            if (t->fieldDepth > 0 && chp.embedded && chp.picLocation != WORD_NO_PICTURE)
                t->fieldData = chp.picLocation;
            break;
        case 21:
            rc = w.flush();
            if (t->fieldDepth > 0) {
                t->fieldDepth--;
                t->fieldDepthWritten = t->fieldDepth;
            }
            t->fieldData = 0;
            break;
        case 11:
            text[w.count++] = u'\n';
            t->hasText = 1;
            break;
        case 30: case 31:
            text[w.count++] = u'-';
            break;
        default:
            if (c < 0x20 && c != 9)
                break;
            // Symbol fonts are reached through the private-use code points of their glyphs.
            if (chp.font < t->symbolFonts.size() && t->symbolFonts[chp.font])
                c = (char16_t)(c | 0xF000);
            text[w.count++] = c;
        }
    }
    if (!rc)
        rc = w.flush();
    w.close();
    Pal_Mem_free(text);
    return rc;
}

int emitParagraphText(WordTranslator *t, uint32_t start, uint32_t end, uint32_t sectionEnd)
{
    uint32_t cp = start;
    int stalls = 0;
    while (cp < end) {
        if (Pal_Thread_isStopRequested())
            return WORD_STOPPED;
        uint32_t runEnd = end;
        if (Word_findRunEnd(t->reader, cp, end, &runEnd) || runEnd > end)
            runEnd = end;
        if (runEnd <= cp) {
            // A run that does not move is looked up again a few times before the rest is skipped.
            if (++stalls >= MAX_STALLS)
                return 0;
            continue;
        }
        stalls = 0;
        WordChp chp = t->paragraphChp;
        const uint8_t *list = nullptr;
        size_t length = 0;
        if (!Word_runPropertyList(t->reader, cp, &list, &length))
            applyList(t, list, length, &chp, nullptr);
        // Runs are cut at piece ends: each part is one stretch of bytes.
        while (cp < runEnd) {
            uint32_t piece = 0;
            int rc = Word_findPiece(t->reader, cp, &piece);
            if (rc)
                return rc;
            uint32_t stop = t->reader->pieces[piece].cpEnd;
            if (stop > runEnd || stop <= cp)
                stop = runEnd;
            WordChp part = chp;
            applyPieceModifier(t, cp, &part, nullptr);
            if ((rc = emitRun(t, cp, stop, part, sectionEnd)) != 0)
                return rc;
            cp = stop;
        }
    }
    return 0;
}

int finishParagraph(WordTranslator *t)
{
    int rc = 0;
    if (t->paragraph && !t->hasText) {
        static const char16_t nbsp = 0xA0;
        Edr_Node *group = nullptr;
        rc = newGroup(t, t->paragraph, WORD_EL_TEXT_GROUP, 0, &group);
        if (!rc)
            rc = Edr_Obj_insertNewText(t->doc, group, EDR_POS_LAST_CHILD, nullptr, &nbsp, 1);
        if (group)
            Edr_Obj_release(t->doc, group);
    }
    if (t->paragraph)
        Edr_Obj_release(t->doc, t->paragraph);
    t->paragraph = nullptr;
    return rc;
}

void symbolText(WordTranslator *t, const std::u16string &font, std::u16string *text)
{
    Charset_State state;
    Charset_resetState(&state);
    const int set = font == u"Wingdings" ? CHARSET_WINGDINGS : CHARSET_SYMBOL;
    Charset_Converter convert = Charset_findConverter(set, CHARSET_UTF16, &state, nullptr);
    if (!convert)
        return;
    std::u16string out;
    for (char16_t c : *text) {
        const uint8_t b = (uint8_t)(c & 0xFF);
        char16_t u = 0;
        size_t used = 0, made = 0;
        Charset_resetState(&state);
        if ((c & 0xFF00) == 0xF000 && !convert(&b, 1, (uint8_t *)&u, sizeof u, &used, &made, &state, t->reader->ctx) &&
            made == sizeof u)
            out += u;
        else
            out += c;
    }
    text->swap(out);
}

void releaseNode(WordTranslator *t, Edr_Node **n)
{
    if (*n)
        Edr_Obj_release(t->doc, *n);
    *n = nullptr;
}

// The rule of cell i of a row (k: the row's position kind): its display, width, padding,
// merge flags, background and borders.
void cellRule(RuleBuilder &b, const WordTap &tap, int i, int k)
{
    b.keyword(P_DISPLAY, K_TABLE_CELL);
    // The table's alignment places the table; the cells' text keeps its own paragraphs'.
    if (tap.justification)
        b.keyword(P_TEXT_ALIGN, K_LEFT);
    // The width between the cell's boundaries (none past the ones the row names).
    if (i < tap.cellCount) {
        const int32_t width = (int32_t)tap.boundaries[i + 1] - tap.boundaries[i];
        b.length(P_WIDTH, twipsToLength(width > 0 ? width : 0));
    }
    // The row's default cell padding, else half the gap between cells.
    const int16_t left = tap.paddingLeft >= 0 ? tap.paddingLeft : tap.gapHalf;
    const int16_t right = tap.paddingRight >= 0 ? tap.paddingRight : tap.gapHalf;
    b.length(P_PADDING_LEFT, twipsToLength(left));
    b.length(P_PADDING_RIGHT, twipsToLength(right));
    // Top and bottom padding only where the row gives it (a cell has none of its own).
    if (tap.paddingTop > 0)
        b.length(P_PADDING_TOP, twipsToLength(tap.paddingTop));
    if (tap.paddingBottom > 0)
        b.length(P_PADDING_BOTTOM, twipsToLength(tap.paddingBottom));
    if (i < WORD_MAX_CELLS) {
        const uint16_t flags = tap.cells[i].flags;
        if (flags & WORD_CELL_VMERGE_FIRST)
            b.keyword(P_VERTICAL_MERGE, K_MERGE_FIRST);
        else if (flags & WORD_CELL_VMERGED)
            b.keyword(P_VERTICAL_MERGE, K_MERGED);
        if (flags & WORD_CELL_FIRST_MERGED)
            b.keyword(P_HORIZONTAL_MERGE, K_MERGE_FIRST_H);
        else if (flags & WORD_CELL_MERGED)
            b.keyword(P_HORIZONTAL_MERGE, K_MERGED_H);
    }
    uint8_t rgba[4];
    if (Word_cellBackground(&tap, i, k, rgba))
        b.rgba(P_BACKGROUND, rgba);
    for (int side = 0; side < 4; side++)
        if (const WordBorder *border = Word_cellBorder(&tap, i, side, k))
            borderSide(b, side, *border);
}

int32_t spanOf(const WordTranslator *t, const SpanRecord &r)
{
    int32_t s = 1;
    bool own = false;
    for (int16_t x : t->tbl.lefts) {
        if (x > r.left && x < r.right)
            s++;
        own = own || x == r.left;
    }
    if (!own)
        s = s < 2 ? 0 : s - 1;
    return s;
}

// A cell's column span: one more than the table's distinct left edges strictly inside it, one
// less when its own left edge is not among them (spans under 2 write nothing); it goes into the
// cell's rule, which becomes the cell's class.
int resolveSpan(WordTranslator *t, const SpanRecord &r)
{
    int32_t s = spanOf(t, r);
    RuleBuilder &b = *r.rule;
    if (s >= 2)
        b.integer(P_COLUMN_SPAN, s);
    int cls = 0;
    int rc = classOf(t, b, &cls);
    if (!rc && cls)
        rc = Edr_Obj_addStyleClass(t->doc, r.cell, cls);
    return rc;
}

// Finishes the current row with the last completed row's layout: each cell's class, the cells'
// column spans kept for the table's end (at once once 200 wait), and the row's own class (its
// left edge and height). final: the table is being closed.
int finishRow(WordTranslator *t, int final)
{
    WordTableState &tb = t->tbl;
    if (!tb.row)
        return 0;
    WordTap &tap = tb.saved;
    const int k = Word_rowPositionKind(final, tb.rows, tap.autoFormat);
    int rc = 0;
    int i = 0;
    for (Edr_Node *cell = Edr_Obj_getFirstChild(t->doc, tb.row); cell && !rc;
         cell = Edr_Obj_getNextSibling(t->doc, cell), i++) {
        std::shared_ptr<RuleBuilder> b;
        try {
            b = std::make_shared<RuleBuilder>();
        } catch (...) {
            rc = WORD_NO_MEMORY;
            break;
        }
        cellRule(*b, tap, i, k);
        if (i >= tap.cellCount) {
            // Past the boundaries the row names: no span.
            int cls = 0;
            rc = classOf(t, *b, &cls);
            if (!rc && cls)
                rc = Edr_Obj_addStyleClass(t->doc, cell, cls);
            continue;
        }
        const SpanRecord r{cell, tap.boundaries[i], tap.boundaries[i + 1], b};
        if (tb.spans.size() < WordTableState::MAX_SPAN_RECORDS) {
            try {
                if (tb.lefts.size() < WORD_MAX_CELLS &&
                    std::find(tb.lefts.begin(), tb.lefts.end(), r.left) == tb.lefts.end())
                    tb.lefts.push_back(r.left);
                tb.spans.push_back(r);
            } catch (...) {
                rc = WORD_NO_MEMORY;
            }
        } else {
            rc = resolveSpan(t, r);
        }
    }
    if (!rc) {
        // A centred row is placed by its width alone.
        if (tap.justification == 1) {
            const int16_t shift = tap.boundaries[0];
            for (int b = 0; b <= tap.cellCount; b++)
                tap.boundaries[b] = (int16_t)(tap.boundaries[b] - shift);
        }
        RuleBuilder b;
        b.length(P_MARGIN_LEFT, twipsToLength(tap.boundaries[0]));
        int32_t height = tap.rowHeight;
        if (height < 0) {
            b.keyword(P_OVERFLOW, K_HIDDEN);
            height = -height;
        }
        if (height)
            b.length(P_HEIGHT, twipsToLength(height));
        int cls = 0;
        rc = classOf(t, b, &cls);
        if (!rc && cls)
            rc = Edr_Obj_addStyleClass(t->doc, tb.row, cls);
    }
    releaseNode(t, &tb.cell);
    releaseNode(t, &tb.row);
    tb.rowEndPending = 0;
    tb.cells = 0;
    return rc;
}

// Finishes the last row, gives each waiting cell its column span and the table its alignment.
int closeTable(WordTranslator *t)
{
    WordTableState &tb = t->tbl;
    int rc = 0;
    if (tb.table) {
        rc = finishRow(t, 1);
        for (size_t i = 0; i < tb.spans.size() && !rc; i++)
            rc = resolveSpan(t, tb.spans[i]);
        if (!rc) {
            static const uint16_t kAlign[3] = {K_LEFT, K_CENTER, K_RIGHT};
            RuleBuilder b;
            b.keyword(P_TEXT_ALIGN, tb.saved.justification < 3 ? kAlign[tb.saved.justification] : (uint16_t)K_NONE);
            int cls = 0;
            rc = classOf(t, b, &cls);
            if (!rc && cls)
                rc = Edr_Obj_addStyleClass(t->doc, tb.table, cls);
        }
    }
    releaseNode(t, &tb.cell);
    releaseNode(t, &tb.row);
    releaseNode(t, &tb.rowGroup);
    releaseNode(t, &tb.table);
    tb = WordTableState();
    return rc;
}

// The node a paragraph goes under: the section, or the cell of the table it is in. Tables
// inside tables are written into the cell of the outer one. Text past a row's 64th cell goes
// into its last cell.
int paragraphParent(WordTranslator *t, const WordPap &pap, Edr_Node **out)
{
    WordTableState &tb = t->tbl;
    *out = t->section;
    if (!pap.inTable)
        return closeTable(t);
    int rc = 0;
    if (!tb.table) {
        rc = newGroup(t, t->section, WORD_EL_TABLE, 0, &tb.table);
        if (!rc)
            rc = newGroup(t, tb.table, WORD_EL_TABLE_ROW_GROUP, 0, &tb.rowGroup);
    }
    if (!rc && tb.rowEndPending)
        rc = finishRow(t, 0);
    if (!rc && !tb.row) {
        rc = newGroup(t, tb.rowGroup, WORD_EL_TABLE_ROW, 0, &tb.row);
        tb.rows++;
        tb.cells = 0;
        tb.cellEnded = 1;
    }
    if (!rc && (tb.cellEnded || !tb.cell) && (tb.cells < WORD_MAX_CELLS || !tb.cell)) {
        releaseNode(t, &tb.cell);
        rc = newGroup(t, tb.row, WORD_EL_TABLE_CELL, 0, &tb.cell);
        tb.cells++;
    }
    tb.cellEnded = 0;
    if (!rc)
        *out = tb.cell;
    return rc;
}

int translateParagraph(WordTranslator *t, uint32_t start, uint32_t end, uint32_t sectionEnd)
{
    WordPap pap;
    Word_initPap(&pap);
    Word_initChp(&t->paragraphChp);
    WordTap tap;
    Word_initTap(&tap);
    {
        const uint8_t *list = nullptr;
        size_t length = 0;
        uint16_t istd = 0;
        if (!Word_paragraphPropertyList(t->reader, end - 1, &list, &length, &istd)) {
            Word_styleRecords(&t->styles, istd, &pap, &t->paragraphChp);
            Word_styleTableOpcodes(&t->styles, istd, &tap);
            applyList(t, list, length, nullptr, &pap, &tap);
        }
        applyPieceModifier(t, end - 1, nullptr, &pap, &tap);
        // The paragraph mark's formatting is that of the style the lists left the paragraph in.
        if (pap.style != istd)
            Word_styleRecords(&t->styles, pap.style, nullptr, &t->paragraphChp);
    }
    // The mark that ends a table row holds no text of its own but the row's layout; the next
    // paragraph of the table finishes the row and starts a new one.
    if (pap.rowEnd) {
        if (t->tbl.table) {
            t->tbl.cellEnded = 1;
            t->tbl.rowEndPending = 1;
            t->tbl.saved = tap;
        }
        return 0;
    }
    WordChp numberChp = t->paragraphChp;
    std::u16string number;
    int rc = 0;
    if (pap.ilfo) {
        try {
            rc = Word_numberParagraph(&t->lists, pap.ilfo, pap.ilvl, &pap, &numberChp, &number);
        } catch (...) {
            rc = WORD_NO_MEMORY;
        }
    }
    if (!rc)
        rc = paragraphParent(t, pap, &t->paragraphParent);
    if (!rc)
        rc = paragraphClass(t, pap, &t->paragraphClass);
    if (!rc)
        rc = newGroup(t, t->paragraphParent, WORD_EL_PARAGRAPH, t->paragraphClass, &t->paragraph);
    t->hasText = 0;
    // A paragraph that starts a new page begins with the break (layout ignores one at the top of
    // a page); table cells, headers, footers and text boxes do not break pages.
    if (!rc && pap.pageBreakBefore && !pap.inTable && !t->inHeader && !t->inTextBox) {
        Edr_Node *brk = nullptr;
        rc = newGroup(t, t->paragraph, WORD_EL_PAGE_BREAK, 0, &brk);
        if (brk)
            Edr_Obj_release(t->doc, brk);
    }
    // A number set in a symbol font is read through that font's character set. A bullet whose
    // font is not one of those (a font the file names otherwise, or none given for the label)
    // still holds the symbol font's own codes: they are read as Symbol's, the font writers give
    // bullets by default, instead of being left as codes no text font draws.
    if (!rc && !number.empty()) {
        if (numberChp.font < t->fonts.size() && t->symbolFonts[numberChp.font])
            symbolText(t, t->fonts[numberChp.font], &number);
        else
            symbolText(t, u"Symbol", &number);
    }
    // The list number goes first, as a run of its own in its own formatting.
    if (!rc && !number.empty()) {
        int cls = 0;
        Edr_Node *group = nullptr;
        rc = runClass(t, numberChp, &cls);
        if (!rc)
            rc = newGroup(t, t->paragraph, WORD_EL_TEXT_GROUP, cls, &group);
        if (!rc)
            rc = Edr_Obj_insertNewText(t->doc, group, EDR_POS_LAST_CHILD, nullptr, number.data(), number.size());
        if (group)
            Edr_Obj_release(t->doc, group);
        t->hasText = 1;
    }
    if (!rc)
        rc = emitParagraphText(t, start, end, sectionEnd);
    const int done = finishParagraph(t);
    return rc ? rc : done;
}

int translateRange(WordTranslator *t, uint32_t start, uint32_t end)
{
    while (start < end) {
        uint32_t paraEnd = 0;
        if (Word_findParagraphEnd(t->reader, start, end, &paraEnd) || paraEnd <= start)
            break;
        int rc = translateParagraph(t, start, paraEnd, end);
        if (rc)
            return rc;
        start = paraEnd;
    }
    return 0;
}

// What a section's own property list says about its page and its headers and footers: the page's
// size, margins, borders, columns and page-number format, whether its first page has a header and
// footer of its own (title page) and, in Word 6/95 files, which of its six stories the file
// holds. Twips; Word's defaults.
struct SectionHeaders {
    enum { MAX_COLUMNS = 80 };
    uint8_t titlePage = 0;
    uint8_t storyMask = 0;
    uint8_t pageNumberFormat = 0; /* 0 decimal, 1 and 2 upper and lower roman, 3 and 4 letters */
    int32_t headerDistance = 720; /* from the page's top edge to the header */
    int32_t footerDistance = 720; /* from the page's bottom edge to the footer */
    uint32_t pageWidth = 12240, pageHeight = 15840;
    uint32_t left = 1800, right = 1800;
    int32_t top = 1440, bottom = 1440; /* a negative one is exact */
    uint32_t borders[4] = {0, 0, 0, 0}; /* top, left, bottom, right in the 4-byte form (0: none) */
    uint16_t extraColumns = 0; /* columns less one */
    uint8_t evenlySpaced = 1, lineBetween = 0;
    uint16_t columnGap = 720;
    uint16_t columnWidths[MAX_COLUMNS] = {}, columnGaps[MAX_COLUMNS] = {};
};

SectionHeaders sectionHeaders(const WordReader *r, uint32_t s)
{
    enum {
        SPRM_TITLE_PAGE = 0x300A, SPRM_HEADER_MASK = 0x3014, SPRM_HEADER_DISTANCE = 0xB017, SPRM_FOOTER_DISTANCE = 0xB018,
        SPRM_PAGE_WIDTH = 0xB01F, SPRM_PAGE_HEIGHT = 0xB020, SPRM_LEFT = 0xB021, SPRM_RIGHT = 0xB022, SPRM_TOP = 0x9023,
        SPRM_BOTTOM = 0x9024, SPRM_PAGE_NUMBER_FORMAT = 0x300E, SPRM_EVENLY_SPACED = 0x3005, SPRM_LINE_BETWEEN = 0x3019,
        SPRM_EXTRA_COLUMNS = 0x500B, SPRM_COLUMN_GAP = 0x900C, SPRM_COLUMN_WIDTH = 0xF203, SPRM_COLUMN_SPACE = 0xF204,
        SPRM_BORDER_TOP = 0x702B, SPRM_BORDER_RIGHT = 0x702E
    };
    SectionHeaders h;
    const uint8_t *plc = nullptr;
    size_t length = 0;
    if (!WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_SECTIONS], r->fib.lcb[WORD_PAIR_SECTIONS], &plc, &length))
        return h;
    const uint32_t n = Word_plcCount((uint32_t)length, SECTION_ENTRY);
    if (s >= n)
        return h;
    // Each opcode of a list (Word 97 codes) into the record.
    auto walk = [&h](const uint8_t *list, size_t size) {
        for (size_t pos = 0; pos + 2 <= size;) {
            const uint16_t code = WordBytes_u16(list + pos);
            pos += 2;
            const int operand = Word_sprmOperandSize(code, list + pos, size - pos);
            if (operand < 0)
                break;
            if (operand >= 1 && code == SPRM_TITLE_PAGE)
                h.titlePage = list[pos];
            else if (operand >= 1 && code == SPRM_HEADER_MASK)
                h.storyMask = list[pos];
            else if (operand >= 1 && code == SPRM_PAGE_NUMBER_FORMAT)
                h.pageNumberFormat = list[pos];
            else if (operand >= 1 && code == SPRM_EVENLY_SPACED)
                h.evenlySpaced = list[pos];
            else if (operand >= 1 && code == SPRM_LINE_BETWEEN)
                h.lineBetween = list[pos];
            else if (operand >= 4 && code >= SPRM_BORDER_TOP && code <= SPRM_BORDER_RIGHT)
                h.borders[code - SPRM_BORDER_TOP] = WordBytes_u32(list + pos);
            else if (operand >= 3 && (code == SPRM_COLUMN_WIDTH || code == SPRM_COLUMN_SPACE)) {
                // A column past the record's 80 is dropped.
                const uint8_t i = list[pos];
                if (i < SectionHeaders::MAX_COLUMNS)
                    (code == SPRM_COLUMN_WIDTH ? h.columnWidths : h.columnGaps)[i] = WordBytes_u16(list + pos + 1);
            } else if (operand >= 2) {
                const uint16_t v = WordBytes_u16(list + pos);
                switch (code) {
                case SPRM_HEADER_DISTANCE: h.headerDistance = v; break;
                case SPRM_FOOTER_DISTANCE: h.footerDistance = v; break;
                case SPRM_PAGE_WIDTH: h.pageWidth = v; break;
                case SPRM_PAGE_HEIGHT: h.pageHeight = v; break;
                case SPRM_LEFT: h.left = v; break;
                case SPRM_RIGHT: h.right = v; break;
                case SPRM_TOP: h.top = (int16_t)v; break;
                case SPRM_BOTTOM: h.bottom = (int16_t)v; break;
                case SPRM_EXTRA_COLUMNS: h.extraColumns = v; break;
                case SPRM_COLUMN_GAP: h.columnGap = v; break;
                default: break;
                }
            }
            pos += (size_t)operand;
        }
    };
    // A Word 6/95 list is read as the Word 97 list it means.
    uint8_t converted[1024];
    auto walkOwnVersion = [&](const uint8_t *list, size_t size) {
        if (r->fib.ident != WORD_IDENT_97) {
            size = Word_convertWord6Sprms(list, size < sizeof converted / 2 ? size : sizeof converted / 2, converted,
                                          sizeof converted);
            list = converted;
        }
        walk(list, size);
    };
    const uint8_t *entry = plc + 4 * ((size_t)n + 1) + (size_t)SECTION_ENTRY * s;
    const uint32_t fc = WordBytes_u32(entry + 2);
    const uint8_t *list = nullptr;
    size_t size = 0;
    if (fc != 0xFFFFFFFFu && WordBytes_slice(&r->main, (int64_t)fc, 2, &list, &size)) {
        // The list's length word, then its bytes; a list running past the stream is read to its end.
        size = WordBytes_u16(list);
        list += 2;
        const size_t room = r->main.size - fc - 2;
        walkOwnVersion(list, size > room ? room : size);
    }
    // A fast save may leave the section's changes in a property group the modifier of the piece
    // holding its last CP names (one-opcode modifiers never name section opcodes).
    const uint32_t last = WordBytes_u32(plc + 4 * ((size_t)s + 1));
    uint32_t piece = 0;
    if ((r->fib.flags & WORD_FLAG_COMPLEX) && last > 0 && !Word_findPiece(r, last - 1, &piece) && piece < r->pieceCount &&
        (r->pieces[piece].prm & 1) && (uint32_t)(r->pieces[piece].prm >> 1) < r->propGroupCount) {
        const uint8_t *group = r->propGroups[r->pieces[piece].prm >> 1];
        walkOwnVersion(group + 2, WordBytes_u16(group));
    }
    return h;
}

// The CPs [from, to) of file story k of section s alone (file order: even header, odd header,
// even footer, odd footer, first-page header and footer), its closing paragraph mark left out;
// false when the section has none of its own (an empty range: it keeps the earlier section's).
// Word 97 keeps six entries for every section after six of note separators; Word 6/95 keeps only
// the stories that exist, named by each section's story mask, after the note separators the
// document's own mask names.
bool sectionStory(const WordTranslator *t, uint32_t s, uint32_t k, uint32_t word6Base, uint32_t *from, uint32_t *to)
{
    const WordReader *r = t->reader;
    if (r->fib.ccp[2] <= 0)
        return false;
    const uint8_t *plc = nullptr;
    size_t length = 0;
    if (!WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_HEADERS], r->fib.lcb[WORD_PAIR_HEADERS], &plc, &length) || length < 8)
        return false;
    const uint32_t cps = (uint32_t)(length / 4);
    const uint32_t base = r->storyStart[2], limit = r->storyStart[3];
    uint64_t i;
    if (r->fib.ident == WORD_IDENT_97) {
        i = 6 + 6 * (uint64_t)s + k;
    } else {
        const uint8_t mask = sectionHeaders(r, s).storyMask;
        if (!(mask & (1u << k)))
            return false;
        i = (uint64_t)word6Base + Pal_popCount(mask & ((1u << k) - 1));
    }
    if (i + 1 >= cps)
        return false;
    const uint32_t a = WordBytes_u32(plc + 4 * i), b = WordBytes_u32(plc + 4 * (i + 1));
    if (b <= a || (uint64_t)base + b > limit)
        return false;
    *from = base + a;
    *to = base + b - 1;
    return true;
}

// Story slot j of a section (0 even-page header, 1 even-page footer, 2 odd-page header, 3
// odd-page footer, 4 first-page header, 5 first-page footer): a story of its own becomes the
// document's shared group of a new number (variant 0 for headers, 1 for footers), a "section"
// whose top or bottom margin is the header or footer distance and whose side margins are the
// page's, and the slot takes the number;
// without one the slot keeps the number an earlier section gave it.
int translateStory(WordTranslator *t, uint32_t section, int j, const SectionHeaders &h)
{
    static const uint8_t kFileStory[6] = {0, 2, 1, 3, 4, 5};
    uint32_t from = 0, to = 0;
    if (!sectionStory(t, section, kFileStory[j], t->word6StoryBase, &from, &to))
        return 0;
    const bool footer = (j & 1) != 0;
    const int32_t number = ++t->nextStory;
    Edr_Node *group = nullptr;
    int rc = Edr_Doc_getSharedGroup(t->doc, number, footer ? 1 : 0, &group);
    if (rc)
        return rc;
    // Page layout lays headers and footers out across the whole page; Word keeps them between
    // the page's side margins, as the text.
    const int32_t distance = footer ? h.footerDistance : h.headerDistance;
    {
        RuleBuilder b;
        if (distance)
            b.length(footer ? P_MARGIN_BOTTOM : P_MARGIN_TOP, twipsLength(distance));
        if (h.left)
            sideMargin(b, P_MARGIN_LEFT, h.left, h.pageWidth);
        if (h.right)
            sideMargin(b, P_MARGIN_RIGHT, h.right, h.pageWidth);
        int cls = 0;
        rc = classOf(t, b, &cls);
        if (!rc)
            rc = applyClass(t, group, WORD_EL_SECTION, cls);
    }
    if (!rc) {
        t->storyNumbers[j] = number;
        Edr_Node *outer = t->section;
        t->section = group;
        t->fieldDepth = 0;
        t->fieldDepthWritten = 0;
        t->fieldData = 0;
        t->inHeader = 1;
        t->headerDistance = h.headerDistance;
        rc = translateRange(t, from, to);
        t->inHeader = 0;
        const int closed = closeTable(t);
        rc = rc ? rc : closed;
        t->section = outer;
    }
    Edr_Obj_release(t->doc, group);
    return rc;
}

// The page's borders, top, left, bottom and right, each as its style, colour and width: a line
// style Word has no keyword for, no border (0xFFFF) or one of all zeros writes nothing.
void pageBorders(RuleBuilder &b, const SectionHeaders &h)
{
    for (int side = 0; side < 4; side++) {
        const uint8_t bytes[4] = {(uint8_t)h.borders[side], (uint8_t)(h.borders[side] >> 8),
                                  (uint8_t)(h.borders[side] >> 16), (uint8_t)(h.borders[side] >> 24)};
        borderSide(b, side, Word_border4(bytes));
    }
}

// More than one column: the column list (flags: bit 0 evenly spaced, bit 1 a line between).
// Evenly spaced columns share what the margins leave after the gaps; the last has no gap.
int columns(RuleBuilder &b, const SectionHeaders &h)
{
    const int n = h.extraColumns < SectionHeaders::MAX_COLUMNS ? h.extraColumns : SectionHeaders::MAX_COLUMNS - 1;
    if (n == 0)
        return 0;
    ColumnList *list = nullptr;
    if (ColumnList_create(&list, n + 1, (h.evenlySpaced ? 1u : 0u) | (h.lineBetween ? 2u : 0u), 0))
        return b.rc = WORD_NO_MEMORY;
    int64_t even = ((int64_t)h.pageWidth - h.left - h.right - (int64_t)n * h.columnGap) / (n + 1);
    if (even < 0)
        even = 0;
    for (int i = 0; i <= n; i++) {
        if (h.evenlySpaced)
            ColumnList_setColumn(list, i, twipsLength(even), i < n ? twipsLength(h.columnGap) : 0);
        else
            ColumnList_setColumn(list, i, twipsLength(h.columnWidths[i]), twipsLength(h.columnGaps[i]));
    }
    b.columns(list);
    Style_freeColumnList(list);
    return b.rc;
}

// The section's page: its size, margins, borders and columns, in slots 116-118 (first, even and
// odd page headers) and 119-121 (the footers) the numbers of the shared groups page layout finds
// them by, and its page-number format. Without a title page the first page shows the odd-page
// stories; without facing pages so do the even pages. Zero values write nothing.
int sectionRule(WordTranslator *t, const SectionHeaders &h, RuleBuilder &b)
{
    enum { PROP_WIDTH = 90, PROP_HEIGHT = 44, SLOT_FIRST_HEADER = 116 };
    int32_t n[6];
    memcpy(n, t->storyNumbers, sizeof n);
    if (!h.titlePage)
        n[4] = n[2], n[5] = n[3];
    if (!(t->reader->dopFlags0 & 1))
        n[0] = n[2], n[1] = n[3];
    // The slot of each story slot: even header 117, even footer 120, odd 118 and 121, first 116 and 119.
    static const uint8_t kSlot[6] = {1, 4, 2, 5, 0, 3};
    const struct { int property; int64_t twips; } lengths[] = {
        {PROP_WIDTH, h.pageWidth}, {PROP_HEIGHT, h.pageHeight}, {P_MARGIN_TOP, h.top}, {P_MARGIN_BOTTOM, h.bottom}};
    for (const auto &l : lengths)
        if (l.twips)
            b.length(l.property, twipsLength(l.twips));
    if (h.left)
        sideMargin(b, P_MARGIN_LEFT, h.left, h.pageWidth);
    if (h.right)
        sideMargin(b, P_MARGIN_RIGHT, h.right, h.pageWidth);
    pageBorders(b, h);
    columns(b, h);
    for (int j = 0; j < 6; j++)
        if (n[j])
            b.integer(SLOT_FIRST_HEADER + kSlot[j], n[j]);
    if (h.pageNumberFormat)
        b.keyword(P_PAGE_NUMBER_FORMAT, pageNumberKeyword(h.pageNumberFormat));
    return b.rc;
}

int translateSection(WordTranslator *t, uint32_t index, uint32_t start, uint32_t end)
{
    const SectionHeaders h = sectionHeaders(t->reader, index);
    // The page numbers of the section's text and of its headers and footers.
    t->pageNumberFormat = h.pageNumberFormat;
    t->sectionLeft = h.left;
    int rc = 0;
    for (int j = 0; j < 6 && !rc; j++)
        rc = translateStory(t, index, j, h);
    // Word 6/95: the next section's stories follow this one's.
    t->word6StoryBase += (uint32_t)Pal_popCount(h.storyMask & 0x3F);
    if (rc)
        return rc;
    // Sections of one page setup and the same stories share a class.
    int cls = 0;
    {
        RuleBuilder b;
        rc = sectionRule(t, h, b);
        if (!rc)
            rc = classOf(t, b, &cls);
    }
    if (rc)
        return rc;
    rc = newGroup(t, t->root, h.extraColumns ? WORD_EL_COLUMN_SECTION : WORD_EL_SECTION, cls, &t->section);
    if (rc)
        return rc;
    t->fieldDepth = 0;
    t->fieldDepthWritten = 0;
    t->fieldData = 0;
    if (!rc)
        rc = translateRange(t, start, end);
    const int closed = closeTable(t);
    rc = rc ? rc : closed;
    Edr_Obj_release(t->doc, t->section);
    t->section = nullptr;
    return rc;
}

} // namespace

int Word_createTranslator(Edr_Doc *doc, Edr_Node *root, WordReader *reader, WordTranslator **out)
{
    *out = nullptr;
    auto *t = new (std::nothrow) WordTranslator();
    if (!t)
        return WORD_NO_MEMORY;
    t->doc = doc;
    t->root = root;
    t->reader = reader;
    t->nextClass = WORD_FIRST_CLASS;
    // Word 6/95: the note separators' stories come first.
    t->word6StoryBase = (uint32_t)Pal_popCount(reader->dopHeaderFlags & 0xE0);
    int loaded = Word_loadStyles(reader, &t->styles);
    if (!loaded)
        loaded = Word_loadFonts(reader, &t->fonts);
    if (!loaded)
        loaded = Word_loadLists(reader, &t->lists);
    if (loaded) {
        Word_freeTranslator(t);
        return loaded;
    }
    try {
        for (const std::u16string &name : t->fonts)
            t->symbolFonts.push_back(name == u"Symbol" || name == u"Wingdings");
    } catch (...) {
        Word_freeTranslator(t);
        return WORD_NO_MEMORY;
    }
    const uint8_t *fields = nullptr;
    size_t fieldBytes = 0;
    if (WordBytes_slice(&reader->table, reader->fib.fc[PAIR_MAIN_FIELDS], reader->fib.lcb[PAIR_MAIN_FIELDS], &fields,
                        &fieldBytes)) {
        t->fieldPlc = fields;
        t->fieldCount = Word_plcCount((uint32_t)fieldBytes, FIELD_ENTRY);
    }
    if (WordBytes_slice(&reader->table, reader->fib.fc[PAIR_HEADER_FIELDS], reader->fib.lcb[PAIR_HEADER_FIELDS], &fields,
                        &fieldBytes)) {
        t->headerFieldPlc = fields;
        t->headerFieldCount = Word_plcCount((uint32_t)fieldBytes, FIELD_ENTRY);
    }
    // Column lists are records the style values copy and free through layout's handlers.
    StyleValues_installPayloadOps();
    Atom_Table *atoms = Atom_createTable(kElementNames);
    if (!atoms) {
        delete t;
        return WORD_NO_MEMORY;
    }
    Edr_Doc_setAtomTable(doc, atoms);
    int rc = Edr_Obj_setElementType(doc, root, WORD_EL_DOCUMENT);
    if (!rc)
        rc = Edr_StyleSheet_create(reader->ctx, ORIGIN_DOCUMENT, &t->sheet);
    if (!rc)
        rc = Edr_Doc_addStyleSheet(doc, t->sheet);
    if (!rc)
        rc = addDefaultRules(t);
    if (!rc)
        rc = loadDrawings(t);
    if (rc) {
        Word_freeTranslator(t);
        return rc;
    }
    *out = t;
    return 0;
}

void Word_freeTranslator(WordTranslator *t)
{
    if (!t)
        return;
    if (t->mainShapes)
        OfficeArt_freeShapeListAndBlips(t->art, t->mainShapes);
    if (t->headerShapes)
        OfficeArt_freeShapeListAndBlips(t->art, t->headerShapes);
    if (t->art)
        OfficeArt_destroy(t->art);
    if (t->sheet)
        Edr_StyleSheet_release(t->sheet);
    Word_freeStyles(&t->styles);
    delete t;
}

int Word_translatorClassCount(const WordTranslator *t) { return t->nextClass - WORD_FIRST_CLASS; }

int Word_translateSections(WordTranslator *t)
{
    const WordReader *r = t->reader;
    const uint32_t mainEnd = r->storyStart[1];
    const uint8_t *plc = nullptr;
    size_t length = 0;
    uint32_t n = 0;
    if (WordBytes_slice(&r->table, r->fib.fc[WORD_PAIR_SECTIONS], r->fib.lcb[WORD_PAIR_SECTIONS], &plc, &length))
        n = Word_plcCount((uint32_t)length, SECTION_ENTRY);
    // A file without a usable section table is one section.
    if (!n)
        return translateSection(t, 0, 0, mainEnd);
    uint32_t done = 0;
    for (uint32_t i = 0; i < n && done < mainEnd; i++) {
        uint32_t end = WordBytes_u32(plc + 4 * (i + 1));
        if (end > mainEnd || i + 1 == n)
            end = mainEnd;
        if (end <= done) {
            // A section without text (a damaged file) shows nothing, but a Word 6/95 section's
            // stories still come before the next section's.
            t->word6StoryBase += (uint32_t)Pal_popCount(sectionHeaders(r, i).storyMask & 0x3F);
            continue;
        }
        int rc = translateSection(t, i, done, end);
        if (rc)
            return rc;
        done = end;
    }
    return 0;
}
