// Form controls on real pages: the HTML agent binds every control to a widget, layout places the
// controls where headless Chromium puts them, typing and pressing change them, and submission
// sends what Chromium's FormData sends, by GET and by POST (URL-encoded and multipart) to a
// Python HTTP server the test starts. The parser's header names a field "slots": it comes before
// Qt's keywords are defined.
#include "html_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <map>
#include <mutex>

#include "chromium.h"
#include "edr_navigate.h"
#include "event.h"
#include "form.h"
#include "layout_item.h"
#include "sandbox.h"
#include "serverprocess.h"
#include "url.h"
#include "wait.h"
#include "widget.h"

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
