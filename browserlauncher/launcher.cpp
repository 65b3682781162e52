#include "launcher.h"

#include "app.h"
#include "ipcbpserver.h"
#include "launcherfiles.h"
#include "launcherlog.h"
#include "lightlanguage.h"
#include "pushdaemon.h"
#include "phonepath.h"
#include "privatedir.h"
#include "rondelutil.h"
#include "usage.h"

#include <QDir>
#include <QFile>

#include <memory>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

unsigned char rondel_log_enable = 1;

const char kLauncherUsage[] =
    "usage: browserlauncher [-d URL] [-s] [-no-wap-push | -wap-push]\n"
    "  the resident browser launcher: starts the browser (\"tamsa\", beside this program) and the WAP\n"
    "  stack server (\"nerelserver\") on request and serves the browser's profile socket. When a\n"
    "  launcher already runs, the request is handed to it and this invocation ends.\n"
    "  -d URL        show URL in the browser\n"
    "  -s            show the browser's user interface\n"
    "  -no-wap-push  run without the WAP push daemon\n"
    "  -wap-push     run with the WAP push daemon (the default)\n"
    "  -h, --help    show this text\n";

namespace {
enum { BUILD_NUMBER = 3015 };

struct LauncherOptions {
    QByteArray url;
    bool hasUrl = false;
    bool showUi = false;
    bool wapPush = true;
};

// Empty problem text when the arguments are understood.
std::string scanOptions(int argc, char **argv, LauncherOptions &o)
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        const char *a = argv[i];
        if (!strcmp(a, "-d")) {
            // "-d" with nothing after it asks for no URL; "-s" alone decides then.
            if (i + 1 < argc && argv[i + 1]) {
                o.url = argv[++i];
                o.hasUrl = true;
            }
        } else if (!strcmp(a, "-s")) {
            o.showUi = true;
        } else if (!strcmp(a, "-no-wap-push")) {
            o.wapPush = false;
        } else if (!strcmp(a, "-wap-push")) {
            o.wapPush = true;
        } else if (!strcmp(a, "-platform") && i + 1 < argc) {
            ++i; // Qt's own choice of display, taken by the application object
        } else {
            return std::string(a[0] == '-' ? "unknown option " : "unexpected argument ") + a;
        }
    }
    return std::string();
}

// The browser's settings belong to this user alone.
QByteArray settleBrowserRoot()
{
    QByteArray root = qgetenv("BROWSER_FS_ROOT");
    if (!root.isEmpty()) {
        Launcher_log(1, "$BROWSER_FS_ROOT value: %s", root.constData());
    } else {
        root = QFile::encodeName(Plat_fixedPath("/tmp/"));
        setenv("BROWSER_FS_ROOT", root.constData(), 1);
        Launcher_log(1, "Overriding $BROWSER_FS_ROOT value: %s", root.constData());
    }
    QDir().mkpath(QFile::decodeName(root));
    QByteArray home = root + "/tamsa/";
    if (!Plat_ensurePrivateDir(home.constData()))
        Launcher_log(1, "Could not make the private folder %s", home.constData());
    setenv("TAMSA_HOME", home.constData(), 1);
    return home;
}

// The build stamp: an older or missing stamp is brought up to date; a missing one also means the
// browser's settings were made by an unknown build and are dropped.
void checkBuildStamp(const QByteArray &home)
{
    QByteArray stampPath = home + "buildinfo.dat";
    uint32_t stamp = 0;
    int fd = ::open(stampPath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        if (::read(fd, &stamp, sizeof stamp) != sizeof stamp)
            stamp = 0;
        ::close(fd);
    }
    if (stamp < BUILD_NUMBER) {
        uint32_t now = BUILD_NUMBER;
        Launcher_writeNewFile(stampPath, QByteArray(reinterpret_cast<const char *>(&now), sizeof now));
    }
    if (stamp == 0)
        ::unlink((home + "tamsa.ini").constData());
}

// The text before argv[0]'s last "/", made absolute; empty when argv[0] names no folder.
QByteArray ownDirectory(const char *argv0)
{
    const char *slash = argv0 ? strrchr(argv0, '/') : nullptr;
    if (!slash || slash == argv0)
        return QByteArray();
    QByteArray dir(argv0, int(slash - argv0));
    if (::chdir(dir.constData()) != 0)
        return QByteArray();
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf))
        return QByteArray();
    return QByteArray(buf);
}
} // namespace

int Launcher_main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kLauncherUsage);
    // The command line is judged before the application object needs a display.
    LauncherOptions opts;
    std::string problem = scanOptions(argc, argv, opts);
    if (!problem.empty())
        return Plat_usageError("browserlauncher", problem, kLauncherUsage);
    Rondel_LogInit();
    std::unique_ptr<LightLanguageManager> language(new LightLanguageManager);
    App app(argc, argv);

    QByteArray home = settleBrowserRoot();
    QByteArray dir = ownDirectory(argc > 0 ? argv[0] : nullptr);
    QByteArray resDir = dir.isEmpty() ? QByteArray() : dir + "/res/";
    if (!dir.isEmpty())
        app.setBrowserPath(QFile::decodeName(dir + "/tamsa"));

    QByteArray work = Launcher_privateDir();
    if (work.isEmpty() || ::chdir(work.constData()) != 0) {
        fprintf(stderr, "browserlauncher: cannot use the private folder %s: %s\n",
                QFile::encodeName(Plat_fixedPath("/tmp/.tamsa")).constData(), strerror(errno));
        return 1;
    }
    if (resDir.isEmpty()) {
        Launcher_log(1, "Could not set TAMSA_DIR");
    } else {
        Launcher_log(1, "TAMSA_DIR and TAMSA_ROOTPREFS are set to %s", resDir.constData());
        setenv("TAMSA_DIR", resDir.constData(), 1);
        setenv("TAMSA_ROOTPREFS", resDir.constData(), 1);
        checkBuildStamp(home);
    }
    language->SetLanguageFile(KelvoDetectTamsaLanguagePath());

    if (!app.IsPrimaryInstance()) {
        Launcher_log(1, "Browser daemon/launcher already running.");
        if (opts.hasUrl) {
            Launcher_log(1, "Display URL %s in Tamsa browser UI", opts.url.constData());
            QCopChannel::send("tamsa/daemon", QCString("TAMSAMSG LOAD ") + opts.url);
        } else if (opts.showUi) {
            Launcher_log(1, "Request Tamsa browser UI");
            QCopChannel::send("tamsa/daemon", "TAMSAMSG LOAD");
        }
        Launcher_log(1, "Exiting.");
        return 0;
    }

    if (opts.wapPush) {
        int started = StartPushDaemon(argc, argv);
        if (started != 0)
            return started;
    }
    IpcBpServer *server = new IpcBpServer(&app);
    if (server->Listen(Launcher_profileSocketPath().constData()) != 0)
        Launcher_log(1, "Failed to initialize brwconfig server");
    app.setWapPush(opts.wapPush);
    app.setNerelserverPath(QFile::decodeName(dir + "/nerelserver"));
    Launcher_log(1, "Mode: %s", "integrated browser");

    // A browser that cannot be started is said at once: the launcher would otherwise wait on as
    // though the page were on its way.
    if ((opts.hasUrl || opts.showUi) && !App::BrowserAnswers()) {
        const QByteArray browser = QFile::encodeName(app.browserPath());
        if (browser.isEmpty() || ::access(browser.constData(), X_OK) != 0) {
            fprintf(stderr, "browserlauncher: cannot start the browser %s: %s\n",
                    browser.isEmpty() ? "(no path)" : browser.constData(), strerror(browser.isEmpty() ? ENOENT : errno));
            language.reset();
            if (opts.wapPush)
                StopPushDaemon();
            delete server;
            return 1;
        }
    }
    if (opts.hasUrl)
        app.LoadUrl(QString::fromUtf8(opts.url));
    else if (opts.showUi)
        app.ShowTamsaUi();

    Launcher_deletePidFile();
    Launcher_log(1, "Launcher entering message loop");
    int result = app.exec();
    Launcher_log(1, "Launcher left message loop");
    // Only what this launcher started is told to quit: a server or browser of another launcher
    // (or started by hand) is none of its business.
    if (app.StartedNerelserver())
        app.QuitNerelserver();
    if (app.StartedTamsa())
        app.QuitTamsa();
    app.ReapChildrenAtExit(App::CHILD_END_WAIT_MS);
    language.reset();
    if (opts.wapPush)
        StopPushDaemon();
    Launcher_log(1, "exiting");
    delete server;
    return result;
}

int Launcher_trappedMain(int argc, char **argv)
{
    return Rondel_trappedMain([&] { return Launcher_main(argc, argv); });
}
