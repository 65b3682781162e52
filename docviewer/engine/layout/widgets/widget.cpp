// The widget record, its class chain, the widget tree, attachment to document nodes and the text
// content shared by text fields and labels.
#include "widget_internal.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "edr_doc.h"
#include "edr_events.h"
#include "pal_mem.h"
#include "url.h"

namespace {

// Takes exactly length units and adds the terminator itself, so text need not be terminated. A
// length of 0 gives an owned empty string, not null. The caller frees the result with
// Pal_Mem_free.
char16_t *copyText(const char16_t *text, size_t length)
{
    char16_t *c = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (length + 1));
    if (!c)
        return nullptr;
    if (length)
        memcpy(c, text, sizeof(char16_t) * length);
    c[length] = 0;
    return c;
}

size_t textLength(const char16_t *t)
{
    size_t n = 0;
    while (t && t[n])
        n++;
    return n;
}

// Null stays null and an empty text becomes an owned empty one, so "no text" and "empty text"
// remain distinct in the copy.
char16_t *dupText(const char16_t *t) { return t ? copyText(t, textLength(t)) : nullptr; }

// The class's record and its ancestors', most derived first, from the engine's registry when it
// was started (an unregistered class gives no chain: the widget builds and lays out, draws
// nothing and measures 0 by 0), else from the built-in tables.
int buildChain(Engine_Context *ctx, Widget *w, int classId)
{
    // Asked once, so one chain is not built from a mix of registry records and built-in ones.
    const bool registry = WidgetRegistry_isStarted(ctx);
    // Copied out in one step with the template items: another thread may take the class out of
    // the registry meanwhile. The built-in tables' records get items of their own.
    auto copy = [&](int id, WidgetClass *out, bool *found) {
        if (registry)
            return WidgetRegistry_copyClass(ctx, id, out, found);
        const WidgetClass *c = WidgetClass_find(id);
        *found = c != nullptr;
        if (!c)
            return 0;
        *out = *c;
        int rc = WidgetClass_addTemplateItems(out);
        // The slot being filled is not counted in facetCount yet, so Widget_free would not release
        // a half-made record's items; it has to happen here.
        if (rc)
            Facet_releaseItems(out);
        return rc;
    };
    int id = classId;
    // Each turn copies one class into the next slot and then follows its parent. A radio button,
    // for example, gets its own record, then its ancestors', among them the face, then the base.
    // The bound also ends a chain whose parents run in a circle.
    while (w->facetCount < WIDGET_MAX_FACETS) {
        WidgetFacet &f = w->facets[w->facetCount];
        bool found = false;
        if (int rc = copy(id, &f.record, &found); rc || !found)
            return rc;
        // cls points into the widget's own array, so a Widget must stay at the address it was
        // allocated at; a bytewise copy would still point at the first one's records.
        f.cls = &f.record;
        f.state = nullptr;
        // Counted only once the record is complete: every loop over the facets, Widget_free's
        // included, relies on cls being set below facetCount.
        w->facetCount++;
        if (f.record.parent == WIDGET_CLASS_NONE)
            break;
        id = f.record.parent;
    }
    return 0;
}

} // namespace

// Releases this widget's own memory and nothing of the tree: children are not destroyed and the
// parent's list is not touched. Widget_destroy and Widget_destroyKeepChildren deal with both
// before they call it.
void Widget_free(Widget *w)
{
    if (!w)
        return;
    // The destroy hooks run first, most derived class first, while the texts, the font, the lock
    // and every facet's template items still exist for them to use.
    for (int i = 0; i < w->facetCount; i++)
        if (w->facets[i].cls->destroy)
            w->facets[i].cls->destroy(w, w->facets[i].state);
    for (int i = 0; i < w->facetCount; i++)
        Facet_releaseItems(&w->facets[i].record);
    WidgetList_destroy(w->children);
    Pal_Mem_free(w->name);
    Pal_Mem_free(w->label);
    Pal_Mem_free(w->defaultValue);
    Pal_Mem_free(w->value);
    if (w->font.release)
        w->font.release(w->font.user);
    Pal_Mutex_destroy(&w->lock);
    Pal_Mem_free(w);
}

namespace {

// Gives Widget_destroy the signature the document wants for node user data; Widget_attach
// registers it together with the widget.
void destroyDatum(void *datum) { Widget_destroy(static_cast<Widget *>(datum)); }

} // namespace

char16_t *Widget_copyText(const char16_t *text, size_t length) { return copyText(text, length); }
char16_t *Widget_dupText(const char16_t *text) { return dupText(text); }
size_t Widget_textLength(const char16_t *text) { return textLength(text); }

// Null means either that the widget lacks the class or that the class has no state set, so use
// Widget_hasClass to tell the two apart.
void *Widget_state(const Widget *w, int classId)
{
    if (!w)
        return nullptr;
    for (int i = 0; i < w->facetCount; i++)
        if (w->facets[i].cls->id == classId)
            return w->facets[i].state;
    return nullptr;
}

// A class the widget lacks, or a null widget, is not an error: the answer is 0 with *out null.
// What is returned is the widget's own copy of the record, which goes away with the widget.
int Widget_findFacet(Widget *w, int classId, WidgetClass **out)
{
    if (!out)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    for (int i = 0; w && i < w->facetCount; i++)
        if (w->facets[i].cls->id == classId) {
            *out = &w->facets[i].record;
            break;
        }
    return 0;
}

// Only stores the pointer. A state set earlier is not freed here, and a class that is not in the
// chain is ignored.
void Widget_setState(Widget *w, int classId, void *state)
{
    for (int i = 0; i < w->facetCount; i++)
        if (w->facets[i].cls->id == classId)
            w->facets[i].state = state;
}

int Widget_create(Edr_Doc *doc, int classId, void *, Widget **out)
{
    // Zeroed memory matters: Widget_free can then run on a widget that failed half way, as its
    // texts, child list, font and facet count all start empty.
    Widget *w = (Widget *)Pal_Mem_calloc(1, sizeof(Widget));
    if (!w)
        return EDR_NO_MEMORY;
    Engine_Context *ctx = nullptr;
    if (doc)
        Edr_Doc_queryEngine(doc, &ctx);
    if (Pal_Mutex_init(ctx, &w->lock) != 0) {
        // Widget_destroy cannot be used yet, since Widget_free would destroy a lock that was never
        // initialised.
        Pal_Mem_free(w);
        return WIDGET_ERR_CREATE;
    }
    w->doc = doc;
    w->rect = Rect{0, 0, 0x8000, 0x8000};
    w->background[0] = w->background[1] = w->background[2] = 208;
    w->background[3] = 255;
    w->flags = WIDGET_FLAGS_INITIAL;
    int rc = buildChain(ctx, w, classId);
    // Runs from the most derived class to the base and stops at the first failure. Widget_destroy
    // then calls the destroy hook of every facet, so a hook can meet the null state that
    // buildChain left.
    for (int i = 0; !rc && i < w->facetCount; i++)
        if (w->facets[i].cls->init)
            rc = w->facets[i].cls->init(w);
    // A null out is found only here, after the widget was made, so the widget is destroyed again.
    // Whatever went wrong in the chain or the init hooks is reported as WIDGET_ERR_CREATE.
    if (rc || !out) {
        Widget_destroy(w);
        return WIDGET_ERR_CREATE;
    }
    // Set last: until then Widget_layout does nothing, so an init hook cannot lay out a half-made
    // widget.
    w->flags |= WIDGET_FLAG_CREATED;
    *out = w;
    return 0;
}

// Leaves the parent's list first, so that no entry points at freed memory, then destroys the
// children, then itself.
int Widget_destroy(Widget *w)
{
    if (!w)
        return 0;
    if (w->parent)
        Widget_removeChild(w->parent, w);
    Widget_destroyChildren(w);
    Widget_free(w);
    return 0;
}

void Widget_destroyChildren(Widget *w)
{
    // Children of a control belong to it: none has a node of its own in this engine. They go from
    // the last, so a list of many thousand options is not shifted down once per option.
    for (size_t n = WidgetList_count(w ? w->children : nullptr); n > 0; n--) {
        Widget *c = Widget_childAt(w, (int)n - 1);
        // Taking the entry out by index and clearing the link keeps Widget_destroy from calling
        // Widget_removeChild, which would search the list for every child.
        WidgetList_removeAt(w->children, n - 1);
        c->parent = nullptr;
        Widget_destroy(c);
    }
}

// The children live on without a parent, and whoever holds them has to destroy them. Clearing
// w->children afterwards keeps Widget_free from destroying the list a second time.
int Widget_destroyKeepChildren(Widget *w)
{
    if (!w)
        return 0;
    for (int i = 0; i < Widget_childCount(w); i++)
        Widget_childAt(w, i)->parent = nullptr;
    WidgetList_destroy(w->children);
    w->children = nullptr;
    if (w->parent)
        Widget_removeChild(w->parent, w);
    Widget_free(w);
    return 0;
}

int Widget_hasClass(const Widget *w, int classId)
{
    if (!w)
        return 0;
    for (int i = 0; i < w->facetCount; i++)
        if (w->facets[i].cls->id == classId)
            return 1;
    return 0;
}

/* ---- fields ---- */

namespace {
int setOwned(char16_t **slot, const char16_t *text, size_t length)
{
    // Copied before the old text is freed, so text may point into the very field it replaces. A
    // null text clears the field.
    char16_t *c = text ? copyText(text, length) : nullptr;
    Pal_Mem_free(*slot);
    *slot = c; /* a failed copy leaves the field empty */
    return 0;
}
} // namespace

int Widget_setName(Widget *w, const char16_t *text, size_t length)
{
    return w ? setOwned(&w->name, text, length) : WIDGET_ERR_INVALID;
}

int Widget_setLabel(Widget *w, const char16_t *text, size_t length)
{
    return w ? setOwned(&w->label, text, length) : WIDGET_ERR_INVALID;
}

// Adding "cde" to "ab" gives old 2 and length 3: room for 6 units, with the terminator at index 5.
// The added text must not lie inside the label itself, because the reallocation may move it.
int Widget_appendLabel(Widget *w, const char16_t *text, size_t length)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    if (!w->label)
        return Widget_setLabel(w, text, length);
    size_t old = textLength(w->label);
    char16_t *grown = (char16_t *)Pal_Mem_realloc(w->label, sizeof(char16_t) * (old + length + 1));
    if (!grown)
        return 0; /* the old label stays */
    memcpy(grown + old, text, sizeof(char16_t) * length);
    grown[old + length] = 0;
    w->label = grown;
    return 0;
}

// Takes ownership of text instead of copying it, and frees it even when there is no widget, so the
// caller must not use or free it afterwards. It has to come from Pal_Mem.
int Widget_setValueText(Widget *w, char16_t *text)
{
    if (!w) {
        Pal_Mem_free(text);
        return WIDGET_ERR_INVALID;
    }
    Pal_Mem_free(w->value);
    w->value = text;
    return 0;
}

// The getters hand out copies that the caller frees with Pal_Mem_free. Null stands for no widget,
// no text or no memory.
char16_t *Widget_getName(const Widget *w) { return w ? dupText(w->name) : nullptr; }
char16_t *Widget_getLabel(const Widget *w) { return w ? dupText(w->label) : nullptr; }
char16_t *Widget_getValueText(const Widget *w) { return w ? dupText(w->value) : nullptr; }

int Widget_setControlType(Widget *w, int type)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    w->controlType = type;
    return 0;
}

int Widget_getControlType(const Widget *w, int *out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = w->controlType;
    return 0;
}

int Widget_setRole(Widget *w, int role)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    w->role = role;
    return 0;
}

int Widget_getFlags(const Widget *w, uint32_t *out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = w->flags;
    return 0;
}

int Widget_setFlags(Widget *w, uint32_t flags)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    w->flags = flags;
    return 0;
}

int Widget_addFlags(Widget *w, uint32_t flags)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    w->flags |= flags;
    return 0;
}

int Widget_clearFlags(Widget *w, uint32_t flags)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    w->flags &= ~flags;
    return 0;
}

int Widget_isLaidOutByParent(const Widget *w) { return w && (w->flags & WIDGET_FLAG_BY_PARENT) ? 1 : 0; }
int Widget_isListBox(const Widget *w) { return w && (w->flags & WIDGET_FLAG_LISTBOX) ? 1 : 0; }
int Widget_usesElementNode(const Widget *w) { return w && (w->flags & WIDGET_FLAG_ELEMENT_NODE) ? 1 : 0; }
Edr_Doc *Widget_getDocument(const Widget *w) { return w ? w->doc : nullptr; }

// On success the caller holds a reference of its own on the node and has to release it. A widget
// without a node answers 0 with *out null; if no reference can be taken, *out stays null and the
// error is returned.
int Widget_getNode(Widget *w, Edr_Node **out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = nullptr;
    if (!w->node)
        return 0;
    int rc = Edr_Node_addRefUnlessDeleted(w->doc, w->node);
    if (!rc)
        *out = w->node;
    return rc;
}

int Widget_setForm(Widget *w, Edr_Node *form)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    // Pointer and serial are set together: a form whose serial is 0 is stored as no form at all.
    w->formSerial = Form_serialOf(form);
    w->form = w->formSerial ? form : nullptr;
    return 0;
}

// The result is at least one unit wide and high when an extent is 0, and exactly one by one when
// the widget is not shown. Only the copy is adjusted: w->rect keeps its real size for when the
// widget is shown again.
int Widget_getRect(const Widget *w, Rect *out)
{
    if (!w || !out)
        return WIDGET_ERR_INVALID;
    *out = w->rect;
    if (!(w->flags & WIDGET_FLAG_SHOWN)) {
        out->x1 = out->x0 + 1;
        out->y1 = out->y0 + 1;
    } else {
        if (out->x1 == out->x0)
            out->x1 = out->x0 + 1;
        if (out->y1 == out->y0)
            out->y1 = out->y0 + 1;
    }
    return 0;
}

int Widget_setRect(Widget *w, const Rect *r)
{
    if (!w || !r)
        return WIDGET_ERR_INVALID;
    w->rect = *r;
    return 0;
}

int Widget_setHeight(Widget *w, int32_t height)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    // The top edge stays where it is; only the bottom moves.
    w->rect.y1 = w->rect.y0 + height;
    return 0;
}

/* ---- tree ---- */

Widget *Widget_getParent(const Widget *w) { return w ? w->parent : nullptr; }

// Only the link: the parent's child list is Widget_addChild's and Widget_removeChild's.
int Widget_setParent(Widget *w, Widget *parent)
{
    if (!w || w == parent)
        return WIDGET_ERR_INVALID;
    w->parent = parent;
    return 0;
}

// Follows the parent links alone, so Widget_setParent is enough to change the answer. The root
// matters because its lock, font, flags and node serve the whole tree.
Widget *Widget_getRoot(Widget *w)
{
    while (w && w->parent)
        w = w->parent;
    return w;
}

// A negative index, or one past the end, appends. Adding z, then x at 0 and y at 1 gives x, y, z.
// The child is not taken out of an earlier parent's list: remove it there first.
int Widget_insertChild(Widget *parent, Widget *child, int index)
{
    if (!parent || !child || parent == child)
        return WIDGET_ERR_INVALID;
    if (!parent->children) {
        if (int rc = WidgetList_create(&parent->children))
            return rc;
    }
    size_t count = WidgetList_count(parent->children);
    size_t at = index < 0 || (size_t)index > count ? count : (size_t)index;
    if (int rc = WidgetList_insertAt(parent->children, at, child))
        return rc;
    // Linked only after the list took the child, so a failed insertion leaves its parent link as
    // it was.
    child->parent = parent;
    return 0;
}

int Widget_addChild(Widget *parent, Widget *child) { return Widget_insertChild(parent, child, -1); }

// Clears the child's parent link in every case, even when the list then answers that it has no
// such entry. The child is not destroyed and belongs to the caller again.
int Widget_removeChild(Widget *parent, Widget *child)
{
    if (!parent || !child)
        return WIDGET_ERR_INVALID;
    child->parent = nullptr;
    if (!parent->children)
        return 0;
    size_t index = 0;
    int rc = WidgetList_indexOf(parent->children, child, &index);
    return rc ? rc : WidgetList_removeAt(parent->children, index);
}

int Widget_childCount(const Widget *w) { return w ? (int)WidgetList_count(w->children) : 0; }

Widget *Widget_childAt(const Widget *w, int index)
{
    void *child = nullptr;
    if (!w || index < 0 || WidgetList_at(w->children, (size_t)index, nullptr, &child) != 0)
        return nullptr;
    return static_cast<Widget *>(child);
}

// A null cursor starts the walk; after that, pass back what was stored in *next. The end is an
// answer of 0 with *child null, and *next is then left alone. Both pointers may name the same
// variable, since the position is worked on in a local copy.
int Widget_nextChild(const Widget *w, const WidgetListCursor *cursor, WidgetListCursor *next, Widget **child)
{
    if (!w || !next || !child)
        return WIDGET_ERR_INVALID;
    *child = nullptr;
    void *entry = nullptr;
    WidgetListCursor c = cursor ? *cursor : 0;
    int rc = cursor ? WidgetList_next(w->children, &c, &entry) : WidgetList_first(w->children, &c, &entry);
    if (rc == WIDGETLIST_EMPTY || rc == WIDGETLIST_NO_ENTRY)
        return 0;
    if (rc)
        return rc;
    *next = c;
    *child = static_cast<Widget *>(entry);
    return 0;
}

// Looks at direct children only and returns the first that has both the role and the class.
Widget *Widget_findChildOfRole(Widget *w, int role, int classId)
{
    for (int i = 0; i < Widget_childCount(w); i++) {
        Widget *c = Widget_childAt(w, i);
        if (c->role == role && Widget_hasClass(c, classId))
            return c;
    }
    return nullptr;
}

// Each widget has a lock, but the functions here that draw, lay out or read bounds take the
// root's, so that one lock covers the whole tree.
void Widget_lock(Widget *w)
{
    if (w)
        Pal_Mutex_lock(&w->lock);
}

void Widget_unlock(Widget *w)
{
    if (w)
        Pal_Mutex_unlock(&w->lock);
}

/* ---- dispatch ---- */

int Widget_build(Widget *w)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    if (w->flags & WIDGET_FLAG_BUILT)
        return 0;
    int rc = 0;
    // Only the most derived class that has a build hook runs; its ancestors' hooks are not called
    // from here.
    for (int i = 0; i < w->facetCount; i++)
        if (w->facets[i].cls->build) {
            rc = w->facets[i].cls->build(w);
            break;
        }
    // A failed build leaves the flag off, so a later call runs the hook again.
    if (!rc)
        w->flags |= WIDGET_FLAG_BUILT;
    return rc;
}

// Takes no lock itself: Widget_layoutLocked and Widget_relayoutInPlace hold the root's lock around
// it.
int Widget_layout(Widget *w, WidgetLayoutRequest *req)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    if (!(w->flags & WIDGET_FLAG_CREATED))
        return 0;
    // Cleared first, so a layout that fails leaves a root that is not drawn instead of one drawn
    // from half-updated positions.
    w->flags &= ~WIDGET_FLAG_LAID_OUT;
    if (req && req->font.measure) {
        // Keep the font for drawing: the layout's font entry outlives the pass through this reference.
        if (req->font.addRef)
            req->font.addRef(req->font.user);
        // The new reference is taken before the old one is dropped. Widget_relayoutInPlace passes
        // the widget's own font back in, and releasing first could free it while it is still
        // needed.
        if (w->font.release)
            w->font.release(w->font.user);
        w->font = req->font;
    }
    int rc = 0;
    for (int i = 0; i < w->facetCount; i++)
        if (w->facets[i].cls->layout) {
            rc = w->facets[i].cls->layout(w, req);
            break;
        }
    // A widget whose classes have no layout hook counts as laid out too, since rc is still 0.
    if (!rc)
        w->flags |= WIDGET_FLAG_LAID_OUT;
    return rc;
}

int Widget_layoutLocked(Widget *w, WidgetLayoutRequest *req)
{
    if (!w || !req)
        return 0;
    Widget *root = Widget_getRoot(w);
    Widget_lock(root);
    int rc = Widget_layout(w, req);
    Widget_unlock(root);
    return rc;
}

// Asks the widget's own class only, unlike build, layout and render, which go up the chain. The
// hook works on a copy, so the caller's request is not changed. Without a hook the size is 0 by 0.
int Widget_measure(Widget *w, const WidgetLayoutRequest *req, int32_t *width, int32_t *height)
{
    *width = *height = 0;
    if (!w || w->facetCount == 0 || !w->facets[0].cls->measure)
        return 0;
    WidgetLayoutRequest copy = req ? *req : WidgetLayoutRequest{};
    return w->facets[0].cls->measure(w, &copy, width, height);
}

// The hook is told its own index i, so it can call this again with i + 1 to have the next
// ancestor's drawing done as well.
int Widget_renderFrom(Widget *w, int facetIndex, WidgetPaint *p)
{
    for (int i = facetIndex; i < w->facetCount; i++)
        if (w->facets[i].cls->render)
            return w->facets[i].cls->render(w, i, p);
    return 0;
}

int Widget_render(Widget *w, WidgetPaint *p)
{
    if (!w || !p)
        return WIDGET_ERR_INVALID;
    // The parts of a control are placed by their parent, not laid out one by one: the control's
    // own layout is what counts.
    if (!(w->flags & WIDGET_FLAG_SHOWN) || !(Widget_getRoot(w)->flags & WIDGET_FLAG_LAID_OUT))
        return 0;
    return Widget_renderFrom(w, 0, p);
}

namespace {
int renderTree(Widget *w, WidgetPaint *p, int depth)
{
    // A hidden widget hides everything below it. The starting widget has depth 0, so nine levels,
    // 0 to 8, are drawn and anything deeper is skipped.
    if (!(w->flags & WIDGET_FLAG_SHOWN) || depth > 8)
        return 0;
    int rc = Widget_render(w, p);
    // Options are drawn by their list box, which knows which rows are visible.
    for (int i = 0; !rc && i < Widget_childCount(w); i++)
        if (!(Widget_childAt(w, i)->flags & WIDGET_FLAG_BY_PARENT))
            rc = renderTree(Widget_childAt(w, i), p, depth + 1);
    return rc;
}
} // namespace

int Widget_renderItem(Widget *w, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options)
{
    Widget *root = Widget_getRoot(w);
    if (!root || !item)
        return 0;
    WidgetPaint p{};
    p.ctx = nullptr;
    if (w->doc)
        Edr_Doc_queryEngine(w->doc, &p.ctx);
    p.item = item;
    p.drawing = drawing;
    p.dc = dc;
    p.options = options;
    // Every part is drawn with the root's font. This is only a borrowed pointer; the lock taken
    // next keeps a locked layout from replacing the font during the drawing.
    p.font = &root->font;
    Widget_lock(root);
    int rc = 0;
    if ((root->flags & WIDGET_FLAG_SHOWN) && (root->flags & WIDGET_FLAG_LAID_OUT))
        rc = renderTree(w, &p, 0);
    Widget_unlock(root);
    return rc;
}

// Claims every point it is asked about and passes the coordinates on unchanged: (123, -45) comes
// back as (123, -45) with the node itself as the hit.
int Widget_hitItem(void *, Edr_Node *node, int32_t x, int32_t y, Edr_Node **outNode, Point *outPoint)
{
    if (outNode)
        *outNode = node;
    if (outPoint)
        *outPoint = Point{x, y};
    return 1;
}

int Widget_boundsItem(Widget *w, const DisplayItem *item, Rect *out)
{
    if (!w || !item || !out)
        return WIDGET_ERR_INVALID;
    Widget *root = Widget_getRoot(w);
    Rect r;
    // Layout changes the rectangle under the root's lock, so it is read under the same lock. With
    // an item box starting at (100, -2000), a rectangle of 0, 0, 9102, 9102 becomes 100, -2000,
    // 9202, 7102.
    Widget_lock(root);
    Widget_getRect(w, &r);
    Widget_unlock(root);
    // Drawn at the item's box corner (the widget tree's own coordinates start there).
    *out = Rect{item->box.x0 + r.x0, item->box.y0 + r.y0, item->box.x0 + r.x1, item->box.y0 + r.y1};
    return 0;
}

/* ---- document ---- */

int Widget_attach(Widget *w, Edr_Doc *doc, Edr_Node *element)
{
    if (!w || !doc || !element)
        return WIDGET_ERR_INVALID;
    if (!(w->flags & WIDGET_FLAG_BUILT))
        return WIDGET_ERR_NOT_BUILT;
    // Attaching again does nothing and answers 0, even when another element is given.
    if (w->flags & WIDGET_FLAG_ATTACHED)
        return 0;
    w->doc = doc;
    // The node's user data now carries the widget and its destroy callback, so from here on the
    // node owns the widget.
    int rc = Edr_Doc_setNodeUserData(doc, element, w, destroyDatum);
    if (rc)
        return rc;
    rc = Edr_Obj_setGroupKind(doc, element, WIDGET_GROUP_KIND, w);
    if (rc) {
        // The node must not keep a widget its creator is about to destroy.
        Edr_Doc_setNodeUserData(doc, element, nullptr, nullptr);
        return rc;
    }
    w->node = element;
    // The node and this flag have to be set before Widget_notifyChanged below, which posts nothing
    // for a root that is not attached.
    w->flags |= WIDGET_FLAG_ATTACHED | WIDGET_FLAG_ELEMENT_NODE;
    Face_attachPictures(w);
    return w->parent ? 0 : Widget_notifyChanged(w, 1, 0);
}

// The event goes to the root's node, whichever part of the control changed. A tree that is not
// attached to a document has nobody to tell and answers 0.
int Widget_notifyChanged(Widget *w, int relayout, int redraw)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    Widget *root = Widget_getRoot(w);
    if (!(root->flags & WIDGET_FLAG_ATTACHED) || !root->node || !root->doc)
        return 0;
    // A redraw alone asks layout only for the node's area to be drawn again: the control's item
    // draws from the control, so no pass is needed.
    return Edr_Doc_postChangeEvent(root->doc, root->node, relayout, redraw, 0);
}

// Lays the whole control out again at the size and with the font it already has. If the root was
// never laid out, or has no font to measure with, nothing happens and the answer is 0.
int Widget_relayoutInPlace(Widget *w)
{
    if (!w)
        return WIDGET_ERR_INVALID;
    Widget *root = Widget_getRoot(w);
    Widget_lock(root);
    int rc = 0;
    if ((root->flags & WIDGET_FLAG_LAID_OUT) && root->font.measure) {
        WidgetLayoutRequest req{};
        req.font = root->font;
        req.rect = root->rect;
        req.widthGiven = req.heightGiven = 1;
        rc = Widget_layout(root, &req);
    }
    Widget_unlock(root);
    return rc;
}

Widget *Widget_ofNode(const Edr_Node *node)
{
    // The group kind is what makes the cast below valid: Widget_attach stores the widget under
    // WIDGET_GROUP_KIND, while other groups hold other objects.
    if (!node || Edr_Node_getType(node) != EDR_NODE_GROUP || Edr_Node_getGroupKind(node) != WIDGET_GROUP_KIND)
        return nullptr;
    return static_cast<Widget *>(node->u.group.object);
}

/* ---- text content ---- */

namespace {
int showChars(WidgetText *t);
}

int WidgetText_set(WidgetText *t, const char16_t *text, size_t length)
{
    // Copied before the old text is freed, so a lack of memory leaves the content unchanged and
    // text may point into the old buffer. A null text is stored as an empty one, whatever the
    // length.
    char16_t *c = copyText(text ? text : u"", text ? length : 0);
    if (!c)
        return EDR_NO_MEMORY;
    Pal_Mem_free(t->text);
    t->text = c;
    t->length = text ? length : 0;
    // The cursor goes to the end of the new text; a selection kept from the old one could lie past
    // it.
    t->selStart = t->selEnd = t->length;
    return showChars(t);
}

namespace {

// The characters the lines draw: length copies of the mask character when there is one, else the
// text itself. Each line points into them again, as the text may have moved. Without memory for
// the mask nothing is shown: the real characters are never drawn in its place.
int showChars(WidgetText *t)
{
    Pal_Mem_free(t->maskBuffer);
    t->maskBuffer = nullptr;
    int rc = 0;
    if (t->mask && t->length) {
        // The test keeps (length + 1) * sizeof(char16_t) from wrapping round to a small allocation
        // that the loop below would overrun.
        t->maskBuffer = t->length < SIZE_MAX / sizeof(char16_t) - 1
                            ? (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (t->length + 1))
                            : nullptr;
        if (t->maskBuffer) {
            for (size_t i = 0; i < t->length; i++)
                t->maskBuffer[i] = t->mask;
            t->maskBuffer[t->length] = 0;
        } else {
            rc = EDR_NO_MEMORY;
        }
    }
    const char16_t *chars = t->mask ? t->maskBuffer : t->text;
    if (!t->lines)
        return rc;
    // A line laid out for a longer text may start past the present end. With start 5 and length 3
    // it points at index 3, the terminator, so it reads as empty.
    for (WidgetTextLine *l = t->lines->first; l; l = l->next)
        l->text = chars ? chars + (l->start < t->length ? l->start : t->length) : nullptr;
    if (!chars)
        t->lines->shownEnd = 0;
    return rc;
}

// Frees the line records but keeps the container, which WidgetText_layout fills again. The next
// pointer is read before its record is freed.
void freeLines(WidgetTextLines *lines)
{
    if (!lines)
        return;
    for (WidgetTextLine *l = lines->first; l;) {
        WidgetTextLine *next = l->next;
        Pal_Mem_free(l);
        l = next;
    }
    lines->first = lines->last = nullptr;
    lines->count = 0;
}

// v * num / den in 64 bits, kept within 32.
int32_t scaled(int32_t v, int32_t num, int32_t den)
{
    // The product of two 32-bit values always fits in 64 bits. Division drops the fraction towards
    // zero: 1000 * 2 / 3 gives 666 and -1000 gives -666.
    if (den == 0 || num == den)
        return v;
    int64_t r = (int64_t)v * num / den;
    return r > INT32_MAX ? INT32_MAX : r < INT32_MIN ? INT32_MIN : (int32_t)r;
}

} // namespace

// Empties the content but does not free t itself, which is left to its owner. The mask character
// and the selection are not reset.
void WidgetText_free(WidgetText *t)
{
    Pal_Mem_free(t->text);
    t->text = nullptr;
    t->length = 0;
    Pal_Mem_free(t->maskBuffer);
    t->maskBuffer = nullptr;
    freeLines(t->lines);
    Pal_Mem_free(t->lines);
    t->lines = nullptr;
}

size_t WidgetText_shownEnd(const WidgetText *t)
{
    // A first line without characters means there was nothing to draw, as when the mask buffer
    // could not be allocated.
    if (!t || !t->lines || !t->lines->first || !t->lines->first->text)
        return 0;
    // A text changed since its layout shows no more characters than it has.
    size_t end = t->lines->shownEnd;
    return end < t->length ? end : t->length;
}

// Clamps both ends to the text and then puts them in order: with length 7, a start of 9 and an end
// of 2 become 2 and 7.
void WidgetText_setSelection(WidgetText *t, size_t start, size_t end)
{
    t->selStart = start > t->length ? t->length : start;
    t->selEnd = end > t->length ? t->length : end;
    if (t->selStart > t->selEnd) {
        size_t s = t->selStart;
        t->selStart = t->selEnd;
        t->selEnd = s;
    }
}

int WidgetText_replaceSelection(WidgetText *t, const char16_t *text, size_t n)
{
    if (!t->text)
        return WidgetText_set(t, text, n);
    // The ends may have been set one at a time, the start last and past the end: the
    // characters between them are what is replaced either way.
    size_t s = t->selStart, e = t->selEnd;
    if (s > e)
        std::swap(s, e);
    if (n == 0 && s == e)
        return 0;
    // Replacing 2 to 5 of "abcdefg" with "X" gives 7 - 3 + 1 = 5 units: "fg" moves from index 5 to
    // 3, X goes to index 2 and the cursor ends at 3.
    size_t newLength = t->length - (e - s) + n;
    if (newLength < t->length - (e - s)) /* wrapped */
        return EDR_NO_MEMORY;
    // A shrinking text moves its tail down before the reallocation, which may cut off the end of
    // the buffer. A growing one has to wait until after it, when there is room further up.
    if (n < e - s)
        memmove(t->text + s + n, t->text + e, sizeof(char16_t) * (t->length - e));
    char16_t *grown = (char16_t *)Pal_Mem_realloc(t->text, sizeof(char16_t) * (newLength + 1));
    if (!grown) {
        if (n < e - s) /* undo the move so that the text stays as it was */
            memmove(t->text + e, t->text + s + n, sizeof(char16_t) * (t->length - e));
        return EDR_NO_MEMORY;
    }
    t->text = grown;
    if (n >= e - s)
        memmove(t->text + s + n, t->text + e, sizeof(char16_t) * (t->length - e));
    if (n)
        memcpy(t->text + s, text, sizeof(char16_t) * n);
    t->length = newLength;
    t->text[newLength] = 0;
    // Selection and length are both settled before showChars, which builds the mask and points the
    // lines by the new length.
    t->selStart = t->selEnd = s + n;
    return showChars(t);
}

// A mask of 0 shows the text itself again. The lines are only pointed at the other characters:
// their boxes and shownEnd are still those of the last WidgetText_layout, so a new layout is
// needed for the widths to match.
int WidgetText_changeMask(WidgetText *t, char16_t mask)
{
    if (!t)
        return WIDGET_ERR_INVALID;
    t->mask = mask;
    return showChars(t);
}

// Puts the whole text on one line, shrinks it to the height of the box, finds how many characters
// fit the width and places the line by the alignment. Without a font that measures, the previous
// lines are kept.
int WidgetText_layout(WidgetText *t, const WidgetFont *font, int32_t w, int32_t h)
{
    if (!font || !font->measure)
        return 0;
    if (!t->lines && !(t->lines = (WidgetTextLines *)Pal_Mem_calloc(1, sizeof(WidgetTextLines))))
        return EDR_NO_MEMORY;
    WidgetTextLines *lines = t->lines;
    freeLines(lines);
    // An early return below then leaves no lines and nothing shown, not remains of the previous
    // layout.
    lines->shownEnd = 0;
    if (w < 0)
        w = -w;
    if (h < 0)
        h = -h;
    const int32_t fullSize = font->run ? font->run->size : 0;
    const int32_t fullHeight = font->ascent + font->descent;
    // A text taller than its box is laid out at the size that fits it. Measuring at size s with
    // a width limit L gives what measuring at the full size with L * full / s gives.
    int32_t num = 1, den = 1;
    if (t->length && fullHeight > h && fullHeight > 0) {
        // With a full height of 1200 and a box 600 high the ratio is 600 / 1200: size 1000 becomes
        // 500, and a width of 3000 is measured at full size as 6000.
        num = h;
        den = fullHeight;
        if (fullSize && scaled(fullSize, num, den) <= 0)
            return 0; /* nothing readable fits */
        if (num <= 0)
            return 0;
    }
    lines->flags = font->flags;
    lines->size = scaled(fullSize, num, den);
    lines->font = font->run ? font->run->font : nullptr;
    lines->ascent = scaled(font->ascent, num, den);
    lines->descent = scaled(font->descent, num, den);
    lines->laidOut = 1;
    lines->firstShown = 0;
    WidgetTextLine *line = (WidgetTextLine *)Pal_Mem_calloc(1, sizeof(WidgetTextLine));
    if (!line)
        return EDR_NO_MEMORY;
    line->start = 0;
    line->count = t->length;
    // The line has to be in the list before showChars is called, since that sets the text pointer
    // of each line it finds there.
    lines->first = lines->last = line;
    lines->count = 1;
    // What the line lays out and draws: the mask buffer, made afresh, or the text.
    if (int rc = showChars(t))
        return rc;
    const char16_t *chars = line->text;
    int32_t whole = 0;
    if (chars && t->length) {
        int32_t count = t->length > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)t->length;
        int32_t fitting = count;
        Rect box{};
        // Measured twice: first against the box width, to learn how many characters fit, then
        // without a place for that count, to get the width of the whole text for the alignment.
        font->measure(font->user, chars, count, scaled(w, den, num), &fitting, &box);
        lines->shownEnd = fitting < 0 ? 0 : (size_t)fitting;
        Rect all{};
        font->measure(font->user, chars, count, -1, nullptr, &all);
        whole = scaled(all.x1 - all.x0 < 0 ? all.x0 - all.x1 : all.x1 - all.x0, num, den);
    }
    const int32_t th = lines->ascent + lines->descent;
    int32_t dx = 0, down = 0;
    // The low byte is the horizontal alignment and the next byte the vertical: 0x0203 means 3
    // across, the right edge, and 2 down, centred.
    int horizontal = t->alignment & 0xFF, vertical = (t->alignment >> 8) & 0xFF;
    if (horizontal == 2)
        dx = (w - whole) / 2;
    else if (horizontal == 3)
        dx = w - whole;
    // A text wider than the box starts at its left edge under every alignment. In a width of 1000,
    // a text of 400 is centred at 300, while one of 1400 would come to -200 and is put at 0.
    if (dx < 0)
        dx = 0;
    // From the top: 1 at the bottom, 2 centred, anything else at the top (text areas).
    if (vertical == 1)
        down = h - th;
    else if (vertical == 2)
        down = (h - th) / 2;
    if (down < 0)
        down = 0;
    line->textBox = Rect{dx, -th - down, dx + (whole < w ? whole : w), -down};
    line->inkBox = Rect{dx, -th - down, dx + whole, -down};
    return 0;
}
