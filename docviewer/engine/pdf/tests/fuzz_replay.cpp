// Replays the PDF fuzz target over files and content made here and deterministic mutations of
// each: no input may crash, hang or leak.
#include "fuzzreplay.h"

#include <cstdint>
#include <string>
#include <vector>

#include "pal_mem.h"

std::string PdfTest_pageBytes(const std::string &content, const std::string &resources, const std::string &extra);
std::string PdfTest_pageBytesWith(const std::string &content, const std::string &resources,
                                  const std::vector<std::string> &extras);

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
    // A composite font: an embedded CMap with usecmap, a predefined one, ToUnicode and widths.
    const std::string cmap = "/CIDInit /ProcSet findresource begin begincmap /CIDSystemInfo << /Registry (Adobe) "
                             "/Ordering (Japan1) /Supplement 2 >> def /90ms-RKSJ-H usecmap "
                             "2 begincidrange <20> <7e> 1 <8140> <817e> 633 endcidrange 1 begincidchar <a1a2a3> "
                             "9 endcidchar endcmap";
    const std::string tu = "begincmap 1 beginbfrange <0001> <0005> <0041> endbfrange endcmap";
    const std::string cid = "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /X /CIDSystemInfo << /Registry (Adobe) "
                            "/Ordering (Japan1) /Supplement 2 >> /W [1 [500 600.5] 10 12 250] /DW 900 "
                            "/CIDToGIDMap 9 0 R >>";
    out.push_back(std::string(1, 1) +
                  PdfTest_pageBytesWith("BT /F2 12 Tf 72 720 Td (A\\201\\101\\241\\242\\243) Tj /F3 9 Tf "
                                        "<00010002000a> Tj ET",
                                        "<< /Font << /F2 << /Type /Font /Subtype /Type0 /BaseFont /X /Encoding 6 0 R "
                                        "/DescendantFonts [8 0 R] >> /F3 << /Type /Font /Subtype /Type0 /BaseFont /Y "
                                        "/Encoding /Identity-H /ToUnicode 7 0 R /DescendantFonts [8 0 R] >> >> >>",
                                        {"<< /Length " + std::to_string(cmap.size()) + " >>\nstream\n" + cmap +
                                             "\nendstream",
                                         "<< /Length " + std::to_string(tu.size()) + " >>\nstream\n" + tu +
                                             "\nendstream",
                                         cid, std::string("<< /Length 8 >>\nstream\n\0\1\0\2\0\3\0\4\nendstream", 41)}));
    out.push_back(std::string(1, 6) + cmap);
    std::string bin("BINCMAP1Korea1\0\0\0\2\2\0\x10\xa1\xa1\0\x20\xa1\xa2\0\1\x81\0\1\x20\x7e\0\0", 36);
    out.push_back(std::string(1, 7) + bin);
    // Fax rows of 17 columns: Group 4 (all white, then the end-of-facsimile-block) and Group 3
    // one-dimensional (an end-of-line code and a white run of 17 each, two allowed damaged).
    out.push_back(std::string(1, 8) + std::string("\x00\x04\x02\x08\xff\x00\x10\x01", 8));
    std::string bits;
    for (int row = 0; row < 8; row++)
        bits += "000000000001" "101011";
    // The fax seed: its four parameter bytes, then the bits packed from the first.
    auto faxSeed = [](std::string head, const std::string &code) {
        for (size_t i = 0; i < code.size(); i += 8) {
            uint8_t b = 0;
            for (size_t k = 0; k < 8; k++)
                b = uint8_t(b << 1 | (i + k < code.size() && code[i + k] == '1'));
            head += char(b);
        }
        return std::string(1, 8) + head;
    };
    out.push_back(faxSeed(std::string("\x01\x09\x02\x08", 4), bits));
    // Group 4 rows in uncompressed mode: a black row, then two pixels and an exit to black.
    const std::string unc = "0000001111" + std::string(17, '1') + "00000010" + "0000001111" + "01" + "00000011" +
                            "00110001000";
    out.push_back(faxSeed(std::string("\x00\x04\x02\x01", 4), unc));
    return out;
}

} // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    config.seeds = seeds();
    config.keepPrefix = 1; /* the target's selector byte */
    config.mutationsPerSeed = 1500;
    config.maxEdits = 6;
    config.rngSeed = 0x13579BDF;
    config.tokens = "0123456789 []<>()/Rendobjstream";
    // One block kept alive holds the engine heap's chunk, which would otherwise go back to the
    // system after every input and come again for the next.
    config.hold = std::shared_ptr<void>(Pal_Mem_malloc(1000), Pal_Mem_free);
    return config;
}
