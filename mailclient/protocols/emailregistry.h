#pragma once
// One protocol client and one job per protocol for the whole process, created on first use; a
// job takes over its client's signals at the start of every run.
#include <QObject>

class EMAIL_POP3Client;
class EMAIL_IMAPClient;
class EMAIL_SMTPClient;
class EMAIL_POP3Task;
class EMAIL_SMTPTask;

EMAIL_POP3Client *getPOP3Client();
EMAIL_IMAPClient *getIMAPClient();
EMAIL_SMTPClient *getSMTPClient();
EMAIL_POP3Task *getPOP3Task();
EMAIL_SMTPTask *getSMTPTask();

void connectPOP3Client(QObject *receiver);
void disconnectPOP3Client();
void connectIMAPClient(QObject *receiver);
void disconnectIMAPClient();
void connectSMTPClient(QObject *receiver);
void disconnectSMTPClient();
void deleteProtocolClients();
