#pragma once
// The preferences (host callback 2): three switches of the user flags, how many days the history
// keeps, and the character set (detected or chosen). The dialog edits a copy of the
// application's settings; OK puts the copy in the application's place, Cancel drops it.
// KelvoUserPrefsDlg has a menu with the settings page and the product information page;
// KelvoNativeUserPrefsDlg shows the settings page alone, scrolling.
#include "kelvobasedialog.h"

#include "qtextview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLineEdit>
#include <QPointer>

struct App_Settings;
class AppMenu;
class QGridLayout;
class UserPrefsRelay;

class PrefsLogic : public DialogLogic {
public:
    explicit PrefsLogic(App_Settings **owner);
    ~PrefsLogic() override;
    void addButtonRow(QLayout *, QWidget *, int, int, int, int, int) override {}
    // The auto-detect box and the list of character sets (showing at most visible entries).
    void makeCharsetControls(QWidget *parent, int visible);
    App_Settings *edited() const { return m_edited; }

protected:
    App_Settings **m_owner; // the application's cell, not owned
    App_Settings *m_edited; // owned until installed
    QPointer<QWidget> m_page;
    QPointer<QCheckBox> m_checks[3];
    QPointer<QLineEdit> m_history;
    QPointer<QCheckBox> m_autoDetect;
    QPointer<QComboBox> m_charset;
    QPointer<QTextView> m_info;
};

class KelvoUserPrefsDlg : public KelvoBaseDialog, public PrefsLogic {
    Q_OBJECT
public:
    enum { Bits = 0x3 | 0x600 | 0x100000 };
    KelvoUserPrefsDlg(App_Settings **owner, QWidget *parent);
    ~KelvoUserPrefsDlg() override;
    QWidget *widget() override { return this; }
    DialogLogic *logic() override { return this; }
    void setCaption(const QString &text) override { KelvoBaseDialog::setCaption(text); }

    QCheckBox *check(int i) const { return i >= 0 && i < 3 ? m_checks[i].data() : nullptr; }
    QLineEdit *historyEdit() const { return m_history; }
    QCheckBox *autoDetectBox() const { return m_autoDetect; }
    QComboBox *charsetBox() const { return m_charset; }
    QTextView *infoView() const { return m_info; }
    QWidget *page() const { return m_page; }
    AppMenu *pageMenu() const { return m_menu; }
    int generalItem() const { return m_generalItem; }
    int infoItem() const { return m_infoItem; }
    int currentPage() const { return m_currentPage; }
    QWidget *plusButton() const { return m_plus; }
    QWidget *minusButton() const { return m_minus; }

public slots:
    void show();
    void prefsSpinHistory(int delta);
    QGridLayout *initCharSetSelection(QWidget *parent);
    void updateCharSetPrefs();
    void accept() override;
    void reject() override;
    void postPropsMenu(int id);

protected:
    KelvoUserPrefsDlg(App_Settings **owner, QWidget *parent, bool withMenu);
    void buildGeneralPage(QWidget *page);
    void storeGeneralPage();
    void showPage(QWidget *page, bool information);
    bool event(QEvent *e) override;

    QFont m_headingFont, m_textFont;
    AppMenu *m_menu = nullptr;
    int m_generalItem = -1, m_infoItem = -1, m_currentPage = -1;
    QPointer<QWidget> m_plus, m_minus;
    UserPrefsRelay *m_relay;
    bool m_native = false;
};

class KelvoNativeUserPrefsDlg : public KelvoUserPrefsDlg {
    Q_OBJECT
public:
    KelvoNativeUserPrefsDlg(App_Settings **owner, QWidget *parent);

public slots:
    void setCSTWidget(QWidget *w) override;
};
