#pragma once
// AppListView: a long list of entries in a dialog's scroll view, each entry an icon button and a
// label button, one row per entry (list layout) or three to a row with large icons (icon layout).
// Entries live in panels of 12, one plain widget each in the scroll view, so a list of n entries
// adds only n / 12 widgets to the view. Icons come from a cache of icon types (a large and a small
// picture each). The dialog deriving from it says what a click does (entryActivated).
#include "dialoglogic.h"

#include <QFont>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QVector>

class AppButton;
class ListViewRelay;
class ZScrollView;

class AppListEntry {
public:
    AppListEntry(int index, QWidget *panel, const QFont &font);
    virtual ~AppListEntry();
    QPointer<AppButton> iconButton;
    QPointer<AppButton> labelButton;
    int iconType = -1;
    int userValue = 0;
    QString *fullText = nullptr;
};

class AppListView : public DialogLogic {
public:
    enum { PanelHeight = 240, ListRow = 20, IconRow = 60, PerPanel = 12 };
    AppListView();
    ~AppListView() override;

    void setScrollView(ZScrollView *view);
    // The font of the entries' labels (entries made from now on).
    void setListFont(const QFont &font) { m_font = font; }
    QFont listFont() const { return m_font; }
    ZScrollView *scrollView() const { return m_scroll; }
    virtual void setCount(int n);
    // The panels take the viewport's width again (it changes when the dialog is first shown and
    // when the scroll bar comes or goes); heights and entries stay.
    void fitPanels();
    virtual void placeEntry(AppListEntry *entry, int index, int perPanel);
    // From the relay (or directly, with none).
    virtual void entryClicked(int index, ListViewRelay *relay = nullptr);
    virtual void entryPressed(int index, ListViewRelay *relay = nullptr);
    virtual void entryActivated() = 0;

    void setEntry(int index, int iconType, const QString &fullText, int userValue, const QString &shortText);
    bool setEntryText(int index, const QString &text);
    bool setEntryTextOf(AppListEntry *entry, const QString &text);
    QString entryText(int index, bool full) const;
    int entryValue(int index) const;
    int currentIndex();
    void setCurrent(int index);
    void refresh(bool toTop);
    void setPanelsVisible(bool on);
    void setIconLayout(bool on);
    void toggleIconLayout() { setIconLayout(!m_iconLayout); }
    bool iconLayout() const { return m_iconLayout; }

    int addIconType(const QPixmap &large, const QPixmap &small);
    void setIconType(int type, const QPixmap &large, const QPixmap &small);
    void removeIconType(int type);
    void clearIconTypes();
    int iconTypeCapacity() const { return m_iconTypes.size(); }

    int count() const { return m_count; }
    int panelCount() const { return m_panels.size(); }
    QWidget *panel(int i) const { return i >= 0 && i < m_panels.size() ? m_panels[i] : nullptr; }
    AppListEntry *entry(int i) const { return i >= 0 && i < m_entries.size() ? m_entries[i] : nullptr; }
    ListViewRelay *relay() const { return m_relay; }

private:
    struct IconPair {
        QPixmap large, small;
    };
    ListViewRelay *m_relay;
    ZScrollView *m_scroll = nullptr;
    int m_count = 0;
    bool m_iconLayout = false;
    QVector<QPointer<QWidget>> m_panels;
    QVector<AppListEntry *> m_entries;
    QVector<IconPair *> m_iconTypes;
    QPalette m_palette;
    QFont m_font;
};
