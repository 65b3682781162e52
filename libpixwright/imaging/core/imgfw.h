/* The imaging framework: a context that registers component classes by 32-bit identifier and
 * creates components from them, keyed properties, the framework's result codes, the growable
 * array both tables are built on, and the shared rectangle and point helpers. */
#ifndef PIXWRIGHT_IMGFW_H
#define PIXWRIGHT_IMGFW_H

#include <stdint.h>

/* Gives C-style access to a growable array, component classes, keyed properties and integer
   geometry. A context made by ImgFw_CreateContext is handed to the class, component, property and
   enumeration calls, and a factory registered under an identifier receives a context as well.
   Creation calls return an int and deliver the new object through an out pointer, so the returned
   code has to be looked at before the object is used. Arrays, enumerations, rectangles and points
   are open records, while the context stays opaque. */
enum {
    IMG_FW_BAD_ARGUMENT = 0x2000002,
    IMG_FW_REPLACE_FAILED = 0x2000003,
    IMG_FW_NO_MEMORY = 0x2000004,
    IMG_FW_BUFFER_TOO_SMALL = 0x2000009,
    IMG_FW_NO_PROPERTY = 0x2040001,
    IMG_FW_CLASS_TAKEN = 0x2040002,
    IMG_FW_CLASS_UNKNOWN = 0x2040003,
    IMG_FW_ENUM_INVALID = 0x2040004,
    IMG_FW_ENUM_RANGE = 0x2040005,
    IMG_FW_ENUM_END = 0x2040006,
    IMG_FW_FOREIGN = 0x2000001,

    /* The keys have their top bit set and do not fit a positive 32-bit int, hence the casts.
       0x80000001 is held as -2147483647 and turns back into 0x80000001 when passed as a uint32_t
       key. */
    IMG_PROP_ENGINE_STATE = (int)0x90800001u,
    IMG_PROP_DOCUMENT = (int)0x90800000u,
    IMG_PROP_OPTION = (int)0x80000001u,
};

/* Elements are untyped: data is a void pointer and elementSize gives the size of one element in
   bytes, so the compiler cannot catch an element of the wrong type. */
typedef struct ImgArray {
    void *data;
    int32_t capacity;
    /* This is an index, not a count: a last of 4 means five elements, and adding one to -1 gives
       the empty count of 0. */
    int32_t last;               /* -1 when empty */
    int32_t elementSize;
    void *owner;
} ImgArray;

int ImgArray_Create(int32_t elementSize, void *owner, ImgArray **out);
int ImgArray_Destroy(ImgArray *a);
int ImgArray_Clear(ImgArray *a);
int ImgArray_Reserve(ImgArray *a, int32_t n);
int ImgArray_EnsureRoom(ImgArray *a, int32_t n);
int ImgArray_Compact(ImgArray *a);
int ImgArray_Append(ImgArray *a, const void *element, int32_t *index);
int ImgArray_Insert(ImgArray *a, int32_t index, const void *element);
int ImgArray_Remove(ImgArray *a, int32_t index, int32_t n);
int ImgArray_Move(ImgArray *a, int32_t from, int32_t to, int *moved);
int ImgArray_Swap(ImgArray *a, int32_t i, int32_t j, int *swapped);
int ImgArray_FindLastDifferent(ImgArray *a, const void *element, int32_t *index);
int ImgArray_IsValidIndex(ImgArray *a, int32_t index, int *flag);
int ImgArray_Count(ImgArray *a, int32_t *count);
int ImgArray_LastIndex(ImgArray *a, int32_t *last);
int ImgArray_At(ImgArray *a, int32_t index, void **element);
int ImgArray_Set(ImgArray *a, int32_t index, const void *element);

/* Code that includes this header can hold a pointer to a context but cannot take its size or reach
   its fields, so contexts have to come from ImgFw_CreateContext. */
typedef struct ImgFwContext ImgFwContext;

/* A component is any record whose first word points to its operation table; the framework calls
 * operations 0 (open), 1 (close), 6 (set display) and 7 (get display). */
typedef int (*ImgFwOperation)(void *component, void *arg);
/* A factory is given the context but not the identifier. One function registered under two
   identifiers cannot tell from its arguments which of them was asked for. */
typedef int (*ImgFwFactory)(ImgFwContext *ctx, void **out);

/* The range and the position of a walk live in this record rather than in the caller's loop, so
   the same record must be passed to each ImgFw_NextClass call and finally to
   ImgFw_FreeEnumeration. */
typedef struct ImgFwEnumeration {
    uint32_t low, high;
    int32_t start, current, end;
    int32_t count;
} ImgFwEnumeration;

int ImgFw_Fold(int raw);
int ImgFw_CreateContext(void *owner, ImgFwContext **out);
int ImgFw_DestroyContext(ImgFwContext *ctx);
int ImgFw_RegisterClass(ImgFwContext *ctx, uint32_t id, ImgFwFactory factory);
int ImgFw_UnregisterClass(ImgFwContext *ctx, uint32_t id);
int ImgFw_IsClassRegistered(ImgFwContext *ctx, uint32_t id, int *flag);
int ImgFw_CreateComponent(ImgFwContext *ctx, uint32_t id, void **out);
int ImgFw_ReplaceComponent(ImgFwContext *ctx, void *old, uint32_t id, void *params, void **out);
int ImgFw_SetProperty(ImgFwContext *ctx, uint32_t key, const void *src, int32_t length);
int ImgFw_GetProperty(ImgFwContext *ctx, uint32_t key, void *dst, int32_t size);
int ImgFw_GetPropertyPointer(ImgFwContext *ctx, uint32_t key, void **out, int32_t size);
int ImgFw_RemoveProperty(ImgFwContext *ctx, uint32_t key);
int ImgFw_EnumerateClasses(ImgFwContext *ctx, uint32_t low, uint32_t high, ImgFwEnumeration **out, int *flag);
int ImgFw_EnumerateAllClasses(ImgFwContext *ctx, ImgFwEnumeration **out, int *flag);
int ImgFw_NextClass(ImgFwContext *ctx, ImgFwEnumeration *e, uint32_t *id);
int ImgFw_FreeEnumeration(ImgFwContext *ctx, ImgFwEnumeration *e);

int ImgFw_FormatVersion(int major, int minor, int build, const char *suffix, char *dst, int size);
int ImgFw_GetVersion(int *major, int *minor, int *build, char *dst, int size);
int ImgFw_BitsPerPixel(uint32_t format);
int ImgFw_BytesPerPixel(uint32_t format);
int ImgFw_CopyWord(const void *src, void *dst);
int ImgFw_Stub(void);

#ifndef PIXWRIGHT_IMGRECT_DEFINED /* the image library's header gives the same record */
#define PIXWRIGHT_IMGRECT_DEFINED
/* Defining the macro along with the record lets both headers be included together; a second
   definition of the struct would not compile. With exclusive edges, {0, 0, 16, 8} is 16 wide and 8
   high, and its last column is x = 15. */
typedef struct ImgRect { int32_t left, top, right, bottom; } ImgRect; /* right and bottom exclusive */
#endif
typedef struct ImgPoint { int32_t x, y; } ImgPoint;

ImgPoint *ImgPoint_Set(ImgPoint *p, int32_t x, int32_t y);
void ImgPoint_Offset(ImgPoint *p, int32_t dx, int32_t dy);
int ImgPoint_Equals(const ImgPoint *p, int32_t x, int32_t y);
void ImgPoint_Copy(ImgPoint *dst, const ImgPoint *src);
void ImgRect_Set(ImgRect *r, int32_t left, int32_t top, int32_t right, int32_t bottom);
int ImgRect_Contains(const ImgRect *r, int32_t x, int32_t y);
void ImgRect_Offset(ImgRect *r, int32_t dx, int32_t dy);
int ImgRect_IsEmpty(const ImgRect *r);
int32_t ImgRect_Width(const ImgRect *r);
int32_t ImgRect_Height(const ImgRect *r);
/* The size comes back in an ImgPoint, so the same record serves for positions and for extents. */
void ImgRect_Size(ImgPoint *out, const ImgRect *r);
void ImgRect_BottomRight(ImgPoint *out, const ImgRect *r);
void ImgRect_Center(ImgPoint *out, const ImgRect *r);
/* Not the same question as emptiness: {5, 5, 5, 5} covers no pixel, yet its fields are not zero. */
int ImgRect_IsZero(const ImgRect *r);
void ImgRect_Clear(ImgRect *r);
void ImgRect_Inflate(ImgRect *r, int32_t dl, int32_t dt, int32_t dr, int32_t db);
void ImgRect_Normalize(ImgRect *r);
int ImgRect_Intersect(ImgRect *out, const ImgRect *a, const ImgRect *b);
int ImgRect_Union(ImgRect *out, const ImgRect *a, const ImgRect *b);
int ImgRect_FitAspect(const ImgRect *bounds, ImgRect *r, int32_t *scale);

#endif
