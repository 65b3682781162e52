// Small routines: table searches, bits, fixed point, packing, the memory reader, names, the
// stream observer, self-destroying objects and the screen list.
#include "pal_util.h"
#include "pal_mem.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

// Binary search over rows of stride bytes, each starting with its key, sorted ascending by that
// key. It compares only with "less than" and tests for equality once at the end, so among equal
// keys the lowest index is returned, and -1 when there is none.
template <typename T>
int findSorted(const void *table, int count, int stride, T key)
{
    if (count <= 0)
        return -1;
    const uint8_t *base = static_cast<const uint8_t *>(table);
    auto at = [&](int i) {
        T v;
        // Copied out bytewise, so rows need not be aligned for T.
        memcpy(&v, base + (size_t)i * stride, sizeof v);
        return v;
    };
    // Start with the largest power of two p not above the count: look at entry p - 1, then
    // continue in the first p entries or the last p, halving the step.
    int p = (int)Pal_highestPowerOfTwo((uint32_t)count);
    // The two windows of p entries may overlap, and together they cover the table because count is
    // below 2p. With {1,3,5,7,9} p is 4: key 9 is above entry 3, so the window starts at 1, moves
    // to 3 with step 2 and to 4 with step 1.
    int lo = at(p - 1) < key ? count - p : 0;
    for (int step = p / 2; step >= 1; step /= 2)
        if (at(lo + step - 1) < key)
            lo += step;
    // A key above all entries ends on the last one, so the equality test is what rejects it.
    return at(lo) == key ? lo : -1;
}

} // namespace

int Table_findUint16(const void *table, int count, int stride, uint16_t key) { return findSorted(table, count, stride, key); }
int Table_findUint32(const void *table, int count, int stride, uint32_t key) { return findSorted(table, count, stride, key); }
int Table_findInt32(const void *table, int count, int stride, int32_t key) { return findSorted(table, count, stride, key); }

// Largest power of two not above v, with 0 giving 1. Comparing with v / 2 keeps p from
// overflowing: for 12 the limit is 6, so p goes 1, 2, 4, 8 and stops.
uint32_t Pal_highestPowerOfTwo(uint32_t v)
{
    if (v == 0)
        return 1;
    uint32_t p = 1;
    while (p <= v / 2)
        p <<= 1;
    return p;
}

// Smallest power of two strictly above v, so 4 gives 8. From 0x80000000 up no such 32-bit value
// exists: p shifts out to 0, which ends the loop and is returned.
uint32_t Pal_powerOfTwoAbove(uint32_t v)
{
    uint32_t p = 1;
    while (p <= v && p != 0)
        p <<= 1;
    return p;
}

// Rounds up: 8 gives 3, while 9 has a floor of 3 and a further bit set, giving 4. The early return
// also keeps 0 away from __builtin_clz, which is undefined for it.
int Pal_log2Ceil(uint32_t v)
{
    if (v <= 1)
        return 0;
    int floorLog = 31 - __builtin_clz(v);
    return floorLog + ((v & (v - 1)) ? 1 : 0);
}

int Pal_popCount(uint32_t v) { return __builtin_popcount(v); }
// __builtin_ctz is undefined for 0, so that case answers 32, one past the last bit index.
int Pal_lowestBitIndex(uint32_t v) { return v ? __builtin_ctz(v) : 32; }

// The 64-bit product keeps the high bits until the shift: 0x18000 * 0x20000 (1.5 * 2.0) gives
// 0x30000. The shift rounds towards minus infinity, and a result too large for 32 bits loses its
// upper part.
int32_t Fixed_mul(int32_t a, int32_t b) { return (int32_t)(((int64_t)a * b) >> 16); }
uint32_t Fixed_mulUnsigned(uint32_t a, uint32_t b) { return (uint32_t)(((uint64_t)a * b) >> 16); }

// Swaps in place; count is in elements, not bytes, and data must be aligned for them.
void Pal_swapBytes16(void *data, size_t count)
{
    uint16_t *p = static_cast<uint16_t *>(data);
    for (size_t i = 0; i < count; i++)
        p[i] = __builtin_bswap16(p[i]);
}

void Pal_swapBytes32(void *data, size_t count)
{
    uint32_t *p = static_cast<uint32_t *>(data);
    for (size_t i = 0; i < count; i++)
        p[i] = __builtin_bswap32(p[i]);
}

namespace {
// One item of a record format: an optional count (default 1) and a letter; the element size,
// or 0 for an unknown letter.
int formatItem(const char *&f, int *count)
{
    *count = 0;
    // Moves f past the item. A written count of 0 also becomes 1. Digits with no letter after them
    // take the terminator as the letter and give size 0; the callers then return at once, as f is
    // already past the string's end.
    while (*f >= '0' && *f <= '9')
        *count = *count * 10 + (*f++ - '0');
    if (!*count)
        *count = 1;
    char letter = *f++;
    return letter == 'c' ? 1 : letter == 's' ? 2 : letter == 'l' ? 4 : 0;
}
} // namespace

// Returns the bytes used, or -1 at an unknown letter, by which time the items before it are
// already stored. "csl" uses 1 + 2 + 4 = 7 bytes. Values are copied as they lie, so they come out
// in the machine's own byte order.
int Pal_unpack(const uint8_t *bytes, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int used = 0;
    for (const char *f = format; *f;) {
        int count;
        int size = formatItem(f, &count);
        if (!size) {
            va_end(ap);
            return -1;
        }
        for (int i = 0; i < count; i++) {
            void *dst = va_arg(ap, void *);
            memcpy(dst, bytes + used, size);
            used += size;
        }
    }
    va_end(ap);
    return used;
}

// Returns the bytes written, or -1 at an unknown letter. The caller provides the room, as no size
// is passed. "c2sl" takes four values and writes 1 + 2 + 2 + 4 = 9 bytes.
int Pal_pack(uint8_t *bytes, const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    int used = 0;
    for (const char *f = format; *f;) {
        bool fromArray = *f == '*';
        if (fromArray)
            f++;
        int count;
        int size = formatItem(f, &count);
        if (!size) {
            va_end(ap);
            return -1;
        }
        const void *array = nullptr;
        if (fromArray) {
            // The count argument replaces the one parsed from the format, and it comes before the
            // array in the argument list.
            count = va_arg(ap, int);
            array = va_arg(ap, const void *);
        }
        for (int i = 0; i < count; i++) {
            uint32_t v;
            // Single values are all fetched as 32 bits, since smaller integers are widened when
            // passed through "..."; only the low size bytes are written.
            if (!fromArray)
                v = va_arg(ap, uint32_t);
            else if (size == 1)
                v = static_cast<const uint8_t *>(array)[i];
            else if (size == 2)
                v = static_cast<const uint16_t *>(array)[i];
            else
                v = static_cast<const uint32_t *>(array)[i];
            // Shifting rather than copying makes the output the same on any machine: 0x2233 is
            // written as 33, 22.
            for (int b = 0; b < size; b++)
                bytes[used++] = (uint8_t)(v >> (8 * b));
        }
    }
    va_end(ap);
    return used;
}

// The reader only borrows data, which must outlive it.
void MemReader_init(MemReader *r, const void *data, size_t size)
{
    r->data = static_cast<const uint8_t *>(data);
    r->position = 0;
    r->size = size;
}

size_t MemReader_tell(const MemReader *r) { return r->position; }

int MemReader_seek(MemReader *r, long offset, int origin)
{
    long target;
    switch (origin) {
    case 0: target = offset; break;
    case 1: target = (long)r->position + offset; break;
    case 2: target = (long)r->size; break;
    default: abort(); /* a caller's error */
    }
    // The end itself is a valid position. Refusing anything outside 0 to size keeps position <=
    // size, which MemReader_read depends on; a refused seek leaves the position alone.
    if (target < 0 || (size_t)target > r->size)
        return MEMREADER_BEYOND_END;
    r->position = (size_t)target;
    return 0;
}

int MemReader_read(MemReader *r, void *out, size_t n)
{
    // Comparing n with what is left avoids an overflow in position + n. The read is all or
    // nothing: with 3 bytes left, asking for 4 copies nothing and does not move.
    if (r->size - r->position < n)
        return MEMREADER_BEYOND_END;
    memcpy(out, r->data + r->position, n);
    r->position += n;
    return 0;
}

// Months count from 0, so 0 is January and 12 gives null.
const char *Pal_monthName(int month)
{
    static const char *const names[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
    return month >= 0 && month < 12 ? names[month] : nullptr;
}

const char *Pal_monthAbbrev(int month)
{
    static const char *const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    return month >= 0 && month < 12 ? names[month] : nullptr;
}

const char16_t *Pal_unknownErrorFormat(void)
{
    return u"Unknown error (%1,%2,%3)";
}

void Pal_abortIf(int failed)
{
    if (failed)
        abort();
}

// ---- stream observer --------------------------------------------------------------------
int Engine_setStreamObserver(Engine_Context *ctx, StreamObs_EventFn event, StreamObs_StartFn start,
                             StreamObs_DataFn data, StreamObs_ConsumeFn consume, StreamObs_SeekFn seek,
                             StreamObs_CloseFn close, void *user)
{
    Pal_EngineBase *base = Pal_engineBase(ctx);
    // The record is made on first use and overwritten by later calls, so there is one observer per
    // context. 1 means out of memory.
    if (!base->streamObserver) {
        base->streamObserver = static_cast<Pal_StreamObserver *>(Pal_Mem_calloc(1, sizeof(Pal_StreamObserver)));
        if (!base->streamObserver)
            return 1;
    }
    *base->streamObserver = Pal_StreamObserver{event, start, data, consume, seek, close, user};
    return 0;
}

void Engine_clearStreamObserver(Engine_Context *ctx)
{
    Pal_EngineBase *base = Pal_engineBase(ctx);
    if (!base->streamObserver)
        return;
    // The observer owns user, so it must be a Pal_Mem block or null.
    Pal_Mem_free(base->streamObserver->user);
    Pal_Mem_free(base->streamObserver);
    base->streamObserver = nullptr;
}

namespace {
// Gives null for a null context or no observer. The StreamObs_ calls below then return 0, as they
// do when the one hook they need is null; otherwise they pass on the hook's result.
Pal_StreamObserver *observer(Engine_Context *ctx) { return ctx ? Pal_engineBase(ctx)->streamObserver : nullptr; }
} // namespace

int StreamObs_start(Engine_Context *ctx, void *stream)
{
    Pal_StreamObserver *o = observer(ctx);
    return o && o->start ? o->start(o->user, stream) : 0;
}
int StreamObs_data(Engine_Context *ctx, void *stream, const void *data, size_t length)
{
    Pal_StreamObserver *o = observer(ctx);
    return o && o->data ? o->data(o->user, stream, data, length) : 0;
}
int StreamObs_consume(Engine_Context *ctx, void *stream, size_t length)
{
    Pal_StreamObserver *o = observer(ctx);
    return o && o->consume ? o->consume(o->user, stream, length) : 0;
}
int StreamObs_seek(Engine_Context *ctx, void *stream, long offset)
{
    Pal_StreamObserver *o = observer(ctx);
    return o && o->seek ? o->seek(o->user, stream, offset) : 0;
}
int StreamObs_close(Engine_Context *ctx, void *stream)
{
    Pal_StreamObserver *o = observer(ctx);
    return o && o->close ? o->close(o->user, stream) : 0;
}
int StreamObs_event(Engine_Context *ctx, void *stream, int event)
{
    Pal_StreamObserver *o = observer(ctx);
    return o && o->event ? o->event(o->user, stream, event) : 0;
}

// ---- objects ----------------------------------------------------------------------------
void Pal_destroyAndClear(void **object)
{
    if (!object || !*object)
        return;
    // The first word is read by memcpy because the object's real type is unknown here. The routine
    // may release what the object holds but not the object itself, which is freed just after; a
    // null routine is skipped.
    Pal_DestroyFn destroy;
    memcpy(&destroy, *object, sizeof destroy);
    if (destroy)
        destroy(*object);
    Pal_Mem_free(*object);
    *object = nullptr;
}

namespace {
void copyableDestroy(void *) {}
// A flat copy of all seven words, both routines included, so the copy can be copied and destroyed
// in turn. Pointers kept in the other words end up shared.
void *copyableCopy(const void *object)
{
    void *copy = Pal_Mem_malloc(PAL_COPYABLE_SIZE);
    if (copy)
        memcpy(copy, object, PAL_COPYABLE_SIZE);
    return copy;
}
} // namespace

// Word 0 holds the destroy routine, where Pal_destroyAndClear looks for it, and word 1 the copy
// routine; the other five start as zero.
void *Pal_newCopyable(void)
{
    void **obj = static_cast<void **>(Pal_Mem_calloc(1, PAL_COPYABLE_SIZE));
    if (!obj)
        return nullptr;
    Pal_DestroyFn destroy = copyableDestroy;
    Pal_CopyFn copy = copyableCopy;
    memcpy(&obj[0], &destroy, sizeof destroy);
    memcpy(&obj[1], &copy, sizeof copy);
    return obj;
}

// ---- screens ----------------------------------------------------------------------------
struct Pal_ScreenList {
    // Slots in use, at most capacity.
    int count;
    int capacity;
    void **screens; /* index in the list = the screen's index */
};

int Engine_addScreen(Engine_Context *ctx, void *screen)
{
    if (!ctx)
        return PAL_NULL_CONTEXT;
    Pal_EngineBase *base = Pal_engineBase(ctx);
    if (!base->screens) {
        base->screens = static_cast<Pal_ScreenList *>(Pal_Mem_calloc(1, sizeof(Pal_ScreenList)));
        if (!base->screens)
            return 1;
    }
    Pal_ScreenList *l = base->screens;
    // A screen already listed is taken out first and so moves to the end, and those after it drop
    // one index: a, b, d with a added again becomes b, d, a. The freed slot means this case never
    // has to grow the array.
    for (int i = 0; i < l->count; i++) {
        if (l->screens[i] == screen) {
            memmove(l->screens + i, l->screens + i + 1, (l->count - i - 1) * sizeof(void *));
            l->count--;
            break;
        }
    }
    if (l->count == l->capacity) {
        int cap = l->capacity ? l->capacity * 2 : 4;
        void **grown = static_cast<void **>(Pal_Mem_realloc(l->screens, cap * sizeof(void *)));
        // The old array is still in place here, so the list stays usable after a failed growth.
        if (!grown)
            return 1;
        l->screens = grown;
        l->capacity = cap;
    }
    l->screens[l->count++] = screen;
    return 0;
}

void *Engine_getScreen(Engine_Context *ctx, int index)
{
    Pal_ScreenList *l = ctx ? Pal_engineBase(ctx)->screens : nullptr;
    return l && index >= 0 && index < l->count ? l->screens[index] : nullptr;
}

int Engine_getScreenCount(Engine_Context *ctx)
{
    Pal_ScreenList *l = ctx ? Pal_engineBase(ctx)->screens : nullptr;
    return l ? l->count : 0;
}

int Engine_getScreenIndex(Engine_Context *ctx, void *screen)
{
    Pal_ScreenList *l = ctx ? Pal_engineBase(ctx)->screens : nullptr;
    for (int i = 0; l && i < l->count; i++)
        if (l->screens[i] == screen)
            return i;
    return -1;
}

// Frees the array before the record that points to it, but not the screens themselves. Clearing
// the pointer lets Engine_addScreen start a new list.
void Engine_freeScreenList(Engine_Context *ctx)
{
    if (!ctx || !Pal_engineBase(ctx)->screens)
        return;
    Pal_Mem_free(Pal_engineBase(ctx)->screens->screens);
    Pal_Mem_free(Pal_engineBase(ctx)->screens);
    Pal_engineBase(ctx)->screens = nullptr;
}
