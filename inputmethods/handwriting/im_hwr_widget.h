/*
 * Declares the panel as both a QFrame and an IM_Panel, so the same object is the visible widget
 * and the input method's panel. Its state is one current mode plus a layout for each of the three
 * mode families, and setMode and setLayoutMode work on that pair. Strokes, picks and candidate
 * lists come in through the slots; keys leave through keypress to the keyboard service. The
 * service and the recogniser adapter are borrowed, so both must outlive the panel.
 */
#pragma once
// The handwriting panel: the writing pad, the candidate column, two word rows and the buttons,
// wired to the process's recogniser adapter. Recognised and picked characters become keys for the
// focused application; word completion follows each character.
#include "hwr_engine_matcher.h"
#include "hwr_ui_writingpad.h"
#include "im_panel.h"

#include <QFrame>

class HWRColumnSelector;
class HWR_UI_RowPicker;
class UTIL_IconButton;
class ZKbServiceInterface;

typedef uint32_t HWROption;

class IM_HWR_Widget : public QFrame, public IM_Panel {
    Q_OBJECT
public:
    // Each caps value is its base plus 3, so the bits 0x10, 0x20 and 0x40 still tell the family:
    // 19 & 0x10 gives 16, the first language.
    enum { MODE_FIRST = 16, MODE_FIRST_CAPS = 19, MODE_SECOND = 32, MODE_SECOND_CAPS = 35, MODE_NUMBERS = 64 };
    // The low digit holds the number of boxes and the high digit the side, and one of each is
    // combined: 0x21 is one box on the right, 0x12 two boxes on the left.
    enum { LAYOUT_ONE_BOX = 0x01, LAYOUT_TWO_BOXES = 0x02, LAYOUT_LEFT = 0x10, LAYOUT_RIGHT = 0x20 };

    IM_HWR_Widget(ZKbServiceInterface *service, QWidget *parent, const char *name, Qt::WindowFlags flags);
    ~IM_HWR_Widget() override;

    QSize sizeHint() const override { return QSize(240, 114); }
    QWidget *panelWidget() override { return this; }
    void resetState() override;

    void setOptions(const HWROption &options);
    void setSupportLanguages(int first, int second);
    void setMode(int mode);
    int currentLayoutMode(int mode);
    static int checkLayoutDependency(int language);
    void setLayoutMode(int layout, int mode);
    void setLRHand(int hand);
    void processAssociatRequest(QString text);
    void setCompletionResult(const QString &text);
    // The low half of the value carries a character and the high half a special key. The panel
    // test sends 0x61 as a letter, 0x10030000 as key code 0x1003, and 0x40050000 as a request for
    // the symbol board.
    void keypress(uint32_t value);
    QStringList doWordCompletion(const QString &text);

    int mode() const { return m_mode; }
    int layout(int family) const;
    HWR_UI_WritingPad *pad() const { return m_pad; }
    HWRColumnSelector *column() const { return m_column; }
    HWR_UI_RowPicker *leftRow() const { return m_leftRow; }
    HWR_UI_RowPicker *rightRow() const { return m_rightRow; }
    UTIL_IconButton *button(const char *which) const;
    int candidateKind() const { return m_kind; }

public slots:
    void completionWordPicked_Slot(const QString &word);

signals:
    void inputModeChanged(ZKbLanguageId language);
    void PinyinClicked(const QString &syllable);

private slots:
    void slotToFirstLang();
    void slotToSecondLang();
    void slotToNumber();
    void slotGoOrCapsLock();
    void slotSetFastWriting(bool on) { m_fastWriting = on; }
    void beginStroke();
    void alternatePicked_Slot(const QString &word);
    void matchedCandidates_Slot(const QStringList &list, int kind);
    void slotSendDCCRequest() {}
    void moveLeft();
    void moveRight();
    void backspace_Slot();
    void enter_Slot();
    void insertspace_Slot();
    void toNumberBoard_Slot();
    void slotPenPosChanged(WRITEPAD_PENPOS pos) { m_penPos = pos; }
    void moveUp();
    void moveDown();
    // Each tone button has its own slot because a click carries no tone; the toneless one passes
    // '5', not '0'.
    void slotNoneTone() { toneFilter('5'); }
    void slotFirstTone() { toneFilter('1'); }
    void slotSecondTone() { toneFilter('2'); }
    void slotThirdTone() { toneFilter('3'); }
    void slotFourthTone() { toneFilter('4'); }

protected:
    void drawFrame(QPainter *p);
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void hideEvent(QHideEvent *e) override;

private:
    void createButtons();
    void createModeButtons_CN();
    void createButtons_EMEA();
    void createFunctionButtons(bool large);
    void destroyButtons();
    void setToTwoBoxs(int layout);
    void setToOneBox(int layout);
    void chooseFirstMode();
    void disableModeButtons();
    void clearCandidateDisplays();
    void slotCapsLock();
    void setRecognitionWords(const QStringList &list);
    void setCompletionWords(const QString &text);
    void toneFilter(char tone);
    void pageColumn(bool up);
    static uint32_t findDictType(int mode);
    UTIL_IconButton *makeButton(const char *sprite, int sx, int sy, int w, int h, const char *slot, bool toggle);
    void setOn(UTIL_IconButton *b, bool on);
    void showButton(UTIL_IconButton *b, bool on);

    UTIL_IconButton *m_left = nullptr, *m_right = nullptr, *m_up = nullptr, *m_down = nullptr;
    UTIL_IconButton *m_tones[5] = {};
    // This pointer and the next four have no default initialiser, unlike the buttons, so the
    // constructor must set them before a method reads them.
    HWR_UI_RowPicker *m_leftRow;
    HWR_UI_RowPicker *m_rightRow;
    HWRColumnSelector *m_column;
    HWR_UI_WritingPad *m_pad;
    HWR_ENGINE_Matcher *m_matcher;  // not owned
    UTIL_IconButton *m_firstLang = nullptr, *m_number = nullptr, *m_secondLang = nullptr;
    // 0x12 is LAYOUT_TWO_BOXES with LAYOUT_LEFT, the starting layout of all three families until
    // one is set.
    int m_layoutFirst = 0x12, m_layoutSecond = 0x12, m_layoutNumber = 0x12;
    // Zero equals none of the MODE_ values, so it stands for no mode chosen yet.
    int m_mode = 0;
    bool m_fastWriting = false;
    WRITEPAD_PENPOS m_penPos = WRITEPAD_LEFT;
    ZKbServiceInterface *m_service;  // not owned
    int m_kind = 0;
    UTIL_IconButton *m_caps = nullptr;
    UTIL_IconButton *m_backspace = nullptr, *m_enter = nullptr, *m_space = nullptr, *m_symbol = nullptr;
};
