/*
 * Runs the store's database functions against a real database and real message files. Accounts
 * come first: adding one creates its row, folders, directory and settings together, and deleting
 * it takes them away again. The message tests build on an account made in the fixture and follow
 * rows, their files and the tracked server UIDs through insert, update and delete. UIDs are
 * tracked apart from the message rows, so several tests look at both after a deletion.
 */
#include "accountfile.h"
#include "emailmimemsg.h"
#include "storefixture.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

QStringList folderNames(const QList<EMAIL_STRUCT_FOLDERINFO_S> &list)
{
    QStringList out;
    for (const auto &f : list) {
        QString n;
        EMAIL_UnicodeUtility::toString(n, f.FolderName);
        out << n;
    }
    return out;
}

// Turns folder rows into the shorter id, type and name entries that updateAccount takes. The copy
// length is that of the destination array, so the source name array must not be the smaller of the
// two.
QList<EMAIL_STRUCT_FOLDERIDTYPE_S> idTypes(const QList<EMAIL_STRUCT_FOLDERINFO_S> &list)
{
    QList<EMAIL_STRUCT_FOLDERIDTYPE_S> out;
    for (const auto &f : list) {
        EMAIL_STRUCT_FOLDERIDTYPE_S e;
        std::memcpy(e.FolderName, f.FolderName, sizeof e.FolderName);
        e.FolderID = f.FolderID;
        e.FolderType = f.FolderType;
        out << e;
    }
    return out;
}

class DbTest : public StoreTest {
protected:
    QList<EMAIL_STRUCT_FOLDERINFO_S> folders(u32 account)
    {
        QList<EMAIL_STRUCT_FOLDERINFO_S> list;
        // EXPECT is used because ASSERT returns without a value, which a function that returns a
        // list cannot do.
        EXPECT_EQ(0, EMAIL_DB_getFolderListByAccountID(list, account, 0, false, true));
        return list;
    }
};

TEST_F(DbTest, TablesAreCreatedOnce)
{
    EXPECT_EQ(0, EMAIL_DB_createTables());
    // With one table gone, a second call must fill the gap and still accept the tables that are
    // already there.
    ASSERT_EQ(0, DB_Exec("drop table itrack"));
    EXPECT_EQ(0, EMAIL_DB_createTables());
    EXPECT_TRUE(DB_HLP_CheckTableExists("itrack"));
}

TEST_F(DbTest, AddPop3AccountMakesRowFoldersDirectoryAndSettings)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a = account("Home", EMAIL_SERVER_POP3);
    a.body.pop3.UserName = "me";
    ASSERT_EQ(0, EMAIL_DB_addAccount(a));
    ASSERT_NE(0u, a.head.id);
    auto list = folders(a.head.id);
    EXPECT_EQ((QStringList{"Inbox", "Drafts", "Outbox", "Sent Items", "Trash"}), folderNames(list));
    for (const auto &f : list)
        EXPECT_EQ(EMAIL_SORT_TIME, f.FolderSortType);
    EXPECT_TRUE(QDir(EMAIL_DB_accountDir(a.head.id, true)).exists());
    EMAIL_STRUCT_ACCOUNTINFO_S back;
    EMAIL_ACCOUNT_initAccountInfo(back);
    // The id in the head is the search key; the other fields are filled by the lookup, the head
    // from the row and the body from the settings.
    back.head.id = a.head.id;
    ASSERT_EQ(0, EMAIL_DB_getAccountByID(back));
    EXPECT_EQ("Home", name(back.head.AccountName));
    EXPECT_EQ("me", back.body.pop3.UserName);

    bool has = false;
    EMAIL_DB_isAccountHasRecord(has);
    EXPECT_TRUE(has);

    QList<u32> ids;
    for (const auto &f : list)
        ids << f.FolderID;
    // The ids of the account's folders are passed in by the caller, so they have to be collected
    // while the folder rows still exist.
    ASSERT_EQ(0, EMAIL_DB_deleteAccount(a.head.id, ids));
    EXPECT_TRUE(folders(a.head.id).isEmpty());
    EXPECT_FALSE(QDir(EMAIL_DB_accountDir(a.head.id, true)).exists());
    EMAIL_DB_isAccountHasRecord(has);
    EXPECT_FALSE(has);
}

TEST_F(DbTest, FailedSettingsWriteLeavesNoRow)
{
    // A folder where the settings file should be makes its write fail.
    QDir().mkpath(EMAIL_AccountInfoFileAccess::filePath());
    EMAIL_STRUCT_ACCOUNTINFO_S a = account("X", EMAIL_SERVER_POP3);
    // The account row and its folders must not outlive the failed settings write; otherwise the
    // list would show an account without settings.
    EXPECT_EQ(7, EMAIL_DB_addAccount(a));
    QList<EMAIL_STRUCT_ACCOUNTHEAD_S> accounts;
    EMAIL_DB_getAccountList(accounts);
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_TRUE(folders(a.head.id).isEmpty());
}

TEST_F(DbTest, AccountOrderDefaultAndPosition)
{
    QList<u32> ids;
    for (const char *n : {"Work", "Alpha", "Mail"}) {
        EMAIL_STRUCT_ACCOUNTINFO_S a = account(n, EMAIL_SERVER_POP3);
        ASSERT_EQ(0, EMAIL_DB_addAccount(a));
        ids << a.head.id;
    }
    QList<EMAIL_STRUCT_ACCOUNTHEAD_S> list;
    EMAIL_DB_getAccountList(list);
    ASSERT_EQ(3, list.size());
    EXPECT_EQ("Alpha", name(list[0].AccountName));
    EXPECT_EQ("Work", name(list[2].AccountName));
    EMAIL_STRUCT_ACCOUNTHEAD_S def;
    ASSERT_EQ(0, EMAIL_DB_getDefaultAccountData(def, true));
    EXPECT_EQ(ids[1], def.id);   // none marked: the first by name
    // The first id is the account that served as default so far, the second the one that takes
    // over.
    ASSERT_EQ(0, EMAIL_DB_setDefaultAccountByID(ids[1], ids[2]));
    ASSERT_EQ(0, EMAIL_DB_getDefaultAccountData(def, true));
    EXPECT_EQ(ids[2], def.id);
    // The id is both input and output: it goes in as the account to look for and comes back as its
    // neighbour before it in name order. With Alpha, Mail, Work, asking for Work gives Mail. Alpha
    // has no neighbour before it, so it comes back itself.
    u32 id = ids[1];
    EXPECT_EQ(0, EMAIL_DB_locateAccountPosition(id));
    EXPECT_EQ(ids[1], id);   // Alpha comes first
    id = ids[0];
    EMAIL_DB_locateAccountPosition(id);
    EXPECT_EQ(ids[2], id);   // Mail comes before Work
}

TEST_F(DbTest, ImapSpecialFolders)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a = account("Imap", EMAIL_SERVER_IMAP);
    a.body.imap.IsStoredToSpecialFolders = 1;
    // Forty characters are more than a folder name keeps; the folder made later carries the first
    // 32.
    a.body.imap.ImapDraftsPath = QString(40, 'D');
    a.body.imap.ImapSentItemsPath = "";
    ASSERT_EQ(0, EMAIL_DB_addAccount(a));
    // Adding the account makes just these two folders, although the special folder switch is on
    // and a drafts path is set. The others appear with the update below.
    EXPECT_EQ((QStringList{"Inbox", "OutBox"}), folderNames(folders(a.head.id)));

    a.body.imap.ImapSentItemsPath = "Sent";
    EMAIL_STRUCT_ACCOUNTHEAD_S old = a.head;
    {
        // The stored settings say the special folders were off before.
        EMAIL_AccountInfoFileAccess f;
        unsigned short off = 0;
        // The update compares with the stored settings, and adding the account stored the switch
        // as on. Setting it to off here gives the update a change from off to on to act on. The
        // block must end first, so that the file is written before the update reads it.
        f.maniIsStoredToSpecialFolders(a.head.id, EMAIL_AccountInfoFileAccess::MANI_SET, off);
    }
    ASSERT_EQ(0, EMAIL_DB_updateAccount(old, a, idTypes(folders(a.head.id))));
    auto list = folders(a.head.id);
    EXPECT_EQ((QStringList{"Inbox", QString(32, 'D'), "OutBox", "Sent"}), folderNames(list));

    // Off again: both stay, as personal folders.
    a.body.imap.IsStoredToSpecialFolders = 0;
    ASSERT_EQ(0, EMAIL_DB_updateAccount(old, a, idTypes(list)));
    list = folders(a.head.id);
    int personal = 0;
    // Exactly two folders may have become personal; a count of 4 would mean that the inbox and
    // outbox had lost their own types too.
    for (const auto &f : list)
        personal += f.FolderType == EMAIL_FOLDER_PERSONAL;
    EXPECT_EQ(2, personal);
}

// Gives the message tests one POP3 account, its inbox and a folder for message files. The base
// SetUp has to run first, since adding an account needs the open database.
class MessageTest : public DbTest {
protected:
    void SetUp() override
    {
        DbTest::SetUp();
        EMAIL_STRUCT_ACCOUNTINFO_S a = account("M", EMAIL_SERVER_POP3);
        ASSERT_EQ(0, EMAIL_DB_addAccount(a));
        accountId = a.head.id;
        ASSERT_EQ(0, EMAIL_DB_getFoderIDByType(accountId, EMAIL_FOLDER_INBOX, inbox));
        ASSERT_EQ(0, EMAIL_DB_findMsgSaveFolder(accountId, saveFolder, true));
        // Message records hold a plain pointer to the path, so the encoded bytes are kept in a
        // member that outlives the records pointing at them.
        pathBytes = QFile::encodeName(saveFolder);
    }
    // Inserts one message into the inbox and returns the id that the insert put into the record.
    // Without file content the source name stays empty and a row is made with no file behind it.
    // Without a uid the pointer is null and no UID is tracked.
    u32 store(u32 date, u32 size, const QString &subject, const char *uid = nullptr, const QByteArray &file = QByteArray())
    {
        EMAIL_STRUCT_MESSAGE_S m;
        std::memset(&m, 0, sizeof m);
        m.FolderID = inbox;
        m.Date = date;
        m.Size = size;
        m.Priority = 3;
        m.UID = uid;
        m.Path = pathBytes.constData();
        EMAIL_UnicodeUtility::toUnicode(m.Subject, EMAIL_MSG_TEXT_LEN, subject);
        QString source;
        if (!file.isNull()) {
            EMAIL_TempFile t;
            t.create();
            t.open()->write(file);
            // The file is closed so that its content is on disk before the store takes it over by
            // name; the temporary file object leaves it in place when it goes.
            t.close();
            source = t.getName();
        }
        EXPECT_EQ(0, EMAIL_DB_insertMailData(saveFolder, source, m, true));
        return m.id;
    }
    QList<u32> ids(int sort)
    {
        QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
        EXPECT_EQ(0, EMAIL_DB_getMessageIDList(inbox, list, sort));
        QList<u32> out;
        for (auto &e : list)
            out << e.id;
        return out;
    }
    u32 accountId = 0, inbox = 0;
    QString saveFolder;
    QByteArray pathBytes;
};

TEST_F(MessageTest, ListsFollowTheSortType)
{
    u32 a = store(100, 30, "banana");
    u32 b = store(300, 10, "apple");
    u32 c = store(200, 20, "cherry");
    // Time sorts newest first (300, 200, 100), size smallest first (10, 20, 30) and subject
    // alphabetically (apple, banana, cherry). The values are chosen so that the subject order
    // differs from the other two.
    EXPECT_EQ((QList<u32>{b, c, a}), ids(EMAIL_SORT_TIME));
    EXPECT_EQ((QList<u32>{b, c, a}), ids(EMAIL_SORT_SIZE));
    EXPECT_EQ((QList<u32>{b, a, c}), ids(EMAIL_SORT_SUBJECT));
    u32 n = store(50, 5, "123");   // a subject that looks like a number still sorts as text
    EXPECT_EQ((QList<u32>{n, b, a, c}), ids(EMAIL_SORT_SUBJECT));
    // As with accounts, the id goes in as the message and comes back as its neighbour before it.
    // In the order 123, apple, banana, cherry, banana gives apple and returns 0; 123 is first, so
    // the call returns 1.
    u32 pos = a;
    EXPECT_EQ(0, EMAIL_DB_locateMsgPosition(EMAIL_SORT_SUBJECT, inbox, pos));
    EXPECT_EQ(b, pos);
    pos = n;
    EXPECT_EQ(1, EMAIL_DB_locateMsgPosition(EMAIL_SORT_SUBJECT, inbox, pos));
    EXPECT_EQ(0, EMAIL_DB_deleteMailDataCompletely(n));
    // In time order the apple message (300) is first, so the call returns 1 and leaves the id
    // alone; cherry (200) comes right after it and yields apple.
    u32 id = b;
    EXPECT_EQ(1, EMAIL_DB_locateMsgPosition(EMAIL_SORT_TIME, inbox, id));
    EXPECT_EQ(b, id);
    id = c;
    EXPECT_EQ(0, EMAIL_DB_locateMsgPosition(EMAIL_SORT_TIME, inbox, id));
    EXPECT_EQ(b, id);
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
    // A sort type the store does not know is reported as an error instead of falling back to some
    // default order.
    EXPECT_EQ(DB_ERR_NO_INDEX, EMAIL_DB_getMessageIDList(inbox, list, 9));
}

TEST_F(MessageTest, InsertMovesTheFileAndTracksTheUid)
{
    u32 id = store(1, 5, "s", "UID-1", "Subject: s\r\n\r\nbody");
    QString path;
    ASSERT_EQ(0, EMAIL_DB_getMessagePath(id, path));
    // The row holds the folder and not the file name; the name is worked out from folder and id by
    // EMAIL_DB_messageFile.
    EXPECT_EQ(saveFolder, path);
    QString file = EMAIL_DB_messageFile(path, id);
    EXPECT_TRUE(QFile::exists(file));
    struct stat st;
    ASSERT_EQ(0, stat(QFile::encodeName(file).constData(), &st));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    QString uid;
    ASSERT_EQ(0, EMAIL_DB_getMessageUIDByID(id, uid));
    EXPECT_EQ("UID-1", uid);

    // Deleting the message keeps its server identity.
    ASSERT_EQ(0, EMAIL_DB_deleteMailData(id, true));
    EXPECT_FALSE(QFile::exists(file));
    QStringList uids;
    // The UID has to stay listed after the message is gone, so that the message still counts as
    // downloaded. Its status is 0 because the deletion was not marked for the server.
    EMAIL_DB_getDownloadUIDList(inbox, uids);
    EXPECT_EQ(QStringList{"UID-1"}, uids);
    QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S> withStatus;
    EMAIL_DB_getMessageIDUIDList(inbox, withStatus);
    ASSERT_EQ(1, withStatus.size());
    EXPECT_EQ(0u, withStatus[0].status);
    // The row is already gone, so a second deletion finds nothing and returns 1.
    EXPECT_EQ(1, EMAIL_DB_deleteMailData(id, true));
}

TEST_F(MessageTest, UpdateReplacesTheFileInPlace)
{
    u32 id = store(1, 5, "s", nullptr, "old");
    EMAIL_STRUCT_MESSAGE_S m;
    std::memset(&m, 0, sizeof m);
    ASSERT_EQ(0, EMAIL_DB_readMaildata(id, m));
    m.Path = pathBytes.constData();
    m.Status = EMAIL_STATUS_READ;
    EMAIL_TempFile t;
    t.create();
    t.open()->write("new");
    t.close();
    // The new content must land under the same id, so the file name derived from folder and id
    // stays valid.
    ASSERT_EQ(0, EMAIL_DB_updateMailData(saveFolder, t.getName(), m, true));
    QFile f(EMAIL_DB_messageFile(saveFolder, id));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ("new", f.readAll());
    // The assignment inside the call passes an empty record with id 0. No row has that id, so the
    // update returns 1.
    EXPECT_EQ(1, EMAIL_DB_updateMailData(saveFolder, t.getName(), m = EMAIL_STRUCT_MESSAGE_S{}, true));
}

// Two ways of deleting and a folder cleanup are told apart by the tracked UIDs they leave. U-a
// stays with the server-deleted status, the second message had no UID to track, and the cleanup
// removes U-c together with its message. U-a survives the cleanup because its message had already
// been deleted.
TEST_F(MessageTest, DeleteCompletelyAndFolderCleanup)
{
    u32 a = store(1, 5, "a", "U-a", "x");
    u32 b = store(2, 5, "b", nullptr, "y");
    ASSERT_EQ(0, EMAIL_DB_deleteMailDataAndServer(a, true));
    QList<EMAIL_STRUCT_MESSAGE_ID_UID_STATUS_S> withStatus;
    EMAIL_DB_getMessageIDUIDList(inbox, withStatus);
    ASSERT_EQ(1, withStatus.size());
    EXPECT_EQ(u32(EMAIL_TRACK_SERVER_DELETED), withStatus[0].status);
    EXPECT_EQ(0, EMAIL_DB_deleteMailDataCompletely(b));
    store(3, 5, "c", "U-c", "z");
    EXPECT_EQ(0, EMAIL_DB_deleteMessagesInFolderAux(inbox));
    EXPECT_TRUE(ids(EMAIL_SORT_TIME).isEmpty());
    QStringList uids;
    EMAIL_DB_getDownloadUIDList(inbox, uids);
    EXPECT_EQ(QStringList{"U-a"}, uids);
}

TEST_F(MessageTest, MimeToRow)
{
    EMAIL_MIME mime(QByteArray("From: =?utf-8?b?SsO2cmc=?= <j@x.de>\r\nTo: b@x\r\nSubject: " + QByteArray(50, 's')
                               + "\r\nX-Priority: 2\r\nDate: Tue, 14 Mar 2023 09:05:00 +0000\r\n\r\nbody\r\n"));
    EMAIL_STRUCT_MESSAGE_S m;
    std::memset(&m, 0, sizeof m);
    // The status is set beforehand to show that the conversion leaves the caller's value in place.
    m.Status = EMAIL_STATUS_READ;
    ASSERT_EQ(0, EMAIL_DB_Mime2Msg(mime, m));
    // A header priority of 2 ends up as 3 in the row.
    EXPECT_EQ(3u, m.Priority);
    EXPECT_EQ(u32(EMAIL_STATUS_READ), m.Status);
    // The 50 characters are cut to 39, leaving one place of the array for the closing zero.
    EXPECT_EQ(39, name(m.Subject).size());
    // The blank between an encoded word and plain text stays (only blanks between two encoded
    // words go).
    EXPECT_EQ(QString::fromUtf8("Jörg <j@x.de>"), name(m.From));
    // 09:05 at offset +0000 on that day, counted in seconds since 1970 in UTC.
    EXPECT_EQ(1678784700u, m.Date);
}

} // namespace
