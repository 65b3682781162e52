#pragma once
// The push daemon's IPC server on "/tmp/rondel-push": the browser registers push applications by
// application id and sets the whitelist; the WAP stack hands over the pushes it received from its
// gateway. Same-user peers only (the IPC library checks them); everything on the launcher's thread.
#include "rondelclientconnection.h"
#include "rondelserver.h"
#include "wsppush.h"

#include <QObject>

class QSocketNotifier;

class PushRondelServer : public QObject, public RondelServer {
    Q_OBJECT
public:
    PushRondelServer();
    ~PushRondelServer() override;
    // Listens on the phone path "/tmp/rondel-push"; false when no socket could be made.
    bool Start();
    // While held no new connection is accepted.
    void SetAccepting(bool on);

protected:
    RondelClientConnection *NewConnection() override;

private slots:
    void rd();

private:
    QSocketNotifier *m_notifier = nullptr;
};

class PushRondelClientConnection : public QObject,
                                   public RondelClientConnection,
                                   public RondelClientConnectionListener {
    Q_OBJECT
public:
    PushRondelClientConnection();
    ~PushRondelClientConnection() override;

    void ConnectionReady() override {}
    void LostConnection() override;
    void WatchSocket(int fd, bool read, bool write) override;
    void SetProxy(const char *, uint16_t, bool) override {}
    void SetNetworkLinkNames(const char *, uint32_t) override {}
    void SetPushWhitelist(int type, const char *addresses) override;
    int SetSessionHeaders(const char *) override { return 14; }
    void SetIntegerParameter(int, int) override {}
    UrlRequest *CreateUrlRequest(const char *, uint8_t, const char *, const char *, uint32_t, int *result) override
    {
        *result = 14; // this server fetches nothing
        return nullptr;
    }
    PushApp *CreatePushApplication() override;
    void DeliverPush(const char *pdu, size_t length, const char *sender) override;
    int GetWtlsCertificates(RondelCertEntry **, int *) override { return 14; }

private slots:
    void rd();
    void wr();

private:
    QSocketNotifier *m_rn = nullptr, *m_wn = nullptr;
};

// The browser's push application: registered with the push handler for every content type under
// its application id; pushes go to the browser over its connection.
class BrowserPushApp : public PushApp, public RondelClientConnection::PushApp {
public:
    explicit BrowserPushApp(RondelClientConnection *connection) : m_connection(connection) {}
    bool HandlePush(WspPushMessage &message) override;
    int Register(const char *applicationId) override;
    void Release() override;

private:
    RondelClientConnection *m_connection;
};
