// The drawing reader on drawings built record by record: picture stores and pictures, the
// drawing-group record, shape lists with nesting levels and child anchors, property tables with
// texts and arrays, inheritance from master shapes, and damaged records that end with a code.
#include "officeart.h"
#include "officeart_fixture.h"

#include "engine.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds drawing records in memory, runs them through the reader and compares the structures and
// return codes that come back. Most tests first call open() with a drawing group, which sets the
// shared reader, and then read(), which points that reader's main source at one drawing after
// another. The reader belongs to the fixture and is destroyed in TearDown, while shape lists and
// property tables belong to the test that asked for them. The property tests also feed table
// bodies straight to OfficeArt_parseProps, and the last test works on sources and openers of its
// own.
class ReaderTest : public ::testing::Test, public TestEngine {
protected:
    OfficeArtReader *reader = nullptr;
    void SetUp() override
    {
        EngineSetup setup;
        setup.start = false;
        // A fatal failure inside startEngine returns only from startEngine. The wrapper makes
        // SetUp return as well, so the failure is recorded as fatal here and the test body is not
        // run.
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
    }
    void TearDown() override
    {
        // The reader goes before the engine because it was opened with that engine's context.
        OfficeArt_destroy(reader);
        stopEngine();
    }
    // Returns the opener's code, so a test can expect either success or a failure. It may be
    // called several times in one test, and each call replaces the reader.
    int open(const Bytes &group, const Bytes *pictures = nullptr, OfficeArtEmptyHook empty = nullptr, void *data = nullptr)
    {
        OfficeArt_destroy(reader);
        // Cleared before the opener runs, so that an open that fails without storing a reader
        // leaves null here and TearDown does not destroy the old reader a second time.
        reader = nullptr;
        return OfficeArt_openMemoryPictures(ctx, group.data(), (uint32_t)group.size(), pictures ? pictures->data() : nullptr,
                                            pictures ? (uint32_t)pictures->size() : 0, &reader, nullptr, nullptr, empty, data);
    }
    // Reads a drawing held in its own buffer through the reader's main source.
    int read(const Bytes &drawing, OfficeArtShapeList **out)
    {
        // Needs an earlier successful open(), since it writes into the reader. Setting the source
        // up anew starts at the first byte of the new drawing, which lets one reader serve several
        // drawings in a test.
        OfficeArt_initMemorySource(&reader->main, drawing.data(), (uint32_t)drawing.size());
        return OfficeArt_readDrawing(reader, out);
    }
};

// A group record without children is enough for open() to return 0, so tests that care only about
// drawings use it.
const Bytes EMPTY_GROUP = container(0xF000, {});

// A picture entry (36 bytes) for a picture record of size bytes at offset.
Bytes entry(int type, uint32_t size, uint32_t offset)
{
    Bytes b(36, 0);
    b[0] = b[1] = (uint8_t)type;
    // Both numbers are stored lowest byte first: a size of 0x0123 puts 23 01 00 00 (hex) at bytes
    // 20 to 23. The offset goes to bytes 28 to 31 in the same way, and the bytes not set here stay
    // zero.
    for (int i = 0; i < 4; i++) {
        b[20 + i] = (uint8_t)(size >> (8 * i));
        b[28 + i] = (uint8_t)(offset >> (8 * i));
    }
    return b;
}

// A PNG picture record: one identifier (or two), the tag byte, then the data.
Bytes pngRecord(const Bytes &data, uint32_t instance = 0x6E0)
{
    // An identifier takes 16 bytes, so the data starts after 16 + 1 = 17 bytes, or after 2 * 16 +
    // 1 = 33 with two identifiers. Every instance other than 0x6E0 gets the long form. The 0xAB
    // filler differs from the first PNG byte, so a wrong skip shows up in the comparison of the
    // data.
    Bytes body(instance == 0x6E0 ? 17 : 33, 0xAB);
    body.insert(body.end(), data.begin(), data.end());
    return rec(0xF01E, instance, body);
}

// The signature, the IHDR length and name, then width 8 and height 4 with the highest byte first.
// The bytes stop there, so the pixel size has to come from the header without decoding an image.
const Bytes PNG_HEADER = {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 8, 0, 0, 0, 4};

TEST_F(ReaderTest, PictureStoresKeepTheirEntriesAndLoadPicturesOnce)
{
    const Bytes one = pngRecord(PNG_HEADER), two = pngRecord(PNG_HEADER, 0x6E1), wrong = pngRecord(PNG_HEADER, 0x46A);
    // With their 8-byte headers the first two records take 8 + 17 + 24 = 49 and 8 + 33 + 24 = 65
    // bytes. The entries below therefore point at offsets 0, 49 and 114, and must change if the
    // order here changes.
    const Bytes pictures = cat({one, two, wrong});
    const Bytes group = container(0xF000, {rec(0xF001, 5, cat({
                                              rec(0xF007, 2, entry(6, (uint32_t)one.size(), 0)),
                                              rec(0xF007, 2, entry(6, (uint32_t)two.size(), (uint32_t)one.size())),
                                              rec(0xF007, 2, entry(6, 0, 0)),              // empty: draws nothing
                                              rec(0xF007, 2, entry(5, 100, 0xFFFFFFFF)),   // nowhere
                                              rec(0xF007, 2, entry(6, (uint32_t)wrong.size(), (uint32_t)(one.size() + two.size()))),
                                              rec(0xF007, 2, entry(6, 10, 0)),             // beyond the store's count
                                          }), 15)});
    ASSERT_EQ(open(group, &pictures), 0);
    // Six entries are written but the store's instance says 5, and the instance wins.
    ASSERT_EQ(reader->blipCount, 5);
    // One row per store index. The empty entry and the one pointing nowhere have type 0 as soon as
    // the store is open, although the latter asked for type 5, and loading them succeeds with no
    // bytes. The last entry looks normal until it is loaded, because only then is the picture
    // record's own instance seen.
    struct Case {
        int type, format, load;
        size_t bytes;
    } cases[] = {
        {6, 2, 0, PNG_HEADER.size()},
        {6, 2, 0, PNG_HEADER.size()},       // two identifiers skipped
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {6, 2, OFFICEART_ERR_BLIP, 0},      // an instance of another kind of picture
    };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        OfficeArtBlip *b = &reader->blips[i];
        EXPECT_EQ(b->type, cases[i].type);
        EXPECT_EQ(b->format, cases[i].format);
        EXPECT_EQ(OfficeArt_loadBlip(reader, b, 0), cases[i].load);
        EXPECT_EQ(b->dataLength, cases[i].bytes);
        if (cases[i].bytes) {
            EXPECT_EQ(memcmp(b->data, PNG_HEADER.data(), PNG_HEADER.size()), 0);
            EXPECT_EQ(b->pixelWidth, 8);
            EXPECT_EQ(b->pixelHeight, 4);
            // The pointer is kept to show that a second load leaves the same buffer in place, so
            // pointers taken from a loaded picture stay good across repeated loads.
            const uint8_t *first = b->data;
            EXPECT_EQ(OfficeArt_loadBlip(reader, b, 0), 0);
            EXPECT_EQ(b->data, first) << "read once";
        }
    }
}

TEST_F(ReaderTest, PicturesWithoutASecondSourceAreEmbeddedInTheStore)
{
    const Bytes picture = pngRecord(PNG_HEADER);
    // The picture record follows the 36-byte entry inside the same 0xF007 record, giving a body of
    // 36 + 49 = 85 bytes. As open() gets no picture buffer, the bytes can only come from here.
    const Bytes group = container(0xF000, {rec(0xF001, 1, rec(0xF007, 2, cat({entry(6, (uint32_t)picture.size(), 0), picture})), 15)});
    ASSERT_EQ(open(group), 0);
    ASSERT_EQ(OfficeArt_loadBlip(reader, &reader->blips[0], 0), 0);
    EXPECT_EQ(reader->blips[0].dataLength, PNG_HEADER.size());
}

TEST_F(ReaderTest, TheDrawingGroupRecordKeepsOneSlotPerCluster)
{
    // Four 32-bit numbers come first, then pairs. The second number is 4 although three pairs
    // follow, and slotCount is the number of pairs, 3.
    ASSERT_EQ(open(container(0xF000, {rec(0xF006, 0, words({1025, 4, 3, 2, 1, 2, 2, 1, 3, 1}))})), 0);
    ASSERT_NE(reader->drawingGroup, nullptr);
    EXPECT_EQ(reader->drawingGroup->maxShapeId, 1025u);
    EXPECT_EQ(reader->drawingGroup->shapesSaved, 3u);
    EXPECT_EQ(reader->drawingGroup->drawingsSaved, 2u);
    EXPECT_EQ(reader->drawingGroup->slotCount, 3);
    // A cluster count beyond what the record holds keeps what it holds.
    ASSERT_EQ(open(container(0xF000, {rec(0xF006, 0, words({1025, 0x7FFFFFFF, 3, 2, 1, 2}))})), 0);
    // The record body holds 24 bytes: 16 for the leading numbers and 8 for a single pair. The slot
    // count has to be bounded by that length and not by the claimed 0x7FFFFFFF.
    EXPECT_EQ(reader->drawingGroup->slotCount, 1);
}

TEST_F(ReaderTest, ShapesKeepTheirLevelsAnchorsAndRecords)
{
    ASSERT_EQ(open(EMPTY_GROUP), 0);
    // The nested group's space (0 to 100) stands before that group's own anchor in the same
    // container. Shape 1026 must still be measured in the outer space, so a reader that changed
    // spaces as soon as it met the record would fail here.
    const Bytes drawing = container(0xF002, {
        rec(0xF008, 1, words({2, 1030})),
        container(0xF003, {
            container(0xF004, {rec(0xF009, 0, words({0, 0, 1000, 2000})), shapeRecord(0, 1024, 0x5)}),
            container(0xF004, {shapeRecord(1, 1025, 0xA02), rec(0xF00F, 0, words({250, 500, 750, 1500})),
                               rec(0xF010, 0, Bytes{1, 2, 3, 4, 5, 6, 7, 8}), rec(0xF00D, 0, Bytes{9, 9})}),
            container(0xF003, {
                container(0xF004, {rec(0xF009, 0, words({0, 0, 100, 100})), shapeRecord(0, 1026, 0x203),
                                   rec(0xF00F, 0, words({0, 1000, 500, 2000}))}),
                container(0xF004, {shapeRecord(3, 1027, 0xA02), rec(0xF00F, 0, words({50, 0, 100, 50}))}),
            }),
            // A sibling after the nested group stands in the outer group's space again.
            container(0xF004, {shapeRecord(1, 1028, 0xA02), rec(0xF00F, 0, words({0, 0, 500, 1000}))}),
            rec(0x1234, 0, Bytes(5, 0)),   // unknown records are skipped
        }),
        container(0xF003, {container(0xF004, {shapeRecord(1, 1100, 0)})}),   // a second top group: ignored
        container(0xF004, {shapeRecord(1, 1029, 0xC00), rec(0xF122, 0, Bytes{0x81, 0x01, 0x10, 0, 0, 0})}),
    });
    OfficeArtShapeList *list = nullptr;
    ASSERT_EQ(read(drawing, &list), 0);
    ASSERT_NE(list, nullptr);
    // The drawing record announces 2 shapes, which is raised to the minimum of 8. That is why all
    // five shapes fit despite the low number.
    EXPECT_EQ(list->capacity, 8);
    // Shapes 1100 and 1029 are not counted: the first is in the ignored group and the second goes
    // to list->top.
    ASSERT_EQ(list->count, 5);
    struct Case {
        uint32_t id, type, flags;
        // A group's own shape has the level of its siblings and its children are one deeper: 1026
        // is at 1 like 1025, and 1027 inside it is at 2.
        int32_t level;
        // Left, top, width and height as fractions of the group's space, where 65536 is the whole.
        // Shape 1025 runs from 250 to 750 in a space 1000 wide: 250 / 1000 gives 16384 and 500 /
        // 1000 gives 32768. The records themselves hold left, top, right and bottom.
        int32_t anchor[4];
    } cases[] = {
        {1024, 0, 0x5, 0, {0, 0, 0, 0}},
        {1025, 1, 0xA02, 1, {16384, 16384, 32768, 32768}},
        {1026, 0, 0x203, 1, {0, 32768, 32768, 32768}},     // a group's own anchor: in the parent's space
        {1027, 3, 0xA02, 2, {32768, 0, 32768, 32768}},     // in the nested group's space
        {1028, 1, 0xA02, 1, {0, 0, 32768, 32768}},
    };
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        const OfficeArtShape &s = list->shapes[i];
        EXPECT_EQ(s.id, cases[i].id);
        EXPECT_EQ(s.type, cases[i].type);
        EXPECT_EQ(s.flags, cases[i].flags);
        EXPECT_EQ(s.level, cases[i].level);
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(s.anchor[k], cases[i].anchor[k]) << k;
    }
    EXPECT_EQ(list->shapes[1].clientAnchorLength, 8u);
    EXPECT_EQ(list->shapes[1].clientAnchor[7], 8);
    EXPECT_EQ(list->shapes[1].textBoxLength, 2u);
    // The shape directly in the drawing fills the top slot, tertiary properties as pairs.
    EXPECT_EQ(list->top.id, 1029u);
    // The six bytes are one pair, a 16-bit id and a 32-bit value, lowest byte first: 81 01 reads
    // as 0x0181 and 10 00 00 00 as 0x10.
    ASSERT_EQ(list->top.pairCount, 1);
    EXPECT_EQ(list->top.pairs[0].id, 0x181);
    EXPECT_EQ(list->top.pairs[0].value, 0x10u);
    OfficeArt_freeShapeList(list);
}

TEST_F(ReaderTest, ShapeListsHoldAtLeastEightAndAtMostTheirCapacity)
{
    ASSERT_EQ(open(EMPTY_GROUP), 0);
    Bytes shapes;
    for (int i = 0; i < 12; i++)
        shapes = cat({shapes, container(0xF004, {shapeRecord(1, 1024 + i, 0)})});
    // The shapes are already joined into one run of bytes, so the group is written with rec() and
    // a last argument of 15, as the picture stores are.
    const Bytes drawing = container(0xF002, {rec(0xF008, 0, words({0, 0})), rec(0xF003, 0, shapes, 15)});
    OfficeArtShapeList *list = nullptr;
    ASSERT_EQ(read(drawing, &list), 0);
    EXPECT_EQ(list->capacity, 8);
    // The drawing record announces no shapes, so the capacity is the minimum of 8. The remaining
    // four shapes are dropped without an error, and the last one kept is 1024 + 7 = 1031.
    EXPECT_EQ(list->count, 8);
    EXPECT_EQ(list->shapes[7].id, 1031u);
    OfficeArt_freeShapeList(list);
    // A zero-width group space gives zero x and width.
    const Bytes flat = container(0xF002, {rec(0xF008, 0, words({1, 0})),
                                          container(0xF003, {container(0xF004, {rec(0xF009, 0, words({5, 0, 5, 100})), shapeRecord(0, 1, 5)}),
                                                             container(0xF004, {shapeRecord(1, 2, 2), rec(0xF00F, 0, words({7, 50, 9, 100}))})})});
    ASSERT_EQ(read(flat, &list), 0);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->shapes[1].anchor[0], 0);
    // Only the flat axis collapses. The height is still 100, so top 50 and height 100 - 50 both
    // give 50 / 100 of 65536, which is 32768.
    EXPECT_EQ(list->shapes[1].anchor[1], 32768);
    EXPECT_EQ(list->shapes[1].anchor[2], 0);
    EXPECT_EQ(list->shapes[1].anchor[3], 32768);
    OfficeArt_freeShapeList(list);
}

// Widens each byte to 16 bits, so it suits plain ASCII text only. No terminator is written: "Pic"
// gives exactly 6 bytes.
Bytes utf16(const char *s)
{
    Bytes b;
    for (; *s; s++)
        put16(b, (uint8_t)*s);
    return b;
}

TEST_F(ReaderTest, PropertyTablesKeepValuesTextsAndArrays)
{
    // The array data has a 6-byte header of 16-bit numbers, with the count 2 first and the element
    // size 4 last, and then two 4-byte elements: 14 bytes in all.
    const Bytes name = utf16("Pic"), array = cat({Bytes{2, 0, 2, 0, 4, 0}, words({0x00050006, 0x00070008})});
    // The two top bits of an id are flags that the parser strips: 0x8000 marks a complex property,
    // 0x4000 a picture, so 0xC105 is later found as 0x0105. The value of a complex property is the
    // length of its data, and the data follows the entries in their order. The name and the array
    // must therefore be joined in the same order as their entries.
    const Bytes table = props({{0x0004, 0x1E0000},
                               {0x80C1, 0},                    // empty complex: no value
                               {0x4104, 3},                    // a picture index
                               {0xC105, (uint32_t)name.size()},
                               {0x8145, (uint32_t)array.size()},
                               {0x81C6, 200}},                 // runs past the table: no value
                              cat({name, array}));
    OfficeArtPropTable *t = nullptr;
    // The parser takes the record's body, so the 8-byte header is skipped in both the pointer and
    // the length. The number of entries is passed separately.
    ASSERT_EQ(OfficeArt_parseProps(table.data() + 8, (uint32_t)table.size() - 8, 6, &t), 0);
    ASSERT_EQ(t->count, 6);
    EXPECT_EQ(OfficeArt_findProp(0x0004, t)->value, 0x1E0000u);
    EXPECT_EQ(OfficeArt_findProp(0x0104, t)->kind, OFFICEART_PROP_PICTURE);
    const OfficeArtProp *text = OfficeArt_findProp(0x0105, t);
    ASSERT_NE(text->complex, nullptr);
    // The string is built by reading up to a zero character. As the table holds none after the
    // text, the parser has to supply it.
    EXPECT_EQ(std::u16string((const char16_t *)text->complex), u"Pic");
    EXPECT_EQ(OfficeArt_findProp(0x00C1, t)->complex, nullptr);
    const OfficeArtArray *a = (const OfficeArtArray *)OfficeArt_findProp(0x0145, t)->complex;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->count, 2);
    EXPECT_EQ(a->elementSize, 4);
    // Byte 4 is the first byte of the second element, 0x00070008 stored lowest byte first.
    EXPECT_EQ(a->data[4], 8);
    EXPECT_EQ(OfficeArt_findProp(0x01C6, t)->complex, nullptr);
    EXPECT_EQ(OfficeArt_findProp(0x0300, t), nullptr);
    OfficeArt_freeProps(t);
    // Array elements past the table's end fail the table; the drawing reports it as 1.
    const Bytes bad = props({{0x8145, 6}}, Bytes{100, 0, 100, 0, 8, 0});
    // The array's 6 bytes are all present, but they declare 100 elements of 8 bytes, 800 in total,
    // with none behind them. This is stricter than the plain value of 200 bytes above, which lost
    // only its own data and left the table usable.
    ASSERT_EQ(OfficeArt_parseProps(bad.data() + 8, (uint32_t)bad.size() - 8, 1, &t), 1);
    ASSERT_EQ(open(EMPTY_GROUP), 0);
    OfficeArtShapeList *list = nullptr;
    EXPECT_EQ(read(container(0xF002, {rec(0xF008, 0, words({1, 0})), container(0xF003, {container(0xF004, {shapeRecord(1, 1, 0), bad})})}), &list), 1);
    EXPECT_EQ(list, nullptr);
}

TEST_F(ReaderTest, PropertiesComeFromTheMasterShapeWhenAbsent)
{
    // Shape 7 serves as the master: property 0x0301 in the table below holds 7, and the lookup
    // uses it as the id of a shape in the list.
    const Bytes shape = container(0xF004, {shapeRecord(1, 7, 0), props({{0x0181, 0xFF}, {0x01C0, 0x00FF00}})});
    ASSERT_EQ(open(EMPTY_GROUP), 0);
    OfficeArtShapeList *list = nullptr;
    ASSERT_EQ(read(container(0xF002, {rec(0xF008, 0, words({1, 0})), container(0xF003, {shape})}), &list), 0);
    OfficeArtPropTable *own = nullptr;
    const Bytes t = props({{0x0181, 0x123456}, {0x0301, 7}});
    ASSERT_EQ(OfficeArt_parseProps(t.data() + 8, (uint32_t)t.size() - 8, 2, &own), 0);
    // Both tables hold 0x0181, and the shape's own value wins over the master's 0xFF. The next
    // lookup finds 0x01C0 only in the master, and 0x01C1 is in neither, which gives null.
    EXPECT_EQ(OfficeArt_findPropOrMaster(0x0181, own, list)->value, 0x123456u);
    EXPECT_EQ(OfficeArt_findPropOrMaster(0x01C0, own, list)->value, 0x00FF00u);
    EXPECT_EQ(OfficeArt_findPropOrMaster(0x01C1, own, list), nullptr);
    OfficeArt_freeProps(own);
    const Bytes other = props({{0x0301, 99}});
    ASSERT_EQ(OfficeArt_parseProps(other.data() + 8, (uint32_t)other.size() - 8, 1, &own), 0);
    EXPECT_EQ(OfficeArt_findPropOrMaster(0x01C0, own, list), nullptr) << "a master id no shape has";
    OfficeArt_freeProps(own);
    OfficeArt_freeShapeList(list);
}

// Shared by the whole test program, so a test that uses the hook has to reset it first.
int emptyCalls = 0;
int countEmpty(void *, uint8_t **slot)
{
    emptyCalls++;
    // The slot is expected to be null when the hook is called, and 99 marks a call where it was
    // not. The hook leaves the slot alone, which is why the text box is still null after the read.
    return *slot == nullptr ? 0 : 99;
}

TEST_F(ReaderTest, EmptyClientRecordsGoToTheEmptyRecordHook)
{
    emptyCalls = 0;
    ASSERT_EQ(open(EMPTY_GROUP, nullptr, countEmpty), 0);
    OfficeArtShapeList *list = nullptr;
    ASSERT_EQ(read(container(0xF002, {rec(0xF008, 0, words({1, 0})),
                                      container(0xF003, {container(0xF004, {shapeRecord(202, 1, 0), rec(0xF00D, 0, {}),
                                                                            rec(0xF011, 0, {})})})}),
                   &list),
              0);
    // One call for each of the two empty records, 0xF00D and 0xF011.
    EXPECT_EQ(emptyCalls, 2);
    EXPECT_EQ(list->shapes[0].textBox, nullptr);
    OfficeArt_freeShapeList(list);
}

TEST_F(ReaderTest, DamagedDrawingsEndWithTheirCodes)
{
    // The order errors come from a group or shape met before the 0xF008 record. The cut record has
    // 2 of its 8 bytes, and the last row has 4 bytes of an 8-byte header.
    struct Case {
        const char *what;
        Bytes drawing;
        int code;
    } cases[] = {
        {"a group before the drawing record", container(0xF002, {container(0xF003, {}), rec(0xF008, 0, words({1, 0}))}), OFFICEART_ERR_ORDER},
        {"a shape before the drawing record", container(0xF002, {container(0xF004, {})}), OFFICEART_ERR_ORDER},
        {"a cut drawing record", container(0xF002, {rec(0xF008, 0, Bytes{1, 0})}), OFFICEART_ERR_MEMORY_END},
        {"a header past the end", Bytes{0x0F, 0, 2, 0xF0}, OFFICEART_ERR_MEMORY_END},
    };
    ASSERT_EQ(open(EMPTY_GROUP), 0);
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        OfficeArtShapeList *list = nullptr;
        EXPECT_EQ(read(c.drawing, &list), c.code);
        if (c.code) {
            EXPECT_EQ(list, nullptr);
        }
        OfficeArt_freeShapeList(list);
    }
    // A record claiming more than its container holds ends the container's walk.
    Bytes longer = container(0xF002, {rec(0xF008, 0, words({1, 0}))});
    // Byte 12 is the low byte of the drawing record's length: 8 bytes of container header, then 4
    // into the record's own header. The length goes from 8 to 100 while the 8 real bytes stay in
    // place, so unlike the cut record above this reads as an empty drawing.
    longer[8 + 4] = 100;
    OfficeArtShapeList *shapes = nullptr;
    EXPECT_EQ(read(longer, &shapes), 0);
    ASSERT_NE(shapes, nullptr);
    EXPECT_EQ(shapes->count, 0);
    OfficeArt_freeShapeList(shapes);
    Bytes drawing = container(0xF002, {rec(0xF008, 0, words({1, 0})), container(0xF003, {container(0xF004, {shapeRecord(1, 5, 0)})})});
    // The sum passes the outer header (8) and the whole drawing record (8 + 8), then goes 4 bytes
    // into the group's header.
    drawing[8 + 16 + 4] = 0xFF; // the group container's length byte
    OfficeArtShapeList *list = nullptr;
    const int e = read(drawing, &list);
    // Two results are accepted: the walk may stop quietly or report the end of the data. Any other
    // code fails, so the list may or may not be set here.
    EXPECT_TRUE(e == 0 || e == OFFICEART_ERR_MEMORY_END) << e;
    OfficeArt_freeShapeList(list);
}

TEST_F(ReaderTest, SourcesAndOpenersRefuseWhatTheyCannotRead)
{
    OfficeArtSource none;
    OfficeArt_initNoSource(&none);
    uint8_t b[8];
    EXPECT_EQ(OfficeArt_sourceRead(&none, b, 1), OFFICEART_ERR_NO_SOURCE);
    EXPECT_EQ(OfficeArt_sourceSeek(&none, 0, 0), OFFICEART_ERR_NO_SOURCE);
    EXPECT_EQ(OfficeArt_sourceTell(&none), 0u);
    OfficeArtSource mem;
    const uint8_t data[4] = {1, 2, 3, 4};
    OfficeArt_initMemorySource(&mem, data, 4);
    EXPECT_EQ(OfficeArt_sourceSeek(&mem, 5, 0), OFFICEART_ERR_MEMORY_END);
    // An origin of 2 counts from the end, so -1 lands on position 3 of 4, where one byte is left.
    EXPECT_EQ(OfficeArt_sourceSeek(&mem, -1, 2), 0);
    // Asking for 2 bytes fails as a whole and does not move the position. The 1-byte read after it
    // therefore still gets the last byte, 4.
    EXPECT_EQ(OfficeArt_sourceRead(&mem, b, 2), OFFICEART_ERR_MEMORY_END);
    EXPECT_EQ(OfficeArt_sourceRead(&mem, b, 1), 0);
    EXPECT_EQ(b[0], 4);
    OfficeArtReader *r = nullptr;
    EXPECT_EQ(OfficeArt_openMemory(ctx, nullptr, 0, &r, nullptr, nullptr, nullptr, nullptr), OFFICEART_ERR_NO_SOURCE);
    EXPECT_EQ(OfficeArt_openStreams(ctx, nullptr, nullptr, &r, nullptr, nullptr, nullptr, nullptr), OFFICEART_ERR_NO_SOURCE);
    EXPECT_EQ(OfficeArt_openSingleShape(ctx, nullptr, &r, nullptr, nullptr, nullptr), OFFICEART_ERR_NO_SOURCE);
    EXPECT_EQ(r, nullptr);
    // A picture store cut short destroys the reader and gives the code.
    const Bytes cut = container(0xF000, {rec(0xF001, 2, rec(0xF007, 2, Bytes(10, 0)), 15)});
    // The store announces 2 entries but holds one of 10 bytes, short of the 36 an entry needs. The
    // caller must get null back in r, since it would otherwise hold a destroyed reader.
    EXPECT_EQ(OfficeArt_openMemory(ctx, cut.data(), (uint32_t)cut.size(), &r, nullptr, nullptr, nullptr, nullptr), OFFICEART_ERR_MEMORY_END);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(OfficeArt_styleHookDefault(nullptr, nullptr, nullptr), OFFICEART_ERR_NO_STYLE);
}

} // namespace
