#pragma once
// The messaging composers' recipient entry: a line whose text is a list of address-book entries
// (names with addresses, bare addresses or numbers) between separators. Picked contacts are
// added to the end; getEntryList() gives the entries as typed, a separator inside a quoted name or
// inside angle brackets belonging to the entry.
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>

struct ADDRBK_CheckedData {
    enum Kind { KindPhone = 0, KindEmail = 1 };
    QString text;      // the entry as it stands in the line
    QString name;      // the display name, empty for a bare address
    QString address;   // the e-mail address or number
    int kind = KindEmail;
};

class MMS_COMP_ToWidget : public QLineEdit {
    Q_OBJECT
public:
    // separator: the character written between entries; ";" is read as one too.
    explicit MMS_COMP_ToWidget(QWidget *parent = nullptr, QChar separator = QLatin1Char(','), bool underline = true,
                               int lines = 1);
    // 1: e-mail addresses (the mail composer's kind), 0: phone numbers and addresses.
    void setWidgetType(int type) { m_type = type; }
    int widgetType() const { return m_type; }
    QList<ADDRBK_CheckedData> getEntryList() const;
    // Appends entries after the ones already there.
    void addEntries(const QStringList &entries);
    // The entries of a text, as getEntryList() reads them.
    static QList<ADDRBK_CheckedData> parseEntries(const QString &text);

private:
    QChar m_separator;
    int m_type = 0;
};
