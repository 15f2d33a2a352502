/*
 * Provides ToString and CFmtTxt, a placeholder formatter that parses the format once into a list
 * of literal chunks. For each placeholder number it records the chunks that follow that
 * placeholder. Arg splices the next number's text in by merging each such chunk into the one
 * before it, so once every number is filled a single chunk remains, which Str returns. Placeholder
 * bodies are read by ReadAsciiDecimalNumber, so they must be plain decimal digits.
 */
#pragma once

#include "base/Exceptions.h"
#include "base/FatalCheck.h"
#include "base/NumCoding.h"

#include <deque>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace base {

// A value as a default-formatted output string stream writes it.
template <class Ch, class T>
std::basic_string<Ch> ToString(const T &value)
{
    std::basic_ostringstream<Ch> s;
    s << value;
    return s.str();
}

// Text with numbered placeholders "%0%", "%1%"...; "%%" is a percent sign.
// Arg() fills the placeholders in number order, Str() gives the result. The
// format is parsed at construction; parse errors throw CParseError.
template <class Ch>
class CFmtTxt
{
public:
    typedef std::basic_string<Ch> String;

    explicit CFmtTxt(const Ch *format)
    {
        // The list starts with one empty literal, and each placeholder opens a new chunk, so every
        // placeholder sits between a chunk and the one before it.
        m_TxtChunks.push_back(String());
        const Ch *p = format;
        while (*p) {
            if (*p != Ch('%')) {
                m_TxtChunks.back() += *p++;
                continue;
            }
            ++p;
            if (*p == Ch('%')) {
                m_TxtChunks.back() += *p++;
                continue;
            }
            if (*p == Ch('\0'))
                throw CParseError("end of format string after '%'");
            const Ch *close = p;
            while (*close && *close != Ch('%'))
                ++close;
            if (*close == Ch('\0'))
                throw CParseError("closing '%' expected in format string");
            unsigned int n = 0;
            // The text between the two percent signs; "%x%" throws CParseError, and "%%" was
            // already taken as a literal above.
            ReadAsciiDecimalNumber(p, close, n);
            // Gaps are allowed: "%2%" alone leaves entries 0 and 1 empty, and their Arg calls fill
            // nothing.
            if (n >= m_ArgChunkTable.size())
                m_ArgChunkTable.resize(static_cast<size_t>(n) + 1);
            m_TxtChunks.push_back(String());
            m_ArgChunkTable[n].push_back(std::prev(m_TxtChunks.end()));
            p = close + 1;
        }
    }

    // Fills the next placeholder number; arguments beyond the highest number
    // are ignored.
    CFmtTxt &Arg(const Ch *text, size_t length)
    {
        if (m_ArgChunkTable.empty())
            return *this;
        // Example: "a%0%b%0%" gives the chunks "a", "b" and "" with both later chunks under number
        // 0, so Arg("x") merges them into "axbx".
        for (typename std::list<String>::iterator chunk : m_ArgChunkTable.front()) {
            BASE_FATAL_CHECK(chunk != m_TxtChunks.begin());
            typename std::list<String>::iterator it0 = std::prev(chunk);
            it0->append(text, length);
            it0->append(*chunk);
            m_TxtChunks.erase(chunk);
        }
        // Dropping the filled number makes the next Arg fill the following one.
        m_ArgChunkTable.pop_front();
        return *this;
    }

    template <class T, class = std::enable_if_t<std::is_arithmetic_v<T>>>
    CFmtTxt &Arg(T value)
    {
        const String s = ToString<Ch>(value);
        return Arg(s.data(), s.size());
    }

    const String &Str() const
    {
        // More than one chunk left means at least one placeholder is still unfilled.
        if (m_TxtChunks.size() > 1)
            throw std::logic_error("text format requires more arguments");
        BASE_FATAL_CHECK(m_ArgChunkTable.empty());
        return m_TxtChunks.front();
    }

private:
    std::list<String> m_TxtChunks;
    std::deque<std::list<typename std::list<String>::iterator>> m_ArgChunkTable;
};

} // namespace base
