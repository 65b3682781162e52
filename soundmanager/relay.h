#pragma once
// Requests from a client thread (or the heartbeat) to the audio manager, one System V message
// each, answered on a reply queue of the asking connection. Callers hold relayMutex.
#include "kelvosound.h"

#include <sys/types.h>

// Sends a short request and waits for the reply of replyCode on replyQueue; the reply is zeroed
// first with result words -1. Returns false (and a reply of status 0, value 7101) when the request
// could not be queued or the manager did not answer in time.
bool relayShort(ManagerMessage &request, int replyCode, ManagerReply &reply);
// value when done, else minus the value (R116, R155, R158).
int relayResult(const ManagerReply &reply);

// R100: a new stream queue and key; the queue, or -1 with *key -1.
int openStreamRelay(int socket, const uint8_t *record, key_t *key);
// R102: closes the stream and always deletes its queue and gives the key back.
int closeStreamRelay(int socket, int queue, key_t key, int32_t restore1, int32_t restore2);
// R266: the heartbeat request on a fresh queue; nothing is awaited.
void heartbeatRelay();
// R260, R262, R264: the long forms. out receives the reply's bytes (R262: count word and data;
// R264: the N reply bytes); outLen its room.
int dataRelay(int code, int replyQueue, int socket, const char *payload, int payloadLen, int wanted,
              char *out, int outLen);
