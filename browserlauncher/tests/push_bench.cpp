// Benchmark (not a test): 1,000 SI pushes through the SMS path, once into an empty push box and once
// into a box already holding 1,000 files, the two runs alternating in rounds, medians in
// milliseconds per push; then the WBXML decoding step alone against libwbxml decoding the same
// 1,000 documents to XML in this process (where libwbxml2-dev was found at build time), the two in
// alternating rounds, as a ratio. Every push must reach the messaging centre whole and every
// decoding must match the document's address before anything is timed.
#include "am_global.h"
#include "pushbox.h"
#include "pushwhitelist.h"
#include "smsdeliver.h"
#include "swphandler.h"
#include "wbxmlparser.h"
#include "wbxmltool.h"
#include "wmlpushapp.h"

#include "programrun.h"
#include "sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>


#include <algorithm>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#ifdef PUSH_BENCH_LIBWBXML
bool PushBench_libwbxmlDecode(const char *doc, size_t size, std::string &out); /* push_bench_libwbxml.cpp */
#endif

namespace {
enum { kRounds = 5, kFiller = 1000 };
const int kPushes = getenv("PUSH_BENCH_COUNT") ? atoi(getenv("PUSH_BENCH_COUNT")) : 1000;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

QByteArray href(int i) { return "http://bench.example/news/" + QByteArray::number(i); }

#ifdef PUSH_BENCH_LIBWBXML
QByteArray libwbxmlDecode(const QByteArray &doc)
{
    std::string xml;
    if (!PushBench_libwbxmlDecode(doc.constData(), (size_t)doc.size(), xml))
        return QByteArray();
    return QByteArray(xml.data(), (int)xml.size());
}
#endif

QString privateDir(const QString &path)
{
    QDir().mkpath(path);
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return path;
}

// The SMS path of the push daemon into a box folder of its own.
struct Path {
    explicit Path(const QString &box)
        : dir(privateDir(box)), swp(ByteString(QFile::encodeName(box + "/")))
    {
        handler.RegisterPushApp(ByteString("application/vnd.wap.sic"), ByteString("*"), &wml);
        swp.Whitelist().ChangeActiveWhitelist(PushWhitelist::FromText(ByteString("*")));
    }
    // Milliseconds per push for the documents, each sent as the SMS parts the network would give;
    // negative when a push did not arrive whole.
    double run(const std::vector<QByteArray> &pdus)
    {
        std::vector<QList<SmsDeliver>> parts;
        for (size_t i = 0; i < pdus.size(); ++i)
            parts.push_back(smsParts(pdus[i], 128, (int)(i % 250))); // 128 bytes and the headers fill an SMS
        QElapsedTimer t;
        t.start();
        for (size_t i = 0; i < pdus.size(); ++i) {
            for (const SmsDeliver &sms : parts[i]) {
                int s = 0;
                const QByteArray bytes = sms.bytes(s);
                if (!swp.handleSWP(bytes, s))
                    return -1;
            }
            if (QByteArray(AM_Global::lastWapPushRecord().constData() + 121) != href((int)i)) {
                fprintf(stderr, "push %d did not arrive; the box holds %s\n", (int)i,
                        QDir(dir).entryList(QDir::Files).join(' ').left(300).toLocal8Bit().constData());
                return -1;
            }
        }
        return t.nsecsElapsed() / 1e6 / (double)pdus.size();
    }
    QString dir;
    PushHandler handler;
    WmlPushApplication wml;
    SwpHandler swp;
};
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TestSandbox sandbox;
    // The documents: each its own address, tokenised by libwbxml.
    std::vector<QByteArray> wbxml, pdus;
    for (int i = 0; i < kPushes; ++i) {
        wbxml.push_back(Wbxml_convert(
            sandbox, "xml2wbxml",
            "<?xml version=\"1.0\"?>\n<!DOCTYPE si PUBLIC \"-//WAPFORUM//DTD SI 1.0//EN\" "
            "\"http://www.wapforum.org/DTD/si.dtd\">\n<si><indication href=\"" + href(i) +
                "\" si-id=\"n1\">News</indication></si>",
            "/si.xml", "/si.wbxml"));
        if (wbxml.back().isEmpty()) {
            fprintf(stderr, "xml2wbxml failed\n");
            return 1;
        }
        pdus.push_back(QByteArray("\x00\x06\x03\xAE\xAF\x82", 6) + wbxml.back());
    }

    Path empty(sandbox.path("/empty")), full(sandbox.path("/full"));
    for (int i = 0; i < kFiller; ++i) {
        QFile f(full.dir + "/filler_" + QString::number(i) + ".wsp");
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(QByteArray(64, 'x'));
    }
    std::vector<double> emptyMs, fullMs;
    for (int r = 0; r < kRounds; ++r) {
        double a = empty.run(pdus), b = full.run(pdus);
        if (a < 0 || b < 0) {
            fprintf(stderr, "a push did not reach the messaging centre whole\n");
            return 1;
        }
        emptyMs.push_back(a);
        fullMs.push_back(b);
    }
    printf("SI push through the SMS path, %d pushes x %d rounds, medians:\n", kPushes, kRounds);
    printf("  empty push box:         %.4f ms per push\n", median(emptyMs));
    printf("  box with %d files:    %.4f ms per push (%.2f x)\n", kFiller, median(fullMs),
           median(fullMs) / median(emptyMs));

    // Decoding alone: the launcher's parser against libwbxml, both in this process on the same
    // documents, the side that goes first alternating from round to round.
    for (int i = 0; i < kPushes; ++i) {
        QByteArray xml;
        if (WBXML_Parser::Decode(wbxml[(size_t)i], xml) < 0 || !xml.contains(href(i))) {
            fprintf(stderr, "document %d did not decode\n", i);
            return 1;
        }
    }
#ifdef PUSH_BENCH_LIBWBXML
    for (int i = 0; i < kPushes; ++i)
        if (!libwbxmlDecode(wbxml[(size_t)i]).contains(href(i))) {
            fprintf(stderr, "libwbxml did not decode document %d\n", i);
            return 1;
        }
    std::vector<double> ours, theirs;
    size_t kept = 0; /* what both produced, so that neither loop is optimised away */
    for (int r = 0; r < kRounds * 2; ++r) {
        QElapsedTimer t;
        auto launcher = [&] {
            t.start();
            for (const QByteArray &doc : wbxml) {
                QByteArray xml;
                WBXML_Parser::Decode(doc, xml);
                kept += (size_t)xml.size();
            }
            ours.push_back(t.nsecsElapsed() / 1e6);
        };
        auto library = [&] {
            t.start();
            for (const QByteArray &doc : wbxml)
                kept += (size_t)libwbxmlDecode(doc).size();
            theirs.push_back(t.nsecsElapsed() / 1e6);
        };
        if (r % 2) {
            library();
            launcher();
        } else {
            launcher();
            library();
        }
    }
    printf("Decoding %d SI documents in this process, medians of %d alternating rounds: WBXML_Parser %.3f ms, "
           "libwbxml %.3f ms (WBXML_Parser / libwbxml %.2f; %zu bytes of XML)\n",
           kPushes, kRounds * 2, median(ours), median(theirs), median(ours) / std::max(median(theirs), 1e-6), kept);
#else
    printf("Decoding: no comparison with libwbxml (libwbxml2-dev was not found when this was built)\n");
#endif
    return 0;
}
