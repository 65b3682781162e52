// The texts the mail screens compute, as tables: size texts, eliding, reply and forward subjects,
// reply-to-all addresses, the body limit, names for received attachments, address checks and the
// folder list's number columns; and the list-box column format parser.
#include "emailmainscreen.h"
#include "emailviewutil.h"
#include "sandbox.h"
#include "utillistbox.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

TEST(ViewTexts, SizeTexts)
{
    const struct { unsigned bytes; const char *text; } cases[] = {
        {0, "0"}, {1, "1B"}, {1023, "1023B"}, {1024, "1KB"}, {1536, "2KB"}, {1048575, "1024KB"},
        {1048576, "1MB"}, {1572864, "2MB"}, {4294967295u, "4096MB"}};
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_formatSize(c.bytes).toStdString(), c.text) << c.bytes;
}

TEST(ViewTexts, ElidingKeepsTheExtensionAndNeverTakesANegativeCount)
{
    auto w = [](QChar) { return 10; };
    const struct { const char *name; int width; const char *out; } cases[] = {
        {"report.doc", 200, "report.doc"},            // fits
        {"averyverylongname.pdf", 100, "av~.pdf"},    // the seventh character passes 100 - 40: six, less four
        {"abc.txt", 40, "~.txt"},                     // i - 4 would be negative
        {".profile", 10, ".profile"},                 // empty base: whole name
        {"tab\tname", 1000, "tabname"},               // control characters removed
        {"noextension", 50, "n~"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_elideFileName(QString::fromUtf8(c.name), c.width, w).toStdString(), c.out) << c.name;
}

TEST(ViewTexts, ReplyAndForwardSubjects)
{
    const struct { const char *in; const char *reply; const char *forward; } cases[] = {
        {"RE: hello", "Re: hello", "Fw:RE: hello"},
        {"hello", "Re:hello", "Fw:hello"},
        {"FWD: x", "Re:FWD: x", "Fw: x"},
        {"Fw:Fw:x", "Re:Fw:Fw:x", "Fw:Fw:x"},
        {"", "Re:", "Fw:"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EMAIL_replySubject(QString::fromUtf8(c.in)).toStdString(), c.reply) << c.in;
        EXPECT_EQ(EMAIL_forwardSubject(QString::fromUtf8(c.in)).toStdString(), c.forward) << c.in;
    }
    EXPECT_EQ(EMAIL_replySubject("x", false).toStdString(), "Re:");
    EXPECT_EQ(EMAIL_forwardSubject("x", false).toStdString(), "Fw:");
}

TEST(ViewTexts, ReplyAllAddresses)
{
    const struct { const char *from, *to, *cc, *own, *outTo, *outCc; } cases[] = {
        {"Bob <b@x.org>", "ME@me.org;c@x.org", "me@me.org", "me@me.org", "Bob <b@x.org>;c@x.org", ""},
        {"Bob <b@x.org>", "", "", "me@me.org", "Bob <b@x.org>", ""},
        {"", "c@x.org, d@x.org", "Me <me@me.org>, e@x.org", "me@me.org", "c@x.org, d@x.org", "e@x.org"},
    };
    for (const auto &c : cases) {
        QString to, cc;
        EMAIL_replyAllAddresses(c.from, c.to, c.cc, c.own, to, cc);
        EXPECT_EQ(to.toStdString(), c.outTo) << c.to;
        EXPECT_EQ(cc.toStdString(), c.outCc) << c.cc;
    }
}

TEST(ViewTexts, BodyLimit)
{
    for (int n : {0, int(EMAIL_BODY_LIMIT) - 1, int(EMAIL_BODY_LIMIT), int(EMAIL_BODY_LIMIT) + 1, 10 * 1024 * 1024}) {
        QString body(n, QLatin1Char('a'));
        const bool cut = EMAIL_limitBody(body);
        EXPECT_EQ(cut, n > EMAIL_BODY_LIMIT) << n;
        if (cut) {
            EXPECT_TRUE(body.startsWith(QString(EMAIL_BODY_LIMIT, QLatin1Char('a')) + "\r\n\r\n"));
            EXPECT_TRUE(body.endsWith("[Message body exceeds 50K, to be truncated]"));
        } else {
            EXPECT_EQ(body.size(), n);
        }
    }
}

TEST(ViewTexts, AttachmentNamesNeverLeaveTheirFolder)
{
    const struct { const char *in; const char *out; } cases[] = {
        {"picture.png", "picture.png"}, {"../../etc/passwd", "passwd"}, {"..\\..\\boot.ini", "boot.ini"},
        {"..", ""}, {".", ""}, {"", ""}, {"dir/", ""}, {"a\x01\nb\x7f.txt", "ab.txt"}, {"  spaced.txt ", "spaced.txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EMAIL_safeAttachmentName(QString::fromLatin1(c.in)).toStdString(), c.out) << c.in;
}

// An attached file is copied only while what is opened is a plain file, and no further than the
// limit: a pipe or a device put in its place is never read (a pipe with no writer would hang the
// screen, /dev/zero would fill the disk).
TEST(ViewTexts, OnlyAPlainFileIsCopiedAndNoFurtherThanTheLimit)
{
    TestSandbox sandbox;
    const QString plain = sandbox.writeFile("/src/notes.txt", QByteArray(100000, 'n'));
    const QString fifo = sandbox.path("/src/pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString dest = sandbox.path("/copy");
    const struct {
        QString source;
        qint64 limit;
        int rc;
    } cases[] = {
        {plain, 100000, 0}, {plain, 99999, -3}, {fifo, 1 << 20, -4}, {QStringLiteral("/dev/zero"), 1 << 20, -4},
        {sandbox.path("/src/missing"), 1 << 20, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " limit " + std::to_string(c.limit));
        QFile::remove(dest);
        EXPECT_EQ(EMAIL_copyPlainFile(c.source, dest, c.limit), c.rc);
        EXPECT_EQ(QFileInfo::exists(dest), c.rc == 0) << "no partial copy is left";
        if (c.rc == 0) {
            QFile f(dest);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), QByteArray(100000, 'n'));
            EXPECT_EQ(QFileInfo(dest).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        }
    }
    // A copy never replaces a file already there.
    sandbox.writeFile("/copy", "kept");
    EXPECT_EQ(EMAIL_copyPlainFile(plain, dest, 1 << 20), -1);
    QFile kept(dest);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("kept"));
}

TEST(ViewTexts, AddressChecks)
{
    const struct { const char *list; bool ok; const char *bad; } cases[] = {
        {"bob@example.net", true, ""},
        {"Bob <bob@example.net>; c@x.org,", true, ""},
        {"bob at example", false, "bob at example"},
        {"a@x.org;nobody", false, "nobody"},
        {"Bob <bob@example.net", false, "Bob <bob@example.net"},
        {" ; ", false, " ; "},
        {"a@b", false, "a@b"},
    };
    for (const auto &c : cases) {
        QString bad;
        EXPECT_EQ(EMAIL_checkAddressList(c.list, bad), c.ok) << c.list;
        if (!c.ok) {
            EXPECT_EQ(bad.toStdString(), c.bad) << c.list;
        }
    }
}

TEST(ViewTexts, RiskyTypesAskFirst)
{
    for (const char *n : {"setup.exe", "app.mpkg", "run.sh", "noext", "x.unknownext"})
        EXPECT_TRUE(EMAIL_isRiskyToOpen(n)) << n;
    for (const char *n : {"a.txt", "b.JPG", "c.pdf", "d.vcf"})
        EXPECT_FALSE(EMAIL_isRiskyToOpen(n)) << n;
}

TEST(MainScreen, NumberColumnsArePaddedToTheirLargestValue)
{
    const auto rows = EMAIL_MainScreen::folderRows({"Inbox", "Drafts"}, {5, 120}, {3, 7});
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0], (QStringList{"", "Inbox", "  5", "(3)"}));
    EXPECT_EQ(rows[1], (QStringList{"", "Drafts", "120", "(7)"}));
}

TEST(ListBox, ColumnFormats)
{
    const struct { const char *format; int columns; } cases[] = {
        {"%T5%T120%T50%T240", 4}, {"%I20%T200", 2}, {"%T0", 0}, {"%X5", 0}, {"T5", 0}, {"%T", 0}, {"", 0},
        {"%T999999", 0}, {"%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1%T1", 0},
    };
    for (const auto &c : cases) {
        QList<UTIL_ListColumn> cols;
        EXPECT_EQ(UTIL_parseColumnFormat(c.format, cols), c.columns > 0) << c.format;
        EXPECT_EQ(cols.size(), c.columns) << c.format;
    }
    QList<UTIL_ListColumn> cols;
    ASSERT_TRUE(UTIL_parseColumnFormat("%I20%T200", cols));
    EXPECT_EQ(cols[0].kind, UTIL_ListColumn::Picture);
    EXPECT_EQ(cols[1].width, 200);
}

} // namespace
