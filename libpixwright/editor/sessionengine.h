// The editor's model of the picture: one imaging-framework context with the session classes
// registered, exactly one engine session open at a time, handed from session to session as the
// editing mode changes, and the display callbacks through which the engine fills the viewer's
// 16-bit pixmap. Every operation answers an editor result code (0 success).
#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QTime>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <map>

#include "imgsessions.h"

class ZDirectPixmap;

// Editor result codes.
enum {
    BZ_OK = 0,
    BZ_ERR_NO_FILE = 1,
    BZ_ERR_OPEN = 3,
    BZ_ERR_MEMORY = 4,
    BZ_ERR_CODEC = 5,
    BZ_ERR_FILE_TYPE = 6,
    BZ_ERR_NOT_AVAILABLE = 7,
    BZ_ERR_ARGUMENT = 9,
    BZ_ERR_FILE_STEP = 11,
    BZ_ERR_ENGINE = 12,
    BZ_ERR_CANCELLED = 13,
    BZ_ERR_NO_SESSION = 14,
    BZ_ERR_NO_DATE = 15,
};

// The drawing mode's pen events, as the controller hands them to penEvent.
enum {
    BZ_PEN_DOWN = 16,
    BZ_PEN_MOVE = 17,
    BZ_PEN_UP = 18,
};

// A picture file as the editor sees it: its kind (1 JPEG, 2 GIF, 3 PNG, 4 BMP, 0 any other),
// size and bits per pixel.
struct BZ_ImageEditor_FileInfo {
    int kind = 0, width = 0, height = 0, bits = 0;
};

class BZ_ImageEditor_AbstractEngine : public QObject {
    Q_OBJECT
public:
    BZ_ImageEditor_AbstractEngine();
    ~BZ_ImageEditor_AbstractEngine() override;

    virtual void getImageSize(int *w, int *h);
    virtual int getZoom(bool fittedAsZero);
    virtual QRect getViewRect(bool displayUnits);
    virtual QPoint imageToDisplay(const QPoint &p) = 0;
    virtual QPoint displayToImage(const QPoint &p) = 0;
    virtual int getRunState() { return m_runState; }
    virtual void setRunState(int s) { m_runState = s; }
    virtual ZDirectPixmap *getDisplayTarget() { return m_target; }
    virtual int setZoom(int percent, bool notify);
    virtual int setDisplayTarget(ZDirectPixmap *target, bool applyZoom);
    // The owner of a display buffer that is going away: the engine stops drawing into it.
    void forgetDisplayTarget(const ZDirectPixmap *target)
    {
        if (m_target == target)
            m_target = nullptr;
    }
    // What the file holds, without opening it; 6 for a file that is not a picture the engine reads.
    virtual int getFileInfo(const QString &path, BZ_ImageEditor_FileInfo *info) = 0;
    virtual int openFile(const QString &path) = 0;
    virtual int revert() = 0;
    virtual int returnToViewing() = 0;
    virtual int scrollTo(int x, int y) = 0;
    virtual int scrollBy(int dx, int dy) = 0;
    virtual int newPicture(int width, int height, const QColor &colour) = 0;
    virtual int saveAs(const QString &path, int n, int qualityIndex) = 0;
    virtual int crop(const QRect &rect) = 0;
    virtual int rotate(int degrees) = 0;
    virtual int flipHorizontal() = 0;
    virtual int flipVertical() = 0;
    virtual int resize(int width, int height) = 0;
    virtual int effectBlackWhite() = 0;
    virtual int effectNegative() = 0;
    virtual int effectSepia() = 0;
    virtual int effectSolarize() = 0;
    virtual int effectBlur(int step) = 0;
    virtual int effectOilPainting(int step) = 0;
    virtual int effectEmboss(int step) = 0;
    virtual int effectColorSketch(int step) = 0;
    virtual int effectBlackWhiteSketch(int step) = 0;
    virtual int setSharpness(int step) = 0;
    virtual int setBrightness(int step) = 0;
    virtual int setContrast(int step) = 0;
    // The effects no session of this engine makes, the red-eye removal and the reserved slots.
    virtual int effectPinch(int step) = 0;
    virtual int effectWhirl(int step) = 0;
    virtual int effectInflate(int step) = 0;
    virtual int removeRedEye(const QList<QRect> &areas) = 0;
    virtual int spareOp1() = 0;
    virtual int spareOp2() = 0;
    virtual int spareOp3() = 0;
    virtual int spareOp4() = 0;
    virtual int spareOp5() = 0;
    virtual int spareOp6() = 0;
    virtual int spareOp7() = 0;
    virtual int spareOp8() = 0;
    virtual int spareOp9() = 0;
    // The view position kept by the base; the session engine keeps its own in the session and
    // leaves this one at (0, 0).
    virtual void getScrollPosition(int *x, int *y);
    virtual void setModified(bool modified);

    QString fileName() const { return m_fileName; }
    bool isModified() const { return m_modified; }
    bool isFitted() const { return m_fitted; }

public slots:
    virtual void slotEnterState(int state) = 0;
    virtual void slotExitState(int state) = 0;

signals:
    void sigError();
    void sigRunning(long percent);
    void sigImageModified(bool modified);
    void sigUpdateDisplay();
    void sigZoomChanged(int percent);
    void sigSizeChanged(int width, int height);

protected:
    ZDirectPixmap *m_target = nullptr;
    int m_zoom = 100;
    QString m_fileName;
    bool m_modified = false;
    bool m_fitted = true;
    bool m_clipboardFull = false;
    int m_storedW = 0, m_storedH = 0;
    int m_scrollX = 0, m_scrollY = 0;
    QRect m_storedRect{0, 0, 0, 0};
    int m_runState = 0;
};

class BZ_ImageEditor_SessionEngine : public BZ_ImageEditor_AbstractEngine {
    Q_OBJECT
public:
    // The view state kept around re-opening a file.
    struct ViewState {
        int x = -1, y = -1, zoom = 100;
        bool fitted = true;
    };

    BZ_ImageEditor_SessionEngine();
    ~BZ_ImageEditor_SessionEngine() override;

    int createEngine();
    int ensureEngine() { return m_ctx ? 0 : createEngine(); }
    int closeSession();
    int switchTo(uint32_t classId);
    int replaceSession(uint32_t classId);

    void getImageSize(int *w, int *h) override;
    int getZoom(bool fittedAsZero) override;
    QRect getViewRect(bool displayUnits) override;
    QPoint imageToDisplay(const QPoint &p) override;
    QPoint displayToImage(const QPoint &p) override;
    int setZoom(int percent, bool notify) override;
    int setDisplayTarget(ZDirectPixmap *target, bool applyZoom) override;
    int applyDisplay();
    int getFileInfo(const QString &path, BZ_ImageEditor_FileInfo *info) override;
    int openFile(const QString &path) override;
    int openAsViewing(const QString &path);
    int revert() override;
    int returnToViewing() override;
    int scrollTo(int x, int y) override;
    int scrollBy(int dx, int dy) override;
    int newPicture(int width, int height, const QColor &colour) override;
    int saveAs(const QString &path, int n, int qualityIndex) override;
    int saveWithStoredQuality(const QString &path) { return saveAs(path, 1, m_qualityIndex); }
    int saveToFile(const QString &path, int qualityIndex);
    int crop(const QRect &rect) override;
    int rotate(int degrees) override;
    int flipHorizontal() override;
    int flipVertical() override;
    int resize(int width, int height) override;
    int effectBlackWhite() override { return plainEffect(4); }
    int effectNegative() override { return plainEffect(3); }
    int effectSepia() override { return plainEffect(21); }
    int effectSolarize() override { return plainEffect(8); }
    // Effects with a strength: the slider's step becomes a level in the effect's own range.
    int effectBlur(int step) override { return strengthEffect(5, step); }
    int effectOilPainting(int step) override { return strengthEffect(9, step); }
    int effectEmboss(int step) override { return strengthEffect(22, step); }
    int effectColorSketch(int step) override { return strengthEffect(14, step); }
    int effectBlackWhiteSketch(int step) override { return strengthEffect(15, step); }
    int setSharpness(int step) override { return strengthEffect(16, step); }
    int setBrightness(int step) override { return adjust(step, true); }
    int setContrast(int step) override { return adjust(step, false); }
    int effectPinch(int) override { return BZ_ERR_NOT_AVAILABLE; }
    int effectWhirl(int) override { return BZ_ERR_NOT_AVAILABLE; }
    int effectInflate(int) override { return BZ_ERR_NOT_AVAILABLE; }
    int removeRedEye(const QList<QRect> &) override { return BZ_ERR_NOT_AVAILABLE; }
    int spareOp1() override { return 0; }
    int spareOp2() override { return 0; }
    int spareOp3() override { return 0; }
    int spareOp4() override { return 0; }
    int spareOp5() override { return 0; }
    int spareOp6() override { return 0; }
    int spareOp7() override { return 0; }
    int spareOp8() override { return BZ_ERR_NOT_AVAILABLE; }
    int spareOp9() override { return -1; }
    // Colour adjusting: the three channels' slider steps (red, green, blue), each a gain.
    int adjustColour(int a, int b, int c);
    // The range {min, max, default, step} of an adjustable effect by the editor's index 0-12
    // (9 and 10, contrast and brightness, have the fixed range {0, 100, 50, 1}); 14 above 12.
    int effectRange(int index, int range[4]);
    // The slider of an effect: its number of steps, its lowest step (0) and its default step.
    int getEffectSteps(int index, int *steps, int *zero, int *defaultStep);
    // The date the picture was taken, from its Exif record: 0, 15 without a date, 14 when invalid.
    int getPictureDate(QDate *date, QTime *time);
    // Adds a text at a picture point, rendered with the platform's fonts at the point size.
    int drawText(const QString &text, const QColor &colour, int x, int y, int pointSize);
    // The border picture files (PNG) of the editor's border folder, by absolute path; built on the
    // first call and kept until a reload. out receives the engine's own list, which the border
    // chooser narrows in place to the borders that fit. Without a session: 0 and no list.
    int listBorders(QStringList **out, bool reload);
    // The drawing tool: kind 0 selection (option non-zero: ellipse), 1 eraser, 2 line, 3 pencil
    // (option the pen width), 4 rectangle, 5 ellipse (option 1: filled); 9 for other kinds.
    int setDrawingTool(int kind, int option, const QColor &colour);
    // A pen event of the drawing mode (BZ_PEN_DOWN, BZ_PEN_MOVE, BZ_PEN_UP) at a picture point.
    int penEvent(int type, const QPoint *point);
    // Frames the picture with a border file in the border session.
    int setBorder(const QString &path);
    // The clipboard of the drawing mode (clipboard session); rectangles in picture pixels,
    // right and bottom inclusive. Without a copied picture paste and the size answer 14.
    int copySelection(const QRect &rect);
    int cutSelection(const QRect &rect, const QColor *colour);
    int pasteInto(const QRect &rect, bool keepAspect);
    // Pastes the copied picture at its own size with its top-left at a picture point; point
    // receives the display point it was placed at.
    int pasteAt(QPoint *point, bool keepAspect);
    int movePiece(const QRect &rect);
    int dropPiece(int n);
    int getPieceRect(QRect *out);
    int getClipboardSize(int out[2]);
    bool hasClipboard() const { return m_clipboardFull; }
    // A picture file laid over the picture (image overlay session), at rect or, with a null rect,
    // centred at a size that fits; the overlaid picture's rectangle, null without one.
    int overlayImage(const QString &path, const QRect &rect);
    int setOverlayRect(const QRect &rect);
    QRect getOverlayRect();
    QRect placeRect(const QPoint *point, int w, int h);
    void setModified(bool modified) override;
    void setFileName(const QString *name);
    int redraw();
    ViewState saveView();
    void restoreView(const ViewState &v);

    uint32_t currentClass() const { return m_currentClass; }
    ImgSession *currentSession() const { return m_session; }
    void setDisplayEnabled(bool on) { m_displayEnabled = on; }

    static int mapEngineResult(int engineResult);
    static int fileKindOfName(const QString &name);
    // The engine's pixel format for a display target depth; 0 for a depth the engine cannot take.
    static uint32_t pixelFormatOfDepth(int depth);
    static int jpegQualityOfIndex(int index);
    static uint32_t sessionClassOfState(int state);

    // The engine's callbacks (the user word is this engine).
    static int engineProgress(int percent, int stage, void *user);
    static int updateDisplay(const uint8_t *pixels, const ImgRect *rect, void *user);
    static int fillBackground(uint8_t *pixels, const int32_t size[2], uint32_t format, int32_t stride,
                              const ImgRect *rect, void *user);
    static int allocateBackground(uint8_t **buffer, int32_t *size, int32_t *stride, const ImgRect *rect, void *user);
    static int freeBackground(uint8_t *buffer, void *user);
    // Text turned into a 24-bit bottom-up bitmap with the platform's fonts, one line per "\n",
    // black on white: the engine's text overlays call it as (text, point size, &bitmap,
    // size[2], &stride, &format).
    static int renderTextBitmap(const char *utf8, int pointSize, uint8_t **bitmap, int32_t size[2], int32_t *stride,
                                uint32_t *format);

public slots:
    void slotEnterState(int state) override;
    void slotExitState(int) override {}

private:
    int mirror(uint32_t mode);
    int plainEffect(uint32_t type);
    int selectEffect(uint32_t type);
    int strengthEffect(uint32_t type, int step);
    int adjust(int step, bool brightness);
    int prepareClipboard();
    int giveSelectionShape();
    int selectClipRect(const QRect &rect);
    void recordZoom(bool notify);

    ImgMemSettings m_settings{10240, 10};
    ImgDisplayDesc m_desc{};
    ImgDisplayCallbacks m_textCallbacks{};
    uint32_t m_background = 0xFFFFFF;
    int m_selectionShape = 0;
    ImgSession *m_session = nullptr;
    ImgFwContext *m_ctx = nullptr;
    uint32_t m_currentClass = 0;
    bool m_pendingChange = false;
    int m_qualityIndex = 5;
    bool m_displayEnabled = true;
    bool m_reportProgress = true;
    int m_currentEffect = 0;
    int m_colourLevels[3] = {0, 0, 0};
    // Buffers lent to the engine and the display rectangle each covers.
    std::map<const uint8_t *, ImgRect> m_lent;
    int m_drawKind = 6;
    bool m_penDown = false;
    QStringList m_borders;
    bool m_bordersBuilt = false;
};
