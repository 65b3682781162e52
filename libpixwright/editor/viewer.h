// The picture view: a 16-bit pixmap that the engine draws into through the session engine's
// display callbacks, shown as it changes; the pixmap follows the widget's size. In the crop mode
// the pointer draws a band and then a crop frame over the picture (the part outside it dimmed),
// which can be dragged and whose picture rectangle becomes the controller's crop rectangle.
#pragma once

#include <QRect>
#include <QWidget>

#include <memory>

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_EngineAdapter;
class ZDirectPixmap;

class BZ_ImageEditor_Viewer : public QWidget {
    Q_OBJECT
public:
    BZ_ImageEditor_Viewer(BZ_ImageEditor_EngineAdapter *engine, QWidget *parent = nullptr);
    ~BZ_ImageEditor_Viewer() override;
    ZDirectPixmap *pixmap() const { return m_pixmap.get(); }
    void setController(BZ_ImageEditor_Controller *c) { m_controller = c; }
    // The crop frame in display pixels (inclusive corners); null without one.
    QRect cropFrame() const { return m_frame; }
    // The shown picture's rectangle in display pixels, inclusive.
    QRect displayRect() const;

public slots:
    void slotEnterState(int state);
    void slotToolbarEvent(int event, int value);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;

private:
    QPoint clampToDisplay(const QPoint &p) const;
    void reportCrop();

    BZ_ImageEditor_EngineAdapter *m_engine;
    BZ_ImageEditor_Controller *m_controller = nullptr;
    std::unique_ptr<ZDirectPixmap> m_pixmap;
    int m_state = 0;
    QRect m_band, m_frame;
    QPoint m_origin, m_last;
    bool m_banding = false, m_grabbed = false;
};
