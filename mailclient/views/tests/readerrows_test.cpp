// What the reader's page lists: the header rows that have something to show (a Bcc line on our own
// copies, no Time row for an undated message, no Subject row for an empty subject).
#include "emailmimemsg.h"
#include "emailreader.h"
#include "viewsfixture.h"

#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

class ReaderRowsTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    }
    EMAIL_Reader *openMail(const QByteArray &bytes)
    {
        const QString file = sandbox.writeFile(QStringLiteral("/tmp/mail%1.eml").arg(++m_count), bytes);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(file));
        auto *view = new EMAIL_ReaderView();
        view->setMessage(m_account, folderOf(m_account, EMAIL_FOLDER_INBOX)->getFolderID(), 0, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Reader *>(view->getMyWidget());
    }
    static QStringList rows(EMAIL_Reader *r)
    {
        QStringList out;
        for (QLabel *l : r->findChildren<QLabel *>())
            out << l->text();
        return out;
    }
    static bool hasRow(const QStringList &rows, const QString &start)
    {
        for (const QString &t : rows)
            if (t.startsWith(start))
                return true;
        return false;
    }
    QByteArray saved(EMAIL_Reader *r, int i)
    {
        const QString path = sandbox.path(QStringLiteral("/tmp/saved%1").arg(++m_count));
        EXPECT_EQ(0, r->saveAttachment(i, path));
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    u32 m_account = 0;
    int m_count = 0;
};

TEST_F(ReaderRowsTest, HeaderRowsAppearOnlyWithSomethingToShow)
{
    const struct {
        const char *name;
        QByteArray head;
        const char *present[3];
        const char *absent[3];
    } cases[] = {
        {"own copy with blind copies, undated",
         "From: me@example.org\r\nTo: bob@example.net\r\nBcc: hidden@example.com\r\nSubject: Plans\r\n",
         {"Bcc: hidden@example.com", "Subject: Plans", "To: bob@example.net"},
         {"Time:", nullptr, nullptr}},
        {"dated, empty subject",
         "From: bob@example.net\r\nTo: me@example.org\r\nSubject: \r\nDate: Tue, 1 Dec 2026 10:00:00 +0000\r\n",
         {"Time:", "From: bob@example.net", nullptr},
         {"Subject:", "Bcc:", nullptr}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EMAIL_Reader *r = openMail(c.head + "MIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nHello.\r\n");
        ASSERT_NE(r, nullptr);
        const QStringList shown = rows(r);
        for (const char *p : c.present) {
            if (p) {
                EXPECT_TRUE(hasRow(shown, QString::fromUtf8(p))) << p << " in " << shown.join(" | ").toStdString();
            }
        }
        for (const char *a : c.absent) {
            if (a) {
                EXPECT_FALSE(hasRow(shown, QString::fromUtf8(a))) << a << " in " << shown.join(" | ").toStdString();
            }
        }
        EXPECT_EQ(0, r->attachmentCount()) << "a plain text message has no attachment";
    }
}

} // namespace
