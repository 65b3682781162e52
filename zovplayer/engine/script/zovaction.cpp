/* The action interpreter: the queue of action blocks, execution frames, and the main loop
 * that carries out each action on the value stack. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"

#include <string.h>

// Only raises the flag and reports. ASDoAction tests it before the next action, so the action in
// progress must still return by itself and leave the stack and its values in order.
static void reportMemory(ASContext *ctx)
{
    ctx->outOfMemory = 1;
    ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent);
}

/* ---- queue ---- */

static int queueInit(ASQueue *q, uint32_t capacity)
{
    ZovPortMemZero(q, sizeof *q);
    q->ring = (ASQueueEntry *)ZovPortMalloc(sizeof(ASQueueEntry) * capacity);
    if (!q->ring) return 0;
    // The mask replaces a modulo, so the capacity must be a power of two. A capacity of 1 gives
    // mask 0, a ring with a single slot, which is what a With body uses.
    q->mask = capacity - 1;
    return 1;
}

// Entries may be null, where the pool action ended early or a copy failed.
static void poolFree(char **pool, int count)
{
    for (int i = 0; i < count; ++i) ZovPortFree(pool[i]);
    ZovPortFree(pool);
}

static void queueFree(ASQueue *q)
{
    ZovPortFree(q->ring);
    // A With frame borrows its parent's pool and leaves ownsPool at 0; freeing it here would pull
    // the strings from under the parent.
    if (q->ownsPool) poolFree(q->pool, q->poolCount);
    ZovPortMemZero(q, sizeof *q);
}

static int queuePut(ASQueue *q, const uint8_t *code, ZovTimeline *t, int length, int grow)
{
    if (!q->ring || !code || !t || length <= 0) return 0;
    // read and write run on freely and are masked only on access, so their difference is the
    // number of waiting entries. With mask 3, read 5 and write 9, four entries wait and the ring
    // is full.
    if (q->write - q->read > q->mask) {
        uint32_t cap = (q->mask + 1) * 2;
        if (!grow || cap > ASQueueMax) return 0;
        ASQueueEntry *r = (ASQueueEntry *)ZovPortMalloc(sizeof(ASQueueEntry) * cap);
        if (!r) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return 0; }
        uint32_t n = 0;
        // Entries are laid out afresh from slot 0, because the same counter would land in another
        // slot under the wider mask.
        for (uint32_t i = q->read; i != q->write; ++i) r[n++] = q->ring[i & q->mask];
        ZovPortFree(q->ring);
        q->ring = r;
        q->mask = cap - 1;
        q->read = 0;
        q->write = n;
    }
    ASQueueEntry *e = &q->ring[q->write++ & q->mask];
    // The bytecode is referenced, not copied, so it has to stay in memory until the block has run.
    e->code = code;
    e->target = t;
    e->length = length;
    return 1;
}

// Blocks go into the context's own queue even while a nested frame is running. Frame 1 reads that
// queue, so they are carried out in the same run once the nested frames have closed. The caller is
// not told when a block is refused.
void ASQueueBlock(ASContext *ctx, const uint8_t *code, ZovTimeline *target, int length)
{
    if (ctx) queuePut(&ctx->queue, code, target, length, 1);
}

void ASQueueForget(ASContext *ctx, ZovTimeline *t)
{
    if (!ctx) return;
    for (int i = 1; i <= ctx->current; ++i) {
        ASQueue *q = ctx->frames[i].queue;
        if (!q || !q->ring) continue;
        // Entries are blanked rather than removed, which keeps the counters and the order as they
        // are; nextBlock passes over a null target.
        for (uint32_t k = q->read; k != q->write; ++k)
            if (q->ring[k & q->mask].target == t) q->ring[k & q->mask].target = NULL;
    }
    // During a run, frame 1 points at the context's queue and the loop above has covered it.
    // Between runs current is 0, so that queue is visited here.
    if (ctx->current < 1 && ctx->queue.ring)
        for (uint32_t k = ctx->queue.read; k != ctx->queue.write; ++k)
            if (ctx->queue.ring[k & ctx->queue.mask].target == t) ctx->queue.ring[k & ctx->queue.mask].target = NULL;
}

/* Queues the DoAction blocks of one frame of a clip, each bounded by its own tag. */
static void queueClipFrame(ASQueue *q, ZovTimeline *t, int index)
{
    if (!t->owner->buffer) return;
    ZovStream s;
    ZovStreamInit(&s, t->owner->buffer, t->firstTag, 0, t->loaded);
    int frame = 0, code;
    // Tag 1 is ShowFrame and tag 12 is DoAction. For index 2, two ShowFrame tags are passed, the
    // DoAction blocks after them are queued, and the third ShowFrame stops the walk.
    while ((code = ZovStreamReadTagHeader(&s, t->loaded)) > 0) {
        int32_t end = s.tagEnd;
        if (code == 1 && ++frame > index) break;
        if (code == 12 && frame == index) queuePut(q, t->owner->buffer + s.pos, t, end - s.pos, 1);
        // The position is set from the tag's own end whatever was read of it, and the leftover
        // bits are dropped so that the next header starts on a byte.
        s.pos = end;
        s.bitCount = 0;
    }
}

/* ---- context ---- */

int ASContextCreate(ASContext **out, ZovInstance *inst, int version)
{
    *out = NULL;
    ASContext *ctx = (ASContext *)ZovPortMalloc(sizeof *ctx);
    if (!ctx) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return 0; }
    ZovPortMemZero(ctx, sizeof *ctx);
    if (!queueInit(&ctx->queue, ASQueueFirst)) {
        ZovPortFree(ctx);
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent);
        return 0;
    }
    ctx->inst = inst;
    ctx->version = version;
    ctx->top = -1;
    // The registers get their undefined tag explicitly instead of depending on what a zero tag
    // means.
    for (int i = 0; i < 4; ++i) ctx->regs[i].tag = ASTagUndefined;
    ctx->actionBudget = ASActionsPerRun;
    ASRegisterBuiltins(ctx);
    *out = ctx;
    return 1;
}

// started and busy stay the caller's variables and are read through these pointers at each run, so
// they must outlive the context's use. Until they are set, ASDoAction returns 0 without running
// anything.
void ASContextBind(ASContext *ctx, int32_t *started, int32_t *busy, ZovTimeline *root)
{
    ctx->started = started;
    ctx->busy = busy;
    ctx->root = ASClipObject(ctx, root);
}

static void closeFrame(ASContext *ctx, ASFrame *f)
{
    // Frame 1 runs on the context's own queue, which outlives the run, so only the queues made by
    // openFrame are freed.
    if (f->queue && f->queue != &ctx->queue) {
        // Read before queueFree, which clears the record that holds it.
        ZovScriptObject *function = f->queue->function;
        queueFree(f->queue);
        ZovPortFree(f->queue);
        ASObjectRelease(ctx, function);
    }
    // A With frame shares the locals and the activation of its parent; releasing them here would
    // leave the parent with freed data.
    if (f->state != ASStateWith) {
        if (f->ownsLocals) ASTreeFree(ctx, f->locals);
        if (f->activation) ASObjectRelease(ctx, f->activation);
    }
    if (f->target && f->ownsTarget) ASObjectRelease(ctx, f->target);
    ZovPortMemZero(f, sizeof *f);
}

void ASContextDestroy(ASContext *ctx)
{
    if (!ctx) return;
    while (ctx->current > 1) closeFrame(ctx, &ctx->frames[ctx->current--]);
    queueFree(&ctx->queue);
    ASStackFree(ctx);
    for (int i = 0; i < 4; ++i) ASValueFree(ctx, &ctx->regs[i]);
    for (int i = 0; i < ctx->urlCount; ++i) { ZovPortFree(ctx->urls[i].url); ZovPortFree(ctx->urls[i].target); }
    /* Everything still alive goes: trees first, so no release reaches a freed record. */
    for (ZovScriptObject *o = ctx->live; o; o = o->nextLive) {
        ZovPropNode *vars = o->vars;
        // The tree is detached before it is freed, so a release that leads back to this object
        // finds nothing to free again.
        o->vars = NULL;
        // The huge count pins the record: references dropped while other trees are freed cannot
        // bring it to zero before the second loop frees it.
        o->refs = 1 << 30;
        ASTreeFree(ctx, vars);
        if (o->kind == ASKindArray) ASArrayFreeStore(ctx, o);
    }
    while (ctx->live) {
        ZovScriptObject *o = ctx->live;
        ctx->live = o->nextLive;
        if (o->kind == ASKindString || o->kind == ASKindNumber || o->kind == ASKindDate) ZovPortFree(o->native);
        if (o->kind == ASKindSound && o->native) { ZovPortFree(((ZovSoundTarget *)o->native)->path); ZovPortFree(o->native); }
        if (o->kind == ASTagFunction && o->native) ASFunctionFree(ctx, (ASFunction *)o->native);
        // The timeline lives on without its script object, so its pointer back is cleared before
        // the record goes.
        if (o->kind == ASKindClip && o->native) ((ZovTimeline *)o->native)->scriptObject = NULL;
        ZovPortFree(o);
    }
    ZovPortFree(ctx);
}

// Clip actions go to the frame's target in a function, a tell or a With, provided the target is a
// clip. A With over another kind of object, like a constructor, therefore still acts on the clip
// whose block is running.
ZovScriptObject *ASCurrentTarget(ASContext *, ASFrame *f)
{
    if ((f->state == ASStateFunction || f->state == ASStateTell || f->state == ASStateWith) &&
        f->target && f->target->kind == ASKindClip)
        return f->target;
    return f->blockClip;
}

// Stops the root clip and the sound and sets the flag, but does not unwind: control returns to the
// caller, which has to leave its own work in order.
void ASFatal(ASContext *ctx, const char *)
{
    ZovTimeline *root = ASClipTimeline(ctx->root);
    if (root) root->playing = 0;
    /* The movie's own sound ends with its scripts. */
    ZovInstanceSoundStop(ctx->inst);
    ctx->fatal = 1;
}

/* ---- bytecode readers, bounded by the running block ---- */

typedef struct {
    // A half-open range: end is the first byte that may not be read.
    const uint8_t *p, *end;
} Reader;

static uint32_t rdU8(Reader *r) { return r->p < r->end ? *r->p++ : 0; }
// Low byte first: 34 12 reads as 0x1234. Past the end rdU8 gives 0 and does not move, so a cut-off
// number has zeros in its upper bytes. The two reads are separate statements, which fixes their
// order.
static uint32_t rdU16(Reader *r) { uint32_t a = rdU8(r); return a | rdU8(r) << 8; }
static uint32_t rdU32(Reader *r) { uint32_t a = rdU16(r); return a | rdU16(r) << 16; }
/* A text inside the action, or null when it runs past it. */
static const char *rdText(Reader *r)
{
    const uint8_t *s = r->p;
    while (r->p < r->end && *r->p) r->p++;
    if (r->p >= r->end) return NULL;
    r->p++;
    // Points into the bytecode itself; the caller copies it to keep it and must not free it.
    return (const char *)s;
}

/* ---- helpers ---- */

static int startsCaseBlind(const char *s, const char *prefix)
{
    // Setting bit 32 folds letters to lower case, 0x4C to 0x6C. It is applied to both sides, so
    // other characters still match themselves. A text shorter than the prefix fails at its
    // terminator.
    for (; *prefix; ++s, ++prefix)
        if (!*s || (*s | 32) != (*prefix | 32)) return 0;
    return 1;
}

static char *popText(ASContext *ctx)
{
    ZovValue v;
    ASPop(ctx, &v);
    char *t;
    // The string moves from the value to the caller. Retagging the value keeps ASValueFree from
    // freeing it; the caller frees the result in either case.
    if (v.tag == ASTagString) { t = (char *)v.payload; v.tag = ASTagUndefined; }
    else t = ASToString(ctx, v.payload, v.tag);
    ASValueFree(ctx, &v);
    return t;
}

/* A frame number from a popped value; kind 0 when it gives none. */
static int popNumber(ASContext *ctx, int32_t *n)
{
    ZovValue v;
    ASPop(ctx, &v);
    int kind = ASToNumber(ctx, v.payload, v.tag, n);
    ASValueFree(ctx, &v);
    // Callers see either an integer or no number, and test the kind before they use n.
    if (kind == ASNumFixed) { *n = ZovFixedRound(*n); return ASNumInt; }
    return kind == ASNumInt ? ASNumInt : ASNumNone;
}

static void gotoFrame(ZovTimeline *t, int index, int play)
{
    if (!t || index < 0) return;
    // An index past the end goes to the last frame: 15 in a clip of 10 frames becomes 9. A clip
    // with no known frame count is passed on unclamped.
    if (t->frameCount > 0 && index >= t->frameCount) index = t->frameCount - 1;
    ZovTimelineGoto(t, index, 1);
    // Set after the jump, so the action decides whether the clip plays, whatever the jump did to
    // the field.
    t->playing = play;
}

/* A frame given as text: "path:frame" selects another clip; a decimal text is a 1-based
 * frame number, anything else a label. Returns the index, or -1. */
static int frameForText(ASContext *ctx, ZovScriptObject *clip, const char *text, ZovTimeline **out)
{
    const char *colon = strchr(text, ':');
    *out = ASClipTimeline(clip);
    if (colon) {
        // The path is copied because it ends at the colon and not at a terminator. For "/a:5",
        // "/a" is resolved and the rest gives index 4 in that clip.
        char *path = ASStrNDup(text, (int)(colon - text));
        ZovScriptObject *o = path ? ASResolveTarget(ctx, clip, path) : NULL;
        ZovPortFree(path);
        *out = ASClipTimeline(o);
        text = colon + 1;
    }
    if (!*out) return -1;
    const char *p = text;
    int digits = 0;
    int32_t n = 0;
    // Capping at 100000 on every digit keeps a long run of digits from overflowing.
    while (*p >= '0' && *p <= '9') { n = n * 10 + (*p++ - '0'); digits++; if (n > 100000) n = 100000; }
    // "0" gives -1, the same as no frame. Digits followed by anything else are looked up as a
    // label.
    if (digits && !*p) return n - 1;
    return ASLabelLookup(*out, text);
}

static void enterTell(ASFrame *f, ZovScriptObject *target)
{
    // The state is saved only on the first entry. A second tell inside the first replaces the
    // target alone, so leaveTell still returns to the state before both.
    if (f->state != ASStateTell) {
        f->savedState = f->state;
        if (f->state == ASStateFunction || f->state == ASStateConstructor || f->state == ASStateWith)
            f->savedTarget = f->target;
    }
    f->state = ASStateTell;
    f->target = target;
}

static void leaveTell(ASFrame *f)
{
    if (f->state != ASStateTell) return;
    f->state = f->savedState;
    // Only these three states had their target saved; for the others savedTarget would be stale.
    f->target = (f->state == ASStateFunction || f->state == ASStateConstructor || f->state == ASStateWith)
                    ? f->savedTarget : NULL;
}

static ASFrame *openFrame(ASContext *ctx, int state, uint32_t capacity)
{
    if (ctx->current >= ASFrameMax) { ASFatal(ctx, "frames"); return NULL; }
    ASQueue *q = (ASQueue *)ZovPortMalloc(sizeof *q);
    // Nothing in the context has changed yet, so a failed allocation needs no unwinding. The one
    // free covers both failures.
    if (!q || !queueInit(q, capacity)) { ZovPortFree(q); reportMemory(ctx); return NULL; }
    // current is raised first, so the new frame sits above its caller, and ASDoAction runs it
    // before the caller goes on.
    ASFrame *f = &ctx->frames[++ctx->current];
    ZovPortMemZero(f, sizeof *f);
    f->queue = q;
    f->state = state;
    return f;
}

// Takes ownership of both strings on every path, including a full list or a failed copy, so
// callers never free them after this call. The requests wait until ASDoAction has finished its
// loop.
static void deferUrl(ASContext *ctx, char *url, char *target, int flags)
{
    if (ctx->urlCount >= ASUrlMax || !url || !target) {
        ZovPortFree(url);
        ZovPortFree(target);
        return;
    }
    ASUrlRequest *r = &ctx->urls[ctx->urlCount++];
    r->url = url;
    r->target = target;
    r->flags = flags;
}

static void push(ASContext *ctx, ASFrame *f, Reader *r)
{
    while (r->p < r->end) {
        uint32_t type = rdU8(r);
        switch (type) {
        case 0: {
            const char *s = rdText(r);
            // A text without a terminator inside the action ends the push; what was pushed before
            // it stays.
            if (!s) { r->p = r->end; return; }
            char *c = ASStrDup(s);
            if (!c) { reportMemory(ctx); return; }
            ASPush(ctx, (intptr_t)c, ASTagString);
            break;
        }
        case 1: {
            int32_t v;
            // Kind 1 marks a value held as an integer; any other result goes on the stack as fixed
            // point.
            int kind = ZovFixedFromFloat(rdU32(r), &v);
            ASPush(ctx, v, kind == 1 ? ASTagInt : ASTagFixed);
            break;
        }
        case 2: case 3: ASPush(ctx, 0, ASTagUndefined); break;
        case 4: {
            uint32_t n = rdU8(r);
            ZovValue c = {ASTagUndefined, 0};
            // The stack gets a copy of its own, so popping it does not free the register's value.
            // A register number of 4 or more pushes undefined.
            if (n < 4) ASValueCopy(ctx, &ctx->regs[n], &c);
            ASPushValue(ctx, &c);
            break;
        }
        case 5: ASPush(ctx, rdU8(r) ? 1 : 0, ASTagBool); break;
        case 6: {
            // The file stores the upper half of a double first, hence the swapped order in the
            // call below.
            uint32_t hi = rdU32(r), lo = rdU32(r);
            int32_t v;
            int kind = ZovFixedFromDouble(lo, hi, &v);
            ASPush(ctx, v, kind == 1 ? ASTagInt : ASTagFixed);
            break;
        }
        case 7: ASPush(ctx, (int32_t)rdU32(r), ASTagInt); break;
        case 8: case 9: {
            uint32_t i = type == 8 ? rdU8(r) : rdU16(r);
            ASQueue *q = f->queue;
            // An index outside the pool pushes the empty value, while a pool entry without a
            // string pushes undefined.
            if ((int32_t)i >= q->poolCount) { ASPush(ctx, 0, ASTagEmpty); break; }
            if (!q->pool[i]) { ASPush(ctx, 0, ASTagUndefined); break; }
            char *c = ASStrDup(q->pool[i]);
            if (!c) { reportMemory(ctx); return; }
            ASPush(ctx, (intptr_t)c, ASTagString);
            break;
        }
        default:
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent);
            break;
        }
    }
}

static void constantPool(ASContext *ctx, ASFrame *f, Reader *r)
{
    ASQueue *q = f->queue;
    // A pool defined inside a With body replaces a borrowed one without freeing it, so the parent
    // keeps its strings.
    if (q->ownsPool) poolFree(q->pool, q->poolCount);
    q->pool = NULL;
    q->poolCount = 0;
    q->ownsPool = 1;
    uint32_t n = rdU16(r);
    if (!n) return;
    char **pool = (char **)ZovPortMalloc(sizeof(char *) * n);
    if (!pool) { reportMemory(ctx); return; }
    ZovPortMemZero(pool, sizeof(char *) * n);
    q->pool = pool;
    for (uint32_t i = 0; i < n; ++i) {
        const char *s = rdText(r);
        if (!s) break;
        pool[i] = ASStrDup(s);
        q->poolCount = (int32_t)i + 1;
    }
    // The count is the declared one even if the texts ran out. With 5 declared and 3 present,
    // entries 3 and 4 stay null from the zero fill and push as undefined.
    q->poolCount = (int32_t)n;
}

static void setTarget2(ASContext *ctx, ASFrame *f)
{
    ZovValue v;
    ASPop(ctx, &v);
    if (v.tag == ASKindClip) {
        enterTell(f, (ZovScriptObject *)v.payload);
        ASValueFree(ctx, &v);
        return;
    }
    char *text = v.tag == ASTagString ? (char *)v.payload : ASToString(ctx, v.payload, v.tag);
    // text now owns the string and is freed at the end, so the value must no longer count as one.
    if (v.tag == ASTagString) v.tag = ASTagUndefined;
    ASValueFree(ctx, &v);
    if (!text) { ASFatal(ctx, "SetTarget2"); return; }
    ZovScriptObject *cur = ASCurrentTarget(ctx, f);
    ZovScriptObject *o;
    if (!*text) {
        ZovTimeline *t = ASClipTimeline(cur);
        // An empty text tells the parent clip here, whereas in setTarget it ends the tell.
        o = t ? ASResolveTarget(ctx, cur, "..") : NULL;
        if (o) enterTell(f, o);
    } else if ((o = ASResolveTarget(ctx, cur, text)) != NULL) {
        if (f->state == ASStateTell) ASFatal(ctx, "nested tellTarget");
        enterTell(f, o);
    }
    ZovPortFree(text);
}

static void setTarget(ASContext *ctx, ASFrame *f, const char *text)
{
    if (!text) { ASFatal(ctx, "SetTarget"); return; }
    if (!*text) { leaveTell(f); return; }
    // The path is resolved against the current target, so inside a tell a relative path starts
    // from the told clip.
    ZovScriptObject *o = ASResolveTarget(ctx, ASCurrentTarget(ctx, f), text);
    if (o && f->state == ASStateTell) ASFatal(ctx, "nested tellTarget");
    enterTell(f, o);
}

static void getUrl2(ASContext *ctx, int flags)
{
    ZovValue target, url;
    // The target lies on top, with the address below it.
    ASPop(ctx, &target);
    ASPop(ctx, &url);
    char *t = NULL;
    switch (target.tag) {
    case ASTagInt: t = ASToString(ctx, target.payload, ASTagInt); break;
    case ASTagFixed: t = ASToString(ctx, ZovFixedRound((int32_t)target.payload), ASTagInt); break;
    case ASKindClip: case ASTagString: t = ASToString(ctx, target.payload, target.tag); break;
    case ASTagBool: t = ASStrDup(target.payload ? "TRUE" : "FALSE"); break;
    // Other kinds of target leave t null, and the request is dropped.
    default: break;
    }
    if (url.tag == ASTagString && t) {
        deferUrl(ctx, (char *)url.payload, t, flags);
        // deferUrl owns the string now, even if it refused the request, so the value gives it up.
        url.tag = ASTagUndefined;
    } else {
        ZovPortFree(t);
    }
    ASValueFree(ctx, &url);
    ASValueFree(ctx, &target);
}

/* With and the frame actions of Call run in frames of their own. */
static void withBody(ASContext *ctx, int parentIndex, Reader *r, int size)
{
    ZovValue v;
    ASPop(ctx, &v);
    ASFrame *parent = &ctx->frames[parentIndex];
    ZovScriptObject *o = NULL;
    if (v.tag == ASTagString || v.tag == ASKindString) {
        char *text = ASToString(ctx, v.payload, v.tag);
        o = text ? ASResolveTarget(ctx, ASCurrentTarget(ctx, parent), text) : NULL;
        ZovPortFree(text);
    } else if (v.tag < 128 && v.payload) {
        o = (ZovScriptObject *)v.payload;
    }
    /* Without an object the body runs as ordinary code. */
    if (!o || size <= 0 || parent->end - r->p < size) { ASValueFree(ctx, &v); return; }
    ASFrame *w = openFrame(ctx, ASStateWith, 1);
    parent = &ctx->frames[parentIndex];
    if (!w) { ASValueFree(ctx, &v); return; }
    // The parent continues after the body once the With frame closes.
    parent->pc = r->p + size;
    queuePut(w->queue, r->p, parent->timeline, size, 0);
    // The pool is lent: queueInit left ownsPool at 0, so closing the frame does not free it. The
    // function is shared too, but with a reference that closeFrame gives back.
    w->queue->pool = parent->queue->pool;
    w->queue->poolCount = parent->queue->poolCount;
    w->queue->function = parent->queue->function;
    ASObjectAddRef(ctx, w->queue->function);
    w->locals = parent->locals;
    w->activation = parent->activation;
    w->savedState = parent->state;
    if (parent->state == ASStateFunction) w->savedTarget = parent->target;
    w->target = o;
    // Taken before the popped value is freed below, whose reference may be the last one.
    ASObjectAddRef(ctx, o);
    w->ownsTarget = 1;
    ASValueFree(ctx, &v);
}

static void callFrame(ASContext *ctx, ASFrame *f)
{
    ZovValue v;
    ASPop(ctx, &v);
    ZovScriptObject *cur = ASCurrentTarget(ctx, f);
    ZovTimeline *t = ASClipTimeline(cur);
    int index = -2;
    if (v.tag == ASTagString || v.tag == ASKindString) {
        char *text = ASToString(ctx, v.payload, v.tag);
        if (text) index = frameForText(ctx, cur, text, &t);
        ZovPortFree(text);
    } else {
        int32_t n;
        int kind = ASToNumber(ctx, v.payload, v.tag, &n);
        if (kind == ASNumFixed) { n = ZovFixedRound(n); kind = ASNumInt; }
        // Script frame numbers start at 1, the index at 0; number 0 gives -1 and the call is
        // dropped.
        if (kind == ASNumInt) index = n - 1;
    }
    ASValueFree(ctx, &v);
    if (index < 0 || !t) return;
    ASFrame *c = openFrame(ctx, ASStateCall, ASQueueFirst);
    if (!c) return;
    // The blocks go into the new frame's own queue, so they run now, ahead of what waits in the
    // context's queue, and the caller resumes when they are done.
    queueClipFrame(c->queue, t, index);
}

/* ---- main loop ---- */

/* Takes the next block of the current frame; 0 when its queue is empty. */
static int nextBlock(ASContext *ctx, ASFrame *f)
{
    ASQueue *q = f->queue;
    while (q->read != q->write) {
        ASQueueEntry e = q->ring[q->read++ & q->mask];
        // A null target was blanked by ASQueueForget. A clip that has no script object yet is
        // given one here, just before its first action needs it.
        if (!e.target || !e.target->scriptObject) {
            if (!e.target) continue;
            if (!ASClipObject(ctx, e.target)) continue;
        }
        f->timeline = e.target;
        f->blockClip = e.target->scriptObject;
        // start is kept beside pc because jumps are checked against the whole block.
        f->pc = f->start = e.code;
        f->end = e.code + e.length;
        f->inBlock = 1;
        return 1;
    }
    return 0;
}

static void endBlock(ASContext *ctx, ASFrame *f, int atEnd)
{
    // The tell is left first: it restores the function state that the test below needs to push the
    // missing result.
    if (f->state == ASStateTell) leaveTell(f);
    /* A function body that ends without Return gives undefined; a constructor gives the
     * object NewObject has already pushed. */
    (void)atEnd;
    if (f->state == ASStateFunction) ASPush(ctx, 0, ASTagUndefined);
    f->inBlock = 0;
    if (ctx->removeAfter) {
        ZovTimeline *t = ASClipTimeline(ctx->removeAfter);
        // Cleared before the removal, so the clip is removed once even if the removal leads back
        // here.
        ctx->removeAfter = NULL;
        if (t && t->object && t->object->parent)
            ZovDisplayRemoveDepth(t->display, t->object->parent, t->object->depth);
    }
}

static int stepAction(ASContext *ctx, ASFrame *f);

// Runs queued blocks until the context's queue is empty, always working on the topmost frame. It
// returns 0 when not started or when a run is already going on; blocks queued meanwhile are left
// to that run. It returns 1 once a run took place, even one stopped by a fatal error.
int ASDoAction(ASContext *ctx)
{
    if (!ctx || !ctx->queue.ring || !ctx->started || !*ctx->started || !ctx->busy || *ctx->busy) return 0;
    (*ctx->busy)++;
    ctx->current = 1;
    ASFrame *f = &ctx->frames[1];
    ZovPortMemZero(f, sizeof *f);
    f->queue = &ctx->queue;
    int32_t budget = ctx->actionBudget;
    ctx->fatal = 0;
    ctx->textThisRun = 0;
    for (;;) {
        // Fetched again on each turn, because the last action may have opened or closed a frame.
        f = &ctx->frames[ctx->current];
        if (ctx->outOfMemory) break;
        if (!f->inBlock && !nextBlock(ctx, f)) {
            // An empty queue ends the run in frame 1; in a nested frame it only returns control to
            // the frame below.
            if (ctx->current == 1) break;
            closeFrame(ctx, f);
            ctx->current--;
            continue;
        }
        // The count goes below zero only when the budget has run out. With a budget of 3, three
        // steps leave 0 and the fourth test leaves -1, so a script that ends on its last allowed
        // step is not taken for an endless one.
        if (budget-- <= 0) {
            /* A script that never ends: the run stops as a fatal script error does, and the
             * player stays responsive. */
            ASFatal(ctx, "too many actions");
            break;
        }
        stepAction(ctx, f);
    }
    if (ctx->outOfMemory) {
        /* Out of memory: the run unwinds, the queue is dropped, and later runs may go on. */
        ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent);
        ctx->outOfMemory = 0;
    }
    if (ctx->outOfMemory || budget < 0 || ctx->current > 1 || ctx->frames[1].inBlock) {
        while (ctx->current > 1) closeFrame(ctx, &ctx->frames[ctx->current--]);
    }
    // After a run that was cut off, the remaining blocks are dropped, so the next run does not
    // take up the same script again.
    if (budget < 0 || ctx->queue.read != ctx->queue.write) {
        ctx->queue.read = ctx->queue.write = 0;
    }
    ctx->frames[1].inBlock = 0;
    ctx->current = 0;
    (*ctx->busy)--;
    /* The requests are taken out first: carrying one out can start another run (a movie that
     * goes runs its unload handlers), whose own requests then fill the list anew. */
    ASUrlRequest urls[ASUrlMax];
    // busy has been lowered by now, so a run started from ASGetUrl is not refused.
    const int n = ctx->urlCount;
    // The strings move with the records; the list in the context is emptied and they are freed
    // once, from this copy.
    memcpy(urls, ctx->urls, sizeof(ASUrlRequest) * (size_t)n);
    ctx->urlCount = 0;
    for (int i = 0; i < n; ++i) {
        ASGetUrl(ctx, urls[i].url, urls[i].target, urls[i].flags);
        ZovPortFree(urls[i].url);
        ZovPortFree(urls[i].target);
    }
    return 1;
}

/* A clip object, or a path resolved from the block clip. */
static ZovScriptObject *clipOf(ASContext *ctx, ASFrame *f, const ZovValue *v)
{
    // The clip is borrowed from the value, so callers free the value only after they have finished
    // with the clip.
    if (v->tag == ASKindClip) return (ZovScriptObject *)v->payload;
    char *text = ASToString(ctx, v->payload, v->tag);
    ZovScriptObject *clip = text ? ASResolveTarget(ctx, f->blockClip, text) : NULL;
    ZovPortFree(text);
    return clip;
}

static int stepAction(ASContext *ctx, ASFrame *f)
{
    if (f->pc >= f->end) { endBlock(ctx, f, 0); return 0; }
    Reader r = {f->pc, f->end};
    uint32_t code = rdU8(&r);
    uint32_t length = 0;
    // Codes from 0x80 on carry a 16-bit length and a payload; lower codes are a single byte.
    if (code >= 0x80) {
        length = rdU16(&r);
        if ((int64_t)(f->end - r.p) < (int64_t)length) {
            /* An action running past its block ends the block. */
            endBlock(ctx, f, 0);
            return 0;
        }
    }
    const uint8_t *next = r.p + length;
    // The operands are read through a reader of their own, so a malformed action cannot read into
    // the one after it.
    Reader a = {r.p, next};
    // Advanced before the action is carried out, so jumps and With can set their own position over
    // it.
    f->pc = next;
    // End comes before the tests for tell and skip, so neither can carry the frame past the end of
    // its block.
    if (code == 0) { endBlock(ctx, f, 1); return 0; }
    // A tell whose path named no clip has a null target; its actions are passed over rather than
    // applied to some other clip.
    if (f->state == ASStateTell && !f->target) return 0;
    // Skipping counts whole actions, not bytes.
    if (f->skip > 0) { f->skip--; return 0; }
    ZovScriptObject *cur = ASCurrentTarget(ctx, f);
    ZovTimeline *ct = ASClipTimeline(cur);
    switch (code) {
    case 0x04: if (ct) gotoFrame(ct, ct->frame + 1, 0); break;
    case 0x05: if (ct && ct->frame > 0) gotoFrame(ct, ct->frame - 1, 0); break;
    case 0x06: if (ct) ct->playing = 1; break;
    case 0x07: if (ct) ct->playing = 0; break;
    case 0x08: case 0x09: break;
    case 0x17: case 0x26: { ZovValue v; ASPop(ctx, &v); ASValueFree(ctx, &v); break; }
    case 0x1C: {
        char *name = popText(ctx);
        ASGetVariable(ctx, name);
        ZovPortFree(name);
        break;
    }
    case 0x1D: {
        ZovValue v, n;
        ASPop(ctx, &v);
        ASPop(ctx, &n);
        char *name = n.tag == ASTagString ? (char *)n.payload : NULL;
        // ASSetVariable takes the value over, so it is freed here only when there is no name to
        // store it under.
        if (name) ASSetVariable(ctx, name, &v); else ASValueFree(ctx, &v);
        ASValueFree(ctx, &n);
        break;
    }
    case 0x20: setTarget2(ctx, f); break;
    case 0x22: case 0x23: {
        ZovValue value = {ASTagUndefined, 0};
        if (code == 0x23) ASPop(ctx, &value);
        int32_t index;
        int kind = popNumber(ctx, &index);
        ZovValue tv;
        ASPop(ctx, &tv);
        ZovScriptObject *clip = NULL;
        if (tv.tag == ASKindClip) clip = (ZovScriptObject *)tv.payload;
        else {
            char *text = ASToString(ctx, tv.payload, tv.tag);
            // An empty path means the current target.
            clip = !text || !*text ? cur : ASResolveTarget(ctx, cur, text);
            ZovPortFree(text);
        }
        ZovTimeline *t = ASClipTimeline(clip);
        if (code == 0x22) {
            // Starts as undefined, so the action pushes exactly one result even without a clip or
            // a property number.
            ZovValue out = {ASTagUndefined, 0};
            if (t && kind == ASNumInt) ASGetClipProperty(ctx, t, index, &out);
            ASPushValue(ctx, &out);
        } else if (t && kind == ASNumInt) {
            ASSetClipProperty(ctx, t, index, &value);
        } else {
            ASValueFree(ctx, &value);
        }
        ASValueFree(ctx, &tv);
        break;
    }
    case 0x24: {
        /* CloneSprite: depth, new name and the clip to copy. */
        ZovValue depth, name, source;
        ASPop(ctx, &depth);
        ASPop(ctx, &name);
        ASPop(ctx, &source);
        int32_t n = 0;
        int kind = ASToNumber(ctx, depth.payload, depth.tag, &n);
        // Rounds 16.16 fixed point half up: 1.5 is 0x18000, and adding 0x8000 gives 2 after the
        // shift. The 64-bit sum cannot overflow near the top of the range.
        if (kind == ASNumFixed) { n = (int32_t)(((int64_t)n + 0x8000) >> 16); kind = ASNumInt; }
        ZovTimeline *t = ASClipTimeline(clipOf(ctx, f, &source));
        char *text = kind == ASNumInt ? ASToString(ctx, name.payload, name.tag) : NULL;
        if (t && t->object && text) ZovTimelineDuplicate(t->object, text, (int)(n & 0xFFFF));
        ZovPortFree(text);
        ASValueFree(ctx, &depth);
        ASValueFree(ctx, &name);
        ASValueFree(ctx, &source);
        break;
    }
    case 0x25: {
        ZovValue v;
        ASPop(ctx, &v);
        ZovScriptObject *clip = clipOf(ctx, f, &v);
        ZovTimeline *t = ASClipTimeline(clip);
        if (t && t->object && t->object->parent) {
            // A clip removing itself waits until endBlock, since the rest of this block still
            // works on it. A clip without a parent is never removed.
            if (t == f->timeline) ctx->removeAfter = clip;
            else ZovDisplayRemoveDepth(t->display, t->object->parent, t->object->depth);
        }
        ASValueFree(ctx, &v);
        break;
    }
    case 0x27: {
        ZovValue tv;
        ASPop(ctx, &tv);
        int32_t lock = 0, cons = 0;
        // Separate declarators are evaluated in order, so the lock flag is popped before the
        // constraint flag.
        int lk = popNumber(ctx, &lock), ck = popNumber(ctx, &cons);
        ZovRect r = {0, 0, 0, 0};
        int constrained = ck == ASNumInt && cons != 0;
        if (constrained) {
            int32_t edge[4];   /* bottom, right, top, left: numbers times 20 into twips */
            // All four edges are popped even if some are no numbers; those count as 0 and the
            // stack stays in step.
            for (int i = 0; i < 4; ++i) {
                ZovValue v;
                ASPop(ctx, &v);
                int32_t n;
                int k = ASToNumber(ctx, v.payload, v.tag, &n);
                ASValueFree(ctx, &v);
                // 12 becomes 240 twips; 12.5 is multiplied before it is rounded and becomes 250.
                edge[i] = k == ASNumInt ? n * 20 : k == ASNumFixed ? ZovFixedRound(ZovFixedMul(n, 20 << 16)) : 0;
            }
            ZovRectSet(&r, edge[3], edge[1], edge[2], edge[0]);
        }
        ZovTimeline *t = ASClipTimeline(clipOf(ctx, f, &tv));
        if (t) ZovDragStart(t->display, t, lk == ASNumInt ? lock & 0xFF : 0, constrained, &r);
        ASValueFree(ctx, &tv);
        break;
    }
    case 0x28: if (f->timeline) ZovDragStop(f->timeline->display); break;
    case 0x34: ASPush(ctx, ctx->inst ? ZovInstanceScriptTime(ctx->inst) : 0, ASTagInt); break;
    case 0x3C: case 0x41: {
        ZovValue v = {ASTagUndefined, 0};
        if (code == 0x3C) ASPop(ctx, &v);
        ZovValue n;
        ASPop(ctx, &n);
        if (n.tag != ASTagString) { ASValueFree(ctx, &v); ASValueFree(ctx, &n); break; }
        const char *name = (const char *)n.payload;
        // In a function or constructor body the variable is local to the frame, otherwise it
        // belongs to the current target. ASTreeSet takes the value, so only the last branch frees
        // it.
        if (f->state == ASStateFunction || f->state == ASStateConstructor) ASTreeSet(ctx, &f->locals, name, &v);
        else if (cur) ASTreeSet(ctx, &cur->vars, name, &v);
        else ASValueFree(ctx, &v);
        ASValueFree(ctx, &n);
        break;
    }
    case 0x3A: {
        char *name = popText(ctx);
        ZovValue o;
        ASPop(ctx, &o);
        if (o.tag < 128 && o.payload && name) ASTreeDelete(ctx, &((ZovScriptObject *)o.payload)->vars, name);
        ZovPortFree(name);
        ASValueFree(ctx, &o);
        break;
    }
    case 0x3B: {
        ZovValue n;
        ASPop(ctx, &n);
        if (n.tag == ASTagString && cur) ASTreeDelete(ctx, &cur->vars, (const char *)n.payload);
        ASValueFree(ctx, &n);
        break;
    }
    case 0x3E: {
        /* The value stays on the stack as the result; the rest of the body is left. */
        if (ctx->current > 1 && (f->state == ASStateFunction || f->state == ASStateConstructor)) {
            /* A constructor gives the object it made, not what its body returns. */
            if (f->state == ASStateConstructor) { ZovValue v; ASPop(ctx, &v); ASValueFree(ctx, &v); }
            // Closed without endBlock, which would push undefined on top of the returned value.
            closeFrame(ctx, f);
            ctx->current--;
        } else {
            f->pc = f->end;
            endBlock(ctx, f, 1);
        }
        break;
    }
    case 0x45: {
        ZovValue v;
        ASPop(ctx, &v);
        ZovTimeline *t = v.tag == ASKindClip ? ASClipTimeline((ZovScriptObject *)v.payload) : NULL;
        char *p = t ? ASTargetPath(ctx, t, 1) : NULL;
        if (p) ASPush(ctx, (intptr_t)p, ASTagString); else ASPush(ctx, 0, ASTagUndefined);
        ASValueFree(ctx, &v);
        break;
    }
    case 0x46: { ZovValue v; ASPop(ctx, &v); ASValueFree(ctx, &v); ASPush(ctx, 0, ASTagUndefined); break; }
    case 0x4C: {
        ZovValue v, c;
        ASPeek(ctx, &v);
        // ASPeek leaves the original on the stack, so the duplicate needs contents of its own;
        // otherwise both entries would free the same string.
        ASValueCopy(ctx, &v, &c);
        ASPushValue(ctx, &c);
        break;
    }
    case 0x4D: {
        ZovValue a, b;
        ASPop(ctx, &a);
        ASPop(ctx, &b);
        // The former top goes in first and so ends up below.
        ASPushValue(ctx, &a);
        ASPushValue(ctx, &b);
        break;
    }
    case 0x66: {
        ZovValue a, b;
        ASPop(ctx, &a);
        ASPop(ctx, &b);
        // Strings are compared by content and other kinds by payload, so two objects are equal
        // only when they are the same record.
        int eq = a.tag == b.tag && (a.tag == ASTagString
                                    ? (a.payload && b.payload && !strcmp((const char *)a.payload, (const char *)b.payload))
                                    : a.payload == b.payload);
        ASValueFree(ctx, &a);
        ASValueFree(ctx, &b);
        ASPush(ctx, eq, ASTagBool);
        break;
    }
    case 0x81: if (ct) gotoFrame(ct, (int)rdU16(&a), 0); break;
    case 0x83: {
        const char *url = rdText(&a);
        const char *target = url ? rdText(&a) : NULL;
        if (url && target) {
            // Either prefix, in any letter case, sets flag 64.
            int flags = startsCaseBlind(target, "_tavro") || startsCaseBlind(target, "_level") ? 64 : 0;
            deferUrl(ctx, ASStrDup(url), ASStrDup(target), flags);
        }
        break;
    }
    case 0x87: {
        uint32_t n = rdU8(&a);
        if (n < 4) {
            ZovValue v, c;
            ASPeek(ctx, &v);
            // The old contents are freed before they are overwritten. The stored value also stays
            // on the stack.
            ASValueFree(ctx, &ctx->regs[n]);
            ASValueCopy(ctx, &v, &c);
            ctx->regs[n] = c;
        }
        break;
    }
    case 0x88: constantPool(ctx, f, &a); break;
    case 0x8A: {
        uint32_t frame = rdU16(&a), skip = rdU8(&a);
        // The frame is an index from 0: with 5 frames loaded, index 4 is there and index 5 sets
        // the skip. The wait applies only to a timeline that is its own owner.
        if (ct && ct->owner == ct && (int)frame >= ct->framesLoaded && ct->framesLoaded != 16000) f->skip = (int)skip;
        break;
    }
    case 0x8B: setTarget(ctx, f, rdText(&a)); break;
    case 0x8C: {
        const char *label = rdText(&a);
        int index = ct && label ? ASLabelLookup(ct, label) : -1;
        // An unknown label leaves the clip where it is, playing or not.
        if (index >= 0) gotoFrame(ct, index, 0);
        break;
    }
    case 0x8D: {
        uint32_t skip = rdU8(&a);
        ZovValue v;
        ASPop(ctx, &v);
        int32_t frame = -1;
        if (v.tag == ASTagInt) frame = (int32_t)v.payload;
        else if (v.tag == ASTagString && v.payload) {
            ZovTimeline *t;
            frame = frameForText(ctx, cur, (const char *)v.payload, &t);
            // Turned back into a number from 1, to agree with an integer operand. That is why the
            // test below uses > where the other wait action uses >=.
            if (frame >= 0) frame++;
        }
        if (frame >= 0 && ct && ct->owner == ct && ct->framesLoaded != 16000 && frame > ct->framesLoaded)
            f->skip = (int)skip;
        ASValueFree(ctx, &v);
        break;
    }
    case 0x94: { int size = (int)rdU16(&a); withBody(ctx, ctx->current, &a, size); return 1; }
    case 0x96: push(ctx, f, &a); break;
    case 0x99: case 0x9D: {
        // The offset is signed and counts from the following action: 0xFFF6 is -10, a jump
        // backwards as loops need it.
        int16_t offset = (int16_t)rdU16(&a);
        int taken = 1;
        if (code == 0x9D) {
            ZovValue v;
            ASPop(ctx, &v);
            // Objects count as true without being converted.
            if (v.tag >= 64 && v.tag < 128) taken = 1;
            else {
                int32_t n;
                int kind = ASToNumber(ctx, v.payload, v.tag, &n);
                if (kind == ASNumFixed) n = ZovFixedRound(n);
                taken = (kind == ASNumInt || kind == ASNumFixed) && n != 0;
            }
            ASValueFree(ctx, &v);
        }
        if (taken) {
            /* A jump that leaves its block ends it, as End does. */
            intptr_t to = (next - f->start) + offset;
            // A target exactly at the end is allowed; the next step then finds no action left and
            // ends the block.
            if (to < 0 || to > f->end - f->start) { f->pc = f->end; endBlock(ctx, f, 1); }
            else f->pc = f->start + to;
        }
        break;
    }
    case 0x9A: getUrl2(ctx, (int)rdU8(&a)); break;
    case 0x9E: callFrame(ctx, f); return 1;
    case 0x9F: {
        uint32_t flags = rdU8(&a);
        // The bias word is in the payload only when flag 2 is set.
        int32_t bias = (flags & 2) ? (int32_t)rdU16(&a) : 0;
        ZovValue v;
        ASPop(ctx, &v);
        ZovTimeline *t = ct;
        int index = -1;
        if (v.tag == ASTagString && v.payload) {
            index = frameForText(ctx, cur, (const char *)v.payload, &t);
            // Added only to a frame that was found; -1 plus a bias could otherwise pass for a real
            // index.
            if (index >= 0) index += bias;
        } else {
            int32_t n = 1;
            int kind = ASToNumber(ctx, v.payload, v.tag, &n);
            if (kind == ASNumFixed) n = ZovFixedRound(n);
            else if (kind != ASNumInt) n = 1;
            // Number 3 with a bias of 10 gives index 12. A value that is no number counts as frame
            // 1.
            index = n + bias - 1;
        }
        ASValueFree(ctx, &v);
        if (t && index >= 0) gotoFrame(t, index, (int)(flags & 1));
        break;
    }
    default:
        // These codes work on stack values alone and go to ASOperator; the remaining ones also get
        // the frame and their payload. 0x34 is excluded because it has a case above.
        if ((code >= 0x0A && code <= 0x15) || code == 0x18 || code == 0x21 || code == 0x29 ||
            (code >= 0x32 && code <= 0x37 && code != 0x34) || code == 0x3F || code == 0x44 ||
            (code >= 0x47 && code <= 0x4B) || code == 0x50 || code == 0x51 || (code >= 0x60 && code <= 0x65) ||
            code == 0x30 || code == 0x2D)
            ASOperator(ctx, (int)code);
        else
            ASScriptObjectAction(ctx, f, (int)code, a.p, (int)(a.end - a.p));
        break;
    }
    return 1;
}
