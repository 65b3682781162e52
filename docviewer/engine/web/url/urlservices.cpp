#include "urlservices.h"

#include "edr_url.h"
#include "pal_url.h"
#include "urlstream.h"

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
                                             moveFileParts,   isLocal};
    Pal_setUrlServices(&services);
    Edr_setLoaderQuery(loaderQuery);
}

void Web_removeUrlServices(void)
{
    Edr_setLoaderQuery(nullptr);
    Pal_setUrlServices(nullptr);
}
