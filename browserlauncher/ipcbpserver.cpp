#include "ipcbpserver.h"

#include "app.h"
#include "browserprofile.h"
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

namespace {

void putU32(QByteArray &out, uint32_t v)
{
    out.append(reinterpret_cast<const char *>(&v), 4);
}

// The NUL-terminated text at `at` in the request data; false when no NUL ends it inside the data.
bool textAt(const QByteArray &data, int at, QByteArray &text, int *next = nullptr)
{
    const int end = at <= data.size() ? data.indexOf('\0', at) : -1;
    if (end < 0)
        return false;
    text = data.mid(at, end - at);
    if (next)
        *next = end + 1;
    return true;
}
}  // namespace

int IpcBpServer::ProfileRequest(uint32_t type, const QByteArray &data, IpcMessage *message)
{
    QByteArray name, other;
    int next = 0;
    switch (type) {
    case IPCBP_LIST_PROFILES: {
        QList<QByteArray> names;
        const int r = m_manager.GetProfileNames(names);
        if (r)
            return r;
        QByteArray reply;
        putU32(reply, 0);
        putU32(reply, uint32_t(names.size()));
        for (const QByteArray &n : names)
            reply += n + QByteArray(1, '\0');
        message->SetData_TakeOver(reply);
        return r;
    }
    case IPCBP_READ_PROFILE: {
        // A name without its NUL inside the request names no profile.
        if (!textAt(data, 0, name))
            return KBP_NOT_FOUND;
        TamsaBrowserProfile profile;
        const int r = m_manager.GetProfile(name, profile);
        if (r)
            return r;
        message->SetData_TakeOver(IpcBpUtils::SerializeProfileObj(profile, 4, 0));
        return r;
    }
    case IPCBP_WRITE_PROFILE: {
        if (data.size() < 4)
            return TAMSA_PROFILE_BAD_FORM;
        uint32_t overwrite;
        memcpy(&overwrite, data.constData(), 4);
        TamsaBrowserProfile profile;
        if (int r = IpcBpUtils::BuildProfileObj(data.mid(4), profile))
            return r;
        return m_manager.SaveProfile(profile, overwrite != 0);
    }
    case IPCBP_DELETE_PROFILE:
        return textAt(data, 0, name) ? m_manager.DeleteProfile(name) : int(KBP_NOT_FOUND);
    case IPCBP_RENAME_PROFILE:
        if (!textAt(data, 0, name, &next) || !textAt(data, next, other))
            return KBP_NOT_FOUND;
        return m_manager.RenameProfile(name, other);
    case IPCBP_READ_DEFAULT: {
        const int r = m_manager.GetDefaultProfileName(name);
        if (r)
            return r;
        QByteArray reply;
        putU32(reply, 0);
        reply += name + QByteArray(1, '\0');
        message->SetData_TakeOver(reply);
        return r;
    }
    case IPCBP_SET_DEFAULT:
        return textAt(data, 0, name) ? m_manager.SetDefaultProfile(name) : int(KBP_NOT_FOUND);
    default:
        return IPCBP_RESULT_UNKNOWN;
    }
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
        message->SetData_TakeOver(QByteArray(reinterpret_cast<const char *>(&code), 4));
    }
    if (SendResponse(message) < 0)
        delete message;
    IpcBp_log(5, "Sent response - result code: %d", result);
}
