#pragma once
// The mail client's data-link controller over the phone's data-session manager.
#include "zdatasessionmanager.h"

#include <QObject>
#include <QString>
#include <QStringList>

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
