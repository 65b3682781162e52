// The narrowest and widest width of an element's content, measured without laying it out: the
// widest unbreakable piece and the widest line, for table columns.
#include <cstring>
#include <initializer_list>

#include "edr_doc.h"
#include "linebreak.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "table.h"
#include "flow_image.h"
#include "flow_path.h"
#include "flow_control.h"

namespace {

// Walks an element's content and keeps two running sums in a WidthMeasure: run, the piece that
// cannot be broken, and line, what stands on one line since the last forced end. Each addition is
// compared, with the indent of the enclosing boxes, against minimum and maximum, which only grow.
// Layout_measureContent hands text to measureText and pictures to addInline, and calls itself for
// blocks and floats with the same WidthMeasure, so a waiting space or an open run carries over
// from one node to the next. WidthMeasure_init has to come first.
enum { ELEMENT_BR = 25, ELEMENT_IMG = 63 };

// A no-break space is not in the set, so it is measured as a character and not collapsed.
bool isSpace(char16_t c) { return c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }

void addLine(WidthMeasure *m, LayoutUnit w)
{
    m->line = Layout_add(m->line, w);
    LayoutUnit l = Layout_add(m->line, m->indent);
    if (l > m->maximum)
        m->maximum = l;
}

void addRun(WidthMeasure *m, LayoutUnit w)
{
    m->run = Layout_add(m->run, w);
    LayoutUnit r = Layout_add(m->run, m->indent);
    if (r > m->minimum)
        m->minimum = r;
}

// Under nowrap the run goes on, so text in several elements counts as one piece; a cell with a
// width of its own breaks all the same. The reset loses nothing, since addRun has already compared
// the run with minimum.
void breakHere(WidthMeasure *m)
{
    if (m->whiteSpace != KW_NOWRAP || m->cellWithWidth)
        m->run = 0;
}

// Unlike breakHere, this clears the run even under nowrap. Setting atLineStart makes measureText
// drop white space that opens the next line.
void lineEnd(WidthMeasure *m)
{
    m->run = 0;
    m->line = 0;
    m->pendingSpace = 0;
    m->atLineStart = 1;
}

// Something that is not text joins the line: a waiting space comes first.
void addInline(WidthMeasure *m, LayoutUnit w, bool breakAround)
{
    // The space widens the line only. Unless nowrap holds, the run ends here, so a word and a
    // picture with a space between them are two pieces.
    if (m->pendingSpace) {
        addLine(m, m->pendingSpace);
        breakHere(m);
        m->pendingSpace = 0;
    }
    if (breakAround)
        breakHere(m);
    addLine(m, w);
    addRun(m, w);
    if (breakAround)
        breakHere(m);
    m->atLineStart = 0;
}

// Posts the note once per L; later calls return 0, so measuring goes on with the too deeply nested
// content left out.
int noteStack(Layout *L)
{
    if (L->stackNoted)
        return 0;
    L->stackNoted = 1;
    return Edr_postDocNote(L->ctx, EDR_NOTE_PASS_FAILED, L->doc, 0);
}

// The width is the box's right edge, not x1 less x0. An empty piece gives 0 and leaves *rc alone.
LayoutUnit measureWidth(FontEntry *f, const char16_t *t, int32_t n, int *rc)
{
    if (n <= 0)
        return 0;
    Rect box;
    *rc = FontEntry_measure(f, t, n, -1, nullptr, &box);
    return *rc ? 0 : box.x1;
}

// One text node: white space collapsed as the line would collapse it; a trailing space waits
// for what follows so that a cell's last word does not count it.
int measureText(WidthMeasure *m, Edr_Node *node, LayoutStyle *style)
{
    Layout *L = m->layout;
    const char16_t *chars = node->u.text.chars;
    int32_t count = node->u.text.count;
    if (count <= 0 || !chars)
        return 0;
    int ws = Layout_whiteSpace(L, style);
    // Kept after this text ends, so that a break at a following picture still obeys the text's
    // mode.
    m->whiteSpace = ws;
    // Transformed text is measured as it will be shown.
    struct Owned {
        // chars points into this copy from here on, so it has to live until the function returns,
        // by whichever path.
        char16_t *p = nullptr;
        ~Owned() { Pal_Mem_free(p); }
    } shown;
    const int transform = LStyle_keyword(L->ops, style, PROP_TEXT_TRANSFORM, KW_NONE);
    if (transform == KW_UPPERCASE || transform == KW_LOWERCASE || transform == KW_CAPITALIZE) {
        shown.p = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * (size_t)count));
        if (!shown.p)
            return EDR_NO_MEMORY;
        memcpy(shown.p, chars, sizeof(char16_t) * (size_t)count);
        Layout_transformText(transform, shown.p, count, 0, 0);
        chars = shown.p;
    }
    FontSpec spec;
    FontEntry *font = nullptr;
    int rc = Layout_fontSpecFromStyle(L, style, &spec);
    if (!rc)
        rc = FontCache_get(&L->fonts, &spec, &font);
    if (rc)
        return rc;
    bool collapse = ws != KW_PRE && ws != KW_PRE_WRAP;
    char16_t *buf = static_cast<char16_t *>(Pal_Mem_malloc(sizeof(char16_t) * ((size_t)count + 1)));
    if (!buf)
        return EDR_NO_MEMORY;
    if (!collapse) {
        // Preformatted: every line as it stands; a line break ends the measured line.
        int32_t start = 0;
        // Runs to i == count so that the text after the last line break is measured too. For "ab",
        // a line feed and "cd", i = 2 measures "ab" and sets start to 3, and i = 5 measures "cd".
        for (int32_t i = 0; i <= count && !rc; i++) {
            if (i < count && chars[i] != 10 && chars[i] != 13)
                continue;
            LayoutUnit w = measureWidth(font, chars + start, i - start, &rc);
            if (m->pendingSpace)
                addLine(m, m->pendingSpace), m->pendingSpace = 0;
            addLine(m, w);
            addRun(m, w);
            // Words are not taken apart here: even under pre-wrap a whole line enters the run, and
            // this break only parts it from what follows.
            if (ws == KW_PRE_WRAP)
                breakHere(m);
            if (i < count) {
                lineEnd(m);
                // A carriage return with its line feed is one break, not two.
                if (chars[i] == 13 && i + 1 < count && chars[i + 1] == 10)
                    i++;
            } else {
                m->atLineStart = 0;
            }
            start = i + 1;
        }
        Pal_Mem_free(buf);
        return rc;
    }
    int32_t n = 0;
    bool leadingSpace = false;
    // A leading space is only noted, since whether it counts depends on what came before the node.
    // Two spaces, "a", two spaces, "b" and a space become "a b " with leadingSpace set; the last
    // space is then cut off, leaving n at 3.
    for (int32_t i = 0; i < count; i++) {
        if (isSpace(chars[i])) {
            if (n == 0)
                leadingSpace = true;
            else if (buf[n - 1] != ' ')
                buf[n++] = ' ';
        } else {
            buf[n++] = chars[i];
        }
    }
    bool trailingSpace = n > 0 && buf[n - 1] == ' ';
    if (trailingSpace)
        n--;
    // LineBreak_findNext is given no length, so the zero has to stand where the trimmed text ends.
    buf[n] = 0;
    LayoutUnit space = 0;
    if (leadingSpace || trailingSpace)
        space = measureWidth(font, u" ", 1, &rc);
    if (n == 0) {
        // Only white space: a space between what came before and what follows.
        if (!rc && leadingSpace && !m->atLineStart)
            m->pendingSpace = space;
        Pal_Mem_free(buf);
        return rc;
    }
    // A space already waiting from the previous node is kept instead, so two nodes that meet in
    // white space give one space.
    if (leadingSpace && !m->atLineStart && !m->pendingSpace)
        m->pendingSpace = space;
    if (m->pendingSpace) {
        addLine(m, m->pendingSpace);
        breakHere(m);
        m->pendingSpace = 0;
    }
    bool noWrap = ws == KW_NOWRAP && !m->cellWithWidth;
    LayoutUnit whole = measureWidth(font, buf, n, &rc);
    if (!rc) {
        // maximum takes the text as one line, whatever breaks the loop below finds for minimum.
        addLine(m, Layout_add(whole, 1));
        if (noWrap) {
            addRun(m, whole);
        } else {
            // Word by word at the break opportunities; the spaces between words are not counted.
            int32_t pos = 0;
            while (pos < n && !rc) {
                size_t q = 0;
                LineBreak_findNext(buf + pos, &q);
                // Moving on by at least one character keeps the loop from standing still when q is
                // 0.
                int32_t end = pos + (q == 0 ? 1 : (int32_t)q);
                if (end > n)
                    end = n;
                // For "ab cd" with a break after the space, end is 3 and visible is 2, so "ab" is
                // measured and the next piece is "cd".
                int32_t visible = end;
                while (visible > pos && buf[visible - 1] == ' ')
                    visible--;
                addRun(m, Layout_add(measureWidth(font, buf + pos, visible - pos, &rc), 1));
                // The last piece leaves its run open, so that "foo" and a directly following "bar"
                // in another element count as one word.
                if (end < n)
                    breakHere(m);
                pos = end;
            }
        }
    }
    if (trailingSpace)
        m->pendingSpace = space;
    m->atLineStart = 0;
    Pal_Mem_free(buf);
    return rc;
}

// An image or object: the width its picture takes.
LayoutUnit replacedWidth(Layout *L, Edr_Node *node, LayoutStyle *style) { return Layout_pictureWidth(L, node, style); }

} // namespace

// Each length is clamped by itself: a margin of -10 beside a padding of 4 gives 4, not -6.
LayoutUnit Layout_horizontalBox(Layout *L, LayoutStyle *s)
{
    LayoutUnit e = 0;
    for (int p : {PROP_MARGIN_LEFT, PROP_MARGIN_RIGHT, PROP_PADDING_LEFT, PROP_PADDING_RIGHT}) {
        LayoutUnit v = LStyle_lengthOr(L->ops, s, p, 0, 0);
        e = Layout_add(e, v > 0 ? v : 0);
    }
    return Layout_add(e, Layout_add(LStyle_borderWidth(L->ops, s, 1), LStyle_borderWidth(L->ops, s, 3)));
}

void WidthMeasure_init(WidthMeasure *m, Layout *L, const LayoutStyle *style)
{
    memset(m, 0, sizeof *m);
    m->layout = L;
    m->whiteSpace = KW_NORMAL;
    m->atLineStart = 1;
    LayoutUnit w;
    m->cellWithWidth = LStyle_display(L->ops, style) == KW_TABLE_CELL &&
                       LStyle_length(L->ops, style, PROP_WIDTH, 0, &w) && w > 0;
}

int Layout_measureContent(WidthMeasure *m, Edr_Node *node, LayoutStyle *style, int insideFixed)
{
    Layout *L = m->layout;
    const LayoutStyleOps *ops = L->ops;
    // Each nested block takes one more call, so the stack is checked before going deeper.
    if (!Pal_Thread_hasStackRoom())
        return noteStack(L);
    Pal_yield(0);
    if (Pal_Thread_isStopRequested())
        return EDR_STOPPED;
    const Edr_StyleValue *wv = ops->value(style, PROP_WIDTH);
    LayoutUnit width;
    // A percentage sets no width here, as there is no containing width to take it of. A width of
    // 100 with an indent of 20 stands for 120.
    if (wv && wv->type != EDR_STYLE_PERCENT && LStyle_length(ops, style, PROP_WIDTH, 0, &width) && width > 0) {
        LayoutUnit atLeast = Layout_add(width, m->indent);
        int overflow = LStyle_keyword(ops, style, PROP_OVERFLOW, KW_VISIBLE);
        // Content that does not show outside the box cannot widen it, so the width alone counts
        // and the children are not walked.
        if (overflow != KW_VISIBLE) {
            if (m->minimum < atLeast)
                m->minimum = atLeast;
            if (m->maximum < atLeast)
                m->maximum = atLeast;
            return 0;
        }
        // For other boxes the width is a floor that content may exceed. A cell's width is not
        // entered here; it only acts through insideFixed.
        if (LStyle_display(ops, style) != KW_TABLE_CELL) {
            if (m->minimum < atLeast)
                m->minimum = atLeast;
            if (m->maximum < atLeast)
                m->maximum = atLeast;
        }
        insideFixed = 1;
    }
    FlowWalker *w = nullptr;
    int rc = FlowWalker_create(ops, L->doc, node, style, &w);
    if (rc)
        return rc;
    // Errors leave by break, not return, so that the walker is destroyed. A group that fits none
    // of the branches adds nothing itself.
    for (;;) {
        Edr_Node *child = nullptr;
        LayoutStyle *cs = nullptr;
        int finished = 0;
        rc = FlowWalker_next(w, &child, &cs, nullptr, &finished);
        if (rc || !child)
            break;
        int type = Edr_Node_getType(child);
        if (type == EDR_NODE_TEXT) {
            rc = measureText(m, child, cs);
        } else if (type == EDR_NODE_RESOURCE || type == EDR_NODE_EMBEDDED) {
            addInline(m, replacedWidth(L, child, cs), false);
        } else if (type == EDR_NODE_PATH) {
            const LayoutUnit pw = Layout_pathWidth(L, child, cs);
            if (pw > 0)
                addInline(m, pw, false);
        } else if (type == EDR_NODE_GROUP) {
            int d = LStyle_display(ops, cs);
            int fl = LStyle_keyword(ops, cs, PROP_FLOAT, KW_NONE);
            bool floated = fl == KW_LEFT || fl == KW_RIGHT;
            int32_t el = child->u.group.elementType;
            if (el == ELEMENT_BR) {
                m->pendingSpace = 0;
                lineEnd(m);
            } else if (d == KW_TABLE || d == KW_INLINE_TABLE) {
                LayoutUnit tmin = 0, tmax = 0;
                rc = Layout_measureTable(L, child, cs, &tmin, &tmax);
                if (!rc) {
                    // A table in the flow has a line to itself, so its widths count from 0; a
                    // floated one adds to the line it stands on.
                    if (floated)
                        breakHere(m);
                    else
                        lineEnd(m);
                    addRun(m, tmin);
                    addLine(m, tmax);
                    if (floated)
                        breakHere(m);
                    else
                        lineEnd(m);
                }
            } else if (d == KW_DISPLAY_IMAGE || d == KW_DISPLAY_OBJECT || el == ELEMENT_IMG) {
                // With normal white space, two touching pictures 40 wide give a minimum of 40
                // inside a fixed width, where they may wrap, and 80 elsewhere.
                addInline(m, replacedWidth(L, child, cs), insideFixed || floated);
            } else if (d == KW_DISPLAY_CONTROL) {
                LayoutUnit cw = Layout_controlWidth(L, child, cs);
                addInline(m, cw > 0 ? cw : replacedWidth(L, child, cs), true);
            } else if (Style_isBlockDisplay(d) || d == KW_DISPLAY_OWN_CONTEXT || floated) {
                int pos = LStyle_keyword(ops, cs, PROP_POSITION, KW_STATIC);
                // Boxes out of the flow do not widen it. rc is 0 here, so skipping the check at
                // the loop's end loses no error.
                if (pos == KW_ABSOLUTE || pos == KW_FIXED)
                    continue;
                int clear = LStyle_keyword(ops, cs, PROP_CLEAR, KW_NONE);
                // Floats stand side by side: two holding pictures 30 and 50 wide make a line of
                // 80. With clear set, the second starts a new line.
                if (floated && clear == KW_NONE)
                    breakHere(m);
                else
                    lineEnd(m);
                LayoutUnit extra = Layout_horizontalBox(L, cs);
                // Raised only while the child is measured. A box adding 10 inside one adding 5 has
                // its content measured with 15.
                m->indent = Layout_add(m->indent, extra);
                int savedWs = m->whiteSpace;
                rc = Layout_measureContent(m, child, cs, insideFixed);
                // The child's texts have changed the mode, and what follows has to break by the
                // outer one.
                m->whiteSpace = savedWs;
                m->indent = Layout_sub(m->indent, extra);
                if (floated) {
                    breakHere(m);
                    m->pendingSpace = 0;
                } else {
                    lineEnd(m);
                }
            }
        }
        if (rc)
            break;
    }
    FlowWalker_destroy(w);
    return rc;
}
