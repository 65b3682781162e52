// The shared replay driver of every fuzz target (see fuzzreplay.h).
#include "fuzzreplay.h"
#include "sandbox.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {
// The low bits of such a generator repeat soonest, so they are dropped and callers get 24 bits.
uint32_t nextRandom(uint32_t &rng)
{
    rng = rng * 1664525u + 1013904223u;
    return rng >> 8;
}

void runOne(const std::string &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.data()), input.size());
}
}  // namespace

std::string FuzzReplay_mutate(const FuzzReplay &config, const std::string &seed, uint32_t &rng)
{
    std::string v = seed;
    const size_t keep = config.keepPrefix;
    // With maxEdits 8 this gives 1 to 8 edits; zero or less gives one, and the modulo never
    // divides by zero.
    const int edits = 1 + int(nextRandom(rng) % uint32_t(config.maxEdits > 0 ? config.maxEdits : 1));
    for (int e = 0; e < edits; ++e) {
        // Nothing lies past the kept prefix, as with an empty seed or after an erase, so this edit
        // appends a byte; the modulo below then never sees zero.
        if (v.size() <= keep) {
            v.push_back(char(nextRandom(rng)));
            continue;
        }
        const size_t at = keep + nextRandom(rng) % (v.size() - keep);
        switch (nextRandom(rng) % 7) {
        case 0: v[at] = char(nextRandom(rng)); break;
        case 1: v[at] = char(v[at] ^ (1u << (nextRandom(rng) % 8))); break;
        case 2: v.erase(at, 1 + nextRandom(rng) % 8); break;
        case 3: v.insert(at, 1, char(nextRandom(rng))); break;
        case 4: v.resize(at + 1); break;  // cut short
        // substr copies the run before v changes, so v can be inserted into itself; a run reaching
        // the end of v is cut there.
        case 5: v.insert(at, v.substr(keep + nextRandom(rng) % (v.size() - keep), 1 + nextRandom(rng) % 16)); break;
        default:
            if (!config.tokens.empty())
                v.insert(at, 1, config.tokens[nextRandom(rng) % config.tokens.size()]);
            else
                v[at] = char(0xff);
        }
    }
    return v;
}

class FuzzReplayTest : public SandboxedTest {};

TEST_F(FuzzReplayTest, TargetSurvivesSeedsAndMutations)
{
    const FuzzReplay config = FuzzReplay_config();
    ASSERT_TRUE(config.failure.empty()) << config.failure;
    ASSERT_FALSE(config.seeds.empty());
    // One random sequence runs through every seed, so changing an earlier seed's count shifts the
    // mutations of the later ones.
    uint32_t rng = config.rngSeed;
    size_t runs = 0;
    for (size_t i = 0; i < config.seeds.size(); ++i) {
        const std::string &seed = config.seeds[i];
        runOne(seed);
        ++runs;
        // A list shorter than the seeds covers only the first ones: {50} with three seeds and the
        // default 300 gives 50, 300 and 300 mutations, 653 runs in all.
        const int mutations = i < config.mutationsOf.size() ? config.mutationsOf[i] : config.mutationsPerSeed;
        for (int m = 0; m < mutations; ++m) {
            runOne(FuzzReplay_mutate(config, seed, rng));
            ++runs;
        }
    }
    RecordProperty("inputs", int(runs));
}

// Inputs a fuzzer once crashed the target with, kept beside the replay's build file in
// "fuzz-crashes/<replay name>/": each must run clean for good.
TEST_F(FuzzReplayTest, InputsThatOnceCrashedItRunClean)
{
#ifdef SUITE_FUZZ_CRASH_DIR
    // A folder that does not exist lists as empty, so the test then passes.
    const QDir dir(QString::fromUtf8(SUITE_FUZZ_CRASH_DIR));
    // Most targets have none: that is the good case, not a skip.
    const QStringList files = dir.entryList(QDir::Files, QDir::Name);
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray b = f.readAll();
        runOne(std::string(b.constData(), size_t(b.size())));
    }
    RecordProperty("crash_inputs", int(files.size()));
#endif
}
