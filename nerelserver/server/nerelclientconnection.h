/*
 * Stands between one browser's IPC calls, the network link and the requests bound for the fetch
 * agent. Browser operations come in through the RondelClientConnection overrides, while link
 * events are posted as messages and come back through HandleMessage. The server keeps these
 * objects in a list of its own, looks through Requests() for unfinished work and calls
 * IssueWaitingRequests on the connection whose turn it is. Request lists and states are shared
 * with the dispatcher thread, so they belong under Nerel_serverMutex.
 */
#pragma once
// One browser connection: admits up to three requests to the stack at a time, keeps the network
// link and the WSP session headers, and runs deferred work on its own message loop.
#include "cdbsettings.h"
#include "kelvolink.h"
#include "rondelclientconnection.h"
#include "rondelheaderlist.h"
#include "rondelutil.h"

#include <QObject>

#include <string>

class NerelUrlRequest;
class QSocketNotifier;

enum {
    MSG_CLEANUP = 2, MSG_RETRY_TIMER = 3, MSG_UNBLOCK = 4, MSG_NEXT_PARTIAL = 5, MSG_WATCH_SOCKET = 6,
    MSG_SESSION_FAILED = 7, MSG_ONGOING_ZERO = 8, MSG_LINK_RESULT = 9, MSG_LINK_DOWN = 10
};
enum { NEREL_ADMISSION_LIMIT = 3, NEREL_ERR_LINK = 4, NEREL_ERR_GATEWAY = 15, NEREL_ERR_OTHER = 127 };

// QObject has to stay the first base, as moc requires. The Link part therefore lies at another
// address than the object, and code walking a list of Links gets back here with static_cast, which
// adjusts the pointer.
class NerelRondelClientConnection : public QObject,
                                    public Link,
                                    public RondelClientConnection,
                                    public RondelClientConnectionListener,
                                    public KelvoNetworkLinkListener,
                                    public RondelMessageLoopCallback {
    Q_OBJECT
public:
    NerelRondelClientConnection();
    ~NerelRondelClientConnection() override;

    // Listener operations of the IPC library.
    void ConnectionReady() override;
    void LostConnection() override;
    void WatchSocket(int fd, bool read, bool write) override;
    void SetProxy(const char *address, uint16_t port, bool secondary) override;
    void SetNetworkLinkNames(const char *names, uint32_t idleSeconds) override;
    // Pushes do not travel over this connection: the whitelist is ignored and
    // CreatePushApplication gives null. They go to the push daemon through nerel_forwardPush.
    void SetPushWhitelist(int, const char *) override {}
    int SetSessionHeaders(const char *headers) override;
    void SetIntegerParameter(int id, int value) override;
    UrlRequest *CreateUrlRequest(const char *url, uint8_t method, const char *headers, const char *contentType,
                                 uint32_t bodyLength, int *result) override;
    PushApp *CreatePushApplication() override { return nullptr; }
    int GetWtlsCertificates(RondelCertEntry **list, int *count) override;

    // Link listener: both only post to the message loop.
    void NetworkLinkResult(bool success) override;
    void NetworkLinkDown() override;

    void HandleMessage(int id, void *target, int first, int second) override;
    void PostMessage(int id, void *target, int first, int second);
    RondelMessageLoop *MessageLoop() { return &m_loop; }

    void IssuePendingRequest();
    void RequestDone(NerelUrlRequest *req);
    void ChangeRequestCount(int delta);
    int16_t NextRequestId();
    NerelUrlRequest *GetUrlRequestById(int16_t reqId);
    void SetIdle(bool idle, NerelUrlRequest *req);
    // The server calls this with its mutex held. It passes the request given to RequestActivation
    // as except, and null when the turn changes for another reason.
    void IssueWaitingRequests(NerelUrlRequest *except);
    bool UpdateSessionHeaders(NerelUrlRequest *except);
    bool EnsureNetworkLink();
    bool SetUserAgent(const std::string &value);
    void ApplyInternetAccessProfile();

    // The server casts the Links found here to NerelUrlRequest, so nothing else may be put in the
    // list.
    Head &Requests() { return m_requests; }
    int OngoingCount() const { return m_ongoing; }
    int BrokennessLevel() const { return m_level; }
    bool SessionWorked() const { return m_sessionWorked; }
    void SetSessionWorked() { m_sessionWorked = true; }
    uint16_t PrimaryPort() const { return m_gateway.primaryPort; }
    // 9200 and 9202 are the registered WAP ports for connectionless WSP, plain and over WTLS. Port
    // 9201, WSP over WTP, gives false.
    bool ConnectionlessWsp() const { return m_gateway.primaryPort == 9200 || m_gateway.primaryPort == 9202; }
    const RondelHeaderList &SessionHeaders() const { return m_sessionHeaders; }
    int LinkState() const { return m_linkState; }

private slots:
    void rd();
    void wr();

protected:
    void timerEvent(QTimerEvent *e) override;

private:
    void BringUpNetworkLink();
    void NetworkLinkStatus(bool success);
    void OnNetworkLinkDown();
    void OnIdleTimeout();
    void ReleaseLink();
    bool NextLinkName();
    std::string CurrentLinkName() const;
    void ApplyBrokennessLevel();
    void SetDefaultSessionHeaders(bool set4, bool strip);
    void StripSessionHeaderParameters();
    void OnSessionFailed(int code);
    void FailAll(int code);

    Head m_requests;
    RondelMessageLoop m_loop;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    int m_ongoing = 0;
    int16_t m_nextId = 1;

    device_GatewayRecord m_gateway;
    std::u16string m_linkNames; // names, each 0-terminated, ended by an empty name
    bool m_hasLinkNames = false;
    // With the names "one" and "two" the offsets are 0 and 4, and the empty name that ends the
    // list is at 8.
    size_t m_currentLink = std::u16string::npos; // offset of the current name, npos for none
    int m_linkState = 0;
    uint32_t m_idleSeconds = 0;
    int m_idleTimer = 0;
    RondelHeaderList m_sessionHeaders;
    int m_level = 0;
    bool m_headersChanged = false;
    bool m_stepped = false;
    bool m_sessionWorked = false;
    bool m_dying = false;
};
