#include "base/Exceptions.h"

#include <cstring>
#include <cwchar>
#include <new>

namespace base {

CWException::~CWException() = default;

const char *CWException::what() const noexcept
{
    if (m_Narrow)
        return m_Narrow.get();
    const wchar_t *wide = WideWhat();
    if (!wide)
        return nullptr;
    // 6 bytes is the longest multibyte form of one character.
    const size_t capacity = 6 * std::wcslen(wide);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity + 1]);
    if (!buffer)
        return "failed to allocate error message buffer";
    std::mbstate_t state{};
    const wchar_t *src = wide;
    const size_t n = std::wcsrtombs(buffer.get(), &src, capacity, &state);
    if (n == static_cast<size_t>(-1))
        return "failed to convert error message buffer"; // the next call tries again
    buffer[n] = '\0';
    m_Narrow = std::move(buffer);
    return m_Narrow.get();
}

const char *CErrnoException::what() const noexcept
{
    try {
        if (m_Text.empty()) {
            char buf[256];
            // GNU strerror_r: the text may live in buf or in static storage.
            const char *sys = strerror_r(m_Code, buf, sizeof buf);
            std::string text(m_Message);
            text += " (";
            text += sys;
            text += ")";
            m_Text.swap(text);
        }
        return m_Text.c_str();
    } catch (...) {
        return m_Message;
    }
}

} // namespace base
