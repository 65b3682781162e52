// Navigation requests, the referrer decision and the insecure-transition question.
#include "edr_navigate.h"

#include <cstring>
#include <mutex>

#include "config.h"
#include "edr_doc.h"
#include "edr_internal.h"
#include "edr_url.h"
#include "event.h"
#include "pal_mem.h"
#include "pal_url.h"

namespace {

std::mutex g_targetOpsLock;
Edr_LinkTargetOps g_targetOps;

Edr_LinkTargetOps targetOps()
{
    std::lock_guard<std::mutex> g(g_targetOpsLock);
    return g_targetOps;
}

void releaseTarget(Edr_LinkTarget *t)
{
    if (Edr_LinkTarget_isEmpty(t))
        return;
    Edr_LinkTargetOps ops = targetOps();
    if (ops.release)
        ops.release(t);
    memset(t, 0, sizeof *t);
}

void copyTarget(const Edr_LinkTarget *from, Edr_LinkTarget *to)
{
    memset(to, 0, sizeof *to);
    if (!from || Edr_LinkTarget_isEmpty(from))
        return;
    Edr_LinkTargetOps ops = targetOps();
    // Out of memory, or no one to copy it: the result shows in the source document.
    if (!ops.copy || ops.copy(from, to) != 0)
        memset(to, 0, sizeof *to);
}

int schemeOf(const Url *url) { return url ? Pal_urlServices()->getScheme(const_cast<Url *>(url)) : 0; }

bool isLocal(const Url *url)
{
    auto fn = Pal_urlServices()->isLocal;
    // Without web content only the local-file stand-in serves URLs: everything is local.
    return !fn || fn(url);
}

int loadMode(const Url *url)
{
    auto fn = Pal_urlServices()->getLoadMode;
    return fn && url ? fn(url) : 1;
}

void setReferrer(Url *request, const Url *from, Engine_Context *ctx)
{
    const Pal_UrlServices *s = Pal_urlServices();
    if (s->setReferrerFrom && s->setReferrerText && s->setReferrerFrom(request, from, ctx) != 0)
        s->setReferrerText(request, nullptr); /* no referrer rather than half of one */
}

void clearReferrer(Url *request)
{
    if (auto fn = Pal_urlServices()->setReferrerText)
        fn(request, nullptr);
}

// The document's URL as referrer of request, when the referrer rule lets it go.
void applyReferrer(Edr_Doc *doc, Url *request, const Url *docUrl)
{
    if (docUrl && Edr_Doc_allowsReferrer(doc, request, docUrl))
        setReferrer(request, docUrl, doc->engine);
    else
        clearReferrer(request);
}

// request resolved against base; null when it cannot be.
Url *resolveAgainst(const Url *base, const Url *request) { return Edr_Url_resolve(base, request); }

void navRequestDestroy(Event *event, void *)
{
    auto *r = static_cast<Edr_NavRequest *>(event->payload);
    if (r) {
        if (r->source)
            Edr_Doc_releaseHold(r->source);
        Edr_Url_destroy(r->url);
        releaseTarget(&r->target);
        Edr_NavClosure_destroy(r->closure);
        Pal_Mem_free(r);
    }
}

// A listener that keeps the request beyond its call (Event_copy) gets its own hold, URL and
// target. The requester's object cannot be duplicated and its end tells the requester that the
// request is over, so a request carrying one is not copied.
int navRequestCopy(const Event *source, Event *copy)
{
    copy->payload = nullptr;
    const auto *from = static_cast<const Edr_NavRequest *>(source->payload);
    if (!from)
        return 0;
    if (from->closure)
        return EDR_NO_MEMORY;
    auto *r = static_cast<Edr_NavRequest *>(Pal_Mem_calloc(1, sizeof(Edr_NavRequest)));
    if (!r)
        return EDR_NO_MEMORY;
    if (from->url && !(r->url = Edr_Url_copy(from->url))) {
        Pal_Mem_free(r);
        return EDR_NO_MEMORY;
    }
    copyTarget(&from->target, &r->target);
    if (!Edr_LinkTarget_isEmpty(&from->target) && Edr_LinkTarget_isEmpty(&r->target)) {
        Edr_Url_destroy(r->url);
        Pal_Mem_free(r);
        return EDR_NO_MEMORY; /* the copy would open elsewhere than the request */
    }
    r->flags = from->flags;
    if (from->source) {
        Edr_Doc_addHold(from->source);
        r->source = from->source;
    }
    copy->payload = r;
    return 0;
}

// Asks the user through the engine's listener of requests; the answer cell starts at preset.
int ask(Engine_Context *ctx, int kind, int preset, const char *first, const char *second)
{
    int answer = preset;
    Event_Request req{};
    req.kind = kind;
    req.result = &answer;
    req.word[0] = reinterpret_cast<intptr_t>(first);
    req.word[1] = reinterpret_cast<intptr_t>(second);
    if (Event_callAndWait(Edr_engineEvents(ctx), &req) != 0)
        return -1;
    return answer;
}

} // namespace

void Edr_setLinkTargetOps(const Edr_LinkTargetOps *ops)
{
    std::lock_guard<std::mutex> g(g_targetOpsLock);
    g_targetOps = ops ? *ops : Edr_LinkTargetOps{};
}

void Edr_LinkTarget_release(Edr_LinkTarget *target)
{
    if (target)
        releaseTarget(target);
}

int Edr_LinkTarget_isEmpty(const Edr_LinkTarget *target)
{
    if (!target)
        return 1;
    for (intptr_t w : target->word)
        if (w)
            return 0;
    return 1;
}

void Edr_NavClosure_destroy(Edr_NavClosure *closure)
{
    if (closure && closure->destroy)
        closure->destroy(closure);
}

/* ---- referrer ---- */

void Edr_Doc_setReferrerDecision(Edr_Doc *doc, int32_t decision)
{
    if (!doc)
        return;
    Edr_writeLockUninterruptible(doc);
    doc->referrerDecision = decision;
    Edr_writeUnlock(doc);
}

int32_t Edr_Doc_getReferrerDecision(Edr_Doc *doc)
{
    if (!doc)
        return EDR_REFERRER_UNDECIDED;
    Edr_readLock(doc);
    int32_t d = doc->referrerDecision;
    Edr_readUnlock(doc);
    return d;
}

int Edr_Doc_allowsReferrer(Edr_Doc *doc, const Url *request, const Url *referrer)
{
    if (!doc || !request || !referrer)
        return 0;
    if (isLocal(request) || isLocal(referrer) || loadMode(request) == 2)
        return 0;
    // A secure page's address never travels in clear, whatever the policy says: the decision
    // below is per document, this rule is per request.
    if (schemeOf(referrer) == PAL_URL_SCHEME_HTTPS && schemeOf(request) != PAL_URL_SCHEME_HTTPS)
        return 0;
    int32_t decision = Edr_Doc_getReferrerDecision(doc);
    if (decision == EDR_REFERRER_SEND || decision == EDR_REFERRER_WITHHOLD)
        return decision == EDR_REFERRER_SEND;
    if (decision != EDR_REFERRER_UNDECIDED)
        return 0;

    Engine_Context *ctx = doc->engine;
    int policy = Config_getIntA(ctx, Edr_config(ctx), nullptr, "Drovan_httpReferrerPolicy", 0);
    int send = 0;
    if (policy == 0) {
        send = 1;
    } else if (policy == 2) {
        char *from = Edr_Url_toAscii(referrer);
        char *to = Edr_Url_toAscii(request);
        send = from && to && ask(ctx, EDR_QUESTION_REFERRER, 0, from, to) == 1;
        Pal_Mem_free(from);
        Pal_Mem_free(to);
    }
    Edr_Doc_setReferrerDecision(doc, send ? EDR_REFERRER_SEND : EDR_REFERRER_WITHHOLD);
    return send;
}

/* ---- insecure transition ---- */

int32_t Edr_Doc_getInsecureAnswer(Edr_Doc *doc)
{
    if (!doc)
        return EDR_INSECURE_NEVER_ASKED;
    Edr_readLock(doc);
    int32_t a = doc->insecureAnswer;
    Edr_readUnlock(doc);
    return a;
}

int Edr_Doc_setInsecureAnswer(Edr_Doc *doc, int32_t answer)
{
    if (!doc)
        return EDR_NULL_ARGUMENT;
    int rc = Edr_writeLock(doc);
    if (rc)
        return rc;
    doc->insecureAnswer = answer;
    Edr_writeUnlock(doc);
    return 0;
}

namespace {

// preset: the answer when no host takes the question.
int insecureCheck(Engine_Context *ctx, Edr_Doc *secureDoc, const Url *request, int mayAsk, int preset)
{
    if (!secureDoc || !request)
        return 0;
    Url *docUrl = nullptr;
    if (Edr_Doc_getUrl(secureDoc, &docUrl) != 0 || !docUrl)
        return 0;
    int allowed = 1;
    if (schemeOf(docUrl) == PAL_URL_SCHEME_HTTPS && schemeOf(request) != PAL_URL_SCHEME_HTTPS) {
        allowed = 0;
        if (Pal_Sem_waitOrStop(&secureDoc->questionSem) == 0) {
            int32_t answer = Edr_Doc_getInsecureAnswer(secureDoc);
            if (answer == EDR_INSECURE_NEVER_ASKED || (answer == EDR_INSECURE_REFUSED && mayAsk)) {
                char *text = Edr_Url_toAscii(docUrl);
                allowed = text && ask(ctx, EDR_QUESTION_INSECURE, preset, text, nullptr) == 1;
                Pal_Mem_free(text);
                if (Edr_Doc_setInsecureAnswer(secureDoc, allowed ? EDR_INSECURE_ALLOWED : EDR_INSECURE_REFUSED) != 0)
                    allowed = 0;
            } else {
                allowed = answer == EDR_INSECURE_ALLOWED;
            }
            Pal_Sem_post(&secureDoc->questionSem);
        }
    }
    Edr_Url_destroy(docUrl);
    return allowed;
}

} // namespace

int Edr_Doc_allowInsecureTransition(Engine_Context *ctx, Edr_Doc *secureDoc, const Url *request, int mayAsk)
{
    return insecureCheck(ctx, secureDoc, request, mayAsk, 1);
}

// A page's plain sub-resources stay out unless someone says yes.
int Edr_Doc_checkMixedContent(Engine_Context *ctx, Edr_Doc *doc, const Url *url, int flag)
{
    return insecureCheck(ctx, doc, url, flag, 0);
}

/* ---- requests ---- */

int Edr_Doc_makeRequestUrl(Edr_Doc *doc, const Url *url, Url **out)
{
    if (!out)
        return EDR_NULL_ARGUMENT;
    *out = nullptr;
    if (!url)
        return EDR_NULL_ARGUMENT;
    Url *docUrl = nullptr, *base = nullptr;
    if (doc) {
        Edr_Doc_getUrl(doc, &docUrl);
        Edr_Doc_getBaseUrl(doc, &base);
    }
    Url *request = resolveAgainst(base, url);
    Edr_Url_destroy(base);
    if (!request)
        request = Edr_Url_copy(url);
    if (!request) {
        Edr_Url_destroy(docUrl);
        return EDR_NO_MEMORY;
    }
    if (docUrl) {
        if (auto set = Pal_urlServices()->setLoadMode)
            set(request, loadMode(docUrl));
        applyReferrer(doc, request, docUrl);
    }
    Edr_Url_destroy(docUrl);
    *out = request;
    return 0;
}

int Edr_navigate(Engine_Context *ctx, Edr_Doc *source, Url *url, const Edr_LinkTarget *target, uint32_t flags,
                 Edr_NavClosure *closure)
{
    if (!url) {
        Edr_NavClosure_destroy(closure);
        return 0;
    }
    if (schemeOf(url) == PAL_URL_SCHEME_JAVASCRIPT) {
        Edr_Url_destroy(url);
        Edr_NavClosure_destroy(closure);
        return 0;
    }
    if (!ctx || !Edr_engineEvents(ctx)) {
        Edr_Url_destroy(url);
        Edr_NavClosure_destroy(closure);
        return EDR_NULL_ARGUMENT;
    }
    const Pal_UrlServices *s = Pal_urlServices();
    Url *docUrl = nullptr;
    if (source)
        Edr_Doc_getUrl(source, &docUrl);
    Url *request = url;
    if (docUrl) {
        if (!(flags & EDR_NAV_FLAG_INTERNAL) && s->setLoadMode) {
            s->setLoadMode(docUrl, 1);
            Edr_Doc_setUrl(source, docUrl);
        }
        Url *base = nullptr;
        Edr_Doc_getBaseUrl(source, &base);
        Url *resolved = resolveAgainst(base, url);
        Edr_Url_destroy(base);
        if (resolved) {
            if (s->moveFileParts)
                s->moveFileParts(resolved, url);
            Edr_Url_destroy(url);
            request = resolved;
        }
    }

    // A frame inside a page: the page's security decides whether it may leave for plain HTTP.
    if (source && !Edr_Doc_parentIsRoot(source)) {
        Edr_Doc *outer = Edr_Doc_getOutermost(source);
        int allowed = outer && Edr_Doc_allowInsecureTransition(ctx, outer, request, !(flags & EDR_NAV_FLAG_INTERNAL));
        // Taken in a frame's load: if the page was let go meanwhile, its end frees the frame
        // document, whose end waits for that load.
        Edr_Doc_releaseElsewhere(outer);
        if (!allowed) {
            Edr_Url_destroy(docUrl);
            Edr_Url_destroy(request);
            Edr_NavClosure_destroy(closure);
            return 0;
        }
    }

    Edr_NavRequest *r = static_cast<Edr_NavRequest *>(Pal_Mem_calloc(1, sizeof *r));
    Event *event = static_cast<Event *>(Pal_Mem_calloc(1, sizeof *event));
    if (!r || !event) {
        Pal_Mem_free(r);
        Pal_Mem_free(event);
        Edr_Url_destroy(docUrl);
        Edr_Url_destroy(request);
        Edr_NavClosure_destroy(closure);
        return EDR_NO_MEMORY;
    }
    copyTarget(target, &r->target);
    // The referrer rule is applied here rather than by whoever opens the target: the listener
    // may hand the request to a loader that knows nothing of the source document.
    if (docUrl)
        applyReferrer(source, request, docUrl);
    else
        clearReferrer(request);
    Edr_Url_destroy(docUrl);
    if (source) {
        Edr_Doc_addHold(source);
        r->source = source;
    }
    r->url = request;
    r->flags = flags;
    r->closure = closure;
    event->type = EDR_NAVIGATE_EVENT_TYPE;
    event->destroy = navRequestDestroy;
    event->copy = navRequestCopy;
    event->payload = r;
    return Event_post(Edr_engineEvents(ctx), event);
}
