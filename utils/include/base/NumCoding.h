#pragma once

#include "base/Exceptions.h"
#include "base/FatalCheck.h"

#include <string>

namespace base {

// Reads a decimal number of at most 4294967295 from [begin, end). The
// out-parameter is written only on success.
template <class It>
void ReadAsciiDecimalNumber(It begin, It end, unsigned int &out)
{
    if (begin == end)
        throw CUnexpectedEndOfBuffer("number string is empty");
    unsigned long long value = 0;
    for (It it = begin; it != end; ++it) {
        const unsigned long long code = static_cast<unsigned long long>(*it);
        if (code < 0x30 || code > 0x39)
            throw CParseError("decimal character expected");
        const unsigned long long digit = code - 0x30;
        if (value > 429496729ULL || value * 10 > 4294967295ULL - digit)
            throw CParseError("number represented by a string is greater than maximum value");
        value = value * 10 + digit;
    }
    out = static_cast<unsigned int>(value);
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
