/* Script calls and object actions: object literals, member access, script functions and
 * their calls, and the hand-off of deferred URL requests. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

// Frees up to n values and stops early when the stack is empty; top is the index of the last
// value, so -1 means empty.
static void dropArgs(ASContext *ctx, int32_t n)
{
    for (int32_t i = 0; i < n && ctx->top >= 0; ++i) { ZovValue v; ASPop(ctx, &v); ASValueFree(ctx, &v); }
}

// Pops a count and makes it usable as a loop bound: a fixed value is rounded, a non-number and a
// negative count become 0. With three values left, top is 2, and a claimed count of 10 comes back
// as 3.
static int32_t popCount(ASContext *ctx)
{
    ZovValue v;
    ASPop(ctx, &v);
    int32_t n;
    int k = ASToNumber(ctx, v.payload, v.tag, &n);
    // Freed only after the conversion, which may have to read the value's text.
    ASValueFree(ctx, &v);
    if (k == ASNumFixed) n = ZovFixedRound(n);
    else if (k != ASNumInt) n = 0;
    /* A count names values on the stack: a movie claiming more (two thousand million arguments)
     * would otherwise keep the player popping an empty stack. */
    if (n > ctx->top + 1) n = ctx->top + 1;
    return n < 0 ? 0 : n;
}

// The caller owns the object returned, or gets NULL with outOfMemory set. Before Object is
// registered the object simply has no "__proto__".
static ZovScriptObject *newPlain(ASContext *ctx, int kind)
{
    ZovScriptObject *o = ASObjectNew();
    if (!o) { ctx->outOfMemory = 1; return NULL; }
    ASObjectLink(ctx, o, kind, NULL);
    /* Plain objects inherit from Object's prototype. */
    ZovPropNode *p = ctx->classes[0] ? ASTreeFind(ctx->classes[0]->vars, "prototype") : NULL;
    if (p && p->value.tag < 128) {
        ZovValue v;
        // The copy gives the new member its own hold on the prototype, so freeing this object
        // leaves Object's prototype alone.
        ASValueCopy(ctx, &p->value, &v);
        ASTreeSet(ctx, &o->vars, "__proto__", &v);
    }
    return o;
}

// Reads one zero-terminated text and moves the cursor past its terminator: for "ab" and its zero
// the cursor advances by 3. The result points into the action data and is not a copy. A text with
// no terminator before the end gives NULL, with the cursor left at the end.
static const char *rdText(const uint8_t **p, const uint8_t *end)
{
    const uint8_t *s = *p;
    while (*p < end && **p) (*p)++;
    if (*p >= end) return NULL;
    (*p)++;
    return (const char *)s;
}

// Copies a constant pool so that a function can go on using it whatever becomes of the queue that
// defined it. It is all or nothing: one failed entry frees the entries before it. The count must
// be above 0, which the caller checks.
static char **poolCopy(char **pool, int32_t count)
{
    char **copy = (char **)ZovPortMalloc(sizeof(char *) * (size_t)count);
    if (!copy) return NULL;
    // Entries that are NULL in the source are skipped below and must read as NULL in the copy.
    ZovPortMemZero(copy, sizeof(char *) * (size_t)count);
    for (int32_t i = 0; i < count; ++i)
        if (pool[i] && !(copy[i] = ASStrDup(pool[i]))) {
            for (int32_t k = 0; k < i; ++k) ZovPortFree(copy[k]);
            ZovPortFree(copy);
            return NULL;
        }
    return copy;
}

// Takes the function out of the context's list and frees what it owns. It also serves a function
// that failed halfway through its definition and was never linked: its links are NULL and it is
// not the list head, so the list stays as it was.
void ASFunctionFree(ASContext *ctx, ASFunction *fn)
{
    if (fn->prevFunction) fn->prevFunction->nextFunction = fn->nextFunction;
    else if (ctx->functions == fn) ctx->functions = fn->nextFunction;
    if (fn->nextFunction) fn->nextFunction->prevFunction = fn->prevFunction;
    // The count covers only names that were really read, so a parameter list cut short is freed
    // correctly.
    for (int i = 0; i < fn->paramCount; ++i) ZovPortFree(fn->params[i]);
    ZovPortFree(fn->params);
    for (int i = 0; i < fn->poolCount; ++i) ZovPortFree(fn->pool[i]);
    ZovPortFree(fn->pool);
    // The function's code points into this image, so the hold on it lasts as long as the function.
    ZovImageRelease(fn->image);
    ZovPortFree(fn);
}

/* Opens a frame for a call of a script function with n arguments on the stack. */
static void callFunction(ASContext *ctx, ZovScriptObject *fo, ZovScriptObject *self, int32_t n)
{
    ASFunction *fn = (ASFunction *)fo->native;
    ZovScriptObject *act = ASObjectNew();
    // The arguments are dropped even on failure, so they cannot be mistaken for operands of later
    // actions.
    if (!act) { ctx->outOfMemory = 1; dropArgs(ctx, n); return; }
    ASObjectLink(ctx, act, ASKindPlain, NULL);
    // The first value popped is the first parameter. With two parameters and three arguments the
    // third is freed; with one argument the second parameter is simply not a member of the
    // activation object.
    for (int32_t i = 0; i < n; ++i) {
        ZovValue v;
        ASPop(ctx, &v);
        if (i < fn->paramCount) ASTreeSet(ctx, &act->vars, fn->params[i], &v);
        else ASValueFree(ctx, &v);
    }
    // Checked after the arguments are popped, so this path too replaces them with one undefined.
    // Only excessive depth is fatal; a function without a timeline just gives undefined. Index
    // ASFrameMax is the last frame that can be opened.
    if (ctx->current >= ASFrameMax || !fn->timeline) {
        /* Recursion too deep: the call gives undefined and the player stops the movie. */
        ASObjectRelease(ctx, act);
        if (ctx->current >= ASFrameMax) ASFatal(ctx, "recursion");
        ASPush(ctx, 0, ASTagUndefined);
        return;
    }
    // The body is run like any queued block: the frame gets a queue of its own whose ring has a
    // single entry. Nothing is executed here; this only prepares the frame.
    ASQueue *q = (ASQueue *)ZovPortMalloc(sizeof *q);
    ASQueueEntry *ring = (ASQueueEntry *)ZovPortMalloc(sizeof *ring);
    if (!q || !ring) {
        ZovPortFree(q); ZovPortFree(ring);
        ASObjectRelease(ctx, act);
        ctx->outOfMemory = 1;
        return;
    }
    ZovPortMemZero(q, sizeof *q);
    q->ring = ring;
    // A mask of 0 maps each position to the ring's one slot, and the write position of 1 against a
    // zeroed queue marks that slot as filled.
    q->mask = 0;
    ring->code = fn->code;
    ring->target = fn->timeline;
    ring->length = fn->length;
    q->write = 1;
    q->pool = fn->pool;
    q->poolCount = fn->poolCount;
    q->function = fo;
    // The queue borrows its pool from the function and the code lies in the function's image, so
    // the function object must stay alive while the frame runs, even if the script drops its last
    // reference.
    ASObjectAddRef(ctx, fo);
    ASFrame *f = &ctx->frames[++ctx->current];
    // Frame slots are used again by later calls, so nothing of an earlier call may remain.
    ZovPortMemZero(f, sizeof *f);
    f->queue = q;
    f->state = ASStateFunction;
    // DefineFunction looks at this state to decide that a named function becomes a local.
    f->activation = act;
    f->ownsLocals = 1;
    // The frame keeps its own reference to the object the method runs on and notes that it has to
    // release it. Without an object the target stays NULL.
    if (self) { f->target = self; ASObjectAddRef(ctx, self); f->ownsTarget = 1; }
}

// Lets callers pass a missing object or name and get the same NULL as for an unknown member.
static ZovPropNode *memberNode(ASContext *ctx, ZovScriptObject *o, const char *name)
{
    return o && name ? ASFindProperty(ctx, o, name) : NULL;
}

/* Pops a phone function's arguments (at most eight are kept) and pushes its result. */
static void phoneCall(ASContext *ctx, const char *name, int32_t n)
{
    // Every argument is taken off the stack, but those past the eighth are freed at once, which
    // keeps the array in bounds and the stack balanced.
    ZovValue args[8];
    int argc = 0;
    for (int32_t i = 0; i < n && ctx->top >= 0; ++i) {
        ZovValue v;
        ASPop(ctx, &v);
        if (argc < 8) args[argc++] = v; else ASValueFree(ctx, &v);
    }
    ZovValue r = {ASTagUndefined, 0};
    // A call that is not carried out gives undefined, whatever it left in the result, so the
    // script always finds one value.
    if (!ASCallPhoneAPI(ctx, name, argc, args, &r)) { r.tag = ASTagUndefined; r.payload = 0; }
    ASPushValue(ctx, &r);
}

// Runs one object action. Operands come off the stack in reverse order of pushing, and popped
// values must be freed or handed on. The action's data is read only by DefineFunction, which also
// moves the frame's position past the function body.
void ASScriptObjectAction(ASContext *ctx, ASFrame *f, int code, const uint8_t *data, int length)
{
    switch (code) {
    case 0x3D: case 0x52: {   /* CallFunction, CallMethod */
        ZovValue name, obj = {ASTagUndefined, 0};
        // From the top down the stack holds the name, for a method its object, the argument count
        // and then the arguments, so the pops must keep this order.
        ASPop(ctx, &name);
        if (code == 0x52) ASPop(ctx, &obj);
        int32_t n = popCount(ctx);
        char *text = name.tag == ASTagString ? (char *)name.payload : NULL;
        ZovValue callee = {ASTagUndefined, 0}, recv = {ASTagUndefined, 0};
        if (code == 0x3D) {
            // ASGetVariable leaves its answer on the stack, from where it is taken at once;
            // otherwise it would lie above the arguments.
            if (text) { ASGetVariable(ctx, text); ASPop(ctx, &callee); }
            ZovScriptObject *cur = ASCurrentTarget(ctx, f);
            // The receiver is borrowed, with no reference added, so it is not freed at the end.
            if (cur) { recv.tag = cur->kind; recv.payload = (intptr_t)cur; }
        } else if (!text || !*text) {
            /* An empty method name calls the object itself. */
            ASValueCopy(ctx, &obj, &callee);
        } else {
            /* Methods of primitives live on the String and Number prototypes. */
            ZovScriptObject *holder = obj.tag < 128 && obj.payload ? (ZovScriptObject *)obj.payload
                                    : obj.tag == ASTagString ? ASClassPrototype(ctx, 1)
                                    : obj.tag == ASTagInt || obj.tag == ASTagFixed ? ASClassPrototype(ctx, 3) : NULL;
            ZovPropNode *node = memberNode(ctx, holder, text);
            if (node) ASValueCopy(ctx, &node->value, &callee);
            // An alias of the popped object, not a copy; the object may be freed only after the
            // call.
            recv = obj;
        }
        ZovScriptObject *fo = callee.tag < 128 ? (ZovScriptObject *)callee.payload : NULL;
        // Picks the kind of call. A script function gets a frame, with an object to run on only
        // for a method call. A native function, or a class object used as a function, runs at
        // once. A plain name no script defines may be a phone function. Anything else gives
        // undefined after its arguments are dropped.
        if (callee.tag == ASTagFunction && fo && fo->native)
            callFunction(ctx, fo, code == 0x52 && recv.tag < 128 ? (ZovScriptObject *)recv.payload : NULL, n);
        else if (fo && (callee.tag == ASTagNative || (callee.tag < 13 && fo->native)))
            ASCallNative(ctx, fo, &recv, n);
        else if (code == 0x3D && ASCheckIfBuiltIn(text)) phoneCall(ctx, text, n);
        else { dropArgs(ctx, n); ASPush(ctx, 0, ASTagUndefined); }
        // A script function's frame may still be waiting to run here; callFunction took its own
        // reference, so releasing this one does not end the function.
        ASValueFree(ctx, &callee);
        ASValueFree(ctx, &name);
        ASValueFree(ctx, &obj);
        break;
    }
    case 0x40: {   /* NewObject */
        ZovValue name;
        ASPop(ctx, &name);
        int32_t n = popCount(ctx);
        ZovValue fv = {ASTagUndefined, 0};
        if (name.tag == ASTagString) {
            ASGetVariable(ctx, (const char *)name.payload);
            ASPop(ctx, &fv);
        }
        ZovScriptObject *fo = fv.tag < 128 ? (ZovScriptObject *)fv.payload : NULL;
        // A function written in script: the object is made first and the function body then fills
        // it in.
        if (fv.tag == ASTagFunction && fo && fo->native) {
            ZovScriptObject *o = newPlain(ctx, ASKindPlain);
            if (!o) { dropArgs(ctx, n); ASPush(ctx, 0, ASTagUndefined); }
            else {
                ZovPropNode *proto = ASTreeFind(fo->vars, "prototype");
                if (proto && proto->value.tag < 128) {
                    ZovValue pv;
                    ASValueCopy(ctx, &proto->value, &pv);
                    // Replaces the link to Object's prototype that newPlain set, so instances find
                    // the members of their constructor's prototype.
                    ASTreeSet(ctx, &o->vars, "__proto__", &pv);
                }
                /* The constructed object is what the expression gives; the body runs on it. */
                ASPush(ctx, (intptr_t)o, ASKindPlain);
                /* The arguments lie under the object: bring them back on top for the call. */
                ZovValue top;
                // Puts the object beneath its arguments. With a on top of b, the stack goes from
                // "b a" to "object b a". The call then pops a and b, and the object is left as the
                // value of the expression.
                ASPop(ctx, &top);
                int32_t k = n < ctx->top + 1 ? n : ctx->top + 1;
                ZovValue *saved = k ? (ZovValue *)ZovPortMalloc(sizeof(ZovValue) * (size_t)k) : NULL;
                if (k && !saved) { ctx->outOfMemory = 1; ASPushValue(ctx, &top); break; }
                for (int32_t i = 0; i < k; ++i) ASPop(ctx, &saved[i]);
                ASPushValue(ctx, &top);
                // Pushed back last to first, so the first argument is on top again, where
                // callFunction expects it.
                for (int32_t i = k - 1; i >= 0; --i) ASPushValue(ctx, &saved[i]);
                ZovPortFree(saved);
                callFunction(ctx, fo, o, k);
                if (ctx->frames[ctx->current].state == ASStateFunction)
                    ctx->frames[ctx->current].state = ASStateConstructor;
            }
        } else if (fo && fv.tag < 13 && fo->native) {
            // A built-in class has its constructor as native data. It gets no receiver, and
            // ASCallNative pushes the object it makes.
            ASCallNative(ctx, fo, NULL, n);
        } else {
            // An unknown class does not fail: the script gets an empty plain object and the
            // arguments are discarded.
            dropArgs(ctx, n);
            ZovScriptObject *o = newPlain(ctx, ASKindPlain);
            if (o) ASPush(ctx, (intptr_t)o, ASKindPlain); else ASPush(ctx, 0, ASTagUndefined);
        }
        ASValueFree(ctx, &fv);
        ASValueFree(ctx, &name);
        break;
    }
    case 0x42: {   /* InitArray: the first value popped is element 0 */
        int32_t n = popCount(ctx);
        if (n > ctx->top + 1) n = ctx->top + 1;
        ZovScriptObject *o = ASArrayNew(ctx);
        for (int32_t i = 0; i < n; ++i) {
            ZovValue v;
            ASPop(ctx, &v);
            // An element that could not be stored still belongs to this loop and is freed here.
            // Popping goes on even without an array, so the stack ends up balanced.
            if (!o || !ASArraySetElement(ctx, o, (uint32_t)i, &v)) ASValueFree(ctx, &v);
        }
        if (o) ASPush(ctx, (intptr_t)o, ASKindArray); else ASPush(ctx, 0, ASTagUndefined);
        break;
    }
    case 0x43: {   /* InitObject */
        int32_t n = popCount(ctx);
        // The count is in pairs while popCount limits it by single values, so it is halved again
        // here: with five values left and a count of 4, two pairs are taken.
        if (n > (ctx->top + 1) / 2) n = (ctx->top + 1) / 2;
        /* All pairs become members in one sort and one rebuild of the tree. */
        ZovValue *pairs = (ZovValue *)ZovPortMalloc(sizeof(ZovValue) * (size_t)(2 * n + 1));
        // The pairs are popped even when there is no room to keep them, so they do not stay behind
        // as operands for later actions.
        for (int32_t i = 0; i < 2 * n; ++i) {
            ZovValue v;
            ASPop(ctx, &v);
            if (pairs) pairs[i] = v; else ASValueFree(ctx, &v);
        }
        ZovScriptObject *o = NULL;
        if (pairs) o = ASObjectFromPairs(ctx, n, pairs);
        else ctx->outOfMemory = 1;
        // Only the array is freed here; the values in it were handed to ASObjectFromPairs.
        ZovPortFree(pairs);
        if (o) ASPush(ctx, (intptr_t)o, ASKindPlain); else ASPush(ctx, 0, ASTagUndefined);
        break;
    }
    case 0x4E: {   /* GetMember */
        ZovValue name, obj;
        ASPop(ctx, &name);
        ASPop(ctx, &obj);
        // The member name may be a number or another value, so it is turned into text for the
        // lookups by name. The text is a separate allocation, freed below.
        char *t = ASToString(ctx, name.payload, name.tag);
        ZovValue out = {ASTagUndefined, 0};
        uint32_t index;
        // Array elements are tried first. An index with no element gives undefined without a
        // search by name, while a name that is no index, such as a method's, goes on to the next
        // branch.
        if (obj.tag == ASKindArray && obj.payload && ASArrayIndex(ctx, &name, &index)) {
            ASElement *e = ASArrayFindElement((ZovScriptObject *)obj.payload, index);
            if (e) ASValueCopy(ctx, &e->value, &out);
        } else if (t && obj.tag < 128 && obj.payload) {
            ZovScriptObject *o = (ZovScriptObject *)obj.payload;
            int pc = ASPropertyCode(t);
            // On a clip, a property name such as "_x" wins over a member of the same name. On
            // other objects it is an ordinary member name.
            if (pc >= 0 && ASClipTimeline(o)) ASGetClipProperty(ctx, ASClipTimeline(o), pc, &out);
            else {
                ZovScriptObject *child = ASClipTimeline(o) ? ASResolveTarget(ctx, o, t) : NULL;
                ZovPropNode *node = memberNode(ctx, o, t);
                // A stored member hides a child clip of the same name. The child gets a reference
                // added because the value pushed below must own what it points to.
                if (node) ASValueCopy(ctx, &node->value, &out);
                else if (child) { out.tag = child->kind; out.payload = (intptr_t)child; ASObjectAddRef(ctx, child); }
            }
        } else if (t && obj.tag == ASTagString && !strcmp(t, "length")) {
            out.tag = ASTagInt;
            // The length is counted in bytes up to the terminating zero, and a missing text counts
            // as 0.
            out.payload = obj.payload ? (int32_t)strlen((const char *)obj.payload) : 0;
        }
        ZovPortFree(t);
        ASValueFree(ctx, &name);
        // Freed only after the member was copied out, since this may be the last reference to the
        // object that held it.
        ASValueFree(ctx, &obj);
        ASPushValue(ctx, &out);
        break;
    }
    case 0x4F: {   /* SetMember */
        ZovValue v, name, obj;
        // The new value was pushed last, so it comes off first, then the name and then the object.
        ASPop(ctx, &v);
        ASPop(ctx, &name);
        ASPop(ctx, &obj);
        char *t = ASToString(ctx, name.payload, name.tag);
        uint32_t index;
        if (obj.tag == ASKindArray && obj.payload && ASArrayIndex(ctx, &name, &index)) {
            ASArraySetElement(ctx, (ZovScriptObject *)obj.payload, index, &v);
        } else if (t && obj.tag < 128 && obj.payload) {
            ZovScriptObject *o = (ZovScriptObject *)obj.payload;
            int pc = ASPropertyCode(t);
            // A clip property goes to its setter rather than into the members, matching the way
            // GetMember reads it.
            if (pc >= 0 && ASClipTimeline(o)) ASSetClipProperty(ctx, ASClipTimeline(o), pc, &v);
            else ASTreeSet(ctx, &o->vars, t, &v);
        } else {
            // There is nothing to store into, so the assignment is dropped and its value freed.
            ASValueFree(ctx, &v);
        }
        ZovPortFree(t);
        ASValueFree(ctx, &name);
        ASValueFree(ctx, &obj);
        break;
    }
    case 0x9B: {   /* DefineFunction */
        // The data holds the name, a two-byte parameter count with the low byte first, the
        // parameter names and a two-byte body length. Count bytes 2C 01 give 0x2C + 0x100 = 300.
        // An empty name marks an anonymous function.
        const uint8_t *p = data, *end = data + length;
        const char *name = rdText(&p, end);
        if (!name || end - p < 2) break;
        int32_t count = p[0] | p[1] << 8;
        p += 2;
        ASFunction *fn = (ASFunction *)ZovPortMalloc(sizeof *fn);
        ZovScriptObject *o = fn ? ASObjectNew() : NULL;
        if (!o) { ZovPortFree(fn); ctx->outOfMemory = 1; break; }
        // The zeroed counts and links let ASFunctionFree handle the function at whatever point its
        // definition fails.
        ZovPortMemZero(fn, sizeof *fn);
        fn->params = count ? (char **)ZovPortMalloc(sizeof(char *) * (size_t)count) : NULL;
        fn->pool = f->queue->poolCount ? poolCopy(f->queue->pool, f->queue->poolCount) : NULL;
        fn->poolCount = fn->pool ? f->queue->poolCount : 0;
        if ((count && !fn->params) || (f->queue->poolCount && !fn->pool)) {
            ASFunctionFree(ctx, fn); ZovPortFree(o); ctx->outOfMemory = 1; break;
        }
        // The stored count grows with each name read, so data that ends early gives fewer
        // parameters instead of unset entries.
        for (int32_t i = 0; i < count; ++i) {
            const char *pn = rdText(&p, end);
            if (!pn) break;
            fn->params[fn->paramCount++] = ASStrDup(pn);
        }
        int32_t size = end - p >= 2 ? (p[0] | p[1] << 8) : 0;
        /* The body follows the action; a body running past its block is cut at the block. */
        const uint8_t *body = end;
        // With a stated size of 500 and 120 bytes left in the block, the body becomes 120 bytes
        // long.
        if (size > f->end - body) size = (int32_t)(f->end - body);
        /* The code lies in the image of the function running it, else in the block's movie. */
        ASFunction *outer = f->queue->function ? (ASFunction *)f->queue->function->native : NULL;
        fn->image = outer ? outer->image : f->timeline ? f->timeline->owner->buffer : NULL;
        // The code is not copied, so the function holds on to the image it points into. Where no
        // image was found, the length of 0 below keeps the body from being run.
        ZovImageRetain(fn->image);
        fn->code = body;
        fn->length = fn->image ? size : 0;
        fn->timeline = f->timeline;
        // New functions go in at the head of the context's list; the zeroed previous link is
        // already right for a first entry.
        fn->nextFunction = ctx->functions;
        if (ctx->functions) ctx->functions->prevFunction = fn;
        ctx->functions = fn;
        ASObjectLink(ctx, o, ASTagFunction, fn);
        ZovScriptObject *proto = newPlain(ctx, ASKindPlain);
        // Each function gets its own empty prototype, which scripts can fill with methods and
        // NewObject links to the instances.
        if (proto) { ZovValue pv = {ASKindPlain, (intptr_t)proto}; ASTreeSet(ctx, &o->vars, "prototype", &pv); }
        // Steps over the body, which must run when the function is called and not where it is
        // defined.
        f->pc = body + size;
        ZovValue fv = {ASTagFunction, (intptr_t)o};
        if (*name) {
            ZovScriptObject *owner = ASCurrentTarget(ctx, f);
            // A named function is stored and pushes nothing: inside a running function it becomes
            // a local, elsewhere a member of the current target. An anonymous one is pushed as a
            // value for the next action to use.
            if (f->state == ASStateFunction || f->state == ASStateConstructor) ASTreeSet(ctx, &f->locals, name, &fv);
            else if (owner) ASTreeSet(ctx, &owner->vars, name, &fv);
            else ASValueFree(ctx, &fv);
        } else {
            ASPushValue(ctx, &fv);
        }
        break;
    }
    default: break;   /* actions of later versions are skipped by their length */
    }
}

// Traces the request and passes it on once: a sink, when set, takes it in place of ASRouteUrl, so
// the two never both handle the same request.
void ASGetUrl(ASContext *ctx, const char *url, const char *target, int flags)
{
    printf("[quibrel:]getURL %s %s %d\n", url, target, flags);
    if (ctx->urlSink) ctx->urlSink(ctx->urlSinkData, url, target, flags);
    else ASRouteUrl(ctx, url, target, flags);
}
