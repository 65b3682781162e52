#pragma once
// PDF objects: one small value record (kind, value, owning cross-reference entry) with the
// blocks it owns, the document's table of interned names and its pool of free object slots.
#include <cstddef>
#include <cstdint>

struct PdfDocument;
struct PdfXrefEntry;
typedef struct PdfDocument PdfDocument;
typedef struct PdfXrefEntry PdfXrefEntry;

enum {
    PDF_OK = 0,
    PDF_NO_MEMORY = 1,
    PDF_STOPPED = 47,

    /* file structure */
    PDF_ERR_NO_HEADER = 5888,
    PDF_ERR_NO_STARTXREF = 5889,
    PDF_ERR_NOT_CATALOG = 5890,
    PDF_ERR_XREF_TYPE = 5892,
    PDF_ERR_XREF_NUMBERS = 5893,
    /* typed accessors: object missing, then wrong kind */
    PDF_ERR_NO_STRING = 5900,
    PDF_ERR_NO_INT = 5901,
    PDF_ERR_NO_NUMBER = 5902,
    PDF_ERR_NO_NAME = 5903,
    PDF_ERR_NO_BOOL = 5904,
    PDF_ERR_NO_ARRAY = 5905,
    PDF_ERR_NO_TAG = 5906,
    PDF_ERR_NOT_STRING = 5908,
    PDF_ERR_NOT_INT = 5909,
    PDF_ERR_NOT_NUMBER = 5910,
    PDF_ERR_NOT_NAME = 5911,
    PDF_ERR_NOT_BOOL = 5912,
    PDF_ERR_NOT_TAG = 5913,
    PDF_ERR_NO_DICT = 5914,
    PDF_ERR_NOT_DICT = 5915,
    PDF_ERR_NOT_ARRAY = 5920,
    PDF_ERR_NO_COUNTABLE = 5921,
    PDF_ERR_NOT_COUNTABLE = 5922,
    /* pages */
    PDF_ERR_NO_PAGE = 5938,
    PDF_ERR_PAGES_TYPE = 5939,
    PDF_ERR_NODE_TYPE = 5940,
    PDF_ERR_PAGE_TYPE = 5941,
    PDF_ERR_STREAM = 5943,
    PDF_ERR_FILTER = 5946,
    /* content */
    PDF_ERR_KEYWORD = 5955,
    PDF_ERR_OPERANDS_LEFT = 5956,
    PDF_ERR_OPERAND_OVERFLOW = 5957,
    PDF_ERR_OPERAND_UNDERFLOW = 5958,
    PDF_ERR_NO_SAVED_STATE = 5961,
    PDF_ERR_LINE_CAP = 5962,
    PDF_ERR_LINE_JOIN = 5963,
    PDF_ERR_MEDIABOX = 5967,
    PDF_ERR_TJ_ELEMENT = 5969,
    PDF_ERR_FONT_SUBTYPE = 5970,
    PDF_ERR_SYNTAX = 5971,
    PDF_ERR_COLOUR_SPACE = 5972,
    PDF_ERR_ENCRYPTION = 5973,
    PDF_ERR_DIFFERENCES = 5974,
    PDF_ERR_NO_DOCUMENT = 5975,
    PDF_ERR_CID_WIDTHS = 5976,
    PDF_ERR_EMPTY_IMAGE = 5977,
    PDF_ERR_EMPTY_FONT = 5978,
    PDF_ERR_TOO_DEEP = 5979,
    PDF_ERR_PASSWORD = 5981,

    PDF_MAX_STRING = 65535,
    PDF_SLOT_POOL = 100,
    PDF_NAME_CHAINS = 1024
};

typedef enum PdfKind {
    PDF_NULL = 0,
    PDF_BOOL = 1,
    PDF_INT = 2,
    PDF_REAL = 3,
    PDF_STRING = 4,
    PDF_NAME = 5,
    PDF_ARRAY = 6,
    PDF_DICT = 7,
    PDF_STREAM = 8,
    PDF_INDIRECT = 9,
    PDF_UNRESOLVED = 10,
    PDF_KEYWORD = 11,
    PDF_TAG = 12
} PdfKind;

typedef struct PdfObject {
    int32_t kind;
    union {
        int32_t i;     /* Bool, Number_int, Keyword */
        float f;       /* Number_float */
        void *p;       /* every block kind */
        const char *name;
    } v;
    PdfXrefEntry *owner; /* the indirect object this was read from, for decryption */
} PdfObject;

typedef struct PdfString {
    int32_t length;
    uint8_t bytes[1]; /* length bytes and a zero byte */
} PdfString;

typedef struct PdfArray {
    int32_t count;
    PdfObject items[1];
} PdfArray;

typedef struct PdfDictEntry {
    const char *key;
    PdfObject value;
} PdfDictEntry;

typedef struct PdfDict {
    int32_t capacity;
    int32_t count;
    PdfDictEntry entries[1];
} PdfDict;

typedef struct PdfStreamHead {
    PdfDict *dict;
    int32_t dataOffset; /* of the first data byte, counted from the header */
} PdfStreamHead;

typedef struct PdfReference {
    int32_t number;
    int32_t generation;
} PdfReference;

typedef void (*PdfTagRelease)(void *data);
typedef struct PdfTag {
    PdfTagRelease release;
    void *data;
} PdfTag;

typedef struct PdfNameEntry {
    struct PdfNameEntry *next;
    char text[1];
} PdfNameEntry;

typedef struct PdfNameTable {
    PdfNameEntry *chains[PDF_NAME_CHAINS];
} PdfNameTable;

// A Pal_Mem copy of a text, or null.
char *Pdf_copyText(const char *text);
// A float truncated toward zero into 32 bits, saturating (NaN gives 0).
int32_t Pdf_toInt(float v);

// ---- names ----
int PdfNames_create(PdfNameTable **out);
void PdfNames_destroy(PdfNameTable *table);
const char *PdfNames_intern(PdfNameTable *table, const char *text, size_t length);

// ---- slots and lifetime ----
const char *PdfObject_kindName(const PdfObject *obj);
PdfObject *Pdf_allocObject(PdfDocument *doc);
void Pdf_recycleObject(PdfDocument *doc, PdfObject *slot);
void Pdf_emptySlotPool(PdfDocument *doc);
void PdfObject_release(PdfObject *obj, int deep);
void Pdf_freeObject(PdfDocument *doc, PdfObject *obj);
void Pdf_freeObjectCopy(PdfDocument *doc, PdfObject *obj);
int Pdf_copyObject(PdfDocument *doc, PdfObject *dst, const PdfObject *src, int withStreamData);
int Pdf_newCopy(PdfDocument *doc, PdfObject **out, const PdfObject *src, int withStreamData);
void PdfObject_swap(PdfObject *a, PdfObject *b);

// ---- building ----
int PdfString_create(const uint8_t *bytes, size_t length, PdfString **out);
int PdfDict_create(PdfObject **out);
int PdfDict_reserve(PdfDict **cell, int32_t n);
int PdfDict_add(PdfDocument *doc, PdfObject *dict, PdfObject *key, PdfObject *value);
int PdfDict_addInt(PdfDocument *doc, PdfObject *dict, const char *key, int32_t value, int copyKey);
int PdfDict_addTag(PdfDocument *doc, PdfObject *dict, const char *key, PdfTagRelease release, void *data);
int PdfDict_merge(PdfDocument *doc, PdfObject *target, const PdfObject *source);
int PdfDict_mergeInto(PdfDocument *doc, PdfObject **holder, const PdfObject *source);
void PdfDict_shrink(PdfObject *dict);
// The dictionary block of a Dictionary or Stream object, or null.
PdfDict *PdfObject_dictBlock(const PdfObject *obj);
// A raw lookup without resolving (first entry of that key), or null.
PdfObject *PdfDict_find(PdfDict *dict, const char *key);
