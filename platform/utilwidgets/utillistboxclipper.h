#pragma once
// UTIL_ListBoxClipper: a list box over many rows whose contents its owner fills a page at a time.
// The owner sets the row count; whenever rows come into view that have no content yet, the box
// asks for them with requestRows(first, count) and the owner answers with setRowTexts.
#include "utillistbox.h"

class UTIL_ListBoxClipper : public UTIL_ListBox {
    Q_OBJECT
public:
    explicit UTIL_ListBoxClipper(const QString &format = QString(), QWidget *parent = nullptr,
                                 const char *name = nullptr);
    // Empties the box and makes count empty rows; asks for the rows in view.
    void setRowCount(int count);
    int rowCount() const { return count(); }
    void setRowTexts(int row, const QStringList &texts, quint32 reserved, bool bold = false);
    bool isRowFilled(int row) const;
    // Forgets every row's content, so the rows in view are asked for again.
    void invalidateRows();
    // Rows asked for at once: a screen's worth and a little more.
    enum { PageRows = 12 };
    // Rows one page shows; a list whose rows have their own height tells its own.
    virtual int numItemsPerPage() const { return PageRows; }

signals:
    void requestRows(int first, int count);

protected:
    // A new empty row; a list of its own row class makes those.
    virtual UTIL_ListBoxItem *newRow();
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void askForVisibleRows();
    bool m_asking = false;
};
