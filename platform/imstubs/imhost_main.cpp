// imhost: loads input-method plug-ins the way the keyboard manager does and types with them into a
// text field. Usage: imhost [--method N] PLUGIN...
#include "imhostwindow.h"
#include "usage.h"
#include "zkbmanager.h"

#include <QApplication>
#include <cstdio>

static const char kUsage[] = "usage: imhost [--method N] PLUGIN...\n";

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    QApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    int method = 0;
    QStringList plugins;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("--method") && i + 1 < args.size()) {
            bool ok = false;
            method = args.at(++i).toInt(&ok);
            if (!ok)
                return Plat_usageError("imhost", "--method takes a number", kUsage);
            continue;
        }
        if (a.startsWith(QLatin1Char('-')))
            return Plat_usageError("imhost", "unknown option " + a.toStdString(), kUsage);
        plugins << a;
    }
    if (plugins.isEmpty())
        return Plat_usageError("imhost", "no plug-in named", kUsage);
    ZKbManager manager;
    for (const QString &p : plugins) {
        QString error;
        if (manager.load(p, &error) < 0) {
            std::fprintf(stderr, "imhost: %s: %s\n", qPrintable(p), qPrintable(error));
            return 1;
        }
    }
    ImHostWindow window(&manager);
    window.show();
    if (!window.slotActivate(method)) {
        std::fprintf(stderr, "imhost: input method %d would not activate\n", method);
        return 1;
    }
    return app.exec();
}
