#pragma once
// The Word reader: the file information block, the piece table, the formatted disk pages and the
// text of a Word 6/95 or Word 97 document, read from the bytes of its streams. Every lookup stays
// inside the bytes that hold what it reads; a table that does not fit its stream is dropped.
#include <cstddef>
#include <cstdint>

typedef struct Engine_Context Engine_Context;

enum {
    WORD_OK = 0,
    WORD_NO_MEMORY = 1,
    WORD_STOPPED = 47,
    WORD_ERR_CP = 3840,          /* a CP lies outside the piece table */
    WORD_ERR_FC = 3841,          /* a file position lies outside every piece */
    WORD_ERR_MISSING = 3842,     /* a looked-up entry is missing or truncated */
    WORD_ERR_NOT_WORD = 3843,    /* unknown identifier or a stream shorter than its FIB */
    WORD_ERR_ENCRYPTED = 3844,
    WORD_ERR_SHORT_TABLE = 3849, /* a field or text-box table was read short */

    WORD_IDENT_6 = 0xA5DC,
    WORD_IDENT_97 = 0xA5EC,
    WORD_FIB6_LENGTH = 682,
    WORD_FIB97_LENGTH = 898,
    WORD_PAIR_COUNT = 93,
    WORD_STORY_COUNT = 8,
    WORD_PAGE = 512,             /* a formatted disk page */
    WORD_TEXT_WINDOW = 32768,    /* bytes of one piece decoded at a time */

    /* FIB pairs the reader uses */
    WORD_PAIR_STYLES = 1,
    WORD_PAIR_SECTIONS = 6,
    WORD_PAIR_HEADERS = 11,
    WORD_PAIR_CHP_BINS = 12,
    WORD_PAIR_PAP_BINS = 13,
    WORD_PAIR_FONTS = 15,
    WORD_PAIR_DOP = 31,
    WORD_PAIR_COMPLEX = 33,

    /* flag word bits */
    WORD_FLAG_COMPLEX = 0x0004,
    WORD_FLAG_ENCRYPTED = 0x0100,
    WORD_FLAG_TABLE1 = 0x0200
};

// The common record of both FIB layouts.
typedef struct WordFib {
    uint16_t ident;              /* WORD_IDENT_6 or WORD_IDENT_97 */
    uint16_t nFib;
    uint16_t product;
    uint16_t lid;                /* language of 8-bit text */
    uint16_t flags;
    uint16_t csw;
    uint16_t magic;
    uint32_t fcMin, fcMac;       /* the text bytes of a file without a piece table */
    int32_t ccp[WORD_STORY_COUNT]; /* lengths of main text, footnotes, headers, ... */
    uint32_t cpnBteChp, cpnBtePap; /* page counts of the two bin tables */
    int32_t fc[WORD_PAIR_COUNT];  /* table positions by pair number */
    uint32_t lcb[WORD_PAIR_COUNT];/* table lengths by pair number */
} WordFib;

// One piece of text: CPs [cpStart, cpEnd) at byte fc, 8-bit or UTF-16.
typedef struct WordPiece {
    uint32_t cpStart, cpEnd;
    uint32_t fc;                 /* decoded byte position in the main stream */
    uint16_t prm;                /* property modifier */
    uint8_t wide;                /* 1 for UTF-16 text */
} WordPiece;

// A bin table with its pages: entry i covers FCs [fcs[i], fcs[i+1]) on page pages[i].
typedef struct WordBinTable {
    uint32_t count;
    uint32_t *fcs;               /* count + 1 */
    const uint8_t **pages;       /* count pointers into the main stream, each WORD_PAGE bytes */
} WordBinTable;

// A stream's bytes, owned by whoever made the reader.
typedef struct WordBytes {
    const uint8_t *data;
    size_t size;
} WordBytes;

typedef struct WordReader {
    Engine_Context *ctx;
    WordBytes main;              /* "WordDocument" */
    WordBytes table;             /* "0Table"/"1Table", or the main stream for Word 6/95 */
    WordBytes data;              /* "Data", or nothing */
    WordFib fib;
    uint32_t storyStart[WORD_STORY_COUNT + 1]; /* first CP of each story and the end of all text */
    WordPiece *pieces;
    uint32_t pieceCount;
    int complex;                 /* 1 when the file has a piece table of its own */
    const uint8_t **propGroups;  /* property groups of the complex part, in file order */
    uint32_t propGroupCount;
    WordBinTable chp, pap;
    uint8_t dopFlags0;           /* DOP word 0, low byte: facing pages */
    uint8_t dopHeaderFlags;      /* DOP word 0, high byte: which note separators have stories (Word 6/95) */
    uint16_t dopTab;             /* default tab width in twips */
    int dopRmView;               /* revision marks shown */
} WordReader;

// Reads the FIB of the main stream into the reader (3843 for another identifier or a stream
// shorter than its FIB) and fills the story start table.
int Word_readFib(WordReader *r);
// The name of the table stream the FIB chooses ("0Table" or "1Table"), or null for Word 6/95.
const char *Word_tableStreamName(const WordReader *r);
// Reads the document properties the translator uses; a DOP outside its stream is read as zero.
int Word_readDop(WordReader *r);
int Word_loadPieceTable(WordReader *r);
int Word_loadBinTables(WordReader *r);
// Frees every table of the reader (not the stream bytes).
void Word_freeTables(WordReader *r);

// Lookups of the piece table.
int Word_findPiece(const WordReader *r, uint32_t cp, uint32_t *index);
int Word_cpToFc(const WordReader *r, uint32_t cp, uint32_t *fc, int *wide);
int Word_fcToCp(const WordReader *r, uint32_t fc, uint32_t *cp);
// The CP just after the paragraph mark of the paragraph holding cp, at most bound.
int Word_findParagraphEnd(const WordReader *r, uint32_t cp, uint32_t bound, uint32_t *end);
// Where the character formatting of cp ends, at most bound.
int Word_findRunEnd(const WordReader *r, uint32_t cp, uint32_t bound, uint32_t *end);
// The property list of the run or paragraph at cp: *list points at its bytes (null when the
// entry has none), *length their count; for paragraphs *istd gets the style index.
int Word_runPropertyList(const WordReader *r, uint32_t cp, const uint8_t **list, size_t *length);
int Word_paragraphPropertyList(const WordReader *r, uint32_t cp, const uint8_t **list, size_t *length,
                               uint16_t *istd);
// Decodes the text of [start, end) into UTF-16 (*out allocated, *count units). lid chooses the
// character set of 8-bit text; 0 uses the FIB's.
int Word_readText(const WordReader *r, uint32_t start, uint32_t end, uint16_t lid, char16_t **out, size_t *count);
// The engine character set of a language id.
int Word_charsetOfLid(uint16_t lid);

// Reads a PLC's CP array: n = (length - 4) / (4 + entrySize); a PLC shorter than 4 bytes, or one
// outside its stream, is empty.
uint32_t Word_plcCount(uint32_t length, uint32_t entrySize);
