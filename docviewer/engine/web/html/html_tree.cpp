// Tree building: tokens become group and text nodes. Which open element a token closes comes
// from the two nesting matrices; formatting elements cut by an implied close are re-opened; raw
// text, conditional comments and the document type are handled where their tokens end.
#include <cstring>

#include "charref.h"
#include "css.h"
#include "edr_url.h"
#include "html_objects.h"
#include "html_parser.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "ustring.h"

namespace {

// Takes the tokenizer's tags one at a time and builds the document under p->current.
// HtmlParser_dispatchToken first settles the text in front of the tag, then has
// HtmlParser_closeImplied close what the tag ends, opens or closes the element, and puts cut
// formatting elements back. current, currentElement and the open counters describe one chain of
// open elements and must change together. Conditional and noscript content is scanned again as
// markup through a nested run, and HtmlParser_scanToEnd deals with whatever is still unfinished
// when the input ends.
enum { DROPPED = -1, MARKUP_DEPTH_LIMIT = 32 };

inline bool is(int id, HtmlElementClass c) { return HtmlElement_is(id, c) != 0; }

// Relies on the six heading ids following one another in order.
bool isHeading(int id) { return id >= HTML_H1 && id <= HTML_H6; }

bool isTablePart(int id)
{
    return id == HTML_TBODY || id == HTML_TD || id == HTML_TFOOT || id == HTML_TH || id == HTML_THEAD || id == HTML_TR;
}

// Stops at the largest value, so a page with endless open tags cannot overflow a signed counter.
void countUp(int32_t &counter)
{
    if (counter < INT32_MAX)
        counter++;
}

// The stack keeps its own reference to the node, so an element closed by implication can still
// lend its look to a later copy. Capacity starts at 8 and doubles.
int pushStack(HtmlParser *p, int id, Edr_Node *node)
{
    HtmlNodeStack &s = p->stacks[id];
    if (s.count == s.capacity) {
        int32_t cap = s.capacity ? s.capacity * 2 : 8;
        Edr_Node **n = (Edr_Node **)Pal_Mem_realloc(s.nodes, (size_t)cap * sizeof(Edr_Node *));
        if (!n)
            return 1;
        s.nodes = n;
        s.capacity = cap;
    }
    Edr_Node *held = nullptr;
    int rc = Edr_Obj_addRef(p->doc, node, &held);
    if (rc)
        return rc;
    s.nodes[s.count++] = held;
    return 0;
}

void popStack(HtmlParser *p, int id)
{
    HtmlNodeStack &s = p->stacks[id];
    if (s.count > 0)
        Edr_Obj_release(p->doc, s.nodes[--s.count]);
}

// Takes over the caller's reference to the node. The element id is read back from the node, since
// a caller stepping up to a parent does not know it; the old node is let go last.
void setCurrent(HtmlParser *p, Edr_Node *node)
{
    Edr_Node *old = p->current;
    p->current = node;
    int32_t type = 0;
    Edr_Obj_getElementType(p->doc, node, &type);
    p->currentElement = type;
    Edr_Obj_release(p->doc, old);
}

// Copies the style rules and classes of a formatting element's node into its re-opened copy.
int copyLook(HtmlParser *p, Edr_Node *from, Edr_Node *to)
{
    for (int slot = 0; slot < 3; slot++) {
        Edr_Rule *rule = nullptr;
        int rc = Edr_Obj_getProps(p->doc, from, slot, &rule);
        if (rc)
            return rc;
        if (rule && (rc = Edr_Obj_setProps(p->doc, to, slot, rule)) != 0)
            return rc;
    }
    // The class array is this function's to free, also when setting it on the copy fails.
    int32_t *classes = nullptr;
    int rc = Edr_Obj_getStyleClasses(p->doc, from, &classes);
    if (!rc && classes)
        rc = Edr_Obj_setStyleClasses(p->doc, to, classes);
    Pal_Mem_free(classes);
    return rc;
}

// Tests whether the name is a beginning of the word, not the reverse: "![endif" matches
// "![endif]--", and a longer name does not match.
bool matchesPrefix(const char16_t *name, size_t length, const char *word)
{
    size_t n = strlen(word);
    if (length > n || length == 0)
        return false;
    return Ustring_strnicmpAscii(name, word, length) == 0;
}

bool equalsAscii(const char16_t *name, size_t length, const char *word)
{
    return strlen(word) == length && Ustring_strnicmpAscii(name, word, length) == 0;
}

// Books one copy of an element that is about to be cut; HtmlParser_reopenFormatting pays the
// booked copies off after the tag.
int bumpReopen(HtmlParser *p, int id)
{
    // Browsers re-create at most three copies of one formatting element; more would let a page
    // of unclosed tags build a tree that grows with the square of its length.
    if (p->reopen[id] < HTML_REOPEN_LIMIT)
        p->reopen[id]++;
    return 0;
}

int openGroup(Engine_Context *ctx, HtmlParser *p, const char16_t *token, size_t tokenLength, int id,
              const HtmlAttrSlots *slots, Edr_Node **out);

int HtmlParser_openElement(Engine_Context *ctx, HtmlParser *p, const char16_t *token, size_t tokenLength, int id,
                const HtmlAttrSlots *slots);

// Opens an element whose tag the page left out. The two entries are an empty name and the end
// marker, so no attributes are found, while counters and kept nodes are handled as for a written
// tag.
int openImplied(Engine_Context *ctx, HtmlParser *p, int id)
{
    static const HtmlAttrSlots none[2] = {{0, 0, -1, 0}, {-1, 0, -1, 0}};
    return HtmlParser_openElement(ctx, p, u"", 0, id, none);
}

// End tags that end a block, cell, list item, form or the page: as in browsers, they end a
// button left open inside their element. Inline end tags and a paragraph's end do not.
bool endsEnclosedButton(int id)
{
    switch (id) {
    case HTML_ADDRESS: case HTML_BLOCKQUOTE: case HTML_BODY: case HTML_CAPTION: case HTML_CENTER:
    case HTML_DD: case HTML_DIR: case HTML_DIV: case HTML_DL: case HTML_DT: case HTML_FIELDSET:
    case HTML_FORM: case HTML_HTML: case HTML_LI: case HTML_MENU: case HTML_OL: case HTML_PRE:
    case HTML_TABLE: case HTML_UL:
        return true;
    default:
        return isHeading(id) || isTablePart(id);
    }
}

// How many elements of the token's kind are open in the given counters: for a new cell, row or
// row group the tables.
int32_t openOfKind(const int32_t *counts, int id, bool end)
{
    if (!end)
        return counts[HTML_TABLE];
    // Headings count as one kind because the end tag of any level may end an open heading of
    // another.
    if (!isHeading(id))
        return counts[id];
    int32_t n = 0;
    for (int h = HTML_H1; h <= HTML_H6; h++)
        n += counts[h];
    return n;
}

// A button never closed would keep every later control of the page out (controls inside a button
// are dropped). When the token ends an element that holds the open button (or, for a new cell,
// row or row group, the table part the button sits in), what the button still holds and the
// button itself are closed first. The element's own matrix rows then do the rest.
// Every open element lies on the current node's chain, so the open counters tell where the
// token's element is: those open when the button started hold it, those opened since sit inside
// it (and take the token themselves). Counting, not walking the chain, keeps a page of many
// unclosed elements inside a button followed by as many end tags linear.
int closeEnclosedButton(Engine_Context *ctx, HtmlParser *p, int id, bool end)
{
    if (!p->buttonOpen || !p->controlNode || p->controlElement != HTML_BUTTON || p->current == p->startNode)
        return 0;
    if (end ? !endsEnclosedButton(id) : !isTablePart(id))
        return 0;
    // In "<div><button>x</div>" one div was open at the button and one is open now, so the end tag
    // belongs to the outer div and the button is closed. In "<div><button><div></div>" the counts
    // are 1 and 2: the inner div takes the end tag and the button stays.
    int32_t around = openOfKind(p->openAtButton, id, end);
    if (around <= 0 || openOfKind(p->open, id, end) > around)
        return 0;
    Edr_Node *button = p->controlNode;
    while (p->buttonOpen && p->current != p->startNode) {
        Edr_Node *before = p->current;
        if (int rc = HtmlParser_closeElement(ctx, p, p->currentElement, 1))
            return rc;
        // Ends once the button itself has been closed, or when a close did not move the current
        // node, which would otherwise repeat for ever.
        if (before == button || p->current == before)
            break;
    }
    return 0;
}

// The implicit closes before a token. *kind: 0 dropped, 1 start, 2 end.
int HtmlParser_closeImplied(Engine_Context *ctx, HtmlParser *p, int id, int *kind)
{
    const HtmlTables *t = HtmlTables_get();
    // A void element has nothing to close, so its end tag is dropped; "</br>" is turned into a
    // start tag instead.
    if (*kind == 2 && is(id, HTML_CLASS_VOID)) {
        if (id != HTML_BR) {
            *kind = 0;
            return 0;
        }
        *kind = 1;
    }
    if (!p->tableDepth && isTablePart(id)) {
        *kind = 0;
        return 0;
    }
    // A form inside a form was counted by openGroup but got no node. After "<form><form>" the
    // count is 2, so the first "</form>" lowers it to 1 and leaves the real form open.
    if (*kind == 2 && id == HTML_FORM && p->open[HTML_FORM] > 1) {
        p->open[HTML_FORM]--;
        *kind = 0;
        return 0;
    }
    bool end = *kind == 2;
    if (int rc = closeEnclosedButton(ctx, p, id, end))
        return rc;
    // Each turn looks at the element that is current now and closes at most that one. The loop
    // ends when the token's place is found or nothing more gives way.
    for (;;) {
        if (!Pal_Thread_hasStackRoom())
            return 1;
        Pal_yield(0);
        if (p->current == p->startNode)
            return 0;
        int x = p->currentElement;
        // These sections end with a tag that has an id of its own, so the comparison with the
        // current element further down would not match. HtmlParser_closeElement knows the same
        // pairs; a new one must be added in both places.
        if (end && (!is(id, HTML_CLASS_BLOCK_OPENER) || p->open[id] > 0)) {
            if ((x == HTML_COND_IF && id == HTML_ENDIF_COMMENT) ||
                ((x == HTML_CDATA || x == HTML_IGNORE || x == HTML_INCLUDE) && id == HTML_MS_END) ||
                (x == HTML_MS_IF && id == HTML_ENDIF))
                return 0;
        }
        // The element ended by its own tag, so its saved node goes. One closed by implication
        // keeps its entry, which the copies need for their look.
        if (end && x == id) {
            if (is(id, HTML_CLASS_FORMATTING))
                popStack(p, id);
            return 0;
        }
        // The row for this tag is the set of elements it closes when one of them is current; start
        // and end tags have separate matrices.
        const HtmlElementSet *row = end ? &t->end[id] : &t->start[id];
        int rc;
        if (HtmlSet_has(row, x)) {
            if ((rc = HtmlParser_closeElement(ctx, p, x, 1)) != 0)
                return rc;
            continue;
        }
        if (!end) {
            // Content directly under the html element needs a head or body around it:
            // "<html><title>" opens a head first, "<html><p>" a body.
            if (x == HTML_HTML && id != HTML_BODY && id != HTML_HEAD && id != HTML_FRAMESET) {
                bool inHead = id == HTML_OBJECT || id == HTML_SCRIPT || id == HTML_STYLE || id == HTML_TITLE ||
                              id == HTML_BASE || id == HTML_LINK || id == HTML_META;
                return openImplied(ctx, p, inHead ? HTML_HEAD : HTML_BODY);
            }
            // A closable element is ended in front of the block and booked, so that its copy is
            // opened inside the block instead of around it.
            if (is(id, HTML_CLASS_BLOCK_OPENER)) {
                if (is(x, HTML_CLASS_CLOSABLE) && p->open[x] > 0) {
                    bumpReopen(p, x);
                    if ((rc = HtmlParser_closeElement(ctx, p, x, 1)) != 0)
                        return rc;
                    continue;
                }
                return 0;
            }
            // A cell directly in a table or row group gets a row: "<table><td>" opens an HTML_TR
            // before the cell.
            if ((id == HTML_TD || id == HTML_TH) &&
                (x == HTML_TABLE || x == HTML_TBODY || x == HTML_TFOOT || x == HTML_THEAD))
                return openImplied(ctx, p, HTML_TR);
            return 0;
        }
        // A formatting element standing in the way of an end tag is cut and booked. With b and i
        // both of that class, "<b><i>one</b>two" closes i, then b, and "two" lands in a new i.
        if (is(x, HTML_CLASS_FORMATTING) && p->open[x] > 0) {
            bumpReopen(p, x);
            if ((rc = HtmlParser_closeElement(ctx, p, x, 1)) != 0)
                return rc;
            continue;
        }
        // What is left open in the table is closed without booking a copy, so it does not go on
        // after the table.
        if (id == HTML_TABLE && p->tableDepth > 0 &&
            (x == HTML_A || x == HTML_SPAN || x == HTML_TD || x == HTML_TR)) {
            if ((rc = HtmlParser_closeElement(ctx, p, x, 1)) != 0)
                return rc;
            continue;
        }
        // The current element does not give way. The kind stays 2, but HtmlParser_closeElement
        // moves nothing unless its element is the current one, so such an end tag does not close
        // an element further out.
        return 0;
    }
}

// Reads a meta element's character-set declaration (charset, or http-equiv Content-Type with a
// charset parameter) so that the input can switch before the body is decoded.
int metaCharset(Engine_Context *ctx, HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots)
{
    size_t length = 0;
    int charsetAttr = HtmlAttr_lookup(u"charset", 7);
    const char16_t *v = HtmlAttr_find(token, slots, charsetAttr, &length);
    // A charset attribute wins; http-equiv and content are read only when it is missing or empty.
    if (v && length)
        return HtmlParser_setMetaCharset(ctx, p, v, length);
    size_t eqLength = 0;
    const char16_t *equiv = HtmlAttr_find(token, slots, HtmlAttr_lookup(u"http-equiv", 10), &eqLength);
    if (!equiv || !equalsAscii(equiv, eqLength, "content-type"))
        return 0;
    v = HtmlAttr_find(token, slots, HtmlAttr_lookup(u"content", 7), &length);
    // Written as i + 8 <= length because length - 8 would wrap round for a short value. In
    // "text/html; charset=utf-8" the word is found at 11, the name starts at 19 and stops at 24.
    // The first match decides.
    for (size_t i = 0; v && i + 8 <= length; i++) {
        if (Ustring_strnicmpAscii(v + i, "charset=", 8) == 0) {
            size_t start = i + 8;
            while (start < length && (v[start] == '"' || v[start] == '\'' || v[start] == ' '))
                start++;
            size_t stop = start;
            while (stop < length && v[stop] != ';' && v[stop] != '"' && v[stop] != '\'' && v[stop] != ' ')
                stop++;
            return HtmlParser_setMetaCharset(ctx, p, v + start, stop - start);
        }
    }
    return 0;
}

// Creates the element's group node (steps 1 to 6 of opening); DROPPED when the token is dropped.
int openGroup(Engine_Context *ctx, HtmlParser *p, const char16_t *token, size_t tokenLength, int id,
              const HtmlAttrSlots *slots, Edr_Node **out)
{
    *out = nullptr;
    // Asked before the id is added, since otherwise the first body or head would look like a
    // repeated one.
    bool before = HtmlSet_has(&p->started, id);
    HtmlSet_add(&p->started, id);
    // A second "<body>" makes no node: its attributes go to the existing one and the token is
    // dropped. A single element with no kept node is just dropped.
    if (HtmlSet_has(&p->single, id) && before) {
        Edr_Node *existing = id == HTML_BODY ? p->body : id == HTML_HEAD ? p->head : id == HTML_HTML ? p->html : nullptr;
        if (existing) {
            int rc = HtmlParser_applyAttributes(ctx, token, id, existing, slots, p, 0);
            if (rc)
                return rc;
        }
        return DROPPED;
    }
    // HtmlParser_closeImplied tested this before it closed anything; the depth may have fallen
    // since.
    if (isTablePart(id) && !p->tableDepth)
        return DROPPED;
    // Any nonzero result ends the opening as it stands, so a -1 from here counts as a dropped
    // token and not as an error.
    int placed = HtmlFrameset_beforeOpen(ctx, p, id);
    if (placed)
        return placed;
    // The condition is kept in the parser until the section ends. While a HTML_COND_IF is open,
    // the dispatcher drops further conditions, which keeps it from being overwritten.
    if (id == HTML_COND_IF || id == HTML_MS_IF)
        HtmlParser_readCondition(p, token, slots);
    if (id == HTML_DOCTYPE && !p->markupSeen) {
        int strict = 0;
        HtmlParser_checkDoctype(p, token, tokenLength, &strict);
        if (strict)
            Edr_Doc_setLayoutMode(p->doc, 0);
    }
    // Counted but not built; the count tells HtmlParser_closeImplied how many end tags to swallow
    // before the real one.
    if (id == HTML_FORM && p->open[HTML_FORM] > 0) {
        countUp(p->open[HTML_FORM]);
        return DROPPED;
    }
    if (id == HTML_TABLE)
        countUp(p->tableDepth);
    Edr_Node *node = nullptr;
    int rc = Edr_Obj_insertNewGroup(p->doc, p->current, EDR_POS_LAST_CHILD, id, &node);
    if (rc)
        return rc;
    // The opening quotation mark is plain text in the new node; HtmlParser_closeElement adds the
    // closing one.
    if (id == HTML_Q)
        rc = Edr_Obj_insertNewText(p->doc, node, EDR_POS_LAST_CHILD, nullptr, u"\"", 1);
    if (!rc)
        countUp(p->open[id]);
    // The stack holds the node itself and not a copy of its look, so attributes applied further
    // down still reach later copies.
    if (!rc && is(id, HTML_CLASS_FORMATTING))
        rc = pushStack(p, id, node);
    if (!rc && (id == HTML_FRAMESET || id == HTML_FRAME))
        rc = HtmlFrameset_opened(p, id, node, token, slots);
    if (!rc)
        rc = HtmlParser_applyAttributes(ctx, token, id, node, slots, p, 1);
    if (!rc && id == HTML_MARQUEE)
        rc = HtmlParser_setMarquee(p, node, token, slots);
    if (!rc)
        rc = HtmlParser_addBuiltInRule(p->builtIn, p->emitted, id, ctx);
    if (!rc && (id == HTML_META || id == HTML_XML))
        rc = metaCharset(ctx, p, token, slots);
    if (!rc && (id == HTML_OBJECT || id == HTML_APPLET || id == HTML_EMBED || id == HTML_PARAM))
        rc = HtmlObject_startTag(ctx, p, id, node, token, slots);
    // When a restart has been asked for, the input is going to be read again, so no form control
    // is made on this pass.
    if (!rc && !p->restart &&
        (id == HTML_FORM || id == HTML_INPUT || id == HTML_BUTTON || id == HTML_SELECT || id == HTML_OPTION ||
         id == HTML_TEXTAREA))
        rc = HtmlParser_createControl(p, token, slots, node, id);
    if (rc) {
        Edr_Obj_release(p->doc, node);
        return rc;
    }
    *out = node;
    return 0;
}

int HtmlParser_openElement(Engine_Context *ctx, HtmlParser *p, const char16_t *token, size_t tokenLength, int id,
                const HtmlAttrSlots *slots)
{
    Edr_Node *node = nullptr;
    int rc = openGroup(ctx, p, token, tokenLength, id, slots, &node);
    // A dropped token is a success for the caller; DROPPED must not get out as an error code.
    if (rc == DROPPED)
        return 0;
    if (rc)
        return rc;
    // A void element takes no content and so never becomes current; the reference from openGroup
    // is given back.
    if (p->restart || is(id, HTML_CLASS_VOID)) {
        Edr_Obj_release(p->doc, node);
        return 0;
    }
    // The first html, head and body nodes are kept with a reference of their own. Repeated tags
    // merge into them, and closing the body compares with p->body.
    Edr_Node **keep = id == HTML_HTML ? &p->html : id == HTML_HEAD ? &p->head : id == HTML_BODY ? &p->body : nullptr;
    if (keep && !*keep)
        Edr_Obj_addRef(p->doc, node, keep);
    Edr_Node *old = p->current;
    // The reference from openGroup passes to p->current, so only the old node is released.
    p->current = node;
    p->currentElement = id;
    Edr_Obj_release(p->doc, old);
    return 0;
}

// The text of a textarea as the page wrote it: one line feed right after the tag is not part
// of it.
int insertTextareaText(HtmlParser *p, char16_t *text, size_t length)
{
    // "\r\n" counts as one line break: "\r\nabc" gives "abc", while "\n\nabc" keeps its second
    // line feed.
    if (length && text[0] == '\r') {
        text++;
        length--;
    }
    if (length && text[0] == '\n') {
        text++;
        length--;
    }
    return HtmlParser_insertText(p, text, length);
}

int setTitle(HtmlParser *p, char16_t *text, size_t length)
{
    // The first title wins. The string handed out is ours to free, even though only its presence
    // matters.
    char16_t *have = nullptr;
    if (Edr_Doc_getTitle(p->doc, &have) == 0 && have) {
        Pal_Mem_free(have);
        return 0;
    }
    size_t n = length;
    CharRef_decode(text, length, &n);
    return Edr_Doc_setTitle(p->doc, text, n);
}

int parseStyle(Engine_Context *ctx, HtmlParser *p, const char16_t *text, size_t length)
{
    Edr_StyleSheet *sheet = nullptr;
    int rc = Edr_StyleSheet_create(ctx, EDR_ORIGIN_DOCUMENT, &sheet);
    if (rc)
        return rc;
    Url *base = nullptr;
    Edr_Doc_getBaseUrl(p->doc, &base);
    if (!base)
        Edr_Doc_getUrl(p->doc, &base);
    rc = Css_parseSheetText(ctx, p->doc, base, text, length, sheet);
    Edr_Url_destroy(base);
    // These two results give the sheet up; 47 is also what the tokenizer returns on a stop
    // request. After any other result the sheet is still added with what the parser put into it.
    if (rc == 1 || rc == 47) {
        Edr_StyleSheet_release(sheet);
        return rc;
    }
    rc = Edr_Doc_addStyleSheet(p->doc, sheet);
    Edr_StyleSheet_release(sheet);
    return rc;
}

} // namespace

// Needs the document still in place, because each entry is released through it.
void HtmlParser_releaseStacks(HtmlParser *p)
{
    for (int id = 0; id < HTML_ELEMENT_COUNT; id++)
        while (p->stacks[id].count)
            popStack(p, id);
}

// Does the element's own end work first, while its node is still current, and then makes the
// parent current. The second step happens only when the element is the current one or ends the
// current section.
int HtmlParser_closeElement(Engine_Context *ctx, HtmlParser *p, int element, int implied)
{
    (void)ctx;
    (void)implied;
    int rc = 0;
    switch (element) {
    case HTML_MAP:
        ImageMap_end(p);
        break;
    case HTML_OBJECT:
    case HTML_APPLET:
        rc = HtmlObject_end(p);
        break;
    case HTML_Q:
        if (p->currentElement == HTML_Q)
            rc = Edr_Obj_insertNewText(p->doc, p->current, EDR_POS_LAST_CHILD, nullptr, u"\"", 1);
        break;
    case HTML_TABLE:
        if (p->tableDepth > 0)
            p->tableDepth--;
        break;
    case HTML_FRAMESET:
        if (p->currentElement == HTML_FRAMESET)
            HtmlFrameset_end(p);
        break;
    case HTML_HEAD:
        p->keepRaw = 0;
        p->settled = 1;
        break;
    case HTML_OPTION:
    case HTML_SELECT:
    case HTML_TEXTAREA:
    case HTML_BUTTON:
        // The control is finished with its node still current. A fragment's start node is left
        // out, as it is not closed here.
        if (element == p->currentElement && p->current != p->startNode)
            rc = HtmlParser_finishControl(p, element, p->current);
        break;
    default:
        break;
    }
    if (rc)
        return rc;
    if (is(element, HTML_CLASS_VOID))
        return 0;
    int x = p->currentElement;
    if (element != x) {
        bool pair = (x == HTML_COND_IF && element == HTML_ENDIF_COMMENT) ||
                    ((x == HTML_CDATA || x == HTML_IGNORE || x == HTML_INCLUDE) && element == HTML_MS_END) ||
                    (x == HTML_MS_IF && element == HTML_ENDIF);
        if (!pair)
            return 0;
    }
    // A fragment never closes the node it was inserted into, nor a page its root section.
    if (p->current == p->startNode)
        return 0;
    Edr_Node *parent = nullptr;
    // A closed body stays current, so content after "</body>" still lands in it. The open counter
    // does fall, and a second "</body>" is then dropped by the dispatcher.
    if (p->current == p->body)
        Edr_Obj_addRef(p->doc, p->body, &parent);
    else
        parent = Edr_Obj_getParent(p->doc, p->current);
    if (!parent)
        return HTML_ERR_NO_PARENT;
    // Counts down the element being left, not the one named: for a conditional section x is
    // HTML_COND_IF while element is HTML_ENDIF_COMMENT.
    if (p->open[x] > 0)
        p->open[x]--;
    setCurrent(p, parent);
    return 0;
}

int HtmlParser_closeToRoot(Engine_Context *ctx, HtmlParser *p)
{
    // Must stop at the body: closing it leaves it current, so the loop would never reach the start
    // node.
    while (p->current != p->startNode && p->current != p->body) {
        int rc = HtmlParser_closeElement(ctx, p, p->currentElement, 1);
        if (rc)
            return rc;
        if (p->current == p->body)
            break;
    }
    if (p->current != p->startNode) {
        // The body node keeps itself current when closed: step out of it directly.
        Edr_Node *held = nullptr;
        Edr_Obj_addRef(p->doc, p->startNode, &held);
        setCurrent(p, held);
    }
    return 0;
}

// Copies are made in the order of element ids, not in the order the originals were nested, and
// each one opens inside the one before. The last becomes the current node, ready for the coming
// text.
void HtmlParser_reopenFormatting(HtmlParser *p)
{
    for (int id = 0; id < HTML_ELEMENT_COUNT; id++) {
        while (p->reopen[id] > 0) {
            Edr_Node *node = nullptr;
            if (Edr_Obj_insertNewGroup(p->doc, p->current, EDR_POS_LAST_CHILD, id, &node) != 0) {
                // A copy that cannot be made clears what is booked for this element; the parse
                // goes on without it.
                p->reopen[id] = 0;
                break;
            }
            // The look comes from the newest saved original. Copies are not pushed themselves, so
            // two booked copies take the same look.
            HtmlNodeStack &s = p->stacks[id];
            if (s.count)
                copyLook(p, s.nodes[s.count - 1], node);
            Edr_Node *old = p->current;
            p->current = node;
            p->currentElement = id;
            Edr_Obj_release(p->doc, old);
            p->reopen[id]--;
            // Counted as open, so that a later end tag for the element is accepted and can close
            // the copy.
            countUp(p->open[id]);
        }
    }
}

// A short form of opening an element: no attributes, no started set and no reason to drop it. The
// node becomes current only after its built-in rule is in, so a failure leaves the current node as
// it was.
int HtmlParser_openRowGroup(Engine_Context *ctx, HtmlParser *p)
{
    Edr_Node *node = nullptr;
    int rc = Edr_Obj_insertNewGroup(p->doc, p->current, EDR_POS_LAST_CHILD, HTML_HOLLOFH, &node);
    if (rc)
        return rc;
    rc = HtmlParser_addBuiltInRule(p->builtIn, p->emitted, HTML_HOLLOFH, ctx);
    if (rc) {
        Edr_Obj_release(p->doc, node);
        return rc;
    }
    countUp(p->open[HTML_HOLLOFH]);
    Edr_Node *old = p->current;
    p->current = node;
    p->currentElement = HTML_HOLLOFH;
    Edr_Obj_release(p->doc, old);
    return 0;
}

// Decodes and shortens the text in the caller's buffer, so one stretch may be inserted only once.
// Dropped text still returns 0.
int HtmlParser_insertText(HtmlParser *p, char16_t *text, size_t length)
{
    if (!length || HtmlFrameset_isFramesetDocument(p) || HtmlParser_dropsControlText(p))
        return 0;
    size_t n = length;
    CharRef_decode(text, length, &n);
    // NULs are removed from text, whereas in attribute values the tokenizer replaces them with
    // U+FFFD.
    n = Ustring_removeChar(text, n, 0);
    if (!n)
        return 0;
    // The frameset code is told of content at the first character that is not white space; blanks
    // and line breaks between tags do not count.
    for (size_t i = 0; i < n; i++) {
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\n' && text[i] != '\r' && text[i] != '\f') {
            HtmlFrameset_noteContent(p);
            break;
        }
    }
    return Edr_Obj_insertNewText(p->doc, p->current, EDR_POS_LAST_CHILD, nullptr, text, n);
}

int HtmlParser_dispatchToken(Engine_Context *ctx, HtmlParser *p, HtmlInput *in, int emptyElement)
{
    char16_t *token = in->window + in->tokenStart;
    size_t tokenLength = in->pos - in->tokenStart;
    const HtmlAttrSlots *slots = p->slots;
    const char16_t *name = token + slots[0].nameOffset;
    size_t length = (size_t)slots[0].nameLength;
    int kind = 1;
    // The slash is taken off, so "/p" is looked up as "p". The '!' and ']' stay, because they are
    // part of the names looked up.
    if (length && name[0] == '/') {
        kind = 2;
        name++;
        length--;
    } else if (length && name[0] == '!') {
        // Seven characters are the length of "![endif", so the shortest form accepted is the whole
        // word and not a piece of it.
        if (length >= 7 && matchesPrefix(name, length, "![endif]--"))
            kind = 2;
    } else if (length && name[0] == ']') {
        if (equalsAscii(name, length, "]]"))
            kind = 2;
    }
    int id = HtmlElement_lookup(name, length);
    // "</br>" is a line break like "<br>", whatever is open.
    if (kind == 2 && id == HTML_BR && !HtmlElement_isRawTextId(p->currentElement))
        kind = 1;
    // Saved now, because the closes below change the current element while the raw-text handling
    // at the end still needs the old one.
    size_t textEnd = in->tokenStart;
    int current = p->currentElement;
    int rc = 0;

    if (!HtmlElement_isRawTextId(current)) {
        // The text goes in before anything is closed, into the element it was written in.
        if (textEnd > in->textStart)
            rc = HtmlParser_insertText(p, in->window + in->textStart, textEnd - in->textStart);
        in->textStart = textEnd;
        if (rc)
            return rc;
    } else {
        const HtmlTables *t = HtmlTables_get();
        // Inside raw text a tag counts only if it is the end tag of a raw-text element whose row
        // ends the current one. Otherwise textStart stays put, so a "<b>" in a script remains part
        // of its text.
        if (!(kind == 2 && HtmlElement_isRawTextId(id) && HtmlSet_has(&t->end[id], current)))
            return 0;
        char16_t *text = in->window + in->textStart;
        size_t textLength = textEnd > in->textStart ? textEnd - in->textStart : 0;
        if (current == HTML_PLAINTEXT || current == HTML_XMP)
            rc = HtmlParser_insertText(p, text, textLength);
        else if (current == HTML_TEXTAREA)
            rc = insertTextareaText(p, text, textLength);
        if (rc)
            return rc;
    }

    // An unknown element is skipped, but the text in front of it is already in and what follows is
    // read as usual.
    if (!id) {
        in->textStart = in->tokenStart = in->pos;
        return 0;
    }
    if ((rc = HtmlParser_filterControlTag(ctx, p, id, &kind)) != 0)
        return rc;
    if (kind == 0) {
        in->textStart = in->tokenStart = in->pos;
        return 0;
    }
    // An end tag with nothing to end is dropped here, before the implied closes, which could
    // otherwise close other elements on its behalf. Section ends look at the counters of the
    // sections they close, and a heading's end at all six levels.
    if (kind == 2) {
        bool open;
        if (id == HTML_ENDIF)
            open = p->open[HTML_MS_IF] > 0;
        else if (id == HTML_ENDIF_COMMENT)
            open = p->open[HTML_COND_IF] > 0;
        else if (id == HTML_MS_END)
            open = p->open[HTML_CDATA] > 0 || p->open[HTML_IGNORE] > 0 || p->open[HTML_INCLUDE] > 0;
        else if (isHeading(id)) {
            open = false;
            for (int h = HTML_H1; h <= HTML_H6; h++)
                open = open || p->open[h] > 0;
        } else
            open = p->open[id] > 0;
        if (!open) {
            in->textStart = in->tokenStart = in->pos;
            return 0;
        }
    } else if ((id == HTML_COND_IF || id == HTML_MS_IF) && p->open[HTML_COND_IF] > 0) {
        in->textStart = in->tokenStart = in->pos;
        return 0;
    }

    rc = HtmlParser_closeImplied(ctx, p, id, &kind);
    if (rc)
        return rc;
    if (kind == 0) {
        in->textStart = in->tokenStart = in->pos;
        return 0;
    }
    if (kind == 1) {
        rc = HtmlParser_openElement(ctx, p, token, tokenLength, id, slots);
        if (rc)
            return rc;
        // The positions are left alone: the tokenizer restarts the input as soon as this returns.
        if (p->restart)
            return 0;
        in->tokenStart = in->pos;
        // A self-closing element written with "/>" falls through to the close below; for other
        // elements the slash has no effect.
        if (!(emptyElement && is(id, HTML_CLASS_SELF_CLOSING))) {
            in->textStart = in->pos;
            // No copies are opened inside a script or style; they stay booked for a later tag.
            if (id != HTML_SCRIPT && id != HTML_STYLE)
                HtmlParser_reopenFormatting(p);
            return 0;
        }
    }
    rc = HtmlParser_closeElement(ctx, p, id, 0);
    if (rc)
        return rc;
    in->tokenStart = in->pos;
    // For a raw-text element this is its whole content. For others textStart had already reached
    // textEnd, so the length is 0.
    char16_t *text = in->window + in->textStart;
    size_t textLength = textEnd > in->textStart ? textEnd - in->textStart : 0;
    if (kind == 2) {
        // Handled after the close, so nodes made from a conditional section go into the element
        // around it.
        if (id == HTML_ENDIF || id == HTML_ENDIF_COMMENT) {
            if (HtmlParser_conditionHolds(p))
                rc = HtmlParser_insertMarkupText(ctx, p, text, textLength);
        } else if (id == HTML_NOSCRIPT && current == HTML_NOSCRIPT) {
            rc = HtmlParser_insertMarkupText(ctx, p, text, textLength);
        } else if (id == HTML_STYLE && current == HTML_STYLE) {
            rc = parseStyle(ctx, p, text, textLength);
        } else if (id == HTML_TITLE && current == HTML_TITLE) {
            rc = setTitle(p, text, textLength);
        }
    }
    if (rc)
        return rc;
    in->textStart = in->tokenStart;
    if (id != HTML_SCRIPT && id != HTML_STYLE)
        HtmlParser_reopenFormatting(p);
    return 0;
}

// Parses a stretch of text as markup at the current node. Each level nests dispatch, scan and
// tokenizer on the native stack, hence the depth limit. The nested run refills the shared
// attribute slots, so a caller must be done with its own token's slots.
int HtmlParser_insertMarkupText(Engine_Context *ctx, HtmlParser *p, const char16_t *text, size_t length)
{
    if (!length)
        return 0;
    if (p->markupDepth >= MARKUP_DEPTH_LIMIT || !Pal_Thread_hasStackRoom())
        return 1;
    HtmlInput nested;
    memset(&nested, 0, sizeof nested);
    nested.window = (char16_t *)Pal_Mem_malloc(length * sizeof(char16_t));
    if (!nested.window)
        return 1;
    // Scanning decodes in place, so the nested run works on a copy and leaves the given text
    // alone.
    memcpy(nested.window, text, length * sizeof(char16_t));
    nested.capacity = nested.end = length;
    // The nested run overwrites the input pointer and the state; both are put back after a failure
    // too, so the outer run can go on with its own token.
    HtmlInput *outer = p->input;
    int state = p->tokState;
    p->tokState = HTML_TOK_TEXT;
    p->markupDepth++;
    int rc = HtmlParser_scanToEnd(ctx, p, &nested, 1);
    p->markupDepth--;
    p->tokState = state;
    p->input = outer;
    Pal_Mem_free(nested.window);
    return rc;
}

int HtmlParser_scanToEnd(Engine_Context *ctx, HtmlParser *p, HtmlInput *in, int atEnd)
{
    // Each rescan at the end of the input starts after a token at least, but a page of nothing
    // but unclosed comments or raw-text tags would be scanned again once per tag: after this
    // many the rest is taken as it stands.
    int rescans = 64;
    for (;;) {
        int rc = HtmlTokenizer_run(ctx, in, p);
        // With more input to come, an unfinished token simply waits in the parser's state.
        if (rc || !atEnd)
            return rc;
        // The comment never ended: "<!-- a > b" is read again from just after its first '>', so "
        // b" becomes text and the part before it is dropped.
        if (p->tokState <= HTML_TOK_COMMENT_LAST && in->commentEnd && rescans-- > 0) {
            p->tokState = HTML_TOK_TEXT;
            in->pos = in->tokenStart = in->textStart = in->commentEnd;
            in->commentEnd = 0;
            continue;
        }
        // A raw-text element with no end tag is closed and its content read again as markup, so an
        // unclosed title does not swallow the rest of the page.
        if (p->tokState == HTML_TOK_TEXT && HtmlElement_isRawTextId(p->currentElement) && rescans-- > 0 &&
            p->current != p->startNode) {
            if ((rc = HtmlParser_closeElement(ctx, p, p->currentElement, 1)) != 0)
                return rc;
            in->pos = in->tokenStart = in->textStart;
            continue;
        }
        // The pending text; a tag cut off by the end of the input is dropped, the text before
        // it is kept.
        if (HtmlElement_isRawTextId(p->currentElement) && p->tokState == HTML_TOK_TEXT) {
            char16_t *text = in->window + in->textStart;
            return in->end > in->textStart ? HtmlParser_insertText(p, text, in->end - in->textStart) : 0;
        }
        // In a state other than text or start a tag was cut off, so the text stops at its '<':
        // "one <a hre" keeps "one ".
        size_t stop = (p->tokState == HTML_TOK_TEXT || p->tokState == HTML_TOK_START) ? in->end : in->tokenStart;
        if (p->tokState <= HTML_TOK_COMMENT_LAST)
            stop = in->tokenStart;
        if (stop > in->textStart)
            rc = HtmlParser_insertText(p, in->window + in->textStart, stop - in->textStart);
        in->textStart = stop;
        return rc;
    }
}

void HtmlParser_readCondition(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots)
{
    p->condKind = p->condVersion = p->condOp = 0;
    enum { KIND_IE = 1, KIND_NOT_VML = 2, OP_LE = 1, OP_LT = 2, OP_GE = 3, OP_GT = 4 };
    // Entry 0 is the tag's own name, so the words start at 1; the end marker has a negative name
    // offset.
    for (int i = 1; slots[i].nameOffset >= 0; i++) {
        const char16_t *w = token + slots[i].nameOffset;
        size_t n = (size_t)slots[i].nameLength;
        auto starts = [&](const char *word) {
            size_t k = strlen(word);
            return n >= k && Ustring_strnicmpAscii(w, word, k) == 0;
        };
        if (starts("ie"))
            p->condKind = KIND_IE;
        else if (starts("!vml"))
            p->condKind = KIND_NOT_VML;
        else if (starts("lte") || starts("!gt"))
            p->condOp = OP_LE;
        else if (starts("gte") || starts("!lt"))
            p->condOp = OP_GE;
        else if (starts("lt") || starts("!gte"))
            p->condOp = OP_LT;
        else if (starts("gt") || starts("!lte"))
            p->condOp = OP_GT;
        else if (n && w[0] >= '0' && w[0] <= '9') {
            // Turns a version into a place in a rising order, so that comparisons become ranges of
            // bits: "5" gives 7, "5.01" gives 8, "5.5" gives 9 and "6" gives 10.
            static const int index[10] = {0, 1, 2, 3, 5, 7, 10, 10, 10, 10};
            int v = index[w[0] - '0'];
            if (n >= 2 && w[1] == '.') {
                if (n >= 4 && w[2] == '0' && w[3] == '1' && (v == 3 || v == 5 || v == 7))
                    v++;
                else if (n >= 3 && w[0] == '5' && w[2] == '5')
                    v = 9;
            }
            p->condVersion = v;
        }
    }
}

// Kind 2 holds without a version, and a condition that names neither kind fails.
int HtmlParser_conditionHolds(const HtmlParser *p)
{
    if (p->condKind == 2)
        return 1;
    if (p->condKind != 1)
        return 0;
    int v = p->condVersion;
    // The mask has one bit for each place from 0 to 10 and marks the versions the condition
    // accepts; the answer is bit 7, the place of "5". "lt IE 6" has v = 10 and sets bits 0 to 9,
    // so it holds; "gte IE 5.5" sets bits 9 and 10 and fails. "IE" with no version accepts all.
    uint32_t all = (1u << 11) - 1, mask;
    switch (p->condOp) {
    case 0: mask = v == 0 ? all : 1u << v; break;
    case 1: mask = (1u << (v + 1)) - 1; break;
    case 2: mask = (1u << v) - 1; break;
    case 3: mask = all & ~((1u << v) - 1); break;
    default: mask = all & ~((1u << (v + 1)) - 1); break;
    }
    return (mask >> 7) & 1;
}

// The answer comes back through *strict; the return value is 0 in every case.
int HtmlParser_checkDoctype(HtmlParser *p, const char16_t *token, size_t length, int *strict)
{
    (void)p;
    *strict = 0;
    auto space = [](char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    size_t i = 0, rootStart = 0, rootEnd = 0;
    // Steps over "<!DOCTYPE" and the root word, so rootStart and rootEnd are left on the second
    // word.
    for (int word = 0; word < 2; word++) {
        while (i < length && space(token[i]))
            i++;
        rootStart = i;
        while (i < length && !space(token[i]))
            i++;
        rootEnd = i;
    }
    while (i < length && space(token[i]))
        i++;
    bool html = false, modern = false, variantOk = true, systemDtd = false, scanned = false;
    bool haveId = false;
    // i never passes length, so the subtraction cannot wrap.
    if (length - i >= 6 &&
        (Ustring_strnicmpAscii(token + i, "public", 6) == 0 || Ustring_strnicmpAscii(token + i, "system", 6) == 0)) {
        size_t q = i + 6;
        while (q < length && space(token[q]))
            q++;
        if (q < length && token[q] == '"') {
            haveId = true;
            size_t s = q + 1, e = s;
            while (e < length && token[e] != '"')
                e++;
            // Fields are separated by "//"; the third holds "DTD HTML 4.01 Transitional//EN".
            size_t field = 0, f = s;
            size_t fieldStart = s, fieldEnd = e;
            while (f + 1 < e && field < 2) {
                if (token[f] == '/' && token[f + 1] == '/') {
                    field++;
                    f += 2;
                    fieldStart = f;
                    continue;
                }
                f++;
            }
            if (field == 2) {
                fieldEnd = fieldStart;
                while (fieldEnd + 1 < e && !(token[fieldEnd] == '/' && token[fieldEnd + 1] == '/'))
                    fieldEnd++;
                // The search stops one short of e when no closing "//" follows; the field then
                // runs to the end of the identifier.
                if (fieldEnd + 1 >= e)
                    fieldEnd = e;
                size_t k = fieldStart;
                auto nextWord = [&](size_t &from, size_t &wStart, size_t &wEnd) {
                    while (from < fieldEnd && space(token[from]))
                        from++;
                    wStart = from;
                    while (from < fieldEnd && !space(token[from]))
                        from++;
                    wEnd = from;
                    return wEnd > wStart;
                };
                size_t ws, we;
                nextWord(k, ws, we); /* the first word is not checked */
                if (nextWord(k, ws, we) && we - ws >= 4 && Ustring_strnicmpAscii(token + ws, "html", 4) == 0) {
                    html = true;
                    size_t save = k;
                    // "4.01" counts as modern, as do two leading digits; "3.2" does not. A word
                    // that is no number is given back, so it can be read as the variant.
                    if (nextWord(k, ws, we) && token[ws] >= '0' && token[ws] <= '9') {
                        if (we - ws >= 2 && ((token[ws + 1] == '.' && token[ws] > '3') ||
                                             (token[ws + 1] >= '0' && token[ws + 1] <= '9')))
                            modern = true;
                    } else {
                        k = save;
                    }
                    while (k < fieldEnd && space(token[k]))
                        k++;
                    size_t rest = fieldEnd - k;
                    if (rest >= 8 && Ustring_strnicmpAscii(token + k, "frameset", 8) == 0)
                        variantOk = false;
                    else if (rest >= 12 && Ustring_strnicmpAscii(token + k, "transitional", 12) == 0)
                        variantOk = false;
                    else
                        variantOk = true; /* strict or none */
                }
            }
            if (e < length) {
                size_t t = e + 1;
                while (t < length && space(token[t]))
                    t++;
                if (t < length && token[t] == '"')
                    systemDtd = Ustring_findAsciiN(token + t, length - t, ".dtd", 4) != nullptr;
                scanned = true;
            }
        }
    }
    // With no quoted identifier this asks whether anything follows the root word. In "<!DOCTYPE
    // html>" the '>' belongs to that word, so nothing does.
    if (!haveId)
        scanned = i < length;
    // "HTML 4.01" is strict by itself, "HTML 4.01 Transitional" only with a quoted ".dtd" address
    // after it, and "HTML 3.2" is not. An identifier whose second word does not begin with "html"
    // is strict too.
    if (scanned && (!html || (modern && (systemDtd || variantOk))))
        *strict = 1;
    // "<!DOCTYPE html>" with nothing after the root word is today's standard document type: every
    // browser lays such a page out in standards mode.
    if (!haveId && i >= length && rootEnd > rootStart) {
        size_t n = rootEnd - rootStart;
        // The word is "html>" with its bracket, so 5 characters become 4 before the comparison.
        if (n && token[rootStart + n - 1] == '>')
            n--;
        if (n == 4 && Ustring_strnicmpAscii(token + rootStart, "html", 4) == 0)
            *strict = 1;
    }
    return 0;
}
