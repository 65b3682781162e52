// Seeds of the Excel reader's fuzz replay: the workbook streams of the committed fixtures.

#include "fuzzreplay.h"
#include "testfiles.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay c;
    for (const char *name : {"book.seed", "calc.seed", "biff5.seed", "charts.seed", "styles.seed", "templates.seed"}) {
        const std::string seed = readFileString(std::string(EXCEL_FIXTURES) + "/" + name);
        if (seed.empty())
            c.failure = std::string("missing seed ") + name;
        c.seeds.push_back(seed);
    }
    c.mutationsPerSeed = 200;
    // Record types and lengths the reader cares about.
    c.tokens = std::string("\x09\x08\x3C\x00\xFC\x00\xFD\x00\x85\x00\x06\x00\x07\x02\xE5\x00\xBD\x00"
                           "\x33\x10\x34\x10\x03\x10\x51\x10\x5D\x00\xEC\x00\xE0\x00\x01\x02\xBE\x00\x3E\x02", 38);
    return c;
}
