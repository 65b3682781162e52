/* User-agent profile headers. The default record holds what the device profile itself says; a
 * session's profile difference carries only the values that differ from it. */
#include "uaprof.h"

#include "stackfeatures.h"
#include "wap_types.h"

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
    if (sessionHeaders) {
        /* The last accept-language line of the session headers is the session's language. */
        std::string all(sessionHeaders);
        size_t pos = 0;
        while (pos < all.size()) {
            size_t eol = all.find('\n', pos);
            std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
            pos = eol == std::string::npos ? all.size() : eol + 1;
            size_t colon = line.find(':');
            if (colon == std::string::npos || strncasecmp(line.c_str(), "accept-language", colon) != 0 || colon != 15)
                continue;
            std::string v = line.substr(colon + 1);
            size_t cr = v.find('\r');
            if (cr != std::string::npos)
                v.erase(cr);
            size_t lead = v.find_first_not_of(" \t");
            g.session.values[0] = lead == std::string::npos ? std::string() : v.substr(lead);
        }
    }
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
