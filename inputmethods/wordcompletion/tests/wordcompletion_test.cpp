// The word-completion engine: a static dictionary made here, the learning user dictionary with its
// recency, frequency and rescaling, and its file with the writing flag.
#include "peerskip.h"
#include "atomicfile.h"
#include "shellcommand.h"
#include "sandbox.h"
#include "wc_engdict.h"
#include "wc_engine.h"
#include "wc_userdict.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <memory>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const ushort ZHONG = 0x4E2D, GUO = 0x56FD, WEN = 0x6587, REN = 0x4EBA, DA = 0x5927, XUE = 0x5B66;

QString s(std::initializer_list<ushort> cs)
{
    QString r;
    for (ushort c : cs)
        r.append(QChar(c));
    return r;
}

// keys -> values, little-endian, the last key only closing the start list.
QByteArray staticDict(const std::vector<std::pair<ushort, QString>> &entries)
{
    // The layout is a four-byte count n, n keys, n + 1 starts, then the values. Starts count
    // characters, not bytes. For the fixture's three entries, with 2, 2 and 1 values, they are 0,
    // 2, 4, 5 and the file has 4 + 6 + 8 + 10 = 28 bytes.
    QByteArray b;
    auto put16 = [&](int v) {
        b.append(char(v & 0xFF));
        b.append(char((v >> 8) & 0xFF));
    };
    const uint32_t n = uint32_t(entries.size());
    for (int i = 0; i < 4; ++i)
        b.append(char((n >> (8 * i)) & 0xFF));
    for (const auto &e : entries)
        put16(e.first);
    int at = 0;
    put16(0);
    for (const auto &e : entries) {
        at += e.second.length();
        put16(at);
    }
    for (const auto &e : entries)
        for (QChar c : e.second)
            put16(c.unicode());
    return b;
}

// Gives each test a sandbox with a small static dictionary and an empty user folder. The engines
// are handed the folder above data, not data itself.
class EngineTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        dataDir = sandbox.path(QStringLiteral("/im/ro"));
        userDir = sandbox.path(QStringLiteral("/im/user"));
        // REN comes last on purpose of the lookup test: its entry is in the file, yet it must not
        // be found.
        sandbox.writeFile(QStringLiteral("/im/ro/data/gb.dict"),
                          staticDict({{ZHONG, s({GUO, WEN})}, {DA, s({XUE, REN})}, {REN, s({DA})}}));
        QDir().mkpath(userDir);
    }
    QString find(WC_ChineseEngine &e, ushort c)
    {
        QString out;
        // A lookup also counts as typing the character, so the tests teach an engine its pairs
        // simply by calling find in sequence.
        e.FindAssociatedWords(QString(QChar(c)), out, 0xF0, WC_ChineseEngine::QUERY_METHOD);
        return out;
    }
    QString dataDir, userDir;
};

TEST_F(EngineTest, StaticLookupsAndTheLastKey)
{
    WC_SimpChinese_Interface e;
    ASSERT_TRUE(e.initializeStaticDict(dataDir));
    const struct {
        ushort key;
        QString expected;
    } cases[] = {
        {ZHONG, s({GUO, WEN})},
        {DA, s({XUE, REN})},
        {REN, QString()},  // the last key is never looked up
        {WEN, QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(find(e, c.key), c.expected) << c.key;
    QString out;
    EXPECT_FALSE(e.FindAssociatedWords(QString(QChar(ZHONG)), out, 0xF0, 0));  // method 0 answers nothing
}

TEST_F(EngineTest, HostileStaticDictionariesFindNothing)
{
    const QByteArray good = staticDict({{ZHONG, s({GUO, WEN})}, {DA, s({XUE})}});
    QByteArray pastEnd = good;
    // With two keys the starts begin at byte 8, so byte 10 is the low byte of the second start,
    // where key 0's values end. It goes from 2 to 50 while the file holds three values.
    pastEnd[4 + 2 * 2 + 2] = char(50);  // key 0's values would run past the list
    // The cases cut or falsify one part each: no count at all, a count of three bytes, 0x7FFFFFFF
    // keys with two bytes behind it, and eight bytes that hold the count and both keys but no
    // starts.
    const struct {
        const char *what;
        QByteArray file;
    } cases[] = {
        {"empty", QByteArray()},
        {"three bytes", QByteArray("\x01\x00\x00", 3)},
        {"huge key count", QByteArray("\xFF\xFF\xFF\x7F\x00\x00", 6)},
        {"truncated starts", good.left(8)},
        {"range past the values", pastEnd},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox.writeFile(QStringLiteral("/im/ro/data/gb.dict"), c.file);
        WC_SimpChinese_Interface e;
        // The result is left unchecked here; what matters is that a lookup afterwards finds
        // nothing, whether or not the file was accepted.
        e.initializeStaticDict(dataDir);
        EXPECT_TRUE(find(e, ZHONG).isEmpty());
    }
}

TEST_F(EngineTest, PairsAreLearnedWhenTheNextCharacterArrivesAndComeFirst)
{
    WC_SimpChinese_Interface e;
    e.initializeStaticDict(dataDir);
    ASSERT_EQ(e.initializeDynamicDict(userDir), WC_ChineseEngine::INIT_LOADED);  // no file yet
    find(e, ZHONG);
    find(e, REN);
    EXPECT_EQ(WC_UserDict_recentCount(e.userImage()), 0);  // not before a third character
    // The third character confirms ZHONG followed by REN. The pair REN, DA is not counted yet, so
    // the count is 1 and not 2.
    find(e, DA);
    EXPECT_EQ(WC_UserDict_recentCount(e.userImage()), 1);
    // ZHONG was followed by REN: learned first, then the static ones, without repeats.
    EXPECT_EQ(find(e, ZHONG), s({REN, GUO, WEN}));
    // first, second, take-back, third: nothing about the second.
    WC_SimpChinese_Interface f;
    // A folder of its own keeps this engine apart from the first one's user dictionary.
    f.initializeDynamicDict(userDir + QStringLiteral("2"));
    find(f, GUO);
    find(f, WEN);
    find(f, WC_ChineseEngine::TAKE_BACK);
    find(f, XUE);
    // WEN was taken back, so GUO, WEN is not recorded when XUE arrives, and no later character has
    // confirmed a pair with XUE.
    EXPECT_EQ(WC_UserDict_recentCount(f.userImage()), 0);
}

// The user image's areas: recency first, then frequency; the 101st pair pushes the oldest into
// the main area; frequencies rescale.
struct UserDictCase {
    // One row: the pairs to record, a key to look up, and the sizes both areas must have
    // afterwards.
    const char *what;
    std::vector<std::pair<ushort, ushort>> pairs;  // (key, value) recorded in order
    ushort lookup;
    // Only the leading values are compared, so a row may list fewer than the lookup returns.
    std::vector<ushort> expected;  // the first values found for lookup
    int recent, main;
};

TEST(UserDict, RecencyFrequencyAndAreas)
{
    // The values run from 0x5001 to 0x5065. After the last one the newest, 0x5065, leads, the
    // recent area is full at 100 and one pair has moved to the main area.
    std::vector<std::pair<ushort, ushort>> hundredAndOne;
    for (ushort v = 1; v <= 101; ++v)
        hundredAndOne.push_back({ZHONG, ushort(0x5000 + v)});
    const UserDictCase cases[] = {
        {"newest first", {{ZHONG, GUO}, {ZHONG, WEN}}, ZHONG, {WEN, GUO}, 2, 0},
        {"again moves to the front", {{ZHONG, GUO}, {ZHONG, WEN}, {ZHONG, GUO}}, ZHONG, {GUO, WEN}, 2, 0},
        {"other keys not found", {{ZHONG, GUO}, {DA, XUE}}, DA, {XUE}, 2, 0},
        {"101st pair", hundredAndOne, ZHONG, {0x5065, 0x5064}, 100, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img(WC_USERDICT_SIZE);
        WC_UserDict_init(img.data());
        // The update takes the value before the key, the reverse of the order in the pair.
        for (const auto &p : c.pairs)
            ASSERT_EQ(Update_UserDic_ChsDic(img.data(), p.second, p.first), 1);
        uint16_t out[WC_FIND_MAX];
        int n = 0;
        ASSERT_EQ(FindWordInDic_ChsDic(img.data(), c.lookup, out, &n), 1);
        // An assertion rather than an expectation, because the loop below would otherwise compare
        // entries of out that were never filled.
        ASSERT_GE(n, int(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ(out[i], c.expected[i]) << i;
        EXPECT_EQ(WC_UserDict_recentCount(img.data()), c.recent);
        EXPECT_EQ(WC_UserDict_mainCount(img.data()), c.main);
    }
}

TEST(UserDict, FrequenciesRescale)
{
    // Each row sets the header's highest and low marks and the pair's frequency, then records the
    // pair once more. 240 becomes 121, half of it plus one; 130 becomes 41, the lowered 40 plus
    // one.
    const struct {
        const char *what;
        uint8_t high, low, stored, found;  // header, the stored pair's frequency before its update
        uint8_t expectedFreq;
    } cases[] = {
        {"plain increment", 50, 0, 50, 0, 51},
        {"reaching 241 halves", 240, 0, 240, 0, 121},
        {"all above 120 are lowered to 40", 200, 130, 130, 0, 41},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> img(WC_USERDICT_SIZE);
        WC_UserDict_init(img.data());
        // This first update creates the pair, so that the second one below finds it and raises its
        // frequency.
        ASSERT_EQ(Update_UserDic_ChsDic(img.data(), GUO, ZHONG), 1);
        // Writing the bytes directly spares hundreds of updates to reach the limits. The only
        // entry lies at 503, and its fifth byte is the frequency.
        img[0] = c.high;
        img[1] = c.low;
        img[503 + 4] = c.stored;
        ASSERT_EQ(Update_UserDic_ChsDic(img.data(), GUO, ZHONG), 1);
        EXPECT_EQ(img[503 + 4], c.expectedFreq);
    }
}

TEST(UserDict, DamagedCountsAreRefused)
{
    std::vector<uint8_t> img(WC_USERDICT_SIZE);
    WC_UserDict_init(img.data());
    // The recent area holds 100 pairs, so 101 is the smallest count that is out of range.
    img[4] = 101;  // recent count past its area
    uint16_t out[WC_FIND_MAX];
    // Starts at 7 so that the zero checked below proves the refused lookup cleared it.
    int n = 7;
    EXPECT_EQ(FindWordInDic_ChsDic(img.data(), ZHONG, out, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(Update_UserDic_ChsDic(img.data(), GUO, ZHONG), 0);
    EXPECT_EQ(Update_UserDic_ChsDic(nullptr, GUO, ZHONG), 0);
    // The image is still the damaged one: a zero key is answered with 1 even though a real pair
    // was refused just above.
    EXPECT_EQ(Update_UserDic_ChsDic(img.data(), GUO, 0), 1);  // nothing to record
}

TEST_F(EngineTest, UserDictionaryFileRoundTripAndTornWrites)
{
    const QString file = userDir + QStringLiteral("/userdict_cn.bin");
    {
        // The inner scope ends this engine before the test reads its file and writes damaged
        // copies over it.
        WC_SimpChinese_Interface e;
        e.initializeDynamicDict(userDir);
        EXPECT_TRUE(e.saveDynamicDict());  // nothing learned: nothing written
        EXPECT_FALSE(QFile::exists(file));
        find(e, ZHONG);
        find(e, GUO);
        // DA is needed to confirm ZHONG, GUO; with two characters alone there would be nothing to
        // save.
        find(e, DA);
        EXPECT_TRUE(e.isDirty());
        EXPECT_TRUE(e.saveDynamicDict());
        EXPECT_FALSE(e.isDirty());
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    EXPECT_EQ(saved.size(), 5016);
    // The first byte is the writing flag: X marks a finished file, and the interrupted case below
    // puts o in its place. Byte 7 holds the type, 0xC0 for this dictionary.
    EXPECT_EQ(saved.at(0), 'X');
    EXPECT_EQ(uint8_t(saved.at(7)), 0xC0);

    // Each damaged row changes one thing in the good file, so a refusal can be traced to that one
    // check. A refused file leaves an engine that works but has learned nothing.
    const struct {
        const char *what;
        QByteArray file;
        int result;
        bool learned;
    } cases[] = {
        {"complete", saved, WC_ChineseEngine::INIT_LOADED, true},
        {"interrupted write", QByteArray("o") + saved.mid(1), WC_ChineseEngine::INIT_EMPTY, false},
        {"short", saved.left(100), WC_ChineseEngine::INIT_EMPTY, false},
        {"other type", saved.left(7) + QByteArray(1, '\x80') + saved.mid(8), WC_ChineseEngine::INIT_EMPTY, false},
        {"counts past the areas", saved.left(12) + QByteArray("\xFF\xFF", 2) + saved.mid(14), WC_ChineseEngine::INIT_EMPTY, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        WC_SimpChinese_Interface e;
        EXPECT_EQ(e.initializeDynamicDict(userDir), c.result);
        // No static dictionary is loaded here, so a learned pair gives exactly GUO and a refused
        // file gives an empty string.
        EXPECT_EQ(find(e, ZHONG) == s({GUO}), c.learned);
    }
}

TEST_F(EngineTest, AWriterKilledWhileSavingLeavesTheWordsLearnedBefore)
{
    {
        WC_SimpChinese_Interface e;
        e.initializeDynamicDict(userDir);
        find(e, ZHONG);
        find(e, GUO);
        find(e, DA);
        // This finished file is what has to survive the child's death below.
        ASSERT_TRUE(e.saveDynamicDict());
    }
    // The save runs in a child process because the hook ends the whole process, which would take
    // the test runner with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths, so it never returns into the test framework or
    // runs the fixture's cleanup on the shared sandbox.
    if (child == 0) {
        // Dies once the new image is written and synced, the worst moment before it takes over.
        Plat_setAtomicWriteHook([](const char *) { _exit(9); });
        WC_SimpChinese_Interface e;
        e.initializeDynamicDict(userDir);
        find(e, DA);
        find(e, XUE);
        find(e, REN);
        e.saveDynamicDict();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Status 9 proves the hook was reached. A 0 would mean the save went past it, and the checks
    // below would say nothing about a kill.
    ASSERT_EQ(WEXITSTATUS(status), 9);
    // The kill left its temporary file beside the dictionary; the next start clears it.
    const auto temps = [&] { return QDir(userDir).entryList({"*.tmp.*"}, QDir::Files | QDir::Hidden); };
    // Checked before the next engine starts, otherwise the final check for no temporary files
    // could pass without any cleaning having happened.
    ASSERT_EQ(temps().size(), 1);
    WC_SimpChinese_Interface e;
    EXPECT_EQ(e.initializeDynamicDict(userDir), WC_ChineseEngine::INIT_LOADED);
    EXPECT_EQ(find(e, ZHONG), s({GUO}));
    EXPECT_TRUE(temps().isEmpty()) << temps().join(' ').toStdString();
}

TEST_F(EngineTest, DictionariesOfferTheNextCharacterOfCommonWords)
{
    if (!QFile::exists(QStringLiteral(WC_RIME_DICT)))
        SUITE_SKIP_MISSING_PEER("rime-essay");
    // The script writes its dictionaries into the data folder that both engines read below, so the
    // test covers the generator and the lookup together.
    const ProgramAnswer py = programResult(QStringLiteral("python3"),
                                           {QString::fromUtf8(WC_ASSOC_SCRIPT), QStringLiteral(WC_RIME_DICT),
                                            QStringLiteral("/usr/share/unicode"), dataDir + QStringLiteral("/data")},
                                           300000);
    ASSERT_TRUE(py.finished);
    ASSERT_EQ(py.status, 0) << py.err.toStdString();
    // After the first character of a common word its second comes among the first five offered.
    const struct {
        bool simplified;
        const char *word;
    } cases[] = {
        {true, "中国"},  {true, "北京"},  {true, "你好"},  {true, "我们"},  {true, "电话"},
        {true, "学生"},  {true, "朋友"},  {true, "时间"},  {true, "因为"},  {true, "工作"},
        {true, "已经"},  {true, "现在"},  {false, "中國"}, {false, "電話"}, {false, "你好"},
    };
    WC_SimpChinese_Interface simp;
    WC_TradChinese_Interface trad;
    ASSERT_TRUE(simp.initializeStaticDict(dataDir));
    ASSERT_TRUE(trad.initializeStaticDict(dataDir));
    for (const auto &c : cases) {
        const QString w = QString::fromUtf8(c.word);
        SCOPED_TRACE(c.word);
        // The cast gives both branches the common base type; the two engine classes could not
        // otherwise meet in one conditional expression.
        WC_ChineseEngine &e = c.simplified ? static_cast<WC_ChineseEngine &>(simp) : trad;
        const QString offered = find(e, w.at(0).unicode());
        // indexOf gives -1 when the character is not offered, so the lower bound is needed as well
        // as the limit of five.
        const int at = offered.indexOf(w.at(1));
        EXPECT_TRUE(at >= 0 && at < 5) << "offered: " << offered.left(8).toStdString();
    }
}

TEST_F(EngineTest, FailedWriteIsReported)
{
    WC_SimpChinese_Interface e;
    e.initializeDynamicDict(userDir);
    find(e, ZHONG);
    find(e, GUO);
    find(e, DA);
    QFile::remove(userDir + QStringLiteral("/userdict_cn.bin"));
    // A folder under the file's name makes the write fail for any user, even one whom file
    // permissions do not stop.
    QDir().mkpath(userDir + QStringLiteral("/userdict_cn.bin"));  // a folder in the file's place
    EXPECT_FALSE(e.saveDynamicDict());
    // The words stay marked as unsaved, so a later save can still write them.
    EXPECT_TRUE(e.isDirty());
}

}  // namespace

namespace {

// Stored words carry a closing zero that counts towards their length; prefixes for a lookup are
// built without it.
std::vector<uint16_t> letters(const char *s, bool withEnd = true)
{
    std::vector<uint16_t> w;
    for (; *s; ++s)
        w.push_back(uint16_t(*s));
    if (withEnd)
        w.push_back(0);
    return w;
}

QString text(const uint16_t *p, int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s.append(QChar(p[i]));
    return s;
}

TEST(EnglishDict, WordsPrefixesAndNextLetters)
{
    std::vector<uint8_t> img(WC_ENG_SIZE);
    WC_EngDict_init(img.data());
    // The second hello moves the existing word ahead of help instead of adding another entry,
    // which the count and order below both show.
    for (const char *w : {"hello", "help", "hello", "world"}) {
        const std::vector<uint16_t> word = letters(w);
        ASSERT_EQ(Update_EngUserDic(img.data(), word.data(), int(word.size())), 1) << w;
    }
    // 22 units a word leave room for its letters and the space after it.
    uint16_t out[WC_ENG_FIND_MAX * 22];
    int n = 0;
    // Upper case on purpose: the stored words are lower case and must match all the same.
    const std::vector<uint16_t> he = letters("HE", false);
    ASSERT_EQ(FindWordInDic_EngDic(img.data(), he.data(), 2, out, &n), 1);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(text(out, 11), QStringLiteral("hello help "));  // the newest first
    // Both hello and help go on with l, which is offered once.
    ASSERT_EQ(findNextLetterInUserDict(img.data(), he.data(), 2, out, &n), 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(text(out, 2), QStringLiteral("l "));
}

TEST(EnglishDict, WordsLongerThanAnEntryAreRefused)
{
    std::vector<uint8_t> img(WC_ENG_SIZE);
    WC_EngDict_init(img.data());
    // Twenty letters and the zero make 21 units, exactly an entry's room. The alphabet makes 27.
    const std::vector<uint16_t> fits = letters("abcdefghijklmnopqrst");      // 20 letters and the end
    const std::vector<uint16_t> tooLong = letters("abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(Update_EngUserDic(img.data(), fits.data(), int(fits.size())), 1);
    EXPECT_EQ(Update_EngUserDic(img.data(), tooLong.data(), int(tooLong.size())), 0);
    // Byte 8 is the low byte of the recent count in the English image.
    EXPECT_EQ(img[8], 1);  // one word recorded, nothing past its entry touched
}

TEST(EnglishDict, TypedWordIsCollected)
{
    uint16_t word[WC_ENG_LETTERS] = {};
    int len = 0;
    const struct {
        uint16_t c;
        // 1 means the word goes on, 2 that a character outside words ended it, 3 that it is full.
        int result;
        int length;
    } steps[] = {{'a', 1, 1}, {'b', 1, 2}, {WC_TAKE_BACK, 1, 1}, {'.', 2, 2}, {0, 0, 0}};
    for (const auto &s : steps) {
        // The all-zero row only closes the table and is not passed on.
        if (!s.c && !s.result)
            break;
        EXPECT_EQ(Update_InputVocab(s.c, word, &len), s.result) << s.c;
        EXPECT_EQ(len, s.length);
    }
    // Sets the length by hand to a full word of 20 letters; the next letter finds room only for
    // the closing zero.
    len = 20;
    EXPECT_EQ(Update_InputVocab('x', word, &len), 3);  // a 21st letter ends the word at 20
    EXPECT_EQ(len, 21);
    EXPECT_EQ(word[20], 0);
    EXPECT_EQ(Update_InputVocab('x', nullptr, &len), 0);
    EXPECT_TRUE(WC_isWordLetter(0xE9));
    EXPECT_FALSE(WC_isWordLetter('.'));
}

}  // namespace
