// Seeds of the web parsers' fuzz target, made here; the first byte picks the parser.
#include "fuzzreplay.h"

#include <cstdint>
#include <string>
#include <vector>

#include "pal_mem.h"


namespace {

std::vector<std::string> seeds()
{
    std::vector<std::string> out;
    auto add = [&](char which, const std::string &body) { out.push_back(std::string(1, which) + body); };
    add(0, "@import url(x.css); @media screen { p, h1 > a:hover { color: #f00; font: bold 12px/1.5 \"A\", serif } }"
           " <!-- .a.b#c[class] + d { background: url(a.png) no-repeat top left; margin: 1px 2px; clip: rect(1px,"
           " 2px, 3px, 4px) } --> @page :first { margin: 1in } x { y: 'unterminated");
    add(0, "color: rgb(100%, 50%, -3); list-style: square inside; border: 2px solid; quotes: \"a\" \"b\" ;;");
    add(1, std::string("\xef\xbb\xbf\xe4\xb8\xad\xc3\xa9\xf0\x9f\x98\x80\xd2\xbb\x81\x30\x81\x30\xa4\x40\x1b$B\x30\x21", 25));
    add(2, "../../g?y#s");
    add(2, "\\\\server\\share:8080/x?y#z");
    add(3, "&amp;&#x1F600;&#65&notin;&not x&#99999999999;&");
    add(4, std::string("\xff\xfe<\0h\0t\0m\0l\0", 12));
    add(5, "#12345");
    return out;
}

} // namespace

FuzzReplay FuzzReplay_config()
{
    FuzzReplay config;
    config.seeds = seeds();
    config.keepPrefix = 1; /* the target's selector byte */
    config.mutationsPerSeed = 300;
    config.rngSeed = 0x2468ACE1;
    // One block kept alive holds the engine heap's chunk, which would otherwise go back to the
    // system after every input and come again for the next.
    config.hold = std::shared_ptr<void>(Pal_Mem_malloc(1000), Pal_Mem_free);
    return config;
}
