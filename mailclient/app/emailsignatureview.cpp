#include "emailsignatureview.h"

#include "emailsetupview.h"
#include "zpushbutton.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QTextEdit>
#include <QVBoxLayout>

void EMAIL_ClickableLabel::mouseReleaseEvent(QMouseEvent *e)
{
    QLabel::mouseReleaseEvent(e);
    if (rect().contains(e->pos()))
        emit clicked();
}

EMAIL_SignatureView::EMAIL_SignatureView(EMAIL_SetupView *parent) : MSGCTR_UI_View(parent), m_setup(parent) {}

EMAIL_SignatureView::~EMAIL_SignatureView() { delete m_widget; }

QWidget *EMAIL_SignatureView::getMyWidget()
{
    if (!m_widget)
        m_widget = new EMAIL_SignatureWidget(this);
    return m_widget;
}

void EMAIL_SignatureView::deleteMyWidget()
{
    delete m_widget;
    m_widget = nullptr;
}

EMAIL_SignatureWidget::EMAIL_SignatureWidget(EMAIL_SignatureView *view, QWidget *parent)
    : EMAIL_Screen(EMAIL_tr("TXT_RID_HEADER_SIGNATURE", "Signature"), EMAIL_tr("TXT_RID_CBUTTON_OK", "Ok"),
                   QStringLiteral("CST_Back"), parent),
      m_view(view)
{
    auto *page = new QWidget(this);
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(5, 10, 5, 5);
    box->setSpacing(10);
    auto *title = new QLabel(EMAIL_tr("TXT_RID_LABEL1_SIGNATURE_EDITING_COLON", "Signature Editing:"), page);
    title->setWordWrap(true);
    box->addWidget(title);
    auto *row = new QHBoxLayout;
    m_add = new QCheckBox(page);
    m_add->setObjectName(QStringLiteral("addSignature"));
    m_addLabel = new EMAIL_ClickableLabel(
        EMAIL_tr("TXT_RID_LABEL_MLINE_ADD_SIGNATURE_TO_ALL_OUTGOING_MESSAGES", "Add signature to all outgoing messages"),
        page);
    m_addLabel->setWordWrap(true);
    m_addLabel->setObjectName(QStringLiteral("addSignatureLabel"));
    row->addWidget(m_add, 0, Qt::AlignVCenter);
    row->addWidget(m_addLabel, 1);
    box->addLayout(row);
    m_edit = new QTextEdit(page);
    m_edit->setObjectName(QStringLiteral("signature"));
    m_edit->setAcceptRichText(false);
    box->addWidget(m_edit, 1);
    setContentWidget(page);
    leftKey()->setEnabled(false);
    connect(m_addLabel, &EMAIL_ClickableLabel::clicked, this, &EMAIL_SignatureWidget::slotAddSignatureLabelClicked);
    connect(m_edit, &QTextEdit::textChanged, this, &EMAIL_SignatureWidget::slotLimitText);
    connect(middleKey(), &QPushButton::clicked, this, &EMAIL_SignatureWidget::accept);
    connect(rightKey(), &QPushButton::clicked, this, &EMAIL_SignatureWidget::reject);
    QString text;
    unsigned short added = 0;
    view->setupView()->getSignature(text, added);
    loadSignature(text, added);
    m_addLabel->setFocus();
}

void EMAIL_SignatureWidget::loadSignature(const QString &text, unsigned short added)
{
    m_add->setChecked(added == 1);
    if (!text.isEmpty())
        m_edit->setPlainText(text);
}

void EMAIL_SignatureWidget::saveSignature()
{
    m_view->setupView()->setSignature(m_edit->toPlainText(), m_add->isChecked() ? 1 : 0);
}

void EMAIL_SignatureWidget::slotLimitText()
{
    // Nothing beyond the limit can be typed or pasted.
    const QString text = m_edit->toPlainText();
    if (text.size() <= MaxSignature)
        return;
    QSignalBlocker block(m_edit);
    m_edit->setPlainText(text.left(MaxSignature));
    m_edit->moveCursor(QTextCursor::End);
}

void EMAIL_SignatureWidget::slotAddSignatureLabelClicked() { m_add->toggle(); }

void EMAIL_SignatureWidget::accept()
{
    saveSignature();
    MSGCTR_UI_ViewMngrFn_GoToPreviousView(this);
}

void EMAIL_SignatureWidget::reject() { MSGCTR_UI_ViewMngrFn_GoToPreviousView(this); }
