#pragma once
// A capture card without hardware, for the tests of the capture manager and
// of the nodes above it: a CaptureDevBase with a list of formats, a scripted
// start result and a pump that delivers pictures and samples through its
// handlers under their locks, as a card's capture thread would.
// Unscripted, it has one "SDI" video input and, with hasAudio, one
// "Embedded" audio input, both id 0. Scripted (videoInputs, audioInputs,
// refused, inputFormats), it lists those inputs, activates every listed id
// that is not refused and keeps the active ids.
// Configuration runs on the test's main thread only.

#include "capture/CaptureDevBase.h"
#include "capture/GenericMediaType.h"

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

class SimulatedCaptureCard : public CaptureDevBase
{
public:
    SimulatedCaptureCard(std::string id, std::string name, MediaTypeList formats = {})
        : m_id(std::move(id)), m_name(std::move(name)), m_formats(std::move(formats))
    {
    }

    std::string GetName() override { return m_name; }
    void GetVideoInputs(std::vector<SVideoInputInfo> &inputs) override
    {
        if (videoInputs.empty())
            inputs.push_back({0, "SDI", SVideoInputInfo::SDI});
        else
            inputs.insert(inputs.end(), videoInputs.begin(), videoInputs.end());
    }
    bool ActivateVideoInput(long long id) override
    {
        if (videoInputs.empty())
            return id == 0;
        if (!Listed(videoInputs, id) || refused.count(id))
            return false;
        activeVideo = id;
        return true;
    }
    long long GetActiveVideoInput() override { return videoInputs.empty() ? 0 : activeVideo; }
    void GetAudioInputs(std::vector<SAudioInputInfo> &inputs) override
    {
        if (!audioInputs.empty())
            inputs.insert(inputs.end(), audioInputs.begin(), audioInputs.end());
        else if (hasAudio)
            inputs.push_back({0, "Embedded", SAudioInputInfo::EMBEDDED});
    }
    bool ActivateAudioInput(long long id) override
    {
        if (audioInputs.empty())
            return hasAudio && id == 0;
        if (!Listed(audioInputs, id) || refused.count(id))
            return false;
        activeAudio = id;
        return true;
    }
    long long GetActiveAudioInput() override
    {
        if (audioInputs.empty())
            return hasAudio ? 0 : -1;
        return activeAudio;
    }
    void GetVideoInputMediaTypes(long long id, MediaTypeList &types) override
    {
        const auto own = inputFormats.find(id);
        types = own != inputFormats.end() ? own->second : m_formats;
    }
    bool SetMediaType(MediaTypePtr type) override
    {
        if (!type)
            return false;
        current = std::move(type);
        return true;
    }
    MediaTypePtr GetMediaType() override { return current; }
    std::string SerializeConfig() override { return "SimulatedCard:Id=" + m_id; }
    bool UnserializeConfig(const char *text, unsigned long length) override
    {
        return std::string(text, length) == SerializeConfig();
    }
    std::string GetId() override { return m_id; }
    bool Start() override
    {
        ++starts;
        if (!startResult)
            return false;
        std::lock_guard<std::mutex> v(m_video_mutex);
        m_video_handler.Start(deviceKey);
        started = true;
        return true;
    }
    void Stop() override
    {
        ++stops;
        std::lock_guard<std::mutex> v(m_video_mutex);
        m_video_handler.Stop();
        started = false;
    }
    bool Started() override { return started; }

    // One grey UYVY picture of the current format at the device time, through
    // the video handler under its lock; nothing without a format.
    void PumpPicture(double deviceTime, double systemTime)
    {
        if (!current)
            return;
        const int w = int(current->GetWidth()), h = int(current->GetHeight());
        m_picture.assign(size_t(w) * size_t(h) * 2, 0x80);
        std::lock_guard<std::mutex> v(m_video_mutex);
        m_video_handler.ProcessVideoFrameCallback(deviceTime, systemTime, int(m_picture.size()), m_picture.data(), w,
                                                  h, VideoFrame::UYVY, w * 2, false, nullptr);
    }

    bool startResult = true;
    bool hasAudio = true;
    int deviceKey = 1;
    std::atomic<int> starts{0};
    std::atomic<int> stops{0};
    std::atomic<bool> started{false};
    MediaTypePtr current;
    // The scripted inputs; ids in refused are not activated.
    std::vector<SVideoInputInfo> videoInputs;
    std::vector<SAudioInputInfo> audioInputs;
    std::set<long long> refused;
    std::map<long long, MediaTypeList> inputFormats; // an input's own formats, else the card's
    long long activeVideo = 0;
    long long activeAudio = 0;

private:
    template <class Input>
    static bool Listed(const std::vector<Input> &inputs, long long id)
    {
        for (const Input &input : inputs)
            if (input.m_id == id)
                return true;
        return false;
    }

    std::string m_id;
    std::string m_name;
    MediaTypeList m_formats;
    std::vector<char> m_picture;
};
