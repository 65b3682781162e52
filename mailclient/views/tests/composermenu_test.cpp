// The composer's menu and fields: the menu's order and items (Save to draft enabled only for
// changes, Delete or Undelete for a stored message, Delete added once after a POP3 draft's first
// save), the Cc and Bcc rows shown from the loaded headers or on request, the To/Cc/Bcc buttons
// taking addresses from the address book, contacts, events, tasks and files attached from the
// Attachments submenu (read back with Python's email), entries without "@" asked about before
// sending, and an open composer refusing to leave the view stack.
#include "accountfile.h"
#include "am_mimetype.h"
#include "am_servicelog.h"
#include "orgviewers.h"
#include "addressbook.h"
#include "attachpickers.h"
#include "calendar.h"
#include "emailcomposer.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailfolder.h"
#include "emailmimemsg.h"
#include "shellcommand.h"
#include "qarnfiledialogs.h"
#include "qpopupmenu.h"
#include "sandbox.h"
#include "uiscript.h"
#include "viewsfixture.h"
#include "wait.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QBuffer>
#include <QLineEdit>
#include <QSet>

#include <cstring>

#include <gtest/gtest.h>

namespace {

class ComposerMenuTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_pop = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
        m_imap = addAccount("Imap", EMAIL_SERVER_IMAP, "me@example.org");
    }
    EMAIL_Composer *open(u32 account, u32 folder, u32 messageId, EMAIL_MIME *message)
    {
        auto *view = new EMAIL_ComposerView();
        view->setMessage(account, folder, messageId, message);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    }
    EMAIL_Composer *openNew(u32 account) { return open(account, folderOf(account, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, nullptr); }
    // The main menu as the user sees it: ids, "-" for a separator, "+text" for a submenu.
    static QStringList layout(EMAIL_Composer *c)
    {
        QStringList out;
        for (QAction *a : c->menu()->actions())
            out << (a->isSeparator() ? QString("-") : a->menu() ? "+" + a->text() : QString::number(a->data().toInt()));
        return out;
    }
    // The item chosen from the opened menu, as the user picks it (submenu items too).
    static void pick(EMAIL_Composer *c, int id)
    {
        UiScript::push(id);
        c->menu()->exec(QPoint());
    }
    static ZMultiLineEdit *edit(EMAIL_Composer *c, const char *name) { return c->findChild<ZMultiLineEdit *>(name); }
    static QList<u32> ids(u32 account, u16 type)
    {
        QList<u32> out;
        EMAIL_Folder *f = folderOf(account, type);
        f->refreshMessageList();
        f->getMessageIDList(out);
        return out;
    }
    // Python's reading of an assembled message: one line per leaf part, "type name".
    QString pythonParts(EMAIL_Composer *c)
    {
        const QString path = sandbox.writeFile("/tmp/assembled.eml", QByteArray());
        EXPECT_EQ(0, c->assemble(path));
        const ProgramAnswer py = programResult("/usr/bin/python3", {"-c",
            "import sys, email\n"
            "m = email.message_from_binary_file(open(sys.argv[1], 'rb'))\n"
            "for p in m.walk():\n"
            "    if not p.is_multipart():\n"
            "        body = p.get_payload(decode=True).decode()\n"
            "        print(p.get_content_type(), p.get_filename(), body.splitlines()[0] if body else '')\n",
            path}, 60000);
        return QString::fromUtf8(py.out) + QString::fromUtf8(py.err);
    }
    static bool drawsSomething(QWidget *w)
    {
        const QImage image = w->grab().toImage();
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        return colours.size() > 3;
    }
    static QStringList boxes()
    {
        QStringList out;
        for (const QString &line : UiScript::shown())
            if (line.startsWith("ZMessageBox"))
                out << line;
        return out;
    }
    u32 m_pop = 0, m_imap = 0;
};

TEST_F(ComposerMenuTest, MenuOrderAndWhatIsEnabled)
{
    EMAIL_Composer *c = openNew(m_pop);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(layout(c), QStringList({"8206", "-", "8208", "+CC/BCC options", "+Attachments", "+Priority", "-", "8205"}));
    EXPECT_EQ(c->menu()->text(8206), "Save to draft");
    EXPECT_EQ(c->menu()->text(8205), "Delete attachments");
    const struct { int id; const char *text; } sub[] = {
        {8195, "Show Cc"}, {8196, "Show Bcc"}, {8200, "Contact"}, {8201, "Event"}, {8202, "Task"}, {8204, "Other Files"},
        {8197, "High"}, {8198, "Normal"}, {8199, "Low"}};
    for (const auto &s : sub)
        EXPECT_EQ(c->menu()->text(s.id), s.text) << s.id;
    EXPECT_EQ(c->menu()->indexOf(8203), -1);

    // Untouched: nothing to save, no attachment to delete, nobody to send to.
    emit c->menu()->aboutToShow();
    EXPECT_FALSE(c->menu()->isItemEnabled(8206));
    EXPECT_FALSE(c->menu()->isItemEnabled(8205));
    EXPECT_FALSE(c->middleKey()->isEnabled());
    edit(c, "subject")->setText("Hello");
    emit c->menu()->aboutToShow();
    EXPECT_TRUE(c->menu()->isItemEnabled(8206));
    EXPECT_FALSE(c->middleKey()->isEnabled());
    edit(c, "to")->setText("bob@example.org");
    EXPECT_TRUE(c->middleKey()->isEnabled());
    edit(c, "to")->clear();
    EXPECT_FALSE(c->middleKey()->isEnabled());

    // A forwarded attachment cannot be deleted from the menu; one added here can.
    auto *fwd = new EMAIL_MIME(QByteArray(
        "From: a@example.org\r\nTo: me@example.org\r\nSubject: Fw\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
        "--b\r\nContent-Type: text/plain; name=\"old.txt\"\r\nContent-Disposition: attachment; filename=\"old.txt\"\r\n\r\n"
        "old\r\n--b--\r\n"));
    EMAIL_Composer *f = open(m_pop, folderOf(m_pop, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, fwd);
    ASSERT_NE(f, nullptr);
    emit f->menu()->aboutToShow();
    EXPECT_FALSE(f->menu()->isItemEnabled(8205));
    const QString doc = sandbox.writeFile("/tmp/new.txt", "new bytes\n");
    ASSERT_TRUE(f->addAttachment(doc));
    emit f->menu()->aboutToShow();
    EXPECT_TRUE(f->menu()->isItemEnabled(8205));
    pick(f, 8205);
    EXPECT_EQ(f->attachmentCount(), 1);
    const QString parts = pythonParts(f);
    EXPECT_TRUE(parts.contains("text/plain old.txt old")) << parts.toStdString();
    EXPECT_FALSE(parts.contains("new.txt")) << parts.toStdString();
}

TEST_F(ComposerMenuTest, StoredMessageOffersDeleteOrUndeleteAndPopDraftGainsDeleteOnce)
{
    // A new POP3 message saved twice: Delete appears after the first save, once.
    EMAIL_Composer *c = openNew(m_pop);
    ASSERT_NE(c, nullptr);
    edit(c, "subject")->setText("Draft");
    pick(c, 8206);
    ASSERT_TRUE(waitUntil([&] { return ids(m_pop, EMAIL_FOLDER_DRAFTS).size() == 1 && !c->isModified(); }));
    EXPECT_EQ(c->menu()->text(8207), "Delete");
    edit(c, "subject")->setText("Draft 2");
    pick(c, 8206);
    ASSERT_TRUE(waitUntil([&] { return !c->isModified(); }));
    EXPECT_EQ(layout(c).count("8207"), 1) << layout(c).join(' ').toStdString();

    // Delete removes the draft and closes the composer.
    pick(c, 8207);
    ASSERT_TRUE(waitUntil([&] { return MSGCTR_UI_ViewMngr::obj()->top() == nullptr; }));
    EXPECT_TRUE(ids(m_pop, EMAIL_FOLDER_DRAFTS).isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // An IMAP account's stored message gets no Delete from a save.
    EMAIL_Folder *inbox = folderOf(m_imap, EMAIL_FOLDER_INBOX);
    EMAIL_Composer *i = open(m_imap, inbox->getFolderID(), 0, nullptr);
    ASSERT_NE(i, nullptr);
    qobject_cast<EMAIL_ComposerView *>(MSGCTR_UI_ViewMngr::obj()->top())->setMessageId(5);
    i->addDeleteMenuItem();
    EXPECT_EQ(i->menu()->indexOf(8207), -1);

    // A stored message opened again: Delete, or Undelete while it carries the deleted mark.
    QString saveFolder;
    ASSERT_EQ(0, EMAIL_DB_findMsgSaveFolder(m_imap, saveFolder, true));
    EMAIL_STRUCT_MESSAGE_S row;
    std::memset(&row, 0, sizeof row);
    row.FolderID = inbox->getFolderID();
    row.Status = EMAIL_STATUS_LOCAL_ONLY | EMAIL_STATUS_DRAFT;
    const QByteArray path = saveFolder.toLocal8Bit();
    row.Path = path.constData();
    ASSERT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), row, true));
    ASSERT_EQ(0, inbox->refreshMessageList());
    auto *m1 = new EMAIL_MIME(QByteArray("From: me@example.org\r\nSubject: s\r\n\r\nx\r\n"));
    EMAIL_Composer *again = open(m_imap, inbox->getFolderID(), row.id, m1);
    EXPECT_EQ(layout(again).last(), "8207");
    EXPECT_EQ(again->menu()->text(8207), "Delete");
    ASSERT_EQ(0, static_cast<EMAIL_IMAPFolder *>(inbox)->markMessageDeleted(row.id));
    auto *m2 = new EMAIL_MIME(QByteArray("From: me@example.org\r\nSubject: s\r\n\r\nx\r\n"));
    EMAIL_Composer *marked = open(m_imap, inbox->getFolderID(), row.id, m2);
    EXPECT_EQ(marked->menu()->text(8207), "Undelete");
}

TEST_F(ComposerMenuTest, CcAndBccRowsFollowTheHeadersAndTheMenu)
{
    auto *m = new EMAIL_MIME(QByteArray("From: a@example.org\r\nTo: me@example.org\r\nCc: c@example.org\r\nSubject: s\r\n\r\nx\r\n"));
    EMAIL_Composer *c = open(m_pop, folderOf(m_pop, EMAIL_FOLDER_DRAFTS)->getFolderID(), 0, m);
    ASSERT_NE(c, nullptr);
    c->resize(240, 320);
    c->show();
    ZMultiLineEdit *cc = edit(c, "cc"), *bcc = edit(c, "bcc"), *subject = edit(c, "subject");
    EXPECT_FALSE(cc->isHidden());
    EXPECT_TRUE(bcc->isHidden());
    EXPECT_TRUE(c->findChild<QPushButton *>("bccBtn")->isHidden());
    emit c->menu()->aboutToShow();
    EXPECT_TRUE(c->menu()->isItemChecked(8195));
    EXPECT_FALSE(c->menu()->isItemChecked(8196));
    ASSERT_TRUE(drawsSomething(c));
    const int subjectY = subject->mapTo(c, QPoint()).y();

    // Show Bcc: the row comes below Cc and pushes the Subject down; again hides it.
    pick(c, 8196);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bcc->isHidden());
    EXPECT_TRUE(c->menu()->isItemChecked(8196));
    ASSERT_TRUE(drawsSomething(c));
    EXPECT_GT(subject->mapTo(c, QPoint()).y(), subjectY);
    EXPECT_GT(bcc->mapTo(c, QPoint()).y(), cc->mapTo(c, QPoint()).y());
    if (qEnvironmentVariableIsSet("SUITE_ARTIFACT_DIR") && QDir().mkpath(qEnvironmentVariable("SUITE_ARTIFACT_DIR")))
        c->grab().save(qEnvironmentVariable("SUITE_ARTIFACT_DIR") + "/composer-cc-bcc.png");
    pick(c, 8196);
    EXPECT_TRUE(bcc->isHidden());
    QCoreApplication::processEvents();
    EXPECT_EQ(subject->mapTo(c, QPoint()).y(), subjectY);

    // A new message starts with neither row.
    EMAIL_Composer *n = openNew(m_pop);
    EXPECT_TRUE(edit(n, "cc")->isHidden());
    EXPECT_TRUE(edit(n, "bcc")->isHidden());
}

TEST_F(ComposerMenuTest, AddressButtonsTakeContactsFromTheAddressBook)
{
    ASSERT_TRUE(ADDRBK_ENG_Manager::addContact("Ann Able", "ann@example.org"));
    ASSERT_TRUE(ADDRBK_ENG_Manager::addContact("Zed", "zed@example.org"));
    EMAIL_Composer *c = openNew(m_pop);
    ASSERT_NE(c, nullptr);
    UiScript::push(1);   // the second row: Zed
    c->findChild<QPushButton *>("toBtn")->click();
    EXPECT_EQ(edit(c, "to")->text(), "Zed <zed@example.org>");
    EXPECT_TRUE(c->middleKey()->isEnabled());
    edit(c, "cc")->setText("bob@example.org");
    UiScript::push(0);
    c->findChild<QPushButton *>("ccBtn")->click();
    EXPECT_EQ(edit(c, "cc")->text(), "bob@example.org,Ann Able <ann@example.org>");
    // Cancelled: nothing changes.
    c->findChild<QPushButton *>("bccBtn")->click();
    EXPECT_EQ(edit(c, "bcc")->text(), "");
    EXPECT_TRUE(UiScript::shown().join('|').contains("Ann Able <ann@example.org>"));
}

TEST_F(ComposerMenuTest, ContactsEventsTasksAndFilesAreAttached)
{
    ASSERT_TRUE(ADDRBK_ENG_Manager::addContact("Ann Able", "ann@example.org"));
    ASSERT_TRUE(QDir().mkpath(CAL_ENG_Manager::storeDir()));
    ASSERT_TRUE(QDir().mkpath(TASK_UI_AttachDlg::taskDir()));
    auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    put(CAL_ENG_Manager::storeDir() + "/e1.ics",
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:e1\r\nSUMMARY:Review\r\nDTSTART:20270101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    put(TASK_UI_AttachDlg::taskDir() + "/t1.vcs",
        "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VTODO\r\nSUMMARY:a/b:c\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    put(TASK_UI_AttachDlg::taskDir() + "/t2.vcs", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nEND:VTODO\r\nEND:VCALENDAR\r\n");
    put(QARN_documentsFolder() + "/report.txt", "report bytes\n");

    EMAIL_Composer *c = openNew(m_pop);
    ASSERT_NE(c, nullptr);
    edit(c, "to")->setText("bob@example.org");
    c->findChild<ZMultiLineEdit *>("body")->setPlainText("Body text");
    // Cancelled pickers add nothing.
    for (int id : {8200, 8201, 8202, 8204})
        pick(c, id);
    EXPECT_EQ(c->attachmentCount(), 0);

    const QDir tmp(EMAIL_DirUtility::baseTmpLocation());
    const QStringList tmpBefore = tmp.entryList(QDir::Files);
    const struct { int id; int row; } picks[] = {{8200, 0}, {8201, 0}, {8202, 0}, {8202, 1}, {8204, 0}};
    for (const auto &p : picks) {
        UiScript::push(p.id);    // the menu item, then the picker's row
        UiScript::push(p.row);
        c->menu()->exec(QPoint());
    }
    ASSERT_EQ(c->attachmentCount(), 5) << UiScript::shown().join(" | ").toStdString();
    // The contact's card passed through a file of its own, which is gone; the picked file is
    // attached as a private copy (the user's file stays as it was).
    QStringList added = tmp.entryList(QDir::Files);
    for (const QString &f : tmpBefore)
        added.removeAll(f);
    EXPECT_EQ(added, QStringList{"report.txt"});
    EXPECT_EQ(QFileInfo(tmp.filePath("report.txt")).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    EXPECT_TRUE(c->isModified());
    const QString parts = pythonParts(c);
    const char *expected[] = {"text/plain None Body text", "text/x-vcard Ann Able.vcf BEGIN:VCARD",
                              "text/x-vcalendar Review.vcs BEGIN:VCALENDAR", "text/x-vcalendar abc.vcs BEGIN:VCALENDAR",
                              "text/x-vcalendar task.vcs BEGIN:VCALENDAR", "text/plain report.txt report bytes"};
    for (const char *e : expected)
        EXPECT_TRUE(parts.contains(e)) << e << "\n" << parts.toStdString();
    c->resize(240, 320);
    c->show();
    EXPECT_TRUE(drawsSomething(c));

    // Delete attachments takes out every one added here.
    pick(c, 8205);
    EXPECT_EQ(c->attachmentCount(), 0);
    EXPECT_FALSE(pythonParts(c).contains(".vcs"));
    // The copy goes with the composer; the user's file stays.
    MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
    EXPECT_TRUE(waitFor([&] { return !tmp.exists("report.txt"); }, 10000));
    QFile mine(QARN_documentsFolder() + "/report.txt");
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    EXPECT_EQ(mine.readAll(), QByteArray("report bytes\n"));
}

// "Other Files": the picker's "Open" shows a file without attaching it (a picture the image viewer
// shows in its dialog, anything else goes to the launcher); the chosen file is attached as a copy,
// so changing or removing the user's file afterwards changes nothing in the message.
TEST_F(ComposerMenuTest, OtherFilesPreviewAndAttachACopy)
{
    AM_ServiceLog::clear();
    AM_MimeType::instance()->resetRegistrations();
    AM_MimeType::instance()->registerExtension("png", "image/png");
    AM_MimeType::instance()->registerType("image/png", {IMV_UI_ImageDlg::applicationId()}, IMV_UI_ImageDlg::applicationId());
    QImage img(3, 2, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(img.save(QARN_documentsFolder() + "/a-photo.png", "PNG"));
    const QString mine = QARN_documentsFolder() + "/b-notes.txt";
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("first words\n");
    }
    EMAIL_Composer *c = openNew(m_pop);
    ASSERT_NE(c, nullptr);
    edit(c, "to")->setText("bob@example.org");

    // Open on the picture, then on the text, then cancel: shown, handed over, nothing attached.
    UiScript::clear();
    UiScript::push(EMAIL_Composer::MenuOtherFiles);
    UiScript::push(QARN_INSERT_Dialog::PreviewAnswer + 0);
    UiScript::push(0);   // the picture's dialog closed
    UiScript::push(QARN_INSERT_Dialog::PreviewAnswer + 1);
    UiScript::push(-1);
    c->menu()->exec(QPoint());
    EXPECT_EQ(UiScript::shown().filter("IMV_UI_ImageDlg: a-photo.png 3x2").size(), 1) << UiScript::shown().join(" | ").toStdString();
    const QStringList opened = AM_ServiceLog::entries().filter("autoOpen");
    ASSERT_EQ(opened.size(), 1) << AM_ServiceLog::entries().join(" | ").toStdString();
    EXPECT_TRUE(opened[0].contains(mine)) << opened[0].toStdString();
    EXPECT_EQ(c->attachmentCount(), 0);

    // Attached, then the user's file changes and goes: the message keeps the bytes attached.
    UiScript::push(EMAIL_Composer::MenuOtherFiles);
    UiScript::push(1);
    c->menu()->exec(QPoint());
    ASSERT_EQ(c->attachmentCount(), 1) << UiScript::shown().join(" | ").toStdString();
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("changed");
    }
    ASSERT_TRUE(QFile::remove(mine));
    EXPECT_TRUE(pythonParts(c).contains("text/plain b-notes.txt first words")) << pythonParts(c).toStdString();
    AM_MimeType::instance()->resetRegistrations();
}

TEST_F(ComposerMenuTest, EntriesWithoutAtAreAskedAboutBeforeSending)
{
    const struct { QString to; QString cc; const char *shown; } cases[] = {
        {"bob", "", "Invalid address:bob, continue?"},
        {"ann@example.org, bob", "carol;dave", "Invalid address:bob;carol;dave, continue?"},
        // 40 characters of entries: the first 32 and "...".
        {"abcdefghijklmnopqrst,abcdefghijklmnopqrs", "", "Invalid address:abcdefghijklmnopqrst;abcdefghijk..., continue?"},
        // Exactly 32 shown whole.
        {"abcdefghijklmnop,abcdefghijklmno", "", "Invalid address:abcdefghijklmnop;abcdefghijklmno, continue?"},
    };
    for (const auto &k : cases) {
        UiScript::clear();
        EMAIL_Composer *c = openNew(m_pop);
        ASSERT_NE(c, nullptr);
        edit(c, "to")->setText(k.to);
        edit(c, "cc")->setText(k.cc);
        edit(c, "subject")->setText("Kept");
        UiScript::push(1);   // Cancel
        c->middleKey()->click();
        ASSERT_EQ(boxes().size(), 1) << k.to.toStdString();
        EXPECT_EQ(boxes()[0].section(": ", 1), k.shown) << boxes()[0].toStdString();
        EXPECT_EQ(MSGCTR_UI_ViewMngr::obj()->top()->getMyWidget(), c);
        EXPECT_EQ(edit(c, "to")->text(), k.to);
        EXPECT_TRUE(ids(m_pop, EMAIL_FOLDER_OUTBOX).isEmpty());
        MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // OK goes on: the message is stored for sending as typed.
    EMAIL_Composer *c = openNew(m_pop);
    edit(c, "to")->setText("bob");
    edit(c, "subject")->setText("Anyway");
    UiScript::push(0);
    c->middleKey()->click();
    ASSERT_TRUE(waitUntil([&] { return ids(m_pop, EMAIL_FOLDER_OUTBOX).size() + ids(m_pop, EMAIL_FOLDER_SENT).size() == 1; }));
}

TEST_F(ComposerMenuTest, OpenComposerAsksToBeFinishedFirst)
{
    EMAIL_Composer *c = openNew(m_pop);
    ASSERT_NE(c, nullptr);
    MSGCTR_UI_View *view = MSGCTR_UI_ViewMngr::obj()->top();
    QString reason;
    EXPECT_FALSE(view->canBeDeletedNow(reason));
    EXPECT_EQ(reason, "please finish the old message first");
    // With changes the message is assembled (kept among the view's files) and nothing is stored.
    edit(c, "subject")->setText("Unsaved");
    EXPECT_FALSE(view->canBeDeletedNow(reason));
    auto *cv = qobject_cast<EMAIL_ComposerView *>(view);
    ASSERT_EQ(cv->tempFiles().size(), 1);
    QFile f(cv->tempFiles()[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("Subject: Unsaved"));
    EXPECT_TRUE(ids(m_pop, EMAIL_FOLDER_DRAFTS).isEmpty());
}

} // namespace
