// bench-libs: Commanders PkgConfig::SWRESAMPLE
//
// One tick of the audio mixer with 2 and with 8 inputs of 16-bit stereo at
// 48 kHz (one video frame, 1600 sample frames, each) into a 16-bit stereo mix
// at 44.1 kHz and 30 fps: conversion, metering and placement of every input,
// then the tick's chunk, its dither and the level report. Beside it
// libswresample converts the same inputs, one context each, in the same run
// (target: the mixer at most 1.5 times as slow). "news" counts operator-new
// calls per tick once warm (target 0); each input packet shares one prepared
// buffer.

#include "Commanders/audio/MixerCommander.h"
#include "Control/AudioFrame.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/commands/AudioCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include "CountAllocations.h"
#include "CountingSink.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int kInRate = 48000;
constexpr int kFrames = 1600; // one frame of video at 30 fps

std::unique_ptr<AudioFrame> Input(int source)
{
    auto f = std::make_unique<AudioFrame>(unsigned(kFrames * 4), 0u, true);
    auto *s = reinterpret_cast<int16_t *>(f->GetData());
    for (int i = 0; i < kFrames; ++i)
        s[2 * i] = s[2 * i + 1] = int16_t(4000 * std::sin(2 * M_PI * (220.0 + 110.0 * source) * i / kInRate));
    f->m_channels = 2;
    f->m_sample_rate = kInRate;
    f->m_format = SF_S16LE;
    f->m_sample_frames = kFrames;
    f->m_source_id = source;
    return f;
}

// The program's settings (from the built resources, copied) at 44.1 kHz
// stereo and 30 fps, and a root that drops the level reports.
struct MixerRig
{
    MixerRig()
    {
        const QDir built(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath() + "/../Resources");
        for (const QString &file : built.entryList({"*.xml"}, QDir::Files))
            QFile::copy(built.filePath(file), folder.filePath(file));
        store = std::make_unique<settings::HarvolySettings>(folder.path() + "/");
        store->Load();
        auto level = store->GetGeneralLevel(store->GetCurrentSettingsLevel());
        level->SetItemContent("audio_samples_per_seconds", "44100");
        level->SetItemContent("audio_num_channels", "2");
        level->Frames_per_second(30.0);
        store->GetGlobal()->Set(settings::gkey::device_rate, false);
        SetSettingsObject(store.get());
        SetPostCommandFunction([](Command *cmd) { delete cmd; });
    }
    ~MixerRig()
    {
        SetPostCommandFunction(nullptr);
        SetSettingsObject(nullptr);
    }
    QTemporaryDir folder;
    std::unique_ptr<settings::HarvolySettings> store;
};

void BM_MixerTick(benchmark::State &state)
{
    const int inputs = int(state.range(0));
    MixerRig rig;
    MixerCommander mixer(nullptr, "MixerCommander");
    CountingSink sink;
    mixer.initialize();
    mixer.ConnectTo(sink, 1, 1);
    mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_START), 1);
    std::vector<std::unique_ptr<AudioFrame>> prepared;
    for (int i = 0; i < inputs; ++i) {
        prepared.push_back(Input(i));
        EnableAudioDeviceMixerCmd enable(i);
        mixer.execCommand(&enable);
    }
    long tick = 0;
    auto run = [&] {
        const double t = double(tick++) * 1000.0 / 30.0;
        for (const auto &p : prepared) {
            auto *f = new AudioFrame(*p);
            f->SetCreationTime(t);
            mixer.ReceivePacket(f, 1);
        }
        auto *sync = new Packet(0u, unsigned(tick), Packet::PAK_SYNC_SOURCE, true);
        sync->SetCreationTime(t);
        mixer.ReceivePacket(sync, 1);
    };
    for (int i = 0; i < 60; ++i) // warm: converters, accumulator, pools
        run();
    const long before = AllocationCount().load();
    const long sentBefore = sink.received.load();
    for (auto _ : state)
        run();
    state.counters["news"] = double(AllocationCount().load() - before) / double(state.iterations());
    state.counters["chunks"] = double(sink.received.load() - sentBefore) / double(state.iterations());
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * inputs);
    mixer.ReceiveCommandPacketTarget(new CommandPacket(CMD_STOP), 1);
}

void BM_SwrSameInputs(benchmark::State &state)
{
    const int inputs = int(state.range(0));
    AVChannelLayout stereo;
    av_channel_layout_default(&stereo, 2);
    std::vector<SwrContext *> contexts(size_t(inputs), nullptr);
    for (SwrContext *&swr : contexts) {
        if (swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &stereo, AV_SAMPLE_FMT_S16, kInRate, 0,
                                nullptr) < 0 ||
            swr_init(swr) < 0) {
            state.SkipWithError("swr_init failed");
            break;
        }
    }
    std::vector<std::unique_ptr<AudioFrame>> prepared;
    for (int i = 0; i < inputs; ++i)
        prepared.push_back(Input(i));
    std::vector<uint8_t> out(size_t(kFrames + 64) * 4);
    uint8_t *outp[1] = {out.data()};
    for (auto _ : state) {
        for (int i = 0; i < inputs; ++i) {
            const uint8_t *in[1] = {prepared[size_t(i)]->GetData()};
            benchmark::DoNotOptimize(swr_convert(contexts[size_t(i)], outp, kFrames + 64, in, kFrames));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames * inputs);
    for (SwrContext *&swr : contexts)
        swr_free(&swr);
    av_channel_layout_uninit(&stereo);
}

BENCHMARK(BM_MixerTick)->Arg(2)->Arg(8)->ArgName("inputs");
BENCHMARK(BM_SwrSameInputs)->Arg(2)->Arg(8)->ArgName("inputs");

} // namespace
