// The message lists' helpers: rows a page holds, a remembered row found again after the list
// changed, the read-receipt question (its "Don't ask me again" box holds for either button; a
// screenshot) and the receipt message (no Subject without one; the requester's text on one line).
#include "emailfolderview.h"
#include "emaillisthelpers.h"
#include "emailmimemsg.h"
#include "screenshot.h"
#include "uiscript.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

TEST(ListHelpers, RowsPerPage)
{
    const struct { int height, line, lines, rows; } cases[] = {
        {100, 20, 2, 3},   // 100 / 40 = 2, the rest 20 is at least 40 / 3
        {100, 20, 1, 5},
        {110, 20, 1, 6},   // the rest 10 is at least 6
        {105, 20, 1, 5},   // the rest 5 is not
        {0, 20, 1, 0},
        {100, 0, 1, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_rowsPerPage(c.height, c.line, c.lines), c.rows) << c.height << " " << c.line << " " << c.lines;
}

TEST(ListHelpers, RowMemoryFindsTheMessageAgain)
{
    // The list after a change: message 7 moved to row 4 of 10; message 9 is gone.
    int asked = 0;
    auto locate = [&](UINT32 id, int &row, int &count) {
        ++asked;
        count = 10;
        row = 4;
        return id == 7;
    };
    auto empty = [](UINT32, int &, int &count) {
        count = 0;
        return false;
    };
    int row = -1;
    EMAIL_RowMemory m;
    EXPECT_FALSE(m.resolve(locate, row));
    EXPECT_EQ(row, 0) << "nothing remembered reads as the first row";

    m.remember(2, 7);
    EXPECT_TRUE(m.resolve(locate, row));
    EXPECT_EQ(row, 4) << "the message's new row";

    m.remember(15, 9);
    EXPECT_TRUE(m.resolve(locate, row));
    EXPECT_EQ(row, 9) << "a gone message keeps its index, held inside the list";
    EXPECT_TRUE(m.resolve(empty, row));
    EXPECT_EQ(row, 0);

    m.remember(0, 7);
    m.setKeepTop(true);
    asked = 0;
    m.resolve(locate, row);
    EXPECT_EQ(row, 0) << "the top row stays on top";
    EXPECT_EQ(asked, 0);

    m.forget();
    EXPECT_FALSE(m.isValid());
}

TEST(ListHelpers, ReceiptQuestionKeepsTheBoxForEitherButton)
{
    for (bool ok : {true, false}) {
        for (bool box : {true, false}) {
            EMAIL_ReceiptConfirmDlg dlg("Bob <bob@example.net>");
            dlg.findChild<QCheckBox *>("dontAsk")->setChecked(box);
            if (ok)
                dlg.onBtnOKClicked();
            else
                dlg.onBtnCancelClicked();
            EXPECT_EQ(dlg.result(), ok ? 1 : 0);
            EXPECT_EQ(dlg.dontAskAgain(), box);
        }
    }
    // Scripted: "Ok" in bit 0, the box in bit 1.
    for (int answer : {0, 1, 2, 3}) {
        EMAIL_ReceiptConfirmDlg dlg("Bob");
        UiScript::push(answer);
        EXPECT_EQ(dlg.exec(), answer & 1);
        EXPECT_EQ(dlg.dontAskAgain(), (answer & 2) != 0);
    }
}

TEST(ListHelpers, ReceiptQuestionScreen)
{
    EMAIL_ReceiptConfirmDlg dlg("Bob <bob@example.net>");
    EXPECT_EQ(dlg.size(), QSize(220, 266));
    const QString text = dlg.findChild<QLabel *>("question")->text();
    EXPECT_TRUE(text.startsWith("Bob <bob@example.net> has requested a read receipt")) << text.toStdString();
    const QImage img = dlg.grab().toImage();
    saveScreenshot(img, "mail-receipt-question");
    // Text is drawn: the picture holds more than the background colour.
    QRgb first = img.pixel(100, 50);
    bool varied = false;
    for (int y = 10; y < 180 && !varied; ++y)
        for (int x = 55; x < 214 && !varied; ++x)
            varied = img.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}

TEST(ListHelpers, ReceiptMessage)
{
    const struct { const char *to, *subject; bool hasSubject; } cases[] = {
        {"bob@example.net", "Hello", true},
        {"bob@example.net", "", false},
        {"bob@example.net\r\nBcc: eve@example.net", "Hi\r\nX-Evil: 1", true},
    };
    for (const auto &c : cases) {
        const QByteArray bytes = EMAIL_composeReceipt(c.to, c.subject, "alice@example.org");
        EXPECT_EQ(bytes.contains("\nSubject:"), c.hasSubject) << bytes.constData();
        EXPECT_FALSE(bytes.contains("\nBcc:")) << bytes.constData();
        EXPECT_FALSE(bytes.contains("\nX-Evil:")) << bytes.constData();
        EMAIL_MIME m{bytes};
        EXPECT_TRUE(m.getTo(0).startsWith("bob@example.net")) << bytes.constData();
        if (c.hasSubject) {
            EXPECT_TRUE(m.getSubject(0).startsWith("Return Receipt - H")) << bytes.constData();
        }
        EXPECT_TRUE(bytes.contains("This is a Return Receipt for the mail that you sent to alice@example.org"))
            << bytes.constData();
    }
}

} // namespace
