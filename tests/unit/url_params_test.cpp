/*
 * Tests that url_with_params appends percent-encoded parameters in their given order.
 */
#include <gtest/gtest.h>

#include "tools/net.h"

namespace {

TEST(UrlWithParams, AppendsEncodedParamsInOrder) {
    struct Case {
        std::string url;
        HttpHeaders params;
        std::string expected;
    };
    // Empty params leave the URL unchanged, a trailing ? or & is reused, not doubled, a fragment
    // stays last, and ~-._ pass unencoded while non-ASCII goes out as UTF-8 bytes.
    const Case cases[] = {
        {"http://h/p", {}, "http://h/p"},
        {"http://h/p", {{"b", "2"}, {"a", "x y"}}, "http://h/p?b=2&a=x%20y"},
        {"http://h/p?q=1", {{"z", "/&=+"}}, "http://h/p?q=1&z=%2F%26%3D%2B"},
        {"http://h/p?", {{"k", "v"}}, "http://h/p?k=v"},
        {"http://h/p?q=1&", {{"k", "v"}}, "http://h/p?q=1&k=v"},
        {"http://h/p#top", {{"k", "v"}}, "http://h/p?k=v#top"},
        {"http://h/p", {{"名 字", "~-._"}}, "http://h/p?%E5%90%8D%20%E5%AD%97=~-._"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(url_with_params(c.url, c.params), c.expected) << c.url;
    }
}

}  // namespace
