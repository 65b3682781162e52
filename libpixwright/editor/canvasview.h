// The canvas the picture is shown on and the view that edits over it. The engine draws the
// visible part of the picture into the viewer's display pixmap, which the canvas paints as its
// background; the view puts the items of the controller's current mode over it (crop frame and
// mask, drawing selection and rubber band, overlaid picture's frame, time stamp, the border
// mode's page counter, typed texts) and turns the pointer and arrow keys on them into frame
// geometry, controller commands and engine calls, converting between canvas and picture pixels.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>

#include "qcanvas.h"
#include "qcanvasview.h"

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_EngineAdapter;
class BZ_ImageEditor_FocusFrame;
class BZ_ImageEditor_TextItem;
class QPopupMenu;
class QTimer;
class QKeyEvent;
class ZDirectPixmap;

class BZ_ImageEditor_Canvas : public QCanvas {
public:
    BZ_ImageEditor_Canvas(int w, int h) : QCanvas(w, h) {}
    void setDisplayPixmap(const ZDirectPixmap *pixmap, const QRect &rect);
    const ZDirectPixmap *displayPixmap() const { return m_pixmap; }
    QRect displayRectangle() const { return m_rect; }

protected:
    void drawBackground(QPainter &painter, const QRect &area) override;

private:
    const ZDirectPixmap *m_pixmap = nullptr;
    QRect m_rect{QPoint(0, 0), QPoint(-1, -1)};
};

class BZ_ImageEditor_CanvasView : public QCanvasView {
    Q_OBJECT
public:
    enum { MenuCut = 0, MenuCopy = 1, MenuPaste = 2, MenuSelectAll = 3 };

    BZ_ImageEditor_CanvasView(BZ_ImageEditor_Controller *controller, QCanvas *canvas, QWidget *parent = nullptr,
                              const char *name = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~BZ_ImageEditor_CanvasView() override;

    virtual void moveItemByKey(QKeyEvent *e);
    virtual void panByDrag(int x, int y);
    virtual void forwardKey(QKeyEvent *e);

    void enterState(int state);
    void exitState(int state);

    QPoint viewToImage(int x, int y);
    QPoint viewToImageEnd(int x, int y);
    QPoint imageToView(int x, int y);
    QRect viewRectToImage(const QRect &r);
    QRect imageRectToView(const QRect &r);
    bool isOutsideImage(int x, int y);
    QRect displayRect();
    QPoint clampToDisplay(int x, int y);
    QRect clampRectToDisplay(const QRect &r, bool keepSize);

    void setFrameRect(const QRect &r);
    void rezoomItems(int oldZoom, int newZoom);
    void showPageCounter(int number, int count);
    void deleteCurrentFrame();
    // Called by the viewer's scroll-bar slots.
    void itemsScrolled();

    // The text mode.
    void setTextStyle(int pixelSize, unsigned rgb);
    void textPress(QMouseEvent *e);
    void textKeyPress(QKeyEvent *e);

    // What the editor's tests and the viewer read.
    BZ_ImageEditor_FocusFrame *currentFrame() const { return m_frame; }
    QCanvasRectangle *rubberBand() const { return m_band; }
    QCanvasText *pageCounter() const { return m_counter; }
    QCanvasLine *textCursor() const { return m_cursor; }
    const QList<BZ_ImageEditor_TextItem *> &textItems() const { return m_texts; }
    QRect selectionRect() const { return m_selection; }
    int drawTool() const { return m_drawTool; }
    void setDrawTool(int tool);
    bool pasteFloating() const { return m_pasteFloating; }
    int lineHeight() const { return m_lineHeight; }
    QPopupMenu *editMenu() const { return m_menu; }

signals:
    void sigSetDrawTool();

protected:
    void contentsMousePressEvent(QMouseEvent *e) override;
    void contentsMouseMoveEvent(QMouseEvent *e) override;
    void contentsMouseReleaseEvent(QMouseEvent *e) override;

    // Deletes every item on the canvas (a subclass owning the canvas calls it before the canvas goes).
    void deleteAllItems();

    BZ_ImageEditor_Controller *m_controller;
    // The pointer's last press (or, while panning, last position) in display pixels.
    QPoint m_last;

private slots:
    void slotCut();
    void slotCopy();
    void slotPaste();
    void slotSelectAll();
    void slotTextOverlayCursorBlink();
    void slotTextOverlayZoomChanged(int zoom);

private:
    BZ_ImageEditor_EngineAdapter *engine() const;
    int zoom();
    int state() const;
    void grab(const QPoint &p);
    void startBand(const QPoint &p);
    void updateBand(QPoint p, bool release);
    void deleteBand();
    bool drag(int x, int y, bool hideWhileMoving);
    bool resizeByHandle(int index, int x, int y);
    BZ_ImageEditor_FocusFrame *newFrame(const QRect &r);
    void placeFrame(const QRect &r);
    void reportCrop();
    void cropPress(QMouseEvent *e);
    void cropMove(QMouseEvent *e);
    void cropRelease(QMouseEvent *e);
    void drawingEvent(QMouseEvent *e, int kind);
    void drawingRelease(const QPoint &p);
    void openEditMenu();
    void enterOverlay();
    void enterTimeStamp();
    void updateLineHeight();
    void setCursorLine(int x, int top, int bottom);
    void placeCursorAtTextEnd();
    void scrollToCursor();
    void endTextOverlay();

    BZ_ImageEditor_FocusFrame *m_frame = nullptr;
    // The frame itself, one of its handles (index 0-7), or nothing (-2).
    int m_grabbed = -2;
    QPoint m_bandOrigin, m_menuPos;
    QPopupMenu *m_menu;
    QCanvasRectangle *m_band = nullptr;
    bool m_pasteFloating = false;
    QRect m_selection{QPoint(0, 0), QPoint(-1, -1)};
    int m_drawTool = -1;
    QCanvasText *m_counter = nullptr;
    QCanvasLine *m_cursor = nullptr;
    QTimer *m_blink;
    QList<BZ_ImageEditor_TextItem *> m_texts;
    QColor m_textColour;
    QFont m_textFont;
    int m_lineHeight = 0;
    QPoint m_cursorPos;
    QMetaObject::Connection m_zoomConnection;
};
