// Receiving N generated messages (about 150 KB each) from Dovecot POP3 into an empty mail store
// (and, with MAILPROTO_BENCH_PREFILL, into one already holding that many messages), plain and
// over TLS, against getmail delivering the same mailbox to a maildir. Reports wall time and the
// peak resident memory of the receiving process. MAILPROTO_BENCH_COUNT sets N (default 200).
#include "accountfile.h"
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emaildatalink.h"
#include "emailpop3cmds.h"
#include "emailregistry.h"
#include "kelvodb.h"
#include "mailpeers.h"
#include "sandbox.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int messageCount() { return qEnvironmentVariableIsSet("MAILPROTO_BENCH_COUNT") ? qEnvironmentVariableIntValue("MAILPROTO_BENCH_COUNT") : 200; }

QByteArray bigMessage(int n)
{
    QByteArray payload(110 * 1024, char('A' + n % 26));
    for (int i = 0; i < payload.size(); i += 97)
        payload[i] = char('0' + (i / 97 + n) % 10);
    return "From: bench@example.org\r\nTo: alice@example.org\r\nSubject: bench " + QByteArray::number(n) +
           "\r\nMessage-ID: <bench" + QByteArray::number(n) + "@example.org>\r\nMIME-Version: 1.0\r\n"
           "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           payload.toBase64() + "\r\n";
}

struct Fixture {
    PeerDir dir;
    TestPki pki{dir};
    std::unique_ptr<DovecotPeer> dovecot;
    void fill()
    {
        dovecot.reset(); // the old server stops before its folder is made anew
        dovecot.reset(new DovecotPeer(dir, pki, {{"alice", "secret"}}));
        for (int i = 0; i < messageCount(); ++i)
            dovecot->deliver("alice", bigMessage(i));
        dovecot->start();
    }
};

long maxRssKb()
{
    struct rusage r;
    getrusage(RUSAGE_SELF, &r);
    return r.ru_maxrss;
}

void receiveIntoStore(benchmark::State &state, bool tls, bool prefill, bool deleteOnServer = false)
{
    qputenv("KELVO_TLS_CA_FILE", QByteArray());
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        qputenv("KELVO_TLS_CA_FILE", f.pki.caFile.toLocal8Bit());
        f.fill();
        TestSandbox sandbox;
        DB_Open(nullptr, DB_FLAG_MT);
        EMAIL_DirUtility::checkPath();
        EMAIL_DB_createTables();
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Bench");
        a.body.base.NetworkProfile = "internet";
        a.body.base.AutoRetrieveAttach = 1;
        a.body.composing.EmailAddress = "alice";
        a.body.pop3.ReceiveServerName = "localhost";
        a.body.pop3.ReceiveServerPort = tls ? f.dovecot->pop3sPort : f.dovecot->pop3Port;
        a.body.pop3.IsReceiveUseSSL = tls ? 1 : 0;
        a.body.pop3.Password = "secret";
        a.body.pop3.IsKeptOnServer = deleteOnServer ? 0 : 1;
        auto *mgr = EMAIL_AccountManager::getAccountManager();
        mgr->addAccountRecord(a);
        mgr->addAccount(a);
        if (prefill) {
            // The store already holds as many messages: receive them once, then again anew.
            auto *cmd = new EMAIL_POPRcvMsgCmd(a.head.id, 0, false);
            bool end = false;
            QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { end = true; });
            cmd->exec();
            waitFor([&] { return end; }, 3600000);
            // A recreated mailbox has a new UIDVALIDITY, so its UIDs are all new to the store.
            f.dovecot->stop();
            QThread::sleep(1);
            f.fill();
            EMAIL_AccountInfoFileAccess file;
            unsigned port = tls ? f.dovecot->pop3sPort : f.dovecot->pop3Port;
            file.maniReceiveServerPort(a.head.id, EMAIL_AccountInfoFileAccess::MANI_SET, port);
            file.flush();
        }
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        auto *cmd = new EMAIL_POPRcvMsgCmd(a.head.id, 0, false);
        bool end = false;
        QObject::connect(cmd, &EMAIL_Command::jobFinished, [&] { end = true; });
        cmd->exec();
        waitFor([&] { return end; }, 3600000);
        state.PauseTiming();
        state.counters["messages"] = messageCount();
        state.counters["peak_rss_MB"] = double(maxRssKb()) / 1024.0;
        EMAIL_ConCtlManager::releaseConnection();
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
        state.ResumeTiming();
    }
}

// getmail's start-up, measured once: the in-process receive has none, so the fair figure is getmail
// less it.
double startupMs()
{
    static const double ms = std::max(0.0, getmailStartupMs());
    return ms;
}

void getmail(benchmark::State &state, bool tls, bool deleteOnServer = false)
{
    const double startup = startupMs();
    double whole = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Fixture f;
        f.fill();
        QString out = f.dir.file("getmail-out");
        QDir().mkpath(out + "/new");
        QDir().mkpath(out + "/cur");
        QDir().mkpath(out + "/tmp");
        // getmail will not deliver as root: it writes the maildir as the unprivileged user.
        runShell("chown -R nobody '" + out + "'");
        QString rc = f.dir.file("getmailrc");
        QFile file(rc);
        file.open(QIODevice::WriteOnly);
        file.write(QString("[retriever]\ntype = %1\nserver = localhost\nport = %2\nusername = alice\npassword = secret\n%3"
                           "[destination]\ntype = Maildir\npath = %4/\nuser = nobody\n[options]\nread_all = true\ndelete = %5\n"
                           "verbose = 0\n")
                       .arg(tls ? "SimplePOP3SSLRetriever" : "SimplePOP3Retriever")
                       .arg(tls ? f.dovecot->pop3sPort : f.dovecot->pop3Port)
                       .arg(tls ? "ca_certs = " + f.pki.caFile + "\n" : QString())
                       .arg(out)
                       .arg(deleteOnServer ? "true" : "false")
                       .toUtf8());
        file.close();
        QElapsedTimer run;
        run.start();
        state.ResumeTiming();
        // A process started from this one carries this one's peak memory over its exec (the
        // kernel keeps the old address space's high-water mark), whatever it uses itself: GNU
        // time, small itself, starts getmail and reports getmail's own peak.
        const QByteArray peakFile = f.dir.file("getmail-peak").toLocal8Bit();
        QByteArray a1 = ("--rcfile=" + rc).toLocal8Bit(), a2 = ("--getmaildir=" + f.dir.path()).toLocal8Bit();
        char *args[] = {const_cast<char *>("/usr/bin/time"), const_cast<char *>("-f"), const_cast<char *>("%M"),
                        const_cast<char *>("-o"), const_cast<char *>(peakFile.constData()),
                        const_cast<char *>("getmail"), a1.data(), a2.data(), nullptr};
        pid_t pid = -1;
        posix_spawn(&pid, "/usr/bin/time", nullptr, nullptr, args, environ);
        int status = 0;
        waitpid(pid, &status, 0);
        state.PauseTiming();
        whole += double(run.nsecsElapsed()) / 1e6;
        state.counters["messages"] = double(QDir(out + "/new").entryList(QDir::Files).size());
        QFile peak(QString::fromLocal8Bit(peakFile));
        const double peakKb = peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().split('\n').last().toDouble() : 0;
        state.counters["peak_rss_MB"] = peakKb / 1024.0;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("getmail failed");
            break;
        }
        state.ResumeTiming();
    }
    // The time above is the whole process, as before; compare the receive with this one.
    state.counters["startup_ms"] = startup;
    state.counters["less_startup_ms"] = whole / double(state.iterations()) - startup;
}

} // namespace

BENCHMARK_CAPTURE(receiveIntoStore, plain_empty, false, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(receiveIntoStore, tls_empty, true, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(receiveIntoStore, tls_prefilled, true, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(getmail, plain, false)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(getmail, tls, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Deleting on the server: both sides make each message durable before the server lets it go
// (the store syncs its files, folders and database once per receive; getmail syncs each file).
BENCHMARK_CAPTURE(receiveIntoStore, plain_delete, false, false, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(getmail, plain_delete, false, true)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    deleteProtocolClients();
    return 0;
}
