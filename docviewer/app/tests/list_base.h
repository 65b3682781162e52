#pragma once
// A bookmark or history list's store named inside the test's own working folder. Without an
// engine, a list resolves its name as file://localhost/<name>, from the file system's root: a
// bare name would be written at "/", beside every other test's.
#include <unistd.h>

#include <string>

inline std::u16string testListBase(const char *name)
{
    char here[4096];
    std::string path = getcwd(here, sizeof here) ? here : "/tmp";
    path = path.substr(1) + "/" + name;
    return std::u16string(path.begin(), path.end());
}
