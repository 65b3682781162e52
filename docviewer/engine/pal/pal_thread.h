#pragma once
#include <pthread.h>
#include <cstdint>
#include <cstdio>
#include "pal_engine.h"

// Named engine threads that can be asked to stop, error-checking mutexes and counting
// semaphores whose wait gives way to a stop request (result 47).

enum {
    PAL_THREAD_NOT_STARTED = 31,
    PAL_THREAD_JOIN_FAILED = 33,
    PAL_THREAD_DETACH_FAILED = 34,
    PAL_THREAD_LOCK_FAILED = 35,
    PAL_MUTEX_INIT_FAILED = 38,
    PAL_SEM_INIT_FAILED = 42,
    PAL_SEM_WAIT_FAILED = 46,
    PAL_STOP_REQUESTED = 47,
    PAL_THREAD_PRIORITY_NORMAL = 3
};

typedef struct Pal_Thread Pal_Thread;
typedef void (*Pal_ThreadBody)(void *arg);

typedef pthread_mutex_t Pal_Mutex;

typedef struct Pal_Sem {
    int32_t count;
    int32_t max;
    pthread_mutex_t lock;
    pthread_cond_t cond;
} Pal_Sem;

int Pal_Thread_create(Engine_Context *ctx, Pal_Thread **out, int priority, Pal_ThreadBody body,
                      void *arg, const char *name, int stackBudget);
// The nice value a thread of this priority runs at in a process at processNice: 3 (normal) runs
// as the process does, 2 (the application's thread) one step below, 1 (workers, timer, picture
// jobs) two steps below, any other value (background work) at the lowest.
int Pal_Thread_niceFor(int priority, int processNice);
int Pal_Thread_requestStop(Pal_Thread *thread);
int Pal_Thread_isStopRequested(void);
int Pal_Thread_clearStop(void);
int Pal_testCancel(void);
intptr_t Pal_yield(intptr_t value);
Pal_Thread *Pal_Thread_self(void);
int Pal_Thread_join(Pal_Thread *thread);
int Pal_Thread_detach(Pal_Thread *thread);
void Pal_Thread_setName(Pal_Thread *thread, const char *name);
const char *Pal_Thread_getName(Pal_Thread *thread);
Engine_Context *Pal_Thread_getEngine(Pal_Thread *thread);
int Pal_Thread_hasStackRoom(void);
// Runs body on the calling thread with at least budget bytes of stack check from here on, and
// returns its answer: for work a thread with a small budget does deep in its stack on another's
// behalf (the display thread laying out a block a layout pass left for later). Thread stacks are
// the system's default size, so only the check moves, never the stack.
int Pal_Thread_runWithStackBudget(int budget, int (*body)(void *arg), void *arg);
int Pal_Thread_initManager(Engine_Context *ctx);
void Pal_Thread_finalManager(Engine_Context *ctx);
void Pal_Thread_dumpInfo(Engine_Context *ctx, FILE *out, int mode);

int Pal_Mutex_init(Engine_Context *ctx, Pal_Mutex *mutex);
int Pal_Mutex_lock(Pal_Mutex *mutex);
int Pal_Mutex_unlock(Pal_Mutex *mutex);
int Pal_Mutex_destroy(Pal_Mutex *mutex);

int Pal_Sem_init(Engine_Context *ctx, Pal_Sem *sem, int count, int max);
void Pal_Sem_destroy(Pal_Sem *sem);
int Pal_Sem_post(Pal_Sem *sem);
int Pal_Sem_wait(Pal_Sem *sem);
int Pal_Sem_waitOrStop(Pal_Sem *sem);
int Pal_Sem_getCount(Pal_Sem *sem, int *count);
