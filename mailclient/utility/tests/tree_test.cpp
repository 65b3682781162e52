// Edge cases of the component tree and its header values that the peer tests do not reach.
#include "emailmimemsg.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(MimeTree, HeaderOrderNamesAndFolding)
{
    EMAIL_MIME m(QByteArray("\r\n\r\nx-custom: 1\r\nsubject: two\r\n\tlines\r\nmessage-id: <a@b>\r\nEmpty:\r\n"
                            "Date: Tue, 14 Mar 2023 09:05:00 +0800\r\nFROM: a@b\r\n\r\nbody"));
    QCString out = m.assemble();
    EXPECT_TRUE(out.startsWith("From: a@b\r\nDate: Tue, 14 Mar 2023 09:05:00 +0800\r\nSubject: two\r\n\tlines\r\n"
                               "x-custom: 1\r\nMessage-ID: <a@b>\r\n\r\nbody"))
        << out.constData();
    EXPECT_EQ(8 * 60, m.getHeader()->getDate()->getZone());
}

TEST(MimeTree, HeaderEndsAtALineWithoutColon)
{
    EMAIL_MIME m(QByteArray("A: 1\nnot a header\nB: 2\n"));
    EXPECT_EQ(1, m.getHeader()->fields().size());
    // Without a Content-Type the body is kept exactly, line break and all.
    EXPECT_EQ("not a header\nB: 2\n", m.getBody(0));
}

TEST(MimeTree, Delimiters)
{
    struct Case {
        const char *body;
        int parts;
    } cases[] = {
        {"--b\r\nA: 1\r\n\r\none\r\n--b--\r\n", 1},
        {"--b\r\nA: 1\r\n\r\none\r\n", 1},                         // no closing line: runs to the end
        {"--b\r\n\r\none\r\n--b\r\n\r\ntwo", 2},                  // the last part too
        {"--b\r\n\r\none\r\n--b\r\n", 1},                          // nothing after it: no part
        // "--b  trailing" is no delimiter and "--b--" opens nothing: the body is one text part.
        {"pre --b in a line\r\n--b  trailing\r\n\r\nx\r\n--b--", 1},
        {"--b\r\n\r\n\r\n--b\r\n\r\ntwo\r\n--b--", 2},            // a part of line breaks only stays
        {"--b\r\n--b\r\n\r\ntwo\r\n--b--", 2},                       // so does an empty one
        {"--b\n\nplain\n--b\n\nsecond\n--b--\n", 2},               // LF only
    };
    for (const Case &c : cases) {
        EMAIL_MIME m(QByteArray("Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n") + c.body);
        EXPECT_EQ(c.parts, m.getMultiPartCount()) << c.body;
    }
}

// A multipart without its closing delimiter keeps its last part: here a real message's inner
// alternative whose plain text was lost, in memory and read from a file.
TEST(MimeTree, InnerMultipartWithoutClosingDelimiterKeepsItsLastPart)
{
    const QByteArray msg = "Content-Type: multipart/mixed; boundary=out\r\n\r\n"
                           "--out\r\nContent-Type: multipart/alternative; boundary=in\r\n\r\n"
                           "--in\r\nContent-Type: text/html\r\n\r\n<p>html</p>\r\n"
                           "--in\r\nContent-Type: text/plain\r\n\r\nthe plain text\r\n"
                           "--out\r\nContent-Type: application/octet-stream\r\n\r\nxyz\r\n--out--\r\n";
    QTemporaryDir tmp;
    QFile f(tmp.filePath("m.eml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(msg);
    f.close();
    EMAIL_MIME inMemory(msg), fromFile;
    ASSERT_EQ(0, fromFile.parse(f.fileName()));
    for (EMAIL_MIME *m : {&inMemory, &fromFile}) {
        ASSERT_EQ(2, m->getMultiPartCount());
        EMAIL_MultiPart alt;
        ASSERT_TRUE(m->getMultiPart(0, alt));
        ASSERT_EQ(2, alt.getSubMultiPartCount());
        QString text;
        alt.getSubMultiPart(1)->getTextBody(text, 0);
        EXPECT_EQ("the plain text", text.trimmed().toStdString());
    }
}

// Nesting deeper than any mail reader's message is parsed to a fixed depth and the rest kept as
// it came: 10,000 levels of multiparts and of enclosed messages neither overflow the stack nor lose
// bytes when the message is written back.
TEST(MimeTree, DeepNestingIsBoundedAndKeptWhole)
{
    for (bool rfc822 : {false, true}) {
        QByteArray msg = "Subject: deep\r\n";
        const int levels = 10000;
        for (int i = 0; i < levels; ++i) {
            if (rfc822) {
                msg += "Content-Type: message/rfc822\r\n\r\nSubject: level " + QByteArray::number(i) + "\r\n";
            } else {
                const QByteArray b = "b" + QByteArray::number(i);
                msg += "Content-Type: multipart/mixed; boundary=" + b + "\r\n\r\n--" + b + "\r\n";
            }
        }
        msg += "Content-Type: text/plain\r\n\r\ninnermost\r\n";
        for (int i = levels - 1; !rfc822 && i >= 0; --i)
            msg += "\r\n--b" + QByteArray::number(i) + "--\r\n";
        QTemporaryDir tmp;
        QFile f(tmp.filePath("deep.eml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(msg);
        f.close();
        EMAIL_MIME inMemory(msg), fromFile;
        ASSERT_EQ(0, fromFile.parse(f.fileName())) << rfc822;
        for (EMAIL_MIME *m : {&inMemory, &fromFile}) {
            EXPECT_EQ("deep", m->getSubject(0).toStdString());
            QFile out(tmp.filePath("again.eml"));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(0, m->assemble(&out)) << rfc822;
            out.close();
            ASSERT_TRUE(out.open(QIODevice::ReadOnly));
            // The levels past the limit come back byte for byte.
            EXPECT_TRUE(out.readAll().contains("Subject: level 9999\r\n") || !rfc822);
        }
        EXPECT_TRUE(inMemory.assemble().contains("innermost")) << rfc822;
    }
}

TEST(MimeTree, OneLetterBoundarySurvivesRewriting)
{
    EMAIL_MIME m(QByteArray("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\none\r\n--b\r\n\r\ntwo\r\n--b--\r\n"));
    ASSERT_EQ(2, m.getMultiPartCount());
    EMAIL_MIME again(m.assemble());
    EXPECT_EQ(2, again.getMultiPartCount());
}

// Parts parsed in memory are windows on the message's bytes: whatever happens to the message's
// own text (the caller's copy dropped, the message assembled again, the tree deleted), every part
// and every text read out of the tree keeps the bytes it had.
TEST(MimeTree, PartsKeepTheirBytesWhateverBecomesOfTheMessage)
{
    auto *input = new QCString("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                               "Content-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\ninner text\r\n--c--\r\n"
                               "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                               "YWJj\r\n--b\r\nContent-Type: multipart/mixed\r\n\r\nno boundary here\r\n--b--\r\n");
    auto *message = new EMAIL_Message(*input, nullptr);
    delete input;
    message->parse();
    EMAIL_Body *outer = message->body();
    ASSERT_EQ(3, outer->getBodyPartCount());
    const QCString alternative = outer->getBodyPart(0)->getMessage();
    const QCString nestedBody = static_cast<const EMAIL_BaseComponent *>(outer->getBodyPart(0)->body())->getMessage();
    message->assemble();   // the message's text is now a new one
    EXPECT_EQ("Content-Type: multipart/alternative; boundary=c\r\n\r\n--c\r\n\r\ninner text\r\n--c--", alternative);
    EXPECT_EQ("--c\r\n\r\ninner text\r\n--c--", nestedBody);
    EMAIL_MultiPart binary, synthesized;
    EMAIL_MIME::entityToMulitPart(outer->getBodyPart(1), binary);
    EMAIL_MIME::entityToMulitPart(outer->getBodyPart(2), synthesized);
    const QCString leaf = static_cast<const EMAIL_BaseComponent *>(outer->getBodyPart(0)->body()->getBodyPart(0)->body())
                              ->getMessage();
    delete message;
    EXPECT_EQ("abc", binary.getBody());
    ASSERT_EQ(1, synthesized.getSubMultiPartCount());
    EXPECT_EQ("no boundary here", synthesized.getSubMultiPart(0)->getBody());
    EXPECT_EQ("inner text", leaf);
}

TEST(HeaderValues, AddressesAndParameters)
{
    EXPECT_EQ("a@b", EMAIL_Address::getRouteAddress("\"Smith, \\\"J\\\" <x>\" <a@b>"));
    EXPECT_EQ(" plain ", EMAIL_Address::getRouteAddress(" plain "));
    EMAIL_Header h;
    h.setTo("x@y, Group: m1@y, m2@y ;last@y");
    EMAIL_AddrList *to = h.getTo();
    ASSERT_EQ(3, to->count());
    EXPECT_EQ(EMAIL_Address::GROUP, to->addresses()[1]->mKind);
    EXPECT_EQ(" m1@y", to->addresses()[1]->mTexts[0]);
    EXPECT_EQ("m2@y", to->addresses()[1]->mTexts[1]);
    h.assemble();
    // The group name and its first member keep their blanks, as read.
    EXPECT_EQ("To: x@y,\r\n\t Group:  m1@y,m2@y;,\r\n\tlast@y\r\n", h.getMessage());

    // Commas and colons inside a quoted name, a comment or angle brackets belong to their address.
    const struct {
        const char *value;
        QList<QCString> addresses;
    } lists[] = {
        {"\"Smith, John\" <john@x>, bob@y", {"\"Smith, John\" <john@x>", "bob@y"}},
        {"\"Re: plans\" <p@x>;", {"\"Re: plans\" <p@x>;"}},
        {"\"a \\\" , b\" <a@x>,c@y", {"\"a \\\" , b\" <a@x>", "c@y"}},
        {"d@x (Doe, Jane), e@y", {"d@x (Doe, Jane)", "e@y"}},
        {"<odd,route@x>, f@y", {"<odd,route@x>", "f@y"}},
        // A quote, comment or bracket never closed joins nothing to its address: from the address
        // it begins in, the list is split at every comma, so no later address is lost.
        {"\"Smith, John <john@x>, bob@y", {"\"Smith", "John <john@x>", "bob@y"}},
        {"\"A, B\" <a@x>, \"C <c@x>, d@y", {"\"A, B\" <a@x>", "\"C <c@x>", "d@y"}},
        {"<a@x, b@y", {"<a@x", "b@y"}},
        {"d@x (Doe, e@y", {"d@x (Doe", "e@y"}},
        {"g@x, \"tail\\", {"g@x", "\"tail\\"}},
    };
    for (const auto &l : lists) {
        SCOPED_TRACE(l.value);
        EMAIL_Header one;
        one.setTo(l.value);
        QList<QCString> got;
        for (const EMAIL_Address *a : one.getTo()->addresses())
            got << (a->mTexts.isEmpty() ? QCString() : a->mTexts.first());
        EXPECT_EQ(l.addresses, got);
    }

    EMAIL_Header ct;
    ct.field("Content-Type")->setValue("TEXT/Plain; Charset=\"utf-8\"; name=ab");
    EMAIL_ContentType *c = ct.getContentType();
    EXPECT_EQ(1, c->getType());
    EXPECT_EQ(4, c->getCharset());
    EXPECT_EQ("", c->getName());   // values under three characters read empty
    EMAIL_Header d;
    d.field("Content-Disposition")->setValue("attachment; filename=\"my file.txt\"");
    EXPECT_EQ(1, d.getContentDisposition()->mType);
    EXPECT_EQ("my file.txt", d.getContentDisposition()->mFileName);
    d.assemble();
    EXPECT_EQ("Content-Disposition: attachment; filename = my file.txt\r\n", d.getMessage());
}

TEST(HeaderValues, PrivateFields)
{
    EMAIL_Header h;
    h.setSmartSendInfo(1, 2, 3, 4);
    h.setSmartSendInfo(5, 6, 7, 8);
    EXPECT_EQ(4, h.fields().size());
    EXPECT_EQ(5u, h.getSmartSendRefFolderID());
    bool ok = false;
    EXPECT_EQ(-1, h.getBodyTruncated(&ok));
    EXPECT_TRUE(ok);
    EXPECT_EQ(0, h.getBodySize(&ok));
    EXPECT_FALSE(ok);
    h.field("X-Attachment")->setValue("false");
    EXPECT_FALSE(h.isAttDownloaded());
    h.setAttSize(10);
    h.setBcc("hidden@x");
    h.field("X-MESSAGE-PARTID")->setValue("3");
    h.asSendable(true);
    EXPECT_EQ(nullptr, h.getField("Bcc"));
    EXPECT_EQ(nullptr, h.getField("X-BRX-Smart-Send-Type"));
    EXPECT_NE(nullptr, h.getField("X-Attachment-Size"));
    EXPECT_NE(nullptr, h.getField("X-MESSAGE-PARTID"));
}

TEST(BasicMessage, PriorityAndBodies)
{
    EMAIL_BasicMsg m;
    EXPECT_EQ(0, m.getType());
    EXPECT_EQ(1, m.getCharset());
    EXPECT_EQ(3, m.getXPriority());
    const int in[] = {0, 2, 3, 4, 5, 9};
    const char *out[] = {"1", "1", "3", "3", "5", "5"};
    for (int i = 0; i < 6; ++i) {
        m.setXPriority(in[i]);
        EXPECT_EQ(out[i], m.getHeader()->getField("X-Priority")->getValue());
    }
    m.setBody(QString("one line"), true);
    EXPECT_EQ(nullptr, m.getHeader()->getField("Content-Transfer-Encoding"));
    EXPECT_EQ(1, m.getCharset());
    EMAIL_BasicMsg u;
    u.setCharset(EMAIL_CHARSET_UTF7);
    u.setBody(QString::fromUtf8("Grüße\r\nzwei"), true);
    EXPECT_EQ(EMAIL_CHARSET_UTF8, u.getCharset());   // UTF-7 cannot be written; nothing is lost
    EXPECT_EQ(QString::fromUtf8("Grüße\r\nzwei"), u.getBody(0));
}

} // namespace
