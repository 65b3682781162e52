// Fuzz target: image loading, playing a few frames into a buffer, and the info-string query.
#include "zovengine.h"
#include "zovport.h"
#include "zovmovie.h"
#include "zovscript.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    int status = 0;
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    ZovInstance *inst = ZovCreate(copy.data(), int(copy.size()), 0, nullptr, &status);
    if (inst) {
        std::vector<uint16_t> fb(48 * 40);
        /* Scripts that never end stop at a small budget here, so each input stays quick. */
        if (ZovInstanceScript(inst)) ZovInstanceScript(inst)->actionBudget = 20000;
        if (ZovSetFrameBuffer(inst, 48, 40, 96, 16, fb.data())) {
            ZovStart(inst);
            for (int i = 0; i < 4; ++i) {
                ZovHandleEvent(inst, ZovEventTick, 0, 1);
                ZovHandleEvent(inst, ZovEventPointerMove, 5 + 10 * i, 5);
                ZovHandleEvent(inst, i & 1 ? ZovEventPointerUp : ZovEventPointerDown, 5 + 10 * i, 5);
                ZovHandleEvent(inst, ZovEventKeyDown, i == 0 ? 53 : i == 1 ? 2 : 13, 0);
            }
        }
        ZovDestroy(inst);
    }
    for (int line = 1; line <= 4; ++line) {
        uint16_t *s = ZovGetInfoString(copy.data(), int(copy.size()), line);
        ZovPortFree(s);
    }
    return 0;
}
