// The main window controller as the pipeline's statistics sink and as the
// waiting window's progress display: the statistics record, the debug
// statistics window, the log block, the progress bar and texts, and the
// blinking tray icon.

#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"

#include "Control/CommandIds.h"
#include "Control/SystemTime.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/EffectsCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/CommandRecorder.h"
#include "support/CountThreadAllocations.h"
#include "support/LogCapture.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Label.h"
#include "toolkit/ProgressBar.h"
#include "toolkit/WaitingWindow.h"
#include "ui/main/MainDialogStatistics.h"
#include "ui/main/MainWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSystemTrayIcon>
#include <QTimerEvent>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "DebugStatsLabels.h"

namespace {

using Fields = CommandRecorder::Fields;
using Stats = MainDialogStats;

const char kOn[] = ":/res/transp/wrenmark-icon-mac-menubar-on.png";
const char kOff[] = ":/res/transp/wrenmark-icon-mac-menubar-off.png";

class MainDialogStatisticsTest : public WindowFixture
{
protected:
    MainDialogStatisticsTest() : WindowFixture("main") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        if (HasFatalFailure())
            return;
        recorder = std::make_shared<CommandRecorder>();
        recorder->Watch<NotifyTotalQueueSizeCmd>([](const NotifyTotalQueueSizeCmd &c) { return Fields{c.m_size}; });
        recorder->Watch<ShowBackGroundProgressCmd>([](const ShowBackGroundProgressCmd &c) {
            return Fields{static_cast<long long>(std::llround(c.m_percent * 100))};
        });
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        root->addCommandTarget(recorder);
    }

    Stats &stats() { return Inside(dialog).m_stats; }
    DebugStatsWindow *window() { return Inside(dialog).m_debugStatsWindow; }
    WaitingWindow *waiting() { return dialog->waitingWindow(); }

    // The next refresh is due whatever the clock says.
    void RefreshDue() { Stats::Put(stats().lastWindowUpdate, -1e9); }

    // Through the root, as the senders do, with the refresh due first.
    void Send(Command &&cmd)
    {
        RefreshDue();
        root->execCommand(&cmd);
    }

    void SendAndDelete(Command *cmd)
    {
        std::unique_ptr<Command> owned(cmd);
        Send(std::move(*owned));
    }

    // Each in turn, each with its refresh due; the commands are deleted.
    void SendAll(std::initializer_list<Command *> cmds)
    {
        for (Command *c : cmds)
            SendAndDelete(c);
    }

    QString Value(const char *caption) { return DebugStatsValue(window(), caption)->text(); }
    QString Caption(const char *caption) { return DebugStatsCaption(window(), caption)->text(); }

    // The statistics block of the log: its lines begin with two blanks.
    static QStringList Block(const TestLogCapture &log)
    {
        QStringList out;
        for (const QString &m : log.messages())
            if (m.startsWith(QLatin1String("  ")))
                out << m;
        return out;
    }

    // An icon's picture as the tray gets it.
    static QImage IconImage(const QIcon &icon) { return icon.pixmap(QSize(128, 128)).toImage(); }
    static QImage TrayImage(const char *path) { return IconImage(QIcon(QString::fromLatin1(path))); }
    QImage ShownTray() const { return IconImage(dialog->mainWindow()->m_trayIcon->icon()); }

    std::shared_ptr<CommandRecorder> recorder;
    MainDialogCommander *dialog = nullptr; // owned by the root
};

// Every handler of the table writes its payload into its fields, clamped
// where the payload can leave the field's range. Rows run in order on one
// controller: the "no change" rows check what the rows before left.
TEST_F(MainDialogStatisticsTest, HandlersWriteTheirFields)
{
    dialog->initialize();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char *name;
        std::function<Command *()> make;
        std::vector<std::pair<std::function<long long(Stats &)>, long long>> expected;
    };
    const auto get = [](Stats::Int Stats::*field) {
        return [field](Stats &s) -> long long { return Stats::Get(s.*field); };
    };
    const auto getU = [](Stats::UInt Stats::*field) {
        return [field](Stats &s) -> long long { return Stats::Get(s.*field); };
    };
    const auto slot = [](Stats::Int (Stats::*queues)[Stats::kSlots], int i) {
        return [queues, i](Stats &s) -> long long { return Stats::Get((s.*queues)[i]); };
    };
    const Case cases[] = {
        {"muxer queues, profile 10", [] { return new NotifyAudioVideoMuxerQueueSizeCmd(5, 6, 10); },
         {{slot(&Stats::muxerVideoQueues, 10), 5}, {slot(&Stats::muxerAudioQueues, 10), 6}}},
        {"muxer queues, profile below 0", [] { return new NotifyAudioVideoMuxerQueueSizeCmd(7, 8, -3); },
         {{slot(&Stats::muxerVideoQueues, 0), 7}, {slot(&Stats::muxerAudioQueues, 0), 8}}},
        {"muxer queues, profile 32", [] { return new NotifyAudioVideoMuxerQueueSizeCmd(9, 10, 32); },
         {{slot(&Stats::muxerVideoQueues, 31), 9}, {slot(&Stats::muxerAudioQueues, 31), 10}}},
        {"muxer queues, profile far out", [] { return new NotifyAudioVideoMuxerQueueSizeCmd(11, 12, 1 << 30); },
         {{slot(&Stats::muxerVideoQueues, 31), 11}, {slot(&Stats::muxerAudioQueues, 31), 12}}},
        {"internal queues, profile 31", [] { return new NotifyAudioVideoMuxerInternalQueueSizeCmd(13, 14, 31); },
         {{slot(&Stats::internalVideoQueues, 31), 13}, {slot(&Stats::internalAudioQueues, 31), 14}}},
        {"internal queues, profile below 0", [] { return new NotifyAudioVideoMuxerInternalQueueSizeCmd(15, 16, -1); },
         {{slot(&Stats::internalVideoQueues, 0), 15}, {slot(&Stats::internalAudioQueues, 0), 16}}},
        {"video encoder queue", [] { return new NotifyVideoEncoderQueueSizeCmd(17); },
         {{get(&Stats::videoEncoderQueue), 17}}},
        {"audio encoder queue", [] { return new NotifyAudioEncoderQueueSizeCmd(18); },
         {{get(&Stats::audioEncoderQueue), 18}}},
        {"processor queue", [] { return new NotifyProcessorQueueSizeCmd(19); }, {{get(&Stats::processorQueue), 19}}},
        {"audio grabber queue", [] { return new NotifyAudioGrabberQueueSizeCmd(20); },
         {{get(&Stats::audioGrabberQueue), 20}}},
        {"video bitrate", [] { return new NotifyVideoBitrateCmd(2500); }, {{get(&Stats::videoBitrate), 2500}}},
        {"audio bitrate", [] { return new NotifyAudioBitrateCmd(128); }, {{get(&Stats::audioBitrate), 128}}},
        {"camera drops: the first four values", [] { return new NotifyCameraDropFramesCmd(21, 22, 23, 24, 25, 26.0); },
         {{get(&Stats::cameraDrops), 21},
          {get(&Stats::cameraDropLimit), 22},
          {get(&Stats::cameraQueue), 23},
          {get(&Stats::sourceDrops), 24}}},
        {"compositor drops", [] { return new NotifyEffectFrameDropCmd(27, 28); },
         {{get(&Stats::compositorCameraDrops), 27}, {get(&Stats::compositorDesktopDrops), 28}}},
        {"compositor queues", [] { return new NotifyEffectQueueSizeCmd(29, 30); },
         {{get(&Stats::compositorCameraQueue), 29}, {get(&Stats::compositorDesktopQueue), 30}}},
        {"network drops, time truncated", [] { return new NotifyMuxerInternetDropCmd(31, 32, 33.9); },
         {{get(&Stats::networkDropsVideo), 31}, {get(&Stats::networkDropsAudio), 32}, {get(&Stats::networkDropTime), 33}}},
        {"network drop time toward zero", [] { return new NotifyMuxerInternetDropCmd(0, 0, -4.7); },
         {{get(&Stats::networkDropTime), -4}}},
        {"network drop time NaN", [nan] { return new NotifyMuxerInternetDropCmd(0, 0, nan); },
         {{get(&Stats::networkDropTime), 0}}},
        {"network drop time too long", [] { return new NotifyMuxerInternetDropCmd(0, 0, 1e13); },
         {{get(&Stats::networkDropTime), std::numeric_limits<int32_t>::max()}}},
        {"memory in range, truncated", [] { return new NotifyMemoryInfoCmd(1536.9, 2048.0, 4096.5); },
         {{getU(&Stats::memoryAllocated), 1536}, {getU(&Stats::memoryUsageFirst), 2048}, {getU(&Stats::memoryUsageSecond), 4096}}},
        {"memory clamped", [nan] { return new NotifyMemoryInfoCmd(-5.0, 5e12, nan); },
         {{getU(&Stats::memoryAllocated), 0}, {getU(&Stats::memoryUsageFirst), 4294967295LL}, {getU(&Stats::memoryUsageSecond), 0}}},
        {"memory at the top", [] { return new NotifyMemoryInfoCmd(4294967295.0, 4294967296.0, 0.0); },
         {{getU(&Stats::memoryAllocated), 4294967295LL}, {getU(&Stats::memoryUsageFirst), 4294967295LL}}},
        {"control bar values", [] { return new ControlBarSetInfoCmd(29.97, 1800); },
         {{get(&Stats::frameRate), 29}, {get(&Stats::bandwidth), 1800}}},
        {"control bar: no change", [] { return new ControlBarSetInfoCmd(-1.0, -1, 0, 1, 2, 3); },
         {{get(&Stats::frameRate), 29}, {get(&Stats::bandwidth), 1800}}},
        {"control bar: zero", [] { return new ControlBarSetInfoCmd(0.0, 0); },
         {{get(&Stats::frameRate), 29}, {get(&Stats::bandwidth), 1800}}},
        {"control bar: NaN rate", [nan] { return new ControlBarSetInfoCmd(nan, 900); },
         {{get(&Stats::frameRate), 29}, {get(&Stats::bandwidth), 900}}},
        {"control bar: huge rate", [] { return new ControlBarSetInfoCmd(1e300, -1); },
         {{get(&Stats::frameRate), std::numeric_limits<int32_t>::max()}, {get(&Stats::bandwidth), 900}}},
        {"output info", [] { return new OutPutInfoCmd(29970, 1234, 100, 5678); },
         {{get(&Stats::broadcastFps1000), 29970}, {get(&Stats::frameCount), 1234}, {get(&Stats::time), 5678}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SendAndDelete(c.make());
        for (const auto &[field, value] : c.expected)
            EXPECT_EQ(value, field(stats()));
    }
}

// The output size's unit at and around its two thresholds, and a negative
// size, in the record, the window and the log.
TEST_F(MainDialogStatisticsTest, OutputSizeUnits)
{
    dialog->initialize();
    window()->show();
    struct Case
    {
        const char *name;
        int64_t bytes;
        int unit;
        int size;
        const char *shown;
        const char *logged;
    };
    const Case cases[] = {
        {"nothing", 0, 0, 0, "0", "0B"},
        {"20480 bytes", 20480, 0, 20480, "20480", "20480B"},
        {"one more", 20481, 1, 20, "20KB", "20KB"},
        {"20 MB exactly", 20971520, 1, 20480, "20480KB", "20480KB"},
        {"one byte more", 20971521, 2, 20, "20MB", "20MB"},
        {"large", 5LL * 1024 * 1048576, 2, 5120, "5120MB", "5120MB"},
        {"negative", -1, 0, -1, "-1", "-1B"},
        {"negative, low 32 bits", -(1LL << 32) - 5, 0, -5, "-5", "-5B"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Send(OutPutInfoCmd(30000, 1, c.bytes, 0));
        EXPECT_EQ(c.unit, Stats::Get(stats().sizeUnit));
        EXPECT_EQ(c.size, Stats::Get(stats().dataSize));
        EXPECT_EQ(QString::fromLatin1(c.shown), Value("Size:"));
        TestLogCapture log;
        Send(WriteStatsToLogCmd());
        const QStringList block = Block(log);
        ASSERT_EQ(8, block.size());
        EXPECT_EQ(QStringLiteral("  Time:  0; FpsB:  30.0000; Frame: 1; DataSize: %1").arg(QLatin1String(c.logged)),
                  block[5]);
    }
}

// Refreshes closer together than 50 ms count once; one after the interval
// refreshes again; a hidden window is not written, while the total still
// goes out.
TEST_F(MainDialogStatisticsTest, RefreshIsThrottledAndSkipsAHiddenWindow)
{
    dialog->initialize();
    window()->show();
    Send(ControlBarSetInfoCmd(30.0, 1000));
    EXPECT_EQ(QStringLiteral("30"), Value("Fps:"));
    const double first = Stats::Get(stats().lastWindowUpdate);

    // Straight after: not refreshed.
    root->execCommand(std::make_unique<ControlBarSetInfoCmd>(31.0, 1001).get());
    EXPECT_EQ(31, Stats::Get(stats().frameRate)) << "the record is written all the same";
    EXPECT_EQ(QStringLiteral("30"), Value("Fps:"));
    EXPECT_EQ(QStringLiteral("1000"), Value("Bdw:"));
    EXPECT_EQ(first, Stats::Get(stats().lastWindowUpdate));
    EXPECT_EQ(1u, recorder->fieldsOf<NotifyTotalQueueSizeCmd>().size());

    // After the interval: refreshed.
    QElapsedTimer waited;
    waited.start();
    while (GetSystemTimeMillisec() - first < 51 && waited.elapsed() < 1000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    root->execCommand(std::make_unique<NotifyEffectQueueSizeCmd>(2, 3).get());
    EXPECT_EQ(QStringLiteral("31"), Value("Fps:"));
    EXPECT_EQ(QStringLiteral("1001"), Value("Bdw:"));
    EXPECT_EQ(QStringLiteral("2"), Value("3DcamQ"));
    EXPECT_EQ(2u, recorder->fieldsOf<NotifyTotalQueueSizeCmd>().size());

    // Hidden: the labels stay, the total is still sent.
    Exec(DisplayDebugStatsCmd(false));
    EXPECT_FALSE(window()->isVisible());
    Send(ControlBarSetInfoCmd(40.0, -1));
    EXPECT_EQ(QStringLiteral("31"), Value("Fps:"));
    EXPECT_EQ(3u, recorder->fieldsOf<NotifyTotalQueueSizeCmd>().size());
    Exec(DisplayDebugStatsCmd(true));
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(QStringLiteral("31"), Value("Fps:")) << "showing alone refreshes nothing";
}

// The totals over the queues, the total sent, and the background progress:
// none while live, climbing toward 100 as the queues drain after the
// sources stopped.
TEST_F(MainDialogStatisticsTest, TotalsAndBackgroundProgress)
{
    dialog->initialize();
    window()->show();
    root->execCommand(std::make_unique<NotifyVideoEncoderQueueSizeCmd>(3).get());
    root->execCommand(std::make_unique<NotifyAudioEncoderQueueSizeCmd>(4).get());
    root->execCommand(std::make_unique<NotifyProcessorQueueSizeCmd>(5).get());
    root->execCommand(std::make_unique<NotifyAudioVideoMuxerQueueSizeCmd>(10, 20, 1).get());
    root->execCommand(std::make_unique<NotifyAudioVideoMuxerQueueSizeCmd>(1, 2, 2).get());
    Stats::Put(stats().stopReferenceTotal, -1.0); // live
    Send(NotifyAudioVideoMuxerInternalQueueSizeCmd(100, 200, 1));
    EXPECT_EQ(11, Stats::Get(stats().muxerVideoTotal));
    EXPECT_EQ(22, Stats::Get(stats().muxerAudioTotal));
    EXPECT_EQ(100, Stats::Get(stats().internalVideoTotal));
    EXPECT_EQ(200, Stats::Get(stats().internalAudioTotal));
    EXPECT_EQ(345, Stats::Get(stats().totalQueueSize));
    EXPECT_EQ((std::vector<Fields>{{345}}), recorder->fieldsOf<NotifyTotalQueueSizeCmd>());
    EXPECT_EQ(QStringLiteral("111"), Value("SyncVQ:"));
    EXPECT_EQ(QStringLiteral("222"), Value("SyncAQ:"));
    EXPECT_EQ(QStringLiteral("QSizeAll: 345"), Caption("QSizeAll:"));
    EXPECT_TRUE(recorder->fieldsOf<ShowBackGroundProgressCmd>().empty()) << "none while live";
    EXPECT_FALSE(waiting()->backgroundLabel->isVisible());

    // A stop as the root runs it: the step count restarts at 12, and the
    // nodes report their steps while the queues drain.
    waiting()->show();
    Exec(SetProgressMaxCmd(12));
    Exec(ShowProgressCmd(0, QStringLiteral("Stopping.....")));
    for (const char *text : {"Stopping Camera", "Stopping Desktop Grabbing", "Stopping Audio Capturing",
                             "Stopping 3D Effect", "Stopping H264VSofts Encoder", "Closing MP4 Muxer"})
        Exec(ShowStoppingProgressCmd(QString::fromLatin1(text)));
    // The sources stopped with 690 queued; the queues drain.
    Stats::Put(stats().stopReferenceTotal, 690.0);
    struct Step
    {
        int internalVideo, internalAudio;
        long long percentTimes100;
        const char *text;
    };
    const Step steps[] = {
        {100, 200, 5000, "Processing 50.00%"},
        {0, 200, 6449, "Processing 64.49%"},
        {0, 0, 9348, "Processing 93.48%"},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.text);
        recorder->clear();
        Send(NotifyAudioVideoMuxerInternalQueueSizeCmd(s.internalVideo, s.internalAudio, 1));
        const std::vector<Fields> sent = recorder->fieldsOf<ShowBackGroundProgressCmd>();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(s.percentTimes100, sent[0][0]);
        EXPECT_TRUE(waiting()->backgroundLabel->isVisible());
        EXPECT_EQ(QString::fromLatin1(s.text), waiting()->backgroundLabel->text());
    }
    // The window says what it stops, with the bar at five of twelve steps
    // done, and the processing line below the step line.
    EXPECT_EQ(QStringLiteral("Closing MP4 Muxer"), waiting()->stepLabel->text());
    EXPECT_EQ(5 * 100 / 12, waiting()->progressBar->value);
    // A stop of three qualities: each one's file writer and connection
    // close, which makes the twelve steps. The picture is taken where the
    // queues have drained as far as the steps have come, so the bar and the
    // processing line tell the same.
    for (const char *level : {"HD", "Medium", "Mobile"}) {
        Exec(ShowStoppingProgressCmd(QStringLiteral("Closing file writer [%1]").arg(QLatin1String(level))));
        Exec(ShowStoppingProgressCmd(QStringLiteral("Disconnection [%1]").arg(QLatin1String(level))));
    }
    EXPECT_EQ(11 * 100 / 12, waiting()->progressBar->value);
    Send(NotifyAudioVideoMuxerInternalQueueSizeCmd(13, 0, 1));
    EXPECT_EQ(QStringLiteral("Processing 91.59%"), waiting()->backgroundLabel->text());
    const QImage stopping = Shot(waiting(), QStringLiteral("waiting-window-stopping"));
    {
        // Text rows (light pixels) under the bar: two separate lines.
        const QRect below(48, 104, 301, 60);
        std::vector<int> lit;
        for (int y = below.top(); y <= below.bottom(); ++y) {
            int n = 0;
            for (int x = below.left(); x <= below.right(); ++x)
                n += qGray(stopping.pixel(x, y)) > 0xA0 ? 1 : 0;
            lit.push_back(n);
        }
        int lines = 0;
        for (size_t i = 0; i < lit.size(); ++i)
            lines += lit[i] > 0 && (i == 0 || lit[i - 1] == 0) ? 1 : 0;
        EXPECT_EQ(2, lines) << "the step and the processing line, apart";
    }
    for (auto *q : {&stats().videoEncoderQueue, &stats().audioEncoderQueue, &stats().processorQueue})
        Stats::Put(*q, 0);
    for (int profile : {1, 2})
        root->execCommand(std::make_unique<NotifyAudioVideoMuxerQueueSizeCmd>(0, 0, profile).get());
    Send(NotifyAudioVideoMuxerInternalQueueSizeCmd(0, 0, 1));
    EXPECT_EQ(QStringLiteral("Processing 100.00%"), waiting()->backgroundLabel->text());

    // More queued than at the reference: 0, not below.
    Stats::Put(stats().videoEncoderQueue, 2000);
    Send(NotifyAudioVideoMuxerInternalQueueSizeCmd(0, 0, 1));
    EXPECT_EQ(QStringLiteral("Processing 0.00%"), waiting()->backgroundLabel->text());

    // The end of the stop hides the label.
    Exec(ShowBackGroundProgressCmd(-1.0));
    EXPECT_FALSE(waiting()->backgroundLabel->isVisible());
}

// The log block: eight lines in order, zeros and the byte unit before any
// measurement; values after; ResetStats zeroes what it must and keeps the
// rest.
TEST_F(MainDialogStatisticsTest, LogBlockBeforeAndAfterMeasurementsAndReset)
{
    const QStringList zeros = {
        QStringLiteral("  Fps: 0; Bdw: 0"),
        QStringLiteral("  CamDrop: 0; CamDropLimit: 0; CamQsize: 0; SourceDrop: 0 "),
        QStringLiteral("  3dAsync: 0.00; 3dDropCam: 0; 3dDropDesk: 0; 3dCamQsize: 0; 3dDeskQsize: 0"),
        QStringLiteral("  VEncoderQsize: 0; AEncoderQsize: 0; ProcessorQsize: 0"),
        QStringLiteral("  VsyncQsize: 0; AsyncQsize: 0; VsyncIntQsize: 0; AsyncIntQsize: 0; AudioQsize: 0"),
        QStringLiteral("  Time:  0; FpsB:  0.0000; Frame: 0; DataSize: 0B"),
        QStringLiteral("  NetworkDrop: video 0; audio 0; time 0 ms"),
        QStringLiteral("  Memory: Alloc 0.00; Usage 0.00/0.00"),
    };
    {
        TestLogCapture log;
        Exec(WriteStatsToLogCmd());
        EXPECT_EQ(zeros, Block(log));
    }

    dialog->initialize();
    SendAll({
             new ControlBarSetInfoCmd(25.0, 1200), new NotifyCameraDropFramesCmd(1, 2, 3, 4),
             new NotifyEffectFrameDropCmd(5, 6), new NotifyEffectQueueSizeCmd(7, 8),
             new NotifyVideoEncoderQueueSizeCmd(9), new NotifyAudioEncoderQueueSizeCmd(10),
             new NotifyProcessorQueueSizeCmd(11), new NotifyAudioVideoMuxerQueueSizeCmd(12, 13, 0),
             new NotifyAudioGrabberQueueSizeCmd(14), new NotifyMuxerInternetDropCmd(15, 16, 17.5),
             new NotifyMemoryInfoCmd(1536, 2048, 4096), new OutPutInfoCmd(29970, 18, 30000, 19),
             new NotifyAudioVideoMuxerInternalQueueSizeCmd(20, 21, 3)});
    const QStringList filled = {
        QStringLiteral("  Fps: 25; Bdw: 1200"),
        QStringLiteral("  CamDrop: 1; CamDropLimit: 2; CamQsize: 3; SourceDrop: 4 "),
        QStringLiteral("  3dAsync: 0.00; 3dDropCam: 5; 3dDropDesk: 6; 3dCamQsize: 7; 3dDeskQsize: 8"),
        QStringLiteral("  VEncoderQsize: 9; AEncoderQsize: 10; ProcessorQsize: 11"),
        QStringLiteral("  VsyncQsize: 12; AsyncQsize: 13; VsyncIntQsize: 20; AsyncIntQsize: 21; AudioQsize: 14"),
        QStringLiteral("  Time:  19; FpsB:  29.9700; Frame: 18; DataSize: 29KB"),
        QStringLiteral("  NetworkDrop: video 15; audio 16; time 17 ms"),
        QStringLiteral("  Memory: Alloc 1.50; Usage 2.00/4.00"),
    };
    {
        TestLogCapture log;
        Exec(WriteStatsToLogCmd());
        EXPECT_EQ(filled, Block(log));
    }

    // The log writer recomputes nothing: a slot changed since the last
    // refresh does not show until the next.
    root->execCommand(std::make_unique<NotifyAudioVideoMuxerQueueSizeCmd>(99, 99, 0).get());
    {
        TestLogCapture log;
        Exec(WriteStatsToLogCmd());
        EXPECT_EQ(filled[4], Block(log).value(4));
    }

    dialog->ResetStats();
    for (auto *queues : {stats().muxerVideoQueues, stats().muxerAudioQueues, stats().internalVideoQueues,
                        stats().internalAudioQueues})
        for (int i = 0; i < Stats::kSlots; ++i)
            EXPECT_EQ(0, Stats::Get(queues[i])) << i;
    QStringList kept = zeros;
    kept[5] = QStringLiteral("  Time:  19; FpsB:  29.9700; Frame: 18; DataSize: 0B");
    kept[7] = filled[7];
    {
        TestLogCapture log;
        Exec(WriteStatsToLogCmd());
        EXPECT_EQ(kept, Block(log));
    }
}

// The filled debug window: each label with its value in its format.
TEST_F(MainDialogStatisticsTest, DebugWindowShowsTheRecord)
{
    dialog->initialize();
    Exec(DisplayDebugStatsCmd(true));
    ASSERT_TRUE(window()->isVisible());
    SendAll({
             new ControlBarSetInfoCmd(30.0, 2500), new NotifyCameraDropFramesCmd(1, 2, 3, 4),
             new NotifyEffectFrameDropCmd(5, 6), new NotifyEffectQueueSizeCmd(7, 8),
             new NotifyVideoEncoderQueueSizeCmd(9), new NotifyAudioEncoderQueueSizeCmd(10),
             new NotifyProcessorQueueSizeCmd(11), new NotifyAudioVideoMuxerQueueSizeCmd(12, 13, 4),
             new NotifyAudioGrabberQueueSizeCmd(14), new NotifyMuxerInternetDropCmd(15, 16, 17.9),
             new NotifyVideoBitrateCmd(2400), new NotifyAudioBitrateCmd(128),
             new NotifyMemoryInfoCmd(1536, 300000, 8388608), new OutPutInfoCmd(29970, 18, 5000000, 19),
             new NotifyAudioVideoMuxerInternalQueueSizeCmd(20, 21, 4)});
    const struct
    {
        const char *caption;
        const char *value;
    } values[] = {
        {"Fps:", "30"},      {"Bdw:", "2500"},     {"CamD:", "1"},       {"CamDl:", "2"},    {"CamQ", "3"},
        {"VEncQ:", "9"},     {"AEncQ:", "10"},     {"SyncVQ:", "32"},    {"SyncAQ:", "34"},  {"AudioQ:", "14"},
        {"Time:", "19"},     {"FpsB:", "29.9700"}, {"Frame:", "18"},     {"Size:", "4882KB"}, {"ProcQ:", "11"},
        {"3Dasc", "0.00"},   {"3DcamQ", "7"},      {"3DdeskQ", "8"},     {"3DcamD", "5"},    {"3DdeskD", "6"},
        {"Vbitr:", "2400"},  {"Abitr:", "128"},    {"NtVd:", "15"},      {"NtAd:", "16"},    {"NtTd:", "17"},
    };
    for (const auto &v : values) {
        SCOPED_TRACE(v.caption);
        EXPECT_EQ(QString::fromLatin1(v.value), Value(v.caption));
    }
    EXPECT_EQ(QStringLiteral("SourceD: 4"), Caption("SourceD:"));
    EXPECT_EQ(QStringLiteral("QSizeAll: %1").arg(9 + 10 + 11 + 12 + 13 + 20 + 21), Caption("QSizeAll:"));
    EXPECT_EQ(QStringLiteral("Mem-alloc: 1.5M"), Caption("Mem-alloc:"));
    EXPECT_EQ(QStringLiteral("Mem-usage: 293.0M/8192.0M"), Caption("Mem-usage:"));
    Shot(window(), QStringLiteral("debug-stats-filled"));

    Exec(DisplayDebugStatsCmd(false));
    EXPECT_FALSE(window()->isVisible());
}

// Steps counted against the maximum; a maximum below 1 taken as 1; a step
// past the maximum shows 100; a given percent is shown as it is.
TEST_F(MainDialogStatisticsTest, ProgressStepsAgainstTheMaximum)
{
    ProgressBar *bar = waiting()->progressBar;
    Label *step = waiting()->stepLabel;
    struct Case
    {
        const char *name;
        int max;
        std::vector<int> percents; // of successive steps
    };
    const Case cases[] = {
        {"four steps, then past them", 4, {0, 25, 50, 75, 100, 100}},
        {"three steps", 3, {0, 33, 66, 100}},
        {"zero as one", 0, {0, 100, 100}},
        {"negative as one", -7, {0, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bar->value = 55;
        Exec(SetProgressMaxCmd(c.max));
        EXPECT_EQ(std::max(1, c.max), Inside(dialog).m_progressMax);
        EXPECT_EQ(0, Inside(dialog).m_progressCount);
        EXPECT_EQ(0, bar->value);
        for (size_t i = 0; i < c.percents.size(); ++i) {
            const QString text = QStringLiteral("step %1").arg(i);
            // The three kinds of step share one count.
            switch (i % 3) {
            case 0: Exec(ShowInitializingProgressCmd(text)); break;
            case 1: Exec(ShowStartingProgressCmd(text)); break;
            default: Exec(ShowStoppingProgressCmd(text)); break;
            }
            EXPECT_EQ(c.percents[i], bar->value) << i;
            EXPECT_EQ(text, step->text());
        }
    }
    const QFont font = step->font();
    EXPECT_EQ(QStringLiteral("Arial"), font.family());
    EXPECT_EQ(10, font.pixelSize());
    EXPECT_EQ(QFont::DemiBold, font.weight());

    Exec(ShowProgressCmd(150, QStringLiteral("beyond")));
    EXPECT_EQ(150, bar->value) << "a given percent is not clamped";
    Exec(ShowProgressCmd(-5, QStringLiteral("below")));
    EXPECT_EQ(-5, bar->value);

    // The waiting window during a start, with its step and background texts.
    Exec(SetProgressMaxCmd(5));
    Exec(ShowStartingProgressCmd(QStringLiteral("Connecting to server")));
    Exec(ShowStartingProgressCmd(QStringLiteral("Starting video encoder")));
    Exec(ShowBackGroundProgressCmd(42.5));
    EXPECT_EQ(QStringLiteral("Processing 42.50%"), waiting()->backgroundLabel->text());
    EXPECT_TRUE(waiting()->backgroundLabel->isVisible());
    EXPECT_EQ(QFont::DemiBold, waiting()->backgroundLabel->font().weight());
    Exec(ShowBackGroundProgressCmd(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_TRUE(waiting()->backgroundLabel->isVisible()) << "NaN counts as not below zero";
    Exec(ShowBackGroundProgressCmd(-1.0));
    EXPECT_FALSE(waiting()->backgroundLabel->isVisible());
    // The picture of a start: its step and the bar; the processing line
    // belongs to a stop.
    Shot(waiting(), QStringLiteral("waiting-window-starting"));
}

// Ticks alternate the two tray images, "on" first from a fresh flag; the
// flag carries over to the next broadcast's timer; a deleted timer ticks
// no more.
TEST_F(MainDialogStatisticsTest, TrayBlinksAndTheFlagCarriesOver)
{
    dialog->initialize();
    const QImage on = TrayImage(kOn), off = TrayImage(kOff);
    ASSERT_FALSE(on.isNull());
    ASSERT_NE(on, off);
    MainDialogCommanderInside::trayBlink() = true; // as at program start

    const auto tick = [](MainDialogCommanderTimer *timer) {
        QTimerEvent event(timer->m_timerId);
        QCoreApplication::sendEvent(timer, &event);
    };
    auto first = std::make_unique<MainDialogCommanderTimer>(dialog);
    first->m_timerId = first->startTimer(1000);
    for (const QImage *expected : {&on, &off, &on}) {
        tick(first.get());
        EXPECT_EQ(*expected, ShownTray());
    }
    first.reset();

    // The next broadcast goes on where the last one stopped.
    auto second = std::make_unique<MainDialogCommanderTimer>(dialog);
    second->m_timerId = second->startTimer(1000);
    tick(second.get());
    EXPECT_EQ(off, ShownTray());
    EXPECT_TRUE(MainDialogCommanderInside::trayBlink());

    // The real timer ticks after a second; once deleted, it ticks no more.
    QElapsedTimer waited;
    waited.start();
    while (MainDialogCommanderInside::trayBlink() && waited.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(MainDialogCommanderInside::trayBlink()) << "ticked";
    EXPECT_GE(waited.elapsed(), 900);
    EXPECT_EQ(on, ShownTray());
    second.reset();
    waited.restart();
    while (waited.elapsed() < 1300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(MainDialogCommanderInside::trayBlink()) << "no tick after the timer went";
}

// Four pipeline threads send their reports while the main thread
// refreshes: the handlers allocate nothing, and the record ends with what
// each thread sent last. Run under ThreadSanitizer with
// scripts/sanitize.sh tsan MainDialogStatistics.
TEST_F(MainDialogStatisticsTest, PipelineThreadReportsAllocateNothing)
{
    dialog->initialize();
    window()->show();
    constexpr int kRounds = 2000;
    std::atomic<bool> go{false};
    std::atomic<long> allocations{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            NotifyAudioVideoMuxerQueueSizeCmd muxer(0, 0, t);
            NotifyVideoEncoderQueueSizeCmd video;
            NotifyAudioEncoderQueueSizeCmd audio;
            NotifyProcessorQueueSizeCmd processor;
            NotifyVideoBitrateCmd videoBitrate;
            NotifyAudioBitrateCmd audioBitrate;
            Command *const sent[] = {&muxer, &video, &audio, &processor, &videoBitrate, &audioBitrate};
            while (!go.load())
                std::this_thread::yield();
            g_allocations = 0;
            for (int i = 1; i <= kRounds; ++i) {
                muxer.m_videoQueueSize = i;
                muxer.m_audioQueueSize = 2 * i;
                video.m_queueSize = audio.m_queueSize = processor.m_queueSize = i;
                videoBitrate.m_kbps = audioBitrate.m_kbps = i;
                // Counted at the controller; then through the root, as the
                // thread wrappers and encoders send them, past every node.
                g_countAllocations = true;
                for (Command *c : sent)
                    dialog->execCommand(c);
                g_countAllocations = false;
                for (Command *c : sent)
                    root->execCommand(c);
            }
            allocations += g_allocations;
        });
    }
    go = true;
    TestLogCapture log; // the statistics blocks stay out of the test's output
    for (int i = 0; i < 200; ++i) {
        Send(ControlBarSetInfoCmd(30.0, i + 1));
        Send(WriteStatsToLogCmd());
    }
    for (std::thread &w : workers)
        w.join();
    EXPECT_EQ(0, allocations.load());
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(kRounds, Stats::Get(stats().muxerVideoQueues[t]));
        EXPECT_EQ(2 * kRounds, Stats::Get(stats().muxerAudioQueues[t]));
    }
    EXPECT_EQ(kRounds, Stats::Get(stats().videoEncoderQueue));
    EXPECT_EQ(kRounds, Stats::Get(stats().audioBitrate));
    Send(ControlBarSetInfoCmd(30.0, -1));
    EXPECT_EQ(QStringLiteral("%1").arg(4 * 3 * kRounds + 3 * kRounds), Caption("QSizeAll:").mid(10));
}

} // namespace
