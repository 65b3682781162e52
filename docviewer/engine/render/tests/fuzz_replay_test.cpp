// Replays the fuzz target over inputs made here and a few hundred deterministic mutations of them.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include <zlib.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> seeds()
{
    std::vector<std::vector<uint8_t>> out;
    auto add = [&](uint8_t which, const std::string &body) {
        std::vector<uint8_t> v{which};
        v.insert(v.end(), body.begin(), body.end());
        out.push_back(v);
    };
    add(0, "48 65 6c 6c 6f>");
    add(1, "87cURD]j7BEbo80~>");
    add(2, std::string("\x80\x10\x70\x00\x80\x40\x40", 7));
    add(3, std::string("\xFE\x41\x02" "abc\x80", 8));
    std::string text(2000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + (i * 7) % 26);
    uLongf len = compressBound(uLong(text.size()));
    std::string z(len, '\0');
    compress2(reinterpret_cast<Bytef *>(&z[0]), &len, reinterpret_cast<const Bytef *>(text.data()), uLong(text.size()), 6);
    z.resize(len);
    add(4, z);
    std::string path = std::string("\x05\x00\x00\x0A\x00", 5) + std::string(4, '\x01');
    for (int i = 0; i < 12; ++i) {
        char rec[9] = {char(i % 5), char(i * 13), 0, char(i), 0, char(i * 7), 1, 0, 0};
        path.append(rec, 9);
    }
    add(5, path);
    return out;
}

TEST(FuzzReplay, FiltersAndPathsSurviveMutations)
{
    uint32_t rng = 0x12345678;
    auto next = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    for (const auto &seed : seeds()) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
        // Hostile paths cost a stroke of thousands of pieces each: fewer of them keep the run short.
        const int mutations = seed[0] == 5 ? 60 : 300;
        for (int m = 0; m < mutations; ++m) {
            std::vector<uint8_t> v = seed;
            const int edits = 1 + int(next() % 8);
            for (int e = 0; e < edits && v.size() > 1; ++e) {
                const size_t at = 1 + next() % (v.size() - 1);
                switch (next() % 3) {
                case 0: v[at] = uint8_t(next()); break;
                case 1: v.erase(v.begin() + long(at)); break;
                default: v.insert(v.begin() + long(at), uint8_t(next())); break;
                }
            }
            LLVMFuzzerTestOneInput(v.data(), v.size());
        }
    }
    SUCCEED();
}

} // namespace
