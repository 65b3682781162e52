/*
 * Moves messages between processes of one user over UNIX stream sockets, with the file system as
 * the registry. A listener binds one socket named by a random token and puts a file with that
 * token as its name into the folder of a channel it serves. sendMessage lists that folder,
 * connects to the sockets of other processes and writes one frame to each; slotAccept reads the
 * frames and hands them to deliver. Messages for the sender's own process skip the socket and go
 * through the event loop. Registrations found dead are removed during sends and lookups.
 */
#include "qcoptransport.h"

#include "phonepath.h"
#include "privatedir.h"
#include "qcopchannel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace qcop {

namespace {

const char kMagic[4] = {'Q', 'C', 'P', '1'};
Listener *g_listener = nullptr;

bool makePrivateDir(const QByteArray &path) { return Plat_ensurePrivateDir(path.constData()); }

QByteArray channelDir(const QByteArray &dir, const QCString &channel)
{
    // The hash gives 40 hex digits whatever the channel name, so slashes or a long name cannot
    // upset the path.
    return dir + "/reg/" + QCryptographicHash::hash(channel, QCryptographicHash::Sha1).toHex();
}

QByteArray socketPath(const QByteArray &dir, const QByteArray &token) { return dir + "/" + token + ".sock"; }

bool fillAddress(const QByteArray &path, sockaddr_un &addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // A path that exactly fills sun_path is refused too, which leaves room for the terminating
    // zero supplied by the memset.
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

bool peerIsSameUser(int fd)
{
    ucred cred;
    socklen_t len = sizeof cred;
    // The kernel supplies these credentials, not the peer. A failed query counts as a different
    // user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid();
}

void setTimeout(int fd, int option, int seconds)
{
    timeval tv{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv);
}

bool readFull(int fd, char *p, size_t n)
{
    while (n > 0) {
        // A stream may return fewer bytes than asked, hence the loop. End of stream, a timeout or
        // an error before n bytes gives false.
        ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

bool writeFull(int fd, const char *p, size_t n)
{
    while (n > 0) {
        // MSG_NOSIGNAL turns a closed peer into an error return; without it SIGPIPE could end the
        // process.
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

void putU32(QByteArray &out, quint32 v)
{
    // Least significant byte first, whatever the host's order: 300 (0x12c) becomes 2c 01 00 00.
    // readBlock reassembles it the same way.
    char b[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
    out.append(b, 4);
}

bool readBlock(int fd, QByteArray &out, quint32 limit)
{
    unsigned char b[4];
    if (!readFull(fd, reinterpret_cast<char *>(b), 4))
        return false;
    quint32 len = quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
    // Checked before the resize, so that a length sent by the peer cannot force a huge allocation.
    if (len > limit)
        return false;
    out.resize(int(len));
    return len == 0 || readFull(fd, out.data(), len);
}

// Connects to a listener's socket. -1 with errno ECONNREFUSED or ENOENT means the listener is dead.
int connectTo(const QByteArray &path)
{
    sockaddr_un addr;
    if (!fillAddress(path, addr)) {
        // Callers read errno to tell a dead listener from other failures, so this path has to set
        // one; this value does not count as dead.
        errno = ENAMETOOLONG;
        return -1;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        // close may overwrite errno, so the connect error is kept across it for forgetDead.
        int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    if (!peerIsSameUser(fd)) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

// The tokens of the processes registered on channel, with the registration folder.
QStringList registrants(const QByteArray &dir, const QCString &channel, QByteArray &regDir)
{
    regDir = channelDir(dir, channel);
    // A channel nobody has registered has no folder, and the list is then empty.
    return QDir(QFile::decodeName(regDir)).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

void forgetDead(const QByteArray &dir, const QByteArray &regDir, const QByteArray &token, int err)
{
    // Only these two errors show that nobody is listening. After others, such as EPERM, the
    // registration stays.
    if (err != ECONNREFUSED && err != ENOENT)
        return;
    ::unlink((regDir + "/" + token).constData());
    // After ENOENT there is no socket file left to remove.
    if (err == ECONNREFUSED)
        ::unlink(socketPath(dir, token).constData());
}

} // namespace

QByteArray transportDir()
{
    QByteArray base = QFile::encodeName(Plat_fixedPath(QStringLiteral("/tmp")));
    QByteArray dir = base + "/.qcop-" + QByteArray::number(uint(::getuid()));
    // The outer folder has to exist before reg can be made inside it.
    if (!makePrivateDir(dir) || !makePrivateDir(dir + "/reg"))
        return QByteArray();
    return dir;
}

Listener::Listener()
{
    m_dir = transportDir();
    const quint64 r[2] = {QRandomGenerator::system()->generate64(), QRandomGenerator::system()->generate64()};
    // Two 64-bit values are 16 bytes, so the token has 32 hex digits. It names both the socket and
    // the registration files.
    m_token = QByteArray(reinterpret_cast<const char *>(r), sizeof r).toHex();
    if (m_dir.isEmpty()) {
        qWarning("QCopChannel: no private folder for the message sockets; listening disabled");
        return;
    }
    m_sockPath = socketPath(m_dir, m_token);
    sockaddr_un addr;
    if (!fillAddress(m_sockPath, addr)) {
        qWarning("QCopChannel: socket path too long: %s", m_sockPath.constData());
        return;
    }
    // Non-blocking, so that the accept loop in slotAccept ends when the queue is empty instead of
    // stalling the event loop.
    m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(m_fd, 64) != 0) {
        qWarning("QCopChannel: cannot listen on %s: %s", m_sockPath.constData(), std::strerror(errno));
        if (m_fd >= 0)
            ::close(m_fd);
        // With -1 attach writes no registration, but postLocal still reaches this process's
        // channels.
        m_fd = -1;
        return;
    }
    m_notifier.reset(new QSocketNotifier(m_fd, QSocketNotifier::Read));
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &Listener::slotAccept);
}

Listener::~Listener()
{
    const auto names = m_channels.uniqueKeys();
    for (const QCString &ch : names)
        ::unlink((channelDir(m_dir, ch) + "/" + m_token).constData());
    // The notifier must go before the descriptor it watches is closed.
    m_notifier.reset();
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_sockPath.constData());
    }
}

Listener *Listener::acquire()
{
    if (!g_listener)
        g_listener = new Listener;
    ++g_listener->m_users;
    return g_listener;
}

Listener *Listener::current() { return g_listener; }

void Listener::release()
{
    if (g_listener && --g_listener->m_users == 0) {
        delete g_listener;
        g_listener = nullptr;
    }
}

void Listener::attach(QCopChannel *ch)
{
    const QCString name = ch->channel();
    // One registration serves every channel object of the same name here, so the test has to come
    // before the insert below.
    if (!m_channels.contains(name) && m_fd >= 0) {
        QByteArray reg = channelDir(m_dir, name);
        if (makePrivateDir(reg)) {
            QByteArray file = reg + "/" + m_token;
            int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd >= 0) {
                writeFull(fd, name.constData(), size_t(name.size()));
                ::close(fd);
            }
        }
    }
    m_channels.insert(name, ch);
}

void Listener::detach(QCopChannel *ch)
{
    const QCString name = ch->channel();
    m_channels.remove(name, ch);
    // The registration goes only with the last channel object of that name.
    if (!m_channels.contains(name) && !m_dir.isEmpty())
        ::unlink((channelDir(m_dir, name) + "/" + m_token).constData());
}

void Listener::postLocal(const QCString &channel, const QCString &msg, const QByteArray &data)
{
    // The lambda holds its own copies, and receivers run only after control returns to the event
    // loop. Qt drops the call if the listener is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, channel, msg, data] { deliver(channel, msg, data); }, Qt::QueuedConnection);
}

void Listener::deliver(const QCString &channel, const QCString &msg, const QByteArray &data)
{
    // A receiver may delete channels, this one included, while it handles the message.
    QVector<QPointer<QCopChannel>> targets;
    const auto list = m_channels.values(channel);
    // values lists the most recently inserted channel first, so walking it backwards delivers in
    // the order of attachment.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        targets << QPointer<QCopChannel>(*it);
    for (const auto &t : targets)
        if (t)
            t->receive(msg, data);
}

void Listener::slotAccept()
{
    struct Msg {
        QCString channel, msg;
        QByteArray data;
    };
    // Read every waiting connection first, in the order they came, then deliver.
    QVector<Msg> got;
    for (;;) {
        // On Linux the accepted socket does not inherit the non-blocking flag, so the reads below
        // wait, up to the receive timeout.
        int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (peerIsSameUser(c)) {
            setTimeout(c, SO_RCVTIMEO, 2);
            char magic[4];
            Msg m;
            // The blocks are read in the order sendMessage writes them. A frame that is cut short
            // or too large is dropped whole.
            if (readFull(c, magic, 4) && std::memcmp(magic, kMagic, 4) == 0 &&
                readBlock(c, m.channel, kMaxNameBytes) && readBlock(c, m.msg, kMaxNameBytes) &&
                readBlock(c, m.data, kMaxDataBytes))
                got << m;
        }
        ::close(c);
    }
    for (const Msg &m : got)
        if (m_channels.contains(m.channel))
            deliver(m.channel, m.msg, m.data);
}

bool sendMessage(const QCString &channel, const QCString &msg, const QByteArray &data)
{
    // The same limits as the reader's, so an oversized message is refused before anyone receives
    // it.
    if (channel.isEmpty() || channel.size() > kMaxNameBytes || msg.size() > kMaxNameBytes ||
        data.size() > kMaxDataBytes)
        return false;
    Listener *self = Listener::current();
    if (self && self->listensOn(channel))
        self->postLocal(channel, msg, data);

    const QByteArray dir = transportDir();
    if (dir.isEmpty())
        return false;
    // Magic, then three blocks with a length before each: channel "ab", message "c" and no data
    // take 4 + 6 + 5 + 4 = 19 bytes.
    QByteArray frame(kMagic, 4);
    putU32(frame, quint32(channel.size()));
    frame += channel;
    putU32(frame, quint32(msg.size()));
    frame += msg;
    putU32(frame, quint32(data.size()));
    frame += data;

    bool ok = true;
    QByteArray regDir;
    const QStringList tokens = registrants(dir, channel, regDir);
    for (const QString &t : tokens) {
        const QByteArray token = t.toLatin1();
        // This process was already served by postLocal; connecting here too would deliver the
        // message twice.
        if (self && token == self->token())
            continue;
        int fd = connectTo(socketPath(dir, token));
        if (fd < 0) {
            int e = errno;
            forgetDead(dir, regDir, token, e);
            // A dead listener is not a failed delivery; any other connection error is.
            if (e != ECONNREFUSED && e != ENOENT)
                ok = false;
            continue;
        }
        // Bounds the wait on a listener that is not reading, since the write blocks the caller.
        setTimeout(fd, SO_SNDTIMEO, 5);
        if (!writeFull(fd, frame.constData(), size_t(frame.size())))
            ok = false;
        ::close(fd);
    }
    return ok;
}

bool isRegistered(const QCString &channel)
{
    Listener *self = Listener::current();
    if (self && self->listensOn(channel))
        return true;
    const QByteArray dir = transportDir();
    if (dir.isEmpty())
        return false;
    QByteArray regDir;
    const QStringList tokens = registrants(dir, channel, regDir);
    for (const QString &t : tokens) {
        const QByteArray token = t.toLatin1();
        if (self && token == self->token())
            continue;
        int fd = connectTo(socketPath(dir, token));
        // Connecting is the proof of life. The listener sees a stream that ends before the magic
        // and ignores it.
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        forgetDead(dir, regDir, token, errno);
    }
    return false;
}

} // namespace qcop
