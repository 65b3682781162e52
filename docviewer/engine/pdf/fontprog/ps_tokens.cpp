// The PostScript token reader shared by the Type 1 font reader and the CMap reader.
#include "ps_tokens.h"

#include "pal_mem.h"
#include "pdf_lexer.h"

#include <cstring>

namespace {

bool isSpace(uint8_t c) { return c <= 32; }
bool isDelimiter(uint8_t c) { return isSpace(c) || strchr("()<>[]{}/%", c) != nullptr; }
int hexValue(uint8_t c) { return Pdf_hexDigit(c); }

struct Buffer {
    char *bytes = nullptr;
    size_t length = 0, capacity = 0;
    bool failed = false;
    ~Buffer() { Pal_Mem_free(bytes); }
    bool add(uint8_t c)
    {
        if (length + 1 >= capacity) {
            if (capacity >= PS_MAX_TOKEN) {
                failed = true;
                return false;
            }
            const size_t cap = capacity ? capacity * 2 : 64;
            char *grown = static_cast<char *>(Pal_Mem_realloc(bytes, cap));
            if (!grown) {
                failed = true;
                return false;
            }
            bytes = grown;
            capacity = cap;
        }
        bytes[length++] = char(c);
        return true;
    }
};

void skipComment(PsTokenReader *r)
{
    while (r->pos < r->size) {
        const uint8_t c = r->data[r->pos++];
        if (c == '\n' || c == '\f')
            return;
        if (c == '\r') {
            if (r->pos < r->size && r->data[r->pos] == '\n')
                r->pos++;
            return;
        }
    }
}

PsToken *make(PsTokenReader *r, int32_t kind, Buffer &b)
{
    auto *t = static_cast<PsToken *>(Pal_Mem_calloc(1, sizeof(PsToken)));
    char *text = static_cast<char *>(Pal_Mem_malloc(b.length + 1));
    if (!t || !text) {
        Pal_Mem_free(t);
        Pal_Mem_free(text);
        r->error = 1;
        return nullptr;
    }
    if (b.length)
        memcpy(text, b.bytes, b.length);
    text[b.length] = 0;
    t->kind = kind;
    t->text = text;
    t->length = b.length;
    if (kind == PS_TOKEN_INTEGER) {
        int64_t v = 0;
        for (size_t i = 0; i < b.length; i++)
            v = v < 100000000000LL ? v * 10 + (text[i] - '0') : v;
        t->value = v > INT32_MAX ? INT32_MAX : int32_t(v);
    }
    return t;
}

} // namespace

int PsTokenReader_create(const uint8_t *data, size_t size, PsTokenReader **out)
{
    auto *r = static_cast<PsTokenReader *>(Pal_Mem_calloc(1, sizeof(PsTokenReader)));
    *out = r;
    if (!r)
        return 1;
    r->data = data;
    r->size = size;
    return 0;
}

void PsTokenReader_destroy(PsTokenReader *r) { Pal_Mem_free(r); }

int PsTokenReader_takeError(PsTokenReader *r)
{
    const int e = r->error;
    r->error = 0;
    return e;
}

PsToken *PsTokenReader_next(PsTokenReader *r)
{
    if (r->error)
        return nullptr;
    for (;;) {
        while (r->pos < r->size && isSpace(r->data[r->pos]))
            r->pos++;
        if (r->pos < r->size && r->data[r->pos] == '%') {
            skipComment(r);
            continue;
        }
        break;
    }
    if (r->pos >= r->size)
        return nullptr;
    Buffer b;
    const uint8_t c = r->data[r->pos++];
    auto fail = [&](int code) -> PsToken * {
        r->error = b.failed && b.capacity < PS_MAX_TOKEN ? 1 : code;
        return nullptr;
    };
    if (c == '(') {
        int depth = 1;
        for (;;) {
            if (r->pos >= r->size)
                return fail(PS_ERR_SYNTAX);
            uint8_t d = r->data[r->pos++];
            if (d == '\\') {
                if (r->pos >= r->size)
                    return fail(PS_ERR_SYNTAX);
                d = r->data[r->pos++];
                if (d == '\r' || d == '\n') {
                    if (d == '\r' && r->pos < r->size && r->data[r->pos] == '\n')
                        r->pos++;
                    continue;
                }
                const char *from = "nrtbf", *to = "\n\r\t\b\f";
                const char *at = strchr(from, d);
                if (d && at)
                    d = uint8_t(to[at - from]);
            } else if (d == '(') {
                depth++;
            } else if (d == ')' && --depth == 0) {
                return make(r, PS_TOKEN_STRING, b);
            }
            if (!b.add(d))
                return fail(PS_ERR_SYNTAX);
        }
    }
    if (c == '/') {
        while (r->pos < r->size && !isDelimiter(r->data[r->pos]))
            if (!b.add(r->data[r->pos++]))
                return fail(PS_ERR_SYNTAX);
        return make(r, PS_TOKEN_LITERAL, b);
    }
    if (c == '<' || c == '>') {
        if (r->pos < r->size && r->data[r->pos] == c) {
            r->pos++;
            b.add(c);
            b.add(c);
            return make(r, PS_TOKEN_NAME, b);
        }
        if (c == '>')
            return fail(PS_ERR_SYNTAX);
        int high = -1;
        for (;;) {
            if (r->pos >= r->size)
                return fail(PS_ERR_SYNTAX);
            const uint8_t d = r->data[r->pos++];
            if (d == '>')
                break;
            if (isSpace(d))
                continue;
            if (d == '%') {
                skipComment(r);
                continue;
            }
            const int v = hexValue(d);
            if (v < 0)
                return fail(PS_ERR_SYNTAX);
            if (high < 0) {
                high = v;
            } else {
                if (!b.add(uint8_t(high << 4 | v)))
                    return fail(PS_ERR_SYNTAX);
                high = -1;
            }
        }
        if (high >= 0 && !b.add(uint8_t(high << 4)))
            return fail(PS_ERR_SYNTAX);
        return make(r, PS_TOKEN_STRING, b);
    }
    if (c == ')')
        return fail(PS_ERR_SYNTAX);
    b.add(c);
    if (strchr("[]{}", c))
        return make(r, PS_TOKEN_NAME, b);
    while (r->pos < r->size && !isDelimiter(r->data[r->pos]))
        if (!b.add(r->data[r->pos++]))
            return fail(PS_ERR_SYNTAX);
    bool digits = true;
    for (size_t i = 0; i < b.length; i++)
        digits = digits && b.bytes[i] >= '0' && b.bytes[i] <= '9';
    return make(r, digits ? PS_TOKEN_INTEGER : PS_TOKEN_NAME, b);
}

void PsToken_free(PsToken *t)
{
    if (!t)
        return;
    Pal_Mem_free(t->text);
    Pal_Mem_free(t);
}

int PsToken_is(const PsToken *t, const char *text)
{
    return t && t->length == strlen(text) && memcmp(t->text, text, t->length) == 0;
}
