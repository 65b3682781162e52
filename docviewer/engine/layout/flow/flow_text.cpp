// Text runs: the characters of one text node placed on the current line, white space collapsed
// or kept, broken at the line's right edge at break opportunities.
#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

#include <QChar>

#include "edr_doc.h"
#include "background.h"
#include "flow.h"
#include "linebreak.h"
#include "listnumber.h"
#include "pal_mem.h"

namespace {

bool isSpace(char16_t c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }
bool isBreakChar(char16_t c) { return c == 10 || c == 13 || c == 11; }
bool isThaiMark(char16_t c) { return c == 0x0E31 || (c >= 0x0E33 && c <= 0x0E3A) || c == 0x0E45 || (c >= 0x0E47 && c <= 0x0E4E); }

uint32_t weightIndex(int kw)
{
    switch (kw) {
    case KW_100: return 0;
    case KW_200: return 1;
    case KW_300: return 2;
    case KW_500: return 4;
    case KW_600: return 5;
    case KW_700: case KW_BOLD: return 6;
    case KW_800: return 7;
    case KW_900: return 8;
    default: return 3;
    }
}

// The end of the unbreakable piece that starts at pos (at least one character; Thai marks stay
// with the character before them).
int32_t pieceEnd(const char16_t *chunk, int32_t pos, int32_t end)
{
    size_t q = 0;
    LineBreak_findNext(chunk + pos, &q);
    if (q == 0)
        q = 1;
    int32_t e = pos + (int32_t)q;
    while (e < end && isThaiMark(chunk[e]))
        e++;
    return e > end ? end : e;
}

// Where a word too long for an empty line is cut, given the fit characters of it that fit: after
// the last hyphen among them that joins two parts of the word (not a minus before a digit, nor a
// leading dash), else before the last no-break space among them (skip is then 1: the space ends
// the line and is not shown), else after all of them.
int32_t emergencyCut(const char16_t *word, int32_t fit, int32_t *skip)
{
    *skip = 0;
    auto isAlnum = [](char16_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0; };
    for (int32_t k = fit; k >= 2; k--) {
        const char16_t c = word[k - 1];
        if ((c == '-' || c == 0x2010) && isAlnum(word[k - 2]) && !(word[k] >= '0' && word[k] <= '9'))
            return k;
    }
    for (int32_t k = fit; k >= 1; k--)
        if (word[k] == 0xA0 || word[k] == 0x202F) {
            *skip = 1;
            return k;
        }
    return fit;
}

} // namespace

int Layout_fontSpecFromStyle(Layout *L, LayoutStyle *style, FontSpec *out)
{
    const LayoutStyleOps *ops = L->ops;
    memset(out, 0, sizeof *out);
    out->style = weightIndex(LStyle_keyword(ops, style, PROP_FONT_WEIGHT, KW_NORMAL));
    if (LStyle_keyword(ops, style, PROP_FONT_VARIANT, KW_NORMAL) == KW_SMALL_CAPS)
        out->style |= FONTSPEC_SMALL_CAPS;
    int slant = LStyle_keyword(ops, style, PROP_FONT_STYLE, KW_NORMAL);
    out->style |= slant == KW_ITALIC ? FONTSPEC_ITALIC : slant == KW_OBLIQUE ? FONTSPEC_OBLIQUE : 0;
    out->flags = FONTSPEC_FLAGS_DEFAULT;
    int deco = LStyle_keyword(ops, style, PROP_TEXT_DECORATION, KW_NONE);
    out->flags |= deco == KW_UNDERLINE ? FONTSPEC_UNDERLINE : deco == KW_OVERLINE ? FONTSPEC_OVERLINE
                                                          : deco == KW_LINE_THROUGH ? FONTSPEC_LINE_THROUGH : 0;
    if (LStyle_keyword(ops, style, PROP_DIRECTION, KW_LTR) == KW_RTL)
        out->flags |= FONTSPEC_RTL;
    int ws = LStyle_keyword(ops, style, PROP_WHITE_SPACE, KW_NORMAL);
    if (ws == KW_PRE || ws == KW_PRE_WRAP)
        out->flags &= ~(uint32_t)FONTSPEC_COLLAPSE;
    // Size in 16.16 points: the font size (1/65536 inch) x 72; 16 points when unknown.
    LayoutUnit size = LStyle_fontSize(ops, style);
    int64_t pt = (int64_t)size * 72;
    if (pt <= 0)
        pt = 8 << 16;
    out->size = Layout_saturate(pt);
    int va = LStyle_keyword(ops, style, PROP_VERTICAL_ALIGN, KW_BASELINE);
    if (va == KW_SUB || va == KW_SUPER)
        out->size = (int32_t)((int64_t)out->size * 39322 / 65536);
    out->letterSpacing = LStyle_lengthOr(ops, style, PROP_LETTER_SPACING, 0, 0);
    out->wordSpacing = LStyle_lengthOr(ops, style, PROP_WORD_SPACING, 0, 0);
    out->underlines = 1;
    out->continuous = 1;
    // The engine's underline kinds (documents' own underlines): double draws two lines, words
    // only leaves the spaces bare; dotted, dashed, thick and wavy ones are drawn as one line.
    const int kind = LStyle_keyword(ops, style, PROP_UNDERLINE_KIND, KW_NONE);
    if (kind > 0) {
        out->flags |= FONTSPEC_UNDERLINE;
        if (kind == KW_DOUBLE || kind == KW_UNDERLINE_DOUBLE)
            out->underlines = 2;
        else if (kind == KW_UNDERLINE_WORDS)
            out->continuous = 0;
    }
    const Edr_StyleValue *fam = ops->value(style, PROP_FONT_FAMILY);
    if (fam && fam->type == EDR_STYLE_STRING && fam->v1) {
        const char16_t *t = (const char16_t *)fam->v1;
        for (int i = 0; i < FONTSPEC_FAMILY_MAX && t[i]; i++)
            out->family[i] = t[i];
    }
    return 0;
}

int Layout_skipLineBreak(const char16_t *text, int32_t count, int32_t *offset)
{
    int32_t i = *offset;
    if (i >= count || !isBreakChar(text[i]))
        return 0;
    if (i + 1 < count && ((text[i] == 13 && text[i + 1] == 10) || (text[i] == 10 && text[i + 1] == 13)))
        *offset = i + 2;
    else
        *offset = i + 1;
    return 1;
}

namespace {

// Whether a character continues a word for capitalizing: letters, digits, their marks and the
// joining underscore; an apostrophe or a full stop only between two of those ("don't", "e.g").
bool isWordChar(char32_t c)
{
    return c == u'_' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
}

bool isWordJoiner(char32_t c) { return c == u'\'' || c == 0x2019 || c == u'.'; }

// A character mapped on its own (simple case mapping): the count of UTF-16 units never changes,
// so every character keeps its node offset for hits and selections.
template <typename Map> void mapAt(char16_t *chars, int32_t count, int32_t i, Map map)
{
    if (QChar::isHighSurrogate(chars[i]) && i + 1 < count && QChar::isLowSurrogate(chars[i + 1])) {
        const char32_t mapped = map(QChar::surrogateToUcs4(chars[i], chars[i + 1]));
        if (QChar::requiresSurrogates(mapped)) {
            chars[i] = QChar::highSurrogate(mapped);
            chars[i + 1] = QChar::lowSurrogate(mapped);
        }
    } else if (!QChar::isSurrogate(chars[i])) {
        const char32_t mapped = map((char32_t)chars[i]);
        if (!QChar::requiresSurrogates(mapped))
            chars[i] = (char16_t)mapped;
    }
}

char32_t codeAt(const char16_t *chars, int32_t count, int32_t i)
{
    if (QChar::isHighSurrogate(chars[i]) && i + 1 < count && QChar::isLowSurrogate(chars[i + 1]))
        return QChar::surrogateToUcs4(chars[i], chars[i + 1]);
    return chars[i];
}

} // namespace

void Layout_transformText(int transform, char16_t *chars, int32_t count, char16_t before, char16_t beforeThat)
{
    if (!chars || count <= 0)
        return;
    if (transform == KW_UPPERCASE || transform == KW_LOWERCASE) {
        for (int32_t i = 0; i < count; i++)
            mapAt(chars, count, i, [transform](char32_t c) -> char32_t {
                return transform == KW_UPPERCASE ? QChar::toUpper(c) : QChar::toLower(c);
            });
        return;
    }
    if (transform != KW_CAPITALIZE)
        return;
    // The first letter of every word in title case; the rest stay as written. The two characters
    // before the text (0: none) tell whether it starts inside a word.
    char32_t prev = before, prevPrev = beforeThat;
    for (int32_t i = 0; i < count; i++) {
        const char32_t c = codeAt(chars, count, i);
        const bool inWord = isWordChar(prev) || (isWordJoiner(prev) && isWordChar(prevPrev));
        if (!inWord && QChar::isLetter(c))
            mapAt(chars, count, i, [](char32_t x) -> char32_t { return QChar::toTitleCase(x); });
        prevPrev = prev;
        prev = c;
        if (QChar::requiresSurrogates(c))
            i++;
    }
}

namespace {

// Line ascent and descent of a font under a line height (0: normal).
void strut(FontEntry *f, LayoutUnit lineHeight, LayoutUnit *ascent, LayoutUnit *descent,
           const LayoutStyleOps *ops = nullptr, const LayoutStyle *style = nullptr)
{
    LayoutUnit a = f->ascent, d = f->descent;
    if (lineHeight < 0 && ops && LStyle_lineSpacing(ops, style, &a, &d)) {
        // The word processor's spacing stands in for a line height. Lines closer than single
        // are cut once, for the whole line, by its paragraph (the items keep their own height).
        if (a < f->ascent) {
            a = f->ascent;
            d = f->descent;
        }
    } else if (lineHeight > 0) {
        // A line height below the font's own height (a compact list's 80 %) spreads nothing: the
        // next line would start inside this one's descenders, and the two lines' boxes overlap.
        LayoutUnit leading = Layout_sub(lineHeight, Layout_add(a, d));
        if (leading < 0)
            leading = 0;
        LayoutUnit half = leading / 2;
        a = Layout_add(a, half);
        d = Layout_add(d, Layout_sub(leading, half));
    }
    *ascent = a;
    *descent = d;
}

enum { TAB_ALIGN_LEFT = 0, TAB_ALIGN_CENTRE = 1, TAB_ALIGN_RIGHT = 2, TAB_ALIGN_DECIMAL = 3, TAB_ALIGN_BAR = 4 };

enum { TAB_LEADER_NONE = 0, TAB_LEADER_DOTS = 1, TAB_LEADER_HYPHENS = 2, TAB_LEADER_LINE = 3, TAB_LEADER_HEAVY = 4 };

// A word processor's tab stops (engine property 105: positions from the tab origin, 103, or in a
// table cell from the cell's text edge, each with its alignment in bits 0-2 and its leader in
// bits 3-5) and its default tab interval (102). The
// advance of a tab at x whose following text (up to the next tab or line break, in this run) is
// rest, and the leader that fills it; 0 when the style has neither stops nor interval, so the
// plain rule applies.
int tabStopAdvance(const FlowState *fs, const LayoutStyle *style, LayoutUnit x, FontEntry *font, const char16_t *rest,
                   int32_t restCount, LayoutUnit *advance, int *leader)
{
    Layout *L = fs->layout;
    *leader = TAB_LEADER_NONE;
    const LayoutStyleOps *ops = L->ops;
    const Edr_StyleValue *v = style ? ops->value(style, PROP_ENGINE_TAB_STOPS) : nullptr;
    const Edr_PropTable *stops = v && v->type == EDR_STYLE_TABLE ? reinterpret_cast<const Edr_PropTable *>(v->v1) : nullptr;
    LayoutUnit interval = 0;
    if (!LStyle_length(ops, style, PROP_ENGINE_TAB_INTERVAL, 0, &interval))
        interval = 0;
    if (!stops && interval <= 0)
        return 0;
    LayoutUnit origin = 0;
    if (fs->inCell)
        origin = fs->cellTabOrigin;
    else if (!LStyle_length(ops, style, PROP_ENGINE_TAB_ORIGIN, 0, &origin))
        origin = 0;
    for (int32_t i = 0; stops && i < stops->count; i++) {
        const LayoutUnit at = Layout_add(origin, stops->entry[i].value);
        if (at <= x)
            continue;
        const int align = stops->entry[i].flags & 7;
        if (align == TAB_ALIGN_BAR)
            continue; /* a bar stop draws a rule there; a tab never stops at it */
        const int lead = (stops->entry[i].flags >> 3) & 7;
        *leader = lead <= TAB_LEADER_HEAVY ? lead : TAB_LEADER_NONE;
        if (align == TAB_ALIGN_LEFT || align > TAB_ALIGN_DECIMAL) {
            *advance = Layout_sub(at, x);
            return 1;
        }
        // Centred, right and decimal stops place the text that follows against the stop.
        int32_t len = 0;
        while (len < restCount && rest[len] != 9 && !isBreakChar(rest[len]) &&
               !(align == TAB_ALIGN_DECIMAL && (rest[len] == '.' || rest[len] == ',')))
            len++;
        Rect m{0, 0, 0, 0};
        if (len > 0 && FontEntry_measure(font, rest, len, -1, nullptr, &m))
            m.x1 = 0;
        const LayoutUnit width = align == TAB_ALIGN_CENTRE ? m.x1 / 2 : m.x1;
        *advance = Layout_sub(Layout_sub(at, width), x);
        return 1;
    }
    if (interval <= 0)
        return 0;
    // Past the last stop: the next default stop from the origin.
    const int64_t rel = (int64_t)x - origin;
    const int64_t next = rel < 0 ? 0 : (rel / interval + 1) * (int64_t)interval;
    *advance = Layout_saturate(origin + next - x);
    return 1;
}

int addItem(FlowState *fs, BoxList *line, const CursorEntry *e, FontEntry *font, const char16_t *text, int32_t count,
            LayoutUnit advance, const Rect *measured, DisplayItem **made = nullptr)
{
    Layout *L = fs->layout;
    DisplayItem *item = Layout_allocItem(ITEM_KIND_TEXT);
    if (!item)
        return EDR_NO_MEMORY;
    LayoutTextItem *t = Layout_textItem(item);
    char16_t *chars = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (count > 0 ? count : 1));
    if (!chars) {
        Layout_destroyItem(item);
        return EDR_NO_MEMORY;
    }
    memcpy(chars, text, sizeof(char16_t) * count);
    t->text.chars = chars;
    t->text.count = (uint32_t)count;
    item->flags |= ITEM_FLAG_OWNS_TEXT | ITEM_FLAG_FONT_ENTRY;
    FontEntry_addRef(font);
    t->font = font;
    t->text.run = &font->run;
    item->node = e->node;
    int vis = LStyle_keyword(L->ops, e->style, PROP_VISIBILITY, KW_VISIBLE);
    if (vis == KW_HIDDEN || vis == KW_COLLAPSE)
        item->flags |= ITEM_FLAG_HIDDEN;
    uint8_t c[4] = {0, 0, 0, 255};
    if (!LStyle_colour(L->ops, e->style, PROP_ENGINE_OVERRIDE_COLOUR, c))
        LStyle_colour(L->ops, e->style, PROP_COLOR, c);
    t->text.colour = Layout_colourWord(c);
    LayoutUnit lh = LStyle_lineHeight(L->ops, e->style, LStyle_fontSize(L->ops, e->style));
    LayoutUnit a, d;
    strut(font, lh, &a, &d, L->ops, e->style);
    item->box = Rect{0, Layout_neg(d), advance > 0 ? advance : 0, a};
    (void)measured;
    item->originX = fs->lineLeft;
    // Raised or lowered by the vertical-align of the inline elements it stands in; the line grows
    // to hold it.
    item->originY = e->shift;
    item->flags |= e->align & ITEM_FLAG_ALIGN_MASK;
    if (e->align) {
        if (int rc = Layout_noteAligned(fs, item, (uintptr_t)e->alignGroup * 2 + 1, e->shift)) {
            Layout_destroyItem(item);
            return rc;
        }
    }
    Layout_noteLineExtent(fs, item, a, Layout_neg(d));
    LayoutUnit size = LStyle_fontSize(L->ops, e->style);
    if (size > fs->maxFontSize)
        fs->maxFontSize = size;
    fs->lineLeft = Layout_add(fs->lineLeft, advance);
    BoxList_append(line, item);
    if (made)
        *made = item;
    return 0;
}

// The leader that fills a tab's advance: as many of its characters as fit, their run ending where
// the tab ends (the text after the tab starts there). The run belongs to no node, so hits, text
// positions and the node's characters stay the tab's own.
int addLeader(FlowState *fs, BoxList *line, const CursorEntry *e, FontEntry *font, int leader, LayoutUnit left,
              LayoutUnit advance)
{
    const char16_t c = leader == TAB_LEADER_DOTS ? u'.' : leader == TAB_LEADER_HYPHENS ? u'-' : u'_';
    Rect one{0, 0, 0, 0};
    if (FontEntry_measure(font, &c, 1, -1, nullptr, &one) || one.x1 <= 0)
        return 0;
    const int64_t n = advance / one.x1;
    if (n < 1)
        return 0;
    const int32_t count = (int32_t)(n > 4096 ? 4096 : n);
    char16_t *chars = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (size_t)count);
    if (!chars)
        return EDR_NO_MEMORY;
    for (int32_t k = 0; k < count; k++)
        chars[k] = c;
    Rect m{0, 0, 0, 0};
    int rc = FontEntry_measure(font, chars, count, -1, nullptr, &m);
    if (rc) {
        Pal_Mem_free(chars);
        return rc;
    }
    // addItem places the run at the line's pen and moves the pen on: put the pen where the run
    // starts, then back where the tab ended.
    const LayoutUnit pen = fs->lineLeft;
    fs->lineLeft = Layout_sub(Layout_add(left, advance), m.x1);
    DisplayItem *made = nullptr;
    rc = addItem(fs, line, e, font, chars, count, m.x1, &m, &made);
    Pal_Mem_free(chars);
    fs->lineLeft = pen;
    if (made)
        made->node = nullptr;
    return rc;
}

} // namespace

int Layout_placeMarker(FlowState *fs, BoxList *line)
{
    Layout *L = fs->layout;
    CursorEntry e{};
    e.style = fs->markerStyle;
    e.node = fs->markerNode;
    int32_t n = fs->markerLength;
    fs->markerLength = 0;
    fs->markerNode = nullptr;
    if (fs->markerImage) {
        // A picture marker stands on the line's baseline, its right edge a marker's gap (7 pixels,
        // as browsers keep) left of the content; it changes neither the line's height nor width.
        DisplayItem *pic = nullptr;
        const int32_t reference = fs->markerImage;
        fs->markerImage = 0;
        if (int rc = Background_findImage(L, reference, e.node, &pic))
            return rc;
        if (pic) {
            pic->originX = Layout_sub(Layout_sub(fs->markerRight, Layout_fromPx(7)), Layout_sub(pic->box.x1, pic->box.x0));
            pic->originY = 0;
            BoxList_append(line, pic);
            return 0;
        }
    }
    FontSpec spec;
    FontEntry *font = nullptr;
    int rc = Layout_fontSpecFromStyle(L, e.style, &spec);
    if (!rc)
        rc = FontCache_get(&L->fonts, &spec, &font);
    if (rc)
        return rc;
    Rect m{};
    rc = FontEntry_measure(font, fs->marker, n, -1, nullptr, &m);
    if (rc)
        return rc;
    // The marker must not widen the line or move what follows it.
    LayoutUnit left = fs->lineLeft, ascent = fs->lineAscent, descent = fs->lineDescent, size = fs->maxFontSize;
    rc = addItem(fs, line, &e, font, fs->marker, n, m.x1, &m);
    fs->lineLeft = left;
    fs->lineAscent = ascent;
    fs->lineDescent = descent;
    fs->maxFontSize = size;
    if (rc)
        return rc;
    // addItem appended the marker last: it ends where the item's content starts.
    DisplayItem *last = nullptr;
    for (BoxLayer *l = line->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next)
            if (i->node == e.node && Layout_itemKind(i) == ITEM_KIND_TEXT)
                last = i;
    if (last)
        last->originX = Layout_sub(fs->markerRight, m.x1);
    return 0;
}

namespace {

// The number of page index p in list style kind (decimal when kind cannot write it).
int32_t pageDigits(const FlowState *fs, int32_t p, int kind, char16_t (&digits)[128])
{
    const int64_t number = (int64_t)fs->info.viewsBefore + p + 1;
    const int32_t value = number > INT32_MAX ? INT32_MAX : (int32_t)number;
    int32_t n = ListNumber_format(value, kind, nullptr);
    if (n <= 0 || n > (int32_t)(sizeof digits / sizeof digits[0])) {
        kind = KW_DECIMAL;
        n = ListNumber_format(value, kind, nullptr);
    }
    ListNumber_format(value, kind, digits);
    return n;
}

} // namespace

namespace {

// A field numbered in a page's body inside a relatively positioned block, noted to be numbered
// again once the block's offset applies.
int noteMoved(FlowState *fs, const DisplayItem *item, const Edr_Node *node, int32_t kind, LayoutUnit reach)
{
    if (!fs->movedFields)
        return 0;
    try {
        fs->movedFields->fields.push_back(PageField{item, node, kind, 0, reach});
    } catch (const std::bad_alloc &) {
        return EDR_NO_MEMORY;
    }
    return 0;
}

} // namespace

int Layout_flowTextRun(FlowState *fs, BoxList *line, CursorEntry *e, int *atLineStart, int ws, int *notFinished)
{
    // A page-number field shows the number of the page it lands on, counted over the document's
    // earlier sections too, in its list style; the node's own characters are not shown.
    const int numberStyle = LStyle_keyword(fs->layout->ops, e->style, PROP_ENGINE_PAGE_NUMBER, KW_NONE);
    if (numberStyle != KW_NONE) {
        char16_t digits[128];
        const int32_t page = Layout_pageIndexAt(fs);
        const int32_t n = pageDigits(fs, page, numberStyle, digits);
        BoxLayer *layer = line->current;
        DisplayItem **tail = layer ? layer->tail : nullptr;
        int rc = Layout_flowChars(fs, line, e, digits, n, atLineStart, ws, notFinished);
        // In a page's body the line may still move to the next page once its height is known.
        LineFields &f = fs->lineFields;
        if (rc != 0 && rc != LAYOUT_NO_ROOM)
            return rc;
        if (Layout_isPagedBody(fs) && layer == line->current && tail && *tail && f.count < FLOW_LINE_FIELDS_MAX) {
            if (f.count == 0)
                f.page = page;
            for (DisplayItem *i = *tail; i; i = i->next)
                if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == e->node && f.count < FLOW_LINE_FIELDS_MAX) {
                    f.items[f.count] = i;
                    f.kinds[f.count++] = numberStyle;
                    if (int r = noteMoved(fs, i, e->node, numberStyle, LAYOUT_UNBOUNDED_MAX))
                        return r;
                }
        } else if (fs->pageFields && layer == line->current && tail && *tail) {
            // In a table cell: numbered again when the table has its place on the pages.
            for (DisplayItem *i = *tail; i; i = i->next)
                if (Layout_itemKind(i) == ITEM_KIND_TEXT && i->node == e->node) {
                    try {
                        fs->pageFields->fields.push_back(
                            PageField{i, e->node, numberStyle, fs->pageFields->cell, LAYOUT_UNBOUNDED_MAX});
                    } catch (const std::bad_alloc &) {
                        return EDR_NO_MEMORY;
                    }
                }
        }
        return rc;
    }
    return Layout_flowChars(fs, line, e, e->node->u.text.chars, (int32_t)e->node->u.text.count, atLineStart, ws,
                            notFinished);
}

namespace {

// A field's text item shows page p's number in its list style. What stands after it on its line
// (in list; only what meets its baseline when the list holds more than that line, and starts less
// than reach right of the field) moves by the change of its width.
int renumberField(FlowState *fs, DisplayItem *item, int32_t kind, int32_t page, BoxList *list, bool wholeList,
                  LayoutUnit reach)
{
    LayoutTextItem *t = Layout_textItem(item);
    char16_t digits[128];
    const int32_t n = pageDigits(fs, page, kind, digits);
    if ((int32_t)t->text.count == n && memcmp(t->text.chars, digits, sizeof(char16_t) * (size_t)n) == 0)
        return 0;
    Rect m{};
    if (int rc = FontEntry_measure(t->font, digits, n, -1, nullptr, &m))
        return rc;
    char16_t *chars = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (size_t)(n > 0 ? n : 1));
    if (!chars)
        return EDR_NO_MEMORY;
    memcpy(chars, digits, sizeof(char16_t) * (size_t)n);
    if (item->flags & ITEM_FLAG_OWNS_TEXT)
        Pal_Mem_free((void *)t->text.chars);
    t->text.chars = chars;
    t->text.count = (uint32_t)n;
    item->flags |= ITEM_FLAG_OWNS_TEXT;
    const LayoutUnit advance = m.x1 > 0 ? m.x1 : 0;
    const LayoutUnit delta = Layout_sub(advance, Layout_sub(item->box.x1, item->box.x0));
    item->box.x1 = Layout_add(item->box.x0, advance);
    if (!delta)
        return 0;
    // A float beside the field's line stays where it was placed (unless the field is in a float
    // itself, whose own lines are then alike).
    const uint32_t floated = item->flags & ITEM_FLAG_FLOATED;
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            if (i == item || i->originX <= item->originX || (int64_t)i->originX - item->originX >= reach)
                continue;
            if (!floated && (i->flags & ITEM_FLAG_FLOATED))
                continue;
            if (!wholeList) {
                const Rect b = Layout_itemBounds(i);
                if (Rect_isEmpty(&b) || b.y0 > item->originY || b.y1 < item->originY)
                    continue;
            }
            Layout_moveItem(i, delta, 0);
        }
    return 0;
}

// The cell of a note, or a cell index itself (for searching the notes by cell).
int32_t cellOf(const PageField &f) { return f.cell; }
int32_t cellOf(int32_t cell) { return cell; }

} // namespace

int Layout_renumberLine(FlowState *fs, BoxList *line)
{
    LineFields &f = fs->lineFields;
    const int32_t page = Layout_pageIndexAt(fs);
    if (f.count == 0 || page == f.page)
        return 0;
    f.page = page;
    for (int32_t k = 0; k < f.count; k++)
        if (int rc = renumberField(fs, f.items[k], f.kinds[k], page, line, true, LAYOUT_UNBOUNDED_MAX))
            return rc;
    return 0;
}

int Layout_renumberCellFields(FlowState *fs, PageFieldSink *sink, int32_t cell, BoxList *list, LayoutUnit cellRight)
{
    // The cells are laid out in order, so the notes stand in order of their cells.
    const auto range = std::equal_range(sink->fields.begin(), sink->fields.end(), cell,
                                        [](const auto &a, const auto &b) { return cellOf(a) < cellOf(b); });
    if (range.first == range.second)
        return 0;
    const bool placed = Layout_isPagedBody(fs);
    PageFieldSink *outer = fs->pageFields;
    if (!placed && !outer)
        return 0; /* a header's or a float's table: numbered for the page it is laid out for */
    // Only items still in the cell's list are touched: the notes are matched against it.
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT)
                continue;
            for (auto f = range.first; f != range.second; ++f) {
                if (f->item != i || f->node != i->node)
                    continue;
                if (placed) {
                    if (int rc = renumberField(fs, i, f->kind, Layout_pageAt(fs, i->originY), list, false, f->reach))
                        return rc;
                    if (int rc = noteMoved(fs, i, f->node, f->kind, f->reach))
                        return rc;
                } else {
                    // In the enclosing cell the field's neighbours stop at this cell's right edge.
                    const LayoutUnit reach = f->reach != LAYOUT_UNBOUNDED_MAX ? f->reach : Layout_sub(cellRight, i->originX);
                    try {
                        outer->fields.push_back(PageField{i, f->node, f->kind, outer->cell, reach});
                    } catch (const std::bad_alloc &) {
                        return EDR_NO_MEMORY;
                    }
                }
                break;
            }
        }
    return 0;
}

int Layout_renumberMovedFields(FlowState *fs, PageFieldSink *sink, BoxList *list, bool moved)
{
    if (sink->fields.empty())
        return 0;
    std::sort(sink->fields.begin(), sink->fields.end(),
              [](const PageField &a, const PageField &b) { return std::less<const DisplayItem *>()(a.item, b.item); });
    // Only items still in the block's list are touched: the notes are matched against it.
    for (BoxLayer *l = list->first; l; l = l->next)
        for (DisplayItem *i = l->first; i; i = i->next) {
            if (Layout_itemKind(i) != ITEM_KIND_TEXT)
                continue;
            const auto f = std::lower_bound(
                sink->fields.begin(), sink->fields.end(), i,
                [](const PageField &a, const DisplayItem *b) { return std::less<const DisplayItem *>()(a.item, b); });
            if (f == sink->fields.end() || f->item != i || f->node != i->node)
                continue;
            if (moved && Layout_isPagedBody(fs))
                if (int rc = renumberField(fs, i, f->kind, Layout_pageAt(fs, i->originY), list, false, f->reach))
                    return rc;
            if (int rc = noteMoved(fs, i, f->node, f->kind, f->reach))
                return rc;
        }
    return 0;
}

int Layout_flowChars(FlowState *fs, BoxList *line, CursorEntry *e, const char16_t *text, int32_t count,
                     int *atLineStart, int ws, int *notFinished)
{
    Layout *L = fs->layout;
    *notFinished = 0;
    if (!text || e->offset >= count)
        return 0;
    FontSpec spec;
    int rc = Layout_fontSpecFromStyle(L, e->style, &spec);
    FontEntry *font = nullptr;
    if (!rc)
        rc = FontCache_get(&L->fonts, &spec, &font);
    if (rc)
        return rc;
    const bool collapse = ws == KW_NORMAL || ws == KW_NOWRAP;
    const bool keepBreaks = !collapse;
    const bool wrap = ws != KW_PRE && ws != KW_NOWRAP && fs->wrap;
    // The working copy: at most one chunk, NUL-terminated for the break finder.
    int32_t start = e->offset;
    int32_t end = count - start > LAYOUT_CHUNK ? start + LAYOUT_CHUNK : count;
    int32_t n = end - start;
    memcpy(L->chunk, text + start, sizeof(char16_t) * n);
    L->chunk[n] = 0;
    // A transformed run shows the copy; the node keeps its own characters, one for one.
    const int transform = LStyle_keyword(L->ops, e->style, PROP_TEXT_TRANSFORM, KW_NONE);
    if (transform == KW_UPPERCASE || transform == KW_LOWERCASE || transform == KW_CAPITALIZE) {
        // A word goes on from the node's earlier characters, or from the node before on the line.
        char16_t before = 0, beforeThat = 0;
        if (start > 0) {
            before = text[start - 1];
            beforeThat = start > 1 ? text[start - 2] : 0;
        } else if (!*atLineStart) {
            before = fs->lastChar[1];
            beforeThat = fs->lastChar[0];
        }
        Layout_transformText(transform, L->chunk, n, before, beforeThat);
    }
    const char16_t *t = L->chunk;

    char16_t *buf = L->chunk + 0; /* pieces are appended in place: buf never runs ahead of pos */
    int32_t bufLen = 0;
    LayoutUnit lineStart = fs->lineLeft;
    bool lineHasContent = BoxList_hasItems(line);
    bool lineFull = false;
    int32_t pos = 0;
    bool lastWasSpace = *atLineStart != 0;
    LayoutUnit bufAdvance = 0;

    auto flush = [&](void) -> int {
        if (bufLen == 0)
            return 0;
        Rect m;
        int r = FontEntry_measure(font, buf, bufLen, -1, nullptr, &m);
        if (r)
            return r;
        r = addItem(fs, line, e, font, buf, bufLen, m.x1, &m);
        bufLen = 0;
        bufAdvance = 0;
        return r;
    };

    while (pos < n && !lineFull) {
        char16_t c = t[pos];
        if (isSpace(c) && collapse) {
            // A run of white space collapses into one space, dropped at the line start.
            int32_t q = pos;
            while (q < n && isSpace(t[q]))
                q++;
            if (!lastWasSpace) {
                buf[bufLen++] = u' ';
                lastWasSpace = true;
            }
            pos = q;
            continue;
        }
        if (keepBreaks && isBreakChar(c)) {
            int32_t o = pos;
            Layout_skipLineBreak(t, n, &o);
            pos = o;
            rc = flush();
            if (rc)
                return rc;
            // Even an empty line has the font's height, where the inline elements the break stands
            // in raise or lower it.
            LayoutUnit lh = LStyle_lineHeight(L->ops, e->style, LStyle_fontSize(L->ops, e->style));
            LayoutUnit a, d;
            strut(font, lh, &a, &d, L->ops, e->style);
            if (!e->align) {
                a = Layout_add(a, e->shift);
                d = Layout_sub(d, e->shift);
            }
            if (a > fs->lineAscent)
                fs->lineAscent = a;
            if (d > fs->lineDescent)
                fs->lineDescent = d;
            lineFull = true;
            break;
        }
        if (keepBreaks && c == 9) {
            // Tabs stop every eight spaces from the content box's left edge.
            rc = flush();
            if (rc)
                return rc;
            Rect sp;
            rc = FontEntry_measure(font, u" ", 1, -1, nullptr, &sp);
            if (rc)
                return rc;
            LayoutUnit adv = 0;
            int leader = TAB_LEADER_NONE;
            if (!tabStopAdvance(fs, e->style, fs->lineLeft, font, t + pos + 1, n - pos - 1, &adv, &leader)) {
                LayoutUnit interval = Layout_mulDiv(sp.x1, 8, 1);
                LayoutUnit rel = Layout_sub(fs->lineLeft, fs->contentLeft);
                adv = interval > 0 ? Layout_sub(Layout_mulDiv(rel / interval + 1, interval, 1), rel) : 0;
            }
            if (adv < 1)
                adv = 1;
            const LayoutUnit tabLeft = fs->lineLeft;
            rc = addItem(fs, line, e, font, u"\t", 1, adv, &sp);
            if (!rc && leader != TAB_LEADER_NONE)
                rc = addLeader(fs, line, e, font, leader, tabLeft, adv);
            if (rc)
                return rc;
            // What follows the tab is measured from where the tab ends.
            lineStart = fs->lineLeft;
            pos++;
            lastWasSpace = false;
            continue;
        }
        // One unbreakable piece (with the spaces that follow it in kept white space).
        int32_t pe = pieceEnd(t, pos, n);
        if (keepBreaks && !isSpace(c)) {
            while (pe < n && t[pe] == ' ')
                pe++;
        }
        // The piece's characters join the buffer; does the buffer still fit?
        int32_t add = pe - pos;
        memmove(buf + bufLen, t + pos, sizeof(char16_t) * add);
        int32_t trial = bufLen + add;
        Rect m;
        rc = FontEntry_measure(font, buf, trial, -1, nullptr, &m);
        if (rc)
            return rc;
        int32_t visible = trial;
        while (visible > bufLen && keepBreaks && buf[visible - 1] == ' ' && wrap)
            visible--;
        Rect mv = m;
        if (visible != trial)
            FontEntry_measure(font, buf, visible, -1, nullptr, &mv);
        LayoutUnit right = Layout_add(lineStart, mv.x1);
        if (wrap && right > fs->lineRight) {
            bool empty = !lineHasContent && bufLen == 0;
            if (!empty) {
                lineFull = true;
                break;
            }
            // An empty line beside a float goes down to where there is more room rather than run
            // under the float or cut its first word.
            if (fs->lineBesideFloat)
                return LAYOUT_RESTART_LINE;
            if (fs->breakAnywhere) {
                int32_t fit = 0;
                FontEntry_measure(font, buf, trial, Layout_sub(fs->lineRight, lineStart), &fit, &m);
                if (fit < 1)
                    fit = 1;
                // The word is cut where a reader would cut it, if it fits that far: after a hyphen
                // (cmake-generator- / expressions) or at a no-break space (Chapter 2. / Debian);
                // only a word with neither is cut at the last character that fits.
                int32_t skip = 0;
                if (fit < trial)
                    fit = emergencyCut(buf, fit, &skip);
                bufLen = fit;
                pos += fit + skip;
                lineFull = true;
                break;
            }
            // An empty line takes the whole word, overflowing.
        }
        bufLen = trial;
        bufAdvance = m.x1;
        pos = pe;
        lastWasSpace = collapse ? false : (t[pe - 1] == ' ');
        lineHasContent = true;
    }
    // A collapsed space ending a full line is dropped.
    if (lineFull && collapse && bufLen > 0 && buf[bufLen - 1] == u' ')
        bufLen--;
    rc = flush();
    if (rc)
        return rc;
    (void)bufAdvance;
    // Where the space at the line's end is collapsible, alignment does not count it.
    fs->trailingSpace = 0;
    if (collapse) {
        DisplayItem *last = nullptr;
        for (BoxLayer *l = line->first; l; l = l->next)
            for (DisplayItem *i = l->first; i; i = i->next)
                last = i;
        int32_t lastCount = 0;
        const char16_t *lastChars = Layout_itemText(last, &lastCount);
        if (lastChars && lastCount > 0 && lastChars[lastCount - 1] == u' ') {
            Rect sp;
            if (!FontEntry_measure(font, u" ", 1, -1, nullptr, &sp))
                fs->trailingSpace = sp.x1;
        }
    }
    // Collapsing goes on across nodes: after a space the next node's leading spaces are dropped.
    *atLineStart = lastWasSpace ? 1 : 0;
    e->offset = start + pos;
    fs->lastChar[0] = e->offset > 1 ? text[e->offset - 2] : 0;
    fs->lastChar[1] = e->offset > 0 ? text[e->offset - 1] : 0;
    if (lineFull)
        return LAYOUT_NO_ROOM;
    if (e->offset < count)
        *notFinished = 1; /* the rest of the node continues on the same line */
    return 0;
}
