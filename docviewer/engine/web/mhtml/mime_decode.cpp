// Transfer decoding (base64 and quoted-printable, in blocks or whole) and RFC 2047 encoded words.
#include <cstring>

#include "base64.h"
#include "encodedword.h"
#include "mime.h"
#include "pal_mem.h"
#include "quotedprintable.h"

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

// Quoted-printable as the archives' writers emit it: capital digits only, blanks before a line end
// dropped. A body's end stands for a line end; an encoded word's text has no lines, so its last
// blanks (an encoded "_") and a last "=" are its own characters.
enum {
    QP_WORD_RULES = PLAT_QP_UPPER_DIGITS | PLAT_QP_DROP_BLANKS | PLAT_QP_CR_BREAK,
    QP_BODY_RULES = QP_WORD_RULES | PLAT_QP_END_IS_BREAK,
};

// Words lead the value, in the shape of tokens; any other letter than B or Q keeps its text.
const Plat_WordRules kWordRules = {PLAT_EW_TOKENS | PLAT_EW_LEADING | PLAT_EW_SKIP_FOLD | PLAT_EW_OTHER_AS_IS,
                                   PLAT_B64_PAD_IN_GROUP, QP_WORD_RULES};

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
    *produced = Plat_qpDecode(src, srcLen, dst, dstCap, QP_BODY_RULES, state && state->flush, consumed);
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
    const size_t made = Plat_qpDecode(src, length, buf, length, QP_BODY_RULES, true, nullptr);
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
    char16_t *acc = (char16_t *)Pal_Mem_calloc(1, sizeof(char16_t));
    if (!acc)
        return 1;
    size_t len = 0;
    int rc = 0;
    Plat_HeaderReader reader;
    Plat_headerBegin(&reader, value, strlen(value), kWordRules.words);
    Plat_HeaderPiece piece;
    while (!rc && Plat_headerNext(&reader, &piece)) {
        char16_t *text = nullptr;
        if (!piece.charset) {
            rc = Charset_toUtf16((const uint8_t *)piece.text, piece.length, &text, CHARSET_LATIN1, ctx);
        } else {
            uint8_t *bytes = (uint8_t *)Pal_Mem_malloc(Plat_encodedWordRoom(piece.length));
            if (!bytes) {
                rc = 1;
            } else {
                const size_t n = Plat_encodedWordDecode(&piece, &kWordRules, bytes);
                rc = utf16From(bytes, n, piece.charset, piece.charsetLength, &text, ctx);
            }
            Pal_Mem_free(bytes);
        }
        if (!rc)
            rc = appendUtf16(&acc, &len, text);
        Pal_Mem_free(text);
    }
    if (rc) {
        Pal_Mem_free(acc);
        return rc;
    }
    *out = acc;
    return 0;
}
