#pragma once
// Deferred layout of long pages: each block of the section becomes a list entry of the page's
// box tree, laid out only when a walk over the tree (drawing, scrolling, searching) first reaches
// it. A laid-out block ends up in a leaf that holds its own view through a counted reference, so
// the display can go on painting an older view while the leaf is laid out again.
#include <atomic>
#include <cstdint>

#include "boxtree.h"
#include "edr_types.h"
#include "edr_view.h"
#include "layout.h"
#include "pal_thread.h"

// A counted reference to a view chain; the chain dies with the last reference.
typedef struct ViewRef {
    Pal_Mutex mutex;
    int32_t count;
    LayoutView *view;
} ViewRef;

int ViewRef_create(Engine_Context *ctx, LayoutView *view, ViewRef **out);
void ViewRef_addRef(ViewRef *ref);
void ViewRef_release(ViewRef *ref); /* null allowed */

// What the deferred entries of one page share: the document and section they lay out. The root
// list of the page's box tree owns it.
typedef struct DeferredSection {
    Engine_Context *ctx;
    Edr_Doc *doc;                /* not counted: the tree dies with the document's views */
    int32_t sectionIndex;
    int32_t locked;              /* the walking thread already holds the document's read lock */
    std::atomic<int32_t> runs;   /* blocks laid out so far, again after a new width included */
    int htmlName, bodyName, doctypeName; /* the page's element types for them; 0 when unnamed */
} DeferredSection;

// A leaf of the tree: the bounds of its laid-out block (its top at y = 0) and the view holding
// the block's items, both under the leaf's mutex.
typedef struct DeferredLeaf {
    Pal_Mutex mutex;
    Rect bounds;                 /* empty until laid out */
    ViewRef *ref;                /* null until laid out */
    DeferredSection *owner;
} DeferredLeaf;

// How many wrapping elements (a page's html and body) the entries may sit inside.
enum { DEFERRED_HOLDERS_MAX = 4 };

// The list entry of one block: laid out by DeferredJob_run when the tree builds the list. The
// list's identity word is the block's node (compared, never followed: the node is found again
// under the read lock, among the children of the section or of the elements holding it).
typedef struct DeferredJob {
    DeferredSection *section;
    int32_t child;               /* where the block stood among its holder's children */
    // The elements between the section and the block, outermost first, with where each stood
    // among its own holder's children; compared, never followed, as the block is.
    int32_t holderCount;
    const Edr_Node *holders[DEFERRED_HOLDERS_MAX];
    int32_t holderAt[DEFERRED_HOLDERS_MAX];
    // Bit k: the block is the first (last) shown block inside holders[k], so that holder's top
    // (bottom) margin and padding are laid out with it.
    uint32_t firstIn, lastIn;
} DeferredJob;

// A frame standing among the section's blocks: a sub-tree entry showing the box tree of the
// frame document's first view, held while a walk is inside it.
typedef struct FrameJob {
    Pal_Mutex mutex;
    Edr_Doc *doc;                /* the frame document, one user reference */
    Edr_ViewEntry *view;         /* held while entered */
    int32_t entered;
} FrameJob;

BoxTree *FrameJob_getTree(void *job);   /* enters: null when the document shows no box tree */
void FrameJob_leave(void *job);
void FrameJob_destroy(void *job);

// The leaf's view with a reference the caller releases (ViewRef_release); null before layout.
ViewRef *DeferredLeaf_getView(DeferredLeaf *leaf);
int DeferredLeaf_getBounds(void *leaf, Rect *box);
void DeferredLeaf_destroy(void *leaf);

int DeferredJob_run(void *job, void *node, BoxTreeCursor *cursor);
void DeferredJob_destroy(void *job);

// A box tree for section sectionIndex of doc laid out in deferred mode at a view of width by
// height: its root list holds one list entry per block of the section, built when first walked.
// The html and body elements of a parsed page only hold its blocks: their blocks are the entries.
int DeferredSection_createTree(Engine_Context *ctx, Edr_Doc *doc, int32_t sectionIndex, LayoutUnit width,
                               LayoutUnit height, BoxTree **out);
// The shared record of a deferred page's tree; null for a tree made otherwise.
DeferredSection *DeferredSection_of(BoxTree *tree);
