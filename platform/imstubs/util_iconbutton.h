#pragma once
// UTIL_IconButton: the platform's pixmap push button, with an optional toggle (on/off) state.
#include <QPixmap>
#include <QPushButton>

class UTIL_IconButton : public QPushButton {
    Q_OBJECT
public:
    UTIL_IconButton(const QPixmap &normal, const QPixmap &pressed, QWidget *parent);
    // Normal, pressed and disabled images; a null one falls back to the normal image.
    void setPixmaps(const QPixmap &normal, const QPixmap &pressed, const QPixmap &disabled);
    void setToggleButton(bool on) { setCheckable(on); }
    void setOn(bool on) { setChecked(on); }
    bool isOn() const { return isChecked(); }

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QPixmap m_normal;
    QPixmap m_pressed;
    QPixmap m_disabled;
};
