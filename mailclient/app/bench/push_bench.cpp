// Background receive started by a push notice: the real mailclient program, driven over QCop,
// is told "emailNoti(QString)" about an e-mail notification (made by xml2wbxml) for its push
// account; the time runs from that message to the new-mail notice the program posts, for 1 and
// for 100 new messages (about 20 MB) in Dovecot. Against getmail6 fetching the same messages over
// POP3 into a maildir, in the same run, alternating; medians. MAILAPP_BENCH_ROUNDS sets the
// rounds (default 5).
#include "accountinfo.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "programdriver.h"
#include "pushfixtures.h"
#include "sandbox.h"
#include "uns.h"
#include "zapplication.h"
#include "qcopchannel.h"

#include <QApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>

namespace {

const QString kUser = QStringLiteral("alice@example.org");

int rounds() { return qEnvironmentVariableIsSet("MAILAPP_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("MAILAPP_BENCH_ROUNDS") : 5; }

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// About 200 KB: a base64 attachment of 150 KB, unique per round and message.
QByteArray bigMessage(int round, int n)
{
    QByteArray payload(150 * 1024, char('A' + n % 26));
    for (int i = 0; i < payload.size(); i += 89)
        payload[i] = char('0' + (i / 89 + n + round) % 10);
    const QByteArray tag = QByteArray::number(round) + "." + QByteArray::number(n);
    return "From: bench@example.net\r\nTo: alice@example.org\r\nSubject: pushed " + tag + "\r\nMessage-ID: <push" + tag +
           "@example.net>\r\nMIME-Version: 1.0\r\nContent-Type: application/octet-stream\r\n"
           "Content-Transfer-Encoding: base64\r\n\r\n" + payload.toBase64() + "\r\n";
}

QByteArray emnPush(const QString &dir)
{
    const QByteArray body = emnBody(dir, "mailat:" + kUser);
    if (body.isEmpty())
        qFatal("xml2wbxml (libwbxml2-utils) is needed");
    return pdu(kEmn, body);
}

// Empties alice's mailbox and puts count new messages into it.
void refill(DovecotPeer &dovecot, int round, int count)
{
    for (const QString &sub : {QString("new"), QString("cur")}) {
        const QString d = dovecot.maildir("alice@example.org") + "/" + sub;
        for (const QString &f : QDir(d).entryList(QDir::Files))
            QFile::remove(d + "/" + f);
    }
    for (int i = 0; i < count; ++i)
        if (!dovecot.deliver("alice@example.org", bigMessage(round, i)))
            qFatal("delivery to Dovecot failed");
}

int newestNotice(bool mailOnly)
{
    QList<int> numbers;
    const QList<UNS_Item> items = UNS_ListItems(&numbers);
    int best = -1;
    for (int i = 0; i < items.size(); ++i)
        if (!mailOnly || items[i].text.contains("new email", Qt::CaseInsensitive))
            best = qMax(best, numbers.value(i));
    return best;
}

double programRun(TestSandbox &sandbox, const QByteArray &push)
{
    const int before = newestNotice(false);
    const QString path = sandbox.writeFile("/tmp/vpe_emn.wbx", push);
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << path;
    QElapsedTimer t;
    t.start();
    if (!QCopChannel::send(ZApplication::appChannelNameFor("mailclient"), "emailNoti(QString)", data))
        qFatal("the push message was not sent");
    if (!waitFor([&] { return newestNotice(true) > before; }, 1200000))
        qFatal("no new-mail notice was posted");
    return double(t.nsecsElapsed()) / 1e6;
}

double getmailRun(PeerDir &dir, DovecotPeer &dovecot, int count)
{
    const QString out = dir.file("getmail-out");
    QDir(out).removeRecursively();
    for (const char *sub : {"new", "cur", "tmp"})
        QDir().mkpath(out + "/" + sub);
    // getmail will not deliver as root: it writes the maildir as the unprivileged user.
    runShell("chown -R nobody '" + out + "'");
    const QString rc = dir.file("getmailrc");
    QFile file(rc);
    file.open(QIODevice::WriteOnly);
    file.write(QString("[retriever]\ntype = SimplePOP3Retriever\nserver = 127.0.0.1\nport = %1\nusername = %2\n"
                       "password = secret\n[destination]\ntype = Maildir\npath = %3/\nuser = nobody\n[options]\n"
                       "read_all = true\ndelete = false\nverbose = 0\n")
                   .arg(dovecot.pop3Port)
                   .arg(kUser, out)
                   .toUtf8());
    file.close();
    // getmail keeps which messages it has seen in its folder: a fresh one each run.
    const QString state = dir.file("getmail-state");
    QDir(state).removeRecursively();
    QDir().mkpath(state);
    QElapsedTimer t;
    t.start();
    const ProgramAnswer getmail = programResult("getmail", {"--rcfile=" + rc, "--getmaildir=" + state}, 1200000);
    if (!getmail.finished || getmail.crashed || getmail.status != 0)
        qFatal("getmail failed: %s", getmail.err.constData());
    const double ms = double(t.nsecsElapsed()) / 1e6;
    const int got = QDir(out + "/new").entryList(QDir::Files).size();
    if (got != count)
        qFatal("getmail delivered %d of %d messages", got, count);
    return ms;
}

// Bytes in the phone's folder: what the program stored grows by the messages it received.
qint64 phoneBytes(const QString &root)
{
    qint64 total = 0;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PeerDir dir;
    TestPki pki(dir);
    if (!pki.ok)
        qFatal("no test CA");
    DovecotPeer dovecot(dir, pki, {{kUser, "secret"}});
    if (!dovecot.start())
        qFatal("Dovecot did not start: %s", qPrintable(dovecot.log()));
    TestSandbox sandbox;

    // The push account in the phone's store before the program starts: POP3 on Dovecot's plain
    // port, received automatically.
    {
        DB_Open(nullptr, DB_FLAG_MT);
        EMAIL_DirUtility::checkPath();
        EMAIL_DB_createTables();
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Alice");
        a.head.ReceiveServerType = EMAIL_SERVER_POP3;
        a.body.base.NetworkProfile = "internet";
        a.body.base.AutoRetrieve = 1;
        a.body.base.AutoRetrieveAttach = 1;
        a.body.composing.EmailAddress = kUser;
        a.body.pop3.ReceiveServerName = "127.0.0.1";
        a.body.pop3.ReceiveServerPort = dovecot.pop3Port;
        a.body.pop3.IsReceiveUseSSL = 0;
        a.body.pop3.UserName = kUser;
        a.body.pop3.Password = "secret";
        a.body.pop3.IsKeptOnServer = 1;
        a.body.pop3.MessageSize = 0;
        a.body.smtp.SmtpServerName = "127.0.0.1";
        a.body.smtp.SmtpServerPort = 25;
        auto *mgr = EMAIL_AccountManager::getAccountManager();
        if (mgr->addAccountRecord(a) != 0 || mgr->addAccount(a) != 0)
            qFatal("the account was not stored");
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    ProgramDriver drv("mailclient", QString::fromUtf8(MAILCLIENT_BIN), sandbox.root());
    if (!drv.start() || !drv.waitForText("main", "Inbox", 120000))
        qFatal("the program did not come up: %s", qPrintable(drv.log()));
    const QByteArray push = emnPush(dir.path());

    std::printf("%d rounds; messages of %d bytes each\n", rounds(), int(bigMessage(0, 0).size()));
    // The program is running already when the push arrives; the fair figure for getmail is its run
    // less its start-up.
    const double startup = getmailStartupMs();
    if (startup < 0)
        qFatal("getmail --version did not run");
    std::printf("getmail start-up (getmail --version): %.1f ms\n", startup);
    int round = 0;
    for (int count : {1, 100}) {
        QList<double> prog, gm;
        for (int r = 0; r < rounds(); ++r) {
            const bool programFirst = r % 2 == 0;
            for (int k = 0; k < 2; ++k) {
                const bool program = (k == 0) == programFirst;
                refill(dovecot, ++round, count);
                const qint64 stored = phoneBytes(sandbox.root());
                const double ms = program ? programRun(sandbox, push) : getmailRun(dir, dovecot, count);
                (program ? prog : gm) << ms;
                std::printf("%3d new: round %d %-10s %9.1f ms", count, r + 1, program ? "mailclient" : "getmail", ms);
                if (program)
                    std::printf("  (phone folder grew by %.1f MB)", double(phoneBytes(sandbox.root()) - stored) / 1e6);
                std::printf("\n");
                std::fflush(stdout);
            }
        }
        std::printf("median %d new: mailclient %.1f ms, getmail %.1f ms, ratio %.2f (whole getmail process)\n", count,
                    median(prog), median(gm), median(prog) / median(gm));
        std::printf("median %d new: mailclient %.1f ms, getmail less its start-up %.1f ms, ratio %.2f (the same work)\n",
                    count, median(prog), median(gm) - startup, median(prog) / (median(gm) - startup));
        std::fflush(stdout);
    }
    return 0;
}
