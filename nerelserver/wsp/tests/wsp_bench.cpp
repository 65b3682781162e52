// Benchmark, outside the test run: pages through the fetch agent, the real stack and Kannel against
// curl fetching the same URLs straight from the origin. Rounds alternate between the two sides;
// each figure is the median over the rounds. Usage: nerel_wsp_bench [rounds] [scale-percent]
#include "fastack.h"
#include "kannelgateway.h"

#include "sandbox.h"

#include <QCoreApplication>
#include <QProcess>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <stdio.h>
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
};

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

struct Case {
    const char *name;
    std::string path;
    int n, parallel;
    size_t size;
    std::vector<Run> stack, curl;
};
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
    std::string err = FaStack_start(20, 0, 0, "127.0.0.1", KannelGateway::ConnectionPort, nullptr, 0);
    if (!err.empty()) {
        fprintf(stderr, "stack: %s\n", err.c_str());
        return 1;
    }
    std::vector<Case> cases = {{"2 KB, sequential", "/deck.txt", 1000 * scale / 100, 1, deckText.size(), {}, {}},
                               {"40 KB, sequential", "/object.gif", 200 * scale / 100, 1, object.size(), {}, {}},
                               {"2 KB, 6 at once", "/deck.txt", 600 * scale / 100, 6, deckText.size(), {}, {}}};
    stackRun(kannel.url("/deck.txt"), 5, 1, deckText.size()); // the session comes up
    for (int r = 0; r < rounds; ++r)
        for (Case &c : cases) {
            bool stackFirst = r % 2 == 0;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == stackFirst)
                    c.stack.push_back(stackRun(kannel.url(c.path), c.n, c.parallel, c.size));
                else
                    c.curl.push_back(curlRun(kannel.url(c.path), c.n, c.parallel));
            }
        }
    FaStack_stop();
    printf("%-20s %12s %12s %10s %10s %10s %10s %12s\n", "case", "stack req/s", "curl req/s", "ratio", "p50 ratio",
           "p95 ratio", "p50 ms", "CPU ms/req");
    for (Case &c : cases) {
        auto pick = [](const std::vector<Run> &v, double Run::*f) {
            std::vector<double> x;
            for (const Run &r : v)
                x.push_back(r.*f);
            return median(x);
        };
        double s = pick(c.stack, &Run::perSecond), k = pick(c.curl, &Run::perSecond);
        double s50 = pick(c.stack, &Run::p50), k50 = pick(c.curl, &Run::p50);
        double s95 = pick(c.stack, &Run::p95), k95 = pick(c.curl, &Run::p95);
        printf("%-20s %12.1f %12.1f %10.3f %10.2f %10.2f %10.2f %12.3f\n", c.name, s, k, k > 0 ? s / k : 0,
               k50 > 0 ? s50 / k50 : 0, k95 > 0 ? s95 / k95 : 0, s50, pick(c.stack, &Run::cpuPerRequest));
    }
    printf("(ratio: the stack's requests per second over curl's; latency ratios: the stack's over curl's)\n");
    return 0;
}
