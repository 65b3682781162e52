#pragma once
// The browser's profile socket: IpcBpServer listens, IpcBpConnection serves one browser
// connection. Requests start with a 32-bit type: 100 starts the browser in the background, 101 the
// stack server, 102 and 103 pass data to the browser; the rest are profile operations.
#include "ipcasync.h"
#include "kelvobpmanager.h"

#include <QObject>

class App;
class QSocketNotifier;

enum {
    IPCBP_RESULT_OK = 0,
    IPCBP_RESULT_UNKNOWN = 127,
    IPCBP_LIST_PROFILES = 1,
    IPCBP_READ_PROFILE = 2,
    IPCBP_WRITE_PROFILE = 3,
    IPCBP_DELETE_PROFILE = 4,
    IPCBP_RENAME_PROFILE = 5,
    IPCBP_READ_DEFAULT = 6,
    IPCBP_SET_DEFAULT = 7,
    IPCBP_LAUNCH_TAMSA = 100,
    IPCBP_LAUNCH_NERELSERVER = 101,
    IPCBP_SET_BOOKMARK = 102,
    IPCBP_PRODUCT_SPECIFIC = 103
};

class IpcBpServer : public QObject, public IpcAsyncServer {
    Q_OBJECT
public:
    explicit IpcBpServer(App *app);
    ~IpcBpServer() override;

    App *app() const { return m_app; }
    // A profile operation (types 1 to 7); result code, reply data left on message when it has any.
    int ProfileRequest(uint32_t type, const QByteArray &data, IpcMessage *message);

protected:
    void WatchSocket(int fd, int mode) override;
    IpcAsyncConnection *CreateConnection(int fd) override;

private slots:
    void rd();

private:
    QSocketNotifier *m_notifier = nullptr;
    App *m_app; // not owned
    KelvoBpManager m_manager;
};

class IpcBpConnection : public QObject, public IpcAsyncConnection {
    Q_OBJECT
public:
    IpcBpConnection(int fd, IpcBpServer *server);
    ~IpcBpConnection() override;

protected:
    void WatchSocket(int fd, int mode) override;
    void HandleRequest(IpcMessage *message) override;
    void ConnectionLost() override;

private slots:
    void rd();
    void wr();

private:
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    IpcBpServer *m_server; // not owned
};
