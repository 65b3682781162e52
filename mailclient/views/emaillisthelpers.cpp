#include "emaillisthelpers.h"

#include "emailmsglistitem.h"
#include "emailscreen.h"
#include "res_icon_reader.h"
#include "uiscript.h"
#include "utillistboxclipper.h"
#include "zglobal.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QWidget *EMAIL_makeTickPage(QWidget *parent, const QString &format, const char *listName, QCheckBox *&all,
                            UTIL_ListBoxClipper *&list, bool mailRows)
{
    auto *page = new QWidget(parent);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    all = new QCheckBox(EMAIL_tr("TXT_RID_DATEMODULE_ALL", "All"), page);
    all->setObjectName(QStringLiteral("all"));
    QFont f = all->font();
    f.setPixelSize(18);
    all->setFont(f);
    v->addWidget(all, 0, Qt::AlignRight);
    if (mailRows) {
        auto *mail = new VPEMAIL_UI_WIDGET_ListBoxClipper(format, page, listName);
        mail->setLinesPerRow(2);
        list = mail;
    } else {
        list = new UTIL_ListBoxClipper(format, page, listName);
    }
    v->addWidget(list, 1);
    return page;
}

int EMAIL_rowsPerPage(int height, int lineHeight, int linesPerRow)
{
    const int row = lineHeight * linesPerRow;
    if (row <= 0 || height <= 0)
        return 0;
    return height / row + (height % row >= row / 3 ? 1 : 0);
}

bool EMAIL_RowMemory::resolve(const Locate &locate, int &row) const
{
    row = 0;
    int count = -1;
    if (m_valid) {
        row = m_index;
        if (!(m_index == 0 && m_keepTop)) {
            int found = -1;
            if (locate && locate(m_id, found, count))
                row = found;
        }
    }
    if (count <= 0)
        row = 0;
    else
        row = qBound(0, row, count - 1);
    return m_valid;
}

EMAIL_ReceiptConfirmDlg::EMAIL_ReceiptConfirmDlg(const QString &requester, QWidget *parent, const char *name)
    : UTIL_Dialog(0, true, parent, name), m_requester(requester)
{
    const QRect desk = ZGlobal::getDesktopRect();
    const int w = desk.width() - 20;
    const int h = desk.height() - ZGlobal::getGnbR().height() - ZGlobal::getCSTRect().height();
    setFixedSize(w, h);
    move(10, ZGlobal::getGnbR().height());
    auto *page = new QWidget(this);
    page->setFixedSize(w, h);
    auto place = [](QWidget *widget, int x1, int y1, int x2, int y2) {
        widget->setGeometry(QRect(QPoint(x1, y1), QPoint(x2, y2)));
    };
    auto *icon = new QLabel(page);
    icon->setPixmap(RES_ICON_Reader::getIcon(QStringLiteral("Dialog_Question_Mark.gif")));
    place(icon, 2, 10, 51, 59);
    auto *text = new QLabel(question(), page);
    text->setObjectName(QStringLiteral("question"));
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text->setFocusPolicy(Qt::NoFocus);
    place(text, 55, 10, 214, 179);
    auto *dontAsk = new QLabel(EMAIL_tr("TXT_RID_LABEL_SLINE_DONT_ASK_ME_AGAIN", "Don't ask me again"), page);
    dontAsk->setFocusPolicy(Qt::NoFocus);
    place(dontAsk, 40, 180, 219, 199);
    m_box = new QCheckBox(page);
    m_box->setObjectName(QStringLiteral("dontAsk"));
    place(m_box, 10, 180, 29, 199);
    const int buttonHeight = ZGlobal::CstHeight;
    auto *ok = new QPushButton(EMAIL_tr("TXT_RID_D2BUTTON_OK", "Ok"), page);
    ok->setGeometry(0, h - buttonHeight, w / 2, buttonHeight);
    auto *cancel = new QPushButton(EMAIL_tr("TXT_RID_D2BUTTON_CANCEL", "Cancel"), page);
    cancel->setGeometry(w / 2, h - buttonHeight, w - w / 2, buttonHeight);
    connect(ok, &QPushButton::clicked, this, &EMAIL_ReceiptConfirmDlg::onBtnOKClicked);
    connect(cancel, &QPushButton::clicked, this, &EMAIL_ReceiptConfirmDlg::onBtnCancelClicked);
    setDlgContent(page);
    show();
}

QString EMAIL_ReceiptConfirmDlg::question() const
{
    return EMAIL_tr("FMT_RID_WIDGET_LABEL_MULTILINE_1_HAS",
                    "%1 has requested a read receipt be sent when this mail has been read. Do you want to sent a "
                    "receipt?")
        .arg(m_requester);
}

QString EMAIL_ReceiptConfirmDlg::describe() const { return QStringLiteral("EMAIL_ReceiptConfirmDlg: ") + question(); }

void EMAIL_ReceiptConfirmDlg::onBtnOKClicked()
{
    m_dontAsk = m_box->isChecked();
    accept();
}

void EMAIL_ReceiptConfirmDlg::onBtnCancelClicked()
{
    m_dontAsk = m_box->isChecked();
    reject();
}

int EMAIL_ReceiptConfirmDlg::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer)) {
        m_box->setChecked(answer & 2);
        if (answer & 1)
            onBtnOKClicked();
        else
            onBtnCancelClicked();
        return answer & 1;
    }
    if (UiScript::headless()) {
        onBtnCancelClicked();
        return 0;
    }
    return QDialog::exec();
}
