/* The message runtime: one registry of names, tables of live queues and ports, a live-message set.
 * Handles are numbers that are never reused, so a dead object's handle is simply unknown. */
#include "zelq.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

struct Queue {
    std::mutex waitLock;           /* taken before listLock */
    std::mutex listLock;
    std::condition_variable notEmpty;
    std::deque<wap_message *> list;
    zelq_handle port = 0;
    bool dead = false;
    int spare1 = 0, spare2 = 0;
};

struct Runtime {
    std::mutex registryLock;
    std::map<std::string, zelq_handle> names;
    std::mutex wakeLock;
    std::condition_variable wake;

    std::mutex queueLock;
    std::map<zelq_handle, std::shared_ptr<Queue>> queues;
    std::mutex portLock;
    std::map<zelq_handle, zelq_handle> ports; /* port -> queue */
    std::mutex liveLock;
    std::set<wap_message *> live;

    std::mutex handleLock;
    zelq_handle nextHandle = 0x1000;
};

Runtime &rt()
{
    static Runtime *r = new Runtime; /* lives until the process ends, used by every thread */
    return *r;
}

zelq_handle newHandle()
{
    std::lock_guard<std::mutex> g(rt().handleLock);
    return ++rt().nextHandle;
}

void setErr(int *err, int v)
{
    if (err)
        *err = v;
}

std::shared_ptr<Queue> findQueue(zelq_handle h)
{
    std::lock_guard<std::mutex> g(rt().queueLock);
    auto it = rt().queues.find(h);
    return it == rt().queues.end() ? nullptr : it->second;
}

zelq_handle portQueue(zelq_handle port)
{
    std::lock_guard<std::mutex> g(rt().portLock);
    auto it = rt().ports.find(port);
    return it == rt().ports.end() ? 0 : it->second;
}

using Clock = std::chrono::steady_clock;

} // namespace

zelq_handle zelq_create_queue(int *err)
{
    zelq_handle h = newHandle();
    std::lock_guard<std::mutex> g(rt().queueLock);
    rt().queues[h] = std::make_shared<Queue>();
    setErr(err, ZELQ_OK);
    return h;
}

zelq_handle zelq_create_port(zelq_handle queue, int *err)
{
    auto q = findQueue(queue);
    if (!q) {
        setErr(err, ZELQ_UNKNOWN);
        return 0;
    }
    setErr(err, ZELQ_OK);
    std::lock_guard<std::mutex> g(rt().portLock);
    if (q->port)
        return 0;
    zelq_handle p = newHandle();
    q->port = p;
    rt().ports[p] = queue;
    return p;
}

void zelq_register_name(const char *name, zelq_handle h, int *err)
{
    {
        std::lock_guard<std::mutex> g(rt().registryLock);
        if (!name || rt().names.count(name)) {
            setErr(err, ZELQ_TAKEN);
            return;
        }
        rt().names[name] = h;
    }
    setErr(err, ZELQ_OK);
    std::lock_guard<std::mutex> w(rt().wakeLock);
    rt().wake.notify_all();
}

void zelq_unregister_name(const char *name)
{
    if (!name)
        return;
    std::lock_guard<std::mutex> g(rt().registryLock);
    rt().names.erase(name);
}

static zelq_handle lookupName(const char *name)
{
    std::lock_guard<std::mutex> g(rt().registryLock);
    auto it = rt().names.find(name);
    return it == rt().names.end() ? 0 : it->second;
}

zelq_handle zelq_find_name(const char *name, int32_t timeout, int *err)
{
    if (!name) {
        setErr(err, ZELQ_NOTFOUND);
        return 0;
    }
    zelq_handle h = lookupName(name);
    if (h || timeout == 0) {
        setErr(err, h ? ZELQ_OK : ZELQ_NOTFOUND);
        return h;
    }
    auto deadline = Clock::now() + std::chrono::seconds(timeout);
    std::unique_lock<std::mutex> w(rt().wakeLock);
    for (;;) {
        if ((h = lookupName(name)) != 0) {
            setErr(err, ZELQ_OK);
            return h;
        }
        if (timeout == ZELQ_WAIT_FOREVER) {
            rt().wake.wait(w);
        } else if (rt().wake.wait_until(w, deadline) == std::cv_status::timeout) {
            h = lookupName(name);
            setErr(err, h ? ZELQ_OK : ZELQ_TIMEDOUT);
            return h;
        }
    }
}

void *zelq_alloc_message(uint32_t length, uint32_t id, int *err)
{
    if (length > 0xFFFFFF) {
        setErr(err, ZELQ_UNKNOWN);
        return nullptr;
    }
    auto *m = static_cast<wap_message *>(calloc(1, sizeof(wap_message) + length + 1));
    if (!m) {
        setErr(err, ZELQ_UNKNOWN);
        return nullptr;
    }
    m->msg_length = length;
    m->msg_id = id;
    {
        std::lock_guard<std::mutex> g(rt().liveLock);
        rt().live.insert(m);
    }
    setErr(err, ZELQ_OK);
    return m + 1;
}

wap_message *zelq_header(void *msg)
{
    if (!msg)
        return nullptr;
    auto *m = static_cast<wap_message *>(msg) - 1;
    std::lock_guard<std::mutex> g(rt().liveLock);
    return rt().live.count(m) ? m : nullptr;
}

void zelq_send(void *msg, zelq_handle port, int *err)
{
    wap_message *m = zelq_header(msg);
    zelq_handle qh = portQueue(port);
    auto q = qh ? findQueue(qh) : nullptr;
    if (!m || !q) {
        setErr(err, ZELQ_UNKNOWN);
        return;
    }
    m->msg_port = (uint32_t)port;
    {
        std::lock_guard<std::mutex> w(q->waitLock);
        if (q->dead) {
            setErr(err, ZELQ_UNKNOWN);
            return;
        }
        {
            std::lock_guard<std::mutex> l(q->listLock);
            q->list.push_back(m);
        }
        q->notEmpty.notify_all();
    }
    setErr(err, ZELQ_OK);
}

void *zelq_receive(zelq_handle h, int32_t timeout, int *err)
{
    auto q = findQueue(h);
    if (!q) {
        zelq_handle qh = portQueue(h);
        q = qh ? findQueue(qh) : nullptr;
    }
    if (!q) {
        setErr(err, ZELQ_UNKNOWN);
        return nullptr;
    }
    auto deadline = Clock::now() + std::chrono::seconds(timeout);
    std::unique_lock<std::mutex> w(q->waitLock);
    while (q->list.empty()) {
        if (q->dead) {
            setErr(err, ZELQ_UNKNOWN);
            return nullptr;
        }
        if (timeout == 0) {
            setErr(err, ZELQ_EMPTY);
            return nullptr;
        }
        if (timeout == ZELQ_WAIT_FOREVER) {
            q->notEmpty.wait(w);
        } else if (q->notEmpty.wait_until(w, deadline) == std::cv_status::timeout && q->list.empty()) {
            setErr(err, ZELQ_EMPTY);
            return nullptr;
        }
    }
    wap_message *m;
    {
        std::lock_guard<std::mutex> l(q->listLock);
        m = q->list.front();
        q->list.pop_front();
    }
    setErr(err, ZELQ_OK);
    return m + 1;
}

void zelq_free_message(void *msg, int *err)
{
    if (!msg) {
        setErr(err, ZELQ_UNKNOWN);
        return;
    }
    auto *m = static_cast<wap_message *>(msg) - 1;
    {
        std::lock_guard<std::mutex> g(rt().liveLock);
        if (!rt().live.erase(m)) {
            setErr(err, ZELQ_UNKNOWN);
            return;
        }
    }
    free(m);
    setErr(err, ZELQ_OK);
}

void zelq_delete_port(zelq_handle port, int *err)
{
    zelq_handle qh;
    {
        std::lock_guard<std::mutex> g(rt().portLock);
        auto it = rt().ports.find(port);
        if (it == rt().ports.end()) {
            setErr(err, ZELQ_UNKNOWN);
            return;
        }
        qh = it->second;
        rt().ports.erase(it);
    }
    if (auto q = findQueue(qh)) {
        std::lock_guard<std::mutex> g(rt().portLock);
        q->port = 0;
    }
    setErr(err, ZELQ_OK);
}

void zelq_delete_queue(zelq_handle queue, int *err)
{
    std::shared_ptr<Queue> q;
    {
        std::lock_guard<std::mutex> g(rt().queueLock);
        auto it = rt().queues.find(queue);
        if (it == rt().queues.end()) {
            setErr(err, ZELQ_UNKNOWN);
            return;
        }
        q = it->second;
        rt().queues.erase(it);
    }
    std::deque<wap_message *> dropped;
    {
        std::lock_guard<std::mutex> w(q->waitLock);
        q->dead = true;
        std::lock_guard<std::mutex> l(q->listLock);
        dropped.swap(q->list);
        q->notEmpty.notify_all();
    }
    for (wap_message *m : dropped)
        zelq_free_message(m + 1, nullptr);
    setErr(err, ZELQ_OK);
}

void zelq_log_data(uintptr_t handle, uint32_t id, int pairs, ...)
{
    FILE *f = fopen("zelq.log.txt", "a");
    if (!f)
        return;
    unsigned words = pairs > 0 ? 2u * (unsigned)pairs : 0u;
    fprintf(f, "Port Handle: %u, Message ID: %u, Data Amount: %u\n", (unsigned)handle, id, words);
    fputs("Data:", f);
    va_list ap;
    va_start(ap, pairs);
    for (int i = 0; i < pairs; ++i) {
        unsigned len = va_arg(ap, unsigned);
        const void *p = va_arg(ap, const void *);
        fprintf(f, " %u %u", len, (unsigned)(uintptr_t)p);
    }
    va_end(ap);
    fputs("\n", f);
    fclose(f);
}

/* ---- wrappers ---- */

static const char kAfwPort[] = "p/AFW_PORT_NAME";

int wap_create_port(const char *queueName, const char *portName)
{
    int err = 0;
    zelq_handle q = zelq_create_queue(&err);
    zelq_register_name(queueName, q, &err);
    if (err) {
        zelq_delete_queue(q, nullptr);
        return -1;
    }
    zelq_handle p = zelq_create_port(q, &err);
    zelq_register_name(portName, p, &err);
    if (err)
        return -1;
    return 1;
}

int wap_post_message(const char *portName, uint32_t id, const void *data, uint32_t length)
{
    zelq_handle port = zelq_find_name(portName, 0, nullptr);
    if (!port)
        return -1;
    bool afw = strcmp(portName, kAfwPort) == 0;
    int err = 0;
    auto *msg = static_cast<uint8_t *>(zelq_alloc_message(length + (afw ? 4 : 0), id, &err));
    if (!msg)
        return -1;
    if (data && length)
        memcpy(msg, data, length);
    if (afw)
        memset(msg + length, 0xFF, 4);
    zelq_send(msg, port, &err);
    if (err) {
        zelq_free_message(msg, nullptr);
        return -1;
    }
    return 1;
}

int wap_recv_message(const char *name, uint32_t *id, void **msg, int32_t timeout)
{
    zelq_handle h = zelq_find_name(name, 0, nullptr);
    if (!h)
        return -1;
    int err = 0;
    void *m = zelq_receive(h, timeout, &err);
    if (!m)
        return 0;
    if (id)
        *id = (static_cast<wap_message *>(m) - 1)->msg_id;
    if (msg)
        *msg = m;
    return 1;
}

void wap_delete_port(const char *queueName, const char *portName)
{
    zelq_handle q = zelq_find_name(queueName, 0, nullptr);
    zelq_handle p = zelq_find_name(portName, 0, nullptr);
    zelq_unregister_name(queueName);
    zelq_unregister_name(portName);
    if (p)
        zelq_delete_port(p, nullptr);
    if (q)
        zelq_delete_queue(q, nullptr);
}

void *wap_alloc_message(uint32_t id, uint32_t size)
{
    return zelq_alloc_message(size, id, nullptr);
}

int wap_send_message(const char *portName, void *msg)
{
    zelq_handle port = zelq_find_name(portName, 0, nullptr);
    if (!port)
        return -1;
    int err = 0;
    zelq_send(msg, port, &err);
    return err ? -1 : 1;
}

void wap_free_message(void *msg)
{
    zelq_free_message(msg, nullptr);
}

void device_Delete_message(void *msg)
{
    zelq_free_message(msg, nullptr);
}

uint32_t wap_message_length(void *msg)
{
    wap_message *m = zelq_header(msg);
    return m ? m->msg_length : 0;
}
