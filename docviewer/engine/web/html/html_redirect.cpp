// The refresh redirector. The states live in one table keyed by document; the timer and the job
// carry the schedule's ticket, never a pointer to the state, so a timer that fires after a cancel
// or a stop finds nothing to do. A cancel takes the timer, the job and the target out under the
// table's lock and waits for a running job only after letting go of it.
#include "html_redirect.h"

#include <map>
#include <mutex>

#include "edr_agent.h"
#include "edr_doc.h"
#include "edr_navigate.h"
#include "edr_url.h"
#include "event.h"
#include "form.h"
#include "html.h"
#include "pal_engine.h"
#include "timer.h"
#include "url.h"
#include "worker.h"

namespace {

enum { JOB_QUEUE = 1 };

struct RedirectState {
    Engine_Context *ctx = nullptr;
    int32_t delay = 0;
    Url *target = nullptr;
    Worker_Job *job = nullptr;
    int32_t timerId = 0;
    uintptr_t ticket = 0; /* the armed schedule's; 0 when nothing is armed */
};

std::mutex gLock;
std::map<Edr_Doc *, RedirectState> gStates;
uintptr_t gNextTicket = 0;

// The document whose armed schedule has this ticket, or null. Called with the lock held.
Edr_Doc *docOfTicket(uintptr_t ticket)
{
    for (auto &entry : gStates)
        if (ticket && entry.second.ticket == ticket)
            return entry.first;
    return nullptr;
}

void Doc_redirectWorker(void *arg)
{
    const uintptr_t ticket = (uintptr_t)arg;
    Edr_Doc *doc;
    Engine_Context *ctx;
    Url *target;
    {
        std::lock_guard<std::mutex> hold(gLock);
        doc = docOfTicket(ticket);
        if (!doc)
            return;
        RedirectState &s = gStates[doc];
        ctx = s.ctx;
        target = s.target; /* handed to navigation or freed below */
        s.target = nullptr;
        s.ticket = 0;
    }
    if (!target)
        return;
    // The document stays: its release stops the redirector, which waits for this job.
    Url *current = nullptr;
    if (Edr_Doc_getUrl(doc, &current) || !current) {
        Url_destroy(target);
        return;
    }
    if (Url_checkRedirection(ctx, current, target, 0, 0)) {
        // The page's own place: in a frame the frame element holding it, not the whole window.
        Edr_LinkTarget self{};
        Form_resolveTarget(doc, nullptr, 0, &self);
        Edr_navigate(ctx, doc, target, Edr_LinkTarget_isEmpty(&self) ? nullptr : &self, REDIRECT_NAV_FLAGS,
                     nullptr); /* takes the URL and copies the target */
        Edr_LinkTarget_release(&self);
    } else {
        Url_destroy(target);
    }
    Url_destroy(current);
}

void Doc_onRedirectTimer(Engine_Context *, void *infoPtr)
{
    const Timer_Info *info = (const Timer_Info *)infoPtr;
    const uintptr_t ticket = (uintptr_t)info->user;
    std::lock_guard<std::mutex> hold(gLock);
    Edr_Doc *doc = docOfTicket(ticket);
    if (!doc)
        return;
    RedirectState &s = gStates[doc];
    s.timerId = 0;
    if (!s.target || s.job)
        return;
    // A job that cannot start leaves the target pending until the next schedule or the release.
    Worker_startJob(s.ctx, &s.job, JOB_QUEUE, Doc_redirectWorker, (void *)ticket, nullptr, REDIRECT_JOB_STACK,
                    "doRedirectionWorker");
}

// Takes out what is pending; the caller cancels and frees it without the lock.
struct Pending {
    Engine_Context *ctx = nullptr;
    int32_t timerId = 0;
    Worker_Job *job = nullptr;
    Url *target = nullptr;
};

Pending takePending(RedirectState &s)
{
    Pending p{s.ctx, s.timerId, s.job, s.target};
    s.timerId = 0;
    s.job = nullptr;
    s.target = nullptr;
    s.ticket = 0;
    return p;
}

void endPending(Pending &p)
{
    if (p.timerId && p.ctx)
        Timer_cancel(Pal_engineBase(p.ctx)->eventProcessor, &p.timerId); /* fired already: nothing */
    if (p.job) {
        Worker_cancelJob(p.job);
        Worker_destroyJob(p.job); /* waits for a running redirection */
    }
    Url_destroy(p.target);
}

} // namespace

int Doc_createRedirector(Edr_Doc *doc)
{
    if (!doc)
        return 1;
    try {
        std::lock_guard<std::mutex> hold(gLock);
        gStates[doc].ctx = Edr_Doc_getEngine(doc);
    } catch (...) {
        return 1;
    }
    return 0;
}

void Doc_cancelRedirect(Edr_Doc *doc)
{
    Pending p;
    {
        std::lock_guard<std::mutex> hold(gLock);
        auto it = gStates.find(doc);
        if (it == gStates.end())
            return;
        p = takePending(it->second);
    }
    endPending(p);
}

void Doc_stopRedirector(Edr_Doc *doc)
{
    Doc_cancelRedirect(doc);
    std::lock_guard<std::mutex> hold(gLock);
    gStates.erase(doc);
}

int Doc_scheduleRedirect(Edr_Doc *doc, int32_t delayMs, Url *target)
{
    if (!doc || !target) {
        Url_destroy(target);
        return doc ? 0 : 1;
    }
    // Only the HTML agent's close stops the redirector when the document goes; a document without
    // it could be freed under an armed timer.
    const Edr_AgentOps *agent = Edr_Doc_getAgent(doc);
    if (!agent || agent->closeDocument != HtmlAgent_closeDocument) {
        Url_destroy(target);
        return 0;
    }
    Doc_cancelRedirect(doc); /* a second refresh replaces the first */
    if (Doc_createRedirector(doc)) {
        Url_destroy(target);
        return 1;
    }
    Engine_Context *ctx = Edr_Doc_getEngine(doc);
    std::lock_guard<std::mutex> hold(gLock);
    RedirectState &s = gStates[doc];
    s.ctx = ctx;
    s.delay = delayMs > 0 ? delayMs : 1;
    s.target = target;
    s.job = nullptr;
    s.ticket = ++gNextTicket ? gNextTicket : ++gNextTicket;
    int rc = Timer_add(ctx, Pal_engineBase(ctx)->eventProcessor, (uint32_t)s.delay, 0, Doc_onRedirectTimer,
                       (void *)s.ticket, &s.timerId);
    if (rc) {
        Url_destroy(s.target);
        s.target = nullptr;
        s.ticket = 0;
        s.timerId = 0;
    }
    return rc;
}

int Doc_redirectPending(Edr_Doc *doc)
{
    std::lock_guard<std::mutex> hold(gLock);
    auto it = gStates.find(doc);
    return it != gStates.end() && (it->second.target || it->second.ticket) ? 1 : 0;
}
