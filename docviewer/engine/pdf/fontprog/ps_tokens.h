#pragma once
// PostScript tokens of the font programs and CMaps that PDF files embed. Nothing is executed:
// readers walk the tokens and pick out the constructs they know.
#include <cstddef>
#include <cstdint>

enum {
    PS_TOKEN_NAME = 0,    /* executable name: keywords, operators, numbers other than plain integers */
    PS_TOKEN_INTEGER = 1, /* plain unsigned integer */
    PS_TOKEN_LITERAL = 2, /* /name, without the slash */
    PS_TOKEN_STRING = 3,  /* (...) or <hex>, decoded */

    PS_ERR_SYNTAX = 2816,
    PS_MAX_TOKEN = 65536 /* longer tokens are refused as malformed */
};

typedef struct PsToken {
    int32_t kind;
    char *text; /* NUL-terminated copy */
    size_t length;
    int32_t value;
} PsToken;

// Tokens of a byte buffer the caller keeps; pos may be moved by the caller between tokens.
typedef struct PsTokenReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
    int error;
} PsTokenReader;

void PsTokenReader_init(PsTokenReader *r, const uint8_t *data, size_t size);
// The next token (caller frees it with PsToken_free), or null at the end or on an error (then
// r->error is set).
PsToken *PsTokenReader_next(PsTokenReader *r);
void PsToken_free(PsToken *t);
int PsToken_is(const PsToken *t, const char *text);

// One token at a time for the readers of CMaps: the current token, freed when the next is read.
struct PsTokenCursor {
    PsToken *t = nullptr;
    PsTokenCursor() = default;
    PsTokenCursor(const PsTokenCursor &) = delete;
    PsTokenCursor &operator=(const PsTokenCursor &) = delete;
    ~PsTokenCursor() { PsToken_free(t); }
    bool next(PsTokenReader *r)
    {
        PsToken_free(t);
        t = PsTokenReader_next(r);
        return t != nullptr;
    }
    bool is(const char *text) const { return t && t->kind == PS_TOKEN_NAME && PsToken_is(t, text); }
    bool literal(const char *text) const { return t && t->kind == PS_TOKEN_LITERAL && PsToken_is(t, text); }
    bool string() const { return t && t->kind == PS_TOKEN_STRING; }
    bool integer() const { return t && t->kind == PS_TOKEN_INTEGER; }
};

// The reader's error at the end of the data, else the given code.
inline int PsTokenReader_endError(const PsTokenReader *r, int code) { return r->error ? r->error : code; }
