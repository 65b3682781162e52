// The engine's default value of every style slot: read-only once built, shared by every style of
// every document.
#include <mutex>

#include "edr_doc.h"
#include "style_internal.h"

using namespace style;

namespace {

// Says how a SlotDefault is read: T_KEY uses code and ignores word, while the other kinds use word
// and ignore code. Style_initDefaults switches on it.
enum { T_KEY, T_INT, T_LEN, T_PCT, T_COLOUR, T_TEXT };

// What word means depends on kind. It is the number itself for T_INT, T_LEN and T_PCT, a flag for
// T_COLOUR (nonzero black, zero clear), and a selector for T_TEXT: 0 takes kQuotes, 1 kSansSerif,
// anything else kEmpty.
struct SlotDefault {
    uint8_t kind;
    uint16_t code; /* keyword code, for T_KEY */
    int32_t word;
};

// Style_initDefaults passes the lengths of these texts as literal counts (4, 10 and 0, without the
// terminator), so a changed text needs its count changed there too.
const char16_t kQuotes[] = u"\"\"''";
const char16_t kSansSerif[] = u"sans-serif";
const char16_t kEmpty[] = u"";

// Slots not listed hold none and are not inherited.
struct Entry {
    int slot;
    SlotDefault value;
    uint8_t inherited;
};

// Both readers index by the slot number stored in the entry, so the order of rows is free, but
// each slot must be below STYLE_SLOT_COUNT because neither reader checks it. A slot listed twice
// would take its value and its inherited flag from the later row.
const Entry kTable[] = {
    {1, {T_KEY, K_SCROLL, 0}, 0},
    {2, {T_KEY, K_TRANSPARENT, 0}, 0},
    {4, {T_PCT, 0, 0}, 0},
    {5, {T_PCT, 0, 0}, 0},
    {6, {T_KEY, K_REPEAT, 0}, 0},
    {7, {T_KEY, K_SEPARATE, 0}, 1},
    {8, {T_COLOUR, 0, 1}, 0},
    {9, {T_COLOUR, 0, 1}, 0},
    {10, {T_COLOUR, 0, 1}, 0},
    {11, {T_COLOUR, 0, 1}, 0},
    {12, {T_LEN, 0, 0}, 1},
    {13, {T_LEN, 0, 0}, 1},
    {18, {T_LEN, 0, 1820}, 0},
    {19, {T_LEN, 0, 1820}, 0},
    {20, {T_LEN, 0, 1820}, 0},
    {21, {T_LEN, 0, 1820}, 0},
    {22, {T_KEY, K_AUTO, 0}, 0},
    {23, {T_KEY, K_TOP, 0}, 1},
    {25, {T_KEY, K_AUTO, 0}, 0},
    {26, {T_KEY, K_AUTO, 0}, 0},
    {27, {T_KEY, K_AUTO, 0}, 0},
    {28, {T_KEY, K_AUTO, 0}, 0},
    {29, {T_COLOUR, 0, 1}, 1},
    {31, {T_INT, 0, 1}, 0},
    {33, {T_KEY, K_LTR, 0}, 1},
    {34, {T_KEY, K_INLINE, 0}, 0},
    {35, {T_KEY, K_SHOW, 0}, 1},
    {37, {T_TEXT, 0, 1}, 1},
    {38, {T_LEN, 0, 10923}, 1},
    {39, {T_KEY, K_NONE, 0}, 1},
    {40, {T_KEY, K_NORMAL, 0}, 1},
    {41, {T_KEY, K_NORMAL, 0}, 1},
    {42, {T_KEY, K_NORMAL, 0}, 1},
    {43, {T_KEY, K_400, 0}, 1},
    {44, {T_KEY, K_AUTO, 0}, 0},
    {45, {T_KEY, K_AUTO, 0}, 0},
    {46, {T_KEY, K_NORMAL, 0}, 1},
    {47, {T_KEY, K_NONE, 0}, 1},
    {48, {T_KEY, K_NONE, 0}, 1},
    {49, {T_KEY, K_INSIDE, 0}, 1},
    {50, {T_KEY, K_DISC, 0}, 1},
    {51, {T_LEN, 0, 0}, 0},
    {52, {T_LEN, 0, 0}, 0},
    {53, {T_LEN, 0, 0}, 0},
    {54, {T_LEN, 0, 0}, 0},
    {55, {T_KEY, K_AUTO, 0}, 0},
    {59, {T_LEN, 0, 3641}, 0},
    {60, {T_LEN, 0, 3641}, 0},
    {61, {T_INT, 0, 2}, 1},
    {62, {T_KEY, K_INVERT, 0}, 0},
    {64, {T_LEN, 0, 1820}, 0},
    {65, {T_KEY, K_VISIBLE, 0}, 0},
    {66, {T_LEN, 0, 0}, 0},
    {67, {T_LEN, 0, 0}, 0},
    {68, {T_LEN, 0, 0}, 0},
    {69, {T_LEN, 0, 0}, 0},
    {70, {T_KEY, K_AUTO, 0}, 1},
    {71, {T_KEY, K_AUTO, 0}, 0},
    {72, {T_KEY, K_AUTO, 0}, 0},
    {73, {T_KEY, K_AUTO, 0}, 1},
    {74, {T_KEY, K_STATIC, 0}, 0},
    {75, {T_TEXT, 0, 0}, 1},
    {76, {T_KEY, K_AUTO, 0}, 0},
    {77, {T_KEY, K_AUTO, 0}, 0},
    {78, {T_KEY, K_AUTO, 0}, 0},
    {79, {T_KEY, K_NONE, 0}, 1},
    {80, {T_KEY, K_NONE, 0}, 1},
    {81, {T_LEN, 0, 0}, 1},
    {83, {T_KEY, K_NONE, 0}, 1},
    {84, {T_KEY, K_AUTO, 0}, 0},
    {85, {T_KEY, K_NORMAL, 0}, 0},
    {86, {T_KEY, K_BASELINE, 0}, 0},
    {87, {T_KEY, K_INHERIT, 0}, 0},
    {88, {T_KEY, K_NORMAL, 0}, 1},
    {89, {T_INT, 0, 2}, 1},
    {90, {T_KEY, K_AUTO, 0}, 0},
    {91, {T_KEY, K_NORMAL, 0}, 1},
    {92, {T_KEY, K_AUTO, 0}, 0},
    {93, {T_LEN, 0, 0}, 0},
    {102, {T_KEY, 0, 0}, 1},
    {103, {T_KEY, 0, 0}, 1},
    {104, {T_INT, 0, 0}, 0},
    {105, {T_KEY, 0, 0}, 1},
    {113, {T_KEY, 0, 0}, 1},
    {114, {T_KEY, 0, 0}, 1},
    {115, {T_KEY, 0, 0}, 1},
    {116, {T_KEY, 0, 0}, 1},
    {117, {T_KEY, 0, 0}, 1},
    {118, {T_KEY, 0, 0}, 1},
    {119, {T_KEY, 0, 0}, 1},
    {120, {T_KEY, 0, 0}, 1},
    {121, {T_KEY, 0, 0}, 1},
    {122, {T_INT, 0, 0}, 0},
    {125, {T_KEY, 194, 0}, 0},
    {126, {T_KEY, 199, 0}, 1},
    {127, {T_COLOUR, 0, 0}, 1},
    {128, {T_INT, 0, 1}, 1},
    {129, {T_KEY, 201, 0}, 1},
    {130, {T_KEY, 204, 0}, 1},
    {131, {T_KEY, 204, 0}, 1},
    {132, {T_LEN, 0, 0}, 0},
    {133, {T_LEN, 0, 0}, 0},
    {137, {T_KEY, K_VISIBLE, 0}, 1},
    {138, {T_KEY, K_NORMAL, 0}, 1},
    {141, {T_KEY, 221, 0}, 0},
    {142, {T_KEY, 219, 0}, 0},
    {143, {T_INT, 0, 0}, 0},
    {144, {T_INT, 0, 0}, 0},
    {145, {T_INT, 0, 0}, 1},
    {146, {T_INT, 0, 0}, 0},
    {147, {T_TEXT, 0, 2}, 0},
    {148, {T_INT, 0, 0}, 0},
    {149, {T_INT, 0, 0}, 0},
    {150, {T_INT, 0, 0}, 0},
    {151, {T_TEXT, 0, 2}, 0},
    {152, {T_INT, 0, 0}, 0},
};

// Spreads the inherited flags of kTable into an array indexed by slot, so that style::isInherited
// is one lookup instead of a search. Slots without a row keep the 0 of the initialiser.
struct Inheritance {
    uint8_t table[STYLE_SLOT_COUNT] = {};
    Inheritance()
    {
        for (const Entry &e : kTable)
            table[e.slot] = e.inherited;
    }
};

// Filled during static initialisation and constant afterwards, so reading it needs no lock and
// does not depend on Style_defaultTable having run.
const Inheritance kInheritance;

// Storage behind the shared table: gTable[i] points at gValues[i]. Both are written only inside
// the call_once in Style_defaultTable.
Edr_StyleValue gValues[STYLE_SLOT_COUNT];
Edr_StyleValue *gTable[STYLE_SLOT_COUNT];
std::once_flag gOnce;
int gBuilt;

} // namespace

// A slot outside the table counts as not inherited instead of being read out of bounds.
int style::isInherited(int slot) { return slot >= 0 && slot < STYLE_SLOT_COUNT ? kInheritance.table[slot] : 0; }

// Fills the values that table points to, which the caller must supply: STYLE_SLOT_COUNT valid
// pointers, none of them checked. A null table answers 8, success 0.
int Style_initDefaults(Edr_StyleValue **table)
{
    if (!table)
        return 8;
    // First pass: every slot becomes K_NONE, so the rows of kTable only have to name the
    // exceptions. It must come before the second pass, which overwrites the listed slots.
    for (int slot = 0; slot < STYLE_SLOT_COUNT; slot++)
        Edr_Style_initKeyword(table[slot], slot, K_NONE);
    // The clear colour has alpha 0 as well as no colour. Slot 8, with word 1, gets black, while
    // slot 127, with word 0, gets clear.
    uint8_t black[4], clear[4] = {0, 0, 0, 0};
    Edr_Style_copyStockColour(black, 1);
    for (const Entry &e : kTable) {
        Edr_StyleValue *v = table[e.slot];
        switch (e.value.kind) {
        case T_KEY:
            Edr_Style_initKeyword(v, e.slot, e.value.code);
            break;
        case T_INT:
            Edr_Style_initInteger(v, e.slot, e.value.word);
            break;
        case T_LEN:
            Edr_Style_initLength(v, e.slot, e.value.word);
            break;
        case T_PCT:
            Edr_Style_initTyped(v, e.slot, EDR_STYLE_PERCENT, e.value.word);
            break;
        case T_COLOUR:
            Edr_Style_initColour(v, e.slot, e.value.word ? black : clear);
            break;
        case T_TEXT:
            // The texts are constant data: a default value is never freed, only copied.
            if (e.value.word == 0)
                Edr_Style_initString(v, e.slot, kQuotes, 4);
            else if (e.value.word == 1)
                Edr_Style_initString(v, e.slot, kSansSerif, 10);
            else
                Edr_Style_initString(v, e.slot, kEmpty, 0);
            break;
        }
        // Runs after the init call, so no flag set by that call survives on a listed slot.
        v->flags = 0;
    }
    return 0;
}

// The first caller builds the table and concurrent callers wait in call_once until it is complete,
// so no thread sees it half filled. A failed build is not tried again: gBuilt stays 0 and each
// later call answers null.
Edr_StyleValue **Style_defaultTable(void)
{
    std::call_once(gOnce, [] {
        // The pointers have to be in place first, because Style_initDefaults writes through them.
        for (int i = 0; i < STYLE_SLOT_COUNT; i++)
            gTable[i] = &gValues[i];
        gBuilt = Style_initDefaults(gTable) == 0;
    });
    return gBuilt ? gTable : nullptr;
}
