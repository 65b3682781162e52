// Hand-written messages from other mail programs, read by the MIME model and by Python's email
// package (compat32): per leaf part the content type, charset, transfer encoding, file name and
// SHA-1 of the decoded body, and the decoded Subject and From must agree, for LF-only and CR LF
// copies, parsed in memory and from the file.
#include "emailmimemsg.h"
#include "mimetestutil.h"
#include "shellcommand.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

struct Row {
    const char *name;
    const char *text;   // LF-only; the CR LF copy is made from it
    // Python keeps a multipart without a usable boundary as one multipart leaf holding the text;
    // the mail client shows that text as one text/plain part with the same bytes.
    bool textInsteadOfMultipart;
};

const Row kRows[] = {
    {"encoded_words",
     "From: =?iso-8859-2?q?=A3ukasz?= Nowak <l@example.pl>\n"
     "Subject: =?utf-8?q?caf=C3=A9?= au lait =?koi8-r?b?8NLJ18XU?=\n"
     " =?windows-1251?q?=CF=F0=E8=E2=E5=F2?= end\n"
     "Content-Type: text/plain; charset=\"iso-8859-1\"\n"
     "Content-Transfer-Encoding: quoted-printable\n\n"
     "caf=E9 cr=E8me=\n br=FBl=E9e\n", false},
    {"base64_lf_lines",
     "From: a@example.com\nSubject: lf base64\nMIME-Version: 1.0\n"
     "Content-Type: multipart/mixed; boundary=\"=_outer\"\n\n"
     "--=_outer\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n"
     "SGVsbG8sIHfDtnJsZCEgVGhpcyBsaW5lIGlzIGxvbmcgZW5vdWdoIHRvIHdyYXAgb3ZlciB0d28g\nYmFzZTY0IGxpbmVzLg==\n"
     "--=_outer\nContent-Type: application/octet-stream\n"
     "Content-Disposition: attachment; size=5; filename*=utf-8''na%C3%AFve.txt\n"
     "Content-Transfer-Encoding: base64\n\nYWJj\nYWI=\n"
     "--=_outer\nContent-Type: application/pdf;\n name*0*=utf-8''%D0%BE%D1%82%D1%87%D1%91%D1%82;\n name*1=\".pdf\"\n"
     "Content-Disposition: attachment\nContent-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n"
     "--=_outer--\n", false},
    {"binary_and_params",
     "From: \"Doe, Jane\" <jd@example.com>\nSubject: params\n"
     "Content-Type: multipart/mixed; boundary=b1\n\n"
     "--b1\nContent-Type: application/octet-stream; name=\"x;y.bin\"\nContent-Transfer-Encoding: binary\n\n"
     "\nDATA\n\n"
     "--b1\nContent-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 8bit\n\nkeep\n\n"
     "--b1\nContent-Type: application/pdf\nContent-Disposition: attachment; size=12; filename=\"a.pdf\"\n\n%PDF\n"
     "--b1--\n", false},
    {"no_boundary",
     "From: x@example.com\nSubject: no boundary\nContent-Type: multipart/mixed\n\n"
     "Hello there.\n\n-- \n--signature line\n", true},
    {"boundary_never_occurs",
     "From: x@example.com\nSubject: missing boundary\nContent-Type: multipart/alternative; boundary=\"zz\"\n\n"
     "Text that was never split.\n--z\n-- \nSig\n", true},
    {"digest",
     "From: list@example.com\nSubject: digest\nContent-Type: multipart/digest; boundary=\"d\"\n\n"
     "--d\n\nFrom: one@example.com\nSubject: =?utf-8?q?first_m=C3=A9ssage?=\n\nbody one\n"
     "--d\n\nFrom: two@example.com\nSubject: second\n\nbody two\n"
     "--d--\n", false},
    {"line_break_part",
     "From: x@example.com\nSubject: keep numbering\nContent-Type: multipart/mixed; boundary=\"p\"\n\n"
     "--p\nContent-Type: text/plain\n\nfirst\n--p\n\n\n--p\nContent-Type: image/png\nContent-Transfer-Encoding: base64\n"
     "Content-Disposition: inline; filename=\"dot.png\"\n\niVBORw0KGgo=\n--p--\n", false},
    {"nested",
     "From: =?utf-8?b?5byg5LiJ?= <zs@example.com>\nSubject: =?gb2312?b?1tDOxA==?= nested\n"
     "Content-Type: multipart/mixed; boundary=\"o\"\n\n"
     "--o\nContent-Type: multipart/alternative; boundary=\"i\"\n\n"
     "--i\nContent-Type: text/plain; charset=utf-8\n\nplain\n"
     "--i\nContent-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n<p>=C3=A9</p>\n"
     "--i--\n"
     "--o\nContent-Type: message/rfc822\n\nSubject: inner =?utf-8?q?=C3=BC?= x\n\ninner\n"
     "--o--\n", false},
};

QJsonObject leaf(const QString &type, const QByteArray &charset, const QByteArray &cte, const QString &name,
                 const QByteArray &data)
{
    return QJsonObject{{"type", type}, {"charset", QString::fromLatin1(charset.toLower())},
                       {"cte", QString::fromLatin1(cte.trimmed().toLower())}, {"filename", name.simplified()},
                       {"sha1", QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex())}};
}

void walk(const EMAIL_Entity *e, QJsonArray &out, const QString &scratch)
{
    EMAIL_ContentType *ct = e->header()->getContentType();
    if (ct && ct->getType() == EMAIL_TYPE_MULTIPART) {
        for (int i = 0; i < e->body()->getBodyPartCount(); ++i)
            walk(e->body()->getBodyPart(i), out, scratch);
        return;
    }
    // Without a Content-Type a part is plain text, as the views read it.
    QString type = ct ? QString::fromLatin1((ct->getTypeStr() + "/" + ct->getSubTypeStr()).toLower()) : "text/plain";
    EMAIL_MultiPart part;
    EMAIL_MIME::entityToMulitPart(e, part);
    QByteArray data = decodePartThroughFile(part, scratch);
    if (type == "message/rfc822") {
        EMAIL_MIME inner(data);
        data = "subject:" + inner.getSubject(0).simplified().toUtf8();
    } else if (type.startsWith("text/")) {
        data.replace("\r\n", "\n");
        while (data.endsWith('\n') || data.endsWith('\r'))
            data.chop(1);
    }
    EMAIL_Field *cte = e->header()->getField("Content-Transfer-Encoding");
    QString name = part.getDispFileName().isEmpty() ? part.getName() : part.getDispFileName();
    out.append(leaf(type, ct ? ct->param("charset") : QByteArray(), cte ? cte->getValue() : QByteArray(), name, data));
}

QJsonObject ours(const EMAIL_MIME &m, const EMAIL_Message *tree, const QString &scratch)
{
    QJsonArray parts;
    walk(tree, parts, scratch);
    return QJsonObject{{"subject", m.getSubject(0).simplified()}, {"from", m.getFrom(0).simplified()},
                       {"parts", parts}};
}

// Python's view of a multipart kept as text, in the form the mail client shows it.
QJsonObject asTextPart(QJsonObject python)
{
    QJsonArray parts;
    for (const QJsonValue &v : python["parts"].toArray()) {
        QJsonObject p = v.toObject();
        if (p["type"].toString().startsWith("multipart/"))
            p["type"] = "text/plain";
        parts.append(p);
    }
    python["parts"] = parts;
    return python;
}

TEST(MimeTable, AgreesWithPythonEmail)
{
    QTemporaryDir dir;
    QStringList files;
    QList<const Row *> rows;
    for (const Row &r : kRows) {
        for (bool crlf : {false, true}) {
            QByteArray text(r.text);
            if (crlf)
                text.replace("\n", "\r\n");
            QString path = dir.filePath(QString("%1%2.eml").arg(r.name, crlf ? "_crlf" : "_lf"));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text);
            files << path;
            rows << &r;
        }
    }
    const ProgramAnswer py = programResult("python3", QStringList{MIME_TABLE_PY} + files, 60000);
    ASSERT_TRUE(py.finished);
    ASSERT_EQ(0, py.status) << py.err.constData();
    QList<QByteArray> lines = py.out.trimmed().split('\n');
    ASSERT_EQ(files.size(), lines.size());

    // Written back from the file's ranges, every message reads the same in Python again.
    QStringList written;
    for (int i = 0; i < files.size(); ++i) {
        EMAIL_MIME fromFile;
        ASSERT_EQ(0, fromFile.parse(files[i]));
        QFile out(files[i] + ".out");
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(0, fromFile.assemble(&out));
        written << out.fileName();
    }
    const ProgramAnswer again = programResult("python3", QStringList{MIME_TABLE_PY} + written, 60000);
    ASSERT_TRUE(again.finished);
    QList<QByteArray> after = again.out.trimmed().split('\n');
    ASSERT_EQ(files.size(), after.size());
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(QJsonDocument::fromJson(lines[i]).object(), QJsonDocument::fromJson(after[i]).object())
            << written[i].toStdString() << "\n" << after[i].constData();

    for (int i = 0; i < files.size(); ++i) {
        QJsonObject python = QJsonDocument::fromJson(lines[i]).object();
        if (rows[i]->textInsteadOfMultipart)
            python = asTextPart(python);
        QFile f(files[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EMAIL_MIME inMemory(f.readAll());
        EMAIL_MIME fromFile;
        ASSERT_EQ(0, fromFile.parse(files[i]));
        for (const EMAIL_MIME *m : {&inMemory, &fromFile}) {
            QJsonObject mine = ours(*m, m->message(), dir.filePath("scratch"));
            EXPECT_EQ(python, mine) << files[i].toStdString() << (m == &inMemory ? " (memory)" : " (file)")
                                    << "\nours:   " << QJsonDocument(mine).toJson().constData()
                                    << "\npython: " << QJsonDocument(python).toJson().constData();
        }
    }
}

} // namespace
