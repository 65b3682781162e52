/*
 * Checks that a plain http URL parses to a non-null object.
 */
#include <gtest/gtest.h>
#include "url.h"
TEST(WebSmoke, Parses) { Url *u = Url_fromString(u"http://a/b"); ASSERT_NE(u, nullptr); Url_destroy(u); }
