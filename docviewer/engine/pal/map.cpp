// Ordered map: a red-black tree with sentinel nodes (textbook insertion and deletion).
#include "map.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {
// Keeps key and value pairs in a balanced binary tree ordered by the caller's compare function.
// Insertion and removal relink nodes, then a fixup recolours and rotates until no red node has a
// red child and all paths hold equally many black nodes, which keeps searches short. Two nodes
// inside the map replace null checks: a holder above the top and one shared leaf. After a
// successful insert the map owns the pair and passes it to the free functions on removal or
// destruction.
struct Node {
    void *key;
    void *value;
    Node *left, *right, *parent;
    int red;
};
} // namespace

struct Map {
    Map_CompareFn compare;
    Map_FreeFn keyFree;
    Map_FreeFn valueFree;
    Node root; /* holder: the tree hangs from root.left */
    // Stands for every missing child and must stay black. Its parent field is scratch space while
    // Map_remove runs.
    Node nil;
    int count;
    int threadSafe;
    Pal_Mutex lock;
};

namespace {

// Holds the map's lock for the enclosing scope, so early returns release it too. Without
// threadSafe it does nothing.
struct Guard {
    Map *m;
    explicit Guard(Map *map) : m(map)
    {
        if (m->threadSafe)
            Pal_Mutex_lock(&m->lock);
    }
    ~Guard()
    {
        if (m->threadSafe)
            Pal_Mutex_unlock(&m->lock);
    }
};

inline Node *NIL(Map *m) { return &m->nil; }
inline Node *top(Map *m) { return m->root.left; }
inline void setTop(Map *m, Node *n)
{
    m->root.left = n;
    n->parent = &m->root;
}

void replaceIn(Map *m, Node *old, Node *repl)
{
    Node *p = old->parent;
    if (p == &m->root)
        m->root.left = repl;
    else if (p->left == old)
        p->left = repl;
    else
        p->right = repl;
    // Written even when repl is the shared leaf: deleteFixup climbs from there through this
    // parent.
    repl->parent = p;
}

void rotateLeft(Map *m, Node *x)
{
    Node *y = x->right;
    x->right = y->left;
    // The shared leaf's parent must stay untouched here, because deleteFixup may be standing on
    // that leaf while it rotates.
    if (y->left != NIL(m))
        y->left->parent = x;
    replaceIn(m, x, y);
    y->left = x;
    x->parent = y;
}

void rotateRight(Map *m, Node *x)
{
    Node *y = x->left;
    x->left = y->right;
    if (y->right != NIL(m))
        y->right->parent = x;
    replaceIn(m, x, y);
    y->right = x;
    x->parent = y;
}

void insertFixup(Map *m, Node *z)
{
    // A red parent is never the top, which is black, so the grandparent is a real node. Inserting
    // 1, 2, 3 puts red 3 under red 2 with a black uncle; rotating 1 left leaves 2 on top in black
    // with 1 and 3 red.
    while (z->parent != &m->root && z->parent->red) {
        Node *p = z->parent, *g = p->parent;
        if (p == g->left) {
            Node *u = g->right;
            if (u->red) {
                p->red = u->red = 0;
                g->red = 1;
                z = g;
            } else {
                // An inner grandchild is first turned into an outer one, since the rotation around
                // g only repairs a red pair lying on one line.
                if (z == p->right) {
                    z = p;
                    rotateLeft(m, z);
                    p = z->parent;
                }
                p->red = 0;
                g->red = 1;
                rotateRight(m, g);
            }
        } else {
            Node *u = g->left;
            if (u->red) {
                p->red = u->red = 0;
                g->red = 1;
                z = g;
            } else {
                if (z == p->left) {
                    z = p;
                    rotateRight(m, z);
                    p = z->parent;
                }
                p->red = 0;
                g->red = 1;
                rotateLeft(m, g);
            }
        }
    }
    top(m)->red = 0;
}

// Paths through x are one black node short. The loop borrows a black from the sibling's side by
// rotation, or paints the sibling red and moves the shortage up to the parent.
void deleteFixup(Map *m, Node *x)
{
    while (x != top(m) && !x->red) {
        Node *p = x->parent;
        if (x == p->left) {
            Node *w = p->right;
            // A red sibling is rotated above p first, so the cases below can count on a black one.
            if (w->red) {
                w->red = 0;
                p->red = 1;
                rotateLeft(m, p);
                w = p->right;
            }
            if (!w->left->red && !w->right->red) {
                w->red = 1;
                x = p;
            } else {
                if (!w->right->red) {
                    w->left->red = 0;
                    w->red = 1;
                    rotateRight(m, w);
                    w = p->right;
                }
                w->red = p->red;
                p->red = 0;
                w->right->red = 0;
                rotateLeft(m, p);
                // The shortage is repaired, and moving x to the top ends the loop.
                x = top(m);
            }
        } else {
            Node *w = p->left;
            if (w->red) {
                w->red = 0;
                p->red = 1;
                rotateRight(m, p);
                w = p->left;
            }
            if (!w->right->red && !w->left->red) {
                w->red = 1;
                x = p;
            } else {
                if (!w->left->red) {
                    w->right->red = 0;
                    w->red = 1;
                    rotateLeft(m, w);
                    w = p->left;
                }
                w->red = p->red;
                p->red = 0;
                w->left->red = 0;
                rotateRight(m, p);
                x = top(m);
            }
        }
    }
    x->red = 0;
}

Node *findNode(Map *m, const void *key)
{
    Node *n = top(m);
    while (n != NIL(m)) {
        int c = m->compare(key, n->key);
        if (c == 0) {
            // The first of equal keys: equal ones went to the right of it.
            return n;
        }
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}

void freeSubtree(Map *m, Node *n)
{
    if (n == NIL(m))
        return;
    freeSubtree(m, n->left);
    freeSubtree(m, n->right);
    if (m->keyFree)
        m->keyFree(n->key);
    m->valueFree(n->value);
    Pal_Mem_free(n);
}

// Runs both subtrees before the node itself, so calls do not come in key order: with 2 above 1 and
// 3 the order is 1, 3, 2. The first non-zero result stops the walk.
int visit(Map *m, Node *n, Map_VisitFn fn, void *user)
{
    if (n == NIL(m))
        return 0;
    int r = visit(m, n->left, fn, user);
    if (!r)
        r = visit(m, n->right, fn, user);
    if (!r)
        r = fn(n->key, n->value, user);
    return r;
}

} // namespace

int Map_create(Map_CompareFn compare, Map_FreeFn keyFree, Map_FreeFn valueFree, int threadSafe,
               Engine_Context *ctx, Map **out)
{
    if (!compare || !valueFree || !out)
        return MAP_BAD_ARGUMENT;
    Map *m = static_cast<Map *>(Pal_Mem_calloc(1, sizeof(Map)));
    if (!m)
        return 1;
    m->compare = compare;
    m->keyFree = keyFree;
    m->valueFree = valueFree;
    m->threadSafe = threadSafe;
    // calloc has left both built-in nodes black, which the fixups rely on when they read a missing
    // child's colour.
    m->nil.left = m->nil.right = m->nil.parent = &m->nil;
    m->root.left = m->root.right = &m->nil;
    m->root.parent = nullptr;
    if (threadSafe && Pal_Mutex_init(ctx, &m->lock)) {
        Pal_Mem_free(m);
        return PAL_MUTEX_INIT_FAILED;
    }
    *out = m;
    return 0;
}

// On a non-zero result the key and value still belong to the caller. Duplicates are accepted and
// add another node.
int Map_insert(Map *m, void *key, void *value)
{
    if (!m || !key)
        return MAP_BAD_ARGUMENT;
    Guard g(m);
    Node *z = static_cast<Node *>(Pal_Mem_malloc(sizeof(Node)));
    if (!z)
        return 1;
    z->key = key;
    z->value = value;
    z->left = z->right = NIL(m);
    z->red = 1;
    Node *y = nullptr, *x = top(m);
    bool goLeft = false;
    while (x != NIL(m)) {
        y = x;
        goLeft = m->compare(key, x->key) < 0;
        x = goLeft ? x->left : x->right;
    }
    if (!y)
        setTop(m, z);
    else {
        (goLeft ? y->left : y->right) = z;
        z->parent = y;
    }
    insertFixup(m, z);
    m->count++;
    return 0;
}

// The value found still belongs to the map and is valid until its entry is removed. On failure
// *value is null if value was given.
int Map_find(Map *m, const void *key, void **value)
{
    if (value)
        *value = nullptr;
    if (!m || !key || !value)
        return MAP_BAD_ARGUMENT;
    Guard g(m);
    Node *n = findNode(m, key);
    if (!n)
        return MAP_NOT_FOUND;
    *value = n->value;
    return 0;
}

int Map_remove(Map *m, const void *key)
{
    if (!m || !key)
        return MAP_BAD_ARGUMENT;
    Guard g(m);
    Node *z = findNode(m, key);
    if (!z)
        return MAP_NOT_FOUND;
    // y is the node whose place in the tree disappears: z itself, or with two children its
    // successor, which then moves into z's place. x fills the gap y leaves.
    Node *y = z, *x;
    int yRed = y->red;
    if (z->left == NIL(m)) {
        x = z->right;
        replaceIn(m, z, x);
    } else if (z->right == NIL(m)) {
        x = z->left;
        replaceIn(m, z, x);
    } else {
        y = z->right;
        while (y->left != NIL(m))
            y = y->left;
        yRed = y->red;
        x = y->right;
        if (y->parent == z) {
            // Looks redundant, but x may be the shared leaf, whose parent deleteFixup needs.
            x->parent = y;
        } else {
            replaceIn(m, y, x);
            y->right = z->right;
            y->right->parent = y;
        }
        replaceIn(m, z, y);
        y->left = z->left;
        y->left->parent = y;
        // Taking z's colour keeps the counts at z's place right, so only the colour lost at y's
        // old place, kept in yRed, decides whether a fixup is needed.
        y->red = z->red;
    }
    if (!yRed)
        deleteFixup(m, x);
    m->nil.parent = &m->nil;
    m->count--;
    // The key argument is not read after the search, so a caller may pass the stored key itself.
    // Both free functions run with the lock held.
    if (m->keyFree)
        m->keyFree(z->key);
    m->valueFree(z->value);
    Pal_Mem_free(z);
    return 0;
}

// Takes no lock, so no other thread may still be using the map.
void Map_destroy(Map *m)
{
    if (!m)
        return;
    freeSubtree(m, top(m));
    if (m->threadSafe)
        Pal_Mutex_destroy(&m->lock);
    Pal_Mem_free(m);
}

// Returns the routine's first non-zero result, or 0 after a full walk. The routine must not insert
// or remove entries, because rotations would move nodes under the recursion.
int Map_forEach(Map *m, Map_VisitFn routine, void *user)
{
    if (!m || !routine)
        return MAP_BAD_ARGUMENT;
    Guard g(m);
    return visit(m, top(m), routine, user);
}

int Map_count(Map *m)
{
    if (!m)
        return 0;
    Guard g(m);
    return m->count;
}
