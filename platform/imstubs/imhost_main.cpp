// imhost: loads input-method plug-ins the way the keyboard manager does and types with them into a
// text field. Usage: imhost [--method N] [PLUGIN...]; without plug-ins it loads the suite's three
// from the library folder beside its own (the Pinyin, Zhuyin and handwriting keyboards).
#include "imhostwindow.h"
#include "usage.h"
#include "zkbmanager.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <string>

static const char kUsage[] = "usage: imhost [--method N] [PLUGIN...]\n";

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    int method = 0;
    QStringList plugins;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--method") == 0) {
            char *end = nullptr;
            if (i + 1 >= argc || (method = int(std::strtol(argv[i + 1], &end, 10)), !end || *end || end == argv[i + 1]))
                return Plat_usageError("imhost", "--method takes a number", kUsage);
            ++i;
            continue;
        }
        if (argv[i][0] == '-')
            return Plat_usageError("imhost", std::string("unknown option ") + argv[i], kUsage);
        plugins << QString::fromLocal8Bit(argv[i]);
    }
    QApplication app(argc, argv);
    if (plugins.isEmpty()) {
        const QString lib = QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/");
        for (const char *name : {"libnuvrel.so", "libostrane.so", "libhandwriting.so"})
            plugins << lib + QLatin1String(name);
    }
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
