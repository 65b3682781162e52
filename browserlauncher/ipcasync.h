#pragma once
// The profile socket's transport: a listening UNIX socket and its connections, which read
// length-prefixed requests and write replies without ever blocking the launcher's one thread.
// Frame, both ways: 32-bit payload length N, 32-bit tag (a reply carries its request's), payload.
#include "rondelutil.h"

#include <QByteArray>
#include <stdint.h>
#include <utility>

// One request or reply: its tag and the payload it owns.
class IpcMessage : public Link {
public:
    explicit IpcMessage(uint32_t tag) : m_tag(tag) {}
    uint32_t Tag() const { return m_tag; }
    // The message owns the payload from here on.
    void SetData_TakeOver(QByteArray data) { m_data = std::move(data); }
    // Makes the payload the message's own copy before it is queued; negative when it cannot be had.
    int TakeOverData()
    {
        m_data.detach();
        return m_data.isDetached() || m_data.isNull() ? 0 : -1;
    }
    QByteArray StealData()
    {
        QByteArray d = m_data;
        m_data.clear();
        return d;
    }
    const QByteArray &Data() const { return m_data; }

private:
    uint32_t m_tag;
    QByteArray m_data;
};

enum {
    IPC_WATCH_READ = 1,
    IPC_WATCH_WRITE = 2,
    // A profile is a few short texts; a larger announced payload is a broken or hostile peer.
    IPC_MAX_PAYLOAD = 64 * 1024,
    IPC_HEADER = 8
};

class IpcAsyncConnection;

class IpcAsyncServer {
public:
    IpcAsyncServer();
    virtual ~IpcAsyncServer();
    IpcAsyncServer(const IpcAsyncServer &) = delete;
    IpcAsyncServer &operator=(const IpcAsyncServer &) = delete;

    // 0 when listening on path; -1 on failure or when already listening. The socket is made 0600.
    int Listen(const char *path);
    // Accepts one connection (mode IPC_WATCH_READ). A peer running as another user is refused.
    void HandleAccept(int mode);
    // The user whose programs may connect: this process's own, changed only by tests.
    void SetAllowedUid(unsigned uid) { m_allowedUid = uid; }

protected:
    virtual void WatchSocket(int fd, int mode) = 0;
    virtual IpcAsyncConnection *CreateConnection(int fd) = 0;
    int m_socket = -1;
    unsigned m_allowedUid;
};

class IpcAsyncConnection {
public:
    explicit IpcAsyncConnection(int fd) : m_socket(fd) {}
    virtual ~IpcAsyncConnection();
    IpcAsyncConnection(const IpcAsyncConnection &) = delete;
    IpcAsyncConnection &operator=(const IpcAsyncConnection &) = delete;

    int Start();
    void HandleEvent(int mode);
    // Queues a reply; the connection owns it from now on.
    int SendResponse(IpcMessage *message);

protected:
    virtual void WatchSocket(int fd, int mode) = 0;
    virtual void HandleRequest(IpcMessage *message) = 0;
    // The connection is over; the derived class deletes it (and must touch nothing after).
    virtual void ConnectionLost() = 0;

private:
    void HandleReadReady();
    void HandleWriteReady();
    void fail();

    int m_socket;
    Head m_sendQueue;                   // of IpcMessage, oldest first
    IpcMessage *m_receiving = nullptr;
    IpcMessage *m_sending = nullptr;
    uint32_t m_header[2] = {0, 0};      // length, tag of the request being received
    QByteArray m_payload;               // of the request being received
    uint64_t m_received = 0;            // bytes of the current request so far, header included
    uint64_t m_sent = 0;                // bytes of the current reply so far, header included
    uint32_t m_sendHeader[2] = {0, 0};
};
