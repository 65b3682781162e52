#include "testfiles.h"
#include "mailpeers.h"
#include "benchprocess.h"

#include "dirutility.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <grp.h>
#include <pwd.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
QString g_log;

bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(text) == text.size();
}

bool asRoot() { return geteuid() == 0; }

// The user the servers deliver mail as: "nobody" when the tests run as root, else the user
// running them, so the peers run unprivileged with no change of owner.
uid_t mailUid()
{
    if (!asRoot())
        return getuid();
    struct passwd *pw = getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}
gid_t mailGid()
{
    if (!asRoot())
        return getgid();
    struct passwd *pw = getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

void chownTree(const QString &path)
{
    if (asRoot())
        runShell(QString("chown -R %1:%2 '%3'").arg(mailUid()).arg(mailGid()).arg(path));
}

// Dovecot started by an ordinary user runs every one of its processes as that user: no
// chroot and no switch to its own accounts, both of which need root.
QString unprivilegedDovecot()
{
    if (asRoot())
        return QString();
    struct passwd *pw = getpwuid(getuid());
    struct group *gr = getgrgid(getgid());
    const QString user = QString::fromLocal8Bit(pw ? pw->pw_name : "nobody");
    const QString group = QString::fromLocal8Bit(gr ? gr->gr_name : "nogroup");
    return QString("default_internal_user = %1\ndefault_internal_group = %2\ndefault_login_user = %1\n"
                   "service imap-login {\n  chroot =\n}\nservice pop3-login {\n  chroot =\n}\n")
        .arg(user, group);
}
} // namespace

PeerDir::PeerDir()
{
    char tmpl[] = "/tmp/mailproto-XXXXXX";
    char *p = mkdtemp(tmpl);
    m_path = QString::fromLocal8Bit(p ? p : "/tmp/mailproto-failed");
    chmod(m_path.toLocal8Bit().constData(), 0755);
    g_log = m_path + "/commands.log";
}

PeerDir::~PeerDir()
{
    if (m_path.startsWith("/tmp/mailproto-") && !std::getenv("MAILPROTO_KEEP"))
        QDir(m_path).removeRecursively();
}

int runShell(const QString &command)
{
    QString line = "(" + command + ")";
    if (!g_log.isEmpty())
        line += " >>'" + g_log + "' 2>&1";
    int r = std::system(line.toLocal8Bit().constData());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

double getmailStartupMs()
{
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
        const BenchRun r = Bench_runProcess({"getmail", "--version"}, 0);
        if (r.status < 0)
            return -1;
        runs.push_back(r.seconds * 1000);
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

TestPki::TestPki(const PeerDir &dir)
{
    const QString d = dir.path() + "/pki";
    QDir().mkpath(d);
    caFile = d + "/ca.crt";
    serverCert = d + "/server.crt";
    serverKey = d + "/server.key";
    expiredCert = d + "/expired.crt";
    expiredKey = d + "/expired.key";
    wrongHostCert = d + "/wrong.crt";
    wrongHostKey = d + "/wrong.key";
    strangerCert = d + "/stranger.crt";
    strangerKey = d + "/stranger.key";
    writeText(d + "/localhost.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    writeText(d + "/wrong.ext", "subjectAltName=DNS:wrong.example.org\nbasicConstraints=CA:FALSE\n");
    // A minimal CA for "openssl ca", which can back-date a certificate's validity.
    writeText(d + "/ca.cnf", QString("[ca]\ndefault_ca=test\n[test]\ndir=%1\ndatabase=%1/index.txt\n"
                                     "new_certs_dir=%1\nserial=%1/serial\ndefault_md=sha256\npolicy=any\n"
                                     "copy_extensions=none\n[any]\ncommonName=supplied\n")
                                 .arg(d)
                                 .toLocal8Bit());
    QString sh = QString("cd '%1' && "
                         "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 30 "
                         "-subj '/CN=Mail Test CA' && "
                         "openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.crt -days 30 "
                         "-subj '/CN=Stranger CA' && "
                         "for n in server expired wrong stranger; do "
                         "  cn=localhost; [ $n = wrong ] && cn=wrong.example.org; "
                         "  openssl req -newkey rsa:2048 -nodes -keyout $n.key -out $n.csr -subj \"/CN=$cn\" || exit 1; "
                         "done && "
                         "openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out server.crt "
                         "-days 30 -extfile localhost.ext && "
                         "openssl x509 -req -in wrong.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out wrong.crt "
                         "-days 30 -extfile wrong.ext && "
                         "openssl x509 -req -in stranger.csr -CA other-ca.crt -CAkey other-ca.key -CAcreateserial "
                         "-out stranger.crt -days 30 -extfile localhost.ext && "
                         ": > index.txt && echo 1000 > serial && "
                         "openssl ca -batch -config ca.cnf -cert ca.crt -keyfile ca.key -in expired.csr "
                         "-out expired.crt -startdate 20200101000000Z -enddate 20200201000000Z "
                         "-extfile localhost.ext && "
                         "chmod 644 *.crt && chmod 600 *.key")
                     .arg(d);
    ok = runShell(sh) == 0 && QFile::exists(expiredCert);
}

// ---- Dovecot ----------------------------------------------------------------------------------

DovecotPeer::DovecotPeer(const PeerDir &dir, const TestPki &pki, const QList<User> &users,
                         const QString &extraConfig)
    : m_dir(dir), m_root(dir.path() + "/dovecot")
{
    QDir(m_root).removeRecursively();
    QDir().mkpath(m_root + "/run");
    QDir().mkpath(m_root + "/state");
    QDir().mkpath(m_root + "/mail");
    QByteArray passwd;
    for (const User &u : users) {
        passwd += QString("%1:{PLAIN}%2:%3:%4::%5/mail/%1\n")
                      .arg(u.name, u.password)
                      .arg(mailUid())
                      .arg(mailGid())
                      .arg(m_root)
                      .toUtf8();
        QDir().mkpath(maildir(u.name) + "/new");
        QDir().mkpath(maildir(u.name) + "/cur");
        QDir().mkpath(maildir(u.name) + "/tmp");
    }
    writeText(m_root + "/passwd", passwd);
    chownTree(m_root + "/mail");
    m_cert = pki.serverCert;
    m_key = pki.serverKey;
    m_extra = extraConfig;
    writeConfig();
}

bool DovecotPeer::setPassword(const QString &user, const QString &password)
{
    QFile in(m_root + "/passwd");
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    bool found = false;
    const QByteArray prefix = user.toUtf8() + ":{PLAIN}";
    for (QByteArray &line : lines) {
        if (!line.startsWith(prefix))
            continue;
        const int end = line.indexOf(':', prefix.size());
        line = prefix + password.toUtf8() + line.mid(end);
        found = true;
    }
    // Dovecot looks at its password file at most once a second and then by its time and size: a
    // login in the same second as the last one would still take the old password. The change is
    // made in the next second, so its time differs and every later login looks again.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (!waitFor([second] { return QDateTime::currentMSecsSinceEpoch() / 1000 > second; }, 5000))
        return false;
    const QString next = m_root + "/passwd.next";
    return found && writeText(next, lines.join('\n')) && ::rename(QFile::encodeName(next).constData(),
                                                                 QFile::encodeName(m_root + "/passwd").constData()) == 0;
}

// Picks four free ports and writes the configuration that listens on them.
void DovecotPeer::writeConfig()
{
    pop3Port = ServerProcess::freeLoopbackPort();
    do pop3sPort = ServerProcess::freeLoopbackPort(); while (pop3sPort == pop3Port);
    do imapPort = ServerProcess::freeLoopbackPort(); while (imapPort == pop3Port || imapPort == pop3sPort);
    do imapsPort = ServerProcess::freeLoopbackPort();
    while (imapsPort == pop3Port || imapsPort == pop3sPort || imapsPort == imapPort);

    QString conf = QString("base_dir = %1/run\nstate_dir = %1/state\nlog_path = %1/dovecot.log\n"
                           "protocols = imap pop3\nlisten = 127.0.0.1\nssl = yes\n"
                           "ssl_cert = <%2\nssl_key = <%3\nssl_min_protocol = TLSv1.2\n"
                           "disable_plaintext_auth = no\nauth_mechanisms = plain login\nfirst_valid_uid = 1\n"
                           "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN username_format=%u %1/passwd\n}\n"
                           "userdb {\n  driver = passwd-file\n  args = username_format=%u %1/passwd\n}\n"
                           "mail_location = maildir:~\n"
                           "service imap-login {\n  inet_listener imap {\n    port = %4\n  }\n"
                           "  inet_listener imaps {\n    port = %5\n    ssl = yes\n  }\n}\n"
                           "service pop3-login {\n  inet_listener pop3 {\n    port = %6\n  }\n"
                           "  inet_listener pop3s {\n    port = %7\n    ssl = yes\n  }\n}\n"
                           "service anvil {\n  chroot =\n}\n")
                       .arg(m_root, m_cert, m_key)
                       .arg(imapPort)
                       .arg(imapsPort)
                       .arg(pop3Port)
                       .arg(pop3sPort);
    writeText(m_root + "/dovecot.conf", (conf + unprivilegedDovecot() + m_extra + "\n").toUtf8());
}

DovecotPeer::~DovecotPeer() { stop(); }

bool DovecotPeer::start()
{
    // A port found free can be taken by another test's server before Dovecot binds it: then the
    // start is tried again on new ports (the tests read the ports only after the start).
    for (int attempt = 0;; ++attempt) {
        QFile::remove(m_root + "/dovecot.log");
        if (m_process.start("dovecot", {"-F", "-c", (m_root + "/dovecot.conf").toStdString()}, pop3Port, 15000,
                            (m_root + "/stdout.log").toStdString()))
            return waitForPort(pop3sPort, 5000) && waitForPort(imapPort, 5000) && waitForPort(imapsPort, 5000);
        m_process.stop();
        const QByteArray said = readFileBytes(m_root + "/dovecot.log") + readFileBytes(m_root + "/stdout.log");
        if (attempt == 4 || !said.contains("Address already in use"))
            return false;
        writeConfig();
    }
}

void DovecotPeer::stop() { m_process.stop(); }

QString DovecotPeer::maildir(const QString &user) const { return m_root + "/mail/" + user; }

bool DovecotPeer::deliver(const QString &user, const QByteArray &message, const QString &folder)
{
    QString base = maildir(user);
    if (!folder.isEmpty())
        base += "/." + folder;
    QDir().mkpath(base + "/new");
    QDir().mkpath(base + "/cur");
    QDir().mkpath(base + "/tmp");
    QString name = QString("%1/new/%2.M%3P%4.test").arg(base).arg(1600000000 + m_seq).arg(m_seq).arg(getpid());
    ++m_seq;
    bool ok = writeText(name, message);
    chownTree(maildir(user));
    return ok;
}

QList<QByteArray> DovecotPeer::messages(const QString &user, const QString &folder) const
{
    QString base = maildir(user);
    if (!folder.isEmpty())
        base += "/." + folder;
    QStringList files;
    for (const QString &sub : {QString("new"), QString("cur")})
        for (const QString &f : QDir(base + "/" + sub).entryList(QDir::Files))
            files << base + "/" + sub + "/" + f;
    files.sort();
    QList<QByteArray> out;
    for (const QString &f : files)
        out << readFileBytes(f);
    return out;
}

QString DovecotPeer::log() const
{
    // Dovecot's own log, what it printed before it had one, and why the start failed.
    return QString::fromUtf8(readFileBytes(m_root + "/dovecot.log") + readFileBytes(m_root + "/stdout.log")) +
           QString::fromStdString(m_process.failure());
}

// ---- OpenSMTPD --------------------------------------------------------------------------------

SmtpPeer::SmtpPeer(const PeerDir &dir, const TestPki &pki) : m_dir(dir), m_pki(pki), m_root(dir.path() + "/smtpd")
{
    QDir(m_root).removeRecursively();
    QDir().mkpath(m_root + "/maildir");
    chownTree(m_root + "/maildir");
    // smtpctl lives in /usr/sbin, which an ordinary user's PATH lacks.
    runShell(QString("h=$('%2' encrypt secret) && printf 'sender@example.org %s\\nsender %s\\n' \"$h\" \"$h\" "
                     "> '%1/creds' && chmod 640 '%1/creds'")
                 .arg(m_root, QString::fromStdString(ServerProcess::resolve("smtpctl"))));
    // Every recipient is delivered into the one maildir.
    writeText(m_root + "/recipients", "@ nobody\n");
}

// The ports are chosen only once the machine's one OpenSMTPD is ours: chosen before a long wait
// for another process's server, they could meanwhile be taken by that process's peers, whose
// listener would then answer the start-up probe in place of ours.
void SmtpPeer::choosePorts()
{
    plainPort = ServerProcess::freeLoopbackPort();
    do tlsPort = ServerProcess::freeLoopbackPort(); while (tlsPort == plainPort);
    do smtpsPort = ServerProcess::freeLoopbackPort(); while (smtpsPort == plainPort || smtpsPort == tlsPort);
    // A phone sends its whole Outbox in one session: allow more than the default 100 messages.
    QString conf = QString("smtp limit max-mails 5000\n"
                           "pki localhost cert \"%1\"\npki localhost key \"%2\"\n"
                           "table creds file:%3/creds\n"
                           "listen on 127.0.0.1 port %4\n"
                           "listen on 127.0.0.1 port %5 smtps pki localhost auth <creds>\n"
                           "table recipients file:%3/recipients\n"
                           "action \"local\" maildir \"%3/maildir\" user nobody virtual <recipients>\n"
                           "match from any for any action \"local\"\n"
                           "match auth from any for any action \"local\"\n")
                       .arg(m_pki.serverCert, m_pki.serverKey, m_root)
                       .arg(plainPort)
                       .arg(smtpsPort);
    writeText(m_root + "/smtpd.conf", conf.toUtf8());
}

SmtpPeer::~SmtpPeer() { stop(); }

bool SmtpPeer::canRun()
{
    // MAILTEST_WITHOUT_OPENSMTPD lets root take the path an ordinary user's run takes.
    return asRoot() && !std::getenv("MAILTEST_WITHOUT_OPENSMTPD") && ServerProcess::available("smtpd") &&
           ServerProcess::available("smtpctl");
}

// OpenSMTPD keeps one control socket for the whole machine, so two test processes cannot run it
// at once: each waits for the other's server to end.
static int lockSmtpd()
{
    const int fd = ::open("/var/run/opensmtpd-suite.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    QElapsedTimer t;
    t.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (t.elapsed() > 600000) {
            ::close(fd);
            return -1;
        }
        QThread::msleep(100);
    }
    return fd;
}

bool SmtpPeer::start()
{
    m_failure.clear();
    if (m_lock < 0)
        m_lock = lockSmtpd();
    if (m_lock < 0) {
        m_failure = "the machine's one OpenSMTPD stayed taken by another test program";
        return false;
    }
    choosePorts();
    if (!m_smtpd.start("smtpd", {"-d", "-f", (m_root + "/smtpd.conf").toStdString()}, plainPort, 15000,
                       (m_root + "/smtpd.log").toStdString()))
        return false;
    // OpenSMTPD 6.8 cannot complete a TLS handshake against OpenSSL 3 (its key process fails
    // with "EVP lib"); a TLS terminator in front of its plain listener carries the TLS tests.
    std::string listen = "OPENSSL-LISTEN:" + std::to_string(tlsPort) + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                         m_pki.serverCert.toStdString() + ",key=" + m_pki.serverKey.toStdString();
    std::string forward = "TCP:127.0.0.1:" + std::to_string(plainPort);
    return m_socat.start("socat", {listen, forward}, tlsPort, 10000, (m_root + "/socat.log").toStdString());
}

void SmtpPeer::stop()
{
    m_socat.stop();
    m_smtpd.stop();
    if (m_lock >= 0) {
        ::close(m_lock);
        m_lock = -1;
    }
}

QList<QByteArray> SmtpPeer::delivered() const
{
    QStringList files;
    for (const QString &sub : {QString("new"), QString("cur")})
        for (const QString &f : QDir(m_root + "/maildir/" + sub).entryList(QDir::Files))
            files << m_root + "/maildir/" + sub + "/" + f;
    files.sort();
    QList<QByteArray> out;
    for (const QString &f : files)
        out << readFileBytes(f);
    return out;
}

bool SmtpPeer::waitDelivered(int count, int timeoutMs) const
{
    return waitFor([&] { return delivered().size() >= count; }, timeoutMs);
}

QString SmtpPeer::log() const
{
    return QString::fromUtf8(readFileBytes(m_root + "/smtpd.log") + readFileBytes(m_root + "/socat.log")) +
           QString::fromStdString(m_smtpd.failure() + m_socat.failure()) + m_failure;
}

EMAIL_STRUCT_ACCOUNTINFO_S DovecotPeer::imapAccount(const QString &accountName) const
{
    EMAIL_STRUCT_ACCOUNTINFO_S a;
    EMAIL_ACCOUNT_initAccountInfo(a);
    EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, accountName);
    a.head.ReceiveServerType = EMAIL_SERVER_IMAP;
    a.body.composing.EmailAddress = "alice@example.org";
    a.body.base.NetworkProfile = "internet";
    a.body.imap.ReceiveServerName = "localhost";
    a.body.imap.ReceiveServerPort = imapsPort;
    a.body.imap.IsReceiveUseSSL = 1;
    a.body.imap.UserName = "alice";
    a.body.imap.Password = "secret";
    return a;
}
