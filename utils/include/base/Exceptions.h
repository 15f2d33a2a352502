#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace base {

// An exception whose message is wide text. what() gives a narrow copy in the
// current C locale, made on first use; it never throws.
class CWException : public std::exception
{
public:
    ~CWException() override;
    const char *what() const noexcept override;
    // The message, NUL-terminated; may be null.
    virtual const wchar_t *WideWhat() const noexcept = 0;

private:
    mutable std::unique_ptr<char[]> m_Narrow; // empty until what() succeeds
};

// A failed operating-system call: a fixed text naming the call and the code it
// returned.
class CErrnoException : public std::exception
{
public:
    CErrnoException(const char *message, int code) noexcept : m_Message(message), m_Code(code) {}
    const char *what() const noexcept override;
    int Code() const noexcept { return m_Code; }

private:
    const char *m_Message; // static text, not owned
    int m_Code;
    mutable std::string m_Text; // message + " (" + system text + ")", built once
};

class CParseError : public std::runtime_error
{
public:
    explicit CParseError(const char *text) : std::runtime_error(text) {}
};

class CUnexpectedEndOfBuffer : public CParseError
{
public:
    explicit CUnexpectedEndOfBuffer(const char *text) : CParseError(text) {}
};

} // namespace base
