#pragma once
// PreviewAudioCommander (kind 12): the headphone monitor of the programme's
// sound. Plays every audio frame that passes through the system's audio
// player while enabled, and forwards every packet unchanged.
//
// Pins: in N -> out N, every packet; audio frames (16-bit interleaved at the
// quality level's rate and channel count, as the mixer makes them) are
// played on the way.
// Thread: none of its own; ReceivePacket, start and stop run on the sender's
// thread, execCommand on the thread that executes the command. The player is
// the sender's thread's only; the enabled flag is atomic.
// A player that does not open is dropped and tried again at every audio
// frame; its failure is logged once per run of failures.

#include "Control/CommandTarget.h"
#include "Control/commands/AudioCommands.h"

#include <atomic>

class AudioPlayBase;

class PreviewAudioCommander : public CommandTarget
{
public:
    PreviewAudioCommander(CommandTarget *parent, const char *name);
    ~PreviewAudioCommander() override;

    void initialize() override;
    // Handles AudioPreviewSetCmd only; passes nothing on.
    void execCommand(Command *cmd) override;
    // Rereads the rate, channels and preview_audio; starts without a player.
    void OnStartCommandPacket(Packet *packet) override;
    void OnStopCommandPacket() override;
    // Per frame: hands the bytes to the player (which copies them into
    // reused buffers); allocates nothing once the player is open.
    void ReceivePacket(Packet *packet, int inPin) override;

    void onAudioPreviewSetCmd(AudioPreviewSetCmd *cmd);
    // Destroys and deletes the player, if any.
    void Clear();

    bool HasPlayer() const { return m_player != nullptr; }
    bool Enabled() const { return m_enabled.load(); }

private:
    AudioPlayBase *m_player = nullptr; // owned; sender's thread only
    int m_channels = 0;                // sender's thread only
    int m_sample_rate = 0;             // sender's thread only
    std::atomic<bool> m_enabled{true};
    int m_failedOpens = 0;             // the current run of failed opens; sender's thread only
};
