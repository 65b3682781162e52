// The WBXML decoder against libwbxml's tools (documents tokenised by xml2wbxml, decoded again by
// wbxml2xml for comparison), and the WML push application's records and CO relay.
#include "am_global.h"
#include "programrun.h"
#include "qcopchannel.h"
#include "sandbox.h"
#include "setup_utility.h"
#include "wait.h"
#include "wbxmlparser.h"
#include "wbxmltool.h"
#include "wmlpushapp.h"

#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {

// Runs documents through libwbxml's command line tools inside the sandbox, which gives the tests
// real tokenised input and a second decoder to compare with.
class WbxmlTest : public SandboxedTest {
protected:
    // The document tokenised by xml2wbxml.
    QByteArray tokenise(const QByteArray &xml) { return convert("xml2wbxml", xml, "/doc.xml", "/doc.wbxml"); }
    // libwbxml's own decoding, for comparison.
    QByteArray reference(const QByteArray &wbxml) { return convert("wbxml2xml", wbxml, "/ref.wbxml", "/ref.xml"); }
    // The two directions use different file names, so a reference decoding does not overwrite the
    // tokenised document. Tests check the tokenised result for being empty before they use it.
    QByteArray convert(const char *tool, const QByteArray &input, const char *inName, const char *outName)
    {
        return Wbxml_convert(sandbox, tool, input, inName, outName);
    }
};

// Elements with their attributes (sorted) and trimmed text, one line each.
QStringList canonical(const QByteArray &xml)
{
    // Brings two spellings of one document to the same list. For example <item class="c">x</item>
    // gives "<item class=c", "text x" and "</item".
    QStringList out;
    QXmlStreamReader r(xml);
    // A parse error also ends this loop, so broken input cannot make it run on; the check after
    // the loop reports it.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            QStringList attrs;
            for (const QXmlStreamAttribute &a : r.attributes())
                attrs << a.name().toString() + "=" + a.value().toString();
            // Attribute order means nothing in XML and the two decoders may differ in it.
            attrs.sort();
            out << "<" + r.name().toString() + " " + attrs.join(' ');
        } else if (r.isEndElement()) {
            // An empty element written with "/>" is reported as a start and an end too, so both
            // ways of writing it compare equal.
            out << "</" + r.name().toString();
        } else if (r.isCharacters() && !r.text().trimmed().isEmpty()) {
            // Text of blanks alone is left out, so indentation added by a tool does not count as a
            // difference.
            out << "text " + r.text().toString().trimmed();
        }
    }
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << "\n" << xml.toStdString();
    return out;
}

// The document type lets xml2wbxml choose the token table. The text ends in a line break so that a
// test can append the root element directly.
const char kSi[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
                   "\"http://www.wapforum.org/DTD/si.dtd\">\n";
const char kSl[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE sl PUBLIC \"-//WAPFORUM//DTD SL 1.0//EN\" "
                   "\"http://www.wapforum.org/DTD/sl.dtd\">\n";
const char kCo[] = "<?xml version=\"1.0\"?>\n<!DOCTYPE co PUBLIC \"-//WAPFORUM//DTD CO 1.0//EN\" "
                   "\"http://www.wapforum.org/DTD/co_1.0.dtd\">\n";

TEST_F(WbxmlTest, DecodesLikeWbxml2xml)
{
    // The rows mix addresses, dates, entities, text outside ASCII and elements without content,
    // which take different paths through the decoder.
    const QByteArray docs[] = {
        QByteArray(kSi) + "<si><indication href=\"http://www.example.com/a?x=1&amp;y=2\" si-id=\"id1\" "
                          "created=\"2005-04-01T10:20:30Z\" si-expires=\"2030-12-31T00:00:00Z\" action=\"delete\">"
                          "Hello &amp; welcome \xc3\xa9t\xc3\xa9</indication><info><item class=\"c\">x</item></info></si>",
        QByteArray(kSi) + "<si><indication href=\"https://shop.example.org/\">Sale</indication></si>",
        QByteArray(kSl) + "<sl href=\"http://www.example.net/load\" action=\"cache\"/>",
        QByteArray(kSl) + "<sl href=\"https://x.example.edu/\"/>",
        QByteArray(kCo) + "<co><invalidate-object uri=\"http://www.example.com/a\"/>"
                          "<invalidate-service uri=\"https://www.example.com/\"/></co>",
    };
    for (const QByteArray &doc : docs) {
        const QByteArray wbxml = tokenise(doc);
        ASSERT_FALSE(wbxml.isEmpty());
        QByteArray mine;
        ASSERT_EQ(WBXML_Parser::Decode(wbxml, mine), WBXML_OK) << doc.toStdString();
        // Compared with libwbxml's decoding and then with the source, so a mistake that both
        // decoders share would still show.
        EXPECT_EQ(canonical(mine), canonical(reference(wbxml))) << doc.toStdString();
        EXPECT_EQ(canonical(mine), canonical(doc));
    }
}

TEST_F(WbxmlTest, HostileDocumentsAreRefused)
{
    const QByteArray wbxml = tokenise(QByteArray(kSi) + "<si><indication href=\"http://www.example.com/\" "
                                                        "created=\"2005-04-01T10:20:30Z\">Hi</indication></si>");
    QByteArray xml;
    // Tries every shorter beginning, from no bytes up to one byte less than the whole. The full
    // length is left out because that document is valid.
    for (int n = 0; n < wbxml.size(); ++n)
        EXPECT_LT(WBXML_Parser::Decode(wbxml.left(n), xml), 0) << n;
    // Too little room, an unknown document, a tag the SI page lacks, nesting without end.
    EXPECT_EQ(WBXML_Parser::Decode(wbxml, xml, 20), WBXML_ERR_TOO_LARGE);
    // The lengths are given explicitly because the data contains zero bytes, at which a plain C
    // string would end.
    EXPECT_EQ(WBXML_Parser::Decode(QByteArray("\x03\x01\x6a\x00\x45\x01", 6), xml), WBXML_ERR_UNKNOWN_DOC);
    EXPECT_EQ(WBXML_Parser::Decode(QByteArray("\x03\x05\x6a\x00\x4F\x01", 6), xml), WBXML_ERR_BAD_TOKEN);
    QByteArray deep("\x03\x05\x6a\x00", 4);
    // Each 0x47 opens an element with content and none is closed, so the depth grows with every
    // byte. The decoder has to stop at its own limit before the input runs out.
    deep += QByteArray(100000, '\x47');
    EXPECT_EQ(WBXML_Parser::Decode(deep, xml), WBXML_ERR_TOO_DEEP);
    // A string table offset beyond the table, an opaque length beyond the data.
    EXPECT_LT(WBXML_Parser::Decode(QByteArray("\x03\x05\x6a\x01\x00\x46\x83\x7F\x01\x01", 10), xml), 0);
    // The length 8f 7f is a multi-byte number, 15 * 128 + 127 = 2047, while only two bytes follow
    // it.
    EXPECT_LT(WBXML_Parser::Decode(QByteArray("\x03\x05\x6a\x00\x86\x0a\xc3\x8f\x7f\x20\x01", 11), xml), 0);
}

// Builds a push as the application receives it. The sender's number has 22 digits, more than the
// record's field can hold, and the SI test relies on that.
WspPushMessage push(const char *contentType, const QByteArray &body)
{
    WspPushMessage m(ByteString(QByteArray("Content-Type: ") + contentType), ByteBuffer(body));
    m.SetMeta(ByteString("ORIGADDR=+4912345678901234567890\nPORT=2948"));
    return m;
}

WapPushRecord lastRecord()
{
    WapPushRecord r;
    // This is the last record sent, so after a push that sends nothing it is still the one from an
    // earlier push.
    const QByteArray b = AM_Global::lastWapPushRecord();
    EXPECT_EQ(b.size(), WAP_PUSH_RECORD_SIZE);
    // Zeroed first, and the copy is limited to the shorter of both sizes, so a record of the wrong
    // length fails the size check without reading past its end or leaving random fields.
    memset(&r, 0, sizeof r);
    memcpy(&r, b.constData(), size_t(qMin(b.size(), int(sizeof r))));
    return r;
}

// The document is read as UTF-16: a tokenised one from the decoder's text, a text one byte by byte;
// what reaches the record is UTF-8 either way, whatever the document's own declaration says.
TEST_F(WbxmlTest, TextsReachTheRecordAsUtf8)
{
    WmlPushApplication app;
    struct Case {
        const char *what;
        const char *type;
        QByteArray body;
        const char *indication;
        const char *href;
    } cases[] = {
        {"tokenised, Chinese", "application/vnd.wap.sic",
         tokenise(QByteArray(kSi) + "<si><indication href=\"http://cn.example/\xe4\xb8\xad\">\xe4\xb8\xad\xe6\x96\x87"
                                    "</indication></si>"),
         "\xe4\xb8\xad\xe6\x96\x87", "http://cn.example/\xe4\xb8\xad"},
        {"text, one character per byte", "text/vnd.wap.si",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><si><indication href=\"http://l1.example/\">caf\xe9</indication></si>",
         "caf\xc3\xa9", "http://l1.example/"},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.body.isEmpty()) << c.what;
        WspPushMessage m = push(c.type, c.body);
        ASSERT_TRUE(app.HandlePush(m)) << c.what;
        const WapPushRecord r = lastRecord();
        // In the text row the byte E9 is taken as the character U+00E9 and arrives as C3 A9,
        // although the declaration claims UTF-8.
        EXPECT_STREQ(r.si.indication, c.indication) << c.what;
        EXPECT_STREQ(r.si.href, c.href) << c.what;
    }
}

TEST_F(WbxmlTest, SiAndSlBecomeTheMessagingCentreRecord)
{
    WmlPushApplication app;
    WspPushMessage si = push("application/vnd.wap.sic",
                             tokenise(QByteArray(kSi) + "<si><indication href=\"http://www.example.com/\" si-id=\"7\" "
                                                        "created=\"2005-04-01T10:20:30Z\" action=\"delete\">Hi "
                                                        "there</indication></si>"));
    ASSERT_TRUE(app.HandlePush(si));
    WapPushRecord r = lastRecord();
    // The raw bytes are checked as well as the struct, since reading through the struct alone
    // would hide a field that had moved. The first field keeps the last 17 digits of the sender's
    // number.
    const QByteArray b = AM_Global::lastWapPushRecord();
    // Checked against the byte offsets the messaging centre reads.
    EXPECT_EQ(b.mid(0, 18).left(17), QByteArray("45678901234567890"));
    // The kind is a 16-bit value with the low byte first.
    EXPECT_EQ(uint8_t(b[18]) | uint8_t(b[19]) << 8, WAP_PUSH_KIND_SI);
    EXPECT_STREQ(b.constData() + 20, "7");
    // The id field starts at 20 and takes 101 bytes, 100 characters and a terminator, which puts
    // the address at 121 and the text at 222.
    EXPECT_STREQ(b.constData() + 121, "http://www.example.com/");
    EXPECT_STREQ(b.constData() + 222, "Hi there");
    // Day 1, month 4, the year as D5 07, which is 0x07D5 = 2005 with the low byte first, then 10,
    // 20 and 30 for the time.
    EXPECT_EQ(b.mid(724, 7), QByteArray("\x01\x04\xd5\x07\x0a\x14\x1e", 7));
    // The document has no si-expires, and a missing date is eight zero bytes.
    EXPECT_EQ(b.mid(732, 8), QByteArray(8, '\0'));
    EXPECT_EQ(uint8_t(b[740]), 9);
    EXPECT_EQ(r.si.action, 9);

    // Text SI without action, with a date of the wrong form and a long indication in pieces.
    QByteArray many;
    // Each round decodes to 11 characters, so 60 of them make 660, more than the record takes.
    for (int i = 0; i < 60; ++i)
        many += "0123456789&amp;";
    WspPushMessage siText = push("text/vnd.wap.si; charset=utf-8",
                                 QByteArray(kSi) + "<si><indication created=\"2005-04-01\">" + many + "</indication></si>");
    ASSERT_TRUE(app.HandlePush(siText));
    r = lastRecord();
    EXPECT_EQ(r.si.action, 7);
    // The date has no time part, so it is dropped whole and the year stays 0.
    EXPECT_EQ(r.si.created.year, 0);
    // The text is cut at 500 characters, with the terminator kept after them.
    EXPECT_EQ(strlen(r.si.indication), 500u);
    EXPECT_EQ(QByteArray(r.si.indication).left(11), QByteArray("0123456789&"));

    // 19 characters and 131 more make 150, of which the record keeps the first 100.
    const QByteArray href = "http://example.com/" + QByteArray(131, 'a');
    WspPushMessage sl = push("text/vnd.wap.sl", QByteArray(kSl) + "<sl href=\"" + href + "\" action=\"cache\"/>");
    ASSERT_TRUE(app.HandlePush(sl));
    r = lastRecord();
    EXPECT_EQ(r.kind, WAP_PUSH_KIND_SL);
    EXPECT_EQ(r.sl.action, 7);
    EXPECT_EQ(QByteArray(r.sl.href), href.left(100));
    EXPECT_EQ(uint8_t(AM_Global::lastWapPushRecord()[122]), 7);

    // Another top element: an empty record with the default action.
    WspPushMessage other = push("text/vnd.wap.sl", "<other href=\"x\"/>");
    ASSERT_TRUE(app.HandlePush(other));
    r = lastRecord();
    // The root element decides, not the content type: its href is ignored, yet a record still goes
    // out.
    EXPECT_EQ(r.sl.action, 5);
    EXPECT_STREQ(r.sl.href, "");

    // SI switched off: taken, nothing sent. Broken documents: taken, nothing sent.
    WspPushMessage wrong = push("image/png", "x");
    // False means that the type is not one this application takes. The pushes below return true
    // although they send nothing, so the result alone does not tell whether a record went out.
    EXPECT_FALSE(app.HandlePush(wrong));
    ASSERT_TRUE(SETUP_Utility::configureFlexBit(140, false));
    // Taken after the last push that sent something; the comparison at the end covers all three
    // pushes in between.
    const QByteArray before = AM_Global::lastWapPushRecord();
    WspPushMessage off = push("text/vnd.wap.si", QByteArray(kSi) + "<si><indication>x</indication></si>");
    EXPECT_TRUE(app.HandlePush(off));
    // Seven bytes end inside the document, so the decoder fails before there is any text to read.
    WspPushMessage truncated = push("application/vnd.wap.slc", tokenise(QByteArray(kSl) + "<sl href=\"http://a/\"/>").left(7));
    EXPECT_TRUE(app.HandlePush(truncated));
    WspPushMessage badXml = push("text/vnd.wap.sl", "<sl href=\"http://b/\"");
    EXPECT_TRUE(app.HandlePush(badXml));
    EXPECT_EQ(AM_Global::lastWapPushRecord(), before);
}

TEST_F(WbxmlTest, CacheOperationGoesToTheLauncherUnparsed)
{
    // The test listens in the launcher's place, on the channel where the launcher expects its
    // messages.
    QCopChannel daemon("tamsa/daemon");
    QByteArray got;
    QObject::connect(&daemon, &QCopChannel::received, [&](const QCString &msg, const QByteArray &data) {
        if (QByteArray(msg) == "TAMSAMSG CO_PUSH")
            got = data;
    });
    WmlPushApplication app;
    // A body that no parser would accept shows that the content is passed on unread.
    WspPushMessage co = push("text/vnd.wap.co", "not even xml");
    ASSERT_TRUE(app.HandlePush(co));
    // Delivery is not immediate, so the test waits until the handler has stored the data.
    ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); }));
    // The header line, an empty line and the body make up the data; the sender's number and port
    // from the meta are not included.
    EXPECT_EQ(got, QByteArray("Content-Type: text/vnd.wap.co\n\r\nnot even xml"));
}

}  // namespace
