// Seeds of the download fuzz target: server answers as the player meets them.
#include "fuzzreplay.h"

FuzzReplay FuzzReplay_config()
{
    FuzzReplay r;
    // As long as the size declared in the target's package, so a full answer can complete the
    // download.
    const std::string body(3000, 'z');
    // What remains after the 1000 bytes a resuming package holds.
    const std::string rest(2000, 'r');
    const struct {
        // The multiple of four sets the piece size and the remainder the package's state: 4 * 7 +
        // 2 is a resuming package fed 120 bytes at a time, and 4 * 60 + 1 one with a report
        // address fed 1021.
        char selector;
        std::string answer;
    } seeds[] = {
        {char(4 * 3), "HTTP/1.0 200 OK\r\nContent-Type: application/quibrel-zov\r\nContent-Length: 3000\r\n\r\n" + body},
        {char(4 * 60 + 1), "HTTP/1.1 200 OK\r\ncontent-type: Application/Quibrel-Zov; x=y\r\nContent-Length:  3000\r\n"
                           "X-Folded: a\r\n\tb\r\n\r\n" + body},
        {char(4 * 7 + 2), "HTTP/1.0 200 OK\r\nContent-Type: application/quibrel-zov\r\nContent-Length: 2000\r\n\r\n" + rest},
        {char(4 * 1), "HTTP/1.0 302 Found\r\nLocation: http://Other.example:8080/B.zov\r\n\r\n"
                      "HTTP/1.0 200 OK\r\nContent-Type: application/quibrel-zov\r\nContent-Length: 3000\r\n\r\n" + body},
        {char(4 * 2), "HTTP/1.0 200 OK\r\nContent-Type: application/quibrel-zov\r\nContent-Length: 1200\r\n\r\n"},
        {char(4 * 9), "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        {char(4 * 5), "HTTP/1.0 200 OK\r\nContent-Type: application/quibrel-wfd\r\n\r\n"},
    };
    // The selector goes in front as a raw byte, where the target reads it.
    for (const auto &s : seeds)
        r.seeds.push_back(std::string(1, s.selector) + s.answer);
    r.keepPrefix = 0;
    r.tokens = "\r\n:;, \tHTTP/1.0 200 302 Content-Length Content-Type Location http://";
    r.mutationsPerSeed = 200;
    return r;
}
