#pragma once
// The phone's mail database (libkelvodb2): one database file per process, tables whose rows get
// a generated row id, named indexes walked in order, and transactions that nest.
//
// Statements are SQL with parameters ":0", ":1" ... that are always bound, never pasted into
// the text. Ordered walks go through DB_IndexCursor on a name from the fixed index table below;
// nothing a caller passes is ever formatted into SQL.
//
// Column types of the platform: integer (32-bit), nlsunicode (UCS-2 text), varchar (8-bit text).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum {
    DB_OK = 0,
    DB_ERR_NOT_OPEN = 3001,      // no database is open
    DB_ERR_SQL = 3002,           // the statement could not be prepared or run
    DB_ERR_BUSY = 3003,          // another process holds the database past the wait
    DB_ERR_OPEN = 3004,          // the database file could not be opened
    DB_ERR_NO_INDEX = 3005,      // the name is no table or index of the mail database
    DB_ERR_PARAM = 3006,         // a parameter number outside the statement's count
    DB_ERR_NO_TRANSACTION = 3007, // commit or abort without a transaction
    DB_ERR_SYNC = 3008           // the database's files could not be synced to the disk
};

enum { DB_FLAG_MT = 1 };

// Opens the database file (made when missing). A null path opens the phone's own mail database
// under the system data folder. Opening again closes the old one first.
int DB_Open(const char *path, int flags);
int DB_Close();
bool DB_IsOpen();
// The file of the open database ("" when none).
std::string DB_Path();
// Makes every transaction committed so far survive a power cut: the database runs its log with
// fewer syncs for speed, so a caller about to act on a commit (telling a server to delete what was
// stored) syncs first. DB_OK, DB_ERR_NOT_OPEN or DB_ERR_SYNC.
int DB_SyncDurable();

// One statement without parameters. Platform column types in "create table" are understood.
int DB_Exec(const char *sql);

// Values for ":0", ":1" ... of one statement.
class DB_Param {
public:
    explicit DB_Param(int count);
    int bind(int index, int value);
    int bind(int index, unsigned int value);
    int bind(int index, const unsigned short *ucs2);   // zero-terminated UCS-2, null binds ""
    int bind(int index, const char *text);             // zero-terminated 8-bit text, null binds ""
    int bindnls(int index, const unsigned short *ucs2);
    int count() const { return static_cast<int>(m_values.size()); }

    struct Value {
        int kind = 0;              // 0 unbound, 1 integer, 2 UCS-2 text, 3 8-bit text
        long long number = 0;
        std::u16string wide;
        std::string narrow;
    };
    const std::vector<Value> &values() const { return m_values; }

private:
    std::vector<Value> m_values;
};

int DB_ExecWithParam(DB_Param *params, const char *sql);

// The row id of the last row inserted through this connection.
unsigned int DB_GetTag();

// The rows a query gave, copied out so that the database can change under them.
class DB_Cursor {
public:
    DB_Cursor() = default;
    bool eof() const { return m_row >= m_rows.size(); }
    void next() { if (m_row < m_rows.size()) ++m_row; }
    size_t rowCount() const { return m_rows.size(); }
    int getFieldAsInt(int column) const;
    long long getFieldAsInt64(int column) const;
    const unsigned short *getFieldAsUnicode(int column) const;   // never null
    const char *getFieldAsChar(int column) const;                // never null
    bool getFieldAsBool(int column) const { return getFieldAsInt64(column) != 0; }

    struct Field {
        bool null = true;
        long long number = 0;
        std::u16string wide;
        std::string narrow;
    };
    std::vector<std::vector<Field>> &rows() { return m_rows; }

private:
    const Field *field(int column) const;
    std::vector<std::vector<Field>> m_rows;
    size_t m_row = 0;
};

int DB_Query(DB_Cursor *cursor, const char *sql);
int DB_QueryWithParam(DB_Cursor *cursor, DB_Param *params, const char *sql);

// Transactions nest: an inner one is a savepoint of the outer one, so aborting it undoes only its
// own changes, and nothing reaches the file before the outermost commit.
int DB_BeginTransaction(int mode);
int DB_CommitTransaction();
int DB_AbortTransaction();
int DB_TransactionDepth();

// A scoped transaction: begun by the constructor, aborted by the destructor unless ended.
class DB_Transaction {
public:
    explicit DB_Transaction(int mode = 0);
    ~DB_Transaction();
    DB_Transaction(const DB_Transaction &) = delete;
    DB_Transaction &operator=(const DB_Transaction &) = delete;
    int commit();
    int abort();
    int status() const { return m_begin; }

private:
    int m_begin;
    bool m_open;
};

int DB_HLP_CheckTableExists(const char *table);
int DB_HLP_IsTableEmpty(const char *table);

void DB_SetLastSystemError(int err);
int DB_GetLastSystemError();

size_t ucslen(const unsigned short *s);

// An ordered walk over a table or one of its named indexes. Entries are ordered by the index's
// columns and then by row id. Keys given to locate and find are leading columns of that order.
class DB_IndexCursor {
public:
    DB_IndexCursor();
    ~DB_IndexCursor();
    DB_IndexCursor(const DB_IndexCursor &) = delete;
    DB_IndexCursor &operator=(const DB_IndexCursor &) = delete;

    // Tables "vpeacc", "ifolder", "imail" (row-id order), "itrack" (MailID order) and their indexes.
    int open(const char *name);

    struct Key {
        std::vector<DB_Param::Value> fields;
        Key &add(long long v) { DB_Param::Value x; x.kind = 1; x.number = v; fields.push_back(x); return *this; }
        Key &add(const std::u16string &v) { DB_Param::Value x; x.kind = 2; x.wide = v; fields.push_back(x); return *this; }
        Key &addNarrow(const std::string &v) { DB_Param::Value x; x.kind = 3; x.narrow = v; fields.push_back(x); return *this; }
    };

    bool locate(const Key &key);   // the first entry at or after the key
    bool find(const Key &key);     // the first entry whose leading columns equal the key
    // The entry of the row with this row id, found through its own key in the cursor's order.
    bool locateRow(long long rowid);
    bool moveFirst();
    bool moveLast();
    bool moveNext();
    bool movePrev();
    bool valid() const { return m_valid; }
    int lastError() const { return m_error; }

    // Every entry whose leading columns equal prefix (every entry for an empty one), in the
    // cursor's order, read by one statement: a listing costs one step per row, not one look-up.
    // visit gets the named integer columns of each row ("UID" is the row id) and must not change
    // the database. Column names are plain identifiers of the table. DB_OK or the error.
    int forEach(const Key &prefix, const std::vector<const char *> &columns,
                const std::function<void(const long long *values)> &visit);

    // The current entry's columns by name; "UID" is the row id.
    long long getInt(const char *column) const;
    std::u16string getText(const char *column) const;
    std::string getNarrow(const char *column) const;

private:
    struct Impl;
    Impl *m_impl;
    bool m_valid = false;
    int m_error = 0;
    bool seek(const std::vector<DB_Param::Value> &key, bool forward, bool inclusive);
};
