#pragma once
// The sound manager daemon's process-wide objects and its threads' entry points.
#include <cstdint>
#include <mutex>
#include <semaphore.h>

enum {
    SM_RELAY_FAILED = -7101,         // a request the manager did not take or did not answer in time
    SM_EXIT_QUEUE = -4,              // the manager queue cannot be made
    SM_EXIT_THREAD = -5,             // the manager thread cannot be started
    SM_EXIT_ALREADY_SERVING = 123,   // another daemon accepts on the socket
    SM_EXIT_STALE_SOCKET = 456,      // a stale socket file cannot be removed
    SM_THREAD_STACK = 64 * 1024,
    SM_HEARTBEAT_SECONDS = 4
};

extern sem_t managerStartGate;      // opened once by the manager when its tables are loaded
extern std::mutex relayMutex;       // one request in flight to the manager
extern std::mutex managerStateMutex;// held by the manager while it serves one message
extern int managerQueueId;
extern int watchdogSocket;

// How long a relay waits for the manager's answer before it reports SM_RELAY_FAILED.
extern int SoundManager_relayWaitMs;
// The user whose clients are served; negative: the daemon's own user.
extern long SoundManager_allowedUid;

// Stack size of the daemon's threads (larger under the address sanitizer, whose frames are bigger).
size_t SoundManager_threadStack();
// Starts a detached thread; false when it cannot be created.
bool SoundManager_startDetached(void *(*body)(void *), void *arg);

int soundManagerMain();
void *audioManagerThread(void *queueId);
void *managerTickThread(void *);
void *clientCommandThread(void *socketFd);
