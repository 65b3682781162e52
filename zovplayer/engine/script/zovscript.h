/* The script machine: values, reference-counted objects with property trees, the value stack
 * and registers, the action queue and its execution frames, paths and variables. */
#ifndef ZOVSCRIPT_H
#define ZOVSCRIPT_H

#include "zovfixed.h"
#include "zovgeom.h"
#include "zovport.h"

#include <stddef.h>
#include <stdint.h>

struct ZovTimeline;
struct ZovInstance;

/* Value tags; tags below 128 are object references and repeat the object's kind. */
enum {
    ASTagString = 249, ASTagInt = 250, ASTagFixed = 251, ASTagNaN = 252, ASTagBool = 253,
    ASTagUndefined = 254, ASTagEmpty = 255, ASTagClipProperty = 241,
    ASTagNative = 11, ASTagFunction = 13
};

/* Object kinds. */
enum {
    ASKindObjectClass = 0, ASKindNumberClass = 3, ASKindMovieClipClass = 8,
    ASKindPlain = 64, ASKindSound = 65, ASKindColor = 67, ASKindArray = 68, ASKindNumber = 69, ASKindString = 70, ASKindBoolean = 71, ASKindDate = 72,
    ASKindClip = 127
};

/* Number kinds ASToNumber gives. */
enum { ASNumNone = 0, ASNumInt = 1, ASNumFixed = 2, ASNumNaN = 252 };

enum {
    ASStackFirst = 128,
    ASStackMax = 1 << 16,          /* values; a deeper stack is out of memory */
    ASQueueFirst = 32,
    ASQueueMax = 2048,
    ASFrameMax = 64,               /* nested calls, With and Call bodies */
    ASUrlMax = 32,
    ASTextMax = 1 << 20,           /* bytes of one script text */
    ASTextPerRun = 32 << 20,       /* bytes of text one run may copy or build */
    ASActionsPerRun = 4000000      /* a run that executes more ends as ASFatal does */
};

typedef struct {
    int32_t  tag;
    intptr_t payload;              /* integer, ZovFixed, text or object: pointer-sized */
} ZovValue;

typedef struct ZovPropNode {
    char    *name;
    uint32_t hash;
    ZovValue value;
    struct ZovPropNode *left, *right;
    void    *field;                /* bound text field, or null */
    int32_t  count;                /* nodes in the tree: root only */
} ZovPropNode;

typedef struct ZovScriptObject {
    int32_t  kind;
    void    *native;               /* clips: the timeline (null once the clip is gone) */
    ZovPropNode *vars;
    ZovPropNode *children;         /* unused: clip children are found in the display list */
    ZovValue *protoSlot;           /* the value of the node linking to the prototype, or null */
    int32_t  refs;                 /* 0: exactly one holder */
    struct ZovScriptObject *prevLive, *nextLive;
    struct ZovScriptObject *nextSame, *prevSame;
    int32_t  marked;               /* prototype walks: met already */
} ZovScriptObject;

/* A script function: its code, parameters and the constant pool it was defined under. A function
 * can outlive the movie and the clip it came from (a level stores it in _level0, the root keeps
 * its variables across a load into _level0), so it holds a reference on the image its code lies
 * in and a copy of its pool, and its timeline is cleared when that clip goes. */
typedef struct ASFunction {
    const uint8_t *code;
    int32_t length;
    char  **params;
    int32_t paramCount;
    char  **pool;                  /* owned */
    int32_t poolCount;
    const uint8_t *image;          /* the image holding code, referenced, or null */
    struct ZovTimeline *timeline;  /* where it was defined; null once that clip is gone */
    struct ASFunction *prevFunction, *nextFunction;   /* the context's functions */
} ASFunction;

typedef struct {
    const uint8_t *code;
    struct ZovTimeline *target;
    int32_t length;
} ASQueueEntry;

typedef struct {
    ASQueueEntry *ring;
    uint32_t mask, read, write;
    char   **pool;
    int32_t  poolCount;
    int32_t  ownsPool;
    /* A function body's queue (and a with block inside it): the function, referenced, so its
     * code and pool stay while it runs. */
    struct ZovScriptObject *function;
} ASQueue;

enum { ASStatePlain = 0, ASStateFunction = 1, ASStateConstructor = 2, ASStateTell = 3,
       ASStateWith = 5, ASStateCall = 6 };

typedef struct {
    ASQueue *queue;
    int32_t state, savedState;
    ZovPropNode *locals;
    ZovScriptObject *activation;
    ZovScriptObject *target, *savedTarget;
    ZovScriptObject *blockClip;
    struct ZovTimeline *timeline;  /* of the running block */
    const uint8_t *start, *pc, *end;   /* the running block: its start, next action, end */
    int32_t inBlock;
    int32_t skip;                  /* actions left to skip (WaitForFrame) */
    int32_t ownsLocals;            /* function frames: the locals tree is theirs */
    int32_t ownsTarget;            /* the frame holds a reference on its target */
} ASFrame;

typedef struct {
    char   *url, *target;
    int32_t flags;
} ASUrlRequest;

typedef struct ASContext {
    struct ZovInstance *inst;
    int32_t *started, *busy;
    int32_t outOfMemory;
    ASFrame frames[ASFrameMax + 1];    /* index 1 is the interpreter's own */
    int32_t current;
    ASQueue queue;
    ZovValue *stack;
    int32_t top, capacity;
    ZovValue regs[4];
    ZovScriptObject *live;
    ASFunction *functions;             /* every script function alive */
    ZovScriptObject *classes[13];
    ZovScriptObject *root;
    int32_t version;
    ASUrlRequest urls[ASUrlMax];
    int32_t urlCount;
    int32_t actionBudget;              /* actions a run may execute */
    int32_t fatal;                     /* ASFatal was called in this run */
    size_t textThisRun;                /* bytes of text copied or built in this run */
    ZovScriptObject *removeAfter;      /* a clip whose own block asked for its removal */
    /* Where the deferred URL requests go after a run; null: they are dropped. */
    void (*urlSink)(void *data, const char *url, const char *target, int flags);
    void *urlSinkData;
    int32_t lastKey, lastKeyDown;      /* the engine key last pressed or released, and whether it is down */
    void *backgroundSound;             /* host handle of the movie's own sound, or null */
} ASContext;

/* Context. */
int  ASContextCreate(ASContext **out, struct ZovInstance *inst, int version);
void ASContextDestroy(ASContext *ctx);
void ASContextBind(ASContext *ctx, int32_t *started, int32_t *busy, struct ZovTimeline *root);

/* Stack and registers. */
void ASPush(ASContext *ctx, intptr_t payload, int tag);
int  ASPop(ASContext *ctx, ZovValue *out);
void ASPeek(ASContext *ctx, ZovValue *out);
void ASStackFree(ASContext *ctx);
void ASPushValue(ASContext *ctx, const ZovValue *v);
void ASValueFree(ASContext *ctx, ZovValue *v);
/* A copy that owns its own text or reference; 0 when memory ran out (v is undefined then). */
int  ASValueCopy(ASContext *ctx, const ZovValue *from, ZovValue *to);

/* Objects and trees. */
ZovScriptObject *ASObjectNew(void);
void ASObjectLink(ASContext *ctx, ZovScriptObject *o, int kind, void *native);
void ASObjectAddRef(ASContext *ctx, ZovScriptObject *o);
void ASObjectRelease(ASContext *ctx, ZovScriptObject *o);
uint32_t ASNameHash(const char *name);
ZovPropNode *ASTreeFind(ZovPropNode *root, const char *name);
/* Appends the tree's nodes in order (ascending hash, then name) at array[*count], advancing
 * *count; 0 when out of memory. */
int  ASTreeCollect(ZovPropNode *root, ZovPropNode **array, int *count);
int  ASTreeRootIndex(int n);
/* Links n sorted nodes under *slot, which the caller set to array[rootIndex]: the nodes before
 * it form the left subtree, those after it the right one, each built the same way. */
void ASTreeBuild(ZovPropNode **slot, int n, ZovPropNode **array, int rootIndex);
/* Sorts n nodes ascending by hash, then by name without regard to case. */
void ASTreeSort(ZovPropNode **array, int n);
/* n members added in one sort and rebuild (the values move in; a null name's value is freed).
 * Of equal names the earlier one in the list stays, and a new one replaces one already there.
 * 0 when out of memory: the tree is as it was and the values are freed. */
int  ASTreeAddAll(ASContext *ctx, ZovPropNode **root, const char *const *names, ZovValue *values, int n);
/* A plain object from n pairs: values[2i] the value, values[2i + 1] the name, the last pair
 * of the script first (the routine owns them all). Null when out of memory or before Object. */
ZovScriptObject *ASObjectFromPairs(ASContext *ctx, int n, ZovValue *values);
/* Sets (creates or overwrites) a variable; the value's ownership passes to the tree. */
int  ASTreeSet(ASContext *ctx, ZovPropNode **root, const char *name, const ZovValue *v);
void ASTreeDelete(ASContext *ctx, ZovPropNode **root, const char *name);
void ASTreeFree(ASContext *ctx, ZovPropNode *root);
/* Own properties, then along the prototype chain (a cycle ends the walk). */
/* A name among the object's own variables; null for a null name. */
ZovPropNode *ASFindOwnProperty(ZovScriptObject *o, const char *name);
ZovPropNode *ASFindProperty(ASContext *ctx, ZovScriptObject *o, const char *name);
/* Sets a variable of the object (the value moves in). */
int ASObjectSetProperty(ASContext *ctx, ZovScriptObject *o, const char *name, const ZovValue *v);

/* Counts text a run copies or builds; 0 (the run then ends as out of memory) past the
 * run's share, so a script cannot fill memory with copies before its action bound. */
int  ASTextCharge(ASContext *ctx, size_t bytes);

/* Text and numbers. */
char *ASStrDup(const char *text);
char *ASStrNDup(const char *text, int length);
char *ASToString(ASContext *ctx, intptr_t payload, int tag);
int  ASToNumber(ASContext *ctx, intptr_t payload, int tag, int32_t *out);
int  ASParseInt(const char *text, int32_t *out);

/* Clip objects. */
/* A new clip object for t, with MovieClip.prototype; null when memory runs out. */
ZovScriptObject *ASClipObjectNew(ASContext *ctx, struct ZovTimeline *t);
ZovScriptObject *ASClipObject(ASContext *ctx, struct ZovTimeline *t);
void ASClipGone(ASContext *ctx, struct ZovTimeline *t);
struct ZovTimeline *ASClipTimeline(ZovScriptObject *o);
/* A script function's record freed: its parameters, pool and image reference. */
void ASFunctionFree(ASContext *ctx, ASFunction *fn);

/* Native routines: receiver, arguments (owned by the routine), result; nonzero when a
 * result was stored. */
typedef int (*ASNative)(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
void ASRegisterBuiltins(ASContext *ctx);
/* The prototype object of a class slot, or null. */
ZovScriptObject *ASClassPrototype(ASContext *ctx, int classId);
/* Pops argc arguments, calls a native function object (a class object calls its
 * constructor) and pushes the result, undefined when it gave none. */
int  ASCallNative(ASContext *ctx, ZovScriptObject *fn, const ZovValue *recv, int32_t argc);
int  ASObjectConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int  ASObjectToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int  ASObjectValueOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int  ASNumberConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int  ASNumberToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int  ASNumberValueOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);

/* Queue and interpreter. */
void ASQueueBlock(ASContext *ctx, const uint8_t *code, struct ZovTimeline *target, int length);
void ASQueueForget(ASContext *ctx, struct ZovTimeline *t);
int  ASDoAction(ASContext *ctx);
void ASFatal(ASContext *ctx, const char *message);
ZovScriptObject *ASCurrentTarget(ASContext *ctx, ASFrame *f);

/* Paths, variables and clip properties. */
ZovScriptObject *ASResolveTarget(ASContext *ctx, ZovScriptObject *start, const char *path);
int  ASGetClipProperty(ASContext *ctx, struct ZovTimeline *t, int code, ZovValue *out);
/* The display-list object a clip's timeline shows (the root object for a level). */
struct ZovObject *ASClipDisplayObject(struct ZovTimeline *t);
void ASSetClipProperty(ASContext *ctx, struct ZovTimeline *t, int code, ZovValue *v);
int  ASPropertyCode(const char *name);
void ASGetVariable(ASContext *ctx, const char *name);
void ASSetVariable(ASContext *ctx, const char *name, ZovValue *v);
/* Plain-name lookup along the scope chain of the running frame (own variables only when asked). */
ZovPropNode *ASFindVariable(ASContext *ctx, const char *name, int ownOnly);
char *ASTargetPath(ASContext *ctx, struct ZovTimeline *t, int slashes);
/* Edit-text fields: the text of the variable a path from the clip names (1; a new text the
 * caller frees), 0 when there is none or it holds a movie clip; and a text stored there,
 * creating the variable in the path's last clip. */
int  ASFieldVariableText(ASContext *ctx, struct ZovTimeline *clip, const char *name, char **text);
void ASSetVariablePath(ASContext *ctx, struct ZovTimeline *clip, const char *name, const char *text);
int  ASLabelLookup(struct ZovTimeline *t, const char *name);

/* Operators: pop their arguments, push one result. */
void ASOperator(ASContext *ctx, int code);
/* Calls, object construction and member access. */
void ASScriptObjectAction(ASContext *ctx, ASFrame *f, int code, const uint8_t *data, int length);
/* A deferred URL request after its run. */
void ASGetUrl(ASContext *ctx, const char *url, const char *target, int flags);
/* Milliseconds since the instance was made. */
int32_t ZovInstanceScriptTime(struct ZovInstance *inst);

/* Helpers of the class routines. */
void ASFreeArgs(ASContext *ctx, int argc, ZovValue *args);
/* Stores a new text of length bytes (-1: up to the terminator) as a string result; counted
 * against the run's text share. 0 when memory ran out. */
int  ASTextResult(ASContext *ctx, const char *text, int length, ZovValue *result);
enum { ASRoundNearest = 0, ASRoundTrunc = 1, ASRoundFloor = 2 };
/* An argument as a whole number by the given rounding of a ZovFixed; 0 when it is no number
 * or NaN (out 0). */
int  ASArgNumber(ASContext *ctx, const ZovValue *v, int rounding, int32_t *out);
/* Whether text begins with prefix, ASCII case ignored. */
int  ASStartsWithNoCase(const char *text, const char *prefix);
/* Reports running out of memory (group 0x300, code 0x303) and ends the run as out of memory. */
void ASReportMemory(ASContext *ctx);
/* The next value of the instance's random sequence. */
uint32_t ASNextRandom(ASContext *ctx);

/* Arrays: kind 68; the object's native part is the element store, ordered by index. */
typedef struct {
    uint32_t index;
    ZovValue value;
} ASElement;
typedef struct {
    ASElement *items;
    int32_t count, capacity;
} ASArrayStore;
enum { ASArrayElementsMax = 1 << 20 };   /* elements of one array; more is out of memory */
ZovScriptObject *ASArrayNew(ASContext *ctx);
int32_t    ASArrayLength(ZovScriptObject *a);
ASElement *ASArrayFindElement(ZovScriptObject *a, uint32_t index);
/* Stores v (its ownership passes to the array) at index; 0 when memory ran out. */
int   ASArraySetElement(ASContext *ctx, ZovScriptObject *a, uint32_t index, ZovValue *v);
/* A new text of the elements with the separator; null when memory ran out. */
char *ASArrayJoinText(ASContext *ctx, ZovScriptObject *a, const char *separator);
void  ASArrayFreeStore(ASContext *ctx, ZovScriptObject *a);
/* A member name that is an element index: a whole non-negative number or its decimal text. */
int   ASArrayIndex(ASContext *ctx, const ZovValue *name, uint32_t *index);
int ASArrayConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayConcat(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayJoin(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayPop(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayPush(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayReverse(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayShift(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArraySlice(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArraySort(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArraySplice(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASArrayUnshift(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);

/* String: kind 70 objects hold their own text; methods work on those and on plain strings. */
int ASStringConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringCharAt(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringCharCodeAt(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringConcat(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringFromCharCode(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringIndexOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringLastIndexOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringSlice(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringSplit(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringSubstr(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringSubstring(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringToLowerCase(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASStringToUpperCase(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);

/* MovieClip methods: the receiver is a clip object. */
int ASClipAttach(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipDuplicate(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipGetBounds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipGetBytesLoaded(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipGetBytesTotal(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipGotoAndPlay(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipGotoAndStop(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipHitTest(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipNextFrame(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipPlay(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipPrevFrame(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipRemove(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipStartDrag(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipStop(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASClipStopDrag(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);

/* Key, Mouse, Boolean, Sound and Color: constructors and methods. */
typedef struct {
    int32_t global;                /* 1: the sound speaks for the whole movie */
    char   *path;                  /* the target clip's path, or null */
    int32_t attached;              /* character id found by attachSound, -1 none */
} ZovSoundTarget;
int  ASMapKeyCode(int key);
int ASKeyGetAscii(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASKeyGetCode(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASKeyIsDown(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASMouseHide(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASMouseShow(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASBooleanConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASBooleanToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASBooleanValueOf(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundAttachSound(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundGetPan(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundGetTransform(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundGetVolume(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundSetPan(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundSetTransform(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundSetVolume(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundStart(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASSoundStop(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASColorConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASColorGetRGB(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASColorGetTransform(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASColorSetRGB(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASColorSetTransform(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);

/* Date: kind 72 objects hold their own broken-down record (null: an invalid date). */
int64_t ZovDateDayNumber(const ZovDateRecord *d);
int  ZovDateWeekday(int32_t year, int32_t month, int32_t day);
void ZovDateCarry(int32_t *low, int32_t *high, int32_t base);
void ZovDateNormalize(ZovDateRecord *d);
int ASDateConstruct(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetDate(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetDay(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetFullYear(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetHours(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetMilliseconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetMinutes(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetMonth(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetSeconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetTime(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetTimezoneOffset(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCDate(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCDay(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCFullYear(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCHours(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCMilliseconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCMinutes(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCMonth(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetUTCSeconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateGetYear(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetDate(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetFullYear(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetHours(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetMilliseconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetMinutes(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetMonth(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetSeconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetTime(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCDate(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCFullYear(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCHours(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCMilliseconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCMinutes(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCMonth(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetUTCSeconds(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateSetYear(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);
int ASDateUTC(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result);

/* Phone extensions: FSCommand2's command set (the result starts at -1; 0 when there is no
 * command name) and the routing of a deferred URL request. */
int  ASRunCommand(ASContext *ctx, int argc, ZovValue *args, ZovValue *result);
void ASRouteUrl(ASContext *ctx, const char *url, const char *target, int flags);
/* "a=1&b=2" as text variables of a clip; no URL decoding. */
void ASParseVariables(ASContext *ctx, ZovScriptObject *clip, const char *text);
/* Phone functions: the index (1 to 8) of a "__FM" name, 0 for any other; a call with its
 * arguments (owned by the call), nonzero when a result was stored. */
int  ASCheckIfBuiltIn(const char *name);
int  ASCallPhoneAPI(ASContext *ctx, const char *name, int argc, ZovValue *args, ZovValue *result);
/* Capability variables ("_capSMS", "$version", ...): 1 with the value for such a name. */
int  ASGetCapability(ASContext *ctx, const char *name, ZovValue *out);

/* Math: one native routine per method, looked up by name. */
ASNative ASMathRoutine(const char *name);

#endif
