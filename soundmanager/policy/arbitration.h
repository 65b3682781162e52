#pragma once
// Stream arbitration: around a primary stream, every other stream plays, plays ducked, plays muted
// or is suspended by two fixed conflict tables (outside and in calls) and a call policy; the
// surviving streams give the mix configuration the device layer is set to.
#include "manager.h"

#include <cstdint>


enum { ARB_CALL_FLAG = 0x10, ARB_FM_DEVICE = 0x100 };

// Writes the class of slot index from its type byte; -1 for a bad index or null slots.
int classifyStream(StreamSlot *slots, int index, int count);
// The outcome of an existing stream's class against a primary's class.
int streamConflict(int existingClass, int primaryClass, bool inCall);
// 0 after arbitrating around a primary (primaryIndex, else candidateIndex); -1 when there was none
// or the arguments are out of range (the mix configuration is still computed when it can be).
int arbitrateStreams(StreamSlot *slots, MixConfig *config, int primaryIndex, int candidateIndex, int count,
                     const int *flags);
int computeMixConfig(const StreamSlot *slots, MixConfig *config, int count);
// Device bits of a stream's kind byte.
int deviceBitsForKind(uint8_t kind);
