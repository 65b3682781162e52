// The editor's soft keys and option menu: the menu key opens the option menu, whose commands run
// one event-loop turn after the menu closed (new, open, save as with its JPEG quality question,
// rotate, adjusting, filters and styles, undo and redo); the middle key saves the picture or
// applies the current edit; the right key leaves, after asking when changes would be lost. The
// keys follow the controller's state.
#pragma once

#include "controller.h"

#include <QObject>

class QPopupMenu;
class QTimer;
class QWidget;
class UTIL_CST;
class UTIL_ProgressDialog;
class ZBaseDialog;
class QButtonGroup;

class BZ_ImageEditor_CstButton : public QObject {
    Q_OBJECT
public:
    BZ_ImageEditor_CstButton(QWidget *parent, BZ_ImageEditor_Controller *controller, bool insertMode);
    ~BZ_ImageEditor_CstButton() override;

    UTIL_CST *getCst() const { return m_cst; }
    QPopupMenu *optionMenu() const { return m_menu; }
    int openImage(const QString &path);
    // Tells the user the picture in that file could not be opened, naming the file; the message
    // stays until the user dismisses it.
    void showCannotOpen(const QString &file);
    int saveImage();
    // 0 when the frame may go on (cancel the mode, or close in the viewing state).
    int confirmExit();
    // Runs the handler of a menu id at once; its result code.
    int runMenuCommand(int id);
    void setNewMessagePicture(bool on) { m_newMessagePicture = on; }
    bool hasProgressDialog() const { return m_progress != nullptr; }

public slots:
    void slotEnterState(int state);
    void slotEnableCenterButton(bool on);
    void slotReUndo(int kind);

private slots:
    void slotFileType(FILE_ATTRIBUTE a);
    void slotMenuEvent(int id);
    void slotMenuActive();
    void slotMidBtnClicked();
    void slotRightBtnClicked();
    void slotUpdateProgressDlg(long percent);

signals:
    void sigRightButtonClicked();
    void sigMidBtnClicked();
    void sigFileReadOnly(bool);
    void sigEnableMainFrame(bool);

private:
    void askToSave(const char *resourceId, const char *english);
    void reportSave(int result, const QString &savedAs);
    int newPicture();
    int openPicture();
    int overlayPicture();
    int saveAs();
    int immediateEffect(int id);
    int resizePicture();
    int chooseBorder();
    int sharePicture();
    int printPicture();
    QString pictureShown() const;

    BZ_ImageEditor_Controller *m_controller;
    QPopupMenu *m_menu = nullptr;
    UTIL_CST *m_cst = nullptr;
    bool m_insertMode;
    bool m_newMessagePicture = false;
    UTIL_ProgressDialog *m_progress = nullptr;
    QTimer *m_menuTimer = nullptr;
    int m_pendingMenuId = -1;
};

// The JPEG quality question of Save as: five rows from "Very high" (id 0) to "Very low" (id 4).
class BZ_ImageEditor_JpegOptionDialog {
public:
    BZ_ImageEditor_JpegOptionDialog();
    ~BZ_ImageEditor_JpegOptionDialog();
    ZBaseDialog *dialog() const { return m_dialog; }
    void selectRow(int row);
    // The chosen row when accepted, -1 otherwise.
    int run();

private:
    ZBaseDialog *m_dialog;
    QButtonGroup *m_group;
};
