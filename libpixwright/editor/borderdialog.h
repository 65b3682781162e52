// The border chooser of Overlay > Border: a full-screen grid of thumbnails, two to a row, of the
// border files whose shape matches the picture. The engine's border list is narrowed in place to
// those files, so the chosen index and the border mode's page counter refer to the same list.
#pragma once

#include "zbasedialog.h"

#include <QImage>
#include <QRadioButton>
#include <QStringList>

class BZ_ImageEditor_Controller;
class QButtonGroup;
class QPainter;
class ZScrollView;

class BZ_ImageEditor_ThumbView_RadioButton : public QRadioButton {
    Q_OBJECT
public:
    BZ_ImageEditor_ThumbView_RadioButton(const QString &fileName, QWidget *parent);
    QString fileName() const { return m_fileName; }
    // The scaled picture and its offset inside the thumbnail area; null before the first drawing.
    const QImage &thumbnail() const { return m_thumbnail; }
    QPoint thumbnailOffset() const { return QPoint(m_xOffset, m_yOffset); }

protected:
    virtual void drawButton(QPainter *p);
    void paintEvent(QPaintEvent *) override;

private:
    QImage m_thumbnail;
    QString m_fileName;
    int m_xOffset = 0, m_yOffset = 0;
};

class BZ_ImageEditor_SelectBorderDlg : public ZBaseDialog {
    Q_OBJECT
public:
    BZ_ImageEditor_SelectBorderDlg(BZ_ImageEditor_Controller *controller, QStringList *borders);
    // The chosen index into the narrowed list, or -1 when the user cancelled or nothing matched.
    static int runBorderDialog(BZ_ImageEditor_Controller *controller, QStringList *borders);
    // A border of bw x bh fits a picture of w x h when their proportions differ by about 1 % or less.
    static bool matches(int w, int h, int bw, int bh);

    int selectedIndex() const { return m_selected; }
    QList<BZ_ImageEditor_ThumbView_RadioButton *> thumbnails() const;
    QSize thumbnailSize() const { return m_thumbSize; }
    QWidget *grid() const { return m_group; }

private slots:
    void slotBorderSelected(int id);

private:
    void buildGrid(const QRect &area);

    QStringList *m_borders;
    int m_selected = 0;
    BZ_ImageEditor_Controller *m_controller;
    ZScrollView *m_view = nullptr;
    QWidget *m_group = nullptr;
    QButtonGroup *m_buttons = nullptr;
    QSize m_thumbSize;
};
