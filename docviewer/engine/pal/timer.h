#pragma once
#include <cstdint>
#include "pal_engine.h"

// One-shot and repeating timers of an event processor's timer set; the "Timer" thread fires
// the due timers of the engine's main set every 25 ms, earliest deadline first.

enum {
    TIMER_TICK_MS = 25,
    TIMER_NOT_FOUND = 13
};

struct Event_Processor;

typedef struct Timer_Info {
    int32_t id;
    void *user;      /* the callback may change these three */
    int32_t period;
    int32_t repeat;
} Timer_Info;

// Receives the user data, or a Timer_Info pointer for timers added with Timer_add.
typedef void (*Timer_Callback)(Engine_Context *ctx, void *userOrInfo);

int Timer_add(Engine_Context *ctx, struct Event_Processor *proc, uint32_t delayMs, int repeat,
              Timer_Callback callback, void *user, int32_t *outId);
int Timer_addSimple(Engine_Context *ctx, struct Event_Processor *proc, uint32_t delayMs, int repeat,
                    Timer_Callback callback, void *user);
int Timer_addCallback(Engine_Context *ctx, struct Event_Processor *proc, uint32_t deadline,
                      Timer_Callback callback, void *user, int32_t *outId);
int Timer_cancel(struct Event_Processor *proc, int32_t *id);
int Timer_cancelMatching(struct Event_Processor *proc, uint32_t period, int repeat,
                         Timer_Callback callback, void *user);
int Timer_pause(struct Event_Processor *proc, int32_t id);
int Timer_resume(struct Event_Processor *proc, int32_t id);
int Timer_pauseMatching(struct Event_Processor *proc, uint32_t period, int repeat,
                        Timer_Callback callback, void *user);
int Timer_resumeMatching(struct Event_Processor *proc, uint32_t period, int repeat,
                         Timer_Callback callback, void *user);
int Timer_startThread(Engine_Context *ctx, struct Event_Processor *proc);
void Timer_stopThread(void);
