#include "emailmessageview.h"

#include "emailaccountmanager.h"
#include "emailmimemsg.h"

#include <QFile>

EMAIL_MessageView::~EMAIL_MessageView()
{
    delete m_message;
    for (const QString &path : m_tempFiles)
        QFile::remove(path);
}

void EMAIL_MessageView::setMessage(UINT32 account, UINT32 folder, UINT32 messageId, EMAIL_MIME *message)
{
    m_account = account;
    m_folder = folder;
    m_messageId = messageId;
    if (message != m_message)
        delete m_message;
    m_message = message;
}

QString EMAIL_MessageView::messagePath() const
{
    if (!m_messageId)
        return QString();
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    EMAIL_Folder *f = a ? a->getFolderByID(m_folder) : nullptr;
    QString dir;
    if (!f || f->getMessagePath(m_messageId, dir) != 0)
        return QString();
    return dir + QLatin1Char('/') + QString::number(m_messageId) + QStringLiteral(".eml");
}

QString EMAIL_MessageView::getSenderAddress() const
{
    QString own;
    if (EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account))
        a->getEmailAddress(own);
    return own;
}

int EMAIL_MessageView::getServerType() const
{
    EMAIL_Account *a = EMAIL_AccountManager::getAccountManager()->getAccountByID(m_account);
    return a ? a->getReceiveServerType() : -1;
}
