#pragma once
// The phone's data-session manager and profile chooser (platform interfaces).
//
// Stand-in: a link is a record of the profile it was opened with; sockets reach loopback
// directly. What each request does is scripted by tests (up, failed with a reason, refused, or
// broken later); with nothing scripted a link comes up. Every call is journalled.
#include <QObject>
#include <QString>
#include <QStringList>

struct ZLinkInfo {
    QString profile;
};

class ZDataSessionManager : public QObject {
    Q_OBJECT
public:
    enum Outcome { Up, Failed, Refused };
    explicit ZDataSessionManager(QObject *parent = nullptr, const char *name = nullptr);

    void init(bool withDialogs);
    int openLink(const QString &profile);
    int openLinkNoDialog(const QString &profile);
    void closeLink(int linkId);
    int bindSocket2Link(int fd, int linkId);

    // Test script: the outcome of the next open requests, in order (reason goes with Failed).
    static void scriptOutcome(Outcome outcome, unsigned short reason = 0);
    // Test script for the profile chooser: the next answers (result, name).
    static void scriptProfileChoice(int result, const QString &name);
    // Reports the given link (or the last opened one with -1) as broken.
    static void breakLink(int linkId = -1);
    static QStringList &journal();
    static void resetScript();

signals:
    void connected(int, ZLinkInfo &);
    void broken(int, ZLinkInfo &);
    void openFailed(int, unsigned short, unsigned short);

private:
    int request(const QString &profile, const char *how);
};

// The platform's profile chooser: 0 with the chosen name, nonzero when nothing was chosen
// (nothing scripted answers 1).
int getProfileNamebySelect(QString &profile);
