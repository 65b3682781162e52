// URL records: parse, resolve, compare and write back.
#include "url.h"

#include <cstdio>
#include <cstring>

#include "charset.h"
#include "pal_mem.h"
#include "ustring.h"

namespace {

// Address text is cut into a heap record of scheme, host, path, query and fragment, and that
// record is later combined, compared and joined back into text. The public constructors go through
// one parser, and typed input and plain file names are adjusted around it before or after the cut.
// Known schemes are held as an index into a constant table, while unknown ones keep their own
// text. A record owns its strings, post bytes and file list and holds a counted reference to its
// container, so it must end in Url_destroy. Code that changes scheme, host, path or query must
// call Url_rehash afterwards, because Url_equals trusts the stored sum.
struct SchemeRow {
    const char *name;
    int port;
    int hierarchical;
};

// The row number is the scheme id, so the order here must match the URL_SCHEME_ constants. Row 0
// means "no scheme" and has a null name, which is why searches start at 1. The last column decides
// whether a URL is cut into host and path or may keep its remainder as one opaque path.
const SchemeRow kSchemes[] = {
    {nullptr, 0, 0},     {"about", 0, 0}, {"cid", 0, 0},         {"file", 0, 1},
    {"ftp", 21, 1},      {"http", 80, 1}, {"https", 443, 1},     {"javascript", 0, 0},
    {"mailto", 0, 0},    {"mms", 0, 1},   {"resource", 0, 0},
};

char16_t *dupN(const char16_t *s, size_t n)
{
    // The source need not be terminated, since the copy gets its own zero. With n of 0 the result
    // is an empty string, not null, so null means a failed allocation and an empty component stays
    // distinct from an absent one.
    char16_t *d = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (!d)
        return nullptr;
    if (n)
        memcpy(d, s, n * sizeof(char16_t));
    d[n] = 0;
    return d;
}

// Null comes back both for a null source and for a failed allocation. Callers that must tell them
// apart test the source first, as Url_copy does.
char16_t *dup(const char16_t *s) { return s ? dupN(s, Ustring_strlen(s)) : nullptr; }

int lowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Case-insensitive ASCII comparison of a counted UTF-16 text with an 8-bit name.
int equalsNameN(const char16_t *s, size_t n, const char *name)
{
    size_t i = 0;
    for (; i < n && name[i]; i++)
        if (lowerAscii(s[i]) != lowerAscii((unsigned char)name[i]))
            return 0;
    // Both texts must end together: "htt" and "https" are each refused for "http".
    return i == n && name[i] == 0;
}

int schemeIdOf(const char16_t *s, size_t n)
{
    // Text that matches no row, the empty text included, becomes URL_SCHEME_OTHER, and the caller
    // then has to keep the text itself.
    for (int id = 1; id <= URL_SCHEME_RESOURCE; id++)
        if (equalsNameN(s, n, kSchemes[id].name))
            return id;
    return URL_SCHEME_OTHER;
}

int isOneOf(char16_t c, const char *set)
{
    for (; *set; set++)
        if (c == (unsigned char)*set)
            return 1;
    return 0;
}

Url *newUrl() { return (Url *)Pal_Mem_calloc(1, sizeof(Url)); }

void freeFileParts(UrlFilePart *p)
{
    while (p) {
        // The link is read before the node that holds it is freed.
        UrlFilePart *next = p->next;
        Pal_Mem_free(p->path);
        Pal_Mem_free(p);
        p = next;
    }
}

// Case-insensitive comparison of two UTF-16 texts, ASCII letters folded.
int compareFold(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++) {
        // The terminator takes part in the comparison and is the smallest value, so "ab" sorts
        // before "abc". Letters outside ASCII are compared by their code unit, unfolded.
        int ca = lowerAscii(*a), cb = lowerAscii(*b);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            return 0;
    }
}

int compareExact(const char16_t *a, const char16_t *b)
{
    for (;; a++, b++) {
        if (*a != *b)
            return *a < *b ? -1 : 1;
        if (!*a)
            return 0;
    }
}

int compareComponent(const char16_t *a, const char16_t *b, int fold)
{
    // An absent component sorts before a present one, even an empty one, so "x" and "x?" differ in
    // their query. The pointer checks also keep null away from the two loops that read the text.
    if (!a && !b)
        return 0;
    if (!a)
        return -1;
    if (!b)
        return 1;
    return fold ? compareFold(a, b) : compareExact(a, b);
}

// Parse options: opaque paths for non-hierarchical schemes, and the "\\server\path" host form.
Url *parse(const char16_t *text, int opaque, int backslashHost)
{
    Url *url = newUrl();
    if (!url)
        return nullptr;
    if (!text)
        text = u"";
    size_t len = Ustring_strlen(text);

    // A drive path ("C:\...") names a file under the absolute root.
    if (len > 3 && text[1] == ':' && (text[2] == '/' || text[2] == '\\')) {
        // The text is taken whole, without looking for "?" or "#", and its backslashes stay.
        // "C:\a" gives host "root" and path "/C:\a". Two extra units hold the leading slash and
        // the terminator. This has to come before the scheme search, which would read "C" as a
        // scheme.
        url->scheme = URL_SCHEME_FILE;
        url->host = Ustring_fromAscii("root");
        url->path = (char16_t *)Pal_Mem_malloc((len + 2) * sizeof(char16_t));
        if (!url->host || !url->path) {
            Url_destroy(url);
            return nullptr;
        }
        url->path[0] = '/';
        memcpy(url->path + 1, text, (len + 1) * sizeof(char16_t));
        Url_rehash(url);
        return url;
    }

    size_t i = 0;
    // A colon counts as the end of a scheme only if it comes before any "/", "?" or "#" and before
    // any unit of 256 or more. "a/b:c" therefore has no scheme, and p stays at the start of the
    // text.
    while (text[i] && text[i] < 256 && text[i] != ':' && !isOneOf(text[i], "/?#"))
        i++;
    const char16_t *p = text;
    if (text[i] == ':') {
        url->scheme = schemeIdOf(text, i);
        // Known schemes are stored as the id alone, so their original letter case is lost. An
        // unknown scheme keeps its text as written.
        if (url->scheme == URL_SCHEME_OTHER && !(url->schemeText = dupN(text, i)))
            goto fail;
        p = text + i + 1;
    }

    if (opaque && url->scheme && !Url_isHierarchicalScheme(url->scheme)) {
        // Everything behind the colon becomes the path, "?" and "#" included:
        // "mailto:a@b?subject=x" gets path "a@b?subject=x" and no query.
        if (!(url->path = dup(p)))
            goto fail;
        Url_rehash(url);
        return url;
    }

    {
        int backslashForm = 0;
        if (p[0] == '/' && p[1] == '/') {
            p += 2;
            size_t n = 0;
            // User name, password and port stay inside the host text. Url_getAuthorityParts takes
            // them apart when they are needed.
            while (p[n] && !isOneOf(p[n], "/?#"))
                n++;
            if (!(url->host = dupN(p, n)))
                goto fail;
            p += n;
        } else if (backslashHost && p[0] == '\\' && p[1] == '\\') {
            p += 2;
            size_t n = 0;
            // Here a backslash ends the host as well: "\\srv\dir\f" gives host "srv" and, once the
            // slashes are turned, path "/dir/f".
            while (p[n] && !isOneOf(p[n], "/?#\\"))
                n++;
            if (!(url->host = dupN(p, n)))
                goto fail;
            p += n;
            backslashForm = 1;
        }
        size_t n = 0;
        while (p[n] && p[n] != '?' && p[n] != '#')
            n++;
        // The path is set even when it is empty, so a parsed record never has a null path.
        // Url_fromUserInput relies on this when it reads path[0] unchecked.
        if (!(url->path = dupN(p, n)))
            goto fail;
        // This works on the path's own copy, so the caller's text and a following query or
        // fragment keep their backslashes.
        if (backslashForm)
            Url_fixSlashes(url->path);
        p += n;
        if (*p == '?') {
            p++;
            n = 0;
            while (p[n] && p[n] != '#')
                n++;
            if (!(url->query = dupN(p, n)))
                goto fail;
            p += n;
        }
        // The fragment runs to the end of the text, so a further "#" is part of it.
        if (*p == '#' && !(url->fragment = dup(p + 1)))
            goto fail;
    }
    Url_rehash(url);
    return url;
fail:
    Url_destroy(url);
    return nullptr;
}

const char16_t *schemeTextOf(const Url *url, char16_t *buf, size_t cap)
{
    // The result may point into the record, into buf or at a literal. It must not be freed, and it
    // is valid only as long as both the record and buf are. The callers' 16 units hold the longest
    // table name, "javascript", with its terminator.
    if (url->scheme == URL_SCHEME_OTHER)
        return url->schemeText ? url->schemeText : u"";
    const char *name = kSchemes[url->scheme].name;
    size_t i = 0;
    for (; name[i] && i + 1 < cap; i++)
        buf[i] = (char16_t)name[i];
    buf[i] = 0;
    return buf;
}

// First occurrence of an ASCII pattern in a UTF-16 text, compared unit by unit within the text.
char16_t *findAscii(char16_t *s, const char *pattern)
{
    for (; *s; s++) {
        size_t i = 0;
        // The terminator of s never equals a pattern character, so a match that starts near the
        // end stops there instead of reading past it.
        while (pattern[i] && s[i] == (unsigned char)pattern[i])
            i++;
        if (!pattern[i])
            return s;
    }
    return nullptr;
}

int startsWithFold(const char16_t *s, const char *prefix)
{
    for (; *prefix; prefix++, s++)
        if (!*s || lowerAscii(*s) != lowerAscii((unsigned char)*prefix))
            return 0;
    return 1;
}

} // namespace

int Url_isHierarchicalScheme(int scheme)
{
    // The range test must come before the table access, since ids can lie outside the table. Id 0
    // gives false, so callers that treat "no scheme" like a hierarchical one test for it
    // separately.
    return scheme > 0 && scheme <= URL_SCHEME_RESOURCE && kSchemes[scheme].hierarchical;
}

const char *Url_schemeName(int scheme)
{
    return scheme > 0 && scheme <= URL_SCHEME_RESOURCE ? kSchemes[scheme].name : nullptr;
}

void Url_rehash(Url *url)
{
    // The sum ignores order, so "ab" and "ba" both add 195. Equal sums prove nothing and need a
    // full comparison, while different sums settle the matter. The fragment is left out because
    // Url_equals ignores it too.
    uint32_t h = (uint32_t)url->scheme;
    const char16_t *parts[3] = {url->host, url->path, url->query};
    for (const char16_t *s : parts)
        for (; s && *s; s++)
            h += *s;
    url->hash = h;
}

Url *Url_fromString(const char16_t *text) { return parse(text, 1, 0); }

Url *Url_fromStringMarked(const char16_t *text)
{
    Url *url = Url_fromString(text);
    if (url)
        url->flags |= URL_FLAG_MARKED;
    return url;
}

Url *Url_fromAscii(const char *text)
{
    // Null gives an empty record rather than a failure. Other text is decoded as UTF-8, and text
    // that cannot be converted returns null.
    if (!text)
        return Url_fromString(nullptr);
    char16_t *wide = nullptr;
    if (Charset_cstrToUtf16(text, &wide, CHARSET_UTF8, nullptr) != 0)
        return nullptr;
    Url *url = Url_fromString(wide);
    Pal_Mem_free(wide);
    return url;
}

Url *Url_fromUserInput(const char16_t *text)
{
    // With the opaque form off, "host:8080/a?q" still has its query cut off, which the repair
    // below depends on.
    Url *url = parse(text, 0, 1);
    if (!url)
        return nullptr;
    char16_t nameBuf[16];

    // "host:8080/path" reads as scheme "host": put the host and port back together.
    if (url->scheme && url->path[0] != '/' && url->scheme != URL_SCHEME_MAILTO &&
        url->scheme != URL_SCHEME_ABOUT && url->scheme != URL_SCHEME_JAVASCRIPT &&
        !Url_isHierarchicalScheme(url->scheme)) {
        // For "myhost:8080/a" the name is "myhost" and the path "8080/a", so portLen is 4 and
        // nameLen 6. The result is host "myhost:8080" and path "/a". The two extra units hold the
        // colon and the terminator.
        const char16_t *name = schemeTextOf(url, nameBuf, 16);
        const char16_t *slash = Ustring_strchr(url->path, '/');
        size_t portLen = slash ? (size_t)(slash - url->path) : Ustring_strlen(url->path);
        size_t nameLen = Ustring_strlen(name);
        char16_t *host = (char16_t *)Pal_Mem_malloc((nameLen + portLen + 2) * sizeof(char16_t));
        char16_t *path = dup(slash ? slash : u"/");
        // Both new strings exist before the record is touched, and freeing both covers the case
        // where just one was allocated.
        if (!host || !path) {
            Pal_Mem_free(host);
            Pal_Mem_free(path);
            Url_destroy(url);
            return nullptr;
        }
        // These copies read from the old path and possibly from schemeText through name, so they
        // must be done before those strings are freed below.
        memcpy(host, name, nameLen * sizeof(char16_t));
        host[nameLen] = ':';
        memcpy(host + nameLen + 1, url->path, portLen * sizeof(char16_t));
        host[nameLen + 1 + portLen] = 0;
        Pal_Mem_free(url->host);
        Pal_Mem_free(url->path);
        Pal_Mem_free(url->schemeText);
        url->schemeText = nullptr;
        url->host = host;
        url->path = path;
        // Clearing the scheme lets the guess from the host name further down choose one.
        url->scheme = 0;
    }
    if ((!url->scheme || Url_isHierarchicalScheme(url->scheme)) && !url->host && url->path[0] != '/') {
        // Input without a leading slash is taken to start with a host: "docs/a" becomes host
        // "docs" and path "/a", and "docs" alone gets path "/". Text that starts with "/" is not
        // changed here.
        const char16_t *slash = Ustring_strchr(url->path, '/');
        size_t n = slash ? (size_t)(slash - url->path) : Ustring_strlen(url->path);
        char16_t *host = dupN(url->path, n);
        char16_t *path = dup(slash ? slash : u"/");
        if (!host || !path) {
            Pal_Mem_free(host);
            Pal_Mem_free(path);
            Url_destroy(url);
            return nullptr;
        }
        Pal_Mem_free(url->path);
        url->host = host;
        url->path = path;
    }
    // The guess applies just where the input named no scheme: "ftp.site" becomes ftp and "site"
    // becomes http.
    if (!url->scheme && url->host)
        url->scheme = (startsWithFold(url->host, "ftp") && !startsWithFold(url->host, "www")) ? URL_SCHEME_FTP
                                                                                              : URL_SCHEME_HTTP;
    if (Url_isHierarchicalScheme(url->scheme) && !url->path[0]) {
        char16_t *path = dup(u"/");
        if (!path) {
            Url_destroy(url);
            return nullptr;
        }
        Pal_Mem_free(url->path);
        url->path = path;
    }
    // The parser's sum is out of date if host, path or scheme was changed above.
    Url_rehash(url);
    return url;
}

int Url_fromFilePath(const char *path, Url **out, int allowUrl)
{
    *out = nullptr;
    if (!path)
        return 8;
    // A web address keeps the URL meaning of "%", "?" and "#", while in a file name they are
    // ordinary characters. A "file:" address is parsed as a URL but still has them escaped.
    // Without allowUrl, even text starting with "http:" is a file name.
    int isWeb = !Pal_strnicmp(path, "http:", 5) || !Pal_strnicmp(path, "https:", 6);
    int asUrl = allowUrl && (isWeb || !Pal_strnicmp(path, "file:", 5));
    char16_t *wide = nullptr;
    int rc;
    if (asUrl) {
        rc = Charset_cstrToUtf16(path, &wide, CHARSET_UTF8, nullptr);
        isWeb = isWeb && asUrl;
    } else {
        static const char prefix[] = "file://localhost/";
        size_t n = strlen(path);
        // sizeof(prefix) already counts a terminator, so the sum is exact: 18 plus 4 for "C:\a"
        // makes 22 bytes. The first copy leaves that terminator out and the second brings the one
        // from path.
        char *joined = (char *)Pal_Mem_malloc(sizeof(prefix) + n);
        if (!joined)
            return 1;
        memcpy(joined, prefix, sizeof(prefix) - 1);
        memcpy(joined + sizeof(prefix) - 1, path, n + 1);
        rc = Charset_cstrToUtf16(joined, &wide, CHARSET_UTF8, nullptr);
        Pal_Mem_free(joined);
        isWeb = 0;
    }
    if (rc)
        return rc;
    if (!isWeb) {
        // This must happen before parsing, or a name such as "a#1.pdf" would be cut at the "#".
        // Url_getComponent reverses it when it hands out the path of a file URL.
        char16_t *escaped = Ustring_escapeChars(wide, u"%?#");
        Pal_Mem_free(wide);
        if (!escaped)
            return 1;
        wide = escaped;
    }
    *out = Url_fromString(wide);
    Pal_Mem_free(wide);
    return *out ? 0 : 1;
}

int Url_fromFilePathUtf16(const char16_t *path, Url **out, int allowUrl)
{
    *out = nullptr;
    char *utf8 = nullptr;
    // UTF-8 is the encoding Url_fromFilePath decodes, so the name survives the detour. An error
    // code from the conversion is returned unchanged.
    int rc = Charset_fromUtf16(path, &utf8, CHARSET_UTF8, nullptr);
    if (rc)
        return rc;
    rc = Url_fromFilePath(utf8, out, allowUrl);
    Pal_Mem_free(utf8);
    return rc;
}

Url *Url_fromStringWithBase(Engine_Context *, const char16_t *text, const Url *base)
{
    Url *rel = Url_fromString(text);
    if (!rel)
        return nullptr;
    Url *result = Url_resolve(base, rel);
    Url_destroy(rel);
    // Url_resolve returns a plain copy of the reference, with its own flags, when the schemes
    // differ. Setting the mode here makes the result follow the base in that case too.
    if (result && base)
        Url_setLoadMode(result, Url_getLoadMode(base));
    return result;
}

int Url_checkLocation(Engine_Context *, const char16_t *, Url **out)
{
    if (out)
        *out = nullptr;
    return 0;
}

Url *Url_copy(const Url *url)
{
    if (!url)
        return nullptr;
    Url *c = newUrl();
    if (!c)
        return nullptr;
    c->scheme = url->scheme;
    c->flags = url->flags;
    c->hash = url->hash;
    // Each test pairs a present source with a failed copy, so absent fields stay null without
    // counting as errors.
    if ((url->schemeText && !(c->schemeText = dup(url->schemeText))) || (url->host && !(c->host = dup(url->host))) ||
        (url->path && !(c->path = dup(url->path))) || (url->query && !(c->query = dup(url->query))) ||
        (url->fragment && !(c->fragment = dup(url->fragment))) ||
        (url->referrer && !(c->referrer = Pal_strdup(url->referrer))) ||
        (url->postType && !(c->postType = Pal_strdup(url->postType))))
        goto fail;
    if (url->postData && url->postLength) {
        if (!(c->postData = (uint8_t *)Pal_Mem_malloc(url->postLength)))
            goto fail;
        // The body is counted, not terminated, so it may contain zero bytes.
        memcpy(c->postData, url->postData, url->postLength);
        c->postLength = url->postLength;
    }
    {
        // Following the last link keeps the list in its original order. A node is linked in before
        // its path is copied, so Url_destroy also frees it if that copy fails.
        UrlFilePart **tail = &c->fileParts;
        for (const UrlFilePart *p = url->fileParts; p; p = p->next) {
            UrlFilePart *e = (UrlFilePart *)Pal_Mem_calloc(1, sizeof(UrlFilePart));
            if (!e)
                goto fail;
            *tail = e;
            tail = &e->next;
            e->offset = p->offset;
            if (p->path && !(e->path = dup(p->path)))
                goto fail;
        }
    }
    // The copy takes its own reference to the container, so either record can be destroyed first.
    Url_attachContainer(c, url->container);
    return c;
fail:
    Url_destroy(c);
    return nullptr;
}

void Url_removeDotSegments(char16_t *path)
{
    if (!path)
        return;
    size_t len = Ustring_strlen(path);
    char16_t *hit;
    while ((hit = findAscii(path, "/./")) != nullptr) {
        // The first slash stays and "./" goes: "/a/./b" becomes "/a/b". The search restarts at the
        // beginning, so repeated "/././" runs are used up as well.
        memmove(hit + 1, hit + 3, (len - (hit + 3 - path) + 1) * sizeof(char16_t));
        len -= 2;
    }
    // A closing "/." leaves its slash: "/a/." becomes "/a/".
    if (len >= 2 && path[len - 2] == '/' && path[len - 1] == '.')
        path[--len] = 0;
    while ((hit = findAscii(path, "/../")) != nullptr) {
        size_t i = hit - path;
        size_t from;
        if (i == 0) {
            from = 0; // climbing above the root stays at the root
        } else {
            // Walks back to the start of the segment before "/../". In "/a/b/../c" the hit is at
            // 4, j ends at 3 and from is 2, so the text from index 7 moves to index 2 and gives
            // "/a/c".
            size_t j = i;
            while (j > 0 && path[j - 1] != '/')
                j--;
            from = j > 0 ? j - 1 : 0;
        }
        size_t to = i + 3;
        // In "a/../b" no slash stands before "a", so stopping at i + 3 would turn the relative
        // path into "/b". One more unit is dropped and "b" remains.
        if (i > 0 && from == 0 && path[0] != '/')
            to = i + 4; // a relative first segment goes with its "/../" entirely
        memmove(path + from, path + to, (len - to + 1) * sizeof(char16_t));
        len -= to - from;
    }
    if (len >= 3 && path[len - 3] == '/' && path[len - 2] == '.' && path[len - 1] == '.') {
        // A closing "/.." removes the last segment but keeps the slash before it: "/a/b/.."
        // becomes "/a/". With nothing left to climb, as in "/.." or "a/..", the result is "/",
        // which fits because the text has at least three units.
        size_t k = len - 3; // the "/" before ".."
        size_t j = k;
        while (j > 0 && path[j - 1] != '/')
            j--;
        if (j > 0)
            path[j] = 0;
        else {
            path[0] = '/';
            path[1] = 0;
        }
    }
}

Url *Url_resolve(const Url *base, const Url *rel)
{
    if (!rel)
        return nullptr;
    if (!base)
        return Url_copy(rel);
    // A wholly empty reference means the base itself, with its query and fragment. A lone "#x"
    // does not end here.
    if (!rel->scheme && (!rel->path || !rel->path[0]) && !rel->host && !rel->query && !rel->fragment)
        return Url_copy(base);
    // A different scheme makes the reference absolute, and only the base's container is carried
    // over. With the same scheme it can still be relative: "http:b.htm" against an http base takes
    // the base's host and folder.
    if (rel->scheme && Url_compare(rel, base, URL_SCHEME) != 0) {
        Url *c = Url_copy(rel);
        if (c && base->container)
            Url_attachContainer(c, base->container);
        return c;
    }
    Url *r = newUrl();
    if (!r)
        return nullptr;
    r->scheme = base->scheme;
    // Just the load mode is inherited. The mark of the base does not pass to the result.
    r->flags = base->flags & URL_FLAG_LOADMODE;
    if (base->schemeText && !(r->schemeText = dup(base->schemeText)))
        goto fail;
    if (!base->scheme || Url_isHierarchicalScheme(base->scheme)) {
        // A reference with "//" names its own host, even an empty one ("file:///C:/page.htm",
        // as saved pages name their parts): the base's host must not be put in its place.
        if (rel->host) {
            if (!(r->host = dup(rel->host)) || !(r->path = dup(rel->path ? rel->path : u"")) ||
                (rel->query && !(r->query = dup(rel->query))))
                goto fail;
        } else {
            if (base->host && !(r->host = dup(base->host)))
                goto fail;
            const char16_t *rp = rel->path ? rel->path : u"";
            if (rp[0] == '/' || (rp[0] && rel->scheme == URL_SCHEME_CID)) {
                if (!(r->path = dup(rp)) || (rel->query && !(r->query = dup(rel->query))))
                    goto fail;
            } else if (rp[0]) {
                // The base path is kept up to and including its last slash: "/d/a.htm" with
                // "b.htm" has keep 3 and gives "/d/b.htm". An empty base path counts as "/". The
                // base's query is dropped, since it belonged to the replaced document.
                const char16_t *bp = base->path && base->path[0] ? base->path : u"/";
                const char16_t *slash = Ustring_strrchr(bp, '/');
                size_t keep = slash ? (size_t)(slash - bp) + 1 : 0;
                size_t n = Ustring_strlen(rp);
                if (!(r->path = (char16_t *)Pal_Mem_malloc((keep + n + 1) * sizeof(char16_t))))
                    goto fail;
                memcpy(r->path, bp, keep * sizeof(char16_t));
                memcpy(r->path + keep, rp, (n + 1) * sizeof(char16_t));
                if (rel->query && !(r->query = dup(rel->query)))
                    goto fail;
            } else {
                // The reference has no path, so the base's stays. Its own query replaces the
                // base's, and without one, as for "#s", the base's query is kept.
                if (!(r->path = dup(base->path ? base->path : u"")))
                    goto fail;
                const char16_t *q = rel->query ? rel->query : base->query;
                if (q && !(r->query = dup(q)))
                    goto fail;
            }
            // Merging can leave "../" in the middle of the path, so this has to come after the
            // pieces are joined. Paths of references with their own host do not pass here.
            Url_removeDotSegments(r->path);
        }
    } else {
        // An opaque base has no parts to merge, so the reference is written out as one path. Its
        // fragment is already in that text, which is why the next step skips it for such a base.
        if (!(r->path = Url_toString(rel, URL_HOST | URL_PATH | URL_QUERY | URL_FRAGMENT)))
            goto fail;
    }
    if (rel->fragment && (!base->scheme || Url_isHierarchicalScheme(base->scheme)) &&
        !(r->fragment = dup(rel->fragment)))
        goto fail;
    // Request data comes from the reference, never from the base: following a link does not send
    // the base's form again.
    if ((rel->postType && !(r->postType = Pal_strdup(rel->postType))) ||
        (rel->referrer && !(r->referrer = Pal_strdup(rel->referrer))))
        goto fail;
    if (rel->postData && rel->postLength) {
        if (!(r->postData = (uint8_t *)Pal_Mem_malloc(rel->postLength)))
            goto fail;
        memcpy(r->postData, rel->postData, rel->postLength);
        r->postLength = rel->postLength;
    }
    // The base's container takes precedence, so parts of a packed document are looked up in the
    // same container as the page naming them.
    Url_attachContainer(r, base->container ? base->container : rel->container);
    Url_rehash(r);
    return r;
fail:
    Url_destroy(r);
    return nullptr;
}

void Url_destroy(Url *url)
{
    // Unset fields are null from the zeroed allocation, so half-built records are handled too. The
    // strings and buffers given to the setters are freed here, so they must come from the Pal_Mem
    // allocator.
    if (!url)
        return;
    if (url->container)
        url->container->release(url->container);
    Pal_Mem_free(url->schemeText);
    Pal_Mem_free(url->host);
    Pal_Mem_free(url->path);
    Pal_Mem_free(url->query);
    Pal_Mem_free(url->fragment);
    Pal_Mem_free(url->referrer);
    Pal_Mem_free(url->postType);
    Pal_Mem_free(url->postData);
    freeFileParts(url->fileParts);
    Pal_Mem_free(url);
}

int Url_getScheme(const Url *url) { return url ? url->scheme : 0; }

int Url_getComponent(const Url *url, int bit, char16_t **out)
{
    *out = nullptr;
    const char16_t *src;
    char16_t nameBuf[16];
    switch (bit) {
    case URL_SCHEME:
        // Returning 1 with *out null means the component is absent, while 0 means an unknown bit
        // or a failed allocation. Callers need both values to tell these apart. The bit is matched
        // exactly, so a combination of bits is refused.
        if (!url->scheme)
            return 1;
        src = schemeTextOf(url, nameBuf, 16);
        break;
    case URL_HOST: src = url->host; break;
    case URL_PATH: src = url->path; break;
    case URL_QUERY: src = url->query; break;
    case URL_FRAGMENT: src = url->fragment; break;
    default: return 0;
    }
    if (!src)
        return 1;
    if (!(*out = dup(src)))
        return 0;
    // Only the caller's copy is unescaped. The stored path keeps its escapes, so it can still be
    // written back as a URL.
    if (bit == URL_PATH && url->scheme == URL_SCHEME_FILE)
        Ustring_unescapePercent(*out);
    return 1;
}

int Url_setComponent(Url *url, int bit, const char16_t *text)
{
    char16_t **slot;
    switch (bit) {
    case URL_SCHEME: {
        int id = text ? schemeIdOf(text, Ustring_strlen(text)) : 0;
        char16_t *kept = nullptr;
        // The copy is made before anything is released, so a failure leaves the record as it was.
        // Null text clears the scheme.
        if (id == URL_SCHEME_OTHER && !(kept = dup(text)))
            return 0;
        Pal_Mem_free(url->schemeText);
        url->schemeText = kept;
        url->scheme = id;
        Url_rehash(url);
        return 1;
    }
    case URL_HOST: slot = &url->host; break;
    case URL_PATH: slot = &url->path; break;
    case URL_QUERY: slot = &url->query; break;
    case URL_FRAGMENT: slot = &url->fragment; break;
    default: return 0;
    }
    char16_t *copy = nullptr;
    // Copying before freeing keeps the old value on failure and also allows text to point into the
    // component being replaced. Null text removes the component.
    if (text && !(copy = dup(text)))
        return 0;
    Pal_Mem_free(*slot);
    *slot = copy;
    Url_rehash(url);
    return 1;
}

int Url_componentMask(const Url *url)
{
    int m = 0;
    if (url->scheme)
        m |= URL_SCHEME;
    if (url->host && (url->scheme == URL_SCHEME_FILE || url->host[0]))
        m |= URL_HOST;
    if (url->path && url->path[0])
        m |= URL_PATH;
    if (url->query && url->query[0])
        m |= URL_QUERY;
    if (url->fragment && url->fragment[0])
        m |= URL_FRAGMENT;
    if (url->postData && url->postLength)
        m |= URL_POSTDATA;
    return m;
}

int Url_compare(const Url *a, const Url *b, int mask)
{
    if (mask & URL_SCHEME) {
        int ua = a->scheme == URL_SCHEME_OTHER, ub = b->scheme == URL_SCHEME_OTHER;
        if (ua && ub) {
            int r = compareComponent(a->schemeText, b->schemeText, 1);
            if (r)
                return r;
        } else if (ua || ub) {
            const Url *unknown = ua ? a : b;
            const Url *known = ua ? b : a;
            char16_t buf[16];
            // The comparison runs from the unknown to the known scheme, and the sign is turned
            // when a is the known one. "foo" against http gives -1 and the swapped call gives 1,
            // so the order stays consistent. Two known schemes are ordered by id instead of name.
            int r = compareComponent(unknown->schemeText ? unknown->schemeText : u"",
                                     known->scheme ? schemeTextOf(known, buf, 16) : u"", 1);
            if (!r)
                r = 1; // an unknown scheme never names a known one
            return ua ? r : -r;
        } else if (a->scheme != b->scheme) {
            return a->scheme < b->scheme ? -1 : 1;
        }
    }
    int r;
    // Host and query ignore ASCII letter case, while path and fragment are compared exactly. The
    // first difference in this order decides.
    if ((mask & URL_HOST) && (r = compareComponent(a->host, b->host, 1)))
        return r;
    if ((mask & URL_PATH) && (r = compareComponent(a->path, b->path, 0)))
        return r;
    if ((mask & URL_QUERY) && (r = compareComponent(a->query, b->query, 1)))
        return r;
    if ((mask & URL_FRAGMENT) && (r = compareComponent(a->fragment, b->fragment, 0)))
        return r;
    return 0;
}

int Url_equals(const Url *a, const Url *b)
{
    // The sums are compared first to avoid most text comparisons. Two URLs that differ just in
    // their fragment are equal, and a null is equal to nothing, not even another null.
    return a && b && a->hash == b->hash && Url_compare(a, b, URL_SCHEME | URL_HOST | URL_PATH | URL_QUERY) == 0;
}

char16_t *Url_toString(const Url *url, int mask)
{
    char16_t nameBuf[16];
    const char16_t *scheme = ((mask & URL_SCHEME) && url->scheme) ? schemeTextOf(url, nameBuf, 16) : nullptr;
    const char16_t *host = (mask & URL_HOST) ? url->host : nullptr;
    const char16_t *path = (mask & URL_PATH) ? url->path : nullptr;
    const char16_t *query = (mask & URL_QUERY) ? url->query : nullptr;
    const char16_t *frag = (mask & URL_FRAGMENT) ? url->fragment : nullptr;
    size_t n = 0;
    if (scheme)
        n += Ustring_strlen(scheme) + 1;
    if (host)
        n += 2 + Ustring_strlen(host);
    if (mask & URL_EXTRA_SLASHES)
        n += 2;
    if (path)
        n += Ustring_strlen(path);
    if (query)
        n += 1 + Ustring_strlen(query);
    if (frag)
        n += 1 + Ustring_strlen(frag);
    char16_t *out = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (!out)
        return nullptr;
    out[0] = 0;
    if (scheme) {
        Ustring_strcat(out, scheme);
        Ustring_strcat(out, u":");
    }
    if (host) {
        Ustring_strcat(out, u"//");
        Ustring_strcat(out, host);
    }
    if (mask & URL_EXTRA_SLASHES)
        Ustring_strcat(out, u"//");
    if (path)
        Ustring_strcat(out, path);
    if (query) {
        Ustring_strcat(out, u"?");
        Ustring_strcat(out, query);
    }
    if (frag) {
        Ustring_strcat(out, u"#");
        Ustring_strcat(out, frag);
    }
    return out;
}

char *Url_toAscii(const Url *url, int mask)
{
    char16_t *text = Url_toString(url, mask);
    if (!text)
        return nullptr;
    char *out = nullptr;
    // The output is UTF-8, so letters outside ASCII appear as several bytes. The caller owns the
    // text.
    int rc = Charset_fromUtf16(text, &out, CHARSET_UTF8, nullptr);
    Pal_Mem_free(text);
    return rc ? nullptr : out;
}

// A null URL reports mode 1. The mode sits unshifted in the flag bits, so the masked value is the
// mode itself.
int Url_getLoadMode(const Url *url) { return url ? (int)(url->flags & URL_FLAG_LOADMODE) : 1; }

void Url_setLoadMode(Url *url, int mode)
{
    // Bits of mode outside the mask are dropped, so a bad value cannot disturb the mark.
    if (url)
        url->flags = (url->flags & ~URL_FLAG_LOADMODE) | (mode & URL_FLAG_LOADMODE);
}

int Url_isMarked(const Url *url) { return url && (url->flags & URL_FLAG_MARKED) ? 1 : 0; }

void Url_setMarked(Url *url, int marked)
{
    if (url)
        url->flags = marked ? (url->flags | URL_FLAG_MARKED) : (url->flags & ~URL_FLAG_MARKED);
}

void Url_attachContainer(Url *url, UrlContainer *container)
{
    // Attaching the same container again must not change its count. Otherwise the new reference is
    // taken before the old one is given up, so the new container stays alive even if the old one
    // was what kept it. Null detaches.
    if (url->container == container)
        return;
    if (container)
        container->addRef(container);
    if (url->container)
        url->container->release(url->container);
    url->container = container;
}

// The pointer is lent without a new reference, so it lasts only as long as the URL holds the
// container.
void Url_getContainer(const Url *url, UrlContainer **out) { *out = url ? url->container : nullptr; }

int Url_setPostData(Url *url, int, char *contentType, uint8_t *bytes, uint32_t length)
{
    // The type and the bytes are taken over, not copied, and the caller must not free them. With
    // length 0 the bytes are freed at once, so postData is set exactly when there is a body.
    url->postType = contentType;
    if (length) {
        url->postData = bytes;
    } else {
        url->postData = nullptr;
        Pal_Mem_free(bytes);
    }
    url->postLength = url->postData ? length : 0;
    return 0;
}

int Url_getPostData(const Url *url, int, const char **type, const uint8_t **bytes, uint32_t *length)
{
    // The pointers lead into the record and must not be freed. Each output may be null if it is
    // not wanted.
    if (type)
        *type = url->postType;
    if (bytes)
        *bytes = url->postData;
    if (length)
        *length = url->postLength;
    return 0;
}

int Url_setReferrerFrom(Url *url, const Url *referring, Engine_Context *ctx)
{
    // The old referrer goes first, so after a failure the URL has none rather than an outdated
    // one.
    Pal_Mem_free(url->referrer);
    url->referrer = nullptr;
    char16_t *text = Url_toString(referring, URL_ALL);
    if (!text)
        return 1;
    char *latin = nullptr;
    int rc = Charset_fromUtf16(text, &latin, CHARSET_LATIN1, ctx);
    Pal_Mem_free(text);
    if (rc)
        return rc;
    url->referrer = latin;
    return 0;
}

void Url_setReferrerText(Url *url, char *text)
{
    // The record takes over text itself, without copying it, and frees it later.
    Pal_Mem_free(url->referrer);
    url->referrer = text;
}

const char *Url_getReferrer(const Url *url) { return url ? url->referrer : nullptr; }

int Url_copyReferrer(Url *to, const Url *from)
{
    if (!to || !from)
        return 16;
    char *copy = nullptr;
    // Duplicating first keeps the old referrer if memory runs out and lets both arguments be the
    // same URL. A source without a referrer clears the target's.
    if (from->referrer && !(copy = Pal_strdup(from->referrer)))
        return 1;
    Pal_Mem_free(to->referrer);
    to->referrer = copy;
    return 0;
}

UrlFilePart *Url_getFileParts(const Url *url) { return url ? url->fileParts : nullptr; }

void Url_setFileParts(Url *url, UrlFilePart *list)
{
    if (url)
        url->fileParts = list;
}

int Url_getAuthorityParts(const Url *url, char16_t **user, char16_t **password, char16_t **hostName,
                          uint16_t *port)
{
    // Outputs are cleared before the first possible return, so after an error the caller finds
    // nulls and port 0.
    if (user)
        *user = nullptr;
    if (password)
        *password = nullptr;
    if (hostName)
        *hostName = nullptr;
    if (port)
        *port = 0;
    const char16_t *h = url->host ? url->host : u"";
    const char16_t *at = Ustring_strchr(h, '@');
    const char16_t *hostStart = at ? at + 1 : h;
    // The search starts behind the "@", so in "me:pw@h:81" the colon of the password is not taken
    // for the port.
    const char16_t *colon = Ustring_strchr(hostStart, ':');
    uint32_t portValue = 0;
    // A colon with nothing after it, as in "h:", is accepted and reported as port 0, the same as
    // no port. A written "0" is refused.
    if (colon && colon[1]) {
        for (const char16_t *p = colon + 1; *p; p++) {
            if (*p < '0' || *p > '9')
                return URL_ERR_BAD_PORT;
            portValue = portValue * 10 + (*p - '0');
            // Testing after each digit keeps the value from overflowing: it is at most 655359 when
            // checked.
            if (portValue > 65535)
                return URL_ERR_BAD_PORT;
        }
        if (portValue == 0)
            return URL_ERR_BAD_PORT;
    }
    char16_t *u = nullptr, *pw = nullptr, *hn = nullptr;
    if (at) {
        // The search is limited to the text before "@". "me@h" has a null password, while "me:@h"
        // has an empty one.
        const char16_t *uc = Ustring_strnchr(h, ':', at - h);
        if (!(u = dupN(h, uc ? (size_t)(uc - h) : (size_t)(at - h))))
            goto oom;
        if (uc && !(pw = dupN(uc + 1, at - uc - 1)))
            goto oom;
    }
    if (!(hn = dupN(hostStart, colon ? (size_t)(colon - hostStart) : Ustring_strlen(hostStart))))
        goto oom;
    // Ownership passes to the caller for the parts asked for, and the others are freed here.
    if (user)
        *user = u;
    else
        Pal_Mem_free(u);
    if (password)
        *password = pw;
    else
        Pal_Mem_free(pw);
    if (hostName)
        *hostName = hn;
    else
        Pal_Mem_free(hn);
    if (port)
        *port = (uint16_t)portValue;
    return 0;
oom:
    Pal_Mem_free(u);
    Pal_Mem_free(pw);
    Pal_Mem_free(hn);
    return 1;
}

int Url_setAuthorityParts(Url *url, const char16_t *user, const char16_t *password, const char16_t *hostName,
                          const char16_t *port)
{
    char16_t *u = nullptr, *pw = nullptr, *hn = nullptr;
    uint16_t oldPort = 0;
    // A null argument keeps the present part, so the old parts are read first. An unreadable port
    // makes this fail before anything has changed, even if a new port was given.
    int rc = Url_getAuthorityParts(url, &u, &pw, &hn, &oldPort);
    if (rc)
        return rc;
    char16_t portText[8];
    portText[0] = 0;
    // The old port was returned as a number and is turned back into digits, at most five. An empty
    // port text from the caller drops the port instead.
    if (!port && oldPort) {
        char buf[8];
        snprintf(buf, sizeof buf, "%u", oldPort);
        Ustring_strncpyAscii(portText, buf, strlen(buf) + 1);
    }
    const char16_t *nu = user ? user : u;
    const char16_t *npw = password ? password : pw;
    const char16_t *nh = hostName ? hostName : (hn ? hn : u"");
    const char16_t *np = port ? port : portText;
    size_t n = Ustring_strlen(nh) + 2;
    // A password is written only together with a user, so without a user it is left out of both
    // the count and the text.
    if (nu)
        n += Ustring_strlen(nu) + 2 + (npw ? Ustring_strlen(npw) : 0);
    n += Ustring_strlen(np) + 1;
    char16_t *host = (char16_t *)Pal_Mem_malloc((n + 1) * sizeof(char16_t));
    if (host) {
        host[0] = 0;
        if (nu) {
            Ustring_strcat(host, nu);
            if (npw) {
                Ustring_strcat(host, u":");
                Ustring_strcat(host, npw);
            }
            Ustring_strcat(host, u"@");
        }
        Ustring_strcat(host, nh);
        if (np[0]) {
            Ustring_strcat(host, u":");
            Ustring_strcat(host, np);
        }
        // The old host is freed after the new text is complete, so on failure it stays in place
        // and the arguments may point into it.
        Pal_Mem_free(url->host);
        url->host = host;
        Url_rehash(url);
    }
    Pal_Mem_free(u);
    Pal_Mem_free(pw);
    Pal_Mem_free(hn);
    return host ? 0 : 1;
}

char16_t *Url_fixSlashes(char16_t *text)
{
    // Changes the text in place and returns the same pointer. Null is accepted and returned.
    for (char16_t *p = text; p && *p; p++)
        if (*p == '\\')
            *p = '/';
    return text;
}

char *Url_formatText(const void *arg)
{
    // The untyped parameter is the form the conversion table expects, so a caller must pass a Url
    // behind it. The result is a new Latin-1 string.
    const Url *url = (const Url *)arg;
    if (!url)
        return nullptr;
    char16_t *text = Url_toString(url, URL_ALL);
    if (!text)
        return nullptr;
    char *out = nullptr;
    Charset_fromUtf16(text, &out, CHARSET_LATIN1, nullptr);
    Pal_Mem_free(text);
    return out;
}

// Url_unregisterFormatter has to name the same key and function as here for the two calls to pair
// up.
int Url_registerFormatter(void) { return Pal_addConversion(URL_FORMATTER_KEY, Url_formatText); }

void Url_unregisterFormatter(void) { Pal_removeConversion(URL_FORMATTER_KEY, Url_formatText); }
