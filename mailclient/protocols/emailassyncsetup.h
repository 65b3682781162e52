#pragma once
// The "Sync folder" setting of one folder of an AirSync account: a view with a check box; turning
// synchronisation off empties the folder on the phone after the user confirmed.
#include "emailprototypes.h"
#include "msgctrview.h"

#include <QWidget>

class QCheckBox;
class EMAIL_ASSyncSetupView;

class EMAIL_ASSyncSetupWidget : public QWidget {
    Q_OBJECT
public:
    EMAIL_ASSyncSetupWidget(EMAIL_ASSyncSetupView *view, QWidget *parent = nullptr, const char *name = nullptr);
    QCheckBox *checkBox() const { return m_check; }

public slots:
    void accept();
    void reject();

private:
    EMAIL_ASSyncSetupView *m_view;
    QCheckBox *m_check;
};

class EMAIL_ASSyncSetupView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    EMAIL_ASSyncSetupView() = default;
    explicit EMAIL_ASSyncSetupView(MSGCTR_UI_View *parent) : MSGCTR_UI_View(parent) {}
    ~EMAIL_ASSyncSetupView() override;

    void setIds(UINT32 accountId, UINT32 folderId)
    {
        m_accountId = accountId;
        m_folderId = folderId;
    }
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    bool isSynchronised() const;
    int setSynchronised(bool wanted);

private:
    EMAIL_ASSyncSetupWidget *m_widget = nullptr;
    UINT32 m_folderId = 0;
    UINT32 m_accountId = 0;
};
