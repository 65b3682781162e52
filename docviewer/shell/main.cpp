// docviewer: the document viewer's entry point.
#include "kelvonativemainwindow.h"
#include "shell_services.h"

#include "app.h"
#include "app_internal.h"
#include "ustring.h"
#include "zapplication.h"

#include <QDir>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {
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
    int rc;
    {
        ZApplication app(argc, argv);
        KelvoNativeMainWindow window(argc, argv, nullptr, nullptr);
        app.setMouseMode(0);
        window.show();
        rc = app.exec();
    }
    return rc ? rc : MainWindow::lastExitStatus();
}
