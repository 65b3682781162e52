// The colour-name table (the SVG 1.1 colour keywords and the phone's system colours) and HTML
// colour attribute values.
#include "colour.h"
#include "hexdigit.h"

namespace {

// Turns a colour written as text into one packed word, first by name and then by hex digits. Both
// public readers go through Colour_byName, a binary search over a constant table that folds ASCII
// case as it compares. Colour_parseAttribute goes on to read red, green and blue from digits when
// the name is unknown, while Colour_byName reports the miss and stores nothing. Nothing is kept
// between calls, and the search works only while the table stays sorted in the order compareName
// uses.
struct ColourEntry {
    const char *name;
    uint8_t length;
    uint32_t rgb; /* 0xRRGGBB as written in the tables */
};

// Sorted by name: a name that is a prefix of another sorts first.
const ColourEntry kColours[] = {
    {"activeborder", 12, 0xD3D3D3},
    {"activecaption", 13, 0x0033FF},
    {"aliceblue", 9, 0xF0F8FF},
    {"antiquewhite", 12, 0xFAEBD7},
    {"appworkspace", 12, 0x606060},
    {"aqua", 4, 0x00FFFF},
    {"aquamarine", 10, 0x7FFFD4},
    {"azure", 5, 0xF0FFFF},
    {"background", 10, 0x0000CC},
    {"beige", 5, 0xF5F5DC},
    {"bisque", 6, 0xFFE4C4},
    {"black", 5, 0x000000},
    {"blanchedalmond", 14, 0xFFEBCD},
    {"blue", 4, 0x0000FF},
    {"blueviolet", 10, 0x8A2BE2},
    {"brown", 5, 0xA52A2A},
    {"burlywood", 9, 0xDEB887},
    {"buttonface", 10, 0xE8E8E8},
    {"buttonhighlight", 15, 0xFFFFFF},
    {"buttonshadow", 12, 0xA8A8A8},
    {"buttontext", 10, 0x000000},
    {"cadetblue", 9, 0x5F9EA0},
    {"captiontext", 11, 0xFFFFFF},
    {"chartreuse", 10, 0x7FFF00},
    {"chocolate", 9, 0xD2691E},
    {"coral", 5, 0xFF7F50},
    {"cornflowerblue", 14, 0x6495ED},
    {"cornsilk", 8, 0xFFF8DC},
    {"crimson", 7, 0xDC143C},
    {"cyan", 4, 0x00FFFF},
    {"darkblue", 8, 0x00008B},
    {"darkcyan", 8, 0x008B8B},
    {"darkgoldenrod", 13, 0xB8860B},
    {"darkgray", 8, 0xA9A9A9},
    {"darkgreen", 9, 0x006400},
    {"darkkhaki", 9, 0xBDB76B},
    {"darkmagenta", 11, 0x8B008B},
    {"darkolivegreen", 14, 0x556B2F},
    {"darkorange", 10, 0xFF8C00},
    {"darkorchid", 10, 0x9932CC},
    {"darkred", 7, 0x8B0000},
    {"darksalmon", 10, 0xE9967A},
    {"darkseagreen", 12, 0x8FBC8F},
    {"darkslateblue", 13, 0x483D8B},
    {"darkslategray", 13, 0x2F4F4F},
    {"darkturquoise", 13, 0x00CED1},
    {"darkviolet", 10, 0x9400D3},
    {"deeppink", 8, 0xFF1493},
    {"deepskyblue", 11, 0x00BFFF},
    {"dimgray", 7, 0x696969},
    {"dodgerblue", 10, 0x1E90FF},
    {"firebrick", 9, 0xB22222},
    {"floralwhite", 11, 0xFFFAF0},
    {"forestgreen", 11, 0x228B22},
    {"fuchsia", 7, 0xFF00FF},
    {"gainsboro", 9, 0xDCDCDC},
    {"ghostwhite", 10, 0xF8F8FF},
    {"gold", 4, 0xFFD700},
    {"goldenrod", 9, 0xDAA520},
    {"gray", 4, 0x808080},
    {"graytext", 8, 0xA8A8A8},
    {"green", 5, 0x008000},
    {"greenyellow", 11, 0xADFF2F},
    {"highlight", 9, 0x0066FF},
    {"highlighttext", 13, 0xFFFFFF},
    {"honeydew", 8, 0xF0FFF0},
    {"hotpink", 7, 0xFF69B4},
    {"inactiveborder", 14, 0xD3D3D3},
    {"inactivecaption", 15, 0x3399FF},
    {"inactivecaptiontext", 19, 0x99CCFF},
    {"indianred", 9, 0xCD5C5C},
    {"indigo", 6, 0x4B0082},
    {"infobackground", 14, 0xFFFFE5},
    {"infotext", 8, 0x000000},
    {"ivory", 5, 0xFFFFF0},
    {"khaki", 5, 0xF0E68C},
    {"lavender", 8, 0xE6E6FA},
    {"lavenderblush", 13, 0xFFF0F5},
    {"lawngreen", 9, 0x7CFC00},
    {"lemonchiffon", 12, 0xFFFACD},
    {"lightblue", 9, 0xADD8E6},
    {"lightcoral", 10, 0xF08080},
    {"lightcyan", 9, 0xE0FFFF},
    {"lightgoldenrodyellow", 20, 0xFAFAD2},
    {"lightgray", 9, 0xD3D3D3},
    {"lightgreen", 10, 0x90EE90},
    {"lightpink", 9, 0xFFB6C1},
    {"lightsalmon", 11, 0xFFA07A},
    {"lightseagreen", 13, 0x20B2AA},
    {"lightskyblue", 12, 0x87CEFA},
    {"lightslategray", 14, 0x778899},
    {"lightsteelblue", 14, 0xB0C4DE},
    {"lightyellow", 11, 0xFFFFE0},
    {"lime", 4, 0x00FF00},
    {"limegreen", 9, 0x32CD32},
    {"linen", 5, 0xFAF0E6},
    {"magenta", 7, 0xFF00FF},
    {"maroon", 6, 0x800000},
    {"mediumaquamarine", 16, 0x66CDAA},
    {"mediumblue", 10, 0x0000CD},
    {"mediumorchid", 12, 0xBA55D3},
    {"mediumpurple", 12, 0x9370DB},
    {"mediumseagreen", 14, 0x3CB371},
    {"mediumslateblue", 15, 0x7B68EE},
    {"mediumspringgreen", 17, 0x00FA9A},
    {"mediumturquoise", 15, 0x48D1CC},
    {"mediumvioletred", 15, 0xC71585},
    {"menu", 4, 0xFFFFFF},
    {"menutext", 8, 0x000000},
    {"midnightblue", 12, 0x191970},
    {"mintcream", 9, 0xF5FFFA},
    {"mistyrose", 9, 0xFFE4E1},
    {"moccasin", 8, 0xFFE4B5},
    {"navajowhite", 11, 0xFFDEAD},
    {"navy", 4, 0x000080},
    {"oldlace", 7, 0xFDF5E6},
    {"olive", 5, 0x808000},
    {"olivedrab", 9, 0x6B8E23},
    {"orange", 6, 0xFFA500},
    {"orangered", 9, 0xFF4500},
    {"orchid", 6, 0xDA70D6},
    {"palegoldenrod", 13, 0xEEE8AA},
    {"palegreen", 9, 0x98FB98},
    {"paleturquoise", 13, 0xAFEEEE},
    {"palevioletred", 13, 0xDB7093},
    {"papayawhip", 10, 0xFFEFD5},
    {"peachpuff", 9, 0xFFDAB9},
    {"peru", 4, 0xCD853F},
    {"pink", 4, 0xFFC0CB},
    {"plum", 4, 0xDDA0DD},
    {"powderblue", 10, 0xB0E0E6},
    {"purple", 6, 0x800080},
    {"red", 3, 0xFF0000},
    {"rosybrown", 9, 0xBC8F8F},
    {"royalblue", 9, 0x4169E1},
    {"saddlebrown", 11, 0x8B4513},
    {"salmon", 6, 0xFA8072},
    {"sandybrown", 10, 0xF4A460},
    {"scrollbar", 9, 0xD3D3D3},
    {"seagreen", 8, 0x2E8B57},
    {"seashell", 8, 0xFFF5EE},
    {"sienna", 6, 0xA0522D},
    {"silver", 6, 0xC0C0C0},
    {"skyblue", 7, 0x87CEEB},
    {"slateblue", 9, 0x6A5ACD},
    {"snow", 4, 0xFFFAFA},
    {"springgreen", 11, 0x00FF7F},
    {"steelblue", 9, 0x4682B4},
    {"tan", 3, 0xD2B48C},
    {"teal", 4, 0x008080},
    {"thistle", 7, 0xD8BFD8},
    {"threeddarkshadow", 16, 0x606060},
    {"threedface", 10, 0xE8E8E8},
    {"threedhighlight", 15, 0xFFFFFF},
    {"threedlightshadow", 17, 0xE8E8E8},
    {"threedshadow", 12, 0xA8A8A8},
    {"tomato", 6, 0xFF6347},
    {"turquoise", 9, 0x40E0D0},
    {"violet", 6, 0xEE82EE},
    {"wheat", 5, 0xF5DEB3},
    {"white", 5, 0xFFFFFF},
    {"whitesmoke", 10, 0xF5F5F5},
    {"window", 6, 0xFFFFFF},
    {"windowframe", 11, 0x000000},
    {"windowtext", 10, 0x000000},
    {"yellow", 6, 0xFFFF00},
    {"yellowgreen", 11, 0x9ACD32},
};

// Taken from the array itself, so an added row is searched at once; it must go in at its sorted
// place, with a lower-case name and its exact length.
const size_t kColourCount = sizeof(kColours) / sizeof(kColours[0]);

// Folds ASCII capitals only: 'A' (65) becomes 'a' (97). The table names are lower case already, so
// just the text side needs it.
inline int fold(int c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Negative when the text sorts before the name, positive when it sorts after, 0 only when letters
// and lengths both agree. The text needs no terminator, since n bounds it.
int compareName(const char16_t *text, size_t n, const ColourEntry &e)
{
    size_t i = 0;
    for (; i < n && i < e.length; i++) {
        // A non-ASCII unit becomes 0x7FFF, larger than any letter, so it cannot match and sends
        // the search on to later names.
        int a = text[i] < 128 ? fold(text[i]) : 0x7FFF, b = (unsigned char)e.name[i];
        if (a != b)
            return a < b ? -1 : 1;
    }
    // The shared letters agree, so the shorter one sorts first: "aqua" against "aquamarine" gives
    // -1, matching the order of their rows.
    return n < e.length ? -1 : n > e.length ? 1 : 0;
}

// Swaps red and blue and sets alpha to 255: 0xF0F8FF (aliceblue) becomes 0xFFFFF8F0.
uint32_t pack(uint32_t rgb) { return (rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16 | 0xFF000000u; }

} // namespace

size_t Colour_nameCount(void) { return kColourCount; }

// Returns 1 and stores the colour for a known name; returns 0 and leaves *colour alone otherwise,
// so a caller can keep a default or try another reading. The whole text has to be the name: a
// blank around it makes it a miss.
int Colour_byName(const char16_t *text, size_t length, uint32_t *colour)
{
    // Every name starts with a letter, so null, empty text and values such as "#ff0000" are turned
    // away before the search.
    if (!text || !length || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
        return 0;
    // The name, if present, lies in [lo, hi). Each round drops mid as well as one side, so the
    // range shrinks until it is empty.
    size_t lo = 0, hi = kColourCount;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compareName(text, length, kColours[mid]);
        if (!c) {
            *colour = pack(kColours[mid].rgb);
            return 1;
        }
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

// A character that is no hex digit counts as 0 instead of failing, which lets
// Colour_parseAttribute read a colour out of malformed text.
int Colour_hexDigit(char16_t c)
{
    const int d = Plat_hexDigit(c);
    return d < 0 ? 0 : d;
}

// Reads two units, high digit first, so the caller must have both: "8F" gives 8 * 16 + 15 = 143,
// and "g5" gives 5.
int Colour_hexByte(const char16_t *two) { return Colour_hexDigit(two[0]) * 16 + Colour_hexDigit(two[1]); }

void Colour_parseAttribute(const char16_t *text, size_t length, uint32_t *colour)
{
    // Names go first because some begin with hex letters: "beige" would otherwise be read as five
    // digits.
    if (Colour_byName(text, length, colour))
        return;
    // One leading '#' is optional: "#00ff00" and "00ff00" give the same colour.
    if (length && text[0] == '#') {
        text++;
        length--;
    }
    size_t n = length;
    // The first character decides which end of an overlong value is kept.
    int firstHex = n && ((text[0] >= '0' && text[0] <= '9') || (text[0] >= 'a' && text[0] <= 'f') ||
                         (text[0] >= 'A' && text[0] <= 'F'));
    // With a hex digit in front the last six count: "12abcdef" is read as "abcdef".
    if (firstHex && n > 6) {
        text += n - 6;
        n = 6;
    } else if (!firstHex && n >= 7) {
        // With another character in front the first six count: "xabcdef" is cut to "xabcde", and
        // as x reads as 0 this gives red 0x0A, green 0xBC, blue 0xDE.
        n = 6;
    }
    uint32_t r = 0, g = 0, b = 0;
    if (n == 6) {
        r = Colour_hexByte(text), g = Colour_hexByte(text + 2), b = Colour_hexByte(text + 4);
    } else if (n == 5) {
        // The missing last digit of blue counts as 0: "12345" gives 0x12, 0x34 and 0x50.
        r = Colour_hexByte(text), g = Colour_hexByte(text + 2), b = Colour_hexDigit(text[4]) * 16;
    } else if (n == 4) {
        // Four digits fill red and green, and blue stays 0: "ff80" gives 0xFF, 0x80, 0x00.
        r = Colour_hexByte(text), g = Colour_hexByte(text + 2);
    }
    *colour = r | g << 8 | b << 16 | 0xFF000000u;
}
