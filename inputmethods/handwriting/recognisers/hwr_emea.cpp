// libhwr_emea.so: a small template matcher for digits and a few Latin letters. The ink of a
// character is resampled to a fixed number of points inside its bounding square and compared with
// each template of the current mode; the nearest come first. Its data file "hwr_emea.dat" names
// the language types it serves.
#include "hwrdata.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// These are the library's own mode values: digits are 0x20 here, while the panel's number mode is
// 64 and its 32 means the second language.
enum { SAMPLES = 32, MAX_STROKES = 8, MODE_DIGITS = 0x20, MODE_CAPITALS = 1 };

struct Pt {
    double x, y;
};
struct Template {
    char code;
    std::vector<std::vector<Pt>> strokes;  // in a 100 by 100 box
};

const std::vector<Template> &digits()
{
    // The table is built on the first call and kept, so the returned reference stays valid for
    // later calls.
    static const std::vector<Template> t = {
        {'0', {{{50, 5}, {20, 25}, {15, 60}, {35, 95}, {65, 95}, {85, 60}, {80, 25}, {50, 5}}}},
        {'1', {{{50, 5}, {50, 95}}}},
        {'2', {{{20, 25}, {50, 5}, {80, 25}, {20, 95}, {85, 95}}}},
        {'3', {{{20, 15}, {75, 15}, {45, 45}, {80, 70}, {50, 95}, {20, 85}}}},
        {'4', {{{60, 5}, {15, 65}, {85, 65}}, {{65, 30}, {65, 95}}}},
        {'5', {{{75, 5}, {25, 5}, {20, 45}, {70, 50}, {75, 80}, {25, 95}}}},
        {'6', {{{70, 5}, {25, 50}, {25, 85}, {55, 95}, {75, 75}, {55, 55}, {25, 65}}}},
        {'7', {{{15, 10}, {85, 10}, {40, 95}}}},
        {'8', {{{70, 15}, {50, 5}, {25, 20}, {70, 75}, {50, 95}, {25, 75}, {70, 20}}}},
        {'9', {{{75, 20}, {50, 5}, {25, 25}, {50, 45}, {75, 25}, {75, 95}}}},
    };
    return t;
}

const std::vector<Template> &letters()
{
    static const std::vector<Template> t = {
        {'c', {{{80, 20}, {50, 5}, {20, 30}, {20, 70}, {50, 95}, {80, 80}}}},
        {'l', {{{25, 5}, {25, 95}, {80, 95}}}},
        {'t', {{{10, 10}, {90, 10}}, {{50, 10}, {50, 95}}}},
        {'v', {{{10, 5}, {50, 95}, {90, 5}}}},
        {'z', {{{15, 10}, {85, 10}, {15, 90}, {85, 90}}}},
        {'o', {{{50, 5}, {20, 25}, {15, 60}, {35, 95}, {65, 95}, {85, 60}, {80, 25}, {50, 5}}}},
    };
    return t;
}

int32_t g_mode = 0;
// The templates block the plug-in lends: a pick count per character code below 128.
uint8_t *g_templates = nullptr;
enum { TEMPLATE_BLOCK = 20036 };
HWR_RECT g_box{0, 0, 240, 114};
// The strokes of the character being written, gathered by addStroke and emptied by recognize.
std::vector<std::vector<Pt>> g_ink;

// Strokes are joined end to start, so the jump between two strokes counts as part of the path. The
// result holds SAMPLES points, or none for empty ink.
std::vector<Pt> resample(const std::vector<std::vector<Pt>> &strokes)
{
    std::vector<Pt> all;
    for (const auto &s : strokes)
        all.insert(all.end(), s.begin(), s.end());
    if (all.empty())
        return all;
    double minX = all[0].x, maxX = minX, minY = all[0].y, maxY = minY;
    for (const Pt &p : all) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // Dividing by the longer side keeps the proportions, and the floor of 1.0 keeps a single dot
    // from dividing by zero. The template of '1' has side 90 and centre (50, 50), so it runs from
    // (0, -0.5) to (0, 0.5).
    const double side = std::max({maxX - minX, maxY - minY, 1.0});
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    for (Pt &p : all)
        p = Pt{(p.x - cx) / side, (p.y - cy) / side};
    double length = 0;
    for (size_t i = 1; i < all.size(); ++i)
        length += std::hypot(all[i].x - all[i - 1].x, all[i].y - all[i - 1].y);
    std::vector<Pt> out{all[0]};
    // 32 points have 31 gaps between them, so a path of length 1 is cut every 1/31. A dot has step
    // 0, skips the loop and is filled up with copies of itself.
    const double step = length / (SAMPLES - 1);
    double carried = 0;
    for (size_t i = 1; i < all.size() && step > 0; ++i) {
        Pt a = all[i - 1];
        const Pt b = all[i];
        double d = std::hypot(b.x - a.x, b.y - a.y);
        // carried is the path length since the last output point. Each cut moves a forward along
        // the segment and starts the count again, so one long segment can yield many points.
        while (carried + d >= step && int(out.size()) < SAMPLES) {
            const double t = (step - carried) / d;
            a = Pt{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
            out.push_back(a);
            d = std::hypot(b.x - a.x, b.y - a.y);
            carried = 0;
        }
        carried += d;
    }
    // Rounding can leave the final point out; the end of the path fills the gap.
    while (int(out.size()) < SAMPLES)
        out.push_back(all.back());
    return out;
}

// The mean gap between points of equal index, so stroke order and direction count as well as
// shape. Both lists must hold SAMPLES points.
double distance(const std::vector<Pt> &a, const std::vector<Pt> &b)
{
    double d = 0;
    for (int i = 0; i < SAMPLES; ++i)
        d += std::hypot(a[size_t(i)].x - b[size_t(i)].x, a[size_t(i)].y - b[size_t(i)].y);
    return d / SAMPLES;
}

int32_t setMode(int32_t mode)
{
    g_mode = mode;
    return 1;
}
void setFirstBox(HWR_RECT box) { g_box = box; }
void setSecondBox(HWR_RECT) {}
// The templates are compiled in, so the folder is merely checked for null.
int16_t init(const char *folder) { return folder ? 1 : 0; }

void addStroke(int16_t count, const HWR_POINT *points, int32_t)
{
    // A count below 2 has no point besides the end mark, and strokes after the eighth are dropped.
    if (!points || count < 2 || g_ink.size() >= MAX_STROKES)
        return;
    std::vector<Pt> s;
    for (int i = 0; i + 1 < count && points[i].x >= 0; ++i)
        s.push_back(Pt{double(points[i].x), double(points[i].y)});
    if (!s.empty())
        g_ink.push_back(s);
}

int16_t recognize(int16_t *count, uint16_t *codes)
{
    const int room = count ? *count : 0;
    if (count)
        *count = 0;
    if (g_ink.empty() || !codes || room <= 0) {
        // Ink is dropped on this path too, so it cannot run into the next character.
        g_ink.clear();
        return HWR_KIND_NONE;
    }
    const std::vector<Pt> ink = resample(g_ink);
    const std::vector<Template> &set = g_mode == MODE_DIGITS ? digits() : letters();
    std::vector<std::pair<double, char>> ranked;
    for (const Template &t : set) {
        std::vector<std::vector<Pt>> strokes = t.strokes;
        // The lowest score wins. Each stroke too many or too few adds 0.15 and each learned pick
        // takes off 0.02, so eight picks (0.16) outweigh one wrong stroke.
        const double strokePenalty = 0.15 * std::abs(int(strokes.size()) - int(g_ink.size()));
        const double learned = g_templates ? 0.02 * g_templates[uint8_t(t.code) & 0x7F] : 0.0;
        ranked.push_back({distance(ink, resample(strokes)) + strokePenalty - learned, t.code});
    }
    // Pairs sort by score and then by code, so equal scores come out in a fixed order.
    std::sort(ranked.begin(), ranked.end());
    int n = 0;
    for (const auto &r : ranked) {
        if (n >= room)
            break;
        char c = r.second;
        // Letter templates are lower case; in a capitals mode 'l' (108) is returned as 'L' (76).
        if (g_mode != MODE_DIGITS && (g_mode & MODE_CAPITALS) && c >= 'a' && c <= 'z')
            c = char(c - 32);
        codes[n++] = uint16_t(c);
    }
    g_ink.clear();
    *count = int16_t(n);
    return HWR_KIND_CHARACTERS;
}

int16_t learn(uint16_t code)
{
    // A count stops at 255 because one more would wrap the byte to 0 and forget the character.
    if (!g_templates || code >= 128 || g_templates[code] == 255)
        return 0;
    ++g_templates[code];
    return 1;
}

int16_t attachTemplates(void *block, int32_t size)
{
    if (!block || size != TEMPLATE_BLOCK)
        return 0;
    // The block is used in place, so learn writes straight into the caller's memory, which must
    // stay valid from here on.
    g_templates = static_cast<uint8_t *>(block);
    return 1;
}

int16_t readLanguages(const void *data, uint32_t length, int32_t *types, int32_t max)
{
    return HWRData_readLanguages(data, length, types, max);
}
}  // namespace

extern "C" __attribute__((visibility("default"))) int16_t HWRLib_createInstance(HWRLib_EntryTable *t)
{
    if (!t)
        return -1;
    t->setMode = setMode;
    t->setFirstBox = setFirstBox;
    t->setSecondBox = setSecondBox;
    t->init = init;
    t->addStroke = addStroke;
    t->recognize = recognize;
    t->readLanguages = readLanguages;
    t->learn = learn;
    t->attachTemplates = attachTemplates;
    t->dataSize = HWRDATA_SIZE;
    std::strncpy(t->dataName, "hwr_emea.dat", sizeof t->dataName - 1);
    return 0;
}
