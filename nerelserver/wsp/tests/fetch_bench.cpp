// Benchmark, outside the test run: the same pages fetched at once and one after another through the
// nerelserver program (one rondel-fetch each, so one browser connection each) and through as many of
// Kannel's own WAP clients (fakewap, kannel-extras, connection-oriented), against one Kannel gateway.
// Each figure is the median wall time over the rounds. Usage: nerel_fetch_bench [pages] [KB] [rounds]
#include "accesssettings.h"
#include "kannelgateway.h"
#include "rondeltestclient.h"
#include "sandbox.h"
#include "serverprocess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {
const char kFakewap[] = "/usr/lib/kannel/test/fakewap";

// Runs every command at once (or each after the last when one by one); the wall time in ms, or -1
// when one failed.
double runAll(const std::vector<std::pair<QString, QStringList>> &cmds, bool atOnce)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<QProcess>> procs;
    bool ok = true;
    auto finish = [&](QProcess &p) {
        if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            fprintf(stderr, "%s failed: %s\n", p.program().toUtf8().constData(),
                    p.readAllStandardError().right(300).constData());
            ok = false;
        }
    };
    for (const auto &c : cmds) {
        procs.emplace_back(new QProcess);
        procs.back()->start(c.first, c.second);
        if (!atOnce)
            finish(*procs.back());
    }
    if (atOnce)
        for (auto &p : procs)
            finish(*p);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok ? ms : -1;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? atoi(argv[1]) : 20;
    const int kb = argc > 2 ? atoi(argv[2]) : 30;
    const int rounds = argc > 3 ? atoi(argv[3]) : 3;
    TestSandbox sandbox;
    KannelGateway kannel;
    if (!kannel.start()) {
        fprintf(stderr, "Kannel: %s\n", kannel.skip().c_str());
        return 1;
    }
    std::vector<QString> urls;
    for (int i = 0; i < pages; ++i) {
        const std::string name = "page" + std::to_string(i) + ".txt";
        kannel.put(name, KannelGateway::makeBytes((size_t)kb * 1024, (uint32_t)i + 1));
        urls.push_back(QString::fromStdString(kannel.url("/" + name)));
    }
    sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\nresult=up\n");
    if (!NerelTest_shipAccessSettings()) {
        fprintf(stderr, "the access settings could not be put in place\n");
        return 1;
    }
    ServerProcess server;
    if (!server.startUntilLine(NERELSERVER_BIN, {}, "NERELSERVER_RUNNING")) {
        fprintf(stderr, "nerelserver did not start\n");
        return 1;
    }
    const std::string sock = sandbox.path("/tmp/rondel-nerel").toStdString();
    RondelTestClient keep; // holds the server up between the runs
    if (!keep.Connect(sock)) {
        fprintf(stderr, "no server socket\n");
        return 1;
    }
    std::vector<std::pair<QString, QStringList>> stack, fakewap;
    for (const QString &u : urls) {
        stack.push_back({RONDEL_FETCH_BIN, {"--socket", QString::fromStdString(sock), "--link", "wap", "--gateway",
                                            "127.0.0.1:9201", u}});
        fakewap.push_back({kFakewap, {"-g", "127.0.0.1", "-p", "9201", "-M", "1", "-m", "1", "-i", "0", u}});
    }
    const bool haveFakewap = ServerProcess::available(kFakewap);
    runAll(stack, false); // the session is up before any figure is taken
    std::vector<double> s1, sN, f1, fN;
    for (int r = 0; r < rounds; ++r) {
        sN.push_back(runAll(stack, true));
        s1.push_back(runAll(stack, false));
        if (haveFakewap) {
            fN.push_back(runAll(fakewap, true));
            f1.push_back(runAll(fakewap, false));
        }
    }
    printf("%d pages of %d KB, median of %d rounds (ms)\n", pages, kb, rounds);
    printf("                 at once   one after another\n");
    printf("nerelserver    %9.0f %9.0f\n", median(sN), median(s1));
    if (haveFakewap) {
        printf("fakewap        %9.0f %9.0f\n", median(fN), median(f1));
        printf("ratio          %9.2f %9.2f   (nerelserver / fakewap)\n", median(sN) / median(fN), median(s1) / median(f1));
    } else {
        printf("fakewap (kannel-extras) is not installed: no comparison\n");
    }
    return 0;
}
