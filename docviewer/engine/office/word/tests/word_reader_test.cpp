// The reader's tables on bytes made here: pieces made for files without a piece table, the
// 8-bit position bit, PLC counts, and damaged streams that must end in a code or a partial tree.
#include "word_fixture.h"

#include "ole.h"
#include "word_bytes.h"
#include "word_lists.h"
#include "word_props.h"
#include "word_tables.h"

#include "edr_doc.h"

#include <cstring>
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
    // Top and bottom padding of 57 twips come in one opcode naming both sides.
    const uint8_t list[] = {0x34, 0xD6, 6, 0, 1, 0x02, 3, 108, 0, 0x34, 0xD6, 6, 0, 1, 0x08, 3, 72, 0,
                            0x34, 0xD6, 6, 0, 1, 0x05, 3, 57, 0,
                            0x02, 0x96, 54, 0, 0x08, 0xD6, 10, 0, 3, 0, 0, 100, 0, 200, 0, 44, 1};
    WordPap pap;
    Word_initPap(&pap);
    WordTap tap;
    Word_initTap(&tap);
    Word_applyPropertyList(list, sizeof list, nullptr, &pap, &tap, nullptr);
    EXPECT_EQ(tap.paddingLeft, 108);
    EXPECT_EQ(tap.paddingRight, 72);
    EXPECT_EQ(tap.paddingTop, 57);
    EXPECT_EQ(tap.paddingBottom, 57);
    EXPECT_EQ(tap.gapHalf, 54);
    EXPECT_EQ(tap.cellCount, 3);
    EXPECT_EQ(tap.boundaries[3], 300);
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
    // The 64th cell's flags (vertically merged) are read; the cells after it are not.
    wide[2 + 2 + 1 + 2 * (cells + 1) + 20 * 63] = 0x20;
    Word_initTap(&tap);
    Word_applyPropertyList(wide.data(), wide.size(), nullptr, &pap, &tap, nullptr);
    EXPECT_EQ(tap.cellCount, 64);
    EXPECT_EQ(tap.boundaries[64], 640);
    EXPECT_EQ(tap.cells[63].flags, 0x20);
    // Without a table record the list changes the paragraph alone.
    Word_initPap(&pap);
    Word_applySprms(list, sizeof list, nullptr, &pap, nullptr);
    EXPECT_EQ(pap.inTable, 0);
}

// A row end whose list stands in the data stream (0x6646 and the list's position): the list there
// is applied to the paragraph and the row; a position or length past the stream, or a further
// 0x6646 inside that list, changes nothing.
TEST(WordReader, ListInTheDataStream)
{
    // At 4: the list's length, then in table, row end and a row of two cells.
    std::vector<uint8_t> stream = {0xEE, 0xEE, 0xEE, 0xEE, 0, 0};
    const uint8_t list[] = {0x16, 0x24, 1, 0x17, 0x24, 1, 0x08, 0xD6, 8, 0, 2, 0, 0, 0xE8, 0x03, 0xD0, 0x07,
                            0x46, 0x66, 4, 0, 0, 0};
    stream.insert(stream.end(), list, list + sizeof list);
    stream[4] = (uint8_t)sizeof list;
    const WordBytes data{stream.data(), stream.size()};
    struct {
        uint32_t position;
        bool applied;
    } cases[] = {{4, true}, {5, false}, {(uint32_t)stream.size() - 1, false}, {0xFFFFFFFFu, false}};
    for (const auto &c : cases) {
        const uint8_t huge[] = {0x46, 0x66, (uint8_t)c.position, (uint8_t)(c.position >> 8), (uint8_t)(c.position >> 16),
                                (uint8_t)(c.position >> 24)};
        WordPap pap;
        Word_initPap(&pap);
        WordTap tap;
        Word_initTap(&tap);
        Word_applyPropertyList(huge, sizeof huge, nullptr, &pap, &tap, nullptr, &data);
        EXPECT_EQ(pap.inTable, c.applied ? 1 : 0) << c.position;
        EXPECT_EQ(pap.rowEnd, c.applied ? 1 : 0) << c.position;
        EXPECT_EQ(tap.cellCount, c.applied ? 2 : 0) << c.position;
        EXPECT_EQ(tap.boundaries[2], c.applied ? 2000 : 0) << c.position;
        // Without the data stream the opcode is stepped over.
        Word_initPap(&pap);
        Word_applyPropertyList(huge, sizeof huge, nullptr, &pap, nullptr, nullptr, nullptr);
        EXPECT_EQ(pap.inTable, 0);
    }
}

// Number texts of a two-level list: a paragraph naming a level past the ninth (or one the list
// lacks, or an override past the table) gets no number and counts nothing; an override naming
// level 12 replaces none; a placeholder for a level the list lacks shows nothing.
TEST(WordReader, ListLevelsPastTheTablesGetNoNumber)
{
    WordLists lists;
    WordList list{};
    list.id = 7;
    WordListLevel level0{}, level1{};
    level0.start = level1.start = 1;
    level0.text = std::u16string(u"\u0000.", 2);
    level0.follow = 0;
    level1.text = std::u16string(u"\u0000.\u0001\u0005", 4);
    level1.follow = 1;
    list.levels = {level0, level1};
    lists.lists.push_back(list);
    WordOverride o{};
    o.listId = 7;
    WordOverrideLevel deep{};
    deep.level = 12;
    deep.formatting = 1;
    deep.replacement.text = u"X";
    o.levels.push_back(deep);
    lists.overrides.push_back(o);
    const struct {
        uint16_t ilfo;
        uint8_t ilvl;
        const char16_t *text;
    } cases[] = {{1, 0, u"1.\t"}, {1, 9, u""},   {1, 200, u""}, {1, 255, u""},       {2, 0, u""},
                 {0, 0, u""},      {1, 8, u""},   {1, 2, u""},   {1, 1, u"1.1 "},     {1, 0, u"2.\t"},
                 {1, 1, u"2.1 "},  {1, 12, u""},  {1, 1, u"2.2 "}};
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(n++);
        WordPap pap;
        Word_initPap(&pap);
        WordChp chp{};
        std::u16string text = u"old";
        EXPECT_EQ(Word_numberParagraph(&lists, c.ilfo, c.ilvl, &pap, &chp, &text), WORD_OK);
        EXPECT_EQ(text, std::u16string(c.text));
    }
}

// A style sheet whose parts claim more than they hold: a style running past the sheet ends the
// walk (the styles before it kept), a name or a property part running past its style leaves the
// parts before it, a fixed part longer than a style leaves that style out, and a header longer
// than the sheet leaves no styles. Never read outside the sheet.
TEST(WordReader, StyleSheetLengthsStayInsideTheSheet)
{
    auto u16 = [](uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; };
    // A paragraph style (kind 1) named "P" with a centring paragraph part and a bold character
    // part, and a character style (kind 2) based on nothing with a bold part.
    const std::string pap = u16(0) + "\x03\x24\x01", chp = std::string("\x35\x08\x01", 3);
    auto style = [&](uint16_t kind, uint16_t parts, uint16_t nameLength, const std::string &partsBytes) {
        std::string fixed = u16(0) + u16((uint16_t)(kind | 0xFFF << 4)) + u16(parts) + u16(0) + u16(0);
        return fixed + u16(nameLength) + u16('P') + u16(0) + partsBytes;
    };
    // Each part starts at an even offset: a pad byte after the five-byte paragraph part.
    const std::string paraParts = u16((uint16_t)pap.size()) + pap + std::string(1, '\0') + u16((uint16_t)chp.size()) + chp;
    const std::string para = style(1, 2, 1, paraParts), character = style(2, 1, 1, u16((uint16_t)chp.size()) + chp + std::string(1, '\0'));
    auto sheet = [&](uint16_t header, uint16_t fixed, const std::vector<std::string> &styles, uint16_t lastLength = 0) {
        std::string out = u16(header) + u16((uint16_t)styles.size()) + u16(fixed) + std::string(header - 4, '\0');
        for (size_t i = 0; i < styles.size(); i++)
            out += u16(i + 1 == styles.size() && lastLength ? lastLength : (uint16_t)styles[i].size()) + styles[i];
        return out;
    };
    std::string badName = para;
    badName.replace(10, 2, u16(0x7FFF));
    std::string badPart = para;
    badPart.replace(10 + 6, 2, u16(0x4000)); // the paragraph part's length
    const struct {
        const char *what;
        std::string bytes;
        std::vector<int> present;   /* per style: 1 present */
        std::vector<size_t> papx, chpx;
    } cases[] = {
        {"sound", sheet(18, 10, {para, character, para}), {1, 1, 1}, {3, 0, 3}, {3, 3, 3}},
        {"last style past the sheet", sheet(18, 10, {para, character, para}, 0x7000), {1, 1, 0}, {3, 0, 0}, {3, 3, 0}},
        {"name past its style", sheet(18, 10, {badName, character}), {1, 1}, {0, 0}, {0, 3}},
        {"paragraph part past its style", sheet(18, 10, {badPart, character}), {1, 1}, {0, 0}, {0, 3}},
        {"fixed part past every style", sheet(18, 200, {para, character}), {0, 0}, {0, 0}, {0, 0}},
        {"header past the sheet", sheet(18, 10, {para}).substr(0, 14), {}, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Copied into a buffer of its own size, so that a read past it is caught.
        std::vector<uint8_t> table(c.bytes.begin(), c.bytes.end());
        WordReader r{};
        r.fib.ident = WORD_IDENT_97;
        r.fib.fc[WORD_PAIR_STYLES] = 0;
        r.fib.lcb[WORD_PAIR_STYLES] = (uint32_t)table.size();
        r.table = {table.data(), table.size()};
        WordStyles styles{};
        ASSERT_EQ(Word_loadStyles(&r, &styles), WORD_OK);
        ASSERT_EQ(c.present.empty() ? 0u : (size_t)styles.count, c.present.size());
        for (size_t i = 0; i < c.present.size(); i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(styles.styles[i].present, c.present[i]);
            EXPECT_EQ(styles.styles[i].papxLength, c.papx[i]);
            EXPECT_EQ(styles.styles[i].chpxLength, c.chpx[i]);
        }
        Word_freeStyles(&styles);
    }
}

// Paragraph line spacing, width and tab stops: additions kept in order (one at a position
// already set replaces its kind), deletions within their tolerance, at most 64 tabs.
TEST(WordReader, ParagraphSpacingWidthAndTabs)
{
    WordPap pap;
    Word_initPap(&pap);
    EXPECT_EQ(pap.lineSpacing, 240);
    EXPECT_EQ(pap.lineMultiple, 1);
    // Exactly 18 points (-360), then an absolute width of 2 inches.
    const uint8_t spacing[] = {0x12, 0x64, 0x98, 0xFE, 0, 0, 0x1A, 0x84, 0x40, 0x0B};
    Word_applySprms(spacing, sizeof spacing, nullptr, &pap, nullptr);
    EXPECT_EQ(pap.lineSpacing, -360);
    EXPECT_EQ(pap.lineMultiple, 0);
    EXPECT_EQ(pap.absoluteWidth, 2880);
    // Tabs at 720 (left), 1440 (right, dotted leader) and 720 again (centred).
    const uint8_t add[] = {0x0D, 0xC6, 11, 0, 3, 0xD0, 0x02, 0xA0, 0x05, 0xD0, 0x02, 0, 2 | 1 << 3, 1};
    Word_applySprms(add, sizeof add, nullptr, &pap, nullptr);
    ASSERT_EQ(pap.tabCount, 2);
    EXPECT_EQ(pap.tabs[0].position, 720);
    EXPECT_EQ(pap.tabs[0].alignment, 1);
    EXPECT_EQ(pap.tabs[1].position, 1440);
    EXPECT_EQ(pap.tabs[1].alignment, 2);
    EXPECT_EQ(pap.tabs[1].leader, 1);
    // The newer form deletes 1400 within 50 (the tab at 1440) and adds 100 before the others.
    const uint8_t change[] = {0x15, 0xC6, 9, 1, 0x78, 0x05, 50, 0, 1, 100, 0, 7 | 7 << 3};
    Word_applySprms(change, sizeof change, nullptr, &pap, nullptr);
    ASSERT_EQ(pap.tabCount, 2);
    EXPECT_EQ(pap.tabs[0].position, 100);
    EXPECT_EQ(pap.tabs[0].alignment, 0) << "kinds past 4 read as 0";
    EXPECT_EQ(pap.tabs[0].leader, 0);
    EXPECT_EQ(pap.tabs[1].position, 720);
    // Seventy additions keep 64 tabs.
    std::vector<uint8_t> many = {0x0D, 0xC6, 0, 0, 70};
    for (int k = 0; k < 70; k++) {
        many.push_back((uint8_t)((2000 + 10 * k) & 0xFF));
        many.push_back((uint8_t)((2000 + 10 * k) >> 8));
    }
    many.resize(many.size() + 70, 0);
    many[2] = (uint8_t)(many.size() - 3);
    Word_applySprms(many.data(), many.size(), nullptr, &pap, nullptr);
    EXPECT_EQ(pap.tabCount, WORD_MAX_TABS);
    for (int i = 1; i < pap.tabCount; i++)
        EXPECT_LT(pap.tabs[i - 1].position, pap.tabs[i].position);
}

// The table opcodes one by one: what each sets, and a short argument changing nothing.
TEST(WordReader, TableOpcodes)
{
    WordTap tap;
    Word_initTap(&tap);
    // Boundaries 0 and 1000 with a gap half of 50: a left edge of 100 moves both by 50.
    const uint8_t define[] = {7, 0, 1, 0, 0, 0xE8, 0x03};
    ASSERT_EQ(Word_applyTableOpcode(0xD608, define, sizeof define, &tap), 0);
    tap.gapHalf = 50;
    const uint8_t edge[] = {100, 0};
    ASSERT_EQ(Word_applyTableOpcode(0x9601, edge, 2, &tap), 0);
    EXPECT_EQ(tap.boundaries[0], 50);
    EXPECT_EQ(tap.boundaries[1], 1050);
    // A new gap half of 80 moves the first boundary by the old less the new.
    const uint8_t gap[] = {80, 0};
    ASSERT_EQ(Word_applyTableOpcode(0x9602, gap, 2, &tap), 0);
    EXPECT_EQ(tap.boundaries[0], 20);
    EXPECT_EQ(tap.gapHalf, 80);
    const uint8_t height[] = {0x70, 0xFE}; // -400
    ASSERT_EQ(Word_applyTableOpcode(0x9407, height, 2, &tap), 0);
    EXPECT_EQ(tap.rowHeight, -400);
    const uint8_t bidi[] = {4, 0};
    ASSERT_EQ(Word_applyTableOpcode(0x940E, bidi, 2, &tap), 0);
    EXPECT_EQ(tap.justification, 1);
    const uint8_t autoFormat[] = {9, 0, 0xFF, 0xFF};
    ASSERT_EQ(Word_applyTableOpcode(0x740A, autoFormat, 4, &tap), 0);
    EXPECT_EQ(tap.autoFormat, 9);
    EXPECT_EQ(tap.autoFlags, 0x1FF);
    EXPECT_EQ(Word_applyTableOpcode(0x740A, autoFormat, 3, &tap), WORD_TABLE_ARGUMENT_SHORT);
    EXPECT_EQ(Word_applyTableOpcode(0x5400, autoFormat, 1, &tap), WORD_TABLE_ARGUMENT_SHORT);
    EXPECT_EQ(Word_applyTableOpcode(0x2403, autoFormat, 1, &tap), WORD_TABLE_NOT_HANDLED);
    // Short shading of two cells; long shading of one (red on a half-transparent blue).
    const uint8_t shading[] = {4, 0x01, 0x09, 0xFF, 0xFF}; // 1 on 8 with pattern 2; all ones
    ASSERT_EQ(Word_applyTableOpcode(0xD609, shading, sizeof shading, &tap), 0);
    EXPECT_EQ(tap.shading[0].fore, 1);
    EXPECT_EQ(tap.shading[0].back, 8);
    EXPECT_EQ(tap.shading[0].pattern, 2);
    EXPECT_EQ(tap.shading[1].pattern, 63);
    const uint8_t longShading[] = {10, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0x80, 5, 0};
    ASSERT_EQ(Word_applyTableOpcode(0xD612, longShading, sizeof longShading, &tap), 0);
    EXPECT_EQ(tap.longShadingSet, 1);
    const uint8_t red[4] = {255, 0, 0, 255}, blue[4] = {0, 0, 255, 127};
    EXPECT_EQ(memcmp(tap.longShading[0].fore, red, 4), 0);
    EXPECT_EQ(memcmp(tap.longShading[0].back, blue, 4), 0);
    EXPECT_EQ(tap.longShading[0].pattern[0], 5);
    // Six Word 6 table borders: the bottom one of style 2, colour 6, 3 units of 0.75 point wide.
    uint8_t borders6[12] = {};
    const uint16_t b6 = 3 | (2 << 3) | (6 << 6) | (4 << 11);
    borders6[4] = (uint8_t)b6, borders6[5] = (uint8_t)(b6 >> 8);
    ASSERT_EQ(Word_applyTableOpcode(0xD66F, borders6, 12, &tap), 0);
    EXPECT_EQ(tap.borders[2].code, 2);
    EXPECT_EQ(tap.borders[2].colour, 6);
    EXPECT_EQ(tap.borders[2].width, 65536 * 9 / 4 / 72);
    EXPECT_EQ(tap.borders[2].space, 65536 * 4 / 72);
    EXPECT_EQ(tap.borders[0].code, 0);
}

// The row layouts of the older forms through the walker: six 4-byte table borders after their
// count byte, cells of 10 bytes with early or Word 6 borders, and the Word 6 opcodes that gain a
// count byte; the opcode after each is still read.
TEST(WordReader, OlderRowLayoutForms)
{
    // 0xD605: the count byte, then top, left, bottom, right, inside horizontal, inside vertical.
    std::vector<uint8_t> list = {0x05, 0xD6, 24};
    for (int k = 0; k < 6; k++)
        list.insert(list.end(), {(uint8_t)(8 * (k + 1)), (uint8_t)(k + 1), (uint8_t)(k + 2), 0});
    list.insert(list.end(), {0x00, 0x54, 2, 0});
    WordPap pap;
    Word_initPap(&pap);
    WordTap tap;
    Word_initTap(&tap);
    Word_applyPropertyList(list.data(), list.size(), nullptr, &pap, &tap, nullptr);
    for (int k = 0; k < 6; k++) {
        EXPECT_EQ(tap.borders[k].code, k + 1) << k;
        EXPECT_EQ(tap.borders[k].colour, k + 2) << k;
        EXPECT_EQ(tap.borders[k].width, 65536 * (k + 1) / 72) << k;
    }
    EXPECT_EQ(tap.justification, 2);
    // Two cells over 0, 1000, 2000: the second merged, its bottom border drawn.
    const uint16_t early = 1 | 1 << 3 | 2 << 6 | 3 << 9, word6 = 2 | 1 << 3 | 6 << 6 | 1 << 11;
    struct {
        uint16_t opcode, border;
        uint8_t code, colour;
        int32_t width;
    } forms[] = {{0xD606, early, 2, 0, 65536 * 2 / 72}, {0xD66E, word6, 1, 6, 65536 * 3 / 2 / 72}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.opcode);
        std::vector<uint8_t> def = {(uint8_t)f.opcode, (uint8_t)(f.opcode >> 8), 0, 0, 2, 0, 0, 0xE8, 0x03, 0xD0, 0x07};
        for (int c = 0; c < 2; c++) {
            def.insert(def.end(), {(uint8_t)(c ? 0xFE : 0), 0xFF}); // flags: only the two low bits count
            for (int side = 0; side < 4; side++) {
                const uint16_t v = c && side == WORD_SIDE_BOTTOM ? f.border : 0;
                def.insert(def.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
            }
        }
        def[2] = (uint8_t)(def.size() - 4 + 1);
        def.insert(def.end(), {0x07, 0x94, 0x70, 0xFE});
        Word_initTap(&tap);
        Word_applyPropertyList(def.data(), def.size(), nullptr, &pap, &tap, nullptr);
        ASSERT_EQ(tap.cellCount, 2);
        EXPECT_EQ(tap.boundaries[2], 2000);
        EXPECT_EQ(tap.cells[0].flags, 0);
        EXPECT_EQ(tap.cells[1].flags, WORD_CELL_MERGED);
        EXPECT_EQ(tap.cells[1].borders[WORD_SIDE_BOTTOM].code, f.code);
        EXPECT_EQ(tap.cells[1].borders[WORD_SIDE_BOTTOM].colour, f.colour);
        EXPECT_EQ(tap.cells[1].borders[WORD_SIDE_BOTTOM].width, f.width);
        EXPECT_EQ(tap.cells[1].borders[WORD_SIDE_TOP].code, 0);
        EXPECT_EQ(tap.rowHeight, -400);
    }
    // Word 6: 193 and 199 (5 bytes) gain a count byte; 187 (0xD66F) keeps its 12 without one.
    std::vector<uint8_t> word6List = {193, 1, 2, 3, 4, 5, 199, 6, 7, 8, 9, 10, 187};
    for (int k = 0; k < 6; k++)
        word6List.insert(word6List.end(), {(uint8_t)word6, (uint8_t)(word6 >> 8)});
    word6List.insert(word6List.end(), {182, 1, 0});
    uint8_t out[64];
    const size_t n = Word_convertWord6Sprms(word6List.data(), word6List.size(), out, sizeof out);
    const std::vector<uint8_t> head = {0x20, 0xD6, 5, 1, 2, 3, 4, 5, 0x26, 0xD6, 5, 6, 7, 8, 9, 10, 0x6F, 0xD6};
    ASSERT_EQ(n, head.size() + 12 + 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + head.size()), head);
    Word_initTap(&tap);
    Word_applyPropertyList(out, n, nullptr, &pap, &tap, nullptr);
    EXPECT_EQ(tap.borders[WORD_TABLE_INSIDE_V].code, 1);
    EXPECT_EQ(tap.borders[WORD_TABLE_INSIDE_V].colour, 6);
    EXPECT_EQ(tap.justification, 1);
}

// The three border forms, with their none and their out-of-range values.
TEST(WordReader, BorderForms)
{
    const uint8_t none[4] = {0xFF, 0xFF, 0, 0}, thick[4] = {24, 3, 6, 0x22}, odd[4] = {8, 40, 30, 0};
    EXPECT_EQ(Word_border4(none).code, 255);
    WordBorder b = Word_border4(thick);
    EXPECT_EQ(b.code, 3);
    EXPECT_EQ(b.colour, 6);
    EXPECT_EQ(b.width, 65536 * 3 / 72);
    EXPECT_EQ(b.space, 65536 * 2 / 72);
    b = Word_border4(odd);
    EXPECT_EQ(b.code, 1) << "codes of 26 and more read as single";
    EXPECT_EQ(b.colour, 0) << "colours past 16 read as automatic";
    EXPECT_EQ(Word_border6(0xFFFF).code, 255);
    EXPECT_EQ(Word_borderEarly(0xFFFF).code, 255);
    // Early form: widths w2, gap, w1 and the space.
    struct {
        int w2, gap, w1;
        uint8_t code;
        int32_t width;
    } cases[] = {{1, 0, 1, 2, 1}, {1, 1, 2, 2, 2}, {2, 2, 1, 0, 1}, {3, 0, 0, 3, 0}, {2, 2, 2, 6, 1},
                 {3, 1, 3, 5, 1}, {4, 4, 0, 0, 0}};
    for (const auto &c : cases) {
        b = Word_borderEarly((uint16_t)(c.w2 | c.gap << 3 | c.w1 << 6 | 3 << 9));
        EXPECT_EQ(b.code, c.code) << c.w2 << c.gap << c.w1;
        EXPECT_EQ(b.width, c.width * 65536 / 72) << c.w2 << c.gap << c.w1;
        EXPECT_EQ(b.space, 3 * 65536 / 72);
    }
}

// Cell backgrounds: patterns mixed by their weights, pattern 0, long shading and the automatic
// formats (grey).
TEST(WordReader, CellBackgrounds)
{
    WordTap tap;
    Word_initTap(&tap);
    tap.cellCount = 3;
    uint8_t rgba[4];
    auto is = [&](int r, int g, int b) { return rgba[0] == r && rgba[1] == g && rgba[2] == b && rgba[3] == 255; };
    // Pattern 2 (5%): black on white.
    tap.shading[0] = {1, 8, 2};
    ASSERT_EQ(Word_cellBackground(&tap, 0, 1, rgba), 1);
    EXPECT_TRUE(is(242, 242, 242));
    // Pattern 0: automatic or black-on-white gives white, anything else the background.
    tap.shading[0] = {0, 0, 0};
    Word_cellBackground(&tap, 0, 1, rgba);
    EXPECT_TRUE(is(255, 255, 255));
    tap.shading[0] = {8, 1, 0};
    Word_cellBackground(&tap, 0, 1, rgba);
    EXPECT_TRUE(is(255, 255, 255));
    tap.shading[0] = {1, 6, 0}; // red background
    Word_cellBackground(&tap, 0, 1, rgba);
    EXPECT_TRUE(is(255, 0, 0));
    // Long shading: a green background under a clear pattern.
    tap.longShadingSet = 1;
    tap.longShading[0] = {{0, 0, 0, 0}, {0, 255, 0, 255}, {0, 0, 0}};
    Word_cellBackground(&tap, 0, 1, rgba);
    EXPECT_TRUE(is(0, 255, 0));
    // Automatic format 9 without its colour flag: the first row's cells (kind 0-3) are the
    // format's 13 on white, solid; later rows' first cell (kind 4 with first-column) 7 at 20%,
    // all grey. Its shading flag off: no background at all.
    tap.autoFormat = 9;
    tap.autoFlags = 0x2 | 0x20 | 0x80;
    tap.shading[1] = {1, 8, 0};
    ASSERT_EQ(Word_cellBackground(&tap, 1, 1, rgba), 1);
    uint8_t expected[4];
    Edr_Style_copyStockColour(expected, 7); // Word's colour 13 (dark magenta)
    const int grey = (expected[0] + expected[1] + expected[2]) / 3;
    EXPECT_TRUE(is(grey, grey, grey));
    tap.shading[0] = {1, 8, 0};
    ASSERT_EQ(Word_cellBackground(&tap, 0, 2, rgba), 1);
    Edr_Style_copyStockColour(expected, 15); // Word's colour 7 (yellow)
    int mixed[3];
    for (int c = 0; c < 3; c++)
        mixed[c] = expected[c] * 200 / 1000 + 255 * 800 / 1000;
    const int grey2 = (mixed[0] + mixed[1] + mixed[2]) / 3;
    EXPECT_TRUE(is(grey2, grey2, grey2));
    tap.autoFlags = 0;
    EXPECT_EQ(Word_cellBackground(&tap, 0, 2, rgba), 0);
    EXPECT_EQ(Word_cellBackground(&tap, 64, 1, rgba), 0);
}

// Which border a cell's side shows: its own, else the table's outer one on the table's edge or
// its inside ones within.
TEST(WordReader, CellBorderFallbacks)
{
    WordTap tap;
    Word_initTap(&tap);
    tap.cellCount = 2;
    for (int k = 0; k < 6; k++)
        tap.borders[k] = WordBorder{(uint8_t)(k + 1), (uint8_t)k, 0, 0};
    struct {
        int cell, side, k;
        uint8_t code; /* of the border shown: table border k + 1 */
    } cases[] = {
        {0, WORD_SIDE_TOP, 1, 1}, {0, WORD_SIDE_TOP, 5, 1}, {0, WORD_SIDE_TOP, 2, 5}, {0, WORD_SIDE_TOP, 4, 5},
        {1, WORD_SIDE_BOTTOM, 4, 3}, {1, WORD_SIDE_BOTTOM, 5, 3}, {1, WORD_SIDE_BOTTOM, 1, 5},
        {0, WORD_SIDE_LEFT, 2, 2}, {1, WORD_SIDE_LEFT, 2, 5}, {1, WORD_SIDE_RIGHT, 2, 4}, {0, WORD_SIDE_RIGHT, 2, 5},
    };
    for (const auto &c : cases) {
        const WordBorder *b = Word_cellBorder(&tap, c.cell, c.side, c.k);
        ASSERT_NE(b, nullptr) << c.cell << c.side << c.k;
        EXPECT_EQ(b->code, c.code) << c.cell << c.side << c.k;
    }
    // No inside horizontal border given: a later cell's left side takes the inside vertical one.
    tap.borders[WORD_TABLE_INSIDE_H].code = 255;
    EXPECT_EQ(Word_cellBorder(&tap, 1, WORD_SIDE_LEFT, 2)->code, 6);
    EXPECT_EQ(Word_cellBorder(&tap, 0, WORD_SIDE_TOP, 2), nullptr) << "none given draws nothing";
    // The cell's own border wins, also when it is none.
    tap.cells[0].borders[WORD_SIDE_TOP] = WordBorder{9, 1, 65536, 0};
    EXPECT_EQ(Word_cellBorder(&tap, 0, WORD_SIDE_TOP, 1)->code, 9);
    tap.cells[0].borders[WORD_SIDE_TOP].code = 255;
    EXPECT_EQ(Word_cellBorder(&tap, 0, WORD_SIDE_TOP, 1), nullptr);
}

// The rows' position kinds: first, alternating, last and only.
TEST(WordReader, RowPositionKinds)
{
    EXPECT_EQ(Word_rowPositionKind(1, 1, 0), 5);
    EXPECT_EQ(Word_rowPositionKind(1, 4, 0), 4);
    EXPECT_EQ(Word_rowPositionKind(0, 1, 0), 1);
    const int plain[] = {2, 3, 2, 3}, format25[] = {2, 2, 3, 3};
    for (uint32_t r = 2; r < 6; r++) {
        EXPECT_EQ(Word_rowPositionKind(0, r, 0), plain[r - 2]) << r;
        EXPECT_EQ(Word_rowPositionKind(0, r, 25), format25[r - 2]) << r;
    }
}

// A paragraph style's table opcodes reach the row's layout through its chain of base styles, the
// base's first so a style's own opcode wins; character styles in the chain give none, and a
// chain that loops ends.
TEST(WordReader, StyleTableOpcodesReachTheRow)
{
    const std::string centred("\x00\x54\x01\x00", 4);          /* table justification 1 */
    const std::string right("\x00\x54\x02\x00", 4);            /* table justification 2 */
    const std::string exact("\x07\x94\x30\xFD", 4);            /* row height -720: exact */
    const std::string header("\x04\x34\x01", 3);               /* a header row */
    WordStyle list[6] = {};
    auto style = [&](int i, uint8_t kind, uint16_t base, const std::string &papx) {
        list[i].present = list[i].loaded = 1;
        list[i].kind = kind;
        list[i].base = base;
        list[i].papx = (const uint8_t *)papx.data();
        list[i].papxLength = papx.size();
    };
    style(0, 1, 0xFFF, centred);
    style(1, 1, 0, right);
    style(2, 1, 1, exact);
    style(3, 2, 2, header); /* a character style: its list is not a paragraph's */
    style(4, 1, 5, header);
    style(5, 1, 4, centred); /* 4 and 5 base each other */
    WordStyles styles{list, 6, 0, 0, 0};
    struct Case {
        uint16_t istd;
        uint16_t justification;
        int16_t rowHeight;
        uint8_t headerRow;
    } cases[] = {{0, 1, 0, 0}, {1, 2, 0, 0}, {2, 2, -720, 0}, {3, 2, -720, 0}, {4, 1, 0, 1}, {99, 1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.istd);
        WordTap tap;
        Word_initTap(&tap);
        Word_styleTableOpcodes(&styles, c.istd, &tap);
        EXPECT_EQ(tap.justification, c.justification);
        EXPECT_EQ(tap.rowHeight, c.rowHeight);
        EXPECT_EQ(tap.headerRow, c.headerRow);
    }
}

// A list can move its paragraph to another style (its record starts again from that style's) or
// renumber it through a permutation of style indexes that covers the styles strictly between
// its first and last index.
TEST(WordReader, ListsThatChangeTheParagraphsStyle)
{
    WordStyle list[4] = {};
    for (int i = 0; i < 4; i++) {
        list[i].present = list[i].loaded = 1;
        list[i].kind = 1;
        list[i].base = 0xFFF;
        Word_initPap(&list[i].pap);
        list[i].pap.justification = (uint8_t)i;
        list[i].pap.left = (int16_t)(100 * i);
    }
    WordStyles styles{list, 4, 0, 0, 0};
    // Permutation: flag, spare, first 0, last 3, then the new indexes of styles 0, 1 and 2.
    const std::string permute = std::string("\x01\xC6\x0C\x00\x00", 5) + std::string("\x00\x00\x03\x00", 4) +
                                std::string("\x00\x00\x03\x00\x01\x00", 6);
    struct Case {
        std::string list;
        uint16_t startStyle;
        uint16_t style;
        uint8_t justification;
        int16_t left;
    } cases[] = {
        {std::string("\x00\x46\x02\x00", 4), 0, 2, 2, 200},
        {std::string("\x00\x46\x01\x00\x03\x24\x03", 7), 0, 1, 3, 100}, /* later opcodes go on top */
        {std::string("\x0F\x84\x32\x00\x00\x46\x02\x00", 8), 0, 2, 2, 200}, /* earlier ones are replaced */
        {std::string("\x00\x46\x63\x00", 4), 2, 0, 0, 0},                 /* no such style: the normal one */
        {permute, 1, 3, 3, 300},
        {permute, 2, 1, 1, 100},
        {permute, 0, 0, 0, 0}, /* the first index itself is left */
        {permute, 3, 3, 3, 300}, /* and so is the last */
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.list.size() << " from " << c.startStyle);
        WordPap pap;
        Word_styleRecords(&styles, c.startStyle, &pap, nullptr);
        ASSERT_EQ(pap.style, c.startStyle);
        Word_applyPropertyList((const uint8_t *)c.list.data(), c.list.size(), nullptr, &pap, nullptr, &styles);
        EXPECT_EQ(pap.style, c.style);
        EXPECT_EQ(pap.justification, c.justification);
        EXPECT_EQ(pap.left, c.left);
    }
}

// Right-to-left runs: the flag takes the style sheet's right-to-left font, and the font, size,
// bold and italic opcodes of right-to-left text apply only to runs that have the flag.
TEST(WordReader, RightToLeftRunsTakeTheirOwnFontAndSize)
{
    WordStyles styles{nullptr, 0, 0, 0, 7};
    struct Case {
        std::string list;
        uint16_t font, halfPoints;
        uint8_t bold, rtl;
    } cases[] = {
        {std::string("\x5A\x08\x01", 3), 7, 20, 0, 1},
        {std::string("\x5A\x08\x01\x5E\x4A\x03\x00\x61\x4A\x28\x00\x5C\x08\x01", 14), 3, 40, 1, 1},
        {std::string("\x5E\x4A\x03\x00\x61\x4A\x28\x00\x5C\x08\x01", 11), 0, 20, 0, 0}, /* not right-to-left */
        {std::string("\x5A\x08\x00\x5E\x4A\x03\x00", 7), 0, 20, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.list.size());
        WordChp chp;
        Word_initChp(&chp);
        Word_applyPropertyList((const uint8_t *)c.list.data(), c.list.size(), &chp, nullptr, nullptr, &styles);
        EXPECT_EQ(chp.font, c.font);
        EXPECT_EQ(chp.halfPoints, c.halfPoints);
        EXPECT_EQ(chp.bold, c.bold);
        EXPECT_EQ(chp.rtl, c.rtl);
    }
}

// A run's character style renumbered by a permutation takes the record of the style its place
// names; styles at or outside the first and last index keep theirs.
TEST(WordReader, CharacterStylePermutationsRenumberTheRunsStyle)
{
    WordStyle list[4] = {};
    for (int i = 0; i < 4; i++) {
        list[i].present = list[i].loaded = 1;
        list[i].kind = 2;
        list[i].base = 0xFFF;
        Word_initChp(&list[i].chp);
        list[i].chp.halfPoints = (uint16_t)(20 + 2 * i);
    }
    WordStyles styles{list, 4, 0, 0, 0};
    // Flag, spare, first 0, last 3, then the new indexes of styles 0, 1 and 2.
    const std::string permute = std::string("\x31\xCA\x0C\x00\x00", 5) + std::string("\x00\x00\x03\x00", 4) +
                                std::string("\x00\x00\x02\x00\x01\x00", 6);
    const struct {
        uint16_t from, to, halfPoints;
    } cases[] = {{1, 2, 24}, {2, 1, 22}, {0, 0, 99}, {3, 3, 99}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        WordChp chp;
        Word_initChp(&chp);
        chp.charStyle = c.from;
        chp.halfPoints = 99;
        Word_applyPropertyList((const uint8_t *)permute.data(), permute.size(), &chp, nullptr, nullptr, &styles);
        EXPECT_EQ(chp.charStyle, c.to);
        EXPECT_EQ(chp.halfPoints, c.halfPoints);
    }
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
    for (const char *name : {"letter.doc", "word6.doc", "long.doc", "floating.doc", "word6-titlepage.doc", "header-drawings.doc",
                             "chains.doc"}) {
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


// The complex part of a file rebuilt: the property groups given, and the pieces of the old table
// cut at the CPs given, each cut starting pieces with its modifier (before the first cut: 0).
std::string rebuildComplexPart(const std::string &old, bool word6, const std::vector<std::string> &groups,
                               const std::vector<std::pair<uint32_t, uint16_t>> &cuts)
{
    size_t pos = 0;
    while (pos + 3 <= old.size() && old[pos] == 1)
        pos += 3 + WordBytes_u16((const uint8_t *)old.data() + pos + 1);
    EXPECT_EQ(old[pos], 2);
    const uint8_t *plc = (const uint8_t *)old.data() + pos + 5;
    const uint32_t n = (WordBytes_u32(plc - 4) - 4) / 12;
    std::vector<uint32_t> cps;
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t a = WordBytes_u32(plc + 4 * i), b = WordBytes_u32(plc + 4 * (i + 1));
        const uint32_t raw = WordBytes_u32(plc + 4 * (n + 1) + 8 * i + 2);
        std::vector<uint32_t> starts{a};
        for (const auto &c : cuts)
            if (c.first > a && c.first < b)
                starts.push_back(c.first);
        for (uint32_t start : starts) {
            uint16_t prm = 0;
            for (const auto &c : cuts)
                if (c.first <= start)
                    prm = c.second;
            std::string e(8, '\0');
            // Word 97 keeps 8-bit positions doubled and UTF-16 ones in bytes: two per CP either way.
            put32(e, 2, raw + (start - a) * (word6 ? 1 : 2));
            put16(e, 6, prm);
            cps.push_back(start);
            entries.push_back(e);
        }
        if (i + 1 == n)
            cps.push_back(b);
    }
    std::string out;
    for (const std::string &g : groups) {
        out += '\1';
        std::string length(2, '\0');
        put16(length, 0, (unsigned)g.size());
        out += length + g;
    }
    std::string table;
    for (uint32_t cp : cps) {
        std::string w(4, '\0');
        put32(w, 0, cp);
        table += w;
    }
    for (const std::string &e : entries)
        table += e;
    std::string length(4, '\0');
    put32(length, 0, (unsigned)table.size());
    return out + '\2' + length + table;
}

// What a paragraph's class and its runs' classes say: its text-align keyword (0 when none) and
// whether every run with text is bold or italic.
struct ParagraphLook {
    int align = 0;
    bool bold = true, italic = true;
};

ParagraphLook lookOf(Edr_Doc *doc, const WordPara &p)
{
    ParagraphLook look;
    const std::vector<int32_t> cls = classesOf(doc, p.node);
    if (Edr_Rule *rule = cls.empty() ? nullptr : classRule(doc, cls[0]))
        if (const Edr_StyleValue *v = Edr_Rule_findProperty(rule, 79))
            look.align = Edr_Style_getType(v);
    for (const auto &run : p.runs) {
        if (run.second.empty())
            continue;
        Edr_Rule *rule = run.first ? classRule(doc, run.first) : nullptr;
        const Edr_StyleValue *weight = rule ? Edr_Rule_findProperty(rule, 43) : nullptr;
        const Edr_StyleValue *slant = rule ? Edr_Rule_findProperty(rule, 41) : nullptr;
        look.bold = look.bold && weight && Edr_Style_getType(weight) == 40;
        look.italic = look.italic && slant && Edr_Style_getType(slant) == 78;
    }
    return look;
}

// A fast save leaves formatting changes in the piece table: each piece's modifier names a
// property group of the complex part, or one opcode with its argument byte. The pieces holding
// one paragraph of a LibreOffice letter (Word 97) and of a Word 6 letter get modifiers; that
// paragraph, and only it, takes what they say, and only in a file marked complex.
TEST_F(WordTest, PieceModifiersFormatParagraphsAndRuns)
{
    enum { LEFT = 85, CENTER = 45, RIGHT = 116 };
    struct Case {
        const char *name;
        const char *fixture;
        const char *paragraph; /* the start of the paragraph the modifier covers */
        uint16_t prm;
        bool complex;
        int align;
        bool bold, italic;
    };
    // Group 0 centres and sets italic (Word 97: 0x2403 1, 0x0836 1; Word 6: opcodes 5 and 86).
    const Case cases[] = {
        {"a property group", "letter.doc", "Prices", 1, true, CENTER, false, true},
        {"one run opcode: bold", "letter.doc", "Prices", 85 << 1 | 1 << 8, true, 0, true, false},
        {"one paragraph opcode: right", "letter.doc", "Prices", 5 << 1 | 2 << 8, true, RIGHT, false, false},
        {"an index without an opcode", "letter.doc", "Prices", 3 << 1 | 1 << 8, true, 0, false, false},
        {"a group past the complex part's", "letter.doc", "Prices", 9 << 1 | 1, true, 0, false, false},
        {"a file not marked complex", "letter.doc", "Prices", 1, false, 0, false, false},
        {"a Word 6 property group", "word6.doc", "It has", 1, true, CENTER, false, true},
        {"a Word 6 opcode: bold", "word6.doc", "It has", 85 << 1 | 1 << 8, true, 0, true, false},
        {"a Word 6 opcode: right", "word6.doc", "It has", 5 << 1 | 2 << 8, true, RIGHT, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Streams streams = readStreams(ctx, memoryStream(wordFixture(c.fixture)));
        const bool word6 = streams.table.empty();
        std::string main = streams.main, table = streams.table;
        // The paragraph's CPs, read from the text as the reader decodes it.
        WordReader r{};
        r.main = {(const uint8_t *)main.data(), main.size()};
        r.table = {(const uint8_t *)(word6 ? main : table).data(), (word6 ? main : table).size()};
        ASSERT_EQ(Word_readFib(&r), 0);
        ASSERT_EQ(Word_loadPieceTable(&r), 0);
        char16_t *chars = nullptr;
        size_t count = 0;
        ASSERT_EQ(Word_readText(&r, 0, (uint32_t)r.fib.ccp[0], 0, &chars, &count), 0);
        const std::u16string text(chars, count);
        Pal_Mem_free(chars);
        const std::u16string start = QString(c.paragraph).toStdU16String();
        const size_t from = text.find(start), to = text.find(u'\r', from) + 1;
        ASSERT_NE(from, std::u16string::npos);
        std::string old;
        if (word6) {
            // Word 6 files of our writer have no piece table: one piece over all the text.
            old = std::string("\2") + std::string(4, '\0') + std::string(8 + 8, '\0');
            put32(old, 1, 16);
            put32(old, 5, 0);
            put32(old, 9, r.fib.fcMac - r.fib.fcMin);
            put32(old, 13 + 2, r.fib.fcMin);
        } else {
            old = table.substr((size_t)r.fib.fc[WORD_PAIR_COMPLEX], r.fib.lcb[WORD_PAIR_COMPLEX]);
        }
        Word_freeTables(&r);
        const std::string group = word6 ? std::string("\x05\x01\x56\x01", 4) : std::string("\x03\x24\x01\x36\x08\x01", 6);
        const std::string clx = rebuildComplexPart(old, word6, {group}, {{(uint32_t)from, c.prm}, {(uint32_t)to, 0}});
        std::string &holder = word6 ? main : table;
        const size_t pair = word6 ? 0x160 : 0x9A + 8 * WORD_PAIR_COMPLEX;
        put32(main, pair, (unsigned)holder.size());
        put32(main, pair + 4, (unsigned)clx.size());
        holder += clx;
        const unsigned flags = WordBytes_u16((const uint8_t *)main.data() + 0x0A);
        put16(main, 0x0A, c.complex ? flags | WORD_FLAG_COMPLEX : flags & ~(unsigned)WORD_FLAG_COMPLEX);

        auto translate = [&](const std::string &m, const std::string &t, std::vector<WordPara> *paras) {
            Edr_Doc *doc = newDoc();
            EXPECT_EQ(Word_translateBytes(ctx, {(const uint8_t *)m.data(), m.size()},
                                          {t.empty() ? nullptr : (const uint8_t *)t.data(), t.size()}, {nullptr, 0},
                                          doc, Edr_Doc_getRoot(doc)),
                      0);
            *paras = paragraphs(doc);
            return doc;
        };
        std::vector<WordPara> before, paras;
        Edr_Doc *plain = translate(streams.main, streams.table, &before);
        Edr_Doc *doc = translate(main, table, &paras);
        ASSERT_EQ(paras.size(), before.size());
        bool found = false;
        for (size_t i = 0; i < paras.size(); i++) {
            const WordPara &p = paras[i];
            const ParagraphLook look = lookOf(doc, p);
            if (p.text.compare(0, start.size(), start) != 0) {
                // The paragraphs around keep their own looks.
                const ParagraphLook was = lookOf(plain, before[i]);
                EXPECT_EQ(look.align, was.align) << toUtf8(p.text);
                EXPECT_EQ(look.bold, was.bold) << toUtf8(p.text);
                EXPECT_EQ(look.italic, was.italic) << toUtf8(p.text);
                continue;
            }
            found = true;
            EXPECT_EQ(look.align == CENTER || look.align == RIGHT ? look.align : 0, c.align);
            EXPECT_EQ(look.bold, c.bold);
            EXPECT_EQ(look.italic, c.italic);
            EXPECT_EQ(toUtf8(p.text), toUtf8(text.substr(from, to - from - 1)));
        }
        EXPECT_TRUE(found);
    }
}


// The text of each "textBox" group under n, in tree order, its paragraphs parted by "|".
void textBoxTexts(Edr_Doc *doc, Edr_Node *n, std::vector<std::string> *out)
{
    for (Edr_Node *c = Edr_Node_getFirstChild(n); c; c = c->next) {
        if (Edr_Node_getType(c) != EDR_NODE_GROUP)
            continue;
        if (elementOf(doc, c) != WORD_EL_TEXT_BOX) {
            textBoxTexts(doc, c, out);
            continue;
        }
        std::vector<WordPara> paras;
        collectParagraphs(doc, c, &paras);
        std::string text;
        for (const WordPara &p : paras)
            text += (text.empty() ? "" : "|") + toUtf8(p.text);
        out->push_back(text);
    }
}

// Two text boxes of one chain share a story that the break table parts: each box shows its own
// part. LibreOffice writes linked frames (chains.doc, make_chains.py; it prints Alpha to Foxtrot
// in the first and Golf to Tango in the second) as two stories; the test joins them into the
// one story a chain has in Word's files (the first entry counting two boxes, the second box
// naming chain position 1 of the first story), keeping LibreOffice's break table.
TEST_F(WordTest, ChainedTextBoxesShowTheirOwnParts)
{
    const std::string first = "Alpha|Bravo|Charlie|Delta|Echo|Foxtrot", second = "Golf|Hotel|India|Juliet|Kilo|Lima|Mike|"
                                                                              "November|Oscar|Papa|Quebec|Romeo|Sierra|Tango";
    const Streams streams = readStreams(ctx, memoryStream(wordFixture("chains.doc")));
    auto boxes = [&](const std::string &main, const std::string &table) {
        Edr_Doc *doc = newDoc();
        EXPECT_EQ(Word_translateBytes(ctx, {(const uint8_t *)main.data(), main.size()},
                                      {(const uint8_t *)table.data(), table.size()}, {nullptr, 0}, doc,
                                      Edr_Doc_getRoot(doc)),
                  0);
        std::vector<std::string> out;
        textBoxTexts(doc, Edr_Doc_getRoot(doc), &out);
        return out;
    };
    EXPECT_EQ(boxes(streams.main, streams.table), (std::vector<std::string>{first, second}));

    std::string main = streams.main, table = streams.table;
    const size_t storyPair = 0x9A + 8 * 56;
    const uint32_t at = WordBytes_u32((const uint8_t *)main.data() + storyPair);
    const uint32_t length = WordBytes_u32((const uint8_t *)main.data() + storyPair + 4);
    ASSERT_EQ(length, 4u * 4 + 22 * 3); /* two stories and the closing entry */
    const std::string old = table.substr(at, length);
    const uint32_t end = WordBytes_u32((const uint8_t *)old.data() + 8), last = WordBytes_u32((const uint8_t *)old.data() + 12);
    std::string joined(4 * 3 + 22 * 2, '\0');
    put32(joined, 4, end);
    put32(joined, 8, last);
    joined.replace(12, 22, old.substr(16, 22));
    joined.replace(34, 22, old.substr(16 + 44, 22));
    put32(joined, 12, 2); /* two boxes share this story */
    put32(main, storyPair, (unsigned)table.size());
    put32(main, storyPair + 4, (unsigned)joined.size());
    table += joined;
    // The second box's text id: story 2, position 0, becomes story 1, position 1 (OfficeArt
    // property 128 of its shape, in the drawing data of the table stream).
    const std::string id2("\x80\x00\x00\x00\x02\x00", 6), id1("\x80\x00\x00\x00\x01\x00", 6);
    const size_t second2 = table.find(id2);
    ASSERT_NE(second2, std::string::npos);
    ASSERT_NE(table.find(id1), std::string::npos);
    put32(table, second2 + 2, 0x00010001);
    EXPECT_EQ(boxes(main, table), (std::vector<std::string>{first, second}));
    // A chain position past the break table's last part (story 1, position 5, or 65534 parts on,
    // far past the table stream) shows nothing: the box leaves no group.
    for (uint32_t position : {5u, 0xFFFEu}) {
        std::string far = table;
        put32(far, second2 + 2, 0x00010000 | position);
        EXPECT_EQ(boxes(main, far), (std::vector<std::string>{first})) << position;
    }

    // Without the break table the first box shows the whole story (with the empty paragraph of
    // LibreOffice's first story end) and the second none of it.
    std::string unparted = main;
    put32(unparted, 0x9A + 8 * 75 + 4, 0);
    EXPECT_EQ(boxes(unparted, table), (std::vector<std::string>{first + "|\u00a0|" + second}));
}


// A fast-saved section change: the property group named by the modifier of the piece holding the
// section's last CP sets the page width (6 inches; Word 97 opcode 0xB01F, Word 6 opcode 164) of
// the section's rule, in a LibreOffice letter and in a Word 6 one.
TEST_F(WordTest, PieceModifierOfASectionsLastCharacter)
{
    for (const char *name : {"letter.doc", "word6.doc"}) {
        SCOPED_TRACE(name);
        const Streams streams = readStreams(ctx, memoryStream(wordFixture(name)));
        const bool word6 = streams.table.empty();
        std::string main = streams.main, table = streams.table;
        WordReader r{};
        r.main = {(const uint8_t *)main.data(), main.size()};
        r.table = {(const uint8_t *)(word6 ? main : table).data(), (word6 ? main : table).size()};
        ASSERT_EQ(Word_readFib(&r), 0);
        const uint32_t last = (uint32_t)r.fib.ccp[0] - 1;
        std::string old;
        if (word6) {
            old = std::string("\2") + std::string(4, '\0') + std::string(8 + 8, '\0');
            put32(old, 1, 16);
            put32(old, 9, r.fib.fcMac - r.fib.fcMin);
            put32(old, 13 + 2, r.fib.fcMin);
        } else {
            old = table.substr((size_t)r.fib.fc[WORD_PAIR_COMPLEX], r.fib.lcb[WORD_PAIR_COMPLEX]);
        }
        const std::string group = word6 ? std::string("\xA4\xC0\x21", 3) : std::string("\x1F\xB0\xC0\x21", 4);
        const std::string clx = rebuildComplexPart(old, word6, {group}, {{last, 1}});
        std::string &holder = word6 ? main : table;
        const size_t pair = word6 ? 0x160 : 0x9A + 8 * WORD_PAIR_COMPLEX;
        put32(main, pair, (unsigned)holder.size());
        put32(main, pair + 4, (unsigned)clx.size());
        holder += clx;
        put16(main, 0x0A, WordBytes_u16((const uint8_t *)main.data() + 0x0A) | WORD_FLAG_COMPLEX);
        auto width = [&](const std::string &m, const std::string &t) {
            Edr_Doc *doc = newDoc();
            EXPECT_EQ(Word_translateBytes(ctx, {(const uint8_t *)m.data(), m.size()},
                                          {t.empty() ? nullptr : (const uint8_t *)t.data(), t.size()}, {nullptr, 0},
                                          doc, Edr_Doc_getRoot(doc)),
                      0);
            Edr_Node *section = Edr_Node_getFirstChild(Edr_Doc_getRoot(doc));
            while (section && !(Edr_Node_getType(section) == EDR_NODE_GROUP && elementOf(doc, section) == WORD_EL_SECTION))
                section = section->next;
            const std::vector<int32_t> cls = section ? classesOf(doc, section) : std::vector<int32_t>{};
            Edr_Rule *rule = cls.empty() ? nullptr : classRule(doc, cls[0]);
            const Edr_StyleValue *v = rule ? Edr_Rule_findProperty(rule, 90) : nullptr;
            return v ? (int64_t)Edr_Style_getWord(v) : -1;
        };
        EXPECT_NE(width(streams.main, streams.table), 6 * 65536);
        EXPECT_EQ(width(main, table), 6 * 65536);
        Word_freeTables(&r);
    }
}

} // namespace
