/*
 * Checks sound-input discovery against a PulseAudio server started by PrivatePulseAudio, and
 * checks the rule that marks a model id as desktop audio. The first test takes a snapshot with a
 * 5000 wait. It expects exactly two inputs, in order: the null sink's monitor, then the sine
 * source, which is also the default. The second test points PULSE_SERVER at a socket path that
 * does not exist and requires an unanswered, empty snapshot within a bounded time. The third test
 * is a table of model ids.
 */
#include "platform/SoundInputs.h"

#include "support/PrivatePulseAudio.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

TEST(SoundInputs, PulseSourcesWithMonitorAndDefault)
{
    PrivatePulseAudio pulse;
    ASSERT_TRUE(pulse.ready()) << pulse.log().toStdString();

    const SoundInputSnapshot snap = TakeSoundInputSnapshot(5000);
    ASSERT_TRUE(snap.pulseAnswered);
    struct Row { const char *model; const char *name; bool desktop; };
    const Row expected[] = {
        {"pulse:quillon_sink.monitor", "Monitor of Null Output", true},
        {"pulse:quillon_sine", "Sine source at 440 Hz", false},
    };
    ASSERT_EQ(snap.inputs.size(), std::size(expected));
    for (size_t i = 0; i < snap.inputs.size(); ++i) {
        SCOPED_TRACE(expected[i].model);
        EXPECT_EQ(snap.inputs[i].modelId, expected[i].model);
        EXPECT_EQ(snap.inputs[i].displayName, expected[i].name);
        EXPECT_EQ(IsDesktopAudioModelId(snap.inputs[i].modelId), expected[i].desktop);
    }
    EXPECT_EQ(snap.defaultInputName, "Sine source at 440 Hz");
}

TEST(SoundInputs, NoServerAnswersWithinTheWait)
{
    const QByteArray old = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillon/native");
    QElapsedTimer t;
    t.start();
    const SoundInputSnapshot snap = TakePulseSnapshot(3000);
    const qint64 took = t.elapsed();
    // Restored right after the call so later tests see the caller's setting; an empty saved value
    // unsets the variable instead of setting it to empty.
    old.isEmpty() ? qunsetenv("PULSE_SERVER") : qputenv("PULSE_SERVER", old);
    EXPECT_FALSE(snap.pulseAnswered);
    EXPECT_TRUE(snap.inputs.empty());
    // The call was given 3000; it must return in under 10000 ms.
    EXPECT_LT(took, 10000) << "the wait is bounded";
}

TEST(SoundInputs, DesktopAudioIsAPulseMonitor)
{
    struct Case { const char *model; bool desktop; };
    // Only a "pulse:" id whose source name ends in ".monitor" with something before it counts;
    // ".monitor" alone, another prefix or the empty string do not.
    const Case cases[] = {
        {"pulse:alsa_output.pci-0000_00_1f.3.analog-stereo.monitor", true},
        {"pulse:quillon_sink.monitor", true},
        {"pulse:.monitor", false},
        {"pulse:alsa_input.usb-mic", false},
        {"alsa:hw:CARD=PCH,DEV=0.monitor", false},
        {"com_TolvaneCorvel_driver_AudioDevice:Tolvane Desktop Audio Capture", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        EXPECT_EQ(IsDesktopAudioModelId(c.model), c.desktop);
    }
}

} // namespace
