// The exported editor window: the title bar written by the frame header, the picture view with
// the row of tools under it, and the soft keys with the option menu.
#pragma once

#include "zmainwidget.h"

#include <QString>

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_CstButton;
class BZ_ImageEditor_FrameHeader;
class BZ_ImageEditor_SessionEngine;
class BZ_ImageEditor_ToolbarManager;
class BZ_ImageEditor_Viewer;
class QLabel;
class ZScrollView;

class BZ_ImageEditor_MainFrame : public ZMainWidget {
    Q_OBJECT
public:
    BZ_ImageEditor_MainFrame(QString fileName, int mode, int, int);
    // The result of opening the picture the frame was made with (0 when it opened or none was
    // given); on a failure the frame shows a new picture instead and tells the user once shown.
    int openResult() const { return m_openResult; }
    ~BZ_ImageEditor_MainFrame() override;

    // Saves the shown picture under name and makes it the current file.
    void saveFile(QString name);
    QString getFullFileName() const;

    BZ_ImageEditor_Controller *controller() const { return m_controller; }
    BZ_ImageEditor_SessionEngine *engine() const;
    BZ_ImageEditor_CstButton *softKeys() const { return m_cst; }
    BZ_ImageEditor_ToolbarManager *toolbars() const { return m_toolbars; }
    QLabel *titleBar() const { return m_title; }

public slots:
    void slotResizeViewer(int toolbarHeight);
    void slotEnterState(int state);
    void slotExitState(int state);

protected slots:
    virtual void slotRightBtnClicked() {}
    virtual void slotMidBtnClicked() {}

private slots:
    // The on-screen keyboard came or went while text is typed: the picture keeps the room left
    // above the keyboard, and a picture shown below its own size is shown at 100 %.
    void slotKbWidgetSizeChanged(const QRect &rect, int kind, bool shown, bool extra);
    void slotMyMidBtnFunc();
    void slotMyRightBtnFunc();
    void slotSetEnable(bool on);

protected:
    bool eventFilter(QObject *o, QEvent *e) override;

private:
    void init();
    void connectSignals();
    void holdChildren();

    BZ_ImageEditor_Controller *m_controller = nullptr;
    BZ_ImageEditor_FrameHeader *m_header = nullptr;
    BZ_ImageEditor_Viewer *m_viewer = nullptr;
    BZ_ImageEditor_ToolbarManager *m_toolbars = nullptr;
    ZScrollView *m_content = nullptr;
    QWidget *m_toolbarArea = nullptr;
    BZ_ImageEditor_CstButton *m_cst = nullptr;
    QLabel *m_title = nullptr;
    int m_mode;
    int m_openResult = 0;
};
