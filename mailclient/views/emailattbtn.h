#pragma once
// The button that stands for one attachment under a message's text, and the list of what to do
// with a number found in a message. The button acts on nothing itself: a click or the entry picked
// from its right-button menu is reported with sigAttOperation for the owning screen to carry out.
#include "emailprototypes.h"
#include "utillistboxdlg.h"

#include <QPointer>
#include <QPushButton>

class QARN_SAVE_Dialog;
class QDialog;

class EMAIL_AttBtn : public QPushButton {
    Q_OBJECT
public:
    // What sigAttOperation reports.
    enum Operation { OpOpen = 0, OpSave = 1, OpDelete = 2, OpFetch = 3 };
    // Menu modes: open and save as; open, delete and save as; no menu.
    enum MenuMode { MenuOpenSave = 0, MenuOpenDeleteSave = 1, MenuNone = 2 };
    EMAIL_AttBtn(const QIcon &icon, const QString &text, QWidget *parent, const QString &attachmentName,
                 const char *name = nullptr);
    ~EMAIL_AttBtn() override;
    int menuMode = MenuOpenDeleteSave;
    void setPartIndex(int i) { m_partIndex = i; }
    int partIndex() const { return m_partIndex; }
    const QString &attachmentName() const { return m_attName; }
    bool isSaving() const { return m_saveDlg != nullptr; }

signals:
    void rightButtonPressed(const QPoint &globalPos);
    void sigAttOperation(UINT32 operation, QString path);

protected slots:
    void slotSaveAtt();
    void slotCloseSaveDlg(const QString &path);
    void slotOpenAtt();
    void slotDeleteAtt();
    void slotFetchAtt();

protected:
    bool event(QEvent *e) override;

private:
    enum { EventDeleteSaveDlg = 36873 };
    void showMenu(const QPoint &globalPos);
    QARN_SAVE_Dialog *m_saveDlg = nullptr;   // owned while it runs
    QPointer<QDialog> m_closeDlg;             // the dialog save as was started from
    QString m_attName;
    int m_partIndex = -1;
};

// "Select operation" for a number in a message: Copy 0, Dial 1, Save 2, Send Message 3,
// Select all 4; Dial until another row is picked.
class EMAIL_SelectNumber : public UTIL_ListBoxDlg {
    Q_OBJECT
public:
    explicit EMAIL_SelectNumber(QWidget *parent = nullptr);
    int selectedAction() const { return chosenIndex() >= 0 ? chosenIndex() : 1; }
};
