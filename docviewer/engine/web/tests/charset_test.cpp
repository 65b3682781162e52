/*
 * Checks the conversions between byte encodings and UTF-16, the guessing of an encoding, character
 * references and colour values. Most tests walk a table of cases, while the large character sets
 * are compared with glibc's iconv instead of written-out tables. The helpers decode and encode
 * convert whole texts and free the engine's buffer; run calls a single block converter and keeps
 * its result code, consumed bytes and units. Numeric ids select the encodings throughout, and a
 * result of 0 means success. The tests do not depend on one another.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "charref.h"
#include "charset.h"
#include "charset_detect.h"
#include "colour.h"
#include "pal_mem.h"
#include "ustring.h"
#include "web_peer.h"
#include <algorithm>

// Keeps zero bytes inside a literal, which a plain const char * conversion would stop at. The
// array size counts the closing NUL, hence the minus one: "<\0h\0" occupies 5 bytes and gives a
// string of 4.
#define BYTES(literal) std::string(literal, sizeof(literal) - 1)

namespace {

// One character of a code page through glibc's iconv: its UTF-16 units, or empty when iconv has
// none for the bytes.
struct Iconv {
    // Holds (iconv_t)-1 when iconv does not know the page. The destructor tests for that value,
    // and the tests assert on it before they decode.
    iconv_t cd;
    explicit Iconv(const char *from) : cd(iconv_open("UTF-16LE", from)) {}
    ~Iconv()
    {
        if (cd != (iconv_t)-1)
            iconv_close(cd);
    }
    // Expects the bytes of one character. Bytes that iconv rejects, or that end within a
    // character, come back as an empty string, which callers treat as "no mapping".
    std::u16string decode(const std::string &bytes)
    {
        // Puts the descriptor back into its initial state, so a failed or unfinished character
        // from the previous call cannot affect this one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // 64 bytes hold 32 UTF-16 units, ample for one character plus anything flushed after it.
        char out[64];
        char *in = const_cast<char *>(bytes.data());
        size_t inLeft = bytes.size(), outLeft = sizeof out;
        char *o = out;
        // iconv returns -1 for invalid or incomplete input, and leftover bytes mean the same here:
        // no complete character was read.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) == (size_t)-1 || inLeft)
            return {};
        // Hebrew and Vietnamese pages hold a base letter back for a combining mark: flush it.
        iconv(cd, nullptr, nullptr, &o, &outLeft);
        // iconv moved o past the bytes it wrote, so the difference is a byte count and half of it
        // the number of units.
        std::u16string r((o - out) / 2, 0);
        // Copies the little-endian output as it lies in memory, which gives correct units on a
        // little-endian host.
        memcpy(&r[0], out, r.size() * 2);
        return r;
    }
};

// Decodes a whole text and expects success. The result is read up to its terminating NUL, so a
// zero character would cut it short; tests that need byte 0 use run instead. The length passed is
// in bytes, which does not suit id 2, where the engine counts units.
std::u16string decode(const std::string &bytes, int id)
{
    char16_t *out = nullptr;
    int rc = Charset_toUtf16((const uint8_t *)bytes.data(), bytes.size(), &out, id, nullptr);
    EXPECT_EQ(rc, 0);
    // The pointer may still be null after a failure or for an empty text; both are reported as an
    // empty string.
    std::u16string r = out ? out : u"";
    Pal_Mem_free(out);
    return r;
}

// The counterpart of decode. The text goes in with its length, but the bytes come back as a C
// string, so a U+0000 in the text would end the result early.
std::string encode(const std::u16string &text, int id)
{
    char *out = nullptr;
    int rc = Charset_fromUtf16N(text.data(), text.size(), &out, id, nullptr);
    EXPECT_EQ(rc, 0);
    std::string r = out ? out : "";
    Pal_Mem_free(out);
    return r;
}

// A block decode with the given room, reporting result, consumed bytes and units.
struct Block {
    // The cases below show the codes: 0 when the input was used up, 1025 when it ends inside a
    // character, 1026 when the output has no room left.
    int rc;
    size_t consumed;
    std::u16string units;
};

// Each run starts from a zeroed state, so nothing carries over between blocks. Room is given in
// units but passed to the converter in bytes, and the produced byte count is halved again for the
// string.
Block run(Charset_Converter fn, const std::string &in, size_t roomUnits = 64)
{
    // The extra unit is not announced to the converter; it keeps the vector from being empty when
    // the room is 0.
    std::vector<char16_t> out(roomUnits + 1);
    size_t consumed = 0, produced = 0;
    Charset_State st = {0, 0};
    int rc = fn((const uint8_t *)in.data(), in.size(), (uint8_t *)out.data(), roomUnits * 2, &consumed, &produced,
                &st, nullptr);
    return {rc, consumed, std::u16string(out.data(), produced / 2)};
}

} // namespace

// Names match without regard to case, but a trailing blank makes "UTF-8 " unknown. Several labels
// can share an id: "gb2312" gives 35, whose canonical name is GBK.
TEST(CharsetNames, LookupsAndCanonicalNames)
{
    struct Case {
        const char *name;
        int rc, id;
    } cases[] = {
        {"windows-1252", 0, 10}, {"WINDOWS-1252", 0, 10}, {"Windows-1252", 0, 10}, {"ISO-8859-8-I", 0, 21},
        {"gb2312", 0, 35},       {"big5", 0, 34},         {"utf-8", 0, 1},         {"latin1", 1024, -1},
        {"UTF-8 ", 1024, -1},
    };
    for (const Case &c : cases) {
        // Preset before each lookup, so that an unknown name must leave or set -1 and a result
        // from the previous case cannot pass for a new one.
        int id = -1;
        EXPECT_EQ(Charset_idFromNameA(c.name, &id), c.rc) << c.name;
        EXPECT_EQ(id, c.id) << c.name;
        std::u16string wide = widen(c.name);
        id = -1;
        EXPECT_EQ(Charset_idFromName(wide.c_str(), &id), c.rc);
    }
    EXPECT_STREQ(Charset_name(35), "GBK");
    // The canonical name need not be the label looked up: "ISO-8859-8-I" gives id 21, which is
    // called ISO-8859-8. An id without a name, such as 27, gives "unknown".
    EXPECT_STREQ(Charset_name(21), "ISO-8859-8");
    EXPECT_STREQ(Charset_name(27), "unknown");
    EXPECT_EQ(utf8(Charset_platformName(34)), "Big5");
    EXPECT_EQ(utf8(Charset_platformName(9)), "WINDOWS-1252");
    // The arguments are the source and target ids. Equal ids give the byte copier, and a pair
    // without a block converter gives null, as from UTF-16 to Big5, although encode can write Big5
    // through Charset_fromUtf16N.
    EXPECT_EQ(Charset_findConverter(34, 2, nullptr, nullptr), Charset_decodeBig5);
    EXPECT_EQ(Charset_findConverter(5, 5, nullptr, nullptr), Charset_copyBytes);
    EXPECT_EQ(Charset_findConverter(2, 34, nullptr, nullptr), nullptr);
    // A state with a shift in progress. It survives when the converter found is the one passed as
    // current, and is cleared when there was no current one.
    Charset_State st = {2, 1};
    Charset_findConverter(1, 2, &st, Charset_decodeUtf8);
    EXPECT_EQ(st.shift, 2) << "the current converter keeps its state";
    Charset_findConverter(1, 2, &st, nullptr);
    EXPECT_EQ(st.shift, 0);
}

// Every byte of every single-byte code page against glibc's iconv.
TEST(SingleByteSets, EveryByteAgreesWithIconv)
{
    struct Page {
        int id;
        const char *iconvName;
        // A byte listed here is counted but not compared. All the lists are empty, so each of the
        // 256 bytes of each page is checked.
        std::vector<int> deviations; // bytes where the engine's table knowingly differs
    } pages[] = {
        {7, "CP874", {}},       {8, "CP1250", {}},      {9, "CP1251", {}},      {10, "CP1252", {}},
        {11, "CP1253", {}},     {12, "CP1254", {}},     {13, "CP1255", {}},     {14, "CP1256", {}},
        {15, "CP1257", {}},     {16, "CP1258", {}},     {17, "ISO-8859-2", {}}, {18, "ISO-8859-5", {}},
        {19, "ISO-8859-6", {}}, {20, "ISO-8859-7", {}}, {21, "ISO-8859-8", {}}, {22, "ISO-8859-9", {}},
        {23, "ISO-8859-11", {}}, {24, "KOI8-R", {}},
    };
    for (const Page &p : pages) {
        Iconv ic(p.iconvName);
        ASSERT_NE(ic.cd, (iconv_t)-1) << p.iconvName;
        // All 256 byte values go through in one block, byte 0 included, which is why run is used
        // here and not decode.
        std::string all;
        for (int b = 0; b < 256; b++)
            all += (char)b;
        std::u16string ours = run(Charset_findConverter(p.id, 2, nullptr, nullptr), all, 256).units;
        // The comparison below indexes ours by byte value, so each byte must have produced exactly
        // one unit.
        ASSERT_EQ(ours.size(), 256u);
        int differences = 0;
        for (int b = 0; b < 256; b++) {
            std::u16string ref = ic.decode(std::string(1, (char)b));
            // Bytes that iconv leaves undefined, such as 0x81 in CP1252, must come out of the
            // engine as U+FFFD.
            char16_t expect = ref.size() == 1 ? ref[0] : 0xFFFD;
            bool known = std::find(p.deviations.begin(), p.deviations.end(), b) != p.deviations.end();
            if (known) {
                differences++;
                continue;
            }
            EXPECT_EQ((int)ours[b], (int)expect) << p.iconvName << " byte " << b;
        }
        EXPECT_EQ(differences, (int)p.deviations.size());
    }
    // The ISO-2022 stand-ins map a high byte b to U+FF00 + b.
    EXPECT_EQ((int)decode("\xA1", 25)[0], 0xFFA1);
    EXPECT_EQ((int)decode("\xFE", 26)[0], 0xFFFE);
}

TEST(SingleByteSets, FontEncodingsAndOddIds)
{
    // In a symbol font a byte selects a glyph, so 0x41, the letter A, becomes capital alpha,
    // U+0391. Positions without a glyph, here 0x7F, 0x80 and 0xFF, give U+FFFD, while the newline
    // passes through.
    std::u16string sym = decode(std::string("\x41\x61\x4A\x6A\x22\x24\x2D\x40\xA5\xF2\xF0\x7F\x80\xFF\x0A", 15), 27);
    EXPECT_EQ(sym, (std::u16string{0x391, 0x3B1, 0x3D1, 0x3D5, 0x2200, 0x2203, 0x2212, 0x2245, 0x221E, 0x222B,
                                    0x20AC, 0xFFFD, 0xFFFD, 0xFFFD, 0x0A}));
    std::u16string wd = decode("\x20\x21\x22\x28\x4A\x80\x81\x8A\x8C\x9F\xA0\xEF\xF2\xFB\xFC\xFD\xFE\xFF", 28);
    EXPECT_EQ(wd, (std::u16string{0x20, 0x270E, 0x2702, 0x260E, 0x263A, 0x24EA, 0x2460, 0x2469, 0x2776, 0x25CF,
                                   0xA0, 0x21E6, 0x21E9, 0x2717, 0x2713, 0x2612, 0x2611, 0xFFFD}));
    // The bullets word processors write: Symbol's dot, Wingdings' squares, lozenges, diamonds,
    // arrow and tick each have a character.
    EXPECT_EQ(decode("\xB7", 27), u"\u2022");
    EXPECT_EQ(decode("\xA7\x6E\x73\x74\x75\x76\x77\xD8\xFC\x6C", 28),
              (std::u16string{0x25AA, 0x25A0, 0x2B27, 0x29EB, 0x25C6, 0x2756, 0x2B25, 0x27A2, 0x2713, 0x25CF}));
    // Under id 6 a byte above 0x7F has no character and is replaced, with the text around it kept.
    EXPECT_EQ(decode("a\xE9z", 6), (std::u16string{'a', 0xFFFD, 'z'}));
    // The helper also expects result 0, so for these two ids an empty text is not an error.
    EXPECT_EQ(decode("abc", 5), u"");
    EXPECT_EQ(decode("abc", 3), u"");
    char16_t *out = nullptr;
    // An unknown id fails with 1024 and leaves the output pointer untouched, so there is nothing
    // to free.
    EXPECT_EQ(Charset_toUtf16((const uint8_t *)"a", 1, &out, 36, nullptr), 1024);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Charset_cstrToUtf16(nullptr, &out, 0, nullptr), 0);
    EXPECT_EQ(utf8Free(out), "");
    // The engine's own UTF-16 counts units, read little-endian.
    ASSERT_EQ(Charset_toUtf16((const uint8_t *)"A\0\xAC\x20", 2, &out, 2, nullptr), 0);
    EXPECT_EQ(u16(out), (std::u16string{'A', 0x20AC}));
    Pal_Mem_free(out);
}

// An unfinished sequence at the end is not consumed, so a caller can supply it again with the next
// block: "ab" plus two bytes of a three-byte character consumes 2. A malformed sequence gives one
// U+FFFD, and a byte that is no continuation is decoded by itself, as the bracket in C3 28 shows.
// Surrogates, overlong forms and values above U+10FFFF are replaced as whole sequences.
TEST(Unicode, Utf8BlockDecoding)
{
    struct Case {
        std::string in;
        int rc;
        size_t consumed;
        std::u16string out;
    } cases[] = {
        {"\xE4\xB8", 1025, 0, u""},
        {"ab\xE4\xB8", 1025, 2, u"ab"},
        {"\xC3\x28", 0, 2, u"\xFFFD("},
        {"\xF0\x9F\x98\x80", 0, 4, u"\U0001F600"},
        {"\xED\xA0\x80", 0, 3, u"\xFFFD"},
        {"\xC0\x80", 0, 2, u"\xFFFD"},
        {"\x80x", 0, 2, u"\xFFFDx"},
        {"\xFE\xFF", 0, 2, u"\xFFFD\xFFFD"},
        {"\xF8\x88\x80\x80\x80", 0, 5, u"\xFFFD"},
        {"\xF4\x90\x80\x80", 0, 4, u"\xFFFD"},
        {"\xC3\xA9t\xC3\xA9", 0, 5, u"\u00e9t\u00e9"},
    };
    for (const Case &c : cases) {
        Block b = run(Charset_decodeUtf8, c.in);
        EXPECT_EQ(b.rc, c.rc) << c.in;
        EXPECT_EQ(b.consumed, c.consumed) << c.in;
        EXPECT_EQ(b.units, c.out) << c.in;
    }
    // The character needs two units and there is room for one. Nothing is consumed or written, so
    // a surrogate pair is not split between blocks.
    Block full = run(Charset_decodeUtf8, "\xF0\x9F\x98\x80", 1);
    EXPECT_EQ(full.rc, 1026);
    EXPECT_EQ(full.consumed, 0u);
    Block two = run(Charset_decodeUtf8, "abc", 2);
    EXPECT_EQ(two.rc, 1026);
    EXPECT_EQ(two.units, u"ab");
}

TEST(Unicode, Utf16BlockDecodingAndEncoders)
{
    // A leading byte order mark is dropped. The literal is in two pieces because an A directly
    // after \xFE would be read as another hexadecimal digit.
    EXPECT_EQ(run(Charset_decodeUtf16LE, std::string("\xFF\xFE" "A\0", 4)).units, u"A");
    EXPECT_EQ(run(Charset_decodeUtf16BE, std::string("\0A\xD8\x3D\xDE\x00", 6)).units, u"A\U0001F600");
    // The block ends after a high surrogate, so only the A before it counts as consumed: 2 of 4
    // bytes.
    Block cut = run(Charset_decodeUtf16BE, std::string("\0A\xD8\x3D", 4));
    EXPECT_EQ(cut.rc, 1025);
    EXPECT_EQ(cut.consumed, 2u);
    EXPECT_EQ(run(Charset_decodeUtf16BE, std::string("\xD8\x3D\0A", 4)).units, u"\xFFFD");
    // A low surrogate by itself is replaced, and the odd third byte, half a unit, stays
    // unconsumed.
    EXPECT_EQ(run(Charset_decodeUtf16LE, std::string("\x00\xDC" "B", 3)).units, u"\xFFFD");
    EXPECT_EQ(run(Charset_decodeUtf16LE, std::string("\x00\xDC" "B", 3)).consumed, 2u);

    // Id 0 writes one byte for characters up to U+00FF and a question mark for any above.
    EXPECT_EQ(encode(u"\u00ff\u0100", 0), "\xFF?");
    EXPECT_EQ(encode(u"a\u00e9\u20ac\U0001F600", 1), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(encode(u"x\xDC00y", 1), "x\xEF\xBF\xBDy") << "a lone surrogate is written as U+FFFD";
    EXPECT_EQ(encode(u"abc", 10), "") << "ids without an encoder give an empty text";
    char *out = nullptr;
    // A null text gives 8 and an id that does not exist gives 1024, so the two errors can be told
    // apart.
    EXPECT_EQ(Charset_fromUtf16(nullptr, &out, 1, nullptr), 8);
    EXPECT_EQ(Charset_fromUtf16(u"x", &out, 40, nullptr), 1024);
    ASSERT_EQ(Charset_convertC("caf\xE9", 0, &out, 1, nullptr), 0);
    EXPECT_STREQ(out, "caf\xC3\xA9");
    Pal_Mem_free(out);
    uint8_t room[3];
    size_t used, made;
    // Three of the four bytes fit: the copier fills the room and reports 1026 rather than refusing
    // the block.
    EXPECT_EQ(Charset_copyBytes((const uint8_t *)"abcd", 4, room, 3, &used, &made, nullptr, nullptr), 1026);
    EXPECT_EQ(made, 3u);
    EXPECT_EQ(Charset_copyBytes((const uint8_t *)"ab", 2, room, 3, &used, &made, nullptr, nullptr), 0);
}

// The double-byte sets against glibc's iconv over every two-byte code, and back again.
TEST(MultiByteSets, Big5AndGbkAgreeWithIconv)
{
    struct Set {
        int id;
        const char *iconvName;
    } sets[] = {{34, "CP950"}, {35, "GB18030"}};
    for (const Set &s : sets) {
        Iconv ic(s.iconvName);
        ASSERT_NE(ic.cd, (iconv_t)-1);
        size_t differences = 0, checked = 0;
        std::string all;
        std::vector<int> codes;
        // 126 lead bytes times 190 trail bytes, 0x7F being left out, make 23940 codes. They are
        // decoded as one text.
        for (int lead = 0x81; lead <= 0xFE; lead++)
            for (int trail = 0x40; trail <= 0xFE; trail++) {
                if (trail == 0x7F)
                    continue;
                all += (char)lead;
                all += (char)trail;
                codes.push_back(lead << 8 | trail);
            }
        std::u16string ours = decode(all, s.id);
        // Each code, undefined ones included, must give one unit, or index i would no longer point
        // to the same code in ours and codes.
        ASSERT_EQ(ours.size(), codes.size());
        std::u16string roundTrip;
        for (size_t i = 0; i < codes.size(); i++) {
            std::string bytes = {(char)(codes[i] >> 8), (char)codes[i]};
            std::u16string ref = ic.decode(bytes);
            // Skipped: codes iconv lacks, and codes one side maps into the private-use area, which
            // the editions of the standards moved (glibc follows GB18030-2022; the phone's table
            // is the earlier mapping) or filled differently (the Big5 C6A1-C8FE block); and the
            // phone's own second full-width blank.
            auto pua = [](char16_t c) { return c >= 0xE000 && c < 0xF900; };
            if (ref.size() != 1 || pua(ref[0]) || pua(ours[i]) || (s.id == 35 && codes[i] == 0xA3A0))
                continue;
            checked++;
            if (ours[i] != ref[0]) {
                differences++;
                ADD_FAILURE_AT(__FILE__, __LINE__) << s.iconvName << " " << std::hex << codes[i] << " ours "
                                                  << (int)ours[i] << " iconv " << (int)ref[0];
                if (differences > 10)
                    break;
            }
        }
        // A lower bound on the real comparisons, so the test cannot pass because the conditions
        // above skipped nearly everything.
        EXPECT_GT(checked, 13000u);
        // Every decoded character encodes back to bytes that decode to it again.
        std::u16string chars;
        // U+FFFD marks undefined codes and has no code to go back to. Characters are compared
        // rather than bytes because two codes can share one: in GBK both A1A1 and A3A0 decode to
        // U+3000, which encodes only as A3A0.
        for (char16_t c : ours)
            if (c != 0xFFFD)
                chars += c;
        std::string again = encode(chars, s.id);
        EXPECT_EQ(decode(again, s.id), chars) << s.iconvName;
    }
}

TEST(MultiByteSets, SpecialCodesAndFourByteSequences)
{
    EXPECT_EQ(decode("\xA4\x40", 34), u"\u4e00");
    EXPECT_EQ(decode("\xD2\xBB", 35), u"\u4e00");
    EXPECT_EQ(decode("\xA2\xE3", 35), u"\u20ac");
    EXPECT_EQ(decode("\xA1\xA1\xA3\xA0", 35), u"\u3000\u3000");
    EXPECT_EQ(encode(u"\u3000", 35), "\xA3\xA0");
    // Four-byte codes start at 81 30 81 30 for U+0080, and those beyond the BMP at 90 30 81 30 for
    // U+10000.
    EXPECT_EQ(decode("\x81\x30\x81\x30", 35), u"\u0080");
    EXPECT_EQ(decode("\x90\x30\x81\x30", 35), u"\U00010000");
    EXPECT_EQ(encode(u"\U00010000", 35), "\x90\x30\x81\x30");
    EXPECT_EQ(encode(u"\u0080", 35), "\x81\x30\x81\x30");
    EXPECT_EQ(encode(u"\u4e00", 35), "\xD2\xBB");
    EXPECT_EQ(encode(u"\u4e00", 34), "\xA4\x40");
    EXPECT_EQ(encode(u"\u0e01", 34), "?");
    // Three bytes of a four-byte code are held back together, so only the a is consumed. A lone
    // lead byte, below, is treated the same way.
    Block cut = run(Charset_decodeGbk, "a\x81\x30\x81");
    EXPECT_EQ(cut.rc, 1025);
    EXPECT_EQ(cut.consumed, 1u);
    Block lead = run(Charset_decodeGbk, "ab\xD2");
    EXPECT_EQ(lead.rc, 1025);
    EXPECT_EQ(lead.consumed, 2u);
    // Neither byte can lead a code, so each is replaced by itself. In the next two lines a valid
    // lead has a bad follower, and the whole sequence gives one U+FFFD.
    EXPECT_EQ(decode("\x80\xFF", 35), u"\xFFFD\xFFFD");
    EXPECT_EQ(decode("\x81\x20", 35), u"\xFFFD");
    EXPECT_EQ(decode("\x81\x30\x20\x30", 35), u"\xFFFD");

    // Every BMP character GB18030 writes in four bytes, and a sample beyond, match iconv.
    Iconv ic("GB18030");
    std::u16string bmp;
    for (uint32_t cp = 0x80; cp < 0x10000; cp++)
        if (cp < 0xD800 || cp >= 0xE000)
            bmp += (char16_t)cp;
    std::string encoded = encode(bmp, 35);
    std::u16string back = decode(encoded, 35);
    size_t fourByte = 0;
    // Walks the characters and their bytes together. A lead byte followed by a digit starts a
    // four-byte code, because two-byte codes have trail bytes from 0x40 up; D2 BB is therefore two
    // bytes and 81 30 81 30 four.
    for (size_t i = 0, at = 0; i < bmp.size(); i++) {
        unsigned char b1 = encoded[at];
        size_t n = (b1 >= 0x81 && at + 1 < encoded.size() && encoded[at + 1] >= '0' && encoded[at + 1] <= '9') ? 4
                   : b1 >= 0x81                                                                                ? 2
                                                                                                               : 1;
        if (encoded[at] == '?')
            n = 1;
        if (n == 4) {
            // GB18030-2022 (glibc) swapped a few characters with private-use code points and
            // dropped some four-byte forms; the rest must agree.
            std::u16string ref = ic.decode(encoded.substr(at, 4));
            if (ref.size() == 1 && ref[0] == bmp[i])
                fourByte++;
            else
                EXPECT_TRUE(ref.empty() || (ref[0] >= 0xE000 && ref[0] < 0xF900) || (bmp[i] >= 0xE000 && bmp[i] < 0xF900))
                    << std::hex << (int)bmp[i];
        }
        at += n;
    }
    EXPECT_GT(fourByte, 39000u);
    EXPECT_EQ(back.size(), bmp.size());
}

TEST(MultiByteSets, JapaneseLayoutsWithoutTables)
{
    EXPECT_EQ(Charset_hasTable(31, nullptr), 0);
    EXPECT_EQ(Charset_hasTable(34, nullptr), 1);
    EXPECT_EQ(Charset_hasTable(10, nullptr), 1);
    // Half-width katakana need no table: the byte plus 0xFEC0 is the character, so 0xB1 gives
    // U+FF71. A double-byte character does need one, and the conversion below fails with 1024.
    EXPECT_EQ(decode("a\xB1\xDF", 31), u"a\uff71\uff9f");
    char16_t *out = nullptr;
    EXPECT_EQ(Charset_toUtf16((const uint8_t *)"a\x88\x9F", 3, &out, 31, nullptr), 1024);
    EXPECT_EQ(decode("\x8E\xB1\x8F\xA1\xA1x", 33), u"\uff71\xFFFDx");
    // The escape switches to the Japanese Roman set, where the backslash position is the yen sign.
    // The newline switches back to ASCII, so the second backslash stays one.
    EXPECT_EQ(decode("a\x1B(J\\\n\\", 32), u"a\u00a5\n\\");
    EXPECT_EQ(encode(u"a\uff71", 33), "a\x8E\xB1");
    EXPECT_EQ(encode(u"\uff71", 31), "\xB1");
    std::vector<char16_t> dst(8);
    size_t used, made;
    Charset_State st = {0, 0};
    // The block ends inside an escape sequence, which counts as unfinished input just like a cut
    // character.
    EXPECT_EQ(Charset_decodeMultiByte((const uint8_t *)"\x1B(", 2, (uint8_t *)dst.data(), 16, &used, &made, 32, &st,
                                      Charset_converterSet(nullptr)),
              1025);
    // An engine's own converter set can be made and dropped; conversions without one use the
    // built-in tables.
    struct Engine_Context *fake = reinterpret_cast<struct Engine_Context *>(0x1000);
    // The address belongs to no object, so these calls can use it only as a key and must not read
    // through it.
    EXPECT_EQ(Charset_createConverters(fake), 0);
    EXPECT_EQ(Charset_hasTable(35, fake), 1);
    Charset_destroyConverters(fake);
}

// ---- Detection ----

TEST(CharsetDetection, FamiliesOfUnlabelledText)
{
    // Text without a telling sign keeps the default id. Valid UTF-8 wins over the double-byte
    // sets, although C3 A9 is also a possible Big5 pair; B0 A1 fits both Big5 and GBK and gives
    // Big5, while the lead 0x81 fits only GBK. Zero bytes point to UTF-16 only along with markup,
    // so "abc" in UTF-16 keeps its default.
    struct Case {
        std::string bytes;
        int defaultId, expected;
    } cases[] = {
        {"", 35, 35},
        {"plain ascii text\r\n", 35, 35},
        {"caf\xC3\xA9 au lait", 0, 1},
        {"caf\xE9s", 0, 34},
        {"x\xB0\xA1y", 0, 34},
        {"x\x81\x40y", 0, 35},
        {"\xD2\xBB\x81\x30\x81\x30", 0, 35},
        {"\x93quoted\x94 \x0C", 10, 10},
        {"form\x0C" "feed", 0, 0},
        {BYTES("\xFF\xFE<\0h\0"), 0, 4},
        {BYTES("<\0h\0t\0m\0l\0>\0"), 0, 4},
        {BYTES("\0 \0<\0!\0D\0O\0C\0T\0Y\0P\0E\0 "), 0, 3},
        {BYTES("a\0b\0c\0"), 7, 7},
        {"\xA3 price \xA9", 1, 1},
    };
    for (const Case &c : cases) {
        // A detector gathers evidence over all its feeds, so each case needs a new one.
        CharsetDetector *d = nullptr;
        ASSERT_EQ(CharsetDetector_create(nullptr, &d), 0);
        CharsetDetector_feed(d, (const uint8_t *)c.bytes.data(), c.bytes.size());
        EXPECT_EQ(CharsetDetector_decide(d, c.defaultId), c.expected) << testing::PrintToString(c.bytes);
        CharsetDetector_destroy(d);
    }
    // A sequence split across two feeds is still one sequence.
    CharsetDetector *d = nullptr;
    CharsetDetector_create(nullptr, &d);
    CharsetDetector_feed(d, (const uint8_t *)"ab\xC3", 3);
    CharsetDetector_feed(d, (const uint8_t *)"\xA9", 1);
    EXPECT_EQ(CharsetDetector_decide(d, 0), 1);
    CharsetDetector_destroy(d);
    // Destroying a null detector is allowed.
    CharsetDetector_destroy(nullptr);
}

// ---- Character references ----

TEST(CharacterReferences, DecodeInPlace)
{
    // The semicolon may be missing before a blank, another ampersand or, for numbers, the end, but
    // not before a letter: "&ampx" stays as it is. Names are case-sensitive. Numbers 128 to 159
    // are read as Windows-1252, so 150 becomes U+2013 and the unassigned 129 becomes U+FFFD.
    struct Case {
        const char16_t *in;
        const char16_t *out;
    } cases[] = {
        {u"a&amp;b", u"a&b"},
        {u"a&amp b", u"a& b"},
        {u"&ampx", u"&ampx"},
        {u"&notin;", u"\u2209"},
        {u"&notin", u"&notin"},
        {u"&not x", u"\u00ac x"},
        {u"&#150;", u"\u2013"},
        {u"&#x41;", u"A"},
        {u"x&#65", u"xA"},
        {u"&#65x", u"&#65x"},
        {u"&#;", u"&#;"},
        {u"&#0;", u"&#0;"},
        {u"&#99999999999;", u"?"},
        {u"&AMP;", u"&AMP;"},
        {u"&#x1F600;", u"\U0001F600"},
        {u"&#128512;", u"\U0001F600"},
        {u"&#xD800;", u"\xFFFD"},
        {u"&#x110000;", u"\xFFFD"},
        {u"&#x10041;", u"\U00010041"},
        {u"&lt;&gt;&quot;", u"<>\""},
        {u"&&amp;&", u"&&&"},
        {u"&eacute&eacute;", u"\u00e9\u00e9"},
        {u"&#129;", u"\xFFFD"},
    };
    for (const Case &c : cases) {
        // Decoding overwrites its input, so each case works on a copy. The new length arrives in n
        // and the units after it are leftovers, hence the substr below.
        std::u16string buf = c.in;
        size_t n = 0;
        CharRef_decode(&buf[0], buf.size(), &n);
        EXPECT_EQ(buf.substr(0, n), std::u16string(c.out)) << utf8(c.in);
    }
    EXPECT_EQ(CharRef_entityCount, 252u);
    char16_t unit = 128;
    // The call returns the 128 it was given and writes the mapped character, U+20AC, through the
    // pointer.
    EXPECT_EQ(CharRef_fixC1(&unit), 128);
    EXPECT_EQ(unit, 0x20AC);
    unit = 159;
    CharRef_fixC1(&unit);
    EXPECT_EQ(unit, 0x178);
    const CharRef_Entity *e = CharRef_findExact(u"zwnj", 4);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->codePoint, 0x200Cu);
    const char16_t *t = u"notit";
    // Finds a name that begins the text without having to fill it: "notit" yields "not".
    e = CharRef_findPrefix(t, t + 5);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "not");
}

// ---- Colours ----

TEST(Colours, NamesAndAttributeValues)
{
    // Colours are stored with alpha highest, then blue, green and red, so pure red is 0xFF0000FF
    // and navy 0xFF800000.
    EXPECT_EQ(Colour_nameCount(), 167u);
    uint32_t c = 0;
    for (const char16_t *name : {u"RED", u"Red", u"red"}) {
        ASSERT_EQ(Colour_byName(name, 3, &c), 1);
        EXPECT_EQ(c, 0xFF0000FFu);
    }
    EXPECT_EQ(Colour_byName(u"darkgray", 8, &c), 1);
    EXPECT_EQ(c, 0xFFA9A9A9u);
    EXPECT_EQ(Colour_byName(u"darkgrey", 8, &c), 0);
    EXPECT_EQ(Colour_byName(u"slategray", 9, &c), 0);
    EXPECT_EQ(Colour_byName(u"buttonface", 10, &c), 1);
    EXPECT_EQ(c, 0xFFE8E8E8u);
    EXPECT_EQ(Colour_byName(u"green", 5, &c), 1);
    EXPECT_EQ(c, 0xFF008000u);
    EXPECT_EQ(Colour_byName(u"#red", 4, &c), 0);
    struct Case {
        // A known name is used as such, anything else is read as hexadecimal. "12345" counts as 12
        // 34 50, missing digits being zero, and of "123456789" the last six digits count: 45 67
        // 89. Letters that are no digits count as zero.
        const char16_t *value;
        uint32_t colour;
    } cases[] = {
        {u"#FF0000", 0xFF0000FFu}, {u"FF0000", 0xFF0000FFu}, {u"#abc", 0xFF000000u},
        {u"123456789", 0xFF896745u}, {u"zzzzzz", 0xFF000000u}, {u"12345", 0xFF503412u},
        {u"1234", 0xFF003412u},    {u"navy", 0xFF800000u},    {u"gggggg1", 0xFF000000u},
    };
    for (const Case &k : cases) {
        Colour_parseAttribute(k.value, Ustring_strlen(k.value), &c);
        EXPECT_EQ(c, k.colour) << utf8(k.value);
    }
    EXPECT_EQ(Colour_hexByte(u"fF"), 255);
    EXPECT_EQ(Colour_hexDigit('g'), 0);
}
