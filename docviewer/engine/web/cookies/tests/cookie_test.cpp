// Cookie records: parsing, dates against Python's http.cookiejar, domains with the public suffix
// list, paths on "/" boundaries; and the ordered list under the cache.
#include <gtest/gtest.h>

#include <cstring>

#include "cookie.h"
#include "orderedlist.h"
#include "pal_mem.h"
#include "web_peer.h"

namespace {

// Checks the cookie functions with tables of inputs and expected results, and the ordered list
// with elements that sit on two lists at once. Date results are compared with Python's, run as a
// separate process over the same strings; the other expectations are written out here. Strings
// returned by the cookie functions are released with Pal_Mem_free and whole records with
// Cookie_free. The str helper turns a null field into "(null)", so absent fields can be compared
// and printed like any other.
std::string str(const char *s) { return s ? s : "(null)"; }

TEST(Cookie, ParsesSetCookieHeaders)
{
    const int64_t now = 1000000;
    // An expiry of 0 stands for a cookie without a date. The "sid" row shows that outer spaces go
    // while the inner one stays, and that the first of two paths wins. Max-Age=60 counts from now,
    // giving 1000060, while 00:16:40 on the first day of 1970 is 16 * 60 + 40 = 1000 whatever now
    // is.
    struct {
        const char *header;
        int rc;
        const char *name, *value, *domain, *path;
        int64_t expiry;
        int secure;
    } cases[] = {
        {"Set-Cookie: a=b; Path=/x; Domain=.example.com; Secure", 0, "a", "b", ".example.com", "/x", 0, 1},
        {"  sid = 12 34 ;path=/;path=/second", 0, "sid", "12 34", nullptr, "/", 0, 0},
        {"Set-Cookie2: a=b", COOKIE_REJECTED, nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"; Path=/", COOKIE_REJECTED, nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"a=b; Version=2", COOKIE_REJECTED, nullptr, nullptr, nullptr, nullptr, 0, 0},
        {"a=b; Version=1", 0, "a", "b", nullptr, nullptr, 0, 0},
        {"a=b; Max-Age=60", 0, "a", "b", nullptr, nullptr, now + 60, 0},
        {"a=b; Max-Age=0", 0, "a", "b", nullptr, nullptr, COOKIE_EXPIRED, 0},
        {"a=b; Max-Age=-5", 0, "a", "b", nullptr, nullptr, COOKIE_EXPIRED, 0},
        // EXPIRES then MAX-AGE keeps EXPIRES; MAX-AGE then EXPIRES takes EXPIRES.
        {"a=b; expires=Thu, 01 Jan 1970 00:16:40 GMT; Max-Age=5", 0, "a", "b", nullptr, nullptr, 1000, 0},
        {"a=b; Max-Age=5; expires=Thu, 01 Jan 1970 00:16:40 GMT", 0, "a", "b", nullptr, nullptr, 1000, 0},
        {"flag", 0, "flag", nullptr, nullptr, nullptr, 0, 0},
    };
    for (auto &c : cases) {
        Cookie *k = nullptr;
        EXPECT_EQ(Cookie_parse(c.header, now, &k), c.rc) << c.header;
        // The rejected rows leave k null, so there are no fields to compare.
        if (!k)
            continue;
        EXPECT_EQ(str(k->name), str(c.name)) << c.header;
        EXPECT_EQ(str(k->value), str(c.value)) << c.header;
        EXPECT_EQ(str(k->domain), str(c.domain)) << c.header;
        EXPECT_EQ(str(k->path), str(c.path)) << c.header;
        EXPECT_EQ(k->expiry, c.expiry) << c.header;
        EXPECT_EQ(k->secure, c.secure) << c.header;
        Cookie_free(k);
    }
    // The value alone is 5000 characters, and a header that long is refused as a whole.
    std::string huge = "a=" + std::string(5000, 'x');
    Cookie *k = nullptr;
    EXPECT_EQ(Cookie_parse(huge.c_str(), now, &k), COOKIE_REJECTED);
    ASSERT_EQ(Cookie_parse("n=v; Domain=d.org; Path=/p", now, &k), 0);
    // The text has no space after the semicolons, unlike the header it was parsed from, and
    // belongs to the caller.
    char *text = Cookie_format(k);
    EXPECT_STREQ(text, "n=v;Domain=d.org;Path=/p");
    Pal_Mem_free(text);
    Cookie_free(k);
}

// Prints one number for each non-empty line of the file named by its argument. An unreadable date
// gives 0, the value Cookie_parseDate also returns, so the two outputs compare line by line.
const char kDatePeer[] = R"PY(
import sys, http.cookiejar
for line in open(sys.argv[1]).read().split("\n"):
    if not line: continue
    t = http.cookiejar.http2time(line)
    print(0 if t is None else int(t))
)PY";

TEST(Cookie, DatesAreGmtAsPythonReadsThem)
{
    // Read in a zone far from GMT with daylight saving: the result must not move.
    setenv("TZ", "America/New_York", 1);
    // Makes the C library take up the new TZ value before any date is parsed.
    tzset();
    const char *dates[] = {"Wed, 09 Jun 2021 10:18:14 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:37 GMT", "Thu, 01-Jan-2037 23:59:59 GMT",
                           "Sat, 01 Jul 2023 12:00:00 GMT", "Mon, 31-Dec-1999 23:59:59 GMT"};
    std::string input;
    for (const char *d : dates)
        input += std::string(d) + "\n";
    std::vector<std::string> expect = splitLines(runPython(kDatePeer, input));
    // The loop below indexes dates by the size of expect, so a differing count has to stop the
    // test here.
    ASSERT_EQ(expect.size(), sizeof dates / sizeof dates[0]);
    for (size_t i = 0; i < expect.size(); i++)
        EXPECT_EQ(std::to_string(Cookie_parseDate(dates[i])), expect[i]) << dates[i];
    // Two-digit years: 69 is 2069, 70 is 1970; three digits make the date unreadable.
    EXPECT_EQ(Cookie_parseDate("Tue, 01-Jan-69 00:00:00 GMT"), 3124224000LL);
    // The 2069 date above is 36160 days after 1970, and 36160 * 86400 = 3124224000, which is more
    // than a signed 32-bit number holds.
    EXPECT_EQ(Cookie_parseDate("Thu, 01-Jan-70 00:00:10 GMT"), 10);
    EXPECT_EQ(Cookie_parseDate("Thu, 01-Jan-970 00:00:10 GMT"), 0);
    EXPECT_EQ(Cookie_parseDate("Thu, 32-Jan-2000 00:00:10 GMT"), 0);
    EXPECT_EQ(Cookie_parseDate("garbage"), 0);
    // The environment belongs to the whole process, so the zone is taken out again before other
    // tests run.
    unsetenv("TZ");
    tzset();
}

TEST(Cookie, DomainsPathsAndKeys)
{
    struct {
        const char *host, *domain;
        int allowed;
    } domains[] = {
        {"www.example.com", ".example.com", 1},
        {"www.example.com", "example.com", 1},
        {"example.com", ".example.com", 1},
        {"badexample.com", "example.com", 0},   /* no dot boundary */
        {"www.example.co.uk", ".co.uk", 0},     /* public suffix */
        {"www.example.co.uk", ".example.co.uk", 1},
        {"www.example.com", ".com", 0},
        {"a.b", "a.b", 0},                      /* shorter than 4 characters */
        {"10.0.0.1", "10.0.0.1", 1},
        {"10.0.0.1", ".0.0.1", 0},
        {"www.example.com", "other.com", 0},
    };
    for (auto &d : domains)
        EXPECT_EQ(Cookie_domainAllowed(d.host, d.domain), d.allowed) << d.host << " " << d.domain;
    // The cookie path may lack the final slash, but the match must end at a path boundary and
    // respects case.
    struct {
        const char *request, *cookie;
        int match;
    } paths[] = {
        {"/docs/", "/docs", 1}, {"/docs/x/y", "/docs/", 1}, {"/docsx/", "/docs", 0},
        {"/Docs/", "/docs", 0}, {"/docs", "/docs", 1},      {"/", "/", 1},
    };
    for (auto &p : paths)
        EXPECT_EQ(Cookie_pathMatches(p.request, p.cookie), p.match) << p.request << " " << p.cookie;
    // The key is the public suffix plus one label: "com" gives example.com, and "co.uk" gives
    // bbc.co.uk.
    char *key = Cookie_domainKey("www.shop.example.com");
    EXPECT_STREQ(key, "example.com");
    Pal_Mem_free(key);
    key = Cookie_domainKey("www.bbc.co.uk");
    EXPECT_STREQ(key, "bbc.co.uk");
    Pal_Mem_free(key);
    EXPECT_EQ(Cookie_domainKey("a.b"), nullptr);
    // Each step multiplies the sum by 31 and adds the next character: 97 * 31 + 98 = 3105.
    EXPECT_EQ(Cookie_hash("ab"), 97 * 31 + 98);
    // Everything after the last slash is dropped and the slash itself kept.
    char *dir = Cookie_defaultPath("/a/b/c.html");
    EXPECT_STREQ(dir, "/a/b/");
    Pal_Mem_free(dir);
}

// Two separate link members let one object be on both lists without either list disturbing the
// other.
struct Item {
    int value;
    OrderedLink byValue;
    OrderedLink byAge;
};

// Returns 0, meaning insert here, only when a is strictly smaller. Equal values therefore go on
// past each other and keep their order of arrival.
int ascending(void *a, void *b) { return static_cast<Item *>(a)->value < static_cast<Item *>(b)->value ? 0 : 1; }
int equalValue(const void *key, void *e) { return *static_cast<const int *>(key) == static_cast<Item *>(e)->value; }

TEST(OrderedListTest, SortedInsertionFindRemoveAndTwoLists)
{
    OrderedList sorted{}, aged{};
    ASSERT_EQ(OrderedList_init(&sorted, nullptr, offsetof(Item, byValue)), 0);
    ASSERT_EQ(OrderedList_init(&aged, nullptr, offsetof(Item, byAge)), 0);
    OrderedList_setOrder(&sorted, ascending);
    OrderedList_setMatch(&sorted, equalValue);
    Item items[5] = {{5, {}, {}}, {1, {}, {}}, {3, {}, {}}, {3, {}, {}}, {9, {}, {}}};
    // Taken by reference, because the lists link the array elements themselves. The sorted list
    // grows as 5; 1 5; 1 3 5; 1 3 3 5; 1 3 3 5 9.
    for (Item &i : items) {
        OrderedList_insertSorted(&sorted, &i);
        OrderedList_pushBack(&aged, &i);
    }
    std::vector<int> order;
    for (void *e = OrderedList_first(&sorted); e; e = OrderedList_next(&sorted, e))
        order.push_back(static_cast<Item *>(e)->value);
    EXPECT_EQ(order, (std::vector<int>{1, 3, 3, 5, 9}));
    EXPECT_EQ(OrderedList_first(&aged), &items[0]);
    int key = 3;
    EXPECT_EQ(OrderedList_find(&sorted, &key), &items[2]); /* equal keys keep insertion order */
    // The result is the number of elements left, 5 - 1 = 4.
    EXPECT_EQ(OrderedList_remove(&sorted, &items[1]), 4);
    EXPECT_EQ(OrderedList_first(&sorted), &items[2]);
    // Removing items[1] from the sorted list left its byAge links alone.
    EXPECT_EQ(OrderedList_count(&aged), 5);
    // Destroying a list that still holds elements says so and frees its table all the same.
    EXPECT_EQ(OrderedList_destroy(&sorted), 2);
    for (Item &i : items)
        OrderedList_remove(&aged, &i);
    EXPECT_EQ(OrderedList_first(&aged), nullptr);
    EXPECT_EQ(OrderedList_count(&aged), 0);
    EXPECT_EQ(OrderedList_destroy(&aged), 0);
    EXPECT_EQ(OrderedList_destroy(nullptr), 1);
    EXPECT_EQ(OrderedList_pushBack(nullptr, &items[0]), 1);
}

} // namespace
