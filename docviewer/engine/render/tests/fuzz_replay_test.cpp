// Seeds of the drawing code's fuzz target: one per stream filter and one path; the first byte
// picks the target.
#include "fuzzreplay.h"

#include <zlib.h>

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    config.keepPrefix = 1;
    config.rngSeed = 0x12345678;
    auto add = [&](char which, const std::string &body, int mutations) {
        config.seeds.push_back(std::string(1, which) + body);
        config.mutationsOf.push_back(mutations);
    };
    add(0, "48 65 6c 6c 6f>", 300);
    add(1, "87cURD]j7BEbo80~>", 300);
    add(2, std::string("\x80\x10\x70\x00\x80\x40\x40", 7), 300);
    add(3, std::string("\xFE\x41\x02" "abc\x80", 8), 300);
    std::string text(2000, 'x');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + (i * 7) % 26);
    uLongf len = compressBound(uLong(text.size()));
    std::string z(len, '\0');
    if (compress2(reinterpret_cast<Bytef *>(&z[0]), &len, reinterpret_cast<const Bytef *>(text.data()),
                  uLong(text.size()), 6) != Z_OK) {
        config.failure = "zlib could not make the deflate seed";
        return config;
    }
    z.resize(len);
    add(4, z, 300);
    std::string path = std::string("\x05\x00\x00\x0A\x00", 5) + std::string(4, '\x01');
    for (int i = 0; i < 12; ++i) {
        char rec[9] = {char(i % 5), char(i * 13), 0, char(i), 0, char(i * 7), 1, 0, 0};
        path.append(rec, 9);
    }
    // Hostile paths cost a stroke of thousands of pieces each: fewer of them keep the run short.
    add(5, path, 60);
    return config;
}
