/*
 * Tests the account manager with its accounts and folders on top of a real store, and the helpers
 * for recipients, names and meeting replies. An account is written to the database first and then
 * told to the manager, which keeps its list in name order. Folders hold their message lists in
 * memory, so rows written straight to the database are seen after a refresh. Accounts taken from
 * the list are deleted later through the event loop, and tests that care about this send those
 * events themselves.
 */
#include "accountfile.h"
#include "addressbook.h"
#include "asprofile.h"
#include "emailaccountmanager.h"
#include "emailhelpers.h"
#include "storefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace {

class ManagerTest : public StoreTest {
protected:
    // The order matters: the manager goes first, then the deletions it left for the event loop are
    // carried out, and the store is taken down last. No event loop runs in these tests, so without
    // sendPostedEvents such accounts would outlive the store they belong to.
    void TearDown() override
    {
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StoreTest::TearDown();
    }
    EMAIL_AccountManager *mgr() { return EMAIL_AccountManager::getAccountManager(); }
    // Takes both steps of adding: addAccountRecord stores the account and fills in its id,
    // addAccount then puts it into the manager's list. Swapping them would hand the manager an
    // account that has no id yet.
    u32 add(const QString &n, u16 type = EMAIL_SERVER_POP3, const QString &address = "me@home.example")
    {
        EMAIL_STRUCT_ACCOUNTINFO_S a = account(n, type);
        a.body.composing.EmailAddress = address;
        EXPECT_EQ(0, mgr()->addAccountRecord(a));
        EXPECT_EQ(0, mgr()->addAccount(a));
        return a.head.id;
    }
    // Writes the text to a temporary file and returns its name; the file stays after the object is
    // gone, for the account to pick up.
    QString tempMessage(const QByteArray &text)
    {
        EMAIL_TempFile t;
        t.create();
        t.open()->write(text);
        t.close();
        return t.getName();
    }
};

TEST_F(ManagerTest, AccountsStayInNameOrder)
{
    u32 w = add("Work");
    u32 a = add("Alpha");
    u32 m = add("Mail");
    u16 index = 0;
    ASSERT_TRUE(mgr()->getAccountIndex(index, a));
    EXPECT_EQ(0, index);
    mgr()->getAccountIndex(index, w);
    EXPECT_EQ(2, index);
    u32 def = 0;
    // No account is marked yet, so the first by name, Alpha, serves as default.
    EXPECT_EQ(0, mgr()->getDefaultAccountID(def));
    EXPECT_EQ(a, def);
    ASSERT_EQ(0, mgr()->setDefaultAccount(m));
    mgr()->getDefaultAccountID(def);
    EXPECT_EQ(m, def);
    EXPECT_TRUE(mgr()->isAccountCountBelowLimit());
    add("Four");
    add("Five");
    // Three accounts leave room and five do not.
    EXPECT_FALSE(mgr()->isAccountCountBelowLimit());

    // A second manager reads the same accounts back from the database, in the same order.
    EMAIL_AccountManager::deleteAccountManager();
    ASSERT_EQ(0, mgr()->createAccountList());
    ASSERT_EQ(5, mgr()->getCountOfAccounts());
    u32 first = 0;
    mgr()->getAccountIDByIndex(0, first);
    EXPECT_EQ(a, first);
    // The folders are read back with the account: the five that a POP3 account gets when it is
    // added.
    EXPECT_EQ(5, mgr()->getAccountByID(a)->getCountOfFolders());
}

// Accounts the manager was told of before it read the list (another process's "account added"
// message) are held once, in name order, and the very objects stay; an account told twice stays one.
TEST_F(ManagerTest, AccountsAddedBeforeTheListIsReadAreHeldOnce)
{
    const u32 w = add("Work");
    const u32 a = add("Alpha");
    // The pointer is kept to check below that reading the list reuses this object; replacing it
    // would leave other holders with a dangling pointer.
    EMAIL_Account *early = mgr()->getAccountByID(w);
    EMAIL_STRUCT_ACCOUNTINFO_S m = account("Mail", EMAIL_SERVER_POP3);
    ASSERT_EQ(0, mgr()->addAccountRecord(m));   // stored, not yet told

    ASSERT_EQ(0, mgr()->createAccountList());
    ASSERT_EQ(3, mgr()->getCountOfAccounts());
    // Mail is known from the database alone and has to be sorted in between the two accounts
    // already held.
    const u32 order[] = {a, m.head.id, w};
    for (u16 i = 0; i < 3; ++i) {
        u32 id = 0;
        ASSERT_TRUE(mgr()->getAccountIDByIndex(i, id));
        EXPECT_EQ(order[i], id) << i;
    }
    EXPECT_EQ(early, mgr()->getAccountByID(w));

    // Telling the manager of accounts it already holds returns 0 and leaves the count at 3.
    EXPECT_EQ(0, mgr()->addAccountByID(m.head.id));
    EXPECT_EQ(0, mgr()->addAccountByID(w));
    EXPECT_EQ(3, mgr()->getCountOfAccounts());
}

TEST_F(ManagerTest, ReceiveStoreAndDelete)
{
    u32 id = add("Home");
    auto *pop = dynamic_cast<EMAIL_POP3Account *>(mgr()->getAccountByID(id));
    ASSERT_NE(nullptr, pop);
    ASSERT_EQ(0, pop->loadMessageLists());
    QByteArray msg = "From: Bob <bob@x>\r\nTo: me@home.example\r\nSubject: hi\r\nDate: Tue, 14 Mar 2023 09:05:00 +0000\r\n"
                     "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
                     "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a.bin\r\n"
                     "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n--b--\r\n";
    // One call stores the file, adds the row to the inbox and records the UID; the checks below
    // look at each of these results.
    ASSERT_EQ(0, pop->storeReceivedMessage(tempMessage(msg), "UID-1", 0));
    EXPECT_EQ(1, pop->getUnseenCount());
    QStringList uids;
    pop->getDownloadedUIDList(uids);
    EXPECT_EQ(QStringList{"UID-1"}, uids);
    EMAIL_Folder *inbox = pop->getFolderByType(EMAIL_FOLDER_INBOX);
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> rows;
    ASSERT_EQ(0, inbox->getMessageRows(0, 10, rows, false));
    ASSERT_EQ(1, rows.size());
    EXPECT_EQ("hi", rows[0].subject);
    EXPECT_TRUE(rows[0].status & EMAIL_STATUS_ATTACHMENT);
    // The subject forms the last line of the text made for the row.
    EXPECT_TRUE(rows[0].text.endsWith("\nhi"));
    // The stored file records the attachment's size for later.
    QString path;
    inbox->getMessagePath(rows[0].id, path);
    QFile stored(EMAIL_DB_messageFile(path, rows[0].id));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    QByteArray storedText = stored.readAll();
    EXPECT_TRUE(storedText.contains("X-Attachment-Size: 6")) << storedText.constData();

    // A file that is gone is reported, and nothing is stored for it.
    EXPECT_EQ(7, pop->storeReceivedMessage(sandbox.path("/nowhere.eml"), "UID-2", 0));
    EXPECT_EQ(1, pop->getUnseenCount());

    // A QPointer turns null by itself when its object is destroyed, so it can be asked safely
    // after the deletion.
    QPointer<EMAIL_Account> held = pop;
    // Deleting clears the stored data and removing takes the account out of the manager's list;
    // the object itself still lives after both.
    ASSERT_EQ(0, mgr()->deleteAccount(id));
    ASSERT_TRUE(mgr()->removeAccountFromList(id));
    EXPECT_FALSE(mgr()->isAccountExist(id));
    // Still there for a job in the middle of a call; gone after the event loop turns.
    EXPECT_FALSE(held.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(held.isNull());
    EXPECT_FALSE(QDir(EMAIL_DB_accountDir(id, true)).exists());
}

TEST_F(ManagerTest, OutboxAndSentItems)
{
    u32 id = add("Home");
    EMAIL_Account *acc = mgr()->getAccountByID(id);
    acc->loadMessageLists();
    EMAIL_STRUCT_OUTBOX_ITEM_T req;
    req.file = tempMessage("To: a@x, b@x\r\nSubject: draft\r\n\r\ntext\r\n");
    // The request goes in with just the file; the folder and message ids are filled in by the call
    // and used from here on.
    ASSERT_EQ(0, acc->saveToOutbox(req));
    EMAIL_Folder *outbox = acc->getFolderByType(EMAIL_FOLDER_OUTBOX);
    EXPECT_EQ(outbox->getFolderID(), req.folderId);
    EXPECT_EQ(u32(0x822), outbox->getMessageStatus(req.messageId));
    ASSERT_EQ(0, acc->moveToSentItems(0, static_cast<int>(req.messageId), 0));
    EMAIL_Folder *sent = acc->getFolderByType(EMAIL_FOLDER_SENT);
    // The move clears bit 0x20 of the status (0x822 becomes 0x802) and keeps the rest, and the
    // message keeps its id.
    EXPECT_EQ(u32(0x802), sent->getMessageStatus(req.messageId));
    // A folder answers 0 for a message it does not hold, so this shows that the message has left
    // the outbox.
    EXPECT_EQ(0u, outbox->getMessageStatus(req.messageId));
}

TEST_F(ManagerTest, AirSyncFoldersReportChanges)
{
    // The profile must be set before the account is added. The account then reports the profile's
    // address, me@corp, and not the one that add() puts into the record.
    ASSERT_TRUE(AS_PF_SetProfile("me@corp", "Me", "sig", "apn"));
    u32 id = add("Corp", EMAIL_SERVER_AIRSYNC);
    EMAIL_Account *acc = mgr()->getAccountByID(id);
    QString address;
    acc->getEmailAddress(address);
    EXPECT_EQ("me@corp", address);
    EMAIL_Folder *inbox = acc->getFolderByType(EMAIL_FOLDER_INBOX);
    EMAIL_Folder *outbox = acc->getFolderByType(EMAIL_FOLDER_OUTBOX);
    EXPECT_TRUE(inbox->isSyncable());
    EXPECT_FALSE(outbox->isSyncable());

    QString saveFolder;
    ASSERT_EQ(0, EMAIL_DB_findMsgSaveFolder(id, saveFolder, true));
    EMAIL_STRUCT_MESSAGE_S m;
    std::memset(&m, 0, sizeof m);
    m.FolderID = inbox->getFolderID();
    m.Status = EMAIL_STATUS_FETCHED;
    ASSERT_EQ(0, EMAIL_DB_insertMailData(saveFolder, QString(), m, true));
    // The row was inserted behind the folder's back, so the list has to be read again before the
    // folder can change the message.
    ASSERT_EQ(0, inbox->refreshMessageList());
    ASSERT_EQ(0, inbox->setMessageStatus(m.id, EMAIL_STATUS_FETCHED | EMAIL_STATUS_READ));
    // The reported line names the folder and the message, followed by 1 for the change to read.
    EXPECT_TRUE(AS_CL_ReportChange::reportedLines().contains(QString("change 0 %1 %2 1").arg(inbox->getFolderID()).arg(m.id)));

    // A failed report rolls the deletion back.
    AS_CL_ReportChange::failNextCall();
    EXPECT_NE(0, inbox->deleteMessage(m.id, true));
    // The status is compared with 0 because that is what a folder gives for a message it no longer
    // has.
    EXPECT_EQ(1, int(inbox->getMessageStatus(m.id) != 0));
    ASSERT_EQ(0, inbox->deleteMessage(m.id, true));
    QString p;
    EXPECT_EQ(1, EMAIL_DB_getMessagePath(m.id, p));
}

// Lists may be separated by commas or semicolons and are put together again with semicolons. The
// own address is matched without regard to case, but it stays when it is the sole entry, so the
// list never ends up empty. A comma inside quotes belongs to the name, and an entry without a name
// is returned whole, trimmed of blanks.
TEST(Helpers, RecipientLists)
{
    QString list = "Bob <bob@x>; Me <ME@home>, carol@x";
    EMAIL_removeAddress("me@home", list);
    EXPECT_EQ("Bob <bob@x>; carol@x", list);
    QString kept = "Me <me@home>";
    EMAIL_removeAddress("ME@home", kept);
    EXPECT_EQ("Me <me@home>", kept);
    EXPECT_EQ("Smith, Bob", EMAIL_getDisplayName("\"Smith, Bob\" <bob@x>"));
    EXPECT_EQ("<bob@x>", EMAIL_getDisplayName("  <bob@x> "));
    EXPECT_EQ("bob@x", EMAIL_getAddressPart("Bob <bob@x>"));
}

class HelperTest : public StoreTest {};

TEST_F(HelperTest, NamesAndMeetingReplies)
{
    ADDRBK_ENG_Manager::addContact("Bobby", "bob@x");
    // The address book wins over the name in the message: bob@x is found there and gives Bobby.
    // carol@x is unknown and has no name, so the address itself is shown.
    EXPECT_EQ("Bobby;carol@x", EMAIL_getDisplayNames("Bob <bob@x>, carol@x"));
    EXPECT_EQ("solo@x", EMAIL_getDisplayNames("solo@x"));

    QString out;
    EMAIL_getUniqueTmpName("C:\\docs\\a.tar.gz", out);
    // The colon and both backslashes each become a blank, so the path can no longer point into
    // another folder.
    EXPECT_EQ(EMAIL_DirUtility::baseTmpLocation() + "/C  docs a.tar.gz", out);
    // Creating the file makes the name taken. The next call puts _1 before the first dot, which
    // keeps the whole ending .tar.gz.
    QFile(out).open(QIODevice::WriteOnly);
    EMAIL_getUniqueTmpName("C:\\docs\\a.tar.gz", out);
    EXPECT_EQ(EMAIL_DirUtility::baseTmpLocation() + "/C  docs a_1.tar.gz", out);

    // The answer to the meeting sits in the calendar part, behind a plain text alternative, so the
    // parser has to look past the first part. The organizer is the own address passed below and
    // the attendee is the sender.
    QByteArray reply = "From: Bob <bob@x>\r\nTo: me@x\r\nSubject: Accepted\r\nContent-Type: multipart/alternative; boundary=q\r\n\r\n"
                       "--q\r\nContent-Type: text/plain\r\n\r\nok\r\n--q\r\nContent-Type: text/calendar; method=REPLY\r\n\r\n"
                       "BEGIN:VCALENDAR\r\nMETHOD:REPLY\r\nBEGIN:VEVENT\r\nORGANIZER:mailto:me@x\r\n"
                       "ATTENDEE;PARTSTAT=ACCEPTED:mailto:bob@x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n--q--\r\n";
    QString file = sandbox.writeFile("/tmp/reply.eml", reply);
    EMAIL_STRUCT_MESSAGE_S r;
    // Cleared first, so that the message class checked below must have been set by the parser.
    std::memset(&r, 0, sizeof r);
    ASSERT_EQ(0, EMAIL_parseMessageRecord(file, r, "me@x"));
    EXPECT_EQ(5u, r.MessageClass);
    EXPECT_NE(0, EMAIL_parseMessageRecord(sandbox.path("/tmp/none.eml"), r, "me@x"));
}

} // namespace
