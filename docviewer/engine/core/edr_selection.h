#pragma once
// A document's one text selection: the text nodes it spans in document order, a start offset in
// the first and an end offset in the last, a caret and the node it was made on. Made from a
// point and a unit, read back as text, replaced by typed text, and painted as a highlight in
// every view by whoever draws the views (layout installs the painter).
#include "edr_types.h"

enum {
    EDR_SELECT_CHARACTER = 0,
    EDR_SELECT_WORD = 1,
    EDR_SELECT_LINE = 2,
    EDR_SELECT_SENTENCE = 3,
    EDR_SELECT_PARAGRAPH = 4,
    EDR_SELECT_CARET = 5,
    EDR_SELECT_STYLE_RUN = 6,
    EDR_SELECT_EXTEND_BACKWARD = 7,
    EDR_SELECT_EXTEND_FORWARD = 8,

    EDR_SELECT_NEEDS_LAYOUT = 1557, /* a unit only the views' line boxes can answer, no painter */

    EDR_CHAR_UPPER = 0x01,
    EDR_CHAR_LOWER = 0x02,
    EDR_CHAR_DIGIT = 0x04,
    EDR_CHAR_HEX = 0x08,
    EDR_CHAR_PUNCT = 0x10,
    EDR_CHAR_BLANK = 0x20,
    EDR_CHAR_SPACE = 0x40,
    EDR_CHAR_CONTROL = 0x80
};

typedef struct Edr_Selection {
    Edr_Node **nodes; /* each with a node reference */
    int32_t count;
    int32_t start;    /* UTF-16 units into the first node */
    int32_t zero;
    int32_t end;      /* into the last node */
    int32_t caret;
    Edr_Node *anchor; /* with a reference; null when not in the list */
} Edr_Selection;

// What only the views know: the line around an offset, and drawing the highlight.
typedef struct Edr_SelectionPainter {
    // The laid-out line holding offset of node: its first and last text nodes and offsets
    // (the nodes with a reference). 0 or an error.
    int (*lineAt)(Edr_Doc *doc, Edr_Node *node, int32_t offset, Edr_Node **first, int32_t *start, Edr_Node **last,
                  int32_t *end);
    // The colour of the document's first view (red, green, blue, alpha); 0 when it has one.
    int (*viewColour)(Edr_Doc *doc, uint8_t rgba[4]);
    void (*paint)(Edr_Doc *doc, const Edr_Selection *selection, const uint8_t rgba[4]);
    // Called once the selection is taken out of the document, with the one that was shown.
    void (*clear)(Edr_Doc *doc, const Edr_Selection *old);
    // Adds to boxes a zero-width rectangle at offset of node for each line box that holds it;
    // *view: the index of the view they lie in. 0 or an error.
    int (*caretBoxes)(Edr_Doc *doc, Edr_Node *node, int32_t offset, struct RectListNode *boxes, int *view);
    // The nearest block-level group at or above node, as the views lay it out (null when none);
    // called under the document's read lock. 0 or an error.
    int (*blockOf)(Edr_Doc *doc, Edr_Node *node, Edr_Node **block);
} Edr_SelectionPainter;

void Edr_setSelectionPainter(const Edr_SelectionPainter *painter); /* copied; null removes it */

// The class bits of a UTF-16 unit (ASCII table, plus punctuation for the CJK and full-width marks).
int Edr_charClass(char16_t c);
int Edr_isSentenceEnd(char16_t c);

void Edr_Selection_destroy(Edr_Doc *doc, Edr_Selection *selection);
// Frees the record alone, for a document whose whole tree is being freed.
void Edr_Selection_freeRecord(Edr_Selection *selection);

int Edr_Doc_select(Edr_Doc *doc, Edr_Node *node, int32_t offset, int32_t second, int unit);
void Edr_Doc_clearSelection(Edr_Doc *doc);
int Edr_Doc_getSelection(Edr_Doc *doc, Edr_Selection **out);
int Edr_Doc_setSelection(Edr_Doc *doc, Edr_Selection *selection); /* takes it over */
int Edr_Doc_paintSelection(Edr_Doc *doc, const Edr_Selection *selection);
int Edr_Doc_getSelectedText(Edr_Doc *doc, char16_t **text, int32_t *caretIndex);
// Replaces the selected text; with *state non-zero only the caret moves. A carriage return in
// text ends the paragraph (what follows goes into a new paragraph of the same element type and
// classes, the rest of the old paragraph with it); a line tabulation inserts a line-break group.
int Edr_Doc_replaceSelection(Edr_Doc *doc, intptr_t ignored, const char16_t *text, size_t length, int *state);
int Edr_Doc_testSelectionCells(Edr_Doc *doc, int *flag);
// The paragraph group of the selection's first node, with a node reference; null without one.
int Edr_Doc_getSelectionBlock(Edr_Doc *doc, Edr_Node **block);
// A copy (Edr_Rule_destroy) of the document's rule for the first class of the selection's first
// node; null when there is no selection, no class or no such rule.
int Edr_Doc_getSelectionStyle(Edr_Doc *doc, Edr_Rule **rule);
// Gives every paragraph group the selection touches the class of a rule carrying exactly the
// properties of values: an existing single-class rule of the document's sheets with the same
// properties, else a new class in the document's own sheet. *rule (may be null) receives a copy
// of that rule. Nothing selected: 0 and no change.
int Edr_Doc_setSelectionStyle(Edr_Doc *doc, const Edr_Rule *values, Edr_Rule **rule);
// The caret's zero-width boxes (RectList_destroy), one per line box holding the caret offset of
// the anchor node, and the index of their view; null when nothing is anchored.
// EDR_SELECT_NEEDS_LAYOUT when no painter can answer.
int Edr_Doc_getCaretRectangle(Edr_Doc *doc, struct RectListNode **boxes, int *viewIndex);

// "Drovan_SelectionFillColour" when set, else the view colour lightened by a third, each
// channel clamped at 255.
void Edr_Doc_getHighlightColour(Edr_Doc *doc, const uint8_t viewColour[4], uint8_t out[4]);
