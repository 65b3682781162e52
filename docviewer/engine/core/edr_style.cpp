// Style values, rules and sheets: copies own their data, compares follow the value's type.
#include "edr_style.h"
#include "edr_url.h"
#include "pal_mem.h"
#include "path.h"
#include "ustring.h"

#include <cstring>

namespace {

// Handlers for pair lists, columns and marquees, payloads this code can't copy or free by itself.
// Until they are set every pointer here is null: copying such a payload gives EDR_MISSING_OBJECT,
// destroying one leaves it alone, and columns compare by address.
Edr_StylePayloadOps g_payloadOps;

void *copyBytes(const void *p, size_t n)
{
    void *c = Pal_Mem_malloc(n);
    if (c)
        memcpy(c, p, n);
    return c;
}

// The table is one flat block, two 32-bit header words followed by the entries, so a byte copy of
// this size duplicates it. A negative count is sized as zero entries.
size_t tableBytes(const Edr_PropTable *t)
{
    return sizeof(int32_t) * 2 + sizeof(Edr_PropEntry) * (t->count > 0 ? t->count : 0);
}

} // namespace

// The struct is copied, so the caller's ops need not outlive the call. Null puts back the empty
// set.
void Edr_Style_setPayloadOps(const Edr_StylePayloadOps *ops)
{
    if (ops)
        g_payloadOps = *ops;
    else
        g_payloadOps = Edr_StylePayloadOps{};
}

/* ---- values ---- */

void Edr_Style_clear(Edr_StyleValue *v) { memset(v, 0, sizeof *v); }

// Leaves both payload words as they are and frees nothing; a value that owns its payload needs
// Edr_Style_destroyValue instead.
void Edr_Style_clearHeader(Edr_StyleValue *v)
{
    v->property = 0;
    v->type = 0;
    v->flags = 0;
}

// Clears the mask bits, then ORs in bits, which are not themselves limited to the mask. With flags
// 0x05, bits 0x02 and mask 0x03 the result is 0x06: bit 0x04 survives and the low two are
// replaced.
void Edr_Style_setFlags(Edr_StyleValue *v, uint16_t bits, uint16_t mask)
{
    v->flags = (uint16_t)(bits | (v->flags & ~mask));
}

// The shared base of the typed initialisers. It stores words as given, so a pointer payload is
// borrowed from the caller; the value gets a payload of its own through Edr_Style_copy. Flags
// start at zero, so they must be set afterwards.
void Edr_Style_initPair(Edr_StyleValue *v, int32_t property, uint16_t type, intptr_t w1, intptr_t w2)
{
    v->property = property;
    v->type = type;
    v->flags = 0;
    v->v1 = w1;
    v->v2 = w2;
}

// A keyword has no payload: its code is the type itself, which is why Edr_Style_equal can settle
// keywords by comparing types.
void Edr_Style_initKeyword(Edr_StyleValue *v, int32_t property, uint16_t keyword)
{
    Edr_Style_initPair(v, property, keyword, 0, 0);
}
void Edr_Style_initInteger(Edr_StyleValue *v, int32_t property, int32_t value)
{
    Edr_Style_initPair(v, property, EDR_STYLE_INTEGER, value, 0);
}
void Edr_Style_initLength(Edr_StyleValue *v, int32_t property, int32_t value)
{
    Edr_Style_initPair(v, property, EDR_STYLE_LENGTH, value, 0);
}
void Edr_Style_initTyped(Edr_StyleValue *v, int32_t property, uint16_t type, intptr_t word)
{
    Edr_Style_initPair(v, property, type, word, 0);
}
void Edr_Style_initString(Edr_StyleValue *v, int32_t property, const char16_t *chars, int32_t count)
{
    // The count ends at the first NUL: copies and comparisons go by the count while readers of
    // the text stop at the NUL, and the two must never disagree.
    int32_t n = 0;
    // For the units a, b, NUL, c with a count of 4, n stops at 2. With null chars the loop doesn't
    // run and the count is stored unchanged.
    while (chars && n < count && chars[n])
        n++;
    Edr_Style_initPair(v, property, EDR_STYLE_STRING, (intptr_t)chars, chars ? n : count);
}
void Edr_Style_initColour(Edr_StyleValue *v, int32_t property, const uint8_t rgba[4])
{
    uint32_t w;
    // Keeps the four bytes in memory order, whatever the machine's byte order;
    // Edr_Style_colourToText reads them back the same way.
    memcpy(&w, rgba, 4);
    Edr_Style_initPair(v, property, EDR_STYLE_COLOUR, (intptr_t)w, 0);
}
void Edr_Style_initMatrix(Edr_StyleValue *v, int32_t property, int32_t *matrix)
{
    Edr_Style_initPair(v, property, EDR_STYLE_MATRIX, (intptr_t)matrix, 0);
}
void Edr_Style_initPathProperty(Edr_StyleValue *v, uint16_t type, Path *path)
{
    Edr_Style_initPair(v, EDR_PROP_PATH, type, (intptr_t)path, 0);
}
void Edr_Style_initTableProperty(Edr_StyleValue *v, Edr_PropTable *table)
{
    Edr_Style_initPair(v, EDR_PROP_TABLE, EDR_STYLE_TABLE, (intptr_t)table, 0);
}
void Edr_Style_initPairListProperty(Edr_StyleValue *v, void *pairs)
{
    Edr_Style_initPair(v, EDR_PROP_PAIRLIST, EDR_STYLE_PAIRLIST, (intptr_t)pairs, 0);
}
void Edr_Style_initColumnsProperty(Edr_StyleValue *v, void *columns)
{
    Edr_Style_initPair(v, EDR_PROP_COLUMNS, EDR_STYLE_COLUMNS, (intptr_t)columns, 0);
}
void Edr_Style_initTripleProperty(Edr_StyleValue *v, Edr_ValueTriple *triple)
{
    Edr_Style_initPair(v, EDR_PROP_TRIPLE, EDR_STYLE_TRIPLE, (intptr_t)triple, 0);
}
void Edr_Style_initMarqueeProperty(Edr_StyleValue *v, void *marquee)
{
    Edr_Style_initPair(v, EDR_PROP_MARQUEE, EDR_STYLE_MARQUEE, (intptr_t)marquee, 0);
}

// Makes a deep copy in a local and assigns it to the target at the very end, so on an error the
// target is untouched. The target's earlier payload is not freed; the caller must have dealt with
// it.
int Edr_Style_copy(Edr_StyleValue *to, const Edr_StyleValue *from)
{
    // The plain copy already carries property, flags and both words, which is enough for numbers,
    // colours and keywords. The cases below replace v1 where it is a pointer, and a null pointer
    // stays null.
    Edr_StyleValue c = *from;
    const void *p = (const void *)from->v1;
    switch (from->type) {
    case EDR_STYLE_STRING:
        if (p) {
            c.v1 = (intptr_t)copyBytes(p, sizeof(char16_t) * (size_t)(from->v2 + 1));
            if (!c.v1)
                return EDR_NO_MEMORY;
            ((char16_t *)c.v1)[from->v2] = 0;
        }
        break;
    case EDR_STYLE_MATRIX:
        // A matrix payload is six 32-bit integers.
        if (p && !(c.v1 = (intptr_t)copyBytes(p, 6 * sizeof(int32_t))))
            return EDR_NO_MEMORY;
        break;
    case EDR_STYLE_PATH:
    case EDR_STYLE_PATH2:
        if (p) {
            Path *copy = Path_copy((const Path *)p);
            if (!copy)
                return EDR_NO_MEMORY;
            // The duplicate is compacted while it still belongs to this function alone; the source
            // path is const and stays as it was.
            Path_compact(copy);
            c.v1 = (intptr_t)copy;
        }
        break;
    case EDR_STYLE_TABLE:
        if (p && !(c.v1 = (intptr_t)Edr_PropTable_copy((const Edr_PropTable *)p)))
            return EDR_NO_MEMORY;
        break;
    case EDR_STYLE_TRIPLE:
        if (p && !(c.v1 = (intptr_t)Edr_ValueTriple_copy((const Edr_ValueTriple *)p)))
            return EDR_NO_MEMORY;
        break;
    case EDR_STYLE_PAIRLIST:
    case EDR_STYLE_COLUMNS:
    case EDR_STYLE_MARQUEE:
        if (p) {
            // Without a handler the copy is refused, since sharing the pointer would leave two
            // values each believing they own it.
            if (!g_payloadOps.copy)
                return EDR_MISSING_OBJECT;
            if (!(c.v1 = (intptr_t)g_payloadOps.copy(from->type, p)))
                return EDR_NO_MEMORY;
        }
        break;
    default:
        break;
    }
    *to = c;
    return EDR_OK;
}

// Compares property, type and payload by the rules of the type; flags take no part.
// Edr_Rule_setProperty uses it to skip needless writes and Edr_Rule_equalProperties to match whole
// rules.
int Edr_Style_equal(const Edr_StyleValue *a, const Edr_StyleValue *b)
{
    if (a->property != b->property || a->type != b->type)
        return 0;
    switch (a->type) {
    case EDR_STYLE_INTEGER:
    case EDR_STYLE_LENGTH:
    case EDR_STYLE_EM:
    case EDR_STYLE_EX:
    case EDR_STYLE_INCH:
    case EDR_STYLE_PERCENT:
        return a->v1 == b->v1;
    case EDR_STYLE_COLOUR:
        // Narrowed to 32 bits because a colour is four bytes, so the upper half of a wider word
        // can't affect the result.
        return (uint32_t)a->v1 == (uint32_t)b->v1;
    case EDR_STYLE_EMPTY:
    case EDR_STYLE_MARQUEE:
        return 1;
    case EDR_STYLE_STRING:
        if (a->v2 != b->v2)
            return 0;
        // Two empty strings match even when one has a null pointer and the other doesn't. For
        // longer ones both pointers must be present before the units are compared.
        if (a->v2 == 0)
            return 1;
        return a->v1 && b->v1 && memcmp((void *)a->v1, (void *)b->v1, sizeof(char16_t) * a->v2) == 0;
    case EDR_STYLE_PAIR:
        return a->v1 == b->v1 && a->v2 == b->v2;
    case EDR_STYLE_MATRIX:
    case EDR_STYLE_PATH:
    case EDR_STYLE_PATH2:
    case EDR_STYLE_PAIRLIST:
        // These payloads are never reported equal, not even to themselves. Setting one on a rule
        // therefore counts as a change, unless an important value blocks it, and a rule holding
        // one never matches in Edr_Rule_equalProperties.
        return 0;
    case EDR_STYLE_TABLE:
        return Edr_PropTable_equal((const Edr_PropTable *)a->v1, (const Edr_PropTable *)b->v1);
    case EDR_STYLE_COLUMNS:
        return g_payloadOps.equal ? g_payloadOps.equal(a->type, (void *)a->v1, (void *)b->v1) : a->v1 == b->v1;
    case EDR_STYLE_TRIPLE:
        return Edr_ValueTriple_equal((const Edr_ValueTriple *)a->v1, (const Edr_ValueTriple *)b->v1);
    default:
        return 1; /* keywords: same code */
    }
}

// Frees the payload, so it must be called on values that own it, such as those made by
// Edr_Style_copy, and not on ones just initialised with a borrowed pointer. The value struct
// itself belongs to the caller.
void Edr_Style_destroyValue(Edr_StyleValue *v)
{
    if (!v)
        return;
    void *p = (void *)v->v1;
    switch (v->type) {
    case EDR_STYLE_STRING:
    case EDR_STYLE_MATRIX:
        Pal_Mem_free(p);
        break;
    case EDR_STYLE_PATH:
    case EDR_STYLE_PATH2:
        Path_destroy((Path *)p);
        break;
    case EDR_STYLE_TABLE:
        // One free is enough, because the entries lie in the same block as the header.
        Pal_Mem_free(p);
        break;
    case EDR_STYLE_TRIPLE:
        Edr_ValueTriple_destroy((Edr_ValueTriple *)p);
        break;
    case EDR_STYLE_PAIRLIST:
    case EDR_STYLE_COLUMNS:
    case EDR_STYLE_MARQUEE:
        if (p && g_payloadOps.destroy)
            g_payloadOps.destroy(v->type, p);
        break;
    default:
        break;
    }
    // Drops the dangling pointer and the type that described it; property and flags keep their
    // values.
    v->v1 = 0;
    v->v2 = 0;
    v->type = 0;
}

int Edr_Style_hasFlag(const Edr_StyleValue *v, uint16_t bit) { return (v->flags & bit) != 0; }
int32_t Edr_Style_getProperty(const Edr_StyleValue *v) { return v->property; }
int Edr_Style_getType(const Edr_StyleValue *v) { return v->type; }
intptr_t Edr_Style_getWord(const Edr_StyleValue *v) { return v->v1; }

// Gives null for a value of another type, but an empty string for a string value whose pointer is
// null, so callers can tell the two apart.
char16_t *Edr_Style_copyString(const Edr_StyleValue *v)
{
    if (v->type != EDR_STYLE_STRING)
        return nullptr;
    if (!v->v1)
        return Ustring_fromAscii("");
    return Ustring_strndup((const char16_t *)v->v1, (size_t)v->v2);
}

/* ---- property tables and triples ---- */

int Edr_PropTable_create(Edr_PropTable **out, int32_t count)
{
    // A negative count becomes an empty table, which keeps the size computed below from wrapping.
    if (count < 0)
        count = 0;
    Edr_PropTable *t = (Edr_PropTable *)Pal_Mem_calloc(1, sizeof(int32_t) * 2 + sizeof(Edr_PropEntry) * count);
    if (!t)
        return EDR_NO_MEMORY;
    t->count = count;
    *out = t;
    return EDR_OK;
}

// A null table or an index outside the table is ignored without any report to the caller.
void Edr_PropTable_set(Edr_PropTable *table, int index, const Edr_PropEntry *entry)
{
    if (table && index >= 0 && index < table->count)
        table->entry[index] = *entry;
}

Edr_PropTable *Edr_PropTable_copy(const Edr_PropTable *table)
{
    return table ? (Edr_PropTable *)copyBytes(table, tableBytes(table)) : nullptr;
}

int Edr_PropTable_equal(const Edr_PropTable *a, const Edr_PropTable *b)
{
    // With a null on either side, the tables are equal when both are null.
    if (!a || !b)
        return a == b;
    if (a->count != b->count)
        return 0;
    for (int i = 0; i < a->count; i++) {
        if (a->entry[i].value != b->entry[i].value)
            return 0;
        // Only the low six flag bits count: entries with flags 0x41 and 0x01 and the same value
        // are equal.
        if ((a->entry[i].flags & 0x3F) != (b->entry[i].flags & 0x3F))
            return 0;
    }
    return 1;
}

void Edr_Style_freeTableValue(Edr_StyleValue *v)
{
    if (v && v->type == EDR_STYLE_TABLE)
        Edr_Style_destroyValue(v);
}

int Edr_ValueTriple_create(Edr_ValueTriple **out, int32_t kind, int32_t a, int32_t b)
{
    Edr_ValueTriple *t = (Edr_ValueTriple *)Pal_Mem_malloc(sizeof *t);
    if (!t)
        return EDR_NO_MEMORY;
    t->kind = kind;
    t->a = a;
    t->b = b;
    *out = t;
    return EDR_OK;
}

Edr_ValueTriple *Edr_ValueTriple_copy(const Edr_ValueTriple *t)
{
    return t ? (Edr_ValueTriple *)copyBytes(t, sizeof *t) : nullptr;
}

int Edr_ValueTriple_equal(const Edr_ValueTriple *a, const Edr_ValueTriple *b)
{
    if (!a || !b)
        return a == b;
    return a->kind == b->kind && a->a == b->a && a->b == b->b;
}

void Edr_ValueTriple_destroy(Edr_ValueTriple *t) { Pal_Mem_free(t); }

/* ---- text ---- */

char16_t *Edr_Style_fixedToText(int32_t number, int precision)
{
    char buf[20];
    // The number is 16.16 fixed point. Precision 0 uses integer division, which drops the fraction
    // towards zero: 98304, which is 1.5, gives "1", while precision 2 gives "1.50".
    if (precision == 0)
        Pal_snprintf(buf, sizeof buf, "%d", (int)(number / 65536));
    else
        Pal_snprintf(buf, sizeof buf, "%.*f", precision, (double)(float)number * (1.0 / 65536.0));
    if (!buf[0])
        return nullptr;
    return Ustring_fromAscii(buf);
}

char16_t *Edr_Style_colourToText(uint32_t colour)
{
    const uint8_t *b = (const uint8_t *)&colour;
    char buf[16];
    // The first three bytes are red, green and blue, and the fourth, alpha, is left out. Bytes
    // 255, 128, 0, 255 give "#ff8000".
    Pal_snprintf(buf, sizeof buf, "#%.6x", (unsigned)((b[0] << 16) | (b[1] << 8) | b[2]));
    return Ustring_fromAscii(buf);
}

// Lengths come out as whole pixels, relative units and inches with two decimals. Types without a
// text form here, keywords among them, give null, so callers must expect it.
char16_t *Edr_Style_toText(const Edr_StyleValue *v)
{
    char buf[40];
    const char *unit = nullptr;
    switch (v->type) {
    case EDR_STYLE_INTEGER:
        Pal_snprintf(buf, sizeof buf, "%d", (int)v->v1);
        return Ustring_fromAscii(buf);
    case EDR_STYLE_LENGTH: {
        int64_t w = (int32_t)v->v1;
        // Lengths are 16.16 inches at 96 pixels each, so one pixel is 682.67 units and is stored
        // short, as 682. Truncation alone would print that as 0; with 48 added, 730 * 96 / 65536
        // gives 1. Negative lengths are nudged the other way, and 64 bits keep the product from
        // overflowing.
        int64_t adjusted = w >= 0 ? w + 48 : w - 48;
        Pal_snprintf(buf, sizeof buf, "%dpx", (int)((adjusted * 96) / 65536));
        return Ustring_fromAscii(buf);
    }
    case EDR_STYLE_EM: unit = "Em"; break;
    case EDR_STYLE_EX: unit = "Ex"; break;
    case EDR_STYLE_INCH: unit = "in"; break;
    case EDR_STYLE_PERCENT: unit = "%"; break;
    case EDR_STYLE_COLOUR:
        return Edr_Style_colourToText((uint32_t)v->v1);
    case EDR_STYLE_STRING:
        return Edr_Style_copyString(v);
    default:
        return nullptr;
    }
    // Shared by the cases that only chose a unit: an em value of 98304 becomes "1.50Em".
    Pal_snprintf(buf, sizeof buf, "%.*f%s", 2, (double)(int32_t)v->v1 / 65536.0, unit);
    return Ustring_fromAscii(buf);
}

/* ---- rules ---- */

int Edr_Rule_create(Edr_Rule **out)
{
    Edr_Rule *r = (Edr_Rule *)Pal_Mem_calloc(1, sizeof(Edr_Rule));
    if (!r)
        return EDR_NO_MEMORY;
    *out = r;
    return EDR_OK;
}

// Empties the property list but keeps selectors and specificity, so the rule can be filled again.
// The next pointer is read before its node is freed.
void Edr_Rule_clearProperties(Edr_Rule *rule)
{
    if (!rule)
        return;
    Edr_PropNode *n = rule->first;
    while (n) {
        Edr_PropNode *next = n->next;
        Edr_Style_destroyValue(&n->value);
        Pal_Mem_free(n);
        n = next;
    }
    rule->first = rule->last = nullptr;
}

// Frees the selectors and properties but not the object a selector points to, which the rule
// merely refers to. The rule isn't unlinked from a sheet, so it must not be in one that is still
// in use.
void Edr_Rule_destroy(Edr_Rule *rule)
{
    if (!rule)
        return;
    Edr_Selector *s = rule->selectors;
    while (s) {
        Edr_Selector *next = s->next;
        Pal_Mem_free(s);
        s = next;
    }
    Edr_Rule_clearProperties(rule);
    Pal_Mem_free(rule);
}

// Adds at the tail, so Edr_Rule_firstSelectorValue keeps returning the selector added first. The
// weight is added to the rule's specificity: one type selector (1) and one class selector (10)
// make 11.
int Edr_Rule_addSelector(Edr_Rule *rule, intptr_t value, void *object, int weight)
{
    Edr_Selector *s = (Edr_Selector *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    s->value = value;
    s->object = object;
    Edr_Selector **link = &rule->selectors;
    while (*link)
        link = &(*link)->next;
    *link = s;
    rule->specificity += weight;
    return EDR_OK;
}

int Edr_Rule_addTypeSelector(Edr_Rule *rule, int elementType) { return Edr_Rule_addSelector(rule, elementType, nullptr, 1); }
int Edr_Rule_addClassSelector(Edr_Rule *rule, int classAtom) { return Edr_Rule_addSelector(rule, classAtom, nullptr, 10); }
void Edr_Rule_setSpecificity(Edr_Rule *rule, int32_t specificity) { rule->specificity = specificity; }

// Stores a deep copy and doesn't look for an existing entry of the same property. Lookups return
// the first match, so a later duplicate stays hidden; use Edr_Rule_setProperty or
// Edr_Rule_addPropertyIfAbsent to keep one per property.
int Edr_Rule_appendProperty(Edr_Rule *rule, const Edr_StyleValue *value)
{
    Edr_PropNode *n = (Edr_PropNode *)Pal_Mem_calloc(1, sizeof *n);
    if (!n)
        return EDR_NO_MEMORY;
    int rc = Edr_Style_copy(&n->value, value);
    if (rc) {
        Pal_Mem_free(n);
        return rc;
    }
    if (rule->last)
        rule->last->next = n;
    else
        rule->first = n;
    rule->last = n;
    return EDR_OK;
}

// Finds the first node for the property. When it finds one, prev receives the node before it, or
// null at the head, which is what removal needs to relink the list. A null rule counts as empty.
static Edr_PropNode *findNode(const Edr_Rule *rule, int32_t property, Edr_PropNode **prev)
{
    Edr_PropNode *p = nullptr;
    for (Edr_PropNode *n = rule ? rule->first : nullptr; n; p = n, n = n->next) {
        if (n->value.property == property) {
            if (prev)
                *prev = p;
            return n;
        }
    }
    return nullptr;
}

int Edr_Rule_setProperty(Edr_Rule *rule, const Edr_StyleValue *value, int *changed)
{
    if (changed)
        *changed = 0;
    Edr_PropNode *n = findNode(rule, value->property, nullptr);
    if (!n) {
        int rc = Edr_Rule_appendProperty(rule, value);
        if (!rc && changed)
            *changed = 1;
        return rc;
    }
    bool oldImportant = n->value.flags & EDR_STYLE_IMPORTANT;
    bool newImportant = value->flags & EDR_STYLE_IMPORTANT;
    // An important value is not replaced by an ordinary one, and an equal value isn't rewritten.
    // Both return EDR_OK with changed left at 0.
    if ((oldImportant && !newImportant) || Edr_Style_equal(&n->value, value))
        return EDR_OK;
    Edr_StyleValue copy;
    // Copies before the old payload is freed: a failed allocation leaves the rule intact, and the
    // new value may even share the old one's payload.
    int rc = Edr_Style_copy(&copy, value);
    if (rc)
        return rc;
    Edr_Style_destroyValue(&n->value);
    n->value = copy;
    if (changed)
        *changed = 1;
    return EDR_OK;
}

int Edr_Rule_addPropertyIfAbsent(Edr_Rule *rule, const Edr_StyleValue *value)
{
    if (findNode(rule, value->property, nullptr))
        return EDR_OK;
    return Edr_Rule_appendProperty(rule, value);
}

// Takes out the first match only. An absent property is no error; removed tells the two cases
// apart.
int Edr_Rule_removeProperty(Edr_Rule *rule, int32_t property, int *removed)
{
    Edr_PropNode *prev = nullptr;
    Edr_PropNode *n = findNode(rule, property, &prev);
    if (removed)
        *removed = n != nullptr;
    if (!n)
        return EDR_OK;
    if (prev)
        prev->next = n->next;
    else
        rule->first = n->next;
    // Keeps the tail pointer right for the next append; it becomes null when the only node goes.
    if (rule->last == n)
        rule->last = prev;
    Edr_Style_destroyValue(&n->value);
    Pal_Mem_free(n);
    return EDR_OK;
}

// Stops at the first failure and keeps what was already appended, so a caller who needs all or
// nothing must discard the rule, as Edr_Rule_copy does.
int Edr_Rule_appendAll(Edr_Rule *rule, const Edr_Rule *from)
{
    for (Edr_PropNode *n = from ? from->first : nullptr; n; n = n->next) {
        int rc = Edr_Rule_appendProperty(rule, &n->value);
        if (rc)
            return rc;
    }
    return EDR_OK;
}

int Edr_Rule_copy(Edr_Rule **out, const Edr_Rule *rule)
{
    *out = nullptr;
    if (!rule)
        return EDR_OK;
    Edr_Rule *c = nullptr;
    int rc = Edr_Rule_create(&c);
    // A weight of 0 keeps the specificity from being built up again; the source's figure is copied
    // at the end, including any bonus a sheet added. If creation failed, rc skips both this loop
    // and the append.
    for (Edr_Selector *s = rule->selectors; !rc && s; s = s->next)
        rc = Edr_Rule_addSelector(c, s->value, s->object, 0);
    if (!rc)
        rc = Edr_Rule_appendAll(c, rule);
    if (rc) {
        Edr_Rule_destroy(c);
        return rc;
    }
    c->specificity = rule->specificity;
    *out = c;
    return EDR_OK;
}

int Edr_Rule_isEmpty(const Edr_Rule *rule) { return !rule || !rule->first; }

Edr_StyleValue *Edr_Rule_findProperty(const Edr_Rule *rule, int32_t property)
{
    Edr_PropNode *n = findNode(rule, property, nullptr);
    return n ? &n->value : nullptr;
}

Edr_StyleValue *Edr_Rule_firstProperty(const Edr_Rule *rule) { return rule && rule->first ? &rule->first->value : nullptr; }

// Pass only a value that sits in a rule, such as one from Edr_Rule_firstProperty or
// Edr_Rule_findProperty. A free-standing Edr_StyleValue has no list node around it, and the cast
// would read past it.
Edr_StyleValue *Edr_Rule_nextProperty(const Edr_StyleValue *value)
{
    // The value is the first member of its list node.
    const Edr_PropNode *n = reinterpret_cast<const Edr_PropNode *>(value);
    return n && n->next ? &n->next->value : nullptr;
}

intptr_t Edr_Rule_firstSelectorValue(const Edr_Rule *rule)
{
    return rule && rule->selectors ? rule->selectors->value : 0;
}

// Compares properties regardless of their order, and ignores selectors and specificity. A null
// rule equals nothing, not even another null.
int Edr_Rule_equalProperties(const Edr_Rule *a, const Edr_Rule *b)
{
    if (!a || !b)
        return 0;
    int ca = 0, cb = 0;
    for (Edr_PropNode *n = a->first; n; n = n->next)
        ca++;
    for (Edr_PropNode *n = b->first; n; n = n->next)
        cb++;
    if (ca != cb)
        return 0;
    for (Edr_PropNode *n = a->first; n; n = n->next) {
        bool found = false;
        for (Edr_PropNode *m = b->first; m && !found; m = m->next)
            found = Edr_Style_equal(&n->value, &m->value);
        if (!found)
            return 0;
    }
    return 1;
}

/* ---- sheets ---- */

int Edr_StyleSheet_create(Engine_Context *ctx, int origin, Edr_StyleSheet **out)
{
    Edr_StyleSheet *s = (Edr_StyleSheet *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return EDR_NO_MEMORY;
    int rc = Pal_Mutex_init(ctx, &s->mutex);
    if (rc) {
        Pal_Mem_free(s);
        return rc;
    }
    // The creator holds the first reference and gives it up with Edr_StyleSheet_release.
    s->refs = 1;
    s->origin = origin;
    s->changed = 1;
    *out = s;
    return EDR_OK;
}

void Edr_StyleSheet_addRef(Edr_StyleSheet *sheet)
{
    Pal_Mutex_lock(&sheet->mutex);
    sheet->refs++;
    Pal_Mutex_unlock(&sheet->mutex);
}

void Edr_StyleSheet_release(Edr_StyleSheet *sheet)
{
    if (!sheet)
        return;
    Pal_Mutex_lock(&sheet->mutex);
    // The count is kept in a local because, once the mutex is unlocked, another holder may drop
    // the last reference and free the sheet.
    int left = --sheet->refs;
    Pal_Mutex_unlock(&sheet->mutex);
    if (left > 0)
        return;
    // No reference is left here, so teardown needs no lock; the mutex must be unlocked by now,
    // since it is destroyed too.
    Edr_Url_destroy(sheet->url);
    Edr_Rule *r = sheet->first;
    while (r) {
        Edr_Rule *next = r->next;
        Edr_Rule_destroy(r);
        r = next;
    }
    Pal_Mutex_destroy(&sheet->mutex);
    Pal_Mem_free(sheet);
}

int Edr_StyleSheet_setUrl(Edr_StyleSheet *sheet, Url *url)
{
    Url *copy = nullptr;
    // The copy is made before locking, so a failure leaves the old address in place. A null url
    // clears it.
    if (url && !(copy = Edr_Url_copy(url)))
        return EDR_NO_MEMORY;
    Pal_Mutex_lock(&sheet->mutex);
    Url *old = sheet->url;
    sheet->url = copy;
    Pal_Mutex_unlock(&sheet->mutex);
    Edr_Url_destroy(old);
    return EDR_OK;
}

Url *Edr_StyleSheet_getUrl(Edr_StyleSheet *sheet) { return sheet->url; }

// Takes over the rule and nulls the caller's pointer; after EDR_NULL_ARGUMENT nothing has been
// taken. An error from the change callback is returned as is, yet the rule is already in the sheet
// and must not be appended again.
int Edr_StyleSheet_appendRule(Edr_StyleSheet *sheet, Edr_Rule **rule)
{
    if (!sheet || !rule || !*rule)
        return EDR_NULL_ARGUMENT;
    Edr_Rule *r = *rule;
    *rule = nullptr;
    Pal_Mutex_lock(&sheet->mutex);
    // The origin is folded into the specificity: a rule of 11 becomes 1011 in a user sheet and
    // 2011 in a document sheet, and stays 11 for other origins. This happens on each append, so a
    // copy of a rule already raised is raised again.
    if (sheet->origin == EDR_ORIGIN_USER)
        r->specificity += 1000;
    else if (sheet->origin == EDR_ORIGIN_DOCUMENT)
        r->specificity += 2000;
    r->next = nullptr;
    r->prev = sheet->last;
    if (sheet->last)
        sheet->last->next = r;
    else
        sheet->first = r;
    sheet->last = r;
    sheet->changed = 1;
    // Callback and owner are read under the lock but called after it is released, so the callback
    // can lock the sheet itself.
    Edr_SheetChangeFn fn = sheet->onChange;
    void *owner = sheet->owner;
    Pal_Mutex_unlock(&sheet->mutex);
    return fn && owner ? fn(owner) : EDR_OK;
}

void Edr_StyleSheet_setChangeCallback(Edr_StyleSheet *sheet, void *owner, Edr_SheetChangeFn fn)
{
    Pal_Mutex_lock(&sheet->mutex);
    sheet->owner = owner;
    sheet->onChange = fn;
    Pal_Mutex_unlock(&sheet->mutex);
}

void *Edr_StyleSheet_getOwner(Edr_StyleSheet *sheet) { return sheet->owner; }
// The rule walkers below take no lock of their own; a caller holds this one across the whole walk
// to keep Edr_StyleSheet_appendRule from changing the list meanwhile.
void Edr_StyleSheet_lock(Edr_StyleSheet *sheet) { Pal_Mutex_lock(&sheet->mutex); }
void Edr_StyleSheet_unlock(Edr_StyleSheet *sheet) { Pal_Mutex_unlock(&sheet->mutex); }
Edr_Rule *Edr_StyleSheet_firstRule(Edr_StyleSheet *sheet) { return sheet->first; }
Edr_Rule *Edr_StyleSheet_nextRule(Edr_Rule *rule) { return rule ? rule->next : nullptr; }

int Edr_StyleSheet_countRules(Edr_StyleSheet *sheet)
{
    int n = 0;
    for (Edr_Rule *r = sheet->first; r; r = r->next)
        n++;
    return n;
}

int Edr_StyleSheet_isDocumentOrigin(Edr_StyleSheet *sheet) { return sheet && sheet->origin == EDR_ORIGIN_DOCUMENT; }
