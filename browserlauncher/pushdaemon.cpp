#include "pushdaemon.h"

#include "launcherfiles.h"
#include "launcherlog.h"
#include "privatedir.h"
#include "pushrondelserver.h"
#include "qcopchannel.h"
#include "tapi.h"
#include "tapi_sms.h"
#include "wmlpushapp.h"

#include <QFile>
#include <QSocketNotifier>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

QObject *(*PushDaemon_testHooks)() = nullptr;

namespace {
const char *const kInternalTypes[] = {"application/vnd.wap.sic", "application/vnd.wap.slc",
                                      "application/vnd.wap.coc", "text/vnd.wap.si",
                                      "text/vnd.wap.sl",         "text/vnd.wap.co"};
enum { WDP_PORT_WAP_PUSH = 2948, TAPI_READ_BUFFER = 208, TAPI_MAX_MESSAGE = 100000 };

struct Daemon {
    KelvoPushSettingsAdapter *adapter = nullptr;
    PushHandler *handler = nullptr;
    WmlPushApplication *wml = nullptr;
    KelvoSWPHandler *swp = nullptr;
    PushRondelServer *server = nullptr;
    QCopChannel *slChannel = nullptr;
    QObject *hooks = nullptr;
} g_daemon;

// Every entry of the push box whose name is longer than four characters, as full paths.
std::vector<QByteArray> pushBoxEntries(const QByteArray &dir, bool *opened)
{
    std::vector<QByteArray> out;
    DIR *d = ::opendir(dir.constData());
    if (opened)
        *opened = d != nullptr;
    if (!d)
        return out;
    const QByteArray base = dir.endsWith('/') ? dir : dir + '/';
    while (dirent *e = ::readdir(d)) {
        if (strlen(e->d_name) > 4)
            out.push_back(QByteArray(base).append(e->d_name));
    }
    ::closedir(d);
    return out;
}
}  // namespace

ByteString KelvoPushSettingsAdapter::Whitelist() const
{
    QFile f(QFile::decodeName(WhitelistPath()));
    if (!f.open(QIODevice::ReadOnly))
        return ByteString("*");
    return ByteString(f.readAll());
}

void KelvoPushSettingsAdapter::SetWhitelist(const ByteString &text)
{
    if (!Launcher_writeNewFile(WhitelistPath(), text.Data()))
        PushDaemon_log(1, "Could not store the whitelist");
}

QByteArray KelvoPushSettingsAdapter::WhitelistPath()
{
    return Launcher_privateDir() + "/pushwhitelist";
}

KelvoSWPHandler::KelvoSWPHandler(const ByteString &pushBoxDir, WapStackProductAdapter *adapter)
    : SwpHandler(pushBoxDir), m_adapter(adapter)
{
}

KelvoSWPHandler::~KelvoSWPHandler()
{
    Whitelist().ChangeActiveWhitelist(ByteStringList());
    TAPI_CLIENT_Fini();
}

int KelvoSWPHandler::StartTapi()
{
    const int types[] = {TAPI_MSG_PUSH_SMS};
    const int fd = TAPI_CLIENT_Init(types, 1);
    if (fd == 0 || fd == -1) {
        PushDaemon_log(5, "TAPI_CLIENT_Init unexpectedly returned %d", fd);
        return -1;
    }
    m_tapi = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KelvoSWPHandler::rd);
    Redeliver();
    int code = TAPI_SMS_RegisterPortNumber(WDP_PORT_WAP_PUSH, 0);
    if (code != 0) {
        PushDaemon_log(5, "TAPI_SMS_RegisterPortNumber() failed - code %d", code);
        return -1;
    }
    code = TAPI_SMS_RegisterKeyWord("//SCK", 5, 0);
    if (code != 0) {
        PushDaemon_log(5, "TAPI_SMS_RegisterKeyWord() failed - code %d", code);
        return -1;
    }
    ByteString text = m_adapter ? m_adapter->Whitelist() : ByteString("*");
    if (text.Length() == 0)
        text = ByteString("*");
    Whitelist().ChangeActiveWhitelist(ByteStringList::Split(text, ByteString(" "), -1, false));
    PushDaemon_log(5, "Active whitelist: %s", Whitelist().Text().CStr());
    return 0;
}

void KelvoSWPHandler::SetWhitelist(const ByteStringList &entries)
{
    Whitelist().ChangeActiveWhitelist(entries);
    PushDaemon_log(5, "Active whitelist: %s", Whitelist().Text().CStr());
    if (m_adapter)
        m_adapter->SetWhitelist(Whitelist().Text());
}

void KelvoSWPHandler::StackPush(const QByteArray &pdu)
{
    bool opened = false;
    if (pushBoxBytes(&opened) > kMaxPushBoxBytes) {
        PushDaemon_log(5, "Push box full: the push is refused and the box emptied");
        emptyPushBox();
        return;
    }
    HandleStackPush(pdu);
}

void KelvoSWPHandler::ack(bool stored)
{
    const int code = TAPI_SMS_AckRecvSmStoreInMe(m_sequence, stored ? 1 : 0);
    if (code != 0)
        PushDaemon_log(5, "TAPI_SMS_AckRecvSmStoreInMe() failed - code %d", code);
}

void KelvoSWPHandler::OnSmsStored(bool stored)
{
    SwpHandler::OnSmsStored(stored);
    if (m_sequence == 0)
        return;
    PushDaemon_log(5, "Push SMS %ssaved - seq number:%u", stored ? "" : "not ", m_sequence);
    ack(stored);
}

qint64 KelvoSWPHandler::pushBoxBytes(bool *opened) const
{
    qint64 total = 0;
    for (const QByteArray &path : pushBoxEntries(m_dir.Data(), opened)) {
        struct stat st;
        if (::lstat(path.constData(), &st) == 0)
            total += st.st_size;
    }
    return total;
}

void KelvoSWPHandler::emptyPushBox() const
{
    bool opened = false;
    for (const QByteArray &path : pushBoxEntries(m_dir.Data(), &opened))
        ::unlink(path.constData());
    if (!opened)
        printf("WAP Push Handler: FATAL ERROR: Unable to open pushbox (2) = %s\n", m_dir.CStr());
}

void KelvoSWPHandler::rd()
{
    std::vector<unsigned char> buf(TAPI_READ_BUFFER);
    uint16_t size = TAPI_READ_BUFFER;
    int r = TAPI_CLIENT_ReadMessage(m_tapi, buf.data(), &size);
    PushDaemon_log(5, "TAPI_CLIENT_ReadMessage returned %d - size:%d", r, int(size));
    if (r < 1 || r > TAPI_MAX_MESSAGE)
        return;
    if (r != TAPI_READ_BUFFER) {
        size = uint16_t(r);
        if (r > TAPI_READ_BUFFER) {
            PushDaemon_log(5, "Increase buffer size to %d", r);
            buf.assign(size_t(r), 0);
        }
        const int again = TAPI_CLIENT_ReadMessage(m_tapi, buf.data(), &size);
        PushDaemon_log(5, "Second call to TAPI_CLIENT_ReadMessage returned %d - size:%d", again, int(size));
        if (uint16_t(again) != uint16_t(r) || again < 0)
            return;
    }
    const int type = buf[0] | buf[1] << 8;
    if (type != TAPI_MSG_PUSH_SMS) {
        PushDaemon_log(5, "Unknown message type from TAPI: %d", type);
        return;
    }
    const unsigned char *record = nullptr;
    if (size_t(r) < 4 + sizeof record)
        return;
    memcpy(&record, buf.data() + 4, sizeof record);
    if (!record)
        return;
    memcpy(&m_sequence, record, 4);
    const int t = record[4], n = record[5];
    PushDaemon_log(5, "Sequence number:%u, tpduLength:%d", m_sequence, t);
    bool opened = false;
    const qint64 boxBytes = pushBoxBytes(&opened);
    if (!opened)
        printf("WAP Push Handler: FATAL ERROR: Unable to open pushbox (1) = %s\n", m_dir.CStr());
    PushDaemon_log(5, "Push box %s holds %lld bytes", m_dir.CStr(), (long long)boxBytes);
    if (boxBytes <= kMaxPushBoxBytes) {
        const QByteArray sms(reinterpret_cast<const char *>(record + 6), n);
        if (!handleSWP(sms, n - t))
            ack(false);
    } else {
        ack(false);
        emptyPushBox();
    }
    m_sequence = 0;
}

namespace {
// "BROWSER_CHANNEL": a request to load a service-loading push goes on to the launcher.
class SlCopChannel : public QCopChannel {
public:
    SlCopChannel() : QCopChannel("BROWSER_CHANNEL") {}
    void receive(const QCString &msg, const QByteArray &data) override
    {
        if (msg == "sendServiceLoadingMsg") {
            PushDaemon_log(5, "SlCopChannel received message %s\n", msg.data());
            QCopChannel::send("tamsa/daemon", "TAMSAMSG SL_PUSH", data);
        } else {
            PushDaemon_log(5, "unknown message");
        }
    }
};
}  // namespace

int StartPushDaemon(int, char **)
{
    g_daemon.adapter = new KelvoPushSettingsAdapter;
    g_daemon.handler = new PushHandler(g_daemon.adapter->HoldAtStart());
    g_daemon.wml = new WmlPushApplication;
    for (const char *type : kInternalTypes)
        g_daemon.handler->RegisterPushApp(ByteString(type), ByteString("*"), g_daemon.wml);
    PushDaemon_log(5, "starting");
    g_daemon.server = new PushRondelServer;
    g_daemon.server->Start();

    const QByteArray write = qgetenv("KELVO_APP_WRITE_PATH");
    if (write.isEmpty()) {
        PushDaemon_log(5, "Don't know how to locate the WAP pushbox directory");
        return -1;
    }
    // The push box holds what others sent this user: a folder only this user can enter.
    const QByteArray dir = write + "/pushbox/";
    if (!Plat_ensurePrivateDir(dir.constData())) {
        PushDaemon_log(5, "Cannot use the push box folder %s", dir.constData());
        return -1;
    }
    g_daemon.swp = new KelvoSWPHandler(ByteString(dir), g_daemon.adapter);
    g_daemon.swp->StartTapi();

    if (PushDaemon_testHooks)
        g_daemon.hooks = PushDaemon_testHooks();
    g_daemon.slChannel = new SlCopChannel;
    return 0;
}

void StopPushDaemon()
{
    delete g_daemon.slChannel;
    delete g_daemon.hooks;
    delete g_daemon.swp;
    delete g_daemon.server;
    if (g_daemon.handler && g_daemon.wml)
        g_daemon.handler->UnregisterPushApp(g_daemon.wml);
    delete g_daemon.handler;
    delete g_daemon.adapter;
    delete g_daemon.wml;
    g_daemon = Daemon();
}

void HoldPushDaemon(bool hold)
{
    if (g_daemon.server)
        g_daemon.server->SetAccepting(!hold);
    if (g_daemon.swp)
        g_daemon.swp->SetHold(hold);
}

void SetPushWhitelist(int type, const char *addresses)
{
    PushDaemon_log(5, "SetPushWhitelist() type:%d  addresses: %s", type, addresses ? addresses : "");
    if (type == 1) {
        PushDaemon_log(5, "Type WHITELIST_ORIGINATING_ADDRESS no longer supported");
        return;
    }
    if ((type != 0 && type != 2) || !g_daemon.swp)
        return;
    g_daemon.swp->SetWhitelist(ByteStringList::Split(ByteString(addresses ? addresses : ""), ByteString(" "), -1, true));
}

void PushDaemon_stackPush(const QByteArray &pdu)
{
    if (g_daemon.swp)
        g_daemon.swp->StackPush(pdu);
}

KelvoSWPHandler *PushDaemon_swpHandler()
{
    return g_daemon.swp;
}
