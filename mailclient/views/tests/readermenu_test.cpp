// The reader's menu: "Reply with original" opens a composer on a reply to the sender that quotes
// the message (the Reply key's reply has an empty text), and the delete item reads "Un-Delete
// Message" only for an IMAP message that carries the deleted mark.
#include "addrbkengine.h"
#include "dbstore.h"
#include "emailaccountmanager.h"
#include "emailcomposer.h"
#include "emailmimemsg.h"
#include "emailreader.h"
#include "emailviewutil.h"
#include "res_icon_reader.h"
#include "kelvodb.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "zpushbutton.h"

#include <QAction>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// Drives the reader's menu by emitting its signals with item ids instead of opening it, then looks
// at the view, message or folder that results. The fixture's open() parses kMessage whatever id it
// is given, so the text stays the same while the id ties the reader to a stored row and its
// status. Composer checks read the message of the composer on top of the view stack, which makes
// going back between two replies part of the test. The two table tests at the end call their
// functions directly and need no fixture.
const char kMessage[] =
    "From: Carol <carol@example.org>\r\nTo: me@example.org\r\nSubject: hello\r\n"
    "Date: Sun, 13 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\n"
    "The text of it.\r\n";

class ReaderMenuTest : public MailViewTest {
protected:
    // A message of the account's Inbox kept only on the phone, with this status; its id.
    static u32 store(u32 account, u32 status)
    {
        EMAIL_Folder *inbox = folderOf(account, EMAIL_FOLDER_INBOX);
        QString saveFolder;
        EXPECT_EQ(0, EMAIL_DB_findMsgSaveFolder(account, saveFolder, true));
        EMAIL_STRUCT_MESSAGE_S m;
        // Fields not set below stay zero or null, and so does the id until the row is inserted.
        std::memset(&m, 0, sizeof m);
        m.FolderID = inbox->getFolderID();
        // The flag under test is added to the local-only mark, so a status of 0 leaves just that
        // mark.
        m.Status = EMAIL_STATUS_LOCAL_ONLY | status;
        // m.Path merely borrows the characters, so the byte array needs a name of its own: a
        // temporary would be destroyed at the end of the statement, before the insertion reads it.
        const QByteArray path = saveFolder.toLocal8Bit();
        m.Path = path.constData();
        EXPECT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
        // The row was written straight to the database, so the folder object has to read its list
        // again to know of it.
        EXPECT_EQ(0, inbox->refreshMessageList());
        return m.id;
    }
    EMAIL_Reader *open(u32 account, u32 id)
    {
        const QString file = sandbox.writeFile("/tmp/m.eml", kMessage);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(file));
        auto *view = new EMAIL_ReaderView();
        // An id of 0 opens a message that is not in the store. Any other id has to be listed in
        // the account's Inbox beforehand.
        view->setMessage(account, folderOf(account, EMAIL_FOLDER_INBOX)->getFolderID(), id, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Reader *>(view->getMyWidget());
    }
    static QStringList menuTexts(EMAIL_Screen *s)
    {
        QStringList out;
        for (QAction *a : s->menu()->actions())
            if (!a->isSeparator())
                out << a->text();
        return out;
    }
    static EMAIL_MIME *composed()
    {
        // Null when the top view is not a composer, so a reply that failed to open is caught by
        // the callers' null checks. The message belongs to the open composer and is read before
        // that view is left.
        auto *c = qobject_cast<EMAIL_ComposerView *>(MSGCTR_UI_ViewMngr::obj()->top());
        return c ? c->message() : nullptr;
    }
};

TEST_F(ReaderMenuTest, ReplyWithOriginalQuotesTheMessage)
{
    const u32 pop = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    EMAIL_Reader *reader = open(pop, 0);
    ASSERT_NE(reader, nullptr);
    const QStringList texts = menuTexts(reader);
    ASSERT_GE(texts.size(), 3);
    // The order of the first three items is fixed, later ones are free. The extra parentheses keep
    // the commas of the braced list from splitting the macro's arguments.
    EXPECT_EQ(texts.mid(0, 3), (QStringList{"Reply with original", "Reply to all", "Forward"}));

    // Id 1 is "Reply with original".
    emit reader->menu()->activated(1);
    EMAIL_MIME *heavy = composed();
    ASSERT_NE(heavy, nullptr);
    QString body;
    heavy->getBody(body, 0);
    EXPECT_EQ(heavy->getTo(0), "Carol <carol@example.org>");
    EXPECT_EQ(heavy->getSubject(0), "Re:hello");
    // The exact layout matters: an empty line for the user's text comes first, and "From:" has no
    // space after it while "Subject: " has one.
    EXPECT_TRUE(body.startsWith("\r\n---Original Message---\r\nFrom:Carol <carol@example.org>\r\n")) << body.toStdString();
    EXPECT_TRUE(body.contains("Subject: hello\r\n")) << body.toStdString();
    EXPECT_TRUE(body.contains("The text of it.")) << body.toStdString();
    // Leaves the first composer, so that the one found after the Reply key must be new and cannot
    // be the quoting reply again.
    MSGCTR_UI_ViewMngrFn_GoToPreviousView();

    // The Reply key's reply goes to the same sender without the text.
    reader->middleKey()->click();
    EMAIL_MIME *light = composed();
    ASSERT_NE(light, nullptr);
    QString lightBody;
    light->getBody(lightBody, 0);
    EXPECT_EQ(light->getTo(0), "Carol <carol@example.org>");
    EXPECT_TRUE(lightBody.trimmed().isEmpty()) << lightBody.toStdString();
}

TEST_F(ReaderMenuTest, DeleteItemUndeletesOnlyMarkedImapMessages)
{
    // The delete item gets its text twice: "built" is what it reads after the reader is made,
    // "opened" what it reads after aboutToShow. For a marked POP3 message it starts as "Undelete"
    // from the mark alone and turns into "Delete Message" once the server type counts too.
    const struct { u16 server; u32 status; const char *built, *opened; } cases[] = {
        {EMAIL_SERVER_IMAP, EMAIL_STATUS_DELETED, "Undelete", "Un-Delete Message"},
        {EMAIL_SERVER_IMAP, 0, "Delete", "Delete Message"},
        {EMAIL_SERVER_POP3, EMAIL_STATUS_DELETED, "Undelete", "Delete Message"},
        {EMAIL_SERVER_POP3, 0, "Delete", "Delete Message"},
    };
    int n = 0;
    for (const auto &k : cases) {
        // The counter gives the accounts distinct names, Account0 to Account3, as they all live in
        // the same store.
        const u32 account = addAccount(QString("Account%1").arg(n++), k.server, "me@example.org");
        // store() is an argument, so it finishes before open() starts and the Inbox already lists
        // the message when the reader looks at it.
        EMAIL_Reader *reader = open(account, store(account, k.status));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->menu()->text(1000), k.built) << k.server << " " << k.status;
        emit reader->menu()->aboutToShow();
        EXPECT_EQ(reader->menu()->text(1000), k.opened) << k.server << " " << k.status;
    }
}

// "Save address" hands the sender's route address to the phone book's new-contact form, shown
// above the reader; "Move to folder" moves the message into the folder picked and leaves.
TEST_F(ReaderMenuTest, SaveAddressAndMoveToFolder)
{
    const u32 pop = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    EMAIL_Folder *inbox = folderOf(pop, EMAIL_FOLDER_INBOX);
    u32 id = 0;
    // The message is really filed in the Inbox here and id receives its number, as the move below
    // needs something to move.
    ASSERT_EQ(0, inbox->addMessageFromFile(sandbox.writeFile("/tmp/stored.eml", kMessage), id, 0));
    EMAIL_Reader *reader = open(pop, id);
    ASSERT_NE(reader, nullptr);
    MSGCTR_UI_View *readerView = MSGCTR_UI_ViewMngr::obj()->top();
    const QStringList texts = menuTexts(reader);
    EXPECT_TRUE(texts.contains("Save address")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Move to folder")) << texts.join(" | ").toStdString();

    emit reader->menu()->activated(6);
    // The contact is looked up by the bare address, without the name Carol.
    EXPECT_EQ(ADDRBK_ENGINE_Interface::savedType("carol@example.org"), ADDRBK_ENGINE_Interface::ComerEmail);
    ASSERT_NE(MSGCTR_UI_ViewMngr::obj()->top(), readerView);
    EXPECT_NE(MSGCTR_UI_ViewMngr::obj()->top()->getMyWidget()->findChild<QWidget *>(), nullptr);
    MSGCTR_UI_ViewMngrFn_GoToPreviousView();
    ASSERT_EQ(MSGCTR_UI_ViewMngr::obj()->top(), readerView);

    UiScript::clear();
    // The answer has to be queued before the menu item runs, because the folder list is answered
    // during the emit. Entries count from 0, so 2 picks Trash from "Drafts;Sent Items;Trash"; the
    // Inbox, where the message already is, is not offered.
    UiScript::push(2);
    emit reader->menu()->activated(7);
    EXPECT_TRUE(UiScript::shown().contains("UTIL_ListBoxDlg: Move to: Drafts;Sent Items;Trash"))
        << UiScript::shown().join(" | ").toStdString();
    EXPECT_FALSE(inbox->isListed(id));
    EXPECT_TRUE(folderOf(pop, EMAIL_FOLDER_TRASH)->isListed(id));
    // Lets pending events run before checking that the reader has left the top of the stack.
    QCoreApplication::processEvents();
    EXPECT_NE(MSGCTR_UI_ViewMngr::obj()->top(), readerView);
}

TEST(ReaderAddress, RouteAddressOfFromTexts)
{
    // Brackets inside a quoted name are passed over, an unclosed bracket gives back the whole
    // text, and an empty pair gives an empty address.
    const struct { const char *from, *address; } cases[] = {
        {"Carol <carol@example.org>", "carol@example.org"},
        {"carol@example.org", "carol@example.org"},
        {"\"a <b>\" <c@example.org>", "c@example.org"},
        {"Broken <carol@example.org", "Broken <carol@example.org"},
        {"<>", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_Reader::addressOf(c.from), QString(c.address)) << c.from;
}

// The icon of an attachment button: cards and calendar entries by their subtype, the rest by the
// kind the name's extension suggests; an attachment still on the server has the "_U" icon.
TEST(ReaderAttachmentIcon, ByKindAndDownloadState)
{
    // Subtypes 10 and 9 decide by themselves, 0 leaves the choice to the extension. For example,
    // clip.mp4 with subtype 0 is a video, and not being downloaded puts "_U" before ".gif".
    // Unlisted or absent extensions fall to the "Others" icon.
    const struct { const char *name; int subType; bool downloaded; const char *icon; } cases[] = {
        {"card.vcf", 10, true, "Email_Attach_Vcard.gif"},
        {"meeting.vcs", 9, false, "Email_Attach_Vcalendar_U.gif"},
        {"song.mp3", 0, true, "Email_Attach_Audio.gif"},
        {"clip.mp4", 0, false, "Email_Attach_Video_U.gif"},
        {"photo.png", 0, true, "Email_Attach_Pciture.gif"},
        {"a.txt", 0, false, "Email_Attach_Document_U.gif"},
        {"report.pdf", 0, true, "Email_Attach_Others.gif"},
        {"noextension", 0, true, "Email_Attach_Others.gif"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_getAttachmentIcon(c.name, c.subType, c.downloaded), QString(c.icon)) << c.name;
}

} // namespace
