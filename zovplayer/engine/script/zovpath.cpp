/* Targets, paths and variables: clip objects for timelines, the slash and dot path grammar,
 * the scope chain of plain names, the built-in global names and the movie-clip properties. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"

#include <stdio.h>
#include <string.h>

/* ---- clip objects ---- */

ZovScriptObject *ASClipObjectNew(ASContext *ctx, ZovTimeline *t)
{
    ZovScriptObject *o = ASObjectNew();
    if (!o) { ctx->outOfMemory = 1; return NULL; }
    ASObjectLink(ctx, o, ASKindClip, t);
    /* Clips inherit the MovieClip members. */
    ZovScriptObject *proto = ASClassPrototype(ctx, ASKindMovieClipClass);
    if (proto) {
        ZovValue v = {ASKindPlain, (intptr_t)proto};
        ASObjectAddRef(ctx, proto);
        ASTreeSet(ctx, &o->vars, "__proto__", &v);
    }
    return o;
}

ZovScriptObject *ASClipObject(ASContext *ctx, ZovTimeline *t)
{
    if (!t) return NULL;
    if (!t->scriptObject) t->scriptObject = ASClipObjectNew(ctx, t);   /* the timeline holds the first reference */
    return t->scriptObject;
}

ZovTimeline *ASClipTimeline(ZovScriptObject *o)
{
    return o && o->kind == ASKindClip ? (ZovTimeline *)o->native : NULL;
}

void ASClipGone(ASContext *ctx, ZovTimeline *t)
{
    ASQueueForget(ctx, t);
    /* A function defined there may live on elsewhere; called, it then has no timeline. */
    for (ASFunction *fn = ctx->functions; fn; fn = fn->nextFunction)
        if (fn->timeline == t) fn->timeline = NULL;
    ZovScriptObject *o = t->scriptObject;
    if (!o) return;
    t->scriptObject = NULL;
    o->native = NULL;
    /* A block whose clip leaves the display list while it runs ends there: its clip, and a
     * tellTarget on it, must not be used again. */
    for (int i = 1; i <= ctx->current; ++i) {
        ASFrame *f = &ctx->frames[i];
        if (f->timeline == t) f->timeline = NULL;
        if (f->blockClip == o) { f->blockClip = NULL; f->pc = f->end; }
        if (f->target == o && !f->ownsTarget) f->target = NULL;
        if (f->savedTarget == o) f->savedTarget = NULL;
    }
    if (ctx->removeAfter == o) ctx->removeAfter = NULL;
    ASObjectRelease(ctx, o);
}

ZovObject *ASClipDisplayObject(ZovTimeline *t)
{
    return t->object ? t->object : &t->display->root;
}

static ZovTimeline *parentTimeline(ZovTimeline *t)
{
    ZovObject *o = ASClipDisplayObject(t);
    if (o == &t->display->root) return NULL;
    for (ZovObject *p = o->parent; p; p = p->parent)
        if (p->timeline) return p->timeline;
    return NULL;
}

static ZovTimeline *childClip(ZovTimeline *t, const char *name)
{
    for (ZovObject *c = ASClipDisplayObject(t)->firstChild; c; c = c->next)
        if (c->timeline && c->name && ZovPortStrCaseCmp(c->name, name) == 0) return c->timeline;
    return NULL;
}

/* A member of an object along a path: child clips by instance name first, then variables. */
static ZovScriptObject *pathMember(ASContext *ctx, ZovScriptObject *o, const char *name)
{
    ZovTimeline *t = ASClipTimeline(o);
    if (t) {
        ZovTimeline *c = childClip(t, name);
        if (c) return ASClipObject(ctx, c);
    }
    ZovPropNode *n = ASFindProperty(ctx, o, name);
    if (n && n->value.tag < 128) return (ZovScriptObject *)n->value.payload;
    return NULL;
}

static ZovScriptObject *parentObject(ASContext *ctx, ZovScriptObject *o)
{
    ZovTimeline *t = ASClipTimeline(o);
    return t ? ASClipObject(ctx, parentTimeline(t)) : NULL;
}

/* Reads the next segment of a path: split at '/' and at a '.' that is not part of "..". */
static const char *nextSegment(const char *p, char *seg)
{
    int n = 0;
    while (*p && n < 127) {
        if (*p == '/') break;
        if (*p == '.') {
            if (p[1] == '.') { seg[n++] = '.'; if (n < 127) seg[n++] = '.'; p += 2; continue; }
            if (n > 0 && seg[n - 1] == '.') { seg[n++] = *p++; continue; }
            break;
        }
        seg[n++] = *p++;
    }
    seg[n] = 0;
    return p;
}

static const char *pathStart(ASContext *ctx, ZovScriptObject *start, const char *path, ZovScriptObject **cur)
{
    const char *p = path;
    *cur = start;
    if (*p == '/') { *cur = ctx->root; return p + 1; }
    static const char *const roots[] = {"_root", "_level0", "this"};
    for (int i = 0; i < 3; ++i) {
        size_t n = strlen(roots[i]);
        if (strncmp(p, roots[i], n) == 0 && (p[n] == 0 || p[n] == '/' || p[n] == '.') &&
            !(p[n] == '.' && p[n + 1] == '.')) {
            *cur = i < 2 ? ctx->root : start;
            p += n;
            if (*p == '/' || *p == '.') p++;
            return p;
        }
    }
    return p;
}

/* ".." in slash paths and "_parent" in dot paths both lead to the parent clip. */
static int isParentSegment(const char *seg) { return !strcmp(seg, "..") || !strcmp(seg, "_parent"); }

ZovScriptObject *ASResolveTarget(ASContext *ctx, ZovScriptObject *start, const char *path)
{
    if (!path) return NULL;
    ZovScriptObject *cur;
    const char *p = pathStart(ctx, start, path, &cur);
    char seg[128];
    while (*p && cur) {
        p = nextSegment(p, seg);
        if (*p == '/' || (*p == '.' && p[1] != '.')) p++;
        if (!seg[0]) continue;
        if (isParentSegment(seg)) cur = parentObject(ctx, cur);
        else cur = pathMember(ctx, cur, seg);
    }
    return cur;
}

/* ---- target paths and labels ---- */

char *ASTargetPath(ASContext *, ZovTimeline *t, int slashes)
{
    const char *names[64];
    int n = 0, level = 0;
    for (ZovTimeline *c = t; c && n < 64; c = parentTimeline(c)) {
        /* A level's root ends the path; its number starts it. */
        if (c->owner == c && c->level >= 0) {
            level = c->level;
            break;
        }
        if (!c->object) break;
        names[n++] = c->object->name ? c->object->name : "";
    }
    size_t len = 24;
    for (int i = 0; i < n; ++i) len += strlen(names[i]) + 1;
    char *out = (char *)ZovPortMalloc(len);
    if (!out) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return NULL; }
    out[0] = 0;
    if (slashes) {
        if (level > 0) snprintf(out, 24, "_level%d", level);
        if (!n) strcat(out, "/");
        for (int i = n - 1; i >= 0; --i) { strcat(out, "/"); strcat(out, names[i]); }
    } else {
        snprintf(out, 24, "_level%d", level);
        for (int i = n - 1; i >= 0; --i) { strcat(out, "."); strcat(out, names[i]); }
    }
    return out;
}

int ASLabelLookup(ZovTimeline *t, const char *name)
{
    if (!name || !t->owner->buffer) return -1;
    ZovStream s;
    ZovStreamInit(&s, t->owner->buffer, t->firstTag, 0, t->loaded);
    int frame = 0, found = -1;
    int code;
    while ((code = ZovStreamReadTagHeader(&s, t->loaded)) > 0) {
        int32_t end = s.tagEnd;
        if (code == 1) frame++;
        if (code == 43) {
            const char *label = ZovStreamString(&s);
            if (label && ZovPortStrCaseCmp(label, name) == 0) found = frame;   /* the last match wins */
        }
        s.pos = end;
        s.bitCount = 0;
    }
    return found;
}

/* ---- clip properties ---- */

static const struct { const char *name; int code; } PropertyNames[] = {
    {"_x", 0}, {"_y", 1}, {"_xscale", 2}, {"_yscale", 3}, {"_currentframe", 4},
    {"_totalframes", 5}, {"_alpha", 6}, {"_visible", 7}, {"_width", 8}, {"_height", 9},
    {"_rotation", 10}, {"_target", 11}, {"_framesloaded", 12}, {"_name", 13},
    {"_droptarget", 14}, {"_url", 15}, {"_highquality", 16}, {"_focusrect", 17},
    {"_soundbuftime", 18}, {"_quality", 19}, {"_xmouse", 20}, {"_ymouse", 21}};

int ASPropertyCode(const char *name)
{
    if (!name || name[0] != '_') return -1;
    for (size_t i = 0; i < sizeof PropertyNames / sizeof PropertyNames[0]; ++i)
        if (ZovPortStrCaseCmp(PropertyNames[i].name, name) == 0) return PropertyNames[i].code;
    return -1;
}

static int twipsToNumber(int32_t twips, ZovValue *out)
{
    if (twips % 20 == 0) { out->tag = ASTagInt; out->payload = twips / 20; }
    else { out->tag = ASTagFixed; out->payload = ZovFixedDiv(twips << 8, 20 << 8) ; }
    return 1;
}

int ASGetClipProperty(ASContext *ctx, ZovTimeline *t, int code, ZovValue *out)
{
    out->tag = ASTagUndefined;
    out->payload = 0;
    ZovObject *o = ASClipDisplayObject(t);
    switch (code) {
    case 0: return twipsToNumber(o->matrix.tx, out);
    case 1: return twipsToNumber(o->matrix.ty, out);
    case 2: case 3: {
        int32_t len = code == 2 ? ZovVectorLength(o->matrix.a, o->matrix.b) : ZovVectorLength(o->matrix.c, o->matrix.d);
        out->tag = ASTagFixed;
        out->payload = (int32_t)(len * 100);
        return 1;
    }
    case 4: out->tag = ASTagInt; out->payload = t->frame + 1; return 1;
    case 5: out->tag = ASTagInt; out->payload = t->frameCount; return 1;
    case 6: out->tag = ASTagInt; out->payload = o->cxform.mul[0] * 100 / 256; return 1;
    case 7: out->tag = ASTagBool; out->payload = o->visible ? 1 : 0; return 1;
    case 8: case 9: {
        ZovRect b;
        ZovClipBounds(o, &b);
        if (ZovRectIsEmpty(&b)) { out->tag = ASTagInt; out->payload = 0; return 1; }
        int32_t size = code == 8 ? b.xmax - b.xmin : b.ymax - b.ymin;
        out->tag = ASTagFixed;
        out->payload = ZovFixedDiv(size, 20);
        return 1;
    }
    case 10: out->tag = ASTagFixed; out->payload = ZovFixedAtan2(o->matrix.b, o->matrix.a, 16, 16); return 1;
    case 11: {
        char *p = ASTargetPath(ctx, t, 1);
        if (!p) return 0;
        out->tag = ASTagString;
        out->payload = (intptr_t)p;
        return 1;
    }
    case 12: {
        int n = t->frameCount;
        if (t->owner == t && t->framesLoaded < n) n = t->framesLoaded;
        out->tag = ASTagInt;
        out->payload = n;
        return 1;
    }
    case 13: {
        char *p = ASStrDup(o->name ? o->name : "");
        if (!p) return 0;
        out->tag = ASTagString;
        out->payload = (intptr_t)p;
        return 1;
    }
    case 19: {
        static const char *const q[3] = {"LOW", "MEDIUM", "HIGH"};
        int quality = t->display->quality;
        char *p = ASStrDup(q[quality < 0 || quality > 2 ? 2 : quality]);
        if (!p) return 0;
        out->tag = ASTagString;
        out->payload = (intptr_t)p;
        return 1;
    }
    default: return 0;
    }
}

/* A number value as 16.16; 0 when the value is no number. */
static int fixedOf(ASContext *ctx, ZovValue *v, int32_t *out)
{
    int32_t n;
    int kind = ASToNumber(ctx, v->payload, v->tag, &n);
    if (kind == ASNumInt) { *out = (int32_t)((uint32_t)n << 16); return 1; }
    if (kind == ASNumFixed) { *out = n; return 1; }
    return 0;
}

void ASSetClipProperty(ASContext *ctx, ZovTimeline *t, int code, ZovValue *v)
{
    ZovObject *o = ASClipDisplayObject(t);
    int32_t f = 0;
    int changed = 0;
    if (o == &t->display->root && code != 19) { ASValueFree(ctx, v); return; }
    switch (code) {
    case 0: case 1: {
        if (!fixedOf(ctx, v, &f)) break;
        int32_t twips = ZovFixedMulHigh(f, 20 << 16);
        int32_t *slot = code == 0 ? &o->matrix.tx : &o->matrix.ty;
        if (*slot != twips) { *slot = twips; changed = 1; }
        break;
    }
    case 2: case 3: {
        if (!fixedOf(ctx, v, &f)) break;
        int32_t s = ZovFixedDiv(f, 100 << 16);
        int32_t cur = code == 2 ? ZovVectorLength(o->matrix.a, o->matrix.b) : ZovVectorLength(o->matrix.c, o->matrix.d);
        if (s - cur < 17 && cur - s < 17) break;
        if (code == 2) {
            int32_t g = ZovFixedAtan2(o->matrix.b, o->matrix.a, 16, 16);
            o->matrix.a = ZovFixedMul(s, ZovFixedCos(g, 16, 16));
            o->matrix.b = ZovFixedMul(s, ZovFixedSin(g, 16, 16));
        } else {
            int32_t g = ZovFixedAtan2(o->matrix.c, o->matrix.d, 16, 16);
            o->matrix.c = ZovFixedMul(s, ZovFixedSin(g, 16, 16));
            o->matrix.d = ZovFixedMul(s, ZovFixedCos(g, 16, 16));
        }
        changed = 1;
        break;
    }
    case 6: {
        if (!fixedOf(ctx, v, &f)) break;
        int16_t mul = (int16_t)((ZovFixedMul(f, 167773) + 1024) >> 16);
        if (o->cxform.mul[0] != mul) {
            o->cxform.mul[0] = mul;
            ZovColorTransformUpdateFlags(&o->cxform);
            changed = 1;
        }
        break;
    }
    case 7: {
        int32_t n;
        int kind = ASToNumber(ctx, v->payload, v->tag, &n);
        int visible = (kind == ASNumInt || kind == ASNumFixed) && n != 0;
        if (visible != o->visible) { o->visible = visible; changed = 1; }
        break;
    }
    case 10: {
        if (!fixedOf(ctx, v, &f)) break;
        int32_t sx = ZovVectorLength(o->matrix.a, o->matrix.b), sy = ZovVectorLength(o->matrix.c, o->matrix.d);
        int32_t w = ZovFixedAtan2(o->matrix.b, o->matrix.a, 16, 16);
        int32_t k = ZovFixedAtan2(-o->matrix.c, o->matrix.d, 16, 16);
        ZovMatrix m = o->matrix;
        m.a = ZovFixedMul(sx, ZovFixedCos(f, 16, 16));
        m.b = ZovFixedMul(sx, ZovFixedSin(f, 16, 16));
        m.c = -ZovFixedMul(sy, ZovFixedSin(k + f - w, 16, 16));
        m.d = ZovFixedMul(sy, ZovFixedCos(k + f - w, 16, 16));
        if (!ZovMatrixEqual(&m, &o->matrix)) { o->matrix = m; changed = 1; }
        break;
    }
    case 13:
        if (v->tag == ASTagString && v->payload && *(const char *)v->payload) {
            ZovPortFree(o->name);
            o->name = (char *)v->payload;
            v->tag = ASTagUndefined;
            v->payload = 0;
        }
        break;
    case 19:
        if (v->tag == ASTagString && v->payload) {
            const char *q = (const char *)v->payload;
            int quality = ZovPortStrCaseCmp(q, "LOW") == 0 ? 0 : ZovPortStrCaseCmp(q, "MEDIUM") == 0 ? 1
                        : ZovPortStrCaseCmp(q, "HIGH") == 0 || ZovPortStrCaseCmp(q, "BEST") == 0 ? 2 : -1;
            if (quality >= 0 && ctx->inst) ZovSetQuality(ctx->inst, quality);
        }
        break;
    case 8: case 9: {
        if (!fixedOf(ctx, v, &f) || f < 0) break;
        ZovRect b;
        ZovClipBounds(o, &b);
        if (ZovRectIsEmpty(&b)) break;
        int32_t cur = ZovFixedDiv(code == 8 ? b.xmax - b.xmin : b.ymax - b.ymin, 20);
        if (cur <= 0 || (f - cur < 17 && cur - f < 17)) break;
        int32_t k = ZovFixedDiv(f, cur);
        if (code == 8) {
            o->matrix.a = ZovFixedMul(o->matrix.a, k);
            o->matrix.b = ZovFixedMul(o->matrix.b, k);
        } else {
            o->matrix.c = ZovFixedMul(o->matrix.c, k);
            o->matrix.d = ZovFixedMul(o->matrix.d, k);
        }
        changed = 1;
        break;
    }
    default: break;
    }
    if (changed) {
        /* Visibility is the one property a frame may still change after a script set it. */
        if (code != 7) o->scriptControlled = 1;
        ZovObjectChanged(o);
    }
    ASValueFree(ctx, v);
}

/* ---- variables ---- */

static int isPathName(const char *name) { return strchr(name, '.') || strchr(name, '/'); }

ZovPropNode *ASFindVariable(ASContext *ctx, const char *name, int ownOnly)
{
    ASFrame *f = &ctx->frames[ctx->current];
    int s = f->state, saved = f->savedState;
    if (s == ASStateFunction || s == ASStateConstructor ||
        ((s == ASStateTell || s == ASStateWith) && saved == ASStateFunction) ||
        (s == ASStateTell && saved == ASStateConstructor)) {
        ZovPropNode *n = ASTreeFind(f->locals, name);
        if (n) return n;
        if (f->activation && (n = ASTreeFind(f->activation->vars, name))) return n;
    }
    if ((s == ASStateFunction || s == ASStateTell || s == ASStateWith) && f->target) {
        ZovPropNode *n = ownOnly ? ASFindOwnProperty(f->target, name) : ASFindProperty(ctx, f->target, name);
        if (n) return n;
        if (s == ASStateTell) return NULL;
        if (s == ASStateFunction && f->target->kind == ASKindClip) return NULL;
    }
    if (!f->blockClip) return NULL;
    return ownOnly ? ASFindOwnProperty(f->blockClip, name) : ASFindProperty(ctx, f->blockClip, name);
}

static ZovScriptObject *builtInName(ASContext *ctx, const char *name)
{
    ASFrame *f = &ctx->frames[ctx->current];
    if (!strcmp(name, "_root") || !strcmp(name, "_level0")) return ctx->root;
    if (!strcmp(name, "this")) return f->state == ASStateConstructor ? f->target : f->blockClip;
    if (!strcmp(name, "_parent")) {
        ZovScriptObject *base = f->blockClip;
        if (f->state == ASStateTell || (f->state == ASStateFunction && f->target && f->target->kind == ASKindClip))
            base = f->target;
        return parentObject(ctx, base);
    }
    if (!strcmp(name, "arguments")) return f->activation;
    /* Mouse and MovieClip have no global name. */
    static const char *const classes[] = {"Object", "String", "Array", "Number", "Boolean", "Math",
                                          "Key", "", "", "Sound", "Color", "", "Date"};
    for (int i = 0; i < 13; ++i)
        if (classes[i][0] && ZovPortStrCaseCmp(classes[i], name) == 0) return ctx->classes[i];
    return NULL;
}

/* Walks a dotted or slashed variable path: 1 with *node when it ends on a value; 0 with the
 * owner and last name where the variable would be created. */
static int resolveVariablePath(ASContext *ctx, ZovScriptObject *start, const char *path,
                               ZovPropNode **node, char *last, ZovScriptObject **owner)
{
    ZovScriptObject *cur;
    const char *p = pathStart(ctx, start, path, &cur);
    *node = NULL;
    *owner = cur;
    last[0] = 0;
    while (*p) {
        p = nextSegment(p, last);
        if (*p == '/' || (*p == '.' && p[1] != '.')) p++;
        if (!last[0]) continue;
        *owner = cur;
        if (!cur) return 0;
        if (isParentSegment(last)) {
            cur = parentObject(ctx, cur);
            if (!cur) return 0;
            continue;
        }
        ZovPropNode *n = ASTreeFind(cur->vars, last);
        if (!n) {
            ZovTimeline *t = ASClipTimeline(cur);
            ZovTimeline *c = t ? childClip(t, last) : NULL;
            if (c && *p) { cur = ASClipObject(ctx, c); continue; }
            if (c) { *node = NULL; return 0; }
            return 0;
        }
        *node = n;
        if (n->value.tag >= 128 || !n->value.payload) return 1;
        if (*p) cur = (ZovScriptObject *)n->value.payload;
    }
    return 1;
}

static void pushCopy(ASContext *ctx, const ZovValue *v)
{
    if (v->tag == ASKindClip && !ASClipTimeline((ZovScriptObject *)v->payload)) {
        ASPush(ctx, 0, ASTagUndefined);
        return;
    }
    ZovValue c;
    ASValueCopy(ctx, v, &c);
    ASPushValue(ctx, &c);
}

static void pushProperty(ASContext *ctx, ZovScriptObject *owner, int code)
{
    ZovTimeline *t = ASClipTimeline(owner);
    ZovValue v = {ASTagUndefined, 0};
    if (t) ASGetClipProperty(ctx, t, code, &v);
    ASPushValue(ctx, &v);
}

/* The clip a "path:name" text names before its colon. */
static ZovScriptObject *colonOwner(ASContext *ctx, ZovScriptObject *start, const char *name, const char *colon)
{
    char *path = ASStrNDup(name, (int)(colon - name));
    ZovScriptObject *owner = path ? ASResolveTarget(ctx, start, path) : NULL;
    ZovPortFree(path);
    return owner;
}

void ASGetVariable(ASContext *ctx, const char *name)
{
    ASFrame *f = &ctx->frames[ctx->current];
    ZovScriptObject *target = ASCurrentTarget(ctx, f);
    if (!name) { ASPush(ctx, 0, ASTagUndefined); return; }
    if (ZovPortStrCaseCmp(name, "NaN") == 0) { ASPush(ctx, 0, ASTagNaN); return; }
    const char *colon = strchr(name, ':');
    if (colon) {
        ZovScriptObject *owner = colonOwner(ctx, target, name, colon);
        const char *var = colon + 1;
        if (!owner) { ASPush(ctx, 0, ASTagUndefined); return; }
        int code = ASPropertyCode(var);
        if (code >= 0) { pushProperty(ctx, owner, code); return; }
        ZovPropNode *n = ASFindProperty(ctx, owner, var);
        if (n) pushCopy(ctx, &n->value); else ASPush(ctx, 0, ASTagUndefined);
        return;
    }
    if (isPathName(name)) {
        ZovPropNode *n;
        ZovScriptObject *owner;
        char last[128];
        if (resolveVariablePath(ctx, target, name, &n, last, &owner) && n) { pushCopy(ctx, &n->value); return; }
        /* A path that names a clip gives the clip. */
        ZovScriptObject *clip = ASResolveTarget(ctx, target, name);
        if (clip) { ZovValue v = {clip->kind, (intptr_t)clip}; pushCopy(ctx, &v); return; }
        ASPush(ctx, 0, ASTagUndefined);
        return;
    }
    int code = ASPropertyCode(name);
    if (code >= 0) { pushProperty(ctx, target, code); return; }
    ZovPropNode *n = ASFindVariable(ctx, name, 0);
    if (n) { pushCopy(ctx, &n->value); return; }
    /* A plain name may be a child clip's instance name. */
    ZovTimeline *tt = ASClipTimeline(target);
    ZovTimeline *child = tt ? childClip(tt, name) : NULL;
    if (child) {
        ZovScriptObject *co = ASClipObject(ctx, child);
        if (co) { ZovValue v = {co->kind, (intptr_t)co}; pushCopy(ctx, &v); return; }
    }
    ZovScriptObject *b = builtInName(ctx, name);
    if (b) { ZovValue v = {b->kind, (intptr_t)b}; pushCopy(ctx, &v); return; }
    /* The phone's capabilities are the last place a name is looked for. */
    ZovValue cap;
    if (ASGetCapability(ctx, name, &cap)) { ASPushValue(ctx, &cap); return; }
    ASPush(ctx, 0, ASTagUndefined);
}

void ASSetVariable(ASContext *ctx, const char *name, ZovValue *v)
{
    ASFrame *f = &ctx->frames[ctx->current];
    ZovScriptObject *target = ASCurrentTarget(ctx, f);
    if (!name || !*name) { ASValueFree(ctx, v); return; }
    const char *colon = strchr(name, ':');
    if (colon) {
        ZovScriptObject *owner = colonOwner(ctx, target, name, colon);
        const char *var = colon + 1;
        if (!owner) { ASValueFree(ctx, v); return; }
        int code = ASPropertyCode(var);
        if (code >= 0 && ASClipTimeline(owner)) { ASSetClipProperty(ctx, ASClipTimeline(owner), code, v); return; }
        ASObjectSetProperty(ctx, owner, var, v);
        return;
    }
    if (isPathName(name)) {
        ZovPropNode *n;
        ZovScriptObject *owner;
        char last[128];
        int found = resolveVariablePath(ctx, target, name, &n, last, &owner);
        if (found && n) {
            ZovValue old = n->value;
            n->value = *v;
            ASValueFree(ctx, &old);
            return;
        }
        if (!owner || !last[0]) { ASValueFree(ctx, v); return; }
        int code = ASPropertyCode(last);
        if (code >= 0 && ASClipTimeline(owner)) { ASSetClipProperty(ctx, ASClipTimeline(owner), code, v); return; }
        ASObjectSetProperty(ctx, owner, last, v);
        return;
    }
    int code = ASPropertyCode(name);
    if (code >= 0 && ASClipTimeline(target)) { ASSetClipProperty(ctx, ASClipTimeline(target), code, v); return; }
    ZovPropNode *n = ASFindVariable(ctx, name, 0);
    if (n && n->value.tag != ASKindClip && v->tag != ASKindClip) {
        ZovValue old = n->value;
        n->value = *v;
        ASValueFree(ctx, &old);
        return;
    }
    if (!target) { ASValueFree(ctx, v); return; }
    if (n) ASTreeDelete(ctx, &target->vars, name);
    ASObjectSetProperty(ctx, target, name, v);
}

/* ---- variables of edit-text fields ---- */

int ASFieldVariableText(ASContext *ctx, ZovTimeline *clip, const char *name, char **text)
{
    *text = NULL;
    ZovScriptObject *start = ASClipObject(ctx, clip);
    if (!start || !name || !*name) return 0;
    ZovPropNode *n;
    ZovScriptObject *owner;
    char last[128];
    if (!resolveVariablePath(ctx, start, name, &n, last, &owner) || !n || n->value.tag == ASKindClip) return 0;
    char *t = ASToString(ctx, n->value.payload, n->value.tag);
    *text = t ? t : ASStrDup("");
    return *text != NULL;
}

void ASSetVariablePath(ASContext *ctx, ZovTimeline *clip, const char *name, const char *text)
{
    ZovScriptObject *start = ASClipObject(ctx, clip);
    if (!start || !name || !*name) return;
    ZovValue v = {ASTagString, (intptr_t)ASStrDup(text ? text : "")};
    if (!v.payload) { ASReportMemory(ctx); return; }
    ZovPropNode *n;
    ZovScriptObject *owner;
    char last[128];
    if (resolveVariablePath(ctx, start, name, &n, last, &owner) && n && n->value.tag != ASKindClip) {
        ZovValue old = n->value;
        n->value = v;
        ASValueFree(ctx, &old);
        return;
    }
    if (!owner || !last[0]) { ASValueFree(ctx, &v); return; }
    ASObjectSetProperty(ctx, owner, last, &v);
}
