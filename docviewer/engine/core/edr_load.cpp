// The "docTranslate" job: open the source, check its size, choose the agent and let it build
// the tree; page-on-demand documents build the requested page on the same job.
#include "edr_internal.h"
#include "edr_agent.h"
#include "edr_url.h"
#include "engine.h"
#include "event.h"
#include "pal_mem.h"
#include "ustring.h"
#include "worker.h"

#include <cstring>

// Runs document loads on a worker job and sends each result back as a note or a load event.
// Edr_Doc_load and Edr_Doc_requestPage first claim the document through translateActive, then
// beginLoad packs the inputs into a LoadRequest and startJob hands it to the pool. loadBody leaves
// a status in the request, and loadDestructor reports it and frees what the request owns. jobMutex
// guards translateActive and translateJob. The last part stops a document's pictures through
// routines registered with Edr_setImageStopper, on a job when one can be started and inline
// otherwise.
enum {
    LOAD_OPEN_MODE = 0x2000011,
    LOAD_TOP_DOCUMENT = 0x4000000,
    LOAD_RETAIN_LIMIT = 204800,
    STATUS_FAILURE_KIND_ABORTED = 4
};

namespace {

// Once the job has started, loadDestructor owns this record and frees it along with the address,
// the options, the type string and any stream still in it. root carries a node reference and doc a
// hold, both given back there as well.
typedef struct LoadRequest {
    Engine_Context *ctx;
    Url *url;
    Edr_Doc *doc;
    Edr_Node *root;
    void *options;
    // Set by loadBody when it begins. A zero status without it means the body never ran, which
    // reportStatus sends as "Aborted" instead of a finished load.
    int started;
    const Edr_AgentOps *agent;
    Edr_Stream *stream;
    char16_t *mime;
    int status;
} LoadRequest;

void reportStatus(LoadRequest *req)
{
    int status = req->status;
    // A stop request replaces only a failure. A load that ended with status 0 is still reported as
    // finished.
    if (status && Pal_Thread_isStopRequested())
        status = EDR_STOPPED;
    // These two statuses count as success. They are folded after the stop check, so a stopped load
    // that ended with one of them is still reported as stopped.
    if (status == 5980 || status == 24832)
        status = 0;
    if (status == 0 && req->started) {
        Edr_postDocNote(req->ctx, EDR_NOTE_LOAD_FINISHED, req->doc, 0);
        return;
    }
    intptr_t note[4] = {2, status, 0, 0};
    const char *message = nullptr;
    char16_t *owned = nullptr;
    switch (status) {
    case 0: note[0] = STATUS_FAILURE_KIND_ABORTED; message = "Aborted"; break;
    case EDR_NO_MEMORY: note[0] = 5; break;
    case EDR_STOPPED: note[0] = 4; break;
    case 3844: case 5981: case 6145: case 12552: note[0] = 3; break;
    case EDR_AGENT_NO_MIME: note[0] = 2; message = "No mimetype available"; break;
    case 20481: case EDR_AGENT_ZERO_CONFIDENCE:
        note[0] = 0;
        owned = req->mime ? Ustring_strdup(req->mime) : nullptr;
        break;
    case EDR_AGENT_NO_DATA: note[0] = 1; message = "No data received"; break;
    default: note[0] = 2; break;
    }
    // Kinds without a message of their own get the generic pattern, with its markers left
    // unfilled. Kind 0 is excepted: its text is the MIME type, or null when no type is known.
    if (message)
        owned = Ustring_fromAscii(message);
    else if (!owned && note[0] != 0)
        owned = Ustring_fromAscii("Unknown error (%1,%2,%3)");
    note[3] = (intptr_t)owned;
    Edr_postLoadEvent(req->doc, Edr_engineEvents(req->ctx), note);
    Pal_Mem_free(owned);
}

// Builds pages until the one built is the one wanted. requestedPage is read again on each round
// because Edr_Doc_requestPage can change it during a build: if 7 is asked for while 4 is being
// built, 4 is finished and made current, then 7 is built.
int pageLoop(LoadRequest *req)
{
    Edr_Doc *doc = req->doc;
    if (!Edr_Doc_getSourceStream(doc) || !doc->agent || !doc->agent->buildPage)
        return EDR_OK;
    while (doc->requestedPage != doc->currentPage) {
        int want = doc->requestedPage, previous = doc->currentPage;
        Edr_Doc_setPagePending(doc, want, 0, 1);
        int rc = doc->agent->buildPage(doc, want, 0, 0);
        if (rc) {
            // currentPage keeps its old value on failure, so a later request for the same page
            // still differs from it and tries again.
            Edr_Doc_setPagePending(doc, want, 1, 1);
            return rc;
        }
        Edr_Doc_setPagePending(doc, previous, 1, 1);
        Edr_Doc_setPagePending(doc, want, 0, 0);
        Edr_Doc_setCurrentPage(doc, want);
    }
    return EDR_OK;
}

// Each step runs only while rc is zero, so the first failure skips the rest and becomes the job's
// status. Nothing is freed here; that is left to loadDestructor.
void loadBody(void *arg)
{
    LoadRequest *req = (LoadRequest *)arg;
    Edr_Doc *doc = req->doc;
    Edr_postDocNote(req->ctx, EDR_NOTE_LOAD_STARTED, doc, 0);
    req->started = 1;
    // A page request arrives with no address or options, so it has to return before the open
    // below.
    if (Edr_Doc_isPageOnDemand(doc)) {
        req->status = pageLoop(req);
        return;
    }
    int mode = LOAD_OPEN_MODE;
    if (Edr_Doc_parentIsRoot(doc))
        mode |= LOAD_TOP_DOCUMENT;
    int rc = Edr_Stream_open(req->ctx, req->url, mode, &req->stream);
    if (!rc) {
        uint32_t size[2];
        // A value of -1 becomes 4294967295 as unsigned, so then only a size that needs the high
        // word is refused. With a limit of 1000000, a size of {1000001, 0} is too large and
        // {1000000, 0} passes. A stream that cannot tell its size is not limited here.
        uint32_t limit = (uint32_t)Edr_configInt(req->ctx, "x", "translateFileSize", -1);
        if (Edr_Stream_query(req->stream, EDR_STREAM_QUERY_SIZE, size) == 0 && (size[1] || size[0] > limit))
            rc = EDR_TOO_LARGE;
    }
    if (!rc)
        rc = Edr_Doc_setUrl(doc, req->url);
    if (!rc)
        rc = Edr_chooseAgent(req->ctx, req->stream, &req->mime, &req->agent);
    if (!rc) {
        Edr_Doc_setAgent(doc, req->agent);
        if (req->mime)
            rc = Edr_Doc_setMimeType(doc, req->mime, Mime_kindOfType(req->mime));
    }
    if (!rc) {
        // The local stand-in is the only loader: no retained copy is needed for local files.
        Edr_Stream *stream = req->stream;
        // The agent gets the stream, so the request lets go of it first; otherwise loadDestructor
        // would close a stream that was handed over.
        req->stream = nullptr;
        rc = req->agent->open(req->ctx, req->agent, req->options, stream, doc, req->root);
        if (!rc && Edr_Doc_isPageOnDemand(doc))
            rc = pageLoop(req);
    }
    req->status = rc;
}

// The order matters: reportStatus still reads the type string and the document, so it comes before
// the frees, and the hold goes only after the last use of the document.
void loadDestructor(void *arg)
{
    LoadRequest *req = (LoadRequest *)arg;
    Edr_Doc *doc = req->doc;
    if (req->root)
        Edr_Node_releaseLocked(doc, req->root);
    reportStatus(req);
    // Gives translateActive back so that the next page request can start a job. For other
    // documents the flag stays set here, and a second Edr_Doc_load is dropped while it is.
    if (Edr_Doc_isPageOnDemand(doc))
        Edr_Doc_endTranslateJob(doc);
    Edr_Stream_close(req->stream);
    Edr_Url_destroy(req->url);
    Pal_Mem_free(req->mime);
    Edr_destroySelf(req->options);
    Edr_Doc_releaseHold(doc);
    Pal_Mem_free(req);
}

int startJob(Edr_Doc *doc, LoadRequest *req)
{
    // Counted before the job exists, so a fast job cannot report its end ahead of the count. A
    // failed start takes it back below; otherwise Edr_Doc_onEngineEvent lowers it when the load's
    // note or event arrives.
    Edr_Doc_beginBusy(doc);
    Pal_Mutex_lock(&doc->jobMutex);
    doc->translateActive = 1;
    Worker_Job *old = doc->translateJob;
    doc->translateJob = nullptr;
    Pal_Mutex_unlock(&doc->jobMutex);
    // Destroyed outside jobMutex because the old job's destructor may itself take that mutex in
    // Edr_Doc_endTranslateJob.
    if (old)
        Worker_destroyJob(old);
    Worker_Job *job = nullptr;
    int rc = Worker_startJob(doc->engine, &job, 1, loadBody, req, loadDestructor, 16384, "docTranslate");
    Pal_Mutex_lock(&doc->jobMutex);
    if (rc) {
        doc->translateActive = 0;
        doc->translateJob = nullptr;
    } else {
        doc->translateJob = job;
    }
    Pal_Mutex_unlock(&doc->jobMutex);
    if (rc)
        Edr_Doc_endBusy(doc);
    return rc;
}

// Takes over url and options whatever the outcome, while root stays the caller's and gets an extra
// reference for the job. A failure is both returned and posted as a load event.
int beginLoad(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *root, Url *url, void *options)
{
    LoadRequest *req = (LoadRequest *)Pal_Mem_calloc(1, sizeof *req);
    int rc = req ? EDR_OK : EDR_NO_MEMORY;
    if (!rc && root && (rc = Edr_Node_addRefUnlessDeleted(doc, root)) != 0)
        root = nullptr;
    if (rc) {
        Pal_Mem_free(req);
        Edr_Url_destroy(url);
        Edr_destroySelf(options);
    } else {
        req->ctx = ctx;
        req->url = url;
        req->doc = doc;
        req->root = root;
        req->options = options;
        Edr_Doc_addHold(doc); /* the request's own hold: the record outlives a release during the load */
        rc = startJob(doc, req);
        if (rc) {
            if (root)
                Edr_Node_releaseLocked(doc, root);
            Edr_Url_destroy(url);
            Edr_destroySelf(options);
            Pal_Mem_free(req);
            Edr_Doc_releaseHold(doc);
        }
    }
    if (rc) {
        // Three statuses give kind 3 and the rest kind 2, so 3844 is sent as {3, 3844, 0, text}.
        intptr_t note[4] = {(rc == 3844 || rc == 6145 || rc == 12552) ? 3 : 2, rc, 0, 0};
        char16_t *msg = Ustring_fromAscii("Unknown error (%1,%2,%3)");
        note[3] = (intptr_t)msg;
        Edr_postLoadEvent(doc, Edr_engineEvents(ctx), note);
        Pal_Mem_free(msg);
    }
    return rc;
}

} // namespace

// Tests and sets under one lock, so of several callers only the one that finds the flag clear gets
// 1. That caller must then start a job or call Edr_Doc_clearTranslateActive.
int Edr_Doc_tryStartTranslate(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->jobMutex);
    int was = doc->translateActive;
    doc->translateActive = 1;
    Pal_Mutex_unlock(&doc->jobMutex);
    return !was;
}

void Edr_Doc_clearTranslateActive(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->jobMutex);
    doc->translateActive = 0;
    Pal_Mutex_unlock(&doc->jobMutex);
}

void Edr_Doc_endTranslateJob(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->jobMutex);
    // The handle is taken out under the lock, so startJob cannot pick up and destroy the job that
    // is detached here.
    Worker_Job *job = doc->translateJob;
    doc->translateJob = nullptr;
    doc->translateActive = 0;
    Pal_Mutex_unlock(&doc->jobMutex);
    // Called from the job's own destructor: the pool frees a detached job once it ends.
    if (job)
        Worker_detachJob(job);
}

void Edr_Doc_cancelTranslateJob(Edr_Doc *doc)
{
    Pal_Mutex_lock(&doc->jobMutex);
    Worker_Job *job = doc->translateJob;
    Pal_Mutex_unlock(&doc->jobMutex);
    if (job)
        Worker_cancelJob(job);
    Edr_Doc_cancelPendingJobs(doc);
}

// EDR_OK does not mean that a load began. It is also returned when another load already holds the
// document, and when beginLoad fails, which the load event tells instead.
int Edr_Doc_load(Engine_Context *ctx, Edr_Doc *doc, Edr_Node *root, Url *url, void *options)
{
    // A document already released (or being torn down) takes no load: its job, address and type
    // would outlive it. The load holds its own reference while it starts, so a release on another
    // thread meanwhile finds the job and cancels it. The caller's address and options are freed
    // on every path; no document at all is refused as a bad argument.
    Edr_Doc *live = nullptr;
    Edr_Doc_tryAddRef(doc, &live);
    if (!live || !Edr_Doc_tryStartTranslate(live)) {
        Edr_Url_destroy(url);
        Edr_destroySelf(options);
        Edr_Doc_release(live);
        if (!doc)
            return EDR_NULL_ARGUMENT;
        // live is only compared with null here; its reference is already gone.
        return live ? EDR_OK : EDR_DESTROYING;
    }
    if (beginLoad(ctx, live, root, url, options))
        Edr_Doc_clearTranslateActive(live);
    Edr_Doc_release(live);
    return EDR_OK;
}

// The page is recorded before the claim, so a job already in pageLoop sees the new number at its
// next check and no second job is needed.
int Edr_Doc_requestPage(Edr_Doc *doc, Edr_Node *root, int page)
{
    if (!Edr_Doc_isPageOnDemand(doc))
        return EDR_OK;
    doc->requestedPage = page;
    if (page != doc->currentPage && Edr_Doc_tryStartTranslate(doc)) {
        if (beginLoad(doc->engine, doc, root, nullptr, nullptr))
            Edr_Doc_clearTranslateActive(doc);
    }
    return EDR_OK;
}

namespace {

// The picture module's routines (the core cannot call it: it sits above the core).
Edr_ImageStopper g_imageStopper;

// Under the read lock: every external resource with a picture, each with a node reference.
int collectImages(Edr_Doc *doc, Edr_Node ***out, size_t *count)
{
    *out = nullptr;
    *count = 0;
    // Capacity of the array, growing 16, 32, 64 and so on. When memory runs out, the nodes
    // gathered so far stay in *out with their references, and the caller still has to release
    // them.
    size_t size = 0;
    Edr_readLock(doc);
    Edr_Node *n = doc->root;
    int rc = EDR_OK;
    while (n && !rc) {
        if (Edr_Node_getType(n) == EDR_NODE_RESOURCE && n->u.resource.image &&
            Edr_Node_addRefUnlessDeleted(doc, n) == 0) {
            if (*count == size) {
                size = size ? size * 2 : 16;
                Edr_Node **grown = (Edr_Node **)Pal_Mem_realloc(*out, size * sizeof(Edr_Node *));
                if (!grown) {
                    Edr_Obj_release(doc, n);
                    rc = EDR_NO_MEMORY;
                    break;
                }
                *out = grown;
            }
            (*out)[(*count)++] = n;
        }
        // Depth first: the children, then the next sibling of the nearest ancestor that has one.
        if (Edr_Node_getType(n) == EDR_NODE_GROUP && n->u.group.first) {
            n = n->u.group.first;
            continue;
        }
        // Climbs from a last child to the nearest ancestor with a next sibling. Reaching the
        // document's root ends the walk, and the root's own siblings are not followed.
        while (n && !n->next && n != doc->root)
            n = n->parent;
        n = n && n != doc->root ? n->next : nullptr;
    }
    Edr_readUnlock(doc);
    return rc;
}

void stopImagesBody(void *arg) { Edr_Doc_stopImagesNow((Edr_Doc *)arg); }

// Serves as the job's destructor and is also called directly when no job starts. The engine is
// read first because the release may free the document.
void stopImagesDone(void *arg)
{
    Edr_Doc *doc = (Edr_Doc *)arg;
    Engine_Context *ctx = doc->engine;
    Edr_Doc_release(doc);
    Edr_Module_endPendingDestroy(ctx);
}

} // namespace

void Edr_setImageStopper(const Edr_ImageStopper *stopper) { g_imageStopper = stopper ? *stopper : Edr_ImageStopper{}; }

int Edr_Doc_stopImages(Edr_Doc *doc)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    Edr_Doc *user = nullptr;
    if (Edr_Doc_tryAddRef(doc, &user) || !user)
        return EDR_OK; /* a document on its way out stops with it */
    Engine_Context *ctx = user->engine;
    // Ended in stopImagesDone, which also releases the reference held in user, so both last until
    // the pictures have been stopped on either path.
    Edr_Module_beginPendingDestroy(ctx);
    Worker_Job *job = nullptr;
    if (Worker_startJob(ctx, &job, 1, stopImagesBody, user, stopImagesDone, 8192, "(void(*)(void*))stopImages") == 0) {
        Worker_detachJob(job);
        return EDR_OK;
    }
    // No job: the pictures stop here and now.
    Edr_Doc_stopImagesNow(user);
    stopImagesDone(user);
    return EDR_OK;
}

void Edr_Doc_stopImagesNow(Edr_Doc *doc)
{
    // Works on a copy of the table, so all steps below use the same set of routines. Without a
    // stop routine nothing is done.
    const Edr_ImageStopper s = g_imageStopper;
    if (!doc || !s.stop)
        return;
    Engine_Context *ctx = doc->engine;
    if (s.block)
        s.block(ctx);
    Edr_Node **nodes = nullptr;
    size_t count = 0;
    collectImages(doc, &nodes, &count);
    // Every picture first stops loading, then each lets go of the work still queued for it.
    for (size_t i = 0; i < count; i++)
        s.stop(nodes[i]->u.resource.image);
    for (size_t i = 0; i < count && s.drop; i++)
        s.drop(nodes[i]->u.resource.image);
    // These references kept the nodes alive after collectImages dropped the read lock, so they go
    // only when both rounds are over.
    for (size_t i = 0; i < count; i++)
        Edr_Obj_release(doc, nodes[i]);
    Pal_Mem_free(nodes);
    if (s.unblock)
        s.unblock(ctx);
}
