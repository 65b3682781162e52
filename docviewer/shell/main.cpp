// docviewer: the document viewer's entry point.
#include "kelvonativemainwindow.h"
#include "shell_services.h"

#include "app.h"
#include "usage.h"
#include "ustring.h"
#include "zapplication.h"

#include <QDir>
#include <string>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
const char kUsage[] =
    "usage: docviewer [-libs V] [-fonts V] [-start V] [-img V] [-gx] [-landscape] [PATH-OR-URL]\n"
    "  shows an HTML page, a text file, a picture or a PDF; a relative PATH is taken from the\n"
    "  folder the viewer starts in; with several, the last one wins\n"
    "  -h, --help   show this text\n";

// The options the viewer knows: four take a value, two are flags. Anything else that starts
// with "-" is a mistake rather than a document, so it gets the usage text.
std::string badArgument(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-libs" || a == "-fonts" || a == "-start" || a == "-img") {
            if (i + 1 >= argc)
                return "option " + a + " needs a value";
            ++i;
        } else if (a != "-gx" && a != "-landscape" && a.size() > 1 && a[0] == '-') {
            return "unknown option " + a;
        }
    }
    return std::string();
}

void noteAtExit() { Pal_fprintf(stderr, "** Compiled without fortify. **\n"); }

// The program's own resources (translations, interface pictures, help, fonts) are laid out like
// the phone's read-only folder beside the program; a HOLLO_DIRECTORY_RO that holds no such
// folder yields to them.
void chooseResourceFolder(const char *argv0)
{
    char resolved[PATH_MAX];
    if (!argv0 || !realpath(argv0, resolved))
        return;
    QString share = QFileInfo(QString::fromLocal8Bit(resolved)).absolutePath() + "/../share/docviewer";
    const char *ro = getenv("HOLLO_DIRECTORY_RO");
    if ((!ro || !QDir(QString::fromLocal8Bit(ro)).exists("hollo_dir")) && QDir(share).exists())
        setenv("HOLLO_DIRECTORY_RO", QDir(share).canonicalPath().toLocal8Bit().constData(), 1);
}
} // namespace

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    atexit(noteAtExit);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd))
        App_setStartFolder(cwd);
    chooseResourceFolder(argc > 0 ? argv[0] : nullptr);
    App_setHostServices(Shell_hostServices());
    // The viewer draws with its own software renderer and never uses OpenGL; without this, Qt's
    // X11 platform loads and relocates the GL stack (a software GL pulls in LLVM) at start, which
    // costs the first page about half of the program's start-up work.
    setenv("QT_XCB_GL_INTEGRATION", "none", 0);
    // Nor does it use D-Bus. Qt's accessibility bridge asks for the session bus as the window
    // first shows; where the environment names none, libdbus forks the whole process to try
    // dbus-launch (and on a machine that has it, starts a bus for this one program), which the
    // first page waits for. A session bus the environment names is used as before.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    int rc;
    {
        ZApplication app(argc, argv); // takes Qt's own options out of argv
        const std::string bad = badArgument(argc, argv);
        if (!bad.empty())
            return Plat_usageError("docviewer", bad, kUsage);
        KelvoNativeMainWindow window(argc, argv, nullptr, nullptr);
        app.setMouseMode(0);
        window.show();
        rc = app.exec();
    }
    return rc ? rc : MainWindow::lastExitStatus();
}
