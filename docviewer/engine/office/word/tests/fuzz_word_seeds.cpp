// Seeds of the Word reader's fuzz replay: the streams of the committed fixtures.
#include <fstream>
#include <sstream>

#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay c;
    for (const char *name : {"letter.seed", "lists.seed", "word6.seed", "headers.seed", "tables.seed", "table-styles.seed"}) {
        std::ifstream f(std::string(WORD_FIXTURES) + "/" + name, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        if (s.str().empty())
            c.failure = std::string("missing seed ") + name;
        c.seeds.push_back(s.str());
    }
    c.mutationsPerSeed = 200;
    c.keepPrefix = 4;
    return c;
}
