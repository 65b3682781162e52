// The Pinyin keyboard and its candidate bar: spellings to candidates, follow letters, paging,
// picks sent to the keyboard manager, the special keys, and the picture it draws.
#include "pinyin_fixture.h"
#include "pinyintables.h"
#include "screenshot.h"

#include <QFile>
#include <QSignalSpy>

namespace {

QString chars(std::initializer_list<int> codes)
{
    QString s;
    for (int c : codes)
        s.append(QChar(ushort(c)));
    return s;
}

int entryOf(const char *spelling)
{
    for (int i = 0; i < IM_PINYIN_COUNT; ++i)
        if (qstrcmp(pinyinTable[i].spelling, spelling) == 0)
            return i;
    return -1;
}

TEST(PinyinTables, SpellingsAreSortedAndRangesAscend)
{
    EXPECT_STREQ(pinyinTable[0].spelling, "a");
    EXPECT_STREQ(pinyinTable[IM_PINYIN_COUNT - 1].spelling, "zuo");
    for (int i = 1; i < IM_PINYIN_COUNT; ++i) {
        EXPECT_LT(qstrcmp(pinyinTable[i - 1].spelling, pinyinTable[i].spelling), 0) << i;
        EXPECT_LE(pinyinTable[i - 1].first, pinyinTable[i].first) << i;
    }
    for (uint16_t h : hanziTable) {
        EXPECT_GE(h, 0x4E00);
        EXPECT_LE(h, 0x9FA0);
    }
    // A beginning that is not a syllable starts where its first syllable starts.
    EXPECT_EQ(pinyinTable[entryOf("b")].first, pinyinTable[entryOf("ba")].first);
    EXPECT_EQ(pinyinTable[entryOf("zh")].first, pinyinTable[entryOf("zha")].first);
    EXPECT_EQ(hanziTable[pinyinTable[entryOf("zhong")].first], 0x4E2D);  // 中
}

TEST(PinyinTables, CommonCharactersComeFirstUnderTheirSyllable)
{
    // The characters of everyday words are among the first five of their syllable.
    const struct {
        const char *syllable;
        const char *hanzi;
    } cases[] = {{"jing", "京"}, {"jing", "经"}, {"guo", "国"}, {"ni", "你"}, {"hao", "好"},
                 {"bei", "北"},  {"shi", "是"},  {"de", "的"},  {"wo", "我"}, {"xue", "学"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.syllable);
        const int e = entryOf(c.syllable);
        ASSERT_GE(e, 0);
        const ushort want = QString::fromUtf8(c.hanzi).at(0).unicode();
        int at = -1;
        for (int i = 0; i < 5 && pinyinTable[e].first + i < IM_HANZI_COUNT; ++i)
            if (hanziTable[pinyinTable[e].first + i] == want)
                at = i;
        EXPECT_GE(at, 0) << c.hanzi << " is not among the first five";
    }
}

TEST_F(PinyinTest, AMissingKeyPictureIsNamedOnTheKeyboardAndOnStandardError)
{
    widget.reset();
    QFile::remove(sandbox.path(QStringLiteral("/usr/res/icons/InputW_PinYin.gif")));
    testing::internal::CaptureStderr();
    IM_Pinyin_Widget bare(&service, nullptr, "nuvrel", Qt::WindowFlags());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("InputW_PinYin.gif"), std::string::npos) << err;
    // Not a blank panel: the message is drawn where the keys would be.
    bare.show();
    const QImage shot = bare.grab().toImage();
    int dark = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            dark += qGray(shot.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
}

TEST_F(PinyinTest, SpellingsGiveCandidatesAndFollowLetters)
{
    const struct {
        const char *typed;
        const char *spelling;   // what the keyboard keeps
        const char *syllable;   // what it stands for
        const char *follow;     // all follow letters, in groups' order
        int firstHanzi;         // the first candidate
    } cases[] = {
        {"b", "b", "ba", "aeiou", 0x5427},   // 吧
        {"a", "a", "a", "ino", 0x5475},      // 呵 (ā)
        {"zhong", "zhong", "zhong", "", 0x4E2D},
        {"u", "", "", "", 0},                // no spelling begins with u
        {"zhongx", "zhong", "zhong", "", 0x4E2D},  // a letter no syllable continues with is refused
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        widget->resetState();
        widget->picker()->pinyinAdd(QString());  // nothing to drop: stays empty
        for (const char *p = c.typed; *p; ++p)
            widget->picker()->pinyinAdd(QString(QChar(*p)));
        CandidatePicker *pk = widget->picker();
        EXPECT_EQ(pk->spelling, QString::fromLatin1(c.spelling));
        QString follow;
        for (const QString &g : pk->neighborGroups)
            follow += g;
        std::sort(follow.begin(), follow.end());
        EXPECT_EQ(follow, QString::fromLatin1(c.follow));
        if (c.firstHanzi) {
            EXPECT_EQ(pk->syllable, QString::fromLatin1(c.syllable));
            ASSERT_FALSE(pk->candidates.isEmpty());
            EXPECT_EQ(pk->candidates.at(0).unicode(), c.firstHanzi);
        } else {
            EXPECT_TRUE(pk->candidates.isEmpty());
        }
    }
}

TEST_F(PinyinTest, FollowLettersGroupByKeyboardNeighbours)
{
    CandidatePicker *pk = widget->picker();
    pk->GetNeighbor_set(QStringLiteral("aeginou"));  // what "n" may be followed by, but v
    // a, e, g stand apart; i, o, u touch each other; n has no neighbours among them.
    EXPECT_EQ(pk->neighborGroups, (QList<QString>{"a", "e", "g", "iou", "n"}));
}

TEST_F(PinyinTest, CandidatesPageByNine)
{
    CandidatePicker *pk = widget->picker();
    widget->picker()->pinyinAdd(QStringLiteral("j"));
    widget->picker()->pinyinAdd(QStringLiteral("i"));
    const QString all = pk->candidates;
    ASSERT_GT(all.length(), 18);
    EXPECT_EQ(pk->getDispString(), all.left(9));
    EXPECT_FALSE(pk->canScrollLeft);
    EXPECT_TRUE(pk->canScrollRight);
    EXPECT_TRUE(pk->moveList(true));
    EXPECT_EQ(pk->getDispString(), all.mid(9, 9));
    EXPECT_TRUE(pk->canScrollLeft);
    EXPECT_TRUE(pk->moveList(false));
    EXPECT_FALSE(pk->moveList(false));
    // Nine candidates are one page; ten are two.
    pk->setPickingWords(all.left(9));
    EXPECT_FALSE(pk->canScrollRight);
    pk->setPickingWords(all.left(10));
    EXPECT_TRUE(pk->canScrollRight);
    // A completion result keeps only its Hanzi.
    pk->setPickingWords(QStringLiteral("abc") + chars({0x4E2D, 0x6587}));
    EXPECT_EQ(pk->candidates, chars({0x4E2D, 0x6587}));
}

TEST_F(PinyinTest, RightButtonPagesOncePerTouch)
{
    widget->picker()->pinyinAdd(QStringLiteral("j"));
    widget->picker()->pinyinAdd(QStringLiteral("i"));
    const QPoint right = IM_Pinyin_Widget::rightButtonRect().center();
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, right);
    IM_move(widget.get(), right + QPoint(1, 1));
    IM_move(widget.get(), right + QPoint(-1, 0));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, right);
    EXPECT_EQ(widget->picker()->page, 1);
}

TEST_F(PinyinTest, TappingASpellingAndACandidateSendsTheHanzi)
{
    QSignalSpy words(widget.get(), SIGNAL(wordComplete(const QString &)));
    IM_type(widget.get(), "zhong");
    EXPECT_EQ(widget->picker()->spelling, QStringLiteral("zhong"));
    EXPECT_TRUE(service.cmds.empty());  // letters stay in the spelling
    IM_tap(widget.get(), IM_cellCentre(0));
    ASSERT_EQ(service.cmds.size(), 1u);
    EXPECT_EQ(service.cmds[0].code, ZKB_KBCMD_SEND_KEY_EVENT);
    EXPECT_EQ(service.cmds[0].unicode, 0x4E2Du);
    EXPECT_EQ(service.cmds[0].keyCode, 0u);
    ASSERT_EQ(words.count(), 1);
    EXPECT_EQ(words.at(0).at(0).toString(), chars({0x4E2D}));
    EXPECT_TRUE(widget->picker()->spelling.isEmpty());
}

TEST_F(PinyinTest, SpecialAndPunctuationKeysGoStraightToTheApplication)
{
    const struct {
        int key;
        std::vector<RecordingService::Cmd> sent;
    } cases[] = {
        {KEY_BACKSPACE, {{ZKB_KBCMD_SEND_KEY_EVENT, 8, KEY_BACKSPACE}}},
        {KEY_RETURN, {{ZKB_KBCMD_SEND_KEY_EVENT, 13, KEY_RETURN}}},
        {KEY_SPACE, {{ZKB_KBCMD_SEND_KEY_EVENT, 32, KEY_SPACE}}},
        {SYMBOL_KEY, {{ZKB_KBCMD_SEND_KEY_EVENT, 0, SYMBOL_KEY}, {ZKB_KBCMD_ENTER_SYMBOL, 0, 0}}},
        {'?', {{ZKB_KBCMD_SEND_KEY_EVENT, '?', 0}}},
        {0x3002, {{ZKB_KBCMD_SEND_KEY_EVENT, 0x3002, 0}}},
        {SPELLING_KEY, {}},  // the spelling area never reacts
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        service.cmds.clear();
        widget->resetState();
        IM_tap(widget.get(), IM_keyCentre(c.key));
        ASSERT_EQ(service.cmds.size(), c.sent.size());
        for (size_t i = 0; i < c.sent.size(); ++i) {
            EXPECT_EQ(service.cmds[i].code, c.sent[i].code);
            EXPECT_EQ(service.cmds[i].unicode, c.sent[i].unicode);
            EXPECT_EQ(service.cmds[i].keyCode, c.sent[i].keyCode);
        }
    }
}

TEST_F(PinyinTest, BackspaceShortensTheSpellingBeforeItDeletes)
{
    IM_type(widget.get(), "zh");
    IM_tap(widget.get(), IM_keyCentre(KEY_BACKSPACE));
    EXPECT_EQ(widget->picker()->spelling, QStringLiteral("z"));
    EXPECT_TRUE(service.cmds.empty());
    IM_tap(widget.get(), IM_keyCentre(KEY_BACKSPACE));
    EXPECT_TRUE(widget->picker()->spelling.isEmpty());
    EXPECT_TRUE(service.cmds.empty());
    IM_tap(widget.get(), IM_keyCentre(KEY_BACKSPACE));
    ASSERT_EQ(service.cmds.size(), 1u);
    EXPECT_EQ(service.cmds[0].unicode, 8u);
}

TEST_F(PinyinTest, MagnifiedKeysBlockOtherLetters)
{
    IM_type(widget.get(), "b");  // may be followed by a, e, i, o, u
    ASSERT_FALSE(widget->largeKeys().isEmpty());
    IM_tap(widget.get(), IM_keyCentre('x'));
    EXPECT_EQ(widget->picker()->spelling, QStringLiteral("b"));
    IM_tap(widget.get(), IM_keyCentre('?'));  // punctuation still acts
    ASSERT_EQ(service.cmds.size(), 1u);
    EXPECT_EQ(service.cmds[0].unicode, uint32_t('?'));
}

TEST_F(PinyinTest, PenJumpingFarCancelsThePressedKey)
{
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, IM_keyCentre('q'));
    IM_move(widget.get(), IM_keyCentre('q') + QPoint(20, 0));  // 20 pixels in one move
    EXPECT_EQ(widget->pressedKey(), -1);
    IM_move(widget.get(), IM_keyCentre('w'));  // still too far from the last tracked point
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, IM_keyCentre('w'));
    EXPECT_TRUE(widget->picker()->spelling.isEmpty());
}

TEST_F(PinyinTest, ReleaseOverAnotherKeySendsNothing)
{
    QTest::mousePress(widget.get(), Qt::LeftButton, Qt::NoModifier, IM_keyCentre(KEY_RETURN));
    QTest::mouseRelease(widget.get(), Qt::LeftButton, Qt::NoModifier, IM_keyCentre('?'));
    EXPECT_TRUE(service.cmds.empty());
    EXPECT_EQ(widget->pressedKey(), -1);
}

TEST_F(PinyinTest, KeyboardIsDrawnWithCandidatesAndMagnifiedKeys)
{
    const QImage empty = widget->grab().toImage();
    EXPECT_EQ(empty.size(), QSize(240, 114));
    IM_type(widget.get(), "zh");
    const QImage typed = widget->grab().toImage();
    EXPECT_FALSE(saveScreenshot(typed, QStringLiteral("pinyin_keyboard_zh")).isEmpty());
    // The first candidate cell now holds a character's dark pixels; the empty bar had none.
    auto darkIn = [](const QImage &img, const QRect &r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    const QRect cell0(26, 5, 20, 19);
    EXPECT_EQ(darkIn(empty, cell0), 0);
    EXPECT_GT(darkIn(typed, cell0), 5);
    // "zh" may be followed by a, e, i, o, u: their keys are drawn magnified in the key face colour.
    ASSERT_FALSE(widget->largeKeys().isEmpty());
    const _KEYINFO k = widget->largeKeys().first();
    EXPECT_EQ(typed.pixelColor(k.x + 3, k.y + k.height - 4), QColor(220, 220, 224));
}

}  // namespace
