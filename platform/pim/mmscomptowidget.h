#pragma once
// The messaging composers' recipient entry: a multi-line edit whose text is a list of address-book
// entries (names with addresses, bare addresses or numbers) between separators. It holds no line
// breaks: long lists wrap, and the entry grows with them (up to MaxLines lines, then it scrolls),
// telling its new height with heightChanged. Picked contacts are added to the end; getEntryList()
// gives the entries as typed, a separator inside a quoted name or inside angle brackets belonging
// to the entry.
#include "zmultilineedit.h"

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

class MMS_COMP_ToWidget : public ZMultiLineEdit {
    Q_OBJECT
public:
    enum { MaxLines = 4 };
    // separator: the character written between entries; ";" is read as one too. lines: the lines
    // shown while the text needs no more.
    explicit MMS_COMP_ToWidget(QWidget *parent = nullptr, QChar separator = QLatin1Char(','), bool underline = true,
                               int lines = 1);
    // 1: e-mail addresses (the mail composer's kind), 0: phone numbers and addresses.
    void setWidgetType(int type) { m_type = type; }
    int widgetType() const { return m_type; }
    QList<ADDRBK_CheckedData> getEntryList() const;
    // Appends entries after the ones already there.
    void insertEntry(const QStringList &entries);
    // The entries of a text, as getEntryList() reads them.
    static QList<ADDRBK_CheckedData> parseEntries(const QString &text);
    // The entries' texts, between separators, replace the entry's text.
    void setEntry(const QList<ADDRBK_CheckedData> &entries);
    bool isUnderlined() const { return m_underline; }
    void setUnderlined(bool on);
    // The lines the text takes at the entry's width (at least one).
    int textLineCount() const;
    // Room before the first line only (a button or label over the entry's start sits in it); the
    // lines the text wraps onto use the whole width.
    void setIndent(int pixels);
    int indent() const { return m_firstIndent; }

signals:
    void heightChanged(int oldHeight, int newHeight);

protected:
    void resizeEvent(QResizeEvent *e) override;

private slots:
    void fitHeight();

private:
    QChar m_separator;
    int m_type = 0;
    int m_minLines = 1;
    bool m_underline = true;
    bool m_fitting = false;
    int m_firstIndent = 0;
    class FirstLineLayout *m_layout = nullptr;
};
