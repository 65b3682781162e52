#include "emaildatalink.h"

#include "qsocket.h"

#include <QPointer>
#include <QTimer>

void EMAIL_scriptProfileChoice(int result, const QString &name) { ZDataSessionManager::scriptProfileChoice(result, name); }

EMAIL_ConCtl::EMAIL_ConCtl()
{
    QObject::connect(&m_session, SIGNAL(connected(int, ZLinkInfo &)), this, SLOT(slotConnected(int, ZLinkInfo &)));
    QObject::connect(&m_session, SIGNAL(broken(int, ZLinkInfo &)), this, SLOT(slotBroken(int, ZLinkInfo &)));
    QObject::connect(&m_session, SIGNAL(openFailed(int, unsigned short, unsigned short)), this,
                     SLOT(slotOpenFailed(int, unsigned short, unsigned short)));
}

EMAIL_ConCtl::~EMAIL_ConCtl() = default;

int EMAIL_ConCtl::open(const QString &profile)
{
    m_session.init(false);
    m_profile = profile;
    if (m_profile.isEmpty()) {
        int r = getProfileNamebySelect(m_profile);
        if (r != 0)
            return r == -100 ? 0 : r;
    }
    int id = m_session.openLink(m_profile);
    if (id == -1)
        return -1;
    m_linkId = id;
    return 0;
}

int EMAIL_ConCtl::openWithNoDialog(const QString &profile)
{
    m_session.init(false);
    m_profile = profile;
    int id = m_session.openLinkNoDialog(m_profile);
    if (id == -1)
        return -1;
    m_linkId = id;
    return 0;
}

void EMAIL_ConCtl::close()
{
    if (!m_up)
        return;
    m_session.closeLink(m_linkId);
    m_up = false;
}

int EMAIL_ConCtl::bindSocket2Link(QObject *socket)
{
    auto *s = qobject_cast<QSocket *>(socket);
    return m_session.bindSocket2Link(s ? s->socket() : -1, m_linkId);
}

int EMAIL_ConCtl::bindSocket2Link(int fd) { return m_session.bindSocket2Link(fd, m_linkId); }

void EMAIL_ConCtl::slotConnected(int id, ZLinkInfo &)
{
    if (id != m_linkId)
        return;
    emit connected();
    m_up = true;
}

void EMAIL_ConCtl::slotBroken(int, ZLinkInfo &)
{
    emit connectionBroken();
    m_up = false;
    m_profile.clear();
}

void EMAIL_ConCtl::slotOpenFailed(int, unsigned short reason, unsigned short)
{
    emit openFailed(reason == 13);
    m_up = false;
    m_profile.clear();
}

EMAIL_ConCtl *EMAIL_ConCtlManager::pConCtl = nullptr;

EMAIL_ConCtl *EMAIL_ConCtlManager::getConCtl()
{
    if (!pConCtl)
        pConCtl = new EMAIL_ConCtl();
    return pConCtl;
}

void EMAIL_ConCtlManager::releaseConnection()
{
    if (!pConCtl)
        return;
    if (pConCtl->getStatus())
        pConCtl->close();
    delete pConCtl;
    pConCtl = nullptr;
}
