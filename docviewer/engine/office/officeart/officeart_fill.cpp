// Shaded fills: the fill properties of a shape gathered into fill settings, and the settings
// turned into a linear gradient or rectangular rings (shaded from a point or from the outline in),
// focus mirroring and built-in colour presets included.
#include "officeart.h"

#include "pal_mem.h"
#include "stylevalues.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

enum {
    PROP_ANGLE = 0x018B,
    PROP_FOCUS = 0x018C,
    PROP_SHADE_TYPE = 0x019C,
    PROP_BACK_COLOUR = 0x0183,
    PROP_BACK_OPACITY = 0x0184,
    PROP_TO_LEFT = 0x018D,
    PROP_TO_TOP = 0x018E,
    PROP_TO_RIGHT = 0x018F,
    PROP_TO_BOTTOM = 0x0190,
    PROP_SHADE_COLOURS = 0x0197,
    PROP_SHADE_PRESET = 0x0196,
    DEGREES_45 = 45 << 16,
    ONE = 0x10000,
    PRESET_FIRST = 136,
    PRESET_LAST = 159,
    PRESET_MAX_STOPS = 10,
    KIND_LINEAR = 0,
    KIND_RINGS = 3 /* rectangular rings about a centre, as layout reads the gradient record */
};

struct Preset {
    int count;
    struct {
        int32_t position;
        uint32_t rgba;
    } stops[PRESET_MAX_STOPS];
};

// Only the first count - 1 stops are used; the last is the shape's back colour.
const Preset PRESETS[PRESET_LAST - PRESET_FIRST + 1] = {
    {5, {{0x0, 0x000082FF}, {0x4ccd, 0x66008FFF}, {0xa666, 0xBA0066FF}, {0xe666, 0xFF0000FF}, {0x10000, 0xFF8200FF}}},
    {6, {{0x0, 0x000000FF}, {0x3333, 0x000040FF}, {0x8000, 0x400040FF}, {0xc000, 0x8F0040FF}, {0xe666, 0xF27300FF}, {0x10000, 0xFFBF00FF}}},
    {5, {{0x0, 0x000000FF}, {0x6666, 0x0A128CFF}, {0xb333, 0x181CC7FF}, {0xe148, 0x7005D4FF}, {0x10000, 0x8C3D91FF}}},
    {4, {{0x0, 0x5E9EFFFF}, {0x6666, 0x85C2FFFF}, {0xb333, 0xC4D6EBFF}, {0x10000, 0xFFEBFAFF}}},
    {10, {{0x0, 0xDCEBF5FF}, {0x147b, 0x83A7C3FF}, {0x2148, 0x768FB9FF}, {0x35c3, 0x83A7C3FF}, {0x851f, 0xFFFFFFFF},
          {0x8f5c, 0x9C6563FF}, {0x947b, 0x80302DFF}, {0xb5c3, 0xC0524EFF}, {0xf0a4, 0xEBDAD4FF}, {0x10000, 0x55261CFF}}},
    {8, {{0x0, 0xFC9FCBFF}, {0x2148, 0xF8B049FF}, {0x35c3, 0xF8B049FF}, {0xa148, 0xFEE7F2FF}, {0xab85, 0xF952A0FF},
         {0xb0a4, 0xC50849FF}, {0xd1ec, 0xB43E85FF}, {0x10000, 0xF8B049FF}}},
    {4, {{0x0, 0x03D4A8FF}, {0x4000, 0x21D6E0FF}, {0xc000, 0x0087E6FF}, {0x10000, 0x005CBFFF}}},
    {6, {{0x0, 0xCCCCFFFF}, {0x2e14, 0x99CCFFFF}, {0x5c29, 0x9966FFFF}, {0x9c29, 0xCC99FFFF}, {0xd1ec, 0x99CCFFFF}, {0x10000, 0xCCCC0FFF}}},
    {4, {{0x0, 0xFFF200FF}, {0x7333, 0xFF7A00FF}, {0xb333, 0xFF0300FF}, {0x10000, 0x4D0808FF}}},
    {4, {{0x8000, 0x8488C4FF}, {0x87ae, 0xD4DEFFFF}, {0xd47b, 0xD4DEFFFF}, {0x10000, 0x96AB94FF}}},
    {3, {{0x0, 0xDDEBCFFF}, {0x8000, 0x9CB86EFF}, {0x10000, 0x156B13FF}}},
    {7, {{0x0, 0x3399FFFF}, {0x28f6, 0x00CCCCFF}, {0x7852, 0x9999FFFF}, {0x999a, 0x2E6792FF}, {0xb5c3, 0x3333CCFF},
         {0xcf5c, 0x1170FFFF}, {0x10000, 0x006699FF}}},
    {6, {{0x0, 0xFBEAC7FF}, {0x2e14, 0xFEE7F2FF}, {0x5c29, 0xFAC77DFF}, {0x9c29, 0xFBA97DFF}, {0xd1ec, 0xFBD49CFF}, {0x10000, 0xFEE7F2FF}}},
    {3, {{0x0, 0xFFEFD1FF}, {0xa666, 0xF0EBD5FF}, {0x10000, 0xD1C39FFF}}},
    {4, {{0x0, 0xD6B19CFF}, {0x4ccd, 0xD49E6CFF}, {0xb333, 0xA65528FF}, {0x10000, 0x663012FF}}},
    {7, {{0x0, 0xA603ABFF}, {0x35c3, 0x0819FBFF}, {0x599a, 0x1A8D48FF}, {0x851f, 0xFFFF00FF}, {0xbae1, 0xEE3F17FF},
         {0xe148, 0xE8176600}, {0x10000, 0xA603AB00}}},
    {5, {{0x0, 0xFF3399FF}, {0x4000, 0xFF6633FF}, {0x8000, 0xFFFF00FF}, {0xc000, 0x01A78FFF}, {0x10000, 0x3366FFFF}}},
    {6, {{0x0, 0xE6DCACFF}, {0x1eb8, 0xE6D78AFF}, {0x4ccd, 0xC7AC4CFF}, {0x7333, 0xE6D78AFF}, {0xc51f, 0xC7AC4CFF}, {0x10000, 0xE6DCACFF}}},
    {8, {{0x0, 0xFBE4AEFF}, {0x2148, 0xBD922AFF}, {0x35c3, 0xBD922AFF}, {0xa148, 0xFBE4AEFF}, {0xab85, 0xBD922AFF},
         {0xb0a4, 0x835E17FF}, {0xd1ec, 0xA28949FF}, {0x10000, 0xFAE3B7FF}}},
    {8, {{0x0, 0x825600FF}, {0x2148, 0xFFA800FF}, {0x47ae, 0x825600FF}, {0x6e14, 0xFFA800FF}, {0x947b, 0x825600FF},
         {0xb852, 0xFFA800FF}, {0xdeb8, 0x825600FF}, {0x10000, 0xFFA800FF}}},
    {9, {{0x0, 0xFFFFFFFF}, {0x28f6, 0x1F1F1FFF}, {0x2e14, 0xFFFFFFFF}, {0x6b85, 0x636363FF}, {0x87ae, 0xCFCFCFFF},
         {0xa8f6, 0xCFCFCFFF}, {0xc28f, 0x1F1F1FFF}, {0xca3d, 0xFFFFFFFF}, {0x10000, 0x7F7F7FFF}}},
    {8, {{0x0, 0xCBCBCBFF}, {0x2148, 0x5F5F5FFF}, {0x35c3, 0x5F5F5FFF}, {0xa148, 0xFFFFFFFF}, {0xab85, 0xB2B2B2FF},
         {0xb0a4, 0x292929FF}, {0xd1ec, 0x777777FF}, {0x10000, 0xEAEAEAFF}}},
    {6, {{0x0, 0xFFFFFFFF}, {0x11ec, 0xE6E6E6FF}, {0x51ec, 0x7D8496FF}, {0x7852, 0xE6E6E6FF}, {0xd99a, 0x7D8496FF}, {0x10000, 0xE6E6E6FF}}},
    {8, {{0x0, 0x000082FF}, {0x2148, 0x0047FFFF}, {0x47ae, 0x000082FF}, {0x6e14, 0x0047FFFF}, {0x947b, 0x000082FF},
         {0xb852, 0x0047FFFF}, {0xdeb8, 0x000082FF}, {0x10000, 0x0047FFFF}}},
};

int isPreset(int32_t n) { return n >= PRESET_FIRST && n <= PRESET_LAST; }

int32_t clampUnit(int32_t v) { return v < 0 ? 0 : v > ONE ? ONE : v; }

uint8_t alphaOf(uint32_t opacity) { return opacity > 0xFFFF ? 255 : (uint8_t)(opacity >> 8); }

} // namespace

int OfficeArt_readFill(OfficeArtFill *f, const OfficeArtPropTable *t)
{
    const OfficeArtProp *p;
    if ((p = OfficeArt_findProp(PROP_ANGLE, t)) != nullptr) {
        // Writers keep angles below a full turn by going negative (LibreOffice saves its 90
        // degrees as -270), so a turn or more is taken back into one turn first.
        const long long angle = (int32_t)p->value, turn = 8LL * DEGREES_45;
        f->angleSteps = (int32_t)(llabs(angle) % turn / DEGREES_45);
        if (angle > 0 && angle % turn >= turn / 2) {
            // Taken as it stands, a positive angle of half a turn or more would run every ramp
            // across (180 and 225 degrees as 90). LibreOffice draws it as the same angle less a
            // turn with the two colours exchanged, and so does this reader.
            f->angleSteps = (int32_t)((turn - angle % turn) / DEGREES_45);
            f->exchange = 1;
        }
    }
    if ((p = OfficeArt_findProp(PROP_FOCUS, t)) != nullptr)
        f->focus = (int32_t)p->value;
    if ((p = OfficeArt_findProp(PROP_SHADE_TYPE, t)) != nullptr)
        f->shadeType = p->value;
    p = OfficeArt_findProp(PROP_BACK_COLOUR, t);
    if (!p) {
        f->back[0] = f->back[1] = f->back[2] = 255;
    } else if (f->shadeType & 8) {
        f->backWord = p->value;
    } else {
        f->back[0] = p->value & 0xFF;
        f->back[1] = (p->value >> 8) & 0xFF;
        f->back[2] = (p->value >> 16) & 0xFF;
    }
    p = OfficeArt_findProp(PROP_BACK_OPACITY, t);
    f->back[3] = p ? alphaOf(p->value) : 255;
    if (f->type == 5) {
        if ((p = OfficeArt_findProp(PROP_TO_BOTTOM, t)) != nullptr)
            f->toBottom = (int32_t)p->value;
        if ((p = OfficeArt_findProp(PROP_TO_RIGHT, t)) != nullptr)
            f->toRight = (int32_t)p->value;
        if ((p = OfficeArt_findProp(PROP_TO_TOP, t)) != nullptr)
            f->toTop = (int32_t)p->value;
        if ((p = OfficeArt_findProp(PROP_TO_LEFT, t)) != nullptr)
            f->toLeft = (int32_t)p->value;
    }
    const OfficeArtProp *colours = OfficeArt_findProp(PROP_SHADE_COLOURS, t);
    if (OfficeArt_findProp(PROP_SHADE_PRESET, t) && colours && colours->kind == OFFICEART_PROP_COMPLEX && colours->complex) {
        const OfficeArtArray *a = (const OfficeArtArray *)colours->complex;
        // Elements shorter than a colour and a position cannot be read as stops.
        if (a->count > 0 && a->elementSize >= 8) {
            const int32_t n = a->count;
            f->stops = (OfficeArtStop *)Pal_Mem_calloc((size_t)n, sizeof(OfficeArtStop));
            if (!f->stops)
                return 1;
            f->stopCount = f->total = n;
            for (int32_t i = 0; i + 1 < n; i++) {
                const uint8_t *e = a->data + (size_t)i * (size_t)a->elementSize;
                memcpy(f->stops[i].colour, e, 3);
                f->stops[i].colour[3] = 255;
                f->stops[i].position = (int32_t)((uint32_t)e[4] | (uint32_t)e[5] << 8 | (uint32_t)e[6] << 16 | (uint32_t)e[7] << 24);
            }
        }
    }
    return 0;
}

int OfficeArt_buildGradient(OfficeArtFill *f, Gradient **out)
{
    *out = nullptr;
    if (f->type < 5 || f->type > 7)
        return 0;
    const int32_t focus = f->focus;
    // Focus rounded to the nearest 50 percent, taken round the four orders (a focus just below 0
    // is the same as 0).
    const int mode = (focus >= 0 ? ((focus + 25) / 50) % 4 : ((focus - 25) / 50) % 4 + 4) % 4;
    // A preset number the table does not hold, without stops of its own, shows the plain fill
    // colour, as a fill type without a gradient does.
    if (f->total > 0 && !f->stops && !isPreset(f->total))
        return 0;
    int32_t n = 2;
    if (f->total > 0)
        n = f->stops ? f->stopCount : PRESETS[f->total - PRESET_FIRST].count;
    if (n < GRADIENT_MIN_STOPS || n > GRADIENT_MAX_STOPS)
        return GRADIENT_ERR_COUNT;
    OfficeArtStop *p = f->stops;
    const int own = !p;
    if (own && !(p = (OfficeArtStop *)Pal_Mem_calloc((size_t)n, sizeof(OfficeArtStop))))
        return 1;
    const int32_t m = (mode == 1 || mode == 3) ? 2 * n - 1 : n;
    p[0].position = 0;
    memcpy(p[0].colour, f->colour, 4);
    OfficeArtStop &last = p[n - 1];
    last.position = 0;
    if (f->shadeType & 8) {
        // One colour, lightened or darkened.
        const int32_t a = (f->backWord >> 16) & 0xFF;
        const int32_t v = ((f->backWord >> 8) & 0xFF) == 2 ? a : 512 - a;
        for (int i = 0; i < 3; i++) {
            const int32_t c = f->colour[i];
            int32_t r = v < 256 ? ((256 + v) * c + (256 - v) * 255) >> 8 : ((512 - v) * c) >> 8;
            last.colour[i] = (uint8_t)(r > 255 ? 255 : r < 0 ? 0 : r);
        }
        last.colour[3] = f->back[3];
    } else {
        memcpy(last.colour, f->back, 4);
    }
    if (own && isPreset(f->total)) {
        const Preset &pr = PRESETS[f->total - PRESET_FIRST];
        for (int32_t i = 0; i + 1 < n; i++) {
            p[i].position = pr.stops[i].position;
            const uint32_t c = pr.stops[i].rgba;
            p[i].colour[0] = (uint8_t)(c >> 24);
            p[i].colour[1] = (uint8_t)(c >> 16);
            p[i].colour[2] = (uint8_t)(c >> 8);
            p[i].colour[3] = (uint8_t)c;
        }
    }
    if (f->exchange) {
        // The whole ramp runs the other way: with more than two stops, exchanging only the end
        // colours would leave the inner stops where they were (and a preset's first stop would
        // overwrite the back colour put there).
        last.position = ONE;
        for (int32_t i = 0, k = n - 1; i <= k; i++, k--) {
            const OfficeArtStop a = p[i], b = p[k];
            p[i] = b;
            p[k] = a;
            p[i].position = ONE - b.position;
            if (i != k)
                p[k].position = ONE - a.position;
        }
    }
    Gradient *g = nullptr;
    int e = Gradient_create(&g, m);
    if (e) {
        if (own)
            Pal_Mem_free(p);
        return e;
    }
    g->header[0] = 1;
    g->header[1] = 0;
    int32_t geo[4] = {0, 0, 0, 0};
    int type = KIND_LINEAR;
    switch (f->type) {
    case 5: {
        // Shaded from the fill-to rectangle out: rings about its middle, reaching the box's
        // farthest side (a fill-to point in a corner shades the whole box from that corner).
        const int64_t cx = ((int64_t)clampUnit(f->toLeft) + clampUnit(f->toRight)) / 2;
        const int64_t cy = ((int64_t)clampUnit(f->toTop) + clampUnit(f->toBottom)) / 2;
        type = KIND_RINGS;
        geo[0] = (int32_t)cx;
        geo[1] = (int32_t)cy;
        geo[2] = (int32_t)(cx > ONE - cx ? cx : ONE - cx);
        geo[3] = (int32_t)(cy > ONE - cy ? cy : ONE - cy);
        break;
    }
    case 6:
        // Shaded from the shape's outline to its middle: rings about the centre out to the edges,
        // each at one inset from every side (flagged), as LibreOffice draws them in a box that is
        // not square.
        type = KIND_RINGS;
        geo[0] = geo[1] = geo[2] = geo[3] = 0x8000;
        break;
    default:
        switch (f->angleSteps & 3) {
        case 0: geo[3] = ONE; break;
        case 1: geo[2] = geo[3] = ONE; break;
        case 3: geo[0] = ONE; geo[3] = ONE; break;
        default: geo[2] = ONE; break;
        }
        // Past half a turn runs the same line the other way: 270 degrees is 90 from the far side,
        // not 90 again, and 315 a diagonal, not a horizontal ramp. Half a turn itself keeps the
        // line of no turn, as LibreOffice draws it: its 180 degrees is saved as -180 with the two
        // colours exchanged, so running that line backwards would turn the fill upside down.
        if ((f->angleSteps & 4) && (f->angleSteps & 3)) {
            std::swap(geo[0], geo[2]);
            std::swap(geo[1], geo[3]);
        }
        break;
    }
    g->header[2] = (uint32_t)type;
    for (int i = 0; i < 4; i++)
        g->header[3 + i] = (uint32_t)geo[i];
    if (type == KIND_LINEAR || f->type == 5)
        g->header[7] = 0;
    else if (f->type == 6)
        g->header[7] = 1;
    auto set = [&](int32_t k, const OfficeArtStop &s) -> int {
        const int32_t pos = s.position < 0 ? 0 : s.position > ONE ? ONE : s.position;
        return e ? e : (e = Gradient_setStop(g, k, pos, s.colour));
    };
    last.position = ONE;
    if (mode == 0) {
        for (int32_t i = 0; i < n; i++) {
            p[i].position = ONE - p[i].position;
            set(n - 1 - i, p[i]);
        }
    } else if (mode == 2) {
        for (int32_t i = 0; i < n; i++)
            set(i, p[i]);
    } else if ((mode == 1 && f->angleSteps != 0) || (mode == 3 && f->angleSteps == 0)) {
        for (int32_t i = 0; i < n; i++) {
            p[i].position = p[i].position / 2 + 0x8000;
            set(n - 1 + i, p[i]);
        }
        for (int32_t j = 1; j < n; j++) {
            p[j].position = ONE - p[j].position;
            set(n - 1 - j, p[j]);
        }
    } else {
        for (int32_t i = 0; i < n; i++) {
            p[i].position = p[i].position / 2;
            set(i, p[i]);
        }
        for (int32_t j = 0; j + 1 < n; j++) {
            p[j].position = ONE - p[j].position;
            set(2 * n - 2 - j, p[j]);
        }
    }
    if (own)
        Pal_Mem_free(p);
    if (e) {
        Style_freeGradient(g);
        return e;
    }
    if (f->type == 5) {
        // The fill colour stands at the fill-to point and the back colour at the far sides, where
        // a fill from the outline in has the back colour in its middle: the ramp runs outwards.
        for (uint32_t i = 0, j = g->count - 1; i < j; i++, j--)
            std::swap(g->stops[i], g->stops[j]);
        for (uint32_t i = 0; i < g->count; i++)
            g->stops[i].position = ONE - g->stops[i].position;
    }
    *out = g;
    return 0;
}
