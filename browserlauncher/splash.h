#pragma once
// The splash screen: while the browser starts with its user interface the launcher covers the screen
// with an animated picture, so the user sees at once that the request was taken. The picture comes
// from the browser's settings file; without one there is no splash.
#include <QFrame>
#include <QPointer>
#include <QWidget>

class QMovie;
class SplashView;

// A parentless full-screen window that deletes itself when closed.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(const QString &image);
    SplashView *view() const { return m_view; }

private:
    SplashView *m_view;
};

// Plays the animation once through and then holds its last picture until asked to go.
class SplashView : public QFrame {
    Q_OBJECT
public:
    SplashView(const QString &image, QWidget *parent);

    bool finished() const { return m_finished; }
    void requestClose() { m_closeRequested = true; }

public slots:
    void movieUpdated(const QRect &);
    void movieResized(const QSize &);
    void movieMode(int status);

protected:
    void paintEvent(QPaintEvent *) override;
    virtual void drawContents(QPainter *p);
    bool event(QEvent *e) override;

private slots:
    void movieFrameChanged(int frame);

private:
    QMovie *m_movie;
    bool m_finished = false;
    bool m_closeRequested = false;
    bool m_closePending = false;
};

// The movie status that says a loop of the animation has ended.
enum { SPLASH_LOOP_END = 3 };

// The picture the settings name, or the browser's own animation when they name none; empty for no
// splash.
QString Splash_imagePath();
// Replaces any splash with a new one for the configured picture, shown full screen.
void ShowSplash(QPointer<SplashWindow> &splash);
// now: delete the splash at once; otherwise close it when its animation has gone through once.
void HideSplash(QPointer<SplashWindow> &splash, bool now);
