#pragma once
// The rows of the message lists and the paged list box that makes them. A row draws itself: the
// status icon, the priority and attachment icons stacked in one narrow column, the text in one
// or more lines and a dotted line under it.
#include "utillistboxclipper.h"

class EMAIL_MsgListItem : public UTIL_ListBoxItem {
public:
    // A column of the row's format "%<type><width>": "I" the status icon, "A" and "B" the two
    // stacked icons, "T" text, "C" a check box. Width 0 means none was given; such a column
    // takes what it draws (a text of several lines, the rest of the row).
    struct Column {
        QChar type;
        int width;
        bool fixedWidth;
    };
    enum { Unset = 0xffff };

    EMAIL_MsgListItem(UTIL_ListBox *box, const QString &format, bool multiLine);
    // False (and no columns) for a malformed format; an empty one gets the message lists' layout.
    static bool parseFormat(const QString &format, QList<Column> &columns);

    int height(const UTIL_ListBox *box) const override;
    bool paint(QPainter *p, int width) override;

    const QList<Column> &mailColumns() const { return m_cols; }
    bool isMultiLine() const { return m_multiLine; }
    int aColumnX() const { return m_aX; }
    int iconY() const { return m_iconY; }
    int textIndent() const { return m_textIndent; }
    // Pixels kept free above each text line of a row of several lines.
    static int lineSpace() { return 2; }

private:
    int drawIcon(QPainter *p, const QPixmap &pm, int x, int y, int w, int h) const;
    QList<Column> m_cols;
    bool m_multiLine;
    int m_aX = Unset;
    int m_iconY = Unset;
    int m_iconH = 0;
    int m_textIndent = 5;
};

class VPEMAIL_UI_WIDGET_ListBoxClipper : public UTIL_ListBoxClipper {
    Q_OBJECT
public:
    VPEMAIL_UI_WIDGET_ListBoxClipper(const QString &format, QWidget *parent = nullptr, const char *name = nullptr);
    // A new row of the mail row class at the end of the list.
    EMAIL_MsgListItem *newMailItem(const QString &format, bool multiLine);
    void setLinesPerRow(int lines) { m_linesPerRow = qMax(1, lines); }
    int linesPerRow() const { return m_linesPerRow; }
    // Whole rows that fit the box's height, and one more when the rest is at least a third of a row.
    int numItemsPerPage() const override;

protected:
    UTIL_ListBoxItem *newRow() override;

private:
    int m_linesPerRow = 1;
};
