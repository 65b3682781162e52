#pragma once
// Background pictures: an element whose style names one of the document's background pictures
// (engine slot 144, the number of the document's numbered group holding the picture's resource)
// gets an item behind its content that tiles the picture over its padding box from a first tile
// placed by background-position, in the directions background-repeat allows.
#include "flow.h"

typedef struct BackgroundSpec {
    int32_t reference;     /* the document's numbered group */
    Rect area;             /* the painted area (x0, y0, x1, y1; y upwards) */
    int32_t xIsLength, x;  /* a length, or a 16.16 percentage */
    int32_t yIsLength, y;
    int32_t repeat;        /* the background-repeat keyword */
} BackgroundSpec;

// The item kind layout draws backgrounds with (its own, like the clipped item).
extern const DisplayItemOps Layout_backgroundOps;

// The background of style painted over area.
void Background_initSpec(const LayoutStyleOps *ops, LayoutStyle *style, int32_t reference, const Rect *area,
                         BackgroundSpec *out);
// The reference of style's background picture: 0 when it has none (no slot 144, or
// background-image none).
int32_t Background_referenceOf(const LayoutStyleOps *ops, LayoutStyle *style);
// An image item of the picture of reference (owner, when given, owning it); *out null when the
// document has no such picture or it cannot be drawn yet.
int Background_findImage(Layout *L, int32_t reference, Edr_Node *owner, DisplayItem **out);
// The first tile's origin for a picture whose item box is imageBox.
void Background_placeTile(const BackgroundSpec *spec, const Rect *imageBox, Point *position);
// Appends the background item of spec to list (nothing when there is no picture to draw).
int Background_addItem(Layout *L, const BackgroundSpec *spec, Edr_Node *owner, BoxList *list);
// Frees what a background item owns (its tile).
void Background_freeItem(DisplayItem *item);
