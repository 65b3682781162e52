// alarmclock_notify: a second process telling the alarm clock that its alarms changed, as the
// platform does after it touched them.
#include "qcopchannel.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return QCopChannel::send(QCString("KELVO/AlarmClock"), QCString("AlarmClockEventsChanged"), QByteArray()) ? 0 : 1;
}
