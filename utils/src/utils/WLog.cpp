/*
 * Sends log lines to one observer installed by a CWLogManager, or to an empty observer that
 * discards them. Narrow text is widened before it is passed on. Every call to the observer, and
 * every change of it, runs under one process-wide lock, so OnLog and OnFlush calls never overlap
 * and the observer cannot change during one.
 */
#include "utils/WLog.h"

#include "base/Exceptions.h"
#include "base/FatalCheck.h"
#include "base/FmtTxt.h"
#include "base/NumCoding.h"
#include "utils/Mutex.h"

#include <cstring>
#include <string>

namespace {

class CLogObserver : public utils::CWLogManager::IObserver
{
public:
    void OnLog(int, const wchar_t *, size_t) override {}
    void OnFlush() override {}
};

CLogObserver g_EmptyLogObserver; // trivially destructible: safe at exit
utils::CWLogManager::IObserver *g_pWLogObserver = &g_EmptyLogObserver; // guarded by LogLock()

// Never destroyed: detached workers may log while static destructors run.
utils::CMutex &LogLock()
{
    static utils::CMutex *lock = new utils::CMutex;
    return *lock;
}

// Built before main, so the first log line never races the lock's creation.
const bool g_LogLockReady = (LogLock(), true);

} // namespace

namespace utils {

// Only one manager may be installed at a time: installing while another observer is set is fatal.
CWLogManager::CWLogManager(IObserver *observer)
{
    CMutex::CLocker lock(LogLock());
    BASE_FATAL_CHECK(g_pWLogObserver == &g_EmptyLogObserver);
    g_pWLogObserver = observer;
}

// Lines logged after this point are discarded.
CWLogManager::~CWLogManager()
{
    CMutex::CLocker lock(LogLock());
    g_pWLogObserver = &g_EmptyLogObserver;
}

void CWLogManager::Flush()
{
    CMutex::CLocker lock(LogLock());
    g_pWLogObserver->OnFlush();
}

// Must be called while an exception is being handled, because it rethrows the current one to pick
// the format. CWException uses the wide format with its wide text, any other std::exception uses
// the narrow format with what(), and anything else logs `unknown` unless it is null; a null text
// becomes empty.
void LogCurrentException(int level, const char *narrowFormat, const wchar_t *wideFormat, const char *unknown)
{
    try {
        try {
            throw;
        } catch (const base::CWException &e) {
            base::CFmtTxt<wchar_t> fmt(wideFormat);
            const wchar_t *w = e.WideWhat();
            const std::wstring text = w ? w : L"";
            const std::wstring &line = fmt.Arg(text.data(), text.size()).Str();
            wcsnlog(level, line.data(), line.size());
        } catch (const std::exception &e) {
            base::CFmtTxt<char> fmt(narrowFormat);
            const std::string text = e.what() ? e.what() : "";
            const std::string &line = fmt.Arg(text.data(), text.size()).Str();
            strnlog(level, line.data(), line.size());
        } catch (...) {
            if (unknown)
                strlog(level, unknown);
        }
    } catch (...) {
        // The log hooks failed too; nothing more can be done here.
    }
}

} // namespace utils

// text must be NUL-terminated.
extern "C" void strlog(int level, const char *text)
{
    strnlog(level, text, std::strlen(text));
}

extern "C" void strnlog(int level, const char *text, size_t length)
{
    utils::CMutex::CLocker lock(LogLock());
    std::wstring wide;
    // Widening also happens under the lock.
    base::AppendStringToWideString(wide, text, length);
    g_pWLogObserver->OnLog(level, wide.c_str(), wide.size());
}

extern "C" void wcsnlog(int level, const wchar_t *text, size_t length)
{
    utils::CMutex::CLocker lock(LogLock());
    g_pWLogObserver->OnLog(level, text, length);
}
