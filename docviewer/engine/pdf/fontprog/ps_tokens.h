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

struct Stream;

// Tokens of a byte buffer the caller keeps (pos may be moved by the caller between tokens), or of
// a stream read as the tokens are taken.
typedef struct PsTokenReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
    struct Stream *source; /* when reading a stream: the caller's, left open */
    int error;             /* pending: kept until taken */
} PsTokenReader;

// A reader at the start of the bytes; 1 when memory runs out.
int PsTokenReader_create(const uint8_t *data, size_t size, PsTokenReader **out);
// A reader at the stream's current place; a read error of the stream becomes the pending error.
int PsTokenReader_createOnStream(struct Stream *source, PsTokenReader **out);
// Raw bytes after a token (binary sections of font programs): the next byte or -1 at the end, and
// up to count bytes copied (the number copied is returned).
int PsTokenReader_getByte(PsTokenReader *r);
size_t PsTokenReader_readBytes(PsTokenReader *r, uint8_t *dest, size_t count);
// Frees the reader, not the bytes; null is ignored.
void PsTokenReader_destroy(PsTokenReader *r);
// The next token (caller frees it with PsToken_free), or null at the end or on an error (then
// the error is pending).
PsToken *PsTokenReader_next(PsTokenReader *r);
// The pending error, cleared.
int PsTokenReader_takeError(PsTokenReader *r);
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

// The reader's pending error at the end of the data, else the given code.
inline int PsTokenReader_endError(PsTokenReader *r, int code)
{
    const int e = PsTokenReader_takeError(r);
    return e ? e : code;
}

// Owns a reader for one parse.
struct PsTokenReaderOwner {
    PsTokenReader *r = nullptr;
    PsTokenReaderOwner() = default;
    PsTokenReaderOwner(const PsTokenReaderOwner &) = delete;
    PsTokenReaderOwner &operator=(const PsTokenReaderOwner &) = delete;
    ~PsTokenReaderOwner() { PsTokenReader_destroy(r); }
};
