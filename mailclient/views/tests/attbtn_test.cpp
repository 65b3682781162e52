// The attachment button and the number list: a right-button press opens the menu of the button's
// mode (none in mode 2) and reports the entry picked; save as runs one save dialog at a time and
// reports the path; the number list answers Dial when nothing was picked.
#include "emailattbtn.h"
#include "uiscript.h"

#include <QCoreApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

void rightPress(QWidget *w)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

QStringList menusShown()
{
    QStringList m;
    for (const QString &line : UiScript::shown())
        if (line.startsWith("QPopupMenu: ") || line.startsWith("QARN_SAVE_Dialog: "))
            m << line;
    return m;
}

TEST(AttBtn, RightButtonMenuPerMode)
{
    const struct {
        int mode;
        int pick;   // the menu's item id; -1 none
        const char *menu;
        int operation;   // -1: nothing reported
    } cases[] = {
        {EMAIL_AttBtn::MenuOpenDeleteSave, 0, "QPopupMenu: open;delete;save as", EMAIL_AttBtn::OpOpen},
        {EMAIL_AttBtn::MenuOpenDeleteSave, 1, "QPopupMenu: open;delete;save as", EMAIL_AttBtn::OpDelete},
        {EMAIL_AttBtn::MenuOpenSave, 0, "QPopupMenu: open;save as", EMAIL_AttBtn::OpOpen},
        {EMAIL_AttBtn::MenuOpenSave, -1, "QPopupMenu: open;save as", -1},
        {EMAIL_AttBtn::MenuNone, -1, "", -1},
    };
    for (const auto &c : cases) {
        UiScript::clear();
        EMAIL_AttBtn b(QIcon(), "(2KB)photo.png", nullptr, "photo.png");
        b.menuMode = c.mode;
        QSignalSpy pressed(&b, &EMAIL_AttBtn::rightButtonPressed);
        QSignalSpy ops(&b, &EMAIL_AttBtn::sigAttOperation);
        QSignalSpy clicked(&b, &QPushButton::clicked);
        if (c.pick >= 0)
            UiScript::push(c.pick);
        rightPress(&b);
        EXPECT_EQ(pressed.count(), 1) << c.mode;
        EXPECT_EQ(clicked.count(), 0) << "a right press is no click";
        EXPECT_EQ(menusShown().join("|").toStdString(), c.menu);
        ASSERT_EQ(ops.count(), c.operation < 0 ? 0 : 1) << c.mode << " " << c.pick;
        if (c.operation >= 0) {
            EXPECT_EQ(ops.at(0).at(0).toUInt(), UINT32(c.operation));
            EXPECT_TRUE(ops.at(0).at(1).toString().isEmpty());
        }
    }
}

TEST(AttBtn, SaveAsRunsOneDialogAtATime)
{
    UiScript::clear();
    EMAIL_AttBtn b(QIcon(), "photo.png", nullptr, "photo.png");
    QSignalSpy ops(&b, &EMAIL_AttBtn::sigAttOperation);
    UiScript::push(1);
    ASSERT_TRUE(QMetaObject::invokeMethod(&b, "slotSaveAtt"));
    ASSERT_EQ(ops.count(), 1);
    EXPECT_EQ(ops.at(0).at(0).toUInt(), UINT32(EMAIL_AttBtn::OpSave));
    EXPECT_TRUE(ops.at(0).at(1).toString().endsWith("/photo.png")) << ops.at(0).at(1).toString().toStdString();
    // Until its end has been handled, a second save as opens nothing.
    EXPECT_TRUE(b.isSaving());
    ASSERT_TRUE(QMetaObject::invokeMethod(&b, "slotSaveAtt"));
    EXPECT_EQ(menusShown().size(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(b.isSaving());

    // Closed without a path: nothing reported, the dialog it came from is closed all the same.
    QDialog from;
    from.show();
    QObject::connect(&from, &QDialog::windowTitleChanged, &b, [&] {
        QMetaObject::invokeMethod(&b, "slotSaveAtt");
    });
    UiScript::push(0);
    from.setWindowTitle("start");
    EXPECT_EQ(ops.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(from.isVisible());
    EXPECT_FALSE(b.isSaving());
}

TEST(AttBtn, NumberListAnswersDialUntilPicked)
{
    EMAIL_SelectNumber none;
    UiScript::clear();
    EXPECT_EQ(none.selectedAction(), 1);
    EMAIL_SelectNumber picked;
    UiScript::push(4);
    EXPECT_EQ(picked.exec(), 1);
    EXPECT_EQ(picked.selectedAction(), 4);
    EXPECT_TRUE(UiScript::shown().join("|").contains("Select operation: Copy;Dial;Save;Send Message;Select all"));
}

} // namespace
