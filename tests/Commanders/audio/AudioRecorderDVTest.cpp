// The capture-device audio recorder against a root that records what the
// camera node would receive: the four commands executed, the two posted.
#include "Commanders/audio/AudioRecorderDV.h"

#include "Commanders/audio/AudioRecorderMix.h"
#include "Commanders/sources/CameraCommander.h"
#include "Control/commands/AudioCommands.h"

#include "MixerSupport.h"
#include "support/LogCapture.h"
#include "support/NodeTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Turns each of the four audio commands it executes, and the start and stop it is posted, into one
// text line; any other command adds no line.
class CameraSideRoot : public StandInRoot
{
public:
    void execCommand(Command *cmd) override
    {
        // A null target is written as "none", and " muted" is added only when the volume command's
        // mute flag is set.
        if (auto *e = dynamic_cast<EnableCaptureDeviceAudioCmd *>(cmd))
            lines.push_back("enable " + std::string(e->m_target ? e->m_target->name() : "none") + " " +
                            std::to_string(e->m_index));
        else if (dynamic_cast<DisableCaptureDeviceAudioCmd *>(cmd))
            lines.push_back("disable");
        else if (auto *v = dynamic_cast<SetCaptureDeviceAudioVolumeCmd *>(cmd))
            lines.push_back("volume " + std::to_string(v->m_volume) + (v->m_mute ? " muted" : ""));
        else if (auto *m = dynamic_cast<SetCaptureDeviceAudioMonoCmd *>(cmd))
            lines.push_back(std::string("mono ") + (m->m_mono ? "on" : "off"));
    }
    // Swapping with an empty vector returns the lines and clears them, so each check sees only
    // what was sent since the last take.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;

protected:
    void Posted(Command *cmd) override
    {
        // A posted start with no packet shows as "post start none".
        if (auto *s = dynamic_cast<StartCameraPacketInMainThreadCmd *>(cmd))
            lines.push_back(std::string("post start ") + (s->m_packet ? "packet" : "none"));
        else if (dynamic_cast<StopCameraPacketInMainThreadCmd *>(cmd))
            lines.push_back("post stop");
    }
};

using Lines = std::vector<std::string>;

} // namespace

TEST(AudioRecorderDV, VolumesInPerMilleAndMuteTravelsWithTheNextVolume)
{
    TestSettings settings;
    CameraSideRoot root;
    AudioRecorderDV r;
    // All steps act on one recorder in order, so a mute set in one step is still there in the
    // next.
    struct Step
    {
        const char *name;
        std::function<void()> act;
        Lines sent;
    } steps[] = {
        {"0.75 is 750", [&] { r.SetVolume(0.75); }, {"volume 750"}},
        {"0.9999 is cut to 999", [&] { r.SetVolume(0.9999); }, {"volume 999"}},
        {"mute alone sends nothing", [&] { r.SetMute(true); }, {}},
        {"the next volume carries it", [&] { r.SetVolume(0.5); }, {"volume 500 muted"}},
        {"mono", [&] { r.SetMono(true); }, {"mono on"}},
    };
    for (const Step &s : steps) {
        // SCOPED_TRACE puts the step's name on any failure inside the loop.
        SCOPED_TRACE(s.name);
        s.act();
        // 0.9999 giving 999 shows the per-mille value is cut, not rounded up to 1000.
        EXPECT_EQ(root.take(), s.sent);
    }
}

TEST(AudioRecorderDV, StartRoutesTheAudioAndOneStopEndsItOnce)
{
    TestSettings settings;
    CameraSideRoot root;
    SourceNode grabber("AudioGrabberCommander");
    TestLogCapture log;
    {
        AudioRecorderDV r;
        r.Setparent(&grabber);
        r.SetSourceId(6);
        // Before Init, Start fails and Stop still returns true, with no command sent.
        EXPECT_FALSE(r.Start()) << "before Init";
        EXPECT_TRUE(r.Stop()) << "before Init: only marked";
        EXPECT_EQ(root.take(), Lines{});
        r.Init();
        EXPECT_TRUE(r.TestFormat(48000, SF_S16LE, 2));
        EXPECT_TRUE(r.SetFormat(48000, SF_S16LE, 2));
        EXPECT_TRUE(r.Start());
        EXPECT_EQ(log.count("AudioRecorderDV: Start DVCam record (sourceId: 6)"), 1);
        EXPECT_TRUE(r.Stop());
        // A second Stop also returns true, but only one "disable" and one stop log line come out.
        EXPECT_TRUE(r.Stop());
        EXPECT_EQ(root.take(), (Lines{"enable AudioGrabberCommander 6", "disable"}));
        EXPECT_EQ(log.count("AudioRecorderDV: Stop DVCam record (sourceId: 6)"), 1);
        // These post their commands instead of executing them, so the root sees them through
        // Posted.
        r.PrepStart();
        r.PrepStop();
        EXPECT_EQ(root.take(), (Lines{"post start none", "post stop"}));
        r.Start();
        root.take();
    }
    EXPECT_EQ(root.take(), Lines{"disable"}) << "destroyed while started: stopped once";
    {
        AudioRecorderDV r;
        r.Init();
        // Stopped before destruction, so the destructor must send nothing more.
        r.Start();
        r.Stop();
        root.take();
    }
    EXPECT_EQ(root.take(), Lines{}) << "destroyed after a stop: nothing more";
}

TEST(AudioRecorderDV, TheSetMakesOneForTheCaptureDevicesAudio)
{
    TestSettings settings;
    CameraSideRoot root;
    AudioRecorderMix set;
    AudioDevice camera;
    camera.name = "Camera audio";
    camera.type = 102;
    camera.id = "-1";
    TestLogCapture log;
    // The set picks AudioRecorderDV from this device description and applies the volume, mute and
    // mono it is given.
    AudioRecorderBase *r = set.CreateAudioDevice(&camera, 0, 0.5, true, false);
    ASSERT_NE(dynamic_cast<AudioRecorderDV *>(r), nullptr);
    EXPECT_EQ(log.count("AudioRecorderMix: Create device AudioRecorderDV (source_id = 0)"), 1);
    // The set gives the volume before the mute: the first volume goes out unmuted.
    EXPECT_EQ(root.take(), (Lines{"volume 500", "mono off"}));
    // The mute is kept even though no command carried it yet.
    EXPECT_TRUE(r->GetMute());
}
