/*
 * Encodes each UTF-32 code unit of a zero-terminated wide text as one to four UTF-8 bytes and
 * keeps the result in the object. Surrogates and values above U+10FFFF are first replaced by
 * U+FFFD.
 */
#include "tools/Utf8FromWchar.h"

#include <cwchar>

static_assert(sizeof(wchar_t) == 4, "wide text is UTF-32 here");

Utf8FromWchar::Utf8FromWchar(const wchar_t *text)
{
    if (!text)
        return;
    const size_t n = wcslen(text);
    // Four bytes is the longest UTF-8 form of one character, so the appends below never
    // reallocate.
    m_text.reserve(n * 4);
    for (size_t i = 0; i < n; ++i) {
        char32_t c = char32_t(text[i]);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            m_text += char(c);
        } else if (c < 0x800) {
            m_text += char(0xC0 | (c >> 6));
            m_text += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            m_text += char(0xE0 | (c >> 12));
            m_text += char(0x80 | ((c >> 6) & 0x3F));
            m_text += char(0x80 | (c & 0x3F));
        } else {
            m_text += char(0xF0 | (c >> 18));
            m_text += char(0x80 | ((c >> 12) & 0x3F));
            m_text += char(0x80 | ((c >> 6) & 0x3F));
            m_text += char(0x80 | (c & 0x3F));
        }
    }
}
