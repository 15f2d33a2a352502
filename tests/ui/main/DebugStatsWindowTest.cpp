// The debug statistics window: its labels as built, and as its owner, the
// main window's controller, fills them from the statistics commands.

#include "ui/main/DebugStatsWindow.h"

#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/EffectsCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Label.h"
#include "ui/main/MainDialogCommander.h"
#include "support/MainDialogInside.h"
#include "ui/main/MainDialogStatistics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DebugStatsLabels.h"

namespace {

class DebugStatsWindowTest : public WindowFixture
{
protected:
    DebugStatsWindowTest() : WindowFixture("main") {}
};

TEST_F(DebugStatsWindowTest, BuiltHiddenWithEveryLabelInPlace)
{
    // Two sizes show that geometry, minimum and maximum follow the constructor arguments, while
    // every label keeps the same place at both.
    const QSize sizes[] = {{480, 100}, {640, 120}};
    for (const QSize &size : sizes) {
        SCOPED_TRACE(size.width());
        DebugStatsWindow w(size.width(), size.height());
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(nullptr, w.parentWidget());
        // The position is (32, 32) at either size. Equal minimum and maximum fix the size.
        EXPECT_EQ(QRect(QPoint(32, 32), size), w.geometry());
        EXPECT_EQ(size, w.minimumSize());
        EXPECT_EQ(size, w.maximumSize());
        EXPECT_EQ(QStringLiteral("Tolvane Quillon - DebugStatsWindow"), w.windowTitle());
        EXPECT_EQ(QStringLiteral("DebugStatsWindow"), w.windowIconText());

        // A title bar with a minimise button; no close or zoom button. (Qt
        // itself adds the system menu hint to a customised title bar.)
        const Qt::WindowFlags flags = w.windowFlags();
        EXPECT_TRUE(w.isWindow());
        for (Qt::WindowType hint : {Qt::CustomizeWindowHint, Qt::WindowTitleHint, Qt::WindowMinimizeButtonHint})
            EXPECT_TRUE(flags.testFlag(hint)) << hint;
        for (Qt::WindowType hint :
             {Qt::WindowCloseButtonHint, Qt::WindowMaximizeButtonHint, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint})
            EXPECT_FALSE(flags.testFlag(hint)) << hint;

        // 54 is 29 caption labels plus 25 value labels, since four rows carry the value in the
        // caption. Only direct children are counted.
        EXPECT_EQ(54, w.findChildren<Label *>(Qt::FindDirectChildrenOnly).size());
        for (const DebugStatsRow &row : kDebugStatsRows) {
            SCOPED_TRACE(row.caption);
            Label *caption = w.*(row.captionLabel);
            // An ASSERT failure returns from the whole test body, so the remaining rows and sizes
            // are skipped.
            ASSERT_NE(nullptr, caption);
            EXPECT_EQ(QString::fromLatin1(row.caption), caption->text());
            // Every label is 16 high, matching the 16-pixel row pitch.
            EXPECT_EQ(QRect(row.x, row.y, row.width, 16), caption->geometry());
            std::vector<Label *> labels{caption};
            if (row.valueLabel) {
                Label *value = w.*(row.valueLabel);
                ASSERT_NE(nullptr, value);
                // Value labels start as "0" before any figure arrives.
                EXPECT_EQ(QStringLiteral("0"), value->text());
                EXPECT_EQ(QRect(row.valueX, row.y, 128, 16), value->geometry());
                labels.push_back(value);
            }
            for (Label *label : labels) {
                EXPECT_EQ(Qt::AlignLeft | Qt::AlignTop, label->alignment());
                EXPECT_FALSE(label->wordWrap());
                EXPECT_EQ(QStringLiteral("Arial"), label->font().family());
                EXPECT_EQ(12, label->font().pixelSize());
                EXPECT_FALSE(label->font().bold());
                EXPECT_EQ(QColor(Qt::black), label->palette().color(QPalette::Active, QPalette::WindowText));
                EXPECT_EQ(QColor(Qt::black), label->palette().color(QPalette::Inactive, QPalette::WindowText));
                EXPECT_EQ(QColor(128, 128, 128), label->palette().color(QPalette::Disabled, QPalette::WindowText));
            }
        }
    }
}

// The owner's 480 x 100 cut the widest bottom caption at the right edge,
// and the bottom row at the bottom edge; the window keeps its size.
TEST_F(DebugStatsWindowTest, LabelsPastTheEdgesAreCut)
{
    DebugStatsWindow w(480, 100);
    // Long text does not widen the label. Its geometry stays 196 wide, so the text is cut.
    w.m_lblMemUsage->setText(QStringLiteral("Mem-usage: 812.3M/4096.0M"));
    w.show();
    EXPECT_EQ(QSize(480, 100), w.size());
    // visibleRegion is in label coordinates. At x 310 with width 196 the label ends at 506, so 480
    // - 310 = 170 shows. From y 88 with height 16 it ends at 104, so 12 shows.
    EXPECT_EQ(QRect(0, 0, 480 - 310, 100 - 88), w.m_lblMemUsage->visibleRegion().boundingRect());
    // At x 10 and width 128 this label fits across; only its bottom is cut.
    EXPECT_EQ(QRect(0, 0, 128, 100 - 88), w.m_lblSourceD->visibleRegion().boundingRect());
    // At x 430 with width 128 this label ends at 558, leaving 50 wide. At y 74 it ends at 90, so
    // its full height shows.
    EXPECT_EQ(QRect(0, 0, 480 - 430, 16), w.m_valNtTd->visibleRegion().boundingRect());
}

// The window as its owner makes and fills it.
class DebugStatsOwnerTest : public DebugStatsWindowTest
{
protected:
    // Calls the base SetUp first. After a fatal failure it returns, so no dialog is built on a
    // broken fixture.
    void SetUp() override
    {
        DebugStatsWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        // The root keeps the shared_ptr; dialog is only a plain view of it.
        auto node = std::make_shared<MainDialogCommander>(root, "MainDialogCommander");
        dialog = node.get();
        root->addCommandTarget(node);
        dialog->initialize();
        // Read after initialize, which is where the window must exist for the non-null check to
        // pass.
        window = Inside(dialog).m_debugStatsWindow;
        ASSERT_NE(nullptr, window);
    }

    // Through the root with the next refresh due, as a pipeline report that
    // arrives after the refresh interval.
    void Send(Command &&cmd)
    {
        // Reset before every command, not once, so each command in a loop finds the refresh due,
        // not just the first.
        MainDialogStats::Put(Inside(dialog).m_stats.lastWindowUpdate, -1e9);
        root->execCommand(&cmd);
    }

    // Dereferences without a check. It works only for captions with a value label; caption-only
    // rows such as "Mem-alloc:" are read through their member.
    QString Value(const char *caption) { return DebugStatsValue(window, caption)->text(); }

    MainDialogCommander *dialog = nullptr; // owned by the root
    DebugStatsWindow *window = nullptr;    // owned by dialog
};

TEST_F(DebugStatsOwnerTest, MadeHiddenAtTheOwnersSizeAndShownByTheCommand)
{
    EXPECT_FALSE(window->isVisible());
    // The owner builds it at 480 x 100, the size the cut test uses.
    EXPECT_EQ(QSize(480, 100), window->size());
    Exec(DisplayDebugStatsCmd(true));
    EXPECT_TRUE(window->isVisible());
    for (const DebugStatsRow &row : kDebugStatsRows) {
        SCOPED_TRACE(row.caption);
        EXPECT_EQ(QString::fromLatin1(row.caption), (window->*(row.captionLabel))->text()) << "showing writes nothing";
    }
    Shot(window, QStringLiteral("debug-stats-zero"));
    Exec(DisplayDebugStatsCmd(false));
    EXPECT_FALSE(window->isVisible());
}

// The figures in the formats the window shows them in: the first refresh
// writes the asynchrony that nothing feeds; rates in thousandths with a
// fraction; memory captions from KiB.
TEST_F(DebugStatsOwnerTest, FiguresReadOnTheLabels)
{
    Exec(DisplayDebugStatsCmd(true));
    // A zero queue report is enough to trigger the first refresh. Before any memory report, the
    // memory caption reads "0.0M/0.0M".
    Send(NotifyEffectQueueSizeCmd(0, 0));
    EXPECT_EQ(QStringLiteral("0.00"), Value("3Dasc"));
    EXPECT_EQ(QStringLiteral("0.0000"), Value("FpsB:"));
    EXPECT_EQ(QStringLiteral("Mem-usage: 0.0M/0.0M"), window->m_lblMemUsage->text());

    struct Case
    {
        const char *name;
        // Rate in thousandths: 29970 shows as "29.9700".
        int fps1000;
        double allocatedKiB, usedKiB, limitKiB;
        const char *fps;
        const char *allocated;
        const char *usage;
    };
    // KiB / 1024 at one decimal. 1536 gives 1.5M and 50 (0.049) gives 0.0M. 1023 (0.999) gives
    // 1.0M and 2047.9 gives 2.0M. 1048576.9 gives 1024.0M and 4194304 gives 4096.0M.
    const Case cases[] = {
        {"NTSC rate, 812.3 MiB in use", 29970, 1536, 812.3 * 1024, 4194304, "29.9700", "Mem-alloc: 1.5M",
         "Mem-usage: 812.3M/4096.0M"},
        {"a whole rate, KiB below one tenth of a MiB", 25000, 50, 1023, 4194304, "25.0000", "Mem-alloc: 0.0M",
         "Mem-usage: 1.0M/4096.0M"},
        {"thousandths kept, a fraction of a KiB cut", 59940, 2047.9, 1048576.9, 4194304, "59.9400", "Mem-alloc: 2.0M",
         "Mem-usage: 1024.0M/4096.0M"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Memory figures go first, straight to the root, so the refresh triggered by the following
        // Send shows them. The temporary lives until the end of the statement.
        root->execCommand(std::make_unique<NotifyMemoryInfoCmd>(c.allocatedKiB, c.usedKiB, c.limitKiB).get());
        Send(OutPutInfoCmd(c.fps1000, 1, 0, 0));
        EXPECT_EQ(QString::fromLatin1(c.fps), Value("FpsB:"));
        EXPECT_EQ(QString::fromLatin1(c.allocated), window->m_lblMemAlloc->text());
        EXPECT_EQ(QString::fromLatin1(c.usage), window->m_lblMemUsage->text());
    }
}

// A typical minute live, for the screenshot: every kind of figure set.
TEST_F(DebugStatsOwnerTest, TypicalFiguresScreenshot)
{
    Exec(DisplayDebugStatsCmd(true));
    // Each command is handed to a unique_ptr at the top of its turn, so it is deleted after Send
    // moves from it.
    for (Command *cmd : std::initializer_list<Command *>{
             new ControlBarSetInfoCmd(29.97, 2500), new NotifyCameraDropFramesCmd(3, 1, 2, 0),
             new NotifyVideoEncoderQueueSizeCmd(2), new NotifyAudioEncoderQueueSizeCmd(1),
             new NotifyProcessorQueueSizeCmd(1), new NotifyAudioVideoMuxerQueueSizeCmd(4, 6, 0),
             new NotifyAudioGrabberQueueSizeCmd(2), new NotifyVideoBitrateCmd(2372), new NotifyAudioBitrateCmd(128),
             new NotifyMuxerInternetDropCmd(0, 0, 0), new NotifyEffectFrameDropCmd(1, 0),
             new NotifyMemoryInfoCmd(18432, 812.3 * 1024, 4194304), new OutPutInfoCmd(29970, 1798, 18874368, 60012),
             new NotifyAudioVideoMuxerInternalQueueSizeCmd(1, 2, 0)}) {
        std::unique_ptr<Command> owned(cmd);
        Send(std::move(*owned));
    }
    // The Size figure is the byte count over 1024: 18874368 / 1024 = 18432.
    EXPECT_EQ(QStringLiteral("18432KB"), Value("Size:"));
    EXPECT_EQ(QStringLiteral("QSizeAll: 17"), window->m_lblQSizeAll->text());
    // 18432 KiB / 1024 = 18.0M.
    EXPECT_EQ(QStringLiteral("Mem-alloc: 18.0M"), window->m_lblMemAlloc->text());
    Shot(window, QStringLiteral("debug-stats-typical"));
}

} // namespace
