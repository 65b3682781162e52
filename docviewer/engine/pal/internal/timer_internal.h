#pragma once
#include "pal_engine.h"

// The timer set an event processor carries (timer.cpp); created and destroyed with it.
struct Timer_Set;
struct Event_Processor;

int Timer_createSet(Engine_Context *ctx, int flags, struct Timer_Set **out);
void Timer_destroySet(struct Timer_Set *set);
struct Timer_Set *Event_timerSet(struct Event_Processor *proc);
int Event_isStopped(struct Event_Processor *proc);
