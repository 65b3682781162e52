#pragma once
// The platform's sync manager ("libkelvoasmanager.so"), the library that carries out AirSync
// requests for the mail client. Its entry points are looked up by plain name at run time.
//
// Stand-in: when the sync profile names a server, the requests are carried out against it over
// ActiveSync (see assession.h). Without one, requests are recorded, not carried out; each answers a
// scripted value and the test makes the instance emit the reports a real session would. Calls are
// recorded either way. The scripting entry points (AS_StandIn_*) are looked up by the test through
// the same loaded library.
#include <QObject>
#include <QString>
#include <QStringList>

class AS_Manager : public QObject {
    Q_OBJECT
signals:
    // type, a, b, c: see the mail client's sync-manager client for their meaning.
    void sig_report_to_email(int type, int a, int b, int c);
};

extern "C" {
int AS_InitSync(int app, const QString &arg);
QObject *AS_GetInstance();
void AS_DeInitSync();
#ifndef AS_STANDIN_PARTIAL
int AS_IpcSendReceive();
int AS_IpcSendMail(quint32 messageId);
int AS_IpcSyncFolder(quint32 folderId);
int AS_IpcFetch(quint32 messageId, quint32 folderId);
int AS_IpcGetAttachment(quint32 messageId, quint32 folderId, QByteArray name);
int AS_IpcCancelSync();
#endif

// Scripting of the stand-in.
void AS_StandIn_setInitResult(int result);
void AS_StandIn_setAnswer(int answer);
void AS_StandIn_report(int type, int a, int b, int c);
// The calls made so far, one line each ("AS_IpcFetch 5 2"), and clears them.
QStringList AS_StandIn_takeCalls();
}
