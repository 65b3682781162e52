// alarmserver_host PLUGIN_UUID LIBRARY
//
// A small alarm server: loads the plug-in library, then every quarter second rings the plug-in's
// registered alarms that are due. It obeys the QCop channel "QPE/AlarmServer": "timeChanged()",
// "tzChanged()", "dstChanged()", "alarmDated(int,int)" (alarm id, reason) and "quit()".
// It prints "ready" once loaded, "timeout ID KIND" for each alarm it rings, "finished COOKIE" when
// the plug-in ends a ringing, and "done MSG" after each QCop command.
#include "alarmserverhost.h"
#include "qcopchannel.h"

#include <QApplication>
#include <QDataStream>
#include <QTimer>
#include <cstdio>

static void say(const QByteArray &line)
{
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: alarmserver_host PLUGIN_UUID LIBRARY\n");
        return 2;
    }
    const QUuid uuid(QString::fromLocal8Bit(argv[1]));
    AlarmServerHost host(uuid);
    QString error;
    if (uuid.isNull() || !host.load(QString::fromLocal8Bit(argv[2]), &error)) {
        std::fprintf(stderr, "alarmserver_host: %s\n", qPrintable(error.isEmpty() ? QStringLiteral("bad uuid") : error));
        return 1;
    }
    QObject::connect(&host, &AlarmServerHost::sigAlarmDelivered,
                     [](int id, int kind) { say("timeout " + QByteArray::number(id) + ' ' + QByteArray::number(kind)); });
    QObject::connect(&host, &AlarmServerHost::sigRingingFinished,
                     [](int cookie) { say("finished " + QByteArray::number(cookie)); });

    QCopChannel channel(QCString("QPE/AlarmServer"));
    QObject::connect(&channel, &QCopChannel::received, [&](const QCString &msg, const QByteArray &data) {
        if (msg == "timeChanged()") {
            host.deliverTimeChanged();
        } else if (msg == "tzChanged()") {
            host.deliverTZChanged();
        } else if (msg == "dstChanged()") {
            host.deliverDSTChanged();
        } else if (msg == "alarmDated(int,int)") {
            QDataStream s(data);
            qint32 id = 0, reason = 0;
            s >> id >> reason;
            if (s.status() != QDataStream::Ok)
                return;
            host.deliverAlarmDated(QUuid(), id, 0, reason);
        } else if (msg == "quit()") {
            app.quit();
        } else {
            return;
        }
        say("done " + msg);
    });

    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] { host.deliverDueAlarms(); });
    poll.start(250);
    say("ready");
    const int rc = app.exec();
    host.unload();
    return rc;
}
