#pragma once
// The views of a document, sorted by owner key and view id, under the document's view lock.
#include "edr_types.h"
#include "geom_rect.h"

struct Bitmap;

typedef void (*Edr_ViewFreeFn)(void *object);

// A view's state record (layout's): what it knows about the view beyond its rectangle, handed out
// by its one routine; extra says which data.
typedef struct Edr_ViewStateRecord {
    int (*getData)(struct Edr_ViewStateRecord *record, void *out, intptr_t extra);
} Edr_ViewStateRecord;

// The view object's first words: the owning document and its rectangle (16.16). Layout's own
// records follow; the core reads only these.
typedef struct Edr_ViewObject {
    Edr_Doc *doc;
    Rect rect;
    Edr_ViewStateRecord *stateRecord;
    Edr_ViewFreeFn destroy; /* frees the chain; null: Pal_Mem_free */
    // The page's thumbnail as the display manager's thumbnail thread last drew it (16-bit
    // pixels), or null. Owned by the object: freed with it, or carried over to the object that
    // replaces it after a layout pass. Read and changed only under the document's view lock.
    struct Bitmap *thumbnail;
} Edr_ViewObject;

struct Edr_ViewEntry {
    Edr_ViewObject *object;
    intptr_t reserved;
    intptr_t id;
    void *owner;
    intptr_t value;
    int removal;
    Edr_ViewEntry *next;
};

int Edr_View_find(Edr_ViewEntry **out, Edr_Doc *doc, void *owner, intptr_t id, int mode);
int Edr_View_findByIndex(Edr_ViewEntry **out, Edr_Doc *doc, int index, int mode);
void Edr_View_release(Edr_ViewEntry *entry, Edr_Doc *doc, int mode);
Edr_ViewObject *Edr_View_getObject(Edr_ViewEntry *entry);
Edr_ViewEntry *Edr_View_first(Edr_Doc *doc);
Edr_ViewEntry *Edr_View_next(Edr_ViewEntry *entry);
int Edr_View_getIndex(int *out, Edr_Doc *doc, void *owner, intptr_t id);
int Edr_View_getKeysByIndex(void **owner, intptr_t *id, Edr_Doc *doc, int index);
int Edr_View_count(Edr_Doc *doc, int *out);
int Edr_View_countBefore(Edr_Doc *doc, void *owner);
int Edr_Doc_hasViews(Edr_Doc *doc);
int Edr_View_getRect(Edr_Doc *doc, void *owner, intptr_t id, Rect *out);
int Edr_View_getSize(Edr_Doc *doc, void *owner, intptr_t id, double *width, double *height);
intptr_t Edr_View_getValue(Edr_Doc *doc, void *owner, intptr_t id);
// Asks the view's state record for its data under the read locks. 4097 when there is no such
// view, EDR_MISSING_OBJECT when the view has no state record.
int Edr_View_getState(Edr_Doc *doc, void *owner, intptr_t id, void *out, intptr_t extra);
// Gives the view (owner view1, id view2) to the document's thumbnail hook when it can have a
// thumbnail (a positive thumbnail rectangle) or force is set. 0, or 4097 when there is no such view.
int View_refreshThumbnail(Edr_Doc *doc, intptr_t view1, intptr_t view2, int force);
// Gives the view its thumbnail (taken over; null takes the old one away and frees it). A picture
// whose size is not the view's thumbnail size (the page changed size while it was drawn) is cut
// or extended, white, to that size, keeping its top-left corner. 0; EDR_NO_VIEW when there is no
// such view, and 1 when the picture could not be fitted: the picture is then still the caller's.
int Edr_View_setThumbnail(Edr_Doc *doc, void *owner, intptr_t id, struct Bitmap *thumbnail);
// A copy of the view's thumbnail (Bitmap_destroy). EDR_NO_VIEW when there is no such view,
// EDR_MISSING_OBJECT while it has no thumbnail, 1 when memory is short.
int Edr_View_copyThumbnail(Edr_Doc *doc, void *owner, intptr_t id, struct Bitmap **out);
// old: the object the entry gave up (the caller's to free when non-null and not refused).
int Edr_Doc_setView(Edr_Doc *doc, void *owner, intptr_t id, int mode, Edr_ViewObject *object, intptr_t value,
                    int keepOlder, int keepCache, int *refused);
int Edr_Doc_markViewsForRemoval(Edr_Doc *doc, void *owner);
int Edr_Doc_removeMarkedViews(Edr_Doc *doc);
void Edr_View_destroyChain(Edr_ViewObject *object);
int Edr_View_hasStateRecord(const Edr_ViewObject *object);
Rect Edr_View_getClipRect(const Edr_ViewObject *object);
void Edr_Rect_fitSize(Rect *rect, int32_t minimum, int32_t maximum);
int Edr_View_getThumbRect(Engine_Context *ctx, const Edr_ViewObject *object, Rect *out);
