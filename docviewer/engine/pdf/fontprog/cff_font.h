#pragma once
// Compact font programs (CFF) embedded in PDF files: the reader of their tables and the Type 2
// charstring interpreter that turns each glyph into an outline of a synthesised face.
#include <cstddef>
#include <cstdint>

struct Engine_Context;
struct Stream;
struct FontFace;
struct GlyphOutline;
struct GlyphNameMap;

enum {
    CFF_ERR_HEADER = 3328,
    CFF_ERR_INDEX_FIT = 3330,
    CFF_ERR_INDEX_OFFSIZE = 3331,
    CFF_ERR_INDEX_DATA = 3332,
    CFF_ERR_INDEX_ITEM = 3334,
    CFF_ERR_INDEX_RANGE = 3335,
    CFF_ERR_DICT_STACK = 3336,
    CFF_ERR_DICT_END = 3337,
    CFF_ERR_DICT_OPERANDS = 3338,
    CFF_ERR_TOP_OPERATOR = 3339,
    CFF_ERR_NO_CHARSTRINGS = 3340,
    CFF_ERR_NO_CHARSET = 3341,
    CFF_ERR_PRIVATE_OPERATOR = 3343,
    CFF_ERR_CHARSTRING_END = 3344,
    T2_ERR_ARGUMENTS = 3345,
    T2_ERR_TRANSIENT = 3346,
    T2_ERR_STACK_FULL = 3347,
    T2_ERR_ROLL = 3348,
    T2_ERR_SUBR = 3349,
    T2_ERR_RETURN = 3350,
    T2_ERR_OPERATOR = 3351,
    CFF_ERR_FDSELECT_END = 3352,
    CFF_ERR_FDSELECT_GLYPH = 3353,
    CFF_ERR_FDSELECT_RANGES = 3354,
    CFF_ERR_FDSELECT_FORMAT = 3355,
    CFF_ERR_FD_PRIVATE = 3356,
    CFF_ERR_NO_PRIVATE = 3357,
    CFF_ERR_CHARSET_GLYPH = 3358,
    CFF_ERR_CHARSET_FORMAT = 3359,
    CFF_ERR_CHARSET_END = 3360,
    CFF_ERR_STRING_SID = 3361,
    CFF_ERR_STRING_RANGE = 3362,
    CFF_ERR_STRING_END = 3363,
    CFF_ERR_ENCODING_COUNT = 3365,
    CFF_ERR_ENCODING_FORMAT = 3366,
    CFF_ERR_ENCODING_END = 3367,
    CFF_ERR_GLYPH_NAME = 3371,
    CFF_ERR_REAL = 3372,
    /* An FDSelect entry naming a Font DICT beyond the FDArray. */
    CFF_ERR_FD_INDEX = 3373,
    /* A charstring that runs longer than any real glyph needs (subroutines calling each other). */
    T2_ERR_BUDGET = 3374
};

// A list of byte strings held in memory (subroutines).
typedef struct CffSubrs {
    const uint8_t *data;   /* the strings one after another */
    const uint32_t *start; /* count + 1 offsets into data */
    int32_t count;
} CffSubrs;

typedef struct CffFdInfo {
    int32_t defaultWidthX, nominalWidthX;
    float matrix[6];
    CffSubrs local;
    const CffSubrs *global;
} CffFdInfo;

// Runs one glyph's charstring into outline (a path code); the advance in charstring units.
int Type2_run(GlyphOutline *outline, const uint8_t *bytes, size_t length, const CffFdInfo *fd, int32_t *advance);

// An opened program: its header, the Name, Top DICT, String and Global Subr INDEXes, and the
// global subroutines (read into memory). Everything else is read through the stream when needed.
typedef struct CffFont CffFont;

// The stream must seek and know its length (a memory stream over the decoded program); it stays
// the caller's and must outlive the font. 1 when memory runs out, else the first table that does
// not fit or the stream's error.
int Cff_open(struct Stream *stream, CffFont **font);
// Null is ignored.
void Cff_close(CffFont *font);
// The font names, one per Name INDEX entry (made on the first call, kept by the font).
int Cff_getNames(CffFont *font, const char *const **names, int32_t *count);
// A custom string (string number 391 and above) as a new NUL-terminated Pal_Mem string.
int Cff_getString(const CffFont *font, uint32_t sid, char **string);
// Builds a synthesised face (not yet added to the engine) from font number fontNumber. Simple
// fonts (cidMode 0) key glyphs by the Unicode values of their names and give codes, 256
// characters of the font's own encoding (a Pal_Mem table); CID-keyed fonts in CID mode key glyphs
// by CID + 1. names receives glyph names without a standard character. May be called more than
// once on one font.
int Cff_loadFace(CffFont *font, int32_t fontNumber, Engine_Context *engine, GlyphNameMap *names, FontFace **face,
                 char16_t **codes, int cidMode);
// A CID font's program whose glyphs are keyed by cidCodes[CID] (65,536 entries; 0 leaves the
// glyph out). A program without CIDs takes its glyph numbers as the CIDs.
int Cff_loadCidFace(const uint8_t *data, size_t size, Engine_Context *engine, const char16_t *cidCodes,
                    FontFace **face);
// A DICT reader over bytes [start, end) of the program: a Top DICT (also the Font DICTs of an
// FDArray) or a Private DICT. Parsing hands every operator with its operands to the reader's
// handler, which keeps what the font needs and refuses operators that have no place there.
enum { CFF_DICT_STACK = 48 };
typedef struct CffDict CffDict;
int CffDict_createTop(struct Stream *stream, size_t start, size_t end, CffDict **reader);
int CffDict_createPrivate(struct Stream *stream, size_t start, size_t end, CffDict **reader);
int CffDict_parse(CffDict *reader);
int CffDict_loadTop(CffDict *reader);
// Null is ignored.
void CffDict_destroy(CffDict *reader);

// Marks in present (8,192 bytes) the CIDs the program has glyphs for.
int Cff_cidSet(const uint8_t *data, size_t size, uint8_t *present);
