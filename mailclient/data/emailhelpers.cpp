#include "emailhelpers.h"

#include "addressbook.h"
#include "calendar.h"
#include "dirutility.h"
#include "emailmimemsg.h"
#include "zlanguage.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

int EMAIL_parseMessageRecord(const QString &file, EMAIL_STRUCT_MESSAGE_S &record, const QString &ownAddress)
{
    EMAIL_MIME mime;
    if (int rc = mime.parse(file))
        return rc;
    EMAIL_DB_Mime2Msg(mime, record);
    EMAIL_TempFile tmp;
    if (!tmp.create())
        return -1;
    QFile *f = tmp.open();
    if (!f) {
        tmp.remove();
        return -1;
    }
    if (mime.getICalendar(f) != 0) {
        tmp.close();
        tmp.remove();
        return -1;
    }
    if (tmp.close() != 0) {
        tmp.remove();
        return -1;
    }
    tmp.setAutoDelete(true);
    ZCalendarEvent event;
    int method = 0;
    if (CAL_ENG_ICalendar::readICalendar(tmp.getName(), ownAddress, event, method) == 0 && event.isMeetingRequest()) {
        switch (method) {
        case CAL_ENG_ICalendar::METHOD_REQUEST:
            record.MessageClass = 3;
            break;
        case CAL_ENG_ICalendar::METHOD_CANCEL:
            record.MessageClass = 4;
            break;
        case CAL_ENG_ICalendar::METHOD_REPLY: {
            QString sender = QString::fromLatin1(EMAIL_Address::getRouteAddress(mime.getFrom(0).toLatin1()));
            QList<ZCalendarAttendee> attendees;
            if (event.getAttendees(attendees) == 0) {
                for (const ZCalendarAttendee &a : attendees) {
                    if (a.address != sender)
                        continue;
                    if (a.status == -1)
                        record.MessageClass = 7;
                    else if (a.status == 0)
                        record.MessageClass = 6;
                    else if (a.status == 1)
                        record.MessageClass = 5;
                    break;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    return 0;
}

void EMAIL_getUniqueTmpName(const QString &name, QString &out)
{
    QString n = name;
    n.replace('\\', ' ').replace(':', ' ');
    QFileInfo fi(n);
    QString base = fi.baseName();
    QString ext = fi.completeSuffix();
    QString dir = EMAIL_DirUtility::baseTmpLocation();
    QString candidate = base + "." + ext;
    for (int i = 1; QFile::exists(dir + "/" + candidate); ++i)
        candidate = base + "_" + QString::number(i) + "." + ext;
    out = dir + "/" + candidate;
}

int EMAIL_copyFile(const QString &source, QString &destination)
{
    EMAIL_getUniqueTmpName(source, destination);
    QFile in(source);
    if (!in.exists() || !in.open(QIODevice::ReadOnly))
        return -1;
    QFile out(destination);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    qint64 size = in.size();
    for (qint64 done = 0; done < size;) {
        QByteArray block = in.read(65536);
        if (block.isEmpty())
            return -2;
        if (out.write(block) != block.size()) {
            out.close();
            out.remove();
            return -1;
        }
        done += block.size();
    }
    return 0;
}

int EMAIL_getCharsetByLanguage()
{
    switch (ZLanguage::getSystemLanguageId()) {
    case 20: return EMAIL_CHARSET_GB2312;
    case 22: return EMAIL_CHARSET_BIG5;
    default: return EMAIL_CHARSET_UTF8;
    }
}

void EMAIL_removeAddress(const QString &own, QString &list)
{
    if (own.isEmpty() || list.isEmpty())
        return;
    QString result;
    static const QRegularExpression sep("[;,]");
    int from = 0;
    while (from <= list.size()) {
        int at = list.indexOf(sep, from);
        QString piece = list.mid(from, at < 0 ? -1 : at - from);
        QString separator = at < 0 ? QString() : QString(list[at]);
        if (!piece.isEmpty()) {
            QString route = QString::fromLatin1(EMAIL_Address::getRouteAddress(piece.toLatin1())).toLower();
            if (route != own)
                result += piece + separator;
        }
        if (at < 0)
            break;
        from = at + 1;
    }
    result = result.trimmed();
    if (result.endsWith(',') || result.endsWith(';'))
        result.chop(1);
    list = result;
}

QString EMAIL_getAddressPart(const QString &entry)
{
    QString e = entry.trimmed();
    int lt = e.indexOf('<');
    if (lt > 0) {
        int gt = e.indexOf('>', lt + 1);
        return e.mid(lt + 1, gt < 0 ? -1 : gt - lt - 1);
    }
    return e;
}

QString EMAIL_getDisplayName(const QString &entry)
{
    QString e = entry.trimmed();
    int lt = e.indexOf('<');
    if (lt <= 0)
        return e;
    QString name = e.left(lt);
    int q1 = name.indexOf(QRegularExpression("['\"]"));
    if (q1 >= 0) {
        int q2 = name.indexOf(QRegularExpression("['\"]"), q1 + 1);
        if (q2 > q1)
            return name.mid(q1 + 1, q2 - q1 - 1);
    }
    return name;
}

QString EMAIL_getDisplayNames(const QString &list)
{
    QString out;
    for (const QString &piece : list.split(QRegularExpression("[;,]"), Qt::SkipEmptyParts)) {
        ADDRBK_ENG_Contact contact;
        if (ADDRBK_ENG_Manager::searchByEmail(EMAIL_getAddressPart(piece), contact) == 0 && !contact.name.isEmpty())
            out += contact.name;
        else
            out += EMAIL_getDisplayName(piece);
        out += ";";
    }
    if (out.size() > 1 && out.endsWith(';'))
        out.chop(1);
    return out;
}
