/*
 * Checks what CaptureDevBase sets up by itself. Every override of the minimal device does nothing,
 * so only the base's handler names, its audio handler's default channel pair of 1 and 2, and audio
 * grabbing being off are observed.
 */
#include "capture/CaptureDevBase.h"

#include <gtest/gtest.h>

namespace {

// The smallest device: the base's own set-up is what is checked.
class BareDevice : public CaptureDevBase
{
public:
    std::string GetName() override { return "bare"; }
    void GetVideoInputs(std::vector<SVideoInputInfo> &) override {}
    bool ActivateVideoInput(long long) override { return false; }
    long long GetActiveVideoInput() override { return -1; }
    void GetAudioInputs(std::vector<SAudioInputInfo> &) override {}
    bool ActivateAudioInput(long long) override { return false; }
    long long GetActiveAudioInput() override { return -1; }
    void GetVideoInputMediaTypes(long long, MediaTypeList &types) override { types.clear(); }
    bool SetMediaType(MediaTypePtr) override { return false; }
    MediaTypePtr GetMediaType() override { return {}; }
    std::string SerializeConfig() override { return {}; }
    bool UnserializeConfig(const char *, unsigned long) override { return false; }
    std::string GetId() override { return "decklink://bare"; }
    bool Start() override { return false; }
    void Stop() override {}
    bool Started() override { return false; }
};

TEST(CaptureDevBase, HandlersAreNamedAndAudioKeepsChannelsOneAndTwo)
{
    BareDevice d;
    EXPECT_EQ("CaptureCard_VideoCallback", d.m_video_handler.Name());
    EXPECT_EQ("CaptureCard_AudioCallback", d.m_audio_handler.Name());
    int first = 0, second = 0;
    d.m_audio_handler.GetRequiredChannels(first, second);
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);
    EXPECT_FALSE(d.m_audio_grabbing);
}

} // namespace
