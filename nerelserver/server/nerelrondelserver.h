#pragma once
// The stack server's side of the browser IPC: listens for the browser, keeps its connections,
// registers with the fetch agent and decides which connection issues requests to the stack now.
#include "kelvolink.h"
#include "rondelserver.h"
#include "rondelutil.h"

#include <QObject>

#include <stdint.h>

class NerelRondelClientConnection;
class NerelUrlRequest;
class QSocketNotifier;

// The one recursive mutex over connection lists, request lists and states, the active connection
// and the stack user id; the fetch agent's callbacks take it on the dispatcher thread.
Mutex &Nerel_serverMutex();
int16_t Nerel_stackUserId();
void Nerel_setStackUserId(int16_t id);
// Whether the fetch agent has answered the registration: until then requests are not issued, as
// the stack would take them for user 0 and the flow control that follows for the real user.
bool Nerel_stackRegistrationAnswered();
void Nerel_setStackRegistrationAnswered(bool answered);
// Server-class log lines ("NerelRondelServer: " at level 5).
void Nerel_log(const char *format, ...) __attribute__((format(printf, 1, 2)));

enum { NEREL_IDLE_SHUTDOWN_MS = 5000 };

class NerelRondelServer : public QObject, public RondelServer {
    Q_OBJECT
public:
    NerelRondelServer(KelvoNetworkLinkManager *links, KelvoWapStackAdapter *adapter);
    ~NerelRondelServer() override;

    static NerelRondelServer *Instance();

    int Listen(const char *path);
    void ConnectionRemoved(NerelRondelClientConnection *conn);
    NerelUrlRequest *GetUrlRequestById(int16_t reqId);

    void PrepareNextConnection(NerelUrlRequest *except);
    void AllowDeactivation(NerelRondelClientConnection *conn);
    void RequestActivation(NerelUrlRequest *req);
    // On the server thread once the fetch agent answered the registration: the requests that
    // came in meanwhile are issued.
    void IssueAfterRegistration();
    bool HasActiveRequests(NerelRondelClientConnection *conn) const;

    NerelRondelClientConnection *ActiveConnection() const { return m_active; }
    KelvoNetworkLinkManager *LinkManager() const { return m_links; }
    KelvoWapStackAdapter *Adapter() const { return m_adapter; }
    unsigned ConnectionCount() const { return m_count; }
    bool IdleTimerRunning() const { return m_idleTimer != 0; }
    Head &Connections() { return m_connections; }

signals:
    // The idle-shutdown timer ran out: the process should quit.
    void sigIdleShutdown();

public slots:
    void rd();

protected:
    RondelClientConnection *NewConnection() override;
    void timerEvent(QTimerEvent *e) override;

private:
    Head m_connections;
    NerelRondelClientConnection *m_active = nullptr;
    KelvoNetworkLinkManager *m_links;
    KelvoWapStackAdapter *m_adapter;
    unsigned m_count = 0;
    int m_idleTimer = 0;
    QSocketNotifier *m_notifier = nullptr;
};
