#pragma once
// Computed style: the resolved value of every style property for one element of a document
// tree. A style starts from its parent's inherited values (or the engine's defaults), takes the
// matching rules of the document's style sheets, the element's presentational rule and its
// inline rule, and is then fixed up (font sizes, ems, weights, display and float rules).
//
// Values are shared, not copied: a slot points at the default table, at a value owned by an
// ancestor, or at one of the style's own values. Styles are reference counted and hold their
// parent, so releasing a leaf releases the chain that only it kept alive.
#include <cstddef>
#include <cstdint>

#include "edr_node.h"
#include "edr_style.h"
#include "stylesheetlist.h"

enum {
    STYLE_NOT_ELEMENT = 5122, /* Style_compute on a node that is not a group */

    STYLE_FLAG_FIT_WIDTH = 0x1,          /* the section is laid out in fit-width mode */
    STYLE_FLAG_FIRST_CHILD_PENDING = 0x2, /* no child style computed from this one yet */
    STYLE_FLAG_PLAIN_POSITIONED = 0x4,   /* positioned (or root) and without background image */

    STYLE_STARTED_KEYS = 5,

    /* origin bits (1..3) of the flag word of a value that a cascade step wrote */
    STYLE_ORIGIN_ELEMENT = 0,
    STYLE_ORIGIN_BUILTIN = 2,
    STYLE_ORIGIN_USER = 4,
    STYLE_ORIGIN_DOCUMENT = 8,
    STYLE_ORIGIN_MASK = 0xE
};

typedef struct ComputedStyle {
    int32_t refs;
    struct ComputedStyle *parent;      /* counted; null for a root style */
    StyleSheetList *sheets;            /* the document's list, not counted; may be null */
    Edr_StyleValue *slots[STYLE_SLOT_COUNT];
    RuleRefList partial;               /* selector matches carried for descendants and siblings */
    uint16_t flags;                    /* STYLE_FLAG_* */
    uint16_t ownCount;
    Edr_StyleValue *own;               /* the values this style owns */
    Edr_Rule *override;                /* when set, answers every read; not owned */
    int32_t startedKeys[STYLE_STARTED_KEYS];
    int16_t startedCount;
    uint16_t pendingEms;               /* own em values not resolved yet */
    Edr_Doc *doc;                      /* the document the style was computed for */
} ComputedStyle;

typedef struct StylePool {
    size_t count;
    size_t capacity;
    ComputedStyle **items;
    size_t cursor;                     /* the item handed out last */
} StylePool;

/* ---- the engine's default values ---- */
// Fills a table whose 154 pointers already point at their (zeroed) values. 0 or 1.
int Style_initDefaults(Edr_StyleValue **table);
// The shared read-only default table, built on first use (null only when out of memory).
Edr_StyleValue **Style_defaultTable(void);

/* ---- computing and releasing ---- */
int Style_compute(Edr_Doc *doc, ComputedStyle **out, ComputedStyle *parent, Edr_Node *element);
int Style_computeInPool(Edr_Doc *doc, ComputedStyle **out, StylePool *pool, ComputedStyle *parent,
                        Edr_Node *element);
int Style_computeElementRulesOnly(Edr_Doc *doc, ComputedStyle **out, Edr_Node *element);
void Style_release(ComputedStyle *style);
void Style_addRef(ComputedStyle *style);
ComputedStyle *Style_getParent(ComputedStyle *style); /* with a reference, or null */
Edr_Doc *Style_getDocument(ComputedStyle *style);
void Style_dropParent(ComputedStyle *style);
// The style's parent has a child before the next one computed from it (clears the
// first-child-pending bit).
void Style_markNotFirst(ComputedStyle *style);

/* ---- reading and writing single properties ---- */
// The type-or-keyword code of a slot (0 when unset) and, for typed codes 1 to 20, its two words.
int Style_getValue(ComputedStyle *style, int slot, int *code, intptr_t words[2]);
int Style_setProperty(ComputedStyle *style, const Edr_StyleValue *value);
int Style_isOwnProperty(const ComputedStyle *style, int slot);
int Style_isExplicitProperty(const ComputedStyle *style, int slot);
void Style_setFlags(ComputedStyle *style, uint16_t bits);
int Style_isFitWidth(const ComputedStyle *style);
int Style_isPlainPositioned(const ComputedStyle *style);
void Style_setOverrideRule(ComputedStyle *style, Edr_Rule *rule);
int Style_makePrivate(ComputedStyle **style, StylePool *pool);
int Style_mergeOwnValues(ComputedStyle *style, const ComputedStyle *other);
// Entry n of the element's per-column extra styles (its layout data's cached objects) merged in.
int Style_mergeNodeExtraStyle(Edr_Node *element, Edr_Node *second, ComputedStyle *style, int n);

/* ---- the pool of style records layout recycles ---- */
StylePool *StylePool_create(void);
void StylePool_destroy(StylePool *pool);

/* ---- the document core's style chain ---- */
// The style of a node computed from the root down (each ancestor from its parent's); the
// intermediate styles are released. A node that is not an element gives STYLE_NOT_ELEMENT.
int Edr_Node_computeStyleChain(Edr_Doc *doc, Edr_Node *node, ComputedStyle **out);
