// alarmapp: the alarm clock's settings program.
#include "clockpane.h"
#include "zapplication.h"

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    auto *pane = new ALARMCLOCK_ClockPane;
    pane->show();
    // The pane destroys itself on Save or Exit; with it goes the program.
    QObject::connect(pane, &QObject::destroyed, &app, &QApplication::quit);
    QObject::connect(&app, &QApplication::lastWindowClosed, &app, &QApplication::quit);
    app.exec();
    return 0;
}
