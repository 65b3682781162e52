// Gradient colour ramps: the 256 colours (or the two end colours) a gradient's stops give.
#include "displaylist.h"

namespace {

// stops holds a count followed by position and colour pairs. True for exactly two stops, at 0 and
// 255.
bool twoEnds(const int32_t *stops) { return stops[0] == 2 && stops[1] == 0 && stops[3] == 255; }

} // namespace

// ramp must have room for 256 entries, except in the two-colour case, which writes two. That case
// returns the first colour, the full ramp returns the last colour used, and an empty list returns
// 0.
uint32_t GradientRamp_fill(uint32_t *ramp, const int32_t *stops, int forceFull)
{
    const int32_t count = stops[0];
    if (count <= 0) {
        for (int i = 0; i < 256; ++i)
            ramp[i] = 0;
        return 0;
    }
    if (!forceFull && twoEnds(stops)) {
        ramp[0] = uint32_t(stops[2]);
        ramp[1] = uint32_t(stops[4]);
        return ramp[0];
    }
    const int32_t *s = stops + 1;
    int32_t pos = s[0] < 0 ? 0 : (s[0] > 255 ? 255 : s[0]);
    uint32_t colour = uint32_t(s[1]);
    int i = 0;
    for (; i < pos; ++i)
        ramp[i] = colour;
    for (int32_t k = 1; k < count; ++k) {
        const int32_t next = s[2 * k] > 255 ? 255 : s[2 * k];
        if (next < pos)
            break; // out of order: the list ends here
        const uint32_t to = uint32_t(s[2 * k + 1]);
        const int32_t span = next - pos;
        // Two stops at the same position give a hard colour change: nothing is written and the
        // next stretch starts from the new colour.
        if (span > 0) {
            int32_t value[4], step[4];
            for (int c = 0; c < 4; ++c) {
                const int32_t a = int32_t((colour >> (8 * c)) & 0xFF), b = int32_t((to >> (8 * c)) & 0xFF);
                value[c] = a << 16;
                // Steps are in 16.16: from 0 to 255 over a span of 255 each step is 65536, so
                // entry i gets the value i.
                step[c] = ((b - a) * 65536) / span;
            }
            for (; i < next; ++i) {
                uint32_t w = 0;
                for (int c = 0; c < 4; ++c) {
                    w |= uint32_t((value[c] >> 16) & 0xFF) << (8 * c);
                    value[c] += step[c];
                }
                ramp[i] = w;
            }
        }
        pos = next;
        colour = to;
    }
    for (; i < 256; ++i)
        ramp[i] = colour;
    return colour;
}

int GradientRamp_createBitmap(Bitmap **out, const int32_t *stops, int forceFull)
{
    *out = nullptr;
    if (!stops)
        return 0;
    // Must use the same test as GradientRamp_fill, or the fill would write 256 entries into a
    // bitmap two pixels wide.
    const int32_t width = (!forceFull && stops[0] > 0 && twoEnds(stops)) ? 2 : 256;
    Bitmap *b = nullptr;
    if (int rc = Bitmap_create(&b, width, 1, 6, 1))
        return rc;
    GradientRamp_fill(reinterpret_cast<uint32_t *>(b->pixels), stops, forceFull);
    *out = b;
    return 0;
}
