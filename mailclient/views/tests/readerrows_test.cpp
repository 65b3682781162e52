// What the reader's page lists: the header rows that have something to show (a Bcc line on our own
// copies, no Time row for an undated message, no Subject row for an empty subject), a message
// that is a single file shown as that one attachment, and unnamed parts named by their place.
#include "emailmimemsg.h"
#include "emailreader.h"
#include "emailreaderedit.h"
#include "viewsfixture.h"

#include <QFile>
#include <memory>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

// Builds raw messages, opens each in a reader through openMail() and inspects the widgets the page
// consists of: labels for header rows, "body" for the text, "att0" for the first attachment.
// Attachments are also checked by content, by saving them to the sandbox and reading the file
// back. One counter numbers both the mail files and the saved files, so names do not repeat within
// a test. Opened views stay on the view stack unless a test removes them, as the long-text test
// does after each case that was cut.
class ReaderRowsTest : public MailViewTest {
protected:
    void SetUp() override
    {
        MailViewTest::SetUp();
        m_account = addAccount("Pop", EMAIL_SERVER_POP3, "me@example.org");
    }
    EMAIL_Reader *openMail(const QByteArray &bytes)
    {
        // The counter goes up before use and is shared with saved(): a message opened, saved from
        // and followed by another gives mail1, saved2, mail3.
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
        // Compares beginnings, so "Time:" finds the row whatever date follows, and a label that
        // merely contains the word does not count.
        for (const QString &t : rows)
            if (t.startsWith(start))
                return true;
        return false;
    }
    QByteArray saved(EMAIL_Reader *r, int i)
    {
        const QString path = sandbox.path(QStringLiteral("/tmp/saved%1").arg(++m_count));
        // A failed save is recorded but does not stop the test. If the file cannot be opened, the
        // empty result makes the caller's comparison fail too.
        EXPECT_EQ(0, r->saveAttachment(i, path));
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    u32 m_account = 0;
    int m_count = 0;
};

TEST_F(ReaderRowsTest, HeaderRowsAppearOnlyWithSomethingToShow)
{
    // The arrays have three slots each and unused ones are null, which the loops below skip. The
    // first message is from the account's own address, which makes it our own copy and lets its
    // Bcc show; having no Date header, it gets no Time row. In the second the subject is a single
    // space, which counts as empty.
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
        // Each head must end with a line break, since the next header is appended directly to it.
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

TEST_F(ReaderRowsTest, PageReadsSenderSubjectTextAttachmentsThenAddresseesTimeAndSize)
{
    EMAIL_Reader *r = openMail(
        "From: bob@example.net\r\nTo: me@example.org\r\nCc: carol@example.com\r\nSubject: Order\r\n"
        "Date: Tue, 1 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nThe text.\r\n"
        "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nnotes\r\n--b--\r\n");
    ASSERT_NE(r, nullptr);
    // Tall enough for the whole page, so that no row is squeezed or left without a place.
    r->resize(240, 2000);
    r->show();
    QWidget *body = r->findChild<QWidget *>("body");
    ASSERT_NE(body, nullptr);
    // Layouts are normally computed when events are processed. Activating this one by hand gives
    // the rows their final positions before they are measured.
    body->parentWidget()->layout()->activate();
    // Returns the height of the first label with this beginning, in the coordinates of the text's
    // parent, so rows nested at different depths can be compared. A missing row is reported and
    // gives -1.
    auto top = [&](const QString &start) -> int {
        for (QLabel *l : r->findChildren<QLabel *>())
            if (l->text().startsWith(start))
                return l->mapTo(body->parentWidget(), QPoint()).y();
        ADD_FAILURE() << "no row " << start.toStdString();
        return -1;
    };
    QWidget *att = r->findChild<QWidget *>("att0");
    ASSERT_NE(att, nullptr);
    const int bodyTop = body->mapTo(body->parentWidget(), QPoint()).y();
    const int attTop = att->mapTo(body->parentWidget(), QPoint()).y();
    // Eight positions from top to bottom, compared pairwise below. The test is strict, so two rows
    // at the same height fail as well.
    const QList<int> order = {top("From:"), top("Subject:"), bodyTop, attTop, top("To:"), top("Cc:"), top("Time:"), top("Size:")};
    for (int i = 1; i < order.size(); ++i)
        EXPECT_LT(order[i - 1], order[i]) << "row " << i << " of From, Subject, text, attachment, To, Cc, Time, Size";
    // Lines part the heading, the text and the attachments from what follows them.
    int lines = 0;
    // Labels and text widgets are frames too, so the shape picks out the separator lines. Each
    // comparison adds 0 or 1.
    for (QFrame *f : r->findChildren<QFrame *>())
        lines += f->frameShape() == QFrame::HLine;
    EXPECT_EQ(3, lines);
}

// A long text is cut to what the page can hold; "Read more..." shows exactly the rest, up to the
// 50K the reader keeps, with the notice when the text was longer than that.
TEST_F(ReaderRowsTest, LongTextIsCutAndReadMoreShowsTheRest)
{
    // A line takes width + 1 characters. Ten lines of 21 make 210, which fits. 3000 lines of 10
    // make 30000, below the 51200 limit but too many lines for the page, so the text is cut
    // without a notice. 1200 lines of 100 make 120000, which passes the limit and brings the
    // notice.
    const struct {
        const char *name;
        int lines, width;
        bool cut, notice;
    } cases[] = {
        {"short", 10, 20, false, false},
        {"many short lines", 3000, 9, true, false},
        {"longer than 50K", 1200, 99, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        for (int i = 0; i < c.lines; ++i)
            text += QString::number(i).rightJustified(c.width, QLatin1Char('x')) + QLatin1Char('\n');
        // Mail uses CRLF line ends while the text widget returns plain "\n". The original text is
        // therefore kept for comparing and a converted copy is sent.
        QByteArray wire = text.toLatin1();
        wire.replace("\n", "\r\n");
        EMAIL_Reader *r = openMail("From: bob@example.net\r\nTo: me@example.org\r\nSubject: Long\r\nMIME-Version: 1.0\r\n"
                                   "Content-Type: text/plain\r\n\r\n" + wire);
        ASSERT_NE(r, nullptr);
        auto *body = r->findChild<QPlainTextEdit *>("body");
        ASSERT_NE(body, nullptr);
        const QString shown = body->toPlainText();
        // Stays null when no button has this text, which is the expected result for a text that
        // was not cut.
        QPushButton *more = nullptr;
        for (QPushButton *b : r->findChildren<QPushButton *>())
            if (b->text() == "Read more...")
                more = b;
        if (!c.cut) {
            EXPECT_EQ(nullptr, more);
            // The shown text may lack the final line break, hence the allowance of one character.
            EXPECT_TRUE(text.startsWith(shown) && shown.size() >= text.size() - 1);
            continue;
        }
        ASSERT_NE(nullptr, more);
        ASSERT_TRUE(text.startsWith(shown)) << "the page shows the beginning";
        // The number of lines shown is one more than the breaks between them, and it must be less
        // than what was sent.
        EXPECT_LT(shown.count('\n') + 1, c.lines);
        EXPECT_LE(shown.size(), 51200);
        more->click();
        auto *rest = qobject_cast<EMAIL_DisplayTextView *>(MSGCTR_UI_ViewMngr::obj()->top());
        ASSERT_NE(rest, nullptr);
        auto *w = qobject_cast<EMAIL_DisplayTextWidget *>(rest->getMyWidget());
        ASSERT_NE(w, nullptr);
        QString remainder = w->textView()->toPlainText();
        const QString notice = "[Message body exceeds 50K, to be truncated]";
        // Works both ways: the notice must be there for the text over the limit and must not be
        // there for the one that was merely cut.
        EXPECT_EQ(c.notice, remainder.endsWith(notice));
        if (c.notice) {
            remainder.chop(notice.size());
            // The line breaks that set the notice apart from the text are not part of the message
            // and are dropped before comparing.
            while (remainder.endsWith('\n') || remainder.endsWith('\r'))
                remainder.chop(1);
            // 51200 characters are exactly 512 lines of 100, so this piece ends in a line break.
            // It is removed because the remainder lost its trailing breaks above. The characters
            // are all Latin-1, so characters and bytes count the same.
            QString first = text.left(51200);
            while (first.endsWith('\n'))
                first.chop(1);
            EXPECT_EQ(first.toStdString(), (shown + remainder).toStdString()) << "the page and the rest together are the first 50K";
        } else {
            // Trimmed on both sides, because the line break at the cut may belong to either piece.
            EXPECT_EQ(text.mid(shown.size()).trimmed(), remainder.trimmed()) << "the rest is exactly what the page left out";
        }
        // Takes away the text view and the reader below it, so the next case starts with an empty
        // stack. The widget pointers of this round must not be used after this.
        while (MSGCTR_UI_ViewMngr::obj()->top())
            MSGCTR_UI_ViewMngr::obj()->remove(MSGCTR_UI_ViewMngr::obj()->top());
    }
}

TEST_F(ReaderRowsTest, MessageThatIsOneFileIsThatAttachment)
{
    // The length is given because the data contains zero bytes, where a plain string constructor
    // would stop.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR-not-really", 24);
    const QByteArray b64 = picture.toBase64();
    // A directory in the name is dropped, so "dir/pic.png" becomes "pic.png". Without any name it
    // is "attachment" plus the extension of the image type, with no number, unlike the unnamed
    // parts of a multipart message.
    const struct {
        const char *name;
        QByteArray type;
        const char *shown;
    } cases[] = {
        {"named in its type", "Content-Type: image/png; name=\"shot.png\"\r\n", "shot.png"},
        {"named by its disposition", "Content-Type: image/png\r\nContent-Disposition: attachment; filename=\"dir/pic.png\"\r\n",
         "pic.png"},
        {"unnamed", "Content-Type: image/png\r\n", "attachment.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EMAIL_Reader *r = openMail("From: bob@example.net\r\nTo: me@example.org\r\nSubject: Pic\r\nMIME-Version: 1.0\r\n" + c.type +
                                   "Content-Transfer-Encoding: base64\r\n\r\n" + b64 + "\r\n");
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(1, r->attachmentCount());
        EXPECT_EQ(QString::fromUtf8(c.shown), r->attachmentName(0));
        EXPECT_TRUE(r->pendingAtts().isEmpty()) << "the file came with the message";
        // Compared byte for byte, zero bytes included, so a text conversion or an undecoded base64
        // body would be noticed.
        EXPECT_EQ(picture, saved(r, 0)) << "the attachment is the decoded file";
    }
}

TEST_F(ReaderRowsTest, HtmlAloneIsShownAsText)
{
    EMAIL_Reader *r = openMail("From: bob@example.net\r\nTo: me@example.org\r\nSubject: News\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                               "<html><body><p>Caf=C3=A9 &amp; more</p></body></html>\r\n");
    ASSERT_NE(r, nullptr);
    auto *body = r->findChild<QPlainTextEdit *>("body");
    ASSERT_NE(body, nullptr);
    // Three decodings have to work in turn: quoted-printable gives the bytes C3 A9, UTF-8 makes
    // them "é", and the HTML entity becomes "&".
    EXPECT_TRUE(body->toPlainText().contains(QString::fromUtf8("Café & more"))) << body->toPlainText().toStdString();
    EXPECT_FALSE(body->toPlainText().contains("<p>"));
    EXPECT_EQ(0, r->attachmentCount());
}

TEST_F(ReaderRowsTest, UnnamedPartsAreNamedByTheirPlace)
{
    // The number is the place among the attachments and does not count the text part: the GIF is
    // first and becomes attachment1.gif. The octet-stream part is second and gets no extension, as
    // its type suggests none. The named part keeps its name.
    EMAIL_Reader *r = openMail(
        "From: bob@example.net\r\nTo: me@example.org\r\nSubject: Parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSee the parts.\r\n"
        "--b\r\nContent-Type: image/gif\r\nContent-Transfer-Encoding: base64\r\n\r\nR0lGODlh\r\n"
        "--b\r\nContent-Type: application/octet-stream\r\n\r\nxyz\r\n"
        "--b\r\nContent-Type: text/plain; name=\"notes.txt\"\r\n\r\nnotes\r\n--b--\r\n");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(3, r->attachmentCount());
    EXPECT_EQ(QString("attachment1.gif"), r->attachmentName(0));
    EXPECT_EQ(QString("attachment2"), r->attachmentName(1));
    EXPECT_EQ(QString("notes.txt"), r->attachmentName(2));
}

// A part named differently by its type and its disposition is called by its type's name, as the
// composer calls it when the message is forwarded; a name that is only a path keeps its file.
TEST_F(ReaderRowsTest, PartNamesComeFromTheTypeThenTheDisposition)
{
    EMAIL_Reader *r = openMail(
        "From: bob@example.net\r\nTo: me@example.org\r\nSubject: Names\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nSee.\r\n"
        "--b\r\nContent-Type: application/pdf; name=\"report.pdf\"\r\n"
        "Content-Disposition: attachment; filename=\"other.pdf\"\r\n\r\nxyz\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"dir/sub/plan.pdf\"\r\n\r\nabc\r\n"
        "--b--\r\n");
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(2, r->attachmentCount());
    // Both names are present in this part, and other.pdf from the disposition loses.
    EXPECT_EQ(QString("report.pdf"), r->attachmentName(0));
    EXPECT_EQ(QString("plan.pdf"), r->attachmentName(1));
}

TEST_F(ReaderRowsTest, ForwardedPictureFollowsTheQuotedText)
{
    // An explicit length again, as the picture data contains zero bytes.
    const QByteArray picture("GIF89a\0\x01\0\x01\0\x80\0\0", 13);
    EMAIL_Reader *r = openMail("From: bob@example.net\r\nTo: me@example.org\r\nSubject: Fwd: Look\r\nMIME-Version: 1.0\r\n"
                               "Content-Type: image/gif; name=\"look.gif\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                               picture.toBase64() + "\r\n");
    ASSERT_NE(r, nullptr);
    // makeForward() returns a new message that the caller has to delete, so a unique_ptr holds it.
    std::unique_ptr<EMAIL_MIME> f(r->makeForward());
    // The old "Fwd:" is replaced by "Fw:" and not kept behind it.
    EXPECT_EQ(QString("Fw: Look"), f->getSubject(0));
    ASSERT_EQ(EMAIL_TYPE_MULTIPART, f->getType());
    EXPECT_EQ(EMAIL_SUBTYPE_MIXED, f->getSubType());
    // The original is a single file with no parts, so forwarding has to wrap it: the quoted text
    // becomes part 0 and the picture part 1.
    ASSERT_EQ(2, f->getMultiPartCount());
    EMAIL_MultiPart text, pic;
    ASSERT_TRUE(f->getMultiPart(0, text));
    ASSERT_TRUE(f->getMultiPart(1, pic));
    EXPECT_EQ(EMAIL_TYPE_TEXT, text.getType());
    EXPECT_EQ(EMAIL_CTE_BASE64, text.getCTE());
    EXPECT_EQ(QString("it is encoded with base64"), text.getDescription());
    QString quoted;
    text.getTextBody(quoted, 0);
    EXPECT_TRUE(quoted.contains("Original Message")) << quoted.toStdString();
    // The name is accepted from the part's type or, when that is empty, from its disposition.
    EXPECT_EQ(QString("look.gif"), pic.getName().isEmpty() ? pic.getDispFileName() : pic.getName());
    EXPECT_EQ(picture, pic.getBody());
}

} // namespace
