/*
 * Describes style as records that rules and sheets are built from. A sheet is a list of rules, and
 * a rule holds a list of selectors and a list of properties, each property being one tagged value.
 * The Edr_Style_init functions fill a value, the Edr_Rule functions put it into a rule or find it
 * there, and the Edr_StyleSheet functions keep rules together for several holders. A sheet carries
 * a reference count and a mutex, while a rule has neither, so a rule in a shared sheet depends on
 * that sheet's lock.
 */
#pragma once
// Style as data: values, rules with their selectors and specificity, and shared style sheets.
#include "edr_types.h"
#include "pal_thread.h"

struct Path;

// Separate sets of numbers share this enum and overlap: 1 is an integer type, the important flag
// and the user origin. A constant means something only with the field it is meant for, and the
// compiler will not catch a mix-up.
enum {
    EDR_STYLE_INTEGER = 1,
    EDR_STYLE_LENGTH = 2,
    EDR_STYLE_EM = 3,
    EDR_STYLE_EX = 4,
    EDR_STYLE_INCH = 5,
    EDR_STYLE_EMPTY = 6,
    EDR_STYLE_PERCENT = 7,
    EDR_STYLE_COLOUR = 8,
    EDR_STYLE_STRING = 9,
    EDR_STYLE_PAIR = 10,
    EDR_STYLE_MATRIX = 11,
    EDR_STYLE_PATH = 12,
    EDR_STYLE_PATH2 = 13,
    EDR_STYLE_TABLE = 14,
    EDR_STYLE_PAIRLIST = 15,
    EDR_STYLE_COLUMNS = 16,
    EDR_STYLE_TRIPLE = 17,
    EDR_STYLE_MARQUEE = 18,

    EDR_STYLE_IMPORTANT = 1,

    EDR_PROP_IMAGE = 3,
    EDR_PROP_IMAGE2 = 48,
    EDR_PROP_COLUMNS = 94,
    EDR_PROP_TABLE = 105,
    EDR_PROP_PAIRLIST = 109,
    EDR_PROP_TRIPLE = 110,
    EDR_PROP_MARQUEE = 111,
    EDR_PROP_PATH = 136,
    EDR_PROP_IMAGE_GROUP = 144,
    EDR_PROP_IMAGE2_GROUP = 145,

    EDR_ORIGIN_BUILTIN = 0,
    EDR_ORIGIN_USER = 1,
    EDR_ORIGIN_DOCUMENT = 2
};

typedef struct Edr_StyleValue {
    int32_t property;
    // A keyword is told from a typed value by this number alone, so a keyword code must stay out
    // of 1..18: a keyword numbered 2 would read as a length.
    uint16_t type;  /* 1..18 typed, else a keyword code; 0 no value */
    uint16_t flags; /* bit 0: important */
    // Both words are wide enough for a pointer or a number; which they hold depends on type, so
    // read type first.
    intptr_t v1;
    intptr_t v2;
} Edr_StyleValue;

typedef struct Edr_ValueTriple {
    int32_t kind;
    // 1.5 is stored as 98304, which is 1.5 * 65536.
    int32_t a, b; /* 16.16 */
} Edr_ValueTriple;

typedef struct Edr_PropEntry {
    int32_t value;
    int32_t flags;
} Edr_PropEntry;

typedef struct Edr_PropTable {
    int32_t count;
    // First of count entries that run on past the struct. sizeof covers one entry, so three need 4
    // + 3 * 8 = 28 bytes, not 12, and a plain struct assignment would lose all but the first.
    Edr_PropEntry entry[1];
} Edr_PropTable;

typedef struct Edr_Selector {
    intptr_t value;
    void *object;
    struct Edr_Selector *next;
} Edr_Selector;

typedef struct Edr_PropNode {
    // Kept as the first member, so the address of a value is also the address of its node.
    // Edr_Rule_nextProperty is handed nothing but the value, and a value outside a rule's list has
    // no next.
    Edr_StyleValue value;
    struct Edr_PropNode *next;
} Edr_PropNode;

struct Edr_Rule {
    Edr_Selector *selectors;
    int32_t specificity;
    Edr_PropNode *first;
    Edr_PropNode *last;
    // One pair of links per rule, so a rule can be in one list at a time; Edr_Rule_copy gives a
    // second rule for another sheet.
    Edr_Rule *prev;
    Edr_Rule *next;
};

typedef int (*Edr_SheetChangeFn)(void *owner);

struct Edr_StyleSheet {
    Pal_Mutex mutex;
    int32_t refs;
    int32_t origin;
    int32_t changed;
    void *owner;
    Edr_SheetChangeFn onChange;
    Edr_Rule *first;
    Edr_Rule *last;
    struct Url *url;
};

// Payload copies of the types whose records the layout module owns (15, 16, 18); until layout
// installs its own, these copy and compare the raw words as the records are opaque here.
typedef struct Edr_StylePayloadOps {
    void *(*copy)(int type, const void *payload);
    void (*destroy)(int type, void *payload);
    int (*equal)(int type, const void *a, const void *b);
} Edr_StylePayloadOps;
void Edr_Style_setPayloadOps(const Edr_StylePayloadOps *ops);

int Edr_StyleSheet_create(Engine_Context *ctx, int origin, Edr_StyleSheet **out);
void Edr_StyleSheet_addRef(Edr_StyleSheet *sheet);
void Edr_StyleSheet_release(Edr_StyleSheet *sheet);
int Edr_StyleSheet_setUrl(Edr_StyleSheet *sheet, struct Url *url);
struct Url *Edr_StyleSheet_getUrl(Edr_StyleSheet *sheet);
int Edr_StyleSheet_appendRule(Edr_StyleSheet *sheet, Edr_Rule **rule);
void Edr_StyleSheet_setChangeCallback(Edr_StyleSheet *sheet, void *owner, Edr_SheetChangeFn fn);
void *Edr_StyleSheet_getOwner(Edr_StyleSheet *sheet);
void Edr_StyleSheet_lock(Edr_StyleSheet *sheet);
void Edr_StyleSheet_unlock(Edr_StyleSheet *sheet);
Edr_Rule *Edr_StyleSheet_firstRule(Edr_StyleSheet *sheet);
// The rule has no pointer to its sheet, so this step cannot take the mutex itself: hold
// Edr_StyleSheet_lock from Edr_StyleSheet_firstRule to the end of the walk.
Edr_Rule *Edr_StyleSheet_nextRule(Edr_Rule *rule);
int Edr_StyleSheet_countRules(Edr_StyleSheet *sheet);
int Edr_StyleSheet_isDocumentOrigin(Edr_StyleSheet *sheet);

int Edr_Rule_create(Edr_Rule **out);
void Edr_Rule_destroy(Edr_Rule *rule);
void Edr_Rule_clearProperties(Edr_Rule *rule);
int Edr_Rule_copy(Edr_Rule **out, const Edr_Rule *rule);
int Edr_Rule_addSelector(Edr_Rule *rule, intptr_t value, void *object, int weight);
int Edr_Rule_addTypeSelector(Edr_Rule *rule, int elementType);
int Edr_Rule_addClassSelector(Edr_Rule *rule, int classAtom);
void Edr_Rule_setSpecificity(Edr_Rule *rule, int32_t specificity);
int Edr_Rule_appendProperty(Edr_Rule *rule, const Edr_StyleValue *value);
int Edr_Rule_setProperty(Edr_Rule *rule, const Edr_StyleValue *value, int *changed);
int Edr_Rule_addPropertyIfAbsent(Edr_Rule *rule, const Edr_StyleValue *value);
int Edr_Rule_removeProperty(Edr_Rule *rule, int32_t property, int *removed);
int Edr_Rule_appendAll(Edr_Rule *rule, const Edr_Rule *from);
int Edr_Rule_isEmpty(const Edr_Rule *rule);
Edr_StyleValue *Edr_Rule_findProperty(const Edr_Rule *rule, int32_t property);
Edr_StyleValue *Edr_Rule_firstProperty(const Edr_Rule *rule);
Edr_StyleValue *Edr_Rule_nextProperty(const Edr_StyleValue *value);
intptr_t Edr_Rule_firstSelectorValue(const Edr_Rule *rule);
int Edr_Rule_equalProperties(const Edr_Rule *a, const Edr_Rule *b);

void Edr_Style_clear(Edr_StyleValue *v);
void Edr_Style_clearHeader(Edr_StyleValue *v);
void Edr_Style_setFlags(Edr_StyleValue *v, uint16_t bits, uint16_t mask);
void Edr_Style_initKeyword(Edr_StyleValue *v, int32_t property, uint16_t keyword);
void Edr_Style_initInteger(Edr_StyleValue *v, int32_t property, int32_t value);
void Edr_Style_initLength(Edr_StyleValue *v, int32_t property, int32_t value);
void Edr_Style_initTyped(Edr_StyleValue *v, int32_t property, uint16_t type, intptr_t word);
void Edr_Style_initPair(Edr_StyleValue *v, int32_t property, uint16_t type, intptr_t w1, intptr_t w2);
void Edr_Style_initString(Edr_StyleValue *v, int32_t property, const char16_t *chars, int32_t count);
void Edr_Style_initColour(Edr_StyleValue *v, int32_t property, const uint8_t rgba[4]);
void Edr_Style_initMatrix(Edr_StyleValue *v, int32_t property, int32_t *matrix);
// From here to the marquee no property number is passed, as the enum has a property for each of
// these kinds. A path still needs its type, since 12 and 13 are both paths.
void Edr_Style_initPathProperty(Edr_StyleValue *v, uint16_t type, struct Path *path);
void Edr_Style_initTableProperty(Edr_StyleValue *v, Edr_PropTable *table);
void Edr_Style_initPairListProperty(Edr_StyleValue *v, void *pairs);
void Edr_Style_initColumnsProperty(Edr_StyleValue *v, void *columns);
void Edr_Style_initTripleProperty(Edr_StyleValue *v, Edr_ValueTriple *triple);
void Edr_Style_initMarqueeProperty(Edr_StyleValue *v, void *marquee);
int Edr_Style_copy(Edr_StyleValue *to, const Edr_StyleValue *from);
int Edr_Style_equal(const Edr_StyleValue *a, const Edr_StyleValue *b);
void Edr_Style_destroyValue(Edr_StyleValue *v);
int Edr_Style_hasFlag(const Edr_StyleValue *v, uint16_t bit);
int32_t Edr_Style_getProperty(const Edr_StyleValue *v);
int Edr_Style_getType(const Edr_StyleValue *v);
intptr_t Edr_Style_getWord(const Edr_StyleValue *v);
char16_t *Edr_Style_copyString(const Edr_StyleValue *v);

int Edr_PropTable_create(Edr_PropTable **out, int32_t count);
void Edr_PropTable_set(Edr_PropTable *table, int index, const Edr_PropEntry *entry);
Edr_PropTable *Edr_PropTable_copy(const Edr_PropTable *table);
int Edr_PropTable_equal(const Edr_PropTable *a, const Edr_PropTable *b);
void Edr_Style_freeTableValue(Edr_StyleValue *v);
int Edr_ValueTriple_create(Edr_ValueTriple **out, int32_t kind, int32_t a, int32_t b);
Edr_ValueTriple *Edr_ValueTriple_copy(const Edr_ValueTriple *t);
int Edr_ValueTriple_equal(const Edr_ValueTriple *a, const Edr_ValueTriple *b);
void Edr_ValueTriple_destroy(Edr_ValueTriple *t);

char16_t *Edr_Style_toText(const Edr_StyleValue *v);
char16_t *Edr_Style_fixedToText(int32_t number, int precision);
char16_t *Edr_Style_colourToText(uint32_t colour);
