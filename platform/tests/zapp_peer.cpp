// A program built on ZApplication: prints "ready", then "app MSG DATA" / "sys MSG DATA" for each
// message on its application and system channels; the application message "quit" ends it.
#include "zapplication.h"

#include <cstdio>

int main(int argc, char **argv)
{
    ZApplication app(argc, argv);
    auto print = [&app](const char *kind, const QCString &msg, const QByteArray &data) {
        std::printf("%s %s %s\n", kind, msg.constData(), data.constData());
        std::fflush(stdout);
        if (msg == "quit")
            app.quit();
    };
    QObject::connect(&app, &ZApplication::appMessage,
                     [&](const QCString &m, const QByteArray &d) { print("app", m, d); });
    QObject::connect(&app, &ZApplication::systemMessage,
                     [&](const QCString &m, const QByteArray &d) { print("sys", m, d); });
    std::printf("ready %s\n", app.getAppChannelName().constData());
    std::fflush(stdout);
    return app.exec();
}
