#pragma once
// What the audio node tests share: a root that keeps the posted level
// reports, a collector of the packets a node sends, 16-bit frames of a
// constant value or a tone, ticks, and the shipped settings in a temporary
// folder.

#include "Control/AudioFrame.h"
#include "Control/CommandTarget.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"
#include "support/PrivateSettings.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A stand-in root, registered for its life: synchronous commands reach its
// execCommand, posted ones its Posted, and are deleted afterwards.
class StandInRoot : public CommandTarget
{
public:
    StandInRoot() : CommandTarget(nullptr, "Root", false)
    {
        SetRootCommandTarget(this);
        SetPostCommandFunction([this](Command *cmd) {
            Posted(cmd);
            delete cmd;
        });
    }
    ~StandInRoot() override
    {
        SetPostCommandFunction(nullptr);
        SetRootCommandTarget(nullptr);
    }

protected:
    virtual void Posted(Command *) {}
};

// Keeps a copy of each posted level report and the texts of the start-up
// progress.
class ReportRoot : public StandInRoot
{
public:
    void execCommand(Command *cmd) override
    {
        if (auto *p = dynamic_cast<ShowInitializingProgressCmd *>(cmd)) {
            std::lock_guard<std::mutex> g(m_mutex);
            progress.push_back(p->m_text.toStdString());
        }
    }
    std::vector<AudioMixerUvMeterValueCmd> reports()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_reports;
    }
    void clearReports()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_reports.clear();
    }
    size_t reportCount()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return m_reports.size();
    }
    std::vector<std::string> progress;

protected:
    void Posted(Command *cmd) override
    {
        if (auto *r = dynamic_cast<AudioMixerUvMeterValueCmd *>(cmd)) {
            std::lock_guard<std::mutex> g(m_mutex);
            m_reports.push_back(*r);
        }
    }

private:
    std::mutex m_mutex;
    std::vector<AudioMixerUvMeterValueCmd> m_reports;
};

// Keeps what arrives: audio frames (header and samples), other packets by
// type and pin, command packets by code. Runs on its sender's thread.
class Collector : public CommandTarget
{
public:
    struct Frame
    {
        int pin;
        int sourceId;
        int rate;
        int channels;
        SampleFormat format;
        int64_t sampleFrames;
        int64_t position;
        double time;
        unsigned number;
        bool mute;
        std::vector<int16_t> samples;
    };
    struct Other
    {
        int pin;
        int type;
        int code;
    };

    Collector() : CommandTarget(nullptr, "Collector", false) {}
    void ReceivePacket(Packet *p, int pin) override
    {
        std::lock_guard<std::mutex> g(m_mutex);
        if (p->GetType() == Packet::PAK_AUDIO) {
            auto *a = static_cast<AudioFrame *>(p);
            Frame f{pin, a->m_source_id, a->m_sample_rate, a->m_channels, a->m_format, a->m_sample_frames,
                    a->m_sample_position, p->GetCreationTime(), p->FrameNumber(), a->m_mute, {}};
            f.samples.resize(p->GetSize() / 2);
            std::memcpy(f.samples.data(), p->GetData(), f.samples.size() * 2);
            frames.push_back(std::move(f));
        } else {
            others.push_back({pin, p->GetType(), 0});
        }
        delete p;
    }
    void ReceiveCommandPacket(Packet *p, int pin) override
    {
        {
            std::lock_guard<std::mutex> g(m_mutex);
            others.push_back({pin, p->GetType(), CommandPacket::CodeOf(p)});
        }
        delete p;
    }
    // Samples of every frame from pin, in arrival order.
    std::vector<int16_t> stream(int pin = 1)
    {
        std::lock_guard<std::mutex> g(m_mutex);
        std::vector<int16_t> out;
        for (const Frame &f : frames)
            if (f.pin == pin)
                out.insert(out.end(), f.samples.begin(), f.samples.end());
        return out;
    }
    size_t frameCount()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        return frames.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> g(m_mutex);
        frames.clear();
        others.clear();
    }

    std::vector<Frame> frames; // guarded by m_mutex when threads send
    std::vector<Other> others;

private:
    std::mutex m_mutex;
};

// A 16-bit frame of `frames` sample frames whose sample k of sample frame i
// is value(i, k); source id, rate and creation time as given.
inline AudioFrame *Pcm16(int sourceId, int rate, int channels, int frames, double timeMs,
                         const std::function<int16_t(int64_t, int)> &value)
{
    const unsigned bytes = unsigned(frames * channels * 2);
    auto *f = new AudioFrame(bytes, 0, true);
    auto *s = reinterpret_cast<int16_t *>(f->GetData());
    for (int i = 0; i < frames; ++i)
        for (int k = 0; k < channels; ++k)
            s[i * channels + k] = value(i, k);
    f->m_channels = channels;
    f->m_sample_rate = rate;
    f->m_format = SF_S16LE;
    f->m_sample_frames = frames;
    f->m_source_id = sourceId;
    f->m_encoding = AudioFrame::ENC_PCM;
    f->SetCreationTime(timeMs);
    return f;
}

inline AudioFrame *Constant16(int sourceId, int rate, int channels, int frames, double timeMs, int16_t v)
{
    return Pcm16(sourceId, rate, channels, frames, timeMs, [v](int64_t, int) { return v; });
}

// A sine of hz on every channel, continuing from sample frame `first`.
inline AudioFrame *Tone16(int sourceId, int rate, int channels, int frames, double timeMs, int64_t first, double hz,
                          double amplitude)
{
    return Pcm16(sourceId, rate, channels, frames, timeMs, [=](int64_t i, int) {
        return int16_t(std::lround(amplitude * std::sin(2.0 * M_PI * hz * double(first + i) / double(rate))));
    });
}

inline Packet *Tick(double timeMs, unsigned number = 0)
{
    auto *p = new Packet(0u, number, Packet::PAK_SYNC_SOURCE, true);
    p->SetCreationTime(timeMs);
    return p;
}

// Keeps the frames a recorder delivers (its AddPacket is the recorder's
// callback), on the recorder's thread.
class FrameKeeper : public CommandTarget
{
public:
    FrameKeeper() : CommandTarget(nullptr, "FrameKeeper", false) {}
    void AddPacket(Packet *p) override
    {
        std::lock_guard<std::mutex> g(lock);
        frames.emplace_back(static_cast<AudioFrame *>(p));
    }
    std::mutex lock;
    std::vector<std::unique_ptr<AudioFrame>> frames; // guarded by lock
};

// Rising crossings per second of the first channel of 16-bit or float
// frames, over the frames whose peak reaches minPeak (loud counts them); a
// crossing goes from below -minPeak / 2 to above minPeak / 2, so that noise
// in the last bits of quiet stretches adds none.
inline double ToneFrequency(const std::vector<std::unique_ptr<AudioFrame>> &frames, float minPeak, size_t &loud)
{
    std::vector<float> all;
    int rate = 0;
    loud = 0;
    for (const auto &f : frames) {
        const char *d = reinterpret_cast<const char *>(f->GetData());
        const size_t bytes = size_t(AudioFormatBits(f->m_format) / 8);
        std::vector<float> samples;
        float peak = 0;
        for (int64_t i = 0; i < f->m_sample_frames; ++i) {
            const size_t at = size_t(i * f->m_channels) * bytes;
            float v = 0;
            if (f->m_format == SF_F32LE) {
                std::memcpy(&v, d + at, 4);
            } else if (f->m_format == SF_S16LE) {
                int16_t s;
                std::memcpy(&s, d + at, 2);
                v = s / 32768.0f;
            }
            samples.push_back(v);
            peak = std::max(peak, std::fabs(v));
        }
        if (peak < minPeak)
            continue;
        ++loud;
        all.insert(all.end(), samples.begin(), samples.end());
        rate = f->m_sample_rate;
    }
    int crossings = 0;
    bool below = false;
    for (const float v : all) {
        if (v < -minPeak / 2) {
            below = true;
        } else if (below && v > minPeak / 2) {
            ++crossings;
            below = false;
        }
    }
    return all.empty() ? 0.0 : crossings * double(rate) / double(all.size());
}

// The private settings copy, reading the level's frame rate.
class TestSettings
{
public:
    TestSettings()
    {
        // The level's own frame rate, not a camera's.
        global()->Set(settings::gkey::device_rate, false);
    }

    settings::SettingsHandler<settings::GlobalSettings> global() { return m_private.store().GetGlobal(); }
    settings::SettingsHandler<settings::GeneralSettings> general()
    {
        return m_private.store().GetGeneralLevel(m_private.store().GetCurrentSettingsLevel());
    }
    void SetFormat(int rate, int channels, double fps)
    {
        general()->SetItemContent("audio_samples_per_seconds", std::to_string(rate));
        general()->SetItemContent("audio_num_channels", std::to_string(channels));
        general()->Frames_per_second(fps);
    }
    void Set(const char *key, const std::string &text) { global()->SetItemContent(key, text); }
    // Takes the keys out of the global file and reads the files again.
    void RemoveGlobalKeys(const std::vector<std::string> &keys)
    {
        m_private.RemoveGlobalKeys(keys);
        global()->Set(settings::gkey::device_rate, false);
    }

private:
    PrivateSettings m_private;
};
