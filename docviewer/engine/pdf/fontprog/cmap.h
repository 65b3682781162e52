#pragma once
// CMaps of PDF fonts: predefined CMaps read by name from the binary or text data files of the
// font folder, CMaps embedded as streams, the Identity CMaps, the UCS-2 tables of the four CJK
// character collections, and the text tables of ToUnicode maps. A CMap cuts a byte string into
// codes of one to six bytes and gives each its CID.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
struct Stream;

enum {
    CMAP_ERR_END = 3072,       /* the data ended, or an expected keyword never came */
    CMAP_ERR_RANGE = 3073,     /* a bfrange entry that is not three strings */
    CMAP_ERR_CHAR = 3074,      /* a bfchar entry that is not two strings */
    CMAP_ERR_UNKNOWN = 3076,   /* a name without data file that is none of the known families */
    CMAP_ERR_DEPTH = 3077,     /* usecmap nested too deep, or naming a CMap already in the chain */
    CMAP_ERR_ORDERING = 3079,  /* /Ordering not followed by a string shorter than 32 bytes */
    CMAP_ERR_CODE = 3080,      /* a code longer than 6 bytes */
    CMAP_ERR_CIDCHAR = 3081,   /* a cidchar entry that is not a string and an integer */
    CMAP_ERR_CIDRANGE = 3082,  /* a cidrange entry that is not two strings of one length and an integer */
    CMAP_ERR_NAME = 3083,      /* a name that cannot be a data file's name */
    CMAP_ERR_MAGIC = 3084,     /* a binary file with an unknown magic */
    CMAP_ERR_FIELD = 3085,     /* a name in a binary CMap longer than its field */

    CMAP_KIND_TABLES = -1,     /* a CMap with its own tables */
    CMAP_KIND_UCS2 = 2,        /* a UCS-2 CMap without data file: the codes are the characters */
    CMAP_KIND_BIG5 = 34,       /* the Big5 family without data file (the character-set converter) */
    CMAP_KIND_GB = 35,         /* the GB family without data file */

    CMAP_MAX_DEPTH = 8,        /* usecmap parents in one chain */
    CMAP_MAX_RANGES = 1 << 18, /* range records of codes longer than two bytes */
    CMAP_MAX_FILE = 8 << 20    /* bytes of one data file, inflated */
};

typedef struct CmapRange {
    uint8_t low[6];   /* padded with 0x00 */
    uint8_t high[6];  /* padded with 0xFF */
    uint16_t length;  /* code length, 3 to 6 */
    uint16_t cid;     /* the CID of low */
} CmapRange;

typedef struct Cmap {
    int32_t kind;          /* CMAP_KIND_* */
    int identity;          /* Identity-H or -V: two-byte codes are the CIDs */
    char ordering[32];     /* the character collection named inside the CMap */
    uint16_t *ucs2;        /* 65,536 characters of the CIDs, or null */
    uint16_t *oneByte;     /* 256 CIDs of one-byte codes, or null */
    uint16_t *twoByte;     /* 65,536 CIDs of two-byte codes, or null */
    CmapRange *ranges;     /* sorted by low code once loaded */
    int32_t rangeCapacity, rangeCount;
    char *parentName;      /* the name given to usecmap */
    struct Cmap *parent;   /* consulted when this CMap gives CID 0 */
    int vertical;          /* writing mode 1: glyphs advance downwards */
} Cmap;

// A character collection ("CIDSystemInfo"); only its ordering chooses a UCS-2 table.
typedef struct PdfCidSystemInfo {
    char registry[64];
    char ordering[64];
    int32_t supplement;
} PdfCidSystemInfo;

// A predefined CMap by name. With a collection the CMap gets its collection's UCS-2 table; for
// the Identity CMaps a ToUnicode map read from toUnicode (from its current place), when given and
// no table was found, fills the table instead.
int Cmap_load(Engine_Context *engine, const PdfCidSystemInfo *collection, const char *name, struct Stream *toUnicode,
              Cmap **out);
// A text CMap (cidchar and cidrange entries, usecmap, "/WMode 1" for vertical writing) read from
// the stream, as PDF files embed them.
int Cmap_readStream(Engine_Context *engine, const PdfCidSystemInfo *collection, struct Stream *stream, Cmap **out);
// A binary CMap data file's bytes.
int Cmap_readBinary(Engine_Context *engine, const PdfCidSystemInfo *collection, const uint8_t *data, size_t size,
                    int depth, Cmap **out);
void Cmap_destroy(Cmap *cmap);
// Whether a name may name a data file: [A-Za-z0-9_.-]{1,63}, no leading dot.
int Cmap_nameIsSafe(const char *name);
// One code at the start of bytes (up to 6 are looked at): its CID and its length (0 when none).
void Cmap_lookup(const Cmap *cmap, const uint8_t *bytes, size_t available, uint32_t *cid, uint32_t *length);
// A byte string into a NUL-terminated Pal_Mem string of 16-bit values: mode 1 characters, mode 0
// CID + 1 (0xFFFF for CIDs of 0xFFFE and above). count gets the number of values.
int Cmap_decode(const Cmap *cmap, int mode, const uint8_t *bytes, size_t length, char16_t **out, int32_t *count,
                Engine_Context *engine);
// The CMap's UCS-2 table (65,536 characters of the CIDs), or null.
const uint16_t *Cmap_getUcs2(const Cmap *cmap);
// A new Pal_Mem copy of a 65,536-entry table (null for null); 1 when memory runs out.
int Cmap_copyUcs2(uint16_t **out, const uint16_t *table);
// ucs2[v - 1], or v - 1 without a table.
uint16_t Cmap_ucs2Value(const uint16_t *ucs2, uint32_t v);
// The UCS-2 table of a character collection by its ordering (null, and 0, for an ordering of
// none of the four collections).
int Cmap_loadUcs2(Engine_Context *engine, const char *ordering, uint16_t **out);
// A binary UCS-2 table file's bytes ("BINCMAP0" or "BINCMAP2") into a 65,536-entry table.
int Cmap_readUcs2Binary(const uint8_t *data, size_t size, uint16_t **out);

// Reads bfchar and bfrange entries from the stream (from its current place) into a Pal_Mem table of
// 65,536 characters (codes without an entry map to themselves). A read error of the stream is
// the result.
int Cmap_readToUnicode(struct Stream *stream, uint16_t **table);
// The same, codes without an entry mapping to 0, and known set (when given, 8,192 bytes) marking
// the codes an entry names.
int Cmap_readToUnicodeMarked(struct Stream *stream, uint16_t **table, uint8_t *known);
