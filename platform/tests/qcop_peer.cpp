// qcop_peer listen CHANNEL       prints "ready", then "got MSG HEXDATA" per message; "quit" ends it
// qcop_peer send CHANNEL MSG DATA sends one message and exits 0 on success
#include "qcopchannel.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "listen") == 0) {
        QCopChannel ch{QCString(argv[2])};
        QObject::connect(&ch, &QCopChannel::received, [&](const QCString &msg, const QByteArray &data) {
            std::printf("got %s %s\n", msg.constData(), data.toHex().constData());
            std::fflush(stdout);
            if (msg == "quit")
                app.quit();
        });
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    if (argc == 5 && std::strcmp(argv[1], "send") == 0)
        return QCopChannel::send(QCString(argv[2]), QCString(argv[3]), QByteArray(argv[4])) ? 0 : 1;
    std::fprintf(stderr, "usage: qcop_peer listen CHANNEL | send CHANNEL MSG DATA\n");
    return 2;
}
