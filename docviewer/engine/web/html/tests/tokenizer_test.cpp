// The tokenizer against Python's html.parser on a table of inputs (attribute forms, character
// references, comments, stray '<', '/>'), and its own bad-markup cases.
#include "html_fixture.h"

namespace {

using HtmlTokenizer = HtmlEngineTest;

// Writes every dispatched tag as "start NAME a=v b" / "end NAME", one per line.
struct Recorder {
    std::string out;
    // Called for each dispatched tag, with user as the Recorder. Both exits return 0 after moving
    // textStart and tokenStart up to pos, which marks the tag as consumed.
    static int hook(void *user, HtmlParser *p, HtmlInput *in, int empty)
    {
        auto *r = static_cast<Recorder *>(user);
        // Slot offsets count from tokenStart, so names and values must be copied out before
        // tokenStart is moved below.
        const char16_t *tok = in->window + in->tokenStart;
        const HtmlAttrSlots *s = p->slots;
        std::u16string name(tok + s[0].nameOffset, tok + s[0].nameOffset + s[0].nameLength);
        // An end tag carries its slash in the name slot: "/b" is recorded as "end b".
        bool end = !name.empty() && name[0] == '/';
        if (end)
            name.erase(0, 1);
        for (auto &c : name)
            if (c >= 'A' && c <= 'Z')
                c += 32;
        // Declarations, comments and the like write no line, since the Python peer handles nothing
        // but tags either. An end tag with no name is dropped here too, its slash having been
        // erased above.
        if (name.empty() || name[0] == '!' || name[0] == '?' || name[0] == ']') {
            in->textStart = in->tokenStart = in->pos;
            return 0;
        }
        r->out += std::string(end ? "end " : empty ? "startend " : "start ") + utf8(name);
        // Slot 0 is the tag itself, so attributes start at 1, and a negative nameOffset ends the
        // list. End tags skip the loop because the peer's handle_endtag receives no attributes.
        for (int i = 1; !end && s[i].nameOffset >= 0; i++) {
            if (!s[i].nameLength)
                continue;
            std::u16string a(tok + s[i].nameOffset, tok + s[i].nameOffset + s[i].nameLength);
            for (auto &c : a)
                if (c >= 'A' && c <= 'Z')
                    c += 32;
            r->out += " " + utf8(a);
            // A negative valueOffset means no value was written: disabled is recorded bare, while
            // an empty value would give "disabled=". The peer draws the same line between None and
            // an empty string.
            if (s[i].valueOffset >= 0)
                r->out += "=" + utf8(std::u16string(tok + s[i].valueOffset, tok + s[i].valueOffset + s[i].valueLength));
        }
        r->out += "\n";
        in->textStart = in->tokenStart = in->pos;
        return 0;
    }
};

// Tokenizes one page into doc and returns the recorded lines. The source reads through the stream,
// so the stream is closed only after the run.
std::string tokens(Engine_Context *ctx, Edr_Doc *doc, const std::string &page)
{
    Recorder r;
    Edr_Stream *s = nullptr;
    Edr_Stream_createMemory(page.data(), page.size(), nullptr, nullptr, &s);
    HtmlSource src;
    HtmlSource_fromEdrStream(&src, s);
    HtmlParser_runWithHook(ctx, doc, &src, Edr_Doc_getRoot(doc), Recorder::hook, &r);
    Edr_Stream_close(s);
    return r.out;
}

// Each case gets its own parser, so an unfinished construct can't affect the next, and its output
// ends in \x01 even when it holds no tags.
const char kPeer[] = R"PY(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.out = []
    def tag(self, kind, tag, attrs):
        line = kind + " " + tag
        for k, v in attrs:
            if k:
                line += " " + k + ("" if v is None else "=" + v)
        self.out.append(line)
    def handle_starttag(self, tag, attrs): self.tag("start", tag, attrs)
    def handle_startendtag(self, tag, attrs): self.tag("startend", tag, attrs)
    def handle_endtag(self, tag): self.out.append("end " + tag)
for case in open(sys.argv[1], encoding="utf-8").read().split("\x01"):
    p = P(); p.feed(case); p.close()
    sys.stdout.write("\n".join(p.out) + ("\n" if p.out else "") + "\x01")
)PY";

// \x01 separates the cases sent to the peer, so no input may contain it.
const char *const kInputs[] = {
    "<p>plain</p>",
    "<a href=x title='single quoted' data-x=\"double > quoted\">t</a>",
    "<input disabled value=\"a b\" CHECKED>",
    "<img src = \"a.png\"   alt = x >",
    "<br/><hr /><img src=a />",
    "<p>a < b and c</p>",
    "<p>1 <2> 3</p>",
    "<!-- comment <b> --><i>x</i>",
    "<a title=\"&amp;&lt;&gt;&quot;&#65;&#x42;&eacute;\">r</a>",
    "<DIV CLASS=Upper>x</DIV>",
    "<td colspan=2 nowrap>c</td>",
    "x > y <b>z</b>",
    "<ul><li>one</li><li>two</li></ul>",
    "<p id=a class=\"b c\" style=\"color: red\">s</p>",
};

TEST_F(HtmlTokenizer, TagsMatchPythonHtmlParser)
{
    std::string joined;
    for (const char *in : kInputs)
        joined += std::string(in) + "\x01";
    // A trailing separator would make Python's split yield one more, empty case, and the count
    // check below would fail with 15 against 14.
    joined.pop_back();
    std::string peer = runPython(kPeer, joined);
    std::vector<std::string> expected;
    size_t start = 0;
    for (size_t i = 0; i < peer.size(); i++)
        if (peer[i] == '\x01') {
            expected.push_back(peer.substr(start, i - start));
            start = i + 1;
        }
    // Must stop the test on a mismatch, because the loop below indexes kInputs by the size of
    // expected.
    ASSERT_EQ(expected.size(), sizeof kInputs / sizeof kInputs[0]);
    for (size_t i = 0; i < expected.size(); i++)
        EXPECT_EQ(tokens(ctx, newDoc(), kInputs[i]), expected[i]) << kInputs[i];
}

struct TokenCase {
    const char *page;
    const char *tokens;
};

// Where the machine parts from HTML5 on purpose.
const TokenCase kOwnCases[] = {
    // A tag interrupted by '<' is dispatched and a new tag starts there.
    {"<a href=x<b>", "start a href=x<b\n"},
    {"<a title<b>", "start a title\nstart b\n"},
    // A '/' followed by another character inside a tag drops that character.
    {"<a/b>", "start a\n"},
    // Unterminated values end at whitespace or '>'.
    {"<a href=x y>", "start a href=x y\n"},
    // A '<' followed by a space or digit is text; so is a lone '>'.
    {"< p>x<3>", ""},
    // Characters 127-159 read as windows-1252 everywhere.
    {"<a t=\"\xc2\x80\">", "start a t=\xe2\x82\xac\n"},
};

TEST_F(HtmlTokenizer, BadMarkupCases)
{
    // The meta tag makes the page UTF-8, so the bytes C2 80 reach the tokenizer as character 128
    // and come out as the euro sign. It is recorded as well, hence the extra first line in every
    // expectation.
    for (const TokenCase &c : kOwnCases)
        EXPECT_EQ(tokens(ctx, newDoc(), std::string("<meta charset=utf-8>") + c.page).substr(0),
                  std::string("start meta charset=utf-8\n") + c.tokens)
            << c.page;
}

} // namespace
