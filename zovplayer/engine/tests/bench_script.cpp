// Script speed and memory against two ECMAScript engines (mujs and duktape, Debian packages):
// one loop of 100,000 iterations of arithmetic, text concatenation, variable reads and writes
// on a clip of 200 variables and a two-argument function call; each engine runs in a child
// process, alternating, and the medians of time per iteration and peak memory are printed as
// ratios. Built, not registered as a test: `zov_script_bench [runs]`.
#include "testport.h"
#include "zovengine.h"
#include "zovmovie.h"
#include "zovscript.h"
#include "zovwriter.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace zovw;

namespace {

// The bytecode loop and the division in main both use this count, while Source spells out its own
// 100000. They must agree, or the time per iteration no longer describes the same work for the
// engine and for the two interpreters.
constexpr int Iterations = 100000;

const char Source[] =
    "var c = {};\n"
    "for (var k = 0; k < 200; k++) c['v' + k] = k;\n"
    "function f(x, y) { return x + y; }\n"
    "var a = 0, s = '', r = 0;\n"
    "for (var i = 0; i < 100000; i++) {\n"
    "  a = (a + i * 3) % 1000;\n"
    "  s = 'x' + (i % 10);\n"
    "  c.v150 = c.v150 + 1;\n"
    "  r = f(i, 2);\n"
    "}\n";

// Builds in bytecode the program that Source holds as text, with clip c in the place of the object
// of 200 members. A change to one loop body must be made in the other too, or the ratios compare
// different programs.
Bytes engineMovie()
{
    Movie m(20, 20, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(defineSprite(1, 1, {showFrame()}));
    Place p;
    p.depth = 1;
    p.character = 1;
    p.name = "c";
    m.add(placeObject2(p));
    Actions a;
    for (int k = 0; k < 200; ++k) a.pushStr("c:v" + std::to_string(k)).pushInt(k).op(ActSetVariable);
    a.defineFunction("f", {"x", "y"}, Actions().pushStr("x").op(ActGetVariable).pushStr("y").op(ActGetVariable)
                                          .op(ActAdd2).op(ActReturn));
    a.pushStr("a").pushInt(0).op(ActSetVariable).pushStr("i").pushInt(0).op(ActSetVariable);
    // Less2 leaves whether i is below the limit; Not turns that round, so the branch leaves the
    // loop once i reaches 100000.
    a.label("top").pushStr("i").op(ActGetVariable).pushInt(Iterations).op(ActLess2).op(ActNot).ifTrue("done");
    a.pushStr("a").pushStr("a").op(ActGetVariable).pushStr("i").op(ActGetVariable).pushInt(3).op(ActMultiply)
        .op(ActAdd2).pushInt(1000).op(ActModulo).op(ActSetVariable);
    a.pushStr("s").pushStr("x").pushStr("i").op(ActGetVariable).pushInt(10).op(ActModulo).op(ActAdd2).op(ActSetVariable);
    a.pushStr("c:v150").pushStr("c:v150").op(ActGetVariable).pushInt(1).op(ActAdd2).op(ActSetVariable);
    // Operands go on last first: 2, then i, then the count 2, then the name f. The r beneath them
    // names the target of the result.
    a.pushStr("r").pushInt(2).pushStr("i").op(ActGetVariable).pushInt(2).pushStr("f").op(ActCallFunction).op(ActSetVariable);
    a.pushStr("i").pushStr("i").op(ActGetVariable).op(ActIncrement).op(ActSetVariable).jump("top");
    a.label("done");
    m.add(doAction(a));
    m.frame();
    return m.image();
}

int runEngine()
{
    Bytes img = engineMovie();
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    if (!inst) return 1;
    // The budget has to be raised before ZovStart, because the whole loop runs inside that call
    // and no tick follows it.
    ZovInstanceScript(inst)->actionBudget = 0x7FFFFFFF;
    ZovStart(inst);
    if (getenv("ZOV_BENCH_CHECK")) {
        ASContext *c = ZovInstanceScript(inst);
        int live = 0;
        for (ZovScriptObject *o = c->live; o; o = o->nextLive) live++;
        fprintf(stderr, "stack %d capacity %d live objects %d\n", c->top + 1, c->capacity, live);
    }
    ZovDestroy(inst);
    return 0;
}

struct Sample { double seconds; long kb; };

// Runs one engine in a child: the engine's own loop, or an interpreter with the source.
Sample child(const char *which, const std::string &self)
{
    // The clock runs from before the fork until after wait4, so process start, movie building or
    // parsing, and teardown count along with the loop.
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // _exit skips the stdio buffers and exit handlers copied from the parent, so nothing
        // pending there is written twice.
        if (std::string(which) == "engine") _exit(runEngine());
        // getppid gives the child the same number main got from getpid, so both arrive at one file
        // name.
        std::string file = "/tmp/zov_script_bench_" + std::to_string(getppid()) + ".js";
        execlp(which, which, file.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    (void)self;
    // A signal, a non-zero status or the 127 left by a failed execlp becomes -1 seconds, which
    // main reports and leaves out.
    return {WIFEXITED(status) && WEXITSTATUS(status) == 0 ? s : -1, ru.ru_maxrss};
}

double median(std::vector<double> v)
{
    // With an even count the upper middle value is taken: four samples give index 2.
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    std::string file = "/tmp/zov_script_bench_" + std::to_string(getpid()) + ".js";
    FILE *f = fopen(file.c_str(), "w");
    if (!f) return 1;
    fputs(Source, f);
    fclose(f);
    const char *engines[3] = {"engine", "mujs", "duk"};
    std::vector<double> t[3], m[3];
    for (int r = 0; r < runs; ++r)
        for (int e = 0; e < 3; ++e) {
            Sample s = child(engines[e], argv[0]);
            if (s.seconds < 0) { fprintf(stderr, "%s failed\n", engines[e]); continue; }
            t[e].push_back(s.seconds);
            m[e].push_back(double(s.kb));
        }
    // The file has to outlast the last child, since the interpreters open it by name.
    unlink(file.c_str());
    for (int e = 0; e < 3; ++e)
        printf("%-7s %8.3f us/iteration  peak %8.0f kB  time ratio %.2f  memory ratio %.2f\n", engines[e],
               median(t[e]) * 1e6 / Iterations, median(m[e]), median(t[e]) / median(t[0]), median(m[e]) / median(m[0]));
    return 0;
}
