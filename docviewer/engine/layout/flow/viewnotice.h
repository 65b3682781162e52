#pragma once
// What layout tells a document's host (the display manager's hooks) about its views: a view that
// is ready to be shown, and an area of a view whose thumbnail is to be drawn again.
#include <cstdint>

#include "edr_types.h"
#include "geom_rect.h"

// The view a notice is about: its document, its two keys and its rectangle (view coordinates).
typedef struct View_Notice {
    Edr_Doc *doc;
    intptr_t owner, id;
    Rect rect;
} View_Notice;

// The view is ready: the host draws its area as background work; with announce it also refreshes
// the view's thumbnail; flag says whether that drawing may be interrupted. Runs under the
// document's host mutex. The host's answer, or 0 when the document has no host.
int Doc_postViewNotice(const View_Notice *notice, int announce, int flag);
// The area of the notice changed: the host's node routine draws it again. Only a document whose
// host takes view notices is told. The host's answer, or 0.
int Doc_postRectNotice(const View_Notice *notice);
