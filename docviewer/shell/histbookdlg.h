#pragma once
// KelvoHistBookDlg: the history (mode 0) or bookmark (mode 1) list: each entry with its thumbnail
// and title; choosing one opens it. Its menu opens, renames (bookmarks), deletes, clears and
// sorts.
#include "dialoglogic.h"

#include <QDialog>

struct AppContext;
struct BookmarkList;
class QListWidget;
class QListWidgetItem;
class QMenu;

class KelvoHistBookDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoHistBookDlg(AppContext *app, int mode, QWidget *parent);
    QWidget *widget() override { return this; }
    // Re-reads the list (the list may have changed on the application thread).
    void fill();
    QListWidget *list() const { return m_list; }
signals:
    void done(bool accepted);
public slots:
    void popupMenuSlot();
    void openSlot();
    void renameBookmark();
    void deleteBookmark();
    void clear();
    void setSortOrder(int item);
protected:
    void done(int r) override;
    void keyPressEvent(QKeyEvent *e) override;
private:
    uint32_t currentId() const;
    AppContext *m_app;        // not owned
    BookmarkList *m_entries;  // the application's list, not owned
    int m_mode;
    QListWidget *m_list;
    QMenu *m_menu;
};
