// The multi-select message dialog against an owner that fills pages: state icons, ticks and the
// "All" box, a folder that changed under the dialog (vanished rows dropped, ticks kept), the
// opening position, and paging through 10,000 messages.
#include "emaillistmsgdlg.h"
#include "screenshot.h"
#include "uiscript.h"
#include "utillistboxclipper.h"

#include <QCheckBox>
#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> messages(int n)
{
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> l;
    for (int i = 0; i < n; ++i)
        l.append({u32(100 + i), u32(i % 2 ? 0x2 : 0)});
    return l;
}

// The owner: fills texts, counts what it was asked for, reports a changed folder on demand.
struct Owner {
    int asked = 0;
    bool change = false;
    QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> now;
    void attach(EMAIL_ListMsgDlg &dlg)
    {
        QObject::connect(&dlg, &EMAIL_ListMsgDlg::signalRequestListItems,
                         [this](QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_CONTENT_T> &entries, int &changed,
                                QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &folder) {
                             asked += entries.size();
                             if (change) {
                                 change = false;
                                 changed = 1;
                                 folder = now;
                                 return;
                             }
                             for (auto &e : entries)
                                 e.text = QStringLiteral("message %1").arg(e.id);
                         });
    }
};

TEST(ListMsgDlg, StateIcons)
{
    const struct { u32 status, cls; const char *icon; } cases[] = {
        {0x2, 6, "Email_Response_Tentative_Read.gif"}, {0x10, 3, "Email_Deleted_Msg_Unread.gif"},
        {0x12, 0, "Email_Deleted_Msg_Read.gif"},       {0, 4, "Email_Meeting_Cancel.gif"},
        {0x2, 4, "Email_Meeting_Cancel_Open.gif"},     {0, 0, "Email_Message.gif"},
        {0x82, 9, "Email_Message_Read.gif"},           {0, 7, "Email_Response_Decline.gif"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_listMsgStateIcon(c.status, c.cls).toStdString(), c.icon) << c.status << " " << c.cls;
}

TEST(ListMsgDlg, TicksAndTheAllBox)
{
    EMAIL_ListMsgDlg dlg(messages(3), "Inbox");
    Owner owner;
    owner.attach(dlg);
    dlg.setInitialView(3, 0, 0);
    auto *all = dlg.findChild<QCheckBox *>("all");
    for (int row : {2, 0, 1})
        dlg.slotMouseButtonClicked(dlg.list()->rowAt(row));
    EXPECT_TRUE(all->isChecked());
    QList<UINT32> ids;
    dlg.getSelectedMessageIds(ids);
    EXPECT_EQ(ids, (QList<UINT32>{102, 100, 101})) << "in the order they were ticked";
    dlg.slotMouseButtonClicked(dlg.list()->rowAt(1));
    EXPECT_FALSE(all->isChecked());
    dlg.slotSelectAll();
    EXPECT_TRUE(all->isChecked());
    dlg.slotSelectAll();
    EXPECT_FALSE(all->isChecked());
    ids.clear();
    dlg.getSelectedMessageIds(ids);
    EXPECT_TRUE(ids.isEmpty());
    dlg.resize(220, 266);
    saveScreenshot(&dlg, "mail-multi-select");
    EXPECT_EQ(dlg.list()->rowAt(0)->columnText(4), QStringLiteral("message 100"));
}

TEST(ListMsgDlg, ChangedFolderDropsVanishedRowsAndKeepsTicks)
{
    EMAIL_ListMsgDlg dlg(messages(5), "Inbox");
    Owner owner;
    owner.attach(dlg);
    dlg.setInitialView(5, 0, 3);
    dlg.slotMouseButtonClicked(dlg.list()->rowAt(1));
    dlg.slotMouseButtonClicked(dlg.list()->rowAt(4));
    owner.change = true;
    owner.now = {{100, 0}, {101, 0}, {103, 0}};   // 102 and 104 are gone
    dlg.list()->invalidateRows();
    EXPECT_EQ(dlg.rowCount(), 3);
    QCoreApplication::processEvents();   // the reload comes on the next turn
    EXPECT_EQ(dlg.list()->count(), 3);
    EXPECT_EQ(dlg.list()->currentRow(), 2) << "still on message 103";
    QList<UINT32> ids;
    dlg.getSelectedMessageIds(ids);
    EXPECT_EQ(ids, (QList<UINT32>{101}));
    EXPECT_EQ(dlg.list()->rowAt(1)->checkState(), Qt::Checked);
}

TEST(ListMsgDlg, OpeningPositionScriptedAnswersAndPaging)
{
    {
        // A top row whose page would pass the end starts the list at row 0, the current row kept.
        EMAIL_ListMsgDlg dlg(messages(20), "Inbox");
        Owner owner;
        owner.attach(dlg);
        dlg.setInitialView(20, 15, 18);
        EXPECT_EQ(dlg.list()->currentRow(), 18);
        UiScript::push(0);
        EXPECT_EQ(dlg.exec(), 1);
        QList<UINT32> ids;
        dlg.getSelectedMessageIds(ids);
        EXPECT_TRUE(ids.isEmpty()) << "Ok with nothing ticked";
    }
    {
        EMAIL_ListMsgDlg dlg(messages(10000), "Inbox");
        Owner owner;
        owner.attach(dlg);
        dlg.setInitialView(10000, 0, 0);
        EXPECT_GT(owner.asked, 0);
        EXPECT_LT(owner.asked, 100) << "only the rows in view are asked for";
        UiScript::push(0b1010);
        EXPECT_EQ(dlg.exec(), 1);
        QList<UINT32> ids;
        dlg.getSelectedMessageIds(ids);
        EXPECT_EQ(ids, (QList<UINT32>{101, 103}));
        UiScript::push(-1);
        EXPECT_EQ(dlg.exec(), 0);
    }
}

} // namespace
