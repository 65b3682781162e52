/*
 * Puts one lazily made session engine behind plain calls that can be made before it exists.
 * Opening a file or making a picture runs useEngine, which creates the engine, joins its signals
 * to the adapter and the controller, and hands over the target kept in m_target. Editing calls
 * then pass needSessionEngine and return the engine's own result code. Zoom, scroll and overlay
 * calls test m_engine themselves and otherwise answer an error code or an empty value.
 */
#include "adapter.h"

#include "controller.h"
#include "sessionengine.h"

using A = BZ_ImageEditor_EngineAdapter;

A::BZ_ImageEditor_EngineAdapter(BZ_ImageEditor_Controller *controller) : QObject(nullptr), m_controller(controller) {}

A::~BZ_ImageEditor_EngineAdapter()
{
    // No parent is passed when the engine is made, so the adapter owns it and frees it here. Its
    // destruction also drops the connections made in useEngine.
    delete m_engine;
    m_engine = nullptr;
}

int A::useEngine(int kind)
{
    // Repeated calls stop here once the engine is current, so the connections below are made once;
    // a second connect would deliver each signal twice.
    if (kind == m_kind)
        return 0;
    if (kind != SessionEngineKind)
        return BZ_ERR_NOT_AVAILABLE;
    if (!m_engine) {
        m_engine = new BZ_ImageEditor_SessionEngine;
        m_kind = SessionEngineKind;
    }
    connect(m_engine, &BZ_ImageEditor_AbstractEngine::sigUpdateDisplay, this, &A::sigUpdateDisplay);
    connect(m_engine, &BZ_ImageEditor_AbstractEngine::sigRunning, this, &A::sigEditOnProcessing);
    connect(m_engine, &BZ_ImageEditor_AbstractEngine::sigImageModified, this, &A::sigImageModified);
    connect(m_engine, &BZ_ImageEditor_AbstractEngine::sigSizeChanged, this, &A::sigSizeChanged);
    // A null controller is accepted: the state slots and the zoom signal then stay unconnected.
    // Zoom changes go from the engine straight to the controller, not through a signal of the
    // adapter.
    if (m_controller) {
        connect(m_controller, &BZ_ImageEditor_Controller::sigEngineEnterState, m_engine,
                &BZ_ImageEditor_SessionEngine::slotEnterState);
        connect(m_controller, &BZ_ImageEditor_Controller::sigExitState, m_engine,
                &BZ_ImageEditor_SessionEngine::slotExitState);
        connect(m_engine, &BZ_ImageEditor_AbstractEngine::sigZoomChanged, m_controller,
                &BZ_ImageEditor_Controller::sigZoomChanged);
    }
    // Without a viewer yet (a picture opened before its window is shown) there is nothing to hand.
    return m_target ? m_engine->setDisplayTarget(m_target, false) : 0;
}

// Unlike openFile, this guard never creates the engine, because an edit has nothing to work on
// before a picture is opened or made. On 0 the caller may use m_engine.
int A::needSessionEngine()
{
    if (!m_engine)
        return BZ_ERR_NO_SESSION;
    return m_kind == SessionEngineKind ? 0 : useEngine(SessionEngineKind);
}

int A::openFile(const QString &path)
{
    if (int r = useEngine(SessionEngineKind))
        return r;
    return m_engine->openFile(path);
}

int A::newPicture(int width, int height, const QColor &colour)
{
    if (int r = useEngine(SessionEngineKind))
        return r;
    return m_engine->newPicture(width, height, colour);
}

// Expands to two statements, the second a return that lacks its semicolon, so it has to end a
// function body and cannot sit under an unbraced if. The commas in resize(width, height) lie
// inside its own parentheses, so the macro still sees one argument.
#define FORWARD(call)                   \
    if (int r = needSessionEngine())    \
        return r;                       \
    return m_engine->call

int A::revert() { FORWARD(revert()); }
int A::crop(const QRect &rect) { FORWARD(crop(rect)); }
int A::flipHorizontal() { FORWARD(flipHorizontal()); }
int A::flipVertical() { FORWARD(flipVertical()); }
int A::resize(int width, int height) { FORWARD(resize(width, height)); }
int A::setBrightness(int step) { FORWARD(setBrightness(step)); }
int A::setContrast(int step) { FORWARD(setContrast(step)); }
int A::effectBlackWhite() { FORWARD(effectBlackWhite()); }
int A::effectNegative() { FORWARD(effectNegative()); }
int A::effectSepia() { FORWARD(effectSepia()); }
int A::effectSolarize() { FORWARD(effectSolarize()); }
int A::effectBlur(int step) { FORWARD(effectBlur(step)); }
int A::effectOilPainting(int step) { FORWARD(effectOilPainting(step)); }
int A::effectEmboss(int step) { FORWARD(effectEmboss(step)); }
int A::effectColorSketch(int step) { FORWARD(effectColorSketch(step)); }
int A::effectBlackWhiteSketch(int step) { FORWARD(effectBlackWhiteSketch(step)); }
int A::setSharpness(int step) { FORWARD(setSharpness(step)); }
int A::effectPinch(int step) { FORWARD(effectPinch(step)); }
int A::effectWhirl(int step) { FORWARD(effectWhirl(step)); }
int A::effectInflate(int step) { FORWARD(effectInflate(step)); }
int A::removeRedEye(const QList<QRect> &areas) { FORWARD(removeRedEye(areas)); }
int A::pasteAt(QPoint *point, bool keepAspect) { FORWARD(pasteAt(point, keepAspect)); }
int A::adjustColour(int red, int green, int blue) { FORWARD(adjustColour(red, green, blue)); }
int A::spareOp2() { FORWARD(spareOp2()); }
int A::spareOp3() { FORWARD(spareOp3()); }
int A::spareOp4() { FORWARD(spareOp4()); }
int A::spareOp7() { FORWARD(spareOp7()); }
int A::spareOp8() { FORWARD(spareOp8()); }
int A::getEffectSteps(int index, int *steps, int *zero, int *defaultStep)
{
    FORWARD(getEffectSteps(index, steps, zero, defaultStep));
}
int A::getPictureDate(QDate *date, QTime *time) { FORWARD(getPictureDate(date, time)); }
int A::drawText(const QString &text, const QColor &colour, int x, int y, int pointSize)
{
    FORWARD(drawText(text, colour, x, y, pointSize));
}
int A::setDrawingTool(int tool, int option, const QColor &colour)
{
    FORWARD(setDrawingTool(tool, option, colour));
}

int A::penEvent(int type, const QPoint *point) { FORWARD(penEvent(type, point)); }

int A::setBorder(const QString &path)
{
    FORWARD(setBorder(path));
}

int A::listBorders(QStringList **out, bool reload)
{
    // The result is a count, not an error code, so a missing engine is reported as 0 borders. The
    // caller's pointer is cleared so that it does not keep an older list.
    if (needSessionEngine()) {
        if (out)
            *out = nullptr;
        return 0;
    }
    return m_engine->listBorders(out, reload);
}
#undef FORWARD

int A::rotate(int degrees)
{
    // Whole turns succeed even without an engine, since nothing would change: 0, 360 and -720 all
    // end here.
    if (degrees % 360 == 0)
        return 0;
    if (!m_engine)
        return BZ_ERR_NO_SESSION;
    // The remainder test holds for negative angles too: -90 goes on to the engine, while 45 asks
    // for a kind that useEngine refuses, and the picture stays as it is.
    if (degrees % 90 != 0)
        return useEngine(FreeRotationKind);
    if (int r = needSessionEngine())
        return r;
    return m_engine->rotate(degrees);
}

// The engine's flag has the opposite sense, hence the negation.
int A::getZoom(bool actual) { return m_engine ? m_engine->getZoom(!actual) : 0; }
QString A::getFileName() const { return m_engine ? m_engine->fileName() : QString(); }
QPoint A::imageToDisplay(const QPoint &p) { return m_engine ? m_engine->imageToDisplay(p) : p; }
QPoint A::displayToImage(const QPoint &p) { return m_engine ? m_engine->displayToImage(p) : p; }
QRect A::getViewRect(bool displayUnits) { return m_engine ? m_engine->getViewRect(displayUnits) : QRect(); }

void A::getImageSize(int *w, int *h)
{
    if (m_engine) {
        m_engine->getImageSize(w, h);
        return;
    }
    // Either pointer may be null. The border dialog relies on the zeros: its proportion test
    // accepts no border for a 0 x 0 picture.
    if (w)
        *w = 0;
    if (h)
        *h = 0;
}

int A::setZoom(int percent, bool notify) { return m_engine ? m_engine->setZoom(percent, notify) : BZ_ERR_NO_SESSION; }

int A::saveAs(const QString &path, int n, int qualityIndex)
{
    return m_engine ? m_engine->saveAs(path, n, qualityIndex) : BZ_ERR_NO_SESSION;
}

int A::spareOp1() { return m_engine ? m_engine->spareOp1() : BZ_ERR_NO_SESSION; }
int A::spareOp5() { return m_engine ? m_engine->spareOp5() : BZ_ERR_NO_SESSION; }
int A::spareOp6() { return m_engine ? m_engine->spareOp6() : BZ_ERR_NO_SESSION; }

int A::scrollTo(int x, int y) { return m_engine ? m_engine->scrollTo(x, y) : BZ_ERR_NO_SESSION; }
int A::scrollBy(int dx, int dy) { return m_engine ? m_engine->scrollBy(dx, dy) : BZ_ERR_NO_SESSION; }

// Both pointers must be valid, unlike in getImageSize, since they are written before the engine is
// asked.
void A::getScrollPosition(int *x, int *y)
{
    *x = *y = 0;
    if (m_engine)
        m_engine->getScrollPosition(x, y);
}

void A::forgetDisplayTarget(const ZDirectPixmap *target)
{
    if (!target)
        return;
    // The comparison keeps a newer target when an older buffer is freed. The engine is told in
    // either case, as it has been handed targets separately.
    if (m_target == target)
        m_target = nullptr;
    if (m_engine)
        m_engine->forgetDisplayTarget(target);
}

int A::setDisplayTarget(ZDirectPixmap *target, bool applyZoom)
{
    // Stored even without an engine, so that useEngine can pass it on later; that later call gives
    // false for applyZoom, whatever was asked here.
    m_target = target;
    return m_kind != NoEngine && m_engine ? m_engine->setDisplayTarget(target, applyZoom) : 0;
}

// ---- clipboard and overlay ----

int A::copySelection(const QRect &rect) { return m_engine ? m_engine->copySelection(rect) : BZ_ERR_NO_SESSION; }
int A::cutSelection(const QRect &rect) { return m_engine ? m_engine->cutSelection(rect, nullptr) : BZ_ERR_NO_SESSION; }
int A::pasteInto(const QRect &rect) { return m_engine ? m_engine->pasteInto(rect, false) : BZ_ERR_NO_SESSION; }
int A::movePiece(const QRect &rect) { return m_engine ? m_engine->movePiece(rect) : BZ_ERR_NO_SESSION; }
int A::dropPiece() { return m_engine ? m_engine->dropPiece(0) : BZ_ERR_NO_SESSION; }

QRect A::getPieceRect()
{
    QRect r;
    if (m_engine)
        m_engine->getPieceRect(&r);
    return r;
}

void A::getClipboardSize(int *w, int *h)
{
    // The engine writes width and height as a pair into one array, and the zeros stand when there
    // is no engine.
    int size[2] = {0, 0};
    if (m_engine)
        m_engine->getClipboardSize(size);
    *w = size[0];
    *h = size[1];
}

bool A::hasClipboard() { return m_engine && m_engine->hasClipboard(); }
QRect A::getOverlayRect() { return m_engine ? m_engine->getOverlayRect() : QRect(); }
int A::setOverlayRect(const QRect &rect) { return m_engine ? m_engine->setOverlayRect(rect) : BZ_ERR_NO_SESSION; }

int A::overlayImage(const QString &path, const QRect &rect)
{
    return m_engine ? m_engine->overlayImage(path, rect) : BZ_ERR_NO_SESSION;
}
