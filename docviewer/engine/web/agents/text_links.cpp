// Web addresses in plain text: "http://" and "https://" in any case up to the first blank, line
// break, NUL, no-break space or character beyond Latin-1 become link groups; the text around
// them becomes text nodes. Blocks of text arrive one after another, so an address or the start
// of a scheme at the end of a block is kept until the next block says where it ends.
#include <cstring>

#include "agents_internal.h"
#include "edr_node.h"
#include "edr_url.h"
#include "pal_mem.h"

namespace {

enum { SCHEME_NONE, SCHEME_PARTIAL, SCHEME_FULL, NO_ADDRESS = SIZE_MAX };

inline char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? (char16_t)(c + 32) : c; }

inline bool endsAddress(char16_t c)
{
    return c > 255 || c == u'\r' || c == u'\n' || c == u' ' || c == 0 || c == 0xA0;
}

// Whether "http://" or "https://" starts at p; PARTIAL when the text ends inside one of them.
int matchScheme(const char16_t *p, size_t left, size_t *length)
{
    static const char *const schemes[] = {"http://", "https://"};
    int best = SCHEME_NONE;
    for (const char *s : schemes) {
        size_t n = strlen(s), i = 0;
        while (i < n && i < left && lowerAscii(p[i]) == (char16_t)s[i])
            i++;
        if (i == n) {
            *length = n;
            return SCHEME_FULL;
        }
        if (i == left)
            best = SCHEME_PARTIAL;
    }
    return best;
}

int emitText(TextLinks *l, size_t from, size_t to)
{
    if (to <= from)
        return 0;
    return Edr_Obj_insertNewText(l->doc, l->group, EDR_POS_LAST_CHILD, nullptr, l->buf + from, to - from);
}

// A link group of the text agent's link class with the address as its one text node.
int TextAgent_addLink(TextLinks *l, size_t from, size_t to)
{
    Edr_Node *link = nullptr;
    int rc = Edr_Obj_insertNewGroup(l->doc, l->group, EDR_POS_LAST_CHILD, 2, &link);
    if (rc)
        return rc;
    rc = Edr_Obj_insertNewText(l->doc, link, EDR_POS_LAST_CHILD, nullptr, l->buf + from, to - from);
    if (!rc)
        rc = Edr_Obj_addStyleClass(l->doc, link, TEXT_AGENT_LINK_CLASS);
    char16_t *text = rc ? nullptr : (char16_t *)Pal_Mem_malloc((to - from + 1) * sizeof(char16_t));
    if (!rc && !text)
        rc = 1;
    if (!rc) {
        memcpy(text, l->buf + from, (to - from) * sizeof(char16_t));
        text[to - from] = 0;
        // An address the URL layer refuses stays as its text without a target.
        if (Url *url = Edr_Url_fromString(text)) {
            rc = Edr_Obj_setLink(l->doc, link, url);
            Edr_Url_destroy(url);
        }
    }
    Pal_Mem_free(text);
    Edr_Obj_release(l->doc, link);
    return rc;
}

int append(TextLinks *l, const char16_t *text, size_t count)
{
    if (!count)
        return 0;
    // Emitted text is dropped from the front only when it is at least half the buffer, so a very
    // long address kept over many blocks is moved a bounded number of times.
    if (l->start && l->start >= l->length - l->start) {
        size_t keep = l->length - l->start;
        memmove(l->buf, l->buf + l->start, keep * sizeof(char16_t));
        l->scan -= l->start;
        if (l->address != NO_ADDRESS)
            l->address -= l->start;
        l->length = keep;
        l->start = 0;
    }
    if (count > SIZE_MAX / sizeof(char16_t) / 2 - l->length)
        return 1;
    if (l->length + count > l->capacity) {
        size_t cap = l->capacity ? l->capacity : (size_t)TEXT_AGENT_BLOCK;
        while (cap < l->length + count)
            cap *= 2;
        char16_t *grown = (char16_t *)Pal_Mem_realloc(l->buf, cap * sizeof(char16_t));
        if (!grown)
            return 1;
        l->buf = grown;
        l->capacity = cap;
    }
    memcpy(l->buf + l->length, text, count * sizeof(char16_t));
    l->length += count;
    return 0;
}

} // namespace

void TextLinks_init(TextLinks *l, Edr_Doc *doc, Edr_Node *group)
{
    memset(l, 0, sizeof *l);
    l->doc = doc;
    l->group = group;
    l->address = NO_ADDRESS;
}

void TextLinks_final(TextLinks *l)
{
    Pal_Mem_free(l->buf);
    l->buf = nullptr;
    l->start = l->length = l->capacity = l->scan = 0;
}

int TextAgent_addText(TextLinks *l, const char16_t *text, size_t count, int final)
{
    int rc = append(l, text, count);
    size_t i = l->scan;
    size_t keepFrom = l->length; /* where the kept tail starts */
    while (!rc && i < l->length) {
        if (l->address != NO_ADDRESS) {
            while (i < l->length && !endsAddress(l->buf[i]))
                i++;
            if (i == l->length && !final) {
                keepFrom = l->address;
                break;
            }
            rc = TextAgent_addLink(l, l->address, i);
            l->start = i;
            l->address = NO_ADDRESS;
            continue;
        }
        char16_t c = l->buf[i];
        if (c == u'h' || c == u'H') {
            size_t n = 0;
            int m = matchScheme(l->buf + i, l->length - i, &n);
            if (m == SCHEME_FULL) {
                rc = emitText(l, l->start, i);
                l->start = i;
                l->address = i;
                i += n;
                continue;
            }
            if (m == SCHEME_PARTIAL && !final) {
                keepFrom = i;
                break;
            }
        }
        i++;
    }
    if (rc)
        return rc;
    if (l->address != NO_ADDRESS) {
        // An address whose scheme ends the text so far.
        if (final) {
            rc = TextAgent_addLink(l, l->address, l->length);
            l->start = l->length;
            l->address = NO_ADDRESS;
        } else {
            keepFrom = l->address;
        }
    }
    if (!rc && keepFrom > l->start) {
        rc = emitText(l, l->start, keepFrom);
        l->start = keepFrom;
    }
    // An open address resumes where the scan stopped; a partial scheme is looked at again.
    l->scan = l->address != NO_ADDRESS ? l->length : keepFrom;
    if (final)
        l->start = l->length = l->scan = 0;
    return rc;
}
