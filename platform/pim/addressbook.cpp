#include "addressbook.h"

#include "zconfig.h"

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
    contact.email = email.trimmed();
    return 0;
}

bool ADDRBK_ENG_Manager::addContact(const QString &name, const QString &email)
{
    ZConfig cfg(bookFile());
    cfg.writeEntry("Email", email.trimmed().toLower(), name);
    return cfg.flush();
}
