/*
 * Brings up a Kannel gateway and an HTTP origin in one temporary folder and serves test data
 * through them. start() goes in dependency order: the origin first, then the configuration file,
 * the bearerbox that reads it, the wapbox that connects to that bearerbox, and last a UDP probe
 * that shows the chain is up. A failed process start or probe leaves its reason in m_skip and
 * start() returns false. put() writes into the www folder that start() creates, so it has to come
 * after start().
 */
#include "kannelgateway.h"

#include <QDir>
#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool writeFile(const std::string &path, const std::string &data)
{
    QFile f(QString::fromStdString(path));
    // WriteOnly empties an existing file first, and a short write counts as failure.
    return f.open(QIODevice::WriteOnly) && f.write(data.data(), (qint64)data.size()) == (qint64)data.size();
}

// The wapbox answers a class 2 WTP invoke carrying a WSP Connect once both boxes are up; the probe
// is then aborted so that the gateway forgets it.
bool gatewayAnswers()
{
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons(KannelGateway::ConnectionPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const char invoke[] = {0x0E, 0x00, 0x01, 0x12, 0x01, 0x10, 0x00, 0x00};
    struct timeval tv = {1, 0};
    // The one-second receive timeout paces the loop below: thirty silent tries take about thirty
    // seconds before the probe gives up.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = false;
    for (int i = 0; i < 30 && !ok; ++i) {
        sendto(fd, invoke, sizeof invoke, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
        char buf[2048];
        // A reply has to be at least four octets long; a timeout gives -1 and leads to another
        // send.
        ok = recv(fd, buf, sizeof buf, 0) > 3;
    }
    if (ok) {
        const char abort[] = {0x21, 0x00, 0x01, 0x00};
        sendto(fd, abort, sizeof abort, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
    }
    close(fd);
    return ok;
}
} // namespace

std::string KannelGateway::makeBytes(size_t n, uint32_t seed, bool binary)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
        // The sequence depends on seed alone, so equal arguments give equal bytes. Seed 1 becomes
        // 1103527590, whose upper half is 16838; 16838 % 26 is 16, so the first letter is 'q'.
        seed = seed * 1103515245u + 12345u;
        s[i] = binary ? (char)(seed >> 16) : (char)('a' + (seed >> 16) % 26);
    }
    return s;
}

bool KannelGateway::put(const std::string &name, const std::string &data) const
{
    return writeFile(folder() + "/www/" + name, data);
}

std::string KannelGateway::url(const std::string &path) const
{
    // path is appended as it stands and so needs its leading slash; before start() the port is
    // still 0.
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
}

bool KannelGateway::start()
{
    std::string bb = ServerProcess::available("bearerbox") ? "bearerbox" : "/usr/sbin/bearerbox";
    std::string wb = ServerProcess::available("wapbox") ? "wapbox" : "/usr/sbin/wapbox";
    if (!ServerProcess::available(bb)) {
        m_skip = "Kannel (bearerbox) is not installed";
        return false;
    }
    std::string root = folder();
    QDir().mkpath(QString::fromStdString(root + "/www"));
    m_httpPort = ServerProcess::freeLoopbackPort();
    if (!m_http.start("python3", {NEREL_ORIGIN_PY, "{port}", root + "/www"}, m_httpPort, 30000, root + "/http.log")) {
        m_skip = "the Python origin did not start";
        return false;
    }
    int admin = ServerProcess::freeLoopbackPort();
    int boxPort = ServerProcess::freeLoopbackPort();
    // The redraws keep the admin, box and push ports distinct, since one configuration file hands
    // out all three.
    while (boxPort == admin)
        boxPort = ServerProcess::freeLoopbackPort();
    m_ppgPort = ServerProcess::freeLoopbackPort();
    while (m_ppgPort == admin || m_ppgPort == boxPort)
        m_ppgPort = ServerProcess::freeLoopbackPort();
    // The admin password is never used: a random one keeps the port closed to other users.
    std::string conf = "group = core\nadmin-port = " + std::to_string(admin) + "\nadmin-password = " +
                       makeBytes(12, (uint32_t)admin ^ (uint32_t)getpid()) + "\nwapbox-port = " +
                       std::to_string(boxPort) + "\nwdp-interface-name = \"127.0.0.1\"\nlog-file = \"" + root +
                       "/bearerbox.log\"\nlog-level = 1\nbox-allow-ip = \"127.0.0.1\"\n"
                       "udp-allow-ip = \"127.0.0.1\"\n\ngroup = wapbox\nbearerbox-host = 127.0.0.1\n"
                       "log-file = \"" + root + "/wapbox.log\"\nlog-level = 1\nsyslog-level = none\n"
                       "\ngroup = ppg\nppg-url = /wappush\nppg-port = " + std::to_string(m_ppgPort) +
                       "\nconcurrent-pushes = 10\nusers = 10\ntrusted-pi = true\nppg-allow-ip = \"127.0.0.1\"\n";
    std::string confPath = root + "/kannel.conf";
    writeFile(confPath, conf);
    if (!m_bearerbox.start(bb, {confPath}, admin, 30000, root + "/bb.out")) {
        m_skip = "bearerbox did not start for this user (see its log)";
        return false;
    }
    // A started process is not enough here: the wapbox counts as up once gatewayAnswers() gets a
    // reply over UDP.
    if (!m_wapbox.start(wb, {confPath}, 0, 30000, root + "/wb.out") || !gatewayAnswers()) {
        m_skip = "Kannel's wapbox did not answer on UDP 9201";
        return false;
    }
    return true;
}
