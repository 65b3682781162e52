/* Buttons: the records shown in each state, transitions with their condition actions, the
 * tracked button under the pointer, and the key conditions of DefineButton2. */
#include "zovmovie.h"
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

/* Bits of the button records shown for each state index. */
static const int StateBits[5] = {0, 1, 2, 4, 2};

// One entry of a button's definition. The flags say in which states it is shown, with 8 for the
// hit test; layer is added to the button's own depth when it is placed.
typedef struct {
    int flags, id, layer;
    ZovMatrix matrix;
    ZovColorTransform cxform;
} ButtonRecord;

// Walks the records of one button. The colour data of the older tag sits in a second stream that
// advances in step with the records, so records must be read in order, even those the caller will
// skip.
typedef struct {
    ZovStream s;
    ZovStream cx;        /* DefineButtonCxform data of a DefineButton */
    int hasCx;
    int version2;
} RecordReader;

// The owner of the enclosing timeline holds the buffer and the characters that the button's
// records refer to.
static ZovTimeline *ownerOf(ZovObject *o)
{
    ZovTimeline *t = ZovObjectTimeline(o);
    return t ? t->owner : NULL;
}

static int readerInit(RecordReader *r, ZovObject *button)
{
    ZovCharacter *ch = button->character;
    ZovTimeline *owner = ownerOf(button);
    if (!owner || !owner->buffer) return 0;
    r->version2 = ch->tagCode == 34;
    // Reading stops at the end of the tag or of the data loaded so far, whichever comes first.
    ZovStreamInit(&r->s, owner->buffer, ch->dataPos, ch->tagEnd, ch->tagEnd < owner->loaded ? ch->tagEnd : owner->loaded);
    if (r->version2) ZovStreamU16(&r->s);   /* the action offset */
    r->hasCx = ch->cxformPos > 0;
    if (r->hasCx) ZovStreamInit(&r->cx, owner->buffer, ch->cxformPos, owner->loaded, owner->loaded);
    return 1;
}

/* The next record, or 0 at the end of the records. */
static int readRecord(RecordReader *r, ButtonRecord *rec)
{
    ZovStream *s = &r->s;
    if (s->pos >= s->limit) return 0;
    rec->flags = (int)ZovStreamU8(s);
    // A zero flags byte ends the list and has been consumed by then, so the stream is left just
    // after it. runActions relies on this to find the actions of the older tag.
    if (!rec->flags) return 0;
    rec->id = (int)ZovStreamU16(s);
    rec->layer = (int)ZovStreamU16(s);
    ZovStreamMatrix(s, &rec->matrix);
    ZovColorTransformInit(&rec->cxform);
    if (r->version2) ZovStreamCxform(s, &rec->cxform, 1);
    else if (r->hasCx) ZovStreamCxform(&r->cx, &rec->cxform, 0);
    // The matrix and colour fields are packed in bits, while the next record starts on a whole
    // byte.
    ZovStreamAlign(s);
    // A record that ran past the limit was cut off and is not used.
    return s->pos <= s->limit;
}

ZovTimeline *ZovObjectTimeline(ZovObject *o)
{
    // The search starts at the parent, so an object with a timeline of its own still gets the one
    // that contains it.
    for (ZovObject *p = o->parent; p; p = p->parent)
        if (p->timeline) return p->timeline;
    return NULL;
}

// Changes only what differs between the two states. A record shown in both keeps its object: going
// from state 1 to 2, flags 1 is removed, flags 2 is placed and flags 3 is left alone. States 2 and
// 4 show the same records, so nothing is replaced between them.
void ZovButtonSetState(ZovObject *button, int state)
{
    if (state < 0 || state > 4 || state == button->buttonState) return;
    int oldBits = StateBits[button->buttonState], newBits = StateBits[state];
    ZovTimeline *owner = ownerOf(button);
    RecordReader r;
    ButtonRecord rec;
    // Removal is a separate first pass because two records can share a layer; in a single pass,
    // removing the old one could take away the new one just placed there.
    if (owner && readerInit(&r, button)) {
        for (int guard = 0; guard < 4096 && readRecord(&r, &rec); ++guard)
            if ((rec.flags & oldBits) && !(rec.flags & newBits))
                ZovDisplayRemoveDepth(button->display, button, rec.layer + button->depth);
    }
    // The first pass used up the reader, so it is set up again from the first record.
    if (owner && readerInit(&r, button)) {
        for (int guard = 0; guard < 4096 && readRecord(&r, &rec); ++guard) {
            if (!(rec.flags & newBits) || (rec.flags & oldBits)) continue;
            ZovPlaceInfo info;
            ZovPortMemZero(&info, sizeof info);
            info.character = ZovCharFind(owner, rec.id);
            /* Buttons inside buttons would nest without end. */
            if (!info.character || info.character->type == ZovCharButton) continue;
            info.matrix = rec.matrix;
            info.cxform = rec.cxform;
            info.depth = rec.layer + button->depth;
            info.flags = 2 | 4 | 8;
            ZovDisplayPlace(button->display, button, &info);
        }
    }
    button->buttonState = state;
    ZovObjectChanged(button);
}

void ZovDisplayQueueActions(ZovDisplay *d, ZovTimeline *t, const uint8_t *code, int length)
{
    // Without a script engine or a timeline the actions are dropped.
    if (d->script && t) ASQueueBlock(d->script, code, t, length);
}

/* Queues the actions of a transition. */
static void runActions(ZovObject *button, int transition)
{
    ZovCharacter *ch = button->character;
    ZovTimeline *t = ZovObjectTimeline(button);
    RecordReader r;
    if (!t || !readerInit(&r, button)) return;
    ButtonRecord rec;
    ZovStream *s = &r.s;
    if (!r.version2) {
        // The older tag has a single action block, run only on transition 3, the release over the
        // button.
        if (transition != 3) return;
        // The block starts right after the records, so all of them are read just to reach it.
        for (int guard = 0; guard < 4096 && readRecord(&r, &rec); ++guard) {}
        if (s->pos < s->limit)
            ZovDisplayQueueActions(button->display, t, s->data + s->pos, s->limit - s->pos);
        return;
    }
    // The offset counts from its own position: dataPos 100 with offset 40 puts the first condition
    // record at 140. Zero means there are no actions.
    int32_t offset = (int32_t)(s->data[ch->dataPos] | s->data[ch->dataPos + 1] << 8);
    if (!offset) return;
    int32_t pos = ch->dataPos + offset;
    /* Condition records: a size of 0 marks the last one, which is still examined. */
    while (pos + 4 <= s->limit) {
        int32_t size = s->data[pos] | s->data[pos + 1] << 8;
        int32_t cond = s->data[pos + 2] | s->data[pos + 3] << 8;
        int32_t end = size ? pos + size : s->limit;
        // A size that is too small or too large is replaced by the limit, so pos moves on by at
        // least 4 bytes and the loop ends.
        if (end > s->limit || end < pos + 4) end = s->limit;
        // Bit n of the condition stands for transition n, so transition 3 tests the value 8. There
        // is no early exit, so several matching records are queued in order.
        if (cond & (1 << transition))
            ZovDisplayQueueActions(button->display, t, s->data + pos + 4, end - pos - 4);
        if (!size) break;
        pos = end;
    }
}

void ZovButtonTransition(ZovObject *button, int transition)
{
    // Indexed by transition, which must be 0 to 8. The states are 1 idle, 2 pointer over, 3
    // pressed with the pointer over, 4 pressed with the pointer outside.
    static const int NextState[9] = {2, 1, 3, 2, 4, 3, 1, 3, 1};
    ZovDisplay *d = button->display;
    int state = NextState[transition];
    d->trackState = state;
    ZovButtonSetState(button, state);
    runActions(button, transition);
    if (state == 1) {
        d->tracked = NULL;
    } else {
        d->tracked = button;
        d->trackParent = button->parent;
        d->trackChar = button->character;
        d->trackDepth = button->depth;
        d->trackRatio = button->ratio;
    }
}

// Moves the tracked button on, given the button under the pointer (or NULL) and whether the
// pointer is down. Returns 1 if any transition was made.
int ZovButtonTrack(ZovDisplay *d, ZovObject *under, int down)
{
    int changed = 0;
    // Two rounds allow one button to be left and another entered in one call: from A to B with the
    // pointer up, A takes transition 1 and becomes idle, then B takes transition 0.
    for (int round = 0; round < 2; ++round) {
        ZovObject *T = d->tracked;
        int state = T ? d->trackState : 1;
        if (state < 1 || state > 4) state = 1;
        if (state == 1) {
            if (!under) break;
            // A pointer that arrives already pressed is ignored by an ordinary button, while a
            // menu button goes straight to state 3 by transition 7.
            int menu = under->character && (under->character->buttonFlags & 1);
            if (!down) { ZovButtonTransition(under, 0); changed = 1; }
            else if (menu) { ZovButtonTransition(under, 7); changed = 1; }
            break;
        }
        if (state == 2) {
            if (under == T) {
                if (down) { ZovButtonTransition(T, 2); changed = 1; }
                break;
            }
            ZovButtonTransition(T, 1);
            changed = 1;
        } else if (state == 3) {
            if (under == T) {
                if (!down) { ZovButtonTransition(T, 3); changed = 1; }
                break;
            }
            int menu = T->character && (T->character->buttonFlags & 1);
            // A menu button lets go when the pointer is dragged off it. An ordinary one goes to
            // state 4 and stays tracked.
            ZovButtonTransition(T, menu ? 8 : 4);
            changed = 1;
        } else {
            if (under == T) { ZovButtonTransition(T, 5); changed = 1; break; }
            // While the pointer is held down outside, the pressed button keeps the tracking, so no
            // other button is entered.
            if (down) break;
            ZovButtonTransition(T, 6);
            changed = 1;
        }
        /* Back to idle with another object under the pointer: it is entered in the same call. */
        if (d->tracked || !under) break;
    }
    return changed;
}

/* ---- hit test ---- */

/* A button answers the pointer through its hit-test records only, whatever state it shows. */
int ZovButtonHitArea(ZovObject *button, const ZovMatrix *full, const ZovPoint *p)
{
    RecordReader r;
    ButtonRecord rec;
    ZovTimeline *owner = ownerOf(button);
    if (!owner || !readerInit(&r, button)) return 0;
    for (int guard = 0; guard < 4096 && readRecord(&r, &rec); ++guard) {
        // Bit 8 is in none of the StateBits, so a record with that bit alone is never placed on
        // the display.
        if (!(rec.flags & 8)) continue;
        ZovCharacter *ch = ZovCharFind(owner, rec.id);
        if (!ch || ZovRectIsEmpty(&ch->bounds)) continue;
        ZovMatrix m;
        // The record's matrix applies first and full second, so p must be in the space that full
        // maps to.
        ZovMatrixConcat(&rec.matrix, full, &m);
        ZovRect b;
        ZovMatrixTransformRect(&m, &ch->bounds, &b);
        // The test uses the upright box around the mapped bounds, not the outline, so a rotated
        // shape also answers in the corners of its box.
        if (ZovRectContains(&b, p->x, p->y)) return 1;
    }
    return 0;
}

/* ---- key conditions ---- */

static int keyIn(ZovObject *o, int key)
{
    // Searches depth first in list order. The first matching button takes the key and ends the
    // search; a hidden object is skipped with everything inside it.
    for (ZovObject *c = o->firstChild; c; c = c->next) {
        if (!c->visible) continue;
        ZovCharacter *ch = c->character;
        if (ch && ch->type == ZovCharButton) {
            if (ch->tagCode != 34) continue;
            ZovTimeline *owner = ownerOf(c), *t = ZovObjectTimeline(c);
            if (!owner || !t || !owner->buffer) continue;
            int32_t limit = ch->tagEnd < owner->loaded ? ch->tagEnd : owner->loaded;
            const uint8_t *data = owner->buffer;
            // Both bytes of the offset must be loaded before they are read.
            if (ch->dataPos + 2 > limit) continue;
            int32_t offset = data[ch->dataPos] | data[ch->dataPos + 1] << 8;
            if (!offset) continue;
            for (int32_t pos = ch->dataPos + offset; pos + 4 <= limit;) {
                int32_t size = data[pos] | data[pos + 1] << 8;
                int32_t cond = data[pos + 2] | data[pos + 3] << 8;
                int32_t end = size ? pos + size : limit;
                if (end > limit || end < pos + 4) end = limit;
                // The key code fills the top seven bits of the condition, so key 13 matches
                // 0x1A00. The mask test keeps a record with no key code from matching key 0.
                if ((cond & 0xFE00) && (cond >> 9) == key) {
                    ZovDisplayQueueActions(c->display, t, data + pos + 4, end - pos - 4);
                    return 1;
                }
                if (!size) break;
                pos = end;
            }
            continue;
        }
        if (c->firstChild && keyIn(c, key)) return 1;
    }
    return 0;
}

// Returns 1 when some button took the key, otherwise 0.
int ZovButtonKey(ZovDisplay *d, int key) { return keyIn(&d->root, key); }
