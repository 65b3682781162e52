// Saving the active link's target: each save runs on its own thread, "save_active_hyperlink",
// which asks the user first (a yes/no prompt naming the file, its size and its source), copies the
// target into the download folder and ends with a message. The application thread keeps the
// running saves in one list, reaps the finished ones at its tick and stops the rest at teardown.
#include "app_helpers.h"
#include "app_internal.h"
#include "linksave.h"
#include "ui/ui_docview.h"

#include "edr_url.h"
#include "localfile.h"
#include "pal_mem.h"
#include "ustring.h"
#include "url.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

namespace {

struct SaveJob {
    SaveJob *next;
    AppContext *ctx;
    Url *url;
    std::atomic<int> done;
    Pal_Thread *thread;
};

SaveJob *g_jobs = nullptr;        /* the application thread's alone */
std::atomic<int> g_cancelAll{0};  /* set by a save started while others run; read by the next thread */

enum {
    TEXT_TITLE = 0,
    TEXT_ASK_SAVE = 157,
    TEXT_CANNOT_CREATE = 149,
    TEXT_CANNOT_READ = 150,
    TEXT_CANNOT_WRITE = 151,
    TEXT_NO_SPACE = 152,
    TEXT_SAVED = 153,
    TEXT_CANCELLED = 156,
    TEXT_DECLINED = 158
};

// The host from a save thread. App_callHost is the application thread's: it lets go of the
// application's lock around the call and takes it back, which on this thread would take a lock
// it never had and leave the application thread waiting for it for ever once the save ends.
void tellHost(AppContext *ctx, int code, void *data)
{
    if (ctx && ctx->hostCallback)
        ctx->hostCallback(code, data);
}

void showText(AppContext *ctx, int id)
{
    PromptRequest m{};
    m.kind = 0;
    m.title = App_getText(TEXT_TITLE);
    m.text = App_getText(id);
    m.answer = 1;
    tellHost(ctx, APP_HOST_MESSAGE, &m);
    Pal_Mem_free(m.title);
    Pal_Mem_free(m.text);
}

// The question before anything is written: the file's name, its size and where it comes from.
int askUser(void *arg, const char16_t *name, uint64_t size, const char16_t *source)
{
    SaveJob *job = (SaveJob *)arg;
    if (App_isStopping(job->ctx))
        return 0; /* the program is closing: nobody is left to answer */
    char16_t *lead = App_getText(TEXT_ASK_SAVE);
    char bytes[48];
    snprintf(bytes, sizeof bytes, "\n%llu bytes\n", (unsigned long long)size);
    char16_t *number = Ustring_fromAscii(bytes);
    char16_t *text = Ustring_strdup(lead ? lead : u"");
    text = text ? Ustring_append(text, u"\n") : nullptr;
    text = text ? Ustring_append(text, name ? name : u"") : nullptr;
    text = text && number ? Ustring_append(text, number) : text;
    text = text ? Ustring_append(text, source ? source : u"") : nullptr;
    Pal_Mem_free(lead);
    Pal_Mem_free(number);
    if (!text)
        return 0;
    PromptRequest m{};
    m.kind = 1;
    m.title = App_getText(TEXT_TITLE);
    m.text = text;
    m.answer = 0; /* a prompt closed without an answer (the program closing) is a no */
    tellHost(job->ctx, APP_HOST_MESSAGE, &m);
    Pal_Mem_free(m.title);
    Pal_Mem_free(m.text);
    return m.answer == 1;
}

// The shell hears how the copy goes; a stop asked of the thread (the program closing, or the
// shell cancelling the save) ends the copy between two pieces.
struct Progress {
    SaveJob *job;
    App_SaveProgress record;
    char16_t *source, *target; /* the record's texts, kept until the end is reported */
    int answered; /* the user said yes: the end is reported too */
};

void report(Progress *p, int phase, uint64_t copied, intptr_t extra)
{
    p->record.phase = phase;
    p->record.copied = (int64_t)copied;
    p->record.extra = extra;
    tellHost(p->job->ctx, APP_HOST_SAVE_PROGRESS, &p->record);
}

int onProgress(void *arg, int phase, uint64_t copied)
{
    Progress *p = (Progress *)arg;
    if (phase == LINKSAVE_STARTING) {
        p->answered = 1;
        p->record.startSeconds = (intptr_t)time(nullptr);
    }
    report(p, phase, copied, phase == LINKSAVE_FINISHED ? (intptr_t)copied : 0);
    return Pal_Thread_isStopRequested();
}

int askThroughProgress(void *arg, const char16_t *name, uint64_t size, const char16_t *source)
{
    Progress *p = (Progress *)arg;
    Pal_Mem_free(p->target);
    p->target = name ? Ustring_strdup(name) : nullptr;
    p->record.target = p->target;
    return askUser(p->job, name, size, source);
}

int textForResult(int rc)
{
    switch (rc) {
    case 0: return TEXT_SAVED;
    case LINKSAVE_ERR_DECLINED: return TEXT_DECLINED;
    case LINKSAVE_STOPPED: return -1; /* stopped from outside: nobody waits for a word */
    case LINKSAVE_ERR_SPACE: return TEXT_NO_SPACE;
    case LINKSAVE_ERR_NAME: return TEXT_CANNOT_CREATE;
    case LOCALFILE_ERR_WRITE: return TEXT_CANNOT_WRITE;
    default: return TEXT_CANNOT_READ;
    }
}

void saveThread(void *arg)
{
    SaveJob *job = (SaveJob *)arg;
    AppContext *ctx = job->ctx;
    if (g_cancelAll.exchange(0)) {
        showText(ctx, TEXT_CANCELLED);
    } else {
        // The phone's download folder takes what the user saves.
        const char *folder = getenv("KELVO_LOCAL_DOWNLOAD_PATH");
        Progress p{job, App_SaveProgress{}, Url_toString(job->url, URL_ALL), nullptr, 0};
        p.record.source = p.source;
        const int rc = folder && *folder
                           ? LinkSave_run(ctx->engine, job->url, folder, askThroughProgress, &p, onProgress, nullptr)
                           : LINKSAVE_ERR_NAME;
        const int text = textForResult(rc);
        if (text >= 0 && !App_isStopping(ctx))
            showText(ctx, text);
        if (p.answered)
            report(&p, 4, (uint64_t)p.record.copied, rc);
        Pal_Mem_free(p.source);
        Pal_Mem_free(p.target);
    }
    job->done = 1;
    App_wake(ctx);
}

void stopJobs(bool finishedOnly)
{
    for (SaveJob **at = &g_jobs; *at;) {
        SaveJob *j = *at;
        if (finishedOnly && !j->done) {
            at = &j->next;
            continue;
        }
        *at = j->next;
        Pal_Thread_requestStop(j->thread);
        Pal_Thread_join(j->thread);
        Url_destroy(j->url);
        j->done.~atomic();
        Pal_Mem_free(j);
    }
}

} // namespace

void App_clearSaveCancel(AppContext *) { g_cancelAll = 0; }

int App_saveLink(AppContext *ctx, const char16_t *target)
{
    if (!ctx || !ctx->engine || !target)
        return APP_ERR_NULL;
    // A save asked for while others run: the new one tells the user it was cancelled.
    if (g_jobs && !g_jobs->done)
        g_cancelAll = 1;
    SaveJob *job = (SaveJob *)Pal_Mem_calloc(1, sizeof(SaveJob));
    if (!job)
        return 1;
    new (&job->done) std::atomic<int>(0);
    job->ctx = ctx;
    job->url = Url_fromString(target);
    int rc = job->url ? Pal_Thread_create(ctx->engine, &job->thread, 1, saveThread, job, "save_active_hyperlink", 8192)
                      : 1;
    if (rc) {
        Url_destroy(job->url);
        job->done.~atomic();
        Pal_Mem_free(job);
        return rc;
    }
    job->next = g_jobs;
    g_jobs = job;
    return 0;
}

void App_saveActiveLinkNow(AppContext *ctx)
{
    if (!ctx || !ctx->docView || !ctx->docView->activeLink || ctx->mode != APP_MODE_DOCUMENT)
        return; /* no link pressed on this page: nothing to save */
    if (App_saveLink(ctx, ctx->docView->activeLink))
        App_showTextOrMemory(ctx, 1, TEXT_CANNOT_READ);
}

void App_reapSaves(AppContext *) { stopJobs(true); }
void App_cancelSaves(AppContext *) { stopJobs(false); }
