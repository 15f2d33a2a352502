#include "Control/DebugLog.h"

#include "Control/Command.h"
#include "Control/CommandIds.h"
#include "Control/CommandTarget.h"
#include "Control/MsgHandler.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "support/QtPrinters.h"

#include <climits>
#include <cstdio>
#include <functional>
#include <iterator>
#include <vector>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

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
        if (rotated) {
            EXPECT_EQ(size, QFileInfo(path + "_old.log").size());
        }
    }
}

namespace {

// Stands for the broadcast fan-out node, which traces every command it
// passes on.
class TracingNode : public CommandTarget
{
public:
    TracingNode() : CommandTarget(nullptr, "MuxBroadcastCommander", false) {}
    void execCommand(Command *cmd) override { ExecCommandLogScope log(this, cmd); }
};

// A command of any registered id.
class AnyCommand : public Command
{
public:
    explicit AnyCommand(int id, bool posted) : m_id(id) { setPosted(posted ? 1 : 0); }
    int type() const override { return m_id; }
    const char *typeStr() const override { return command_registry::CommandName(m_id); }

private:
    int m_id;
};

// What one second of a live broadcast brings to the log, measured on the
// go-live harness (three profiles, the screen and sound, 40 s live): the
// commands through the fan-out node by rate, and the lines of the encoder
// library.
struct CommandRate {
    int id;
    double perSecond;
    bool posted;
};
const CommandRate kBroadcastCommands[] = {
    {cmd_id::NotifyAudioVideoMuxerQueueSizeCmd, 67.15, false},
    {cmd_id::NotifyProcessorQueueSizeCmd, 64.30, false},
    {cmd_id::AudioMixerUvMeterValueCmd, 29.85, true},
    {cmd_id::PreviewCmd, 29.73, false},
    {cmd_id::NotifyAudioEncoderQueueSizeCmd, 29.25, false},
    {cmd_id::NotifyAudioVideoMuxerInternalQueueSizeCmd, 27.90, true},
    {cmd_id::OutPutInfoCmd, 12.85, true},
    {cmd_id::NotifyVideoEncoderQueueSizeCmd, 10.28, false},
    {cmd_id::NotifyAudioGrabberQueueSizeCmd, 2.98, true},
    {cmd_id::ControlBarSetInfoCmd, 1.95, true},
    {cmd_id::NotifyMemoryInfoCmd, 0.97, true},
    {cmd_id::RequestStreamStartTime, 0.97, false},
    {cmd_id::RequestRtmpBitrateCmd, 0.97, false},
    {cmd_id::NotifyAudioBitrateCmd, 0.53, false},
    {cmd_id::BroadcastStatusMessageCmd, 0.33, true},
    {cmd_id::NotifyVideoBitrateCmd, 0.33, false},
    {cmd_id::GetTotalFramesCmd, 0.10, false},
    {cmd_id::WriteStatsToLogCmd, 0.05, true},
};
constexpr double kEncoderLinesPerSecond = 1.4;

// Standard output, where every log line goes too, is not wanted for an
// hour of them.
class QuietStandardOutput
{
public:
    QuietStandardOutput()
    {
        std::fflush(stdout);
        m_saved = ::dup(STDOUT_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    ~QuietStandardOutput()
    {
        std::fflush(stdout);
        ::dup2(m_saved, STDOUT_FILENO);
        ::close(m_saved);
    }

private:
    int m_saved = -1;
};

bool LogFilesHold(const QString &path, const QByteArray &text)
{
    for (const QString &name : {path + "_old.log", path}) {
        QFile f(name);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(text))
            return true;
    }
    return false;
}

} // namespace

// Regression: command tracing was 70% of a broadcast's 440 lines a second,
// so the two log files held its last three minutes and an incident's start
// was gone. An hour of broadcast, the log fed at the broadcast's line rate,
// keeps its start in the log files, also when "qt.log" was nearly full.
TEST(DebugLog, OneHourOfBroadcastKeepsItsStartInTheLogFiles)
{
    struct Case {
        const char *name;
        qint64 before; // bytes in qt.log from earlier runs
    };
    const Case cases[] = {{"fresh log", 0}, {"log nearly full", kLogRotateBytes - 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("qt.log");
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(c.before, 'x'));
        }
        SetFrequentCommandTrace(false);
        TracingNode node;
        int minutes = 0;
        {
            QuietStandardOutput quiet;
            InitializeMsgHandling(path);
            DebugLog("GlobalCommander: broadcast start marker");
            std::vector<double> due(std::size(kBroadcastCommands), 0.0);
            double encoderDue = 0;
            for (int second = 1; second <= 3600; ++second) {
                for (size_t k = 0; k < std::size(kBroadcastCommands); ++k) {
                    AnyCommand cmd(kBroadcastCommands[k].id, kBroadcastCommands[k].posted);
                    for (due[k] += kBroadcastCommands[k].perSecond; due[k] >= 1.0; due[k] -= 1.0)
                        node.execCommand(&cmd);
                }
                for (encoderDue += kEncoderLinesPerSecond; encoderDue >= 1.0; encoderDue -= 1.0)
                    DebugLog("x264: forced frame type (%d) at %d was changed to frame type (%d)", 1, second * 30, 2);
                if (second % 300 == 0) {
                    if (!LogFilesHold(path, "broadcast start marker"))
                        break;
                    minutes = second / 60;
                }
            }
            ReleaseMsgHandling();
        }
        EXPECT_EQ(minutes, 60) << "the start was gone after " << minutes + 5 << " minutes or less";
        EXPECT_TRUE(LogFilesHold(path, "execCommandInQtThread(WriteStatsToLogCmd) to \"MuxBroadcastCommander\" enter"))
            << "rare commands are still traced";
    }
}

// The per-frame log brings the frequent commands' trace back; rare ones are
// traced either way.
TEST(DebugLog, FrequentCommandsAreTracedOnlyWithThePerFrameLog)
{
    struct Case {
        const char *name;
        int id;
        bool perFrameLog;
        int lines;
    };
    const Case cases[] = {
        {"queue size", cmd_id::NotifyProcessorQueueSizeCmd, false, 0},
        {"queue size, per-frame log on", cmd_id::NotifyProcessorQueueSizeCmd, true, 2},
        {"meter values", cmd_id::AudioMixerUvMeterValueCmd, false, 0},
        {"stop request", cmd_id::StopBroadcastRequestCmd, false, 2},
        {"stop request, per-frame log on", cmd_id::StopBroadcastRequestCmd, true, 2},
    };
    TracingNode node;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture capture;
        SetFrequentCommandTrace(c.perFrameLog);
        AnyCommand cmd(c.id, false);
        node.execCommand(&cmd);
        EXPECT_EQ(Messages(capture).filter(QString::fromLatin1(command_registry::CommandName(c.id))).size(), c.lines);
    }
    SetFrequentCommandTrace(false);
}

namespace {

// Logs from its destructor, which runs while the program ends.
struct LogsWhileTheProgramEnds
{
    ~LogsWhileTheProgramEnds()
    {
        DebugLog("ending: %d", 1);
        qWarning("ending too");
    }
};

} // namespace

// Regression: the log's lock was a static object, gone before objects made
// earlier were: a line written by their destructors, or a Qt warning from
// them, found the lock destroyed and the program aborted as it ended.
TEST(DebugLogDeathTest, LinesWrittenWhileTheProgramEndsEndItCleanly)
{
    EXPECT_EXIT(
        {
            static LogsWhileTheProgramEnds late;
            QTemporaryDir dir;
            InitializeMsgHandling(dir.filePath(QStringLiteral("end.log")));
            DebugLog("first line");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
