/*
 * Starts an engine from an EngineSetup and tears it down again. A start that fails part way can
 * leave ctx set, so stopEngine must still run to release it.
 */
#include "engine_fixture.h"

#include "config.h"
#include "drawing.h"

std::u16string EngineSetup_fileUrl(const std::string &path) { return u"file://root" + pathUtf16(path); }

void TestEngine::startEngine(const EngineSetup &setup)
{
    ctx = Engine_newContext();
    ASSERT_NE(ctx, nullptr);
    // Every test's engine draws as the program's does; an install routine may replace it.
    ASSERT_EQ(Render_installEngineDrawing(ctx), 0);
    for (const auto &install : setup.install) {
        // An ASSERT inside the routine only leaves that routine, so the failure has to be looked
        // for here; the same goes for makeConfig below.
        install(ctx);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    ASSERT_EQ(Engine_init(ctx, &options), 0);
    auto makeConfig = [&] {
        ctx->pal.config = Config_create(ctx, setup.config.c_str());
        ASSERT_NE(ctx->pal.config, nullptr);
    };
    if (!setup.config.empty() && setup.configBeforeStart) {
        makeConfig();
        if (::testing::Test::HasFatalFailure())
            return;
    }
    if (setup.beforeStart) {
        setup.beforeStart(ctx);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    if (!setup.start)
        return;
    ASSERT_EQ(Engine_start(ctx, nullptr, setup.fontFolder.c_str(), setup.dataFolder.c_str(),
                           [](Engine_Context *) { return 0; }),
              0);
    if (!setup.config.empty() && !setup.configBeforeStart)
        makeConfig();
}

void TestEngine::stopEngine()
{
    if (!ctx)
        return;
    Engine_destroy(ctx);
    Engine_freeContext(ctx);
    // Cleared so that a second stop does nothing and no stale context is used.
    ctx = nullptr;
}
