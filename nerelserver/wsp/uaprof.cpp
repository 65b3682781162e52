/* User-agent profile headers. The default record holds what the device profile itself says; a
 * session's profile difference carries only the values that differ from it. */
#include "uaprof.h"

#include "base64.h"
#include "crypto_digest.h"
#include "stackfeatures.h"
#include "trim.h"
#include "wap_types.h"

#include <algorithm>
#include <mutex>
#include <string.h>
#include <strings.h>
#include <vector>

namespace {
struct Attr {
    uint8_t code;
    const char *name;
    uint8_t page, tag; /* page 0: a literal tag with the inline name */
    bool collection;
};
const Attr kAttrs[UAP_SLOTS] = {
    {0x23, "prf:CcppAccept-Language", 4, 0x15, true},
    {0x2E, "prf:RecipientAppAgent", 1, 0x29, false},
    {0x3C, "prf:CurrentBearerService", 1, 0x2C, false},
    {0xAA, "prf:MmsMaxMessageSize", 0, 0, false},
};
const char *const kDefaults[UAP_SLOTS] = {"en", "BrowserUA", "GSM_GPRS_IPV4", "100000"};

struct Bearer {
    uint32_t code;
    const char *name;
};
const Bearer kBearers[] = {{0xF8, "GSM_CSD_IPV4"},      {0xF9, "GSM_CSD_IPV4"},       {0x0A, "GSM_CSD_IPV4"},
                           {0x0B, "GSM_GPRS_IPV4"},     {0xFA, "GSM_GPRS_IPV4"},      {0xFB, "GSM_GPRS_IPV4"},
                           {0x03, "GSM_SMS_MSISDN"},    {0x05, "IS_195_CDMA_SMS"},    {0x06, "IS_195_CDMA_CSD"},
                           {0xFD, "IS_195_CDMA_CSD"},   {0x07, "IS_195_CDMA_PACKET"}, {0xFC, "IS_195_CDMA_PACKET"},
                           {0xFE, "IDEN_PACKET_IPV4"}};

struct State {
    std::mutex lock;
    uap_Record defaults, session;
    const char *bearer = "GSM_CSD_IPV4";
    std::string client;
} g;

const char *componentOf(uint8_t code, uint8_t *token)
{
    static const char *const names[] = {"HardwarePlatform", "SoftwarePlatform", "NetworkCharacteristics",
                                        "WapCharacteristics", "BrowserUA", "PushCharacteristics",
                                        "MMSCharacteristics"};
    static const uint8_t bounds[] = {29, 59, 79, 109, 139, 169, 199};
    for (int i = 0; i < 7; ++i)
        if (code <= bounds[i]) {
            *token = i < 6 ? (uint8_t)(0x06 + i) : 0;
            return names[i];
        }
    *token = 0;
    return "";
}

void inlineString(std::string *out, const std::string &s)
{
    out->push_back(0x03);
    *out += s;
    out->push_back('\0');
}

/* The value of the last "accept-language" line of a header text, blanks around it trimmed (so a
 * request naming the session's language compares equal to it). false when no line names it. */
bool acceptLanguage(const std::string &all, std::string *value)
{
    bool found = false;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        size_t colon = line.find(':');
        if (colon != 15 || strncasecmp(line.c_str(), "accept-language", colon) != 0)
            continue;
        std::string v = line.substr(colon + 1);
        size_t cr = v.find('\r');
        if (cr != std::string::npos)
            v.erase(cr);
        *value = Plat_trimmed(v, PLAT_BLANKS_LWS);
        found = true;
    }
    return found;
}

void complete(uap_Record *rec)
{
    if (g.client == "WYVO2.0")
        rec->values[1] = "BrowserUA";
    else if (g.client == "ZAV")
        rec->values[1] = "MmsCharacteristics";
    rec->values[2] = g.bearer;
    if (g.client == "ZAV" && rec->values[3].empty()) {
        uint32_t limit = 0;
        if (device_Get_MmsSizeLimit(&limit) == 1 && limit)
            rec->values[3] = std::to_string(limit);
    }
}
} // namespace

int UAP_initialize(void)
{
    std::lock_guard<std::mutex> l(g.lock);
    g.defaults = uap_Record();
    g.session = uap_Record();
    for (int i = 0; i < UAP_SLOTS; ++i)
        g.defaults.values[i] = kDefaults[i];
    return 1;
}

void UAP_set_bearer(uint32_t bearer)
{
    std::lock_guard<std::mutex> l(g.lock);
    for (const Bearer &b : kBearers)
        if (b.code == bearer)
            g.bearer = b.name;
}

void UAP_set_clientName(const char *name)
{
    std::lock_guard<std::mutex> l(g.lock);
    g.client = name ? name : "";
}

int UAP_normalise_url(const std::string &textIn, std::string *url)
{
    std::string text = textIn;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t lead = text.find_first_not_of(" \t");
    text = lead == std::string::npos ? std::string() : text.substr(lead);
    if (text.empty() || text.size() > UAP_URL_MAX)
        return 0;
    size_t sep = text.find("://");
    if (sep != std::string::npos) {
        /* The profile server is reached over plain HTTP only; the URL's case stays as written. */
        if (sep != 4 || strncasecmp(text.c_str(), "http", 4) != 0)
            return 0;
        *url = text;
        return 1;
    }
    if (text.size() > UAP_URL_MAX - 7)
        return 0;
    *url = "http://" + text;
    return 1;
}

int UAP_read_profile_url(uap_Record *rec)
{
    if (!rec)
        return 0;
    char *text = nullptr;
    if (!device_Get_UAProfUrl(&text) || !text)
        return 0;
    std::string content(text);
    device_Mem_free(text);
    size_t nl = content.find('\n');
    std::string first = nl == std::string::npos ? content : content.substr(0, nl);
    return UAP_normalise_url(first, &rec->url);
}

std::string UAP_wbxml_diff(const uap_Record &rec)
{
    std::string out;
    /* Prologue: WBXML 1.3, public id 1, US-ASCII, no string table; rdf:RDF with its namespaces and
     * the top rdf:Description. */
    out += std::string("\x03\x01\x03\x00\xC5\x10\x87", 7);
    inlineString(&out, "www");
    out.push_back((char)0x8E);
    inlineString(&out, "1999/02/22-rdf-syntax-ns#");
    out += std::string("\x0F\x87", 2);
    inlineString(&out, "www");
    out.push_back((char)0x8E);
    inlineString(&out, "tech/profiles/UAPROF/ccppschema-20021113#");
    out += std::string("\xC6\x05", 2);
    inlineString(&out, "KELVO-Profile");
    out.push_back('\0');
    std::string body;
    const char *open = nullptr;
    int page = 1;
    for (int i = 0; i < UAP_SLOTS; ++i) {
        if (rec.values[i].empty())
            continue;
        const Attr &a = kAttrs[i];
        uint8_t token = 0;
        const char *component = componentOf(a.code, &token);
        if (!open || strcmp(open, component) != 0) {
            if (open)
                body += std::string("\x01\x01", 2);
            body += std::string("\x4C\xC6\x05", 3);
            inlineString(&body, component);
            if (token) {
                body += std::string("\x8B\x05", 2);
                body.push_back((char)token);
            } else {
                /* A component without a value token names its type as an inline string. */
                body += std::string("\x8B\x05", 2);
                inlineString(&body, std::string("prf:") + component);
            }
            open = component;
        }
        if (a.page && (i == 0 || a.page != page)) {
            body.push_back('\0');
            body.push_back((char)a.page);
            page = a.page;
        }
        if (a.page) {
            body.push_back((char)(a.tag | 0x40));
        } else {
            body += std::string("\x44", 1);
            inlineString(&body, a.name);
        }
        if (page > 3) {
            body += std::string("\x00\x01", 2);
            page = 1;
        }
        if (a.collection) {
            body.push_back((char)(0x09 | 0x40));
            std::string v = rec.values[i];
            size_t pos = 0;
            while (pos <= v.size()) {
                size_t comma = v.find(',', pos);
                std::string item = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (!item.empty()) {
                    body.push_back((char)(0x0A | 0x40));
                    inlineString(&body, item);
                    body.push_back('\x01');
                }
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
            body += std::string("\x01\x01", 2);
        } else {
            inlineString(&body, rec.values[i]);
            body.push_back('\x01');
        }
    }
    if (body.empty())
        return std::string();
    return out + body + std::string("\x01\x01\x01\x01", 4);
}

int UAP_build_session_headers(const char *sessionHeaders, std::string *urlOut, std::string *diffOut)
{
    if (!urlOut || !diffOut)
        return 0;
    urlOut->clear();
    diffOut->clear();
    std::lock_guard<std::mutex> l(g.lock);
    /* The last accept-language line of the session headers is the session's language. */
    if (sessionHeaders)
        acceptLanguage(sessionHeaders, &g.session.values[0]);
    complete(&g.session);
    if (!UAP_read_profile_url(&g.session))
        return 0;
    uap_Record work;
    work.url = g.session.url;
    for (int i = 0; i < UAP_SLOTS; ++i) {
        const std::string &v = g.session.values[i];
        if (!v.empty() && v.size() <= UAP_VALUE_MAX && v != g.defaults.values[i])
            work.values[i] = v;
    }
    *urlOut = work.url + "\n";
    if (device_Feature_ProfileDiff())
        *diffOut = UAP_wbxml_diff(work);
    return 1;
}

namespace {
const char kUaprofNs[] = "http://www.openmobilealliance.org/tech/profiles/UAPROF/ccppschema-20021113#";
const char kMmsNs[] = "http://www.wapforum.org/profiles/MMS/ccppschema-20010111#";

/* Values come from the request; markup in them must stay text. */
std::string xmlText(const std::string &v)
{
    std::string out;
    for (char ch : v) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out.push_back(ch);
        }
    }
    return out;
}

std::string textDiff(const uap_Record &rec)
{
    std::string out = "x-wap-profile-diff:1;<?xml version=\"1.0\"?>"
                      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:prf=\"";
    out += kUaprofNs;
    out += "\"><rdf:Description rdf:ID= \"KELVO-Profile\">";
    const char *open = nullptr;
    for (int i = 0; i < UAP_SLOTS; ++i) {
        if (rec.values[i].empty())
            continue;
        uint8_t token = 0;
        const char *component = componentOf(kAttrs[i].code, &token);
        if (!open || strcmp(open, component) != 0) {
            if (open)
                out += "</rdf:Description></prf:component>";
            out += std::string("<prf:component><rdf:Description ID =\"") + component + "\"><rdf:type rdf:resource=\"" +
                   (strcmp(component, "MMSCharacteristics") == 0 ? kMmsNs : kUaprofNs) + component + "\"/>";
            open = component;
        }
        out += std::string("<") + kAttrs[i].name + ">";
        if (kAttrs[i].collection) {
            out += "<rdf:Seq>";
            const std::string &v = rec.values[i];
            size_t pos = 0;
            for (;;) {
                size_t comma = v.find(',', pos);
                std::string item = v.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
                if (!item.empty())
                    out += "<rdf:li>" + xmlText(item) + "</rdf:li>";
                if (comma == std::string::npos)
                    break;
                pos = comma + 1;
            }
            out += "</rdf:Seq>";
        } else {
            out += xmlText(rec.values[i]);
        }
        out += std::string("</") + kAttrs[i].name + ">";
    }
    out += "</rdf:Description></prf:component></rdf:Description></rdf:RDF>\n";
    return out;
}

/* The profile line names its difference by the difference's digest. The raw 16 octets could hold a
 * quote or a line feed and break the header, so they go in Base64. */
std::string digestBase64(const std::string &text)
{
    crypto_md5_ctx ctx;
    crypto_md5_init(&ctx);
    for (size_t pos = 0; pos < text.size(); pos += 0x8000) {
        size_t n = std::min<size_t>(0x8000, text.size() - pos);
        crypto_block block = {(uint16_t)n, reinterpret_cast<const uint8_t *>(text.data() + pos)};
        crypto_md5_update(&ctx, &block);
    }
    uint8_t md[16];
    crypto_md5_final(&ctx, md);
    char out[Plat_base64EncodedLength(sizeof md)];
    return std::string(out, Plat_base64Encode(md, sizeof md, out));
}

/* The request's flagged values, one line each in the order of their bits: slot 0 and slot 3. */
bool requestValues(const uap_RequestProfile &p, uap_Record *rec)
{
    size_t pos = 0;
    const std::string &all = p.values;
    const struct {
        uint32_t bit;
        int slot;
    } order[] = {{UAP_REQ_LANGUAGE, 0}, {UAP_REQ_MMS_SIZE, 3}};
    for (const auto &o : order) {
        if (!(p.flags & o.bit))
            continue;
        if (pos >= all.size())
            return false; /* flagged but not given */
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > UAP_VALUE_MAX)
            return false;
        rec->values[o.slot] = line;
    }
    return true;
}

/* Slots of b that differ from the reference go into a; with clearEqual, a slot b shares with the
 * reference is taken out of a. */
void mergeDiffering(const uap_Record &b, const uap_Record &ref, bool clearEqual, uap_Record *a)
{
    for (int i = 0; i < UAP_SLOTS; ++i) {
        if (b.values[i].empty())
            continue;
        if (ref.values[i].empty() || b.values[i] != ref.values[i])
            a->values[i] = b.values[i];
        else if (clearEqual)
            a->values[i].clear();
    }
}
} // namespace

int UAP_build_request_headers(int mode, const uap_RequestProfile *profile, const char *requestHeaders,
                              uap_HeaderOutput *headerOut, std::string *textOut)
{
    if (headerOut)
        *headerOut = uap_HeaderOutput();
    if (textOut)
        textOut->clear();
    if ((!headerOut && !textOut) || (mode != 0 && mode != 1))
        return 0;
    std::lock_guard<std::mutex> l(g.lock);
    if (g.defaults.url.empty() && !UAP_read_profile_url(&g.defaults))
        return 0;

    std::string language;
    bool hasLanguage = profile && (profile->flags & UAP_REQ_ACCEPT_LANGUAGE) && requestHeaders &&
                       acceptLanguage(requestHeaders, &language);
    if (language.size() > UAP_VALUE_MAX)
        return 0;
    bool hasProfile = profile && (!profile->url.empty() || (profile->flags & (UAP_REQ_LANGUAGE | UAP_REQ_MMS_SIZE)));

    uap_Record a, b;
    if (hasProfile) {
        std::string first = profile->url.substr(0, profile->url.find('\n'));
        if (!first.empty() && !UAP_normalise_url(first, &a.url))
            return 0;
        if (!requestValues(*profile, &a))
            return 0;
    }
    if (hasLanguage) {
        /* The request's own header and its profile information must name the same language. */
        if (!a.values[0].empty() && !language.empty() && a.values[0] != language)
            return 0;
        if (a.values[0].empty())
            a.values[0] = language;
    }
    const uap_Record &ref = mode == 0 ? g.defaults : g.session;
    if (mode == 0) {
        if (a.url.empty())
            a.url = g.defaults.url;
        /* Against the defaults, the request's values count like the client's own. */
        b.values[0] = a.values[0];
        b.values[3] = a.values[3];
        a.values[0].clear();
        a.values[3].clear();
        complete(&b);
        mergeDiffering(b, ref, true, &a);
    } else {
        if (a.url == g.session.url)
            a.url.clear();
        for (int i = 0; i < UAP_SLOTS; ++i)
            if (!a.values[i].empty() && a.values[i] == g.session.values[i])
                a.values[i].clear();
        complete(&b);
        mergeDiffering(b, ref, false, &a);
    }

    bool hasSlot = false;
    for (const std::string &v : a.values)
        hasSlot = hasSlot || !v.empty();
    bool diff = hasSlot && device_Feature_ProfileDiff();
    if (headerOut) {
        if (!a.url.empty())
            headerOut->url = a.url + "\n";
        if (diff)
            headerOut->diff = UAP_wbxml_diff(a);
    }
    if (textOut) {
        /* A difference only means something beside the profile it applies to. */
        std::string url = !a.url.empty() ? a.url : !diff ? std::string() : !ref.url.empty() ? ref.url : g.defaults.url;
        if (!url.empty()) {
            std::string line = "x-wap-profile:\"" + url + "\"";
            if (diff) {
                std::string text = textDiff(a);
                *textOut = line + ",\"1-" + digestBase64(text) + "\"\n" + text;
            } else {
                *textOut = line + "\n";
            }
        }
    }
    return 1;
}
