/*
 * Converts a setting's text to and from bool, integer and floating-point values with hand-written
 * scanners rather than stream extraction, so reading never follows the global locale. The integer
 * readers share ScanInteger, which reports sign, magnitude and overflow separately, so ToInt and
 * ToUInt can each apply their own 32-bit range. Each reader returns the caller's default on text
 * it cannot use.
 */
#include "settings/XmlValue.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace settings {

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads an optional sign and the decimal digits after leading blanks.
// Returns false when no digit follows; magnitude saturates on overflow.
bool ScanInteger(const std::string &text, bool &negative, uint64_t &magnitude, bool &overflow)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !IsDigit(text[i]))
        return false;
    magnitude = 0;
    overflow = false;
    // Digits after an overflow are still consumed: the flag is set and the magnitude stops
    // growing, so a twenty-digit number scans to its end with overflow true.
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        const uint64_t digit = uint64_t(text[i] - '0');
        // The check is arranged so that nothing wraps: magnitude * 10 + digit fits exactly when
        // magnitude <= (max - digit) / 10.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    return true;
}

} // namespace

void XmlValue::FromBool(bool b)
{
    m_text = b ? "true" : "false";
}

void XmlValue::FromInt(int64_t n)
{
    m_text = std::to_string(n);
}

void XmlValue::FromUInt(uint64_t n)
{
    m_text = std::to_string(n);
}

void XmlValue::FromFloat(long double x)
{
    // The classic locale keeps the decimal point a '.', whatever the user's
    // locale says.
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << x;
    m_text = out.str();
}

bool XmlValue::ToBool(bool def) const
{
    static const char *const trueWords[] = {"1", "TRUE", "YES", "True", "Yes", "true", "yes"};
    static const char *const falseWords[] = {"0", "FALSE", "NO", "False", "No", "false", "no"};

    // Only the first blank-separated word counts. "  yes please" reads true, while "TRUE1" matches
    // no word and gives def.
    size_t begin = 0;
    while (begin < m_text.size() && IsBlank(m_text[begin]))
        ++begin;
    size_t end = begin;
    while (end < m_text.size() && !IsBlank(m_text[end]))
        ++end;
    const std::string word = m_text.substr(begin, end - begin);
    if (word.empty())
        return def;
    for (const char *w : trueWords)
        if (word == w)
            return true;
    for (const char *w : falseWords)
        if (word == w)
            return false;
    return def;
}

int64_t XmlValue::ToInt(int64_t def) const
{
    bool negative = false, overflow = false;
    uint64_t magnitude = 0;
    if (!ScanInteger(m_text, negative, magnitude, overflow) || overflow)
        return def;
    if (negative) {
        // The negative bound is one larger. "-2147483648" has magnitude 2147483648 and returns
        // INT32_MIN, while "2147483648" gives def.
        if (magnitude > uint64_t(std::numeric_limits<int32_t>::max()) + 1)
            return def;
        return -int64_t(magnitude);
    }
    if (magnitude > uint64_t(std::numeric_limits<int32_t>::max()))
        return def;
    return int64_t(magnitude);
}

uint64_t XmlValue::ToUInt(uint64_t def) const
{
    bool negative = false, overflow = false;
    uint64_t magnitude = 0;
    if (!ScanInteger(m_text, negative, magnitude, overflow) || overflow)
        return def;
    // The range check comes before the sign, so "-4294967296" gives def. "-1" wraps to 4294967295
    // and "-0" stays 0.
    if (magnitude > uint64_t(std::numeric_limits<uint32_t>::max()))
        return def;
    // A stream reading an unsigned number takes "-1" as its wrapped value.
    if (negative)
        return uint64_t(uint32_t(0u - uint32_t(magnitude)));
    return magnitude;
}

long double XmlValue::ToFloat(long double def) const
{
    // Take the longest decimal prefix ([sign] digits [. digits] [e [sign]
    // digits]) so that hexadecimal, "inf" and "nan" forms are not read.
    size_t i = 0;
    while (i < m_text.size() && IsBlank(m_text[i]))
        ++i;
    bool negative = false;
    if (i < m_text.size() && (m_text[i] == '+' || m_text[i] == '-')) {
        negative = m_text[i] == '-';
        ++i;
    }
    // The sign is left out of the range handed to from_chars, which does not accept a leading '+'.
    // It is applied by negation at the end, so "-0" gives negative zero.
    const size_t start = i;
    size_t digits = 0;
    while (i < m_text.size() && IsDigit(m_text[i]))
        ++i, ++digits;
    if (i < m_text.size() && m_text[i] == '.') {
        ++i;
        while (i < m_text.size() && IsDigit(m_text[i]))
            ++i, ++digits;
    }
    // At least one mantissa digit is needed, so "." or "-e5" gives def. ".5" and "5." both count.
    if (digits == 0)
        return def;
    size_t end = i;
    if (i < m_text.size() && (m_text[i] == 'e' || m_text[i] == 'E')) {
        size_t j = i + 1;
        if (j < m_text.size() && (m_text[j] == '+' || m_text[j] == '-'))
            ++j;
        // The exponent is kept only when a digit follows its optional sign. "2e" and "2e+" read as
        // 2, with end left just after the mantissa.
        if (j < m_text.size() && IsDigit(m_text[j])) {
            while (j < m_text.size() && IsDigit(m_text[j]))
                ++j;
            end = j;
        }
    }
    long double value = 0;
    const auto result = std::from_chars(m_text.data() + start, m_text.data() + end, value,
                                        std::chars_format::general);
    // A number outside the type's range fails like an unreadable one.
    if (result.ec != std::errc())
        return def;
    return negative ? -value : value;
}

} // namespace settings
