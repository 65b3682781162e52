/* The small classes: Key reports the phone key last pressed, Mouse does nothing, Boolean wraps
 * a truth value, Sound reads and sets the volume of the movie's own sound, Color tints a clip
 * through its colour transform. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"

#include <string.h>

// The payload is forced to exactly 1 or 0 because ASBooleanToString compares a plain truth value
// with 1. Returning 1 says that a result was set.
static int boolResult(ZovValue *result, int b)
{
    result->tag = ASTagBool;
    result->payload = b ? 1 : 0;
    return 1;
}

/* A new object of a kind with its class's prototype. */
static ZovScriptObject *newOf(ASContext *ctx, int kind, int classId, void *native)
{
    // When NULL comes back, native still belongs to the caller, which is why ASSoundConstruct
    // frees its record itself in that case. Once linked, the object carries native and objectFree
    // deals with it by kind.
    ZovScriptObject *o = ASObjectNew();
    if (!o) { ASReportMemory(ctx); return NULL; }
    ASObjectLink(ctx, o, kind, native);
    ZovScriptObject *proto = ASClassPrototype(ctx, classId);
    if (proto) {
        ZovValue pv = {ASKindPlain, (intptr_t)proto};
        // ASTreeSet takes over the value it is given, on failure too, so the reference it will
        // hold has to be counted first. Without this, freeing the object would give up a reference
        // that is not its own.
        ASObjectAddRef(ctx, proto);
        ASTreeSet(ctx, &o->vars, "__proto__", &pv);
    }
    return o;
}

/* ---- Key ---- */

int ASMapKeyCode(int key)
{
    // Turns the engine's key number into the one scripts compare with: 1 becomes 37, 14 becomes
    // 38, and 48 to 57 pass unchanged. A key that is not listed gives 0.
    switch (key) {
    case 1: return 37;
    case 2: return 39;
    case 8: return 8;
    case 13: return 13;
    case 14: return 38;
    case 15: return 40;
    case 18: return 9;
    case 35: return 35;
    case 42: return 42;
    default: return key >= 48 && key <= 57 ? key : 0;
    }
}

int ASKeyIsDown(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    int32_t code = 0;
    // The argument is converted before ASFreeArgs gives it up. A call without arguments, or with
    // one that is no number, answers false whatever key is down.
    int numeric = argc > 0 && ASArgNumber(ctx, &args[0], ASRoundNearest, &code);
    ASFreeArgs(ctx, argc, args);
    /* Only the last key pressed is ever tested. */
    return boolResult(result, numeric && ctx->lastKeyDown && ASMapKeyCode(ctx->lastKey) == code);
}

int ASKeyGetCode(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    result->tag = ASTagInt;
    // lastKeyDown is not consulted, so the answer does not depend on whether that key is still
    // held.
    result->payload = ASMapKeyCode(ctx->lastKey);
    return 1;
}

int ASKeyGetAscii(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    int k = ctx->lastKey;
    result->tag = ASTagInt;
    // Keys 1, 2, 14 and 15, which ASMapKeyCode turns into 37 to 40, answer 0 here; other keys
    // answer their mapped code, so 18 gives 9.
    result->payload = k == 1 || k == 2 || k == 14 || k == 15 ? 0 : ASMapKeyCode(k);
    return 1;
}

/* ---- Boolean ---- */

int ASBooleanConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[4]) { ASFreeArgs(ctx, argc, args); return 0; }
    int b = 0;
    if (argc > 0) {
        // Tags in this range count as true without a look at the payload.
        if (args[0].tag >= 64 && args[0].tag <= 127) b = 1;
        else {
            int32_t n;
            int kind = ASToNumber(ctx, args[0].payload, args[0].tag, &n);
            b = kind == ASNumNone ? 0 : kind == ASNumInt ? n != 0 : 1;
        }
    }
    ASFreeArgs(ctx, argc, args);
    // The truth value itself sits in the native pointer, NULL for false and 1 for true. Nothing is
    // allocated for it, so objectFree has no case for this kind, and native must not be followed
    // as an address.
    ZovScriptObject *o = newOf(ctx, ASKindBoolean, 4, (void *)(intptr_t)b);
    if (!o) return 0;
    result->tag = ASKindBoolean;
    result->payload = (intptr_t)o;
    return 1;
}

int ASBooleanValueOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    if (!recv || recv->tag != ASKindBoolean || !recv->payload) return 0;
    return boolResult(result, ((ZovScriptObject *)recv->payload)->native != NULL);
}

int ASBooleanToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    // Stays false for a receiver that is neither a Boolean object nor a plain truth value.
    int b = 0;
    if (recv && recv->tag == ASKindBoolean && recv->payload) b = ((ZovScriptObject *)recv->payload)->native != NULL;
    else if (recv && recv->tag == ASTagBool) b = recv->payload == 1;
    return ASTextResult(ctx, b ? "true" : "false", -1, result);
}

/* ---- Sound ---- */

static ZovScriptObject *runningClip(ASContext *ctx)
{
    // The target is read from the frame that is current at the moment of the call, so ctx->current
    // must index a valid frame.
    return ASCurrentTarget(ctx, &ctx->frames[ctx->current]);
}

// The null test matters because ctx->root can be null as well, and a missing clip must not pass
// for the root.
static int isRoot(ASContext *ctx, ZovScriptObject *clip) { return clip && clip == ctx->root; }

int ASSoundConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[9]) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovSoundTarget *st = (ZovSoundTarget *)ZovPortMalloc(sizeof *st);
    if (!st) { ASFreeArgs(ctx, argc, args); ASReportMemory(ctx); return 0; }
    // The record starts with no target and no attached sound. Export ids count from 0 up, so -1
    // marks that none is attached.
    st->global = 0;
    st->path = NULL;
    st->attached = -1;
    const ZovValue *a = argc > 0 ? &args[0] : NULL;
    if (!a || a->tag == ASTagUndefined) {
        st->global = 1;
    } else if (a->tag == ASKindClip) {
        ZovScriptObject *clip = (ZovScriptObject *)a->payload;
        // The root stands for the whole movie and sets global in place of a path. A clip that is
        // not the root and has no timeline leaves global at 0 and path NULL.
        if (isRoot(ctx, clip) || !ASClipTimeline(clip)) st->global = isRoot(ctx, clip);
        else st->path = ASTargetPath(ctx, ASClipTimeline(clip), 0);
    } else if (a->tag == ASTagString && a->payload) {
        const char *t = (const char *)a->payload;
        ZovScriptObject *cur = runningClip(ctx);
        if (ASStartsWithNoCase(t, "_root") || ASStartsWithNoCase(t, "_level0")) {
            // Steps over the 5 bytes of "_root" or the 7 of "_level0". If nothing is left, the
            // root itself is meant; for "_root.a" the rest is ".a" and the whole text is kept as
            // the path.
            const char *rest = t + (ASStartsWithNoCase(t, "_root") ? 5 : 7);
            if (!*rest) st->global = 1; else st->path = ASStrDup(t);
        } else if (!ZovPortStrCaseCmp(t, "this")) {
            if (isRoot(ctx, cur) || !ASClipTimeline(cur)) st->global = 1;
            else st->path = ASTargetPath(ctx, ASClipTimeline(cur), 0);
        } else {
            // Other texts are taken relative to the running clip: the path is the clip's own path
            // followed directly by the text. If an allocation fails, path stays NULL and the Sound
            // object is still made.
            char *base = ASClipTimeline(cur) ? ASTargetPath(ctx, ASClipTimeline(cur), 0) : ASStrDup("");
            size_t lb = base ? strlen(base) : 0, lt = strlen(t);
            st->path = base ? (char *)ZovPortMalloc(lb + lt + 1) : NULL;
            if (st->path) { memcpy(st->path, base, lb); memcpy(st->path + lb, t, lt + 1); }
            ZovPortFree(base);
        }
    }
    // t points into the arguments, so they can go only now that path holds its own copy.
    ASFreeArgs(ctx, argc, args);
    ZovScriptObject *o = newOf(ctx, ASKindSound, 9, st);
    // The record never reached an object that objectFree could clean up, so it is freed here, the
    // path first because it is reached through st.
    if (!o) { ZovPortFree(st->path); ZovPortFree(st); return 0; }
    result->tag = ASKindSound;
    result->payload = (intptr_t)o;
    return 1;
}

static ZovSoundTarget *soundOf(const ZovValue *recv)
{
    return recv && recv->tag == ASKindSound && recv->payload ? (ZovSoundTarget *)((ZovScriptObject *)recv->payload)->native : NULL;
}

int ASSoundAttachSound(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    ZovSoundTarget *st = soundOf(recv);
    ZovTimeline *root = ctx->root ? ASClipTimeline(ctx->root) : NULL;
    if (st && root && argc > 0 && args[0].tag == ASTagString && args[0].payload) {
        int id = ZovExportFind(root, (const char *)args[0].payload);
        // A name that is not exported leaves an earlier attachment in place.
        if (id >= 0) st->attached = id;
    }
    ASFreeArgs(ctx, argc, args);
    return 0;
}

int ASSoundGetVolume(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    if (!soundOf(recv)) return 0;
    result->tag = ASTagInt;
    // The volume is that of ctx->backgroundSound and not of this object, so all Sound objects read
    // the same value whatever their target.
    result->payload = ZovPortSoundGetVolume(ctx->inst, ctx->backgroundSound);
    return 1;
}

int ASSoundSetVolume(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    int32_t v;
    int numeric = argc > 0 && ASArgNumber(ctx, &args[0], ASRoundNearest, &v);
    ASFreeArgs(ctx, argc, args);
    // A negative volume is raised to 0, so -5 sets 0. No upper bound is applied here: 150 is
    // passed on as 150.
    if (soundOf(recv) && numeric) ZovPortSoundSetVolume(ctx->inst, ctx->backgroundSound, v < 0 ? 0 : v);
    return 0;
}

/* ---- Color ---- */

int ASColorConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[10]) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *target = NULL;
    if (argc > 0 && args[0].tag == ASKindClip) {
        target = (ZovScriptObject *)args[0].payload;
    } else if (argc > 0) {
        char *path = ASToString(ctx, args[0].payload, args[0].tag);
        // A path is resolved from the receiver when that is a clip, otherwise from the running
        // clip.
        ZovScriptObject *from = recv && recv->tag == ASKindClip ? (ZovScriptObject *)recv->payload : runningClip(ctx);
        if (path && from) target = ASResolveTarget(ctx, from, path);
        ZovPortFree(path);
    }
    // Without a timeline there is no placed object to tint. The Color object is still made, with a
    // null native.
    if (target && !ASClipTimeline(target)) target = NULL;
    ASFreeArgs(ctx, argc, args);
    ZovScriptObject *o = newOf(ctx, ASKindColor, 10, target);
    if (!o) return 0;
    // The Color object counts its own reference to the clip; objectFree gives it back when the
    // Color object goes.
    if (target) ASObjectAddRef(ctx, target);
    result->tag = ASKindColor;
    result->payload = (intptr_t)o;
    return 1;
}

/* The placed object a Color object tints, or null. */
static ZovObject *colorTarget(const ZovValue *recv)
{
    if (!recv || recv->tag != ASKindColor || !recv->payload) return NULL;
    // The timeline is asked for at each call and not kept, so the Color object stores no pointer
    // that could outlast it.
    ZovTimeline *t = ASClipTimeline((ZovScriptObject *)((ZovScriptObject *)recv->payload)->native);
    return t ? t->object : NULL;
}

int ASColorSetRGB(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *)
{
    int32_t v = 0;
    if (argc > 0) ASArgNumber(ctx, &args[0], ASRoundNearest, &v);
    ASFreeArgs(ctx, argc, args);
    ZovObject *o = colorTarget(recv);
    if (!o || argc == 0) return 0;
    // Zero multipliers remove the clip's own colours from channels 1 to 3, so the added colour
    // alone remains: 0xFF8000 gives adds of 255, 128 and 0. Channel 0 is left as it was.
    for (int i = 1; i < 4; ++i) o->cxform.mul[i] = 0;
    o->cxform.add[1] = (int16_t)((v >> 16) & 0xFF);
    o->cxform.add[2] = (int16_t)((v >> 8) & 0xFF);
    o->cxform.add[3] = (int16_t)(v & 0xFF);
    // Has to follow the writes above, since ASColorGetRGB looks at the flags before it reads the
    // adds.
    ZovColorTransformUpdateFlags(&o->cxform);
    ZovObjectChanged(o);
    return 0;
}

int ASColorGetRGB(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    ZovObject *o = colorTarget(recv);
    if (!o) return 0;
    const ZovColorTransform *c = &o->cxform;
    result->tag = ASTagInt;
    // With flags at 0 the answer is 0 and the adds are not read. Otherwise adds of 255, 128 and 0
    // pack into 16744448; the masks keep a negative add from spilling into the channels above it.
    result->payload = c->flags ? (c->add[1] & 0xFF) << 16 | (c->add[2] & 0xFF) << 8 | (c->add[3] & 0xFF) : 0;
    return 1;
}

/* The members this player leaves without effect: they answer undefined. */
#define AS_NO_EFFECT(name) \
    int name(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *) { ASFreeArgs(ctx, argc, args); return 0; }
AS_NO_EFFECT(ASMouseHide)
AS_NO_EFFECT(ASMouseShow)
AS_NO_EFFECT(ASSoundGetPan)
AS_NO_EFFECT(ASSoundGetTransform)
AS_NO_EFFECT(ASSoundSetPan)
AS_NO_EFFECT(ASSoundSetTransform)
AS_NO_EFFECT(ASSoundStart)
AS_NO_EFFECT(ASSoundStop)
AS_NO_EFFECT(ASColorGetTransform)
AS_NO_EFFECT(ASColorSetTransform)
#undef AS_NO_EFFECT
