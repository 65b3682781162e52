// Positioned text: the writer's byte layout, the reader walking it back, growth out of the
// inline storage, and the flush into a byte-data node.
#include "core_fixture.h"
#include "edr_words.h"

#include <cstring>

namespace {

struct TextRun {
    std::u16string text;
    int32_t x, y, s1, s2;
    bool operator==(const TextRun &o) const { return text == o.text && x == o.x && y == o.y && s1 == o.s1 && s2 == o.s2; }
};

std::vector<TextRun> readAll(const uint8_t *data, size_t length)
{
    std::vector<TextRun> out;
    Edr_TextStream r;
    Edr_TextStream_init(&r, data, length);
    while (Edr_TextStream_next(&r) == 0 && r.count)
        out.push_back({std::u16string(r.chars, r.count), r.x, r.y, r.spacing1, r.spacing2});
    Edr_TextStream_finalise(&r);
    return out;
}

class WordBufferTest : public ::testing::Test {
protected:
    void SetUp() override { Edr_WordBuffer_init(&b); }
    void TearDown() override { Edr_WordBuffer_finalise(&b); }
    std::vector<uint8_t> bytes() const { return std::vector<uint8_t>(b.data, b.data + b.length); }
    Edr_WordBuffer b;
};

TEST_F(WordBufferTest, SamePositionTwiceWritesAZeroMove)
{
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 0, 0, u"AB", 2), 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 0, 0, u"CD", 2), 0);
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{17, 0, 'A', 'B', 17, 0, 'C', 'D'}));
    EXPECT_EQ(b.length16, 4u);
    EXPECT_EQ(b.data, b.inlineData);
}

TEST_F(WordBufferTest, MovesCarrySignedLittleEndianDeltasOfTheNeededWidth)
{
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 5, 0, u"a", 1), 0);      /* x one byte, no y */
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 5, -300, u"b", 1), 0);   /* x none, y two bytes */
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 70005, -300, u"c", 1), 0); /* x three bytes */
    std::vector<uint8_t> want = {17, 5, 'a',
                                 16 + 0 + 4 * 2, 0xD4, 0xFE, 'b',
                                 16 + 3, 0x70, 0x11, 0x01, 'c'};
    // 'a' fills the second half of slot 1, so the next move opens slot 2 at offset 4, and so on:
    // bytes follow one another when no 16-bit characters are in between.
    EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + want.size()), want);
}

TEST_F(WordBufferTest, LongUtf16RunUsesTheTwoByteCount)
{
    std::u16string text;
    for (int i = 0; i < 300; i++)
        text += (char16_t)(0x100 + i);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 0, 0, text.data(), text.size()), 0);
    ASSERT_EQ(Edr_WordBuffer_finish(&b), 0);
    std::vector<uint8_t> v = bytes();
    ASSERT_GE(v.size(), 8u);
    EXPECT_EQ(v[0], 17);
    EXPECT_EQ(v[1], 0);
    EXPECT_EQ(v[2], 1);
    EXPECT_EQ(v[3], 44);
    EXPECT_EQ(v[4], 1);
    EXPECT_EQ(v[5], EDR_WORDS_PAD); /* the half slot closed by finish */
    EXPECT_EQ(v[6], 0x00);
    EXPECT_EQ(v[7], 0x01); /* U+0100, little-endian on a slot of its own */
    EXPECT_EQ(v.size(), 2 * b.length16);
    EXPECT_EQ(v.size(), 6u + 600u);
    EXPECT_NE(b.data, b.inlineData); /* more than 512 bytes left the inline storage */
    auto runs = readAll(b.data, 2 * b.length16);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, text);
}

TEST_F(WordBufferTest, ControlCharacterForcesUtf16AndShortRunsUseOneByteCounts)
{
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 0, 0, u"A\tB", 3), 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 0, 0, u"\u00e9", 1), 0);
    std::vector<uint8_t> v = bytes();
    EXPECT_EQ(v[2], 16);
    EXPECT_EQ(v[3], 3);
    EXPECT_EQ(v[4], 'A');
    EXPECT_EQ(v[5], 0);
    EXPECT_EQ(v[6], '\t');
    auto runs = readAll(b.data, 2 * b.length16);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, u"A\tB");
    EXPECT_EQ(runs[1].text, u"\u00e9");
}

TEST_F(WordBufferTest, EmptyTextAndFarMovesWriteNothing)
{
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 10, 10, u"", 0), 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 8388608, 0, u"x", 1), 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 0, -8388608, u"x", 1), 0);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.lastX, 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 8388607, -8388607, u"x", 1), 0);
    auto runs = readAll(b.data, 2 * b.length16);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].x, 8388607);
    EXPECT_EQ(runs[0].y, 8388607);
}

TEST_F(WordBufferTest, SpacingIsWrittenOnlyWhenItChanges)
{
    ASSERT_EQ(Edr_WordBuffer_setSpacing(&b, 0, 0), 0);
    EXPECT_EQ(b.length, 0u);
    ASSERT_EQ(Edr_WordBuffer_setSpacing(&b, -2, 0), 0);
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{3, 0xFF, 0xFE}));
    ASSERT_EQ(Edr_WordBuffer_setSpacing(&b, -2, 40000), 0);
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{3, 0xFF, 0xFE, 6, 0x00, 0x9C, 0x40}));
    ASSERT_EQ(Edr_WordBuffer_setSpacing(&b, 0x800000, 40000), 0); /* out of range counts as 0 */
    EXPECT_EQ(b.spacing1, 0);
    EXPECT_EQ(b.length, 10u);
}

// Whatever was written reads back as the same runs with the same spacing, at the same
// positions with y counted the other way.
TEST_F(WordBufferTest, ReaderGivesBackWhatWasWritten)
{
    struct Step {
        int32_t x, y, s1, s2;
        std::u16string text;
    } steps[] = {
        {0, 0, 0, 0, u"Hello"},
        {100, -12, 0, 0, u"w\u00f6rld"},
        {-40000, 900000, 3, -70000, u"x"},
        {-40000, 900000, 3, -70000, u"\u4e2d\u6587"},
        {127, -128, 3, -70000, u"edge"},
        {128, 128, 0, 0, u"~!"},
        {5, 5, 0, 0, u"\u0001"},
    };
    std::vector<TextRun> want;
    for (auto &s : steps) {
        ASSERT_EQ(Edr_WordBuffer_setSpacing(&b, s.s1, s.s2), 0);
        ASSERT_EQ(Edr_WordBuffer_addText(&b, s.x, s.y, s.text.data(), s.text.size()), 0);
        want.push_back({s.text, s.x, -s.y, s.s1, s.s2}); /* y comes back counted upwards */
    }
    EXPECT_EQ(readAll(b.data, 2 * b.length16), want);
    ASSERT_EQ(Edr_WordBuffer_finish(&b), 0);
    EXPECT_EQ(b.length, 2 * b.length16);
    EXPECT_EQ(readAll(b.data, 2 * b.length16), want);
}

// A cut or scrambled stream must end the walk, never read past the bytes.
TEST_F(WordBufferTest, TruncatedAndScrambledStreamsStayInBounds)
{
    std::u16string wide(40, u'\u263A');
    ASSERT_EQ(Edr_WordBuffer_setSpacing(&b, 40000, -5), 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 300, 70000, u"plain text", 10), 0);
    ASSERT_EQ(Edr_WordBuffer_addText(&b, -3, 2, wide.data(), wide.size()), 0);
    ASSERT_EQ(Edr_WordBuffer_finish(&b), 0);
    std::vector<uint8_t> full = bytes();
    for (size_t cut = 0; cut <= full.size(); cut++) {
        std::vector<uint8_t> part(full.begin(), full.begin() + cut);
        readAll(part.data(), part.size());
    }
    uint32_t seed = 12345;
    for (int round = 0; round < 300; round++) {
        std::vector<uint8_t> v = full;
        for (int k = 0; k < 4; k++) {
            seed = seed * 1103515245u + 12345u;
            v[(seed >> 8) % v.size()] = (uint8_t)(seed >> 20);
        }
        readAll(v.data(), v.size());
    }
}

using WordFlushTest = CoreEngineTest;

TEST_F(WordFlushTest, FlushInsertsOneByteDataNodeAndResets)
{
    Edr_Doc *doc = nullptr;
    Edr_Node *root = nullptr;
    ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
    Edr_WordBuffer b;
    Edr_WordBuffer_init(&b);
    EXPECT_EQ(Edr_WordBuffer_flushToNode(doc, root, &b, 1), 0);
    EXPECT_EQ(Edr_Obj_hasChildren(doc, root), 0);

    std::u16string text(400, u'\u00e9'); /* grows out of the inline storage */
    ASSERT_EQ(Edr_WordBuffer_addText(&b, 10, 20, text.data(), text.size()), 0);
    ASSERT_NE(b.data, b.inlineData);
    ASSERT_EQ(Edr_WordBuffer_flushToNode(doc, root, &b, 1), 0);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.data, b.inlineData);

    Edr_Node *child = Edr_Obj_getFirstChild(doc, root);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(Edr_Node_getType(child), EDR_NODE_BYTES);
    auto runs = readAll(child->u.bytes.bytes, child->u.bytes.count);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, text);
    EXPECT_EQ(runs[0].x, 10);
    EXPECT_EQ(runs[0].y, -20);
    EXPECT_EQ(child->u.bytes.count % 2, 0u);
    Edr_Obj_release(doc, child);
    Edr_WordBuffer_finalise(&b);
    Edr_Doc_release(doc);
}

} // namespace
