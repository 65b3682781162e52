// Mail store benchmarks: storing generated messages into an empty store and into one that already
// holds 10,000, listing a folder at growing sizes (nothing may grow quadratically), and the MIME
// parse rate of a mailbox, against GMime when it is built in.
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

#include <cstring>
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
BENCHMARK(listFolder)->RangeMultiplier(4)->Range(625, 10000)->Unit(benchmark::kMillisecond)->Complexity();

// Parses the mailbox's messages one by one, as they arrive, and decodes every part.
void parseOurs(benchmark::State &state)
{
    std::mt19937 rng(3);
    std::vector<QByteArray> msgs;
    qint64 bytes = 0;
    while (bytes < 50 * 1024 * 1024) {
        msgs.push_back(makeMessage(rng, int(msgs.size()), msgs.size() % 10 == 0));
        bytes += msgs.back().size();
    }
    for (auto _ : state) {
        for (const QByteArray &m : msgs) {
            EMAIL_MIME mime(m);
            for (int i = 0; i < mime.getMultiPartCount(); ++i) {
                EMAIL_MultiPart p;
                mime.getMultiPart(i, p);
                benchmark::DoNotOptimize(p.getBody().size());
            }
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(parseOurs)->Unit(benchmark::kMillisecond)->Iterations(2);

#ifdef MAILSTORE_WITH_GMIME
void parseGMime(benchmark::State &state)
{
    std::mt19937 rng(3);
    std::vector<QByteArray> msgs;
    qint64 bytes = 0;
    while (bytes < 50 * 1024 * 1024) {
        msgs.push_back(makeMessage(rng, int(msgs.size()), msgs.size() % 10 == 0));
        bytes += msgs.back().size();
    }
    g_mime_init();
    for (auto _ : state) {
        for (const QByteArray &m : msgs) {
            GMimeStream *stream = g_mime_stream_mem_new_with_buffer(m.constData(), m.size());
            GMimeParser *parser = g_mime_parser_new_with_stream(stream);
            GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
            GMimePartIter *iter = g_mime_part_iter_new(reinterpret_cast<GMimeObject *>(msg));
            do {
                GMimeObject *o = g_mime_part_iter_get_current(iter);
                if (o && GMIME_IS_PART(o)) {
                    GMimeDataWrapper *w = g_mime_part_get_content(GMIME_PART(o));
                    GMimeStream *out = g_mime_stream_mem_new();
                    g_mime_data_wrapper_write_to_stream(w, out);
                    benchmark::DoNotOptimize(g_mime_stream_length(out));
                    g_object_unref(out);
                }
            } while (g_mime_part_iter_next(iter));
            g_mime_part_iter_free(iter);
            g_object_unref(msg);
            g_object_unref(parser);
            g_object_unref(stream);
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(parseGMime)->Unit(benchmark::kMillisecond)->Iterations(2);
#endif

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
