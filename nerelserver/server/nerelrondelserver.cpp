/*
 * Accepts browser connections and gives one of them at a time the turn to issue requests to the
 * stack. The active connection keeps its turn until it is removed, gives way in AllowDeactivation,
 * or has no unfinished request left when RequestActivation is called. PrepareNextConnection then
 * takes the first connection in list order that has work. These methods call each other with the
 * server mutex held, which works because it is recursive. The idle timer runs while there are no
 * connections and ends in sigIdleShutdown.
 */
#include "nerelrondelserver.h"

#include "fetchagent.h"
#include "nerelclientconnection.h"
#include "nerelurlrequest.h"
#include "stackfeatures.h"

#include <QSocketNotifier>
#include <QTimerEvent>

#include <atomic>
#include <stdarg.h>
#include <stdio.h>

namespace {
NerelRondelServer *g_instance = nullptr;
// The constructor resets this to 0. The destructor takes -1 to mean that there is nothing to
// deregister, and leaves -1 behind.
std::atomic<int> g_userId{0};
std::atomic<bool> g_registrationAnswered{false};
const char kUserName[] = "tamsa";
} // namespace

Mutex &Nerel_serverMutex()
{
    static Mutex *m = new Mutex; // used by the dispatcher thread until the process ends
    return *m;
}

int16_t Nerel_stackUserId()
{
    return (int16_t)g_userId.load();
}

void Nerel_setStackUserId(int16_t id)
{
    g_userId = id;
}

bool Nerel_stackRegistrationAnswered()
{
    return g_registrationAnswered.load();
}

void Nerel_setStackRegistrationAnswered(bool answered)
{
    g_registrationAnswered = answered;
}

void Nerel_log(const char *format, ...)
{
    va_list ap;
    va_start(ap, format);
    Rondel_LogV(5, "NerelRondelServer: ", true, format, ap);
    va_end(ap);
}

NerelRondelServer *NerelRondelServer::Instance()
{
    return g_instance;
}

NerelRondelServer::NerelRondelServer(KelvoNetworkLinkManager *links, KelvoWapStackAdapter *adapter)
    : m_links(links), m_adapter(adapter)
{
    Nerel_log("Register with Fetch Agent");
    // Both values are reset before registering, because the answer may come in on the dispatcher
    // thread at once and a later reset would wipe it out.
    Nerel_setStackUserId(0);
    Nerel_setStackRegistrationAnswered(false);
    if (!wapFA_register(kUserName, NerelUrlRequest::Callbacks()))
        Nerel_log("Failed to register with fetch agent");
    g_instance = this;
    // The countdown starts here too, so a server that no browser ever connects to shuts down after
    // 5000 ms.
    m_idleTimer = startTimer(NEREL_IDLE_SHUTDOWN_MS);
}

NerelRondelServer::~NerelRondelServer()
{
    {
        // The lock covers this block alone. It is released before wapFA_deregister, so a callback
        // waiting for the mutex on the dispatcher thread can go on.
        MutexLocker lock(Nerel_serverMutex());
        m_connections.Clear();
        m_active = nullptr;
    }
    g_instance = nullptr;
    if (Nerel_stackUserId() != -1) {
        wapFA_deregister(kUserName, Nerel_stackUserId());
        Nerel_setStackUserId(-1);
    }
    delete m_notifier;
    Nerel_log("going down");
}

int NerelRondelServer::Listen(const char *path)
{
    Nerel_log("starting");
    int fd = Initialize(path);
    if (fd == -1) {
        Nerel_log("Failed to create listening socket");
    } else {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(m_notifier, &QSocketNotifier::activated, this, &NerelRondelServer::rd);
    }
    device_Post_FlexNumber(FLEX_SERVER_WORD);
    return fd;
}

void NerelRondelServer::rd()
{
    ReadReady();
}

RondelClientConnection *NerelRondelServer::NewConnection()
{
    auto *conn = new NerelRondelClientConnection;
    Nerel_log("New client connection object %p", static_cast<void *>(conn));
    {
        MutexLocker lock(Nerel_serverMutex());
        conn->Into(&m_connections);
        // The first connection becomes active before it has a request; later ones wait for their
        // turn.
        if (!m_active)
            m_active = conn;
    }
    ++m_count;
    Nerel_log("New connection to NerelServer registered");
    Nerel_log("There are now %u connections to the NerelServer", m_count);
    if (m_idleTimer) {
        killTimer(m_idleTimer);
        m_idleTimer = 0;
    }
    return conn;
}

// Going from two connections to one starts no timer; going from one to none starts the 5000 ms
// countdown. The pointer is compared but not dereferenced, so conn may already be partly
// destroyed.
void NerelRondelServer::ConnectionRemoved(NerelRondelClientConnection *conn)
{
    MutexLocker lock(Nerel_serverMutex());
    --m_count;
    Nerel_log("Connection to NerelServer removed");
    Nerel_log("There are now %u connections to the NerelServer", m_count);
    if (m_count == 0) {
        m_idleTimer = startTimer(NEREL_IDLE_SHUTDOWN_MS);
        Nerel_log("NerelServer will shut down in %u seconds", (unsigned)(NEREL_IDLE_SHUTDOWN_MS / 1000));
    }
    if (conn == m_active) {
        // Cleared first, because PrepareNextConnection leaves m_active as it was when no
        // connection has work, and it would then still point to the removed one.
        m_active = nullptr;
        PrepareNextConnection(nullptr);
    }
}

void NerelRondelServer::timerEvent(QTimerEvent *e)
{
    if (e->timerId() != m_idleTimer)
        return;
    Nerel_log("Shutting down Rondel Server");
    // Qt timers repeat until killed, so without this the signal would be emitted again every five
    // seconds.
    killTimer(m_idleTimer);
    m_idleTimer = 0;
    emit sigIdleShutdown();
}

// Waiting and running requests count alike: whatever is not REQ_FINISHED makes the connection
// active. A null connection has none.
bool NerelRondelServer::HasActiveRequests(NerelRondelClientConnection *conn) const
{
    if (!conn)
        return false;
    MutexLocker lock(Nerel_serverMutex());
    for (Link *l = conn->Requests().First(); l; l = l->Suc())
        if (static_cast<NerelUrlRequest *>(l)->State() != REQ_FINISHED)
            return true;
    return false;
}

void NerelRondelServer::PrepareNextConnection(NerelUrlRequest *except)
{
    Nerel_log("PrepareNextConnection");
    MutexLocker lock(Nerel_serverMutex());
    for (Link *l = m_connections.First(); l; l = l->Suc()) {
        auto *c = static_cast<NerelRondelClientConnection *>(l);
        if (HasActiveRequests(c)) {
            // Set before the requests are issued, so that a lookup by id made meanwhile already
            // goes to this connection.
            m_active = c;
            c->IssueWaitingRequests(except);
            return;
        }
    }
}

void NerelRondelServer::AllowDeactivation(NerelRondelClientConnection *conn)
{
    Nerel_log("AllowDeactivation");
    MutexLocker lock(Nerel_serverMutex());
    bool other = false;
    for (Link *l = m_connections.First(); l && !other; l = l->Suc())
        if (l != conn && HasActiveRequests(static_cast<NerelRondelClientConnection *>(l)))
            other = true;
    // With no work elsewhere the connection stays active, even if its own requests are finished.
    if (!other)
        return;
    m_active = nullptr;
    if (m_connections.HasLink(conn))
        conn->Into(&m_connections);
    PrepareNextConnection(nullptr);
}

// While the active connection has an unfinished request its turn is not taken away, and req has to
// wait. Otherwise the turn is free and goes to the first connection with work, which need not be
// the one that req belongs to.
void NerelRondelServer::RequestActivation(NerelUrlRequest *req)
{
    Nerel_log("RequestActivation");
    MutexLocker lock(Nerel_serverMutex());
    if (m_active && HasActiveRequests(m_active))
        return;
    if (m_active && m_connections.HasLink(m_active))
        m_active->Into(&m_connections);
    m_active = nullptr;
    PrepareNextConnection(req);
}

void NerelRondelServer::IssueAfterRegistration()
{
    MutexLocker lock(Nerel_serverMutex());
    if (m_active && m_connections.HasLink(m_active))
        m_active->IssueWaitingRequests(nullptr);
    else
        PrepareNextConnection(nullptr);
}

// The lock ends on return, so a caller that goes on using the request must hold the mutex itself.
NerelUrlRequest *NerelRondelServer::GetUrlRequestById(int16_t reqId)
{
    MutexLocker lock(Nerel_serverMutex());
    return m_active ? m_active->GetUrlRequestById(reqId) : nullptr;
}
