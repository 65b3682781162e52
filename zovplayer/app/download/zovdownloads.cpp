#include "zovdownloads.h"

#include "napi.h"
#include "zconfig.h"
#include "zovnavigation.h"

#include <QApplication>
#include <QDebug>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>
#include <qsocket.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {
MTDownloads *g_downloads = nullptr;

// getaddrinfo rather than gethostbyname: the look-up may run beside other threads of the process.
int systemResolver(const char *name, in_addr *address)
{
    addrinfo hints, *found = nullptr;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    const int r = getaddrinfo(name, nullptr, &hints, &found);
    if (r != 0)
        return r;
    if (!found)
        return EAI_NONAME;
    *address = reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return 0;
}

ZovLinkSocket::Resolver g_resolver = systemResolver;

QString mtText(const char *english) { return QApplication::translate("MTDownloads", english); }

QString hostText(const ZovWChar *host, int room)
{
    QString out;
    for (int i = 0; i < room && host && host[i]; ++i)
        out += QChar(host[i]);
    return out;
}
} // namespace

// ---------------------------------------------------------------------------------------------

ZovSocket::ZovSocket(QObject *parent) : QObject(parent), m_socket(new QSocket(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_socket, &QSocket::readyRead, this, [this] { read(); });
    connect(m_socket, &QSocket::bytesWritten, this, &ZovSocket::sent);
    connect(m_socket, &QSocket::connected, this, &ZovSocket::connected);
    connect(m_socket, &QSocket::connectionClosed, this, &ZovSocket::svClosed);
    connect(m_socket, &QSocket::error, this, &ZovSocket::error);
    connect(m_timer, &QTimer::timeout, this, &ZovSocket::timeDone);
    m_table.self = this;
    m_table.connect = [](void *self, ZovWChar *host, int room, int port) {
        return static_cast<ZovSocket *>(self)->connectTo(host, room, port);
    };
    m_table.write = [](void *self, const uint8_t *data, int length) {
        return static_cast<ZovSocket *>(self)->write(data, length);
    };
    m_table.read = [](void *self, uint8_t *buffer, int *count) {
        return static_cast<ZovSocket *>(self)->read(buffer, count);
    };
    m_table.notify = [](void *self, int code, long p1, long p2) { static_cast<ZovSocket *>(self)->notify(code, p1, p2); };
    // The session letting go of its socket.
    m_table.reset = [](void *self) {
        qDebug("socket close.......");
        static_cast<ZovSocket *>(self)->reset();
    };
}

ZovSocket::~ZovSocket() = default;

void ZovSocket::post(long event)
{
    QMetaObject::invokeMethod(this, [this, event] { emit scnotify(event, 0, 0); }, Qt::QueuedConnection);
}

int ZovSocket::socket() { return m_socket->socket(); }

int ZovSocket::connectTo(ZovWChar *host, int room, int port)
{
    const QString name = hostText(host, room);
    if (name.isEmpty() || name.toLatin1() != name.toUtf8())
        return -1;
    m_host = host;
    m_hostRoom = room;
    m_socket->connectToHost(name, quint16(port));
    m_phase = PhaseConnect;
    m_timer->start(ConnectTimeoutMs);
    return 0;
}

void ZovSocket::reset()
{
    m_target = nullptr;
    m_count = nullptr;
    m_wanted = 0;
    if (m_timedOut && m_socket->state() == QSocket::Connection)
        m_socket->close();
}

int ZovSocket::write(const uint8_t *data, int length)
{
    m_phase = PhaseWrite;
    m_timer->start(IoTimeoutMs);
    if (length < 0 || m_socket->writeBlock(reinterpret_cast<const char *>(data), uint(length)) != length)
        return -1;
    return 0;
}

int ZovSocket::read(uint8_t *buffer, int *count)
{
    if (!buffer || !count || *count <= 0)
        return -1;
    m_phase = PhaseRead;
    m_timer->start(IoTimeoutMs);
    m_target = buffer;
    m_count = count;
    m_wanted = *count;
    *count = 0;
    if (m_socket->bytesAvailable() > 0) {
        readAvailable();
    } else if (m_socket->state() != QSocket::Connection) {
        // The peer is gone and nothing is left to read.
        m_target = nullptr;
        m_timer->stop();
        post(ZovEvReadError);
    }
    return 0;
}

void ZovSocket::readAvailable()
{
    if (!m_target || m_socket->bytesAvailable() <= 0)
        return;
    const int n = m_socket->readBlock(reinterpret_cast<char *>(m_target) + *m_count, uint(m_wanted - *m_count));
    if (n < 0) {
        m_target = nullptr;
        post(ZovEvReadError);
        return;
    }
    *m_count += n;
    // With the other side gone nothing more will arrive: what was read is all there is.
    const bool gone = m_socket->state() != QSocket::Connection && m_socket->bytesAvailable() <= 0;
    if (*m_count == m_wanted || (m_expected > 0 && *m_count == m_expected) || gone) {
        m_target = nullptr;
        m_timer->stop();
        post(ZovEvRead);
    }
}

void ZovSocket::notify(int code, long p1, long p2)
{
    if (code == ZovNtProgress) {
        m_expected = p2 - p1;
        m_timedOut = false;
    } else {
        m_timer->stop();
        if (code == ZovNtComplete)
            m_timedOut = true;
    }
    emit senotify(code, p1, p2);
}

void ZovSocket::read()
{
    if (!m_target)
        return;
    m_timer->start(IoTimeoutMs);
    readAvailable();
}

void ZovSocket::sent()
{
    if (m_socket->bytesToWrite() == 0 && m_phase == PhaseWrite) {
        m_timer->stop();
        post(ZovEvWritten);
    }
}

void ZovSocket::connected()
{
    m_timer->stop();
    const QString peer = m_socket->peerAddress().toString();
    for (int i = 0; m_host && i < m_hostRoom; ++i)
        m_host[i] = i < peer.size() && i < m_hostRoom - 1 ? peer.at(i).unicode() : 0;
    post(ZovEvConnected);
}

void ZovSocket::timeDone()
{
    if (m_target && m_count && *m_count > 0) {
        m_target = nullptr;
        post(ZovEvRead);
        return;
    }
    m_timedOut = true;
    emit timeout(m_phase);
}

void ZovSocket::error(int socketError)
{
    m_timer->stop();
    m_target = nullptr;
    post(socketError == QSocket::ErrConnectionRefused ? ZovEvRefused
         : socketError == QSocket::ErrHostNotFound    ? ZovEvHostNotFound
         : socketError == QSocket::ErrSocketRead      ? ZovEvReadError
                                                      : ZovEvStop);
}

void ZovSocket::svClosed()
{
    m_timer->stop();
    peerClosed();
    if (m_target) {
        readAvailable();
        if (m_target) {
            const bool some = *m_count > 0;
            m_target = nullptr;
            post(some ? ZovEvRead : ZovEvReadError);
        }
        return;
    }
    // Closed after the request went out and before a read began: the read finds what is there.
    if (m_phase == PhaseWrite)
        post(ZovEvWritten);
}

void ZovSocket::peerClosed() {}

// ---------------------------------------------------------------------------------------------

ZovLinkSocket::ZovLinkSocket(int linkId, QObject *parent) : ZovSocket(parent), m_linkId(linkId) {}

ZovLinkSocket::~ZovLinkSocket()
{
    delete m_connecting;
    if (m_fd >= 0 && !m_connected)
        ::close(m_fd);
}

QString ZovLinkSocket::gatewayAddress()
{
    ZConfig config(ZConfig::getSettingDirectory() + QStringLiteral("zovplayer.cfg"));
    return config.readEntry(QStringLiteral("Download"), QStringLiteral("Gateway"), QStringLiteral("10.0.0.172"));
}

int ZovLinkSocket::gatewayPort()
{
    ZConfig config(ZConfig::getSettingDirectory() + QStringLiteral("zovplayer.cfg"));
    const int port = config.readNumEntry(QStringLiteral("Download"), QStringLiteral("GatewayPort"), 80);
    return port > 0 && port < 65536 ? port : 80;
}

int ZovLinkSocket::socket()
{
    if (m_fd < 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Every new connection goes out over the data link.
        if (m_fd >= 0 && m_linkId >= 0 && NAPI_BindSocket2Link(m_fd, m_linkId) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    return m_fd;
}

void ZovLinkSocket::setResolver(Resolver resolver) { g_resolver = resolver ? resolver : systemResolver; }

int ZovLinkSocket::connectTo(ZovWChar *host, int room, int)
{
    m_host = host;
    m_hostRoom = room;
    if (m_connected) {
        post(ZovEvConnected);
        return 0;
    }
    if (m_connecting || (m_resolveRetry && m_resolveRetry->isActive()))
        return 0;
    const QString name = hostText(host, room);
    if (name.toLatin1() != name.toUtf8())
        return -1;
    return startConnect(1) == 0 ? 0 : -1;
}

int ZovLinkSocket::startConnect(int attempt)
{
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(gatewayPort()));
    const QByteArray gateway = gatewayAddress().toLatin1();
    if (inet_pton(AF_INET, gateway.constData(), &addr.sin_addr) != 1) {
        const int r = g_resolver(gateway.constData(), &addr.sin_addr);
        if (r == EAI_AGAIN && attempt < ResolveAttempts) {
            // The resolver is busy: ask again later from the event loop.
            if (!m_resolveRetry) {
                m_resolveRetry = new QTimer(this);
                m_resolveRetry->setSingleShot(true);
                // The wait between look-ups is a full interval (a coarse timer may end it early).
                m_resolveRetry->setTimerType(Qt::PreciseTimer);
                connect(m_resolveRetry, &QTimer::timeout, this, [this] {
                    const int event = startConnect(m_attempt + 1);
                    if (event != 0)
                        post(event);
                });
            }
            m_attempt = attempt;
            m_phase = PhaseConnect;
            m_resolveRetry->start(ResolveRetryMs);
            return 0;
        }
        if (r != 0)
            return ZovEvHostNotFound;
    }
    if (socket() < 0)
        return ZovEvRefused;
    fcntl(m_fd, F_SETFL, fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    m_phase = PhaseConnect;
    m_timer->start(ConnectTimeoutMs);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
        QMetaObject::invokeMethod(this, [this] { connectDone(); }, Qt::QueuedConnection);
        return 0;
    }
    if (errno != EINPROGRESS && errno != EINTR) {
        m_timer->stop();
        ::close(m_fd);
        m_fd = -1;
        return ZovEvRefused;
    }
    m_connecting = new QSocketNotifier(m_fd, QSocketNotifier::Write);
    QObject::connect(m_connecting, &QSocketNotifier::activated, this, [this] { connectDone(); });
    return 0;
}

void ZovLinkSocket::connectDone()
{
    if (m_connecting) {
        m_connecting->setEnabled(false);
        m_connecting->deleteLater();
        m_connecting = nullptr;
    }
    if (m_fd < 0)
        return;
    int err = 0;
    socklen_t len = sizeof err;
    if (getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
        m_timer->stop();
        ::close(m_fd);
        m_fd = -1;
        post(ZovEvRefused);
        return;
    }
    // The QSocket owns the descriptor from here on (and closes it when it cannot use it).
    m_socket->setSocket(m_fd);
    if (m_socket->state() != QSocket::Connection) {
        m_timer->stop();
        m_fd = -1;
        post(ZovEvRefused);
        return;
    }
    m_connected = true;
    connected();
}

void ZovLinkSocket::reset()
{
    // A session letting go stops a look-up that waits.
    if (m_resolveRetry)
        m_resolveRetry->stop();
    const bool wasOpen = m_socket->state() == QSocket::Connection;
    ZovSocket::reset();
    if (wasOpen && m_socket->state() != QSocket::Connection)
        peerClosed();
}

void ZovLinkSocket::peerClosed()
{
    // An HTTP/1.0 connection the other side closed is never used again.
    m_connected = false;
    m_fd = -1;
}

// ---------------------------------------------------------------------------------------------

ZovDownloads::ZovDownloads(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    m_transport.self = this;
    m_transport.currentSocket = [](void *self) { return static_cast<ZovDownloads *>(self)->currentSocket(); };
    m_transport.finish = [](void *self, int result) { static_cast<ZovDownloads *>(self)->finish(result); };
}

ZovDownloads::~ZovDownloads()
{
    ZovSessionDestroy(m_session);
    m_session = nullptr;
    if (m_ownsSocket)
        delete m_socket;
}

ZovSessionSocket *ZovDownloads::currentSocket() { return m_socket ? m_socket->table() : nullptr; }

void ZovDownloads::setSocket(ZovSocket *socket, bool owned)
{
    if (m_socket == socket)
        return;
    if (m_ownsSocket)
        delete m_socket;
    m_socket = socket;
    m_ownsSocket = owned;
    if (!m_socket)
        return;
    connect(m_socket, &ZovSocket::scnotify, this, &ZovDownloads::recvNotify, Qt::UniqueConnection);
    connect(m_socket, &ZovSocket::senotify, this, &ZovDownloads::evnhdl, Qt::UniqueConnection);
    connect(m_socket, &ZovSocket::timeout, this, QOverload<int>::of(&ZovDownloads::timeDone), Qt::UniqueConnection);
}

int ZovDownloads::startSession(ZovPackage *package)
{
    if (!m_socket)
        setSocket(new ZovSocket(this), true);
    endSession();
    m_package = package;
    m_session = ZovSessionCreate(package, &m_transport);
    return m_session ? 0 : -1;
}

void ZovDownloads::endSession()
{
    ZovDownloadSession *s = m_session;
    m_session = nullptr;
    ZovSessionDestroy(s);
}

void ZovDownloads::finish(int) {}

void ZovDownloads::recvNotify(long event, long p1, long p2)
{
    if (m_session)
        ZovSessionHandleEvent(m_session, int(event), p1, p2);
}

void ZovDownloads::evnhdl(long code, long p1, long p2)
{
    if (code == ZovNtProgress) {
        bar(int(p1), int(p2));
        return;
    }
    endSession();
    if (m_ending)
        return;
    switch (code) {
    case ZovNtComplete:
        finish(0);
        break;
    case ZovNtNoStorage:
        finish(-3);
        break;
    default:
        emit notify(code, p1, p2);
        // Every other end is a failed download: the screen must not wait for ever.
        finish(-1);
        break;
    }
}

void ZovDownloads::timeDone(int phase)
{
    const int event = phase == ZovSocket::PhaseConnect ? ZovEvRefused
                      : phase == ZovSocket::PhaseWrite ? ZovEvWriteTimeout
                      : phase == ZovSocket::PhaseRead  ? ZovEvReadError
                                                       : ZovEvStop;
    m_ending = true;
    if (m_session)
        ZovSessionHandleEvent(m_session, event, 0, 0);
    m_ending = false;
    endSession();
    finish(-2);
}

void ZovDownloads::bar(int done, int total)
{
    if (total > 0)
        setValue(int(qint64(done) * maximum() / total));
}

// ---------------------------------------------------------------------------------------------

MTDownloads *MTDownloads::instance(QWidget *parent)
{
    if (!g_downloads)
        g_downloads = new MTDownloads(parent);
    return g_downloads;
}

MTDownloads *MTDownloads::existingInstance() { return g_downloads; }

MTDownloads::MTDownloads(QWidget *parent)
    : ZovDownloads(parent), m_linkEvents(new QSocket(this)), m_linkTimer(new QTimer(this))
{
    connect(m_linkEvents, &QSocket::readyRead, this, &MTDownloads::recvAnswer);
    m_linkTimer->setSingleShot(true);
    connect(m_linkTimer, &QTimer::timeout, this, QOverload<>::of(&MTDownloads::timeDone));
}

MTDownloads::~MTDownloads()
{
    endSession();
    closeLink();
    if (g_downloads == this)
        g_downloads = nullptr;
}

void MTDownloads::chooseProfile()
{
    int count = 10;
    std::vector<char> names(size_t(count) * NAPI_PROFILE_NAME_LEN, 0);
    NAPI_ListAllProfile(names.data(), &count);
    if (count > 10) {
        count = qMin(count, 1024);
        names.assign(size_t(count) * NAPI_PROFILE_NAME_LEN, 0);
        NAPI_ListAllProfile(names.data(), &count);
        count = qMin(count, int(names.size() / NAPI_PROFILE_NAME_LEN));
    }
    for (int i = 0; i < count; ++i) {
        const char *entry = names.data() + size_t(i) * NAPI_PROFILE_NAME_LEN;
        const QByteArray name(entry, int(strnlen(entry, NAPI_PROFILE_NAME_LEN)));
        NAPI_PROFILE_T record;
        std::memset(&record, 0, sizeof record);
        if (NAPI_ReadProfile(name.constData(), &record, 0, 0) != 0)
            continue;
        if (QByteArray(record.apn, int(strnlen(record.apn, sizeof record.apn))) == "qrtnwap") {
            m_profile = QString::fromUtf8(name);
            return;
        }
    }
}

int MTDownloads::start(ZovPackage *package)
{
    setValue(0);
    if (m_profile.isEmpty())
        chooseProfile();
    m_linkFd = NAPI_Init(2);
    if (m_linkFd < 0)
        return -1;
    m_package = package;
    // The link service closes its descriptor itself (NAPI_Fini); the socket closes a copy of its own.
    m_linkEvents->setSocket(fcntl(m_linkFd, F_DUPFD_CLOEXEC, 0));
    m_linkTimer->start(LinkTimeoutMs);
    const int r = NAPI_OpenLink(m_profile.toUtf8().constData());
    if (r >= 1 && r <= NAPI_MAX_LINKS) {
        m_linkOpen = true;
        return 0;
    }
    m_linkTimer->stop();
    NAPI_Fini();
    m_linkEvents->close();
    m_linkFd = -1;
    return -1;
}

void MTDownloads::recvAnswer()
{
    // A finish on the way closes the link socket, which ends the loop.
    while (m_linkFd >= 0 && m_linkEvents->bytesAvailable() >= NAPI_EVENT_SIZE) {
        NAPI_EVENT_T event;
        if (m_linkEvents->readBlock(reinterpret_cast<char *>(&event), sizeof event) != int(sizeof event)) {
            m_linkTimer->stop();
            finish(-1);
            return;
        }
        m_linkTimer->stop();
        if (event.type == NAPI_EVENT_LINK_UP)
            linkUp(event.linkId);
        else if (event.type == NAPI_EVENT_LINK_FAILED)
            finish(-1);
    }
}

void MTDownloads::linkUp(int linkId)
{
    auto *link = new ZovLinkSocket(linkId, this);
    if (link->socket() < 0) {
        delete link;
        finish(-1);
        return;
    }
    m_linkId = linkId;
    m_linkSocket = link;
    setSocket(link, true);
    // The session connects through the link socket, which announces the connection itself.
    if (startSession(m_package) != 0)
        m_linkTimer->stop();
}

void MTDownloads::timeDone() { finish(-2); }

void MTDownloads::closeLink()
{
    if (!m_linkOpen && m_linkFd < 0)
        return;
    if (m_linkId >= 0)
        NAPI_CloseLink(m_linkId);
    NAPI_Fini();
    m_linkEvents->close();
    m_linkFd = -1;
    m_linkId = -1;
    m_profile.clear();
    m_linkOpen = false;
}

void MTDownloads::finish(int result)
{
    m_linkTimer->stop();
    closeLink();
    switch (result) {
    case 0: {
        const int answer = ZovInformation(mtText("Download finished, are your sure to play?"), mtText("Yes"), mtText("No"));
        emit back(answer == 0 ? 1 : answer == 1 ? 0 : 2);
        break;
    }
    case -3:
        ZovTimedMessage(mtText("Memory full!"), 1, 1);
        ZovTimedMessage(mtText("Download failed!"), 1, 1);
        emit back(2);
        break;
    case -1:
    case -2:
        emit back(ZovInformation(mtText("Download failed!"), mtText("Ok")) == 2 ? 2 : 0);
        break;
    default:
        emit back(0);
        break;
    }
}
