#pragma once
// StkHandler: the SIM card's "Launch Browser" command, handed over by the phone's SIM toolkit
// application as a QCop message. It picks or makes a browser profile that fits the requested bearers
// and gateway, asks the user, starts, reuses or restarts the browser, and answers on "/STK/Browser".
#include "kelvobpmanager.h"

#include <QByteArray>
#include <QString>

class App;

// The launch command as the toolkit sends it (Qt data stream, default format).
struct StkLaunchCommand {
    qint8 subcommand = 0;  // 0 launch if none runs, 2 use the running browser, 3 restart
    QString url;
    bool alphaPresent = false;
    QString alphaText;
    QString bearers;       // "c" CSD, "g" GPRS, best first
    QString gateway;
};

class StkHandler {
public:
    enum Result { STK_FAILURE = 0, STK_NO_PROFILE = 1, STK_USER_REJECTED = 5, STK_DONE = 6 };

    explicit StkHandler(App *app);
    StkHandler(const StkHandler &) = delete;
    StkHandler &operator=(const StkHandler &) = delete;

    void HandleMessage(const QByteArray &data);
    void LaunchBrowser(const QByteArray &data);
    bool FindProfile(const StkLaunchCommand &cmd, QByteArray &name);
    bool AskUser(const QString &text);
    // The question's two buttons: the browser's language strings, "Ok" and "Cancel" when it has none.
    enum { LABEL_OK = 69724, LABEL_CANCEL = 69725 };
    static void AnswerLabels(QString &accept, QString &refuse);
    void SendResult(int code);
    void SendTerminationNotification(bool flag);

    // The command's fields; false when the data ends before them.
    static bool Decode(const QByteArray &data, StkLaunchCommand &cmd);

private:
    void log(const char *fmt, ...) __attribute__((format(printf, 2, 3)));
    void logBytes(const char *what, const QByteArray &bytes);

    App *m_app;  // not owned
    KelvoBpManager m_profiles;
};
