#pragma once

#include "base/Exceptions.h"
#include "base/FatalCheck.h"

#include <limits>
#include <string>

namespace base {

// The largest value a decimal reader may store in T. The capture formats
// `long` is 32-bit wherever they are read, so it keeps that limit on 64-bit
// systems too.
template <class T>
struct DecimalLimit
{
    static constexpr unsigned long long value = static_cast<unsigned long long>(std::numeric_limits<T>::max());
};
template <>
struct DecimalLimit<long>
{
    static constexpr unsigned long long value = 2147483647ULL;
};

// Reads [begin, end) as a decimal number without sign or blanks (leading
// zeros allowed) of at most DecimalLimit<T>. The out-parameter is written
// only on success; otherwise CParseError (CUnexpectedEndOfBuffer for an
// empty range) is thrown.
template <class It, class T>
void ReadAsciiDecimalNumber(It begin, It end, T &out)
{
    if (begin == end)
        throw CUnexpectedEndOfBuffer("number string is empty");
    constexpr unsigned long long limit = DecimalLimit<T>::value;
    unsigned long long value = 0;
    for (It it = begin; it != end; ++it) {
        const unsigned long long code = static_cast<unsigned long long>(*it);
        if (code < 0x30 || code > 0x39)
            throw CParseError("decimal character expected");
        const unsigned long long digit = code - 0x30;
        if (value > limit / 10 || value * 10 > limit - digit)
            throw CParseError("number represented by a string is greater than maximum value");
        value = value * 10 + digit;
    }
    out = static_cast<T>(value);
}

// Appends a non-negative number in decimal, padded with "0" to at least
// minDigits digits; zero is minDigits zeros (nothing for 0).
template <class T>
void AppendDecimalUnsignedNum(std::string &out, T num, unsigned long minDigits)
{
    char digits[24];
    unsigned long n = 0;
    for (unsigned long long v = static_cast<unsigned long long>(num); v != 0; v /= 10)
        digits[n++] = char('0' + v % 10);
    for (unsigned long i = n; i < minDigits; ++i)
        out += '0';
    while (n > 0)
        out += digits[--n];
}

// Appends the decimal digits of a non-negative number ("0" for zero).
void AppendDecimalUnsignedNum(std::string &out, long long num);

// Appends `count` wide characters in the six-form UTF-8 (no surrogate or range
// check; bit 31 is not encoded). Does not stop at NUL.
void AppendToUtf8(std::string &out, const wchar_t *text, unsigned long count);

// Appends `size` bytes converted in the current C locale; a NUL byte gives a
// wide NUL. An unconvertible sequence throws std::runtime_error and leaves what
// was appended before it.
void AppendStringToWideString(std::wstring &out, const char *text, unsigned long size);

} // namespace base
