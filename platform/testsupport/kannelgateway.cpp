#include "kannelgateway.h"

#include "peerskip.h"
#include "testfiles.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringList>

#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <ctype.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/file.h>
#include <stdlib.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace {
// Kannel's WAP ports are the machine's: CTest's lock keeps the test programs of one run apart, and
// this file lock keeps apart two runs at once (two checkouts, or a user's run beside CI's); the
// later one waits for the earlier one's gateway to end. A lock file another user made, which this
// user cannot open, leaves the gateway to its own run's lock alone.
int lockWapPorts()
{
    const int fd = ::open("/tmp/suite-kannel-wap-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    QElapsedTimer t;
    t.start();
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (t.elapsed() > 300000)
            break; // the start then fails with the boxes' own message about the ports
        QThread::msleep(100);
    }
    return fd;
}

bool writeFile(const std::string &path, const std::string &data)
{
    QFile f(QString::fromStdString(path));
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
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = false;
    for (int i = 0; i < 30 && !ok; ++i) {
        sendto(fd, invoke, sizeof invoke, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
        char buf[2048];
        ok = recv(fd, buf, sizeof buf, 0) > 3;
    }
    if (ok) {
        const char abort[] = {0x21, 0x00, 0x01, 0x00};
        sendto(fd, abort, sizeof abort, 0, reinterpret_cast<struct sockaddr *>(&to), sizeof to);
    }
    close(fd);
    return ok;
}
// The socket inode of a UDP socket bound to port on any local address (/proc/net/udp and udp6),
// or 0.
unsigned long udpInode(int port)
{
    for (const char *table : {"/proc/net/udp", "/proc/net/udp6"}) {
        const std::string text = readFileString(table);
        size_t at = text.find('\n');
        while (at != std::string::npos && at + 1 < text.size()) {
            const size_t end = text.find('\n', at + 1);
            const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
            at = end;
            // "sl: local:port remote:port st tx:rx tr:when retrnsmt uid timeout inode ..."
            char local[64] = {0};
            unsigned long inode = 0;
            unsigned localPort = 0;
            if (sscanf(line.c_str(), " %*s %63s %*s %*s %*s %*s %*s %*s %*s %lu", local, &inode) != 2)
                continue;
            const char *colon = strrchr(local, ':');
            if (colon && sscanf(colon + 1, "%x", &localPort) == 1 && (int)localPort == port && inode != 0)
                return inode;
        }
    }
    return 0;
}

// The process with a descriptor on that socket, as "process <pid> (<name>)", or "" when none of
// the processes this user may look into has it.
std::string socketOwner(unsigned long inode)
{
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool number = false;
        pid.toInt(&number);
        if (!number)
            continue;
        const QString fdDir = "/proc/" + pid + "/fd";
        for (const QString &fd : QDir(fdDir).entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[128];
            const ssize_t n = readlink(QFile::encodeName(fdDir + "/" + fd).constData(), target, sizeof target - 1);
            if (n <= 0 || std::string(target, (size_t)n) != wanted)
                continue;
            std::string name = readFileString("/proc/" + pid.toStdString() + "/comm");
            while (!name.empty() && (name.back() == '\n' || name.back() == ' '))
                name.pop_back();
            return "process " + pid.toStdString() + (name.empty() ? std::string() : " (" + name + ")");
        }
    }
    return std::string();
}

// n different loopback ports nothing listens on right now.
std::vector<int> freePorts(size_t n)
{
    std::vector<int> ports;
    while (ports.size() < n) {
        const int p = ServerProcess::freeLoopbackPort();
        bool seen = false;
        for (int q : ports)
            seen = seen || q == p;
        if (!seen)
            ports.push_back(p);
    }
    return ports;
}

// fakesmsc's fields are URL-encoded, a space written as '+'.
bool urlDecode(const std::string &in, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%') {
            if (i + 2 >= in.size() || !isxdigit((unsigned char)in[i + 1]) || !isxdigit((unsigned char)in[i + 2]))
                return false;
            out += (char)std::stoi(in.substr(i + 1, 2), nullptr, 16);
            i += 2;
        } else {
            out += in[i];
        }
    }
    return true;
}

// The groups both set-ups share: the core, the wapbox and its push proxy gateway, which trusts
// any initiator on loopback. The admin password is never used: a random one keeps the port closed
// to other users.
std::string coreGroups(const std::string &root, int admin, int boxPort)
{
    return "group = core\nadmin-port = " + std::to_string(admin) + "\nadmin-password = " +
           KannelGateway::makeBytes(12, (uint32_t)admin ^ (uint32_t)getpid()) + "\nwapbox-port = " +
           std::to_string(boxPort) + "\nlog-file = \"" + root + "/bearerbox.log\"\nlog-level = 1\n"
           "box-allow-ip = \"127.0.0.1\"\n";
}

std::string wapboxGroups(const std::string &root, int ppgPort)
{
    return "\ngroup = wapbox\nbearerbox-host = 127.0.0.1\nlog-file = \"" + root +
           "/wapbox.log\"\nlog-level = 1\nsyslog-level = none\n"
           "\ngroup = ppg\nppg-url = /wappush\nppg-port = " + std::to_string(ppgPort) +
           "\nconcurrent-pushes = 10\nusers = 10\ntrusted-pi = true\nppg-allow-ip = \"127.0.0.1\"\n";
}
} // namespace

std::string KannelGateway::udpPortHolder(const std::vector<int> &ports)
{
    for (int port : ports) {
        const unsigned long inode = udpInode(port);
        if (!inode)
            continue;
        const std::string owner = socketOwner(inode);
        return "UDP port " + std::to_string(port) + " is held by " +
               (owner.empty() ? "a process this user may not look into (socket " + std::to_string(inode) + ")" : owner);
    }
    return std::string();
}

std::string KannelGateway::makeBytes(size_t n, uint32_t seed, bool binary)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) {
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
    return "http://127.0.0.1:" + std::to_string(m_httpPort) + path;
}

bool KannelGateway::failed(const std::string &what, const ServerProcess *box)
{
    // Kannel is installed yet does not work here: that is the suite's failure, never a skip (the
    // callers skip on skip(), so the failure is recorded here and the skip only names it).
    std::string detail = box ? box->failure() : std::string();
    for (const char *log : {"bearerbox.log", "wapbox.log"}) {
        const std::string text = readFileString(folder() + "/" + log);
        if (!text.empty())
            detail += std::string("\n--- the end of ") + log + " ---\n" + text.substr(text.size() > 3000 ? text.size() - 3000 : 0);
    }
    ADD_FAILURE() << what << "\n" << detail;
    m_skip = what + " (the failure above says why)";
    return false;
}

// The callers skip on skip(); where CI asks for every installed peer, the missing gateway fails
// the running test (or the program, from an environment's set-up) instead.
bool KannelGateway::missing(const char *what)
{
    m_skip = std::string(what) + " is not installed";
    if (Suite_peersRequired())
        ADD_FAILURE() << Suite_missingPeerText(what);
    return false;
}

bool KannelGateway::startBoxes(const std::string &conf, int admin, int waitPort)
{
    const std::string bb = ServerProcess::resolve("bearerbox"), wb = ServerProcess::resolve("wapbox");
    if (bb.empty() || wb.empty()) {
        return missing("Kannel (bearerbox and wapbox)");
    }
    const std::string root = folder();
    const std::string confPath = root + "/kannel.conf";
    writeFile(confPath, conf);
    m_conf = conf;
    m_admin = admin;
    m_waitPort = waitPort;
    if (!m_bearerbox.start(bb, {confPath}, admin, 30000, root + "/bb.out"))
        return failed("Kannel's bearerbox did not start", &m_bearerbox);
    if (!m_wapbox.start(wb, {confPath}, waitPort, 30000, root + "/wb.out"))
        return failed("Kannel's wapbox did not start", &m_wapbox);
    return true;
}

bool KannelGateway::start()
{
    if (!ServerProcess::available("bearerbox") || !ServerProcess::available("wapbox")) {
        return missing("Kannel (bearerbox and wapbox)");
    }
    std::string root = folder();
    QDir().mkpath(QString::fromStdString(root + "/www"));
    // The origin binds a port of the system's choosing and names it: a free port picked here and
    // bound there a moment later may be taken meanwhile by another test's server, which would
    // then answer in the origin's place (Kannel got 502 for every page).
    const std::string portFile = root + "/http.port";
    m_httpPort = 0;
    // The origin listens before it names the port, so the port answers once it is named.
    std::string named;
    if (!m_http.start("python3", {KANNEL_ORIGIN_PY, "0", root + "/www", portFile}, 0, 30000, root + "/http.log"))
        return failed("the Python origin did not start", &m_http);
    if (!waitUntil([&] { return !(named = readFileString(portFile)).empty() || !m_http.running(); }) ||
        (m_httpPort = atoi(named.c_str())) <= 0)
        return failed("the Python origin did not name its port; its log:\n" + readFileString(root + "/http.log"), nullptr);
    if (m_portLock < 0)
        m_portLock = lockWapPorts();
    // Another gateway on the machine (a system Kannel, another checkout's run that ignores the
    // lock) would make the boxes fail with a bind error of their own.
    const std::string holder =
        udpPortHolder({ConnectionlessPort, ConnectionPort, SecureConnectionlessPort, SecureConnectionPort});
    if (!holder.empty())
        return failed("Kannel's WAP ports are taken: " + holder, nullptr);
    const std::vector<int> ports = freePorts(3);
    m_ppgPort = ports[2];
    const std::string conf = coreGroups(root, ports[0], ports[1]) +
                             "wdp-interface-name = \"127.0.0.1\"\nudp-allow-ip = \"127.0.0.1\"\n" +
                             wapboxGroups(root, m_ppgPort);
    if (!startBoxes(conf, ports[0], 0))
        return false;
    m_wap = true;
    if (!gatewayAnswers())
        return failed("Kannel's wapbox did not answer on UDP 9201", nullptr);
    return true;
}

bool KannelGateway::alive() const
{
    return m_bearerbox.running() && m_wapbox.running();
}

std::string KannelGateway::deathNote() const
{
    std::string note;
    const std::pair<const char *, const ServerProcess *> boxes[] = {{"bearerbox", &m_bearerbox}, {"wapbox", &m_wapbox}};
    for (const auto &box : boxes) {
        if (box.second->running())
            continue;
        const std::string log = readFileString(folder() + "/" + box.first + ".log");
        size_t from = log.size();
        for (int lines = 0; lines < 9 && from != std::string::npos && from > 0; ++lines)
            from = log.rfind('\n', from - 1);
        note += std::string(note.empty() ? "" : "; ") + box.first + " exited; the end of its log:\n" +
                log.substr(from == std::string::npos ? 0 : from);
    }
    return note.empty() ? "both boxes run" : note;
}

bool KannelGateway::restart()
{
    if (m_conf.empty())
        return false;
    m_wapbox.stop();
    m_bearerbox.stop();
    if (!startBoxes(m_conf, m_admin, m_waitPort))
        return false;
    return !m_wap || gatewayAnswers();
}

bool KannelGateway::startSmsPush()
{
    const std::string fakesmsc = "/usr/lib/kannel/test/fakesmsc";
    if (!ServerProcess::available("bearerbox") || !ServerProcess::available("wapbox") ||
        !ServerProcess::available(fakesmsc)) {
        return missing("Kannel or its extras (fakesmsc)");
    }
    const std::string root = folder();
    // admin, wapbox, push proxy gateway, smsbox, fake SMSC, sendsms. The bearerbox will not start
    // an SMSC without an smsbox group; no smsbox runs, as pushes only go from wapbox to the SMSC.
    const std::vector<int> ports = freePorts(6);
    m_ppgPort = ports[2];
    const std::string conf = coreGroups(root, ports[0], ports[1]) +
                             "smsbox-port = " + std::to_string(ports[3]) + "\n" + wapboxGroups(root, m_ppgPort) +
                             "\ngroup = smsbox\nbearerbox-host = 127.0.0.1\nsendsms-port = " +
                             std::to_string(ports[5]) + "\n\ngroup = smsc\nsmsc = fake\nsmsc-id = fake\nport = " +
                             std::to_string(ports[4]) + "\nconnect-allow-ip = \"127.0.0.1\"\n";
    if (!startBoxes(conf, ports[0], m_ppgPort))
        return false;
    // fakesmsc sends one message of its own at once and would send the next after the interval;
    // meanwhile it prints every message the gateway sends it.
    if (!m_fakesmsc.start(fakesmsc, {"-H", "127.0.0.1", "-r", std::to_string(ports[4]), "-i", "100000", "-m", "2",
                                     "100 200 text ready"},
                          0, 30000, root + "/fakesmsc.log"))
        return failed("Kannel's fakesmsc did not start", &m_fakesmsc);
    if (!waitUntil([&] { return readFileString(root + "/bearerbox.log").find("Fakesmsc client connected") != std::string::npos; }))
        return failed("Kannel's fakesmsc did not connect to the bearerbox; its output:\n" + readFileString(root + "/fakesmsc.log"),
                      nullptr);
    return true;
}

bool KannelGateway::parseFakeSmscLine(const std::string &line, Sms &sms)
{
    const size_t open = line.find('<'), close = line.rfind('>');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::vector<std::string> fields;
    size_t pos = open + 1;
    while (pos < close) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos || end > close)
            end = close;
        fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    sms = Sms();
    if (fields.size() < 4)
        return false;
    sms.from = fields[0];
    sms.to = fields[1];
    size_t next = 3;
    if (fields[2] == "udh") {
        if (fields.size() < 5 || !urlDecode(fields[3], sms.udh))
            return false;
        next = 5;  // past the coding word
    }
    return fields.size() == next + 1 && urlDecode(fields[next], sms.data);
}

std::vector<KannelGateway::Sms> KannelGateway::smsReceived() const
{
    std::vector<Sms> out;
    const std::string log = readFileString(folder() + "/fakesmsc.log");
    size_t pos = 0;
    while ((pos = log.find("Got message ", pos)) != std::string::npos) {
        const size_t end = log.find('\n', pos);
        if (end == std::string::npos)
            break;  // still being written
        Sms sms;
        if (parseFakeSmscLine(log.substr(pos, end - pos), sms))
            out.push_back(sms);
        pos = end;
    }
    return out;
}

KannelGateway::~KannelGateway()
{
    // The boxes end before the ports' lock goes to the next run.
    m_wapbox.stop();
    m_bearerbox.stop();
    if (m_portLock >= 0)
        ::close(m_portLock);
}
