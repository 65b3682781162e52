/* The WSP header encoders: one per well-known field family, from the HTTP text of a request or a
 * session, with the helpers they share. */
#include "wsp_headers_internal.h"

namespace wsphdr {

std::string trim(const std::string &s) { return Plat_trimmed(s, PLAT_BLANKS_LINE); }

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}


/* Splits at a separator outside double-quoted runs; pieces are trimmed and empty ones dropped. An
 * unterminated quoted run takes the rest of the text into its piece. */
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    const char *p = s.c_str(), *end = p + s.size();
    while (p <= end) {
        /* a NUL inside the text parts pieces as the separator does */
        const char *at = outsideQuotes(p, [sep](const char *c) { return *c == sep; }, nullptr);
        std::string piece = trim(std::string(p, (size_t)(at - p)));
        if (!piece.empty())
            out.push_back(piece);
        p = at + 1;
    }
    return out;
}

bool isTokenChar(unsigned char c)
{
    return c > 32 && c < 127 && !strchr("()<>@,;:\\/[]?={}\"", c);
}

int putToken(const std::string &t, std::string *out)
{
    if (t.empty())
        return WSP_CODEC_EFORMAT;
    for (unsigned char c : t)
        if (!isTokenChar(c))
            return WSP_CODEC_EFORMAT;
    *out += t;
    out->push_back('\0');
    return WSP_CODEC_OK;
}

int putTextString(const std::string &t, std::string *out, bool quoteHigh)
{
    for (unsigned char c : t)
        if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127)
            return WSP_CODEC_EFORMAT;
    if (quoteHigh && !t.empty() && (unsigned char)t[0] >= 128)
        out->push_back('\x7F');
    *out += t;
    out->push_back('\0');
    return WSP_CODEC_OK;
}

void putInteger(uint32_t v, std::string *out)
{
    if (v < 128)
        out->push_back((char)(0x80 | v));
    else
        wsp_put_long_int(v, out);
}

void putValueLength(const std::string &value, std::string *out)
{
    if (value.size() <= 30) {
        out->push_back((char)value.size());
    } else {
        out->push_back('\x1F');
        wsp_put_uintvar((uint32_t)value.size(), out);
    }
    *out += value;
}

bool decimal(const std::string &s, uint32_t *v)
{
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long n = strtoull(s.c_str(), nullptr, 10);
    if (n > 0xFFFFFFFFull)
        return false;
    *v = (uint32_t)n;
    return true;
}

bool number(const std::string &s, uint32_t *v)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        std::string h = s.substr(2);
        if (h.empty() || h.size() > 8 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        *v = (uint32_t)strtoul(h.c_str(), nullptr, 16);
        return true;
    }
    return decimal(s, v);
}

/* A number field's text as an Integer-value: decimal below 0xFFFFFFFF, or hexadecimal after "0x".
 * A hexadecimal value of 0xFFFFFFFF or more goes as its raw octets behind their count (the first
 * octet takes a single digit when the count of digits is odd), as far as a Short-length counts.
 * Anything else is a format error, never a zero. */
int putNumberText(const std::string &t, std::string *out)
{
    uint32_t n = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const std::string h = t.substr(2);
        if (h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return WSP_CODEC_EFORMAT;
        const size_t lead = h.find_first_not_of('0');
        const size_t significant = lead == std::string::npos ? 0 : h.size() - lead;
        n = significant ? (uint32_t)strtoul(h.c_str() + lead, nullptr, 16) : 0;
        if (significant <= 8 && n != 0xFFFFFFFFu) {
            putInteger(n, out);
            return WSP_CODEC_OK;
        }
        if ((h.size() + 1) / 2 > 30)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)((h.size() + 1) / 2));
        size_t i = h.size() % 2;
        if (i)
            out->push_back((char)strtoul(h.substr(0, 1).c_str(), nullptr, 16));
        for (; i < h.size(); i += 2)
            out->push_back((char)strtoul(h.substr(i, 2).c_str(), nullptr, 16));
        return WSP_CODEC_OK;
    }
    if (!decimal(t, &n) || n == 0xFFFFFFFFu)
        return WSP_CODEC_EFORMAT;
    putInteger(n, out);
    return WSP_CODEC_OK;
}

/* Q-value text 0.d, 0.dd, 0.ddd; "1.0" leaves the parameter out (empty out). */
int encQ(std::string t, std::string *out)
{
    t = trim(t);
    size_t dot = t.find('.');
    std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (fp.find_first_not_of("0123456789") != std::string::npos || fp.size() > 3)
        return WSP_CODEC_EFORMAT;
    while (!fp.empty() && fp.back() == '0')
        fp.pop_back();
    if (ip == "1" && dot != std::string::npos && fp.empty())
        return WSP_CODEC_OK;
    if (ip != "0")
        return WSP_CODEC_EFORMAT;
    uint32_t q = fp.empty() ? 1 : fp.size() == 1 ? 10 * (uint32_t)atoi(fp.c_str()) + 1
                 : fp.size() == 2                 ? (uint32_t)atoi(fp.c_str()) + 1
                                                  : (uint32_t)atoi(fp.c_str()) + 100;
    wsp_put_uintvar(q, out);
    return WSP_CODEC_OK;
}

int putVersion(const std::string &t, std::string *out)
{
    size_t dot = t.find('.');
    std::string ma = t.substr(0, dot), mi = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (ma.size() == 1 && isdigit((unsigned char)ma[0]) && ma[0] < '8' &&
        (mi.empty() || (mi.size() == 1 && isdigit((unsigned char)mi[0])))) {
        int minor = mi.empty() || mi == "0" ? 15 : mi[0] - '0';
        out->push_back((char)(0x80 | (ma[0] - '0') << 4 | minor));
        return WSP_CODEC_OK;
    }
    return putTextString(t, out);
}

/* Quoted-string: the text starts with a double quote and may end with one, which is not written. */
int putQuoted(const std::string &t, std::string *out)
{
    if (t.empty() || t[0] != '"')
        return WSP_CODEC_EFORMAT;
    std::string inner = t.substr(1);
    if (!inner.empty() && inner.back() == '"')
        inner.pop_back();
    if (inner.find('"') != std::string::npos)
        return WSP_CODEC_EFORMAT;
    std::string v;
    if (putTextString(inner, &v, false) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    *out += '"' + v;
    return WSP_CODEC_OK;
}


/* 0 to 3 for "1.1" to "1.4"; -1 for any other text or none. */
int versionIndexOf(const char *version)
{
    for (int i = 0; i < kVersions && version; ++i)
        if (strcmp(version, kVersionNames[i]) == 0)
            return i;
    return -1;
}

/* The parameter's code among the version's rows, searched from the highest down: -1 for a name no
 * usable row has, -2 for a row that belongs to another media type than the one given. The
 * multipart/related "type" (code 9) gives way to the plain one (code 3) for any other media. */
int paramCode(const std::string &name, int versionIndex, const char *media)
{
    const bool related = media && strcasecmp(media, "multipart/related") == 0;
    const bool connectivity = media && strcasecmp(media, "application/vnd.wap.connectivity-wbxml") == 0;
    for (int i = kParamRows[versionIndex] - 1; i >= 0; --i) {
        if (!kParams[i][0] || strcasecmp(kParams[i], name.c_str()) != 0)
            continue;
        switch (i) {
        case kTypeRelated:
            if (related)
                return i;
            continue;
        case 10: case 11: case 25: case 26:
            return related ? i : -2;
        case 17: case 18:
            return connectivity ? i : -2;
        default:
            return i;
        }
    }
    return -1;
}

/* The typed value of a well-known parameter by its code. *fallback is set when the value may
 * instead go untyped after the parameter's name (a character set no row names); codes without a
 * typed form (the empty row, 30 and above) write nothing; EINVAL for a negative code. */
int paramValue(const std::string &value, int code, std::string *out, bool *fallback)
{
    *fallback = false;
    uint32_t n = 0;
    switch (code) {
    case 0:
        return encQ(value, out);
    case 1: {
        int cs = byText(kCharsets, value);
        if (cs < 0) {
            *fallback = true;
            return WSP_CODEC_EFORMAT;
        }
        putInteger((uint32_t)cs, out);
        return WSP_CODEC_OK;
    }
    case 2:
        return putVersion(value, out);
    case 3: case 14: case 22:
        return putNumberText(value, out);
    case 7: {
        const int field = wsp_field_code(value.c_str());
        if (field >= 0 && field < 128) {
            out->push_back((char)(0x80 | field));
            return WSP_CODEC_OK;
        }
        return putToken(value, out);
    }
    case 8: case 17:
        if (!number(value, &n) || n >= 128)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | n));
        return WSP_CODEC_OK;
    case kTypeRelated: {
        for (uint32_t i = 0; i < kMediaCodes; ++i) {
            const char *t = wsp_content_type_text(i);
            if (t && strcasecmp(t, value.c_str()) == 0) {
                out->push_back((char)(0x80 | i));
                return WSP_CODEC_OK;
            }
        }
        /* A media type the table lacks is Extension-media text: a type's "/" is no token character,
         * and a token would refuse every such type. */
        return value.empty() ? (int)WSP_CODEC_EFORMAT : putTextString(value, out, false);
    }
    case 16:
        out->push_back('\0');
        return WSP_CODEC_OK;
    case 19: case 20: case 21:
        if (wsp_put_date_text(value.c_str(), &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        wsp_put_long_int(n, out);
        return WSP_CODEC_OK;
    case 25: case 26:
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
            return putQuoted("\"" + value.substr(1, value.size() - 2) + "\"", out);
        return putToken(value, out);
    case 18: case 23: case 24: case 27: case 28: case 29:
        return !value.empty() && value[0] == '"' ? putQuoted(value, out) : putToken(value, out);
    case 5: case 6: case 10: case 11: case 12: case 13: case 15:
        return putTextString(value, out);
    default:
        return code < 0 ? (int)WSP_CODEC_EINVAL : (int)WSP_CODEC_OK;
    }
}

/* One parameter name=value (or a bare name) for a gateway of the version index's encoding
 * version, of the media type given (or none). Only the ends are trimmed and the blanks in front of
 * the value skipped: a blank before the "=" belongs to the name, which no row or token has. */
int encParameter(const std::string &piece, std::string *out, int versionIndex, const char *media)
{
    if (versionIndex < 0 || versionIndex >= kVersions)
        return WSP_CODEC_EVERSION;
    const std::string t = trim(piece);
    const size_t eq = t.find('=');
    const std::string name = t.substr(0, eq);
    std::string value;
    if (eq != std::string::npos) {
        value = t.substr(eq + 1);
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t\r\n")));
    }
    const int code = paramCode(name, versionIndex, media);
    if (code == -2)
        return WSP_CODEC_EFORMAT;
    if (eq == std::string::npos) {
        if (code >= 0)
            putInteger((uint32_t)code, out);
        else if (putToken(name, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        out->push_back('\0');
        return WSP_CODEC_OK;
    }
    if (code >= 0) {
        std::string typed;
        bool fallback = false;
        int rc = paramValue(value, code, &typed, &fallback);
        if (rc == WSP_CODEC_OK && typed.size() > kParamWork)
            rc = WSP_CODEC_EFORMAT, fallback = false;
        if (rc == WSP_CODEC_OK) {
            if (!typed.empty()) /* q=1.0 leaves the parameter out */
                putInteger((uint32_t)code, out), *out += typed;
            return WSP_CODEC_OK;
        }
        if (!fallback)
            return WSP_CODEC_EFORMAT;
    }
    if (putToken(name, out) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    uint32_t n = 0;
    if (decimal(value, &n)) {
        putInteger(n, out);
        return WSP_CODEC_OK;
    }
    if (!value.empty() && value[0] == '"')
        return putQuoted(value, out);
    return putToken(value, out);
}

/* A media type with its parameters for a gateway of the version index's encoding version; with
 * parameters, the value may take at most `work` octets before its length. */
int encMediaType(const std::string &value, int versionIndex, size_t work, std::string *out)
{
    if (versionIndex < 0 || versionIndex >= kVersions)
        return WSP_CODEC_EVERSION;
    std::vector<std::string> parts = split(value, ';');
    if (parts.empty())
        return WSP_CODEC_EFORMAT;
    int code = -1;
    for (int i = kMediaRows[versionIndex] - 1; i >= 0; --i)
        if (strcasecmp(wsp_content_type_text((uint32_t)i), parts[0].c_str()) == 0)
            code = i;
    if (parts.size() == 1) {
        if (code >= 0)
            out->push_back((char)(0x80 | code));
        else
            return putTextString(parts[0], out, false);
        return WSP_CODEC_OK;
    }
    std::string inner;
    if (code >= 0)
        inner.push_back((char)(0x80 | code));
    else if (putTextString(parts[0], &inner) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    for (size_t i = 1; i < parts.size(); ++i) {
        const int rc = encParameter(parts[i], &inner, versionIndex, parts[0].c_str());
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    if (inner.size() > work)
        return WSP_CODEC_EFORMAT;
    putValueLength(inner, out);
    return WSP_CODEC_OK;
}

/* Accept-Charset, Accept-Language (and their later codes): one field per element. */
int encAcceptGeneral(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return code == 0x01 || code == 0x03 ? WSP_CODEC_EINVAL : WSP_CODEC_OK;
    for (const std::string &el : els) {
        std::vector<std::string> pieces = split(el, ';');
        if (pieces.empty())
            return WSP_CODEC_EFORMAT;
        const std::string &tok = pieces[0];
        int n;
        if (tok == "*" && code != 0x01)
            n = code == 0x3C ? 3 : 0;
        else if (code == 0x01 || code == 0x3B)
            n = byText(kCharsets, tok);
        else if (code == 0x03)
            n = byText(kLanguages, tok);
        else
            n = byText(kEncodings, tok);
        out->push_back((char)(0x80 | code));
        if (pieces.size() > 1) {
            std::string work;
            if (n >= 0)
                putInteger((uint32_t)n, &work);
            else if (putTextString(tok, &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            for (size_t i = 1; i < pieces.size(); ++i) {
                if ((code == 0x01 || code == 0x03) && i > 1)
                    return WSP_CODEC_EFORMAT;
                size_t eq = pieces[i].find('=');
                if (lower(trim(pieces[i].substr(0, eq))) != "q")
                    return WSP_CODEC_EFORMAT;
                if (eq == std::string::npos)
                    work.push_back('\0');
                else if (encQ(pieces[i].substr(eq + 1), &work) != WSP_CODEC_OK)
                    return WSP_CODEC_EFORMAT;
            }
            putValueLength(work, out);
        } else if (n >= 0 && n < 128) {
            out->push_back((char)(0x80 | n));
        } else if (n >= 128) {
            std::string li;
            wsp_put_long_int((uint32_t)n, &li);
            putValueLength(li, out);
        } else if (putTextString(tok, out, false) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
    }
    return WSP_CODEC_OK;
}


int encCacheControl(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EINVAL;
    int rows = code == 0x08 ? 11 : 12;
    for (const std::string &el : els) {
        size_t eq = el.find('=');
        std::string name = trim(el.substr(0, eq));
        int d = -1;
        for (int i = 0; i < rows; ++i)
            if (name == kCacheControl[i])
                d = i;
        out->push_back((char)(0x80 | code));
        if (eq == std::string::npos) {
            if (d == 2 || d == 4)
                return WSP_CODEC_EINVAL;
            if (d >= 0)
                out->push_back((char)(0x80 | d));
            else if (putToken(name, out) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            continue;
        }
        std::string v = trim(el.substr(eq + 1));
        if (d == 1 || d == 5 || d == 6 || d == 8 || d == 9 || d == 10)
            return WSP_CODEC_EINVAL;
        std::string work;
        uint32_t n = 0;
        if (d >= 0)
            work.push_back((char)(0x80 | d));
        else if (putToken(name, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (d == 0 || d == 7) {
            if (v.size() < 2 || v.front() != '"' || v.back() != '"')
                return WSP_CODEC_EFORMAT;
            std::vector<std::string> names = split(v.substr(1, v.size() - 2), ',');
            if (names.empty())
                return WSP_CODEC_EFORMAT;
            for (const std::string &f : names) {
                int fc = wsp_field_code(f.c_str());
                if (fc >= 0)
                    putInteger((uint32_t)fc, &work);
                else if (putToken(f, &work) != WSP_CODEC_OK)
                    return WSP_CODEC_EFORMAT;
            }
        } else if (d >= 0) {
            if (putNumberText(v, &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        } else if (decimal(v, &n)) {
            putInteger(n, &work);
        } else if (!v.empty() && v[0] == '"') {
            if (putTextString(v.substr(0, v.size() - (v.back() == '"' && v.size() > 1)), &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        } else if (putToken(v, &work) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
        putValueLength(work, out);
    }
    return WSP_CODEC_OK;
}

int encRange(int code, const std::string &value, std::string *out)
{
    std::string v = trim(value);
    if (code == 0x23) {
        /* "bytes=a-b, c-, -d"; blanks around "=" are allowed */
        size_t eq = v.find('=');
        if (eq == std::string::npos || lower(trim(v.substr(0, eq))) != "bytes")
            return WSP_CODEC_EFORMAT;
        std::vector<std::string> els = split(v.substr(eq + 1), ',');
        if (els.empty())
            return WSP_CODEC_EFORMAT;
        for (const std::string &el : els) {
            size_t dash = el.find('-');
            if (dash == std::string::npos)
                return WSP_CODEC_EFORMAT;
            std::string a = trim(el.substr(0, dash)), b = trim(el.substr(dash + 1));
            uint32_t x = 0, y = 0;
            std::string work;
            if (a.empty()) {
                if (!decimal(b, &y))
                    return WSP_CODEC_EFORMAT;
                work.push_back('\x81');
                wsp_put_uintvar(y, &work);
            } else {
                if (!decimal(a, &x) || (!b.empty() && (!decimal(b, &y) || y < x)))
                    return WSP_CODEC_EFORMAT;
                work.push_back('\x80');
                wsp_put_uintvar(x, &work);
                if (!b.empty())
                    wsp_put_uintvar(y, &work);
            }
            out->push_back('\xA3');
            putValueLength(work, out);
        }
        return WSP_CODEC_OK;
    }
    /* Content-Range "bytes first-last/length" */
    std::string l = lower(v);
    if (l.compare(0, 6, "bytes ") != 0)
        return WSP_CODEC_EFORMAT;
    size_t dash = l.find('-'), slash = l.find('/');
    uint32_t first = 0, total = 0;
    if (dash == std::string::npos || slash == std::string::npos || slash < dash ||
        !decimal(trim(l.substr(6, dash - 6)), &first))
        return WSP_CODEC_EFORMAT;
    std::string t = trim(l.substr(slash + 1)), work;
    wsp_put_uintvar(first, &work);
    if (t == "*" && code == 0x3E)
        work.push_back('\x80');
    else if (decimal(t, &total))
        wsp_put_uintvar(total, &work);
    else
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    putValueLength(work, out);
    return WSP_CODEC_OK;
}

int encCredentials(int code, const std::string &value, int versionIndex, std::string *out)
{
    std::string v = trim(value);
    size_t sp = v.find(' ');
    std::string scheme = lower(v.substr(0, sp)), rest = sp == std::string::npos ? "" : trim(v.substr(sp));
    std::string work;
    if (scheme == "basic") {
        if (rest.empty())
            return WSP_CODEC_EFORMAT;
        size_t colon = rest.find(':');
        std::string user = trim(rest.substr(0, colon)), pass = colon == std::string::npos ? "" : trim(rest.substr(colon + 1));
        work.push_back('\x80');
        if (putTextString(user, &work) != WSP_CODEC_OK || putTextString(pass, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        if (putToken(scheme, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        for (const std::string &p : split(lower(rest), ','))
            if (encParameter(p, &work, versionIndex, nullptr) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
    }
    out->push_back((char)(0x80 | code));
    putValueLength(work, out);
    return WSP_CODEC_OK;
}

/* One field's encoder by its code, with the version index of the session's encoding version
 * (-1 for a version the table lacks) for the fields that carry parameters. */
int encodeField(int code, const std::string &value, int versionIndex, std::string *out)
{
    uint32_t n = 0;
    switch (code) {
    case 0x00: {
        if (versionIndex < 0 || versionIndex >= kVersions)
            return WSP_CODEC_EVERSION;
        std::vector<std::string> els = split(trim(value), ',');
        for (const std::string &el : els) {
            out->push_back('\x80');
            if (encMediaType(el, versionIndex, kParamWork, out) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        }
        return WSP_CODEC_OK;
    }
    case 0x01: case 0x03: case 0x3B: case 0x3C:
        return encAcceptGeneral(code, value, out);
    case 0x02:
        return trim(value).empty() ? WSP_CODEC_OK : encTokenList(code, kEncodings, value, out);
    case 0x04:
        return encTokenList(code, kAcceptRanges, value, out);
    case 0x09:
        return encTokenList(code, kConnection, value, out);
    case 0x0B:
        return encTokenList(code, kEncodings, value, out);
    case 0x22:
        return encTokenList(code, kMethods, value, out);
    case 0x27:
        return encTokenList(code, kTransferEnc, value, out);
    case 0x06:
        for (const std::string &el : split(trim(value), ',')) {
            int m = byText(kMethods, el, false);
            if (m < 0 && (!number(el, &n) || n < 64 || n > 127))
                return WSP_CODEC_EFORMAT;
            out->push_back('\x86');
            out->push_back((char)(0x80 | (m >= 0 ? (uint32_t)m : n)));
        }
        return WSP_CODEC_OK;
    case 0x07: case 0x21:
        return encCredentials(code, value, versionIndex, out);
    case 0x08: case 0x3D: case 0x47:
        return encCacheControl(code, value, out);
    case 0x05: case 0x0D: case 0x1E:
        out->push_back((char)(0x80 | code));
        return putNumberText(trim(value), out);
    case 0x0A: case 0x0E: case 0x13: case 0x15: case 0x16: case 0x1C: case 0x24: case 0x26: case 0x29:
    case 0x30: case 0x31:
        out->push_back((char)(0x80 | code));
        return putTextString(trim(value), out);
    case 0x12: case 0x14: case 0x17: case 0x1B: case 0x1D: case 0x3F:
        if (wsp_put_date_text(value.c_str(), &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | code));
        wsp_put_long_int(n, out);
        return WSP_CODEC_OK;
    case 0x10: case 0x3E: case 0x23:
        return encRange(code, value, out);
    case 0x40: {
        /* The whole id, angle brackets kept, as a Quoted-string: a peer drops only the quote octet
         * and reads back the id it was given. */
        std::string v = trim(value);
        if (v.size() < 2 || v.front() != '<' || v.back() != '>')
            return WSP_CODEC_EFORMAT;
        out->push_back('\xC0');
        return putTextString("\"" + v, out);
    }
    case 0x46:
        if (lower(split(trim(value), ';').empty() ? "" : split(trim(value), ';')[0]) != "close-subordinate")
            return WSP_CODEC_EFORMAT;
        out->append("\xC6\x80", 2);
        return WSP_CODEC_OK;
    default:
        return encodeFieldFurther(code, value, versionIndex, out);
    }
}

int toSeconds(int year, int mon, int day, int h, int mi, int s, uint32_t *out)
{
    if (year < 1970 || year > 2069 || mon < 0 || mon > 11 || day < 1 || day > 31 || h > 23 || mi > 59 || s > 60)
        return WSP_CODEC_EFORMAT;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    time_t t = timegm(&tm);
    if (t < 0)
        return WSP_CODEC_EFORMAT;
    *out = (uint32_t)t;
    return WSP_CODEC_OK;
}

int indexOf(const char *const *list, int count, const std::string &t)
{
    for (int i = 0; i < count; ++i)
        if (t == list[i])
            return i;
    return -1;
}

bool parseTime(const std::string &t, int *h, int *m, int *s)
{
    std::vector<std::string> p = split(t, ':');
    if (p.size() != 3)
        return false;
    uint32_t a, b, c;
    if (!decimal(p[0], &a) || !decimal(p[1], &b) || !decimal(p[2], &c))
        return false;
    *h = (int)a;
    *m = (int)b;
    *s = (int)c;
    return true;
}

/* ---- Content-Language to X-Wap-Tod ---- */

/* A composite value: the field code, then the value behind its length, which may take at most a
 * work area's 1024 octets. */
int putGeneral(int code, const std::string &work, std::string *out)
{
    if (work.size() > kParamWork)
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    putValueLength(work, out);
    return WSP_CODEC_OK;
}

/* A date field: the seconds since 1970 as a Long-integer. */
int encDate(int code, const std::string &value, std::string *out)
{
    uint32_t n = 0;
    if (wsp_put_date_text(value.c_str(), &n) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    wsp_put_long_int(n, out);
    return WSP_CODEC_OK;
}

/* An application id the table lacks goes as a Uri-value (a Text-string): the ids are URNs, and
 * their ":" is no token character. For a token the octets are the same. */
int putApplicationId(const std::string &id, std::string *out)
{
    const int n = WspCodes_applicationIdCode(id.c_str());
    if (n >= 0) {
        putInteger((uint32_t)n, out);
        return WSP_CODEC_OK;
    }
    return putTextString(id, out);
}

int encContentLanguage(const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        out->push_back('\x8C');
        const int n = byText(kLanguages, el);
        if (n >= 0)
            putInteger((uint32_t)n, out);
        else if (putToken(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* Sixteen groups "0x" and one or two hexadecimal digits, written one after another: a group takes a
 * single digit when the next group starts right behind it. */
int encContentMd5(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    auto groupAt = [&v](size_t i) { return i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X'); };
    std::string digest;
    size_t i = 0;
    while (digest.size() < 16) {
        if (!groupAt(i))
            return WSP_CODEC_EFORMAT;
        i += 2;
        if (i >= v.size() || !isxdigit((unsigned char)v[i]))
            return WSP_CODEC_EFORMAT;
        const size_t digits = i + 1 < v.size() && isxdigit((unsigned char)v[i + 1]) && !groupAt(i + 1) ? 2 : 1;
        digest.push_back((char)strtoul(v.substr(i, digits).c_str(), nullptr, 16));
        i += digits;
    }
    if (i != v.size())
        return WSP_CODEC_EFORMAT;
    out->append("\x8F\x10", 2);
    *out += digest;
    return WSP_CODEC_OK;
}

/* If-Match, If-None-Match, Upgrade and Via: texts kept as written, one field each. */
int encTextList(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    if (els.empty() || ((code == 0x18 || code == 0x19) && els[0] == "*" && els.size() > 1))
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        out->push_back((char)(0x80 | code));
        if (putTextString(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* A date when the text starts with a day's name, else an entity tag kept as written. */
int encIfRange(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    if (v.empty())
        return WSP_CODEC_EFORMAT;
    if (v.size() >= 3 && indexOf(kDays, 7, lower(v.substr(0, 3))) >= 0)
        return encDate(0x1A, v, out);
    out->push_back('\x9A');
    return putTextString(v, out);
}

int encPragma(const std::string &value, int versionIndex, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        if (el == "no-cache") {
            out->append("\x9F\x80", 2);
            continue;
        }
        std::string work;
        if (encParameter(el, &work, versionIndex, nullptr) != WSP_CODEC_OK || putGeneral(0x1F, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* One challenge: the scheme (0x80 for a bare basic one), the realm's text from its double quotes
 * and the further parameters, lower-cased. A challenge without a realm is refused. */
int encChallenge(int code, const std::string &challenge, bool basicShort, int versionIndex, std::string *out)
{
    const std::string c = trim(challenge);
    const size_t sp = c.find_first_of(" \t");
    const std::string scheme = c.substr(0, sp);
    std::vector<std::string> pieces = split(sp == std::string::npos ? std::string() : c.substr(sp), ',');
    if (pieces.empty())
        return WSP_CODEC_EFORMAT;
    const size_t eq = pieces[0].find('=');
    const std::string realm = eq == std::string::npos ? std::string() : trim(pieces[0].substr(eq + 1));
    if (eq == std::string::npos || lower(trim(pieces[0].substr(0, eq))) != "realm" || realm.size() < 2 ||
        realm.front() != '"' || realm.back() != '"')
        return WSP_CODEC_EFORMAT;
    std::string work;
    if (basicShort)
        work.push_back('\x80');
    else if (putToken(scheme, &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    if (putTextString(realm.substr(1, realm.size() - 2), &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    for (size_t i = 1; i < pieces.size(); ++i)
        if (encParameter(lower(pieces[i]), &work, versionIndex, nullptr) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    return putGeneral(code, work, out);
}

/* Marks where one challenge ends and the next begins: every "realm" after the first one takes the
 * last "," before it (outside double quotes) as its challenge's start, turned into ";". */
int splitChallenges(std::string *text)
{
    bool first = true;
    size_t lastComma = std::string::npos, lastRealm = 0;
    bool quoted = false;
    for (size_t i = 0; i < text->size(); ++i) {
        const char ch = (*text)[i];
        if (ch == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (ch == ',') {
            lastComma = i;
        } else if (strncasecmp(text->c_str() + i, "realm", 5) == 0) {
            if (!first) {
                if (lastComma == std::string::npos || lastComma < lastRealm)
                    return WSP_CODEC_EFORMAT;
                (*text)[lastComma] = ';';
            }
            first = false;
            lastRealm = i;
            i += 4;
        }
    }
    return WSP_CODEC_OK;
}

int encWwwAuthenticate(const std::string &value, int versionIndex, std::string *out)
{
    std::string v = trim(value);
    if (splitChallenges(&v) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    std::vector<std::string> challenges = split(v, ';');
    if (challenges.empty())
        return WSP_CODEC_EINVAL;
    for (const std::string &ch : challenges) {
        const bool bare = !*outsideQuotes(ch.c_str(), [](const char *p) { return *p == ','; }, nullptr);
        const bool basicShort = bare && ch.compare(0, ch.find_first_of(" \t"), "basic") == 0;
        const int rc = encChallenge(0x2D, ch, basicShort, versionIndex, out);
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    return WSP_CODEC_OK;
}

/* A date when the text starts as a day's name does ("fri" to "wed"), else delta seconds. */
int encRetryAfter(const std::string &value, std::string *out)
{
    const std::string v = lower(trim(value));
    if (v.empty())
        return WSP_CODEC_EFORMAT;
    std::string work;
    if (v[0] >= 'f' && v[0] <= 'w') {
        uint32_t n = 0;
        if (wsp_put_date_text(v.c_str(), &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        work.push_back('\x80');
        wsp_put_long_int(n, &work);
    } else {
        work.push_back('\x81');
        if (putNumberText(v, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return putGeneral(0x25, work, out);
}

/* Vary and Trailer: header names by their field codes, others as tokens ("*" among them). A
 * trailer may not name the fields that frame the body. */
int encFieldNames(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        if (code == 0x3A && (el == "transfer-encoding" || el == "content-length" || el == "trailer"))
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | code));
        const int field = wsp_field_code(el.c_str());
        if (field >= 0)
            putInteger((uint32_t)field, out);
        else if (putToken(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* "code agent text" per element, the parts parted by blanks outside double quotes; a bare code
 * goes alone. The code is two digits. */
int encWarning(const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        std::vector<std::string> parts = split(el, ' ');
        uint32_t n = 0;
        if (parts.empty() || parts.size() == 2 || parts.size() > 3 || parts[0].size() != 2 || !decimal(parts[0], &n))
            return WSP_CODEC_EFORMAT;
        if (parts.size() == 1) {
            out->push_back('\xAC');
            out->push_back((char)(0x80 | n));
            continue;
        }
        std::string work(1, (char)(0x80 | n));
        if (putTextString(parts[1], &work) != WSP_CODEC_OK || putTextString(parts[2], &work) != WSP_CODEC_OK ||
            putGeneral(0x2C, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* One disposition with its parameters. Only the type is lower-cased: a file name keeps its case. */
int encContentDisposition(int code, const std::string &value, int versionIndex, std::string *out)
{
    std::vector<std::string> pieces = split(trim(value), ';');
    if (pieces.empty())
        return WSP_CODEC_EFORMAT;
    const std::string type = lower(pieces[0]);
    std::string work;
    const int d = byText(kDisposition, type);
    if (d >= 0)
        work.push_back((char)(0x80 | d));
    else if (putToken(type, &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    for (size_t i = 1; i < pieces.size(); ++i)
        if (encParameter(pieces[i], &work, versionIndex, nullptr) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    return putGeneral(code, work, out);
}

/* X-Wap-Application-Id (one id; none writes nothing) and Accept-Application ("*" takes every
 * application, so nothing after it counts). */
int encApplications(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return code == 0x2F ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
    if (code == 0x2F && els.size() > 1)
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        out->push_back((char)(0x80 | code));
        if (code == 0x32 && el == "*") {
            out->push_back('\x80');
            break;
        }
        if (putApplicationId(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* Bearer-Indication and Push-Flag: one decimal number, the flags no more than 7. */
int encOneNumber(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    uint32_t n = 0;
    if (els.size() != 1 || !decimal(els[0], &n) || (code == 0x34 && n > 7))
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    putInteger(n, out);
    return WSP_CODEC_OK;
}

/* A name=value expression's value: a Quoted-string when it starts with a double quote, else a
 * token; no "=" at all is the empty value. */
int putExpression(const std::string &piece, std::string *out)
{
    const size_t eq = piece.find('=');
    if (putToken(trim(piece.substr(0, eq)), out) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    if (eq == std::string::npos) {
        out->push_back('\0');
        return WSP_CODEC_OK;
    }
    const std::string v = trim(piece.substr(eq + 1));
    return !v.empty() && v[0] == '"' ? putQuoted(v, out) : putToken(v, out);
}

/* "100-continue", or expressions kept as written. */
int encExpect(const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    if (els.empty())
        return WSP_CODEC_EINVAL;
    for (const std::string &el : els) {
        if (lower(el) == "100-continue") {
            out->append("\xB8\x80", 2);
            continue;
        }
        std::string work;
        for (const std::string &piece : split(el, ';'))
            if (putExpression(piece, &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        if (work.empty() || putGeneral(0x38, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* "trailers", or a coding with an optional q. An empty TE asks for no coding beyond chunked,
 * the default: nothing is written rather than a field code with no value behind it. */
int encTe(const std::string &value, std::string *out)
{
    static const Row kTe[] = {{2, "chunked"}, {3, "identity"}, {4, "gzip"}, {5, "compress"}, {6, "deflate"}};
    for (const std::string &el : split(lower(trim(value)), ',')) {
        if (el == "trailers") {
            out->append("\xB9\x81", 2);
            continue;
        }
        std::vector<std::string> pieces = split(el, ';');
        if (pieces.empty())
            return WSP_CODEC_EFORMAT;
        std::string work;
        const int n = byText(kTe, pieces[0]);
        if (n >= 0)
            work.push_back((char)(0x80 | n));
        else if (putToken(pieces[0], &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        for (size_t i = 1; i < pieces.size(); ++i) {
            const size_t eq = pieces[i].find('=');
            if (trim(pieces[i].substr(0, eq)) != "q")
                return WSP_CODEC_EFORMAT;
            if (eq == std::string::npos) {
                work.push_back('\0');
                continue;
            }
            std::string q;
            if (encQ(pieces[i].substr(eq + 1), &q) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            if (!q.empty()) /* q=1 is the default and goes unsaid */
                work += '\x80' + q;
        }
        if (putGeneral(0x39, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* Name=value with its surrounding blanks taken off; false when the "=" or either side is missing. */
bool pair(const std::string &item, std::string *name, std::string *value)
{
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
        return false;
    *name = trim(item.substr(0, eq));
    *value = trim(item.substr(eq + 1));
    return !name->empty() && !value->empty();
}

/* "$Version=v; name=value; $Path=p; $Domain=d, name=value...": the version, then per cookie its
 * octet count and its name, value, path and domain. A list that does not open with its version, or
 * that carries a port, is no versioned cookie list: it goes as text, as browsers write it. */
int encCookie(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    const std::string l = lower(v);
    const size_t version = l.find("$version");
    if (l.find("$port") != std::string::npos || version == std::string::npos || version >= 8 ||
        l.find("$version", 8) != std::string::npos)
        return kNoEncoder;
    struct Item {
        std::string text;
        bool afterComma;
    };
    std::vector<Item> items;
    bool comma = false;
    for (const char *p = v.c_str();;) {
        const char *at = outsideQuotes(p, [](const char *c) { return *c == ';' || *c == ','; }, nullptr);
        const std::string t = trim(std::string(p, (size_t)(at - p)));
        if (!t.empty()) {
            items.push_back({t, comma});
            comma = false;
        }
        if (!*at)
            break;
        comma = comma || *at == ',';
        p = at + 1;
    }
    std::string name, val, outer;
    if (items.empty() || !pair(items[0].text, &name, &val) || lower(name) != "$version")
        return WSP_CODEC_EFORMAT;
    /* the version is the same quoted or not */
    if (val.size() >= 2 && val.front() == '"' && val.back() == '"')
        val = val.substr(1, val.size() - 2);
    if (val.empty() || putVersion(val, &outer) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    std::string cookieName, cookieValue, path, domain;
    bool open = false, hasPath = false, hasDomain = false;
    auto close = [&]() {
        std::string cookie;
        if (putTextString(cookieName, &cookie) != WSP_CODEC_OK || putTextString(cookieValue, &cookie) != WSP_CODEC_OK ||
            ((hasPath || hasDomain) && putTextString(path, &cookie) != WSP_CODEC_OK) ||
            (hasDomain && putTextString(domain, &cookie) != WSP_CODEC_OK) || cookie.size() > kParamWork)
            return false;
        wsp_put_uintvar((uint32_t)cookie.size(), &outer);
        outer += cookie;
        return true;
    };
    for (size_t i = 1; i < items.size(); ++i) {
        const bool hasPair = pair(items[i].text, &name, &val);
        const std::string attr = lower(trim(items[i].text.substr(0, items[i].text.find('='))));
        if (attr == "$path" || attr == "$domain") {
            bool &seen = attr == "$path" ? hasPath : hasDomain;
            if (!open || items[i].afterComma || !hasPair || seen)
                return WSP_CODEC_EFORMAT;
            seen = true;
            (attr == "$path" ? path : domain) = val;
            continue;
        }
        if ((open && !close()) || !hasPair)
            return WSP_CODEC_EFORMAT;
        cookieName = name;
        cookieValue = val;
        path.clear();
        domain.clear();
        hasPath = hasDomain = false;
        open = true;
    }
    if (!open || !close())
        return WSP_CODEC_EFORMAT;
    return putGeneral(0x42, outer, out);
}

/* "version", or "page version" for a code page's own version. Not a list. */
int encEncodingVersion(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    if (v.empty())
        return WSP_CODEC_EFORMAT;
    const size_t sp = v.find_first_of(" \t");
    if (sp == std::string::npos) {
        out->push_back('\xC3');
        return putVersion(v, out);
    }
    uint32_t page = 0;
    if (!decimal(v.substr(0, sp), &page) || page > 127)
        return WSP_CODEC_EFORMAT;
    std::string work(1, (char)(0x80 | page));
    if (putVersion(trim(v.substr(sp)), &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    return putGeneral(0x43, work, out);
}

int encodeFieldFurther(int code, const std::string &value, int versionIndex, std::string *out)
{
    switch (code) {
    case 0x0C:
        return encContentLanguage(value, out);
    case 0x0F:
        return encContentMd5(value, out);
    case 0x18: case 0x19: case 0x28: case 0x2B:
        return encTextList(code, value, out);
    case 0x1A:
        return encIfRange(value, out);
    case 0x1F:
        return encPragma(value, versionIndex, out);
    case 0x20:
        return encChallenge(code, value, false, versionIndex, out);
    case 0x2D:
        return encWwwAuthenticate(value, versionIndex, out);
    case 0x25:
        return encRetryAfter(value, out);
    case 0x2A: case 0x3A:
        return encFieldNames(code, value, out);
    case 0x2C:
        return encWarning(value, out);
    case 0x2E: case 0x45:
        return encContentDisposition(code, value, versionIndex, out);
    case 0x2F: case 0x32:
        return encApplications(code, value, out);
    case 0x33: case 0x34:
        return encOneNumber(code, value, out);
    case 0x38:
        return encExpect(value, out);
    case 0x39:
        return encTe(value, out);
    case 0x42:
        return encCookie(value, out);
    case 0x43:
        return encEncodingVersion(value, out);
    default:
        return kNoEncoder;
    }
}
} // namespace wsphdr
