#include "im_hwr_widget.h"

#include "hwr_specialkeys.h"
#include "hwrcolumnselector.h"
#include "hwr_ui_rowpicker.h"
#include "im_hwr_interface.h"
#include "res_icon_reader.h"
#include "util_iconbutton.h"
#include "zinputmethod.h"

#include <QPainter>

namespace {
enum { KEY_BACKSPACE_VALUE = 0x10030000, KEY_RETURN_VALUE = 0x10040000, KEY_SYMBOL_VALUE = 0x40050000,
       KEY_SYMBOL = 0x4005, LANGUAGE_WORD = 240, LANG_SC = 20, LANG_TC = 22, LANG_THAI = 15,
       DICT_NONE = int(0xC0000000u), DICT_SC = 0xF0, DICT_TC = 0x0F, SPEED_MAX = 100, PAUSE_PER_STEP = 12,
       PAUSE_MIN = 350 };

bool isChinese(int language) { return language == LANG_SC || language == LANG_TC; }

QPixmap cut(const char *sprite, int sx, int sy, int w, int h)
{
    QPixmap pm(w, h);
    pm.fill(Qt::white);
    const QPixmap src = RES_ICON_Reader::getIcon(QLatin1String(sprite), true);
    if (!src.isNull()) {
        QPainter p(&pm);
        p.drawPixmap(0, 0, src, sx, sy, w, h);
    }
    return pm;
}

const char *languageImage(int id, bool small)
{
    switch (id) {
    case 1: return small ? "InputW_4_DEU.gif" : "InputW_HandWriting_DEU.gif";
    case 3: return small ? "InputW_4_FRA.gif" : "InputW_HandWriting_FRA.gif";
    case 4: return small ? "InputW_4_ITA.gif" : "InputW_HandWriting_ITA.gif";
    case 5: return small ? "InputW_4_ESP.gif" : "InputW_HandWriting_ESP.gif";
    case 7: return small ? "InputW_4_DUT.gif" : "InputW_HWR_DUT.gif";
    case 8: return small ? "InputW_4_PRT.gif" : "InputW_HandWriting_PRT.gif";
    case 12: return small ? "InputW_4_HUN.gif" : "InputW_HWR_HUN.gif";
    case 14: return small ? "InputW_4_POL.gif" : "InputW_HWR_POL.gif";
    case 15: return small ? "InputW_HWR_THAI_4.gif" : "InputW_HWR_THAI.gif";
    case 21: return small ? "InputW_4_CZE.gif" : "InputW_HWR_CZE.gif";
    case 24: return small ? "InputW_4_CRO.gif" : "InputW_HWR_CRO.gif";
    case 31: return small ? "InputW_4_SLV.gif" : "InputW_HWR_SLV.gif";
    default: return small ? "InputW_4_ENG.gif" : "InputW_HandWriting_Eng.gif";
    }
}
}  // namespace

IM_HWR_Widget::IM_HWR_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags flags)
    : QFrame(parent, flags), m_service(service)
{
    setObjectName(QLatin1String(name));
    QPalette pal = palette();
    pal.setColor(QPalette::Button, Qt::white);
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(49, 90, 94));
    setPalette(pal);
    setAutoFillBackground(true);
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setFixedSize(240, 114);

    m_matcher = IM_HWR_Interface::_matcher;
    m_pad = new HWR_UI_WritingPad(this, "screenPenInputArea_Widget");
    m_column = new HWRColumnSelector(this, false, nullptr, 3, 2);
    m_leftRow = new HWR_UI_RowPicker(this, "alternatePick_L");
    m_rightRow = new HWR_UI_RowPicker(this, "alternatePick_R");

    connect(m_column, &HWRColumnSelector::wordClicked, this, &IM_HWR_Widget::alternatePicked_Slot);
    if (m_matcher) {
        connect(this, &IM_HWR_Widget::PinyinClicked, m_matcher, &HWR_ENGINE_Matcher::pinyinClicked);
        connect(m_matcher, &HWR_ENGINE_Matcher::matchedCandidates, this, &IM_HWR_Widget::matchedCandidates_Slot);
        connect(m_matcher, &HWR_ENGINE_Matcher::sendCandidates, this, &IM_HWR_Widget::matchedCandidates_Slot);
        connect(m_matcher, &HWR_ENGINE_Matcher::fastWriting, this, &IM_HWR_Widget::slotSetFastWriting);
    }
    connect(m_leftRow, &HWR_UI_RowPicker::recognizedWordClicked, this, &IM_HWR_Widget::alternatePicked_Slot);
    connect(m_rightRow, &HWR_UI_RowPicker::recognizedWordClicked, this, &IM_HWR_Widget::alternatePicked_Slot);
    connect(m_leftRow, &HWR_UI_RowPicker::completionWordClicked, this, &IM_HWR_Widget::completionWordPicked_Slot);
    connect(m_pad, &HWR_UI_WritingPad::penPosChanged, this, &IM_HWR_Widget::slotPenPosChanged);
    if (m_matcher) {
        connect(m_pad, &HWR_UI_WritingPad::penPosChanged, m_matcher, &HWR_ENGINE_Matcher::addStrokesToList);
        connect(m_matcher, &HWR_ENGINE_Matcher::removeStrokes, m_pad, &HWR_UI_WritingPad::removeStrokes);
    }
    connect(m_pad, &HWR_UI_WritingPad::beginStroke, this, &IM_HWR_Widget::beginStroke);
    connect(m_pad, &HWR_UI_WritingPad::strokeCompleted, this, &IM_HWR_Widget::slotPenPosChanged);
    if (m_matcher)
        connect(m_pad, &HWR_UI_WritingPad::strokeCompleted, m_matcher, &HWR_ENGINE_Matcher::strokeEntered);
    connect(this, &IM_HWR_Widget::inputModeChanged, m_pad, &HWR_UI_WritingPad::slotInputModeChanged);

    m_fastWriting = false;
    m_layoutFirst = m_layoutSecond = m_layoutNumber = 0x12;
    m_mode = 0;
    setOptions(IM_HWR_Interface::hwrOptions);
    m_column->installEventFilter(m_pad);
    m_leftRow->installEventFilter(m_pad);
    installEventFilter(m_pad);
    createButtons();
    chooseFirstMode();
    if (!m_matcher || !m_matcher->libraryLoaded()) {
        disableModeButtons();
        m_pad->setEnabled(false);
    }
    m_kind = 0;
}

IM_HWR_Widget::~IM_HWR_Widget()
{
    // The pad filters events of its siblings; it goes first so none reaches it half-destroyed.
    removeEventFilter(m_pad);
    m_column->removeEventFilter(m_pad);
    m_leftRow->removeEventFilter(m_pad);
}

int IM_HWR_Widget::layout(int family) const
{
    return family == MODE_FIRST ? m_layoutFirst : family == MODE_SECOND ? m_layoutSecond : m_layoutNumber;
}

UTIL_IconButton *IM_HWR_Widget::button(const char *which) const
{
    const QByteArray w(which);
    if (w == "first") return m_firstLang;
    if (w == "second") return m_secondLang;
    if (w == "number") return m_number;
    if (w == "caps") return m_caps;
    if (w == "left") return m_left;
    if (w == "right") return m_right;
    if (w == "up") return m_up;
    if (w == "down") return m_down;
    if (w == "backspace") return m_backspace;
    if (w == "enter") return m_enter;
    if (w == "space") return m_space;
    if (w == "symbol") return m_symbol;
    if (w.startsWith("tone") && w.size() == 5 && w[4] >= '0' && w[4] <= '4') return m_tones[w[4] - '0'];
    return nullptr;
}

void IM_HWR_Widget::disableModeButtons()
{
    for (UTIL_IconButton *b : {m_firstLang, m_secondLang, m_number})
        if (b)
            b->setEnabled(false);
}

void IM_HWR_Widget::chooseFirstMode()
{
    if (m_firstLang && m_firstLang->isEnabled())
        slotToFirstLang();
    else if (m_secondLang && m_secondLang->isEnabled())
        slotToSecondLang();
    else
        slotToNumber();
}

// ---- options, modes and layouts

void IM_HWR_Widget::setOptions(const HWROption &options)
{
    const int speed = qMin(int(options & 0xFF), int(SPEED_MAX));
    const int pause = qMax((SPEED_MAX - speed) * PAUSE_PER_STEP, int(PAUSE_MIN));
    if (m_matcher)
        m_matcher->setRecognitionPause(pause);
    if (m_pad)
        m_pad->watermarkEnabled = ((options >> 16) & 0xFF) != 0;
    setLRHand(int((options >> 8) & 0xFF));
}

void IM_HWR_Widget::setLRHand(int hand)
{
    const int side = hand == 1 ? LAYOUT_RIGHT : LAYOUT_LEFT;
    for (int *l : {&m_layoutFirst, &m_layoutSecond, &m_layoutNumber})
        *l = (*l & 0x0F) | side;
    if (m_mode == MODE_FIRST || m_mode == MODE_SECOND || m_mode == MODE_NUMBERS)
        setLayoutMode(layout(m_mode), m_mode);
}

int IM_HWR_Widget::checkLayoutDependency(int language) { return isChinese(language) ? LAYOUT_ONE_BOX : LAYOUT_TWO_BOXES; }

int IM_HWR_Widget::currentLayoutMode(int mode)
{
    const int family = mode & ~0xF;
    int *l = family == MODE_FIRST ? &m_layoutFirst : family == MODE_SECOND ? &m_layoutSecond : nullptr;
    if (family == MODE_NUMBERS)
        return m_layoutNumber;
    if (!l)
        return 0x22;
    const int box = checkLayoutDependency(family == MODE_FIRST ? IM_HWR_Interface::_firstLangId : IM_HWR_Interface::_secondLangId);
    if (box != (*l & 0x0F))
        *l = box | (*l & 0xF0);
    return *l;
}

void IM_HWR_Widget::setMode(int mode)
{
    if (m_matcher)
        m_matcher->setHWRMode(mode);
    const int oldLayout = currentLayoutMode(m_mode);
    const int newLayout = currentLayoutMode(mode);
    if (oldLayout != newLayout || mode != m_mode)
        setLayoutMode(newLayout, mode);
    m_mode = mode;
}

void IM_HWR_Widget::setLayoutMode(int layout, int mode)
{
    if (layout & LAYOUT_TWO_BOXES)
        setToTwoBoxs(layout);
    else if (layout & LAYOUT_ONE_BOX)
        setToOneBox(layout);
    m_pad->setLayoutMode(layout, mode);
}

void IM_HWR_Widget::setOn(UTIL_IconButton *b, bool on)
{
    if (b)
        b->setOn(on);
}

void IM_HWR_Widget::showButton(UTIL_IconButton *b, bool on)
{
    if (b)
        b->setVisible(on);
}

void IM_HWR_Widget::slotToFirstLang()
{
    setOn(m_firstLang, true);
    setOn(m_number, false);
    setOn(m_secondLang, false);
    setOn(m_caps, false);
    emit inputModeChanged(IM_HWR_Interface::_firstLangId);
    setMode(MODE_FIRST);
    resetState();
}

void IM_HWR_Widget::slotToSecondLang()
{
    setOn(m_firstLang, false);
    setOn(m_number, false);
    setOn(m_secondLang, true);
    setOn(m_caps, false);
    emit inputModeChanged(IM_HWR_Interface::_secondLangId);
    setMode(MODE_SECOND);
    resetState();
}

void IM_HWR_Widget::slotToNumber()
{
    setOn(m_firstLang, false);
    setOn(m_number, true);
    setOn(m_secondLang, false);
    setOn(m_caps, false);
    emit inputModeChanged(-1);
    setMode(MODE_NUMBERS);
    resetState();
}

void IM_HWR_Widget::slotGoOrCapsLock() { slotCapsLock(); }

void IM_HWR_Widget::slotCapsLock()
{
    const int family = m_mode & ~0xF;
    if (family == MODE_NUMBERS || (currentLayoutMode(m_mode) & LAYOUT_ONE_BOX))
        return;
    if ((m_mode & 0xF) == 3) {
        setOn(m_caps, false);
        setMode(family);
    } else {
        setOn(m_caps, true);
        setMode(family + 3);
    }
    resetState();
}

void IM_HWR_Widget::clearCandidateDisplays()
{
    if (!m_leftRow->items().isEmpty())
        m_leftRow->clear();
    if (!m_rightRow->items().isEmpty())
        m_rightRow->clear();
    if (!m_column->fullList().isEmpty())
        m_column->clear();
    if (m_left)
        m_left->setEnabled(false);
    if (m_right)
        m_right->setEnabled(false);
    showButton(m_up, false);
    showButton(m_down, false);
    m_leftRow->show();
    for (UTIL_IconButton *t : m_tones)
        showButton(t, false);
}

void IM_HWR_Widget::resetState()
{
    if (m_pad) {
        m_pad->watermark = true;
        m_pad->clear();
    }
    clearCandidateDisplays();
}

void IM_HWR_Widget::setSupportLanguages(int, int)
{
    destroyButtons();
    createButtons();
    chooseFirstMode();
    setLayoutMode(currentLayoutMode(m_mode), m_mode);
    if (m_matcher && !m_matcher->libraryLoaded())
        disableModeButtons();
}

void IM_HWR_Widget::showEvent(QShowEvent *e)
{
    if (m_matcher && !m_matcher->userAdaptActive())
        m_matcher->delayInitData();
    if (m_matcher)
        m_matcher->refreshHWREngine();
    QFrame::showEvent(e);
}

void IM_HWR_Widget::hideEvent(QHideEvent *e)
{
    if (m_matcher && m_matcher->userAdaptActive()) {
        m_matcher->saveHWRTpl();
        resetState();
    }
    QFrame::hideEvent(e);
}

void IM_HWR_Widget::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    drawFrame(&p);
}

void IM_HWR_Widget::drawFrame(QPainter *p)
{
    p->setPen(QPen(QColor(108, 191, 231), 1));
    p->drawLine(0, 0, frameRect().width(), 0);
    p->setPen(QPen(QColor(1, 83, 172), 1));
    p->drawLine(0, 1, frameRect().width(), 1);
}

// ---- buttons and layouts

UTIL_IconButton *IM_HWR_Widget::makeButton(const char *sprite, int sx, int sy, int w, int h, const char *slot, bool toggle)
{
    auto *b = new UTIL_IconButton(cut(sprite, sx, sy, w, h), QPixmap(), this);
    b->setFixedSize(w, h);
    b->setFocusPolicy(Qt::NoFocus);
    if (toggle)
        b->setToggleButton(true);
    connect(b, SIGNAL(clicked()), this, slot);
    b->show();
    return b;
}

void IM_HWR_Widget::createButtons()
{
    if (isChinese(IM_HWR_Interface::_firstLangId) || isChinese(IM_HWR_Interface::_secondLangId))
        createModeButtons_CN();
    else
        createButtons_EMEA();
    createFunctionButtons(false);
    if (!m_matcher || !m_matcher->libraryLoaded()) {
        disableModeButtons();
        return;
    }
    m_firstLang->setEnabled(m_matcher->checkLangIdSupport(IM_HWR_Interface::_firstLangId));
    if (m_secondLang)
        m_secondLang->setEnabled(m_matcher->checkLangIdSupport(IM_HWR_Interface::_secondLangId));
}

void IM_HWR_Widget::createModeButtons_CN()
{
    m_left = makeButton("InputW_HW_LCtrl.gif", 1, 2, 19, 20, SLOT(moveLeft()), false);
    m_right = makeButton("InputW_HW_LCtrl.gif", 22, 2, 19, 20, SLOT(moveRight()), false);
    m_left->setEnabled(false);
    m_right->setEnabled(false);
    m_down = makeButton("InputW_HWR_PYTone.gif", 0, 0, 19, 20, SLOT(moveDown()), false);
    m_up = makeButton("InputW_HWR_PYTone.gif", 19, 0, 19, 20, SLOT(moveUp()), false);
    const char *toneSlots[5] = {SLOT(slotNoneTone()), SLOT(slotFirstTone()), SLOT(slotSecondTone()),
                                SLOT(slotThirdTone()), SLOT(slotFourthTone())};
    for (int i = 0; i < 5; ++i)
        m_tones[i] = makeButton("InputW_HWR_PYTone.gif", 38 + 19 * i, 0, 19, 20, toneSlots[i], false);
    m_caps = makeButton("InputW_HW_LCtrl_E.gif", 1, 2, 40, 20, SLOT(slotGoOrCapsLock()), true);
    m_firstLang = makeButton("InputW_HW_LCtrl_E.gif", 1, isChinese(IM_HWR_Interface::_firstLangId) ? 22 : 42, 40, 20,
                             SLOT(slotToFirstLang()), true);
    m_secondLang = makeButton("InputW_HW_LCtrl_E.gif", 1, isChinese(IM_HWR_Interface::_secondLangId) ? 22 : 42, 40, 20,
                              SLOT(slotToSecondLang()), true);
    m_number = makeButton("InputW_HW_LCtrl_E.gif", 1, 62, 40, 22, SLOT(slotToNumber()), true);
}

void IM_HWR_Widget::createButtons_EMEA()
{
    const int first = IM_HWR_Interface::_firstLangId, second = IM_HWR_Interface::_secondLangId;
    if (first != second) {
        m_firstLang = makeButton(languageImage(first, true), 1, 0, 40, 20, SLOT(slotToFirstLang()), true);
        m_secondLang = makeButton(languageImage(second, true), 1, 0, 40, 20, SLOT(slotToSecondLang()), true);
        m_number = makeButton("InputW_4left.gif", 1, 0, 40, 20, SLOT(slotToNumber()), true);
        m_caps = makeButton("InputW_4left.gif", 1, 20, 40, 22, SLOT(slotGoOrCapsLock()), true);
    } else {
        m_firstLang = makeButton(languageImage(first, false), 2, 2, 40, 27, SLOT(slotToFirstLang()), true);
        m_number = makeButton("InputW_HandWriting_3left.gif", 2, 0, 40, 27, SLOT(slotToNumber()), true);
        m_caps = makeButton("InputW_HandWriting_3left.gif", 2, 27, 40, 28, SLOT(slotGoOrCapsLock()), true);
    }
}

void IM_HWR_Widget::createFunctionButtons(bool large)
{
    const char *sprite = large ? "InputW_HW_Chines_RCtrl.gif" : "InputW_HW_RCtrl.gif";
    const struct {
        UTIL_IconButton **b;
        int smallY, smallH, largeY, largeH;
        const char *slot;
    } rows[4] = {{&m_backspace, 2, 20, 1, 27, SLOT(backspace_Slot())},
                 {&m_enter, 22, 20, 28, 26, SLOT(enter_Slot())},
                 {&m_space, 42, 20, 54, 26, SLOT(insertspace_Slot())},
                 {&m_symbol, 62, 22, 80, 27, SLOT(toNumberBoard_Slot())}};
    for (const auto &r : rows) {
        const int y = large ? r.largeY : r.smallY, h = large ? r.largeH : r.smallH;
        if (!*r.b) {
            *r.b = makeButton(sprite, 1, y, 40, h, r.slot, false);
        } else {
            (*r.b)->setPixmaps(cut(sprite, 1, y, 40, h), QPixmap(), QPixmap());
            (*r.b)->setFixedSize(40, h);
        }
    }
}

void IM_HWR_Widget::destroyButtons()
{
    for (UTIL_IconButton **b : {&m_left, &m_right, &m_up, &m_down, &m_firstLang, &m_number, &m_secondLang, &m_caps,
                                &m_backspace, &m_enter, &m_space, &m_symbol}) {
        delete *b;
        *b = nullptr;
    }
    for (UTIL_IconButton *&t : m_tones) {
        delete t;
        t = nullptr;
    }
}

void IM_HWR_Widget::setToTwoBoxs(int layout)
{
    m_leftRow->clear();
    m_rightRow->clear();
    m_leftRow->setCurrentLayout(layout);
    m_rightRow->setCurrentLayout(layout);
    showButton(m_caps, true);
    m_column->hide();
    const bool chinese = isChinese(IM_HWR_Interface::_firstLangId) || isChinese(IM_HWR_Interface::_secondLangId);
    if (chinese)
        createFunctionButtons(false);
    m_leftRow->setGeometry(2, 4, 116, 22);
    m_rightRow->setGeometry(121, 4, 116, 22);
    m_leftRow->leftToRight = m_rightRow->leftToRight = true;
    m_rightRow->show();
    UTIL_IconButton *modeColumn[4] = {};
    UTIL_IconButton *functionColumn[4] = {m_backspace, m_enter, m_space, m_symbol};
    int modeX = 2, functionX = 198;
    if (chinese) {
        showButton(m_left, false);
        showButton(m_right, false);
        UTIL_IconButton *cn[4] = {m_caps, m_firstLang, m_secondLang, m_number};
        std::copy(cn, cn + 4, modeColumn);
        if (layout & LAYOUT_LEFT)
            std::swap(modeX, functionX);
        for (int i = 0; i < 4; ++i)
            if (modeColumn[i]) {
                modeColumn[i]->move(modeX, 28 + 20 * i);
                modeColumn[i]->show();
            }
    } else if (m_secondLang) {
        const bool two = IM_HWR_Interface::_firstLangId != IM_HWR_Interface::_secondLangId;
        m_firstLang->move(2, 28);
        m_secondLang->move(2, 48);
        m_secondLang->setVisible(two);
        m_number->move(2, 68);
        m_caps->move(2, 88);
        m_caps->show();
    } else {
        m_firstLang->move(2, 28);
        m_number->move(2, 55);
        m_caps->move(2, 82);
        m_caps->show();
    }
    int y = 28;
    for (UTIL_IconButton *b : functionColumn) {
        b->move(functionX, y);
        y += b->height();
    }
    m_pad->setGeometry(43, 28, 154, 82);
}

void IM_HWR_Widget::setToOneBox(int layout)
{
    m_pad->resize(102, 106);
    m_leftRow->clear();
    m_leftRow->resize(91, 22);
    m_leftRow->setCurrentLayout(layout);
    m_rightRow->hide();
    showButton(m_caps, false);
    m_column->clear();
    m_column->resize(50, 82);
    showButton(m_up, false);
    showButton(m_down, false);
    for (UTIL_IconButton *t : m_tones)
        showButton(t, false);
    m_leftRow->show();
    createFunctionButtons(true);
    const bool right = layout & LAYOUT_RIGHT;
    m_leftRow->leftToRight = true;
    m_leftRow->move(right ? 2 : 146, 4);
    m_column->move(right ? 43 : 146, 27);
    m_column->setLeftToRight(!right);
    m_column->show();
    m_pad->move(right ? 94 : 43, 4);
    const struct {
        UTIL_IconButton *b;
        QPoint r, l;
    } places[] = {
        {m_left, {2, 27}, {198, 27}},         {m_right, {23, 27}, {219, 27}},
        {m_firstLang, {2, 48}, {198, 48}},    {m_secondLang, {2, 68}, {198, 68}},
        {m_number, {2, 88}, {198, 88}},       {m_up, {96, 65}, {124, 65}},
        {m_down, {96, 86}, {124, 86}},        {m_backspace, {198, 4}, {2, 4}},
        {m_enter, {198, 31}, {2, 31}},        {m_space, {198, 57}, {2, 57}},
        {m_symbol, {198, 83}, {2, 83}},
    };
    for (const auto &pl : places)
        if (pl.b)
            pl.b->move(right ? pl.r : pl.l);
    for (int i = 0; i < 5; ++i)
        if (m_tones[i])
            m_tones[i]->move(right ? 2 + 18 * i : 147 + 18 * i, 5);
}

// ---- candidates, keys and completion

void IM_HWR_Widget::keypress(uint32_t value)
{
    uint32_t keyCode = value >> 16;
    const uint32_t ch = value & 0xFFFF;
    if (keyCode == 0)
        keyCode = (ch >= 'a' && ch <= 'z') ? ch - 32 : (ch >= 'A' && ch <= 'Z') ? ch : 0;
    if (keyCode == KEY_SYMBOL) {
        if (m_service) {
            ZKbCmd_EnterSymbol cmd;
            m_service->executeKbCmd(&cmd);
        }
        return;
    }
    int language = m_mode == MODE_FIRST ? IM_HWR_Interface::_firstLangId
                   : m_mode == MODE_SECOND ? IM_HWR_Interface::_secondLangId : int(LANGUAGE_WORD);
    if (isChinese(language))
        language = LANGUAGE_WORD;
    if (m_service) {
        ZKbCmd_SendKeyEvent cmd(ch, keyCode, uint32_t(language));
        m_service->executeKbCmd(&cmd);
    }
    const QString text(QChar(ushort(ch ? ch : (value >> 16))));
    const QStringList completions = doWordCompletion(text);
    setCompletionWords(completions.isEmpty() ? QString() : completions.first());
}

QStringList IM_HWR_Widget::doWordCompletion(const QString &text)
{
    QStringList list;
    if (m_mode != MODE_FIRST && m_mode != MODE_SECOND)
        return list;
    const int language = m_mode == MODE_FIRST ? IM_HWR_Interface::_firstLangId : IM_HWR_Interface::_secondLangId;
    ZKbCmd_FindWordCompletionIf find(language);
    if (m_service)
        m_service->executeKbCmd(&find);
    if (find.wordCompletion)
        find.wordCompletion->getWordCompletion(text, language, list);
    return list;
}

uint32_t IM_HWR_Widget::findDictType(int mode)
{
    const int family = mode & ~0xF;
    if (family != MODE_FIRST && family != MODE_SECOND)
        return uint32_t(DICT_NONE);
    switch (family == MODE_FIRST ? IM_HWR_Interface::_firstLangId : IM_HWR_Interface::_secondLangId) {
    case 0: return 0x80000;
    case 1: return 0x1000000;
    case 3: return 0x100000;
    case 4: return 0x200000;
    case 5: return 0x400000;
    case 7: return 0x400;
    case 8: return 0x800000;
    case 12: return 0x800;
    case 14: return 0x1000;
    case 20: return DICT_SC;
    case 21: return 0x200;
    case 22: return DICT_TC;
    case 24: return 0x100;
    case 31: return 0x2000;
    default: return uint32_t(DICT_NONE);
    }
}

void IM_HWR_Widget::setCompletionWords(const QString &text)
{
    const bool cjk = !text.isEmpty() && text.at(0).unicode() >= 0x4E00 && text.at(0).unicode() <= 0x9FA5;
    const uint32_t type = findDictType(m_mode);
    const bool chineseDict = type == DICT_TC || type == DICT_SC;
    if (cjk != chineseDict)
        return;
    if (currentLayoutMode(m_mode) & LAYOUT_TWO_BOXES)
        return;
    m_leftRow->clear();
    if (m_left)
        m_left->setEnabled(false);
    if (m_right)
        m_right->setEnabled(false);
    if (m_leftRow->cells < text.length()) {
        UTIL_IconButton *toHidden = m_leftRow->leftToRight ? m_right : m_left;
        if (toHidden)
            toHidden->setEnabled(true);
    }
    m_leftRow->setWords(text);
}

void IM_HWR_Widget::setCompletionResult(const QString &text)
{
    if (!m_fastWriting)
        setCompletionWords(text);
}

void IM_HWR_Widget::processAssociatRequest(QString text)
{
    if (m_mode != MODE_FIRST && m_mode != MODE_SECOND)
        return;
    const int language = m_mode == MODE_FIRST ? IM_HWR_Interface::_firstLangId : IM_HWR_Interface::_secondLangId;
    if (!isChinese(language))
        return;
    const QStringList l = doWordCompletion(text);
    setCompletionWords(l.isEmpty() ? QString() : l.first());
}

void IM_HWR_Widget::beginStroke()
{
    clearCandidateDisplays();
    if (m_matcher)
        m_matcher->beginStroke();
}

void IM_HWR_Widget::setRecognitionWords(const QStringList &list)
{
    if (list.isEmpty())
        return;
    if (currentLayoutMode(m_mode) & LAYOUT_TWO_BOXES) {
        m_leftRow->clear();
        m_rightRow->clear();
        (m_penPos == WRITEPAD_LEFT ? m_leftRow : m_rightRow)->setWords(list.join(QString()));
        return;
    }
    m_column->setLayout(3, m_kind == 2 ? 1 : 2);
    m_column->setWords(list);
    showButton(m_down, m_column->rows() * m_column->columns() < list.size() && (m_kind == 3 || m_kind == 4));
    showButton(m_up, false);
}

void IM_HWR_Widget::matchedCandidates_Slot(const QStringList &list, int kind)
{
    if (list.isEmpty())
        return;
    QStringList shown = list;
    const int language = m_mode == MODE_FIRST ? IM_HWR_Interface::_firstLangId
                         : m_mode == MODE_SECOND ? IM_HWR_Interface::_secondLangId : -1;
    if (language == LANG_THAI) {
        shown.clear();
        for (const QString &c : list) {
            const ushort f = c.isEmpty() ? 0 : c.at(0).unicode();
            if (f != 0x3002 && f != 0xFF0C && f != 0x3001)
                shown << c;
        }
    }
    m_kind = kind;
    setRecognitionWords(shown);
    if (kind == 3) {
        for (UTIL_IconButton *t : m_tones)
            showButton(t, true);
        m_leftRow->hide();
    } else {
        for (UTIL_IconButton *t : m_tones)
            showButton(t, false);
        m_leftRow->show();
        if (kind == 2)
            return;
    }
    const QString &first = list.first();
    if (first.isEmpty())
        return;
    const uint32_t c = first.at(0).unicode();
    keypress(HWR_isSpecialKey(c) ? c << 16 : c);
}

void IM_HWR_Widget::alternatePicked_Slot(const QString &word)
{
    if (word.isEmpty())
        return;
    if (m_kind == 2) {
        emit PinyinClicked(word);
        return;
    }
    m_fastWriting = true;
    keypress(KEY_BACKSPACE_VALUE);
    m_fastWriting = false;
    for (QChar c : word)
        keypress(c.unicode());
    if (m_kind == 1 && m_matcher)
        m_matcher->updateUserTpl(word.at(0).unicode());
    m_leftRow->show();
    for (UTIL_IconButton *t : m_tones)
        showButton(t, false);
}

void IM_HWR_Widget::toneFilter(char tone)
{
    keypress(KEY_BACKSPACE_VALUE);
    if (m_matcher)
        m_matcher->filterCandidateByTone(tone);
    m_leftRow->show();
    for (UTIL_IconButton *t : m_tones)
        showButton(t, false);
}

void IM_HWR_Widget::completionWordPicked_Slot(const QString &word)
{
    if (!m_column->fullList().isEmpty() && m_column->isVisible()) {
        m_column->clear();
        showButton(m_up, false);
        showButton(m_down, false);
        for (UTIL_IconButton *t : m_tones)
            showButton(t, false);
        m_leftRow->show();
    }
    if (!(currentLayoutMode(m_mode) & LAYOUT_TWO_BOXES)) {
        if (!word.isEmpty())
            keypress(word.at(0).unicode());
    } else {
        if (!m_rightRow->items().isEmpty())
            m_rightRow->clear();
        if (!m_leftRow->items().isEmpty())
            m_leftRow->clear();
    }
}

void IM_HWR_Widget::moveUp() { pageColumn(true); }

void IM_HWR_Widget::moveDown() { pageColumn(false); }

void IM_HWR_Widget::pageColumn(bool up)
{
    UTIL_IconButton *back = up ? m_down : m_up, *on = up ? m_up : m_down;
    if (back && back->isHidden())
        back->show();
    QString first;
    if (!m_column->moveList(up, first))
        showButton(on, false);
    if (!m_leftRow->items().isEmpty())
        m_leftRow->clear();
    if (!m_rightRow->items().isEmpty())
        m_rightRow->clear();
    // The new page's first candidate replaces the character entered.
    if (!first.isEmpty()) {
        keypress(KEY_BACKSPACE_VALUE);
        keypress(first.at(0).unicode());
    }
}

void IM_HWR_Widget::moveLeft()
{
    if (m_right && !m_right->isEnabled())
        m_right->setEnabled(true);
    if (!m_leftRow->moveList(true) && m_left)
        m_left->setEnabled(false);
}

void IM_HWR_Widget::moveRight()
{
    if (m_left && !m_left->isEnabled())
        m_left->setEnabled(true);
    if (!m_leftRow->moveList(false) && m_right)
        m_right->setEnabled(false);
}

void IM_HWR_Widget::backspace_Slot()
{
    clearCandidateDisplays();
    keypress(KEY_BACKSPACE_VALUE);
}

void IM_HWR_Widget::enter_Slot()
{
    clearCandidateDisplays();
    keypress(KEY_RETURN_VALUE);
}

void IM_HWR_Widget::insertspace_Slot()
{
    clearCandidateDisplays();
    keypress(0x20);
}

void IM_HWR_Widget::toNumberBoard_Slot() { keypress(KEY_SYMBOL_VALUE); }
