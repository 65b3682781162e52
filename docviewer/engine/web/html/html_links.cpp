// Attributes that connect a page to other resources: link targets, the base URL, style-sheet
// links, src resources, the body background, and the meta elements with http-equiv (character
// set, refresh and cookies). Nothing here runs a script.
#include <cstring>

#include "charset.h"
#include "hexdigit.h"
#include "trim.h"
#include "cookiejar.h"
#include "css.h"
#include "edr_navigate.h"
#include "edr_url.h"
#include "html_parser.h"
#include "html_redirect.h"
#include "pal_mem.h"
#include "url.h"
#include "urlstream.h"
#include "ustring.h"

namespace {

HtmlRedirectScheduler gScheduler = nullptr;

bool isBlank(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char16_t lower(char16_t c) { return c >= 'A' && c <= 'Z' ? (char16_t)(c + 32) : c; }

// Whether text begins with the ASCII word, ignoring case.
bool startsWithI(const char16_t *text, size_t n, const char *word)
{
    size_t wl = strlen(word);
    if (n < wl)
        return false;
    for (size_t i = 0; i < wl; i++)
        if (lower(text[i]) != (char16_t)word[i])
            return false;
    return true;
}

void trim(const char16_t *&v, size_t &n) { Plat_trim(v, n, PLAT_BLANKS_HTML); }

bool escapedScheme(int scheme)
{
    return scheme == URL_SCHEME_NONE || scheme == URL_SCHEME_ABOUT || scheme == URL_SCHEME_FILE ||
           scheme == URL_SCHEME_FTP || scheme == URL_SCHEME_HTTP || scheme == URL_SCHEME_HTTPS ||
           scheme == URL_SCHEME_MAILTO;
}

// Text in the character set; characters the set lacks become '?'. The single-byte sets are
// written through their decoding tables, the others through the converters.
int encode(Engine_Context *ctx, const char16_t *text, size_t length, int charset, char **out)
{
    const uint16_t *table = Charset_singleByteTable(charset);
    if (!table)
        return Charset_fromUtf16N(text, length, out, charset, ctx);
    bool full = Charset_singleByteTable(charset) && charset >= 27; /* 256 entries */
    char *r = (char *)Pal_Mem_malloc(length + 1);
    if (!r)
        return 1;
    for (size_t i = 0; i < length; i++) {
        char16_t c = text[i];
        int byte = -1;
        if (c < 0x80 && !full)
            byte = c;
        for (int b = 0; byte < 0 && b < (full ? 256 : 128); b++)
            if (table[b] == c)
                byte = full ? b : b + 0x80;
        r[i] = byte > 0 ? (char)byte : '?';
    }
    r[length] = 0;
    *out = r;
    return 0;
}

// The scheme the text names: one only when it starts with a well-formed scheme and ':', so
// "caf\u00e9:x" and "a/b:c" are relative.
int schemeOf(const char16_t *text)
{
    size_t i = 0;
    auto alpha = [](char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(text[0]))
        return URL_SCHEME_NONE;
    while (alpha(text[i]) || (text[i] >= '0' && text[i] <= '9') || text[i] == '+' || text[i] == '-' || text[i] == '.')
        i++;
    if (text[i] != ':')
        return URL_SCHEME_NONE;
    Url *probe = Url_fromString(text);
    int scheme = probe ? Url_getScheme(probe) : URL_SCHEME_OTHER;
    Url_destroy(probe);
    return scheme;
}

// The document's base URL, or its own URL when it has no base (null when it has neither).
Url *documentBase(Edr_Doc *doc)
{
    Url *base = nullptr;
    Edr_Doc_getBaseUrl(doc, &base);
    if (!base)
        Edr_Doc_getUrl(doc, &base);
    return base;
}

// A cleaned, escaped, parsed URL from an attribute value; null only when out of memory.
Url *parseValue(HtmlParser *p, const char16_t *v, size_t n)
{
    char16_t *text = nullptr;
    int rc = HtmlUrl_fromAttribute(p->ctx, v, n, p->charset, &text);
    if (rc)
        return nullptr;
    Url *url = Url_fromString(text);
    Pal_Mem_free(text);
    return url;
}

// A cleaned URL resolved against the document; null when out of memory.
Url *resolveValue(HtmlParser *p, const char16_t *v, size_t n)
{
    Url *rel = parseValue(p, v, n);
    if (!rel)
        return nullptr;
    Url *base = documentBase(p->doc);
    if (!base)
        return rel;
    Url *abs = Url_resolve(base, rel);
    Edr_Url_destroy(base);
    Url_destroy(rel);
    return abs;
}

// The first attribute value among the slots with that name (trimmed), or null.
const char16_t *attrValue(const char16_t *token, const HtmlAttrSlots *slots, const char16_t *name, size_t *n)
{
    return HtmlAttr_findTrimmed(token, slots, HtmlAttr_lookup(name, Ustring_strlen(name)), n);
}

} // namespace

const char16_t *HtmlAttr_findTrimmed(const char16_t *token, const HtmlAttrSlots *slots, int attr, size_t *length)
{
    const char16_t *v = HtmlAttr_find(token, slots, attr, length);
    if (v)
        trim(v, *length);
    return v;
}

int HtmlParser_setNameAttr(HtmlParser *p, int element, Edr_Node *node, const char16_t *v, size_t n)
{
    int rc = Edr_Obj_setName(p->doc, node, v, n);
    return rc || element != HTML_MAP ? rc : ImageMap_begin(p, v, n);
}

size_t HtmlUrl_clean(char16_t *text, size_t length)
{
    size_t out = 0;
    for (size_t i = 0; i < length; i++) {
        char16_t c = text[i];
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        text[out++] = c == '\\' ? u'/' : c;
    }
    return out;
}

int HtmlUrl_escape(Engine_Context *ctx, const char16_t *text, size_t length, int charset, char16_t **out)
{
    *out = nullptr;
    bool high = false;
    for (size_t i = 0; i < length && !high; i++)
        high = text[i] > 126;
    if (!high || charset == CHARSET_UTF16) {
        *out = Ustring_strndup(text, length);
        return *out ? 0 : 1;
    }
    char *bytes = nullptr;
    int rc = encode(ctx, text, length, charset, &bytes);
    if (rc)
        return rc;
    size_t bl = strlen(bytes);
    size_t room = bl * 3 + 1;
    char16_t *r = (char16_t *)Pal_Mem_malloc(room * sizeof(char16_t));
    if (!r) {
        Pal_Mem_free(bytes);
        return 1;
    }
    size_t k = 0;
    for (size_t i = 0; i < bl; i++) {
        unsigned char b = (unsigned char)bytes[i];
        if (b >= 127) {
            r[k++] = '%';
            r[k++] = (char16_t)Plat_hexChar(b >> 4);
            r[k++] = (char16_t)Plat_hexChar(b);
        } else {
            r[k++] = b;
        }
    }
    r[k] = 0;
    Pal_Mem_free(bytes);
    *out = r;
    return 0;
}

int HtmlUrl_fromAttribute(Engine_Context *ctx, const char16_t *value, size_t length, int charset, char16_t **out)
{
    *out = nullptr;
    trim(value, length);
    char16_t *copy = Ustring_strndup(value, length);
    if (!copy)
        return 1;
    size_t n = HtmlUrl_clean(copy, Ustring_strlen(copy)); /* the copy ends at a NUL of the value */
    copy[n] = 0;
    if (!escapedScheme(schemeOf(copy))) {
        *out = copy;
        return 0;
    }
    int rc = HtmlUrl_escape(ctx, copy, n, charset, out);
    Pal_Mem_free(copy);
    return rc;
}

namespace {

// mayAsk: the parse may put the mixed-content question to the user (it holds no lock of the
// document); other callers go by an answer already given.
int mayLoad(Edr_Doc *doc, const Url *target, int document, bool mayAsk)
{
    Url *page = nullptr;
    Edr_Doc_getUrl(doc, &page);
    int allowed = 1;
    // A secure page pulls in plain resources only when the user agreed, once per page.
    if (page && Url_getScheme(page) == URL_SCHEME_HTTPS && Url_getScheme(target) != URL_SCHEME_HTTPS) {
        Engine_Context *ctx = nullptr;
        Edr_Doc_queryEngine(doc, &ctx);
        allowed = mayAsk && ctx ? Edr_Doc_checkMixedContent(ctx, doc, target, 0)
                                : Edr_Doc_getInsecureAnswer(doc) == EDR_INSECURE_ALLOWED;
    }
    // Local files: a local page opens other pages (frames, refreshes) only of its own kind; an
    // archive's parts and pages from the network reach no local file of another kind at all.
    if (allowed && page && !Url_pageMayOpenLocal(page, target, document))
        allowed = 0;
    Edr_Url_destroy(page);
    return allowed;
}

} // namespace

int HtmlParser_mayLoad(HtmlParser *p, const Url *target, int document)
{
    // A page parse runs on its load job; markup inserted later may come from the host's own
    // thread, which would have to answer the question it is waiting on.
    return mayLoad(p->doc, target, document, p->mode == HTML_MODE_PAGE);
}

int HtmlDoc_mayLoadPicture(Edr_Doc *doc, const Url *target) { return HtmlDoc_mayLoad(doc, target, 0); }

int HtmlDoc_mayLoad(Edr_Doc *doc, const Url *target, int document) { return mayLoad(doc, target, document, false); }

int HtmlParser_setUrlAttr(Engine_Context *ctx, HtmlParser *p, Edr_Node *node, const char16_t *token,
                          const HtmlAttrSlots *slots, int attr, int element)
{
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, attr, &n);
    if (!v)
        return 0;
    if (element == HTML_FORM)
        return 0;
    Url *url = parseValue(p, v, n);
    if (!url)
        return 1;
    int rc = 0;
    if (element == HTML_BASE) {
        Url *page = nullptr;
        Edr_Doc_getUrl(p->doc, &page);
        Url *abs = page ? Url_resolve(page, url) : Url_copy(url);
        Edr_Url_destroy(page);
        if (!abs)
            rc = HTML_ERR_BASE_URL;
        else
            rc = Edr_Doc_setBaseUrl(p->doc, abs);
        Url_destroy(abs);
    } else if (element == HTML_LINK) {
        size_t rl = 0, ml = 0;
        const char16_t *rel = attrValue(token, slots, u"rel", &rl);
        const char16_t *media = attrValue(token, slots, u"media", &ml);
        // "stylesheet" or a beginning of it, in any case; "alternate stylesheet" is not.
        bool sheet = rel && rl > 0 && rl <= 10;
        for (size_t i = 0; sheet && i < rl; i++)
            sheet = lower(rel[i]) == (char16_t) "stylesheet"[i];
        if (sheet && (!media || Css_mediaListMatches(media, media + ml))) {
            Url *base = documentBase(p->doc);
            Url *abs = base ? Url_resolve(base, url) : Url_copy(url);
            Edr_Url_destroy(base);
            if (!abs) {
                rc = 1;
            } else if (!HtmlParser_mayLoad(p, abs, 0)) {
                Url_destroy(abs);
            } else {
                rc = HtmlParser_loadStyleSheet(ctx, p->doc, abs, EDR_ORIGIN_DOCUMENT);
                if (rc != 1 && rc != 47)
                    rc = 0;
            }
        }
    } else {
        // a, area and every other element: the URL is the node's link target.
        rc = Edr_Obj_setLink(p->doc, node, url);
    }
    Url_destroy(url);
    return rc;
}

int HtmlParser_setBackground(HtmlParser *p, Edr_Rule *rule, const char16_t *v, size_t n)
{
    Url *url = resolveValue(p, v, n);
    if (!url)
        return 1;
    int32_t number = 0;
    // The document's resource check (HtmlDoc_mayLoadPicture) refuses what the page may not load.
    int rc = Edr_Doc_addImageResource(p->doc, url, &number);
    Url_destroy(url);
    if (rc || !number)
        return rc;
    return HtmlAttr_setInteger(rule, EDR_PROP_IMAGE_GROUP, number);
}

int HtmlParser_setSrcAttr(Engine_Context *, HtmlParser *p, int element, const char16_t *token,
                          const HtmlAttrSlots *slots, Edr_Node *node)
{
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, HtmlAttr_lookup(u"src", 3), &n);
    bool frame = element == HTML_FRAME || element == HTML_IFRAME;
    if (!v || (element != HTML_IMG && element != HTML_IMAGE && !frame))
        return 0; /* script, embed and input load nothing here */
    Url *url = resolveValue(p, v, n);
    if (!url)
        return 1;
    if (frame) {
        // A frame's page opens once the parse is over, under the page's rules for documents.
        if (!HtmlParser_mayLoad(p, url, 1)) {
            Url_destroy(url);
            return 0;
        }
        return HtmlFrameset_setSource(p, element, node, token, slots, url);
    }
    int rc = 0;
    if (HtmlParser_mayLoad(p, url, 0)) {
        // With images off the node keeps its place (and alternative text) with an empty URL.
        Url *use = url;
        Url *empty = nullptr;
        if (!p->enableImages) {
            empty = Url_fromString(u"");
            if (!empty)
                rc = 1;
            use = empty;
        }
        int32_t params[5] = {96, 96, 0, 0, 0};
        params[3] = (int32_t)HtmlAttr_getInteger(token, slots, HtmlAttr_lookup(u"width", 5));
        params[4] = (int32_t)HtmlAttr_getInteger(token, slots, HtmlAttr_lookup(u"height", 6));
        if (!rc)
            rc = Edr_Obj_insertNewResource(p->doc, node, EDR_POS_LAST_CHILD, nullptr, use, params,
                                           p->enableAnimations ? 540u : 516u);
        Url_destroy(empty);
    }
    Url_destroy(url);
    return rc;
}

int HtmlParser_inputPicture(HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots, Url **out)
{
    *out = nullptr;
    size_t n = 0;
    const char16_t *v = HtmlAttr_find(token, slots, HtmlAttr_lookup(u"src", 3), &n);
    if (!v)
        return 0;
    Url *url = resolveValue(p, v, n);
    if (!url)
        return 1;
    if (!HtmlParser_mayLoad(p, url, 0)) {
        Url_destroy(url);
        return 0;
    }
    // With pictures off the button keeps its place and shows its alternative text.
    if (!p->enableImages) {
        Url_destroy(url);
        url = Url_fromString(u"");
        if (!url)
            return 1;
    }
    *out = url;
    return 0;
}

int HtmlParser_setRefresh(HtmlParser *p, const char16_t *delay, size_t delayLength, const char16_t *url,
                          size_t urlLength)
{
    trim(delay, delayLength);
    if (!delayLength)
        return 0;
    // Seconds with an optional fraction; anything but digits and one point ends the number.
    uint64_t whole = 0, frac = 0, scale = 1;
    size_t i = 0;
    bool digits = false;
    for (; i < delayLength && delay[i] >= '0' && delay[i] <= '9'; i++) {
        digits = true;
        if (whole <= 2073600)
            whole = whole * 10 + (delay[i] - '0');
    }
    if (i < delayLength && delay[i] == '.') {
        for (i++; i < delayLength && delay[i] >= '0' && delay[i] <= '9'; i++) {
            digits = true;
            if (scale < 1000)
                frac = frac * 10 + (delay[i] - '0'), scale *= 10;
        }
    }
    if (!digits || whole > 2073600 || (whole == 2073600 && frac))
        return 0;
    int32_t ms = (int32_t)(whole * 1000 + frac * 1000 / scale);
    Url *target = nullptr;
    if (url && urlLength) {
        target = resolveValue(p, url, urlLength);
    } else {
        Edr_Doc_getUrl(p->doc, &target);
        if (!target)
            return 0; /* a page without a URL has nothing to reload */
    }
    if (!target)
        return 1;
    if (!HtmlParser_mayLoad(p, target, 1)) {
        Url_destroy(target);
        return 0;
    }
    Url_destroy(p->refreshUrl);
    p->refreshUrl = target;
    p->refreshDelay = ms;
    return 0;
}

int HtmlParser_applyMeta(Engine_Context *ctx, HtmlParser *p, const char16_t *token, const HtmlAttrSlots *slots)
{
    size_t hn = 0, cn = 0;
    const char16_t *equiv = attrValue(token, slots, u"http-equiv", &hn);
    const char16_t *content = attrValue(token, slots, u"content", &cn);
    if (!equiv || !content)
        return 0;
    if (hn && (*equiv == '"' || *equiv == '\''))
        equiv++, hn--;
    if (cn && (*content == '"' || *content == '\''))
        content++, cn--;
    if (startsWithI(equiv, hn, "content-type")) {
        size_t i = 0;
        while (i < cn && content[i] != ';')
            i++;
        if (i < cn)
            i++;
        while (i < cn && isBlank(content[i]))
            i++;
        if (startsWithI(content + i, cn - i, "charset="))
            return HtmlParser_setMetaCharset(ctx, p, content + i + 8, cn - i - 8);
        size_t ln = 0;
        const char16_t *label = attrValue(token, slots, u"charset", &ln);
        return label ? HtmlParser_setMetaCharset(ctx, p, label, ln) : 0;
    }
    if (startsWithI(equiv, hn, "refresh")) {
        size_t i = 0;
        while (i < cn && content[i] != ';' && content[i] != ',')
            i++;
        size_t delayLength = i;
        while (i < cn && (content[i] == ';' || content[i] == ',' || isBlank(content[i])))
            i++;
        const char16_t *u = content + i;
        size_t un = cn - i;
        if (startsWithI(u, un, "url=")) {
            u += 4, un -= 4;
            trim(u, un);
            if (un >= 2 && u[0] == '"' && u[un - 1] == '"')
                u++, un -= 2;
            else if (un >= 2 && u[0] == '\'' && u[un - 1] == '\'')
                u++, un -= 2;
        } else {
            trim(u, un);
        }
        return HtmlParser_setRefresh(p, content, delayLength, u, un);
    }
    if (startsWithI(equiv, hn, "set-cookie")) {
        // Only a page that came over http(s) may set a cookie, and only for its own host (the
        // jar matches the cookie against the page URL); local files and archive parts never do.
        Url *page = nullptr;
        Edr_Doc_getUrl(p->doc, &page);
        int scheme = page ? Url_getScheme(page) : URL_SCHEME_NONE;
        UrlContainer *container = nullptr;
        if (page)
            Url_getContainer(page, &container);
        int rc = 0;
        if ((scheme == URL_SCHEME_HTTP || scheme == URL_SCHEME_HTTPS) && !container) {
            char *header = nullptr;
            rc = Charset_fromUtf16N(content, cn, &header, CHARSET_LATIN1, ctx);
            if (!rc) {
                int r = CookieJar_setCookie(ctx, page, header, 0, 0);
                rc = r == 1 ? 1 : 0;
            }
            Pal_Mem_free(header);
        }
        Edr_Url_destroy(page);
        return rc;
    }
    return 0;
}

void HtmlParser_setRedirectScheduler(HtmlRedirectScheduler scheduler) { gScheduler = scheduler; }

int HtmlParser_scheduleRefresh(HtmlParser *p)
{
    if (!p->refreshUrl)
        return 0;
    Url *target = p->refreshUrl;
    p->refreshUrl = nullptr;
    if (!gScheduler)
        return Doc_scheduleRedirect(p->doc, p->refreshDelay, target); /* takes the target */
    int rc = gScheduler(p->ctx, p->doc, target, p->refreshDelay);
    Url_destroy(target);
    return rc;
}
