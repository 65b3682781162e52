/*
 * Provides the base the engine stands on: a growable array of fixed-size elements, a context built
 * from two such arrays, and small helpers for version text, points and rectangles. The context
 * keeps a table of class identifiers with factories, sorted so that lookup and insertion share one
 * search, and an unsorted list of properties whose values it copies and owns. Components are made
 * through the factories and driven through a table of operations at their start. Many array calls
 * return small raw codes, which the context functions mostly pass through ImgFw_Fold. Nothing here
 * locks, so a context shared between threads needs a lock outside.
 */
#include "imgfw.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- growable array ---- */

int ImgArray_Create(int32_t elementSize, void *owner, ImgArray **out)
{
    if (!out || elementSize <= 0 || elementSize % 4)
        return 2;
    ImgArray *a = (ImgArray *)calloc(1, sizeof(ImgArray));
    if (!a)
        return 4;
    // last is the index of the final element, so -1 is an empty array and the count is last + 1.
    // Storage is first allocated by ImgArray_Reserve.
    a->last = -1;
    a->elementSize = elementSize;
    a->owner = owner;
    *out = a;
    return 0;
}

int ImgArray_Destroy(ImgArray *a)
{
    if (!a)
        return 2;
    // Only the array's own storage is freed; whatever the elements point to has to be freed
    // beforehand.
    free(a->data);
    free(a);
    return 0;
}

int ImgArray_Clear(ImgArray *a)
{
    if (!a)
        return 2;
    a->last = -1;
    return 0;
}

// Sets the capacity to n rounded up to a multiple of 8, so 33 becomes 40. An n below the current
// count is refused, so elements are never cut off; 0 on an empty array releases the storage.
// Pointers from ImgArray_At are stale after a reallocation.
int ImgArray_Reserve(ImgArray *a, int32_t n)
{
    if (!a)
        return 2;
    int32_t count = a->last + 1;
    if (n == 0 && count == 0) {
        free(a->data);
        a->data = NULL;
        a->capacity = 0;
        return 0;
    }
    if (n <= 0 || n < count)
        return 2;
    int64_t r = ((int64_t)n + 7) / 8 * 8;
    if (r > 0x7FFFFFF)
        return 4;
    if (r > count && r != a->capacity) {
        // The result goes to p first: when realloc fails the old block is still valid and still
        // owned by the array.
        void *p = realloc(a->data, (size_t)r * (size_t)a->elementSize);
        if (!p)
            return 4;
        a->data = p;
        a->capacity = (int32_t)r;
    }
    return 0;
}

/* The step goes by the element count the append is making room for. */
static int32_t growth_step(int32_t cap)
{
    // Capacity 0 gives a step of 32, and so does 32; at 64 the count sought is 65, so the step
    // becomes 320 and the capacity 384.
    cap += 1;
    if (cap <= 64) return 32;
    if (cap <= 1024) return 320;
    if (cap <= 5120) return 1024;
    if (cap <= 20480) return 512;
    if (cap <= 204800) return 128;
    return 32;
}

// The sign of n picks the policy: a positive n adds exactly n to the capacity when room is short,
// a negative one asks for room for -n elements and adds one growth step. ImgArray_Append uses -1,
// so that repeated appends do not reallocate each time.
int ImgArray_EnsureRoom(ImgArray *a, int32_t n)
{
    if (!a)
        return 2;
    if (n > 0) {
        if (n + a->last < a->capacity)
            return 0;
        return ImgArray_Reserve(a, a->capacity + n);
    }
    if (n < 0) {
        if (a->last - n < a->capacity)
            return 0;
        return ImgArray_Reserve(a, a->capacity + growth_step(a->capacity));
    }
    return 0;
}

int ImgArray_Compact(ImgArray *a)
{
    if (!a)
        return 2;
    return ImgArray_Reserve(a, a->last + 1);
}

static uint8_t *elem(ImgArray *a, int32_t i)
{
    return (uint8_t *)a->data + (size_t)i * (size_t)a->elementSize;
}

// The element must not lie in the array itself, since making room may move the storage before it
// is copied. *index is -1 after a failure.
int ImgArray_Append(ImgArray *a, const void *element, int32_t *index)
{
    if (index)
        *index = -1;
    if (!a || !element)
        return 2;
    int rc = ImgArray_EnsureRoom(a, -1);
    if (rc)
        return rc;
    ++a->last;
    memcpy(elem(a, a->last), element, (size_t)a->elementSize);
    if (index)
        *index = a->last;
    return 0;
}

// Takes the element out, shifts those between the two positions by one and puts it back: moving 3
// to 1 in A B C D gives A D B C. Equal positions are refused with 2, and *moved is set only on
// success.
int ImgArray_Move(ImgArray *a, int32_t from, int32_t to, int *moved)
{
    if (!a || from < 0 || to < 0 || from > a->last || to > a->last || from == to)
        return 2;
    uint8_t tmp[256];
    // Elements up to 256 bytes go through the stack, larger ones through a heap block freed below.
    uint8_t *t = a->elementSize <= (int32_t)sizeof tmp ? tmp : (uint8_t *)malloc((size_t)a->elementSize);
    if (!t)
        return 4;
    size_t es = (size_t)a->elementSize;
    memcpy(t, elem(a, from), es);
    if (from < to)
        memmove(elem(a, from), elem(a, from + 1), es * (size_t)(to - from));
    else
        memmove(elem(a, to + 1), elem(a, to), es * (size_t)(from - to));
    memcpy(elem(a, to), t, es);
    if (t != tmp)
        free(t);
    if (moved)
        *moved = 1;
    return 0;
}

int ImgArray_Insert(ImgArray *a, int32_t index, const void *element)
{
    if (!a || !element || index < 0 || index > a->last + 1)
        return 2;
    int32_t at;
    int rc = ImgArray_Append(a, element, &at);
    if (rc)
        return rc;
    // The new element was appended, so it is moved only when it belongs earlier; ImgArray_Move
    // would refuse equal positions.
    if (at != index)
        return ImgArray_Move(a, at, index, NULL);
    return 0;
}

int ImgArray_Remove(ImgArray *a, int32_t index, int32_t n)
{
    // The sum is taken in 64 bits so that a huge n cannot wrap round and pass the check.
    if (!a || index < 0 || n < 1 || index > a->last || (int64_t)index + n > (int64_t)a->last + 1)
        return 2;
    int32_t count = a->last + 1;
    // Closes the gap: removing 2 at index 1 from 5 elements moves the last two down to index 1.
    // The capacity stays as it was.
    if (index + n < count)
        memmove(elem(a, index), elem(a, index + n), (size_t)a->elementSize * (size_t)(count - index - n));
    a->last -= n;
    return 0;
}

int ImgArray_Swap(ImgArray *a, int32_t i, int32_t j, int *swapped)
{
    if (!a || i < 0 || j < 0 || i > a->last || j > a->last || i == j)
        return 2;
    for (int32_t k = 0; k < a->elementSize; ++k) {
        uint8_t t = elem(a, i)[k];
        elem(a, i)[k] = elem(a, j)[k];
        elem(a, j)[k] = t;
    }
    if (swapped)
        *swapped = 1;
    return 0;
}

// Searches from the end for an element whose bytes differ from the given one. The index is -1 when
// all are equal or the array is empty.
int ImgArray_FindLastDifferent(ImgArray *a, const void *element, int32_t *index)
{
    if (!a || !element || !index)
        return 2;
    *index = -1;
    for (int32_t i = a->last; i >= 0; --i) {
        if (memcmp(elem(a, i), element, (size_t)a->elementSize) != 0) {
            *index = i;
            break;
        }
    }
    return 0;
}

int ImgArray_IsValidIndex(ImgArray *a, int32_t index, int *flag)
{
    if (!a || !flag)
        return 2;
    *flag = index >= 0 && index <= a->last;
    return 0;
}

int ImgArray_Count(ImgArray *a, int32_t *count)
{
    if (!a || !count)
        return 2;
    *count = a->last + 1;
    return 0;
}

int ImgArray_LastIndex(ImgArray *a, int32_t *last)
{
    if (!a || !last)
        return 2;
    *last = a->last;
    return 0;
}

// An index out of range is not an error: the result is 0 and *element is null. The pointer leads
// into the array's storage and holds only until the array changes.
int ImgArray_At(ImgArray *a, int32_t index, void **element)
{
    if (!a || !element)
        return 2;
    *element = index >= 0 && index <= a->last ? elem(a, index) : NULL;
    return 0;
}

// An index out of range is ignored, with 0 returned.
int ImgArray_Set(ImgArray *a, int32_t index, const void *element)
{
    if (!a || !element)
        return 2;
    if (index >= 0 && index <= a->last)
        memcpy(elem(a, index), element, (size_t)a->elementSize);
    return 0;
}

/* ---- context ---- */

typedef struct ClassEntry {
    uint32_t id;
    // May be null: such a class occupies its identifier but cannot be created.
    ImgFwFactory factory;
} ClassEntry;

typedef struct PropertyEntry {
    uint32_t key;
    // Size of the value that created the entry. A shorter value stored later does not lower it.
    int32_t length;
    void *block;
} PropertyEntry;

struct ImgFwContext {
    // Kept in ascending order of identifier, without duplicates; class_lookup depends on it.
    ImgArray *classes;
    ImgArray *properties;
    void *owner;
};

// Brings a raw code into the form with a facility in the top byte. Zero stays 0, 4 becomes
// 0x2000004 and 0x40002 becomes 0x2040002, while an unknown small code such as 0x30000 becomes
// IMG_FW_FOREIGN. A code that already has a top byte is kept if its low part is below 0x20000;
// otherwise the low part becomes 1, so 0x5030000 gives 0x5000001.
int ImgFw_Fold(int raw)
{
    uint32_t r = (uint32_t)raw, l = r & 0x00FFFFFFu;
    int known = l < 0x20000 || (r >= 0x40000 && r <= 0x40FFF);
    if (r == 0)
        return 0;
    if (r < 0x1000000)
        return known ? (int)(r | 0x2000000) : IMG_FW_FOREIGN;
    return l < 0x20000 ? raw : (int)((r & 0xFF000000u) | 1);
}

int ImgFw_CreateContext(void *owner, ImgFwContext **out)
{
    if (!out)
        return IMG_FW_BAD_ARGUMENT;
    ImgFwContext *c = (ImgFwContext *)calloc(1, sizeof(ImgFwContext));
    if (!c)
        return IMG_FW_NO_MEMORY;
    c->owner = owner;
    if (ImgArray_Create(sizeof(ClassEntry) + (sizeof(ClassEntry) % 4 ? 4 - sizeof(ClassEntry) % 4 : 0), owner, &c->classes) ||
        ImgArray_Create(sizeof(PropertyEntry), owner, &c->properties)) {
        // The context was zeroed, so if the first array failed this gets null, which
        // ImgArray_Destroy merely answers with 2.
        ImgArray_Destroy(c->classes);
        free(c);
        return IMG_FW_NO_MEMORY;
    }
    *out = c;
    return 0;
}

int ImgFw_DestroyContext(ImgFwContext *ctx)
{
    if (!ctx)
        return 2;
    // The value blocks hang off the entries, so they are freed while the array can still be read.
    for (int32_t i = ctx->properties->last; i >= 0; --i) {
        void *p;
        ImgArray_At(ctx->properties, i, &p);
        free(((PropertyEntry *)p)->block);
    }
    ImgArray_Destroy(ctx->properties);
    ImgArray_Destroy(ctx->classes);
    free(ctx);
    return 0;
}

/* Walks the sorted table while entries are below the identifier: the stop is the insertion
 * point, and the identifier is there when the entry matches exactly. */
static int32_t class_lookup(ImgFwContext *ctx, uint32_t id, int *found)
{
    // With identifiers 10, 20 and 30, looking for 20 stops at 1 and finds it, 25 stops at 2 and 40
    // stops at 3, one past the end; the last two are the places to insert.
    int32_t i = 0;
    ClassEntry *e = NULL;
    for (; i <= ctx->classes->last; ++i) {
        ImgArray_At(ctx->classes, i, (void **)&e);
        if (e->id >= id)
            break;
    }
    *found = i <= ctx->classes->last && e && e->id == id;
    return i;
}

int ImgFw_RegisterClass(ImgFwContext *ctx, uint32_t id, ImgFwFactory factory)
{
    if (!ctx)
        return 2;
    int found;
    int32_t at = class_lookup(ctx, id, &found);
    // A registered identifier keeps its factory; it has to be unregistered before another can take
    // its place.
    if (found)
        return ImgFw_Fold(0x40002);
    ClassEntry e = {id, factory};
    return ImgFw_Fold(ImgArray_Insert(ctx->classes, at, &e));
}

int ImgFw_UnregisterClass(ImgFwContext *ctx, uint32_t id)
{
    if (!ctx)
        return 2;
    int found;
    int32_t at = class_lookup(ctx, id, &found);
    return ImgFw_Fold(found ? ImgArray_Remove(ctx->classes, at, 1) : 0x40003);
}

// The entry lies in the class array, so it must not be kept across a registration or removal.
static ClassEntry *class_find(ImgFwContext *ctx, uint32_t id)
{
    int found;
    int32_t at = class_lookup(ctx, id, &found);
    ClassEntry *e = NULL;
    if (found)
        ImgArray_At(ctx->classes, at, (void **)&e);
    return e;
}

int ImgFw_IsClassRegistered(ImgFwContext *ctx, uint32_t id, int *flag)
{
    if (!ctx)
        return 2;
    if (!flag)
        return IMG_FW_BAD_ARGUMENT;
    ClassEntry *e = class_find(ctx, id);
    *flag = e && e->factory;
    return 0;
}

int ImgFw_CreateComponent(ImgFwContext *ctx, uint32_t id, void **out)
{
    if (!ctx)
        return 2;
    if (!out)
        return IMG_FW_BAD_ARGUMENT;
    ClassEntry *e = class_find(ctx, id);
    if (!e || !e->factory)
        return IMG_FW_CLASS_UNKNOWN;
    return ImgFw_Fold(e->factory(ctx, out));
}

// A component begins with a pointer to its table of operations. The entries used here are 0 to
// open, 1 to close, 6 to set the display and 7 to get it.
static ImgFwOperation op(void *component, int n)
{
    ImgFwOperation *table = *(ImgFwOperation **)component;
    return table ? table[n] : NULL;
}

static void close_component(void *component)
{
    ImgFwOperation close = component ? op(component, 1) : NULL;
    if (close)
        close(component, NULL);
}

// The replacement is created and opened before the old component is closed, so on failure the
// caller still has the old one, and *out is left alone.
int ImgFw_ReplaceComponent(ImgFwContext *ctx, void *old, uint32_t id, void *params, void **out)
{
    if (!ctx)
        return 2;
    if (!out)
        return IMG_FW_BAD_ARGUMENT;
    void *created = NULL;
    if (ImgFw_CreateComponent(ctx, id, &created) != 0 || !created) {
        close_component(created);
        return IMG_FW_REPLACE_FAILED;
    }
    ImgFwOperation open = op(created, 0);
    if (!open || open(created, params) != 0) {
        close_component(created);
        return IMG_FW_REPLACE_FAILED;
    }
    if (params && old) {
        // Operation 7 may write at most these 512 bytes; the pointer member gives the block the
        // alignment of a pointer. The display is carried over only when params were given.
        union { uint8_t bytes[512]; void *align; } display;
        memset(&display, 0, sizeof display);
        ImgFwOperation get = op(old, 7), set = op(created, 6);
        if (get && get(old, display.bytes) == 0 && set)
            set(created, display.bytes);
    }
    close_component(old);
    *out = created;
    return 0;
}

static PropertyEntry *property_find(ImgFwContext *ctx, uint32_t key, int32_t *index)
{
    for (int32_t i = ctx->properties->last; i >= 0; --i) {
        PropertyEntry *e;
        ImgArray_At(ctx->properties, i, (void **)&e);
        if (e->key == key) {
            if (index)
                *index = i;
            return e;
        }
    }
    return NULL;
}

// Copies the value into a block owned by the context. An existing block is reused when it is large
// enough; a longer value gets a new entry, which makes pointers from ImgFw_GetPropertyPointer
// stale.
int ImgFw_SetProperty(ImgFwContext *ctx, uint32_t key, const void *src, int32_t length)
{
    if (!ctx)
        return 2;
    if (length <= 0 || !src)
        return IMG_FW_BAD_ARGUMENT;
    int32_t index;
    PropertyEntry *e = property_find(ctx, key, &index);
    if (e && e->length < length) {
        free(e->block);
        ImgArray_Remove(ctx->properties, index, 1);
        e = NULL;
    }
    if (!e) {
        PropertyEntry n = {key, length, malloc((size_t)((length + 3) & ~3))};
        if (!n.block)
            return IMG_FW_NO_MEMORY;
        int32_t at;
        int rc = ImgArray_Append(ctx->properties, &n, &at);
        if (rc) {
            free(n.block);
            return ImgFw_Fold(rc);
        }
        // The entry is fetched from the array because n was only a local copy of it.
        ImgArray_At(ctx->properties, at, (void **)&e);
    }
    memcpy(e->block, src, (size_t)length);
    return 0;
}

// Copies the full recorded length, so the destination has to be at least that large, even after a
// shorter value was stored.
int ImgFw_GetProperty(ImgFwContext *ctx, uint32_t key, void *dst, int32_t size)
{
    if (!ctx)
        return 2;
    if (!dst)
        return IMG_FW_BAD_ARGUMENT;
    PropertyEntry *e = property_find(ctx, key, NULL);
    if (!e)
        return IMG_FW_NO_PROPERTY;
    if (size < e->length)
        return IMG_FW_BUFFER_TOO_SMALL;
    memcpy(dst, e->block, (size_t)e->length);
    return 0;
}

// Hands out the context's own block, not a copy. When size is below the recorded length *out is
// untouched and the result is still 0, so the caller should preset it.
int ImgFw_GetPropertyPointer(ImgFwContext *ctx, uint32_t key, void **out, int32_t size)
{
    if (!ctx)
        return 2;
    if (!out || size <= 0)
        return IMG_FW_BAD_ARGUMENT;
    PropertyEntry *e = property_find(ctx, key, NULL);
    if (!e)
        return IMG_FW_NO_PROPERTY;
    if (size >= e->length)
        *out = e->block;
    return 0;
}

int ImgFw_RemoveProperty(ImgFwContext *ctx, uint32_t key)
{
    if (!ctx)
        return 2;
    int32_t index;
    PropertyEntry *e = property_find(ctx, key, &index);
    if (!e)
        return IMG_FW_NO_PROPERTY;
    free(e->block);
    return ImgFw_Fold(ImgArray_Remove(ctx->properties, index, 1));
}

int ImgFw_EnumerateClasses(ImgFwContext *ctx, uint32_t low, uint32_t high, ImgFwEnumeration **out, int *flag)
{
    if (!ctx)
        return 2;
    if (!out || !flag || high < low)
        return IMG_FW_BAD_ARGUMENT;
    ImgFwEnumeration *e = (ImgFwEnumeration *)calloc(1, sizeof(ImgFwEnumeration));
    if (!e)
        return IMG_FW_NO_MEMORY;
    int found;
    e->low = low;
    e->high = high;
    // The first position at or above low: with identifiers 10, 20 and 30, a low of 15 starts at 1.
    e->start = e->current = class_lookup(ctx, low, &found);
    e->end = class_lookup(ctx, high, &found) + (found ? 1 : 0);
    e->count = ctx->classes->last + 1;
    *flag = e->end > e->start;
    *out = e;
    return 0;
}

int ImgFw_EnumerateAllClasses(ImgFwContext *ctx, ImgFwEnumeration **out, int *flag)
{
    return ImgFw_EnumerateClasses(ctx, 0, 0xFFFFFFFFu, out, flag);
}

int ImgFw_NextClass(ImgFwContext *ctx, ImgFwEnumeration *e, uint32_t *id)
{
    if (!ctx)
        return 2;
    if (!e || !id)
        return IMG_FW_BAD_ARGUMENT;
    int32_t count = ctx->classes->last + 1;
    // An enumeration holds positions, not entries, so a changed number of classes makes it
    // unusable.
    if (count != e->count)
        return IMG_FW_ENUM_INVALID;
    if (e->current > count || e->current > e->end)
        return IMG_FW_ENUM_RANGE;
    if (e->current == e->end || e->current == count)
        return IMG_FW_ENUM_END;
    ClassEntry *c;
    ImgArray_At(ctx->classes, e->current++, (void **)&c);
    *id = c->id;
    return 0;
}

int ImgFw_FreeEnumeration(ImgFwContext *ctx, ImgFwEnumeration *e)
{
    (void)ctx;
    free(e);
    return 0;
}

/* ---- shared facilities ---- */

static int put_digits(char *buf, int n, int value)
{
    // Zero and negative values add no digit at all.
    if (value <= 0)
        return n;
    char tmp[16];
    int k = 0;
    while (value > 0 && k < 15) {
        // The digits come out lowest first, so they are collected here and copied in reverse
        // below.
        tmp[k++] = (char)('0' + value % 10);
        value /= 10;
    }
    while (k > 0 && n < 40)
        buf[n++] = tmp[--k];
    return n;
}

int ImgFw_FormatVersion(int major, int minor, int build, const char *suffix, char *dst, int size)
{
    if (!dst || !suffix)
        return 2;
    char buf[64];
    int n = put_digits(buf, 0, major);
    n = put_digits(buf, n, minor);
    n = put_digits(buf, n, build);
    size_t sl = strlen(suffix);
    // At most 63 characters are kept, leaving one byte of buf for the terminator.
    if (sl > (size_t)(63 - n))
        sl = (size_t)(63 - n);
    memcpy(buf + n, suffix, sl);
    n += (int)sl;
    buf[n] = 0;
    if (n < size) {
        memcpy(dst, buf, (size_t)n + 1);
    } else if (size <= 1) {
        if (size == 1)
            dst[0] = 0;
        /* a size of 0 leaves no room even for the terminator */
    } else {
        // Text too long for dst is cut but still terminated: a size of 5 keeps 4 characters.
        memcpy(dst, buf, (size_t)size - 1);
        dst[size - 1] = 0;
    }
    return 0;
}

int ImgFw_GetVersion(int *major, int *minor, int *build, char *dst, int size)
{
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (build) *build = 4;
    if (dst)
        ImgFw_FormatVersion(1, 0, 4, "10262005", dst, size);
    return 0;
}

int ImgFw_BitsPerPixel(uint32_t format)
{
    return format == 5 || format == 6 ? 16 : 24;
}

int ImgFw_BytesPerPixel(uint32_t format)
{
    return format == 5 || format == 6 ? 2 : 3;
}

int ImgFw_CopyWord(const void *src, void *dst)
{
    if (!src || !dst)
        return 2;
    memcpy(dst, src, 4);
    return 0;
}

int ImgFw_Stub(void)
{
    return 0;
}

ImgPoint *ImgPoint_Set(ImgPoint *p, int32_t x, int32_t y)
{
    if (p) {
        p->x = x;
        p->y = y;
    }
    return p;
}

void ImgPoint_Offset(ImgPoint *p, int32_t dx, int32_t dy)
{
    if (p) {
        p->x += dx;
        p->y += dy;
    }
}

int ImgPoint_Equals(const ImgPoint *p, int32_t x, int32_t y)
{
    return p && p->x == x && p->y == y;
}

// A null source stores -1, -1, the same mark for no point that the rectangle helpers use.
void ImgPoint_Copy(ImgPoint *dst, const ImgPoint *src)
{
    if (!dst)
        return;
    if (src)
        *dst = *src;
    else
        dst->x = dst->y = -1;
}

void ImgRect_Set(ImgRect *r, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (r) {
        r->left = left;
        r->top = top;
        r->right = right;
        r->bottom = bottom;
    }
}

// The right and bottom edges are outside: a rectangle from 0 to 10 contains 9 but not 10.
int ImgRect_Contains(const ImgRect *r, int32_t x, int32_t y)
{
    return r && r->left <= x && x < r->right && r->top <= y && y < r->bottom;
}

void ImgRect_Offset(ImgRect *r, int32_t dx, int32_t dy)
{
    if (r) {
        r->left += dx;
        r->right += dx;
        r->top += dy;
        r->bottom += dy;
    }
}

// A null rectangle counts as empty, and so does one with its edges reversed.
int ImgRect_IsEmpty(const ImgRect *r)
{
    return !r || r->left >= r->right || r->top >= r->bottom;
}

int32_t ImgRect_Width(const ImgRect *r)
{
    return r ? r->right - r->left : 0;
}

int32_t ImgRect_Height(const ImgRect *r)
{
    return r ? r->bottom - r->top : 0;
}

void ImgRect_Size(ImgPoint *out, const ImgRect *r)
{
    ImgPoint_Set(out, ImgRect_Width(r), ImgRect_Height(r));
}

void ImgRect_BottomRight(ImgPoint *out, const ImgRect *r)
{
    if (r)
        ImgPoint_Set(out, r->right, r->bottom);
    else
        ImgPoint_Set(out, -1, -1);
}

void ImgRect_Center(ImgPoint *out, const ImgRect *r)
{
    if (r)
        ImgPoint_Set(out, (r->left + r->right) >> 1, (r->top + r->bottom) >> 1);
    else
        ImgPoint_Set(out, -1, -1);
}

// Stricter than ImgRect_IsEmpty: 5, 5, 5, 5 is empty but not zero, and null is not zero.
int ImgRect_IsZero(const ImgRect *r)
{
    return r && !r->left && !r->top && !r->right && !r->bottom;
}

void ImgRect_Clear(ImgRect *r)
{
    ImgRect_Set(r, 0, 0, 0, 0);
}

void ImgRect_Inflate(ImgRect *r, int32_t dl, int32_t dt, int32_t dr, int32_t db)
{
    if (r) {
        r->left -= dl;
        r->top -= dt;
        r->right += dr;
        r->bottom += db;
    }
}

void ImgRect_Normalize(ImgRect *r)
{
    if (!r)
        return;
    if (r->left > r->right) {
        int32_t t = r->left;
        r->left = r->right;
        r->right = t;
    }
    if (r->top > r->bottom) {
        int32_t t = r->top;
        r->top = r->bottom;
        r->bottom = t;
    }
}

static int32_t mx(int32_t a, int32_t b) { return a > b ? a : b; }
static int32_t mn(int32_t a, int32_t b) { return a < b ? a : b; }

int ImgRect_Intersect(ImgRect *out, const ImgRect *a, const ImgRect *b)
{
    if (!out || !a || !b)
        return 0;
    // Built in a local, so out may be the same rectangle as a or b. Rectangles that merely touch,
    // 0 to 10 and 10 to 20, give an empty result and return 0.
    ImgRect r = {mx(a->left, b->left), mx(a->top, b->top), mn(a->right, b->right), mn(a->bottom, b->bottom)};
    if (ImgRect_IsEmpty(&r)) {
        ImgRect_Clear(out);
        return 0;
    }
    *out = r;
    return 1;
}

// The bounding box of both. Empty operands are not left out: 0, 0, 0, 0 with 5, 5, 9, 9 gives 0,
// 0, 9, 9.
int ImgRect_Union(ImgRect *out, const ImgRect *a, const ImgRect *b)
{
    if (!out || !a || !b)
        return 0;
    ImgRect r = {mn(a->left, b->left), mn(a->top, b->top), mx(a->right, b->right), mx(a->bottom, b->bottom)};
    if (ImgRect_IsEmpty(&r)) {
        ImgRect_Clear(out);
        return 0;
    }
    *out = r;
    return 1;
}

// Centres r in the bounds, shrinking it with its proportions if it is too large and never
// enlarging it. Only the size of r matters, not its old position. *scale is in thousandths, 1000
// meaning unchanged.
int ImgRect_FitAspect(const ImgRect *bounds, ImgRect *r, int32_t *scale)
{
    if (!bounds || !r || ImgRect_IsEmpty(bounds) || ImgRect_IsEmpty(r))
        return 2;
    int32_t bw = ImgRect_Width(bounds), bh = ImgRect_Height(bounds), w = ImgRect_Width(r), h = ImgRect_Height(r);
    int32_t s;
    if (w <= bw && h <= bh) {
        r->left = bounds->left + ((bw - w) >> 1);
        r->right = r->left + w;
        r->top = bounds->top + ((bh - h) >> 1);
        r->bottom = r->top + h;
        s = 1000;
    } else {
        // The smaller ratio decides, so both sides fit. For 400 x 200 in 100 x 100, sx is 250 and
        // sy is 500: the full width is used and the scale is 250.
        int32_t sx = (int32_t)((int64_t)bw * 1000 / w), sy = (int32_t)((int64_t)bh * 1000 / h);
        if (sy < sx) {
            r->top = bounds->top;
            r->bottom = bounds->top + bh;
            int64_t W = (int64_t)w * sy;
            r->left = bounds->left + (int32_t)((bw - W / 1000 + 1) >> 1);
            r->right = r->left + (int32_t)((W / 500 + 1) >> 1);
            s = sy;
        } else {
            r->left = bounds->left;
            r->right = bounds->left + bw;
            int64_t Hh = (int64_t)h * sx;
            // In that example Hh is 50000, so top is (100 - 50 + 1) >> 1 = 25 and the height is
            // (100 + 1) >> 1 = 50. Dividing by 500, adding 1 and halving rounds the height to the
            // nearest pixel.
            r->top = bounds->top + (int32_t)((bh - Hh / 1000 + 1) >> 1);
            r->bottom = r->top + (int32_t)((Hh / 500 + 1) >> 1);
            s = sx;
        }
    }
    if (scale)
        *scale = s;
    return 0;
}
