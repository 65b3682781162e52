#pragma once
// The phone book's look-up by e-mail address. Contacts are kept in the settings file
// "addressbook" (group "Email": address in lower case = display name).
#include <QList>
#include <QString>

struct ADDRBK_ENG_Contact {
    QString name;
    QString email;
};

class ADDRBK_ENG_Manager {
public:
    // 0 and the contact when an entry has this address (compared without regard to case); -1 otherwise.
    static int searchByEmail(const QString &email, ADDRBK_ENG_Contact &contact);
    static bool addContact(const QString &name, const QString &email);
    // Every contact with an address, ordered by name.
    static QList<ADDRBK_ENG_Contact> contacts();
};
