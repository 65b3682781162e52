#pragma once
// A fuzz target replayed in the normal build, so every build runs it without a fuzzing engine:
// each seed once, then a fixed number of fixed-seed mutations of it. A replay's source defines
// FuzzReplay_config() (its seeds and how to mutate them); the shared driver (fuzzreplay_test.cpp,
// added by suite_add_fuzz_replay) runs it inside a sandbox and fails on any crash or sanitizer
// report.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct FuzzReplay {
    std::vector<std::string> seeds;
    int mutationsPerSeed = 300;
    std::vector<int> mutationsOf;   // per seed, where one costs more than the others; else the above
    int maxEdits = 8;               // edits per mutation: 1 to maxEdits
    uint32_t rngSeed = 20240601;
    size_t keepPrefix = 0;          // leading bytes no edit touches (a target's selector byte)
    std::string tokens;             // bytes the parser cares about, inserted more often
    std::string failure;            // set when the seeds could not be made: the replay fails
    std::shared_ptr<void> hold;     // kept alive until every input has run (a block that keeps an
                                    // allocator's chunk from going back to the system each time)
};

// Defined by each replay: where the seeds come from.
FuzzReplay FuzzReplay_config();

// The mutation the driver applies, for a replay that wants to add cases of its own.
std::string FuzzReplay_mutate(const FuzzReplay &config, const std::string &seed, uint32_t &rng);
