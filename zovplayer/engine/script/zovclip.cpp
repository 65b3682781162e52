/* MovieClip methods: frame navigation, bounds and hit tests, dragging, removal and the byte
 * counts, on clip objects. Scripts count frames from 1; timelines from 0. Coordinates the
 * scripts give and get are pixels; the display list works in twips. */
#include "zovscript.h"

#include "zovmovie.h"
#include "zovport.h"

#include <string.h>

// Turns script calls on a clip object into actions on the ZovTimeline behind it. receiverClip
// finds that timeline and gives NULL for a receiver of another kind, upon which the handlers leave
// without acting. The arguments belong to the handler, which frees them once, after the last read
// of their payloads. A return of 1 means that result was filled, 0 that the call has no result.
// Frame jumps go through gotoIndex, and the clips made here get their depths from scriptDepth, in
// the range that ASClipRemove accepts.
static ZovTimeline *receiverClip(const ZovValue *recv)
{
    return recv && recv->tag == ASKindClip && recv->payload ? ASClipTimeline((ZovScriptObject *)recv->payload) : NULL;
}

// Clamps to the timeline: with 10 frames, index 12 becomes 9 and -1 becomes 0. While frameCount is
// 0 there is no upper clamp. playing is written after the jump, so the caller's choice stands
// whatever the jump leaves there.
static void gotoIndex(ZovTimeline *t, int32_t index, int play)
{
    if (index < 0) index = 0;
    if (t->frameCount > 0 && index >= t->frameCount) index = t->frameCount - 1;
    ZovTimelineGoto(t, index, 1);
    t->playing = play;
}

int ASClipPlay(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ASFreeArgs(ctx, argc, args);
    ZovTimeline *t = receiverClip(recv);
    if (!t) return 0;
    /* A clip that does not loop and stands on its last frame starts over. */
    if (!t->loop && t->frameCount > 0 && t->frame >= t->frameCount - 1) gotoIndex(t, 0, 1);
    t->playing = 1;
    return 0;
}

int ASClipStop(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ASFreeArgs(ctx, argc, args);
    ZovTimeline *t = receiverClip(recv);
    if (t) t->playing = 0;
    return 0;
}

// The argument is tried as a number first and as a frame label only when ASToNumber reports
// ASNumNone; other outcomes leave the clip as it was, its play state included.
static int gotoAnd(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, int play)
{
    ZovTimeline *t = receiverClip(recv);
    if (t && argc > 0) {
        int32_t n;
        int kind = ASToNumber(ctx, args[0].payload, args[0].tag, &n);
        // 16.16 fixed point rounded to the nearest whole frame, in 64 bits so that adding the half
        // cannot overflow: 2.5 is 0x28000, plus 0x8000 is 0x30000, which gives frame 3.
        if (kind == ASNumFixed) { n = (int32_t)(((int64_t)n + 0x8000) >> 16); kind = ASNumInt; }
        if (kind == ASNumInt) {
            // Frame 5 becomes index 4. Frame 0 becomes -1, which gotoIndex lifts to the first
            // frame; negative numbers are ignored.
            if (n >= 0) gotoIndex(t, n - 1, play);
        } else if (kind == ASNumNone) {
            // A string is copied as it is. Another kind of value is turned into text for
            // gotoAndStop but gives no label for gotoAndPlay, which then does not move.
            char *label = args[0].tag == ASTagString ? ASStrDup((const char *)args[0].payload)
                        : play ? NULL : ASToString(ctx, args[0].payload, args[0].tag);
            // An empty or unknown label ends as a negative index, and then neither the frame nor
            // the play state changes.
            int index = label && *label ? ASLabelLookup(t, label) : -1;
            if (index >= 0) gotoIndex(t, index, play);
            ZovPortFree(label);
        }
    }
    ASFreeArgs(ctx, argc, args);
    return 0;
}

int ASClipGotoAndPlay(ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *) { return gotoAnd(c, r, n, a, 1); }
int ASClipGotoAndStop(ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *) { return gotoAnd(c, r, n, a, 0); }

// Moves relative to the current frame and stops the clip. At either end the clamp in gotoIndex
// keeps the frame, but the clip still stops.
static int step(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, int by)
{
    ASFreeArgs(ctx, argc, args);
    ZovTimeline *t = receiverClip(recv);
    if (t) gotoIndex(t, t->frame + by, 0);
    return 0;
}
int ASClipNextFrame(ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *) { return step(c, r, n, a, 1); }
int ASClipPrevFrame(ASContext *c, const ZovValue *r, int n, ZovValue *a, ZovValue *) { return step(c, r, n, a, -1); }

/* Movies are whole before they play: both counts are always 100. */
static int bytes(ASContext *ctx, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    result->tag = ASTagInt;
    result->payload = 100;
    return 1;
}
int ASClipGetBytesTotal(ASContext *c, const ZovValue *, int n, ZovValue *a, ZovValue *r) { return bytes(c, n, a, r); }
int ASClipGetBytesLoaded(ASContext *c, const ZovValue *, int n, ZovValue *a, ZovValue *r) { return bytes(c, n, a, r); }

/* The clip an argument names: a clip object, or a path from the root. */
static ZovTimeline *argClip(ASContext *ctx, const ZovValue *v)
{
    if (v->tag == ASKindClip) return v->payload ? ASClipTimeline((ZovScriptObject *)v->payload) : NULL;
    // A path needs a root to start from; it is not resolved relative to the receiver.
    if (v->tag != ASTagString || !v->payload || !ctx->root) return NULL;
    return ASClipTimeline(ASResolveTarget(ctx, ctx->root, (const char *)v->payload));
}

// A level is a timeline that is its own owner. ASClipGetBounds uses this to choose its origin.
static int isLevel(ZovTimeline *t) { return t->owner == t; }

static int setInt(ASContext *ctx, ZovScriptObject *o, const char *name, int32_t n)
{
    ZovValue v = {ASTagInt, n};
    return ASObjectSetProperty(ctx, o, name, &v);
}

// With no argument the clip is measured against itself, so xMin and yMin come out as 0 unless it
// is a level. An argument that names no clip, or an empty box on either side, gives no result.
int ASClipGetBounds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ZovTimeline *t = receiverClip(recv);
    ZovTimeline *target = argc > 0 ? argClip(ctx, &args[0]) : t;
    ASFreeArgs(ctx, argc, args);
    if (!t || !target) return 0;
    ZovRect b, tb;
    ZovClipBounds(ASClipDisplayObject(t), &b);
    ZovClipBounds(ASClipDisplayObject(target), &tb);
    if (ZovRectIsEmpty(&b) || ZovRectIsEmpty(&tb)) return 0;
    // Results are relative to the top left corner of the target's own bounds, while a level counts
    // from 0.
    int32_t ox = isLevel(target) ? 0 : tb.xmin, oy = isLevel(target) ? 0 : tb.ymin;
    ZovValue o = {ASTagUndefined, 0};
    if (!ASObjectConstruct(ctx, NULL, 0, NULL, &o)) return 0;
    ZovScriptObject *obj = (ZovScriptObject *)o.payload;
    // Twips to pixels, the fraction cut towards zero: with b.xmin 500 and ox 100, xMin is 400 / 20
    // = 20.
    setInt(ctx, obj, "xMin", (b.xmin - ox) / 20);
    setInt(ctx, obj, "yMin", (b.ymin - oy) / 20);
    setInt(ctx, obj, "xMax", (b.xmax - ox) / 20);
    setInt(ctx, obj, "yMax", (b.ymax - oy) / 20);
    *result = o;
    return 1;
}

// A value that is neither whole nor fixed-point counts as 0.
static int32_t toTwips(ASContext *ctx, const ZovValue *v)
{
    int32_t n;
    int kind = ASToNumber(ctx, v->payload, v->tag, &n);
    // Multiplied as unsigned, so a huge script number wraps instead of causing signed overflow.
    if (kind == ASNumInt) return (int32_t)((uint32_t)n * 20u);
    // Scaling before the shift keeps the fraction: 1.5 is 98304, times 20 plus 0x8000 is 1998848,
    // and the shift leaves 30 twips.
    if (kind == ASNumFixed) return (int32_t)(((int64_t)n * 20 + 0x8000) >> 16);
    return 0;
}

// Compares the distance between centres with the sum of the half sizes on each axis, in 64 bits
// because sums of two coordinates may exceed 32.
static int overlap(const ZovRect *a, const ZovRect *b)
{
    if (ZovRectIsEmpty(a) || ZovRectIsEmpty(b)) return 0;
    int64_t hwa = ((int64_t)a->xmax - a->xmin) / 2, hwb = ((int64_t)b->xmax - b->xmin) / 2;
    int64_t hha = ((int64_t)a->ymax - a->ymin) / 2, hhb = ((int64_t)b->ymax - b->ymin) / 2;
    int64_t dx = ((int64_t)a->xmin + a->xmax) / 2 - ((int64_t)b->xmin + b->xmax) / 2;
    int64_t dy = ((int64_t)a->ymin + a->ymax) / 2 - ((int64_t)b->ymin + b->ymax) / 2;
    // Touching counts as overlap: 0..100 and 100..200 have half widths 50 + 50 and centres 100
    // apart, which passes.
    if (hwa + hwb < (dx < 0 ? -dx : dx)) return 0;
    return hha + hhb >= (dy < 0 ? -dy : dy);
}

// Two or more arguments test a point, one tests another clip. answer stays -1 when nothing could
// be tested, which is different from a false result.
int ASClipHitTest(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ZovTimeline *t = receiverClip(recv);
    int answer = -1;
    if (t && argc >= 2) {
        int32_t x = toTwips(ctx, &args[0]), y = toTwips(ctx, &args[1]);
        int shape = 0;
        if (argc >= 3) {
            int32_t n;
            int kind = ASToNumber(ctx, args[2].payload, args[2].tag, &n);
            // A fixed-point flag counts after rounding, so a small fraction that rounds to 0 still
            // selects the bounds test.
            shape = (kind == ASNumInt && n != 0) || (kind == ASNumFixed && ZovFixedRound(n) != 0);
        }
        if (shape) {
            answer = ZovClipHitShape(ASClipDisplayObject(t), x, y);
        } else {
            ZovRect b;
            ZovClipBounds(ASClipDisplayObject(t), &b);
            answer = !ZovRectIsEmpty(&b) && ZovRectContains(&b, x, y);
        }
    } else if (t && argc == 1) {
        ZovTimeline *other = argClip(ctx, &args[0]);
        if (other) {
            ZovRect a, b;
            ZovClipBounds(ASClipDisplayObject(t), &a);
            ZovClipBounds(ASClipDisplayObject(other), &b);
            answer = overlap(&a, &b);
        }
    }
    ASFreeArgs(ctx, argc, args);
    if (answer < 0) return 0;
    result->tag = ASTagBool;
    result->payload = answer;
    return 1;
}

// Takes one argument (lock) or five (lock and limits). With two to four, all are ignored and a
// free drag without lock starts.
int ASClipStartDrag(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ZovTimeline *t = receiverClip(recv);
    int32_t lock = 0;
    ZovRect r = {0, 0, 0, 0};
    int constrained = 0;
    if (argc == 1 || argc >= 5) {
        int32_t n;
        int kind = ASToNumber(ctx, args[0].payload, args[0].tag, &n);
        // Here a fraction is not rounded: 0.25 turns the lock on.
        lock = (kind == ASNumInt || kind == ASNumFixed) && n != 0;
    }
    if (argc >= 5) {
        constrained = 1;
        // Scripts give left, top, right, bottom; the middle two are swapped so that both x edges
        // go in before both y edges.
        ZovRectSet(&r, toTwips(ctx, &args[1]), toTwips(ctx, &args[3]), toTwips(ctx, &args[2]), toTwips(ctx, &args[4]));
    }
    ASFreeArgs(ctx, argc, args);
    if (t) ZovDragStart(t->display, t, lock, constrained, &r);
    return 0;
}

int ASClipStopDrag(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ASFreeArgs(ctx, argc, args);
    ZovTimeline *t = receiverClip(recv);
    // The call passes the display alone, so the receiver serves just to find it.
    if (t) ZovDragStop(t->display);
    return 0;
}

int ASClipRemove(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ASFreeArgs(ctx, argc, args);
    ZovTimeline *t = receiverClip(recv);
    /* Only clips made by scripts (depth 0x4000 and above) can be removed. */
    if (!t || !t->object || !t->object->parent || t->object->depth < 0x4000) return 0;
    // A clip whose own code is running is noted in removeAfter instead of being taken off here, so
    // that the timeline is not removed in the middle of this call.
    if (t == ctx->frames[ctx->current].timeline) ctx->removeAfter = (ZovScriptObject *)recv->payload;
    else ZovDisplayRemoveDepth(t->display, t->object->parent, t->object->depth);
    return 0;
}

/* A clip-made depth from a script number: rounded, in 16 bits, with the mark of its maker. */
static int scriptDepth(ASContext *ctx, const ZovValue *v, int mark)
{
    int32_t n = 0;
    ASArgNumber(ctx, v, ASRoundNearest, &n);
    // The mark is or-ed in, so bit 0x4000 is set with either mark and ASClipRemove accepts the
    // clip. Script depth 5 becomes 0x4005 for a duplicate and 0x6005 for an attached clip, which
    // keeps the two apart.
    return (int)(((uint32_t)n | (uint32_t)mark) & 0xFFFF);
}

// Needs a name and a depth, and a receiver that is placed as a display object; otherwise nothing
// is made.
int ASClipDuplicate(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ZovTimeline *t = receiverClip(recv);
    if (t && t->object && argc >= 2) {
        char *name = ASToString(ctx, args[0].payload, args[0].tag);
        if (name) ZovTimelineDuplicate(t->object, name, scriptDepth(ctx, &args[1], 0x4000));
        ZovPortFree(name);
    }
    ASFreeArgs(ctx, argc, args);
    return 0;
}

/* Copies the members of an init object into a new clip: clip properties through their setter,
 * everything else as the clip's own variable; the init object keeps its values. */
static void copyMembers(ASContext *ctx, ZovPropNode *n, ZovScriptObject *clip)
{
    if (!n || ctx->outOfMemory) return;
    // Left branch, node, right branch: members are set in the order of the tree. The check at the
    // top ends the walk once memory has run out.
    copyMembers(ctx, n->left, clip);
    // Skipped so that the new clip keeps its own prototype.
    if (strcmp(n->name, "__proto__") != 0) {
        ZovValue v;
        if (ASValueCopy(ctx, &n->value, &v)) {
            int code = ASPropertyCode(n->name);
            ZovTimeline *t = ASClipTimeline(clip);
            if (code >= 0 && t) ASSetClipProperty(ctx, t, code, &v);
            else ASObjectSetProperty(ctx, clip, n->name, &v);
        }
    }
    copyMembers(ctx, n->right, clip);
}

// Arguments are library id, new name, depth and an optional init object. args are freed last
// because the init object's tree is read from them.
int ASClipAttach(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ZovTimeline *t = receiverClip(recv);
    if (t && argc >= 3) {
        char *id = ASToString(ctx, args[0].payload, args[0].tag);
        char *name = ASToString(ctx, args[1].payload, args[1].tag);
        ZovObject *o = id && name ? ZovTimelineAttach(t, id, name, scriptDepth(ctx, &args[2], 0x6000)) : NULL;
        // The payload is read as a ZovScriptObject just for tags below 128, and a null one is
        // passed over.
        if (o && o->timeline && argc >= 4 && args[3].tag < 128 && args[3].payload) {
            ZovScriptObject *clip = ASClipObject(ctx, o->timeline);
            if (clip) copyMembers(ctx, ((ZovScriptObject *)args[3].payload)->vars, clip);
        }
        ZovPortFree(id);
        ZovPortFree(name);
    }
    ASFreeArgs(ctx, argc, args);
    return 0;
}
