// What the reader hands the composer: the reply kind and the message read. A forward with
// attachments names the original to the server (the smart-forward headers: its UID, folder, id and
// the length of the typed text); without a UID to name, and for replies, no such headers go out.
// The assembled forward is read back with Python's email: the quoted text and the attachment's bytes.
#include "dbstore.h"
#include "emailcomposer.h"
#include "emailmimemsg.h"
#include "emailreader.h"
#include "shellcommand.h"
#include "sandbox.h"
#include "viewsfixture.h"
#include "qpopupmenu.h"
#include "zmultilineedit.h"

#include <cstring>

#include <gtest/gtest.h>

namespace {

const char kWithAttachment[] =
    "From: Carol <carol@example.org>\r\nTo: me@example.org\r\nSubject: plans\r\n"
    "Date: Sun, 13 Dec 2026 09:00:00 +0000\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain\r\n\r\nSee the plan.\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name=\"plan.bin\"\r\n"
    "Content-Disposition: attachment; filename=\"plan.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "AAECAwT/\r\n--b1--\r\n";

class SmartForwardTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    }
    // A message of the Inbox with this server UID (none when empty); its id.
    u32 store(const char *uid)
    {
        EMAIL_Folder *inbox = folderOf(m_account, EMAIL_FOLDER_INBOX);
        QString saveFolder;
        EXPECT_EQ(0, EMAIL_DB_findMsgSaveFolder(m_account, saveFolder, true));
        EMAIL_STRUCT_MESSAGE_S m;
        std::memset(&m, 0, sizeof m);
        m.FolderID = inbox->getFolderID();
        m.Status = EMAIL_STATUS_LOCAL_ONLY;
        const QByteArray path = saveFolder.toLocal8Bit();
        m.Path = path.constData();
        m.UID = uid;
        EXPECT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
        EXPECT_EQ(0, inbox->refreshMessageList());
        return m.id;
    }
    // Opens the message text as message id in a reader and picks a menu item; the composer opened.
    EMAIL_ComposerView *pick(u32 id, const QByteArray &text, int item)
    {
        const QString file = sandbox.writeFile("/tmp/read.eml", text);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(file));
        auto *view = new EMAIL_ReaderView();
        view->setMessage(m_account, folderOf(m_account, EMAIL_FOLDER_INBOX)->getFolderID(), id, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        auto *reader = qobject_cast<EMAIL_Reader *>(view->getMyWidget());
        if (!reader)
            return nullptr;
        emit reader->menu()->activated(item);
        return qobject_cast<EMAIL_ComposerView *>(MSGCTR_UI_ViewMngr::obj()->top());
    }
    // Python's reading of what the composer assembles: the smart-forward headers, then per leaf
    // part its type, file name and payload (hex for attachments).
    QString assembled(EMAIL_ComposerView *v)
    {
        auto *c = qobject_cast<EMAIL_Composer *>(v->getMyWidget());
        const QString path = sandbox.writeFile("/tmp/assembled.eml", QByteArray());
        EXPECT_EQ(0, c->assemble(path));
        const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
            "import sys, email\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "for h in ('UID', 'FolderID', 'Ref-MessageID', 'Length'):\n"
            "    print(h, m.get('X-QRTN-Smart-Forward-' + h))\n"
            "for p in m.walk():\n"
            "    if not p.is_multipart():\n"
            "        b = p.get_payload(decode=True)\n"
            "        print(p.get_content_type(), p.get_filename(), b.hex() if p.get_filename() else b.decode())\n",
            path}, 60000);
        return QString::fromUtf8(py.out) + QString::fromUtf8(py.err);
    }
    u32 m_account = 0;
};

TEST_F(SmartForwardTest, ForwardNamesTheOriginalByItsServerUid)
{
    const u32 id = store("uid-77");
    EMAIL_ComposerView *v = pick(id, kWithAttachment, 3);   // Forward
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->composeMode(), 2);
    EXPECT_EQ(v->sourceMessageId(), id);
    EXPECT_EQ(v->sourceFolderId(), folderOf(m_account, EMAIL_FOLDER_INBOX)->getFolderID());

    const QString out = assembled(v);
    const QString inbox = QString::number(v->sourceFolderId());
    EXPECT_TRUE(out.contains("UID uid-77\nFolderID " + inbox + "\nRef-MessageID " + QString::number(id) + "\n")) << out.toStdString();
    // The length counts the characters of the text as typed (lines ending in CR LF).
    auto *c = qobject_cast<EMAIL_Composer *>(v->getMyWidget());
    ASSERT_NE(c, nullptr);
    auto *edit = c->findChild<ZMultiLineEdit *>("body");
    ASSERT_NE(edit, nullptr);
    QString typed = edit->toPlainText();
    typed.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    EXPECT_TRUE(out.contains("Length " + QString::number(typed.length()) + "\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("---Original Message---")) << out.toStdString();
    EXPECT_TRUE(out.contains("Subject: plans")) << out.toStdString();
    EXPECT_TRUE(out.contains("application/octet-stream plan.bin 0001020304ff")) << out.toStdString();
}

TEST_F(SmartForwardTest, NoHeadersWithoutUidOrForReplies)
{
    // Kept only on the phone (no UID): the forward carries its attachment itself.
    const u32 local = store("");
    EMAIL_ComposerView *fwd = pick(local, kWithAttachment, 3);
    ASSERT_NE(fwd, nullptr);
    QString out = assembled(fwd);
    EXPECT_TRUE(out.startsWith("UID None\nFolderID None\nRef-MessageID None\nLength None\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("plan.bin 0001020304ff")) << out.toStdString();
    MSGCTR_UI_ViewMngrFn_GoToPreviousView();

    // Replies name their source but never ask the server to attach anything.
    const u32 id = store("uid-78");
    for (int item : {1, 2}) {
        EMAIL_ComposerView *reply = pick(id, kWithAttachment, item);
        ASSERT_NE(reply, nullptr) << item;
        EXPECT_EQ(reply->composeMode(), 1) << item;
        EXPECT_EQ(reply->sourceMessageId(), id) << item;
        out = assembled(reply);
        EXPECT_TRUE(out.startsWith("UID None\n")) << item << out.toStdString();
        MSGCTR_UI_ViewMngrFn_GoToPreviousView();
    }
}

TEST_F(SmartForwardTest, ForwardOfAForwardNamesTheFirstOriginal)
{
    // A stored forward without a UID of its own still carries the first original's headers.
    QByteArray text(kWithAttachment);
    text.prepend("X-QRTN-Smart-Forward-UID: uid-1\r\nX-QRTN-Smart-Forward-FolderID: 4\r\n"
                 "X-QRTN-Smart-Forward-Ref-MessageID: 9\r\nX-QRTN-Smart-Forward-Length: 3\r\n");
    const u32 id = store("");
    EMAIL_ComposerView *v = pick(id, text, 3);
    ASSERT_NE(v, nullptr);
    const QString out = assembled(v);
    EXPECT_TRUE(out.startsWith("UID uid-1\nFolderID " + QString::number(v->sourceFolderId()) + "\nRef-MessageID " +
                               QString::number(id) + "\n"))
        << out.toStdString();
}

} // namespace
