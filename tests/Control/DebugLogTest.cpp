#include "Control/DebugLog.h"
#include "Control/MsgHandler.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <climits>
#include <functional>
#include <QFileInfo>

namespace {

// Every line the log wrote since the capture began, which must all be in
// the log's format.
QStringList Messages(const TestLogCapture &capture, QStringList *levels = nullptr)
{
    QStringList unmatched;
    const QStringList out = capture.messages(levels, &unmatched);
    EXPECT_TRUE(unmatched.isEmpty()) << unmatched.join(QLatin1Char('\n')).toStdString();
    return out;
}

} // namespace

TEST(DebugLog, FormatterCases)
{
    struct Case
    {
        const char *name;
        std::function<void()> log;
        QStringList expected;
    };
    const char *nullText = nullptr;
    const Case cases[] = {
        {"int", [] { DebugLog("n=%d.", 5); }, {"n=5."}},
        {"width zero-fills", [] { DebugLog("%4d|%04d|%4d", 7, 7, -7); }, {"0007|0007|-007"}},
        {"double width and precision", [] { DebugLog("[%5.2f]", 3.14159); }, {"[ 3.14]"}},
        {"double default precision", [] { DebugLog("%f", 0.5); }, {"0.500000"}},
        {"hex lower in both cases", [] { DebugLog("%x %X", 255, 255u); }, {"ff ff"}},
        {"64-bit with l and ll", [] { DebugLog("%ld %lld %llu", 1LL << 40, -(1LL << 40), ULLONG_MAX); },
         {"1099511627776 -1099511627776 18446744073709551615"}},
        {"three l", [] { DebugLog("%llld", 3); }, {"DebugLog: --- Invalid Format (few 'l') ---", "3"}},
        {"two dots", [] { DebugLog("%1.2.3d", 9); }, {"DebugLog: --- Invalid Format (few '.') ---", "93d"}},
        {"percent percent", [] { DebugLog("100%% %d", 1); }, {"100% 1"}},
        {"unknown letter still consumes", [] { DebugLog("a%qb", 8); }, {"DebugLog: --- Invalid character () ---", "a8b"}},
        {"trailing percent consumes", [] { DebugLog("end %", 4); }, {"end 4"}},
        {"too few arguments logs only the error", [] { DebugLog("%s %d", "x"); }, {"DebugLog: --- too many format arguments () ---"}},
        {"too many arguments", [] { DebugLog("%d", 1, 2); }, {"1", "DebugLog: --- Not enough arguments ---"}},
        {"string given to %d", [] { DebugLog("<%d>", "txt"); }, {"DebugLog: --- Error converting 'string' to 'int' ---", "<txt>"}},
        {"int given to %s", [] { DebugLog("<%s>", 12); }, {"DebugLog: --- Error converting 'int' to 'string' ---", "<12>"}},
        {"null string", [nullText] { DebugLog("%s", nullText); }, {"*NULL*"}},
        {"bool", [] { DebugLog("%s %s", true, false); },
         {"DebugLog: --- Error converting 'bool' to 'string' ---", "DebugLog: --- Error converting 'bool' to 'string' ---", "true false"}},
        {"qstring and std strings", [] { DebugLog("%s/%s/%s", QStringLiteral("q"), std::string("s"), std::wstring(L"w")); }, {"q/s/w"}},
        {"plain text is not formatted", [] { DebugLog("50% %d"); }, {"50% %d"}},
        {"empty format", [] { DebugLog("%s", std::string()); }, {""}},
        // Huge widths used to build lines of a gigabyte.
        {"width capped", [] { DebugLog("[%999999999d]", 7); }, {"[" + QString(255, '0') + "7]"}},
        {"precision capped", [] { DebugLog("[%1.999999999f]", 0.5); }, {"[0.5" + QString(255, '0') + "]"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture capture;
        c.log();
        EXPECT_EQ(c.expected, Messages(capture));
    }
}

TEST(DebugLog, QtMessagesLandInTheSameFileWithTheirLevels)
{
    TestLogCapture capture;
    qWarning("from qt %d", 3);
    qInfo("info line");
    DebugLog("mine");
    QStringList levels;
    EXPECT_EQ((QStringList{"from qt 3", "info line", "mine"}), Messages(capture, &levels));
    EXPECT_EQ((QStringList{"WARNING", "INFO", "INFO"}), levels);
}

TEST(DebugLog, FileIsMovedAsideOnlyWhenPastFiveMiB)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("qt.log");
    for (qint64 size : {kLogRotateBytes, kLogRotateBytes + 1}) {
        SCOPED_TRACE(size);
        QFile::remove(path);
        QFile::remove(path + "_old.log");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(size, 'x'));
        }
        InitializeMsgHandling(path);
        DebugLog("next line");
        ReleaseMsgHandling();
        const bool rotated = size > kLogRotateBytes;
        EXPECT_EQ(rotated, QFile::exists(path + "_old.log"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        EXPECT_EQ(rotated, all.startsWith("INFO - "));
        EXPECT_TRUE(all.endsWith("  next line\n"));
        if (rotated)
            EXPECT_EQ(size, QFileInfo(path + "_old.log").size());
    }
}
