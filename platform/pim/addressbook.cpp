/*
 * Looks up, adds and lists contacts in the "Email" group of the settings file, keyed by address.
 * addContact and searchByEmail both trim and lower-case the address; if one changed alone, stored
 * contacts would no longer be found.
 */
#include "addressbook.h"

#include "zconfig.h"

#include <algorithm>

namespace {
QString bookFile() { return ZConfig::getSettingDirectory() + "addressbook"; }
} // namespace

int ADDRBK_ENG_Manager::searchByEmail(const QString &email, ADDRBK_ENG_Contact &contact)
{
    QString key = email.trimmed().toLower();
    if (key.isEmpty())
        return -1;
    ZConfig cfg(bookFile());
    if (!cfg.hasEntry("Email", key))
        return -1;
    contact.name = cfg.readEntry("Email", key);
    // The address goes back in the caller's spelling, whereas contacts() returns the lower-case
    // key.
    contact.email = email.trimmed();
    return 0;
}

bool ADDRBK_ENG_Manager::addContact(const QString &name, const QString &email)
{
    ZConfig cfg(bookFile());
    cfg.writeEntry("Email", email.trimmed().toLower(), name);
    return cfg.flush();
}

QList<ADDRBK_ENG_Contact> ADDRBK_ENG_Manager::contacts()
{
    ZConfig cfg(bookFile());
    const QMap<QString, QString> entries = cfg.getGroupEntriesKeyList("Email");
    QList<ADDRBK_ENG_Contact> out;
    for (auto it = entries.begin(); it != entries.end(); ++it)
        out.append({it.value(), it.key()});
    // The map delivers entries in address order, and the stable sort keeps that order among names
    // that differ only in case or not at all.
    std::stable_sort(out.begin(), out.end(), [](const ADDRBK_ENG_Contact &a, const ADDRBK_ENG_Contact &b) {
        return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
    });
    return out;
}
