#include "emailasmgrclient.h"

#include "phonepath.h"

#include <QFile>
#include <QTimer>

#include <cstdio>
#include <dlfcn.h>

#define AS_LOG(...)                                                                                            \
    do {                                                                                                       \
        std::fprintf(stderr, "{1} %s:%d ", __FILE__, __LINE__);                                              \
        std::fprintf(stderr, __VA_ARGS__);                                                                     \
        std::fputc('\n', stderr);                                                                              \
    } while (0)

namespace {
typedef int (*InitFn)(int, const QString &);
typedef QObject *(*InstanceFn)();
typedef int (*NoArgFn)();
typedef int (*OneArgFn)(UINT32);
typedef int (*TwoArgFn)(UINT32, UINT32);
typedef int (*AttFn)(UINT32, UINT32, QCString);
typedef void (*DeInitFn)();

const char *loaderError()
{
    const char *e = dlerror();
    return e ? e : "unknown";
}
} // namespace

DLCloseHandle *DLCloseHandle::instance()
{
    static DLCloseHandle h;
    return &h;
}

void DLCloseHandle::onDlcloseTimer()
{
    if (!m_handle)
        return;
    if (m_live > 0) {
        // A client made since still uses the sync manager: only this client's load is let go.
        if (m_loads > 1) {
            dlclose(m_handle);
            --m_loads;
        }
        return;
    }
    auto deinit = reinterpret_cast<DeInitFn>(dlsym(m_handle, "AS_DeInitSync"));
    if (!deinit) {
        AS_LOG("get symbol failed - %s", loaderError());
        return;
    }
    deinit();
    // Every load of the finished clients is let go together.
    while (m_loads > 0) {
        if (dlclose(m_handle) != 0) {
            AS_LOG("dlclose failed - %s", loaderError());
            return;
        }
        --m_loads;
    }
    m_handle = nullptr;
}

QString AS_MGR_IPC_Client::libraryPath() { return Plat_fixedPath("/usr/lib/libkelvoasmanager.so"); }

AS_MGR_IPC_Client::AS_MGR_IPC_Client(QObject *parent, const char *name) : QObject(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    DLCloseHandle *dl = DLCloseHandle::instance();
    ++dl->m_live;
    void *h = dlopen(QFile::encodeName(libraryPath()).constData(), RTLD_NOW);
    if (!h) {
        AS_LOG("load asmanager lib failed!");
        return;
    }
    if (dl->m_handle && dl->m_handle != h) {
        // Another file took the library's place: the old one stays loaded until its clients went.
        AS_LOG("sync manager library changed while loaded");
    }
    dl->m_handle = h;
    ++dl->m_loads;
    auto init = reinterpret_cast<InitFn>(dlsym(h, "AS_InitSync"));
    auto getInstance = reinterpret_cast<InstanceFn>(dlsym(h, "AS_GetInstance"));
    if (!init || !getInstance) {
        AS_LOG("get symbol failed - %s", loaderError());
        return;
    }
    m_initState = init(3, QString());
    if (m_initState != 0)
        return;
    m_instance = getInstance();
    if (m_instance)
        connect(m_instance, SIGNAL(sig_report_to_email(int, int, int, int)), this,
                SLOT(onReportToEmail(int, int, int, int)));
}

AS_MGR_IPC_Client::~AS_MGR_IPC_Client()
{
    DLCloseHandle *dl = DLCloseHandle::instance();
    --dl->m_live;
    QTimer::singleShot(100, dl, &DLCloseHandle::onDlcloseTimer);
}

void AS_MGR_IPC_Client::connectToLocalFile() { emit connected(); }

void *AS_MGR_IPC_Client::symbol(const char *name) const
{
    void *h = DLCloseHandle::instance()->handle();
    void *f = h ? dlsym(h, name) : nullptr;
    if (!f)
        AS_LOG("get symbol failed - %s", loaderError());
    return f;
}

int AS_MGR_IPC_Client::mapAnswer(int answer)
{
    if (answer == 3 || answer == 5)
        return 9;
    if (answer == 4)
        return 3;
    return 0;
}

int AS_MGR_IPC_Client::sendAndReceive()
{
    if (!isConnected())
        return 4;
    auto f = reinterpret_cast<NoArgFn>(symbol("AS_IpcSendReceive"));
    return mapAnswer(f ? f() : 5);
}

int AS_MGR_IPC_Client::sendMessage(unsigned int messageId)
{
    if (!isConnected())
        return 4;
    auto f = reinterpret_cast<OneArgFn>(symbol("AS_IpcSendMail"));
    return mapAnswer(f ? f(messageId) : 5);
}

int AS_MGR_IPC_Client::receiveFolder(unsigned int folderId)
{
    if (!isConnected())
        return 4;
    auto f = reinterpret_cast<OneArgFn>(symbol("AS_IpcSyncFolder"));
    return mapAnswer(f ? f(folderId) : 5);
}

int AS_MGR_IPC_Client::fetchBody(unsigned int messageId, unsigned int folderId)
{
    if (!isConnected())
        return 4;
    auto f = reinterpret_cast<TwoArgFn>(symbol("AS_IpcFetch"));
    return mapAnswer(f ? f(messageId, folderId) : 5);
}

int AS_MGR_IPC_Client::getAttachment(unsigned int messageId, unsigned int folderId, QCString name)
{
    if (!isConnected())
        return 4;
    auto f = reinterpret_cast<AttFn>(symbol("AS_IpcGetAttachment"));
    return mapAnswer(f ? f(messageId, folderId, name) : 5);
}

int AS_MGR_IPC_Client::cancelSyncSession()
{
    if (!isConnected())
        return 4;
    if (auto f = reinterpret_cast<NoArgFn>(symbol("AS_IpcCancelSync")))
        f();
    return 0;
}

void AS_MGR_IPC_Client::onReportToEmail(int type, int a, int b, int c)
{
    if (type == 1) {
        emit progressUpdated(a, UINT32(b), UINT32(c));
    } else if (type == 2) {
        emit syncStarted();
    } else if ((type >= 3 && type <= 10) || type == 15) {
        if (b != 0)
            emit emailRefreshFolder();
        else if (a != 0)
            emit emailRefreshMessage();
        emit syncResult(type);
    } else if (type == 12) {
        emit sentMailLUID(UINT32(b));
    }
}
