#pragma once
// The road from layout's page views to pixels: layout keeps each page's display items in the
// document's view list, and the display manager asks for a view's bounds and drawing through the
// routines of view_draw.cpp, which paint the items with the display list.
#include <cstdint>

#include "edr_types.h"
#include "geom_matrix.h"
#include "geom_rect.h"

// Layout's view routines plugged into a started engine's display manager.
int ViewGlue_install(Engine_Context *ctx);
void ViewGlue_remove(Engine_Context *ctx);
// Document units (y up) to the display manager's view units (16.16 pixels at 96 to the inch,
// y down), and back for a point.
Rect ViewGlue_toView(const Rect *r);
Point ViewGlue_toDocument(int32_t x, int32_t y);
// The same for a page whose view coordinates start origin document units below its top (a long
// page scrolled far, layout_view.h); ViewGlue_origin gives the view's origin (0 without a view).
Rect ViewGlue_toViewAt(const Rect *r, int32_t origin);
Point ViewGlue_toDocumentAt(int32_t x, int32_t y, int32_t origin);
int32_t ViewGlue_origin(Edr_Doc *doc, intptr_t view1, intptr_t view2);
// The whole page's place on the screen (pixels) through the display's matrix from view units,
// however long the page; EDR_NO_VIEW before its first pass.
int ViewGlue_pageOnScreen(Edr_Doc *doc, intptr_t view1, intptr_t view2, const struct Matrix *toScreen, Rect *out);
// The page view's bounds in view units, as laid out; EDR_NO_VIEW before its first pass.
int ViewGlue_pageBounds(Edr_Doc *doc, intptr_t view1, intptr_t view2, Rect *out);
// The page view's thumbnail fitted into maxWidth x maxHeight (its shape kept), as a new RGB565
// block of width x height pixels (Pal_Mem_free): the page strip's thumbnails. EDR_NO_VIEW before
// the page's first pass; nonzero also while the display manager has not drawn it yet (its
// thumbnail-ready event follows).
int ViewGlue_thumbnail(Engine_Context *ctx, Edr_Doc *doc, intptr_t view1, intptr_t view2, int32_t maxWidth,
                       int32_t maxHeight, uint16_t **pixels, int32_t *width, int32_t *height);
