#pragma once
// CLI::AlarmClient: the alarm server's display of a ringing alarm, outside the plug-in's own
// dialog (the idle screen's alarm notice). The user's Snooze, Dismiss or closing of that display
// come back as signals carrying the alarm id.
//
// The stand-in records setID and displayInfo in the "alarmclient" log and hears the user's
// answers on the QCop channel "QPE/AlarmClient" ("snooze(uint)", "dismiss(uint)",
// "closeDisplay(uint)", the id as a QDataStream uint), so a test or another process can press them.
#include "qcstring.h"

#include <QDateTime>
#include <QObject>

class QCopChannel;

namespace CLI {

class AlarmClient : public QObject {
    Q_OBJECT
public:
    explicit AlarmClient(QObject *parent = nullptr, const char *name = nullptr);
    ~AlarmClient() override;

    void setID(uint id);
    uint id() const { return m_id; }
    void displayInfo(const QDateTime &when);

    static QCString channelName() { return QCString("QPE/AlarmClient"); }
    // Presses one of the display's answers for the alarm id, in whichever process shows it.
    static bool sendUserAction(const QCString &msg, uint id);

signals:
    void snooze(uint id);
    void dismiss(uint id);
    void closeDisplay(uint id);

private slots:
    void slotReceived(const QCString &msg, const QByteArray &data);

private:
    uint m_id = 0;
    QCopChannel *m_channel;
};

} // namespace CLI
