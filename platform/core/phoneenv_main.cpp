// phone-env ROOT: prints "export NAME='VALUE'" lines for the phone's environment under ROOT.
#include "phonepath.h"

#include <QDir>
#include <cstdio>
#include <string>

static std::string shellQuote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: phone-env ROOT\n");
        return 2;
    }
    QDir().mkpath(QString::fromLocal8Bit(argv[1]));
    std::string root = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString();
    for (const auto &kv : Plat_phoneEnvironment(root))
        std::printf("export %s=%s\n", kv.first.c_str(), shellQuote(kv.second).c_str());
    return 0;
}
