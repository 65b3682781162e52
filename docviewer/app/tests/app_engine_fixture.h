// A started engine with the program's modules, and the application's document list (with its
// load trackers when asked) and event inbox on it, as the application thread has them.
#pragma once
#include "app_internal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "config.h"
#include "engine.h"
#include "engine_fixture.h"
#include "pal_mem.h"
#include "pathtext.h"

// Waits up to a minute for the condition, looking every few milliseconds; its last answer.
inline bool eventually(const std::function<bool()> &cond)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

struct AppOnEngine {
    Engine_Context *engine = nullptr; /* started's, once it is up */
    AppContext *app = nullptr;
    App_EventInbox *inbox = nullptr;
    TestEngine started;

    // Call through ASSERT_NO_FATAL_FAILURE.
    void start(bool withProgress)
    {
        EngineSetup setup;
        setup.install = {[](Engine_Context *e) { App_installModules(e); }};
        setup.fontFolder = EngineSetup_fileUrl(DV_TEST_FONT_FOLDER);
        setup.dataFolder = pathUtf16(DV_TEST_IMAGE_DATA);
        setup.config = u"ZQKTEST";
        setup.configBeforeStart = false;
        ASSERT_NO_FATAL_FAILURE(started.startEngine(setup));
        engine = started.ctx;
        app = (AppContext *)Pal_Mem_calloc(1, sizeof(AppContext));
        ASSERT_NE(app, nullptr);
        app->engine = engine;
        app->documents = DocList_create(engine);
        ASSERT_NE(app->documents, nullptr);
        if (withProgress) {
            ASSERT_EQ(App_Progress_open(app), 0);
            ASSERT_EQ(app->documents->progress, app->progress);
        }
        ASSERT_EQ(App_EventInbox_create(app, &inbox), 0);
    }
    // The application's part first, then the engine; beforeEngine runs between the two.
    template <typename F>
    void stop(F beforeEngine)
    {
        if (app) {
            App_EventInbox_destroy(app, &inbox);
            DocList_destroy(app->documents);
            app->documents = nullptr;
            App_Progress_close(app);
            Pal_Mem_free(app);
            app = nullptr;
        }
        if (started.ctx) {
            beforeEngine();
            started.stopEngine();
            engine = nullptr;
        }
    }
    void stop()
    {
        stop([] {});
    }
};
