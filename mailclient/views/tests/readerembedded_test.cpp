// An e-mail attached to an e-mail: clicking its button opens it in a reader of its own, made from
// a private temporary copy, with its own sender, subject, text and attachments, without Delete and
// without stepping to neighbours; Back returns to the outer message and the copy goes with the
// inner reader.
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailattbtn.h"
#include "emailmimemsg.h"
#include "emailreader.h"
#include "kelvodb.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "screenshot.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "wait.h"
#include "am_servicelog.h"
#include "zpushbutton.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

// Checks what a click on an attached message does by comparing the top of the view stack before
// and after it. The bytes of kInner are wrapped in an outer message, parsed from a sandbox file
// and shown in a reader view, whose button "att0" is then clicked. The first test embeds them as a
// message/rfc822 part, the second as base64 under a generic type. Both tests note the outer view
// before the click and the copy's path before Back, because the click changes the top of the stack
// and Back disposes of the inner view.
const char kInner[] =
    "From: Carol <carol@example.org>\r\nTo: bob@example.org\r\nSubject: Inner plans\r\n"
    "Date: Sun, 13 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\nContent-Type: text/plain\r\n\r\n"
    "The inner text.\r\n--in\r\nContent-Type: text/plain; name=\"list.txt\"\r\n"
    "Content-Disposition: attachment; filename=\"list.txt\"\r\n\r\nmilk\r\n--in--\r\n";

// The attached bytes go in unencoded, so the two boundaries must differ: with "out" here and "in"
// in kInner, the inner delimiters cannot end the outer part. Attached bytes with a line "--out"
// would cut the part short.
QByteArray outer(const QByteArray &attached)
{
    return "From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: Fwd: plans\r\n"
           "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\nContent-Type: text/plain\r\n\r\n"
           "See below.\r\n--out\r\nContent-Type: message/rfc822\r\nContent-Disposition: attachment; filename=\"plans.eml\"\r\n\r\n" +
           attached + "\r\n--out--\r\n";
}

class ReaderEmbeddedTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        // openOuter looks up this account's Inbox, so the account must exist before a message is
        // opened.
        m_account = addAccount("Pop", EMAIL_SERVER_POP3);
    }
    // The outer message in a reader on the view stack.
    EMAIL_Reader *openOuter(const QByteArray &bytes)
    {
        const QString file = sandbox.writeFile("/tmp/outer.eml", bytes);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(file));
        auto *view = new EMAIL_ReaderView();
        // The id is 0 because the message comes from a file and was not stored in the Inbox. The
        // parsed message is handed to the view and not deleted here.
        view->setMessage(m_account, mgr()->getAccountByID(m_account)->getFolderByType(EMAIL_FOLDER_INBOX)->getFolderID(),
                         0, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Reader *>(view->getMyWidget());
    }
    static QStringList labels(QWidget *w)
    {
        // findChildren searches at all depths, so labels nested inside rows are collected too,
        // hidden ones included.
        QStringList out;
        for (QLabel *l : w->findChildren<QLabel *>())
            out << l->text();
        return out;
    }
    static QStringList menuTexts(EMAIL_Screen *s)
    {
        QStringList out;
        for (QAction *a : s->menu()->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    }
    u32 m_account = 0;
};

TEST_F(ReaderEmbeddedTest, AttachedMessageOpensInAReaderOfItsOwn)
{
    EMAIL_Reader *reader = openOuter(outer(kInner));
    ASSERT_NE(reader, nullptr);
    // Noted before the click, since afterwards the top should be another view.
    auto *outerView = MSGCTR_UI_ViewMngr::obj()->top();
    ASSERT_EQ(reader->attachmentCount(), 1);
    // The outer message has id 0 as well, so the missing Delete in the inner reader further down
    // cannot be explained by the id alone.
    EXPECT_TRUE(menuTexts(reader).contains("Delete"));
    EXPECT_TRUE(menuTexts(reader).contains("Reply to all")) << menuTexts(reader).join(" | ").toStdString();
    auto *button = reader->findChild<EMAIL_AttBtn *>("att0");
    ASSERT_NE(button, nullptr);
    // click() runs the connected slots before it returns, so the new view is looked for at once,
    // without turning the event loop.
    button->click();

    auto *inner = qobject_cast<EMAIL_ReaderView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(inner, nullptr);
    // The cast above would also succeed on the outer view, which has the same class. This
    // comparison is what proves that a second reader was opened.
    ASSERT_NE(static_cast<MSGCTR_UI_View *>(inner), outerView);
    EXPECT_TRUE(UiScript::shown().isEmpty()) << UiScript::shown().join(" | ").toStdString();   // no question asked
    EXPECT_TRUE(inner->isEmbedded());
    EXPECT_EQ(inner->messageId(), 0u);
    ASSERT_EQ(inner->tempFiles().size(), 1);
    // Kept as a string of its own because the inner view is gone by the time the file's removal is
    // checked.
    const QString copy = inner->tempFiles().first();
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(copy.startsWith(EMAIL_DirUtility::baseTmpLocation())) << copy.toStdString();

    auto *screen = qobject_cast<EMAIL_Reader *>(inner->getMyWidget());
    ASSERT_NE(screen, nullptr);
    const QStringList shown = labels(screen);
    // filter() matches substrings. The outer message is from Bob with the subject "Fwd: plans", so
    // a match for Carol or "Inner plans" must come from the attached message.
    EXPECT_TRUE(shown.filter("Carol").size() == 1) << shown.join(" | ").toStdString();
    EXPECT_TRUE(shown.filter("Inner plans").size() == 1) << shown.join(" | ").toStdString();
    auto *body = screen->findChild<QPlainTextEdit *>("body");
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->toPlainText().contains("The inner text.")) << body->toPlainText().toStdString();
    // The inner message has two parts, but its text is the body and is not counted: list.txt is
    // the one attachment.
    EXPECT_EQ(screen->attachmentCount(), 1);
    EXPECT_EQ(screen->attachmentName(0), QStringLiteral("list.txt"));
    // Nothing to delete and no neighbours.
    EXPECT_FALSE(menuTexts(screen).contains("Delete")) << menuTexts(screen).join(" | ").toStdString();
    screen->resize(240, 320);
    screen->show();
    // The key goes straight to the text widget, whatever has the focus. sendEvent does not take
    // ownership, so an event on the stack is fine here.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(body, &down);
    EXPECT_FALSE(screen->navigating);
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), inner);
    EXPECT_FALSE(saveScreenshot(screen, "reader-attached-message").isEmpty());

    // Back: the outer message again, and the copy is gone with the inner reader.
    screen->rightKey()->click();
    // Objects released with deleteLater go when their DeferredDelete event is delivered. No event
    // loop runs in the test, so those events are sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), outerView);
    // Each round delivers the deferred deletions again, as destroying one object can schedule
    // others.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !QFile::exists(copy);
    }));
}

// A sender may label an attached e-mail as plain bytes: its ".eml" name alone makes it open in a
// reader here, without a question and without handing it to another program.
TEST_F(ReaderEmbeddedTest, MessageKnownOnlyByItsNameOpensInAReaderToo)
{
    // Base64 hides the inner headers and delimiters from the parser of the outer message, and the
    // declared type says nothing about mail. What remains to go by is the name.
    const QByteArray bytes =
        "From: Bob <bob@example.org>\r\nTo: ann@example.org\r\nSubject: Fwd: plans\r\n"
        "Date: Mon, 14 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\nContent-Type: text/plain\r\n\r\n"
        "See below.\r\n--out\r\nContent-Type: application/octet-stream; name=\"plans.eml\"\r\n"
        "Content-Disposition: attachment; filename=\"plans.eml\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
        QByteArray(kInner).toBase64() + "\r\n--out--\r\n";
    EMAIL_Reader *reader = openOuter(bytes);
    ASSERT_NE(reader, nullptr);
    auto *outerView = MSGCTR_UI_ViewMngr::obj()->top();
    ASSERT_EQ(reader->attachmentCount(), 1);
    ASSERT_EQ(reader->attachmentName(0), QStringLiteral("plans.eml"));
    // Both logs are emptied just before the click, so that the checks below see what the click
    // caused and nothing from opening the outer message.
    UiScript::clear();
    AM_ServiceLog::clear();
    reader->findChild<EMAIL_AttBtn *>("att0")->click();

    auto *inner = qobject_cast<EMAIL_ReaderView *>(MSGCTR_UI_ViewMngr::obj()->top());
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(static_cast<MSGCTR_UI_View *>(inner), outerView);
    EXPECT_TRUE(inner->isEmbedded());
    EXPECT_TRUE(UiScript::shown().isEmpty()) << UiScript::shown().join(" | ").toStdString();
    EXPECT_TRUE(AM_ServiceLog::entries().filter("autoOpen").isEmpty()) << AM_ServiceLog::entries().join(" | ").toStdString();
    auto *screen = qobject_cast<EMAIL_Reader *>(inner->getMyWidget());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(labels(screen).filter("Inner plans").size() == 1) << labels(screen).join(" | ").toStdString();
    // Finding list.txt shows that the base64 was decoded before the attached message was parsed.
    EXPECT_EQ(screen->attachmentName(0), QStringLiteral("list.txt"));
    ASSERT_EQ(inner->tempFiles().size(), 1);
    const QString copy = inner->tempFiles().first();
    screen->rightKey()->click();
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !QFile::exists(copy);
    }));
    EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), outerView);
}

} // namespace
