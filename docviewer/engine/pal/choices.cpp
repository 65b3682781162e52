// The choices file: 8-bit key=value lines under [section] headers that override settings for
// this run only (stored with the persist flag clear, so they are not written back).
#include "config.h"
#include "hexdigit.h"
#include "pal_mem.h"
#include "pal_url.h"
#include "ustring.h"

#include <cstring>
#include <string>

namespace {

// Reads the first choices file that is available and sets its keys in the settings store. The
// stream is taken in pieces and split into lines for processLine; the current section name lives
// outside the read loop, so it carries over from one piece to the next. A value that readInteger
// accepts is set as a number, any other as text. A header without its closing bracket ends the
// reading, and what was set before it stays set.
enum { CHOICES_BAD_SECTION = 1 };

// A number in base 10, 16 ("0x") or 8 (leading "0"), with an optional K or M multiplier.
bool readInteger(const std::string &text, int *out)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == '+' || text[i] == ' ' || (text[i] >= 9 && text[i] <= 13)))
        i++;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        i++;
    }
    int base = 10;
    bool digits = false;
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        // `digits` is still false here, so "0x" with nothing after it is not a number.
        i += 2;
    } else if (i < text.size() && text[i] == '0') {
        // "010" gives 8 and a lone "0" gives 0. "08" is refused, as 8 is not an octal digit, and
        // the caller then keeps it as text.
        base = 8;
        digits = true; /* the leading 0 counts */
        i++;
    }
    uint32_t value = 0;
    for (; i < text.size(); i++) {
        char c = text[i];
        int d = Plat_hexDigit(c);
        if (d >= 0 && d < base) {
            value = value * base + d;
            digits = true;
            continue;
        }
        if (!digits)
            return false;
        // "12K" gives 12 * 1024 = 12288. The break ends the parse, so text after the multiplier is
        // not looked at.
        if (c == 'K' || c == 'k') {
            value *= 1024;
            break;
        }
        if (c == 'M' || c == 'm') {
            value *= 1048576;
            break;
        }
        return false;
    }
    if (!digits)
        return false;
    *out = negative ? -(int)value : (int)value;
    return true;
}

// 0, or 1 for a section line without its "]".
int processLine(Engine_Context *ctx, Config_Store *store, std::string line, std::string *section)
{
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The shortest line that can set something has three characters, such as "a=1".
    if (line.size() <= 2 || line[0] == '#')
        return 0;
    // The bracket is looked for in the whole line, so this test comes before the one for "=".
    size_t open = line.find('[');
    if (open != std::string::npos) {
        size_t close = line.find(']', open);
        if (close == std::string::npos)
            return CHOICES_BAD_SECTION;
        *section = line.substr(open + 1, close - open - 1);
        return 0;
    }
    // Keys ahead of the first header, or under an empty "[]", are passed over. Only the first "="
    // splits the line, so a value may contain more of them.
    size_t eq = line.find('=');
    if (eq == std::string::npos || section->empty())
        return 0;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    char16_t *sec16 = Ustring_fromAscii(section->c_str());
    char16_t *key16 = Ustring_fromAscii(key.c_str());
    int number;
    if (sec16 && key16) {
        // A number is stored in decimal whatever its base here: "0x10" becomes 16.
        if (readInteger(value, &number)) {
            Config_setInt(ctx, store, sec16, key16, number, 0);
        } else {
            char16_t *value16 = Ustring_fromAscii(value.c_str());
            if (value16)
                Config_setString(ctx, store, sec16, key16, value16, 0);
            Pal_Mem_free(value16);
        }
    }
    Pal_Mem_free(sec16);
    Pal_Mem_free(key16);
    return 0;
}

} // namespace

int Choices_loadFromDir(Engine_Context *ctx, Config_Store *store, const char16_t *directory)
{
    const Pal_UrlServices *url = Pal_urlServices();
    // The phone's fixed "home" copy first, then the application's own.
    char16_t *candidates[2] = {Pal_fixedPathUrl("/home/choices.txt"), nullptr};
    // The file name is appended directly, so the directory has to end with its separator.
    if (directory) {
        candidates[1] = Ustring_strdup(directory);
        candidates[1] = candidates[1] ? Ustring_appendAscii(candidates[1], "choices.txt") : nullptr;
    }
    UrlStream *stream = nullptr;
    int rc = PAL_URL_NOT_AVAILABLE;
    for (char16_t *text : candidates) {
        if (!text)
            continue;
        Url *u = url->fromString(text);
        if (!u)
            continue;
        int flags = 0;
        rc = url->openStream(u, 1, &stream, &flags, ctx);
        url->destroy(u);
        // Only an unavailable file leads on to the next candidate; a successful open or any other
        // error settles the matter.
        if (rc != PAL_URL_NOT_AVAILABLE)
            break;
    }
    Pal_Mem_free(candidates[0]);
    Pal_Mem_free(candidates[1]);
    // Having no choices file at all is normal and counts as success.
    if (rc == PAL_URL_NOT_AVAILABLE)
        return 0;
    if (rc != 0)
        return rc;

    std::string section;
    std::string pending;
    int result = 0;
    for (;;) {
        const uint8_t *data = nullptr;
        size_t length = 0;
        if (url->read(stream, PAL_URL_STREAM_MAX, &data, &length) != 0)
            break;
        std::string piece(reinterpret_cast<const char *>(data), length);
        size_t lastEnd = piece.rfind('\n');
        // A piece shorter than the maximum is taken to be the last one.
        bool full = length == PAL_URL_STREAM_MAX;
        if (lastEnd == std::string::npos) {
            // No line end in a full piece: an over-long line, dropped rather than read forever.
            if (!full && !piece.empty())
                result = processLine(ctx, store, piece, &section);
            url->consume(stream, length);
            if (!full || result)
                break;
            continue;
        }
        size_t start = 0;
        for (size_t nl; result == 0 && (nl = piece.find('\n', start)) != std::string::npos && nl <= lastEnd; start = nl + 1)
            result = processLine(ctx, store, piece.substr(start, nl - start), &section);
        // Only whole lines are consumed. The unfinished tail stays in the stream, so that the next
        // read returns it joined to the rest of its line.
        url->consume(stream, lastEnd + 1);
        if (result)
            break;
        if (!full) {
            // The last line of the file needs no line end.
            if (lastEnd + 1 < piece.size())
                result = processLine(ctx, store, piece.substr(lastEnd + 1), &section);
            break;
        }
    }
    url->close(stream);
    return result;
}
