// End to end through Kannel: the program started the way ./run.sh starts it, WML compiled by the
// gateway and WMLC passed through it, bodies posted through the real fetch agent, and the origin's
// partial answers, refusals and folded redirects as the browser sees them.
#include "peerskip.h"
#include "nerelkannel.h"
#include "testfiles.h"
#include "wait.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <stdlib.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {
std::string lowered(std::string s)
{
    for (char &c : s)
        c = (char)tolower((unsigned char)c);
    return s;
}

// The value of the reply header name (lower case), or "" when there is none.
std::string headerValue(const std::string &headers, const std::string &name)
{
    const std::string l = lowered(headers);
    size_t at = l.find(name + ":");
    if (at == std::string::npos || (at > 0 && l[at - 1] != '\n'))
        return std::string();
    at += name.size() + 1;
    while (at < headers.size() && headers[at] == ' ')
        ++at;
    const size_t end = headers.find_first_of("\r\n", at);
    return headers.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The program as ./run.sh starts it: run.sh's own lines from the phone environment to the exec,
// run in a copy of its folder layout whose build folder is this build (run.sh itself would first
// build the Release program) and whose run folder is the test's phone root.
class NerelStartedAsRunShDoes : public NerelOverKannel {
protected:
    void startServer() override
    {
        QFile script((QString::fromUtf8(SUITE_SOURCE_DIR) + QStringLiteral("/run.sh")));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        const std::string text = script.readAll().toStdString();
        ASSERT_NE(std::string::npos, text.find(" nerelserver ")) << "run.sh no longer starts nerelserver";
        const size_t from = text.find("eval \"$(\"$build/bin/phone-env\"");
        const size_t exec = text.find("\nexec ", from);
        ASSERT_NE(std::string::npos, from) << "run.sh no longer sets the phone's environment with phone-env";
        ASSERT_NE(std::string::npos, exec) << "run.sh no longer ends in exec";
        const std::string start = text.substr(from, text.find('\n', exec + 1) - from);

        ASSERT_TRUE(top.isValid());
        const QString topDir = top.path();
        ASSERT_TRUE(QDir(topDir).mkpath("build"));
        ASSERT_TRUE(QFile::link(QString::fromUtf8(SUITE_BINARY_DIR), topDir + "/build/release"));
        ASSERT_TRUE(QFile::link(sandbox.root(), topDir + "/run-data"));
        // run.sh's helper scripts, which its lines call from the top folder.
        ASSERT_TRUE(QFile::link((QString::fromUtf8(SUITE_SOURCE_DIR) + QStringLiteral("/tools")), topDir + "/tools"));
        // What run.sh has set by the time it reaches these lines.
        const std::string prelude = "set -euo pipefail\ntop='" + topDir.toStdString() +
                                    "'\nhere=\"$top\"\nprog=nerelserver\nbuild=build/release\ncd \"$top\"\nset --\n";
        ASSERT_TRUE(server.startUntilLine("bash", {"-c", prelude + start}, "NERELSERVER_RUNNING"));
    }
    QTemporaryDir top;
};

// rondel-fetch, as the README has the user call it next to a running server, fetches a page and
// prints its status, headers and body.
TEST_F(NerelStartedAsRunShDoes, RondelFetchGetsAPageThroughKannel)
{
    // The access settings came from the build's samples, as run.sh copies them.
    EXPECT_TRUE(QFile::exists(sandbox.path("/usr/setup/nerel_access.ini")));
    QProcess fetch;
    fetch.start(RONDEL_FETCH_BIN, {"--link", "wap", "--gateway", "127.0.0.1:9201",
                                   QString::fromStdString(url("/page.txt"))});
    ASSERT_TRUE(fetch.waitForFinished(120000));
    const QByteArray out = fetch.readAllStandardOutput();
    EXPECT_EQ(0, fetch.exitCode()) << fetch.readAllStandardError().toStdString();
    EXPECT_TRUE(out.startsWith("Status: 200\n")) << out.left(300).toStdString();
    EXPECT_TRUE(out.endsWith(QByteArray::fromStdString("\n\n" + g_gw->page))) << out.size();
}

// A WML document as a list of tokens: elements with their attributes, and text with its white
// space collapsed (the gateway's compiler and the decoder lay white space out as they like).
std::vector<std::string> wmlTokens(const QByteArray &xml, std::string *error)
{
    std::vector<std::string> out;
    QXmlStreamReader r(xml);
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            std::string t = "<" + r.name().toString().toStdString();
            std::vector<std::string> attrs;
            for (const QXmlStreamAttribute &a : r.attributes())
                attrs.push_back(a.name().toString().toStdString() + "=" + a.value().toString().toStdString());
            std::sort(attrs.begin(), attrs.end());
            for (const std::string &a : attrs)
                t += " " + a;
            out.push_back(t + ">");
            break;
        }
        case QXmlStreamReader::EndElement:
            out.push_back("</" + r.name().toString().toStdString() + ">");
            break;
        case QXmlStreamReader::Characters: {
            const QString s = r.text().toString().simplified();
            if (!s.isEmpty())
                out.push_back(s.toStdString());
            break;
        }
        default:
            break;
        }
    }
    if (r.hasError())
        *error = r.errorString().toStdString();
    return out;
}

// Runs one of libwbxml's tools on in, writing out; its messages on failure.
std::string wbxmlTool(const char *tool, const QString &in, const QString &out)
{
    QProcess p;
    p.start(tool, {"-o", out, in});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 ||
        !QFile::exists(out))
        return std::string(tool) + " failed: " + p.readAllStandardError().toStdString() +
               p.readAllStandardOutput().toStdString();
    return std::string();
}

const char kDeck[] = R"(<?xml version="1.0"?>
<!DOCTYPE wml PUBLIC "-//WAPFORUM//DTD WML 1.1//EN" "http://www.wapforum.org/DTD/wml_1.1.xml">
<wml>
  <card id="main" title="Weather">
    <p align="center">Today: <b>sunny</b>, 21 &amp; dry</p>
    <p><a href="#week">The week</a> <a href="http://wap.example/radar.wml">Radar</a></p>
    <p>City: <select name="city"><option value="hki">Helsinki</option><option value="tku">Turku</option></select></p>
    <do type="accept" label="Go"><go href="http://wap.example/w" method="post"><postfield name="c" value="x"/></go></do>
  </card>
  <card id="week" title="Week">
    <p>Mostly <i>cloudy</i></p>
  </card>
</wml>
)";

// A deck the origin serves as text/vnd.wap.wml reaches a browser that accepts only WMLC compiled
// by the gateway, and libwbxml's decoder turns it back into the same deck.
TEST_F(NerelOverKannel, WmlDeckComesBackAsWmlcThatDecodesToTheSameDeck)
{
    if (!ServerProcess::available("wbxml2xml"))
        SUITE_SKIP_MISSING_PEER("wbxml2xml (libwbxml2-utils)");
    g_gw->kannel.put("weather.wml", kDeck);
    RondelTestClient::Reply r = fetch(1, "/weather.wml", "Accept: application/vnd.wap.wmlc\r\n");
    ASSERT_TRUE(r.complete);
    ASSERT_EQ(200, r.status);
    EXPECT_EQ(0u, lowered(headerValue(r.headers, "content-type")).find("application/vnd.wap.wmlc")) << r.headers;
    ASSERT_GE(r.body.size(), 4u);
    EXPECT_NE(r.body.substr(0, 5), std::string("<?xml")); // compiled, not passed as text

    const QString wmlc = sandbox.writeFile("/weather.wmlc", QByteArray::fromStdString(r.body));
    const QString decoded = sandbox.path("/weather-decoded.xml");
    const std::string err = wbxmlTool("wbxml2xml", wmlc, decoded);
    ASSERT_EQ("", err);
    std::string sentError, gotError;
    const std::vector<std::string> sent = wmlTokens(kDeck, &sentError);
    const std::vector<std::string> got = wmlTokens(readFileBytes(decoded), &gotError);
    ASSERT_EQ("", sentError);
    ASSERT_EQ("", gotError) << readFileBytes(decoded).toStdString();
    EXPECT_EQ(sent, got) << readFileBytes(decoded).toStdString();
}

// WMLC made by libwbxml's encoder from decks written here, served as application/vnd.wap.wmlc,
// passes through the gateway and the program octet for octet.
TEST_F(NerelOverKannel, WmlcFixturesComeBackByteForByte)
{
    if (!ServerProcess::available("xml2wbxml"))
        SUITE_SKIP_MISSING_PEER("xml2wbxml (libwbxml2-utils)");
    struct Case {
        const char *name;
        std::string wml;
    } cases[] = {
        {"weather", kDeck},
        {"long", [] {
             // Long enough to come in several transport segments.
             std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE wml PUBLIC \"-//WAPFORUM//DTD WML 1.3//EN\" "
                             "\"http://www.wapforum.org/DTD/wml13.dtd\">\n<wml><card id=\"c\"><p>";
             for (int i = 0; i < 400; ++i)
                 d += "<a href=\"http://wap.example/item" + std::to_string(i) + ".wml\">Item " + std::to_string(i) +
                      "</a><br/>";
             return d + "</p></card></wml>\n";
         }()},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString wml = sandbox.writeFile(QString("/%1.wml").arg(c.name), QByteArray::fromStdString(c.wml));
        const QString wmlc = sandbox.path(QString("/%1.wmlc").arg(c.name));
        ASSERT_EQ("", wbxmlTool("xml2wbxml", wml, wmlc));
        const QByteArray fixture = readFileBytes(wmlc);
        ASSERT_GT(fixture.size(), 10);
        ASSERT_TRUE(g_gw->kannel.put(std::string(c.name) + ".wmlc", fixture.toStdString()));
        RondelTestClient::Reply r = fetch(tag++, (std::string("/") + c.name + ".wmlc").c_str());
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(200, r.status);
        EXPECT_NE(std::string::npos, lowered(r.headers).find("application/vnd.wap.wmlc")) << r.headers;
        EXPECT_TRUE(r.body == fixture.toStdString()) << "got " << r.body.size() << " octets of " << fixture.size();
    }
}

// Bodies posted by the browser go through the real fetch agent and Kannel to the origin: a few
// octets, which the origin echoes (typed application/octet-stream, which Kannel writes with a code
// the phone's table lacks), and binary ones filling most of a transport segment or several, which the
// origin answers with their length and digest.
TEST_F(NerelOverKannel, PostedBodiesArriveWhole)
{
    auto digestOf = [](const std::string &b) {
        return std::to_string(b.size()) + " " +
            QCryptographicHash::hash(QByteArray::fromStdString(b), QCryptographicHash::Sha1).toHex().toStdString();
    };
    const std::string large = KannelGateway::makeBytes(1200, 17, true);
    const std::string larger = KannelGateway::makeBytes(6000, 29, true);
    struct Case {
        const char *what, *path;
        std::string body;
        const char *type;
        std::string answer;
    } cases[] = {
        {"a few octets", "/echo", "a=1&b=2", "application/x-www-form-urlencoded", "a=1&b=2"},
        {"1200 octets", "/digest", large, "application/octet-stream", digestOf(large)},
        {"6000 octets, in several transport segments", "/digest", larger, "application/octet-stream",
         digestOf(larger)},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(client.CreateRequest(tag, url(c.path), 0x60, "Accept: */*\r\n", c.type, (uint32_t)c.body.size()));
        RondelEvent e = client.Await(RONDEL_CREATE_RESULT, tag);
        ASSERT_EQ(RONDEL_CREATE_RESULT, e.type);
        ASSERT_EQ(0, e.result);
        for (size_t at = 0; at < c.body.size(); at += 2000)
            ASSERT_TRUE(client.PostBody(tag, c.body.substr(at, 2000)));
        RondelTestClient::Reply r = client.Collect(tag, 60000);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(0, r.error);
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(c.answer, r.body);
        ++tag;
    }
}

// A request's content type reaches the origin through Kannel as the browser named it, in the PDU's
// own field (a type the table has by its code with a typed charset, one it lacks as text); a
// Content-Type line among a Get's headers, which no field carries, fails the request.
TEST_F(NerelOverKannel, RequestContentTypesReachTheOrigin)
{
    struct Case {
        const char *what;
        uint8_t method;
        const char *headers, *type, *arrives; // arrives null: the request fails
    } cases[] = {
        {"a post of text with its charset", 0x60, "Accept: */*\r\n", "text/plain; charset=utf-8",
         "text/plain; charset=utf-8"},
        {"a post of a type the table lacks", 0x60, "Accept: */*\r\n", "application/x-mine", "application/x-mine"},
        {"a get with a content type among its headers", 0x40, "Accept: */*\r\nContent-Type: text/vnd.wap.wml\r\n", "",
         nullptr},
    };
    uint32_t tag = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = c.method == 0x60 ? "a=1" : "";
        ASSERT_TRUE(client.CreateRequest(tag, url("/headers"), c.method, c.headers, c.type, (uint32_t)body.size()));
        ASSERT_EQ(0, client.Await(RONDEL_CREATE_RESULT, tag).result);
        if (!body.empty()) {
            ASSERT_TRUE(client.PostBody(tag, body));
        }
        RondelTestClient::Reply r = client.Collect(tag, 60000, !c.arrives);
        ++tag;
        if (!c.arrives) {
            EXPECT_FALSE(r.complete);
            EXPECT_NE(0, r.error);
            continue;
        }
        ASSERT_TRUE(r.complete) << "error " << r.error;
        EXPECT_EQ(200, r.status);
        EXPECT_EQ(c.arrives, headerValue(r.body, "content-type")) << r.body;
    }
}

// A byte range, the origin's refusal of a body's size, and a redirect whose Location the origin
// folds over two lines, each as the browser gets it through Kannel.
TEST_F(NerelOverKannel, RangesRefusalsAndFoldedRedirects)
{
    RondelTestClient::Reply r = fetch(1, "/page.txt", "Accept: */*\r\nRange: bytes=100-1099\r\n");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(206, r.status);
    // Kannel sends no Content-Range with it: the part is told by the status and the length alone.
    EXPECT_TRUE(r.body == g_gw->page.substr(100, 1000)) << "got " << r.body.size() << " octets";

    ASSERT_TRUE(client.CreateRequest(2, url("/too-large"), 0x60, "Accept: */*\r\n", "text/plain", 6));
    ASSERT_EQ(0, client.Await(RONDEL_CREATE_RESULT, 2).result);
    ASSERT_TRUE(client.PostBody(2, "upload"));
    r = client.Collect(2, 60000);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(413, r.status);

    r = fetch(3, "/split-redirect");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(302, r.status);
    // Kannel unfolds the value as HTTP does, the fold becoming one space; the program passes that on.
    EXPECT_EQ(url("/") + " page.txt", headerValue(r.headers, "location")) << r.headers;
}
} // namespace
