#pragma once
#include "pal_engine.h"

// Jobs on the engine's eight worker threads, by queue level (2 most urgent). A job needing a
// stack budget runs only on a worker whose budget fits. After Worker_startJob the owner ends
// with exactly one of Worker_destroyJob or Worker_detachJob (optionally after Worker_cancelJob).

enum {
    WORKER_COUNT = 8,
    WORKER_QUEUES = 3,
    WORKER_POOL_SHUTTING_DOWN = 51
};

typedef struct Worker_Pool Worker_Pool;
typedef struct Worker_Job Worker_Job;
typedef void (*Worker_Fn)(void *arg);

int Worker_initPool(Engine_Context *ctx);
int Worker_startJob(Engine_Context *ctx, Worker_Job **out, int queue, Worker_Fn body, void *arg,
                    Worker_Fn destructor, int stackBudget, const char *name);
int Worker_cancelJob(Worker_Job *job);
void Worker_destroyJob(Worker_Job *job);
void Worker_detachJob(Worker_Job *job);
void Worker_stopPool(Engine_Context *ctx);
void Worker_joinPool(Engine_Context *ctx);
void Worker_freePool(Engine_Context *ctx);
void Worker_shutdownPool(Engine_Context *ctx);
