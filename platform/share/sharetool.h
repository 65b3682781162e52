#pragma once
// SHARE_Tool: sends a file over Bluetooth or infrared after the user picks how; EMAIL_SendMail: a
// new mail with the file attached. Here the choice is scripted (UiScript, none queued answers 0, a
// cancel) and every send is recorded for the caller's tests.
#include <QByteArray>
#include <QList>
#include <QString>

class SHARE_Tool {
public:
    struct OBJECT_INFO {
        QString fileName;
        QString type;
    };
    struct Sent {
        int method; // 1 Bluetooth, 2 infrared
        QString fileName, type, path;
        QByteArray data; // the file as it was when sent
    };
    // Offers the methods whose bits are set (1 Bluetooth, 2 infrared, 4 e-mail, 8 multimedia
    // message); answers the chosen one, or 0.
    static int selectMethod(int methods, bool);
    static int shareByBt(const OBJECT_INFO &info, const QString &path, bool);
    static int shareByIrda(const OBJECT_INFO &info, const QString &path, bool);
    static QList<Sent> sent();
    static void clearSent();
};

class EMAIL_SendMail {
public:
    struct Sent {
        QString path;
        QByteArray data;
        int account;
    };
    static int sendMail(const QString &path, const QByteArray &data, int account);
    static QList<Sent> sent();
    static void clearSent();
};
