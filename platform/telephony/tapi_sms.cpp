#include "tapi_sms.h"

#include "phonepath.h"
#include "privatedir.h"
#include "tapi.h"
#include "telephonyscript.h"

#include <QFile>

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
int g_fd = -1;
QByteArray g_pending;  // the record read from the feed, not yet taken
QByteArray g_current;  // the record of the message last taken

QString feedDir()
{
    return Plat_fixedPath("/tmp/.tapi");
}

bool feedAddress(sockaddr_un &addr)
{
    const QByteArray path = QFile::encodeName(TapiSms_feedPath());
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (size_t(path.size()) >= sizeof addr.sun_path)
        return false;
    memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    return true;
}

void logLine(const QString &line)
{
    TelephonyScript::recordClientCall(line);
    if (!Plat_ensurePrivateDir(QFile::encodeName(feedDir()).constData()))
        return;
    QFile f(TapiSms_logPath());
    if (f.open(QIODevice::Append | QIODevice::WriteOnly))
        f.write(line.toUtf8() + '\n');
}

int messageLength()
{
    return 4 + int(sizeof(void *));
}
}  // namespace

QString TapiSms_feedPath()
{
    return feedDir() + QStringLiteral("/sms");
}

QString TapiSms_logPath()
{
    return feedDir() + QStringLiteral("/sms.log");
}

int TapiSms_open()
{
    if (g_fd >= 0)
        return g_fd;
    sockaddr_un addr;
    if (!Plat_ensurePrivateDir(QFile::encodeName(feedDir()).constData()) || !feedAddress(addr))
        return -1;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    ::unlink(addr.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    g_fd = fd;
    return fd;
}

void TapiSms_close()
{
    if (g_fd < 0)
        return;
    ::close(g_fd);
    g_fd = -1;
    sockaddr_un addr;
    if (feedAddress(addr))
        ::unlink(addr.sun_path);
    g_pending.clear();
}

bool TapiSms_send(uint32_t sequence, const QByteArray &sms, int scPartLength)
{
    if (sms.size() > TAPI_SMS_MAX_LENGTH || scPartLength < 0 || scPartLength > sms.size())
        return false;
    QByteArray record(reinterpret_cast<const char *>(&sequence), 4);
    record += char(sms.size() - scPartLength);
    record += char(sms.size());
    record += sms;
    sockaddr_un addr;
    if (!feedAddress(addr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const ssize_t sent = ::sendto(fd, record.constData(), size_t(record.size()), 0,
                                  reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::close(fd);
    return sent == record.size();
}

int TAPI_CLIENT_ReadMessage(int fd, void *buf, uint16_t *size)
{
    if (fd < 0 || fd != g_fd || !buf || !size)
        return -1;
    while (g_pending.isEmpty()) {
        char record[6 + TAPI_SMS_MAX_LENGTH + 1];
        const ssize_t got = ::recv(fd, record, sizeof record, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // Only a whole record with consistent lengths is an SMS.
        const int t = uint8_t(record[4]), n = uint8_t(record[5]);
        if (got < 6 || got != 6 + n || t > n)
            return -1;
        g_pending = QByteArray(record, int(got));
    }
    const int length = messageLength();
    const bool take = *size == length;
    if (take)
        g_current = g_pending;
    unsigned char message[16] = {TAPI_MSG_PUSH_SMS & 0xFF, TAPI_MSG_PUSH_SMS >> 8, 0, 0};
    const void *record = take ? static_cast<const void *>(g_current.constData()) : nullptr;
    memcpy(message + 4, &record, sizeof record);
    memcpy(buf, message, size_t(qMin(int(*size), length)));
    if (take)
        g_pending.clear();
    return length;
}

int TAPI_SMS_RegisterPortNumber(int port, int flag)
{
    logLine(QStringLiteral("RegisterPortNumber %1 %2").arg(port).arg(flag));
    return TelephonyScript::number("RegisterPortResult", TAPI_OK);
}

int TAPI_SMS_RegisterKeyWord(const char *keyword, int length, int flag)
{
    const QByteArray word = keyword && length > 0 ? QByteArray(keyword, length) : QByteArray();
    logLine(QStringLiteral("RegisterKeyWord %1 %2 %3").arg(QString::fromLatin1(word)).arg(length).arg(flag));
    return TelephonyScript::number("RegisterKeyWordResult", TAPI_OK);
}

int TAPI_SMS_AckRecvSmStoreInMe(uint32_t sequence, int stored)
{
    logLine(QStringLiteral("AckRecvSmStoreInMe %1 %2").arg(sequence).arg(stored ? 1 : 0));
    return TAPI_OK;
}
