// Fuzz target: the decode filters and the path flattener, stroker and dasher on arbitrary input.
// The first byte chooses what runs; the rest is the data.
#include "path.h"
#include "stream.h"
#include "stroke.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int which = data[0] % 6;
    ++data;
    --size;
    if (which < 5) {
        Stream *src = Stream_openMemory(data, size);
        Stream *f = nullptr;
        switch (which) {
        case 0: Stream_openAsciiHexDecode(src, &f); break;
        case 1: Stream_openAscii85Decode(src, &f); break;
        case 2: Stream_openLzwDecode(src, &f, size & 1); break;
        case 3: Stream_openRunLengthDecode(src, &f); break;
        default: Stream_openFlateDecode(src, &f); break;
        }
        // Decoded data is bounded: a few megabytes at most from any input.
        for (size_t n = 0; f && Stream_getc(f) != -1 && n < (8u << 20); ++n) {
        }
        Stream_close(f);
        Stream_close(src);
        return 0;
    }
    // Paths: each 9-byte record is an element kind and two 32-bit coordinates.
    Path *p = nullptr, *out = nullptr;
    if (Path_create(&p, 0x10000) || Path_create(&out, 0x10000)) {
        Path_destroy(p);
        return 0;
    }
    int32_t dash[5] = {-1, -1, -1, -1, -1};
    size_t i = 0;
    for (int k = 0; k < 4 && i + 4 <= size; ++k, i += 4) {
        int32_t v;
        std::memcpy(&v, data + i, 4);
        dash[k] = v % 100000;
    }
    for (; i + 9 <= size; i += 9) {
        int32_t x, y;
        std::memcpy(&x, data + i + 1, 4);
        std::memcpy(&y, data + i + 5, 4);
        switch (data[i] % 5) {
        case 0: Path_moveTo(p, x, y); break;
        case 1: Path_lineTo(p, x, y); break;
        case 2: Path_quadTo(p, y, x, x, y); break;
        case 3: Path_curveTo(p, x, x, y, y, x ^ y, y); break;
        default: Path_close(p); break;
        }
    }
    StrokeStyle style{};
    style.flags = int32_t(size % 128) & ~(3 << STROKE_JOIN_SHIFT);
    style.width = int32_t(size * 37 % 5000);
    style.miterLimit = 20000;
    style.arrowHalfWidth = 300;
    style.arrowLength = 900;
    style.dash = dash[0] > 0 ? dash : nullptr;
    Path_stroke(nullptr, p, out, nullptr, &style, 0x10000, nullptr);
    Rect b;
    Path_getBounds(nullptr, out, &b);
    Path_destroy(out);
    Path_destroy(p);
    return 0;
}
