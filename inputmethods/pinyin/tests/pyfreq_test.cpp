// What the Pinyin keyboard learns: learned lists and their aging, the syllable use list, both
// files surviving a restart, and damaged files that end in an error instead of bad lists.
#include "atomicfile.h"
#include "pinyin_fixture.h"
#include "testfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int entryOf(const char *spelling)
{
    for (int i = 0; i < IM_PINYIN_COUNT; ++i)
        if (qstrcmp(pinyinTable[i].spelling, spelling) == 0)
            return i;
    return -1;
}

// Shows the range of an entry as the picker does, so picks are learned under it.
void showEntry(int entry)
{
    freqIndex = entry;
    freqFirstPos = pinyinTable[entry].first;
    int last = IM_HANZI_COUNT;
    for (int i = entry + 1; i < IM_PINYIN_COUNT; ++i)
        if (pinyinTable[i].first > freqFirstPos) {
            last = pinyinTable[i].first;
            break;
        }
    freqLastPos = last;
    freqUpper = last - freqFirstPos;
}

QChar hanziAt(int entry, int offset) { return QChar(hanziTable[pinyinTable[entry].first + offset]); }

std::vector<int> weights(int entry)
{
    std::vector<int> w;
    const PYFreqItem *l = freqListEntry[entry];
    for (int i = 0; l && l[i].offset >= 0; ++i)
        w.push_back(l[i].weight);
    return w;
}

using PyFreqTest = PinyinTest;

TEST_F(PyFreqTest, ListsGrowInThreesWithNewPicksBehind)
{
    const int e = entryOf("ji");
    showEntry(e);
    ASSERT_TRUE(freqListUpdate(hanziAt(e, 5)));
    const PYFreqItem *l = freqListEntry[e];
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l[0].weight, 10);
    EXPECT_EQ(l[0].offset, 5);
    EXPECT_EQ(l[1].offset, -2);  // one slot left, the terminator's own
    freqListUpdate(hanziAt(e, 7));
    EXPECT_EQ(freqListEntry[e][2].offset, -1);
    freqListUpdate(hanziAt(e, 9));
    EXPECT_EQ(freqListEntry[e][3].offset, -3);  // grown to six slots
    freqListUpdate(hanziAt(e, 9));
    EXPECT_EQ(freqListEntry[e][0].offset, 9);  // picked again: ahead of the lighter ones
    EXPECT_EQ(weights(e), (std::vector<int>{20, 10, 10}));
    // A completion candidate (no spelling behind it) learns nothing.
    freqIndex = -1;
    EXPECT_FALSE(freqListUpdate(hanziAt(e, 1)));
}

TEST_F(PyFreqTest, HeavyPicksAgeTheWholeList)
{
    const struct {
        std::vector<int> before;
        std::vector<int> after;  // once item 0 is picked
    } cases[] = {
        {{190, 50}, {200, 50}},
        {{191, 50}, {95, 25}},
        {{195, 100, 90, 80, 70, 60, 50, 40, 30, 24, 18, 16}, {97, 50, 45, 40, 35, 30, 25, 20, 15, 12}},
    };
    const int e = entryOf("zhong");
    for (const auto &c : cases) {
        freePYFreqList();
        for (size_t i = 0; i < c.before.size(); ++i)
            freqInsert(&freqListEntry[e], int(i), c.before[i]);
        showEntry(e);
        ASSERT_TRUE(freqListUpdate(hanziAt(e, 0)));
        EXPECT_EQ(weights(e), c.after);
    }
}

TEST_F(PyFreqTest, UseListKeepsTheMostPickedSyllables)
{
    for (int i = 0; i < PYFREQ_USE_COUNT; ++i)
        g_freq_list[i] = PYFreqUse{uint16_t(100 + i), 0, 100 - i};
    updateFreqList(7);  // new: behind every count above 1, the last record falls off
    EXPECT_EQ(g_freq_list[PYFREQ_USE_COUNT - 1].syllable, 7);
    EXPECT_EQ(g_freq_list[PYFREQ_USE_COUNT - 1].count, 1);
    EXPECT_EQ(g_freq_list[PYFREQ_USE_COUNT - 2].syllable, 148);
    updateFreqList(105);  // 95 + 1 passes the record of 96, not the one of 97
    EXPECT_EQ(findInList(105), 4);
    EXPECT_EQ(g_freq_list[4].count, 96);
    EXPECT_EQ(g_freq_list[5].syllable, 104);
}

TEST_F(PyFreqTest, LearningSurvivesARestart)
{
    IM_type(widget.get(), "zhong");
    const QString before = widget->picker()->candidates;
    ASSERT_GT(before.length(), 3);
    IM_tap(widget.get(), IM_cellCentre(3));
    ASSERT_EQ(service.cmds.size(), 1u);
    EXPECT_EQ(service.cmds[0].unicode, before.at(3).unicode());
    widget->hide();  // saves the learned lists
    updateFreqFile();
    EXPECT_TRUE(QFile::exists(PYFreq_learnedPath()));
    EXPECT_EQ(QFileInfo(PYFreq_usePath()).size(), 400);

    // A new keyboard process: nothing in memory, everything from the files.
    PYFreq_forgetAll();
    EXPECT_EQ(freqFileAccess(), 1);
    EXPECT_EQ(loadFreqFile(), 1);
    widget->show();
    widget->resetState();
    IM_type(widget.get(), "zhong");
    EXPECT_EQ(widget->picker()->candidates.at(0), before.at(3));
    // "zh" alone now stands for the syllable picked most.
    widget->resetState();
    IM_type(widget.get(), "zh");
    EXPECT_EQ(widget->picker()->syllable, QStringLiteral("zhong"));
    EXPECT_EQ(widget->picker()->candidates.at(0), before.at(3));
}

TEST_F(PyFreqTest, AWriterKilledWhileSavingLeavesBothFilesAsTheyWere)
{
    IM_type(widget.get(), "zhong");
    IM_tap(widget.get(), IM_cellCentre(3));
    widget->hide();
    updateFreqFile();
    const QByteArray learned = readFileBytes(PYFreq_learnedPath()), use = readFileBytes(PYFreq_usePath());
    ASSERT_FALSE(learned.isEmpty());
    ASSERT_EQ(use.size(), 400);
    for (int file = 0; file < 2; ++file) {
        SCOPED_TRACE(file == 0 ? "learned lists" : "syllable use");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Dies once the new contents are written and synced, before they take over.
            Plat_setAtomicWriteHook([](const char *) { _exit(9); });
            const int guo = entryOf("guo");
            showEntry(guo);
            for (int k = 0; k < 5; ++k) {
                freqListUpdate(hanziAt(guo, k));
                updateFreqList(uint16_t(guo));
            }
            if (file == 0)
                freqFileUpdate();
            else
                updateFreqFile();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 9);
        EXPECT_EQ(readFileBytes(PYFreq_learnedPath()), learned);
        EXPECT_EQ(readFileBytes(PYFreq_usePath()), use);
    }
    // Each kill left its temporary file; the next start of the keyboard clears them, and only them.
    const auto temps = [](const QString &store) {
        const QFileInfo i(store);
        return i.absoluteDir().entryList({i.fileName() + ".tmp.*"}, QDir::Files | QDir::Hidden);
    };
    ASSERT_EQ(temps(PYFreq_learnedPath()).size(), 1);
    ASSERT_EQ(temps(PYFreq_usePath()).size(), 1);
    const auto leave = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write("torn") == 4;
    };
    const QString notOurs = PYFreq_learnedPath() + ".tmp.kept";
    ASSERT_TRUE(leave(notOurs));
    PYFreq_forgetAll();
    EXPECT_EQ(freqFileAccess(), 1);
    EXPECT_EQ(loadFreqFile(), 1);
    EXPECT_EQ(temps(PYFreq_learnedPath()), QStringList{QFileInfo(notOurs).fileName()});
    EXPECT_TRUE(temps(PYFreq_usePath()).isEmpty());
    // and so does the next save, of a keyboard that never started afresh
    const QString stale = PYFreq_usePath() + ".tmp.Ab12Cd";
    ASSERT_TRUE(leave(stale));
    updateFreqFile();
    EXPECT_FALSE(QFile::exists(stale));
}

TEST_F(PyFreqTest, NothingLearnedWritesNothing)
{
    EXPECT_EQ(freqFileUpdate(), 1);
    EXPECT_FALSE(QFile::exists(PYFreq_learnedPath()));
}

QByteArray be16(int v)
{
    const char b[2] = {char((v >> 8) & 0xFF), char(v & 0xFF)};
    return QByteArray(b, 2);
}

TEST_F(PyFreqTest, DamagedLearnedFilesAreDeletedAndLearningKept)
{
    const QByteArray magic("\x09\x06", 2), end("\xFE\xFE", 2);
    const int zhong = entryOf("zhong");
    const struct {
        const char *what;
        QByteArray file;
        int result;
        bool kept;  // the file stays
    } cases[] = {
        {"torn write", QByteArray("\xFE\xFE", 2) + be16(0) + end, 0, false},
        {"one byte", QByteArray("\x09", 1), 0, true},
        {"entry past the table", magic + be16(1) + be16(IM_PINYIN_COUNT) + be16(1) + QByteArray("\x00\x0A", 2) + end, 0, false},
        {"offset past the range", magic + be16(1) + be16(zhong) + be16(1) + QByteArray("\x7F\x0A", 2) + end, 0, false},
        {"shorter than its counts", magic + be16(2) + be16(zhong) + be16(3) + QByteArray("\x01\x0A", 2), 0, false},
        {"good", magic + be16(1) + be16(zhong) + be16(1) + QByteArray("\x02\x0A", 2) + end, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        freePYFreqList();
        showEntry(entryOf("a"));
        freqListUpdate(hanziAt(entryOf("a"), 1));  // learned before the load
        const QString path = PYFreq_learnedPath();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        EXPECT_EQ(freqFileAccess(), c.result);
        EXPECT_EQ(QFile::exists(path), c.kept);
        if (c.result == 1) {
            EXPECT_EQ(freqListEntry[entryOf("a")], nullptr);
            ASSERT_NE(freqListEntry[zhong], nullptr);
            EXPECT_EQ(freqListEntry[zhong][0].offset, 2);
        } else {
            EXPECT_NE(freqListEntry[entryOf("a")], nullptr);
            EXPECT_EQ(freqListEntry[zhong], nullptr);
        }
    }
}

TEST_F(PyFreqTest, UseRecordsOutsideTheTableAreDropped)
{
    QByteArray file;
    const int records[][2] = {{entryOf("zhong"), 5}, {600, 4}, {entryOf("ba"), 3}};
    for (const auto &r : records)
    {
        const char rec[8] = {char(r[0] & 0xFF), char(r[0] >> 8), 0, 0, char(r[1]), 0, 0, 0};
        file += QByteArray(rec, 8);
    }
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(PYFreq_usePath()), file);
    EXPECT_EQ(loadFreqFile(), 1);
    EXPECT_EQ(g_freq_list[0].syllable, entryOf("zhong"));
    EXPECT_EQ(g_freq_list[1].count, 0);
    EXPECT_EQ(g_freq_list[2].syllable, entryOf("ba"));
    // Typing never reaches past the table with the dropped record.
    widget->picker()->pinyinAdd(QStringLiteral("z"));
    EXPECT_FALSE(widget->picker()->candidates.isEmpty());
}

}  // namespace
