#pragma once
// What a recorder on a sink's monitor hears: the frames it hands on, kept
// in order, with the loudness and the pitch of what came after a mark.
// Frames arrive on the recorder's thread; every reader takes the lock.
//
//   Ears ears;
//   AudioRecorderQuickTime recorder;
//   recorder.Setparent(&ears);

#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/Packet.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Ears : public CommandTarget
{
public:
    Ears() : CommandTarget(nullptr, "Ears", false) {}

    void AddPacket(Packet *p) override
    {
        std::lock_guard<std::mutex> g(lock);
        frames.emplace_back(static_cast<AudioFrame *>(p));
    }

    bool HeardAny()
    {
        std::lock_guard<std::mutex> g(lock);
        return !frames.empty();
    }

    // How many frames were heard so far: a mark for the readers below.
    size_t Mark()
    {
        std::lock_guard<std::mutex> g(lock);
        return frames.size();
    }

    // The first channel's sample at a frame position, as -1..1.
    static float Sample(const AudioFrame &f, int64_t frame)
    {
        const size_t at = size_t(frame * f.m_channels);
        return f.m_format == SF_F32LE ? reinterpret_cast<const float *>(f.GetData())[at]
                                      : reinterpret_cast<const int16_t *>(f.GetData())[at] / 32768.0f;
    }

    // The loudest sample of the first channel since the mark; 0 for none.
    float PeakSince(size_t from)
    {
        std::lock_guard<std::mutex> g(lock);
        float peak = 0;
        for (size_t k = from; k < frames.size(); ++k)
            for (int64_t i = 0; i < frames[k]->m_sample_frames; ++i)
                peak = std::max(peak, std::fabs(Sample(*frames[k], i)));
        return peak;
    }

    // The frequency of the first channel over the loud frames since the
    // mark (16-bit or float): the sample rate over the median distance
    // between rising zero crossings, which gaps in the sound barely move;
    // 0 when too little was loud.
    double LoudFrequency(size_t from = 0)
    {
        std::lock_guard<std::mutex> g(lock);
        std::vector<int64_t> gaps;
        int rate = 0;
        int64_t last = -1, at = 0;
        float previous = 0;
        for (size_t k = from; k < frames.size(); ++k) {
            const AudioFrame &f = *frames[k];
            float peak = 0;
            for (int64_t i = 0; i < f.m_sample_frames; ++i)
                peak = std::max(peak, std::fabs(Sample(f, i)));
            if (peak < 0.05f) {
                last = -1; // silence breaks the run
                at += f.m_sample_frames;
                continue;
            }
            rate = f.m_sample_rate;
            for (int64_t i = 0; i < f.m_sample_frames; ++i, ++at) {
                const float v = Sample(f, i);
                if (previous < 0 && v >= 0) {
                    if (last >= 0)
                        gaps.push_back(at - last);
                    last = at;
                }
                previous = v;
            }
        }
        if (gaps.size() < 50 || rate <= 0)
            return 0.0;
        std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
        return double(rate) / double(gaps[gaps.size() / 2]);
    }

    std::mutex lock;
    std::vector<std::unique_ptr<AudioFrame>> frames;
};
