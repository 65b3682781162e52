#pragma once
// Character and paragraph properties from Word 97 property lists (sprms), with the operand
// sizes that let a walk step over the codes it does not use.
#include <cstddef>
#include <cstdint>

#include "word_tables.h"

typedef struct WordChp {
    uint8_t bold, italic, strike, smallCaps, caps, hidden, special;
    uint8_t underline;           /* kul: 0 none, 1 single, ... */
    uint8_t colour;              /* ico: 0 auto, 1 black ... 16 light grey */
    uint8_t script;              /* 0 normal, 1 superscript, 2 subscript */
    uint16_t halfPoints;         /* size, 20 by default */
    uint16_t font;               /* font table index */
    uint16_t charStyle;          /* character style index, 10 by default */
    uint32_t picLocation;        /* where a picture run's picture is in the data stream; 0xFFFFFFFF none */
    uint8_t embedded;            /* the run stands for an embedded object, whose storage picLocation names */
    uint8_t deleted, inserted;   /* revision marks */
    uint8_t highlight;           /* highlight colour index; 0 none */
    uint8_t rgb[3];              /* the colour when colour is 255 */
    int16_t offset;              /* raised (positive) or lowered, in half-points */
    uint16_t font2;              /* font table index of East Asian text */
    uint8_t rtl;                 /* right-to-left text */
} WordChp;

typedef struct WordPap {
    uint16_t style;              /* paragraph style index */
    uint8_t justification;       /* 0 left, 1 centre, 2 right, 3 justified */
    uint8_t inTable, rowEnd;
    uint8_t pageBreakBefore;     /* the paragraph starts a new page */
    int16_t left, right, firstLine; /* twips */
    uint16_t before, after;      /* twips */
    uint16_t ilfo;               /* list override, 1-based; 0 none */
    uint8_t ilvl;                /* list level */
    int16_t lineSpacing;         /* dyaLine: 240 by default */
    uint8_t lineMultiple;        /* 1 (the default): lineSpacing counts 240ths of a line */
    int16_t absoluteWidth;       /* twips; 0 none */
    WordBorder borders[4];       /* top, left, bottom, right */
    uint8_t tabCount;            /* at most WORD_MAX_TABS */
    struct {
        int16_t position;        /* twips, ascending */
        uint8_t alignment, leader; /* 0 to 4 */
    } tabs[64];
} WordPap;

enum { WORD_MAX_TABS = 64 };

// One style of the style sheet with the records it gives, its base styles' included.
typedef struct WordStyle {
    uint8_t present, loaded, loading;
    uint8_t kind;                /* 1 paragraph, 2 character, 3 table */
    uint16_t base;               /* 0xFFF: none */
    const uint8_t *papx, *chpx;  /* its own property lists (into the table stream) */
    size_t papxLength, chpxLength;
    WordPap pap;
    WordChp chp;
} WordStyle;

typedef struct WordStyles {
    WordStyle *styles;
    uint16_t count;
    uint16_t defaultFont;        /* font of the normal text */
    uint16_t defaultFont1;       /* font of East Asian text; equal to defaultFont when the sheet names none */
    uint16_t rtlFont;            /* font of right-to-left text; 0 when the sheet names none */
} WordStyles;

typedef struct WordReader WordReader;
typedef struct WordBytes WordBytes;

void Word_initChp(WordChp *chp);
void Word_initPap(WordPap *pap);
// Applies the Word 97 property list to the records (either may be null). Codes past the list's
// end are ignored. styles (may be null) resolves toggles relative to the character style and
// applies character styles.
void Word_applySprms(const uint8_t *list, size_t length, WordChp *chp, WordPap *pap, const WordStyles *styles);
// The same, table opcodes (of a row-end mark's list) also going into tap when it is given. data
// (may be null) is the file's data stream, where a paragraph list too long for its page stands.
void Word_applyPropertyList(const uint8_t *list, size_t length, WordChp *chp, WordPap *pap, WordTap *tap,
                            const WordStyles *styles, const WordBytes *data = nullptr);
// Reads the style sheet of a Word 97 file: every style's records through its chain of base
// styles; a base chain that loops starts from the defaults. A malformed sheet leaves no styles.
int Word_loadStyles(const WordReader *r, WordStyles *out);
void Word_freeStyles(WordStyles *styles);
// The table opcodes of paragraph style istd's lists (its base styles' first) applied to a row's
// layout, as a row-end mark's own list would apply them.
void Word_styleTableOpcodes(const WordStyles *styles, uint16_t istd, WordTap *tap);
// The records a paragraph or run of style istd starts from (the defaults when there is none).
void Word_styleRecords(const WordStyles *styles, uint16_t istd, WordPap *pap, WordChp *chp);
// The operand size of a Word 97 property code whose operand starts at p with room bytes left,
// or -1 when it does not fit.
int Word_sprmOperandSize(uint16_t code, const uint8_t *p, size_t room);
// Rewrites a Word 6/95 property list (one-byte opcodes) as the Word 97 list it means, into out
// of room bytes (twice the list's length always suffices); the bytes written. The list ends at
// an opcode without an equivalent or an argument that does not fit.
size_t Word_convertWord6Sprms(const uint8_t *list, size_t length, uint8_t *out, size_t room);
