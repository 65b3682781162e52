/* WSP header blocks both ways: one decoder per well-known field family into a merging header list
 * rendered as "name: value" lines, and one encoder per family from the HTTP text of a request or a
 * session; dates both ways, Range and Content-Range, Cache-Control, credentials, and the Profile
 * and Profile-Diff fields. Multipart bodies decode into their parts. Pure code: no state. This file
 * holds the header list, the helpers both directions use and the codec's programming interface;
 * the decoders and the encoders are wsp_hdr_decoders.cpp and wsp_hdr_encoders.cpp, which share
 * wsp_headers_internal.h. */
#include "wsp_headers_internal.h"

namespace wsphdr {

/* Language numbers name the English row (the first text longer than two characters). */
const char *languageName(uint32_t code)
{
    for (const Row &r : kLanguages)
        if (r.code == code && strlen(r.text) != 2)
            return r.text;
    return nullptr;
}


std::string capital(const char *s)
{
    std::string t(s);
    t[0] = (char)toupper((unsigned char)t[0]);
    return t;
}

int classOf(uint8_t b)
{
    if (b <= 30)
        return CL_LENGTH;
    if (b == 31)
        return CL_QUOTE_LEN;
    if (b == 127)
        return CL_QTEXT;
    if (b == '"')
        return CL_QSTRING;
    if (b < 128)
        return CL_TEXT;
    return CL_SHORT;
}

/* Value-length: bounded by what the cursor holds. */
int valueLength(wsp_cursor *c, uint32_t *len)
{
    if (c->p >= c->end || *c->p > 31)
        return WSP_CODEC_EFORMAT;
    uint8_t b = *c->p++;
    if (b == 31) {
        if (wsp_get_uintvar(c, len) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        *len = b;
    }
    return *len <= (size_t)(c->end - c->p) ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

/* A general-form value: the cursor narrowed to its length. */
int general(wsp_cursor *c, wsp_cursor *inner)
{
    uint32_t len = 0;
    if (valueLength(c, &len) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    inner->p = c->p;
    inner->end = c->p + len;
    c->p += len;
    return WSP_CODEC_OK;
}

int text(wsp_cursor *c, std::string *out)
{
    int r = wsp_get_text(c, out);
    if (r == WSP_CODEC_EFULL)
        return WSP_CODEC_EFORMAT;
    return r;
}

std::string httpDate(uint32_t secs)
{
    time_t t = (time_t)secs;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[48];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", capital(kDays[tm.tm_wday]).c_str(),
             tm.tm_mday, capital(kMonths[tm.tm_mon]).c_str(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    return buf;
}

/* Q-value: 1-100 hundredths, 101-1099 thousandths. */
int qValue(wsp_cursor *c, std::string *out)
{
    uint32_t q = 0;
    if (wsp_get_uintvar(c, &q) != WSP_CODEC_OK || q < 1 || q > 1099)
        return WSP_CODEC_EFORMAT;
    char buf[16];
    if (q <= 100)
        snprintf(buf, sizeof buf, "0.%02u", q - 1);
    else
        snprintf(buf, sizeof buf, "0.%03u", q - 100);
    *out = buf;
    return WSP_CODEC_OK;
}

/* One typed or untyped parameter as name=value. */
int parameter(wsp_cursor *c, std::string *out)
{
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    std::string name, value;
    int code = -1;
    if (*c->p >= 0x80) {
        code = *c->p++ & 0x7F;
        if ((size_t)code >= sizeof kParams / sizeof kParams[0] || !kParams[code][0])
            return WSP_CODEC_EFORMAT;
        name = kParams[code];
    } else if (*c->p >= 32) {
        if (text(c, &name) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        /* an Integer-value name: long integer well-known parameter */
        uint32_t n = 0;
        if (wsp_get_long_int(c, &n) != WSP_CODEC_OK || n >= sizeof kParams / sizeof kParams[0] || !kParams[n][0])
            return WSP_CODEC_EFORMAT;
        code = (int)n;
        name = kParams[n];
    }
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    uint32_t n = 0;
    if (code == 0) {
        if (qValue(c, &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (code == 1) {
        if (*c->p == 0x80) {
            ++c->p;
            value = "*";
        } else if (wsp_get_integer(c, &n) == WSP_CODEC_OK) {
            const char *t = byCode(kCharsets, n);
            value = t ? t : std::to_string(n);
        } else {
            return WSP_CODEC_EFORMAT;
        }
    } else if (code == 2) {
        if (*c->p >= 0x80) {
            uint8_t v = *c->p++ & 0x7F;
            value = std::to_string(v >> 4) + ((v & 15) == 15 ? "" : "." + std::to_string(v & 15));
        } else if (text(c, &value) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
    } else if (code == 16) {
        if (*c->p != 0)
            return WSP_CODEC_EFORMAT;
        ++c->p;
    } else if ((code == 19 || code == 20 || code == 21) && *c->p < 32) {
        if (wsp_get_long_int(c, &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        value = httpDate(n);
    } else if (*c->p == 0) {
        ++c->p; /* No-value */
    } else if ((code == 3 || code == 14 || code == 22) && (*c->p < 31 || *c->p >= 0x80)) {
        /* type, max-age and size: a number too wide for 32 bits is still shown, in hexadecimal. */
        if (wsp_get_integer_text(c, &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (*c->p >= 32 && *c->p < 128) {
        if (text(c, &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (wsp_get_integer(c, &n) == WSP_CODEC_OK) {
        value = std::to_string(n);
    } else {
        return WSP_CODEC_EFORMAT;
    }
    *out = value.empty() ? name : name + "=" + value;
    return WSP_CODEC_OK;
}

int parameters(wsp_cursor *c, std::string *out, const char *sep)
{
    while (c->p < c->end) {
        std::string p;
        if (parameter(c, &p) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out += sep + p;
    }
    return WSP_CODEC_OK;
}

/* A name or value that would break the header text the browser reads: a CR or LF starts a line of
 * the gateway's choosing, a NUL ends the list early. Such a header is dropped, never repaired. */
bool breaksLine(const std::string &text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

int listAdd(List *l, const std::string &name, const std::string &value)
{
    if (breaksLine(name) || breaksLine(value))
        return WSP_CODEC_EFORMAT;
    for (Entry &x : l->e) {
        if (x.name != name)
            continue;
        if (value.empty())
            return WSP_CODEC_OK;
        if (name == "accept-ranges" && (x.value == "none" || value == "none"))
            return WSP_CODEC_EFORMAT;
        if (x.value.size() + 1 + value.size() > WSP_TEXT_MAX)
            return WSP_CODEC_EFORMAT;
        x.value += "," + value;
        return WSP_CODEC_OK;
    }
    if (l->e.size() >= l->cap)
        return WSP_CODEC_EFULL;
    std::string v = name == "range" ? "bytes =" + value : value;
    if (v.size() > WSP_TEXT_MAX)
        return WSP_CODEC_EFORMAT;
    l->e.push_back({name, v});
    return WSP_CODEC_OK;
}

int listNew(List *l, const std::string &name, const std::string &value)
{
    if (breaksLine(name) || breaksLine(value))
        return WSP_CODEC_EFORMAT;
    if (l->e.size() >= l->cap)
        return WSP_CODEC_EFULL;
    l->e.push_back({name, value});
    return WSP_CODEC_OK;
}

void render(const List &l, std::string *out)
{
    for (const Entry &e : l.e)
        *out += e.name + ": " + e.value + "\r\n";
}

bool has(const List *l, const std::string &name)
{
    for (const Entry &x : l->e)
        if (x.name == name)
            return true;
    return false;
}

} // namespace wsphdr

using namespace wsphdr;


int wsp_dec_parameters(wsp_cursor *c, std::string *out)
{
    if (!c || !out)
        return WSP_CODEC_EINVAL;
    return parameters(c, out, ";");
}

int wsp_put_date_text(const char *textIn, uint32_t *seconds)
{
    if (!textIn || !seconds)
        return WSP_CODEC_EINVAL;
    std::vector<std::string> tok = split(lower(trim(textIn)), ' ');
    if (tok.empty())
        return WSP_CODEC_EFORMAT;
    const std::string &first = tok[0];
    int h = 0, m = 0, s = 0;
    uint32_t day = 0, year = 0;
    if (!first.empty() && first.back() == ',') {
        std::string d = first.substr(0, first.size() - 1);
        if (first.size() <= 4) { /* RFC 1123 */
            if (indexOf(kDays, 7, d) < 0 || tok.size() < 5 || tok.size() > 6 || (tok.size() == 6 && tok[5] != "gmt"))
                return WSP_CODEC_EFORMAT;
            int mon = indexOf(kMonths, 12, tok[2]);
            if (mon < 0 || !decimal(tok[1], &day) || tok[3].size() != 4 || !decimal(tok[3], &year) ||
                !parseTime(tok[4], &h, &m, &s))
                return WSP_CODEC_EFORMAT;
            return toSeconds((int)year, mon, (int)day, h, m, s, seconds);
        }
        /* RFC 850: DD-mon-YY, the two-digit year read in 1970-2069 */
        if (indexOf(kLongDays, 7, d) < 0 || tok.size() < 3 || tok.size() > 4 || (tok.size() == 4 && tok[3] != "gmt"))
            return WSP_CODEC_EFORMAT;
        std::vector<std::string> dmy = split(tok[1], '-');
        if (dmy.size() != 3)
            return WSP_CODEC_EFORMAT;
        int mon = indexOf(kMonths, 12, dmy[1]);
        if (mon < 0 || !decimal(dmy[0], &day) || !decimal(dmy[2], &year) || !parseTime(tok[2], &h, &m, &s))
            return WSP_CODEC_EFORMAT;
        if (dmy[2].size() == 2)
            year += year < 70 ? 2000 : 1900;
        return toSeconds((int)year, mon, (int)day, h, m, s, seconds);
    }
    /* asctime: wkd mon day time year */
    if (indexOf(kDays, 7, first) < 0 || tok.size() != 5)
        return WSP_CODEC_EFORMAT;
    int mon = indexOf(kMonths, 12, tok[1]);
    if (mon < 0 || !decimal(tok[2], &day) || !parseTime(tok[3], &h, &m, &s) || tok[4].size() != 4 ||
        !decimal(tok[4], &year))
        return WSP_CODEC_EFORMAT;
    return toSeconds((int)year, mon, (int)day, h, m, s, seconds);
}

namespace {
/* Moves the cursor past one value, whatever its form; its first octet's class comes back. A value
 * that cannot be measured (a length beyond the block, a text without its NUL) is a format error. */
int skipValue(wsp_cursor *c, int *cl)
{
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    *cl = classOf(*c->p);
    if (*cl <= CL_QUOTE_LEN) {
        uint32_t len = 0;
        if (valueLength(c, &len) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        c->p += len;
    } else if (*cl == CL_SHORT) {
        ++c->p;
    } else {
        const uint8_t *z = static_cast<const uint8_t *>(memchr(c->p, 0, (size_t)(c->end - c->p)));
        if (!z)
            return WSP_CODEC_EFORMAT;
        c->p = z + 1;
    }
    return WSP_CODEC_OK;
}

/* A value that is not a well-known field's: text as text, any other form byte for byte. *kept is
 * false for bytes a text line cannot carry (a line break or a NUL would split or end the header
 * list the browser reads) or that are too long for one entry; the value is passed over then. */
int otherValue(wsp_cursor *c, std::string *value, bool *kept)
{
    *kept = true;
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    const uint8_t *start = c->p;
    int cl = classOf(*c->p);
    if (*c->p == 0 || (cl >= CL_QTEXT && cl <= CL_TEXT))
        return wsp_get_text(c, value) == WSP_CODEC_OK ? (int)WSP_CODEC_OK : (int)WSP_CODEC_EFORMAT;
    if (skipValue(c, &cl) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    value->assign(reinterpret_cast<const char *>(start), (size_t)(c->p - start));
    *kept = value->size() < WSP_TEXT_MAX && value->find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    return WSP_CODEC_OK;
}

const wsp_dec_page *findPage(const wsp_dec_page *pages, size_t count, int page)
{
    for (size_t i = 0; pages && i < count; ++i)
        if (pages[i].page == page)
            return &pages[i];
    return nullptr;
}
} // namespace

int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *out)
{
    return wsp_dec_hdr(data, length, out, kVersions);
}

int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *out, int version)
{
    return wsp_dec_hdr(data, length, out, version, nullptr, 0);
}

int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *out, int version, const wsp_dec_page *pages,
                size_t pageCount)
{
    if (!out || (!data && length))
        return WSP_CODEC_EINVAL;
    /* A code beyond the session's version is no header its gateway could mean: skipped. */
    const int highest = version >= 1 && version <= kVersions ? kFieldCodes[version - 1] - 1 : -1;
    wsp_cursor c = {data, data + length};
    List list;
    out->clear();
    int page = 1;
    const wsp_dec_page *pageTable = nullptr; /* the current extension page's fields, when known */
    while (c.p < c.end) {
        uint8_t b = *c.p;
        if (b == 0x7F || (b >= 1 && b <= 31)) {
            /* A shift: the delimiter and the page's number, or a page's own short-cut octet. */
            if (b == 0x7F) {
                if (c.end - c.p < 2)
                    return WSP_CODEC_EFORMAT;
                page = c.p[1];
                c.p += 2;
            } else {
                page = b;
                ++c.p;
            }
            pageTable = page == 1 ? nullptr : findPage(pages, pageCount, page);
            if (page != 1 && pages && !pageTable)
                return WSP_CODEC_EINVAL;
            continue;
        }
        if (b >= 0x80) {
            int code = b & 0x7F;
            ++c.p;
            /* Measure the value first: a value that cannot be measured ends the block. */
            const uint8_t *start = c.p;
            int cl = 0;
            if (skipValue(&c, &cl) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            if (page != 1) {
                /* An extension page's field is known only by the page's own table; its value is
                 * not read, only carried. */
                const char *fieldName = nullptr;
                for (uint8_t i = 0; pageTable && i < pageTable->field_count && !fieldName; ++i)
                    if (pageTable->fields[i].code == code && pageTable->fields[i].name)
                        fieldName = pageTable->fields[i].name;
                wsp_cursor v = {start, c.p};
                std::string value;
                bool kept = false;
                if (!fieldName || otherValue(&v, &value, &kept) != WSP_CODEC_OK || !kept)
                    continue;
                if (listAdd(&list, lower(fieldName), value) == WSP_CODEC_EFULL) {
                    render(list, out);
                    return WSP_CODEC_EFULL;
                }
                continue;
            }
            const char *name = wsp_field_name((uint8_t)code);
            if (!name || code > highest)
                continue;
            wsp_cursor v = {start, c.p};
            std::string value;
            int mode = ADD_MERGE;
            if (code == 0x1C && cl >= CL_QTEXT && cl != CL_SHORT && (size_t)(c.p - start) > kTextLimit) {
                /* A long Location is kept in pieces of at most 1024 characters. */
                const uint8_t *s = *start == 0x7F ? start + 1 : start;
                size_t len = (size_t)(c.p - 1 - s);
                if ((len + kTextLimit - 1) / kTextLimit > kMaxLocationPieces)
                    continue;
                bool ok = true;
                for (const uint8_t *q = s; q < c.p - 1; ++q)
                    ok = ok && !((*q < 32 && *q != '\t') || *q == 127);
                if (!ok)
                    continue;
                list.cap += kMaxLocationPieces;
                for (size_t off = 0; off < len; off += kTextLimit)
                    listNew(&list, "location",
                            std::string(reinterpret_cast<const char *>(s) + off, std::min<size_t>(kTextLimit, len - off)));
                continue;
            }
            if (decodeField(code, v, &list, &value, &mode) != WSP_CODEC_OK || value.size() >= kTextLimit)
                continue; /* a malformed value is left out; the block goes on */
            if (mode == ADD_NEW)
                listNew(&list, name, value);
            else
                listAdd(&list, name, value);
        } else if (b >= 32) {
            std::string name, value;
            bool kept = false;
            if (wsp_get_text(&c, &name) != WSP_CODEC_OK || otherValue(&c, &value, &kept) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            /* On a page nobody described, even the names are not this page's to read. */
            if (!kept || (page != 1 && !pageTable))
                continue;
            for (char &ch : name)
                ch = (char)tolower((unsigned char)ch);
            /* A well-known field that finds the list full is dropped, but an application header
             * ends the block: the caller learns that the list was too small, with what it took. */
            if (listAdd(&list, name, value) == WSP_CODEC_EFULL) {
                render(list, out);
                return WSP_CODEC_EFULL;
            }
        } else {
            /* Octet 0 starts no header and shifts to no page. */
            return WSP_CODEC_EINVAL;
        }
    }
    render(list, out);
    return WSP_CODEC_OK;
}

namespace {
/* Hands each "Name: value" line of the text to take(name, value), blank lines skipped, and stops at
 * the first answer that is not OK. A line without a name or a colon, a name over 29 characters or a
 * value over the text limit is a format error. */
template <typename Take> int eachHeader(const char *text, Take take)
{
    const std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        line = trim(line);
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return WSP_CODEC_EFORMAT;
        std::string name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (name.size() > 29 || value.size() > WSP_TEXT_MAX)
            return WSP_CODEC_EFORMAT;
        const int rc = take(name, value);
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    return WSP_CODEC_OK;
}

/* Later codes of repeated names that gateways agreeing to 1.3 or 1.4 do not read (Kannel drops the
 * field): Accept-Charset, Accept-Encoding and Content-Disposition keep their first codes, which
 * mean the same and which every version has. */
bool unreadByGateways(int code)
{
    return code == 0x3B || code == 0x3C || code == 0x45;
}

/* The default page's headers for the version index (-1 for a version the table lacks, which leaves
 * only Accept, known to every gateway). */
int encDefaultPage(const char *text, int versionIndex, std::string *out)
{
    const int highest = versionIndex < 0 ? 0 : kFieldCodes[versionIndex] - 1;
    return eachHeader(text, [&](const std::string &name, const std::string &value) -> int {
        /* The newest code the version allows wins where later versions repeat a name. */
        const std::string key = lower(name);
        int code = highest;
        while (code >= 0 && (key != wsp_field_name((uint8_t)code) || unreadByGateways(code)))
            --code;
        /* With the stack's feature, Encoding-Version goes as text for gateways that cannot read it. */
        if (code == 0x43 && device_Feature_EncodingVersion())
            code = -1;
        /* The content type travels in the PDU's own field; the agent takes it out of a request's
         * headers when the request has a body, so one left here has no place to go. */
        if (code == 0x11)
            return WSP_CODEC_EFORMAT;
        if (code >= 0) {
            std::string field;
            int r = encodeField(code, value, versionIndex, &field);
            if (r == WSP_CODEC_OK) {
                *out += field;
                return WSP_CODEC_OK;
            }
            if (r != kNoEncoder)
                return r == WSP_CODEC_EVERSION ? r : (int)WSP_CODEC_EFORMAT;
        }
        /* Fields without an encoder of their own travel as text, which every gateway takes. */
        if (putTextString(name, out) != WSP_CODEC_OK || putTextString(value, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        return WSP_CODEC_OK;
    });
}

/* An extension page's headers: a name its field table has goes as that code, any other as token
 * text; every value as text. */
int encExtensionPage(const wsp_hdr_page &page, std::string *out)
{
    return eachHeader(page.headers, [&](const std::string &name, const std::string &value) -> int {
        int code = -1;
        for (uint8_t i = 0; i < page.field_count && code < 0; ++i)
            if (page.fields[i].name && strcasecmp(page.fields[i].name, name.c_str()) == 0)
                code = page.fields[i].code;
        if (code > 127)
            return WSP_CODEC_EFORMAT;
        if (code >= 0)
            out->push_back((char)(0x80 | code));
        else if (putToken(name, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        return putTextString(value, out);
    });
}
} // namespace

int wsp_enc_hdr(const char *textIn, std::string *out, const char *version)
{
    if (!textIn || !out)
        return WSP_CODEC_EINVAL;
    return encDefaultPage(textIn, versionIndexOf(version), out);
}

int wsp_enc_hdr_pages(const wsp_hdr_page *pages, size_t count, std::string *out, const char *version)
{
    if (!out || (!pages && count))
        return WSP_CODEC_EINVAL;
    const int versionIndex = versionIndexOf(version);
    std::string block;
    for (size_t i = 0; i < count; ++i) {
        const wsp_hdr_page &page = pages[i];
        int rc;
        if (page.page == 1) {
            if (page.fields)
                return WSP_CODEC_EFORMAT;
            std::string fields;
            rc = page.headers ? encDefaultPage(page.headers, versionIndex, &fields) : (int)WSP_CODEC_OK;
            /* Back to the default page by its short-cut, unless it comes first or brings nothing. */
            if (i > 0 && !fields.empty())
                block.push_back('\x01');
            block += fields;
        } else {
            if (page.page < 16 || page.page > 127 || !page.fields)
                return WSP_CODEC_EFORMAT;
            /* Pages below 32 have a short-cut octet of their own; the rest follow the shift delimiter. */
            if (page.page >= 32)
                block.push_back('\x7F');
            block.push_back((char)page.page);
            rc = page.headers ? encExtensionPage(page, &block) : (int)WSP_CODEC_OK;
        }
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    *out += block;
    return WSP_CODEC_OK;
}

void wsp_add_profile_headers(const std::string &urls, const std::string &diff, std::string *block)
{
    if (!block || urls.empty())
        return;
    std::string add;
    std::string t = urls;
    for (char &c : t)
        if (c == '\n')
            c = ',';
    for (const std::string &u : split(t, ',')) {
        add.push_back('\xB5');
        if (putTextString(u, &add) != WSP_CODEC_OK)
            return;
    }
    if (!diff.empty()) {
        add.push_back('\xB6');
        putValueLength(diff, &add);
    }
    *block += add;
}

/* ---- multipart ---- */

int wsp_dec_multipart(const uint8_t *data, size_t length, std::vector<wsp_Part> *parts)
{
    if (!parts || (!data && length))
        return WSP_CODEC_EINVAL;
    parts->clear();
    wsp_cursor c = {data, data + length};
    uint32_t count = 0;
    if (wsp_get_uintvar(&c, &count) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    /* Every part takes at least three octets: a count beyond that is a lie, refused before any work. */
    if (count > (size_t)(c.end - c.p) / 3 + 1)
        return WSP_CODEC_EFORMAT;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hl = 0, dl = 0;
        if (wsp_get_uintvar(&c, &hl) != WSP_CODEC_OK || wsp_get_uintvar(&c, &dl) != WSP_CODEC_OK ||
            (uint64_t)hl + dl > (uint64_t)(c.end - c.p) || hl == 0) {
            parts->clear();
            return WSP_CODEC_EFORMAT;
        }
        wsp_cursor h = {c.p, c.p + hl};
        wsp_Part part;
        if (wsp_dec_content_type(&h, &part.content_type) != WSP_CODEC_OK ||
            wsp_dec_hdr(h.p, (size_t)(h.end - h.p), &part.headers) != WSP_CODEC_OK) {
            parts->clear();
            return WSP_CODEC_EFORMAT;
        }
        part.data.assign(reinterpret_cast<const char *>(c.p + hl), dl);
        c.p += hl + dl;
        parts->push_back(std::move(part));
    }
    return c.p == c.end ? WSP_CODEC_OK : (parts->clear(), WSP_CODEC_EFORMAT);
}

namespace {
/* The value's octets behind the buffer's data, when they fit before its capacity. */
int appendValue(dbuff *out, const std::string &v)
{
    if (!out || !out->buff_start)
        return WSP_CODEC_EINVAL;
    const size_t end = (size_t)out->data_offset + out->data_length;
    if (end + v.size() > out->buff_length)
        return WSP_CODEC_EFORMAT;
    memcpy(out->buff_start + end, v.data(), v.size());
    out->data_length = (uint16_t)(out->data_length + v.size());
    return WSP_CODEC_OK;
}

bool textChars(const std::string &t)
{
    for (unsigned char c : t)
        if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127)
            return false;
    return true;
}
} // namespace

int wsp_bit_length(uint32_t value)
{
    int n = 1;
    while (n < 32 && (value >> n) != 0)
        ++n;
    return n;
}

int wsp_put_short_int_at(uint8_t **cursor, uint32_t value)
{
    if (!cursor || !*cursor)
        return WSP_CODEC_EINVAL;
    if (value >= 128)
        return WSP_CODEC_EFORMAT;
    *(*cursor)++ = (uint8_t)(0x80 | value);
    return WSP_CODEC_OK;
}

int wsp_put_short_int(uint32_t value, dbuff *out)
{
    uint8_t octet = 0, *at = &octet;
    const int rc = wsp_put_short_int_at(&at, value);
    return rc == WSP_CODEC_OK ? appendValue(out, std::string(1, (char)octet)) : rc;
}

int wsp_put_long_int(uint32_t value, dbuff *out)
{
    std::string v;
    wsp_put_long_int(value, &v);
    return appendValue(out, v);
}

int wsp_put_integer(uint32_t value, dbuff *out)
{
    std::string v;
    putInteger(value, &v);
    return appendValue(out, v);
}

int wsp_put_token(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putToken(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_put_text(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putTextString(text, &v, false) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_put_text_string(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putTextString(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_put_quoted_string(const char *text, dbuff *out)
{
    if (!text)
        return WSP_CODEC_EINVAL;
    std::string t(text);
    if (t.empty() || t[0] != '"')
        return WSP_CODEC_EFORMAT;
    std::string inner = t.substr(1);
    if (!inner.empty() && inner.back() == '"')
        inner.pop_back();
    if (inner.find('"') != std::string::npos || !textChars(inner))
        return WSP_CODEC_EFORMAT;
    return appendValue(out, "\"" + inner + std::string(1, '\0'));
}

int wsp_put_value_length(dbuff *out, const dbuff *value)
{
    if (!value || (!value->buff_start && value->data_length))
        return WSP_CODEC_EINVAL;
    std::string v;
    putValueLength(value->data_length ? std::string(reinterpret_cast<const char *>(value->buff_start + value->data_offset),
                                                    value->data_length)
                                      : std::string(),
                   &v);
    return appendValue(out, v);
}

int wsp_put_version(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putVersion(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

void wsp_lowercase(char *text)
{
    for (; text && *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = (char)(*text - 'A' + 'a');
}

int wsp_put_number_text(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putNumberText(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_enc_param_value(const char *value, int code, dbuff *out, int *fallback)
{
    if (fallback)
        *fallback = 0;
    if (!value)
        return WSP_CODEC_EINVAL;
    std::string v;
    bool may = false;
    const int rc = paramValue(trim(value), code, &v, &may);
    if (fallback)
        *fallback = may ? 1 : 0;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_enc_parameter(const char *text, dbuff *out, int versionIndex, const char *mediaType)
{
    if (versionIndex < 0 || versionIndex >= kVersions)
        return WSP_CODEC_EVERSION;
    std::string v;
    const int rc = text ? encParameter(text, &v, versionIndex, mediaType) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_enc_content_type(const char *text, dbuff *out, const char *version)
{
    const int index = versionIndexOf(version);
    if (index < 0)
        return WSP_CODEC_EVERSION;
    if (!text || trim(text).empty())
        return appendValue(out, std::string(1, '\0'));
    std::string v;
    const int rc = encMediaType(text, index, kContentTypeWork, &v);
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

char *wsp_split(char **cursor, const char *separator)
{
    if (!cursor || !*cursor || !**cursor || !separator || strlen(separator) != 1)
        return nullptr;
    const char sep = separator[0];
    char *start = *cursor;
    if (*start == sep)
        ++start;
    bool open = false;
    char *at = const_cast<char *>(outsideQuotes(start, [sep](const char *c) { return *c == sep; }, &open));
    if (open)
        return nullptr;
    if (*at) {
        *at = '\0';
        *cursor = at + 1;
    } else {
        *cursor = at;
    }
    return start;
}

const char *wsp_find_token(const char *text, const char *word)
{
    if (!text || !word || !*word)
        return nullptr;
    const size_t n = strlen(word);
    const char *at = outsideQuotes(text, [word, n](const char *c) { return strncmp(c, word, n) == 0; }, nullptr);
    return *at ? at : nullptr;
}

char *wsp_format_decimal(uint32_t value, char *end)
{
    if (!end)
        return nullptr;
    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

const char *wsp_enc_version_text(int version)
{
    return version >= 1 && version <= kVersions ? kVersionNames[version - 1] : nullptr;
}

int wsp_enc_version_number(const char *text)
{
    return versionIndexOf(text) + 1;
}
