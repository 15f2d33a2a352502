#pragma once
// The program's logging call. DebugLog("text") writes one INFO line as it
// stands; DebugLog(fmt, a1, ... a12) formats with the program's own
// printf-like parser (%d %i %c %u %x %X %s %f, l/ll, width, precision, %%)
// over typed DebugArg values. Each argument is printed by its own type; the
// conversion letter only picks the base and reports a string/number mismatch.
// Formatting runs on the caller's thread; the line is written under the log
// lock (Control/MsgHandler.h). Never pass secrets: mask them first.

#include <QString>
#include <cstdint>
#include <string>

class DebugArg
{
public:
    enum DataType {
        T_NONE = 0,
        T_INT = 1,
        T_UINT = 2,
        T_STRING = 3,
        T_DOUBLE = 4,
        T_FLOAT = 5,
        T_BOOL = 6,
        T_LONGLONG = 7,
        T_ULONGLONG = 8,
        T_LONG = 9,
        T_ULONG = 10,
    };

    DebugArg();
    DebugArg(int v);
    DebugArg(unsigned int v);
    DebugArg(double v);
    DebugArg(float v);
    DebugArg(bool v);
    DebugArg(long long v);
    DebugArg(unsigned long long v);
    DebugArg(long v);
    DebugArg(unsigned long v);
    DebugArg(const std::string &s);
    DebugArg(const std::wstring &s);
    DebugArg(const QString &s);
    DebugArg(const char *s);
    DebugArg(char *s);

    DataType type() const { return m_type; }

    // One argument as text: integers in base 10 or 16 right-aligned in the
    // width with '0', doubles with the precision (6 when -1) padded with
    // spaces, strings as they are. A negative width left-aligns.
    QString ToStr(int width, int precision, int base, DataType requested) const;

    static const char *TypeStr(DataType type);

private:
    union {
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        double d;
        float f;
        bool b;
        unsigned char bytes[8];
    } m_value;
    QString m_text;
    DataType m_type = T_NONE;
};

void DebugLog(const char *message);
void DebugLog(const std::string &message);
void DebugLog(const std::wstring &message);
void DebugLog(const QString &message);

// The formatter over an array of argument pointers.
void DebugLog(const char *format, DebugArg **args, int count);

template <class A1, class... Rest>
void DebugLog(const char *format, const A1 &a1, const Rest &...rest)
{
    static_assert(sizeof...(Rest) < 12, "DebugLog takes at most twelve arguments");
    DebugArg values[] = {DebugArg(a1), DebugArg(rest)...};
    DebugArg *ptrs[sizeof...(Rest) + 1];
    for (unsigned i = 0; i < sizeof...(Rest) + 1; ++i)
        ptrs[i] = &values[i];
    DebugLog(format, ptrs, int(sizeof...(Rest) + 1));
}

// Under the log lock, flushes the file if one is open.
void DebugLogFlush();

// Debugging-information hooks around the video, encoding and RTMP sections;
// collecting such information is not part of this program.
std::string FlushDebugInformation();
void StartDebugging(const char *file, int line);
void StopDebugging(const char *file, int line);
void ClearDebugInformation();
