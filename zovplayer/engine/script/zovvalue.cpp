/* Script values: the value stack and registers, reference-counted objects on the live list,
 * their property trees, and the conversions of a value to text and to a number. */
#include "zovscript.h"

#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"

#include <string.h>

static void reportMemory(ASContext *ctx)
{
    // The flag makes the failure last: while it is set, ASPush drops what it is given. Without a
    // context the error is reported and nothing is marked.
    if (ctx) ctx->outOfMemory = 1;
    ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent);
}

/* ---- text ---- */

char *ASStrNDup(const char *text, int length)
{
    // No text is not an error and passes through quietly; a failed allocation is reported. Having
    // no context, this function cannot set outOfMemory, so callers that need the flag call
    // reportMemory themselves.
    if (!text || length < 0) return NULL;
    char *c = (char *)ZovPortMalloc((size_t)length + 1);
    if (!c) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return NULL; }
    // Copies exactly length bytes and does not stop at a terminator, so the caller must ensure
    // that the source has that many.
    ZovPortMemCpy(c, text, (size_t)length);
    c[length] = 0;
    return c;
}

char *ASStrDup(const char *text)
{
    if (!text) return NULL;
    return ASStrNDup(text, (int)strlen(text));
}

int ASParseInt(const char *text, int32_t *out)
{
    *out = 0;
    if (!text) return 0;
    const char *p = text;
    int negative = 0;
    // One sign is accepted and must be followed by a digit: "-12ab" gives -12, while "-" and " 5"
    // fail and leave *out at 0.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return 0;
    uint32_t v = 0;
    while (*p >= '0' && *p <= '9') v = v * 10 + (uint32_t)(*p++ - '0');
    *out = negative ? -(int32_t)v : (int32_t)v;
    return 1;
}

/* ---- stack ---- */

void ASValueFree(ASContext *ctx, ZovValue *v)
{
    // Strings own their text, and tags below 128 other than the string tag carry a counted object.
    // Plain numbers and truth values need no cleaning up.
    if (v->tag == ASTagString) ZovPortFree((void *)v->payload);
    else if (v->tag < 128 && v->payload) ASObjectRelease(ctx, (ZovScriptObject *)v->payload);
    // The value is left undefined with payload 0, so freeing it a second time does nothing.
    v->tag = ASTagUndefined;
    v->payload = 0;
}

int ASTextCharge(ASContext *ctx, size_t bytes)
{
    if (!ctx) return 1;
    // The total grows over the whole run and is not reduced when a text is freed: it limits how
    // much text a script may produce, not how much it holds.
    ctx->textThisRun += bytes;
    if (ctx->textThisRun <= ASTextPerRun) return 1;
    // The flag is checked first, so one shortage is reported once here however many texts follow.
    if (!ctx->outOfMemory) reportMemory(ctx);
    return 0;
}

int ASValueCopy(ASContext *ctx, const ZovValue *from, ZovValue *to)
{
    *to = *from;
    // A string is duplicated, so each copy frees its own text; an object is shared and one more
    // reference is counted. When the copy fails, *to is left undefined and can still be freed.
    if (from->tag == ASTagString) {
        if (from->payload && !ASTextCharge(ctx, strlen((const char *)from->payload) + 1)) {
            to->tag = ASTagUndefined;
            to->payload = 0;
            return 0;
        }
        to->payload = (intptr_t)ASStrDup((const char *)from->payload);
        if (from->payload && !to->payload) { reportMemory(ctx); to->tag = ASTagUndefined; return 0; }
    } else if (from->tag < 128 && from->payload) {
        ASObjectAddRef(ctx, (ZovScriptObject *)from->payload);
    }
    return 1;
}

void ASPush(ASContext *ctx, intptr_t payload, int tag)
{
    ZovValue v = {tag, payload};
    // top is the index of the last value, -1 when the stack is empty, so top + 1 is both the
    // number of values and the next free place.
    if (!ctx->outOfMemory && ctx->top + 1 >= ctx->capacity) {
        // The capacity doubles from ASStackFirst. Going beyond ASStackMax counts as a memory
        // shortage, which stops endless growth by a script.
        int32_t cap = ctx->capacity ? ctx->capacity * 2 : ASStackFirst;
        ZovValue *s = cap <= ASStackMax ? (ZovValue *)ZovPortMalloc(sizeof(ZovValue) * (size_t)cap) : NULL;
        if (!s) {
            reportMemory(ctx);
        } else {
            // The values move with their bytes; neither references nor texts are duplicated, so
            // the old block is freed without freeing the values in it.
            if (ctx->stack) ZovPortMemCpy(s, ctx->stack, sizeof(ZovValue) * (size_t)(ctx->top + 1));
            ZovPortFree(ctx->stack);
            ctx->stack = s;
            ctx->capacity = cap;
        }
    }
    if (ctx->outOfMemory || ctx->top + 1 >= ctx->capacity) {
        // ASPush owns the value from the call on. If it cannot be stored it is freed here, so a
        // caller must not use or free it afterwards, whatever happened.
        ASValueFree(ctx, &v);
        return;
    }
    ctx->stack[++ctx->top] = v;
}

// Hands over v itself without copying: the caller gives up its value, or makes an ASValueCopy
// first.
void ASPushValue(ASContext *ctx, const ZovValue *v) { ASPush(ctx, v->payload, v->tag); }

int ASPop(ASContext *ctx, ZovValue *out)
{
    // An empty stack returns 1 and yields undefined, while a real value returns 0. A popped value
    // belongs to the caller, who must free it or pass it on.
    if (ctx->top < 0) {
        out->tag = ASTagUndefined;
        out->payload = 0;
        ctx->top = -1;
        return 1;
    }
    *out = ctx->stack[ctx->top--];
    return 0;
}

void ASPeek(ASContext *ctx, ZovValue *out)
{
    // Unlike ASPop this leaves the value owned by the stack, so the caller must not free what it
    // gets.
    if (ctx->top < 0) { out->tag = ASTagUndefined; out->payload = 0; return; }
    *out = ctx->stack[ctx->top];
}

void ASStackFree(ASContext *ctx)
{
    ZovValue v;
    // The values are freed one by one before their block, since each may own a text or a
    // reference. Afterwards top is below 0 and capacity is 0, a state from which ASPush starts a
    // new stack.
    while (ctx->top >= 0) { ASPop(ctx, &v); ASValueFree(ctx, &v); }
    ZovPortFree(ctx->stack);
    ctx->stack = NULL;
    ctx->capacity = 0;
}

/* ---- objects ---- */

ZovScriptObject *ASObjectNew(void)
{
    ZovScriptObject *o = (ZovScriptObject *)ZovPortMalloc(sizeof *o);
    if (!o) { ZovPortReportError(NULL, ZovErrorGroup, ZovErrorClipEvent); return NULL; }
    // Zeroing sets refs to 0, which stands for one owner. The object is not on the live list until
    // ASObjectLink puts it there.
    ZovPortMemZero(o, sizeof *o);
    return o;
}

void ASObjectLink(ASContext *ctx, ZovScriptObject *o, int kind, void *native)
{
    o->kind = kind;
    o->native = native;
    // New objects go to the front of the list, so linking takes the same time however many are
    // live. An object must be linked once only, or its neighbours would lose their links.
    o->prevLive = NULL;
    o->nextLive = ctx->live;
    if (ctx->live) ctx->live->prevLive = o;
    ctx->live = o;
}

void ASObjectAddRef(ASContext *, ZovScriptObject *o)
{
    if (o) o->refs++;
}

static void objectFree(ASContext *ctx, ZovScriptObject *o)
{
    // What native means depends on the kind, so each kind that owns something through it needs a
    // line here. A Boolean keeps its value in the pointer itself and a Clip has no line, so
    // neither is touched.
    if (o->kind == ASKindString) ZovPortFree(o->native);
    if (o->kind == ASKindNumber || o->kind == ASKindDate) ZovPortFree(o->native);
    if (o->kind == ASKindArray) ASArrayFreeStore(ctx, o);
    if (o->kind == ASKindSound && o->native) { ZovPortFree(((ZovSoundTarget *)o->native)->path); ZovPortFree(o->native); }
    if (o->kind == ASKindColor) ASObjectRelease(ctx, (ZovScriptObject *)o->native);
    if (o->kind == ASTagFunction && o->native) ASFunctionFree(ctx, (ASFunction *)o->native);
    // The tree is taken off and freed last, because releasing its values can free further objects
    // and come back into this function.
    ZovPropNode *vars = o->vars;
    o->vars = NULL;
    ZovPortFree(o);
    ASTreeFree(ctx, vars);
}

void ASObjectRelease(ASContext *ctx, ZovScriptObject *o)
{
    if (!o) return;
    // refs counts the owners beyond the first. A new object has 0; after one ASObjectAddRef it has
    // 1, the next release brings it back to 0 and the one after that frees it.
    if (o->refs > 0) { o->refs--; return; }
    // The object leaves the live list before it is freed, so the list does not lead to freed
    // memory while its members are released.
    if (o->prevLive) o->prevLive->nextLive = o->nextLive;
    else if (ctx->live == o) ctx->live = o->nextLive;
    if (o->nextLive) o->nextLive->prevLive = o->prevLive;
    objectFree(ctx, o);
}

/* ---- property trees ---- */

uint32_t ASNameHash(const char *name)
{
    // The hash is the sum of the bytes, with those above 0x60 lowered by 32 so that "Ab" and "aB"
    // agree. Names with the same letters in another order collide: "ab" and "ba" both give 131,
    // and compareNode then decides by name.
    uint32_t h = 0;
    for (const uint8_t *p = (const uint8_t *)name; *p; ++p)
        h += *p > 0x60 ? (uint32_t)*p - 32 : *p;
    return h;
}

/* Order of the tree: a greater node hash lies left, equal hashes by the name case-blind. */
static int compareNode(const ZovPropNode *n, uint32_t hash, const char *name)
{
    // A positive result sends a search to the left, so smaller hashes lie left and an in-order
    // walk yields rising hashes. Searching, inserting and sorting all rely on this one order.
    if (n->hash != hash) return n->hash > hash ? 1 : -1;
    return ZovPortStrCaseCmp(n->name, name);
}

ZovPropNode *ASTreeFind(ZovPropNode *root, const char *name)
{
    if (!name) return NULL;
    uint32_t h = ASNameHash(name);
    for (ZovPropNode *n = root; n;) {
        int c = compareNode(n, h, name);
        if (c == 0) return n;
        n = c > 0 ? n->left : n->right;
    }
    return NULL;
}

static int collect(ZovPropNode *root, ZovPropNode **out, int max)
{
    /* In order, without recursion. */
    int n = 0;
    // A balanced tree needs few of these places; a deeper one moves the stack to the heap.
    ZovPropNode *stackBuf[64];
    ZovPropNode **stack = stackBuf;
    int cap = 64, sp = 0;
    ZovPropNode *cur = root;
    // At most max nodes are written, whatever the links say, so out cannot overflow. The result is
    // the number written, or -1 when the stack could not grow.
    while ((cur || sp) && n < max) {
        while (cur) {
            if (sp == cap) {
                ZovPropNode **bigger = (ZovPropNode **)ZovPortMalloc(sizeof(ZovPropNode *) * (size_t)cap * 2);
                if (!bigger) { if (stack != stackBuf) ZovPortFree(stack); return -1; }
                ZovPortMemCpy(bigger, stack, sizeof(ZovPropNode *) * (size_t)sp);
                if (stack != stackBuf) ZovPortFree(stack);
                stack = bigger;
                cap *= 2;
            }
            stack[sp++] = cur;
            cur = cur->left;
        }
        cur = stack[--sp];
        out[n++] = cur;
        cur = cur->right;
    }
    if (stack != stackBuf) ZovPortFree(stack);
    return n;
}

int ASTreeCollect(ZovPropNode *root, ZovPropNode **array, int *count)
{
    // Nodes are appended after the *count already present, and the array must have room for the
    // rest. The size comes from the count word, which is kept valid at the root of a whole tree
    // and not in inner nodes.
    int n = collect(root, array + *count, root ? (root->count > 0 ? root->count : 1) : 0);
    if (n < 0) return 0;
    *count += n;
    return 1;
}

// The middle of n sorted nodes: of 5 the root is node 2 with two on each side, of 4 it is node 2
// with two left and one right.
int ASTreeRootIndex(int n) { return n / 2; }

void ASTreeBuild(ZovPropNode **slot, int n, ZovPropNode **array, int rootIndex)
{
    // *slot must already point to array[rootIndex]. The nodes before it become the left half and
    // those after it the right half, each built the same way; old links are overwritten.
    ZovPropNode *root = *slot;
    const int nLeft = rootIndex, nRight = n - rootIndex - 1;
    root->left = root->right = NULL;
    if (nLeft > 0) {
        int i = ASTreeRootIndex(nLeft);
        root->left = array[i];
        ASTreeBuild(&root->left, nLeft, array, i);
    }
    if (nRight > 0) {
        ZovPropNode **rest = array + rootIndex + 1;
        int i = ASTreeRootIndex(nRight);
        root->right = rest[i];
        ASTreeBuild(&root->right, nRight, rest, i);
    }
}

/* Links n sorted nodes as the whole tree under *root, which records the count. */
static void relink(ZovPropNode **root, ZovPropNode **nodes, int n)
{
    if (n <= 0) { *root = NULL; return; }
    int i = ASTreeRootIndex(n);
    *root = nodes[i];
    ASTreeBuild(root, n, nodes, i);
    (*root)->count = n;
}

/* Every insertion relinks the whole tree balanced: lookups stay logarithmic in whatever
 * order names arrive, and no balance data is kept per node. */
int ASTreeSet(ASContext *ctx, ZovPropNode **root, const char *name, const ZovValue *v)
{
    // The value is taken over in each outcome: stored, or freed when the name is null or memory
    // runs out. The caller must not free it afterwards.
    ZovValue val = *v;
    if (!name) { ASValueFree(ctx, &val); return 0; }
    uint32_t h = ASNameHash(name);
    for (ZovPropNode *at = *root; at;) {
        int c = compareNode(at, h, name);
        if (c == 0) {
            // The new value is in place before the old one is freed, so the node does not hold a
            // dead value while the release runs. The name keeps its first spelling: setting "foo"
            // on an existing "Foo" changes the value alone.
            ZovValue old = at->value;
            at->value = val;
            ASValueFree(ctx, &old);
            return 1;
        }
        at = c > 0 ? at->left : at->right;
    }
    int count = *root ? (*root)->count : 0;
    // Each allocation depends on the one before, so testing nodes covers all three. The tree is
    // still untouched at this point and stays as it was on failure.
    ZovPropNode *n = (ZovPropNode *)ZovPortMalloc(sizeof *n);
    char *copy = n ? ASStrDup(name) : NULL;
    ZovPropNode **nodes = copy ? (ZovPropNode **)ZovPortMalloc(sizeof(ZovPropNode *) * (size_t)(count + 1)) : NULL;
    int have = 0;
    if (!nodes || !ASTreeCollect(*root, nodes, &have)) {
        ZovPortFree(nodes);
        ZovPortFree(copy);
        ZovPortFree(n);
        reportMemory(ctx);
        ASValueFree(ctx, &val);
        return 0;
    }
    ZovPortMemZero(n, sizeof *n);
    n->name = copy;
    n->hash = h;
    n->value = val;
    /* Before the first node that orders after the new name. */
    int at = 0;
    while (at < have && compareNode(nodes[at], h, name) < 0) ++at;
    // Moves the later nodes up by one place; the array was allocated with one spare for this.
    for (int i = have; i > at; --i) nodes[i] = nodes[i - 1];
    nodes[at] = n;
    relink(root, nodes, have + 1);
    ZovPortFree(nodes);
    return 1;
}

static void nodeFree(ASContext *ctx, ZovPropNode *n)
{
    // The value is copied out and freed after the node, because releasing an object can set off
    // further frees, and by then nothing may depend on this node.
    ZovValue v = n->value;
    ZovPortFree(n->name);
    ZovPortFree(n);
    /* A removed member lets go of its object: a deleted property must not keep it alive. */
    ASValueFree(ctx, &v);
}

static inline void swapNodes(ZovPropNode **a, int i, int j)
{
    ZovPropNode *t = a[i];
    a[i] = a[j];
    a[j] = t;
}

/* Quicksort on the first node of each range. The middle node is first moved to the front, so a
 * range that arrives in order splits in halves; the smaller part is sorted by recursion and the
 * larger one by the loop, so the depth stays logarithmic. */
void ASTreeSort(ZovPropNode **a, int n)
{
    while (n > 1) {
        swapNodes(a, 0, n / 2);
        const ZovPropNode *pivot = a[0];
        int i = 0, j = n;
        for (;;) {
            // The upward scan needs the bound i < n, as no node above is sure to stop it. The
            // downward scan needs none: the pivot itself at a[0] compares equal and ends it.
            do ++i; while (i < n && compareNode(a[i], pivot->hash, pivot->name) < 0);
            do --j; while (compareNode(a[j], pivot->hash, pivot->name) > 0);
            if (i >= j) break;
            swapNodes(a, i, j);
        }
        // j is now the last node that does not order after the pivot, so this puts the pivot in
        // its final place, and neither part needs to include it.
        swapNodes(a, 0, j);
        const int nLeft = j, nRight = n - j - 1;
        if (nLeft < nRight) {
            ASTreeSort(a, nLeft);
            a += j + 1;
            n = nRight;
        } else {
            ASTreeSort(a + j + 1, nRight);
            n = nLeft;
        }
    }
}

/* New nodes sorted and linked in one rebuild. Each node's count word holds its rank while this
 * runs: of nodes with equal names the lowest rank stays and the others are freed. */
static void linkRanked(ASContext *ctx, ZovPropNode **root, ZovPropNode **nodes, int n)
{
    ASTreeSort(nodes, n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        // Sorting has brought equal names together, so comparing with the last kept node finds
        // every duplicate. Sorting does not keep equal names in their original order, hence the
        // ranks.
        if (k > 0 && compareNode(nodes[k - 1], nodes[i]->hash, nodes[i]->name) == 0) {
            ZovPropNode *lose = nodes[i];
            if (nodes[i]->count < nodes[k - 1]->count) {
                lose = nodes[k - 1];
                nodes[k - 1] = nodes[i];
            }
            nodeFree(ctx, lose);
            continue;
        }
        nodes[k++] = nodes[i];
    }
    // The ranks are cleared before relink writes the real number of nodes into the root's count
    // word.
    for (int i = 0; i < k; ++i) nodes[i]->count = 0;
    relink(root, nodes, k);
}

static ZovPropNode *newNode(const char *name, const ZovValue *v, int rank)
{
    ZovPropNode *n = (ZovPropNode *)ZovPortMalloc(sizeof *n);
    char *copy = n ? ASStrDup(name) : NULL;
    // On NULL the value still belongs to the caller; otherwise the node has taken it over, and the
    // caller must clear its own copy.
    if (!copy) { ZovPortFree(n); return NULL; }
    ZovPortMemZero(n, sizeof *n);
    n->name = copy;
    n->hash = ASNameHash(name);
    n->value = *v;
    n->count = rank;
    return n;
}

int ASTreeAddAll(ASContext *ctx, ZovPropNode **root, const char *const *names, ZovValue *values, int n)
{
    int have = *root ? (*root)->count : 0;
    // Room for the old and the new nodes together; the one extra place keeps the size above zero.
    ZovPropNode **nodes = (ZovPropNode **)ZovPortMalloc(sizeof(ZovPropNode *) * (size_t)(have + n + 1));
    int count = 0, ok = nodes && ASTreeCollect(*root, nodes, &count);
    /* Members already there rank after the new ones: a new value replaces an old one. */
    for (int i = 0; i < count; ++i) nodes[i]->count = n + i;
    // Nodes from this index on are new. If something fails, they alone may be freed, since the
    // earlier ones still hang in the tree.
    const int old = count;
    for (int i = 0; ok && i < n; ++i) {
        if (!names[i]) { ASValueFree(ctx, &values[i]); continue; }   /* left undefined */
        ZovPropNode *node = newNode(names[i], &values[i], i);
        if (!node) { ok = 0; break; }
        values[i].tag = ASTagUndefined;   /* moved into the node */
        values[i].payload = 0;
        nodes[count++] = node;
    }
    if (!ok) {
        for (int i = old; i < count; ++i) nodeFree(ctx, nodes[i]);
        // Values already moved into nodes were cleared above, so this frees just the ones that had
        // not been moved. Either way the caller has no values left to free.
        for (int i = 0; i < n; ++i) ASValueFree(ctx, &values[i]);
        if (nodes && *root) (*root)->count = old;
        ZovPortFree(nodes);
        reportMemory(ctx);
        return 0;
    }
    // The old links are not changed before this point. With 2 new names and 3 old members the
    // ranks are 0 and 1, then 2 to 4, so the new value wins where names agree.
    linkRanked(ctx, root, nodes, count);
    ZovPortFree(nodes);
    return 1;
}

ZovScriptObject *ASObjectFromPairs(ASContext *ctx, int n, ZovValue *values)
{
    // The prototype comes from the class in slot 0. If it cannot be found, no object is made, the
    // values are freed and no memory error is reported.
    ZovPropNode *protoNode = ctx->classes[0] ? ASTreeFind(ctx->classes[0]->vars, "prototype") : NULL;
    ZovScriptObject *o = protoNode ? ASObjectNew() : NULL;
    if (o) ASObjectLink(ctx, o, ASKindPlain, NULL);
    // One place more than there are pairs, for the "__proto__" member that is added last.
    const char **names = o ? (const char **)ZovPortMalloc(sizeof(char *) * (size_t)(n + 1)) : NULL;
    ZovValue *own = names ? (ZovValue *)ZovPortMalloc(sizeof(ZovValue) * (size_t)(n + 1)) : NULL;
    if (!own) {
        if (protoNode) reportMemory(ctx);
        ZovPortFree(names);
        if (o) ASObjectRelease(ctx, o);
        // The pairs are used up on failure as well: both halves of each are freed here.
        for (int i = 0; i < 2 * n; ++i) ASValueFree(ctx, &values[i]);
        return NULL;
    }
    /* Pair 0 is the last one the script wrote: of two pairs with one name, the later one in the
     * script stays. */
    for (int i = 0; i < n; ++i) {
        // Each pair has its value at the even index and its name at the odd one. The name is
        // converted to a text of its own; an undefined name gives NULL, and ASTreeAddAll then
        // drops that member.
        names[i] = ASToString(ctx, values[2 * i + 1].payload, values[2 * i + 1].tag);
        own[i] = values[2 * i];
    }
    // This entry has rank n, the highest among the new ones, so a "__proto__" written in the
    // script itself wins over it.
    names[n] = "__proto__";
    // The copy counts a reference for the new object, while the class keeps its own.
    ASValueCopy(ctx, &protoNode->value, &own[n]);
    int ok = ASTreeAddAll(ctx, &o->vars, names, own, n + 1);
    for (int i = 0; i < n; ++i) {
        ZovPortFree((void *)names[i]);
        // Only the name half is freed here: the value half went into own and was taken over by
        // ASTreeAddAll. The even slots still hold their old contents, so the caller must not free
        // them.
        ASValueFree(ctx, &values[2 * i + 1]);
    }
    ZovPortFree(names);
    ZovPortFree(own);
    if (!ok) {
        // The new object has a single owner, so this release frees it.
        ASObjectRelease(ctx, o);
        return NULL;
    }
    return o;
}

void ASTreeDelete(ASContext *ctx, ZovPropNode **root, const char *name)
{
    ZovPropNode *n = ASTreeFind(*root, name);
    // Deleting a name that is not there does nothing. If memory runs out below, the member stays
    // and the tree is unchanged.
    if (!n) return;
    int count = (*root)->count, have = 0;
    ZovPropNode **nodes = (ZovPropNode **)ZovPortMalloc(sizeof(ZovPropNode *) * (size_t)count);
    if (!nodes || !ASTreeCollect(*root, nodes, &have)) {
        ZovPortFree(nodes);
        reportMemory(ctx);
        return;
    }
    int k = 0;
    for (int i = 0; i < have; ++i)
        if (nodes[i] != n) nodes[k++] = nodes[i];
    relink(root, nodes, k);
    ZovPortFree(nodes);
    // The node is freed after the tree has been relinked without it, so releasing its value meets
    // a complete tree.
    nodeFree(ctx, n);
}

void ASTreeFree(ASContext *ctx, ZovPropNode *root)
{
    if (!root) return;
    int count = root->count > 0 ? root->count : 1;
    ZovPropNode **nodes = (ZovPropNode **)ZovPortMalloc(sizeof(ZovPropNode *) * (size_t)count);
    if (!nodes) return;
    // All nodes are gathered before the first is freed, because a freed node's links could no
    // longer be followed.
    int n = collect(root, nodes, count);
    for (int i = 0; i < n; ++i) nodeFree(ctx, nodes[i]);
    ZovPortFree(nodes);
}

ZovPropNode *ASFindOwnProperty(ZovScriptObject *o, const char *name)
{
    return o && name ? ASTreeFind(o->vars, name) : NULL;
}

int ASObjectSetProperty(ASContext *ctx, ZovScriptObject *o, const char *name, const ZovValue *v)
{
    return ASTreeSet(ctx, &o->vars, name, v);
}

ZovPropNode *ASFindProperty(ASContext *, ZovScriptObject *o, const char *name)
{
    /* A "__proto__" cycle would make the walk endless: an object met again ends it. */
    ZovScriptObject *seen[64];
    int nseen = 0;
    // Besides stopping at a repeated object, the walk looks at 64 objects at most, which is the
    // size of seen.
    while (o && nseen < 64) {
        for (int i = 0; i < nseen; ++i) if (seen[i] == o) return NULL;
        seen[nseen++] = o;
        ZovPropNode *n = ASFindOwnProperty(o, name);
        if (n) return n;
        // Own members hide inherited ones. The next object is reached through "prototype" for
        // kinds below 13 and through "__proto__" for the others; a link that holds no object ends
        // the walk.
        ZovPropNode *p = ASTreeFind(o->vars, o->kind < 13 ? "prototype" : "__proto__");
        o = p && p->value.tag < 128 ? (ZovScriptObject *)p->value.payload : NULL;
    }
    return NULL;
}

/* ---- conversions ---- */

static char *intText(int32_t v)
{
    char buf[16];
    int n = 0;
    // Negating in 64 bits makes the lowest value work: -2147483648 becomes 2147483648, which fits
    // the unsigned type.
    uint32_t m = v < 0 ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
    char tmp[12];
    int k = 0;
    // Digits come out last first and are turned round below. The loop runs at least once, so 0
    // gives "0".
    do { tmp[k++] = (char)('0' + m % 10); m /= 10; } while (m);
    if (v < 0) buf[n++] = '-';
    while (k) buf[n++] = tmp[--k];
    buf[n] = 0;
    return ASStrDup(buf);
}

char *ASToString(ASContext *ctx, intptr_t payload, int tag)
{
    // The caller owns the text returned and must free it. NULL stands for undefined or for a
    // failed allocation, so callers have to expect it.
    switch (tag) {
    case ASTagString: return ASStrDup((const char *)payload);
    case ASTagInt: return intText((int32_t)payload);
    case ASTagFixed: return ZovFixedToString((int32_t)payload);
    // Up to version 4 a value that is no number reads as an empty text.
    case ASTagNaN: return ASStrDup(ctx->version <= 4 ? "" : "NaN");
    case ASTagBool: return ASStrDup(payload ? "true" : "false");
    case ASKindBoolean: return ASStrDup(payload && ((ZovScriptObject *)payload)->native ? "true" : "false");
    case ASKindPlain: return ASStrDup("[object object]");
    case ASKindArray: return payload ? ASArrayJoinText(ctx, (ZovScriptObject *)payload, ",") : ASStrDup("");
    case ASKindNumber: {
        // A Number object holds its number as a value of its own, which is converted by its own
        // tag; without one the text is "NaN".
        const ZovValue *w = payload ? (const ZovValue *)((ZovScriptObject *)payload)->native : NULL;
        return w ? ASToString(ctx, w->payload, w->tag) : ASStrDup("NaN");
    }
    case ASKindString: {
        const char *t = payload ? (const char *)((ZovScriptObject *)payload)->native : NULL;
        return ASStrDup(t ? t : "");
    }
    case ASKindClip: {
        ZovTimeline *t = payload ? ASClipTimeline((ZovScriptObject *)payload) : NULL;
        return t ? ASTargetPath(ctx, t, 1) : ASStrDup("");
    }
    case ASTagUndefined: return NULL;
    default: return ASStrDup("");
    }
}

int ASToNumber(ASContext *ctx, intptr_t payload, int tag, int32_t *out)
{
    *out = 0;
    // The return value says how to read *out: ASNumInt for a whole number, ASNumFixed for a
    // fixed-point one. For the tags handled directly here, ASNumNone and ASNumNaN leave it at 0.
    switch (tag) {
    case ASTagInt: case ASTagBool: *out = (int32_t)payload; return ASNumInt;
    case ASTagFixed: *out = (int32_t)payload; return ASNumFixed;
    case ASTagString:
        // Plain strings are parsed by the movie's version, with separate rules before version 5;
        // the text of a String object below goes through ZovFixedParse whatever the version.
        return ctx->version >= 5 ? ZovFixedParse((const char *)payload, out)
                                 : ASParseNumber4((const char *)payload, out);
    case ASTagNaN: return ctx->version <= 4 ? ASNumNone : ASNumNaN;
    // The limit differs from the one for NaN above: undefined counts as no number up to version 6
    // and as NaN from 7 on, while NaN changes after version 4.
    case ASTagUndefined: return ctx->version < 7 ? ASNumNone : ASNumNaN;
    case ASKindNumber: {
        const ZovValue *w = payload ? (const ZovValue *)((ZovScriptObject *)payload)->native : NULL;
        if (!w || w->tag == ASTagNaN) return ASNumNaN;
        *out = (int32_t)w->payload;
        return w->tag == ASTagFixed ? ASNumFixed : ASNumInt;
    }
    case ASKindString: {
        const char *t = payload ? (const char *)((ZovScriptObject *)payload)->native : NULL;
        if (!t) return ASNumNaN;
        return ZovFixedParse(t, out);
    }
    case ASKindBoolean: *out = payload && ((ZovScriptObject *)payload)->native ? 1 : 0; return ASNumInt;
    case ASKindPlain: case ASKindArray: case ASKindClip: return ASNumNaN;
    default: return ASNumNone;
    }
}
