#pragma once
// The shell's file explorer. FileListView lists the current folder of the explore roots, one row
// per entry with a picture of its kind, in the list or the icon layout the user chose.
// KelvoExploreDlg shows it full-window: choosing a folder enters it, choosing a file opens it as
// a document and ends the dialog; the right soft key goes up a folder and at the top ends the
// program; the menu switches the layout and the sort order. The phone's named folders (pictures,
// sounds ...) show by their names, and so does the memory card.
#include "applistview.h"
#include "kelvobasedialog.h"

#include <QMap>
#include <QStringList>
#include <QVector>

struct AppContext;
class AppMenu;
class ExploreRelay;
class KelvoNativeMenu;

class FileListView : public AppListView {
public:
    enum { TypeCount = 24 };
    FileListView();
    ~FileListView() override;

    // Loads the icon pairs and starts in the layout the application remembers.
    void setUpFileList(ZScrollView *view, AppContext *app);
    // Row r: a folder is entered (false), a file is opened (true).
    virtual bool activate(int row);
    virtual void setSortOrder(int item);
    virtual void reloadRows() = 0;
    virtual void toggleIconView(ExploreRelay *relay = nullptr);
    virtual void setAtTop(bool flag);
    void entryActivated() override;

    ExploreRelay *exploreRelay() const { return m_exploreRelay; }
    bool atTop() const { return m_atTop; }
    uint32_t rowFlags(int row) const { return row >= 0 && row < m_rowFlags.size() ? m_rowFlags[row] : 0; }
    // The icon type a file of that name shows with (the folder pair for folders).
    int iconTypeOf(const QString &name, bool folder) const;

protected:
    AppContext *m_app = nullptr;
    ExploreRelay *m_exploreRelay;
    QVector<uint32_t> m_rowFlags;
    QStringList m_rowNames;
    bool m_atTop = true;
    int m_folderIcon = -1;
    int m_typeIcons[TypeCount];
};

class KelvoExploreDlg : public KelvoBaseDialog, public FileListView {
    Q_OBJECT
public:
    KelvoExploreDlg(AppContext *app, QWidget *parent);
    ~KelvoExploreDlg() override;
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }

    bool activate(int row) override;
    void reloadRows() override;
    void setAtTop(bool flag) override;
    // Up one folder (from a fixed folder or the card's top back to the top).
    void goUp();

    int rowCount() const { return count(); }
    int fixedRows() const { return m_fixedRows; }
    QString fixedBase() const { return m_fixedBase; }
    bool cardPresent() const { return m_cardPresent; }
    QString folder() const;
    AppMenu *sortMenu() const { return m_sortMenu; }
    KelvoNativeMenu *optionMenu() const { return m_menu; }
    int iconViewItem() const { return m_iconViewItem; }
    // The sort-menu entry showing the item (1 name, 2 date, 5 size, 3 type), -1 when none.
    int sortEntryOf(int item) const { return m_sortEntries.key(item, -1); }
    bool waitShown() const { return m_waitShown; }

public slots:
    void popupMenuSlot() override;
    void setSortOrder(int id) override;
    void accept() override;
    void backSlot();
    void setSpoofStatus(bool mounted);
    void setCSTWidget(QWidget *w) override;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void go(const QString &folderUrl);
    int currentRow();

    bool m_softKeySet = false;
    int m_iconViewItem = -1;
    AppMenu *m_sortMenu = nullptr;
    KelvoNativeMenu *m_menu = nullptr;
    QMap<int, int> m_sortEntries; // menu entry id -> sort item
    bool m_cardPresent = false;
    int m_fixedRows = 0;
    QString m_fixedBase;
    QList<QPair<QString, QString>> m_fixedFolders; // display name, path
    bool m_waitShown = false;
};

// The URL of a file in a folder (both plain text): "%", "#" and "?" of the folder and the name
// become "%" and two lower-case hexadecimal digits.
QString Shell_fileUrl(const QString &folderUrl, const QString &name);
// The folder URL is the explore roots' top: its last "/" before the final character stands
// before index 11.
bool Shell_isTopFolder(const QString &folderUrl);
