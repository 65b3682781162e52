// The plug-ins as the keyboard manager sees them: each library opened with dlopen, its component
// made with ucm_instantiate, its faces found by interface id, its reference count, activation,
// hiding and the manager's setting commands; and the host typing Chinese with them.
#include "im_ids.h"
#include "imhostwindow.h"
#include "sandbox.h"
#include "screenshot.h"
#include "wait.h"
#include "zkbmanager.h"

#include <QApplication>
#include <QBuffer>
#include <QMouseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "im_pinyin_widget.h"
#include "im_zhuyin_widget.h"
#include "hwr_fixture.h"
#include "im_hwr_widget.h"

namespace {

// What one plug-in is expected to answer. FrameTest runs each of its tests once per record, so a
// difference between plug-ins belongs here and not in a branch of a test.
struct Library {
    const char *path;
    QUuid kbId;
    bool wordCompletion;
    int32_t language;
    const char *name;
    int optionResult, languagesResult;  // of commands 1002 and 1003 once the panel exists
};

const Library kPinyin{IM_PINYIN_LIBRARY, IM_KBID_PINYIN, true, 20, "Nuvrel", 0, 0};
const Library kZhuyin{IM_ZHUYIN_LIBRARY, IM_KBID_ZHUYIN, true, 22, "Ostrane", 0, 0};
// Shares language 20 with Pinyin but has no completion face, and is the one that answers both
// handwriting commands with 1.
const Library kHandwriting{IM_HANDWRITING_LIBRARY, IM_KBID_HANDWRITING, false, 20, "Handwriting", 1, 1};

// What every plug-in finds on the phone: key pictures, button sprites and the recogniser.
void installPhoneFiles(const TestSandbox &sandbox)
{
    auto png = [](const QImage &img) {
        QByteArray b;
        QBuffer buf(&b);
        buf.open(QIODevice::WriteOnly);
        img.save(&buf, "PNG");
        return b;
    };
    sandbox.writeFile(QStringLiteral("/usr/res/icons/InputW_PinYin.gif"), png(IM_Pinyin_Widget::drawKeyPicture()));
    sandbox.writeFile(QStringLiteral("/usr/res/icons/InputW_ZhuYin.gif"), png(IM_Zhuyin_Widget::drawKeyPicture()));
    HWR_installSprites(sandbox);
    HWR_installChinese();
    // A small association dictionary: 中 is followed by 国 and 文; the last key only closes the list.
    const ushort dict[] = {2, 0, 0x4E2D, 0x4EBA, 0, 2, 2, 0x56FD, 0x6587};
    // The path from getIMPluginDir is made relative to the sandbox root before writeFile gets it.
    // The nine 16-bit values go out as 18 bytes in the machine's own byte order.
    sandbox.writeFile(QDir(sandbox.root()).relativeFilePath(IM_ResDir::getIMPluginDir(IM_ResDir::ReadOnlyData))
                          + QStringLiteral("/data/gb.dict"),
                      QByteArray(reinterpret_cast<const char *>(dict), sizeof dict));
}

// Opens a plug-in library and returns the component its entry point makes, or null after recording
// a failure, so callers must check. The component belongs to the caller. The library handle is not
// kept.
QUnknownInterface *instantiate(const char *path)
{
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a test. RTLD_LOCAL
    // keeps the plug-ins' symbols apart, as each exports the same entry name. RTLD_NODELETE keeps
    // the code mapped for as long as the process runs.
    void *lib = ::dlopen(path, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    EXPECT_NE(lib, nullptr) << ::dlerror();
    if (!lib)
        return nullptr;
    auto fn = reinterpret_cast<UCM_INSTANTIATE_FN>(::dlsym(lib, "ucm_instantiate"));
    EXPECT_NE(fn, nullptr);
    return fn ? fn() : nullptr;
}

class FrameTest : public SandboxedTest, public ::testing::WithParamInterface<Library> {
protected:
    void SetUp() override { installPhoneFiles(sandbox); }
};

TEST_P(FrameTest, InterfaceIdsAnswerTheirFaces)
{
    const Library &l = GetParam();
    QUnknownInterface *unknown = instantiate(l.path);
    ASSERT_NE(unknown, nullptr);
    // The cast relies on the component's first face being its factory; the second row of the table
    // below checks that asking by id gives the same pointer.
    auto *factory = static_cast<ZInputMethodFactory *>(unknown);
    QUnknownInterface *face = nullptr;
    ASSERT_EQ(unknown->queryInterface(IID_ZInputMethodInterface, &face), 0);
    auto *method = static_cast<ZInputMethodInterface *>(face);
    ASSERT_NE(method, nullptr);
    // The last row asks for the keyboard id of a different plug-in, Pinyin's for handwriting and
    // handwriting's for the other two, and must be refused. A component that accepted foreign ids
    // could be taken for the wrong keyboard.
    const struct {
        QUuid id;
        int32_t result;
        QUnknownInterface *expected;  // null: any non-null face
    } cases[] = {
        {IID_QUnknown, 0, unknown},
        {IID_ZInputMethodFactory, 0, unknown},
        {l.kbId, 0, method},
        {IID_ZInputMethodInterface, 0, method},
        {IID_ZWordCompletionInterface, l.wordCompletion ? 0 : ZIM_E_NOINTERFACE, nullptr},
        {IID_QLibrary, 0, nullptr},
        {QUuid(0x12345678, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10), ZIM_E_NOINTERFACE, nullptr},
        {IM_KBID_HANDWRITING == l.kbId ? IM_KBID_PINYIN : IM_KBID_HANDWRITING, ZIM_E_NOINTERFACE, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id.toString().toStdString());
        // Starts as a non-null dummy, so a refused query passes only if queryInterface itself
        // writes null. It must not be dereferenced.
        QUnknownInterface *out = reinterpret_cast<QUnknownInterface *>(0x1);
        EXPECT_EQ(unknown->queryInterface(c.id, &out), c.result);
        if (c.result != 0)
            EXPECT_EQ(out, nullptr);
        else if (c.expected)
            EXPECT_EQ(out, c.expected);
        else
            EXPECT_NE(out, nullptr);
        // The input method passes every question on to its plug-in.
        QUnknownInterface *viaMethod = reinterpret_cast<QUnknownInterface *>(0x1);
        EXPECT_EQ(method->queryInterface(c.id, &viaMethod), c.result);
        // Compares the pointers too, null included, so even a face without a listed expectation
        // must be the same one by both routes.
        EXPECT_EQ(viaMethod, out);
    }
    EXPECT_EQ(method->id(), l.kbId);
    EXPECT_EQ(method->name(), QString::fromLatin1(l.name));
    EXPECT_TRUE(method->icon().isNull());
    // QString treats null and empty as equal, so either kind of description passes.
    EXPECT_EQ(factory->description(), QString());
    EXPECT_EQ(factory->executeMgrCmd(nullptr), 1);
    // Releasing does not destroy the component, so whoever made it deletes it. The faces obtained
    // above are not used after this.
    delete factory;
}

TEST_P(FrameTest, ReferenceCountStartsAtZeroAndNeverDeletes)
{
    QUnknownInterface *unknown = instantiate(GetParam().path);
    ASSERT_NE(unknown, nullptr);
    auto *factory = static_cast<ZInputMethodFactory *>(unknown);
    QUnknownInterface *face = nullptr;
    // This query takes no reference: the first addRef in the table below still returns 1.
    unknown->queryInterface(IID_QLibrary, &face);
    auto *library = static_cast<QLibraryInterface *>(face);
    ASSERT_NE(library, nullptr);
    EXPECT_TRUE(library->init());
    // Unloading is allowed up to a count of 2 and refused at 3. The steps climb to 3 and come back
    // down past zero to -1, where the component must still be alive to answer. The order matters,
    // as each expected count builds on the step before.
    const struct {
        int32_t (QUnknownInterface::*step)();
        int32_t count;
        bool canUnload;
    } steps[] = {
        {&QUnknownInterface::addRef, 1, true}, {&QUnknownInterface::addRef, 2, true},
        {&QUnknownInterface::addRef, 3, false}, {&QUnknownInterface::release, 2, true},
        {&QUnknownInterface::release, 1, true}, {&QUnknownInterface::release, 0, true},
        {&QUnknownInterface::release, -1, true},
    };
    EXPECT_TRUE(library->canUnload());
    for (const auto &s : steps) {
        // Called through a member pointer, which still dispatches virtually to the plug-in's own
        // addRef or release.
        EXPECT_EQ((unknown->*s.step)(), s.count);
        EXPECT_EQ(library->canUnload(), s.canUnload) << s.count;
    }
    // The library face counts on the same component.
    EXPECT_EQ(library->addRef(), 0);
    // The count went from -1 to 0 through the library face, so both faces share one counter. Even
    // at zero the component still exists and has to be deleted by hand.
    delete factory;
}

// Follows one plug-in through its life under a real manager: questions before a panel exists,
// activation, the setting commands, the completion face where there is one, and hiding. The steps
// share one plug-in and depend on their order.
TEST_P(FrameTest, ManagerCommandsBeforeAndAfterActivation)
{
    const Library &l = GetParam();
    ZKbManager manager;
    QString error;
    const int index = manager.load(QString::fromLatin1(l.path), &error);
    ASSERT_GE(index, 0) << error.toStdString();
    ZInputMethodInterface *m = manager.plugin(index).method;

    // Before the first activation there is no panel to hand out.
    ZKbMgrCmd_GetInputWidget get;
    // Result 0 together with a null widget means there is no panel yet. The same command object is
    // sent again after activation and must then be filled in.
    EXPECT_EQ(m->settingCmd(&get), 0);
    EXPECT_EQ(get.widget, nullptr);
    EXPECT_TRUE(m->hide());

    QWidget *panel = manager.activate(index);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(manager.activate(index), panel);  // one panel however often activated
    EXPECT_EQ(m->settingCmd(&get), 1);
    EXPECT_EQ(get.widget, panel);
    EXPECT_TRUE(m->keyEventFilter(65, 0, 0, true, false));

    ZKbMgrCmd_SetHwrOption option(0x10132);
    ZKbMgrCmd_SetHwrLanguages languages(0, 20);
    ZKbMgrCmd_ResetState reset;
    ZKbMgrCmd_AssociatRequest associat(QString(QChar(0x4E2D)), l.language);
    // A bare command with a code from outside the known set. The plug-in has to answer 0 by
    // looking at the code, since there is no derived object behind it to cast to.
    ZCmd<ZKB_MGRCMD_T> unknownCode(4711);
    const struct {
        ZCmd<ZKB_MGRCMD_T> *cmd;
        int result;
    } cases[] = {{&option, l.optionResult}, {&languages, l.languagesResult}, {&reset, 0}, {&associat, 0}, {&unknownCode, 0}};
    // All five go to the same active panel in table order, and the code is printed on a mismatch
    // to tell them apart.
    for (const auto &c : cases)
        EXPECT_EQ(m->settingCmd(c.cmd), c.result) << c.cmd->code;

    // The completion face answers for its language only.
    QUnknownInterface *face = nullptr;
    // Handwriting skips this block; that it has no such face is checked in
    // InterfaceIdsAnswerTheirFaces.
    if (l.wordCompletion) {
        ASSERT_EQ(manager.plugin(index).factory->queryInterface(IID_ZWordCompletionInterface, &face), 0);
        auto *wc = static_cast<ZWordCompletionInterface *>(face);
        ZKbMgrCmd_GetLanguages langs;
        EXPECT_EQ(wc->settingCmd(&langs), 1);
        // The whole list is compared, so an additional language would fail as well as a missing
        // one.
        EXPECT_EQ(langs.languages, QVector<int32_t>{l.language});
        ZKbMgrCmd_SetCompletion off(false, true);
        EXPECT_EQ(wc->settingCmd(&off), 0);
        ZKbMgrCmd_SaveUserDict save;
        EXPECT_EQ(wc->settingCmd(&save), 0);
        ZKbCmd_FindWordCompletionIf find(l.language);
        // Here the manager is asked, not the plug-in: given a language, it must find the
        // completion face by itself and put it in the command. That has to be the very pointer
        // queryInterface returned.
        manager.executeKbCmd(&find);
        EXPECT_EQ(find.wordCompletion, wc);
    }

    EXPECT_TRUE(m->hide());
    // Hiding keeps the panel object, so the pointer from the activation can still be asked.
    EXPECT_FALSE(panel->isVisible());
}

// Uses its own sandbox instead of FrameTest, whose set-up would install the recogniser. Loading
// the library must succeed without one; it is activation that fails.
TEST(HandwritingFrame, NoRecogniserNoActivation)
{
    TestSandbox sandbox;  // no "hwr_plugins" folder
    ZKbManager manager;
    QString error;
    const int index = manager.load(QString::fromUtf8(IM_HANDWRITING_LIBRARY), &error);
    ASSERT_GE(index, 0) << error.toStdString();
    ZInputMethodInterface *m = manager.plugin(index).method;
    ZKbOwner owner;
    EXPECT_FALSE(m->activate(&owner, QPoint()));
    ZKbMgrCmd_GetInputWidget get;
    EXPECT_EQ(m->settingCmd(&get), 0);  // no panel
    // New languages before any activation are only stored.
    ZKbMgrCmd_SetHwrLanguages languages(1, 22);
    // The answer is 1 although no panel exists, unlike the widget request just above.
    EXPECT_EQ(m->settingCmd(&languages), 1);
    // Once a recogniser is there, the next activation loads it.
    installPhoneFiles(sandbox);
    // The same method object is activated again without reloading the library, so the earlier
    // failure must not have been remembered.
    EXPECT_TRUE(m->activate(&owner, QPoint()));
    EXPECT_EQ(m->settingCmd(&get), 1);
}

// Three tests times three plug-ins make nine runs.
INSTANTIATE_TEST_SUITE_P(Plugins, FrameTest, ::testing::Values(kPinyin, kZhuyin, kHandwriting));

// The host with a keyboard: taps reach the panel, keys reach the text field.
class HostTest : public SandboxedTest {
protected:
    void SetUp() override { installPhoneFiles(sandbox); }
    // Counts dark pixels in the first 30 columns of the text field, as a sign that a character was
    // really painted. The field's geometry is relative to its parent, so the shot must be of the
    // window that holds it.
    static int darkInField(ImHostWindow &window, const QImage &shot)
    {
        int dark = 0;
        // Three pixels are cut off on each side so that the field's frame is not counted as text.
        const QRect field = window.textField()->geometry().adjusted(3, 3, -3, -3);
        for (int y = field.top(); y <= field.bottom(); ++y)
            for (int x = field.left(); x < field.left() + 30; ++x)
                dark += qGray(shot.pixel(x, y)) < 100;
        return dark;
    }
    static void tap(QWidget *w, const QPoint &p)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, p);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, p);
    }
};

TEST_F(HostTest, PinyinTypesZhongIntoTheTextField)
{
    ZKbManager manager;
    QString error;
    const int index = manager.load(QString::fromUtf8(IM_PINYIN_LIBRARY), &error);
    ASSERT_GE(index, 0) << error.toStdString();
    // Declared after the manager it points to, so it is destroyed before it.
    ImHostWindow window(&manager);
    window.show();
    ASSERT_TRUE(window.slotActivate(index));
    QWidget *panel = window.panel();
    ASSERT_NE(panel, nullptr);
    for (char c : std::string("zhong")) {
        const _KEYINFO *k = IM_KeyTable_find(&IM_Pinyin_Widget::keyTable[0][0], 4, 12, c);
        ASSERT_NE(k, nullptr);
        QPoint at = IM_Key_rect(*k).center();
        // Letters that may follow are shown magnified and can cover the normal keys, so each
        // letter is looked up again after the tap before it. A magnified key wins over its normal
        // place.
        for (const _KEYINFO &large : static_cast<IM_Pinyin_Widget *>(panel)->largeKeys())
            if (large.code == c)
                at = IM_Key_rect(large).center();
        tap(panel, at);
    }
    tap(panel, QPoint(36, 14));  // the first candidate
    EXPECT_EQ(window.textField()->text(), QString(QChar(0x4E2D)));
    // The completion dictionary offers what follows 中; a tap on it types it.
    tap(panel, QPoint(36, 14));
    // Both characters are expected, so the completion must be added behind the first one and not
    // replace it.
    EXPECT_EQ(window.textField()->text(), QString(QChar(0x4E2D)) + QChar(0x56FD));
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("host_pinyin_zhong")).isEmpty());
    // The field shows the character: dark pixels at its start.
    EXPECT_GT(darkInField(window, shot), 5);
}

TEST_F(HostTest, ZhuyinTypesZhongIntoTheTextField)
{
    ZKbManager manager;
    QString error;
    // Pinyin is loaded too but not activated, so the test also covers several plug-ins in one
    // manager. The Zhuyin keyboard is then chosen by the index its own load returned.
    ASSERT_GE(manager.load(QString::fromUtf8(IM_PINYIN_LIBRARY), &error), 0) << error.toStdString();
    const int index = manager.load(QString::fromUtf8(IM_ZHUYIN_LIBRARY), &error);
    ASSERT_GE(index, 0) << error.toStdString();
    ImHostWindow window(&manager);
    window.show();
    ASSERT_TRUE(window.slotActivate(index));
    QWidget *panel = window.panel();
    ASSERT_NE(panel, nullptr);
    // ㄓ ㄨ ㄥ, space for the first tone: 中 among the candidates.
    for (int c : {0x3113, 0x3128, 0x3125, int(KEY_SPACE)}) {
        const _KEYINFO *k = IM_KeyTable_find(&IM_Zhuyin_Widget::keyTable[0][0], 4, 12, c);
        ASSERT_NE(k, nullptr);
        tap(panel, IM_Key_rect(*k).center());
    }
    PickBar *bar = static_cast<IM_Zhuyin_Widget *>(panel)->pickBar();
    // The position of the character in the list is looked up, not assumed, so a change in
    // candidate order does not break the test.
    const int at = bar->candidates.indexOf(QChar(0x4E2D));
    ASSERT_GE(at, 0);
    // Whole pages are skipped with the right button and the remainder picks the cell. If a page
    // held 9, position 11 would take one page tap and then cell 2.
    for (int p = 0; p < at / PickBar::PAGE_SIZE; ++p)
        tap(panel, PickBar::rightButtonRect().center());
    tap(panel, QPoint(PickBar::CELL_X + PickBar::CELL_W * (at % PickBar::PAGE_SIZE) + 8, 14));
    EXPECT_EQ(window.textField()->text(), QString(QChar(0x4E2D)));
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("host_zhuyin_zhong")).isEmpty());
    EXPECT_GT(darkInField(window, shot), 5);
}

TEST_F(HostTest, HandwritingTypesZhongIntoTheTextField)
{
    ZKbManager manager;
    QString error;
    ASSERT_GE(manager.load(QString::fromUtf8(IM_PINYIN_LIBRARY), &error), 0) << error.toStdString();
    const int index = manager.load(QString::fromUtf8(IM_HANDWRITING_LIBRARY), &error);
    ASSERT_GE(index, 0) << error.toStdString();
    ImHostWindow window(&manager);
    window.show();
    ASSERT_TRUE(window.slotActivate(index));
    QWidget *panel = window.panel();
    ASSERT_NE(panel, nullptr);
    // The writing area is found by its object name, anywhere below the panel; renaming it makes
    // this null.
    auto *pad = panel->findChild<QWidget *>(QStringLiteral("screenPenInputArea_Widget"));
    ASSERT_NE(pad, nullptr);
    const HWR_Ink zhong = HWR_sampleInk()[4];
    // Guards the fixed index above: if the samples are reordered, the test stops here and does not
    // write another character.
    ASSERT_EQ(zhong.expected, 0x4E2D);
    // Maps sample coordinates to the pad, taking 100 units as its shorter side: with a side of 90
    // pixels, 50 lands at 45. One factor for both axes keeps the character's proportions.
    const double scale = qMin(pad->width(), pad->height()) / 100.0;
    // Sends one pen event straight to the pad. The buttons argument is the state after the event,
    // so a release has to report none held while press and move report the left one.
    auto pen = [&](QEvent::Type t, QPoint p) {
        QMouseEvent e(t, p, pad->mapToGlobal(p), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(pad, &e);
    };
    for (const auto &stroke : zhong.strokes) {
        pen(QEvent::MouseButtonPress, stroke.front() * scale);
        // Starts at 1 because the press already used the first point. The release repeats the last
        // point, so a stroke of a single point becomes a press and a release without a move.
        for (size_t i = 1; i < stroke.size(); ++i)
            pen(QEvent::MouseMove, stroke[i] * scale);
        pen(QEvent::MouseButtonRelease, stroke.back() * scale);
    }
    // Recognised once the pen has rested.
    ASSERT_TRUE(waitUntil([&] { return !window.textField()->text().isEmpty(); }));
    EXPECT_EQ(window.textField()->text(), QString(QChar(0x4E2D)));
    const QImage shot = window.grab().toImage();
    EXPECT_FALSE(saveScreenshot(shot, QStringLiteral("host_handwriting_zhong")).isEmpty());
    // The right text in the field does not prove that it was drawn, so the picture is checked as
    // well.
    EXPECT_GT(darkInField(window, shot), 5);
}

}  // namespace
