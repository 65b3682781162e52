/*
 * Covers the screen with an animation that leaves once two things have happened: its loop has run
 * through and HideSplash() has been called. If the loop ends first, HideSplash() closes the
 * window; if the call comes first, it only leaves a mark, and movieMode() posts an event that
 * closes the window later. The caller's QPointer follows the window's life and turns null when it
 * is destroyed.
 */
#include "splash.h"

#include "launcherlog.h"
#include "phonepath.h"
#include "setupsetmanager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QMovie>
#include <QPainter>
#include <QVBoxLayout>

namespace {
// Posted to the view itself, so the window is closed outside the movie's own notification.
const QEvent::Type kCloseEvent = QEvent::Type(QEvent::User);
} // namespace

SplashWindow::SplashWindow(const QString &image) : QWidget(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The launcher is resident: its only window going away must not end it.
    setAttribute(Qt::WA_QuitOnClose, false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::blue);
    setPalette(pal);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_view = new SplashView(image, this);
    layout->addWidget(m_view);
}

SplashView::SplashView(const QString &image, QWidget *parent) : QFrame(parent), m_movie(new QMovie(image, QByteArray(), this))
{
    setFrameStyle(QFrame::NoFrame);
    // The movie's frame covers what it paints; Qt need not erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_movie->setBackgroundColor(palette().color(QPalette::Window));
    connect(m_movie, &QMovie::updated, this, &SplashView::movieUpdated);
    connect(m_movie, &QMovie::resized, this, &SplashView::movieResized);
    connect(m_movie, &QMovie::frameChanged, this, &SplashView::movieFrameChanged);
    connect(m_movie, &QMovie::finished, this, [this] { movieMode(SPLASH_LOOP_END); });
    // Started last, because the first frame can be signalled from within start() and the slots
    // must already be connected.
    m_movie->start();
}

void SplashView::movieFrameChanged(int frame)
{
    // The last picture of the animation ends its loop: it stays on screen, paused.
    int count = m_movie->frameCount();
    // A count that is not yet known reads as 0 and is skipped; the finished signal then still ends
    // the loop. With 12 frames, frame 11 is the last.
    if (count > 0 && frame == count - 1)
        movieMode(SPLASH_LOOP_END);
}

void SplashView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawContents(&p);
}

void SplashView::drawContents(QPainter *p)
{
    const QRect r = contentsRect();
    // With no erase by Qt, this fill is what covers the area the picture does not reach.
    p->fillRect(r, palette().color(QPalette::Window));
    p->drawPixmap(r.topLeft(), m_movie->currentPixmap());
}

void SplashView::movieUpdated(const QRect &)
{
    if (!isVisible())
        show();
    repaint(contentsRect());
}

void SplashView::movieResized(const QSize &size)
{
    resize(size);
}

void SplashView::movieMode(int status)
{
    // The end can be reported twice, by the last frame and by the finished signal; m_finished lets
    // only the first report through.
    if (status != SPLASH_LOOP_END || m_finished)
        return;
    m_movie->setPaused(true);
    m_finished = true;
    if (m_closeRequested && window() != this) {
        m_closePending = true;
        QCoreApplication::postEvent(this, new QEvent(kCloseEvent));
    }
}

bool SplashView::event(QEvent *e)
{
    if (e->type() != kCloseEvent)
        return QFrame::event(e);
    // The flag is cleared before closing, so each request closes the window at most once.
    if (m_closePending && window() != this) {
        m_closePending = false;
        window()->close();
    }
    return true;
}

QString Splash_imagePath()
{
    QString def;
    QByteArray dir = qgetenv("TAMSA_DIR");
    // Without the variable the default stays empty, and there is no splash unless the settings
    // name a picture.
    if (!dir.isEmpty())
        def = QFile::decodeName(dir) + QStringLiteral("/images/tamsa-anim.gif");
    SETUP_SET_Manager settings(Plat_fixedPath("/usr/setup/kelvo_tamsa.cfg"), false);
    QString image;
    settings.getSettingInfo(QStringLiteral("BROWSER"), QStringLiteral("Splash Image"), image, def, false);
    return image;
}

void ShowSplash(QPointer<SplashWindow> &splash)
{
    // Deleting the old window also nulls the caller's pointer, so it stays null if the return
    // below is taken.
    delete splash.data();
    QString image = Splash_imagePath();
    if (image.isEmpty())
        return;
    splash = new SplashWindow(image);
    splash->showFullScreen();
}

void HideSplash(QPointer<SplashWindow> &splash, bool now)
{
    if (!splash)
        return;
    if (now) {
        // Deletion skips the closing path altogether; Qt drops events still posted to a destroyed
        // object.
        delete splash.data();
        return;
    }
    if (splash->view()->finished())
        splash->close();
    else
        splash->view()->requestClose();
}
