#pragma once
// Each document's focus record: the focused element (held by a node reference), the display item
// it is narrowed to, its state, where its highlight was last drawn and the highlight's colours,
// all under one mutex. Layout decides and draws the highlight; this record only keeps it. The
// document makes the record on first use and frees it with itself; when the document closes the
// record forgets its element (the tree goes with its references) and refuses new ones.
#include <cstdint>

#include "edr_types.h"
#include "geom_rect.h"
#include "pal_thread.h"

enum {
    VIEWSTATE_FOCUSED = 0,
    VIEWSTATE_ACTIVE = 2
};

typedef struct ViewState {
    Pal_Mutex mutex;
    Edr_Node *element;      /* one node reference, or null */
    const void *part;       /* a display item of the element, compared by identity; null: all of it */
    int32_t state;          /* 0 focused, 2 active */
    Rect focusRect;         /* the outline's bounds */
    Rect highlightBounds;   /* the highlighted rectangles' bounds */
    int32_t viewIndex;      /* the view that shows the highlight */
    int closed;             /* the document closed: no element is stored any more */
    // Bytes red, green, blue, alpha.
    uint8_t focusBorder[4], focusFill[4], activeBorder[4], activeFill[4];
} ViewState;

// Reads the four highlight colours from the engine's settings (default section), storing the
// default of a missing key. 0, EDR_NO_MEMORY or the mutex's code.
int ViewState_create(Engine_Context *ctx, ViewState **out);
void ViewState_destroy(ViewState *state); /* null allowed */

// The document's record, made on first use; null when it cannot be made.
ViewState *Edr_Doc_getFocusState(Edr_Doc *doc);
// The document is closing: its record drops the element without releasing it (the whole tree
// goes) and stores no new one.
void Edr_Doc_closeFocusState(Edr_Doc *doc);
// Frees the record with the document record.
void Edr_Doc_freeFocusState(Edr_Doc *doc);

// The record's mutex, which the display manager holds while it draws the highlight. Lock returns
// 1 when the document has no record (then unlock must not be called).
int Focus_lockView(Edr_Doc *doc);
void Focus_unlockView(Edr_Doc *doc);

// How the record is set, cleared and asked: layout decides what may take the focus and draws its
// highlight, so it installs these at its start; those standing below layout (the display
// manager's focus at a point and its click on the focused node) call through them. Process-wide,
// as layout is one per program; null empties the table.
typedef struct ViewState_FocusOps {
    // element null: nobody; part: a display item of the element or null; state 0 or 2.
    int (*set)(Edr_Doc *doc, Edr_Node *element, const void *part, int state);
    int (*clear)(Edr_Doc *doc);
    // 1 when element is the focused element and the hit item (may be null) is part of it.
    int (*isFocused)(Edr_Doc *doc, Edr_Node *element, const void *hit);
} ViewState_FocusOps;
void ViewState_setFocusOps(const ViewState_FocusOps *ops);
// The installed table (a copy of the caller's), or null when none is.
const ViewState_FocusOps *ViewState_focusOps(void);
