// The browser vendor's small services as the launcher has them: the UTF-16 to UTF-8 converter, the
// language table and its file, the feature switches, and a push message saving and loading itself.
#include "lightlanguage.h"
#include "pushbox.h"
#include "setup_utility.h"
#include "stkhandler.h"
#include "vendorutil.h"

#include "sandbox.h"
#include "screenshot.h"
#include "uidriver.h"
#include "zmessagebox.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPixmap>

#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One conversion to try. The source is counted in bytes, not in 16-bit units, both in sourceBytes
// and in wantRead, so a plain letter counts as 2 and a surrogate pair as 4.
struct ConvertCase {
    const char *what;
    std::vector<uint16_t> source;
    int sourceBytes;   // -1: all of it
    // Bytes the converter may write. It must not exceed the 32 bytes of the buffer in the loop
    // below.
    int room;
    QByteArray want;
    int wantRead;
};

TEST(Utf16ToUtf8, ConvertsWholeCharactersWithinTheRoom)
{
    // A surrogate without its partner becomes U+FFFD, the three bytes EF BF BD, and the unit after
    // it is still converted by itself. With 'a', 0x4E2D and a room of 3, the letter leaves two
    // bytes where three are needed, so conversion stops with 2 bytes read, and the 'b' behind is
    // not pulled forward. The literals are split before "b" and "c" because the hex escape would
    // otherwise swallow those letters.
    const ConvertCase cases[] = {
        {"ascii", {'a', 'b', 'c'}, -1, 16, "abc", 6},
        {"two and three bytes", {0xE9, 0x4E2D}, -1, 16, "\xc3\xa9\xe4\xb8\xad", 4},
        {"surrogate pair", {0xD83D, 0xDE00, 'x'}, -1, 16, "\xf0\x9f\x98\x80x", 6},
        {"lone high at the end", {'a', 0xD83D}, -1, 16, "a\xef\xbf\xbd", 4},
        {"lone low", {0xDE00, 'b'}, -1, 16, "\xef\xbf\xbd" "b", 4},
        {"high then no low", {0xD83D, 'c'}, -1, 16, "\xef\xbf\xbd" "c", 4},
        {"a character never in part", {'a', 0x4E2D, 'b'}, -1, 3, "a", 2},
        {"a pair never in part", {0xD83D, 0xDE00}, -1, 3, "", 0},
        {"exact room", {'a', 0x4E2D}, -1, 4, "a\xe4\xb8\xad", 4},
        {"odd last byte not read", {'a', 'b'}, 3, 16, "a", 2},
        {"no room", {'a'}, -1, 0, "", 0},
        {"nothing", {}, -1, 16, "", 0},
    };
    for (const ConvertCase &c : cases) {
        char out[32];
        // Starts at a value no row expects, so a converter that leaves the count unset fails even
        // where 0 is wanted.
        int read = -1;
        const int bytes = c.sourceBytes < 0 ? int(c.source.size() * 2) : c.sourceBytes;
        const int n = UTF16toUTF8Converter::Convert(c.source.data(), bytes, out, c.room, &read);
        // The length comes from the return value, because the buffer is not cleared and no
        // terminator is relied on.
        EXPECT_EQ(QByteArray(out, n), c.want) << c.what;
        EXPECT_EQ(read, c.wantRead) << c.what;
    }
    // No destination writes nothing.
    const uint16_t a = 'a';
    // Again not 0 beforehand: the count has to be written even when there is nowhere to put the
    // text.
    int read = -1;
    EXPECT_EQ(UTF16toUTF8Converter::Convert(&a, 2, nullptr, 8, &read), 0);
    EXPECT_EQ(read, 0);
}

// Gives each test a resource folder with two language files and points TAMSA_DIR at it. The
// Chinese file has no string 69725 and the button test depends on that gap.
class LanguageTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        // The closing slash matters, since the expected paths are built by appending "lang/"
        // directly.
        resDir = sandbox.path("/opt/launcher/res/");
        qputenv("TAMSA_DIR", QFile::encodeName(resDir));
        sandbox.writeFile("/opt/launcher/res/lang/en-us.lng", "69724=OK\n69725=Cancel\n");
        sandbox.writeFile("/opt/launcher/res/lang/zh-cn.lng", "69724=\xe7\xa1\xae\xe5\xae\x9a\n");
    }
    void TearDown() override
    {
        // Environment variables belong to the process, so a value left here would reach the tests
        // that run after this one.
        qunsetenv("TAMSA_DIR");
        qunsetenv("PHONE_LANGUAGE");
    }
    QString resDir;
};

TEST_F(LanguageTest, PathFollowsThePhoneLanguageWithEnglishForTheRest)
{
    struct Case {
        const char *language;  // nullptr: unset
        const char *file;
    } cases[] = {
        {nullptr, "en-us.lng"},
        {"zh-cn", "zh-cn.lng"},
        {"ZH-CN", "zh-cn.lng"},
        {"fr-fr", "en-us.lng"},         // no file of its own
        {"../../secret", "en-us.lng"},  // not a language code
        {"zh-cn/../../x", "en-us.lng"},
    };
    // The unset case has to remove the variable, as an empty value would be a different input. In
    // the last row a good code starts the value, yet the whole of it is rejected and English is
    // used.
    for (const Case &c : cases) {
        if (c.language)
            qputenv("PHONE_LANGUAGE", c.language);
        else
            qunsetenv("PHONE_LANGUAGE");
        EXPECT_EQ(KelvoDetectTamsaLanguagePath(), QFile::encodeName(resDir) + "lang/" + c.file)
            << (c.language ? c.language : "(unset)");
    }
    qunsetenv("TAMSA_DIR");
    // Without the resource folder the answer is an empty path, not a relative one.
    EXPECT_TRUE(KelvoDetectTamsaLanguagePath().isEmpty());
}

TEST_F(LanguageTest, FileGivesTheStringsAndBadLinesAreSkipped)
{
    const QString path = sandbox.writeFile("/strings.lng",
                                           "# a comment\r\n"
                                           "\n"
                                           "1=one\r\n"
                                           "2=two=2\n"
                                           "3=first\\nsecond \\\\ end\n"
                                           "x=not an id\n"
                                           "=no id\n"
                                           "no equals sign\n"
                                           "1=one again\n"
                                           " 4 = padded\n");
    LightLanguageManager m;
    // Constructing a manager is enough to make it the instance that other code finds.
    EXPECT_EQ(LightLanguageManager::Instance(), &m);
    ASSERT_TRUE(m.SetLanguageFile(QFile::encodeName(path)));
    // Ids 1 to 4 remain: the second line for id 1 replaces the first instead of adding an entry.
    EXPECT_EQ(m.Count(), 4);
    EXPECT_EQ(m.GetString(1), "one again");
    // Only the first equals sign separates id and text.
    EXPECT_EQ(m.GetString(2), "two=2");
    // The file holds a backslash and an n, read as a line break, and two backslashes, read as one.
    EXPECT_EQ(m.GetString(3), "first\nsecond \\ end");
    // Blanks around the id are dropped, but the one after the equals sign belongs to the text.
    EXPECT_EQ(m.GetString(4), " padded");
    EXPECT_TRUE(m.GetString(5).isEmpty());

    // A missing, empty-named or oversized file leaves an empty table.
    EXPECT_FALSE(m.SetLanguageFile(QFile::encodeName(sandbox.path("/missing.lng"))));
    EXPECT_EQ(m.Count(), 0);
    // Filled again so that the next failing load has entries to clear; otherwise a count of 0
    // would prove nothing.
    ASSERT_TRUE(m.SetLanguageFile(QFile::encodeName(path)));
    EXPECT_FALSE(m.SetLanguageFile(QByteArray()));
    EXPECT_EQ(m.Count(), 0);
    // Four bytes over the limit, with a good entry in front: a count of 0 shows that the file is
    // refused whole and not read up to the limit.
    const QString big = sandbox.writeFile("/big.lng", "1=x\n" + QByteArray(LightLanguageManager::MAX_FILE_BYTES, '#'));
    EXPECT_FALSE(m.SetLanguageFile(QFile::encodeName(big)));
    EXPECT_EQ(m.Count(), 0);
}

TEST_F(LanguageTest, QuestionButtonsComeFromTheLanguageFile)
{
    QString accept, refuse;
    // No table at all: the plain texts.
    StkHandler::AnswerLabels(accept, refuse);
    // The built-in text is "Ok" while the English files say "OK", so the spelling tells where a
    // label came from.
    EXPECT_EQ(accept, "Ok");
    EXPECT_EQ(refuse, "Cancel");
    {
        // Lives only in this block, so it is gone before the manager for the shipped files is
        // made.
        LightLanguageManager m;
        qputenv("PHONE_LANGUAGE", "zh-cn");
        ASSERT_TRUE(m.SetLanguageFile(KelvoDetectTamsaLanguagePath()));
        StkHandler::AnswerLabels(accept, refuse);
        EXPECT_EQ(accept, QString::fromUtf8("\xe7\xa1\xae\xe5\xae\x9a"));
        // Each label falls back separately, so one dialog can mix a translated button with a
        // built-in one.
        EXPECT_EQ(refuse, "Cancel");  // the file has no string 69725
        // The question as the user sees it.
        ZMessageBox box(nullptr, QPixmap(), QStringLiteral("Open the operator's page?"), accept, refuse);
        box.show();
        const QStringList texts = UiDriver::visibleTexts(&box);
        EXPECT_TRUE(texts.contains(accept)) << texts.join('|').toStdString();
        EXPECT_TRUE(texts.contains(refuse)) << texts.join('|').toStdString();
        const QString shot = saveScreenshot(&box, "launcher_question_zh");
        ASSERT_FALSE(shot.isEmpty());
        EXPECT_FALSE(QImage(shot).isNull());
    }
    // The files shipped beside the program.
    LightLanguageManager shipped;
    ASSERT_TRUE(shipped.SetLanguageFile(QByteArray(BROWSERLAUNCHER_LANG_DIR) + "/zh-cn.lng"));
    EXPECT_EQ(shipped.GetString(StkHandler::LABEL_OK), QString::fromUtf8("\xe7\xa1\xae\xe5\xae\x9a"));
    EXPECT_EQ(shipped.GetString(StkHandler::LABEL_CANCEL), QString::fromUtf8("\xe5\x8f\x96\xe6\xb6\x88"));
    // Loading on the same manager replaces the Chinese strings checked just above.
    ASSERT_TRUE(shipped.SetLanguageFile(QByteArray(BROWSERLAUNCHER_LANG_DIR) + "/en-us.lng"));
    EXPECT_EQ(shipped.GetString(StkHandler::LABEL_OK), "OK");
    EXPECT_EQ(shipped.GetString(StkHandler::LABEL_CANCEL), "Cancel");
}

TEST_F(LanguageTest, FlexBitOrItsDefault)
{
    // The second argument is the answer when nothing is stored for the bit. The values stored
    // below are the opposite of these defaults, so the later answers can only come from the
    // configuration.
    EXPECT_TRUE(GetFlexBit(140, true));
    EXPECT_FALSE(GetFlexBit(165, false));
    ASSERT_TRUE(SETUP_Utility::configureFlexBit(140, false));
    ASSERT_TRUE(SETUP_Utility::configureFlexBit(165, true));
    EXPECT_FALSE(GetFlexBit(140, true));
    EXPECT_TRUE(GetFlexBit(165, false));
}

TEST_F(LanguageTest, MessageSavesDataAndMeta)
{
    // An SMS-DELIVER with a port header and one byte of user data.
    const QByteArray tpdu = QByteArray::fromHex("4005" "91" "2143f5" "00" "f5" "52012121000000" "08" "0605040b84c002" "aa");
    // The user data length 08 in the bytes above counts the seven header bytes as well as the
    // final aa, so a longer payload needs a new count.
    SmsPushMessage sms{ByteBuffer(tpdu)};
    ASSERT_TRUE(sms.IsValid());
    const QByteArray path = QFile::encodeName(sandbox.path("/box/one.sms"));
    QDir().mkpath(sandbox.path("/box"));
    EXPECT_TRUE(sms.Save(ByteString(path)));
    QFile data(QFile::decodeName(path));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), tpdu);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(path + ".meta")));  // no meta, no file
    struct stat st;
    ASSERT_EQ(::stat(path.constData(), &st), 0);
    // The mask drops the file type and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Meta is set separately from the message bytes and goes to a second file, named by adding
    // ".meta" to the message's path.
    sms.meta = ByteBuffer(QByteArray("\x91\x21\x43", 3));
    const QByteArray two = QFile::encodeName(sandbox.path("/box/two.sms"));
    EXPECT_TRUE(sms.Save(ByteString(two)));
    QFile meta(QFile::decodeName(two + ".meta"));
    ASSERT_TRUE(meta.open(QIODevice::ReadOnly));
    EXPECT_EQ(meta.readAll(), QByteArray("\x91\x21\x43", 3));

    // Loading gives the same message and meta back.
    SmsPushMessage loaded{ByteBuffer()};
    // One call reads both files back, the message and the ".meta" beside it.
    ASSERT_TRUE(loaded.Load(ByteString(two)));
    EXPECT_EQ(loaded.Data().Data(), tpdu);
    EXPECT_EQ(loaded.meta.Data(), QByteArray("\x91\x21\x43", 3));
    EXPECT_EQ(loaded.FileName(ByteString()).Data(), sms.FileName(ByteString()).Data());
    // A missing file changes nothing; a file that is no message reads as not valid; a link is
    // not followed.
    EXPECT_FALSE(loaded.Load(ByteString(QFile::encodeName(sandbox.path("/box/missing.sms")))));
    // A false result does not say what the object now holds: after a missing file it keeps the old
    // message, after the junk file below it has lost it.
    EXPECT_TRUE(loaded.IsValid());
    EXPECT_EQ(loaded.Data().Data(), tpdu);
    const QString junk = sandbox.writeFile("/box/junk.sms", "\x04\x01");
    EXPECT_FALSE(loaded.Load(ByteString(QFile::encodeName(junk))));
    EXPECT_FALSE(loaded.IsValid());
    // The link points at a file that loaded well above, so only its being a link can make the load
    // fail.
    ASSERT_EQ(::symlink(two.constData(), QFile::encodeName(sandbox.path("/box/link.sms")).constData()), 0);
    SmsPushMessage viaLink{ByteBuffer()};
    EXPECT_FALSE(viaLink.Load(ByteString(QFile::encodeName(sandbox.path("/box/link.sms")))));
    EXPECT_EQ(viaLink.DataLength(), 0);

    // Not valid: nothing is written.
    SmsPushMessage bad{ByteBuffer(QByteArray("\x04", 1))};
    ASSERT_FALSE(bad.IsValid());
    const QByteArray three = QFile::encodeName(sandbox.path("/box/three.sms"));
    // Validity is checked before the file is created, so not even an empty file is left behind.
    EXPECT_FALSE(bad.Save(ByteString(three)));
    EXPECT_FALSE(QFile::exists(QFile::decodeName(three)));
}

}  // namespace
