#pragma once
// The browser vendor's small utilities: a recursive mutex, intrusive lists, a Qt-driven message
// loop, UTF-8/UTF-16 conversion, stristr, the logger and the TRAP/LEAVE error frame.
#include <QObject>

#include <deque>
#include <stdarg.h>
#include <mutex>
#include <stdint.h>
#include <stdio.h>
#include <string>

// Recursive: the same thread may Acquire again while holding it.
class Mutex {
public:
    void Acquire() { m_m.lock(); }
    void Release() { m_m.unlock(); }

private:
    std::recursive_mutex m_m;
};

class MutexLocker {
public:
    explicit MutexLocker(Mutex &m) : m_m(m) { m_m.Acquire(); }
    ~MutexLocker() { m_m.Release(); }
    MutexLocker(const MutexLocker &) = delete;
    MutexLocker &operator=(const MutexLocker &) = delete;

private:
    Mutex &m_m;
};

// Intrusive doubly linked list. An object derives from Link to live in one Head.
class Head;
class Link {
public:
    Link() = default;
    virtual ~Link() { Out(); }
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;
    // Appends at the tail of head (leaving any list it was in).
    void Into(Head *head);
    void Out();
    Link *Suc() const { return m_next; }
    Link *Pred() const { return m_prev; }
    Head *InList() const { return m_head; }

private:
    friend class Head;
    Link *m_next = nullptr;
    Link *m_prev = nullptr;
    Head *m_head = nullptr;
};

class Head {
public:
    Head() = default;
    ~Head() { Clear(); }
    Head(const Head &) = delete;
    Head &operator=(const Head &) = delete;
    Link *First() const { return m_first; }
    Link *Last() const { return m_last; }
    bool Empty() const { return !m_first; }
    int Cardinal() const;
    bool HasLink(const Link *l) const { return l && l->m_head == this; }
    // Unlinks every member; deletes none of them.
    void Clear();

private:
    friend class Link;
    Link *m_first = nullptr;
    Link *m_last = nullptr;
};

// Deferred work for one callback object: posting is safe from any thread, dispatch runs on the
// thread that owns the loop (the Qt main thread).
class RondelMessageLoopCallback {
public:
    virtual ~RondelMessageLoopCallback() = default;
    virtual void HandleMessage(int id, void *target, int first, int second) = 0;
};

class RondelMessageLoop : public QObject {
    Q_OBJECT
public:
    RondelMessageLoop();
    ~RondelMessageLoop() override;
    void SetCallback(RondelMessageLoopCallback *cb) { m_cb = cb; }
    void PostMessage(int id, void *target, int first, int second);
    // Drops every posted message for target.
    void RemoveMessages(void *target);
    // Runs every posted message now, in order.
    void DispatchAll();
    int Pending();

private slots:
    void slotDrain();

private:
    bool dispatchOne(); // false when nothing was posted
    struct Msg {
        int id;
        void *target;
        int first, second;
    };
    std::mutex m_lock;
    std::deque<Msg> m_queue;
    RondelMessageLoopCallback *m_cb = nullptr;
};

// UTF-8 <-> UTF-16 (host order).
std::u16string Rondel_Utf8ToUtf16(const std::string &s);
std::string Rondel_Utf16ToUtf8(const std::u16string &s);
std::string Rondel_Utf16ToUtf8(const uint16_t *s);

// First occurrence of needle in haystack, ignoring ASCII case; null when absent.
const char *stristr(const char *haystack, const char *needle);

// Logger. The program defines the enable switch (a weak default of 1 exists for tests); lines go
// to the file named by RONDEL_LOG_FILE, else to standard error. Levels above RONDEL_LOG_LEVEL
// (default 5) are dropped. The flag asks for a line feed to be added.
extern unsigned char rondel_log_enable;
void Rondel_LogInit(void);
void Rondel_Log(int level, const char *prefix, bool newline, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void Rondel_LogV(int level, const char *prefix, bool newline, const char *format, va_list ap);
// "hh:mm:ss.mmm" of now.
const char *prettytime(void);

// TRAP frame: LEAVE(code) unwinds to the innermost CleanupCatcher, which reports the code.
class CleanupCatcher {
public:
    // Runs f; true when a LEAVE ended it, with its code.
    template <class F>
    bool Trap(F f, int *code)
    {
        try {
            f();
        } catch (const Leave &l) {
            if (code)
                *code = l.code;
            return true;
        }
        return false;
    }
    struct Leave {
        int code;
    };
};
[[noreturn]] void LEAVE(int code);
// A program's main run under a TRAP frame: what f returns, unless a LEAVE escapes it. One with a
// negative code is an uncaught error, said on standard error, and the program ends with -1; any
// other code ends it with 0.
template <class F>
int Rondel_trappedMain(F f)
{
    int result = 0;
    int code = 0;
    CleanupCatcher trap;
    if (trap.Trap([&] { result = f(); }, &code)) {
        if (code < 0) {
            fprintf(stderr, "Uncaught exception. Code %d\n", code);
            result = -1;
        } else {
            result = 0;
        }
    }
    return result;
}
