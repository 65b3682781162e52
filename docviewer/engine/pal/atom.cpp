// Atom table: one sorted index over the built-in 8-bit names and the UTF-16 names added later.
#include "atom.h"
#include "pal_mem.h"
#include "ustring.h"

#include <cstring>

// Maps names to small ids and back, ignoring case. `sorted` and `sortedIds` run in name order for
// the binary search, while `byId` runs in id order for the way back, so adding a name shifts the
// first two and leaves existing ids alone. The sign of a location tells which block holds the
// name: the caller's 8-bit list, which must outlive the table, or the UTF-16 block the table owns.
// There is no locking, so callers must keep additions apart from other use.
struct Atom_Table {
    const char *staticNames;
    char16_t *dynamicNames;
    size_t used;     /* units, starts at 1 */
    size_t capacity; /* units */
    int n;           /* static names */
    int m;           /* added names */
    int32_t *sorted; /* >= 0 offset into the static block, -(offset + 1) into the dynamic one */
    int32_t *byId;
    uint16_t *sortedIds;
    int arrayCapacity;
};

namespace {

// Units from 383 up are compared as they stand.
inline int fold(int u) { return u < 383 ? Pal_toLower(u) : u; }

// The unit at position i of the name at a location, and its length.
struct NameRef {
    const char *s8;
    const char16_t *s16;
    size_t length;
    int at(size_t i) const { return s8 ? (int)(char16_t)(int16_t)(signed char)s8[i] : s16[i]; }
};

// Undoes the location encoding: the first added name starts at offset 1, is stored as -(1 + 1) =
// -2 and comes back as -(-2 + 1) = 1.
NameRef nameAt(const Atom_Table *t, int32_t loc)
{
    NameRef r{nullptr, nullptr, 0};
    if (loc >= 0) {
        r.s8 = t->staticNames + loc;
        r.length = strlen(r.s8);
    } else {
        r.s16 = t->dynamicNames + (-(loc + 1));
        r.length = Ustring_strlen(r.s16);
    }
    return r;
}

// Negative when a sorts before b, 0 when equal.
int compareNames(const NameRef &a, const NameRef &b)
{
    size_t common = a.length < b.length ? a.length : b.length;
    for (size_t i = 0; i < common; i++) {
        int x = fold(a.at(i)), y = fold(b.at(i));
        if (x != y)
            return x - y;
    }
    // The common part is equal, so the length decides: "tab" sorts before "table".
    if (a.length == b.length)
        return 0;
    return a.length < b.length ? -1 : 1;
}

// Negative when the key sorts before the name, 0 when equal.
int compareKey(const char16_t *key, size_t len, const NameRef &name) { return compareNames(NameRef{nullptr, key, len}, name); }

// Position of the key in the sorted index, or -(insertion position + 1).
int search(const Atom_Table *t, const char16_t *key, size_t len)
{
    int low = 0, high = t->n + t->m;
    while (low < high) {
        int mid = (low + high) / 2;
        int c = compareKey(key, len, nameAt(t, t->sorted[mid]));
        if (c == 0)
            return mid;
        if (c < 0)
            high = mid;
        else
            low = mid + 1;
    }
    // The extra 1 tells a miss at position 0 (-1) from a hit at position 0 (0).
    return -(low + 1);
}

// Each pointer is stored as soon as its realloc succeeds, so a failure halfway leaves three usable
// arrays and an `arrayCapacity` that still holds for each of them.
bool growArrays(Atom_Table *t, int capacity)
{
    int32_t *sorted = static_cast<int32_t *>(Pal_Mem_realloc(t->sorted, capacity * sizeof(int32_t)));
    if (!sorted)
        return false;
    t->sorted = sorted;
    int32_t *byId = static_cast<int32_t *>(Pal_Mem_realloc(t->byId, capacity * sizeof(int32_t)));
    if (!byId)
        return false;
    t->byId = byId;
    uint16_t *ids = static_cast<uint16_t *>(Pal_Mem_realloc(t->sortedIds, capacity * sizeof(uint16_t)));
    if (!ids)
        return false;
    t->sortedIds = ids;
    t->arrayCapacity = capacity;
    return true;
}

} // namespace

Atom_Table *Atom_createTable(const char *names)
{
    Atom_Table *t = static_cast<Atom_Table *>(Pal_Mem_calloc(1, sizeof(Atom_Table)));
    if (!t)
        return nullptr;
    t->staticNames = names;
    int count = 0;
    if (names)
        for (const char *p = names; *p; p += strlen(p) + 1)
            count++;
    // Doubles until there is a spare slot: 45 names need 46, so 20 goes to 40 and then to 80.
    int capacity = 20;
    while (count + 1 > capacity)
        capacity *= 2;
    // Unit 0 stays an unused zero; added names start at offset 1.
    t->dynamicNames = static_cast<char16_t *>(Pal_Mem_calloc(1, sizeof(char16_t)));
    t->used = t->capacity = 1;
    if (!t->dynamicNames || !growArrays(t, capacity)) {
        Atom_destroyTable(t);
        return nullptr;
    }
    t->n = count;
    const char *p = names;
    for (int i = 0; i < count; i++, p += strlen(p) + 1) {
        t->sorted[i] = t->byId[i] = (int32_t)(p - names);
        t->sortedIds[i] = (uint16_t)(i + 1);
    }
    // Ids follow the list's order, and a list may keep a few names out of sorted order to hold
    // their ids (HTML's built-in section and widget groups): the index is put in order here, so
    // the binary search finds every name. A sorted list passes through in one sweep.
    for (int i = 1; i < count; i++) {
        const int32_t loc = t->sorted[i];
        const uint16_t id = t->sortedIds[i];
        const NameRef name = nameAt(t, loc);
        int j = i;
        // The strict comparison keeps equal names in list order. Each id moves along with its
        // location, while `byId` keeps the order of the list.
        for (; j > 0 && compareNames(name, nameAt(t, t->sorted[j - 1])) < 0; j--) {
            t->sorted[j] = t->sorted[j - 1];
            t->sortedIds[j] = t->sortedIds[j - 1];
        }
        t->sorted[j] = loc;
        t->sortedIds[j] = id;
    }
    return t;
}

void Atom_destroyTable(Atom_Table *t)
{
    if (!t)
        return;
    Pal_Mem_free(t->dynamicNames);
    Pal_Mem_free(t->sorted);
    Pal_Mem_free(t->byId);
    Pal_Mem_free(t->sortedIds);
    Pal_Mem_free(t);
}

int Atom_lookupN(const Atom_Table *t, const char16_t *name, size_t length)
{
    if (!t || !name)
        return 0;
    int pos = search(t, name, length);
    return pos >= 0 ? t->sortedIds[pos] : 0;
}

int Atom_lookup(const Atom_Table *t, const char16_t *name)
{
    return name ? Atom_lookupN(t, name, Ustring_strlen(name)) : 0;
}

int Atom_add(Atom_Table *t, const char16_t *name, size_t length)
{
    if (!t || !name)
        return 0;
    int pos = search(t, name, length);
    if (pos >= 0)
        return t->sortedIds[pos];
    pos = -(pos + 1);
    // The highest id handed out is therefore 65534.
    if (t->n + t->m + 1 >= 65535)
        return 0; /* ids are 16-bit */
    if (t->used + length + 1 > t->capacity) {
        size_t want = t->used + length + 1;
        // The block may move here, so a UTF-16 pointer from an earlier Atom_getName must not be
        // used after an addition.
        char16_t *block = static_cast<char16_t *>(Pal_Mem_realloc(t->dynamicNames, want * sizeof(char16_t)));
        if (!block)
            return 0;
        t->dynamicNames = block;
        t->capacity = want;
    }
    // All growing is done before any name or count is written, so running out of memory leaves the
    // table's contents as they were.
    if (t->n + t->m + 2 >= t->arrayCapacity && !growArrays(t, t->arrayCapacity * 2))
        return 0;
    int32_t offset = (int32_t)t->used;
    memcpy(t->dynamicNames + offset, name, length * sizeof(char16_t));
    t->dynamicNames[offset + length] = 0;
    t->used += length + 1;
    t->m++;
    int id = t->n + t->m;
    int total = t->n + t->m;
    // With 5 names and `pos` 2, `total` is 6 and 6 - 1 - 2 = 3 entries move up to free slot 2.
    memmove(t->sorted + pos + 1, t->sorted + pos, (total - 1 - pos) * sizeof(int32_t));
    memmove(t->sortedIds + pos + 1, t->sortedIds + pos, (total - 1 - pos) * sizeof(uint16_t));
    t->sorted[pos] = -(offset + 1);
    t->sortedIds[pos] = (uint16_t)id;
    t->byId[id - 1] = -(offset + 1);
    return id;
}

int Atom_addZ(Atom_Table *t, const char16_t *name)
{
    return name ? Atom_add(t, name, Ustring_strlen(name)) : 0;
}

// The outputs are cleared first, so an unknown id gives nulls and length 0. For a known id one of
// the two pointers is set, and it points into the table's names, not to a copy.
void Atom_getName(const Atom_Table *t, int id, const char **name8, const char16_t **name16, size_t *length)
{
    if (name8)
        *name8 = nullptr;
    if (name16)
        *name16 = nullptr;
    if (length)
        *length = 0;
    if (!t || id <= 0 || id > t->n + t->m)
        return;
    NameRef r = nameAt(t, t->byId[id - 1]);
    if (name8)
        *name8 = r.s8;
    if (name16)
        *name16 = r.s16;
    if (length)
        *length = r.length;
}

// The caller owns the copy, which is UTF-16 whichever block the name came from.
char16_t *Atom_copyName(const Atom_Table *t, int id)
{
    const char *s8;
    const char16_t *s16;
    size_t len;
    Atom_getName(t, id, &s8, &s16, &len);
    if (s8)
        return Ustring_fromAsciiN(s8, len);
    return s16 ? Ustring_strndup(s16, len) : nullptr;
}

// Finds the id of several names run together: the ids of "table" and "row" find "tablerow" if that
// name was added. The list ends with 0, and an unknown id contributes no text. One pass measures
// the text and a second copies it.
int Atom_lookupJoined(const Atom_Table *t, const int *ids)
{
    if (!t || !ids || !ids[0])
        return 0;
    size_t total = 0;
    for (const int *id = ids; *id; id++) {
        size_t len;
        Atom_getName(t, *id, nullptr, nullptr, &len);
        total += len;
    }
    char16_t local[21];
    // Up to 20 units fit in the local buffer. No terminator is written, since Atom_lookupN is
    // given the length.
    char16_t *buf = total < 21 ? local : static_cast<char16_t *>(Pal_Mem_malloc((total + 1) * sizeof(char16_t)));
    if (!buf)
        return 0;
    size_t w = 0;
    for (const int *id = ids; *id; id++) {
        const char *s8;
        const char16_t *s16;
        size_t len;
        Atom_getName(t, *id, &s8, &s16, &len);
        for (size_t i = 0; i < len; i++)
            buf[w++] = s8 ? (char16_t)(unsigned char)s8[i] : s16[i];
    }
    int found = Atom_lookupN(t, buf, w);
    if (buf != local)
        Pal_Mem_free(buf);
    return found;
}
