// hwr_bench: the handwriting plug-in's overhead. Synthetic characters are recognised through the
// recogniser adapter and its worker (with the zinnia stand-in) and by zinnia called directly with
// the same model, in alternating runs; prints the median time per character of each and their
// ratio. Usage: hwr_bench [CHARACTERS] (1000 by default).
#include "../tests/hwr_fixture.h"
#include "hwr_engine_matcher.h"
#include "im_hwr_interface.h"
#include "usage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <zinnia.h>

static const char kUsage[] = "usage: hwr_bench [CHARACTERS]\n";

namespace {
enum { RUNS = 5, AREA = 1000 };

// Takes its own copy, as sorting reorders it. With the five runs the middle is index 2, so 9, 4,
// 7, 5, 6 gives 6; the vector must not be empty.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
}  // namespace

int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    // Text that is not a number becomes 0 here and is refused with the usage message.
    const int total = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (argc > 2 || total <= 0)
        return Plat_usageError("hwr_bench", "one positive number of characters expected", kUsage);
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    // Set before the installation and loading below, so that whatever reads PHONE_ROOT there sees
    // the temporary folder, which is deleted when main returns.
    qputenv("PHONE_ROOT", QFile::encodeName(root.path()));
    if (!HWR_installChinese()) {
        std::fprintf(stderr, "hwr_bench: the zinnia stand-in or its model is missing\n");
        return 1;
    }
    // Must precede loadEngine, which reads it: id 20 maps to simplified Chinese and makes
    // libhwr_cn.so the preferred library.
    IM_HWR_Interface::_firstLangId = 20;
    HWR_ENGINE_Matcher m;
    if (!m.loadEngine()) {
        std::fprintf(stderr, "hwr_bench: the recogniser would not load\n");
        return 1;
    }
    m.setActiveRect(HWR_RECT{0, 0, 100, 100}, HWR_RECT{0, 50, 50, 100});
    zinnia_recognizer_t *z = zinnia_recognizer_new();
    if (!zinnia_recognizer_open(z, HWR_ZINNIA_MODEL)) {
        std::fprintf(stderr, "hwr_bench: zinnia cannot open its model\n");
        return 1;
    }
    const std::vector<HWR_Ink> inks = HWR_sampleInk();
    // Integer division drops the remainder: 1003 characters give 200 a run, 1000 in all. The floor
    // of one means that asking for 3 still recognises 5.
    const int perRun = std::max(1, total / RUNS);
    std::vector<double> viaPlugin, viaAdapter, direct;
    int received = 0;
    // The lambda runs in the thread that emits. The matcher emits this signal from its event
    // filter on the main thread, so a plain counter is enough.
    QObject::connect(&m, &HWR_ENGINE_Matcher::sendCandidates, [&](const QStringList &, int) { ++received; });
    // Each round times the three ways one after another, so a slow drift of the machine's speed
    // touches them all.
    for (int run = 0; run < RUNS; ++run) {
        QElapsedTimer t;
        t.start();
        received = 0;
        for (int i = 0; i < perRun; ++i) {
            for (const auto &s : inks[size_t(i) % inks.size()].strokes) {
                m.strokes().beginStroke(s.front());
                for (size_t k = 1; k < s.size(); ++k)
                    m.strokes().addPoint(s[k], true);
            }
            // Hands the strokes to the worker and empties the list, so the next character starts
            // afresh.
            m.addStrokesToList(WRITEPAD_LEFT);
        }
        // Asleep until the worker posts the next result: the timed form of processEvents drops
        // WaitForMoreEvents and polls, which on one core takes the worker's time.
        while (received < perRun)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The wait for the last result is part of the time. 200 characters in 4,000,000 ns come to
        // 20 us each.
        viaPlugin.push_back(double(t.nsecsElapsed()) / perRun / 1000.0);

        t.restart();
        for (int i = 0; i < perRun; ++i) {
            // The list is built inside the timed part, since the worker's way above pays for its
            // strokes too.
            QStrokeList l(QStrokeList::COPY_STEP);
            for (const auto &s : inks[size_t(i) % inks.size()].strokes) {
                l.beginStroke(s.front());
                for (size_t k = 1; k < s.size(); ++k)
                    l.addPoint(s[k], true);
            }
            int kind = 0;
            m.recognise(l, &kind);
        }
        viaAdapter.push_back(double(t.nsecsElapsed()) / perRun / 1000.0);

        t.restart();
        for (int i = 0; i < perRun; ++i) {
            zinnia_character_t *c = zinnia_character_new();
            zinnia_character_set_width(c, AREA);
            zinnia_character_set_height(c, AREA);
            size_t id = 0;
            for (const auto &s : inks[size_t(i) % inks.size()].strokes) {
                // Scales the ink from the 100-unit box to AREA, so x = 50 becomes 500; multiplying
                // before dividing keeps the integer precision.
                for (const QPoint &p : s)
                    zinnia_character_add(c, id, p.x() * AREA / 100, p.y() * AREA / 100);
                ++id;
            }
            zinnia_result_t *r = zinnia_recognizer_classify(z, c, 10);
            zinnia_result_destroy(r);
            zinnia_character_destroy(c);
        }
        direct.push_back(double(t.nsecsElapsed()) / perRun / 1000.0);
    }
    zinnia_recognizer_destroy(z);
    const double a = median(viaPlugin), b = median(direct), c = median(viaAdapter);
    std::printf("characters: %d in %d alternating runs\n", perRun * RUNS, RUNS);
    std::printf("through the plug-in's adapter and worker: %.1f us per character (median)\n", a);
    std::printf("through the adapter on the calling thread: %.1f us per character (median)\n", c);
    std::printf("zinnia called directly:                   %.1f us per character (median)\n", b);
    // Above 1 the plug-in's way costs more than zinnia alone: 22 us against 20 us prints 1.100.
    std::printf("ratio: %.3f\n", a / b);
    return 0;
}
