#pragma once
// Helpers shared by the web-content tests: running a Python peer over lines of input, and
// converting between the engine's UTF-16 and std::string.
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "pal_mem.h"
#include "shellcommand.h"

inline std::u16string u16(const char16_t *s) { return s ? std::u16string(s) : std::u16string(); }

// UTF-16 to UTF-8 for messages and peers.
inline std::string utf8(const std::u16string &s)
{
    return QString::fromStdU16String(s).toStdString();
}

inline std::string utf8Free(char16_t *s)
{
    std::string r = s ? utf8(s) : std::string("(null)");
    Pal_Mem_free(s);
    return r;
}

inline std::u16string widen(const std::string &s)
{
    std::u16string r;
    for (unsigned char c : s)
        r += (char16_t)c;
    return r;
}

// Runs python3 with the script file from the tests folder (or inline code) over the input file and
// returns its standard output. A missing interpreter or module fails the calling test.
inline std::string runPython(const std::string &code, const std::string &input, const std::string &args = "")
{
    char inName[] = "/tmp/web_peer_inXXXXXX";
    int fd = mkstemp(inName);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return {};
    if (!input.empty() && write(fd, input.data(), input.size()) != (ssize_t)input.size())
        ADD_FAILURE() << "cannot write peer input";
    close(fd);
    char codeName[] = "/tmp/web_peer_pyXXXXXX";
    fd = mkstemp(codeName);
    if (write(fd, code.data(), code.size()) != (ssize_t)code.size())
        ADD_FAILURE() << "cannot write peer script";
    close(fd);
    // The Debian interpreter carries the Debian peer modules (python3-tinycss2); a python3 earlier
    // in the PATH may not.
    std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    std::string cmd = python + " " + std::string(codeName) + " " + inName + " " + args;
    int status = -1;
    const std::string out = shellOutput(cmd, &status);
    unlink(inName);
    unlink(codeName);
    EXPECT_EQ(status, 0) << "python3 peer failed: " << cmd;
    return out;
}

inline std::vector<std::string> splitLines(const std::string &s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}
