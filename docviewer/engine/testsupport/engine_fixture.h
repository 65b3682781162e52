#pragma once
// A started engine for the viewer's tests: a context with the modules and agents a test asks for,
// its settings store and its font and data folders, brought up and down in the order a program
// does it. A test that checks the start itself builds its context by hand.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine.h"
#include "pathtext.h"

struct EngineSetup {
    // Run in turn before Engine_init: they install modules and agents (Image_installEngineModules
    // and the like), and may fail the test with ASSERT_*.
    std::vector<std::function<void(Engine_Context *)>> install;
    // Read when the start comes, after the install routines (a fixture's may name them).
    std::u16string fontFolder = u"file:///fonts";
    std::u16string dataFolder = u"/nonexistent-data";
    // The settings store's name; empty, none. Made before the start, it takes the choices the
    // start reads from the data folder; made after it, it starts empty.
    std::u16string config;
    bool configBeforeStart = true;
    // Runs after Engine_init (and a store made before the start), just before Engine_start.
    std::function<void(Engine_Context *)> beforeStart;
    // False: Engine_init only, for tests of a reader that needs no started modules.
    bool start = true;
};

// "file://root" + path: a folder of the file system as the engine's URL layer names it.
std::u16string EngineSetup_fileUrl(const std::string &path);

// An installer for EngineSetup::install that asserts the routine answers 0.
template <typename F>
std::function<void(Engine_Context *)> EngineSetup_installs(F routine)
{
    return [routine](Engine_Context *ctx) { ASSERT_EQ(routine(ctx), 0); };
}

struct TestEngine {
    Engine_Context *ctx = nullptr;
    Engine_HostOptions options{}; /* the engine keeps a pointer to it */

    // Call through ASSERT_NO_FATAL_FAILURE (or from SetUp, whose failure skips the test).
    void startEngine(const EngineSetup &setup);
    // Engine_destroy and Engine_freeContext; nothing without a context.
    void stopEngine();
};
