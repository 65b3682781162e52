// The shell's dialog pieces, headless: the base dialog with its title, soft keys and content that
// scrolls only up and down; the flat list button with its id; the option menus with their posted
// events; the list view of buttons in panels of 12; and the dialogs built on them. Each shown
// dialog is checked by its pixels and saved as a screenshot.
#include "aboutdlg.h"
#include "authdlg.h"
#include "appbutton.h"
#include "exploredlg.h"
#include "histbookdlg.h"
#include "kelvomainwindow.h"
#include "kelvonativemainwindow.h"
#include "promptdialog.h"
#include "applistview.h"
#include "appmenu.h"
#include "bookmarkdlg.h"
#include "kelvobasedialog.h"
#include "shell_services.h"

#include "app_internal.h"
#include "bookmarks.h"
#include "explore.h"
#include "pal_mem.h"
#include "qlistbox.h"
#include "uiscript.h"
#include "url.h"
#include "localfile.h"
#include "qtextview.h"
#include "screenshot.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <thread>

namespace {

class PlainDialog : public KelvoBaseDialog, public DialogLogic {
public:
    PlainDialog(bool input, bool menu) : KelvoBaseDialog(input, menu, nullptr) {}
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &t) override { KelvoBaseDialog::setCaption(t); }
};

// How many pixels of the image differ from its top-left corner's colour, inside a rectangle.
int inkIn(const QImage &img, const QRect &r)
{
    const QRgb bg = img.pixel(r.topLeft());
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); y++)
        for (int x = r.left(); x <= r.right(); x++)
            n += img.pixel(x, y) != bg;
    return n;
}

// What a dialog told with done(bool): how often, and the last answer.
struct DoneSpy {
    int count = 0;
    bool last = false;
    explicit DoneSpy(KelvoBaseDialog *d)
    {
        QObject::connect(d, &KelvoBaseDialog::done, [this](bool a) {
            count++;
            last = a;
        });
    }
};

QImage shot(QWidget *w, const char *name)
{
    w->show();
    QApplication::processEvents();
    saveScreenshot(w, QString::fromLatin1(name));
    return w->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The middle key accepts and the right key rejects, each telling done once and closing; a dialog
// without a menu has a disabled, empty left key. Every Show builds a fresh bar.
TEST(BaseDialog, SoftKeysAcceptRejectAndARebuiltBarOnEveryShow)
{
    for (bool accept : {true, false}) {
        PlainDialog dlg(false, false);
        dlg.setCaption(QStringLiteral("Title"));
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Title"));
        ASSERT_NE(dlg.titleLabel(), nullptr);
        EXPECT_EQ(dlg.titleLabel()->text(), QStringLiteral("Title"));
        auto *label = new QLabel(QStringLiteral("content"), dlg.scrollView()->pane());
        label->move(4, 4);
        const QImage img = shot(&dlg, accept ? "docviewer-basedialog" : "docviewer-basedialog-reject");
        ASSERT_NE(dlg.middleKey(), nullptr);
        EXPECT_FALSE(dlg.leftKey()->isEnabled());
        EXPECT_TRUE(dlg.leftKey()->text().isEmpty());
        EXPECT_EQ(dlg.rightKey()->resourceId(), QStringLiteral("CST_Exit"));
        EXPECT_EQ(dlg.rightKey()->kind(), (int)ZPushButton::CstRight);
        // Title, content and keys all drew something.
        const QRect title(0, 0, dlg.width(), dlg.titleLabel()->height());
        const QRect bar(0, dlg.height() - 30, dlg.width(), 30);
        EXPECT_GT(inkIn(img, title.adjusted(0, 1, 0, -1)), 20);
        EXPECT_GT(inkIn(img, bar.adjusted(0, 1, 0, -1)), 20);
        EXPECT_GT(inkIn(img, QRect(0, title.bottom() + 2, dlg.width(), 30)), 10);
        ZPushButton *first = dlg.middleKey();
        dlg.hide();
        dlg.show();
        QApplication::processEvents();
        EXPECT_NE(dlg.middleKey(), first) << "no fresh bar";
        DoneSpy done(&dlg);
        (accept ? dlg.middleKey() : dlg.rightKey())->click();
        ASSERT_EQ(done.count, 1);
        EXPECT_EQ(done.last, accept);
        EXPECT_FALSE(dlg.isVisible());
        dlg.leftKey()->click(); /* no menu: nothing */
        EXPECT_EQ(done.count, 1);
    }
}

// Enter in a line closes the input widget first and accepts only once the posted event arrives;
// the keyboard-menu key 0x4321 leaves the input widget closed, any other reopens it.
TEST(BaseDialog, EnterAcceptsAfterTheInputWidgetClosed)
{
    PlainDialog dlg(true, false);
    dlg.show();
    QApplication::processEvents();
    EXPECT_TRUE(dlg.inputWidgetShown());
    DoneSpy done(&dlg);
    dlg.editEnterHandler();
    EXPECT_FALSE(dlg.inputWidgetShown());
    EXPECT_EQ(done.count, 0) << "accepted before the posted event";
    QApplication::processEvents();
    ASSERT_EQ(done.count, 1);
    EXPECT_TRUE(done.last);
    dlg.handleKBMenu(0x4321);
    EXPECT_FALSE(dlg.inputWidgetShown());
    dlg.handleKBMenu(1);
    EXPECT_TRUE(dlg.inputWidgetShown());
}

// Placing the dialog, its scroll view or its bar from outside changes nothing; the content never
// scrolls sideways; the OK/Cancel row goes at the end of a box or across a grid's cells.
TEST(BaseDialog, FixedPlacesAndTheButtonRow)
{
    PlainDialog dlg(false, false);
    // Content taller than the view, and a wide line that must not make it scroll sideways.
    auto *box0 = new QVBoxLayout(dlg.scrollView()->pane());
    auto *tall = new QLabel(QString(200, QLatin1Char('w')), dlg.scrollView()->pane());
    tall->setMinimumHeight(900);
    box0->addWidget(tall);
    dlg.show();
    QApplication::processEvents();
    const QRect before = dlg.geometry();
    dlg.setGeometry(QRect(5, 5, 50, 50));
    EXPECT_EQ(dlg.geometry(), before);
    const QRect view = dlg.scrollView()->geometry();
    dlg.scrollView()->setGeometry(1, 2, 3, 4);
    EXPECT_EQ(dlg.scrollView()->geometry(), view);
    dlg.scrollView()->setContentsPos(50, 80);
    EXPECT_EQ(dlg.scrollView()->contentsX(), 0);
    EXPECT_EQ(dlg.scrollView()->contentsY(), 80);

    QWidget host;
    auto *box = new QVBoxLayout(&host);
    box->addWidget(new QLabel(QStringLiteral("x"), &host));
    dlg.addButtonRow(box, &host, Qt::AlignCenter, 0, 0, 0, 0);
    EXPECT_EQ(box->count(), 2);
    auto *ok = host.findChild<QPushButton *>(QStringLiteral("rowOk"));
    auto *cancel = host.findChild<QPushButton *>(QStringLiteral("rowCancel"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_EQ(ok->minimumWidth(), cancel->minimumWidth());
    QWidget gridHost;
    auto *grid = new QGridLayout(&gridHost);
    dlg.addButtonRow(grid, &gridHost, 0, 2, 2, 0, 1);
    int row = -1, col = -1, rows = 0, cols = 0;
    grid->getItemPosition(0, &row, &col, &rows, &cols);
    EXPECT_EQ(row, 2);
    EXPECT_EQ(cols, 2);
    DoneSpy done(&dlg);
    cancel->click();
    ASSERT_EQ(done.count, 1);
    EXPECT_FALSE(done.last);
}

// A button with id 7 reports pressed, released, then clicked, each with 7; an ampersand shows as
// itself when escaped and marks an accelerator otherwise; the focus marker follows the inset.
TEST(ListButton, ReportsItsIdAndEscapesAmpersands)
{
    AppButton b(nullptr, 7, nullptr, true);
    QStringList order;
    QObject::connect(&b, QOverload<int>::of(&AppButton::pressed), [&](int id) { order << QStringLiteral("p%1").arg(id); });
    QObject::connect(&b, QOverload<int>::of(&AppButton::released), [&](int id) { order << QStringLiteral("r%1").arg(id); });
    QObject::connect(&b, QOverload<int>::of(&AppButton::clicked), [&](int id) { order << QStringLiteral("c%1").arg(id); });
    b.resize(80, 20);
    b.show();
    b.click();
    EXPECT_EQ(order, (QStringList{"p7", "r7", "c7"}));
    b.setText(QStringLiteral("A&B"));
    EXPECT_EQ(b.text(), QStringLiteral("A&&B"));
    AppButton plain(nullptr, 1, nullptr, false);
    plain.setText(QStringLiteral("A&B"));
    EXPECT_EQ(plain.text(), QStringLiteral("A&B"));
    b.setFocusInset(4);
    EXPECT_EQ(b.focusRect(), QRect(4, 4, 72, 16));
    b.setFullWidthFocus(true);
    EXPECT_EQ(b.focusRect(), QRect(0, 4, 80, 16));
    EXPECT_EQ(b.style(), AppButtonStyle::normal());
    b.setSelected(true);
    EXPECT_EQ(b.style(), AppButtonStyle::selected());
    // Focused, the marker fills the button below the inset with the highlight colour.
    b.setSelected(false);
    b.setFullWidthFocus(false);
    b.activateWindow();
    b.setFocus();
    QApplication::processEvents();
    if (b.hasFocus()) {
        const QImage img = shot(&b, "docviewer-appbutton-focus");
        const QColor hi = b.palette().color(QPalette::Active, QPalette::Highlight);
        EXPECT_EQ(QColor(img.pixel(6, 18)), hi);
        EXPECT_NE(QColor(img.pixel(1, 1)), hi);
    }
}

// Every item posts its event; the standard menu's items follow the screen; owner items go after
// the separator in their order; the later of two items with one parameter is found; one check.
TEST(OptionMenus, ItemsByScreenOwnerItemsAndChecks)
{
    for (int mode = 0; mode < 4; mode++) {
        KelvoNativeMenu menu(mode, nullptr);
        auto has = [&](int param) { return menu.findItemByParameter(param) >= 0; };
        EXPECT_EQ(has(1006), mode != 1) << mode;
        EXPECT_EQ(has(1018), mode != 0) << mode;
        EXPECT_EQ(has(1007), mode != 2) << mode;
        EXPECT_EQ(menu.bookmarkMenu() != nullptr, mode != 3) << mode;
        if (menu.bookmarkMenu()) {
            const int add = menu.bookmarkMenu()->findItemByParameter(1026);
            ASSERT_GE(add, 0);
            EXPECT_EQ(menu.bookmarkMenu()->isItemEnabled(add), mode == 0) << mode;
        }
        const int a = menu.insertItemAt(1083, 2001);
        const int b = menu.insertItemAt(1084, 2002);
        EXPECT_EQ(menu.indexOf(a) + 1, menu.indexOf(b));
        EXPECT_EQ(menu.indexOf(b) + 1, menu.indexOf(menu.findItemByParameter(1028))) << "before preferences";
        EXPECT_GT(menu.indexOf(a), menu.indexOf(menu.findItemByParameter(mode == 1 ? 1018 : 1006)));
    }
    AppMenu m;
    const int first = m.insertItem(1083, 1020);
    const int second = m.insertItem(1084, 1020);
    EXPECT_EQ(m.findItemByParameter(1020), second);
    EXPECT_EQ(m.findItemByParameter(999), -1);
    m.setCheckedItem(first);
    EXPECT_TRUE(m.isItemChecked(first));
    m.setCheckedItem(-1);
    EXPECT_EQ(m.checkedItem(), first);
    m.setCheckedItem(second);
    EXPECT_FALSE(m.isItemChecked(first));
    EXPECT_TRUE(m.isItemChecked(second));
    m.changeItem(first, 1085, 1022);
    EXPECT_EQ(m.itemParameter(first), 1022);
    EXPECT_EQ(m.text(first), Shell_dialogText(1085));
}

// A submenu that would open at or left of its owner's place opens 50 pixels right of it, pulled
// back to end at the desktop's edge; one opening further right moves as asked.
TEST(OptionMenus, SubmenuPlacement)
{
    QWidget owner;
    owner.setGeometry(0, 0, 240, 320);
    owner.show();
    AppMenu top(&owner);
    auto *sub = new AppMenu(&owner);
    sub->insertItem(1091, 1008);
    top.insertSubmenu(1090, sub);
    EXPECT_EQ(sub->submenuOffset(), 50);
    sub->resize(100, 40);
    const int ownerX = owner.mapToGlobal(QPoint(0, 0)).x();
    sub->move(ownerX - 10, 5);
    EXPECT_EQ(sub->x(), ownerX + 50);
    sub->resize(QApplication::desktop()->width(), 40);
    sub->move(ownerX, 5);
    EXPECT_EQ(sub->x() + sub->width(), QApplication::desktop()->width());
    sub->resize(100, 40);
    sub->move(ownerX + 70, 5);
    EXPECT_EQ(sub->x(), ownerX + 70);
    // One that would pass the right or the bottom edge is pulled back onto the screen.
    const QRect desk = QApplication::desktop()->geometry();
    sub->resize(120, 60);
    sub->move(desk.right() - 50, desk.bottom() - 10);
    EXPECT_EQ(sub->x() + sub->width(), desk.right() + 1);
    EXPECT_EQ(sub->y() + sub->height(), desk.bottom() + 1);
}

class TestList : public AppListView {
public:
    QWidget host;
    ZScrollView *view;
    int activated = 0;
    TestList()
    {
        host.resize(240, 296);
        view = new ZScrollView(&host);
        view->setGeometry(0, 0, 240, 296);
        setScrollView(view);
    }
    QWidget *widget() override { return &host; }
    void entryActivated() override { activated++; }
};

// Panels of 12: 12 entries are one panel of 244 pixels, 13 a second of 24 (68 with icons); none
// leaves no panel and no scroll bar; entries beyond the count are not made.
TEST(ListView, PanelsOfTwelve)
{
    TestList l;
    l.setCount(12);
    ASSERT_EQ(l.panelCount(), 1);
    EXPECT_EQ(l.panel(0)->height(), 244);
    l.setCount(13);
    ASSERT_EQ(l.panelCount(), 2);
    EXPECT_EQ(l.panel(1)->height(), 24);
    EXPECT_EQ(l.panel(1)->y(), 240);
    l.setIconLayout(true);
    EXPECT_EQ(l.panel(1)->height(), 68);
    l.setIconLayout(false);
    l.setEntry(13, 0, QStringLiteral("beyond"), 0, QString());
    EXPECT_EQ(l.entry(13), nullptr);
    l.setEntry(3, -1, QStringLiteral("three"), 33, QString());
    EXPECT_EQ(l.entryValue(3), 33);
    l.setCount(0);
    EXPECT_EQ(l.panelCount(), 0);
    EXPECT_EQ(l.entry(3), nullptr);
    EXPECT_EQ(l.view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}

// Entries show their texts in rows of 20 pixels, a click reaches the list through the relay and
// makes the entry current, icon types keep their slots, and a short text keeps the full one.
TEST(ListView, EntriesTextsClicksAndIcons)
{
    TestList l;
    QPixmap big(32, 32), small(16, 16);
    big.fill(Qt::blue);
    small.fill(Qt::red);
    int types[5];
    for (int &t : types)
        t = l.addIconType(big, small);
    EXPECT_EQ(types[4], 4);
    EXPECT_EQ(l.iconTypeCapacity(), 8);
    l.removeIconType(1);
    EXPECT_EQ(l.addIconType(big, small), 1) << "a removed slot is reused";
    l.setCount(14);
    const char *names[] = {"Alpha", "Beta & Co", "Gamma"};
    for (int i = 0; i < 14; i++)
        l.setEntry(i, i % 2, QString::fromLatin1(names[i % 3]), i, QString());
    l.setEntry(0, -1, QStringLiteral("Alpha, the first entry"), 0, QStringLiteral("Alpha…"));
    EXPECT_EQ(l.entryText(0, true), QStringLiteral("Alpha, the first entry"));
    EXPECT_EQ(l.entryText(0, false), QStringLiteral("Alpha…"));
    EXPECT_EQ(l.entryText(1, false), QStringLiteral("Beta & Co"));
    EXPECT_EQ(l.entry(1)->iconType, 1);
    l.setEntry(1, -1, QString(), 1, QString());
    EXPECT_EQ(l.entry(1)->iconType, 1) << "-1 keeps the icon type";
    EXPECT_EQ(l.entry(5)->labelButton->y(), 100);
    EXPECT_EQ(l.entry(13)->labelButton->parentWidget(), l.panel(1));
    EXPECT_TRUE(l.setEntryText(2, QStringLiteral("G")));
    EXPECT_EQ(l.entryText(2, true), QStringLiteral("Gamma"));
    EXPECT_FALSE(l.setEntryText(20, QStringLiteral("x")));

    const QImage img = shot(&l.host, "docviewer-listview");
    // The first row's small icon (red) and the second's text.
    EXPECT_EQ(QColor(img.pixel(10, 10)), QColor(Qt::red));
    EXPECT_GT(inkIn(img, QRect(22, 21, 100, 18)), 10);

    l.host.activateWindow();
    l.entry(2)->labelButton->click();
    EXPECT_EQ(l.activated, 1);
    if (QApplication::focusWidget()) {
        EXPECT_EQ(l.currentIndex(), 2);
    }
    l.view->setFocus();
    EXPECT_EQ(l.currentIndex(), -1) << "the focus is on no list button";
    l.clearIconTypes();
    EXPECT_EQ(l.iconTypeCapacity(), 0);
}

// The bookmark title dialog on the base dialog: the right key reads "Back"; Enter in the line
// stores the typed title in the request and accepts; Back leaves no title.
TEST(Dialogs, BookmarkTitleOnTheBaseDialog)
{
    for (bool accept : {true, false}) {
        App_BookmarkRequest r{};
        r.text = Shell_toUtf16(QStringLiteral("Proposed"));
        auto *dlg = new KelvoBookmarkDlg(&r, QStringLiteral("Proposed"), false, nullptr);
        const QImage img = shot(dlg, accept ? "docviewer-bookmark-title" : "docviewer-bookmark-title-back");
        EXPECT_EQ(dlg->windowTitle(), Shell_dialogText(1061));
        EXPECT_EQ(dlg->rightKey()->resourceId(), QStringLiteral("CST_Back"));
        const QRect line(dlg->edit()->mapTo(dlg, QPoint(0, 0)), dlg->edit()->size());
        EXPECT_GT(inkIn(img, line.adjusted(3, 3, -3, -3)), 10) << "the line shows its text";
        DoneSpy done(dlg);
        if (accept) {
            dlg->edit()->setText(QStringLiteral("Typed"));
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(dlg->edit(), &press);
            QApplication::processEvents();
        } else {
            dlg->rightKey()->click();
        }
        ASSERT_EQ(done.count, 1);
        EXPECT_EQ(done.last, accept);
        if (accept) {
            EXPECT_EQ(Shell_fromUtf16(r.text), QStringLiteral("Typed"));
        } else {
            EXPECT_EQ(r.text, nullptr);
        }
        Pal_Mem_free(r.text);
        delete dlg;
    }
}

// The about dialog: the product text in a read-only text view, only the Back key active.
TEST(Dialogs, AboutOnTheBaseDialog)
{
    KelvoAboutDlg dlg(false, nullptr);
    const QImage img = shot(&dlg, "docviewer-about");
    EXPECT_FALSE(dlg.middleKey()->isEnabled());
    EXPECT_TRUE(dlg.middleKey()->text().isEmpty());
    EXPECT_EQ(dlg.rightKey()->resourceId(), QStringLiteral("CST_Back"));
    EXPECT_TRUE(dlg.view()->isReadOnly());
    EXPECT_TRUE(dlg.view()->toPlainText().contains(QStringLiteral("Document Viewer")));
    const QRect view(dlg.view()->mapTo(&dlg, QPoint(0, 0)), dlg.view()->size());
    EXPECT_GT(inkIn(img, view.adjusted(4, 4, -4, -4)), 50) << "the text is drawn";
    DoneSpy done(&dlg);
    dlg.rightKey()->click();
    ASSERT_EQ(done.count, 1);
    EXPECT_FALSE(done.last);
}


// A dialog shown again from its own soft key's click handler: the key whose handler runs lives on
// until control is back in the event loop (it was deleted under its own handler), and the new
// bar works.
TEST(BaseDialog, ShownAgainFromItsOwnKeysHandler)
{
    PlainDialog dlg(false, false);
    dlg.show();
    QApplication::processEvents();
    QPointer<ZPushButton> key = dlg.middleKey();
    bool aliveInHandler = false;
    QObject::connect(key.data(), &QPushButton::clicked, [&] {
        dlg.hide();
        dlg.show();
        aliveInHandler = !key.isNull();
    });
    key->click();
    EXPECT_TRUE(aliveInHandler) << "the running key was deleted under its handler";
    EXPECT_NE(dlg.middleKey(), key.data());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(key.isNull()) << "the old key is not freed afterwards";
    DoneSpy done(&dlg);
    dlg.middleKey()->click();
    EXPECT_EQ(done.count, 1);
}

struct DoneSpyInfo {
    int count = 0;
    bool last = false;
    explicit DoneSpyInfo(KelvoPromptInfoDlg *d)
    {
        QObject::connect(d, static_cast<void (KelvoPromptInfoDlg::*)(bool)>(&KelvoPromptInfoDlg::done), [this](bool a) {
            count++;
            last = a;
        });
    }
};

// The message dialog: a short text gives a small dialog centred on the screen with one key across
// it; a long one grows up to the screen height less title, keys and 10 pixels and gets OK and
// Cancel. exec() answers 1 when accepted; done(bool) comes before the end.
TEST(Prompts, MessageDialogSizesAndKeys)
{
    KelvoPromptInfoDlg small(QStringLiteral("Title"), QStringLiteral("Short"), false, nullptr);
    const QImage img = shot(&small, "docviewer-prompt-message");
    const int screenH = ZGlobal::getScreenR().height();
    EXPECT_LT(small.height(), screenH / 3);
    EXPECT_EQ(small.geometry().y(), (screenH - small.height()) / 2) << "centred";
    EXPECT_EQ(small.cancelKey(), nullptr);
    EXPECT_EQ(small.okKey()->width(), small.width()) << "one key across the dialog";
    EXPECT_GT(inkIn(img, small.textLabel()->geometry().adjusted(1, 1, -1, -1)), 10) << "the text is drawn";
    QString words;
    for (int i = 0; i < 400; i++)
        words += QStringLiteral("word ");
    KelvoPromptInfoDlg big(QStringLiteral("Title"), words, true, nullptr);
    shot(&big, "docviewer-prompt-question");
    EXPECT_LE(big.height(), screenH) << "no taller than the screen";
    EXPECT_GT(big.height(), screenH * 3 / 4);
    ASSERT_NE(big.cancelKey(), nullptr);
    EXPECT_GT(big.okKey()->x(), big.cancelKey()->x()) << "OK on the right";
    // A word wider than the dialog still ends the fitting.
    const QRect r = KelvoPromptInfoDlg::fitText(QFontMetrics(QApplication::font()), QString(300, QLatin1Char('W')), 100, 200);
    EXPECT_GT(r.height(), 0);
    // Enter answers a message with its one key, OK; a question takes no answer from Enter, even
    // with the focus on either of its keys: only a key of its own answers it.
    {
        KelvoPromptInfoDlg m(QStringLiteral("T"), QStringLiteral("Done."), false, nullptr);
        m.show();
        QApplication::processEvents();
        DoneSpyInfo spy(&m);
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(&m, &enter);
        EXPECT_EQ(spy.count, 1);
        EXPECT_TRUE(spy.last);
        EXPECT_FALSE(m.isVisible());
    }
    for (int focus = 0; focus < 3; focus++) {
        SCOPED_TRACE(focus);
        KelvoPromptInfoDlg q(QStringLiteral("T"), QStringLiteral("Sure?"), true, nullptr);
        q.show();
        QApplication::processEvents();
        if (focus == 1)
            q.okKey()->setFocus();
        else if (focus == 2)
            q.cancelKey()->setFocus();
        QApplication::processEvents();
        DoneSpyInfo spy(&q);
        for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(q.focusWidget() ? q.focusWidget() : &q, &enter);
        }
        EXPECT_EQ(spy.count, 0) << "Enter answered the question";
        EXPECT_TRUE(q.isVisible());
        q.okKey()->click();
        EXPECT_EQ(spy.count, 1);
        EXPECT_TRUE(spy.last);
    }
    for (int answer : {1, 0}) {
        KelvoPromptInfoDlg q(QStringLiteral("T"), QStringLiteral("Sure?"), true, nullptr);
        bool heard = false, last = !answer;
        QObject::connect(&q, static_cast<void (KelvoPromptInfoDlg::*)(bool)>(&KelvoPromptInfoDlg::done), [&](bool a) {
            heard = true;
            last = a;
        });
        UiScript::push(answer);
        EXPECT_EQ(q.exec(), answer);
        EXPECT_TRUE(heard);
        EXPECT_EQ(last, answer == 1);
    }
}

// The factory by kind (0 and 1 the message dialog, 2 text, 3 choice, another none); title and
// text simplified; the choices are every piece between commas, empty ones too.
TEST(Prompts, FactoryKindsAndChoicePieces)
{
    const struct {
        intptr_t kind;
        const char *cls;
    } kinds[] = {{0, "KelvoPromptInfoDlg"}, {1, "KelvoPromptInfoDlg"}, {2, "KelvoPromptDlg"}, {3, "KelvoPromptSelectDlg"}, {4, nullptr}};
    for (const auto &k : kinds) {
        PromptRequest m{};
        m.kind = k.kind;
        m.title = Shell_toUtf16(QStringLiteral("  A\n title "));
        m.text = Shell_toUtf16(QStringLiteral("Some\n\ttext  here"));
        m.reserved = (intptr_t)Shell_toUtf16(QStringLiteral("a,b,,c"));
        DialogLogic *d = createPromptDialog(&m, nullptr);
        if (!k.cls) {
            EXPECT_EQ(d, nullptr);
        } else {
            ASSERT_NE(d, nullptr) << k.kind;
            QWidget *w = d->widget();
            EXPECT_STREQ(w->metaObject()->className(), k.cls);
            if (k.kind < 2) {
                auto *info = static_cast<KelvoPromptInfoDlg *>(d);
                EXPECT_EQ(info->windowTitle(), QStringLiteral("A title"));
                EXPECT_EQ(info->textLabel()->text(), QStringLiteral("Some text here"));
                EXPECT_EQ(info->cancelKey() != nullptr, k.kind == 1);
            }
            if (k.kind == 3) {
                auto *sel = static_cast<KelvoPromptSelectDlg *>(d);
                ASSERT_EQ(sel->list()->count(), 4);
                EXPECT_EQ(sel->list()->text(2), QString());
                EXPECT_EQ(sel->list()->text(3), QStringLiteral("c"));
                EXPECT_EQ(m.answer, 0);
                shot(w, "docviewer-prompt-choice-pieces");
                EXPECT_EQ(sel->leftKey()->isEnabled(), false);
            }
            delete w;
        }
        Pal_Mem_free(m.title);
        Pal_Mem_free(m.text);
        Pal_Mem_free((void *)m.reserved);
    }
    PromptRequest empty{};
    empty.kind = 3;
    KelvoPromptSelectDlg one(&empty, nullptr);
    EXPECT_EQ(one.list()->count(), 1) << "an empty value is one empty entry";
}

// Sign-in on the base dialog: with mode 1 only the password row, in row 1; with mode 2 only the
// user name; Enter in a field accepts at once.
TEST(Prompts, SignInRowsAndEnter)
{
    for (intptr_t mode : {0, 1, 2}) {
        AuthRequest r{};
        r.mode = mode;
        KelvoUserAuthenticateDlg dlg(&r, nullptr);
        const QImage img = shot(&dlg, mode == 0 ? "docviewer-prompt-auth-both" : "docviewer-prompt-auth-one");
        EXPECT_EQ(dlg.windowTitle(), Shell_dialogText(1005));
        EXPECT_EQ(dlg.userRow(), mode == 1 ? -1 : 1);
        EXPECT_EQ(dlg.passwordRow(), mode == 1 ? 1 : mode == 2 ? -1 : 2);
        QLineEdit *edit = dlg.userEdit() ? dlg.userEdit() : dlg.passwordEdit();
        const QRect box(edit->mapTo(&dlg, QPoint(0, 0)), edit->size());
        EXPECT_GT(inkIn(img, QRect(0, box.top(), box.left(), box.height())), 10) << "the field's label is drawn";
        edit->setText(QStringLiteral("x"));
        DoneSpy done(&dlg);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(edit, &press);
        EXPECT_EQ(done.count, 1) << "no deferred accept";
        EXPECT_TRUE(done.last);
        Pal_Mem_free(r.userName);
        Pal_Mem_free(r.password);
    }
}

namespace {
// An application context with the explorer's roots on a folder of the test, and its settings.
struct ExplorerApp {
    QTemporaryDir dir;
    AppContext ctx{};
    QString home;
    ExplorerApp()
    {
        home = dir.path() + "/home";
        QDir().mkpath(home + "/sub");
        QDir().mkpath(home + "/picture");
        for (const char *f : {"a.html", "b.txt", "sub/c.pdf"}) {
            QFile file(home + "/" + f);
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
        qputenv("HOLLO_FSROOT", home.toLocal8Bit());
        qputenv("QARNEL_DATA_PATH", (home + "/").toLocal8Bit());
        qputenv("CARD1_MOUNT_PATH", (dir.path() + "/card").toLocal8Bit());
        QDir().mkpath(dir.path() + "/card/music");
        ExploreRoots_create(&ctx.exploreRoots, u"file://home/", 0);
        ctx.settings = App_Settings_create();
        ctx.settings->exploreList = 1;
    }
    ~ExplorerApp()
    {
        ExploreRoots_destroy(ctx.exploreRoots);
        App_Settings_free(ctx.settings);
        qunsetenv("QARNEL_DATA_PATH");
        qunsetenv("CARD1_MOUNT_PATH");
    }
};

QStringList rows(AppListView &l)
{
    QStringList out;
    for (int i = 0; i < l.count(); i++)
        out << l.entryText(i, false);
    return out;
}
} // namespace

// The explorer at the top: folders first, the phone's named folder by its name, the right key
// "Exit"; a folder is entered (caption, "Back"), the right key goes up; a named folder shows by
// its name in the caption and going up from it returns to the top; the card row appears with the
// card and removing the card while inside it returns to the top; the layout switch goes through
// its relay and is remembered.
TEST(Explorer, WalksFoldersNamedFoldersAndTheCard)
{
    ExplorerApp app;
    KelvoExploreDlg dlg(&app.ctx, nullptr);
    const QImage img = shot(&dlg, "docviewer-explorer");
    EXPECT_EQ(dlg.windowTitle(), Shell_dialogText(1114));
    EXPECT_EQ(rows(dlg), (QStringList{"Pictures", "sub", "a.html", "b.txt"}));
    EXPECT_EQ(dlg.rightKey()->resourceId(), QStringLiteral("CST_Exit"));
    EXPECT_FALSE(dlg.middleKey()->isEnabled());
    EXPECT_TRUE(dlg.leftKey()->isEnabled()) << "the menu";
    EXPECT_GT(inkIn(img, QRect(20, dlg.contentRect().top() + 2, 100, 76)), 40) << "the rows are drawn";
    EXPECT_EQ(dlg.fixedBase(), QString());

    dlg.activate(1);
    EXPECT_EQ(dlg.windowTitle(), Shell_dialogText(1114) + "/sub/");
    EXPECT_EQ(rows(dlg), QStringList{"c.pdf"});
    EXPECT_EQ(dlg.rightKey()->resourceId(), QStringLiteral("CST_Back"));
    dlg.rightKey()->click();
    EXPECT_EQ(dlg.folder(), QStringLiteral("file://home/"));
    EXPECT_EQ(dlg.rightKey()->resourceId(), QStringLiteral("CST_Exit"));

    dlg.activate(0);
    EXPECT_EQ(dlg.windowTitle(), Shell_dialogText(1114) + "/Pictures/");
    dlg.goUp();
    EXPECT_EQ(dlg.folder(), QStringLiteral("file://home/"));

    EXPECT_FALSE(dlg.cardPresent()) << "the test's card folder is not mounted";
    dlg.setSpoofStatus(true);
    ASSERT_EQ(dlg.rowCount(), 5);
    EXPECT_EQ(dlg.entryText(4, false), Shell_dialogText(1115));
    dlg.activate(4);
    EXPECT_EQ(rows(dlg), QStringList{"music"});
    EXPECT_TRUE(dlg.windowTitle().contains(Shell_dialogText(1115))) << dlg.windowTitle().toStdString();
    dlg.setSpoofStatus(false);
    EXPECT_EQ(dlg.folder(), QStringLiteral("file://home/"));
    EXPECT_EQ(dlg.rowCount(), 4);

    EXPECT_FALSE(dlg.iconLayout());
    dlg.exploreRelay()->relayToggleIconView();
    EXPECT_TRUE(dlg.iconLayout());
    EXPECT_EQ(App_getExplorerState(&app.ctx), 1);
    shot(&dlg, "docviewer-explorer-icons");
}

// The data area named without its closing "/" (as the run command's environment names it): the
// named folder still shows by its name, at the top and in the caption.
TEST(Explorer, ADataAreaNamedWithoutItsClosingSlashShowsItsNamedFolders)
{
    ExplorerApp app;
    qputenv("QARNEL_DATA_PATH", app.home.toLocal8Bit());
    KelvoExploreDlg dlg(&app.ctx, nullptr);
    shot(&dlg, "docviewer-explorer-data-area");
    EXPECT_EQ(rows(dlg), (QStringList{"Pictures", "sub", "a.html", "b.txt"}));
    dlg.activate(0);
    EXPECT_EQ(dlg.windowTitle(), Shell_dialogText(1114) + "/Pictures/");
}

// The rows show their file types' pictures, read from the read-only folder named without a
// closing slash (as the program names it): folders yellow, the web page's globe blue, larger in
// the icon layout.
TEST(Explorer, RowsShowTheirFileTypesPictures)
{
    const QByteArray saved = qgetenv("HOLLO_DIRECTORY_RO");
    qputenv("HOLLO_DIRECTORY_RO", QByteArray(DV_SHARE_DIR));
    auto count = [](const QImage &img, QRgb c) {
        int n = 0;
        for (int y = 0; y < img.height(); y++)
            for (int x = 0; x < img.width(); x++)
                n += (img.pixel(x, y) & 0xffffff) == c;
        return n;
    };
    {
        ExplorerApp app;
        KelvoExploreDlg dlg(&app.ctx, nullptr);
        const QImage list = shot(&dlg, "docviewer-explorer-pictures");
        const int folders = count(list, 0xF0C040), globe = count(list, 0x2060C0);
        EXPECT_GT(folders, 2 * 40) << "the two folders' pictures";
        EXPECT_GT(globe, 10) << "a.html's picture";
        dlg.exploreRelay()->relayToggleIconView();
        const QImage icons = shot(&dlg, "docviewer-explorer-pictures-icons");
        EXPECT_GT(count(icons, 0xF0C040), 2 * folders) << "the large pictures";
    }
    if (saved.isNull())
        qunsetenv("HOLLO_DIRECTORY_RO");
    else
        qputenv("HOLLO_DIRECTORY_RO", saved);
}

// The explorer's menu: the layout entry (checked in the icon layout) switches through the relay;
// the viewer's own items follow.
TEST(Explorer, MenuSwitchesTheLayout)
{
    ExplorerApp app;
    KelvoExploreDlg dlg(&app.ctx, nullptr);
    shot(&dlg, "docviewer-explorer-menu");
    UiScript::clear();
    UiScript::push(dlg.iconViewItem());
    dlg.leftKey()->click();
    EXPECT_TRUE(dlg.iconLayout());
    ASSERT_FALSE(UiScript::shown().isEmpty());
    const QString menu = UiScript::shown().last();
    EXPECT_TRUE(menu.contains(Shell_dialogText(1071)) && menu.contains(Shell_dialogText(1072))) << menu.toStdString();
    UiScript::push(dlg.iconViewItem());
    dlg.popupMenuSlot();
    EXPECT_FALSE(dlg.iconLayout());
    EXPECT_EQ(App_getExplorerState(&app.ctx), 2);
}

// A folder of 3000 rows shows "Please wait..." while its rows are made; 2999 do not (here 2999
// files, and the card's row makes the 3000th).
TEST(Explorer, ALongFolderShowsAWaitMessage)
{
    ExplorerApp app;
    QDir().mkpath(app.home + "/many");
    for (int i = 0; i < 2999; i++) {
        QFile f(app.home + QString::asprintf("/many/f%04d.txt", i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    qputenv("HOLLO_FSROOT", (app.home + "/many").toLocal8Bit());
    qunsetenv("QARNEL_DATA_PATH"); /* no named folders */
    KelvoExploreDlg dlg(&app.ctx, nullptr);
    dlg.reloadRows();
    EXPECT_EQ(dlg.rowCount(), 2999);
    EXPECT_FALSE(dlg.waitShown());
    UiScript::clear();
    dlg.setSpoofStatus(true);
    EXPECT_EQ(dlg.rowCount(), 3000);
    EXPECT_TRUE(dlg.waitShown());
    qputenv("HOLLO_FSROOT", app.home.toLocal8Bit());
}

// Names of files become addresses with "%", "#" and "?" escaped in lower-case hexadecimal; the top
// is where the last "/" before the end stands before index 11.
TEST(Explorer, FileAddressesAndTheTop)
{
    EXPECT_EQ(Shell_fileUrl("file://home/d/", "a?b.txt"), QStringLiteral("file://home/d/a%3fb.txt"));
    EXPECT_EQ(Shell_fileUrl("file://home/", "50%#.pdf"), QStringLiteral("file://home/50%25%23.pdf"));
    EXPECT_TRUE(Shell_isTopFolder("file://home/"));
    EXPECT_TRUE(Shell_isTopFolder("file://root/"));
    EXPECT_FALSE(Shell_isTopFolder("file://home/a/"));
}

// A file picked in the explorer opens the file on disk, whatever its name and its folder's name
// hold: "%", "#" and "?" (escaped in the folder part too, since the explorer keeps its folder as
// plain text), spaces and letters beyond ASCII, and a name that looks like an escape of "..".
TEST(Explorer, PickedFileAddressesReachTheFileOnDisk)
{
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const QString folders[] = {"plain", "a#b", "50%", "why?", "dir \u00fc", "%2e%2e"};
    const QString names[] = {"a?b.txt", "50%#.pdf", "two words.txt", "\u00e9t\u00e9 \u65e5\u672c.html", "%2e%2e%2fx.txt"};
    qputenv("HOLLO_FSROOT", home.toLocal8Bit());
    for (const QString &folder : folders) {
        ASSERT_TRUE(QDir().mkpath(home + "/" + folder));
        for (const QString &name : names) {
            const QString path = home + "/" + folder + "/" + name;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
            const QString url = Shell_fileUrl("file://home/" + folder + "/", name);
            char16_t *text = Shell_toUtf16(url);
            Url *u = Url_fromString(text); /* what the engine's address services parse with */
            Pal_Mem_free(text);
            ASSERT_NE(u, nullptr) << url.toStdString();
            char16_t *local = nullptr;
            EXPECT_EQ(Url_toLocalPath(u, &local, nullptr), 0) << url.toStdString();
            EXPECT_EQ(Shell_fromUtf16(local), path) << url.toStdString();
            Pal_Mem_free(local);
            Url_destroy(u);
        }
    }
}

// A touch on a folder's row enters the folder from inside that row's button: a folder with fewer
// rows must not end the button (or its panel) while its click is still being handled.
TEST(Explorer, TouchingAFolderWithFewerRowsKeepsTheTouchedButtonAlive)
{
    ExplorerApp app;
    QDir().mkpath(app.home + "/zz");
    KelvoExploreDlg dlg(&app.ctx, nullptr);
    dlg.show();
    QApplication::processEvents();
    ASSERT_EQ(rows(dlg), (QStringList{"Pictures", "sub", "zz", "a.html", "b.txt"}));
    QPointer<AppButton> touched = dlg.entry(2)->labelButton.data();
    const QPoint at = touched->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, touched->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(touched, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, touched->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(touched, &release);
    EXPECT_EQ(dlg.folder(), QStringLiteral("file://home/zz/"));
    EXPECT_EQ(dlg.rowCount(), 0);
    EXPECT_FALSE(touched.isNull()) << "the touched button went inside its own click";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(touched.isNull()) << "the rows gone stay until the dialog goes";
}

namespace {
struct ListsApp {
    QTemporaryDir dir;
    AppContext ctx{};
    ListsApp()
    {
        qputenv("HOLLO_DIRECTORY", dir.path().toLocal8Bit());
        ctx.bookmarks = BookmarkList_create(nullptr, u"hollo_dir/bookmarks/bm", 4);
        ctx.history = BookmarkList_create(nullptr, u"hollo_dir/history/hist", 4);
        ctx.settings = App_Settings_create();
        ctx.settings->historyLife = 28;
        QDir().mkpath(dir.path() + "/hollo_dir/bookmarks");
        QDir().mkpath(dir.path() + "/hollo_dir/history");
    }
    ~ListsApp()
    {
        BookmarkList_destroy(ctx.bookmarks);
        BookmarkList_destroy(ctx.history);
        App_Settings_free(ctx.settings);
    }
    void add(BookmarkList *l, const char16_t *url, const char16_t *title)
    {
        Url *u = Url_fromString(url);
        BookmarkList_add(l, nullptr, u, title, nullptr, 0);
        Url_destroy(u);
    }
};
} // namespace

// The bookmark list: titles as rows; the menu by mode (checks and enabled items); deleting keeps
// the row index; renaming goes through the title dialog and its relay and changes the row at once;
// a second rename while one is open is ignored; closing the list cancels an open rename; clearing
// asks first.
TEST(HistoryAndBookmarks, BookmarkListRowsMenuRenameDeleteClear)
{
    ListsApp app;
    app.add(app.ctx.bookmarks, u"http://a.example/", u"Alpha");
    app.add(app.ctx.bookmarks, u"http://b.example/", u"Beta");
    app.add(app.ctx.bookmarks, u"http://c.example/", u"Gamma");
    auto *dlg = new KelvoHistBookDlg(&app.ctx, 1, nullptr);
    const QImage img = shot(dlg, "docviewer-bookmark-list");
    EXPECT_EQ(dlg->windowTitle(), Shell_coreText(1));
    EXPECT_EQ(rows(*dlg), (QStringList{"Alpha", "Beta", "Gamma"}));
    EXPECT_GT(inkIn(img, QRect(20, dlg->contentRect().top() + 2, 100, 56)), 40);
    dlg->prepareMenu();
    EXPECT_FALSE(dlg->optionMenu()->isItemEnabled(dlg->addItem())) << "no document is shown";
    EXPECT_TRUE(dlg->optionMenu()->isItemEnabled(dlg->renameItem()));

    // Rename the second row.
    dlg->setCurrent(1);
    dlg->renameBookmark();
    ASSERT_NE(dlg->renameDialog(), nullptr);
    auto *title = static_cast<KelvoBookmarkDlg *>(dlg->renameDialog());
    EXPECT_EQ(title->edit()->text(), QStringLiteral("Beta"));
    EXPECT_EQ(title->windowTitle(), Shell_dialogText(1063));
    DialogLogic *first = dlg->renameDialog();
    dlg->renameBookmark();
    EXPECT_EQ(dlg->renameDialog(), first) << "a second rename is ignored";
    title->edit()->setText(QStringLiteral("Zeta"));
    title->accept();
    EXPECT_EQ(dlg->renameDialog(), nullptr);
    EXPECT_TRUE(rows(*dlg).contains("Zeta"));

    // Delete the first row: the selection stays on row 0.
    dlg->setCurrent(0);
    dlg->deleteBookmark();
    EXPECT_EQ(dlg->count(), 2);
    EXPECT_FALSE(rows(*dlg).contains("Alpha"));

    // A rename still open when the list closes counts as cancelled.
    dlg->setCurrent(0);
    dlg->renameBookmark();
    ASSERT_NE(dlg->renameDialog(), nullptr);
    dlg->close();
    EXPECT_EQ(dlg->renameDialog(), nullptr);
    EXPECT_EQ(dlg->count(), 2);

    // Clearing asks: no keeps the list, yes empties it.
    UiScript::push(0);
    dlg->clear();
    EXPECT_EQ(dlg->count(), 2);
    UiScript::push(1);
    dlg->clear();
    EXPECT_EQ(dlg->count(), 0);
    EXPECT_EQ(BookmarkList_count(app.ctx.bookmarks), 0);
    dlg->prepareMenu();
    EXPECT_FALSE(dlg->optionMenu()->isItemEnabled(dlg->renameItem()));
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete dlg;
}

// A list filled before its dialog is first shown: its panels follow the view to the dialog's
// width, so a long row is drawn across the screen and not cut where the unshown view ended.
TEST(HistoryAndBookmarks, RowsSpanTheShownDialog)
{
    ListsApp app;
    app.add(app.ctx.history, u"http://a.example/", u"WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW");
    KelvoHistBookDlg dlg(&app.ctx, 0, nullptr);
    const QImage img = shot(&dlg, "docviewer-history-long-row");
    ASSERT_EQ(dlg.panelCount(), 1);
    EXPECT_EQ(dlg.panel(0)->width(), dlg.KelvoBaseDialog::scrollView()->viewport()->width());
    EXPECT_GE(dlg.panel(0)->width(), 200);
    const QRect row = dlg.panel(0)->geometry().translated(dlg.KelvoBaseDialog::scrollView()->viewport()->mapTo(&dlg, QPoint(0, 0)));
    EXPECT_GT(inkIn(img, QRect(130, row.top() + 2, 80, 16)), 40) << "the row is cut short";
}

// The history list: caption, its own menu (clear only while it has rows), the sort entries by
// title and by date with the current one checked; an entry without an address informs and stays.
TEST(HistoryAndBookmarks, HistoryListSortAndEntryWithoutAddress)
{
    ListsApp app;
    app.add(app.ctx.history, u"http://b.example/", u"Beta");
    app.add(app.ctx.history, u"http://a.example/", u"Alpha");
    BookmarkList_add(app.ctx.history, nullptr, nullptr, u"Nowhere", nullptr, 0);
    KelvoHistBookDlg dlg(&app.ctx, 0, nullptr);
    shot(&dlg, "docviewer-history-list");
    EXPECT_EQ(dlg.windowTitle(), Shell_coreText(2));
    dlg.setSortOrder(dlg.sortEntryOf(1));
    EXPECT_EQ(rows(dlg), (QStringList{"Alpha", "Beta", "Nowhere"}));
    dlg.prepareMenu();
    EXPECT_TRUE(dlg.sortMenu()->isItemChecked(dlg.sortEntryOf(1)));
    EXPECT_TRUE(dlg.optionMenu()->isItemEnabled(dlg.clearItem()));
    UiScript::clear();
    const int before = UiScript::shown().size();
    DoneSpy done(&dlg);
    EXPECT_FALSE(dlg.activate(2));
    EXPECT_EQ(done.count, 0);
    ASSERT_GT(UiScript::shown().size(), before) << "the entry without an address tells so";
}

// The window goes while the application thread waits in a message request: posted and not yet
// handled, or shown as a dialog. The teardown releases that thread and joins it before the
// window's own members go (the thread's way out of the request still uses them); a lost release
// would keep the join waiting for ever, so a watchdog ends the test with a message instead. The
// question the thread asked is answered no: nobody said yes.
TEST(Windows, TheTeardownReleasesAWaitingApplicationThreadAndJoinsIt)
{
    struct Window : KelvoNativeMainWindow {
        Window() : KelvoNativeMainWindow(0, nullptr) {}
        void attach(AppContext *app) { m_app = app; }
        bool dialogShown() const { return m_dialog != nullptr; }
    };
    struct Waiter {
        Window *w;
        PromptRequest m{};
        std::atomic<int> back{0};
        static void body(void *arg)
        {
            auto *self = static_cast<Waiter *>(arg);
            self->w->appNotify(7, &self->m); /* its window is alive until this thread is joined */
            self->back++;
        }
    };
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "the message shown" : "the request not handled yet");
        auto *w = new Window;
        QApplication::processEvents(); /* its start fails here: no translation for the test */
        AppContext *ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
        ASSERT_NE(ctx, nullptr);
        Waiter waiter;
        waiter.w = w;
        waiter.m.kind = 1; /* a yes/no question, asked with the answer set to yes */
        waiter.m.answer = 1;
        ASSERT_EQ(Pal_Thread_create(nullptr, &ctx->thread, 0, Waiter::body, &waiter, "app", 0), 0);
        ctx->threadStarted = 1;
        w->attach(ctx);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!w->hasWaiter() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        ASSERT_TRUE(w->hasWaiter());
        if (shown) {
            while (!w->dialogShown() && std::chrono::steady_clock::now() < deadline)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            ASSERT_TRUE(w->dialogShown());
        }
        std::atomic<bool> deleted{false};
        std::thread watchdog([&] {
            while (!deleted && std::chrono::steady_clock::now() < deadline + std::chrono::seconds(60))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (!deleted) {
                fprintf(stderr, "the window's teardown still waits for the application thread\n");
                _exit(1);
            }
        });
        delete w; /* joins the thread and frees the context */
        deleted = true;
        watchdog.join();
        EXPECT_EQ(waiter.back, 1);
        EXPECT_EQ(waiter.m.answer, 0) << "a question nobody answered counts as yes";
    }
}

// The application thread asks through the window and waits: the window shows the prompt of the
// request's kind, and the user's answer reaches the waiting thread: a message or a question 1 for
// OK or yes and 0 for cancel or no, a choice the chosen entry's index + 1 and 0 when cancelled, a
// text its typed text.
TEST(Windows, PromptAnswersReachTheWaitingApplicationThread)
{
    struct Window : KelvoNativeMainWindow {
        Window() : KelvoNativeMainWindow(0, nullptr) {}
        void attach(AppContext *app) { m_app = app; }
        QWidget *dialogWidget() const { return m_dialog ? m_dialog->widget() : nullptr; }
    };
    struct Asker {
        Window *w;
        PromptRequest m{};
        std::atomic<int> back{0};
        static void body(void *arg)
        {
            auto *self = static_cast<Asker *>(arg);
            self->w->appNotify(7, &self->m);
            self->back++;
        }
    };
    const struct {
        const char *name;
        intptr_t kind;
        int row;     // the choice's chosen row
        bool accept; // OK or yes, else cancel or no
        intptr_t answer;
        const char *text; // the text typed, and given back
    } cases[] = {
        {"message", 0, 0, true, 1, nullptr},       {"question, yes", 1, 0, true, 1, nullptr},
        {"question, no", 1, 0, false, 0, nullptr}, {"choice of the third", 3, 2, true, 3, nullptr},
        {"choice of the first", 3, 0, true, 1, nullptr}, {"choice cancelled", 3, 1, false, 0, nullptr},
        {"text", 2, 0, true, 1, "typed"},
    };
    auto *w = new Window;
    QApplication::processEvents(); /* its start fails here: no translation for the test */
    AppContext *ctx = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
    ASSERT_NE(ctx, nullptr);
    w->attach(ctx);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Asker asker;
        asker.w = w;
        asker.m.kind = c.kind;
        asker.m.title = Shell_toUtf16(QStringLiteral("Asked"));
        asker.m.text = Shell_toUtf16(QStringLiteral("A question"));
        asker.m.reserved = c.kind == 3 ? (intptr_t)Shell_toUtf16(QStringLiteral("red,green,blue")) : 0;
        asker.m.answer = 7;
        Pal_Thread *thread = nullptr;
        ASSERT_EQ(Pal_Thread_create(nullptr, &thread, 0, Asker::body, &asker, "asker", 0), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!w->dialogWidget() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        QWidget *d = w->dialogWidget();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(asker.back, 0) << "the thread waits for the answer";
        if (auto *sel = qobject_cast<KelvoPromptSelectDlg *>(d))
            sel->list()->setCurrentRow(c.row);
        if (auto *text = qobject_cast<KelvoPromptDlg *>(d); text && c.text)
            text->edit()->setText(QString::fromLatin1(c.text));
        QMetaObject::invokeMethod(d, c.accept ? "accept" : "reject");
        while (!asker.back && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        Pal_Thread_join(thread);
        EXPECT_EQ(asker.back, 1);
        EXPECT_EQ(asker.m.answer, c.answer);
        if (c.text) {
            EXPECT_EQ(Shell_fromUtf16((const char16_t *)asker.m.reserved), QString::fromLatin1(c.text));
        }
        Pal_Mem_free(asker.m.title);
        Pal_Mem_free(asker.m.text);
        Pal_Mem_free((void *)asker.m.reserved);
    }
    delete w;
}

// The explore root: a folder of this user's own under the phone's temporary root (0700) holding a
// link to the phone's data area (and to the card when it is mounted), made only when the card's
// path is set; something else already standing at its place (a link to another folder) is left
// alone and no root is made; removing the root takes only the links and the folder, never what
// they point to.
TEST(Windows, TheExploreRootIsPrivateAndRemovedWithoutTouchingWhatItLinks)
{
    QTemporaryDir dir;
    const QByteArray savedRoot = qgetenv("PHONE_ROOT"), savedCard = qgetenv("CARD1_MOUNT_PATH"),
                     savedFs = qgetenv("HOLLO_FSROOT");
    qputenv("PHONE_ROOT", dir.path().toLocal8Bit());
    QDir().mkpath(dir.path() + "/tmp");
    const QString phone = dir.path() + "/phone", card = dir.path() + "/card";
    QDir().mkpath(phone);
    QDir().mkpath(card);
    {
        QFile kept(phone + "/kept.txt");
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("x");
    }
    const QString root = KelvoMainWindow::exploreRootPath();
    ASSERT_TRUE(root.startsWith(dir.path() + "/tmp/")) << root.toStdString();
    const QByteArray rootBytes = root.toLocal8Bit();
    {
        // The base window makes the root (the native window the program shows makes none).
        struct Root : KelvoMainWindow {
            Root() : KelvoMainWindow(0, nullptr) {}
        };
        Root w;
        QApplication::processEvents(); /* its start fails here: no translation for the test */
        qunsetenv("CARD1_MOUNT_PATH");
        w.setupExploreRoot(phone.toLocal8Bit().constData());
        EXPECT_FALSE(QFileInfo::exists(root)) << "no card path: no root";

        qputenv("CARD1_MOUNT_PATH", card.toLocal8Bit());
        w.setupExploreRoot(phone.toLocal8Bit().constData());
        struct stat st;
        ASSERT_EQ(lstat(rootBytes.constData(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, geteuid());
        EXPECT_EQ(QFileInfo(root + "/Phone").symLinkTarget(), phone);
        EXPECT_FALSE(QFileInfo(root + "/Card").isSymLink()) << "the card folder is not mounted";
        EXPECT_EQ(qgetenv("HOLLO_FSROOT"), rootBytes);

        w.removeExploreRoot();
        EXPECT_FALSE(QFileInfo::exists(root));
        EXPECT_TRUE(QFile::exists(phone + "/kept.txt")) << "the linked folder's files stay";

        // Another's link at the root's place: left as it is, nothing made through it.
        const QString other = dir.path() + "/other";
        QDir().mkpath(other);
        ASSERT_TRUE(QFile::link(other, root));
        w.setupExploreRoot(phone.toLocal8Bit().constData());
        EXPECT_TRUE(QFileInfo(root).isSymLink());
        EXPECT_FALSE(QFileInfo::exists(other + "/Phone")) << "a link made through another's link";
        w.removeExploreRoot();
        EXPECT_TRUE(QFileInfo(root).isSymLink()) << "another's link removed";
        QFile::remove(root);
    }
    auto restore = [](const char *name, const QByteArray &v) {
        if (v.isNull())
            qunsetenv(name);
        else
            qputenv(name, v);
    };
    restore("PHONE_ROOT", savedRoot);
    restore("CARD1_MOUNT_PATH", savedCard);
    restore("HOLLO_FSROOT", savedFs);
}

// The window deletes a view once it is closed, and the about dialog once it is closed.
TEST(Windows, ViewsAndTheAboutDialogAreDeletedWhenClosed)
{
    struct Window : KelvoNativeMainWindow {
        Window() : KelvoNativeMainWindow(0, nullptr) {}
        void attach(AppContext *app) { m_app = app; }
        QWidget *viewWidget() const { return m_view ? m_view->widget() : nullptr; }
    };
    ListsApp app;
    Window w;
    QApplication::processEvents(); /* its start fails here: no translation for the test */
    w.attach(&app.ctx);
    for (int view : {1007, 1008}) {
        w.postCustomEvent(view, nullptr, false);
        QApplication::processEvents();
        QPointer<QWidget> shown = w.viewWidget();
        ASSERT_FALSE(shown.isNull()) << view;
        w.postCustomEvent(1018, nullptr, false);
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(shown.isNull()) << "view " << view << " stays until the window goes";
    }
    w.postCustomEvent(1009, nullptr, false);
    QApplication::processEvents();
    QPointer<QWidget> about;
    for (QWidget *c : w.findChildren<QWidget *>())
        if (qobject_cast<KelvoAboutDlg *>(c))
            about = c;
    ASSERT_FALSE(about.isNull());
    static_cast<KelvoAboutDlg *>(about.data())->rightKey()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(about.isNull()) << "the closed about dialog stays until the window goes";
    w.attach(nullptr); /* the window would end the application it holds */
}

} // namespace
