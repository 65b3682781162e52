#include "mmscomptowidget.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

MMS_COMP_ToWidget::MMS_COMP_ToWidget(QWidget *parent, QChar separator, bool underline, int)
    : QLineEdit(parent), m_separator(separator)
{
    setFrame(underline);
    // The line holds entries only: a line break would start a header of its own.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\r\n]*")), this));
}

QList<ADDRBK_CheckedData> MMS_COMP_ToWidget::parseEntries(const QString &text)
{
    QList<ADDRBK_CheckedData> out;
    QString current;
    bool quoted = false, angle = false;
    const auto flush = [&] {
        const QString entry = current.trimmed();
        current.clear();
        if (entry.isEmpty())
            return;
        ADDRBK_CheckedData d;
        d.text = entry;
        const int lt = entry.lastIndexOf(QLatin1Char('<'));
        const int gt = entry.lastIndexOf(QLatin1Char('>'));
        if (lt >= 0 && gt > lt) {
            d.address = entry.mid(lt + 1, gt - lt - 1).trimmed();
            d.name = entry.left(lt).trimmed();
            if (d.name.size() >= 2 && d.name.startsWith(QLatin1Char('"')) && d.name.endsWith(QLatin1Char('"')))
                d.name = d.name.mid(1, d.name.size() - 2);
        } else {
            d.address = entry;
        }
        d.kind = d.address.contains(QLatin1Char('@')) ? ADDRBK_CheckedData::KindEmail : ADDRBK_CheckedData::KindPhone;
        out << d;
    };
    // A quote or bracket never closed keeps nothing together: from the entry it begins in, the
    // line is read at every separator (else every later entry would join it).
    int plainFrom = text.size(), entryStart = 0;
    for (int pass = 0; pass < 2; ++pass) {
        out.clear();
        current.clear();
        quoted = angle = false;
        entryStart = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (i >= plainFrom) {
                // read as written
            } else if (c == QLatin1Char('"') && !angle) {
                quoted = !quoted;
            } else if (c == QLatin1Char('<') && !quoted) {
                angle = true;
            } else if (c == QLatin1Char('>') && !quoted) {
                angle = false;
            }
            if (!quoted && !angle && (c == QLatin1Char(',') || c == QLatin1Char(';'))) {
                flush();
                entryStart = i + 1;
                continue;
            }
            current += c;
        }
        flush();
        if (!quoted && !angle)
            break;
        plainFrom = entryStart;
    }
    return out;
}

QList<ADDRBK_CheckedData> MMS_COMP_ToWidget::getEntryList() const { return parseEntries(text()); }

void MMS_COMP_ToWidget::addEntries(const QStringList &entries)
{
    QStringList all;
    for (const ADDRBK_CheckedData &d : getEntryList())
        all << d.text;
    for (const QString &e : entries)
        if (!e.trimmed().isEmpty())
            all << e.trimmed();
    setText(all.join(m_separator));
}
