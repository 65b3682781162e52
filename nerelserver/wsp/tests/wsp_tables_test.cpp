// The character-set and language tables as the headers that carry them see them: Accept-Charset,
// Accept-Language, Content-Language and a content type's charset parameter, encoded and read back.
// The rows are sampled at both ends of every run of numbers, where an off-by-one in a written-out
// table shows; the expected octets are built from the numbers here, not from the codec.
#include "wsp_codec.h"
#include "octets.h"

#include "wap_types.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <stdint.h>

#include <string>

namespace {
std::string upper(std::string s)
{
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// Integer-value: a Short-integer up to 127, else a Long-integer (its length, then big-endian octets).
std::string integerValue(uint32_t n)
{
    if (n < 128)
        return std::string(1, (char)(0x80 | n));
    std::string octets;
    for (uint32_t v = n; v; v >>= 8)
        octets.insert(octets.begin(), (char)(v & 0xFF));
    return std::string(1, (char)octets.size()) + octets;
}

// A value standing alone: a Short-integer, or a Long-integer behind its Value-length.
std::string standalone(uint32_t n)
{
    const std::string v = integerValue(n);
    return n < 128 ? v : std::string(1, (char)v.size()) + v;
}

// A general-form value: its one-octet length, then the octets.
std::string general(const std::string &v)
{
    return std::string(1, (char)v.size()) + v;
}

// The header encoder under the 1.2 rows, where Accept-Charset keeps its code 0x01: the version is
// passed where the encoder takes one.
template <typename... A> auto encodeAt(int, A... a) -> decltype(wsp_enc_hdr(a..., "1.2"))
{
    return wsp_enc_hdr(a..., "1.2");
}
template <typename... A> int encodeAt(long, A... a)
{
    return wsp_enc_hdr(a...);
}
int encode(const std::string &text, std::string *block)
{
    return encodeAt(0, text.c_str(), block);
}

std::string decode(const std::string &block)
{
    std::string text;
    EXPECT_EQ(WSP_CODEC_OK, wsp_dec_hdr(reinterpret_cast<const uint8_t *>(block.data()), block.size(), &text))
        << hex(block);
    return text;
}

int encodeContentType(const std::string &text, std::string *octets)
{
    uint8_t area[256];
    dbuff out;
    dbuff_init(&out);
    out.buff_start = area;
    out.buff_length = sizeof area;
    const int rc = wsp_enc_content_type(text.c_str(), &out, "1.4");
    octets->assign(reinterpret_cast<const char *>(area) + out.data_offset, out.data_length);
    return rc;
}

std::string decodeContentType(const std::string &octets)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(octets.data());
    wsp_cursor c{p, p + octets.size()};
    std::string text;
    EXPECT_EQ(WSP_CODEC_OK, wsp_dec_content_type(&c, &text)) << hex(octets);
    EXPECT_EQ(c.end, c.p) << "the whole value is read: " << hex(octets);
    return text;
}

const std::string kUtf8Field = "\x81\xEA"; // Accept-Charset: utf-8, a field that must survive its neighbour
} // namespace

// Every group of numbers at its ends, the runs the registry numbers one by one, and the name that
// appears twice: a name goes as the number of its first row, a number reads back as its row's name.
TEST(WspCharsets, EachGroupTravelsThroughAcceptCharsetAndTheCharsetParameter)
{
    const struct {
        const char *name;
        uint32_t number;  // the number the name is written as
        uint32_t decoded; // a number of the same row that reads back as the name (0: the same)
    } rows[] = {
        {"us-ascii", 3, 0},
        {"iso-8859-1", 4, 1004}, // the registry repeats the name at 1004
        {"iso-8859-10", 13, 0},
        {"shift_jis", 17, 0},
        {"extended_unix_code_fixed_width_for_japanese", 19, 0},
        {"nf_z_62-010_(1973)", 46, 0},
        {"iso_646.irv:1983", 30, 0},
        {"ks_c_5601-1987", 36, 0},
        {"jis_x0212-1990", 98, 0},
        {"iso-2022-cn-ext", 105, 0},
        {"utf-8", 106, 0},
        {"iso-8859-13", 109, 0},
        {"gb18030", 114, 0},
        {"iso-10646-ucs-2", 1000, 0},
        {"iso-unicode-ibm-1261", 1005, 0},
        {"utf-16", 1015, 0},
        {"bocu-1", 1020, 0},
        {"iso-8859-1-windows-3.0-latin-1", 2000, 0},
        {"gb2312", 2025, 0},
        {"big5", 2026, 0},
        {"ibm1026", 2063, 0},
        {"ebcdic-us", 2078, 0},
        {"ibm00924", 2090, 0},
        {"ibm01140", 2091, 0},
        {"ibm01145", 2096, 0},
        {"ibm01149", 2100, 0},
        {"ptcp154", 2103, 0},
        {"windows-1250", 2250, 0},
        {"windows-1251", 2251, 0},
        {"windows-1253", 2253, 0},
        {"windows-1258", 2258, 0},
        {"tis-620", 2259, 0},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = r.name;

        // Accept-Charset alone, in any case, and with a q-value.
        const std::string alone = "\x81" + standalone(r.number);
        for (const std::string &spelling : {name, upper(name)}) {
            std::string block;
            ASSERT_EQ(WSP_CODEC_OK, encode("Accept-Charset: " + spelling + "\r\n", &block));
            EXPECT_EQ(hex(alone), hex(block));
        }
        EXPECT_EQ("accept-charset: " + name + "\r\n", decode(alone));
        std::string block;
        ASSERT_EQ(WSP_CODEC_OK, encode("Accept-Charset: " + name + ";q=0.5\r\n", &block));
        const std::string withQ = "\x81" + general(integerValue(r.number) + "\x33");
        EXPECT_EQ(hex(withQ), hex(block));
        EXPECT_EQ("accept-charset: " + name + ";q=0.50\r\n", decode(withQ));

        // The charset parameter of a content type.
        std::string octets;
        ASSERT_EQ(WSP_CODEC_OK, encodeContentType("text/plain; charset=" + upper(name), &octets));
        const std::string typed = general("\x83\x81" + integerValue(r.number));
        EXPECT_EQ(hex(typed), hex(octets));
        EXPECT_EQ("text/plain;charset=" + name, decodeContentType(typed));

        if (r.decoded) {
            EXPECT_EQ("accept-charset: " + name + "\r\n", decode("\x81" + standalone(r.decoded)));
            EXPECT_EQ("text/plain;charset=" + name, decodeContentType(general("\x83\x81" + integerValue(r.decoded))));
        }
    }
}

// Numbers between the groups, beyond their ends and the one the windows run leaves out: the
// Accept-Charset field is dropped and the block goes on; as a parameter the number stays a number.
// A name without a row goes as its text and comes back as it went.
TEST(WspCharsets, NumbersWithoutARowAreRefusedAndNamesWithoutOneGoAsText)
{
    for (uint32_t n : {0u, 1u, 2u, 107u, 108u, 115u, 999u, 1021u, 1999u, 2104u, 2249u, 2252u, 2260u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ("accept-charset: utf-8\r\n", decode("\x81" + standalone(n) + kUtf8Field));
        EXPECT_EQ("accept-charset: utf-8\r\n", decode("\x81" + general(integerValue(n) + "\x33") + kUtf8Field));
        if (n != 0) { // 0 is the parameter's Any-charset, "*"
            EXPECT_EQ("text/plain;charset=" + std::to_string(n), decodeContentType(general("\x83\x81" + integerValue(n))));
        }
    }

    std::string block;
    ASSERT_EQ(WSP_CODEC_OK, encode("Accept-Charset: windows-1252\r\n", &block));
    EXPECT_EQ(hex(std::string("\x81windows-1252", 13) + std::string(1, '\0')), hex(block));
    EXPECT_EQ("accept-charset: windows-1252\r\n", decode(block));
    std::string octets;
    ASSERT_EQ(WSP_CODEC_OK, encodeContentType("text/plain; charset=windows-1252", &octets));
    EXPECT_EQ("text/plain;charset=windows-1252", decodeContentType(octets));
}

// A language goes by its number whether it is written as its two-letter code or as one of its
// English names, and a number reads back as the first English name, odd spellings and all.
TEST(WspLanguages, CodesAndNamesShareANumberThatReadsBackAsTheEnglishName)
{
    const struct {
        const char *code;
        const char *name;  // what the number reads back as
        const char *other; // a second name for the same number, or null
        uint32_t number;
    } rows[] = {
        {"aa", "afar", nullptr, 0x01},
        {"be", "byelorussian", nullptr, 0x0A},
        {"bn", "bengali", "bangla", 0x0E},
        {"en", "english", nullptr, 0x19},
        {"fi", "finnish", nullptr, 0x1F},
        {"ur", "urdu", nullptr, 0x21},
        {"gd", "scots gealic", nullptr, 0x25},
        {"jw", "javanese", nullptr, 0x37},
        {"lv", "latvian", "lettish", 0x45},
        {"om", "afan", "oromo", 0x55},
        {"po", "polish", nullptr, 0x58},
        {"ps", "pashto", "pushto", 0x59},
        {"pt", "portugese", nullptr, 0x5A},
        {"sv", "sewdish", nullptr, 0x70},
        {"tg", "tajik", nullptr, 0x74},
        {"ug", "uighur", nullptr, 0x7F},
        {"na", "nauru", nullptr, 0x81},
        {"iu", "inuktitu", nullptr, 0x89},
        {"rm", "rhaeto-romance", nullptr, 0x8C},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.code);
        const std::string name = r.name;
        const std::string alone = "\x83" + standalone(r.number);
        const std::string withQ = "\x83" + general(integerValue(r.number) + "\x33");
        for (const char *spelling : {r.code, r.name, r.other}) {
            if (!spelling)
                continue;
            SCOPED_TRACE(spelling);
            std::string block;
            ASSERT_EQ(WSP_CODEC_OK, encode(std::string("Accept-Language: ") + upper(spelling) + "\r\n", &block));
            EXPECT_EQ(hex(alone), hex(block));
            block.clear();
            ASSERT_EQ(WSP_CODEC_OK, encode(std::string("Accept-Language: ") + spelling + ";q=0.5\r\n", &block));
            EXPECT_EQ(hex(withQ), hex(block));
            block.clear();
            ASSERT_EQ(WSP_CODEC_OK, encode(std::string("Content-Language: ") + spelling + "\r\n", &block));
            EXPECT_EQ(hex("\x8C" + integerValue(r.number)), hex(block));
            EXPECT_EQ("content-language: " + name + "\r\n", decode(block));
        }
        EXPECT_EQ("accept-language: " + name + "\r\n", decode(alone));
        EXPECT_EQ("accept-language: " + name + ";q=0.50\r\n", decode(withQ));
        // Content-Language takes the number as an Integer-value: a Long-integer from 128 on.
        EXPECT_EQ("content-language: " + name + "\r\n", decode("\x8C" + integerValue(r.number)));
        if (r.number < 128) {
            const std::string longForm = "\x8C" + std::string(1, '\x01') + std::string(1, (char)r.number);
            EXPECT_EQ("content-language: " + name + "\r\n", decode(longForm));
        }
    }

    // A list of both forms: one field per element, merged back into one line.
    std::string block;
    ASSERT_EQ(WSP_CODEC_OK, encode("Accept-Language: de, Lettish;q=0.5, *\r\n", &block));
    EXPECT_EQ(hex(std::string("\x83\x96\x83\x02\xC5\x33\x83\x80")), hex(block));
    EXPECT_EQ("accept-language: german,latvian;q=0.50,*\r\n", decode(block));
}

// The numbers no row carries: 0x80 (between the two runs), 0x8D on and zero, which only
// Accept-Language takes, as "*". The refused field is dropped and the next one still read.
TEST(WspLanguages, NumbersWithoutARowAreRefused)
{
    const std::string english = "\x83\x99";
    for (uint32_t n : {0x80u, 0x8Du, 0xFFu, 0x100u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ("accept-language: english\r\n", decode("\x83" + standalone(n) + english));
        EXPECT_EQ("accept-language: english\r\n", decode("\x83" + general(integerValue(n) + "\x33") + english));
        EXPECT_EQ("accept-language: english\r\n", decode("\x8C" + integerValue(n) + english));
    }
    EXPECT_EQ("accept-language: english\r\n", decode(std::string("\x8C\x80", 2) + english));
    EXPECT_EQ("accept-language: *\r\n", decode(std::string("\x83\x80", 2)));

    // A language without a row goes as its text.
    std::string block;
    ASSERT_EQ(WSP_CODEC_OK, encode("Accept-Language: en-gb\r\n", &block));
    EXPECT_EQ(hex(std::string("\x83" "en-gb", 6) + std::string(1, '\0')), hex(block));
    EXPECT_EQ("accept-language: en-gb\r\n", decode(block));
}
