// The workbook format store: see xls_format_store.h.
#include "xls_format_store.h"

#include "edr_grid.h"
#include "edr_style.h"
#include "xls_chart.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// Keeps the tables that the sheets of one workbook share, beside a linked list of users that
// decides how long they live. Creation puts the reader's user at the head, and grids and charts
// are appended behind it; releasing the reader or a chart ends in Edr_GridFormat_removeUser, which
// destroys the store once the list is empty. Number formats, strings and font rules are taken over
// from the caller and freed even when the call fails, while cell formats, external sheets and row
// maps are copied. The string table has a hash index beside it that must change with it or be
// dropped. Charts borrow number-format pointers, so those slots must be filled before a chart is
// added.
typedef std::unordered_multimap<uint64_t, uint32_t> StringIndex;

// Hashes the text bytes and then the run bytes, one byte at a time, so the same text with
// different formatting normally lands elsewhere. A match is only a candidate: addString confirms
// it with sameString.
uint64_t hashString(const Edr_GridString *s)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](const void *p, size_t n) {
        const uint8_t *b = (const uint8_t *)p;
        for (size_t i = 0; i < n; i++)
            h = (h ^ b[i]) * 1099511628211ull;
    };
    mix(s->text, sizeof(char16_t) * s->length);
    mix(s->runs, sizeof(XlsRun) * s->runCount);
    return h;
}

// Lengths are compared first, so both memcmp calls read the same number of bytes on each side. A
// zero count skips its memcmp, because the pointer may then be null.
bool sameString(const Edr_GridString *a, const Edr_GridString *b)
{
    return a->length == b->length && a->runCount == b->runCount &&
           (a->length == 0 || memcmp(a->text, b->text, sizeof(char16_t) * a->length) == 0) &&
           (a->runCount == 0 || memcmp(a->runs, b->runs, sizeof(XlsRun) * a->runCount) == 0);
}

// Frees what the string points to, not the Edr_GridString itself, which is an array element or the
// caller's own variable. The pointers are cleared so that a second call does no harm.
void freeString(Edr_GridString *s)
{
    Pal_Mem_free(s->text);
    Pal_Mem_free(s->runs);
    s->text = nullptr;
    s->runs = nullptr;
}

// Frees the user's name and row map but not its object: the grid or chart stays with whoever holds
// it.
void freeUser(Edr_GridFormatUser *u)
{
    if (u) {
        Pal_Mem_free(u->name);
        Pal_Mem_free(u->rowMap);
        Pal_Mem_free(u);
    }
}

// Only the first sheetNameCount entries are visited. The array has room for sheetCount names,
// which can be more than the record held.
void freeSupbook(Edr_GridSupbook *b)
{
    Pal_Mem_free(b->document.bytes);
    for (uint16_t i = 0; i < b->sheetNameCount; i++)
        Pal_Mem_free(b->sheetNames[i].bytes);
    Pal_Mem_free(b->sheetNames);
    Pal_Mem_free(b);
}

// The stored text at *at of a record body, copied as it stands and cut at the body's end; false
// when it was cut or nothing was left (or memory failed: *failed).
bool storedText(const uint8_t *body, size_t length, size_t *at, Edr_GridStoredText *out, bool *failed)
{
    if (*at >= length)
        return false;
    const size_t left = length - *at;
    size_t bytes = left;
    // A text of 5 characters with flag bit 0 set needs 3 + 2 * 5 = 13 bytes, and 8 bytes with it
    // clear. If 13 are needed and 8 are left, 8 are copied and the result is false.
    if (left >= 3) {
        const size_t count = (size_t)(body[*at] | body[*at + 1] << 8);
        bytes = 3 + ((body[*at + 2] & 1) ? 2 * count : count);
    }
    const size_t take = bytes < left ? bytes : left;
    out->bytes = (uint8_t *)Pal_Mem_malloc(take);
    if (!out->bytes) {
        *failed = true;
        return false;
    }
    memcpy(out->bytes, body + *at, take);
    out->length = (uint32_t)take;
    *at += take;
    return take == bytes;
}

// Runs when the last user has left. Each table's elements go before the array that holds them, and
// each list reads its next pointer before the entry is freed.
void destroyStore(Edr_GridFormat *s)
{
    for (uint32_t i = 0; i < s->stringCount; i++)
        freeString(&s->strings[i]);
    Pal_Mem_free(s->strings);
    // The field is a void pointer, so the cast is needed for the map's destructor to run. A null
    // index is fine here.
    delete (StringIndex *)s->stringIndex;
    for (uint16_t i = 0; i < s->fontRuleCount; i++)
        Edr_Rule_destroy(s->fontRules[i]);
    Pal_Mem_free(s->fontRules);
    Pal_Mem_free(s->cellFormats);
    for (uint16_t i = 0; i < s->numberFormatSlots; i++)
        Pal_Mem_free(s->numberFormats[i]);
    Pal_Mem_free(s->numberFormats);
    Pal_Mem_free(s->builtinStyles);
    for (Edr_GridSupbook *b = s->supbooks; b;) {
        Edr_GridSupbook *next = b->next;
        freeSupbook(b);
        b = next;
    }
    Pal_Mem_free(s->externSheets);
    for (Edr_GridParked *p = s->parked; p;) {
        Edr_GridParked *next = p->next;
        // A block parked without a release routine is left alone; only its list entry is freed.
        if (p->release)
            p->release(p->data);
        Pal_Mem_free(p);
        p = next;
    }
    for (Edr_GridFormatUser *u = s->users; u;) {
        Edr_GridFormatUser *next = u->next;
        freeUser(u);
        u = next;
    }
    Pal_Mem_free(s);
}

} // namespace

int Edr_GridFormat_create(Edr_GridFormat **store)
{
    if (!store)
        return GRIDFORMAT_NULL;
    // An existing store is kept and reported as success, so the caller's pointer must be null or a
    // live store on entry, not uninitialised.
    if (*store)
        return GRIDFORMAT_OK;
    Edr_GridFormat *s = (Edr_GridFormat *)Pal_Mem_calloc(1, sizeof *s);
    if (!s)
        return GRIDFORMAT_NO_MEMORY;
    memset(s->palette, 0xFF, sizeof s->palette);
    // The reader's user goes in before the store is handed out, so a store never starts with an
    // empty list, the state that means it should be destroyed.
    s->users = Edr_GridFormat_createUser(GRIDFORMAT_USER_READER, nullptr, nullptr);
    if (!s->users) {
        Pal_Mem_free(s);
        return GRIDFORMAT_NO_MEMORY;
    }
    *store = s;
    return GRIDFORMAT_OK;
}

// Null stands for both a kind outside 0 to 3 and a lack of memory. The callers here pass fixed
// kinds, so they report null as no memory. State starts at 0 and the row map at null.
Edr_GridFormatUser *Edr_GridFormat_createUser(int32_t kind, void *object, const char16_t *name)
{
    if (kind < GRIDFORMAT_USER_GRID || kind > GRIDFORMAT_USER_CHART)
        return nullptr;
    Edr_GridFormatUser *u = (Edr_GridFormatUser *)Pal_Mem_calloc(1, sizeof *u);
    if (!u)
        return nullptr;
    u->kind = kind;
    u->object = kind == GRIDFORMAT_USER_READER ? nullptr : object;
    if (name) {
        const size_t n = Ustring_strlen(name);
        // One extra unit holds the terminator, which the copy below includes.
        u->name = (char16_t *)Pal_Mem_malloc(sizeof(char16_t) * (n + 1));
        if (!u->name) {
            Pal_Mem_free(u);
            return nullptr;
        }
        memcpy(u->name, name, sizeof(char16_t) * (n + 1));
    }
    return u;
}

// Walks to the tail and links there, so users keep the order they were added in. The reader stays
// first, as releaseReader expects, and a name lookup finds the earliest match.
void Edr_GridFormat_appendUser(Edr_GridFormat *store, Edr_GridFormatUser *user)
{
    if (!store || !user)
        return;
    Edr_GridFormatUser **link = &store->users;
    while (*link)
        link = &(*link)->next;
    // The user must not already be in a list: clearing its link would cut off everything that
    // followed it.
    user->next = nullptr;
    *link = user;
}

int Edr_GridFormat_addGrid(Edr_GridFormat *store, void *grid, const char16_t *name, Edr_GridFormatUser **out)
{
    if (!store || !grid)
        return GRIDFORMAT_NULL;
    Edr_GridFormatUser *u = Edr_GridFormat_createUser(GRIDFORMAT_USER_GRID, grid, name);
    if (!u)
        return GRIDFORMAT_NO_MEMORY;
    Edr_GridFormat_appendUser(store, u);
    if (out)
        *out = u;
    return GRIDFORMAT_OK;
}

// Sets the visibility state, not the kind, which is fixed when the user is created. The value is
// stored unchecked.
int Edr_GridFormat_setType(Edr_GridFormatUser *user, int32_t state)
{
    if (!user)
        return GRIDFORMAT_NULL;
    user->state = state;
    return GRIDFORMAT_OK;
}

void Edr_GridFormat_removeUser(Edr_GridFormat **store, Edr_GridFormatUser *user)
{
    if (!store || !*store || !user)
        return;
    // The walk holds the address of the link rather than the entry, so the head and later entries
    // are unlinked the same way. A user not in this list is neither unlinked nor freed.
    for (Edr_GridFormatUser **link = &(*store)->users; *link; link = &(*link)->next)
        if (*link == user) {
            *link = user->next;
            freeUser(user);
            break;
        }
    // After this the caller's store pointer is null, and any other pointer into the store is dead.
    if (!(*store)->users) {
        destroyStore(*store);
        *store = nullptr;
    }
}

// Does nothing once the reader has gone, since the head is then a grid or chart, so it can be
// called again. If no grid or chart was added, the store goes with the reader.
void Edr_GridFormat_releaseReader(Edr_GridFormat **store)
{
    if (store && *store && (*store)->users && (*store)->users->kind == GRIDFORMAT_USER_READER)
        Edr_GridFormat_removeUser(store, (*store)->users);
}

int Edr_GridFormat_setRowMap(Edr_GridFormatUser *user, const int32_t *rows, uint32_t count)
{
    if (!user || (!rows && count))
        return GRIDFORMAT_NULL;
    // The copy is made before the old map is freed, so running out of memory leaves the earlier
    // map in force. A count of 0 ends with a null map, which shownText takes as grid row equals
    // sheet row.
    int32_t *copy = nullptr;
    if (count) {
        if (!(copy = (int32_t *)Pal_Mem_malloc(sizeof(int32_t) * count)))
            return GRIDFORMAT_NO_MEMORY;
        memcpy(copy, rows, sizeof(int32_t) * count);
    }
    Pal_Mem_free(user->rowMap);
    user->rowMap = copy;
    user->rowMapCount = count;
    return GRIDFORMAT_OK;
}

int Edr_GridFormat_shownText(const Edr_GridFormat *store, const char16_t *sheet, uint32_t row, uint32_t column,
                             std::u16string *out)
{
    if (!out)
        return GRIDFORMAT_NULL;
    out->clear();
    // The first user of that name decides. If it is a chart sheet there is no grid to read, and
    // the result is an empty text with success.
    const Edr_GridFormatUser *u = Edr_GridFormat_findUserByName(store, sheet);
    const Edr_Grid *grid = u && u->kind == GRIDFORMAT_USER_GRID ? (const Edr_Grid *)u->object : nullptr;
    const Edr_GridSheet *g = grid ? grid->sheet : nullptr;
    // Grid cells hold signed 32-bit positions, so larger values are turned away before the casts
    // below could make them negative.
    if (!g || row > INT32_MAX || column > INT32_MAX)
        return GRIDFORMAT_OK;
    int32_t r = (int32_t)row;
    // With the map {0, -1, 1}, sheet row 2 is grid row 1, row 1 is left out, and row 3 lies past
    // the map and also becomes -1.
    if (u->rowMap)
        r = row < u->rowMapCount ? u->rowMap[row] : -1;
    if (r < 0)
        return GRIDFORMAT_OK;
    // Cells come in row order: the row's first cell by halving, then along the row.
    int32_t lo = 0, hi = g->cellCount;
    // Finds the first cell whose row is not below r. With cell rows 0, 0, 2, 5 and r = 2: mid 2
    // gives hi = 2, then mid 1 gives lo = 2, the first cell of row 2. If the row has no cells, the
    // next loop ends at once.
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (g->cells[mid].row < r)
            lo = mid + 1;
        else
            hi = mid;
    }
    // Growing the text can throw, and this function reports errors by code. On that path the text
    // may hold only part of the cell.
    try {
        // The whole row is scanned without stopping at the first match, because a later item for
        // the same column replaces an earlier one.
        for (int32_t i = lo; i < g->cellCount && g->cells[i].row == r; i++) {
            if (g->cells[i].column != (int32_t)column)
                continue;
            // The last item for a place is the one shown.
            out->clear();
            for (const Edr_GridCellItem *p = &g->cells[i]; p; p = p->next)
                if (p->text && p->length > 0)
                    out->append(p->text, (size_t)p->length);
        }
    } catch (...) {
        return GRIDFORMAT_NO_MEMORY;
    }
    return GRIDFORMAT_OK;
}

Edr_GridFormatUser *Edr_GridFormat_findUserByName(const Edr_GridFormat *store, const char16_t *name)
{
    // A null store or name starts the walk at null. Users without a name, such as the reader and
    // embedded charts, are passed over.
    for (Edr_GridFormatUser *u = store && name ? store->users : nullptr; u; u = u->next)
        if (u->name && Ustring_strcmp(u->name, name) == 0)
            return u;
    return nullptr;
}

// The text belongs to the store from the moment of the call, so the caller must not free it after
// a failure. A null text empties the slot.
int Edr_GridFormat_setEntry(Edr_GridFormat *store, uint32_t index, char16_t *text)
{
    if (!store) {
        Pal_Mem_free(text);
        return GRIDFORMAT_NULL;
    }
    if (index > GRIDFORMAT_MAX_ENTRY) {
        Pal_Mem_free(text);
        return GRIDFORMAT_BAD_INDEX;
    }
    // Grows just far enough: with 3 slots, index 10 makes 11, and slots 3 to 10 are set to null so
    // that lookups and the final free see them as empty. The highest index, 1024, gives 1025
    // slots, which fits the 16-bit count.
    if (index >= store->numberFormatSlots) {
        char16_t **grown = (char16_t **)Pal_Mem_realloc(store->numberFormats, sizeof(char16_t *) * (index + 1));
        if (!grown) {
            Pal_Mem_free(text);
            return GRIDFORMAT_NO_MEMORY;
        }
        for (uint32_t i = store->numberFormatSlots; i <= index; i++)
            grown[i] = nullptr;
        store->numberFormats = grown;
        store->numberFormatSlots = (uint16_t)(index + 1);
    }
    Pal_Mem_free(store->numberFormats[index]);
    store->numberFormats[index] = text;
    return GRIDFORMAT_OK;
}

int Edr_GridFormat_addCellFormat(Edr_GridFormat *store, const Edr_CellFormat *format, int reuse, int32_t *out)
{
    *out = -1;
    if (!store || !format)
        return GRIDFORMAT_NULL;
    // Comparing bytes is enough because the format is made of plain 16-bit and 8-bit fields with
    // no pointers. Without reuse an equal format is appended again, so each successful call takes
    // the next index.
    if (reuse)
        for (uint16_t i = 0; i < store->cellFormatCount; i++)
            if (memcmp(&store->cellFormats[i], format, sizeof *format) == 0) {
                *out = i;
                return GRIDFORMAT_OK;
            }
    // The count has 16 bits; stopping at 65535 keeps it from wrapping to 0, so the last index
    // given is 65534.
    if (store->cellFormatCount == UINT16_MAX)
        return GRIDFORMAT_NO_MEMORY;
    Edr_CellFormat *grown = (Edr_CellFormat *)Pal_Mem_realloc(store->cellFormats, sizeof(Edr_CellFormat) * ((size_t)store->cellFormatCount + 1));
    if (!grown)
        return GRIDFORMAT_NO_MEMORY;
    store->cellFormats = grown;
    grown[store->cellFormatCount] = *format;
    *out = store->cellFormatCount++;
    return GRIDFORMAT_OK;
}

int Edr_GridFormat_addBuiltinStyle(Edr_GridFormat *store, uint32_t value)
{
    if (!store)
        return GRIDFORMAT_NULL;
    uint32_t *grown = (uint32_t *)Pal_Mem_realloc(store->builtinStyles, sizeof(uint32_t) * ((size_t)store->builtinStyleCount + 1));
    if (!grown)
        return GRIDFORMAT_NO_MEMORY;
    store->builtinStyles = grown;
    grown[store->builtinStyleCount++] = value;
    return GRIDFORMAT_OK;
}

// Interns a string: the index is built if missing, an equal entry is looked for, and only then is
// the string appended. In every outcome the caller's text and runs pointers end up null, since
// they are either freed or moved into the table.
int Edr_GridFormat_addString(Edr_GridFormat *store, Edr_GridString *string, uint32_t *index)
{
    if (!store || !string || !index) {
        if (string)
            freeString(string);
        return GRIDFORMAT_NULL;
    }
    if (!store->stringIndex) {
        // A table given whole (Edr_GridFormat_setStrings) is indexed when first added to.
        StringIndex *made = new (std::nothrow) StringIndex();
        // If an insertion throws, the half-built index is thrown away rather than kept, as it
        // would miss entries and let duplicates in. The field stays null, so the next call tries
        // again.
        try {
            for (uint32_t i = 0; made && i < store->stringCount; i++)
                made->emplace(hashString(&store->strings[i]), i);
        } catch (...) {
            delete made;
            made = nullptr;
        }
        store->stringIndex = made;
    }
    StringIndex *strings = (StringIndex *)store->stringIndex;
    if (!strings) {
        freeString(string);
        return GRIDFORMAT_NO_MEMORY;
    }
    const uint64_t h = hashString(string);
    auto range = strings->equal_range(h);
    // Different strings can share a hash, hence a multimap and a full comparison of each
    // candidate.
    for (auto it = range.first; it != range.second; ++it)
        if (sameString(&store->strings[it->second], string)) {
            freeString(string);
            *index = it->second;
            return GRIDFORMAT_OK;
        }
    if (store->stringCount == store->stringCapacity) {
        // Bounds the capacity so that neither doubling it nor the byte size of the doubled table
        // exceeds 32 bits.
        if (store->stringCapacity >= UINT32_MAX / 2 / sizeof(Edr_GridString)) {
            freeString(string);
            return GRIDFORMAT_NO_MEMORY;
        }
        // Doubling keeps repeated additions cheap: 0 becomes 16, then 32. A table set whole with 5
        // strings has capacity 5 and grows to 10 on the first new string.
        const uint32_t capacity = store->stringCapacity ? store->stringCapacity * 2 : 16;
        Edr_GridString *grown = (Edr_GridString *)Pal_Mem_realloc(store->strings, sizeof(Edr_GridString) * capacity);
        if (!grown) {
            freeString(string);
            return GRIDFORMAT_NO_MEMORY;
        }
        store->strings = grown;
        store->stringCapacity = capacity;
    }
    // The index entry is added after the table has room and before the string is stored. It is the
    // last step that can fail, so a failure leaves no index entry pointing past the strings.
    try {
        strings->emplace(h, store->stringCount);
    } catch (...) {
        freeString(string);
        return GRIDFORMAT_NO_MEMORY;
    }
    store->strings[store->stringCount] = *string;
    // The table now owns both blocks; clearing the caller's pointers prevents a second free.
    string->text = nullptr;
    string->runs = nullptr;
    *index = store->stringCount++;
    return GRIDFORMAT_OK;
}

// The array must not be the one the store already holds, because the old table is freed before the
// new one is put in.
int Edr_GridFormat_setStrings(Edr_GridFormat *store, Edr_GridString *strings, uint32_t count)
{
    if (!store) {
        for (uint32_t i = 0; strings && i < count; i++)
            freeString(&strings[i]);
        Pal_Mem_free(strings);
        return GRIDFORMAT_NULL;
    }
    for (uint32_t i = 0; i < store->stringCount; i++)
        freeString(&store->strings[i]);
    Pal_Mem_free(store->strings);
    // The index refers to positions in the old table, so it is dropped; addString builds a new one
    // when it is next needed.
    delete (StringIndex *)store->stringIndex;
    store->stringIndex = nullptr;
    store->strings = strings;
    // A null array empties the table whatever count says. Capacity equals the count, so the next
    // new string makes the array grow.
    store->stringCount = strings ? count : 0;
    store->stringCapacity = store->stringCount;
    return GRIDFORMAT_OK;
}

// Both the array and the rules in it change owner, even when there is no store. A null array
// clears the table, and the array already held must not be passed again.
int Edr_GridFormat_setFontRules(Edr_GridFormat *store, Edr_Rule **rules, uint16_t count)
{
    if (!store) {
        for (uint16_t i = 0; rules && i < count; i++)
            Edr_Rule_destroy(rules[i]);
        Pal_Mem_free(rules);
        return GRIDFORMAT_NULL;
    }
    for (uint16_t i = 0; i < store->fontRuleCount; i++)
        Edr_Rule_destroy(store->fontRules[i]);
    Pal_Mem_free(store->fontRules);
    store->fontRules = rules;
    store->fontRuleCount = rules ? count : 0;
    return GRIDFORMAT_OK;
}

int Edr_GridFormat_getRotation(const Edr_CellFormat *format) { return format ? Xls_rotation(format->align) : 0; }

namespace {

// A chart kept with the store reads the workbook's palette and number formats there: the
// reader's copies go when the translation ends.
void chartUsesStore(Edr_GridFormat *store, Chart *c)
{
    // The chart points at the store's own array, so it sees later palette changes and must not use
    // it after the store is gone.
    c->palette = store->palette;
    // The pointer is borrowed, not copied. Replacing that slot later would free the text the chart
    // still uses. An index past the table gives null: with 50 slots, index 164 has no code.
    auto code = [store](uint16_t i) -> const char16_t * { return i < store->numberFormatSlots ? store->numberFormats[i] : nullptr; };
    for (uint16_t i = 0; i < c->seriesCount; i++) {
        if (!c->series[i])
            continue;
        for (ChartLink *l : c->series[i]->links)
            if (l)
                l->format = code(l->formatIndex);
    }
    // The secondary group may be missing, and so may any axis; nulls are put in the list and
    // skipped by the test inside.
    for (ChartAxisGroup *g : {&c->primary, c->secondary})
        for (ChartAxis *a : {g ? g->category : nullptr, g ? g->value : nullptr, g ? g->series : nullptr})
            if (a && a->hasFormat)
                a->format = code(a->formatIndex);
}

} // namespace

int Edr_GridFormat_addChart(Edr_GridFormat *store, Chart *chart, const char16_t *name, int embedded, Edr_GridFormatUser **out)
{
    if (!store || !chart)
        return GRIDFORMAT_NULL;
    // An embedded chart is stored without a name even if one is given, so it cannot be found by a
    // sheet lookup.
    Edr_GridFormatUser *u = Edr_GridFormat_createUser(embedded ? GRIDFORMAT_USER_CHART : GRIDFORMAT_USER_CHART_SHEET, chart,
                                                      embedded ? nullptr : name);
    if (!u)
        return GRIDFORMAT_NO_MEMORY;
    Edr_GridFormat_appendUser(store, u);
    // This link is what releaseChart follows to find the store again; without it the chart's user
    // would stay and keep the store alive.
    chart->formatStore = store;
    chartUsesStore(store, chart);
    if (out)
        *out = u;
    return GRIDFORMAT_OK;
}

void Edr_GridFormat_releaseChart(Chart *chart)
{
    if (!chart || !chart->formatStore)
        return;
    Edr_GridFormat *store = chart->formatStore;
    // The link is cleared first, so a second release returns early. Removing the user below may
    // destroy the store, but then only the local pointer is set to null.
    chart->formatStore = nullptr;
    for (Edr_GridFormatUser *u = store->users; u; u = u->next)
        if (u->object == chart && (u->kind == GRIDFORMAT_USER_CHART || u->kind == GRIDFORMAT_USER_CHART_SHEET)) {
            Edr_GridFormat_removeUser(&store, u);
            return;
        }
}

int Edr_GridFormat_insertChart(const Edr_GridFormatUser *user, Edr_Doc *doc, Edr_Node *parent)
{
    if (!user)
        return GRIDFORMAT_NULL;
    if (user->kind != GRIDFORMAT_USER_CHART && user->kind != GRIDFORMAT_USER_CHART_SHEET)
        return GRIDFORMAT_WRONG_KIND;
    return Chart_draw((const Chart *)user->object, nullptr, doc, parent);
}

int Edr_GridFormat_addSupbook(Edr_GridFormat *store, const uint8_t *body, size_t length)
{
    if (!store || (!body && length))
        return GRIDFORMAT_NULL;
    // A body this short is reported as success and adds no entry, so supbookCount does not move
    // for it.
    if (length < 4)
        return GRIDFORMAT_OK;
    Edr_GridSupbook *b = (Edr_GridSupbook *)Pal_Mem_calloc(1, sizeof *b);
    if (!b)
        return GRIDFORMAT_NO_MEMORY;
    // The count is little-endian: bytes 03 00 mean 3 sheets. The document text starts right after
    // it, at offset 2.
    b->sheetCount = (uint16_t)(body[0] | body[1] << 8);
    bool failed = false;
    size_t at = 2;
    // Names are read only when the document text was whole, as a cut one leaves nothing after it.
    // Testing for a zero sheet count also avoids an allocation of no entries, whose null result
    // would look like a lack of memory.
    if (length > 4 && storedText(body, length, &at, &b->document, &failed) && b->sheetCount && at < length) {
        b->sheetNames = (Edr_GridStoredText *)Pal_Mem_calloc(b->sheetCount, sizeof(Edr_GridStoredText));
        failed = !b->sheetNames;
        bool whole = true;
        while (!failed && whole && b->sheetNameCount < b->sheetCount && at < length) {
            whole = storedText(body, length, &at, &b->sheetNames[b->sheetNameCount], &failed);
            // A name cut at the body's end is still counted, so it is kept and later freed; it
            // then ends the loop. With a count of 3 and a body holding 2 names, sheetNameCount
            // ends at 2.
            if (!failed)
                b->sheetNameCount++;
        }
    }
    if (failed) {
        freeSupbook(b);
        return GRIDFORMAT_NO_MEMORY;
    }
    // Appending at the tail keeps record order, so an entry's position in the list matches the
    // order in which the entries were added.
    Edr_GridSupbook **link = &store->supbooks;
    while (*link)
        link = &(*link)->next;
    *link = b;
    store->supbookCount++;
    return GRIDFORMAT_OK;
}

int Edr_GridFormat_setExternSheets(Edr_GridFormat *store, const XlsExternSheet *entries, uint32_t count)
{
    if (!store || (!entries && count))
        return GRIDFORMAT_NULL;
    // The new copy is complete before the old table is freed, so a failed allocation changes
    // nothing. A count of 0 leaves an empty table.
    XlsExternSheet *copy = nullptr;
    if (count) {
        copy = (XlsExternSheet *)Pal_Mem_malloc(sizeof(XlsExternSheet) * count);
        if (!copy)
            return GRIDFORMAT_NO_MEMORY;
        memcpy(copy, entries, sizeof(XlsExternSheet) * count);
    }
    Pal_Mem_free(store->externSheets);
    store->externSheets = copy;
    store->externSheetCount = count;
    return GRIDFORMAT_OK;
}

// On failure the block still belongs to the caller. New entries go to the front, so destruction
// releases the latest block first. Duplicates are not looked for: a block parked twice has two
// entries and needs two calls to takeBack.
int Edr_GridFormat_park(Edr_GridFormat *store, void *data, void (*release)(void *data))
{
    if (!store || !data)
        return GRIDFORMAT_NULL;
    Edr_GridParked *p = (Edr_GridParked *)Pal_Mem_calloc(1, sizeof *p);
    if (!p)
        return GRIDFORMAT_NO_MEMORY;
    p->data = data;
    p->release = release;
    p->next = store->parked;
    store->parked = p;
    return GRIDFORMAT_OK;
}

// Removes only the list entry and does not call the release routine, so the block is the caller's
// again.
int Edr_GridFormat_takeBack(Edr_GridFormat *store, void *data)
{
    for (Edr_GridParked **link = store ? &store->parked : nullptr; link && *link; link = &(*link)->next)
        if ((*link)->data == data) {
            Edr_GridParked *p = *link;
            *link = p->next;
            Pal_Mem_free(p);
            return GRIDFORMAT_OK;
        }
    return GRIDFORMAT_NULL;
}
