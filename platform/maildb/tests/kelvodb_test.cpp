/*
 * Runs the mail database against a file at a sandbox path, covering generated row ids, bound text,
 * ordered walks, nested transactions, syncing, a killed writer and a unique key. The fixture opens
 * the process's one database and creates the schema before a test body runs, then closes it
 * afterwards. Tests add rows through a helper that hands back the generated id, and expected
 * orders are written in terms of those ids rather than fixed numbers. Statements and cursors take
 * no handle, so they work on whichever database is open at that moment.
 */
#include "kelvodb.h"
#include "sandbox.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

class MailDbTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        path = sandbox.path("/kelvo/sysdata/mail.db").toStdString();
        ASSERT_EQ(DB_OK, DB_Open(path.c_str(), DB_FLAG_MT));
        // From and To are SQL keywords, so they stay quoted here and in every statement that names
        // them.
        ASSERT_EQ(DB_OK, DB_Exec("create table main.imail ( FolderID integer, Date integer, \"From\" nlsunicode, "
                                 "\"To\" nlsunicode, Subject nlsunicode, Status integer, Path varchar, Size integer, "
                                 "Priority integer, MessageClass integer )"));
        // Date descends while the row id that breaks ties still ascends; the expected walk orders
        // below depend on both.
        ASSERT_EQ(DB_OK, DB_Exec("create index iemail_time_index on imail ( FolderID, Date desc )"));
        ASSERT_EQ(DB_OK, DB_Exec("create index iemail_size_index on imail ( FolderID, Size)"));
        ASSERT_EQ(DB_OK, DB_Exec("create table itrack ( FolderID integer, MailID integer, MailUID varchar, "
                                 "Status integer, unique key( MailID ) )"));
    }
    void TearDown() override { DB_Close(); }

    // Returns the new row's id. It checks with EXPECT because gtest's ASSERT macros need a
    // function returning void. DB_GetTag must follow the insert directly, since another insert
    // would replace the id it reports.
    unsigned insert(int folder, int date, int size, const char16_t *from = u"a")
    {
        DB_Param p(4);
        p.bind(0, folder);
        p.bind(1, date);
        p.bind(2, size);
        p.bindnls(3, reinterpret_cast<const unsigned short *>(from));
        EXPECT_EQ(DB_OK, DB_ExecWithParam(&p, "insert into imail ( FolderID, Date, Size, \"From\", Status, Path, "
                                              "Priority, MessageClass ) values ( :0, :1, :2, :3, 0, '', 3, 0 )"));
        return DB_GetTag();
    }
    // Reads through the same connection as the writes, so rows of a transaction still open are
    // counted too.
    int count()
    {
        DB_Cursor c;
        EXPECT_EQ(DB_OK, DB_Query(&c, "select count(*) from imail"));
        return c.getFieldAsInt(0);
    }
    std::string path;
};

TEST_F(MailDbTest, RowIdsAreGeneratedAndTextRoundTrips)
{
    unsigned a = insert(1, 10, 5, u"Zo\u00eb \u4e2d");
    unsigned b = insert(1, 11, 5, u"2024");
    EXPECT_GT(a, 0u);
    EXPECT_EQ(a + 1, b);
    DB_Param p(1);
    p.bind(0, a);
    DB_Cursor c;
    ASSERT_EQ(DB_OK, DB_QueryWithParam(&c, &p, "select \"From\" from imail where rowid = :0"));
    ASSERT_FALSE(c.eof());
    EXPECT_EQ(std::u16string(u"Zo\u00eb \u4e2d"), reinterpret_cast<const char16_t *>(c.getFieldAsUnicode(0)));
    // A name that looks like a number stays text.
    p.bind(0, b);
    ASSERT_EQ(DB_OK, DB_QueryWithParam(&c, &p, "select typeof(\"From\") from imail where rowid = :0"));
    EXPECT_STREQ("text", c.getFieldAsChar(0));

    // A deleted last row's id is not given out again.
    p.bind(0, b);
    ASSERT_EQ(DB_OK, DB_ExecWithParam(&p, "delete from imail where rowid = :0"));
    // Row a is still there with id b - 1, so numbering from the highest remaining row would give b
    // again. Getting b + 1 shows that the deleted id is remembered.
    EXPECT_EQ(b + 1, insert(1, 12, 5));
}

TEST_F(MailDbTest, BoundTextIsNeverSql)
{
    // The quote and bracket would end the values list if this text were pasted into the statement.
    insert(1, 1, 1, u"x'); drop table imail; --");
    EXPECT_EQ(1, count());
    EXPECT_TRUE(DB_HLP_CheckTableExists("imail"));
    // Pasted into a quoted comparison, this name would make the condition true for any table, so
    // false shows it is compared as a whole.
    EXPECT_FALSE(DB_HLP_CheckTableExists("imail' or '1'='1"));
    EXPECT_EQ(DB_ERR_NO_INDEX, DB_IndexCursor().open("imail; drop table imail"));
}

TEST_F(MailDbTest, TimeIndexWalksNewestFirstWithinFolder)
{
    // folder, date, size: ids in insertion order
    std::vector<std::tuple<int, int, int>> rows = {{2, 50, 9}, {1, 10, 3}, {1, 30, 1}, {1, 20, 2},
                                                   {1, 30, 7}, {3, 99, 1}, {1, 5, 4}};
    std::vector<unsigned> ids;
    for (auto &r : rows)
        ids.push_back(insert(std::get<0>(r), std::get<1>(r), std::get<2>(r)));

    DB_IndexCursor c;
    ASSERT_EQ(DB_OK, c.open("iemail_time_index"));
    std::vector<long long> got;
    // Dates run downwards, so the largest 32-bit value sorts ahead of folder 1's entries and
    // locate lands on its newest, date 30. The walk ends on reaching folder 2; ok is tested first
    // so that no column is read after a failed move.
    for (bool ok = c.locate(DB_IndexCursor::Key().add(1).add(0x7fffffff)); ok && c.getInt("FolderID") == 1;
         ok = c.moveNext())
        got.push_back(c.getInt("UID"));
    // Date 30 twice: row id order breaks the tie.
    std::vector<long long> want = {ids[2], ids[4], ids[3], ids[1], ids[6]};
    EXPECT_EQ(want, got);

    // Walking back from the last gives the same entries in reverse, and stops at the first.
    std::vector<long long> back;
    // Date 5 is folder 1's oldest, hence its last entry. Folder 1 is also the lowest folder, so
    // this loop ends when movePrev fails, not on the folder test.
    ASSERT_TRUE(c.find(DB_IndexCursor::Key().add(1).add(5)));
    for (bool ok = true; ok && c.getInt("FolderID") == 1; ok = c.movePrev())
        back.push_back(c.getInt("UID"));
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(want, back);

    // A row found through its own key, ties included.
    ASSERT_TRUE(c.locateRow(ids[4]));
    // ids[2] and ids[4] share folder 1 and date 30, so only the row id puts one before the other.
    ASSERT_TRUE(c.movePrev());
    EXPECT_EQ(ids[2], c.getInt("UID"));
    EXPECT_FALSE(c.locateRow(999999));

    ASSERT_EQ(DB_OK, c.open("iemail_size_index"));
    // A key may give just the leading column: folder 1 holds sizes 3, 1, 2, 7 and 4, and the walk
    // starts at 1.
    ASSERT_TRUE(c.locate(DB_IndexCursor::Key().add(1)));
    EXPECT_EQ(ids[2], c.getInt("UID"));           // smallest of folder 1
    // The highest folder is 3, so nothing equals folder 4 and nothing comes after it either. The
    // cursor can still be repositioned after these misses, as moveLast shows.
    EXPECT_FALSE(c.find(DB_IndexCursor::Key().add(4)));
    ASSERT_TRUE(c.locate(DB_IndexCursor::Key().add(4).add(0)) == false);
    ASSERT_TRUE(c.moveLast());
    EXPECT_EQ(ids[5], c.getInt("UID"));
    EXPECT_FALSE(c.moveNext());

    // A whole folder in one statement: the same entries in the same order as the step-by-step walk.
    ASSERT_EQ(DB_OK, c.open("iemail_time_index"));
    std::vector<long long> listed, dates;
    // Values arrive in the order the columns were named: v[0] is the row id, v[1] the date.
    EXPECT_EQ(DB_OK, c.forEach(DB_IndexCursor::Key().add(1), {"UID", "Date"}, [&](const long long *v) {
        listed.push_back(v[0]);
        dates.push_back(v[1]);
    }));
    EXPECT_EQ(want, listed);
    EXPECT_EQ((std::vector<long long>{30, 30, 20, 10, 5}), dates);
    ASSERT_EQ(DB_OK, c.open("imail"));
    listed.clear();
    // An empty prefix takes in the whole table, here in row id order, which is insertion order.
    EXPECT_EQ(DB_OK, c.forEach(DB_IndexCursor::Key(), {"UID"}, [&](const long long *v) { listed.push_back(v[0]); }));
    EXPECT_EQ(std::vector<long long>(ids.begin(), ids.end()), listed);
    // Column names are identifiers, never SQL; a key longer than the index is refused.
    ASSERT_EQ(DB_OK, c.open("iemail_size_index"));
    for (const char *bad : {"Size; drop table imail", "", "rowid+1"})
        EXPECT_EQ(DB_ERR_PARAM, c.forEach(DB_IndexCursor::Key(), {bad}, [](const long long *) {})) << bad;
    // The size index has two columns, FolderID and Size, so a third key field has nothing to
    // match.
    EXPECT_EQ(DB_ERR_PARAM, c.forEach(DB_IndexCursor::Key().add(1).add(1).add(1), {"UID"}, [](const long long *) {}));
    EXPECT_EQ(count(), 7);
}

TEST_F(MailDbTest, TransactionsNest)
{
    ASSERT_EQ(DB_OK, DB_BeginTransaction(0));
    insert(1, 1, 1);
    {
        DB_Transaction inner;
        insert(1, 2, 2);
        EXPECT_EQ(2, DB_TransactionDepth());
    }   // aborted: only the inner row goes
    // Counted while the outer transaction is still open: its own row is visible, the inner one is
    // gone.
    EXPECT_EQ(1, count());
    {
        DB_Transaction inner;
        insert(1, 3, 3);
        EXPECT_EQ(DB_OK, inner.commit());
    }
    EXPECT_EQ(2, count());
    // The inner commit only merged its row into the outer transaction, so this abort takes the
    // count from 2 to 0.
    EXPECT_EQ(DB_OK, DB_AbortTransaction());
    EXPECT_EQ(0, count());
    EXPECT_EQ(DB_ERR_NO_TRANSACTION, DB_CommitTransaction());
}

// The sync that comes before a server is told to delete: it answers whether it reached the disk.
TEST_F(MailDbTest, SyncDurableAnswersForTheOpenDatabase)
{
    insert(1, 1, 1);
    EXPECT_EQ(DB_OK, DB_SyncDurable());
    // A database whose folder went away cannot be made durable: said, not pretended.
    const std::string moved = path + ".gone";
    // The connection stays open while its file is missing from the path, so the expected answer is
    // a sync error and not DB_ERR_NOT_OPEN.
    ASSERT_EQ(0, ::rename(path.c_str(), moved.c_str()));
    EXPECT_EQ(DB_ERR_SYNC, DB_SyncDurable());
    ASSERT_EQ(0, ::rename(moved.c_str(), path.c_str()));
    DB_Close();
    EXPECT_EQ(DB_ERR_NOT_OPEN, DB_SyncDurable());
}

TEST_F(MailDbTest, KilledWriterLeavesDatabaseConsistent)
{
    insert(1, 1, 1);
    // Closed before the fork because an SQLite connection must not be carried into a child
    // process; parent and child each open their own. The row above was inserted outside a
    // transaction, so it is already committed.
    DB_Close();
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        DB_Open(path.c_str(), DB_FLAG_MT);
        DB_BeginTransaction(0);
        // The loop has no exit, which also keeps the child from running on into the parent's
        // checks.
        for (int i = 0;; ++i) {   // a long transaction the parent kills in the middle
            DB_Param p(1);
            p.bind(0, i);
            DB_ExecWithParam(&p, "insert into imail ( FolderID, Date ) values ( 7, :0 )");
            DB_ExecWithParam(&p, "insert into itrack ( FolderID, MailID ) values ( 7, :0 )");
            // With i at 200, 201 rows are pending in each table. Stopping itself here tells the
            // parent that the transaction is well under way.
            if (i == 200)
                write(1, "", 0), kill(getpid(), SIGSTOP);
        }
    }
    int status = 0;
    // WUNTRACED makes this return when the child stops, not only when it ends. The second waitpid,
    // after the kill, makes sure the child is gone before the database is opened again.
    waitpid(pid, &status, WUNTRACED);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_EQ(DB_OK, DB_Open(path.c_str(), DB_FLAG_MT));
    DB_Cursor c;
    ASSERT_EQ(DB_OK, DB_Query(&c, "pragma integrity_check"));
    EXPECT_STREQ("ok", c.getFieldAsChar(0));
    // Only the row committed before the fork remains; the child's uncommitted inserts are gone
    // from both tables.
    EXPECT_EQ(1, count());
    ASSERT_EQ(DB_OK, DB_Query(&c, "select count(*) from itrack"));
    EXPECT_EQ(0, c.getFieldAsInt(0));
}

TEST_F(MailDbTest, UniqueKeyIsEnforced)
{
    EXPECT_EQ(DB_OK, DB_Exec("insert into itrack ( FolderID, MailID, MailUID, Status ) values ( 1, 5, 'u', 0 )"));
    // The MailUID differs but MailID 5 repeats, and the key covers MailID alone, so the insert
    // must fail.
    EXPECT_NE(DB_OK, DB_Exec("insert into itrack ( FolderID, MailID, MailUID, Status ) values ( 1, 5, 'v', 0 )"));
    EXPECT_TRUE(DB_HLP_IsTableEmpty("imail"));
    EXPECT_FALSE(DB_HLP_IsTableEmpty("itrack"));
}

} // namespace
