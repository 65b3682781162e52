// Real pages: the HTML pages qtbase5-doc-html installs, laid out at the phone's 240 px, each
// character of their text landing in a text item.
#include "html_fixture.h"

#include <dirent.h>

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <sstream>

#include "layout_view.h"

namespace {

std::vector<std::string> qtDocPages()
{
    std::vector<std::string> all;
    std::vector<std::string> dirs{"/usr/share/qt5/doc"};
    while (!dirs.empty()) {
        std::string d = dirs.back();
        dirs.pop_back();
        DIR *dir = opendir(d.c_str());
        if (!dir)
            continue;
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string path = d + "/" + name;
            if (e->d_type == DT_DIR)
                dirs.push_back(path);
            else if (name.size() > 5 && name.substr(name.size() - 5) == ".html")
                all.push_back(path);
        }
        closedir(dir);
    }
    std::sort(all.begin(), all.end());
    return all;
}

std::string readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

class RealPagesTest : public HtmlLayoutTest {
protected:
    // Every text item of the document's views, a clipped item's inner item in its place.
    void eachTextItem(Edr_Doc *d, const std::function<void(DisplayItem *)> &f)
    {
        for (int index = 0;; index++) {
            Edr_ViewEntry *e = nullptr;
            if (Edr_View_findByIndex(&e, d, index, 0) || !e)
                break;
            auto *v = (LayoutView *)Edr_View_getObject(e);
            for (; v; v = v->next)
                for (DisplayItem *i = v->items; i; i = i->next) {
                    DisplayItem *in = i;
                    Rect clip;
                    while (DisplayItem *inner = Layout_clippedInner(in, &clip))
                        in = inner;
                    if (Layout_itemKind(in) == ITEM_KIND_TEXT)
                        f(in);
                }
            Edr_View_release(e, d, 0);
        }
    }
    LayoutViewOptions fit{Layout_fromPx(240), Layout_fromPx(320)};
};

// Every sixteenth page in name order and the four largest (150 of the 2,300; all of them take
// minutes in the sanitizer build; LAYOUT_ALL_QT_PAGES=1 in the environment lays out every one), at
// 240 px: no fault, and each text node's characters, white space aside, are the characters of the
// text items made for it, in order. The text of title, script and style elements never becomes a
// text node, so nothing is left out by hand.
TEST_F(RealPagesTest, QtDocumentationPagesLayOutWithEveryCharacterShown)
{
    std::vector<std::string> all = qtDocPages();
    if (all.size() < 1000)
        GTEST_SKIP() << "qtbase5-doc-html is not installed (tools/ensure-deps.sh installs it)";
    std::vector<std::string> sample;
    const char *every = getenv("LAYOUT_ALL_QT_PAGES");
    const size_t step = every && *every == '1' ? 1 : 16;
    for (size_t i = 0; i < all.size(); i += step)
        sample.push_back(all[i]);
    std::vector<std::pair<long, std::string>> bySize;
    for (const std::string &p : all) {
        std::ifstream f(p, std::ios::binary | std::ios::ate);
        bySize.push_back({-(long)f.tellg(), p});
    }
    std::sort(bySize.begin(), bySize.end());
    for (size_t i = 0; i < 4 && i < bySize.size(); i++)
        if (std::find(sample.begin(), sample.end(), bySize[i].second) == sample.end())
            sample.push_back(bySize[i].second);

    const auto t0 = std::chrono::steady_clock::now();
    size_t nodes = 0, characters = 0, items = 0;
    std::vector<std::string> wrong;
    for (const std::string &path : sample) {
        Edr_Doc *d = parse(readFile(path), "file://" + path);
        ASSERT_NE(d, nullptr) << path;
        Edr_Module_setReflowMode(ctx, d, LAYOUT_MODE_FIT_WIDTH, &fit);
        ASSERT_EQ(layoutPage(d), 0) << path;
        std::map<Edr_Node *, std::u16string> shown;
        eachTextItem(d, [&](DisplayItem *i) {
            items++;
            if (!i->node)
                return;
            for (int32_t k = 0; k < textCount(i); k++)
                if (!isSpace(textChars(i)[k]))
                    shown[i->node] += textChars(i)[k];
        });
        walk(Edr_Doc_getRoot(d), [&](Edr_Node *n) {
            if (Edr_Node_getType(n) != EDR_NODE_TEXT)
                return;
            std::u16string want;
            for (int32_t k = 0; k < n->u.text.count; k++)
                if (!isSpace(n->u.text.chars[k]))
                    want += n->u.text.chars[k];
            if (want.empty())
                return;
            nodes++;
            characters += want.size();
            auto got = shown.find(n);
            if ((got == shown.end() || got->second != want) && wrong.size() < 20)
                wrong.push_back(path + ": \"" + QString::fromStdU16String(want).left(60).toStdString() +
                                "\" shown as \"" +
                                (got == shown.end() ? std::string()
                                                    : QString::fromStdU16String(got->second).left(60).toStdString()) +
                                "\"");
        });
        Engine_releaseDocument(d);
        pages.erase(std::find(pages.begin(), pages.end(), d));
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("%zu pages, %zu text nodes, %zu characters, %zu text items, %.1f s\n", sample.size(), nodes,
                characters, items, s);
    EXPECT_GT(nodes, 10000u) << "the pages had hardly any text";
    EXPECT_GE(items, nodes);
    for (const std::string &w : wrong)
        ADD_FAILURE() << w;
}

} // namespace
