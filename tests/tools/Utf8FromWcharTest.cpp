/*
 * Tests Utf8FromWchar, which converts a wide string to UTF-8 that can be read through c_str or a
 * const char * conversion. Code points take one to four bytes, and null or empty input gives an
 * empty string. A surrogate, or a value past 0x10FFFF, becomes U+FFFD.
 */
#include "tools/Utf8FromWchar.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Utf8FromWchar, GivesUtf8OfWideText)
{
    struct Case
    {
        const char *name;
        const wchar_t *text;
        const char *utf8;
    } cases[] = {
        {"ascii", L"rec.mp4_0_Video_frameduration.hdr_tmp", "rec.mp4_0_Video_frameduration.hdr_tmp"},
        {"empty", L"", ""},
        {"null", nullptr, ""},
        {"two-byte", L"caf\u00e9", "caf\xc3\xa9"},
        {"three-byte", L"\u20ac", "\xe2\x82\xac"},
        {"four-byte", L"\U0001F600", "\xf0\x9f\x98\x80"},
        {"highest code point", L"\U0010FFFF", "\xf4\x8f\xbf\xbf"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Utf8FromWchar u(c.text);
        EXPECT_STREQ(u.c_str(), c.utf8);
        // The conversion operator must give the same text as c_str.
        EXPECT_STREQ(static_cast<const char *>(u), c.utf8);
    }
}

TEST(Utf8FromWchar, NonCharactersBecomeReplacement)
{
    const wchar_t surrogate[] = {L'a', wchar_t(0xD800), L'b', 0};
    const wchar_t tooLarge[] = {wchar_t(0x110000), 0};
    // The lone surrogate is replaced in place between a and b; the literal is split so the escape
    // \xbd does not take the b as another hex digit.
    EXPECT_STREQ(Utf8FromWchar(surrogate).c_str(), "a\xef\xbf\xbd" "b");
    // 0x110000 is one past the highest code point, so it also becomes the replacement character.
    EXPECT_STREQ(Utf8FromWchar(tooLarge).c_str(), "\xef\xbf\xbd");
}

} // namespace
