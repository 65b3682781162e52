/*
 * Pairs the steps of account setup with view objects, which hand out their screen through
 * getMyWidget() and can drop it again with deleteMyWidget(). Whatever has to outlive a dropped
 * screen therefore lies in the view: the preset list, the chosen row and scroll position, the
 * first-setup flag and the picked preset. The widget classes are given their view in the
 * constructor and keep a plain pointer to it, so a view has to outlive its widget.
 * EMAIL_openMailboxList() and EMAIL_openFirstSetup() are the ways in from other screens.
 */
#pragma once
// The screens around the account setup: the welcome screen while no mailbox exists, the storage
// place of an account ("Save email to:"), the mailbox list, the choice between a preset mailbox and
// "Setup Manually", and the user name and password of a preset mailbox.
#include "emailaccountmanager.h"
#include "emailsetupview.h"

class QComboBox;
class QLineEdit;
class QTimer;
class UTIL_ListBox;
class UTIL_ListBoxItem;

class EMAIL_WelcomeView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_WelcomeView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_WelcomeView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

private:
    // Null while no screen exists. The welcome screen has no widget class of its own, so the base
    // type is held.
    EMAIL_Screen *m_widget = nullptr;
};

class EMAIL_AdventagedSetupWidget;

// Holds no copy of the storage place: both accessors go straight to the account setup view, so a
// change is seen there at once.
class EMAIL_AdventagedSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_AdventagedSetupView(EMAIL_SetupView *parent) : MSGCTR_UI_View(parent), m_setup(parent) {}
    ~EMAIL_AdventagedSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    bool isSaveMailToPhone() const { return m_setup->isSaveMailToPhone(); }
    void setSaveMailToPhone(bool on) { m_setup->setSaveMailToPhone(on); }

private:
    // The same object as the parent, kept with its own type. It must not be null, because the
    // accessors use it without a check.
    EMAIL_SetupView *m_setup;
    EMAIL_AdventagedSetupWidget *m_widget = nullptr;
};

class EMAIL_AdventagedSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_AdventagedSetupWidget(EMAIL_AdventagedSetupView *view, QWidget *parent = nullptr);

private slots:
    void accept();
    void reject();

private:
    // Neither pointer has an initializer, so the constructor has to set both before a slot can
    // run.
    QComboBox *m_place;
    EMAIL_AdventagedSetupView *m_view;
};

class EMAIL_InitialSetupWidget;

class EMAIL_InitialSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_InitialSetupView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_InitialSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;

private:
    EMAIL_InitialSetupWidget *m_widget = nullptr;
};

class EMAIL_InitialSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_InitialSetupWidget(EMAIL_InitialSetupView *view, QWidget *parent = nullptr);
    void refreshList();

public slots:
    void slotRefresh();
    void slotAddButtonClicked();
    // Shows the welcome screen over the list unless one is already on the stack.
    void showWelcome();

private slots:
    void slotMenuChosen(int id);
    void slotBackButtonClicked();
    void slotItemClicked(UTIL_ListBoxItem *item);

private:
    void setKeys();
    EMAIL_InitialSetupView *m_view;
    UTIL_ListBox *m_list;
};

class EMAIL_ChoiceSetupTypeWidget;

// Keeps what the list screen needs to come back as it was left: the presets, the chosen row and
// the scroll position.
class EMAIL_ChoiceSetupTypeView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_ChoiceSetupTypeView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_ChoiceSetupTypeView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    void setPresetList(const QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> &list) { m_presets = list; }
    const QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> &presetList() const { return m_presets; }
    // The index must lie in 0 to presetList().size() - 1, as QList::at() requires. The reference
    // is good only until setPresetList() replaces the list.
    const EMAIL_STRUCT_ACCOUNT_NAME_ID_T &presetAt(int i) const { return m_presets.at(i); }
    // Row and scroll position are saved as a pair, so that listState() gives back two values from
    // the same moment; before the first save both are 0.
    void saveListState(u16 chosen, int scroll)
    {
        m_chosen = chosen;
        m_scroll = scroll;
    }
    void listState(u16 &chosen, int &scroll) const
    {
        chosen = m_chosen;
        scroll = m_scroll;
    }
    void setFirstSetup(bool on) { m_firstSetup = on; }
    bool isFirstSetup() const { return m_firstSetup; }
    // There is no way back to false: once set, the flag holds for the life of the view. It also
    // tells a loaded but empty preset list from one that was not loaded yet.
    void setAccountListLoaded() { m_listLoaded = true; }
    bool isAccountListLoaded() const { return m_listLoaded; }

private:
    bool m_firstSetup = false;
    bool m_listLoaded = false;
    EMAIL_ChoiceSetupTypeWidget *m_widget = nullptr;
    u16 m_chosen = 0;
    int m_scroll = 0;
    QList<EMAIL_STRUCT_ACCOUNT_NAME_ID_T> m_presets;
};

class EMAIL_ChoiceSetupTypeWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_ChoiceSetupTypeWidget(EMAIL_ChoiceSetupTypeView *view, QWidget *parent = nullptr);

private slots:
    void slotItemClicked(UTIL_ListBoxItem *item);
    void slotBackButtonClicked();
    void accept();
    void slotTimeOut();

private:
    UTIL_ListBox *m_list;
    EMAIL_ChoiceSetupTypeView *m_view;
    // Goes away with the widget; the view's m_chosen is the one that stays.
    u16 m_chosen = 0;
};

class EMAIL_DefaultAccountSetupWidget;

class EMAIL_DefaultAccountSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_DefaultAccountSetupView(MSGCTR_UI_View *parent = nullptr) : MSGCTR_UI_View(parent) {}
    ~EMAIL_DefaultAccountSetupView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    // Copies the fields one by one, so the caller's preset need not live on after the call.
    void setPreset(const EMAIL_STRUCT_ACCOUNT_NAME_ID_T &p)
    {
        m_presetId = p.id;
        m_presetName = p.name;
        m_presetType = p.type;
    }
    u32 presetId() const { return m_presetId; }
    QString presetName() const { return m_presetName; }
    void setFirstSetup(bool on) { m_firstSetup = on; }
    bool isFirstSetup() const { return m_firstSetup; }

signals:
    void signalDone();

private:
    EMAIL_DefaultAccountSetupWidget *m_widget = nullptr;
    // 0 with an empty name until setPreset() was called, so that call belongs before the screen is
    // built.
    u32 m_presetId = 0;
    QString m_presetName;
    u16 m_presetType = 0;
    bool m_firstSetup = false;
};

class EMAIL_DefaultAccountSetupWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    explicit EMAIL_DefaultAccountSetupWidget(EMAIL_DefaultAccountSetupView *view, QWidget *parent = nullptr);

private slots:
    void accept();
    void reject();

private:
    void fail(const QString &text);
    ZMultiLineEdit *m_user;
    QLineEdit *m_password, *m_reenter;
    EMAIL_DefaultAccountSetupView *m_view;
    bool m_busy = false;
};

// Opens the mailbox list from the main screen.
void EMAIL_openMailboxList(MSGCTR_UI_View *from);
// The first setup, when no mailbox exists yet: the choice of a preset or "Setup Manually".
void EMAIL_openFirstSetup(QWidget *from);
