// The picture view: the canvas view whose canvas shows the 16-bit pixmap the engine draws into
// through the session engine's display callbacks, with the editing items of the current mode
// over it. A picture zoomed beyond the view gets scroll bars: the canvas takes the zoomed
// picture's size, the pixmap the visible part's, and the engine's view follows the bars.
#pragma once

#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QRect>

#include <memory>

#include "canvasview.h"
#include "utildirectpixmap.h"

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_EngineAdapter;

// The full-screen picture: any tap, any key or the loss of focus ends it.
class BZ_ImageEditor_FSLabel : public QLabel {
    Q_OBJECT
public:
    explicit BZ_ImageEditor_FSLabel(QWidget *parent = nullptr);

signals:
    void sigLabelClicked();

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
};

class BZ_ImageEditor_Viewer : public BZ_ImageEditor_CanvasView {
    Q_OBJECT
public:
    BZ_ImageEditor_Viewer(BZ_ImageEditor_Controller *controller, QWidget *parent = nullptr);
    ~BZ_ImageEditor_Viewer() override;
    UTIL_DirectPixmap *pixmap() const { return m_pixmap.get(); }
    // The crop frame in display pixels (inclusive corners); null without one.
    QRect cropFrame() const;

    void forwardKey(QKeyEvent *e) override;
    // Shows the picture fitted on the whole screen, turned a quarter clockwise when it is wider
    // than tall and does not fit upright; the view's zoom comes back when full screen ends.
    void enterFullScreen();
    BZ_ImageEditor_FSLabel *fullScreenLabel() const { return m_fsLabel.get(); }
    // A quarter turn of a picture's pixels, clockwise or anticlockwise.
    static QImage rotateQuarter(const QImage &image, bool clockwise);
    // Lays the canvas out for a zoom in percent (0: fitted): scroll bars where the zoomed picture
    // overflows the view, less the room the other bar takes; whether it scrolls.
    bool layoutForZoom(int zoom);
    // Scrolls the contents to (x, y), and the engine's view with them when asked; nothing while
    // no scroll bar shows.
    void scrollContentsTo(int x, int y, bool tellEngine);

    // A display buffer of the viewport's size handed to the engine, and the canvas laid out to
    // show it where the view stands.
    void relayout();

signals:
    void sigKeyPressed(QKeyEvent *);

public slots:
    void slotEnterState(int state);
    void slotExitState(int state);
    void slotToolbarEvent(int event, int value);
    void slotExitFullScreen();
    void slotZoomImage(int zoom);
    void slotImgSizeChanged(int w, int h);

private slots:
    void slotHBarChanged(int value);
    void slotVBarChanged(int value);

protected:
    void resizeEvent(QResizeEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    // The picture follows the finger: the engine's view moves by the pointer's movement.
    void panByDrag(int x, int y) override;

private:
    // Moves the engine's view by a distance in display pixels.
    void panBy(int dx, int dy);
    // A display pixmap of w x h handed to the engine and shown at the visible part's place;
    // a refused one leaves the old.
    void makeDisplayBuffer(int w, int h);
    bool scrolls() const;
    // The frame of the overlay or the floating paste follows the engine after a scroll.
    void followFrame();

private:
    std::unique_ptr<BZ_ImageEditor_Canvas> m_canvas;
    std::unique_ptr<UTIL_DirectPixmap> m_pixmap;
    std::unique_ptr<BZ_ImageEditor_FSLabel> m_fsLabel;
    std::unique_ptr<UTIL_DirectPixmap> m_fsPixmap;
    int m_keptZoom = 0;
    // The scroll bars' values when full screen began.
    QPoint m_savedScroll;
    int m_currentZoom = 0;
    bool m_layingOut = false;
};
