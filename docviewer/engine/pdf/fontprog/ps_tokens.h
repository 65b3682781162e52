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
