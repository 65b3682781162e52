// Sending from the composer against msmtp: 20 messages, each with a 1 MiB attachment, through
// OpenSMTPD on its plain port and over TLS (socat in front, as the send tests do). The composer
// runs its real send path (Send: assemble, store in the Outbox, SMTP job); msmtp sends the very
// files the composer assembled for the same messages. The runs alternate within one process and
// the medians of their wall times are compared. MAILVIEWS_BENCH_ROUNDS sets the rounds (default 5).
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailcomposer.h"
#include "emaildatalink.h"
#include "emailregistry.h"
#include "emailviewhandlers.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "msgctrview.h"
#include "sandbox.h"
#include "zdatasessionmanager.h"
#include "zmultilineedit.h"
#include "zpushbutton.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>

#include <algorithm>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>

namespace {

const int Messages = 20;
const int AttachmentSize = 1048576;

// A failure ends the run through the destructors, which stop OpenSMTPD and socat; qFatal would
// abort past them and leave both running.
[[noreturn]] void fail(const char *format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    throw std::runtime_error(text);
}

// The peers' process ids, for a crash: they are asked to end before the bench dies.
volatile sig_atomic_t g_peerPids[8];
volatile sig_atomic_t g_peerCount = 0;

extern "C" void stopPeersAndDie(int sig)
{
    for (int i = 0; i < g_peerCount; ++i)
        if (g_peerPids[i] > 0)
            ::kill(pid_t(g_peerPids[i]), SIGTERM);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int rounds() { return qEnvironmentVariableIsSet("MAILVIEWS_BENCH_ROUNDS") ? qEnvironmentVariableIntValue("MAILVIEWS_BENCH_ROUNDS") : 5; }

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    const int n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

u32 addSmtpAccount(const char *name, int port, bool tls)
{
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, name);
    a.head.ReceiveServerType = EMAIL_SERVER_POP3;
    a.body.base.NetworkProfile = "internet";
    a.body.composing.EmailAddress = "me@example.org";
    a.body.pop3.ReceiveServerName = "localhost";
    a.body.smtp.SmtpServerName = "localhost";
    a.body.smtp.SmtpServerPort = port;
    a.body.smtp.IsSendUseSSL = tls ? 1 : 0;
    a.body.smtp.IsSendAuth = 0;
    auto *mgr = EMAIL_AccountManager::getAccountManager();
    mgr->addAccountRecord(a);
    mgr->addAccount(a);
    return a.head.id;
}

EMAIL_ComposerView *openComposer(u32 account, int n, const QString &attachment)
{
    auto *view = new EMAIL_ComposerView();
    EMAIL_Folder *drafts = EMAIL_AccountManager::getAccountManager()->getAccountByID(account)->getFolderByType(EMAIL_FOLDER_DRAFTS);
    view->setMessage(account, drafts->getFolderID(), 0, nullptr);
    MSGCTR_UI_ViewMngrFn_GoToView(view);
    auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
    // The header fields are the composer's multi-line edits (a QLineEdit was looked for here, found
    // nothing and crashed the bench).
    auto *to = c->findChild<ZMultiLineEdit *>("to");
    auto *subject = c->findChild<ZMultiLineEdit *>("subject");
    if (!to || !subject)
        fail("the composer has no \"to\" or \"subject\" field");
    to->setText("bob@example.org");
    subject->setText(QString("Bench %1").arg(n));
    if (!c->addAttachment(attachment))
        fail("the attachment was refused");
    return view;
}

int maildirCount(const QString &maildir)
{
    return QDir(maildir + "/new").entryList(QDir::Files).size() + QDir(maildir + "/cur").entryList(QDir::Files).size();
}

void clearMaildir(const QString &maildir)
{
    for (const QString &sub : {QString("new"), QString("cur")})
        for (const QString &f : QDir(maildir + "/" + sub).entryList(QDir::Files))
            QFile::remove(maildir + "/" + sub + "/" + f);
}

// Wall time of the composer's 20 sends, from each Send until its composer closes on the job's end.
double composerRun(u32 account, const QStringList &attachments)
{
    double ms = 0;
    for (int i = 0; i < Messages; ++i) {
        EMAIL_ComposerView *view = openComposer(account, i, attachments[i]);
        auto *c = qobject_cast<EMAIL_Composer *>(view->getMyWidget());
        QElapsedTimer t;
        t.start();
        c->middleKey()->click();
        if (!waitFor([&] { return MSGCTR_UI_ViewMngr::obj()->top() != view; }, 180000))
            fail("send %d did not end within 3 minutes (the job was canceled or hangs)", i + 1);
        ms += double(t.nsecsElapsed()) / 1e6;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return ms;
}

// Wall time of msmtp sending the same assembled files, one process per message as a phone's
// sendmail would be called.
double msmtpRun(const QStringList &files, int port, bool tls, const QString &caFile)
{
    QElapsedTimer t;
    t.start();
    for (const QString &file : files) {
        QProcess p;
        p.setStandardInputFile(file);
        QStringList args{"--host=localhost", "--port=" + QString::number(port), "--from=me@example.org", "--auth=off"};
        if (tls)
            args << "--tls=on" << "--tls-starttls=off" << "--tls-trust-file=" + caFile;
        else
            args << "--tls=off";
        args << "bob@example.org";
        p.start("msmtp", args);
        if (!p.waitForFinished(600000) || p.exitCode() != 0)
            fail("msmtp failed: %s", p.readAllStandardError().constData());
    }
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int run()
{
    if (!SmtpPeer::canRun()) {
        std::printf("%s\n", SMTP_PEER_SKIP_LINE);
        return 0;
    }
    PeerDir dir;
    TestPki pki(dir);
    if (!pki.ok)
        fail("no test CA");
    qputenv("KELVO_TLS_CA_FILE", pki.caFile.toLocal8Bit());
    SmtpPeer smtp(dir, pki);
    if (!smtp.start())
        fail("OpenSMTPD did not start: %s", qPrintable(smtp.log()));
    for (int pid : smtp.pids())
        if (g_peerCount < 8)
            g_peerPids[g_peerCount++] = pid;
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGINT, SIGTERM})
        std::signal(sig, stopPeersAndDie);
    const QString maildir = dir.path() + "/smtpd/maildir";
    int result = 0;
    {
        TestSandbox sandbox;
        DB_Open(nullptr, DB_FLAG_MT);
        EMAIL_DirUtility::checkPath();
        EMAIL_DB_createTables();
        ZDataSessionManager::resetScript();
        EMAIL_installViewHandlers();
        const u32 plain = addSmtpAccount("Plain", smtp.plainPort, false);
        const u32 tls = addSmtpAccount("Tls", smtp.tlsPort, true);

        // Attachments of random bytes (base64 of them does not compress on any path).
        QStringList attachments, assembled;
        for (int i = 0; i < Messages; ++i) {
            QByteArray bytes(AttachmentSize, Qt::Uninitialized);
            QRandomGenerator gen(quint32(i + 1));
            gen.fillRange(reinterpret_cast<quint32 *>(bytes.data()), AttachmentSize / 4);
            attachments << dir.file(QString("attachment%1.bin").arg(i));
            QFile f(attachments.last());
            f.open(QIODevice::WriteOnly);
            f.write(bytes);
        }
        // The files msmtp sends: what the composer assembles for the same messages.
        for (int i = 0; i < Messages; ++i) {
            EMAIL_ComposerView *view = openComposer(plain, i, attachments[i]);
            assembled << dir.file(QString("message%1.eml").arg(i));
            if (qobject_cast<EMAIL_Composer *>(view->getMyWidget())->assemble(assembled.last()) != 0)
                fail("assembly failed");
            MSGCTR_UI_ViewMngr::obj()->remove(view);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        std::printf("%d messages of %d bytes each (assembled %lld bytes each) per run, %d rounds\n", Messages,
                    AttachmentSize, (long long)QFileInfo(assembled[0]).size(), rounds());

        QList<double> cPlain, mPlain, cTls, mTls;
        auto settle = [&] {
            // Every message must have arrived before the next run starts, so no delivery overlaps it.
            if (!waitFor([&] { return maildirCount(maildir) >= Messages; }, 600000))
                fail("only %d of %d messages were delivered", maildirCount(maildir), Messages);
            clearMaildir(maildir);
        };
        for (int r = 0; r < rounds(); ++r) {
            // Which program goes first alternates from round to round.
            const bool composerFirst = r % 2 == 0;
            for (int tlsRun = 0; tlsRun < 2; ++tlsRun) {
                for (int k = 0; k < 2; ++k) {
                    const bool composer = (k == 0) == composerFirst;
                    double ms;
                    if (composer)
                        ms = composerRun(tlsRun ? tls : plain, attachments);
                    else
                        ms = msmtpRun(assembled, tlsRun ? smtp.tlsPort : smtp.plainPort, tlsRun, pki.caFile);
                    settle();
                    (composer ? (tlsRun ? cTls : cPlain) : (tlsRun ? mTls : mPlain)) << ms;
                    std::printf("round %d %-5s %-8s %9.1f ms\n", r + 1, tlsRun ? "tls" : "plain", composer ? "composer" : "msmtp", ms);
                    std::fflush(stdout);
                }
            }
        }
        std::printf("median plain: composer %.1f ms, msmtp %.1f ms, ratio %.2f\n", median(cPlain), median(mPlain),
                    median(cPlain) / median(mPlain));
        std::printf("median tls:   composer %.1f ms, msmtp %.1f ms, ratio %.2f\n", median(cTls), median(mTls),
                    median(cTls) / median(mTls));
        EMAIL_ConCtlManager::releaseConnection();
        deleteProtocolClients();
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    return result;
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "mailviews_send_bench: %s\n", e.what());
        return 1;
    }
}
