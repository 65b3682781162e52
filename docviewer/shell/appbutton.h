#pragma once
// AppButton: the flat button of the shell's lists: it carries an id and reports it with each
// click, press and release. Two shared styles draw it: no bevel, and while it has the focus a
// highlight block from its focus inset down (the selected style also sets its text left and
// centred). The relays turn a button's or a dialog's signal into a call on an object that is not
// itself a QObject.
#include "qwindowsstyle.h"

#include <QPushButton>

class AppButtonStyle : public QWindowsStyle {
    Q_OBJECT
public:
    AppButtonStyle() = default;
    // The two instances every AppButton uses.
    static AppButtonStyle *normal();
    static AppButtonStyle *selected();

    void drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const override;
    void drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const override;
    int pixelMetric(PixelMetric m, const QStyleOption *opt, const QWidget *w) const override;

protected:
    virtual bool leftAligned() const { return false; }
};

class AppButton : public QPushButton {
    Q_OBJECT
public:
    AppButton(QWidget *parent, int id, const QFont *font = nullptr, bool escapeAmpersands = false,
              const char *name = nullptr);
    int id() const { return m_id; }
    void setSelected(bool on);
    bool isSelected() const { return m_selected; }
    void setFocusInset(int inset) { m_focusInset = inset; }
    int focusInset() const { return m_focusInset; }
    void setFullWidthFocus(bool on) { m_fullWidthFocus = on; }
    bool fullWidthFocus() const { return m_fullWidthFocus; }
    // With escaping on, an ampersand shows as itself instead of marking an accelerator.
    void setText(const QString &text);
    // The focus marker's rectangle in the button.
    QRect focusRect() const;

signals:
    void clicked(int id);
    void pressed(int id);
    void released(int id);

private slots:
    void butClick();
    void butPressed();
    void butReleased();

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;

private:
    int m_id;
    int m_focusInset = 0;
    bool m_selected = false;
    bool m_fullWidthFocus = false;
    bool m_escape;
};

class AppListView;
class FileListView;
class HistBookListView;
class KelvoUserPrefsDlg;

// Each relay passes itself last, so that a target served by several relays knows which one called.

// The list view's buttons report clicks and presses with the entry's index; the view's viewport
// reports its new size, which the panels follow.
class ListViewRelay : public QObject {
    Q_OBJECT
public:
    explicit ListViewRelay(AppListView *target) : m_target(target) {}
    bool eventFilter(QObject *o, QEvent *e) override;
public slots:
    void relayEntryClicked(int index);
    void relayEntryPressed(int index);

private:
    AppListView *m_target;
};

// The explorer's menu entry that switches between the list and the icon layout.
class ExploreRelay : public QObject {
    Q_OBJECT
public:
    explicit ExploreRelay(FileListView *target) : m_target(target) {}
public slots:
    void relayToggleIconView();

private:
    FileListView *m_target;
};

// The end of a bookmark's rename in its title dialog.
class HistBookRelay : public QObject {
    Q_OBJECT
public:
    explicit HistBookRelay(HistBookListView *target) : m_target(target) {}
public slots:
    void relayRenameDone(bool accepted);

private:
    HistBookListView *m_target;
};

// Made with the preferences dialog; nothing is connected to it.
class UserPrefsRelay : public QObject {
    Q_OBJECT
public:
    explicit UserPrefsRelay(KelvoUserPrefsDlg *target) : m_target(target) {}
    KelvoUserPrefsDlg *target() const { return m_target; }
public slots:
    void relayPrefsClearHistory() {}

private:
    KelvoUserPrefsDlg *m_target;
};
