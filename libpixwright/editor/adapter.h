// The engine adapter between the controller and the session engine: it makes the engine on the
// first open or new picture, hands it the display target remembered until then, wires the
// engine's signals to its own and to the controller, and forwards every editing call. Each call
// names the kind of engine it needs; the session engine (kind 1) is the only kind there is.
#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTime>

class BZ_ImageEditor_Controller;
class BZ_ImageEditor_SessionEngine;
class ZDirectPixmap;

class BZ_ImageEditor_EngineAdapter : public QObject {
    Q_OBJECT
public:
    enum { NoEngine = 0, SessionEngineKind = 1, FreeRotationKind = 2 };

    explicit BZ_ImageEditor_EngineAdapter(BZ_ImageEditor_Controller *controller);
    ~BZ_ImageEditor_EngineAdapter() override;

    // Makes the engine of kind current; 7 for a kind that does not exist.
    int useEngine(int kind);
    BZ_ImageEditor_SessionEngine *engine() const { return m_engine; }
    int engineKind() const { return m_kind; }

    // The two calls that make the engine.
    int openFile(const QString &path);
    int newPicture(int width, int height, const QColor &colour);

    // Forwards that need the session engine: 14 before any engine exists.
    int revert();
    int crop(const QRect &rect);
    int flipHorizontal();
    int flipVertical();
    int resize(int width, int height);
    int setBrightness(int step);
    int setContrast(int step);
    int effectBlackWhite();
    int effectNegative();
    int effectSepia();
    int effectSolarize();
    int effectBlur(int step);
    int effectOilPainting(int step);
    int effectEmboss(int step);
    int effectColorSketch(int step);
    int effectBlackWhiteSketch(int step);
    int setSharpness(int step);
    // Pinch, whirl, inflate and red-eye removal: no session of the engine makes them (7).
    int effectPinch(int step);
    int effectWhirl(int step);
    int effectInflate(int step);
    int removeRedEye(const QList<QRect> &areas);
    int adjustColour(int red, int green, int blue);
    // The engine's spare operations, handed on as they are (the first seven answer 0, the eighth
    // 7; none changes the picture). The first, fifth and sixth are direct forwards, the others
    // need the session engine; all answer 14 before any engine exists.
    int spareOp1();
    int spareOp2();
    int spareOp3();
    int spareOp4();
    int spareOp5();
    int spareOp6();
    int spareOp7();
    int spareOp8();
    int getEffectSteps(int index, int *steps, int *zero, int *defaultStep);
    int getPictureDate(QDate *date, QTime *time);
    int drawText(const QString &text, const QColor &colour, int x, int y, int pointSize);
    // 0 for whole turns, 14 without an engine, 7 for angles between quarter turns (no engine
    // turns by those).
    int rotate(int degrees);

    // Direct forwards: the controller opens or makes a picture before it calls these; before
    // that they answer neutral values.
    int getZoom(bool actual);
    QString getFileName() const;
    QPoint imageToDisplay(const QPoint &p);
    QPoint displayToImage(const QPoint &p);
    QRect getViewRect(bool displayUnits);
    void getImageSize(int *w, int *h);
    int setZoom(int percent, bool notify);
    int saveAs(const QString &path, int n, int qualityIndex);
    int scrollTo(int x, int y);
    int scrollBy(int dx, int dy);
    // The engine's stored scroll position; (0, 0) without an engine.
    void getScrollPosition(int *x, int *y);
    int setDisplayTarget(ZDirectPixmap *target, bool applyZoom);

    // The clipboard of the drawing mode and the overlaid picture (rectangles in picture pixels);
    // before any engine the calls answer 14 and the queries neutral values.
    int copySelection(const QRect &rect);
    int cutSelection(const QRect &rect);
    int pasteInto(const QRect &rect);
    // The copied picture at its own size from a picture point; point becomes the display point.
    int pasteAt(QPoint *point, bool keepAspect = false);
    int movePiece(const QRect &rect);
    int dropPiece();
    QRect getPieceRect();
    void getClipboardSize(int *w, int *h);
    bool hasClipboard();
    QRect getOverlayRect();
    int setOverlayRect(const QRect &rect);
    // Lays a picture file over the picture, at rect or, with a null rect, centred and fitted.
    int overlayImage(const QString &path, const QRect &rect = QRect());
    // The border files' count; with out, the engine's list of their paths (none without an
    // engine), read from the folder again when reload is set.
    int listBorders(QStringList **out = nullptr, bool reload = false);
    int setBorder(const QString &path);
    // The drawing tool, its pen width or border choice and colour.
    int setDrawingTool(int tool, int option, const QColor &colour);
    int penEvent(int type, const QPoint *point);
    ZDirectPixmap *displayTarget() const { return m_target; }
    // A display buffer about to be freed is forgotten here and by the engine, so that nothing
    // draws into it afterwards.
    void forgetDisplayTarget(const ZDirectPixmap *target);

signals:
    void sigImageModified(bool);
    void sigUpdateDisplay();
    void sigEditOnProcessing(long);
    void sigSizeChanged(int, int);

private:
    int needSessionEngine();

    BZ_ImageEditor_Controller *m_controller;
    BZ_ImageEditor_SessionEngine *m_engine = nullptr;
    int m_kind = NoEngine;
    ZDirectPixmap *m_target = nullptr;
};
