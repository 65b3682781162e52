#pragma once
// The application launcher as programs see it: AM_ActionData is one request ("launch this program
// with these values", "open this with that application"), AM_LauncherInterface carries requests
// out, AM_ActionReceiver hands requests addressed to this program to it, and AM_ActionParser gives
// the request that started this program. On this system the launcher records each request
// (AM_ServiceLog) instead of starting anything.
#include "qcstring.h"

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUuid>

class QCopChannel;

class AM_ActionData {
public:
    AM_ActionData();

    // The request is for one of the platform's own applications (its uuid, not a file type).
    void setOpenWithSystemApp() { m_systemApp = true; }
    bool isOpenWithSystemApp() const { return m_systemApp; }

    void setAction(const QString &action) { m_action = action; }
    QString getAction() const { return m_action; }
    // The registry entry the request is about (its uuid text).
    void setObject(const QString &object) { m_object = object; }
    QString getObject() const { return m_object; }
    void setOpenApp(const QUuid &app) { m_openApp = app; }
    QUuid getOpenApp() const { return m_openApp; }
    // An encoded request of the target application's own (UTF-8 text).
    void setEncodedString(const QByteArray &s) { m_encoded = s; }
    QByteArray getEncodedString() const { return m_encoded; }

    void setValue(const QString &key, const QString &value) { m_values.insert(key, value); }
    void setValue(const QString &key, int value) { m_values.insert(key, QString::number(value)); }
    QString getValue(const QString &key) const { return m_values.value(key); }
    bool hasValue(const QString &key) const { return m_values.contains(key); }
    QMap<QString, QString> values() const { return m_values; }

    // Hands the request to the launcher (AM_LauncherInterface::doAction). True when taken.
    bool invoke() const;

    // A one-line text form, used in the request log and to carry the request between processes.
    QByteArray serialize() const;
    static bool deserialize(const QByteArray &data, AM_ActionData &out);
    QString describe() const;

private:
    bool m_systemApp = false;
    QString m_action;
    QString m_object;
    QUuid m_openApp;
    QByteArray m_encoded;
    QMap<QString, QString> m_values;
};

class AM_LauncherInterface {
public:
    AM_LauncherInterface();
    virtual ~AM_LauncherInterface();

    // Carries out an action record (starts the program it names). The stand-in records it.
    virtual bool doAction(const AM_ActionData &action) const;

    static bool launchApp(const QUuid &app, bool raise = true);
    static bool launchApp(const QUuid &app, const QString &args, bool raise = true);
    // Opens a file with the application registered for its type.
    static bool autoOpen(const QString &path, bool raise = true);
    // Opens a file or address with the given application (the browser for a web address).
    static bool autoOpenWithAnotherApp(const QUuid &app, const QString &target, bool raise = true);

    // Scripted answer of every request (default true).
    static void setResult(bool ok);
};

// Requests addressed to this program arrive on the QCop channel "AM/Action/<application name>"
// (message "receiveAction(QByteArray)") and are passed on as receiveAction.
class AM_ActionReceiver : public QObject {
    Q_OBJECT
public:
    static AM_ActionReceiver *instance();
    static QCString channelFor(const QString &appName);
    // Sends a request to a program's receiver.
    static bool sendTo(const QString &appName, const AM_ActionData &action);

signals:
    void receiveAction(const AM_ActionData &action);

private slots:
    void slotMessage(const QCString &msg, const QByteArray &data);

private:
    AM_ActionReceiver();
    QCopChannel *m_channel = nullptr;
};

// The request that started this program: the environment variable AM_LAUNCH_ACTION holding the
// serialised record (the launcher sets it when it starts a program for a request).
class AM_ActionParser {
public:
    AM_ActionParser();
    bool hasAction() const { return m_has; }
    bool getAction(AM_ActionData &out) const;
    static const char *environmentName() { return "AM_LAUNCH_ACTION"; }

private:
    bool m_has = false;
    AM_ActionData m_action;
};

Q_DECLARE_METATYPE(AM_ActionData)
