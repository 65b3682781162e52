/*
 * Keeps one engine context and at most one open session, and carries out the editor's commands on
 * it. Each kind of editing needs a session class, recorded in m_currentClass; switchTo moves the
 * picture into the class a command needs, by commit or, with a change pending, by saveAs. The
 * session draws through static callbacks that find this object in their user pointer and copy
 * pixels to the display target. A failed replacement or opening can leave no session behind, so
 * commands test m_session after switching.
 */
#include "sessionengine.h"

#include "editorutil.h"
#include "imgexif.h"
#include "imglib.h"
#include "imgview.h"
#include "phonepath.h"
#include "zdirectpixmap.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint32_t kView = (uint32_t)IMG_CLASS_VIEW;
const uint32_t kTransform = (uint32_t)IMG_CLASS_TRANSFORM;
const uint32_t kEffects = (uint32_t)IMG_CLASS_EFFECTS;
const uint32_t kDraw = (uint32_t)IMG_CLASS_DRAW;
const uint32_t kResize = (uint32_t)IMG_CLASS_RESIZE;
const uint32_t kText = (uint32_t)IMG_CLASS_TEXT;
const uint32_t kBorder = 0x90840305u;
const uint32_t kClip = (uint32_t)IMG_CLASS_CLIPBOARD;
const uint32_t kOverlay = (uint32_t)IMG_CLASS_OVERLAY;
const int kNoSession = 0x42008;

// These casts hold just while the session is of the matching class, so their use has to follow a
// switchTo to that class or a test of m_currentClass.
const ImgTransformOps *transformOps(ImgSession *s) { return (const ImgTransformOps *)s->ops; }
const ImgEffectsOps *effectsOps(ImgSession *s) { return (const ImgEffectsOps *)s->ops; }
const ImgTextOps *textOps(ImgSession *s) { return (const ImgTextOps *)s->ops; }
const ImgClipOps *clipOps(ImgSession *s) { return (const ImgClipOps *)s->ops; }
const ImgOverlayOps *overlayOps(ImgSession *s) { return (const ImgOverlayOps *)s->ops; }

// A rectangle with right and bottom inclusive, as the sessions take it (right and bottom past).
ImgRect fitRect(const QRect &r) { return {r.left(), r.top(), r.right() + 1, r.bottom() + 1}; }

// Whether the engine's image library could ever hold the picture: a view keeps it in tiles of
// IMG_TILE_SIZE a side, one block each, and the library has a fixed number of block records. A
// header claiming more (65535 x 65535 in a file of a few hundred bytes) would otherwise be decoded
// in full at the first display, minutes on the GUI thread, only to fail at the first edit.
bool fitsTheTileStore(int64_t w, int64_t h)
{
    // Both divisions round up: a side one pixel longer than a whole number of tiles takes one more
    // tile.
    const int64_t across = (w + IMG_TILE_SIZE - 1) / IMG_TILE_SIZE, down = (h + IMG_TILE_SIZE - 1) / IMG_TILE_SIZE;
    return w > 0 && h > 0 && across * down <= (int64_t)IMG_BLOCK_CHUNKS * IMG_BLOCKS_PER_CHUNK;
}

// The memory budget: the free memory, at least 1 MB and at most 10 MB.
int memoryBudgetKb()
{
    // For example, 5000 KB free gives a budget of 5000, 600 KB gives 1024 and 50000 KB gives
    // 10240.
    if (freeMemoryKb() >= 10240)
        return 10240;
    const int free = freeMemoryKb();
    return free >= 1024 ? free : 1024;
}

// The callback type passes its arguments as pointers. b carries the point size itself in the
// pointer's bits and is cast back to a number, while a and c to f are real addresses.
int renderTextCallback(void *a, void *b, void *c, void *d, void *e, void *f, void *)
{
    return BZ_ImageEditor_SessionEngine::renderTextBitmap((const char *)a, (int)(intptr_t)b, (uint8_t **)c,
                                                          (int32_t *)d, (int32_t *)e, (uint32_t *)f);
}

// Pairs with the malloc in renderTextBitmap, so the two have to change together.
int freeTextCallback(void *bitmap, void *)
{
    std::free(bitmap);
    return 0;
}

} // namespace

// ---- the abstract engine: stored values ----

BZ_ImageEditor_AbstractEngine::BZ_ImageEditor_AbstractEngine() = default;
BZ_ImageEditor_AbstractEngine::~BZ_ImageEditor_AbstractEngine() = default;

// Answers from stored members, whereas the session engine has its own version that asks the open
// session.
void BZ_ImageEditor_AbstractEngine::getImageSize(int *w, int *h)
{
    *w = m_storedW;
    *h = m_storedH;
}

void BZ_ImageEditor_AbstractEngine::getScrollPosition(int *x, int *y)
{
    *x = m_scrollX;
    *y = m_scrollY;
}

int BZ_ImageEditor_AbstractEngine::getZoom(bool fittedAsZero)
{
    return fittedAsZero && m_fitted ? 0 : m_zoom;
}

QRect BZ_ImageEditor_AbstractEngine::getViewRect(bool) { return m_storedRect; }

int BZ_ImageEditor_AbstractEngine::setZoom(int percent, bool notify)
{
    // The percentage is stored as given and m_fitted is left alone, so getZoom(true) goes on
    // returning 0 while that flag is set.
    m_zoom = percent;
    if (notify)
        emit sigZoomChanged(percent);
    return 0;
}

int BZ_ImageEditor_AbstractEngine::setDisplayTarget(ZDirectPixmap *target, bool)
{
    m_target = target;
    return 0;
}

void BZ_ImageEditor_AbstractEngine::setModified(bool modified)
{
    m_modified = modified;
    // Emitted on every call, also when the value stays the same.
    emit sigImageModified(modified);
}

// ---- tables ----

int BZ_ImageEditor_SessionEngine::mapEngineResult(int r)
{
    switch (r) {
    case 0: return 0;
    case 0x42003: case 0x4203C: return 9;
    case 0x42007: return 4;
    case 0x4200A: case 0x4200D: return 7;
    case 0x4200B: return 13;
    case 0x4203D: return 3;
    case 0x4203E: return 1;
    case 0x4203F: return 6;
    case 0x42040: return 5;
    case 0x42041: return 2;
    // A code without a case, kNoSession among them, is reported as 12.
    default: return 12;
    }
}

int BZ_ImageEditor_SessionEngine::fileKindOfName(const QString &name)
{
    // The last suffix decides, whatever its letter case and with blanks around the name ignored:
    // "Photo.JPEG " gives 1 and "a.png.gif" gives 2. The contents are not looked at, and
    // saveToFile refuses a name of kind 0.
    const QString ext = QFileInfo(name.trimmed()).suffix().toLower();
    if (ext == "jpg" || ext == "jpeg")
        return 1;
    if (ext == "gif")
        return 2;
    if (ext == "png")
        return 3;
    if (ext == "bmp")
        return 4;
    return 0;
}

// 0 marks a depth without an engine format, on which setDisplayTarget gives up.
uint32_t BZ_ImageEditor_SessionEngine::pixelFormatOfDepth(int depth)
{
    switch (depth) {
    case 1: case 8: case 32: return 2;
    case 16: return 5;
    case 18: return 3;
    default: return 0;
    }
}

int BZ_ImageEditor_SessionEngine::jpegQualityOfIndex(int index)
{
    static const int q[] = {10, 30, 50, 80, 100};
    // An index outside the table gives -1, which replaceSession turns into passing no quality at
    // all.
    return index >= 0 && index < 5 ? q[index] : -1;
}

uint32_t BZ_ImageEditor_SessionEngine::sessionClassOfState(int state)
{
    // Several states share a class. Moving between two such states, for example 8 and 9, keeps the
    // session, because switchTo finds the class already current.
    static const uint32_t table[12] = {0x90840300, 0x90840301, 0x90840301, 0x9084030A, 0x90840309, 0x90840301,
                                       0x90840305, 0x90840306, 0x90840307, 0x90840307, 0x90840303, 0x90840309};
    return state >= 0 && state < 12 ? table[state] : 0;
}

// ---- set-up ----

BZ_ImageEditor_SessionEngine::BZ_ImageEditor_SessionEngine()
{
    m_settings.budgetKb = memoryBudgetKb();
    m_textCallbacks.renderText = &renderTextCallback;
    m_textCallbacks.freeText = &freeTextCallback;
    // The result is not looked at here; openAsViewing and newPicture call ensureEngine before they
    // use the context and return its error.
    createEngine();
}

BZ_ImageEditor_SessionEngine::~BZ_ImageEditor_SessionEngine()
{
    // The session goes first, while the context it was made in still exists. Buffers it gives back
    // leave m_lent through freeBackground, so the loop at the end frees just those that never came
    // back, and none of them twice.
    closeSession();
    if (m_ctx) {
        ImgEngine_DestroyState(m_ctx);
        ImgFw_DestroyContext(m_ctx);
        m_ctx = nullptr;
    }
    for (auto &b : m_lent)
        std::free((void *)b.first);
}

int BZ_ImageEditor_SessionEngine::createEngine()
{
    // Can be called again at any time; an existing context is kept.
    if (m_ctx)
        return 0;
    int r = ImgFw_CreateContext(nullptr, &m_ctx);
    // A call that reports success but delivers no context is treated as a failure too.
    if (r || !m_ctx) {
        m_ctx = nullptr;
        return mapEngineResult(r ? r : kNoSession);
    }
    const int zero = 0;
    ImgFw_SetProperty(m_ctx, 0x80000001u, &zero, 4);
    r = ImgEngine_CreateState(m_ctx);
    if (r) {
        // The context is destroyed again so that a non-null m_ctx always stands for a complete
        // engine.
        ImgFw_DestroyContext(m_ctx);
        m_ctx = nullptr;
        return mapEngineResult(r);
    }
    ImgSessions_RegisterAll(m_ctx);
    return 0;
}

int BZ_ImageEditor_SessionEngine::closeSession()
{
    if (m_session) {
        // m_currentClass keeps its value here. After an opening that failed it can still name a
        // class, and switchTo to that class returns 0 with no session open, which is why callers
        // test m_session as well.
        m_session->ops->close(m_session);
        m_session = nullptr;
    }
    return 0;
}

int BZ_ImageEditor_SessionEngine::switchTo(uint32_t classId)
{
    // An effect being tried is applied even when the class stays the same. strengthEffect,
    // effectRange and adjustColour therefore do not call this while the effects class is current.
    if (m_currentClass == kEffects && m_pendingChange && m_session)
        effectsOps(m_session)->apply(m_session);
    if (m_currentClass == classId)
        return 0;
    // Class 0 means that no picture has been opened or created yet.
    if (m_currentClass == 0)
        return BZ_ERR_ENGINE;
    return replaceSession(classId);
}

int BZ_ImageEditor_SessionEngine::replaceSession(uint32_t classId)
{
    if (!m_session)
        return mapEngineResult(kNoSession);
    ImgSession *next = nullptr;
    int r;
    // Without a pending change the session is simply exchanged by commit. With one, saveAs with a
    // null path carries the change over into a session of the new class instead of writing a named
    // file.
    if (!m_pendingChange) {
        r = m_session->ops->commit(m_session, classId, &next);
    } else {
        const int q = jpegQualityOfIndex(m_qualityIndex);
        r = m_session->ops->saveAs(m_session, nullptr, q > 0 ? &q : nullptr, classId,
                                   &BZ_ImageEditor_SessionEngine::engineProgress, this, &next);
    }
    // engineProgress breaks off a step in run states 1 and 2, so the state goes back to 0 once the
    // step is over, whether it succeeded or not.
    setRunState(0);
    // Takes whatever came back, null included, even after a failure; the old pointer must not be
    // used again. m_currentClass moves on after a success.
    m_session = next;
    if (m_session)
        m_session->ops->redraw(m_session, 0);
    if (r)
        return mapEngineResult(r);
    m_currentClass = classId;
    // Just the pending flag is cleared. m_modified stays set, because the picture still differs
    // from its file although the new session has nothing left to carry over.
    m_pendingChange = false;
    m_currentEffect = 0;
    return 0;
}

void BZ_ImageEditor_SessionEngine::slotEnterState(int state)
{
    m_currentEffect = 0;
    switchTo(sessionClassOfState(state));
    // Set after the switch, which still needs the old pending flag to choose between commit and
    // saveAs. State 6 starts out as changed, the others as unchanged.
    setModified(state == 6);
}

// ---- display target and callbacks ----

int BZ_ImageEditor_SessionEngine::setDisplayTarget(ZDirectPixmap *target, bool applyZoom)
{
    // Read before the new display is set, so that the zoom in use until now can be put back below.
    const int z = getZoom(true);
    // A null target keeps the one already in use.
    if (target)
        m_target = target;
    if (!m_target)
        return BZ_ERR_NO_SESSION;
    const uint32_t format = pixelFormatOfDepth(m_target->depth());
    if (!format)
        return BZ_ERR_NO_SESSION;
    m_desc = ImgDisplayDesc{};
    m_desc.width = m_target->width();
    m_desc.height = m_target->height();
    m_desc.format = format;
    m_desc.fillBackground = &BZ_ImageEditor_SessionEngine::fillBackground;
    m_desc.rectReady = &BZ_ImageEditor_SessionEngine::updateDisplay;
    m_desc.getBuffer = &BZ_ImageEditor_SessionEngine::allocateBackground;
    m_desc.freeBuffer = &BZ_ImageEditor_SessionEngine::freeBackground;
    // The static callbacks receive this pointer back and reach the object through it.
    m_desc.user = this;
    applyDisplay();
    if (!m_session)
        return 0;
    if (applyZoom) {
        // The session counts zoom in tenths of a percent, so 50 % is passed as 500. A zoom of 0
        // stands for fitted.
        if (z)
            m_session->ops->setZoom(m_session, z * 10);
        else
            m_session->ops->setFitMode(m_session, 1);
    }
    redraw();
    return 0;
}

int BZ_ImageEditor_SessionEngine::applyDisplay()
{
    if (!m_session || !m_ctx)
        return kNoSession;
    // The calls below stop at the first failure, and the raw engine code is returned, not one of
    // the editor's.
    const ImgDrawAttributes attrs = {m_background, 0, 0, m_selectionShape, 1};
    int r = m_session->ops->setDrawAttributes(m_session, &attrs);
    if (!r)
        r = m_session->ops->setDisplay(m_session, &m_desc);
    if (!r)
        r = m_session->ops->setDisplayCallbacks(m_session, &m_textCallbacks);
    if (!r)
        r = m_session->ops->redraw(m_session, 0);
    return r;
}

int BZ_ImageEditor_SessionEngine::engineProgress(int percent, int, void *user)
{
    auto *e = static_cast<BZ_ImageEditor_SessionEngine *>(user);
    // A result other than 0 asks the engine to stop the running step.
    if (e->m_runState == 1 || e->m_runState == 2)
        return 1;
    if (e->m_reportProgress)
        emit e->sigRunning(percent);
    return 0;
}

int BZ_ImageEditor_SessionEngine::updateDisplay(const uint8_t *pixels, const ImgRect *rect, void *user)
{
    auto *e = static_cast<BZ_ImageEditor_SessionEngine *>(user);
    if (!e || !e->m_target)
        return 0x42004;
    // With the display switched off the call still reports success, so the engine carries on with
    // its work.
    if (!e->m_displayEnabled)
        return 0;
    if (!pixels || !rect)
        return 0x42003;
    // The pixels have to be a buffer lent out by allocateBackground; its recorded rectangle tells
    // which part of the display it covers.
    auto it = e->m_lent.find(pixels);
    if (it == e->m_lent.end())
        return 0x42003;
    // The buffer covers bufferRect, bottom-up, rows padded to 4 bytes: display row y lies at
    // buffer row bufferRect.bottom - 1 - y.
    const ImgRect &b = it->second;
    ZDirectPixmap *t = e->m_target;
    // Two bytes a pixel, rounded up to 4 bytes a row: 3 pixels take (48 + 31) / 32 * 4 = 8 bytes.
    const int bw = b.right - b.left, stride = (bw * 16 + 31) / 32 * 4;
    // The copied area is what the changed rectangle, the buffer and the target have in common, so
    // neither memory is read or written outside its bounds.
    const int left = std::max({rect->left, b.left, 0}), right = std::min({rect->right, b.right, t->width()});
    const int top = std::max({rect->top, b.top, 0}), bottom = std::min({rect->bottom, b.bottom, t->height()});
    for (int y = top; y < bottom && left < right; ++y) {
        const uint8_t *src = pixels + (size_t)(b.bottom - 1 - y) * stride + (size_t)(left - b.left) * 2;
        std::memcpy(t->bits() + (size_t)y * t->bytesPerLine() + (size_t)left * 2, src, (size_t)(right - left) * 2);
    }
    emit e->sigUpdateDisplay();
    return 0;
}

int BZ_ImageEditor_SessionEngine::fillBackground(uint8_t *pixels, const int32_t size[2], uint32_t format,
                                                 int32_t stride, const ImgRect *rect, void *user)
{
    if (!pixels || !rect || !user || !size)
        return 0x42003;
    const int bpp = (format == 5 || format == 6) ? 2 : 3;
    uint8_t px[3];
    if (format == 1 || format == 2) {
        px[0] = px[1] = px[2] = 0x30;
    } else if (format == 3 || format == 4) {
        px[0] = 0x30; px[1] = 0xC3; px[2] = 0x00;
    } else if (format == 5 || format == 6) {
        px[0] = 0x86; px[1] = 0x31;
    } else {
        // An unknown format leaves the pixels as they are and is not reported as an error.
        return 0;
    }
    // The rectangle is cut to the buffer's size, since it may reach past it.
    for (int y = std::max(rect->top, 0); y < std::min(rect->bottom, size[1]); ++y) {
        // The rows lie bottom-up: with a height of 100, display row 0 is buffer row 99.
        uint8_t *row = pixels + (size_t)(size[1] - 1 - y) * stride;
        for (int x = std::max(rect->left, 0); x < std::min(rect->right, size[0]); ++x)
            std::memcpy(row + (size_t)x * bpp, px, bpp);
    }
    return 0;
}

int BZ_ImageEditor_SessionEngine::allocateBackground(uint8_t **buffer, int32_t *size, int32_t *stride,
                                                     const ImgRect *rect, void *user)
{
    auto *e = static_cast<BZ_ImageEditor_SessionEngine *>(user);
    if (!buffer || !size || !stride || !rect || !e)
        return 0x42003;
    *buffer = nullptr;
    // Formed in 64 bits, so that edges far apart cannot overflow before the limits are checked.
    const int64_t w = (int64_t)rect->right - rect->left, h = (int64_t)rect->bottom - rect->top;
    if (w <= 0 || h <= 0 || w > 0x8000 || h > 0x8000)
        return 0x42003;
    // For 5 pixels this is (80 + 31) / 32 * 4 = 12 bytes, 2 of them padding.
    const int64_t rowBytes = (w * 16 + 31) / 32 * 4;
    uint8_t *b = (uint8_t *)std::malloc((size_t)(rowBytes * h));
    if (!b)
        return 0x42007;
    // Filled with the same two bytes that fillBackground uses for formats 5 and 6, so parts the
    // engine does not draw look like the background.
    for (int64_t y = 0; y < h; ++y)
        for (int64_t x = 0; x < w; ++x) {
            b[y * rowBytes + x * 2] = 0x86;
            b[y * rowBytes + x * 2 + 1] = 0x31;
        }
    // Remembers the rectangle under the buffer's address. updateDisplay refuses buffers that are
    // not in this map, and the destructor frees what is left in it.
    e->m_lent[b] = *rect;
    *buffer = b;
    *stride = (int32_t)rowBytes;
    *size = (int32_t)(rowBytes * h);
    return 0;
}

int BZ_ImageEditor_SessionEngine::freeBackground(uint8_t *buffer, void *user)
{
    auto *e = static_cast<BZ_ImageEditor_SessionEngine *>(user);
    // The entry has to go together with the buffer, or the destructor would free it a second time.
    if (e)
        e->m_lent.erase(buffer);
    std::free(buffer);
    return 0;
}

int BZ_ImageEditor_SessionEngine::renderTextBitmap(const char *utf8, int pointSize, uint8_t **bitmap, int32_t size[2],
                                                   int32_t *stride, uint32_t *format)
{
    if (!utf8 || !bitmap || !size)
        return 0x42003;
    *bitmap = nullptr;
    QFont font(QStringLiteral("System"));
    // A size of 0 or less becomes 12, and sizes above 512 are cut to 512.
    font.setPointSize(pointSize > 0 ? std::min(pointSize, 512) : 12);
    font.setWeight(50);
    const QFontMetrics fm(font);
    const QStringList lines = QString::fromUtf8(utf8).split('\n');
    std::vector<QRect> boxes;
    int width = 0, height = 0;
    // The bitmap is as wide as the widest line and as high as all the lines together.
    for (const QString &line : lines) {
        const QRect b = fm.boundingRect(line);
        boxes.push_back(b);
        width = std::max(width, b.width());
        height += b.height();
    }
    // Empty text has no extent and ends here with an error and a null bitmap.
    if (width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000)
        return 0x42000;
    // Three bytes a pixel, padded to 4 bytes a row: 5 pixels take (120 + 31) / 32 * 4 = 16 bytes.
    const int rowBytes = (width * 24 + 31) / 32 * 4;
    uint8_t *buf = (uint8_t *)std::malloc((size_t)rowBytes * height);
    if (!buf)
        return 0x42000;
    // White everywhere first, since a line shorter than the widest one does not cover its full
    // row.
    std::memset(buf, 0xFF, (size_t)rowBytes * height);
    int top = 0;
    for (size_t i = 0; i < boxes.size(); ++i) {
        // A line whose box has no height is skipped. It added nothing to the total height either,
        // so the rows still add up.
        const int lw = std::max(1, boxes[i].width()), lh = boxes[i].height();
        if (lh <= 0)
            continue;
        QImage img(lw, lh, QImage::Format_RGB888);
        if (img.isNull()) {
            // The caller has not been given the buffer yet, so it is freed here.
            std::free(buf);
            return 0x42000;
        }
        img.fill(Qt::white);
        {
            // The inner block ends the painter before the pixels of the image are read.
            QPainter p(&img);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(QRect(0, 0, lw, lh), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines[int(i)]);
        }
        // Picture row top + y is buffer row height - 1 - (top + y); pixels as blue, green, red.
        for (int y = 0; y < lh; ++y) {
            const uchar *src = img.constScanLine(y);
            uint8_t *dst = buf + (size_t)(height - 1 - (top + y)) * rowBytes;
            for (int x = 0; x < lw; ++x) {
                dst[x * 3] = src[x * 3 + 2];
                dst[x * 3 + 1] = src[x * 3 + 1];
                dst[x * 3 + 2] = src[x * 3];
            }
        }
        top += lh;
    }
    *bitmap = buf;
    size[0] = width;
    size[1] = height;
    if (stride)
        *stride = rowBytes;
    // Format 2 is one of the three-byte formats, as in fillBackground.
    if (format)
        *format = 2;
    return 0;
}

// ---- open, new, view ----

int BZ_ImageEditor_SessionEngine::openFile(const QString &path)
{
    ImgFileInfo info{};
    if (ImgEngine_GetFileInfo(QFile::encodeName(path).constData(), &info) != 0)
        return BZ_ERR_FILE_TYPE;
    const int64_t w = info.width, h = info.height, b = info.bits;
    // The bytes of the whole decoded picture: 640 x 480 at 24 bits gives 480 * 15360 / 8 = 921600.
    const int64_t whole = h * (b * w) / 8;
    int64_t need;
    switch (info.type) {
    case 1: case 4: case 8: case 0x10: case 0x20: need = whole; break;
    // Type 2 is counted as sixteen rows, 30720 bytes for the same picture, while type 0x10002
    // below needs three and a half times the whole picture.
    case 2: need = ((b * w) / 8) * 16; break;
    case 0x10002: need = (int64_t)((float)whole * 3.5f); break;
    default: return BZ_ERR_FILE_TYPE;
    }
    // Checked before openAsViewing closes the current session, so a picture refused here leaves
    // the present one open.
    if (!fitsTheTileStore(w, h) || (int64_t)freeMemoryKb() * 1024 < need)
        return BZ_ERR_MEMORY;
    const int r = openAsViewing(path);
    // The name changes after a successful opening and not before.
    if (!r)
        setFileName(&path);
    return r;
}

int BZ_ImageEditor_SessionEngine::getFileInfo(const QString &path, BZ_ImageEditor_FileInfo *info)
{
    if (!info)
        return BZ_ERR_ARGUMENT;
    ImgFileInfo file{};
    // Works on the file alone and leaves the open session as it is. Types 2 and 0x10002, which
    // openFile weighs differently, are the same kind here.
    if (ImgEngine_GetFileInfo(QFile::encodeName(path).constData(), &file) != 0)
        return BZ_ERR_FILE_TYPE;
    switch (file.type) {
    case 1: info->kind = 4; break;
    case 2: case 0x10002: info->kind = 1; break;
    case 4: info->kind = 2; break;
    case 8: info->kind = 3; break;
    default: info->kind = 0; break;
    }
    info->width = file.width;
    info->height = file.height;
    info->bits = file.bits;
    return 0;
}

int BZ_ImageEditor_SessionEngine::openAsViewing(const QString &path)
{
    if (path.trimmed().isEmpty())
        return BZ_ERR_ARGUMENT;
    if (int r = ensureEngine())
        return r;
    // The old session is closed before the new one is tried, so every failure from here on leaves
    // no picture open.
    closeSession();
    int r = ImgEngine_SetMemoryBudget(m_ctx, &m_settings);
    if (r)
        return mapEngineResult(r);
    ImgSession *s = nullptr;
    r = ImgFw_CreateComponent(m_ctx, kView, (void **)&s);
    if (!r && s) {
        // A named array, because the parameters hold a pointer into it that has to last through
        // the open call.
        const QByteArray p = QFile::encodeName(path);
        const ImgOpenParams params = {0, p.constData(), 0, 0, 0};
        r = s->ops->open(s, &params);
        // A session that could not open its file is closed at once; m_session is set below for a
        // successful one and for no other.
        if (r)
            s->ops->close(s);
    }
    if (r || !s)
        return mapEngineResult(r ? r : kNoSession);
    m_session = s;
    m_currentClass = kView;
    // The new session knows nothing of the display yet. Without a target this does nothing, and
    // the opening still counts as successful.
    setDisplayTarget(m_target, false);
    return 0;
}

int BZ_ImageEditor_SessionEngine::newPicture(int width, int height, const QColor &)
{
    if (int r = ensureEngine())
        return r;
    closeSession();
    int r = ImgEngine_SetMemoryBudget(m_ctx, &m_settings);
    if (r)
        return mapEngineResult(r);
    ImgSession *s = nullptr;
    // A new picture starts in a transform session, not in a viewing one.
    r = ImgFw_CreateComponent(m_ctx, kTransform, (void **)&s);
    if (!r && s) {
        const ImgOpenParams params = {1, nullptr, width, height, 0xFFFFFF};
        r = s->ops->open(s, &params);
        if (r)
            s->ops->close(s);
    }
    if (r || !s)
        return mapEngineResult(r ? r : kNoSession);
    m_session = s;
    m_currentClass = kTransform;
    setDisplayTarget(m_target, false);
    // Clears the name and marks the picture as modified, as it has no file yet.
    setFileName(nullptr);
    return 0;
}

int BZ_ImageEditor_SessionEngine::revert()
{
    if (m_modified) {
        // The view has to be saved before openAsViewing closes the session it is read from.
        const ViewState v = saveView();
        setModified(false);
        const int r = openAsViewing(m_fileName);
        restoreView(v);
        return r;
    }
    if (!m_session)
        return mapEngineResult(kNoSession);
    ImgSession *next = nullptr;
    // With nothing changed the file need not be read again; the session is exchanged for a viewing
    // one.
    const int r = m_session->ops->commit(m_session, kView, &next);
    m_session = next;
    redraw();
    return mapEngineResult(r);
}

int BZ_ImageEditor_SessionEngine::returnToViewing()
{
    if (!m_session)
        return BZ_ERR_NO_SESSION;
    ImgSession *next = nullptr;
    const int r = m_session->ops->commit(m_session, kView, &next);
    m_session = next;
    // The new session, possibly null, is already in place here. Any engine error is reported as
    // BZ_ERR_NO_SESSION.
    if (r)
        return BZ_ERR_NO_SESSION;
    m_currentClass = kView;
    setModified(false);
    return 0;
}

void BZ_ImageEditor_SessionEngine::setModified(bool modified)
{
    // Two flags are kept: the pending one is for the change held by the current session and is
    // cleared when the session is replaced, while the inherited one is for the picture against its
    // file.
    m_pendingChange = modified;
    BZ_ImageEditor_AbstractEngine::setModified(modified);
}

void BZ_ImageEditor_SessionEngine::setFileName(const QString *name)
{
    if (name) {
        // The same name again changes nothing, not even the flags.
        if (*name == m_fileName)
            return;
        m_fileName = *name;
        setModified(false);
    } else {
        m_fileName.clear();
        setModified(true);
        // setModified has just set both flags. The pending one is taken back, because a nameless
        // picture counts as unsaved but its session has no change to carry over.
        m_pendingChange = false;
    }
    m_displayEnabled = true;
    if (m_session)
        m_currentEffect = 0;
}

int BZ_ImageEditor_SessionEngine::redraw()
{
    if (!m_session)
        return 0;
    // Without a session there is nothing to draw, which counts as success; an engine failure is
    // reported as BZ_ERR_ENGINE, whatever its code.
    return m_session->ops->redraw(m_session, 0) ? BZ_ERR_ENGINE : 0;
}

void BZ_ImageEditor_SessionEngine::getImageSize(int *w, int *h)
{
    ImgViewInfo info{};
    if (!m_session || m_session->ops->getViewInfo(m_session, &info)) {
        *w = *h = -1;
        // Callers recognise a missing picture by the size -1 x -1.
        return;
    }
    *w = info.width;
    *h = info.height;
}

int BZ_ImageEditor_SessionEngine::getZoom(bool fittedAsZero)
{
    ImgViewInfo info{};
    if (!m_session || m_session->ops->getViewInfo(m_session, &info))
        return -1;
    // Three fit modes count as fitted. Otherwise the tenths of a percent are cut to whole ones:
    // 1255 gives 125.
    if (fittedAsZero && info.fitMode >= 1 && info.fitMode <= 3)
        return 0;
    return info.zoom / 10;
}

void BZ_ImageEditor_SessionEngine::recordZoom(bool notify)
{
    const int z = getZoom(false);
    // Listeners get 0 for a fitted picture, so m_fitted has to be up to date before this is
    // called.
    if (notify)
        emit sigZoomChanged(m_fitted ? 0 : z);
    // A failed query gives -1 and must not replace the last known zoom.
    if (z > 0 && z != m_zoom)
        m_zoom = z;
}

int BZ_ImageEditor_SessionEngine::setZoom(int percent, bool notify)
{
    if (!m_session)
        return mapEngineResult(kNoSession);
    const int c = getZoom(true);
    // -1 leaves the fitted mode at the scale now shown. Fitted at 40 %, c is 0 and percent becomes
    // 40; the two differ, so the session is given 400 as a fixed zoom.
    if (percent == -1)
        percent = getZoom(false);
    if (percent != 0) {
        m_fitted = false;
        if (c != percent) {
            if (int r = m_session->ops->setZoom(m_session, percent * 10))
                return mapEngineResult(r);
        }
        recordZoom(notify);
        redraw();
    } else {
        // Fitted again even when the flag says so: a picture opened after the display was given
        // comes up at its own size, whatever the flag kept from the picture before.
        if (int r = m_session->ops->setFitMode(m_session, 1))
            return mapEngineResult(r);
        m_fitted = true;
        recordZoom(notify);
        m_session->ops->redraw(m_session, 0);
    }
    return 0;
}

QRect BZ_ImageEditor_SessionEngine::getViewRect(bool displayUnits)
{
    ImgViewInfo info{};
    if (!m_session || m_session->ops->getViewInfo(m_session, &info))
        return QRect(0, 0, 0, 0).adjusted(0, 0, -1, -1);
    ImgPoint a = {info.source.left, info.source.top}, b = {info.source.right, info.source.bottom};
    if (displayUnits) {
        if (m_session->ops->imageToDisplay(m_session, &a))
            return QRect();
        m_session->ops->imageToDisplay(m_session, &b);
    }
    // The engine's right and bottom edges lie just outside while QRect includes its own: edges 0
    // and 100 become 0 and 99, still 100 pixels wide.
    return QRect(QPoint(a.x, a.y), QPoint(b.x - 1, b.y - 1));
}

QPoint BZ_ImageEditor_SessionEngine::imageToDisplay(const QPoint &p)
{
    ImgPoint q = {p.x(), p.y()};
    // On failure the result is the origin, which a caller cannot tell from a real position there.
    if (!m_session || m_session->ops->imageToDisplay(m_session, &q))
        return QPoint(0, 0);
    return QPoint(q.x, q.y);
}

QPoint BZ_ImageEditor_SessionEngine::displayToImage(const QPoint &p)
{
    ImgPoint q = {p.x(), p.y()};
    if (!m_session || m_session->ops->displayToImage(m_session, &q))
        return QPoint(0, 0);
    return QPoint(q.x, q.y);
}

int BZ_ImageEditor_SessionEngine::scrollTo(int x, int y)
{
    if (!m_session)
        return BZ_ERR_NO_SESSION;
    ImgPoint p = {x, y};
    return mapEngineResult(m_session->ops->scrollTo(m_session, &p, 1));
}

int BZ_ImageEditor_SessionEngine::scrollBy(int dx, int dy)
{
    // The offsets are picture pixels, since the view rectangle is asked for in picture units.
    const QRect r = getViewRect(false);
    return scrollTo(r.left() + dx, r.top() + dy);
}

BZ_ImageEditor_SessionEngine::ViewState BZ_ImageEditor_SessionEngine::saveView()
{
    ViewState v;
    v.zoom = getZoom(false);
    v.fitted = getZoom(true) == 0;
    ImgViewInfo info{};
    if (!m_session || !m_target || m_session->ops->getViewInfo(m_session, &info) || info.source.left < 0 ||
        info.source.top < 0)
        return v;
    const float f = v.zoom / 100.0f;
    // Expresses the scroll position as a share of the display. A 1000 pixel side at 50 % is 500
    // long; on a display of 240 it can scroll by 260. With 260 as its first visible pixel p is
    // 130, and 130 * 240 / 260 = 120, half the display. A picture that fits gives 0.
    auto axis = [f](int origin, int size, int display) {
        const int p = (int)(origin * f), e = (int)(size * f) - display;
        return e < 1 ? 0 : std::min(p * display / e, display);
    };
    v.x = axis(info.source.left, info.width, m_target->width());
    v.y = axis(info.source.top, info.height, m_target->height());
    return v;
}

void BZ_ImageEditor_SessionEngine::restoreView(const ViewState &v)
{
    if (!m_session)
        return;
    const ViewState now = saveView();
    if (now.zoom != v.zoom || now.fitted != v.fitted)
        setZoom(v.fitted ? 0 : v.zoom, true);
    // The position goes back after the zoom, because how far the picture can scroll depends on its
    // scale. A negative x means that no position was saved.
    if ((now.x != v.x || now.y != v.y) && v.x >= 0) {
        ImgPoint p = {v.x, v.y};
        m_session->ops->scrollTo(m_session, &p, 0);
    }
}

// ---- editing ----

int BZ_ImageEditor_SessionEngine::rotate(int degrees)
{
    // Refused before the switch, so a bad angle leaves the session alone.
    if (degrees % 90)
        return BZ_ERR_NOT_AVAILABLE;
    if (int r = switchTo(kTransform))
        return r;
    // 450 becomes 90. The remainder keeps its sign in C++, so -90 stays -90 and the next step
    // makes it 270, three quarter turns.
    degrees %= 360;
    if (degrees < 0)
        degrees += 360;
    if (!degrees)
        return 0;
    if (!m_session)
        return mapEngineResult(kNoSession);
    if (int r = transformOps(m_session)->rotate(m_session, (uint32_t)(degrees / 90)))
        return mapEngineResult(r);
    // A half turn keeps width and height, while the other turns swap them.
    if (degrees != 180) {
        int w, h;
        getImageSize(&w, &h);
        emit sigSizeChanged(w, h);
    }
    setModified(true);
    return 0;
}

// Mirror mode 4 flips left to right, 5 top to bottom.
int BZ_ImageEditor_SessionEngine::mirror(uint32_t mode)
{
    if (int r = switchTo(kTransform))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    if (int r = transformOps(m_session)->mirror(m_session, mode))
        return mapEngineResult(r);
    setModified(true);
    return 0;
}

int BZ_ImageEditor_SessionEngine::flipHorizontal() { return mirror(4); }

int BZ_ImageEditor_SessionEngine::flipVertical() { return mirror(5); }

int BZ_ImageEditor_SessionEngine::crop(const QRect &rect)
{
    if (int r = switchTo(kTransform))
        return r;
    // An empty rectangle means no crop: the change flags are cleared and the call succeeds.
    if (rect.right() < rect.left() || rect.bottom() < rect.top()) {
        setModified(false);
        return 0;
    }
    if (!m_session)
        return mapEngineResult(kNoSession);
    const ImgTransformOps *t = transformOps(m_session);
    int r = t->enableCrop(m_session, 1);
    // A session with only the free rectangular frame has no frame modes to choose among.
    if (!r && (r = t->setFrameMode(m_session, 1, nullptr)) == IMGE_NOT_SUPPORTED)
        r = 0;
    if (!r) {
        m_selectionShape = 0;
        const ImgDrawAttributes attrs = {m_background, 0, 0, 0, 1};
        r = m_session->ops->setDrawAttributes(m_session, &attrs);
    }
    // The frame is handed over with its right and bottom edges just outside. Marking the change
    // below makes the next replaceSession go through saveAs, not commit.
    if (!r) {
        ImgRect fit = {rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1};
        r = m_session->ops->setRect(m_session, &fit, 1);
    }
    if (r)
        return mapEngineResult(r);
    setModified(true);
    return 0;
}

int BZ_ImageEditor_SessionEngine::adjust(int step, bool brightness)
{
    if (int r = switchTo(kTransform))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    // The step is the level itself, limited to 100 at the top. It matches the fixed range in
    // effectRange, 0 to 100 with 50 as the default.
    const int v = std::min(100, 0 + step * 1);
    const ImgTransformOps *t = transformOps(m_session);
    if (int r = brightness ? t->setBrightness(m_session, v) : t->setContrast(m_session, v))
        return mapEngineResult(r);
    // 50 is the level that changes nothing, so moving back to it clears the flags again.
    setModified(v != 50);
    return 0;
}

int BZ_ImageEditor_SessionEngine::resize(int width, int height)
{
    int w, h;
    getImageSize(&w, &h);
    // Compared before switching, so an unchanged size leaves the session as it is.
    if (w == width && h == height)
        return 0;
    if (int r = switchTo(kResize))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    const int size[2] = {width, height};
    if (int r = ((const ImgResizeOps *)m_session->ops)->setTarget(m_session, 1, 2, size))
        return mapEngineResult(r);
    setModified(true);
    return 0;
}

// The effect being tried; the current one stays current even when the engine refuses it.
int BZ_ImageEditor_SessionEngine::selectEffect(uint32_t type)
{
    // Trying the same effect again makes no engine call, so moving its slider does not restart it.
    if ((int)type == m_currentEffect)
        return 0;
    // a one-entry choice list, then that entry: the engine enters effect mode and tries it
    int r = effectsOps(m_session)->setChoices(m_session, &type, 1);
    if (!r)
        r = effectsOps(m_session)->selectType(m_session, type);
    m_currentEffect = (int)type;
    return mapEngineResult(r);
}

int BZ_ImageEditor_SessionEngine::drawText(const QString &text, const QColor &colour, int x, int y, int pointSize)
{
    if (int r = switchTo(kText))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    // The session places texts by their display position and keeps red in the lowest byte.
    const QPoint at = imageToDisplay(QPoint(x, y));
    int point[2] = {at.x(), at.y()};
    // Red 255, green 128, blue 0 becomes 0x0080FF.
    ImgTextStyle style = {uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16,
                          pointSize};
    const QByteArray utf8 = text.toUtf8();
    return mapEngineResult(textOps(m_session)->addText(m_session, utf8.constData(), &style, point));
}

int BZ_ImageEditor_SessionEngine::setDrawingTool(int kind, int option, const QColor &colour)
{
    // The drawing session keeps red in the low byte.
    const uint32_t rgb = uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
    const int opaque = int(0xFF000000u | rgb);
    int r = 0;
    // Keeps the first error. The argument is an engine call that has already run by then, so later
    // steps are carried out even after one has failed.
    auto first = [&r](int call) {
        if (!r)
            r = call;
    };
    // The number is kept even though the call fails: with kind 6 stored, penEvent ignores the pen.
    if (kind < 0 || kind > 5) {
        m_drawKind = kind;
        return BZ_ERR_ARGUMENT;
    }
    if (kind >= 1 && m_currentClass != kDraw) {
        // The switch may run saveAs, whose progress would otherwise be sent out while a tool is
        // merely being chosen.
        m_reportProgress = false;
        const int s = switchTo(kDraw);
        m_reportProgress = true;
        if (s) {
            m_drawKind = kind;
            return s;
        }
    }
    // Null unless the drawing session is really open, because the cast would not hold for another
    // class.
    const ImgDrawOps *d = m_session && m_currentClass == kDraw ? (const ImgDrawOps *)m_session->ops : nullptr;
    if (kind >= 1 && !d)
        r = kNoSession;
    // The selection tool works in the session that is open, whatever its class; just its frame
    // shape is changed.
    if (kind == 0) {
        if (d)
            first(d->selectTool(m_session, 0));
        m_selectionShape = option ? 1 : 0;
        const ImgDrawAttributes attrs = {m_background, 0, 0, m_selectionShape, 1};
        if (m_session)
            first(m_session->ops->setDrawAttributes(m_session, &attrs));
    } else if (!r && (kind == 1 || kind == 3)) {
        // Kinds 1 and 3 use the same engine tool and differ in the colour: kind 1 draws in opaque
        // white, kind 3 in the chosen colour.
        first(d->selectTool(m_session, 7));
        int pen[3] = {option, kind == 1 ? int(0xFFFFFFFFu) : opaque, 1};
        first(d->setPen(m_session, pen));
    } else if (!r && kind == 2) {
        first(d->selectTool(m_session, 1));
        int pen[3] = {option, opaque, 1};
        first(d->setPen(m_session, pen));
    } else if (!r && (kind == 4 || kind == 5)) {
        first(d->selectTool(m_session, kind == 4 ? 2 : 4));
        // The shape is filled when the low byte of the option is 1; its outline has the same
        // colour.
        int fill[2] = {opaque, (option & 0xFF) == 1};
        first(d->setFill(m_session, fill));
        int pen[3] = {2, opaque, 1};
        first(d->setPen(m_session, pen));
    }
    m_drawKind = kind;
    return mapEngineResult(r);
}

int BZ_ImageEditor_SessionEngine::penEvent(int type, const QPoint *point)
{
    if (!m_session)
        return BZ_ERR_NO_SESSION;
    if (m_drawKind == 6)
        return 0;
    if (!point)
        return BZ_ERR_ARGUMENT;
    ImgPoint p = {point->x(), point->y()};
    // Points arrive in picture pixels, while the session's pen controls take display positions.
    int r = m_session->ops->imageToDisplay(m_session, &p);
    int at[2] = {p.x, p.y};
    if (r)
        return mapEngineResult(r);
    if (type == BZ_PEN_DOWN) {
        m_penDown = true;
        r = m_session->ops->control(m_session, IMG_PEN_PRESSED, at);
    } else if (type == BZ_PEN_MOVE) {
        // Moves are passed on with the pen up as well, but count as a change just while it is down
        // with one of the tools 1 to 5.
        if (m_penDown && m_drawKind >= 1 && m_drawKind <= 5)
            setModified(true);
        r = m_session->ops->control(m_session, IMG_PEN_MOVED, at);
    } else if (type == BZ_PEN_UP && m_penDown) {
        // A release without a press before it never gets here and returns 0.
        m_penDown = false;
        r = m_session->ops->control(m_session, IMG_PEN_RELEASED, at);
    }
    return mapEngineResult(r);
}

int BZ_ImageEditor_SessionEngine::listBorders(QStringList **out, bool reload)
{
    if (out)
        *out = nullptr;
    if (!m_session)
        return 0;
    // The folder is read once and again on request.
    if (reload || !m_bordersBuilt) {
        m_borders.clear();
        const QDir dir(Plat_fixedPath("/usr/data_resource/brunzel/border"));
        const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
        for (const QFileInfo &f : files)
            if (f.suffix().trimmed().toUpper() == "PNG")
                m_borders << f.absoluteFilePath();
        m_bordersBuilt = true;
    }
    if (out)
        *out = &m_borders;
    return m_borders.size();
}

int BZ_ImageEditor_SessionEngine::setBorder(const QString &path)
{
    // No change is marked here; slotEnterState does that on entering state 6.
    if (int r = switchTo(kBorder))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    const QByteArray utf8 = path.toUtf8();
    return mapEngineResult(((const ImgBorderOps *)m_session->ops)->setBorder(m_session, utf8.constData()));
}

// ---- clipboard ----

// A pending change in the clipboard session is committed into a new one first, so the copy is
// taken from the picture as the user sees it.
int BZ_ImageEditor_SessionEngine::prepareClipboard()
{
    if (m_currentClass == kClip && m_pendingChange)
        return replaceSession(kClip);
    return switchTo(kClip);
}

// The rectangle operations draw plain rectangular frames.
int BZ_ImageEditor_SessionEngine::giveSelectionShape()
{
    // Drops the shape that setDrawingTool may have chosen for the selection tool.
    m_selectionShape = 0;
    const ImgDrawAttributes attrs = {m_background, 0, 0, 0, 1};
    return m_session->ops->setDrawAttributes(m_session, &attrs);
}

// Shows the rectangle as the clipboard session's plain frame, the one copy and cut take.
int BZ_ImageEditor_SessionEngine::selectClipRect(const QRect &rect)
{
    ImgRect fit = fitRect(rect);
    // The steps stop at the first failure, so copy and cut never run on a frame that was not set.
    int r = giveSelectionShape();
    if (!r)
        r = clipOps(m_session)->showSelection(m_session, 1);
    if (!r)
        r = clipOps(m_session)->setHandleMode(m_session, 1, nullptr);
    if (!r)
        r = m_session->ops->setRect(m_session, &fit, 1);
    return r;
}

int BZ_ImageEditor_SessionEngine::copySelection(const QRect &rect)
{
    if (int r = prepareClipboard())
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    int r = selectClipRect(rect);
    if (!r)
        r = clipOps(m_session)->copy(m_session);
    if (!r)
        m_clipboardFull = true;
    return mapEngineResult(r);
}

int BZ_ImageEditor_SessionEngine::cutSelection(const QRect &rect, const QColor *colour)
{
    if (int r = prepareClipboard())
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    // The cut is filled with the colour, white without one; the session keeps red in the low byte.
    const QColor c = colour ? *colour : QColor(Qt::white);
    const uint32_t fill = 0xFF000000u | uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16;
    int r = selectClipRect(rect);
    if (!r)
        r = clipOps(m_session)->cut(m_session, fill);
    if (r)
        return mapEngineResult(r);
    setModified(true);
    m_clipboardFull = true;
    ImgClipInfo info{};
    return m_session->ops->getInfo(m_session, &info) ? BZ_ERR_NO_SESSION : 0;
}

int BZ_ImageEditor_SessionEngine::pasteInto(const QRect &rect, bool keepAspect)
{
    // Tested first, so an empty clipboard does not cost a change of session.
    if (!m_clipboardFull)
        return BZ_ERR_NO_SESSION;
    if (int r = prepareClipboard())
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    if (int r = giveSelectionShape())
        return mapEngineResult(r);
    ImgRect fit = fitRect(rect);
    // paste wants display positions, so both corners are converted; b is the point just outside
    // the last pixel.
    ImgPoint a = {fit.left, fit.top}, b = {fit.right, fit.bottom};
    int r = m_session->ops->imageToDisplay(m_session, &a);
    if (!r)
        r = m_session->ops->imageToDisplay(m_session, &b);
    ImgRect shown = {a.x, a.y, b.x, b.y};
    if (!r)
        r = clipOps(m_session)->paste(m_session, &shown, keepAspect ? 1 : 0, 10);
    if (r)
        return mapEngineResult(r);
    setModified(true);
    return 0;
}

int BZ_ImageEditor_SessionEngine::pasteAt(QPoint *point, bool keepAspect)
{
    if (!m_clipboardFull)
        return BZ_ERR_NO_SESSION;
    if (int r = prepareClipboard())
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    if (int r = giveSelectionShape())
        return mapEngineResult(r);
    if (!point)
        return BZ_ERR_ARGUMENT;
    ImgPoint p = {point->x(), point->y()};
    int r = m_session->ops->imageToDisplay(m_session, &p);
    // Past this point the caller's point is overwritten with its display position, whether or not
    // the paste then succeeds.
    if (r)
        return mapEngineResult(r);
    *point = QPoint(p.x, p.y);
    ImgClipInfo info{};
    r = m_session->ops->getInfo(m_session, &info);
    // Converted back to the picture, because a display pixel can cover several picture pixels. The
    // far corner is then measured from where the piece really starts.
    ImgPoint q = p;
    if (!r)
        r = m_session->ops->displayToImage(m_session, &q);
    // The far corner as a fit rectangle's: one past the copied picture's last pixel, so that the
    // piece keeps its size (a further pixel would stretch it and push it past a picture edge).
    ImgPoint corner = {q.x + info.clipWidth, q.y + info.clipHeight};
    if (!r)
        r = m_session->ops->imageToDisplay(m_session, &corner);
    ImgRect shown = {p.x, p.y, corner.x, corner.y};
    if (!r)
        r = clipOps(m_session)->paste(m_session, &shown, keepAspect ? 1 : 0, 10);
    if (r)
        return mapEngineResult(r);
    setModified(true);
    return 0;
}

int BZ_ImageEditor_SessionEngine::movePiece(const QRect &rect)
{
    // Does not switch classes by itself: a piece to move exists just in the running clipboard
    // session.
    if (m_currentClass != kClip || !m_session)
        return BZ_ERR_FILE_STEP;
    if (!m_clipboardFull)
        return BZ_ERR_NO_SESSION;
    clipOps(m_session)->setHandleMode(m_session, 1, nullptr);
    if (rect.isNull())
        return BZ_ERR_ARGUMENT;
    ImgRect fit = fitRect(rect);
    return mapEngineResult(m_session->ops->setRect(m_session, &fit, 1));
}

int BZ_ImageEditor_SessionEngine::dropPiece(int)
{
    if (m_currentClass != kClip || !m_session)
        return BZ_ERR_FILE_STEP;
    const int r = clipOps(m_session)->dropPiece(m_session);
    ImgClipInfo info{};
    // The flag is read back from the session even after a failed drop; if that query fails too, it
    // keeps its value.
    if (!m_session->ops->getInfo(m_session, &info))
        m_clipboardFull = info.hasClipboard != 0;
    return mapEngineResult(r);
}

int BZ_ImageEditor_SessionEngine::getPieceRect(QRect *out)
{
    if (out)
        *out = QRect();
    if (int r = switchTo(kClip))
        return r;
    ImgClipInfo info{};
    // Without a loose piece the result is an error and the null rectangle set above.
    if (!m_session || m_session->ops->getInfo(m_session, &info) || !info.piece)
        return BZ_ERR_NO_SESSION;
    if (out)
        *out = QRect(QPoint(info.picture.left, info.picture.top), QPoint(info.picture.right - 1, info.picture.bottom - 1));
    return 0;
}

int BZ_ImageEditor_SessionEngine::getClipboardSize(int out[2])
{
    // Zeroed first, so the caller has defined numbers after an error as well.
    out[0] = out[1] = 0;
    if (int r = switchTo(kClip))
        return r;
    ImgClipInfo info{};
    if (!m_session || m_session->ops->getInfo(m_session, &info) || !info.hasClipboard)
        return BZ_ERR_NO_SESSION;
    out[0] = info.clipWidth;
    out[1] = info.clipHeight;
    return 0;
}

// ---- image overlay ----

QRect BZ_ImageEditor_SessionEngine::placeRect(const QPoint *point, int w, int h)
{
    int W = 0, H = 0;
    getImageSize(&W, &H);
    // At least 1, because getZoom can return 0 or -1 and the value divides below.
    const int z = std::max(1, getZoom(false));
    // Shrinks in proportion. An 800 x 600 image in a 640 x 480 picture becomes 640 wide and 600 *
    // 640 / 800 = 480 high. The height is then checked on the result.
    if (W < w && w > 0) {
        h = h * W / w;
        w = W;
    }
    if (H < h && h > 0) {
        w = w * H / h;
        h = H;
    }
    // Shrinking a very narrow image can round a side to 0. 200 / z picture pixels are then used,
    // about two on the display: 4 at a zoom of 50 %.
    if (w <= 0)
        w = 200 / z;
    if (h <= 0)
        h = 200 / z;
    w = std::min(w, W);
    h = std::min(h, H);
    // w x h pixels: the right and bottom edges (left + w, top + h) lie just outside
    if (!point)
        return QRect((W - w) / 2, (H - h) / 2, w, h);
    QRect r(point->x(), point->y(), w, h);
    // Pushed back inside: in a picture 640 wide, a piece of 100 at 600 ends at 700, so it moves
    // left by 60 to 540. As the piece is no larger than the picture, this does not take it past
    // the other edge.
    if (r.left() + w > W)
        r.translate(-(r.left() + w - W), 0);
    if (r.top() + h > H)
        r.translate(0, -(r.top() + h - H));
    return r;
}

int BZ_ImageEditor_SessionEngine::overlayImage(const QString &path, const QRect &rect)
{
    if (int r = switchTo(kOverlay))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    const QByteArray file = QFile::encodeName(path);
    QRect place = rect;
    // A null rectangle asks for the default place, centred and shrunk to fit if needed; the file's
    // header gives the size.
    if (place.isNull()) {
        ImgFileInfo info{};
        if (ImgEngine_GetFileInfo(file.constData(), &info) != 0)
            return BZ_ERR_FILE_TYPE;
        place = placeRect(nullptr, info.width, info.height);
    }
    // The rectangle's edges become display points: the session's rectangles end just outside
    // their last pixel, so the picture keeps the rectangle's size.
    ImgPoint a = {place.left(), place.top()}, b = {place.left() + place.width(), place.top() + place.height()};
    int r = m_session->ops->imageToDisplay(m_session, &a);
    if (!r)
        r = m_session->ops->imageToDisplay(m_session, &b);
    const int shown[4] = {a.x, a.y, b.x, b.y};
    if (!r)
        r = overlayOps(m_session)->addImage(m_session, file.constData(), 0, shown, 0, 10);
    if (r)
        return mapEngineResult(r);
    setModified(true);
    return 0;
}

int BZ_ImageEditor_SessionEngine::setOverlayRect(const QRect &rect)
{
    if (int r = switchTo(kOverlay))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    // Null means a width and height of 0, which gives no place for the image.
    if (rect.isNull())
        return BZ_ERR_ARGUMENT;
    if (int r = giveSelectionShape())
        return mapEngineResult(r);
    ImgRect fit = fitRect(rect);
    return mapEngineResult(m_session->ops->setRect(m_session, &fit, 1));
}

QRect BZ_ImageEditor_SessionEngine::getOverlayRect()
{
    ImgOverlayInfo info{};
    // Just asks and never switches, so a null rectangle also stands for another session class or
    // for no current image.
    if (m_currentClass != kOverlay || !m_session || m_session->ops->getInfo(m_session, &info) || info.currentIndex < 0)
        return QRect();
    const ImgRect &p = info.currentPictureRect;
    return QRect(QPoint(p.left, p.top), QPoint(p.right - 1, p.bottom - 1));
}

int BZ_ImageEditor_SessionEngine::plainEffect(uint32_t type)
{
    // For effects without a strength. If another effect is still pending, switchTo applies it
    // first, so the new one is put on top.
    if (int r = switchTo(kEffects))
        return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    if (int r = selectEffect(type))
        return r;
    setModified(true);
    return 0;
}

int BZ_ImageEditor_SessionEngine::strengthEffect(uint32_t type, int step)
{
    // Only a change of class goes through switchTo: inside the effects class it would apply the
    // effect being tried, so each move of the slider would pile another pass onto the picture.
    if (m_currentClass != kEffects)
        if (int r = switchTo(kEffects))
            return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    if (selectEffect(type))
        return BZ_ERR_NO_SESSION;
    ImgEffectRange range = {};
    if (int r = effectsOps(m_session)->getRange(m_session, type, &range))
        return mapEngineResult(r);
    // A slider step becomes a level: with a range of 0 to 100 in steps of 5, step 3 gives 15 and
    // step 30 is held at 100.
    const int v = std::min(range.max, range.min + step * range.step);
    if (int r = effectsOps(m_session)->setLevel(m_session, v))
        return mapEngineResult(r);
    // Oil painting and sharpness at their default change nothing; the others always do.
    const bool atDefaultIsPlain = type == 9 || type == 16;
    setModified(!atDefaultIsPlain || v != range.start);
    return 0;
}

int BZ_ImageEditor_SessionEngine::effectRange(int index, int range[4])
{
    // Entries 0 to 8 follow the order of the filter titles in menumodel.cpp, 9 to 12 that of the
    // adjustment titles. The number is the engine's effect type.
    static const int types[13] = {6, 15, 14, 10, 8, 7, 5, 9, 22, 0, 0, 16, 24};
    if (index < 0 || index > 12)
        return BZ_ERR_NO_SESSION;
    // Type 0 marks the two entries that adjust handles in a transform session. Their range is
    // fixed and needs no session.
    if (!types[index]) {
        const int fixed[4] = {0, 100, 50, 1};
        std::copy(fixed, fixed + 4, range);
        return 0;
    }
    // Asking for a range must not apply the effect being tried, so the switch is left out inside
    // the effects class.
    if (m_currentClass != kEffects)
        if (int r = switchTo(kEffects))
            return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    ImgEffectRange r = {};
    const int rc = effectsOps(m_session)->getRange(m_session, (uint32_t)types[index], &r);
    if (!rc) {
        range[0] = r.min;
        range[1] = r.max;
        range[2] = r.start;
        range[3] = r.step;
    }
    return mapEngineResult(rc);
}

int BZ_ImageEditor_SessionEngine::getEffectSteps(int index, int *steps, int *zero, int *defaultStep)
{
    int range[4] = {};
    if (int r = effectRange(index, range))
        return r;
    // Guards the divisions below.
    if (range[3] <= 0)
        return BZ_ERR_NOT_AVAILABLE;
    if (steps)
        *steps = (range[1] + range[3] - range[0] - 1) / range[3];
    if (zero)
        *zero = 0;
    if (defaultStep)
        *defaultStep = (range[2] + range[3] - range[0] - 1) / range[3];
    return 0;
}

int BZ_ImageEditor_SessionEngine::adjustColour(int a, int b, int c)
{
    // Inside the effects class switchTo would apply the adjusting being tried (see strengthEffect).
    if (m_currentClass != kEffects)
        if (int r = switchTo(kEffects))
            return r;
    if (!m_session)
        return mapEngineResult(kNoSession);
    // Has to be read before selectEffect, which sets m_currentEffect to 24.
    const bool fresh = m_currentEffect != 24;
    if (int r = selectEffect(24))
        return r;
    int range[4] = {};
    if (int r = effectRange(12, range))
        return r;
    // A newly chosen colour adjusting starts with every channel at its default.
    if (fresh)
        std::fill(m_colourLevels, m_colourLevels + 3, range[2]);
    const int values[3] = {a, b, c};
    for (int channel = 2; channel >= 0; --channel) {
        const int v = std::min(range[1], range[0] + values[channel] * range[3]);
        // A channel that already has its level is skipped, so one moved slider costs one engine
        // pass.
        if (v == m_colourLevels[channel])
            continue;
        // The channel is chosen first, as the level that follows applies to it.
        int r = effectsOps(m_session)->setChannel(m_session, 0, channel);
        if (!r)
            r = effectsOps(m_session)->setLevel(m_session, v);
        if (r)
            return mapEngineResult(r);
        // Recorded after the engine has accepted it, so a failed channel is tried again by the
        // next call.
        m_colourLevels[channel] = v;
        if (v != range[2])
            setModified(true);
    }
    // Looks at all three channels together: the change is withdrawn when every one is back at its
    // default.
    if (std::all_of(m_colourLevels, m_colourLevels + 3, [&](int v) { return v == range[2]; }))
        setModified(false);
    return 0;
}

int BZ_ImageEditor_SessionEngine::getPictureDate(QDate *date, QTime *time)
{
    ImgExifInfo *exif = nullptr;
    if (!m_session || ImgSession_ReadExif(m_session, &exif) || !exif)
        return BZ_ERR_NO_DATE;
    char text[21] = {};
    // Copied into a zeroed buffer, so the text is terminated for sscanf; the engine's record can
    // then be freed at once.
    std::memcpy(text, exif->dateTimeOriginal, sizeof exif->dateTimeOriginal);
    ImgEngine_FreeExif(exif);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // All six numbers of "year:month:day hour:minute:second" have to be there.
    if (std::sscanf(text, "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &sec) != 6)
        return BZ_ERR_NO_SESSION;
    const QDate dt(y, mo, d);
    const QTime tm(h, mi, sec);
    if (date)
        *date = dt;
    if (time)
        *time = tm;
    // Both values have been handed out by now, even invalid ones, so the result has to be checked
    // before they are used.
    return dt.isValid() && tm.isValid() ? 0 : BZ_ERR_NO_SESSION;
}

// ---- saving ----

int BZ_ImageEditor_SessionEngine::saveAs(const QString &path, int, int qualityIndex)
{
    if (int r = saveToFile(path, qualityIndex))
        return r;
    redraw();
    return 0;
}

int BZ_ImageEditor_SessionEngine::saveToFile(const QString &path, int qualityIndex)
{
    // A null path means the current file. A path that is empty but not null does not, and is
    // refused below.
    const QString target = path.isNull() ? m_fileName : path;
    if (!m_ctx || !m_session)
        return BZ_ERR_NO_SESSION;
    if (target.trimmed().isEmpty())
        return BZ_ERR_ARGUMENT;
    const ViewState view = saveView();
    const int kind = fileKindOfName(target);
    if (!kind)
        return BZ_ERR_FILE_TYPE;
    // Index 5 stands for saving a JPEG without a quality of its own, which also lets an unchanged
    // one be copied as a file.
    const bool needQuality = kind == 1 && qualityIndex != 5;
    const bool sameFile = !m_fileName.isEmpty() && target == m_fileName;

    // An unchanged picture saved in its own kind is a copy of its file.
    if (m_currentClass == kView && !needQuality && fileKindOfName(m_fileName) == kind && !m_fileName.isEmpty()) {
        // Nothing has changed and the target is the file itself, so there is nothing to write.
        if (sameFile)
            return 0;
        if (!copyFile(m_fileName, target))
            return BZ_ERR_FILE_STEP;
        // Opening the copy makes it the current file; the view is put back because the new session
        // starts with its own.
        const int r = openFile(target);
        restoreView(view);
        return r;
    }
    // An effect still being tried has to be applied before the picture is written.
    if (m_currentClass == kEffects && m_modified)
        effectsOps(m_session)->apply(m_session);
    // The open file is replaced through a new file beside it, renamed over it once complete, so
    // the old picture stays until the new one is whole.
    QString written = target;
    // From here on a failure also has to remove the file beside the target.
    if (sameFile) {
        written = tempBesideTarget(target);
        if (written.isEmpty())
            return BZ_ERR_FILE_STEP;
    }
    if (m_currentClass == kView) {
        if (int r = switchTo(kDraw)) {
            if (sameFile)
                removeFile(written);
            return r;
        }
    }
    const int quality = needQuality ? jpegQualityOfIndex(qualityIndex) : 0;
    emit sigRunning(0);
    ImgSession *next = nullptr;
    const QByteArray out = QFile::encodeName(written);
    // Saving over the open file asks for no following session (class 0), as that file is about to
    // be replaced and is opened anew below. Otherwise the engine goes on with a viewing session.
    int r = m_session ? m_session->ops->saveAs(m_session, out.constData(), needQuality ? &quality : nullptr,
                                               sameFile ? 0 : kView, &BZ_ImageEditor_SessionEngine::engineProgress,
                                               this, &next)
                      : kNoSession;
    // Taken over even when saving failed, and null when no following session was asked for.
    m_session = next;
    setRunState(0);
    if (r) {
        if (sameFile)
            removeFile(written);
        return mapEngineResult(r);
    }
    // Reached after a complete write; an error above has left the file name and the change flags
    // as they were.
    m_currentClass = kView;
    setModified(false);
    if (!path.isNull())
        m_fileName = path;
    if (!sameFile)
        return 0;
    // If the rename fails the old file is still in place, and the new one is removed.
    r = moveFile(written, target) ? 0 : BZ_ERR_FILE_STEP;
    if (r)
        removeFile(written);
    // Opened again whether the rename worked or not, since no session is left. An error of the
    // rename takes precedence over one of the opening.
    const int o = openAsViewing(target);
    restoreView(view);
    return r ? r : o;
}
