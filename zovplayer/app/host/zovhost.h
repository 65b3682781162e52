/* The player's side of the host services. The services the engine calls are declared by the
 * engine (zovport.h); this adds the player's fixed answers for phone features, the storage
 * choice used by the save paths, and the bridge through which the services reach the playing
 * widget. */
#ifndef ZOVHOST_H
#define ZOVHOST_H

#include <stdint.h>

#include "zovengine.h"
#include "zovport.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Notification codes the sound output hands back to the engine (event ZovEventSound). */
enum {
    ZovSoundLoaded   = 0x10102,
    ZovSoundFinished = 0x20102,
    ZovSoundResumed  = 0x40102
};

enum {
    ZovSoundFormatMidi  = 1,
    ZovSoundFormatWav   = 4,
    ZovSoundFormatAmr   = 5,
    ZovSoundFormatMp3   = 7
};

/* The packing rule of ZovPortGetPackedTime for a given time of day. */
uint32_t ZovPortPackTime(int hours, int minutes, int seconds, int milliseconds);

/* Phone services: this player's fixed answers. */
void     ZovPortDial(const uint16_t *number);
void     ZovPortSendSms(const uint16_t *number, const uint16_t *message);
int      ZovPortVibrate(int duration);
int      ZovPortStopVibrate(void);
int      ZovPortGetDeviceInfo(void *record);
void     ZovPortGetCapabilities(void *record);
int      ZovPortQuit(void);
int      ZovPortSetSoftKeys(const uint16_t *left, const uint16_t *right);
int      ZovPortSetFullScreen(int on);
void     ZovPortRotate(void);
int      ZovPortSetDefaultInCall(int on);
int      ZovPortLoadUrlData(const uint16_t *url, uint8_t **data, int *length);

/* Storage used by the save paths: 0 phone storage, 1 memory card. */
enum { ZovStoragePhone = 0, ZovStorageCard = 1 };
enum { ZovStorageReserve = 307200, ZovStorageSlack = 276480 };
int64_t ZovPortFreeSpace(void);
int  ZovStorageCheck(int64_t size);
int  ZovStorageSwitchOffered(int *choice);
void ZovStorageCancelSwitch(void);
void ZovStorageSetChoice(int choice);
int  ZovStorageGetChoice(void);
/* Forgets the choice and the offer (a fresh process's state). */
void ZovStorageReset(void);

#ifdef __cplusplus
}

class QImage;
class ZovSound;

/* What the host services need of the widget that plays an animation: the engine's host user
 * data is a ZovHostTarget. */
class ZovHostTarget {
public:
    virtual ~ZovHostTarget() = default;
    virtual int startPaintTimer(int periodMs) = 0;
    virtual void stopPaintTimer() = 0;
    /* The picture the engine's frame buffer lives in, painted on by text drawing; may be null. */
    virtual QImage *frameSurface() = 0;
    virtual ZovSound *sound() = 0;
    /* Whether playing stopped because the widget lost the focus (a loop's replay then waits). */
    virtual bool pausedByFocusLoss() const = 0;
};

/* Free space of a store, as statfs answers it; replaceable so a test can stage a full store. */
typedef int64_t (*ZovStatfsFunction)(const char *path);
void ZovStorageSetStatfs(ZovStatfsFunction fn);
#endif

#endif
