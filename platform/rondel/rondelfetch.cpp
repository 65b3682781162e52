// rondel-fetch: fetches one URL through a running page-request server (nerelserver) over the
// browser IPC and prints the reply, to try the server without a browser.
#include "phonepath.h"
#include "rondeltestclient.h"
#include "rondelwire.h"
#include "usage.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// The defaults and exit codes told here are set apart from the code: 9201 in main, 240 in
// kDefaultWaitSeconds, and the codes in main's returns. Change them together.
const char kUsage[] =
    "usage: rondel-fetch [--socket PATH] [--link NAME] [--gateway ADDRESS[:PORT]] [--wait SECONDS] URL\n"
    "  asks the running nerelserver for URL as the browser does (GET) and prints the reply: the\n"
    "  status and headers, an empty line, then the body.\n"
    "  --socket PATH      the server's socket, by default \"/tmp/rondel-nerel\" under the phone\n"
    "                     root (PHONE_ROOT, as ./run.sh sets it)\n"
    "  --link NAME        the data link the server brings up (a section of the phone's\n"
    "                     \"/usr/setup/napi_links.ini\"), as the browser names it\n"
    "  --gateway ADDRESS  the WAP gateway's IPv4 address and port (9201 when none is given)\n"
    "  --wait SECONDS     how long to wait for the whole reply (240 when not given), enough\n"
    "                     for the stack to give up a gateway that does not answer\n"
    "  -h, --help         show this text\n"
    "Exit status: 0 when the reply came whole (a 502 without a body, the gateway's own error,\n"
    "is a reply too), 1 on an error (its code and meaning on standard error), 2 on wrong\n"
    "arguments.\n";
const uint8_t kGet = 0x40;
const int kDefaultWaitSeconds = 240;

// Gives whole milliseconds, rounded down, and 0 once the deadline has passed: 1.9 ms left gives 1,
// and 0.4 ms gives 0. The longest wait, 3600 s, is 3600000 ms and fits an int.
int msUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? int(left) : 0;
}
}  // namespace

// Runs straight through: arguments, connection, link and gateway settings, request, reply.
// Standard output gets only the reply, and messages about a failed fetch go to standard error, so
// the output can be piped.
int main(int argc, char **argv)
{
    if (Plat_helpAsked(argc, argv))
        return Plat_printHelp(kUsage);
    // Only this default goes through Plat_fixedPath; a path given with --socket replaces it as
    // typed.
    std::string socket = Plat_fixedPath(std::string("/tmp/rondel-nerel"));
    std::string url, link, gateway, wait;
    uint16_t gatewayPort = 9201;
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--socket") == 0 || std::strcmp(argv[i], "--link") == 0 ||
            std::strcmp(argv[i], "--gateway") == 0 || std::strcmp(argv[i], "--wait") == 0) {
            if (!hasValue)
                return Plat_usageError("rondel-fetch", std::string(argv[i]) + " needs a value", kUsage);
            // The third character tells the four options apart: s, l, w, and g for what remains. A
            // new option that starts with one of these letters needs a different test here. An
            // option given twice keeps its last value.
            std::string &target = argv[i][2] == 's' ? socket : argv[i][2] == 'l' ? link : argv[i][2] == 'w' ? wait : gateway;
            target = argv[++i];
        } else if (argv[i][0] == '-') {
            return Plat_usageError("rondel-fetch", std::string("unknown option ") + argv[i], kUsage);
        } else if (url.empty()) {
            url = argv[i];
        } else {
            return Plat_usageError("rondel-fetch", "only one URL", kUsage);
        }
    }
    if (url.empty())
        return Plat_usageError("rondel-fetch", "no URL", kUsage);
    // For "abcd:9203" the colon is at 4, the port becomes 9203 and the resize leaves "abcd".
    // Without a colon the text stays whole and the port remains 9201.
    const size_t colon = gateway.find(':');
    if (colon != std::string::npos) {
        char *end = nullptr;
        const unsigned long port = std::strtoul(gateway.c_str() + colon + 1, &end, 10);
        if (colon + 1 == gateway.size() || *end || port == 0 || port > 65535)
            return Plat_usageError("rondel-fetch", "the gateway's port must be a number from 1 to 65535", kUsage);
        gatewayPort = uint16_t(port);
        gateway.resize(colon);
    }

    int waitSeconds = kDefaultWaitSeconds;
    if (!wait.empty()) {
        char *end = nullptr;
        const unsigned long seconds = std::strtoul(wait.c_str(), &end, 10);
        // strtoul accepts a minus sign and wraps the value, so a very large negative number could
        // land in the range; hence the test of the first character. 1 and 3600 pass, while 0, 3601
        // and "10s" are refused.
        if (*end || wait[0] == '-' || seconds == 0 || seconds > 3600)
            return Plat_usageError("rondel-fetch", "the wait must be a number of seconds from 1 to 3600", kUsage);
        waitSeconds = int(seconds);
    }
    // One time limit for the whole fetch: a server that takes the request and never answers must
    // not keep the caller waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);

    RondelTestClient client;
    // A short wait only: the server is meant to be running already.
    if (!client.Connect(socket, 2000)) {
        std::fprintf(stderr, "rondel-fetch: no server listens on %s (start it with ./run.sh nerelserver)\n",
                     socket.c_str());
        return 1;
    }
    // Tags belong to one connection, and this one carries a single request, so a fixed number will
    // do.
    const uint32_t tag = 1;
    // Settings that were not given are not sent. They go ahead of the request because the server
    // handles frames in the order they arrive.
    const bool setUp = (link.empty() || client.SetLinkNames({link}, 30)) &&
                       (gateway.empty() || client.SetProxy(gateway, gatewayPort, false));
    if (!setUp || !client.CreateRequest(tag, url, kGet, std::string())) {
        std::fprintf(stderr, "rondel-fetch: the server closed the connection\n");
        return 1;
    }
    // The server sends the create result ahead of the other replies for a tag, so it is the first
    // thing to wait for.
    const RondelEvent created = client.Await(RONDEL_CREATE_RESULT, tag, msUntil(deadline));
    if (created.type != RONDEL_CREATE_RESULT || created.result != 0) {
        // Three ways to fail: a create result with a nonzero code is a refusal, a negative type
        // means the connection closed, and anything else means time ran out.
        if (created.type == RONDEL_CREATE_RESULT)
            std::fprintf(stderr, "rondel-fetch: %s: the server refused the request: error %d (%s)\n", url.c_str(),
                         created.result, Rondel_errorText(unsigned(created.result)));
        else if (created.type < 0)
            std::fprintf(stderr, "rondel-fetch: %s: the server closed the connection\n", url.c_str());
        else
            std::fprintf(stderr, "rondel-fetch: %s: ran out of time: the server did not take the request in %d s\n",
                         url.c_str(), waitSeconds);
        return 1;
    }
    // Gets only what is left of the one limit: if the request was taken after 10 s of 240, about
    // 230 s remain.
    const RondelTestClient::Reply reply = client.Collect(tag, msUntil(deadline), true);
    // Tested before anything is printed, so an error that follows part of a reply leaves standard
    // output empty.
    if (reply.error) {
        std::fprintf(stderr, "rondel-fetch: %s: error %u (%s)\n", url.c_str(), unsigned(reply.error),
                     Rondel_errorText(reply.error));
        return 1;
    }
    // What ended the wait says which it was: the clock read afterwards can still show a moment
    // left, since each wait below rounds its time down to whole milliseconds.
    if (!reply.responses) {
        if (reply.closed)
            std::fprintf(stderr, "rondel-fetch: %s: the server closed the connection before the reply\n", url.c_str());
        else
            std::fprintf(stderr, "rondel-fetch: %s: ran out of time: no reply in %d s\n", url.c_str(), waitSeconds);
        return 1;
    }
    std::printf("Status: %u\n%s\n", unsigned(reply.status), reply.headers.c_str());
    // Written by size because a body may hold zero bytes, at which printf would stop.
    std::fwrite(reply.body.data(), 1, reply.body.size(), stdout);
    // Flushed before the messages below, so that they follow the body when both streams go to the
    // same place.
    std::fflush(stdout);
    // What arrived has already been printed by now; the exit status of 1 is what tells a script
    // that the body is cut short.
    if (!reply.complete) {
        if (reply.closed)
            std::fprintf(stderr, "rondel-fetch: %s: the server closed the connection before the reply was whole\n",
                         url.c_str());
        else
            std::fprintf(stderr, "rondel-fetch: %s: ran out of time: the reply did not come whole in %d s\n",
                         url.c_str(), waitSeconds);
        return 1;
    }
    // The gateway's own failure to reach the origin: a reply, but one that says nothing itself.
    if (reply.status == 502 && reply.body.empty())
        std::fprintf(stderr, "rondel-fetch: %s: status 502: gateway error (the gateway could not fetch the page)\n",
                     url.c_str());
    // Also reached for a 502 with an empty body: the message above is only a hint, as the reply
    // itself came whole.
    return 0;
}
