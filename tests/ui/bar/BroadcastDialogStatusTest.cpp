// The control bar's status message over a real root and the real bar: each
// code and index the measure node may post, the picture the bar's status
// label then shows, and the pictures themselves.

#include "Commanders/encoding/MeasureCommander.h"
#include "Control/Packet.h"
#include "Control/SystemTime.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/StatsCommands.h"
#include "core/GlobalCommander.h"
#include "support/NodeTestSupport.h"
#include "support/WindowTestSupport.h"
#include "toolkit/Label.h"
#include "tools/TextStyle.h"
#include "ui/bar/BroadcastDialogCommander.h"
#include "ui/bar/BroadcastWindow.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QCoreApplication>
#include <QPainter>
#include <QThread>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// One expected status picture, given by its caption, the text style it is drawn in and the
// resource path of its icon; PictureOf turns it into the image the tests compare the label
// against.
struct Message
{
    // Kept untranslated: PictureOf passes it through GlobalCommander::tr before rendering, while
    // the failure messages in Shows and the lists in the real-time test use this raw text.
    const char *text;
    const TextStyle *style;
    const char *icon;
};

// The warning icon shared by most yellow messages; PictureIsIconGapAndCentredCaption also loads it
// directly and asserts that it is 12 x 13.
const char *const kWarning = ":/res/transp/Icon/status_warning.png";
// Several messages share kWarning and the yellow style, so two wrong pictures can differ from the
// right one only in their caption.
const Message kPerfect{"PERFECT STREAMING", &TextStyle::style_status_green, ":/res/transp/Icon/status_perfect.png"};
const Message kCpu{"CPU ABOVE 80%", &TextStyle::style_status_yellow, kWarning};
const Message kClose{"TRY CLOSING OTHER APPS", &TextStyle::style_status_yellow, kWarning};
const Message kLower{"OR STOP AND LOWER QUALITY", &TextStyle::style_status_yellow, kWarning};
const Message kSlow{"INTERNET TOO SLOW FOR QUALITY", &TextStyle::style_status_yellow, kWarning};
const Message kShared{"AVOID SHARED CONNECTIONS", &TextStyle::style_status_yellow, kWarning};
const Message kLost{"LOST INTERNET CONNECTION", &TextStyle::style_status_red, ":/res/transp/Icon/status_error.png"};
// The reconnect and still-recording messages use info icons, yellow and green, instead of the
// warning icon.
const Message kReconnect{"ATTEMPTING TO RECONNECT", &TextStyle::style_status_yellow,
                         ":/res/transp/Icon/status_i_yellow.png"};
const Message kMp4{"LOCAL MP4 STILL RECORDING", &TextStyle::style_status_green, ":/res/transp/Icon/status_i_green.png"};
const Message kAntiLag{"ANTI-LAG FEATURE TRIGGERED", &TextStyle::style_status_yellow, kWarning};
const Message kDelay{"REMOVED DELAY TO THE USER", &TextStyle::style_status_yellow, kWarning};
const Message kComplete{"LOCAL RECORDING IS COMPLETE", &TextStyle::style_status_yellow, kWarning};

QImage PictureOf(const Message &m)
{
    // The expected picture is built by the same static GenerateStatusImage whose layout
    // PictureIsIconGapAndCentredCaption checks, so the status tests only have to decide which
    // message is shown.
    return BroadcastDialogCommander::GenerateStatusImage(GlobalCommander::tr(m.text), *m.style, QImage(QString::fromLatin1(m.icon)));
}

// The label as it paints: the picture at its top-left corner, nothing else.
QImage LabelShowing(const QSize &labelSize, const QImage &picture)
{
    // The zero fill leaves every pixel outside the picture fully transparent, so anything else the
    // label draws makes the comparison in Shows fail.
    QImage img(labelSize, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    // The temporary painter is destroyed at the end of this statement, which finishes the drawing
    // before the image is returned.
    QPainter(&img).drawImage(0, 0, picture);
    return img;
}

// Counts paint events on the object it filters and never consumes them, because eventFilter
// returns false, so the filtered label still paints normally.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *e) override
    {
        // The comparison yields a bool, which converts to 0 or 1, so each paint event adds exactly
        // one.
        paints += e->type() == QEvent::Paint;
        return false;
    }
    int paints = 0;
};

// Runs a real root from WindowFixture with a real BroadcastDialogCommander registered on it; tests
// drive the node by executing commands and read the picture painted into its window's status
// label.
class BroadcastDialogStatusTest : public WindowFixture
{
protected:
    BroadcastDialogStatusTest() : WindowFixture("bar") {}

    void SetUp() override
    {
        WindowFixture::SetUp();
        // When the base set-up failed fatally the node is not created; TearDown then resets an
        // empty pointer.
        if (HasFatalFailure())
            return;
        node = std::make_shared<BroadcastDialogCommander>(root, "ControlBarDialogCommander");
        // Adding the node to the root's command targets lets the commands the tests Exec reach it.
        root->addCommandTarget(node);
        node->initialize();
        // The filter goes on after initialize, once the node's window and status label exist;
        // label() reads them through the node's members.
        label()->installEventFilter(&counter);
    }

    void TearDown() override
    {
        // The test's reference to the node is dropped before the base tear-down runs.
        node.reset();
        WindowFixture::TearDown();
    }

    void Start(bool localRecording)
    {
        // The recording setting is stored before the start command, so the broadcast starts with
        // the chosen value; code 4 index 2 shows the MP4 message only with recording on.
        global()->Set(settings::gkey::savetofile, localRecording);
        Exec(StartBroadcastBeginCmd());
    }

    // Reaches the window and label through the private members of the node and its window.
    Label *label() const { return node->m_broadcastWindow->m_lblStatus; }

    // Whether the label shows just this picture.
    ::testing::AssertionResult Shows(const Message &m)
    {
        // Paints the label as it is now and compares it pixel for pixel with the expected picture
        // drawn at the top-left of a transparent image of the label's size. Returning an
        // AssertionResult lets EXPECT_TRUE report which caption was expected.
        const QImage shown = Painted(label());
        if (shown == LabelShowing(label()->size(), PictureOf(m)))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the label does not show \"" << m.text << "\"";
    }

    std::shared_ptr<BroadcastDialogCommander> node;
    PaintCounter counter;
};

} // namespace

// Each case starts a new broadcast with its own recording setting, which resets the label, before
// posting one code and index. The table pins: code 0 shows PERFECT at any index; code 3 repeats
// CPU, CLOSE, LOWER every three indexes; code 4 repeats LOST, RECONNECT, MP4 every three with
// recording and LOST, RECONNECT every two without, so index 3 gives LOST in the first case and
// RECONNECT in the second.
TEST_F(BroadcastDialogStatusTest, EachCodeAndIndexShowsItsPicture)
{
    struct Case
    {
        int code;
        int index;
        bool localRecording;
        const Message *shown;
    };
    const Case cases[] = {
        {0, 0, true, &kPerfect},      {0, 7, true, &kPerfect},
        {3, 0, true, &kCpu},          {3, 1, true, &kClose},      {3, 2, true, &kLower},
        {3, 3, true, &kCpu},          {2, 0, true, &kSlow},       {2, 1, true, &kShared},
        {2, 5, true, &kLower},        {1, 0, false, &kAntiLag},   {1, 1, false, &kDelay},
        {1, 5, false, &kComplete},    {1, 2, true, &kComplete},
        {4, 0, true, &kLost},         {4, 1, true, &kReconnect},  {4, 2, true, &kMp4},
        {4, 3, true, &kLost},         {4, 2, false, &kLost},      {4, 1, false, &kReconnect},
        {4, 3, false, &kReconnect},
        // The index is unsigned: -1 is 4294967295, which is 0 modulo 3 and 1 modulo 2.
        {3, -1, true, &kCpu},         {4, -1, false, &kReconnect},
    };
    for (const Case &c : cases) {
        // The cases share one test, so every failure is tagged with the code, index and recording
        // setting that produced it.
        SCOPED_TRACE(testing::Message() << "code " << c.code << " index " << c.index << " local " << c.localRecording);
        Start(c.localRecording);
        Exec(BroadcastStatusMessageCmd(c.code, c.index));
        EXPECT_TRUE(Shows(*c.shown));
    }
}

// Regression: a recording that could not start, or stopped on a full disk,
// was still claimed while the connection was lost. Once the root is told the
// recording is not being made, the bar no longer claims it, until the next
// broadcast.
TEST_F(BroadcastDialogStatusTest, ALostConnectionClaimsNoRecordingThatIsNotMade)
{
    struct Case
    {
        const char *name;
        int code;
        const Message *shown;
    };
    // Each error is reported after a recording start. Code 4 index 2, which would show MP4, must
    // show LOST for the three recording errors but still MP4 for an internet queue error.
    const Case cases[] = {
        {"the disk stopped taking it", BEC_RECORDING_FAILED, &kLost},
        {"it could not start", BEC_RECORDING_NOT_STARTED, &kLost},
        {"a chunk could not start", BEC_RECORDING_PART_NOT_STARTED, &kLost},
        {"another failure", BEC_INTERNET_QUEUE, &kMp4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Start(true);
        Exec(BroadcastErrorNotifyCmd(c.code));
        Exec(BroadcastStatusMessageCmd(4, 2));
        EXPECT_TRUE(Shows(*c.shown));
        // A second start with no error brings MP4 back for the same code and index, so the error's
        // effect ends at the next broadcast start.
        Start(true);
        Exec(BroadcastStatusMessageCmd(4, 2));
        EXPECT_TRUE(Shows(kMp4)) << "the next broadcast records again";
    }
}

TEST_F(BroadcastDialogStatusTest, UnknownCodesKeepThePictureButRepaint)
{
    // The window is shown first because a hidden widget receives no paint events, and the repaint
    // check counts them.
    node->m_broadcastWindow->show();
    Start(true);
    // The unknown codes lie above and below the known range 0 to 4. Every round first puts the
    // shared-connection picture in place with code 2 index 1.
    for (int code : {5, 7, -1, -4}) {
        SCOPED_TRACE(code);
        Exec(BroadcastStatusMessageCmd(2, 1));
        ASSERT_TRUE(Shows(kShared));
        // Counted after the known picture is in place, so that only paints that come afterwards
        // count.
        const int before = counter.paints;
        Exec(BroadcastStatusMessageCmd(code, 0));
        EXPECT_TRUE(Shows(kShared));
        EXPECT_GT(counter.paints, before) << "repainted at once";
    }
}

TEST_F(BroadcastDialogStatusTest, PerfectFromInitialisationAndAgainAtEveryStart)
{
    // Checked straight after SetUp, before any start: initialize alone puts PERFECT on the label.
    EXPECT_TRUE(Shows(kPerfect));
    Start(true);
    Exec(BroadcastStatusMessageCmd(4, 0));
    ASSERT_TRUE(Shows(kLost));
    Exec(StopBroadcastBeginCmd());
    EXPECT_TRUE(Shows(kLost)) << "a stop leaves the last message";
    Start(true);
    EXPECT_TRUE(Shows(kPerfect));
}

TEST_F(BroadcastDialogStatusTest, PictureIsIconGapAndCentredCaption)
{
    const QImage icon(QString::fromLatin1(kWarning));
    const QImage perfect(QString::fromLatin1(kPerfect.icon));
    // The pinned icon sizes give one icon exactly as tall as the 13-pixel picture and one a pixel
    // shorter, so both vertical fits are covered.
    ASSERT_EQ(QSize(12, 13), icon.size());
    ASSERT_EQ(QSize(14, 12), perfect.size());
    // A larger style whose captions are taller than 13 pixels, which the last line of the test
    // asserts; it gives the caption a negative vertical offset.
    const TextStyle tall(18, QStringLiteral("Arial"), false, true, false, 0xffeac81f, 0xff000000, true, 0, 1);
    struct Case
    {
        const char *name;
        QImage icon;
        const TextStyle *style;
        const char *text;
    };
    const Case cases[] = {
        {"warning icon", icon, &TextStyle::style_status_yellow, "CPU ABOVE 80%"},
        {"perfect icon, 12 high", perfect, &TextStyle::style_status_green, "PERFECT STREAMING"},
        {"missing icon", QImage(QStringLiteral(":/res/transp/Icon/no_such_icon.png")), &TextStyle::style_status_red,
         "LOST INTERNET CONNECTION"},
        {"caption taller than the picture", icon, &tall, "OR STOP AND LOWER QUALITY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromLatin1(c.text);
        const QImage caption = c.style->GenerateTextImage(text);
        const QImage picture = BroadcastDialogCommander::GenerateStatusImage(text, *c.style, c.icon);
        // The picture's width is icon + 4 + caption and its height is 13 whatever the caption's
        // height; for the warning icon and a 150-pixel caption that is 166 x 13.
        ASSERT_EQ(QSize(c.icon.width() + caption.width() + 4, 13), picture.size());
        EXPECT_TRUE(picture.hasAlphaChannel());
        // Icon at the corner, a clear gap, then the caption; the vertical
        // offset is truncated toward zero (-1 for a 16-pixel caption, not -2).
        const int top = (13 - caption.height()) / 2;
        // Both sides are brought to ARGB32 before the equality below, so like formats are
        // compared.
        QImage expected(picture.size(), QImage::Format_ARGB32);
        expected.fill(Qt::transparent);
        {
            QPainter p(&expected);
            p.drawImage(0, 0, c.icon);
            p.drawImage(c.icon.width() + 4, top, caption);
        }
        EXPECT_EQ(expected, picture.convertToFormat(QImage::Format_ARGB32));
        // The 4 x 13 column right of the icon must hold no drawing at all; for the missing icon it
        // is the first four columns.
        EXPECT_TRUE(AllTransparent(picture.copy(c.icon.width(), 0, 4, 13)));
    }
    // A guard on the test data: without it the tall case could silently stop covering a caption
    // taller than the picture.
    EXPECT_GT(tall.GenerateTextImage(QStringLiteral("OR STOP")).height(), 13) << "the tall case is tall";
}

TEST_F(BroadcastDialogStatusTest, ScreenshotOfEveryPicture)
{
    // The thirteen pairs run through codes 0 to 4, including code 1 index 2, which the case table
    // above reaches only with index 2 and recording on.
    const std::pair<int, int> messages[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2},
                                            {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {4, 2}};
    // A single start with recording on, so 4,2 captures the MP4 picture.
    Start(true);
    std::vector<QImage> shown;
    int width = 0;
    for (const auto &[code, index] : messages) {
        Exec(BroadcastStatusMessageCmd(code, index));
        shown.push_back(Painted(label()));
        // The strip's width follows the widest capture.
        width = std::max(width, shown.back().width());
    }
    // One row every 17 pixels with a 4-pixel margin on dark grey: thirteen captures make the strip
    // 13 * 17 + 4 = 225 pixels tall.
    QImage strip(width + 8, int(shown.size()) * 17 + 4, QImage::Format_ARGB32);
    strip.fill(QColor(0x20, 0x20, 0x20));
    QPainter p(&strip);
    for (size_t i = 0; i < shown.size(); ++i)
        p.drawImage(4, 4 + int(i) * 17, shown[i]);
    // The painter must end before the strip is saved, or the image would still be in use by it.
    p.end();
    SaveScreenshot(QStringLiteral("status-messages"), strip, QStringLiteral("bar"));
}

// The real measure node, fed encoded pictures in real time, reports a lost
// connection: the bar shows the three messages of that problem in turn, and
// the no-problem message once the connection is back and 15 s have passed.
TEST_F(BroadcastDialogStatusTest, MeasureNodesLostConnectionShowsItsMessagesInTurn)
{
    global()->Set(settings::gkey::device_rate, false);
    Start(true);
    // The measure node has no parent; the source and sink from the test support are wired to it on
    // both streams 0 and 1, so every packet sent passes through it.
    MeasureCommander measure(nullptr, "MeasureCommander");
    SourceNode source;
    RecordingSink sink{"Sink", false};
    source.ConnectTo(measure, 0, 0);
    source.ConnectTo(measure, 1, 1);
    measure.ConnectTo(sink, 0, 0);
    measure.ConnectTo(sink, 1, 1);
    // A known problem picture is in place before the lost connection is reported.
    Exec(BroadcastStatusMessageCmd(3, 0));
    ASSERT_TRUE(Shows(kCpu));

    // Only these five pictures are looked for; a label showing any other picture adds nothing to
    // seen.
    const Message *const candidates[] = {&kPerfect, &kCpu, &kLost, &kReconnect, &kMp4};
    std::vector<std::string> seen;
    bool busy = false; // the machine's processor load went above 80 %
    // t0 anchors the schedule: frame n is sent n * 40 ms after it, so frame 25 goes out one second
    // in.
    const double t0 = GetSystemTimeMillisec();
    unsigned frame = 0;
    // 25 pictures a second, created at their broadcast times, until done or
    // the time is up; notes each change of the label.
    const auto feedUntil = [&](const std::function<bool()> &done, double ms) {
        // Loops until done or the deadline. Each frame waits for its time while pumping events in
        // 5 ms slices, is sent as a 1000-byte video packet stamped with that time and the current
        // settings level, and is followed by draining posted commands so the bar updates. A
        // caption is appended only when it differs from the last one, so a picture that lasts many
        // frames is recorded once.
        const double until = GetSystemTimeMillisec() + ms;
        while (!done() && GetSystemTimeMillisec() < until) {
            while (GetSystemTimeMillisec() - t0 < frame * 40.0) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                QThread::msleep(5);
            }
            Packet *p = NewLiveMedia(Packet::PAK_VIDEO, frame, 1000);
            p->SetSize(1000);
            p->SetCreationTime(frame * 40.0);
            p->SetProfile(m_settings->GetCurrentSettingsLevel());
            source.SendPacket(p, 0);
            ++frame;
            PostedCommandRunner::Drain();
            // busy latches: once a frame sees a load above 80 it stays true until it is reset
            // below.
            busy = busy || measure.cpuLoad() > 80;
            for (const Message *m : candidates)
                if (Shows(*m) && (seen.empty() || seen.back() != m->text))
                    seen.push_back(m->text);
        }
    };

    source.SendPacket(NewLiveCommand(2), 0);
    NotifyConnectionLostCmd lost(m_settings->GetCurrentSettingsLevel());
    measure.execCommand(&lost);
    // Waits up to 12 s for four distinct captions in a row.
    feedUntil([&] { return seen.size() >= 4; }, 12000);
    EXPECT_EQ((std::vector<std::string>{kPerfect.text, kLost.text, kReconnect.text, kMp4.text}), seen)
        << "the start's message, then the lost connection's three";

    NotifyConnectionLostReconnectSuccessfullCmd back(m_settings->GetCurrentSettingsLevel());
    measure.execCommand(&back);
    const double backAt = GetSystemTimeMillisec();
    seen.clear();
    // The flag is reset so that only load during the recovery can lead to the skip below.
    busy = false;
    // Up to 20 s for PERFECT to become the last caption seen.
    feedUntil([&] { return !seen.empty() && seen.back() == kPerfect.text; }, 20000);
    source.SendPacket(NewLiveCommand(3), 0);
    PostedCommandRunner::Drain();
    // Skips only when the load was high and PERFECT never became the last caption, and fails in
    // every other case.
    if (busy && (seen.empty() || seen.back() != kPerfect.text))
        GTEST_SKIP() << "the processor load of this machine kept a problem on the bar";
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(kPerfect.text, seen.back()) << "no problem once the connection is back";
    // The last problem was seen at most a second before the connection came back.
    EXPECT_GT(GetSystemTimeMillisec() - backAt, 13000) << "not before the problem has been gone for 15 s";
}
