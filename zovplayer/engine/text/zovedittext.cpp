/* Edit-text fields: text, caret, selection and keys, pointer placement, lines and the binding
 * to a script variable. */
#include "zovedittext.h"

#include "zovengine.h"
#include "zovport.h"
#include "zovscript.h"

#include <string.h>

// Clip whose timeline f->variable is resolved against, shared by binding, syncing, storing and the
// changed call. The callers that use the result for script access test it for null first.
static ZovTimeline *fieldClip(ZovEditText *f) { return ZovObjectTimeline(f->object); }

/* Moves units down over the ones before them; the ranges overlap. */
static void unitsDown(uint16_t *to, const uint16_t *from, int count)
{
    // Ascending order reads each unit before it is overwritten, which holds only because the
    // target lies below the source. An upward shift has to run from the end instead, as in
    // ZovEditTextInsert.
    for (int i = 0; i < count; ++i) to[i] = from[i];
}

static void changed(ZovEditText *f)
{
    if (f->object) ZovObjectChanged(f->object);
}

/* ---- text buffer ---- */

static int reserve(ZovEditText *f, int units)
{
    // The extra unit is the terminating 0, so capacity counts it while length does not.
    if (units + 1 <= f->capacity) return 1;
    if (units + 1 > ZovEditTextMax + 1) return 0;
    // Capacity starts at 16 and doubles: a request for 40 units needs 41, so it goes 16, 32, 64.
    // It is never reduced, which lets deletions and shorter texts reuse the buffer.
    int cap = f->capacity ? f->capacity : 16;
    while (cap < units + 1) cap *= 2;
    uint16_t *t = (uint16_t *)ZovPortMalloc((size_t)cap * 2);
    if (!t) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return 0; }
    // Length plus one copies the terminator too. The old buffer is freed only after the copy, so a
    // failed allocation leaves the field's text as it was.
    if (f->text) ZovPortMemCpy(t, f->text, (size_t)(f->length + 1) * 2);
    else t[0] = 0;
    ZovPortFree(f->text);
    f->text = t;
    f->capacity = cap;
    return 1;
}

// Keeps both selection ends within 0..length after the text was replaced, because the editing code
// uses them directly as indexes into f->text.
static void clampCaret(ZovEditText *f)
{
    if (f->anchor > f->length) f->anchor = f->length;
    if (f->caret > f->length) f->caret = f->length;
    if (f->anchor < 0) f->anchor = 0;
    if (f->caret < 0) f->caret = 0;
}

// Converts the bytes into a temporary buffer first, so that a failed allocation leaves the old
// text in place. A null gb gives an empty field. Returns 1 when the text was replaced and 0 when
// memory or the size limit prevented it.
int ZovEditTextReplaceText(ZovEditText *f, const char *gb)
{
    int n = gb ? (int)strlen(gb) : 0;
    if (n > ZovEditTextMax) n = ZovEditTextMax;   /* a GB2312 text has no more units than bytes */
    uint16_t *units = (uint16_t *)ZovPortMalloc((size_t)n * 2 + 2);
    if (!units) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return 0; }
    ZovPortMemZero(units, (size_t)n * 2 + 2);
    int count = 0;
    if (n > 0) ZovPortGbToUnicode((const uint8_t *)gb, n, units, &count);
    if (count < 0) count = 0;
    if (count > n) count = n;
    if (!reserve(f, count)) { ZovPortFree(units); return 0; }
    ZovPortMemCpy(f->text, units, (size_t)count * 2);
    f->text[count] = 0;
    f->length = count;
    ZovPortFree(units);
    clampCaret(f);
    // Asks for a scroll adjustment, since the caret may now stand at a different place in the new
    // text.
    f->scrollRequest = 1;
    changed(f);
    return 1;
}

// Returns a new zero-terminated buffer that the caller must free or hand to remember(), or NULL
// when memory runs out. One unit takes at most two bytes in GB2312, so 5 units reserve 11 bytes
// with the terminator.
char *ZovEditTextGetBytes(ZovEditText *f)
{
    size_t size = (size_t)f->length * 2 + 1;
    char *out = (char *)ZovPortMalloc(size);
    if (!out) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return NULL; }
    ZovPortMemZero(out, size);
    int count = 0;
    /* Written back in the encoding the field reads, so text outside Latin-1 survives a key. */
    if (f->length > 0) ZovPortUnicodeToGb(f->text, f->length, (uint8_t *)out, &count);
    if (count < 0 || (size_t)count >= size) count = 0;
    out[count] = 0;
    return out;
}

void ZovEditTextSetText(ZovObject *o, const char *gb)
{
    if (o && o->editText && ZovEditTextReplaceText(o->editText, gb)) ZovObjectChanged(o);
}

void ZovEditTextPointer(ZovObject *o, int x, int y, int down, uint32_t now)
{
    if (o && o->editText) ZovEditTextTrackPointer(o->editText, x, y, down, now);
}

/* ---- creation and binding ---- */

ZovEditText *ZovEditTextCreate(ZovObject *o, ZovCharacter *ch)
{
    ZovTimeline *owner = ZovObjectOwner(o);
    if (!owner || !owner->buffer) return NULL;
    ZovEditText *f = (ZovEditText *)ZovPortMalloc(sizeof(ZovEditText));
    if (!f) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return NULL; }
    ZovPortMemZero(f, sizeof *f);
    f->object = o;
    f->character = ch;
    // Gives the field a terminated empty buffer at once, so later code can read f->text without a
    // null test.
    if (!reserve(f, 0)) { ZovPortFree(f); return NULL; }
    // Reading stops at the end of the tag or at the end of the bytes loaded so far, whichever
    // comes first.
    int32_t limit = ch->tagEnd < owner->loaded ? ch->tagEnd : owner->loaded;
    ZovStream s;
    ZovStreamInit(&s, owner->buffer, ch->dataPos, ch->tagEnd, limit);
    f->flags = (int)ZovStreamU16(&s);
    // The optional parts follow in a fixed order, so parts not kept here must still be skipped by
    // their exact size. Otherwise the variable name and the initial text would be read from the
    // wrong position.
    if (f->flags & ZovEditHasFont) ZovStreamSkip(&s, 4);
    if (f->flags & ZovEditHasColour) ZovStreamSkip(&s, 4);
    f->maxLength = (f->flags & ZovEditHasMaxLength) ? (int)ZovStreamU16(&s) : 0;
    if (f->flags & ZovEditHasLayout) {
        f->alignment = (int)ZovStreamU8(&s);
        if (f->alignment > 2) f->alignment = 0;
        // Left and right margin, indent and leading, 16 bits each.
        ZovStreamSkip(&s, 8);
    }
    f->variable = ZovStreamString(&s);
    // The variable is never null from here on; an unbound field has an empty name, which is what
    // the f->variable[0] tests rely on.
    if (!f->variable) f->variable = "";
    f->initial = (f->flags & ZovEditHasText) ? ZovStreamString(&s) : NULL;
    f->box = ch->bounds;
    ZovDisplay *d = o->display;
    // Linked in at the head of the display's list, which ZovEditTextSyncAll walks and
    // ZovEditTextFree unlinks from.
    f->next = d->texts;
    if (d->texts) d->texts->prev = f;
    d->texts = f;
    return f;
}

// Accepts null. The field is taken out of the display's list and loses the focus before its memory
// goes, so that the display keeps no pointer to it. The variable and initial strings are not freed
// here.
void ZovEditTextFree(ZovEditText *f)
{
    if (!f) return;
    ZovDisplay *d = f->object ? f->object->display : NULL;
    if (d) {
        if (f->prev) f->prev->next = f->next; else if (d->texts == f) d->texts = f->next;
        if (f->next) f->next->prev = f->prev;
        if (d->textFocus == f) { d->textFocus = NULL; d->textHolding = 0; }
    }
    if (f->hostFont) ZovPortFontFree(f->hostFont);
    ZovPortFree(f->text);
    ZovPortFree(f->lines);
    ZovPortFree(f->widths);
    ZovPortFree(f->lineX);
    ZovPortFree(f->seen);
    ZovBitmapFree(&f->image);
    ZovPortFree(f);
}

static ASContext *scriptOf(ZovEditText *f) { return f->object ? f->object->display->script : NULL; }

// Takes ownership of text, the variable value last exchanged with the script. ZovEditTextSyncAll
// compares against it to tell whether the script has changed the variable since.
static void remember(ZovEditText *f, char *text)
{
    ZovPortFree(f->seen);
    f->seen = text;
}

void ZovFocusSnapshotClear(ZovFocusSnapshot *snapshot) { ZovPortMemZero(snapshot, sizeof *snapshot); }

// Records the focused field by depth and variable instead of by pointer, so a field created later
// can be matched with it. With no focused field the snapshot stays cleared, and its null variable
// makes restoreFocus do nothing.
void ZovFocusSnapshotTake(ZovFocusSnapshot *snapshot, const ZovDisplay *d)
{
    ZovFocusSnapshotClear(snapshot);
    const ZovEditText *f = d->textFocus;
    if (!f || !f->object) return;
    snapshot->depth = f->object->depth;
    snapshot->variable = f->variable;
    snapshot->anchor = f->anchor;
    snapshot->caret = f->caret;
    snapshot->dragging = f->dragging;
}

/* A field placed again where the focused one stood, for the same variable, takes its focus and
 * editing state over (kept within the new text). */
static void restoreFocus(ZovEditText *f)
{
    ZovDisplay *d = f->object ? f->object->display : NULL;
    const ZovFocusSnapshot *snap = d ? &d->focusSnapshot : NULL;
    if (!snap || !snap->variable || snap->depth != f->object->depth ||
        ZovPortStrCaseCmp(snap->variable, f->variable) != 0)
        return;
    ZovEditTextTakeFocus(f, snap->anchor, snap->caret, snap->dragging);
}

// Focus is set first because ZovEditTextFocus resets textHolding, which is then set from dragging.
// Positions are clamped to the present text: a caret of 9 in a text of 5 units becomes 5.
void ZovEditTextTakeFocus(ZovEditText *f, int32_t anchor, int32_t caret, int32_t dragging)
{
    ZovDisplay *d = f->object->display;
    ZovEditTextFocus(d, f);
    f->anchor = anchor < 0 ? 0 : anchor < f->length ? anchor : f->length;
    f->caret = caret < 0 ? 0 : caret < f->length ? caret : f->length;
    f->dragging = dragging;
    d->textHolding = dragging && !(f->flags & ZovEditNoSelect);
    changed(f);
}

// A value already in the script variable wins over the field's initial text. An unbound field, or
// one without a script or clip, just shows its initial text.
void ZovEditTextBind(ZovEditText *f)
{
    ASContext *ctx = scriptOf(f);
    ZovTimeline *clip = fieldClip(f);
    if (f->variable[0] && ctx && clip) {
        char *text = NULL;
        if (ASFieldVariableText(ctx, clip, f->variable, &text)) {
            ZovEditTextReplaceText(f, text);
            remember(f, text);
        } else {
            /* A new variable in the field's clip holds the initial text, or nothing yet. */
            if (f->initial) {
                ZovEditTextReplaceText(f, f->initial);
                ASSetVariablePath(ctx, clip, f->variable, f->initial);
                // remember() frees what it is given later, so it gets its own copy of the initial
                // text.
                remember(f, ASStrDup(f->initial));
            }
        }
    } else if (f->initial) {
        ZovEditTextReplaceText(f, f->initial);
    }
    changed(f);
    // Comes last because the restored caret and anchor are clamped to the length of the text set
    // above.
    restoreFocus(f);
}

void ZovEditTextSyncAll(ZovDisplay *d)
{
    ASContext *ctx = d->script;
    if (!ctx) return;
    for (ZovEditText *f = d->texts; f; f = f->next) {
        if (!f->variable[0]) continue;
        ZovTimeline *clip = fieldClip(f);
        char *text = NULL;
        if (!clip || !ASFieldVariableText(ctx, clip, f->variable, &text)) continue;
        // An unchanged value leaves the field alone, so text, caret and scroll position are not
        // disturbed on each pass. The fetched copy is freed here; on the other path remember()
        // keeps it.
        if (f->seen && strcmp(f->seen, text) == 0) { ZovPortFree(text); continue; }
        ZovEditTextReplaceText(f, text);
        remember(f, text);
    }
}

// Writes the field's text to its variable and records the same bytes as seen. Without that record
// the next ZovEditTextSyncAll would take the user's own edit for a change by the script and load
// the text again.
void ZovEditTextStore(ZovEditText *f)
{
    ASContext *ctx = scriptOf(f);
    ZovTimeline *clip = fieldClip(f);
    if (!f->variable[0] || !ctx || !clip) return;
    char *bytes = ZovEditTextGetBytes(f);
    if (!bytes) return;
    ASSetVariablePath(ctx, clip, f->variable, bytes);
    remember(f, bytes);
}

// Queues a call to the "_changed" frame when the variable's present value differs from the field's
// text. Returns 1 if a call was queued; 0 if the texts agree, the field is unbound, a lookup or
// allocation fails, or the name is too long for the buffer.
int ZovEditTextQueueChanged(ZovEditText *f)
{
    ASContext *ctx = scriptOf(f);
    ZovTimeline *clip = fieldClip(f);
    if (!f->variable[0] || !ctx || !clip) return 0;
    char *value = NULL, *mine = ZovEditTextGetBytes(f);
    int differ = mine && ASFieldVariableText(ctx, clip, f->variable, &value) && strcmp(value, mine) != 0;
    ZovPortFree(value);
    ZovPortFree(mine);
    if (!differ) return 0;
    /* Push "<name>_changed" and Call, with the last path separator as the frame's colon. */
    size_t n = strlen(f->variable);
    ZovDisplay *d = f->object->display;
    uint8_t *b = d->changedCall;
    // Push header and type byte (4), name, "_changed" with its 0 (9), Call with its empty length
    // (3) and End (1). A 4-letter name takes 21 bytes.
    if (n + 8 + 1 + 4 + 3 + 1 > sizeof d->changedCall) return 0;
    // The Push length covers the type byte, the name, the suffix and the terminating 0: 14 for a
    // 4-letter name.
    int len = (int)(n + 8 + 2);
    b[0] = 0x96; b[1] = (uint8_t)len; b[2] = (uint8_t)(len >> 8); b[3] = 0;
    char *text = (char *)b + 4;
    memcpy(text, f->variable, n);
    memcpy(text + n, "_changed", 9);
    // Only the last separator changes: "/menu/name_changed" becomes "/menu:name_changed". The
    // search starts inside the name, before the suffix.
    for (size_t i = n; i-- > 0;)
        if (text[i] == '.' || text[i] == '/') { text[i] = ':'; break; }
    uint8_t *p = b + 4 + n + 9;
    p[0] = 0x9E; p[1] = 0; p[2] = 0; p[3] = 0;
    ZovDisplayQueueActions(d, clip, b, (int)(p + 4 - b));
    return 1;
}

/* ---- lines ---- */

int ZovEditTextLineOf(const ZovEditText *f, int index)
{
    int line = 0;
    for (int i = 1; i < f->lineCount; ++i)
        if (f->lines[i] <= index) line = i; else break;
    return line;
}

int ZovEditTextLineStart(const ZovEditText *f, int line)
{
    if (!f->lines || line <= 0) return 0;
    return f->lines[line < f->lineCount ? line : f->lineCount - 1];
}

int ZovEditTextLineEnd(const ZovEditText *f, int line)
{
    if (!f->lines || line + 1 >= f->lineCount) return f->length;
    // Index of the unit just before the next line's start, normally the break or separator that
    // ended this line. With starts 0 and 6 the first line ends at 5, so a caret there stands
    // before that unit.
    return f->lines[line + 1] - 1;
}

int ZovEditTextVisibleLines(const ZovEditText *f)
{
    if (f->lineHeight <= 0) return 0;
    // The last row counts as soon as its ascent fits: height 1000, ascent 200 and line height 300
    // give 800 / 300 + 1 = 3 rows.
    int n = (f->box.ymax - f->box.ymin - f->ascent) / f->lineHeight + 1;
    return n < 1 ? 1 : n;
}

/* ---- editing ---- */

static int isSeparator(uint16_t u) { return u == 32 || u == 45; }
static int isBreak(uint16_t u) { return u == 10 || u == 13; }

static void deleteSelection(ZovEditText *f)
{
    int a = f->anchor < f->caret ? f->anchor : f->caret;
    int b = f->anchor < f->caret ? f->caret : f->anchor;
    if (a == b) return;
    // The count includes the terminating 0, so the shortened text stays terminated.
    unitsDown(f->text + a, f->text + b, f->length - b + 1);
    f->length -= b - a;
    f->anchor = f->caret = a;
}

// Replaces the selection with the units that pass the font filter, cut to the space left, and puts
// the caret after them. It works on a copy, leaving the caller's units unchanged.
void ZovEditTextInsert(ZovEditText *f, const uint16_t *units, int count)
{
    if (count <= 0) return;
    uint16_t *copy = (uint16_t *)ZovPortMalloc((size_t)count * 2);
    if (!copy) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorEditText); return; }
    ZovFontDescription desc;
    ZovEditTextFontDescription(f, &desc);
    int n = 0;
    for (int i = 0; i < count; ++i) {
        uint16_t u = units[i];
        /* Glyph-outline fields take only what their font can draw, a letter in the other case
         * when only that one has a glyph. */
        if (desc.codeTable >= 0 && desc.codeCount > 0 && !isBreak(u) && ZovEditTextGlyphIndex(f, u, &desc) == 0xFFFF) {
            // Upper and lower case letters lie 32 apart: 'a' (97) tries 'A' (65). Units outside
            // the two ASCII letter ranges have no alternative and are dropped.
            uint16_t other = (u >= 'a' && u <= 'z') ? (uint16_t)(u - 32) : (u >= 'A' && u <= 'Z') ? (uint16_t)(u + 32) : 0;
            if (!other || ZovEditTextGlyphIndex(f, other, &desc) == 0xFFFF) continue;
            u = other;
        }
        copy[n++] = u;
    }
    deleteSelection(f);
    // The limits are applied after the selection is gone, so replaced text frees its room. With a
    // maximum of 10 and 8 units left, 5 new ones are cut to 2; a text already over the limit makes
    // n negative, and nothing is inserted.
    if (f->maxLength > 0 && f->length + n > f->maxLength) n = f->maxLength - f->length;
    if (f->length + n > ZovEditTextMax) n = ZovEditTextMax - f->length;
    if (n >= 1 && reserve(f, f->length + n)) {
        // Runs downward from the terminator, since the ranges overlap and the text moves up.
        for (int i = f->length; i >= f->caret; --i) f->text[i + n] = f->text[i];
        ZovPortMemCpy(f->text + f->caret, copy, (size_t)n * 2);
        f->length += n;
        f->caret += n;
        f->anchor = f->caret;
    }
    ZovPortFree(copy);
}

void ZovEditTextClearSelection(ZovEditText *f)
{
    if (!f) return;
    f->anchor = f->caret = 0;
    changed(f);
}

static void verticalMove(ZovEditText *f, int step)
{
    // A caret shown at the end of a wrapped line carries the index of the next line's start.
    // Stepping back one makes the line lookup find the line it is shown on.
    if (f->caretAtLineEnd && f->caret > 0) f->caret--;
    int line = ZovEditTextLineOf(f, f->caret);
    int column = f->caret - ZovEditTextLineStart(f, line);
    int target = line + step;
    if (target >= f->lineCount) f->caret = f->length;   /* below the last line: the end */
    else if (target >= 0) {
        // The column is counted in units, not in width, and is cut to the end of a shorter target
        // line. Above the first line no target is taken.
        int c = ZovEditTextLineStart(f, target) + column, end = ZovEditTextLineEnd(f, target);
        f->caret = c > end ? end : c;
    }
    f->anchor = f->caret;
}

// Returns 1 when the key was used and 0 when it was refused. Nothing is accepted before layout,
// because line moves depend on the line table. Read-only fields still take the caret keys.
int ZovEditTextKey(ZovEditText *f, int key, int modifier)
{
    if (!f || !f->laidOut) return 0;
    int readOnly = (f->flags & ZovEditReadOnly) != 0;
    int result = 1;
    switch (key) {
    case 1:
        f->caretAtLineEnd = 0;
        // With a modifier the caret moves by a word while the anchor stays, extending the
        // selection; without one the anchor follows. In "one two" with the caret at 7, the
        // modified move stops at 4.
        if (modifier) {
            while (f->caret > 0 && isSeparator(f->text[f->caret - 1])) f->caret--;
            while (f->caret > 0 && !isSeparator(f->text[f->caret - 1])) f->caret--;
        } else {
            if (f->caret > 0) f->caret--;
            f->anchor = f->caret;
        }
        break;
    case 2:
        f->caretAtLineEnd = 0;
        if (modifier) {
            while (f->caret < f->length && isSeparator(f->text[f->caret])) f->caret++;
            while (f->caret < f->length && !isSeparator(f->text[f->caret])) f->caret++;
        } else {
            if (f->caret < f->length) f->caret++;
            f->anchor = f->caret;
        }
        break;
    case 8: {
        if (readOnly) return 0;
        // Measured before deletion, which sets anchor and caret equal, because the scroll
        // correction below needs the number of units removed.
        int selection = f->anchor > f->caret ? f->anchor - f->caret : f->caret - f->anchor;
        if (selection) deleteSelection(f);
        else if (f->caret > 0) {
            unitsDown(f->text + f->caret - 1, f->text + f->caret, f->length - f->caret + 1);
            f->length--;
            f->caret--;
            f->anchor = f->caret;
        }
        ZovEditTextStore(f);
        if (f->alignment != 0 && f->hscroll > 0) {
            f->hscroll -= selection ? selection : 1;
            if (f->hscroll < 0) f->hscroll = 0;
        }
        break;
    }
    case 13: {
        if (readOnly || !(f->flags & ZovEditMultiline)) return 0;
        uint16_t cr = 13;
        ZovEditTextInsert(f, &cr, 1);
        break;
    }
    case 14:
        // verticalMove reads caretAtLineEnd, so here the flag is cleared afterwards, unlike in the
        // horizontal moves.
        verticalMove(f, -1);
        f->caretAtLineEnd = 0;
        break;
    case 15:
        verticalMove(f, 1);
        f->caretAtLineEnd = 0;
        break;
    default: {
        if (readOnly || key <= 0 || key > 0xFFFF) return 0;
        uint16_t u = (uint16_t)key;
        ZovEditTextInsert(f, &u, 1);
        ZovEditTextStore(f);
        break;
    }
    }
    f->scrollRequest = 1;
    changed(f);
    return result;
}

/* ---- pointer ---- */

void ZovEditTextTrackPointer(ZovEditText *f, int x, int y, int down, uint32_t now)
{
    if (!f || !f->laidOut || (f->flags & ZovEditNoSelect)) return;
    // A second press at the same spot within the time limit uses the caret left by the first. The
    // caret goes to the word's end and the anchor to its start; clearing pressed makes a third
    // press start afresh.
    if (down && f->pressed && x == f->lastX && y == f->lastY && now - f->lastPress < ZovEditDoubleClickMs) {
        /* A double press selects the word at the caret. */
        f->anchor = f->caret;
        while (f->caret < f->length && !isSeparator(f->text[f->caret]) && !isBreak(f->text[f->caret])) f->caret++;
        while (f->anchor > 0 && !isSeparator(f->text[f->anchor - 1]) && !isBreak(f->text[f->anchor - 1])) f->anchor--;
        f->dragging = 0;
        f->pressed = 0;
        changed(f);
        return;
    }
    f->down = down;
    f->lastX = x;
    f->lastY = y;
    if (down) { f->lastPress = now; f->pressed = 1; }
    ZovDisplay *d = f->object->display;
    // The field's matrix works in pixels enlarged by the quality setting, so the pointer is scaled
    // up before the inverse brings it into field coordinates. At quality 2 the factor is 4, and x
    // = 10 becomes 40.
    int S = 1 << d->quality;
    ZovMatrix inv;
    ZovMatrixInvert(&f->matrix, &inv);
    ZovPoint p = {x * S, y * S}, q;
    ZovMatrixTransformPoint(&inv, &p, &q);
    int visible = ZovEditTextVisibleLines(f);
    if (visible >= 1 && f->lineCount >= 1) {
        // Row within the visible area, limited to the first and last visible rows so that a
        // pointer above or below the box still picks a line.
        int rel = f->lineHeight > 0 ? (q.y - f->box.ymin) / f->lineHeight : 0;
        if (q.y < f->box.ymin || rel < 0) rel = 0;
        if (rel > visible - 1) rel = visible - 1;
        int line = f->firstLine + rel;
        if (line > f->lineCount - 1) line = f->lineCount - 1;
        if (line < 0) line = 0;
        int start = ZovEditTextLineStart(f, line), end = ZovEditTextLineEnd(f, line);
        int vis = line - f->firstLine;
        int32_t cx = (vis >= 0 && vis < visible && f->lineX) ? f->lineX[vis] : f->box.xmin;
        // Without word wrap the first hscroll units of the line are scrolled out of view, so the
        // search starts after them.
        int i = start + ((f->flags & ZovEditWordWrap) ? 0 : f->hscroll);
        if (i > end) i = end;
        f->caretAtLineEnd = 0;
        for (; i < end; ++i) {
            int32_t w = f->widths ? f->widths[i] : 0;
            // The caret goes before a unit when the pointer is in its left half: a unit 200 wide
            // starting at 1000 is passed only from 1100 on. The search also stops at a unit that
            // would cross the right edge of the box.
            if (cx + w / 2 > q.x || cx + w > f->box.xmax) break;
            cx += w;
        }
        // Past the end of a line wrapped at a space or hyphen, the caret goes behind that
        // separator. This index is also the next line's start, so the flag records which of the
        // two lines is meant.
        if (i == end && end > start && end < f->length && isSeparator(f->text[end])) {
            i = end + 1;
            f->caretAtLineEnd = 1;
        }
        f->caret = i;
    }
    // A press sets the anchor; while dragging only the caret moves, and the release ends the drag
    // with the selection kept.
    if (!f->dragging) {
        f->anchor = f->caret;
        f->dragging = down;
    } else if (!down) {
        f->dragging = 0;
    }
    changed(f);
}

/* ---- input from the instance ---- */

void ZovEditTextFocus(ZovDisplay *d, ZovEditText *f)
{
    if (d->textFocus == f) return;
    if (d->textFocus) {
        ZovEditTextClearSelection(d->textFocus);
        d->textFocus->dragging = 0;
    }
    d->textFocus = f;
    d->textHolding = 0;
    d->caretVisible = 1;
    if (f) changed(f);
}
