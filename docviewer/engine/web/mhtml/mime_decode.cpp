// Transfer decoding (base64 and quoted-printable, in blocks or whole) and RFC 2047 encoded words.
#include <cstring>

#include "base64.h"
#include "hexdigit.h"
#include "mime.h"
#include "pal_mem.h"

namespace {

// Base64 over src: whole quadruples only; strict: only CR and LF may be skipped and padding must
// be well formed. *ended after a padded quadruple.
int base64Run(const uint8_t *src, size_t n, uint8_t *dst, size_t cap, size_t *used, size_t *made, bool strict,
              bool *ended)
{
    Plat_Base64Decoder d;
    Plat_base64Begin(&d, strict ? PLAT_B64_PAD_IN_GROUP | PLAT_B64_LINES_ONLY | PLAT_B64_STOP_DAMAGED
                                : PLAT_B64_PAD_IN_GROUP);
    *made = Plat_base64Step(&d, src, n, dst, cap, used);
    *ended = d.ended;
    if (strict && !d.ended) {
        uint8_t tail[2];
        Plat_base64Finish(&d, tail);
    }
    return strict && d.damaged ? MIME_ERR_DECODE : 0;
}

// Quoted-printable; stops before an escape or trailing blanks it cannot yet judge unless final.
// lines: the data is text in lines, whose end stands for a line end; an encoded word's text has
// no lines, so its last blanks (an encoded "_") and a last "=" are its own characters.
void qpRun(const uint8_t *src, size_t n, uint8_t *dst, size_t cap, size_t *used, size_t *made, bool final,
           bool lines = true)
{
    size_t i = 0, o = 0;
    while (i < n && o < cap) {
        uint8_t c = src[i];
        if (c == '=') {
            if (i + 1 >= n) {
                if (!final)
                    break;
                // The data's end stands for a line end (as for trailing blanks): a soft line
                // break, as a part ending in "=" before its delimiter has.
                if (!lines)
                    dst[o++] = c;
                i++;
                continue;
            }
            if (i + 2 >= n && src[i + 1] != '\n' && src[i + 1] != '\r') {
                if (!final)
                    break;
                dst[o++] = c, i++;
                continue;
            }
            if (src[i + 1] == '\n') { /* soft line break */
                i += 2;
                continue;
            }
            if (src[i + 1] == '\r') {
                if (i + 2 >= n && !final)
                    break;
                i += (i + 2 < n && src[i + 2] == '\n') ? 3 : 2;
                continue;
            }
            int h = Plat_hexDigit(src[i + 1], PLAT_HEX_UPPER), l = Plat_hexDigit(src[i + 2], PLAT_HEX_UPPER);
            if (h >= 0 && l >= 0) {
                dst[o++] = (uint8_t)(h << 4 | l);
                i += 3;
            } else {
                dst[o++] = c, i++;
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            size_t j = i;
            while (j < n && (src[j] == ' ' || src[j] == '\t'))
                j++;
            if (j == n && !final)
                break; /* cannot tell yet whether a line end follows */
            if ((j == n && lines) || (j < n && (src[j] == '\r' || src[j] == '\n'))) {
                i = j; /* blanks before a line end go */
                continue;
            }
            if (o + (j - i) > cap)
                break;
            while (i < j)
                dst[o++] = src[i++];
            continue;
        }
        dst[o++] = c, i++;
    }
    *used = i;
    *made = o;
}

int utf16From(const uint8_t *bytes, size_t n, const char *charset, size_t charsetLength, char16_t **out,
              Engine_Context *ctx)
{
    int id = CHARSET_LATIN1;
    if (charset && charsetLength < 64) {
        char name[64];
        memcpy(name, charset, charsetLength);
        name[charsetLength] = 0;
        if (Charset_idFromNameA(name, &id) != 0 || id < 0)
            id = CHARSET_LATIN1;
    }
    return Charset_toUtf16(bytes, n, out, id, ctx);
}

bool wordChar(char c)
{
    return (unsigned char)c > ' ' && !strchr("\"(),./:;<=>?@[]", c);
}

// An encoded word at s: its charset, encoding letter and text, and where it ends.
bool encodedWord(const char *s, const char **cs, size_t *csl, char *enc, const char **text, size_t *tl,
                 const char **after)
{
    if (s[0] != '=' || s[1] != '?')
        return false;
    const char *p = s + 2;
    *cs = p;
    while (wordChar(*p))
        p++;
    *csl = (size_t)(p - *cs);
    if (!*csl || *p != '?' || !wordChar(p[1]) || p[2] != '?')
        return false;
    *enc = p[1];
    p += 3;
    *text = p;
    while (*p && *p != ' ' && *p != '\t' && !(p[0] == '?' && p[1] == '='))
        p++;
    if (p[0] != '?' || p[1] != '=')
        return false;
    *tl = (size_t)(p - *text);
    *after = p + 2;
    return true;
}

int appendUtf16(char16_t **acc, size_t *len, const char16_t *more)
{
    size_t ml = 0;
    while (more[ml])
        ml++;
    char16_t *n = (char16_t *)Pal_Mem_realloc(*acc, (*len + ml + 1) * sizeof(char16_t));
    if (!n)
        return 1;
    memcpy(n + *len, more, ml * sizeof(char16_t));
    *len += ml;
    n[*len] = 0;
    *acc = n;
    return 0;
}

} // namespace

int Mime_decodeBase64Block(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                           size_t *produced, Charset_State *, Engine_Context *)
{
    bool ended = false;
    int rc = base64Run(src, srcLen, dst, dstCap, consumed, produced, false, &ended);
    if (ended)
        *consumed = srcLen; /* nothing after the padding counts */
    return rc;
}

int Mime_decodeQpBlock(const uint8_t *src, size_t srcLen, uint8_t *dst, size_t dstCap, size_t *consumed,
                       size_t *produced, Charset_State *state, Engine_Context *)
{
    qpRun(src, srcLen, dst, dstCap, consumed, produced, state && state->flush);
    return 0;
}

int Mime_decodeBase64(const uint8_t *src, size_t length, uint8_t **out, size_t *outLength)
{
    *out = nullptr;
    *outLength = 0;
    uint8_t *buf = (uint8_t *)Pal_Mem_malloc(length / 4 * 3 + 4);
    if (!buf)
        return 1;
    size_t used = 0, made = 0;
    bool ended = false;
    int rc = base64Run(src, length, buf, length / 4 * 3 + 3, &used, &made, true, &ended);
    if (rc) {
        Pal_Mem_free(buf);
        return rc;
    }
    *out = buf;
    *outLength = made;
    return 0;
}

int Mime_decodeQuotedPrintable(const uint8_t *src, size_t length, uint8_t **out, size_t *outLength)
{
    *out = nullptr;
    *outLength = 0;
    uint8_t *buf = (uint8_t *)Pal_Mem_malloc(length + 1);
    if (!buf)
        return 1;
    size_t used = 0, made = 0;
    qpRun(src, length, buf, length, &used, &made, true);
    if (length - made > 500) { /* give back what the escapes saved */
        uint8_t *small = (uint8_t *)Pal_Mem_realloc(buf, made + 1);
        if (small)
            buf = small;
    }
    *out = buf;
    *outLength = made;
    return 0;
}

int Mime_decodeHeaderText(const char *value, char16_t **out, Engine_Context *ctx)
{
    *out = nullptr;
    if (!value)
        return 8;
    const char *s = value;
    if (s[0] == '\r' && s[1] == '\n' && (s[2] == ' ' || s[2] == '\t'))
        s += 3;
    char16_t *acc = (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t));
    if (!acc)
        return 1;
    size_t len = 0;
    int rc = 0;
    bool previousWord = false;
    while (*s && !rc) {
        const char *cs, *text, *after;
        size_t csl, tl;
        char enc;
        // White space between two encoded words is not part of the text.
        const char *t = s;
        if (previousWord) {
            while (*t == ' ' || *t == '\t' || *t == '\r' || *t == '\n')
                t++;
        }
        if (!encodedWord(t, &cs, &csl, &enc, &text, &tl, &after)) {
            char16_t *rest = nullptr;
            rc = Charset_toUtf16((const uint8_t *)s, strlen(s), &rest, CHARSET_LATIN1, ctx);
            if (!rc)
                rc = appendUtf16(&acc, &len, rest);
            Pal_Mem_free(rest);
            break;
        }
        uint8_t *bytes = nullptr;
        size_t bn = 0;
        if (enc == 'B' || enc == 'b') {
            bool ended = false;
            size_t used = 0;
            bytes = (uint8_t *)Pal_Mem_malloc(tl + 4);
            if (!bytes)
                rc = 1;
            else
                base64Run((const uint8_t *)text, tl, bytes, tl + 3, &used, &bn, false, &ended);
        } else {
            // Q: quoted-printable where '_' stands for a space.
            bytes = (uint8_t *)Pal_Mem_malloc(tl + 1);
            uint8_t *src = (uint8_t *)Pal_Mem_malloc(tl + 1);
            if (!bytes || !src) {
                rc = 1;
            } else {
                for (size_t i = 0; i < tl; i++)
                    src[i] = (enc == 'Q' || enc == 'q') && text[i] == '_' ? ' ' : (uint8_t)text[i];
                if (enc == 'Q' || enc == 'q') {
                    size_t used = 0;
                    qpRun(src, tl, bytes, tl, &used, &bn, true, false);
                } else {
                    memcpy(bytes, src, tl), bn = tl;
                }
            }
            Pal_Mem_free(src);
        }
        if (!rc) {
            char16_t *word = nullptr;
            rc = utf16From(bytes, bn, cs, csl, &word, ctx);
            if (!rc)
                rc = appendUtf16(&acc, &len, word);
            Pal_Mem_free(word);
        }
        Pal_Mem_free(bytes);
        s = after;
        previousWord = true;
    }
    if (rc) {
        Pal_Mem_free(acc);
        return rc;
    }
    *out = acc;
    return 0;
}
