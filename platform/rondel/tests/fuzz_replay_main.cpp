// Replays the fuzz target over seeds made here and a few hundred fixed-seed mutations of them.
#include "rondelwire.h"

#include <random>
#include <stdint.h>
#include <stdio.h>
#include <string>
#include <vector>

// Drives the fuzz entry point without a fuzzing engine: main passes it each seed unchanged, then
// 400 inputs, each joined from two randomly picked seeds and given one to six random edits. The
// entry point's result is ignored, so a failure shows only as a crash or a hang.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main()
{
    std::vector<std::string> seeds = {
        RondelWriter(RONDEL_SET_PROXY).str("10.0.0.1").u16(9201).u8(0).frame(),
        RondelWriter(RONDEL_SET_LINK_NAMES).str(std::string("wap\0gprs\0\0", 10)).u32(30).frame(),
        RondelWriter(RONDEL_SET_SESSION_HEADERS).str("Accept: */*\r\n").frame(),
        RondelWriter(RONDEL_SET_INT_PARAM).u32(1).i32(2).frame(),
        RondelWriter(RONDEL_CREATE_REQUEST).u32(1).str("http://a/").u8(0x40).str("X: y").str("").u32(0).frame() +
            RondelWriter(RONDEL_POST_BODY).u32(1).str("body").frame() + RondelWriter(RONDEL_SUSPEND).u32(1).frame() +
            RondelWriter(RONDEL_RESUME).u32(1).frame() + RondelWriter(RONDEL_CANCEL).u32(1).frame(),
        RondelWriter(RONDEL_CREATE_REQUEST).u32(2).str("u").u8(0x41).str("").str("").u32(5).frame(),
        RondelWriter(RONDEL_GET_WTLS_CERTS).frame(),
        RondelWriter(RONDEL_SET_PUSH_WHITELIST).str("a").frame(),
        std::string("\xff\xff\xff\xff\x01", 5),
        std::string(),
    };
    size_t runs = 0;
    for (const auto &s : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        ++runs;
    }
    // mt19937's sequence is fixed by the standard, so a build replays the same inputs each run.
    // Adding a seed or another draw changes the inputs that follow.
    std::mt19937 rng(20261214);
    for (int i = 0; i < 400; ++i) {
        std::string s = seeds[rng() % seeds.size()] + seeds[rng() % seeds.size()];
        int edits = 1 + (int)(rng() % 6);
        // Two empty seeds may be joined, and an erase or cut can empty the string; the check then
        // keeps rng() % s.size() from dividing by zero.
        for (int e = 0; e < edits && !s.empty(); ++e) {
            size_t at = rng() % s.size();
            switch (rng() % 4) {
            case 0: s[at] = (char)rng(); break;
            // erase stops at the end: at 3 of 5 bytes, a count of 8 removes 2.
            case 1: s.erase(at, 1 + rng() % 8); break;
            case 2: s.insert(at, 1, (char)rng()); break;
            default: s = s.substr(0, at); break;
            }
        }
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        ++runs;
    }
    printf("rondel frames: %zu inputs replayed\n", runs);
    return 0;
}
