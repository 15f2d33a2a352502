// One run with the simulated card as a library found by its path, as a
// driver would be: the capture manager lists it, selects it by its path and
// runs it.
#include "capture/CCaptureDevEnumerator.h"

#include "capture/CaptureManager.h"
#include "support/DeckLinkCaptureSupport.h"
#include "platform/DeckLinkLoader.h"
#include "support/NodeTestSupport.h"
#include "support/NullCameraSide.h"
#include "QuillonTestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

const std::string kPath = "decklink://{Simulated Card}[0]/0";

TEST(CCaptureDevEnumerator, CaptureManagerRunsTheDriversCardByItsPath)
{
    // Before the first look-up of this run.
    setenv(decklinkapi::kLibraryEnv, QuillonSimDeckLinkPlugin(), 1);
    CaptureManager manager(std::make_shared<NullCameraSide>());

    std::vector<CaptureDeviceInfo> list;
    manager.GetDeviceList(list);
    auto card = std::find_if(list.begin(), list.end(), [](const CaptureDeviceInfo &i) { return i.m_id == kPath; });
    ASSERT_NE(list.end(), card);
    EXPECT_EQ("Simulated Card", card->m_name);
    EXPECT_EQ(CaptureDeviceInfo::CAPTURECARD_TYPE, card->m_kind);

    ASSERT_TRUE(manager.SelectDevice(kPath));
    MediaTypeList types;
    manager.GetMediaTypes(types);
    auto hd = std::find_if(types.begin(), types.end(), [](const MediaTypePtr &t) {
        return t->GetWidth() == 1920 && t->GetSrcFormatName() == "YUV 4:2:2 8-bit";
    });
    ASSERT_NE(types.end(), hd);
    ASSERT_TRUE(manager.SetMediaType(*hd));
    long tpf = 0, tps = 0;
    (*hd)->GetFrameRate(tpf, tps);

    decklinkcapture::PacketTarget target;
    manager.SetVideoAllocator(&target, 0);
    manager.StartMonitoring();
    EXPECT_TRUE(manager.Monitoring());
    EXPECT_TRUE(WaitFor([&] { return target.of<VideoFrame>(Packet::PAK_VIDEO).size() >= 30; }, 20000));
    manager.SetVideoAllocator(nullptr, -1);
    manager.StopMonitoring();
    EXPECT_FALSE(manager.Monitoring());

    const auto frames = target.of<VideoFrame>(Packet::PAK_VIDEO);
    ASSERT_GE(frames.size(), 30u);
    for (const VideoFrame *f : frames) {
        ASSERT_EQ(1920, f->m_width);
        ASSERT_EQ(1080, f->m_height);
        ASSERT_EQ(VideoFrame::HDYC, f->m_format);
        ASSERT_EQ(1920u * 2 * 1080, f->GetSize());
    }
    // Stamped from the card's clock: one frame period per frame number.
    ASSERT_GT(frames.back()->FrameNumber(), frames.front()->FrameNumber());
    const double spacing = (frames.back()->GetCreationTime() - frames.front()->GetCreationTime()) /
                           double(frames.back()->FrameNumber() - frames.front()->FrameNumber());
    EXPECT_NEAR(1000.0 * double(tpf) / double(tps), spacing, 1.0);

    // The older drivers' entries come from the same library; it has no
    // streaming interface.
    for (IDeckLinkIterator *older : {CreateDeckLinkIteratorInstance_v8_0(), CreateDeckLinkIteratorInstance_v7_6()}) {
        ASSERT_NE(nullptr, older);
        older->Release();
    }
    EXPECT_EQ(nullptr, CreateBMDStreamingDiscoveryInstance());
}

} // namespace
