/*
 * Opens the UNIX socket that browsers connect to and hands each admitted peer to a connection
 * object. Initialize must succeed first; the owner then watches ListenSocket() and calls ReadReady
 * when it becomes readable. The socket path comes from Rondel_socketPath, which the connecting
 * side uses too, so both must run with the same effective uid to meet.
 */
#include "rondelserver.h"

#include "rondelclientconnection.h"
#include "rondelwire.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include "privatedir.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
// A negative value means no override, and ReadReady then compares with geteuid().
long g_allowedUid = -1;

bool privateFolder(const std::string &dir) { return Plat_ensurePrivateDir(dir.c_str()); }
} // namespace

void Rondel_setAllowedPeerUid(long uid)
{
    g_allowedUid = uid;
}

const char *Rondel_errorText(unsigned code)
{
    switch (code) {
    case RONDEL_ERR_LINK: return "the data link or the network failed, or the gateway ended the session";
    // The stack gives this for every failed set-up of a gateway session, not only for an answer
    // of the gateway's own.
    case RONDEL_ERR_GATEWAY: return "the WAP gateway could not be reached or refused the session";
    case RONDEL_ERR_OTHER: return "the request failed in the WAP stack";
    default: return "an error the browser does not know";
    }
}

std::string Rondel_socketPath(const std::string &name)
{
    // For uid 1000, "/tmp/web" becomes "/tmp/rondel-1000/web", and a bare "web" becomes
    // "./rondel-1000/web".
    size_t slash = name.rfind('/');
    std::string dir = slash == std::string::npos ? "." : name.substr(0, slash);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return dir + "/rondel-" + std::to_string(geteuid()) + "/" + base;
}

RondelServer::~RondelServer()
{
    if (m_fd >= 0) {
        close(m_fd);
        unlink(m_path.c_str());
    }
}

int RondelServer::Initialize(const char *path)
{
    if (!path || m_fd >= 0)
        return -1;
    std::string sock = Rondel_socketPath(path);
    if (!privateFolder(sock.substr(0, sock.rfind('/'))))
        return -1;
    struct sockaddr_un sa;
    memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, so that a zero byte from the memset still ends
    // it.
    if (sock.size() >= sizeof sa.sun_path)
        return -1;
    memcpy(sa.sun_path, sock.c_str(), sock.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // bind fails if the name already exists, even when nobody listens there.
    unlink(sock.c_str()); // a socket left by an earlier run, inside our own private folder
    if (bind(fd, reinterpret_cast<struct sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    // Set only once listening works, so a failed call can be repeated and the destructor unlinks
    // only a path this object bound.
    m_fd = fd;
    m_path = sock;
    return fd;
}

void RondelServer::ReadReady()
{
    for (;;) {
        // The listening socket is non-blocking, so accept4 fails once the queue is empty and the
        // loop ends.
        int c = accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0)
            return;
        struct ucred cred;
        socklen_t len = sizeof cred;
        long want = g_allowedUid >= 0 ? g_allowedUid : (long)geteuid();
        // A peer whose credentials can't be read is turned away and counted like one with the
        // wrong uid.
        if (getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || (long)cred.uid != want) {
            ++m_rejected;
            close(c);
            continue;
        }
        RondelClientConnection *conn = NewConnection();
        if (!conn) {
            close(c);
            continue;
        }
        conn->Attach(c);
    }
}
