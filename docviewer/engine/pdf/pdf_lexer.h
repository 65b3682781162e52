#pragma once
// The PDF syntax reader: one lexer reads the file body for the object layer and another each
// page's content for the interpreter. It reads byte by byte from an engine Stream and never
// reads stream data itself: a stream object records only where its data begins.
#include "pdf_object.h"
#include "stream.h"

enum {
    PDF_LEXER_BUFFER = 4096,
    PDF_LEXER_PUSHBACK = 16,
    PDF_CONTAINER_NONE = 0,
    PDF_CONTAINER_ARRAY = 1,
    PDF_CONTAINER_DICT = 2,
    PDF_MAX_NESTING = 64 /* arrays and dictionaries inside one another */
};

typedef struct PdfLexer {
    Stream *source;
    int32_t position;        /* offset in the source of the next byte to take */
    int32_t pending[2];      /* integers held back while looking for a reference */
    int32_t pendingCount;
    const char *lastError;   /* diagnostics only */
    int32_t container;
    int32_t depth;           /* nesting of arrays and dictionaries being read */
    int atEnd;
    int failed;              /* a syntax error was met: every read fails until repositioned */
    PdfXrefEntry *owner;     /* the entry objects being read belong to */
    PdfObject queued;        /* a token read during the reference look-ahead, handed out next */
    int hasQueued;
    PdfNameTable *names;     /* own name table when reading without a document */
    uint8_t pushback[PDF_LEXER_PUSHBACK];
    int32_t pushCount;
    uint8_t *buffer;         /* token bytes */
    size_t length, capacity;
    int32_t base;            /* position of the file's header */
} PdfLexer;

int PdfLexer_create(PdfLexer **out, Stream *source);
void PdfLexer_destroy(PdfLexer *lexer);
// got is 0 when the source ended (no object); errors leave no object.
int PdfLexer_next(PdfDocument *doc, PdfLexer *lexer, PdfObject *out, int *got);
int Pdf_readOwnedObject(PdfDocument *doc, PdfLexer *lexer, PdfObject **out, PdfXrefEntry *owner);
int Pdf_readObject(PdfDocument *doc, PdfLexer *lexer, PdfObject **out);
int32_t PdfLexer_tell(const PdfLexer *lexer);
int PdfLexer_seek(PdfLexer *lexer, int32_t offset);
int PdfLexer_seekEnd(PdfLexer *lexer);
int PdfLexer_seekBy(PdfLexer *lexer, int32_t delta);
void PdfLexer_setBase(PdfLexer *lexer, int32_t position);
// The next raw character (comments skipped), -1 at the end.
int PdfLexer_getChar(PdfLexer *lexer);
// A raw byte of the source: no comment skipping. -1 at the end.
int PdfLexer_getByte(PdfLexer *lexer);
void PdfLexer_unget(PdfLexer *lexer, int c);
int PdfLexer_expect(PdfLexer *lexer, const char *pattern);
int PdfLexer_readUnsigned(PdfLexer *lexer, int32_t *value);
// Copies raw bytes; on an early end *count holds the bytes not read.
int PdfLexer_readBytes(PdfLexer *lexer, size_t *count, uint8_t *dest);
// Reads and drops raw bytes up to the offset (as PdfLexer_tell gives it) or the end of the data,
// then starts afresh at the top reader. On an early end returns the source's pending error.
int PdfLexer_skipTo(PdfLexer *lexer, int32_t offset);
int PdfLexer_noPending(const PdfLexer *lexer);
int PdfLexer_takeError(PdfLexer *lexer);
// A control request handed to the source stream.
int PdfLexer_streamControl(PdfLexer *lexer, int request, void *data);
// Where the reader stands inside the stream it reads (object number, generation and offset within
// that stream, asked of the source with request 0): 1 when the source knows, else 0.
int PdfLexer_queryPosition(PdfLexer *lexer, int32_t *number, int32_t *generation, int32_t *offset);
void PdfLexer_trimBuffer(PdfLexer *lexer);
void PdfLexer_reset(PdfLexer *lexer);

int Pdf_isWhite(int c);
int Pdf_isDelimiter(int c);

// ---- the operator table (content operators, calculator words, true/false/null) ----
enum {
    PDF_OPERATOR_COUNT = 114,
    PDF_OP_FALSE = 38,
    PDF_OP_TRUE = 60,
    PDF_OP_NULL = 71
};
// The code of a keyword, or -1.
int PdfOperators_lookup(const char *text, size_t length);
const char *PdfOperators_name(int code);
