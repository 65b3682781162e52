#ifndef ZOVSESSION_H
#define ZOVSESSION_H
/* One package download: HTTP/1.0 requests through the carrier's gateway for the rest of a
 * package's payload, the response header and body, redirects, the optional completion report and
 * the payload's digest at the end. A plain record driven by the transport's numbered events; its
 * results go back as numbered notifications. GUI thread only. */
#include "zovpackage.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    /* Events from the transport. */
    ZovEvStop = 513,
    ZovEvConnected = 514,
    ZovEvRefused = 515,
    ZovEvWritten = 516,
    ZovEvWriteTimeout = 517,
    ZovEvRead = 518,
    ZovEvReadError = 519,
    ZovEvReconnect = 520,
    ZovEvHostNotFound = 521,
    ZovEvClose = 528,

    /* Notifications to the transport. */
    ZovNtFailed = 257,
    ZovNtSecondType = 258,
    ZovNtNoMemory = 259,
    ZovNtComplete = 260,
    ZovNtFailedDetail = 261,
    ZovNtConnectFailed = 262,
    ZovNtNoStorage = 263,
    ZovNtRefused = 264,
    ZovNtWriteTimeout = 265,
    ZovNtReadFailed = 272,
    ZovNtHostNotFound = 273,
    ZovNtFieldMissing = 274,
    ZovNtNotHttp = 275,
    ZovNtProgress = 276,

    ZovSessionBufferSize = 1024,
    ZovSessionWriteBufferSize = 20480,
    /* Redirects and length restarts one download may take before it gives up. */
    ZovSessionMaxRestarts = 8
};

/* The connection a session talks through, filled by the transport. */
typedef struct ZovSessionSocket {
    void *self;
    /* host: room units the socket may overwrite with the peer's numeric address once connected. */
    int (*connect)(void *self, ZovWChar *host, int room, int port);
    int (*write)(void *self, const uint8_t *data, int length);
    /* count: in, the bytes wanted; out, the bytes read so far. */
    int (*read)(void *self, uint8_t *buffer, int *count);
    void (*notify)(void *self, int code, long p1, long p2);
    void (*reset)(void *self);
} ZovSessionSocket;

typedef struct {
    void *self;
    /* The connection to use now, or null. */
    ZovSessionSocket *(*currentSocket)(void *self);
    /* The end of a download whose session could not be made: 0 complete, -3 no storage, -1 else. */
    void (*finish)(void *self, int result);
} ZovSessionTransport;

typedef struct ZovDownloadSession {
    ZovSessionSocket *socket;    /* borrowed; null when none */
    ZovSessionTransport transport;
    ZovPackage *package;         /* borrowed */
    int state;                   /* 0 new ... 6 ended */
    uint8_t buffer[ZovSessionBufferSize]; /* request text, then each read */
    int bufferLength;            /* bytes read, or body bytes left after the header */
    int received;                /* body bytes of this response */
    char *url;                   /* owned; the current request's address */
    ZovWChar *host;              /* owned; host to connect to */
    int hostRoom;                /* units host holds */
    int mode;                    /* 1 numeric host or gateway, 2 host name, 0 unset */
    int port;
    char *header;                /* owned, ZovSessionBufferSize + 1 bytes, zero-terminated */
    int headerLength;
    int bodyStart;               /* offset of the first body byte in buffer */
    int status;                  /* HTTP status of the last response */
    int contentLength;
    uint8_t *writeBuffer;        /* owned, ZovSessionWriteBufferSize bytes */
    int writeFill;
    int restarts;                /* redirects and length restarts taken */
} ZovDownloadSession;

ZovDownloadSession *ZovSessionCreate(ZovPackage *package, const ZovSessionTransport *transport);
/* 0 handled, -1 ended or null. A notification other than progress is the last thing a call does,
 * so the transport may destroy the session from it. */
int ZovSessionHandleEvent(ZovDownloadSession *session, int event, long p1, long p2);
/* Stores buffered body bytes in the package, then frees the record; accepts null. */
void ZovSessionDestroy(ZovDownloadSession *session);

#ifdef __cplusplus
}
#endif

#endif
