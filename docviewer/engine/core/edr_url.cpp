// URLs through the platform layer's stand-in, and the core's source streams.
#include "edr_url.h"
#include "edr_doc.h"
#include "hexdigit.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "ustring.h"

#include <atomic>
#include <cstring>

struct Edr_Stream {
    UrlStream *backing; /* stand-in stream, or null for a memory stream */
    uint8_t *bytes;     /* memory streams: owned copy */
    size_t size;
    size_t pos;         /* bytes consumed (a loader's stream too) */
    char *mime;         /* owned, may be null */
    char *name;         /* owned, may be null */
    Url *url;           /* the address it was opened on; null for a memory stream */
};

namespace {

// The URL services' scheme numbers: a plain path has none.
enum { SCHEME_NONE = 0, SCHEME_FILE = 3 };

// A loader's answer that it has no such service or query.
enum { EDR_STREAM_SIZE_UNSUPPORTED = 769 };

struct MimeEntry {
    int kind;
    const char *ext;
    const char *mime;
};

// Kind numbers are the MIME table's (web/url/mime.cpp), which the agents' sniffers answer with:
// a sniffed kind names its type here. Only the kinds the viewer reads are listed.
const MimeEntry kMime[] = {
    {11, "html", "text/html"},      {11, "htm", "text/html"},
    {25, "txt", "text/plain"},      {22, "pdf", "application/pdf"},
    {6, "doc", "application/msword"},
    {29, "xls", "application/vnd.ms-excel"},
    {24, "ppt", "application/vnd.ms-powerpoint"},
    {23, "png", "image/png"},       {16, "jpg", "image/jpeg"},
    {16, "jpeg", "image/jpeg"},     {10, "gif", "image/gif"},
    {4, "bmp", "image/bmp"},        {28, "wmf", "image/x-wmf"},
    {8, "emf", "image/x-emf"},      {17, "mht", "multipart/related"},
    {17, "mhtml", "multipart/related"},
    {EDR_MIME_UNKNOWN_KIND, nullptr, "application/octet-stream"},
};

char *pathOf(const Url *url)
{
    char *text = Edr_Url_toAscii(url);
    if (!text)
        return nullptr;
    const char *p = text;
    const char *scheme = strstr(text, "://");
    if (scheme) {
        p = scheme + 3;
        if (strncmp(text, "file://", 7) != 0) {
            const char *slash = strchr(p, '/');
            p = slash ? slash : "";
        }
    }
    char *path = Pal_strdup(p);
    Pal_Mem_free(text);
    if (path) {
        char *cut = strpbrk(path, "?#");
        if (cut)
            *cut = 0;
    }
    return path;
}

// A name as its file has it: an address escapes "#", "?" and "%" in a file's name (the command
// line's "page.html#x" for a file of that name is ".../page.html%23x"), and the extension that
// gives the type is the file's own. Only escapes of printable ASCII other than "/" are undone; any
// other stays as written.
void unescapeName(char *name)
{
    char *w = name;
    for (const char *r = name; *r;) {
        if (r[0] == '%' && Plat_hexDigit(r[1]) >= 0 && Plat_hexDigit(r[2]) >= 0) {
            const int v = Plat_hexDigit(r[1]) * 16 + Plat_hexDigit(r[2]);
            if (v >= 0x20 && v < 0x7f && v != '/') {
                *w++ = (char)v;
                r += 3;
                continue;
            }
        }
        *w++ = *r++;
    }
    *w = 0;
}

std::atomic<Edr_LoaderQueryFn> g_loaderQuery{nullptr};

// The security level (code 8) or a copy of the details (code 9) the loader behind s reports.
int askLoader(Edr_Stream *s, int code, void *out)
{
    Edr_LoaderQueryFn query = g_loaderQuery.load();
    if (code == EDR_STREAM_QUERY_SECURITY)
        *(int32_t *)out = 0;
    else
        *(Edr_SecurityInfo **)out = nullptr;
    if (!s->backing || !query)
        return EDR_STREAM_UNKNOWN_QUERY;
    if (code == EDR_STREAM_QUERY_SECURITY) {
        const int32_t *record = nullptr;
        if (query(s->backing, code, &record) != 0 || !record)
            return EDR_STREAM_UNKNOWN_QUERY;
        *(int32_t *)out = record[0];
        return EDR_OK;
    }
    const Edr_SecurityInfo *details = nullptr;
    if (query(s->backing, code, &details) != 0 || !details)
        return EDR_STREAM_UNKNOWN_QUERY;
    return Edr_SecurityInfo_copy(details, (Edr_SecurityInfo **)out);
}

// A copy of the type the loader behind s knows; none (null, result 0) when it knows none or no
// loader answers.
int loaderMime(Edr_Stream *s, char16_t **out)
{
    *out = nullptr;
    Edr_LoaderQueryFn query = g_loaderQuery.load();
    const char16_t *type = nullptr;
    if (!query || query(s->backing, EDR_STREAM_QUERY_MIME, &type) != 0 || !type || !*type)
        return EDR_OK;
    *out = Ustring_strdup(type);
    return *out ? EDR_OK : EDR_NO_MEMORY;
}

} // namespace

void Edr_setLoaderQuery(Edr_LoaderQueryFn query) { g_loaderQuery.store(query); }

Url *Edr_Url_fromString(const char16_t *text)
{
    return text ? Pal_urlServices()->fromString(text) : nullptr;
}

Url *Edr_Url_fromAscii(const char *text)
{
    char16_t *wide = text ? Ustring_fromAscii(text) : nullptr;
    Url *u = Edr_Url_fromString(wide);
    Pal_Mem_free(wide);
    return u;
}

char *Edr_Url_toAscii(const Url *url)
{
    return url ? Pal_urlServices()->toAscii(const_cast<Url *>(url), 31) : nullptr;
}

char16_t *Edr_Url_toText(const Url *url)
{
    char *a = Edr_Url_toAscii(url);
    char16_t *w = a ? Ustring_fromAscii(a) : nullptr;
    Pal_Mem_free(a);
    return w;
}

Url *Edr_Url_copy(const Url *url)
{
    // Web content's own copy keeps what text cannot carry: load mode, referrer, post data.
    if (url && Pal_urlServices()->copy)
        return Pal_urlServices()->copy(url);
    char *a = Edr_Url_toAscii(url);
    Url *c = a ? Edr_Url_fromAscii(a) : nullptr;
    Pal_Mem_free(a);
    return c;
}

void Edr_Url_destroy(Url *url)
{
    if (url)
        Pal_urlServices()->destroy(url);
}

int Edr_Url_equal(const Url *a, const Url *b)
{
    if (!a || !b)
        return a == b;
    char *x = Edr_Url_toAscii(a), *y = Edr_Url_toAscii(b);
    int same = x && y && strcmp(x, y) == 0;
    Pal_Mem_free(x);
    Pal_Mem_free(y);
    return same;
}

char16_t *Edr_Url_fileName(const Url *url)
{
    char *path = pathOf(url);
    if (!path)
        return nullptr;
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    char16_t *w = *name ? Ustring_fromAscii(name) : nullptr;
    Pal_Mem_free(path);
    return w;
}

int Edr_Stream_open(Engine_Context *ctx, Url *url, int mode, Edr_Stream **out)
{
    *out = nullptr;
    if (!url)
        return EDR_NULL_ARGUMENT;
    Edr_Stream *s = (Edr_Stream *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    int flags = 0;
    // The stand-in reads only (mode 1); the load job's extra mode bits mean nothing to it.
    int rc = Pal_urlServices()->openStream(url, (mode & 1) ? 1 : mode, &s->backing, &flags, ctx);
    if (rc) {
        Pal_Mem_free(s);
        return rc;
    }
    if (!(s->url = Edr_Url_copy(url))) {
        Edr_Stream_close(s);
        return EDR_NO_MEMORY;
    }
    // A loader that knows its stream's length gives it; one that does not (a stream still
    // arriving) leaves it unknown (0), and the agents read such a stream in order. The local-file
    // stand-in holds the whole file, so its window is the length.
    const Pal_UrlServices *svc = Pal_urlServices();
    if (svc->getSize) {
        uint64_t size = 0;
        rc = svc->getSize(s->backing, &size);
        if (rc == EDR_STREAM_SIZE_UNSUPPORTED || rc == EDR_STREAM_UNKNOWN_QUERY)
            size = 0;
        else if (rc) {
            Edr_Stream_close(s);
            return rc;
        }
        s->size = size_t(size);
    } else {
        const uint8_t *data = nullptr;
        size_t len = 0;
        if ((rc = svc->read(s->backing, SIZE_MAX, &data, &len)) != 0) {
            Edr_Stream_close(s);
            return rc;
        }
        s->size = len;
    }
    char *path = pathOf(url);
    if (path) {
        const char *slash = strrchr(path, '/');
        const char *name = slash ? slash + 1 : path;
        if (*name && (s->name = Pal_strdup(name)) != nullptr)
            unescapeName(s->name);
        Pal_Mem_free(path);
    }
    // A local file carries no type of its own: its name's extension is its type, as for any
    // file the phone opens (an unknown extension gives none). Any stream's loader is asked first
    // when the type is wanted (an archive part's Content-Type).
    const int scheme = Pal_urlServices()->getScheme(url);
    const bool local = scheme == SCHEME_FILE || scheme == SCHEME_NONE;
    if (local && s->name) {
        char16_t *wide = Ustring_fromAscii(s->name);
        const char *mime = nullptr;
        if (wide && Mime_fromFileName(wide, &mime) != EDR_MIME_UNKNOWN_KIND)
            s->mime = Pal_strdup(mime);
        Pal_Mem_free(wide);
    }
    *out = s;
    return EDR_OK;
}

int Edr_Stream_createMemory(const void *bytes, size_t length, const char *mime, const char *name, Edr_Stream **out)
{
    Edr_Stream *s = (Edr_Stream *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    s->bytes = (uint8_t *)Pal_Mem_malloc(length ? length : 1);
    s->mime = mime ? Pal_strdup(mime) : nullptr;
    s->name = name ? Pal_strdup(name) : nullptr;
    if (!s->bytes || (mime && !s->mime) || (name && !s->name)) {
        Edr_Stream_close(s);
        return EDR_NO_MEMORY;
    }
    if (length)
        memcpy(s->bytes, bytes, length);
    s->size = length;
    *out = s;
    return EDR_OK;
}

int Edr_Stream_read(Edr_Stream *s, size_t max, const uint8_t **data, size_t *length)
{
    if (s->backing) {
        int rc = Pal_urlServices()->read(s->backing, max, data, length);
        return rc;
    }
    size_t left = s->size - s->pos;
    *length = left < max ? left : max;
    *data = s->bytes + s->pos;
    return EDR_OK;
}

int Edr_Stream_consume(Edr_Stream *s, size_t length)
{
    if (s->backing) {
        const uint8_t *data = nullptr;
        size_t held = 0;
        if (Pal_urlServices()->read(s->backing, SIZE_MAX, &data, &held) != 0)
            held = 0;
        const int rc = Pal_urlServices()->consume(s->backing, length);
        if (!rc)
            s->pos += length < held ? length : held;
        return rc;
    }
    size_t left = s->size - s->pos;
    s->pos += length < left ? length : left;
    return EDR_OK;
}

int Edr_Stream_readAt(Edr_Stream *s, uint64_t offset, void *dest, size_t count, size_t *got)
{
    *got = 0;
    if (!s->backing) {
        if (offset >= s->size)
            return EDR_OK;
        const size_t left = s->size - size_t(offset);
        *got = count < left ? count : left;
        memcpy(dest, s->bytes + offset, *got);
        return EDR_OK;
    }
    if (Pal_urlServices()->readAt)
        return Pal_urlServices()->readAt(s->backing, offset, dest, count, got);
    // The loader's window starts at the bytes not yet consumed.
    if (offset < s->pos)
        return 769;
    const uint8_t *data = nullptr;
    size_t held = 0;
    const int rc = Pal_urlServices()->read(s->backing, SIZE_MAX, &data, &held);
    if (rc)
        return rc;
    const uint64_t skip = offset - s->pos;
    if (skip >= held)
        return EDR_OK;
    const size_t left = held - size_t(skip);
    *got = count < left ? count : left;
    memcpy(dest, data + skip, *got);
    return EDR_OK;
}

int Edr_Stream_rewind(Edr_Stream *s)
{
    if (!s->backing) {
        s->pos = 0;
        return EDR_OK;
    }
    // The stand-in keeps the whole file; a consumed stream cannot go back.
    return 769;
}

int Edr_Stream_query(Edr_Stream *s, int code, void *out)
{
    switch (code) {
    case EDR_STREAM_QUERY_SIZE: {
        uint32_t *words = (uint32_t *)out;
        words[0] = (uint32_t)s->size;
        words[1] = (uint32_t)((uint64_t)s->size >> 32);
        return EDR_OK;
    }
    case EDR_STREAM_QUERY_MIME:
        // The loader's type comes first: a part of an archive may be named by a file address,
        // and its Content-Type, not that name, is its type. The file loader answers none, so a
        // local file keeps its name's.
        if (s->backing) {
            int rc = loaderMime(s, (char16_t **)out);
            if (rc || *(char16_t **)out)
                return rc;
        }
        [[fallthrough]];
    case EDR_STREAM_QUERY_NAME: {
        const char *text = code == EDR_STREAM_QUERY_MIME ? s->mime : s->name;
        char16_t **res = (char16_t **)out;
        *res = nullptr;
        if (!text)
            return code == EDR_STREAM_QUERY_MIME ? (int)EDR_OK : (int)EDR_STREAM_UNKNOWN_QUERY;
        *res = Ustring_fromAscii(text);
        return *res ? EDR_OK : EDR_NO_MEMORY;
    }
    case EDR_STREAM_QUERY_SECURITY:
    case EDR_STREAM_QUERY_SECURITY_DETAILS:
        return askLoader(s, code, out);
    default:
        return EDR_STREAM_UNKNOWN_QUERY;
    }
}

int Edr_Stream_close(Edr_Stream *s)
{
    if (!s)
        return EDR_OK;
    int rc = s->backing ? Pal_urlServices()->close(s->backing) : 0;
    Pal_Mem_free(s->bytes);
    Pal_Mem_free(s->mime);
    Pal_Mem_free(s->name);
    Edr_Url_destroy(s->url);
    Pal_Mem_free(s);
    return rc;
}

Url *Edr_Stream_getUrl(Edr_Stream *s) { return s && s->url ? Edr_Url_copy(s->url) : nullptr; }

int Mime_fromFileName(const char16_t *name, const char **mime)
{
    const char16_t *dot = name ? Ustring_strrchr(name, u'.') : nullptr;
    // "page.html#x" is a page: what follows a "#" after the extension names no type.
    for (const MimeEntry &e : kMime) {
        const size_t n = e.ext ? strlen(e.ext) : 0;
        if (e.ext && dot && Ustring_strnicmpAscii(dot + 1, e.ext, n) == 0 && (!dot[1 + n] || dot[1 + n] == u'#')) {
            *mime = e.mime;
            return e.kind;
        }
    }
    *mime = "application/octet-stream";
    return EDR_MIME_UNKNOWN_KIND;
}

const char *Mime_typeOfKind(int kind)
{
    for (const MimeEntry &e : kMime)
        if (e.kind == kind)
            return e.mime;
    return nullptr;
}

int Mime_kindOfType(const char16_t *mime)
{
    for (const MimeEntry &e : kMime)
        if (mime && Ustring_stricmpAscii(mime, e.mime) == 0)
            return e.kind;
    return EDR_MIME_UNKNOWN_KIND;
}

Url *Edr_Url_resolve(const Url *base, const Url *relative)
{
    auto fn = Pal_urlServices()->resolve;
    return fn && base && relative ? fn(base, relative) : nullptr;
}
