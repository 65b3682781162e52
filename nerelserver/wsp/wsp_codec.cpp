/* WSP primitives, tables and header blocks. Everything here is pure: no state, no allocation but
 * the caller's strings. */
#include "wsp_codec.h"
#include "hexdigit.h"

#include "wap_types.h"
#include "wspcodes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

namespace {
struct CodeText {
    uint32_t code;
    const char *text;
};

const CodeText kStatus[] = {
    {0x10, "100"}, {0x11, "101"}, {0x20, "200"}, {0x21, "201"}, {0x22, "202"}, {0x23, "203"}, {0x24, "204"},
    {0x25, "205"}, {0x26, "206"}, {0x30, "300"}, {0x31, "301"}, {0x32, "302"}, {0x33, "303"}, {0x34, "304"},
    {0x35, "305"}, {0x37, "307"}, {0x40, "400"}, {0x41, "401"}, {0x42, "402"}, {0x43, "403"}, {0x44, "404"},
    {0x45, "405"}, {0x46, "406"}, {0x47, "407"}, {0x48, "408"}, {0x49, "409"}, {0x4A, "410"}, {0x4B, "411"},
    {0x4C, "412"}, {0x4D, "413"}, {0x4E, "414"}, {0x4F, "415"}, {0x50, "416"}, {0x51, "417"}, {0x60, "500"},
    {0x61, "501"}, {0x62, "502"}, {0x63, "503"}, {0x64, "504"}, {0x65, "505"}};

/* A Post's content type is encoded in an area of 160 octets and may take at most 143 of them. */
enum { kContentTypeArea = 160, kContentTypeMax = 143 };
/* Media codes below this are row numbers, written as Short-integers; the registered codes a
 * Short-integer may carry end at the second. */
enum { kNumberedMediaRows = 0x40, kLastShortMedia = 0x52 };

/* A Connect begins with its type and the protocol version. */
const char kConnectHead[2] = {(char)WSP_PDU_CONNECT, (char)WSP_PDU_VERSION_1_0};
const char *const kLongCodeMedia = "application/vnd.phonecom.mmc-wbxml";

/* Value-length: Short-length (0-30) or 31 followed by a uintvar; bounded by the bytes present. */
int getValueLength(wsp_cursor *c, uint32_t *len)
{
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    uint8_t b = *c->p;
    if (b > WSP_LENGTH_QUOTE)
        return WSP_CODEC_EFORMAT;
    ++c->p;
    if (b == WSP_LENGTH_QUOTE) {
        int r = wsp_get_uintvar(c, len);
        if (r != WSP_CODEC_OK)
            return r;
    } else {
        *len = b;
    }
    return *len <= (size_t)(c->end - c->p) ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}


/* A Short-integer media code: a numbered or registered row. A code of the registered range
 * 0x40-0x52 that no row carries reads as no type, so that the rest of the PDU is still taken. */
int shortMedia(uint8_t code, std::string *type)
{
    const char *t = wsp_content_type_text(code);
    if (t)
        *type = t;
    else if (code >= kNumberedMediaRows && code <= kLastShortMedia)
        type->clear();
    else
        return WSP_CODEC_EFORMAT;
    return WSP_CODEC_OK;
}

std::string capabilities(uint32_t clientSdu, uint32_t serverSdu)
{
    std::string caps;
    const uint32_t sizes[2] = {clientSdu, serverSdu};
    for (int id = 0; id < 2; ++id) {
        if (!sizes[id])
            continue;
        std::string cap(1, (char)(WSP_SHORT_INT | id));
        wsp_put_uintvar(sizes[id], &cap);
        wsp_put_uintvar((uint32_t)cap.size(), &caps);
        caps += cap;
    }
    return caps;
}
} // namespace

int wsp_put_uintvar(uint32_t value, std::string *out)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    char tmp[5];
    int n = 0;
    do {
        tmp[n++] = (char)(value & WSP_UINTVAR_BITS);
        value >>= 7;
    } while (value);
    for (int i = n - 1; i >= 0; --i)
        out->push_back((char)(tmp[i] | (i ? WSP_UINTVAR_MORE : 0)));
    return WSP_CODEC_OK;
}

int wsp_get_uintvar(wsp_cursor *c, uint32_t *value)
{
    if (!c || !value || c->p >= c->end)
        return WSP_CODEC_EINVAL;
    /* A leading 0x80 pads the number: refused, as are more than five octets and 33-bit values. */
    if (*c->p == WSP_UINTVAR_MORE)
        return WSP_CODEC_EFORMAT;
    uint64_t v = 0;
    for (int i = 0; i < 5 && c->p < c->end; ++i) {
        uint8_t b = *c->p++;
        v = (v << 7) | (b & WSP_UINTVAR_BITS);
        if (!(b & WSP_UINTVAR_MORE)) {
            if (v > 0xFFFFFFFFu)
                return WSP_CODEC_EFORMAT;
            *value = (uint32_t)v;
            return WSP_CODEC_OK;
        }
    }
    return WSP_CODEC_EFORMAT;
}

int wsp_put_long_int(uint32_t value, std::string *out)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    int n = value > 0xFFFFFF ? 4 : value > 0xFFFF ? 3 : value > 0xFF ? 2 : 1;
    out->push_back((char)n);
    for (int i = n - 1; i >= 0; --i)
        out->push_back((char)(value >> (8 * i)));
    return WSP_CODEC_OK;
}

int wsp_get_long_int(wsp_cursor *c, uint32_t *value)
{
    if (!c || !value || c->p >= c->end)
        return WSP_CODEC_EINVAL;
    uint8_t n = *c->p;
    if (n < 1 || n > 4 || (size_t)(c->end - c->p) < (size_t)n + 1)
        return WSP_CODEC_EFORMAT;
    ++c->p;
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | *c->p++;
    *value = v;
    return WSP_CODEC_OK;
}

int wsp_get_integer(wsp_cursor *c, uint32_t *value)
{
    if (!c || !value || c->p >= c->end)
        return WSP_CODEC_EINVAL;
    if (*c->p >= WSP_SHORT_INT) {
        *value = *c->p++ & WSP_SHORT_INT_BITS;
        return WSP_CODEC_OK;
    }
    return wsp_get_long_int(c, value);
}

int wsp_get_integer_text(wsp_cursor *c, std::string *text)
{
    if (!c || !text)
        return WSP_CODEC_EINVAL;
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    const uint8_t first = *c->p;
    if (first >= WSP_SHORT_INT) {
        *text = std::to_string(first & WSP_SHORT_INT_BITS);
        ++c->p;
        return WSP_CODEC_OK;
    }
    if (first > WSP_SHORT_LENGTH_MAX || (size_t)(c->end - c->p) < (size_t)first + 1)
        return WSP_CODEC_EFORMAT;
    const uint8_t *v = c->p + 1;
    if (first <= 4) {
        uint32_t n = 0;
        for (int i = 0; i < first; ++i)
            n = (n << 8) | v[i];
        *text = std::to_string(n);
    } else {
        /* Wider than the 32 bits a number is kept in: shown octet by octet instead of cut. */
        std::string t = "0X";
        for (int i = 0; i < first; ++i) {
            t += Plat_hexChar(v[i] >> 4);
            t += Plat_hexChar(v[i]);
        }
        *text = t;
    }
    c->p = v + first;
    return WSP_CODEC_OK;
}

int wsp_get_text(wsp_cursor *c, std::string *text)
{
    if (!c || !text || c->p >= c->end)
        return WSP_CODEC_EINVAL;
    const uint8_t *z = static_cast<const uint8_t *>(memchr(c->p, 0, (size_t)(c->end - c->p)));
    if (!z)
        return WSP_CODEC_EFORMAT;
    const uint8_t *s = c->p;
    if (*s == WSP_QUOTE)
        ++s;
    if (z - s > WSP_TEXT_MAX)
        return WSP_CODEC_EFULL;
    text->assign(reinterpret_cast<const char *>(s), (size_t)(z - s));
    c->p = z + 1;
    return WSP_CODEC_OK;
}

/* The stack spells the name of Profile-Diff with an underscore; every other name is the shared
 * table's in lower case. */
const char *wsp_field_name(uint8_t code)
{
    return code == WSP_FIELD_PROFILE_DIFF ? "profile_diff" : WspCodes_headerNameLower(code);
}

int wsp_field_code(const char *name)
{
    if (name && strcasecmp(name, "profile_diff") == 0)
        return WSP_FIELD_PROFILE_DIFF;
    /* The first code of a repeated name is the one every gateway version knows. */
    return WspCodes_headerCode(name);
}

const char *wsp_content_type_text(uint32_t code)
{
    return WspCodes_contentType(code);
}

int wsp_content_type_code(const char *text)
{
    return WspCodes_contentTypeCode(text);
}

int wsp_status_to_http(uint8_t octet)
{
    for (const CodeText &row : kStatus)
        if (row.code == octet)
            return atoi(row.text);
    return octet;
}

int wsp_status_from_http(int status, uint8_t *octet)
{
    for (const CodeText &row : kStatus)
        if (atoi(row.text) == status) {
            *octet = (uint8_t)row.code;
            return WSP_CODEC_OK;
        }
    return WSP_CODEC_EFORMAT;
}

int wsp_dec_content_type(wsp_cursor *c, std::string *text)
{
    if (!c || !text || c->p >= c->end)
        return WSP_CODEC_EINVAL;
    uint8_t b = *c->p;
    if (b >= WSP_SHORT_INT) {
        std::string type;
        if (shortMedia(b & WSP_SHORT_INT_BITS, &type) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        ++c->p;
        *text = type;
        return WSP_CODEC_OK;
    }
    if (b >= WSP_TEXT_FIRST)
        return wsp_get_text(c, text);
    uint32_t len = 0;
    int r = getValueLength(c, &len);
    if (r != WSP_CODEC_OK)
        return r;
    if (len == 0) {
        /* An empty general form: the single 0 octet a Post without a content type carries. */
        text->clear();
        return WSP_CODEC_OK;
    }
    wsp_cursor v = {c->p, c->p + len};
    c->p += len;
    std::string type;
    if (*v.p >= WSP_SHORT_INT) {
        if (shortMedia(*v.p & WSP_SHORT_INT_BITS, &type) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        ++v.p;
    } else if (*v.p >= WSP_TEXT_FIRST) {
        if (wsp_get_text(&v, &type) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        /* A Long-integer media code names one of the registered types beyond the 64 numbered
         * rows; one that no such row carries is read as the type gateways sent in this form. */
        uint32_t code = 0;
        if (wsp_get_long_int(&v, &code) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        const char *t = code >= kNumberedMediaRows ? wsp_content_type_text(code) : nullptr;
        type = t ? t : kLongCodeMedia;
    }
    std::string params;
    if (wsp_dec_parameters(&v, &params) == WSP_CODEC_OK)
        type += params;
    *text = type;
    return WSP_CODEC_OK;
}

int wsp_build_connect(uint32_t clientSdu, uint32_t serverSdu, const std::string &headers, std::string *out)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    std::string caps = capabilities(clientSdu, serverSdu);
    out->assign(kConnectHead, sizeof kConnectHead);
    wsp_put_uintvar((uint32_t)caps.size(), out);
    wsp_put_uintvar((uint32_t)headers.size(), out);
    *out += caps + headers;
    return WSP_CODEC_OK;
}

int wsp_build_connect(const wsp_capabilities *caps, const std::string &headers, std::string *out)
{
    if (!caps || !out)
        return WSP_CODEC_EINVAL;
    std::string field;
    int rc = wsp_enc_capabilities(caps, &field);
    if (rc != WSP_CODEC_OK)
        return rc;
    out->assign(kConnectHead, sizeof kConnectHead);
    wsp_put_uintvar((uint32_t)field.size(), out);
    wsp_put_uintvar((uint32_t)headers.size(), out);
    *out += field + headers;
    return WSP_CODEC_OK;
}

int wsp_build_get(uint8_t method, const std::string &url, const std::string &headers, std::string *out)
{
    if (!out || url.empty() || method < WSP_PDU_GET || method > WSP_PDU_GET_LAST)
        return WSP_CODEC_EINVAL;
    out->assign(1, (char)method);
    wsp_put_uintvar((uint32_t)url.size(), out);
    *out += url + headers;
    return WSP_CODEC_OK;
}

int wsp_build_post(uint8_t method, const std::string &url, const std::string &contentType, const char *version,
                   const std::string &headers, const std::string &body, std::string *out)
{
    if (!out || url.empty() || method < WSP_PDU_POST || method > WSP_PDU_POST_LAST)
        return WSP_CODEC_EINVAL;
    uint8_t area[kContentTypeArea];
    dbuff ct;
    dbuff_init(&ct);
    ct.flags = DBUFF_CALLER_OWNED;
    ct.buff_start = area;
    ct.buff_length = sizeof area;
    const int rc = wsp_enc_content_type(contentType.c_str(), &ct, version);
    if (rc != WSP_CODEC_OK)
        return rc;
    if (ct.data_length > kContentTypeMax)
        return WSP_CODEC_EFORMAT;
    out->assign(1, (char)method);
    wsp_put_uintvar((uint32_t)url.size(), out);
    wsp_put_uintvar((uint32_t)(ct.data_length + headers.size()), out);
    *out += url;
    out->append(reinterpret_cast<const char *>(area), ct.data_length);
    *out += headers + body;
    return WSP_CODEC_OK;
}

int wsp_build_disconnect(uint32_t session, std::string *out)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    out->assign(1, (char)WSP_PDU_DISCONNECT);
    return wsp_put_uintvar(session, out);
}

int wsp_build_suspend(uint32_t session, std::string *out)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    out->assign(1, (char)WSP_PDU_SUSPEND);
    return wsp_put_uintvar(session, out);
}


int wsp_build_resume(uint32_t session, uint32_t clientSdu, uint32_t serverSdu, const std::string &headers,
                     std::string *out)
{
    if (!out)
        return WSP_CODEC_EINVAL;
    std::string caps = capabilities(clientSdu, serverSdu);
    out->assign(1, (char)WSP_PDU_RESUME);
    wsp_put_uintvar(session, out);
    wsp_put_uintvar((uint32_t)caps.size(), out);
    *out += caps + headers;
    return WSP_CODEC_OK;
}

namespace {
const int kRedirectAddressesMax = 10;
}

int wsp_parse_redirect(const uint8_t *data, size_t length, wsp_Redirect *out)
{
    if (!data || !out || length < 2)
        return WSP_CODEC_EINVAL;
    if (data[0] != WSP_PDU_REDIRECT)
        return WSP_CODEC_EFORMAT;
    out->permanent = (data[1] & WSP_REDIRECT_PERMANENT) != 0;
    out->reuse_security = (data[1] & WSP_REDIRECT_REUSE_SECURITY) != 0;
    out->addresses.clear();
    const uint8_t *p = data + 2, *end = data + length;
    for (int entries = 0; p < end; ++entries) {
        /* A redirect names a handful of gateways at most: a longer list is not a Redirect. */
        if (entries == kRedirectAddressesMax)
            return WSP_CODEC_EFORMAT;
        uint8_t head = *p++;
        size_t alen = head & WSP_ADDR_LEN_BITS;
        size_t need = alen + ((head & WSP_ADDR_BEARER_INCLUDED) ? 1 : 0) + ((head & WSP_ADDR_PORT_INCLUDED) ? 2 : 0);
        if ((size_t)(end - p) < need)
            return WSP_CODEC_EFORMAT;
        uint8_t bearer = WSP_BEARER_IPV4;
        if (head & WSP_ADDR_BEARER_INCLUDED)
            bearer = *p++;
        uint16_t port = WSP_PORT_CO;
        if (head & WSP_ADDR_PORT_INCLUDED) {
            port = (uint16_t)(p[0] << 8 | p[1]);
            p += 2;
        }
        /* Only IPv4 addresses are of use over this stack's UDP bearer; others are passed over. */
        if (bearer == WSP_BEARER_IPV4 && alen == 4) {
            char ip[20];
            snprintf(ip, sizeof ip, "%u.%u.%u.%u", p[0], p[1], p[2], p[3]);
            out->addresses.emplace_back(ip, port);
        }
        p += alen;
    }
    /* A list with no address of use here is still a Redirect: the session it ends fails for it. */
    return WSP_CODEC_OK;
}

int wsp_parse_connect_reply(const uint8_t *data, size_t length, const wsp_capabilities *current,
                            wsp_ConnectReply *out, int version)
{
    if (!data || !out || length < 1)
        return WSP_CODEC_EINVAL;
    if (data[0] != WSP_PDU_CONNECTREPLY)
        return WSP_CODEC_EFORMAT;
    wsp_cursor c = {data + 1, data + length};
    uint32_t session = 0, capLen = 0, hdrLen = 0;
    if (wsp_get_uintvar(&c, &session) != WSP_CODEC_OK || wsp_get_uintvar(&c, &capLen) != WSP_CODEC_OK ||
        wsp_get_uintvar(&c, &hdrLen) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    /* The two lengths must add up to exactly what is left. */
    if ((uint64_t)capLen + hdrLen != (uint64_t)(c.end - c.p))
        return WSP_CODEC_EFORMAT;
    wsp_capabilities caps;
    if (current) {
        caps = *current;
        caps.aliases = nullptr;
        caps.ext_methods = caps.code_pages = nullptr;
    } else {
        memset(&caps, 0, sizeof caps);
    }
    int rc = wsp_dec_capabilities(c.p, capLen, &caps);
    if (rc != WSP_CODEC_OK)
        return rc;
    std::string headers;
    rc = wsp_dec_hdr(c.p + capLen, hdrLen, &headers, version);
    if (rc != WSP_CODEC_OK) {
        wsp_free_capabilityLists(&caps);
        return rc;
    }
    out->session = session;
    out->caps = caps;
    out->client_sdu = caps.client_sdu;
    out->server_sdu = caps.server_sdu;
    out->headers = headers;
    return WSP_CODEC_OK;
}

int wsp_parse_connect_reply(const uint8_t *data, size_t length, wsp_ConnectReply *out)
{
    int rc = wsp_parse_connect_reply(data, length, nullptr, out);
    if (rc == WSP_CODEC_OK)
        wsp_free_capabilityLists(&out->caps);
    return rc;
}

namespace {
/* HeadersLen, content type, headers and where the body starts: the part a Reply and a Push share. */
int parseBodyParts(const uint8_t *data, wsp_cursor c, wsp_Reply *out, int version)
{
    uint32_t hdrLen = 0;
    if (wsp_get_uintvar(&c, &hdrLen) != WSP_CODEC_OK || hdrLen > (size_t)(c.end - c.p))
        return WSP_CODEC_EFORMAT;
    wsp_cursor h = {c.p, c.p + hdrLen};
    out->content_type.clear();
    out->headers.clear();
    if (hdrLen) {
        const uint8_t *type = h.p;
        int rc = wsp_dec_content_type(&h, &out->content_type);
        /* A well-known media code this phone's table does not name (Kannel writes
         * application/octet-stream as 0x5A): the headers and body are still whole, so the reply
         * is kept without a type rather than lost. */
        if (rc != WSP_CODEC_OK && h.p == type && (*type & WSP_SHORT_INT)) {
            ++h.p;
            out->content_type.clear();
            rc = WSP_CODEC_OK;
        }
        if (rc != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        /* A type whose text would break the header lines is left out, as an unknown code is. */
        if (out->content_type.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
            out->content_type.clear();
        if (wsp_dec_hdr(h.p, (size_t)(h.end - h.p), &out->headers, version) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    out->body_offset = (size_t)(c.p + hdrLen - data);
    return WSP_CODEC_OK;
}
} // namespace

int wsp_parse_reply(const uint8_t *data, size_t length, wsp_Reply *out, int version)
{
    if (!data || !out || length < 2)
        return WSP_CODEC_EINVAL;
    if (data[0] != WSP_PDU_REPLY)
        return WSP_CODEC_EFORMAT;
    out->status = wsp_status_to_http(data[1]);
    return parseBodyParts(data, wsp_cursor{data + 2, data + length}, out, version);
}

int wsp_parse_disconnect(const uint8_t *data, size_t length, uint32_t *session)
{
    if (!data || !session || length < 1)
        return WSP_CODEC_EINVAL;
    if (data[0] != WSP_PDU_DISCONNECT)
        return WSP_CODEC_EFORMAT;
    wsp_cursor c = {data + 1, data + length};
    uint32_t id = 0;
    if (wsp_get_uintvar(&c, &id) != WSP_CODEC_OK || c.p != c.end)
        return WSP_CODEC_EFORMAT;
    *session = id;
    return WSP_CODEC_OK;
}

int wsp_parse_push(const uint8_t *data, size_t length, wsp_Reply *out, int version)
{
    if (!data || !out || length < 1)
        return WSP_CODEC_EINVAL;
    if (data[0] != WSP_PDU_PUSH && data[0] != WSP_PDU_CONFIRMEDPUSH)
        return WSP_CODEC_EFORMAT;
    out->status = 0;
    return parseBodyParts(data, wsp_cursor{data + 1, data + length}, out, version);
}

void *wsp_alloc_checked(size_t count, size_t size)
{
    /* The allocator's arguments are 16 bits each; their product is checked here, where it cannot wrap. */
    if (count == 0 || size == 0 || count > 0xFFFF || size > 0xFFFF || count * size > 0xFFFF)
        return nullptr;
    return device_Mem_calloc((uint16_t)(count * size), 1);
}
