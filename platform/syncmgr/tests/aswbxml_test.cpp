// The ActiveSync WBXML codec against libwbxml (wbxml2xml reads what we write, xml2wbxml writes
// what we read), and hostile documents that must be refused without a crash.
#include "peerskip.h"
#include "aswbxml.h"
#include "sandbox.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The XML without the white space between elements.
QString compact(QString s) { return s.replace(QRegularExpression(">\\s+<"), "><"); }

// Both helpers write an input file in the sandbox, run a libwbxml tool on it and read the tool's
// output file. A missing output gives an empty result, which then fails the caller's comparison.
class AswbxmlTest : public SandboxedTest {
protected:
    // Goes through a shell because "command -v" is a shell builtin; both tools must be found.
    static bool haveTools() { return QProcess::execute("sh", {"-c", "command -v wbxml2xml >/dev/null && command -v xml2wbxml >/dev/null"}) == 0; }
    // wbxml2xml's XML of our bytes, white space between elements dropped.
    QString toXml(const QByteArray &wbxml)
    {
        const QString in = sandbox.path("/in.wbx"), out = sandbox.path("/out.xml");
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(wbxml);
        // Closed before the tool starts, so that buffered bytes are in the file when it reads.
        f.close();
        QProcess p;
        // The language is named by hand, since our header carries the unknown public id and so
        // does not tell the tool which tables to use.
        p.start("wbxml2xml", {"-l", "ACTIVESYNC", "-o", out, in});
        EXPECT_TRUE(p.waitForFinished(30000));
        QFile o(out);
        if (!o.open(QIODevice::ReadOnly))
            return QString();
        QString xml = QString::fromUtf8(o.readAll());
        // Drops the XML declaration and the document type, so the expected strings can begin at
        // the root element.
        xml.remove(QRegularExpression("<\\?xml[^>]*>|<!DOCTYPE[^>]*>"));
        return compact(xml).trimmed();
    }
    QByteArray fromXml(const QString &xml)
    {
        const QString in = sandbox.path("/in.xml"), out = sandbox.path("/out.wbx");
        QFile f(in);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The document type tells the tool that this is ActiveSync.
        f.write("<?xml version=\"1.0\"?>\n<!DOCTYPE ActiveSync PUBLIC \"-//MICROSOFT//DTD ActiveSync//EN\" "
                "\"http://www.microsoft.com/\">\n" + xml.toUtf8());
        f.close();
        QProcess p;
        // -n keeps the texts inline. The decoder skips a string table and refuses tokens that
        // refer into it, as they have the top bit set.
        p.start("xml2wbxml", {"-n", "-o", out, in});
        EXPECT_TRUE(p.waitForFinished(30000));
        QFile o(out);
        return o.open(QIODevice::ReadOnly) ? o.readAll() : QByteArray();
    }
};

TEST_F(AswbxmlTest, WhatWeWriteLibwbxmlReads)
{
    if (!haveTools())
        SUITE_SKIP_MISSING_PEER("libwbxml2-utils");
    // The trees are built from the inside out: add() stores a copy, so a node must be complete
    // before it goes into its parent.
    ASW_Node pref("BodyPreference", 17);
    pref.add("Type", "4").add("TruncationSize", "51200");
    ASW_Node options("Options");
    options.add("MIMESupport", "2").add(pref);
    ASW_Node collection("Collection");
    collection.add("SyncKey", "3").add("CollectionId", "1").add(ASW_Node("GetChanges")).add(options);
    ASW_Node sync("Sync", 0);
    // add() returns a reference to the temporary Collections node, which lives long enough for the
    // outer add() to copy it.
    sync.add(ASW_Node("Collections").add(collection));
    EXPECT_EQ(toXml(ASW_encode(sync)).toStdString(),
              ("<Sync xmlns=\"AirSync:\"><Collections><Collection><SyncKey>3</SyncKey><CollectionId>1</CollectionId>"
                      "<GetChanges/><Options><MIMESupport>2</MIMESupport><BodyPreference xmlns=\"AirSyncBase:\"><Type>4"
                      "</Type><TruncationSize>51200</TruncationSize></BodyPreference></Options></Collection>"
                      "</Collections></Sync>"));

    ASW_Node fetch("Fetch", 20);
    // Store takes page 20 from its parent. The next two elements are on page 0, and one switch in
    // front of CollectionId serves both.
    fetch.add("Store", "Mailbox").add("CollectionId", "5", 0).add("ServerId", "5:a", 0);
    ASW_Node ops("ItemOperations", 20);
    ops.add(fetch);
    EXPECT_EQ(toXml(ASW_encode(ops)).toStdString(),
              ("<ItemOperations xmlns=\"ItemOperations:\"><Fetch><Store>Mailbox</Store><CollectionId "
                      "xmlns=\"AirSync:\">5</CollectionId><ServerId xmlns=\"AirSync:\">5:a</ServerId></Fetch>"
                      "</ItemOperations>"));

    ASW_Node send("SendMail", 21);
    // SaveInSentItems has no content and so gets no end token. Mime goes as opaque data because of
    // its name, though this text holds no 0 byte.
    send.add("ClientId", "7").add(ASW_Node("SaveInSentItems")).add("Mime", "Subject: hi\r\n\r\nbody");
    const QString xml = toXml(ASW_encode(send));
    // libwbxml names the message element in capitals and shows opaque data in base64.
    EXPECT_EQ(xml.toStdString(), "<SendMail xmlns=\"ComposeMail:\"><ClientId>7</ClientId><SaveInSentItems/><MIME>" +
                                     QByteArray("Subject: hi\r\n\r\nbody").toBase64().toStdString() + "</MIME></SendMail>");
    // A name outside the tables cannot be written.
    EXPECT_TRUE(ASW_encode(ASW_Node("Bogus")).isEmpty());
}

TEST_F(AswbxmlTest, WhatLibwbxmlWritesWeRead)
{
    if (!haveTools())
        SUITE_SKIP_MISSING_PEER("libwbxml2-utils");
    const QByteArray bytes = fromXml(
        "<FolderSync xmlns=\"FolderHierarchy:\"><Status>1</Status><SyncKey>4</SyncKey><Changes><Count>2</Count>"
        "<Add><ServerId>1</ServerId><ParentId>0</ParentId><DisplayName>Inbox</DisplayName><Type>2</Type></Add>"
        "<Add><ServerId>9</ServerId><ParentId>0</ParentId><DisplayName>Proj\xc3\xa9ts</DisplayName><Type>12</Type></Add>"
        "</Changes></FolderSync>");
    ASSERT_FALSE(bytes.isEmpty());
    ASW_Node root;
    ASSERT_TRUE(ASW_decode(bytes, root));
    EXPECT_EQ(root.name, "FolderSync");
    EXPECT_EQ(root.page, 7);
    EXPECT_EQ(root.value("SyncKey"), "4");
    const ASW_Node *changes = root.child("Changes");
    ASSERT_NE(changes, nullptr);
    // Count comes first, then the two Add elements, so index 2 below is the second folder.
    ASSERT_EQ(changes->children.size(), 3);
    EXPECT_EQ(changes->children[2].value("DisplayName"), "Proj\xc3\xa9ts");
    EXPECT_EQ(changes->children[2].value("Type"), "12");

    // Three pages in one document: the decoder has to follow the switches into Email and
    // AirSyncBase and back to AirSync for the Delete.
    const QByteArray sync = fromXml(
        "<Sync xmlns=\"AirSync:\" xmlns:E=\"Email:\" xmlns:B=\"AirSyncBase:\"><Collections><Collection>"
        "<SyncKey>2</SyncKey><CollectionId>1</CollectionId><Status>1</Status><MoreAvailable/><Commands><Add>"
        "<ServerId>1:a</ServerId><ApplicationData><E:Subject>Hi</E:Subject><E:From>ann@example.org</E:From>"
        "<B:Body><B:Type>4</B:Type><B:Data>MIME</B:Data></B:Body></ApplicationData></Add>"
        "<Delete><ServerId>1:b</ServerId></Delete></Commands></Collection></Collections></Sync>");
    // root is replaced as a whole, so the changes pointer from above must not be used from here
    // on.
    ASSERT_TRUE(ASW_decode(sync, root));
    const ASW_Node *col = root.child("Collections")->child("Collection");
    ASSERT_NE(col, nullptr);
    EXPECT_NE(col->child("MoreAvailable"), nullptr);
    const ASW_Node &add = col->child("Commands")->children[0];
    EXPECT_EQ(add.child("ApplicationData")->value("Subject"), "Hi");
    EXPECT_EQ(add.child("ApplicationData")->child("Body")->value("Data"), "MIME");
    EXPECT_EQ(col->child("Commands")->children[1].name, "Delete");
}

TEST(Aswbxml, RoundTripKeepsOpaqueBytes)
{
    QByteArray blob;
    // Since 7 is odd, i * 7 runs through all 256 byte values, 0 included. The length of 3000 also
    // needs a two-byte integer.
    for (int i = 0; i < 3000; ++i)
        blob.append(char(i * 7));
    ASW_Node send("SendMail", 21);
    send.add("ClientId", "1").add("Mime", blob);
    ASW_Node back;
    ASSERT_TRUE(ASW_decode(ASW_encode(send), back));
    EXPECT_EQ(back.value("Mime"), blob);
    EXPECT_EQ(back.value("ClientId"), "1");
}

TEST(Aswbxml, HostileDocumentsAreRefused)
{
    const QByteArray head("\x03\x01\x6a\x00", 4);
    // 0x45 is token 5, Sync, with the content bit. The decoder gives up at the 65th of these 200
    // tags, before it could miss their ends.
    QByteArray deep = head;
    for (int i = 0; i < 200; ++i)
        deep.append(char(0x45 + 0x00));   // Sync with content, never closed
    // Lengths are explicit because some documents hold 0 bytes, and a literal is split where a
    // digit or letter would otherwise join the hex escape before it. Worked out: 0x81 announces a
    // further byte that never comes; tag 0x7f is token 0x3f, past the end of page 0's table; 0x8f
    // 0x7f claims 2047 opaque bytes where two follow.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", head},
        {"cut integer", QByteArray("\x03\x81", 2)},
        {"string table past the end", QByteArray("\x03\x01\x6a\x7f", 4)},
        {"unknown tag", head + QByteArray("\x7f\x01", 2)},
        {"unclosed", head + QByteArray("\x45\x4b\x03" "1", 4)},
        {"inline text without end", head + QByteArray("\x45\x4b\x03" "123", 6)},
        {"opaque past the end", head + QByteArray("\x45\x4b\xc3\x8f\x7f" "ab", 7)},
        {"end without element", head + QByteArray("\x01", 1)},
        {"two roots", head + QByteArray("\x45\x01\x45\x01", 4)},
        {"attributes", head + QByteArray("\xc5\x01\x01", 3)},
        {"text at the root", head + QByteArray("\x03" "x\0", 3)},
        {"too deep", deep},
        {"page switch cut", head + QByteArray("\x00", 1)},
    };
    for (const auto &c : cases) {
        ASW_Node n;
        EXPECT_FALSE(ASW_decode(c.bytes, n)) << c.what;
    }
    // Any cut of a good document is refused too.
    ASW_Node ok("FolderSync", 7);
    ok.add("SyncKey", "0");
    const QByteArray good = ASW_encode(ok);
    // n stops one short of the full size. The last byte is the end token of FolderSync, so each
    // shorter piece leaves at least that element open, or breaks off even earlier.
    for (int n = 0; n < good.size(); ++n) {
        ASW_Node out;
        EXPECT_FALSE(ASW_decode(good.left(n), out)) << n;
    }
}

} // namespace
