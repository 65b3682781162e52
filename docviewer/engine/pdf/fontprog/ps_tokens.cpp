// The PostScript token reader shared by the Type 1 font reader and the CMap reader.
#include "ps_tokens.h"

#include "hexdigit.h"
#include "pal_mem.h"
#include "pdf_lexer.h"
#include "stream.h"

#include <cstring>

namespace {

// Cuts bytes from a memory block or a stream into PostScript tokens. All input passes through
// peekByte and takeByte, so the token code need not know its source. PsTokenReader_next picks the
// token's kind by its first byte, collects the text in a Buffer and lets make copy it into a
// token, which PsToken_free releases. An error stays in the reader and makes PsTokenReader_next
// return null until PsTokenReader_takeError clears it; null without a pending error means the data
// ended.
bool isSpace(uint8_t c) { return c <= 32; }
bool isDelimiter(uint8_t c) { return isSpace(c) || strchr("()<>[]{}/%", c) != nullptr; }

// Collects one token's bytes, doubling from 64. After a failed add, a capacity still below
// PS_MAX_TOKEN means that memory ran out; otherwise the token was too long.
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

// The next byte without taking it, -1 at the end (a stream's read error becomes pending).
int peekByte(PsTokenReader *r)
{
    if (!r->source)
        return r->pos < r->size ? r->data[r->pos] : -1;
    Stream *s = r->source;
    // Bytes already buffered are used first; the stream is asked for more only when none are left.
    if (s->cur < s->end || Stream_waitData(s, 0) > 0)
        return *s->cur;
    // The first error is kept, since later ones may only follow from it.
    if (const int e = Stream_takeError(s))
        r->error = r->error ? r->error : e;
    return -1;
}

int takeByte(PsTokenReader *r)
{
    const int c = peekByte(r);
    if (c >= 0) {
        if (r->source)
            r->source->cur++;
        else
            r->pos++;
    }
    return c;
}

void skipComment(PsTokenReader *r)
{
    for (int c; (c = takeByte(r)) >= 0;) {
        if (c == '\n' || c == '\f')
            return;
        if (c == '\r') {
            // A carriage return and line feed pair counts as one line end.
            if (peekByte(r) == '\n')
                takeByte(r);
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
    // An empty token, such as () or a lone slash, never allocated the buffer, so there is nothing
    // to copy.
    if (b.length)
        memcpy(text, b.bytes, b.length);
    // The length leaves out this NUL; a string may hold zero bytes itself, so its length is what
    // counts.
    text[b.length] = 0;
    t->kind = kind;
    t->text = text;
    t->length = b.length;
    if (kind == PS_TOKEN_INTEGER) {
        int64_t v = 0;
        // Digits stop counting once v reaches 100,000,000,000, which keeps the 64-bit value from
        // overflowing; 4294967296 ends as INT32_MAX.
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

int PsTokenReader_createOnStream(Stream *source, PsTokenReader **out)
{
    const int e = PsTokenReader_create(nullptr, 0, out);
    if (!e)
        (*out)->source = source;
    return e;
}

// Only the reader is freed; the data or stream it reads from stays with the caller.
void PsTokenReader_destroy(PsTokenReader *r) { Pal_Mem_free(r); }

int PsTokenReader_getByte(PsTokenReader *r) { return takeByte(r); }

// Reads raw bytes from right behind the last token. A result below count means the data ended or a
// read error is pending.
size_t PsTokenReader_readBytes(PsTokenReader *r, uint8_t *dest, size_t count)
{
    size_t n = 0;
    for (int c; n < count && (c = takeByte(r)) >= 0;)
        dest[n++] = uint8_t(c);
    return n;
}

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
        int c;
        while ((c = peekByte(r)) >= 0 && isSpace(uint8_t(c)))
            takeByte(r);
        if (c == '%') {
            skipComment(r);
            continue;
        }
        break;
    }
    const int first = takeByte(r);
    if (first < 0)
        return nullptr;
    const uint8_t c = uint8_t(first);
    Buffer b;
    auto fail = [&](int code) -> PsToken * {
        // A read error of the stream stands before what it made the token look like.
        if (!r->error)
            r->error = b.failed && b.capacity < PS_MAX_TOKEN ? 1 : code;
        return nullptr;
    };
    if (c == '(') {
        // Balanced inner parentheses belong to the text: (a(b)c) gives a(b)c, and only the one
        // that brings depth to 0 ends the string.
        int depth = 1;
        for (;;) {
            int next = takeByte(r);
            if (next < 0)
                return fail(PS_ERR_SYNTAX);
            uint8_t d = uint8_t(next);
            // An escaped byte never reaches the parenthesis tests below, so \( and \) leave depth
            // alone.
            if (d == '\\') {
                if ((next = takeByte(r)) < 0)
                    return fail(PS_ERR_SYNTAX);
                d = uint8_t(next);
                // A backslash before a line end joins the two lines and adds nothing to the text.
                if (d == '\r' || d == '\n') {
                    if (d == '\r' && peekByte(r) == '\n')
                        takeByte(r);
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
        for (int d; (d = peekByte(r)) >= 0 && !isDelimiter(uint8_t(d));) {
            takeByte(r);
            if (!b.add(uint8_t(d)))
                return fail(PS_ERR_SYNTAX);
        }
        // The slash is not part of the text. A read error also ends the loop above, and the
        // cut-off name must not pass for a whole one.
        return r->error ? nullptr : make(r, PS_TOKEN_LITERAL, b);
    }
    if (c == '<' || c == '>') {
        // Doubled brackets are the names << and >>; a single < opens a hex string.
        if (peekByte(r) == c) {
            takeByte(r);
            b.add(c);
            b.add(c);
            return make(r, PS_TOKEN_NAME, b);
        }
        if (c == '>')
            return fail(PS_ERR_SYNTAX);
        // Holds the first digit of a pair until the second arrives, -1 between pairs; spaces and
        // comments may stand between the two.
        int high = -1;
        for (;;) {
            const int next = takeByte(r);
            if (next < 0)
                return fail(PS_ERR_SYNTAX);
            const uint8_t d = uint8_t(next);
            if (d == '>')
                break;
            if (isSpace(d))
                continue;
            if (d == '%') {
                skipComment(r);
                continue;
            }
            const int v = Plat_hexDigit(d);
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
        // An odd last digit counts as the high half of a byte: <414> gives 0x41 0x40.
        if (high >= 0 && !b.add(uint8_t(high << 4)))
            return fail(PS_ERR_SYNTAX);
        return make(r, PS_TOKEN_STRING, b);
    }
    if (c == ')')
        return fail(PS_ERR_SYNTAX);
    b.add(c);
    if (strchr("[]{}", c))
        return make(r, PS_TOKEN_NAME, b);
    // The delimiter is only peeked at, so it starts the next token: a/b gives the name a, then the
    // literal b.
    for (int d; (d = peekByte(r)) >= 0 && !isDelimiter(uint8_t(d));) {
        takeByte(r);
        if (!b.add(uint8_t(d)))
            return fail(PS_ERR_SYNTAX);
    }
    if (r->error)
        return nullptr;
    // Only plain digits make an integer; -5 and 1.5 become names.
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
    // Lengths are compared first, so memcmp stays inside both texts; a null token matches nothing.
    return t && t->length == strlen(text) && memcmp(t->text, text, t->length) == 0;
}
