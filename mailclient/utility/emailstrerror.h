#pragma once
// The words for the failures of the mail store, the sockets, the SMTP client, the system and
// the TLS layer, and the warning and error boxes that show them.
#include <QObject>
#include <QString>

class EMAIL_StrError : public QObject {
    Q_OBJECT
public:
    static QString getDBErrorString(int code, int kind);
    static QString getSocketErrorCodeString(int code);
    static QString getSMTPErrorCodeString(int code);
    static QString getIOErrorCodeString(int code);
    static QString getSSLErrorCodeString(int code);
    static QString parseReadSocketError();
    // The text of an identifier: its translation, else the English default.
    static QString text(const char *id, const char *english);

    static void showWarningDialog(const QString &text);
    static void showErrorDialog(const QString &text);
    static void showDBErrorDialog(int code, int kind);
    static void showSystemBusyDialog();
};
