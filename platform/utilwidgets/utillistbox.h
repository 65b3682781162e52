#pragma once
// UTIL_ListBox: the frame's list of rows; each row (UTIL_ListBoxItem) is a set of columns laid out
// by a column format such as "%T5%T120%T50%T240": "%T" a text column, "%I" a picture column, each
// followed by its width in pixels (the last column takes what is left). A row carries a 32-bit
// reserved value for its owner (a folder id, a message id).
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

struct UTIL_ListColumn {
    enum Kind { Text, Picture };
    Kind kind;
    int width;
};

// Parses a column format; false (and an empty list) for a malformed one: an unknown kind, a
// missing or zero width, or more than 16 columns.
bool UTIL_parseColumnFormat(const QString &format, QList<UTIL_ListColumn> &columns);

class UTIL_ListBox;

class UTIL_ListBoxItem : public QListWidgetItem {
public:
    UTIL_ListBoxItem(UTIL_ListBox *box, const QString &format);
    explicit UTIL_ListBoxItem(const QString &format);
    void setColumnText(int column, const QString &text);
    QString columnText(int column) const;
    void setColumnPixmap(int column, const QPixmap &pm);
    QPixmap columnPixmap(int column) const;
    void setReservedData(quint32 v) { m_reserved = v; }
    quint32 getReservedData() const { return m_reserved; }
    const QList<UTIL_ListColumn> &columns() const { return m_columns; }
    // Whether the row is shown in bold (an unread message).
    void setBold(bool on);
    // A row class that measures and draws itself: its height in pixels (0 keeps the list's own),
    // and its painting at (0, 0) in a row as wide as width (false leaves it to the list's
    // column layout).
    virtual int height(const UTIL_ListBox *box) const;
    virtual bool paint(QPainter *p, int width);

private:
    void refreshText();
    QList<UTIL_ListColumn> m_columns;
    QStringList m_texts;
    QList<QPixmap> m_pixmaps;
    quint32 m_reserved = 0;
};

class UTIL_ListBox : public QListWidget {
    Q_OBJECT
public:
    explicit UTIL_ListBox(const QString &format = QString(), QWidget *parent = nullptr, const char *name = nullptr);
    QString itemFormat() const { return m_format; }
    void setItemFormat(const QString &format) { m_format = format; }
    // A row in the list's format; appended.
    UTIL_ListBoxItem *addRow(const QStringList &texts, quint32 reserved = 0);
    UTIL_ListBoxItem *rowAt(int index) const;
    int currentRow() const { return QListWidget::currentRow(); }
    int count() const { return QListWidget::count(); }

signals:
    // A row was chosen (select key, a click).
    void clicked(UTIL_ListBoxItem *item);
    void selected(int index);

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    QString m_format;
};
