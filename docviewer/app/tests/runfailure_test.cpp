// The application thread ending on a failed tick: App_run stops, the exit routine hears 1, App_exit
// joins the thread and returns 1 (the status the shell ends the process with), and the reason is
// written to standard error. The failing tick is a turn of the screen the host cannot make: the
// host lends a second, wide screen with no height, so the frame cannot move onto it.
#include "app_engine_fixture.h"
#include "app_internal.h"
#include "host_texts.h"
#include "ui/ui_screen.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <sys/stat.h>

#include "config.h"
#include "engine.h"
#include "pal_mem.h"
#include "pal_util.h"
#include "renderopts.h"
#include "ustring.h"
#include "pathtext.h"

namespace {

std::atomic<int> g_exitCalls{0};
std::atomic<int> g_exitStatus{-1};
int g_screenHeight = 0; /* the second screen's height: 0 cannot be turned to */
uint16_t g_pixels[320 * 320];
std::string g_skinFolder; /* a skin with no pictures: the controls draw without them */
// The screens lent to the engine, which lists them but leaves them to their owner: freed once
// App_exit has joined the thread and torn the engine down.
ScreenBuffer *g_lent[8];
int g_lentCount = 0;

void freeLentScreens()
{
    for (int i = 0; i < g_lentCount; i++)
        Pal_Mem_free(g_lent[i]);
    g_lentCount = 0;
}

void exitRoutine(int status)
{
    g_exitStatus = status;
    g_exitCalls++;
}

// The engine's start finds the build's fonts and picture data, as the shell's settings point it
// to the installed ones.
void hostCallback(int code, void *data)
{
    if (code != APP_HOST_ENGINE_READY)
        return;
    AppContext *app = (AppContext *)data;
    Config_setString(app->engine, app->settingsStore, u"Paths", u"Fonts", pathUtf16(DV_TEST_FONT_FOLDER).c_str(), 0);
    Config_setString(app->engine, app->settingsStore, u"Paths", u"Resource", pathUtf16(DV_TEST_IMAGE_DATA).c_str(), 0);
    char16_t *img = Ustring_fromAscii(g_skinFolder.c_str());
    Config_setString(app->engine, app->settingsStore, u"Paths", u"Img", img, 0);
    Pal_Mem_free(img);
}

void lockScreen(ScreenBuffer *s, void *, int code, intptr_t)
{
    if (code == SCREEN_LOCK)
        s->pixels = g_pixels;
    else if (code == SCREEN_UNLOCK)
        s->pixels = nullptr;
}

void destroyScreen(ScreenBuffer *s, void *) { s->pixels = nullptr; }

int32_t screenRequest(ScreenBuffer *, void *, int, intptr_t) { return 0; }

int addScreen(Engine_Context *engine, int w, int h)
{
    ScreenBuffer *d = nullptr;
    if (Screen_create(engine, &d))
        return 0;
    d->format = 4;
    d->resolution = 100;
    d->width = w;
    d->height = h;
    d->lock = lockScreen;
    d->destroy = destroyScreen;
    d->request = screenRequest;
    d->context = engine;
    if (g_lentCount == 8 || Engine_addScreen(engine, d)) {
        Pal_Mem_free(d);
        return 0;
    }
    g_lent[g_lentCount++] = d;
    return 1;
}

int attachScreens(Engine_Context *engine)
{
    return addScreen(engine, 240, 320) && addScreen(engine, 320, g_screenHeight);
}

const App_HostServices kScreens = {host_texts::numberedText, attachScreens, host_texts::measure, nullptr};

struct RunFailure : ::testing::Test {
    std::string root;
    void SetUp() override
    {
        g_exitCalls = 0;
        g_exitStatus = -1;
        g_lentCount = 0;
        std::string tmpl = testing::TempDir() + "dvrunfailXXXXXX";
        ASSERT_NE(mkdtemp(&tmpl[0]), nullptr);
        root = tmpl;
        setenv("PHONE_ROOT", root.c_str(), 1);
        g_skinFolder = root + "/img/";
        ASSERT_EQ(mkdir(g_skinFolder.c_str(), 0700), 0);
        FILE *map = fopen((g_skinFolder + "rawimage-map.txt").c_str(), "w");
        ASSERT_NE(map, nullptr);
        fclose(map);
        App_setHostServices(&kScreens);
    }
    void TearDown() override
    {
        App_setHostServices(nullptr);
        unsetenv("PHONE_ROOT");
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    AppContext *start()
    {
        AppContext *app = nullptr;
        static const std::u16string fonts = pathUtf16(DV_TEST_FONT_FOLDER);
        const char16_t *const kFonts[] = {fonts.c_str(), nullptr};
        char16_t *error = App_create(exitRoutine, nullptr, hostCallback, nullptr, kFonts, 1, nullptr, nullptr, &app);
        if (error) {
            char *ascii = Pal_narrowN(error, Ustring_strlen(error));
            ADD_FAILURE() << "start failed: " << (ascii ? ascii : "?");
            Pal_Mem_free(ascii);
        }
        Pal_Mem_free(error);
        return app;
    }
};

TEST_F(RunFailure, AFailedTickEndsTheThreadAndTheExitStatusIsOne)
{
    g_screenHeight = 0;
    AppContext *app = start();
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(eventually([&] {
        App_lock(app);
        bool started = app->screen && app->screen->started;
        App_unlock(app);
        return started;
    }));
    testing::internal::CaptureStderr();
    App_toggleOrientation(app);
    // The thread ends on its own, before anyone asks it to quit.
    EXPECT_TRUE(eventually([] { return g_exitCalls.load() > 0; }));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_exitCalls.load(), 1);
    EXPECT_EQ(g_exitStatus.load(), 1);
    EXPECT_NE(err.find("the application stopped on error"), std::string::npos) << err;
    EXPECT_EQ(App_exit(app), 1);
    freeLentScreens();
    EXPECT_EQ(g_exitCalls.load(), 1);
}

TEST_F(RunFailure, AQuitAfterATurnTheHostCanMakeEndsWithZero)
{
    g_screenHeight = 240;
    AppContext *app = start();
    ASSERT_NE(app, nullptr);
    App_toggleOrientation(app);
    ASSERT_TRUE(eventually([&] {
        App_lock(app);
        bool turned = app->orientation == 1 && !app->relayoutPending;
        App_unlock(app);
        return turned;
    }));
    EXPECT_EQ(g_exitCalls.load(), 0);
    EXPECT_EQ(App_exit(app), 0);
    freeLentScreens();
    EXPECT_EQ(g_exitCalls.load(), 1);
    EXPECT_EQ(g_exitStatus.load(), 0);
}

} // namespace
