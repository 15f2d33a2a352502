/*
 * Turns log calls into debug-level lines for MsgHandler. Plain messages pass straight through. The
 * formatted form reads a printf-like format, takes one conversion at a time with ReadSpec and
 * appends the next DebugArg formatted by ToStr. Each DebugArg holds one value in a union tagged by
 * its type, or text for the string kinds. Type mismatches, bad conversions and wrong argument
 * counts are reported as further log lines.
 */
#include "Control/DebugLog.h"

#include "Control/MsgHandler.h"

#include <algorithm>
#include <cstring>

// ---- DebugArg ----

DebugArg::DebugArg() { m_value.u64 = 0; }
// Each narrow constructor first zeroes all eight bytes, so no stale bytes stay in the union;
// ToStr's default case reads a bool through the first byte.
DebugArg::DebugArg(int v) : m_type(T_INT) { m_value.u64 = 0; m_value.i32 = v; }
DebugArg::DebugArg(unsigned int v) : m_type(T_UINT) { m_value.u64 = 0; m_value.u32 = v; }
DebugArg::DebugArg(double v) : m_type(T_DOUBLE) { m_value.d = v; }
DebugArg::DebugArg(float v) : m_type(T_FLOAT) { m_value.u64 = 0; m_value.f = v; }
DebugArg::DebugArg(bool v) : m_type(T_BOOL) { m_value.u64 = 0; m_value.b = v; }
DebugArg::DebugArg(long long v) : m_type(T_LONGLONG) { m_value.i64 = v; }
DebugArg::DebugArg(unsigned long long v) : m_type(T_ULONGLONG) { m_value.u64 = v; }
DebugArg::DebugArg(long v) : m_type(T_LONG) { m_value.i64 = v; }
DebugArg::DebugArg(unsigned long v) : m_type(T_ULONG) { m_value.u64 = v; }
// Each byte is read as one Latin-1 character.
DebugArg::DebugArg(const std::string &s) : m_text(QString::fromLatin1(s.data(), qsizetype(s.size()))), m_type(T_STRING) { m_value.u64 = 0; }
DebugArg::DebugArg(const std::wstring &s) : m_text(QString::fromStdWString(s)), m_type(T_STRING) { m_value.u64 = 0; }
DebugArg::DebugArg(const QString &s) : m_text(s), m_type(T_STRING) { m_value.u64 = 0; }
// A null pointer prints as *NULL*, as in the plain DebugLog.
DebugArg::DebugArg(const char *s) : m_text(s ? QString::fromLatin1(s) : QStringLiteral("*NULL*")), m_type(T_STRING) { m_value.u64 = 0; }
DebugArg::DebugArg(char *s) : DebugArg(static_cast<const char *>(s)) {}

const char *DebugArg::TypeStr(DataType type)
{
    switch (type) {
    case T_INT: return "int";
    case T_UINT: return "unsigned int";
    case T_STRING: return "string";
    case T_DOUBLE: return "double";
    case T_FLOAT: return "float";
    case T_BOOL: return "bool";
    case T_LONGLONG: return "long long";
    case T_ULONGLONG: return "unsigned long long";
    case T_LONG: return "long";
    case T_ULONG: return "unsigned long";
    default: return "none";
    }
}

QString DebugArg::ToStr(int width, int precision, int base, DataType requested) const
{
    // Only a string versus non-string mismatch is reported, and the value is then still printed by
    // its own type. For example, %d with an unsigned argument prints it as unsigned, with no
    // message.
    if ((m_type == T_STRING) != (requested == T_STRING))
        DebugLog("DebugLog: --- Error converting '%s' to '%s' ---", TypeStr(m_type), TypeStr(requested));

    switch (m_type) {
    case T_INT:
        // Integers are always padded with '0' to the width: %5d of 42 gives 00042, and a width of
        // -1 adds no padding.
        return QStringLiteral("%1").arg(qlonglong(m_value.i32), width, base, QLatin1Char('0'));
    case T_LONG:
    case T_LONGLONG:
        return QStringLiteral("%1").arg(qlonglong(m_value.i64), width, base, QLatin1Char('0'));
    case T_UINT:
        return QStringLiteral("%1").arg(qulonglong(m_value.u32), width, base, QLatin1Char('0'));
    case T_ULONG:
    case T_ULONGLONG:
        return QStringLiteral("%1").arg(qulonglong(m_value.u64), width, base, QLatin1Char('0'));
    case T_STRING:
        return m_text;
    case T_DOUBLE:
        // Without a precision, six decimals are shown, padded with spaces: %8.2f of 3.14159 gives
        // four spaces then 3.14.
        return QStringLiteral("%1").arg(m_value.d, width, 'f', precision < 0 ? 6 : precision, QLatin1Char(' '));
    case T_FLOAT:
        return QStringLiteral("%1").arg(double(m_value.f), width, 'f', precision < 0 ? 6 : precision, QLatin1Char(' '));
    default:
        // T_BOOL lands here, and so does T_NONE from the default constructor, which prints false.
        return m_value.bytes[0] ? QStringLiteral("true") : QStringLiteral("false");
    }
}

// ---- DebugLog ----

void DebugLog(const char *message)
{
    MsgHandler(QtDebugMsg, message ? QString::fromLatin1(message) : QStringLiteral("*NULL*"));
}

void DebugLog(const std::string &message)
{
    MsgHandler(QtDebugMsg, QString::fromLatin1(message.data(), qsizetype(message.size())));
}

void DebugLog(const std::wstring &message)
{
    MsgHandler(QtDebugMsg, QString::fromStdWString(message));
}

void DebugLog(const QString &message)
{
    MsgHandler(QtDebugMsg, message);
}

namespace {

// Widths and precisions above this are cut to it: a format written in the
// code never needs more, and "%999999999d" would otherwise ask for a line of
// a gigabyte.
constexpr int kMaxWidth = 256;

// One conversion as read: T_NONE when it could not be read, and -1 for an absent width or
// precision.
struct Spec
{
    DebugArg::DataType type = DebugArg::T_NONE;
    int base = 10;
    int width = -1;
    int precision = -1;
};

// Reads one conversion from the start of rest and removes it from rest.
Spec ReadSpec(const char *&rest)
{
    Spec spec;
    int ells = 0;
    int dots = 0;
    std::string widthDigits, precisionDigits;
    bool ended = false;
    // Characters are read until a conversion letter ends the spec. 'c' counts as an integer, so it
    // prints the character's number, and one or two 'l' select the 64-bit kinds.
    while (*rest && !ended) {
        const char c = *rest++;
        switch (c) {
        case 'i':
        case 'd':
        case 'c':
            spec.type = ells ? DebugArg::T_LONGLONG : DebugArg::T_INT;
            ended = true;
            break;
        case 'u':
            spec.type = ells ? DebugArg::T_ULONGLONG : DebugArg::T_UINT;
            ended = true;
            break;
        case 'x':
        case 'X':
            spec.type = ells ? DebugArg::T_ULONGLONG : DebugArg::T_UINT;
            spec.base = 16;
            ended = true;
            break;
        case 's':
            spec.type = DebugArg::T_STRING;
            ended = true;
            break;
        case 'f':
            spec.type = DebugArg::T_DOUBLE;
            ended = true;
            break;
        case 'l':
            // A third 'l' is only logged, and reading goes on.
            if (++ells > 2)
                DebugLog("DebugLog: --- Invalid Format (few 'l') ---");
            break;
        case '.':
            if (++dots > 1) {
                DebugLog("DebugLog: --- Invalid Format (few '.') ---");
                spec.type = DebugArg::T_NONE;
                ended = true;
            }
            break;
        default:
            // Digits before a '.' build the width and digits after it the precision: %08.3f gives
            // width 8 and precision 3. Any other character, a '-' for one, ends the spec as
            // T_NONE.
            if (c >= '0' && c <= '9') {
                (dots ? precisionDigits : widthDigits) += c;
            } else {
                DebugLog("DebugLog: --- Invalid character () ---");
                spec.type = DebugArg::T_NONE;
                ended = true;
            }
            break;
        }
    }
    if (!widthDigits.empty())
        spec.width = std::min(std::stoi(widthDigits.substr(0, 9)), kMaxWidth);
    if (!precisionDigits.empty())
        spec.precision = std::min(std::stoi(precisionDigits.substr(0, 9)), kMaxWidth);
    return spec;
}

} // namespace

void DebugLog(const char *format, DebugArg **args, int count)
{
    QString out;
    int next = 0;
    const char *rest = format ? format : "";
    while (*rest) {
        // Text between conversions is copied as Latin-1, and %% gives one percent sign.
        const char *pct = std::strchr(rest, '%');
        if (!pct) {
            out += QString::fromLatin1(rest);
            break;
        }
        out += QString::fromLatin1(rest, pct - rest);
        rest = pct + 1;
        if (*rest == '%') {
            out += QLatin1Char('%');
            ++rest;
            continue;
        }
        const Spec spec = ReadSpec(rest);
        // When an argument is missing, none of this line is logged, only the error.
        if (next >= count) {
            DebugLog("DebugLog: --- too many format arguments () ---");
            return;
        }
        // A spec read as T_NONE still consumes an argument.
        out += args[next++]->ToStr(spec.width, spec.precision, spec.base, spec.type);
    }
    MsgHandler(QtDebugMsg, out);
    // Extra arguments are reported after the line has been logged.
    if (next < count)
        DebugLog("DebugLog: --- Not enough arguments ---");
}

// These do nothing, and FlushDebugInformation always returns an empty string.
std::string FlushDebugInformation() { return std::string(); }
void StartDebugging(const char *, int) {}
void StopDebugging(const char *, int) {}
void ClearDebugInformation() {}
