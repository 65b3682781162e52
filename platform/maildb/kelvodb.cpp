/*
 * Keeps one process-wide SQLite connection and runs the mail database's SQL on it. DB_Open must
 * succeed first; later calls reach the connection through conn(). SQL text is looked up in a cache
 * of prepared statements, gets its parameters bound, is stepped and then reset, with rows copied
 * into a DB_Cursor so that they outlive the statement. Transactions nest as savepoints counted by
 * depth. DB_IndexCursor walks a table in the order of a named index by running a fresh one-row
 * query for each move, so it holds no statement open between moves.
 */
#include "kelvodb.h"

#include "phonepath.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <memory>

namespace {

// The state behind the DB_ functions. The statements belong to db and must be finalized before it
// closes; lastSystemError is independent of the connection and survives DB_Close.
struct Connection {
    sqlite3 *db = nullptr;
    std::string path;
    std::map<std::string, sqlite3_stmt *> statements;   // prepared once, reset after each use
    int depth = 0;                                        // open transactions, outermost first
    int lastSystemError = 0;
};

Connection &conn()
{
    static Connection c;
    return c;
}

int mapError(int rc)
{
    // ROW counts as success because a step that yields a row has not failed. Lock conflicts get
    // their own code so that a caller can tell them from faulty SQL.
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW)
        return DB_OK;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        return DB_ERR_BUSY;
    return DB_ERR_SQL;
}

// A statement from the cache. Only fixed statement texts of the callers and of the index table
// below reach here, so the cache stays small.
sqlite3_stmt *statement(const std::string &sql, int *err)
{
    Connection &c = conn();
    *err = DB_OK;
    if (!c.db) {
        *err = DB_ERR_NOT_OPEN;
        return nullptr;
    }
    auto it = c.statements.find(sql);
    if (it != c.statements.end())
        return it->second;
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(c.db, sql.c_str(), -1, &st, nullptr);
    if (rc != SQLITE_OK) {
        *err = mapError(rc);
        return nullptr;
    }
    // Cached only after a successful compile, so a text that failed, say because its table did not
    // exist yet, is compiled again on the next call.
    c.statements[sql] = st;
    return st;
}

// Returns a cached statement to its idle state on every way out of a scope. Without the reset, a
// half-read query would keep its read lock; without clearing, a parameter that the next user does
// not bind would keep the old value.
struct StatementUse {
    sqlite3_stmt *st;
    explicit StatementUse(sqlite3_stmt *s) : st(s) {}
    ~StatementUse()
    {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
    }
};

int bindValue(sqlite3_stmt *st, int pos, const DB_Param::Value &v)
{
    // Kinds are 1 for integers, 2 for UTF-16 text and 3 for narrow text; anything else binds NULL.
    // Lengths are in bytes, hence the doubling for UTF-16. SQLITE_TRANSIENT makes SQLite copy the
    // text, so the value need not outlive the call.
    switch (v.kind) {
    case 1:
        return sqlite3_bind_int64(st, pos, v.number);
    case 2:
        return sqlite3_bind_text16(st, pos, v.wide.data(), static_cast<int>(v.wide.size() * 2),
                                   SQLITE_TRANSIENT);
    case 3:
        return sqlite3_bind_text(st, pos, v.narrow.data(), static_cast<int>(v.narrow.size()),
                                 SQLITE_TRANSIENT);
    default:
        return sqlite3_bind_null(st, pos);
    }
}

// Binds ":0", ":1" ... by name, so a statement may use a parameter twice or out of order.
int bindParams(sqlite3_stmt *st, const DB_Param *params)
{
    if (!params)
        return DB_OK;
    const auto &values = params->values();
    for (size_t i = 0; i < values.size(); ++i) {
        std::string name = ":" + std::to_string(i);
        int pos = sqlite3_bind_parameter_index(st, name.c_str());
        // A value whose name does not occur in the statement is ignored.
        if (pos == 0)
            continue;
        if (bindValue(st, pos, values[i]) != SQLITE_OK)
            return DB_ERR_PARAM;
    }
    return DB_OK;
}

// The platform's column type names as SQLite declarations: nlsunicode must keep text affinity
// (an account called "2024" stays text), and the unique-key clause is spelled the SQLite way.
std::string translateCreate(const std::string &sql)
{
    std::string out = sql;
    auto replaceWord = [&out](const std::string &from, const std::string &to) {
        size_t pos = 0;
        while ((pos = out.find(from, pos)) != std::string::npos) {
            // The search goes on behind the inserted text, so a replacement is never scanned
            // again.
            out.replace(pos, from.size(), to);
            pos += to.size();
        }
    };
    // Row ids are never given out twice (a deleted message's id may still name its track row).
    size_t open = out.find('(');
    // For example "create table t(a nlsunicode, unique key(a))" becomes "create table t( UID
    // integer primary key autoincrement,a TEXT, unique(a))". Only the exact lower-case prefix gets
    // the UID column; a "create index" text gets just the word replacements.
    if (out.compare(0, 12, "create table") == 0 && open != std::string::npos)
        out.insert(open + 1, " UID integer primary key autoincrement,");
    replaceWord(" nlsunicode", " TEXT");
    replaceWord(" varchar", " TEXT");
    replaceWord("unique key(", "unique(");
    return out;
}

int runStep(sqlite3_stmt *st)
{
    int rc;
    // Steps to the end and drops any rows, so that a statement which returns some still completes.
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    return mapError(rc);
}

int copyRows(sqlite3_stmt *st, DB_Cursor *cursor)
{
    auto &rows = cursor->rows();
    // Earlier contents go even if the query then fails; after a failure midway the rows read so
    // far remain, so the return code decides whether they count.
    rows.clear();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        int n = sqlite3_column_count(st);
        std::vector<DB_Cursor::Field> row(n);
        for (int i = 0; i < n; ++i) {
            DB_Cursor::Field &f = row[i];
            // Asked before the text calls below, because they may convert the value and the type
            // is undefined after a conversion.
            int type = sqlite3_column_type(st, i);
            f.null = type == SQLITE_NULL;
            if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
                // A floating-point value is cut to an integer in all three forms: 2.7 reads as 2,
                // "2" and the wide "2".
                f.number = sqlite3_column_int64(st, i);
                f.narrow = std::to_string(f.number);
                f.wide = std::u16string(f.narrow.begin(), f.narrow.end());
            } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                // Copied before the UTF-16 call, which may convert the value in place and
                // invalidate this pointer.
                f.narrow.assign(t ? t : "", sqlite3_column_bytes(st, i));
                const char16_t *w = static_cast<const char16_t *>(sqlite3_column_text16(st, i));
                f.wide.assign(w ? w : u"", sqlite3_column_bytes16(st, i) / 2);
                // Text also gets a number from its leading digits: "12ab" gives 12 and "ab" gives
                // 0.
                f.number = std::strtoll(f.narrow.c_str(), nullptr, 10);
            }
        }
        rows.push_back(std::move(row));
    }
    return mapError(rc);
}

int execSql(const std::string &sql, DB_Param *params, DB_Cursor *cursor)
{
    int err;
    sqlite3_stmt *st = statement(sql, &err);
    if (!st)
        return err;
    // Declared before binding, so a failed bind also leaves the statement reset and cleared.
    StatementUse use(st);
    err = bindParams(st, params);
    if (err)
        return err;
    return cursor ? copyRows(st, cursor) : runStep(st);
}

} // namespace

int DB_Open(const char *path, int /*flags*/)
{
    // Opening again drops the previous connection with its statements and open transactions, even
    // if the new open then fails.
    DB_Close();
    Connection &c = conn();
    std::string file;
    if (path) {
        file = path;
    } else {
        // With a null path, the folder comes from the environment setting or its fixed default.
        QString root = Plat_env("KELVO_EXTRA_SYS_DATA_PATH", Plat_fixedPath("/kelvo/sysdata")).trimmed();
        file = (root + "/kelvodb2.db").toStdString();
    }
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
                                 | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db);
        return DB_ERR_OPEN;
    }
    // A locked database is retried for up to 5 seconds before a call reports busy.
    sqlite3_busy_timeout(db, 5000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    // A folder listed in date order visits its rows in no order of the table: with SQLite's
    // default 2 MB of cache a mailbox of 50,000 messages (about 15 MB of rows) no longer fits and
    // each row is read again from the file. 16 MB, taken only as pages are read, holds most of it.
    sqlite3_exec(db, "PRAGMA cache_size=-16384", nullptr, nullptr, nullptr);
    c.db = db;
    c.path = file;
    c.depth = 0;
    return DB_OK;
}

int DB_Close()
{
    Connection &c = conn();
    if (!c.db)
        return DB_OK;
    // sqlite3_close refuses to close a connection that still has unfinalized statements, so the
    // cache is emptied first.
    for (auto &s : c.statements)
        sqlite3_finalize(s.second);
    c.statements.clear();
    // A plain ROLLBACK ends the whole savepoint stack at once, whatever the depth.
    if (c.depth > 0)
        sqlite3_exec(c.db, "ROLLBACK", nullptr, nullptr, nullptr);
    c.depth = 0;
    sqlite3_close(c.db);
    c.db = nullptr;
    c.path.clear();
    return DB_OK;
}

bool DB_IsOpen() { return conn().db != nullptr; }
std::string DB_Path() { return conn().path; }

namespace {
// fsync of a file or folder; a missing file has nothing to make durable.
bool syncPath(const std::string &path, bool mayBeMissing)
{
    // Read-only access is enough for fsync, and it lets the same helper open a folder.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return mayBeMissing && errno == ENOENT;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}
} // namespace

int DB_SyncDurable()
{
    Connection &c = conn();
    if (!c.db)
        return DB_ERR_NOT_OPEN;
    // In WAL mode a commit is in the log file; a checkpoint may have moved it into the main
    // file. Syncing both, and the folder that names them, covers either place.
    const std::string folder = c.path.find('/') == std::string::npos ? std::string(".")
                                                                       : c.path.substr(0, c.path.rfind('/'));
    // For "/kelvodb2.db" the folder part is empty and "/" is synced; for a bare file name it is
    // ".". Only the log may be missing, since the main file and its folder exist while the
    // database is open.
    if (!syncPath(c.path + "-wal", true) || !syncPath(c.path, false) || !syncPath(folder.empty() ? "/" : folder, false))
        return DB_ERR_SYNC;
    return DB_OK;
}

int DB_Exec(const char *sql)
{
    if (!sql)
        return DB_ERR_SQL;
    std::string text = sql;
    // Only texts starting with lower-case "create" are translated; other SQL goes to SQLite as
    // written.
    if (text.compare(0, 6, "create") == 0)
        text = translateCreate(text);
    return execSql(text, nullptr, nullptr);
}

DB_Param::DB_Param(int count) : m_values(count > 0 ? count : 0) {}

int DB_Param::bind(int index, int value)
{
    if (index < 0 || index >= count())
        return DB_ERR_PARAM;
    // Starts from a fresh Value, so nothing remains of an earlier bind of another kind at this
    // index. The other overloads do the same.
    m_values[index] = Value();
    m_values[index].kind = 1;
    m_values[index].number = value;
    return DB_OK;
}

int DB_Param::bind(int index, unsigned int value)
{
    if (index < 0 || index >= count())
        return DB_ERR_PARAM;
    m_values[index] = Value();
    m_values[index].kind = 1;
    // Widened without a sign: 4000000000 is stored as that number, not as a negative one.
    m_values[index].number = value;
    return DB_OK;
}

int DB_Param::bind(int index, const unsigned short *ucs2)
{
    if (index < 0 || index >= count())
        return DB_ERR_PARAM;
    m_values[index] = Value();
    m_values[index].kind = 2;
    // A null pointer leaves the text empty and so binds an empty string, not NULL; the narrow
    // overload behaves alike.
    if (ucs2)
        m_values[index].wide.assign(reinterpret_cast<const char16_t *>(ucs2), ucslen(ucs2));
    return DB_OK;
}

int DB_Param::bind(int index, const char *text)
{
    if (index < 0 || index >= count())
        return DB_ERR_PARAM;
    m_values[index] = Value();
    m_values[index].kind = 3;
    if (text)
        m_values[index].narrow = text;
    return DB_OK;
}

int DB_Param::bindnls(int index, const unsigned short *ucs2) { return bind(index, ucs2); }

int DB_ExecWithParam(DB_Param *params, const char *sql)
{
    if (!sql)
        return DB_ERR_SQL;
    return execSql(sql, params, nullptr);
}

unsigned int DB_GetTag()
{
    Connection &c = conn();
    // The row id of this connection's latest insert, cut to 32 bits; 0 when the database is closed
    // or nothing has been inserted.
    return c.db ? static_cast<unsigned int>(sqlite3_last_insert_rowid(c.db)) : 0;
}

const DB_Cursor::Field *DB_Cursor::field(int column) const
{
    // Also covers an empty result and a cursor past its last row. The getters turn null into 0 or
    // empty text, so callers need no check of their own.
    if (m_row >= m_rows.size() || column < 0 || column >= static_cast<int>(m_rows[m_row].size()))
        return nullptr;
    return &m_rows[m_row][column];
}

int DB_Cursor::getFieldAsInt(int column) const { return static_cast<int>(getFieldAsInt64(column)); }

long long DB_Cursor::getFieldAsInt64(int column) const
{
    const Field *f = field(column);
    return f ? f->number : 0;
}

const unsigned short *DB_Cursor::getFieldAsUnicode(int column) const
{
    static const unsigned short empty[1] = {0};
    const Field *f = field(column);
    // The pointer leads into the cursor's own row and is good only until the rows are replaced or
    // the cursor goes away.
    return f ? reinterpret_cast<const unsigned short *>(f->wide.c_str()) : empty;
}

const char *DB_Cursor::getFieldAsChar(int column) const
{
    const Field *f = field(column);
    return f ? f->narrow.c_str() : "";
}

int DB_Query(DB_Cursor *cursor, const char *sql)
{
    if (!cursor || !sql)
        return DB_ERR_SQL;
    return execSql(sql, nullptr, cursor);
}

int DB_QueryWithParam(DB_Cursor *cursor, DB_Param *params, const char *sql)
{
    if (!cursor || !sql)
        return DB_ERR_SQL;
    return execSql(sql, params, cursor);
}

// Savepoint names are made from the nesting depth only.
int DB_BeginTransaction(int /*mode*/)
{
    Connection &c = conn();
    if (!c.db)
        return DB_ERR_NOT_OPEN;
    // The first savepoint opens the transaction and later ones nest in it: at depth 1 the next
    // begin creates sp2. The depth rises only on success, so it keeps matching SQLite's stack.
    std::string sql = "SAVEPOINT sp" + std::to_string(c.depth + 1);
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return mapError(rc);
    ++c.depth;
    return DB_OK;
}

namespace {
// Whether there is a transaction to end.
int openTransaction(const Connection &c)
{
    if (!c.db)
        return DB_ERR_NOT_OPEN;
    return c.depth <= 0 ? DB_ERR_NO_TRANSACTION : DB_OK;
}
} // namespace

int DB_CommitTransaction()
{
    Connection &c = conn();
    if (int rc = openTransaction(c))
        return rc;
    // Releasing sp2 only merges its changes into sp1; they are committed when sp1 is released.
    std::string sql = "RELEASE sp" + std::to_string(c.depth);
    int rc = sqlite3_exec(c.db, sql.c_str(), nullptr, nullptr, nullptr);
    // On failure, for instance when the outermost release finds the database busy, the depth stays
    // and the savepoint can still be released or aborted.
    if (rc != SQLITE_OK)
        return mapError(rc);
    --c.depth;
    return DB_OK;
}

int DB_AbortTransaction()
{
    Connection &c = conn();
    if (int rc = openTransaction(c))
        return rc;
    std::string name = "sp" + std::to_string(c.depth);
    int rc = sqlite3_exec(c.db, ("ROLLBACK TO " + name).c_str(), nullptr, nullptr, nullptr);
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it must be released
    // as well.
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(c.db, ("RELEASE " + name).c_str(), nullptr, nullptr, nullptr);
    --c.depth;
    return mapError(rc);
}

int DB_TransactionDepth() { return conn().depth; }

DB_Transaction::DB_Transaction(int mode) : m_begin(DB_BeginTransaction(mode)), m_open(m_begin == DB_OK) {}

DB_Transaction::~DB_Transaction()
{
    // Leaving the scope without commit() or abort(), by an early return for example, undoes the
    // work.
    if (m_open)
        DB_AbortTransaction();
}

int DB_Transaction::commit()
{
    if (!m_open)
        return DB_ERR_NO_TRANSACTION;
    m_open = false;
    return DB_CommitTransaction();
}

int DB_Transaction::abort()
{
    if (!m_open)
        return DB_ERR_NO_TRANSACTION;
    m_open = false;
    return DB_AbortTransaction();
}

int DB_HLP_CheckTableExists(const char *table)
{
    DB_Param p(1);
    p.bind(0, table);
    DB_Cursor c;
    // A failed query, including one on a closed database, also answers 0.
    if (DB_QueryWithParam(&c, &p, "select 1 from sqlite_master where type = 'table' and name = :0"))
        return 0;
    return c.eof() ? 0 : 1;
}

namespace {
// The mail database's tables and indexes. Every name that is ever formatted into SQL comes from
// here; a name that is not in the table is refused.
struct IndexColumn {
    const char *name;   // quoted where it is an SQL keyword
    bool descending;
};
// An index as an ordered list of columns, of which the first count are used. A count of 0 means
// plain row id order.
struct IndexDef {
    const char *name;
    const char *table;
    IndexColumn columns[3];
    int count;
};

const IndexDef *indexDef(const char *name)
{
    static const IndexDef defs[] = {
        {"vpeacc", "vpeacc", {}, 0},
        {"vpeacc_index_name", "vpeacc", {{"AccountName", false}}, 1},
        {"vpeacc_index_default", "vpeacc", {{"IsDefaultAccount", false}}, 1},
        {"ifolder", "ifolder", {}, 0},
        {"ifolder_index_accountid", "ifolder",
         {{"AccountID", false}, {"FolderType", false}, {"FolderName", false}}, 3},
        {"imail", "imail", {}, 0},
        {"iemail_time_index", "imail", {{"FolderID", false}, {"Date", true}}, 2},
        {"iemail_size_index", "imail", {{"FolderID", false}, {"Size", false}}, 2},
        {"iemail_priority_index", "imail", {{"FolderID", false}, {"Priority", false}}, 2},
        {"iemail_from_index", "imail", {{"FolderID", false}, {"\"From\"", false}}, 2},
        {"iemail_to_index", "imail", {{"FolderID", false}, {"\"To\"", false}}, 2},
        {"iemail_subject_index", "imail", {{"FolderID", false}, {"Subject", false}}, 2},
        {"itrack", "itrack", {{"MailID", false}}, 1},
        {"itrack_fid", "itrack", {{"FolderID", false}}, 1},
    };
    if (!name)
        return nullptr;
    for (const IndexDef &d : defs)
        if (std::strcmp(d.name, name) == 0)
            return &d;
    return nullptr;
}
} // namespace

int DB_HLP_IsTableEmpty(const char *table)
{
    // Only the four mail tables are known; anything else counts as empty.
    const IndexDef *d = indexDef(table);
    // Index names are in the same table, so the name must also equal its own table: "imail" passes
    // and "iemail_time_index" does not.
    if (!d || std::strcmp(d->name, d->table) != 0)
        return 1;
    DB_Cursor c;
    // A failed query counts as empty too.
    if (DB_Query(&c, (std::string("select 1 from ") + d->table + " limit 1").c_str()))
        return 1;
    return c.eof() ? 1 : 0;
}

void DB_SetLastSystemError(int err) { conn().lastSystemError = err; }
int DB_GetLastSystemError() { return conn().lastSystemError; }

size_t ucslen(const unsigned short *s)
{
    size_t n = 0;
    if (s)
        while (s[n])
            ++n;
    return n;
}

// The entry is held as a copy. The position has count + 1 values, and moving on starts from these
// alone.
struct DB_IndexCursor::Impl {
    const IndexDef *def = nullptr;
    // The current entry: every column by name, and its position key (index columns, row id).
    std::map<std::string, DB_Cursor::Field> row;
    std::vector<DB_Param::Value> position;
};

DB_IndexCursor::DB_IndexCursor() : m_impl(new Impl) {}
DB_IndexCursor::~DB_IndexCursor() { delete m_impl; }

int DB_IndexCursor::open(const char *name)
{
    // Opening only selects the index; the cursor has no entry until a locate, find or move
    // succeeds.
    m_valid = false;
    m_impl->def = indexDef(name);
    m_error = m_impl->def ? DB_OK : DB_ERR_NO_INDEX;
    return m_error;
}

namespace {
std::string columnName(const IndexDef *d, int i)
{
    // The place after the last index column is the row id, which orders entries with equal columns
    // and makes each position unique.
    return i < d->count ? d->columns[i].name : "rowid";
}
bool columnDesc(const IndexDef *d, int i) { return i < d->count && d->columns[i].descending; }
std::string orderBy(const IndexDef *d, bool forward)
{
    std::string s = " order by ";
    for (int i = 0; i <= d->count; ++i) {
        if (i)
            s += ", ";
        s += columnName(d, i);
        // Going backward flips every column. For iemail_time_index, forward gives "FolderID asc,
        // Date desc, rowid asc" and backward "FolderID desc, Date asc, rowid desc".
        s += (columnDesc(d, i) != !forward) ? " desc" : " asc";
    }
    return s;
}
} // namespace

// Finds the nearest entry at (or strictly after/before) a key of leading columns. An ordered key
// over several columns is compared one level at a time: first the entries that share every
// column of the key and follow on the last one, then those that share one column fewer, and so
// on; each step is one range query that the index answers directly.
bool DB_IndexCursor::seek(const std::vector<DB_Param::Value> &key, bool forward, bool inclusive)
{
    m_valid = false;
    m_error = DB_OK;
    const IndexDef *d = m_impl->def;
    if (!d) {
        m_error = DB_ERR_NO_INDEX;
        return false;
    }
    int m = static_cast<int>(key.size());
    // A key can hold at most the index columns and the row id; further fields are ignored.
    if (m > d->count + 1)
        m = d->count + 1;
    std::string select = std::string("select rowid as UID, * from ") + d->table;
    // Going on from folder 3, date 100, row 7 in iemail_time_index tries "FolderID = 3 and Date =
    // 100 and rowid > 7", then "FolderID = 3 and Date < 100", then "FolderID > 3". The first level
    // that yields a row has the nearest entry, because each shorter level lies wholly beyond the
    // longer ones.
    for (int level = m; level >= 0; --level) {
        std::string where;
        for (int i = 0; i < level; ++i) {
            if (!where.empty())
                where += " and ";
            where += columnName(d, i);
            if (i + 1 < level) {
                where += " = ";
            } else {
                // In a descending column the following entries have smaller values, so the
                // comparison turns round.
                bool after = columnDesc(d, i) ? !forward : forward;
                where += after ? " >" : " <";
                // Equality belongs to the full key only; at a shorter level it would take in
                // entries that the longer levels have already ruled out.
                if (inclusive && level == m)
                    where += "=";
                where += " ";
            }
            where += ":" + std::to_string(i);
        }
        if (level == 0 && m > 0)
            break;   // every level was tried; nothing lies beyond the key
        // The text depends only on the index, level, direction and inclusiveness, while values are
        // bound, so the cache sees a limited set of texts.
        std::string sql = select + (where.empty() ? "" : " where " + where) + orderBy(d, forward) + " limit 1";
        int err;
        sqlite3_stmt *st = statement(sql, &err);
        if (!st) {
            m_error = err;
            return false;
        }
        StatementUse use(st);
        for (int i = 0; i < level; ++i)
            bindValue(st, i + 1, key[i]);
        int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            m_impl->row.clear();
            std::map<std::string, int> types;
            int n = sqlite3_column_count(st);
            for (int i = 0; i < n; ++i) {
                DB_Cursor::Field f;
                int type = sqlite3_column_type(st, i);
                f.null = type == SQLITE_NULL;
                f.number = sqlite3_column_int64(st, i);
                const char *t = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
                f.narrow.assign(t ? t : "", sqlite3_column_bytes(st, i));
                const char16_t *w = static_cast<const char16_t *>(sqlite3_column_text16(st, i));
                f.wide.assign(w ? w : u"", sqlite3_column_bytes16(st, i) / 2);
                // "UID" comes twice, from the row id and from "*". Both hold the same value, since
                // an integer primary key is the row id.
                m_impl->row[sqlite3_column_name(st, i)] = f;
                types[sqlite3_column_name(st, i)] = type;
            }
            m_impl->position.clear();
            for (int i = 0; i <= d->count; ++i) {
                std::string col = columnName(d, i);
                if (col == "rowid")
                    col = "UID";
                // SQLite reports the column as From, without the quotes that the SQL text needs,
                // so they are stripped for the lookup.
                if (col.front() == '"')
                    col = col.substr(1, col.size() - 2);
                const DB_Cursor::Field &f = m_impl->row[col];
                DB_Param::Value v;
                // Compare text as text and numbers as numbers, as they are stored.
                if (f.null) {
                    v.kind = 0;
                } else if (types[col] == SQLITE_TEXT || types[col] == SQLITE_BLOB) {
                    v.kind = 2;
                    v.wide = f.wide;
                } else {
                    v.kind = 1;
                    v.number = f.number;
                }
                m_impl->position.push_back(v);
            }
            m_valid = true;
            return true;
        }
        // DONE means that this level has no row and the next one is tried; any other code ends the
        // search with an error.
        if (rc != SQLITE_DONE) {
            m_error = mapError(rc);
            return false;
        }
        if (level == 0)
            break;
    }
    return false;
}

bool DB_IndexCursor::locate(const Key &key) { return seek(key.fields, true, true); }

bool DB_IndexCursor::find(const Key &key)
{
    if (!seek(key.fields, true, true))
        return false;
    // seek() may stop at a later entry, so each key field is compared with the entry found. Key 5
    // against entries 3 and 8 stops at 8 and is refused. A key shorter than the index matches on
    // its leading columns.
    for (size_t i = 0; i < key.fields.size() && i < m_impl->position.size(); ++i) {
        const DB_Param::Value &a = key.fields[i];
        const DB_Param::Value &b = m_impl->position[i];
        bool same = (a.kind == 1 && b.kind == 1) ? a.number == b.number
                  : (a.kind == 2 && b.kind == 2) ? a.wide == b.wide
                  : (a.kind == 3 && b.kind == 2) ? std::u16string(a.narrow.begin(), a.narrow.end()) == b.wide
                  : false;
        if (!same) {
            m_valid = false;
            return false;
        }
    }
    return true;
}

bool DB_IndexCursor::locateRow(long long rowid)
{
    m_valid = false;
    const IndexDef *d = m_impl->def;
    if (!d) {
        m_error = DB_ERR_NO_INDEX;
        return false;
    }
    std::string cols;
    // Each column is selected with its typeof, so column i lies at 2 * i and its type at 2 * i +
    // 1.
    for (int i = 0; i < d->count; ++i)
        cols += std::string(i ? ", " : "") + d->columns[i].name + ", typeof(" + d->columns[i].name + ")";
    std::string sql = "select " + (cols.empty() ? std::string("rowid") : cols) + " from " + d->table + " where rowid = :0";
    DB_Param p(1);
    p.bind(0, static_cast<unsigned int>(rowid));
    DB_Cursor c;
    if ((m_error = DB_QueryWithParam(&c, &p, sql.c_str())) != DB_OK || c.eof())
        return false;
    std::vector<DB_Param::Value> key;
    for (int i = 0; i < d->count; ++i) {
        // Compared as stored: a subject "123" is text and sorts among the texts.
        const DB_Cursor::Field &f = c.rows()[0][2 * i];
        DB_Param::Value v;
        bool text = c.rows()[0][2 * i + 1].narrow == "text";
        v.kind = f.null ? 0 : text ? 2 : 1;
        v.number = f.number;
        v.wide = f.wide;
        key.push_back(v);
    }
    DB_Param::Value id;
    id.kind = 1;
    id.number = rowid;
    key.push_back(id);
    // The key is the row's full position, so the search should land on that very row; the UID
    // check refuses a neighbour.
    return seek(key, true, true) && getInt("UID") == rowid;
}

int DB_IndexCursor::forEach(const Key &prefix, const std::vector<const char *> &columns,
                            const std::function<void(const long long *values)> &visit)
{
    m_valid = false;
    const IndexDef *d = m_impl->def;
    if (!d)
        return m_error = DB_ERR_NO_INDEX;
    // The prefix covers index columns only, not the row id, and an empty one visits the whole
    // table.
    if (prefix.fields.size() > static_cast<size_t>(d->count) || columns.empty())
        return m_error = DB_ERR_PARAM;
    std::string sql = "select ";
    for (size_t i = 0; i < columns.size(); ++i) {
        const char *name = columns[i];
        bool plain = name && *name;
        // Column names are written into the SQL text, so only plain ASCII letters are accepted;
        // digits, quotes and spaces give DB_ERR_PARAM.
        for (const char *q = name; plain && *q; ++q)
            plain = (*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z');
        if (!plain)
            return m_error = DB_ERR_PARAM;
        sql += std::string(i ? ", " : "") + (std::strcmp(name, "UID") == 0 ? "rowid" : name);
    }
    sql += std::string(" from ") + d->table;
    for (size_t i = 0; i < prefix.fields.size(); ++i)
        sql += std::string(i ? " and " : " where ") + columnName(d, static_cast<int>(i)) + " = :" + std::to_string(i);
    sql += orderBy(d, true);
    int err;
    sqlite3_stmt *st = statement(sql, &err);
    if (!st)
        return m_error = err;
    StatementUse use(st);
    for (size_t i = 0; i < prefix.fields.size(); ++i)
        bindValue(st, static_cast<int>(i) + 1, prefix.fields[i]);
    std::vector<long long> values(columns.size());
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        for (size_t i = 0; i < columns.size(); ++i)
            values[i] = sqlite3_column_int64(st, static_cast<int>(i));
        // The array is reused for each row, so visit must copy what it keeps. The cached statement
        // is still being stepped, so visit must not start the same query again.
        visit(values.data());
    }
    return m_error = mapError(rc);
}

// With an empty key only level 0 runs, without a where clause, and the sort order alone picks the
// first or last entry.
bool DB_IndexCursor::moveFirst() { return seek({}, true, true); }
bool DB_IndexCursor::moveLast() { return seek({}, false, true); }

bool DB_IndexCursor::moveNext()
{
    if (!m_valid)
        return false;
    // Copied because seek() takes its key by reference and rewrites the position. Running off the
    // end clears m_valid, so movePrev() cannot step back from there; the cursor must be placed
    // anew.
    std::vector<DB_Param::Value> pos = m_impl->position;
    return seek(pos, true, false);
}

bool DB_IndexCursor::movePrev()
{
    if (!m_valid)
        return false;
    std::vector<DB_Param::Value> pos = m_impl->position;
    return seek(pos, false, false);
}

long long DB_IndexCursor::getInt(const char *column) const
{
    // The old row stays in memory after a failed move, so m_valid decides whether it may be read.
    // A column name not in the row gives 0, or empty text in the getters below.
    auto it = m_impl->row.find(column);
    return (m_valid && it != m_impl->row.end()) ? it->second.number : 0;
}

std::u16string DB_IndexCursor::getText(const char *column) const
{
    auto it = m_impl->row.find(column);
    return (m_valid && it != m_impl->row.end()) ? it->second.wide : std::u16string();
}

std::string DB_IndexCursor::getNarrow(const char *column) const
{
    auto it = m_impl->row.find(column);
    return (m_valid && it != m_impl->row.end()) ? it->second.narrow : std::string();
}
