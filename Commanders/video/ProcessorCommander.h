#pragma once
// ProcessorCommander: the patch panel between the source node and the
// encoder node. It relays every media packet from its input N to its output
// N, where the video and audio processing chain (its children) is wired.
// Pins: in 0 captured video, in 3 captured audio -> out 0 / out 3 into the
// thread wrapper; the chain returns processed video on in 1 and audio on in 4
// -> out 1 / out 4 to the encoder. Start and stop packets follow the same rule
// through the base.
// Thread: none of its own; the chain behind the wrapper runs on the wrapper's
// thread. No locks of its own.

#include "Control/CommandTarget.h"

#include <memory>

class ProcessorCommander : public CommandTarget
{
public:
    ProcessorCommander(CommandTarget *parent, const char *name);
    ~ProcessorCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;

    std::shared_ptr<CommandTarget> m_threadWrapper;
    std::shared_ptr<CommandTarget> m_colorCorrection;
    std::shared_ptr<CommandTarget> m_colorspaceConverter;
    std::shared_ptr<CommandTarget> m_rescaler;
    std::shared_ptr<CommandTarget> m_effects;
    std::shared_ptr<CommandTarget> m_mixer;
    std::shared_ptr<CommandTarget> m_preview;
    std::shared_ptr<CommandTarget> m_multiQuality;
    std::shared_ptr<CommandTarget> m_uvMeter;
    std::shared_ptr<CommandTarget> m_constantFrameRate;
    const bool m_useThreadWrapper = true;
    const bool m_useConstantFrameRate = true;

private:
    void CreateChilds();
    void MakeConnections();
};
