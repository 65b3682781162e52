#pragma once
// The PCM mixer service: up to eight client streams played at once and one recorded, through the
// device layer. Clients ask on System V queues and move PCM through CIPCI channels; a request
// thread answers them, a playback thread mixes 20 ms periods into the output and a record thread
// feeds the record channel.
#include <cstdint>

// Offsets of the shared control records (little-endian; the client library reads them too).
enum {
    MXR_CHANNEL = 0, MXR_HANDLE = 4, MXR_DATA = 8, MXR_PERIOD = 20, MXR_WORD24 = 24, MXR_RATE = 26,
    MXR_STEREO = 28, MXR_WIDTH = 32, MXR_FILL = 33, MXR_PLAYED_INDEX = 34, MXR_FLAGS = 36,
    MXR_SEG2 = 160, MXR_SEG1 = 168, MXR_SEG3 = 176, MXR_MS_PLAYED = 184, MXR_INTERVALS = 188,
    MXR_NOTIFY_ON = 192, MXR_NOTIFY_WORD1 = 196, MXR_NOTIFY_WORD2 = 200, MXR_NOTIFY_INTERVAL = 204,
    MXR_RECORD_PERIOD = 216, MXR_RECORD_READ = 220, MXR_RECORD_WRITE = 221, MXR_MONITOR_INDEX = 228,
    MXR_MONITOR_GAIN = 230, MXR_STREAMS = 240, MXR_UNPAUSED = 276, MXR_PLAY_ROUTE = 288,
    MXR_RECORD_ROUTE = 289, MXR_PLAY_ROUTE_WORDS = 292, MXR_RECORD_ROUTE_WORDS = 304,
    MXR_MASTER_CIPCI = 316, MXR_MINUS_ONE = 320, MXR_PLAY_THREAD = 324, MXR_RECORD_THREAD = 328
};

// Flag bits of a control record.
enum {
    MXF_NOT_MIXED = 0x1, MXF_DRAINING = 0x2, MXF_MONITOR = 0x100, MXF_MONITOR_SYNC = 0x400,
    MXF_STATUS_READ = 0x800, MXF_RECOMPUTE = 0x1000, MXF_FEED_RECORD = 0x230, MXF_DRAIN_CUT = 0x40000,
    MXF_SPLIT_STEREO = 0x800000, MXF_PAUSED = 0x1000000
};

enum { MXR_STATUS_BYTES = 40, MXR_MIX_BYTES = 9600, MXR_RECORD_BYTES = 1600, MXR_PROCESSING_BYTES = 10188 };

// The record processing area (MXR_PROCESSING_BYTES) of an open record stream. The sound library's
// record processing runs in the daemon's process and keeps its state there: a pointer to its state
// record in the first field and its mode at MXP_MODE. While the master feeds it (MXF_FEED_RECORD)
// each period's mix is copied to MXP_MIX, and in mode 2 the mix then plays at the signed Q15 gain
// at MXP_STATE_GAIN of the state record.
enum { MXP_MODE = 10, MXP_MIX = 3786, MXP_STATE_GAIN = 2520 };
// The area, or null while no record stream is open (the master record's word 280 says which).
uint8_t *pcmMixerProcessingArea();

// Creates the queues and the semaphore and starts the request thread; 0, or -1.
int pcmMixerService();
// Request handlers (the request thread's; public for the tests of the service in one process).
int32_t mixerOpen(int32_t flags, int32_t reply[4]);
int32_t mixerClose(int32_t handle);
int32_t mixerControl(int32_t master, int32_t second, int32_t command, int32_t argument);
// Stops the request thread, closes whatever is open and removes the IPC objects (tests; the
// daemon's service runs until it is killed).
void pcmMixerServiceStop();
// Removes the service's queues, semaphore and segments; safe in a signal handler.
void pcmMixerServiceRemoveIpc();
