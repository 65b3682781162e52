// Form controls on real pages: the HTML agent binds every control to a widget, layout places the
// controls where headless Chromium puts them, typing and pressing change them, and submission
// sends what Chromium's FormData sends, by GET and by POST (URL-encoded and multipart) to a
// Python HTTP server the test starts. The parser's header names a field "slots": it comes before
// Qt's keywords are defined.
#include "peerskip.h"
#include "engine_draw_fixture.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <chrono>
#include <initializer_list>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "chromium.h"
#include "dispman_hooks.h"
#include "edr_events.h"
#include "edr_navigate.h"
#include "event.h"
#include "font.h"
#include "form.h"
#include "layout_font.h"
#include "layout_item.h"
#include "layout_view.h"
#include "pal_mem.h"
#include "sandbox.h"
#include "screenshot.h"
#include "serverprocess.h"
#include "url.h"
#include "wait.h"
#include "widget.h"
#include "widget_internal.h"

namespace {

// What the navigation listener saw: the URL text, the post header and body, the file parts.
struct Sent {
    std::string url, type, body;
    std::vector<std::pair<std::u16string, uint32_t>> files;
};

std::string ascii(const char16_t *t)
{
    std::string s;
    for (; t && *t; t++)
        s += *t < 0x80 ? char(*t) : '?';
    return s;
}

} // namespace

class FormsTest : public HtmlLayoutTest {
protected:
    void SetUp() override
    {
        HtmlLayoutTest::SetUp();
        Layout_installDisplayServices(); /* widget items draw through layout */
        ASSERT_EQ(Engine_addEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this), 0);
    }
    void TearDown() override
    {
        Engine_removeEventHandler(ctx, EDR_NAVIGATE_EVENT_TYPE, onNavigate, this);
        HtmlLayoutTest::TearDown();
    }
    static void onNavigate(Engine_Context *, Event *e, void *user, int *)
    {
        auto *self = static_cast<FormsTest *>(user);
        auto *r = static_cast<Edr_NavRequest *>(e->payload);
        if (!r || !r->url)
            return;
        Sent s;
        char *text = Url_toAscii(r->url, URL_ALL);
        s.url = text ? text : "";
        Pal_Mem_free(text);
        if (r->url->postType)
            s.type = r->url->postType;
        if (r->url->postData)
            s.body.assign(reinterpret_cast<const char *>(r->url->postData), r->url->postLength);
        for (UrlFilePart *p = r->url->fileParts; p; p = p->next)
            s.files.emplace_back(p->path, p->offset);
        std::lock_guard<std::mutex> lock(self->sentLock);
        self->sent.push_back(s);
    }
    // Submits and waits for the navigation request.
    Sent submit(Edr_Doc *d, Edr_Node *form, Edr_Node *submitter)
    {
        size_t before = count();
        EXPECT_EQ(Edr_Doc_submitForm(d, form, submitter, nullptr), 0);
        return waitSent(before);
    }
    Sent waitSent(size_t before)
    {
        EXPECT_TRUE(waitUntil([&] { return count() > before; }));
        std::lock_guard<std::mutex> lock(sentLock);
        return sent.size() > before ? sent[before] : Sent{};
    }
    size_t count()
    {
        std::lock_guard<std::mutex> lock(sentLock);
        return sent.size();
    }
    Widget *widgetOf(Edr_Node *n) { return Widget_ofNode(n); }

    std::mutex sentLock;
    std::vector<Sent> sent;
};

TEST_F(FormsTest, ControlsAreBoundToWidgetsOfTheirType)
{
    Edr_Doc *d = parse("<form action='http://127.0.0.1/x'><input name=a value='one'><input type=checkbox name=c checked>"
                       "<input type=radio name=r value=1><select name=s><option>x<option selected>y</select>"
                       "<textarea name=t>\nline1\nline2</textarea><button name=b>Go <b>now</b></button>"
                       "<input type=hidden name=h value=secret><input type=password name=p value=pw></form>");
    ASSERT_NE(d, nullptr);
    auto forms = elements(d, {47});
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_NE(Edr_Form_ofNode(forms[0]), nullptr);
    auto controls = elements(d, {64, 26, 96, 107});
    ASSERT_EQ(controls.size(), 8u);
    int types[8];
    for (size_t i = 0; i < controls.size(); i++) {
        Widget *w = widgetOf(controls[i]);
        ASSERT_NE(w, nullptr) << i;
        Widget_getControlType(w, &types[i]);
    }
    // Document order: text, checkbox, radio, button, select, textarea, hidden, password (the
    // element list is grouped by type, so compare as a set of pairs).
    std::multiset<int> got(types, types + 8);
    EXPECT_EQ(got, (std::multiset<int>{16, 48, 64, 256, 1024, 3, 128, 32}));
    for (Edr_Node *n : controls) {
        Widget *w = widgetOf(n);
        int t = 0;
        Widget_getControlType(w, &t);
        char16_t *v = nullptr;
        if (t == CONTROL_TEXTAREA) {
            Widget_getText(w, &v);
            EXPECT_EQ(ascii(v), "line1\r\nline2") << "one leading line break dropped, line feeds as CR LF";
        } else if (t == CONTROL_BUTTON_SUBMIT) {
            v = Widget_getLabel(w);
            EXPECT_EQ(ascii(v), "Go now");
        } else if (t == CONTROL_PASSWORD) {
            Widget_getText(w, &v);
            EXPECT_EQ(ascii(v), "pw");
        }
        Pal_Mem_free(v);
    }
}

namespace {

// Forms whose submissions are compared with Chromium's FormData; the control named "go" (when
// there is one) submits. File inputs aside: their upload has its own test.
const char *const kFormCases[] = {
    "<input name=a value='hello world'><input name=b value='1/2 & 3=4'><input name=u value='caf\xc3\xa9 \xe4\xb8\xad'>",
    "<input type=checkbox name=c1 checked><input type=checkbox name=c2><input type=checkbox name=c3 value=x checked>"
    "<input type=radio name=r value=1><input type=radio name=r value=2 checked><input type=radio name=q value=z>",
    "<input name=d1 value=off disabled><input type=hidden name=h value=secret><input type=password name=p value=pw>"
    "<input value=nameless><input type=bogus name=t value=typed><textarea name=ta>two\nlines</textarea>",
    "<select name=s1><option>first<option>second</select><select name=s2><option value=v1>one"
    "<option value=v2 selected>two</select><select name=m multiple><option selected>a<option>b<option selected>c</select>"
    "<select name=s3><option selected disabled>no<option>yes</select><select name=s4 size=3><option>x<option>y</select>",
    "<input type=submit name=go value=Send><input type=submit name=other value=Other><input name=k value=v>",
    "<button name=go value=pressed>Press</button><button name=b2 value=not>Other</button><input name=k value=v>",
    "<input type=image name=go alt=Img><input name=k value=v>",
    "<input type=reset name=rs value=R><input type=button name=bt value=B><input name=k value=v>",
};

const char kFormDataScript[] = R"(<script>
window.addEventListener('load', function () {
  document.querySelectorAll('form').forEach(function (f) {
    var go = f.querySelector('[name=go]');
    var fd = new FormData(f, go || null);
    f.setAttribute('data-fd', new URLSearchParams(fd).toString());
  });
});
</script>)";

std::string crlfAsLf(std::string s)
{
    for (size_t p; (p = s.find("%0D%0A")) != std::string::npos;)
        s.replace(p, 6, "%0A");
    return s;
}

} // namespace

TEST_F(FormsTest, SubmittedFieldsEqualChromiumFormData)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    std::string body;
    for (const char *c : kFormCases)
        body += std::string("<form method=get action='http://127.0.0.1:9/submit'>") + c + "</form>";
    const std::string html = "<!DOCTYPE html><html><head><meta charset=utf-8></head><body>" + body + "</body>" +
                             kFormDataScript + "</html>";
    TestSandbox box;
    const QString dom = chromiumDom(box, browser, "formdata.html", html);
    ASSERT_FALSE(dom.isEmpty());
    std::vector<std::string> want;
    QRegularExpression re("<form[^>]*data-fd=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();)
        want.push_back(it.next().captured(1).replace("&amp;", "&").toStdString());
    ASSERT_EQ(want.size(), sizeof kFormCases / sizeof kFormCases[0]);

    Edr_Doc *d = parse(html);
    ASSERT_NE(d, nullptr);
    auto forms = elements(d, {47});
    ASSERT_EQ(forms.size(), want.size());
    for (size_t i = 0; i < forms.size(); i++) {
        Edr_Node *go = nullptr;
        walk(forms[i], [&](Edr_Node *n) {
            Widget *w = Widget_ofNode(n);
            char16_t *name = w ? Widget_getName(w) : nullptr;
            if (ascii(name) == "go")
                go = n;
            Pal_Mem_free(name);
        });
        Sent s = submit(d, forms[i], go);
        size_t q = s.url.find('?');
        std::string query = q == std::string::npos ? "" : s.url.substr(q + 1);
        EXPECT_EQ(crlfAsLf(query), want[i]) << "form " << i << ": " << kFormCases[i];
        EXPECT_TRUE(s.body.empty()) << "a GET form sends no body";
    }
}

TEST_F(FormsTest, TypingTogglingChoosingAndResetChangeWhatIsSent)
{
    Edr_Doc *d = parse("<form action='http://127.0.0.1:9/f'><input name=t value=ab><input type=hidden name=h value=keep>"
                       "<input type=checkbox name=c><input type=radio name=r value=1 checked><input type=radio name=r value=2>"
                       "<select name=s><option>x<option>y<option>z</select><input type=reset name=rs></form>");
    ASSERT_NE(d, nullptr);
    auto forms = elements(d, {47});
    ASSERT_EQ(forms.size(), 1u);
    auto inputs = elements(d, {64});
    auto selects = elements(d, {96});
    ASSERT_EQ(inputs.size(), 6u);
    ASSERT_EQ(selects.size(), 1u);
    int handled = 0;
    // The cursor starts after the value: typing appends, backspace removes the last character.
    for (int key : std::vector<int>{'c', 'd', FORM_KEY_BACKSPACE, FORM_KEY_LEFT, 'X'}) {
        ASSERT_EQ(Form_handleKey(d, inputs[0], key, &handled), 0);
        EXPECT_EQ(handled, 1);
    }
    EXPECT_EQ(Form_activate(d, inputs[2], nullptr), 1);
    EXPECT_EQ(Form_activate(d, inputs[4], nullptr), 1);
    ASSERT_EQ(Form_handleKey(d, selects[0], FORM_KEY_DOWN, &handled), 0);
    ASSERT_EQ(Form_handleKey(d, selects[0], FORM_KEY_DOWN, &handled), 0);
    Sent s = submit(d, forms[0], nullptr);
    EXPECT_NE(s.url.find("?t=abXc&h=keep&c=on&r=2&s=z"), std::string::npos) << s.url;
    // Enter in the only text field submits the form.
    size_t before = count();
    ASSERT_EQ(Form_handleKey(d, inputs[0], FORM_KEY_ENTER, &handled), 0);
    Sent e = waitSent(before);
    EXPECT_NE(e.url.find("?t=abXc&"), std::string::npos) << e.url;
    // Reset brings back what the markup gave.
    Widget *hidden = widgetOf(inputs[1]);
    ASSERT_EQ(Widget_setValue(hidden, u"changed", 7), 0);
    EXPECT_EQ(Form_activate(d, inputs[5], nullptr), 1);
    Sent r = submit(d, forms[0], nullptr);
    EXPECT_NE(r.url.find("?t=ab&h=keep&r=1&s=x"), std::string::npos) << r.url;
}

TEST_F(FormsTest, EnterWithTwoTextFieldsAndNoButtonDoesNotSubmit)
{
    Edr_Doc *d = parse("<form action='http://127.0.0.1:9/f'><input name=a><input name=b></form>"
                       "<form action='http://127.0.0.1:9/g'><input name=a><input name=b><input type=submit name=go></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 5u);
    int handled = 0;
    ASSERT_EQ(Form_handleKey(d, inputs[0], FORM_KEY_ENTER, &handled), 0);
    size_t before = count();
    ASSERT_EQ(Form_handleKey(d, inputs[2], FORM_KEY_ENTER, &handled), 0);
    Sent s = waitSent(before);
    EXPECT_NE(s.url.find("/g?a=&b=&go="), std::string::npos) << "the only submit button submits: " << s.url;
    EXPECT_EQ(count(), before + 1) << "the first form, two fields and no button, sent nothing";
}

TEST_F(FormsTest, PostBodiesReachAPythonServerAsSent)
{
    if (!ServerProcess::available("python3"))
        SUITE_SKIP_MISSING_PEER("python3");
    TestSandbox box;
    const QString upload = box.writeFile("photo.png", QByteArray("\x89PNG\r\n--@@@@@@@@@@ inside\r\n\0bytes", 32));
    // The server answers every request with what Python's parsers read from it.
    const char script[] = R"PY(
import sys, json, email, email.policy, urllib.parse
from http.server import BaseHTTPRequestHandler, HTTPServer
class H(BaseHTTPRequestHandler):
    def answer(self, out):
        data = json.dumps(out).encode()
        self.send_response(200)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        q = urllib.parse.urlsplit(self.path).query
        self.answer({'fields': urllib.parse.parse_qsl(q, keep_blank_values=True)})
    def do_POST(self):
        n = int(self.headers['Content-Length'])
        body = self.rfile.read(n)
        ctype = self.headers['Content-Type']
        if ctype.startswith('multipart/form-data'):
            msg = email.message_from_bytes(b'Content-Type: ' + ctype.encode() + b'\r\n\r\n' + body, policy=email.policy.HTTP)
            fields = []
            for part in msg.iter_parts():
                name = part.get_param('name', header='content-disposition')
                fn = part.get_param('filename', header='content-disposition')
                payload = part.get_payload(decode=True)
                fields.append([name, fn, payload.hex()] if fn is not None else [name, payload.decode()])
            self.answer({'fields': fields, 'defects': len(msg.defects)})
        else:
            self.answer({'fields': urllib.parse.parse_qsl(body.decode(), keep_blank_values=True)})
    def log_message(self, *a): pass
HTTPServer(('127.0.0.1', int(sys.argv[1])), H).serve_forever()
)PY";
    const QString server = box.writeFile("server.py", QByteArray(script));
    ServerProcess py;
    const int port = ServerProcess::freeLoopbackPort();
    // Two minutes for the server to listen: on a loaded machine the default half minute ran out.
    ASSERT_TRUE(py.start("python3", {server.toStdString(), "{port}"}, port, 120000));
    const std::string action = "http://127.0.0.1:" + std::to_string(port) + "/submit";
    const std::string fields = "<input name='na\"me' value='a&amp;b=c d'><input name='line&#13;&#10;break' value='v'>"
                               "<input type=checkbox name=c checked><textarea name=t>x\ny</textarea>"
                               "<input type=file name=f value='/etc/passwd'>";
    Edr_Doc *d = parse("<form method=post action='" + action + "'>" + fields + "</form><form method=post enctype='multipart/form-data' action='" +
                       action + "'>" + fields + "</form><form method=get action='" + action + "'>" + fields + "</form>");
    ASSERT_NE(d, nullptr);
    auto forms = elements(d, {47});
    ASSERT_EQ(forms.size(), 3u);
    // The user picks a file for the multipart form only; the page's own value is never read. The
    // host agrees to send it (a file goes only with the host's yes), taken away on every way out.
    struct Agree {
        Engine_Context *ctx;
        static void answer(Engine_Context *, Event *e, void *, int *)
        {
            auto *q = static_cast<Event_Request *>(e->payload);
            if (q && q->kind == 4 && q->result)
                *q->result = 1;
        }
        ~Agree() { Engine_removeEventHandler(ctx, EVENT_TYPE_REQUEST, answer, this); }
    } agree{ctx};
    ASSERT_EQ(Engine_addEventHandler(ctx, EVENT_TYPE_REQUEST, Agree::answer, &agree), 0);
    auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 12u);
    ASSERT_EQ(Widget_setChosenPath(widgetOf(inputs[7]), u(upload.toStdString()).c_str()), 0);

    auto send = [&](const Sent &s) {
        // The loader's part: the chosen files' bytes go in at their offsets.
        std::string body = s.body;
        for (auto it = s.files.rbegin(); it != s.files.rend(); ++it) {
            QFile f(QString::fromStdU16String(it->first));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            body.insert(it->second, f.readAll().toStdString());
        }
        std::string path = s.url.substr(s.url.find('/', 7));
        std::string type;
        if (!s.type.empty()) {
            type = s.type.substr(s.type.find(':') + 2);
            type = type.substr(0, type.find("\r\n"));
        }
        std::string request = (s.body.empty() && s.type.empty() ? "GET " : "POST ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n";
        if (!s.type.empty())
            request += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
        request += "\r\n" + body;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        EXPECT_EQ(::send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
        std::string reply;
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, size_t(n));
        ::close(fd);
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply.substr(reply.find("\r\n\r\n") + 4))).object();
    };

    QJsonObject urlencoded = send(submit(d, forms[0], nullptr));
    EXPECT_EQ(QJsonDocument(urlencoded["fields"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              R"([["na\"me","a&b=c d"],["line\r\nbreak","v"],["c","on"],["t","x\r\ny"],["f",""]])");

    Sent m = submit(d, forms[1], nullptr);
    ASSERT_EQ(m.files.size(), 1u) << m.url << "|" << m.type << "|" << m.body;
    EXPECT_EQ(m.body.find("passwd"), std::string::npos) << "the page's own file value is not uploaded";
    const std::string boundary = m.type.substr(m.type.find("boundary=") + 9, 10);
    EXPECT_EQ(boundary.size(), 10u);
    EXPECT_EQ(boundary.find_first_not_of("ABCDEFGHIJKLMNOPQRST"), std::string::npos) << boundary;
    QJsonObject multipart = send(m);
    EXPECT_EQ(multipart["defects"].toInt(), 0);
    const QByteArray fileHex = QByteArray("\x89PNG\r\n--@@@@@@@@@@ inside\r\n\0bytes", 32).toHex();
    // Quotes, CR and LF in names arrive percent-encoded, never cutting the header short.
    EXPECT_EQ(QJsonDocument(multipart["fields"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              std::string(R"([["na%22me","a&b=c d"],["line%0D%0Abreak","v"],["c","on"],["t","x\r\ny"],["f","photo.png",")") +
                  fileHex.toStdString() + "\"]]");

    QJsonObject get = send(submit(d, forms[2], nullptr));
    EXPECT_EQ(QJsonDocument(get["fields"].toArray()).toJson(QJsonDocument::Compact).toStdString(),
              R"([["na\"me","a&b=c d"],["line\r\nbreak","v"],["c","on"],["t","x\r\ny"],["f",""]])");
}

TEST_F(FormsTest, WidgetSizesFollowTheirContent)
{
    Edr_Doc *d = parse("<form><input type=checkbox><input type=radio><input type=submit><input size=1><input>"
                       "<select size=4><option>0<option>1<option>2<option>3<option>4<option>5<option>6<option>7<option>8<option>9</select>"
                       "<select></select><textarea rows=0></textarea></form>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    auto inputs = elements(d, {64});
    auto selects = elements(d, {96});
    ASSERT_EQ(inputs.size(), 5u);
    ASSERT_EQ(selects.size(), 2u);
    Rect r;
    // Toggles are 10 points square whatever their text.
    for (int i : {0, 1}) {
        Widget_getRect(widgetOf(inputs[i]), &r);
        EXPECT_EQ(r.x1 - r.x0, WIDGET_TOGGLE_SIZE);
        EXPECT_EQ(r.y1 - r.y0, WIDGET_TOGGLE_SIZE);
    }
    // A submit button is its caption plus 10 points by about 4 points.
    Widget *button = widgetOf(inputs[2]);
    Widget *caption = Widget_findChildOfRole(button, 0, WIDGET_CLASS_LABEL);
    ASSERT_NE(caption, nullptr);
    char16_t *t = nullptr;
    Widget_getEditText(caption, &t);
    EXPECT_EQ(ascii(t), "submit");
    Pal_Mem_free(t);
    Rect c;
    Widget_getRect(button, &r);
    Widget_getRect(caption, &c);
    EXPECT_EQ(r.x1 - r.x0, (c.x1 - c.x0) + 2 * 4551);
    EXPECT_EQ(r.y1 - r.y0, (c.y1 - c.y0) + 2 * 1820);
    // size=1 is raised to 3 columns: 3/20 of a default field's letters, with the same inset.
    Rect dflt;
    Widget_getRect(widgetOf(inputs[3]), &r);
    Widget_getRect(widgetOf(inputs[4]), &dflt);
    EXPECT_NEAR(double(r.x1 - r.x0 - WIDGET_FIELD_INSET), double(dflt.x1 - dflt.x0 - WIDGET_FIELD_INSET) * 3 / 20, 20);
    EXPECT_EQ(r.y1 - r.y0, dflt.y1 - dflt.y0);
    // A list of size 4 shows options 0 to 3 only.
    Widget *list = widgetOf(selects[0]);
    size_t options = 0;
    Widget_getOptionCount(list, &options);
    EXPECT_EQ(options, 10u);
    int shown = 0;
    for (int i = 0; i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        uint32_t f = 0;
        Widget_getFlags(o, &f);
        if (Widget_hasClass(o, WIDGET_CLASS_LABEL) && (f & WIDGET_FLAG_SHOWN)) {
            char16_t *text = nullptr;
            Widget_getEditText(o, &text);
            EXPECT_EQ(ascii(text), std::to_string(shown));
            Pal_Mem_free(text);
            shown++;
        }
    }
    EXPECT_EQ(shown, 4);
    // The page holds one widget item per shown control.
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    int widgetItems = 0;
    for (DisplayItem *i = v->items; i; i = i->next)
        widgetItems += Layout_itemKind(i) == ITEM_KIND_WIDGET;
    EXPECT_EQ(widgetItems, 8);
}


namespace {

const char kControlsPage[] =
    "<!DOCTYPE html><html><head><meta charset=utf-8><style>"
    "input, select, textarea, button { margin: 0; font: 13px 'DejaVu Sans Mono'; box-sizing: border-box }"
    "</style></head><body style=\"margin: 0; font: 13px 'DejaVu Sans Mono'\"><div class=root>"
    "<div><input id=a style='width: 100px; height: 24px'> <input id=b type=checkbox> <input id=c type=radio></div>"
    "<div><select id=d style='width: 120px; height: 22px'><option>one</select> "
    "<button id=e style='width: 60px; height: 22px'>Go</button></div>"
    "<div><textarea id=f style='width: 150px; height: 40px'></textarea></div>"
    "<div><input id=g> <input id=h type=submit value=Send></div>"
    "</div></body></html>";

const char kRectScript[] = R"(<script>
window.addEventListener('load', function () {
  var root = document.querySelector('.root').getBoundingClientRect();
  document.querySelectorAll('[id]').forEach(function (el) {
    var r = el.getBoundingClientRect();
    el.setAttribute('data-r', [r.left - root.left, r.top - root.top, r.width, r.height].join(','));
  });
});
</script>)";

} // namespace

TEST_F(FormsTest, ControlBoxesAgreeWithChromium)
{
    const std::string browser = chromiumPath();
    if (browser.empty())
        SUITE_SKIP_MISSING_PEER("chromium");
    std::string page = kControlsPage;
    page.insert(page.rfind("</body>"), kRectScript);
    TestSandbox box;
    const QString dom = chromiumDom(box, browser, "controls.html", page);
    ASSERT_FALSE(dom.isEmpty());
    std::map<std::string, std::vector<double>> want;
    QRegularExpression re("id=\"([a-h])\"[^>]*data-r=\"([^\"]*)\"");
    for (auto it = re.globalMatch(dom); it.hasNext();) {
        auto m = it.next();
        for (const QString &f : m.captured(2).split(','))
            want[m.captured(1).toStdString()].push_back(f.toDouble());
    }
    ASSERT_EQ(want.size(), 8u);

    Edr_Doc *d = parse(page);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    std::vector<Edr_Node *> controls;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
        if (Widget_ofNode(n))
            controls.push_back(n);
    });
    ASSERT_EQ(controls.size(), 8u);
    LayoutView *v = pageView(d);
    ASSERT_NE(v, nullptr);
    // Sizes given by the page are kept exactly; toggles and the natural sizes of a text field and
    // a button come within a few pixels of the browser's; every control starts its line where the
    // browser starts it.
    const struct {
        const char *id;
        double xy, size;
    } tolerance[] = {{"a", 2, 1}, {"b", 2, 1}, {"c", 2, 1}, {"d", 2, 1}, {"e", 2, 1}, {"f", 2, 1}, {"g", 2, 4}, {"h", 2, 6}};
    // Where the widget rule prescribes another size, it holds: a text field without a width is 20
    // average letters and 0.05 inch wide (the browser adds its own padding), so the field's width
    // and the position of what follows it on the line are the rule's, not the browser's.
    const auto partRule = [](const char *id, int what) { return (!strcmp(id, "g") && what == 2) || (!strcmp(id, "h") && what == 0); };
    // Positions relative to the first control: the page's own margins are not the test's business.
    double originLeft = 0, originTop = 0;
    for (size_t i = 0; i < controls.size(); i++) {
        DisplayItem *item = nullptr;
        for (DisplayItem *it = v->items; it; it = it->next)
            if (it->node == controls[i] && Layout_itemKind(it) == ITEM_KIND_WIDGET)
                item = it;
        ASSERT_NE(item, nullptr) << tolerance[i].id;
        const double left = Layout_toPx(item->originX + item->box.x0), top = -Layout_toPx(item->originY + item->box.y1);
        const double width = Layout_toPx(item->box.x1 - item->box.x0), height = Layout_toPx(item->box.y1 - item->box.y0);
        const auto &w = want[tolerance[i].id];
        if (i == 0) {
            originLeft = left - w[0];
            originTop = top - w[1];
        }
        if (!partRule(tolerance[i].id, 0)) {
            EXPECT_NEAR(left - originLeft, w[0], tolerance[i].xy) << tolerance[i].id;
        }
        EXPECT_NEAR(top - originTop, w[1], tolerance[i].xy + 3) << tolerance[i].id;
        if (!partRule(tolerance[i].id, 2)) {
            EXPECT_NEAR(width, w[2], tolerance[i].size) << tolerance[i].id;
        }
        EXPECT_NEAR(height, w[3], tolerance[i].size) << tolerance[i].id;
    }
}

TEST_F(FormsTest, CheckedBoxDrawsItsTick)
{
    ASSERT_EQ(Render_createState(ctx), 0);
    Edr_Doc *d = parse("<body style='margin: 0'><input type=checkbox style='width: 40px; height: 40px'>"
                       "<input type=checkbox checked style='width: 40px; height: 40px'>"
                       "<br><input type=radio style='width: 40px; height: 40px'>"
                       "<input type=radio checked style='width: 40px; height: 40px'></body>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
    Bitmap bitmap{};
    bitmap.width = 240;
    bitmap.height = 320;
    bitmap.stride = 480;
    bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    bitmap.format = 4;
    bitmap.unitScale = 0x10000;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                   "layout_forms_toggles");
    // Dark pixels inside each toggle's square: the checked one has its tick or dot besides the bevels.
    std::vector<Edr_Node *> toggles;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
        if (Widget_ofNode(n))
            toggles.push_back(n);
    });
    ASSERT_EQ(toggles.size(), 4u);
    LayoutView *v = pageView(d);
    auto dark = [&](Edr_Node *n) {
        for (DisplayItem *it = v->items; it; it = it->next)
            if (it->node == n && Layout_itemKind(it) == ITEM_KIND_WIDGET) {
                int x0 = int(Layout_toPx(it->originX + it->box.x0)), y0 = int(-Layout_toPx(it->originY + it->box.y1));
                int count = 0;
                for (int y = y0 + 10; y < y0 + 30; y++)
                    for (int x = x0 + 10; x < x0 + 30; x++)
                        count += y >= 0 && y < 320 && x >= 0 && x < 240 && (pixels[size_t(y) * 240 + size_t(x)] >> 11) < 12;
                return count;
            }
        return -1;
    };
    EXPECT_EQ(dark(toggles[0]), 0) << "an unchecked box is white inside its bevels";
    EXPECT_GT(dark(toggles[1]), 20);
    EXPECT_EQ(dark(toggles[2]), 0);
    EXPECT_GT(dark(toggles[3]), 20);
    Render_destroyState(ctx);
}

TEST_F(FormsTest, LongTextsAndManyOptionsKeepTheirCounts)
{
    // Neither the text length nor the option count is a 16-bit number.
    std::string text(100000, 'x');
    std::string options;
    for (int i = 0; i < 70000; i++)
        options += "<option>o";
    Edr_Doc *d = parse("<form action='http://127.0.0.1:9/f'><textarea name=t>" + text + "</textarea><select name=s>" + options +
                       "<option selected>last</select></form>");
    ASSERT_NE(d, nullptr);
    Widget *area = widgetOf(elements(d, {107})[0]);
    Widget *list = widgetOf(elements(d, {96})[0]);
    char16_t *got = nullptr;
    ASSERT_EQ(Widget_getText(area, &got), 0);
    EXPECT_EQ(std::u16string(got ? got : u"").size(), 100000u);
    Pal_Mem_free(got);
    size_t count = 0;
    Widget_getOptionCount(list, &count);
    EXPECT_EQ(count, 70001u);
    Widget_setSelection(area, 99999, 100000);
    EXPECT_EQ(Widget_replaceSelection(area, u"YZ", 2), 0);
    size_t s = 0, e = 0;
    Widget_getSelection(area, &s, &e);
    EXPECT_EQ(s, 100001u);
    Sent sent = submit(d, elements(d, {47})[0], nullptr);
    EXPECT_NE(sent.url.find("xYZ&s=last"), std::string::npos);
}

namespace {

// A view as the focus code sees it: its document and the focused node.
struct FakeView {
    Edr_Doc *doc;
    Edr_Node *focus = nullptr;
    int state = 0;
    Edr_Node *hit = nullptr;
};

const Edr_ViewHandler kFakeHandler = {
    [](void *v) { return static_cast<FakeView *>(v)->doc; },
    [](void *v, Edr_Node **n, int *s) {
        *n = static_cast<FakeView *>(v)->focus;
        *s = static_cast<FakeView *>(v)->state;
        return 0;
    },
    [](void *v, Edr_Node *n, int s) {
        static_cast<FakeView *>(v)->focus = n;
        static_cast<FakeView *>(v)->state = s;
        return 0;
    },
    [](void *, int, int *lost) {
        *lost = 0;
        return 0;
    },
    [](void *, int, Edr_FocusItemFn, void *) { return 0; },
    [](void *v, int32_t, int32_t, Edr_Node **n) {
        *n = static_cast<FakeView *>(v)->hit;
        return 0;
    },
};

} // namespace

TEST_F(FormsTest, ViewInputTypesIntoTheFocusedFieldAndTapsToggle)
{
    Layout_installHooks(ctx);
    Edr_Doc *d = parse("<form action='http://127.0.0.1:9/v'><input name=q><input type=checkbox name=c>"
                       "<input type=checkbox name=off disabled></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 3u);
    // The installed focus rule: enabled controls take the focus, a disabled one does not.
    EXPECT_EQ(Edr_Node_isFocusable(d, inputs[0]), 1);
    EXPECT_EQ(Edr_Node_isFocusable(d, inputs[2]), 0);
    FakeView view{d};
    view.focus = inputs[0];
    for (char c : std::string("hi there")) {
        const intptr_t key[4] = {EDR_INPUT_KEY_DOWN, c, 0, 0};
        EXPECT_EQ(Form_viewInput(&kFakeHandler, &view, key, nullptr), 1);
    }
    // A tap on the check box focuses and checks it.
    view.hit = inputs[1];
    const intptr_t tap[4] = {EDR_INPUT_POINTER_DOWN, 0, 5, 5};
    EXPECT_EQ(Form_viewInput(&kFakeHandler, &view, tap, nullptr), 1);
    EXPECT_EQ(view.focus, inputs[1]);
    int on = 0;
    Widget_isSelected(widgetOf(inputs[1]), &on);
    EXPECT_EQ(on, 1);
    // Enter back in the field submits what was typed.
    view.focus = inputs[0];
    size_t before = count();
    const intptr_t enter[4] = {EDR_INPUT_KEY_DOWN, FORM_KEY_ENTER, 0, 0};
    EXPECT_EQ(Form_viewInput(&kFakeHandler, &view, enter, nullptr), 1);
    Sent s = waitSent(before);
    EXPECT_NE(s.url.find("?q=hi+there&c=on"), std::string::npos) << s.url;
    Layout_removeHooks(ctx);
}

// The same controls drawn with the font engine: values and captions are drawn inside the boxes.
class FormsRenderTest : public EngineDrawTest<FormsTest> {};

TEST_F(FormsRenderTest, APhoneFormShowsItsValuesAndCaptions)
{
    Edr_Doc *d = parse("<body style='margin: 4px; font: 13px \"DejaVu Sans\"'><form>"
                       "<p>Name <input name=n value='WWWWW' style='width: 150px; height: 22px'></p>"
                       "<p>Code <input name=e style='width: 150px; height: 22px'></p>"
                       "<p><input type=checkbox checked> Remember <select><option>Small<option selected>Large</select></p>"
                       "<p><textarea rows=3 cols=20>Two\nlines</textarea></p>"
                       "<p><input type=submit value='Send'> <input type=reset></p></form></body>");
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    ASSERT_EQ(layoutPage(d), 0);
    std::vector<uint16_t> pixels(240 * 320, 0xFFFF);
    Bitmap bitmap{};
    bitmap.width = 240;
    bitmap.height = 320;
    bitmap.stride = 480;
    bitmap.pixels = reinterpret_cast<uint8_t *>(pixels.data());
    bitmap.format = 4;
    bitmap.unitScale = 0x10000;
    const Matrix m{65536, 0, 0, 65536, 0, 0};
    ASSERT_EQ(LayoutView_render(nullptr, d, 0, 0, &m, &bitmap, nullptr), 0);
    saveScreenshot(QImage(reinterpret_cast<const uchar *>(pixels.data()), 240, 320, 480, QImage::Format_RGB16),
                   "layout_forms_phone");
    std::vector<Edr_Node *> controls;
    walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
        if (Widget_ofNode(n))
            controls.push_back(n);
    });
    ASSERT_EQ(controls.size(), 7u);
    LayoutView *v = pageView(d);
    // Ink (darker than the bevels' light grey) inside a control, away from its outline.
    auto ink = [&](Edr_Node *n) {
        for (DisplayItem *it = v->items; it; it = it->next)
            if (it->node == n && Layout_itemKind(it) == ITEM_KIND_WIDGET) {
                int x0 = int(Layout_toPx(it->originX + it->box.x0)), y0 = int(-Layout_toPx(it->originY + it->box.y1));
                int x1 = int(Layout_toPx(it->originX + it->box.x1)), y1 = int(-Layout_toPx(it->originY + it->box.y0));
                int count = 0;
                for (int y = y0 + 4; y < y1 - 4; y++)
                    for (int x = x0 + 4; x < x1 - 4; x++)
                        count += y >= 0 && y < 320 && x >= 0 && x < 240 && (pixels[size_t(y) * 240 + size_t(x)] >> 11) < 24;
                return count;
            }
        return -1;
    };
    EXPECT_GT(ink(controls[0]), 30) << "the value";
    EXPECT_EQ(ink(controls[1]), 0) << "an empty field";
    EXPECT_GT(ink(controls[3]), 20) << "the chosen option";
    // The drop-down shows its selected option in its one row.
    Widget *list = widgetOf(controls[3]);
    for (int i = 0; i < Widget_childCount(list); i++) {
        Widget *o = Widget_childAt(list, i);
        uint32_t f = 0;
        Widget_getFlags(o, &f);
        char16_t *t = nullptr;
        Widget_getEditText(o, &t);
        if (Widget_hasClass(o, WIDGET_CLASS_LABEL)) {
            EXPECT_EQ((f & WIDGET_FLAG_SHOWN) != 0, ascii(t) == "Large") << ascii(t);
        }
        Pal_Mem_free(t);
    }
    EXPECT_GT(ink(controls[4]), 20) << "the text area's text";
    EXPECT_GT(ink(controls[5]), 20) << "the caption";
    EXPECT_GT(ink(controls[6]), 20) << "the reset caption";
}

// The program's tap: a click posted to the document activates the control under it, as the
// installed hook answers the core's default action; a submit button sends its form.
TEST_F(FormsTest, ClickPostedToTheDocumentActivatesTheControl)
{
    Layout_installHooks(ctx);
    Edr_Doc *d = parse("<form action='http://127.0.0.1:9/c'><input type=checkbox name=c>"
                       "<a href='http://127.0.0.1:9/link'><input type=submit name=go value=Go></a></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 2u);
    Edr_NodeEvent ev;
    memset(&ev, 0, sizeof ev);
    ev.kind = EDR_EVENT_POINTER;
    ev.type = EDR_DOM_CLICK;
    ASSERT_EQ(Edr_Doc_postEvent(d, inputs[0], &ev), 0);
    EXPECT_TRUE(waitUntil([&] {
        int on = 0;
        Widget_isSelected(widgetOf(inputs[0]), &on);
        return on == 1;
    })) << "the check box is not checked";
    // The button sits inside a link: the control takes the click, so the form is sent, not the link.
    const size_t before = count();
    ASSERT_EQ(Edr_Doc_postEvent(d, inputs[1], &ev), 0);
    Sent s = waitSent(before);
    EXPECT_NE(s.url.find("/c?c=on&go=Go"), std::string::npos) << s.url;
}

// Whether a change event of any of the nodes still waits to be dispatched.
static bool changeWaits(Edr_Doc *d, std::initializer_list<Edr_Node *> nodes)
{
    Pal_Mutex_lock(&d->recordMutex);
    bool waits = false;
    for (Edr_Node *n : nodes)
        waits |= (n->flags & EDR_FLAG_CHANGE_QUEUED) != 0;
    Pal_Mutex_unlock(&d->recordMutex);
    return waits;
}

// Every event posted to the page so far has been dispatched once a change event posted now has
// been: one thread dispatches a page's events in the order they were posted. A redraw's dispatch
// calls the recorder's hooks, so the recorder may only go once this is true.
static bool drainPageEvents(Edr_Doc *d, Edr_Node *node)
{
    if (!waitUntil([&] { return !changeWaits(d, {node}); }, 60000) || Edr_Doc_postChangeEvent(d, node, 0, 0, 0) != 0)
        return false;
    return waitUntil([&] { return !changeWaits(d, {node}); }, 60000);
}

// The page's first passes have all run: a finished load, a new view and the controls' first
// changes each ask for one, some through the engine's queue after the page looks idle, so the pass
// count must hold still for a while before a test can say a change ran none.
template <typename IdlePasses> bool passesSettled(IdlePasses idlePasses)
{
    const int64_t n = idlePasses();
    if (n <= 0)
        return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        if (idlePasses() != n)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A control changed without a change of size (a box ticked, a picture's next frame) is only drawn
// again: the display manager is asked for the area of the control's item in the view showing it,
// and no layout pass runs. A control with no item on the page asks for nothing.
TEST_F(FormsTest, AControlDrawnAgainAsksForItsAreaWithoutALayout)
{
    Layout_installHooks(ctx);
    Edr_Doc *d = parse("<p>text</p><input type=checkbox name=c style='width: 30px; height: 30px'>"
                       "<div style='display: none'><input type=checkbox name=hidden></div>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {64});
    ASSERT_EQ(inputs.size(), 2u);
    auto idlePasses = [&] { return idlePassCount(d); };
    // The control's item as the manager's pass left it.
    Rect want{}, control{};
    intptr_t view1 = 0, view2 = 0;
    DisplayItem *first = nullptr;
    auto laidOut = [&] {
        bool found = false;
        Edr_Doc_viewReadLock(d);
        for (Edr_ViewEntry *e = Edr_View_first(d); e && !found; e = Edr_View_next(e))
            for (LayoutView *v = (LayoutView *)Edr_View_getObject(e); v; v = v->next)
                for (DisplayItem *i = v->items; i; i = i->next) {
                    if (i->node != inputs[0])
                        continue;
                    if (!found) {
                        want = Layout_viewArea(Layout_itemBounds(i));
                        view1 = (intptr_t)e->owner;
                        view2 = e->id;
                        first = v->items;
                    }
                    found = true;
                    if (Layout_itemKind(i) == ITEM_KIND_WIDGET)
                        control = Layout_viewArea(Layout_itemBounds(i));
                }
        Edr_Doc_viewReadUnlock(d);
        return found;
    };
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    Edr_Doc_wakeManager(d, nullptr);
    Edr_Doc_requestPass(d);
    // The change events the controls posted when they were made are dispatched first: a redraw
    // posted while one waits is left to it, and that one asks for a pass.
    auto noChangeWaits = [&] { return !changeWaits(d, {inputs[0]}); };
    ASSERT_TRUE(waitUntil([&] { return laidOut() && noChangeWaits() && passesSettled(idlePasses); }, 120000));
    ASSERT_TRUE(laidOut());
    EXPECT_TRUE(control.x0 >= want.x0 && control.y0 >= want.y0 && control.x1 <= want.x1 && control.y1 <= want.y1);
    EXPECT_LT(control.x0, control.x1);
    const int64_t before = idlePasses();
    DisplayItem *const firstBefore = first;
    HostHookRecorder hooks;
    hooks.install(d);
    Widget *w = widgetOf(inputs[0]);
    Widget_setCheckedState(w, 1);
    ASSERT_EQ(Widget_notifyChanged(w, 0, 1), 0);
    const bool asked = waitUntil([&] { return hooks.count() > 0; }, 60000);
    // Nothing but the control is asked for; the hidden one has no item to draw.
    ctx->layout.findNodeItems(ctx, d, inputs[1]);
    EXPECT_TRUE(waitUntil([&] { return idlePasses() >= 0; }, 60000));
    EXPECT_TRUE(drainPageEvents(d, inputs[0]));
    HostHookRecorder::uninstall(d);
    ASSERT_TRUE(asked) << "the display manager was never asked to draw the control again";
    ASSERT_EQ(hooks.areas.size(), 1u);
    const Dispman_ViewArea &a = hooks.areas[0];
    EXPECT_EQ(a.doc, d);
    EXPECT_EQ(a.view1, view1);
    EXPECT_EQ(a.view2, view2);
    EXPECT_EQ(a.area.x0, want.x0);
    EXPECT_EQ(a.area.y0, want.y0);
    EXPECT_EQ(a.area.x1, want.x1);
    EXPECT_EQ(a.area.y1, want.y1);
    EXPECT_LT(a.area.y0, a.area.y1);
    EXPECT_TRUE(hooks.nodeRecords.empty());
    EXPECT_EQ(idlePasses(), before) << "a redraw ran a layout pass";
    ASSERT_TRUE(laidOut());
    EXPECT_EQ(first, firstBefore) << "the page's items were replaced";
}

// A list moved to an option out of its view, and a form's reset, keep every control's size: the
// controls are laid out again in place and only drawn again, with no layout pass, and they show
// what changed (the list's rows follow its choice, the field its default text in full).
TEST_F(FormsTest, ListMovesAndResetsAreDrawnAgainWithoutALayout)
{
    Layout_installHooks(ctx);
    Edr_Doc *d = parse("<form action='http://127.0.0.1:9/f'><select name=s size=2><option selected>a<option>b<option>c"
                       "<option>d</select><input name=t value='start' style='width: 150px'>"
                       "<input type=checkbox name=c checked><input type=reset name=rs></form>");
    ASSERT_NE(d, nullptr);
    auto inputs = elements(d, {64});
    auto selects = elements(d, {96});
    ASSERT_EQ(inputs.size(), 3u);
    ASSERT_EQ(selects.size(), 1u);
    auto idlePasses = [&] { return idlePassCount(d); };
    Widget *list = widgetOf(selects[0]), *field = widgetOf(inputs[0]), *box = widgetOf(inputs[1]);
    auto laidOut = [&] {
        uint32_t f = 0;
        Widget_getFlags(list, &f);
        return (f & WIDGET_FLAG_LAID_OUT) != 0;
    };
    ASSERT_EQ(Layout_setViewSize(ctx, d, 240, 320), 0);
    Edr_Doc_wakeManager(d, nullptr);
    Edr_Doc_requestPass(d);
    // The change events the controls posted when they were made are dispatched first: a redraw
    // posted while one waits is left to it, and that one asks for a pass.
    auto noChangeWaits = [&] { return !changeWaits(d, {selects[0], inputs[0], inputs[1], inputs[2]}); };
    ASSERT_TRUE(waitUntil([&] { return laidOut() && noChangeWaits() && passesSettled(idlePasses); }, 120000));
    const int64_t before = idlePasses();
    // Which of the list's options have a row on show, and what the field shows.
    auto rows = [&] {
        std::string shown;
        const char *names = "abcd";
        size_t n = 0;
        for (int i = 0; i < Widget_childCount(list); i++) {
            Widget *o = Widget_childAt(list, i);
            if (!Widget_hasClass(o, WIDGET_CLASS_LABEL))
                continue;
            uint32_t f = 0;
            Widget_getFlags(o, &f);
            if (f & WIDGET_FLAG_SHOWN)
                shown += names[n % 4];
            n++;
        }
        return shown;
    };
    auto fieldShows = [&] {
        auto *s = static_cast<TextFieldState *>(Widget_state(field, WIDGET_CLASS_TEXTFIELD));
        const WidgetText *t = Widget_labelState(s->label)->text;
        return std::u16string(t->text, WidgetText_shownEnd(t));
    };
    ASSERT_EQ(rows(), "ab");
    ASSERT_EQ(fieldShows(), u"start");
    HostHookRecorder hooks;
    hooks.install(d);
    struct Unhook {
        Edr_Doc *d;
        ~Unhook() { HostHookRecorder::uninstall(d); }
    } unhook{d};
    int handled = 0;
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(Form_handleKey(d, selects[0], FORM_KEY_DOWN, &handled), 0);
    EXPECT_EQ(rows(), "cd") << "the list's rows follow its choice at once";
    EXPECT_TRUE(waitUntil([&] { return hooks.count() > 0; }, 60000)) << "the list was never drawn again";
    for (int key : std::vector<int>{FORM_KEY_BACKSPACE, FORM_KEY_BACKSPACE, FORM_KEY_BACKSPACE})
        ASSERT_EQ(Form_handleKey(d, inputs[0], key, &handled), 0);
    EXPECT_EQ(fieldShows(), u"st");
    Widget_setCheckedState(box, 0);
    const size_t asked = hooks.count();
    EXPECT_EQ(Form_activate(d, inputs[2], nullptr), 1);
    EXPECT_EQ(rows(), "ab") << "the list is back at its first choice";
    EXPECT_EQ(fieldShows(), u"start") << "the default text shows whole";
    int checked = 0;
    Widget_isSelected(box, &checked);
    EXPECT_EQ(checked, 1);
    EXPECT_TRUE(waitUntil([&] { return hooks.count() > asked; }, 60000)) << "the reset drew nothing again";
    ASSERT_TRUE(waitUntil([&] { return idlePasses() >= 0; }, 60000));
    EXPECT_EQ(idlePasses(), before) << "a change that kept every size ran a layout pass";
    EXPECT_TRUE(drainPageEvents(d, selects[0]));
    std::lock_guard<std::mutex> g(hooks.lock);
    EXPECT_TRUE(hooks.nodeRecords.empty());
    for (const Dispman_ViewArea &a : hooks.areas) {
        EXPECT_EQ(a.doc, d);
        EXPECT_LT(a.area.x0, a.area.x1);
        EXPECT_LT(a.area.y0, a.area.y1);
    }
}
