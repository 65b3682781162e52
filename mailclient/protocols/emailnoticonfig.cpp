/*
 * Remembers in a settings file which new-mail notice belongs to which account, and withdraws those
 * notices. The list ITEM in group NOTI names the entries, and entry n keeps its data in group
 * NOTI_n, so list and group have to be changed together and flushed. Access goes through one
 * shared object, created on first use.
 */
#include "emailnoticonfig.h"

#include "emailfilelock.h"
#include "uns.h"

#include <QFile>

namespace {
EMAIL_NotiConfig *g_instance = nullptr;
const QChar kSep(',');
} // namespace

QString EMAIL_NotiConfig::filePath() { return ZConfig::getSettingDirectory() + "/vpe_email_noti"; }

// Empty when there is no private runtime directory, so callers must test the result before using
// it as a path.
QString EMAIL_NotiConfig::noticeFilePath()
{
    const QString dir = EMAIL_privateRuntimeDir();
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/vpe_emn_noti.txt");
}

EMAIL_NotiConfig::EMAIL_NotiConfig() : m_config(filePath()) {}

EMAIL_NotiConfig *EMAIL_NotiConfig::instance()
{
    if (!g_instance)
        g_instance = new EMAIL_NotiConfig();
    return g_instance;
}

void EMAIL_NotiConfig::release()
{
    // Pointers obtained earlier from instance() are invalid after this; clearing g_instance lets
    // the next call build a new object.
    delete g_instance;
    g_instance = nullptr;
}

unsigned EMAIL_NotiConfig::findAccountItem(unsigned accountId)
{
    for (const QString &n : m_config.readListEntry("NOTI", "ITEM", kSep)) {
        bool ok = false;
        unsigned number = n.toUInt(&ok);
        if (ok && number != 0 &&
            unsigned(m_config.readNumEntry("NOTI_" + QString::number(number), "ACCOUNTID", 0)) == accountId)
            return number;
    }
    // 0 means no entry, which is why an entry numbered 0 is skipped above.
    return 0;
}

int EMAIL_NotiConfig::noticeItem(unsigned accountId)
{
    unsigned n = findAccountItem(accountId);
    return n ? m_config.readNumEntry("NOTI_" + QString::number(n), "ITEMNO", -1) : -1;
}

void EMAIL_NotiConfig::addAccountItem(unsigned accountId, int noticeItem)
{
    unsigned n = findAccountItem(accountId);
    QStringList items = m_config.readListEntry("NOTI", "ITEM", kSep);
    // An account that already has an entry keeps its number and gets its notice replaced. A new
    // one takes the highest number plus one, not the count: "1,3" gives 4, so no existing group is
    // overwritten.
    if (n == 0) {
        unsigned highest = 0;
        for (const QString &s : items)
            highest = qMax(highest, s.toUInt());
        n = highest + 1;
        items << QString::number(n);
        m_config.writeEntry("NOTI", "ITEM", items, kSep);
    }
    m_config.writeEntry("NOTI_" + QString::number(n), "ACCOUNTID", int(accountId));
    m_config.writeEntry("NOTI_" + QString::number(n), "ITEMNO", noticeItem);
    m_config.flush();
}

void EMAIL_NotiConfig::removeAccountItem(unsigned accountId)
{
    unsigned n = findAccountItem(accountId);
    if (n == 0)
        return;
    QStringList items = m_config.readListEntry("NOTI", "ITEM", kSep);
    items.removeAll(QString::number(n));
    m_config.writeEntry("NOTI", "ITEM", items, kSep);
    m_config.clearGroup("NOTI_" + QString::number(n));
    m_config.flush();
}

// Removes the first entry matching the address, or both user and host, and returns its notice
// number for the caller. Empty arguments never match; -1 means no match or no recorded notice.
int EMAIL_NotiConfig::removeItem(const QString &user, const QString &host, const QString &address)
{
    QStringList items = m_config.readListEntry("NOTI", "ITEM", kSep);
    for (const QString &text : items) {
        bool ok = false;
        const unsigned n = text.toUInt(&ok);
        if (!ok)
            continue;
        const QString group = "NOTI_" + QString::number(n);
        const bool byAddress =
            !address.isEmpty() && m_config.readEntry(group, "EMAILADDR").compare(address, Qt::CaseInsensitive) == 0;
        const bool byLogin = !user.isEmpty() && !host.isEmpty() && m_config.readEntry(group, "USER") == user &&
                             m_config.readEntry(group, "HOST").compare(host, Qt::CaseInsensitive) == 0;
        if (!byAddress && !byLogin)
            continue;
        // Missed-event notices are numbered across all programs: only the number recorded for
        // this entry names its notice, never the entry's own number.
        const int item = m_config.readNumEntry(group, "ITEMNO", -1);
        QStringList left;
        for (const QString &s : items) {
            bool same = false;
            // Compares by value, so "07" goes along with 7, while text that isn't a number stays
            // in the list.
            if (s.toUInt(&same) != n || !same)
                left << s;
        }
        m_config.writeEntry("NOTI", "ITEM", left, kSep);
        m_config.clearGroup(group);
        m_config.flush();
        return item;
    }
    return -1;
}

void EMAIL_withdrawNewMailNotice(unsigned accountId, bool withFile)
{
    EMAIL_NotiConfig *noti = EMAIL_NotiConfig::instance();
    // Must be read before removeAccountItem() below erases it. 0 is a valid notice number; only
    // negative values mean there is none.
    int item = noti->noticeItem(accountId);
    if (item >= 0)
        UNS_RemoveItem(item);
    if (withFile && !EMAIL_NotiConfig::noticeFilePath().isEmpty())
        QFile::remove(EMAIL_NotiConfig::noticeFilePath());
    noti->removeAccountItem(accountId);
}
