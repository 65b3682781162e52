// Built-in class speed against mujs (a Debian package): 10,000 Array.push calls, one join, one
// sort by text and 10,000 String indexOf/substr call pairs, as bytecode in the engine and as the
// same ECMAScript in mujs (mujs has no substr, so its text loop calls substring with the same
// span). Both first run once to check they reach the same results; then each
// runs in a child process, alternating, and the medians of wall time, processor time and peak
// memory are printed with the engine's ratio to mujs (above 1: the engine is faster or smaller).
// Built, not registered as a test: `zov_classes_bench [runs]`.
#include "shellcommand.h"
#include "testport.h"
#include "zovengine.h"
#include "zovmovie.h"
#include "zovport.h"
#include "zovscript.h"
#include "zovwriter.h"

#include <fcntl.h>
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

constexpr int Count = 10000;
constexpr int ActInitArray = 0x42;
const char Text[] = "the quick brown fox jumps over the lazy dog and on ";   // 51 units

const std::string Source = std::string(
    "var a = [];\n"
    "for (var i = 0; i < 10000; i++) a.push((i * 7919) % 10007);\n"
    "var j = a.join(',');\n"
    "a.sort();\n"
    "var s = '") + Text + "';\n"
    "var n = 0, t = '';\n"
    "for (var i = 0; i < 10000; i++) { n = n + s.indexOf('o', i % 40); t = s.substring(i % 40, i % 40 + 3); }\n"
    "var r = j.length + ' ' + a[0] + ' ' + a[9999] + ' ' + n + ' ' + t;\n";

Actions &get(Actions &a, const char *name) { return a.pushStr(name).op(ActGetVariable); }

Bytes engineMovie()
{
    Actions a;
    a.pushStr("a").pushInt(0).op(ActInitArray).op(ActSetVariable);
    // a.push((i * 7919) % 10007)
    a.pushStr("i").pushInt(0).op(ActSetVariable);
    a.label("push");
    get(a, "i").pushInt(Count).op(ActLess2).op(ActNot).ifTrue("push_end");
    get(a, "i").pushInt(7919).op(ActMultiply).pushInt(10007).op(ActModulo).pushInt(1);
    get(a, "a").pushStr("push").op(ActCallMethod).op(ActPop);
    a.pushStr("i");
    get(a, "i").op(ActIncrement).op(ActSetVariable).jump("push");
    a.label("push_end");
    // j = a.join(','); a.sort()
    a.pushStr("j").pushStr(",").pushInt(1);
    get(a, "a").pushStr("join").op(ActCallMethod).op(ActSetVariable);
    a.pushInt(0);
    get(a, "a").pushStr("sort").op(ActCallMethod).op(ActPop);
    // n = n + s.indexOf('o', i % 40); t = s.substr(i % 40, 3)
    a.pushStr("s").pushStr(Text).op(ActSetVariable);
    a.pushStr("n").pushInt(0).op(ActSetVariable);
    a.pushStr("i").pushInt(0).op(ActSetVariable);
    a.label("text");
    get(a, "i").pushInt(Count).op(ActLess2).op(ActNot).ifTrue("text_end");
    a.pushStr("n");
    get(a, "n");
    get(a, "i").pushInt(40).op(ActModulo).pushStr("o").pushInt(2);
    get(a, "s").pushStr("indexOf").op(ActCallMethod).op(ActAdd2).op(ActSetVariable);
    a.pushStr("t").pushInt(3);
    get(a, "i").pushInt(40).op(ActModulo).pushInt(2);
    get(a, "s").pushStr("substr").op(ActCallMethod).op(ActSetVariable);
    a.pushStr("i");
    get(a, "i").op(ActIncrement).op(ActSetVariable).jump("text");
    a.label("text_end");
    // r = j.length + ' ' + a[0] + ' ' + a[9999] + ' ' + n + ' ' + t
    a.pushStr("r");
    get(a, "j").pushStr("length").op(ActGetMember).pushStr(" ").op(ActAdd2);
    get(a, "a").pushInt(0).op(ActGetMember).op(ActAdd2).pushStr(" ").op(ActAdd2);
    get(a, "a").pushInt(Count - 1).op(ActGetMember).op(ActAdd2).pushStr(" ").op(ActAdd2);
    get(a, "n").op(ActAdd2).pushStr(" ").op(ActAdd2);
    get(a, "t").op(ActAdd2).op(ActSetVariable);

    Movie m(20, 20, 12 << 8, 5);
    m.add(setBackground(255, 255, 255));
    m.add(doAction(a));
    m.frame();
    return m.image();
}

// Runs the engine's script; the result line when asked for, else empty.
std::string runEngine(const Bytes &img, bool result)
{
    ZovInstance *inst = ZovCreate(img.data(), int(img.size()), 0, nullptr, nullptr);
    if (!inst) return "(no instance)";
    ZovInstanceScript(inst)->actionBudget = 0x7FFFFFFF;
    ZovStart(inst);
    std::string out;
    if (result) {
        ASContext *c = ZovInstanceScript(inst);
        ZovPropNode *n = ASTreeFind(c->root->vars, "r");
        char *t = n ? ASToString(c, n->value.payload, n->value.tag) : nullptr;
        out = t ? t : "(no result)";
        ZovPortFree(t);
    }
    ZovDestroy(inst);
    return out;
}

std::string runMujsForResult(const std::string &file)
{
    int status = 0;
    std::string out = shellOutput("mujs " + file + " 2>&1", &status);
    if (status == -1) return "(mujs did not start)";
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

struct Sample { double wall, cpu; long kb; };

Sample child(bool engine, const Bytes &img, const std::string &file)
{
    fflush(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (engine) {
            runEngine(img, false);
            _exit(0);
        }
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execlp("mujs", "mujs", file.c_str(), (char *)nullptr);
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, -1, 0};
    return {wall, cpu, ru.ru_maxrss};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv)
{
    int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    char dir[] = "/tmp/zov_classes_bench_XXXXXX";
    if (!mkdtemp(dir)) return 1;
    const std::string file = std::string(dir) + "/classes.js";
    FILE *f = fopen(file.c_str(), "w");
    if (!f) return 1;
    fputs((Source + "print(r);\n").c_str(), f);
    fclose(f);

    const Bytes img = engineMovie();
    const std::string want = runMujsForResult(file), got = runEngine(img, true);
    printf("results: engine \"%s\", mujs \"%s\"%s\n", got.c_str(), want.c_str(),
           got == want ? "" : "  (DIFFER: the timings compare unequal work)");

    std::vector<double> wall[2], cpu[2], mem[2];
    for (int r = 0; r < runs; ++r)
        for (int k = 0; k < 2; ++k) {
            const int e = (r % 2) ? 1 - k : k;   // alternate which side goes first
            Sample s = child(e == 0, img, file);
            if (s.wall < 0) { fprintf(stderr, "%s failed\n", e == 0 ? "engine" : "mujs"); continue; }
            wall[e].push_back(s.wall);
            cpu[e].push_back(s.cpu);
            mem[e].push_back(double(s.kb));
        }
    unlink(file.c_str());
    rmdir(dir);
    const char *names[2] = {"engine", "mujs"};
    for (int e = 0; e < 2; ++e)
        printf("%-7s wall %8.2f ms  cpu %8.2f ms  peak %7.0f kB\n", names[e], median(wall[e]) * 1e3,
               median(cpu[e]) * 1e3, median(mem[e]));
    printf("engine's ratio to mujs (mujs / engine): wall %.2f  cpu %.2f  memory %.2f  (%d runs each)\n",
           median(wall[1]) / median(wall[0]), median(cpu[1]) / median(cpu[0]), median(mem[1]) / median(mem[0]),
           runs);
    return 0;
}
