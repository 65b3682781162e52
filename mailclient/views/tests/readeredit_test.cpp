// The message text view: the right-button menu's Copy and Select all follow what is marked; a
// tapped number's dialog copies (only in normal echo mode), dials, saves to the phone book, sends
// a message or selects all, and does nothing when cancelled; a tapped address opens the browser.
// The full-text screen shows its text and leaves once however often Back is pressed.
#include "addrbkengine.h"
#include "am_servicelog.h"
#include "emailreaderedit.h"
#include "msgctrview.h"
#include "sandbox.h"
#include "screenshot.h"
#include "phonepath.h"
#include "tapi_callservices.h"
#include "uiscript.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class ReaderEditTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        UiScript::clear();
        AM_ServiceLog::clear();
        CallServicesScript::clear();
        QApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override { UiScript::clear(); }
};

void rightPress(QWidget *w)
{
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPoint(5, 5)), Qt::RightButton,
                  Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

TEST_F(ReaderEditTest, RightButtonMenuFollowsTheMarkedText)
{
    EMAIL_ReaderEdit e(nullptr, true, 1);
    e.setReadOnly(true);
    e.setPlainText(QStringLiteral("hello world"));
    // Nothing marked: Copy is disabled (picking it does nothing), Select all marks everything.
    UiScript::push(EMAIL_ReaderEdit::MenuCopy);
    rightPress(e.viewport());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    EXPECT_TRUE(UiScript::shown().join("|").contains("QPopupMenu: Copy;Select all"));
    UiScript::push(EMAIL_ReaderEdit::MenuSelectAll);
    rightPress(e.viewport());
    EXPECT_EQ(e.textCursor().selectedText(), "hello world");
    // Everything marked: Select all is disabled, Copy copies.
    UiScript::push(EMAIL_ReaderEdit::MenuSelectAll);
    rightPress(e.viewport());
    UiScript::push(EMAIL_ReaderEdit::MenuCopy);
    rightPress(e.viewport());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "hello world");
    // Part of it marked: both enabled.
    QTextCursor c(e.document());
    c.setPosition(6);
    c.setPosition(11, QTextCursor::KeepAnchor);
    e.setTextCursor(c);
    UiScript::push(EMAIL_ReaderEdit::MenuCopy);
    rightPress(e.viewport());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "world");
    // An empty view: neither.
    EMAIL_ReaderEdit empty(nullptr, true, 1);
    UiScript::push(EMAIL_ReaderEdit::MenuSelectAll);
    rightPress(empty.viewport());
    UiScript::push(EMAIL_ReaderEdit::MenuCopy);
    rightPress(empty.viewport());
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "world");
    EXPECT_EQ(UiScript::pending(), 0);
}

TEST_F(ReaderEditTest, NumberActions)
{
    const QString number = QStringLiteral("+86-10-1234567");
    EMAIL_ReaderEdit e(nullptr, true, 1);
    e.setPlainText(QStringLiteral("call ") + number);
    // Cancelled: nothing at all.
    UiScript::push(-1);
    e.slotCallNumClicked(number);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    EXPECT_TRUE(CallServicesScript::requests().isEmpty());
    EXPECT_TRUE(AM_ServiceLog::entries().isEmpty());
    EXPECT_TRUE(UiScript::shown().join("|").contains("Select operation: Copy;Dial;Save;Send Message;Select all"));
    // Copy, not in normal echo mode: the clipboard stays; in normal mode it takes the number.
    e.setEchoMode(ZMultiLineEdit::Password);
    UiScript::push(0);
    e.slotCallNumClicked(number);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "before");
    e.setEchoMode(ZMultiLineEdit::Normal);
    UiScript::push(0);
    e.slotCallNumClicked(number);
    EXPECT_EQ(QApplication::clipboard()->text(), number);
    UiScript::push(1);
    e.slotCallNumClicked(number);
    EXPECT_EQ(CallServicesScript::requests(), QStringList{QStringLiteral("Call ") + number});
    UiScript::push(3);
    e.slotCallNumClicked(number);
    EXPECT_EQ(AM_ServiceLog::entries().join("|").toStdString(), ("sendMms :" + number + ",1;||false|64").toStdString());
    UiScript::push(4);
    e.slotCallNumClicked(number);
    EXPECT_EQ(e.textCursor().selectedText(), e.toPlainText());
    // Save: the phone book's form goes on the view stack, which may not discard it unasked.
    const int before = MSGCTR_UI_ViewStack().size();
    UiScript::push(2);
    e.slotCallNumClicked(number);
    EXPECT_EQ(ADDRBK_ENGINE_Interface::savedType(number), ADDRBK_ENGINE_Interface::ComerPhone);
    ASSERT_EQ(MSGCTR_UI_ViewStack().size(), before + 1);
    QString reason;
    EXPECT_FALSE(MSGCTR_UI_ViewStack().last()->canBeDeletedNow(reason));
    MSGCTR_UI_ViewMngr::obj()->clear();
}

TEST_F(ReaderEditTest, TappedAddressOpensTheBrowser)
{
    const QString marker = Plat_fixedPath("/tmp/.javacheckupdate.dat");
    QDir().mkpath(QFileInfo(marker).path());
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EMAIL_ReaderEdit e(nullptr, true, 1);
    e.setReadOnly(true);
    e.setPlainText(QStringLiteral("see http://example.com/x."));
    e.resize(240, 80);
    e.show();
    QTextCursor c(e.document());
    c.setPosition(10);
    const QPoint at = e.cursorRect(c).center();
    QTest::mouseClick(e.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(AM_ServiceLog::entries().join("|").toStdString(),
              "autoOpenWithAnotherApp {95ffa462-7e2f-49a9-9e6d-f8f63b2f3c40} http://example.com/x true");
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ReaderEditTest, FullTextScreenLeavesOnce)
{
    auto *below = MSGCTR_UI_ViewForFreeWidget::createInstance(new QWidget);
    MSGCTR_UI_ViewMngrFn_GoToView(below);
    QString text;
    for (int i = 0; i < 40; ++i)
        text += QStringLiteral("Line %1 of the rest, number 555-0100 and www.example.org\n").arg(i);
    auto *view = new EMAIL_DisplayTextView(text, below);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *w = qobject_cast<EMAIL_DisplayTextWidget *>(view->getMyWidget());
    ASSERT_TRUE(w);
    EXPECT_EQ(view->getMyWidget(), w);
    EXPECT_EQ(w->textView()->toPlainText(), text);
    EXPECT_TRUE(w->textView()->isReadOnly());
    EXPECT_TRUE(w->textView()->detectsLinks());
    saveScreenshot(w, "mail_full_text");
    auto *back = w->findChild<QPushButton *>(QStringLiteral("back"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), "Back");
    back->click();
    back->click();
    QApplication::processEvents();
    ASSERT_EQ(MSGCTR_UI_ViewStack().size(), 1);
    EXPECT_EQ(MSGCTR_UI_ViewStack().last(), below);
    MSGCTR_UI_ViewMngr::obj()->clear();
}

} // namespace
