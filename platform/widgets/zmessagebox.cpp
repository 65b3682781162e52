#include "zmessagebox.h"

#include "uiscript.h"
#include "zpushbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

ZMessageBox::ZMessageBox(QWidget *parent, const QPixmap &icon, const QString &text, const QString &button0,
                         const QString &button1, const QString &button2)
    : ZBaseDialog(parent, "ZMessageBox", true)
{
    m_layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    if (!icon.isNull()) {
        auto *pic = new QLabel(this);
        pic->setPixmap(icon);
        top->addWidget(pic);
    }
    m_text = new QLabel(text, this);
    m_text->setWordWrap(true);
    top->addWidget(m_text, 1);
    m_layout->addLayout(top);
    m_buttons = new QHBoxLayout;
    m_layout->addLayout(m_buttons);
    for (const QString &b : {button0, button1, button2}) {
        if (b.isEmpty())
            continue;
        const int number = m_buttonCount++;
        auto *btn = new ZPushButton(b, this);
        m_buttons->addWidget(btn);
        connect(btn, &QPushButton::clicked, this, [this, number] { done(number); });
    }
}

QString ZMessageBox::text() const { return m_text->text(); }

void ZMessageBox::setExtension(QWidget *w)
{
    w->setParent(this);
    m_layout->insertWidget(1, w);
    w->show();
}

QString ZMessageBox::describe() const { return QStringLiteral("ZMessageBox: ") + m_text->text(); }

int ZMessageBox::exec()
{
    UiScript::record(describe());
    int answer;
    if (UiScript::take(answer))
        return answer;
    if (UiScript::headless())
        return -1;
    int r = QDialog::exec();
    return (r >= 0 && r < m_buttonCount) ? r : -1;
}

int ZMessageBox::information(QWidget *parent, const QPixmap &icon, const QString &text, const QString &button0,
                             const QString &button1, const QString &button2, int)
{
    ZMessageBox box(parent, icon, text, button0, button1, button2);
    return box.exec();
}

namespace {
// Closes a timed message a fixed time after it was first drawn (or, should it never be drawn, a
// little later than that from now, so that it cannot stay for ever).
class TimerMessageClock : public QObject {
public:
    TimerMessageClock(QWidget *box, int ms) : QObject(box), m_box(box), m_ms(ms)
    {
        QTimer::singleShot(ms + 10000, box, &QWidget::close);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_box && event->type() == QEvent::Paint && !m_started) {
            m_started = true;
            QTimer::singleShot(m_ms, m_box, &QWidget::close);
        }
        return false;
    }

private:
    QWidget *m_box;
    int m_ms;
    bool m_started = false;
};
}  // namespace

void ZMessageBox::timerMessage(QWidget *parent, const QPixmap &icon, const QString &text, int seconds, int)
{
    UiScript::record(QStringLiteral("ZMessageBox timer: ") + text);
    if (UiScript::headless())
        return;
    // Owned by the window, not by a screen inside it that may close first; shown above that window
    // for the whole time, even when the window itself appears only after this call.
    QWidget *owner = parent ? parent->window() : nullptr;
    auto *box = new ZMessageBox(owner, icon, text, QString());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    const int ms = qMax(1, seconds) * 1000;
    auto showAbove = [box, ms] {
        // The time counts from when the box is first drawn, not from the request to show it: a
        // display may take a while to put a new window up.
        box->installEventFilter(new TimerMessageClock(box, ms));
        box->show();
        box->raise();
        box->activateWindow();
    };
    if (owner && !owner->isVisible())
        QTimer::singleShot(0, box, showAbove);  // after the window's own show
    else
        showAbove();
}
