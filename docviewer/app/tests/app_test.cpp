// The application's tables: command line, URL normalisation, frame rules on a fixed clock, the
// input ring, the call queue, rotation of input and the choice of load-error texts.
#include "app_internal.h"
#include "app_panel.h"

#include "edr_focus.h"
#include "pal_mem.h"
#include "ustring.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>

namespace {
// Copies the text and frees the original, so a returned string can be compared in one expression
// without a leak. A null becomes the text "<null>", which fails a comparison instead of crashing
// it.
std::u16string take(char16_t *p)
{
    std::u16string s = p ? std::u16string(p) : u"<null>";
    Pal_Mem_free(p);
    return s;
}
} // namespace

TEST(AppUrls, NormaliseTable)
{
    struct Case {
        const char16_t *in;
        int kind;
        const char *fsroot;
        const char16_t *out;
    } cases[] = {
        {u"HTTP://x\\y", 3, nullptr, u"HTTP://x/y"},
        {u"\\a\\b", 1, nullptr, u"file://resource/a/b"},
        {u"a#b?c%d", 2, nullptr, u"file://localhost/a%23b%3Fc%25d"},
        {u"/mnt/x", 3, "/mnt", u"file://home/x"},
        {u"/tmp/x", 3, "/mnt", u"file://localhost/tmp/x"},
        {u"/doc.txt", 3, nullptr, u"file://home/doc.txt"},
        {u"/abs/p.html", 0, nullptr, u"file://root/abs/p.html"},
    };
    for (const Case &c : cases) {
        // The variable is set or cleared for each row, so one row's root does not reach the next.
        if (c.fsroot)
            setenv("HOLLO_FSROOT", c.fsroot, 1);
        else
            unsetenv("HOLLO_FSROOT");
        EXPECT_EQ(take(App_normaliseUrl(c.in, c.kind)), std::u16string(c.out));
    }
    EXPECT_EQ(App_normaliseUrl(nullptr, 0), nullptr);
    // The environment belongs to the whole process, so it is cleared for the tests that follow.
    unsetenv("HOLLO_FSROOT");
}

TEST(AppUrls, CommandLinePathRelativeOrAbsolute)
{
    // A relative path is joined to the folder given second, and what lies under the root becomes a
    // "home" address with the root cut off. "/home/u/docsx" only shares the root's first letters,
    // so it must stay a "root" address.
    setenv("HOLLO_FSROOT", "/home/u/docs", 1);
    EXPECT_EQ(take(App_urlFromCommandLine("page.html", "/work/here")), u"file://root/work/here/page.html");
    EXPECT_EQ(take(App_urlFromCommandLine("/srv/a b.txt", "/x")), u"file://root/srv/a b.txt");
    EXPECT_EQ(take(App_urlFromCommandLine("n.txt", "/home/u/docs/sub")), u"file://home/sub/n.txt");
    EXPECT_EQ(take(App_urlFromCommandLine("/home/u/docsx/n.txt", "/")), u"file://root/home/u/docsx/n.txt");
    unsetenv("HOLLO_FSROOT");
}

TEST(AppOptions, ParseTable)
{
    App_setStartFolder(nullptr);
    unsetenv("HOLLO_FSROOT");
    // Besides plain switches the rows cover an unknown switch that is passed over, an empty
    // argument that does not replace the document, the last of two documents winning, and "-fonts"
    // at the end with no value to take.
    struct Case {
        std::vector<const char16_t *> args;
        uint32_t flags;
        const char16_t *doc, *libs, *fonts;
    } cases[] = {
        {{u"prog", u"-gx", u"-landscape"}, 3, nullptr, nullptr, nullptr},
        {{u"prog", u"-libs", u"a", u"-fonts", u"b", u"doc"}, 0, u"file://home/doc", u"a", u"b"},
        {{u"prog", u"-what", u"x.txt"}, 0, u"file://home/x.txt", nullptr, nullptr},
        {{u"prog", u"one", u"", u"two"}, 0, u"file://home/two", nullptr, nullptr},
        {{u"prog", u"-fonts"}, 0, nullptr, nullptr, nullptr},
    };
    for (auto &c : cases) {
        // The list ends in a null as argv does, and the count passed leaves that null out: three
        // arguments make a size of 4 and a count of 3.
        c.args.push_back(nullptr);
        App_Options *o = App_parseOptions((int)c.args.size() - 1, c.args.data());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->flags, c.flags);
        // Turns null into a text, so an option that was not given can be compared like the others.
        auto str = [](const char16_t *p) { return p ? std::u16string(p) : std::u16string(u"<null>"); };
        EXPECT_EQ(str(o->documentUrl), str(c.doc));
        EXPECT_EQ(str(o->libs), str(c.libs));
        EXPECT_EQ(str(o->fonts), str(c.fonts));
        App_freeOptions(o);
    }
}

TEST(AppOptions, CharsetAndTextSizeNames)
{
    // Case matters in the charset's name: "Big5" is 8, "big5" is 0.
    EXPECT_EQ(App_charsetId(u"Big5"), 8);
    EXPECT_EQ(App_charsetId(u"big5"), 0);
    EXPECT_STREQ(App_charsetName(42), "ISO-8859-1");
    EXPECT_EQ(App_textSizeId(u"medium"), 0);
    EXPECT_EQ(App_textSizeId(u"Large"), 2);
    EXPECT_STREQ(App_textSizeName(7), "Small");
}

TEST(AppFrames, ClockRules)
{
    // Frames are the 40 ms marks passed, not the elapsed time divided by 40: 39 to 41 lasts 2 ms
    // but crosses 40, so it counts 1, and 100 to 180 crosses 120 and 160, so 2. A gap above 2000
    // ms, or a clock that went back, counts as one frame of 40 ms.
    struct Case {
        uint32_t last, now, frames, elapsed;
    } cases[] = {
        {0, 39, 0, 39},        {39, 41, 1, 2},        {100, 180, 2, 80},
        {0, 2000, 50, 2000},   {0, 2001, 1, 40},      {5000, 4000, 1, 40}, /* backwards */
    };
    for (const Case &c : cases) {
        App_TickResult r{};
        App_frameAdvance(c.last, c.now, &r);
        EXPECT_EQ(r.frames, c.frames) << c.last << "->" << c.now;
        EXPECT_EQ(r.elapsedMs, c.elapsed) << c.last << "->" << c.now;
    }
}

TEST(AppFrames, DemandRules)
{
    // With all else quiet, idle state 1 asks for no frame but arms, while idle state 0 asks for
    // one at once. A demand of 3 in idle state 1 gives a frame and no arming.
    struct Case {
        int demand, busy, idle, pointer, want, arm;
    } cases[] = {
        {0, 0, 2, 0, 0, 0}, {2, 0, 2, 0, 1, 0}, {1, 0, 2, 0, 0, 0}, {0, 1, 2, 0, 1, 0},
        {0, 0, 0, 0, 1, 0}, {0, 0, 1, 0, 0, 1}, {0, 0, 2, 1, 1, 0}, {3, 0, 1, 0, 1, 0},
    };
    for (const Case &c : cases) {
        App_TickResult r{};
        r.busy = c.busy;
        r.idleState = c.idle;
        // No row expects -1, so a call that left arm unwritten would fail.
        int arm = -1;
        EXPECT_EQ(App_nextFrameDemand(c.demand, &r, c.pointer, &arm), c.want);
        EXPECT_EQ(arm, c.arm);
    }
}

TEST(AppInput, NinthEntryDropsTheOldest)
{
    App_InputQueue q;
    ASSERT_EQ(App_InputQueue_init(&q), 0);
    // Nine go into a queue that keeps eight, so 1 is lost and 2 to 9 come out in order. The pop
    // after that answers 0 for empty.
    for (int i = 1; i <= 9; i++)
        App_InputQueue_push(&q, APP_INPUT_CHAR, i);
    int v = 0;
    for (int want = 2; want <= 9; want++) {
        EXPECT_EQ(App_InputQueue_pop(&q, &v), APP_INPUT_CHAR);
        EXPECT_EQ(v, want);
    }
    EXPECT_EQ(App_InputQueue_pop(&q, &v), 0);
    App_InputQueue_final(&q);
}

namespace {
std::vector<int> g_calls;
int g_wakes = 0;
// Kept at file scope because pushAnother has to reach the queue while it is being run.
App_CallQueue *g_queue = nullptr;
// The argument pointer itself carries the number; nothing is pointed to.
void record(void *arg) { g_calls.push_back((int)(intptr_t)arg); }
void pushAnother(void *) { App_CallQueue_push(g_queue, record, (void *)99); }
void wake(void *) { g_wakes++; }
} // namespace

// Which keys a focused form control is offered: the shell's key-flag words (press bit 0x20,
// direction bits 0x80 up, 0x100 right, 0x200 down, 0x400 left, select 0x40) and its characters
// (editing codes 5, 6, 9; Home, End and the tab keys are none of a control's).
TEST(AppInput, KeysForAFocusedFormControl)
{
    // A key counts only with the press bit 0x20: 0x84 + 0x30 is 0xb4 and has it, 0x84 + 8 is 0x8c
    // and has not, nor have 0x92 and 0x212. 0x184 + 0x30 has it but carries two direction bits, so
    // no key is given.
    const struct {
        uint32_t flags;
        int key;
    } flags[] = {
        {0x84 + 0x30, EDR_KEY_UP},  {0x204 + 0x30, EDR_KEY_DOWN}, {0x404 + 0x30, EDR_KEY_LEFT},
        {0x104 + 0x30, EDR_KEY_RIGHT}, {0x84 + 0x20, EDR_KEY_UP}, /* a repeat */
        {0x84 + 8, 0},                 /* a release */
        {0x74, EDR_KEY_SELECT},        {0x4c, 0},                 /* Return pressed and released */
        {0x92, 0},                     {0x212, 0},                /* the page keys */
        {0x184 + 0x30, 0},             /* a diagonal */
    };
    for (const auto &c : flags)
        EXPECT_EQ(App_formKeyOfFlags(c.flags), c.key) << std::hex << c.flags;
    // Printable codes come back unchanged, 0xe4 included. The editing codes are translated, 5 to
    // 127, 6 to 8 and 9 to 13, while 127 itself as input gives 0.
    const struct {
        uint16_t code;
        int key;
    } chars[] = {{'a', 'a'}, {' ', ' '}, {'+', '+'}, {0xe4, 0xe4}, {5, 127}, {6, 8},
                 {9, 13},    {7, 0},     {8, 0},     {10, 0},      {11, 0},  {127, 0}};
    for (const auto &c : chars)
        EXPECT_EQ(App_formKeyOfChar(c.code), c.key) << c.code;
    // Without a display (or a focused control) no key is taken.
    EXPECT_EQ(App_Display_formKey(nullptr, 'a'), 0);
}

TEST(AppCallQueue, NewestFirstAndLateCallsWaitForTheNextRun)
{
    // The record and the wake count are globals, so they are reset before use.
    g_calls.clear();
    g_wakes = 0;
    ASSERT_EQ(App_CallQueue_create(&g_queue, wake, nullptr), 0);
    EXPECT_EQ(App_CallQueue_run(g_queue), 0);
    App_CallQueue_push(g_queue, record, (void *)1);
    App_CallQueue_push(g_queue, record, (void *)2);
    App_CallQueue_push(g_queue, nullptr, nullptr);
    App_CallQueue_push(g_queue, pushAnother, nullptr);
    // Four pushes give three wakes, because the one without a function does not count.
    EXPECT_EQ(g_wakes, 3);
    EXPECT_EQ(App_CallQueue_run(g_queue), 1);
    // pushAnother went in last and runs first; the 99 it adds is run in the same run, ahead of the
    // older 2 and 1.
    EXPECT_EQ(g_calls, (std::vector<int>{99, 2, 1}));
    App_CallQueue_destroy(g_queue);
}

TEST(AppInput, RotationOfKeysAndPoints)
{
    // Left 0x80, up 0x100, right 0x200, down 0x400.
    struct Case {
        // The direction bits here are not those of the form-key table above: 0x80 is left, not up.
        // Rotation 1 turns up into left and left into down, 2 reverses, 3 undoes 1. Other bits,
        // such as 0x20, pass through.
        uint32_t in;
        int rot;
        uint32_t out;
    } cases[] = {{0x100 | 0x20, 1, 0x80 | 0x20}, {0x80, 1, 0x400}, {0x80, 2, 0x200}, {0x400, 2, 0x100},
                 {0x80, 3, 0x100}, {0x400, 3, 0x80}, {0x212, 0, 0x212}};
    for (const Case &c : cases)
        EXPECT_EQ(App_rotateKeyFlags(c.in, c.rot), c.out) << std::hex << c.in << " r" << c.rot;
    int x = 10, y = 20;
    // Rotation 1 on 240 by 320 gives x = 20, the old y, and y = 320 - 1 - 10 = 309.
    App_rotatePoint(1, 240, 320, &x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 309);
    // The point is changed in place, so it is set again. Rotation 3 gives x = 240 - 1 - 20 = 219
    // and y = 10, the old x.
    x = 10, y = 20;
    App_rotatePoint(3, 240, 320, &x, &y);
    EXPECT_EQ(x, 219);
    EXPECT_EQ(y, 10);
}

TEST(AppMessages, LoadErrorTextsAndPanelAnswers)
{
    // The first argument alone does not settle the text: with 2, the code 780 gives 98 and 6000
    // gives 3.
    EXPECT_EQ(App_loadErrorText(2, 780), 98);
    EXPECT_EQ(App_loadErrorText(2, 6000), 3);
    EXPECT_EQ(App_loadErrorText(1, 0), 6);
    EXPECT_EQ(App_loadErrorText(4, 47), 4);
    EXPECT_EQ(App_loadErrorText(8, 0), 5);
    EXPECT_EQ(App_loadErrorText(5, 1), -1);
    EXPECT_EQ(App_loadErrorText(9, 0), 7);
    EXPECT_EQ(MessagePanel_buttonForAnswer(0, 1), 1);
    EXPECT_EQ(MessagePanel_buttonForAnswer(1, 0), 2);
    EXPECT_EQ(MessagePanel_buttonForAnswer(2, 0), 4);
    EXPECT_EQ(MessagePanel_buttonForAnswer(3, 1), 3);
}

#include "layout.h"

// The text-size choice: its engine size, layout's points ("Medium" is layout's built-in size),
// set at start and again when the preferences change it, and forgotten with the engine.
namespace {
int g_chosenSize = 0;
void preferencesHost(int code, void *data)
{
    // Plays the host: data points to the settings pointer, and the size the test has chosen is
    // written through it. Other codes are ignored.
    if (code == APP_HOST_PREFERENCES)
        (*(App_Settings **)data)->textSize = g_chosenSize;
}
} // namespace

TEST(AppTextSize, ChoicesReachLayoutAtStartAndFromThePreferences)
{
    // In each row the points are one and a half times the value, as 0x60000 gives 0x90000. The ids
    // 7 and -1 get the same sizes as id 1.
    const struct {
        int id;
        int32_t value, points;
    } cases[] = {{0, 0x60000, 0x90000}, {1, 0x80000, 0xc0000}, {2, 0xa0000, 0xf0000}, {7, 0x80000, 0xc0000}, {-1, 0x80000, 0xc0000}};
    for (const auto &c : cases) {
        EXPECT_EQ(App_textSizeValue(c.id), c.value) << c.id;
        EXPECT_EQ(App_textSizePoints(c.id), c.points) << c.id;
    }
    // Layout's sizes are the points divided by 72 in whole numbers: 0xc0000 / 72 = 10922. A null
    // engine gives the built-in size.
    EXPECT_EQ((LayoutUnit)(App_textSizePoints(1) / 72), Layout_defaultFontSize(nullptr));

    Engine_Context *engine = Engine_newContext();
    ASSERT_NE(engine, nullptr);
    AppContext ctx{};
    ctx.engine = engine;
    ctx.settings = App_Settings_create();
    ASSERT_NE(ctx.settings, nullptr);
    ctx.hostCallback = preferencesHost;
    ASSERT_EQ(App_applyTextSize(engine, 0), 0);
    // Choice 0 gives 0x90000 / 72 = 8192, which differs from the built-in 10922, so the call must
    // have reached layout.
    EXPECT_EQ(Layout_defaultFontSize(engine), (LayoutUnit)(0x90000 / 72));
    g_chosenSize = 2;
    App_preferences(&ctx);
    EXPECT_EQ(ctx.settings->textSize, 2);
    EXPECT_EQ(Layout_defaultFontSize(engine), (LayoutUnit)(0xf0000 / 72)) << "the new choice did not reach layout";
    // An unchanged choice leaves layout alone.
    ASSERT_EQ(Layout_setDefaultFontSize(engine, 0x10000), 0);
    // The size just set by hand matches no choice. If App_preferences applied the unchanged choice
    // 2 again, it would be overwritten and the next check would fail.
    App_preferences(&ctx);
    EXPECT_EQ(Layout_defaultFontSize(engine), (LayoutUnit)(0x10000 / 72));
    // This must come before the engine is freed, since the check after it still asks layout about
    // that engine.
    App_forgetTextSize(engine);
    EXPECT_EQ(Layout_defaultFontSize(engine), Layout_defaultFontSize(nullptr));
    App_Settings_free(ctx.settings);
    Engine_freeContext(engine);
}
