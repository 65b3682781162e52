// Mail store benchmarks: storing generated messages into an empty store and into one that already
// holds 10,000, listing a folder at growing sizes (nothing may grow quadratically), and the MIME
// decoding rate of a mailbox, against GMime when it is built in (the ratio is printed).
#include "dbstore.h"
#include "dirutility.h"
#include "emailaccountmanager.h"
#include "emailmimemsg.h"
#include "kelvodb.h"
#include "phonepath.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <sys/resource.h>

#ifdef MAILSTORE_WITH_GMIME
#undef signals   // glib names a member "signals"
#include <gmime/gmime.h>
#define signals Q_SIGNALS
#endif

namespace {

struct Store {
    QTemporaryDir dir;
    u32 account = 0, inbox = 0;
    Store()
    {
        Plat_applyPhoneEnvironment(dir.path().toStdString());
        DB_Open(nullptr, DB_FLAG_MT);
        EMAIL_DirUtility::checkPath();
        EMAIL_DB_createTables();
        EMAIL_STRUCT_ACCOUNTINFO_S a;
        EMAIL_ACCOUNT_initAccountInfo(a);
        EMAIL_UnicodeUtility::toUnicode(a.head.AccountName, EMAIL_ACCOUNT_NAME_LEN, "Bench");
        EMAIL_AccountManager::getAccountManager()->addAccountRecord(a);
        EMAIL_AccountManager::getAccountManager()->addAccount(a);
        account = a.head.id;
        EMAIL_DB_getFoderIDByType(account, EMAIL_FOLDER_INBOX, inbox);
    }
    ~Store()
    {
        EMAIL_AccountManager::deleteAccountManager();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DB_Close();
    }
    // A row without a file: what listing and ordering cost.
    void addRows(int n, std::mt19937 &rng)
    {
        DB_BeginTransaction(0);
        QString folder;
        EMAIL_DB_findMsgSaveFolder(account, folder, true);
        QByteArray path = QFile::encodeName(folder);
        for (int i = 0; i < n; ++i) {
            EMAIL_STRUCT_MESSAGE_S m;
            std::memset(&m, 0, sizeof m);
            m.FolderID = inbox;
            m.Date = 1600000000 + rng() % 100000000;
            m.Size = rng() % 100000;
            m.Priority = 3;
            m.Path = path.constData();
            EMAIL_UnicodeUtility::toUnicode(m.Subject, EMAIL_MSG_TEXT_LEN, QString("subject %1").arg(rng() % 100000));
            EMAIL_DB_insertMailData(folder, QString(), m, false);
        }
        DB_CommitTransaction();
    }
};

QByteArray makeMessage(std::mt19937 &rng, int i, bool withAttachment)
{
    QByteArray text = "From: Sender " + QByteArray::number(i) + " <s" + QByteArray::number(i) + "@example.com>\r\n"
                      "To: me@example.com\r\nSubject: =?utf-8?b?5rWL6K+V?= message " + QByteArray::number(i) + "\r\n"
                      "Date: Tue, 14 Mar 2023 09:05:00 +0800\r\nMIME-Version: 1.0\r\n"
                      "Content-Type: multipart/mixed; boundary=\"bnd\"\r\n\r\n--bnd\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
    QByteArray body;
    int lines = 1500 + rng() % 500;   // about 100 kB of text
    for (int l = 0; l < lines; ++l)
        body += "Line " + QByteArray::number(l) + " of the body with some words in it =C3=A9 and more\r\n";
    text += body + "\r\n";
    if (withAttachment) {
        QByteArray blob(500000 + rng() % 1500000, '\0');
        for (auto &c : blob)
            c = static_cast<char>(rng());
        text += "--bnd\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=a.bin\r\n"
                "Content-Transfer-Encoding: base64\r\n\r\n" + EMAIL_Util::encB64(blob.constData(), blob.size(), 1);
    }
    return text + "--bnd--\r\n";
}

long peakKb()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double wallSeconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + t.tv_nsec / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void storeMessages(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const int existing = static_cast<int>(state.range(1));
    std::mt19937 rng(42);
    std::vector<QByteArray> messages;
    qint64 bytes = 0;
    for (int i = 0; i < count; ++i) {
        messages.push_back(makeMessage(rng, i, i % 10 == 0));
        bytes += messages.back().size();
    }
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        store.addRows(existing, rng);
        auto *pop = dynamic_cast<EMAIL_POP3Account *>(EMAIL_AccountManager::getAccountManager()->getAccountByID(store.account));
        pop->loadMessageLists();
        state.ResumeTiming();
        for (int i = 0; i < count; ++i) {
            EMAIL_TempFile t;
            t.create();
            t.open()->write(messages[i]);
            t.close();
            pop->storeReceivedMessage(t.getName(), QString("UID-%1").arg(i), 0);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["peak_rss_MB"] = peakKb() / 1024.0;
}
BENCHMARK(storeMessages)->Args({1000, 0})->Args({1000, 10000})->Unit(benchmark::kMillisecond)->Iterations(1);

// Filling an account with small messages: the cost of a store must not grow with the number of
// messages already in the account (each message folder holds 300). Reported per tenth of the run.
void fillAccount(benchmark::State &state)
{
    const int count = static_cast<int>(state.range(0));
    const QByteArray text = "From: a@example.com\r\nTo: me@example.com\r\nSubject: small\r\n\r\n" + QByteArray(900, 'x') +
                            "\r\n";
    std::vector<double> tenths;
    for (auto _ : state) {
        Store store;
        auto *pop = dynamic_cast<EMAIL_POP3Account *>(EMAIL_AccountManager::getAccountManager()->getAccountByID(store.account));
        pop->loadMessageLists();
        double start = wallSeconds();
        for (int i = 0; i < count; ++i) {
            EMAIL_TempFile t;
            t.create();
            t.open()->write(text);
            t.close();
            pop->storeReceivedMessage(t.getName(), QString("UID-%1").arg(i), 0);
            if ((i + 1) % (count / 10) == 0) {
                const double now = wallSeconds();
                tenths.push_back((now - start) * 1000.0 / (count / 10));
                start = now;
            }
        }
    }
    state.counters["ms_per_msg_first_tenth"] = tenths.front();
    state.counters["ms_per_msg_last_tenth"] = tenths.back();
    std::printf("fillAccount %d: ms per message by tenth:", count);
    for (double t : tenths)
        std::printf(" %.2f", t);
    std::printf("\n");
}
BENCHMARK(fillAccount)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);

void listFolder(benchmark::State &state)
{
    std::mt19937 rng(7);
    Store store;
    store.addRows(static_cast<int>(state.range(0)), rng);
    for (auto _ : state) {
        QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> list;
        EMAIL_DB_getMessageIDList(store.inbox, list, EMAIL_SORT_TIME);
        benchmark::DoNotOptimize(list.size());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(listFolder)->RangeMultiplier(4)->Range(625, 10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity();

// The listing of 10,000 rows against the walk it replaced: a cursor stepped row by row, each step a
// look-up of its own. Medians of five alternating runs; the lists must be equal.
void listFolderAgainstStepwise(benchmark::State &state)
{
    std::mt19937 rng(7);
    Store store;
    store.addRows(10000, rng);
    auto stepwise = [&](QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> &list) {
        DB_IndexCursor c;
        c.open(EMAIL_DB_sortIndexName(EMAIL_SORT_TIME));
        DB_IndexCursor::Key key;
        key.add(store.inbox).add(0x7fffffff);
        for (bool ok = c.locate(key); ok && c.getInt("FolderID") == store.inbox; ok = c.moveNext())
            list.append({static_cast<u32>(c.getInt("UID")), static_cast<u32>(c.getInt("Status"))});
    };
    std::vector<double> ours, old;
    bool same = true;
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            QList<EMAIL_STRUCT_MESSAGE_ID_STATUS_S> a, b;
            double t = wallSeconds();
            EMAIL_DB_getMessageIDList(store.inbox, a, EMAIL_SORT_TIME);
            ours.push_back(wallSeconds() - t);
            t = wallSeconds();
            stepwise(b);
            old.push_back(wallSeconds() - t);
            same = same && a.size() == 10000 && a.size() == b.size();
            for (int i = 0; same && i < a.size(); ++i)
                same = a[i].id == b[i].id;
        }
    }
    state.counters["ratio"] = median(old) / median(ours);
    std::printf("\nFolder listing, 10,000 rows (median of 5 alternating runs)\n"
                "  one statement %8.2f ms (%.2f us a row)\n  stepped cursor %7.2f ms (%.2f us a row)\n"
                "  ratio (stepped / one statement; goal at least 5x): %.1fx%s\n",
                median(ours) * 1000, median(ours) * 1e6 / 10000, median(old) * 1000, median(old) * 1e6 / 10000,
                median(old) / median(ours), same ? "" : "  (LISTS DIFFER)");
}
BENCHMARK(listFolderAgainstStepwise)->Unit(benchmark::kMillisecond)->Iterations(1);

// The MIME decoding rate against GMime: about 50 MB of generated messages in one mailbox file,
// mapped once; each side parses every message from its range of the mapping (each copies it into
// a message of its own, as a received message is) and decodes every leaf part. Five runs of each,
// alternating, so a change of load on the machine falls on both; the medians are compared, in
// processor time (what the work costs) and wall time, and the decoded bytes must agree.
struct Mailbox {
    QTemporaryDir dir;
    QFile file;
    const char *map = nullptr;
    qint64 size = 0;
    std::vector<std::pair<qint64, int>> ranges;   // offset, length of each message

    Mailbox()
    {
        std::mt19937 rng(3);
        file.setFileName(dir.filePath("mailbox"));
        file.open(QIODevice::ReadWrite);
        while (size < 50 * 1024 * 1024) {
            QByteArray m = makeMessage(rng, int(ranges.size()), ranges.size() % 10 == 0);
            file.write(m);
            ranges.emplace_back(size, m.size());
            size += m.size();
        }
        file.flush();
        map = reinterpret_cast<const char *>(file.map(0, size));
    }
};

// Every leaf of the tree decoded; multiparts nested in parts are walked too.
qint64 decodeAll(const EMAIL_MultiPart &p)
{
    qint64 n = p.getBody().size();
    for (int i = 0; i < p.getSubMultiPartCount(); ++i)
        n += decodeAll(*p.getSubMultiPart(i));
    return n;
}

qint64 parseOurs(const Mailbox &box)
{
    qint64 decoded = 0;
    for (const auto &r : box.ranges) {
        EMAIL_MIME mime(QByteArray::fromRawData(box.map + r.first, r.second));
        for (int i = 0; i < mime.getMultiPartCount(); ++i) {
            EMAIL_MultiPart p;
            mime.getMultiPart(i, p);
            decoded += decodeAll(p);
        }
    }
    return decoded;
}

#ifdef MAILSTORE_WITH_GMIME
qint64 parseGMime(const Mailbox &box)
{
    qint64 decoded = 0;
    for (const auto &r : box.ranges) {
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(box.map + r.first, r.second);
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
        benchmark::DoNotOptimize(g_mime_message_get_subject(msg));
        GMimePartIter *iter = g_mime_part_iter_new(reinterpret_cast<GMimeObject *>(msg));
        do {
            GMimeObject *o = g_mime_part_iter_get_current(iter);
            if (o && GMIME_IS_PART(o)) {
                GMimeDataWrapper *w = g_mime_part_get_content(GMIME_PART(o));
                GMimeStream *out = g_mime_stream_mem_new();
                g_mime_data_wrapper_write_to_stream(w, out);
                decoded += g_mime_stream_length(out);
                g_object_unref(out);
            }
        } while (g_mime_part_iter_next(iter));
        g_mime_part_iter_free(iter);
        g_object_unref(msg);
        g_object_unref(parser);
        g_object_unref(stream);
    }
    return decoded;
}

// Before timing: every part both sides decode must be the same bytes, but for what this model
// does on purpose (a text part loses its leading and trailing line breaks). Returns the number of
// parts compared, negative when one differs.
void collectOurs(const EMAIL_MultiPart &p, std::vector<QByteArray> &out)
{
    if (p.getSubMultiPartCount() == 0)
        out.push_back(p.getBody());
    for (int i = 0; i < p.getSubMultiPartCount(); ++i)
        collectOurs(*p.getSubMultiPart(i), out);
}

long compareWithGMime(const Mailbox &box)
{
    long parts = 0;
    for (const auto &r : box.ranges) {
        std::vector<QByteArray> ours, peer;
        EMAIL_MIME mime(QByteArray::fromRawData(box.map + r.first, r.second));
        for (int i = 0; i < mime.getMultiPartCount(); ++i) {
            EMAIL_MultiPart p;
            mime.getMultiPart(i, p);
            collectOurs(p, ours);
        }
        GMimeStream *stream = g_mime_stream_mem_new_with_buffer(box.map + r.first, r.second);
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
        GMimePartIter *iter = g_mime_part_iter_new(reinterpret_cast<GMimeObject *>(msg));
        do {
            GMimeObject *o = g_mime_part_iter_get_current(iter);
            if (o && GMIME_IS_PART(o)) {
                GByteArray *bytes = g_byte_array_new();
                GMimeStream *out = g_mime_stream_mem_new_with_byte_array(bytes);
                g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
                g_mime_data_wrapper_write_to_stream(g_mime_part_get_content(GMIME_PART(o)), out);
                QByteArray b(reinterpret_cast<const char *>(bytes->data), int(bytes->len));
                if (g_mime_content_type_is_type(g_mime_object_get_content_type(o), "text", "*")) {
                    int first = 0, last = b.size();
                    while (first < last && (b[first] == '\r' || b[first] == '\n'))
                        ++first;
                    while (last > first && (b[last - 1] == '\r' || b[last - 1] == '\n'))
                        --last;
                    b = b.mid(first, last - first);
                }
                peer.push_back(b);
                g_object_unref(out);
                g_byte_array_free(bytes, TRUE);
            }
        } while (g_mime_part_iter_next(iter));
        g_mime_part_iter_free(iter);
        g_object_unref(msg);
        g_object_unref(parser);
        g_object_unref(stream);
        if (ours != peer)
            return -1;
        parts += long(ours.size());
    }
    return parts;
}
#endif

void mimeDecode(benchmark::State &state)
{
    Mailbox box;
    std::vector<double> oursCpu, oursWall, peerCpu, peerWall;
    qint64 oursBytes = 0, peerBytes = 0;
#ifdef MAILSTORE_WITH_GMIME
    g_mime_init();
    const long agreed = compareWithGMime(box);
#endif
    for (auto _ : state) {
        for (int run = 0; run < 5; ++run) {
            double c = cpuSeconds(), w = wallSeconds();
            oursBytes = parseOurs(box);
            oursCpu.push_back(cpuSeconds() - c);
            oursWall.push_back(wallSeconds() - w);
#ifdef MAILSTORE_WITH_GMIME
            c = cpuSeconds();
            w = wallSeconds();
            peerBytes = parseGMime(box);
            peerCpu.push_back(cpuSeconds() - c);
            peerWall.push_back(wallSeconds() - w);
#endif
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 5 * box.size);
    state.counters["ours_cpu_ms"] = median(oursCpu) * 1000;
    std::printf("\nMIME decoding, %.1f MB in %zu messages, every part decoded (median of 5 alternating runs)\n",
                box.size / 1048576.0, box.ranges.size());
    std::printf("  ours   %8.1f ms processor  %8.1f ms wall  %lld bytes decoded\n", median(oursCpu) * 1000,
                median(oursWall) * 1000, static_cast<long long>(oursBytes));
#ifdef MAILSTORE_WITH_GMIME
    state.counters["gmime_cpu_ms"] = median(peerCpu) * 1000;
    state.counters["ratio"] = median(peerCpu) / median(oursCpu);
    std::printf("  GMime  %8.1f ms processor  %8.1f ms wall  %lld bytes decoded\n", median(peerCpu) * 1000,
                median(peerWall) * 1000, static_cast<long long>(peerBytes));
    if (agreed >= 0)
        std::printf("  all %ld decoded parts equal (text parts compared without leading and trailing line breaks)\n",
                    agreed);
    else
        std::printf("  DECODED PARTS DIFFER: the ratio compares unequal work\n");
    std::printf("  ratio (GMime time / ours; > 1: ours faster): %.2fx processor, %.2fx wall\n",
                median(peerCpu) / median(oursCpu), median(peerWall) / median(oursWall));
#else
    std::printf("  GMime not built in (libgmime-3.0-dev): no ratio\n");
#endif
}
BENCHMARK(mimeDecode)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
