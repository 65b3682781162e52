// The stream layer: mode checks, loader choice, the outstanding-buffer rules and the observer.
#include "urlstream.h"

#include <cstring>
#include <mutex>

#include "engine.h"
#include "mime.h"
#include "pal_mem.h"
#include "pal_thread.h"
#include "pal_util.h"

namespace {

// Mode bits that make an open fail. Clear in the mask, and so allowed, are bits 0 to 7, 9 to 14,
// 20, 25 and 26.
enum { BAD_MODE_BITS = (int)0xF9EF8100u };

// One per engine context, held in ctx->urlMap from UrlLayer_init to UrlLayer_shutdown.
typedef struct UrlLayerState {
    Pal_Mutex tempLock; /* serialises temporary-file creation */
} UrlLayerState;

// Stands in for tempLock when there is no context or its layer state is not set up.
std::mutex gLayerFallback;

// Null for a kind outside the table's four entries. Only clone and close test for that; the other
// calls rely on the kind stored when the stream was opened.
const UrlLoader *loaderOf(UrlStream *s) { return s->kind >= 0 && s->kind < 4 ? &UrlLoader_table[s->kind] : nullptr; }

// The low four bits say how the resource is accessed and at least one must be set. Read may be
// combined with append or create.
int validMode(int mode)
{
    int access = mode & 0xF;
    if (!access || (mode & BAD_MODE_BITS))
        return 0;
    if ((access & URLSTREAM_DIRECTORY) && access != URLSTREAM_DIRECTORY)
        return 0;
    if ((access & URLSTREAM_APPEND) && (access & URLSTREAM_CREATE))
        return 0;
    return 1;
}

// An attached container wins over the scheme, so an http or file URL inside an archive is served
// from the archive first.
int pickKind(const Url *url, int *kind)
{
    if (url->container)
        return (*kind = url->container->kind), 0;
    return Url_pickLoader(url, kind);
}

// The flags tested here are those the loader reported at open, not the mode the caller asked for.
int canRead(UrlStream *s) { return (s->flags & URLSTREAM_READ) != 0; }
int canWrite(UrlStream *s) { return (s->flags & (URLSTREAM_APPEND | URLSTREAM_CREATE)) != 0; }

} // namespace

int Url_pickLoader(const Url *url, int *kind)
{
    *kind = URLLOADER_NONE;
    // Bits are URL_SCHEME 1, URL_HOST 2 and URL_PATH 4, so 3 below means scheme and host, and 7
    // means all three.
    int mask = Url_componentMask(url);
    switch (url->scheme) {
    // The text is rendered only to tell running out of memory (1) from a URL that is still
    // relative.
    case URL_SCHEME_NONE: {
        char16_t *text = Url_toString(url, URL_ALL);
        if (!text)
            return 1;
        Pal_Mem_free(text);
        return URLSTREAM_ERR_INCOMPLETE;
    }
    case URL_SCHEME_HTTP:
    case URL_SCHEME_HTTPS:
        // No local loader serves these schemes: with a host the answer is "no loader", without one
        // "incomplete". A container is not looked at on this path, which is why pickKind tests it
        // beforehand.
        return (mask & 3) == 3 ? URLSTREAM_ERR_NO_LOADER : URLSTREAM_ERR_INCOMPLETE;
    case URL_SCHEME_ABOUT: *kind = URLLOADER_ABOUT; break;
    case URL_SCHEME_CID: *kind = URLLOADER_MIME; break;
    default:
        // A file URL therefore needs a host component as well as a path before it reaches the file
        // loader.
        if ((mask & 7) != 7)
            return URLSTREAM_ERR_INCOMPLETE;
        if (url->scheme != URL_SCHEME_FILE)
            return URLSTREAM_ERR_NO_LOADER;
        *kind = URLLOADER_FILE;
        break;
    }
    // Reached only for about, cid and file URLs, since the other schemes have returned by now.
    if (url->container && url->container->kind == URLLOADER_MIME)
        *kind = URLLOADER_MIME;
    return 0;
}

// Shared body of both open calls; extended selects the loader's openEx and passes a, b and c on
// unread. On failure *out stays null and nothing is left for the caller to free.
static int openWith(Url *url, int mode, UrlStream **out, uint32_t *flags, Engine_Context *ctx, int extended,
                    intptr_t a, intptr_t b, intptr_t c)
{
    *out = nullptr;
    if (flags)
        *flags = 0;
    if (!url)
        return 8;
    if (!validMode(mode))
        return URLSTREAM_ERR_UNSUPPORTED;
    UrlStream *s = (UrlStream *)Pal_Mem_calloc(1, sizeof(UrlStream));
    if (!s)
        return 1;
    s->ctx = ctx;
    s->kind = URLLOADER_NONE;
    s->mimeType = u"application/octet-stream";
    // The stream works on its own copy, so detaching the container below leaves the caller's URL
    // as it was and the caller may destroy that URL at any time.
    if (!(s->url = Url_copy(url))) {
        Pal_Mem_free(s);
        return 1;
    }
    int rc = 0;
    // The second pass exists only for a part missing from its archive. A file URL with an archive
    // attached first goes to the archive's loader; on URLSTREAM_ERR_NO_PART the container is
    // dropped and the file loader is tried.
    for (int attempt = 0; attempt < 2; attempt++) {
        int kind;
        rc = pickKind(s->url, &kind);
        if (rc)
            break;
        s->kind = kind;
        const UrlLoader *l = &UrlLoader_table[kind];
        uint32_t reported = 0;
        if (extended)
            rc = l->openEx ? l->openEx(s, s->url, mode, &reported, ctx, a, b, c) : URLSTREAM_ERR_UNSUPPORTED;
        else
            rc = l->open ? l->open(s, s->url, mode, &reported, ctx) : URLSTREAM_ERR_UNSUPPORTED;
        if (rc == URLSTREAM_ERR_NO_PART && attempt == 0 && s->url->container) {
            // A part the archive does not hold may be fetched on its own, but an archive must not
            // reach local files of another kind beside it.
            if (!Url_mayOpenLocal(s->url, s->url)) {
                // Replaces the "no part" code, so a refused local file looks like an ordinary
                // failure to open.
                rc = URLSTREAM_ERR_OPEN;
                break;
            }
            // Without the container, pickKind chooses by scheme on the next pass.
            Url_attachContainer(s->url, nullptr);
            continue;
        }
        if (!rc) {
            // Nothing has been read yet, so the outstanding bit must be off or the first tell or
            // seek would be refused.
            s->flags = reported & ~(uint32_t)URLSTREAM_OUTSTANDING;
            if (flags)
                *flags = s->flags;
        }
        break;
    }
    if (rc) {
        // The loader's close is not called here, so a failing open has to release whatever it set
        // up itself.
        Url_destroy(s->url);
        Pal_Mem_free(s);
        return rc;
    }
    *out = s;
    return 0;
}

int Url_openStream(Url *url, int mode, UrlStream **out, uint32_t *flags, Engine_Context *ctx)
{
    return openWith(url, mode, out, flags, ctx, 0, 0, 0, 0);
}

int Url_openStreamEx(Url *url, int mode, UrlStream **out, uint32_t *flags, Engine_Context *ctx, intptr_t a,
                     intptr_t b, intptr_t c)
{
    return openWith(url, mode, out, flags, ctx, 1, a, b, c);
}

// The copy gets its own URL and no observer, and it is closed separately from the original.
int UrlStream_clone(UrlStream *s, UrlStream **out)
{
    *out = nullptr;
    if (!canRead(s))
        return URLSTREAM_ERR_WRONG_MODE;
    const UrlLoader *l = loaderOf(s);
    if (!l || !l->clone)
        return URLSTREAM_ERR_UNSUPPORTED;
    UrlStream *c = (UrlStream *)Pal_Mem_calloc(1, sizeof(UrlStream));
    if (!c)
        return 1;
    c->ctx = s->ctx;
    c->kind = s->kind;
    // A block outstanding on the original does not belong to the clone.
    c->flags = s->flags & ~(uint32_t)URLSTREAM_OUTSTANDING;
    c->mimeType = s->mimeType;
    if (s->url && !(c->url = Url_copy(s->url))) {
        Pal_Mem_free(c);
        return 1;
    }
    // As with open, a loader whose clone fails must tidy up its own part, because its close is not
    // run.
    int rc = l->clone(s, c);
    if (rc) {
        Url_destroy(c->url);
        Pal_Mem_free(c);
        return rc;
    }
    *out = c;
    return 0;
}

// The stream is gone even when an error is returned, so a failed close must not be repeated. The
// loader closes first, while the stream's URL and context still exist.
int UrlStream_close(UrlStream *s)
{
    if (!s)
        return 0;
    const UrlLoader *l = loaderOf(s);
    int rc = (l && l->close) ? l->close(s) : 0;
    if (s->observer)
        StreamObs_close(s->ctx, s->observer);
    Url_destroy(s->url);
    Pal_Mem_free(s);
    return rc;
}

// Lends a block from the loader, which the caller ends with UrlStream_consume; tell and seek are
// refused while it is outstanding.
int UrlStream_read(UrlStream *s, size_t max, const uint8_t **data, size_t *length)
{
    *data = nullptr;
    *length = 0;
    if (!canRead(s))
        return URLSTREAM_ERR_WRONG_MODE;
    // Larger requests are refused, not shortened, so callers have to split them into blocks.
    if (max > URLSTREAM_MAX_BLOCK)
        return URLSTREAM_ERR_TOO_BIG;
    const UrlLoader *l = loaderOf(s);
    if (!l->read)
        return URLSTREAM_ERR_UNSUPPORTED;
    int rc = l->read(s, max, data, length);
    // The loader wants the rest of the data fetched before it can answer. The length it offered
    // tells the read-ahead how far to step back afterwards, and the same read is then tried once
    // more.
    if (rc == URLSTREAM_NEED_MORE) {
        rc = UrlStream_readAhead(s, *length);
        if (!rc)
            rc = l->read(s, max, data, length);
    }
    if (!rc && s->observer)
        StreamObs_data(s->ctx, s->observer, *data, *length);
    return rc;
}

// The count may be less than the length read. A count of 0 gives the block back unused, as the
// positional read in the URL services does before asking for the position.
int UrlStream_consume(UrlStream *s, size_t count)
{
    const UrlLoader *l = loaderOf(s);
    if (!l->consume)
        return URLSTREAM_ERR_UNSUPPORTED;
    int rc = l->consume(s, count);
    if (!rc && s->observer)
        StreamObs_consume(s->ctx, s->observer, count);
    return rc;
}

// Runs the stream to its end and returns to where the outstanding block began. It calls the loader
// directly, so the observer sees none of this traffic.
int UrlStream_readAhead(UrlStream *s, size_t count)
{
    const UrlLoader *l = loaderOf(s);
    int rc = l->consume(s, count);
    uint64_t mark = 0;
    if (!rc)
        rc = l->tell(s, &mark);
    while (!rc) {
        const uint8_t *d;
        size_t n;
        if ((rc = l->read(s, URLSTREAM_MAX_BLOCK, &d, &n)) != 0)
            break;
        // Consumed before the test for the end, so that even the final empty block is given back
        // before the seek.
        rc = l->consume(s, n);
        if (!n)
            break;
    }
    // Undoes the first consume as well: with a block of 40 at position 100, mark is 140 and the
    // seek goes to 100.
    int seekRc = l->seek ? l->seek(s, mark >= count ? mark - count : 0) : URLSTREAM_ERR_UNSUPPORTED;
    // The seek is tried even after a failed read, but the earlier error is the one reported.
    return rc ? rc : seekRc;
}

int UrlStream_tell(UrlStream *s, uint64_t *position)
{
    const UrlLoader *l = loaderOf(s);
    if (s->flags & URLSTREAM_OUTSTANDING)
        return URLSTREAM_ERR_OUTSTANDING;
    return l->tell ? l->tell(s, position) : URLSTREAM_ERR_UNSUPPORTED;
}

// Any outstanding block must be consumed first; the observer is told only of seeks that succeeded.
int UrlStream_seek(UrlStream *s, uint64_t position)
{
    const UrlLoader *l = loaderOf(s);
    if (s->flags & URLSTREAM_OUTSTANDING)
        return URLSTREAM_ERR_OUTSTANDING;
    if (!l->seek)
        return URLSTREAM_ERR_UNSUPPORTED;
    int rc = l->seek(s, position);
    if (!rc && s->observer)
        StreamObs_seek(s->ctx, s->observer, (long)(uint32_t)position);
    return rc;
}

int UrlStream_readDirEntry(UrlStream *s, const char16_t **name)
{
    *name = nullptr;
    // Compares all four access bits, so the stream must be open as a directory and nothing else.
    if ((s->flags & 0xF) != URLSTREAM_DIRECTORY)
        return URLSTREAM_ERR_WRONG_MODE;
    const UrlLoader *l = loaderOf(s);
    return l->nextEntry ? l->nextEntry(s, name) : URLSTREAM_ERR_UNSUPPORTED;
}

int UrlStream_mapWhole(UrlStream *s, const void **data, uint64_t *size)
{
    *data = nullptr;
    *size = 0;
    // Plain reading only: a stream that can also append or create is refused, although
    // UrlStream_read would accept it.
    if ((s->flags & 0xF) != URLSTREAM_READ)
        return URLSTREAM_ERR_WRONG_MODE;
    const UrlLoader *l = loaderOf(s);
    return l->mapWhole ? l->mapWhole(s, data, size) : URLSTREAM_ERR_UNSUPPORTED;
}

// First half of a write: the caller fills the lent buffer, then reports the bytes used through
// UrlStream_commitWrite. The observer is not told about writes.
int UrlStream_getWriteBuffer(UrlStream *s, size_t max, uint8_t **data, size_t *room)
{
    *data = nullptr;
    *room = 0;
    if (!canWrite(s))
        return URLSTREAM_ERR_WRONG_MODE;
    if (max > URLSTREAM_MAX_BLOCK)
        return URLSTREAM_ERR_TOO_BIG;
    const UrlLoader *l = loaderOf(s);
    return l->getWriteBuffer ? l->getWriteBuffer(s, max, data, room) : URLSTREAM_ERR_UNSUPPORTED;
}

int UrlStream_commitWrite(UrlStream *s, size_t count)
{
    if (!canWrite(s))
        return URLSTREAM_ERR_WRONG_MODE;
    if (count > URLSTREAM_MAX_BLOCK)
        return URLSTREAM_ERR_TOO_BIG;
    const UrlLoader *l = loaderOf(s);
    return l->commitWrite ? l->commitWrite(s, count) : URLSTREAM_ERR_UNSUPPORTED;
}

int UrlStream_query(UrlStream *s, int code, void *out)
{
    const UrlLoader *l = loaderOf(s);
    if (!l->query)
        return URLSTREAM_ERR_UNSUPPORTED;
    int rc = l->query(s, code, out);
    // Loaders that know only the plain size query still answer the alternative one; other errors
    // are passed on unchanged.
    if (code == URLSTREAM_QUERY_SIZE_ALT && (rc == URLSTREAM_ERR_UNSUPPORTED || rc == URLSTREAM_ERR_QUERY))
        rc = l->query(s, URLSTREAM_QUERY_SIZE, out);
    return rc;
}

int UrlStream_control(UrlStream *s, int code, intptr_t value)
{
    const UrlLoader *l = loaderOf(s);
    return l->control ? l->control(s, code, value) : URLSTREAM_ERR_UNSUPPORTED;
}

int UrlStream_getUrl(UrlStream *s, Url **out)
{
    // Lets the loader act on the request before the URL is handed out; loaders without a control
    // call are fine, as the result is ignored. The URL stays the stream's and ends with it, so
    // callers must not destroy it.
    UrlStream_control(s, URLSTREAM_CONTROL_URL, 0);
    *out = s->url;
    return 0;
}

int UrlStream_getFlags(UrlStream *s, uint32_t *flags)
{
    *flags = s->flags;
    return 0;
}

int UrlStream_getSize(UrlStream *s, uint32_t *size)
{
    // The query yields a pointer to the size, which is not freed here; with no record the size
    // stays 0.
    const uint64_t *record = nullptr;
    *size = 0;
    int rc = UrlStream_query(s, URLSTREAM_QUERY_SIZE, &record);
    if (!rc && record)
        *size = (uint32_t)*record;
    return rc;
}

// Runs from the lowest bit up and ignores the callback's results: bits 5 gives a call with 1, then
// one with 4.
int UrlStream_forEachModeBit(UrlStream *s, int (*callback)(UrlStream *, intptr_t, int), intptr_t value, int bits)
{
    for (int bit = 1; bit <= 8; bit <<= 1)
        if (bits & bit)
            callback(s, value, bit);
    return 0;
}

int UrlStream_extraQuery(UrlStream *) { return 15; }

int UrlStream_notifyObserver(UrlStream *s, int value)
{
    if (s->observer)
        StreamObs_event(s->ctx, s->observer, value);
    return 0;
}

// ---- Local files reached from documents ----

int Url_mayOpenLocal(const Url *referring, const Url *target)
{
    // Only file targets are restricted here; a null target or another scheme is always let
    // through.
    if (!target || target->scheme != URL_SCHEME_FILE)
        return 1;
    Url *source = nullptr;
    const Url *from = referring;
    if (referring && referring->container && referring->container->kind == URLLOADER_MIME) {
        UrlPartContainer *pc = (UrlPartContainer *)referring->container;
        // A part of the referring page's own archive is no local file, whatever address names it
        // (saved pages name their parts "file:///C:/...").
        UrlPartData part = {nullptr, 0, 0, nullptr, nullptr};
        // Opened only to learn whether the part exists, so everything it returned is released at
        // once.
        if (pc->openPart(pc, target, &part, nullptr) == 0) {
            if (part.owned)
                Pal_Mem_free(const_cast<uint8_t *>(part.data));
            Pal_Mem_free(part.mimeType);
            Pal_Mem_free(part.charset);
            return 1;
        }
        // For a target outside the archive, the archive's own location is judged instead of the
        // part's address. If that location is unknown, access is refused.
        if (!pc->sourceUrl || pc->sourceUrl(pc, &source) || !source)
            return 0;
        from = source;
    }
    int allowed = 0;
    // Both must be file URLs whose names map to the same type. A null or non-file referrer leaves
    // allowed at 0.
    if (from && from->scheme == URL_SCHEME_FILE) {
        char16_t *a = nullptr, *b = nullptr;
        Url_getComponent(from, URL_PATH, &a);
        Url_getComponent(target, URL_PATH, &b);
        allowed = a && b && Mime_fromFileName(a, nullptr) == Mime_fromFileName(b, nullptr);
        Pal_Mem_free(a);
        Pal_Mem_free(b);
    }
    // from may point at source, so it must not be used after this.
    Url_destroy(source);
    return allowed;
}

int Url_pageMayOpenLocal(const Url *page, const Url *target, int document)
{
    // A page from the network reaches no local file at all, an archive's part only files of its
    // archive's own kind (Url_mayOpenLocal).
    const bool plainLocal = page && page->scheme == URL_SCHEME_FILE && !page->container;
    // A local page.html may show photo.png when document is 0. With document set, the types are
    // compared and the same pair is refused.
    return (!document && plainLocal) || Url_mayOpenLocal(page, target);
}

// ---- URL-level operations ----

static int loaderForUrl(const Url *url, const UrlLoader **out)
{
    // Serves the operations that need no open stream; *out is written only on success.
    int kind;
    int rc = pickKind(url, &kind);
    if (rc)
        return rc;
    *out = &UrlLoader_table[kind];
    return 0;
}

int Url_delete(Engine_Context *ctx, const Url *url)
{
    const UrlLoader *l;
    int rc = loaderForUrl(url, &l);
    return rc ? rc : l->remove ? l->remove(ctx, url) : URLSTREAM_ERR_UNSUPPORTED;
}

// The source alone picks the loader, and the destination is handed to it unchecked.
int Url_rename(Engine_Context *ctx, const Url *from, const Url *to)
{
    const UrlLoader *l;
    int rc = loaderForUrl(from, &l);
    return rc ? rc : l->rename ? l->rename(ctx, from, to) : URLSTREAM_ERR_UNSUPPORTED;
}

int Url_copyResource(Engine_Context *ctx, const Url *from, const Url *to)
{
    const UrlLoader *l;
    int rc = loaderForUrl(from, &l);
    return rc ? rc : l->copy ? l->copy(ctx, from, to) : URLSTREAM_ERR_UNSUPPORTED;
}

int Url_makeDirectory(const Url *url, Engine_Context *ctx)
{
    const UrlLoader *l;
    int rc = loaderForUrl(url, &l);
    return rc ? rc : l->makeDirectory ? l->makeDirectory(url, ctx) : URLSTREAM_ERR_UNSUPPORTED;
}

int Url_queryLoader(Engine_Context *ctx, const Url *url, int code, void *out)
{
    const UrlLoader *l;
    int rc = loaderForUrl(url, &l);
    return rc ? rc : l->urlQuery ? l->urlQuery(ctx, url, code, out) : URLSTREAM_ERR_UNSUPPORTED;
}

// Has a side effect: when the part cannot be opened, for whatever reason, the container is
// detached from the caller's URL, and later calls choose a loader by scheme.
int Url_hasContainerPart(Url *url, Engine_Context *ctx)
{
    if (!url->container || url->container->kind != URLLOADER_MIME)
        return 0;
    UrlPartContainer *pc = (UrlPartContainer *)url->container;
    UrlPartData part = {nullptr, 0, 0, nullptr, nullptr};
    int rc = pc->openPart(pc, url, &part, ctx);
    if (!rc) {
        if (part.owned)
            Pal_Mem_free(const_cast<uint8_t *>(part.data));
        Pal_Mem_free(part.mimeType);
        Pal_Mem_free(part.charset);
        return 1;
    }
    Url_attachContainer(url, nullptr);
    return 0;
}

// 0 also stands for a URL that no loader serves, so it does not prove that a loader was found.
intptr_t Url_getLoaderFlagsDirect(const Url *url)
{
    const UrlLoader *l;
    return loaderForUrl(url, &l) ? 0 : l->flags;
}

intptr_t Url_getLoaderFlags(Engine_Context *ctx, Url *url)
{
    // Must come first: it drops a container that lacks the part, and the flags then come from the
    // loader for the scheme.
    if (Url_hasContainerPart(url, ctx))
        return 0;
    return Url_getLoaderFlagsDirect(url);
}

int Url_isSecureLoad(Engine_Context *ctx, Url *url)
{
    return Url_getLoaderFlags(ctx, url) != 0 && url->scheme == URL_SCHEME_HTTPS;
}

// out must point to a Url pointer. It is cleared first, so a URL without a container succeeds with
// null.
int Url_queryAttachedData(const Url *url, void *out, Engine_Context *ctx)
{
    *(Url **)out = nullptr;
    if (!url->container)
        return 0;
    int kind = url->container->kind;
    if (kind < 0 || kind > 3 || !UrlLoader_table[kind].containerInfo)
        return URLSTREAM_ERR_UNSUPPORTED;
    return UrlLoader_table[kind].containerInfo(url, out, ctx);
}

// Having no container counts as success, since there is nothing to release.
int Url_releaseContainerSource(const Url *url, Engine_Context *ctx)
{
    if (!url->container)
        return 0;
    int kind = url->container->kind;
    if (kind < 0 || kind > 3 || !UrlLoader_table[kind].releaseSource)
        return URLSTREAM_ERR_UNSUPPORTED;
    return UrlLoader_table[kind].releaseSource(url, ctx);
}

// ---- Layer state ----

int UrlLayer_init(Engine_Context *ctx)
{
    UrlLayerState *st = (UrlLayerState *)Pal_Mem_calloc(1, sizeof(UrlLayerState));
    if (!st)
        return 1;
    if (Pal_Mutex_init(ctx, &st->tempLock) != 0) {
        Pal_Mem_free(st);
        return 38;
    }
    // Stored only once the mutex works, so the lock calls never find a half-built state.
    ctx->urlMap = st;
    return 0;
}

// Accepts a null context and may be repeated. No thread may hold the lock at this point; later
// lock calls use the fallback mutex.
void UrlLayer_shutdown(Engine_Context *ctx)
{
    UrlLayerState *st = ctx ? (UrlLayerState *)ctx->urlMap : nullptr;
    if (!st)
        return;
    Pal_Mutex_destroy(&st->tempLock);
    Pal_Mem_free(st);
    ctx->urlMap = nullptr;
}

int UrlLayer_start(Engine_Context *) { return 0; }

// The state must not be set up or shut down between lock and unlock, because each call picks its
// mutex afresh and the two would differ. The fallback is not recursive, so a thread must not take
// it twice.
void UrlLayer_lock(Engine_Context *ctx)
{
    UrlLayerState *st = ctx ? (UrlLayerState *)ctx->urlMap : nullptr;
    if (st)
        Pal_Mutex_lock(&st->tempLock);
    else
        gLayerFallback.lock();
}

void UrlLayer_unlock(Engine_Context *ctx)
{
    UrlLayerState *st = ctx ? (UrlLayerState *)ctx->urlMap : nullptr;
    if (st)
        Pal_Mutex_unlock(&st->tempLock);
    else
        gLayerFallback.unlock();
}
