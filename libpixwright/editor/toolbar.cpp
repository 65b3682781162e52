/*
 * Builds one row of tools per editing state and turns what the user does there into work for
 * others. Entering a state deletes the previous row, makes the new one and fills it by a switch on
 * the state; leaving deletes it and nulls the pointers to its widgets, which slots test before
 * using them. Edits go to the controller as commands, zoom and drawing settings go to the engine
 * adapter, and the viewer hears through sigClicked. Tool, option, colour and channel are members
 * that start afresh with each row. The colour row also needs a flag that keeps its own button
 * changes from being taken for the user's.
 */
#include "toolbar.h"

#include "adapter.h"
#include "controller.h"
#include "colordialog.h"
#include "menumodel.h"
#include "qpopupmenu.h"
#include "util_iconbutton.h"
#include "utilskin.h"
#include "utilslider.h"
#include "zcamera.h"
#include "zpushbutton.h"
#include "zmessagebox.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

QString text(const char *resourceId, const char *english)
{
    return editorText("BZ_ImageEditor_ToolbarManager", resourceId, english);
}

// Indexed by the item of the text size box, so the order must stay small, medium, large as
// slotEnterState adds them.
const int kTextSizes[3] = {15, 18, 21};
const char *const kChannelPictures[3] = {"Brunzel_Adjusting_Red", "Brunzel_Adjusting_Green", "Brunzel_Adjusting_Blue"};
const char *const kChannelNames[3] = {"redButton", "greenButton", "blueButton"};
const char *const kHandlePictures[3] = {"Brunzel_Color_Picker_Red_S_Dot", "Brunzel_Color_Picker_Green_S_Dot",
                                        "Brunzel_Color_Picker_Blue_S_Dot"};
// slotKeyPressed finds the chosen channel's slider by these object names, so index 0, 1, 2 must
// stay red, green, blue as in the other channel tables.
const char *const kSliderNames[3] = {"colorRSlider", "colorGSlider", "colorBSlider"};
// Painted on the colour button while the chosen tool takes no colour; m_colour itself is left
// alone.
const QColor kGrey(122, 122, 122);

// A skin picture by its name; none for a missing name.
QPixmap skin(const char *name) { return name ? UTIL_Skin::get(QString::fromLatin1(name)) : QPixmap(); }

// The chosen tool's or option's picture shown over a menu button, at rest and held down alike.
void showOver(UTIL_PushButton *b, const char *picture) { b->setOverlays(skin(picture), skin(picture)); }

// A position here is also the item's index in the zoom box. zoomBox appends Fit after these five,
// which makes it item 5, the number slotZoomChanged relies on.
const char *const kZoomItems[5] = {"25%", "50%", "100%", "150%", "200%"};

} // namespace

// Takes the parent's size at once, or 240 by 34 without one, and opens a first line so that
// widgets can be added straight away.
BZ_ImageEditor_Toolbar::BZ_ImageEditor_Toolbar(QWidget *parent) : QWidget(parent)
{
    resize(parent ? parent->size() : QSize(240, 34));
    m_rows = new QVBoxLayout(this);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    m_row = nullptr;
    newToolRow();
}

// Widgets go to the line opened last; earlier lines can no longer be reached once newToolRow has
// run.
void BZ_ImageEditor_Toolbar::addToolWidget(QWidget *w) { m_row->addWidget(w, 0); }

void BZ_ImageEditor_Toolbar::newToolRow()
{
    // Made without a parent because addLayout below hands it to m_rows, which then owns it.
    m_row = new QHBoxLayout;
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_rows->addLayout(m_row);
}

void BZ_ImageEditor_Toolbar::addToolSpacing(int pixels) { m_row->addSpacing(pixels); }

using M = BZ_ImageEditor_ToolbarManager;

// The title bar is watched for resizes, since the border row lies on it without a layout to
// stretch it. The controller's signals may arrive in any state, so the slots connected here check
// that their widgets exist.
M::BZ_ImageEditor_ToolbarManager(BZ_ImageEditor_Controller *controller, QWidget *titleBar, QWidget *container)
    : QObject(nullptr), m_controller(controller), m_container(container), m_titleBar(titleBar)
{
    resetRow();
    if (m_titleBar)
        m_titleBar->installEventFilter(this);
    connect(controller, &BZ_ImageEditor_Controller::sigExitState, this, &M::slotExitState);
    connect(controller, &BZ_ImageEditor_Controller::sigZoomChanged, this, &M::slotZoomChanged);
    connect(controller, &BZ_ImageEditor_Controller::sigCropRectChanged, this, &M::slotCropRectChanged);
}

M::~BZ_ImageEditor_ToolbarManager() { delete m_row; }

// Forgets the row without deleting it, so the caller deletes first. The widgets pointed to are
// children of the row and die with it; a pointer left set here would dangle.
void M::resetRow()
{
    m_row = nullptr;
    m_cropW = m_cropH = m_sliderCaption = m_sliderValue = nullptr;
    m_slider = nullptr;
    m_zoom = m_textSize = nullptr;
    m_colourButton = nullptr;
    m_toolButton = m_optionButton = nullptr;
    m_toolMenu = m_optionMenu = nullptr;
    m_redEyeDelete = nullptr;
    for (int i = 0; i < 3; ++i) {
        m_channelButtons[i] = nullptr;
        m_colourSliders[i] = nullptr;
        // No step of the fallback 0-100 range is -1, so the first slider report of a fresh colour
        // row differs from this and is sent.
        m_sentGains[i] = -1;
    }
    // Tool 3 with option 0 is also what slotEnterState shows on the two menu buttons of the
    // drawing row; change them together.
    m_tool = 3;
    m_option = 0;
    m_colour = QColor(255, 0, 0);
    // Channels run from 0 to 2, so 3 means that none is selected yet.
    m_channel = 3;
    // m_cameraBusy is not the row's: the camera dialog outlives a change of state made while it is
    // open, and only its own end may allow the next one.
}

// Filters and adjustments stack two lines and the colour row three, hence the larger values. State
// 6 takes no height because its row lies in the title bar.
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

// Passes the address of its own parameter, so the pointer is good only until dispatchCommand
// returns.
int M::command(int c, int value) { return m_controller->dispatchCommand(c, &value); }

// The pressed picture is the same name with "_A" added, as in "Dialog_CW_90" and "Dialog_CW_90_A".
// A null name makes the picture name the object name. The button refuses focus so that a click
// does not take the keys away from the picture view.
QWidget *M::iconButton(const char *picture, const char *name, void (M::*slot)())
{
    const QString first = QString::fromLatin1(picture);
    auto *b = new UTIL_IconButton(UTIL_Skin::get(first), UTIL_Skin::get(first + QLatin1String("_A")), m_row);
    b->setObjectName(name ? QString::fromLatin1(name) : first);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(UTIL_Skin::sizeOf(first));
    connect(b, &QAbstractButton::clicked, this, slot);
    b->show();
    return b;
}

// A width of zero or less leaves the label at its natural size, which the slider captions and
// values need because their text varies.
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
    // Shows the engine's present zoom at once. It has to follow the assignment of m_zoom, since
    // the slot returns early while that is null.
    slotZoomChanged(m_controller->adapter()->getZoom(false));
    // QComboBox emits activated for a user's choice and not for setCurrentIndex, so a zoom
    // reported by the controller updates the box without being sent back to the engine.
    connect(m_zoom, QOverload<int>::of(&QComboBox::activated), this, &M::slotZoomSelected);
    return m_zoom;
}

// Runs in a fixed order: old row deleted, height announced, new row made and filled, then sized
// and shown. Tool, option and colour fall back to their defaults on the way, so choices made in
// one state do not carry over to the next.
void M::slotEnterState(int state)
{
    m_channelUpdate = false;
    m_channel = 3;
    m_state = state;
    // A state entered again without leaving it first gets one fresh row.
    if (m_row)
        slotExitState(m_state);
    // m_height is updated only after the row is built, so a receiver of the signal must use the
    // height passed with it: toolbarHeight() still gives the old one.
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
        m_slider = new UTIL_Slider(QStringLiteral("Brunzel_Color_Picker_Red_S_Dot"),
                                   QStringLiteral("Brunzel_Color_Picker_Red_S_Do_Dt"),
                                   QStringLiteral("Brunzel_Color_Picker_S_Slot"),
                                   QStringLiteral("Brunzel_Color_Picker_S_Slot_D"), Qt::Horizontal, -1, -1, m_row);
        m_slider->setObjectName(QStringLiteral("slider"));
        // Range and start value are set before valueChanged is connected, so setting up the slider
        // sends no command.
        takeSteps(m_slider, sliderParameter(state));
        m_row->addToolWidget(m_sliderValue = label(QString::number(m_slider->value()), -1));
        // Caption and value stay on the first line; the slider gets the second, which is why these
        // states are 59 high.
        m_row->newToolRow();
        m_row->addToolWidget(m_slider);
        connect(m_slider, &QSlider::valueChanged, this, &M::slotSliderChanged);
        // Applies the effect at its starting step, so that the picture agrees with the slider
        // before the user has touched it.
        command(BZ_ImageEditor_Controller::CmdSlider, m_slider->value());
        m_slider->show();
        break;
    }
    case 7: case 8:
        m_row->addToolSpacing(145);
        m_row->addToolWidget(zoomBox());
        break;
    case 3:
        m_row->addToolWidget(m_toolButton = pictureButton(&m_toolMenu, &M::slotToolMenuSelect));
        m_toolButton->setObjectName(QStringLiteral("toolButton"));
        // The menu ids are the tool numbers themselves, and activated() hands them unchanged to
        // slotToolMenuSelect.
        for (int t = 0; t < 6; ++t)
            m_toolMenu->insertItem(skin(toolSkinName(t)), t);
        showOver(m_toolButton, toolSkinName(3));
        m_row->addToolWidget(m_optionButton = pictureButton(&m_optionMenu, &M::slotOptionMenuSelect));
        m_optionButton->setObjectName(QStringLiteral("optionButton"));
        for (int o = 0; o < 3; ++o)
            m_optionMenu->insertItem(skin(toolOptionSkinName(3, o)), o);
        showOver(m_optionButton, toolOptionSkinName(3, 0));
        // Puts the viewer and the engine on the default tool that the buttons already show. It
        // reads m_colour and not the colour button, which does not exist yet.
        sendDrawingSettings();
        m_row->addToolWidget(colourButton());
        m_row->addToolSpacing(30);
        m_row->addToolWidget(zoomBox());
        break;
    case 6: {
        m_row->addToolWidget(iconButton("Brunzel_LeftArrow", nullptr, &M::slotLeftButtonClicked));
        m_row->addToolWidget(label(QStringLiteral("   ") + stateText(6, 1), 154, 24));
        m_row->addToolWidget(iconButton("Brunzel_RightArrow", nullptr, &M::slotRightButtonClicked));
        break;
    }
    case 9: {
        m_textSize = new QComboBox(m_row);
        m_textSize->setObjectName(QStringLiteral("read-only combobox"));
        m_textSize->setFixedSize(90, 24);
        m_textSize->setFocusPolicy(Qt::NoFocus);
        m_textSize->addItem(text("TXT_RID_WIDGET_CHOICELIST_SMALL", "Small"));
        m_textSize->addItem(text("TXT_RID_WIDGET_CHOICELIST_MEDIUM", "Medium"));
        m_textSize->addItem(text("TXT_RID_WIDGET_CHOICELIST_LARGE", "Large"));
        m_textSize->setCurrentIndex(0);
        connect(m_textSize, QOverload<int>::of(&QComboBox::activated), this, &M::slotSizeButtonSelected);
        m_row->addToolWidget(m_textSize);
        m_row->addToolWidget(colourButton());
        m_row->addToolWidget(zoomBox());
        break;
    }
    case 10: {
        QLabel *help = label(text("TXT_RID_LABEL_CLICK_HOLD_AND_DRAG_TO_ADD_NEW_REDEYE_AREA",
                                  "Click, hold and drag to add new redeye area."), 193, 35);
        help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        help->setWordWrap(true);
        m_row->addToolWidget(help);
        m_row->addToolWidget(m_redEyeDelete = iconButton("Brunzel_DeRedeye_Delete", nullptr, &M::slotRedeyeButtonClicked));
        break;
    }
    case 11: buildColourRows(); break;
    case 0: default:
        m_row->addToolWidget(iconButton("Brunzel_FullScreenView", nullptr, &M::slotFullscreenButtonClicked));
        QWidget *camera = iconButton("Brunzel_ImportCamera", "cameraButton", &M::slotCameraButtonClicked);
        // A picture being inserted into another program's message cannot be swapped for a new shot.
        camera->setEnabled(!m_controller->insertMode);
        m_row->addToolWidget(camera);
        m_row->addToolWidget(iconButton("Brunzel_Crop", "cropButton", &M::slotCropButtonClicked));
        m_row->addToolWidget(iconButton("Brunzel_AutoEnhance", "drawingButton", &M::slotDrawingButtonClicked));
        m_row->addToolWidget(zoomBox());
        break;
    }
    m_height = height;
    // The container takes its new height only when its layout next runs: the row is sized now.
    if (state != 6) {
        m_row->resize(m_container->width(), height);
    } else {
        // The border row stands in for the title: it covers the whole bar with the bar's background, so the
        // bar's own text (the same title, left-aligned) does not show through between the arrows.
        m_row->setAutoFillBackground(true);
        m_row->setGeometry(m_titleBar->rect());
    }
    m_row->show();
    // Sent once the row is complete, because the packed value is read from the size box. The
    // viewer thus starts with the small size and red.
    if (state == 9)
        sendTextSettings();
}

bool M::eventFilter(QObject *watched, QEvent *event)
{
    // The row in the title bar keeps covering the bar when the bar is resized.
    if (watched == m_titleBar && event->type() == QEvent::Resize && m_row && m_row->parentWidget() == m_titleBar)
        m_row->setGeometry(m_titleBar->rect());
    // The base class does not consume the event, so the title bar still handles its own resize.
    return QObject::eventFilter(watched, event);
}

// Takes the row's widgets with it whatever state is passed. With no row standing, deleting null
// does nothing and the reset merely repeats itself.
void M::slotExitState(int)
{
    delete m_row;
    resetRow();
}

// True enables the two buttons. They exist in the viewing row only; in other rows findChild
// returns null and nothing changes.
void M::slotFileReadOnly(bool editable)
{
    if (!m_row)
        return;
    for (const char *name : {"cropButton", "drawingButton"})
        if (QWidget *w = m_row->findChild<QWidget *>(QString::fromLatin1(name)))
            w->setEnabled(editable);
}

// The viewer forwards its keys in states 4, 5 and 11. Left and Right move a slider by one step
// through setValue, so the change takes the same valueChanged path as a drag and reaches the
// controller from there.
void M::slotKeyPressed(QKeyEvent *e)
{
    if (!e || !m_row)
        return;
    if (m_state == 11 && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
        // Down walks red, green, blue and round again; Up the other way.
        if (m_channel < 3)
            selectChannel((m_channel + (e->key() == Qt::Key_Down ? 1 : 2)) % 3, true, true);
        return;
    }
    QSlider *s = nullptr;
    if (m_state == 4 || m_state == 5)
        s = m_row->findChild<QSlider *>(QStringLiteral("slider"));
    else if (m_state == 11 && m_channel < 3)
        s = m_row->findChild<QSlider *>(QString::fromLatin1(kSliderNames[m_channel]));
    if (!s)
        return;
    if (e->key() == Qt::Key_Left)
        s->setValue(qBound(0, s->value() - 1, s->maximum()));
    else if (e->key() == Qt::Key_Right)
        s->setValue(qBound(0, s->value() + 1, s->maximum()));
}

void M::slotFullscreenButtonClicked() { emit sigClicked(EvFullScreen, 0); }
// Takes the way round by the viewer, whose slotToolbarEvent answers this event with the crop
// command; the drawing button dispatches its command directly.
void M::slotCropButtonClicked() { emit sigClicked(EvCrop, 0); }
void M::slotEnhanceButtonClicked() {}

void M::slotCameraButtonClicked()
{
    if (m_cameraBusy)
        return;
    // Blocks a second camera while the first is open: exec() keeps handling events, so the button
    // could be clicked again before it returns.
    m_cameraBusy = true;
    std::unique_ptr<ZCamera> camera(new ZCamera(1, -1, nullptr, "", false, false, QString()));
    if (camera->exec() == 1 && !camera->data().isEmpty()) {
        // The question comes before setCurrentFile replaces the picture, so a receiver connected
        // directly to the save signal still finds the edited one.
        if (m_controller->isModified()) {
            const int answer = ZMessageBox::information(
                nullptr, QPixmap(),
                text("TXT_RID_WIDGET_TEXTFIELD_SAVE_CHANGES_BEFORE_OPENING", "Save changes before opening?"),
                text("TXT_RID_D2BUTTON_SAVE", "Save"), text("TXT_RID_D2BUTTON_CANCEL", "Cancel"));
            if (answer == 0)
                emit sigSaveCurFile();
        }
        // A shot that cannot be opened leaves the picture shown as it was; nothing is reported.
        m_controller->setCurrentFile(camera->fileName(), true);
    }
    m_cameraBusy = false;
}
void M::slotDrawingButtonClicked() { m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdDraw); }

// Reads the percentage from the item's text, "150%" giving 150. Fit has no percent sign and stays
// 0, the value that stands for a fitted picture.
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
    // Starts from Fit, and that stays the answer both for zoom 0 and for a percentage missing from
    // the list. A zoom of 100 becomes "100%" and matches item 2, while 73 matches nothing and
    // shows Fit.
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
    // Writes a label only when its number changes, and shows zero as blank. An empty label reads
    // as 0, so a first width of 120 is written, a repeated 120 is skipped, and a later 0 clears
    // the text.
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
    // Lets the new number and picture be painted between two positions of a drag. Events handled
    // here may replace the row, so nothing of the row may be used after this call.
    QApplication::processEvents();
}

// Positive degrees turn clockwise, so the opposite button sends -90.
void M::slot90CWButtonClicked() { command(BZ_ImageEditor_Controller::CmdRotate, 90); }
void M::slot90CCWButtonClicked() { command(BZ_ImageEditor_Controller::CmdRotate, -90); }
void M::slotFLIPHButtonClicked() { command(BZ_ImageEditor_Controller::CmdMirror, 0); }
void M::slotFLIPVButtonClicked() { command(BZ_ImageEditor_Controller::CmdMirror, 1); }

// The effect whose range a slider takes: colour adjusting (12) in the colour mode, the filter
// in a filter mode, else contrast, brightness or sharpness (9-11).
int M::sliderParameter(int state) const
{
    if (state == 11)
        return 12;
    // An adjustKind of 4 marks a filter at work; 0, 1 and 2 become effects 9, 10 and 11.
    return m_controller->adjustKind == 4 ? m_controller->filterKind : m_controller->adjustKind + 9;
}

// The slider spans the effect's steps from 0 and starts at its default step; without an engine's
// answer it spans 0-100 from the middle.
void M::takeSteps(QSlider *slider, int parameter)
{
    int steps = 100, zero = 0, start = 50;
    // A result other than zero means the engine gave no answer, and a top not above the bottom
    // leaves nothing to slide over. Both discard whatever was filled in and restore all three
    // fallback values together.
    if (m_controller->adapter()->getEffectSteps(parameter, &steps, &zero, &start) || steps <= zero) {
        steps = 100;
        zero = 0;
        start = 50;
    }
    // The range must come first, because a slider cuts its value to the range it has: under Qt's
    // default of 0-99, a start of 120 would become 99.
    slider->setRange(zero, steps);
    slider->setValue(start);
}

// ---- drawing, text and colour rows ----

QToolButton *M::colourButton()
{
    m_colourButton = new QToolButton(m_row);
    m_colourButton->setObjectName(QStringLiteral("colourButton"));
    m_colourButton->setFixedSize(24, 22);
    m_colourButton->setAutoFillBackground(true);
    paintColourButton(m_colour);
    connect(m_colourButton, &QToolButton::clicked, this, &M::slotColorButtonClicked);
    return m_colourButton;
}

// The colour comes as an argument so that grey can be shown for a tool without colour while
// m_colour keeps the user's choice for the next tool.
void M::paintColourButton(const QColor &c)
{
    if (!m_colourButton)
        return;
    QPalette p = m_colourButton->palette();
    p.setColor(QPalette::Button, c);
    p.setColor(QPalette::Window, c);
    m_colourButton->setPalette(p);
}

// A tool or option button: the skin's menu-button pictures, and a menu of pictures that the
// button opens; the chosen id comes back through activated().
UTIL_PushButton *M::pictureButton(QPopupMenu **menu, void (M::*slot)(int))
{
    auto *b = new UTIL_PushButton(skin("Brunzel_Line_Tool_Button"), QPixmap(), skin("Brunzel_Line_Tool_Button_A"),
                                  QPixmap(), QPixmap(), QPixmap(), m_row, 0, -1, -1);
    *menu = new QPopupMenu(b);
    // The menu is a child of its button, so it goes when the row is deleted, and resetRow then
    // clears the caller's pointer to it.
    connect(*menu, &QPopupMenu::activated, this, slot);
    b->setPopup(*menu);
    b->show();
    return b;
}

// Translates the option number into the engine's value. For tools 1 to 3 it is a width: options 0,
// 1, 2 give 3, 5, 7. For tools 4 and 5 only option 1 gives 1, and tool 0 gets 0 whatever option is
// stored.
M::DrawingSettings M::drawingSettings() const
{
    DrawingSettings s{m_tool, 0, m_colour};
    if (m_tool >= 1 && m_tool <= 3)
        s.option = 3 + 2 * m_option;
    else if (m_tool == 4 || m_tool == 5)
        s.option = m_option == 1 ? 1 : 0;
    return s;
}

void M::sendDrawingSettings()
{
    emit sigClicked(EvDrawTool, m_tool);
    const DrawingSettings s = drawingSettings();
    m_controller->adapter()->setDrawingTool(s.tool, s.option, s.colour);
}

// Repeats the current settings without changing them, for a viewer and engine that need telling
// again.
void M::slotSwitchSessionfromViewer() { sendDrawingSettings(); }

// Needs the drawing row. A new tool starts at its first option, and the option menu is filled
// again because the choices differ from tool to tool.
void M::slotToolMenuSelect(int t)
{
    if (!m_toolButton || !m_optionButton || !m_optionMenu || t < 0 || t > 5)
        return;
    m_tool = t;
    showOver(m_toolButton, toolSkinName(t));
    // A tool without a picture for option 0 has no options: the option button is then emptied and
    // disabled, and the colour button turned grey with it.
    if (toolOptionSkinName(t, 0)) {
        m_optionButton->setEnabled(true);
        if (m_colourButton) {
            // Tool 1 has options but takes no colour.
            m_colourButton->setEnabled(t != 1);
            paintColourButton(t == 1 ? kGrey : m_colour);
        }
        m_optionMenu->clear();
        // Options without a picture are left out, yet the others keep their own number as id, so
        // slotOptionMenuSelect gets the right one even after a gap.
        for (int o = 0; o < 3; ++o)
            if (toolOptionSkinName(t, o))
                m_optionMenu->insertItem(skin(toolOptionSkinName(t, o)), o);
        m_option = 0;
        showOver(m_optionButton, toolOptionSkinName(t, 0));
    } else {
        m_optionButton->setEnabled(false);
        if (m_colourButton) {
            m_colourButton->setEnabled(false);
            paintColourButton(kGrey);
        }
        m_optionButton->setOverlays(QPixmap(), QPixmap());
    }
    m_toolButton->setDown(true);
    m_toolButton->setDown(false);
    m_optionButton->setDown(true);
    m_optionButton->setDown(false);
    // Sending the settings tells the viewer of the tool (event 25) once; a second event here made
    // the viewer drop its selection frame and the engine switch tools twice for one choice.
    sendDrawingSettings();
}

void M::slotOptionMenuSelect(int o)
{
    // The last test refuses an option that the current tool does not offer, even when its number
    // is in range.
    if (!m_optionButton || o < 0 || o > 2 || !toolOptionSkinName(m_tool, o))
        return;
    m_option = o;
    showOver(m_optionButton, toolOptionSkinName(m_tool, o));
    m_optionButton->setDown(true);
    m_optionButton->setDown(false);
    sendDrawingSettings();
}

// Packs the size into the top byte and red, green, blue below it. The small size with pure red is
// 15 << 24 plus 255 << 16, or 0x0FFF0000, which the viewer splits back into 15 and 0xFF0000. The
// largest size, 21, still fits a positive int.
int M::textSettings() const
{
    const int item = m_textSize ? qBound(0, m_textSize->currentIndex(), 2) : 0;
    return (kTextSizes[item] << 24) + (m_colour.red() << 16) + (m_colour.green() << 8) + m_colour.blue();
}

// Without a size box there is no text row, and no event is sent.
void M::sendTextSettings()
{
    if (m_textSize)
        emit sigClicked(EvTextSettings, textSettings());
}

void M::slotSizeButtonSelected(int) { sendTextSettings(); }

void M::slotColorButtonClicked()
{
    const QColor c = BZ_ImageEditor_AdjustColorDlg::pickColour(m_colour, m_row);
    if (c != m_colour) {
        m_colour = c;
        paintColourButton(c);
    }
    // The colour button stands in the drawing and text rows alone, so any state but 3 means text
    // here. The settings go out even when the colour stayed the same.
    if (m_state == 3)
        sendDrawingSettings();
    else
        sendTextSettings();
}

// ---- border and red-eye rows ----

void M::slotLeftButtonClicked()
{
    const int count = m_controller->adapter()->listBorders();
    if (count <= 0)
        return;
    // Steps back and wraps: of five borders, 3 leads to 2 and 0 leads to 4. The position is read
    // from the controller each time, as the toolbar keeps none of its own.
    int index = m_controller->currentBorder == 0 ? count - 1 : m_controller->currentBorder - 1;
    command(BZ_ImageEditor_Controller::CmdBorder, index);
    emit sigClicked(EvBorderLeft, index);
}

void M::slotRightButtonClicked()
{
    const int count = m_controller->adapter()->listBorders();
    if (count <= 0)
        return;
    // Wraps forward, so the last of five, 4, leads to 0. The count check above also keeps the
    // remainder from dividing by zero.
    int index = (m_controller->currentBorder + 1) % count;
    command(BZ_ImageEditor_Controller::CmdBorder, index);
    emit sigClicked(EvBorderRight, index);
}

void M::slotRedeyeButtonClicked() { emit sigClicked(EvRedEyeDelete, 0); }

// Has an effect in the red-eye row only, since the pointer is null in the others.
void M::slotEnableRedeyeBtn(bool on)
{
    if (m_redEyeDelete)
        m_redEyeDelete->setEnabled(on);
}

// ---- colour adjusting ----

void M::buildColourRows()
{
    for (int c = 0; c < 3; ++c) {
        // The toolbar already opened its first line when it was made, so red uses that one.
        if (c)
            m_row->newToolRow();
        const QString picture = QString::fromLatin1(kChannelPictures[c]);
        auto *b = new UTIL_IconButton(UTIL_Skin::get(picture), UTIL_Skin::get(picture + QLatin1String("_A")), m_row);
        b->setObjectName(QString::fromLatin1(kChannelNames[c]));
        b->setToggleButton(true);
        b->setFocusPolicy(Qt::NoFocus);
        b->setFixedSize(24, 24);
        connect(b, &QAbstractButton::toggled, this, [this, c](bool on) { channelButtonChanged(c, on); });
        m_channelButtons[c] = b;
        m_row->addToolWidget(b);
        auto *s = new UTIL_Slider(QString::fromLatin1(kHandlePictures[c]), QStringLiteral("Brunzel_Color_Picker_Red_S_Do_Dt"),
                                  QStringLiteral("Brunzel_Color_Picker_S_Slot"),
                                  QStringLiteral("Brunzel_Color_Picker_S_Slot_D"), Qt::Horizontal, -1, -1, m_row);
        s->setObjectName(QString::fromLatin1(kSliderNames[c]));
        // As with the effect slider, the steps are set before the signals are connected. No
        // command follows here, though: the colour gains are first sent when a slider moves.
        takeSteps(s, sliderParameter(11));
        // A drag reports each position as it moves, whether or not the slider tracks its value.
        connect(s, &QSlider::sliderMoved, this, [this, c](int v) { colourSliderChanged(c, v); });
        connect(s, &QSlider::valueChanged, this, [this, c](int v) { colourSliderChanged(c, v); });
        m_colourSliders[c] = s;
        m_row->addToolWidget(s);
        // Selects red through the toggled signal connected above: channelButtonChanged passes it
        // to selectChannel, and m_channel goes from 3 to 0.
        if (c == 0)
            b->setChecked(true);
    }
}

// Keeps one channel button down. Selecting green while red is chosen sets m_channel to 1, then
// releases red and presses green. A button released while another channel is selected changes
// nothing. toggleNew is false when the new button's own click brought the call, as it is already
// down.
void M::selectChannel(int c, bool on, bool toggleNew)
{
    if (on) {
        if (c == m_channel)
            return;
        const int previous = m_channel;
        m_channel = c;
        // The flag is put back to its former value and not simply cleared, because
        // colourSliderChanged calls this with the flag already set and still relies on it.
        const bool wasUpdating = m_channelUpdate;
        m_channelUpdate = true;
        if (previous < 3 && m_channelButtons[previous])
            m_channelButtons[previous]->setChecked(false);
        if (toggleNew && m_channelButtons[c])
            m_channelButtons[c]->setChecked(true);
        m_channelUpdate = wasUpdating;
    } else if (c == m_channel) {
        // The selected channel switched off hands the selection back to red, which stays on.
        m_channel = 0;
        const bool wasUpdating = m_channelUpdate;
        m_channelUpdate = true;
        if (m_channelButtons[0])
            m_channelButtons[0]->setChecked(true);
        m_channelUpdate = wasUpdating;
    }
}

// Lets only the user's clicks through; while the flag is set, the toggle comes from selectChannel
// itself and would start a second selection.
void M::channelButtonChanged(int c, bool on)
{
    if (m_channelUpdate)
        return;
    selectChannel(c, on, false);
}

void M::slotRButtonChanged(bool on) { channelButtonChanged(0, on); }
void M::slotGButtonChanged(bool on) { channelButtonChanged(1, on); }
void M::slotBButtonChanged(bool on) { channelButtonChanged(2, on); }

// Moving a slider also selects its channel. The three gains always travel together, so nothing is
// done until all three sliders exist.
void M::colourSliderChanged(int c, int v)
{
    if (!m_colourSliders[0] || !m_colourSliders[1] || !m_colourSliders[2])
        return;
    int values[3] = {m_colourSliders[0]->value(), m_colourSliders[1]->value(), m_colourSliders[2]->value()};
    // During a drag the slider's value() may still be the old position, so the reported one
    // replaces it: with all at 50 and green dragged to 60, the gains are 50, 60, 50.
    values[c] = v;
    m_channelUpdate = true;
    selectChannel(c, true, true);
    if (!std::equal(values, values + 3, m_sentGains)) {
        // Remembered before the command goes out, so the second report of the same position finds
        // equal gains and sends nothing.
        std::copy(values, values + 3, m_sentGains);
        // The same command carries a single int from the effect slider but an array of three from
        // this row, so its receiver must go by the state.
        m_controller->dispatchCommand(BZ_ImageEditor_Controller::CmdSlider, values);
    }
    m_channelUpdate = false;
}

void M::slotSliderRChanged(int v) { colourSliderChanged(0, v); }
void M::slotSliderGChanged(int v) { colourSliderChanged(1, v); }
void M::slotSliderBChanged(int v) { colourSliderChanged(2, v); }
