#pragma once
// A coefficient file built field by field for the tests: every table holds values that say where
// they came from.
#include "coeffs/coeffs.h"

#include <cstdint>
#include <vector>

struct FileBuilder {
    std::vector<uint8_t> b;
    void w16(uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
    void item(uint16_t count, uint8_t fill)
    {
        w16(count);
        b.insert(b.end(), (count * 10u) % 256u, fill);
    }
};

inline void put16(std::vector<uint8_t> &b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// A well-formed file; hook may change the bytes before the padding to 5188.
inline std::vector<uint8_t> makeFile(int profiles = 2, uint16_t filterCount = 1, uint16_t preset0 = 2)
{
    FileBuilder f;
    f.b.assign(714, 0);
    put16(f.b, 0, COEFFS_VERSION);
    for (int i = 0; i < 11; ++i) {
        f.b[size_t(4 + i)] = uint8_t(i + 1);
        f.b[size_t(15 + i)] = uint8_t(i + 20);
    }
    for (int r = 0; r < 9; ++r) {
        put16(f.b, size_t(294 + 22 * r), uint16_t(0x100 + r));
        put16(f.b, size_t(294 + 22 * r + 2), 5);
        f.b[size_t(294 + 22 * r + 20)] = uint8_t(r);
    }
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 11; ++col)
            f.b[size_t(492 + row * 11 + col)] = uint8_t(row * 11 + col);
    put16(f.b, 712, uint16_t(profiles));
    for (int p = 0; p < profiles && p < 2; ++p) {
        std::vector<uint8_t> rec(114, 0);
        put16(rec, 0, uint16_t(0x11 + p));
        put16(rec, 2, 44100);
        for (int i = 4; i < 28; ++i)
            rec[size_t(i)] = uint8_t(0xA0 + i);
        put16(rec, 8, 3);
        put16(rec, 28, 0x6000);
        put16(rec, 30, 0x3000);
        put16(rec, 112, 0x7000);
        f.b.insert(f.b.end(), rec.begin(), rec.end());
    }
    for (int block = 0; block < 2; ++block) {
        for (int r = 0; r < 9; ++r) {
            f.item(26, uint8_t(r));       // 260 modulo 256: four data bytes
            f.item(1, 0x11);
            f.item(0, 0);
            f.item(2, 0x33);
            f.w16(uint16_t(r));
            f.w16(uint16_t(100 + r));
        }
        f.w16(uint16_t(7 + block));
        f.w16(uint16_t(8 + block));
        f.w16(uint16_t(9 + block));
        for (int s = 1; s <= 7; ++s)
            f.w16(uint16_t(10 * block + 10 + s));
    }
    for (int r = 0; r < 9; ++r)
        for (int k = 0; k < 3; ++k)
            f.item(1, uint8_t(0x40 + k));
    for (int k = 1; k <= 4; ++k)
        f.w16(uint16_t(k));
    for (int s = 0; s < 8; ++s)
        f.w16(uint16_t(20 + s));
    for (int t = 0; t < 18; ++t) {
        // n = filterCount words 12 bytes apart, each 1: 2 + 2 * (n + 5 * n) bytes.
        const size_t length = 2 + 2 * (filterCount + 5 * filterCount);
        f.w16(uint16_t(length));
        std::vector<uint8_t> table(length, uint8_t(t));
        table[0] = uint8_t(filterCount);
        table[1] = 0;
        for (size_t i = 0; i < filterCount; ++i)
            put16(table, 2 + 12 * i, 1);
        f.b.insert(f.b.end(), table.begin(), table.end());
    }
    f.w16(preset0);
    for (int i = 0; i < 2 * 10; ++i)
        f.b.push_back(uint8_t(0x60 + i));
    f.w16(1);
    for (int i = 0; i < 10; ++i)
        f.b.push_back(uint8_t(0x70 + i));
    f.w16(0x1234);
    f.w16(0x5678);
    // Padded, or cut where the content runs past the file's size.
    f.b.resize(COEFFS_FILE_SIZE, 0);
    return f.b;
}

// A file whose table E names profile 1 everywhere, so every base effect finds a profile.
inline std::vector<uint8_t> makeEffectsFile()
{
    std::vector<uint8_t> b = makeFile();
    for (size_t i = 0; i < 20 * 11; ++i)
        b[492 + i] = 1;
    return b;
}
