/*
 * Plays the sound of audio frames through an AudioPlayBase player while the enabled flag is set,
 * and forwards every packet on the pin it came in on. The start rereads the sample rate, channel
 * count and preview flag from the settings and drops any open player. The player is then made
 * lazily, at 16 bits per sample, by the first audio frame that finds the flag on, and destroyed by
 * the first frame that finds it off. A command can flip the flag from another thread, since only
 * the flag is shared.
 */
#include "Commanders/audio/PreviewAudioCommander.h"

#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "capture/AudioPlayBase.h"
#include "settings/GlobalSettings.h"
#include "settings/SettingsObject.h"

PreviewAudioCommander::PreviewAudioCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::PreviewAudioCommander);
}

PreviewAudioCommander::~PreviewAudioCommander() { Clear(); }

void PreviewAudioCommander::initialize() { CommandTarget::initialize(); }

void PreviewAudioCommander::execCommand(Command *cmd)
{
    if (cmd && cmd->type() == cmd_id::AudioPreviewSetCmd)
        onAudioPreviewSetCmd(static_cast<AudioPreviewSetCmd *>(cmd));
}

void PreviewAudioCommander::onAudioPreviewSetCmd(AudioPreviewSetCmd *cmd)
{
    ExecCommandLogScope log(this, cmd);
    // Only the atomic flag changes here; the player itself is made or dropped by the next audio
    // frame on the sender's thread.
    m_enabled.store(cmd->m_enabled);
}

void PreviewAudioCommander::Clear()
{
    if (!m_player)
        return;
    // Destroy runs before delete, and the pointer is reset so that the next enabled audio frame
    // allocates a fresh player.
    m_player->Destroy();
    delete m_player;
    m_player = nullptr;
}

void PreviewAudioCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("PreviewAudioCommander::StartBroadcast");
    Clear();
    // Zeroed first, so that without settings the player is asked to open at 0 Hz and 0 channels.
    m_sample_rate = 0;
    m_channels = 0;
    bool enabled = false;
    if (settings::HarvolySettings *s = GetSettings()) {
        auto general = s->GetGeneralLevel();
        m_sample_rate = int(general->GetItemValue("audio_samples_per_seconds").ToInt(0));
        m_channels = int(general->GetItemValue("audio_num_channels").ToInt(0));
        enabled = s->GetGlobal()->Get(settings::gkey::preview_audio); // writes false when missing
    }
    m_enabled.store(enabled);
    // A new run of failures starts at zero, so its first failure is logged again.
    m_failedOpens = 0;
    CommandTarget::OnStartCommandPacket(packet);
}

void PreviewAudioCommander::OnStopCommandPacket()
{
    DebugLog("PreviewAudioCommander::StopBroadcast");
    Clear();
    CommandTarget::OnStopCommandPacket();
}

void PreviewAudioCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    if (packet->GetType() == Packet::PAK_AUDIO) {
        const bool enabled = m_enabled.load();
        if (enabled && !m_player) {
            m_player = AudioPlayBase::AllocateAudioPlay();
            // A failed Create clears the player, so the next audio frame tries again; only the
            // failure that takes the count from 0 to 1 is logged, and a later success logs the
            // count and resets it, e.g. three failures then an open logs "after 3 failed
            // attempts".
            if (!m_player->Create(m_sample_rate, m_channels, 16)) {
                Clear();
                if (m_failedOpens++ == 0)
                    DebugLog("PreviewAudioCommander: the audio player did not open (%d Hz, %d channels); trying "
                             "again at every audio frame",
                             m_sample_rate, m_channels);
            } else if (m_failedOpens > 0) {
                DebugLog("PreviewAudioCommander: the audio player opened after %d failed attempts", m_failedOpens);
                m_failedOpens = 0;
            }
        }
        // The flag is read once per frame, so playing and clearing agree; a disabled frame
        // releases an open player.
        if (enabled && m_player)
            m_player->PlayAudio(reinterpret_cast<char *>(packet->GetData()), int(packet->GetSize()),
                                packet->GetCreationTime());
        else if (!enabled)
            Clear();
    }
    // Every packet is forwarded, audio or not, played or not.
    SendPacket(packet, inPin);
}
