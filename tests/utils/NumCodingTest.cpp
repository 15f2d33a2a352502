/*
 * Tests the number and text coding helpers: reading an ASCII decimal into an unsigned, encoding
 * wide characters as UTF-8, converting multibyte text to wide in the current locale, and appending
 * decimal digits. Each parse case runs on both a char range and a wchar_t range, and on error the
 * output variable must keep its old value. The helpers take either an end pointer or a length, so
 * embedded nul characters count as data.
 */
#include "base/NumCoding.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>

TEST(ReadAsciiDecimalNumber, LimitsAndErrorsLeaveOutputUntouched)
{
    struct Case
    {
        const char *name;
        const char *text;
        unsigned expected; // when error is null
        const char *error;
    };
    // 4294967295 is the largest 32-bit unsigned value. One above it, or any larger ten-digit
    // value, must fail with the overflow message instead of wrapping. Leading zeros are accepted,
    // a sign is not.
    const Case cases[] = {
        {"largest", "4294967295", 4294967295u, nullptr},
        {"zero", "0", 0, nullptr},
        {"leading zeros", "007", 7, nullptr},
        {"one above largest", "4294967296", 0, "number represented by a string is greater than maximum value"},
        {"ten digits too large", "9999999999", 0, "number represented by a string is greater than maximum value"},
        {"empty", "", 0, "number string is empty"},
        {"letter after digits", "12a", 0, "decimal character expected"},
        {"sign", "-1", 0, "decimal character expected"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (int wide = 0; wide < 2; ++wide) {
            SCOPED_TRACE(wide ? "wide" : "narrow");
            // 12345 is a marker: a case that throws must leave it as it was, so the result may
            // only be stored after the whole text has parsed.
            unsigned out = 12345;
            // Widening each byte value is enough here because every text in the table is ASCII.
            std::wstring w(c.text, c.text + std::strlen(c.text));
            try {
                if (wide)
                    base::ReadAsciiDecimalNumber(w.c_str(), w.c_str() + w.size(), out);
                else
                    base::ReadAsciiDecimalNumber(c.text, c.text + std::strlen(c.text), out);
                ASSERT_EQ(nullptr, c.error);
                EXPECT_EQ(c.expected, out);
            } catch (const base::CParseError &e) {
                ASSERT_NE(nullptr, c.error) << e.what();
                EXPECT_STREQ(c.error, e.what());
                EXPECT_EQ(12345u, out) << "output written on error";
            }
        }
    }
    unsigned out = 0;
    // The table's "empty" case is caught as CParseError, and here the same empty input must also
    // have the narrower class CUnexpectedEndOfBuffer.
    EXPECT_THROW(base::ReadAsciiDecimalNumber("", "", out), base::CUnexpectedEndOfBuffer);
    const wchar_t beyondLatin[] = {0x0661}; // ARABIC-INDIC DIGIT ONE is not a decimal character here
    EXPECT_THROW(base::ReadAsciiDecimalNumber(beyondLatin, beyondLatin + 1, out), base::CParseError);
}

TEST(AppendToUtf8, EncodesEveryLengthClass)
{
    struct Case
    {
        unsigned value;
        std::string bytes;
    };
    // One value sits at each boundary between encoded lengths, from 1 to 6 bytes. 0xD800 is
    // encoded like any other value rather than refused, and 0xFFFFFFFF, beyond the six-byte range,
    // gives the same bytes as 0x7FFFFFFF.
    const Case cases[] = {
        {0x0, std::string(1, '\0')},
        {0x41, "\x41"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xD800, "\xED\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x1FFFFF, "\xF7\xBF\xBF\xBF"},
        {0x200000, "\xF8\x88\x80\x80\x80"},
        {0x3FFFFFF, "\xFB\xBF\xBF\xBF\xBF"},
        {0x4000000, "\xFC\x84\x80\x80\x80\x80"},
        {0x7FFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
        {0xFFFFFFFF, "\xFD\xBF\xBF\xBF\xBF\xBF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value);
        // The "<" prefix checks that AppendToUtf8 appends to what is already in the string instead
        // of replacing it.
        std::string out = "<";
        const wchar_t w = static_cast<wchar_t>(c.value);
        base::AppendToUtf8(out, &w, 1);
        EXPECT_EQ("<" + c.bytes, out);
    }
    std::string out = "kept";
    // A length of zero appends nothing, and the embedded nul in withNul is encoded as a zero byte
    // instead of ending the input.
    base::AppendToUtf8(out, L"ignored", 0);
    EXPECT_EQ("kept", out);
    const wchar_t withNul[] = {L'a', 0, L'b'};
    base::AppendToUtf8(out, withNul, 3);
    EXPECT_EQ(std::string("kepta\0b", 7), out);
}

TEST(AppendStringToWideString, ConvertsInTheCurrentLocale)
{
    std::wstring out = L">";
    // The nul at index 1 is converted like any other character because the length, 3, is passed
    // explicitly.
    base::AppendStringToWideString(out, "a\0b", 3);
    EXPECT_EQ(std::wstring(L">a\0b", 4), out);

    // The C locale is ASCII: a byte above 0x7F cannot be converted, and what
    // came before it stays appended.
    std::setlocale(LC_CTYPE, "C");
    out.clear();
    try {
        base::AppendStringToWideString(out, "ok\xFFno", 5);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ("unconvertible multibyte sequence encountered", e.what());
    }
    EXPECT_EQ(L"ok", out);
}

TEST(AppendDecimalUnsignedNum, WritesPlainDigits)
{
    std::string out;
    base::AppendDecimalUnsignedNum(out, 0);
    out += ',';
    // The largest long long comes out as plain digits, with no grouping and no sign.
    base::AppendDecimalUnsignedNum(out, 9223372036854775807LL);
    EXPECT_EQ("0,9223372036854775807", out);
}

TEST(AppendDecimalUnsignedNumDeathTest, NegativeIsFatal)
{
    std::string out;
    // The parameter is signed, and a negative value must end the process with a message containing
    // "num >= 0".
    EXPECT_DEATH(base::AppendDecimalUnsignedNum(out, -1), "num >= 0");
}
