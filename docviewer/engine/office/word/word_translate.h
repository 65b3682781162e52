#pragma once
// The translator: sections, paragraphs and runs of the main text into the document tree, each
// distinct formatting one class rule of the document's own style sheet.
#include "word_reader.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

typedef struct Edr_Doc Edr_Doc;
typedef struct Edr_Node Edr_Node;
typedef struct WordTranslator WordTranslator;

enum {
    WORD_FIRST_CLASS = 32,       /* class ids of the document's rules start here, above the element types */
    WORD_MAX_FIELD_DEPTH = 20,
    WORD_DOC_KIND = 224
};

// Element names of the document's atom table, numbered from 1 in this order.
enum {
    WORD_EL_COLUMN_BREAK = 1,
    WORD_EL_COLUMN_SECTION,
    WORD_EL_DOCUMENT,
    WORD_EL_PAGE_BREAK,
    WORD_EL_PAGE_NUMBER,
    WORD_EL_PARAGRAPH,
    WORD_EL_PICTURE,
    WORD_EL_SECTION,
    WORD_EL_TABLE,
    WORD_EL_TABLE_CELL,
    WORD_EL_TABLE_ROW,
    WORD_EL_TABLE_ROW_GROUP,
    WORD_EL_TEXT_BOX,
    WORD_EL_TEXT_GROUP
};

// Rules the drawing and picture readers registered, with their classes (the rules are owned by
// the document's style sheet), found again through a hash of their properties.
struct Edr_Rule;
typedef struct WordDrawingRules {
    std::vector<std::pair<struct Edr_Rule *, int>> rules;
    std::unordered_multimap<uint64_t, size_t> index;
} WordDrawingRules;

// A hash of a rule's properties that rules with equal properties (Edr_Rule_equalProperties)
// share, whatever their order.
uint64_t Word_rulePropertiesHash(const struct Edr_Rule *rule);
// The class of a registered rule whose properties equal the rule's (hash: its hash), else 0.
int Word_findDrawingRule(const WordDrawingRules *rules, const struct Edr_Rule *rule, uint64_t hash);
// The rule callback the drawing and picture readers are given (data: the translator): a rule
// equal to one registered before is destroyed (*rule nulled) and answered with that rule's class;
// a new one gets the next class and moves into the document's style sheet.
int Word_drawingRuleCallback(void *data, struct Edr_Rule **rule, int32_t *classId);

// Installs the atom table, makes the root a "document", adds the style sheet with its default
// rules. The reader's tables must be loaded.
int Word_createTranslator(Edr_Doc *doc, Edr_Node *root, WordReader *reader, WordTranslator **out);
void Word_freeTranslator(WordTranslator *t);
// Translates the main text section by section.
int Word_translateSections(WordTranslator *t);
// The names of the font table by index (empty names where an entry is damaged).
int Word_loadFonts(const WordReader *r, std::vector<std::u16string> *out);
// The number of class rules made so far (for tests).
int Word_translatorClassCount(const WordTranslator *t);
