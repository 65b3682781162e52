// Computed style: inheritance, the cascade, the fix-ups of relative values, single-property reads
// and writes, copy-on-write, the style pool and release along the parent chain.
#include "computedstyle.h"

#include <cstring>

#include "edr_doc.h"
#include "fixedmath.h"
#include "pal_mem.h"
#include "ruleselect.h"
#include "style_internal.h"

using namespace style;

namespace {

// These match the first and last entries of kFontSizes. "larger" and "smaller" leave a parent size
// at or beyond them unchanged.
enum { FONT_SIZE_MIN = 6372, FONT_SIZE_MAX = 21845 };

// Must stay in ascending order: "larger" takes the first entry above the parent's size, and
// "smaller" scans from the end for the first one below it.
const int32_t kFontSizes[7] = {6372, 7282, 9102, 10923, 12743, 16384, 21845};
// The slots in which an em is turned into a length from the style's font size. An em in a slot
// missing here is replaced by the property's default in resolveEms, so a new property that accepts
// ems has to be added.
const int kEmSlots[] = {21, 20, 19, 18, 13, 12, 90, 44, 84, 76, 22, 45, 82, 81, 60, 59, 58, 57, 55, 54, 53,
                        52, 51, 69, 68, 67, 66, 47, 86, 64, 28, 27, 26, 25, 46, 91, 103, 102, 96, 93, 5, 4};

int32_t saturate(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (int32_t)v;
}

// size x factor / 65536, half up; a page's huge factor stops at the unbounded marker.
int32_t scaleEm(int32_t size, intptr_t factor)
{
    // A factor of 65536 is one em. Size 10923 with factor 98304 (1.5em) is 16384.5 before rounding
    // and gives 16385. The product is formed in 64 bits, so it can't overflow before saturate
    // clamps it.
    return saturate(((int64_t)size * (int64_t)(int32_t)factor + 0x8000) >> 16);
}

Edr_StyleValue **defaultsOf(const ComputedStyle *s)
{
    return s->sheets && s->sheets->defaults ? s->sheets->defaults : Style_defaultTable();
}

int slotOk(int slot) { return slot >= 0 && slot < STYLE_SLOT_COUNT; }

int codeOf(const ComputedStyle *s, int slot) { return s->slots[slot] ? s->slots[slot]->type : 0; }

// Rewrites a value in place as a keyword. The flags are carried over because they hold the
// importance and the origin, which later reads such as Style_isExplicitProperty depend on. The
// value must be the style's own, since a shared one would change for other styles too.
void setCode(Edr_StyleValue *v, int slot, int code)
{
    uint16_t flags = v->flags;
    Edr_Style_destroyValue(v);
    Edr_Style_initKeyword(v, slot, (uint16_t)code);
    v->flags = flags;
}

void setLength(Edr_StyleValue *v, int slot, int32_t length)
{
    uint16_t flags = v->flags;
    Edr_Style_destroyValue(v);
    Edr_Style_initLength(v, slot, length);
    v->flags = flags;
}

// The new record starts with one reference, which belongs to the caller. Its slots are still null
// until inherit fills them.
ComputedStyle *allocStyle(Edr_Doc *doc)
{
    ComputedStyle *s = (ComputedStyle *)Pal_Mem_calloc(1, sizeof(ComputedStyle));
    if (!s)
        return nullptr;
    s->refs = 1;
    s->doc = doc;
    s->sheets = doc ? StyleSheetList_ofDocument(doc) : nullptr;
    return s;
}

// Frees what the record owns; the parent link stays for the caller.
void clearStyle(ComputedStyle *s)
{
    for (int i = 0; i < s->ownCount; i++)
        Edr_Style_destroyValue(&s->own[i]);
    Pal_Mem_free(s->own);
    s->own = nullptr;
    s->ownCount = 0;
    RuleRefList_releaseRefs(&s->partial);
}

void setParent(ComputedStyle *s, ComputedStyle *parent)
{
    s->parent = parent;
    if (parent)
        parent->refs++;
}

// Slots receive pointers, not copies: an inherited slot reads the parent's value directly and the
// others read the default table. This is why a style holds a reference on its parent, and why a
// slot must be made own before its value is written.
void inherit(ComputedStyle *s)
{
    Edr_StyleValue **defaults = defaultsOf(s);
    for (int i = 0; i < STYLE_SLOT_COUNT; i++)
        s->slots[i] = s->parent && isInherited(i) ? s->parent->slots[i] : defaults[i];
}

// Ownership is decided by address: a value is the style's own when it lies inside its own array.
// Code that changes a value in place asks this first.
int isOwn(const ComputedStyle *s, const Edr_StyleValue *v)
{
    return s->own && v >= s->own && v < s->own + s->ownCount;
}

// Enlarges the own array by extra zeroed values, re-pointing the slots that point into it.
int growOwn(ComputedStyle *s, int extra, Edr_StyleValue **first)
{
    // The count is kept in 16 bits, so a larger array is refused.
    if (s->ownCount + extra > 0xFFFF)
        return 1;
    Edr_StyleValue *grown = (Edr_StyleValue *)Pal_Mem_malloc(sizeof(Edr_StyleValue) * (s->ownCount + extra));
    if (!grown)
        return 1;
    // The values are moved byte for byte, and whatever they hold now belongs to the new array. The
    // old block is therefore freed without destroying its values.
    if (s->ownCount)
        memcpy(grown, s->own, sizeof(Edr_StyleValue) * s->ownCount);
    memset(grown + s->ownCount, 0, sizeof(Edr_StyleValue) * extra);
    // Runs before the old array is freed and s->own is changed, because both isOwn and the offset
    // are worked out from the old base.
    for (int i = 0; i < STYLE_SLOT_COUNT; i++)
        if (isOwn(s, s->slots[i]))
            s->slots[i] = grown + (s->slots[i] - s->own);
    Pal_Mem_free(s->own);
    s->own = grown;
    *first = grown + s->ownCount;
    s->ownCount = (uint16_t)(s->ownCount + extra);
    return 0;
}

// A slot made private with a copy of the value it reads now (for fix-ups that change a shared one).
int makeSlotOwn(ComputedStyle *s, int slot)
{
    if (isOwn(s, s->slots[slot]))
        return 0;
    // The old value is remembered before growing. It is not in the own array, as the test above
    // has shown, so the array's move does not affect it.
    Edr_StyleValue *v = nullptr;
    const Edr_StyleValue *old = s->slots[slot];
    if (growOwn(s, 1, &v))
        return 1;
    if (Edr_Style_copy(v, old))
        return 1;
    v->property = slot;
    s->slots[slot] = v;
    return 0;
}

Edr_GroupExt *extOf(Edr_Node *e) { return e->u.group.ext; }
Edr_Rule *presentational(Edr_Node *e) { return extOf(e) ? extOf(e)->rules[1] : nullptr; }
Edr_Rule *inlineRule(Edr_Node *e) { return extOf(e) ? extOf(e)->rules[2] : nullptr; }

// Sizes the own array once for the whole cascade: every property declared by a matched rule, the
// presentational rule or the inline rule gets one zeroed entry, and its slot points there. A
// property declared by three rules still takes one entry. With no declarations at all, no array is
// made.
int reserveOwnValues(ComputedStyle *s, StyleSheetList *list, uint8_t *marks, const RuleRefList *matched,
                     Edr_Node *e)
{
    memset(marks, 0, STYLE_SLOT_COUNT);
    for (size_t i = 0; matched && i < matched->count; i++)
        Rule_markProperties(matched->items[i].rule, marks);
    Rule_markProperties(presentational(e), marks);
    Rule_markProperties(inlineRule(e), marks);
    (void)list;
    int n = 0;
    for (int i = 0; i < STYLE_SLOT_COUNT; i++)
        n += marks[i];
    if (!n)
        return 0;
    s->own = (Edr_StyleValue *)Pal_Mem_calloc((size_t)n, sizeof(Edr_StyleValue));
    if (!s->own)
        return 1;
    s->ownCount = (uint16_t)n;
    for (int i = 0, k = 0; i < STYLE_SLOT_COUNT; i++)
        if (marks[i])
            s->slots[i] = &s->own[k++];
    return 0;
}

int isEm(const Edr_StyleValue *v) { return v && v->type == EDR_STYLE_EM; }

// Applies one rule over what earlier calls left, so the order of calls in cascade decides which of
// two equal declarations wins. An entry whose property is still 0 was reserved but not written
// yet, and the first declaration then goes in without any contest.
int applyDeclarations(ComputedStyle *s, const Edr_Rule *rule, int origin)
{
    for (const Edr_PropNode *p = rule ? rule->first : nullptr; p; p = p->next) {
        int slot = p->value.property;
        // Slot 0 is refused as well, because property 0 marks an entry that has not been filled.
        if (slot <= 0 || slot >= STYLE_SLOT_COUNT)
            continue;
        Edr_StyleValue *target = s->slots[slot];
        if (!isOwn(s, target))
            continue; /* reserved for every declared slot; a rule changed under us is skipped */
        const Edr_StyleValue *source = &p->value;
        if (source->type == K_INHERIT) {
            // fixUp later adds the parent's z-index to an own integer, so "inherit" is stored as
            // 0. Under a parent with 5 it becomes 0 + 5 = 5, while copying the 5 would end at 10.
            if (slot == S_Z_INDEX) {
                if (target->property == slot && isEm(target))
                    s->pendingEms--;
                Edr_Style_destroyValue(target);
                Edr_Style_initInteger(target, slot, 0);
                target->flags = (uint16_t)((target->flags & ~STYLE_ORIGIN_MASK) | origin);
                continue;
            }
            // The parent's value is taken only if it was set for this same property; otherwise the
            // default is used.
            const Edr_StyleValue *pv = s->parent ? s->parent->slots[slot] : nullptr;
            source = pv && pv->property == slot ? pv : defaultsOf(s)[slot];
        }
        if (target->property == slot) {
            int targetImportant = target->flags & EDR_STYLE_IMPORTANT;
            // An important value yields only to another important one.
            if (targetImportant && !(source->flags & EDR_STYLE_IMPORTANT))
                continue;
            // An important user declaration also holds against an important one from the document.
            if (targetImportant && (target->flags & STYLE_ORIGIN_MASK) == STYLE_ORIGIN_USER &&
                origin == STYLE_ORIGIN_DOCUMENT)
                continue;
            // Once display is one of these table or control kinds, a later declaration can only
            // turn it to none. For example, a table cell stays a cell when a later rule says
            // block.
            if (slot == S_DISPLAY &&
                (target->type == K_TABLE || target->type == K_TABLE_ROW || target->type == K_TABLE_CELL ||
                 target->type == K_DISPLAY_CONTROL) &&
                source->type != K_NONE)
                continue;
            // pendingEms counts the own values that still hold an em, and resolveEms stops
            // searching when it reaches 0. Replacing an em by a length lowers it, the reverse
            // raises it, and em over em leaves it alone.
            if (isEm(target) && !isEm(source))
                s->pendingEms--;
            else if (isEm(source) && !isEm(target))
                s->pendingEms++;
            Edr_Style_destroyValue(target);
        } else if (isEm(source)) {
            s->pendingEms++;
        }
        // A failed copy is cleared, so the entry is left blank for clearStyle to destroy later.
        if (Edr_Style_copy(target, source)) {
            Edr_Style_clear(target);
            return 1;
        }
        target->property = slot;
        target->flags = (uint16_t)((target->flags & ~STYLE_ORIGIN_MASK) | origin);
    }
    return 0;
}

// True for an element that has no type, class, id, presentational rule or inline rule. cascade
// then skips matching altogether and the style keeps its inherited and default slots.
int hasNoOwnStyle(Edr_Node *e)
{
    const Edr_GroupData &g = e->u.group;
    return !g.elementType && !(g.classes && g.classes[0]) && !(g.ext && g.ext->idAtom) && !presentational(e) &&
           !inlineRule(e);
}

// Builds the rule index when it is first needed and stores it in the list for later elements. The
// copied array of sheets is temporary and is freed whether or not the build succeeds.
int ensureIndex(StyleSheetList *list)
{
    if (list->ruleIndex)
        return 0;
    // From the sheets the pass locked (every sheet when styling outside a pass): one another pass
    // appended since is taken in when the sheets are next locked, not read unlocked.
    RuleIndex *index = nullptr;
    size_t n = 0;
    Edr_StyleSheet **sheets = StyleSheetList_copySheets(list, list->lockedCount, &n);
    const int rc = !sheets || RuleIndex_build(sheets, &index);
    Pal_Mem_free(sheets);
    if (rc)
        return 1;
    list->ruleIndex = index;
    list->indexedCount = n;
    list->destroyRuleIndex = [](void *p) { RuleIndex_destroy((RuleIndex *)p); };
    return 0;
}

// Collects the rules that match the element, reserves an entry for every declared property, then
// applies the rules from weakest to strongest. Its result still holds ems, percentages and
// relative keywords, which fixUp resolves afterwards. Returns 0 also when there was nothing to
// apply.
int cascade(ComputedStyle *s, Edr_Node *e)
{
    StyleSheetList *list = s->sheets;
    if (hasNoOwnStyle(e))
        return 0;
    if (!StyleSheetList_sheetAt(list, 0))
        return 0; /* without any sheet not even the element's own rules apply */
    if (ensureIndex(list))
        return 1;
    RuleIndex *index = (RuleIndex *)list->ruleIndex;
    if (Style_buildElementKeys(list, s->doc, e))
        return 1;
    uint32_t state = Style_elementState(s->parent, e);
    if (Style_collectMatchingRules(s->parent, list->keyList, state, index, &list->matched))
        return 1;
    if (s->parent && Style_advancePartialMatches(s, s->parent, list->keyList, state, &index->multi))
        return 1;
    RuleRefList_sortBySpecificity(&list->matched);
    // One scratch buffer is kept in the list and used again for each element; reserveOwnValues
    // clears it before use.
    if (!list->slotMarks && !(list->slotMarks = (uint8_t *)Pal_Mem_malloc(STYLE_SLOT_COUNT)))
        return 1;
    // Has to come before any applyDeclarations, which skips slots that do not point into the own
    // array.
    if (reserveOwnValues(s, list, list->slotMarks, &list->matched, e))
        return 1;
    const RuleRefList &m = list->matched;
    // The index runs on through all three loops over the sorted rules. Specificity 999 is still
    // built-in, 1000 to 1999 is user and 2000 starts the document's rules. The element's
    // presentational rule comes between user and document rules, so a document rule can override
    // it, and the inline rule comes last.
    size_t i = 0;
    for (; i < m.count && m.items[i].rule->specificity < 1000; i++)
        if (applyDeclarations(s, m.items[i].rule, STYLE_ORIGIN_BUILTIN))
            return 1;
    for (; i < m.count && m.items[i].rule->specificity >= 0 && m.items[i].rule->specificity < 2000; i++)
        if (applyDeclarations(s, m.items[i].rule, STYLE_ORIGIN_USER))
            return 1;
    if (applyDeclarations(s, presentational(e), STYLE_ORIGIN_ELEMENT))
        return 1;
    for (; i < m.count; i++)
        if (applyDeclarations(s, m.items[i].rule, STYLE_ORIGIN_DOCUMENT))
            return 1;
    return applyDeclarations(s, inlineRule(e), STYLE_ORIGIN_ELEMENT);
}

// The size "medium" names and the root starts from: the engine's text size when it set one.
int32_t mediumSize(const ComputedStyle *s)
{
    return s->sheets && s->sheets->mediumFontSize > 0 ? s->sheets->mediumFontSize : 10923;
}

// The size that em, percent, "larger" and "smaller" refer to. Without a parent it is the engine's
// text size if one is set, then the default; 10923 serves when the value found is not a length.
int32_t parentFontSize(const ComputedStyle *s)
{
    if (!s->parent && s->sheets && s->sheets->mediumFontSize > 0)
        return s->sheets->mediumFontSize;
    const Edr_StyleValue *v = s->parent ? s->parent->slots[S_FONT_SIZE] : defaultsOf(s)[S_FONT_SIZE];
    return v && v->type == EDR_STYLE_LENGTH ? (int32_t)v->v1 : 10923;
}

// Turns whatever the cascade left in the font-size slot into a plain length, stores it there and
// returns it. Children can then read the parent's size without resolving it again.
int32_t resolveFontSize(ComputedStyle *s, int isBody)
{
    Edr_StyleValue *v = s->slots[S_FONT_SIZE];
    // A slot that is not own reads a parent's resolved length or a default, so it is returned as
    // it is and not written.
    if (!isOwn(s, v))
        return (int32_t)v->v1;
    int32_t p = parentFontSize(s);
    int32_t size;
    int code = v->type;
    // The table is indexed by the distance from K_X_LARGE, so these four codes must stay adjacent
    // and in the order of the table.
    if (code >= K_X_LARGE && code <= K_XX_SMALL) {
        static const int32_t kByCode[4] = {16384, 7282, 21845, 6372}; /* x-large, x-small, xx-large, xx-small */
        size = kByCode[code - K_X_LARGE];
    } else if (code == K_LARGE) {
        size = 12743;
    } else if (code == K_MEDIUM) {
        size = 10923;
    } else if (code == K_SMALL) {
        size = 9102;
    } else if (code == K_LARGER) {
        // Steps up the size table: a parent of 10923 gives 12743, and so does a parent of 11000. A
        // parent at 21845 or above keeps its own size.
        size = p;
        if (p < FONT_SIZE_MAX)
            for (int32_t t : kFontSizes)
                if (t > p) {
                    size = t;
                    break;
                }
    } else if (code == K_SMALLER) {
        // The same downwards: 12743 gives 10923, and a parent of 30000 falls to 21845. At 6372 or
        // below the size stays.
        size = p;
        if (p > FONT_SIZE_MIN)
            for (int i = 6; i >= 0; i--)
                if (kFontSizes[i] < p) {
                    size = kFontSizes[i];
                    break;
                }
    } else if (code == EDR_STYLE_EM) {
        s->pendingEms--;
        // On the body element a relative size is ignored and the parent's size is taken, here for
        // em and below for percent.
        size = isBody ? p : scaleEm(p, v->v1);
    } else if (code == EDR_STYLE_PERCENT) {
        size = isBody ? p : Fixed_percent(p, (int32_t)v->v1);
    } else {
        size = (int32_t)v->v1;
    }
    // The absolute keywords follow the engine's text size.
    int keyword = (code >= K_X_LARGE && code <= K_XX_SMALL) || code == K_LARGE || code == K_MEDIUM || code == K_SMALL;
    // With an engine size of 21846, "large" becomes 12743 x 21846 / 10923 = 25486. "larger" and
    // "smaller" are not scaled here because they start from the parent's size.
    if (keyword && mediumSize(s) != 10923)
        size = (int32_t)((int64_t)size * mediumSize(s) / 10923);
    setLength(v, S_FONT_SIZE, size);
    return size;
}

void resolveEms(ComputedStyle *s, int isBody)
{
    // The font size has to be settled first, since the ems of all other properties are measured
    // against it. If it was itself an em, resolving it also takes one off pendingEms.
    int32_t f = resolveFontSize(s, isBody);
    for (size_t i = 0; s->pendingEms > 0 && i < sizeof kEmSlots / sizeof kEmSlots[0]; i++) {
        int slot = kEmSlots[i];
        Edr_StyleValue *v = s->slots[slot];
        if (isOwn(s, v) && v->property == slot && isEm(v)) {
            setLength(v, slot, scaleEm(f, v->v1));
            s->pendingEms--;
        }
    }
    // An em where no em belongs takes the property's default.
    for (int slot = 0; s->pendingEms > 0 && slot < STYLE_SLOT_COUNT; slot++) {
        Edr_StyleValue *v = s->slots[slot];
        if (isOwn(s, v) && isEm(v)) {
            uint16_t flags = v->flags;
            Edr_Style_destroyValue(v);
            if (Edr_Style_copy(v, defaultsOf(s)[slot]))
                Edr_Style_initKeyword(v, slot, K_NONE);
            v->flags = flags;
            s->pendingEms--;
        }
    }
    s->pendingEms = 0;
}

// A parent whose weight is not one of the numeric codes counts as 400. This also covers a root,
// where fixUp passes the style itself: its "bolder" counts from 400 and gives 700.
int weightOf(const ComputedStyle *p)
{
    int c = codeOf(p, S_FONT_WEIGHT);
    return c >= K_100 && c <= K_900 ? c : K_400;
}

// Maps a display kind to the block kind used for floated, absolutely positioned and root elements.
// An inline table becomes a table, the inline and inner table kinds become blocks, and a code not
// listed is returned unchanged.
int blockify(int code)
{
    switch (code) {
    case K_INLINE:
    case K_LIST_ITEM:
    case K_RUN_IN:
    case K_TABLE_CAPTION:
    case K_TABLE_CELL:
    case K_TABLE_COLUMN:
    case K_TABLE_COLUMN_GROUP:
    case K_TABLE_FOOTER_GROUP:
    case K_TABLE_HEADER_GROUP:
    case K_TABLE_ROW:
    case K_TABLE_ROW_GROUP:
    case K_DISPLAY_IMAGE:
        return K_BLOCK;
    case K_INLINE_TABLE:
        return K_TABLE;
    default:
        return code;
    }
}

int setDisplay(ComputedStyle *s, int code)
{
    if (codeOf(s, S_DISPLAY) == code)
        return 0;
    // The slot may still point to a default or to the parent's value, so it gets its own copy
    // before setCode writes to it.
    if (makeSlotOwn(s, S_DISPLAY))
        return 1;
    setCode(s->slots[S_DISPLAY], S_DISPLAY, code);
    return 0;
}

// Replaces values that depend on the parent or on other properties of the same style. The order
// matters: line height needs the resolved font size, and display needs the corrected float. For a
// root the style stands in as its own parent, so no step has to test for null.
int fixUp(ComputedStyle *s, int isBody)
{
    ComputedStyle *p = s->parent ? s->parent : s;
    resolveEms(s, isBody);
    Edr_StyleValue *v = s->slots[S_LINE_HEIGHT];
    // A percentage line height becomes a length here, so children inherit the computed length and
    // not the percentage.
    if (isOwn(s, v) && v->type == EDR_STYLE_PERCENT)
        setLength(v, S_LINE_HEIGHT, Fixed_percent((int32_t)s->slots[S_FONT_SIZE]->v1, (int32_t)v->v1));
    v = s->slots[S_FONT_WEIGHT];
    if (isOwn(s, v)) {
        int pw = weightOf(p);
        int w = v->type;
        // Ends as a numeric weight. "bolder" gives 700 under a parent below 700 and one step more
        // from there, up to 900. "lighter" gives 400 under a parent above 400 and one step less
        // from there, down to 100.
        if (w == K_BOLD)
            w = K_700;
        else if (w == K_NORMAL)
            w = K_400;
        else if (w == K_BOLDER)
            w = pw < K_700 ? K_700 : (pw + 1 > K_900 ? K_900 : pw + 1);
        else if (w == K_LIGHTER)
            w = pw > K_400 ? K_400 : (pw - 1 < K_100 ? K_100 : pw - 1);
        if (w != v->type)
            setCode(v, S_FONT_WEIGHT, w);
    }
    // Relies on the four border width slots being numbered in a row, from top to left.
    for (int slot = S_BORDER_TOP_WIDTH; slot <= S_BORDER_LEFT_WIDTH; slot++) {
        v = s->slots[slot];
        if (!isOwn(s, v))
            continue;
        if (v->type == K_THIN)
            setLength(v, slot, 910);
        else if (v->type == K_MEDIUM)
            setLength(v, slot, 1820);
        else if (v->type == K_THICK)
            setLength(v, slot, 3641);
    }
    v = s->slots[S_WHITE_SPACE];
    // When content has to fit the width, lines must be able to wrap: "pre" keeps its spaces but
    // may break, and "nowrap" becomes normal.
    if (isOwn(s, v) && (s->flags & STYLE_FLAG_FIT_WIDTH)) {
        if (v->type == K_PRE)
            setCode(v, S_WHITE_SPACE, K_PRE_WRAP);
        else if (v->type == K_NOWRAP)
            setCode(v, S_WHITE_SPACE, K_NORMAL);
    }
    v = s->slots[S_Z_INDEX];
    // A style without its own z-index reads the parent's, so the total of its ancestors reaches
    // the next descendant that sets one.
    if (!isOwn(s, v)) {
        s->slots[S_Z_INDEX] = p->slots[S_Z_INDEX];
    } else if (p != s && v->type == EDR_STYLE_INTEGER && p->slots[S_Z_INDEX]->type == EDR_STYLE_INTEGER) {
        // z-index accumulates down the tree; a page's huge values stop at the ends of the range.
        v->v1 = saturate((int64_t)(int32_t)v->v1 + (int32_t)p->slots[S_Z_INDEX]->v1);
    }
    v = s->slots[S_FLOAT];
    // Any other code can't be a float and is treated as none.
    if (isOwn(s, v) && v->type != K_NONE && v->type != K_LEFT && v->type != K_RIGHT && v->type != K_INHERIT)
        setCode(v, S_FLOAT, K_NONE);
    int display = codeOf(s, S_DISPLAY);
    if (display != K_NONE) {
        int position = codeOf(s, S_POSITION);
        // Absolute and fixed positioning win over float: the float is dropped and the display kind
        // is made a block kind.
        if (position == K_ABSOLUTE || position == K_FIXED) {
            if (isOwn(s, s->slots[S_FLOAT]))
                setCode(s->slots[S_FLOAT], S_FLOAT, K_NONE);
            if (setDisplay(s, blockify(display)))
                return 1;
        } else if (codeOf(s, S_FLOAT) != K_NONE || !s->parent) {
            if (setDisplay(s, blockify(display)))
                return 1;
        }
    }
    v = s->slots[S_HEIGHT];
    if (isOwn(s, v) && v->type == EDR_STYLE_PERCENT) {
        const Edr_StyleValue *ph = p->slots[S_HEIGHT];
        // A percentage height is resolved only against a height the parent itself set as a length.
        // Otherwise it stays a percentage in the slot.
        if (isOwn(p, ph) && ph->type == EDR_STYLE_LENGTH)
            setLength(v, S_HEIGHT, Fixed_percent((int32_t)ph->v1, (int32_t)v->v1));
    }
    return 0;
}

// Does the shared work of Style_compute and Style_computeInPool on a blank record. On failure the
// record may already hold own values and a reference on the parent, and the caller has to give
// these back.
int fill(ComputedStyle *s, ComputedStyle *parent, Edr_Node *e)
{
    // Tested before the parent is linked, so a refused node leaves the parent's count untouched.
    if (Edr_Node_getType(e) != EDR_NODE_GROUP)
        return STYLE_NOT_ELEMENT;
    if (parent) {
        setParent(s, parent);
        // The parent's flags are the starting point, so a bit such as STYLE_FLAG_FIT_WIDTH, once
        // set, passes down to styles computed later.
        s->flags = parent->flags;
    }
    s->flags |= STYLE_FLAG_FIRST_CHILD_PENDING;
    inherit(s);
    int rc = cascade(s, e);
    if (rc)
        return rc;
    // A root without a size of its own starts from the engine's text size.
    if (!parent && mediumSize(s) != 10923 && !isOwn(s, s->slots[S_FONT_SIZE])) {
        // The slot still reads the shared default here. Writing the size without a copy of its own
        // would change that default for other styles.
        if (makeSlotOwn(s, S_FONT_SIZE))
            return 1;
        setLength(s->slots[S_FONT_SIZE], S_FONT_SIZE, mediumSize(s));
    }
    int isBody = s->sheets && s->sheets->bodyAtom && e->u.group.elementType == s->sheets->bodyAtom;
    if ((rc = fixUp(s, isBody)))
        return rc;
    int position = K_NONE;
    if (parent) {
        // This element is now the parent's first element child, so the next child styled with the
        // same parent no longer counts as first. It is done only after everything that can fail.
        parent->flags &= (uint16_t)~STYLE_FLAG_FIRST_CHILD_PENDING;
        position = codeOf(s, S_POSITION);
    }
    // A root has position K_NONE here, so it gets the flag as well. A background image takes the
    // flag away again, even one passed down by the parent.
    if (position != K_STATIC)
        s->flags |= STYLE_FLAG_PLAIN_POSITIONED;
    if (codeOf(s, S_BACKGROUND_IMAGE) != K_NONE)
        s->flags &= (uint16_t)~STYLE_FLAG_PLAIN_POSITIONED;
    return 0;
}

void releaseParent(ComputedStyle *s)
{
    ComputedStyle *p = s->parent;
    s->parent = nullptr;
    Style_release(p);
}

// Looks for a record that nobody but the pool holds, and otherwise adds a new one. The search runs
// backwards from the last one handed out: with 3 records and the cursor at 1 it tries 1, 0, 2. An
// empty pool skips the loop, so the remainder is never taken by zero.
ComputedStyle *takeFromPool(StylePool *pool)
{
    for (size_t n = 0; n < pool->count; n++) {
        size_t i = (pool->cursor + pool->count - n) % pool->count;
        ComputedStyle *s = pool->items[i];
        if (s->refs == 1) {
            // The old contents are released only now, at reuse. Values and parent link must go
            // before the memset, which would wipe the pointers to them.
            clearStyle(s);
            releaseParent(s);
            memset(s, 0, sizeof *s);
            // One reference is the pool's and one is the caller's. When the caller releases its
            // own, the count is back at 1 and the record can be used again.
            s->refs = 2;
            pool->cursor = i;
            return s;
        }
    }
    if (pool->count == pool->capacity) {
        ComputedStyle **grown =
            (ComputedStyle **)Pal_Mem_realloc(pool->items, (pool->capacity + 16) * sizeof(ComputedStyle *));
        if (!grown)
            return nullptr;
        pool->items = grown;
        pool->capacity += 16;
    }
    ComputedStyle *s = (ComputedStyle *)Pal_Mem_calloc(1, sizeof(ComputedStyle));
    if (!s)
        return nullptr;
    s->refs = 2;
    pool->cursor = pool->count;
    pool->items[pool->count++] = s;
    return s;
}

// Copies the values a style owns into fresh ones of another record (slots re-pointed).
int copyOwnValues(ComputedStyle *to, const ComputedStyle *from)
{
    // The caller has copied the whole record, so these still name the other style's array. They
    // are reset first, so that a failure can't leave two records owning it.
    to->own = nullptr;
    to->ownCount = 0;
    if (!from->ownCount)
        return 0;
    Edr_StyleValue *own = (Edr_StyleValue *)Pal_Mem_calloc(from->ownCount, sizeof(Edr_StyleValue));
    if (!own)
        return 1;
    for (int i = 0; i < from->ownCount; i++)
        if (Edr_Style_copy(&own[i], &from->own[i])) {
            for (int j = 0; j < i; j++)
                Edr_Style_destroyValue(&own[j]);
            Pal_Mem_free(own);
            return 1;
        }
    // Uses the source's slots and its array to find the offsets; slots that read a parent or a
    // default stay as they were copied.
    for (int i = 0; i < STYLE_SLOT_COUNT; i++)
        if (isOwn(from, from->slots[i]))
            to->slots[i] = own + (from->slots[i] - from->own);
    to->own = own;
    to->ownCount = from->ownCount;
    return 0;
}

} // namespace

// Makes a separate style with one reference for the caller, who frees it with Style_release. The
// new style takes its own reference on the parent, so the caller may release the parent
// afterwards. On any error *out is null.
int Style_compute(Edr_Doc *doc, ComputedStyle **out, ComputedStyle *parent, Edr_Node *element)
{
    *out = nullptr;
    if (!element)
        return EDR_NULL_ARGUMENT;
    if (!Style_defaultTable())
        return 1;
    ComputedStyle *s = allocStyle(doc);
    if (!s)
        return 1;
    int rc = fill(s, parent, element);
    if (rc) {
        Style_release(s);
        return rc;
    }
    *out = s;
    return 0;
}

int Style_computeInPool(Edr_Doc *doc, ComputedStyle **out, StylePool *pool, ComputedStyle *parent,
                        Edr_Node *element)
{
    *out = nullptr;
    if (!pool)
        return Style_compute(doc, out, parent, element);
    if (!element)
        return EDR_NULL_ARGUMENT;
    if (!Style_defaultTable())
        return 1;
    ComputedStyle *s = takeFromPool(pool);
    if (!s)
        return 1;
    s->doc = doc;
    s->sheets = doc ? StyleSheetList_ofDocument(doc) : nullptr;
    int rc = fill(s, parent, element);
    if (rc) {
        // Style_release only brings the count from 2 to 1 here, because the pool still holds the
        // record. Its values and parent are therefore dropped by hand.
        clearStyle(s);
        releaseParent(s);
        Style_release(s);
        return rc;
    }
    *out = s;
    return 0;
}

// Takes just the element's presentational and inline rules over the defaults, with no sheets
// matched and no parent. fixUp is not run, so ems and relative keywords stay as declared, and
// pendingEms still counts the ems.
int Style_computeElementRulesOnly(Edr_Doc *doc, ComputedStyle **out, Edr_Node *element)
{
    *out = nullptr;
    if (!element)
        return EDR_NULL_ARGUMENT;
    if (Edr_Node_getType(element) != EDR_NODE_GROUP)
        return STYLE_NOT_ELEMENT;
    if (!Style_defaultTable())
        return 1;
    ComputedStyle *s = allocStyle(doc);
    if (!s)
        return 1;
    inherit(s);
    uint8_t marks[STYLE_SLOT_COUNT];
    int rc = reserveOwnValues(s, s->sheets, marks, nullptr, element);
    if (!rc)
        rc = applyDeclarations(s, presentational(element), STYLE_ORIGIN_ELEMENT);
    if (!rc)
        rc = applyDeclarations(s, inlineRule(element), STYLE_ORIGIN_ELEMENT);
    if (rc) {
        Style_release(s);
        return rc;
    }
    *out = s;
    return 0;
}

void Style_release(ComputedStyle *style)
{
    // Freeing a style also gives up its reference on the parent, so the loop moves up the chain
    // until it meets a style that is still in use. Being a loop, it needs no more stack for a deep
    // tree.
    while (style) {
        if (--style->refs > 0)
            return;
        ComputedStyle *parent = style->parent;
        clearStyle(style);
        Pal_Mem_free(style);
        style = parent;
    }
}

void Style_addRef(ComputedStyle *style)
{
    if (style)
        style->refs++;
}

// The parent comes back with an added reference, which the caller has to release.
ComputedStyle *Style_getParent(ComputedStyle *style)
{
    if (!style || !style->parent)
        return nullptr;
    style->parent->refs++;
    return style->parent;
}

Edr_Doc *Style_getDocument(ComputedStyle *style)
{
    if (!style)
        return nullptr;
    return style->sheets && style->sheets->doc ? style->sheets->doc : style->doc;
}

void Style_dropParent(ComputedStyle *style)
{
    if (style)
        releaseParent(style);
}

void Style_markNotFirst(ComputedStyle *style)
{
    if (style)
        style->flags &= (uint16_t)~STYLE_FLAG_FIRST_CHILD_PENDING;
}

// Reads the code and, for typed values only, the two data words; for a keyword the words are left
// untouched. A property without a value gives code 0 and still returns 0.
int Style_getValue(ComputedStyle *style, int slot, int *code, intptr_t words[2])
{
    if (code)
        *code = 0;
    if (!style || !slotOk(slot))
        return EDR_NULL_ARGUMENT;
    const Edr_StyleValue *v;
    // While an override rule is set it is the sole source: a property it lacks reads as having no
    // value, without falling back to the slots.
    if (style->override) {
        v = Edr_Rule_findProperty(style->override, slot);
    } else {
        v = style->slots[slot];
        // A border colour the style did not set itself follows its text colour.
        if (slot >= S_BORDER_TOP_COLOR && slot <= S_BORDER_LEFT_COLOR && !isOwn(style, v))
            v = style->slots[S_COLOR];
    }
    int c = v ? v->type : 0;
    if (code)
        *code = c;
    if (words && isTyped(c)) {
        words[0] = v->v1;
        words[1] = v->v2;
    }
    return 0;
}

// Writes one value as the style's own and runs the fix-ups again, so a relative value given here
// is resolved before the call returns. The value passed in is copied, not kept.
int Style_setProperty(ComputedStyle *style, const Edr_StyleValue *value)
{
    if (!style || !value || !slotOk(value->property))
        return EDR_NULL_ARGUMENT;
    int slot = value->property;
    Edr_StyleValue *target = style->slots[slot];
    // growOwn hands back a zeroed entry, so there is no old value to destroy below.
    if (!isOwn(style, target)) {
        if (growOwn(style, 1, &target))
            return 1;
        style->slots[slot] = target;
    }
    if (target->property == slot) {
        if (isEm(target))
            style->pendingEms--;
        Edr_Style_destroyValue(target);
    }
    int rc = 0;
    if (value->type == K_INHERIT) {
        if (slot == S_Z_INDEX) {
            target->property = 0;
            target->type = 0;
            target->flags = 0;
        } else {
            // "inherit" is copied at this moment: the value becomes the style's own and does not
            // follow later changes in the parent.
            const Edr_StyleValue *src = style->parent ? style->parent->slots[slot] : defaultsOf(style)[slot];
            rc = Edr_Style_copy(target, src);
        }
    } else {
        rc = Edr_Style_copy(target, value);
        if (!rc && isEm(target))
            style->pendingEms++;
    }
    if (rc) {
        Edr_Style_clear(target);
        return 1;
    }
    if (target->type || slot != S_Z_INDEX)
        target->property = slot;
    // isBody is 0 here, so a relative font size set this way is scaled even on the body element.
    return fixUp(style, 0);
}

int Style_isOwnProperty(const ComputedStyle *style, int slot)
{
    return style && slotOk(slot) && isOwn(style, style->slots[slot]);
}

// True for an own value that came from anything but a built-in rule.
int Style_isExplicitProperty(const ComputedStyle *style, int slot)
{
    return Style_isOwnProperty(style, slot) && (style->slots[slot]->flags & STYLE_ORIGIN_MASK) != STYLE_ORIGIN_BUILTIN;
}

void Style_setFlags(ComputedStyle *style, uint16_t bits)
{
    if (style)
        style->flags |= bits;
}

int Style_isFitWidth(const ComputedStyle *style) { return style && (style->flags & STYLE_FLAG_FIT_WIDTH) ? 1 : 0; }
int Style_isPlainPositioned(const ComputedStyle *style)
{
    return style && (style->flags & STYLE_FLAG_PLAIN_POSITIONED) ? 1 : 0;
}

void Style_setOverrideRule(ComputedStyle *style, Edr_Rule *rule)
{
    if (style)
        style->override = rule;
}

// Gives the caller a style it can change without affecting other holders. A style with one
// reference is already private and is kept. Otherwise *style is replaced by a copy, and on failure
// it still names the shared one.
int Style_makePrivate(ComputedStyle **style, StylePool *pool)
{
    ComputedStyle *shared = *style;
    if (!shared)
        return EDR_NULL_ARGUMENT;
    if (shared->refs == 1)
        return 0;
    ComputedStyle *copy = pool ? takeFromPool(pool) : allocStyle(shared->doc);
    if (!copy)
        return 1;
    // The record's own count is kept across the copy: 2 from a pool, 1 otherwise.
    int32_t refs = copy->refs;
    *copy = *shared;
    copy->refs = refs;
    // The list of partial matches still belongs to the shared style. Had the copy kept it,
    // clearStyle would release the same references twice.
    copy->partial = RuleRefList{nullptr, 0, 0};
    if (copyOwnValues(copy, shared)) {
        // Nothing of the shared style was taken yet: give the record back empty.
        copy->parent = nullptr;
        copy->own = nullptr;
        copy->ownCount = 0;
        Style_release(copy);
        return 1;
    }
    // The copied slots may read the parent's values, so the copy needs its own reference on the
    // parent.
    if (copy->parent)
        copy->parent->refs++;
    // The count was not 1, so other holders remain and nothing has to be freed.
    shared->refs--;
    *style = copy;
    return 0;
}

// Adds the own values of the other style for properties this one does not own; those it already
// owns win. Counting first lets the array grow once for all of them.
int Style_mergeOwnValues(ComputedStyle *style, const ComputedStyle *other)
{
    if (!style || !other)
        return EDR_NULL_ARGUMENT;
    int n = 0;
    for (int i = 0; i < other->ownCount; i++) {
        int slot = other->own[i].property;
        if (slotOk(slot) && slot != S_ROW_SPAN_COLUMN && other->slots[slot] == &other->own[i] &&
            !isOwn(style, style->slots[slot]))
            n++;
    }
    if (!n)
        return 0;
    Edr_StyleValue *next = nullptr;
    if (growOwn(style, n, &next))
        return 1;
    for (int i = 0; i < other->ownCount; i++) {
        int slot = other->own[i].property;
        if (!slotOk(slot) || slot == S_ROW_SPAN_COLUMN || other->slots[slot] != &other->own[i] ||
            isOwn(style, style->slots[slot]))
            continue;
        if (Edr_Style_copy(next, &other->own[i]))
            return 1; /* the slot keeps its old value; the zero entry is never pointed at */
        // A merged em is not resolved here. It is counted, so that the next fixUp turns it into a
        // length using this style's font size.
        if (isEm(next))
            style->pendingEms++;
        style->slots[slot] = next++;
    }
    return 0;
}

int Style_mergeNodeExtraStyle(Edr_Node *element, Edr_Node *, ComputedStyle *style, int n)
{
    if (!element || Edr_Node_getType(element) != EDR_NODE_GROUP || !style)
        return EDR_NULL_ARGUMENT;
    const Edr_LayoutData *data = element->u.group.layoutData;
    // An element without layout data, or without an object at this index, has nothing to merge,
    // which is not an error.
    if (!data || !data->objects || n < 0 || n >= data->objectCount || !data->objects[n])
        return 0;
    ComputedStyle *extra = *(ComputedStyle **)data->objects[n];
    return extra ? Style_mergeOwnValues(style, extra) : 0;
}

StylePool *StylePool_create(void) { return (StylePool *)Pal_Mem_calloc(1, sizeof(StylePool)); }

void StylePool_destroy(StylePool *pool)
{
    if (!pool)
        return;
    for (size_t i = pool->count; i-- > 0;) {
        ComputedStyle *s = pool->items[i];
        if (s->refs <= 0) {
            clearStyle(s);
            Pal_Mem_free(s);
        } else {
            // Gives up just the pool's reference, so a style still held elsewhere outlives the
            // pool.
            Style_release(s);
        }
    }
    Pal_Mem_free(pool->items);
    Pal_Mem_free(pool);
}

// Computes the styles from the root down to the node, since each one needs its parent's finished
// style. The caller receives one reference, and the ancestors' styles live on through the parent
// links.
int Edr_Node_computeStyleChain(Edr_Doc *doc, Edr_Node *node, ComputedStyle **out)
{
    *out = nullptr;
    if (!node)
        return EDR_NULL_ARGUMENT;
    if (Edr_Node_getType(node) != EDR_NODE_GROUP)
        return STYLE_NOT_ELEMENT;
    size_t depth = 0;
    for (Edr_Node *n = node; n; n = n->parent)
        depth++;
    Edr_Node **chain = (Edr_Node **)Pal_Mem_malloc(depth * sizeof(Edr_Node *));
    if (!chain)
        return 1;
    // Filled from the end, so that the root comes first although the walk goes upwards.
    size_t i = depth;
    for (Edr_Node *n = node; n; n = n->parent)
        chain[--i] = n;
    ComputedStyle *style = nullptr;
    int rc = 0;
    for (i = 0; i < depth && !rc; i++) {
        Edr_Node *n = chain[i];
        // Only the ancestors are styled and not their siblings, so the parent's style can't know
        // that earlier children exist. An earlier element sibling is looked for here and the
        // parent marked before the child is matched; text in front does not count.
        if (style && n->parent && n->parent->u.group.first != n) {
            // Only an element child counts as the first one.
            for (Edr_Node *c = n->parent->u.group.first; c && c != n; c = c->next)
                if (Edr_Node_getType(c) == EDR_NODE_GROUP) {
                    Style_markNotFirst(style);
                    break;
                }
        }
        ComputedStyle *next = nullptr;
        rc = Style_compute(doc, &next, style, n);
        // The new style already holds its own reference on this one, so the local reference can
        // go. If computing failed, next is null and the loop ends with nothing left to release.
        Style_release(style);
        style = next;
    }
    Pal_Mem_free(chain);
    if (rc) {
        Style_release(style);
        return rc;
    }
    *out = style;
    return 0;
}
