// The shell's tables: key mapping, pixel conversion and rotation byte for byte, the dirty area,
// device probes from fixture files, the thresholds file and the memory figures.
#include "aboutdlg.h"
#include "authdlg.h"
#include "engine.h"
#include "kelvonativemainwindow.h"
#include "keymap.h"
#include "screenoutput.h"
#include "shell_services.h"
#include "appmenu.h"
#include "prefsdlg.h"
#include "promptdialog.h"
#include "qlistbox.h"
#include "qtextview.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QListWidget>
#include "screenshot.h"
#include "app_internal.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHideEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include "pal_mem.h"
#include "uiscript.h"
#include "utilmeminfo.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
QString writeFile(const QTemporaryDir &d, const char *name, const char *text)
{
    QString p = d.filePath(name);
    FILE *f = fopen(p.toLocal8Bit().constData(), "w");
    fputs(text, f);
    fclose(f);
    return p;
}
} // namespace

TEST(ShellKeys, NativeWindowTable)
{
    using V = std::vector<ShellKeyAction>;
    struct Case {
        int key;
        bool pressed, repeat;
        unsigned ch;
        V want;
    } cases[] = {
        {0x1004, true, false, 13, V{{KEY_ACT_SAVE_LINK, 0, 0}, {KEY_ACT_FLAGS, 0x74, 0}, {KEY_ACT_CHAR, 9, 0}}},
        {0x1004, false, false, 0, V{{KEY_ACT_FLAGS, 0x4c, 0}}},
        {0x1004, true, true, 13, V{}}, /* a held Return starts no second save */
        {0x1017, true, true, 0, V{{KEY_ACT_FLAGS, 0x212, 0}}},
        {0x1017, false, false, 0, V{{KEY_ACT_FLAGS, 0x20a, 0}}},
        {0x1017, false, true, 0, V{}},
        {0x1015, true, false, 0, V{{KEY_ACT_DIRECTION, 3, 1}}},
        {0x1015, true, true, 0, V{}},
        {0x1012, false, false, 0, V{{KEY_ACT_DIRECTION, 0, 2}}},
        {0x41, true, false, 'a', V{{KEY_ACT_CHAR, 'a', 0}}},
        {0x41, false, false, 'a', V{}},
        {0, true, false, 0x4e2d, V{{KEY_ACT_CHAR, 0x4e2d, 0}}},
        {0x1030, true, false, 0, V{}},
        {0x1034, true, false, 0, V{}},
        {0x1032, true, false, 0, V{{KEY_ACT_LEAVE_FULL, 0, 0}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Shell_keyActions(c.key, c.pressed, c.repeat, c.ch, true), c.want) << std::hex << c.key;
    EXPECT_TRUE(Shell_keyActions(0x1032, true, false, 0, false).empty());
}

TEST(ShellKeys, QtFiveCodesFoldToTheTablesCodes)
{
    const struct {
        int qt5, legacy;
    } cases[] = {
        {Qt::Key_Left, 0x1012}, {Qt::Key_Down, 0x1015}, {Qt::Key_PageUp, 0x1016}, {Qt::Key_PageDown, 0x1017},
        {Qt::Key_Return, 0x1004}, {Qt::Key_F1, 0x1030}, {Qt::Key_A, 0x41}, {0x4e2d, 0x4e2d},
        {Qt::Key_Call, Qt::Key_Call}, /* beyond the old range: unchanged */
    };
    for (const auto &c : cases)
        EXPECT_EQ(Shell_legacyKey(c.qt5), c.legacy) << std::hex << c.qt5;
    // The page-down key of a Qt 5 event reaches the table as the page key.
    EXPECT_EQ(Shell_keyActions(Shell_legacyKey(Qt::Key_PageDown), true, false, 0, true),
              (std::vector<ShellKeyAction>{{KEY_ACT_FLAGS, 0x212, 0}}));
}

TEST(ShellKeys, DoubleClickRules)
{
    EXPECT_TRUE(Shell_isDoubleClick(100, 10, 10, 149, 19, 10, 50, 10));
    EXPECT_FALSE(Shell_isDoubleClick(100, 10, 10, 150, 19, 10, 50, 10));
    EXPECT_FALSE(Shell_isDoubleClick(100, 10, 10, 120, 20, 10, 50, 10));
    EXPECT_FALSE(Shell_isDoubleClick(409590, 10, 10, 5, 10, 10, 50, 10)); /* the clock wrapped */
    EXPECT_EQ(Shell_centiseconds(4096 + 3, 250000), 325);
}

TEST(ShellScreen, Rgb565To18BitBytes)
{
    struct Case {
        uint16_t in;
        uint8_t b0, b1, b2;
    } cases[] = {{0x0000, 0x00, 0x00, 0xfc}, {0xffff, 0xff, 0xff, 0xff}, {0xf800, 0x00, 0xf0, 0xff},
                 {0x07e0, 0xc0, 0x0f, 0xfc}, {0x001f, 0x3f, 0x00, 0xfc}, {0x8410, 0x21, 0x18, 0xfe}};
    for (const Case &c : cases) {
        uint8_t out[3];
        ScreenOutput_convertPixel(c.in, out);
        EXPECT_EQ(out[0], c.b0) << std::hex << c.in;
        EXPECT_EQ(out[1], c.b1) << std::hex << c.in;
        EXPECT_EQ(out[2], c.b2) << std::hex << c.in;
    }
}

TEST(ShellScreen, QuarterTurns)
{
    // A 3x2 buffer: rows {1,2,3} {4,5,6}.
    const uint16_t src[6] = {1, 2, 3, 4, 5, 6};
    uint16_t dst[6];
    ScreenOutput_rotate(src, 3, 3, 2, 1, dst);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 6), (std::vector<uint16_t>{3, 6, 2, 5, 1, 4}));
    ScreenOutput_rotate(src, 3, 3, 2, 3, dst);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 6), (std::vector<uint16_t>{4, 1, 5, 2, 6, 3}));
    ScreenOutput_rotate(src, 3, 3, 2, 0, dst);
    EXPECT_EQ(std::vector<uint16_t>(dst, dst + 6), (std::vector<uint16_t>{1, 2, 3, 4, 5, 6}));
    int copy, input;
    ScreenOutput_rotationsFor(6, true, &copy, &input);
    EXPECT_EQ(copy, 3);
    ScreenOutput_rotationsFor(6, false, &copy, &input);
    EXPECT_EQ(copy, 0);
    ScreenOutput_rotationsFor(1, false, &copy, &input);
    EXPECT_EQ(copy, 1);
}

TEST(ShellScreen, DirtyBoxes)
{
    ScreenDirtyArea a;
    const int32_t r1[4] = {10, 10, 20, 20}, r2[4] = {100, 50, 110, 60}, all[4] = {0, 0, 240, 320};
    a.merge(r1, 240, 320);
    a.merge(r2, 240, 320);
    EXPECT_FALSE(a.full);
    EXPECT_EQ(a.x0, 10);
    EXPECT_EQ(a.y0, 10);
    EXPECT_EQ(a.x1, 110);
    EXPECT_EQ(a.y1, 60);
    ScreenDirtyArea b;
    b.merge(all, 240, 320);
    EXPECT_TRUE(b.full);
    ScreenDirtyArea c;
    c.merge(nullptr, 240, 320);
    EXPECT_TRUE(c.full);
}

TEST(ShellProbes, HardwareTypeAndMounts)
{
    QTemporaryDir d;
    struct Case {
        const char *text;
        int type;
    } cases[] = {{"Processor : XScale\nHardware : SHARP Corgi\n", 3},
                 {"Hardware\t: Intel DBPXA250 Development Platform\n", 4},
                 {"Hardware : Sharp-Collie\n", 1},
                 {"Hardware : Kelvo phone board\n", 6},
                 {"Processor : none\n", 6}};
    for (const Case &c : cases)
        EXPECT_EQ(Shell_probeHardwareType(writeFile(d, "cpuinfo", c.text).toLocal8Bit().constData()), c.type) << c.text;
    EXPECT_EQ(Shell_probeHardwareType(d.filePath("missing").toLocal8Bit().constData()), 6);
    const QByteArray mtab = writeFile(d, "mtab", "/dev/root / ext2 rw 0 0\n/dev/mmc /mnt/card vfat rw 0 0\n").toLocal8Bit();
    EXPECT_TRUE(Shell_isMountedIn(mtab.constData(), "/mnt/card/"));
    EXPECT_TRUE(Shell_isMountedIn(mtab.constData(), "/mnt/card"));
    EXPECT_FALSE(Shell_isMountedIn(mtab.constData(), "/mnt/cards"));
    EXPECT_FALSE(Shell_isMountedIn(mtab.constData(), "/mnt"));
    EXPECT_TRUE(Shell_isMountedIn(mtab.constData(), "/"));
    EXPECT_FALSE(Shell_isMountedIn(mtab.constData(), ""));
}

TEST(ShellStart, ThresholdsFile)
{
    QTemporaryDir d;
    struct Case {
        const char *text;
        unsigned t0, t1, t2;
    } cases[] = {{"# reserve\n\n  \n80\n60\n70\n", 80, 60, 70},
                 {"80 # comment\n60\n70\n90\n", 60, 70, 90},
                 {"80\n60\n", 75, 68, 72},
                 {"x\n1\n2\n", 75, 68, 72}};
    for (const Case &c : cases) {
        bool opened = false;
        ShellThresholds t = Shell_readThresholdsFile(writeFile(d, "thresholds.txt", c.text).toLocal8Bit().constData(), &opened);
        EXPECT_TRUE(opened);
        EXPECT_EQ(t.t0, c.t0) << c.text;
        EXPECT_EQ(t.t1, c.t1) << c.text;
        EXPECT_EQ(t.t2, c.t2) << c.text;
    }
}

TEST(ShellStart, MemoryFiguresIn64Bits)
{
    long long reserve = 0;
    int used = 0;
    // 16 GiB with 4 GiB free: 75% used; the 32-bit form wrapped here.
    const unsigned long long gib = 1ull << 30;
    Shell_memoryFigures(16 * gib, 4 * gib, 75, &reserve, &used);
    EXPECT_EQ(used, 75);
    EXPECT_EQ(reserve, (long long)(((16 * gib) / 100 * 25) >> 10));
    Shell_memoryFigures(100 * 1024, 28 * 1024, 75, &reserve, &used);
    EXPECT_EQ(used, 72);
    Shell_memoryFigures(0, 0, 75, &reserve, &used);
    EXPECT_EQ(used, 0);
}

// The start's memory check, by the share of memory in use against the thresholds file's warning
// (t1) and refusal (t2) lines: below t1 the start goes on without a word; from t1 the user is told
// that pictures are off and the start goes on with the engine's low-memory words 0-2 set; from t2
// the user is told that the viewer cannot start, the exit routine runs with the refusal status and
// the start ends. Each message is a modal message without a title, answered with OK.
TEST(ShellStart, MemoryCheckWarnsOrRefusesByTheThresholds)
{
    struct Window : KelvoMainWindow {
        Window() : KelvoMainWindow(0, nullptr) {}
        using KelvoMainWindow::checkMemory;
    };
    // The exit routine's request to end the event loop, kept from the window (no loop runs here).
    struct ExitSpy : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() != 1014)
                return false;
            count++;
            return true;
        }
    };
    QTemporaryDir d;
    const QByteArray savedDir = qgetenv("HOLLO_DIRECTORY");
    const bool hadDir = qEnvironmentVariableIsSet("HOLLO_DIRECTORY");
    qputenv("HOLLO_DIRECTORY", d.path().toLocal8Bit());
    const long long mib = 1 << 20;
    UTIL_MemInfo::setMemTotalForTest(100 * mib);
    const QString warn = "KelvoPromptInfoDlg: : " + Shell_dialogText(kTextLowMemory);
    const QString refuse = "KelvoPromptInfoDlg: : " + Shell_dialogText(kTextNoMemory);
    enum Outcome { START, WARN, REFUSE };
    struct Case {
        const char *thresholds; /* no reserve (t0 100), so the allocator is left alone */
        int used;               /* percent of the memory in use */
        Outcome want;
    } cases[] = {{"100\n68\n72\n", 0, START},   {"100\n68\n72\n", 67, START}, {"100\n68\n72\n", 68, WARN},
                 {"100\n68\n72\n", 71, WARN},   {"100\n68\n72\n", 72, REFUSE}, {"100\n68\n72\n", 100, REFUSE},
                 {"100\n10\n20\n", 9, START},   {"100\n10\n20\n", 10, WARN},  {"100\n10\n20\n", 20, REFUSE},
                 {"100\n101\n101\n", 100, START}};
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1%% used, thresholds %2").arg(c.used).arg(QString(c.thresholds).replace('\n', ' ')).toStdString());
        writeFile(d, "thresholds.txt", c.thresholds);
        UTIL_MemInfo::setMallocableForTest((100 - c.used) * mib);
        Window w;
        QCoreApplication::removePostedEvents(&w); /* its own start is not under test */
        ExitSpy spy;
        qApp->installEventFilter(&spy);
        UiScript::clear();
        UiScript::push(1); /* OK */
        Engine_HostOptions options;
        for (int32_t &word : options.word)
            word = 7;
        const bool started = w.checkMemory(&options);
        QCoreApplication::sendPostedEvents(&w, 1014);
        qApp->removeEventFilter(&spy);
        EXPECT_EQ(started, c.want != REFUSE);
        const QStringList shown = UiScript::shown();
        if (c.want == START) {
            EXPECT_TRUE(shown.isEmpty()) << shown.join(" | ").toStdString();
            EXPECT_EQ(UiScript::pending(), 1) << "a message was answered";
        } else {
            ASSERT_EQ(shown.size(), 1) << shown.join(" | ").toStdString();
            EXPECT_EQ(shown[0], c.want == WARN ? warn : refuse);
            EXPECT_EQ(UiScript::pending(), 0);
        }
        EXPECT_EQ(spy.count, c.want == REFUSE ? 1 : 0) << "the exit routine";
        if (c.want == REFUSE) {
            EXPECT_EQ(MainWindow::lastExitStatus(), 1);
            continue;
        }
        const int32_t low = c.want == WARN ? 1 : 0;
        const int32_t want[7] = {low, low, low, 0, 0, options.word[5], 0};
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(options.word[i], want[i]) << "word " << i;
    }
    UiScript::clear();
    UTIL_MemInfo::setMallocableForTest(-1);
    UTIL_MemInfo::setMemTotalForTest(-1);
    if (hadDir)
        qputenv("HOLLO_DIRECTORY", savedDir);
    else
        qunsetenv("HOLLO_DIRECTORY");
}

TEST(ShellText, KeysAndConversions)
{
    EXPECT_EQ(Shell_normaliseLanguage("en_GB.UTF-8"), QString("en-gb"));
    EXPECT_EQ(Shell_normaliseLanguage("zh_TW"), QString("zh-tw"));
    char16_t *u = Shell_toUtf16("abc");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::u16string(u, 4), std::u16string(u"abc\0", 4));
    EXPECT_EQ(Shell_fromUtf16(u), QString("abc"));
    Pal_Mem_free(u);
    EXPECT_TRUE(Shell_fromUtf16(nullptr).isNull());
    EXPECT_EQ(Shell_coreText(70), QString("00070")); /* no translator: the key shows */
    EXPECT_EQ(Shell_dialogText(1002), QString("00002"));
}

// The translation file for the phone's language, picked from a folder of compiled files (the
// program's own German and English files copied under the names of each case): the full code,
// its language, another country of the language, English, then any file; a file that does not
// load is passed over. The loaded file names the current language and its texts are shown.
TEST(ShellText, TranslationChosenForTheSystemLanguage)
{
    const QString share = QString::fromUtf8(DV_SHARE_DIR);
    const QString de = share + "/docviewer_de.qm", en = share + "/docviewer_en-gb.qm";
    ASSERT_TRUE(QFile::exists(de) && QFile::exists(en)) << "compiled by lrelease with the program";
    struct Case {
        const char *system;
        std::vector<std::pair<const char *, const char *>> files; // name in the folder, copied from "de", "en" or "junk"
        const char *language;                                    // loaded, or null for none
        const char *bookmarks;                                   // core text 1 as then shown
    } cases[] = {
        {"de_DE", {{"app_de.qm", "de"}, {"app_en-gb.qm", "en"}}, "de", "Lesezeichen"},
        {"de_DE.UTF-8", {{"app_de-de.qm", "de"}, {"app_de.qm", "en"}}, "de-de", "Lesezeichen"},
        {"zh_TW", {{"app_zh-cn.qm", "de"}, {"app_en-gb.qm", "en"}}, "zh-cn", "Lesezeichen"},
        {"ja", {{"app_fr.qm", "de"}}, "fr", "Lesezeichen"},
        {"ja", {{"app_fr.qm", "de"}, {"app_en-gb.qm", "en"}}, "en-gb", "Bookmarks"},
        {"en_GB.UTF-8", {{"app_de.qm", "de"}, {"app_en-gb.qm", "en"}}, "en-gb", "Bookmarks"},
        {"de_DE", {{"app_de.qm", "junk"}, {"app_en-gb.qm", "en"}}, "en-gb", "Bookmarks"},
        {"de_DE", {{"other_de.qm", "de"}}, nullptr, "00001"},
        {"de_DE", {}, nullptr, "00001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.system);
        QTemporaryDir dir;
        for (const auto &f : c.files) {
            const QString to = dir.path() + "/" + f.first;
            if (!strcmp(f.second, "junk")) {
                QFile junk(to);
                ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
                junk.write("not a translation file");
            } else {
                ASSERT_TRUE(QFile::copy(!strcmp(f.second, "de") ? de : en, to));
            }
        }
        const bool loaded = Shell_loadTranslator(QString::fromLatin1(c.system), QStringLiteral("app_"), dir.path());
        EXPECT_EQ(loaded, c.language != nullptr);
        if (c.language)
            EXPECT_EQ(Shell_language(), QString::fromLatin1(c.language));
        else
            EXPECT_TRUE(Shell_language().isNull());
        EXPECT_EQ(Shell_coreText(1), QString::fromUtf8(c.bookmarks));
        Shell_releaseTranslator();
        EXPECT_EQ(Shell_coreText(1), QStringLiteral("00001")) << "released";
    }
}

// The preferences edit a copy: OK installs it in the application's place (the three switches, the
// history days clamped by "+" and "-", the character set), always clearing bit 0 and the Flash
// bit and keeping the history-clearing bit as it was; Cancel keeps the application's record.
TEST(ShellDialogs, PreferencesEditACopyInstalledOnOk)
{
    for (bool accept : {true, false}) {
        App_Settings *s = App_Settings_create();
        ASSERT_NE(s, nullptr);
        App_Settings *const original = s;
        s->userFlags = 0x1 | 0x2 | 0x400 | 0x100000 | 0x20000;
        s->historyLife = 27;
        s->defaultCharset = 0;
        auto *dlg = new KelvoUserPrefsDlg(&s, nullptr);
        ASSERT_NE(dlg->historyEdit(), nullptr);
        EXPECT_TRUE(dlg->check(0)->isChecked());
        EXPECT_FALSE(dlg->check(1)->isChecked());
        EXPECT_TRUE(dlg->check(2)->isChecked());
        EXPECT_TRUE(dlg->historyEdit()->isReadOnly());
        EXPECT_EQ(dlg->historyEdit()->text(), QStringLiteral("27"));
        QMetaObject::invokeMethod(dlg->plusButton(), "click");
        QMetaObject::invokeMethod(dlg->plusButton(), "click");
        EXPECT_EQ(dlg->historyEdit()->text(), QStringLiteral("28")) << "28 is the most";
        dlg->check(0)->setChecked(false);
        dlg->check(1)->setChecked(true);
        dlg->autoDetectBox()->setChecked(true);
        dlg->show();
        QApplication::processEvents();
        const QImage img = dlg->grab().toImage();
        saveScreenshot(dlg, accept ? "docviewer-preferences" : "docviewer-preferences-cancel");
        // The page's controls are drawn below the title.
        int ink = 0;
        const QRgb bg = img.pixel(2, dlg->contentRect().bottom() - 2);
        for (int y = dlg->contentRect().top() + 4; y < dlg->contentRect().top() + 80; y++)
            for (int x = 0; x < img.width(); x++)
                ink += img.pixel(x, y) != bg;
        EXPECT_GT(ink, 100);
        bool heard = false, answer = !accept;
        QObject::connect(dlg, &KelvoBaseDialog::done, [&](bool a) { heard = true; answer = a; });
        if (accept)
            dlg->middleKey()->click();
        else
            dlg->rightKey()->click();
        EXPECT_TRUE(heard);
        EXPECT_EQ(answer, accept);
        if (accept) {
            EXPECT_NE(s, original) << "the copy takes the record's place";
            EXPECT_EQ(s->userFlags, 0x200u | 0x400u | 0x20000u | 0x4000u);
            EXPECT_EQ(s->historyLife, 28);
        } else {
            EXPECT_EQ(s, original);
            EXPECT_EQ(s->userFlags, 0x1u | 0x2u | 0x400u | 0x100000u | 0x20000u);
            EXPECT_EQ(s->historyLife, 27);
        }
        delete dlg;
        App_Settings_free(s);
    }
}

// "-" stops at 0; a change kept when the information page is shown and left again, and the values
// stored on leaving the settings page are installed when OK is pressed on the information page.
TEST(ShellDialogs, PreferencesPagesKeepTheirChanges)
{
    App_Settings *s = App_Settings_create();
    ASSERT_NE(s, nullptr);
    s->historyLife = 1;
    s->userFlags = 0;
    KelvoUserPrefsDlg dlg(&s, nullptr);
    for (int i = 0; i < 3; i++)
        QMetaObject::invokeMethod(dlg.minusButton(), "click");
    EXPECT_EQ(dlg.historyEdit()->text(), QStringLiteral("0"));
    dlg.check(2)->setChecked(true);
    dlg.postPropsMenu(dlg.infoItem());
    ASSERT_NE(dlg.infoView(), nullptr);
    EXPECT_TRUE(dlg.infoView()->toPlainText().contains(QStringLiteral("Document Viewer")));
    dlg.postPropsMenu(dlg.generalItem());
    ASSERT_NE(dlg.check(2), nullptr);
    EXPECT_TRUE(dlg.check(2)->isChecked()) << "the change survives the other page";
    dlg.check(1)->setChecked(true);
    dlg.postPropsMenu(dlg.infoItem());
    dlg.accept();
    EXPECT_EQ(s->userFlags, 0x200u | 0x400u);
    EXPECT_EQ(s->historyLife, 0);
    App_Settings_free(s);
}

// The settings page is taller than the content area: it scrolls (up and down only), so the
// character-set choice at its foot can be reached, also after the information page was shown.
TEST(ShellDialogs, PreferencesPageScrollsToItsFoot)
{
    App_Settings *s = App_Settings_create();
    ASSERT_NE(s, nullptr);
    {
        KelvoUserPrefsDlg dlg(&s, nullptr);
        dlg.show();
        QApplication::processEvents();
        for (int round = 0; round < 2; round++) {
            SCOPED_TRACE(round);
            FixedScrollView *view = dlg.scrollView();
            ASSERT_NE(view, nullptr);
            QComboBox *box = dlg.charsetBox();
            ASSERT_NE(box, nullptr);
            QApplication::processEvents();
            auto shown = [&] {
                const QRect r(box->mapTo(view->viewport(), QPoint(0, 0)), box->size());
                return view->viewport()->rect().contains(r);
            };
            EXPECT_GT(view->contentsHeight(), view->visibleHeight()) << "the page fits: nothing to show here";
            EXPECT_FALSE(shown());
            view->setContentsPos(0, view->contentsHeight());
            QApplication::processEvents();
            EXPECT_TRUE(shown()) << "the foot of the page cannot be reached";
            EXPECT_LE(view->contentsWidth(), view->visibleWidth()) << "it scrolls sideways";
            if (round == 0)
                saveScreenshot(&dlg, "docviewer-preferences-scrolled");
            dlg.postPropsMenu(dlg.infoItem());
            dlg.postPropsMenu(dlg.generalItem());
        }
    }
    App_Settings_free(s);
}

// The native dialog: one page on the soft keys' "save" and "back"; a failed copy ends it at once as
// rejected, the application's record untouched.
TEST(ShellDialogs, NativePreferencesAndAFailedCopy)
{
    App_Settings *s = App_Settings_create();
    ASSERT_NE(s, nullptr);
    s->historyLife = 5;
    {
        KelvoNativeUserPrefsDlg dlg(&s, nullptr);
        dlg.show();
        QApplication::processEvents();
        saveScreenshot(&dlg, "docviewer-preferences-native");
        EXPECT_EQ(dlg.middleKey()->text(), Shell_dialogText(1043));
        EXPECT_EQ(dlg.rightKey()->resourceId(), QStringLiteral("CST_Back"));
        EXPECT_FALSE(dlg.leftKey()->isEnabled()) << "no menu";
        QMetaObject::invokeMethod(dlg.minusButton(), "click");
        dlg.middleKey()->click();
        EXPECT_EQ(s->historyLife, 4);
    }
    App_Settings *none = nullptr;
    KelvoUserPrefsDlg empty(&none, nullptr);
    bool heard = false, answer = true;
    QObject::connect(&empty, &KelvoBaseDialog::done, [&](bool a) { heard = true; answer = a; });
    empty.QWidget::show();
    for (int i = 0; i < 100 && !heard; i++)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(heard);
    EXPECT_FALSE(answer);
    EXPECT_EQ(none, nullptr);
    App_Settings_free(s);
}

// A choice prompt answers the chosen entry's index + 1 and 0 when cancelled; a text prompt gives
// the typed text back as a new text and frees the proposed one; a cancelled one leaves no text.
TEST(ShellDialogs, ChoiceAndTextPrompts)
{
    const struct {
        int row;
        bool accept;
        intptr_t answer;
    } choices[] = {{0, true, 1}, {2, true, 3}, {1, false, 0}};
    for (const auto &c : choices) {
        PromptRequest m = {};
        m.kind = 3;
        m.title = Shell_toUtf16(QStringLiteral("Pick"));
        m.text = Shell_toUtf16(QStringLiteral("One of  these:"));
        char16_t *list = Shell_toUtf16(QStringLiteral("red,green,blue"));
        m.reserved = (intptr_t)list;
        m.answer = 1;
        auto *dlg = new KelvoPromptSelectDlg(&m, nullptr);
        EXPECT_TRUE(dlg->answerStored());
        ASSERT_EQ(dlg->list()->count(), 3);
        dlg->list()->setCurrentRow(c.row);
        dlg->show();
        saveScreenshot(dlg, "docviewer-prompt-choice");
        if (c.accept)
            dlg->accept();
        else
            dlg->reject();
        EXPECT_EQ(m.answer, c.answer) << c.row;
        delete dlg;
        Pal_Mem_free(m.title);
        Pal_Mem_free(m.text);
        Pal_Mem_free(list);
    }
    for (bool accept : {true, false}) {
        PromptRequest m = {};
        m.kind = 2;
        m.reserved = (intptr_t)Shell_toUtf16(QStringLiteral("proposed"));
        auto *dlg = new KelvoPromptDlg(&m, nullptr);
        EXPECT_EQ(dlg->edit()->text(), QStringLiteral("proposed"));
        EXPECT_EQ(m.reserved, 0);
        dlg->edit()->setText(QStringLiteral("typed"));
        if (accept)
            dlg->accept();
        else
            dlg->reject();
        EXPECT_EQ(Shell_fromUtf16((const char16_t *)m.reserved), accept ? QStringLiteral("typed") : QString());
        Pal_Mem_free((void *)m.reserved);
        delete dlg;
    }
}

// The about text: fields 1, 2 and 0 of the product information between CoreApp texts 70 to 73;
// field 3 and the 16 leading bytes are not shown, markup in a field is shown as text.
TEST(ShellDialogs, AboutTextFromTheProductInformation)
{
    EXPECT_EQ(Shell_aboutText("0123456789abcdefP@Q@R@S"), QString("00070Q00071R00072P00073"));
    EXPECT_EQ(Shell_aboutText("0123456789abcdef1.0@<b>x</b>@R@S"), QString("00070&lt;b&gt;x&lt;/b&gt;00071R000721.000073"));
    EXPECT_TRUE(Shell_aboutText("0123456789abcdefP@Q@R").isEmpty()) << "only two separators";
    EXPECT_TRUE(Shell_aboutText("short").isEmpty());
    // The program's own information has its four fields.
    const QByteArray info = Shell_productInfo();
    ASSERT_GT(info.size(), 16);
    EXPECT_EQ(info.mid(16).split('@').size(), 4);
    EXPECT_TRUE(Shell_aboutText(info).contains("Document Viewer"));
}

// The authentication dialog: its rows follow the mode, proposals are shown and freed, OK stores
// the typed texts and Cancel stores none.
TEST(ShellDialogs, AuthenticationFieldsFollowTheirMode)
{
    const struct {
        intptr_t mode;
        bool user, password, accept;
    } cases[] = {{0, true, true, true}, {1, false, true, true}, {2, true, false, true}, {0, true, true, false}};
    for (const auto &c : cases) {
        AuthRequest r = {};
        r.mode = c.mode;
        r.message = Shell_toUtf16(QStringLiteral("The  server asks\nfor a sign-in"));
        r.userName = Shell_toUtf16(QStringLiteral("anna"));
        r.password = Shell_toUtf16(QStringLiteral("old"));
        char16_t *const keptUser = c.user ? nullptr : r.userName, *const keptPassword = c.password ? nullptr : r.password;
        auto *dlg = new KelvoUserAuthenticateDlg(&r, nullptr);
        ASSERT_EQ(dlg->userEdit() != nullptr, c.user) << c.mode;
        ASSERT_EQ(dlg->passwordEdit() != nullptr, c.password) << c.mode;
        if (c.user) {
            EXPECT_EQ(dlg->userEdit()->text(), QStringLiteral("anna"));
            EXPECT_EQ(r.userName, nullptr) << "the proposal is freed once shown";
            dlg->userEdit()->setText(QStringLiteral("bob"));
        }
        if (c.password) {
            EXPECT_EQ(dlg->passwordEdit()->echoMode(), QLineEdit::Password);
            EXPECT_EQ(r.password, nullptr);
            dlg->passwordEdit()->setText(QStringLiteral("secret"));
        }
        dlg->show();
        saveScreenshot(dlg, "docviewer-prompt-auth");
        if (c.accept)
            dlg->accept();
        else
            dlg->reject();
        if (c.user)
            EXPECT_EQ(Shell_fromUtf16(r.userName), c.accept ? QStringLiteral("bob") : QString());
        else
            EXPECT_EQ(r.userName, keptUser) << "a field not asked for is left alone";
        if (c.password)
            EXPECT_EQ(Shell_fromUtf16(r.password), c.accept ? QStringLiteral("secret") : QString());
        else
            EXPECT_EQ(r.password, keptPassword);
        delete dlg;
        Pal_Mem_free(r.message);
        Pal_Mem_free(r.userName);
        Pal_Mem_free(r.password);
    }
}

// When the window loses the focus (a dialog or another window takes the keys) or is hidden, the
// releases of keys still down never reach it: it tells the application that every key is up.
TEST(ShellKeys, FocusLossAndHideLetGoOfEveryKey)
{
    struct Window : KelvoNativeMainWindow {
        Window() : KelvoNativeMainWindow(0, nullptr) {}
        void attach(AppContext *app) { m_app = app; }
    };
    App_RunState rs{};
    ASSERT_EQ(App_InputQueue_init(&rs.input), 0);
    rs.inputMade = 1;
    AppContext app{};
    app.runState = &rs;
    {
        Window w;
        w.attach(&app);
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QHideEvent hide;
        QEvent *events[] = {&out, &hide};
        for (QEvent *e : events) {
            SCOPED_TRACE(static_cast<int>(e->type()));
            QCoreApplication::sendEvent(&w, e);
            int value = -1;
            EXPECT_EQ(App_InputQueue_pop(&rs.input, &value), APP_INPUT_KEYFLAGS);
            EXPECT_EQ(value, 0x8) << "a release naming no key";
            EXPECT_EQ(App_InputQueue_pop(&rs.input, &value), 0);
        }
        w.attach(nullptr); /* the window would end the application it holds */
    }
    App_InputQueue_final(&rs.input);
}
