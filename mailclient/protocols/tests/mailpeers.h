#pragma once
// Real mail servers for the protocol tests, started on loopback in a private folder: Dovecot for
// POP3 and IMAP (plain and TLS ports, a password file of test users, maildir storage), OpenSMTPD
// for SMTP delivering into a maildir, and a test CA with server certificates made by openssl.
#include "accountinfo.h"
#include "emailsslsocket.h"
#include "serverprocess.h"
#include "wait.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A private folder that the servers' unprivileged users may enter; removed on destruction.
class PeerDir {
public:
    PeerDir();
    ~PeerDir();
    QString path() const { return m_path; }
    QString file(const QString &name) const { return m_path + "/" + name; }

private:
    QString m_path;
};

// Runs a shell command; returns its exit status (output to the log file of the folder).
int runShell(const QString &command);

// getmail's own start-up in milliseconds ("getmail --version": the Python interpreter and getmail's
// modules), the median of five runs, for the benchmarks that set a receive against a whole getmail
// process; -1 when getmail does not run.
double getmailStartupMs();

// The test CA and the certificates the tests need, all made with the openssl command.
struct TestPki {
    explicit TestPki(const PeerDir &dir);
    bool ok = false;
    QString caFile;         // the trusted test CA
    QString serverCert, serverKey;   // CN and SAN localhost, 127.0.0.1
    QString expiredCert, expiredKey; // signed by the CA, validity over long ago
    QString wrongHostCert, wrongHostKey; // CN and SAN wrong.example.org
    QString strangerCert, strangerKey;   // localhost, signed by a CA nobody trusts
};

class DovecotPeer {
public:
    struct User {
        QString name;
        QString password;
    };
    DovecotPeer(const PeerDir &dir, const TestPki &pki, const QList<User> &users, const QString &extraConfig = QString());
    ~DovecotPeer();
    bool start();
    void stop();
    int pop3Port = 0, pop3sPort = 0, imapPort = 0, imapsPort = 0;
    // A store record of an IMAP mailbox of alice (password "secret") on this server over TLS,
    // named accountName, for the tests to add to the account manager.
    EMAIL_STRUCT_ACCOUNTINFO_S imapAccount(const QString &accountName) const;
    // Puts a message into a user's mailbox folder ("" is the Inbox) as new mail.
    bool deliver(const QString &user, const QByteArray &message, const QString &folder = QString());
    QString maildir(const QString &user) const;
    // Gives a user a new password; the running server takes it from its next login on.
    bool setPassword(const QString &user, const QString &password);
    // Messages of a folder (new and cur), by file name order.
    QList<QByteArray> messages(const QString &user, const QString &folder = QString()) const;
    QString log() const;

private:
    void writeConfig();
    const PeerDir &m_dir;
    QString m_root;
    QString m_cert, m_key, m_extra;
    ServerProcess m_process;
    int m_seq = 0;
};

// Said once by every test skipped for want of OpenSMTPD.
#define SMTP_PEER_SKIP_LINE "OpenSMTPD runs only as root: this test is skipped for an ordinary user"

class SmtpPeer {
public:
    SmtpPeer(const PeerDir &dir, const TestPki &pki);
    ~SmtpPeer();
    // OpenSMTPD refuses to start as anyone but root; the tests that need it are skipped then (and
    // where it is not installed).
    static bool canRun();
    // OpenSMTPD on a plain port; TLS in front of it by socat on tlsPort. With smtps also
    // OpenSMTPD's own TLS listener with authentication on smtpsPort.
    bool start();
    void stop();
    int plainPort = 0, tlsPort = 0, smtpsPort = 0;
    QList<QByteArray> delivered() const;
    // The process ids of OpenSMTPD and socat (for a crash handler that must not leave them running).
    QList<int> pids() const { return {m_smtpd.pid(), m_socat.pid()}; }
    // Waits until count messages are delivered.
    bool waitDelivered(int count, int timeoutMs = 20000) const;
    QString log() const;

private:
    void choosePorts();
    const PeerDir &m_dir;
    const TestPki &m_pki;
    QString m_root;
    ServerProcess m_smtpd;
    ServerProcess m_socat;
    int m_lock = -1;   // held while this server runs
    QString m_failure;
};

// Runs the Qt event loop until pred holds or the time is up; returns pred().
inline bool waitFor(const std::function<bool()> &pred, int timeoutMs = 20000) { return waitUntil(pred, timeoutMs, 2); }

// While alive, no host counts as the loopback: the test servers on 127.0.0.1 stand for servers
// away from the phone, to which a login must never go in clear.
struct TreatLoopbackAsRemote {
    TreatLoopbackAsRemote() { EMAIL_SSLSocket_Cal::setLoopbackRule([](const QString &) { return false; }); }
    ~TreatLoopbackAsRemote() { EMAIL_SSLSocket_Cal::setLoopbackRule(nullptr); }
    TreatLoopbackAsRemote(const TreatLoopbackAsRemote &) = delete;
    TreatLoopbackAsRemote &operator=(const TreatLoopbackAsRemote &) = delete;
};
