// Seeds: pages of the shapes the tree builder must mend (broken nesting, forms, tables, frames,
// character references, a NUL in an attribute).
#include "fuzzreplay.h"

// Builds the replay's settings by value: five seed pages and a string of markup characters. Four
// seeds are plain literals, while the fifth is built from an array with an explicit length because
// it holds zero bytes.
FuzzReplay FuzzReplay_config()
{
    // An array, not a pointer, so that sizeof counts past the embedded NULs; a string built from
    // the bare pointer would end at the first one, keeping just the ten characters <a href="a. The
    // length passed below is sizeof less one, which drops the literal's own terminator.
    static const char withNul[] =
        "<a href=\"a\0b\" title=\"t\0\" lang=en><font face=\"\0x\">f</font></a>&#x1F600;&notin;&#0;&#xD800;";
    FuzzReplay config;
    config.seeds = {
        "<!DOCTYPE html><html><head><meta charset=\"windows-1251\"><title>t&amp;</title><style>p{color:red}</style>"
        "</head><body class=a id=b><p align=center>x<b>y<i>z</p><table border cellpadding=3><td width=50%>c</table>"
        "<!--[if lt IE 8]><b>ie</b><![endif]--><script>a<b</script><ul type=A><li>q</ul></body></html>",
        "<![CDATA[x]]><?xml version=\"1.0\" encoding=\"utf-8\"?><!-- a > b --><font size=+2 color=#ff0000>f</font>"
        "<hr size=3 noshade><img src=a.png width=0 alt=' x  y '><textarea>\nz</textarea><xmp><b></xmp>",
        "<form action=a method=post><select name=s multiple size=3><optgroup label=g><option value=1 selected>a"
        "<option disabled>b</optgroup></select><textarea name=u rows=2>x&amp;y</textarea><button>l<b>m</b>"
        "<input name=i></button></form><table><form><tr><td><input type=checkbox checked></tr></form></table>",
        "<frameset cols=\"30%,*\"><frame src=a.html name=l><frameset rows=\"50,*\"><frame src=b.html>"
        "<frame src=c.html></frameset><noframes><body>none</body></noframes></frameset>",
        std::string(withNul, sizeof withNul - 1),
    };
    // Characters that delimit tags, attribute values, character references and comments.
    config.tokens = "<>/=\"'&;#!-";
    return config;
}
