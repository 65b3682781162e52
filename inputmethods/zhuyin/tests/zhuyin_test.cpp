// The Zhuyin keyboard: bopomofo to Big5, tone endings, the syllable lookup, the pick bar's pages
// and picks, and the keyboard's keys, drawn on the offscreen platform.
#include "im_zhuyin_widget.h"
#include "sandbox.h"
#include "screenshot.h"
#include "zhuyintables.h"
#include "zkbservice.h"

#include <QApplication>
#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

const ushort B = 0x3105, P = 0x3106, M = 0x3107, F = 0x3108, A = 0x311A, I = 0x3127;
const ushort TONE3 = 0x02C7, TONE4 = 0x02CB;

QString str(std::initializer_list<ushort> cs)
{
    QString r;
    for (ushort c : cs)
        r.append(QChar(c));
    return r;
}

TEST(ZhuyinLookup, Big5AndEndChar)
{
    const struct {
        int unicode;
        int big5;
        bool ends;
    } cases[] = {
        {0x3105, 0xA374, false}, {0x310F, 0xA37E, false}, {0x3110, 0xA3A1, false}, {0x3127, 0xA3B8, true},
        {0x3129, 0xA3BA, false}, {0x02D9, 0xA3BB, true},  {0x02C9, 0xA3BC, false}, {0x02CA, 0xA3BD, true},
        {0x02C7, 0xA3BE, true},  {0x02CB, 0xA3BF, true},  {0x3104, -1, false},     {'a', -1, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Big5(c.unicode), c.big5) << c.unicode;
        EXPECT_EQ(EndChar(Big5(c.unicode)), c.ends) << c.unicode;
    }
}

TEST(ZhuyinLookup, TableIsSortedAndEveryRunHoldsHanzi)
{
    for (int i = 1; i < IM_ZHUYIN_COUNT; ++i) {
        EXPECT_LT(memcmp(zhuyinTable[i - 1].spelling, zhuyinTable[i].spelling, IM_ZHUYIN_KEY_BYTES), 0) << i;
        EXPECT_LT(zhuyinTable[i - 1].first, zhuyinTable[i].first) << i;
    }
    int first = 0, end = 0;
    FindIndex_Zhuyin("\xA3\x74\xA3\xAB\xA3\xB8", &first, &end);  // ㄅㄚ, first tone
    EXPECT_EQ(first, 0);
    EXPECT_GT(end, 0);
    FindIndex_Zhuyin("\xA3", &first, &end);  // shorter than one letter
    EXPECT_EQ(first, -1);
    EXPECT_EQ(end, IM_ZHUYIN_HANZI_COUNT);
}

struct RecordingService : ZKbServiceInterface {
    std::vector<std::pair<int, uint32_t>> cmds;  // code, unicode
    std::vector<uint32_t> keyCodes;
    int executeKbCmd(ZCmd<ZKB_KBCMD_T> *c) override
    {
        uint32_t u = 0, k = 0;
        if (c->code == ZKB_KBCMD_SEND_KEY_EVENT) {
            u = static_cast<ZKbCmd_SendKeyEvent *>(c)->unicode;
            k = static_cast<ZKbCmd_SendKeyEvent *>(c)->keyCode;
        }
        cmds.push_back({c->code, u});
        keyCodes.push_back(k);
        return 1;
    }
};

class ZhuyinTest : public SandboxedTest {
protected:
    void SetUp() override
    {
        QByteArray png;
        QBuffer buf(&png);
        buf.open(QIODevice::WriteOnly);
        IM_Zhuyin_Widget::drawKeyPicture().save(&buf, "PNG");
        sandbox.writeFile(QStringLiteral("/usr/res/icons/InputW_ZhuYin.gif"), png);
        widget = std::make_unique<IM_Zhuyin_Widget>(&service, nullptr, "ostrane", Qt::WindowFlags());
        widget->show();
    }
    QPoint centre(int code)
    {
        const _KEYINFO *k = IM_KeyTable_find(&IM_Zhuyin_Widget::keyTable[0][0], 4, 12, code);
        return k ? IM_Key_rect(*k).center() : QPoint(-50, -50);
    }
    void tap(const QPoint &p)
    {
        QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, p);
    }
    void move(const QPoint &p)
    {
        QMouseEvent e(QEvent::MouseMove, p, widget->mapToGlobal(p), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(widget.get(), &e);
    }
    void type(std::initializer_list<int> codes)
    {
        for (int c : codes)
            tap(centre(c));
    }
    PickBar *bar() { return widget->pickBar(); }
    RecordingService service;
    std::unique_ptr<IM_Zhuyin_Widget> widget;
};

TEST_F(ZhuyinTest, SpellingsAndTones)
{
    const struct {
        const char *what;
        std::vector<int> keys;
        QString spelling;  // what stays in the bar
        int mode;
        ushort firstCandidate;  // 0: none
    } cases[] = {
        {"ba, space: first tone", {B, A, KEY_SPACE}, QString(), PickBar::MODE_CANDIDATES, 0x516B},
        {"mi, space: the medial is a letter", {M, I, KEY_SPACE}, QString(), PickBar::MODE_CANDIDATES, 1},
        {"unknown syllable keeps its letters", {B, F, TONE4}, str({B, F}), PickBar::MODE_SPELLING, 0},
        {"a tone alone finds nothing", {TONE4}, QString(""), PickBar::MODE_SPELLING, 0},
        {"letters ignored while candidates show", {B, A, TONE3, P}, QString(), PickBar::MODE_CANDIDATES, 1},
        {"the sixth letter is ignored", {B, P, M, F, B, P}, str({B, P, M, F, B}),
         PickBar::MODE_SPELLING, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        widget->resetState();
        for (int k : c.keys)
            tap(centre(k));
        EXPECT_EQ(bar()->mode, c.mode);
        if (c.mode == PickBar::MODE_CANDIDATES) {
            ASSERT_FALSE(bar()->candidates.isEmpty());
            if (c.firstCandidate > 1) {
                EXPECT_EQ(bar()->candidates.at(0).unicode(), c.firstCandidate);
            }
        } else {
            EXPECT_EQ(bar()->spelling, c.spelling);
            EXPECT_TRUE(bar()->candidates.isEmpty());
        }
    }
    EXPECT_TRUE(service.cmds.empty());
}

TEST_F(ZhuyinTest, BackspaceTakesTheToneBackThenDeletes)
{
    type({B, A, TONE3});
    ASSERT_EQ(bar()->mode, PickBar::MODE_CANDIDATES);
    tap(centre(KEY_BACKSPACE));
    EXPECT_EQ(bar()->mode, PickBar::MODE_SPELLING);
    EXPECT_EQ(bar()->spelling, str({B, A}));
    type({KEY_BACKSPACE, KEY_BACKSPACE});
    EXPECT_TRUE(service.cmds.empty());
    tap(centre(KEY_BACKSPACE));
    ASSERT_EQ(service.cmds.size(), 1u);
    EXPECT_EQ(service.cmds[0].second, 8u);
    EXPECT_EQ(service.keyCodes[0], uint32_t(KEY_BACKSPACE));
}

TEST_F(ZhuyinTest, KeysThatGoToTheApplication)
{
    QSignalSpy words(widget.get(), SIGNAL(wordComplete(const QString &)));
    type({KEY_SPACE, KEY_RETURN, SYMBOL_KEY});
    ASSERT_EQ(service.cmds.size(), 3u);
    EXPECT_EQ(service.cmds[0], std::make_pair(int(ZKB_KBCMD_SEND_KEY_EVENT), 32u));
    EXPECT_EQ(service.cmds[1], std::make_pair(int(ZKB_KBCMD_SEND_KEY_EVENT), 13u));
    EXPECT_EQ(service.cmds[2].first, int(ZKB_KBCMD_ENTER_SYMBOL));  // no key event for the symbol key
    EXPECT_EQ(words.count(), 2);
    // The top-left corner hits no key.
    tap(QPoint(0, 0));
    EXPECT_EQ(service.cmds.size(), 3u);
}

TEST_F(ZhuyinTest, PagesOfTenAndAPick)
{
    bar()->setCompletionWords(QString(23, QChar(0x4E00)).replace(22, 1, QChar(0x4E2D)));
    EXPECT_EQ(bar()->mode, PickBar::MODE_COMPLETION);
    const QPoint right = PickBar::rightButtonRect().center();
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, right);
    move(right + QPoint(1, 0));  // holding the button pages once
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, right);
    EXPECT_EQ(bar()->page, 1);
    tap(right);
    EXPECT_EQ(bar()->page, 2);
    tap(right);
    EXPECT_EQ(bar()->page, 2);
    EXPECT_EQ(bar()->getDispString().length(), 3);
    tap(QPoint(PickBar::CELL_X + PickBar::CELL_W * 2 + 8, 14));
    ASSERT_EQ(service.cmds.size(), 1u);
    EXPECT_EQ(service.cmds[0].second, 0x4E2Du);
    EXPECT_EQ(bar()->mode, PickBar::MODE_SPELLING);
}

TEST_F(ZhuyinTest, SlidingActsOnTheLastKeyUnlessReleasedFarAway)
{
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, centre(B));
    move(centre(P));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, centre(P) + QPoint(3, 3));
    EXPECT_EQ(bar()->spelling, QString(QChar(P)));
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, centre(M));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, centre(M) + QPoint(10, 10));
    EXPECT_EQ(bar()->spelling, QString(QChar(P)));
}

TEST_F(ZhuyinTest, KeyboardIsDrawnWithTheSpellingAndCandidates)
{
    type({B, A});
    const QImage spelling = widget->grab().toImage();
    type({KEY_SPACE});
    const QImage shot = widget->grab().toImage();
    EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("zhuyin_keyboard_ba")).isEmpty());
    auto dark = [](const QImage &img, const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    // Two letters sit centred in cells 4 and 5; the first candidate in cell 0.
    const QRect cell0(25, 5, 18, 19), cell4(25 + 4 * 19, 5, 18, 19);
    EXPECT_EQ(dark(spelling, cell0), 0);
    EXPECT_GT(dark(spelling, cell4), 5);
    EXPECT_GT(dark(shot, cell0), 5);
}

}  // namespace
