/*
 * Creates the mail store's four tables with their indexes and maps a sort type to the index that
 * gives its order. Each table's routine hands its statements to one helper, which does nothing
 * when the table is there, so the routines can be called again at no risk to stored rows. The
 * index names made for the message table and those the sort look-up returns have to stay the same.
 */
#include "dbstore.h"

#include "kelvodb.h"

namespace {

// Creates one table and its indexes in one transaction; 0 when it is there already.
int createTable(const char *table, std::initializer_list<const char *> statements)
{
    // Only the table's presence is checked. A column or index added to the statements later does
    // not reach a table that exists already.
    if (DB_HLP_CheckTableExists(table))
        return 0;
    DB_Transaction tx(0);
    if (tx.status())
        return tx.status();
    // The abort takes back the statements that went before. A table left without its indexes would
    // be passed over by the check above on the next call and never get them.
    for (const char *sql : statements) {
        if (int rc = DB_Exec(sql)) {
            tx.abort();
            return rc;
        }
    }
    return tx.commit();
}

} // namespace

int EMAIL_DB_createAccountTable()
{
    return createTable("vpeacc", {
        "create table vpeacc ( AccountName nlsunicode,  ReceiveServerType integer, IsDefaultAccount integer )",
        "create index vpeacc_index_name on vpeacc ( AccountName )",
        "create index vpeacc_index_default on vpeacc ( IsDefaultAccount )"});
}

int EMAIL_DB_createFolderTable()
{
    return createTable("ifolder", {
        "create table ifolder ( AccountID integer, FolderName nlsunicode, FolderType integer, FolderViewType integer, "
        "FolderSortType integer, FolderSyncable integer )",
        "create index ifolder_index_accountid on ifolder ( AccountID, FolderType, FolderName )"});
}

// "From" and "To" are SQL keywords and stay quoted wherever they are named.
int EMAIL_DB_createMailTable()
{
    // Each index begins with FolderID, so the rows of one folder can be read in the index's order
    // without a sort.
    return createTable("imail", {
        "create table main.imail ( FolderID integer, Date integer, \"From\" nlsunicode, \"To\" nlsunicode, "
        "Subject nlsunicode, Status integer, Path varchar, Size integer, Priority integer, MessageClass integer )",
        "create index iemail_time_index on imail ( FolderID, Date desc )",
        "create index iemail_size_index on imail ( FolderID, Size)",
        "create index iemail_priority_index on imail ( FolderID, Priority)",
        "create index iemail_from_index on imail ( FolderID, \"From\" )",
        "create index iemail_to_index on imail ( FolderID, \"To\" )",
        "create index iemail_subject_index on imail ( FolderID, Subject )"});
}

int EMAIL_DB_createTrackTable()
{
    // The unique key allows one track row per message.
    return createTable("itrack", {
        "create table itrack ( FolderID integer, MailID integer, MailUID varchar, Status integer, unique key( MailID ) )",
        "create index itrack_fid on itrack ( FolderID )"});
}

int EMAIL_DB_createTables()
{
    // The first failure ends the run. Tables made before it stay, and a later call goes on with
    // the missing ones.
    if (int rc = EMAIL_DB_createAccountTable())
        return rc;
    if (int rc = EMAIL_DB_createFolderTable())
        return rc;
    if (int rc = EMAIL_DB_createMailTable())
        return rc;
    return EMAIL_DB_createTrackTable();
}

const char *EMAIL_DB_sortIndexName(int sortType)
{
    switch (sortType) {
    case EMAIL_SORT_FROM: return "iemail_from_index";
    case EMAIL_SORT_TO: return "iemail_to_index";
    case EMAIL_SORT_SUBJECT: return "iemail_subject_index";
    case EMAIL_SORT_TIME: return "iemail_time_index";
    case EMAIL_SORT_SIZE: return "iemail_size_index";
    case EMAIL_SORT_PRIORITY: return "iemail_priority_index";
    default: return nullptr;
    }
}
