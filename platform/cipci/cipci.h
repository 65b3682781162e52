#pragma once
// The platform's CIPCI library as a stand-in: PCM channels between processes, each a System V
// shared-memory segment holding a byte ring guarded by a process-shared mutex. The mixer service
// opens the channels; its clients join them by key. Segments are the owner's own (0600) and a
// channel's size is bounded, so a request can never make a huge one.
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

enum {
    CIPCI_OPEN_JOIN = 0,           // join a channel another process opened (never creates)
    CIPCI_OPEN_STREAM = 0x2000,    // create a PCM data channel
    CIPCI_OPEN_MASTER = 0x2026,    // create the master channel: the shared control records
    CIPCI_MAX_SIZE = 1 << 20,      // the largest channel a request may ask for
    CIPCI_MASTER_RECORD = 332,     // the master's control record (channel 9)
    CIPCI_STREAM_RECORD = 208,     // a stream's control record (channels 0-8)
    CIPCI_MASTER_SIZE = CIPCI_MASTER_RECORD + 9 * CIPCI_STREAM_RECORD
};

// Attributes: 0 the channel's segment identifier, 1 bytes ready to read (CIPCI_GetAttr);
// 4 the read conversion (CIPCI_SetAttr): 0 copy, 1 mono to stereo, 2 stereo to mono, with 0x8000
// added into what the reader's buffer holds, saturating.
enum { CIPCI_ATTR_ID = 0, CIPCI_ATTR_READY = 1, CIPCI_ATTR_CONVERT = 4 };

struct CIPCI_OpenParams {
    key_t key = -1;
    int32_t reserved = -1;
    int32_t size = 0;        // ring bytes (data channel) or control bytes (master)
    int32_t master = -1;
};

// ftok on the key file at a phone path (created 0600 when missing, never through a link) with the
// id; -1 when the key cannot be made. The file must be this user's own, or shared by its owner with
// the key group (see CIPCI_setKeyGroup) and no one else.
key_t CIPCI_get_ipckey(const char *phonePath, int id);
// The one group (of this user's) whose shared key files CIPCI_get_ipckey takes from other users;
// negative for none, as at start: then only this user's own files give keys.
void CIPCI_setKeyGroup(long gid);

// A handle (above 0), or -1 when the key, the size or the segment fails.
int CIPCI_Open(int type, const CIPCI_OpenParams *params);
// Detaches; how bit 0x1 also removes the segment when this handle created it. 0, or -1.
int CIPCI_Close(int handle, int how);

// Control codes. On the master channel they pace the mixer service's threads within this process:
//  0 / 1   a record period begins (waits for its tick; nonzero when the thread must stop) / ends
//  2 / 3   hold the record thread between periods / let it go on
//  4 / 5   a playback period begins (as 0) / ends
//  6 / 7   hold the playback thread between periods / let it go on
// 12 / 13  ask the record thread to stop / clear that request
// 14 / 15  ask the playback thread to stop / clear that request
// On a data channel:
//  2, 3, 6, 7  the stream starts or stops moving (accepted)
// 12 / 14  pause the channel: reads give nothing, writes are dropped; 13 / 15 resume it
// 20       wait until the reader has taken everything (nonzero when paused, closed or too slow)
// 21       wakes every writer waiting on the channel
// Answers 0, nonzero as said, or -1 for a bad handle or code.
int CIPCI_Control(int handle, int code, int arg);
int CIPCI_GetAttr(int handle, int attribute, int32_t *value);
int CIPCI_SetAttr(int handle, int attribute, int32_t value);

// Reads up to length bytes of the reader's format (after the conversion of attribute 4). mode 1
// takes what is there; mode 0 waits for all of it (until woken, paused or closed). The bytes given.
int CIPCI_Read(int handle, int mode, void *buffer, int length);
// Writes up to length bytes; mode 1 writes what fits, mode 0 waits for room. The bytes taken.
int CIPCI_Write(int handle, int mode, const void *buffer, int length);

// Removes every segment this process created and has not removed yet; safe in a signal handler
// (a stopped process's segments would otherwise outlive it).
void CIPCI_removeOwnSegments();

// The control record of a channel (0-8 streams, 9 the master) in the master channel's segment.
uint8_t *get_control_buffer_ptr(int masterHandle, int channel);

// Little-endian fields of the shared records.
int32_t CIPCI_get32(const uint8_t *record, int offset);
void CIPCI_put32(uint8_t *record, int offset, int32_t value);
int16_t CIPCI_get16(const uint8_t *record, int offset);
void CIPCI_put16(uint8_t *record, int offset, int16_t value);
