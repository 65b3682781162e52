#pragma once
// KelvoExploreDlg: the explorer: the current folder's entries in the "FileOrder" order, folders
// first. Choosing a folder enters it, choosing a file opens it and closes the explorer; the right
// soft key goes up, and at the top closes the program.
#include "dialoglogic.h"

#include <QDialog>

struct AppContext;
struct ExploreEntry;
class QListWidget;
class QMenu;

class KelvoExploreDlg : public QDialog, public DialogLogic {
    Q_OBJECT
public:
    KelvoExploreDlg(AppContext *app, QWidget *parent);
    ~KelvoExploreDlg() override;
    QWidget *widget() override { return this; }
    void fill();
    QListWidget *list() const { return m_list; }
signals:
    void done(bool accepted);
public slots:
    void popupMenuSlot();
    void setSortOrder(int item);
    void accept() override;
    void backSlot();
protected:
    void done(int r) override;
    void keyPressEvent(QKeyEvent *e) override;
private:
    AppContext *m_app; // not owned
    ExploreEntry *m_entries = nullptr;
    int m_count = 0;
    bool m_atTop = true;
    QListWidget *m_list;
    QMenu *m_menu;
};
