/* The fetch agent's header splitter: the browser's header text into the groups of a request. */
#include "fetchagent.h"

#include <string.h>
#include <strings.h>
#include <string>

namespace {
const char *groupOf(const std::string &name)
{
    static const char *general[] = {"cache-control", "connection", "date", "pragma", "transfer-encoding",
                                    "upgrade", "via", "warning"};
    static const char *entity[] = {"allow", "content-base", "content-encoding", "content-language",
                                   "content-length", "content-location", "content-md5", "content-range",
                                   "content-type", "etag", "expires", "last-modified"};
    static const char *response[] = {"age", "location", "proxy-authenticate", "public", "retry-after", "server",
                                     "vary", "www-authenticate", "set-cookie"};
    static const char *request[] = {"accept", "accept-charset", "accept-encoding", "accept-language",
                                    "authorization", "from", "host", "if-modified-since", "if-match",
                                    "if-none-match", "if-range", "if-unmodified-since", "max-forwards",
                                    "proxy-authorization", "range", "referer", "user-agent", "cookie", "te"};
    for (const char *g2 : general)
        if (strcasecmp(g2, name.c_str()) == 0)
            return "g";
    for (const char *e : entity)
        if (strcasecmp(e, name.c_str()) == 0)
            return "e";
    for (const char *r : response)
        if (strcasecmp(r, name.c_str()) == 0)
            return "s";
    for (const char *r : request)
        if (strcasecmp(r, name.c_str()) == 0)
            return "r";
    return "x";
}

bool append(dbuff *d, const std::string &line)
{
    if (!d)
        return true;
    size_t have = d->data_length;
    if (have + line.size() + 1 > 0xFFFF)
        return false;
    auto *p = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(have + line.size() + 1), 1));
    if (!p)
        return false;
    if (d->buff_start)
        memcpy(p, d->buff_start + d->data_offset, have);
    memcpy(p + have, line.data(), line.size());
    dbuff_release(d);
    d->buff_start = p;
    d->data_offset = 0;
    d->data_length = (uint16_t)(have + line.size());
    d->buff_length = (uint16_t)(have + line.size() + 1);
    d->flags = 0;
    return true;
}
} // namespace

int form_IAheader(const char *text, dbuff *general, dbuff *request, dbuff *response, dbuff *entity,
                  dbuff *extension)
{
    if (!text)
        return 0;
    std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return 0;
        std::string name = line.substr(0, colon);
        const char *grp = groupOf(name);
        dbuff *target = *grp == 'g' ? general : *grp == 'r' ? request : *grp == 's' ? response
                      : *grp == 'e' ? entity : extension;
        if (!append(target, line + "\n"))
            return 0;
    }
    return 1;
}

