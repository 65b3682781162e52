#pragma once
// ZovPlayWidget: the widget an animation plays in. It owns the engine instance and the 16-bit
// frame buffer the engine draws into, runs the paint timer the engine asks for, shows each
// changed rectangle, turns keys, pointer and sound notifications into engine events, and keeps
// the play state the play screen mirrors in its menu.
#include "zovengine.h"
#include "zovhost.h"
#include "zovsound.h"

#include <QEvent>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>

class QTimer;
class ZDirectPixmap;
class ZovSound;

class ZovPlayWidget : public QWidget, public ZovHostTarget {
    Q_OBJECT
public:
    enum State { Playing = 0, Paused = 1, Stopped = 2 };

    ZovPlayWidget(QWidget *parent = nullptr, const char *name = nullptr, Qt::WindowFlags f = Qt::WindowFlags());
    ~ZovPlayWidget() override;

    int openFile(const QString &path);
    void pause();
    void resume();
    void stop();
    void restart();
    void muteOn();
    void muteOff();
    // The current picture; the caller deletes it. Null without a picture or an instance.
    QImage *frameImage() const;
    int startPaintTimer(int periodMs) override;
    void stopPaintTimer() override;
    void destroyPlayer();
    void setFocusLock(bool on) { m_focusLock = on; }
    bool focusLock() const { return m_focusLock; }
    bool pausedByFocusLoss() const override { return m_pausedByFocusLoss; }
    void setPausedByFocusLoss(bool on) { m_pausedByFocusLoss = on; }
    bool resumePending() const { return m_resumePending; }
    void clearResumePending() { m_resumePending = false; }
    bool hasFocusFlag() const { return m_hasFocus; }
    ZovSound *sound() override { return m_sound; }
    ZDirectPixmap *framePixmap() const { return m_pixmap; }
    QImage *frameSurface() override { return m_pixmap ? &m_surface : nullptr; }
    static int keyCode(int qtKey);

    int state() const { return m_state; }
    int soundOn() const { return m_soundOn; }
    ZovInstance *instance() const { return m_instance; }
    QString path() const { return m_path; }
    int paintTimerPeriod() const;
    // The area the last tick showed (tests read it).
    QRect lastBlit() const { return m_lastBlit; }

    // The process-wide flag that keeps at most one pause retry queued.
    static bool pauseRetryArmed();
    static void setPauseRetryArmed(bool on);

private slots:
    void slotPaintBMP();

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void keyReleaseEvent(QKeyEvent *e) override;
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void customEvent(QEvent *e) override;

private:
    bool m_hasFocus = true;
    ZovInstance *m_instance = nullptr;
    int m_state = Stopped;
    int m_soundOn = 1;
    bool m_pausedByFocusLoss = false;
    bool m_resumePending = false;
    QString m_path;
    int m_depth = 16;
    QTimer *m_paintTimer = nullptr;
    int m_paintTimerId = 0;
    bool m_focusLock = false;
    ZDirectPixmap *m_pixmap = nullptr;
    QImage m_surface;   // the pixmap's memory seen as an image, for painting and text drawing
    ZovSound *m_sound = nullptr;
    QRect m_lastBlit;
};

