// The MIME model against real peers: messages made by Python's email package are parsed here,
// their parts decoded and compared with what Python and munpack decode; then assembled back and
// read by Python again.
#include "emailmimemsg.h"
#include "mimetestutil.h"
#include "shellcommand.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

QByteArray run(const QString &program, const QStringList &args)
{
    const ProgramAnswer p = programResult(program, args, 60000);
    EXPECT_TRUE(p.finished) << program.toStdString();
    EXPECT_EQ(0, p.status) << program.toStdString() << ": " << p.err.toStdString();
    return p.out;
}

// One Python run for many files: starting the interpreter is the slow part.
QList<QJsonObject> pythonDescribe(const QStringList &files)
{
    QList<QJsonObject> out;
    QByteArray lines = run("python3", QStringList{MIME_FIXTURES_PY, "describe"} + files);
    for (const QByteArray &line : lines.split('\n')) {
        if (!line.isEmpty())
            out.append(QJsonDocument::fromJson(line).object());
    }
    EXPECT_EQ(files.size(), out.size());
    return out;
}

QJsonObject pythonDescribe(const QString &file) { return pythonDescribe(QStringList{file}).value(0); }

QByteArray normalizeText(QByteArray b)
{
    b.replace("\r\n", "\n");
    while (b.endsWith('\n') || b.endsWith('\r'))
        b.chop(1);
    return b;
}

void ourLeaves(const EMAIL_MultiPart &p, QJsonArray &out, const QString &scratch)
{
    if (p.getType() == EMAIL_TYPE_MULTIPART) {
        for (int i = 0; i < p.getSubMultiPartCount(); ++i)
            ourLeaves(*p.getSubMultiPart(i), out, scratch);
        return;
    }
    QString type = (p.getTypeStr() + "/" + p.getSubTypeStr()).toLower();
    QByteArray data = decodePartThroughFile(p, scratch);
    QString text;
    if (type == "message/rfc822") {
        EMAIL_MIME inner(data);
        data = "subject:" + inner.getSubject(0).toUtf8();
    } else if (p.getType() == EMAIL_TYPE_TEXT) {
        data = normalizeText(data);
        EXPECT_EQ(0, p.getTextBody(text, 0));
        text = QString::fromUtf8(normalizeText(text.toUtf8()));
    }
    QString name = p.getDispFileName().isEmpty() ? p.getName() : p.getDispFileName();
    out.append(QJsonObject{
        {"type", type}, {"filename", name}, {"data", QString::fromLatin1(data.toHex())}, {"text", text}});
}

QJsonObject describe(const EMAIL_MIME &m, const QString &scratch)
{
    QJsonArray leaves;
    if (m.getMultiPartCount() > 0) {
        for (int i = 0; i < m.getMultiPartCount(); ++i) {
            EMAIL_MultiPart p;
            EXPECT_TRUE(m.getMultiPart(i, p));
            ourLeaves(p, leaves, scratch);
        }
    } else {
        QFile out(scratch);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        EXPECT_EQ(0, m.getBody(&out));
        out.close();
        out.open(QIODevice::ReadOnly);
        QByteArray data = out.readAll();
        QString text;
        if (m.getType() == EMAIL_TYPE_TEXT) {
            data = normalizeText(data);
            EMAIL_Util::decFromCharset(data, text, m.getCharset());
        }
        leaves.append(QJsonObject{{"type", (m.getTypeStr() + "/" + m.getSubTypeStr()).toLower()},
                                  {"filename", m.getName()},
                                  {"data", QString::fromLatin1(data.toHex())},
                                  {"text", text}});
    }
    return QJsonObject{{"subject", m.getSubject(0).simplified()},
                       {"type", (m.getTypeStr() + "/" + m.getSubTypeStr()).toLower()},
                       {"leaves", leaves}};
}

class MimePeerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        QByteArray listing = run("python3", {MIME_FIXTURES_PY, "make", dir->path()});
        for (const QByteArray &line : listing.split('\n')) {
            if (!line.isEmpty())
                files << QString::fromLocal8Bit(line);
        }
        expected = pythonDescribe(files);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        files.clear();
        expected.clear();
    }
    void SetUp() override { ASSERT_EQ(8, files.size()); }
    static QTemporaryDir *dir;
    static QStringList files;
    static QList<QJsonObject> expected;
};
QTemporaryDir *MimePeerTest::dir = nullptr;
QStringList MimePeerTest::files;
QList<QJsonObject> MimePeerTest::expected;

TEST_F(MimePeerTest, FileBackedParseMatchesPython)
{
    for (int i = 0; i < files.size(); ++i) {
        const QString &f = files[i];
        EMAIL_MIME m;
        ASSERT_EQ(0, m.parse(f));
        QJsonObject ours = describe(m, dir->filePath("scratch"));
        QJsonObject theirs = expected[i];
        EXPECT_EQ(theirs, ours) << f.toStdString() << "\nours:   " << QJsonDocument(ours).toJson().left(600).constData()
                                << "\ntheirs: " << QJsonDocument(theirs).toJson().left(600).constData();
    }
}

TEST_F(MimePeerTest, AttachmentsMatchMunpack)
{
    for (const QString &f : files) {
        // munpack does not read RFC 2231 names: it writes that attachment as "part1".
        if (f.contains("rfc2231"))
            continue;
        QString out = dir->filePath(QFileInfo(f).baseName() + ".munpack");
        QDir().mkpath(out);
        run("munpack", {"-q", "-C", out, f});
        EMAIL_MIME m;
        ASSERT_EQ(0, m.parse(f));
        QJsonObject ours = describe(m, dir->filePath("scratch"));
        int compared = 0;
        for (const QJsonValue &leaf : ours["leaves"].toArray()) {
            QString name = leaf["filename"].toString();
            if (name.isEmpty())
                continue;
            QFile extracted(out + "/" + name);
            ASSERT_TRUE(extracted.open(QIODevice::ReadOnly)) << name.toStdString();
            EXPECT_EQ(extracted.readAll().toHex(), leaf["data"].toString().toLatin1()) << name.toStdString();
            ++compared;
        }
        if (f.contains("mixed_qp_b64") || f.contains("nested_related")) {
            EXPECT_GE(compared, 1) << f.toStdString();
        }
    }
}

TEST_F(MimePeerTest, AssembledBackReadsTheSameInPython)
{
    QStringList written;
    for (int i = 0; i < files.size(); ++i) {
        QFile in(files[i]);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // In memory this time, so both parse paths are covered.
        EMAIL_MIME m(in.readAll());
        QFile out(dir->filePath(QString("assembled%1.eml").arg(i)));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(0, m.assemble(&out));
        written << out.fileName();

        // The file-backed tree writes the same message from its ranges.
        EMAIL_MIME fromFile;
        ASSERT_EQ(0, fromFile.parse(files[i]));
        QFile out2(dir->filePath(QString("fromfile%1.eml").arg(i)));
        ASSERT_TRUE(out2.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(0, fromFile.assemble(&out2));
        written << out2.fileName();
    }
    QList<QJsonObject> after = pythonDescribe(written);
    ASSERT_EQ(2 * files.size(), after.size());
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(expected[i], after[2 * i]) << files[i].toStdString();
        EXPECT_EQ(expected[i], after[2 * i + 1]) << files[i].toStdString();
    }
}

TEST(MimeBuild, NewMessageWithAttachmentReadsInPython)
{
    QTemporaryDir dir;
    EMAIL_MIME m;
    m.setType(EMAIL_TYPE_MULTIPART);
    m.setSubType(EMAIL_SUBTYPE_MIXED);
    m.setDefaultFileds();
    m.setFrom(QString::fromUtf8("Jörg <j@example.de>"));
    m.setTo("a@example.com");
    m.setSubject(QString::fromUtf8("Grüße 中文"));
    m.setDate(1700000000);
    EMAIL_MultiPart text;
    text.setType(EMAIL_TYPE_TEXT);
    text.setSubType(EMAIL_SUBTYPE_PLAIN);
    text.setBody(QString::fromUtf8("Hallo,\r\nschöne Grüße\r\n"), true);
    m.addMultiPart(text, -1);
    EMAIL_MultiPart att;
    att.setType(EMAIL_TYPE_APPLICATION);
    att.setSubType(EMAIL_SUBTYPE_OCTETSTREAM);
    att.setDispType(1);
    att.setDispFileName("blob.bin");
    QByteArray blob;
    for (int i = 0; i < 5000; ++i)
        blob.append(static_cast<char>(i * 7));
    att.setCTE(EMAIL_CTE_BASE64);
    att.setBody(blob, false);
    m.addMultiPart(att, -1);
    QFile out(dir.filePath("new.eml"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(0, m.assemble(&out));
    out.close();
    QJsonObject d = pythonDescribe(out.fileName());
    EXPECT_EQ(QString::fromUtf8("Grüße 中文"), d["subject"].toString());
    QJsonArray leaves = d["leaves"].toArray();
    ASSERT_EQ(2, leaves.size());
    EXPECT_EQ(QByteArray("Hallo,\nschöne Grüße").toHex(), leaves[0].toObject()["data"].toString().toLatin1());
    EXPECT_EQ("blob.bin", leaves[1].toObject()["filename"].toString());
    EXPECT_EQ(blob.toHex(), leaves[1].toObject()["data"].toString().toLatin1());
    EXPECT_TRUE(m.hasAttachment());
}

} // namespace
