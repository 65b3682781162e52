// The handwriting plug-in's parts: the stroke list, the recogniser adapter over the zinnia
// stand-in (after a pause and on the worker), the candidate column and word rows, and the panel
// turning ink into keys.
#include "peerskip.h"
#include "atomicfile.h"
#include "hwr_fixture.h"
#include "hwrcolumnselector.h"
#include "hwr_ui_rowpicker.h"
#include "im_hwr_interface.h"
#include "im_hwr_widget.h"
#include "qstrokelist.h"
#include "screenshot.h"
#include "util_iconbutton.h"
#include "wait.h"
#include "zkbservice.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace {

TEST(StrokeList, StrokesPointsAndBounds)
{
    QStrokeList l(128);
    EXPECT_EQ(l.strokeCount(), 0);
    EXPECT_EQ(l.getStroke(0), nullptr);
    EXPECT_EQ(l.strokeLength(0), 0);
    EXPECT_FALSE(l.addPoint(QPoint(1, 1)));  // no stroke yet
    ASSERT_TRUE(l.beginStroke(QPoint(5, 7)));
    // A single point gives a rectangle one pixel wide and high, because both corners belong to it.
    EXPECT_EQ(l.strokeBounding(0), QRect(QPoint(5, 7), QPoint(5, 7)));
    EXPECT_TRUE(l.addPoint(QPoint(9, 3)));
    // The refused point must leave no trace: the length checked below is still 2.
    EXPECT_FALSE(l.addPoint(QPoint(-1, 3)));
    ASSERT_TRUE(l.beginStroke(QPoint(20, 30)));
    EXPECT_EQ(l.strokeCount(), 2);
    EXPECT_EQ(l.strokeLength(0), 2);
    EXPECT_EQ(l.strokeLength(1), 1);
    // After the first stroke's last point comes the next header; after the last one, (-1, -1).
    EXPECT_EQ(l.getStroke(0)[2].x, QStrokeList::STROKE_MARK);
    EXPECT_EQ(l.getStroke(1)[1].x, -1);
    EXPECT_EQ(l.getStroke(1)[1].y, -1);
    // The left edge 5 and the top 3 come from different points of the first stroke, the right and
    // bottom edges from the second stroke.
    EXPECT_EQ(l.boundingRect(), QRect(QPoint(5, 3), QPoint(20, 30)));
}

TEST(StrokeList, GrowsInStepsAndShrinksBackOnClear)
{
    QStrokeList l(128);
    l.beginStroke(QPoint(0, 0));
    for (int i = 1; i < 200; ++i)
        ASSERT_TRUE(l.addPoint(QPoint(i, i)));
    // 200 points and a header make 201 items. The list grows from 128 to 256 at 126 used items and
    // would grow again at 254.
    EXPECT_EQ(l.capacity(), 256);
    l.clear();
    EXPECT_EQ(l.capacity(), 128);
    EXPECT_EQ(l.strokeCount(), 0);
    // A stroke holds at most 1000 points.
    l.beginStroke(QPoint(0, 0));
    // beginStroke has already stored one point, so these 999 fill the stroke to its limit and the
    // next one is refused.
    for (int i = 1; i < QStrokeList::MAX_POINTS; ++i)
        ASSERT_TRUE(l.addPoint(QPoint(i % 200, 1)));
    EXPECT_FALSE(l.addPoint(QPoint(1, 1)));
    // A copy of an empty list has no array; appending gives it one.
    QStrokeList empty(64);
    QStrokeList copy(empty);
    EXPECT_EQ(copy.capacity(), 0);
    EXPECT_TRUE(copy.beginStroke(QPoint(3, 3)));
    EXPECT_EQ(copy.strokeLength(0), 1);
}

// Sets up the two languages and the Chinese recogniser for tests that drive the adapter without a
// panel. The languages are set before a matcher exists because loadEngine chooses the library by
// them.
class AdapterTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        IM_HWR_Interface::_firstLangId = 0;
        // The second language, 20, is one the Chinese recogniser serves; the first, 0, is not.
        IM_HWR_Interface::_secondLangId = 20;
        // A machine without the model skips these tests instead of failing them.
        if (!HWR_installChinese())
            SUITE_SKIP_MISSING_PEER("the zinnia model (tegaki-zinnia-simplified-chinese)");
    }
    // Puts ink straight into the matcher's stroke list, with no pad or mouse events. Nothing is
    // recognised until the test calls strokeEntered or addStrokesToList.
    static void write(HWR_ENGINE_Matcher &m, const HWR_Ink &ink, QPoint at = QPoint(0, 0))
    {
        for (const auto &s : ink.strokes) {
            // beginStroke stores the first point itself, so the loop starts at the second.
            m.strokes().beginStroke(s.front() + at);
            for (size_t i = 1; i < s.size(); ++i)
                m.strokes().addPoint(s[i] + at, true);
        }
    }
};

TEST_F(AdapterTest, LoadsTheRecogniserForTheLanguages)
{
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    EXPECT_TRUE(m.libraryLoaded());
    EXPECT_TRUE(m.checkLangIdSupport(20));
    EXPECT_TRUE(m.checkLangIdSupport(22));
    EXPECT_FALSE(m.checkLangIdSupport(0));
    EXPECT_TRUE(m.loadEngine());  // same library: nothing changes
    // 16 is the panel's first-language mode; 0 is no mode and is refused.
    EXPECT_TRUE(m.setHWRMode(16));
    EXPECT_FALSE(m.setHWRMode(0));
}

TEST_F(AdapterTest, DataFilesThatDoNotFitAreRefused)
{
    // Each case spoils one property of a valid data file, so a refusal can be traced to that
    // property.
    const struct {
        const char *what;
        // The count field follows the eight magic bytes. The last case replaces those four bytes
        // with 127 and keeps the file's length; the explicit size 4 is needed because the literal
        // contains zero bytes.
        QByteArray data;
    } cases[] = {
        {"short", HWR_dataFile({0x80}).left(20)},
        {"no languages", HWR_dataFile({})},
        {"wrong magic", QByteArray("XXXXXXXX") + HWR_dataFile({0x80}).mid(8)},
        {"too many languages", HWR_dataFile({0x80}).left(8) + QByteArray("\x7F\x00\x00\x00", 4) + HWR_dataFile({0x80}).mid(12)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(HWR_installChinese(c.data));
        // A new matcher for each case, so no library loaded earlier can answer for a bad file.
        HWR_ENGINE_Matcher m;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m.loadEngine());
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(m.libraryLoaded());
        // The message names the file the user would have to put right.
        EXPECT_NE(err.find(HWR_pluginFolder().toStdString()), std::string::npos) << err;
    }
    // The last case has no plug-in folder at all; the message must still name where it was looked
    // for.
    QDir(HWR_pluginFolder()).removeRecursively();
    HWR_ENGINE_Matcher m;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m.loadEngine());  // no recogniser at all
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(HWR_pluginFolder().toStdString()), std::string::npos) << err;
}

TEST_F(AdapterTest, RecognisesSyntheticInkAfterAPause)
{
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    // The first rectangle is the 100 by 100 area the sample ink is drawn in, the second the
    // punctuation area in its lower left.
    m.setActiveRect(HWR_RECT{0, 0, 100, 100}, HWR_RECT{0, 50, 50, 100});
    // The short pause keeps the test quick, as each character waits for it to run out.
    m.setRecognitionPause(10);
    QSignalSpy matched(&m, &HWR_ENGINE_Matcher::matchedCandidates);
    QSignalSpy removed(&m, &HWR_ENGINE_Matcher::removeStrokes);
    for (const HWR_Ink &ink : HWR_sampleInk()) {
        SCOPED_TRACE(ink.name);
        // Emptying the spy lets the wait below count this character's signal alone.
        matched.clear();
        write(m, ink);
        m.strokeEntered(WRITEPAD_LEFT);
        ASSERT_TRUE(waitUntil([&] { return matched.count() == 1; }));
        const QStringList list = matched.at(0).at(0).toStringList();
        ASSERT_FALSE(list.isEmpty());
        EXPECT_EQ(list.first(), QString(QChar(ink.expected))) << list.join(' ').toStdString();
        EXPECT_EQ(m.strokes().strokeCount(), 0);
    }
    // One removal per character tells the pad to wipe its ink each time.
    EXPECT_EQ(removed.count(), int(HWR_sampleInk().size()));
}

TEST_F(AdapterTest, CharactersWrittenOnAreRecognisedInOrderOnTheWorker)
{
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    m.setActiveRect(HWR_RECT{0, 0, 100, 100}, HWR_RECT{0, 50, 50, 100});
    QSignalSpy sent(&m, &HWR_ENGINE_Matcher::sendCandidates);
    QSignalSpy fast(&m, &HWR_ENGINE_Matcher::fastWriting);
    const std::vector<HWR_Ink> inks = HWR_sampleInk();
    for (const HWR_Ink &ink : inks) {
        write(m, ink);
        // Hands the finished character to the worker at once, so the next can be written without
        // waiting for a pause.
        m.addStrokesToList(WRITEPAD_LEFT);
    }
    ASSERT_TRUE(waitUntil([&] { return sent.count() == int(inks.size()); }));
    // Results are compared by position, so a worker that answered out of order would fail here.
    for (size_t i = 0; i < inks.size(); ++i)
        EXPECT_EQ(sent.at(int(i)).at(0).toStringList().value(0), QString(QChar(inks[i].expected))) << inks[i].name;
    EXPECT_TRUE(fast.at(0).at(0).toBool());
    // A new stroke within the pause cancels the pending recognition.
    m.setRecognitionPause(50);
    QSignalSpy matched(&m, &HWR_ENGINE_Matcher::matchedCandidates);
    write(m, inks[0]);
    m.strokeEntered(WRITEPAD_LEFT);
    m.beginStroke();
    // The wait is three times the 50 ms pause, long enough for a recognition that was not
    // cancelled to show up.
    QTest::qWait(150);
    EXPECT_EQ(matched.count(), 0);
}

// The tester's sample log: with the marker file in the user data folder each recognition after a
// pause appends one record of the strokes it recognised; the worker's recognitions append nothing,
// and without the marker nothing is written.
TEST_F(AdapterTest, RecognitionAfterAPauseIsLoggedOnlyWithTheMarker)
{
    const QString data = sandbox.root() + QStringLiteral("/userdata");
    ASSERT_TRUE(QDir().mkpath(data));
    // Sends the user data folder into the sandbox, so the log and its marker stay out of the real
    // one.
    qputenv("QARNEL_DATA_PATH", QFile::encodeName(data));
    const QString log = data + QStringLiteral("/hwr_testresult.hpc");
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    m.setActiveRect(HWR_RECT{0, 0, 100, 100}, HWR_RECT{0, 50, 50, 100});
    m.setRecognitionPause(10);
    QSignalSpy matched(&m, &HWR_ENGINE_Matcher::matchedCandidates);
    const HWR_Ink ink = HWR_sampleInk().front();
    write(m, ink);
    m.strokeEntered(WRITEPAD_LEFT);
    ASSERT_TRUE(waitUntil([&] { return matched.count() == 1; }));
    // The same matcher has just recognised a character, so the missing log is due to the missing
    // marker and not to idle code.
    EXPECT_FALSE(QFile::exists(log)) << "written without the marker";

    QFile marker(data + QStringLiteral("/hwr_test.txt"));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // The marker stays empty, so its presence is what counts. It is created while the matcher is
    // running and takes effect at the next recognition.
    marker.close();
    write(m, ink);
    m.strokeEntered(WRITEPAD_LEFT);
    ASSERT_TRUE(waitUntil([&] { return matched.count() == 2; }));
    const QString first = matched.at(1).at(0).toStringList().value(0);
    ASSERT_FALSE(first.isEmpty());
    // The worker's recognitions leave the log alone.
    QSignalSpy sent(&m, &HWR_ENGINE_Matcher::sendCandidates);
    write(m, ink);
    m.addStrokesToList(WRITEPAD_LEFT);
    // Waiting for the worker's result first means that a record written by it would already be in
    // the file read below.
    ASSERT_TRUE(waitUntil([&] { return sent.count() == 1; }));

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray rec = f.readAll();
    // Reads a little-endian number from the record. The cast through uint8_t stops bytes above 127
    // from being sign-extended.
    auto num = [&rec](int at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t(uint8_t(rec.at(at + i))) << (8 * i);
        return v;
    };
    // A record has 14 bytes of header, then 3 bytes for each stroke and 6 for each of its points:
    // one stroke of 5 points would make 14 + 3 + 30 = 47.
    size_t expected = 14;
    for (const auto &stroke : ink.strokes)
        expected += 3 + 6 * stroke.size();
    ASSERT_EQ(size_t(rec.size()), expected) << "one record of the strokes";
    // The header starts with the best candidate's code in two bytes, followed by two zero fields
    // of four bytes and the number of strokes.
    EXPECT_EQ(num(0, 2), first.at(0).unicode());
    EXPECT_EQ(num(2, 4), 0u);
    EXPECT_EQ(num(6, 4), 0u);
    EXPECT_EQ(num(10, 4), uint32_t(ink.strokes.size()));
    int at = 14;
    for (const auto &stroke : ink.strokes) {
        // A stroke starts with its point count in two bytes; its first point begins at offset 3
        // with x and y in two bytes each.
        EXPECT_EQ(num(at, 2), uint32_t(stroke.size()));
        EXPECT_EQ(num(at + 3, 2), uint32_t(stroke.front().x()));
        EXPECT_EQ(num(at + 5, 2), uint32_t(stroke.front().y()));
        at += 3 + 6 * int(stroke.size());
    }
    // The environment belongs to the whole process, so the variable is removed before other tests
    // run.
    qunsetenv("QARNEL_DATA_PATH");
}

// Sets up the template recogniser with languages 0 and 1. It needs no model from the system, so a
// failed installation is an error here and not a reason to skip.
class EmeaTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        IM_HWR_Interface::_firstLangId = 0;
        IM_HWR_Interface::_secondLangId = 1;
        ASSERT_TRUE(HWR_installEmea());
    }
};

TEST_F(EmeaTest, DigitsAndLettersByTemplate)
{
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    EXPECT_TRUE(m.libraryPath().endsWith(QStringLiteral("libhwr_emea.so")));
    EXPECT_TRUE(m.checkLangIdSupport(0));
    EXPECT_FALSE(m.checkLangIdSupport(20));
    m.setActiveRect(HWR_RECT{0, 0, 154, 82}, HWR_RECT{0, 41, 38, 81});
    m.setRecognitionPause(5);
    QSignalSpy matched(&m, &HWR_ENGINE_Matcher::matchedCandidates);
    // Digits written smaller, shifted and a little unsteady.
    const struct {
        // 64 selects the digit templates, 16 the letters, and 19 the letters returned as capitals,
        // hence the expected 'L'.
        int mode;
        char expected;
        std::vector<std::vector<QPoint>> ink;
    } cases[] = {
        {64, '1', {HWR_line({40, 6}, {42, 70})}},
        {64, '7', {HWR_poly({{12, 10}, {70, 12}, {34, 76}})}},
        {64, '2', {HWR_poly({{18, 24}, {42, 6}, {66, 22}, {18, 76}, {70, 75}})}},
        {64, '4', {HWR_poly({{50, 6}, {12, 52}, {70, 53}}), HWR_line({54, 28}, {55, 78})}},
        {16, 't', {HWR_line({10, 10}, {80, 12}), HWR_line({45, 10}, {46, 80})}},
        {19, 'L', {HWR_poly({{20, 6}, {21, 80}, {70, 79}})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // The mode is set before the ink is recognised because it decides which set of templates
        // is compared.
        ASSERT_TRUE(m.setHWRMode(c.mode));
        matched.clear();
        for (const auto &s : c.ink) {
            m.strokes().beginStroke(s.front() + QPoint(20, 2));
            for (size_t i = 1; i < s.size(); ++i)
                m.strokes().addPoint(s[i] + QPoint(20, 2) + QPoint(int(i % 3) - 1, 0), true);
        }
        m.strokeEntered(WRITEPAD_LEFT);
        ASSERT_TRUE(waitUntil([&] { return matched.count() == 1; }));
        EXPECT_EQ(matched.at(0).at(0).toStringList().value(0), QString(QLatin1Char(c.expected)));
    }
}

TEST_F(EmeaTest, TheOnlyRecogniserServesEvenChinese)
{
    // Language 20 is one this library does not list, as the test above shows, yet it is loaded
    // when no other recogniser is installed.
    IM_HWR_Interface::_secondLangId = 20;
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    EXPECT_TRUE(m.libraryPath().endsWith(QStringLiteral("libhwr_emea.so")));
}

TEST_F(EmeaTest, AWriterKilledWhileSavingLeavesTheTemplatesLearnedBefore)
{
    const QString file = HWR_ENGINE_Matcher::templatePath();
    {
        // The inner scope destroys this matcher before the saved file is read and the next matcher
        // starts.
        HWR_ENGINE_Matcher m;
        ASSERT_TRUE(m.loadEngine());
        // Learning starts with delayInitData; before it updateUserTpl has no effect.
        ASSERT_TRUE(m.delayInitData());
        m.updateUserTpl('7');
        m.saveHWRTpl();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();
    // Byte 0 is the file's state mark and the pick counts follow by character code, so '7' (55) is
    // counted in byte 56.
    ASSERT_EQ(before.at(1 + '7'), 1);
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    ASSERT_TRUE(m.delayInitData());
    // Raises the count in memory to 2 before the fork, so the child inherits a change worth
    // saving.
    m.updateUserTpl('7');
    // The save runs in a child process, which can die in the middle of it without taking the test
    // along.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Dies once the new templates are written and synced, before they take over.
        Plat_setAtomicWriteHook([](const char *) { _exit(9); });
        m.saveHWRTpl();
        // Reached if the hook did not fire; status 0 then fails the check for 9 below. _exit
        // leaves without running the test program's own cleanup in the child.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 9);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file still holds the count of 1, so the interrupted save touched nothing but its
    // temporary file.
    EXPECT_EQ(f.readAll(), before);
    // The kill left its temporary file beside the templates; the next start clears it.
    const QFileInfo store(file);
    // Hidden files are listed too, so a temporary name that starts with a dot would still be
    // counted.
    const auto temps = [&] { return store.absoluteDir().entryList({store.fileName() + ".tmp.*"}, QDir::Files | QDir::Hidden); };
    ASSERT_EQ(temps().size(), 1);
    HWR_ENGINE_Matcher next;
    ASSERT_TRUE(next.loadEngine());
    ASSERT_TRUE(next.delayInitData());
    EXPECT_TRUE(temps().isEmpty()) << temps().join(' ').toStdString();
}

TEST_F(EmeaTest, TemplatesAreLearnedSavedAndReset)
{
    const QString file = HWR_ENGINE_Matcher::templatePath();
    {
        HWR_ENGINE_Matcher m;
        ASSERT_TRUE(m.loadEngine());
        m.updateUserTpl('7');  // adaptation is off: nothing learned
        // The unchanged flag matters because saveHWRTpl writes nothing without it.
        EXPECT_FALSE(m.templateChanged());
        ASSERT_TRUE(m.delayInitData());
        m.saveHWRTpl();  // nothing changed: nothing written
        EXPECT_FALSE(QFile::exists(file));
        m.updateUserTpl('7');
        EXPECT_TRUE(m.templateChanged());
        m.saveHWRTpl();
    }
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    f.close();
    // One state byte and the block of 20036 bytes that the recogniser accepts.
    ASSERT_EQ(saved.size(), 20037);
    EXPECT_EQ(saved.at(0), 'D');
    EXPECT_EQ(saved.at(1 + '7'), 1);
    const struct {
        const char *what;
        QByteArray file;
        // Tells whether the file was accepted: its saved count of 1 becomes 2 after another pick,
        // while a refused file starts from zero and gives 1.
        int learned;  // what the next pick of 7 counts
    } cases[] = {
        {"complete", saved, 2},
        {"torn write", QByteArray("J") + saved.mid(1), 1},
        {"short", saved.left(20000), 1},
        {"longer", saved + QByteArray(10, '\x01'), 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the whole file, so what the previous round saved does not leak into
        // this one.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.file);
        f.close();
        HWR_ENGINE_Matcher m;
        ASSERT_TRUE(m.loadEngine());
        ASSERT_TRUE(m.delayInitData());
        m.updateUserTpl('7');
        m.saveHWRTpl();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll().at(1 + '7'), c.learned);
        f.close();
    }
    // A change of recogniser discards the saved templates.
    HWR_ENGINE_Matcher m;
    ASSERT_TRUE(m.loadEngine());
    ASSERT_TRUE(m.delayInitData());
    EXPECT_TRUE(m.resetUserAdapt());
    EXPECT_FALSE(QFile::exists(file));
    // The reset removes the saved counts but leaves learning switched on.
    EXPECT_TRUE(m.userAdaptActive());
}

TEST(CandidateColumn, PagesAndOrder)
{
    // Three rows and two columns make six cells a page, so seven words need a second page with one
    // word on it.
    HWRColumnSelector c(nullptr, false, nullptr, 3, 2);
    c.resize(50, 82);
    QStringList seven;
    for (int i = 0; i < 7; ++i)
        seven << QString(QChar(0x4E00 + i));
    c.setWords(seven);
    // Right to left: the first candidate in the top cell of the right column, the fourth on the left.
    EXPECT_GT(c.cellRect(0).left(), c.cellRect(3).left());
    EXPECT_EQ(c.cellRect(0).top(), c.cellRect(3).top());
    QString first;
    // The result tells whether another page lies beyond the one now shown, and first receives that
    // page's first word.
    EXPECT_FALSE(c.moveList(false, first));  // to the page with the seventh: no further page
    EXPECT_EQ(first, seven.at(6));
    EXPECT_FALSE(c.moveList(false, first));
    EXPECT_FALSE(c.moveList(true, first));  // back to the first page
    EXPECT_EQ(first, seven.at(0));
    EXPECT_FALSE(c.moveList(true, first));
    // A space or a special key as the first candidate empties the grid; later it is dropped.
    c.setWords(QStringList{" ", "a"});
    EXPECT_TRUE(c.fullList().isEmpty());
    // 0x1003 is the Backspace key code in the panel tests. In second place it is removed and the
    // words around it close up.
    c.setWords(QStringList{"a", QString(QChar(0x1003)), "b"});
    EXPECT_EQ(c.fullList(), (QStringList{"a", "b"}));
}

TEST(WordRow, ItemsCasesAndPaging)
{
    HWR_UI_RowPicker r(nullptr, "alternatePick_L");
    r.resize(116, 22);
    r.setCurrentLayout(0x12);
    r.setWords(QStringLiteral("ab"));
    // In the two-box layout the first letter is also offered as a capital; the one-box layout
    // below leaves it out.
    EXPECT_EQ(r.items(), (QStringList{"a", "A", "b"}));
    r.setCurrentLayout(0x21);
    r.setWords(QStringLiteral("ab"));
    EXPECT_EQ(r.items(), (QStringList{"a", "b"}));
    r.setWords(QStringLiteral("abcdefghijkl"));
    // Five letters fit a page, so twelve make three pages: a to e, f to j, k and l. The first move
    // returns true because the third page is still to come, the next false because it is the last.
    EXPECT_TRUE(r.moveList(false));
    EXPECT_EQ(r.shownItems().first(), QStringLiteral("f"));
    EXPECT_FALSE(r.moveList(false));
    EXPECT_FALSE(r.moveList(false));
    // Going back from the last page lands on the middle one, with a page still before it; the
    // second step reaches the first page and returns false.
    EXPECT_TRUE(r.moveList(true));
    EXPECT_FALSE(r.moveList(true));
    EXPECT_EQ(r.shownItems().first(), QStringLiteral("a"));
}

// Stands in for the keyboard service and notes what the panel sends, so tests can compare keys
// without a focused application.
struct RecordingService : ZKbServiceInterface {
    std::vector<std::pair<uint32_t, uint32_t>> keys;  // unicode, key code
    int symbols = 0;
    int executeKbCmd(ZCmd<ZKB_KBCMD_T> *c) override
    {
        if (c->code == ZKB_KBCMD_SEND_KEY_EVENT) {
            // The command's code tells its real type, so the cast is made after the code has been
            // checked.
            auto *k = static_cast<ZKbCmd_SendKeyEvent *>(c);
            keys.push_back({k->unicode, k->keyCode});
        } else if (c->code == ZKB_KBCMD_ENTER_SYMBOL) {
            ++symbols;
        }
        return 1;
    }
};

// Builds a whole panel on top of the adapter's setup, with Chinese as the first language and the
// shared matcher in its static place.
class PanelTest : public AdapterTest {
protected:
    void SetUp() override
    {
        AdapterTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked again
        // here before anything is built.
        if (IsSkipped())
            return;
        HWR_installSprites(sandbox);
        // Options are static and outlive a test, so each one starts from the initial value.
        IM_HWR_Interface::hwrOptions = IM_HWR_Interface::INITIAL_OPTIONS;
        IM_HWR_Interface::_firstLangId = 20;
        IM_HWR_Interface::_secondLangId = 0;
        // The matcher has to exist before the panel, which keeps a pointer to it without owning
        // it.
        IM_HWR_Interface::_matcher = new HWR_ENGINE_Matcher;
        ASSERT_TRUE(IM_HWR_Interface::_matcher->loadEngine());
        panel = std::make_unique<IM_HWR_Widget>(&service, nullptr, "HWRboard", Qt::WindowFlags());
        panel->show();
    }
    void TearDown() override
    {
        // The panel goes first, while the matcher it points to is still alive. After a skipped
        // setup both pointers are null and these lines do nothing.
        panel.reset();
        delete IM_HWR_Interface::_matcher;
        IM_HWR_Interface::_matcher = nullptr;
    }
    void pen(QEvent::Type t, QWidget *w, QPoint p)
    {
        // A release names the left button as the one that changed but reports none as still held,
        // as a real mouse event does.
        QMouseEvent e(t, p, w->mapToGlobal(p), Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    void writeOnPad(const HWR_Ink &ink)
    {
        HWR_UI_WritingPad *pad = panel->pad();
        // The ink is drawn on a square of 100 units and scaled to the pad's shorter side: on a pad
        // of 102 by 106 the factor is 1.02, so 50 becomes 51.
        const double s = qMin(pad->width(), pad->height()) / 100.0;
        for (const auto &stroke : ink.strokes) {
            pen(QEvent::MouseButtonPress, pad, stroke.front() * s);
            for (size_t i = 1; i < stroke.size(); ++i)
                pen(QEvent::MouseMove, pad, stroke[i] * s);
            pen(QEvent::MouseButtonRelease, pad, stroke.back() * s);
        }
    }
    RecordingService service;
    std::unique_ptr<IM_HWR_Widget> panel;
};

TEST_F(PanelTest, OptionsModesAndLayouts)
{
    // Chinese first: the one-box layout on the right-hand side, with the pause from speed 50.
    EXPECT_EQ(panel->mode(), IM_HWR_Widget::MODE_FIRST);
    EXPECT_EQ(IM_HWR_Interface::_matcher->recognitionPause(), 600);
    EXPECT_EQ(panel->layout(IM_HWR_Widget::MODE_FIRST), 0x21);
    EXPECT_EQ(panel->pad()->layout(), 0x21);
    EXPECT_EQ(panel->pad()->geometry(), QRect(94, 4, 102, 106));
    panel->setOptions(0x000100FF);  // speed 255, left hand
    EXPECT_EQ(IM_HWR_Interface::_matcher->recognitionPause(), 350);
    // The change of hand moves the pad from x 94 to 43 at once and keeps its size.
    EXPECT_EQ(panel->pad()->geometry(), QRect(43, 4, 102, 106));
    // Caps does nothing in the one-box layout; numbers use two boxes.
    QTest::mouseClick(panel->button("caps"), Qt::LeftButton);
    EXPECT_EQ(panel->mode(), IM_HWR_Widget::MODE_FIRST);
    QTest::mouseClick(panel->button("number"), Qt::LeftButton);
    EXPECT_EQ(panel->mode(), IM_HWR_Widget::MODE_NUMBERS);
    // The mask drops the side and leaves the number of boxes.
    EXPECT_EQ(panel->pad()->layout() & 0x0F, 0x02);
    EXPECT_EQ(panel->pad()->geometry(), QRect(43, 28, 154, 82));
    // Two boxes with their watermark digits, the middle line between them.
    const QImage twoBoxes = panel->grab().toImage();
    EXPECT_FALSE(saveScreenshot(twoBoxes, QStringLiteral("handwriting_panel_numbers")).isEmpty());
    // The pad is 154 by 82 at (43, 28), so half its size added to the corner gives its centre,
    // (120, 69), where the middle line must show.
    EXPECT_EQ(twoBoxes.pixelColor(43 + 77, 28 + 41), QColor(Qt::gray));
    QTest::mouseClick(panel->button("caps"), Qt::LeftButton);
    EXPECT_EQ(panel->mode(), IM_HWR_Widget::MODE_NUMBERS);
    QTest::mouseClick(panel->button("second"), Qt::LeftButton);  // English: not served by the Chinese recogniser
    EXPECT_EQ(panel->mode(), IM_HWR_Widget::MODE_NUMBERS);
}

TEST_F(PanelTest, WrittenCharacterIsEnteredAndCanBeReplaced)
{
    // Replaces the pause of 600 set by the panel's options, so the test does not wait for it.
    IM_HWR_Interface::_matcher->setRecognitionPause(10);
    const HWR_Ink ink = HWR_sampleInk()[3];  // 十
    writeOnPad(ink);
    ASSERT_TRUE(waitUntil([&] { return !service.keys.empty(); }));
    EXPECT_EQ(service.keys[0].first, uint32_t(ink.expected));
    // A written character travels as its Unicode value with key code 0.
    EXPECT_EQ(service.keys[0].second, 0u);
    // The replacement below picks the second candidate, so there must be at least two.
    ASSERT_GE(panel->column()->fullList().size(), 2);
    EXPECT_FALSE(saveScreenshot(panel->grab().toImage(), QStringLiteral("handwriting_panel_shi")).isEmpty());
    // Another candidate replaces it: Backspace, then the pick.
    const QString other = panel->column()->fullList().at(1);
    const QRect cell = panel->column()->cellRect(1);
    QTest::mouseClick(panel->column(), Qt::LeftButton, Qt::NoModifier, cell.center());
    // Three keys in total: the character entered first, the Backspace that removes it, and the new
    // pick.
    ASSERT_EQ(service.keys.size(), 3u);
    EXPECT_EQ(service.keys[1], std::make_pair(0u, 0x1003u));
    EXPECT_EQ(service.keys[2].first, uint32_t(other.at(0).unicode()));
}

TEST_F(PanelTest, KeysAndFunctionButtons)
{
    const struct {
        uint32_t value;
        // A letter carries the code of its capital as key code, so 0x61 gives 0x41 and 0x5A gives
        // itself. A digit has key code 0, and a special key has no Unicode value.
        uint32_t unicode, keyCode;
    } cases[] = {{0x61, 0x61, 0x41}, {0x5A, 0x5A, 0x5A}, {0x31, 0x31, 0}, {0x10030000, 0, 0x1003}};
    for (const auto &c : cases) {
        service.keys.clear();
        panel->keypress(c.value);
        ASSERT_EQ(service.keys.size(), 1u);
        EXPECT_EQ(service.keys[0], std::make_pair(c.unicode, c.keyCode));
    }
    service.keys.clear();
    panel->keypress(0x40050000);
    // The symbol board is requested by a command of its own, so no key may be recorded.
    EXPECT_TRUE(service.keys.empty());
    EXPECT_EQ(service.symbols, 1);
    for (const char *b : {"backspace", "enter", "space", "symbol"})
        QTest::mouseClick(panel->button(b), Qt::LeftButton);
    // Four clicks give three keys; the fourth opens the symbol board and raises its count from 1
    // to 2.
    ASSERT_EQ(service.keys.size(), 3u);
    EXPECT_EQ(service.keys[0], std::make_pair(0u, 0x1003u));
    EXPECT_EQ(service.keys[1], std::make_pair(0u, 0x1004u));
    EXPECT_EQ(service.keys[2], std::make_pair(0x20u, 0u));
    EXPECT_EQ(service.symbols, 2);
    // A special-key candidate enters its key.
    service.keys.clear();
    // Emitting the matcher's signal directly skips ink and recognition. The key is checked on the
    // next line, so the panel must react before emit returns.
    emit IM_HWR_Interface::_matcher->matchedCandidates(QStringList{QString(QChar(0x1004))}, 1);
    ASSERT_EQ(service.keys.size(), 1u);
    EXPECT_EQ(service.keys[0], std::make_pair(0u, 0x1004u));
}

}  // namespace
