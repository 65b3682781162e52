#pragma once
// What the row routines of the mail store share: their own transactions, keyed changes and
// look-ups of one row, and the recording of system errors.
#include "dbstore.h"
#include "kelvodb.h"

#include <cerrno>

namespace emaildb {

// A routine's own transaction: begun when asked for, committed after success, aborted after a
// failure. Account rows go on when beginning fails; the others report it (see `begin`).
struct OwnTransaction {
    bool own;
    int begin = 0;
    explicit OwnTransaction(bool o) : own(o) { begin = own ? DB_BeginTransaction(0) : 0; }
    int end(int rc)
    {
        if (!own || begin)
            return rc;
        if (rc == 0)
            return DB_CommitTransaction();
        DB_AbortTransaction();
        return rc;
    }
};

// A keyed change of one row: 1 when the row is not there.
inline int changeRow(DB_Param &p, const char *sql)
{
    if (int rc = DB_ExecWithParam(&p, sql))
        return rc;
    DB_Cursor c;
    DB_Query(&c, "select changes()");
    return c.getFieldAsInt(0) > 0 ? 0 : 1;
}

// The row keyed by id: 0 with the cursor on it, 1 when there is none, or the database's error.
inline int queryRow(u32 id, const char *sql, DB_Cursor &c)
{
    DB_Param p(1);
    p.bind(0, id);
    if (int rc = DB_QueryWithParam(&c, &p, sql))
        return rc;
    return c.eof() ? EMAIL_DB_NO_ROW : 0;
}

inline int systemError(int err)
{
    DB_SetLastSystemError(err ? err : EIO);
    return EMAIL_DB_SYSTEM;
}

} // namespace emaildb
