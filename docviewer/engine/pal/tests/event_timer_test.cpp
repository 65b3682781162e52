// Event processors (merging, handler order, fallbacks, call-and-wait across threads) and timers
// (order, cancel, pause, repeat).
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "pal_engine_fixture.h"
#include "pal_mem.h"
#include "pal_std.h"
#include "ustring.h"

namespace {

// Handlers add lines from worker threads while the test reads, hence the lock. get() returns a
// copy, so comparing the lines later needs no lock.
struct Log {
    std::mutex m;
    std::vector<std::string> lines;
    void add(const std::string &s)
    {
        std::lock_guard<std::mutex> g(m);
        lines.push_back(s);
    }
    std::vector<std::string> get()
    {
        std::lock_guard<std::mutex> g(m);
        return lines;
    }
};

// Zeroed memory leaves the destroy function and other unset fields null. The payload is a small
// number stored in the pointer itself and must never be dereferenced. After posting, the tests no
// longer free the event; the processor has it.
Event *newEvent(int type, intptr_t payload, Event_EqualFn equal = nullptr)
{
    Event *e = static_cast<Event *>(Pal_Mem_calloc(1, sizeof(Event)));
    e->type = type;
    e->payload = reinterpret_cast<void *>(payload);
    e->equal = equal;
    return e;
}

int samePayload(const Event *a, const Event *b) { return a->payload == b->payload; }

void logHandler(Engine_Context *, Event *e, void *user, int *)
{
    static_cast<Log *>(user)->add("h" + std::to_string(reinterpret_cast<intptr_t>(e->payload)));
}
// Setting removeMe takes the handler off after this event, so later ones skip it.
void onceHandler(Engine_Context *, Event *e, void *user, int *removeMe)
{
    static_cast<Log *>(user)->add("once" + std::to_string(reinterpret_cast<intptr_t>(e->payload)));
    *removeMe = 1;
}
void fallbackHandler(Engine_Context *, Event *e, void *user, int *)
{
    static_cast<Log *>(user)->add("fallback" + std::to_string(e->type));
}

// Shared by several tests, so each resets it just before the part it counts.
std::atomic<int> g_destroyed{0};
void countingDestroy(Event *, void *) { g_destroyed++; }

} // namespace

TEST_F(PalEngineTest, EqualEventsMergeWhileQueued)
{
    Event_Processor *p = nullptr;
    // With this flag the events wait for the drain below, so the duplicate is sure to find its
    // equal still queued. On the fixture's processor a worker might already have taken the first
    // one.
    ASSERT_EQ(Event_createProcessorFlags(&ctx, &p, EVENT_FLAG_SYNC_DRAIN), 0);
    Log log;
    Event_addHandler(&ctx, p, 5, logHandler, &log);
    EXPECT_EQ(Event_post(p, newEvent(5, 1, samePayload)), 0);
    Event *dup = newEvent(5, 1, samePayload);
    g_destroyed = 0;
    dup->destroy = countingDestroy;
    // A merged event still counts as posted: the result is 0, and the processor destroys the
    // newcomer rather than the queued one.
    EXPECT_EQ(Event_post(p, dup), 0);
    EXPECT_EQ(g_destroyed.load(), 1) << "the new one is dropped";
    EXPECT_EQ(Event_post(p, newEvent(5, 2, samePayload)), 0);
    Event_drain(p);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"h1", "h2"}));
    // Merging looks at the queue alone, not at what was delivered before, so the same payload is
    // accepted again.
    EXPECT_EQ(Event_post(p, newEvent(5, 1, samePayload)), 0);
    Event_drain(p);
    EXPECT_EQ(log.get().size(), 3u) << "after a drain it is delivered again";
    Event_removeHandler(p, 5, logHandler, &log);
    Event_destroyProcessor(p);
}

TEST_F(PalEngineTest, HandlersInOrderRemoveMeAndFallback)
{
    Event_Processor *p = nullptr;
    ASSERT_EQ(Event_createProcessorFlags(&ctx, &p, EVENT_FLAG_SYNC_DRAIN), 0);
    Log log;
    Event_addHandler(&ctx, p, 2, onceHandler, &log);
    Event_addHandler(&ctx, p, 2, logHandler, &log);
    EXPECT_EQ(Event_setFallback(p, 6, fallbackHandler, &log), 0);
    // A type has a single fallback slot; a second registration is refused and the first stays in
    // force.
    EXPECT_EQ(Event_setFallback(p, 6, logHandler, &log), EVENT_SLOT_TAKEN);
    // Payload 1 reaches both handlers in the order they were added, giving once1 and h1.
    // onceHandler is gone by payload 2, which gives just h2. Type 6 has no handler, so its
    // fallback runs.
    Event_post(p, newEvent(2, 1));
    Event_post(p, newEvent(2, 2));
    Event_post(p, newEvent(6, 0));
    g_destroyed = 0;
    Event *lonely = newEvent(8, 0);
    lonely->destroy = countingDestroy;
    Event_post(p, lonely);
    Event_waitIdle(p);
    EXPECT_EQ(log.get(), (std::vector<std::string>{"once1", "h1", "h2", "fallback6"}));
    EXPECT_EQ(g_destroyed.load(), 1) << "an event nobody handles is just destroyed";
    EXPECT_EQ(Event_removeHandler(p, 2, onceHandler, &log), EVENT_NOT_FOUND);
    EXPECT_EQ(Event_removeHandler(p, 2, logHandler, &log), 0);
    // Clearing has to name the function that was set; another one leaves the slot as it is.
    EXPECT_EQ(Event_clearFallback(p, 6, logHandler, &log), EVENT_NOT_FOUND);
    EXPECT_EQ(Event_clearFallback(p, 6, fallbackHandler, &log), 0);
    Event_stop(p);
    EXPECT_EQ(Event_post(p, newEvent(2, 3)), EVENT_STOPPED);
    Event_destroyProcessor(p);
}

// These events have no equality function, so none merge and exactly 50 arrive. The size is
// asserted before the loop indexes the lines.
TEST_F(PalEngineTest, PostsDrainOnAWorker)
{
    Log log;
    Event_addHandler(&ctx, proc(), 5, logHandler, &log);
    for (intptr_t i = 0; i < 50; i++)
        ASSERT_EQ(Event_post(proc(), newEvent(5, i)), 0);
    Event_waitIdle(proc());
    auto lines = log.get();
    ASSERT_EQ(lines.size(), 50u);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(lines[i], "h" + std::to_string(i)) << "queue order";
    Event_removeHandler(proc(), 5, logHandler, &log);
}

namespace {
// The text sits in word[1] for kind 4 and in word[0] otherwise. A kind 4 answer is a new string
// stored through the pointer in word[2], and the asker frees it. Kinds other than 2 leave the
// result as it was.
void answerHandler(Engine_Context *, Event *e, void *user, int *)
{
    Event_Request *req = static_cast<Event_Request *>(e->payload);
    const char *text = reinterpret_cast<const char *>(req->word[req->kind == 4 ? 1 : 0]);
    static_cast<Log *>(user)->add(text ? text : "(none)");
    if (req->kind == 2)
        *req->result = 0;
    if (req->kind == 4)
        *reinterpret_cast<char **>(req->word[2]) = Pal_strdup("typed text");
}
void silentHandler(Engine_Context *, Event *, void *, int *) {}

// Keeps a copy and answers later, as the application does on its own thread.
struct Deferred {
    std::mutex m;
    Event *copy = nullptr;
};
// The copy keeps the request open after the handler returns, so the asker goes on waiting. The
// lock is needed because the test polls the pointer from another thread.
void deferHandler(Engine_Context *, Event *e, void *user, int *)
{
    Deferred *d = static_cast<Deferred *>(user);
    std::lock_guard<std::mutex> g(d->m);
    Event_copy(e, &d->copy);
}

// An rc of -1 means the call has not returned yet; the answer of 1 is the default that must
// survive when nobody replies.
struct Asker {
    Event_Processor *proc;
    std::atomic<int> rc{-1};
    int answer = 1;
};
// Runs on its own thread and blocks there. The result pointer leads into the Asker, so that object
// has to live until the thread is joined.
void askBody(void *arg)
{
    Asker *a = static_cast<Asker *>(arg);
    Event_Request req{};
    req.kind = 3;
    req.result = &a->answer;
    req.word[0] = reinterpret_cast<intptr_t>("question");
    a->rc = Event_callAndWait(a->proc, &req);
}
} // namespace

TEST_F(PalEngineTest, CallAndWaitAnswersAcrossThreads)
{
    Log log;
    Event_addHandler(&ctx, proc(), EVENT_TYPE_REQUEST, answerHandler, &log);
    char from[] = "http://a/";
    int result = 1;
    Event_Request req{};
    req.kind = 2;
    req.result = &result;
    req.word[0] = reinterpret_cast<intptr_t>(from);
    req.word[1] = reinterpret_cast<intptr_t>("http://b/");
    EXPECT_EQ(Event_callAndWait(proc(), &req), 0);
    EXPECT_EQ(result, 0) << "the handler's answer";
    char *text = nullptr;
    // The request is reset before reuse so that words and pointers of the previous question don't
    // carry over.
    req = Event_Request{};
    req.kind = 4;
    req.result = &result;
    req.word[1] = reinterpret_cast<intptr_t>("prompt");
    req.word[2] = reinterpret_cast<intptr_t>(&text);
    EXPECT_EQ(Event_callAndWait(proc(), &req), 0);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "typed text");
    Pal_Mem_free(text);
    auto lines = log.get();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "http://a/");
    Event_removeHandler(proc(), EVENT_TYPE_REQUEST, answerHandler, &log);

    Event_addHandler(&ctx, proc(), EVENT_TYPE_REQUEST, silentHandler, nullptr);
    // Seven is a value no handler writes, so finding it afterwards shows that the result was left
    // alone.
    result = 7;
    req = Event_Request{};
    req.kind = 3;
    req.result = &result;
    EXPECT_EQ(Event_callAndWait(proc(), &req), 0);
    EXPECT_EQ(result, 7) << "no answer keeps the default";
    Event_removeHandler(proc(), EVENT_TYPE_REQUEST, silentHandler, nullptr);
}

TEST_F(PalEngineTest, DeferredAnswerAndStopWhileWaiting)
{
    Deferred d;
    Event_addHandler(&ctx, proc(), EVENT_TYPE_REQUEST, deferHandler, &d);
    Asker a;
    a.proc = proc();
    Pal_Thread *t = nullptr;
    ASSERT_EQ(Pal_Thread_create(&ctx, &t, 3, askBody, &a, "asker", 8192), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(d.m);
        return d.copy != nullptr;
    }));
    // The answer comes from the copy, on this thread.
    Event *copy = d.copy;
    // Cleared so that the second wait further down sees a new copy and not this one.
    d.copy = nullptr;
    *static_cast<Event_Request *>(copy->payload)->result = 42;
    // Destroying the copy is what releases the waiting thread, so the answer must be written
    // first. Reading a.answer is in order only after the join.
    Event_destroy(copy);
    Pal_Thread_join(t);
    EXPECT_EQ(a.rc.load(), 0);
    EXPECT_EQ(a.answer, 42);

    Asker b;
    b.proc = proc();
    ASSERT_EQ(Pal_Thread_create(&ctx, &t, 3, askBody, &b, "asker2", 8192), 0);
    ASSERT_TRUE(eventually([&] {
        std::lock_guard<std::mutex> g(d.m);
        return d.copy != nullptr;
    }));
    auto before = std::chrono::steady_clock::now();
    // The copy is still held and unanswered here, so the stop request alone has to end the wait,
    // with its own return code and the default answer untouched.
    Pal_Thread_requestStop(t);
    Pal_Thread_join(t);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    EXPECT_EQ(b.rc.load(), PAL_STOP_REQUESTED);
    EXPECT_EQ(b.answer, 1) << "nothing written back";
    Event_destroy(d.copy); /* the last copy frees the call */
    Event_removeHandler(proc(), EVENT_TYPE_REQUEST, deferHandler, &d);
}

namespace {
void noteHandler(Engine_Context *, Event *e, void *user, int *)
{
    Event_Note *n = static_cast<Event_Note *>(e->payload);
    static_cast<Log *>(user)->add(reinterpret_cast<const char *>(n->word[0]) + std::string("->") +
                                  reinterpret_cast<const char *>(n->word[1]));
}
} // namespace

TEST_F(PalEngineTest, NotificationsCarryTheirOwnTexts)
{
    Log log;
    Event_addHandler(&ctx, proc(), EVENT_TYPE_NOTE, noteHandler, &log);
    char from[16] = "https://x/", to[16] = "http://y/";
    Event_Note note{};
    note.kind = 2;
    note.word[0] = reinterpret_cast<intptr_t>(from);
    note.word[1] = reinterpret_cast<intptr_t>(to);
    EXPECT_EQ(Event_notify(proc(), &note), 0);
    // The handler may run after this line, so the expected old text is guaranteed only if the
    // notification owns copies of both strings.
    strcpy(from, "changed");
    Event_waitIdle(proc());
    EXPECT_EQ(log.get(), (std::vector<std::string>{"https://x/->http://y/"}));
    Event_removeHandler(proc(), EVENT_TYPE_NOTE, noteHandler, &log);
}

// ---- timers ---------------------------------------------------------------------------
namespace {
struct Fired {
    Log log;
    std::atomic<int> count{0};
};
struct Tagged {
    Fired *fired;
    const char *tag;
};
// The tag is logged before the count goes up; a test that sees the expected count can therefore
// rely on the log being complete.
void tagCallback(Engine_Context *, void *user)
{
    Tagged *t = static_cast<Tagged *>(user);
    t->fired->log.add(t->tag);
    t->fired->count++;
}
} // namespace

TEST_F(PalEngineTest, TimersFireInDeadlineOrderAndLastAddedFirstOnTies)
{
    Fired f;
    Tagged late{&f, "late"}, early{&f, "early"}, tieA{&f, "tieA"}, tieB{&f, "tieB"};
    uint32_t now = Pal_getTimeMs();
    int32_t id = 0;
    // Added within one tick, so one pass sees them all due.
    ASSERT_EQ(Timer_addCallback(&ctx, proc(), now + 60, tagCallback, &late, &id), 0);
    Timer_addCallback(&ctx, proc(), now + 40, tagCallback, &tieA, &id);
    Timer_addCallback(&ctx, proc(), now + 40, tagCallback, &tieB, &id);
    Timer_addCallback(&ctx, proc(), now + 20, tagCallback, &early, &id);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(eventually([&] { return f.count == 4; }));
    EXPECT_EQ(f.log.get(), (std::vector<std::string>{"early", "tieB", "tieA", "late"}));
}

TEST_F(PalEngineTest, ZeroDelayFiresAtTheNextTickNeverEarly)
{
    Fired f;
    Tagged t{&f, "t"};
    uint32_t added = Pal_getTimeMs();
    Timer_addSimple(&ctx, proc(), 30, 0, tagCallback, &t);
    ASSERT_TRUE(eventually([&] { return f.count == 1; }));
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is 32. The
    // start is read before the timer is added, so the measured time can't come out shorter than
    // the delay.
    EXPECT_GE(Pal_getTimeMs() - added, 30u);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(f.count.load(), 1) << "one-shot";
}

TEST_F(PalEngineTest, CancelledTimersNeverFire)
{
    Fired f;
    Tagged t{&f, "t"};
    int32_t id = 0;
    Timer_add(&ctx, proc(), 40, 1, tagCallback, &t, &id);
    ASSERT_NE(id, 0);
    EXPECT_EQ(Timer_cancel(proc(), &id), 0);
    // Cancelling also zeroes the caller's id, so a stale number is not left behind.
    EXPECT_EQ(id, 0);
    Timer_addSimple(&ctx, proc(), 40, 1, tagCallback, &t);
    // A timer added this way hands out no id, so it is found by its delay, repeat flag, callback
    // and user pointer. The second attempt finds nothing left.
    EXPECT_EQ(Timer_cancelMatching(proc(), 40, 1, tagCallback, &t), 0);
    EXPECT_EQ(Timer_cancelMatching(proc(), 40, 1, tagCallback, &t), TIMER_NOT_FOUND);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(f.count.load(), 0);
}

namespace {
struct Repeater {
    std::atomic<int> calls{0};
    int stopAfter;
};
// Callbacks of Timer_add receive a Timer_Info with the user pointer inside, unlike those of
// Timer_addCallback and Timer_addSimple, which get the user pointer itself. Clearing repeat from
// within the callback ends the timer after this call.
void repeatCallback(Engine_Context *, void *arg)
{
    Timer_Info *info = static_cast<Timer_Info *>(arg);
    Repeater *r = static_cast<Repeater *>(info->user);
    if (++r->calls == r->stopAfter)
        info->repeat = 0;
}
struct Slow {
    std::atomic<int> inside{0};
    std::atomic<int> calls{0};
};
void slowCallback(Engine_Context *, void *arg)
{
    Slow *s = static_cast<Slow *>(arg);
    s->calls++;
    s->inside = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    s->inside = 0;
}
} // namespace

TEST_F(PalEngineTest, RepeatingTimerStopsItself)
{
    Repeater r;
    r.stopAfter = 3;
    int32_t id = 0;
    Timer_add(&ctx, proc(), 10, 1, repeatCallback, &r, &id);
    ASSERT_TRUE(eventually([&] { return r.calls == 3; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(r.calls.load(), 3);
    // Once the timer has ended by itself, pausing it fails, whereas cancelling still succeeds and
    // clears the id.
    EXPECT_EQ(Timer_pause(proc(), id), TIMER_NOT_FOUND);
    EXPECT_EQ(Timer_cancel(proc(), &id), 0);
    EXPECT_EQ(id, 0);
}

TEST_F(PalEngineTest, CancelDuringCallbackWaitsForIt)
{
    Slow s;
    int32_t id = 0;
    Timer_add(&ctx, proc(), 0, 1, [](Engine_Context *c, void *info) {
        slowCallback(c, static_cast<Timer_Info *>(info)->user);
    }, &s, &id);
    // Cancelling must begin while the callback sleeps its 80 ms. If the cancel did not wait,
    // inside would still be 1 right after it.
    ASSERT_TRUE(eventually([&] { return s.inside == 1; }));
    Timer_cancel(proc(), &id);
    EXPECT_EQ(s.inside.load(), 0) << "returned only after the callback";
    // The count is taken after the cancel; the repeating timer has no delay, so a surviving one
    // would raise it many times in the next 100 ms.
    int calls = s.calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(s.calls.load(), calls);
}

TEST_F(PalEngineTest, PausedTimerFiresAfterResume)
{
    Fired f;
    Tagged t{&f, "t"};
    int32_t id = 0;
    // Unwraps the user pointer from the Timer_Info, since tagCallback expects the Tagged itself.
    Timer_add(&ctx, proc(), 20, 0, [](Engine_Context *c, void *info) {
        tagCallback(c, static_cast<Timer_Info *>(info)->user);
    }, &t, &id);
    EXPECT_EQ(Timer_pause(proc(), id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(f.count.load(), 0);
    // The 20 ms deadline passed during the pause; resuming must fire the timer late rather than
    // drop it.
    EXPECT_EQ(Timer_resume(proc(), id), 0);
    EXPECT_TRUE(eventually([&] { return f.count == 1; })) << "deadline passed while paused";
}

TEST_F(PalEngineTest, FarDeadlineByTheWrappingClockDoesNotFire)
{
    // Deadlines compare by signed difference: now + 2^31 - 16 lies in the future even when the
    // unsigned value has wrapped below now.
    Fired f;
    Tagged t{&f, "t"};
    int32_t id = 0;
    // The signed difference is 2147483632 ms, still positive and almost 25 days ahead. Another 16
    // ms would turn it negative and make the timer look overdue.
    Timer_addCallback(&ctx, proc(), Pal_getTimeMs() + 0x7FFFFFF0u, tagCallback, &t, &id);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(f.count.load(), 0);
    Timer_cancel(proc(), &id);
}

TEST_F(PalEngineTest, SecondEngineNeitherTakesOverNorStopsTheTimerThread)
{
    // A second engine starting beside this one: its timer thread is refused, and its teardown
    // (processor stopped, timer thread stopped, processor destroyed) leaves this one's running.
    // Before, the second start took the thread over, its teardown stopped the new one, and this
    // engine's thread ran on after its timer set was freed.
    Event_Processor *other = nullptr;
    ASSERT_EQ(Event_createProcessor(&ctx, &other), 0);
    EXPECT_NE(Timer_startThread(&ctx, other), 0);
    Event_stop(other);
    Timer_stopThread();
    Event_destroyProcessor(other);

    Fired f;
    Tagged t{&f, "t"};
    int32_t id = 0;
    ASSERT_EQ(Timer_addCallback(&ctx, proc(), Pal_getTimeMs() + 20, tagCallback, &t, &id), 0);
    EXPECT_TRUE(eventually([&] { return f.count == 1; }, 30000)) << "this engine's timers still fire";
}

namespace {
void countHandler(Engine_Context *, Event *, void *user, int *)
{
    ++*static_cast<std::atomic<int> *>(user);
}
// Posts 500 events without an equality function, so none merge and the total can be checked
// exactly.
void poster(void *arg)
{
    Event_Processor *p = static_cast<Event_Processor *>(arg);
    for (int i = 0; i < 500; i++)
        Event_post(p, newEvent(6, i));
}
} // namespace

TEST_F(PalEngineTest, ManyPostersWhileWorkersDrain)
{
    // Posting takes the queue lock and then the pool's; drains finish jobs under the pool lock
    // and take the queue lock only afterwards. Many posters at once must not deadlock or lose.
    std::atomic<int> seen{0};
    Event_addHandler(&ctx, proc(), 6, countHandler, &seen);
    Pal_Thread *threads[6];
    for (auto &t : threads)
        ASSERT_EQ(Pal_Thread_create(&ctx, &t, 3, poster, proc(), "poster", 8192), 0);
    // Joining first puts all posts in the queue before the wait; otherwise the processor could be
    // idle for a moment while a thread still had events to post.
    for (auto &t : threads)
        Pal_Thread_join(t);
    Event_waitIdle(proc());
    EXPECT_EQ(seen.load(), 6 * 500);
    Event_removeHandler(proc(), 6, countHandler, &seen);
}
