#include "ipcbpserver.h"

#include "app.h"
#include "launcherlog.h"

#include <QSocketNotifier>

#include <string.h>

IpcBpServer::IpcBpServer(App *app) : m_app(app) {}

IpcBpServer::~IpcBpServer()
{
    delete m_notifier;
}

void IpcBpServer::WatchSocket(int fd, int mode)
{
    delete m_notifier;
    m_notifier = nullptr;
    if (mode & IPC_WATCH_READ) {
        m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(m_notifier, &QSocketNotifier::activated, this, &IpcBpServer::rd);
    }
}

IpcAsyncConnection *IpcBpServer::CreateConnection(int fd)
{
    return new IpcBpConnection(fd, this);
}

void IpcBpServer::rd()
{
    HandleAccept(IPC_WATCH_READ);
}

int IpcBpServer::ProfileRequest(uint32_t, const QByteArray &, IpcMessage *)
{
    return IPCBP_RESULT_UNKNOWN;
}

IpcBpConnection::IpcBpConnection(int fd, IpcBpServer *server)
    : QObject(server), IpcAsyncConnection(fd), m_server(server)
{
    IpcBp_log(5, "new connection. socket: %d", fd);
}

IpcBpConnection::~IpcBpConnection()
{
    delete m_read;
    delete m_write;
    IpcBp_log(5, "lost connection");
}

void IpcBpConnection::WatchSocket(int fd, int mode)
{
    delete m_read;
    delete m_write;
    m_read = m_write = nullptr;
    if (mode & IPC_WATCH_READ) {
        m_read = new QSocketNotifier(fd, QSocketNotifier::Read);
        connect(m_read, &QSocketNotifier::activated, this, &IpcBpConnection::rd);
    }
    if (mode & IPC_WATCH_WRITE) {
        m_write = new QSocketNotifier(fd, QSocketNotifier::Write);
        connect(m_write, &QSocketNotifier::activated, this, &IpcBpConnection::wr);
    }
}

void IpcBpConnection::rd()
{
    HandleEvent(IPC_WATCH_READ);
}

void IpcBpConnection::wr()
{
    HandleEvent(IPC_WATCH_WRITE);
}

void IpcBpConnection::ConnectionLost()
{
    // Called from within a notifier's slot: the notifiers must outlive this call.
    if (m_read)
        m_read->setEnabled(false);
    if (m_write)
        m_write->setEnabled(false);
    deleteLater();
}

void IpcBpConnection::HandleRequest(IpcMessage *message)
{
    QByteArray payload = message->StealData();
    int result = IPCBP_RESULT_UNKNOWN;
    if (payload.size() >= 4) {
        uint32_t type;
        memcpy(&type, payload.constData(), 4);
        QByteArray data = payload.mid(4);
        IpcBp_log(5, "Received request - msgtype:%d", int(type));
        App *app = m_server->app();
        switch (type) {
        case IPCBP_LAUNCH_TAMSA:
            app->LaunchTamsa(false);
            delete message;
            return;
        case IPCBP_LAUNCH_NERELSERVER:
            app->LaunchNerelserver();
            delete message;
            return;
        case IPCBP_SET_BOOKMARK:
            app->EnqueueTamsaCopMessage("SET_BOOKMARK", data);
            delete message;
            return;
        case IPCBP_PRODUCT_SPECIFIC:
            app->EnqueueTamsaCopMessage("PRODUCT_SPECIFIC", data);
            delete message;
            return;
        default:
            result = m_server->ProfileRequest(type, data, message);
            break;
        }
    } else {
        IpcBp_log(1, "refused request: a payload of %d bytes holds no type", payload.size());
    }
    if (message->Data().isEmpty()) {
        uint32_t code = uint32_t(result);
        message->SetData(QByteArray(reinterpret_cast<const char *>(&code), 4));
    }
    SendResponse(message);
    IpcBp_log(5, "Sent response - result code: %d", result);
}
