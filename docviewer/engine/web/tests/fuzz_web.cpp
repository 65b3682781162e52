// Fuzz target of the web-content parsers: the first byte picks the parser, the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "charref.h"
#include "charset.h"
#include "charset_detect.h"
#include "colour.h"
#include "css.h"
#include "pal_mem.h"
#include "url.h"

// Runs one input through one parser and returns 0 on every path. Results are dropped rather than
// checked, so a run tells something only by crashing or tripping a checker.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The selector byte must exist before it is read. A lone selector byte passes and runs its
    // parser with n = 0.
    if (size < 1)
        return 0;
    // The remainder maps every byte value to a parser: 0 to 5 pick directly, and 7 picks the same
    // one as 1.
    const uint8_t which = data[0] % 6;
    const uint8_t *body = data + 1;
    const size_t n = size - 1;
    // The extra unit holds the terminator that calls taking no length rely on, and keeps the
    // buffer non-empty when n is 0.
    std::vector<char16_t> wide(n + 1);
    // A byte with its top bit set becomes the high half of a unit with the next byte as the low
    // half, which is then used again: C3 A9 41 gives C3A9, A941, 0041. A last byte stands alone.
    for (size_t i = 0; i < n; i++)
        wide[i] = i + 1 < n && (body[i] & 0x80) ? (char16_t)(body[i] << 8 | body[i + 1]) : body[i];
    wide[n] = 0;
    switch (which) {
    case 0: { // a style sheet, and the same text as a style attribute
        Edr_StyleSheet *sheet = nullptr;
        if (!Edr_StyleSheet_create(nullptr, EDR_ORIGIN_DOCUMENT, &sheet)) {
            Css_parseSheetText(nullptr, nullptr, nullptr, wide.data(), n, sheet);
            Edr_StyleSheet_release(sheet);
        }
        Edr_Rule *rule = nullptr;
        if (!Edr_Rule_create(&rule)) {
            Css_parseDeclarations(wide.data(), n, rule);
            char16_t *text = Css_ruleToText(rule);
            Pal_Mem_free(text);
            Edr_Rule_destroy(rule);
        }
        break;
    }
    case 1: // every decoder over the bytes
        for (int id = 0; id <= CHARSET_MAX; id++) {
            char16_t *out = nullptr;
            // The engine's own UTF-16 is counted in units, every other set in bytes.
            if (!Charset_toUtf16(body, id == CHARSET_UTF16 ? n / 2 : n, &out, id, nullptr)) {
                char *back = nullptr;
                Charset_fromUtf16(out, &back, id, nullptr);
                Pal_Mem_free(back);
            }
            Pal_Mem_free(out);
        }
        break;
    case 2: { // URL parsing, resolution and text
        Url *base = Url_fromString(u"http://a/b/c/d;p?q");
        Url *rel = Url_fromString(wide.data());
        Url *typed = Url_fromUserInput(wide.data());
        Url *r = Url_resolve(base, rel);
        char16_t *t = r ? Url_toString(r, URL_ALL | URL_EXTRA_SLASHES) : nullptr;
        char16_t *user = nullptr, *pw = nullptr, *host = nullptr;
        uint16_t port;
        if (typed && !Url_getAuthorityParts(typed, &user, &pw, &host, &port)) {
            Pal_Mem_free(user);
            Pal_Mem_free(pw);
            Pal_Mem_free(host);
        }
        Pal_Mem_free(t);
        Url_destroy(r);
        Url_destroy(typed);
        Url_destroy(rel);
        Url_destroy(base);
        break;
    }
    case 3: { // character references in place
        size_t len = 0;
        CharRef_decode(wide.data(), n, &len);
        break;
    }
    case 4: { // detection
        CharsetDetector *d = nullptr;
        if (!CharsetDetector_create(nullptr, &d)) {
            // Feeding two pieces makes the detector carry its state over a cut that may fall
            // inside a character; n = 5 splits into 2 and 3.
            CharsetDetector_feed(d, body, n / 2);
            CharsetDetector_feed(d, body + n / 2, n - n / 2);
            CharsetDetector_decide(d, 0);
            CharsetDetector_destroy(d);
        }
        break;
    }
    default: { // colours
        uint32_t c;
        Colour_parseAttribute(wide.data(), n, &c);
        Css_convertColour(wide.data(), &c);
        break;
    }
    }
    return 0;
}
