#pragma once
/* The WSP header codec's own tables and routines, shared by its parts and nothing else: the
 * decoders (wsp_hdr_decoders.cpp), the encoders (wsp_hdr_encoders.cpp), and the header list,
 * the helpers both use and the codec's programming interface (wsp_headers.cpp). */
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

namespace wsphdr {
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



/* The octet classes of a value's first octet. */
enum { CL_LENGTH = 0, CL_QUOTE_LEN = 1, CL_QTEXT = 2, CL_QSTRING = 3, CL_TEXT = 4, CL_SHORT = 5 };








/* ---- the header list ---- */

struct Entry {
    std::string name, value;
};
struct List {
    std::vector<Entry> e;
    size_t cap = kListEntries;
};







/* What a gateway of each encoding version, 1.1 to 1.4, knows: the first rows of the media-type
 * table and of the parameter table. */
const int kMediaRows[] = {46, 53, 55, 64};
const int kParamRows[] = {9, 12, 17, 30};
enum { kVersions = 4, kTypeRelated = 9, kMediaCodes = 64, kContentTypeWork = 150, kParamWork = 1024 };
/* The field codes a gateway of each encoding version knows: a name that a later version repeats
 * under a new code goes out under the newest code the session's version allows. */
const int kFieldCodes[] = {0x2F, 0x38, 0x44, 0x48};
const char *const kVersionNames[] = {"1.1", "1.2", "1.3", "1.4"};
/* How a decoded header joins the list: merged into one of the same name, or as a new one. */
enum { ADD_MERGE, ADD_NEW };

/* Routines of the parts, called across them. */
template <size_t N> const char *byCode(const Row (&rows)[N], uint32_t code);
const char *languageName(uint32_t code);
template <size_t N> int byText(const Row (&rows)[N], const std::string &t, bool caseless = true);
std::string capital(const char *s);
int classOf(uint8_t b);
int valueLength(wsp_cursor *c, uint32_t *len);
int general(wsp_cursor *c, wsp_cursor *inner);
int text(wsp_cursor *c, std::string *out);
std::string httpDate(uint32_t secs);
int qValue(wsp_cursor *c, std::string *out);
int parameter(wsp_cursor *c, std::string *out);
int parameters(wsp_cursor *c, std::string *out, const char *sep);
bool breaksLine(const std::string &text);
int listAdd(List *l, const std::string &name, const std::string &value);
int listNew(List *l, const std::string &name, const std::string &value);
void render(const List &l, std::string *out);
bool has(const List *l, const std::string &name);
int decAcceptFamily(int code, wsp_cursor v, std::string *out);
template <size_t N> int decTokenList(const Row (&rows)[N], wsp_cursor v, std::string *out);
int decCacheControl(wsp_cursor v, std::string *out);
int decCredentials(wsp_cursor v, std::string *out, bool challenge);
int decRange(int code, wsp_cursor v, std::string *out);
int decSetCookie(wsp_cursor v, std::string *out);
int decodeField(int code, wsp_cursor v, const List *list, std::string *out, int *mode);
std::string trim(const std::string &s);
std::string lower(std::string s);
template <typename Match> const char *outsideQuotes(const char *from, Match match, bool *open);
std::vector<std::string> split(const std::string &s, char sep);
bool isTokenChar(unsigned char c);
int putToken(const std::string &t, std::string *out);
int putTextString(const std::string &t, std::string *out, bool quoteHigh = true);
void putInteger(uint32_t v, std::string *out);
void putValueLength(const std::string &value, std::string *out);
bool decimal(const std::string &s, uint32_t *v);
bool number(const std::string &s, uint32_t *v);
int putNumberText(const std::string &t, std::string *out);
int encQ(std::string t, std::string *out);
int putVersion(const std::string &t, std::string *out);
int putQuoted(const std::string &t, std::string *out);
int versionIndexOf(const char *version);
int paramCode(const std::string &name, int versionIndex, const char *media);
int paramValue(const std::string &value, int code, std::string *out, bool *fallback);
int encParameter(const std::string &piece, std::string *out, int versionIndex, const char *media);
int encMediaType(const std::string &value, int versionIndex, size_t work, std::string *out);
int encAcceptGeneral(int code, const std::string &value, std::string *out);
template <size_t N> int encTokenList(int code, const Row (&rows)[N], const std::string &value, std::string *out);
int encCacheControl(int code, const std::string &value, std::string *out);
int encRange(int code, const std::string &value, std::string *out);
int encCredentials(int code, const std::string &value, int versionIndex, std::string *out);
int encodeField(int code, const std::string &value, int versionIndex, std::string *out);
int toSeconds(int year, int mon, int day, int h, int mi, int s, uint32_t *out);
int indexOf(const char *const *list, int count, const std::string &t);
bool parseTime(const std::string &t, int *h, int *m, int *s);
int putGeneral(int code, const std::string &work, std::string *out);
int encDate(int code, const std::string &value, std::string *out);
int putApplicationId(const std::string &id, std::string *out);
int encContentLanguage(const std::string &value, std::string *out);
int encContentMd5(const std::string &value, std::string *out);
int encTextList(int code, const std::string &value, std::string *out);
int encIfRange(const std::string &value, std::string *out);
int encPragma(const std::string &value, int versionIndex, std::string *out);
int encChallenge(int code, const std::string &challenge, bool basicShort, int versionIndex, std::string *out);
int splitChallenges(std::string *text);
int encWwwAuthenticate(const std::string &value, int versionIndex, std::string *out);
int encRetryAfter(const std::string &value, std::string *out);
int encFieldNames(int code, const std::string &value, std::string *out);
int encWarning(const std::string &value, std::string *out);
int encContentDisposition(int code, const std::string &value, int versionIndex, std::string *out);
int encApplications(int code, const std::string &value, std::string *out);
int encOneNumber(int code, const std::string &value, std::string *out);
int putExpression(const std::string &piece, std::string *out);
int encExpect(const std::string &value, std::string *out);
int encTe(const std::string &value, std::string *out);
bool pair(const std::string &item, std::string *name, std::string *value);
int encCookie(const std::string &value, std::string *out);
int encEncodingVersion(const std::string &value, std::string *out);
int encodeFieldFurther(int code, const std::string &value, int versionIndex, std::string *out);

/* Templates of the parts: defined here, as every part that uses one instantiates it. */
template <size_t N> const char *byCode(const Row (&rows)[N], uint32_t code)
{
    for (const Row &r : rows)
        if (r.code == code)
            return r.text;
    return nullptr;
}

template <size_t N> int byText(const Row (&rows)[N], const std::string &t, bool caseless)
{
    for (const Row &r : rows)
        if (caseless ? strcasecmp(r.text, t.c_str()) == 0 : t == r.text)
            return (int)r.code;
    return -1;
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

} // namespace wsphdr
