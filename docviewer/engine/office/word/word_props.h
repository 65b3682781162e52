#pragma once
// Character and paragraph properties from Word 97 property lists (sprms), with the operand
// sizes that let a walk step over the codes it does not use.
#include <cstddef>
#include <cstdint>

typedef struct WordChp {
    uint8_t bold, italic, strike, smallCaps, caps, hidden, special;
    uint8_t underline;           /* kul: 0 none, 1 single, ... */
    uint8_t colour;              /* ico: 0 auto, 1 black ... 16 light grey */
    uint8_t script;              /* 0 normal, 1 superscript, 2 subscript */
    uint16_t halfPoints;         /* size, 20 by default */
    uint16_t font;               /* font table index */
} WordChp;

typedef struct WordPap {
    uint8_t justification;       /* 0 left, 1 centre, 2 right, 3 justified */
    uint8_t inTable, rowEnd;
    int16_t left, right, firstLine; /* twips */
    uint16_t before, after;      /* twips */
} WordPap;

void Word_initChp(WordChp *chp);
void Word_initPap(WordPap *pap);
// Applies the Word 97 property list to the records (either may be null). Codes past the list's
// end are ignored.
void Word_applySprms(const uint8_t *list, size_t length, WordChp *chp, WordPap *pap);
// The operand size of a Word 97 property code whose operand starts at p with room bytes left,
// or -1 when it does not fit.
int Word_sprmOperandSize(uint16_t code, const uint8_t *p, size_t room);
