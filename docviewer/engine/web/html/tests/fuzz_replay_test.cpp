// Replays the tokenizer and tree builder over generated seeds and a few hundred deterministic
// mutations of each: every input ends in a tree or an error, never a fault.
#include "html_fixture.h"

namespace {

using HtmlFuzzReplay = HtmlEngineTest;

TEST_F(HtmlFuzzReplay, ParserSurvivesMutations)
{
    const std::string seeds[] = {
        "<!DOCTYPE html><html><head><meta charset=\"windows-1251\"><title>t&amp;</title><style>p{color:red}</style>"
        "</head><body class=a id=b><p align=center>x<b>y<i>z</p><table border cellpadding=3><td width=50%>c</table>"
        "<!--[if lt IE 8]><b>ie</b><![endif]--><script>a<b</script><ul type=A><li>q</ul></body></html>",
        "<![CDATA[x]]><?xml version=\"1.0\" encoding=\"utf-8\"?><!-- a > b --><font size=+2 color=#ff0000>f</font>"
        "<hr size=3 noshade><img src=a.png width=0 alt=' x  y '><textarea>\nz</textarea><xmp><b></xmp>",
        "<a href='x'<b title=\"a>b\" c=d/e><p/><br/ ><select><option>1<option>2</select><q>x</q>&#x1F600;&notin;",
        // Form controls are made as their elements open and finished as they close: broken nesting
        // must neither leak a half-read control nor attach one twice.
        "<form action=a method=post><select name=s multiple size=3><optgroup label=g><option value=1 selected>a"
        "<option disabled>b</optgroup><option>c<select name=t><option>d</select><textarea name=u rows=2>\n\nx&amp;y"
        "</textarea><button name=b type=reset>l<b>m</b><input name=i><div>n</button></div></form><table><form><tr>"
        "<td><input type=checkbox checked><td><select><option>q</td></tr></form></table><option>stray</option>"
        "<button>x<select><option>y</select><textarea>open",
    };
    uint32_t rng = 0x13579BDF;
    auto next = [&rng] {
        rng = rng * 1664525u + 1013904223u;
        return rng >> 8;
    };
    for (const std::string &seed : seeds) {
        Edr_Doc *doc = newDoc();
        EXPECT_EQ(parse(doc, seed), 0);
        for (int m = 0; m < 150; m++) {
            std::string v = seed;
            int edits = 1 + int(next() % 8);
            for (int e = 0; e < edits && v.size() > 1; e++) {
                size_t at = next() % v.size();
                switch (next() % 3) {
                case 0: v[at] = char(next()); break;
                case 1: v.erase(at, 1); break;
                default: v.insert(at, 1, "<>/=\"'!-[]&;"[next() % 12]); break;
                }
            }
            Edr_Doc *d = newDoc();
            parse(d, v);
            Edr_Doc_release(d);
            docs.pop_back();
        }
    }
    SUCCEED();
}

} // namespace
