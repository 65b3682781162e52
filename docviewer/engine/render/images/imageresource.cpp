// Pictures of a document's external-resource nodes (an HTML page's <img>): the document core
// asks for the load through the resource loader installed here; the picture is fetched and
// decoded on the image jobs, and its callbacks tell the document manager to lay the page out
// again when the picture's size becomes known and when the picture is complete or has failed,
// and to draw the node again when an animated picture shows its next frame.
//
// The callbacks run on the image jobs while the image's callback lock is held; the node's
// attachment is released (clearing the callbacks, which waits for a running one) while the
// document's lock may be held. So the callbacks take only leaf locks: the record's own mutex,
// the node's reference mutex, the change queue's and the manager's.
#include "edr_doc.h"
#include "edr_events.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "image.h"
#include "image_internal.h"
#include "urlstream.h"
#include "pal_mem.h"
#include "pal_thread.h"

namespace {

enum {
    LOAD_FLAG_NO_LOAD = 0x1, /* load flag bit 0: the node only shows what it has */
    STATE_DONE = 1,
    STATE_CONTENT = 2
};

struct ResourceLoad {
    Pal_Mutex mutex;
    Edr_Doc *doc;
    Edr_Node *node;
    Image *image; /* the node's picture; this record owns the reference */
    int dead;     /* the node is going: callbacks do nothing more */
    int sizeSeen;
    int settled;
};

// Under the record's mutex: queues the node's new load state and a pass.
void settleLocked(ResourceLoad *r, int state)
{
    if (r->settled)
        return;
    r->settled = 1;
    Edr_Doc_queueResourceSettle(r->doc, r->node, state);
}

void onSize(void *data, int32_t width, int32_t height, int32_t)
{
    ResourceLoad *r = (ResourceLoad *)data;
    if (width <= 0 || height <= 0)
        return;
    Pal_Mutex_lock(&r->mutex);
    if (!r->dead && !r->sizeSeen) {
        r->sizeSeen = 1;
        // The page is laid out again with the picture's own size.
        Edr_Doc_wakeManager(r->doc, nullptr);
    }
    Pal_Mutex_unlock(&r->mutex);
}

void onUpdate(void *data, int32_t, int32_t, int32_t, int32_t)
{
    ResourceLoad *r = (ResourceLoad *)data;
    uint32_t status = 0;
    Image_getInfo(r->image, nullptr, nullptr, &status);
    const bool failed = !Image_isUsable(r->image);
    const bool complete = (status & (IMAGE_STATUS_FINAL | IMAGE_STATUS_FRAME_RING)) != 0;
    if (!failed && !complete)
        return;
    Pal_Mutex_lock(&r->mutex);
    if (r->dead) {
        // Nothing more for a node that is going.
    } else if (!r->settled) {
        settleLocked(r, failed ? STATE_DONE : STATE_CONTENT); // the settle's pass redraws the picture
    } else if (!failed && (status & IMAGE_STATUS_FRAME_RING)) {
        // The next frame of an animation: only the node's place on the screen is drawn again,
        // with no new layout. It goes through the node's change event, as finding the node's
        // items takes the document's locks, which a callback may not.
        Edr_Doc_postChangeEvent(r->doc, r->node, 0, 1, 0);
    }
    Pal_Mutex_unlock(&r->mutex);
}

// The node's attachment goes with the node (or the document).
void releaseLoad(void *data)
{
    ResourceLoad *r = (ResourceLoad *)data;
    Pal_Mutex_lock(&r->mutex);
    r->dead = 1;
    Pal_Mutex_unlock(&r->mutex);
    // Only the reference goes: another node showing the same picture shares its decoding.
    Image_setCallbacks(r->image, nullptr, nullptr, nullptr);
    Image_release(r->image);
    Pal_Mutex_destroy(&r->mutex);
    Pal_Mem_free(r);
}

// Gives the node its picture: the record below owns the reference from here on (also on
// failure). A loading node (state 4) is settled by the callbacks; one already settled is not.
int attachImage(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *node, Image *image, int settled)
{
    ResourceLoad *r = (ResourceLoad *)Pal_Mem_calloc(1, sizeof *r);
    if (!r || Pal_Mutex_init(ctx, &r->mutex) != 0) {
        Pal_Mem_free(r);
        Image_release(image);
        return EDR_NO_MEMORY;
    }
    r->doc = doc;
    r->node = node;
    r->image = image;
    r->settled = settled;
    int rc = Edr_Doc_setNodeUserData(doc, node, r, releaseLoad);
    if (rc) {
        releaseLoad(r);
        return rc;
    }
    Edr_writeLockUninterruptible(doc);
    node->u.resource.image = image;
    Edr_Node_markChanged(node);
    Edr_writeUnlock(doc);
    // Called at once with what is known already; a picture decoded before this settles here.
    Image_setCallbacks(image, onUpdate, onSize, r);
    return 0;
}

int startLoad(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *node)
{
    if (Edr_Node_getType(node) != EDR_NODE_RESOURCE)
        return EDR_MISSING_OBJECT;
    Edr_readLock(doc);
    Url *url = node->u.resource.url ? Edr_Url_copy(node->u.resource.url) : nullptr;
    int32_t params[5];
    for (int i = 0; i < 5; i++)
        params[i] = node->u.resource.params[i];
    const uint32_t flags = node->u.resource.loadFlags;
    const bool hasImage = node->u.resource.image != nullptr;
    Edr_readUnlock(doc);
    if (!url || hasImage || (flags & LOAD_FLAG_NO_LOAD)) {
        Edr_Url_destroy(url);
        return 1; /* nothing to fetch (images off give an empty address): finished at once */
    }
    Image *image = nullptr;
    int rc = Image_createFromUrl(ctx, url, params[0] > 0 ? params[0] : 96, nullptr, nullptr, params[3], params[4],
                                 flags & ~uint32_t(LOAD_FLAG_NO_LOAD), &image);
    Edr_Url_destroy(url);
    if (rc || !image) {
        Image_release(image);
        return rc ? rc : 1;
    }
    return attachImage(ctx, doc, node, image, 0);
}

} // namespace

int ImageResource_install(Engine_Context *ctx) { return Engine_setResourceLoader(ctx, startLoad); }

int Edr_Obj_insertNewImage(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, Image *image)
{
    if (out)
        *out = nullptr;
    if (!doc || !image) {
        Image_release(image);
        return EDR_NULL_ARGUMENT;
    }
    // A picture decoded when drawn has nothing to wait for: its node is finished at once, like a
    // resource that is not to be loaded. Any other counts as loading until its callbacks settle it.
    // Its size as known now is the node's declared size (what positioned layout draws it at).
    int32_t params[5] = {0, 0, 0, 0, 0};
    const int drawnWhenAsked = (ImageRef_describe(image, &params[3], &params[4]) & IMAGE_FLAG_SYNC) != 0;
    Edr_Node *node = nullptr;
    int rc = Edr_Obj_insertNewResource(doc, reference, position, &node, nullptr, params, LOAD_FLAG_NO_LOAD);
    if (rc) {
        Image_release(image);
        return rc;
    }
    if (!drawnWhenAsked)
        Edr_Obj_setResourceState(doc, node, 4);
    rc = attachImage(doc->engine, doc, node, image, drawnWhenAsked);
    if (rc) {
        if (Edr_Obj_remove(doc, node) != 0) /* takes the reference insertion gave */
            Edr_Obj_release(doc, node);
        return rc;
    }
    if (out)
        *out = node;
    else
        Edr_Obj_release(doc, node);
    return 0;
}

int Edr_Obj_insertNewStreamImage(Edr_Doc *doc, Edr_Node *reference, int position, Edr_Node **out, UrlStream *stream,
                                 int32_t displayResolution, ImageQueryFn query, void *queryData, int32_t widthHint,
                                 int32_t heightHint, uint32_t flags)
{
    if (out)
        *out = nullptr;
    if (!doc || !stream) {
        if (stream)
            UrlStream_close(stream);
        return EDR_NULL_ARGUMENT;
    }
    // The image takes the stream over, closing it (and telling the query routine) when it fails.
    Image *image = nullptr;
    int rc = Image_createFromStream(doc->engine, stream, displayResolution, query, queryData, widthHint, heightHint,
                                    flags, &image);
    if (rc)
        return rc;
    return Edr_Obj_insertNewImage(doc, reference, position, out, image);
}
