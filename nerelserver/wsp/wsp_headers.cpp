/* WSP header blocks both ways: one decoder per well-known field family into a merging header list
 * rendered as "name: value" lines, and one encoder per family from the HTTP text of a request or a
 * session; dates both ways, Range and Content-Range, Cache-Control, credentials, and the Profile
 * and Profile-Diff fields. Multipart bodies decode into their parts. Pure code: no state. */
#include "wsp_codec.h"

#include "stackfeatures.h"
#include "trim.h"
#include "wspcodes.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <time.h>

#include <algorithm>
#include <vector>

namespace {
struct Row {
    uint32_t code;
    const char *text;
};

/* Character sets by IANA MIBenum, names in lower case. A name looked up finds its first row, so
 * "iso-8859-1" goes as 4 although the registry repeats it at 1004; a number no row carries (2252
 * among them) is a format error for the decoders. */
const Row kCharsets[] = {
    {3, "us-ascii"}, {4, "iso-8859-1"}, {5, "iso-8859-2"}, {6, "iso-8859-3"}, {7, "iso-8859-4"},
    {8, "iso-8859-5"}, {9, "iso-8859-6"}, {10, "iso-8859-7"}, {11, "iso-8859-8"}, {12, "iso-8859-9"},
    {13, "iso-8859-10"}, {14, "iso_6937-2-add"}, {15, "jis_x0201"}, {16, "jis_encoding"}, {17, "shift_jis"},
    {18, "euc-jp"}, {19, "extended_unix_code_fixed_width_for_japanese"}, {20, "bs_4730"},
    {21, "sen_850200_c"}, {22, "it"}, {23, "es"}, {24, "din_66003"}, {25, "ns_4551-1"}, {26, "nf_z_62-010"},
    {27, "iso-10646-utf-1"}, {28, "iso_646.basic:1983"}, {29, "invariant"}, {30, "iso_646.irv:1983"},
    {31, "nats-sefi"}, {32, "nats-sefi-add"}, {33, "nats-dano"}, {34, "nats-dano-add"}, {35, "sen_850200_b"},
    {36, "ks_c_5601-1987"}, {37, "iso-2022-kr"}, {38, "euc-kr"}, {39, "iso-2022-jp"}, {40, "iso-2022-jp-2"},
    {41, "jis_c6220-1969-jp"}, {42, "jis_c6220-1969-ro"}, {43, "pt"}, {44, "greek7-old"},
    {45, "latin-greek"}, {46, "nf_z_62-010_(1973)"}, {47, "latin-greek-1"}, {48, "iso_5427"},
    {49, "jis_c6226-1978"}, {50, "bs_viewdata"}, {51, "inis"}, {52, "inis-8"}, {53, "inis-cyrillic"},
    {54, "iso_5427:1981"}, {55, "iso_5428:1980"}, {56, "gb_1988-80"}, {57, "gb_2312-80"}, {58, "ns_4551-2"},
    {59, "videotex-suppl"}, {60, "pt2"}, {61, "es2"}, {62, "msz_7795.3"}, {63, "jis_c6226-1983"},
    {64, "greek7"}, {65, "asmo_449"}, {66, "iso-ir-90"}, {67, "jis_c6229-1984-a"}, {68, "jis_c6229-1984-b"},
    {69, "jis_c6229-1984-b-add"}, {70, "jis_c6229-1984-hand"}, {71, "jis_c6229-1984-hand-add"},
    {72, "jis_c6229-1984-kana"}, {73, "iso_2033-1983"}, {74, "ansi_x3.110-1983"}, {75, "t.61-7bit"},
    {76, "t.61-8bit"}, {77, "ecma-cyrillic"}, {78, "csa_z243.4-1985-1"}, {79, "csa_z243.4-1985-2"},
    {80, "csa_z243.4-1985-gr"}, {81, "iso_8859-6-e"}, {82, "iso_8859-6-i"}, {83, "t.101-g2"},
    {84, "iso_8859-8-e"}, {85, "iso_8859-8-i"}, {86, "csn_369103"}, {87, "jus_i.b1.002"}, {88, "iec_p27-1"},
    {89, "jus_i.b1.003-serb"}, {90, "jus_i.b1.003-mac"}, {91, "greek-ccitt"}, {92, "nc_nc00-10:81"},
    {93, "iso_6937-2-25"}, {94, "gost_19768-74"}, {95, "iso_8859-supp"}, {96, "iso_10367-box"},
    {97, "latin-lap"}, {98, "jis_x0212-1990"}, {99, "ds_2089"}, {100, "us-dk"}, {101, "dk-us"},
    {102, "ksc5636"}, {103, "unicode-1-1-utf-7"}, {104, "iso-2022-cn"}, {105, "iso-2022-cn-ext"},
    {106, "utf-8"}, {109, "iso-8859-13"}, {110, "iso-8859-14"}, {111, "iso-8859-15"}, {112, "iso-8859-16"},
    {113, "gbk"}, {114, "gb18030"}, {1000, "iso-10646-ucs-2"}, {1001, "iso-10646-ucs-4"},
    {1002, "iso-10646-ucs-basic"}, {1003, "iso-10646-unicode-latin1"}, {1004, "iso-8859-1"},
    {1005, "iso-unicode-ibm-1261"}, {1006, "iso-unicode-ibm-1268"}, {1007, "iso-unicode-ibm-1276"},
    {1008, "iso-unicode-ibm-1264"}, {1009, "iso-unicode-ibm-1265"}, {1010, "unicode-1-1"}, {1011, "scsu"},
    {1012, "utf-7"}, {1013, "utf-16be"}, {1014, "utf-16le"}, {1015, "utf-16"}, {1016, "cesu-8"},
    {1017, "utf-32"}, {1018, "utf-32be"}, {1019, "utf-32le"}, {1020, "bocu-1"},
    {2000, "iso-8859-1-windows-3.0-latin-1"}, {2001, "iso-8859-1-windows-3.1-latin-1"},
    {2002, "iso-8859-2-windows-latin-2"}, {2003, "iso-8859-9-windows-latin-5"}, {2004, "hp-roman8"},
    {2005, "adobe-standard-encoding"}, {2006, "ventura-us"}, {2007, "ventura-international"},
    {2008, "dec-mcs"}, {2009, "ibm850"}, {2010, "ibm852"}, {2011, "ibm437"}, {2012, "pc8-danish-norwegian"},
    {2013, "ibm862"}, {2014, "pc8-turkish"}, {2015, "ibm-symbols"}, {2016, "ibm-thai"}, {2017, "hp-legal"},
    {2018, "hp-pi-font"}, {2019, "hp-math8"}, {2020, "adobe-symbol-encoding"}, {2021, "hp-desktop"},
    {2022, "ventura-math"}, {2023, "microsoft-publishing"}, {2024, "windows-31j"}, {2025, "gb2312"},
    {2026, "big5"}, {2027, "macintosh"}, {2028, "ibm037"}, {2029, "ibm038"}, {2030, "ibm273"},
    {2031, "ibm274"}, {2032, "ibm275"}, {2033, "ibm277"}, {2034, "ibm278"}, {2035, "ibm280"},
    {2036, "ibm281"}, {2037, "ibm284"}, {2038, "ibm285"}, {2039, "ibm290"}, {2040, "ibm297"},
    {2041, "ibm420"}, {2042, "ibm423"}, {2043, "ibm424"}, {2044, "ibm500"}, {2045, "ibm851"},
    {2046, "ibm855"}, {2047, "ibm857"}, {2048, "ibm860"}, {2049, "ibm861"}, {2050, "ibm863"},
    {2051, "ibm864"}, {2052, "ibm865"}, {2053, "ibm868"}, {2054, "ibm869"}, {2055, "ibm870"},
    {2056, "ibm871"}, {2057, "ibm880"}, {2058, "ibm891"}, {2059, "ibm903"}, {2060, "ibm904"},
    {2061, "ibm905"}, {2062, "ibm918"}, {2063, "ibm1026"}, {2064, "ebcdic-at-de"}, {2065, "ebcdic-at-de-a"},
    {2066, "ebcdic-ca-fr"}, {2067, "ebcdic-dk-no"}, {2068, "ebcdic-dk-no-a"}, {2069, "ebcdic-fi-se"},
    {2070, "ebcdic-fi-se-a"}, {2071, "ebcdic-fr"}, {2072, "ebcdic-it"}, {2073, "ebcdic-pt"},
    {2074, "ebcdic-es"}, {2075, "ebcdic-es-a"}, {2076, "ebcdic-es-s"}, {2077, "ebcdic-uk"},
    {2078, "ebcdic-us"}, {2079, "unknown-8bit"}, {2080, "mnemonic"}, {2081, "mnem"}, {2082, "viscii"},
    {2083, "viqr"}, {2084, "koi8-r"}, {2085, "hz-gb-2312"}, {2086, "ibm866"}, {2087, "ibm775"},
    {2088, "koi8-u"}, {2089, "ibm00858"}, {2090, "ibm00924"}, {2091, "ibm01140"}, {2092, "ibm01141"},
    {2093, "ibm01142"}, {2094, "ibm01143"}, {2095, "ibm01144"}, {2096, "ibm01145"}, {2097, "ibm01146"},
    {2098, "ibm01147"}, {2099, "ibm01148"}, {2100, "ibm01149"}, {2101, "big5-hkscs"}, {2102, "ibm1047"},
    {2103, "ptcp154"}, {2250, "windows-1250"}, {2251, "windows-1251"}, {2253, "windows-1253"},
    {2254, "windows-1254"}, {2255, "windows-1255"}, {2256, "windows-1256"}, {2257, "windows-1257"},
    {2258, "windows-1258"}, {2259, "tis-620"},
};
/* The WSP language numbers: the ISO 639 two-letter codes first, then the English names under the
 * same numbers (four numbers carry two names). The names keep the spellings peers have always
 * exchanged ("scots gealic", "portugese", "sewdish", "inuktitu"): a corrected one would no longer
 * match what the other side writes. A number reads back as its English name (languageName). */
const Row kLanguages[] = {
    {0x01, "aa"}, {0x02, "ab"}, {0x03, "af"}, {0x04, "am"}, {0x05, "ar"}, {0x06, "as"}, {0x07, "ay"},
    {0x08, "az"}, {0x09, "ba"}, {0x0A, "be"}, {0x0B, "bg"}, {0x0C, "bh"}, {0x0D, "bi"}, {0x0E, "bn"},
    {0x0F, "bo"}, {0x10, "br"}, {0x11, "ca"}, {0x12, "co"}, {0x13, "cs"}, {0x14, "cy"}, {0x15, "da"},
    {0x16, "de"}, {0x17, "dz"}, {0x18, "el"}, {0x19, "en"}, {0x1A, "eo"}, {0x1B, "es"}, {0x1C, "et"},
    {0x1D, "eu"}, {0x1E, "fa"}, {0x1F, "fi"}, {0x20, "fj"}, {0x21, "ur"}, {0x22, "fr"}, {0x23, "uz"},
    {0x24, "ga"}, {0x25, "gd"}, {0x26, "gl"}, {0x27, "gn"}, {0x28, "gu"}, {0x29, "ha"}, {0x2A, "he"},
    {0x2B, "hi"}, {0x2C, "hr"}, {0x2D, "hu"}, {0x2E, "hy"}, {0x2F, "vi"}, {0x30, "id"}, {0x31, "wo"},
    {0x32, "xh"}, {0x33, "is"}, {0x34, "it"}, {0x35, "yo"}, {0x36, "ja"}, {0x37, "jw"}, {0x38, "ka"},
    {0x39, "kk"}, {0x3A, "za"}, {0x3B, "km"}, {0x3C, "kn"}, {0x3D, "ko"}, {0x3E, "ks"}, {0x3F, "ku"},
    {0x40, "ky"}, {0x41, "zh"}, {0x42, "ln"}, {0x43, "lo"}, {0x44, "lt"}, {0x45, "lv"}, {0x46, "mg"},
    {0x47, "mi"}, {0x48, "mk"}, {0x49, "ml"}, {0x4A, "mn"}, {0x4B, "mo"}, {0x4C, "mr"}, {0x4D, "ms"},
    {0x4E, "mt"}, {0x4F, "my"}, {0x50, "uk"}, {0x51, "ne"}, {0x52, "nl"}, {0x53, "no"}, {0x54, "oc"},
    {0x55, "om"}, {0x56, "or"}, {0x57, "pa"}, {0x58, "po"}, {0x59, "ps"}, {0x5A, "pt"}, {0x5B, "qu"},
    {0x5C, "zu"}, {0x5D, "rn"}, {0x5E, "ro"}, {0x5F, "ru"}, {0x60, "rw"}, {0x61, "sa"}, {0x62, "sd"},
    {0x63, "sg"}, {0x64, "sh"}, {0x65, "si"}, {0x66, "sk"}, {0x67, "sl"}, {0x68, "sm"}, {0x69, "sn"},
    {0x6A, "so"}, {0x6B, "sq"}, {0x6C, "sr"}, {0x6D, "ss"}, {0x6E, "st"}, {0x6F, "su"}, {0x70, "sv"},
    {0x71, "sw"}, {0x72, "ta"}, {0x73, "te"}, {0x74, "tg"}, {0x75, "th"}, {0x76, "ti"}, {0x77, "tk"},
    {0x78, "tl"}, {0x79, "tn"}, {0x7A, "to"}, {0x7B, "tr"}, {0x7C, "ts"}, {0x7D, "tt"}, {0x7E, "tw"},
    {0x7F, "ug"}, {0x81, "na"}, {0x82, "fo"}, {0x83, "fy"}, {0x84, "ia"}, {0x85, "vo"}, {0x86, "ie"},
    {0x87, "ik"}, {0x88, "yi"}, {0x89, "iu"}, {0x8A, "kl"}, {0x8B, "la"}, {0x8C, "rm"}, {0x01, "afar"},
    {0x02, "abkhazian"}, {0x03, "afrikaans"}, {0x04, "amharic"}, {0x05, "arabic"}, {0x06, "assamese"},
    {0x07, "aymara"}, {0x08, "azerbaijani"}, {0x09, "bashkir"}, {0x0A, "byelorussian"}, {0x0B, "bulgarian"},
    {0x0C, "bihari"}, {0x0D, "bislama"}, {0x0E, "bengali"}, {0x0E, "bangla"}, {0x0F, "tibetan"},
    {0x10, "breton"}, {0x11, "catalan"}, {0x12, "corsican"}, {0x13, "czech"}, {0x14, "welsh"},
    {0x15, "danish"}, {0x16, "german"}, {0x17, "bhutani"}, {0x18, "greek"}, {0x19, "english"},
    {0x1A, "esperanto"}, {0x1B, "spanish"}, {0x1C, "estonian"}, {0x1D, "basque"}, {0x1E, "persian"},
    {0x1F, "finnish"}, {0x20, "fiji"}, {0x21, "urdu"}, {0x22, "french"}, {0x23, "uzbek"}, {0x24, "irish"},
    {0x25, "scots gealic"}, {0x26, "galician"}, {0x27, "guarani"}, {0x28, "gujarati"}, {0x29, "hausa"},
    {0x2A, "hebrew"}, {0x2B, "hindi"}, {0x2C, "croatian"}, {0x2D, "hungarian"}, {0x2E, "armenian"},
    {0x2F, "vietnamese"}, {0x30, "indonesian"}, {0x31, "wolof"}, {0x32, "xhosa"}, {0x33, "icelandic"},
    {0x34, "italian"}, {0x35, "yoruba"}, {0x36, "japanese"}, {0x37, "javanese"}, {0x38, "georgian"},
    {0x39, "kazakh"}, {0x3A, "zhuang"}, {0x3B, "cambodian"}, {0x3C, "kannada"}, {0x3D, "korean"},
    {0x3E, "kashmiri"}, {0x3F, "kurdish"}, {0x40, "kirghiz"}, {0x41, "chinese"}, {0x42, "lingala"},
    {0x43, "laothian"}, {0x44, "lithuanian"}, {0x45, "latvian"}, {0x45, "lettish"}, {0x46, "malagasy"},
    {0x47, "maori"}, {0x48, "macedonian"}, {0x49, "malayalam"}, {0x4A, "mongolian"}, {0x4B, "moldavian"},
    {0x4C, "marathi"}, {0x4D, "malay"}, {0x4E, "maltese"}, {0x4F, "burmese"}, {0x50, "ukrainian"},
    {0x51, "nepali"}, {0x52, "dutch"}, {0x53, "norwegian"}, {0x54, "occitan"}, {0x55, "afan"},
    {0x55, "oromo"}, {0x56, "oriya"}, {0x57, "punjabi"}, {0x58, "polish"}, {0x59, "pashto"},
    {0x59, "pushto"}, {0x5A, "portugese"}, {0x5B, "quechua"}, {0x5C, "zulu"}, {0x5D, "kirundi"},
    {0x5E, "romanian"}, {0x5F, "russian"}, {0x60, "kinyarwanda"}, {0x61, "sanskrit"}, {0x62, "sindhi"},
    {0x63, "sangho"}, {0x64, "serbo-croatian"}, {0x65, "sinhalese"}, {0x66, "slovak"}, {0x67, "slovenian"},
    {0x68, "samoan"}, {0x69, "shona"}, {0x6A, "somali"}, {0x6B, "albanian"}, {0x6C, "serbian"},
    {0x6D, "siswati"}, {0x6E, "sesotho"}, {0x6F, "sundanese"}, {0x70, "sewdish"}, {0x71, "swahili"},
    {0x72, "tamil"}, {0x73, "telugu"}, {0x74, "tajik"}, {0x75, "thai"}, {0x76, "tigrinya"},
    {0x77, "turkmen"}, {0x78, "tagalog"}, {0x79, "setswana"}, {0x7A, "tonga"}, {0x7B, "turkish"},
    {0x7C, "tsonga"}, {0x7D, "tatar"}, {0x7E, "twi"}, {0x7F, "uighur"}, {0x81, "nauru"}, {0x82, "faeroese"},
    {0x83, "frisian"}, {0x84, "interlingua"}, {0x85, "volapuk"}, {0x86, "interlingue"}, {0x87, "inupiak"},
    {0x88, "yiddish"}, {0x89, "inuktitu"}, {0x8A, "greenlandic"}, {0x8B, "latin"}, {0x8C, "rhaeto-romance"},
};
const Row kEncodings[] = {{0, "gzip"}, {1, "compress"}, {2, "deflate"}};
const Row kAcceptRanges[] = {{0, "none"}, {1, "bytes"}};
const Row kConnection[] = {{0, "close"}};
const Row kTransferEnc[] = {{0, "chunked"}};
const Row kMethods[] = {{0x40, "GET"}, {0x41, "OPTIONS"}, {0x42, "HEAD"}, {0x43, "DELETE"},
                        {0x44, "TRACE"}, {0x60, "POST"}, {0x61, "PUT"}};
const Row kDisposition[] = {{0, "form-data"}, {1, "attachment"}, {2, "inline"}};
const Row kProfileWarnings[] = {{0x10, "100"}, {0x11, "101"}, {0x12, "102"}, {0x20, "200"},
                                {0x21, "201"}, {0x22, "202"}, {0x23, "203"}};
const char *const kCacheControl[] = {"no-cache", "no-store", "max-age", "max-stale", "min-fresh",
                                     "only-if-cached", "public", "private", "no-transform",
                                     "must-revalidate", "proxy-revalidate", "s-maxage"};
const char *const kParams[] = {"q", "charset", "level", "type", "", "name", "filename", "differences",
                               "padding", "type", "start", "start-info", "comment", "domain", "max-age",
                               "path", "secure", "sec", "mac", "creation-date", "modification-date",
                               "read-date", "size", "name", "filename", "start", "start-info", "comment",
                               "domain", "path"};
const char *const kDays[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char *const kLongDays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
const char *const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                               "jul", "aug", "sep", "oct", "nov", "dec"};

enum { kTextLimit = 1024, kListEntries = 63, kMaxLocationPieces = 6, kNoEncoder = 1 };

/* The fields whose encoders sit below the block writer's table: Content-Language to X-Wap-Tod.
 * kNoEncoder for a code none of them takes, or a value that has to travel as text. */
int encodeFieldFurther(int code, const std::string &value, int versionIndex, std::string *out);

template <size_t N> const char *byCode(const Row (&rows)[N], uint32_t code)
{
    for (const Row &r : rows)
        if (r.code == code)
            return r.text;
    return nullptr;
}
/* Language numbers name the English row (the first text longer than two characters). */
const char *languageName(uint32_t code)
{
    for (const Row &r : kLanguages)
        if (r.code == code && strlen(r.text) != 2)
            return r.text;
    return nullptr;
}
template <size_t N> int byText(const Row (&rows)[N], const std::string &t, bool caseless = true)
{
    for (const Row &r : rows)
        if (caseless ? strcasecmp(r.text, t.c_str()) == 0 : t == r.text)
            return (int)r.code;
    return -1;
}

std::string capital(const char *s)
{
    std::string t(s);
    t[0] = (char)toupper((unsigned char)t[0]);
    return t;
}

/* The octet classes of a value's first octet. */
enum { CL_LENGTH = 0, CL_QUOTE_LEN = 1, CL_QTEXT = 2, CL_QSTRING = 3, CL_TEXT = 4, CL_SHORT = 5 };
int classOf(uint8_t b)
{
    if (b <= 30)
        return CL_LENGTH;
    if (b == 31)
        return CL_QUOTE_LEN;
    if (b == 127)
        return CL_QTEXT;
    if (b == '"')
        return CL_QSTRING;
    if (b < 128)
        return CL_TEXT;
    return CL_SHORT;
}

/* Value-length: bounded by what the cursor holds. */
int valueLength(wsp_cursor *c, uint32_t *len)
{
    if (c->p >= c->end || *c->p > 31)
        return WSP_CODEC_EFORMAT;
    uint8_t b = *c->p++;
    if (b == 31) {
        if (wsp_get_uintvar(c, len) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        *len = b;
    }
    return *len <= (size_t)(c->end - c->p) ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

/* A general-form value: the cursor narrowed to its length. */
int general(wsp_cursor *c, wsp_cursor *inner)
{
    uint32_t len = 0;
    if (valueLength(c, &len) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    inner->p = c->p;
    inner->end = c->p + len;
    c->p += len;
    return WSP_CODEC_OK;
}

int text(wsp_cursor *c, std::string *out)
{
    int r = wsp_get_text(c, out);
    if (r == WSP_CODEC_EFULL)
        return WSP_CODEC_EFORMAT;
    return r;
}

std::string httpDate(uint32_t secs)
{
    time_t t = (time_t)secs;
    struct tm tm;
    gmtime_r(&t, &tm);
    char buf[48];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", capital(kDays[tm.tm_wday]).c_str(),
             tm.tm_mday, capital(kMonths[tm.tm_mon]).c_str(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
             tm.tm_sec);
    return buf;
}

/* Q-value: 1-100 hundredths, 101-1099 thousandths. */
int qValue(wsp_cursor *c, std::string *out)
{
    uint32_t q = 0;
    if (wsp_get_uintvar(c, &q) != WSP_CODEC_OK || q < 1 || q > 1099)
        return WSP_CODEC_EFORMAT;
    char buf[16];
    if (q <= 100)
        snprintf(buf, sizeof buf, "0.%02u", q - 1);
    else
        snprintf(buf, sizeof buf, "0.%03u", q - 100);
    *out = buf;
    return WSP_CODEC_OK;
}

/* One typed or untyped parameter as name=value. */
int parameter(wsp_cursor *c, std::string *out)
{
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    std::string name, value;
    int code = -1;
    if (*c->p >= 0x80) {
        code = *c->p++ & 0x7F;
        if ((size_t)code >= sizeof kParams / sizeof kParams[0] || !kParams[code][0])
            return WSP_CODEC_EFORMAT;
        name = kParams[code];
    } else if (*c->p >= 32) {
        if (text(c, &name) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        /* an Integer-value name: long integer well-known parameter */
        uint32_t n = 0;
        if (wsp_get_long_int(c, &n) != WSP_CODEC_OK || n >= sizeof kParams / sizeof kParams[0] || !kParams[n][0])
            return WSP_CODEC_EFORMAT;
        code = (int)n;
        name = kParams[n];
    }
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    uint32_t n = 0;
    if (code == 0) {
        if (qValue(c, &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (code == 1) {
        if (*c->p == 0x80) {
            ++c->p;
            value = "*";
        } else if (wsp_get_integer(c, &n) == WSP_CODEC_OK) {
            const char *t = byCode(kCharsets, n);
            value = t ? t : std::to_string(n);
        } else {
            return WSP_CODEC_EFORMAT;
        }
    } else if (code == 2) {
        if (*c->p >= 0x80) {
            uint8_t v = *c->p++ & 0x7F;
            value = std::to_string(v >> 4) + ((v & 15) == 15 ? "" : "." + std::to_string(v & 15));
        } else if (text(c, &value) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
    } else if (code == 16) {
        if (*c->p != 0)
            return WSP_CODEC_EFORMAT;
        ++c->p;
    } else if ((code == 19 || code == 20 || code == 21) && *c->p < 32) {
        if (wsp_get_long_int(c, &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        value = httpDate(n);
    } else if (*c->p == 0) {
        ++c->p; /* No-value */
    } else if ((code == 3 || code == 14 || code == 22) && (*c->p < 31 || *c->p >= 0x80)) {
        /* type, max-age and size: a number too wide for 32 bits is still shown, in hexadecimal. */
        if (wsp_get_integer_text(c, &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (*c->p >= 32 && *c->p < 128) {
        if (text(c, &value) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (wsp_get_integer(c, &n) == WSP_CODEC_OK) {
        value = std::to_string(n);
    } else {
        return WSP_CODEC_EFORMAT;
    }
    *out = value.empty() ? name : name + "=" + value;
    return WSP_CODEC_OK;
}

int parameters(wsp_cursor *c, std::string *out, const char *sep)
{
    while (c->p < c->end) {
        std::string p;
        if (parameter(c, &p) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out += sep + p;
    }
    return WSP_CODEC_OK;
}

/* ---- the header list ---- */

struct Entry {
    std::string name, value;
};
struct List {
    std::vector<Entry> e;
    size_t cap = kListEntries;
};

/* A name or value that would break the header text the browser reads: a CR or LF starts a line of
 * the gateway's choosing, a NUL ends the list early. Such a header is dropped, never repaired. */
bool breaksLine(const std::string &text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

int listAdd(List *l, const std::string &name, const std::string &value)
{
    if (breaksLine(name) || breaksLine(value))
        return WSP_CODEC_EFORMAT;
    for (Entry &x : l->e) {
        if (x.name != name)
            continue;
        if (value.empty())
            return WSP_CODEC_OK;
        if (name == "accept-ranges" && (x.value == "none" || value == "none"))
            return WSP_CODEC_EFORMAT;
        if (x.value.size() + 1 + value.size() > WSP_TEXT_MAX)
            return WSP_CODEC_EFORMAT;
        x.value += "," + value;
        return WSP_CODEC_OK;
    }
    if (l->e.size() >= l->cap)
        return WSP_CODEC_EFULL;
    std::string v = name == "range" ? "bytes =" + value : value;
    if (v.size() > WSP_TEXT_MAX)
        return WSP_CODEC_EFORMAT;
    l->e.push_back({name, v});
    return WSP_CODEC_OK;
}

int listNew(List *l, const std::string &name, const std::string &value)
{
    if (breaksLine(name) || breaksLine(value))
        return WSP_CODEC_EFORMAT;
    if (l->e.size() >= l->cap)
        return WSP_CODEC_EFULL;
    l->e.push_back({name, value});
    return WSP_CODEC_OK;
}

void render(const List &l, std::string *out)
{
    for (const Entry &e : l.e)
        *out += e.name + ": " + e.value + "\r\n";
}

bool has(const List *l, const std::string &name)
{
    for (const Entry &x : l->e)
        if (x.name == name)
            return true;
    return false;
}

/* ---- the decoders: each reads the measured value v (its bytes exactly) ---- */

enum { ADD_MERGE, ADD_NEW };

int decAcceptFamily(int code, wsp_cursor v, std::string *out)
{
    auto lookup = [code](uint32_t n) -> const char * {
        if (code == 0x00)
            return wsp_content_type_text(n);
        if (code == 0x01)
            return byCode(kCharsets, n);
        /* Any-language: no row of its own, but the encoder writes "*" as 0. */
        return n == 0 ? "*" : languageName(n);
    };
    int cl = classOf(*v.p);
    if (cl == CL_SHORT) {
        const char *t = lookup(*v.p & 0x7F);
        if (!t || v.end - v.p != 1)
            return WSP_CODEC_EFORMAT;
        *out = t;
        return WSP_CODEC_OK;
    }
    if (cl >= CL_QTEXT)
        return text(&v, out);
    wsp_cursor g;
    if (general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    int first = classOf(*g.p);
    if (first == CL_SHORT) {
        const char *t = lookup(*g.p++ & 0x7F);
        if (!t)
            return WSP_CODEC_EFORMAT;
        *out = t;
    } else if (first >= CL_QTEXT && (code != 0x01 || first == CL_TEXT)) {
        if (text(&g, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else if (first == CL_LENGTH && code != 0x00) {
        uint32_t n = 0;
        if (wsp_get_long_int(&g, &n) != WSP_CODEC_OK || !lookup(n))
            return WSP_CODEC_EFORMAT;
        *out = lookup(n);
        if (g.p == g.end)
            return WSP_CODEC_OK;
    } else if (code == 0x00) {
        out->clear();
    } else {
        return WSP_CODEC_EFORMAT;
    }
    if (g.p == g.end)
        return WSP_CODEC_EFORMAT; /* a general form says more than a short form could */
    if (code == 0x00)
        return parameters(&g, out, ";");
    if (*g.p == 0) {
        ++g.p;
        *out += ";q";
    } else {
        std::string q;
        if (qValue(&g, &q) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out += ";q=" + q;
    }
    return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EINVAL;
}

template <size_t N> int decTokenList(const Row (&rows)[N], wsp_cursor v, std::string *out)
{
    int cl = classOf(*v.p);
    if (cl == CL_SHORT) {
        const char *t = byCode(rows, *v.p & 0x7F);
        if (!t)
            return WSP_CODEC_EFORMAT;
        *out = t;
        return WSP_CODEC_OK;
    }
    if (cl == CL_TEXT)
        return text(&v, out);
    return WSP_CODEC_EINVAL;
}

int decCacheControl(wsp_cursor v, std::string *out)
{
    int cl = classOf(*v.p);
    if (cl == CL_SHORT) {
        uint8_t d = *v.p & 0x7F;
        if (d > 11)
            return WSP_CODEC_EFORMAT;
        if (d == 2 || d == 4 || d == 11)
            return WSP_CODEC_EINVAL;
        *out = kCacheControl[d];
        return WSP_CODEC_OK;
    }
    if (cl == CL_TEXT)
        return text(&v, out);
    wsp_cursor g;
    if (general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    if (classOf(*g.p) == CL_SHORT) {
        uint8_t d = *g.p++ & 0x7F;
        if (d > 11)
            return WSP_CODEC_EFORMAT;
        *out = kCacheControl[d];
        if (d == 0 || d == 7) {
            std::string names;
            while (g.p < g.end) {
                std::string n;
                if (*g.p >= 0x80) {
                    const char *f = wsp_field_name(*g.p++ & 0x7F);
                    if (!f)
                        return WSP_CODEC_EFORMAT;
                    n = f;
                } else if (text(&g, &n) != WSP_CODEC_OK) {
                    return WSP_CODEC_EFORMAT;
                }
                names += (names.empty() ? "" : ",") + n;
            }
            *out += "= \"" + names + "\"";
        } else {
            uint32_t n = 0;
            if (wsp_get_integer(&g, &n) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out += "=" + std::to_string(n);
        }
    } else {
        if (text(&g, out) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        std::string val;
        uint32_t n = 0;
        if (*g.p >= 32 && *g.p < 128) {
            bool quoted = *g.p == '"';
            if (text(&g, &val) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            if (quoted)
                val += "\"";
        } else if (wsp_get_integer(&g, &n) == WSP_CODEC_OK) {
            val = std::to_string(n);
        } else {
            return WSP_CODEC_EFORMAT;
        }
        *out += "=" + val;
    }
    return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

int decCredentials(wsp_cursor v, std::string *out, bool challenge)
{
    wsp_cursor g;
    if (classOf(*v.p) > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    if (*g.p >= 0x80) {
        if (*g.p++ != 0x80)
            return WSP_CODEC_EFORMAT;
        std::string a, b;
        if (text(&g, &a) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (challenge) {
            *out = "basic realm = \"" + a + "\"";
        } else {
            if (text(&g, &b) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out = "basic " + a + " : " + b;
        }
        return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
    }
    std::string scheme;
    if (text(&g, &scheme) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    *out = scheme;
    if (challenge) {
        std::string realm;
        if (text(&g, &realm) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out += " realm = \"" + realm + "\"";
        return parameters(&g, out, ",");
    }
    std::string ps;
    if (parameters(&g, &ps, ",") != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    if (!ps.empty())
        *out += " " + ps.substr(1);
    return WSP_CODEC_OK;
}

int decRange(int code, wsp_cursor v, std::string *out)
{
    wsp_cursor g;
    if (classOf(*v.p) > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    uint32_t a = 0, b = 0;
    if (code == 0x10 || code == 0x3E) {
        if (wsp_get_uintvar(&g, &a) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        std::string total;
        if (code == 0x3E && *g.p == 0x80) {
            ++g.p;
            total = "*";
        } else if (wsp_get_uintvar(&g, &b) == WSP_CODEC_OK) {
            total = std::to_string(b);
        } else {
            return WSP_CODEC_EFORMAT;
        }
        *out = "bytes " + std::to_string(a) + "- /" + total;
        return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
    }
    uint8_t kind = *g.p++;
    if (kind == 0x80) {
        if (wsp_get_uintvar(&g, &a) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(a) + "-";
        if (g.p < g.end) {
            if (wsp_get_uintvar(&g, &b) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out += std::to_string(b);
        }
    } else if (kind == 0x81) {
        if (wsp_get_uintvar(&g, &a) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = "-" + std::to_string(a);
    } else {
        return WSP_CODEC_EFORMAT;
    }
    return g.p == g.end ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
}

int decSetCookie(wsp_cursor v, std::string *out)
{
    wsp_cursor g;
    if (classOf(*v.p) > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
        return WSP_CODEC_EFORMAT;
    std::string version, name, value;
    if (*g.p >= 0x80) {
        uint8_t b = *g.p++ & 0x7F;
        version = std::to_string((b >> 4) & 7) + ((b & 15) == 15 ? "" : "." + std::to_string(b & 15));
    } else if (text(&g, &version) != WSP_CODEC_OK) {
        return WSP_CODEC_EFORMAT;
    }
    if (text(&g, &name) != WSP_CODEC_OK || text(&g, &value) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    *out = name + "=" + value + ";Version=" + version;
    return parameters(&g, out, ";");
}

/* Decodes one measured value; *mode says how the list takes it. */
int decodeField(int code, wsp_cursor v, const List *list, std::string *out, int *mode)
{
    *mode = ADD_MERGE;
    if (v.p >= v.end)
        return WSP_CODEC_EFORMAT;
    int cl = classOf(*v.p);
    uint32_t n = 0;
    switch (code) {
    case 0x00: case 0x01: case 0x03:
        return decAcceptFamily(code, v, out);
    case 0x02: case 0x0B:
        return decTokenList(kEncodings, v, out);
    case 0x04:
        return decTokenList(kAcceptRanges, v, out);
    case 0x09:
        return decTokenList(kConnection, v, out);
    case 0x22:
        return decTokenList(kMethods, v, out);
    case 0x27:
        return decTokenList(kTransferEnc, v, out);
    case 0x06: {
        if (cl != CL_SHORT)
            return WSP_CODEC_EFORMAT;
        uint8_t m = *v.p & 0x7F;
        const char *t = byCode(kMethods, m);
        if (!t && m < 64)
            return WSP_CODEC_EFORMAT;
        *out = t ? t : std::to_string(m);
        return WSP_CODEC_OK;
    }
    case 0x05: case 0x0D: case 0x1E: case 0x33:
        *mode = ADD_NEW;
        if ((cl != CL_SHORT && cl != CL_LENGTH) || wsp_get_integer(&v, &n) != WSP_CODEC_OK || v.p != v.end)
            return WSP_CODEC_EFORMAT;
        if (code == 0x33 && has(list, "bearer-indication"))
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(n);
        return WSP_CODEC_OK;
    case 0x0A: case 0x0E: case 0x13: case 0x15: case 0x16: case 0x18: case 0x19: case 0x1C: case 0x24:
    case 0x26: case 0x28: case 0x29: case 0x2B: case 0x30: case 0x31: {
        if (cl < CL_QTEXT || cl == CL_SHORT)
            return WSP_CODEC_EFORMAT;
        if (text(&v, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if ((code == 0x18 || code == 0x19) && *out == "*")
            *mode = ADD_NEW;
        return WSP_CODEC_OK;
    }
    case 0x12: case 0x14: case 0x17: case 0x1B: case 0x1D: case 0x3F:
        *mode = ADD_NEW;
        if (cl != CL_LENGTH || wsp_get_long_int(&v, &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = httpDate(n);
        return WSP_CODEC_OK;
    case 0x1A:
        if (cl == CL_LENGTH) {
            *mode = ADD_NEW;
            if (wsp_get_long_int(&v, &n) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            *out = httpDate(n);
            return WSP_CODEC_OK;
        }
        if (cl < CL_QTEXT || cl == CL_SHORT)
            return WSP_CODEC_EFORMAT;
        return text(&v, out);
    case 0x08: case 0x3D: case 0x47:
        return decCacheControl(v, out);
    case 0x1F: {
        if (cl == CL_SHORT) {
            if (*v.p != 0x80)
                return WSP_CODEC_EFORMAT;
            *out = "no-cache";
            return WSP_CODEC_OK;
        }
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || parameter(&g, out) != WSP_CODEC_OK ||
            g.p != g.end)
            return WSP_CODEC_EFORMAT;
        return WSP_CODEC_OK;
    }
    case 0x07: case 0x21:
        *mode = ADD_NEW;
        return decCredentials(v, out, false);
    case 0x20: case 0x2D:
        *mode = ADD_NEW;
        return decCredentials(v, out, true);
    case 0x0C: {
        if (cl == CL_TEXT)
            return text(&v, out);
        if (cl != CL_SHORT && cl != CL_LENGTH)
            return WSP_CODEC_EINVAL;
        if (wsp_get_integer(&v, &n) != WSP_CODEC_OK || n > 255 || !languageName(n))
            return WSP_CODEC_EFORMAT;
        *out = languageName(n);
        return WSP_CODEC_OK;
    }
    case 0x0F: {
        *mode = ADD_NEW;
        if (*v.p != 16 || v.end - v.p != 17)
            return WSP_CODEC_EFORMAT;
        char buf[8];
        out->clear();
        for (int i = 1; i <= 16; ++i) {
            snprintf(buf, sizeof buf, "0X%X", v.p[i]);
            *out += buf;
        }
        return WSP_CODEC_OK;
    }
    case 0x10: case 0x3E:
        *mode = ADD_NEW;
        return decRange(code, v, out);
    case 0x23:
        return decRange(code, v, out);
    case 0x25: {
        *mode = ADD_NEW;
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        uint8_t kind = *g.p++;
        if ((kind != 0x80 && kind != 0x81) || wsp_get_integer(&g, &n) != WSP_CODEC_OK || g.p != g.end)
            return WSP_CODEC_EFORMAT;
        *out = kind == 0x80 ? httpDate(n) : std::to_string(n);
        return WSP_CODEC_OK;
    }
    case 0x2A: case 0x3A: {
        if (cl == CL_TEXT) {
            if (text(&v, out) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        } else if (cl == CL_SHORT || (code == 0x3A && cl == CL_LENGTH)) {
            if (wsp_get_integer(&v, &n) != WSP_CODEC_OK || n > 71 || !wsp_field_name((uint8_t)n))
                return WSP_CODEC_EFORMAT;
            *out = wsp_field_name((uint8_t)n);
        } else {
            return WSP_CODEC_EINVAL;
        }
        if (code == 0x3A && (*out == "transfer-encoding" || *out == "content-length" || *out == "trailer"))
            return WSP_CODEC_EFORMAT;
        return WSP_CODEC_OK;
    }
    case 0x2C: {
        if (cl == CL_SHORT) {
            *out = std::to_string(*v.p & 0x7F);
            return WSP_CODEC_OK;
        }
        wsp_cursor g;
        std::string agent, t;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end || *g.p < 0x80)
            return WSP_CODEC_EFORMAT;
        uint8_t w = *g.p++ & 0x7F;
        if (text(&g, &agent) != WSP_CODEC_OK || text(&g, &t) != WSP_CODEC_OK || g.p != g.end)
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(w) + " " + agent + " " + t;
        return WSP_CODEC_OK;
    }
    case 0x2E: case 0x45: {
        *mode = ADD_NEW;
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end)
            return WSP_CODEC_EFORMAT;
        if (*g.p >= 0x80) {
            const char *t = byCode(kDisposition, *g.p++ & 0x7F);
            if (!t)
                return WSP_CODEC_EFORMAT;
            *out = t;
        } else if (text(&g, out) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
        return parameters(&g, out, ";");
    }
    case 0x40:
        *mode = ADD_NEW;
        if (cl != CL_QSTRING && cl != CL_TEXT)
            return WSP_CODEC_EINVAL;
        if (text(&v, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (cl == CL_QSTRING)
            out->erase(0, 1);
        return WSP_CODEC_OK;
    case 0x41:
        return decSetCookie(v, out);
    case 0x43: {
        *mode = ADD_NEW;
        if (cl == CL_SHORT) {
            uint8_t b = *v.p & 0x7F;
            *out = std::to_string((b >> 4) & 7) + ((b & 15) == 15 ? "" : "." + std::to_string(b & 15));
            return WSP_CODEC_OK;
        }
        if (cl >= CL_QTEXT)
            return text(&v, out);
        /* General form: code page, then an optional short-integer version. */
        wsp_cursor g;
        if (general(&v, &g) != WSP_CODEC_OK || g.p >= g.end || *g.p < 0x80)
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(*g.p++ & 0x7F);
        if (g.p < g.end) {
            if (*g.p < 0x80 || g.end - g.p != 1)
                return WSP_CODEC_EFORMAT;
            uint8_t b = *g.p & 0x7F;
            *out += " " + std::to_string((b >> 4) & 7) + ((b & 15) == 15 ? "" : "." + std::to_string(b & 15));
        }
        return WSP_CODEC_OK;
    }
    case 0x37: case 0x44: {
        *mode = ADD_NEW;
        if (cl == CL_SHORT) {
            const char *t = byCode(kProfileWarnings, *v.p & 0x7F);
            if (!t)
                return WSP_CODEC_EFORMAT;
            *out = t;
            return WSP_CODEC_OK;
        }
        /* General form: the code, the profile it is about and when it was given. */
        wsp_cursor g;
        if (cl > CL_QUOTE_LEN || general(&v, &g) != WSP_CODEC_OK || g.p >= g.end || *g.p < 0x80)
            return WSP_CODEC_EFORMAT;
        const char *t = byCode(kProfileWarnings, *g.p++ & 0x7F);
        std::string target;
        if (!t || g.p >= g.end || classOf(*g.p) < CL_QTEXT || classOf(*g.p) == CL_SHORT ||
            text(&g, &target) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (g.p >= g.end || classOf(*g.p) != CL_LENGTH || wsp_get_long_int(&g, &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        *out = std::string(t) + "  " + target + " " + httpDate(n);
        return WSP_CODEC_OK;
    }
    case 0x34:
        *mode = ADD_NEW;
        if (cl != CL_SHORT || (*v.p & 0x7F) > 7 || has(list, "push-flag"))
            return WSP_CODEC_EFORMAT;
        *out = std::to_string(*v.p & 0x7F);
        return WSP_CODEC_OK;
    case 0x46:
        *mode = ADD_NEW;
        if (*v.p != 0x80)
            return WSP_CODEC_EFORMAT;
        *out = "close-subordinate";
        return WSP_CODEC_OK;
    case 0x2F: case 0x32: {
        *mode = code == 0x2F ? ADD_NEW : ADD_MERGE;
        if (code == 0x2F && has(list, "x-wap-application-id"))
            return WSP_CODEC_EFORMAT;
        if (code == 0x32 && *v.p == 0x80) {
            *out = "*";
            return WSP_CODEC_OK;
        }
        if (cl == CL_SHORT || cl == CL_LENGTH) {
            if (wsp_get_integer(&v, &n) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            const char *t = WspCodes_applicationId((uint32_t)n);
            if (!t)
                return WSP_CODEC_EFORMAT;
            *out = t;
            return WSP_CODEC_OK;
        }
        return text(&v, out);
    }
    default:
        return WSP_CODEC_EINVAL; /* no decoder: the value is skipped */
    }
}

/* ---- encoder helpers ---- */

std::string trim(const std::string &s) { return Plat_trimmed(s, PLAT_BLANKS_LINE); }

std::string lower(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

/* The first place at or after `from` where `match` holds outside double-quoted runs, or the end of
 * the text (the terminating NUL); *open tells whether a quoted run was still open there. Every
 * splitting and searching of header texts goes through this one scan. */
template <typename Match> const char *outsideQuotes(const char *from, Match match, bool *open)
{
    bool quoted = false;
    for (; *from; ++from) {
        if (!quoted && match(from))
            break;
        if (*from == '"')
            quoted = !quoted;
    }
    if (open)
        *open = quoted;
    return from;
}

/* Splits at a separator outside double-quoted runs; pieces are trimmed and empty ones dropped. An
 * unterminated quoted run takes the rest of the text into its piece. */
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    const char *p = s.c_str(), *end = p + s.size();
    while (p <= end) {
        /* a NUL inside the text parts pieces as the separator does */
        const char *at = outsideQuotes(p, [sep](const char *c) { return *c == sep; }, nullptr);
        std::string piece = trim(std::string(p, (size_t)(at - p)));
        if (!piece.empty())
            out.push_back(piece);
        p = at + 1;
    }
    return out;
}

bool isTokenChar(unsigned char c)
{
    return c > 32 && c < 127 && !strchr("()<>@,;:\\/[]?={}\"", c);
}

int putToken(const std::string &t, std::string *out)
{
    if (t.empty())
        return WSP_CODEC_EFORMAT;
    for (unsigned char c : t)
        if (!isTokenChar(c))
            return WSP_CODEC_EFORMAT;
    *out += t;
    out->push_back('\0');
    return WSP_CODEC_OK;
}

int putTextString(const std::string &t, std::string *out, bool quoteHigh = true)
{
    for (unsigned char c : t)
        if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127)
            return WSP_CODEC_EFORMAT;
    if (quoteHigh && !t.empty() && (unsigned char)t[0] >= 128)
        out->push_back('\x7F');
    *out += t;
    out->push_back('\0');
    return WSP_CODEC_OK;
}

void putInteger(uint32_t v, std::string *out)
{
    if (v < 128)
        out->push_back((char)(0x80 | v));
    else
        wsp_put_long_int(v, out);
}

void putValueLength(const std::string &value, std::string *out)
{
    if (value.size() <= 30) {
        out->push_back((char)value.size());
    } else {
        out->push_back('\x1F');
        wsp_put_uintvar((uint32_t)value.size(), out);
    }
    *out += value;
}

bool decimal(const std::string &s, uint32_t *v)
{
    if (s.empty() || s.size() > 10 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    unsigned long long n = strtoull(s.c_str(), nullptr, 10);
    if (n > 0xFFFFFFFFull)
        return false;
    *v = (uint32_t)n;
    return true;
}

bool number(const std::string &s, uint32_t *v)
{
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        std::string h = s.substr(2);
        if (h.empty() || h.size() > 8 || h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        *v = (uint32_t)strtoul(h.c_str(), nullptr, 16);
        return true;
    }
    return decimal(s, v);
}

/* A number field's text as an Integer-value: decimal below 0xFFFFFFFF, or hexadecimal after "0x".
 * A hexadecimal value of 0xFFFFFFFF or more goes as its raw octets behind their count (the first
 * octet takes a single digit when the count of digits is odd), as far as a Short-length counts.
 * Anything else is a format error, never a zero. */
int putNumberText(const std::string &t, std::string *out)
{
    uint32_t n = 0;
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        const std::string h = t.substr(2);
        if (h.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return WSP_CODEC_EFORMAT;
        const size_t lead = h.find_first_not_of('0');
        const size_t significant = lead == std::string::npos ? 0 : h.size() - lead;
        n = significant ? (uint32_t)strtoul(h.c_str() + lead, nullptr, 16) : 0;
        if (significant <= 8 && n != 0xFFFFFFFFu) {
            putInteger(n, out);
            return WSP_CODEC_OK;
        }
        if ((h.size() + 1) / 2 > 30)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)((h.size() + 1) / 2));
        size_t i = h.size() % 2;
        if (i)
            out->push_back((char)strtoul(h.substr(0, 1).c_str(), nullptr, 16));
        for (; i < h.size(); i += 2)
            out->push_back((char)strtoul(h.substr(i, 2).c_str(), nullptr, 16));
        return WSP_CODEC_OK;
    }
    if (!decimal(t, &n) || n == 0xFFFFFFFFu)
        return WSP_CODEC_EFORMAT;
    putInteger(n, out);
    return WSP_CODEC_OK;
}

/* Q-value text 0.d, 0.dd, 0.ddd; "1.0" leaves the parameter out (empty out). */
int encQ(std::string t, std::string *out)
{
    t = trim(t);
    size_t dot = t.find('.');
    std::string ip = t.substr(0, dot), fp = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (fp.find_first_not_of("0123456789") != std::string::npos || fp.size() > 3)
        return WSP_CODEC_EFORMAT;
    while (!fp.empty() && fp.back() == '0')
        fp.pop_back();
    if (ip == "1" && dot != std::string::npos && fp.empty())
        return WSP_CODEC_OK;
    if (ip != "0")
        return WSP_CODEC_EFORMAT;
    uint32_t q = fp.empty() ? 1 : fp.size() == 1 ? 10 * (uint32_t)atoi(fp.c_str()) + 1
                 : fp.size() == 2                 ? (uint32_t)atoi(fp.c_str()) + 1
                                                  : (uint32_t)atoi(fp.c_str()) + 100;
    wsp_put_uintvar(q, out);
    return WSP_CODEC_OK;
}

int putVersion(const std::string &t, std::string *out)
{
    size_t dot = t.find('.');
    std::string ma = t.substr(0, dot), mi = dot == std::string::npos ? "" : t.substr(dot + 1);
    if (ma.size() == 1 && isdigit((unsigned char)ma[0]) && ma[0] < '8' &&
        (mi.empty() || (mi.size() == 1 && isdigit((unsigned char)mi[0])))) {
        int minor = mi.empty() || mi == "0" ? 15 : mi[0] - '0';
        out->push_back((char)(0x80 | (ma[0] - '0') << 4 | minor));
        return WSP_CODEC_OK;
    }
    return putTextString(t, out);
}

/* Quoted-string: the text starts with a double quote and may end with one, which is not written. */
int putQuoted(const std::string &t, std::string *out)
{
    if (t.empty() || t[0] != '"')
        return WSP_CODEC_EFORMAT;
    std::string inner = t.substr(1);
    if (!inner.empty() && inner.back() == '"')
        inner.pop_back();
    if (inner.find('"') != std::string::npos)
        return WSP_CODEC_EFORMAT;
    std::string v;
    if (putTextString(inner, &v, false) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    *out += '"' + v;
    return WSP_CODEC_OK;
}

/* What a gateway of each encoding version, 1.1 to 1.4, knows: the first rows of the media-type
 * table and of the parameter table. */
const int kMediaRows[] = {46, 53, 55, 64};
const int kParamRows[] = {9, 12, 17, 30};
enum { kVersions = 4, kTypeRelated = 9, kMediaCodes = 64, kContentTypeWork = 150, kParamWork = 1024 };
/* The field codes a gateway of each encoding version knows: a name that a later version repeats
 * under a new code goes out under the newest code the session's version allows. */
const int kFieldCodes[] = {0x2F, 0x38, 0x44, 0x48};
const char *const kVersionNames[] = {"1.1", "1.2", "1.3", "1.4"};

/* 0 to 3 for "1.1" to "1.4"; -1 for any other text or none. */
int versionIndexOf(const char *version)
{
    for (int i = 0; i < kVersions && version; ++i)
        if (strcmp(version, kVersionNames[i]) == 0)
            return i;
    return -1;
}

/* The parameter's code among the version's rows, searched from the highest down: -1 for a name no
 * usable row has, -2 for a row that belongs to another media type than the one given. The
 * multipart/related "type" (code 9) gives way to the plain one (code 3) for any other media. */
int paramCode(const std::string &name, int versionIndex, const char *media)
{
    const bool related = media && strcasecmp(media, "multipart/related") == 0;
    const bool connectivity = media && strcasecmp(media, "application/vnd.wap.connectivity-wbxml") == 0;
    for (int i = kParamRows[versionIndex] - 1; i >= 0; --i) {
        if (!kParams[i][0] || strcasecmp(kParams[i], name.c_str()) != 0)
            continue;
        switch (i) {
        case kTypeRelated:
            if (related)
                return i;
            continue;
        case 10: case 11: case 25: case 26:
            return related ? i : -2;
        case 17: case 18:
            return connectivity ? i : -2;
        default:
            return i;
        }
    }
    return -1;
}

/* The typed value of a well-known parameter by its code. *fallback is set when the value may
 * instead go untyped after the parameter's name (a character set no row names); codes without a
 * typed form (the empty row, 30 and above) write nothing; EINVAL for a negative code. */
int paramValue(const std::string &value, int code, std::string *out, bool *fallback)
{
    *fallback = false;
    uint32_t n = 0;
    switch (code) {
    case 0:
        return encQ(value, out);
    case 1: {
        int cs = byText(kCharsets, value);
        if (cs < 0) {
            *fallback = true;
            return WSP_CODEC_EFORMAT;
        }
        putInteger((uint32_t)cs, out);
        return WSP_CODEC_OK;
    }
    case 2:
        return putVersion(value, out);
    case 3: case 14: case 22:
        return putNumberText(value, out);
    case 7: {
        const int field = wsp_field_code(value.c_str());
        if (field >= 0 && field < 128) {
            out->push_back((char)(0x80 | field));
            return WSP_CODEC_OK;
        }
        return putToken(value, out);
    }
    case 8: case 17:
        if (!number(value, &n) || n >= 128)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | n));
        return WSP_CODEC_OK;
    case kTypeRelated: {
        for (uint32_t i = 0; i < kMediaCodes; ++i) {
            const char *t = wsp_content_type_text(i);
            if (t && strcasecmp(t, value.c_str()) == 0) {
                out->push_back((char)(0x80 | i));
                return WSP_CODEC_OK;
            }
        }
        /* A media type the table lacks is Extension-media text: a type's "/" is no token character,
         * and a token would refuse every such type. */
        return value.empty() ? (int)WSP_CODEC_EFORMAT : putTextString(value, out, false);
    }
    case 16:
        out->push_back('\0');
        return WSP_CODEC_OK;
    case 19: case 20: case 21:
        if (wsp_put_date_text(value.c_str(), &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        wsp_put_long_int(n, out);
        return WSP_CODEC_OK;
    case 25: case 26:
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
            return putQuoted("\"" + value.substr(1, value.size() - 2) + "\"", out);
        return putToken(value, out);
    case 18: case 23: case 24: case 27: case 28: case 29:
        return !value.empty() && value[0] == '"' ? putQuoted(value, out) : putToken(value, out);
    case 5: case 6: case 10: case 11: case 12: case 13: case 15:
        return putTextString(value, out);
    default:
        return code < 0 ? (int)WSP_CODEC_EINVAL : (int)WSP_CODEC_OK;
    }
}

/* One parameter name=value (or a bare name) for a gateway of the version index's encoding
 * version, of the media type given (or none). Only the ends are trimmed and the blanks in front of
 * the value skipped: a blank before the "=" belongs to the name, which no row or token has. */
int encParameter(const std::string &piece, std::string *out, int versionIndex, const char *media)
{
    if (versionIndex < 0 || versionIndex >= kVersions)
        return WSP_CODEC_EVERSION;
    const std::string t = trim(piece);
    const size_t eq = t.find('=');
    const std::string name = t.substr(0, eq);
    std::string value;
    if (eq != std::string::npos) {
        value = t.substr(eq + 1);
        value.erase(0, std::min(value.size(), value.find_first_not_of(" \t\r\n")));
    }
    const int code = paramCode(name, versionIndex, media);
    if (code == -2)
        return WSP_CODEC_EFORMAT;
    if (eq == std::string::npos) {
        if (code >= 0)
            putInteger((uint32_t)code, out);
        else if (putToken(name, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        out->push_back('\0');
        return WSP_CODEC_OK;
    }
    if (code >= 0) {
        std::string typed;
        bool fallback = false;
        int rc = paramValue(value, code, &typed, &fallback);
        if (rc == WSP_CODEC_OK && typed.size() > kParamWork)
            rc = WSP_CODEC_EFORMAT, fallback = false;
        if (rc == WSP_CODEC_OK) {
            if (!typed.empty()) /* q=1.0 leaves the parameter out */
                putInteger((uint32_t)code, out), *out += typed;
            return WSP_CODEC_OK;
        }
        if (!fallback)
            return WSP_CODEC_EFORMAT;
    }
    if (putToken(name, out) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    uint32_t n = 0;
    if (decimal(value, &n)) {
        putInteger(n, out);
        return WSP_CODEC_OK;
    }
    if (!value.empty() && value[0] == '"')
        return putQuoted(value, out);
    return putToken(value, out);
}

/* A media type with its parameters for a gateway of the version index's encoding version; with
 * parameters, the value may take at most `work` octets before its length. */
int encMediaType(const std::string &value, int versionIndex, size_t work, std::string *out)
{
    if (versionIndex < 0 || versionIndex >= kVersions)
        return WSP_CODEC_EVERSION;
    std::vector<std::string> parts = split(value, ';');
    if (parts.empty())
        return WSP_CODEC_EFORMAT;
    int code = -1;
    for (int i = kMediaRows[versionIndex] - 1; i >= 0; --i)
        if (strcasecmp(wsp_content_type_text((uint32_t)i), parts[0].c_str()) == 0)
            code = i;
    if (parts.size() == 1) {
        if (code >= 0)
            out->push_back((char)(0x80 | code));
        else
            return putTextString(parts[0], out, false);
        return WSP_CODEC_OK;
    }
    std::string inner;
    if (code >= 0)
        inner.push_back((char)(0x80 | code));
    else if (putTextString(parts[0], &inner) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    for (size_t i = 1; i < parts.size(); ++i) {
        const int rc = encParameter(parts[i], &inner, versionIndex, parts[0].c_str());
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    if (inner.size() > work)
        return WSP_CODEC_EFORMAT;
    putValueLength(inner, out);
    return WSP_CODEC_OK;
}

/* Accept-Charset, Accept-Language (and their later codes): one field per element. */
int encAcceptGeneral(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return code == 0x01 || code == 0x03 ? WSP_CODEC_EINVAL : WSP_CODEC_OK;
    for (const std::string &el : els) {
        std::vector<std::string> pieces = split(el, ';');
        if (pieces.empty())
            return WSP_CODEC_EFORMAT;
        const std::string &tok = pieces[0];
        int n;
        if (tok == "*" && code != 0x01)
            n = code == 0x3C ? 3 : 0;
        else if (code == 0x01 || code == 0x3B)
            n = byText(kCharsets, tok);
        else if (code == 0x03)
            n = byText(kLanguages, tok);
        else
            n = byText(kEncodings, tok);
        out->push_back((char)(0x80 | code));
        if (pieces.size() > 1) {
            std::string work;
            if (n >= 0)
                putInteger((uint32_t)n, &work);
            else if (putTextString(tok, &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            for (size_t i = 1; i < pieces.size(); ++i) {
                if ((code == 0x01 || code == 0x03) && i > 1)
                    return WSP_CODEC_EFORMAT;
                size_t eq = pieces[i].find('=');
                if (lower(trim(pieces[i].substr(0, eq))) != "q")
                    return WSP_CODEC_EFORMAT;
                if (eq == std::string::npos)
                    work.push_back('\0');
                else if (encQ(pieces[i].substr(eq + 1), &work) != WSP_CODEC_OK)
                    return WSP_CODEC_EFORMAT;
            }
            putValueLength(work, out);
        } else if (n >= 0 && n < 128) {
            out->push_back((char)(0x80 | n));
        } else if (n >= 128) {
            std::string li;
            wsp_put_long_int((uint32_t)n, &li);
            putValueLength(li, out);
        } else if (putTextString(tok, out, false) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
    }
    return WSP_CODEC_OK;
}

template <size_t N> int encTokenList(int code, const Row (&rows)[N], const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(code == 0x22 ? trim(value) : lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (size_t i = 0; i < els.size(); ++i) {
        if (code == 0x04 && i == 0 && els[0] == "none" && els.size() > 1)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | code));
        int n = byText(rows, els[i], code != 0x22);
        if (n >= 0)
            out->push_back((char)(0x80 | n));
        else if (putToken(els[i], out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

int encCacheControl(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EINVAL;
    int rows = code == 0x08 ? 11 : 12;
    for (const std::string &el : els) {
        size_t eq = el.find('=');
        std::string name = trim(el.substr(0, eq));
        int d = -1;
        for (int i = 0; i < rows; ++i)
            if (name == kCacheControl[i])
                d = i;
        out->push_back((char)(0x80 | code));
        if (eq == std::string::npos) {
            if (d == 2 || d == 4)
                return WSP_CODEC_EINVAL;
            if (d >= 0)
                out->push_back((char)(0x80 | d));
            else if (putToken(name, out) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            continue;
        }
        std::string v = trim(el.substr(eq + 1));
        if (d == 1 || d == 5 || d == 6 || d == 8 || d == 9 || d == 10)
            return WSP_CODEC_EINVAL;
        std::string work;
        uint32_t n = 0;
        if (d >= 0)
            work.push_back((char)(0x80 | d));
        else if (putToken(name, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        if (d == 0 || d == 7) {
            if (v.size() < 2 || v.front() != '"' || v.back() != '"')
                return WSP_CODEC_EFORMAT;
            std::vector<std::string> names = split(v.substr(1, v.size() - 2), ',');
            if (names.empty())
                return WSP_CODEC_EFORMAT;
            for (const std::string &f : names) {
                int fc = wsp_field_code(f.c_str());
                if (fc >= 0)
                    putInteger((uint32_t)fc, &work);
                else if (putToken(f, &work) != WSP_CODEC_OK)
                    return WSP_CODEC_EFORMAT;
            }
        } else if (d >= 0) {
            if (putNumberText(v, &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        } else if (decimal(v, &n)) {
            putInteger(n, &work);
        } else if (!v.empty() && v[0] == '"') {
            if (putTextString(v.substr(0, v.size() - (v.back() == '"' && v.size() > 1)), &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        } else if (putToken(v, &work) != WSP_CODEC_OK) {
            return WSP_CODEC_EFORMAT;
        }
        putValueLength(work, out);
    }
    return WSP_CODEC_OK;
}

int encRange(int code, const std::string &value, std::string *out)
{
    std::string v = trim(value);
    if (code == 0x23) {
        /* "bytes=a-b, c-, -d"; blanks around "=" are allowed */
        size_t eq = v.find('=');
        if (eq == std::string::npos || lower(trim(v.substr(0, eq))) != "bytes")
            return WSP_CODEC_EFORMAT;
        std::vector<std::string> els = split(v.substr(eq + 1), ',');
        if (els.empty())
            return WSP_CODEC_EFORMAT;
        for (const std::string &el : els) {
            size_t dash = el.find('-');
            if (dash == std::string::npos)
                return WSP_CODEC_EFORMAT;
            std::string a = trim(el.substr(0, dash)), b = trim(el.substr(dash + 1));
            uint32_t x = 0, y = 0;
            std::string work;
            if (a.empty()) {
                if (!decimal(b, &y))
                    return WSP_CODEC_EFORMAT;
                work.push_back('\x81');
                wsp_put_uintvar(y, &work);
            } else {
                if (!decimal(a, &x) || (!b.empty() && (!decimal(b, &y) || y < x)))
                    return WSP_CODEC_EFORMAT;
                work.push_back('\x80');
                wsp_put_uintvar(x, &work);
                if (!b.empty())
                    wsp_put_uintvar(y, &work);
            }
            out->push_back('\xA3');
            putValueLength(work, out);
        }
        return WSP_CODEC_OK;
    }
    /* Content-Range "bytes first-last/length" */
    std::string l = lower(v);
    if (l.compare(0, 6, "bytes ") != 0)
        return WSP_CODEC_EFORMAT;
    size_t dash = l.find('-'), slash = l.find('/');
    uint32_t first = 0, total = 0;
    if (dash == std::string::npos || slash == std::string::npos || slash < dash ||
        !decimal(trim(l.substr(6, dash - 6)), &first))
        return WSP_CODEC_EFORMAT;
    std::string t = trim(l.substr(slash + 1)), work;
    wsp_put_uintvar(first, &work);
    if (t == "*" && code == 0x3E)
        work.push_back('\x80');
    else if (decimal(t, &total))
        wsp_put_uintvar(total, &work);
    else
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    putValueLength(work, out);
    return WSP_CODEC_OK;
}

int encCredentials(int code, const std::string &value, int versionIndex, std::string *out)
{
    std::string v = trim(value);
    size_t sp = v.find(' ');
    std::string scheme = lower(v.substr(0, sp)), rest = sp == std::string::npos ? "" : trim(v.substr(sp));
    std::string work;
    if (scheme == "basic") {
        if (rest.empty())
            return WSP_CODEC_EFORMAT;
        size_t colon = rest.find(':');
        std::string user = trim(rest.substr(0, colon)), pass = colon == std::string::npos ? "" : trim(rest.substr(colon + 1));
        work.push_back('\x80');
        if (putTextString(user, &work) != WSP_CODEC_OK || putTextString(pass, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    } else {
        if (putToken(scheme, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        for (const std::string &p : split(lower(rest), ','))
            if (encParameter(p, &work, versionIndex, nullptr) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
    }
    out->push_back((char)(0x80 | code));
    putValueLength(work, out);
    return WSP_CODEC_OK;
}

/* One field's encoder by its code, with the version index of the session's encoding version
 * (-1 for a version the table lacks) for the fields that carry parameters. */
int encodeField(int code, const std::string &value, int versionIndex, std::string *out)
{
    uint32_t n = 0;
    switch (code) {
    case 0x00: {
        if (versionIndex < 0 || versionIndex >= kVersions)
            return WSP_CODEC_EVERSION;
        std::vector<std::string> els = split(trim(value), ',');
        for (const std::string &el : els) {
            out->push_back('\x80');
            if (encMediaType(el, versionIndex, kParamWork, out) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        }
        return WSP_CODEC_OK;
    }
    case 0x01: case 0x03: case 0x3B: case 0x3C:
        return encAcceptGeneral(code, value, out);
    case 0x02:
        return trim(value).empty() ? WSP_CODEC_OK : encTokenList(code, kEncodings, value, out);
    case 0x04:
        return encTokenList(code, kAcceptRanges, value, out);
    case 0x09:
        return encTokenList(code, kConnection, value, out);
    case 0x0B:
        return encTokenList(code, kEncodings, value, out);
    case 0x22:
        return encTokenList(code, kMethods, value, out);
    case 0x27:
        return encTokenList(code, kTransferEnc, value, out);
    case 0x06:
        for (const std::string &el : split(trim(value), ',')) {
            int m = byText(kMethods, el, false);
            if (m < 0 && (!number(el, &n) || n < 64 || n > 127))
                return WSP_CODEC_EFORMAT;
            out->push_back('\x86');
            out->push_back((char)(0x80 | (m >= 0 ? (uint32_t)m : n)));
        }
        return WSP_CODEC_OK;
    case 0x07: case 0x21:
        return encCredentials(code, value, versionIndex, out);
    case 0x08: case 0x3D: case 0x47:
        return encCacheControl(code, value, out);
    case 0x05: case 0x0D: case 0x1E:
        out->push_back((char)(0x80 | code));
        return putNumberText(trim(value), out);
    case 0x0A: case 0x0E: case 0x13: case 0x15: case 0x16: case 0x1C: case 0x24: case 0x26: case 0x29:
    case 0x30: case 0x31:
        out->push_back((char)(0x80 | code));
        return putTextString(trim(value), out);
    case 0x12: case 0x14: case 0x17: case 0x1B: case 0x1D: case 0x3F:
        if (wsp_put_date_text(value.c_str(), &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | code));
        wsp_put_long_int(n, out);
        return WSP_CODEC_OK;
    case 0x10: case 0x3E: case 0x23:
        return encRange(code, value, out);
    case 0x40: {
        /* The whole id, angle brackets kept, as a Quoted-string: a peer drops only the quote octet
         * and reads back the id it was given. */
        std::string v = trim(value);
        if (v.size() < 2 || v.front() != '<' || v.back() != '>')
            return WSP_CODEC_EFORMAT;
        out->push_back('\xC0');
        return putTextString("\"" + v, out);
    }
    case 0x46:
        if (lower(split(trim(value), ';').empty() ? "" : split(trim(value), ';')[0]) != "close-subordinate")
            return WSP_CODEC_EFORMAT;
        out->append("\xC6\x80", 2);
        return WSP_CODEC_OK;
    default:
        return encodeFieldFurther(code, value, versionIndex, out);
    }
}

int toSeconds(int year, int mon, int day, int h, int mi, int s, uint32_t *out)
{
    if (year < 1970 || year > 2069 || mon < 0 || mon > 11 || day < 1 || day > 31 || h > 23 || mi > 59 || s > 60)
        return WSP_CODEC_EFORMAT;
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = year - 1900;
    tm.tm_mon = mon;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    time_t t = timegm(&tm);
    if (t < 0)
        return WSP_CODEC_EFORMAT;
    *out = (uint32_t)t;
    return WSP_CODEC_OK;
}

int indexOf(const char *const *list, int count, const std::string &t)
{
    for (int i = 0; i < count; ++i)
        if (t == list[i])
            return i;
    return -1;
}

bool parseTime(const std::string &t, int *h, int *m, int *s)
{
    std::vector<std::string> p = split(t, ':');
    if (p.size() != 3)
        return false;
    uint32_t a, b, c;
    if (!decimal(p[0], &a) || !decimal(p[1], &b) || !decimal(p[2], &c))
        return false;
    *h = (int)a;
    *m = (int)b;
    *s = (int)c;
    return true;
}

/* ---- Content-Language to X-Wap-Tod ---- */

/* A composite value: the field code, then the value behind its length, which may take at most a
 * work area's 1024 octets. */
int putGeneral(int code, const std::string &work, std::string *out)
{
    if (work.size() > kParamWork)
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    putValueLength(work, out);
    return WSP_CODEC_OK;
}

/* A date field: the seconds since 1970 as a Long-integer. */
int encDate(int code, const std::string &value, std::string *out)
{
    uint32_t n = 0;
    if (wsp_put_date_text(value.c_str(), &n) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    wsp_put_long_int(n, out);
    return WSP_CODEC_OK;
}

/* An application id the table lacks goes as a Uri-value (a Text-string): the ids are URNs, and
 * their ":" is no token character. For a token the octets are the same. */
int putApplicationId(const std::string &id, std::string *out)
{
    const int n = WspCodes_applicationIdCode(id.c_str());
    if (n >= 0) {
        putInteger((uint32_t)n, out);
        return WSP_CODEC_OK;
    }
    return putTextString(id, out);
}

int encContentLanguage(const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        out->push_back('\x8C');
        const int n = byText(kLanguages, el);
        if (n >= 0)
            putInteger((uint32_t)n, out);
        else if (putToken(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* Sixteen groups "0x" and one or two hexadecimal digits, written one after another: a group takes a
 * single digit when the next group starts right behind it. */
int encContentMd5(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    auto groupAt = [&v](size_t i) { return i + 1 < v.size() && v[i] == '0' && (v[i + 1] == 'x' || v[i + 1] == 'X'); };
    std::string digest;
    size_t i = 0;
    while (digest.size() < 16) {
        if (!groupAt(i))
            return WSP_CODEC_EFORMAT;
        i += 2;
        if (i >= v.size() || !isxdigit((unsigned char)v[i]))
            return WSP_CODEC_EFORMAT;
        const size_t digits = i + 1 < v.size() && isxdigit((unsigned char)v[i + 1]) && !groupAt(i + 1) ? 2 : 1;
        digest.push_back((char)strtoul(v.substr(i, digits).c_str(), nullptr, 16));
        i += digits;
    }
    if (i != v.size())
        return WSP_CODEC_EFORMAT;
    out->append("\x8F\x10", 2);
    *out += digest;
    return WSP_CODEC_OK;
}

/* If-Match, If-None-Match, Upgrade and Via: texts kept as written, one field each. */
int encTextList(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    if (els.empty() || ((code == 0x18 || code == 0x19) && els[0] == "*" && els.size() > 1))
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        out->push_back((char)(0x80 | code));
        if (putTextString(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* A date when the text starts with a day's name, else an entity tag kept as written. */
int encIfRange(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    if (v.empty())
        return WSP_CODEC_EFORMAT;
    if (v.size() >= 3 && indexOf(kDays, 7, lower(v.substr(0, 3))) >= 0)
        return encDate(0x1A, v, out);
    out->push_back('\x9A');
    return putTextString(v, out);
}

int encPragma(const std::string &value, int versionIndex, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        if (el == "no-cache") {
            out->append("\x9F\x80", 2);
            continue;
        }
        std::string work;
        if (encParameter(el, &work, versionIndex, nullptr) != WSP_CODEC_OK || putGeneral(0x1F, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* One challenge: the scheme (0x80 for a bare basic one), the realm's text from its double quotes
 * and the further parameters, lower-cased. A challenge without a realm is refused. */
int encChallenge(int code, const std::string &challenge, bool basicShort, int versionIndex, std::string *out)
{
    const std::string c = trim(challenge);
    const size_t sp = c.find_first_of(" \t");
    const std::string scheme = c.substr(0, sp);
    std::vector<std::string> pieces = split(sp == std::string::npos ? std::string() : c.substr(sp), ',');
    if (pieces.empty())
        return WSP_CODEC_EFORMAT;
    const size_t eq = pieces[0].find('=');
    const std::string realm = eq == std::string::npos ? std::string() : trim(pieces[0].substr(eq + 1));
    if (eq == std::string::npos || lower(trim(pieces[0].substr(0, eq))) != "realm" || realm.size() < 2 ||
        realm.front() != '"' || realm.back() != '"')
        return WSP_CODEC_EFORMAT;
    std::string work;
    if (basicShort)
        work.push_back('\x80');
    else if (putToken(scheme, &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    if (putTextString(realm.substr(1, realm.size() - 2), &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    for (size_t i = 1; i < pieces.size(); ++i)
        if (encParameter(lower(pieces[i]), &work, versionIndex, nullptr) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    return putGeneral(code, work, out);
}

/* Marks where one challenge ends and the next begins: every "realm" after the first one takes the
 * last "," before it (outside double quotes) as its challenge's start, turned into ";". */
int splitChallenges(std::string *text)
{
    bool first = true;
    size_t lastComma = std::string::npos, lastRealm = 0;
    bool quoted = false;
    for (size_t i = 0; i < text->size(); ++i) {
        const char ch = (*text)[i];
        if (ch == '"') {
            quoted = !quoted;
            continue;
        }
        if (quoted)
            continue;
        if (ch == ',') {
            lastComma = i;
        } else if (strncasecmp(text->c_str() + i, "realm", 5) == 0) {
            if (!first) {
                if (lastComma == std::string::npos || lastComma < lastRealm)
                    return WSP_CODEC_EFORMAT;
                (*text)[lastComma] = ';';
            }
            first = false;
            lastRealm = i;
            i += 4;
        }
    }
    return WSP_CODEC_OK;
}

int encWwwAuthenticate(const std::string &value, int versionIndex, std::string *out)
{
    std::string v = trim(value);
    if (splitChallenges(&v) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    std::vector<std::string> challenges = split(v, ';');
    if (challenges.empty())
        return WSP_CODEC_EINVAL;
    for (const std::string &ch : challenges) {
        const bool bare = !*outsideQuotes(ch.c_str(), [](const char *p) { return *p == ','; }, nullptr);
        const bool basicShort = bare && ch.compare(0, ch.find_first_of(" \t"), "basic") == 0;
        const int rc = encChallenge(0x2D, ch, basicShort, versionIndex, out);
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    return WSP_CODEC_OK;
}

/* A date when the text starts as a day's name does ("fri" to "wed"), else delta seconds. */
int encRetryAfter(const std::string &value, std::string *out)
{
    const std::string v = lower(trim(value));
    if (v.empty())
        return WSP_CODEC_EFORMAT;
    std::string work;
    if (v[0] >= 'f' && v[0] <= 'w') {
        uint32_t n = 0;
        if (wsp_put_date_text(v.c_str(), &n) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        work.push_back('\x80');
        wsp_put_long_int(n, &work);
    } else {
        work.push_back('\x81');
        if (putNumberText(v, &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return putGeneral(0x25, work, out);
}

/* Vary and Trailer: header names by their field codes, others as tokens ("*" among them). A
 * trailer may not name the fields that frame the body. */
int encFieldNames(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        if (code == 0x3A && (el == "transfer-encoding" || el == "content-length" || el == "trailer"))
            return WSP_CODEC_EFORMAT;
        out->push_back((char)(0x80 | code));
        const int field = wsp_field_code(el.c_str());
        if (field >= 0)
            putInteger((uint32_t)field, out);
        else if (putToken(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* "code agent text" per element, the parts parted by blanks outside double quotes; a bare code
 * goes alone. The code is two digits. */
int encWarning(const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    if (els.empty())
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        std::vector<std::string> parts = split(el, ' ');
        uint32_t n = 0;
        if (parts.empty() || parts.size() == 2 || parts.size() > 3 || parts[0].size() != 2 || !decimal(parts[0], &n))
            return WSP_CODEC_EFORMAT;
        if (parts.size() == 1) {
            out->push_back('\xAC');
            out->push_back((char)(0x80 | n));
            continue;
        }
        std::string work(1, (char)(0x80 | n));
        if (putTextString(parts[1], &work) != WSP_CODEC_OK || putTextString(parts[2], &work) != WSP_CODEC_OK ||
            putGeneral(0x2C, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* One disposition with its parameters. Only the type is lower-cased: a file name keeps its case. */
int encContentDisposition(int code, const std::string &value, int versionIndex, std::string *out)
{
    std::vector<std::string> pieces = split(trim(value), ';');
    if (pieces.empty())
        return WSP_CODEC_EFORMAT;
    const std::string type = lower(pieces[0]);
    std::string work;
    const int d = byText(kDisposition, type);
    if (d >= 0)
        work.push_back((char)(0x80 | d));
    else if (putToken(type, &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    for (size_t i = 1; i < pieces.size(); ++i)
        if (encParameter(pieces[i], &work, versionIndex, nullptr) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    return putGeneral(code, work, out);
}

/* X-Wap-Application-Id (one id; none writes nothing) and Accept-Application ("*" takes every
 * application, so nothing after it counts). */
int encApplications(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(lower(trim(value)), ',');
    if (els.empty())
        return code == 0x2F ? WSP_CODEC_OK : WSP_CODEC_EFORMAT;
    if (code == 0x2F && els.size() > 1)
        return WSP_CODEC_EFORMAT;
    for (const std::string &el : els) {
        out->push_back((char)(0x80 | code));
        if (code == 0x32 && el == "*") {
            out->push_back('\x80');
            break;
        }
        if (putApplicationId(el, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* Bearer-Indication and Push-Flag: one decimal number, the flags no more than 7. */
int encOneNumber(int code, const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    uint32_t n = 0;
    if (els.size() != 1 || !decimal(els[0], &n) || (code == 0x34 && n > 7))
        return WSP_CODEC_EFORMAT;
    out->push_back((char)(0x80 | code));
    putInteger(n, out);
    return WSP_CODEC_OK;
}

/* A name=value expression's value: a Quoted-string when it starts with a double quote, else a
 * token; no "=" at all is the empty value. */
int putExpression(const std::string &piece, std::string *out)
{
    const size_t eq = piece.find('=');
    if (putToken(trim(piece.substr(0, eq)), out) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    if (eq == std::string::npos) {
        out->push_back('\0');
        return WSP_CODEC_OK;
    }
    const std::string v = trim(piece.substr(eq + 1));
    return !v.empty() && v[0] == '"' ? putQuoted(v, out) : putToken(v, out);
}

/* "100-continue", or expressions kept as written. */
int encExpect(const std::string &value, std::string *out)
{
    std::vector<std::string> els = split(trim(value), ',');
    if (els.empty())
        return WSP_CODEC_EINVAL;
    for (const std::string &el : els) {
        if (lower(el) == "100-continue") {
            out->append("\xB8\x80", 2);
            continue;
        }
        std::string work;
        for (const std::string &piece : split(el, ';'))
            if (putExpression(piece, &work) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
        if (work.empty() || putGeneral(0x38, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* "trailers", or a coding with an optional q. An empty TE asks for no coding beyond chunked,
 * the default: nothing is written rather than a field code with no value behind it. */
int encTe(const std::string &value, std::string *out)
{
    static const Row kTe[] = {{2, "chunked"}, {3, "identity"}, {4, "gzip"}, {5, "compress"}, {6, "deflate"}};
    for (const std::string &el : split(lower(trim(value)), ',')) {
        if (el == "trailers") {
            out->append("\xB9\x81", 2);
            continue;
        }
        std::vector<std::string> pieces = split(el, ';');
        if (pieces.empty())
            return WSP_CODEC_EFORMAT;
        std::string work;
        const int n = byText(kTe, pieces[0]);
        if (n >= 0)
            work.push_back((char)(0x80 | n));
        else if (putToken(pieces[0], &work) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        for (size_t i = 1; i < pieces.size(); ++i) {
            const size_t eq = pieces[i].find('=');
            if (trim(pieces[i].substr(0, eq)) != "q")
                return WSP_CODEC_EFORMAT;
            if (eq == std::string::npos) {
                work.push_back('\0');
                continue;
            }
            std::string q;
            if (encQ(pieces[i].substr(eq + 1), &q) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            if (!q.empty()) /* q=1 is the default and goes unsaid */
                work += '\x80' + q;
        }
        if (putGeneral(0x39, work, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
    }
    return WSP_CODEC_OK;
}

/* Name=value with its surrounding blanks taken off; false when the "=" or either side is missing. */
bool pair(const std::string &item, std::string *name, std::string *value)
{
    const size_t eq = item.find('=');
    if (eq == std::string::npos)
        return false;
    *name = trim(item.substr(0, eq));
    *value = trim(item.substr(eq + 1));
    return !name->empty() && !value->empty();
}

/* "$Version=v; name=value; $Path=p; $Domain=d, name=value...": the version, then per cookie its
 * octet count and its name, value, path and domain. A list that does not open with its version, or
 * that carries a port, is no versioned cookie list: it goes as text, as browsers write it. */
int encCookie(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    const std::string l = lower(v);
    const size_t version = l.find("$version");
    if (l.find("$port") != std::string::npos || version == std::string::npos || version >= 8 ||
        l.find("$version", 8) != std::string::npos)
        return kNoEncoder;
    struct Item {
        std::string text;
        bool afterComma;
    };
    std::vector<Item> items;
    bool comma = false;
    for (const char *p = v.c_str();;) {
        const char *at = outsideQuotes(p, [](const char *c) { return *c == ';' || *c == ','; }, nullptr);
        const std::string t = trim(std::string(p, (size_t)(at - p)));
        if (!t.empty()) {
            items.push_back({t, comma});
            comma = false;
        }
        if (!*at)
            break;
        comma = comma || *at == ',';
        p = at + 1;
    }
    std::string name, val, outer;
    if (items.empty() || !pair(items[0].text, &name, &val) || lower(name) != "$version")
        return WSP_CODEC_EFORMAT;
    /* the version is the same quoted or not */
    if (val.size() >= 2 && val.front() == '"' && val.back() == '"')
        val = val.substr(1, val.size() - 2);
    if (val.empty() || putVersion(val, &outer) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    std::string cookieName, cookieValue, path, domain;
    bool open = false, hasPath = false, hasDomain = false;
    auto close = [&]() {
        std::string cookie;
        if (putTextString(cookieName, &cookie) != WSP_CODEC_OK || putTextString(cookieValue, &cookie) != WSP_CODEC_OK ||
            ((hasPath || hasDomain) && putTextString(path, &cookie) != WSP_CODEC_OK) ||
            (hasDomain && putTextString(domain, &cookie) != WSP_CODEC_OK) || cookie.size() > kParamWork)
            return false;
        wsp_put_uintvar((uint32_t)cookie.size(), &outer);
        outer += cookie;
        return true;
    };
    for (size_t i = 1; i < items.size(); ++i) {
        const bool hasPair = pair(items[i].text, &name, &val);
        const std::string attr = lower(trim(items[i].text.substr(0, items[i].text.find('='))));
        if (attr == "$path" || attr == "$domain") {
            bool &seen = attr == "$path" ? hasPath : hasDomain;
            if (!open || items[i].afterComma || !hasPair || seen)
                return WSP_CODEC_EFORMAT;
            seen = true;
            (attr == "$path" ? path : domain) = val;
            continue;
        }
        if ((open && !close()) || !hasPair)
            return WSP_CODEC_EFORMAT;
        cookieName = name;
        cookieValue = val;
        path.clear();
        domain.clear();
        hasPath = hasDomain = false;
        open = true;
    }
    if (!open || !close())
        return WSP_CODEC_EFORMAT;
    return putGeneral(0x42, outer, out);
}

/* "version", or "page version" for a code page's own version. Not a list. */
int encEncodingVersion(const std::string &value, std::string *out)
{
    const std::string v = trim(value);
    if (v.empty())
        return WSP_CODEC_EFORMAT;
    const size_t sp = v.find_first_of(" \t");
    if (sp == std::string::npos) {
        out->push_back('\xC3');
        return putVersion(v, out);
    }
    uint32_t page = 0;
    if (!decimal(v.substr(0, sp), &page) || page > 127)
        return WSP_CODEC_EFORMAT;
    std::string work(1, (char)(0x80 | page));
    if (putVersion(trim(v.substr(sp)), &work) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    return putGeneral(0x43, work, out);
}

int encodeFieldFurther(int code, const std::string &value, int versionIndex, std::string *out)
{
    switch (code) {
    case 0x0C:
        return encContentLanguage(value, out);
    case 0x0F:
        return encContentMd5(value, out);
    case 0x18: case 0x19: case 0x28: case 0x2B:
        return encTextList(code, value, out);
    case 0x1A:
        return encIfRange(value, out);
    case 0x1F:
        return encPragma(value, versionIndex, out);
    case 0x20:
        return encChallenge(code, value, false, versionIndex, out);
    case 0x2D:
        return encWwwAuthenticate(value, versionIndex, out);
    case 0x25:
        return encRetryAfter(value, out);
    case 0x2A: case 0x3A:
        return encFieldNames(code, value, out);
    case 0x2C:
        return encWarning(value, out);
    case 0x2E: case 0x45:
        return encContentDisposition(code, value, versionIndex, out);
    case 0x2F: case 0x32:
        return encApplications(code, value, out);
    case 0x33: case 0x34:
        return encOneNumber(code, value, out);
    case 0x38:
        return encExpect(value, out);
    case 0x39:
        return encTe(value, out);
    case 0x42:
        return encCookie(value, out);
    case 0x43:
        return encEncodingVersion(value, out);
    default:
        return kNoEncoder;
    }
}
} // namespace

int wsp_dec_parameters(wsp_cursor *c, std::string *out)
{
    if (!c || !out)
        return WSP_CODEC_EINVAL;
    return parameters(c, out, ";");
}

int wsp_put_date_text(const char *textIn, uint32_t *seconds)
{
    if (!textIn || !seconds)
        return WSP_CODEC_EINVAL;
    std::vector<std::string> tok = split(lower(trim(textIn)), ' ');
    if (tok.empty())
        return WSP_CODEC_EFORMAT;
    const std::string &first = tok[0];
    int h = 0, m = 0, s = 0;
    uint32_t day = 0, year = 0;
    if (!first.empty() && first.back() == ',') {
        std::string d = first.substr(0, first.size() - 1);
        if (first.size() <= 4) { /* RFC 1123 */
            if (indexOf(kDays, 7, d) < 0 || tok.size() < 5 || tok.size() > 6 || (tok.size() == 6 && tok[5] != "gmt"))
                return WSP_CODEC_EFORMAT;
            int mon = indexOf(kMonths, 12, tok[2]);
            if (mon < 0 || !decimal(tok[1], &day) || tok[3].size() != 4 || !decimal(tok[3], &year) ||
                !parseTime(tok[4], &h, &m, &s))
                return WSP_CODEC_EFORMAT;
            return toSeconds((int)year, mon, (int)day, h, m, s, seconds);
        }
        /* RFC 850: DD-mon-YY, the two-digit year read in 1970-2069 */
        if (indexOf(kLongDays, 7, d) < 0 || tok.size() < 3 || tok.size() > 4 || (tok.size() == 4 && tok[3] != "gmt"))
            return WSP_CODEC_EFORMAT;
        std::vector<std::string> dmy = split(tok[1], '-');
        if (dmy.size() != 3)
            return WSP_CODEC_EFORMAT;
        int mon = indexOf(kMonths, 12, dmy[1]);
        if (mon < 0 || !decimal(dmy[0], &day) || !decimal(dmy[2], &year) || !parseTime(tok[2], &h, &m, &s))
            return WSP_CODEC_EFORMAT;
        if (dmy[2].size() == 2)
            year += year < 70 ? 2000 : 1900;
        return toSeconds((int)year, mon, (int)day, h, m, s, seconds);
    }
    /* asctime: wkd mon day time year */
    if (indexOf(kDays, 7, first) < 0 || tok.size() != 5)
        return WSP_CODEC_EFORMAT;
    int mon = indexOf(kMonths, 12, tok[1]);
    if (mon < 0 || !decimal(tok[2], &day) || !parseTime(tok[3], &h, &m, &s) || tok[4].size() != 4 ||
        !decimal(tok[4], &year))
        return WSP_CODEC_EFORMAT;
    return toSeconds((int)year, mon, (int)day, h, m, s, seconds);
}

namespace {
/* Moves the cursor past one value, whatever its form; its first octet's class comes back. A value
 * that cannot be measured (a length beyond the block, a text without its NUL) is a format error. */
int skipValue(wsp_cursor *c, int *cl)
{
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    *cl = classOf(*c->p);
    if (*cl <= CL_QUOTE_LEN) {
        uint32_t len = 0;
        if (valueLength(c, &len) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        c->p += len;
    } else if (*cl == CL_SHORT) {
        ++c->p;
    } else {
        const uint8_t *z = static_cast<const uint8_t *>(memchr(c->p, 0, (size_t)(c->end - c->p)));
        if (!z)
            return WSP_CODEC_EFORMAT;
        c->p = z + 1;
    }
    return WSP_CODEC_OK;
}

/* A value that is not a well-known field's: text as text, any other form byte for byte. *kept is
 * false for bytes a text line cannot carry (a line break or a NUL would split or end the header
 * list the browser reads) or that are too long for one entry; the value is passed over then. */
int otherValue(wsp_cursor *c, std::string *value, bool *kept)
{
    *kept = true;
    if (c->p >= c->end)
        return WSP_CODEC_EFORMAT;
    const uint8_t *start = c->p;
    int cl = classOf(*c->p);
    if (*c->p == 0 || (cl >= CL_QTEXT && cl <= CL_TEXT))
        return wsp_get_text(c, value) == WSP_CODEC_OK ? (int)WSP_CODEC_OK : (int)WSP_CODEC_EFORMAT;
    if (skipValue(c, &cl) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    value->assign(reinterpret_cast<const char *>(start), (size_t)(c->p - start));
    *kept = value->size() < WSP_TEXT_MAX && value->find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
    return WSP_CODEC_OK;
}

const wsp_dec_page *findPage(const wsp_dec_page *pages, size_t count, int page)
{
    for (size_t i = 0; pages && i < count; ++i)
        if (pages[i].page == page)
            return &pages[i];
    return nullptr;
}
} // namespace

int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *out)
{
    return wsp_dec_hdr(data, length, out, kVersions);
}

int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *out, int version)
{
    return wsp_dec_hdr(data, length, out, version, nullptr, 0);
}

int wsp_dec_hdr(const uint8_t *data, size_t length, std::string *out, int version, const wsp_dec_page *pages,
                size_t pageCount)
{
    if (!out || (!data && length))
        return WSP_CODEC_EINVAL;
    /* A code beyond the session's version is no header its gateway could mean: skipped. */
    const int highest = version >= 1 && version <= kVersions ? kFieldCodes[version - 1] - 1 : -1;
    wsp_cursor c = {data, data + length};
    List list;
    out->clear();
    int page = 1;
    const wsp_dec_page *pageTable = nullptr; /* the current extension page's fields, when known */
    while (c.p < c.end) {
        uint8_t b = *c.p;
        if (b == 0x7F || (b >= 1 && b <= 31)) {
            /* A shift: the delimiter and the page's number, or a page's own short-cut octet. */
            if (b == 0x7F) {
                if (c.end - c.p < 2)
                    return WSP_CODEC_EFORMAT;
                page = c.p[1];
                c.p += 2;
            } else {
                page = b;
                ++c.p;
            }
            pageTable = page == 1 ? nullptr : findPage(pages, pageCount, page);
            if (page != 1 && pages && !pageTable)
                return WSP_CODEC_EINVAL;
            continue;
        }
        if (b >= 0x80) {
            int code = b & 0x7F;
            ++c.p;
            /* Measure the value first: a value that cannot be measured ends the block. */
            const uint8_t *start = c.p;
            int cl = 0;
            if (skipValue(&c, &cl) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            if (page != 1) {
                /* An extension page's field is known only by the page's own table; its value is
                 * not read, only carried. */
                const char *fieldName = nullptr;
                for (uint8_t i = 0; pageTable && i < pageTable->field_count && !fieldName; ++i)
                    if (pageTable->fields[i].code == code && pageTable->fields[i].name)
                        fieldName = pageTable->fields[i].name;
                wsp_cursor v = {start, c.p};
                std::string value;
                bool kept = false;
                if (!fieldName || otherValue(&v, &value, &kept) != WSP_CODEC_OK || !kept)
                    continue;
                if (listAdd(&list, lower(fieldName), value) == WSP_CODEC_EFULL) {
                    render(list, out);
                    return WSP_CODEC_EFULL;
                }
                continue;
            }
            const char *name = wsp_field_name((uint8_t)code);
            if (!name || code > highest)
                continue;
            wsp_cursor v = {start, c.p};
            std::string value;
            int mode = ADD_MERGE;
            if (code == 0x1C && cl >= CL_QTEXT && cl != CL_SHORT && (size_t)(c.p - start) > kTextLimit) {
                /* A long Location is kept in pieces of at most 1024 characters. */
                const uint8_t *s = *start == 0x7F ? start + 1 : start;
                size_t len = (size_t)(c.p - 1 - s);
                if ((len + kTextLimit - 1) / kTextLimit > kMaxLocationPieces)
                    continue;
                bool ok = true;
                for (const uint8_t *q = s; q < c.p - 1; ++q)
                    ok = ok && !((*q < 32 && *q != '\t') || *q == 127);
                if (!ok)
                    continue;
                list.cap += kMaxLocationPieces;
                for (size_t off = 0; off < len; off += kTextLimit)
                    listNew(&list, "location",
                            std::string(reinterpret_cast<const char *>(s) + off, std::min<size_t>(kTextLimit, len - off)));
                continue;
            }
            if (decodeField(code, v, &list, &value, &mode) != WSP_CODEC_OK || value.size() >= kTextLimit)
                continue; /* a malformed value is left out; the block goes on */
            if (mode == ADD_NEW)
                listNew(&list, name, value);
            else
                listAdd(&list, name, value);
        } else if (b >= 32) {
            std::string name, value;
            bool kept = false;
            if (wsp_get_text(&c, &name) != WSP_CODEC_OK || otherValue(&c, &value, &kept) != WSP_CODEC_OK)
                return WSP_CODEC_EFORMAT;
            /* On a page nobody described, even the names are not this page's to read. */
            if (!kept || (page != 1 && !pageTable))
                continue;
            for (char &ch : name)
                ch = (char)tolower((unsigned char)ch);
            /* A well-known field that finds the list full is dropped, but an application header
             * ends the block: the caller learns that the list was too small, with what it took. */
            if (listAdd(&list, name, value) == WSP_CODEC_EFULL) {
                render(list, out);
                return WSP_CODEC_EFULL;
            }
        } else {
            /* Octet 0 starts no header and shifts to no page. */
            return WSP_CODEC_EINVAL;
        }
    }
    render(list, out);
    return WSP_CODEC_OK;
}

namespace {
/* Hands each "Name: value" line of the text to take(name, value), blank lines skipped, and stops at
 * the first answer that is not OK. A line without a name or a colon, a name over 29 characters or a
 * value over the text limit is a format error. */
template <typename Take> int eachHeader(const char *text, Take take)
{
    const std::string all(text);
    size_t pos = 0;
    while (pos < all.size()) {
        size_t eol = all.find('\n', pos);
        std::string line = all.substr(pos, eol == std::string::npos ? std::string::npos : eol - pos);
        pos = eol == std::string::npos ? all.size() : eol + 1;
        line = trim(line);
        if (line.empty())
            continue;
        size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0)
            return WSP_CODEC_EFORMAT;
        std::string name = trim(line.substr(0, colon)), value = trim(line.substr(colon + 1));
        if (name.size() > 29 || value.size() > WSP_TEXT_MAX)
            return WSP_CODEC_EFORMAT;
        const int rc = take(name, value);
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    return WSP_CODEC_OK;
}

/* Later codes of repeated names that gateways agreeing to 1.3 or 1.4 do not read (Kannel drops the
 * field): Accept-Charset, Accept-Encoding and Content-Disposition keep their first codes, which
 * mean the same and which every version has. */
bool unreadByGateways(int code)
{
    return code == 0x3B || code == 0x3C || code == 0x45;
}

/* The default page's headers for the version index (-1 for a version the table lacks, which leaves
 * only Accept, known to every gateway). */
int encDefaultPage(const char *text, int versionIndex, std::string *out)
{
    const int highest = versionIndex < 0 ? 0 : kFieldCodes[versionIndex] - 1;
    return eachHeader(text, [&](const std::string &name, const std::string &value) -> int {
        /* The newest code the version allows wins where later versions repeat a name. */
        const std::string key = lower(name);
        int code = highest;
        while (code >= 0 && (key != wsp_field_name((uint8_t)code) || unreadByGateways(code)))
            --code;
        /* With the stack's feature, Encoding-Version goes as text for gateways that cannot read it. */
        if (code == 0x43 && device_Feature_EncodingVersion())
            code = -1;
        /* The content type travels in the PDU's own field; the agent takes it out of a request's
         * headers when the request has a body, so one left here has no place to go. */
        if (code == 0x11)
            return WSP_CODEC_EFORMAT;
        if (code >= 0) {
            std::string field;
            int r = encodeField(code, value, versionIndex, &field);
            if (r == WSP_CODEC_OK) {
                *out += field;
                return WSP_CODEC_OK;
            }
            if (r != kNoEncoder)
                return r == WSP_CODEC_EVERSION ? r : (int)WSP_CODEC_EFORMAT;
        }
        /* Fields without an encoder of their own travel as text, which every gateway takes. */
        if (putTextString(name, out) != WSP_CODEC_OK || putTextString(value, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        return WSP_CODEC_OK;
    });
}

/* An extension page's headers: a name its field table has goes as that code, any other as token
 * text; every value as text. */
int encExtensionPage(const wsp_hdr_page &page, std::string *out)
{
    return eachHeader(page.headers, [&](const std::string &name, const std::string &value) -> int {
        int code = -1;
        for (uint8_t i = 0; i < page.field_count && code < 0; ++i)
            if (page.fields[i].name && strcasecmp(page.fields[i].name, name.c_str()) == 0)
                code = page.fields[i].code;
        if (code > 127)
            return WSP_CODEC_EFORMAT;
        if (code >= 0)
            out->push_back((char)(0x80 | code));
        else if (putToken(name, out) != WSP_CODEC_OK)
            return WSP_CODEC_EFORMAT;
        return putTextString(value, out);
    });
}
} // namespace

int wsp_enc_hdr(const char *textIn, std::string *out, const char *version)
{
    if (!textIn || !out)
        return WSP_CODEC_EINVAL;
    return encDefaultPage(textIn, versionIndexOf(version), out);
}

int wsp_enc_hdr_pages(const wsp_hdr_page *pages, size_t count, std::string *out, const char *version)
{
    if (!out || (!pages && count))
        return WSP_CODEC_EINVAL;
    const int versionIndex = versionIndexOf(version);
    std::string block;
    for (size_t i = 0; i < count; ++i) {
        const wsp_hdr_page &page = pages[i];
        int rc;
        if (page.page == 1) {
            if (page.fields)
                return WSP_CODEC_EFORMAT;
            std::string fields;
            rc = page.headers ? encDefaultPage(page.headers, versionIndex, &fields) : (int)WSP_CODEC_OK;
            /* Back to the default page by its short-cut, unless it comes first or brings nothing. */
            if (i > 0 && !fields.empty())
                block.push_back('\x01');
            block += fields;
        } else {
            if (page.page < 16 || page.page > 127 || !page.fields)
                return WSP_CODEC_EFORMAT;
            /* Pages below 32 have a short-cut octet of their own; the rest follow the shift delimiter. */
            if (page.page >= 32)
                block.push_back('\x7F');
            block.push_back((char)page.page);
            rc = page.headers ? encExtensionPage(page, &block) : (int)WSP_CODEC_OK;
        }
        if (rc != WSP_CODEC_OK)
            return rc;
    }
    *out += block;
    return WSP_CODEC_OK;
}

void wsp_add_profile_headers(const std::string &urls, const std::string &diff, std::string *block)
{
    if (!block || urls.empty())
        return;
    std::string add;
    std::string t = urls;
    for (char &c : t)
        if (c == '\n')
            c = ',';
    for (const std::string &u : split(t, ',')) {
        add.push_back('\xB5');
        if (putTextString(u, &add) != WSP_CODEC_OK)
            return;
    }
    if (!diff.empty()) {
        add.push_back('\xB6');
        putValueLength(diff, &add);
    }
    *block += add;
}

/* ---- multipart ---- */

int wsp_dec_multipart(const uint8_t *data, size_t length, std::vector<wsp_Part> *parts)
{
    if (!parts || (!data && length))
        return WSP_CODEC_EINVAL;
    parts->clear();
    wsp_cursor c = {data, data + length};
    uint32_t count = 0;
    if (wsp_get_uintvar(&c, &count) != WSP_CODEC_OK)
        return WSP_CODEC_EFORMAT;
    /* Every part takes at least three octets: a count beyond that is a lie, refused before any work. */
    if (count > (size_t)(c.end - c.p) / 3 + 1)
        return WSP_CODEC_EFORMAT;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hl = 0, dl = 0;
        if (wsp_get_uintvar(&c, &hl) != WSP_CODEC_OK || wsp_get_uintvar(&c, &dl) != WSP_CODEC_OK ||
            (uint64_t)hl + dl > (uint64_t)(c.end - c.p) || hl == 0) {
            parts->clear();
            return WSP_CODEC_EFORMAT;
        }
        wsp_cursor h = {c.p, c.p + hl};
        wsp_Part part;
        if (wsp_dec_content_type(&h, &part.content_type) != WSP_CODEC_OK ||
            wsp_dec_hdr(h.p, (size_t)(h.end - h.p), &part.headers) != WSP_CODEC_OK) {
            parts->clear();
            return WSP_CODEC_EFORMAT;
        }
        part.data.assign(reinterpret_cast<const char *>(c.p + hl), dl);
        c.p += hl + dl;
        parts->push_back(std::move(part));
    }
    return c.p == c.end ? WSP_CODEC_OK : (parts->clear(), WSP_CODEC_EFORMAT);
}

namespace {
/* The value's octets behind the buffer's data, when they fit before its capacity. */
int appendValue(dbuff *out, const std::string &v)
{
    if (!out || !out->buff_start)
        return WSP_CODEC_EINVAL;
    const size_t end = (size_t)out->data_offset + out->data_length;
    if (end + v.size() > out->buff_length)
        return WSP_CODEC_EFORMAT;
    memcpy(out->buff_start + end, v.data(), v.size());
    out->data_length = (uint16_t)(out->data_length + v.size());
    return WSP_CODEC_OK;
}

bool textChars(const std::string &t)
{
    for (unsigned char c : t)
        if ((c < 32 && c != '\t' && c != '\r' && c != '\n') || c == 127)
            return false;
    return true;
}
} // namespace

int wsp_bit_length(uint32_t value)
{
    int n = 1;
    while (n < 32 && (value >> n) != 0)
        ++n;
    return n;
}

int wsp_put_short_int_at(uint8_t **cursor, uint32_t value)
{
    if (!cursor || !*cursor)
        return WSP_CODEC_EINVAL;
    if (value >= 128)
        return WSP_CODEC_EFORMAT;
    *(*cursor)++ = (uint8_t)(0x80 | value);
    return WSP_CODEC_OK;
}

int wsp_put_short_int(uint32_t value, dbuff *out)
{
    uint8_t octet = 0, *at = &octet;
    const int rc = wsp_put_short_int_at(&at, value);
    return rc == WSP_CODEC_OK ? appendValue(out, std::string(1, (char)octet)) : rc;
}

int wsp_put_long_int(uint32_t value, dbuff *out)
{
    std::string v;
    wsp_put_long_int(value, &v);
    return appendValue(out, v);
}

int wsp_put_integer(uint32_t value, dbuff *out)
{
    std::string v;
    putInteger(value, &v);
    return appendValue(out, v);
}

int wsp_put_token(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putToken(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_put_text(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putTextString(text, &v, false) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_put_text_string(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putTextString(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_put_quoted_string(const char *text, dbuff *out)
{
    if (!text)
        return WSP_CODEC_EINVAL;
    std::string t(text);
    if (t.empty() || t[0] != '"')
        return WSP_CODEC_EFORMAT;
    std::string inner = t.substr(1);
    if (!inner.empty() && inner.back() == '"')
        inner.pop_back();
    if (inner.find('"') != std::string::npos || !textChars(inner))
        return WSP_CODEC_EFORMAT;
    return appendValue(out, "\"" + inner + std::string(1, '\0'));
}

int wsp_put_value_length(dbuff *out, const dbuff *value)
{
    if (!value || (!value->buff_start && value->data_length))
        return WSP_CODEC_EINVAL;
    std::string v;
    putValueLength(value->data_length ? std::string(reinterpret_cast<const char *>(value->buff_start + value->data_offset),
                                                    value->data_length)
                                      : std::string(),
                   &v);
    return appendValue(out, v);
}

int wsp_put_version(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putVersion(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

void wsp_lowercase(char *text)
{
    for (; text && *text; ++text)
        if (*text >= 'A' && *text <= 'Z')
            *text = (char)(*text - 'A' + 'a');
}

int wsp_put_number_text(const char *text, dbuff *out)
{
    std::string v;
    const int rc = text ? putNumberText(text, &v) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_enc_param_value(const char *value, int code, dbuff *out, int *fallback)
{
    if (fallback)
        *fallback = 0;
    if (!value)
        return WSP_CODEC_EINVAL;
    std::string v;
    bool may = false;
    const int rc = paramValue(trim(value), code, &v, &may);
    if (fallback)
        *fallback = may ? 1 : 0;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_enc_parameter(const char *text, dbuff *out, int versionIndex, const char *mediaType)
{
    if (versionIndex < 0 || versionIndex >= kVersions)
        return WSP_CODEC_EVERSION;
    std::string v;
    const int rc = text ? encParameter(text, &v, versionIndex, mediaType) : (int)WSP_CODEC_EINVAL;
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

int wsp_enc_content_type(const char *text, dbuff *out, const char *version)
{
    const int index = versionIndexOf(version);
    if (index < 0)
        return WSP_CODEC_EVERSION;
    if (!text || trim(text).empty())
        return appendValue(out, std::string(1, '\0'));
    std::string v;
    const int rc = encMediaType(text, index, kContentTypeWork, &v);
    return rc == WSP_CODEC_OK ? appendValue(out, v) : rc;
}

char *wsp_split(char **cursor, const char *separator)
{
    if (!cursor || !*cursor || !**cursor || !separator || strlen(separator) != 1)
        return nullptr;
    const char sep = separator[0];
    char *start = *cursor;
    if (*start == sep)
        ++start;
    bool open = false;
    char *at = const_cast<char *>(outsideQuotes(start, [sep](const char *c) { return *c == sep; }, &open));
    if (open)
        return nullptr;
    if (*at) {
        *at = '\0';
        *cursor = at + 1;
    } else {
        *cursor = at;
    }
    return start;
}

const char *wsp_find_token(const char *text, const char *word)
{
    if (!text || !word || !*word)
        return nullptr;
    const size_t n = strlen(word);
    const char *at = outsideQuotes(text, [word, n](const char *c) { return strncmp(c, word, n) == 0; }, nullptr);
    return *at ? at : nullptr;
}

char *wsp_format_decimal(uint32_t value, char *end)
{
    if (!end)
        return nullptr;
    do {
        *--end = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    return end;
}

const char *wsp_enc_version_text(int version)
{
    return version >= 1 && version <= kVersions ? kVersionNames[version - 1] : nullptr;
}

int wsp_enc_version_number(const char *text)
{
    return versionIndexOf(text) + 1;
}
