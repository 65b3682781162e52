#include "zovengine.h"
#include "zovport.h"

struct ZovInstance { void *userData; };

ZovInstance *ZovCreate(const uint8_t *, int, uint32_t, void *, int *status)
{ if (status) *status = 0; return nullptr; }
int ZovSetFrameBuffer(ZovInstance *, int, int, int, int, void *) { return 0; }
int ZovStart(ZovInstance *) { return 0; }
int ZovStop(ZovInstance *) { return 0; }
int ZovPause(ZovInstance *) { return 0; }
int ZovResume(ZovInstance *) { return 0; }
int ZovRestart(ZovInstance *) { return 0; }
int ZovHandleEvent(ZovInstance *, int, int, int) { return 0; }
int ZovGetDirtyRect(ZovInstance *, int *, int *, int *, int *) { return 0; }
int ZovSetQuality(ZovInstance *, int) { return 0; }
void *ZovGetUserData(ZovInstance *i) { return i ? i->userData : nullptr; }
int ZovDestroy(ZovInstance *) { return 0; }
uint16_t *ZovGetInfoString(const uint8_t *, int, int) { return nullptr; }
int ZovInflateImage(const uint8_t *, uint8_t **, int *) { return 0; }
