#include "q3buttongroup.h"
#include "qarnfiledialogs.h"
#include "qpopupmenu.h"
#include "qvaluelist.h"
#include "screenshot.h"
#include "uiscript.h"
#include "utilcst.h"
#include "utillistbox.h"
#include "utillistboxdlg.h"
#include "utilprogressdialog.h"
#include "zglobal.h"
#include "zmainwidget.h"
#include "zmessagebox.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"
#include "zscrollview.h"

#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <algorithm>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

class WidgetsTest : public ::testing::Test {
protected:
    void SetUp() override { UiScript::clear(); }
    void TearDown() override { UiScript::clear(); }
};

TEST_F(WidgetsTest, MessageBoxTakesScriptedAnswersAndNeverBlocksHeadless)
{
    UiScript::push(1);
    EXPECT_EQ(ZMessageBox::information(nullptr, QPixmap(), "Play now?", "Yes", "No"), 1);
    // Nothing queued on the offscreen platform: closed otherwise, at once.
    EXPECT_EQ(ZMessageBox::information(nullptr, QPixmap(), "Again?", "Yes", "No"), -1);
    ZMessageBox::timerMessage(nullptr, QPixmap(), "Saved", 3, 1);
    EXPECT_EQ(UiScript::shown(),
              (QStringList{"ZMessageBox: Play now?", "ZMessageBox: Again?", "ZMessageBox timer: Saved"}));
}

TEST_F(WidgetsTest, PopupMenuAnswersWithItemIds)
{
    QPopupMenu menu;
    EXPECT_EQ(menu.insertItem("Play", 10), 10);
    int next = menu.insertItem("Rename");
    EXPECT_EQ(next, 11);
    menu.insertSeparator();
    menu.insertItem("Delete", 3);
    menu.setItemEnabled(3, false);
    QSignalSpy spy(&menu, &QPopupMenu::activated);

    struct Case {
        int answer;
        int want;
    } cases[] = {{11, 11}, {3, -1}, {99, -1}};
    for (const auto &c : cases) {
        UiScript::push(c.answer);
        EXPECT_EQ(menu.exec(), c.want) << c.answer;
    }
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 11);
    EXPECT_EQ(menu.exec(), -1); // headless, nothing queued
    EXPECT_EQ(UiScript::shown().first(), "QPopupMenu: Play;Rename;Delete");
    EXPECT_EQ(menu.indexOf(3), 3);
    EXPECT_EQ(menu.idAt(2), -1); // the separator
    ASSERT_EQ(menu.count(), 4);   // separators count, so idAt reaches every entry
    EXPECT_EQ(menu.idAt(menu.count() - 1), 3);
}

TEST_F(WidgetsTest, MainWidgetLaysOutContentAboveTheSoftKeys)
{
    ZMainWidget w(nullptr, "main");
    auto *cst = new UTIL_CST(&w, "Select", "CST_Menu", "CST_Exit");
    w.setCSTWidget(cst);
    auto *content = w.getContentWidget(true);
    ASSERT_NE(qobject_cast<ZScrollView *>(content), nullptr);
    qobject_cast<ZScrollView *>(content)->addChild(new QLabel("Hello"), 10, 10);
    w.setGeometry(ZGlobal::getScreenR());
    w.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(cst->geometry().bottom(), 319);
    EXPECT_EQ(cst->height(), ZGlobal::CstHeight);
    EXPECT_EQ(content->geometry().bottom() + 1, cst->geometry().top());
    EXPECT_EQ(cst->getRightBtn()->text(), "Exit");
    EXPECT_EQ(cst->getMidBtn()->text(), "Select");
    // Replacing a slot deletes the old widget.
    QPointer<QWidget> old = content;
    w.setContentWidget(new QLabel("other"));
    EXPECT_TRUE(old.isNull());
    EXPECT_FALSE(saveScreenshot(&w, "platform_mainwidget").isEmpty());
}

TEST_F(WidgetsTest, ProgressDialogAndMultiLineEdit)
{
    UTIL_ProgressDialog p;
    QSignalSpy cancelled(&p, &UTIL_ProgressDialog::cancelled);
    p.setAutoReset(false);
    p.setTotalSteps(10);
    p.setProgress(10);
    EXPECT_EQ(p.progress(), 10);
    p.cancel();
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_TRUE(p.wasCancelled());

    ZMultiLineEdit e;
    e.insertLine("b");
    e.insertLine("a", 0);
    e.insertLine("c");
    EXPECT_EQ(e.text(), "a\nb\nc");
    e.removeLine(1);
    EXPECT_EQ(e.numLines(), 2);
    EXPECT_EQ(e.textLine(1), "c");
    e.setMaxLength(3);
    e.setText("abcdef");
    EXPECT_EQ(e.text(), "abc");
}

} // namespace

namespace {
// Separate runs of dark pixels along one row of an image.
int inkRuns(const QImage &img, int y)
{
    int runs = 0;
    bool in = false;
    for (int x = 0; x < img.width(); ++x) {
        const bool ink = qGray(img.pixel(x, y)) < 128;
        runs += ink && !in;
        in = ink;
    }
    return runs;
}
} // namespace

TEST_F(WidgetsTest, ListBoxRowTextIsDrawnOnce)
{
    // One narrow letter per row: drawn once it is one vertical stroke; drawn a second time by the
    // item view's own text painting it shows up as a second stroke beside the first.
    for (const QString &format : {QString(), QStringLiteral("%T240")}) {
        UTIL_ListBox box(format);
        box.resize(240, 60);
        auto *item = new UTIL_ListBoxItem(&box, format);
        item->setColumnText(0, QStringLiteral("l"));
        box.show();
        const QImage img = box.grab().toImage();
        const QRect row = box.visualItemRect(item);
        ASSERT_TRUE(row.isValid());
        int most = 0;
        for (int y = row.top(); y <= row.bottom(); ++y)
            most = std::max(most, inkRuns(img.copy(row.translated(box.viewport()->pos())), y - row.top()));
        EXPECT_EQ(most, 1) << "format '" << format.toStdString() << "'";
    }
}

TEST_F(WidgetsTest, ListDialogOfPlainTextsIsDrawnAndClicked)
{
    // The list dialog fills its list with plain items, not list-box rows: drawing, measuring and
    // clicking them must not take them for rows (the editor's picture insert dialog is one).
    UTIL_ListBoxDlg dlg(QStringLiteral("Insert"), {QStringLiteral("first.png"), QStringLiteral("second.jpg")});
    auto *list = dlg.findChild<UTIL_ListBox *>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowAt(0), nullptr);
    dlg.show();
    list->clearSelection(); // dark text on the plain background for the ink count
    const QImage img = list->viewport()->grab().toImage();
    for (int row = 0; row < 2; ++row) {
        const QRect r = list->visualItemRect(list->item(row));
        ASSERT_TRUE(r.isValid());
        int runs = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            runs = std::max(runs, inkRuns(img.copy(r), y - r.top()));
        EXPECT_GT(runs, 2) << "row " << row << " shows no text";
    }
    std::vector<UTIL_ListBoxItem *> clicked;
    QObject::connect(list, &UTIL_ListBox::clicked, [&clicked](UTIL_ListBoxItem *it) { clicked.push_back(it); });
    QSignalSpy chosen(list, &UTIL_ListBox::selected);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    ASSERT_EQ(clicked.size(), 1u);
    EXPECT_EQ(clicked[0], nullptr);
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen.at(0).at(0).toInt(), 1);
}

namespace {

TEST_F(WidgetsTest, MultiLineEditFindsAddressesAndNumbers)
{
    const struct {
        const char *text;
        const char *found;   // kind:text, separated by '|'
    } cases[] = {
        {"see http://example.com/a?b=1.", "1:http://example.com/a?b=1"},
        {"(www.example.org), call +86-10-1234567!", "1:www.example.org|2:+86-10-1234567"},
        {"HTTPS://X.ORG/p and 12", "1:HTTPS://X.ORG/p"},
        {"id abc123 v1.2.3 12 555 http://h/555", "2:555|1:http://h/555"},
        {"1-800-555 then 13800138000", "2:1-800-555|2:13800138000"},
        {"n 555-0100 and www.example.org\nLine 1, 555-0100 and http://a.b", "2:555-0100|1:www.example.org|2:555-0100|1:http://a.b"},
        {"no links here", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        QStringList got;
        for (const ZMultiLineEdit::Link &l : ZMultiLineEdit::findLinks(text))
            got << QString::number(l.kind) + ":" + text.mid(l.start, l.length);
        EXPECT_EQ(got.join("|"), QString::fromUtf8(c.found)) << c.text;
    }
}

// A tap is a press and a release on the same link; a drag that marks text is not a tap.
TEST_F(WidgetsTest, MultiLineEditReportsTappedLinks)
{
    ZMultiLineEdit e(nullptr, true, 1, nullptr, true);
    e.setReadOnly(true);
    e.resize(240, 120);
    e.setPlainText("mail www.example.com\nor call 13800138000 today");
    e.show();
    QSignalSpy urls(&e, &ZMultiLineEdit::urlClicked);
    QSignalSpy nums(&e, &ZMultiLineEdit::CallNumClicked);
    auto centreOf = [&](const QString &word) {
        QTextCursor c(e.document());
        const int at = e.toPlainText().indexOf(word);
        c.setPosition(at + word.size() / 2);
        return e.cursorRect(c).center();
    };
    auto tap = [&](QPoint from, QPoint to) {
        QTest::mousePress(e.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(e.viewport(), to);
        QTest::mouseRelease(e.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    };
    tap(centreOf("www.example.com"), centreOf("www.example.com"));
    tap(centreOf("13800138000"), centreOf("13800138000"));
    tap(centreOf("today"), centreOf("today"));
    ASSERT_EQ(urls.count(), 1);
    EXPECT_EQ(urls[0][0].toString(), "www.example.com");
    ASSERT_EQ(nums.count(), 1);
    EXPECT_EQ(nums[0][0].toString(), "13800138000");
    // Pressed on the number, released on the address: neither.
    tap(centreOf("13800138000"), centreOf("www.example.com"));
    EXPECT_EQ(urls.count() + nums.count(), 2);
    // Without detection nothing is reported.
    ZMultiLineEdit plain(nullptr, true, 1);
    plain.resize(240, 60);
    plain.setPlainText("www.example.com");
    plain.show();
    QSignalSpy none(&plain, &ZMultiLineEdit::urlClicked);
    QTest::mouseClick(plain.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 8));
    EXPECT_EQ(none.count(), 0);
    saveScreenshot(&e, "multilineedit_links");
}

// Links are underlined wherever a line wraps, and typing beside one does not extend it.
TEST_F(WidgetsTest, MultiLineEditMarksLinksInTheText)
{
    ZMultiLineEdit e(nullptr, true, 1, nullptr, true);
    e.resize(120, 200);
    e.setPlainText("number 555-0100 and www.example.org then");
    e.show();
    QCoreApplication::processEvents();
    auto underlined = [&](int pos) {
        QTextCursor c(e.document());
        c.setPosition(pos + 1);
        return c.charFormat().fontUnderline();
    };
    const QString t = e.toPlainText();
    EXPECT_TRUE(underlined(t.indexOf("555")));
    EXPECT_TRUE(underlined(t.indexOf("www")));
    EXPECT_TRUE(underlined(t.indexOf(".org") + 2));
    EXPECT_FALSE(underlined(t.indexOf("and")));
    EXPECT_FALSE(underlined(t.indexOf("then")));
    QTextCursor end(e.document());
    end.setPosition(t.indexOf(" then"));
    e.setTextCursor(end);
    QTest::keyClicks(&e, " x");
    EXPECT_FALSE(underlined(e.toPlainText().indexOf(" x")));
    saveScreenshot(&e, "multilineedit_wrapped_links");
}

TEST_F(WidgetsTest, MultiLineEditIndentKeepsRoomBeforeTheText)
{
    ZMultiLineEdit e;
    e.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    e.resize(200, e.getLineHeight());
    e.show();
    EXPECT_GE(e.getLineHeight(), e.fontMetrics().lineSpacing());
    const QRect before = e.viewport()->geometry();
    e.setIndent(40);
    QCoreApplication::processEvents();
    EXPECT_EQ(e.indent(), 40);
    EXPECT_EQ(e.viewport()->geometry().left(), before.left() + 40);
    EXPECT_EQ(e.viewport()->geometry().right(), before.right());
    e.setIndent(0);
    EXPECT_EQ(e.viewport()->geometry(), before);
}

// A filter takes what it matches out of the text as it is typed or set, the cursor staying after
// the same kept character; a pattern that also matches nothing (white space, "\s*") leaves a text
// without any match alone instead of setting it again and again.
TEST_F(WidgetsTest, MultiLineEditFilterTakesOutWhatItMatches)
{
    ZMultiLineEdit line(nullptr, true, 1);
    line.setFilter(QRegExp(QStringLiteral("[\r\n]")), false);
    line.setPlainText(QStringLiteral("ann@x,\nbob@y\r\n"));
    EXPECT_EQ(line.toPlainText(), QStringLiteral("ann@x,bob@y"));
    QTextCursor c = line.textCursor();
    c.setPosition(6);
    line.setTextCursor(c);
    QTest::keyClick(&line, Qt::Key_Return);
    EXPECT_EQ(line.toPlainText(), QStringLiteral("ann@x,bob@y"));
    EXPECT_EQ(line.textCursor().position(), 6);

    ZMultiLineEdit spaces(nullptr, true, 1);
    spaces.setFilter(QRegExp(QStringLiteral("\\s*")), false);
    spaces.setPlainText(QStringLiteral("a b\tc"));
    EXPECT_EQ(spaces.toPlainText(), QStringLiteral("abc"));
    spaces.setPlainText(QStringLiteral("abc"));
    EXPECT_EQ(spaces.toPlainText(), QStringLiteral("abc"));
}

TEST_F(WidgetsTest, ScrollViewRowsWidenTheContentWithTheirMargin)
{
    ZScrollView v;
    v.resize(240, 100);
    auto *row = new QWidget;
    row->setFixedSize(230, 20);
    v.addChild(row, 5, 10, true);
    EXPECT_TRUE(v.keepsInView(row));
    EXPECT_EQ(row->pos(), QPoint(5, 10));
    EXPECT_EQ(v.contentsWidth(), 240);
    auto *plain = new QWidget;
    plain->setFixedSize(10, 10);
    v.addChild(plain, 0, 300);
    EXPECT_FALSE(v.keepsInView(plain));
    EXPECT_EQ(v.contentsHeight(), 310);
    // A row taking the focus below the visible part is scrolled into view.
    auto *low = new QLineEdit;
    v.addChild(low, 5, 250, true);
    v.show();
    low->setFocus();
    QCoreApplication::processEvents();
    EXPECT_GT(v.contentsY(), 0);
}

} // namespace

// Qt 2's value list: the last position, finding and removing by value, inserting before a position.
// The save-as dialog shows its two keys, Save and Cancel, and no unlabelled one beside them.
TEST_F(WidgetsTest, SaveDialogShowsOnlyLabelledKeys)
{
    QARN_SAVE_Dialog dialog(QStringLiteral("picture.jpg"), QString());
    dialog.show();
    QStringList shown;
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
        if (b->isVisibleTo(&dialog)) {
            EXPECT_FALSE(b->text().isEmpty()) << "a blank key is shown";
            shown << b->text();
        }
    EXPECT_EQ(shown.size(), 2) << shown.join(',').toStdString();
    EXPECT_TRUE(shown.contains("Save"));
    EXPECT_TRUE(shown.contains("Cancel"));
}

TEST(Qt2Layer, ValueListKeepsItsQt2Names)
{
    QValueList<QString> l;
    EXPECT_TRUE(l.fromLast() == l.end());
    l << "a" << "b" << "a" << "c";
    EXPECT_EQ(*l.fromLast(), "c");
    EXPECT_TRUE(l.find("b") == l.begin() + 1);
    EXPECT_TRUE(l.find("z") == l.end());
    EXPECT_EQ(l.remove(QString("a")), 2u);
    EXPECT_EQ(l, (QList<QString>{"b", "c"}));
    l.insert(l.find("c"), "x");
    l.remove(l.begin());
    EXPECT_EQ(l, (QList<QString>{"x", "c"}));
}

// Qt 2's button group: buttons made inside it are numbered in the order they were made and laid
// out in strips; its radio buttons are exclusive; a click reports the button's number.
TEST_F(WidgetsTest, ButtonGroupNumbersLaysOutAndExcludes)
{
    Q3ButtonGroup group(2, Qt::Horizontal, "Places");
    auto *a = new QRadioButton("one", &group);
    auto *b = new QRadioButton("two", &group);
    auto *c = new QRadioButton("three", &group);
    EXPECT_EQ(group.count(), 3);
    EXPECT_EQ(group.id(c), 2);
    EXPECT_EQ(group.find(1), b);
    EXPECT_EQ(group.selectedId(), -1);
    group.setButton(2);
    EXPECT_EQ(group.selectedId(), 2);
    group.setButton(0);
    EXPECT_TRUE(a->isChecked());
    EXPECT_FALSE(c->isChecked());
    auto *d = new QRadioButton("four", &group);
    EXPECT_EQ(group.insert(d, 7), 7);
    EXPECT_EQ(group.insert(d), 7) << "a button is numbered once";
    group.resize(240, 120);
    group.show();
    QApplication::processEvents();
    // Two columns: one and two side by side, three under one.
    EXPECT_EQ(a->y(), b->y());
    EXPECT_LT(a->x(), b->x());
    EXPECT_EQ(c->x(), a->x());
    EXPECT_GT(c->y(), a->y());
    QSignalSpy clicked(&group, &Q3ButtonGroup::clicked);
    QTest::mouseClick(b, Qt::LeftButton);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 1);
    EXPECT_EQ(group.selectedId(), 1);
    EXPECT_FALSE(a->isChecked());
}

// A button deleted while in the group drops out of it: the group neither counts nor reads it,
// and the next button made inside is numbered and laid out as usual.
TEST_F(WidgetsTest, ButtonGroupForgetsADeletedButton)
{
    Q3ButtonGroup group(1, Qt::Horizontal, "Places");
    auto *a = new QRadioButton("one", &group);
    auto *b = new QRadioButton("two", &group);
    group.setButton(1);
    ASSERT_EQ(group.count(), 2);
    delete b;
    EXPECT_EQ(group.count(), 1);
    EXPECT_EQ(group.selectedId(), -1);
    EXPECT_EQ(group.find(1), nullptr);
    auto *c = new QRadioButton("three", &group);
    EXPECT_EQ(group.id(c), 1);
    EXPECT_EQ(group.count(), 2);
    group.setButton(1);
    EXPECT_EQ(group.selectedId(), 1);
    EXPECT_FALSE(a->isChecked());
}

namespace {

QPixmap solid(int w, int h, const QColor &c)
{
    QPixmap p(w, h);
    p.fill(c);
    return p;
}

} // namespace

// A picture button shows its rest picture, its "_A" picture while down or on, the overlay of the
// moment centred over either, and a washed-out face when disabled.
TEST_F(WidgetsTest, PictureButtonDrawsItsPicturesAndOverlaysByState)
{
    const QColor red(200, 0, 0), blue(0, 0, 200), green(0, 160, 0), yellow(230, 230, 0);
    struct Case {
        const char *what;
        bool activePicture, overlays, down, on, enabled;
        QColor corner, centre;
    } cases[] = {
        {"at rest", true, true, false, false, true, red, green},
        {"held down", true, true, true, false, true, blue, yellow},
        {"switched on", true, true, false, true, true, blue, yellow},
        {"down without an active picture", false, true, true, false, true, red, yellow},
        {"no overlays", true, false, false, false, true, red, red},
        {"down, no overlays", true, false, true, false, true, blue, blue},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        UTIL_PushButton b(solid(40, 30, red), QPixmap(), c.activePicture ? solid(40, 30, blue) : QPixmap(), QPixmap(),
                          QPixmap(), QPixmap(), nullptr, 0, -1, -1);
        EXPECT_EQ(b.size(), QSize(40, 30));
        EXPECT_EQ(b.focusPolicy(), Qt::NoFocus);
        if (c.overlays)
            b.setOverlays(solid(10, 8, green), solid(10, 8, yellow));
        b.setCheckable(c.on);
        b.setChecked(c.on);
        b.setDown(c.down);
        b.setEnabled(c.enabled);
        const QImage img = b.grab().toImage();
        EXPECT_EQ(img.pixelColor(1, 1), c.corner);
        EXPECT_EQ(img.pixelColor(20, 15), c.centre);
        // The overlay sits in the middle: its edges are at 15..24 and 11..18.
        EXPECT_EQ(img.pixelColor(14, 15), c.corner);
        EXPECT_EQ(img.pixelColor(25, 15), c.corner);
        EXPECT_EQ(img.pixelColor(15, 11), c.centre);
        EXPECT_EQ(img.pixelColor(24, 18), c.centre);
    }

    // Disabled: every pixel paler than its enabled self, the overlay still told apart.
    UTIL_PushButton b(solid(40, 30, red), QPixmap(), solid(40, 30, blue), QPixmap(), QPixmap(), QPixmap(), nullptr, 0);
    b.setOverlays(solid(10, 8, green), solid(10, 8, green));
    b.setEnabled(false);
    const QImage img = b.grab().toImage();
    const QColor corner = img.pixelColor(1, 1), centre = img.pixelColor(20, 15);
    EXPECT_GT(corner.green(), 100);
    EXPECT_GT(corner.red(), corner.green());
    EXPECT_GT(centre.red(), 100);
    EXPECT_GT(centre.green(), centre.red());
    // Overlays can be taken away again; the pictures given are kept as given.
    b.setOverlays(QPixmap(), QPixmap());
    b.setEnabled(true);
    EXPECT_EQ(b.grab().toImage().pixelColor(20, 15), red);
    EXPECT_TRUE(b.picture(1).isNull());
    EXPECT_EQ(b.picture(2).toImage().pixelColor(0, 0), blue);
    EXPECT_TRUE(b.picture(6).isNull());
}

// A click opens the button's menu of pictures; the chosen id comes back through the menu, a
// dismissed menu chooses nothing, and a menu deleted before the click is not opened.
TEST_F(WidgetsTest, PictureButtonOpensItsPopupMenu)
{
    UTIL_PushButton b(solid(30, 24, Qt::gray), QPixmap(), QPixmap(), QPixmap(), QPixmap(), QPixmap(), nullptr, 0);
    auto *menu = new QPopupMenu(&b);
    for (int id = 0; id < 3; ++id)
        EXPECT_EQ(menu->insertItem(solid(16, 16, QColor::fromHsv(id * 100, 200, 200)), id), id);
    EXPECT_TRUE(menu->text(1).isEmpty());
    EXPECT_EQ(menu->pixmap(1).toImage().pixel(8, 8), QColor::fromHsv(100, 200, 200).rgb());
    EXPECT_TRUE(menu->pixmap(7).isNull());
    b.setPopup(menu);
    EXPECT_EQ(b.popup(), menu);
    QSignalSpy chosen(menu, &QPopupMenu::activated);

    struct Case {
        int answer; // -2: nothing queued
        int want;
    } cases[] = {{2, 2}, {-2, -1}, {0, 0}, {9, -1}};
    for (const Case &c : cases) {
        chosen.clear();
        if (c.answer != -2)
            UiScript::push(c.answer);
        b.click();
        if (c.want < 0) {
            EXPECT_EQ(chosen.count(), 0) << c.answer;
        } else {
            ASSERT_EQ(chosen.count(), 1) << c.answer;
            EXPECT_EQ(chosen.at(0).at(0).toInt(), c.want);
        }
    }
    // One click opens the menu once, even after the menu was set again.
    b.setPopup(menu);
    UiScript::clear();
    b.click();
    EXPECT_EQ(UiScript::shown().size(), 1);
    delete menu;
    EXPECT_EQ(b.popup(), nullptr);
    UiScript::clear();
    b.click();
    EXPECT_TRUE(UiScript::shown().isEmpty());
}

// A dialog never reaches past the phone's 240x320 screen, whatever its contents ask for or where
// it was put: a long message wraps to the screen's width, and a box placed off the screen is moved
// onto it when shown.
TEST_F(WidgetsTest, DialogsAreKeptOnTheScreen)
{
    const QString longText = QString("Operation Failed because the settings could not be written; ").repeated(6);
    struct Case {
        const char *what;
        QString text;
        QPoint placed;   // where the dialog was put before it was shown; (-1, -1): not placed
    } cases[] = {
        {"a long message", longText, QPoint(-1, -1)},
        {"a short message put far off", "Memory Full", QPoint(500, 700)},
        {"a long message put left of the screen", longText, QPoint(-90, 40)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZMessageBox box(nullptr, QPixmap(), c.text, "OK");
        if (c.placed.x() != -1)
            box.move(c.placed);
        box.show();
        const QRect g = box.geometry();
        EXPECT_TRUE(ZGlobal::getScreenR().contains(g)) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
        box.hide();
    }
    // A dialog made to cover the screen keeps the whole of it.
    UTIL_Dialog full;
    full.setGeometry(ZGlobal::getScreenR());
    full.show();
    EXPECT_EQ(full.size(), ZGlobal::getScreenR().size());
}
