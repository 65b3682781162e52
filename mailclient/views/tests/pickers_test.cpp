// The folders a message may be moved to, as a table over the account kinds, the message's folder
// and its status bits.
#include "emailpickers.h"

#include <gtest/gtest.h>

namespace {

std::string names(const QList<EMAIL_MoveFolder> &list)
{
    QStringList n;
    for (const EMAIL_MoveFolder &f : list)
        n << f.name;
    return n.join(',').toStdString();
}

TEST(Pickers, MoveTargets)
{
    const QList<EMAIL_MoveFolder> folders = {{1, EMAIL_FOLDER_INBOX, "Inbox"},      {2, EMAIL_FOLDER_DRAFTS, "Drafts"},
                                             {3, EMAIL_FOLDER_OUTBOX, "Outbox"},    {4, EMAIL_FOLDER_SENT, "Sent Items"},
                                             {5, EMAIL_FOLDER_TRASH, "Trash"},      {6, EMAIL_FOLDER_PERSONAL, "Work"}};
    const QList<EMAIL_MoveFolder> noTrash = {{1, EMAIL_FOLDER_INBOX, "Inbox"}, {4, EMAIL_FOLDER_SENT, "Sent Items"}};
    const struct {
        UINT32 own;
        int server;
        u32 status;
        bool withoutTrash;
        const char *expected;
    } cases[] = {
        {1, EMAIL_SERVER_POP3, 0, false, "Drafts,Sent Items,Trash,Work"},   // never its own folder or the Outbox
        {6, EMAIL_SERVER_POP3, 0, false, "Inbox,Drafts,Sent Items,Trash"},
        {1, EMAIL_SERVER_IMAP, 0x1, false, "Drafts,Sent Items,Trash,Work"},
        {99, EMAIL_SERVER_POP3, 0, false, "Inbox,Drafts,Sent Items,Trash,Work"},
        {1, EMAIL_SERVER_AIRSYNC, 0x1, false, "Sent Items,Trash,Work"},      // on the server: never into Drafts
        {1, EMAIL_SERVER_AIRSYNC, 0, false, "Trash"},                        // not on the server: only the Trash
        {6, EMAIL_SERVER_AIRSYNC, 0x20, false, "Trash"},
        {5, EMAIL_SERVER_AIRSYNC, 0, false, "Sent Items"},                   // out of the Trash
        {5, EMAIL_SERVER_AIRSYNC, 0x20, false, "Drafts"},
        {99, EMAIL_SERVER_AIRSYNC, 0x1, false, ""},                          // its folder is gone
        {1, EMAIL_SERVER_AIRSYNC, 0, true, ""},                              // no Trash to go to
    };
    for (const auto &c : cases)
        EXPECT_EQ(names(EMAIL_moveTargets(c.withoutTrash ? noTrash : folders, c.own, c.server, c.status)), c.expected)
            << c.own << " " << c.server << " " << c.status;
}

} // namespace
