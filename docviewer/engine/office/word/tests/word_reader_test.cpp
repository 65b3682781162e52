// The reader's tables on bytes made here: pieces made for files without a piece table, the
// 8-bit position bit, PLC counts, and damaged streams that must end in a code or a partial tree.
#include "word_fixture.h"

#include "ole.h"
#include "word_bytes.h"
#include "word_props.h"

#include <random>

namespace {

void put16(std::string &b, size_t at, unsigned v)
{
    b[at] = (char)(v & 0xFF);
    b[at + 1] = (char)(v >> 8);
}
void put32(std::string &b, size_t at, unsigned v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

TEST(WordReader, PiecesMadeForFilesWithoutAPieceTable)
{
    const struct {
        uint32_t length;
        uint32_t pieces;
    } cases[] = {{0, 0}, {1, 1}, {32768, 1}, {65536, 2}, {65537, 3}};
    for (const auto &c : cases) {
        std::string main(WORD_FIB6_LENGTH, '\0');
        put16(main, 0, WORD_IDENT_6);
        put32(main, 0x18, 0x300);
        put32(main, 0x1C, 0x300 + c.length);
        WordReader r{};
        r.main = {(const uint8_t *)main.data(), main.size()};
        r.table = r.main;
        ASSERT_EQ(Word_readFib(&r), 0);
        EXPECT_EQ(r.fib.csw, 14);
        EXPECT_EQ(r.fib.magic, 0x6A62);
        ASSERT_EQ(Word_loadPieceTable(&r), 0);
        EXPECT_EQ(r.pieceCount, c.pieces) << c.length;
        if (c.pieces) {
            uint32_t fc = 0;
            EXPECT_EQ(Word_cpToFc(&r, c.length - 1, &fc, nullptr), 0);
            EXPECT_EQ(fc, 0x300 + c.length - 1);
            uint32_t cp = 0;
            EXPECT_EQ(Word_fcToCp(&r, fc, &cp), 0);
            EXPECT_EQ(cp, c.length - 1);
        }
        Word_freeTables(&r);
    }
}

TEST(WordReader, PieceTableDecodesTheEightBitPositionBit)
{
    // A Word 97 FIB whose complex part (in the table stream) holds a property group and two
    // pieces: CPs 0-4 as 8-bit text at byte 0x400, CPs 4-6 as UTF-16 at 0x500.
    std::string main(0x600, '\0');
    put16(main, 0, WORD_IDENT_97);
    memcpy(&main[0x400], "abcd", 4);
    put16(main, 0x500, u'\u0416');
    put16(main, 0x502, u'!');
    std::string clx;
    clx += '\1';
    clx += std::string("\x02\x00\x55\x66", 4);
    clx += '\2';
    std::string plc(4 * 3 + 8 * 2, '\0');
    put32(plc, 0, 0);
    put32(plc, 4, 4);
    put32(plc, 8, 6);
    put32(plc, 12 + 2, 0x40000800);
    put32(plc, 20 + 2, 0x500);
    std::string len(4, '\0');
    put32(len, 0, (unsigned)plc.size());
    clx += len + plc;
    put32(main, 0x9A + 8 * WORD_PAIR_COMPLEX, 0);
    put32(main, 0x9A + 8 * WORD_PAIR_COMPLEX + 4, (unsigned)clx.size());
    put32(main, 0x4C, 6);
    WordReader r{};
    r.main = {(const uint8_t *)main.data(), main.size()};
    r.table = {(const uint8_t *)clx.data(), clx.size()};
    ASSERT_EQ(Word_readFib(&r), 0);
    ASSERT_EQ(Word_loadPieceTable(&r), 0);
    ASSERT_EQ(r.pieceCount, 2u);
    EXPECT_EQ(r.propGroupCount, 1u);
    EXPECT_EQ(r.pieces[0].fc, 0x400u);
    EXPECT_EQ(r.pieces[0].wide, 0);
    EXPECT_EQ(r.pieces[1].wide, 1);
    char16_t *text = nullptr;
    size_t n = 0;
    ASSERT_EQ(Word_readText(&r, 0, 6, 0, &text, &n), 0);
    EXPECT_EQ(std::u16string(text, n), u"abcd\u0416!");
    Pal_Mem_free(text);
    uint32_t cp = 0;
    EXPECT_EQ(Word_fcToCp(&r, 0x502, &cp), 0);
    EXPECT_EQ(cp, 5u);
    EXPECT_EQ(Word_cpToFc(&r, 7, &cp, nullptr), WORD_ERR_CP);
    // A complex part cut inside its piece table keeps the pieces that fit.
    r.table.size = clx.size() - 8;
    Word_freeTables(&r);
    ASSERT_EQ(Word_loadPieceTable(&r), 0);
    EXPECT_LE(r.pieceCount, 1u);
    Word_freeTables(&r);
}

TEST(WordReader, PlcCountsAndShortStreams)
{
    const struct {
        uint32_t length, entry, count;
    } cases[] = {{0, 2, 0}, {1, 2, 0}, {3, 2, 0}, {4, 2, 0}, {9, 2, 0}, {10, 2, 1}, {34, 26, 1}, {64, 26, 2}};
    for (const auto &c : cases)
        EXPECT_EQ(Word_plcCount(c.length, c.entry), c.count) << c.length;
    // A main stream shorter than its FIB is refused; so is an unknown identifier.
    for (size_t size : {0, 1, 2, 100, 681, 897}) {
        std::string main(size, '\0');
        if (size >= 2)
            put16(main, 0, size < 682 ? WORD_IDENT_6 : WORD_IDENT_97);
        WordReader r{};
        r.main = {(const uint8_t *)main.data(), main.size()};
        EXPECT_EQ(Word_readFib(&r), WORD_ERR_NOT_WORD) << size;
    }
    std::string other(1000, '\0');
    put16(other, 0, 0x1234);
    WordReader r{};
    r.main = {(const uint8_t *)other.data(), other.size()};
    EXPECT_EQ(Word_readFib(&r), WORD_ERR_NOT_WORD);
}

TEST(WordReader, PropertyListsStopAtTheirEnd)
{
    // Bold, then a size whose operand is cut off, then a variable-length code running past the end.
    const uint8_t list[] = {0x35, 0x08, 0x01, 0x43, 0x4A, 0x30, 0x00, 0x16, 0xC6, 0xFF};
    WordChp chp;
    Word_initChp(&chp);
    Word_applySprms(list, sizeof list, &chp, nullptr, nullptr);
    EXPECT_EQ(chp.bold, 1);
    EXPECT_EQ(chp.halfPoints, 0x30);
    Word_initChp(&chp);
    Word_applySprms(list, 4, &chp, nullptr, nullptr);
    EXPECT_EQ(chp.bold, 1);
    EXPECT_EQ(chp.halfPoints, 20);
}

TEST(WordReader, RowLayoutOpcodes)
{
    // Default cell padding of 108 twips on the left and 72 on the right, a gap half of 54, and a
    // row of three cells; then a row naming 70 cells, of which 64 are kept.
    const uint8_t list[] = {0x34, 0xD6, 6, 0, 1, 0x02, 3, 108, 0, 0x34, 0xD6, 6, 0, 1, 0x08, 3, 72, 0,
                            0x02, 0x96, 54, 0, 0x08, 0xD6, 10, 0, 3, 0, 0, 100, 0, 200, 0, 44, 1};
    WordPap pap;
    Word_initPap(&pap);
    Word_applySprms(list, sizeof list, nullptr, &pap, nullptr);
    EXPECT_EQ(pap.paddingLeft, 108);
    EXPECT_EQ(pap.paddingRight, 72);
    EXPECT_EQ(pap.gapHalf, 54);
    EXPECT_EQ(pap.cellCount, 3);
    EXPECT_EQ(pap.boundaries[3], 300);
    std::vector<uint8_t> wide = {0x08, 0xD6};
    const unsigned cells = 70, bytes = 1 + 2 * (cells + 1) + 20 * cells;
    wide.push_back((uint8_t)((bytes + 1) & 0xFF));
    wide.push_back((uint8_t)((bytes + 1) >> 8));
    wide.push_back((uint8_t)cells);
    for (unsigned k = 0; k <= cells; k++) {
        wide.push_back((uint8_t)((k * 10) & 0xFF));
        wide.push_back((uint8_t)((k * 10) >> 8));
    }
    wide.resize(wide.size() + 20 * cells, 0);
    Word_initPap(&pap);
    Word_applySprms(wide.data(), wide.size(), nullptr, &pap, nullptr);
    EXPECT_EQ(pap.cellCount, 64);
    EXPECT_EQ(pap.boundaries[64], 640);
}

// The main and table streams of a fixture (Word 6 files have no table stream: empty).
struct Streams {
    std::string main, table;
};

Streams readStreams(Engine_Context *ctx, Edr_Stream *s)
{
    Streams out;
    OleFile *ole = nullptr;
    EXPECT_EQ(Ole_openEdrStream(s, &ole, ctx), 0);
    auto read = [&](const char16_t *stream) {
        std::string bytes;
        OleStream *h = nullptr;
        if (ole && Ole_openStream(ole, &h, OLE_ROOT_INDEX, stream) == 0) {
            bytes.resize(OleStream_size(h));
            uint32_t got = 0;
            OleStream_readAt(h, 0, (uint32_t)bytes.size(), &got, &bytes[0]);
            bytes.resize(got);
        }
        Ole_closeStream(&h);
        return bytes;
    };
    out.main = read(u"WordDocument");
    out.table = read(u"1Table").empty() ? read(u"0Table") : read(u"1Table");
    Ole_close(&ole);
    Edr_Stream_close(s);
    return out;
}

// Flipped and cut bytes in the streams of real files give a partial tree or a code.
TEST_F(WordTest, DamagedStreamsEndInACode)
{
    std::mt19937 rng(26);
    for (const char *name : {"letter.doc", "word6.doc", "long.doc", "floating.doc", "word6-titlepage.doc", "header-drawings.doc"}) {
        const Streams streams = readStreams(ctx, memoryStream(wordFixture(name)));
        const std::string &main = streams.main, &table = streams.table;
        ASSERT_FALSE(main.empty());
        for (int round = 0; round < 80; round++) {
            std::string m = main, t = table;
            std::string &victim = (round % 2 || t.empty()) ? m : t;
            if (round % 5 == 0) {
                victim.resize(rng() % (victim.size() + 1));
            } else {
                for (int k = 0; k < 1 + round % 6; k++)
                    if (!victim.empty())
                        victim[rng() % victim.size()] = (char)rng();
            }
            Edr_Doc *doc = newDoc();
            Word_translateBytes(ctx, {(const uint8_t *)m.data(), m.size()},
                                {t.empty() ? nullptr : (const uint8_t *)t.data(), t.size()}, {nullptr, 0}, doc,
                                Edr_Doc_getRoot(doc));
        }
    }
}

// Header and footer story positions are outside input: each entry of the story table set to
// values before, past or far past the header stories, or backwards; the table cut short (moved to
// the stream's very end, so a read past it leaves the stream's memory); and (Word 6) the note
// separators' story count at its largest: the document still opens with all of its text, a story
// the table cannot place is empty (or the earlier section's), nothing is read outside the table.
TEST_F(WordTest, DamagedStoryTablesLeaveTheTextWhole)
{
    for (const char *name : {"headers.doc", "firstpage.doc", "header-drawings.doc", "word6-pages.doc", "word6-sections.doc"}) {
        SCOPED_TRACE(name);
        const Streams streams = readStreams(ctx, memoryStream(wordFixture(name)));
        WordReader r;
        memset(&r, 0, sizeof r);
        r.main = {(const uint8_t *)streams.main.data(), streams.main.size()};
        ASSERT_EQ(Word_readFib(&r), 0);
        // Word 6 keeps its tables in the main stream.
        const bool word6 = streams.table.empty();
        const size_t at = (size_t)r.fib.fc[WORD_PAIR_HEADERS], length = r.fib.lcb[WORD_PAIR_HEADERS];
        const size_t dop = (size_t)r.fib.fc[WORD_PAIR_DOP];
        Word_freeTables(&r);
        ASSERT_GE(length, 8u);
        ASSERT_LE(at + length, (word6 ? streams.main : streams.table).size());
        // The FIB's place and length words of the story table.
        std::string pair(8, '\0');
        put32(pair, 0, (unsigned)at);
        put32(pair, 4, (unsigned)length);
        const size_t fibPair = streams.main.find(pair);
        ASSERT_LT(fibPair, 1024u);
        // Streams copied to allocations of their exact size.
        auto translate = [&](const std::string &main, const std::string &table) {
            const std::vector<uint8_t> m(main.begin(), main.end()), t(table.begin(), table.end());
            Edr_Doc *doc = newDoc();
            EXPECT_EQ(Word_translateBytes(ctx, {m.data(), m.size()}, {t.empty() ? nullptr : t.data(), t.size()},
                                          {nullptr, 0}, doc, Edr_Doc_getRoot(doc)),
                      0);
            return paragraphs(doc).size();
        };
        const size_t whole = translate(streams.main, streams.table);
        ASSERT_GT(whole, 0u);
        for (size_t e = 0; e < length / 4; e++) {
            const std::string &table = word6 ? streams.main : streams.table;
            const uint32_t before = e ? WordBytes_u32((const uint8_t *)table.data() + at + 4 * e - 4) - 1 : 0;
            for (uint32_t v : {0u, before, 1u << 20, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                SCOPED_TRACE(e);
                SCOPED_TRACE(v);
                std::string changed = table;
                put32(changed, at + 4 * e, v);
                EXPECT_EQ(word6 ? translate(changed, "") : translate(streams.main, changed), whole);
            }
        }
        for (size_t cut = 4; cut < length; cut += 4) {
            SCOPED_TRACE(cut);
            std::string main = streams.main, table = streams.table;
            std::string &holder = word6 ? main : table;
            const std::string entries = holder.substr(at, cut);
            put32(main, fibPair, (unsigned)holder.size());
            put32(main, fibPair + 4, (unsigned)cut);
            (word6 ? main : table) += entries;
            EXPECT_EQ(translate(main, table), whole);
        }
        if (word6) {
            std::string changed = streams.main;
            changed[dop + 1] = (char)0xE0;
            EXPECT_EQ(translate(changed, ""), whole);
        }
    }
}

} // namespace
