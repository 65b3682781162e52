// Runs the fuzz target over seed messages made here and a few hundred mutations of them (fixed
// seed), so the normal build keeps the target honest without a fuzzing engine.
#include <QCoreApplication>
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

// Has the name and signature libFuzzer expects, so the same target links with either this main or
// the engine.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

// Five seeds, each run as it is and in 80 mutated forms, make 405 inputs. There is no comparison
// of results: a crash or a failed run-time check is what makes the program fail.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<QByteArray> seeds = {
        "Subject: =?utf-8?b?w6k=?=\r\nFrom: a <a@b>\r\nDate: Tue, 14 Mar 2023 09:05:00 +0800\r\n\r\nbody\r\n",
        "Content-Type: multipart/mixed; boundary=\"x\"\r\n\r\npre\r\n--x\r\nContent-Type: text/plain; charset=gb2312\r\n"
        "Content-Transfer-Encoding: quoted-printable\r\n\r\n=D6=D0=CE=C4\r\n--x\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"a b\"\r\nContent-Transfer-Encoding: base64\r\n\r\nAAECAwQF\r\n--x--\r\n",
        "Content-Type: multipart/alternative; boundary=o\n\n--o\nContent-Type: multipart/related; boundary=i\n\n--i\n\nin\n"
        "--i--\n--o\nContent-Type: message/rfc822\n\nSubject: inner\n\nx\n--o--\n",
        "Content-Type: text/calendar; method=REQUEST\r\n\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n",
        "To: g: a@b, c@d;, e@f\r\nContent-Type: text/plain; charset=utf-7\r\n\r\n+AGEAYgBj-\r\n",
    };
    // The constant seed yields the same mutations in each run, so a failure can be repeated.
    std::mt19937 rng(1234);
    int runs = 0;
    for (const QByteArray &s : seeds) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(s.constData()), s.size());
        ++runs;
        for (int m = 0; m < 80; ++m) {
            QByteArray v = s;
            int edits = 1 + rng() % 6;
            // Removals can empty the message, and the remainder by its size below would then
            // divide by zero.
            for (int e = 0; e < edits && !v.isEmpty(); ++e) {
                int pos = rng() % v.size();
                // Overwrites one byte, removes up to 8, repeats a stretch of up to 16 from
                // elsewhere in the message, or inserts the start of a multipart delimiter, which
                // random bytes would seldom produce.
                switch (rng() % 4) {
                case 0: v[pos] = static_cast<char>(rng()); break;
                case 1: v.remove(pos, 1 + rng() % 8); break;
                case 2: v.insert(pos, v.mid(rng() % v.size(), 1 + rng() % 16)); break;
                default: v.insert(pos, "\r\n--"); break;
                }
            }
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(v.constData()), v.size());
            ++runs;
        }
    }
    std::printf("%d inputs replayed\n", runs);
    return 0;
}
