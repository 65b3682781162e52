#include "screenoutput.h"
#include "shell_services.h"

#include "engine.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "renderopts.h"

#include "qdirectpainter.h"
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {
enum { FLAG_COPY_SHIFT = 8, FLAG_INPUT_SHIFT = 10 };

int copyRotation(const ScreenBuffer *d) { return (int)((d->flags >> FLAG_COPY_SHIFT) & 3); }
} // namespace

void ScreenDirtyArea::merge(const int32_t *rect, int sw, int sh)
{
    if (!rect || full) {
        full = true;
        return;
    }
    x0 = rect[0] < x0 ? rect[0] : x0;
    y0 = rect[1] < y0 ? rect[1] : y0;
    x1 = rect[2] > x1 ? rect[2] : x1;
    y1 = rect[3] > y1 ? rect[3] : y1;
    if (x1 - x0 == sw && y1 - y0 == sh)
        full = true;
}

namespace {
// The copy's inner loop calls this one: the exported routine below, which another library could
// replace, is not inlined in position-independent code, and its call for each pixel cost more
// than the rest of the copy.
inline void packPixel(uint16_t p, uint8_t out[3])
{
    unsigned b5 = p & 0x1f, g6 = (p >> 5) & 0x3f, r5 = (p >> 11) & 0x1f;
    unsigned b6 = (b5 << 1) | (b5 >> 4), r6 = (r5 << 1) | (r5 >> 4);
    out[0] = (uint8_t)(b6 | (g6 & 3) << 6);
    out[1] = (uint8_t)((g6 >> 2) | (r6 & 0xf) << 4);
    out[2] = (uint8_t)((r6 >> 4) | 0xfc);
}
} // namespace

void ScreenOutput_convertPixel(uint16_t p, uint8_t out[3]) { packPixel(p, out); }

void ScreenOutput_rotate(const uint16_t *src, int stride, int w, int h, int rotation, uint16_t *dst)
{
    // dst is in display order: for a quarter turn its rows are h pixels (the buffer's height) long.
    if (rotation == 1) {
        for (int y = 0; y < w; y++)
            for (int x = 0; x < h; x++)
                dst[y * h + x] = src[x * stride + (w - 1 - y)];
    } else if (rotation == 3) {
        for (int y = 0; y < w; y++)
            for (int x = 0; x < h; x++)
                dst[y * h + x] = src[(h - 1 - x) * stride + y];
    } else {
        for (int y = 0; y < h; y++)
            memcpy(dst + y * w, src + y * stride, (size_t)w * 2);
    }
}

void ScreenOutput_rotationsFor(int type, bool rotated, int *copy, int *input)
{
    static const int kTable[6][4] = {{1, 0, 0, 3}, {0, 0, 3, 3}, {0, 0, 1, 1}, {0, 0, 3, 3}, {0, 0, 3, 3}, {0, 0, 3, 3}};
    if (type < 1 || type > 6)
        type = 6;
    *copy = kTable[type - 1][rotated ? 2 : 0];
    *input = kTable[type - 1][rotated ? 3 : 1];
}

ScreenOutput::ScreenOutput(QWidget *widget, bool both, bool shared, bool staging)
    : m_widget(widget), m_both(both), m_shared(shared), m_stagingEnabled(staging)
{
    Pal_abortIf(Pal_Mutex_init(nullptr, &m_paint) != 0);
    Pal_abortIf(Pal_Mutex_init(nullptr, &m_dirtyLock) != 0);
    QDirectPainter dp(widget);
    m_orientation = dp.transformOrientation();
    const int depth = dp.depth();
    m_bytesPerPixel = depth == 16 ? 2 : depth == 32 ? 4 : 3;
    m_lineStep = dp.lineStep();
    const QRect desk = Shell_desktopRect();
    m_screenW = desk.width();
    m_screenH = desk.height();
    if (m_orientation & 1)
        std::swap(m_screenW, m_screenH);
    if (m_bytesPerPixel != 3) {
        fprintf(stderr, "docviewer: only 18- and 24-bit displays are driven (depth %d)\n", depth);
        exit(1);
    }
}

ScreenOutput::~ScreenOutput()
{
    // The engine destroys the descriptors at its shutdown; a window closed before that keeps the
    // descriptors from reaching back.
    for (int i = 0; i < m_count; i++)
        if (m_desc[i])
            m_desc[i]->user = nullptr;
    freeBuffers(true);
    freeBuffers(false);
    Pal_Mutex_destroy(&m_paint);
    Pal_Mutex_destroy(&m_dirtyLock);
}

bool ScreenOutput::allocBuffers(int w, int h, bool active)
{
    if (w & 1)
        w++;
    size_t size = (size_t)w * (size_t)h * 2;
    freeBuffers(active);
    uint16_t *&buffer = active ? m_active : m_spare;
    uint16_t *&staging = active ? m_staging : m_spareStaging;
    buffer = (uint16_t *)Pal_Mem_calloc(1, size);
    if (m_stagingEnabled)
        staging = (uint16_t *)Pal_Mem_calloc(1, size);
    return buffer && (!m_stagingEnabled || staging);
}

void ScreenOutput::freeBuffers(bool active)
{
    uint16_t *&buffer = active ? m_active : m_spare;
    uint16_t *&staging = active ? m_staging : m_spareStaging;
    Pal_Mem_free(buffer);
    Pal_Mem_free(staging);
    buffer = staging = nullptr;
}

void ScreenOutput::swapBuffers()
{
    Pal_Mutex_lock(&m_paint);
    std::swap(m_active, m_spare);
    std::swap(m_staging, m_spareStaging);
    Pal_Mutex_unlock(&m_paint);
}

bool ScreenOutput::attach(Engine_Context *engine)
{
    Pal_Mutex_lock(&m_paint);
    if (m_both && engine->hostOptions && engine->hostOptions->word[1]) {
        m_both = false;
        m_stagingEnabled = false;
        Pal_Mem_free(m_staging);
        Pal_Mem_free(m_spareStaging);
        m_staging = m_spareStaging = nullptr;
    }
    const int w = m_widget->width(), h = m_widget->height();
    const int type = Shell_hardwareType();
    bool ok = true;
    const int count = m_both ? 2 : 1;
    for (int i = 0; i < count && ok; i++) {
        bool rotated = (i == 0) == ((m_orientation & 1) != 0);
        ScreenBuffer *d = nullptr;
        if (Screen_create(engine, &d)) {
            ok = false;
            break;
        }
        int copy = 0, input = 0;
        ScreenOutput_rotationsFor(type, rotated, &copy, &input);
        d->flags = (uint32_t)(copy << FLAG_COPY_SHIFT | input << FLAG_INPUT_SHIFT) | (m_shared ? SCREEN_FLAG_INDIRECT : 0);
        d->format = 4;
        d->resolution = 100;
        d->width = i == 0 ? w : h;
        d->height = i == 0 ? h : w;
        d->lock = lockCallback;
        d->destroy = destroyCallback;
        d->request = requestCallback;
        d->user = this;
        d->context = engine;
        if (Engine_addScreen(engine, d)) {
            Pal_Mem_free(d);
            ok = false;
            break;
        }
        m_desc[m_count++] = d;
    }
    if (ok) {
        m_current = m_desc[0];
        m_screenRect = QRect(0, 0, w, h);
        ok = allocBuffers(w, h, true);
    }
    m_attached = ok;
    Pal_Mutex_unlock(&m_paint);
    return ok;
}

void ScreenOutput::lockCallback(ScreenBuffer *s, void *user, int code, intptr_t data)
{
    ScreenOutput *self = (ScreenOutput *)user;
    if (!self)
        return;
    switch (code) {
    case SCREEN_LOCK:
        Pal_Mutex_lock(&self->m_paint);
        s->pixels = self->m_shared ? (void *)self->activeBufferCell() : (void *)self->m_active;
        break;
    case SCREEN_UNLOCK:
        if (!self->m_shared)
            s->pixels = nullptr;
        Pal_Mutex_unlock(&self->m_paint);
        break;
    case SCREEN_UPDATE:
        if (self->m_suspended)
            return;
        Pal_Mutex_lock(&self->m_dirtyLock);
        // A change on the other descriptor (the application turned its screen) is in that
        // descriptor's coordinates: what was pending cannot be joined to it, so all is copied.
        self->m_dirty.merge(s == self->m_current ? (const int32_t *)data : nullptr, self->m_screenW, self->m_screenH);
        self->m_current = s;
        self->m_dirtyPending = true;
        Pal_Mutex_unlock(&self->m_dirtyLock);
        Shell_postScreenDirty();
        break;
    default:
        break;
    }
}

void ScreenOutput::destroyCallback(ScreenBuffer *s, void *user)
{
    s->pixels = nullptr;
    ScreenOutput *self = (ScreenOutput *)user;
    if (!self)
        return;
    Pal_Mutex_lock(&self->m_paint);
    for (int i = 0; i < self->m_count; i++)
        if (self->m_desc[i] == s)
            self->m_desc[i] = nullptr;
    if (self->m_current == s)
        self->m_current = nullptr;
    bool any = false;
    for (int i = 0; i < self->m_count; i++)
        any = any || self->m_desc[i];
    if (!any) {
        self->freeBuffers(true);
        self->freeBuffers(false);
        self->m_attached = false;
    }
    Pal_Mutex_unlock(&self->m_paint);
}

int32_t ScreenOutput::requestCallback(ScreenBuffer *, void *, int code, intptr_t data)
{
    if (code == 0) {
        if (!data)
            return 0;
        *(int32_t *)data = 0;
        return 1;
    }
    return code == 1 ? 0 : 1;
}

bool ScreenOutput::update(bool force)
{
    const bool skip = (m_suspended || !m_dirtyPending) && !force;
    if (!m_attached)
        return false;
    Pal_Mutex_lock(&m_dirtyLock);
    if (!skip && !m_switching && m_current) {
        if (force)
            m_dirty.full = true;
        m_dirtyPending = false;
        QRect r = m_dirty.full ? QRect(0, 0, m_current->width, m_current->height)
                               : QRect(QPoint(m_dirty.x0, m_dirty.y0), QPoint(m_dirty.x1 - 1, m_dirty.y1 - 1));
        m_dirty = ScreenDirtyArea();
        m_dirty.x0 = m_screenW;
        m_dirty.y0 = m_screenH;
        ScreenBuffer *d = m_current;
        Pal_Mutex_unlock(&m_dirtyLock);
        Pal_Mutex_lock(&m_paint);
        if (m_attached && !r.isEmpty())
            copyToDisplay(d, r);
        Pal_Mutex_unlock(&m_paint);
    } else {
        Pal_Mutex_unlock(&m_dirtyLock);
    }
    return true;
}

void ScreenOutput::displayOffset(int *ox, int *oy) const
{
    int x = m_screenRect.x(), y = m_screenRect.y();
    if (m_orientation == 1) {
        int t = x;
        x = y;
        y = m_screenH - t - m_screenRect.width();
    } else if (m_orientation == 3) {
        int t = x;
        x = m_screenW - y - m_screenRect.height();
        y = t;
    }
    *ox = x;
    *oy = y;
}

QRect ScreenOutput::bufferToDisplay(ScreenBuffer *d, const QRect &r) const
{
    int ox, oy;
    displayOffset(&ox, &oy);
    QRect t = r;
    int rot = copyRotation(d);
    if (rot == 1)
        t = QRect(d->height - r.bottom() - 1, r.left(), r.height(), r.width());
    else if (rot == 3)
        t = QRect(r.top(), d->width - r.right() - 1, r.height(), r.width());
    return t.translated(ox, oy);
}

QRect ScreenOutput::displayToBuffer(ScreenBuffer *d, const QRect &r) const
{
    int ox, oy;
    displayOffset(&ox, &oy);
    QRect t = r.translated(-ox, -oy);
    int rot = copyRotation(d);
    if (rot == 1)
        return QRect(t.top(), d->height - t.right() - 1, t.height(), t.width());
    if (rot == 3)
        return QRect(d->width - t.bottom() - 1, t.left(), t.height(), t.width());
    return t;
}

void ScreenOutput::copyToDisplay(ScreenBuffer *d, const QRect &rect)
{
    if (!m_active || !m_widget)
        return;
    QDirectPainter dp(m_widget);
    const QRect screen = m_screenRect.translated(dp.xOffset(), dp.yOffset());
    dp.setClipRegion(QRegion(m_screenRect));
    const QRect mapped = bufferToDisplay(d, rect);
    uchar *fb = dp.frameBuffer();
    const int step = dp.lineStep();
    const int srcStride = (d->width + 1) & ~1;
    const int rot = copyRotation(d);
    // Without a staging buffer the intermediate is a buffer of this copy's own.
    std::vector<uint16_t> own;
    for (int i = dp.numRects() - 1; i >= 0; i--) {
        const QRect R = dp.rect(i) & mapped & screen;
        if (R.isEmpty())
            continue;
        const int outW = R.width(), outH = R.height();
        const QRect b = displayToBuffer(d, R.translated(-0, -0)) & QRect(0, 0, d->width, d->height);
        uint16_t *mid = m_staging;
        if (!mid) {
            own.assign((size_t)outW * outH, 0);
            mid = own.data();
        }
        // The part of the buffer in display order, outW x outH.
        if (rot == 1 || rot == 3) {
            for (int y = 0; y < outH; y++)
                for (int x = 0; x < outW; x++) {
                    int bx, by;
                    const int dx = R.x() - screen.x() + x, dy = R.y() - screen.y() + y;
                    if (rot == 1) { bx = dy; by = d->height - 1 - dx; }
                    else { bx = d->width - 1 - dy; by = dx; }
                    (void)b;
                    mid[y * outW + x] = (bx >= 0 && by >= 0 && bx < d->width && by < d->height)
                                            ? m_active[by * srcStride + bx] : 0;
                }
        } else {
            for (int y = 0; y < outH; y++)
                for (int x = 0; x < outW; x++) {
                    const int bx = R.x() - screen.x() + x, by = R.y() - screen.y() + y;
                    mid[y * outW + x] = (bx < d->width && by < d->height) ? m_active[by * srcStride + bx] : 0;
                }
        }
        for (int y = 0; y < outH; y++) {
            uchar *row = fb + (size_t)(R.y() + y) * step + (size_t)R.x() * 3;
            for (int x = 0; x < outW; x++)
                packPixel(mid[y * outW + x], row + x * 3);
        }
        dp.setAreaChanged(R);
    }
}
