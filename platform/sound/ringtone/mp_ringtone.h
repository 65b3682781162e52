/* The phone's ring-tone playback library ("libkelvo_mpsdk_ringtone.so"), as its users see it.
 * Programs load it with dlopen and reach it only through the two entry points below and the
 * routine tables of the three objects that cross between them: the player (made by the library),
 * the audio sink and the listener (made by the caller). Each object's first word is its table.
 *
 * The player takes a "file://" URL of a MIDI or AMR file, decodes it on a thread of its own and
 * hands 16-bit stereo PCM to the sink; at the end of the stream it calls the sink's end-of-stream
 * routine and then the listener's end-of-playback callback, both on that thread. */
#ifndef MP_RINGTONE_H
#define MP_RINGTONE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MP_Player MP_Player;
typedef struct MP_AudioSink MP_AudioSink;
typedef struct MP_Listener MP_Listener;

/* The sink's nine routines, in table order. Results: 0 success; 7 the device cannot be set up;
 * 12 refused (bad argument, not configured, busy). */
typedef struct {
    int (*reserved)(MP_AudioSink *sink);
    int (*configure)(MP_AudioSink *sink, int rate, int channels, int bits);
    int (*closeDevice)(MP_AudioSink *sink);
    int (*write)(MP_AudioSink *sink, const void *pcm, int bytes, int64_t timeMs);
    int (*endOfStream)(MP_AudioSink *sink);
    int (*checkFormat)(MP_AudioSink *sink, int rate, int channels, int bits);
    int (*position)(MP_AudioSink *sink, int64_t *ms);
    void (*destroy)(MP_AudioSink *sink);
    void (*destroyAndFree)(MP_AudioSink *sink);
} MP_AudioSinkTable;

struct MP_AudioSink {
    const MP_AudioSinkTable *table;
};

/* The listener's thirteen callbacks; the player calls number 6 when playback reached the end. */
typedef int (*MP_ListenerCallback)(MP_Listener *listener, int arg1, int arg2);
enum { MP_ListenerCallbacks = 13, MP_ListenerEndOfPlayback = 6 };

struct MP_Listener {
    const MP_ListenerCallback *table; /* MP_ListenerCallbacks entries */
};

/* The player's routines, in table order (entries 1, 2, 6-10 and 14 answer -1 in this library). */
typedef struct {
    int (*setAudioSink)(MP_Player *p, MP_AudioSink *sink);           /* 0 */
    int (*entry1)(MP_Player *p);
    int (*entry2)(MP_Player *p);
    int (*setListener)(MP_Player *p, MP_Listener *listener);         /* 3 */
    int (*init)(MP_Player *p);                                       /* 4: after sink and listener */
    int (*release)(MP_Player *p);                                    /* 5: before the player is freed */
    int (*entry6)(MP_Player *p);
    int (*entry7)(MP_Player *p);
    int (*entry8)(MP_Player *p);
    int (*entry9)(MP_Player *p);
    int (*entry10)(MP_Player *p);
    int (*openUrl)(MP_Player *p, const char *url);                   /* 11 */
    int (*play)(MP_Player *p);                                       /* 12: start, resume, or again after the end */
    int (*pause)(MP_Player *p);                                      /* 13 */
    int (*entry14)(MP_Player *p);
    int (*stop)(MP_Player *p, int flag);                             /* 15 */
    int (*reset)(MP_Player *p);                                      /* 16: after a stop */
} MP_PlayerTable;

struct MP_Player {
    const MP_PlayerTable *table;
};

/* 0 and a new player in *player, or -1. */
typedef int (*MP_CreateInstanceFunction)(MP_Player **player);
typedef void (*MP_FreeInstanceFunction)(MP_Player *player);
int MP_CreateInstance(MP_Player **player);
void MP_FreeInstance(MP_Player *player);

#ifdef __cplusplus
}
#endif

#endif
