// Replays the PDF fuzz target over files and content made here and deterministic mutations of
// each: no input may crash, hang or leak.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pal_mem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
std::string PdfTest_pageBytes(const std::string &content, const std::string &resources, const std::string &extra);

namespace {

std::vector<std::string> seeds()
{
    const std::string res = "<< /Font << /F1 5 0 R >> /XObject << /X 6 0 R >> >>";
    const std::string form = "<< /Type /XObject /Subtype /Form /BBox [0 0 9 9] /Length 14 >>\nstream\n0 0 5 5 re f /X Do\nendstream";
    std::vector<std::string> out;
    out.push_back(std::string(1, 0) + "<< /A [1 2 0 R (s\\)t\\101) <414> /N#20x] /B << /C true >> >> stream\r\n");
    out.push_back(std::string(1, 1) + PdfTest_pageBytes("BT /F1 12 Tf 72 720 Td [(A) -50 (B)] TJ ET /X Do", res, form));
    out.push_back(std::string(1, 2) + "q 1 0 0 1 5 5 cm 0 0 10 10 re W n 1 0 0 rg 0 0 m 5 5 l 9 0 l h B Q "
                                      "BT /F1 9 Tf 2 Tr 1 Tc 90 Tz 3 Ts (x) ' 1 2 (y) \" ET "
                                      "0.5 g /DeviceCMYK cs 1 0 0 0 sc BI /W 2 /H 1 /BPC 8 /CS /G ID ab EI");
    // A compact font program of one drawn glyph ("space" in the ISOAdobe charset).
    const std::string glyph = std::string("\x8b", 1) + "\xef\x8b\x15\xbd\x8b\x05\x8b\xbd\x05\x0e";
    std::string cff("\x01\x00\x04\x01" "\x00\x01\x01\x01\x02" "A", 10);
    const size_t topAt = cff.size();
    cff += std::string("\x00\x01\x01\x01\x0e", 5);           // Top DICT INDEX, one DICT of 13 bytes
    const size_t charStringsAt = topAt + 5 + 13 + 4;              // after String and Global Subr INDEXes
    const size_t privateAt = charStringsAt + 3 + 3 + 1 + glyph.size();
    auto int32 = [](size_t v) {
        return std::string{char(29), char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    cff += int32(charStringsAt) + "\x11" + std::string("\x8b", 1) + int32(privateAt).substr(0, 5) + "\x12";
    cff += std::string("\x00\x00\x00\x00", 4);                  // String and Global Subr INDEXes
    cff += std::string("\x00\x02\x01\x01\x02", 5) + char(2 + glyph.size()) + "\x0e" + glyph;
    out.push_back(std::string(1, 3) + cff);
    // A Type 1 program of one glyph: its charstring encrypted with four leading bytes.
    std::string plain = std::string(4, '\0') + std::string("\x8b\xf7\x8c\x0d\x8b\x8b\x15\xbd\x8b\x05\x09\x0e", 12);
    std::string cs;
    uint16_t key = 4330;
    for (unsigned char c : plain) {
        const uint8_t e = uint8_t(c ^ (key >> 8));
        key = uint16_t((e + key) * 52845u + 22719u);
        cs += char(e);
    }
    out.push_back(std::string(1, 4) + "%!FontType1\n/FontName /Seed def /FontMatrix [0.001 0 0 0.001 0 0] def\n"
                                      "/Encoding 256 array dup 65 /A put readonly def\n/Subrs 1 array dup 0 1 RD \x0b NP\n"
                                      "/CharStrings 1 begin /A " + std::to_string(cs.size()) + " RD " + cs + " ND end\n");
    out.push_back(std::string(1, 5) + "begincmap 1 beginbfchar <41> <0058> endbfchar "
                                      "1 beginbfrange <0061> <0063> [<0391>] endbfrange endcmap");
    return out;
}

} // namespace

TEST(PdfFuzzReplay, ReadersSurviveMutations)
{
    void *keep = Pal_Mem_malloc(1000);
    uint32_t rng = 0x13579BDF;
    auto next = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    for (const std::string &seed : seeds()) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(seed.data()), seed.size());
        for (int m = 0; m < 1500; m++) {
            std::string v = seed;
            const int edits = 1 + int(next() % 6);
            for (int e = 0; e < edits && v.size() > 1; e++) {
                const size_t at = 1 + next() % (v.size() - 1);
                switch (next() % 3) {
                case 0: v[at] = char(next()); break;
                case 1: v.erase(at, 1); break;
                default: v.insert(at, 1, "0123456789 []<>()/Rendobjstream"[next() % 31]); break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(v.data()), v.size());
        }
    }
    Pal_Mem_free(keep);
    SUCCEED();
}
