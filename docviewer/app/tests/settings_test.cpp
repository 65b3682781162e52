// The application's settings read from the "zqk" store: the defaults of a fresh store (each one
// entered in the store), the start flags chosen by the desktop's shape, and stored values as a
// table of cases.
#include "app_internal.h"
#include "config.h"
#include "engine.h"
#include "pal_mem.h"
#include "ustring.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>

namespace {

int32_t g_desktop[2] = {240, 320};
void desktopHost(int code, void *data)
{
    if (code == APP_HOST_DESKTOP_SIZE)
        memcpy(data, g_desktop, sizeof g_desktop);
}

std::u16string text(const char16_t *s) { return s ? std::u16string(s) : std::u16string(u"(none)"); }

// A folder of the test's own as the working folder, where the store keeps its file.
class Settings : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/dv-settings-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        ASSERT_NE(getcwd(oldDir, sizeof oldDir), nullptr);
        ASSERT_EQ(chdir(dir.c_str()), 0);
        engine = Engine_newContext();
        ASSERT_NE(engine, nullptr);
        ctx.engine = engine;
        ctx.hostCallback = desktopHost;
    }
    void TearDown() override
    {
        if (engine) {
            App_forgetTextSize(engine);
            Engine_freeContext(engine);
        }
        if (oldDir[0]) {
            EXPECT_EQ(chdir(oldDir), 0);
        }
        unlink((dir + "/zqk").c_str());
        rmdir(dir.c_str());
    }
    // Reads the settings from the store in the working folder; the store is written and closed.
    App_Settings *load()
    {
        Config_Store *st = Config_create(engine, u"ZQK");
        EXPECT_NE(st, nullptr);
        App_Settings *s = App_Settings_create();
        EXPECT_EQ(App_loadSettings(&ctx, s, engine, st), 0);
        Config_destroy(engine, st);
        return s;
    }
    std::string dir;
    char oldDir[4096] = {0};
    Engine_Context *engine = nullptr;
    AppContext ctx{};
};

// A fresh store: the documented defaults, the three switches off but images, animations and
// character-set detection on, and every default entered in the store, so that the program's later
// reads of the store see the same values.
TEST_F(Settings, DefaultsOfAFreshStoreAreReadAndEntered)
{
    g_desktop[0] = 240, g_desktop[1] = 320;
    Config_Store *st = Config_create(engine, u"ZQK");
    ASSERT_NE(st, nullptr);
    App_Settings *s = App_Settings_create();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(App_loadSettings(&ctx, s, engine, st), 0);
    // The start word with flash, scripts, paging on demand and hidden data cleared by their own
    // keys, and detection set.
    EXPECT_EQ(s->userFlags, (0x1d01e52u & ~(0x100000u | 0x800000u | 0x1000000u | 0x4000000u)) | 0x4000u);
    EXPECT_EQ(s->historyLife, 7);
    EXPECT_EQ(s->historyMax, 100);
    EXPECT_EQ(s->bookmarkMax, 100);
    EXPECT_EQ(s->httpProxyEnable, 0);
    EXPECT_EQ(s->httpProxy, nullptr);
    EXPECT_EQ(s->noProxyFor, nullptr);
    EXPECT_EQ(s->exploreList, 1);
    EXPECT_EQ(s->rotateDirection, 3);
    EXPECT_EQ(s->textSize, 0);
    EXPECT_EQ(text(s->homeUrl), text(s->startPage)) << "no home page stored: the start page";
    EXPECT_EQ(s->homeTitle, nullptr);
    App_Settings_free(s);

    const struct {
        const char16_t *section, *key;
        int value;
    } entered[] = {{nullptr, u"UserFlags", 0x1d01e52}, {u"Core", u"EnableImages", 1}, {u"Core", u"EnableFlash", 0},
                   {u"eDR", u"page.on.demand", 0},     {nullptr, u"HistoryLife", 7}, {nullptr, u"ExploreList", 1},
                   {nullptr, u"RotateDirection", 3},   {u"Core", u"EnableAutoDetect", 1},
                   {u"Core", u"LowMemoryAnimations", 1}};
    for (const auto &c : entered) {
        const std::u16string key = text(c.key);
        SCOPED_TRACE(std::string(key.begin(), key.end()));
        EXPECT_EQ(Config_getInt(engine, st, c.section, c.key, -12345), c.value);
    }
    char16_t *layout = Config_getString(engine, st, u"Core", u"DefaultLayout", nullptr);
    EXPECT_EQ(text(layout), u"Small");
    Pal_Mem_free(layout);
    char16_t *charset = Config_getString(engine, st, u"Core", u"DefaultCharacterSet", nullptr);
    EXPECT_NE(charset, nullptr) << "the system's character set is entered";
    Pal_Mem_free(charset);
    Config_destroy(engine, st);
}

// A desktop wider than it is high starts from the word with bit 8 set; otherwise the same.
TEST_F(Settings, AWideDesktopSetsTheLandscapeBit)
{
    g_desktop[0] = 320, g_desktop[1] = 240;
    App_Settings *s = load();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->userFlags & 0x100u, 0x100u);
    EXPECT_EQ(s->userFlags & ~0x100u, (0x1d01e52u & ~(0x100000u | 0x800000u | 0x1000000u | 0x4000000u)) | 0x4000u);
    App_Settings_free(s);
    g_desktop[0] = 240, g_desktop[1] = 320;
}

// Stored values, one case each, read into the record.
TEST_F(Settings, StoredValuesTable)
{
    struct Case {
        const char *name;
        const char16_t *section, *key;
        const char16_t *stringValue; // set as a string when given, else intValue as a number
        int intValue;
        std::function<bool(const App_Settings *)> check;
    } cases[] = {
        {"layout Large", u"Core", u"DefaultLayout", u"Large", 0, [](const App_Settings *s) { return s->textSize == 2; }},
        {"layout medium in lower case", u"Core", u"DefaultLayout", u"medium", 0,
         [](const App_Settings *s) { return s->textSize == 0; }},
        {"empty home: none", nullptr, u"UserHome", u"", 0, [](const App_Settings *s) { return s->homeUrl == nullptr; }},
        {"home page", nullptr, u"UserHome", u"http://home.example/", 0,
         [](const App_Settings *s) { return text(s->homeUrl) == u"http://home.example/"; }},
        {"empty home title: none", nullptr, u"UserHomeTitle", u"", 0,
         [](const App_Settings *s) { return s->homeTitle == nullptr; }},
        {"detection 2 is off", u"Core", u"EnableAutoDetect", nullptr, 2,
         [](const App_Settings *s) { return (s->userFlags & 0x4000u) == 0; }},
        {"images off", u"Core", u"EnableImages", nullptr, 0,
         [](const App_Settings *s) { return (s->userFlags & 0x400u) == 0; }},
        {"scripts on", u"Core", u"EnableJS", nullptr, 1,
         [](const App_Settings *s) { return (s->userFlags & 0x800000u) != 0; }},
        {"explore list 5 reads 1", nullptr, u"ExploreList", nullptr, 5,
         [](const App_Settings *s) { return s->exploreList == 1; }},
        {"history life 28", nullptr, u"HistoryLife", nullptr, 28,
         [](const App_Settings *s) { return s->historyLife == 28; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unlink("zqk");
        Config_Store *st = Config_create(engine, u"ZQK");
        ASSERT_NE(st, nullptr);
        if (c.stringValue)
            Config_setString(engine, st, c.section, c.key, c.stringValue, 1);
        else
            Config_setInt(engine, st, c.section, c.key, c.intValue, 1);
        ASSERT_EQ(Config_save(st), 1);
        Config_destroy(engine, st);
        App_Settings *s = load();
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(c.check(s));
        App_Settings_free(s);
    }
}

} // namespace
