#include "ztimepickerdialog.h"

#include "zglobal.h"
#include "zpushbutton.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

// Scripted answers at and above this value carry a time: the base plus seconds since midnight.
static const int kTimeAnswerBase = 0x10000;

namespace {
enum { kWidth = 220, kHeight = 184, kArrowHeight = 30, kValueHeight = 40 };

const char *const kFieldNames[ZTimePickerDialog::FieldCount] = {"hour", "minute", "second", "ampm"};
} // namespace

ZTimePickerDialog::ZTimePickerDialog(const QTime &time, int accuracy, int format, QWidget *parent,
                                     const char *name, Qt::WindowFlags f)
    : ZBaseDialog(parent, name, true, f), m_time(time.isValid() ? time : QTime(0, 0)), m_accuracy(accuracy),
      m_format(format)
{
    if (m_accuracy == 0)
        m_time = QTime(m_time.hour(), m_time.minute());
    setWindowTitle(tr("Time"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    auto *title = new QLabel(windowTitle(), this);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *fields = new QGridLayout;
    fields->setSpacing(2);
    QFont big = font();
    big.setPixelSize(26);
    int column = 0;
    for (int field = Hour; field < FieldCount; ++field) {
        if ((field == Second && accuracy == 0) || (field == AmPm && format != 1))
            continue;
        if (field == Minute || field == Second) {
            auto *colon = new QLabel(QStringLiteral(":"), this);
            colon->setFont(big);
            colon->setAlignment(Qt::AlignCenter);
            fields->addWidget(colon, 1, column++);
        }
        const QString name = QLatin1String(kFieldNames[field]);
        m_up[field] = new QToolButton(this);
        m_up[field]->setObjectName(name + QStringLiteral("Up"));
        m_up[field]->setArrowType(Qt::UpArrow);
        m_down[field] = new QToolButton(this);
        m_down[field]->setObjectName(name + QStringLiteral("Down"));
        m_down[field]->setArrowType(Qt::DownArrow);
        for (QToolButton *b : {m_up[field], m_down[field]}) {
            // The dialog keeps the keys: a focused button would take the arrows for itself.
            b->setFocusPolicy(Qt::NoFocus);
            b->setAutoRepeat(true);
            b->setFixedHeight(kArrowHeight);
            b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        }
        connect(m_up[field], &QToolButton::clicked, this, [this, field] { step(field, 1); });
        connect(m_down[field], &QToolButton::clicked, this, [this, field] { step(field, -1); });
        m_value[field] = new QLabel(this);
        m_value[field]->setObjectName(name);
        m_value[field]->setFont(big);
        m_value[field]->setAlignment(Qt::AlignCenter);
        m_value[field]->setFixedHeight(kValueHeight);
        m_value[field]->setAutoFillBackground(true);
        m_value[field]->installEventFilter(this);
        fields->addWidget(m_up[field], 0, column);
        fields->addWidget(m_value[field], 1, column);
        fields->addWidget(m_down[field], 2, column);
        fields->setColumnStretch(column++, 1);
    }
    layout->addLayout(fields);

    auto *keys = new QHBoxLayout;
    auto *ok = new ZPushButton(tr("OK"), this, "OK");
    auto *cancel = new ZPushButton(tr("Cancel"), this, "Cancel");
    for (ZPushButton *b : {ok, cancel}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        keys->addWidget(b);
    }
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(keys);

    // Fixed, and centred on the phone's screen rather than wherever the window system would put a
    // window without a parent.
    setFixedSize(kWidth, kHeight);
    const QRect screen = ZGlobal::getScreenR();
    move(screen.x() + (screen.width() - kWidth) / 2, screen.y() + (screen.height() - kHeight) / 2);
    setFocusPolicy(Qt::StrongFocus);
    setFocus();
    choose(Hour);
}

QTime ZTimePickerDialog::getTime() const
{
    // The picker does not offer what its accuracy hides.
    return m_accuracy == 0 ? QTime(m_time.hour(), m_time.minute())
                           : QTime(m_time.hour(), m_time.minute(), m_time.second());
}

void ZTimePickerDialog::showTime()
{
    const int h = m_time.hour();
    if (m_value[Hour])
        m_value[Hour]->setText(m_format == 1 ? QString::number(h % 12 == 0 ? 12 : h % 12)
                                             : QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0')));
    if (m_value[Minute])
        m_value[Minute]->setText(QStringLiteral("%1").arg(m_time.minute(), 2, 10, QLatin1Char('0')));
    if (m_value[Second])
        m_value[Second]->setText(QStringLiteral("%1").arg(m_time.second(), 2, 10, QLatin1Char('0')));
    if (m_value[AmPm])
        m_value[AmPm]->setText(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    for (int field = Hour; field < FieldCount; ++field) {
        if (!m_value[field])
            continue;
        QPalette p = m_value[field]->palette();
        const bool on = field == m_field;
        p.setColor(QPalette::Window, on ? palette().color(QPalette::Highlight) : palette().color(QPalette::Window));
        p.setColor(QPalette::WindowText,
                   on ? palette().color(QPalette::HighlightedText) : palette().color(QPalette::WindowText));
        m_value[field]->setPalette(p);
    }
}

void ZTimePickerDialog::choose(int field)
{
    if (field < Hour || field >= FieldCount || !m_value[field])
        return;
    m_field = field;
    m_typed = -1;
    showTime();
}

void ZTimePickerDialog::step(int field, int delta)
{
    if (field < Hour || field >= FieldCount || !m_value[field])
        return;
    m_field = field;
    m_typed = -1;
    const int h = m_time.hour(), m = m_time.minute(), s = m_time.second();
    // A field turns over on its own: stepping the minutes past 59 leaves the hour alone.
    switch (field) {
    case Hour: m_time = QTime((h + delta + 24) % 24, m, s); break;
    case Minute: m_time = QTime(h, (m + delta + 60) % 60, s); break;
    case Second: m_time = QTime(h, m, (s + delta + 60) % 60); break;
    case AmPm: m_time = QTime((h + 12) % 24, m, s); break;
    default: break;
    }
    showTime();
}

void ZTimePickerDialog::typeDigit(int digit)
{
    if (m_field == AmPm)
        return;
    const int h = m_time.hour(), m = m_time.minute(), s = m_time.second();
    const int value = m_typed < 0 ? digit : m_typed * 10 + digit;
    const int limit = m_field == Hour ? (m_format == 1 ? 12 : 23) : 59;
    if (value > limit) {
        // Not a value of the field: start it again with this digit.
        m_typed = -1;
        typeDigit(digit);
        return;
    }
    int hour = h;
    if (m_field == Hour)
        hour = m_format == 1 ? (value % 12) + (h >= 12 ? 12 : 0) : value;
    if (m_field == Hour && !(m_format == 1 && value == 0))
        m_time = QTime(hour, m, s);
    else if (m_field == Minute)
        m_time = QTime(h, value, s);
    else if (m_field == Second)
        m_time = QTime(h, m, value);
    const bool full = m_typed >= 0 || value * 10 > limit;
    m_typed = full ? -1 : value;
    showTime();
    if (full) {
        // Two digits fill a field: the next one is chosen, as on the phone's keypad.
        for (int next = m_field + 1; next < FieldCount; ++next)
            if (m_value[next] && next != AmPm) {
                choose(next);
                break;
            }
    }
}

void ZTimePickerDialog::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Up: step(m_field, 1); return;
    case Qt::Key_Down: step(m_field, -1); return;
    case Qt::Key_Left:
    case Qt::Key_Backtab:
        for (int f = m_field - 1; f >= Hour; --f)
            if (m_value[f]) {
                choose(f);
                break;
            }
        return;
    case Qt::Key_Right:
    case Qt::Key_Tab:
        for (int f = m_field + 1; f < FieldCount; ++f)
            if (m_value[f]) {
                choose(f);
                break;
            }
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Yes:
    case Qt::Key_Context1:
        accept();
        return;
    case Qt::Key_Escape:
    case Qt::Key_Back:
    case Qt::Key_No:
    case Qt::Key_Context2:
        reject();
        return;
    default:
        break;
    }
    if (e->key() >= Qt::Key_0 && e->key() <= Qt::Key_9) {
        typeDigit(e->key() - Qt::Key_0);
        return;
    }
    ZBaseDialog::keyPressEvent(e);
}

bool ZTimePickerDialog::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() == QEvent::MouseButtonPress) {
        for (int field = Hour; field < FieldCount; ++field)
            if (watched == m_value[field]) {
                choose(field);
                return true;
            }
    }
    return ZBaseDialog::eventFilter(watched, e);
}

int ZTimePickerDialog::scriptedAnswer(const QTime &time)
{
    return kTimeAnswerBase + QTime(0, 0).secsTo(time);
}

int ZTimePickerDialog::exec()
{
    int r = ZBaseDialog::exec();
    if (r >= kTimeAnswerBase && r < kTimeAnswerBase + 86400) {
        m_time = QTime(0, 0).addSecs(r - kTimeAnswerBase);
        showTime();
        setResult(QDialog::Accepted);
        return QDialog::Accepted;
    }
    return r;
}

QString ZTimePickerDialog::describe() const
{
    return QStringLiteral("ZTimePickerDialog: ") + m_time.toString(QStringLiteral("hh:mm:ss"));
}
