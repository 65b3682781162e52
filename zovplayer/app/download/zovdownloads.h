#pragma once
// The transport of a package download: ZovSocket turns a TCP connection's activity and time-outs
// into the session's numbered events and its notifications into a signal; the link socket is a
// ZovSocket bound to the phone's packet data link and always connected to the carrier's WAP
// gateway, which serves as the HTTP proxy; ZovDownloads is a progress bar that owns one session;
// MTDownloads opens the data link, starts the session on it and ends every download with a
// message and back(int) for the download screen. All on the GUI thread.
#include "zovsession.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>

class QSocket;
struct in_addr;
class QSocketNotifier;
class QTimer;

class ZovSocket : public QObject {
    Q_OBJECT
public:
    enum Phase { PhaseNone = 0, PhaseConnect = 1, PhaseWrite = 2, PhaseRead = 3 };
    enum { ConnectTimeoutMs = 10000, IoTimeoutMs = 30000 };

    explicit ZovSocket(QObject *parent = nullptr);
    ~ZovSocket() override;

    // The table the session calls.
    ZovSessionSocket *table() { return &m_table; }
    virtual int socket();
    virtual int connectTo(ZovWChar *host, int room, int port);
    virtual void reset();
    int write(const uint8_t *data, int length);
    int read(uint8_t *buffer, int *count);
    void notify(int code, long p1, long p2);

signals:
    void scnotify(long event, long p1, long p2);
    void senotify(long code, long p1, long p2);
    void timeout(int phase);

protected slots:
    void read();
    void sent();
    void connected();
    void timeDone();
    void error(int socketError);
    void svClosed();

protected:
    // An event for the session, delivered from the event loop so the session is never re-entered.
    void post(long event);
    void readAvailable();
    // The other side closed the connection.
    virtual void peerClosed();

    QSocket *m_socket;
    QTimer *m_timer;
    uint8_t *m_target = nullptr;
    int *m_count = nullptr;
    int m_wanted = 0;
    int m_phase = PhaseNone;
    ZovWChar *m_host = nullptr;
    int m_hostRoom = 0;
    long m_expected = -1;
    bool m_timedOut = true;
    ZovSessionSocket m_table;
};

// The link socket: a raw TCP socket bound to the data link, connected to the gateway whatever
// host the session names.
class ZovLinkSocket : public ZovSocket {
public:
    ZovLinkSocket(int linkId, QObject *parent = nullptr);
    ~ZovLinkSocket() override;
    int socket() override;
    int connectTo(ZovWChar *host, int room, int port) override;
    void reset() override;

    // The gateway every request goes through: the player's setting, "10.0.0.172" port 80 unless set.
    static QString gatewayAddress();
    static int gatewayPort();

    // A gateway given by name is looked up again while the resolver answers "try again", at most
    // six times, three seconds apart (on the event loop, never sleeping).
    enum { ResolveAttempts = 6, ResolveRetryMs = 3000 };
    // The look-up: 0 with the address, EAI_AGAIN to try again, anything else when there is none.
    typedef int (*Resolver)(const char *name, in_addr *address);
    // Tests replace the system's look-up (null: the system's again).
    static void setResolver(Resolver resolver);

protected:
    void peerClosed() override;

private:
    void connectDone();
    // Looks the gateway up (attempt 1 to ResolveAttempts) and starts the connection: 0 when under
    // way, else the session event of the failure.
    int startConnect(int attempt);
    int m_linkId;
    int m_fd = -1;
    bool m_connected = false;
    QSocketNotifier *m_connecting = nullptr;
    QTimer *m_resolveRetry = nullptr;   // running while the next look-up waits
    int m_attempt = 0;
};

class ZovDownloads : public QProgressBar {
    Q_OBJECT
public:
    explicit ZovDownloads(QWidget *parent = nullptr);
    ~ZovDownloads() override;

    int startSession(ZovPackage *package);
    ZovDownloadSession *session() const { return m_session; }
    // The transport's current connection for the session.
    ZovSessionSocket *currentSocket();
    // The end of a download: 0 complete, -1 failed, -2 timed out, -3 no storage.
    virtual void finish(int result);

signals:
    void notify(long code, long p1, long p2);
    void downloaded();

protected slots:
    void recvNotify(long event, long p1, long p2);
    void evnhdl(long code, long p1, long p2);
    void timeDone(int phase);
    void bar(int done, int total);

protected:
    void setSocket(ZovSocket *socket, bool owned);
    void endSession();

    ZovSocket *m_socket = nullptr;
    ZovDownloadSession *m_session = nullptr;
    bool m_ownsSocket = false;
    ZovPackage *m_package = nullptr;
    ZovSessionTransport m_transport;
    bool m_ending = false;  // a time-out ends the session itself
};

class MTDownloads : public ZovDownloads {
    Q_OBJECT
public:
    enum { LinkTimeoutMs = 40000 };
    static MTDownloads *instance(QWidget *parent);
    static MTDownloads *existingInstance();
    ~MTDownloads() override;

    int start(ZovPackage *package);
    void finish(int result) override;
    QString profileName() const { return m_profile; }

signals:
    void back(int result);

protected slots:
    void recvAnswer();
    void timeDone();

private:
    explicit MTDownloads(QWidget *parent);
    void chooseProfile();
    void closeLink();
    void linkUp(int linkId);

    // The data link's event messages arrive on it.
    QSocket *m_linkEvents;
    int m_linkFd = -1;
    QTimer *m_linkTimer;
    QString m_profile;
    bool m_linkOpen = false;
    ZovLinkSocket *m_linkSocket = nullptr;
    int m_linkId = -1;
};
