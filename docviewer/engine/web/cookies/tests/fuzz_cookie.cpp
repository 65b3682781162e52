// Fuzz target: Set-Cookie headers, cookie dates and domain rules.
#include <cstddef>
#include <cstdint>
#include <string>

#include "cookie.h"
#include "pal_mem.h"

// Parses the input as a cookie header, formats the result and parses that text again, then passes
// the record's fields to the domain and path functions. The input is also read as a date, whether
// or not it parsed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Adds the terminator that data lacks.
    std::string text(reinterpret_cast<const char *>(data), size);
    Cookie *c = nullptr;
    if (Cookie_parse(text.c_str(), 1000000, &c) == 0) {
        char *formatted = Cookie_format(c);
        Cookie *again = nullptr;
        if (formatted && Cookie_parse(formatted, 1000000, &again) == 0)
            Cookie_free(again);
        Pal_Mem_free(formatted);
        if (c->domain) {
            Cookie_domainAllowed("www.example.co.uk", c->domain);
            Pal_Mem_free(Cookie_domainKey(c->domain));
        }
        Cookie_pathMatches(c->path, c->name);
        Pal_Mem_free(Cookie_defaultPath(c->path));
        Cookie_free(c);
    }
    Cookie_parseDate(text.c_str());
    return 0;
}
