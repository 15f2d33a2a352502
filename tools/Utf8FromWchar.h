#pragma once
// The file-system form (UTF-8) of a zero-terminated wide text, held for the
// object's lifetime. Characters that are no Unicode scalar value become
// U+FFFD; a null text gives "".

#include <string>

class Utf8FromWchar
{
public:
    explicit Utf8FromWchar(const wchar_t *text);
    Utf8FromWchar(const Utf8FromWchar &) = delete;
    Utf8FromWchar &operator=(const Utf8FromWchar &) = delete;

    const char *c_str() const { return m_text.c_str(); }
    operator const char *() const { return m_text.c_str(); }

private:
    std::string m_text;
};
