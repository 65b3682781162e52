// Parsing speed and peak memory of the HTML agent against its peers, in one run:
//  - every page qtbase5-doc-html installs, and a 20 MB generated page, against
//    `xmllint --html --noout` on the same files and against gumbo reading them in a process of
//    its own (MB/s, peak memory);
//  - the same pages, already in memory, parsed by the engine and by gumbo in one process, in
//    alternating rounds: the medians and their ratio (engine time / gumbo time);
//  - a tag with n and 2n attributes, n and 2n nested elements, n and 2n unclosed formatting
//    elements before paragraphs: the time at 2n over the time at n shows linear growth (about 2);
//  - a page of 2,000 form controls (selects of 200 options among them) built and laid out by the
//    engine, and its parse against gumbo's as above;
//  - a 50 MB web archive written by Python's email package, parsed by the engine's MIME parser
//    and by Python's email parser.
// Each measurement runs in a process of its own, so its peak resident size is its own. gumbo's
// side is built only where libgumbo-dev was found.
// Run it from a Release build: docviewer_html_bench [folder of pages]
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config.h"
#include "edr_doc.h"
#include "edr_url.h"
#include "engine.h"
#include "html.h"
#include "html_parser.h"
#include "layout.h"
#include "../../mhtml/mime.h" /* the MIME parser, not the URL layer's type table */
#include "urlservices.h"

#ifdef HTML_BENCH_GUMBO
#include <gumbo.h>
#endif

namespace {

struct Measure {
    double seconds = -1;
    long peakKb = 0;
    int status = -1;
};

// Runs work in a child process; wall time and the child's peak resident size.
Measure inChild(const std::function<int()> &work)
{
    Measure m;
    fflush(stdout); /* else the child's copy of unwritten output is written twice */
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    if (pid < 0)
        return m;
    int status = 0;
    struct rusage use {};
    if (wait4(pid, &status, 0, &use) != pid)
        return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKb = use.ru_maxrss;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return m;
}

// A peer program replacing the child; its output is dropped.
Measure program(const std::vector<std::string> &argv)
{
    return inChild([&] {
        std::vector<char *> args;
        for (const std::string &a : argv)
            args.push_back(const_cast<char *>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        return 127;
    });
}

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

void findPages(const std::string &dir, std::vector<std::string> &out)
{
    DIR *d = opendir(dir.c_str());
    if (!d)
        return;
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode))
            findPages(path, out);
        else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".html") == 0)
            out.push_back(path);
    }
    closedir(d);
}

// The engine as the viewer starts it, with the HTML agent.
struct Engine {
    Engine_Context *ctx = nullptr;
    Engine_HostOptions options{};
    bool start()
    {
        ctx = Engine_newContext();
        if (!ctx || Html_installAgent(ctx) || Engine_init(ctx, &options))
            return false;
        ctx->pal.config = Config_create(ctx, u"ZQKHTMLBENCH");
        if (Engine_start(ctx, nullptr, u"file:///fonts", u"/nonexistent-data", [](Engine_Context *) { return 0; }))
            return false;
        Web_installUrlServices();
        return true;
    }
    // 0 or the parse's error.
    int parse(const std::string &bytes, Edr_Doc **out = nullptr)
    {
        Edr_Doc *doc = nullptr;
        Edr_Node *root = nullptr;
        if (Edr_Doc_create(ctx, &doc, &root))
            return 1;
        Edr_Stream *s = nullptr;
        int rc = Edr_Stream_createMemory(bytes.data(), bytes.size(), "text/html", "page.html", &s);
        if (!rc) {
            HtmlSource src;
            HtmlSource_fromEdrStream(&src, s);
            rc = HtmlParser_run(ctx, doc, nullptr, &src, Edr_Doc_getRoot(doc), HTML_MODE_PAGE);
            Edr_Stream_close(s);
        }
        if (out)
            *out = doc;
        else
            Edr_Doc_release(doc);
        return rc;
    }
};

double megabytes(uint64_t bytes) { return bytes / 1048576.0; }

void row(const char *what, const char *side, uint64_t bytes, const Measure &m)
{
    if (m.status != 0) {
        printf("  %-34s %-10s failed (status %d)\n", what, side, m.status);
        return;
    }
    printf("  %-34s %-10s %8.3f s  %8.1f MB/s  peak %7.1f MB\n", what, side, m.seconds,
           bytes ? megabytes(bytes) / m.seconds : 0.0, m.peakKb / 1024.0);
}

// The Debian interpreter carries the Debian peer modules (the email package's); one earlier in the
// PATH may not.
const char kPython[] = "/usr/bin/python3";

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

#ifdef HTML_BENCH_GUMBO
// 0 when gumbo gave a document.
int gumboParse(const std::string &bytes)
{
    GumboOutput *out = gumbo_parse_with_options(&kGumboDefaultOptions, bytes.data(), bytes.size());
    if (!out)
        return 1;
    const int rc = out->document ? 0 : 1;
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return rc;
}
#endif

// The same bytes, already in memory, parsed by the engine and by gumbo in one process: rounds
// alternate which side goes first, so neither has the warmer caches throughout. Runs in a child
// so that the pages held and the engine started weigh on no later measurement.
void parseAgainstGumbo(const char *what, const std::vector<std::string> &files, const std::string *page = nullptr)
{
#ifdef HTML_BENCH_GUMBO
    Measure m = inChild([&] {
        std::vector<std::string> bytes;
        uint64_t total = 0;
        if (page)
            bytes.push_back(*page);
        for (const std::string &f : files)
            bytes.push_back(readFile(f));
        for (const std::string &b : bytes)
            total += b.size();
        Engine e;
        if (!e.start())
            return 2;
        const int rounds = 7;
        std::vector<double> ours, theirs;
        typedef std::chrono::steady_clock Clock;
        int failed = 0;
        auto engineRound = [&] {
            const Clock::time_point t0 = Clock::now();
            for (const std::string &b : bytes)
                failed |= e.parse(b) ? 1 : 0;
            ours.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        };
        auto gumboRound = [&] {
            const Clock::time_point t0 = Clock::now();
            for (const std::string &b : bytes)
                failed |= gumboParse(b) ? 2 : 0;
            theirs.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        };
        for (int r = 0; r < rounds; r++) {
            if (r % 2) {
                gumboRound();
                engineRound();
            } else {
                engineRound();
                gumboRound();
            }
        }
        if (failed) {
            printf("  %-34s in-process parse failed (%s)\n", what, failed & 1 ? "engine" : "gumbo");
            fflush(stdout);
            return 3;
        }
        const double a = median(ours), b = median(theirs);
        printf("  %-34s in one process, median of %d alternating rounds: engine %.3f s (%.1f MB/s), "
               "gumbo %.3f s (%.1f MB/s), engine / gumbo %.2f\n",
               what, rounds, a, megabytes(total) / a, b, megabytes(total) / b, a / b);
        fflush(stdout); /* the child leaves through _exit, which writes nothing out */
        return 0;
    });
    if (m.status != 0 && m.status != 3)
        printf("  %-34s in-process comparison failed (status %d)\n", what, m.status);
#else
    (void)files;
    (void)page;
    printf("  %-34s gumbo: not built (libgumbo-dev was not found)\n", what);
#endif
}

void comparePages(const char *what, const std::vector<std::string> &files)
{
    uint64_t bytes = 0;
    for (const std::string &f : files) {
        struct stat st;
        if (stat(f.c_str(), &st) == 0)
            bytes += (uint64_t)st.st_size;
    }
    printf("%s: %zu files, %.1f MB\n", what, files.size(), megabytes(bytes));
    Measure engine = inChild([&] {
        Engine e;
        if (!e.start())
            return 2;
        for (const std::string &f : files)
            if (e.parse(readFile(f)))
                return 3;
        return 0;
    });
    row(what, "engine", bytes, engine);
    std::vector<std::string> xmllint{"/usr/bin/xmllint", "--html", "--noout"};
    xmllint.insert(xmllint.end(), files.begin(), files.end());
    row(what, "xmllint", bytes, program(xmllint));
#ifdef HTML_BENCH_GUMBO
    row(what, "gumbo", bytes, inChild([&] {
        for (const std::string &f : files)
            if (gumboParse(readFile(f)))
                return 3;
        return 0;
    }));
#endif
    parseAgainstGumbo(what, files);
}

std::string generatedPage(size_t size)
{
    std::string chunk = "<div class=item><h2 id=h>Heading &amp; more</h2><p>Some <b>bold</b> and <i>italic</i> "
                        "text with <a href='/x?a=1&amp;b=2'>a link</a>, a list:<ul><li>one<li>two<li>three</ul>"
                        "<table><tr><td>cell<td>cell</table></div>\n";
    std::string page = "<!DOCTYPE html><html><head><title>generated</title></head><body>";
    while (page.size() + chunk.size() < size)
        page += chunk;
    return page + "</body></html>";
}

void growth(const char *what, const std::function<std::string(int)> &make, int n)
{
    // The parse alone is timed (the engine's start is not), in memory the child shares.
    double *parseSeconds = (double *)mmap(nullptr, sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (parseSeconds == MAP_FAILED)
        return;
    double t[2];
    for (int k = 0; k < 2; k++) {
        std::string page = make(n << k);
        *parseSeconds = -1;
        Measure m = inChild([&] {
            Engine e;
            if (!e.start())
                return 2;
            auto start = std::chrono::steady_clock::now();
            int rc = e.parse(page);
            *parseSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return rc ? 3 : 0;
        });
        t[k] = *parseSeconds;
        printf("  %-34s n=%-8d %8.3f s  peak %7.1f MB%s\n", what, n << k, t[k], m.peakKb / 1024.0,
               m.status ? " (failed)" : "");
    }
    printf("  %-34s time at 2n / time at n: %.2f\n", what, t[1] / t[0]);
    munmap(parseSeconds, sizeof(double));
}

std::string controlsPage()
{
    std::string page = "<!DOCTYPE html><html><body><form action='/go'>";
    for (int i = 0; i < 2000; i++) {
        std::string n = std::to_string(i);
        switch (i % 5) {
        case 0: page += "<input name=t" + n + " value='text " + n + "'>"; break;
        case 1: page += "<input type=checkbox name=c" + n + (i % 2 ? " checked>" : ">"); break;
        case 2: page += "<textarea name=a" + n + " rows=2 cols=20>area " + n + "</textarea>"; break;
        case 3: page += "<button name=b" + n + ">Press " + n + "</button>"; break;
        default:
            page += "<select name=s" + n + ">";
            for (int k = 0; k < 200; k++)
                page += "<option value=" + std::to_string(k) + ">option " + std::to_string(k);
            page += "</select>";
        }
        if (i % 10 == 9)
            page += "<br>";
    }
    return page + "</form></body></html>";
}

const char kArchiveWriter[] =
    "import sys, os, random\n"
    "from email.mime.multipart import MIMEMultipart\n"
    "from email.mime.text import MIMEText\n"
    "from email.mime.image import MIMEImage\n"
    "from email.mime.application import MIMEApplication\n"
    "random.seed(7)\n"
    "m = MIMEMultipart('related', type='text/html')\n"
    "m['Subject'] = 'archive'\n"
    "page = MIMEText('<html><body>' + ''.join('<img src=\"p%d.png\">' % i for i in range(200)) + '</body></html>', 'html')\n"
    "page['Content-Location'] = 'http://example.com/index.html'\n"
    "m.attach(page)\n"
    "for i in range(200):\n"
    "    data = random.randbytes(165000)\n"
    "    part = MIMEApplication(data, 'octet-stream') if i % 2 else MIMEImage(data, 'png')\n"
    "    part['Content-Location'] = 'http://example.com/p%d.png' % i\n"
    "    m.attach(part)\n"
    "    q = MIMEText(('line %d of some quoted text = with equals\\n' % i) * 1000, 'plain')\n"
    "    q.replace_header('Content-Transfer-Encoding', 'quoted-printable')\n"
    "    m.attach(q)\n"
    "open(sys.argv[1], 'wb').write(m.as_bytes())\n";

const char kArchiveReader[] = "import sys, email\nfrom email import policy\n"
                              "m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=policy.default)\n"
                              "n = 0\n"
                              "for part in m.walk():\n"
                              "    if not part.is_multipart():\n"
                              "        n += len(part.get_payload(decode=True) or b'')\n";

void compareArchive(const std::string &tmp)
{
    std::string file = tmp + "/archive.mht", writer = tmp + "/write_archive.py", reader = tmp + "/read_archive.py";
    writeFile(writer, kArchiveWriter);
    writeFile(reader, kArchiveReader);
    if (system((std::string(kPython) + " " + writer + " " + file).c_str()) != 0) {
        printf("web archive: python3 could not write it\n");
        return;
    }
    std::string bytes = readFile(file);
    printf("Web archive: %.1f MB, 401 parts\n", megabytes(bytes.size()));
    Measure engine = inChild([&] {
        MimePart *root = nullptr;
        MimeParser *p = MimeParser_create(&root, 1);
        if (!p)
            return 2;
        size_t off = 0;
        int rc = 0;
        while (!rc) {
            size_t end = std::min(bytes.size(), off + 65536);
            size_t used = 0;
            bool final = end == bytes.size();
            rc = MimeParser_feed((const uint8_t *)bytes.data() + off, end - off, &used, off, final, p, nullptr);
            if (final)
                break;
            off += used;
        }
        MimeParser_destroy(p);
        MimePart_destroy(root);
        return rc ? 3 : 0;
    });
    row("MIME parse and decode", "engine", bytes.size(), engine);
    row("MIME parse and decode", "email", bytes.size(), program({kPython, reader, file}));
}

void compareControls()
{
    std::string page = controlsPage();
    printf("Form controls: 2,000 controls (400 selects of 200 options), %.1f MB\n", megabytes(page.size()));
    Measure engine = inChild([&] {
        Engine e;
        Edr_Doc *doc = nullptr;
        if (!e.start() || e.parse(page, &doc))
            return 3;
        Edr_readLock(doc);
        int rc = Layout_layoutDocument(doc);
        Edr_readUnlock(doc);
        return rc ? 4 : 0;
    });
    row("build and lay out", "engine", page.size(), engine);
    parseAgainstGumbo("parse", {}, &page);
}

} // namespace

int main(int argc, char **argv)
{
    char tmpl[] = "/tmp/html_bench_XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    std::string tmp = tmpl;
    if (argc > 1 && !strcmp(argv[1], "--tables")) {
        growth("n nested tables", [](int n) {
            std::string s;
            for (int i = 0; i < n; i++)
                s += "<table><tr><td>cell ";
            return s + "end";
        }, 50000);
        growth("n tables in a row", [](int n) {
            std::string s;
            for (int i = 0; i < n; i++)
                s += "<table><tr><td>cell </table>";
            return s + "end";
        }, 50000);
        return rmdir(tmp.c_str()) ? 1 : 0;
    }
    if (argc > 1 && !strcmp(argv[1], "--controls")) { /* the form-controls page alone */
        compareControls();
        return rmdir(tmp.c_str()) ? 1 : 0;
    }
    std::vector<std::string> pages;
    findPages(argc > 1 ? argv[1] : "/usr/share/qt5/doc", pages);
    if (!pages.empty())
        comparePages("qtbase5-doc-html pages", pages);
    else
        printf("no pages found (install qtbase5-doc-html)\n");
    std::string big = tmp + "/big.html";
    writeFile(big, generatedPage(20u << 20));
    comparePages("20 MB generated page", {big});

    printf("Linear growth (engine):\n");
    growth("one tag with n attributes", [](int n) {
        std::string s = "<p";
        for (int i = 0; i < n; i++)
            s += " a" + std::to_string(i) + "=v";
        return s + ">x";
    }, 100000);
    growth("n nested elements", [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "<div>";
        return s + "end";
    }, 100000);
    growth("n unclosed <b>, then n <p>", [](int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += "<b>";
        for (int i = 0; i < n; i++)
            s += "<p>x";
        return s;
    }, 20000);

    compareControls();
    compareArchive(tmp);
    if (system(("rm -rf " + tmp).c_str()) != 0)
        return 1;
    return 0;
}
