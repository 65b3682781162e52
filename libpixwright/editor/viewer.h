// The picture view: the canvas view whose canvas shows the 16-bit pixmap the engine draws into
// through the session engine's display callbacks, with the editing items of the current mode
// over it. The pixmap and the canvas follow the view's size (the engine scrolls and zooms inside
// the pixmap).
#pragma once

#include <QKeyEvent>
#include <QRect>

#include <memory>

#include "canvasview.h"

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_EngineAdapter;
class ZDirectPixmap;

class BZ_ImageEditor_Viewer : public BZ_ImageEditor_CanvasView {
    Q_OBJECT
public:
    BZ_ImageEditor_Viewer(BZ_ImageEditor_Controller *controller, QWidget *parent = nullptr);
    ~BZ_ImageEditor_Viewer() override;
    ZDirectPixmap *pixmap() const { return m_pixmap.get(); }
    // The crop frame in display pixels (inclusive corners); null without one.
    QRect cropFrame() const;

    void forwardKey(QKeyEvent *e) override;

signals:
    void sigKeyPressed(QKeyEvent *);

public slots:
    void slotEnterState(int state);
    void slotExitState(int state);
    void slotToolbarEvent(int event, int value);

protected:
    void resizeEvent(QResizeEvent *) override;
    void keyPressEvent(QKeyEvent *) override;

private:
    std::unique_ptr<BZ_ImageEditor_Canvas> m_canvas;
    std::unique_ptr<ZDirectPixmap> m_pixmap;
};
