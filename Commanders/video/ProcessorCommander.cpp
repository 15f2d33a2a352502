/*
 * Builds the processing chain as ten child nodes, registers them and wires their pins, while the
 * node itself only forwards each packet on the pin number it arrived on. Pictures entering on pin
 * 0 run through the thread wrapper, converter, rescaler, effects, mixer, colour correction,
 * preview, constant frame rate and multi-quality. They then pass back through the converter to
 * this node's in-pin 1. Sound entering on pin 3 goes from the wrapper to the mixer's pin 1, then
 * the preview's pin 1, then this node's in-pin 4.
 */
#include "Commanders/video/ProcessorCommander.h"

#include "Commanders/audio/MixerCommander.h"
#include "Commanders/audio/UvMeterCommander.h"
#include "Commanders/video/ColorCorrectionCommander.h"
#include "Commanders/video/ColorspaceConverterCommander.h"
#include "Commanders/video/ConstantFrameRate.h"
#include "Commanders/video/EffectsCommander.h"
#include "Commanders/video/MultiQualityCommander.h"
#include "Commanders/video/PreviewCommander.h"
#include "Commanders/video/RescalerCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/ThreadWrapperCommander.h"

ProcessorCommander::ProcessorCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    DebugLog("Creating ProcessorCommander");
    setKind(node_kind::ProcessorCommander);
    CreateChilds();
    DebugLog("Creating ProcessorCommander Done");
}

ProcessorCommander::~ProcessorCommander() = default;

void ProcessorCommander::CreateChilds()
{
    // Children are held by shared pointers and also handed to addCommandTarget, so ownership is
    // shared with the target list.
    m_threadWrapper = std::make_shared<ThreadWrapperCommander>(this, "ProcessorThreadWrapperCommander");
    m_threadWrapper->setKind(node_kind::ThreadWrapperProcessor);
    m_colorspaceConverter = std::make_shared<ColorspaceConverterCommander>(this, "ColorspaceConverterCommander");
    m_colorCorrection = std::make_shared<ColorCorrectionCommander>(this, "ColorCorrectionCommander");
    m_rescaler = std::make_shared<RescalerCommander>(this, "RescalerCommander");
    m_constantFrameRate = std::make_shared<ConstantFrameRate>(this, "ConstantFrameRateCommander");
    m_effects = std::make_shared<EffectsCommander>(this, "EffectsCommander");
    m_mixer = std::make_shared<MixerCommander>(this, "MixerCommander");
    m_preview = std::make_shared<PreviewCommander>(this, "PreviewCommander");
    m_multiQuality = std::make_shared<MultiQualityCommander>(this, "MultiQualityCommander");
    m_uvMeter = std::make_shared<UvMeterCommander>(this, "UvMeter");

    addCommandTarget(m_threadWrapper);
    addCommandTarget(m_colorspaceConverter);
    addCommandTarget(m_colorCorrection);
    addCommandTarget(m_rescaler);
    addCommandTarget(m_constantFrameRate);
    addCommandTarget(m_effects);
    addCommandTarget(m_mixer);
    addCommandTarget(m_preview);
    addCommandTarget(m_uvMeter);
    addCommandTarget(m_multiQuality);

    // Wiring comes last because every link dereferences a child that must already exist.
    MakeConnections();
}

void ProcessorCommander::MakeConnections()
{
    ConnectTo(*m_threadWrapper, 0, 0);
    // A packet arriving on this node's pin 3 leaves on out-pin 3, which this link feeds into the
    // wrapper's in-pin 1.
    ConnectTo(*m_threadWrapper, 3, 1);
    m_threadWrapper->ConnectTo(*m_colorspaceConverter, 0, 1);
    m_colorspaceConverter->ConnectTo(*m_rescaler, 1, 0);
    m_rescaler->ConnectTo(*m_effects, 0, 1);
    m_effects->ConnectTo(*m_mixer, 0, 0);
    m_mixer->ConnectTo(*m_colorCorrection, 0, 0);
    m_colorCorrection->ConnectTo(*m_preview, 0, 0);
    m_preview->ConnectTo(*m_constantFrameRate, 0, 0);
    m_constantFrameRate->ConnectTo(*m_multiQuality, 0, 0);
    // The converter serves twice: raw pictures enter on pin 1 toward the rescaler, and finished
    // ones return on pin 0 and go out to this node.
    m_multiQuality->ConnectTo(*m_colorspaceConverter, 0, 0);
    m_colorspaceConverter->ConnectTo(*this, 0, 1);
    m_threadWrapper->ConnectTo(*m_mixer, 1, 1);
    m_mixer->ConnectTo(*m_preview, 1, 1);
    m_preview->ConnectTo(*this, 1, 4);
}

void ProcessorCommander::execCommand(Command *cmd)
{
    CommandTarget::execCommand(cmd);
}

void ProcessorCommander::ReceivePacket(Packet *packet, int inPin)
{
    SendPacket(packet, inPin);
}

void ProcessorCommander::OnStartCommandPacket(Packet *) {}

void ProcessorCommander::OnStopCommandPacket() {}
