// alarmapp: the alarm clock's settings program.
#include "clockpane.h"
#include "usage.h"
#include "zapplication.h"

#include <string>

namespace {
const char kUsage[] =
    "usage: alarmapp\n"
    "  shows the two alarms and the snooze and power-off settings; it takes no arguments\n"
    "  -h, --help   show this text\n";
}

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    ZApplication app(argc, argv);  // takes Qt's own options out of argv
    if (argc > 1)
        return Plat_usageError("alarmapp", std::string(argv[1][0] == '-' ? "unknown option " : "unexpected argument ") +
                                               argv[1], kUsage);
    auto *pane = new ALARMCLOCK_ClockPane;
    pane->show();
    // The pane destroys itself on Save or Exit; with it goes the program.
    QObject::connect(pane, &QObject::destroyed, &app, &QApplication::quit);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    app.exec();
    return 0;
}
