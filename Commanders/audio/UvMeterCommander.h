#pragma once
// UvMeterCommander (kind 18): meters every audio frame that passes, one meter
// per source id, posts one level report (AudioMixerUvMeterValueCmd with a
// single record) per frame to the main thread and forwards the frame. The
// device configuration dialog runs a capture card's audio through it; the
// processor keeps one whose pins nobody connects.
//
// Pins: any in pin: AudioFrames and PAK_SYNC_SOURCE ticks -> out 0; every
// other packet is logged and deleted. Frames of source ids outside 0..31
// (the mix among them) pass unmetered and unreported.
// Thread: no thread of its own; runs on its sender's thread (the dialog's
// start and stop on the main thread, the frames on the capture device's
// audio thread while the device runs, never both at once). No lock.
// Its start and stop replace the base's: the started flag is not kept.

#include "Control/CommandTarget.h"

#include <memory>

class AudioFrameConvertor;

class UvMeterCommander : public CommandTarget
{
public:
    static constexpr int kSources = 32;

    UvMeterCommander(CommandTarget *parent, const char *name);
    ~UvMeterCommander() override;

    void initialize() override;
    // Handles nothing and passes nothing on.
    void execCommand(Command *cmd) override;
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;
    // Per frame: the meter's conversion and one recycled report; a meter is
    // made on a source's first frame or change of format.
    void ReceivePacket(Packet *packet, int inPin) override;

    double minimum() const { return m_minimum; }
    double fall() const { return m_fall; }
    double calibration() const { return m_calibration; }
    int overloadThreshold() const { return m_overloadThreshold; }

private:
    void DeleteAllAudioConvertor();

    std::unique_ptr<AudioFrameConvertor> m_meters[kSources]; // sender's thread only
    double m_minimum = -90.0;
    double m_fall = 0.14;
    double m_calibration = 0.0;
    int m_overloadThreshold = 10;
};
