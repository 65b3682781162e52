#pragma once
// The signature screen of one account: the signature text and whether it is added to every
// outgoing message. It edits the record of the account setup view it was opened from; the values
// reach the account when that view stores it.
#include "emailscreen.h"
#include "msgctrview.h"

#include <QLabel>

class EMAIL_SetupView;
class QCheckBox;
class QTextEdit;

// A label that reports a press of the pointer, so its text toggles the box beside it.
class EMAIL_ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
};

class EMAIL_SignatureWidget;

class EMAIL_SignatureView : public MSGCTR_UI_View {
    Q_OBJECT
public:
    explicit EMAIL_SignatureView(EMAIL_SetupView *parent);
    ~EMAIL_SignatureView() override;
    QWidget *getMyWidget() override;
    void deleteMyWidget() override;
    EMAIL_SetupView *setupView() const { return m_setup; }

private:
    EMAIL_SetupView *m_setup;
    EMAIL_SignatureWidget *m_widget = nullptr;
};

class EMAIL_SignatureWidget : public EMAIL_Screen {
    Q_OBJECT
public:
    enum { MaxSignature = 256 };
    explicit EMAIL_SignatureWidget(EMAIL_SignatureView *view, QWidget *parent = nullptr);
    void loadSignature(const QString &text, unsigned short added);
    void saveSignature();

private slots:
    void accept();
    void reject();
    void slotAddSignatureLabelClicked();
    void slotLimitText();

private:
    EMAIL_SignatureView *m_view;
    QCheckBox *m_add;
    EMAIL_ClickableLabel *m_addLabel;
    QTextEdit *m_edit;
};
