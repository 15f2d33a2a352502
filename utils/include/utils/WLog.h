#pragma once

#include "base/NoCopy.h"

#include <cstddef>

namespace utils {

// Installs one log receiver for the library's log lines while it exists.
// Without one, every line is discarded (the program installs none).
class CWLogManager : private base::CNoCopy
{
public:
    class IObserver
    {
    public:
        // Both run with the log lock held: an observer must not log.
        virtual void OnLog(int level, const wchar_t *text, size_t length) = 0;
        virtual void OnFlush() = 0;

    protected:
        ~IObserver() = default;
    };

    explicit CWLogManager(IObserver *observer);
    ~CWLogManager();
    void Flush();
};

// Logs the exception being handled, inside a catch block: a base::CWException
// through the wide format with its wide text as %0%, any other std::exception
// through the narrow format with what(), anything else as `unknown` (nothing
// when null). Never throws.
void LogCurrentException(int level, const char *narrowFormat, const wchar_t *wideFormat, const char *unknown);

} // namespace utils

// Levels: 0 notices, 1 warnings (late or dropped frames), 2 failures caught and
// not reportable otherwise.
extern "C" {
void strlog(int level, const char *text);
void strnlog(int level, const char *text, size_t length);
void wcsnlog(int level, const wchar_t *text, size_t length);
}
