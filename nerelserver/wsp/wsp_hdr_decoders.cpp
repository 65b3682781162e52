/* The WSP header decoders: each reads the measured value of one well-known field family into its
 * HTTP text. */
#include "wsp_headers_internal.h"

namespace wsphdr {


int decAcceptFamily(int code, wsp_cursor v, std::string *out)
{
    auto lookup = [code](uint32_t n) -> const char * {
        if (code == 0x00)
            return wsp_content_type_text(n);
        if (code == 0x01)
            return byCode(kCharsets, n);
        /* Any-language: no row of its own, but the encoder writes "*" as 0. */
        return n == 0 ? "*" : languageName(n);
    };
    int cl = classOf(*v.p);
    if (cl == CL_SHORT) {
        const char *t = lookup(*v.p & 0x7F);
        if (!t || v.end - v.p != 1)
            return WSP_CODEC_EFORMAT;
        *out = t;
        return WSP_CODEC_OK;
    }
    if (cl >= CL_QTEXT)
        return text(&v, out);
    wsp_cursor g;
    if (general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    int first = classOf(*g.p);
    if (first == CL_SHORT) {
        const char *t = lookup(*g.p++ & 0x7F);
        if (!t)
            return WSP_CODEC_EFORMAT;
        *out = t;
    } else if (first >= CL_QTEXT && (code != 0x01 || first == CL_TEXT)) {
        if (text(&g, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (first == CL_LENGTH && code != 0x00) {
        uint32_t n = 0;
        if (wsp_get_long_int(&g, &n) != WSP_CODEC_OK || !lookup(n))
            return WSP_CODEC_EFORMAT;
        *out = lookup(n);
        if (g.p == g.end)
            return WSP_CODEC_OK;
    } else if (code == 0x00) {
        out->clear();
    } else {
        return WSP_CODEC_EFORMAT;
    }
    if (g.p == g.end)
        return WSP_CODEC_EFORMAT; /* a general form says more than a short form could */
    if (code == 0x00)
        return parameters(&g, out, ";");
    if (*g.p == 0) {
        ++g.p;
        *out += ";q";
    } else {
        std::string q;
        if (qValue(&g, &q) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out += ";q=" + q;
    }
    return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EINVAL;
}


int decCacheControl(wsp_cursor v, std::string *out)
{
    int cl = classOf(*v.p);
    if (cl == CL_SHORT) {
        uint8_t d = *v.p & 0x7F;
        if (d > 11)
            return WSP_CODEC_EFORMAT;
        if (d == 2 || d == 4 || d == 11)
            return WSP_CODEC_EINVAL;
        *out = kCacheControl[d];
        return WSP_CODEC_OK;
    }
    if (cl == CL_TEXT)
        return text(&v, out);
    wsp_cursor g;
    if (general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    if (classOf(*g.p) == CL_SHORT) {
        uint8_t d = *g.p++ & 0x7F;
        if (d > 11)
            return WSP_CODEC_EFORMAT;
        *out = kCacheControl[d];
        if (d == 0 || d == 7) {
            std::string names;
            while (g.p < g.end) {
                std::string n;
                if (*g.p >= 0x80) {
                    const char *f = wsp_field_name(*g.p++ & 0x7F);
                    if (!f)
                        return WSP_CODEC_EFORMAT;
                    n = f;
                } else if (text(&g, &n) != WSP_CODEC_OK) {
                    return WSP_CODEC_EFORMAT;
                }
                names += (names.empty() ? "" : ",") + n;
            }
            *out += "= \"" + names + "\"";
        } else {
            uint32_t n = 0;
            if (wsp_get_integer(&g, &n) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out += "=" + std::to_string(n);
        }
    } else {
        if (text(&g, out) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        std::string val;
        uint32_t n = 0;
        if (*g.p >= 32 && *g.p < 128) {
            bool quoted = *g.p == '"';
            if (text(&g, &val) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            if (quoted)
                val += "\"";
        } else if (wsp_get_integer(&g, &n) == WSP_CODEC_OK) {
            val = std::to_string(n);
        } else {
            return WSP_CODEC_EFORMAT;
        }
        *out += "=" + val;
    }
    return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

int decCredentials(wsp_cursor v, std::string *out, bool challenge)
{
    wsp_cursor g;
    if (classOf(*v.p) > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    if (*g.p >= 0x80) {
        if (*g.p++ != 0x80)
            return WSP_CODEC_EFORMAT;
        std::string a, b;
        if (text(&g, &a) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (challenge) {
            *out = "basic realm = \"" + a + "\"";
        } else {
            if (text(&g, &b) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out = "basic " + a + " : " + b;
        }
        return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
    }
    std::string scheme;
    if (text(&g, &scheme) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    *out = scheme;
    if (challenge) {
        std::string realm;
        if (text(&g, &realm) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out += " realm = \"" + realm + "\"";
        return parameters(&g, out, ",");
    }
    std::string ps;
    if (parameters(&g, &ps, ",") != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    if (!ps.empty())
        *out += " " + ps.substr(1);
    return WSP_CODEC_OK;
}

int decRange(int code, wsp_cursor v, std::string *out)
{
    wsp_cursor g;
    if (classOf(*v.p) > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    uint32_t a = 0, b = 0;
    if (code == 0x10 || code == 0x3E) {
        if (wsp_get_uintvar(&g, &a) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        std::string total;
        if (code == 0x3E && *g.p == 0x80) {
            ++g.p;
            total = "*";
        } else if (wsp_get_uintvar(&g, &b) == WSP_CODEC_OK) {
            total = std::to_string(b);
        } else {
            return WSP_CODEC_EFORMAT;
        }
        *out = "bytes " + std::to_string(a) + "- /" + total;
        return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
    }
    uint8_t kind = *g.p++;
    if (kind == 0x80) {
        if (wsp_get_uintvar(&g, &a) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(a) + "-";
        if (g.p < g.end) {
            if (wsp_get_uintvar(&g, &b) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out += std::to_string(b);
        }
    } else if (kind == 0x81) {
        if (wsp_get_uintvar(&g, &a) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = "-" + std::to_string(a);
    } else {
        return WSP_CODEC_EFORMAT;
    }
    return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

int decSetCookie(wsp_cursor v, std::string *out)
{
    wsp_cursor g;
    if (classOf(*v.p) > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    std::string version, name, value;
    if (*g.p >= 0x80) {
        uint8_t b = *g.p++ & 0x7F;
        version = std::to_string((b >> 4) & 7) + ((b & 15) == 15 ? "" : "." + std::to_string(b & 15));
    } else if (text(&g, &version) != WSP_CODEC_OK) {
        return WSP_CODEC_EFORMAT;
    }
    if (text(&g, &name) != WSP_CODEC_OK || text(&g, &value) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    *out = name + "=" + value + ";Version=" + version;
    return parameters(&g, out, ";");
}

/* Decodes one measured value; *mode says how the list takes it. */
int decodeField(int code, wsp_cursor v, const List *list, std::string *out, int *mode)
{
    *mode = ADD_MERGE;
    if (v.p >= v.end)
        return WSP_CODEC_EFORMAT;
    int cl = classOf(*v.p);
    uint32_t n = 0;
    switch (code) {
    case 0x00: case 0x01: case 0x03:
        return decAcceptFamily(code, v, out);
    case 0x02: case 0x0B:
        return decTokenList(kEncodings, v, out);
    case 0x04:
        return decTokenList(kAcceptRanges, v, out);
    case 0x09:
        return decTokenList(kConnection, v, out);
    case 0x22:
        return decTokenList(kMethods, v, out);
    case 0x27:
        return decTokenList(kTransferEnc, v, out);
    case 0x06: {
        if (cl != CL_SHORT)
            return WSP_CODEC_EFORMAT;
        uint8_t m = *v.p & 0x7F;
        const char *t = byCode(kMethods, m);
        if (!t && m < 64)
            return WSP_CODEC_EFORMAT;
        *out = t ? t : std::to_string(m);
        return WSP_CODEC_OK;
    }
    case 0x05: case 0x0D: case 0x1E: case 0x33:
        *mode = ADD_NEW;
        if ((cl != CL_SHORT && cl != CL_LENGTH) || wsp_get_integer(&v, &n) != WSP_CODEC_OK || v.p != v.end)
            return WSP_CODEC_EFORMAT;
        if (code == 0x33 && has(list, "bearer-indication"))
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(n);
        return WSP_CODEC_OK;
    case 0x0A: case 0x0E: case 0x13: case 0x15: case 0x16: case 0x18: case 0x19: case 0x1C: case 0x24:
    case 0x26: case 0x28: case 0x29: case 0x2B: case 0x30: case 0x31: {
        if (cl < CL_QTEXT || cl == CL_SHORT)
            return WSP_CODEC_EFORMAT;
        if (text(&v, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if ((code == 0x18 || code == 0x19) && *out == "*")
            *mode = ADD_NEW;
        return WSP_CODEC_OK;
    }
    case 0x12: case 0x14: case 0x17: case 0x1B: case 0x1D: case 0x3F:
        *mode = ADD_NEW;
        if (cl != CL_LENGTH || wsp_get_long_int(&v, &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = httpDate(n);
        return WSP_CODEC_OK;
    case 0x1A:
        if (cl == CL_LENGTH) {
            *mode = ADD_NEW;
            if (wsp_get_long_int(&v, &n) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out = httpDate(n);
            return WSP_CODEC_OK;
        }
        if (cl < CL_QTEXT || cl == CL_SHORT)
            return WSP_CODEC_EFORMAT;
        return text(&v, out);
    case 0x08: case 0x3D: case 0x47:
        return decCacheControl(v, out);
    case 0x1F: {
        if (cl == CL_SHORT) {
            if (*v.p != 0x80)
                return WSP_CODEC_EFORMAT;
            *out = "no-cache";
            return WSP_CODEC_OK;
        }
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || parameter(&g, out) != WSP_CODEC_OK ||
            g.p != g.end)
            return WSP_CODEC_EFORMAT;
        return WSP_CODEC_OK;
    }
    case 0x07: case 0x21:
        *mode = ADD_NEW;
        return decCredentials(v, out, false);
    case 0x20: case 0x2D:
        *mode = ADD_NEW;
        return decCredentials(v, out, true);
    case 0x0C: {
        if (cl == CL_TEXT)
            return text(&v, out);
        if (cl != CL_SHORT && cl != CL_LENGTH)
            return WSP_CODEC_EINVAL;
        if (wsp_get_integer(&v, &n) != WSP_CODEC_OK || n > 255 || !languageName(n))
            return WSP_CODEC_EFORMAT;
        *out = languageName(n);
        return WSP_CODEC_OK;
    }
    case 0x0F: {
        *mode = ADD_NEW;
        if (*v.p != 16 || v.end - v.p != 17)
            return WSP_CODEC_EFORMAT;
        char buf[8];
        out->clear();
        for (int i = 1; i <= 16; ++i) {
            snprintf(buf, sizeof buf, "0X%X", v.p[i]);
            *out += buf;
        }
        return WSP_CODEC_OK;
    }
    case 0x10: case 0x3E:
        *mode = ADD_NEW;
        return decRange(code, v, out);
    case 0x23:
        return decRange(code, v, out);
    case 0x25: {
        *mode = ADD_NEW;
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        uint8_t kind = *g.p++;
        if ((kind != 0x80 && kind != 0x81) || wsp_get_integer(&g, &n) != WSP_CODEC_OK || g.p != g.end)
            return WSP_CODEC_EFORMAT;
        *out = kind == 0x80 ? httpDate(n) : std::to_string(n);
        return WSP_CODEC_OK;
    }
    case 0x2A: case 0x3A: {
        if (cl == CL_TEXT) {
            if (text(&v, out) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        } else if (cl == CL_SHORT || (code == 0x3A && cl == CL_LENGTH)) {
            if (wsp_get_integer(&v, &n) != WSP_CODEC_OK || n > 71 || !wsp_field_name((uint8_t)n))
                return WSP_CODEC_EFORMAT;
            *out = wsp_field_name((uint8_t)n);
        } else {
            return WSP_CODEC_EINVAL;
        }
        if (code == 0x3A && (*out == "transfer-encoding" || *out == "content-length" || *out == "trailer"))
            return WSP_CODEC_EFORMAT;
        return WSP_CODEC_OK;
    }
    case 0x2C: {
        if (cl == CL_SHORT) {
            *out = std::to_string(*v.p & 0x7F);
            return WSP_CODEC_OK;
        }
        wsp_cursor g;
        std::string agent, t;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end || *g.p < 0x80)
            return WSP_CODEC_EFORMAT;
        uint8_t w = *g.p++ & 0x7F;
        if (text(&g, &agent) != WSP_CODEC_OK || text(&g, &t) != WSP_CODEC_OK || g.p != g.end)
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(w) + " " + agent + " " + t;
        return WSP_CODEC_OK;
    }
    case 0x2E: case 0x45: {
        *mode = ADD_NEW;
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        if (*g.p >= 0x80) {
            const char *t = byCode(kDisposition, *g.p++ & 0x7F);
            if (!t)
                return WSP_CODEC_EFORMAT;
            *out = t;
        } else if (text(&g, out) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
        return parameters(&g, out, ";");
    }
    case 0x40:
        *mode = ADD_NEW;
        if (cl != CL_QSTRING && cl != CL_TEXT)
            return WSP_CODEC_EINVAL;
        if (text(&v, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (cl == CL_QSTRING)
            out->erase(0, 1);
        return WSP_CODEC_OK;
    case 0x41:
        return decSetCookie(v, out);
    case 0x43: {
        *mode = ADD_NEW;
        if (cl == CL_SHORT) {
            uint8_t b = *v.p & 0x7F;
            *out = std::to_string((b >> 4) & 7) + ((b & 15) == 15 ? "" : "." + std::to_string(b & 15));
            return WSP_CODEC_OK;
        }
        if (cl >= CL_QTEXT)
            return text(&v, out);
        /* General form: code page, then an optional short-integer version. */
        wsp_cursor g;
        if (general(&v, &g) != WSP_CODEC_OK || g.p >= g.end || *g.p < 0x80)
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(*g.p++ & 0x7F);
        if (g.p < g.end) {
            if (*g.p < 0x80 || g.end - g.p != 1)
                return WSP_CODEC_EFORMAT;
            uint8_t b = *g.p & 0x7F;
            *out += " " + std::to_string((b >> 4) & 7) + ((b & 15) == 15 ? "" : "." + std::to_string(b & 15));
        }
        return WSP_CODEC_OK;
    }
    case 0x37: case 0x44: {
        *mode = ADD_NEW;
        if (cl == CL_SHORT) {
            const char *t = byCode(kProfileWarnings, *v.p & 0x7F);
            if (!t)
                return WSP_CODEC_EFORMAT;
            *out = t;
            return WSP_CODEC_OK;
        }
        /* General form: the code, the profile it is about and when it was given. */
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end || *g.p < 0x80)
            return WSP_CODEC_EFORMAT;
        const char *t = byCode(kProfileWarnings, *g.p++ & 0x7F);
        std::string target;
        if (!t || g.p >= g.end || classOf(*g.p) < CL_QTEXT || classOf(*g.p) == CL_SHORT ||
            text(&g, &target) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (g.p >= g.end || classOf(*g.p) != CL_LENGTH || wsp_get_long_int(&g, &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = std::string(t) + "  " + target + " " + httpDate(n);
        return WSP_CODEC_OK;
    }
    case 0x34:
        *mode = ADD_NEW;
        if (cl != CL_SHORT || (*v.p & 0x7F) > 7 || has(list, "push-flag"))
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(*v.p & 0x7F);
        return WSP_CODEC_OK;
    case 0x46:
        *mode = ADD_NEW;
        if (*v.p != 0x80)
            return WSP_CODEC_EFORMAT;
        *out = "close-subordinate";
        return WSP_CODEC_OK;
    case 0x2F: case 0x32: {
        *mode = code == 0x2F ? ADD_NEW : ADD_MERGE;
        if (code == 0x2F && has(list, "x-wap-application-id"))
            return WSP_CODEC_EFORMAT;
        if (code == 0x32 && *v.p == 0x80) {
            *out = "*";
            return WSP_CODEC_OK;
        }
        if (cl == CL_SHORT || cl == CL_LENGTH) {
            if (wsp_get_integer(&v, &n) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            const char *t = WspCodes_applicationId((uint32_t)n);
            if (!t)
                return WSP_CODEC_EFORMAT;
            *out = t;
            return WSP_CODEC_OK;
        }
        return text(&v, out);
    }
    default:
        return WSP_CODEC_EINVAL; /* no decoder: the value is skipped */
    }
}

} // namespace wsphdr
