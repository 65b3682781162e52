// A document is reached by the engine's notes only once it is whole. The notes are handled on the
// engine's threads, and a reflow note goes to every document: one taken while a document was still
// being set up locked its manager's mutex before the set-up had made it, and the set-up then made
// the mutex anew under that lock (the manager and its job then disagreed, and the viewer could
// hang at start). Watched where it shows: the making of a mutex another thread holds.
#include "core_fixture.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<long> gWatchedThread{0};
std::atomic<int> gMadeWhileHeld{0};

} // namespace

// Every mutex of this program is made here first: while a thread is watched, one it makes that
// another thread holds is counted (the lock word set and the owner another thread).
extern "C" int pthread_mutex_init(pthread_mutex_t *m, const pthread_mutexattr_t *a)
{
    using Init = int (*)(pthread_mutex_t *, const pthread_mutexattr_t *);
    static Init real = reinterpret_cast<Init>(dlsym(RTLD_NEXT, "pthread_mutex_init"));
    const long self = syscall(SYS_gettid);
    if (gWatchedThread.load() == self && m->__data.__lock != 0 && m->__data.__owner != 0 && m->__data.__owner != self)
        gMadeWhileHeld++;
    return real(m, a);
}

namespace {

using CreateTest = CoreEngineTest;

TEST_F(CreateTest, NotesReachADocumentOnlyOnceItIsMade)
{
    std::atomic<bool> stop{false};
    std::thread storm([&] {
        // Reflow notes go to every document; a few at a time, so that the engine keeps up.
        while (!stop) {
            for (int i = 0; i < 4; i++)
                Edr_postDocNote(ctx, i % 2 ? EDR_NOTE_REFLOW_OFF : EDR_NOTE_REFLOW_ON, nullptr, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    gMadeWhileHeld = 0;
    gWatchedThread = syscall(SYS_gettid);
    for (int i = 0; i < 2000; i++) {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        ASSERT_EQ(Edr_Doc_create(ctx, &doc, &root), 0);
        Edr_Doc_release(doc);
    }
    gWatchedThread = 0;
    stop = true;
    storm.join();
    EXPECT_EQ(0, gMadeWhileHeld.load()) << "a document's mutex was made while a note's handler held it";
}

} // namespace
