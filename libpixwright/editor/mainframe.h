// The exported editor window: the picture view over the session engine, a title naming the
// file, and the soft keys (the option menu of edits, Save, Back).
#pragma once

#include "zmainwidget.h"

#include <QString>

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_SessionEngine;
class BZ_ImageEditor_Viewer;
class QLabel;
class QPopupMenu;
class UTIL_CST;

class BZ_ImageEditor_MainFrame : public ZMainWidget {
    Q_OBJECT
public:
    // Menu commands.
    enum { RotateRight = 1, RotateLeft, FlipHorizontal, FlipVertical, Sepia, BlackWhite, Negative, Save, UndoRedo };

    BZ_ImageEditor_MainFrame(QString fileName, int mode, int, int);
    ~BZ_ImageEditor_MainFrame() override;

    // Saves the shown picture under name and makes it the current file; the editor's result code.
    int saveFile(QString name);
    QString getFullFileName() const;
    BZ_ImageEditor_Controller *controller() const { return m_controller; }
    BZ_ImageEditor_SessionEngine *engine() const;
    // Runs a menu command; the editor's result code.
    int runCommand(int command);

protected slots:
    virtual void slotRightBtnClicked() {}
    virtual void slotMidBtnClicked() {}

private slots:
    void slotMyMidBtnFunc();
    void slotMyRightBtnFunc();

private:
    void init();
    void showResult(int code);
    void updateTitle();

    BZ_ImageEditor_Controller *m_controller;
    BZ_ImageEditor_Viewer *m_viewer = nullptr;
    QLabel *m_title = nullptr;
    UTIL_CST *m_cst = nullptr;
    QPopupMenu *m_menu = nullptr;
    int m_mode;
};
