// Host services: the string and clock rules the engine relies on, fonts and text drawing, the
// browser hand-off, the storage check with staged free space, and private temporary files.
#include "am_servicelog.h"
#include "fixtures.h"
#include "sandbox.h"
#include "qarn_global.h"
#include "zovhost.h"
#include "zovtempfile.h"
#include "uiscript.h"
#include "wait.h"

#include <QCoreApplication>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>

namespace {

TEST(ZovHost, StringsAsTheEngineExpects)
{
    const std::u16string hello = u"hello";
    // Filled with a marker value so that units the copy leaves alone can be recognised.
    uint16_t dst[8];
    for (auto &u : dst)
        u = 0xAAAA;
    ZovPortWStrCopyN(dst, reinterpret_cast<const uint16_t *>(hello.c_str()), 3);
    EXPECT_EQ(dst[2], u'l');
    EXPECT_EQ(dst[3], 0xAAAA) << "a short limit copies no terminator";
    // When the limit equals the text's length the terminator is written too, one unit beyond the
    // limit, so this call needs room for six units.
    ZovPortWStrCopyN(dst, reinterpret_cast<const uint16_t *>(hello.c_str()), 5);
    EXPECT_EQ(dst[5], 0);
    EXPECT_EQ(ZovPortWStrCopyN(nullptr, dst, 3), nullptr);

    auto u16 = [](const std::u16string &s) { return reinterpret_cast<const uint16_t *>(s.c_str()); };
    // The comparison must give exactly -1, 0 or 1, not a difference. U+FFFF sorts above 'a', so
    // units compare as unsigned, and U+00C0 against U+00E0 shows that ignoring case doesn't fold
    // accented letters.
    const struct {
        std::u16string a, b;
        int cmp;
        bool caseEqual;
    } cases[] = {
        {u"abc", u"abd", -1, false}, {u"abd", u"abc", 1, false},   {u"ab", u"abc", -1, false},
        {u"abc", u"abc", 0, true},   {u"ABC", u"abc", -1, true},    {u"\u00c0", u"\u00e0", -1, false},
        {u"\uffff", u"a", 1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZovPortWStrCmp(u16(c.a), u16(c.b)), c.cmp);
        EXPECT_EQ(ZovPortWStrCaseCmp(u16(c.a), u16(c.b)) == 0, c.caseEqual);
    }
    // Unlike strchr, a search for the terminator finds nothing.
    EXPECT_EQ(ZovPortWStrChr(u16(hello), 0), nullptr);
    EXPECT_EQ(ZovPortWStrChr(nullptr, 'h'), nullptr);
    EXPECT_EQ(ZovPortWStrChr(u16(hello), 'l'), u16(hello) + 2);

    char text[] = "MiXeD 9";
    EXPECT_STREQ(ZovPortStrLower(text), "mixed 9");
    EXPECT_EQ(ZovPortStrCaseCmp("Hello", "hELLO"), 0);
    EXPECT_LT(ZovPortStrCaseCmp("a", "B"), 0);
    EXPECT_EQ(ZovPortAtoi("-42x"), -42);
}

TEST(ZovHost, ClockPacking)
{
    // Milliseconds fill the low 10 bits, seconds start at bit 10, minutes at bit 16 and hours at
    // bit 22: 13:05:07.250 packs to 54861050.
    EXPECT_EQ(ZovPortPackTime(13, 5, 7, 250), 250u + 7u * 1024 + 5u * 65536 + 13u * 4194304);
    const uint32_t now = ZovPortGetPackedTime();
    // Ten bits could hold up to 1023, so this also checks that the field really counts
    // milliseconds.
    EXPECT_LT(now & 1023, 1000u);
    EXPECT_LT((now >> 22), 24u);
    ZovDateRecord d{};
    ZovPortGetDateTime(&d);
    EXPECT_GE(d.year, 2020);
    EXPECT_GE(d.dayOfWeek, 1);
    EXPECT_LE(d.dayOfWeek, 7);
}

TEST(ZovHost, Codecs)
{
    const std::u16string text = u"Caf\u00e9";
    char *latin1 = nullptr;
    ASSERT_EQ(ZovPortUnicodeToLatin1Alloc(reinterpret_cast<const uint16_t *>(text.c_str()), &latin1), 0);
    EXPECT_STREQ(latin1, "Caf\xe9");
    ZovPortFree(latin1);
    EXPECT_EQ(ZovPortUnicodeToLatin1Alloc(nullptr, &latin1), -1);
    // The pointer still held the freed address, so null here proves that a failing call overwrites
    // its output.
    EXPECT_EQ(latin1, nullptr);
    // An empty text counts as a failure, not as an empty result.
    const uint16_t empty[] = {0};
    EXPECT_EQ(ZovPortUnicodeToLatin1Alloc(empty, &latin1), -1);

    uint16_t *units = nullptr;
    // Four bytes make two characters, each a pair, followed by a zero unit.
    ASSERT_EQ(ZovPortGbToUnicodeAlloc("\xc4\xe3\xba\xc3", &units), 0) << "the gb2312 codec is needed";
    EXPECT_EQ(units[0], 0x4f60);
    EXPECT_EQ(units[1], 0x597d);
    EXPECT_EQ(units[2], 0);
    ZovPortFree(units);
    EXPECT_EQ(ZovPortGbToUnicodeAlloc("", &units), -1);
}

TEST(ZovHost, FontsAndText)
{
    // The requested size isn't always the pixel size: 24 becomes 18 pixels while 12 stays 12.
    void *big = ZovPortFontNew(24), *small = ZovPortFontNew(12);
    EXPECT_EQ(static_cast<QFont *>(big)->pixelSize(), 18);
    EXPECT_EQ(static_cast<QFont *>(small)->pixelSize(), 12);
    // A size is the screen's pixels, whatever the desktop's dots an inch: the capital H of the
    // 18-pixel font stands about 13 pixels high, as a reference player draws it.
    EXPECT_LE(QFontMetrics(*static_cast<QFont *>(big)).tightBoundingRect("H").height(), 14);
    EXPECT_LE(ZovPortFontHeight(big), 23);
    EXPECT_EQ(static_cast<QFont *>(big)->family(), "SSong");
    EXPECT_GT(ZovPortFontHeight(big), ZovPortFontHeight(small));
    EXPECT_EQ(ZovPortFontHeight(nullptr), 0);
    const std::u16string text = u"WWW";
    const auto *t = reinterpret_cast<const uint16_t *>(text.c_str());
    EXPECT_GT(ZovPortTextWidth(small, t, 3), ZovPortTextWidth(small, t, 1));

    const int box[4] = {0, 0, 40, 20};
    std::vector<uint32_t> pixels(40 * 20, 0);
    EXPECT_EQ(ZovPortDrawText(nullptr, small, box, t, 3, 0xFFFFFF, 0, pixels.data(), 0, 1), 1);
    int drawn = 0;
    // The top byte is masked off, so a pixel whose colour stays black doesn't count as drawn.
    for (uint32_t p : pixels)
        drawn += (p & 0xFFFFFF) != 0;
    EXPECT_GT(drawn, 10);
    // The box holds edges, not a width: left and right are both 5, so nothing can be drawn and the
    // answer is 0.
    const int empty[4] = {5, 5, 5, 20};
    EXPECT_EQ(ZovPortDrawText(nullptr, small, empty, t, 3, 0xFFFFFF, 0, pixels.data(), 0, 1), 0);
    EXPECT_EQ(ZovPortDrawText(nullptr, small, box, t, 3, 0xFFFFFF, 0, pixels.data(), 0, 3), 0);
    EXPECT_EQ(ZovPortDrawText(nullptr, small, box, t, 3, 0xFFFFFF, 0, nullptr, 0, 2), 0) << "no widget";
    ZovPortFontFree(big);
    ZovPortFontFree(small);
    ZovPortFontFree(nullptr);
}

TEST(ZovHost, FillBitmapAndFixedAnswers)
{
    std::vector<uint32_t> pixels(3 * 4, 0);
    EXPECT_EQ(ZovPortFillBitmap(pixels.data(), 3, 4, 12), 1);
    for (uint32_t p : pixels)
        EXPECT_EQ(p, 255u);
    EXPECT_EQ(ZovPortFillBitmap(nullptr, 3, 4, 12), 0);
    EXPECT_EQ(ZovPortVibrate(100), 1);
    EXPECT_EQ(ZovPortStopVibrate(), 0);
    EXPECT_EQ(ZovPortSetDefaultInCall(1), -1);
    EXPECT_EQ(ZovPortSetSoftKeys(nullptr, nullptr), 0);
    // Starts at -1 so that the 0 below can only come from the call.
    int savedLength = -1;
    EXPECT_EQ(ZovPortLoadObject(&savedLength), nullptr);
    EXPECT_EQ(savedLength, 0);
    EXPECT_EQ(ZovPortReportError(nullptr, 0x300, 0x306), 1);
}

class ZovHostSandboxed : public SandboxedTest {
protected:
    void SetUp() override
    {
        // Choice and staged sizes outlive a test, so both are cleared before the hook goes in. A
        // path with no staged size then reports -1.
        ZovStorageReset();
        g_free.clear();
        ZovStorageSetStatfs(&stagedStatfs);
    }
    // Removes the hook, or later tests in the same process would still see staged sizes.
    void TearDown() override { ZovStorageSetStatfs(nullptr); }
    static int64_t stagedStatfs(const char *path)
    {
        auto it = g_free.find(path);
        return it == g_free.end() ? -1 : it->second;
    }
    // The key must equal the path string the storage code passes, byte for byte, because the
    // lookup is exact.
    void stage(const QString &root, int64_t bytes) { g_free[QFile::encodeName(root).toStdString()] = bytes; }
    QString phone() { return sandbox.path("/kelvolocal"); }
    QString card() { return sandbox.path("/mmc/mmca1"); }
    // Static because the hook is a plain function with no object to reach.
    static std::map<std::string, int64_t> g_free;
};
std::map<std::string, int64_t> ZovHostSandboxed::g_free;

TEST_F(ZovHostSandboxed, OpenUrlHandsWebAddressesToTheBrowserOnlyWhenTheUserAgrees)
{
    // This file must survive a refused address and one of another kind, and be gone once a web
    // address is handed over.
    const QString marker = sandbox.writeFile("/tmp/.javacheckupdate.dat", "x");
    AM_ServiceLog::clear();
    ZovPortOpenUrl(2, "tel:123");
    // Gives queued work a chance to run, so an empty log means nothing was opened, not that it is
    // still waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(AM_ServiceLog::entries().isEmpty());
    EXPECT_TRUE(QFile::exists(marker));
    // The user is asked after the script's run; "No" (button 1) opens nothing.
    struct Case { int answer; bool opened; } cases[] = {{1, false}, {0, true}};
    for (const Case &c : cases) {
        AM_ServiceLog::clear();
        UiScript::clear();
        // The answer has to be queued before the call, since the prompt takes it from the script
        // later.
        UiScript::push(c.answer);
        ZovPortOpenUrl(1, "http://example.invalid/a");
        EXPECT_TRUE(AM_ServiceLog::entries().isEmpty()) << "nothing opens before the user answers";
        ASSERT_TRUE(waitUntil([] { return UiScript::pending() == 0; }, SUITE_WAIT_MS, 10));
        QCoreApplication::processEvents();
        bool asked = false;
        for (const QString &line : UiScript::shown()) asked |= line.contains("http://example.invalid/a");
        EXPECT_TRUE(asked) << qPrintable(UiScript::shown().join("\n"));
        // Fatal on mismatch, because the next check reads the first entry.
        ASSERT_EQ(AM_ServiceLog::entries().size(), c.opened ? 1 : 0) << c.answer;
        if (c.opened) {
            EXPECT_TRUE(AM_ServiceLog::entries()[0].contains(
                "autoOpenWithAnotherApp {95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40} http://example.invalid/a"));
            EXPECT_FALSE(QFile::exists(marker));
        } else {
            EXPECT_TRUE(QFile::exists(marker));
        }
    }
}

TEST_F(ZovHostSandboxed, StorageCheck)
{
    QDir().mkpath(card());
    // 100000 is below the reserve of 307200; the result stops at 0 and doesn't go negative.
    stage(phone(), 100000);
    EXPECT_EQ(ZovPortFreeSpace(), 0) << "less than the reserve leaves nothing";
    stage(phone(), 307200 + 5000);
    EXPECT_EQ(ZovPortFreeSpace(), 5000);
    // The check allows 276480 bytes beyond the free space, so 281480 still passes with 5000 free.
    EXPECT_EQ(ZovStorageCheck(5000 + 276480), 0) << "the slack counts";
    int choice = -1;
    EXPECT_EQ(ZovStorageSwitchOffered(&choice), 0);

    // Too big for the phone, fits the card: a switch is offered, and cancelling it goes back.
    stage(card(), 10 * 1024 * 1024);
    // 2 MiB is 2097152, over the phone's 281480 but within the card's 10 MiB. The check succeeds
    // by moving the choice to the card, which the cancel below undoes.
    EXPECT_EQ(ZovStorageCheck(2 * 1024 * 1024), 0);
    ASSERT_EQ(ZovStorageSwitchOffered(&choice), 1);
    EXPECT_EQ(choice, int(ZovStorageCard));
    ZovStorageCancelSwitch();
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStoragePhone));
    EXPECT_EQ(ZovStorageSwitchOffered(&choice), 0);

    // Fits neither: -1, the choice stays on the other store, nothing offered.
    EXPECT_EQ(ZovStorageCheck(50 * 1024 * 1024), -1);
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStorageCard));
    EXPECT_EQ(ZovStorageSwitchOffered(&choice), 0);

    // A write-protected card: -1 without switching.
    ZovStorageSetChoice(ZovStoragePhone);
    chmod(QFile::encodeName(card()).constData(), 0555);
    EXPECT_TRUE(QARN_Global::instance()->writeProtected());
    EXPECT_EQ(ZovStorageCheck(2 * 1024 * 1024), -1);
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStoragePhone));
    // Write permission is given back so that the directory isn't left read-only.
    chmod(QFile::encodeName(card()).constData(), 0755);

    // A value that names no store ends up as the phone.
    ZovStorageSetChoice(7);
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStoragePhone));
}

TEST_F(ZovHostSandboxed, TemporaryFilesArePrivateAndUnpredictable)
{
    // Drops any directory left from earlier in the process, so the next one is made under this
    // test's sandbox.
    ZovRemovePrivateTempDir();
    QTemporaryFile *a = ZovCreateTempFile(".mid");
    QTemporaryFile *b = ZovCreateTempFile(".mid");
    ASSERT_TRUE(a && b);
    const QString dir = ZovPrivateTempDir();
    EXPECT_TRUE(dir.startsWith(sandbox.path("/tmp/"))) << qPrintable(dir);
    // The X's are a template and must have been replaced by a unique suffix.
    EXPECT_NE(QFileInfo(dir).fileName(), "zovplayer-XXXXXX");
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(dir).constData(), &st), 0);
    // The mask drops the file type bits, leaving permissions: the owner alone may enter.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(a->fileName(), b->fileName());
    EXPECT_TRUE(a->fileName().endsWith(".mid"));
    EXPECT_FALSE(a->fileName().endsWith("/zovsoud.mid"));
    EXPECT_EQ(QFileInfo(a->fileName()).absolutePath(), dir);
    const QString name = a->fileName();
    // The caller owns both objects, and deleting one also removes its file from disk.
    delete a;
    delete b;
    EXPECT_FALSE(QFile::exists(name));
    ZovRemovePrivateTempDir();
    EXPECT_FALSE(QFileInfo(dir).exists());
}

} // namespace
