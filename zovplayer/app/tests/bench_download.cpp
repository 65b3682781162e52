// Download speed against curl: a 2 MB package fetched through tinyproxy (the carrier's gateway)
// from the tests' python3 origin server, by the player's download screen (MTDownloads over the
// data-link stand-in, the session, the save at the end) and by curl making the same POST with
// "Range: bytes=0-" through the same proxy. Rounds alternate which side goes first; the medians
// of wall time and processor time are printed with the player's ratio to curl (above 1: the player
// is faster). The player runs in this process, so its processor time is this process's, event
// loop included; the proxy and origin are shared by both sides and not counted. Every download
// is checked whole before it counts. Built, not registered as a test:
// `zov_download_bench [rounds]` (QT_QPA_PLATFORM=offscreen is set when unset).
#include "fixtures.h"
#include "napi.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "uiscript.h"
#include "zovdownloadscreen.h"
#include "zovhost.h"
#include "zovlistscreen.h"
#include "zovnavigation.h"
#include "zovpackage.h"
#include "zovplaymainwidget.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double processorSeconds(const struct rusage &ru)
{
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A playable movie carrying a picture of noise, grown until the movie holds at least 2 MB (zlib
// keeps the noise's three colour bytes and squeezes only the opaque alpha).
QByteArray payloadMovie(int side)
{
    zovw::Movie movie(240, 266, 12 << 8);
    movie.add(zovw::setBackground(40, 90, 200));
    std::vector<uint32_t> noise(size_t(side) * side);
    uint32_t rng = 7;
    for (uint32_t &px : noise) {
        rng ^= rng << 13;
        rng ^= rng >> 17;
        rng ^= rng << 5;
        px = rng | 0xff000000u;
    }
    movie.add(zovw::defineBitsLossless(9, side, side, noise, 5));
    movie.frame();
    const zovw::Bytes image = movie.image();
    return QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size()));
}

// Minor page faults too: on a virtual machine each first touch of a fresh page costs a trap.
struct Sample { double wall, cpu, faults; };

class Bench {
public:
    bool setUp()
    {
        if (!ServerProcess::available("tinyproxy") || !ServerProcess::available("python3") ||
            !ServerProcess::available("curl")) {
            fprintf(stderr, "tinyproxy, python3 or curl missing\n");
            return false;
        }
        ZovStorageSetStatfs([](const char *) -> int64_t { return int64_t(1) << 32; });
        sandbox.writeFile("/usr/setup/napi_links.ini", "[wap]\napn=qrtnwap\nresult=up\n");
        for (int side = 760; payload.size() < 2 * 1024 * 1024; side += 10) payload = payloadMovie(side);
        const QString payloadFile = sandbox.writeFile("/srv/payload.bin", payload);
        const int originPort = ServerProcess::freeLoopbackPort();
        if (!origin.start("python3", {std::string(ZOVPLAYER_TESTS_DIR) + "/origin_server.py", "{port}", payloadFile.toStdString(),
                                      sandbox.path("/srv/requests.log").toStdString()},
                          originPort)) {
            fprintf(stderr, "the origin server did not start\n");
            return false;
        }
        url = QStringLiteral("http://127.0.0.1:%1/pkg.zov").arg(originPort);
        proxyPort = ServerProcess::freeLoopbackPort();
        const QString conf = sandbox.writeFile(
            "/srv/tinyproxy.conf", QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 10\n"
                                                  "LogLevel Critical\nLogFile \"%2\"\nAllow 127.0.0.1\n")
                                       .arg(proxyPort)
                                       .arg(sandbox.path("/srv/tinyproxy.log"))
                                       .toUtf8());
        if (!proxy.start("tinyproxy", {"-d", "-c", conf.toStdString()}, proxyPort)) {
            fprintf(stderr, "tinyproxy did not start\n");
            return false;
        }
        sandbox.writeFile("/kelvo/appwrite/setup/zovplayer.cfg",
                          QStringLiteral("[Download]\nGateway = 127.0.0.1\nGatewayPort = %1\n").arg(proxyPort).toUtf8());
        QDir().mkpath(sandbox.path("/kelvolocal/download/qarnel/MyTavro"));
        return true;
    }

    // The player: a descriptor without payload, downloaded by the download screen; "No" at the
    // end goes back to the list rather than playing.
    Sample player(int round)
    {
        ZovResetState();
        ZovStorageReset();
        UiScript::clear();
        NAPI_Reset();
        const QString meta = QStringLiteral("<animation><title>bench%1</title><zovurl>%2</zovurl><apn>wap</apn>"
                                            "<code>c0de</code><size>%3</size><curlen>0</curlen></animation>")
                                 .arg(round)
                                 .arg(url)
                                 .arg(payload.size());
        const QString path = sandbox.writeFile(
            QStringLiteral("/kelvolocal/download/qarnel/MyTavro/bench%1.zov").arg(round), packageFile(meta, {}));
        QApplication::processEvents();
        UiScript::push(1);

        struct rusage before {}, after {};
        getrusage(RUSAGE_SELF, &before);
        const auto t0 = std::chrono::steady_clock::now();
        ZovStartDownload(path);
        // Woken by the socket's events, and at least every millisecond to look at the screen.
        QTimer tick;
        tick.start(1);
        const auto deadline = t0 + std::chrono::seconds(120);
        while (ZovState().currentScreen == ZovScreenDownload && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        getrusage(RUSAGE_SELF, &after);
        tick.stop();

        const bool whole = held(path) == payload;
        delete ZovDownLWidget::existingInstance();
        delete ZovListMainWidget::existingInstance();
        delete ZovPlayMainWidget::existingInstance();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QFile::remove(path);
        if (!whole) {
            fprintf(stderr, "player round %d: the package is not whole\n", round);
            return {-1, -1, -1};
        }
        return {wall, processorSeconds(after) - processorSeconds(before), double(after.ru_minflt - before.ru_minflt)};
    }

    // curl: the same request through the same proxy, the body written to a file.
    Sample curl(int round)
    {
        const QString out = sandbox.path(QStringLiteral("/srv/curl%1.bin").arg(round));
        const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxyPort);
        const std::string target = url.toStdString(), file = out.toStdString();
        fflush(nullptr);
        const auto t0 = std::chrono::steady_clock::now();
        pid_t pid = fork();
        if (pid == 0) {
            execlp("curl", "curl", "-s", "-f", "-x", proxyUrl.c_str(), "-H", "Range: bytes=0-", "--data-binary",
                   "c0de", "-o", file.c_str(), target.c_str(), (char *)nullptr);
            _exit(127);
        }
        int status = 0;
        struct rusage ru {};
        wait4(pid, &status, 0, &ru);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        QFile f(out);
        const bool whole = WIFEXITED(status) && WEXITSTATUS(status) == 0 && f.open(QIODevice::ReadOnly) &&
                           f.readAll() == payload;
        f.close();
        QFile::remove(out);
        if (!whole) {
            fprintf(stderr, "curl round %d: failed or not whole\n", round);
            return {-1, -1, -1};
        }
        return {wall, processorSeconds(ru), double(ru.ru_minflt)};
    }

    void tearDown()
    {
        ZovStorageSetStatfs(nullptr);
        UiScript::clear();
        proxy.stop(300);
        origin.stop(300);
    }

    int payloadSize() const { return payload.size(); }

private:
    static QByteArray held(const QString &path)
    {
        ZovPackage *pkg = ZovLoadPackageFile(path);
        if (!pkg) return QByteArray();
        const uint8_t *bytes = nullptr;
        int length = 0;
        ZovPackageGetPayload(pkg, &bytes, &length);
        const QByteArray out(reinterpret_cast<const char *>(bytes), length);
        ZovPackageFree(pkg);
        return out;
    }

    TestSandbox sandbox;
    ServerProcess origin, proxy;
    QByteArray payload;
    QString url;
    int proxyPort = 0;
};

}  // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    setenv("QT_QPA_PLATFORM", getenv("QT_QPA_PLATFORM") ? getenv("QT_QPA_PLATFORM") : "offscreen", 1);
    int qargc = 1;
    QApplication app(qargc, argv);
    Bench bench;
    if (!bench.setUp()) return 1;
    // One of each first, uncounted, so neither side pays for cold caches alone.
    bench.player(-1);
    bench.curl(-1);
    std::vector<double> wall[2], cpu[2], faults[2];
    for (int r = 0; r < rounds; ++r)
        for (int k = 0; k < 2; ++k) {
            const int side = (r % 2) ? 1 - k : k;
            const Sample s = side == 0 ? bench.player(r) : bench.curl(r);
            if (s.wall < 0) continue;
            wall[side].push_back(s.wall);
            cpu[side].push_back(s.cpu);
            faults[side].push_back(s.faults);
        }
    bench.tearDown();
    const double mb = bench.payloadSize() / 1048576.0;
    const char *names[2] = {"player", "curl"};
    for (int side = 0; side < 2; ++side)
        printf("%-6s %zu downloads of %.2f MB: wall %8.2f ms (%.1f MB/s)  cpu %8.2f ms  minor faults %.0f\n",
               names[side], wall[side].size(), mb, median(wall[side]) * 1e3,
               mb / std::max(1e-9, median(wall[side])), median(cpu[side]) * 1e3, median(faults[side]));
    printf("player's ratio to curl (curl / player): wall %.2f  cpu %.2f\n",
           median(wall[1]) / std::max(1e-9, median(wall[0])), median(cpu[1]) / std::max(1e-9, median(cpu[0])));
    return wall[0].empty() || wall[1].empty() ? 1 : 0;
}
