// The attachment selection dialog: rows with sizes, ticks and the "All" box, numbers given back
// in the order they were ticked, nothing ticked gives an empty list; a screenshot.
#include "emaillistattsdlg.h"
#include "screenshot.h"
#include "uiscript.h"
#include "utillistboxclipper.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

QList<EMAIL_STRUCT_ATT_INFO_T> three()
{
    QList<EMAIL_STRUCT_ATT_INFO_T> l;
    const struct { UINT32 n; const char *name; UINT32 size; } rows[] = {{2, "empty.txt", 0}, {3, "photo.jpg", 2048}, {5, "big.pdf", 1048576}};
    for (const auto &r : rows) {
        EMAIL_STRUCT_ATT_INFO_T e;
        e.number = r.n;
        e.name = r.name;
        e.size = r.size;
        l << e;
    }
    return l;
}

TEST(ListAttsDlg, RowsTicksAndAll)
{
    EMAIL_ListAttsInfoDlg dlg(three(), "Download");
    dlg.setListState(3, 0, 0);
    dlg.slotOnRequestListItems(0, 5);   // past the end: only the rows that exist
    EXPECT_EQ(dlg.list()->rowAt(0)->columnText(1), QStringLiteral("empty.txt(0)"));
    EXPECT_EQ(dlg.list()->rowAt(1)->columnText(1), QStringLiteral("photo.jpg(2KB)"));
    EXPECT_EQ(dlg.list()->rowAt(2)->columnText(1), QStringLiteral("big.pdf(1MB)"));
    auto *all = dlg.findChild<QCheckBox *>("all");
    for (int row : {2, 0, 1})
        dlg.slotMouseButtonClicked(dlg.list()->rowAt(row));
    EXPECT_TRUE(all->isChecked());
    QList<UINT32> numbers;
    dlg.getCheckedNumbers(numbers);
    EXPECT_EQ(numbers, (QList<UINT32>{5, 2, 3})) << "not sorted: in the order ticked";
    dlg.slotMouseButtonClicked(dlg.list()->rowAt(0));
    EXPECT_FALSE(all->isChecked());
    dlg.slotSelectAll();
    EXPECT_TRUE(all->isChecked());
    dlg.slotSelectAll();
    EXPECT_FALSE(all->isChecked());
    numbers.clear();
    dlg.getCheckedNumbers(numbers);
    EXPECT_TRUE(numbers.isEmpty());
    dlg.resize(220, 266);
    saveScreenshot(&dlg, "mail-download-attachments");
}

TEST(ListAttsDlg, ScriptedAnswers)
{
    EMAIL_ListAttsInfoDlg none(three(), "Download");
    none.setListState(3, 0, 0);
    UiScript::push(0);
    EXPECT_EQ(none.exec(), 1);
    QList<UINT32> numbers;
    none.getCheckedNumbers(numbers);
    EXPECT_TRUE(numbers.isEmpty()) << "Ok with nothing ticked";

    EMAIL_ListAttsInfoDlg two(three(), "Download");
    two.setListState(3, 0, 0);
    UiScript::push(0b110);
    EXPECT_EQ(two.exec(), 1);
    two.getCheckedNumbers(numbers);
    EXPECT_EQ(numbers, (QList<UINT32>{3, 5}));
    UiScript::push(-1);
    EXPECT_EQ(two.exec(), 0);
}

} // namespace
