#pragma once
// Two small containers shared across the engine: a growable array of document nodes, each held
// by a node reference (so collected nodes stay alive after the document's lock is dropped), and
// a growable UTF-16 buffer that hands its text over NUL-terminated.
#include <cstdint>

#include "edr_node.h"

typedef struct NodeRefList {
    Edr_Node **entries; /* null when no storage */
    uint32_t count;     /* entries in use, each holding one reference */
    int32_t capacity;
} NodeRefList;

void NodeList_init(NodeRefList *list);
// The caller holds the document's read lock. 0; 1 when growing failed; 1551 for a deleted node.
int NodeList_append(Edr_Doc *doc, NodeRefList *list, Edr_Node *node);
int NodeList_contains(const NodeRefList *list, const Edr_Node *node);
// The last occurrence of node swaps places with the entry at position (clamped to count - 1).
void NodeList_moveTo(NodeRefList *list, Edr_Node *node, int32_t position);
// destination gets its own references; 0, 1 or the reference error (destination then empty).
int NodeList_copy(Edr_Doc *doc, const NodeRefList *source, NodeRefList *destination);
// Releases every reference (none with a null document) and the storage.
int NodeList_clear(Edr_Doc *doc, NodeRefList *list);

// What NodeList_collectByTag collects into: the document, the list and the element type wanted.
typedef struct NodeList_TagQuery {
    Edr_Doc *doc;
    NodeRefList *list;
    int32_t elementType;
} NodeList_TagQuery;
// A traversal callback (Edr_Node_traverse's enter routine, data a NodeList_TagQuery): appends
// every element whose element type is the one wanted, in the walk's order. The caller holds the
// document's read lock. 0 to go on; 1 when the list could not grow, which ends the walk (what was
// collected stays listed). A deleted element is passed over.
int NodeList_collectByTag(Edr_Node *node, int *stop, int *skipChildren, void *data);

typedef struct TextBuf {
    int32_t step;       /* growth step in characters; doubles after every growth */
    int32_t capacity;
    int32_t length;
    char16_t *text;     /* not NUL-terminated while in the buffer */
} TextBuf;

void TextBuf_init(TextBuf *buf, int32_t step);
// wide: len UTF-16 units; else len 8-bit characters widened one to one. 0 or 1 (buffer unchanged).
int TextBuf_append(TextBuf *buf, const void *chars, int32_t len, int wide);
int TextBuf_appendWide(TextBuf *buf, const char16_t *chars, int32_t len);
int TextBuf_appendAscii(TextBuf *buf, const char *chars, int32_t len);
// The text NUL-terminated, owned by the caller (Pal_Mem_free); null when the buffer never had storage.
char16_t *TextBuf_detach(TextBuf *buf);
void TextBuf_free(TextBuf *buf);
