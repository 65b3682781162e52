#include "emailattbtn.h"

#include "emailscreen.h"
#include "qarnfiledialogs.h"
#include "qpopupmenu.h"

#include <QApplication>
#include <QDialog>
#include <QCloseEvent>
#include <QMouseEvent>

EMAIL_AttBtn::EMAIL_AttBtn(const QIcon &icon, const QString &text, QWidget *parent, const QString &attachmentName,
                           const char *name)
    : QPushButton(icon, text, parent), m_attName(attachmentName)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    // The operation travels by name across queued connections too.
    qRegisterMetaType<UINT32>("UINT32");
}

EMAIL_AttBtn::~EMAIL_AttBtn() { delete m_saveDlg; }

bool EMAIL_AttBtn::event(QEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent *>(e)->button() == Qt::RightButton) {
        const QPoint pos = static_cast<QMouseEvent *>(e)->globalPos();
        // The button leaves its pressed look without the press counting as a click.
        setDown(false);
        showMenu(pos);
        return true;
    }
    if (e->type() == QEvent::Type(EventDeleteSaveDlg)) {
        delete m_saveDlg;
        m_saveDlg = nullptr;
    }
    return QPushButton::event(e);
}

void EMAIL_AttBtn::showMenu(const QPoint &globalPos)
{
    if (menuMode == MenuNone) {
        emit rightButtonPressed(globalPos);
        return;
    }
    QPopupMenu menu(this);
    menu.insertItem(EMAIL_tr("TXT_RID_MENU_OPEN", "open"), this, SLOT(slotOpenAtt()));
    menu.insertSeparator();
    if (menuMode == MenuOpenDeleteSave) {
        menu.insertItem(EMAIL_tr("TXT_RID_MENU_DELETE", "delete"), this, SLOT(slotDeleteAtt()));
        menu.insertSeparator();
    }
    menu.insertItem(EMAIL_tr("TXT_RID_MENU_SAVE_AS", "save as"), this, SLOT(slotSaveAtt()));
    emit rightButtonPressed(globalPos);
    menu.exec(globalPos);
}

void EMAIL_AttBtn::slotOpenAtt() { emit sigAttOperation(OpOpen, QString()); }
void EMAIL_AttBtn::slotDeleteAtt() { emit sigAttOperation(OpDelete, QString()); }
void EMAIL_AttBtn::slotFetchAtt() { emit sigAttOperation(OpFetch, QString()); }

void EMAIL_AttBtn::slotSaveAtt()
{
    QObject *from = sender();
    m_closeDlg = from && from->inherits("QDialog") ? static_cast<QDialog *>(from) : nullptr;
    // One save dialog per button at a time.
    if (m_saveDlg)
        return;
    m_saveDlg = new QARN_SAVE_Dialog(m_attName);
    const bool accepted = m_saveDlg->exec() == 1;
    slotCloseSaveDlg(accepted ? m_saveDlg->targetPath() : QString());
}

void EMAIL_AttBtn::slotCloseSaveDlg(const QString &path)
{
    if (!path.isEmpty())
        emit sigAttOperation(OpSave, path);
    if (m_closeDlg)
        QApplication::postEvent(m_closeDlg, new QCloseEvent);
    // Deleted once the dialog's own handling is over.
    QApplication::postEvent(this, new QEvent(QEvent::Type(EventDeleteSaveDlg)));
}

EMAIL_SelectNumber::EMAIL_SelectNumber(QWidget *parent)
    : UTIL_ListBoxDlg(EMAIL_tr("TXT_RID_DTITLE_SELECT_OPERATION", "Select operation"),
                      {EMAIL_tr("TXT_RID_MENU_COPY", "Copy"), EMAIL_tr("TXT_RID_MENU_DIAL", "Dial"),
                       EMAIL_tr("TXT_RID_MENU_SAVE", "Save"), EMAIL_tr("TXT_RID_MENU_SEND_MESSAGE", "Send Message"),
                       EMAIL_tr("TXT_RID_MENU_SELECT_ALL", "Select all")},
                      parent)
{
    setCurrentIndex(1);
}
