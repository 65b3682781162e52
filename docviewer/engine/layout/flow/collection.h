#pragma once
// Live, lazily filled lists of the elements below a root (or of the whole document) that pass a
// chain of filters: form controls, images, options, frames, children, names, ids, element
// types. Results are collected only as far as they are asked for and dropped when the document
// changes.
#include <cstdint>

#include "noderefs.h"

enum {
    FILTER_FORM_CONTROL = 1, FILTER_IMAGE = 2, FILTER_OPTION = 3, FILTER_FRAME = 5, FILTER_CHILD = 6,
    FILTER_CHILD_ELEMENT = 7, FILTER_NAME = 8, FILTER_ID = 9, FILTER_NAME_OR_ID = 10, FILTER_HAS_ID = 11,
    FILTER_TAG = 12
};

typedef struct CollectionFilter {
    struct CollectionFilter *next;
    int32_t type;
    int32_t idAtom;
    int32_t nameAtom; /* or the element type */
} CollectionFilter;

typedef struct ElementCollection {
    Edr_Doc *doc;
    Edr_Node *root;              /* a node reference; null: the whole document */
    CollectionFilter *filters;
    uint16_t stamp;              /* the document's change count seen last */
    NodeRefList results;
    int32_t complete;            /* the whole count, -1 while the walk has not reached the end */
    int32_t form;
} ElementCollection;

int Collection_create(Edr_Doc *doc, Edr_Node *root, ElementCollection **out);
void Collection_destroy(ElementCollection *c);
int Collection_addFilter(ElementCollection *c, int type, const char16_t *text);
int Collection_length(ElementCollection *c, int32_t *count, uint32_t limit);
int Collection_item(ElementCollection *c, int32_t index, Edr_Node **element);
int Collection_indexOf(ElementCollection *c, Edr_Node *element, int32_t *position);
int Collection_clone(ElementCollection *c, ElementCollection **copy);
// mode 0: the first element; 1: the narrowed collection (caller owns it); 2: the only element,
// or the collection when more than one passes.
int Collection_query(ElementCollection *c, int type, const char16_t *text, int mode, Edr_Node **element,
                     ElementCollection **narrowed);
int Document_query(Edr_Doc *doc, Edr_Node *root, int type, const char16_t *text, int mode, Edr_Node **element,
                   ElementCollection **narrowed);

int Filter_fromText(Edr_Doc *doc, CollectionFilter **chain, int type, const char16_t *text);
int Filter_match(Edr_Node *root, const CollectionFilter *chain, Edr_Node *element);
void Filter_destroyChain(CollectionFilter *chain);
int Filter_isFormControl(const Edr_Node *element);
