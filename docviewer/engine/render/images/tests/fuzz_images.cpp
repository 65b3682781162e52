// Pictures come from pages and mail: whatever bytes a file holds, the decoders (chosen by sniffing,
// as for any picture) end with a bitmap or an error, never a fault, a hang or a runaway allocation.
#include "bitmap.h"
#include "config.h"
#include "engine.h"
#include "image.h"
#include "image_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// One engine and one synchronous image manager for every input.
Engine_Context *engine()
{
    static Engine_Context *ctx = [] {
        Engine_Context *c = Engine_newContext();
        if (!c)
            return (Engine_Context *)nullptr;
        c->pal.config = Config_create(c, u"ZQKIMAGESFUZZ");
        if (!c->pal.config || ImageManager_init(c, u"", 1, 4) || ImageManager_registerBuiltinDecoders(c))
            return (Engine_Context *)nullptr;
        return c;
    }();
    return ctx;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Engine_Context *ctx = engine();
    if (!ctx)
        return 0;
    // The fuzz drivers run in a folder of their own; the picture is a file there.
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        return 0;
    const std::string path = std::string(cwd) + "/fuzz-picture";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const std::string text = "file://localhost" + path;
    const std::u16string url(text.begin(), text.end());
    Bitmap *colour = nullptr, *mask = nullptr;
    Image_loadBitmapsFromUrl(ctx, url.c_str(), &colour, &mask);
    Bitmap_destroy(colour);
    Bitmap_destroy(mask);
    return 0;
}
