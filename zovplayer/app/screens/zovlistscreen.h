#pragma once
// The file list, the player's home screen: ZovListMainWidget is the full-screen window (title
// "Mobile Animation", soft keys Menu, Open and Exit or Back, the popup menu Open, Rename, Delete,
// Properties); ZovListWidget is its one-column list over the file manager's tree: the animation
// categories the structure file names, the memory card, and the folders and packages of the
// folder opened last. One list screen per process, reached through instance().
#include "q3listview.h"
#include "qvaluelist.h"
#include "zmainwidget.h"

#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class MD_ViewDetail;
class QPopupMenu;
class ZConfig;
class ZPushButton;
class ZovListWidget;
class ZovRenameMainWidget;

class ZovListItem : public Q3ListViewItem {
public:
    ZovListItem(Q3ListView *view, Q3ListViewItem *after, const QString &label, const QString &path);
    QString path() const { return m_path; }

private:
    QString m_path;
};

class ZovListWidget : public Q3ListView {
    Q_OBJECT
public:
    enum { TypeCount = 11, PageRows = 7, RowsPerView = 8 };
    struct Entry {
        QString path;
        QString label;
    };

    ZovListWidget(QWidget *parent, const char *name = nullptr);
    ~ZovListWidget() override;

    // Reads the current folder again (read) or only shows the view again.
    void reload(bool read);
    // The folders opened, the top folder first.
    QValueList<QString> &folders() { return m_folders; }
    // True while the top folder is shown (also before the first showing).
    bool isTopLevel() const;
    ZovListItem *selectedRow() const;
    QString selectedPath() const;
    // Opening a folder: pushes it and reads it.
    void enterFolder(const QString &path);
    // One level up; false at the top level.
    bool leaveFolder();
    void deleteSelectedRow();
    // The icon a row shows (null when it has none), for tests.
    const QPixmap &typeIcon(int category) const { return m_typeIcons[category]; }
    const QPixmap &partialIcon(int category) const { return m_partialIcons[category]; }
    const QPixmap &folderIcon() const { return m_folderIcon; }
    static QString topFolder();
    static QString downloadFolder();
    static QString cardFolder();
    static QString preloadFolder();

signals:
    void signalRBtnPaint(const QString &resourceId);
    void signalContextM(const QPoint &globalPos);

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;

private slots:
    void selectedSlot(Q3ListViewItem *item);

private:
    void loadIcons();
    void readCategories(const QString &group, const QString &base);
    void forgetCategories();
    void readCard();
    void readContents(const QString &folder);
    Q3ListViewItem *makeItems(const QValueList<Entry> &entries, Q3ListViewItem *after);
    ZovListItem *makeItem(const Entry &entry, Q3ListViewItem *after);
    void showContents();
    void selectFirst();
    int rowHeight() const;

    QValueList<QString> m_folders;
    QPixmap m_typeIcons[TypeCount];
    QPixmap m_folderIcon;
    QPixmap m_partialIcons[TypeCount];
    QWidget *m_owner;
    ZConfig *m_config = nullptr;
    unsigned m_categoryCount = 0;
    QValueList<Entry> m_categories;
    QValueList<Entry> m_cardEntries;
    QValueList<Entry> m_contents;
};

class ZovListMainWidget : public ZMainWidget {
    Q_OBJECT
public:
    enum MenuItem { ItemOpen = 0, ItemRename = 1, ItemDelete = 2, ItemProperties = 3 };

    static ZovListMainWidget *instance(QWidget *parent);
    static ZovListMainWidget *existingInstance();
    ~ZovListMainWidget() override;

    ZovListWidget *list() const { return m_list; }
    QPopupMenu *menu() const { return m_menu; }
    ZPushButton *openKey() const { return m_openKey; }
    ZPushButton *rightKey() const { return m_rightKey; }
    MD_ViewDetail *detailScreen() const { return m_detail; }
    ZovRenameMainWidget *renameScreen() const { return m_rename; }
    bool needsReload() const { return m_needsReload; }
    void setNeedsReload(bool on) { m_needsReload = on; }
    bool isTopLevel() const { return !m_list || m_list->isTopLevel(); }
    // A memory-card message: the list reads its folder again.
    void reload() { if (m_list) m_list->reload(true); }

public slots:
    void slotOpenItem(const QString &path);
    void slotRBtnPaint(const QString &resourceId);
    void slotContextM(const QPoint &globalPos);
    void slotSelectMenu(int id);

private slots:
    void slotMidBtn();
    void slotRightBtn();
    void slotMenuShow();

protected:
    void customEvent(QEvent *e) override;

private:
    ZovListMainWidget(QWidget *parent, const char *name);
    static QString text(const char *english);
    void fileMissing();

    ZovListWidget *m_list = nullptr;
    QWidget *m_cstBar = nullptr;
    ZPushButton *m_menuKey = nullptr;
    ZPushButton *m_openKey = nullptr;
    ZPushButton *m_rightKey = nullptr;
    QPopupMenu *m_menu = nullptr;
    bool m_needsReload = true;
    MD_ViewDetail *m_detail = nullptr;
    ZovRenameMainWidget *m_rename = nullptr;
};
