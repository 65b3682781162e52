/*
 * Checks a small component framework: a registry of classes created through factories, properties
 * stored by id, a growable array, and version and rectangle helpers. A fake component records what
 * the framework calls on it through its table of operations, so the tests can see opening, closing
 * and the handover of state. The steps within a test build on each other: later expectations rely
 * on the classes, properties or elements left by earlier ones.
 */
#include "imgfw.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

struct Comp {
    // Stays the first member: the framework receives only a void pointer from the factory and
    // reaches the operations through it.
    ImgFwOperation *ops;
    int opened = 0, closed = 0, display = 0;
};

int g_closes = 0;
int op_open(void *c, void *) { ((Comp *)c)->opened = 1; return 0; }
int op_open_fail(void *, void *) { return 5; }
// Closing also deletes the component, so its pointer must not be used afterwards.
int op_close(void *c, void *) { ++g_closes; delete (Comp *)c; return 0; }
int op_set_display(void *c, void *d) { ((Comp *)c)->display = *(int *)d; return 0; }
// Adds 1000 so that a value passed from one component to another can be told from one that was
// merely copied.
int op_get_display(void *c, void *d) { *(int *)d = ((Comp *)c)->display + 1000; return 0; }
// The position in the table selects the operation: 0 opens, 1 closes, 6 sets the display and 7
// reads it. Null entries are operations the component lacks.
ImgFwOperation g_ops[8] = {op_open, op_close, nullptr, nullptr, nullptr, nullptr, op_set_display, op_get_display};
ImgFwOperation g_badOps[8] = {op_open_fail, op_close};

int factory(ImgFwContext *, void **out) { Comp *c = new Comp(); c->ops = g_ops; *out = c; return 0; }
int badFactory(ImgFwContext *, void **out) { Comp *c = new Comp(); c->ops = g_badOps; *out = c; return 0; }
// Fails without writing out, with a code from the engine's range that the framework has to fold
// into its own.
int engineFailFactory(ImgFwContext *, void **) { return 0x42007; }

TEST(ImgFw, ClassRegistryOrderAndCreation)
{
    ImgFwContext *ctx = nullptr;
    ASSERT_EQ(ImgFw_CreateContext(nullptr, &ctx), 0);
    EXPECT_EQ(ImgFw_RegisterClass(ctx, 0x90840301u, factory), 0);
    EXPECT_EQ(ImgFw_RegisterClass(ctx, 0x90840300u, factory), 0);
    EXPECT_EQ(ImgFw_RegisterClass(ctx, 0x00000005u, engineFailFactory), 0);
    // A class id can be registered only once; a second factory does not replace the first.
    EXPECT_EQ(ImgFw_RegisterClass(ctx, 0x90840300u, badFactory), 0x2040002);
    ImgFwEnumeration *e = nullptr;
    int any = 0;
    ASSERT_EQ(ImgFw_EnumerateAllClasses(ctx, &e, &any), 0);
    EXPECT_EQ(any, 1);
    std::vector<uint32_t> ids;
    uint32_t id;
    while (ImgFw_NextClass(ctx, e, &id) == 0)
        ids.push_back(id);
    // Ids come out in ascending order, not in the order of registration.
    EXPECT_EQ(ids, (std::vector<uint32_t>{5, 0x90840300u, 0x90840301u}));
    EXPECT_EQ(ImgFw_NextClass(ctx, e, &id), 0x2040006);
    ImgFw_FreeEnumeration(ctx, e);
    // Both ends of the range are included, so equal bounds select exactly one class.
    ASSERT_EQ(ImgFw_EnumerateClasses(ctx, 0x90840300u, 0x90840300u, &e, &any), 0);
    EXPECT_EQ(ImgFw_NextClass(ctx, e, &id), 0);
    EXPECT_EQ(id, 0x90840300u);
    // Changing the registry makes an open enumeration stale: the next step reports 0x2040004 and
    // not the end code 0x2040006.
    ImgFw_RegisterClass(ctx, 0x7, factory);
    EXPECT_EQ(ImgFw_NextClass(ctx, e, &id), 0x2040004);
    ImgFw_FreeEnumeration(ctx, e);
    EXPECT_EQ(ImgFw_EnumerateClasses(ctx, 9, 8, &e, &any), 0x2000002);

    void *c = nullptr;
    EXPECT_EQ(ImgFw_CreateComponent(ctx, 0x12345, &c), 0x2040003);
    // The factory's 0x42007 arrives folded to 0x2000001.
    EXPECT_EQ(ImgFw_CreateComponent(ctx, 5, &c), 0x2000001);
    ASSERT_EQ(ImgFw_CreateComponent(ctx, 0x90840300u, &c), 0);
    ((Comp *)c)->display = 7;
    void *n = nullptr;
    int param = 1;
    g_closes = 0;
    // Replacing reads the display from the old component, sets it on the new one and closes the
    // old: 7 + 1000 gives 1007 and one close.
    ASSERT_EQ(ImgFw_ReplaceComponent(ctx, c, 0x90840301u, &param, &n), 0);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(((Comp *)n)->display, 1007);
    EXPECT_EQ(((Comp *)n)->opened, 1);
    // The id has to be removed first, since registering it twice is refused.
    ImgFw_UnregisterClass(ctx, 0x90840300u);
    ImgFw_RegisterClass(ctx, 0x90840300u, badFactory);
    void *m = nullptr;
    EXPECT_EQ(ImgFw_ReplaceComponent(ctx, n, 0x90840300u, &param, &m), 0x2000003);
    EXPECT_EQ(m, nullptr);
    // The failed replacement left n alive, so the test closes it itself.
    op_close(n, nullptr);
    int flag = 0;
    EXPECT_EQ(ImgFw_IsClassRegistered(ctx, 0x90840301u, &flag), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(ImgFw_UnregisterClass(ctx, 0x90840399u), 0x2040003);
    EXPECT_EQ(ImgFw_RegisterClass(nullptr, 1, factory), 2);
    ImgFw_DestroyContext(ctx);
}

TEST(ImgFw, Properties)
{
    ImgFwContext *ctx = nullptr;
    ASSERT_EQ(ImgFw_CreateContext(nullptr, &ctx), 0);
    uint32_t four = 0xAABBCCDD;
    uint64_t eight = 0x1122334455667788ull;
    EXPECT_EQ(ImgFw_SetProperty(ctx, 0x80000001u, &four, 0), 0x2000002);
    EXPECT_EQ(ImgFw_SetProperty(nullptr, 1, &four, 4), 2);
    ASSERT_EQ(ImgFw_SetProperty(ctx, 0x80000001u, &four, 4), 0);
    uint16_t small = 0;
    // A buffer shorter than the stored value is refused and stays untouched, with no partial copy.
    EXPECT_EQ(ImgFw_GetProperty(ctx, 0x80000001u, &small, 2), 0x2000009);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(ImgFw_GetProperty(ctx, 0x999, &four, 4), 0x2040001);
    ASSERT_EQ(ImgFw_SetProperty(ctx, 7, &eight, 8), 0);
    ASSERT_EQ(ImgFw_SetProperty(ctx, 7, &four, 4), 0);   // the 8-byte entry is reused and keeps its length
    uint8_t out[8];
    EXPECT_EQ(ImgFw_GetProperty(ctx, 7, out, 4), 0x2000009);
    // The entry still counts as 8 bytes, though only the first 4 were rewritten.
    EXPECT_EQ(ImgFw_GetProperty(ctx, 7, out, 8), 0);
    EXPECT_EQ(memcmp(out, &four, 4), 0);
    void *p = nullptr;
    // A wrong length is not an error here: the call succeeds and the null pointer is the only
    // sign.
    EXPECT_EQ(ImgFw_GetPropertyPointer(ctx, 7, &p, 4), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ImgFw_GetPropertyPointer(ctx, 7, &p, 8), 0);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(ImgFw_RemoveProperty(ctx, 7), 0);
    EXPECT_EQ(ImgFw_RemoveProperty(ctx, 7), 0x2040001);
    ImgFw_DestroyContext(ctx);
}

TEST(ImgFw, ArrayGrowthAndEditing)
{
    ImgArray *a = nullptr;
    EXPECT_EQ(ImgArray_Create(6, nullptr, &a), 2);
    ASSERT_EQ(ImgArray_Create(4, nullptr, &a), 0);
    for (int32_t i = 0; i < 64; ++i)
        ImgArray_Append(a, &i, nullptr);
    EXPECT_EQ(a->capacity, 64);
    int32_t v = 64, idx;
    ImgArray_Append(a, &v, &idx);
    EXPECT_EQ(idx, 64);
    // The 65th element no longer fits in 64, so the array grows to 384.
    EXPECT_EQ(a->capacity, 384);
    for (v = 65; v < 1024; ++v)
        ImgArray_Append(a, &v, nullptr);
    EXPECT_EQ(a->capacity, 1024);
    // v left the loop as 1024, so this is element 1025, and the full array doubles to 2048.
    ImgArray_Append(a, &v, nullptr);
    EXPECT_EQ(a->capacity, 2048);
    // Elements 1020 to 1029 would pass the end at 1025, so nothing is removed. Removing the first
    // 1020 then leaves 1020 to 1024.
    EXPECT_EQ(ImgArray_Remove(a, 1020, 10), 2);
    EXPECT_EQ(ImgArray_Remove(a, 0, 1020), 0);
    int32_t count;
    ImgArray_Count(a, &count);
    EXPECT_EQ(count, 5);
    int32_t first = -1;
    void *e;
    ImgArray_At(a, 0, &e);
    memcpy(&first, e, 4);
    EXPECT_EQ(first, 1020);
    int32_t x = 99;
    ASSERT_EQ(ImgArray_Insert(a, 1, &x), 0);
    ImgArray_At(a, 1, &e);
    EXPECT_EQ(*(int32_t *)e, 99);
    ImgArray_At(a, 50, &e);
    EXPECT_EQ(e, nullptr);
    ImgArray_Compact(a);
    // Six elements remain after the insertion, and compacting rounds the capacity up to 8.
    EXPECT_EQ(a->capacity, 8);
    ImgArray_Destroy(a);
}

TEST(ImgFw, VersionAndRectangles)
{
    char buf[64];
    // A size of 5 leaves room for four characters and the terminating zero; the text is cut, not
    // refused.
    ImgFw_FormatVersion(1, 1, 0, "26_11282005", buf, 5);
    EXPECT_STREQ(buf, "1126");
    ImgFw_FormatVersion(1, 1, 0, "26_11282005", buf, 64);
    EXPECT_STREQ(buf, "1126_11282005");
    ImgFw_GetVersion(nullptr, nullptr, nullptr, buf, 64);
    EXPECT_STREQ(buf, "1410262005");
    // 0x40002 gains the 0x2000000 bit, the engine's 0x42007 maps to a general code, and a code
    // already folded passes unchanged.
    EXPECT_EQ(ImgFw_Fold(0x40002), 0x2040002);
    EXPECT_EQ(ImgFw_Fold(0x42007), 0x2000001);
    EXPECT_EQ(ImgFw_Fold(0x2000004), 0x2000004);

    // Fitting 200 x 100 into 100 x 100 halves it to 100 x 50, centred from 25 to 75; scale is in
    // thousandths, hence 500.
    ImgRect bounds = {0, 0, 100, 100}, r = {0, 0, 200, 100};
    int32_t scale = 0;
    ASSERT_EQ(ImgRect_FitAspect(&bounds, &r, &scale), 0);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 100);
    EXPECT_EQ(r.top, 25);
    EXPECT_EQ(r.bottom, 75);
    EXPECT_EQ(scale, 500);
    // The rectangles share only the edge at x = 10, which is no area: the result is 0, and out,
    // preset to ones, is zeroed.
    ImgRect a = {0, 0, 10, 10}, b = {10, 0, 20, 10}, out = {1, 1, 1, 1};
    EXPECT_EQ(ImgRect_Intersect(&out, &a, &b), 0);
    EXPECT_EQ(ImgRect_IsZero(&out), 1);
    EXPECT_EQ(ImgRect_Union(&out, &a, &b), 1);
    EXPECT_EQ(out.right, 20);
    ImgPoint p;
    ImgRect_Center(&p, nullptr);
    EXPECT_EQ(p.x, -1);
    EXPECT_EQ(ImgRect_IsEmpty(nullptr), 1);
}

} // namespace
