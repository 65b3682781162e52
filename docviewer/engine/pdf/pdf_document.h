#pragma once
// One open PDF file: its cross-reference tables, trailer, catalog and object cache, the typed
// accessors every other part reads the file through, the security record of an encrypted file,
// and the stream chains that turn stream objects into readable bytes.
#include "pdf_lexer.h"
#include "pdf_object.h"
#include "stream.h"

struct Edr_Doc;
struct Edr_Node;
struct Edr_Stream;
struct Edr_StyleSheet;
struct Engine_Context;
typedef struct Edr_Doc Edr_Doc;
typedef struct Edr_Node Edr_Node;
typedef struct Edr_Stream Edr_Stream;
typedef struct Edr_StyleSheet Edr_StyleSheet;
typedef struct Engine_Context Engine_Context;

enum {
    PDF_HEADER_WINDOW = 1032,   /* bytes searched for the header and, from the end, for %%EOF */
    PDF_CACHE_LIMIT = 300,      /* objects kept loaded between pages */
    PDF_XREF_FLAG_USED = 1,
    PDF_XREF_FLAG_PINNED = 2,
    PDF_MAX_XREF_ENTRIES = 8388607, /* one subsection; object numbers beyond make no sense */
    PDF_MAX_FILE = 0x7FFFFFFF,  /* offsets are 32-bit */
    PDF_FILE_BLOCK = 4096       /* bytes a reader of the file holds at once */
};

// Random access to the file's bytes: copies up to count bytes from offset on; *got is 0 at the
// end. The file is read only through this, a block at a time, so only what a page uses is read.
typedef int (*PdfReadAtFn)(void *handle, uint64_t offset, uint8_t *dest, size_t count, size_t *got);

typedef struct PdfFile {
    PdfReadAtFn readAt;
    void *handle;
    uint64_t size;
    uint8_t *memory;    /* the bytes of a file opened from memory (owned), else none */
} PdfFile;

struct PdfXrefEntry {
    uint16_t flags;
    uint16_t generation;
    int32_t number;
    uint32_t offset;
    PdfObject *cached;
    int loading;               /* being read now: a reference back to it is a cycle */
};

typedef struct PdfXrefSubsection {
    int32_t first;
    int32_t count;
    PdfXrefEntry *entries;
    struct PdfXrefSubsection *next;
} PdfXrefSubsection;

typedef struct PdfSecurity PdfSecurity;
typedef struct PdfPageBoxes PdfPageBoxes;
typedef struct PdfResourceLink PdfResourceLink;
typedef struct PdfShapeCache PdfShapeCache;

struct PdfDocument {
    Stream *source;
    PdfLexer *lexer;
    PdfSecurity *security;
    PdfXrefSubsection *xref;
    PdfXrefSubsection **xrefTail;
    int32_t cachedCount;
    PdfObject *trailer;
    PdfObject *catalog;
    Edr_Doc *doc;
    Edr_Node *parent;
    Edr_StyleSheet *styleSheet;
    PdfPageBoxes *pageBoxes;
    PdfResourceLink *resources;   /* the resource stack, innermost first */
    Engine_Context *engine;
    int32_t slotCount;
    PdfObject *slots[PDF_SLOT_POOL];
    void *imageCache;
    PdfShapeCache *shapeCache;
    int imagesEnabled;
    int deferredError;
    int warning;                  /* the last page's deferred error, kept for diagnostics */
    int32_t pageHeight;
    int32_t currentPage;
    int32_t pageCount;
    int32_t nesting;              /* content runs inside one another (forms, Type 3 glyphs) */
    PdfFile file;                 /* the source stream and region streams read through it */
    PdfNameTable *names;
};

// ---- opening and closing ----
// Takes the file's bytes over (freed with the document, or on failure).
int Pdf_createDocumentFromMemory(PdfDocument **out, Engine_Context *ctx, uint8_t *data, size_t size, Edr_Doc *doc,
                                 Edr_Node *parent);
// Opens the file behind a source stream, read at random as pages need it; the caller keeps the
// stream open until the document is closed.
int Pdf_createDocument(PdfDocument **out, Engine_Context *ctx, Edr_Stream *stream, Edr_Doc *doc, Edr_Node *parent);
// Opens a file of size bytes read through readAt (the handle stays the caller's).
int Pdf_createDocumentFromReader(PdfDocument **out, Engine_Context *ctx, PdfReadAtFn readAt, void *handle,
                                 uint64_t size, Edr_Doc *doc, Edr_Node *parent);
// A seeking stream over length bytes of the file from start on (cut at the end of the file).
int Pdf_openFileRegion(PdfFile *file, uint64_t start, uint64_t length, Stream **out);
void Pdf_closeDocument(PdfDocument *pdf);
void Pdf_flushPageState(PdfDocument *pdf, int flushAll);
int Pdf_readXrefSection(PdfDocument *pdf, int32_t offset);

// ---- resolving and typed access ----
int Pdf_resolve(PdfDocument *pdf, PdfObject **obj);
void PdfObject_pin(PdfObject *obj);
int Pdf_getObjectId(PdfDocument *pdf, PdfObject *obj, int32_t *number, int32_t *generation);
PdfXrefEntry *Pdf_findEntry(PdfDocument *pdf, int32_t number, int32_t generation);

int Pdf_getString(PdfDocument *pdf, PdfObject *obj, PdfString **out);
int Pdf_getInt(PdfDocument *pdf, PdfObject *obj, int32_t *out);
int Pdf_getNumber(PdfDocument *pdf, PdfObject *obj, float *out);
int Pdf_getName(PdfDocument *pdf, PdfObject *obj, const char **out);
int Pdf_getBool(PdfDocument *pdf, PdfObject *obj, int *out);
int Pdf_arrayGet(PdfDocument *pdf, PdfObject *array, int32_t index, PdfObject **out);
int Pdf_getTag(PdfDocument *pdf, PdfObject *obj, void **out);
int Pdf_dictGet(PdfDocument *pdf, PdfObject *dict, const char *key, PdfObject **out);
int Pdf_getArray(PdfDocument *pdf, PdfObject *obj, int32_t n, PdfArray **out);
int Pdf_getIntArray(PdfDocument *pdf, PdfObject *obj, int32_t n, int32_t *out);
int Pdf_getNumberArray(PdfDocument *pdf, PdfObject *obj, int32_t n, float *out);
int Pdf_getKind(PdfDocument *pdf, PdfObject *obj);
int Pdf_getCount(PdfDocument *pdf, PdfObject *obj, int32_t *out);
// Conveniences over Pdf_dictGet: the accessor's code when present, *out untouched when absent.
int Pdf_dictGetInt(PdfDocument *pdf, PdfObject *dict, const char *key, int32_t *out, int *present);
int Pdf_dictGetName(PdfDocument *pdf, PdfObject *dict, const char *key, const char **out);
int Pdf_dictGetNumber(PdfDocument *pdf, PdfObject *dict, const char *key, float *out, int *present);

// ---- the standard security handler ----
int Pdf_setupSecurity(PdfDocument *pdf, PdfObject *encrypt, PdfObject *id);
void Pdf_freeSecurity(PdfSecurity *security);
// Decrypts a string read from the object of that entry (in place).
void Pdf_decryptString(PdfDocument *pdf, PdfXrefEntry *owner, PdfString *s);
int Pdf_openDecryptStream(PdfDocument *pdf, Stream *source, int32_t number, int32_t generation, Stream **out);

// ---- stream chains ----
enum {
    PDF_IMAGE_FILTER_NONE = 0,
    PDF_IMAGE_FILTER_DCT = 1,
    PDF_IMAGE_FILTER_CCITT = 2,
    PDF_IMAGE_FILTER_LZW = 3,
    PDF_IMAGE_FILTER_FLATE = 4,
    PDF_IMAGE_FILTER_RUNLENGTH = 5,
    PDF_IMAGE_FILTER_JBIG2 = 6,
    PDF_IMAGE_FILTER_JPX = 7,
    PDF_MAX_FILTERS = 16,
    PDF_STREAM_BUFFER = 1024,
    PDF_MAX_STREAM_DATA = 256 * 1024 * 1024 /* decoded bytes read into memory at once */
};

typedef struct PdfStreamPart {
    Stream *stream;
    int32_t number, generation;
    int32_t dataOffset;
    int64_t delivered;
} PdfStreamPart;

typedef struct PdfStreamChain {
    int32_t count;
    Stream *streams[PDF_MAX_FILTERS + 2];
} PdfStreamChain;

// An image-data provider: the query routine that answers an image decoder's questions (item,
// value buffer or none, out size) from its data word, for one image filter kind.
typedef int (*PdfImageProvider)(void *data, int item, void *value, int *size);
// The provider of the image filter of that name, or null for a name that no image decoder takes
// there: LZW and Flate count only as the last filter (last non-zero).
PdfImageProvider Pdf_imageFilterProvider(const char *name, int last);
// The provider of a filter kind (0, no image filter left, to 7).
PdfImageProvider PdfImage_provider(int kind);

// provider (when asked for) receives the provider of the image filter the chain stopped below,
// null when it runs every filter; params then receives that filter's parameters.
int Pdf_openStreamChain(PdfDocument *pdf, PdfLexer *lexer, int fromFile, PdfObject *stream, const char *endMarker,
                        int32_t length, PdfStreamPart *part, PdfStreamChain **chain, PdfImageProvider *provider,
                        PdfObject **params);
void PdfStreamChain_close(PdfStreamChain *chain);
int Pdf_openFilter(Stream **out, Stream *source, const char *name, PdfDocument *pdf, PdfObject *params);
// The bytes in the stream's window, filling it when it is empty; 0 at the end.
static inline int Pdf_available(Stream *s)
{
    return s->cur < s->end ? int(s->end - s->cur) : Stream_waitData(s, 0);
}
int Pdf_readAll(PdfDocument *pdf, Stream *top, uint8_t **out, size_t *size);
int Pdf_readStreamData(PdfDocument *pdf, PdfObject *stream, uint8_t **out, size_t *size);
int Pdf_readStreamAsString(PdfDocument *pdf, PdfObject *stream, PdfString **out);
int Pdf_openContentJoiner(PdfDocument *pdf, PdfStreamPart *parts, int32_t count, Stream **out);

// ---- deferred errors (the agent) ----
void Pdf_deferError(PdfDocument *pdf, int code);
