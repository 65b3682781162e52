/* Keypad focus: the buttons a phone without a pointer moves between with the arrow keys and
 * in reading order with tab, and presses with enter. */
#include "zovmovie.h"
#include "zovedittext.h"

#include "zovengine.h"
#include "zovport.h"

// Rebuilds the list of focusable objects from the display tree on each key, then moves the focus
// through it or presses the focused button. ZovFocusKey drives everything: collect fills the list
// with on-screen rectangles from ZovFocusRect, d->focus is checked against it, and moveReading or
// moveDirection picks an entry for setFocus. The state kept between keys is d->focus, d->focusRect
// and d->textFocus; the list itself serves one call.
enum { FocusMax = 512 };

typedef struct {
    ZovObject *object;
    ZovRect rect;        /* sub-pixels */
} Focusable;

typedef struct {
    Focusable items[FocusMax];
    int n;
} FocusList;

/* The union of a button's hit-area records on the screen. */
static void hitAreaRect(ZovObject *button, const ZovMatrix *full, ZovRect *out)
{
    ZovTimeline *t = ZovObjectTimeline(button);
    if (!t || !t->owner->buffer) return;
    ZovTimeline *owner = t->owner;
    ZovCharacter *ch = button->character;
    ZovStream s;
    // Records are read no further than the bytes loaded so far, which may end before the tag does.
    int32_t limit = ch->tagEnd < owner->loaded ? ch->tagEnd : owner->loaded;
    ZovStreamInit(&s, owner->buffer, ch->dataPos, limit, limit);
    if (ch->tagCode == 34) ZovStreamU16(&s);
    for (int guard = 0; guard < 4096 && s.pos < limit; ++guard) {
        int flags = (int)ZovStreamU8(&s);
        if (!flags) break;
        int id = (int)ZovStreamU16(&s);
        ZovStreamU16(&s);
        ZovMatrix m, mm;
        ZovStreamMatrix(&s, &m);
        // The colour transform is not used here, but it has to be read so that the stream stands
        // at the next record.
        if (ch->tagCode == 34) { ZovColorTransform cx; ZovStreamCxform(&s, &cx, 1); }
        ZovStreamAlign(&s);
        if (!(flags & 8)) continue;
        ZovCharacter *c = ZovCharFind(owner, id);
        if (!c || ZovRectIsEmpty(&c->bounds)) continue;
        ZovMatrixConcat(&m, full, &mm);
        ZovRect r;
        ZovMatrixTransformRect(&mm, &c->bounds, &r);
        // The first record replaces the rectangle and later ones widen it, so out must be empty on
        // entry; ZovFocusRect sees to that.
        if (ZovRectIsEmpty(out)) *out = r; else ZovRectUnion(out, &r, out);
    }
}

void ZovFocusRect(ZovObject *o, ZovRect *out)
{
    ZovRectSetEmpty(out);
    if (!o->character || !o->display) return;
    ZovMatrix full = o->matrix, m;
    // The walk stops before the topmost object, whose own matrix is left out; the view comes last
    // and turns twips into sub-pixels.
    for (ZovObject *p = o->parent; p && p->parent; p = p->parent) {
        ZovMatrixConcat(&full, &p->matrix, &m);
        full = m;
    }
    ZovMatrixConcat(&full, &o->display->view, &m);
    if (o->character->type == ZovCharEditText) ZovMatrixTransformRect(&m, &o->character->bounds, out);
    else if (o->character->type == ZovCharButton) hitAreaRect(o, &m, out);
}

static void collect(FocusList *l, ZovObject *o)
{
    for (ZovObject *c = o->firstChild; c && l->n < FocusMax; c = c->next) {
        // An invisible object hides its whole subtree from the keypad.
        if (!c->visible) continue;
        if ((c->editText && !(c->editText->flags & ZovEditReadOnly)) ||
            (c->character && c->character->type == ZovCharButton)) {
            Focusable *f = &l->items[l->n];
            f->object = c;
            ZovFocusRect(c, &f->rect);
            // The slot is filled first and counted only if it has an area; otherwise the next
            // candidate overwrites it.
            if (!ZovRectIsEmpty(&f->rect)) l->n++;
            continue;
        }
        if (c->firstChild) collect(l, c);
    }
}

// Squared gap between two rectangles, with 0 on an axis where they overlap or touch: gaps of 4
// across and 3 down give 16 + 9 = 25.
static int64_t rectDistance(const ZovRect *a, const ZovRect *b)
{
    int64_t dx = a->xmax < b->xmin ? b->xmin - a->xmax : b->xmax < a->xmin ? a->xmin - b->xmax : 0;
    int64_t dy = a->ymax < b->ymin ? b->ymin - a->ymax : b->ymax < a->ymin ? a->ymin - b->ymax : 0;
    return dx * dx + dy * dy;
}

static void setFocus(ZovDisplay *d, ZovObject *o, const ZovRect *r)
{
    /* The highlight moves: both places are drawn again. */
    if (!ZovRectIsEmpty(&d->focusRect)) ZovDisplayInvalidate(d, &d->focusRect);
    ZovDisplayInvalidate(d, r);
    d->focus = o;
    d->focusRect = *r;
    // The old field lets go first, so moving to a button leaves no field holding the keys.
    ZovEditTextFocus(d, NULL);
    if (o->editText) {
        /* A field takes the keys with its caret at the end of its text. */
        ZovEditTextFocus(d, o->editText);
        o->editText->anchor = o->editText->caret = o->editText->length;
        o->editText->scrollRequest = 1;
        ZovButtonTrack(d, NULL, 0);
        return;
    }
    /* A focused button shows itself as under the pointer. */
    ZovButtonTrack(d, o, 0);
}

// Height weighs six times as much as horizontal position: (300, 0) gives 100 and (0, 40) gives 80,
// so the lower left one is read first.
static int readingKey(const ZovRect *r) { return r->xmin / 3 + 2 * r->ymin; }

static int moveReading(ZovDisplay *d, FocusList *l)
{
    if (!l->n) return 0;
    /* Stable order of the reading keys: insertion sort keeps equal keys in collection order. */
    static int order[FocusMax];
    for (int i = 0; i < l->n; ++i) {
        int j = i;
        while (j > 0 && readingKey(&l->items[order[j - 1]].rect) > readingKey(&l->items[i].rect)) {
            order[j] = order[j - 1];
            j--;
        }
        order[j] = i;
    }
    // Stays the choice when nothing is focused or no key is greater than the current one, so tab
    // wraps round to the start.
    int pick = order[0];
    if (d->focus) {
        int cur = readingKey(&d->focusRect);
        for (int i = 0; i < l->n; ++i)
            if (readingKey(&l->items[order[i]].rect) > cur) { pick = order[i]; break; }
    }
    setFocus(d, l->items[pick].object, &l->items[pick].rect);
    return 1;
}

static int moveDirection(ZovDisplay *d, FocusList *l, int key)
{
    ZovRect c = d->focusRect;
    int best = -1, bestOverlap = 0;
    int64_t bestDist = 0;
    for (int i = 0; i < l->n; ++i) {
        Focusable *f = &l->items[i];
        if (f->object == d->focus) continue;
        const ZovRect *r = &f->rect;
        // Far edges in the direction of travel are compared, so a rectangle partly overlapping the
        // current one can still qualify.
        int passes = (key == 14 && r->ymax < c.ymax) || (key == 15 && r->ymax > c.ymax) ||
                     (key == 2 && r->xmax > c.xmax) || (key == 1 && r->xmin < c.xmin);
        if (!passes) continue;
        int overlap = key == 14 || key == 15 ? r->xmin <= c.xmax && c.xmin <= r->xmax
                                              : r->ymin <= c.ymax && c.ymin <= r->ymax;
        int64_t dist = rectDistance(r, &c);
        // A candidate sharing the current row or column beats one that doesn't, however near. When
        // neither does and the key is 15, one starting no lower than the current bottom edge wins
        // over one starting below it. Otherwise the smaller distance wins, and a tie keeps the
        // earlier entry.
        int better;
        if (best < 0) better = 1;
        else if (overlap != bestOverlap) better = overlap;
        else if (!overlap && key == 15 && (r->ymin > c.ymax) != (l->items[best].rect.ymin > c.ymax))
            better = !(r->ymin > c.ymax);
        else better = dist < bestDist;
        if (better) { best = i; bestOverlap = overlap; bestDist = dist; }
    }
    // With nothing that way the focus stays put, yet the key counts as handled.
    if (best < 0) return d->focus != NULL;
    setFocus(d, l->items[best].object, &l->items[best].rect);
    return 1;
}

int ZovFocusKey(ZovDisplay *d, int key)
{
    static FocusList l;
    l.n = 0;
    collect(&l, &d->root);
    /* The focused button may have left the display list. */
    int present = 0;
    // The rectangle is refreshed too, since the object may have moved since the last key.
    for (int i = 0; i < l.n; ++i) if (l.items[i].object == d->focus) { present = 1; d->focusRect = l.items[i].rect; }
    if (!present) d->focus = NULL;
    if (d->textFocus && key != 18) return 0;   /* the field has the keys */
    if (key == 18) return moveReading(d, &l);
    if (!d->focus) {
        /* Nothing focused yet: any arrow or enter starts at the first button in reading order. */
        if (key == 1 || key == 2 || key == 14 || key == 15) return moveReading(d, &l);
        return 0;
    }
    switch (key) {
    case 1: case 2: case 14: case 15: return moveDirection(d, &l, key);
    case 13: case 32: {
        ZovObject *o = d->focus;
        ZovButtonTrack(d, o, 1);
        // The release goes to the same button only if it still has the focus after the press;
        // otherwise no button is tracked.
        ZovButtonTrack(d, d->focus == o ? o : NULL, 0);
        return 1;
    }
    default: return 0;
    }
}
