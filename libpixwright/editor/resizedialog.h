// The new-size question of Adjusting > Resize: width and height fields that keep the picture's
// proportions while the user types, accepted only when both are whole numbers from 12 to 1600.
#pragma once

#include "zbasedialog.h"

#include <QSize>

class BZ_ImageEditor_Controller;
class QLineEdit;

class BZ_ImageEditor_AdjustResizeDlg : public UTIL_Dialog {
    Q_OBJECT
public:
    enum { MinSide = 12, MaxSide = 1600 };

    BZ_ImageEditor_AdjustResizeDlg(BZ_ImageEditor_Controller *controller, int width, int height,
                                   QWidget *parent = nullptr);
    // The size the user applied, or the given one when cancelled.
    static QSize askNewSize(BZ_ImageEditor_Controller *controller, int width, int height, QWidget *parent = nullptr);

protected slots:
    void accept() override;

private slots:
    void slotHeightChanged(const QString &text);
    void slotWidthChanged(const QString &text);

private:
    QSize pictureSize() const;

    int m_width, m_height;
    BZ_ImageEditor_Controller *m_controller;
    QLineEdit *m_widthEdit, *m_heightEdit;
};
