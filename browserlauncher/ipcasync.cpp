#include "ipcasync.h"

#include "launcherlog.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

IpcAsyncServer::IpcAsyncServer() : m_allowedUid(::geteuid()) {}

IpcAsyncServer::~IpcAsyncServer()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

int IpcAsyncServer::Listen(const char *path)
{
    if (m_socket >= 0)
        return -1;
    ::unlink(path);
    sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strncpy(addr.sun_path, path, sizeof addr.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // Only this user may connect: the folder is private and the socket itself closed to others.
    mode_t old = ::umask(0077);
    bool ok = ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 && ::listen(fd, 8) == 0;
    ::umask(old);
    if (!ok) {
        ::close(fd);
        return -1;
    }
    m_socket = fd;
    WatchSocket(fd, IPC_WATCH_READ);
    return 0;
}

void IpcAsyncServer::HandleAccept(int mode)
{
    if (mode != IPC_WATCH_READ || m_socket < 0)
        return;
    int fd = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0)
        return;
    ucred cred;
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        IpcBp_log(1, "refused connection: the peer's credentials cannot be read");
        ::close(fd);
        return;
    }
    if (cred.uid != m_allowedUid) {
        IpcBp_log(1, "refused connection from uid %d (pid %d): not this user", int(cred.uid), int(cred.pid));
        ::close(fd);
        return;
    }
    IpcAsyncConnection *c = CreateConnection(fd);
    if (c && c->Start() < 0)
        delete c;
}

IpcAsyncConnection::~IpcAsyncConnection()
{
    while (Link *l = m_sendQueue.First())
        delete static_cast<IpcMessage *>(l);
    if (m_socket >= 0)
        ::close(m_socket);
    delete m_sending;
    delete m_receiving;
}

int IpcAsyncConnection::Start()
{
    WatchSocket(m_socket, IPC_WATCH_READ);
    return 0;
}

void IpcAsyncConnection::HandleEvent(int mode)
{
    if (mode & IPC_WATCH_READ)
        HandleReadReady();
    else if (mode & IPC_WATCH_WRITE)
        HandleWriteReady();
}

void IpcAsyncConnection::fail()
{
    if (m_socket >= 0) {
        ::close(m_socket);
        m_socket = -1;
    }
    ConnectionLost();
}

void IpcAsyncConnection::HandleReadReady()
{
    if (m_socket < 0)
        return;
    ssize_t got;
    if (m_received < IPC_HEADER)
        got = ::recv(m_socket, reinterpret_cast<char *>(m_header) + m_received, size_t(IPC_HEADER - m_received), 0);
    else
        got = ::recv(m_socket, m_payload.data() + (m_received - IPC_HEADER),
                     size_t(uint64_t(m_header[0]) + IPC_HEADER - m_received), 0);
    if (got < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;
        fail();
        return;
    }
    if (got == 0) {
        fail();
        return;
    }
    m_received += uint64_t(got);
    if (m_received < IPC_HEADER)
        return;
    if (!m_receiving) {
        // The header is complete: the payload's room is made once, and only for a sane length.
        if (m_header[0] > IPC_MAX_PAYLOAD) {
            IpcBp_log(1, "dropped connection: a request announces %u bytes", unsigned(m_header[0]));
            fail();
            return;
        }
        m_receiving = new IpcMessage(m_header[1]);
        m_payload = QByteArray(int(m_header[0]), '\0');
    }
    if (m_received == uint64_t(m_header[0]) + IPC_HEADER) {
        IpcMessage *request = m_receiving;
        m_receiving = nullptr;
        m_received = 0;
        request->SetData_TakeOver(m_payload);
        m_payload.clear();
        IpcBp_log(10, "IpcAsyncConnection::HandleReadReady() received request: %d bytes", request->Data().size());
        HandleRequest(request);
    }
}

int IpcAsyncConnection::SendResponse(IpcMessage *message)
{
    IpcBp_log(10, "IpcAsyncConnection::SendResponse(): %d bytes", message->Data().size());
    const int taken = message->TakeOverData();
    if (taken < 0)
        return taken;
    if (m_sending) {
        message->Into(&m_sendQueue);
    } else {
        m_sending = message;
        m_sent = 0;
        WatchSocket(m_socket, IPC_WATCH_READ | IPC_WATCH_WRITE);
    }
    return 0;
}

void IpcAsyncConnection::HandleWriteReady()
{
    if (m_socket < 0)
        return;
    if (!m_sending) {
        WatchSocket(m_socket, IPC_WATCH_READ);
        return;
    }
    const QByteArray &data = m_sending->Data();
    ssize_t put;
    if (m_sent < IPC_HEADER) {
        m_sendHeader[0] = uint32_t(data.size());
        m_sendHeader[1] = m_sending->Tag();
        put = ::send(m_socket, reinterpret_cast<const char *>(m_sendHeader) + m_sent, size_t(IPC_HEADER - m_sent),
                     MSG_NOSIGNAL);
    } else {
        put = ::send(m_socket, data.constData() + (m_sent - IPC_HEADER), size_t(uint64_t(data.size()) + IPC_HEADER - m_sent),
                     MSG_NOSIGNAL);
    }
    if (put < 0) {
        if (errno == EAGAIN || errno == EINTR)
            return;
        fail();
        return;
    }
    m_sent += uint64_t(put);
    if (m_sent == uint64_t(data.size()) + IPC_HEADER) {
        m_sent = 0;
        delete m_sending;
        m_sending = static_cast<IpcMessage *>(m_sendQueue.First());
        if (m_sending)
            m_sending->Out();
        else
            WatchSocket(m_socket, IPC_WATCH_READ);
    }
}
