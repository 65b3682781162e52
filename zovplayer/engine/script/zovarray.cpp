/* Arrays: an element store ordered by index beside the ordinary variables ("length" and
 * "__proto__"), the Array constructor and methods, and the join that also gives an array's
 * text. Arrays may be sparse: a position without an element is a hole. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovport.h"

#include <algorithm>
#include <string.h>

// Keeps an array's elements as index and value pairs sorted by index, and builds the script's
// array operations on that order. Lookups binary search the pairs, so a change that disturbs the
// order must restore it before the next lookup. The store is created by the first reserve, and a
// null store means no elements. The length is a separate variable: changing it frees nothing, so
// elements can sit at or above it and the methods allow for that. Methods called by scripts take
// over their arguments, and return 1 when the result holds an answer.
static ASArrayStore *store(ZovScriptObject *a) { return (ASArrayStore *)a->native; }

// A null payload is refused as well, so arrayOf and store can be used on the value once this
// returns 1.
static int isArray(const ZovValue *v) { return v && v->tag == ASKindArray && v->payload; }

static ZovScriptObject *arrayOf(const ZovValue *v) { return (ZovScriptObject *)v->payload; }

// A fixed-point length carries 16 fraction bits and is cut down to its whole part: 2.5 is 0x28000
// and gives 2. A missing, negative or non-numeric length reads as 0, so callers get a value from 0
// to 0x7FFFFFFF.
int32_t ASArrayLength(ZovScriptObject *a)
{
    ZovPropNode *n = ASTreeFind(a->vars, "length");
    if (!n) return 0;
    /* A script may store any value as the length; only numbers count. */
    int32_t v = n->value.tag == ASTagInt ? (int32_t)n->value.payload
              : n->value.tag == ASTagFixed ? (int32_t)n->value.payload >> 16 : 0;
    return v < 0 ? 0 : v;
}

// Takes 64 bits so that callers can pass a sum such as length + argc without overflowing first.
// The result is clamped to the range ASArrayLength can return. Elements at or above the new length
// stay in the store.
static void setLength(ASContext *ctx, ZovScriptObject *a, int64_t n)
{
    if (n > 0x7FFFFFFF) n = 0x7FFFFFFF;
    if (n < 0) n = 0;
    ZovValue v = {ASTagInt, (intptr_t)n};
    ASTreeSet(ctx, &a->vars, "length", &v);
}

// Returns an array of length 0, or null when no object could be made. The caller holds the
// reference and gives it up with ASObjectRelease if a later step fails.
ZovScriptObject *ASArrayNew(ASContext *ctx)
{
    ZovScriptObject *a = ASObjectNew();
    if (!a) { ctx->outOfMemory = 1; return NULL; }
    ASObjectLink(ctx, a, ASKindArray, NULL);
    ZovScriptObject *proto = ASClassPrototype(ctx, 2);
    // Without a prototype for class 2 the array falls back to that of class 0, and with neither it
    // simply has no "__proto__".
    if (!proto) proto = ASClassPrototype(ctx, 0);
    if (proto) {
        ZovValue pv = {ASKindPlain, (intptr_t)proto};
        // The "__proto__" variable holds its own reference to the prototype, so one is added
        // before the value is stored.
        ASObjectAddRef(ctx, proto);
        ASTreeSet(ctx, &a->vars, "__proto__", &pv);
    }
    setLength(ctx, a, 0);
    return a;
}

void ASArrayFreeStore(ASContext *ctx, ZovScriptObject *a)
{
    ASArrayStore *s = store(a);
    // The store is detached before its values are freed, so anything that reaches this array while
    // they are released finds no elements instead of a half-freed list.
    a->native = NULL;
    if (!s) return;
    for (int32_t i = 0; i < s->count; ++i) ASValueFree(ctx, &s->items[i].value);
    ZovPortFree(s->items);
    ZovPortFree(s);
}

/* Position of the first element whose index is at least i. */
static int32_t lowerBound(const ASArrayStore *s, uint32_t i)
{
    // The answer stays within lo..hi. With indexes 0, 3, 7 a search for 4 returns position 2, and
    // a search for 8 returns 3, which equals the count, so callers compare with the count before
    // reading.
    int32_t lo = 0, hi = s ? s->count : 0;
    while (lo < hi) {
        int32_t mid = lo + (hi - lo) / 2;
        if (s->items[mid].index < i) lo = mid + 1; else hi = mid;
    }
    return lo;
}

// Returns null for a hole. The pointer leads into the items block, so it goes stale when an
// element is inserted or removed or when reserve moves the block.
ASElement *ASArrayFindElement(ZovScriptObject *a, uint32_t index)
{
    ASArrayStore *s = a ? store(a) : NULL;
    if (!s) return NULL;
    int32_t p = lowerBound(s, index);
    return p < s->count && s->items[p].index == index ? &s->items[p] : NULL;
}

// Makes room for count elements in total, not count more. It also creates a missing store, even
// for a count of 0, so after a return of 1 store(a) is not null. On failure the existing elements
// are untouched and the error has been reported.
static int reserve(ASContext *ctx, ZovScriptObject *a, int64_t count)
{
    ASArrayStore *s = store(a);
    if (!s) {
        s = (ASArrayStore *)ZovPortMalloc(sizeof *s);
        if (!s) { ASReportMemory(ctx); return 0; }
        ZovPortMemZero(s, sizeof *s);
        a->native = s;
    }
    if (count <= s->capacity) return 1;
    if (count > ASArrayElementsMax) { ASReportMemory(ctx); return 0; }
    // Capacity starts at 4 and doubles, so a request for 9 gives 16. The cap below may cut the
    // last doubling short, but never under count, which was checked against the same limit.
    int64_t cap = s->capacity ? s->capacity : 4;
    while (cap < count) cap *= 2;
    if (cap > ASArrayElementsMax) cap = ASArrayElementsMax;
    ASElement *items = (ASElement *)ZovPortMalloc(sizeof(ASElement) * (size_t)cap);
    if (!items) { ASReportMemory(ctx); return 0; }
    // The elements move as raw bytes: their values change place without being copied or released,
    // so only the old block is freed.
    if (s->count) ZovPortMemCpy(items, s->items, sizeof(ASElement) * (size_t)s->count);
    ZovPortFree(s->items);
    s->items = items;
    s->capacity = (int32_t)cap;
    return 1;
}

// Takes over the value on every path: it is stored, or freed when there is no room. The caller
// must not free it afterwards.
int ASArraySetElement(ASContext *ctx, ZovScriptObject *a, uint32_t index, ZovValue *v)
{
    ASElement *e = ASArrayFindElement(a, index);
    if (e) {
        // Replacing an element releases the old value and leaves the length alone, even when the
        // index lies at or above it.
        ASValueFree(ctx, &e->value);
        e->value = *v;
        return 1;
    }
    int32_t have = store(a) ? store(a)->count : 0;
    if (!reserve(ctx, a, (int64_t)have + 1)) { ASValueFree(ctx, v); return 0; }
    ASArrayStore *s = store(a);
    // The position is searched again in the store that reserve may just have created. It is where
    // the index belongs, so moving the tail up by one keeps the order.
    int32_t p = lowerBound(s, index);
    memmove(&s->items[p + 1], &s->items[p], sizeof(ASElement) * (size_t)(s->count - p));
    s->items[p].index = index;
    s->items[p].value = *v;
    s->count++;
    // The sum is done in 64 bits because index + 1 may not fit a signed 32-bit length; setLength
    // then clamps it.
    if ((int64_t)index + 1 > ASArrayLength(a)) setLength(ctx, a, (int64_t)index + 1);
    return 1;
}

/* Appends an element whose index is above every other (the store stays ordered). */
static int appendElement(ASContext *ctx, ZovScriptObject *a, uint32_t index, ZovValue *v)
{
    int32_t have = store(a) ? store(a)->count : 0;
    if (!reserve(ctx, a, (int64_t)have + 1)) { ASValueFree(ctx, v); return 0; }
    ASArrayStore *s = store(a);
    s->items[s->count].index = index;
    s->items[s->count].value = *v;
    s->count++;
    return 1;
}

static void sortByIndex(ASArrayStore *s)
{
    if (s) std::sort(s->items, s->items + s->count, [](const ASElement &x, const ASElement &y) { return x.index < y.index; });
}

// Returns 1 and the index when the name denotes an array position, and 0 otherwise. The highest
// index accepted is 4294967294.
int ASArrayIndex(ASContext *ctx, const ZovValue *name, uint32_t *index)
{
    int32_t n;
    if (name->tag == ASTagInt) {
        if ((int32_t)name->payload < 0) return 0;
        *index = (uint32_t)name->payload;
        return 1;
    }
    if (name->tag == ASTagFixed) {
        n = (int32_t)name->payload;
        // Only whole fixed-point numbers count: 0x30000 gives index 3, while 0x38000 (3.5) is
        // refused.
        if (n < 0 || (n & 0xFFFF)) return 0;
        *index = (uint32_t)(n >> 16);
        return 1;
    }
    if (name->tag != ASTagString || !name->payload) return 0;
    const char *t = (const char *)name->payload;
    // Ten digits are enough for the highest index, and the limit also keeps the 64-bit sum below
    // from overflowing.
    if (!*t || strlen(t) > 10) return 0;
    uint64_t v = 0;
    for (const char *p = t; *p; ++p) {
        if (*p < '0' || *p > '9') return 0;
        v = v * 10 + (uint64_t)(*p - '0');
    }
    // Only the canonical spelling is an index: "0" and "12" pass, "012" does not, so two different
    // strings never name the same element.
    if (v > 0xFFFFFFFEu || (t[0] == '0' && t[1])) return 0;
    (void)ctx;
    *index = (uint32_t)v;
    return 1;
}

/* ---- join ---- */

/* The text one element contributes to a join; null for nothing. A nested array that is being
 * joined already (an array holding itself) contributes nothing, so the join ends. */
static char *elementText(ASContext *ctx, const ZovValue *v)
{
    switch (v->tag) {
    case ASTagString: return ASStrDup(v->payload ? (const char *)v->payload : "");
    case ASTagInt: case ASTagFixed: return ASToString(ctx, v->payload, v->tag);
    case ASKindPlain: return ASStrDup("[object Object]");
    // A nested array is joined with commas whatever the outer separator is: [1, [2, 3]] joined
    // with "-" gives "1-2,3".
    case ASKindArray: return v->payload ? ASArrayJoinText(ctx, (ZovScriptObject *)v->payload, ",") : NULL;
    case ASKindNumber: {
        const ZovValue *w = v->payload ? (const ZovValue *)((ZovScriptObject *)v->payload)->native : NULL;
        return w && w->tag != ASTagNaN ? ASToString(ctx, w->payload, w->tag) : NULL;
    }
    case ASKindString: case ASKindClip: return ASToString(ctx, v->payload, v->tag);
    default: return NULL;
    }
}

// Works in two passes: the first collects the element texts and adds up their size, the second
// writes them into one block of exactly that size. The caller frees the result; null means
// failure.
char *ASArrayJoinText(ASContext *ctx, ZovScriptObject *a, const char *separator)
{
    ASArrayStore *s = store(a);
    // With no element stored the text is empty whatever the length says, so no separators appear.
    if (!s || !s->count) return ASStrDup("");
    /* Arrays joined at the moment carry a mark well above what prototype walks use. */
    if (a->marked & 0x40000000) return ASStrDup("");
    int32_t length = ASArrayLength(a);
    size_t sepLen = separator ? strlen(separator) : 0;
    int32_t n = 0;
    while (n < s->count && s->items[n].index < (uint32_t)length) ++n;
    char **texts = n ? (char **)ZovPortMalloc(sizeof(char *) * (size_t)n) : NULL;
    if (n && !texts) { ASReportMemory(ctx); return NULL; }
    a->marked |= 0x40000000;
    // One separator stands between neighbouring positions, holes included, so the number depends
    // on the length and not on the elements: length 5 with ", " needs 8 bytes.
    uint64_t total = length > 0 ? (uint64_t)sepLen * (uint64_t)(length - 1) : 0;
    for (int32_t i = 0; i < n; ++i) {
        /* The store may not change under a nested join: element texts only read. */
        texts[i] = elementText(ctx, &store(a)->items[i].value);
        if (texts[i]) total += strlen(texts[i]);
    }
    // The mark must come off before any later exit, otherwise the next join of this array would
    // give empty text.
    a->marked &= ~0x40000000;
    char *out = NULL;
    // The size is checked and charged before the allocation, with one byte added for the
    // terminator.
    if (total <= ASTextMax && ASTextCharge(ctx, (size_t)total + 1)) {
        out = (char *)ZovPortMalloc((size_t)total + 1);
        if (!out) ASReportMemory(ctx);
    } else if (!ctx->outOfMemory) {
        ASReportMemory(ctx);
    }
    if (out) {
        char *w = out;
        uint32_t sepsDone = 0;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t at = store(a)->items[i].index;
            // Writes separators until as many are done as the element's index. For "a" at 0, "b"
            // at 3 and length 5, three go before "b" and the loop after the elements adds the last
            // one: "a,,,b,".
            for (; sepsDone < at; ++sepsDone) { memcpy(w, separator, sepLen); w += sepLen; }
            if (texts[i]) { size_t l = strlen(texts[i]); memcpy(w, texts[i], l); w += l; }
        }
        for (; length > 0 && sepsDone < (uint32_t)(length - 1); ++sepsDone) { memcpy(w, separator, sepLen); w += sepLen; }
        *w = 0;
    }
    for (int32_t i = 0; i < n; ++i) ZovPortFree(texts[i]);
    ZovPortFree(texts);
    return out;
}

// Hands the joined text over to the result. On failure the result is left as it was.
static int joinResult(ASContext *ctx, ZovScriptObject *a, const char *sep, ZovValue *result)
{
    char *t = ASArrayJoinText(ctx, a, sep);
    if (!t) return 0;
    result->tag = ASTagString;
    result->payload = (intptr_t)t;
    return 1;
}

int ASArrayJoin(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!isArray(recv)) { ASFreeArgs(ctx, argc, args); return 0; }
    // The separator is duplicated because the arguments, which own its text, are freed before the
    // join runs. An argument that is neither text nor a number gives an empty separator.
    char *sep = NULL;
    if (argc == 0) sep = ASStrDup(",");
    else if (args[0].tag == ASTagString) sep = ASStrDup(args[0].payload ? (const char *)args[0].payload : "");
    else if (args[0].tag == ASTagInt || args[0].tag == ASTagFixed) sep = ASToString(ctx, args[0].payload, args[0].tag);
    else sep = ASStrDup("");
    ASFreeArgs(ctx, argc, args);
    if (!sep) { ASReportMemory(ctx); return 0; }
    int r = joinResult(ctx, arrayOf(recv), sep, result);
    ZovPortFree(sep);
    return r;
}

int ASArrayToString(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    return isArray(recv) ? joinResult(ctx, arrayOf(recv), ",", result) : 0;
}

/* ---- constructor and methods ---- */

static int arrayResult(ZovScriptObject *a, ZovValue *result)
{
    result->tag = ASKindArray;
    result->payload = (intptr_t)a;
    return 1;
}

int ASArrayConstruct(ASContext *ctx, const ZovValue *, int argc, ZovValue *args, ZovValue *result)
{
    if (!ctx->classes[2]) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *a = ASArrayNew(ctx);
    if (!a) { ASReportMemory(ctx); ASFreeArgs(ctx, argc, args); return 0; }
    // A single number is a length, not an element, and stores nothing. Fixed-point values round to
    // nearest here: 2.5 is 0x28000, plus 0x8000 is 0x30000, giving 3. A negative number gives 0.
    if (argc == 1 && (args[0].tag == ASTagInt || args[0].tag == ASTagFixed)) {
        int32_t n = (int32_t)args[0].payload;
        if (args[0].tag == ASTagFixed) n = (int32_t)(((int64_t)n + 0x8000) >> 16);
        setLength(ctx, a, n < 0 ? 0 : n);
        return arrayResult(a, result);
    }
    // Room for all arguments is made up front, so the appends in the loop cannot fail halfway.
    if (argc > 0 && !reserve(ctx, a, argc)) {
        ASFreeArgs(ctx, argc, args);
        ASObjectRelease(ctx, a);
        return 0;
    }
    for (int i = 0; i < argc; ++i) {
        appendElement(ctx, a, (uint32_t)i, &args[i]);
        // The array owns the value now; clearing the argument keeps it from being released a
        // second time.
        args[i].tag = ASTagUndefined;
        args[i].payload = 0;
    }
    setLength(ctx, a, argc);
    return arrayResult(a, result);
}

int ASArrayPush(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!isArray(recv) || argc == 0) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *a = arrayOf(recv);
    int64_t length = ASArrayLength(a);
    int32_t have = store(a) ? store(a)->count : 0;
    // The reserve assumes every argument is a new element, so ASArraySetElement below cannot run
    // out of room.
    if (!reserve(ctx, a, (int64_t)have + argc) || length + argc > 0x7FFFFFFF) {
        // reserve reports its own failure, but the length limit does not, hence the test.
        if (!ctx->outOfMemory) ASReportMemory(ctx);
        ASFreeArgs(ctx, argc, args);
        return 0;
    }
    /* Elements a script stored at or above the length may lie above the new ones. */
    for (int i = 0; i < argc; ++i) {
        ASArraySetElement(ctx, a, (uint32_t)(length + i), &args[i]);
        args[i].tag = ASTagUndefined;
    }
    // ASArraySetElement raises the length only when it inserts. With length 2 and an element
    // already at index 2, a push replaces that element, and only this line makes the length 3.
    setLength(ctx, a, length + argc);
    result->tag = ASTagInt;
    result->payload = (intptr_t)(length + argc);
    return 1;
}

// Does not free the value: the caller must already have taken it over. The indexes of the other
// elements stay as they are.
static void removeAt(ASArrayStore *s, int32_t p)
{
    memmove(&s->items[p], &s->items[p + 1], sizeof(ASElement) * (size_t)(s->count - p - 1));
    s->count--;
}

// The value moves from the store to the result without a copy. The length drops by one even if the
// last position is a hole, which gives undefined.
int ASArrayPop(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    if (!isArray(recv)) return 0;
    ZovScriptObject *a = arrayOf(recv);
    int32_t length = ASArrayLength(a);
    if (length == 0) return 0;
    ASArrayStore *s = store(a);
    setLength(ctx, a, length - 1);
    if (!s || !s->count) return 0;
    // The last element by position may lie above the length, so the one at length - 1 is searched
    // for by index.
    int32_t p = lowerBound(s, (uint32_t)(length - 1));
    if (p < s->count && s->items[p].index == (uint32_t)(length - 1)) {
        *result = s->items[p].value;
        removeAt(s, p);
        return 1;
    }
    result->tag = ASTagUndefined;
    result->payload = 0;
    return 1;
}

int ASArrayShift(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    if (!isArray(recv)) return 0;
    ZovScriptObject *a = arrayOf(recv);
    int32_t length = ASArrayLength(a);
    result->tag = ASTagUndefined;
    result->payload = 0;
    if (length == 0) return 1;
    setLength(ctx, a, length - 1);
    ASArrayStore *s = store(a);
    if (!s || !s->count) return 0;
    if (s->items[0].index == 0) {
        *result = s->items[0].value;
        removeAt(s, 0);
    }
    // Indexes are unique and sorted, so once index 0 is gone the rest are at least 1 and the
    // decrement cannot wrap. Indexes 0, 2, 5 become 1, 4; holes move along with the elements.
    for (int32_t i = 0; i < s->count; ++i) s->items[i].index--;
    return 1;
}

int ASArrayUnshift(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!isArray(recv)) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *a = arrayOf(recv);
    int64_t length = ASArrayLength(a);
    result->tag = ASTagInt;
    if (argc == 0) { result->payload = (intptr_t)length; return 1; }
    int32_t have = store(a) ? store(a)->count : 0;
    if (!reserve(ctx, a, (int64_t)have + argc) || length + argc > 0x7FFFFFFF) {
        if (!ctx->outOfMemory) ASReportMemory(ctx);
        ASFreeArgs(ctx, argc, args);
        return 0;
    }
    ASArrayStore *s = store(a);
    // Existing elements are renumbered first and then moved up by argc slots, which leaves the
    // front free for the arguments at indexes 0 to argc - 1. Their values pass to the store as
    // they are, so they are not freed here.
    for (int32_t i = 0; i < s->count; ++i) s->items[i].index += (uint32_t)argc;
    memmove(&s->items[argc], &s->items[0], sizeof(ASElement) * (size_t)s->count);
    for (int i = 0; i < argc; ++i) {
        s->items[i].index = (uint32_t)i;
        s->items[i].value = args[i];
    }
    s->count += argc;
    setLength(ctx, a, length + argc);
    result->payload = (intptr_t)(length + argc);
    return 1;
}

int ASArrayReverse(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    if (!isArray(recv)) return 0;
    ZovScriptObject *a = arrayOf(recv);
    int32_t length = ASArrayLength(a);
    ASArrayStore *s = store(a);
    if (length && s && s->count) {
        /* Elements at or above the length (stored there by a script) keep their places. */
        for (int32_t i = 0; i < s->count; ++i)
            if (s->items[i].index < (uint32_t)length) s->items[i].index = (uint32_t)(length - 1) - s->items[i].index;
        // Mirroring the indexes turns the order of the elements below the length around. With
        // length 5, indexes 0 and 1 become 4 and 3 and must be sorted back to 3, 4.
        sortByIndex(s);
    }
    // The result is the receiver itself, so it needs a reference of its own.
    ASObjectAddRef(ctx, a);
    return arrayResult(a, result);
}

static int copyElement(ASContext *ctx, ZovScriptObject *to, uint32_t index, const ZovValue *v)
{
    ZovValue c;
    // Only a failed string copy stops the caller. For other kinds a return of 0 is accepted and c
    // is appended as ASValueCopy left it.
    if (!ASValueCopy(ctx, v, &c) && v->tag == ASTagString) return 0;
    return appendElement(ctx, to, index, &c);
}

// Builds a new array from copies of the receiver's elements and of those in array arguments, which
// are opened one level deep. Other arguments are moved in whole. The receiver is not changed.
int ASArrayConcat(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!isArray(recv)) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *a = arrayOf(recv);
    ZovScriptObject *r = ASArrayNew(ctx);
    if (!r) { ASFreeArgs(ctx, argc, args); return 0; }
    // Counts stored elements, not lengths, so one reserve covers every append and holes cost
    // nothing.
    int64_t count = store(a) ? store(a)->count : 0;
    for (int i = 0; i < argc; ++i)
        count += isArray(&args[i]) ? (store(arrayOf(&args[i])) ? store(arrayOf(&args[i]))->count : 0) : 1;
    int ok = 1;
    if (count > 0) {
        ok = reserve(ctx, r, count);
        ASArrayStore *s = store(a);
        for (int32_t i = 0; ok && s && i < s->count; ++i) ok = copyElement(ctx, r, s->items[i].index, &s->items[i].value);
        // Arguments are placed by length, not by element count: after a receiver of length 3 with
        // one element, the first argument starts at index 3.
        int64_t offset = ASArrayLength(a);
        for (int i = 0; ok && i < argc; ++i) {
            if (isArray(&args[i])) {
                ZovScriptObject *b = arrayOf(&args[i]);
                ASArrayStore *bs = store(b);
                for (int32_t j = 0; ok && bs && j < bs->count; ++j) {
                    if (offset + bs->items[j].index > 0xFFFFFFFEu) { ok = 0; break; }
                    ok = copyElement(ctx, r, (uint32_t)(offset + bs->items[j].index), &bs->items[j].value);
                }
                offset += ASArrayLength(b);
            } else {
                if (offset > 0xFFFFFFFEu) { ok = 0; break; }
                ok = appendElement(ctx, r, (uint32_t)offset, &args[i]);
                // appendElement has stored or freed the value by now, so the argument is cleared
                // in both cases before ASFreeArgs sees it.
                args[i].tag = ASTagUndefined;
                args[i].payload = 0;
                offset += 1;
            }
        }
        /* Indexes past an element stored above the length can fall out of order. */
        sortByIndex(store(r));
        setLength(ctx, r, offset);
    }
    ASFreeArgs(ctx, argc, args);
    if (!ok) { if (!ctx->outOfMemory) ASReportMemory(ctx); ASObjectRelease(ctx, r); return 0; }
    return arrayResult(r, result);
}

int ASArraySlice(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!isArray(recv) || !ctx->classes[2]) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *a = arrayOf(recv);
    int32_t L = ASArrayLength(a);
    int32_t start = 0, end = L;
    if (argc > 0) ASArgNumber(ctx, &args[0], ASRoundNearest, &start);
    if (argc > 1) {
        ASArgNumber(ctx, &args[1], ASRoundNearest, &end);
        // The end is capped at the length and a negative one counts from it: with length 5,
        // arguments 1 and -1 give positions 1 to 3. An end still below 0 leaves an empty range.
        if (end > L) end = L;
        if (end < 0) end += L;
    }
    ASFreeArgs(ctx, argc, args);
    if (start < 0) { start += L; if (start < 0) start = 0; }
    ZovScriptObject *r = ASArrayNew(ctx);
    if (!r) return 0;
    // The result is set before anything is copied, so running out of room later still returns the
    // array with the elements it has so far.
    arrayResult(r, result);
    if (L == 0 || start >= L || start >= end) return 1;
    ASArrayStore *s = store(a);
    setLength(ctx, r, end - start);
    if (!s || !s->count) return 1;
    // Room is needed for every position in the range, because holes are stored in the result as
    // undefined elements.
    if (!reserve(ctx, r, (int64_t)end - start)) return 1;
    for (int32_t b = start; b < end; ++b) {
        ASElement *e = ASArrayFindElement(a, (uint32_t)b);
        ZovValue undef = {ASTagUndefined, 0};
        if (!copyElement(ctx, r, (uint32_t)(b - start), e ? &e->value : &undef)) break;
    }
    return 1;
}

// Sorts by text, numbers included; arguments are ignored. The texts are made once up front, so
// comparisons allocate nothing, and the stable sort keeps equal texts in their former order.
int ASArraySort(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    ASFreeArgs(ctx, argc, args);
    if (!isArray(recv)) return 0;
    ZovScriptObject *a = arrayOf(recv);
    int32_t length = ASArrayLength(a);
    ASArrayStore *s = store(a);
    if (length && s && s->count) {
        int32_t n = lowerBound(s, (uint32_t)length);   /* elements above the length stay */
        struct Keyed { char *text; ASElement e; };
        Keyed *k = n ? (Keyed *)ZovPortMalloc(sizeof(Keyed) * (size_t)n) : NULL;
        if (n && !k) { ASReportMemory(ctx); return 0; }
        for (int32_t i = 0; i < n; ++i) {
            // Elements are moved out and back as raw bytes, so no value is copied or released.
            k[i].e = s->items[i];
            k[i].text = ASToString(ctx, s->items[i].value.payload, s->items[i].value.tag);
        }
        /* A value without text sorts after every text. */
        std::stable_sort(k, k + n, [](const Keyed &x, const Keyed &y) {
            // Two values without text compare as equal, which the sort needs for a consistent
            // order.
            if (!x.text || !y.text) return x.text != NULL && y.text == NULL;
            return ZovPortStrCmp(x.text, y.text) < 0;
        });
        for (int32_t i = 0; i < n; ++i) {
            s->items[i] = k[i].e;
            // The elements are packed against the end and holes go to the front: three elements in
            // a length of 5 get indexes 2, 3, 4.
            s->items[i].index = (uint32_t)(length - n + i);
            ZovPortFree(k[i].text);
        }
        ZovPortFree(k);
    }
    ASObjectAddRef(ctx, a);
    return arrayResult(a, result);
}

int ASArraySplice(ASContext *ctx, const ZovValue *recv, int argc, ZovValue *args, ZovValue *result)
{
    if (!isArray(recv) || argc == 0) { ASFreeArgs(ctx, argc, args); return 0; }
    ZovScriptObject *a = arrayOf(recv);
    int32_t length = ASArrayLength(a);
    int32_t start, count;
    // start and count are only set when ASArgNumber succeeds, so each later step tests fail before
    // it reads them.
    int fail = !ASArgNumber(ctx, &args[0], ASRoundNearest, &start);
    if (!fail && start < 0) { start += length; if (start < 0) start = 0; }
    if (!fail && argc <= 2) {
        // With nothing to insert, a start at or past the end changes nothing and returns a new
        // empty array. With values to insert, the start is pulled back to the length instead, so
        // they are appended.
        if (start >= length) {
            ASFreeArgs(ctx, argc, args);
            ZovScriptObject *r = ASArrayNew(ctx);
            return r ? arrayResult(r, result) : 0;
        }
        if (argc == 1) count = length - start;
        else fail = !ASArgNumber(ctx, &args[1], ASRoundNearest, &count) || count < 0;
    } else if (!fail) {
        fail = !ASArgNumber(ctx, &args[1], ASRoundNearest, &count) || count < 0;
        if (start > length) start = length;
    }
    if (fail) { ASFreeArgs(ctx, argc, args); return 0; }
    // The start is at most the length here, so the remaining range is not negative and the count
    // cannot reach past the end.
    if (count > length - start) count = length - start;
    int inserted = argc > 2 ? argc - 2 : 0;
    ZovScriptObject *r = ASArrayNew(ctx);
    int32_t have = store(a) ? store(a)->count : 0;
    // Called even with nothing to insert, since reserve creates a missing store and the code below
    // uses s without a null test. The room asked for ignores the removals, so it is enough in any
    // case.
    if (!r || !reserve(ctx, a, (int64_t)have + inserted) || (int64_t)length - count + inserted > 0x7FFFFFFF) {
        if (r) ASObjectRelease(ctx, r);
        ASFreeArgs(ctx, argc, args);
        return 0;
    }
    ASArrayStore *s = store(a);
    /* The removed range moves into the result; the elements behind it shift. */
    int32_t p = lowerBound(s, (uint32_t)start), q = lowerBound(s, (uint32_t)start + (uint32_t)count);
    int ok = 1;
    for (int32_t i = p; i < q; ++i) {
        // Values are moved, not copied. After a failed append, which frees its own value, the
        // remaining ones are freed here, so the slots can be overwritten.
        if (ok) ok = appendElement(ctx, r, s->items[i].index - (uint32_t)start, &s->items[i].value);
        else ASValueFree(ctx, &s->items[i].value);
    }
    memmove(&s->items[p], &s->items[q], sizeof(ASElement) * (size_t)(s->count - q));
    s->count -= q - p;
    // With length 5, start 1, count 2 and one inserted value, the element at index 3 moves to 3 -
    // 2 + 1 = 2 and the new length is 4.
    for (int32_t i = p; i < s->count; ++i) s->items[i].index = (uint32_t)((int64_t)s->items[i].index - count + inserted);
    // The first move closed the gap left by the removed elements; this one opens a gap for the
    // inserted ones. The count must already be reduced, because it sets how much is moved.
    memmove(&s->items[p + inserted], &s->items[p], sizeof(ASElement) * (size_t)(s->count - p));
    for (int i = 0; i < inserted; ++i) {
        s->items[p + i].index = (uint32_t)(start + i);
        s->items[p + i].value = args[2 + i];
        args[2 + i].tag = ASTagUndefined;
    }
    s->count += inserted;
    // The length is set from the count because the removed range may end in holes, which appended
    // nothing.
    setLength(ctx, r, count);
    setLength(ctx, a, (int64_t)length - count + inserted);
    ASFreeArgs(ctx, argc, args);
    return arrayResult(r, result);
}
