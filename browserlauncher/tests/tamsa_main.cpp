// A stand-in for the browser the launcher starts: it registers "tamsa/browser", announces
// "TAMSA_RUNNING" on "tamsa/daemon" (and prints it), records every message it receives with its
// data as one line of TAMSA_RECORD_FILE (or standard output), and ends on "QUIT". With TAMSA_SILENT
// set it never announces itself, as a browser stuck in its start-up.
#include "qcopchannel.h"

#include <QCoreApplication>
#include <QFile>

#include <stdio.h>
#include <unistd.h>

namespace {
void record(const QByteArray &line)
{
    QByteArray path = qgetenv("TAMSA_RECORD_FILE");
    if (path.isEmpty()) {
        printf("%s\n", line.constData());
        fflush(stdout);
        return;
    }
    QFile f(QFile::decodeName(path));
    if (f.open(QIODevice::Append))
        f.write(line + '\n');
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QByteArray args;
    for (int i = 1; i < argc; ++i)
        args += QByteArray(" ").append(argv[i]);
    record("ARGS" + args);
    record("PID " + QByteArray::number(::getpid()));
    QCopChannel channel("tamsa/browser");
    QObject::connect(&channel, &QCopChannel::received, [&](const QCString &msg, const QByteArray &data) {
        QByteArray line = "MSG " + QByteArray(msg);
        if (!data.isEmpty())
            line += " DATA " + data.toHex();
        record(line);
        if (msg == "QUIT")
            app.quit();
    });
    if (qEnvironmentVariableIsEmpty("TAMSA_SILENT")) {
        printf("TAMSA_RUNNING\n");
        fflush(stdout);
        QCopChannel::send("tamsa/daemon", "TAMSA_RUNNING");
    }
    return app.exec();
}
