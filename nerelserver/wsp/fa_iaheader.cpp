/* The fetch agent's header splitter: the browser's header text into the groups of a request. */
#include "fa_headers.h"
#include "fetchagent.h"
#include "trim.h"

#include <string.h>
#include <strings.h>
#include <string>

namespace {
// Appending builds a bigger block and swaps it in. The block has one byte more than the text,
// counted in buff_length but not in data_length. A null group drops the line and still reports
// success.
bool append(dbuff *d, const std::string &line)
{
    if (!d)
        return true;
    size_t have = d->data_length;
    // Lengths are kept in 16 bits: with 65000 octets held, a line of 534 needs 65535 and fits, one
    // of 535 is refused.
    if (have + line.size() + 1 > 0xFFFF)
        return false;
    auto *p = static_cast<uint8_t *>(device_Mem_calloc((uint16_t)(have + line.size() + 1), 1));
    if (!p)
        return false;
    if (d->buff_start)
        memcpy(p, d->buff_start + d->data_offset, have);
    memcpy(p + have, line.data(), line.size());
    // The old block goes only after its text is copied, so a refused append leaves the group as it
    // was.
    dbuff_release(d);
    d->buff_start = p;
    d->data_offset = 0;
    d->data_length = (uint16_t)(have + line.size());
    d->buff_length = (uint16_t)(have + line.size() + 1);
    d->flags = 0;
    return true;
}
} // namespace

// A failed append also gives 0, and the lines placed before it stay in their groups.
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
        /* A line that names no header carries nothing the gateway could use. */
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Trimming serves the lookup alone; the line is stored with its own spacing.
        const std::string name = Plat_trimmed(line.substr(0, colon), PLAT_BLANKS_LWS);
        if (name.empty())
            continue;
        const int cls = fa_header_lookup(name.c_str(), nullptr);
        dbuff *target = cls == FA_HDR_GENERAL ? general : cls == FA_HDR_REQUEST ? request
                      : cls == FA_HDR_RESPONSE ? response : cls == FA_HDR_ENTITY ? entity : extension;
        if (!append(target, line + "\n"))
            return 0;
    }
    return 1;
}

