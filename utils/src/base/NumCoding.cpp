/*
 * Converts into growing strings: a non-negative number into decimal digits, wide characters into
 * UTF-8 bytes, and a multibyte buffer of given length into wide characters by the current locale.
 */
#include "base/NumCoding.h"

#include <cwchar>
#include <stdexcept>

namespace base {

void AppendDecimalUnsignedNum(std::string &out, long long num)
{
    BASE_FATAL_CHECK(num >= 0);
    // Twenty places hold any non-negative long long, which has 19 digits at most; digits are
    // gathered lowest first and appended in reverse, so 305 is gathered as 5, 0, 3 and appended as
    // "305".
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + num % 10);
        num /= 10;
    } while (num != 0);
    while (n > 0)
        out += digits[--n];
}

void AppendToUtf8(std::string &out, const wchar_t *text, unsigned long count)
{
    for (unsigned long i = 0; i < count; ++i) {
        const unsigned v = static_cast<unsigned>(text[i]);
        int tail; // continuation bytes
        unsigned char lead;
        // Each wchar_t is encoded on its own, in up to six bytes; for example, 0xE9 takes the
        // two-byte branch and gives lead 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
        if (v <= 0x7F) {
            out += static_cast<char>(v);
            continue;
        } else if (v <= 0x7FF) {
            tail = 1;
            lead = static_cast<unsigned char>(0xC0 | (v >> 6));
        } else if (v <= 0xFFFF) {
            tail = 2;
            lead = static_cast<unsigned char>(0xE0 | (v >> 12));
        } else if (v <= 0x1FFFFF) {
            tail = 3;
            lead = static_cast<unsigned char>(0xF0 | (v >> 18));
        } else if (v <= 0x3FFFFFF) {
            tail = 4;
            lead = static_cast<unsigned char>(0xF8 | ((v >> 24) & 0x03));
        } else {
            tail = 5;
            lead = static_cast<unsigned char>(0xFC | ((v >> 30) & 0x01));
        }
        out += static_cast<char>(lead);
        for (int k = tail - 1; k >= 0; --k)
            out += static_cast<char>(0x80 | ((v >> (6 * k)) & 0x3F));
    }
}

void AppendStringToWideString(std::wstring &out, const char *text, unsigned long size)
{
    std::mbstate_t state{};
    size_t left = size;
    while (left > 0) {
        wchar_t wc = 0;
        const size_t n = std::mbrtowc(&wc, text, left, &state);
        if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2))
            throw std::runtime_error("unconvertible multibyte sequence encountered");
        // A null character consumes one byte and is kept in the output, so embedded nulls survive;
        // a sequence cut off at the end throws like an invalid one.
        if (n == 0) {
            out += L'\0';
            ++text;
            --left;
            continue;
        }
        BASE_FATAL_CHECK((size_t)n <= left);
        out += wc;
        text += n;
        left -= n;
    }
}

} // namespace base
