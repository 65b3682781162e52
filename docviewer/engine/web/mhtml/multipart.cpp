// The multipart container the Mime loader serves archive parts from: the archive is parsed once
// (bodies decoded) and a URL carrying the container opens the part whose Content-Location or
// Content-ID it names.
#include "multipart.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "charset.h"
#include "edr_url.h"
#include "hexdigit.h"
#include "pal_mem.h"
#include "ustring.h"

struct MultipartContainer {
    UrlPartContainer base;
    std::atomic<int> refs;
    MimePart *root;
    Url *source;
};

namespace {

void addRef(UrlContainer *c) { ((MultipartContainer *)c)->refs++; }

void release(UrlContainer *c)
{
    MultipartContainer *m = (MultipartContainer *)c;
    if (--m->refs > 0)
        return;
    MimePart_destroy(m->root);
    Url_destroy(m->source);
    m->~MultipartContainer();
    Pal_Mem_free(m);
}

char16_t *widen(const char *s)
{
    char16_t *w = nullptr;
    return s && Charset_cstrToUtf16(s, &w, CHARSET_LATIN1, nullptr) == 0 ? w : nullptr;
}

// The URL a part answers to: its Content-Location, else "cid:" and its Content-ID without <>,
// else "cid:Hollo" and the part's number.
Url *partUrl(const MimePart *p)
{
    char *loc = MimePart_headerValue(p, MIME_HDR_LOCATION);
    if (loc && *loc) {
        char16_t *w = widen(loc);
        Pal_Mem_free(loc);
        Url *u = w ? Url_fromString(w) : nullptr;
        Pal_Mem_free(w);
        return u;
    }
    Pal_Mem_free(loc);
    char *id = MimePart_headerValue(p, MIME_HDR_ID);
    if (!id || !*id) {
        // Named by neither: the part's number names it, so a page part without either still opens.
        Pal_Mem_free(id);
        std::string text = "cid:Hollo" + std::to_string(p->id);
        char16_t *w = widen(text.c_str());
        Url *u = w ? Url_fromString(w) : nullptr;
        Pal_Mem_free(w);
        return u;
    }
    std::string text = "cid:";
    const char *s = id;
    size_t n = strlen(s);
    if (n >= 2 && s[0] == '<' && s[n - 1] == '>')
        text.append(s + 1, n - 2);
    else
        text.append(s, n);
    Pal_Mem_free(id);
    char16_t *w = widen(text.c_str());
    Url *u = w ? Url_fromString(w) : nullptr;
    Pal_Mem_free(w);
    return u;
}

bool unreserved(unsigned c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// A component in one spelling of its escapes: archives and pages write the same address with and
// without them (a saved page's Content-Location says "my%20pic.png" where its markup says
// "my pic.png", or the other way round). Escapes of unreserved characters are undone, other
// escapes get capital digits, and characters that an address cannot hold as they are (blanks,
// controls, quotes, angle brackets and the like, a "%" that starts no escape, anything past
// ASCII) are escaped; an escaped "/" or "?" stays escaped, so it never matches the separator.
// bytes: the text is a header's bytes widened one to one (a part's address), so each unit up to
// 255 is one byte; otherwise it is characters, escaped as their UTF-8 bytes.
std::string canonical(const char16_t *text, bool bytes)
{
    std::string out;
    auto escape = [&](unsigned byte) {
        out += '%';
        out += Plat_hexChar(byte >> 4);
        out += Plat_hexChar(byte);
    };
    for (size_t i = 0; text && text[i]; i++) {
        char16_t c = text[i];
        int hi, lo;
        if (c == '%' && (hi = Plat_hexDigit(text[i + 1])) >= 0 && (lo = Plat_hexDigit(text[i + 2])) >= 0) {
            unsigned byte = unsigned(hi * 16 + lo);
            if (unreserved(byte))
                out += char(byte);
            else
                escape(byte);
            i += 2;
        } else if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
                   c == '`' || c == '{' || c == '|' || c == '}' || c == '%') {
            // A "%" that starts no escape is a percent sign itself, the same as "%25".
            escape(c);
        } else if (c < 0x80) {
            out += char(c);
        } else if (bytes && c < 0x100) {
            escape(c);
        } else {
            // UTF-8 bytes of the character (a lone surrogate half stands for itself).
            uint32_t cp = c;
            if (c >= 0xD800 && c <= 0xDBFF && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
                cp = 0x10000 + ((uint32_t(c) - 0xD800) << 10) + (uint32_t(text[++i]) - 0xDC00);
            if (cp < 0x800) {
                escape(0xC0 | cp >> 6);
            } else if (cp < 0x10000) {
                escape(0xE0 | cp >> 12);
                escape(0x80 | ((cp >> 6) & 0x3F));
            } else {
                escape(0xF0 | cp >> 18);
                escape(0x80 | ((cp >> 12) & 0x3F));
                escape(0x80 | ((cp >> 6) & 0x3F));
            }
            escape(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// a: a part's component, b: the wanted address's.
bool sameText(const char16_t *a, const char16_t *b, bool ignoreCase)
{
    if (!a || !b)
        return !a && !b;
    std::string x = canonical(a, true), y = canonical(b, false);
    if (!ignoreCase)
        return x == y;
    return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
               return (p >= 'A' && p <= 'Z' ? p + 32 : p) == (q >= 'A' && q <= 'Z' ? q + 32 : q);
           });
}

// Whether a part named by partUrl answers the wanted address: scheme and path for file addresses,
// else scheme, host, path and query (the fragment only points inside the part). Components are
// compared as the address comparison does (host and query without regard to case), each in one
// spelling of its escapes.
bool sameResource(const Url *part, const Url *wanted)
{
    if (Url_compare(part, wanted, URL_SCHEME) != 0)
        return false;
    if (!sameText(part->path, wanted->path, false))
        return false;
    if (Url_getScheme(wanted) == URL_SCHEME_FILE)
        return true;
    if ((part->host == nullptr) != (wanted->host == nullptr) ||
        (part->host && Url_compare(part, wanted, URL_HOST) != 0))
        return false;
    return sameText(part->query, wanted->query, true);
}

const MimePart *findByUrl(const MimePart *p, const Url *url)
{
    // Pre-order without recursion depth concerns: the parser bounds nesting.
    for (; p; p = p->next) {
        if (p->type != MIME_TYPE_MULTIPART) {
            Url *u = partUrl(p);
            bool same = u && sameResource(u, url);
            Url_destroy(u);
            if (same)
                return p;
        }
        if (const MimePart *c = findByUrl(p->firstChild, url))
            return c;
    }
    return nullptr;
}

int openPart(UrlPartContainer *c, const Url *url, UrlPartData *out, Engine_Context *)
{
    MultipartContainer *m = (MultipartContainer *)c;
    const MimePart *p = findByUrl(m->root, url);
    if (!p)
        return URLSTREAM_ERR_OPEN;
    uint8_t *copy = (uint8_t *)Pal_Mem_malloc(p->dataLength ? p->dataLength : 1);
    if (!copy)
        return 1;
    if (p->dataLength)
        memcpy(copy, p->data, p->dataLength);
    out->data = copy;
    out->length = p->dataLength;
    out->owned = 1;
    char *type = MimePart_headerValue(p, MIME_HDR_TYPE);
    char *charset = MimePart_headerParam(p, MIME_HDR_TYPE, MIME_PARAM_CHARSET);
    out->mimeType = widen(type);
    out->charset = widen(charset);
    Pal_Mem_free(type);
    Pal_Mem_free(charset);
    return 0;
}

int sourceUrl(UrlPartContainer *c, Url **out)
{
    MultipartContainer *m = (MultipartContainer *)c;
    *out = m->source ? Url_copy(m->source) : nullptr;
    return m->source && !*out ? 1 : 0;
}

int releaseSource(UrlPartContainer *) { return 0; }

} // namespace

MimePart *MimePart_findRoot(MimePart *root, int type, int subtype)
{
    for (MimePart *p = root; p; p = p->next) {
        if (p->type == type && p->subtype == subtype)
            return p;
        if (MimePart *f = MimePart_findRoot(p->firstChild, type, subtype))
            return f;
    }
    return nullptr;
}

int MultipartContainer_create(Engine_Context *ctx, Edr_Stream *stream, const Url *source, MultipartContainer **out)
{
    *out = nullptr;
    MultipartContainer *m = (MultipartContainer *)Pal_Mem_calloc(1, sizeof *m);
    if (!m)
        return 1;
    new (m) MultipartContainer();
    m->base.base.addRef = addRef;
    m->base.base.release = release;
    m->base.base.kind = URLLOADER_MIME;
    m->base.openPart = openPart;
    m->base.sourceUrl = sourceUrl;
    m->base.releaseSource = releaseSource;
    m->refs = 1;
    if (source && !(m->source = Url_copy(source))) {
        release(&m->base.base);
        return 1;
    }
    MimeParser *p = MimeParser_create(&m->root, 1);
    if (!p) {
        release(&m->base.base);
        return 1;
    }
    // The stream hands out small blocks; a line may be longer, so unconsumed bytes are kept here.
    uint8_t *pending = nullptr;
    size_t pendingLength = 0, pendingCapacity = 0;
    uint64_t offset = 0;
    int rc = 0;
    for (;;) {
        const uint8_t *data = nullptr;
        size_t n = 0;
        rc = Edr_Stream_read(stream, EDR_STREAM_READ_MAX, &data, &n);
        if (rc)
            break;
        bool final = n == 0;
        if (n) {
            if (pendingLength + n > pendingCapacity) {
                size_t cap = pendingCapacity ? pendingCapacity : 8192;
                while (cap < pendingLength + n)
                    cap *= 2;
                uint8_t *grown = (uint8_t *)Pal_Mem_realloc(pending, cap);
                if (!grown) {
                    rc = 1;
                    break;
                }
                pending = grown;
                pendingCapacity = cap;
            }
            memcpy(pending + pendingLength, data, n);
            pendingLength += n;
            rc = Edr_Stream_consume(stream, n);
            if (rc)
                break;
        }
        size_t used = 0;
        rc = MimeParser_feed(pending, pendingLength, &used, offset, final, p, ctx);
        if (rc || final)
            break;
        memmove(pending, pending + used, pendingLength - used);
        pendingLength -= used;
        offset += used;
    }
    Pal_Mem_free(pending);
    MimeParser_destroy(p);
    if (rc) {
        release(&m->base.base);
        return rc;
    }
    *out = m;
    return 0;
}

int MultipartContainer_findRootUrl(MultipartContainer *c, Url **out)
{
    *out = nullptr;
    MimePart *page = MimePart_findRoot(c->root, MIME_TYPE_TEXT, MIME_SUB_HTML);
    if (!page)
        return URLSTREAM_ERR_NO_PART;
    Url *u = partUrl(page);
    if (!u)
        return URLSTREAM_ERR_NO_PART;
    Url_attachContainer(u, &c->base.base);
    *out = u;
    return 0;
}

void MultipartContainer_release(MultipartContainer *c)
{
    if (c)
        release(&c->base.base);
}

MimePart *MultipartContainer_root(MultipartContainer *c) { return c ? c->root : nullptr; }
