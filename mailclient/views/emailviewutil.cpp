#include "emailviewutil.h"

#include "dirutility.h"
#include "emailhelpers.h"
#include "emailstrerror.h"
#include "emailutil.h"
#include "privatedir.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString EMAIL_formatSize(unsigned bytes)
{
    if (bytes == 0)
        return QStringLiteral("0");
    if (bytes < 1024)
        return QString::number(bytes) + QStringLiteral("B");
    if (bytes < 1048576)
        return QString::number((quint64(bytes) + 512) >> 10) + QStringLiteral("KB");
    return QString::number((quint64(bytes) + 524288) >> 20) + QStringLiteral("MB");
}

QString EMAIL_elideFileName(const QString &name, int width, const std::function<int(QChar)> &charWidth)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot >= 0 ? name.mid(dot) : QString();
    const QString base = dot >= 0 ? name.left(dot) : name;
    QString result = name;
    if (!base.isEmpty()) {
        int extWidth = 0;
        for (QChar c : ext)
            extWidth += charWidth(c);
        int sum = 0;
        for (int i = 0; i < base.size(); ++i) {
            sum += charWidth(base[i]);
            if (sum > width - extWidth) {
                // A very narrow width leaves fewer than four characters: keep none rather than
                // asking for a negative count.
                result = base.left(qMax(0, i - 4)) + QLatin1Char('~') + ext;
                break;
            }
        }
    }
    result.remove(QRegularExpression(QStringLiteral("[\r\n\t]")));
    return result;
}

QString EMAIL_replySubject(const QString &subject, bool hasSubject)
{
    const QString p = EMAIL_StrError::text("TXT_RID_LABEL11_RE_COLON", "Re:");
    if (!hasSubject)
        return p;
    if (subject.startsWith(p, Qt::CaseInsensitive))
        return p + subject.mid(p.size());
    return p + subject;
}

QString EMAIL_forwardSubject(const QString &subject, bool hasSubject)
{
    const QString p = EMAIL_StrError::text("TXT_RID_LABEL11_FW_COLON", "Fw:");
    if (!hasSubject)
        return p;
    if (subject.startsWith(p, Qt::CaseInsensitive))
        return p + subject.mid(p.size());
    if (subject.startsWith(QLatin1String("Fwd:"), Qt::CaseInsensitive))
        return p + subject.mid(4);
    return p + subject;
}

void EMAIL_replyAllAddresses(const QString &from, const QString &to, const QString &cc, const QString &own,
                             QString &outTo, QString &outCc)
{
    const QString me = own.toLower();
    outTo = to;
    EMAIL_removeAddress(me, outTo);
    if (!from.isEmpty())
        outTo = outTo.isEmpty() ? from : from + QLatin1Char(';') + outTo;
    outCc = cc;
    EMAIL_removeAddress(me, outCc);
}

bool EMAIL_limitBody(QString &body)
{
    if (body.size() <= EMAIL_BODY_LIMIT)
        return false;
    body.truncate(EMAIL_BODY_LIMIT);
    body += QStringLiteral("\r\n\r\n") +
            EMAIL_StrError::text("TXT_RID_LABEL1_BRACKET_MESSAGE_BODY_EXCEEDS_50K_TO_BE_TRUNCATED",
                                 "[Message body exceeds 50K, to be truncated]");
    return true;
}

QString EMAIL_safeAttachmentName(const QString &name)
{
    QString n = name;
    const int slash = qMax(n.lastIndexOf(QLatin1Char('/')), n.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        n = n.mid(slash + 1);
    QString clean;
    for (QChar c : n)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            clean += c;
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == QLatin1String(".") || clean == QLatin1String(".."))
        return QString();
    return clean.left(200);
}

bool EMAIL_checkAddressList(const QString &list, QString &bad)
{
    static const QRegularExpression addr(QStringLiteral("^[^\\s@<>()\",;]+@[^\\s@<>()\",;]+\\.[^\\s@<>()\",;]+$"));
    const QStringList parts = list.split(QRegularExpression(QStringLiteral("[;,]")), Qt::SkipEmptyParts);
    int count = 0;
    for (QString p : parts) {
        p = p.trimmed();
        if (p.isEmpty())
            continue;
        ++count;
        QString mailbox = p;
        const int lt = p.lastIndexOf(QLatin1Char('<'));
        if (lt >= 0) {
            const int gt = p.indexOf(QLatin1Char('>'), lt);
            if (gt < 0) {
                bad = p;
                return false;
            }
            mailbox = p.mid(lt + 1, gt - lt - 1).trimmed();
        }
        if (!addr.match(mailbox).hasMatch()) {
            bad = p;
            return false;
        }
    }
    if (count == 0) {
        bad = list;
        return false;
    }
    return true;
}

QString EMAIL_privateCopyPath(const QString &name)
{
    const QString dir = EMAIL_DirUtility::baseTmpLocation();
    if (!Plat_ensurePrivateDir(QFile::encodeName(dir).constData())) {
        EMAIL_StrError::showErrorDialog(EMAIL_StrError::getIOErrorCodeString(EACCES));
        return QString();
    }
    QString path = dir + QLatin1Char('/') + name;
    for (int n = 1; QFileInfo::exists(path) && n < 1000; ++n)
        path = dir + QLatin1Char('/') + QString::number(n) + QLatin1Char('_') + name;
    return path;
}

int EMAIL_copyPlainFile(const QString &source, const QString &dest, qint64 limit)
{
    // Opened without waiting (a pipe would block), then judged by what was opened.
    const int fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -4;
    }
    QFile in, out(dest);
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return -1;
    }
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return -1;
    out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    qint64 copied = 0;
    for (;;) {
        errno = 0;
        const QByteArray block = in.read(65536);
        if (block.isEmpty()) {
            if (in.atEnd())
                break;
            const int e = errno ? errno : EIO;
            out.remove();
            errno = e;
            return -2;
        }
        copied += block.size();
        if (copied > limit) {
            out.remove();
            return -3;
        }
        if (out.write(block) != block.size()) {
            out.remove();
            return -1;
        }
    }
    if (!out.flush()) {
        out.remove();
        return -1;
    }
    return 0;
}

bool EMAIL_isRiskyToOpen(const QString &name)
{
    static const QStringList known = {"txt", "jpg", "jpeg", "png", "gif", "bmp", "pdf", "vcf", "vcs", "ics", "eml",
                                      "mp3", "amr", "wav", "mid", "mp4", "3gp", "htm", "html", "doc", "xls", "ppt"};
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return true;
    return !known.contains(name.mid(dot + 1).toLower());
}

QString EMAIL_getAttachmentIcon(const QString &name, int subType, bool downloaded)
{
    QString base;
    if (subType == 10) {
        base = QStringLiteral("Email_Attach_Vcard");
    } else if (subType == 9) {
        base = QStringLiteral("Email_Attach_Vcalendar");
    } else {
        int type = 0;
        EMAIL_Util::getSubtypeByExtion(name, type);
        switch (type) {
        case EMAIL_TYPE_AUDIO: base = QStringLiteral("Email_Attach_Audio"); break;
        case EMAIL_TYPE_VIDEO: base = QStringLiteral("Email_Attach_Video"); break;
        case EMAIL_TYPE_IMAGE: base = QStringLiteral("Email_Attach_Pciture"); break;
        case EMAIL_TYPE_TEXT: base = QStringLiteral("Email_Attach_Document"); break;
        default: base = QStringLiteral("Email_Attach_Others"); break;
        }
    }
    return base + (downloaded ? QStringLiteral(".gif") : QStringLiteral("_U.gif"));
}
