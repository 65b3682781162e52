// The picture view: a 16-bit pixmap that the engine draws into through the session engine's
// display callbacks, shown as it changes; the pixmap follows the widget's size.
#pragma once

#include <QWidget>

#include <memory>

class BZ_ImageEditor_EngineAdapter;
class ZDirectPixmap;

class BZ_ImageEditor_Viewer : public QWidget {
    Q_OBJECT
public:
    BZ_ImageEditor_Viewer(BZ_ImageEditor_EngineAdapter *engine, QWidget *parent = nullptr);
    ~BZ_ImageEditor_Viewer() override;
    ZDirectPixmap *pixmap() const { return m_pixmap.get(); }

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    BZ_ImageEditor_EngineAdapter *m_engine;
    std::unique_ptr<ZDirectPixmap> m_pixmap;
};
