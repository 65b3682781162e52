// The canvas items the canvas view edits rectangles with: the focus frame (crop rectangle,
// selection, overlaid picture, time stamp) with its eight square handles, the stippled mask that
// darkens the picture around a crop rectangle, and the text item that cuts its text at the
// picture's edge. The items hold and draw geometry only; the canvas view moves them.
#ifndef PIXWRIGHT_CANVASITEMS_H
#define PIXWRIGHT_CANVASITEMS_H

#include <QList>
#include <QRect>

#include "qcanvas.h"

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_TinyRect;
class BZ_ImageEditor_CropDarkrect;

class BZ_ImageEditor_FocusFrame : public QCanvasRectangle {
public:
    enum { RTTI = 984376 };
    BZ_ImageEditor_FocusFrame(BZ_ImageEditor_Controller *controller, QCanvas *canvas, int left, int top, int right,
                              int bottom);
    ~BZ_ImageEditor_FocusFrame() override;
    int rtti() const override { return RTTI; }

    void placeHandles();
    void removeHandles(bool deleteThem);
    void ensureHandles();
    BZ_ImageEditor_TinyRect *handleAt(const QPoint &p) const;
    const QList<BZ_ImageEditor_TinyRect *> &handles() const { return m_handles; }

    void setTimeStampText(const QString *text, const QRect &placing);
    void fitTextFont(int zoom);
    QCanvasText *timeStampText() const { return m_stamp; }

    void addDarkMask(const QRect &r, bool create);
    void updateDarkMask(const QRect &r);
    BZ_ImageEditor_CropDarkrect *darkMask() const { return m_mask; }

private:
    void createHandles();

    QCanvasText *m_stamp = nullptr;
    QList<BZ_ImageEditor_TinyRect *> m_handles;
    BZ_ImageEditor_CropDarkrect *m_mask = nullptr;
    BZ_ImageEditor_Controller *m_controller;
};

class BZ_ImageEditor_TinyRect : public QCanvasRectangle {
public:
    enum { RTTI = 673489, SIZE = 10 };
    BZ_ImageEditor_TinyRect(QCanvas *canvas, BZ_ImageEditor_FocusFrame *owner, int index);
    int rtti() const override { return RTTI; }
    void placeOnOwner();
    BZ_ImageEditor_FocusFrame *ownerFrame() const { return m_owner; }
    int index() const { return m_index; }

private:
    int m_index;
    BZ_ImageEditor_FocusFrame *m_owner;
};

class BZ_ImageEditor_CropDarkrect : public QCanvasRectangle {
public:
    BZ_ImageEditor_CropDarkrect(QCanvas *canvas, BZ_ImageEditor_FocusFrame *owner, int left, int top, int right,
                                int bottom);
    void setArea(const QRect &r);
    bool intersects() const { return m_intersects; }

protected:
    void drawShape(QPainter &painter) override;

private:
    BZ_ImageEditor_FocusFrame *m_owner;
    bool m_intersects = false;
};

class BZ_ImageEditor_TextItem : public QCanvasText {
public:
    BZ_ImageEditor_TextItem(const QString &text, QCanvas *canvas, const QRect &clip);
    void setClipRect(const QRect &r);
    QRect clipRect() const { return m_clip; }
    void draw(QPainter &painter) override;

private:
    QRect m_clip;
};

#endif
