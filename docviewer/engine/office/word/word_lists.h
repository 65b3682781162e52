#pragma once
// Word 97 lists: the list definitions with their levels, the overrides that paragraphs name, and
// the number text of a numbered paragraph. Levels are 0 to 8; anything naming a level beyond
// them gets no number.
#include <cstdint>
#include <string>
#include <vector>

#include "word_props.h"

enum { WORD_LIST_LEVELS = 9, WORD_NO_LEVEL = 255 };

typedef struct WordListLevel {
    uint32_t start;
    uint8_t format;              /* 0 decimal, 1 upper Roman, 2 lower Roman, 3 upper letter, 4 lower letter, 23 bullet */
    uint8_t flags;               /* bit 2 legal, bit 3 no restart */
    uint8_t follow;              /* 0 tab, 1 space, other nothing */
    std::u16string text;         /* characters below 9 are placeholders for that level's number */
    const uint8_t *papx, *chpx;  /* into the table stream */
    size_t papxLength, chpxLength;
} WordListLevel;

typedef struct WordList {
    uint32_t id;
    std::vector<WordListLevel> levels;
    uint32_t counter[WORD_LIST_LEVELS];
    uint8_t used[WORD_LIST_LEVELS];
    uint8_t started;
} WordList;

typedef struct WordOverrideLevel {
    uint32_t start;
    uint8_t level;
    uint8_t startAt, formatting;
    WordListLevel replacement;
} WordOverrideLevel;

typedef struct WordOverride {
    uint32_t listId;
    std::vector<WordOverrideLevel> levels;
} WordOverride;

typedef struct WordLists {
    std::vector<WordList> lists;
    std::vector<WordOverride> overrides;
} WordLists;

typedef struct WordReader WordReader;

// Reads the list definitions and overrides; damaged tables leave the document without lists.
int Word_loadLists(const WordReader *r, WordLists *out);
// The number text of a paragraph of override ilfo (1-based) at level ilvl, counting it; pap and
// numberChp get the level's properties. 0 with an empty text when the paragraph has no number.
int Word_numberParagraph(WordLists *lists, uint16_t ilfo, uint8_t ilvl, WordPap *pap, WordChp *numberChp,
                         std::u16string *text);
