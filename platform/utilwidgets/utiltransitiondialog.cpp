/*
 * Shows a non-modal box with a dot animation driven by a 200 ms timer. start() returns at once, so
 * the dots move only while the caller lets the event loop run; stop() halts the timer and hides
 * the box, which can then be started again.
 */
#include "utiltransitiondialog.h"

#include "uiscript.h"
#include "zglobal.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

UTIL_TransitionDialog::UTIL_TransitionDialog(const QString &text, QWidget *parent, const char *name)
    : ZBaseDialog(parent, name, false)
{
    auto *l = new QVBoxLayout(this);
    m_anim = new QLabel(this);
    m_anim->setAlignment(Qt::AlignCenter);
    m_text = new QLabel(text, this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignCenter);
    l->addWidget(m_anim);
    l->addWidget(m_text);
    m_timer = new QTimer(this);
    m_timer->setInterval(200);
    connect(m_timer, &QTimer::timeout, this, [this] {
        static const char *const frames[] = {".", "..", "...", "...."};
        // Four frames repeat every 800 ms; m_frame is kept over stop(), so a later start() goes on
        // from there.
        m_anim->setText(QString::fromLatin1(frames[m_frame++ % 4]));
    });
    setFixedWidth(ZGlobal::ScreenWidth - 20);
}

void UTIL_TransitionDialog::setText(const QString &text) { m_text->setText(text); }
QString UTIL_TransitionDialog::text() const { return m_text->text(); }

QString UTIL_TransitionDialog::describe() const { return QStringLiteral("UTIL_TransitionDialog: ") + text(); }

void UTIL_TransitionDialog::start()
{
    // Recorded here because the box is shown without exec(), which does this for modal dialogs.
    UiScript::record(describe());
    m_timer->start();
    show();
    raise();
}

void UTIL_TransitionDialog::stop()
{
    m_timer->stop();
    hide();
}
