// The editor's window in a program on the phone's application object, told that the on-screen
// keyboard came or went: before the text mode, while in it and after it. Prints one line per
// step: the viewer's height, how many zoom changes were announced since the step's zoom was set,
// and the zoom (0 fitted).
#include "adapter.h"
#include "controller.h"
#include "mainframe.h"
#include "zapplication.h"

#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    if (argc < 2)
        return 2;
    using C = BZ_ImageEditor_Controller;
    BZ_ImageEditor_MainFrame frame(QString::fromLocal8Bit(argv[argc - 1]), 0, 0, 0);
    frame.show();
    QCoreApplication::processEvents();
    auto *viewer = frame.findChild<QWidget *>(QStringLiteral("viewer"));
    C *c = frame.controller();
    if (!viewer || c->state() != 0)
        return 3;
    int zooms = 0;
    QObject::connect(c, &C::sigZoomChanged, [&zooms](int) { ++zooms; });
    auto report = [&](const char *step) {
        QCoreApplication::processEvents();
        std::printf("%s height=%d zooms=%d zoom=%d\n", step, viewer->height(), zooms, c->adapter()->getZoom(false));
        std::fflush(stdout);
    };
    auto zoomTo = [&](int percent) {
        c->adapter()->setZoom(percent, false);
        QCoreApplication::processEvents();
        zooms = 0;
    };
    auto keyboard = [&](bool shown) { emit app.signalKbStateChanged(QRect(0, 190, 240, 100), 1, shown, false); };

    report("ready");
    zoomTo(50);
    keyboard(true);
    report("viewing");
    c->dispatchCommand(C::CmdText);
    QCoreApplication::processEvents();
    zoomTo(50);
    keyboard(true);
    report("text-shown");
    keyboard(false);
    report("text-hidden");
    c->dispatchCommand(C::CmdCancel);
    QCoreApplication::processEvents();
    zoomTo(50);
    keyboard(true);
    report("after");
    return 0;
}
