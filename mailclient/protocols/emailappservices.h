#pragma once
// What the commands need of the mail application object: the receiving flag, the end of a
// receive, and the notices of a background receive. The application installs its own handlers;
// until it does, the calls are recorded (and the receive flag kept) so the commands work alone.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class EMAIL_AppServices {
public:
    static void setReceiving();
    static void receiveFinished(QObject *command);
    static void notifyReceiveResult(QObject *command, unsigned flags);
    static bool isReceiving();

    struct Handlers {
        std::function<void()> setReceiving;
        std::function<void(QObject *)> receiveFinished;
        std::function<void(QObject *, unsigned)> notifyReceiveResult;
    };
    static void install(const Handlers &handlers);
    // Calls made while no handlers are installed: "setReceiving", "receiveFinished",
    // "notifyReceiveResult <flags>".
    static QStringList &journal();
};
