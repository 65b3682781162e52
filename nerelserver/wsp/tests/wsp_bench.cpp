// Benchmark, outside the test run: pages through the fetch agent, the real stack and Kannel
// (connection-oriented through a timing relay, and connectionless on Kannel's own port) against
// curl fetching the same URLs straight from the origin, and the sequential GETs against Kannel's own
// WAP client, fakewap (kannel-extras), through the same gateway. Rounds alternate between the
// sides; each figure is the median over the rounds. Usage: nerel_wsp_bench [rounds] [scale-percent]
#include "cdbsettings.h"
#include "fastack.h"
#include "kannelgateway.h"

#include "sandbox.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double cpuMs()
{
    rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, (size_t)(p * (double)(v.size() - 1) + 0.5))];
}

double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

struct Run {
    double perSecond = 0, p50 = 0, p95 = 0, cpuPerRequest = 0;
    int connects = 0;
};

// The median of one figure over the rounds.
double pick(const std::vector<Run> &v, double Run::*f)
{
    std::vector<double> x;
    for (const Run &r : v)
        x.push_back(r.*f);
    return median(x);
}

// A UDP relay in front of Kannel's connection-oriented port, on the same port of another loopback
// address (the stack knows a connection-oriented gateway by its port). The stack and fakewap both
// reach the gateway through it, so both are timed at the same point: a GET from the WTP invoke
// that carries it (retransmissions aside) to the packet of its result that ends the message.
class TimingRelay {
public:
    static constexpr const char *kAddress = "127.0.0.2";
    explicit TimingRelay(int gatewayPort)
    {
        m_front = bound(kAddress, gatewayPort);
        m_gateway.sin_family = AF_INET;
        m_gateway.sin_port = htons((uint16_t)gatewayPort);
        m_gateway.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_thread = std::thread([this] { loop(); });
    }
    ~TimingRelay()
    {
        m_stop = true;
        m_thread.join();
        close(m_front);
        for (const Path &p : m_paths)
            close(p.fd);
    }
    int port() const { return m_port; }
    // The GETs ended since the last call as a run: per second over the span from the first GET's
    // invoke to the last result, the latencies' p50 and p95, and the Connects seen.
    Run take()
    {
        std::lock_guard<std::mutex> g(m_lock);
        Run r;
        if (!m_latencies.empty()) {
            r.perSecond = (double)m_latencies.size() / (ms(m_lastEnd - m_firstStart) / 1000.0);
            r.p50 = percentile(m_latencies, 0.5);
            r.p95 = percentile(m_latencies, 0.95);
        }
        r.connects = m_connects;
        m_latencies.clear();
        m_started.clear();
        m_connects = 0;
        m_any = false;
        return r;
    }

private:
    int bound(const char *address, int port)
    {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a;
        memset(&a, 0, sizeof a);
        a.sin_family = AF_INET;
        a.sin_port = htons((uint16_t)port);
        inet_pton(AF_INET, address, &a.sin_addr);
        if (bind(fd, (sockaddr *)&a, sizeof a) != 0)
            fprintf(stderr, "relay: cannot bind %s:%d\n", address, port);
        if (m_port == 0)
            m_port = port;
        return fd;
    }
    void note(bool fromClient, const char *d, ssize_t n)
    {
        if (n < 3)
            return;
        const int type = ((uint8_t)d[0] >> 3) & 0x0F;
        const int tid = (((uint8_t)d[1] & 0x7F) << 8) | (uint8_t)d[2];
        // An invoke's WSP PDU follows its 4-byte header and any transport information items.
        ssize_t at = 4;
        bool more = (d[0] & 0x80) != 0;
        while (more && at < n) {
            const uint8_t tpi = (uint8_t)d[at];
            more = (tpi & 0x80) != 0;
            at += (tpi & 0x04) ? (at + 1 < n ? 2 + (uint8_t)d[at + 1] : n) : 1 + (tpi & 0x03);
        }
        const Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> g(m_lock);
        if (fromClient && type == 1 && !(d[0] & 0x01) && at < n) {  // a first invoke
            if ((uint8_t)d[at] == 0x01)
                ++m_connects;
            if ((uint8_t)d[at] == 0x40) {
                m_started[tid] = now;
                if (!m_any)
                    m_firstStart = now;
                m_any = true;
            }
        } else if (!fromClient && (type == 2 || type == 6) && (d[0] & 0x02)) {  // the message's last packet
            auto it = m_started.find(tid);
            if (it != m_started.end()) {
                m_latencies.push_back(ms(now - it->second));
                m_lastEnd = now;
                m_started.erase(it);
            }
        }
    }
    // Each client gets a socket of its own towards the gateway, which tells sessions apart by
    // their address: fakewap's Connects must not replace the stack's session.
    struct Path {
        sockaddr_in client;
        int fd;
    };
    int pathFor(const sockaddr_in &client)
    {
        for (const Path &p : m_paths)
            if (p.client.sin_port == client.sin_port && p.client.sin_addr.s_addr == client.sin_addr.s_addr)
                return p.fd;
        m_paths.push_back({client, bound("127.0.0.1", 0)});
        return m_paths.back().fd;
    }
    void loop()
    {
        char buf[65536];
        while (!m_stop) {
            std::vector<pollfd> fds = {{m_front, POLLIN, 0}};
            for (const Path &p : m_paths)
                fds.push_back({p.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                sockaddr_in client;
                socklen_t len = sizeof client;
                ssize_t n = recvfrom(m_front, buf, sizeof buf, 0, (sockaddr *)&client, &len);
                if (n > 0) {
                    note(true, buf, n);
                    sendto(pathFor(client), buf, (size_t)n, 0, (sockaddr *)&m_gateway, sizeof m_gateway);
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & POLLIN))
                    continue;
                ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
                if (n > 0) {
                    note(false, buf, n);
                    sendto(m_front, buf, (size_t)n, 0, (sockaddr *)&m_paths[i - 1].client, sizeof(sockaddr_in));
                }
            }
        }
    }

    int m_front = -1, m_port = 0;
    std::vector<Path> m_paths;
    sockaddr_in m_gateway{};
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_lock;
    std::map<int, Clock::time_point> m_started;
    std::vector<double> m_latencies;
    Clock::time_point m_firstStart, m_lastEnd;
    bool m_any = false;
    int m_connects = 0;
};

TimingRelay *g_relay = nullptr;

int16_t g_req = 1;

// n requests through the agent, `parallel` at a time; latencies from issue to last byte.
Run stackRun(const std::string &url, int n, int parallel, size_t size)
{
    std::vector<double> lat;
    double cpu0 = cpuMs();
    Clock::time_point start = Clock::now();
    for (int done = 0; done < n; done += parallel) {
        std::vector<std::pair<int16_t, Clock::time_point>> batch;
        for (int i = 0; i < parallel && done + i < n; ++i) {
            int16_t id = g_req++;
            if (g_req > 30000)
                g_req = 1;
            batch.push_back({id, Clock::now()});
            if (!FaStack_get(id, url))
                return Run();
        }
        for (auto &b : batch) {
            if (!FaStack_waitEnded(g_fa.userId, b.first, 60000))
                return Run();
            lat.push_back(ms(Clock::now() - b.second));
            FaOutcome o = FaStack_outcome(g_fa.userId, b.first);
            if (o.status != 200 || o.body.size() != size)
                fprintf(stderr, "request %d: reply %d (%u), status %d, %zu bytes\n", b.first, o.replyType,
                        (unsigned)o.detail, o.status, o.body.size());
        }
    }
    Run r;
    r.perSecond = n / (ms(Clock::now() - start) / 1000.0);
    r.p50 = percentile(lat, 0.5);
    r.p95 = percentile(lat, 0.95);
    r.cpuPerRequest = (cpuMs() - cpu0) / n;
    return r;
}

// The same through one curl process per run (keeping its connection), its own timings per request.
Run curlRun(const std::string &url, int n, int parallel)
{
    QStringList args = {"-s", "-w", "%{time_total}\n"};
    if (parallel > 1)
        args << "--parallel" << "--parallel-max" << QString::number(parallel);
    // Each URL needs its own -o, or the bodies after the first come out among the timings.
    for (int i = 0; i < n; ++i)
        args << "-o" << "/dev/null" << QString::fromStdString(url);
    QProcess p;
    Clock::time_point start = Clock::now();
    p.start("curl", args);
    p.waitForFinished(600000);
    double wall = ms(Clock::now() - start);
    std::vector<double> lat;
    for (const QByteArray &l : p.readAllStandardOutput().split('\n'))
        if (!l.isEmpty())
            lat.push_back(l.toDouble() * 1000.0);
    Run r;
    r.perSecond = n / (wall / 1000.0);
    r.p50 = percentile(lat, 0.5);
    r.p95 = percentile(lat, 0.95);
    return r;
}

// The same GETs made by fakewap through the relay, one after another. fakewap opens a session
// for each request (Connect, Get, Disconnect); the relay counts the Connects.
Run fakewapRun(const std::string &url, int n)
{
    g_relay->take();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start("/usr/lib/kannel/test/fakewap", {"-g", TimingRelay::kAddress, "-p", QString::number(g_relay->port()), "-m",
                                             QString::number(n), "-i", "0", "-F", QString::fromStdString(url)});
    p.waitForFinished(1800000);
    const int ok = p.readAll().count("status code 200");
    if (ok != n)
        fprintf(stderr, "fakewap: %d of %d requests answered 200\n", ok, n);
    return g_relay->take();
}

// Points the stack's user at a gateway: the relay in front of Kannel's connection-oriented port,
// or Kannel's connectionless port itself.
bool pointAt(const char *address, uint16_t port)
{
    device_GatewayRecord gw;
    memset(&gw, 0, sizeof gw);
    inet_pton(AF_INET, address, gw.primary);
    gw.primaryPort = port;
    return device_set_internetaccess_profile(g_fa.userId, &gw) == 1;
}

struct Case {
    const char *name;
    std::string path;
    int n, parallel;
    size_t size;
    bool connectionless;
    std::vector<Run> stack, curl, stackAtRelay, fakewap;
};
Case makeCase(const char *name, const char *path, int n, int parallel, size_t size, bool connectionless)
{
    Case c;
    c.name = name;
    c.path = path;
    c.n = n;
    c.parallel = parallel;
    c.size = size;
    c.connectionless = connectionless;
    return c;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int rounds = argc > 1 ? atoi(argv[1]) : 5;
    int scale = argc > 2 ? atoi(argv[2]) : 100;
    TestSandbox sandbox;
    KannelGateway kannel;
    if (!kannel.start()) {
        fprintf(stderr, "Kannel: %s\n", kannel.skip().c_str());
        return 1;
    }
    std::string deckText = KannelGateway::makeBytes(2048, 3);
    std::string object = KannelGateway::makeBytes(40 * 1024, 5, true);
    kannel.put("deck.txt", deckText);
    // As image/gif: Kannel gives application/octet-stream a well-known code beyond the encoding
    // version the session asks for, and such a reply is refused.
    kannel.put("object.gif", object);
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
    TimingRelay relay(KannelGateway::ConnectionPort);
    g_relay = &relay;
    const bool haveFakewap = ServerProcess::available("/usr/lib/kannel/test/fakewap");
    if (!haveFakewap)
        fprintf(stderr, "fakewap (kannel-extras) is not installed: no comparison with it\n");
    std::string err = FaStack_start(20, 0, 0, TimingRelay::kAddress, (uint16_t)relay.port(), nullptr, 0);
    if (!err.empty()) {
        fprintf(stderr, "stack: %s\n", err.c_str());
        return 1;
    }
    std::vector<Case> cases = {makeCase("2 KB, sequential", "/deck.txt", 1000 * scale / 100, 1, deckText.size(), false),
                               makeCase("40 KB, sequential", "/object.gif", 200 * scale / 100, 1, object.size(), false),
                               makeCase("2 KB, 6 at once", "/deck.txt", 600 * scale / 100, 6, deckText.size(), false),
                               makeCase("2 KB, seq, CL", "/deck.txt", 1000 * scale / 100, 1, deckText.size(), true),
                               makeCase("2 KB, 6 at once, CL", "/deck.txt", 600 * scale / 100, 6, deckText.size(), true)};
    bool connectionless = false;
    stackRun(kannel.url("/deck.txt"), 5, 1, deckText.size()); // the session comes up
    // Each round starts with another side: the stack, curl, then fakewap (sequential cases only).
    for (int r = 0; r < rounds; ++r)
        for (Case &c : cases) {
            const int sides = c.parallel == 1 && haveFakewap && !c.connectionless ? 3 : 2;
            for (int i = 0; i < sides; ++i) {
                const int side = (r + i) % sides;
                if (side == 0) {
                    if (c.connectionless != connectionless) {
                        // The other kind of session comes up before the timing starts.
                        connectionless = c.connectionless;
                        if (connectionless)
                            pointAt("127.0.0.1", KannelGateway::ConnectionlessPort);
                        else
                            pointAt(TimingRelay::kAddress, (uint16_t)relay.port());
                        stackRun(kannel.url("/deck.txt"), 5, 1, deckText.size());
                    }
                    relay.take();
                    c.stack.push_back(stackRun(kannel.url(c.path), c.n, c.parallel, c.size));
                    c.stackAtRelay.push_back(relay.take());
                } else if (side == 1) {
                    c.curl.push_back(curlRun(kannel.url(c.path), c.n, c.parallel));
                } else {
                    c.fakewap.push_back(fakewapRun(kannel.url(c.path), c.n));
                }
            }
        }
    FaStack_stop();
    g_relay = nullptr;
    printf("%-20s %12s %12s %10s %10s %10s %10s %12s\n", "case", "stack req/s", "curl req/s", "ratio", "p50 ratio",
           "p95 ratio", "p50 ms", "CPU ms/req");
    for (Case &c : cases) {
        double s = pick(c.stack, &Run::perSecond), k = pick(c.curl, &Run::perSecond);
        double s50 = pick(c.stack, &Run::p50), k50 = pick(c.curl, &Run::p50);
        double s95 = pick(c.stack, &Run::p95), k95 = pick(c.curl, &Run::p95);
        printf("%-20s %12.1f %12.1f %10.3f %10.2f %10.2f %10.2f %12.3f\n", c.name, s, k, k > 0 ? s / k : 0,
               k50 > 0 ? s50 / k50 : 0, k95 > 0 ? s95 / k95 : 0, s50, pick(c.stack, &Run::cpuPerRequest));
    }
    printf("(ratio: the stack's requests per second over curl's; latency ratios: the stack's over curl's)\n\n");
    if (!haveFakewap)
        return 0;
    printf("%-20s %12s %12s %10s %10s %10s %10s %10s %16s\n", "case", "stack tx/s", "fakewap tx/s", "ratio",
           "p50 ratio", "p95 ratio", "stack p50", "fakewap p50", "Connects s/f");
    for (Case &c : cases) {
        if (c.fakewap.empty())
            continue;
        double s = pick(c.stackAtRelay, &Run::perSecond), f = pick(c.fakewap, &Run::perSecond);
        double s50 = pick(c.stackAtRelay, &Run::p50), f50 = pick(c.fakewap, &Run::p50);
        double s95 = pick(c.stackAtRelay, &Run::p95), f95 = pick(c.fakewap, &Run::p95);
        printf("%-20s %12.1f %12.1f %10.3f %10.2f %10.2f %10.2f %10.2f %8d/%-7d\n", c.name, s, f, f > 0 ? s / f : 0,
               f50 > 0 ? s50 / f50 : 0, f95 > 0 ? s95 / f95 : 0, s50, f50, c.stackAtRelay.back().connects,
               c.fakewap.back().connects);
    }
    printf("(timed at a relay in front of Kannel, from a GET's invoke to its result's last packet; tx/s over the "
           "span from the first GET to the last result; ratio: the stack's over fakewap's; fakewap opens a session "
           "for every request, the stack keeps one)\n");
    return 0;
}
