// Text selection: units around a point, the selected text, replacement and the highlight colour.
#include "edr_selection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "atom.h"
#include "config.h"
#include "edr_doc.h"
#include "edr_internal.h"
#include "edr_node.h"
#include "edr_style.h"
#include "pal_mem.h"
#include "rectlist.h"
#include "ustring.h"

namespace {

std::mutex g_painterLock;
Edr_SelectionPainter g_painter;

Edr_SelectionPainter painter()
{
    std::lock_guard<std::mutex> g(g_painterLock);
    return g_painter;
}

const uint8_t kAscii[128] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x80, 0x80,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0x60, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x0C, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x09, 0x09, 0x09, 0x09, 0x09, 0x09, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x0A, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x10, 0x10, 0x10, 0x10, 0x80};

// Sorted: searched by halves.
const char16_t kWidePunct[] = {
    0x201C, 0x201D, 0x3001, 0x3002, 0x3008, 0x3009, 0x300A, 0x300B, 0x300C, 0x300D, 0x300E, 0x300F,
    0x3010, 0x3011, 0x301C, 0x301D, 0x301E, 0x301F, 0xFF01, 0xFF02, 0xFF03, 0xFF04, 0xFF05, 0xFF06,
    0xFF07, 0xFF08, 0xFF09, 0xFF0A, 0xFF0B, 0xFF0C, 0xFF0D, 0xFF0E, 0xFF0F, 0xFF1A, 0xFF1B, 0xFF1C,
    0xFF1D, 0xFF1E, 0xFF1F, 0xFF20, 0xFF3B, 0xFF3C, 0xFF3D, 0xFF3E, 0xFF3F, 0xFF5B, 0xFF5C, 0xFF5D,
    0xFF5E, 0xFF5F, 0xFF60, 0xFF61, 0xFF62, 0xFF63, 0xFF64};

bool isWhite(char16_t c) { return (Edr_charClass(c) & EDR_CHAR_SPACE) != 0; }
bool breaksWord(char16_t c) { return c == 0x0B || (Edr_charClass(c) & (EDR_CHAR_SPACE | EDR_CHAR_PUNCT)) != 0; }

// The block's text as one string, with where each text node starts in it.
struct BlockText {
    std::vector<Edr_Node *> nodes;
    std::vector<int32_t> starts;
    std::u16string all;
};

int collectText(Edr_Node *node, int *, int *, void *user)
{
    auto *b = static_cast<BlockText *>(user);
    if (Edr_Node_getType(node) == EDR_NODE_TEXT) {
        b->nodes.push_back(node);
        b->starts.push_back((int32_t)b->all.size());
        b->all.append(node->u.text.chars, (size_t)node->u.text.count);
    }
    return 0;
}

Edr_Node *parentOf(Edr_Node *node)
{
    Edr_Node *p = node->parent;
    return p ? p : node;
}

// The paragraph a node's text belongs to: the block the views lay out around it, so that a word
// inside <b> or <a> belongs to the whole paragraph. Without views (or when they know no block)
// the parent group, where the viewer's agents put running text. A form control's text stays in
// its control, which lays out inline. Under the read lock.
Edr_Node *blockOf(Edr_Doc *doc, Edr_Node *node)
{
    if (Edr_Node_isWidgetGroup(parentOf(node)))
        return parentOf(node);
    Edr_SelectionPainter p = painter();
    Edr_Node *block = nullptr;
    if (p.blockOf && p.blockOf(doc, node, &block) == 0 && block)
        return block;
    return parentOf(node);
}

int indexOf(const BlockText &b, Edr_Node *node)
{
    for (size_t i = 0; i < b.nodes.size(); i++)
        if (b.nodes[i] == node)
            return (int)i;
    return -1;
}

int32_t lengthOf(const Edr_Node *n) { return Edr_Node_getType(n) == EDR_NODE_TEXT ? n->u.text.count : 0; }

// Builds a selection over b's nodes for the global range [from, to); under the read lock.
Edr_Selection *rangeSelection(Edr_Doc *doc, const BlockText &b, int32_t from, int32_t to, int32_t caret, Edr_Node *anchor)
{
    if (b.nodes.empty())
        return nullptr;
    // A range may be empty (a caret) and lie at the very start or end of the text: it then
    // belongs to the node it touches alone, never to every node in between.
    size_t first = 0;
    bool found = false;
    for (size_t i = 0; i < b.nodes.size() && !found; i++)
        if (b.starts[i] <= from && from < b.starts[i] + lengthOf(b.nodes[i])) {
            first = i;
            found = true;
        }
    for (size_t i = b.nodes.size(); !found && i-- > 0;)
        if (b.starts[i] <= from) {
            first = i;
            found = true;
        }
    size_t last = first;
    for (size_t i = b.nodes.size(); i-- > first;)
        if (b.starts[i] < to && to <= b.starts[i] + lengthOf(b.nodes[i])) {
            last = i;
            break;
        }
    auto *s = static_cast<Edr_Selection *>(Pal_Mem_calloc(1, sizeof(Edr_Selection)));
    if (s)
        s->nodes = static_cast<Edr_Node **>(Pal_Mem_calloc(last - first + 1, sizeof(Edr_Node *)));
    if (!s || !s->nodes) {
        Pal_Mem_free(s);
        return nullptr;
    }
    for (size_t i = first; i <= last; i++) {
        Edr_Doc_nodeAddRef(doc, b.nodes[i]);
        s->nodes[s->count++] = b.nodes[i];
    }
    s->start = std::max(0, from - b.starts[first]);
    s->end = std::min(lengthOf(b.nodes[last]), std::max(0, to - b.starts[last]));
    s->caret = caret;
    for (int32_t i = 0; i < s->count; i++)
        if (s->nodes[i] == anchor) {
            Edr_Doc_nodeAddRef(doc, anchor);
            s->anchor = anchor;
        }
    return s;
}

void wordRange(const std::u16string &t, int32_t p, int32_t *from, int32_t *to)
{
    int32_t n = (int32_t)t.size();
    if (p >= n || breaksWord(t[p])) {
        *from = p;
        *to = std::min(n, p + 1);
        return;
    }
    int32_t a = p, e = p;
    while (a > 0 && !breaksWord(t[a - 1]))
        a--;
    while (e < n && !breaksWord(t[e]))
        e++;
    while (e < n && isWhite(t[e]))
        e++;
    *from = a;
    *to = e;
}

void sentenceRange(const std::u16string &t, int32_t p, int32_t *from, int32_t *to)
{
    int32_t n = (int32_t)t.size();
    int32_t a = 0;
    for (int32_t k = std::min(p, n) - 1; k >= 0; k--)
        if (Edr_isSentenceEnd(t[k]) && (t[k] >= 0x80 || (k + 1 < n && isWhite(t[k + 1])))) {
            a = k + 1;
            break;
        }
    while (a < n && isWhite(t[a]))
        a++;
    int32_t e = n;
    for (int32_t k = std::max(p, a); k < n; k++)
        if (Edr_isSentenceEnd(t[k])) {
            e = k + 1;
            while (e < n && isWhite(t[e]))
                e++;
            break;
        }
    *from = a;
    *to = e;
}

// Not interruptible: a selection change must not half happen.
void lockViews(Edr_Doc *doc) { Edr_RwLock_write(&doc->viewState->lock, 0); }

Edr_Selection *takeSelection(Edr_Doc *doc)
{
    lockViews(doc);
    auto *old = static_cast<Edr_Selection *>(doc->viewState->selection);
    doc->viewState->selection = nullptr;
    Edr_Doc_viewWriteUnlock(doc);
    return old;
}

} // namespace

void Edr_setSelectionPainter(const Edr_SelectionPainter *p)
{
    std::lock_guard<std::mutex> g(g_painterLock);
    g_painter = p ? *p : Edr_SelectionPainter{};
}

int Edr_charClass(char16_t c)
{
    if (c < 128)
        return kAscii[c];
    return std::binary_search(std::begin(kWidePunct), std::end(kWidePunct), c) ? EDR_CHAR_PUNCT : 0;
}

int Edr_isSentenceEnd(char16_t c)
{
    return c == u'!' || c == u'.' || c == u'?' || c == 0x3002 || c == 0xFF01 || c == 0xFF1F || c == 0xFF61;
}

void Edr_Selection_destroy(Edr_Doc *doc, Edr_Selection *s)
{
    if (!s)
        return;
    for (int32_t i = 0; i < s->count; i++)
        Edr_Doc_nodeRelease(doc, s->nodes[i]);
    if (s->anchor)
        Edr_Doc_nodeRelease(doc, s->anchor);
    Edr_Selection_freeRecord(s);
}

void Edr_Selection_freeRecord(Edr_Selection *s)
{
    if (s) {
        Pal_Mem_free(s->nodes);
        Pal_Mem_free(s);
    }
}

void Edr_Doc_getHighlightColour(Edr_Doc *doc, const uint8_t viewColour[4], uint8_t out[4])
{
    Engine_Context *ctx = doc ? doc->engine : nullptr;
    Config_Store *store = Edr_config(ctx);
    // Read as text: an absent value must stay absent (reading a number would store the default).
    char16_t *text = store ? Config_getStringA(ctx, store, nullptr, "Drovan_SelectionFillColour", nullptr) : nullptr;
    uint32_t v = 0;
    bool set = text && Ustring_parseUint(text, nullptr, &v, nullptr);
    Pal_Mem_free(text);
    if (set) {
        out[0] = (uint8_t)(v >> 24);
        out[1] = (uint8_t)(v >> 16);
        out[2] = (uint8_t)(v >> 8);
        out[3] = (uint8_t)v;
        return;
    }
    // A third lighter, clamped: keeping only the low bits would turn bright colours dark.
    for (int i = 0; i < 3; i++)
        out[i] = (uint8_t)std::min(255, viewColour[i] * 4 / 3);
    out[3] = viewColour[3];
}

int Edr_Doc_paintSelection(Edr_Doc *doc, const Edr_Selection *selection)
{
    if (!doc || !selection)
        return EDR_NULL_ARGUMENT;
    Edr_SelectionPainter p = painter();
    // A selection its document does not show asks for no highlight.
    if (!p.paint || !Edr_Doc_isSelectionShown(doc, doc))
        return 0;
    uint8_t base[4] = {0, 0, 0, 255}, colour[4];
    if (p.viewColour && p.viewColour(doc, base) != 0)
        memcpy(base, "\0\0\0\xff", 4);
    Edr_Doc_getHighlightColour(doc, base, colour);
    Edr_Doc_viewReadLock(doc);
    p.paint(doc, selection, colour);
    Edr_Doc_viewReadUnlock(doc);
    return 0;
}

int Edr_Doc_setSelection(Edr_Doc *doc, Edr_Selection *selection)
{
    if (!doc) {
        Edr_Selection_destroy(doc, selection);
        return EDR_NULL_ARGUMENT;
    }
    lockViews(doc);
    auto *old = static_cast<Edr_Selection *>(doc->viewState->selection);
    doc->viewState->selection = selection;
    Edr_Doc_viewWriteUnlock(doc);
    Edr_Selection_destroy(doc, old);
    return 0;
}

void Edr_Doc_clearSelection(Edr_Doc *doc)
{
    if (!doc)
        return;
    // Taken out first: a redraw the painter asks for must find no selection left to draw.
    Edr_Selection *old = takeSelection(doc);
    Edr_SelectionPainter p = painter();
    if (p.clear && old)
        p.clear(doc, old);
    Edr_Selection_destroy(doc, old);
}

int Edr_Doc_getSelection(Edr_Doc *doc, Edr_Selection **out)
{
    if (!doc || !out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    int rc = 0;
    Edr_readLock(doc);
    Edr_Doc_viewReadLock(doc);
    auto *s = static_cast<Edr_Selection *>(doc->viewState->selection);
    if (s) {
        auto *c = static_cast<Edr_Selection *>(Pal_Mem_malloc(sizeof(Edr_Selection)));
        Edr_Node **nodes = static_cast<Edr_Node **>(Pal_Mem_calloc((size_t)std::max(1, s->count), sizeof(Edr_Node *)));
        if (!c || !nodes) {
            Pal_Mem_free(c);
            Pal_Mem_free(nodes);
            rc = EDR_NO_MEMORY;
        } else {
            *c = *s;
            c->nodes = nodes;
            for (int32_t i = 0; i < s->count; i++) {
                Edr_Doc_nodeAddRef(doc, s->nodes[i]);
                nodes[i] = s->nodes[i];
            }
            if (c->anchor)
                Edr_Doc_nodeAddRef(doc, c->anchor);
            *out = c;
        }
    }
    Edr_Doc_viewReadUnlock(doc);
    Edr_readUnlock(doc);
    return rc;
}

int Edr_Doc_select(Edr_Doc *doc, Edr_Node *node, int32_t a, int32_t b, int unit)
{
    if (!doc || !node)
        return EDR_NULL_ARGUMENT;
    Edr_SelectionPainter p = painter();
    Edr_Selection *made = nullptr;
    Edr_Selection *current = nullptr;
    bool widget = false;
    int rc = 0;
    if (unit == EDR_SELECT_EXTEND_BACKWARD || unit == EDR_SELECT_EXTEND_FORWARD)
        Edr_Doc_getSelection(doc, &current);

    Edr_Node *lineFirst = nullptr, *lineLast = nullptr;
    int32_t lineStart = 0, lineEnd = 0;
    if (unit == EDR_SELECT_LINE) {
        if (!p.lineAt)
            return EDR_SELECT_NEEDS_LAYOUT;
        rc = p.lineAt(doc, node, a, &lineFirst, &lineStart, &lineLast, &lineEnd);
        if (rc)
            return rc;
    }

    Edr_readLock(doc);
    Edr_Node *block = blockOf(doc, node);
    widget = Edr_Node_isWidgetGroup(block);
    BlockText bt;
    // Extensions may run across paragraphs: they walk the whole document's text.
    Edr_Node_traverse(collectText, nullptr, &bt, 0, current ? doc->root : block);
    int i = indexOf(bt, node);
    if (widget) {
        BlockText one;
        one.nodes.push_back(node);
        one.starts.push_back(0);
        made = rangeSelection(doc, one, 0, 0, 0, node);
        if (made)
            made->end = 0;
    } else if (i >= 0 && unit >= 0 && unit <= EDR_SELECT_EXTEND_FORWARD) {
        int32_t len = lengthOf(node);
        int32_t pa = bt.starts[i] + std::clamp(a, 0, len);
        int32_t pb = bt.starts[i] + std::clamp(b, 0, len);
        int32_t from = pa, to = pa;
        switch (unit) {
        case EDR_SELECT_CHARACTER: to = std::min(pa + 1, bt.starts[i] + len); break;
        case EDR_SELECT_WORD: wordRange(bt.all, pa, &from, &to); break;
        case EDR_SELECT_LINE: {
            int f = indexOf(bt, lineFirst), l = indexOf(bt, lineLast);
            from = f >= 0 ? bt.starts[f] + lineStart : pa;
            to = l >= 0 ? bt.starts[l] + lineEnd : pa;
            break;
        }
        case EDR_SELECT_SENTENCE: sentenceRange(bt.all, pa, &from, &to); break;
        case EDR_SELECT_PARAGRAPH: from = 0, to = (int32_t)bt.all.size(); break;
        case EDR_SELECT_CARET: from = to = pb; break;
        case EDR_SELECT_STYLE_RUN: {
            // Neighbouring text whose element carries the same first class as the node's.
            auto firstClass = [](Edr_Node *n) {
                const int32_t *c = n->parent ? n->parent->u.group.classes : nullptr;
                return c ? c[0] : 0;
            };
            int32_t cls = firstClass(node);
            int f = i, l = i;
            while (f > 0 && firstClass(bt.nodes[f - 1]) == cls)
                f--;
            while (l + 1 < (int)bt.nodes.size() && firstClass(bt.nodes[l + 1]) == cls)
                l++;
            from = bt.starts[f];
            to = bt.starts[l] + lengthOf(bt.nodes[l]);
            break;
        }
        default: { /* extensions keep one end of the current selection */
            int f = current && current->count ? indexOf(bt, current->nodes[0]) : -1;
            int l = current && current->count ? indexOf(bt, current->nodes[current->count - 1]) : -1;
            int32_t curFrom = f >= 0 ? bt.starts[f] + current->start : pb;
            int32_t curTo = l >= 0 ? bt.starts[l] + current->end : pb;
            if (unit == EDR_SELECT_EXTEND_BACKWARD) {
                from = std::min(pb, curTo);
                to = curTo;
            } else {
                from = curFrom;
                to = std::max(pb, curFrom);
            }
            break;
        }
        }
        int32_t caret = unit == EDR_SELECT_EXTEND_BACKWARD || unit == EDR_SELECT_EXTEND_FORWARD
                            ? (current ? current->caret : b)
                            : b;
        made = rangeSelection(doc, bt, from, to, caret, node);
        if (!made && !bt.nodes.empty())
            rc = EDR_NO_MEMORY;
    }
    Edr_readUnlock(doc);
    if (lineFirst)
        Edr_Doc_nodeRelease(doc, lineFirst);
    if (lineLast)
        Edr_Doc_nodeRelease(doc, lineLast);
    Edr_Selection_destroy(doc, current);

    // The new selection in place before the old one's redraw is asked, so that redraw cannot
    // find the old one still there and draw it again.
    lockViews(doc);
    Edr_Selection *old = static_cast<Edr_Selection *>(doc->viewState->selection);
    doc->viewState->selection = made;
    Edr_Doc_viewWriteUnlock(doc);
    if (p.clear && old)
        p.clear(doc, old);
    Edr_Selection_destroy(doc, old);
    if (made && !widget) {
        Edr_Selection *shown = nullptr;
        if (Edr_Doc_getSelection(doc, &shown) == 0 && shown) {
            Edr_Doc_paintSelection(doc, shown);
            Edr_Selection_destroy(doc, shown);
        }
    }
    return rc;
}

int Edr_Doc_getSelectedText(Edr_Doc *doc, char16_t **text, int32_t *caretIndex)
{
    if (!doc || !text)
        return EDR_NULL_ARGUMENT;
    *text = nullptr;
    if (caretIndex)
        *caretIndex = 0;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    std::u16string out;
    int32_t caret = 0;
    Edr_readLock(doc);
    for (int32_t i = 0; i < s->count; i++) {
        Edr_Node *n = s->nodes[i];
        int32_t len = lengthOf(n);
        int32_t from = i == 0 ? std::clamp(s->start, 0, len) : 0;
        int32_t to = i == s->count - 1 ? std::clamp(s->end, from, len) : len;
        if (n == s->anchor)
            caret = (int32_t)out.size() + std::clamp(s->caret, from, to) - from;
        if (len)
            out.append(n->u.text.chars + from, (size_t)(to - from));
    }
    Edr_readUnlock(doc);
    Edr_Selection_destroy(doc, s);
    char16_t *copy = static_cast<char16_t *>(Pal_Mem_malloc((out.size() + 1) * sizeof(char16_t)));
    if (!copy)
        return EDR_NO_MEMORY;
    memcpy(copy, out.data(), out.size() * sizeof(char16_t));
    copy[out.size()] = 0;
    *text = copy;
    if (caretIndex)
        *caretIndex = caret;
    return 0;
}

namespace {

// Where replacement text goes: before the selection's first node in its own paragraph, then at
// the end of each paragraph a carriage return opens. The place holds a reference on its
// paragraph: the tree takes new nodes only beside nodes someone holds.
struct TypingPlace {
    Edr_Doc *doc;
    Edr_Node *paragraph;
    Edr_Node *reference;
    int position;
    bool holdsSomething; /* the paragraph shows something before the place */
};

int typeText(TypingPlace &at, const std::u16string &text, Edr_Node **made)
{
    int rc = Edr_Obj_insertNewText(at.doc, at.reference, at.position, made, text.data(), text.size());
    if (!rc && !text.empty())
        at.holdsSomething = true;
    return rc;
}

int typeLineBreak(TypingPlace &at)
{
    int rc = Edr_Obj_insertNewGroup(at.doc, at.reference, at.position, EDR_ELEMENT_BR, nullptr);
    if (!rc)
        at.holdsSomething = true;
    return rc;
}

// Ends the paragraph at the place (an empty one keeps a no-break space) and carries on at the
// start of a new paragraph after it, of the same element type and classes.
int typeParagraphEnd(TypingPlace &at)
{
    int rc = 0;
    if (!at.holdsSomething)
        rc = typeText(at, std::u16string(1, u'\u00A0'), nullptr);
    int32_t type = 0;
    int32_t *classes = nullptr;
    if (!rc)
        rc = Edr_Obj_getElementType(at.doc, at.paragraph, &type);
    if (!rc)
        rc = Edr_Obj_getStyleClasses(at.doc, at.paragraph, &classes);
    Edr_Node *next = nullptr;
    if (!rc)
        rc = Edr_Obj_insertNewGroup(at.doc, at.paragraph, EDR_POS_AFTER, type, &next);
    if (!rc && classes)
        rc = Edr_Obj_setStyleClasses(at.doc, next, classes);
    Pal_Mem_free(classes);
    if (next) {
        Edr_Doc_nodeRelease(at.doc, at.paragraph);
        at.paragraph = at.reference = next;
        at.position = EDR_POS_LAST_CHILD;
        at.holdsSomething = false;
    }
    return rc;
}

} // namespace

int Edr_Doc_replaceSelection(Edr_Doc *doc, intptr_t, const char16_t *text, size_t length, int *state)
{
    if (!doc || (!text && length))
        return EDR_NULL_ARGUMENT;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    if (state && *state) { /* only the caret moves */
        lockViews(doc);
        if (auto *cur = static_cast<Edr_Selection *>(doc->viewState->selection))
            cur->caret = cur->start + (int32_t)length;
        Edr_Doc_viewWriteUnlock(doc);
        Edr_Selection_destroy(doc, s);
        return 0;
    }
    // The text before the start in the first node, the typed text, the text after the end in
    // the last node take the place of every selected node.
    std::u16string head, tail;
    Edr_readLock(doc);
    Edr_Node *first = s->count ? s->nodes[0] : nullptr;
    Edr_Node *last = s->count ? s->nodes[s->count - 1] : nullptr;
    if (first && Edr_Node_getType(first) == EDR_NODE_TEXT)
        head.assign(first->u.text.chars, (size_t)std::clamp(s->start, 0, first->u.text.count));
    if (last && Edr_Node_getType(last) == EDR_NODE_TEXT) {
        int32_t e = std::clamp(s->end, 0, last->u.text.count);
        tail.assign(last->u.text.chars + e, (size_t)(last->u.text.count - e));
    }
    TypingPlace at{doc, first ? first->parent : nullptr, first, EDR_POS_BEFORE, false};
    // Nodes after the selection in its paragraph stay after the caret, whatever paragraph that is.
    bool restFollows = false;
    // A return needs a place after the paragraph; refused before anything changes.
    const bool ends = std::find(text, text + length, u'\r') != text + length;
    if (at.paragraph && ends && !at.paragraph->parent)
        at.paragraph = nullptr;
    if (at.paragraph) {
        Edr_Doc_nodeAddRef(doc, at.paragraph);
        at.holdsSomething = at.paragraph->u.group.first != first;
        restFollows = last->parent == at.paragraph && last->next;
    }
    Edr_readUnlock(doc);
    if (!at.paragraph) {
        Edr_Selection_destroy(doc, s);
        return EDR_MISSING_OBJECT;
    }
    std::u16string run = head;
    for (size_t i = 0; i < length && !rc; i++) {
        if (text[i] != 0x0D && text[i] != 0x0B) {
            run += text[i];
            continue;
        }
        if (!run.empty())
            rc = typeText(at, run, nullptr);
        run.clear();
        if (!rc)
            rc = text[i] == 0x0D ? typeParagraphEnd(at) : typeLineBreak(at);
    }
    int32_t caret = (int32_t)run.size();
    run += tail;
    if (run.empty() && !at.holdsSomething && !restFollows)
        run.assign(1, u'\u00A0'); /* an emptied paragraph keeps its place */
    Edr_Node *made = nullptr;
    if (!rc)
        rc = typeText(at, run, &made);
    if (!rc && at.paragraph != first->parent) {
        // A paragraph was ended: what followed the selection in the old one moves with the caret.
        Edr_readLock(doc);
        Edr_Node *rest = last->parent == first->parent ? last->next : nullptr;
        Edr_readUnlock(doc);
        if (rest)
            rc = Edr_Obj_insert(doc, at.paragraph, EDR_POS_LAST_CHILD, rest, nullptr);
    }
    if (!rc) {
        for (int32_t i = 0; i < s->count; i++)
            Edr_Obj_remove(doc, s->nodes[i]);
        Edr_Selection *caretSel = static_cast<Edr_Selection *>(Pal_Mem_calloc(1, sizeof(Edr_Selection)));
        Edr_Node **one = static_cast<Edr_Node **>(Pal_Mem_calloc(1, sizeof(Edr_Node *)));
        if (caretSel && one) {
            one[0] = made;
            Edr_Doc_nodeAddRef(doc, made);
            caretSel->nodes = one;
            caretSel->count = 1;
            caretSel->start = caretSel->end = caretSel->caret = caret;
            caretSel->anchor = made;
            Edr_Doc_nodeAddRef(doc, made);
            Edr_Doc_clearSelection(doc);
            Edr_Doc_setSelection(doc, caretSel);
        } else {
            Pal_Mem_free(caretSel);
            Pal_Mem_free(one);
            Edr_Doc_clearSelection(doc);
            rc = EDR_NO_MEMORY;
        }
    }
    if (made)
        Edr_Doc_nodeRelease(doc, made);
    Edr_Doc_nodeRelease(doc, at.paragraph);
    Edr_Selection_destroy(doc, s);
    return rc;
}

int Edr_Doc_testSelectionCells(Edr_Doc *doc, int *flag)
{
    if (!doc || !flag)
        return EDR_NULL_ARGUMENT;
    *flag = 1;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    for (int32_t i = 0; i < s->count; i++) {
        int answer = 1;
        if (Edr_Doc_callCellHook(doc, s->nodes[i], &answer) != 0)
            break;
        *flag = answer;
        if (!answer)
            break;
    }
    Edr_Selection_destroy(doc, s);
    return 0;
}

int Edr_Doc_getSelectionBlock(Edr_Doc *doc, Edr_Node **block)
{
    if (!doc || !block)
        return EDR_NULL_ARGUMENT;
    *block = nullptr;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    if (s->count) {
        // The block is reached from the selected text as the tree's navigation reaches a
        // parent: the tree holds it though nothing may reference it yet (a parsed paragraph).
        Edr_readLock(doc);
        Edr_Node *b = blockOf(doc, s->nodes[0]);
        rc = Edr_Node_addRefUnlessDeleted(doc, b);
        if (!rc)
            *block = b;
        Edr_readUnlock(doc);
    }
    Edr_Selection_destroy(doc, s);
    return rc;
}

namespace {

// The group whose classes style a selected node: the node itself when it is a group.
Edr_Node *styledGroupOf(Edr_Node *node)
{
    return Edr_Node_getType(node) == EDR_NODE_GROUP ? node : parentOf(node);
}

// A rule for one class alone: a single selector without state flags whose key is a class name
// as the tree keeps them ("." and a bare name; a compound key such as "p.a" or ".a.b" names no
// single class). Called under the document's read lock.
bool isClassRule(Edr_Doc *doc, const Edr_Rule *r)
{
    if (!r->selectors || r->selectors->next || r->selectors->object || r->selectors->value <= 0 || !doc->atoms)
        return false;
    const char *n8 = nullptr;
    const char16_t *n16 = nullptr;
    size_t len = 0;
    Atom_getName(doc->atoms, (int)r->selectors->value, &n8, &n16, &len);
    if (len < 2)
        return false;
    for (size_t i = 0; i < len; i++) {
        const char16_t c = n16 ? n16[i] : (char16_t)(unsigned char)n8[i];
        if (i == 0 ? c != u'.' : c == u'.' || c == u'#')
            return false;
    }
    return true;
}

// Whether atom names a class a restyle made (".edrsel" and a number). Under the read lock.
bool isRestyleClass(Edr_Doc *doc, int32_t atom)
{
    if (atom <= 0 || !doc->atoms)
        return false;
    const char *n8 = nullptr;
    const char16_t *n16 = nullptr;
    size_t len = 0;
    Atom_getName(doc->atoms, (int)atom, &n8, &n16, &len);
    static const char prefix[] = ".edrsel";
    const size_t plen = sizeof prefix - 1;
    if (len <= plen)
        return false;
    for (size_t i = 0; i < len; i++) {
        const char16_t c = n16 ? n16[i] : (char16_t)(unsigned char)n8[i];
        if (i < plen ? c != (char16_t)prefix[i] : (c < u'0' || c > u'9'))
            return false;
    }
    return true;
}

// A copy of the first rule of the document's sheets that pred accepts; null when none.
template <typename Pred> int copyRule(Edr_Doc *doc, Pred pred, Edr_Rule **out)
{
    *out = nullptr;
    int rc = 0;
    Edr_readLock(doc);
    for (Edr_SheetEntry *e = doc->sheets; e && !*out && !rc; e = e->next) {
        Edr_StyleSheet_lock(e->sheet);
        for (Edr_Rule *r = e->sheet->first; r && !*out && !rc; r = r->next)
            if (pred(r))
                rc = Edr_Rule_copy(out, r);
        Edr_StyleSheet_unlock(e->sheet);
    }
    Edr_readUnlock(doc);
    return rc;
}

} // namespace

int Edr_Doc_getSelectionStyle(Edr_Doc *doc, Edr_Rule **rule)
{
    if (!doc || !rule)
        return EDR_NULL_ARGUMENT;
    *rule = nullptr;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    // A restyle's class, which a group keeps beside its own, comes first; then the group's
    // classes in order (a restyle that reused an existing class rule sits among them, maybe
    // after a class no rule styles).
    std::vector<int32_t> classes;
    if (s->count) {
        Edr_readLock(doc);
        Edr_Node *g = styledGroupOf(s->nodes[0]);
        if (Edr_Node_getType(g) == EDR_NODE_GROUP && g->u.group.classes) {
            for (const int32_t *c = g->u.group.classes; *c; c++)
                if (isRestyleClass(doc, *c)) {
                    classes.push_back(*c);
                    break;
                }
            for (const int32_t *c = g->u.group.classes; *c; c++)
                if (classes.empty() || *c != classes[0])
                    classes.push_back(*c);
        }
        Edr_readUnlock(doc);
    }
    Edr_Selection_destroy(doc, s);
    rc = EDR_OK;
    for (size_t i = 0; !rc && !*rule && i < classes.size(); i++) {
        const int32_t cls = classes[i];
        rc = copyRule(
            doc,
            [doc, cls](const Edr_Rule *r) { return r->selectors && r->selectors->value == cls && isClassRule(doc, r); },
            rule);
    }
    return rc;
}

int Edr_Doc_setSelectionStyle(Edr_Doc *doc, const Edr_Rule *values, Edr_Rule **rule)
{
    if (!doc || !values)
        return EDR_NULL_ARGUMENT;
    if (rule)
        *rule = nullptr;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    // An existing class with exactly these properties serves; otherwise a new one is made, named
    // after the first number no rule of the document's sheets uses yet.
    Edr_Rule *found = nullptr;
    rc = copyRule(
        doc,
        [doc, values](const Edr_Rule *r) { return isClassRule(doc, r) && Edr_Rule_equalProperties(r, values); },
        &found);
    int32_t cls = found ? (int32_t)found->selectors->value : 0;
    for (int n = 1; !rc && !cls; n++) {
        char name[32];
        // Dotted like the classes of the tree, so the class reads back from markup as it is.
        snprintf(name, sizeof name, ".edrsel%d", n);
        char16_t wide[32];
        size_t len = 0;
        for (; name[len]; len++)
            wide[len] = (char16_t)name[len];
        // A name the document already knows may be a class of its markup or of a compound
        // selector; the new rule would restyle those elements too.
        if (Edr_Doc_findNameN(doc, wide, len))
            continue;
        int atom = 0;
        if ((rc = Edr_Doc_internName(doc, wide, len, &atom)) != 0)
            break;
        Edr_Rule *taken = nullptr;
        rc = copyRule(doc, [atom](const Edr_Rule *r) { return Edr_Rule_firstSelectorValue(r) == atom; }, &taken);
        if (taken) {
            Edr_Rule_destroy(taken);
            continue;
        }
        Edr_StyleSheet *sheet = nullptr;
        Edr_Rule *made = nullptr;
        if (!rc)
            rc = Edr_Rule_create(&made);
        if (!rc)
            rc = Edr_Rule_addClassSelector(made, atom);
        if (!rc)
            rc = Edr_Rule_appendAll(made, values);
        if (!rc)
            rc = Edr_Doc_getOwnStyleSheet(doc, &sheet);
        if (!rc)
            rc = Edr_Rule_copy(&found, made);
        if (!rc)
            rc = Edr_StyleSheet_appendRule(sheet, &made); /* takes the rule over */
        Edr_Rule_destroy(made);
        Edr_StyleSheet_release(sheet);
        if (!rc)
            cls = atom;
    }
    // Each paragraph group once, in selection order. The group's own classes stay; the restyle
    // class takes the place of an earlier restyle's class.
    std::vector<Edr_Node *> groups;
    std::vector<std::vector<int32_t>> lists;
    Edr_readLock(doc);
    for (int32_t i = 0; !rc && i < s->count; i++) {
        Edr_Node *g = styledGroupOf(s->nodes[i]);
        if (Edr_Node_getType(g) != EDR_NODE_GROUP || std::find(groups.begin(), groups.end(), g) != groups.end())
            continue;
        std::vector<int32_t> list{cls};
        for (const int32_t *c = g->u.group.classes; c && *c; c++)
            if (*c != cls && !isRestyleClass(doc, *c))
                list.push_back(*c);
        std::sort(list.begin(), list.end()); /* the tree keeps class lists ascending */
        list.push_back(0);
        groups.push_back(g);
        lists.push_back(std::move(list));
    }
    Edr_readUnlock(doc);
    for (size_t i = 0; !rc && i < groups.size(); i++)
        rc = Edr_Obj_setStyleClasses(doc, groups[i], lists[i].data());
    Edr_Selection_destroy(doc, s);
    if (!rc && rule)
        *rule = found;
    else
        Edr_Rule_destroy(found);
    return rc;
}

int Edr_Doc_getCaretRectangle(Edr_Doc *doc, RectListNode **boxes, int *viewIndex)
{
    if (!doc || !boxes)
        return EDR_NULL_ARGUMENT;
    *boxes = nullptr;
    if (viewIndex)
        *viewIndex = 0;
    Edr_SelectionPainter p = painter();
    if (!p.caretBoxes)
        return EDR_SELECT_NEEDS_LAYOUT;
    Edr_Selection *s = nullptr;
    int rc = Edr_Doc_getSelection(doc, &s);
    if (rc || !s)
        return rc;
    RectList list = nullptr;
    if (s->anchor) {
        int view = 0;
        rc = RectList_create(&list);
        if (!rc)
            rc = p.caretBoxes(doc, s->anchor, s->caret, list, &view);
        if (rc) {
            RectList_destroy(&list);
        } else if (viewIndex) {
            *viewIndex = view;
        }
    }
    Edr_Selection_destroy(doc, s);
    *boxes = list;
    return rc;
}
