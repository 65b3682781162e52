#pragma once
// The client of the platform's sync manager: AirSync requests of the mail client go to the sync
// manager library, loaded at run time, and its reports come back as typed signals. One client per
// AirSync command. DLCloseHandle unloads the library shortly after a client went.
#include "emailprototypes.h"

#include <QByteArray>
#include <QObject>

#include "qcstring.h"
typedef int AS_MGR_IPC_PROGRESS_T;
typedef int AS_MGR_IPC_RESP_T;

class AS_MGR_IPC_Client : public QObject {
    Q_OBJECT
public:
    explicit AS_MGR_IPC_Client(QObject *parent = nullptr, const char *name = nullptr);
    ~AS_MGR_IPC_Client() override;

    virtual void connectToLocalFile();
    bool isConnected() const { return m_initState == 0 && m_instance; }

    // Status of a request: 4 not connected, 9 the library refused or lacks the request, 3 the
    // library answered 4, else 0. The commands rely on the reports, not on this status.
    int sendAndReceive();
    int sendMessage(unsigned int messageId);
    int receiveFolder(unsigned int folderId);
    int fetchBody(unsigned int messageId, unsigned int folderId);
    int getAttachment(unsigned int messageId, unsigned int folderId, QCString name);
    int cancelSyncSession();
    int quitSyncApp() { return 0; }

    // Where the sync manager is loaded from: the phone's library folder, never a search path.
    static QString libraryPath();

signals:
    void connected();
    void progressUpdated(AS_MGR_IPC_PROGRESS_T kind, UINT32 done, UINT32 total);
    void syncStarted();
    void syncResult(AS_MGR_IPC_RESP_T result);
    void sentMailLUID(UINT32 luid);
    void emailRefreshFolder();
    void emailRefreshMessage();

public slots:
    void onReportToEmail(int type, int a, int b, int c);

private:
    void *symbol(const char *name) const;
    static int mapAnswer(int answer);
    int m_initState = -1;
    QObject *m_instance = nullptr;
};

class DLCloseHandle : public QObject {
    Q_OBJECT
public:
    static DLCloseHandle *instance();
    void *handle() const { return m_handle; }
    void setHandle(void *h) { m_handle = h; }
    int liveClients() const { return m_live; }

public slots:
    void onDlcloseTimer();

private:
    friend class AS_MGR_IPC_Client;
    void *m_handle = nullptr;
    int m_live = 0;   // clients constructed and not yet destroyed
    int m_loads = 0;  // loads not yet balanced by an unload
};
