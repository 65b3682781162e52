/*
 * Serves push clients over a local socket, with Qt socket notifiers feeding the server and each
 * connection. Activity on a descriptor goes through the rd() and wr() slots into ReadReady() and
 * WriteReady() of the IPC base classes. A push the push handler gives to
 * BrowserPushApp::HandlePush() goes out over that application's connection, while one arriving
 * through DeliverPush() goes into the daemon. Connections live on the heap, delete themselves when
 * lost, and are tracked in a file-level set so that the server's destructor can end the rest.
 */
#include "pushrondelserver.h"

#include "launcherlog.h"
#include "phonepath.h"
#include "pushdaemon.h"

#include <QSocketNotifier>

#include <set>

namespace {
// Connections still open when the daemon stops end with it, so nothing outlives the process's
// push handler.
std::set<PushRondelClientConnection *> g_connections;
}

PushRondelServer::PushRondelServer() {}

PushRondelServer::~PushRondelServer()
{
    delete m_notifier;
    // Each delete runs the connection's destructor, which erases its entry from the set. The loop
    // therefore takes begin() afresh every time; an iterator kept across the delete would be
    // invalid.
    while (!g_connections.empty())
        delete *g_connections.begin();
}

bool PushRondelServer::Start()
{
    PushRondel_log(5, "starting");
    const int fd = Initialize(Plat_fixedPath(std::string("/tmp/rondel-push")).c_str());
    if (fd < 0) {
        PushRondel_log(5, "Failed to create listening socket");
        return false;
    }
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    connect(m_notifier, &QSocketNotifier::activated, this, &PushRondelServer::rd);
    return true;
}

void PushRondelServer::SetAccepting(bool on)
{
    // Without a notifier, before Start() has succeeded, the call does nothing and is not
    // remembered: Start() creates its notifier enabled.
    if (m_notifier)
        m_notifier->setEnabled(on);
}

RondelClientConnection *PushRondelServer::NewConnection()
{
    return new PushRondelClientConnection; // owns itself from here on
}

void PushRondelServer::rd()
{
    ReadReady();
}

PushRondelClientConnection::PushRondelClientConnection() : RondelClientConnection(this)
{
    g_connections.insert(this);
}

PushRondelClientConnection::~PushRondelClientConnection()
{
    g_connections.erase(this);
    delete m_rn;
    delete m_wn;
}

void PushRondelClientConnection::LostConnection()
{
    PushRondel_log(5, "connection lost");
    // The object is gone after this line, so callers up the stack must not touch its members once
    // this returns.
    delete this;
}

void PushRondelClientConnection::WatchSocket(int fd, bool read, bool write)
{
    // A notifier is bound to one descriptor for life, so a new fd needs a new notifier, while the
    // same fd only has its flags switched below.
    if (!m_rn || m_rn->socket() != fd) {
        delete m_rn;
        m_rn = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(m_rn, &QSocketNotifier::activated, this, &PushRondelClientConnection::rd);
    }
    if (!m_wn || m_wn->socket() != fd) {
        delete m_wn;
        m_wn = new QSocketNotifier(fd, QSocketNotifier::Write);
        connect(m_wn, &QSocketNotifier::activated, this, &PushRondelClientConnection::wr);
    }
    m_rn->setEnabled(read);
    // A socket is writable nearly all the time, so a write notifier left enabled with nothing to
    // send would keep waking the event loop.
    m_wn->setEnabled(write);
}

void PushRondelClientConnection::rd()
{
    ReadReady(); // may delete this
}

void PushRondelClientConnection::wr()
{
    WriteReady();
}

void PushRondelClientConnection::SetPushWhitelist(int type, const char *addresses)
{
    ::SetPushWhitelist(type, addresses);
}

RondelClientConnection::PushApp *PushRondelClientConnection::CreatePushApplication()
{
    PushRondel_log(5, "CreatePushApplication()");
    return new BrowserPushApp(this);
}

void PushRondelClientConnection::DeliverPush(const char *pdu, size_t length, const char *sender)
{
    PushRondel_log(5, "Push of %zu bytes from %s handed over by the WAP stack", length, sender);
    // QByteArray copies the bytes here, so the caller's buffer need only last for this call.
    PushDaemon_stackPush(QByteArray(pdu, int(length)));
}

int BrowserPushApp::Register(const char *applicationId)
{
    PushHandler *handler = PushHandler::Current();
    if (!handler)
        return 9;
    PushAppElm *e = handler->FindPushAppElm(ByteString("*"), ByteString(applicationId));
    // An entry that exists but has no application attached does not block the registration; only a
    // live one makes the id taken.
    if (e && e->app)
        return 10;
    if (!handler->RegisterPushApp(ByteString("*"), ByteString(applicationId), this))
        return 127;
    m_connection->SendPushAppStatusCode(this, 0);
    return 0;
}

void BrowserPushApp::Release()
{
    // Unregistering comes before the delete, so the handler is not left with a pointer to a dead
    // application.
    if (PushHandler *handler = PushHandler::Current())
        handler->UnregisterPushApp(this);
    delete this;
}

bool BrowserPushApp::HandlePush(WspPushMessage &message)
{
    const QByteArray smsc = message.MetaValue("SMSC").Data().trimmed();
    const QByteArray orig = message.MetaValue("ORIGADDR").Data().trimmed();
    QByteArray headers;
    // Every line gets its own newline, the last one too: "A: 1" and "B: 2" become "A: 1\nB: 2\n".
    for (const ByteString &line : message.HeaderLines())
        headers += line.Data() + '\n';
    const ByteBuffer body = message.Body();
    // An empty body is sent as a null pointer with length 0.
    m_connection->SendPushMessageReceived(this, headers.constData(), body.Length() ? body.Data().constData() : nullptr,
                                          body.Length(), smsc.constData(), orig.constData());
    return true;
}
