#include "wspcodes.h"

#include <ctype.h>
#include <string>
#include <strings.h>

namespace {

const char *const kHeaderNames[WSPCODES_HEADER_NAMES] = {
    "Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Accept-Ranges", "Age", "Allow",
    "Authorization", "Cache-Control", "Connection", "Content-Base", "Content-Encoding", "Content-Language",
    "Content-Length", "Content-Location", "Content-MD5", "Content-Range", "Content-Type", "Date", "Etag",
    "Expires", "From", "Host", "If-Modified-Since", "If-Match", "If-None-Match", "If-Range",
    "If-Unmodified-Since", "Location", "Last-Modified", "Max-Forwards", "Pragma", "Proxy-Authenticate",
    "Proxy-Authorization", "Public", "Range", "Referer", "Retry-After", "Server", "Transfer-Encoding",
    "Upgrade", "User-Agent", "Vary", "Via", "Warning", "WWW-Authenticate", "Content-Disposition",
    "X-Wap-Application-Id", "X-Wap-Content-URI", "X-Wap-Initiator-URI", "Accept-Application",
    "Bearer-Indication", "Push-Flag", "Profile", "Profile-Diff", "Profile-Warning", "Expect", "TE", "Trailer",
    "Accept-Charset", "Accept-Encoding", "Cache-Control", "Content-Range", "X-Wap-Tod", "Content-ID",
    "Set-Cookie", "Cookie", "Encoding-Version", "Profile-Warning", "Content-Disposition", "X-WAP-Security",
    "Cache-Control"};

struct CodeText {
    uint32_t code;
    const char *text;
};

// Codes 0x00-0x4B carry their row number; the registered codes above them follow in order.
const CodeText kContentTypes[] = {
    {0x00, "*/*"}, {0x01, "text/*"}, {0x02, "text/html"}, {0x03, "text/plain"}, {0x04, "text/x-hdml"},
    {0x05, "text/x-ttml"}, {0x06, "text/x-vcalendar"}, {0x07, "text/x-vcard"}, {0x08, "text/vnd.wap.wml"},
    {0x09, "text/vnd.wap.wmlscript"}, {0x0A, "application/vnd.wap.catc"}, {0x0B, "multipart/*"},
    {0x0C, "multipart/mixed"}, {0x0D, "multipart/form-data"}, {0x0E, "multipart/byteranges"},
    {0x0F, "multipart/alternative"}, {0x10, "application/*"}, {0x11, "application/java-vm"},
    {0x12, "application/x-www-form-urlencoded"}, {0x13, "application/x-hdmlc"},
    {0x14, "application/vnd.wap.wmlc"}, {0x15, "application/vnd.wap.wmlscriptc"},
    {0x16, "application/vnd.wap.wsic"}, {0x17, "application/vnd.wap.uaprof"},
    {0x18, "application/vnd.wap.wtls-ca-certificate"}, {0x19, "application/vnd.wap.wtls-user-certificate"},
    {0x1A, "application/x-x509-ca-cert"}, {0x1B, "application/x-x509-user-cert"}, {0x1C, "image/*"},
    {0x1D, "image/gif"}, {0x1E, "image/jpeg"}, {0x1F, "image/tiff"}, {0x20, "image/png"},
    {0x21, "image/vnd.wap.wbmp"}, {0x22, "application/vnd.wap.multipart.*"},
    {0x23, "application/vnd.wap.multipart.mixed"}, {0x24, "application/vnd.wap.multipart.form-data"},
    {0x25, "application/vnd.wap.multipart.byteranges"}, {0x26, "application/vnd.wap.multipart.alternative"},
    {0x27, "application/xml"}, {0x28, "text/xml"}, {0x29, "application/vnd.wap.wbxml"},
    {0x2A, "application/x-x968-cross-cert"}, {0x2B, "application/x-x968-ca-cert"},
    {0x2C, "application/x-x968-user-cert"}, {0x2D, "text/vnd.wap.si"}, {0x2E, "application/vnd.wap.sic"},
    {0x2F, "text/vnd.wap.sl"}, {0x30, "application/vnd.wap.slc"}, {0x31, "text/vnd.wap.co"},
    {0x32, "application/vnd.wap.coc"}, {0x33, "application/vnd.wap.multipart.related"},
    {0x34, "application/vnd.wap.sia"}, {0x35, "text/vnd.wap.connectivity-xml"},
    {0x36, "application/vnd.wap.connectivity-wbxml"}, {0x37, "application/pkcs7-mime"},
    {0x38, "application/vnd.wap.hashed-certifiate"}, {0x39, "application/vnd.wap.signed-certificate"},
    {0x3A, "application/vnd.wap.cert-response"}, {0x3B, "application/xhtml+xml"},
    {0x3C, "application/wml+xml"}, {0x3D, "text/css"}, {0x3E, "application/vnd.wap.mms-message"},
    {0x3F, "application/vnd.wap.rollover-certificate"}, {0x40, "application/vnd.wap.locc+wbxml"},
    {0x41, "application/vnd.wap.loc+xml"}, {0x42, "application/vnd.syncml.dm+wbxml"},
    {0x43, "application/vnd.syncml.dm+xml"}, {0x44, "application/vnd.syncml.notification"},
    {0x45, "application/vnd.wap.xhtml+xml"}, {0x46, "application/vnd.wv.csp.cir"},
    {0x47, "application/vnd.oma.dd+xml"}, {0x48, "application/vnd.oma.drm.message"},
    {0x49, "application/vnd.oma.drm.content"}, {0x4A, "application/vnd.oma.drm.rights+xml"},
    {0x4B, "application/vnd.oma.drm.rights+wbxml"}, {0x7F, "application/x-agps"},
    {0x201, "application/vnd.uplanet.cacheop-wbxml"}, {0x202, "application/vnd.uplanet.signal"},
    {0x203, "application/vnd.uplanet.alert-wbxml"}, {0x204, "application/vnd.uplanet.list-wbxml"},
    {0x205, "application/vnd.uplanet.listcmd-wbxml"}, {0x206, "application/vnd.uplanet.channel-wbxml"},
    {0x207, "application/vnd.uplanet.provisioning-status-uri"}, {0x208, "x-wap.multipart/vnd.uplanet.header-set"},
    {0x209, "application/vnd.uplanet.bearer-choice-wbxml"}, {0x20A, "application/vnd.phonecom.mmc-wbxml"},
    {0x20B, "application/vnd.nokia.syncset+wbxml"}, {0x304, "text/vnd.wap.emn+xml"},
    {0x30A, "application/vnd.wap.emn+wbxml"}};

const char *const kApplicationIds[] = {
    "x-wap-application:*", "x-wap-application:push.sia", "x-wap-application:wml.ua",
    "x-wap-application:wta.ua", "x-wap-application:mms.ua", "x-wap-application:push.syncml",
    "x-wap-application:loc.ua", "x-wap-application:syncml.dm", "x-wap-application:drm.ua",
    "x-wap-application:emn.ua", "x-wap-application:wv.ua"};

template <size_t N>
int codeOf(const char *const (&table)[N], const char *text)
{
    if (!text)
        return -1;
    for (size_t i = 0; i < N; ++i)
        if (strcasecmp(table[i], text) == 0)
            return (int)i;
    return -1;
}

} // namespace

const char *WspCodes_headerName(uint32_t code)
{
    return code < WSPCODES_HEADER_NAMES ? kHeaderNames[code] : nullptr;
}

const char *WspCodes_headerNameLower(uint32_t code)
{
    // Made once from the one table; a function-local static is initialised safely on any thread.
    static const struct Lower {
        std::string names[WSPCODES_HEADER_NAMES];
        Lower()
        {
            for (int i = 0; i < WSPCODES_HEADER_NAMES; ++i)
                for (const char *p = kHeaderNames[i]; *p; ++p)
                    names[i].push_back((char)tolower((unsigned char)*p));
        }
    } lower;
    return code < WSPCODES_HEADER_NAMES ? lower.names[code].c_str() : nullptr;
}

int WspCodes_headerCode(const char *name)
{
    return codeOf(kHeaderNames, name);
}

const char *WspCodes_contentType(uint32_t code)
{
    if (code <= 0x4B)
        return kContentTypes[code].text;
    for (const CodeText &row : kContentTypes)
        if (row.code == code)
            return row.text;
    return nullptr;
}

int WspCodes_contentTypeCode(const char *text)
{
    if (!text)
        return -1;
    for (const CodeText &row : kContentTypes)
        if (strcasecmp(row.text, text) == 0)
            return (int)row.code;
    return -1;
}

const char *WspCodes_applicationId(uint32_t code)
{
    return code < sizeof kApplicationIds / sizeof kApplicationIds[0] ? kApplicationIds[code] : nullptr;
}

int WspCodes_applicationIdCode(const char *text)
{
    return codeOf(kApplicationIds, text);
}
