// Messages that opened empty or showed their markup: a forwarded message sent as the whole
// message, nested multiparts that share one boundary, a multipart whose closing line is missing,
// and mail whose only text is HTML. Each opens with its content.
#include "emailmimemsg.h"
#include "emailreader.h"
#include "emailreaderedit.h"
#include "viewsfixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Shared by the three tests below: a POP3 account whose inbox stands in as the folder of messages
// parsed straight from bytes, so the cases need no mail server.
class ReaderBodyTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    }
    // Opens raw mail in a reader on top of the view stack. The checks here are EXPECT because
    // gtest's ASSERT macros return without a value, which a function returning a pointer cannot
    // do. The cast gives null if the view's widget is not an EMAIL_Reader, so callers test the
    // result before using it. Each call writes the same sandbox path.
    EMAIL_Reader *openMail(const QByteArray &bytes)
    {
        const QString file = sandbox.writeFile("/tmp/mail.eml", bytes);
        auto *mime = new EMAIL_MIME();
        EXPECT_EQ(0, mime->parse(file));
        auto *view = new EMAIL_ReaderView();
        view->setMessage(m_account, folderOf(m_account, EMAIL_FOLDER_INBOX)->getFolderID(), 0, mime);
        MSGCTR_UI_ViewMngrFn_GoToView(view);
        return qobject_cast<EMAIL_Reader *>(view->getMyWidget());
    }
    static QString bodyOf(EMAIL_Reader *r)
    {
        // A missing text widget yields a marker string, so the caller's text check fails with a
        // readable value instead of crashing on null.
        auto *body = r->findChild<EMAIL_ReaderEdit *>("body");
        return body ? body->toPlainText() : QString("<no body>");
    }
    u32 m_account = 0;
};

// Ends after one header line with no blank line: each test appends its own Content-Type and the
// blank line that closes the headers.
const QByteArray kHead = "From: bob@example.net\r\nTo: me@example.org\r\nSubject: Case\r\nMIME-Version: 1.0\r\n";

TEST_F(ReaderBodyTest, ForwardedMessageAsTheWholeMessageIsReachedByItsButton)
{
    const QByteArray inner = "From: carol@example.com\r\nSubject: Original\r\n\r\nThe forwarded words.\r\n";
    EMAIL_Reader *r = openMail(kHead + "Content-Type: message/rfc822\r\n\r\n" + inner);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(1, r->attachmentCount());
    EXPECT_NE(nullptr, r->findChild<QWidget *>("att0"));
    const QString saved = sandbox.path("/tmp/enclosed.eml");
    ASSERT_EQ(0, r->saveAttachment(0, saved));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("The forwarded words.")) << "the enclosed message is the attachment";
}

TEST_F(ReaderBodyTest, TextsOfBrokenStructuresAreShown)
{
    // In the first case, one boundary string delimits both levels and a single closing line ends
    // them. In the second, "--in--" is absent, so the outer "--out" line has to end the inner text
    // as well, leaving a.bin as the one attachment.
    const struct {
        const char *name;
        QByteArray body;     // after the common header
        const char *shown;   // a text the page must show
        int attachments;
    } cases[] = {
        {"nested parts sharing one boundary",
         "Content-Type: multipart/mixed; boundary=\"same\"\r\n\r\n"
         "--same\r\nContent-Type: multipart/alternative; boundary=\"same\"\r\n\r\n"
         "--same\r\nContent-Type: text/plain\r\n\r\nShared boundary text.\r\n"
         "--same\r\nContent-Type: text/html\r\n\r\n<p>Shared boundary text.</p>\r\n--same--\r\n",
         "Shared boundary text.", 1},
        {"inner alternative without its closing line",
         "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n"
         "--out\r\nContent-Type: multipart/alternative; boundary=\"in\"\r\n\r\n"
         "--in\r\nContent-Type: text/plain\r\n\r\nThe last part's text.\r\n"
         "--out\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\n\r\nxyz\r\n--out--\r\n",
         "The last part's text.", 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EMAIL_Reader *r = openMail(kHead + c.body);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(bodyOf(r).contains(c.shown)) << bodyOf(r).toStdString();
        EXPECT_EQ(c.attachments, r->attachmentCount());
        // Empties the view stack so the next case starts without this reader; r is not used after
        // this.
        while (MSGCTR_UI_ViewMngr::obj()->top())
            MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
    }
}

// HTML as the only text: shown as text, never as markup.
TEST_F(ReaderBodyTest, HtmlOnlyMailShowsTextWithoutTags)
{
    // Covers a named entity, a decimal one (232 is è) and an escaped "<" that must survive as a
    // plain character.
    const QByteArray html = "<html><head><style>p { color: red }</style><script>var x = 1;</script></head><body>"
                            "<p>Caf&eacute; &amp; cr&#232;me &lt;3</p><div>Second block</div>"
                            "Line<br>break<ul><li>one</li><li>two</li></ul></body></html>";
    // Neither form has a plain text part to fall back on, so the text has to come from the HTML.
    const QByteArray forms[] = {
        "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
            html + "\r\n--a--\r\n",
        "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
            html + "\r\n--m--\r\n",
    };
    for (const QByteArray &form : forms) {
        EMAIL_Reader *r = openMail(kHead + form);
        ASSERT_NE(r, nullptr);
        const QString shown = bodyOf(r);
        SCOPED_TRACE(shown.toStdString());
        // A lone "<" is legitimate here, since "&lt;3" decodes to "<3"; only "<p" together with
        // both brackets counts as markup.
        EXPECT_FALSE(shown.contains('<') && shown.contains('>') && shown.contains("<p")) << "markup shown";
        EXPECT_FALSE(shown.contains("&amp;") || shown.contains("&eacute;"));
        // The contents of style and script must go too, not just their tags.
        EXPECT_FALSE(shown.contains("color: red") || shown.contains("var x"));
        EXPECT_TRUE(shown.contains(QString::fromUtf8("Café & crème <3")));
        // The paragraph's end and the div's start together give exactly one line break.
        EXPECT_TRUE(shown.contains(QString::fromUtf8("crème <3\nSecond block")));
        EXPECT_TRUE(shown.contains("Line\nbreak"));
        while (MSGCTR_UI_ViewMngr::obj()->top())
            MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
    }
}

} // namespace
