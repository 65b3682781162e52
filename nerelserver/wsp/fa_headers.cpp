/* The fetch agent's header classes, the operations on a request's text blocks, and the header
 * list a request's text becomes before it goes to the gateway. */
#include "fa_headers.h"
#include "trim.h"

#include <string.h>
#include <strings.h>

namespace {
typedef struct {
    const char *name;
    uint8_t cls;
    uint32_t mask;
} HeaderRow;

/* Within a class the n-th name has bit 31 - n, except where the two response rows say otherwise. */
const HeaderRow kRows[] = {
    {"CACHE-CONTROL", 0, 1u << 31}, {"CONNECTION", 0, 1u << 30}, {"DATE", 0, 1u << 29}, {"PRAGMA", 0, 1u << 28},
    {"TRANSFER-ENCODING", 0, 1u << 27}, {"UPGRADE", 0, 1u << 26}, {"VIA", 0, 1u << 25}, {"WARNING", 0, 1u << 24},
    {"X-WAP-TOD", 0, 1u << 23}, {"ENCODING-VERSION", 0, 1u << 22},
    {"ACCEPT", 1, 1u << 31}, {"ACCEPT-CHARSET", 1, 1u << 30}, {"ACCEPT-ENCODING", 1, 1u << 29},
    {"ACCEPT-LANGUAGE", 1, 1u << 28}, {"AUTHORIZATION", 1, 1u << 27}, {"EXPECT", 1, 1u << 26}, {"FROM", 1, 1u << 25},
    {"HOST", 1, 1u << 24}, {"IF-MATCH", 1, 1u << 23}, {"IF-MODIFIED-SINCE", 1, 1u << 22},
    {"IF-NONE-MATCH", 1, 1u << 21}, {"IF-RANGE", 1, 1u << 20}, {"IF-UNMODIFIED-SINCE", 1, 1u << 19},
    {"MAX-FORWARDS", 1, 1u << 18}, {"PROXY-AUTHORIZATION", 1, 1u << 17}, {"RANGE", 1, 1u << 16},
    {"REFERER", 1, 1u << 15}, {"TE", 1, 1u << 14}, {"USER-AGENT", 1, 1u << 13}, {"COOKIE", 1, 1u << 12},
    {"COOKIE2", 1, 1u << 11},
    {"ACCEPT-RANGES", 2, 1u << 31}, {"AGE", 2, 1u << 30}, {"ETAG", 2, 1u << 29}, {"LOCATION", 2, 1u << 28},
    {"PROXY-AUTHENTICATE", 2, 1u << 27}, {"RETRY-AFTER", 2, 1u << 26}, {"SERVER", 2, 1u << 25},
    {"VARY", 2, 1u << 24}, {"WWW-AUTHENTICATE", 2, 1u << 23}, {"SET-COOKIE", 2, 1u << 22},
    {"SET-COOKIE2", 2, 1u << 20}, {"X-WAP-SECURITY", 2, 1u << 21},
    {"ALLOW", 3, 1u << 31}, {"CONTENT-ENCODING", 3, 1u << 30}, {"CONTENT-LANGUAGE", 3, 1u << 29},
    {"CONTENT-LENGTH", 3, 1u << 28}, {"CONTENT-LOCATION", 3, 1u << 27}, {"CONTENT-MD5", 3, 1u << 26},
    {"CONTENT-RANGE", 3, 1u << 25}, {"CONTENT-TYPE", 3, 1u << 24}, {"EXPIRES", 3, 1u << 23},
    {"LAST-MODIFIED", 3, 1u << 22}, {"EXTENSION-HEADER", 3, 1u << 21},
};

std::string trimmed(const std::string &s) { return Plat_trimmed(s, PLAT_BLANKS_LINE); }

std::string blockText(const dbuff *d)
{
    if (!d || !d->buff_start)
        return std::string();
    return std::string(reinterpret_cast<const char *>(d->buff_start + d->data_offset), d->data_length);
}

/* Where the first line of that name starts in the block's text and where the next one does. */
bool findLine(const std::string &text, const char *name, size_t *start, size_t *next, std::string *value)
{
    for (size_t pos = 0; pos < text.size();) {
        size_t eol = text.find('\n', pos);
        size_t end = eol == std::string::npos ? text.size() : eol + 1;
        std::string line = text.substr(pos, end - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos && strcasecmp(trimmed(line.substr(0, colon)).c_str(), name) == 0) {
            *start = pos;
            *next = end;
            if (value)
                *value = trimmed(line.substr(colon + 1));
            return true;
        }
        pos = end;
    }
    return false;
}

const dbuff *blockOf(int cls, const dbuff *general, const dbuff *request, const dbuff *response, const dbuff *entity,
                     const dbuff *extension)
{
    switch (cls) {
    case FA_HDR_GENERAL: return general;
    case FA_HDR_REQUEST: return request;
    case FA_HDR_RESPONSE: return response;
    case FA_HDR_ENTITY: return entity;
    default: return extension;
    }
}

bool addEntry(fa_HeaderList *list, const std::string &name, const std::string &value)
{
    fa_HttpHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.name, name.data(), name.size());
    memcpy(h.value, value.data(), value.size());
    list->entries.push_back(h);
    return true;
}

/* One more entry of room for a split value; false once the list would pass FA_MAX_HEADERS. */
bool grow(fa_HeaderList *list, size_t by)
{
    if (list->max + by > FA_MAX_HEADERS)
        return false;
    list->max += by;
    return true;
}

/* A value too long for one entry, cut at its commas: pieces too long for any entry are skipped
 * until one fits, the pieces from there on are joined again into as few entries as they fill, and
 * a later piece that fits no entry ends the value. */
bool splitValue(fa_HeaderList *list, const std::string &name, const std::string &value)
{
    std::vector<std::string> pieces;
    std::vector<size_t> starts;
    for (size_t pos = 0;;) {
        size_t comma = value.find(',', pos);
        starts.push_back(pos);
        pieces.push_back(value.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    size_t i = 0;
    while (i < pieces.size() && pieces[i].size() > FA_HDR_VALUE_MAX)
        ++i;
    if (i == pieces.size())
        return true;
    if (!grow(list, (value.size() - starts[i]) / 1024))
        return false;
    std::string entry = pieces[i];
    for (++i; i < pieces.size(); ++i) {
        if (pieces[i].size() > FA_HDR_VALUE_MAX)
            break;
        if (entry.size() + 1 + pieces[i].size() <= FA_HDR_VALUE_MAX) {
            entry += "," + pieces[i];
            continue;
        }
        if (list->entries.size() >= list->max && !grow(list, 1))
            return false;
        addEntry(list, name, entry);
        entry = pieces[i];
    }
    if (list->entries.size() >= list->max && !grow(list, 1))
        return false;
    return addEntry(list, name, entry);
}
} // namespace

int fa_header_lookup(const char *name, uint32_t *mask)
{
    if (mask)
        *mask = 0;
    if (!name)
        return FA_HDR_EXTENSION;
    for (const HeaderRow &r : kRows)
        if (strcasecmp(r.name, name) == 0) {
            if (mask)
                *mask = r.mask;
            return r.cls;
        }
    return FA_HDR_EXTENSION;
}

int fa_header_get(const char *name, const dbuff *general, const dbuff *request, const dbuff *response,
                  const dbuff *entity, const dbuff *extension, std::string *out)
{
    if (!name || !out)
        return 0;
    const dbuff *d = blockOf(fa_header_lookup(name, nullptr), general, request, response, entity, extension);
    size_t start = 0, next = 0;
    return findLine(blockText(d), name, &start, &next, out) ? 1 : 0;
}

int fa_header_remove(const char *name, dbuff *general, dbuff *request, dbuff *response, dbuff *entity,
                     dbuff *extension)
{
    if (!name)
        return 0;
    dbuff *d = const_cast<dbuff *>(
        blockOf(fa_header_lookup(name, nullptr), general, request, response, entity, extension));
    std::string text = blockText(d);
    size_t start = 0, next = 0;
    if (!findLine(text, name, &start, &next, nullptr))
        return 0;
    text.erase(start, next - start);
    if (text.empty()) {
        dbuff_release(d);
        d->buff_start = nullptr;
        d->buff_length = d->data_offset = d->data_length = 0;
        return 1;
    }
    /* The rest moves up in the block's own buffer: it only gets shorter. */
    memcpy(d->buff_start + d->data_offset, text.data(), text.size());
    d->data_length = (uint16_t)text.size();
    if (d->data_offset + text.size() < d->buff_length)
        d->buff_start[d->data_offset + text.size()] = 0;
    return 1;
}

int FormHttpHeader(fa_HeaderList *list, const char *text)
{
    if (!list)
        return 1;
    list->entries.clear();
    list->max = 0;
    if (!text)
        return 1;
    std::vector<std::string> lines;
    for (const char *p = text; *p;) {
        const char *eol = strchr(p, '\n');
        std::string line = trimmed(eol ? std::string(p, (size_t)(eol - p)) : std::string(p));
        if (!line.empty())
            lines.push_back(line);
        p = eol ? eol + 1 : p + strlen(p);
    }
    list->max = lines.size();
    for (const std::string &line : lines) {
        size_t colon = line.find(':');
        std::string name = colon == std::string::npos ? std::string() : trimmed(line.substr(0, colon));
        std::string value = colon == std::string::npos ? std::string() : trimmed(line.substr(colon + 1));
        bool ok = !name.empty() && !value.empty();
        if (ok && name.size() > FA_HDR_NAME_MAX)
            continue;
        if (ok && value.size() > FA_HDR_VALUE_MAX)
            ok = splitValue(list, name, value);
        else if (ok)
            ok = addEntry(list, name, value);
        if (!ok) {
            list->entries.clear();
            list->max = 0;
            return 0;
        }
    }
    return 1;
}

int FormMethodHeader(fa_HeaderList *user, const fa_HeaderList *session, int stackType)
{
    if (!user)
        return 0;
    if (!session || session->entries.empty())
        return 1;
    if (user->entries.empty()) {
        if (stackType == 3 || stackType == 4) {
            user->entries = session->entries;
            user->max = session->entries.size();
        }
        return 1;
    }
    auto carried = [session](const fa_HttpHeader &h) {
        for (const fa_HttpHeader &s : session->entries)
            if (strcasecmp(s.name, h.name) == 0 && strcasecmp(s.value, h.value) == 0)
                return true;
        return false;
    };
    /* Accept lists add up: one the session lacks keeps them all. */
    bool everyAcceptCarried = true;
    for (const fa_HttpHeader &h : user->entries)
        if (strcasecmp(h.name, "accept") == 0 && !carried(h))
            everyAcceptCarried = false;
    std::vector<fa_HttpHeader> kept;
    for (const fa_HttpHeader &h : user->entries) {
        const bool accept = strcasecmp(h.name, "accept") == 0;
        if (accept ? !everyAcceptCarried : !carried(h))
            kept.push_back(h);
    }
    user->entries = kept;
    user->max = kept.size();
    return 1;
}

int fa_getContentType(std::string *out, fa_HeaderList *list)
{
    if (!out || !list)
        return 0;
    for (size_t i = 0; i < list->entries.size(); ++i)
        if (strcasecmp(list->entries[i].name, "content-type") == 0) {
            *out = list->entries[i].value;
            list->entries.erase(list->entries.begin() + (long)i);
            return 1;
        }
    return 0;
}

std::string fa_header_text(const fa_HeaderList *list)
{
    std::string text;
    if (list)
        for (const fa_HttpHeader &h : list->entries)
            text += std::string(h.name) + ": " + h.value + "\r\n";
    return text;
}

int fa_getContenLength(uint32_t *out, const fa_HeaderList *list)
{
    if (!out || !list)
        return 0;
    for (const fa_HttpHeader &h : list->entries)
        if (strcasecmp(h.name, "content-length") == 0) {
            uint64_t n = 0;
            for (const char *p = h.value; *p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu; ++p)
                n = n * 10 + (uint64_t)(*p - '0');
            *out = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n;
            return 1;
        }
    return 0;
}

int fa_concat_reqHeaders(const FA_UrlReq *req, std::string *out)
{
    if (!req || !out)
        return 0;
    out->clear();
    /* A group is text: it ends at its terminating NUL, if one lies within its length. */
    for (int i : {FA_URL_BUF_GENERAL, FA_URL_BUF_REQUEST, FA_URL_BUF_ENTITY, FA_URL_BUF_EXTENSION}) {
        const std::string t = blockText(&req->bufs[i]);
        *out += t.substr(0, t.find('\0'));
    }
    return 1;
}

int fa_join_text(const char *a, const char *b, std::string *out)
{
    if (!out || (!a && !b))
        return 0;
    *out = a && b ? std::string(b) + "\r\n" + a : std::string(a ? a : b);
    return 1;
}
