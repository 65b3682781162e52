/*
 * Hosts one running animation: it loads a package, gives the engine a pixel buffer, and passes
 * ticks, keys, pointer moves and sound notices to it. A paint timer drives slotPaintBMP, which
 * lets the engine draw into m_pixmap and asks Qt to repaint the changed area; paintEvent then
 * copies that area to the screen. m_state guards pause, resume, stop and restart, so a call that
 * does not fit the present state does nothing. A pause that cannot finish because of the sound
 * goes on through an event posted to ZovPlayMainWidget.
 */
#include "zovplaywidget.h"

#include "zdirectpixmap.h"
#include "zovnavigation.h"
#include "zovpackage.h"
#include "zovplaymainwidget.h"
#include "zovsound.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <unistd.h>

namespace {

// Keeps retries from piling up: pause() clears the flag when it posts the event, and
// ZovPlayMainWidget sets it again on receipt.
bool g_pauseRetryArmed = true;

// Qt key and engine key; the empty entries keep the table's shape.
const int kKeyTable[21][2] = {
    {Qt::Key_Left, 1},  {Qt::Key_Right, 2}, {Qt::Key_Up, 14}, {Qt::Key_Down, 15}, {Qt::Key_Return, 13},
    {0, 0},             {Qt::Key_F3, 8},    {Qt::Key_0, 48},  {Qt::Key_1, 49},    {Qt::Key_2, 50},
    {Qt::Key_3, 51},    {Qt::Key_4, 52},    {Qt::Key_5, 53},  {Qt::Key_6, 54},    {Qt::Key_7, 55},
    {Qt::Key_8, 56},    {Qt::Key_9, 57},    {0, 0},           {0, 0},             {0, 0},
    {0, 0},
};

} // namespace

bool ZovPlayWidget::pauseRetryArmed() { return g_pauseRetryArmed; }
void ZovPlayWidget::setPauseRetryArmed(bool on) { g_pauseRetryArmed = on; }

ZovPlayWidget::ZovPlayWidget(QWidget *parent, const char *name, Qt::WindowFlags f) : QWidget(parent, f)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    m_sound = new ZovSound(this);
    m_soundOn = m_sound->isMuted() ? 0 : 1;
}

ZovPlayWidget::~ZovPlayWidget()
{
    // The player goes first, while the sound, the timer and the pixels it was given still exist.
    destroyPlayer();
    delete m_sound;
    delete m_paintTimer;
    delete m_pixmap;
}

int ZovPlayWidget::keyCode(int qtKey)
{
    // The empty table entries hold key 0, so 0 is turned away before the search. Digits give 48 to
    // 57; Qt::Key_5, for example, gives 53.
    if (!qtKey)
        return 0;
    for (int i = 20; i >= 0; --i)
        if (kKeyTable[i][0] == qtKey)
            return kKeyTable[i][1];
    return 0;
}

int ZovPlayWidget::openFile(const QString &path)
{
    int result = -1;
    ZovPackage *pkg = ZovLoadPackageFile(path);
    if (!pkg)
        return -1;
    // A package whose digest holds may still carry a movie cut short or damaged in its framing,
    // which would play as a blank screen: it is refused like any file that is no animation.
    const uint8_t *payload = nullptr;
    int payloadLength = 0;
    if (ZovPackageGetPayload(pkg, &payload, &payloadLength) == 1 && payload &&
        !ZovImageReadable(payload, payloadLength)) {
        ZovPackageFree(pkg);
        return -1;
    }
    m_path = path;
    m_state = Playing;
    int status = 0;
    m_instance = ZovPackageCreatePlayer(pkg, static_cast<ZovHostTarget *>(this), 0, &status);
    if (m_instance) {
        delete m_pixmap;
        m_pixmap = new ZDirectPixmap(width(), height());
        // m_surface shares the pixmap's memory without a copy, so it is reset below when the
        // pixmap is dropped.
        m_surface = QImage(m_pixmap->bits(), m_pixmap->width(), m_pixmap->height(), m_pixmap->bytesPerLine(),
                           QImage::Format_RGB16);
        // Rounds the row up to a multiple of four bytes: at 16 bits and a width of 241, 482 + 3 =
        // 485 becomes 484.
        const int bytesPerRow = ((m_depth / 8) * width() + 3) & ~3;
        if (ZovSetFrameBuffer(m_instance, width(), height(), bytesPerRow, m_depth, m_pixmap->bits()) == 1) {
            ZovStart(m_instance);
            result = 0;
        } else {
            // An instance that cannot draw is of no use: report the failure and let it go.
            destroyPlayer();
            delete m_pixmap;
            m_pixmap = nullptr;
            m_surface = QImage();
        }
    }
    ZovPackageFree(pkg);
    return result;
}

void ZovPlayWidget::pause()
{
    if (!m_instance || m_state != Playing)
        return;
    // A result of 0 means the device is locked for us. With an active sound the pause finishes
    // here, the engine first and then the device. Otherwise control falls through to the retry
    // below; a finished clip that does not loop is already marked Paused, so its retry only arms
    // the flag again.
    if (m_sound->ZovSoundTryLockDevice() == 0) {
        if (m_sound->isActive()) {
            ZovPause(m_instance);
            m_sound->ZovSoundCloseDevice();
            m_state = Paused;
            m_sound->ZovSoundUnlockDevice();
            return;
        }
        // A loaded clip that finished and waits for the engine: a looping one plays again soon.
        if (!m_sound->loops())
            m_state = Paused;
        m_sound->ZovSoundUnlockDevice();
    } else {
        usleep(400);
    }
    if (g_pauseRetryArmed) {
        g_pauseRetryArmed = false;
        if (ZovPlayMainWidget *screen = ZovPlayMainWidget::existingInstance())
            QApplication::postEvent(screen, new QEvent(QEvent::Type(ZovEventPauseRetry)));
    }
}

void ZovPlayWidget::resume()
{
    if (!m_instance || m_state != Paused)
        return;
    if (m_sound->isActive()) {
        ZovResume(m_instance);
        m_state = Playing;
    } else if (!m_sound->loops()) {
        // Matches the case in pause() that set Paused without calling ZovPause, so the engine gets
        // no ZovResume.
        m_state = Playing;
    }
}

void ZovPlayWidget::stop()
{
    if (!m_instance || (m_state != Playing && m_state != Paused))
        return;
    m_state = Stopped;
    ZovStop(m_instance);
}

void ZovPlayWidget::restart()
{
    if (!m_instance || (m_state != Paused && m_state != Stopped))
        return;
    ZovRestart(m_instance);
    m_state = Playing;
}

void ZovPlayWidget::muteOn()
{
    if (m_instance && m_soundOn == 1 && m_sound) {
        m_sound->ZovSoundSetMute(true);
        m_soundOn = 0;
    }
}

void ZovPlayWidget::muteOff()
{
    if (m_instance && m_soundOn == 0 && m_sound) {
        m_sound->ZovSoundSetMute(false);
        m_soundOn = 1;
    }
}

QImage *ZovPlayWidget::frameImage() const
{
    if (!m_pixmap || !m_pixmap->bits() || !m_instance)
        return nullptr;
    // A deep copy, since the engine goes on drawing into the pixmap; the caller owns it and must
    // delete it.
    return new QImage(m_pixmap->image().copy());
}

int ZovPlayWidget::startPaintTimer(int periodMs)
{
    if (m_paintTimer)
        return 0;
    m_paintTimer = new QTimer(this);
    connect(m_paintTimer, &QTimer::timeout, this, &ZovPlayWidget::slotPaintBMP);
    m_paintTimer->start(periodMs);
    m_paintTimerId = m_paintTimer->timerId();
    return 1;
}

int ZovPlayWidget::paintTimerPeriod() const { return m_paintTimer ? m_paintTimer->interval() : -1; }

void ZovPlayWidget::stopPaintTimer()
{
    if (!m_paintTimer)
        return;
    if (m_paintTimerId)
        m_paintTimer->stop();
    delete m_paintTimer;
    m_paintTimer = nullptr;
    m_paintTimerId = 0;
}

void ZovPlayWidget::destroyPlayer()
{
    if (!m_instance)
        return;
    // stop() has already called ZovStop for a stopped player, so it is not called twice.
    if (m_state != Stopped)
        ZovStop(m_instance);
    ZovDestroy(m_instance);
    m_instance = nullptr;
    m_state = Stopped;
}

void ZovPlayWidget::slotPaintBMP()
{
    if (!m_instance || !m_pixmap)
        return;
    if (!ZovHandleEvent(m_instance, ZovEventTick, 0, 0))
        return;
    int x = 0, y = 0, w = 0, h = 0;
    if (ZovGetDirtyRect(m_instance, &x, &y, &w, &h) != 1)
        return;
    m_lastBlit = QRect(x, y, w, h);
    // Qt paints widgets only from their paint event: ask for exactly the changed area.
    if (w > 0 && h > 0)
        update(m_lastBlit);
}

void ZovPlayWidget::paintEvent(QPaintEvent *e)
{
    if (!m_instance || !m_pixmap)
        return;
    QPainter p(this);
    // Source and target use the same coordinates, so the area is clipped to the pixmap to keep the
    // copy inside it.
    const QRect r = e->rect() & QRect(0, 0, m_pixmap->width(), m_pixmap->height());
    p.drawImage(r.topLeft(), m_pixmap->image(), r);
}

void ZovPlayWidget::mousePressEvent(QMouseEvent *e)
{
    if (m_state == Paused)
        return;
    // The move comes first so that the engine has the position before the button goes down.
    ZovHandleEvent(m_instance, ZovEventPointerMove, e->x(), e->y());
    ZovHandleEvent(m_instance, ZovEventPointerDown, e->x(), e->y());
}

void ZovPlayWidget::mouseReleaseEvent(QMouseEvent *e)
{
    if (m_state == Paused)
        return;
    ZovHandleEvent(m_instance, ZovEventPointerUp, e->x(), e->y());
}

void ZovPlayWidget::mouseMoveEvent(QMouseEvent *e)
{
    if (m_state == Paused)
        return;
    ZovHandleEvent(m_instance, ZovEventPointerMove, e->x(), e->y());
}

void ZovPlayWidget::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_PageUp:
        // The page keys step the level between 0 and 10 and do not reach the engine: 9 still rises
        // to 10, and 10 stays.
        if (m_sound && m_sound->level() <= 9)
            m_sound->ZovSoundSetLevel(m_sound->level() + 1);
        return;
    case Qt::Key_PageDown:
        if (m_sound && m_sound->level() >= 1 && m_sound->level() <= 10)
            m_sound->ZovSoundSetLevel(m_sound->level() - 1);
        return;
    case Qt::Key_Enter:
        ZovHandleEvent(m_instance, ZovEventKeyDown, 13, 0);
        return;
    default:
        break;
    }
    const int code = keyCode(e->key());
    if (!code) {
        // An ignored key goes on to the parent widget.
        e->ignore();
        return;
    }
    ZovHandleEvent(m_instance, ZovEventKeyDown, code, 0);
}

void ZovPlayWidget::keyReleaseEvent(QKeyEvent *e)
{
    const int code = keyCode(e->key());
    if (!code) {
        e->ignore();
        return;
    }
    ZovHandleEvent(m_instance, ZovEventKeyUp, code, 0);
}

void ZovPlayWidget::focusOutEvent(QFocusEvent *e)
{
    m_hasFocus = false;
    // Opening a popup, or a message box while the lock is set, does not count as losing focus.
    if (e->reason() == Qt::PopupFocusReason || m_focusLock)
        return;
    if (m_state == Playing) {
        m_pausedByFocusLoss = true;
        pause();
    }
}

void ZovPlayWidget::focusInEvent(QFocusEvent *e)
{
    m_hasFocus = true;
    // The lock covers one return of focus and is used up here.
    if (m_focusLock) {
        m_focusLock = false;
        return;
    }
    // Resuming has to wait for the sound; timeDone in ZovPlayMainWidget sees the flag and resumes
    // once it is ready.
    if (!m_sound->ZovSoundIsReady() && !m_sound->isClosed() && m_state != Stopped) {
        m_resumePending = true;
        return;
    }
    if (e->reason() != Qt::PopupFocusReason && m_pausedByFocusLoss) {
        m_pausedByFocusLoss = false;
        // Still Playing means the pause had not taken effect before focus returned, so only the
        // sound is started again.
        if (m_state == Playing)
            m_sound->ZovSoundPlay(false);
        else
            resume();
    }
}

void ZovPlayWidget::customEvent(QEvent *e)
{
    if (int(e->type()) != ZovEventSoundNotify)
        return;
    ZovHandleEvent(m_instance, ZovEventSound, reinterpret_cast<intptr_t>(m_sound),
                   int(static_cast<ZovSoundEvent *>(e)->code()));
    // Set after the engine has handled the notice; pause() and resume() depend on whether the
    // sound is active.
    m_sound->ZovSoundSetActive(true);
}
