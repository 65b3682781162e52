#pragma once
// The phone book's "save to contacts" entry (platform interface): other programs hand it a phone
// number, an e-mail address or a web address and get the phone book's new-contact form to show.
//
// Stand-in: the form is a plain widget showing the value; the value is kept at once in the settings
// file "addressbook" (group "Saved", the value = its type) so a test can read what was handed over.
#include <QString>
#include <QStringList>

class QWidget;

class ADDRBK_ENGINE_Interface {
public:
    enum ComerType { ComerPhone = 0, ComerEmail = 1, ComerUrl = 2 };
    // 0 and the form in form (the caller shows and owns it); -1 and no form for an empty value.
    static int storeComerInfo(int type, const QString &value, QWidget *&form);
    // The type a value was saved with, or -1 when it never was.
    static int savedType(const QString &value);
    // The contact picker: the user chooses contacts that have an e-mail address, at most limit of
    // them; chosen gets each as "Name <address>" (the bare address without a name). The number
    // chosen (0 when cancelled or limit is not positive). The stand-in offers the address book's
    // contacts as a list (a scripted answer picks one row).
    static int selectContacts(int module, const QStringList &preset, int limit, QStringList &chosen,
                              QWidget *parent = nullptr);
    // Picks one contact and writes it as a vCard into path; true and its name in name, false when
    // cancelled or the card could not be written.
    static bool selectVCard(QString &name, const QString &path, QWidget *parent = nullptr);
    // Shows the contact of a vCard file (mode 3 from a message being read, 1 otherwise); the card
    // is read at once, so the caller may remove the file when this returns. 0, or -1 when the file
    // holds no card. The stand-in's view is a modal dialog naming the contact.
    static int viewVCard(const QString &path, int mode, int flag);
};
