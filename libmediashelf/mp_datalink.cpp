// The packet-data link for streams: opened through the platform's data-session manager while the
// caller's event loop keeps running, with its status signalled to the player.
#include "mp_mylibrary.h"

#include "atomicfile.h"
#include "datalinkdevice.h"
#include "phonepath.h"
#include "privatedir.h"
#include "zdatasessionmanager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {
enum { kPollMicroseconds = 250000, kMaxContent = 151 };
const char kLinkFileName[] = "Tunewell_GPRS_Link";

// Cuts UTF-8 text to at most max bytes without splitting a character.
QByteArray cutUtf8(QByteArray s, int max)
{
    if (s.size() <= max)
        return s;
    int n = max;
    while (n > 0 && (uchar(s[n]) & 0xC0) == 0x80)
        --n;
    return s.left(n);
}
} // namespace

QString MP_MyLibrary::linkFile() const
{
    if (!m_linkFileSetting.isEmpty())
        return m_linkFileSetting;
    // Other programs of this user read it; the shared temporary folder would let anyone plant it.
    QString dir = Plat_env("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        dir = Plat_fixedPath(QStringLiteral("/tmp/tunewell-%1").arg(getuid()));
    return dir + QLatin1Char('/') + QLatin1String(kLinkFileName);
}

int MP_MyLibrary::setupConnection()
{
    // Called again from inside the wait below: no link is up yet, the first call still waits.
    if (m_linkPending)
        return 0;
    if (m_linkId >= 0)
        return 1;
    if (m_profileName.isEmpty() && getProfileNamebySelect(m_profileName) != 0) {
        m_linkId = -1;
        return 0;
    }
    m_linkId = m_sessionManager->openLink(m_profileName);
    if (m_linkId < 0)
        return 0;
    m_linkPending = true;
    emit dataConnectionStatus(3);
    QElapsedTimer waited;
    waited.start();
    while (m_linkPending) {
        QCoreApplication::processEvents();
        if (!m_linkPending)
            break;
        if (waited.elapsed() >= m_linkTimeoutMs) {
            // No answer: the request counts as failed and is given up.
            m_sessionManager->closeLink(m_linkId);
            m_linkPending = false;
            m_linkId = -1;
            break;
        }
        usleep(kPollMicroseconds);
    }
    if (m_linkId <= 0) {
        emit dataConnectionStatus(2);
        return 0;
    }
    const QString path = linkFile();
    const QString dir = QFileInfo(path).absolutePath();
    if (m_linkFileSetting.isEmpty() && !Plat_ensurePrivateDir(QFile::encodeName(dir).constData()))
        return 1;
    QString name;
    QByteArray content;
    if (ZDataSession_getDeviceInfo(m_sessionManager, m_linkId, name, nullptr) != 0)
        content = "No Interface";
    else
        content = cutUtf8("MyInterface=" + name.toUtf8(), kMaxContent);
    Plat_writeFileAtomically(path, content);
    return 1;
}

void MP_MyLibrary::onSlotLinkConnected(int id, ZLinkInfo &)
{
    if (id == m_linkId)
        m_linkPending = false;
}

void MP_MyLibrary::onSlotLinkOpenFailed(int id, unsigned short, unsigned short)
{
    if (id == m_linkId) {
        m_linkPending = false;
        m_linkId = -1;
    }
}

void MP_MyLibrary::onSlotLinkBroken(int id, ZLinkInfo &)
{
    if (id == m_linkId) {
        emit dataConnectionStatus(4);
        m_linkId = -1;
    }
}
