// The coefficient file: a file built here field by field loads into the tables the accessors read;
// wrong sizes, a wrong version and counts that run past the end are refused and leave nothing loaded.
#include "coeffs/coeffs.h"
#include "sandbox.h"

#include <QFile>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "coeffsfile.h"

class Coeffs : public SandboxedTest {
protected:
    void TearDown() override { freeCoeffs(); }
    std::string write(const std::vector<uint8_t> &bytes)
    {
        return sandbox.writeFile("/kelvolocal/apm_flex.cfg", QByteArray(reinterpret_cast<const char *>(bytes.data()),
                                                                           int(bytes.size()))).toStdString();
    }
};

TEST_F(Coeffs, AFileLoadsIntoItsTables)
{
    ASSERT_EQ(0, am_coeffs_init(write(makeFile()).c_str()));
    EXPECT_EQ(3, tableAValue(2));
    EXPECT_EQ(0x102, tableDFlags(2));
    uint8_t body[20];
    ASSERT_EQ(0, copyTableDBody(2, body));
    EXPECT_EQ(0xfb, body[0]) << "negated on loading";
    EXPECT_EQ(0xff, body[1]);
    EXPECT_EQ(11 + 3, tableERow(0, 3));
    EXPECT_EQ(3, tableERow0(3));
    EXPECT_EQ(0x12, profileFlags(1));
    EXPECT_EQ(-1, profileFlags(2));
    uint8_t head[24];
    ASSERT_EQ(0, copyProfileHead(0, head));
    EXPECT_EQ(0xfd, head[4]) << "record offset 8 negated";
    // An item count of 26 holds four bytes: the path entry's size and bytes show it.
    EXPECT_EQ(12 + 2 * 4 + 2 * 10 + 0 + 20, pathEntrySize(0, 4));
    std::vector<uint8_t> entry(size_t(pathEntrySize(0, 4)));
    ASSERT_EQ(0, writePathEntry(0, 4, entry.data()));
    EXPECT_EQ(26, entry[0]);
    EXPECT_EQ(4, entry[2]);
    EXPECT_EQ(1, entry[6]) << "the reader advanced by six bytes to the second item";
    EXPECT_EQ(26, entry[size_t(entry.size()) - 2 - 10 - 2 - 4]) << "items 1 and 2 are written again at the end";
    EXPECT_EQ(4, pathPairFirst(1, 4));
    EXPECT_EQ(104, pathPairSecond(1, 4));
    EXPECT_EQ(8, pathWordU(1));
    EXPECT_EQ(9, pathWordW(0));
    EXPECT_EQ(3 * 10 + 6, commonEntrySize(8));
    EXPECT_EQ(4, commonWord(4));
    // Steps 1-7 pick their value; 0, 9 and any other the seventh.
    EXPECT_EQ(21, commonStepValue(1));
    EXPECT_EQ(27, commonStepValue(0));
    EXPECT_EQ(27, commonStepValue(9));
    EXPECT_EQ(27, pathStepValue(1, 9));
    EXPECT_EQ(11, pathStepValue(0, 1));
    EXPECT_EQ(14, filterTableLength(1, 8));
    EXPECT_EQ(0x1234, trailingWordX());
    EXPECT_EQ(0x5678, trailingWordY());
}

TEST_F(Coeffs, ProfileTimeConstantsFollowTheRate)
{
    ASSERT_EQ(0, am_coeffs_init(write(makeFile()).c_str()));
    uint8_t body[86];
    auto word = [&](int at) { return body[at] | (body[at + 1] << 8); };
    // At the reference rate they stay, but for the limits: 2 x 0x3000 scaled by half is 0x3000,
    // raised to 0x4001.
    ASSERT_EQ(0, copyProfileBody(44100, 0, body));
    EXPECT_EQ(0x6000, word(0));
    EXPECT_EQ(0x4001, word(2));
    EXPECT_EQ(0x7000, word(84));
    ASSERT_EQ(0, copyProfileBody(22050, 0, body));
    EXPECT_EQ(int(std::pow(0x6000 / 32768.0, 2.0) * 32768), word(0));
    EXPECT_EQ(-1, copyProfileBody(0, 0, body));
}

TEST_F(Coeffs, BlockDTakesPresetAndFilter)
{
    ASSERT_EQ(0, am_coeffs_init(write(makeFile()).c_str()));
    std::vector<uint8_t> block(size_t(filterTableLength(0, 3) + 24), 0xEE);
    ASSERT_EQ(0, buildBlockD(0x00050000u | uint32_t(block.size()), 2, 0, 2, 3, block.data()));
    EXPECT_EQ(uint8_t(block.size()), block[0]);
    EXPECT_EQ(5, block[2]);
    EXPECT_EQ(0x1 | (2 << 2), block[4] & 0x0d);
    EXPECT_EQ(0x34, block[8]);
    EXPECT_EQ(0x6a, block[12]) << "entry 2 of list 0";
    EXPECT_EQ(1, block[22]) << "filter table set 0, rate 3: its count";
    EXPECT_EQ(0, buildBlockD(0, 0, 1, 0, 3, block.data()));
    for (int i = 12; i < 17; ++i)
        EXPECT_EQ(0, block[size_t(i)]);
    EXPECT_EQ(-2, buildBlockD(0, 0, 0, 3, 3, block.data()));
    EXPECT_EQ(-3, buildBlockD(0, 0, 1, 2, 3, block.data()));
    EXPECT_EQ(-4, buildBlockD(0, 0, 2, 0, 3, block.data()));
    EXPECT_EQ(-1, buildBlockD(0, 0, 0, 0, 3, nullptr));
}

TEST_F(Coeffs, DamagedFilesAreRefusedAndLeaveNothingLoaded)
{
    std::vector<uint8_t> good = makeFile();
    std::vector<uint8_t> shortFile(good.begin(), good.end() - 1), longFile = good, badVersion = good;
    longFile.push_back(0);
    badVersion[0] = 5;
    // Counts that run past the file's end: a huge number of profiles, a filter table whose count of
    // words reaches past the end, and a preset list longer than what is left.
    std::vector<uint8_t> manyProfiles = good;
    put16(manyProfiles, 712, 0xffff);
    struct Case { const char *what; std::vector<uint8_t> bytes; int result; } cases[] = {
        {"5187 bytes", shortFile, -2},
        {"5189 bytes", longFile, -2},
        {"version 5", badVersion, COEFFS_BAD_VERSION},
        {"65535 profiles", manyProfiles, -1},
        {"filter tables too long", makeFile(2, 60), -1},
        {"a preset list past the end", makeFile(2, 1, 0xfff0), -1},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(0, am_coeffs_init(write(good).c_str()));
        EXPECT_EQ(c.result, am_coeffs_init(write(c.bytes).c_str())) << c.what;
        EXPECT_FALSE(coeffsLoaded()) << c.what;
        EXPECT_EQ(-1, pathEntrySize(0, 0)) << c.what;
        EXPECT_EQ(31, tableAValue(0)) << c.what << ": the built-in table A";
    }
    EXPECT_EQ(-2, am_coeffs_init(nullptr));
    EXPECT_EQ(-2, am_coeffs_init(sandbox.path("/missing.cfg").toStdString().c_str()));
    // The second path serves when the first is missing.
    QFile::remove(sandbox.path("/kelvolocal/apm_flex.cfg"));
    sandbox.writeFile("/usr/SYSqtapp/sound/apm_flex.cfg", QByteArray(reinterpret_cast<const char *>(good.data()), int(good.size())));
    EXPECT_EQ(0, loadCoeffsFile());
    EXPECT_TRUE(coeffsLoaded());
}

namespace {
int le16At(const std::vector<uint8_t> &b, size_t at) { return b[at] | b[at + 1] << 8; }
} // namespace

// Blocks A and B carry their flag bits, the step value, the common or path block's words and the
// serialised entry of the rate; B takes path block 0 for selector 2 and up, 1 below.
TEST_F(Coeffs, BlocksAAndBTakeTheCommonAndPathBlocks)
{
    ASSERT_EQ(0, am_coeffs_init(write(makeFile()).c_str()));
    std::vector<uint8_t> a(20 + size_t(commonEntrySize(4)), 0xee);
    ASSERT_EQ(0, buildBlockA(0x00050000u | uint32_t(a.size()), 2, 1, 1, 3, 4, a.data()));
    EXPECT_EQ(int(a.size()), le16At(a, 0));
    EXPECT_EQ(5, le16At(a, 2)) << "the channel";
    EXPECT_EQ(0x4d, a[4]);
    EXPECT_EQ(0xef, a[5]) << "fill in bit 0, the other bits kept";
    EXPECT_EQ(commonStepValue(3), le16At(a, 8));
    for (int k = 1; k <= 4; ++k)
        EXPECT_EQ(k, le16At(a, size_t(8 + 2 * k)));
    std::vector<uint8_t> entry(size_t(commonEntrySize(4)));
    ASSERT_EQ(0, writeCommonEntry(4, entry.data()));
    EXPECT_TRUE(std::equal(entry.begin(), entry.end(), a.begin() + 18));
    ASSERT_EQ(0, buildBlockA(0, 0, 0, 0, 0, 8, a.data()));
    EXPECT_EQ(0x81, a[4]) << "rate index 8";

    struct Case { int selector, block, rateIdx, rateBits; } cases[] = {{2, 0, 3, 0x60}, {1, 1, 8, 0x100}, {0, 1, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.selector);
        std::vector<uint8_t> b(20 + size_t(pathEntrySize(c.block, c.rateIdx)), 0);
        ASSERT_EQ(0, buildBlockB(uint32_t(b.size()), 1, c.selector, 5, c.rateIdx, b.data()));
        EXPECT_EQ(1 | 1 << 1 | c.selector << 3 | c.rateBits, le16At(b, 4));
        EXPECT_EQ(pathStepValue(c.block, 5), le16At(b, 6));
        EXPECT_EQ(7 + c.block, le16At(b, 8));
        EXPECT_EQ(8 + c.block, le16At(b, 10));
        EXPECT_EQ(9 + c.block, le16At(b, 12));
        EXPECT_EQ(c.rateIdx, le16At(b, 14));
        EXPECT_EQ(100 + c.rateIdx, le16At(b, 16));
        std::vector<uint8_t> e(size_t(pathEntrySize(c.block, c.rateIdx)));
        ASSERT_EQ(0, writePathEntry(c.block, c.rateIdx, e.data()));
        EXPECT_TRUE(std::equal(e.begin(), e.end(), b.begin() + 18));
    }
    EXPECT_EQ(-1, buildBlockA(0, 0, 0, 0, 0, 0, nullptr));
    freeCoeffs();
    EXPECT_EQ(-1, buildBlockB(0, 0, 0, 0, 0, a.data())) << "nothing loaded";
}

// Block P: the profile table E names (by column, or by the route code and the mode's row), its head
// and rate-rescaled body, and table D over it when asked; no profile leaves a bare flag word.
TEST_F(Coeffs, BlockPTakesTheProfileAndTableD)
{
    ASSERT_EQ(0, am_coeffs_init(write(makeFile()).c_str()));
    std::vector<uint8_t> p(120, 0);
    ASSERT_EQ(0, buildBlockP(120, 1, 0, 0, 0, 0, 2, p.data()));
    EXPECT_EQ(profileFlags(1), le16At(p, 4));
    std::vector<uint8_t> head(24), body(86);
    ASSERT_EQ(0, copyProfileHead(1, head.data()));
    ASSERT_EQ(0, copyProfileBody(rateForIndex(2), 1, body.data()));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), p.begin() + 8));
    EXPECT_TRUE(std::equal(body.begin(), body.end(), p.begin() + 32));

    // With fill, table D's flags join and its body replaces bytes 12-31.
    ASSERT_EQ(0, buildBlockP(120, 0, 0, 0, 0, 1, 5, p.data()));
    EXPECT_EQ(profileFlags(0) | tableDFlags(5), le16At(p, 4));
    std::vector<uint8_t> d(20);
    ASSERT_EQ(0, copyTableDBody(5, d.data()));
    EXPECT_TRUE(std::equal(d.begin(), d.end(), p.begin() + 12));

    // Mode 0 with the flag names no profile: the flag word alone (and table D when asked).
    std::fill(p.begin(), p.end(), 0xaa);
    ASSERT_EQ(0, buildBlockP(120, 11, 3, 0, 1, 0, 5, p.data()));
    EXPECT_EQ(0, le16At(p, 4));
    EXPECT_EQ(0xaa, p[8]);
    // The route's row names profile 2 * 11 + 3 = 25, which the file lacks.
    EXPECT_EQ(-1, buildBlockP(120, 11, 3, 1, 0, 0, 5, p.data()));
    EXPECT_EQ(-1, buildBlockP(120, 0, 0, 0, 0, 0, 5, nullptr));
}
