#pragma once
// A test that needs a program the machine may lack (a reference decoder, a browser, a gateway)
// skips with the program's name. CI installs every package tools/debian-packages.txt names and sets
// SUITE_REQUIRE_PEERS=1; there such a skip fails the test instead, so that a broken install step
// cannot turn tests green by skipping them. Use it only for peers that list installs: a skip for
// anything else (root-only programs, a package the list leaves out, a test that needs another
// user) stays a plain GTEST_SKIP() with its reason.
//
//     if (!ServerProcess::available("djpeg"))
//         SUITE_SKIP_MISSING_PEER("djpeg") << ": the decoded pixels were not compared";
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

inline bool Suite_peersRequired()
{
    const char *v = std::getenv("SUITE_REQUIRE_PEERS");
    return v && std::strcmp(v, "1") == 0;
}

inline std::string Suite_missingPeerText(const std::string &peer)
{
    return peer + " is not installed" +
           (Suite_peersRequired() ? " (SUITE_REQUIRE_PEERS=1: the package list installs it, so it must be there)" : "");
}

// Returns from the test (or SetUp) like GTEST_SKIP(); more text may follow with <<.
#define SUITE_SKIP_MISSING_PEER(peer)                                                                    \
    return ::testing::internal::AssertHelper(Suite_peersRequired() ? ::testing::TestPartResult::kFatalFailure \
                                                                   : ::testing::TestPartResult::kSkip,   \
                                             __FILE__, __LINE__, "") =                                   \
        ::testing::Message() << Suite_missingPeerText(peer)
