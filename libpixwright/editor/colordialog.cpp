/*
 * Lets the user mix a colour on three sliders and hands the result back as a plain value. The
 * constructor lays out the dialog and seeds the sliders from the given colour; from then on
 * m_colour is the one shared state. A slider slot replaces one channel of it and calls
 * paintSwatch, so the sample follows the drag. pickColour runs the dialog modally and chooses
 * between the mixed and the given colour by how it was closed.
 */
#include "colordialog.h"

#include "menumodel.h"
#include "utilskin.h"
#include "utilslider.h"
#include "zglobal.h"
#include "zpushbutton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QVBoxLayout>

namespace {
QString text(const char *resourceId, const char *english)
{
    return editorText("BZ_ImageEditor_AdjustColorDlg", resourceId, english);
}
} // namespace

using D = BZ_ImageEditor_AdjustColorDlg;

D::BZ_ImageEditor_AdjustColorDlg(const QColor &colour, QWidget *parent) : UTIL_Dialog(0, true, parent), m_colour(colour)
{
    setDlgTitle(text("TXT_RID_DTITLE_COLOR", "Color"));
    auto *content = new QWidget;
    auto *lay = new QVBoxLayout(content);
    lay->setContentsMargins(5, 5, 5, 5);
    lay->setSpacing(5);
    m_swatch = new QLabel(content);
    m_swatch->setObjectName(QStringLiteral("swatch"));
    m_swatch->setFixedSize(70, 70);
    lay->addWidget(m_swatch, 0, Qt::AlignHCenter);
    // Each row carries its slot as a member pointer, so one loop can tie a slider to its own
    // channel.
    const struct {
        const char *name, *icon, *handle;
        int value;
        void (D::*slot)(int);
    } rows[] = {{"redSlider", "Brunzel_Adjusting_Red", "Brunzel_Color_Picker_Red_S_Dot", colour.red(), &D::slotRSliderMoved},
                {"greenSlider", "Brunzel_Adjusting_Green", "Brunzel_Color_Picker_Green_S_Dot", colour.green(),
                 &D::slotGSliderMoved},
                {"blueSlider", "Brunzel_Adjusting_Blue", "Brunzel_Color_Picker_Blue_S_Dot", colour.blue(),
                 &D::slotBSliderMoved}};
    for (const auto &r : rows) {
        auto *row = new QHBoxLayout;
        row->setSpacing(2);
        auto *icon = new QLabel(content);
        icon->setPixmap(UTIL_Skin::get(QString::fromLatin1(r.icon)));
        row->addWidget(icon, 0, Qt::AlignLeft);
        auto *s = new UTIL_Slider(QString::fromLatin1(r.handle), QString(), QStringLiteral("Brunzel_Color_Picker_S_Slot"),
                                  QString(), Qt::Horizontal, -1, -1, content);
        s->setObjectName(QString::fromLatin1(r.name));
        s->setRange(0, 255);
        s->setValue(r.value);
        // QSlider sends sliderMoved only while the handle is held down, so a value set from code
        // does not reach the slots; the first swatch therefore needs the paintSwatch call at the
        // constructor's end.
        connect(s, &QSlider::sliderMoved, this, r.slot);
        row->addWidget(s, 1);
        lay->addLayout(row);
    }
    lay->addStretch(1);
    setDlgContent(content);
    // The dialog covers the screen; its two keys stand on the dialog key places along its foot.
    setGeometry(ZGlobal::getScreenR());
    auto *cancel = new UTIL_PushButton(QString(), text("TXT_RID_D2BUTTON_CANCEL", "Cancel"), this, 0, -1, -1);
    auto *ok = new UTIL_PushButton(QString(), text("TXT_RID_D2BUTTON_OK", "OK"), this, 0, -1, -1);
    cancel->setObjectName(QStringLiteral("cancelKey"));
    ok->setObjectName(QStringLiteral("okKey"));
    // The key places are screen coordinates turned into the dialog's own, so the dialog's geometry
    // must be set before this.
    cancel->setGeometry(ZGlobal::mapFromGlobalR(this, ZGlobal::getDlgA2a_2R()));
    ok->setGeometry(ZGlobal::mapFromGlobalR(this, ZGlobal::getDlgA2a_1R()));
    cancel->setFlags(9);
    ok->setFlags(10);
    connect(ok, &QAbstractButton::clicked, this, &QDialog::accept);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    paintSwatch();
}

void D::slotRSliderMoved(int v)
{
    // Red moved to 200 on (10, 20, 30) gives (200, 20, 30); without an alpha argument setRgb makes
    // the colour opaque.
    m_colour.setRgb(v, m_colour.green(), m_colour.blue());
    paintSwatch();
}

void D::slotGSliderMoved(int v)
{
    m_colour.setRgb(m_colour.red(), v, m_colour.blue());
    paintSwatch();
}

void D::slotBSliderMoved(int v)
{
    m_colour.setRgb(m_colour.red(), m_colour.green(), v);
    paintSwatch();
}

void D::paintSwatch()
{
    QPixmap p(m_swatch->size());
    p.fill(m_colour);
    m_swatch->setPixmap(p);
}

QColor D::pickColour(const QColor &colour, QWidget *parent)
{
    D dlg(colour, parent);
    // exec() returns once the dialog is closed, and colour() is copied out before dlg is
    // destroyed.
    return dlg.exec() == QDialog::Accepted ? dlg.colour() : colour;
}
