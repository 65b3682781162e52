// Runs the registry fuzz target over seeds made here and a few hundred fixed-seed mutations.
#include "phonepath.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

// Runs the fuzz target as an ordinary program: first each seed unchanged, then 60 altered copies
// of it, which makes 244 runs for four seeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // Has to come before the first run, because the target deletes and writes files under
    // directories it asks AM_Global for.
    Plat_applyPhoneEnvironment(root.path().toStdString());
    // The 0x01 byte in a seed ends its registry part and starts its menu tree.
    const std::vector<std::string> seeds = {
        "",
        "[AutoRun]\nApps = a;b;;c\n[2a58c0d6-05c6-45aa-8938-63059d41a4e9]\nType = 1\nName = R\n"
        "[a]\nType = 2\nExec = run\nArgs = ;;\nJavaId = 3\n[b]\nType = 1\n[c]\nType = 4\nAppID = {zz}\n"
        "\x01[2a58c0d6-05c6-45aa-8938-63059d41a4e9]\nItems = a;b;c;a;;\n[b]\nItems = c;c\n",
        "[Desktop Entry]\nExec = ../x\nKelvoApp-Exec-RSA-SHA1 = AAAA\nKelvoApp-Certificate-1 = zz\nSize = -5\n",
        "[x]\nType = 99\n[y]\nType = -1\n[z]\nType = 2\n\x01[x]\nItems = y;z\n",
    };
    // A constant seed gives the same sequence every time, so a failing input comes up again on the
    // next run.
    std::mt19937 rng(12345);
    int runs = 0;
    for (const std::string &s : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.data()), s.size());
        ++runs;
        for (int i = 0; i < 60; ++i) {
            std::string m = s;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                // An empty string gets position 0, as a remainder by size zero is undefined.
                const size_t pos = m.empty() ? 0 : rng() % m.size();
                switch (rng() % 4) {
                case 0:
                    if (!m.empty())
                        m[pos] = char(rng() % 256);
                    break;
                case 1:
                    // The literal has ten characters, so index 10 picks its closing zero byte and
                    // null bytes are tried too.
                    m.insert(pos, 1, "[]=;\n\x01{}/."[rng() % 11]);
                    break;
                case 2:
                    if (!m.empty())
                        m.erase(pos, 1 + rng() % 4);
                    break;
                default:
                    m.insert(pos, m.substr(pos, rng() % 16));
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(m.data()), m.size());
            ++runs;
        }
    }
    std::printf("%d inputs replayed\n", runs);
    return 0;
}
