#pragma once
// The phone's data-session manager and profile chooser (platform interfaces), and the mail
// client's data-link controller over them.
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

// The platform's profile chooser: 0 with the chosen name, nonzero when nothing was chosen.
int getProfileNamebySelect(QString &profile);
// Test script for the chooser: the next answers (result, name). Nothing scripted answers 1.
void EMAIL_scriptProfileChoice(int result, const QString &name);

class EMAIL_ConCtl : public QObject {
    Q_OBJECT
public:
    EMAIL_ConCtl();
    ~EMAIL_ConCtl() override;

    int open(const QString &profile);
    int openWithNoDialog(const QString &profile);
    void close();
    bool getStatus() const { return m_up; }
    QString getProfileName() const { return m_profile; }
    int bindSocket2Link(QObject *socket);
    int bindSocket2Link(int fd);
    int linkId() const { return m_linkId; }

signals:
    void connectionBroken();
    void connected();
    void openFailed(bool);

private slots:
    void slotConnected(int, ZLinkInfo &);
    void slotBroken(int, ZLinkInfo &);
    void slotOpenFailed(int, unsigned short, unsigned short);

private:
    bool m_up = false;
    int m_linkId = -1;
    QString m_profile;
    ZDataSessionManager m_session;
};

class EMAIL_ConCtlManager {
public:
    static EMAIL_ConCtl *getConCtl();
    static void releaseConnection();
    static EMAIL_ConCtl *pConCtl;
};
