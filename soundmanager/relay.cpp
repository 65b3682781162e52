/*
 * Carries requests to the manager through managerQueueId and collects each answer from a reply
 * queue whose id travels inside the request. Short requests go through relayShort, which pairs
 * question and answer by a sequence number; dataRelay lays out the long forms byte by byte and
 * awaits type code + 1. The queue and key that openStreamRelay hands out must come back to
 * closeStreamRelay, which releases both.
 */
#include "relay.h"

#include "soundmanager.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <thread>

namespace {
std::atomic<int32_t> g_sequence{1};

// Status 0 with the magnitude 7101 makes relayResult yield -7101, which equals SM_RELAY_FAILED.
void failedReply(ManagerReply &reply)
{
    reply = ManagerReply();
    reply.param1 = 0;
    reply.replyQueue = -SM_RELAY_FAILED;   // the magnitude 7101
}

// Waits for a long-form reply of exactly type on queue, at most SoundManager_relayWaitMs.
int receiveLong(int queue, long type, SOUNDM_SM_SERVERMSG_T *msg, size_t size)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SoundManager_relayWaitMs);
    int pauseUs = 50;
    for (;;) {
        // Polls because a System V receive has no timeout of its own. MSG_NOERROR cuts an overlong
        // message to size instead of failing on it.
        int n = SOUNDM_MSGreceive(queue, msg, size, type, MSG_NOERROR | IPC_NOWAIT);
        if (n >= 0)
            return n;
        // On a timeout errno is still ENOMSG; dataRelay relies on that to tell a late manager from
        // a broken queue.
        if (errno != ENOMSG || std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for(std::chrono::microseconds(pauseUs));
        pauseUs = pauseUs < 4000 ? pauseUs * 2 : 4000;
    }
}
} // namespace

bool relayShort(ManagerMessage &request, int replyCode, ManagerReply &reply)
{
    // Overwrites the caller's reserved field; the manager's answer must carry the same number to
    // be accepted below.
    request.reserved = g_sequence.fetch_add(1);
    if (SOUNDM_SM_SendMessage(managerQueueId, &request) != 0) {
        failedReply(reply);
        return false;
    }
    // Fixed once before the loop, so discarding stale answers does not lengthen the total wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(SoundManager_relayWaitMs);
    for (;;) {
        reply = ManagerReply();
        reply.socket = 0;
        reply.param2 = reply.param3 = -1;
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
        if (left < 0 || SOUNDM_SM_ReceiveMessage(request.replyQueue, replyCode, &reply, left) != 0) {
            failedReply(reply);
            return false;
        }
        // An answer that came after an earlier relay on this queue gave up is not this one's.
        if (reply.reserved == request.reserved)
            return true;
    }
}

int relayResult(const ManagerReply &reply)
{
    return reply.param1 == 1 ? reply.replyQueue : -reply.replyQueue;
}

// The record must hold at least 108 bytes, since the last field read is the 32-bit word at 104.
// The queue is made before the request because its id is the reply address.
int openStreamRelay(int socket, const uint8_t *record, key_t *key)
{
    *key = -1;
    key_t k;
    if (SOUNDM_SM_GetAudioManageIPCKey(&k) < 0)
        return -1;
    int queue = SOUNDM_MSGget(k, IPC_CREAT | 0600);
    if (queue < 0) {
        SOUNDM_SM_ReleaseAudioManagerIPCKey(k);
        return -1;
    }
    ManagerMessage m;
    m.code = 100;
    m.p[0] = record[24];
    m.p[1] = record[28];
    m.p[2] = record[79];
    m.p[3] = record[78];
    m.param1 = SOUNDM_getLe32(record + 20);
    m.replyQueue = queue;
    m.socket = socket;
    m.param2 = SOUNDM_getLe32(record + 100);
    m.param3 = SOUNDM_getLe32(record + 104);
    ManagerReply r;
    // No answer and a refusal end alike: the queue is removed, the key given back, and *key stays
    // -1.
    if (!relayShort(m, 149, r) || r.param1 != 1) {
        SOUNDM_MSGdelete(queue, 0, nullptr);
        SOUNDM_SM_ReleaseAudioManagerIPCKey(k);
        return -1;
    }
    *key = k;
    return queue;
}

// Returns 0 when done, otherwise the reply's value with its sign unchanged, so an unanswered close
// gives 7101 and not -7101.
int closeStreamRelay(int socket, int queue, key_t key, int32_t restore1, int32_t restore2)
{
    if (queue < 0 || key == key_t(-1))
        return -1;
    ManagerMessage m;
    m.code = 102;
    m.replyQueue = queue;
    m.socket = socket;
    m.param1 = restore1;
    m.param2 = restore2;
    ManagerReply r;
    bool ok = relayShort(m, 151, r);
    // Deleted only after the wait, because the answer arrives on this same queue.
    SOUNDM_MSGdelete(queue, 0, nullptr);
    SOUNDM_SM_ReleaseAudioManagerIPCKey(key);
    return ok && r.param1 == 1 ? 0 : r.replyQueue;
}

void heartbeatRelay()
{
    key_t k;
    if (SOUNDM_SM_GetAudioManageIPCKey(&k) < 0)
        return;
    int queue = SOUNDM_MSGget(k, IPC_CREAT | 0600);
    if (queue >= 0) {
        ManagerMessage m;
        m.code = 266;
        m.param1 = 0;
        m.replyQueue = queue;
        m.socket = -1;
        SOUNDM_SM_SendMessage(managerQueueId, &m);
        SOUNDM_MSGdelete(queue, 0, nullptr);
    }
    SOUNDM_SM_ReleaseAudioManagerIPCKey(k);
}

int dataRelay(int code, int replyQueue, int socket, const char *payload, int payloadLen, int wanted,
              char *out, int outLen)
{
    SOUNDM_SM_SERVERMSG_T msg;
    std::memset(&msg, 0, sizeof msg);
    msg.type = code;
    size_t textSize;
    SOUNDM_putLe32(msg.text, replyQueue);
    SOUNDM_putLe32(msg.text + 4, socket);
    if (code == 260) {
        textSize = size_t(payloadLen) + 8;
        // The sign needs its own test: a payloadLen of -1 would wrap to a textSize of 7 and pass
        // the upper bound.
        if (payloadLen < 0 || textSize > SOUNDM_SERVERMSG_TEXT)
            return -1;
        std::memcpy(msg.text + 8, payload, size_t(payloadLen));
    } else if (code == 262) {
        textSize = 12;
        SOUNDM_putLe32(msg.text + 8, wanted);
    } else {
        textSize = size_t(payloadLen) + 16;
        if (payloadLen < 0 || textSize > SOUNDM_SERVERMSG_TEXT)
            return -1;
        SOUNDM_putLe32(msg.text + 8, payloadLen);
        SOUNDM_putLe32(msg.text + 12, wanted);
        std::memcpy(msg.text + 16, payload, size_t(payloadLen));
    }
    // IPC_NOWAIT makes a full manager queue fail at once rather than block the caller.
    if (SOUNDM_MSGsend(managerQueueId, &msg, textSize, IPC_NOWAIT) != 0)
        return SM_RELAY_FAILED;
    if (code == 260) {
        ManagerReply r;
        if (SOUNDM_SM_ReceiveMessage(replyQueue, 261, &r, SoundManager_relayWaitMs) != 0)
            return SM_RELAY_FAILED;
        return r.param1;
    }
    SOUNDM_SM_SERVERMSG_T in;
    // An R262 reply puts a 4-byte count before the data, so wanted 100 needs 104 bytes of room.
    size_t size = code == 262 ? size_t(wanted) + 4 : size_t(wanted);
    if (size > SOUNDM_SERVERMSG_TEXT || int(size) > outLen)
        return -1;
    int n = receiveLong(replyQueue, code + 1, &in, size);
    // Fewer than 4 bytes cannot hold the leading word that is returned as the result.
    if (n < 4)
        return n < 0 && errno == ENOMSG ? SM_RELAY_FAILED : -1;
    std::memcpy(out, in.text, size_t(n));
    return SOUNDM_getLe32(in.text);
}
