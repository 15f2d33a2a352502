// The camera node on an H.264 recorder: the capture manager lists the
// simulated recorder through the recorder list app/ installs, the node
// starts it at the broadcast's start and gets its decoded pictures;
// unplugging the recorder posts its removal and the node stops it.
#include "Commanders/sources/CameraCommander.h"

#include "CameraNodeSupport.h"
#include "CaptureBlackMagic/BlackMagicH264DeviceEnumerator.h"
#include "support/RecorderFixtures.h"
#include "Control/PacketQueue.h"
#include "Control/RootTarget.h"
#include "Control/commands/DeviceCommands.h"
#include "capture/CaptureManager.h"
#include "capture/RecorderList.h"
#include "settings/SettingsObject.h"
#include "support/CameraTestSupport.h"
#include "support/NodeTestSupport.h"
#include "support/NullCameraSide.h"
#include "support/PrivateSettings.h"
#include "support/DeckLinkTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The settings select this id; the test expects the selected device to carry it and to be named
// after the recorder's model.
const std::string kId = "BMStreaming://H.264 Pro Recorder [0]";

class CameraNodeOnRecorder : public decklinktest::SimulatedCardTest, protected CameraNodeRig
{
protected:
    void SetUp() override
    {
        // Stops the set-up when the fixture files are not ready, since the recorder's recording is
        // built from their H.264 and AAC paths.
        ASSERT_TRUE(recorderfixtures::Fixtures::Get().ok);
        simdecklink::SCardScript recorder;
        recorder.model = "H.264 Pro Recorder";
        recorder.recorder = true;
        recorder.inputConnections = bmdVideoConnectionHDMI;
        recorder.recording.h264File = recorderfixtures::Fixtures::Get().h264.toStdString();
        recorder.recording.aacFile = recorderfixtures::Fixtures::Get().aac.toStdString();
        recorder.recording.presets = {{"Native (Progressive)", recorderfixtures::kWidth, recorderfixtures::kHeight}};
        // Discovery is on before the recorder is plugged; the handle is kept so TearDown can
        // unplug a recorder the test left plugged.
        sim.SetStreamingDiscovery(true);
        handle = sim.PlugStreamingDevice(recorder);
        // The capture manager built in WireNode lists the recorder through this maker; TearDown
        // installs an empty one again.
        InstallRecorderListMaker(&MakeBlackMagicH264RecorderList);

        global()->Set(settings::gkey::capture_device, QString::fromStdString(kId));
        global()->Set(settings::gkey::source_time_out, 10000);
        MakeRoot();
        WireNode(std::make_shared<CaptureManager>(std::make_shared<NullCameraSide>()), sink);
    }

    void TearDown() override
    {
        UnwireNode();
        InstallRecorderListMaker({});
        // The test sets handle to -1 after its own unplug, so the recorder is not unplugged twice.
        if (handle >= 0)
            sim.UnplugStreamingDevice(handle);
        SimulatedCardTest::TearDown();
    }

    std::vector<RecordingSink::Item> Pictures() { return PicturesIn(sink); }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_settings.store().GetGlobal(); }

    PrivateSettings m_settings;
    int handle = -1;
    RecordingSink sink;
};

TEST_F(CameraNodeOnRecorder, GetsTheRecordersPicturesAndStopsItWhenUnplugged)
{
    SendFromClockThread(CMD_START);
    ASSERT_EQ(2, node->startState());
    CaptureDeviceInfo selected;
    ASSERT_TRUE(manager->GetSelectedDevice(selected));
    EXPECT_EQ(kId, selected.m_id);
    EXPECT_EQ("H.264 Pro Recorder", selected.m_name);

    // Up to 100 ticks, for five decoded pictures.
    for (int i = 0; i < 100 && Pictures().size() < 5; ++i)
        Tick();
    ASSERT_GE(Pictures().size(), 5u);
    EXPECT_EQ(1, sim.Callbacks()) << "the recorder's capture callback is installed";

    sim.UnplugStreamingDevice(handle);
    handle = -1;
    // Pumps until the removal reaches the root as a device state event; the Pump after it lets the
    // node's handling finish before the callbacks and monitoring are checked.
    ASSERT_TRUE(WaitFor([&] {
        root->Pump();
        return root->count("DeviceStateEventCmd") >= 1;
    }));
    root->Pump();
    EXPECT_EQ(0, sim.Callbacks()) << "the node stopped the recorder";
    EXPECT_FALSE(manager->Monitoring());
}

} // namespace
