#pragma once
// What the processing-root chain benchmarks share: the level the chain runs
// at, the camera and screen pictures, the video nodes in the root's order
// and one frame period's pictures and tick. Include after
// CompositeBenchSupport.h and CountingSink.h.

#include "Commanders/video/ColorCorrectionCommander.h"
#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Commanders/video/ConstantFrameRate.h"
#include "Commanders/video/EffectsCommander.h"
#include "Commanders/video/MultiQualityCommander.h"
#include "Commanders/video/RescalerCommander.h"
#include "Control/Packet.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"

#include "BenchSettings.h"

#include <algorithm>
#include <memory>
#include <vector>

constexpr double kChainPeriodMs = 1000.0 / 30.0;

// A patterned picture of w x h pixels of bytesPerPixel bytes, rows packed.
inline std::unique_ptr<VideoFrame> ChainPicture(int format, int sourceType, int w, int h, int bytesPerPixel)
{
    auto f = std::make_unique<VideoFrame>(unsigned(w * h * bytesPerPixel), 1, true);
    const std::vector<uint8_t> p = Pattern(w, h, unsigned(format));
    std::copy(p.begin(), p.begin() + f->GetSize(), f->GetData());
    f->m_format = format;
    f->m_source_type = sourceType;
    f->m_width = w;
    f->m_height = h;
    f->m_bytes_per_line = w * bytesPerPixel;
    return f;
}

// The multi-quality level whose largest member has the size, each member
// with its own encoder, the software renderer; the frame rate from the
// level, not a device. Undo with EndRunSettingsLevel().
inline void UseChainLevel(BenchSettings &bs, const Size &s)
{
    settings::HarvolySettings &store = bs.settings();
    store.GetGlobal()->Set(settings::gkey::device_rate, false);
    store.GetGlobal()->Set(settings::gkey::parallel_stream, false);
    store.GetGlobal()->Set(settings::gkey::effect_render_mothod, 2);
    store.SetCurrentSettingsLevelForRun(s.w == 1280 ? settings::SETTINGS_LEVEL_HIGH_MEDIUM_MOBILE
                                                    : settings::SETTINGS_LEVEL_HD_MEDIUM_MOBILE);
}

// The video nodes of the processing root. ConnectEnds wires the source into
// the conversion, rescaler and compositor, and the constant frame rate,
// multi-quality copies and their YUV conversion into the sink; the caller
// wires the compositor's output to the correction and the correction's to
// the constant frame rate, with whatever sits between them.
struct VideoChainNodes {
    ColorspaceConverterCommander colorspace{nullptr, "ColorspaceConverterCommander"};
    RescalerCommander rescaler{nullptr, "RescalerCommander"};
    EffectsCommander effects{nullptr, "EffectsCommander"};
    ColorCorrectionCommander correction{nullptr, "ColorCorrectionCommander"};
    ConstantFrameRate constantRate{nullptr, "ConstantFrameRateCommander"};
    MultiQualityCommander multiQuality{nullptr, "MultiQualityCommander"};

    void ConnectEnds(CommandTarget &source, CommandTarget &sink)
    {
        source.ConnectTo(colorspace, 0, 1);
        colorspace.ConnectTo(rescaler, 1, 0);
        rescaler.ConnectTo(effects, 0, 1);
        constantRate.ConnectTo(multiQuality, 0, 0);
        multiQuality.ConnectTo(colorspace, 0, 0);
        colorspace.ConnectTo(sink, 0, 0);
    }

    // The inset layout: the screen full frame, the camera in a corner.
    void UseInset()
    {
        BroadcastingModeCmd inset(2);
        effects.execCommand(&inset);
    }
};

// One period's pictures on pin 0 (the camera at the programme size, the
// screen at 1080p), stamped ahead of the tick of period n that follows.
// Returns the tick's time in milliseconds.
inline double SendChainPictures(CommandTarget &source, const VideoFrame &camera, const VideoFrame &screen,
                                unsigned n)
{
    const double t = n * kChainPeriodMs;
    auto *c = new VideoFrame(camera);
    c->SetCreationTime(t - 5.0);
    source.SendPacket(c, 0);
    auto *sc = new VideoFrame(screen);
    sc->SetCreationTime(t - 3.0);
    source.SendPacket(sc, 0);
    return t;
}

inline void SendChainTick(CommandTarget &source, int pin, unsigned n, double t)
{
    auto *tick = new Packet(0u, n, Packet::PAK_SYNC_SOURCE, true);
    tick->SetCreationTime(t);
    source.SendPacket(tick, pin);
}
