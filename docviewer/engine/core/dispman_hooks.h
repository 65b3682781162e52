#pragma once
// The three document hooks the display manager installs through the document module's host-hook
// setter (copied into every document made afterwards). Layout and the document core call them
// through these helpers, so neither links the display manager: each passes a pointer to its
// argument record in the first word. A document made before the manager started has none.
#include "edr_doc.h"
#include "geom_rect.h"

enum {
    DISPMAN_HOOK_VIEW_CHANGED = 0, /* a view changed in an area */
    DISPMAN_HOOK_NODE_CHANGED = 1, /* a node's area changed */
    DISPMAN_HOOK_VIEW_REPLACED = 2 /* a view was created or replaced: thumbnail work */
};

// The document core's optional four words of a change: word 0 1 reports the high-quality
// drawing of the area, 2 runs the region hook whose key is words 2 and 3.
typedef struct Dispman_ChangeDescriptor {
    intptr_t word[4];
} Dispman_ChangeDescriptor;

typedef struct Dispman_ViewArea {
    Edr_Doc *doc;
    intptr_t view1, view2;
    Rect area; /* in the view's coordinates (16.16) */
} Dispman_ViewArea;

typedef struct Dispman_ViewChange {
    intptr_t word1;                        /* 3: background work only */
    int mode;                              /* 0 the area, 1 the view's bounds */
    Dispman_ViewArea what;
    int thumbnail;                         /* also refresh the view's thumbnail */
    intptr_t word3;
    const Dispman_ChangeDescriptor *extra; /* may be null */
    int result;                            /* the hook's result */
} Dispman_ViewChange;

typedef struct Dispman_NodeChange {
    Dispman_ViewArea what;                 /* area relative to the node's box, or empty */
    Edr_Node *node;                        /* may be null: then the area as it is */
    const Dispman_ChangeDescriptor *extra; /* may be null */
    int result;
} Dispman_NodeChange;

typedef struct Dispman_ViewKeys {
    Edr_Doc *doc;
    intptr_t view1, view2;
} Dispman_ViewKeys;

static inline int Edr_Doc_callDispmanHook(Edr_Doc *doc, int hook, void *record, intptr_t word, int *result)
{
    Edr_HostCallback cb = doc ? doc->hostCallbacks[hook] : nullptr;
    if (!cb || !Edr_Module_beginHostCall(doc, hook, cb))
        return 0;
    cb(doc->hostUser, (intptr_t)record, word);
    Edr_Module_endHostCall(doc);
    return *result;
}

static inline int Edr_Doc_viewChanged(Edr_Doc *doc, Dispman_ViewChange *change)
{
    change->result = 0;
    return Edr_Doc_callDispmanHook(doc, DISPMAN_HOOK_VIEW_CHANGED, change, 0, &change->result);
}

static inline int Edr_Doc_nodeChanged(Edr_Doc *doc, Dispman_NodeChange *change)
{
    change->result = 0;
    return Edr_Doc_callDispmanHook(doc, DISPMAN_HOOK_NODE_CHANGED, change, 0, &change->result);
}

static inline void Edr_Doc_viewReplaced(Edr_Doc *doc, const Dispman_ViewKeys *keys, int kind)
{
    int ignored = 0;
    Edr_Doc_callDispmanHook(doc, DISPMAN_HOOK_VIEW_REPLACED, (void *)keys, kind, &ignored);
}
