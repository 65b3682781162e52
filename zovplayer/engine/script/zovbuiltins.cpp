/* Built-in classes: the class objects, their prototypes and one native function object per
 * method; the Object and Number routines and the helpers the other classes' routines share.
 * Methods whose routines are not there give undefined. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <string.h>

// Releases what each value holds but not the array, which belongs to the caller; in ASCallNative
// it is a local buffer on the C stack.
void ASFreeArgs(ASContext *ctx, int argc, ZovValue *args)
{
    for (int i = 0; i < argc; ++i) ASValueFree(ctx, &args[i]);
}

static void freeArgs(ASContext *ctx, int argc, ZovValue *args) { ASFreeArgs(ctx, argc, args); }

// Folds only the ASCII letters A to Z. A text shorter than the prefix needs no length check: its
// terminating zero differs from the next prefix character, so the loop returns 0 before reading
// further. An empty prefix matches every text.
int ASStartsWithNoCase(const char *s, const char *prefix)
{
    for (; *prefix; ++s, ++prefix) {
        char a = *s >= 'A' && *s <= 'Z' ? (char)(*s + 32) : *s;
        char b = *prefix >= 'A' && *prefix <= 'Z' ? (char)(*prefix + 32) : *prefix;
        if (a != b) return 0;
    }
    return 1;
}

void ASReportMemory(ASContext *ctx)
{
    ctx->outOfMemory = 1;
    ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent);
}

// Gives a routine a copy of the text as its result. A negative length means the text ends at its
// zero byte; otherwise exactly that many bytes are wanted. On a 0 return the result is left
// untouched, and ASCallNative then answers undefined.
int ASTextResult(ASContext *ctx, const char *text, int length, ZovValue *result)
{
    size_t n = length < 0 ? strlen(text) : (size_t)length;
    // The charge counts the terminator too and comes before the allocation, so text that is
    // refused here is never copied.
    if (!ASTextCharge(ctx, n + 1)) return 0;
    char *t = ASStrNDup(text, (int)n);
    if (!t) { ASReportMemory(ctx); return 0; }
    result->tag = ASTagString;
    result->payload = (intptr_t)t;
    return 1;
}

// Turns an argument into a whole number, with 16.16 fixed-point values rounded as asked. For -1.5,
// held as -98304, nearest gives (-98304 + 32768) >> 16 = -1, floor gives -2 and the remaining
// mode, which cuts toward zero, gives -1. A value that is neither int nor fixed returns 0 and
// leaves 0 in out.
int ASArgNumber(ASContext *ctx, const ZovValue *v, int rounding, int32_t *out)
{
    int32_t n;
    int kind = ASToNumber(ctx, v->payload, v->tag, &n);
    *out = 0;
    if (kind == ASNumInt) { *out = n; return 1; }
    if (kind != ASNumFixed) return 0;
    // The sum is widened to 64 bits because adding a half to a value near the top of the int32
    // range would overflow. Halves go upward: 2.5 is 163840, plus 32768 is 196608, which shifts to
    // 3.
    if (rounding == ASRoundNearest) *out = (int32_t)(((int64_t)n + 0x8000) >> 16);
    else if (rounding == ASRoundFloor) *out = n >> 16;
    else *out = n >= 0 ? n >> 16 : -((-(int64_t)n) >> 16);
    return 1;
}

// Gives NULL while the class is not registered or its "prototype" member is not an object; tags
// below 128 mark payloads that point to script objects. The pointer is borrowed: no reference is
// added, so a caller that stores it must take its own, as linkProto does.
ZovScriptObject *ASClassPrototype(ASContext *ctx, int classId)
{
    ZovScriptObject *c = ctx->classes[classId];
    ZovPropNode *n = c ? ASTreeFind(c->vars, "prototype") : NULL;
    return n && n->value.tag < 128 ? (ZovScriptObject *)n->value.payload : NULL;
}

/* Links an object to a prototype through a "__proto__" member. */
static void linkProto(ASContext *ctx, ZovScriptObject *o, ZovScriptObject *proto)
{
    // Having no prototype is normal here: Object's own prototype is linked before any class is
    // registered.
    if (!proto) return;
    ZovValue v = {ASKindPlain, (intptr_t)proto};
    // The new member holds a reference of its own, separate from the one the class's "prototype"
    // member has.
    ASObjectAddRef(ctx, proto);
    ASTreeSet(ctx, &o->vars, "__proto__", &v);
}

// Wraps a number in an object whose native data is a separately allocated value record. The tag is
// stored beside the number because the same bits mean different things as int and as fixed: 65536
// is 65536 in one and 1.0 in the other.
static int numberObject(ASContext *ctx, int tag, int32_t n, ZovValue *result)
{
    ZovValue *rec = (ZovValue *)ZovPortMalloc(sizeof *rec);
    ZovScriptObject *o = rec ? ASObjectNew() : NULL;
    // Neither half is of use alone, so a record whose object could not be made is given back
    // before failing.
    if (!o) { ZovPortFree(rec); ctx->outOfMemory = 1; return 0; }
    rec->tag = tag;
    rec->payload = n;
    ASObjectLink(ctx, o, ASKindNumber, rec);
    linkProto(ctx, o, ASClassPrototype(ctx, ASKindNumberClass));
    result->tag = ASKindNumber;
    result->payload = (intptr_t)o;
    return 1;
}

// Uses the first argument only; none gives 0, and one that converts to neither int nor fixed gives
// NaN. The arguments are freed on each path, as ASCallNative leaves that to the routine it runs.
int ASNumberConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[ASKindNumberClass]) { freeArgs(ctx, argc, args); return 0; }
    int tag = ASTagInt;
    int32_t n = 0;
    if (argc > 0) {
        int kind = ASToNumber(ctx, args[0].payload, args[0].tag, &n);
        tag = kind == ASNumInt ? ASTagInt : kind == ASNumFixed ? ASTagFixed : ASTagNaN;
        // NaN is carried by the tag alone, so the number beside it is set to a known 0.
        if (tag == ASTagNaN) n = 0;
    }
    // The arguments can go only now, because the conversion above reads the first one's payload,
    // which may be text.
    freeArgs(ctx, argc, args);
    return numberObject(ctx, tag, n, result);
}

// Gives a new plain object for a missing or undefined argument, a Number object for a number, and
// otherwise the argument itself. The result owns what it holds in all three cases.
int ASObjectConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[0]) { freeArgs(ctx, argc, args); return 0; }
    if (argc == 0 || args[0].tag == ASTagUndefined) {
        freeArgs(ctx, argc, args);
        ZovScriptObject *o = ASObjectNew();
        if (!o) { ctx->outOfMemory = 1; return 0; }
        ASObjectLink(ctx, o, ASKindPlain, NULL);
        linkProto(ctx, o, ASClassPrototype(ctx, 0));
        result->tag = ASKindPlain;
        result->payload = (intptr_t)o;
        return 1;
    }
    // The arguments pass on unfreed: ASNumberConstruct reads and frees them itself, and freeing
    // them here as well would release them twice.
    if (args[0].tag == ASTagInt || args[0].tag == ASTagFixed) return ASNumberConstruct(ctx, recv, argc, args, result);
    /* Objects, NaN and the values whose classes come later are handed back as they are. */
    *result = args[0];
    // The result has taken over this value, so its slot is blanked before the arguments are freed.
    // Without that the returned value would be released at once.
    args[0].tag = ASTagUndefined;
    args[0].payload = 0;
    freeArgs(ctx, argc, args);
    return 1;
}

// Unlike ASTextResult, this copies without charging the text through ASTextCharge, and a failed
// copy only sets the outOfMemory flag without reporting an error.
static int textResult(ASContext *ctx, const char *text, ZovValue *result)
{
    char *t = ASStrDup(text);
    if (!t) { ctx->outOfMemory = 1; return 0; }
    result->tag = ASTagString;
    result->payload = (intptr_t)t;
    return 1;
}

// Clips and plain objects share one fixed text, and a String object gives a copy of the text its
// native pointer holds, or "" when that pointer is NULL. Other receivers give undefined, which
// counts as success here.
int ASObjectToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    freeArgs(ctx, argc, args);
    if (recv && (recv->tag == ASKindClip || recv->tag == ASKindPlain)) return textResult(ctx, "[object Object]", result);
    if (recv && recv->tag == ASKindString) {
        const char *t = (const char *)((ZovScriptObject *)recv->payload)->native;
        return textResult(ctx, t ? t : "", result);
    }
    result->tag = ASTagUndefined;
    result->payload = 0;
    return 1;
}

// Arrays, plain objects and clips answer themselves through ASValueCopy, so that the result is a
// value of its own beside the receiver. A String object is unwrapped to primitive text instead.
int ASObjectValueOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    freeArgs(ctx, argc, args);
    if (recv && (recv->tag == ASKindArray || recv->tag == ASKindPlain || recv->tag == ASKindClip)) {
        ASValueCopy(ctx, recv, result);
        return 1;
    }
    if (recv && recv->tag == ASKindString) {
        const char *t = (const char *)((ZovScriptObject *)recv->payload)->native;
        return textResult(ctx, t ? t : "", result);
    }
    result->tag = ASTagUndefined;
    result->payload = 0;
    return 1;
}

/* The number a receiver stands for: a Number object's wrapped value or a primitive. */
static void receiverNumber(const ZovValue *recv, int *tag, int32_t *n)
{
    *tag = ASTagUndefined;
    *n = 0;
    // Without a receiver the tag stays undefined and the number 0.
    if (!recv) return;
    if (recv->tag == ASKindNumber) {
        // This is the record numberObject made; its tag tells whether the number is int, fixed or
        // NaN.
        const ZovValue *w = (const ZovValue *)((ZovScriptObject *)recv->payload)->native;
        if (w) { *tag = w->tag; *n = (int32_t)w->payload; }
        return;
    }
    *tag = recv->tag;
    *n = (int32_t)recv->payload;
}

// Writes the receiver's number as text. Radix 10 goes through ASToString and keeps fractions,
// radix 2, 8 and 16 are written here from the whole part, and another radix gives "".
int ASNumberToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    int tag;
    int32_t n, radix = 10;
    receiverNumber(recv, &tag, &n);
    // The radix is read before the arguments are freed, and falls back to 10 when ASToNumber
    // answers ASNumNone.
    if (argc > 0 && ASToNumber(ctx, args[0].payload, args[0].tag, &radix) == ASNumNone) radix = 10;
    freeArgs(ctx, argc, args);
    if (tag == ASTagNaN) return textResult(ctx, radix == 10 ? "NaN" : "0", result);
    // The two ends of the int32 range stand for the infinities, whichever number tag is set.
    // Testing them first also means that the negations further down never meet the one value that
    // has no positive counterpart.
    if (n == (int32_t)0x80000000) return textResult(ctx, radix == 10 ? "-Infinity" : "0", result);
    if (n == 0x7FFFFFFF) return textResult(ctx, radix == 10 ? "Infinity" : "0", result);
    if (radix == 10) {
        char *t = ASToString(ctx, n, tag == ASTagFixed ? ASTagFixed : ASTagInt);
        if (!t) return 0;
        result->tag = ASTagString;
        result->payload = (intptr_t)t;
        return 1;
    }
    if (radix != 2 && radix != 8 && radix != 16) return textResult(ctx, "", result);
    // Cuts a fixed value toward zero. -2.5 is -163840, and -(163840 >> 16) gives -2, where
    // shifting the negative number directly would give -3.
    if (tag == ASTagFixed) n = n >= 0 ? n >> 16 : -((-n) >> 16);
    // Room for the longest case: 32 binary digits, a sign and the terminator.
    char buf[34];
    int pos = 33;
    buf[pos] = 0;
    // The digits are taken from an unsigned magnitude, so the remainders below are never negative;
    // the sign is added at the end.
    uint32_t m = n < 0 ? 0u - (uint32_t)n : (uint32_t)n;
    // Fills the buffer from the end backwards, lowest digit first. 255 in radix 16 gives 'f' for
    // 255 % 16 = 15, then 'f' for the remaining 15, so "ff". Testing after the step lets 0 still
    // produce one digit.
    do { buf[--pos] = "0123456789abcdef"[m % (uint32_t)radix]; m /= (uint32_t)radix; } while (m);
    if (n < 0) buf[--pos] = '-';
    return textResult(ctx, buf + pos, result);
}

// Accepts only Number objects; for another receiver the 0 return makes ASCallNative answer
// undefined. The wrapped tag is passed on, so NaN and fixed values keep their type.
int ASNumberValueOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    freeArgs(ctx, argc, args);
    if (!recv || recv->tag != ASKindNumber) return 0;
    int tag;
    int32_t n;
    receiverNumber(recv, &tag, &n);
    result->tag = tag;
    result->payload = n;
    return 1;
}

// One row of a class's method table. The row with a NULL name ends the table; a NULL routine does
// not, and still yields a member that scripts can find.
typedef struct {
    const char *name;
    ASNative routine;
} Member;

static const Member ObjectMembers[] = {{"toString", ASObjectToString}, {"valueOf", ASObjectValueOf}, {NULL, NULL}};
static const Member NumberMembers[] = {{"toString", ASNumberToString}, {"valueOf", ASNumberValueOf}, {NULL, NULL}};
static const Member MovieClipMembers[] = {
    {"attachMovie", ASClipAttach}, {"duplicateMovieClip", ASClipDuplicate}, {"getBounds", ASClipGetBounds}, {"getBytesLoaded", ASClipGetBytesLoaded},
    {"getBytesTotal", ASClipGetBytesTotal}, {"gotoAndPlay", ASClipGotoAndPlay}, {"gotoAndStop", ASClipGotoAndStop}, {"hitTest", ASClipHitTest},
    {"nextFrame", ASClipNextFrame}, {"play", ASClipPlay}, {"prevFrame", ASClipPrevFrame}, {"removeMovieClip", ASClipRemove}, {"startDrag", ASClipStartDrag},
    {"stop", ASClipStop}, {"stopDrag", ASClipStopDrag}, {"getURL", NULL}, {"globalToLocal", NULL}, {"loadMovie", NULL},
    {"loadVariables", NULL}, {"localToGlobal", NULL}, {"swapDepths", NULL}, {"uploadMovie", NULL}, {NULL, NULL}};
static const Member ArrayMembers[] = {
    {"concat", ASArrayConcat}, {"join", ASArrayJoin}, {"pop", ASArrayPop}, {"push", ASArrayPush},
    {"reverse", ASArrayReverse}, {"shift", ASArrayShift}, {"slice", ASArraySlice}, {"sort", ASArraySort},
    {"splice", ASArraySplice}, {"toString", ASArrayToString}, {"unshift", ASArrayUnshift}, {NULL, NULL}};
// The routines are NULL here because addMembers asks ASMathRoutine for each one by its name.
static const Member MathMembers[] = {
    {"abs", NULL}, {"acos", NULL}, {"asin", NULL}, {"atan", NULL}, {"atan2", NULL}, {"ceil", NULL},
    {"cos", NULL}, {"exp", NULL}, {"floor", NULL}, {"log", NULL}, {"max", NULL}, {"min", NULL},
    {"pow", NULL}, {"random", NULL}, {"round", NULL}, {"sin", NULL}, {"sqrt", NULL}, {"tan", NULL}, {NULL, NULL}};
static const Member StringMembers[] = {
    {"charAt", ASStringCharAt}, {"charCodeAt", ASStringCharCodeAt}, {"concat", ASStringConcat},
    {"fromCharCode", ASStringFromCharCode}, {"indexOf", ASStringIndexOf}, {"lastIndexOf", ASStringLastIndexOf},
    {"slice", ASStringSlice}, {"split", ASStringSplit}, {"substr", ASStringSubstr}, {"substring", ASStringSubstring},
    {"toLowerCase", ASStringToLowerCase}, {"toUpperCase", ASStringToUpperCase}, {NULL, NULL}};
static const Member KeyMembers[] = {{"getAscii", ASKeyGetAscii}, {"getCode", ASKeyGetCode}, {"isDown", ASKeyIsDown}, {"isToggled", NULL}, {NULL, NULL}};
static const Member MouseMembers[] = {{"hide", ASMouseHide}, {"show", ASMouseShow}, {NULL, NULL}};
static const Member BooleanMembers[] = {{"toString", ASBooleanToString}, {"valueOf", ASBooleanValueOf}, {NULL, NULL}};
static const Member SoundMembers[] = {
    {"attachSound", ASSoundAttachSound}, {"getPan", ASSoundGetPan}, {"getTransform", ASSoundGetTransform}, {"getVolume", ASSoundGetVolume}, {"setPan", ASSoundSetPan},
    {"setTransform", ASSoundSetTransform}, {"setVolume", ASSoundSetVolume}, {"start", ASSoundStart}, {"stop", ASSoundStop}, {NULL, NULL}};
static const Member ColorMembers[] = {{"getRGB", ASColorGetRGB}, {"getTransform", ASColorGetTransform}, {"setRGB", ASColorSetRGB}, {"setTransform", ASColorSetTransform}, {NULL, NULL}};
static const Member DateMembers[] = {
    {"getDate", ASDateGetDate}, {"getDay", ASDateGetDay}, {"getFullYear", ASDateGetFullYear}, {"getHours", ASDateGetHours}, {"getMilliseconds", ASDateGetMilliseconds},
    {"getMinutes", ASDateGetMinutes}, {"getMonth", ASDateGetMonth}, {"getSeconds", ASDateGetSeconds}, {"getTime", ASDateGetTime}, {"getTimezoneOffset", ASDateGetTimezoneOffset},
    {"getUTCDate", ASDateGetUTCDate}, {"getUTCDay", ASDateGetUTCDay}, {"getUTCFullYear", ASDateGetUTCFullYear}, {"getUTCHours", ASDateGetUTCHours},
    {"getUTCMilliseconds", ASDateGetUTCMilliseconds}, {"getUTCMinutes", ASDateGetUTCMinutes}, {"getUTCMonth", ASDateGetUTCMonth}, {"getUTCSeconds", ASDateGetUTCSeconds},
    {"getYear", ASDateGetYear}, {"setDate", ASDateSetDate}, {"setFullYear", ASDateSetFullYear}, {"setHours", ASDateSetHours}, {"setMilliseconds", ASDateSetMilliseconds},
    {"setMinutes", ASDateSetMinutes}, {"setMonth", ASDateSetMonth}, {"setSeconds", ASDateSetSeconds}, {"setTime", ASDateSetTime}, {"setUTCDate", ASDateSetUTCDate},
    {"setUTCFullYear", ASDateSetUTCFullYear}, {"setUTCHours", ASDateSetUTCHours}, {"setUTCMilliseconds", ASDateSetUTCMilliseconds}, {"setUTCMinutes", ASDateSetUTCMinutes},
    {"setUTCMonth", ASDateSetUTCMonth}, {"setUTCSeconds", ASDateSetUTCSeconds}, {"setYear", ASDateSetYear}, {"toString", ASDateToString}, {"UTC", ASDateUTC}, {NULL, NULL}};

// Only the names are listed; addMembers gets each code from ASPropertyCode, so the order carries
// no meaning. The NULL ends the list.
static const char *const ClipProperties[] = {
    "_x", "_y", "_url", "_name", "_alpha", "_width", "_height", "_xscale", "_yscale", "_target", "_xmouse",
    "_ymouse", "_visible", "_quality", "_rotation", "_droptarget", "_totalframes", "_framesloaded",
    "_currentframe", "_soundbuftime", NULL};

/* A class's members (and, for MovieClip, its clip properties) are made first and then sorted and
 * linked into the holder's tree in one rebuild. */
static int addMembers(ASContext *ctx, ZovScriptObject *holder, const Member *members, int clipProperties)
{
    // Bounds the two local arrays; rows past it would be left out without an error. The largest
    // set is MovieClip's, with 22 methods and 20 clip properties, 42 in all.
    enum { MaxMembers = 96 };
    const char *names[MaxMembers];
    ZovValue values[MaxMembers];
    int n = 0;
    for (const Member *m = members; m->name && n < MaxMembers; ++m) {
        ZovScriptObject *fn = ASObjectNew();
        if (!fn) {
            // The functions made so far are in no tree yet, so nothing else would release them.
            for (int i = 0; i < n; ++i) ASValueFree(ctx, &values[i]);
            return 0;
        }
        ASNative routine = m->routine;
        // The table is recognised by its address, so a NULL routine in another class's table stays
        // NULL.
        if (!routine && members == MathMembers) routine = ASMathRoutine(m->name);
        ASObjectLink(ctx, fn, ASTagNative, (void *)routine);
        names[n] = m->name;
        values[n].tag = ASTagNative;
        values[n++].payload = (intptr_t)fn;
    }
    for (const char *const *p = ClipProperties; clipProperties && *p && n < MaxMembers; ++p) {
        names[n] = *p;
        // The payload is a property code, not a pointer; the separate tag keeps it from being
        // taken for an object or an ordinary number.
        values[n].tag = ASTagClipProperty;
        values[n++].payload = ASPropertyCode(*p);
    }
    return ASTreeAddAll(ctx, &holder->vars, names, values, n);
}

/* Registration order and shape of each class: its id, its constructor, whether its members
 * sit on a prototype (or, for Math, Key and Mouse, on the class object itself). */
static const struct {
    // The id is both the index in ctx->classes and the kind given to the class object. Object has
    // to stay the first row, because the holders of later classes are linked to its prototype.
    int id;
    ASNative construct;
    int hasPrototype;
    const Member *members;
} Classes[] = {
    {0, ASObjectConstruct, 1, ObjectMembers}, {8, NULL, 1, MovieClipMembers}, {2, ASArrayConstruct, 1, ArrayMembers},
    {5, NULL, 0, MathMembers}, {3, ASNumberConstruct, 1, NumberMembers}, {1, ASStringConstruct, 1, StringMembers},
    {6, NULL, 0, KeyMembers}, {7, NULL, 0, MouseMembers}, {4, ASBooleanConstruct, 1, BooleanMembers},
    {9, ASSoundConstruct, 1, SoundMembers}, {10, ASColorConstruct, 1, ColorMembers}, {12, ASDateConstruct, 1, DateMembers}};

// Builds the classes in table order. The first failure ends the whole registration: classes
// finished before it stay usable and the later slots are not filled.
void ASRegisterBuiltins(ASContext *ctx)
{
    for (size_t i = 0; i < sizeof Classes / sizeof Classes[0]; ++i) {
        ZovScriptObject *c = ASObjectNew();
        if (!c) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance); return; }
        // The constructor is kept as the class object's native data, which is where ASCallNative
        // looks for the routine when a script uses the class with "new" or calls it.
        ASObjectLink(ctx, c, Classes[i].id, (void *)Classes[i].construct);
        ZovScriptObject *holder = c;
        ZovScriptObject *objectProto = ctx->classes[0] ? ASClassPrototype(ctx, 0) : NULL;
        if (Classes[i].hasPrototype) {
            ZovScriptObject *proto = ASObjectNew();
            if (!proto) { ASObjectRelease(ctx, c); ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance); return; }
            ASObjectLink(ctx, proto, ASKindPlain, NULL);
            ZovValue v = {ASKindPlain, (intptr_t)proto};
            ASTreeSet(ctx, &c->vars, "prototype", &v);
            // Methods go on the prototype, where instances reach them through "__proto__". A class
            // without one keeps them on itself, so scripts use it directly, as in Math.abs.
            holder = proto;
        }
        linkProto(ctx, holder, objectProto);
        if (!addMembers(ctx, holder, Classes[i].members, Classes[i].id == 8)) {
            ASObjectRelease(ctx, c);
            ZovPortReportError(NULL, ZovErrorGroup, ZovErrorInstance);
            return;
        }
        // The class is published only once its members are in place, so a lookup by id does not
        // meet a half-built class. A failure before this point releases it instead.
        ctx->classes[Classes[i].id] = c;
    }
}

// Runs a native function on the top argc stack values and leaves exactly one value in their place.
// Popped arguments belong to the routine, which must free them; they are freed here only when
// there is no routine. The return value tells whether a routine ran, not whether it succeeded.
int ASCallNative(ASContext *ctx, ZovScriptObject *fn, const ZovValue *recv, int32_t argc)
{
    ASNative routine = fn ? (ASNative)fn->native : NULL;
    if (argc > 256) argc = 256;   /* more arguments than any routine reads stay on the stack */
    ZovValue args[256];
    // The top of the stack is the first argument, so popping fills the array in call order.
    for (int32_t i = 0; i < argc; ++i) ASPop(ctx, &args[i]);
    ZovValue result = {ASTagUndefined, 0};
    if (!routine) {
        freeArgs(ctx, argc, args);
        ASPush(ctx, 0, ASTagUndefined);
        return 0;
    }
    // A routine that returns 0 may have written part of a result, so the result is reset to
    // undefined before it is pushed.
    if (!routine(ctx, recv, argc, argc ? args : NULL, &result)) {
        result.tag = ASTagUndefined;
        result.payload = 0;
    }
    ASPushValue(ctx, &result);
    return 1;
}
