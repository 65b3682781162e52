// Shape property tables: fixed 6-byte entries, then the complex data of the complex ones in
// entry order, every complex value kept within the bytes the table holds.
#include "officeart.h"

#include "pal_mem.h"

#include <cstring>

namespace {

enum { ENTRY_BYTES = 6, ARRAY_HEADER = 6 };

uint32_t le32(const uint8_t *b) { return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24; }
int16_t le16s(const uint8_t *b) { return (int16_t)(uint16_t)(b[0] | b[1] << 8); }

// Decides how OfficeArt_parseProps stores a complex value: these identifiers get text in 2-byte
// units, 0x00C1 gets text in 1-byte units, and other complex values become an OfficeArtArray. Code
// that casts the complex pointer must follow the same split.
int isUtf16Text(uint32_t id)
{
    switch (id) {
    case 0x00C0: case 0x00C5: case 0x0105: case 0x0110: case 0x0187: case 0x01C6: case 0x0380: case 0x0381:
        return 1;
    default:
        return 0;
    }
}

} // namespace

void OfficeArt_freeProps(OfficeArtPropTable *t)
{
    if (!t)
        return;
    for (int32_t i = 0; i < t->count; i++)
        if (t->props[i].kind == OFFICEART_PROP_COMPLEX)
            Pal_Mem_free(t->props[i].complex);
    Pal_Mem_free(t->props);
    Pal_Mem_free(t);
}

// Returns 0 with a table the caller frees through OfficeArt_freeProps, or 1 with *out null.
// Entries keep their file order, and an empty body gives a table with count 0.
int OfficeArt_parseProps(const uint8_t *body, uint32_t length, uint32_t n, OfficeArtPropTable **out)
{
    *out = nullptr;
    OfficeArtPropTable *t = (OfficeArtPropTable *)Pal_Mem_calloc(1, sizeof *t);
    if (!t)
        return 1;
    // Entries the body cannot hold are not there.
    if ((uint64_t)n * ENTRY_BYTES > length)
        n = length / ENTRY_BYTES;
    if (n && !(t->props = (OfficeArtProp *)Pal_Mem_calloc(n, sizeof(OfficeArtProp)))) {
        Pal_Mem_free(t);
        return 1;
    }
    uint32_t at = n * ENTRY_BYTES;     // where the next complex value begins
    for (uint32_t i = 0; i < n; i++) {
        const uint8_t *e = body + i * ENTRY_BYTES;
        const uint16_t word = (uint16_t)(e[0] | e[1] << 8);
        OfficeArtProp *p = &t->props[i];
        p->id = word & 0x3FFF;
        p->kind = (uint8_t)(word >> 14 == 3 ? OFFICEART_PROP_COMPLEX : word >> 14);
        p->value = le32(e + 2);
        // Counted before any complex value is read, so OfficeArt_freeProps on a failure below also
        // releases the values already attached.
        t->count = (int32_t)i + 1;
        if (p->kind != OFFICEART_PROP_COMPLEX || p->value == 0)
            continue;
        const uint32_t left = length - at, len = p->value;
        if (isUtf16Text(p->id) || p->id == 0x00C1) {
            if (len > left)
                continue; // does not fit: no value, nothing consumed
            const size_t unit = p->id == 0x00C1 ? 1 : 2, units = len / unit;
            // One spare zeroed unit terminates the text. A 2-byte text of length 7 keeps 3 units,
            // yet all 7 bytes are consumed so that the next value starts where the entry says.
            uint8_t *text = (uint8_t *)Pal_Mem_calloc(units + 1, unit);
            if (!text) {
                OfficeArt_freeProps(t);
                return 1;
            }
            memcpy(text, body + at, units * unit);
            p->complex = text;
            at += len;
            continue;
        }
        if (left < ARRAY_HEADER)
            continue;
        const uint8_t *a = body + at;
        const int32_t count = le16s(a), allocated = le16s(a + 2);
        int32_t size = le16s(a + 4);
        // A size of zero or less is worked out from the entry: length 46 with 10 allocated
        // elements gives 46 / 10 = 4 bytes each.
        if (size <= 0)
            size = allocated ? (int32_t)(len / (uint32_t)(allocated < 0 ? -allocated : allocated)) : (int32_t)len;
        const uint64_t bytes = count > 0 ? (uint64_t)count * (uint32_t)size : 0;
        // Unlike a text that does not fit, an array running past the body fails the whole table.
        if (bytes > left - ARRAY_HEADER) {
            OfficeArt_freeProps(t);
            return 1;
        }
        OfficeArtArray *arr = (OfficeArtArray *)Pal_Mem_malloc(sizeof(OfficeArtArray) + (size_t)bytes);
        if (!arr) {
            OfficeArt_freeProps(t);
            return 1;
        }
        arr->count = count > 0 ? count : 0;
        arr->elementSize = size;
        if (bytes)
            memcpy(arr->data, a + ARRAY_HEADER, (size_t)bytes);
        p->complex = arr;
        // Most arrays count their header in the complex length; packed point arrays leave it out.
        uint64_t used = ARRAY_HEADER + bytes;
        if (used < len && len <= left)
            used = len;
        // For 10 elements of 4 bytes, 46 bytes are used whether the entry says 46 or, leaving the
        // header out, 40.
        at += (uint32_t)used;
    }
    *out = t;
    return 0;
}
