#pragma once
// The platform's Bluetooth interface as a stand-in: control messages to the Bluetooth side and the
// shared-memory ring the daemon fills with encoded audio for it to drain. The Bluetooth side (a
// headset link in the phone) is a peer that a test or a simulated headset installs in the process;
// the ring itself is System V shared memory with two binary semaphores, so the side that drains
// it may be another process.
#include <cstdint>

// 0 when a Bluetooth side is there to talk to, -1 otherwise. The three arguments are the
// interface's and unused here.
int MBTAPI_Connect(int a, int b, int c);
void MBTAPI_Disconnect();
// Sends a message and waits for the answer, which is malloc'ed for the caller to free and at least
// MBT_REPLY_MIN bytes (zeros past what the Bluetooth side gave); 0, or -1 when nobody answers
// (*reply stays null).
enum { MBT_REPLY_MIN = 64 };
int MBTAPI_SendSyncMsg(const void *message, int length, void **reply);
// Sends a message without an answer; 0 or -1.
int MBTAPI_SendMsg(const void *message, int length);

// The Bluetooth side: answers each message (a malloc'ed reply for a synchronous one; reply is
// null for MBTAPI_SendMsg). 0, or nonzero for a message that fails. A null fn removes the peer.
typedef int (*MbtPeerFn)(void *context, const uint8_t *message, int length, uint8_t **reply, int *replyLength);
void MBTAPI_setPeer(MbtPeerFn fn, void *context);

// The ring descriptor is six 32-bit words: 0 the segment id, 1 its data capacity, 3 the
// free-space semaphore, 5 the access semaphore (2 and 4 are unused here).
enum { BT_RING_WORDS = 6 };

// The daemon's side. Attach and detach 0 or -1.
int ClientAttachToSharedMemory(uint32_t *descriptor);
int ClientDetachFromSharedMemory(uint32_t *descriptor, int argument);
// Copies what fits of length bytes into the ring; the bytes written, or -1 when not attached.
int ClientWriteSharedMemory(uint32_t *descriptor, const void *data, int length);
// Free bytes and queued bytes of the ring; -1 when not attached.
int SizeofShmSpace(uint32_t *descriptor);
int SizeofShmData(uint32_t *descriptor);
// Takes the access semaphore: 0; -11 when not blocking and it is taken; -4 when interrupted;
// -22 when the semaphore is gone.
int BinarySemaphoreWait(uint32_t semaphore, int blocking);
int BinarySemaphorePost(uint32_t semaphore);
// Waits until the drain side has freed space: 0; -4 when interrupted or after a second without
// news (try again); -22 when the semaphore is gone.
int BinarySemaphoreWaitSpace(uint32_t semaphore, int argument);

// The Bluetooth side of the ring: made with a data capacity (objects 0600), drained, removed.
int BtRing_create(uint32_t capacity, uint32_t descriptor[BT_RING_WORDS]);
// Takes up to size queued bytes out of the ring and signals the space; the bytes read or -1.
int BtRing_read(const uint32_t descriptor[BT_RING_WORDS], void *buffer, int size);
void BtRing_destroy(const uint32_t descriptor[BT_RING_WORDS]);
