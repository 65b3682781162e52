/*
 * Keeps a doubly linked list of loads, each node holding its document, the state reached and
 * perhaps a worker job. LoadList_add makes a node and pauses image decoding, and LoadList_append
 * then puts it on the list. That pause is matched by one resume per node, either in
 * LoadList_setState when the load gets far enough or in LoadList_unlink if that has not happened;
 * the node's resumed flag keeps the two apart. State is looked up by the held pointer, the value
 * by the plain document pointer. Removal goes through LoadList_unlink, which also frees the node.
 */
#include "loadlist.h"

#include "edr_doc.h"
#include "pal_mem.h"
#include "worker.h"

#include "image.h"

namespace {

void (*g_pause)(Engine_Context *) = ImageManager_pauseDecoding;
void (*g_resume)(Engine_Context *) = ImageManager_resumeDecoding;

void pauseDecoding(Engine_Context *e)
{
    if (e)
        g_pause(e);
}

void resumeDecoding(Engine_Context *e)
{
    if (e)
        g_resume(e);
}

LoadNode *byHeld(LoadList *list, Edr_Doc *doc)
{
    for (LoadNode *n = list ? *list : nullptr; n; n = n->next)
        if (n->held == doc)
            return n;
    return nullptr;
}

LoadNode *byDocument(LoadList *list, Edr_Doc *doc)
{
    for (LoadNode *n = list ? *list : nullptr; n; n = n->next)
        if (n->document == doc)
            return n;
    return nullptr;
}

} // namespace

void LoadList_setDecodingHooks(void (*pause)(Engine_Context *), void (*resume)(Engine_Context *))
{
    // Nodes already listed are resumed through the new hook, so a change while loads run splits
    // their pause and resume between two hooks.
    g_pause = pause ? pause : ImageManager_pauseDecoding;
    g_resume = resume ? resume : ImageManager_resumeDecoding;
}

int LoadList_add(LoadNode **out, Edr_Doc *document, Engine_Context *engine)
{
    *out = (LoadNode *)Pal_Mem_calloc(1, sizeof(LoadNode));
    if (!*out)
        return 1;
    (*out)->document = document;
    if (document)
        Edr_Doc_hold(&(*out)->held, document);
    // Pages read faster with the image decoders held back; each node resumes them once.
    pauseDecoding(engine);
    return 0;
}

void LoadList_append(LoadNode *node, LoadList *list)
{
    if (!node || !list)
        return;
    node->next = nullptr;
    if (!*list) {
        node->prev = nullptr;
        *list = node;
        return;
    }
    LoadNode *tail = *list;
    while (tail->next)
        tail = tail->next;
    tail->next = node;
    node->prev = tail;
}

void LoadList_unlink(LoadNode *node, LoadList *list, Engine_Context *engine)
{
    if (!node || !list)
        return;
    // A load that ends before reaching a resuming state still owes the resume for the pause in
    // LoadList_add.
    if (!node->resumed)
        resumeDecoding(engine);
    Edr_Doc_releaseHold(node->held);
    if (node->prev)
        node->prev->next = node->next;
    else if (*list == node)
        *list = node->next;
    if (node->next)
        node->next->prev = node->prev;
    Pal_Mem_free(node);
}

void LoadList_remove(Edr_Doc *document, LoadList *list, Engine_Context *engine)
{
    LoadList_unlink(byDocument(list, document), list, engine);
}

void LoadList_removeAll(LoadList *list, Engine_Context *engine)
{
    while (list && *list)
        LoadList_unlink(*list, list, engine);
}

void LoadList_freeAll(LoadList *list, Engine_Context *engine)
{
    // Jobs are cancelled while their nodes still exist; the removal afterwards frees the nodes.
    for (LoadNode *n = list ? *list : nullptr; n; n = n->next)
        if (n->job)
            Worker_cancelJob(n->job);
    LoadList_removeAll(list, engine);
}

int32_t LoadList_setState(Edr_Doc *document, int32_t change, LoadList *list, Engine_Context *engine)
{
    LoadNode *n = byHeld(list, document);
    if (!n)
        return 0;
    if (change == LOAD_BUSY)
        n->state |= LOAD_BUSY;
    else if (change == LOAD_BUSY_CLEAR)
        n->state &= ~LOAD_BUSY;
    else if (change != LOAD_NOTICE)
        n->state = change == LOAD_COMPLETE ? change : change | (n->state & LOAD_BUSY);
    if (!n->resumed && (change == 32 || change == 2 || change == 4 || change == 64)) {
        resumeDecoding(engine);
        n->resumed = 1;
    }
    if (!n->reachedEnd && (change == 32 || change == 4))
        n->reachedEnd = 1;
    // This runs after every change because the busy mark can delay it: change 4 on a busy node
    // gives 12, and only the later clearing leaves 4, which becomes 32 here.
    if (n->state == 4)
        n->state = LOAD_COMPLETE;
    return n->state;
}

int LoadList_getState(Edr_Doc *document, int32_t *state, LoadList *list)
{
    LoadNode *n = byHeld(list, document);
    if (!n)
        return 0;
    *state = n->state;
    return 1;
}

int LoadList_setValue(Edr_Doc *document, intptr_t value, LoadList *list)
{
    LoadNode *n = byDocument(list, document);
    if (!n)
        return 0;
    n->value = value;
    return 1;
}

int LoadList_getValue(Edr_Doc *document, intptr_t *value, LoadList *list)
{
    LoadNode *n = byDocument(list, document);
    if (!n)
        return 0;
    *value = n->value;
    return 1;
}

int32_t LoadList_combinedState(LoadList *list)
{
    if (!list || !*list)
        return LOAD_COMPLETE;
    int32_t smallest = INT32_MAX, busy = 0;
    for (LoadNode *n = *list; n; n = n->next) {
        if (n->job)
            return LOAD_STARTED;
        // The mark is taken off before comparing, or 10 (2 and busy) would count as later than 4.
        // Nodes at 32 and 9 give 1 with the mark, so 9.
        const int32_t s = n->state & ~LOAD_BUSY;
        if (s < smallest)
            smallest = s;
        busy |= n->state & LOAD_BUSY;
    }
    return smallest | busy;
}

void LoadList_stopAll(LoadList *list, int markComplete, Engine_Context *engine)
{
    for (LoadNode *n = list ? *list : nullptr; n;) {
        // next is read first because LoadList_unlink frees n.
        LoadNode *next = n->next;
        if (n->job) {
            Worker_cancelJob(n->job);
            n->job = nullptr;
            LoadList_unlink(n, list, engine);
        } else if (n->document) {
            Edr_Doc *ref = nullptr;
            // The hold alone is not used to work on the document: a real reference is taken for
            // the calls and released after them.
            if (Edr_Doc_tryAddRef(n->held, &ref) == 0 && ref) {
                if (n->state & LOAD_STARTED)
                    Edr_Doc_cancelTranslateJob(ref);
                Edr_Doc_stopImages(ref);
                Edr_Doc_release(ref);
            }
            if (markComplete)
                LoadList_setState(n->held, LOAD_COMPLETE, list, engine);
        }
        n = next;
    }
}

void LoadList_stopImages(LoadList *list)
{
    for (LoadNode *n = list ? *list : nullptr; n; n = n->next) {
        if (n->job || !n->held)
            continue;
        // A document already on its way out has no pictures left to stop.
        Edr_Doc *ref = nullptr;
        if (Edr_Doc_tryAddRef(n->held, &ref) == 0 && ref) {
            Edr_Doc_stopImages(ref);
            Edr_Doc_release(ref);
        }
    }
}
