#pragma once
// What the display list and the focus search ask of layout. Layout stands above this library (it
// builds the items), so it hands its routines over at its start instead of being linked from here;
// until it does, widget items draw nothing and the focus search finds nothing.
#include "displaylist.h"

struct Edr_Doc;
struct Edr_Node;

// Called by the focus walk for each focusable box; set *stop to 1 to end the walk early. An answer
// other than 0 and 1551 ends the walk and is returned by it.
typedef int (*Focus_WalkFn)(struct Edr_Doc *doc, struct Edr_Node *node, const void *box, const Rect *rect,
                            void *data, int wantsFocusableAncestor, int *stop);

typedef struct DisplayLayoutServices {
    int (*drawWidget)(void *control, DisplayItem *item, const Matrix *drawing, const DrawContext *dc,
                      const RenderOptions *options);
    int (*widgetBounds)(void *control, DisplayItem *item, Rect *out);
    int (*hitWidget)(int32_t kindWord, struct Edr_Node *node, int32_t x, int32_t y, struct Edr_Node **outNode,
                     Point *outPoint);
    int (*isFocusable)(struct Edr_Doc *doc, struct Edr_Node *node);
    int (*walkFocusBoxes)(struct Edr_Doc *doc, Focus_WalkFn fn, int walkMode, void *data);
} DisplayLayoutServices;

// The table is copied; null empties it. Process-wide: layout is one per program.
void DisplayList_setLayoutServices(const DisplayLayoutServices *services);
const DisplayLayoutServices *DisplayList_layoutServices(void);
