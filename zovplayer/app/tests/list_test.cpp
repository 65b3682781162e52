// The file list, the rename screen and the details screen over package trees made in the test's
// phone root, headless on the offscreen platform; the program itself browses and opens a package
// by keypad.
#include "fixtures.h"
#include "napi.h"
#include "programdriver.h"
#include "q3buttongroup.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "uiscript.h"
#include "wait.h"
#include "zapplication.h"
#include "zovdetail.h"
#include "zovhost.h"
#include "zovdownloadscreen.h"
#include "zovlistscreen.h"
#include "zovnavigation.h"
#include "zovplaymainwidget.h"
#include "zovplaywidget.h"
#include "zovrename.h"
#include "qbitblt.h"
#include "zmessagebox.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QBitmap>
#include <QLabel>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

using zovw::Bytes;

namespace {

const char kTop[] = "/kelvolocal/download/qarnel/";
const char kDownload[] = "/kelvolocal/download/qarnel/MyTavro/";

// A package file's metadata with optional category, completeness and descriptive fields.
struct PackageSpec {
    QString title = QStringLiteral("dance");
    QString category;          // null: no element
    bool partial = false;
    QString extra;             // more metadata elements
};

PackageSpec pkg(const char *title, const char *category = nullptr, bool partial = false)
{
    PackageSpec s;
    s.title = QString::fromLatin1(title);
    s.category = category ? QString::fromLatin1(category) : QString();
    s.partial = partial;
    return s;
}

QByteArray packageBytes(const PackageSpec &spec)
{
    const Bytes movie = movingSquareMovie(4);
    QString meta = metadataFor(spec.title, movie);
    if (spec.partial)
        meta.replace(QStringLiteral("<curlen>%1</curlen>").arg(movie.size()), QStringLiteral("<curlen>10</curlen>"));
    QString more = spec.extra;
    if (!spec.category.isNull())
        more += "<category>" + spec.category + "</category>";
    meta.replace("</animation>", more + "</animation>");
    return packageFile(meta, spec.partial ? Bytes(movie.begin(), movie.begin() + 10) : movie);
}

// An icon as drawn for the phone: a coloured square on a white ground.
QImage solidIcon(QRgb colour)
{
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter(&img).fillRect(3, 3, 10, 10, QColor(colour));
    return img;
}

class ZovList : public SandboxedTest {
protected:
    void SetUp() override
    {
        ZovResetState();
        ZovStorageReset();
        UiScript::clear();
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\napn=qrtnwap\nresult=pending\n");
        NAPI_Reset();
    }
    void TearDown() override
    {
        delete ZovListMainWidget::existingInstance();
        delete ZovPlayMainWidget::existingInstance();
        delete ZovDownLWidget::existingInstance();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UiScript::clear();
    }
    QString put(const QString &phonePath, const PackageSpec &spec = PackageSpec())
    {
        return sandbox.writeFile(phonePath, packageBytes(spec));
    }
    void mkdir(const QString &phonePath) { QDir().mkpath(sandbox.path(phonePath)); }
    // Icons as the phone ships them: type i a solid colour, the download mark a black corner.
    void writeIcons()
    {
        mkdir("/usr/data_resource/preloadapps/qtapps/zovplayer/icon");
        const QString folder = sandbox.path("/usr/data_resource/preloadapps/qtapps/zovplayer/icon/");
        for (int i = 0; i <= 10; ++i)
            solidIcon(qRgb(20 * i, 100, 200)).save(folder + QString("zov_type_%1.png").arg(i));
        solidIcon(qRgb(250, 250, 0)).save(folder + "zov_type_folder.png");
        QImage mark(16, 16, QImage::Format_ARGB32);
        mark.fill(Qt::transparent);
        QPainter(&mark).fillRect(0, 0, 6, 6, Qt::black);
        mark.save(folder + "zov_type_downpartion.png");
    }
    void writeStructure(const QString &text)
    {
        sandbox.writeFile("/usr/data_resource/qarnel/kelvo_qarnelstruct.cfg", text.toUtf8());
    }
    // Shows the list as the player does (event 1020) and returns it.
    ZovListMainWidget *showList()
    {
        ZovShowList();
        QApplication::processEvents();
        ZovListMainWidget *screen = ZovListMainWidget::existingInstance();
        EXPECT_TRUE(screen);
        return screen;
    }
    static QStringList labels(ZovListWidget *list)
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    static void select(ZovListWidget *list, const QString &label)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == label) {
                list->setCurrentItem(list->topLevelItem(i));
                list->topLevelItem(i)->setSelected(true);
                return;
            }
        ADD_FAILURE() << "no row " << label.toStdString();
    }
    static QImage iconOf(ZovListWidget *list, const QString &label)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == label) {
                const QIcon icon = list->topLevelItem(i)->icon(0);
                return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
            }
        return QImage();
    }
    static QImage image(const QPixmap &p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }
    static bool shownContains(const QString &text)
    {
        for (const QString &line : UiScript::shown())
            if (line.contains(text))
                return true;
        return false;
    }
};

TEST_F(ZovList, FirstShowingOpensTheDownloadFolderAndBackLeadsToTheTopLevel)
{
    writeStructure("[TOPLEVEL]\nsub_num = 3\nsub1 = /Cartoon\nsub2 = /Missing\nsub3 = //BRIX_PRELOAD:/mms_card\n"
                   "[/Cartoon]\nres_str = TXT_RID_CARTOON\ndis_str = Cartoons\n"
                   "[/Missing]\ndis_str = Nowhere\n"
                   "[//BRIX_PRELOAD:/mms_card]\ndis_str = Preloaded\n");
    mkdir(QString(kTop) + "Cartoon");
    mkdir("/usr/data_resource/mms_card/Sets");
    put(QString(kDownload) + "dance.zov");
    put(QString(kTop) + "top.zov", pkg("top"));
    sandbox.writeFile("/mmc/mmca1/card.txt", "x");

    ZovListMainWidget *screen = showList();
    ZovListWidget *list = screen->list();
    EXPECT_EQ(labels(list), QStringList({"dance.zov"}));
    EXPECT_EQ(screen->rightKey()->text(), ZPushButton::cstResourceText("CST_Back"));
    EXPECT_FALSE(list->isTopLevel());
    EXPECT_TRUE(screen->openKey()->isEnabled());
    EXPECT_EQ(list->selectedPath(), sandbox.path(QString(kDownload) + "dance.zov")) << "first row selected";
    EXPECT_EQ(ZApplication::mouseMode(list->viewport()), 1) << "the list's viewport takes the pointer in mode 1";

    // Back: the categories that exist, the card, then the top folder's own content; a category's
    // folder is not listed a second time, the download folder is.
    QTest::mouseClick(screen->rightKey(), Qt::LeftButton);
    EXPECT_TRUE(list->isTopLevel());
    EXPECT_EQ(labels(list), QStringList({"Cartoons", "Preloaded", "TransTavro", "MyTavro", "top.zov"}));
    EXPECT_EQ(screen->rightKey()->text(), ZPushButton::cstResourceText("CST_Exit"));

    // Into the preloaded card content: its own categories; Back returns.
    select(list, "Preloaded");
    screen->slotOpenItem(list->selectedPath());
    EXPECT_EQ(list->folders().last(), sandbox.path("/usr/data_resource/mms_card/"));
    EXPECT_EQ(screen->rightKey()->text(), ZPushButton::cstResourceText("CST_Back"));
    screen->rightKey()->click();
    EXPECT_TRUE(list->isTopLevel());

    // A card message at the top level refreshes the card entry; inside a folder nothing changes.
    QFile::remove(sandbox.path("/mmc/mmca1/card.txt"));
    screen->reload();
    EXPECT_FALSE(labels(list).contains("TransTavro"));
    select(list, "MyTavro");
    screen->slotOpenItem(list->selectedPath());
    EXPECT_EQ(labels(list), QStringList({"dance.zov"}));
}

TEST_F(ZovList, StructureFilesThatSayTooMuchOrNothing)
{
    mkdir(QString(kTop) + "Cartoon");
    const struct {
        const char *text;
        QStringList rows;
    } cases[] = {
        {"", {"Cartoon"}},
        {"[TOPLEVEL]\nsub_num = 4000000000\nsub1 = /Cartoon\n[/Cartoon]\ndis_str = C\n", {"Cartoon"}},
        {"[TOPLEVEL]\nsub_num = 2000000000\nsub1 = /Cartoon\n[/Cartoon]\ndis_str = C\n", {"C"}},
        {"[TOPLEVEL]\nsub_num = -3\nsub1 = /Cartoon\n", {"Cartoon"}},
        {"[TOPLEVEL]\nsub_num = 1\nsub1 =\n", {"Cartoon"}},
    };
    for (const auto &c : cases) {
        writeStructure(QString::fromLatin1(c.text));
        ZovListMainWidget *screen = showList();
        EXPECT_EQ(labels(screen->list()), c.rows) << c.text;
        delete screen;
    }
}

TEST_F(ZovList, RowsKeepTheirOrderIconsAndOnlyPackages)
{
    writeIcons();
    const QString dl(kDownload);
    for (const char *d : {"a", "b", "c"})
        mkdir(dl + d);
    put(dl + "y.zov", pkg("y", "3"));
    put(dl + "x.zov", pkg("x", "3", true));
    put(dl + "eleven.zov", pkg("e", "11"));
    put(dl + "none.zov", pkg("n"));
    sandbox.writeFile(dl + "junk.zov", "not a package");
    sandbox.writeFile(dl + "notes.txt", "text");

    ZovListMainWidget *screen = showList();
    ZovListWidget *list = screen->list();
    EXPECT_EQ(labels(list), QStringList({"c", "b", "a", "eleven.zov", "none.zov", "x.zov", "y.zov"}));

    EXPECT_EQ(iconOf(list, "y.zov"), image(list->typeIcon(3)));
    EXPECT_EQ(iconOf(list, "x.zov"), image(list->partialIcon(3)));
    EXPECT_EQ(iconOf(list, "eleven.zov"), image(list->typeIcon(0)));
    EXPECT_EQ(iconOf(list, "none.zov"), image(list->typeIcon(0)));
    EXPECT_EQ(iconOf(list, "a"), image(list->folderIcon()));
    // The partial icon is the type icon with the download mark over its corner.
    const QImage partial = image(list->partialIcon(3));
    EXPECT_EQ(QColor(partial.pixel(1, 1)), QColor(Qt::black));
    EXPECT_EQ(partial.pixel(12, 12), image(list->typeIcon(3)).pixel(12, 12));
    EXPECT_EQ(qAlpha(partial.pixel(15, 15)), 0) << "the ground around the picture is masked";

    // Eight rows fill the view; Right and Left page by seven, stopping at the ends.
    EXPECT_EQ(list->visualItemRect(list->topLevelItem(0)).height(), list->height() / 8);
    select(list, "c");
    QTest::keyClick(list, Qt::Key_Right);
    EXPECT_EQ(list->selectedRow()->text(0), "y.zov");
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->selectedRow()->text(0), "c");
    QTest::keyClick(list, Qt::Key_Left);
    EXPECT_EQ(list->selectedRow()->text(0), "c");

    QImage shot = screen->grab().toImage();
    saveScreenshot(shot, "zovplayer_list");
    EXPECT_TRUE(ProgramDriver::notBlank(shot));
}

TEST_F(ZovList, MenuOpenDeleteAndProperties)
{
    const QString dl(kDownload);
    mkdir(dl + "folder");
    const QString done = put(dl + "done.zov", pkg("done", "3"));
    const QString part = put(dl + "part.zov", pkg("part", "3", true));
    ZovListMainWidget *screen = showList();
    ZovListWidget *list = screen->list();

    // A folder row: only Open; Delete does nothing.
    select(list, "folder");
    emit screen->menu()->aboutToShow();
    EXPECT_TRUE(screen->menu()->isItemEnabled(ZovListMainWidget::ItemOpen));
    for (int id : {1, 2, 3})
        EXPECT_FALSE(screen->menu()->isItemEnabled(id)) << id;
    screen->slotSelectMenu(ZovListMainWidget::ItemDelete);
    EXPECT_TRUE(QFileInfo(sandbox.path(dl + "folder")).isDir());
    select(list, "done.zov");
    emit screen->menu()->aboutToShow();
    for (int id : {0, 1, 2, 3})
        EXPECT_TRUE(screen->menu()->isItemEnabled(id)) << id;

    // Delete asks; Cancel keeps the file, Ok removes it and its row.
    UiScript::push(1);
    screen->slotSelectMenu(ZovListMainWidget::ItemDelete);
    EXPECT_TRUE(shownContains("Are you sure to delete?"));
    EXPECT_TRUE(QFileInfo::exists(done));
    UiScript::push(0);
    screen->slotSelectMenu(ZovListMainWidget::ItemDelete);
    EXPECT_FALSE(QFileInfo::exists(done));
    EXPECT_FALSE(labels(list).contains("done.zov"));

    // Properties of a partial package offers the download.
    select(list, "part.zov");
    UiScript::push(0);
    screen->slotSelectMenu(ZovListMainWidget::ItemProperties);
    EXPECT_TRUE(shownContains("Unfinished file can not view properties,keep donwnload?"));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenDownload));
    EXPECT_FALSE(screen->needsReload());
    QApplication::processEvents();
    ASSERT_TRUE(ZovDownLWidget::existingInstance());
    EXPECT_EQ(ZovDownLWidget::existingInstance()->requestedPath(), part);

    // Back on the list (the download screen goes); a package that vanished: message and row gone.
    screen = showList();
    EXPECT_EQ(ZovDownLWidget::existingInstance(), nullptr);
    const QString gone = put(dl + "gone.zov", pkg("gone"));
    screen->list()->reload(true);
    select(screen->list(), "gone.zov");
    QFile::remove(gone);
    UiScript::clear();
    screen->slotSelectMenu(ZovListMainWidget::ItemProperties);
    EXPECT_TRUE(shownContains("File does not exits!"));
    EXPECT_TRUE(labels(screen->list()).contains("gone.zov")) << "Properties keeps the row";
    screen->openKey()->click();
    EXPECT_FALSE(labels(screen->list()).contains("gone.zov")) << "Open removes it";

    // Opening a partial package: Cancel stays, Ok starts its download with the phone as store.
    select(screen->list(), "part.zov");
    UiScript::push(1);
    screen->openKey()->click();
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    ZovStorageSetChoice(ZovStorageCard);
    UiScript::push(0);
    screen->openKey()->click();
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenDownload));
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStoragePhone));
}

TEST_F(ZovList, EnterPlaysACompletePackage)
{
    const QString done = put(QString(kDownload) + "done.zov", pkg("done"));
    ZovListMainWidget *screen = showList();
    QTest::keyClick(screen->list(), Qt::Key_Return);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenPlay));
    EXPECT_FALSE(screen->isVisible());
    EXPECT_FALSE(screen->needsReload());
    ASSERT_TRUE(ZovPlayMainWidget::existingInstance());
    EXPECT_TRUE(ZovPlayMainWidget::existingInstance()->playWidget()->instance());
}

// ---------------------------------------------------------------------------------------------

TEST_F(ZovList, RenameNamesAndOutcomes)
{
    const QString dl(kDownload);
    const QString dance = put(dl + "dance.zov");
    put(dl + "tango.zov", pkg("tango"));
    ZovListMainWidget *screen = showList();
    select(screen->list(), "dance.zov");
    screen->slotSelectMenu(ZovListMainWidget::ItemRename);
    ZovRenameMainWidget *rename = screen->renameScreen();
    ASSERT_TRUE(rename);
    EXPECT_TRUE(rename->isVisible());
    EXPECT_FALSE(screen->isVisible());
    EXPECT_EQ(rename->editor()->text(), "dance");
    // The editor's title stands before its one line, the name starting right after it.
    const auto *title = rename->editor()->findChild<QLabel *>("title");
    ASSERT_TRUE(title);
    EXPECT_TRUE(title->isVisible());
    EXPECT_EQ(title->text(), "Name: ");
    const QRect line = rename->editor()->viewport()->geometry();
    EXPECT_LE(title->geometry().right(), line.left());
    EXPECT_TRUE(line.contains(line.left() + 1, title->geometry().center().y()));
    QImage shot = rename->grab().toImage();
    saveScreenshot(shot, "zovplayer_rename");
    EXPECT_TRUE(ProgramDriver::notBlank(shot));

    const struct {
        QString name;
        const char *message;
        bool renamed;
    } cases[] = {
        {"", "Rename failed.", false},
        {".hidden", "Rename failed.", false},
        {"..", "Rename failed.", false},
        {"../../escape", "Rename failed.", false},
        {"tango", "tango.zov already exists.Use a different fileName!", false},
    };
    for (const auto &c : cases) {
        UiScript::clear();
        rename->editor()->setPlainText(c.name);
        rename->done();
        EXPECT_TRUE(shownContains(c.message)) << c.name.toStdString() << UiScript::shown().join("|").toStdString();
        EXPECT_TRUE(QFileInfo::exists(dance)) << c.name.toStdString();
        EXPECT_TRUE(rename->isVisible()) << c.name.toStdString();
    }
    EXPECT_TRUE(screen->needsReload()) << "an attempt marks the list";

    rename->editor()->setPlainText("salsa");
    rename->done();
    EXPECT_TRUE(shownContains("Rename successed."));
    EXPECT_FALSE(QFileInfo::exists(dance));
    EXPECT_TRUE(QFileInfo(sandbox.path(dl + "salsa.zov")).isFile());
    EXPECT_FALSE(rename->isVisible());
    QApplication::processEvents();
    EXPECT_TRUE(labels(screen->list()).contains("salsa.zov")) << "the list is read again";

    // The old file vanished meanwhile.
    select(screen->list(), "salsa.zov");
    screen->slotSelectMenu(ZovListMainWidget::ItemRename);
    QFile::remove(sandbox.path(dl + "salsa.zov"));
    rename->editor()->setPlainText("rumba");
    UiScript::clear();
    rename->done();
    EXPECT_TRUE(shownContains("salsa.zov don't already exists!"));

    // Back without an attempt returns to the list as it was.
    screen->setNeedsReload(false);
    rename->back();
    QApplication::processEvents();
    EXPECT_TRUE(screen->isVisible());
    EXPECT_TRUE(labels(screen->list()).contains("salsa.zov")) << "not read again";
}

TEST_F(ZovList, RenameEditorRefusesForbiddenCharactersAndTheThirtyThird)
{
    ZovRenameWidget editor(nullptr);
    editor.setPath(sandbox.path("/x/a.zov"));
    editor.setPlainText(QString());
    QTest::keyClicks(&editor, "ab?*/<>:\"\\cd");
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(editor.text(), "abcd");
    EXPECT_EQ(editor.numLines(), 1);
    // Set or pasted text loses the same characters (a backslash never reaches the name).
    editor.setPlainText("a\\b/c");
    EXPECT_EQ(editor.text(), "abc");
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText("d\n:e\nf");
    EXPECT_EQ(editor.text(), "abcdef") << "line breaks go, the name stays one line";
    EXPECT_EQ(editor.numLines(), 1);
    editor.setPlainText("abcd");
    QTest::keyClick(&editor, Qt::Key_Home);
    QTest::keyClicks(&editor, QString(40, QChar('z')));
    EXPECT_EQ(editor.text(), QString(28, QChar('z')) + "abcd") << "the 33rd character is refused where it is typed";
    // A forbidden character typed or pasted into a full name is taken out before the limit is
    // applied: it never pushes a kept character off the end.
    const QString full = QString(28, QChar('z')) + "abcd";
    editor.moveCursor(QTextCursor::Start);
    QTest::keyClicks(&editor, "/");
    EXPECT_EQ(editor.text(), full) << "typed mid-text";
    editor.setPlainText(full.left(30));
    editor.moveCursor(QTextCursor::End);
    editor.insertPlainText(":?\ncd");
    EXPECT_EQ(editor.text(), full) << "pasted at the end";
    // The title is the editor's own, before its one line.
    EXPECT_EQ(editor.title(), "Name: ");
    EXPECT_EQ(editor.titlePosition(), int(ZMultiLineEdit::TitleLeft));
    EXPECT_EQ(editor.maxLineLength(), 1);
    EXPECT_EQ(editor.folder(), sandbox.path("/x/"));
    // Paths without a folder leave everything as it was.
    editor.setPath("plain.zov");
    EXPECT_EQ(editor.baseName(), "a");
}

// Qt 2's bitBlt as the list's partial icons use it: a rectangle of the source lands at the point,
// the source's mask keeps the destination where it is clear (unless ignored), raster operations
// combine the pixels, and a device copied onto itself moves the rectangle as it was.
TEST_F(ZovList, BitBltCopiesRectanglesThroughMasksAndRasterOps)
{
    const QRgb ground = qRgb(0, 0, 255), paint = qRgb(0, 255, 0);
    QPixmap source(4, 4);
    source.fill(QColor(paint));
    QPixmap masked = source;
    QBitmap mask(4, 4);
    mask.fill(Qt::color1);
    {
        QPainter p(&mask);
        p.fillRect(0, 0, 2, 4, Qt::color0);   // left half clear
    }
    masked.setMask(mask);

    const struct {
        const char *what;
        const QPixmap *src;
        int sx, sy, sw, sh;
        RasterOp rop;
        QRgb inside;     // what the touched pixels become
        QRect touched;   // in the destination; the point is (2, 2)
    } cases[] = {
        {"copy", &source, 0, 0, -1, -1, CopyROP, paint, QRect(2, 2, 4, 4)},
        {"copy of a part to its edge", &source, 1, 2, -1, -1, CopyROP, paint, QRect(2, 2, 3, 2)},
        {"copy of a part", &source, 1, 1, 2, 1, CopyROP, paint, QRect(2, 2, 2, 1)},
        {"masked copy", &masked, 0, 0, -1, -1, CopyROP, paint, QRect(4, 2, 2, 4)},
        {"xor", &source, 0, 0, -1, -1, XorROP, qRgb(0, 255, 255), QRect(2, 2, 4, 4)},
        {"masked and", &masked, 0, 0, -1, -1, AndROP, qRgb(0, 0, 0), QRect(4, 2, 2, 4)},
        {"nothing", &source, 0, 0, -1, -1, NopROP, ground, QRect()},
        {"outside the source", &source, 4, 4, -1, -1, CopyROP, ground, QRect()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QPixmap dst(8, 8);
        dst.fill(QColor(ground));
        bitBlt(&dst, 2, 2, c.src, c.sx, c.sy, c.sw, c.sh, c.rop);
        const QImage out = dst.toImage();
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const QRgb want = c.touched.contains(x, y) ? c.inside : ground;
                EXPECT_EQ(out.pixel(x, y) & 0xffffff, want & 0xffffff) << x << "," << y;
            }
        }
    }
    // The mask ignored: the clear half is copied too.
    QImage over(8, 8, QImage::Format_ARGB32);
    over.fill(ground);
    bitBlt(&over, 0, 0, &masked, 0, 0, -1, -1, CopyROP, true);
    EXPECT_NE(over.pixel(0, 0), ground);
    EXPECT_EQ(over.pixel(3, 3), paint);

    // A device onto itself: the columns 2..5 move left by two as they were before the copy.
    QImage strip(8, 1, QImage::Format_RGB32);
    for (int x = 0; x < 8; ++x)
        strip.setPixel(x, 0, qRgb(x * 30, 0, 0));
    bitBlt(&strip, 0, 0, &strip, 2, 0, 4, 1);
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(qRed(strip.pixel(x, 0)), (x + 2) * 30) << x;
    EXPECT_EQ(qRed(strip.pixel(6, 0)), 180);
}

// The platform editor's title in both places and its line limit, which the rename editor sets to one.
TEST_F(ZovList, EditorTitleAndLineLimit)
{
    ZMultiLineEdit edit(nullptr);
    edit.resize(200, 120);
    edit.setTitle("Title");
    const auto *title = edit.findChild<QLabel *>("title");
    ASSERT_TRUE(title);
    for (int position : {int(ZMultiLineEdit::TitleTop), int(ZMultiLineEdit::TitleLeft)}) {
        edit.setTitlePosition(position);
        const QRect text = edit.viewport()->geometry();
        if (position == ZMultiLineEdit::TitleTop)
            EXPECT_LE(title->geometry().bottom(), text.top());
        else
            EXPECT_LE(title->geometry().right(), text.left());
        EXPECT_FALSE(title->geometry().intersects(text)) << position;
    }
    edit.setTitle(QString());
    EXPECT_EQ(edit.viewport()->geometry().left(), edit.frameWidth()) << "no title, no room kept";

    edit.setMaxLineLength(2);
    edit.setFocus();
    QTest::keyClicks(&edit, "a");
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, "b");
    EXPECT_EQ(edit.text(), "a\nb");
    edit.setPlainText("1\n2\n3\n4");
    EXPECT_EQ(edit.text(), "1\n234") << "lines past the last one join it";
    edit.setMaxLineLength(0);
    edit.setPlainText("1\n2\n3");
    EXPECT_EQ(edit.numLines(), 3);
}

TEST_F(ZovList, RenameNeverReplacesAFileThatAppearedMeanwhile)
{
    const QString a = sandbox.writeFile("/r/a.zov", "A"), b = sandbox.writeFile("/r/b.zov", "B");
    EXPECT_EQ(ZovRenameNoReplace(a, b), EEXIST);
    QFile fb(b);
    ASSERT_TRUE(fb.open(QIODevice::ReadOnly));
    EXPECT_EQ(fb.readAll(), QByteArray("B"));
    EXPECT_EQ(ZovRenameNoReplace(a, sandbox.path("/r/c.zov")), 0);
    EXPECT_FALSE(QFileInfo::exists(a));
}

// ---------------------------------------------------------------------------------------------

TEST_F(ZovList, DetailsShowTheMetadata)
{
    const struct {
        const char *category;  // null: no element
        const char *extra;
        const char *type, *size, *date;
    } cases[] = {
        {nullptr, "<size>999</size><date>2026-12-14</date><time>10:20</time>", "Screensaver", "999Byte",
         "2026-12-14 10:20"},
        {"3", "<size>1000</size><date>2026-12-14</date>", "Game", "1K", ""},
        {"9", "<size>1999</size>", "Education", "1K", ""},
        {"12", "<size>12345</size><time>10:20</time>", "", "12K", ""},
    };
    for (const auto &c : cases) {
        const QString title = "A rather long title that wraps over more than one line of the screen";
        QString meta = "<animation><title>" + title + "</title><author>tester</author><company>Acme</company>" +
                       QString::fromLatin1(c.extra);
        if (c.category)
            meta += QStringLiteral("<category>%1</category>").arg(c.category);
        meta += "</animation>";
        const QString path = sandbox.writeFile("/d/p.zov", packageFile(meta, movingSquareMovie(2)));

        MD_ViewDetail detail(nullptr);
        detail.showPath(path);
        EXPECT_TRUE(detail.isVisible());
        EXPECT_EQ(detail.titleText(), title);
        EXPECT_EQ(detail.typeText(), c.type) << c.extra;
        EXPECT_EQ(detail.authorText(), "tester");
        EXPECT_EQ(detail.providerText(), "Acme");
        EXPECT_EQ(detail.dateText(), c.date) << c.extra;
        if (c.category && QByteArray(c.category) == "3") {
            QImage shot = detail.grab().toImage();
            saveScreenshot(shot, "zovplayer_details");
            EXPECT_TRUE(ProgramDriver::notBlank(shot));
        }
    }
    const struct {
        const char *in, *out;
    } sizes[] = {{"0", "0Byte"}, {"999", "999Byte"}, {"1000", "1K"}, {"1999", "1K"}, {"12345", "12K"}};
    for (const auto &s : sizes)
        EXPECT_EQ(MD_ViewDetail::sizeValueText(s.in), s.out) << s.in;
    for (uint32_t code : {0u, 10u, 12u, 0xffffffffu})
        EXPECT_EQ(MD_ViewDetail::categoryText(code), QString()) << code;
}

TEST_F(ZovList, DetailsOfWhatIsNoPackageBringTheListBack)
{
    MD_ViewDetail detail(nullptr);
    detail.showPath(sandbox.writeFile("/d/junk.zov", "junk"));
    EXPECT_FALSE(detail.isVisible());
    QApplication::processEvents();
    ASSERT_TRUE(ZovListMainWidget::existingInstance());
    EXPECT_TRUE(ZovListMainWidget::existingInstance()->isVisible());
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
}

// The download screen asks once per run where animations go when a card is there; a package
// on the phone downloaded to the card is saved there under its title and leaves the phone.
TEST_F(ZovList, DownloadScreenSaveLocationAndStore)
{
    sandbox.writeFile("/mmc/mmca1/photo.jpg", "x");
    const QString phonePath = put(QString(kDownload) + "song.zov", pkg("song", "3", true));
    UiScript::push(0);   // "Ok" with "Save to SD" as it was checked
    ZovStartDownload(phonePath);
    QApplication::processEvents();
    EXPECT_TRUE(QFileInfo(ZovCardSaveFolder()).isDir()) << "the card folder is made";
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStorageCard));
    ZovDownLWidget *screen = ZovDownLWidget::existingInstance();
    ASSERT_TRUE(screen);
    // The question: one "Ok" under a one-column group of the two places, the card checked.
    ZMessageBox *box = screen->saveDialog();
    ASSERT_TRUE(box);
    auto *places = box->findChild<Q3ButtonGroup *>();
    ASSERT_TRUE(places);
    EXPECT_EQ(places->title(), "Save path setting");
    ASSERT_EQ(places->count(), 2);
    EXPECT_EQ(places->find(0)->text(), "Save to SD");
    EXPECT_EQ(places->find(1)->text(), "Save to phone");
    EXPECT_TRUE(qobject_cast<QRadioButton *>(places->find(1)));
    EXPECT_EQ(places->selectedId(), 0);
    QStringList keys;
    for (QAbstractButton *b : box->findChildren<QAbstractButton *>())
        if (!qobject_cast<QRadioButton *>(b)) keys << b->text();
    EXPECT_EQ(keys, QStringList{"Ok"});
    EXPECT_TRUE(screen->isVisible()) << "the data link is opening";
    ASSERT_TRUE(screen->activeLabel());
    EXPECT_EQ(screen->activeLabel()->maxDots(), 8);

    // The transport ends (nothing more to play): the package moves to the card.
    screen->slotBack(0);
    QApplication::processEvents();
    const QString cardPath = ZovCardSaveFolder() + "song.zov";
    EXPECT_TRUE(QFileInfo(cardPath).isFile());
    EXPECT_FALSE(QFileInfo::exists(phonePath));
    EXPECT_EQ(ZovStorageGetChoice(), int(ZovStoragePhone));
    EXPECT_EQ(ZovState().currentScreen, int(ZovScreenList));
    EXPECT_EQ(ZovDownLWidget::existingInstance(), nullptr) << "the list lets go of the download screen";

    // The second download of the run does not ask again; result 2 leaves the file as it was.
    UiScript::clear();
    QFile before(cardPath);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    ZovStartDownload(cardPath);
    QApplication::processEvents();
    ASSERT_TRUE(ZovDownLWidget::existingInstance());
    EXPECT_EQ(ZovDownLWidget::existingInstance()->saveDialog(), nullptr) << "not asked again";
    ZovDownLWidget::existingInstance()->slotBack(2);
    QFile after(cardPath);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes);
}

// ---------------------------------------------------------------------------------------------

QString programPath() { return QCoreApplication::applicationDirPath() + "/zovplayer"; }

// The program as a user meets it: the list of the download folder, Back to the top level, into the
// folder again and a package opened with the joystick plays; Exit at the top level ends the player.
// The sample package plays: its red square (at least half of 60x60 pixels) is on the screen.
static bool playsTheRedSample(ProgramDriver &drv)
{
    drv.shot("play");
    const QImage rgb = drv.lastShot().convertToFormat(QImage::Format_RGB32);
    int red = 0;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
        }
    return red > 60 * 60 / 2;
}

TEST_F(ZovList, ProgramBrowsesAndOpensByKeypad)
{
    put(QString(kDownload) + "dance.zov", pkg("dance"));
    put(QString(kTop) + "top.zov", pkg("top"));
    ProgramDriver drv("zovplayer", programPath(), sandbox.root());
    ASSERT_TRUE(drv.start()) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("list", ZPushButton::cstResourceText("CST_Back"))) << drv.log().toStdString();
    EXPECT_TRUE(ProgramDriver::notBlank(drv.lastShot()));
    EXPECT_TRUE(drv.shot("list").contains("Mobile Animation"));
    EXPECT_EQ(drv.click(ZPushButton::cstResourceText("CST_Back")), "ok");
    ASSERT_TRUE(drv.waitForText("top", ZPushButton::cstResourceText("CST_Exit")));
    // MyTavro is the first row: Return opens it, then the package in it.
    EXPECT_EQ(drv.key(Qt::Key_Return), "ok");
    ASSERT_TRUE(drv.waitForText("folder", ZPushButton::cstResourceText("CST_Back")));
    EXPECT_EQ(drv.key(Qt::Key_Return), "ok");
    EXPECT_TRUE(waitUntil([&] { return playsTheRedSample(drv); }, SUITE_WAIT_MS, 200)) << drv.log().toStdString();
    // Back from the play screen returns to the folder; Back and Exit end the player.
    EXPECT_EQ(drv.click(ZPushButton::cstResourceText("CST_Back")), "ok");
    ASSERT_TRUE(drv.waitForText("again", "Mobile Animation"));
    EXPECT_EQ(drv.click(ZPushButton::cstResourceText("CST_Back")), "ok");
    ASSERT_TRUE(drv.waitForText("top2", ZPushButton::cstResourceText("CST_Exit")));
    drv.click(ZPushButton::cstResourceText("CST_Exit"));
    EXPECT_TRUE(waitUntil([&] { return !drv.running(); })) << drv.log().toStdString();
}

// Metadata nested 130,000 levels deep, as a hostile descriptor or package brings it.
QString deepNesting()
{
    const int depth = 130000;
    QString text;
    text.reserve(depth * 7);
    for (int i = 0; i < depth; ++i)
        text += "<d>";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    return text;
}

// A package with deeply nested metadata left in the animation folder, and a descriptor nested as
// deep: the player starts, lists it beside the others and saves the descriptor's package. Reading
// either used to overflow the stack at every start.
TEST_F(ZovList, DeeplyNestedMetadataNeitherStopsTheListNorTheDownload)
{
    PackageSpec deep = pkg("deep");
    deep.extra = deepNesting();
    put(QString(kDownload) + "deep.zov", deep);
    put(QString(kDownload) + "dance.zov", pkg("dance"));
    {
        ProgramDriver drv("zovplayer", programPath(), sandbox.root());
        ASSERT_TRUE(drv.start()) << drv.log().toStdString();
        ASSERT_TRUE(drv.waitForText("list", "Mobile Animation")) << drv.log().toStdString();
        // The first row, the other package, opens and plays: the list was read past the deep one.
        EXPECT_EQ(drv.key(Qt::Key_Return), "ok");
        EXPECT_TRUE(waitUntil([&] { return playsTheRedSample(drv); }, SUITE_WAIT_MS, 200)) << drv.log().toStdString();
        EXPECT_TRUE(drv.running()) << drv.log().toStdString();
    }

    const QString descriptor = sandbox.writeFile(
        "/tmp/deep.dd", ("<animation><title>nested</title><zovurl>http://127.0.0.1/a.zov</zovurl><size>100</size>" +
                         deepNesting() + "</animation>")
                            .toUtf8());
    ProgramDriver drv("zovplayer", programPath(), sandbox.root());
    ASSERT_TRUE(drv.start({"-w", descriptor})) << drv.log().toStdString();
    const QString saved = sandbox.path(QString(kDownload) + "nested.zov");
    EXPECT_TRUE(waitUntil([&] { return QFileInfo(saved).size() > 130000 * 7; })) << drv.log().toStdString();
    drv.shot("download");
    EXPECT_TRUE(drv.running()) << drv.log().toStdString();
    ZovPackage *p = ZovLoadPackageFile(saved);
    ASSERT_TRUE(p);
    EXPECT_EQ(ZovPackageDownloadState(p), 2) << "a partial package waiting for its download";
    ZovPackageFree(p);
}

} // namespace

namespace {

// Plays the user at the save-location question: picks a place in the group before the box's
// "Ok" is taken.
class PlaceChooser : public QObject {
public:
    explicit PlaceChooser(int id) : m_id(id) { qApp->installEventFilter(this); }
    ~PlaceChooser() override { qApp->removeEventFilter(this); }
    int seen = 0;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::ChildAdded && qobject_cast<ZMessageBox *>(o)) {
            if (auto *g = qobject_cast<Q3ButtonGroup *>(static_cast<QChildEvent *>(e)->child())) {
                g->setButton(m_id);
                ++seen;
            }
        }
        return false;
    }

private:
    int m_id;
};

}  // namespace

// The place the user checks decides where the download goes; closing the question any other
// way than by "Ok" keeps the phone as it was.
TEST_F(ZovList, SaveLocationQuestionTakesTheCheckedPlace)
{
    sandbox.writeFile("/mmc/mmca1/photo.jpg", "x");
    struct Case { int place; int answer; int choice; bool cardMade; } cases[] = {
        {1, 0, ZovStoragePhone, false},   // "Save to phone", "Ok"
        {0, -1, ZovStoragePhone, false},  // the card checked, but the box closed
        {0, 0, ZovStorageCard, true},     // the card, "Ok"
    };
    int n = 0;
    for (const Case &c : cases) {
        QDir(ZovCardSaveFolder()).removeRecursively();
        ZovStorageSetChoice(ZovStoragePhone);
        ZovState().askSaveLocation = true;
        const QString path = put(QString(kDownload) + "tune" + QString::number(n++) + ".zov", pkg("tune", "3", true));
        PlaceChooser chooser(c.place);
        UiScript::clear();
        UiScript::push(c.answer);
        ZovStartDownload(path);
        QApplication::processEvents();
        EXPECT_EQ(chooser.seen, 1) << c.place << " " << c.answer;
        EXPECT_EQ(ZovStorageGetChoice(), c.choice) << c.place << " " << c.answer;
        EXPECT_EQ(QFileInfo(ZovCardSaveFolder()).isDir(), c.cardMade) << c.place << " " << c.answer;
        ZovDownLWidget *screen = ZovDownLWidget::existingInstance();
        ASSERT_TRUE(screen);
        screen->slotBack(2);
        QApplication::processEvents();
    }
}

namespace {

// A package file cut to its first n bytes.
QByteArray cut(const QByteArray &bytes, int n) { return bytes.left(n); }

// A package header whose lengths are all near 4 GB.
QByteArray hugeCounts()
{
    QByteArray b("ZVP\x01", 4);
    for (uint32_t v : {0xFFFFFFF0u, 0xFFFFFFF0u, 24u, 0xFFFFFFF0u, 24u})
        for (int i = 0; i < 4; ++i)
            b.append(char(v >> (8 * i)));
    return b + QByteArray(64, 'x');
}

QString repeated(const QString &piece, int times)
{
    QString text;
    text.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

} // namespace

// Damaged and hostile packages left in the animation folder: the player starts with the list
// shown, the damaged ones left out (a file that is no loadable package is not listed), packages
// with a huge number of elements or elements never closed listed, and the good package plays.
TEST_F(ZovList, DamagedPackagesInTheFolderNeitherStopNorStallTheStart)
{
    const QByteArray good = packageBytes(pkg("dance"));
    PackageSpec wide = pkg("wide");
    wide.extra = repeated("<e a=\"1\" b=\"2\"/>", 200000);
    PackageSpec unclosed = pkg("unclosed");
    unclosed.extra = repeated("<d>", 130000);
    // In name order, as the list shows them.
    struct Case { const char *file; QByteArray bytes; bool listed; };
    const Case cases[] = {
        {"dance.zov", good, true},
        {"cutheader.zov", cut(good, 12), false},
        {"cutmetadata.zov", cut(good, 24 + 40), false},
        {"counts.zov", hugeCounts(), false},
        {"garbage.zov", QByteArray(5000, '\xA5'), false},
        {"unclosed.zov", packageBytes(unclosed), true},   // the reader closes what the end leaves open
        {"wide.zov", packageBytes(wide), true},
    };
    for (const Case &c : cases)
        sandbox.writeFile(QString(kDownload) + c.file, c.bytes);
    // Larger than any package the engine takes: refused by its size, never read.
    {
        QFile huge(sandbox.path(QString(kDownload) + "huge.zov"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        huge.write(good.left(24));
        ASSERT_TRUE(huge.resize(qint64(ZovImageMaxLength) + 32 * 1024 * 1024));
    }
    // The list as the player shows it: only the loadable packages, in name order.
    {
        QElapsedTimer clock;
        clock.start();
        ZovListMainWidget *screen = showList();
        ASSERT_TRUE(screen);
        QStringList expected;
        for (const Case &c : cases)
            if (c.listed) expected << c.file;
        EXPECT_EQ(labels(screen->list()), expected);
        EXPECT_LT(clock.elapsed(), SUITE_WAIT_MS) << "reading the folder took " << clock.elapsed() << " ms";
        delete screen;
    }
    // The program itself starts on that folder.
    ProgramDriver drv("zovplayer", programPath(), sandbox.root());
    ASSERT_TRUE(drv.start()) << drv.log().toStdString();
    ASSERT_TRUE(drv.waitForText("list", "Mobile Animation")) << drv.log().toStdString();
    // The first row is the good package: it opens and plays.
    EXPECT_EQ(drv.key(Qt::Key_Return), "ok");
    EXPECT_TRUE(waitUntil([&] { return playsTheRedSample(drv); }, SUITE_WAIT_MS, 200)) << drv.log().toStdString();
    EXPECT_TRUE(drv.running()) << drv.log().toStdString();
}
