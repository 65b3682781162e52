// The editor as the user meets it: the option menu's trees, the engine adapter, the title bar,
// the soft keys following the controller's states, the menu's commands run after the menu closed
// (save as with the JPEG quality question, new, open), the progress dialog and the row of tools.
#include "adapter.h"
#include "am_servicelog.h"
#include "canvasitems.h"
#include "controller.h"
#include "borderdialog.h"
#include "colordialog.h"
#include "cstbutton.h"
#include "editortest.h"
#include "frameheader.h"
#include "mainframe.h"
#include "menumodel.h"
#include "prtmgr.h"
#include "qpopupmenu.h"
#include "resizedialog.h"
#include "sandbox.h"
#include "screenshot.h"
#include "sessionengine.h"
#include "sharetool.h"
#include "toolbar.h"
#include "uiscript.h"
#include "util_iconbutton.h"
#include "utilcst.h"
#include "utilskin.h"
#include "utilslider.h"
#include "viewer.h"
#include "wait.h"
#include "zapplication.h"
#include "zcamera.h"
#include "zdirectpixmap.h"
#include "zglobal.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QValidator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTranslator>
#include <QSlider>
#include <QStyle>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <functional>

namespace {

// The menu's entries as "text" or "-" for a separator, submenus as "text(entries)".
QString describeMenu(const QPopupMenu *m)
{
    QStringList parts;
    for (QAction *a : m->actions()) {
        if (a->isSeparator())
            parts << QStringLiteral("-");
        else if (auto *sub = qobject_cast<QPopupMenu *>(a->menu()))
            parts << a->text() + QLatin1Char('(') + describeMenu(sub) + QLatin1Char(')');
        else
            parts << a->text();
    }
    return parts.join(QLatin1Char(','));
}

TEST(MenuModel, TreesBuildTheirMenusOnceEach)
{
    selectMenuTree(0);
    std::unique_ptr<QPopupMenu> full(createOptionMenu(nullptr, nullptr));
    EXPECT_EQ(describeMenu(full.get()).toStdString(),
              "Undo,-,New,Open,Save as...,-,Share...,-,Overlay(Border,Image,Text,Timestamp),Rotate,"
              "Adjusting(Resize,Brightness,Contrast,Sharpness,Color),-,more(Filter(Blur,Emboss,Oil Painting,Solarize),"
              "Style(BlackWhite,BlackWhite Sketch,Color Sketch,Negative,Sepia),-,Print...)");
    // Headers carry their ids too, and ids deep in submenus are reached from the top.
    EXPECT_EQ(full->text(BZ_MENU_MORE).toStdString(), "more");
    EXPECT_EQ(full->text(BZ_MENU_SEPIA).toStdString(), "Sepia");

    // The walk is used up: a second build without a selection is empty.
    std::unique_ptr<QPopupMenu> none(createOptionMenu(nullptr, nullptr));
    EXPECT_EQ(none->actions().size(), 0);
    const menuItemTag *e = nullptr;
    EXPECT_EQ(nextMenuItem(&e), 3);

    selectMenuTree(1);
    std::unique_ptr<QPopupMenu> insert(createOptionMenu(nullptr, nullptr));
    EXPECT_EQ(describeMenu(insert.get()).toStdString(),
              "Undo,-,Open,Rotate,Adjusting(Resize,Brightness,Contrast,Sharpness,Color),"
              "Overlay(Border,Image,Text,Timestamp),Filter(Blur,Emboss,Oil Painting,Solarize),"
              "Style(BlackWhite,BlackWhite Sketch,Color Sketch,Negative,Sepia)");
    selectMenuTree(7);   // not a tree: nothing selected
    EXPECT_EQ(nextMenuItem(&e), 3);
}

TEST(MenuModel, WalkGivesHeadersBeforeTheirListsAndEnds)
{
    selectMenuTree(1);
    QStringList steps;
    const menuItemTag *e = nullptr;
    for (int r; (r = nextMenuItem(&e)) != 3;)
        steps << (r == 2 ? QStringLiteral("end") : QString::number(e->menuId) + (r == 0 ? "+" : ""));
    EXPECT_EQ(steps.join(' ').toStdString(), "0 31 2 10 11+ 12 13 14 15 16 end 5+ 6 7 8 9 end 18+ 19 20 21 22 end "
                                             "23+ 24 25 26 27 28 end end");
}

TEST(MenuModel, StateAndModeTexts)
{
    EXPECT_TRUE(stateText(0, 1).isNull());
    EXPECT_EQ(stateText(4, 1).toStdString(), "Filter-%1");
    EXPECT_EQ(stateText(1, 1).toStdString(), "Crop");
    EXPECT_EQ(stateText(11, 1).toStdString(), "Adjusting-Color");
    EXPECT_TRUE(stateText(6, 2).isNull());
    EXPECT_TRUE(stateText(12, 1).isNull());
    EXPECT_EQ(filterTitle(6).toStdString(), "Blur");
    EXPECT_EQ(filterSliderLabel(6).toStdString(), "Frequency");
    EXPECT_EQ(filterSliderLabel(1).toStdString(), "Threshold");
    EXPECT_EQ(adjustTitle(1).toStdString(), "Brightness");
    EXPECT_TRUE(adjustTitle(3).isNull());
    EXPECT_TRUE(filterTitle(9).isNull());
    // the drawing tools' pictures: the pencil takes the line's widths, the shapes have two options
    auto name = [](const char *n) { return std::string(n ? n : "-"); };
    EXPECT_EQ(name(toolSkinName(3)), "Brunzel_Pencil_Tool");
    EXPECT_EQ(name(toolOptionSkinName(3, 2)), "Brunzel_Line_Tool_Opt_L");
    EXPECT_EQ(name(toolOptionSkinName(5, 1)), "Brunzel_Ellipse_Tool_Opt_N_Border");
    for (auto [kind, option] : {std::pair<int, int>{0, 0}, {4, 2}, {6, 0}, {1, 3}, {-1, 0}})
        EXPECT_EQ(name(toolOptionSkinName(kind, option)), "-") << kind << "," << option;
    EXPECT_EQ(name(toolSkinName(6)), "-");
}

// A translation that knows a text only by its key and the comment that tells its parts apart.
class KeyedTranslator : public QTranslator {
public:
    QString translate(const char *context, const char *source, const char *comment, int) const override
    {
        if (qstrcmp(context, "QObject") || qstrcmp(source, "TXT_RID_TITLE_DRAWING"))
            return QString();
        if (!qstrcmp(comment, "Drawing"))
            return QStringLiteral("Zeichnen");
        if (!qstrcmp(comment, "TXT_RID_TITLE_DRAWING"))
            return QStringLiteral("key-de");
        return QString();
    }
    bool isEmpty() const override { return false; }
};

TEST(MenuModel, StateTitlesAreStoredAndTranslatedByPart)
{
    struct Restore {
        QString saved[12][3];
        Restore()
        {
            for (int s = 0; s < 12; ++s)
                for (int p = 0; p < 3; ++p)
                    saved[s][p] = stateText(s, p);
        }
        ~Restore()
        {
            // translated parts were read without a translator, so they are the stored texts
            for (int s = 0; s < 12; ++s)
                for (int p = 0; p < 3; ++p)
                    setStateText(s, p, saved[s][p]);
        }
    } restore;
    // Without a translation: the key, the English title and no extra text.
    EXPECT_EQ(stateText(3, 0).toStdString(), "TXT_RID_TITLE_DRAWING");
    EXPECT_EQ(stateText(5, 1).toStdString(), "Adjusting-%1");
    for (int p = 0; p < 3; ++p)
        EXPECT_TRUE(stateText(0, p).isNull()) << p;
    EXPECT_TRUE(stateText(3, 3).isNull());
    EXPECT_TRUE(stateText(-1, 1).isNull());

    KeyedTranslator de;
    QCoreApplication::installTranslator(&de);
    EXPECT_EQ(stateText(3, 1).toStdString(), "Zeichnen") << "the title's translation";
    EXPECT_EQ(stateText(3, 0).toStdString(), "key-de") << "the key's own translation";
    EXPECT_EQ(stateText(2, 1).toStdString(), "Image Rotate/Mirror") << "untranslated: the English title";

    // Stored texts: the extra text and every part of state 0 come back as set, untranslated.
    struct Case {
        int state, part;
        const char *text;
    } cases[] = {{3, 2, "Drawing"}, {0, 1, "Drawing"}, {0, 0, "TXT_RID_TITLE_DRAWING"}, {9, 2, "extra"}};
    for (const Case &k : cases) {
        setStateText(k.state, k.part, QString::fromUtf8(k.text));
        EXPECT_EQ(stateText(k.state, k.part).toStdString(), k.text) << k.state << "/" << k.part;
    }
    // A changed key and title are what the look-up asks the translation for.
    setStateText(7, 0, QStringLiteral("TXT_RID_TITLE_DRAWING"));
    setStateText(7, 1, QStringLiteral("Drawing"));
    EXPECT_EQ(stateText(7, 1).toStdString(), "Zeichnen");
    setStateText(7, 1, QStringLiteral("Overlay picture"));
    EXPECT_EQ(stateText(7, 1).toStdString(), "Overlay picture") << "no translation for this part";
    setStateText(12, 1, QStringLiteral("ignored"));
    EXPECT_TRUE(stateText(12, 1).isNull());
    QCoreApplication::removeTranslator(&de);
}

TEST(MenuModel, ResetMenuWalkForgetsThePositionInsideASubmenu)
{
    selectMenuTree(0);
    const menuItemTag *e = nullptr;
    int r = 1;
    while ((r = nextMenuItem(&e)) != 0)   // down into the first submenu
        ASSERT_NE(r, 3);
    resetMenuWalk();
    EXPECT_EQ(nextMenuItem(&e), 3);
    std::unique_ptr<QPopupMenu> none(createOptionMenu(nullptr, nullptr));
    EXPECT_EQ(none->actions().size(), 0);
    // A fresh selection walks the whole tree from the top, with no return left over.
    selectMenuTree(1);
    int ends = 0, headers = 0;
    while ((r = nextMenuItem(&e)) != 3) {
        ends += r == 2;
        headers += r == 0;
    }
    EXPECT_EQ(ends, headers + 1);
}

class EditorUiTest : public SandboxedTest {
protected:
    ZDirectPixmap display{240, 180};
    std::unique_ptr<BZ_ImageEditor_Controller> c{new BZ_ImageEditor_Controller};
    QWidget bar;
    std::unique_ptr<BZ_ImageEditor_CstButton> keys;
    QString file;

    void SetUp() override
    {
        UiScript::clear();
        c->adapter()->setDisplayTarget(&display, false);
        keys.reset(new BZ_ImageEditor_CstButton(&bar, c.get(), false));
        file = makeQuadrants(sandbox.path("/photo.jpg"), 64, 48);
        ASSERT_FALSE(file.isEmpty());
        ASSERT_EQ(keys->openImage(file), 0);
    }
    void TearDown() override { UiScript::clear(); }
    void settle() { QCoreApplication::processEvents(); }
    UTIL_CST *cst() const { return keys->getCst(); }
    QString myImages() const { return sandbox.path("/kelvolocal/MyImages"); }
};

TEST_F(EditorUiTest, AdapterMakesTheEngineOnFirstUse)
{
    BZ_ImageEditor_EngineAdapter a(nullptr);
    EXPECT_EQ(a.crop(QRect(0, 0, 4, 4)), BZ_ERR_NO_SESSION) << "nothing to crop before a picture";
    EXPECT_EQ(a.rotate(90), BZ_ERR_NO_SESSION);
    EXPECT_EQ(a.rotate(720), 0) << "whole turns need no engine";
    EXPECT_EQ(a.engine(), nullptr);
    ZDirectPixmap target(120, 90);
    EXPECT_EQ(a.setDisplayTarget(&target, false), 0);
    ASSERT_EQ(a.openFile(file), 0);
    ASSERT_NE(a.engine(), nullptr);
    EXPECT_EQ(a.engineKind(), 1);
    EXPECT_EQ(a.engine()->getDisplayTarget(), &target) << "the target given before is handed over";
    EXPECT_EQ(a.rotate(45), BZ_ERR_NOT_AVAILABLE) << "no engine turns by free angles";
    EXPECT_EQ(a.engineKind(), 1);
    EXPECT_EQ(a.rotate(-90), 0) << "the engine stays usable";
    int w = 0, h = 0;
    a.getImageSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(48, 64));
}

TEST(FrameHeader, SizeTexts)
{
    const struct {
        int bytes;
        const char *text;
    } cases[] = {{0, "0B"}, {1023, "1023B"}, {1024, "1.0K"}, {1536, "1.5K"}, {2047, "2.0K"}, {1048576, "1024.0K"}};
    for (const auto &t : cases)
        EXPECT_EQ(BZ_ImageEditor_FrameHeader::sizeText(t.bytes).toStdString(), t.text) << t.bytes;
}

TEST_F(EditorUiTest, TitleShowsNameAndSizeOrTheModesTitle)
{
    QLabel title;
    title.setFixedWidth(240);
    BZ_ImageEditor_FrameHeader header(&title, c.get());
    header.slotSetFileInfo(QStringLiteral("/x/photo.jpg"), 1536);
    const QString shown = title.text();
    EXPECT_TRUE(shown.startsWith(QLatin1String("photo.jpg "))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QLatin1String(" 1.5K"))) << "the size sits at the right end";
    EXPECT_EQ(title.alignment(), Qt::AlignCenter);
    // Padded to the bar's width: roughly as wide as the bar.
    const QFontMetrics fm(title.font());
    EXPECT_GT(fm.horizontalAdvance(shown), 240 - 10 - 2 * fm.horizontalAdvance(' ') - 1);
    EXPECT_LE(fm.horizontalAdvance(shown), 240) << "within the bar";

    header.slotSetFileInfo(QStringLiteral("/x/") + QString(80, QLatin1Char('n')) + ".jpg", 999);
    EXPECT_TRUE(title.text().endsWith(QLatin1String("... 999B"))) << title.text().toStdString();
    EXPECT_LE(fm.horizontalAdvance(title.text()), 240) << "within the bar";

    int blur = 6;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdFilter, &blur);
    header.slotEnterState(4);
    EXPECT_EQ(title.text().toStdString(), "Filter-Blur");
    EXPECT_EQ(title.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // File information while a mode is shown changes nothing visible.
    header.slotSetFileInfo(QStringLiteral("/x/other.jpg"), 10);
    EXPECT_EQ(title.text().toStdString(), "Filter-Blur");
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
    settle();
    int bright = 1;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdAdjust, &bright);
    header.slotEnterState(5);
    EXPECT_EQ(title.text().toStdString(), "Adjusting-Brightness");
}

TEST_F(EditorUiTest, SoftKeysFollowTheStates)
{
    settle();
    EXPECT_EQ(cst()->getMidBtn()->text().toStdString(), "Save");
    EXPECT_EQ(cst()->getRightBtn()->text().toStdString(), "Exit");
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    settle();
    EXPECT_EQ(cst()->getMidBtn()->text().toStdString(), "Apply");
    EXPECT_FALSE(cst()->getLeftBtn()->isEnabled()) << "no menu inside a mode";
    EXPECT_EQ(cst()->getRightBtn()->text().toStdString(), "Back");
    int deg = 90;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotate, &deg);
    EXPECT_TRUE(cst()->getMidBtn()->isEnabled()) << "an edit can be applied";
    // Apply through the middle key's work: back in the viewing state with the edit kept.
    EXPECT_EQ(keys->saveImage(), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_TRUE(cst()->getLeftBtn()->isEnabled());
    EXPECT_EQ(cst()->getMidBtn()->text().toStdString(), "Save");
    EXPECT_TRUE(c->isModified());

    // Undo becomes Redo once undone, and back.
    QPopupMenu *menu = keys->optionMenu();
    EXPECT_TRUE(menu->isItemEnabled(BZ_MENU_UNDO));
    EXPECT_EQ(menu->text(BZ_MENU_UNDO).toStdString(), "Undo");
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_UNDO), 0);
    EXPECT_EQ(menu->text(BZ_MENU_UNDO).toStdString(), "Redo");
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_UNDO), 0);
    EXPECT_EQ(menu->text(BZ_MENU_UNDO).toStdString(), "Undo");
}

TEST_F(EditorUiTest, FileKindsEnableTheMenu)
{
    QSignalSpy readOnly(keys.get(), &BZ_ImageEditor_CstButton::sigFileReadOnly);
    QPopupMenu *menu = keys->optionMenu();
    const QString gif = sandbox.path("/anim.gif"), png = sandbox.path("/pic.png"), locked = sandbox.path("/locked.jpg");
    ASSERT_TRUE(runTool("convert", {file, gif}));
    ASSERT_TRUE(runTool("convert", {file, png}));
    ASSERT_TRUE(QFile::copy(file, locked));
    QFile::setPermissions(locked, QFile::ReadOwner);
    const bool root = QFileInfo(locked).isWritable();
    const struct {
        QString path;
        bool editable, timestamp, print;
    } cases[] = {
        {file, true, false, true}, {gif, false, false, false}, {png, true, false, false}, {locked, root, false, true}};
    for (const auto &t : cases) {
        ASSERT_EQ(keys->openImage(t.path), 0) << t.path.toStdString();
        for (int id : {BZ_MENU_OVERLAY, BZ_MENU_ROTATE, BZ_MENU_ADJUSTING, BZ_MENU_FILTER, BZ_MENU_STYLE})
            EXPECT_EQ(menu->isItemEnabled(id), t.editable) << t.path.toStdString() << " id " << id;
        EXPECT_EQ(readOnly.last()[0].toBool(), t.editable);
        EXPECT_TRUE(menu->isItemEnabled(BZ_MENU_SAVE_AS));
        EXPECT_EQ(menu->isItemEnabled(BZ_MENU_TIMESTAMP), t.timestamp);
        EXPECT_EQ(menu->isItemEnabled(BZ_MENU_PRINT), t.print);
    }
}

TEST_F(EditorUiTest, MenuCommandsRunAfterTheMenuClosedOnlyTheLast)
{
    QSignalSpy enable(keys.get(), &BZ_ImageEditor_CstButton::sigEnableMainFrame);
    QPopupMenu *menu = keys->optionMenu();
    // Two choices before the loop turns: only the second (Rotate) runs.
    for (int id : {BZ_MENU_ADJUSTING, BZ_MENU_ROTATE}) {
        UiScript::push(id == BZ_MENU_ADJUSTING ? BZ_MENU_BRIGHTNESS : BZ_MENU_ROTATE);
        menu->exec();
    }
    EXPECT_EQ(c->state(), 0) << "nothing runs inside the menu";
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->state() == 2; }, 10000));
    settle();
    EXPECT_EQ(c->adjustKind, 4) << "the brightness choice was replaced";
    ASSERT_GE(enable.size(), 2);
    EXPECT_FALSE(enable.first()[0].toBool());
    EXPECT_TRUE(enable.last()[0].toBool());
}

TEST_F(EditorUiTest, SaveAsAsksTheQualityForJpegNames)
{
    // Scripted: the save picker accepts the name it suggests, the quality question its first row.
    QDir().mkpath(myImages());
    struct Case {
        QString name;
        QList<int> answers;
        int result;
        int quality;   // ImageMagick's estimate; 0: not a JPEG
    } cases[] = {
        {"Copy.JPG", {1, 1}, 0, 100},
        {"copy.png", {1}, 0, 0},
        {"cancelled.jpg", {1, 0}, 2, -1},   // the quality question cancelled: nothing saved
        {"never.jpg", {0}, 0, -1},          // the picker cancelled
    };
    for (const Case &t : cases) {
        UiScript::clear();
        for (int a : t.answers)
            UiScript::push(a);
        // The picker suggests the current file's name; the test's name goes in through the
        // current file so that the suggestion is the one wanted.
        const QString src = sandbox.path("/") + t.name;
        QFile::remove(src);
        if (t.name.endsWith(".png"))
            ASSERT_TRUE(runTool("convert", {file, src}));
        else
            ASSERT_TRUE(QFile::copy(file, src));
        ASSERT_EQ(keys->openImage(src), 0);
        EXPECT_EQ(keys->runMenuCommand(BZ_MENU_SAVE_AS), t.result) << t.name.toStdString();
        const QString target = myImages() + "/" + t.name;
        if (t.quality < 0) {
            EXPECT_FALSE(QFile::exists(target)) << t.name.toStdString();
            continue;
        }
        ASSERT_TRUE(QFile::exists(target)) << t.name.toStdString();
        EXPECT_EQ(c->currentFile(), target);
        if (t.quality) {
            QByteArray q;
            ASSERT_TRUE(runTool("identify", {"-format", "%Q", target}, &q));
            EXPECT_EQ(q.trimmed().toInt(), t.quality);
        } else {
            EXPECT_EQ(decodePicture(target).w, 64);
        }
        EXPECT_TRUE(UiScript::shown().join('\n').contains("File saved as " + t.name));
    }
}

TEST(JpegOptionDialog, RowsGiveTheirIds)
{
    UiScript::clear();
    for (int row : {0, 2, 4}) {
        BZ_ImageEditor_JpegOptionDialog d;
        d.selectRow(row);
        UiScript::push(1);
        EXPECT_EQ(d.run(), row);
    }
    BZ_ImageEditor_JpegOptionDialog d;
    UiScript::push(0);
    EXPECT_EQ(d.run(), -1);
    BZ_ImageEditor_JpegOptionDialog shown;
    shown.dialog()->show();
    saveScreenshot(shown.dialog(), QStringLiteral("jpeg-option-dialog"));
}

TEST_F(EditorUiTest, SaveQuestionsAndExitCheck)
{
    int deg = 90;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotate, &deg);
    ASSERT_EQ(keys->saveImage(), 0);
    settle();
    ASSERT_TRUE(c->isModified());
    const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    // Leaving: the answer of "Exit without saving changes?" decides.
    UiScript::push(1);
    EXPECT_EQ(keys->confirmExit(), 1);
    UiScript::push(0);
    EXPECT_EQ(keys->confirmExit(), 0);
    EXPECT_TRUE(UiScript::shown().join('\n').contains("Exit without saving changes?"));

    // Border with no border files: nothing to choose, the viewing state stays, no dialog.
    const int shownBefore = UiScript::shown().size();
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_BORDER), 0);
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(UiScript::shown().size(), shownBefore);

    // New after "Cancel" to the save question: a new white picture, the old file untouched.
    UiScript::push(1);
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_NEW), 0);
    EXPECT_TRUE(UiScript::shown().join('\n').contains("Save changes before creating a new image?"));
    EXPECT_TRUE(c->currentFile().startsWith(sandbox.path("/tmp/brunzel/untitled"))) << c->currentFile().toStdString();
    const QByteArray after = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    EXPECT_EQ(after, before);
    int w = 0, h = 0;
    c->adapter()->getImageSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(240, 320));
    // Save on a never-saved new picture asks where to go (the picker cancelled: nothing saved).
    UiScript::push(0);
    EXPECT_EQ(keys->saveImage(), 0);
    EXPECT_TRUE(UiScript::shown().join('\n').contains("QARN_SAVE_Dialog"));
}

TEST_F(EditorUiTest, OpenFallsBackWhenThePictureCannotBeOpened)
{
    QDir().mkpath(myImages());
    QFile bad(myImages() + "/broken.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    UiScript::push(0);   // the first (only) file of the folder
    UiScript::push(0);   // OK on the message
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_OPEN), 0);
    // The message names the file and waits for the user's OK (a timed notice would leave the
    // answer queued).
    EXPECT_TRUE(UiScript::shown().contains("ZMessageBox: Can not open this file.\nbroken.jpg"))
        << UiScript::shown().join('\n').toStdString();
    EXPECT_EQ(UiScript::pending(), 0);
    EXPECT_EQ(c->currentFile(), file) << "the picture shown before stays";
}

TEST_F(EditorUiTest, ProgressDialogLivesFromTheFirstReportToTheHundredth)
{
    keys->metaObject()->invokeMethod(keys.get(), "slotUpdateProgressDlg", Q_ARG(long, 100));
    EXPECT_FALSE(keys->hasProgressDialog());
    for (long p : {0L, 50L}) {
        keys->metaObject()->invokeMethod(keys.get(), "slotUpdateProgressDlg", Q_ARG(long, p));
        EXPECT_TRUE(keys->hasProgressDialog());
    }
    keys->metaObject()->invokeMethod(keys.get(), "slotUpdateProgressDlg", Q_ARG(long, 100));
    EXPECT_FALSE(keys->hasProgressDialog());
}

TEST_F(EditorUiTest, ToolbarRowsAndTheirCommands)
{
    QWidget title, area;
    area.resize(240, 34);
    BZ_ImageEditor_ToolbarManager bars(c.get(), &title, &area);
    QSignalSpy heights(&bars, &BZ_ImageEditor_ToolbarManager::sigToolbarHeightChanged);
    QSignalSpy clicks(&bars, &BZ_ImageEditor_ToolbarManager::sigClicked);
    QObject::connect(c.get(), &BZ_ImageEditor_Controller::sigEnterState, &bars, &BZ_ImageEditor_ToolbarManager::slotEnterState);
    bars.slotEnterState(0);
    ASSERT_NE(bars.currentRow(), nullptr);
    EXPECT_EQ(heights.last()[0].toInt(), 34);
    auto *crop = bars.currentRow()->findChild<UTIL_IconButton *>("cropButton");
    ASSERT_NE(crop, nullptr);
    crop->click();
    EXPECT_EQ(clicks.last()[0].toInt(), 2);
    // The enhance slot is there for the button and changes nothing.
    clicks.clear();
    ASSERT_TRUE(QMetaObject::invokeMethod(&bars, "slotEnhanceButtonClicked"));
    settle();
    EXPECT_TRUE(clicks.isEmpty());
    EXPECT_EQ(c->state(), 0);
    EXPECT_FALSE(c->isModified());
    bars.slotFileReadOnly(false);
    EXPECT_FALSE(crop->isEnabled());

    // Brightness: the slider row applies its value as it moves.
    int bright = 1;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdAdjust, &bright);
    settle();
    ASSERT_EQ(c->state(), 5);
    EXPECT_EQ(heights.last()[0].toInt(), 59);
    auto *slider = bars.currentRow()->findChild<QSlider *>("slider");
    ASSERT_NE(slider, nullptr);
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    for (int i = 0; i < 30; ++i)
        bars.slotKeyPressed(&right);
    EXPECT_EQ(slider->value(), 80);
    EXPECT_TRUE(c->isModified() || c->engine()->isModified());
    EXPECT_TRUE(bars.currentRow()->findChild<QLabel *>() != nullptr);
    area.show();
    saveScreenshot(&area, QStringLiteral("toolbar-brightness"));
    ASSERT_EQ(keys->saveImage(), 0);
    settle();
    // The brighter picture is the shown one.
    const Rgb shown = decodePicture(c->shownFile()), before = decodePicture(file);
    ASSERT_EQ(shown.w, before.w);
    EXPECT_GT(shown.at(40, 10).red() + shown.at(40, 10).green(), before.at(40, 10).red() + before.at(40, 10).green());

    // Rotate row: a quarter turn from its first button.
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    settle();
    QList<UTIL_IconButton *> turns = bars.currentRow()->findChildren<UTIL_IconButton *>();
    ASSERT_EQ(turns.size(), 4);
    turns[0]->click();
    int w = 0, h = 0;
    c->adapter()->getImageSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(48, 64));
}

// The inside of a picture (its rounded corners let the background through).
QImage insideOf(const QImage &img)
{
    return img.convertToFormat(QImage::Format_RGB32).copy(3, 3, 18, 18);
}

TEST_F(EditorUiTest, RowsShowSkinPicturesAndSkinnedSliders)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 86);
    M bars(c.get(), &title, &area);

    // Icon buttons show the skin's picture by name, and its "_A" picture while pressed.
    bars.slotEnterState(0);
    for (const char *name : {"cropButton", "cameraButton", "drawingButton"}) {
        SCOPED_TRACE(name);
        auto *b = bars.currentRow()->findChild<UTIL_IconButton *>(name);
        ASSERT_NE(b, nullptr);
        const QString picture = QString::fromLatin1(name) == "cropButton"     ? "Brunzel_Crop"
                                : QString::fromLatin1(name) == "cameraButton" ? "Brunzel_ImportCamera"
                                                                              : "Brunzel_AutoEnhance";
        EXPECT_EQ(insideOf(b->grab().toImage()), insideOf(UTIL_Skin::get(picture).toImage()));
        b->setDown(true);
        EXPECT_EQ(insideOf(b->grab().toImage()), insideOf(UTIL_Skin::get(picture + "_A").toImage()));
        b->setDown(false);
    }
    bars.slotExitState(0);

    // The effect slider and the three colour sliders carry their handle and groove pictures.
    bars.slotEnterState(5);
    auto *slider = bars.currentRow()->findChild<UTIL_Slider *>("slider");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->handleName().toStdString(), "Brunzel_Color_Picker_Red_S_Dot");
    EXPECT_EQ(slider->grooveName().toStdString(), "Brunzel_Color_Picker_S_Slot");
    bars.slotExitState(5);
    bars.slotEnterState(11);
    const char *handles[3][2] = {{"colorRSlider", "Brunzel_Color_Picker_Red_S_Dot"},
                                 {"colorGSlider", "Brunzel_Color_Picker_Green_S_Dot"},
                                 {"colorBSlider", "Brunzel_Color_Picker_Blue_S_Dot"}};
    for (const auto &h : handles) {
        auto *s = bars.currentRow()->findChild<UTIL_Slider *>(h[0]);
        ASSERT_NE(s, nullptr) << h[0];
        EXPECT_EQ(s->handleName().toStdString(), h[1]);
    }
    // The red channel's button is on: it shows its pressed picture.
    auto *red = bars.currentRow()->findChild<UTIL_IconButton *>("redButton");
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(insideOf(red->grab().toImage()), insideOf(UTIL_Skin::get("Brunzel_Adjusting_Red_A").toImage()));
    area.show();
    saveScreenshot(&area, QStringLiteral("toolbar-colour-skin"));
    bars.slotExitState(11);
}

TEST_F(EditorUiTest, IconButtonsShowOnlyTheirPictures)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 86);
    M bars(c.get(), &title, &area);
    // Every row with icon buttons: viewing, rotate, border arrows, red-eye and the colour channels.
    for (int state : {0, 2, 6, 10, 11}) {
        SCOPED_TRACE(state);
        bars.slotEnterState(state);
        const QList<UTIL_IconButton *> buttons = bars.currentRow()->findChildren<UTIL_IconButton *>();
        ASSERT_FALSE(buttons.isEmpty());
        for (UTIL_IconButton *b : buttons) {
            SCOPED_TRACE(b->objectName().toStdString());
            EXPECT_TRUE(b->text().isEmpty()) << b->text().toStdString();
            // Buttons named after their picture paint it, or its pressed picture while on.
            if (!b->objectName().contains(QLatin1Char('_')))
                continue;
            const QString picture = b->objectName() + (b->isChecked() ? "_A" : "");
            EXPECT_EQ(insideOf(b->grab().toImage()), insideOf(UTIL_Skin::get(picture).toImage()));
        }
        bars.slotExitState(state);
    }
}

TEST_F(EditorUiTest, ColourSlidersChangeThePictureWhileDragged)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 86);
    M bars(c.get(), &title, &area);
    QObject::connect(c.get(), &BZ_ImageEditor_Controller::sigEnterState, &bars, &M::slotEnterState);
    // The shown pixels strong in red: the red and the white quadrant of the picture.
    auto redOfShown = [&] {
        const QImage img = display.image().convertToFormat(QImage::Format_RGB32);
        int count = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                count += qRed(img.pixel(x, y)) > 200;
        return count;
    };
    ASSERT_EQ(c->dispatchCommand(BZ_ImageEditor_Controller::CmdColour), 0);
    settle();
    ASSERT_EQ(c->state(), 11);
    auto *red = bars.currentRow()->findChild<QSlider *>("colorRSlider");
    auto *green = bars.currentRow()->findChild<QSlider *>("colorGSlider");
    ASSERT_TRUE(red && green);
    // Whether or not a slider tracks its value while dragged, the picture follows the handle before
    // it is let go; letting go changes nothing more.
    struct Case {
        QSlider *slider;
        bool tracking;
        int channel;
    } cases[] = {{red, false, 0}, {green, true, 1}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.channel);
        t.slider->setTracking(t.tracking);
        const int before = redOfShown();
        t.slider->setSliderDown(true);
        t.slider->setSliderPosition(t.slider->minimum());
        settle();
        EXPECT_EQ(bars.colourChannel(), t.channel) << "the dragged channel is selected";
        const int during = redOfShown();
        if (t.channel == 0)
            EXPECT_TRUE(before > 1000 && during == 0) << before << " " << during << ": red taken out while held";
        else
            EXPECT_EQ(during, before) << "green's gain leaves red as it is";
        t.slider->setSliderDown(false);
        settle();
        EXPECT_EQ(redOfShown(), during);
    }
    area.show();
    saveScreenshot(&area, QStringLiteral("toolbar-colour-dragged"));
}

TEST_F(EditorUiTest, OverlayImageFromTheMenuPlacesTheChosenPicture)
{
    QDir().mkpath(myImages());
    ASSERT_FALSE(makeQuadrants(myImages() + "/stamp.jpg", 16, 12).isEmpty());
    // Cancelled: nothing changes.
    UiScript::push(-1);
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_IMAGE), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    EXPECT_TRUE(UiScript::shown().join('\n').contains("Insert: stamp.jpg")) << UiScript::shown().join('\n').toStdString();
    // Chosen: the overlay mode with the picture at its own size in the middle of the 64x48 picture.
    UiScript::push(0);
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_IMAGE), 0);
    settle();
    EXPECT_EQ(c->state(), 7);
    EXPECT_EQ(c->adapter()->getOverlayRect(), QRect(24, 18, 16, 12));
    // Applied: the shown picture carries the stamp's four colours in the middle.
    ASSERT_EQ(keys->saveImage(), 0);
    settle();
    EXPECT_EQ(c->state(), 0);
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    EXPECT_TRUE(near(shown.at(27, 20), Qt::red));
    EXPECT_TRUE(near(shown.at(37, 20), Qt::green));
    EXPECT_TRUE(near(shown.at(27, 27), Qt::blue));
    EXPECT_TRUE(near(shown.at(37, 27), Qt::white));
    EXPECT_TRUE(near(shown.at(5, 5), Qt::red)) << "the picture round it unchanged";
}

// A chosen file that is no picture is reported and leaves the editor viewing the picture as it
// was: no overlay mode without an overlay.
TEST_F(EditorUiTest, OverlayImageThatCannotBeOpenedIsReported)
{
    QDir().mkpath(myImages());
    QFile bad(myImages() + "/broken.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    const QString before = c->shownFile();
    UiScript::push(0);
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_IMAGE), 0);
    settle();
    EXPECT_TRUE(UiScript::shown().join('\n').contains("Can not open this file.")) << UiScript::shown().join('\n').toStdString();
    EXPECT_EQ(c->state(), 0);
    EXPECT_EQ(c->shownFile(), before);
    EXPECT_FALSE(c->isModified());
    const Rgb shown = decodePicture(c->shownFile());
    ASSERT_EQ(shown.w, 64);
    EXPECT_TRUE(near(shown.at(5, 5), Qt::red));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Open in the message mode edits a private copy of the chosen picture: a later open or a save
// under another name removes the copy, a copy that cannot be opened goes at once, and the user's
// pictures, and the file saved, stay.
TEST_F(EditorUiTest, MessageModeOpenEditsAPrivateCopyThatGoesWhenReplaced)
{
    QDir().mkpath(myImages());
    const QString a = makeQuadrants(myImages() + "/a.jpg", 64, 48);
    const QString b = makeQuadrants(myImages() + "/b.jpg", 48, 64);
    ASSERT_FALSE(a.isEmpty() || b.isEmpty());
    ASSERT_FALSE(sandbox.writeFile("/kelvolocal/MyImages/c-broken.jpg", "not a picture").isEmpty());
    const QByteArray aBytes = bytesOf(a), bBytes = bytesOf(b);
    QWidget bar2;
    BZ_ImageEditor_CstButton insert(&bar2, c.get(), true);
    const auto copies = [&] {
        return QDir(sandbox.path("/tmp/brunzel")).entryList({"*mms*"}, QDir::Files);
    };
    struct Step {
        const char *what;
        int row; // the picker's row, -1: save under a new name
        QString source; // the picture shown is a copy of it; empty: no copy
    } steps[] = {
        {"open a", 0, a}, {"open b", 1, b}, {"a broken picture", 2, b}, {"save as", -1, QString()}, {"open a again", 0, a},
    };
    for (const Step &k : steps) {
        SCOPED_TRACE(k.what);
        const QString before = c->currentFile();
        if (k.row >= 0) {
            UiScript::push(k.row);
            insert.runMenuCommand(BZ_MENU_OPEN);
        } else {
            ASSERT_EQ(c->saveAsFile(myImages() + "/saved.jpg", 5), 0);
        }
        settle();
        EXPECT_EQ(c->currentIsCopy, !k.source.isEmpty());
        EXPECT_EQ(QDir::cleanPath(c->copySource).toStdString(), QDir::cleanPath(k.source).toStdString());
        if (k.source.isEmpty()) {
            EXPECT_EQ(c->currentFile(), myImages() + "/saved.jpg");
            EXPECT_TRUE(copies().isEmpty()) << copies().join(' ').toStdString();
        } else {
            EXPECT_TRUE(c->currentFile().startsWith(sandbox.path("/tmp/brunzel/"))) << c->currentFile().toStdString();
            EXPECT_EQ(copies(), QStringList{QFileInfo(c->currentFile()).fileName()}) << "one copy, the one shown";
        }
        if (k.row == 2) {
            EXPECT_EQ(c->currentFile(), before) << "the copy shown before stays";
        }
    }
    EXPECT_EQ(bytesOf(a), aBytes);
    EXPECT_EQ(bytesOf(b), bBytes);
    const QString lastCopy = c->currentFile();
    c->resetState();
    EXPECT_FALSE(QFile::exists(lastCopy)) << "forgotten, the copy would stay";
    EXPECT_FALSE(c->currentIsCopy);
    EXPECT_TRUE(QFile::exists(myImages() + "/saved.jpg"));
}

TEST_F(EditorUiTest, SharesTheShownPictureByTheChosenMethod)
{
    SHARE_Tool::clearSent();
    EMAIL_SendMail::clearSent();
    AM_ServiceLog::clear();
    const QByteArray picture = bytesOf(file);
    ASSERT_FALSE(picture.isEmpty());
    // 1 Bluetooth, 2 infrared, 4 e-mail, 8 multimedia message; a cancelled choice sends nothing.
    for (int method : {1, 2, 4, 8, 0}) {
        SCOPED_TRACE(method);
        UiScript::push(method);
        EXPECT_EQ(keys->runMenuCommand(BZ_MENU_SHARE), 0);
    }
    const QList<SHARE_Tool::Sent> sent = SHARE_Tool::sent();
    ASSERT_EQ(sent.size(), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sent[i].method, i + 1);
        EXPECT_EQ(sent[i].fileName.toStdString(), "photo.jpg");
        EXPECT_EQ(sent[i].type.toStdString(), "image");
        EXPECT_EQ(sent[i].data, picture);
    }
    const QList<EMAIL_SendMail::Sent> mailed = EMAIL_SendMail::sent();
    ASSERT_EQ(mailed.size(), 1);
    EXPECT_EQ(mailed[0].path, file);
    EXPECT_EQ(mailed[0].data, picture);
    EXPECT_EQ(mailed[0].account, -1);
    EXPECT_TRUE(AM_ServiceLog::entries().contains(QStringLiteral("sendMms |%1|false|81").arg(file)));

    // After an edit the shown picture goes, not the user's unedited file.
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_NEGATIVE), 0);
    settle();
    ASSERT_NE(c->shownFile(), file);
    SHARE_Tool::clearSent();
    UiScript::push(1);
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_SHARE), 0);
    ASSERT_EQ(SHARE_Tool::sent().size(), 1);
    EXPECT_EQ(SHARE_Tool::sent()[0].path.toStdString(), c->shownFile().toStdString());
    EXPECT_EQ(SHARE_Tool::sent()[0].data, bytesOf(c->shownFile()));
    EXPECT_NE(SHARE_Tool::sent()[0].data, picture);
}

TEST_F(EditorUiTest, PrintsTheShownPictureUnderTheUserFileNameWithoutMovingIt)
{
    // Without the printing library there is nothing to print with.
    const QString installed = sandbox.path("/usr/lib/libkelvoprintmgr.so");
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_PRINT), BZ_ERR_NO_SESSION);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(PRINTMGR_LIB), installed));
    // Holding the library keeps its record of jobs across the editor's load and unload.
    void *library = dlopen(installed.toLocal8Bit().constData(), RTLD_NOW);
    ASSERT_NE(library, nullptr) << dlerror();
    auto recorded = reinterpret_cast<PrtMgr_RecordedFunc>(dlsym(library, "PrtMgr_RecordedJobs"));
    ASSERT_NE(recorded, nullptr);
    const int before = recorded()->size();

    // Unedited: the user's file itself is printed.
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_PRINT), 0);
    ASSERT_EQ(recorded()->size(), before + 1);
    PrtMgr_Record r = recorded()->last();
    EXPECT_EQ(r.job.mimeType.toStdString(), "image/jpeg");
    EXPECT_TRUE(r.job.options.isNull());
    EXPECT_EQ(r.job.path, QFileInfo(file).absoluteFilePath());

    // Edited: the shown picture is printed under the user's file name; the user's file stays.
    const QByteArray original = bytesOf(file);
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_NEGATIVE), 0);
    settle();
    ASSERT_NE(c->shownFile(), file);
    const QByteArray shown = bytesOf(c->shownFile());
    ASSERT_EQ(keys->runMenuCommand(BZ_MENU_PRINT), 0);
    ASSERT_EQ(recorded()->size(), before + 2);
    r = recorded()->last();
    EXPECT_EQ(QFileInfo(r.job.path).fileName().toStdString(), "photo.jpg");
    EXPECT_NE(QFileInfo(r.job.path).absolutePath(), QFileInfo(file).absolutePath());
    EXPECT_EQ(r.data, shown);
    EXPECT_FALSE(QFile::exists(r.job.path)) << "the printed copy is removed";
    EXPECT_EQ(bytesOf(file), original);
    EXPECT_EQ(bytesOf(c->shownFile()), shown);
    const QString temp = sandbox.path("/tmp/brunzel");
    const QStringList printFolders{QStringLiteral("print-*")};
    EXPECT_TRUE(QDir(temp).entryList(printFolders, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());

    // A shown picture that cannot be copied prints nothing and leaves no private folder behind.
    if (geteuid() != 0) {
        const QFile::Permissions mode = QFile::permissions(c->shownFile());
        ASSERT_TRUE(QFile::setPermissions(c->shownFile(), QFile::Permissions()));
        EXPECT_EQ(keys->runMenuCommand(BZ_MENU_PRINT), BZ_ERR_FILE_STEP);
        QFile::setPermissions(c->shownFile(), mode);
        EXPECT_EQ(recorded()->size(), before + 2);
        EXPECT_TRUE(QDir(temp).entryList(printFolders, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(bytesOf(file), original);
    }
    dlclose(library);
    // The editor let go of the library on every path above.
    EXPECT_EQ(dlopen(installed.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
}

TEST_F(EditorUiTest, PrintWithoutTheEntryPointPrintsNothingAndLetsGoOfTheLibrary)
{
    // A library of the right name that lacks the print entry point.
    const QString installed = sandbox.path("/usr/lib/libkelvoprintmgr.so");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).absolutePath()));
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(NOPRINT_LIB), installed));
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_PRINT), BZ_ERR_NO_SESSION);
    EXPECT_EQ(dlopen(installed.toLocal8Bit().constData(), RTLD_LAZY | RTLD_NOLOAD), nullptr);
    const QString temp = sandbox.path("/tmp/brunzel");
    EXPECT_TRUE(QDir(temp).entryList({QStringLiteral("print-*")}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// Whether the picture stands centred on the button as the row shows it: every opaque pixel of
// the picture is at its place in a grab of the row.
static bool showsCentred(QWidget *row, QWidget *button, const QPixmap &picture)
{
    const QImage shown = row->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage want = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    const QPoint at = button->mapTo(row, QPoint((button->width() - want.width()) / 2,
                                                 (button->height() - want.height()) / 2));
    int opaque = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (qAlpha(want.pixel(x, y)) == 255) {
                ++opaque;
                if (shown.pixel(at + QPoint(x, y)) != want.pixel(x, y))
                    return false;
            }
    return opaque > 0;
}

static QImage argb(const QPixmap &p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// The drawing row's tool and option buttons are the skin's menu buttons with the chosen tool's
// and option's pictures over them, and their menus offer the pictures of the tools and options.
TEST_F(EditorUiTest, DrawingRowButtonsShowTheChosenToolAndOption)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 34);
    M bars(c.get(), &title, &area);
    bars.slotEnterState(3);
    auto *tool = bars.currentRow()->findChild<UTIL_PushButton *>("toolButton");
    auto *option = bars.currentRow()->findChild<UTIL_PushButton *>("optionButton");
    ASSERT_TRUE(tool && option);
    area.show();
    QCoreApplication::processEvents();
    for (UTIL_PushButton *b : {tool, option}) {
        EXPECT_EQ(argb(b->picture(0)), argb(UTIL_Skin::get("Brunzel_Line_Tool_Button")));
        EXPECT_EQ(argb(b->picture(2)), argb(UTIL_Skin::get("Brunzel_Line_Tool_Button_A")));
        EXPECT_TRUE(b->picture(1).isNull() && b->picture(3).isNull() && b->picture(4).isNull());
        EXPECT_EQ(b->size(), UTIL_Skin::sizeOf("Brunzel_Line_Tool_Button"));
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    }
    ASSERT_TRUE(tool->popup() && option->popup());
    for (int t = 0; t < 6; ++t)
        EXPECT_EQ(argb(tool->popup()->pixmap(t)), argb(UTIL_Skin::get(toolSkinName(t)))) << t;
    // The pencil with its thinnest line to start with, at rest and held down alike.
    EXPECT_TRUE(showsCentred(&area, tool, UTIL_Skin::get("Brunzel_Pencil_Tool")));
    EXPECT_TRUE(showsCentred(&area, option, UTIL_Skin::get("Brunzel_Line_Tool_Opt_S")));
    EXPECT_EQ(argb(tool->overlay(true)), argb(tool->overlay(false)));
    saveScreenshot(&area, QStringLiteral("toolbar-drawing-pictures"));
    tool->setDown(true);
    EXPECT_TRUE(showsCentred(&area, tool, UTIL_Skin::get("Brunzel_Pencil_Tool")));
    tool->setDown(false);

    struct Case {
        int tool, option; // option -1: the option the tool starts with
        const char *toolPicture, *optionPicture;
        int optionsOffered;
    } cases[] = {
        {1, -1, "Brunzel_Eraser_Tool", "Brunzel_Eraser_Tool_Opt_S", 3},
        {1, 2, "Brunzel_Eraser_Tool", "Brunzel_Eraser_Tool_Opt_L", 3},
        {4, 1, "Brunzel_Rectangle_Tool", "Brunzel_Rectangle_Tool_Opt_N_Border", 2},
        {0, -1, "Brunzel_Selection_Tool", nullptr, 0},
        {5, -1, "Brunzel_Ellipse_Tool", "Brunzel_Ellipse_Tool_Opt_Border", 2},
        {3, 1, "Brunzel_Pencil_Tool", "Brunzel_Line_Tool_Opt_M", 3},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.toolPicture);
        UiScript::push(k.tool);
        tool->click();
        if (k.option >= 0) {
            UiScript::push(k.option);
            option->click();
        }
        EXPECT_EQ(bars.drawingTool(), k.tool);
        EXPECT_TRUE(showsCentred(&area, tool, UTIL_Skin::get(k.toolPicture)));
        EXPECT_EQ(option->isEnabled(), k.optionPicture != nullptr);
        if (!k.optionPicture) {
            EXPECT_TRUE(option->overlay(false).isNull() && option->overlay(true).isNull());
            continue;
        }
        EXPECT_TRUE(showsCentred(&area, option, UTIL_Skin::get(k.optionPicture)));
        int offered = 0;
        for (int o = 0; o < 3; ++o)
            if (!option->popup()->pixmap(o).isNull()) {
                ++offered;
                EXPECT_EQ(argb(option->popup()->pixmap(o)), argb(UTIL_Skin::get(toolOptionSkinName(k.tool, o)))) << o;
            }
        EXPECT_EQ(offered, k.optionsOffered);
    }
    saveScreenshot(&area, QStringLiteral("toolbar-drawing-pencil-medium"));
}

TEST_F(EditorUiTest, DrawingTextColourRedEyeAndBorderRows)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 86);
    M bars(c.get(), &title, &area);
    QSignalSpy heights(&bars, &M::sigToolbarHeightChanged);
    QSignalSpy clicks(&bars, &M::sigClicked);
    auto child = [&](const char *name) { return bars.currentRow()->findChild<UTIL_PushButton *>(name); };

    // Drawing: pencil with the thinnest pen in red to start with.
    bars.slotEnterState(3);
    EXPECT_EQ(clicks.last()[0].toInt(), M::EvDrawTool);
    EXPECT_EQ(clicks.last()[1].toInt(), 3);
    EXPECT_EQ(bars.drawingSettings().option, 3);
    EXPECT_EQ(bars.drawingSettings().colour, QColor(255, 0, 0));
    UTIL_PushButton *tool = child("toolButton"), *option = child("optionButton");
    auto *colour = bars.currentRow()->findChild<QToolButton *>("colourButton");
    ASSERT_TRUE(tool && option && colour);
    area.show();
    saveScreenshot(&area, QStringLiteral("toolbar-drawing"));
    // The eraser greys the colour and offers three widths: 3, 5, 7. One choice is one event 25.
    auto toolEvents = [&clicks] {
        int n = 0;
        for (const QList<QVariant> &c : clicks)
            n += c[0].toInt() == M::EvDrawTool;
        return n;
    };
    const int eventsBefore = toolEvents();
    UiScript::push(1);
    tool->click();
    EXPECT_EQ(toolEvents() - eventsBefore, 1);
    EXPECT_EQ(bars.drawingTool(), 1);
    EXPECT_FALSE(colour->isEnabled());
    EXPECT_EQ(colour->palette().color(QPalette::Button), QColor(122, 122, 122));
    EXPECT_TRUE(option->isEnabled());
    const int widths[3] = {3, 5, 7};
    for (int o = 0; o < 3; ++o) {
        UiScript::push(o);
        option->click();
        EXPECT_EQ(bars.drawingSettings().option, widths[o]) << o;
    }
    // The selection tool has neither options nor colour; the rectangle's second option is "no border".
    UiScript::push(0);
    tool->click();
    EXPECT_FALSE(option->isEnabled());
    EXPECT_FALSE(colour->isEnabled());
    EXPECT_EQ(clicks.last()[1].toInt(), 0);
    UiScript::push(4);
    tool->click();
    EXPECT_TRUE(colour->isEnabled());
    UiScript::push(1);
    option->click();
    EXPECT_EQ(bars.drawingSettings().option, 1);
    UiScript::push(2);
    option->click();   // the rectangle has no third option: unchanged
    EXPECT_EQ(bars.drawingSettings().option, 1);
    bars.slotExitState(3);

    // Text: size and colour sent on entering and on each choice; "Large" in red is 21 << 24 | 255 << 16.
    bars.slotEnterState(9);
    EXPECT_EQ(clicks.last()[0].toInt(), M::EvTextSettings);
    EXPECT_EQ(clicks.last()[1].toInt(), (15 << 24) + (255 << 16));
    auto *size = bars.currentRow()->findChild<QComboBox *>("read-only combobox");
    ASSERT_NE(size, nullptr);
    size->setCurrentIndex(2);
    emit size->activated(2);
    EXPECT_EQ(clicks.last()[1].toInt(), (21 << 24) + (255 << 16));
    bars.slotExitState(9);

    // Colour adjusting: three rows; Down walks green, blue, red; the chosen channel switched off gives red.
    bars.slotEnterState(11);
    EXPECT_EQ(heights.last()[0].toInt(), 86);
    EXPECT_EQ(bars.colourChannel(), 0);
    auto *red = bars.currentRow()->findChild<UTIL_IconButton *>("redButton");
    auto *green = bars.currentRow()->findChild<UTIL_IconButton *>("greenButton");
    ASSERT_TRUE(red && green);
    EXPECT_TRUE(red->isChecked());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier), up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    const int walk[3] = {1, 2, 0};
    for (int step : walk) {
        bars.slotKeyPressed(&down);
        EXPECT_EQ(bars.colourChannel(), step);
    }
    bars.slotKeyPressed(&up);
    EXPECT_EQ(bars.colourChannel(), 2) << "up from red is blue";
    EXPECT_FALSE(red->isChecked());
    green->click();
    EXPECT_EQ(bars.colourChannel(), 1);
    green->click();   // off again
    EXPECT_EQ(bars.colourChannel(), 0);
    EXPECT_TRUE(red->isChecked());
    // Each channel's slider spans the engine's gain steps (-100 to 100 by 10) from the middle,
    // and the arrow keys move the selected channel's slider.
    QSlider *redSlider = bars.currentRow()->findChild<QSlider *>("colorRSlider");
    EXPECT_EQ(QList<int>({redSlider->minimum(), redSlider->maximum(), redSlider->value()}), QList<int>({0, 20, 10}));
    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
    bars.slotKeyPressed(&right);
    EXPECT_EQ(redSlider->value(), 11);
    area.show();
    saveScreenshot(&area, QStringLiteral("toolbar-colour"));
    bars.slotExitState(11);

    // Red-eye: the delete button sends its event.
    bars.slotEnterState(10);
    EXPECT_EQ(heights.last()[0].toInt(), 47);
    QList<UTIL_IconButton *> del = bars.currentRow()->findChildren<UTIL_IconButton *>();
    ASSERT_EQ(del.size(), 1);
    del[0]->click();
    EXPECT_EQ(clicks.last()[0].toInt(), M::EvRedEyeDelete);
    bars.slotExitState(10);

    // Border: the row lives in the title bar and reports no height; with no border files the
    // arrows do nothing.
    bars.slotEnterState(6);
    EXPECT_EQ(heights.last()[0].toInt(), 0);
    EXPECT_EQ(bars.currentRow()->parentWidget(), &title);
    const int before = clicks.size();
    for (UTIL_IconButton *arrow : bars.currentRow()->findChildren<UTIL_IconButton *>())
        arrow->click();
    EXPECT_EQ(clicks.size(), before);
    bars.slotExitState(6);
    bars.slotEnterState(0);
    EXPECT_EQ(heights.last()[0].toInt(), 34);
}

// While text is typed, the on-screen keyboard coming up leaves the picture the room above it and
// going away gives the picture back its place over the row of tools; each time a picture shown
// below its own size is set to 100 %, any other zoom (fitted or not) is kept, and the change is
// announced.
TEST_F(EditorUiTest, TheKeyboardLeavesThePictureItsRoomAndAtLeastItsOwnSize)
{
    const QString large = makeQuadrants(sandbox.path("/large.jpg"), 480, 360);
    ASSERT_FALSE(large.isEmpty());
    struct Case {
        const QString *picture;
        int zoom; // 0: fitted
        bool shown;
        int want; // -1: 100 when the fitted view is smaller than the picture, else still fitted
    } cases[] = {
        {&file, 50, true, 100},  {&file, 200, true, 200}, {&file, 0, true, -1},  {&file, 50, false, 100},
        {&file, 0, false, -1},   {&large, 0, true, -1},   {&large, 150, false, 150}, {&large, 0, false, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(QStringLiteral("%1 at %2, keyboard %3").arg(QFileInfo(*k.picture).fileName()).arg(k.zoom)
                         .arg(k.shown).toStdString());
        BZ_ImageEditor_MainFrame frame(*k.picture, 0, 0, 0);
        frame.show();
        settle();
        BZ_ImageEditor_Controller *ctl = frame.controller();
        ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdText);
        settle();
        ASSERT_EQ(ctl->state(), 9);
        auto *viewer = frame.findChild<QWidget *>("viewer");
        ASSERT_TRUE(viewer);
        const int normal = viewer->height();
        ASSERT_EQ(ctl->adapter()->setZoom(k.zoom, false), 0);
        const int want = k.want >= 0 ? k.want : ctl->adapter()->getZoom(true) < 100 ? 100 : 0;
        QSignalSpy zoomed(ctl, &BZ_ImageEditor_Controller::sigZoomChanged);
        if (!k.shown) {
            // The keyboard goes after it came.
            ASSERT_TRUE(QMetaObject::invokeMethod(&frame, "slotKbWidgetSizeChanged", Q_ARG(QRect, QRect()),
                                                  Q_ARG(int, 0), Q_ARG(bool, true), Q_ARG(bool, false)));
            settle();
            ASSERT_EQ(ctl->adapter()->setZoom(k.zoom, false), 0);
            zoomed.clear();
        }
        ASSERT_TRUE(QMetaObject::invokeMethod(&frame, "slotKbWidgetSizeChanged", Q_ARG(QRect, QRect(0, 200, 240, 100)),
                                              Q_ARG(int, 1), Q_ARG(bool, k.shown), Q_ARG(bool, false)));
        settle();
        if (k.shown) {
            EXPECT_EQ(viewer->height(), ZGlobal::getSmallContentR().height() - frame.titleBar()->height() + 6);
            EXPECT_LT(viewer->height(), normal);
        } else {
            EXPECT_EQ(viewer->height(), normal);
        }
        EXPECT_EQ(ctl->adapter()->getZoom(false), want);
        ASSERT_FALSE(zoomed.isEmpty());
        EXPECT_EQ(zoomed.last()[0].toInt(), want);
        if (k.picture == &large && k.shown)
            saveScreenshot(&frame, QStringLiteral("editor-text-keyboard"));
        ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
        settle();
    }
}

// The room the keyboard left the picture lasts only until the row of tools under it changes
// height: from then on the picture fills what the row leaves, as it does without the keyboard.
TEST_F(EditorUiTest, TheRowOfToolsGivesThePictureItsRoomBackAfterTheKeyboard)
{
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *ctl = frame.controller();
    auto *viewer = frame.findChild<QWidget *>("viewer");
    ASSERT_TRUE(viewer);
    // The viewer's height over each row: as the window first lays it out, before any keyboard.
    const int overRow34 = viewer->height();
    int brightness = 0;
    ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdAdjust, &brightness);
    ASSERT_TRUE(waitUntil([&] { return viewer->height() < overRow34; }));
    const int overRow59 = viewer->height();
    ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
    ASSERT_TRUE(waitUntil([&] { return viewer->height() == overRow34; }));

    struct Case {
        const char *what;
        bool leaveTextFirst; // the text mode ends while the keyboard is still up
    } cases[] = {{"the row changes while typing", false}, {"the row changes after typing", true}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdText);
        settle();
        ASSERT_EQ(ctl->state(), 9);
        ASSERT_TRUE(QMetaObject::invokeMethod(&frame, "slotKbWidgetSizeChanged", Q_ARG(QRect, QRect(0, 190, 240, 100)),
                                              Q_ARG(int, 1), Q_ARG(bool, true), Q_ARG(bool, false)));
        settle();
        const int small = viewer->height();
        ASSERT_LT(small, overRow59);
        if (k.leaveTextFirst) {
            ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
            settle();
            ASSERT_EQ(ctl->state(), 0);
            ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdAdjust, &brightness);
        } else {
            frame.slotResizeViewer(59);
        }
        EXPECT_TRUE(waitUntil([&] { return viewer->height() == overRow59; }))
            << "stays at " << viewer->height() << ", the keyboard's room was " << small;
        ctl->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
        settle();
        frame.slotResizeViewer(34);
        EXPECT_TRUE(waitUntil([&] { return viewer->height() == overRow34; }));
    }
}

// A window made without a file starts from a private copy of the phone's blank picture, which
// stays as it was; with no blank picture, or one that cannot be read, it starts from a white
// 240 x 320 picture. The copy goes with the window.
TEST_F(EditorUiTest, ANewPictureStartsFromACopyOfThePhonesBlankPicture)
{
    const QString blank = sandbox.path("/usr/SYSqtapp/brunzel/blank240x320.jpg");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(blank).absolutePath()));
    enum Blank { Missing, Picture, Broken };
    struct Case {
        const char *what;
        Blank blank;
        QColor topLeft, bottomRight;
    } cases[] = {
        {"a picture of its own", Picture, Qt::red, Qt::white},
        {"no blank picture", Missing, Qt::white, Qt::white},
        {"an unreadable one", Broken, Qt::white, Qt::white},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        QFile::remove(blank);
        if (k.blank == Picture) {
            ASSERT_EQ(makeQuadrants(blank, 240, 320), blank);
        } else if (k.blank == Broken) {
            ASSERT_FALSE(sandbox.writeFile("/usr/SYSqtapp/brunzel/blank240x320.jpg", "not a picture").isEmpty());
        }
        const auto bytes = [](const QString &path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const QByteArray before = bytes(blank);
        QString made;
        {
            BZ_ImageEditor_MainFrame frame(QString(), 0, 0, 0);
            settle();
            made = frame.getFullFileName();
            EXPECT_TRUE(made.startsWith(sandbox.path("/tmp/brunzel/untitled"))) << made.toStdString();
            EXPECT_EQ(frame.controller()->state(), 0);
            const Rgb shown = decodePicture(made);
            ASSERT_EQ(shown.w, 240);
            ASSERT_EQ(shown.h, 320);
            EXPECT_TRUE(near(shown.at(30, 30), k.topLeft));
            EXPECT_TRUE(near(shown.at(210, 290), k.bottomRight));
            EXPECT_FALSE(frame.softKeys()->getCst()->getMidBtn()->isEnabled());
        }
        EXPECT_FALSE(QFile::exists(made)) << "the copy goes with the window";
        if (k.blank != Missing) {
            EXPECT_EQ(bytes(blank), before) << "the phone's blank picture is untouched";
        }
    }
}

// The picture stands one pixel below the top of the content area and the row of tools one pixel
// below the picture, down to the content area's foot; a mode without a row (the border's row is
// in the title bar) gives the picture the whole height. Both are shown whole: the content area
// cuts off none of them, also once a row comes back after the border mode.
// The part of w its parents leave shown, up to the window, in w's own coordinates.
QRect shownPart(const QWidget *w)
{
    QRect r = w->rect();
    for (const QWidget *p = w; p->parentWidget() && !p->isWindow(); p = p->parentWidget()) {
        r.translate(p->pos());
        r &= p->parentWidget()->rect();
    }
    return QRect(w->mapFrom(w->window(), r.topLeft()), r.size());
}

TEST_F(EditorUiTest, ThePictureAndTheRowOfToolsStandAtFixedPlaces)
{
    ASSERT_FALSE(makeBorder(sandbox.path("/usr/data_resource/brunzel/border/frame.png"), 64, 48).isEmpty());
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    auto *content = frame.findChild<ZScrollView *>("content");
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    auto *row = frame.findChild<QWidget *>("toolbarArea");
    ASSERT_TRUE(content && viewer && row);
    EXPECT_EQ(content->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(content->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    const QRect keys(frame.softKeys()->getCst()->mapTo(&frame, QPoint()), frame.softKeys()->getCst()->size());
    using C = BZ_ImageEditor_Controller;
    int brightness = 1, index = 0;
    struct Case {
        const char *what;
        int command; // 0: none, the viewing state
        void *argument;
        int state, rowHeight;
    } cases[] = {
        {"viewing", 0, nullptr, 0, 34},          {"border", C::CmdBorder, &index, 6, 0},
        {"viewing after the border", 0, nullptr, 0, 34}, {"brightness", C::CmdAdjust, &brightness, 5, 59},
        {"colour", C::CmdColour, nullptr, 11, 86}, {"red eyes", C::CmdRedEye, nullptr, 10, 47},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        if (fc->state() != 0)
            fc->dispatchCommand(C::CmdCancel);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 0; }, 5000));
        if (k.command)
            fc->dispatchCommand(k.command, k.argument);
        ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == k.state; }, 5000));
        settle();
        const int V = content->visibleHeight();
        ASSERT_GT(V, 100);
        EXPECT_EQ(content->mapTo(&frame, QPoint(0, content->height())).y(), keys.top()) << "the area ends at the keys";
        const int h = k.rowHeight;
        EXPECT_EQ(viewer->geometry(), QRect(0, 1, 240, h ? V - h - 1 : V));
        EXPECT_FALSE(viewer->isHidden());
        if (h) {
            EXPECT_FALSE(row->isHidden());
            EXPECT_EQ(row->geometry(), QRect(0, V - h, 240, h));
            EXPECT_EQ(shownPart(row), row->rect()) << "the row is cut off";
            EXPECT_EQ(shownPart(viewer), viewer->rect()) << "the picture is cut off";
        } else {
            EXPECT_TRUE(row->isHidden());
            // Only the lowest line lies past the foot of the area.
            EXPECT_EQ(shownPart(viewer), QRect(0, 0, 240, V - 1)) << "the picture is cut off";
        }
        // The engine draws into a buffer as large as the picture's view.
        ASSERT_TRUE(viewer->pixmap());
        EXPECT_EQ(viewer->pixmap()->image().size(), viewer->viewport()->size());
        saveScreenshot(&frame, QStringLiteral("editor-places-%1").arg(QString::fromLatin1(k.what).replace(' ', '-')));
    }
}

TEST_F(EditorUiTest, TheWindowInItsStates)
{
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    EXPECT_FALSE(frame.softKeys()->getCst()->getMidBtn()->isEnabled()) << "nothing to save yet";
    EXPECT_TRUE(frame.titleBar()->text().startsWith("photo.jpg"));
    saveScreenshot(&frame, QStringLiteral("editor-viewing"));
    frame.softKeys()->runMenuCommand(BZ_MENU_ROTATE);
    settle();
    EXPECT_EQ(frame.titleBar()->text().toStdString(), "Image Rotate/Mirror");
    saveScreenshot(&frame, QStringLiteral("editor-rotate"));
    frame.softKeys()->runMenuCommand(BZ_MENU_CONTRAST);   // no menu inside a mode: stays
    frame.controller()->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
    settle();
    int contrast = 0;
    frame.controller()->dispatchCommand(BZ_ImageEditor_Controller::CmdAdjust, &contrast);
    settle();
    EXPECT_EQ(frame.titleBar()->text().toStdString(), "Adjusting-Contrast");
    auto *slider = frame.findChild<QSlider *>("slider");
    ASSERT_NE(slider, nullptr);
    // Above the soft keys once the window's layout has run.
    const QWidget *keysBar = frame.softKeys()->getCst();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return slider->mapTo(&frame, QPoint(0, slider->height())).y() <= keysBar->mapTo(&frame, QPoint()).y(); },
        5000));
    EXPECT_TRUE(slider->isVisibleTo(&frame));
    EXPECT_GE(slider->geometry().bottom(), 40) << "the slider is on the second row";
    // The arrow keys on the picture move the slider.
    const int at = slider->value();
    QTest::keyClick(frame.findChild<BZ_ImageEditor_Viewer *>("viewer"), Qt::Key_Right);
    EXPECT_EQ(slider->value(), at + 1);
    saveScreenshot(&frame, QStringLiteral("editor-contrast"));
}

} // namespace

namespace {

TEST_F(EditorUiTest, ResizeKeepsProportionsAndTheSizeRule)
{
    BZ_ImageEditor_AdjustResizeDlg dlg(c.get(), 64, 48);
    auto *w = dlg.findChild<QLineEdit *>("widthEdit");
    auto *h = dlg.findChild<QLineEdit *>("heightEdit");
    ASSERT_TRUE(w && h);
    EXPECT_EQ(w->maxLength(), 4);
    w->setText("320");
    EXPECT_EQ(h->text().toStdString(), "240");
    h->setText("100");
    EXPECT_EQ(w->text().toStdString(), "133");
    // 1600 is within the rule; the field's validator lets it through.
    int pos = 0;
    QString big = "1600";
    EXPECT_EQ(w->validator()->validate(big, pos), QValidator::Acceptable);
    for (const char *bad : {"11", "1601", ""}) {
        UiScript::clear();
        w->setText(bad);
        static_cast<QDialog &>(dlg).accept();
        EXPECT_EQ(dlg.result(), 0) << bad;
        EXPECT_TRUE(UiScript::shown().join('\n').contains("An integer between 12 and 1600 is required")) << bad;
        EXPECT_EQ(w->text().toStdString(), "64") << bad;
        EXPECT_EQ(h->text().toStdString(), "48") << bad;
    }
    w->setText("32");
    static_cast<QDialog &>(dlg).accept();
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    dlg.show();
    saveScreenshot(&dlg, QStringLiteral("resize-dialog"));

    // Cancel keeps the size; Apply with the opening size changes nothing.
    UiScript::push(0);
    EXPECT_EQ(BZ_ImageEditor_AdjustResizeDlg::askNewSize(c.get(), 64, 48), QSize(64, 48));
    UiScript::push(1);
    EXPECT_EQ(keys->runMenuCommand(BZ_MENU_RESIZE), 0);
    EXPECT_FALSE(c->isModified());
}

} // namespace

namespace {

TEST_F(EditorUiTest, CropFrameDrawnWithThePointerCropsThePicture)
{
    // Larger than the view: shown fitted, so display and picture pixels differ.
    file = makeQuadrants(sandbox.path("/large.jpg"), 480, 360);
    ASSERT_FALSE(file.isEmpty());
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    ASSERT_NE(viewer, nullptr);
    auto *crop = frame.findChild<UTIL_IconButton *>("cropButton");
    ASSERT_NE(crop, nullptr);
    crop->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 1; }, 5000));
    settle();
    EXPECT_EQ(frame.titleBar()->text().toStdString(), "Crop");
    QSignalSpy sizes(fc, &BZ_ImageEditor_Controller::sigCropRectChanged);
    const QRect d = viewer->displayRect();
    // Opened before the window had its size, the picture is still shown fitted.
    EXPECT_EQ(d.width(), 240);
    EXPECT_NEAR(d.height(), 180, 1);
    // A band too small for a frame makes none.
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, d.topLeft() + QPoint(2, 2));
    QTest::mouseMove(viewer->viewport(), d.topLeft() + QPoint(20, 20));
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, d.topLeft() + QPoint(20, 20));
    EXPECT_TRUE(viewer->cropFrame().isNull());
    // The left half of the picture, dragged beyond its bottom edge (held inside the picture).
    // (0, 0) would mean the centre to QTest: the band starts one pixel in.
    const QPoint a = d.topLeft() + QPoint(1, 1), b(d.left() + d.width() / 2 - 1, d.bottom() + 30);
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(viewer->viewport(), b);
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, b);
    ASSERT_FALSE(viewer->cropFrame().isNull());
    EXPECT_EQ(viewer->cropFrame().bottom(), d.bottom());
    ASSERT_FALSE(sizes.isEmpty());
    const QRect r = fc->cropRect;
    // The frame's display pixels scaled to picture pixels.
    const QPoint o = fc->adapter()->imageToDisplay(QPoint(0, 0)), e = fc->adapter()->imageToDisplay(QPoint(480, 360));
    const double sx = 480.0 / (e.x() - o.x()), sy = 360.0 / (e.y() - o.y());
    EXPECT_NEAR(r.width(), viewer->cropFrame().width() * sx, 2 * sx);
    EXPECT_NEAR(r.height(), viewer->cropFrame().height() * sy, 2 * sy);
    EXPECT_NEAR(r.left(), (viewer->cropFrame().left() - o.x()) * sx, 2 * sx);
    EXPECT_EQ(sizes.last()[0].toInt(), r.width());
    EXPECT_TRUE(frame.softKeys()->getCst()->getMidBtn()->isEnabled()) << "a frame can be applied";
    saveScreenshot(&frame, QStringLiteral("editor-crop-frame"));

    ASSERT_EQ(frame.softKeys()->saveImage(), 0);
    settle();
    EXPECT_EQ(fc->state(), 0);
    // The cropped picture equals ImageMagick's crop of the same rectangle.
    const QString ref = sandbox.path("/ref.ppm");
    ASSERT_TRUE(runTool("convert", {file, "-crop", QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()),
                                    "+repage", ref}));
    const Rgb got = decodePicture(fc->shownFile()), want = decodePicture(ref);
    ASSERT_EQ(got.w, want.w);
    ASSERT_EQ(got.h, want.h);
    long diff = 0;
    for (int y = 0; y < got.h; ++y)
        for (int x = 0; x < got.w; ++x) {
            const QColor g = got.at(x, y), w = want.at(x, y);
            diff += std::abs(g.red() - w.red()) + std::abs(g.green() - w.green()) + std::abs(g.blue() - w.blue());
        }
    EXPECT_LT(double(diff) / (got.w * got.h * 3), 4.0) << "mean difference per channel";
    EXPECT_TRUE(near(got.at(got.w / 4, got.h / 4), want.at(want.w / 4, want.h / 4)));
}

} // namespace

namespace {

// PSNR in dB of two pictures of one size.
double psnr(const unsigned char *a, const unsigned char *b, size_t n)
{
    double se = 0;
    for (size_t i = 0; i < n; ++i)
        se += double(a[i] - b[i]) * double(a[i] - b[i]);
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / se);
}

// A camera picture of w x h written by cjpeg at the quality: ramps in red and green, the blue
// channel's pattern given; the path of the JPEG.
QString cameraJpeg(const QString &raw, const QString &pic, int W, int H, int quality,
                   const std::function<int(int, int)> &blue)
{
    QByteArray ppm = QByteArray("P6\n") + QByteArray::number(W) + ' ' + QByteArray::number(H) + "\n255\n";
    ppm.reserve(ppm.size() + W * H * 3);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            ppm.append(char(x * 255 / (W - 1)));
            ppm.append(char(y * 255 / (H - 1)));
            ppm.append(char(blue(x, y)));
        }
    QFile f(raw);
    const bool written = f.open(QIODevice::WriteOnly) && f.write(ppm) == ppm.size();
    f.close();
    const bool made = written && runTool("cjpeg", {"-quality", QString::number(quality), "-outfile", pic, raw});
    QFile::remove(raw);
    return made ? pic : QString();
}

void settleFrame() { QCoreApplication::processEvents(); }

// The rotate mode's buttons pressed in order, applied with the middle soft key.
void turnAndApply(BZ_ImageEditor_MainFrame &frame, const QStringList &buttons)
{
    frame.softKeys()->runMenuCommand(BZ_MENU_ROTATE);
    settleFrame();
    for (const QString &name : buttons) {
        auto *b = frame.findChild<UTIL_IconButton *>(name);
        ASSERT_NE(b, nullptr) << name.toStdString();
        b->click();
    }
    ASSERT_EQ(frame.softKeys()->saveImage(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { settleFrame(); return frame.controller()->state() == 0; }, 120000));
}

// A crop frame dragged with the pointer from a fifth across and a sixth down the shown picture to
// four fifths across and two thirds down, applied; the rectangle in picture pixels.
QRect cropAndApply(BZ_ImageEditor_MainFrame &frame)
{
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    auto *crop = frame.findChild<UTIL_IconButton *>("cropButton");
    BZ_ImageEditor_Controller *fc = frame.controller();
    if (!viewer || !crop)
        return QRect();
    crop->click();
    if (!QTest::qWaitFor([&] { settleFrame(); return fc->state() == 1; }, 120000))
        return QRect();
    const QRect d = viewer->displayRect();
    const QPoint a = d.topLeft() + QPoint(d.width() / 5, d.height() / 6),
                 b = d.topLeft() + QPoint(d.width() * 4 / 5, d.height() * 2 / 3);
    QTest::mousePress(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, a);
    QTest::mouseMove(viewer->viewport(), b);
    QTest::mouseRelease(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, b);
    const QRect r = fc->cropRect;
    if (frame.softKeys()->saveImage() != 0 || !QTest::qWaitFor([&] { settleFrame(); return fc->state() == 0; }, 120000))
        return QRect();
    return r;
}

// A camera picture from end to end in the editor's window: turned a quarter right, cropped with
// the pointer, made sepia and saved over the file. The turn is lossless (jpegtran's pixels), the
// crop takes the rectangle of the turned picture, the tint follows the sepia rule (a reference
// written from it; ImageMagick's -sepia-tone is another tint), and the Exif tags stay.
TEST_F(EditorUiTest, ACameraPictureTurnedCroppedMadeSepiaAndSaved)
{
    const int W = 480, H = 352;   // whole 16-pixel blocks, so jpegtran turns every edge
    const QString pic = cameraJpeg(sandbox.path("/camera.ppm"), sandbox.path("/camera.jpg"), W, H, 92,
                                   [](int x, int y) { return ((x / 60 + y / 44) % 2) ? 200 : 40; });
    ASSERT_FALSE(pic.isEmpty());
    ASSERT_TRUE(runTool("exiftool", {"-q", "-overwrite_original", "-Make=Kelvo", "-Model=K1 camera",
                                     "-DateTimeOriginal=2006:03:14 15:09:26", pic}));
    const QString turnedRef = sandbox.path("/turned-ref.jpg");
    ASSERT_TRUE(runTool("jpegtran", {"-rotate", "90", "-copy", "all", "-outfile", turnedRef, pic}));

    BZ_ImageEditor_MainFrame frame(pic, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();

    // A quarter turn right from the rotate mode's row of tools, applied.
    turnAndApply(frame, {"Dialog_CW_90"});
    const Rgb turned = decodePicture(fc->shownFile()), want = decodePicture(turnedRef);
    ASSERT_EQ(turned.w, H);
    ASSERT_EQ(turned.h, W);
    EXPECT_TRUE(turned.px == want.px) << "the turn is jpegtran's, pixel for pixel";

    // The crop frame dragged over the middle of the shown picture.
    const QRect r = cropAndApply(frame);
    ASSERT_GT(r.width(), 50);
    ASSERT_GT(r.height(), 50);
    // The crop alone, before the tint softens the checkerboard's edges: a rectangle off by a
    // pixel shows here.
    const Rgb cropped = decodePicture(fc->shownFile());
    ASSERT_EQ(cropped.w, r.width());
    ASSERT_EQ(cropped.h, r.height());
    std::vector<unsigned char> cut;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = want.at(x, y);
            cut.insert(cut.end(), {(unsigned char)c.red(), (unsigned char)c.green(), (unsigned char)c.blue()});
        }
    // (the right rectangle, re-encoded: about 35 dB; one pixel off: about 29 dB)
    EXPECT_GT(psnr(cropped.px.data(), cut.data(), cut.size()), 32.0) << "the crop is the rectangle of the turned picture";

    // Sepia from the option menu, then the picture saved over the file.
    frame.softKeys()->runMenuCommand(BZ_MENU_SEPIA);
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return fc->state() == 0 && fc->isModified(); }, 30000));
    ASSERT_EQ(frame.softKeys()->saveImage(), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return decodePicture(pic).w == r.width(); }, 60000));
    const Rgb saved = decodePicture(pic);
    ASSERT_EQ(saved.w, r.width());
    ASSERT_EQ(saved.h, r.height());

    // The reference: jpegtran's turned pixels, cropped to the rectangle, tinted by the rule.
    QByteArray bgr;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = want.at(x, y);
            bgr.append(char(c.blue())).append(char(c.green())).append(char(c.red()));
        }
    const QString refDir = sandbox.path("/ref");
    ASSERT_TRUE(QDir().mkpath(refDir));
    const QString in = sandbox.writeFile("/ref/in", bgr);
    ASSERT_TRUE(runTool("/usr/bin/python3", {WHOLE_REFERENCE, QString::number(r.width()), QString::number(r.height()), in, refDir}));
    QFile sepia(refDir + "/sepia");
    ASSERT_TRUE(sepia.open(QIODevice::ReadOnly));
    const QByteArray tinted = sepia.readAll();
    ASSERT_EQ(size_t(tinted.size()), saved.px.size());
    std::vector<unsigned char> wantRgb(saved.px.size());
    for (size_t i = 0; i < wantRgb.size(); i += 3) {
        wantRgb[i] = (unsigned char)tinted[int(i + 2)];
        wantRgb[i + 1] = (unsigned char)tinted[int(i + 1)];
        wantRgb[i + 2] = (unsigned char)tinted[int(i)];
    }
    EXPECT_GT(psnr(saved.px.data(), wantRgb.data(), wantRgb.size()), 35.0) << "the saved JPEG is the tinted crop";
    // Not merely grey: the tint is there.
    const QColor mid = saved.at(saved.w / 2, saved.h / 2);
    EXPECT_GT(mid.red(), mid.blue());

    QByteArray tags;
    ASSERT_TRUE(runTool("exiftool", {"-s3", "-Make", "-Model", "-DateTimeOriginal", pic}, &tags));
    EXPECT_EQ(tags.trimmed().toStdString(), "Kelvo\nK1 camera\n2006:03:14 15:09:26");
}

} // namespace

namespace {

TEST(ColourDialog, OnlyDraggingMixesAndCancelKeepsTheColour)
{
    UiScript::clear();
    BZ_ImageEditor_AdjustColorDlg dlg(QColor(255, 0, 0));
    auto *r = dlg.findChild<QSlider *>("redSlider");
    auto *g = dlg.findChild<QSlider *>("greenSlider");
    auto *b = dlg.findChild<QSlider *>("blueSlider");
    ASSERT_TRUE(r && g && b);
    EXPECT_EQ(QList<int>({r->value(), g->value(), b->value()}), QList<int>({255, 0, 0}));
    auto *swatch = dlg.findChild<QLabel *>("swatch");
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(swatch->pixmap(Qt::ReturnByValue).toImage().pixelColor(35, 35), QColor(255, 0, 0));
    g->setValue(200);   // set, not dragged: no change
    EXPECT_EQ(dlg.colour(), QColor(255, 0, 0));
    g->setSliderDown(true);
    g->setSliderPosition(128);
    g->setSliderDown(false);
    EXPECT_EQ(dlg.colour(), QColor(255, 128, 0));
    EXPECT_EQ(swatch->pixmap(Qt::ReturnByValue).toImage().pixelColor(35, 35), QColor(255, 128, 0));
    dlg.show();
    saveScreenshot(&dlg, QStringLiteral("colour-dialog"));
    UiScript::push(0);
    EXPECT_EQ(BZ_ImageEditor_AdjustColorDlg::pickColour(QColor(1, 2, 3)), QColor(1, 2, 3));
    UiScript::push(1);
    EXPECT_EQ(BZ_ImageEditor_AdjustColorDlg::pickColour(QColor(1, 2, 3)), QColor(1, 2, 3)) << "accepted unchanged";
}

// OK and Cancel stand side by side along the dialog's foot on the dialog key places, below the
// sliders, and a tap on each ends the dialog its way.
TEST(ColourDialog, OkAndCancelStandOnTheDialogKeyPlaces)
{
    UiScript::clear();
    struct Case {
        const char *name, *text;
        QRect place;
        int flags, result;
    } cases[] = {
        {"okKey", "OK", ZGlobal::getDlgA2a_1R(), 10, QDialog::Accepted},
        {"cancelKey", "Cancel", ZGlobal::getDlgA2a_2R(), 9, QDialog::Rejected},
    };
    EXPECT_EQ(cases[0].place.united(cases[1].place), ZGlobal::getCstR()) << "the two halves of the key bar";
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        BZ_ImageEditor_AdjustColorDlg dlg(QColor(10, 20, 30));
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg, 5000));
        auto *key = dlg.findChild<UTIL_PushButton *>(k.name);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(key->text().toStdString(), k.text);
        EXPECT_EQ(key->flags(), k.flags);
        // The dialog covers the screen, so its coordinates are the screen's.
        EXPECT_EQ(dlg.size(), ZGlobal::getScreenR().size());
        EXPECT_EQ(key->geometry(), k.place);
        EXPECT_TRUE(key->isVisible());
        auto *blue = dlg.findChild<QSlider *>("blueSlider");
        ASSERT_NE(blue, nullptr);
        EXPECT_LE(blue->mapTo(&dlg, QPoint(0, blue->height())).y(), k.place.top()) << "the key covers a slider";
        // The key is drawn over whatever lies behind it.
        EXPECT_EQ(dlg.childAt(k.place.center()), key);
        if (k.result == QDialog::Accepted)
            saveScreenshot(&dlg, QStringLiteral("colour-dialog-keys"));
        QTest::mouseClick(key, Qt::LeftButton);
        EXPECT_EQ(dlg.result(), k.result);
        EXPECT_FALSE(dlg.isVisible());
    }
}

} // namespace

namespace {

TEST_F(EditorUiTest, TextTypedOnThePictureInTheWindow)
{
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    ASSERT_NE(viewer, nullptr);
    frame.softKeys()->runMenuCommand(BZ_MENU_TEXT);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 9; }, 5000));
    settle();
    EXPECT_FALSE(frame.softKeys()->getCst()->getMidBtn()->isEnabled()) << "nothing typed yet";
    // The text row's size and colour reach the view: small (15 px) in red.
    const QRect d = viewer->displayRect();
    // A tap beside the picture makes no text and asks for no keyboard; one on it does.
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(d.left() - 5, d.top() - 5));
    EXPECT_TRUE(fc->textOverlays.isEmpty());
    EXPECT_FALSE(ZApplication::autoInvokeKb(viewer->viewport()));
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, Qt::NoModifier, d.topLeft() + QPoint(10, 10));
    EXPECT_TRUE(ZApplication::autoInvokeKb(viewer->viewport()));
    ASSERT_EQ(fc->textOverlays.size(), 1);
    EXPECT_EQ(fc->textOverlays[0].size, 15);
    EXPECT_EQ(fc->textOverlays[0].colour, QColor(255, 0, 0));
    QTest::keyClicks(viewer, QStringLiteral("Hello"));
    EXPECT_EQ(fc->textOverlays[0].text.toStdString(), "Hello");
    EXPECT_TRUE(frame.softKeys()->getCst()->getMidBtn()->isEnabled()) << "typed text can be applied";
    ASSERT_EQ(viewer->textItems().size(), 1);
    EXPECT_EQ(viewer->textItems()[0]->color(), QColor(255, 0, 0));
    saveScreenshot(&frame, QStringLiteral("editor-text-overlay"));
    // Back leaves the mode and takes the typed items off the canvas.
    fc->dispatchCommand(BZ_ImageEditor_Controller::CmdCancel);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 0; }, 5000));
    EXPECT_TRUE(viewer->textItems().isEmpty());
    EXPECT_FALSE(ZApplication::autoInvokeKb(viewer->viewport())) << "no keyboard once the mode is left";
}


TEST_F(EditorUiTest, BorderModeInTheWindowAndItsRightKey)
{
    ASSERT_FALSE(makeBorder(sandbox.path("/usr/data_resource/brunzel/border/frame.png"), 64, 48).isEmpty());
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    int index = 0;
    fc->dispatchCommand(BZ_ImageEditor_Controller::CmdBorder, &index);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 6; }, 5000));
    settle();
    EXPECT_EQ(fc->engine()->currentClass(), 0x90840305u);
    EXPECT_EQ(fc->adapter()->listBorders(), 1);
    saveScreenshot(&frame, QStringLiteral("editor-border-mode"));
    // The title bar shows one title: the border row (arrows and "   Overlay-Border") covers the whole bar, and the
    // bar drawn with the row on it is exactly the row drawn alone, so the bar's own text shows nowhere.
    QLabel *bar = frame.titleBar();
    auto *row = bar->findChild<BZ_ImageEditor_Toolbar *>();
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->geometry(), bar->rect());
    const QList<QLabel *> titles = row->findChildren<QLabel *>();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0]->text().toStdString(), "   Overlay-Border");
    const QImage barImage = bar->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage rowImage = row->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(barImage.size(), rowImage.size());
    EXPECT_TRUE(barImage == rowImage) << "the title bar draws a text of its own under the border row";
    saveScreenshot(barImage, QStringLiteral("editor-border-title"));
    bar->resize(bar->width(), bar->height() + 6);
    EXPECT_EQ(row->geometry(), bar->rect()) << "the row follows the bar's size";
    // The bars are off while the border is chosen, and both back to automatic as the mode is left
    // (seen as the state ends, before the next mode lays the view out).
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(viewer->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    std::vector<std::pair<Qt::ScrollBarPolicy, Qt::ScrollBarPolicy>> onExit;
    QObject::connect(fc, &BZ_ImageEditor_Controller::sigExitState, viewer, [&](int state) {
        if (state == 6)
            onExit.emplace_back(viewer->horizontalScrollBarPolicy(), viewer->verticalScrollBarPolicy());
    });
    // The right key opens the chooser again; with no border chosen the mode is left, and the
    // check answers 1 so the window stays.
    EXPECT_EQ(frame.softKeys()->confirmExit(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 0; }, 5000));
    EXPECT_FALSE(fc->isModified());
    // the state's end comes as a posted event
    ASSERT_TRUE(QTest::qWaitFor([&] { return !onExit.empty(); }, 5000));
    ASSERT_EQ(onExit.size(), 1u);
    EXPECT_EQ(onExit[0].first, Qt::ScrollBarAsNeeded);
    EXPECT_EQ(onExit[0].second, Qt::ScrollBarAsNeeded);
}

} // namespace

namespace {

// The pencil and the eraser draw free-hand strokes with the pointer, shown as they are drawn and
// kept in the picture on Apply.
TEST_F(EditorUiTest, PencilAndEraserStrokesInTheWindow)
{
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    ASSERT_NE(viewer, nullptr);
    fc->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 3; }, 5000));
    settle();
    // The drawing row starts with the pencil, 3 pixels wide, in red.
    EXPECT_EQ(frame.toolbars()->drawingTool(), 3);
    QWidget *port = viewer->viewport();
    EXPECT_EQ(ZApplication::mouseMode(port), 1) << "the pointer draws while the drawing mode lasts";
    auto at = [&](int x, int y) { return fc->adapter()->imageToDisplay(QPoint(x, y)); };
    auto move = [&](QPoint p) {
        QMouseEvent e(QEvent::MouseMove, p, port->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(port, &e);
    };
    // A red zigzag over the white quarter (bottom right) and the blue one (bottom left).
    const QPoint path[] = {at(6, 30), at(20, 44), at(34, 28), at(48, 44), at(60, 28)};
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, path[0]);
    for (int i = 1; i < 5; ++i)
        for (int k = 1; k <= 4; ++k)
            move(path[i - 1] + (path[i] - path[i - 1]) * k / 4);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, path[4]);
    settle();
    EXPECT_TRUE(fc->adapter()->engine()->isModified());
    const QImage screen = port->grab().toImage();
    const QColor onStroke = screen.pixelColor(at(41, 36));
    EXPECT_TRUE(near(onStroke, Qt::red)) << onStroke.name().toStdString();
    EXPECT_TRUE(near(screen.pixelColor(at(48, 32)), Qt::white));
    // The eraser paints white: a stroke across the red quarter (top left).
    ASSERT_EQ(fc->adapter()->setDrawingTool(1, 7, Qt::red), 0);
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, at(4, 10));
    move(at(16, 10));
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, at(28, 10));
    settle();
    saveScreenshot(&frame, QStringLiteral("editor-pencil-eraser"));

    ASSERT_EQ(frame.softKeys()->saveImage(), 0);
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fc->state() == 0; }, 5000));
    const Rgb shown = decodePicture(fc->shownFile());
    ASSERT_EQ(shown.w, 64);
    EXPECT_TRUE(near(shown.at(41, 36), Qt::red)) << shown.at(41, 36).name().toStdString();
    // the saved JPEG shares colour between neighbouring pixels: blue shows through a little
    EXPECT_TRUE(near(shown.at(13, 37), Qt::red, 70)) << "over the blue quarter " << shown.at(13, 37).name().toStdString();
    EXPECT_TRUE(near(shown.at(48, 33), Qt::white)) << "beside the stroke";
    EXPECT_TRUE(near(shown.at(16, 10), Qt::white)) << "erased";
    EXPECT_TRUE(near(shown.at(16, 4), Qt::red)) << "above the eraser's stroke";
    EXPECT_EQ(ZApplication::mouseMode(viewer->viewport()), 0) << "the pointer pans again";
}

} // namespace

namespace {

TEST(BorderDialog, ProportionsWithinOnePerCentMatch)
{
    struct { int w, h, bw, bh; bool match; } cases[] = {
        {640, 480, 320, 240, true}, {640, 480, 240, 320, false}, {64, 48, 128, 96, true},
        {100, 100, 102, 100, false}, {100, 100, 101, 100, true}, {100, 100, 99, 100, false},
    };
    for (const auto &t : cases)
        EXPECT_EQ(BZ_ImageEditor_SelectBorderDlg::matches(t.w, t.h, t.bw, t.bh), t.match)
            << t.w << "x" << t.h << " " << t.bw << "x" << t.bh;
}

// The chooser over the 64 x 48 picture: only the borders of its shape are offered, the engine's
// list keeps exactly those, and the choice enters the border mode with that border.
TEST_F(EditorUiTest, BorderChooserOffersTheBordersThatFit)
{
    const QString folder = sandbox.path("/usr/data_resource/brunzel/border");
    ASSERT_FALSE(makeBorder(folder + "/a.png", 320, 240).isEmpty());
    ASSERT_FALSE(makeBorder(folder + "/b.png", 240, 320).isEmpty());   // upright: does not fit
    {
        QFile broken(folder + "/c.png");
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write("not a picture");
    }
    ASSERT_FALSE(makeBorder(folder + "/d.png", 128, 96).isEmpty());
    ASSERT_FALSE(makeBorder(folder + "/e.PNG", 192, 144).isEmpty());
    QStringList *borders = nullptr;
    ASSERT_EQ(c->adapter()->listBorders(&borders, true), 5);
    {
        BZ_ImageEditor_SelectBorderDlg dlg(c.get(), borders);
        QStringList names;
        for (const QString &p : *borders)
            names << QFileInfo(p).fileName();
        EXPECT_EQ(names, QStringList({"a.png", "d.png", "e.PNG"}));
        const auto thumbs = dlg.thumbnails();
        ASSERT_EQ(thumbs.size(), 3);
        dlg.show();
        settle();
        // Two to a row: the third starts the second row under the first.
        EXPECT_EQ(thumbs[1]->y(), thumbs[0]->y());
        EXPECT_GT(thumbs[1]->x(), thumbs[0]->x());
        EXPECT_EQ(thumbs[2]->x(), thumbs[0]->x());
        EXPECT_GT(thumbs[2]->y(), thumbs[0]->y());
        EXPECT_EQ(dlg.grid()->height(), (dlg.thumbnailSize().height() + 2) * 2 + 6);
        EXPECT_TRUE(thumbs[0]->isChecked());
        // The title stands inside the dialog on the status bar's place, above the grid.
        const QLabel *title = dlg.findChild<QLabel *>(QStringLiteral("borderTitle"));
        ASSERT_TRUE(title);
        EXPECT_TRUE(title->isVisible());
        EXPECT_EQ(title->size(), ZGlobal::getStatusBarR().size());
        EXPECT_TRUE(dlg.rect().contains(title->geometry()));
        const QWidget *gridView = dlg.findChild<QWidget *>(QStringLiteral("borderGrid"));
        ASSERT_TRUE(gridView);
        EXPECT_LT(title->geometry().bottom(), gridView->geometry().top());
        saveScreenshot(&dlg, QStringLiteral("border-dialog"));
        // Drawn once, each thumbnail keeps its proportions, centred across its area.
        for (auto *t : thumbs) {
            ASSERT_FALSE(t->thumbnail().isNull());
            const double ratio = double(t->thumbnail().width()) / t->thumbnail().height();
            EXPECT_NEAR(ratio, 4.0 / 3.0, 0.05);
            const int iw = t->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, t);
            const int ih = t->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorHeight, nullptr, t);
            const QSize area(t->width() - iw / 2, t->height() - ih / 2);
            EXPECT_NEAR(t->thumbnailOffset().x() * 2 + t->thumbnail().width(), area.width(), 1);
            EXPECT_NEAR(t->thumbnailOffset().y() * 2 + t->thumbnail().height(), area.height(), 1);
        }
        thumbs[2]->click();
        EXPECT_EQ(dlg.selectedIndex(), 2);
    }
    // Accepting untouched answers the first; rejecting answers none; no list asks nothing.
    c->adapter()->listBorders(&borders, true);
    UiScript::push(QDialog::Accepted);
    EXPECT_EQ(BZ_ImageEditor_SelectBorderDlg::runBorderDialog(c.get(), borders), 0);
    UiScript::push(QDialog::Rejected);
    EXPECT_EQ(BZ_ImageEditor_SelectBorderDlg::runBorderDialog(c.get(), borders), -1);
    QStringList none;
    const int shownBefore = UiScript::shown().size();
    EXPECT_EQ(BZ_ImageEditor_SelectBorderDlg::runBorderDialog(c.get(), &none), -1);
    EXPECT_EQ(UiScript::shown().size(), shownBefore);
    // Nothing of the picture's shape: a message, and no choice.
    QStringList upright({folder + "/b.png"});
    EXPECT_EQ(BZ_ImageEditor_SelectBorderDlg::runBorderDialog(c.get(), &upright), -1);
    EXPECT_TRUE(upright.isEmpty());
    ASSERT_FALSE(UiScript::shown().isEmpty());
    EXPECT_TRUE(UiScript::shown().last().contains("No border available for current image size."))
        << UiScript::shown().last().toStdString();

    // From the menu: the chooser's answer enters the border mode, its counter over the narrowed list.
    UiScript::push(QDialog::Accepted);
    keys->runMenuCommand(BZ_MENU_BORDER);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c->state() == 6; }, 5000));
    EXPECT_EQ(c->adapter()->listBorders(), 3);
}

} // namespace

namespace {

// Full screen from the viewing row's button: a wide picture turned onto the screen, any key ends it
// and the view is as it was.
TEST_F(EditorUiTest, FullScreenTurnsAWidePictureAndAnyKeyEndsIt)
{
    struct { int w, h; bool turned; } cases[] = {{480, 360, true}, {300, 200, true}, {200, 150, false}};
    for (const auto &t : cases) {
        file = makeQuadrants(sandbox.path(QStringLiteral("/fs%1.jpg").arg(t.w)), t.w, t.h);
        ASSERT_FALSE(file.isEmpty());
        BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
        frame.show();
        settle();
        auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
        ASSERT_NE(viewer, nullptr);
        const QImage before = viewer->pixmap()->image().copy();
        viewer->slotToolbarEvent(BZ_ImageEditor_ToolbarManager::EvFullScreen, 0);
        BZ_ImageEditor_FSLabel *label = viewer->fullScreenLabel();
        ASSERT_NE(label, nullptr) << t.w;
        EXPECT_TRUE(label->isVisible());
        EXPECT_EQ(label->size(), ZGlobal::getScreenR().size());
        EXPECT_TRUE(label->isModal()) << "the frame below takes no input meanwhile";
        const QImage shown = label->pixmap(Qt::ReturnByValue).toImage();
        EXPECT_EQ(shown.size(), QSize(240, 320)) << t.w;
        // Quarters as the picture's: turned clockwise, the blue one comes to the top left.
        const int dx = 60, dy = t.turned ? 80 : 160 - t.h * 240 / t.w / 4;
        const QColor topLeft = shown.pixelColor(dx, dy), topRight = shown.pixelColor(240 - dx, dy);
        EXPECT_TRUE(near(topLeft, t.turned ? Qt::blue : Qt::red)) << t.w << " " << topLeft.name().toStdString();
        EXPECT_TRUE(near(topRight, t.turned ? Qt::red : Qt::green)) << t.w << " " << topRight.name().toStdString();
        if (t.w == 480)
            saveScreenshot(label, QStringLiteral("editor-full-screen"));
        QTest::keyClick(label, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->fullScreenLabel(); }, 5000)) << t.w;
        settle();
        EXPECT_EQ(viewer->pixmap()->image(), before) << "the view as it was " << t.w;
        EXPECT_TRUE(frame.controller()->adapter()->engine()->isFitted());
    }
}

} // namespace

namespace {

// The viewing row's camera button: a shot taken opens in the editor; no shot keeps the picture;
// in insert mode the button is off.
TEST_F(EditorUiTest, CameraButtonOpensTheShot)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 34);
    M bars(c.get(), &title, &area);
    bars.slotEnterState(0);
    auto *camera = bars.currentRow()->findChild<UTIL_IconButton *>("cameraButton");
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->isEnabled());
    const QString before = c->currentFile();
    // Cancelled: nothing changes.
    UiScript::push(0);
    camera->click();
    EXPECT_EQ(c->currentFile(), before);
    // A generated shot, then a fixture; each becomes the open picture.
    UiScript::push(1);
    camera->click();
    const QString shot = c->currentFile();
    EXPECT_TRUE(shot.startsWith(ZCamera::shotFolder())) << shot.toStdString();
    int w = 0, h = 0;
    c->adapter()->getImageSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(320, 240));
    const QString fixture = makeQuadrants(sandbox.path("/fixture.jpg"), 40, 30);
    ZCamera::setFixture(fixture);
    UiScript::push(1);
    camera->click();
    ZCamera::setFixture(QString());
    EXPECT_EQ(c->currentFile(), fixture);
    c->adapter()->getImageSize(&w, &h);
    EXPECT_EQ(QSize(w, h), QSize(40, 30));
    bars.slotExitState(0);
    c->insertMode = true;
    bars.slotEnterState(0);
    EXPECT_FALSE(bars.currentRow()->findChild<UTIL_IconButton *>("cameraButton")->isEnabled());
}

// One camera dialog at a time, even when the editor changes state while the dialog is open: the
// viewing row is rebuilt, and a click on its new camera button opens no second dialog. The scripted
// dialog answers at once, so the change comes from inside the dialog's run: the save question that
// follows a shot of a modified picture.
TEST_F(EditorUiTest, CameraDialogStaysSingleAcrossAStateChange)
{
    using M = BZ_ImageEditor_ToolbarManager;
    QWidget title, area;
    area.resize(240, 34);
    M bars(c.get(), &title, &area);
    bars.slotEnterState(0);
    int deg = 90;
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotateMirror);
    c->dispatchCommand(BZ_ImageEditor_Controller::CmdRotate, &deg);
    ASSERT_EQ(keys->saveImage(), 0);
    ASSERT_TRUE(c->isModified());
    bars.slotEnterState(0);
    const auto dialogs = [] { return UiScript::shown().filter(QStringLiteral("ZCamera")).size(); };
    bool inside = false;
    QObject::connect(&bars, &M::sigSaveCurFile, &bars, [&] {
        inside = true;
        bars.slotExitState(0);
        bars.slotEnterState(0);
        auto *again = bars.currentRow()->findChild<UTIL_IconButton *>("cameraButton");
        ASSERT_NE(again, nullptr);
        again->click();
    });
    UiScript::push(1); // a shot
    UiScript::push(0); // "Save" to the question
    auto *camera = bars.currentRow()->findChild<UTIL_IconButton *>("cameraButton");
    ASSERT_NE(camera, nullptr);
    camera->click();
    ASSERT_TRUE(inside);
    EXPECT_EQ(dialogs(), 1) << UiScript::shown().join('|').toStdString();
    EXPECT_TRUE(c->currentFile().startsWith(ZCamera::shotFolder())) << "the shot still opens";
    // The dialog has ended: the next click opens one again.
    UiScript::push(0);
    bars.currentRow()->findChild<UTIL_IconButton *>("cameraButton")->click();
    EXPECT_EQ(dialogs(), 2);
    EXPECT_EQ(UiScript::pending(), 0);
}

} // namespace

namespace {

// A zoomed picture pans with the arrow keys, a line (20 display pixels) at a time, and follows the
// finger when dragged in the viewing state.
// A zoomed picture scrolled away from its corner comes back from full screen at the same zoom,
// showing the same part with its scroll bars where they were and in step with the engine.
TEST_F(EditorUiTest, FullScreenGivesTheZoomedViewBackWhereItWas)
{
    file = makeQuadrants(sandbox.path("/fszoom.jpg"), 480, 360);
    ASSERT_FALSE(file.isEmpty());
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(fc->adapter()->setZoom(200, true), 0);
    settle();
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(viewer, Qt::Key_Right);
        QTest::keyClick(viewer, Qt::Key_Down);
    }
    const QRect view = fc->adapter()->getViewRect(false);
    const QPoint bars(viewer->horizontalScrollBar()->value(), viewer->verticalScrollBar()->value());
    ASSERT_NE(bars, QPoint(0, 0));
    const QImage before = viewer->pixmap()->image().copy();
    viewer->slotToolbarEvent(BZ_ImageEditor_ToolbarManager::EvFullScreen, 0);
    ASSERT_NE(viewer->fullScreenLabel(), nullptr);
    QTest::keyClick(viewer->fullScreenLabel(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !viewer->fullScreenLabel(); }, 5000));
    settle();
    EXPECT_EQ(fc->adapter()->getZoom(true), 200);
    EXPECT_EQ(fc->adapter()->getViewRect(false), view);
    EXPECT_EQ(QPoint(viewer->horizontalScrollBar()->value(), viewer->verticalScrollBar()->value()), bars);
    EXPECT_EQ(viewer->pixmap()->image(), before) << "the same part of the picture";
    // The bars and the engine still move together.
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(fc->adapter()->getViewRect(false).topLeft(), view.topLeft() - QPoint(10, 0));
}

TEST_F(EditorUiTest, ZoomedPicturePansWithKeysAndDrags)
{
    file = makeQuadrants(sandbox.path("/pan.jpg"), 480, 360);
    ASSERT_FALSE(file.isEmpty());
    BZ_ImageEditor_MainFrame frame(file, 0, 0, 0);
    frame.show();
    settle();
    BZ_ImageEditor_Controller *fc = frame.controller();
    auto *viewer = frame.findChild<BZ_ImageEditor_Viewer *>("viewer");
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(fc->adapter()->setZoom(200, true), 0);
    settle();
    ASSERT_EQ(fc->adapter()->getZoom(true), 200);
    const QPoint start = fc->adapter()->getViewRect(false).topLeft();
    QTest::keyClick(viewer, Qt::Key_Right);
    QTest::keyClick(viewer, Qt::Key_Down);
    EXPECT_EQ(fc->adapter()->getViewRect(false).topLeft(), start + QPoint(10, 10)) << "20 display pixels at 200%";
    QTest::keyClick(viewer, Qt::Key_Left);
    EXPECT_EQ(fc->adapter()->getViewRect(false).topLeft(), start + QPoint(0, 10));
    // Dragged 40 to the left and 20 up: the picture moves with the finger.
    QWidget *port = viewer->viewport();
    QTest::mousePress(port, Qt::LeftButton, Qt::NoModifier, QPoint(120, 100));
    QMouseEvent move(QEvent::MouseMove, QPoint(80, 80), port->mapToGlobal(QPoint(80, 80)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(port, &move);
    QTest::mouseRelease(port, Qt::LeftButton, Qt::NoModifier, QPoint(80, 80));
    EXPECT_EQ(fc->adapter()->getViewRect(false).topLeft(), start + QPoint(20, 20));
}

} // namespace

namespace {

// A photo turned a quarter right, mirrored and cropped through the editor's screens, then saved
// over its file, against ImageMagick doing the same to the same file: the editor's pixels are as
// close to the exact result (ImageMagick's pixels before they are written) as ImageMagick's own
// file is, for a camera picture of 12 megapixels (whose height is no whole number of blocks, so
// the turn cannot stay in the compressed blocks everywhere) and for a smaller one (where it can).
TEST_F(EditorUiTest, APhotoTurnedMirroredCroppedAndSavedIsAsExactAsImageMagicks)
{
    struct Case { int w, h; } cases[] = {{2048, 1536}, {4000, 3000}};
    for (const Case &pc : cases) {
        SCOPED_TRACE(pc.w);
        const int W = pc.w, H = pc.h;
        const QString pic = cameraJpeg(sandbox.path(QString("/camera%1.ppm").arg(W)), sandbox.path(QString("/camera%1.jpg").arg(W)),
                                       W, H, 90, [](int x, int y) { return ((x / 7) ^ (y / 5)) & 1 ? 180 : 60; });
        ASSERT_FALSE(pic.isEmpty());
        const QString orig = sandbox.path(QString("/orig%1.jpg").arg(W));
        ASSERT_TRUE(QFile::copy(pic, orig));

        BZ_ImageEditor_MainFrame frame(pic, 0, 0, 0);
        frame.show();
        settle();
        BZ_ImageEditor_Controller *fc = frame.controller();
        turnAndApply(frame, {"Dialog_CW_90", "Dialog_Hor"});
        const QRect r = cropAndApply(frame);
        ASSERT_GT(r.width(), 50);
        if (fc->isModified()) {
            ASSERT_EQ(frame.softKeys()->saveImage(), 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { settle(); return decodePicture(pic).w == r.width(); }, 120000));

        const QStringList ops = {orig, "-rotate", "90", "-flop", "-crop",
                                 QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y()), "+repage"};
        const QString exact = sandbox.path(QString("/exact%1.ppm").arg(W)), written = sandbox.path(QString("/im%1.jpg").arg(W));
        ASSERT_TRUE(runTool("convert", QStringList(ops) << exact));
        ASSERT_TRUE(runTool("convert", QStringList(ops) << written));
        const Rgb got = decodePicture(pic), want = decodePicture(exact), theirs = decodePicture(written);
        ASSERT_EQ(got.w, want.w);
        ASSERT_EQ(got.h, want.h);
        ASSERT_EQ(theirs.px.size(), want.px.size());
        const double ours = psnr(got.px.data(), want.px.data(), got.px.size()),
                     im = psnr(theirs.px.data(), want.px.data(), want.px.size());
        EXPECT_GT(ours, im - 0.5) << "the editor's file against the exact pixels: " << ours << " dB, ImageMagick's " << im;
        RecordProperty("psnr_" + std::to_string(W), std::to_string(ours));
    }
}

} // namespace
