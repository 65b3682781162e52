/*
 * Saves values handed over by other programs, lets the user pick a contact, and writes or shows
 * vCards. The two select methods share pickContact, which lists what
 * ADDRBK_ENG_Manager::contacts() returns; selectVCard then builds a card through cardValue. In the
 * other direction viewVCard unfolds a card's lines before cardProperty searches them. Nothing is
 * held in memory between calls: what lasts is in the settings file or in the card file at the
 * given path.
 */
#include "addrbkengine.h"

#include "addressbook.h"
#include "utillistboxdlg.h"
#include "zbasedialog.h"
#include "zconfig.h"

#include <QFile>
#include <QRegularExpression>

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

namespace {
// The address book uses the same file; the groups "Saved" and "Email" keep the two kinds of entry
// apart.
QString bookFile() { return ZConfig::getSettingDirectory() + "addressbook"; }
} // namespace

int ADDRBK_ENGINE_Interface::storeComerInfo(int type, const QString &value, QWidget *&form)
{
    // Cleared before the checks, so a refused value never leaves the caller with an old pointer.
    form = nullptr;
    const QString v = value.trimmed();
    if (v.isEmpty() || type < ComerPhone || type > ComerUrl)
        return -1;
    ZConfig cfg(bookFile());
    // The trimmed value is the key and the type its data: " 12345 " with type 0 is kept as
    // 12345=0. savedType trims in the same way to find it again.
    cfg.writeEntry("Saved", v, QString::number(type));
    cfg.flush();
    // Has no parent, so it lives until the caller deletes it; the layout and labels go with it.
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
    // An empty text would convert to 0, which is ComerPhone, so a missing entry must be recognised
    // before the conversion.
    if (v.isEmpty() || !cfg.hasEntry("Saved", v))
        return -1;
    return cfg.readEntry("Saved", v).toInt();
}

namespace {
// The contact chosen in the picker; false when cancelled or the book has none.
bool pickContact(const QString &title, ADDRBK_ENG_Contact &out, QWidget *parent)
{
    // The rows are built in the order of this list, so the chosen row number is also the index
    // into it.
    const QList<ADDRBK_ENG_Contact> all = ADDRBK_ENG_Manager::contacts();
    QStringList rows;
    for (const ADDRBK_ENG_Contact &c : all)
        rows << (c.name.isEmpty() ? c.email : c.name + QStringLiteral(" <") + c.email + QLatin1Char('>'));
    UTIL_ListBoxDlg dlg(title, rows, parent);
    // The range check also covers an empty book, where no index is valid.
    if (dlg.exec() != 1 || dlg.chosenIndex() < 0 || dlg.chosenIndex() >= all.size())
        return false;
    out = all.at(dlg.chosenIndex());
    return true;
}

// A vCard value: backslash, comma and semicolon escaped, line breaks as \n.
QString cardValue(QString v)
{
    // Backslashes go first: "a,b" must become "a\,b", and doubling them last would also double the
    // one just added for the comma.
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char(','), QStringLiteral("\\,"));
    v.replace(QLatin1Char(';'), QStringLiteral("\\;"));
    v.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
    v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    // A stray carriage return is dropped, so no raw line break is left to end the property early.
    v.remove(QLatin1Char('\r'));
    return v;
}
} // namespace

int ADDRBK_ENGINE_Interface::selectContacts(int, const QStringList &, int limit, QStringList &chosen, QWidget *parent)
{
    // Emptied first, so a cancel or a limit of 0 does not leave earlier choices in the list. One
    // pick is made per call, so a limit of 5 still gives 0 or 1.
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
    // The picker runs before the file is opened, so a cancel leaves an existing file at path as it
    // was.
    if (!pickContact(QStringLiteral("Select contact"), c, parent))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The two-argument arg() fills both markers in one pass, so a "%2" inside a contact's name
    // stays as text.
    const QString card = QStringLiteral("BEGIN:VCARD\r\nVERSION:2.1\r\nN:%1\r\nFN:%1\r\nEMAIL;INTERNET:%2\r\nEND:VCARD\r\n")
                             .arg(cardValue(c.name), cardValue(c.email));
    // write() may only fill a buffer; flush() shows whether the bytes could be written out. The
    // name is handed back after both succeed.
    if (f.write(card.toUtf8()) < 0 || !f.flush())
        return false;
    name = c.name;
    return true;
}

namespace {
// The contact view: the card's formatted name and its first address.
class VCardView : public ZBaseDialog {
public:
    VCardView(const QString &name, const QString &email) : ZBaseDialog(nullptr, "vcardview", true), m_name(name)
    {
        auto *l = new QVBoxLayout(this);
        l->addWidget(new QLabel(name, this));
        l->addWidget(new QLabel(email, this));
    }

protected:
    QString describe() const override { return QStringLiteral("ADDRBK viewVCard: ") + m_name; }

private:
    QString m_name;
};

// The value of a card property (unfolded, parameters skipped, escapes undone).
QString cardProperty(const QString &card, const QString &key)
{
    for (const QString &line : card.split(QLatin1Char('\n'))) {
        const QString head = line.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(';'), 0, 0).trimmed();
        if (head.compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString v = line.section(QLatin1Char(':'), 1).trimmed();
        v.replace(QStringLiteral("\\,"), QStringLiteral(","));
        v.replace(QStringLiteral("\\;"), QStringLiteral(";"));
        v.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return v;
    }
    return QString();
}
} // namespace

int ADDRBK_ENGINE_Interface::viewVCard(const QString &path, int, int)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QString card = QString::fromUtf8(f.read(1 << 20));
    // Line ends are made uniform first, so one pattern finds every fold: "FN:Ro", a break, a blank
    // and "om" join to "FN:Room".
    card.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    card.replace(QRegularExpression(QStringLiteral("\n[ \t]")), QString());
    if (!card.toUpper().contains(QStringLiteral("BEGIN:VCARD")))
        return -1;
    VCardView view(cardProperty(card, QStringLiteral("FN")), cardProperty(card, QStringLiteral("EMAIL")));
    view.exec();
    return 0;
}
