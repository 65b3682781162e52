#pragma once
// The sound library's calls for clients of the daemon's PCM mixer service: requests on its System V
// queues (keys from "/tmp/audio_mixer_key") and the data channels joined through CIPCI. Also the
// shared mixer commands the service hands on and the normalisation table it reports.
#include <cstdint>
#include <sys/types.h>

#define SOUNDM_PCMMIXER_KEYFILE "/tmp/audio_mixer_key"

enum {
    SOUNDM_PCMMIXER_REQUEST_ID = 60,
    SOUNDM_PCMMIXER_REPLY_ID = 61,
    SOUNDM_PCMMIXER_EVENT_ID = 62,
    SOUNDM_PCMMIXER_MASTER_ID = 57,
    SOUNDM_PCMMIXER_STREAM_ID = 48,       // + channel number
    SOUNDM_PCMMIXER_OPEN_MASTER = 0x40,
    SOUNDM_PCMMIXER_OPEN_PLAYBACK = 0x1,
    SOUNDM_PCMMIXER_NO_REPLY = -10000     // the service did not answer in time
};

// The normalisation gain (Q15) by number of unpaused playback streams: 1 / sqrt(n), 1.0 for none.
extern const int16_t aNorm[9];

// The mixer commands shared by every mixer of the library; this platform knows none of them
// beyond the service's own, so each answers -22.
int mixer_common_ioctl(int32_t master, int32_t second, int32_t command, int32_t argument);

struct SOUNDM_PcmMixerClient {
    int requestQueue = -1;
    int replyQueue = -1;
    long type = 0;             // names this client's requests and replies
    int timeoutMs = 30000;
};

// The answer to an open: result, handle, the channel's and the master's CIPCI attribute 0 and the
// channel number.
struct SOUNDM_PcmMixerOpenReply {
    int32_t result = SOUNDM_PCMMIXER_NO_REPLY;
    int32_t handle = 0;
    int32_t channelAttribute = -1;
    int32_t masterAttribute = -1;
    int32_t channel = -1;
};

// Finds the service's queues; 0, or -1 when it does not serve or its queues were made or are owned
// by anyone but the key file's owner. type 0 takes the calling thread's id.
int SOUNDM_PcmMixer_connect(SOUNDM_PcmMixerClient *client, long type = 0);
SOUNDM_PcmMixerOpenReply SOUNDM_PcmMixer_open(const SOUNDM_PcmMixerClient *client, int32_t flags);
int32_t SOUNDM_PcmMixer_close(const SOUNDM_PcmMixerClient *client, int32_t handle);
// The argument of a control: a 16-bit length and the channel number.
int32_t SOUNDM_PcmMixer_argument(int length, int channel);
int32_t SOUNDM_PcmMixer_control(const SOUNDM_PcmMixerClient *client, int32_t master, int32_t second,
                                int32_t command, int32_t argument);
// Sends a raw request (tests of the service's answers to odd ones); the reply's words after the
// code go to reply (at most words of them). The result word, or SOUNDM_PCMMIXER_NO_REPLY.
int32_t SOUNDM_PcmMixer_request(const SOUNDM_PcmMixerClient *client, int32_t code, const int32_t args[4],
                                int32_t *reply, int words);

// The CIPCI channel of the master (control records) or of stream n, joined by key; a handle, or -1.
int SOUNDM_PcmMixer_joinMaster();
int SOUNDM_PcmMixer_joinStream(int channel);
