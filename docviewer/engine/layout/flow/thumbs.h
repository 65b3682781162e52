#pragma once
// Which views of a document have thumbnails: with a limit set ("Drovan_thumbnailsMax"), a window
// of at most that many consecutive views around the page the user looks at; moving the window
// drops the thumbnails that leave it and asks for those that enter it. The host makes them
// through its routine. Also the engine-wide thumbnail size limits, kept current from settings.
#include <cstdint>

#include "edr_node.h"
#include "engine.h"

enum { THUMB_MAKE = 0, THUMB_UPDATE = 1, THUMB_DROP = 2, THUMB_NO_VIEW = 4097 };

typedef struct ThumbRequest {
    Edr_Doc *doc;
    void *owner;     /* the view's keys */
    intptr_t id;
    intptr_t spare[3];
} ThumbRequest;

typedef int (*ThumbRoutine)(void *data, const ThumbRequest *request, int mode);

// Kept by whoever shows the document's thumbnails (one per document).
typedef struct ThumbWindow {
    int32_t limit;           /* 0: no window, every view */
    int32_t first, last;     /* -1 while there is no window */
    ThumbRoutine routine;    /* null: nothing is asked */
    void *data;
} ThumbWindow;

// limit from the "Core" section's "Drovan_thumbnailsMax" (default 0); no window yet.
void Thumbs_initWindow(ThumbWindow *w, Engine_Context *ctx, ThumbRoutine routine, void *data);
int Thumbs_setVisibleRange(ThumbWindow *w, Edr_Doc *doc, int32_t centre);
int Thumbs_notifyView(ThumbWindow *w, Edr_Doc *doc, void *owner, intptr_t id, int force);
int Thumbs_request(ThumbWindow *w, Edr_Doc *doc, int32_t index, int mode);

// The size limits record (minimum "Drovan_thumbMinSize" 32, maximum "DispmanthumbMaxSize" 0).
int Thumbs_initSettings(Engine_Context *ctx);
void Thumbs_unwatchSettings(Engine_Context *ctx);
void Thumbs_freeSettings(Engine_Context *ctx);
void Thumbs_shutdownSettings(Engine_Context *ctx);
