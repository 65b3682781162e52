// View notices to a document's host.
#include "viewnotice.h"

#include "dispman_hooks.h"
#include "edr_doc.h"
#include "pal_thread.h"

namespace {

enum { NOTICE_BACKGROUND = 3 /* the host draws the area when it has nothing else to do */ };

Dispman_ViewArea areaOf(const View_Notice *n) { return Dispman_ViewArea{n->doc, n->owner, n->id, n->rect}; }

} // namespace

int Doc_postViewNotice(const View_Notice *notice, int announce, int flag)
{
    // The mutex lives in the document, so a missing notice or document has to be answered before
    // locking.
    Edr_Doc *doc = notice ? notice->doc : nullptr;
    if (!doc)
        return 0;
    Pal_Mutex_lock(&doc->callbackMutex);
    int rc = 0;
    // Without a hook the result stays 0, which a caller can't tell from a host that answered 0.
    if (doc->hostCallbacks[DISPMAN_HOOK_VIEW_CHANGED]) {
        // Zeroed first, so any field not set below reaches the host as 0.
        Dispman_ViewChange c{};
        c.word1 = NOTICE_BACKGROUND;
        c.mode = 0;
        c.what = areaOf(notice);
        c.thumbnail = announce;
        c.word3 = flag;
        rc = Edr_Doc_viewChanged(doc, &c);
    }
    Pal_Mutex_unlock(&doc->callbackMutex);
    return rc;
}

int Doc_postRectNotice(const View_Notice *notice)
{
    Edr_Doc *doc = notice ? notice->doc : nullptr;
    if (!doc || !doc->hostCallbacks[DISPMAN_HOOK_VIEW_CHANGED])
        return 0;
    // Only the area is filled in; the rest of the change stays zero.
    Dispman_NodeChange c{};
    c.what = areaOf(notice);
    return Edr_Doc_nodeChanged(doc, &c);
}
