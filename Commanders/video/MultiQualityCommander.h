#pragma once
// MultiQualityCommander: when a multi-quality broadcast gives every profile
// an encoder of its own (parallel_stream off), each programme picture goes
// out as one scaled copy per member profile of another size, tagged with that
// profile, followed by the picture itself tagged with the profile of its own
// size; a copy is scaled from the smallest picture made so far that covers
// it and shows the whole picture (the mobile copy from the medium one), not
// from the programme picture every time. Otherwise (one encoder for every profile, or a single level) pictures
// pass untouched. The chain's tick packets end here.
//
// Pins: in 0 -> out 0 (pictures leave on the pin number they came in on).
// Thread: packets and the start on the processor wrapper's thread;
// StopBroadcastFinishedCmd on the main thread only clears m_running.
// m_profiles is written by the start and read by the packets, both on the
// wrapper's thread. No lock.
// Ownership: each copy is new and handed on; packets not sent are released.

#include "Commanders/encoding/VideoSettingsValues.h"
#include "Control/CommandTarget.h"
#include "settings/HarvolySettings.h"

#include <atomic>
#include <cstdint>
#include <vector>

class Command;
class Packet;

class MultiQualityCommander : public CommandTarget
{
public:
    // One member profile as the video encoder will really produce it; only
    // the size and the level are used here.
    struct ProfileInfo : VideoSettingsValues
    {
        settings::SettingsLevelType level = settings::SETTINGS_LEVEL_NORMAL;
    };

    MultiQualityCommander(CommandTarget *parent, const char *name);
    ~MultiQualityCommander() override;

    void execCommand(Command *cmd) override;
    void ReceivePacket(Packet *packet, int inPin) override;
    void OnStartCommandPacket(Packet *packet) override;

    // For tests: what the last start built.
    const std::vector<ProfileInfo> &profiles() const { return m_profiles; }
    bool copiesOn() const { return m_copiesOn.load(); }
    bool running() const { return m_running.load(); }

private:
    // Asks the encoder, through the root, what it will make of each member
    // of the current level; start only.
    void CreateProfiles();
    void onStopBroadcastFinishedCmd(Command *cmd);

    std::vector<ProfileInfo> m_profiles; // wrapper thread only
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_copiesOn{false};
};
