/*
 * Gives each test its own started engine and records the document and load events it raises. The
 * static handlers get the fixture back through their user pointer and append under one mutex,
 * since events may arrive on engine threads while the test reads. Tests act on the engine, then
 * poll the record until the expected notes are there.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "config.h"
#include "edr_agent.h"
#include "edr_doc.h"
#include "edr_events.h"
#include "edr_node.h"
#include "edr_url.h"
#include "engine.h"
#include "engine_fixture.h"
#include "event.h"
#include "pal_mem.h"
#include "ustring.h"

// A running engine: base, settings store and start, as the application brings it up.
class CoreEngineTest : public ::testing::Test, public TestEngine {
protected:
    void SetUp() override
    {
        EngineSetup setup;
        setup.config = u"ZQKTEST";
        // A fatal assertion inside startEngine returns only from that function; the wrapper ends
        // SetUp too, before handlers are added.
        ASSERT_NO_FATAL_FAILURE(startEngine(setup));
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this), 0);
        ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_LOAD, onLoad, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EVENT_TYPE_DOC, onDoc, this);
        Engine_removeEventHandler(ctx, EVENT_TYPE_LOAD, onLoad, this);
        stopEngine();
    }
    static void onDoc(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<CoreEngineTest *>(user);
        auto *n = static_cast<Edr_DocNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        self->notes.push_back({n->kind, n->doc});
    }
    static void onLoad(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<CoreEngineTest *>(user);
        auto *n = static_cast<Edr_LoadNote *>(e->payload);
        std::lock_guard<std::mutex> g(self->lock);
        std::string msg;
        // A null message is recorded as empty text; units are narrowed to char, so only ASCII
        // survives unchanged.
        for (const char16_t *p = n->message; p && *p; p++)
            msg += (char)*p;
        self->loads.push_back({n->statusKind, n->code, msg});
    }
    // Takes the non-recursive mutex itself, so callers must not hold it.
    int countNotes(int kind, Edr_Doc *doc)
    {
        std::lock_guard<std::mutex> g(lock);
        int c = 0;
        for (auto &n : notes)
            c += n.kind == kind && n.doc == doc;
        return c;
    }
    // Here ms counts tries, not elapsed time: with ms = 2, cond runs up to three times, the last
    // after the final sleep.
    static bool eventually(const std::function<bool()> &cond, int ms = 5000)
    {
        for (int i = 0; i < ms; i++) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

    struct Note {
        int kind;
        // Only an address to compare: no reference is taken, so a later document may reuse it.
        Edr_Doc *doc;
    };
    struct Load {
        int statusKind;
        int code;
        std::string message;
    };
    std::mutex lock;
    std::vector<Note> notes;
    std::vector<Load> loads;
};
