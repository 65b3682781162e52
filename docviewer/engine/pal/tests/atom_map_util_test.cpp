// Atom table, ordered map and the small utility routines.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>

#include "atom.h"
#include "map.h"
#include "pal_mem.h"
#include "pal_test_support.h"
#include "pal_util.h"
#include "ustring.h"

// A built-in list may hold a few names out of order to keep their ids (HTML's "hollosection"
// sits between "embed" and "fieldset"): every name is still found under its list position,
// and an added name does not shadow one of them.
TEST(PalAtom, NamesOutOfOrderInTheBuiltInListAreFound)
{
    // Each name ends in a zero and an empty name ends the list; the literal's own terminator
    // supplies that last zero.
    static const char names[] = "body\0embed\0hollofh\0hollosection\0hollowidget\0fieldset\0font\0head\0"
                                "html\0p\0";
    const char16_t *each[] = {u"body", u"embed", u"hollofh", u"hollosection", u"hollowidget",
                              u"fieldset", u"font", u"head", u"html", u"p"};
    Atom_Table *t = Atom_createTable(names);
    ASSERT_NE(t, nullptr);
    // Ids are list positions counted from 1, which leaves 0 free to mean "not found".
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(Atom_lookup(t, each[i]), i + 1) << i;
    EXPECT_EQ(Atom_lookup(t, u"HolloSection"), 4);
    EXPECT_EQ(Atom_addZ(t, u"hollosection"), 4) << "found, not added again";
    // "hollow" is a prefix of a built-in name but a new atom, so it takes the next id after the
    // ten built-in ones.
    EXPECT_EQ(Atom_addZ(t, u"hollow"), 11);
    EXPECT_EQ(Atom_lookup(t, u"hollowidget"), 5);
    const char *s8 = nullptr;
    const char16_t *s16 = nullptr;
    size_t len = 0;
    Atom_getName(t, 4, &s8, &s16, &len);
    EXPECT_STREQ(s8, "hollosection");
    Atom_destroyTable(t);
}

TEST(PalAtom, StaticAndAddedNamesShareOneIndex)
{
    static const char names[] = "a\0b\0div\0span\0";
    Atom_Table *t = Atom_createTable(names);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(Atom_lookup(t, u"a"), 1);
    EXPECT_EQ(Atom_lookup(t, u"b"), 2);
    EXPECT_EQ(Atom_lookup(t, u"DIV"), 3) << "case-insensitive";
    EXPECT_EQ(Atom_add(t, u"Div", 3), 3) << "nothing added";
    EXPECT_EQ(Atom_lookup(t, u"di"), 0);
    // Only the first 3 characters count, so "divx" is looked up as "div".
    EXPECT_EQ(Atom_lookupN(t, u"divx", 3), 3);
    EXPECT_EQ(Atom_lookupN(t, u"divx", 2), 0) << "'di' is not an atom";
    int di = Atom_addZ(t, u"di");
    // The four built-in names hold 1 to 4. "di" sorts before "div", yet the ids already given out
    // must not move.
    EXPECT_EQ(di, 5);
    EXPECT_EQ(Atom_lookupN(t, u"divx", 2), di);
    int table = Atom_addZ(t, u"Table");
    EXPECT_EQ(table, 6);
    EXPECT_EQ(Atom_lookup(t, u"TABLE"), 6);
    EXPECT_EQ(Atom_lookup(t, u"span"), 4) << "static ids unchanged by insertions";

    const char *s8;
    const char16_t *s16;
    size_t len;
    Atom_getName(t, table, &s8, &s16, &len);
    // An added name comes back only as 16-bit text, in the case it was added with; a built-in one
    // only as 8-bit text. The other pointer is null.
    EXPECT_EQ(s8, nullptr);
    EXPECT_EQ(std::u16string(s16, len), u"Table");
    Atom_getName(t, 3, &s8, &s16, &len);
    EXPECT_STREQ(s8, "div");
    EXPECT_EQ(s16, nullptr);
    Atom_getName(t, 99, &s8, &s16, &len);
    EXPECT_EQ(len, 0u);
    char16_t *copy = Atom_copyName(t, 3);
    EXPECT_EQ(std::u16string(copy), u"div");
    Pal_Mem_free(copy);
    EXPECT_EQ(Atom_copyName(t, 0), nullptr);

    // A list of ids ending in 0 whose names are joined before the lookup: 4 and 3 give "spandiv",
    // which is unknown until it is added as atom 7.
    int joinIds[] = {3, 0};
    EXPECT_EQ(Atom_lookupJoined(t, joinIds), 3);
    int spanDiv[] = {4, 3, 0};
    EXPECT_EQ(Atom_lookupJoined(t, spanDiv), 0);
    Atom_addZ(t, u"spandiv");
    EXPECT_EQ(Atom_lookupJoined(t, spanDiv), 7);
    Atom_destroyTable(t);
    Atom_destroyTable(nullptr);
}

TEST(PalAtom, ManyAddedNamesStaySorted)
{
    static std::string names; /* "n00" to "n19", sorted; must outlive the table */
    names.clear();
    for (int i = 0; i < 20; i++)
        names += std::string("n") + char('0' + i / 10) + char('0' + i % 10) + '\0';
    // This empty name ends the list, just as in the literals above.
    names += '\0';
    Atom_Table *t = Atom_createTable(names.c_str());
    EXPECT_EQ(Atom_lookup(t, u"N07"), 8);
    // 20 built-in names, so the first added one is 21.
    EXPECT_EQ(Atom_addZ(t, u"x2"), 21);
    std::map<std::u16string, int> ids;
    // A fixed seed gives the same names on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 300; i++) {
        std::u16string name;
        // Lengths of 1 to 6 make repeats likely among the short names, which exercises the
        // "already there" path. Letters only, so none can equal "x2" or an "n00" name.
        int len = 1 + rng() % 6;
        for (int k = 0; k < len; k++)
            name.push_back(u'a' + rng() % 26);
        int id = Atom_add(t, name.c_str(), name.size());
        ASSERT_NE(id, 0);
        std::u16string lower = name;
        // A repeated name must return the id it got the first time.
        if (ids.count(lower)) {
            EXPECT_EQ(ids[lower], id);
        }
        ids[lower] = id;
    }
    // Checked again after all insertions, and in upper case, so an id disturbed by a later
    // insertion would show up here.
    for (auto &kv : ids) {
        std::u16string upper = kv.first;
        for (auto &c : upper)
            c = (char16_t)Pal_toUpper(c);
        EXPECT_EQ(Atom_lookup(t, upper.c_str()), kv.second);
    }
    Atom_destroyTable(t);
}

namespace {
// Compares instead of subtracting, which could overflow for values far apart. The result is -1, 0
// or 1.
int compareInts(const void *a, const void *b)
{
    int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
    return x < y ? -1 : x > y;
}
int collect(void *key, void *, void *user)
{
    static_cast<std::vector<int> *>(user)->push_back(*static_cast<int *>(key));
    return 0;
}
// The maps in these tests are created with Pal_Mem_freeBlock for keys and values, so both must be
// separate Pal_Mem blocks.
int *boxed(int v)
{
    int *p = static_cast<int *>(Pal_Mem_malloc(sizeof(int)));
    *p = v;
    return p;
}
} // namespace

TEST(PalMap, InsertFindRemoveAgainstStdMap)
{
    Map *m = nullptr;
    // A map cannot be made without a comparison routine.
    EXPECT_EQ(Map_create(nullptr, nullptr, Pal_Mem_freeBlock, 0, nullptr, &m), MAP_BAD_ARGUMENT);
    ASSERT_EQ(Map_create(compareInts, Pal_Mem_freeBlock, Pal_Mem_freeBlock, 1, nullptr, &m), 0);
    // A multimap, because the map under test keeps equal keys side by side.
    std::multimap<int, int> ref;
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; i++) {
        int key = rng() % 500;
        // Two rounds in three insert, so the map keeps growing while removals, both hits and
        // misses, are mixed in.
        if (rng() % 3) {
            ASSERT_EQ(Map_insert(m, boxed(key), boxed(i)), 0);
            ref.insert({key, i});
        } else {
            auto it = ref.find(key);
            // The key passed here is a local variable used only for comparing; what the map frees
            // is its own boxed key.
            int rc = Map_remove(m, &key);
            if (it == ref.end()) {
                EXPECT_EQ(rc, MAP_NOT_FOUND);
            } else {
                EXPECT_EQ(rc, 0);
                // Erasing by iterator drops a single entry, where erasing by key would drop all
                // equal ones.
                ref.erase(ref.find(key)); /* one of the equal keys goes */
            }
        }
    }
    EXPECT_EQ(Map_count(m), (int)ref.size());
    for (int key = 0; key < 500; key++) {
        void *v = nullptr;
        // Only presence is compared. Among equal keys the two containers may have removed
        // different entries, so their values can differ.
        EXPECT_EQ(Map_find(m, &key, &v) == 0, ref.count(key) > 0) << key;
    }
    // The walk must visit equal keys one by one for the sizes to agree.
    std::vector<int> keys;
    Map_forEach(m, collect, &keys);
    EXPECT_EQ(keys.size(), ref.size());
    Map_destroy(m);
}

TEST(PalMap, EqualKeysKeepBoth)
{
    Map *m = nullptr;
    ASSERT_EQ(Map_create(compareInts, Pal_Mem_freeBlock, Pal_Mem_freeBlock, 0, nullptr, &m), 0);
    Map_insert(m, boxed(1), boxed(10));
    Map_insert(m, boxed(1), boxed(20));
    EXPECT_EQ(Map_count(m), 2);
    int one = 1, two = 2;
    void *v = nullptr;
    EXPECT_EQ(Map_find(m, &one, &v), 0);
    EXPECT_EQ(*static_cast<int *>(v), 10) << "the first met on the search path";
    // v still points at the value found before, so the null check after this shows that a miss
    // clears it.
    EXPECT_EQ(Map_find(m, &two, &v), MAP_NOT_FOUND);
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(Map_insert(m, nullptr, nullptr), MAP_BAD_ARGUMENT);
    Map_destroy(m);
}

TEST(PalUtil, TablesBitsAndFixedPoint)
{
    const uint16_t table[] = {1, 3, 5, 7, 9};
    EXPECT_EQ(Table_findUint16(table, 5, 2, 7), 3);
    EXPECT_EQ(Table_findUint16(table, 5, 2, 4), -1);
    EXPECT_EQ(Table_findUint16(table, 0, 2, 1), -1);
    // Five entries are not a power of two, so both starting windows of the search are used.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Table_findUint16(table, 5, 2, table[i]), i);
    // The key comes first and the stride is the whole row, as the search expects. The negative key
    // checks that the comparison is signed.
    struct Row {
        int32_t key;
        int32_t value;
    } rows[] = {{-5, 0}, {0, 1}, {8, 2}};
    EXPECT_EQ(Table_findInt32(rows, 3, sizeof(Row), -5), 0);
    EXPECT_EQ(Table_findInt32(rows, 3, sizeof(Row), 8), 2);
    EXPECT_EQ(Pal_highestPowerOfTwo(12), 8u);
    EXPECT_EQ(Pal_highestPowerOfTwo(0), 1u);
    EXPECT_EQ(Pal_powerOfTwoAbove(4), 8u);
    EXPECT_EQ(Pal_powerOfTwoAbove(0), 1u);
    EXPECT_EQ(Pal_log2Ceil(9), 4);
    EXPECT_EQ(Pal_log2Ceil(8), 3);
    EXPECT_EQ(Pal_log2Ceil(1), 0);
    // 0x50 is 0101 0000 in binary, so the lowest set bit is bit 4.
    EXPECT_EQ(Pal_lowestBitIndex(0x50), 4);
    EXPECT_EQ(Pal_lowestBitIndex(0), 32);
    EXPECT_EQ(Pal_popCount(0xF0F0), 8);
    EXPECT_EQ(Fixed_mul(0x18000, 0x20000), 0x30000);
    EXPECT_EQ(Fixed_mul(-0x18000, 0x20000), -0x30000);
    // The product is 2 to the 48th, which shifted by 16 is 2 to the 32nd, just past what 32 bits
    // hold.
    EXPECT_EQ(Fixed_mulUnsigned(0x80000000u, 0x20000u), 0u) << "kept to 32 bits";
}

TEST(PalUtil, PackUnpackAndMemReader)
{
    uint8_t bytes[32];
    // "2s" takes two separate values, so four arguments follow the format. 0x11 fills byte 0 and
    // 0x2233 bytes 1 and 2.
    EXPECT_EQ(Pal_pack(bytes, "c2sl", 0x11, 0x2233, 0x4455, 0x66778899u), 9);
    EXPECT_EQ(bytes[1], 0x33);
    EXPECT_EQ(bytes[2], 0x22) << "least significant byte first";
    uint16_t arr[2] = {0xAABB, 0xCCDD};
    EXPECT_EQ(Pal_pack(bytes, "*s", 2, arr), 4);
    EXPECT_EQ(bytes[0], 0xBB);
    EXPECT_EQ(Pal_pack(bytes, "x", 1), -1);
    uint8_t c;
    uint16_t s;
    uint32_t l;
    const uint8_t data[] = {1, 2, 3, 4, 5, 6, 7};
    // Only c is checked below, since s and l depend on the machine's byte order.
    EXPECT_EQ(Pal_unpack(data, "csl", &c, &s, &l), 7);
    EXPECT_EQ(c, 1);
    uint16_t swap[] = {0x1234};
    Pal_swapBytes16(swap, 1);
    EXPECT_EQ(swap[0], 0x3412);

    const uint8_t nine[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    MemReader r;
    MemReader_init(&r, nine, 9);
    uint8_t out[4];
    EXPECT_EQ(MemReader_seek(&r, 6, 0), 0);
    // From position 6 only 3 of the 9 bytes are left. The refused read must not move the reader,
    // so the read of 3 that follows still gets 6, 7, 8.
    EXPECT_EQ(MemReader_read(&r, out, 4), MEMREADER_BEYOND_END);
    EXPECT_EQ(MemReader_tell(&r), 6u);
    EXPECT_EQ(MemReader_read(&r, out, 3), 0);
    EXPECT_EQ(out[2], 8);
    // Position 10 is past the end and refused, while 9, the end itself, is allowed.
    EXPECT_EQ(MemReader_seek(&r, 10, 0), MEMREADER_BEYOND_END);
    EXPECT_EQ(MemReader_seek(&r, 0, 2), 0);
    EXPECT_EQ(MemReader_tell(&r), 9u);
    EXPECT_STREQ(Pal_monthName(0), "January");
    EXPECT_EQ(Pal_monthAbbrev(12), nullptr);
}

TEST(PalUtil, RotatedCopies)
{
    const uint16_t src[2] = {0xA, 0xB}; /* a 2 by 1 rectangle */
    uint16_t dst[4] = {0};
    // The target stride of 1 makes each target row one pixel wide, so dst[0] and dst[1] lie one
    // above the other.
    Pal_Bitmap_rotateCopy90(src, 2, 0, 0, 2, 1, dst, 1, 0, 0);
    EXPECT_EQ(dst[0], 0xA) << "A above B";
    EXPECT_EQ(dst[1], 0xB);
    uint16_t dst2[4] = {0};
    Pal_Bitmap_rotateCopy270(src, 2, 0, 0, 2, 1, dst2, 1, 0, 0);
    EXPECT_EQ(dst2[0], 0xB);
    EXPECT_EQ(dst2[1], 0xA);
    // Strides are in bytes here, so 6 means rows of 3 pixels: 1 2 3 over 4 5 6. The 2 by 2 block
    // from x = 1 is 2 3 over 5 6, which puts 6 at copy[4].
    uint16_t grid[6] = {1, 2, 3, 4, 5, 6}, copy[6] = {0};
    Pal_Bitmap_copyRect16(reinterpret_cast<uint8_t *>(grid), 6, 1, 0, 2, 2, reinterpret_cast<uint8_t *>(copy), 6, 0, 0);
    EXPECT_EQ(copy[0], 2);
    EXPECT_EQ(copy[4], 6);
    EXPECT_EQ(Pal_Bitmap_bytesPerPixel(5), 4);
    EXPECT_EQ(Pal_Bitmap_canonicalFormat(2), 4);
}

namespace {
int g_destroyCalls = 0;
// Only counts; Pal_destroyAndClear frees the object itself.
void countDestroy(void *) { g_destroyCalls++; }
// Returns what user points to, so the test can see that both user and the result are passed
// through.
int startSeen(void *user, void *) { return *static_cast<int *>(user); }
} // namespace

TEST(PalUtil, ObjectsScreensAndObserver)
{
    struct Obj {
        Pal_DestroyFn destroy;
        int payload;
    };
    g_destroyCalls = 0;
    Obj *o = static_cast<Obj *>(Pal_Mem_malloc(sizeof(Obj)));
    o->destroy = countDestroy;
    void *p = o;
    Pal_destroyAndClear(&p);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(g_destroyCalls, 1);
    // p is null by now, so a second call must do nothing.
    Pal_destroyAndClear(&p);

    void **c = static_cast<void **>(Pal_newCopyable());
    Pal_CopyFn copyFn;
    memcpy(&copyFn, &c[1], sizeof copyFn);
    void *dup = copyFn(c);
    // The copy matches in all seven words, routines included, but is a block of its own and is
    // destroyed separately.
    EXPECT_EQ(memcmp(dup, c, PAL_COPYABLE_SIZE), 0);
    Pal_destroyAndClear(&dup);
    void *cp = c;
    Pal_destroyAndClear(&cp);

    Engine_Context ctx{};
    int a, b, d;
    EXPECT_EQ(Engine_addScreen(nullptr, &a), PAL_NULL_CONTEXT);
    Engine_addScreen(&ctx, &a);
    Engine_addScreen(&ctx, &b);
    Engine_addScreen(&ctx, &d);
    // The order goes from a, b, d to b, d, a, and the count stays 3.
    Engine_addScreen(&ctx, &a); /* moves to the end */
    EXPECT_EQ(Engine_getScreenCount(&ctx), 3);
    EXPECT_EQ(Engine_getScreen(&ctx, 0), &b);
    EXPECT_EQ(Engine_getScreen(&ctx, 2), &a);
    EXPECT_EQ(Engine_getScreen(&ctx, 3), nullptr);
    Engine_freeScreenList(&ctx);

    EXPECT_EQ(StreamObs_start(&ctx, nullptr), 0);
    // On the heap because Engine_clearStreamObserver frees user at the end.
    int *user = static_cast<int *>(Pal_Mem_malloc(sizeof(int)));
    *user = 77;
    // Only the start hook is set, so the close call below finds a null hook and returns 0.
    Engine_setStreamObserver(&ctx, nullptr, startSeen, nullptr, nullptr, nullptr, nullptr, user);
    EXPECT_EQ(StreamObs_start(&ctx, nullptr), 77);
    EXPECT_EQ(StreamObs_close(&ctx, nullptr), 0);
    Engine_clearStreamObserver(&ctx);
}
