#include "urlservices.h"

#include "edr_url.h"
#include "pal_url.h"
#include "urlstream.h"

#include <cstring>

namespace {

int openStream(Url *url, int mode, UrlStream **out, int *flags, Engine_Context *ctx)
{
    uint32_t f = 0;
    int rc = Url_openStream(url, mode, out, &f, ctx);
    if (flags)
        *flags = (int)f;
    return rc;
}

int read(UrlStream *s, size_t max, const uint8_t **data, size_t *length) { return UrlStream_read(s, max, data, length); }
int consume(UrlStream *s, size_t length) { return UrlStream_consume(s, length); }
int close(UrlStream *s) { return UrlStream_close(s); }
int scheme(Url *url) { return Url_getScheme(url); }
char *toAscii(Url *url, int mask) { return Url_toAscii(url, mask); }

int getSize(UrlStream *s, uint64_t *size)
{
    uint32_t length = 0;
    const int rc = UrlStream_getSize(s, &length);
    *size = length;
    return rc;
}

// A positional read is a seek, reads of at most one block each, and a seek back, so the reader
// that goes on from the stream's position finds it where it left it.
int readAt(UrlStream *s, uint64_t offset, void *dest, size_t count, size_t *got)
{
    *got = 0;
    int rc = 0;
    if ((s->flags & URLSTREAM_OUTSTANDING) && (rc = UrlStream_consume(s, 0)) != 0)
        return rc;
    uint64_t back = 0;
    if ((rc = UrlStream_tell(s, &back)) != 0 || (rc = UrlStream_seek(s, offset)) != 0)
        return rc;
    uint8_t *to = static_cast<uint8_t *>(dest);
    size_t done = 0;
    while (done < count) {
        const size_t block = URLSTREAM_MAX_BLOCK;
        const size_t want = count - done < block ? count - done : block;
        const uint8_t *data = nullptr;
        size_t length = 0;
        if ((rc = UrlStream_read(s, want, &data, &length)) != 0)
            break;
        const size_t n = length < want ? length : want;
        if (n)
            memcpy(to + done, data, n);
        if ((rc = UrlStream_consume(s, n)) != 0)
            break;
        done += n;
        if (!n)
            break;
    }
    const int restored = UrlStream_seek(s, back);
    if (rc)
        return rc;
    *got = done;
    return restored;
}

void moveFileParts(Url *to, Url *from)
{
    Url_setFileParts(to, Url_getFileParts(from));
    Url_setFileParts(from, nullptr);
}

// The engine's own loaders (about, file, memory, multipart parts) answer locally; a URL none of
// them picks would go out to a network.
int isLocal(const Url *url)
{
    int kind = 0;
    return url && (url->container || Url_pickLoader(url, &kind) == 0);
}

// What the document core asks the loader behind one of its source streams (its content type, its
// security details) is the loader's own query; the answers stay the loader's. A local file's type
// is its name's, which the core works out itself: the file loader's guess (any unknown name is
// "application/octet-stream") is not passed on.
int loaderQuery(UrlStream *s, int code, void *out)
{
    if (!s || (code == URLSTREAM_QUERY_MIME && s->kind == URLLOADER_FILE))
        return URLSTREAM_ERR_QUERY;
    return UrlStream_query(s, code, out);
}

} // namespace

void Web_installUrlServices(void)
{
    static const Pal_UrlServices services = {Url_fromString,  Url_destroy,     openStream,        read,
                                             consume,         close,           scheme,            toAscii,
                                             Url_copy,        Url_resolve,     Url_getLoadMode,   Url_setLoadMode,
                                             Url_setReferrerFrom, Url_setReferrerText, Url_getReferrer,
                                             moveFileParts,   isLocal,         getSize,           readAt};
    Pal_setUrlServices(&services);
    Edr_setLoaderQuery(loaderQuery);
}

void Web_removeUrlServices(void)
{
    Edr_setLoaderQuery(nullptr);
    Pal_setUrlServices(nullptr);
}
