// The media stand-ins' contracts: the Pinyin look-up's buffer and length rule, the encoding
// detector's codes on iconv-made texts, the engine's answers from two threads at once against
// id3v2-tagged files, and the partitions' folder levels.
#include "mp_playerengine.h"
#include "qarn_partition.h"
#include "sandbox.h"
#include "util_encodingdetect.h"
#include "util_mimetype.h"
#include "util_pinyin.h"

#include "phonepath.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
// Runs a tool with input on its standard input and returns its output. A tool that cannot be
// started gives an empty array without failing here, so the caller's own checks have to notice it.
QByteArray run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return QByteArray();
    p.write(input);
    // Tools such as iconv read until end of input; without closing the channel they would wait
    // until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << ": " << p.readAllStandardError().toStdString();
    return p.readAllStandardOutput();
}
} // namespace

TEST(MediaStubs, PinyinLookUpWritesSpellingAndTerminator)
{
    // size is the room offered to the look-up. "zhong" needs 5 letters and a zero, so 6 is the
    // smallest size that succeeds and 5 must fail.
    struct Case {
        ushort code;
        int size;
        bool found;
        const char *spelling;
    } cases[] = {
        {0x4E2D, 10, true, "zhong"},   // 中
        {0x56FD, 10, true, "guo"},     // 国
        {0x7EFF, 10, true, "lv"},      // 绿
        {0x4E2D, 6, true, "zhong"},    // exactly the room it needs
        {0x4E2D, 5, false, nullptr},
        {0x0041, 10, false, nullptr},  // not a CJK ideograph
        {0x9FA6, 10, false, nullptr},  // past the table
    };
    for (const Case &c : cases) {
        char buf[10];
        // The filler makes a missing terminator visible, since the string comparison would run on
        // into the x characters.
        memset(buf, 'x', sizeof buf);
        int len = c.size;
        EXPECT_EQ(UTIL_PINYIN::FindPinyinFromUnicode(c.code, buf, len), c.found) << std::hex << c.code;
        if (c.found) {
            EXPECT_STREQ(buf, c.spelling);
            EXPECT_EQ(len, int(strlen(c.spelling)) + 1);
        } else {
            // A failed look-up must leave the length as the caller set it.
            EXPECT_EQ(len, c.size);
        }
    }
}

TEST(MediaStubs, EncodingDetectorNamesGbkAndBig5)
{
    // The sentence uses traditional characters, which both GBK and BIG5 can encode, so one text
    // serves both conversions.
    const QByteArray text = QString::fromUtf8("月亮代表我的心，你問我愛你有多深，我愛你有幾分。我的情也真，我的愛也真。\n").toUtf8();
    EXPECT_EQ(UTIL_EncodingAutoDetectBuff(text.constData(), uint(text.size())), int(UTIL_ENCODING_UTF8));
    const QByteArray gbk = run("iconv", {"-f", "UTF-8", "-t", "GBK"}, text);
    EXPECT_EQ(UTIL_EncodingAutoDetectBuff(gbk.constData(), uint(gbk.size())), int(UTIL_ENCODING_GBK));
    const QByteArray big5 = run("iconv", {"-f", "UTF-8", "-t", "BIG5"}, text);
    EXPECT_EQ(UTIL_EncodingAutoDetectBuff(big5.constData(), uint(big5.size())), int(UTIL_ENCODING_BIG5));
    EXPECT_EQ(UTIL_EncodingAutoDetectBuff("", 0), int(UTIL_ENCODING_UNKNOWN));
    EXPECT_EQ(UTIL_MimeType::queryMpSupportedExtensions(UTIL_MimeType::MP_MEDIA).first(), QStringLiteral("mp3"));
    // 9 is none of the defined kinds, so the list has to be empty.
    EXPECT_TRUE(UTIL_MimeType::queryMpSupportedExtensions(9).isEmpty());
}

TEST(MediaStubs, EngineAnswersFromTwoThreadsAlike)
{
    TestSandbox sandbox;
    const QString wav = sandbox.path("/t.wav"), mp3 = sandbox.path("/t.mp3");
    // Builds the sample in three steps, each using the file of the one before: a 0.2 second mono
    // tone, its MP3 encoding, then the tags written into that MP3.
    run("sox", {"-n", "-r", "8000", "-c", "1", wav, "synth", "0.2", "sine", "440"});
    run("lame", {"--quiet", "-b", "32", wav, mp3});
    run("id3v2", {"-a", "The Artist", "-A", "The Album", "-t", "The Title", "-g", "Rock", mp3});
    MP_PlayerEngine engine;
    const QByteArray path = mp3.toUtf8();
    // Both threads count their mismatches here, so it is atomic; the one expectation on it runs
    // after both joins.
    std::atomic<int> wrong{0};
    auto work = [&] {
        for (int i = 0; i < 40; ++i) {
            MP_MetaData m;
            // Starts at 9, 9 so that a flag the engine forgets to write shows up as wrong. An MP3
            // must end as 1, 0: sound without pictures.
            unsigned char kind[2] = {9, 9};
            if (!engine.getMetaData(path.constData(), m) || m.artist != QLatin1String("The Artist") ||
                m.album != QLatin1String("The Album") || m.title != QLatin1String("The Title") ||
                !engine.getMediaKind(path.constData(), kind) || kind[0] != 1 || kind[1] != 0)
                ++wrong;
        }
    };
    // Both threads share one engine and make 40 rounds of two queries each, so tag reading and
    // kind detection overlap on the same file.
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
    MP_MetaData m;
    unsigned char kind[2];
    EXPECT_FALSE(engine.getMetaData(sandbox.path("/missing.mp3").toUtf8().constData(), m));
    EXPECT_FALSE(engine.getMediaKind(sandbox.path("/missing.mp3").toUtf8().constData(), kind));
    EXPECT_FALSE(engine.getMediaKind(sandbox.root().toUtf8().constData(), kind));   // a folder
    // The option starts at 1, so switching it off returns 1 and switching it on again returns the
    // 0 just stored.
    EXPECT_EQ(engine.setOption(MP_PlayerEngine::MP_OPTION_THUMBNAILS, 0), 1);
    EXPECT_EQ(engine.setOption(MP_PlayerEngine::MP_OPTION_THUMBNAILS, 1), 0);
}

TEST(MediaStubs, FolderLevelIsThatOfThePartitionHoldingThePath)
{
    TestSandbox sandbox;
    const QString phone = Plat_env("QARNEL_DATA_PATH");
    const QString card = Plat_fixedPath(QStringLiteral("/sd/sda3"));
    // The folders below the mount point and the trailing slash must not add to the level, so the
    // expected value is the slash count of the mount path alone.
    EXPECT_EQ(QARN_Partition::getPartiFolderLevel(phone + "/Music/"), phone.count('/'));
    EXPECT_EQ(QARN_Partition::getPartiFolderLevel(card + "/a/b/"), card.count('/'));
    // No mount point holds this path, so the level is that of the root file system.
    EXPECT_EQ(QARN_Partition::getPartiFolderLevel(QStringLiteral("/elsewhere/x")), 0);
    EXPECT_EQ(QARN_Partition::cardMountPoints().size(), 8);
    // The order counts too: the sd partitions come after the mmc ones, which puts sda4 last.
    EXPECT_EQ(QARN_Partition::cardMountPoints().last(), Plat_fixedPath(QStringLiteral("/sd/sda4")));
}
