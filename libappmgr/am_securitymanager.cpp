#include "am_securitymanager.h"

#include "am_global.h"
#include "zconfig.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
unsigned char *copyBytes(const QByteArray &b)
{
    auto *p = static_cast<unsigned char *>(calloc(size_t(b.size()) + 1, 1));
    if (p)
        std::memcpy(p, b.constData(), size_t(b.size()));
    return p;
}
}  // namespace

AM_SecurityManager::AM_SecurityManager() = default;

AM_SecurityManager::~AM_SecurityManager()
{
    release();
}

void AM_SecurityManager::release()
{
    if (m_signature) {
        free(m_signature->data);
        free(m_signature);
        m_signature = nullptr;
    }
    if (m_certs) {
        CM_SEC_FreeCertPathMem(m_certs);
        m_certs = nullptr;
    }
}

int AM_SecurityManager::verifySecurityByInstall(const QString &appDir, QString &text)
{
    const QDir dir(appDir, QString(), QDir::IgnoreCase, QDir::AllEntries);
    m_appDir = dir.absolutePath();
    const QStringList desktops = dir.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden);
    if (desktops.size() != 1)
        return NotSigned;
    const QByteArray path = QFile::encodeName(m_appDir + QLatin1Char('/') + desktops.first());
    char buf[CM_SEC_TEXT_SIZE] = "";
    int allow = 0;
    const int r = verifySecurity(path.constData(), buf, nullptr, &allow);
    buf[CM_SEC_TEXT_SIZE - 1] = '\0';
    text = QString::fromLocal8Bit(buf);
    if (r != 0)
        return r;
    return allow == 1 ? Verified : Rejected;
}

int AM_SecurityManager::verifySecurity(const char *desktopFile, char *text, int *detail, int *allow)
{
    const int parsed = parseSignedFile(QFile::decodeName(desktopFile));
    if (parsed != 0)
        return parsed;
    // The program that will run is the one checked: a plain file of the application's own
    // directory, opened without following links, and checked through that very open file.
    if (!m_hasExec || m_execName.isEmpty() || m_execName.contains(QLatin1Char('/')) ||
        m_execName == QLatin1String(".") || m_execName == QLatin1String(".."))
        return Rejected;
    const QString dirPath = m_appDir.isEmpty() ? QStringLiteral("/") : m_appDir;
    const int dirFd = ::open(QFile::encodeName(dirPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return Rejected;
    const int fd = ::openat(dirFd, QFile::encodeName(m_execName).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    ::close(dirFd);
    if (fd < 0)
        return Rejected;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Rejected;
    }
    const QByteArray opened = "/proc/self/fd/" + QByteArray::number(fd);
    const int r = CM_SEC_VerifyFileSignatureByPathGetAllow(m_certs, m_signature, opened.constData(), 0, text, detail,
                                                          allow);
    ::close(fd);
    return r != 0 ? Rejected : Verified;
}

int AM_SecurityManager::parseSignedFile(const QString &desktopFile)
{
    release();  // one manager may check again; the earlier records go first
    m_signatureKey.clear();
    m_execPath.clear();
    m_execName.clear();
    m_hasExec = false;
    ZConfig cfg(desktopFile, false);
    const QString group = QStringLiteral("Desktop Entry");
    if (!cfg.groupExists(group))
        return NotSigned;
    const QMap<QString, QString> entries = cfg.getGroupEntriesKeyList(group);
    CM_SEC_CERT_PATH_T **tail = &m_certs;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        const QString &key = it.key();
        const QByteArray bytes = it.value().toLatin1();
        if (key == QLatin1String("Name")) {
            m_name = it.value();
        } else if (key == QLatin1String("Vendor")) {
            m_vendor = it.value();
        } else if (key == QLatin1String("Comment")) {
            m_comment = it.value();
        } else if (key == QLatin1String("Version")) {
            m_version = it.value();
        } else if (key == QLatin1String("Size")) {
            m_size = it.value().toInt(nullptr, 10);
        } else if (key == QLatin1String("Exec")) {
            m_execName = it.value();
            m_hasExec = true;
            m_execPath = m_appDir + QLatin1Char('/') + it.value();
        } else if (key.contains(QLatin1String("KelvoApp-Exec-RSA-SHA1"))) {
            m_signatureKey = key;
            if (m_signature) {
                free(m_signature->data);
                free(m_signature);
            }
            m_signature = static_cast<CM_SEC_SIGNATURE_T *>(calloc(1, sizeof(CM_SEC_SIGNATURE_T)));
            if (m_signature) {
                m_signature->data = copyBytes(bytes);
                m_signature->length = size_t(bytes.size());
                m_signature->type = 1;
            }
        } else if (key.contains(QLatin1String("KelvoApp-Certificate-"))) {
            auto *node = static_cast<CM_SEC_CERT_PATH_T *>(calloc(1, sizeof(CM_SEC_CERT_PATH_T)));
            auto *cert = static_cast<CM_SEC_CERT_T *>(calloc(1, sizeof(CM_SEC_CERT_T)));
            if (!node || !cert) {
                free(node);
                free(cert);
                continue;
            }
            cert->data = copyBytes(bytes);
            cert->length = size_t(bytes.size());
            cert->format = cert->type = cert->usage = 1;
            node->cert = cert;
            *tail = node;
            tail = &node->next;
        }
    }
    m_size = AM_Global::getDirSize(m_appDir);
    return m_signatureKey.isEmpty() ? NotSigned : Verified;
}
