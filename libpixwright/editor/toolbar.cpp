#include "toolbar.h"

#include "adapter.h"
#include "controller.h"
#include "menumodel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString text(const char *resourceId, const char *english)
{
    return editorText("BZ_ImageEditor_ToolbarManager", resourceId, english);
}

// The tools' pictures are not drawn yet: a button shows a short text named after its picture.
struct Picture {
    const char *name, *label;
};
const Picture kPictures[] = {
    {"Brunzel_FullScreenView", "Full"}, {"Brunzel_Crop", "Crop"}, {"Brunzel_AutoEnhance", "Draw"},
    {"Dialog_CW_90", "R+90"},           {"Dialog_CCW_90", "R-90"}, {"Dialog_Hor", "FlipH"},
    {"Dialog_Ver", "FlipV"},
};

const char *labelOf(const char *picture)
{
    for (const Picture &p : kPictures)
        if (!qstrcmp(p.name, picture))
            return p.label;
    return picture;
}

const char *const kZoomItems[5] = {"25%", "50%", "100%", "150%", "200%"};

} // namespace

BZ_ImageEditor_Toolbar::BZ_ImageEditor_Toolbar(QWidget *parent) : QWidget(parent)
{
    resize(parent ? parent->size() : QSize(240, 34));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_row = nullptr;
    newToolRow();
}

void BZ_ImageEditor_Toolbar::addToolWidget(QWidget *w) { m_row->addWidget(w, 0); }

void BZ_ImageEditor_Toolbar::newToolRow()
{
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_rows->addLayout(m_row);
}

void BZ_ImageEditor_Toolbar::addToolSpacing(int pixels) { m_row->addSpacing(pixels); }

using M = BZ_ImageEditor_ToolbarManager;

M::BZ_ImageEditor_ToolbarManager(BZ_ImageEditor_Controller *controller, QWidget *titleBar, QWidget *container)
    : QObject(nullptr), m_controller(controller), m_container(container), m_titleBar(titleBar)
{
    resetRow();
    connect(controller, &BZ_ImageEditor_Controller::sigExitState, this, &M::slotExitState);
    connect(controller, &BZ_ImageEditor_Controller::sigZoomChanged, this, &M::slotZoomChanged);
    connect(controller, &BZ_ImageEditor_Controller::sigCropRectChanged, this, &M::slotCropRectChanged);
}

M::~BZ_ImageEditor_ToolbarManager() { delete m_row; }

void M::resetRow()
{
    m_row = nullptr;
    m_cropW = m_cropH = m_sliderCaption = m_sliderValue = nullptr;
    m_slider = nullptr;
    m_zoom = nullptr;
}

int M::heightOfState(int state)
{
    switch (state) {
    case 4: case 5: return 59;
    case 6: return 0;
    case 10: return 47;
    case 11: return 86;
    default: return 34;
    }
}

int M::command(int c, int value) { return m_controller->dispatchCommand(c, &value); }

QWidget *M::iconButton(const char *picture, const char *name, void (M::*slot)())
{
    auto *b = new QToolButton(m_row);
    b->setText(QString::fromLatin1(labelOf(picture)));
    b->setObjectName(QString::fromLatin1(name ? name : picture));
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(44, 30);
    connect(b, &QToolButton::clicked, this, slot);
    b->show();
    return b;
}

QLabel *M::label(const QString &t, int w, int h)
{
    auto *l = new QLabel(t, m_row);
    if (w > 0)
        l->setFixedSize(w, h);
    return l;
}

QWidget *M::zoomBox()
{
    m_zoom = new QComboBox(m_row);
    m_zoom->setObjectName(QStringLiteral("zoom percent combobox"));
    m_zoom->setFocusPolicy(Qt::NoFocus);
    m_zoom->setFixedSize(86, 24);
    for (const char *item : kZoomItems)
        m_zoom->addItem(QString::fromLatin1(item));
    m_zoom->addItem(text("TXT_RID_WIDGET_CHOICELIST_FIT", "Fit"));
    slotZoomChanged(m_controller->adapter()->getZoom(false));
    connect(m_zoom, QOverload<int>::of(&QComboBox::activated), this, &M::slotZoomSelected);
    return m_zoom;
}

void M::slotEnterState(int state)
{
    m_state = state;
    // A state entered again without leaving it first gets one fresh row.
    if (m_row)
        slotExitState(m_state);
    const int height = heightOfState(state);
    if (height != m_height)
        emit sigToolbarHeightChanged(height);
    m_row = new BZ_ImageEditor_Toolbar(state == 6 ? m_titleBar : m_container);
    switch (state) {
    case 1:
        m_row->addToolWidget(label(text("TXT_RID_LABEL_WIDTH_COLON", "Width:")));
        m_row->addToolWidget(m_cropW = label(QString()));
        m_row->addToolWidget(label(text("TXT_RID_LABEL_HIGHT_COLON", "Height:")));
        m_row->addToolWidget(m_cropH = label(QString()));
        break;
    case 2:
        m_row->addToolWidget(iconButton("Dialog_CW_90", nullptr, &M::slot90CWButtonClicked));
        m_row->addToolWidget(iconButton("Dialog_CCW_90", nullptr, &M::slot90CCWButtonClicked));
        m_row->addToolWidget(iconButton("Dialog_Hor", nullptr, &M::slotFLIPHButtonClicked));
        m_row->addToolWidget(iconButton("Dialog_Ver", nullptr, &M::slotFLIPVButtonClicked));
        break;
    case 4: case 5: {
        const QString caption = state == 4 ? filterSliderLabel(m_controller->filterKind)
                                           : adjustSliderLabel(m_controller->adjustKind);
        m_row->addToolWidget(m_sliderCaption = label(caption + QLatin1Char(':'), -1));
        // Without the engine's effect ranges the slider spans 0-100 from the middle.
        m_row->addToolWidget(m_sliderValue = label(QStringLiteral("50"), -1));
        m_row->newToolRow();
        m_slider = new QSlider(Qt::Horizontal, m_row);
        m_slider->setObjectName(QStringLiteral("slider"));
        m_slider->setRange(0, 100);
        m_slider->setValue(50);
        m_row->addToolWidget(m_slider);
        connect(m_slider, &QSlider::valueChanged, this, &M::slotSliderChanged);
        command(BZ_ImageEditor_Controller::CmdSlider, m_slider->value());
        m_slider->show();
        break;
    }
    case 7: case 8:
        m_row->addToolSpacing(145);
        m_row->addToolWidget(zoomBox());
        break;
    case 0: default:
        m_row->addToolWidget(iconButton("Brunzel_FullScreenView", nullptr, &M::slotFullscreenButtonClicked));
        m_row->addToolWidget(iconButton("Brunzel_Crop", "cropButton", &M::slotCropButtonClicked));
        m_row->addToolWidget(iconButton("Brunzel_AutoEnhance", "drawingButton", &M::slotDrawingButtonClicked));
        m_row->addToolWidget(zoomBox());
        break;
    }
    m_height = height;
    // The container takes its new height only when its layout next runs: the row is sized now.
    if (state != 6)
        m_row->resize(m_container->width(), height);
    m_row->show();
}

void M::slotExitState(int)
{
    delete m_row;
    resetRow();
}

void M::slotFileReadOnly(bool editable)
{
    if (!m_row)
        return;
    for (const char *name : {"cropButton", "drawingButton"})
        if (QWidget *w = m_row->findChild<QWidget *>(QString::fromLatin1(name)))
            w->setEnabled(editable);
}

void M::slotKeyPressed(QKeyEvent *e)
{
    if (!e || !m_row || (m_state != 4 && m_state != 5))
        return;
    QSlider *s = m_row->findChild<QSlider *>(QStringLiteral("slider"));
    if (!s)
        return;
    if (e->key() == Qt::Key_Left)
        s->setValue(qBound(0, s->value() - 1, s->maximum()));
    else if (e->key() == Qt::Key_Right)
        s->setValue(qBound(0, s->value() + 1, s->maximum()));
}

void M::slotFullscreenButtonClicked() { emit sigClicked(EvFullScreen, 0); }
void M::slotCropButtonClicked() { emit sigClicked(EvCrop, 0); }
void M::slotDrawingButtonClicked() { m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw); }

void M::slotZoomSelected(int item)
{
    if (!m_zoom)
        return;
    const QString t = m_zoom->itemText(item);
    int zoom = 0;
    if (t != text("TXT_RID_WIDGET_CHOICELIST_FIT", "Fit") && t.contains(QLatin1Char('%')))
        zoom = t.left(t.indexOf(QLatin1Char('%'))).toInt();
    emit sigClicked(EvZoom, zoom);
    m_controller->adapter()->setZoom(zoom, true);
}

void M::slotZoomChanged(int zoom)
{
    if (!m_zoom)
        return;
    int item = 5;
    for (int i = 0; i < 5 && zoom; ++i)
        if (QString::number(zoom) + QLatin1Char('%') == QLatin1String(kZoomItems[i])) {
            item = i;
            break;
        }
    if (m_zoom->currentIndex() != item)
        m_zoom->setCurrentIndex(item);
}

void M::slotCropRectChanged(int w, int h)
{
    if (!m_cropW || !m_cropH)
        return;
    const auto put = [](QLabel *l, int v) {
        if (l->text().toInt() != v || (v == 0 && !l->text().isEmpty()))
            l->setText(v ? QString::number(v) : QString());
    };
    put(m_cropW, w);
    put(m_cropH, h);
}

void M::slotSliderChanged(int v)
{
    if (m_sliderValue)
        m_sliderValue->setText(QString::number(v));
    command(BZ_ImageEditor_Controller::CmdSlider, v);
    QApplication::processEvents();
}

void M::slot90CWButtonClicked() { command(BZ_ImageEditor_Controller::CmdRotate, 90); }
void M::slot90CCWButtonClicked() { command(BZ_ImageEditor_Controller::CmdRotate, -90); }
void M::slotFLIPHButtonClicked() { command(BZ_ImageEditor_Controller::CmdMirror, 0); }
void M::slotFLIPVButtonClicked() { command(BZ_ImageEditor_Controller::CmdMirror, 1); }
