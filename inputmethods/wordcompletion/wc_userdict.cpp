#include "wc_userdict.h"

#include "wc_store.h"

#include <cstring>

namespace {

enum { OFF_HIGH = 0, OFF_LOW = 1, OFF_MARK = 2, OFF_RECENT = 4, OFF_MAIN = 6, FREQ_AT = 4 };

const WC_Layout kLayout = {WC_ENTRY_SIZE, WC_RECENT_END, WC_RECENT_MAX, WC_MAIN_MAX, WC_USERDICT_SIZE,
                           OFF_RECENT, OFF_MAIN, OFF_HIGH, OFF_LOW, FREQ_AT, 1};

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

}  // namespace

void WC_UserDict_init(uint8_t *image)
{
    std::memset(image, 0, WC_USERDICT_SIZE);
    put16(image + OFF_MARK, 10);
}

int WC_UserDict_recentCount(const uint8_t *image) { return WC_Store_recentCount(kLayout, image); }
int WC_UserDict_mainCount(const uint8_t *image) { return WC_Store_mainCount(kLayout, image); }
bool WC_UserDict_countsValid(const uint8_t *image) { return WC_Store_countsValid(kLayout, image); }

int Update_UserDic_ChsDic(uint8_t *img, uint16_t value, uint16_t key)
{
    if (!img)
        return 0;
    if (key == 0)
        return 1;
    if (!WC_UserDict_countsValid(img))
        return 0;
    uint8_t e[WC_ENTRY_SIZE];
    put16(e, key);
    put16(e + 2, value);
    const int p = WC_Store_find(kLayout, img, e, 4);
    int f = uint8_t((p >= 0 ? img[p + FREQ_AT] : 0) + 1);
    WC_Store_rescale(kLayout, img, f);
    e[FREQ_AT] = uint8_t(f);
    return WC_Store_place(kLayout, img, e, p);
}

int FindWordInDic_ChsDic(const uint8_t *img, uint16_t key, uint16_t *out, int *count)
{
    if (count)
        *count = 0;
    if (!img || !out || !count || !WC_UserDict_countsValid(img))
        return 0;
    int c = 0;
    for (int off = WC_Store_runStart(kLayout, img); off < WC_Store_runEnd(kLayout, img) && c < WC_FIND_MAX;
         off += WC_ENTRY_SIZE)
        if (get16(img + off) == key)
            out[c++] = get16(img + off + 2);
    *count = c;
    return 1;
}
