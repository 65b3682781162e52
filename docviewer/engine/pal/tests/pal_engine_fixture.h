/*
 * Runs each test on a fresh context with live worker, event and timer threads. Setup goes from the
 * thread manager up to the timer, which needs the event processor; teardown stops the sources of
 * work before freeing what they use.
 */
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "event.h"
#include "pal_test_support.h"
#include "pal_thread.h"
#include "timer.h"
#include "worker.h"

// The platform layer's share of an engine: thread manager, workers, main processor and timer
// thread, started and stopped in the engine's order.
class PalEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(Pal_Thread_initManager(&ctx), 0);
        ASSERT_EQ(Worker_initPool(&ctx), 0);
        ASSERT_EQ(Event_createProcessor(&ctx, &ctx.pal.eventProcessor), 0);
        ASSERT_EQ(Timer_startThread(&ctx, ctx.pal.eventProcessor), 0);
    }
    void TearDown() override
    {
        Event_stop(ctx.pal.eventProcessor);
        Timer_stopThread();
        // The processor must be idle and the workers joined before either is destroyed.
        Event_waitIdle(ctx.pal.eventProcessor);
        Worker_stopPool(&ctx);
        Worker_joinPool(&ctx);
        Event_destroyProcessor(ctx.pal.eventProcessor);
        Worker_freePool(&ctx);
        Pal_Thread_finalManager(&ctx);
    }
    Event_Processor *proc() { return ctx.pal.eventProcessor; }

    // Polls about once a millisecond, with a last check after the final sleep: the default calls
    // cond at most 2001 times.
    static bool eventually(const std::function<bool()> &cond, int ms = 2000)
    {
        for (int i = 0; i < ms; i++) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return cond();
    }

    Engine_Context ctx{};
};
