/*
 * Checks base64_decode against a table: decoding stops at the first character outside the standard
 * alphabet, whether padding, a space, a line end or a URL-safe character, and a trailing group of
 * three or two characters gives two or one byte while a lone character gives none.
 */
#include "crashreporter/Base64.h"

#include <gtest/gtest.h>

namespace {

TEST(Base64Test, DecodesUntilTheFirstForeignCharacter)
{
    struct Case
    {
        const char *name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"one group", "YWJj", "abc"},
        {"two groups", "dHJhY2tlcg==", "tracker"},
        {"padding stops, same as without", "YWI=", "ab"},
        {"short tail of three", "YWI", "ab"},
        {"short tail of two", "YQ", "a"},
        {"tail of one gives nothing", "YWJjZ", "abc"},
        {"space stops", "YWJj ZGVm", "abc"},
        {"line end stops", "YWJj\nZGVm", "abc"},
        {"url-safe characters stop", "YWJj-_8", "abc"},
        {"text after padding ignored", "YQ==YWJj", "a"},
        {"every alphabet character", "+/+/", "\xfb\xff\xbf"},
        {"bytes above 127", "AP8=", std::string("\x00\xff", 2)},
        {"not Base64 at all", "%%%", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base64_decode(c.in), c.out);
    }
}

} // namespace
