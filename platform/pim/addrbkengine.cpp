#include "addrbkengine.h"

#include "addressbook.h"
#include "utillistboxdlg.h"
#include "zconfig.h"

#include <QFile>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {
QString bookFile() { return ZConfig::getSettingDirectory() + "addressbook"; }
} // namespace

int ADDRBK_ENGINE_Interface::storeComerInfo(int type, const QString &value, QWidget *&form)
{
    form = nullptr;
    const QString v = value.trimmed();
    if (v.isEmpty() || type < ComerPhone || type > ComerUrl)
        return -1;
    ZConfig cfg(bookFile());
    cfg.writeEntry("Saved", v, QString::number(type));
    cfg.flush();
    form = new QWidget;
    form->setObjectName(QStringLiteral("addrbkNewContact"));
    auto *l = new QVBoxLayout(form);
    l->addWidget(new QLabel(QStringLiteral("New contact"), form));
    l->addWidget(new QLabel(v, form));
    l->addStretch(1);
    return 0;
}

int ADDRBK_ENGINE_Interface::savedType(const QString &value)
{
    ZConfig cfg(bookFile());
    const QString v = value.trimmed();
    if (v.isEmpty() || !cfg.hasEntry("Saved", v))
        return -1;
    return cfg.readEntry("Saved", v).toInt();
}

namespace {
// The contact chosen in the picker; false when cancelled or the book has none.
bool pickContact(const QString &title, ADDRBK_ENG_Contact &out, QWidget *parent)
{
    const QList<ADDRBK_ENG_Contact> all = ADDRBK_ENG_Manager::contacts();
    QStringList rows;
    for (const ADDRBK_ENG_Contact &c : all)
        rows << (c.name.isEmpty() ? c.email : c.name + QStringLiteral(" <") + c.email + QLatin1Char('>'));
    UTIL_ListBoxDlg dlg(title, rows, parent);
    if (dlg.exec() != 1 || dlg.chosenIndex() < 0 || dlg.chosenIndex() >= all.size())
        return false;
    out = all.at(dlg.chosenIndex());
    return true;
}

// A vCard value: backslash, comma and semicolon escaped, line breaks as \n.
QString cardValue(QString v)
{
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char(','), QStringLiteral("\\,"));
    v.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    v.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    v.remove(QLatin1Char('\r'));
    return v;
}
} // namespace

int ADDRBK_ENGINE_Interface::selectContacts(int, const QStringList &, int limit, QStringList &chosen, QWidget *parent)
{
    chosen.clear();
    if (limit <= 0)
        return 0;
    ADDRBK_ENG_Contact c;
    if (!pickContact(QStringLiteral("Select contacts"), c, parent))
        return 0;
    chosen << (c.name.isEmpty() ? c.email : c.name + QStringLiteral(" <") + c.email + QLatin1Char('>'));
    return chosen.size();
}

bool ADDRBK_ENGINE_Interface::selectVCard(QString &name, const QString &path, QWidget *parent)
{
    ADDRBK_ENG_Contact c;
    if (!pickContact(QStringLiteral("Select contact"), c, parent))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1\r\nFN:%1\r\nEMAIL;INTERNET:%2\r\nEND:VCARD\r\n")
                             .arg(cardValue(c.name), cardValue(c.email));
    if (f.write(card.toUtf8()) < 0 || !f.flush())
        return false;
    name = c.name;
    return true;
}
