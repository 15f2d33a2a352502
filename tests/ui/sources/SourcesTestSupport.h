#pragma once
// Shared by the source set-up family's tests: a combo chosen as a user
// would (its popup opened, an entry clicked, so activated() is emitted),
// the combo's entries, the one table of the format grouping, run against
// both classes that list formats in a pair of combos, and the simulated
// cards and recorder of the device library.

#include "CaptureBlackMagic/BlackMagicH264DeviceEnumerator.h"
#include "capture/GenericMediaType.h"
#include "capture/RecorderList.h"
#include "support/DeckLinkTestSupport.h"
#include "support/Screenshots.h"
#include "ui/sources/MediaTypeGroups.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sourcestest {

inline QStringList Entries(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Opens the popup and clicks entry index in it; the combo must be shown.
inline void Pick(QComboBox *combo, int index)
{
    ASSERT_TRUE(combo->isVisible());
    QSignalSpy activated(combo, &QComboBox::activated);
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    const QModelIndex item = view->model()->index(index, combo->modelColumn(), view->rootIndex());
    view->scrollTo(item);
    const QPoint at = view->visualRect(item).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QApplication::processEvents();
    ASSERT_EQ(1, activated.count()) << "the popup's click reached the combo";
    EXPECT_EQ(index, combo->currentIndex());
    EXPECT_FALSE(view->window()->isVisible());
}

inline std::shared_ptr<GenericMediaType> Format(VideoFrame::Format format, long width, long height, long rate,
                                                 bool interlaced = false)
{
    return std::make_shared<GenericMediaType>(format, width, height, 1000, rate * 1000, interlaced);
}

// Two colour spaces, UYVY listed first, then V210, then two more UYVY.
inline const MediaTypeList &TwoColourSpaces()
{
    static const MediaTypeList list = {Format(VideoFrame::UYVY, 720, 576, 25, true),
                                       Format(VideoFrame::V210, 720, 576, 25, true),
                                       Format(VideoFrame::UYVY, 1920, 1080, 30), Format(VideoFrame::UYVY, 1280, 720, 50)};
    return list;
}

// Drives one class through its own names: T has InitMediaTypes,
// GetMediaType and mediaTypeGroups(); the two combos come from the getters.
template <class T>
struct Subject
{
    T *object;
    QComboBox *(T::*formatCombo)() const;
    QComboBox *(T::*sizeCombo)() const;
    QComboBox *formats() const { return (object->*formatCombo)(); }
    QComboBox *sizes() const { return (object->*sizeCombo)(); }
};

// The grouping table. The cases run in turn on one object, so each also
// shows that a new fill leaves nothing of the one before.
template <class T>
void RunGroupingTable(const Subject<T> &s)
{
    // Colour spaces interleave (UYVY, V210, UYVY, ...); two UYVY formats
    // share one display name.
    const MediaTypePtr uyvyPal = Format(VideoFrame::UYVY, 720, 576, 25, true);
    const MediaTypePtr v210Pal = Format(VideoFrame::V210, 720, 576, 25, true);
    const MediaTypePtr uyvyHd = Format(VideoFrame::UYVY, 1920, 1080, 30);
    const MediaTypePtr uyvy720 = Format(VideoFrame::UYVY, 1280, 720, 50);
    const MediaTypePtr v210Hd = Format(VideoFrame::V210, 1920, 1080, 30);
    const MediaTypePtr uyvy720again = Format(VideoFrame::UYVY, 1280, 720, 50);
    const MediaTypeList device = {uyvyPal, v210Pal, uyvyHd, uyvy720, v210Hd, uyvy720again};
    const QStringList uyvySizes = {"1920x1080p 30.00fps", "1280x720p 50.00fps", "1280x720p 50.00fps"};

    struct Case
    {
        const char *name;
        MediaTypeList types;
        MediaTypePtr current;
        QStringList colourSpaces;
        QStringList sizes; // of the chosen group
        int group, size;   // the preselection
        MediaTypePtr chosen;
    } cases[] = {
        {"no current: first colour space, first size", device, nullptr, {"UYVY", "V210"},
         QStringList{"720x576i 25.00fps"} + uyvySizes, 0, 0, uyvyPal},
        {"current matched once, by value not by object", device, Format(VideoFrame::V210, 1920, 1080, 30),
         {"UYVY", "V210"}, {"720x576i 25.00fps", "1920x1080p 30.00fps"}, 1, 1, v210Hd},
        {"current matched twice: the last match wins", device, Format(VideoFrame::UYVY, 1280, 720, 50),
         {"UYVY", "V210"}, QStringList{"720x576i 25.00fps"} + uyvySizes, 0, 3, uyvy720again},
        {"display name of another colour space: no match", device, Format(VideoFrame::V210, 1280, 720, 50),
         {"UYVY", "V210"}, QStringList{"720x576i 25.00fps"} + uyvySizes, 0, 0, uyvyPal},
        {"no match at all", device, Format(VideoFrame::YUVU, 640, 480, 30), {"UYVY", "V210"},
         QStringList{"720x576i 25.00fps"} + uyvySizes, 0, 0, uyvyPal},
        {"the first format as current", device, uyvyPal, {"UYVY", "V210"},
         QStringList{"720x576i 25.00fps"} + uyvySizes, 0, 0, uyvyPal},
        {"an empty list", {}, uyvyPal, {}, {}, -1, -1, nullptr},
        {"one colour space", {v210Hd, v210Pal}, v210Pal, {"V210"}, {"1920x1080p 30.00fps", "720x576i 25.00fps"}, 0,
         1, v210Pal},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        s.object->InitMediaTypes(c.types, c.current);
        EXPECT_EQ(c.colourSpaces, Entries(s.formats()));
        EXPECT_EQ(c.sizes, Entries(s.sizes()));
        const MediaTypeGroups &groups = s.object->mediaTypeGroups();
        EXPECT_EQ(c.group, groups.currentGroup());
        EXPECT_EQ(c.group, s.formats()->currentIndex());
        EXPECT_EQ(c.size, s.sizes()->currentIndex());
        EXPECT_EQ(c.chosen, s.object->GetMediaType());
        // Every group without the match starts at its first size.
        ASSERT_EQ(size_t(c.colourSpaces.size()), groups.chosen().size());
        for (size_t g = 0; g < groups.chosen().size(); ++g)
            if (int(g) != c.group) {
                EXPECT_EQ(0, groups.chosen()[g]) << "group " << g;
            }
    }
}

// The user picks a size, switches the colour space away and back: the size
// is still chosen, and the object handed back is that very format.
template <class T>
void RunChoiceKeptPerGroup(const Subject<T> &s, const MediaTypeList &types, int sizeIndex)
{
    s.object->InitMediaTypes(types, nullptr);
    ASSERT_GE(s.formats()->count(), 2);
    ASSERT_GT(s.sizes()->count(), sizeIndex);
    const MediaTypePtr wanted = s.object->mediaTypeGroups().groups()[0][size_t(sizeIndex)];
    Pick(s.sizes(), sizeIndex);
    EXPECT_EQ(wanted, s.object->GetMediaType());
    Pick(s.formats(), 1);
    EXPECT_EQ(s.object->mediaTypeGroups().groups()[1][0], s.object->GetMediaType());
    EXPECT_EQ(0, s.sizes()->currentIndex());
    Pick(s.formats(), 0);
    EXPECT_EQ(sizeIndex, s.sizes()->currentIndex());
    EXPECT_EQ(wanted, s.object->GetMediaType());
}

// The simulated card for a test whose fixture is of another kind.
struct SimulatedCard : decklinktest::SimulatedCardTest
{
    void TestBody() override {}
    using decklinktest::SimulatedCardTest::ExpectCleanCard;
    using decklinktest::SimulatedCardTest::sim;
};

// A card with an SDI and an HDMI input whose modes come in 8-bit YUV only.
inline simdecklink::SCardScript TwoInputCard(std::vector<simdecklink::SMode> modes)
{
    simdecklink::SCardScript script;
    script.inputConnections = bmdVideoConnectionSDI | bmdVideoConnectionHDMI;
    script.modes = std::move(modes);
    script.inputSupport = [](BMDVideoConnection, BMDDisplayMode, BMDPixelFormat format, uint32_t flags) {
        return format == bmdFormat8BitYUV && !flags ? bmdDisplayModeSupported : bmdDisplayModeNotSupported;
    };
    return script;
}

// An H.264 recorder named as the device library reports the real one,
// plugged, with the capture manager's recorder list installed, while this
// lives; undone however the test ends (the list maker is process-wide).
// Capture managers made meanwhile list it.
struct PluggedRecorder
{
    static constexpr const char *kId = "BMStreaming://H.264 Pro Recorder [0]";

    explicit PluggedRecorder(simdecklink::CSimulator &simulator) : sim(simulator)
    {
        sim.SetStreamingDiscovery(true);
        simdecklink::SCardScript recorder;
        recorder.model = "H.264 Pro Recorder";
        recorder.recorder = true;
        handle = sim.PlugStreamingDevice(recorder);
        InstallRecorderListMaker(&MakeBlackMagicH264RecorderList);
    }
    ~PluggedRecorder()
    {
        InstallRecorderListMaker({});
        sim.UnplugStreamingDevice(handle);
    }
    PluggedRecorder(const PluggedRecorder &) = delete;
    PluggedRecorder &operator=(const PluggedRecorder &) = delete;

    simdecklink::CSimulator &sim;
    int handle = -1;
};

// A mouse event sent straight to w, at pos in w's coordinates.
inline void Mouse(QWidget *w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, QGuiApplication::keyboardModifiers());
    QApplication::sendEvent(w, &e);
}

// A left-button drag in steps moves, hovering at the start first.
inline void Drag(QWidget *w, QPoint from, QPoint to, int steps = 1)
{
    Mouse(w, QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i)
        Mouse(w, QEvent::MouseMove, from + (to - from) * i / steps, Qt::NoButton, Qt::LeftButton);
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

} // namespace sourcestest
