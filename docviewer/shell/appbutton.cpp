/*
 * Draws the flat list buttons and turns Qt's plain button signals into ones that carry the
 * button's id. The style paints the focus marker from the rectangle the button computes, and the
 * button switches its text colour as focus comes and goes so that the label stays readable on the
 * marker. The relays at the end forward signals and viewport resizes to their target and do
 * nothing when it is null.
 */
#include "appbutton.h"
#include "applistview.h"
#include "exploredlg.h"
#include "histbookdlg.h"

#include <QFocusEvent>
#include <QPainter>
#include <QStyleOption>

namespace {
class SelectedButtonStyle : public AppButtonStyle {
protected:
    bool leftAligned() const override { return true; }
};
} // namespace

AppButtonStyle *AppButtonStyle::normal()
{
    static AppButtonStyle *style = new AppButtonStyle; // lives as long as the program
    return style;
}

AppButtonStyle *AppButtonStyle::selected()
{
    static AppButtonStyle *style = new SelectedButtonStyle;
    return style;
}

void AppButtonStyle::drawPrimitive(PrimitiveElement pe, const QStyleOption *opt, QPainter *p, const QWidget *w) const
{
    switch (pe) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
    case PE_FrameButtonBevel:
    case PE_FrameDefaultButton:
        return; /* flat: no bevel, no frame */
    case PE_FrameFocusRect: {
        auto *b = qobject_cast<const AppButton *>(w);
        if (b && b->hasFocus())
            p->fillRect(b->focusRect(), opt->palette.color(QPalette::Active, QPalette::Highlight));
        return;
    }
    default: QWindowsStyle::drawPrimitive(pe, opt, p, w);
    }
}

void AppButtonStyle::drawControl(ControlElement ce, const QStyleOption *opt, QPainter *p, const QWidget *w) const
{
    auto *b = qobject_cast<const AppButton *>(w);
    if (ce == CE_PushButtonBevel)
        return;
    // The marker and the label are drawn here rather than by the base style, so the marker must
    // come first or it would paint over the text.
    if (ce == CE_PushButton && b) {
        // The marker goes under the label, as its background.
        if (b->hasFocus())
            drawPrimitive(PE_FrameFocusRect, opt, p, w);
        drawControl(CE_PushButtonLabel, opt, p, w);
        return;
    }
    // Only a button without an icon is set left; one with an icon falls through to the base style.
    if (ce == CE_PushButtonLabel && leftAligned()) {
        const auto *bo = qstyleoption_cast<const QStyleOptionButton *>(opt);
        if (bo && bo->icon.isNull()) {
            drawItemText(p, bo->rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, bo->palette,
                         bo->state & State_Enabled, bo->text, QPalette::ButtonText);
            return;
        }
    }
    QWindowsStyle::drawControl(ce, opt, p, w);
}

int AppButtonStyle::pixelMetric(PixelMetric m, const QStyleOption *opt, const QWidget *w) const
{
    switch (m) {
    case PM_ButtonMargin:
    case PM_DefaultFrameWidth:
    case PM_ButtonDefaultIndicator:
        return 0;
    default: return QWindowsStyle::pixelMetric(m, opt, w);
    }
}

AppButton::AppButton(QWidget *parent, int id, const QFont *font, bool escapeAmpersands, const char *name)
    : QPushButton(parent), m_id(id), m_escape(escapeAmpersands)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    if (font)
        setFont(*font);
    // QWidget::setStyle takes no ownership, which is what lets all buttons share one style
    // instance.
    setStyle(AppButtonStyle::normal());
    setFlat(true);
    connect(this, &QPushButton::clicked, this, &AppButton::butClick);
    connect(this, &QPushButton::pressed, this, &AppButton::butPressed);
    connect(this, &QPushButton::released, this, &AppButton::butReleased);
}

void AppButton::butClick() { emit clicked(m_id); }
void AppButton::butPressed() { emit pressed(m_id); }
void AppButton::butReleased() { emit released(m_id); }

void AppButton::setSelected(bool on)
{
    m_selected = on;
    setStyle(on ? AppButtonStyle::selected() : AppButtonStyle::normal());
}

void AppButton::setText(const QString &text)
{
    // "A & B" is stored as "A && B", so text() returns the doubled form. QPushButton::setText is
    // not virtual: a call through a base pointer skips this escaping.
    QString t = text;
    if (m_escape)
        t.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QPushButton::setText(t);
}

QRect AppButton::focusRect() const
{
    // With inset 4, a 100 by 20 button gives x 4, y 4, 92 by 16: the marker reaches the bottom
    // edge. Full-width focus drops only the side insets, giving x 0 and width 100.
    const int side = m_fullWidthFocus ? 0 : m_focusInset;
    return QRect(side, m_focusInset, qMax(0, width() - 2 * side), qMax(0, height() - m_focusInset));
}

void AppButton::focusInEvent(QFocusEvent *e)
{
    // The label takes the background colour while the highlight lies beneath it. focusOutEvent
    // sets ButtonText back from the Text role, not from a saved value, so a custom ButtonText does
    // not outlast a focus change.
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, p.color(QPalette::Active, QPalette::Base));
    setPalette(p);
    QPushButton::focusInEvent(e);
}

void AppButton::focusOutEvent(QFocusEvent *e)
{
    QPalette p = palette();
    p.setColor(QPalette::ButtonText, p.color(QPalette::Active, QPalette::Text));
    setPalette(p);
    QPushButton::focusOutEvent(e);
}

void ListViewRelay::relayEntryClicked(int index)
{
    if (m_target)
        m_target->entryClicked(index, this);
}

bool ListViewRelay::eventFilter(QObject *o, QEvent *e)
{
    // The event is only observed: the base filter returns false, so the viewport still handles its
    // own resize.
    if (m_target && e->type() == QEvent::Resize)
        m_target->fitPanels();
    return QObject::eventFilter(o, e);
}

void ListViewRelay::relayEntryPressed(int index)
{
    if (m_target)
        m_target->entryPressed(index, this);
}

void ExploreRelay::relayToggleIconView()
{
    if (m_target)
        m_target->toggleIconView(this);
}

void HistBookRelay::relayRenameDone(bool accepted)
{
    if (m_target)
        m_target->renameDone(accepted, this);
}
