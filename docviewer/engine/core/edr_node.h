#pragma once
// Document nodes: a 32-bit flag word (type, reference count, state bits), parent, next sibling
// and a payload by type. The Edr_Obj_* routines are the only way to change a tree.
#include "edr_types.h"
#include "edr_style.h"
#include "geom_rect.h"

struct Path;

enum {
    EDR_NODE_GROUP = 1,
    EDR_NODE_PATH = 2,
    EDR_NODE_TEXT = 3,
    EDR_NODE_EMBEDDED = 4,
    EDR_NODE_FRAME = 5,
    EDR_NODE_STYLE = 6,
    EDR_NODE_RESOURCE = 7,
    EDR_NODE_BYTES = 8,
    EDR_NODE_SHAPE = 9,
    EDR_NODE_GRID = 10,

    EDR_FLAG_TYPE_MASK = 0xF,
    EDR_FLAG_REF_SHIFT = 4,
    EDR_FLAG_REF_MASK = 0xFFFF0,
    EDR_FLAG_CHANGED = 1u << 20,
    EDR_FLAG_PAGE_TOUCHED = 1u << 21,
    EDR_FLAG_PAGE_PENDING = 1u << 22,
    EDR_FLAG_KIND_SHIFT = 23,
    EDR_FLAG_KIND_MASK = 0xFu << 23,
    EDR_FLAG_CHANGE_QUEUED = 1u << 27,
    EDR_FLAG_ATTACHED = 1u << 28,
    EDR_FLAG_DELETED = 1u << 29,

    EDR_POS_PARK = 0,
    EDR_POS_FIRST_CHILD = 1,
    EDR_POS_LAST_CHILD = 2,
    EDR_POS_BEFORE = 3,
    EDR_POS_AFTER = 4,
    EDR_POS_REPLACE = 5,

    EDR_PATH_CHECK = 65536,
    EDR_ELEMENT_BR = 25, /* a line-break group; layout ends the line there */
    EDR_ELEMENT_OPTION = 87,
    EDR_ELEMENT_SELECT = 96
};

struct Edr_Handler {
    int32_t type;   /* DOM event index 0..27 */
    int32_t phase;  /* 1 capture, 0 target and bubble */
    char16_t *text; /* may be null */
    intptr_t owner; /* 0: from the markup */
    Edr_Handler *next;
};

typedef struct Edr_GroupExt {
    int32_t nameAtom;
    uint16_t word0, linkFlag;
    int32_t mapAtom;
    Edr_Rule *rules[3]; /* attributes, secondary, style */
    char16_t *extraText;
    struct Url *link;
    int32_t idAtom;
    Edr_Handler *handlers;
    int32_t targetAtom; /* where the element's link opens (its target name) */
} Edr_GroupExt;

// The group's extension, made on first use; null when out of memory.
Edr_GroupExt *Edr_Node_ext(Edr_Node *group);

// Per-group layout caches, created empty; layout fills and releases the members.
typedef struct Edr_LayoutData {
    void **objects;        /* cached objects, released last first */
    int32_t objectCount;
    void *lineCache;
    void *textCache[3];
    void *boxList;
    int32_t width, height; /* the group's measured size */
    intptr_t words[20];    /* layout's own */
} Edr_LayoutData;

typedef struct Edr_GroupData {
    int32_t elementType;
    int32_t *classes; /* zero-terminated, ascending; null when empty */
    Edr_Node *first, *last;
    void *object;
    Edr_LayoutData *layoutData;
    Edr_GroupExt *ext;
} Edr_GroupData;

typedef struct Edr_FrameData {
    Edr_Doc *doc;
    int32_t placement[6];
    intptr_t view[2];
} Edr_FrameData;

typedef struct Edr_ResourceData {
    uint32_t state; /* bits 0-2 load state */
    Edr_Doc *owner;
    void *image;
    intptr_t word;
    struct Url *url;
    int32_t params[5]; /* [3], [4]: declared width and height */
    uint32_t loadFlags;
} Edr_ResourceData;

typedef struct Edr_EmbeddedData {
    void *object;
    void *owner;
    intptr_t extra;
} Edr_EmbeddedData;

typedef struct Edr_SharedShape {
    int32_t refs;
    int32_t count;
    void *items;
    Rect bounds; /* overall bounds of the records, worked out (with their packed bounds) at insertion */
} Edr_SharedShape;

struct Edr_Node {
    uint32_t flags;
    Edr_Node *parent;
    Edr_Node *next;
    union {
        Edr_GroupData group;
        struct Path *path;
        struct {
            char16_t *chars;
            int32_t count;
        } text;
        Edr_EmbeddedData embedded;
        Edr_FrameData frame;
        Edr_StyleValue style;
        Edr_ResourceData resource;
        struct {
            size_t count;
            uint8_t *bytes;
        } bytes;
        Edr_SharedShape *shape;
        Edr_Grid *grid;
    } u;
};

// The flag word holds the reference count beside the state bits. References are taken and
// dropped under the document's record mutex alone, from any thread, while the tree's writer
// sets and clears state bits: every change of the word is one atomic step, so neither side can
// lose the other's (a lost reference frees a node under a queued event).
static inline uint32_t Edr_Node_flags(const Edr_Node *n) { return __atomic_load_n(&n->flags, __ATOMIC_RELAXED); }
static inline void Edr_Node_setFlags(Edr_Node *n, uint32_t bits) { __atomic_fetch_or(&n->flags, bits, __ATOMIC_RELAXED); }
static inline void Edr_Node_clearFlags(Edr_Node *n, uint32_t bits) { __atomic_fetch_and(&n->flags, ~bits, __ATOMIC_RELAXED); }
// Replaces the bits under mask by value's.
static inline void Edr_Node_putFlags(Edr_Node *n, uint32_t mask, uint32_t value)
{
    uint32_t old = Edr_Node_flags(n);
    while (!__atomic_compare_exchange_n(&n->flags, &old, (old & ~mask) | (value & mask), true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
}
// One reference more, or one less; the count stays at its ceiling and at 0.
static inline void Edr_Node_countRef(Edr_Node *n, bool up)
{
    const uint32_t one = 1u << EDR_FLAG_REF_SHIFT;
    uint32_t old = Edr_Node_flags(n);
    for (;;) {
        const uint32_t count = (old & EDR_FLAG_REF_MASK) >> EDR_FLAG_REF_SHIFT;
        if (up ? count >= 0xFFFF : count == 0)
            return;
        if (__atomic_compare_exchange_n(&n->flags, &old, up ? old + one : old - one, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED))
            return;
    }
}
static inline int Edr_Node_getType(const Edr_Node *n) { return n ? (int)(Edr_Node_flags(n) & EDR_FLAG_TYPE_MASK) : 0; }
static inline int Edr_Node_refCount(const Edr_Node *n) { return (int)((Edr_Node_flags(n) & EDR_FLAG_REF_MASK) >> EDR_FLAG_REF_SHIFT); }
static inline int Edr_Node_getGroupKind(const Edr_Node *n)
{
    int k = (int)((Edr_Node_flags(n) & EDR_FLAG_KIND_MASK) >> EDR_FLAG_KIND_SHIFT);
    return k >= 8 ? k - 16 : k;
}
static inline Edr_Node *Edr_Node_getParent(const Edr_Node *n) { return n->parent; }
static inline Edr_Node *Edr_Node_getNextSibling(const Edr_Node *n) { return n->next; }
static inline Edr_Node *Edr_Node_getFirstChild(const Edr_Node *n)
{
    return Edr_Node_getType(n) == EDR_NODE_GROUP ? n->u.group.first : nullptr;
}

/* ---- references ---- */
int Edr_Obj_addRef(Edr_Doc *doc, Edr_Node *node, Edr_Node **out);
void Edr_Obj_release(Edr_Doc *doc, Edr_Node *node);
int Edr_Node_addRefUnlessDeleted(Edr_Doc *doc, Edr_Node *node);
void Edr_Node_releaseLocked(Edr_Doc *doc, Edr_Node *node);
void Edr_Doc_nodeAddRef(Edr_Doc *doc, Edr_Node *node);
void Edr_Doc_nodeRelease(Edr_Doc *doc, Edr_Node *node);
int Edr_Node_checkLive(Edr_Doc *doc, Edr_Node *node);

/* ---- creation and insertion ---- */
int Edr_Node_createGroup(int32_t elementType, Edr_Node **out);
int Edr_Obj_insert(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node *node, Edr_Node **out);
int Edr_Obj_insertNewGroup(Edr_Doc *doc, Edr_Node *reference, int position, int32_t elementType, Edr_Node **out);
int Edr_Obj_insertNewText(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const char16_t *chars, size_t count);
int Edr_Obj_insertNewPath(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, struct Path *path);
int Edr_Obj_insertNewStyleChange(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const Edr_StyleValue *value);
int Edr_Obj_insertNewByteData(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const uint8_t *bytes, size_t count);
int Edr_Obj_insertNewEmbedded(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, void *object, void *owner, intptr_t extra);
int Edr_Obj_insertNewFrame(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Edr_Doc *sub, const int32_t placement[6]);
int Edr_Obj_insertNewResource(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const struct Url *url,
                              const int32_t params[5], uint32_t flags);
int Edr_Obj_insertNewGrid(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Edr_Grid *grid);
int Edr_Obj_insertNewShapeData(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, const void *items, int32_t count, size_t itemSize);
int Edr_Obj_insertSharedShapeData(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Edr_Node *shape);
int Edr_Obj_adjustShapeDataRefs(Edr_Doc *doc, Edr_Node *shape, int delta);
// Detaches the node and takes the caller's reference on it (not on failure): releasing it as well
// would drop another holder's, such as a queued event's, and free the node under that holder.
int Edr_Obj_remove(Edr_Doc *doc, Edr_Node *node);
int Edr_Obj_setResourceState(Edr_Doc *doc, Edr_Node *node, int state);
int Edr_Obj_getResourceState(Edr_Doc *doc, Edr_Node *node);

/* ---- group properties ---- */
int Edr_Obj_setElementType(Edr_Doc *doc, Edr_Node *node, int32_t type);
int Edr_Obj_getElementType(Edr_Doc *doc, Edr_Node *node, int32_t *out);
int Edr_Obj_setGroupKind(Edr_Doc *doc, Edr_Node *node, int kind, void *object);
int Edr_Obj_clearGroupKind(Edr_Doc *doc, Edr_Node *node);
int Edr_Obj_getGroupKind(Edr_Doc *doc, Edr_Node *node, int *kind, void **object);
int Edr_Obj_addStyleClass(Edr_Doc *doc, Edr_Node *node, int32_t atom);
int Edr_Obj_setClassAttribute(Edr_Doc *doc, Edr_Node *node, const char16_t *text, size_t length);
int Edr_Obj_setStyleClasses(Edr_Doc *doc, Edr_Node *node, const int32_t *classes);
int Edr_Obj_getStyleClasses(Edr_Doc *doc, Edr_Node *node, int32_t **out);
int Edr_Obj_getClassText(Edr_Doc *doc, Edr_Node *node, char16_t **out);
int Edr_Obj_setProps(Edr_Doc *doc, Edr_Node *node, int slot, Edr_Rule *rule);
int Edr_Obj_getProps(Edr_Doc *doc, Edr_Node *node, int slot, Edr_Rule **out);
int Edr_Obj_setAttributeProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule *rule);
int Edr_Obj_setSecondaryProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule *rule);
int Edr_Obj_setStyleProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule *rule);
int Edr_Obj_getAttributeProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule **out);
int Edr_Obj_getSecondaryProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule **out);
int Edr_Obj_getStyleProps(Edr_Doc *doc, Edr_Node *node, Edr_Rule **out);
int Edr_Obj_setAttribute(Edr_Doc *doc, Edr_Node *node, int32_t property, const char16_t *text);
int Edr_Obj_findAttributeText(Edr_Doc *doc, Edr_Node *node, int32_t property, char16_t **out);
int Edr_Obj_setLink(Edr_Doc *doc, Edr_Node *node, const struct Url *url);
int Edr_Obj_getLink(Edr_Doc *doc, Edr_Node *node, struct Url **out);
int Edr_Obj_setId(Edr_Doc *doc, Edr_Node *node, const char16_t *id, size_t length);
int Edr_Obj_getId(Edr_Doc *doc, Edr_Node *node, char16_t **out);
int Edr_Obj_setName(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length);
int Edr_Obj_getName(Edr_Doc *doc, Edr_Node *node, char16_t **out);
// The name of the frame (or keyword) that the element's link opens in; null when it names none.
int Edr_Obj_setTargetName(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length);
int Edr_Obj_getTargetName(Edr_Doc *doc, Edr_Node *node, char16_t **out);
int Edr_Obj_setExtraText(Edr_Doc *doc, Edr_Node *node, const char16_t *text);
int Edr_Obj_getExtraText(Edr_Doc *doc, Edr_Node *node, char16_t **out);
int Edr_Obj_addEventHandler(Edr_Doc *doc, Edr_Node *node, int type, const char16_t *text, size_t length,
                            int phase, int mode, intptr_t owner);
int Edr_Obj_removeEventHandlers(Edr_Doc *doc, Edr_Node *node, int type);
int Edr_Obj_hasHandlerOwner(Edr_Doc *doc, Edr_Node *node, intptr_t owner);
int Edr_Obj_getHandlerText(Edr_Doc *doc, Edr_Node *node, char16_t **out);
int Edr_Obj_getText(Edr_Doc *doc, Edr_Node *node, char16_t **out, size_t *count);

/* ---- layout data of groups ---- */
int Edr_Node_ensureLayoutData(Edr_Doc *doc, Edr_Node *node);
void Edr_Node_freeLayoutData(Edr_Doc *doc, Edr_Node *node);

/* ---- markup, through the document's agent (0 and nothing when it has no such routine) ---- */
int Edr_Obj_getOuterMarkup(Edr_Doc *doc, Edr_Node *node, char16_t **out);
int Edr_Obj_getInnerMarkup(Edr_Doc *doc, Edr_Node *node, char16_t **out);
// Take over text (Pal_Mem), freed in every case.
int Edr_Obj_setOuterMarkup(Edr_Doc *doc, Edr_Node *node, char16_t *text);
int Edr_Obj_setInnerMarkup(Edr_Doc *doc, Edr_Node *node, char16_t *text);
// The node's attribute of that name as the agent reads it (Pal_Mem copy, null when none).
int Edr_Obj_agentQuery(Edr_Doc *doc, Edr_Node *node, const char16_t *name, size_t length, char16_t **out);

/* ---- navigation (read lock; results carry a reference) ---- */
Edr_Node *Edr_Obj_getParent(Edr_Doc *doc, Edr_Node *node);
Edr_Node *Edr_Obj_getFirstChild(Edr_Doc *doc, Edr_Node *node);
Edr_Node *Edr_Obj_getLastChild(Edr_Doc *doc, Edr_Node *node);
Edr_Node *Edr_Obj_getNextSibling(Edr_Doc *doc, Edr_Node *node);
Edr_Node *Edr_Obj_getPreviousSibling(Edr_Doc *doc, Edr_Node *node);
Edr_Node *Edr_Obj_findAncestorOfType(Edr_Doc *doc, Edr_Node *node, int32_t elementType);
int Edr_Obj_isAncestor(Edr_Doc *doc, Edr_Node *ancestor, Edr_Node *node);
int Edr_Obj_hasParent(Edr_Doc *doc, Edr_Node *node);
int Edr_Obj_isGroup(Edr_Doc *doc, Edr_Node *node);
int Edr_Obj_isFrame(Edr_Doc *doc, Edr_Node *node);
int Edr_Obj_isText(Edr_Doc *doc, Edr_Node *node);
int Edr_Obj_isGrid(Edr_Doc *doc, Edr_Node *node);
// The grid record of a grid node; null for any other node.
Edr_Grid *Edr_Node_getObjectData(const Edr_Node *node);
// The same as a query (context unused): EDR_NOT_GRID unless node is a grid node.
int Edr_Node_getGrid(Engine_Context *ctx, const Edr_Node *node, Edr_Grid **out);
int Edr_Obj_hasChildren(Edr_Doc *doc, Edr_Node *node);
int Edr_Node_holdsObject(const Edr_Node *node);
int Edr_Node_isWidgetGroup(const Edr_Node *node);
Edr_Node *Edr_Node_findFrameChild(Edr_Node *group);
Edr_Node *Edr_Obj_getFrameNode(Edr_Doc *doc, Edr_Node *group);
Edr_Doc *Edr_Obj_getFrameDocument(Edr_Doc *doc, Edr_Node *frame);
Edr_Node *Edr_Node_findNextOfSameType(Edr_Node *start, Edr_Node *node);

/* ---- shared and numbered groups ---- */
int Edr_Doc_getSharedGroup(Edr_Doc *doc, intptr_t key, int variant, Edr_Node **out);
// The shared group of key and variant with a reference, or null (result 0) when the document has
// none: page layout looks up headers (variant 0), footers (1) and page backgrounds (2) by the
// numbers a section's style names, without making empty ones.
int Edr_Doc_findSharedGroup(Edr_Doc *doc, intptr_t key, int variant, Edr_Node **out);
int Edr_Doc_getNumberedGroup(Edr_Doc *doc, int32_t *number, Edr_Node **out);
// The numbered group of number with a reference, or null when there is none.
int Edr_Doc_findNumberedGroup(Edr_Doc *doc, int32_t number, Edr_Node **out);
// A picture a style names (a background): a new numbered group holding as its one child an
// external resource that starts loading url. *number is the group's number, 0 when the engine's
// resource check refuses the address (nothing is loaded then).
int Edr_Doc_addImageResource(Edr_Doc *doc, const struct Url *url, int32_t *number);
// A rule's picture addresses (properties 3 and 48, strings, resolved against base when given)
// become such resources, each named in the rule by an integer of property 144 or 145 (0 for a
// picture turned off, or refused); rules already holding the integer are left. sheet: the rule's
// sheet, whose mutex guards the rule (null for a rule of one node).
int Edr_Doc_preloadRuleImages(Edr_Doc *doc, struct Edr_Rule *rule, const struct Url *base,
                              struct Edr_StyleSheet *sheet);
int Edr_Doc_preloadSheetImages(Edr_Doc *doc, struct Edr_StyleSheet *sheet);

/* ---- walks ---- */
typedef int (*Edr_EnterFn)(Edr_Node *node, int *stop, int *skip, void *user);
typedef int (*Edr_LeaveFn)(Edr_Node *node, int *stop, void *user);
int Edr_Node_traverse(Edr_EnterFn enter, Edr_LeaveFn leave, void *user, int groupsOnly, Edr_Node *start);
int Edr_Doc_walk(Edr_Doc *doc, Edr_EnterFn enter, Edr_LeaveFn leave, void *user, int groupsOnly, Edr_Node *start);
int Edr_Doc_hasLinks(Edr_Doc *doc, int *out);

/* ---- detached nodes and passes (manager) ---- */
void Edr_Doc_collectDeleted(Edr_Doc *doc);
void Edr_Doc_freeNodes(Edr_Doc *doc);
void Edr_Doc_restoreDeleted(Edr_Doc *doc);
int Edr_Doc_markChangedPages(Edr_Doc *doc);
int Edr_Doc_markAllChanged(Edr_Doc *doc);
void Edr_Node_markChanged(Edr_Node *node);
// Frees a whole subtree at once (document teardown). Caller holds no lock on doc.
void Edr_Node_freeTree(Edr_Doc *doc, Edr_Node *node);
int Edr_Doc_countDetached(Edr_Doc *doc);
