// Seeds of the Word reader's fuzz replay: the streams of the committed fixtures.

#include "fuzzreplay.h"
#include "testfiles.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay c;
    for (const char *name : {"letter.seed", "lists.seed", "word6.seed", "headers.seed", "tables.seed", "table-styles.seed"}) {
        const std::string seed = readFileString(std::string(WORD_FIXTURES) + "/" + name);
        if (seed.empty())
            c.failure = std::string("missing seed ") + name;
        c.seeds.push_back(seed);
    }
    c.mutationsPerSeed = 200;
    c.keepPrefix = 4;
    return c;
}
