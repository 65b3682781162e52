#pragma once
// The history and bookmark lists. HistBookListView shows either list as its entries' titles and
// opens the chosen one; its menu sorts, clears and, for bookmarks, renames, deletes and adds.
// KelvoHistBookDlg shows it full-window on the base dialog; the right soft key ends the program.
#include "applistview.h"
#include "kelvobasedialog.h"

#include <QMap>
#include <QPointer>

struct AppContext;
struct BookmarkList;
class AppMenu;
class HistBookRelay;
class KelvoNativeMenu;

class HistBookListView : public AppListView {
public:
    enum { History = 0, Bookmarks = 1 };
    HistBookListView();
    ~HistBookListView() override;

    // Caption and list by kind (history is trimmed first), then the rows; another kind shows
    // nothing.
    void setUpHistBook(int kind, ZScrollView *view, AppContext *app);
    // The rows again from the list, keeping the selected entry selected.
    void fill();

    // Row r's entry opens as a document: true; an entry without an address: false.
    virtual bool activate(int row);
    virtual void acceptList() = 0;
    virtual bool ask(const QString &text, const QString &title) = 0;
    virtual void inform(const QString &text, const QString &title) = 0;
    // A title dialog for the text in the cell (emptied; OK stores the typed title there).
    virtual DialogLogic *createTitleDialog(char16_t **cell, QWidget *parent, bool rename) = 0;
    virtual void cancelRename();
    virtual void clearAll();
    virtual void deleteCurrent();
    virtual void renameCurrent();
    // The title dialog of a rename ended.
    void renameDone(bool accepted, HistBookRelay *relay = nullptr);
    void entryActivated() override;

    int kind() const { return m_kind; }
    BookmarkList *list() const { return m_list; }
    HistBookRelay *histBookRelay() const { return m_relay; }
    DialogLogic *renameDialog() const { return m_renameDialog; }
    int renameRow() const { return m_renameRow; }

protected:
    int selectedRow();

    AppContext *m_app = nullptr;
    HistBookRelay *m_relay;
    int m_kind = -1;
    int m_historyIcon = -1, m_bookmarkIcon = -1;
    BookmarkList *m_list = nullptr;
    DialogLogic *m_renameDialog = nullptr;
    QPointer<QWidget> m_renameWidget;
    int m_renameRow = -1;
    char16_t *m_renameText = nullptr;
    int m_selected = -1;
};

class KelvoHistBookDlg : public KelvoBaseDialog, public HistBookListView {
    Q_OBJECT
public:
    KelvoHistBookDlg(AppContext *app, int kind, QWidget *parent);
    ~KelvoHistBookDlg() override;
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }

    void acceptList() override { accept(); }
    bool ask(const QString &text, const QString &title) override;
    void inform(const QString &text, const QString &title) override;
    DialogLogic *createTitleDialog(char16_t **cell, QWidget *parent, bool rename) override;

    KelvoNativeMenu *optionMenu() const { return m_menu; }
    AppMenu *sortMenu() const { return m_sortMenu; }
    int sortEntryOf(int item) const { return m_sortEntries.key(item, -1); }
    int deleteItem() const { return m_deleteItem; }
    int clearItem() const { return m_clearItem; }
    int addItem() const { return m_addItem; }
    int renameItem() const { return m_renameItem; }
    // Sets the checks and the enabled items as the menu shows them.
    void prepareMenu();

public slots:
    void popupMenuSlot() override;
    void setSortOrder(int id);
    void accept() override;
    void clear();
    void deleteBookmark();
    void renameBookmark();
    void cancelSlot();
    void setCSTWidget(QWidget *w) override;

protected:
    void showEvent(QShowEvent *e) override;
    void closeEvent(QCloseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    AppMenu *m_sortMenu = nullptr;
    KelvoNativeMenu *m_menu = nullptr;
    QMap<int, int> m_sortEntries; // menu entry id -> sort item
    int m_deleteItem = -1, m_clearItem = -1, m_addItem = -1, m_renameItem = -1;
    AppMenu *m_deleteMenu = nullptr;
};
