// The colour question of drawing and text: red, green and blue sliders over a swatch showing the
// colour being mixed; only dragging a slider changes it.
#pragma once

#include "zbasedialog.h"

#include <QColor>

class QLabel;

class BZ_ImageEditor_AdjustColorDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    explicit BZ_ImageEditor_AdjustColorDlg(const QColor &colour, QWidget *parent = nullptr);
    QColor colour() const { return m_colour; }
    // The mixed colour when the user pressed OK, else the colour given.
    static QColor pickColour(const QColor &colour, QWidget *parent = nullptr);

private slots:
    void slotRSliderMoved(int v);
    void slotGSliderMoved(int v);
    void slotBSliderMoved(int v);

private:
    void paintSwatch();

    QColor m_colour;
    QLabel *m_swatch;
};
