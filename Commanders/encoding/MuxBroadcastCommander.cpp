/*
 * Routes encoded video (in pin 0) and audio (in pin 1) packets to one of several broadcast chains,
 * one per quality level. Each chain is a thread wrapper, interleaver, broadcast node and sink, all
 * built by CreateChilds from the constructor. On each start command packet the node re-reads the
 * settings, chooses single or multi quality, marks the active chains and the main one, rewires
 * them onto out pins 2k/2k+1, and sends each broadcast node its commands. Media and codec commands
 * go only to the chain of their level, while command packets are copied to every active chain. The
 * node also tracks lost connections per level and keeps a mutex-guarded list of recorded files
 * that a rename command can move on disk.
 */
#include "Commanders/encoding/MuxBroadcastCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Commanders/encoding/AudioVideoMuxerCommander.h"
#include "Commanders/encoding/BroadcastCommander.h"
#include "Commanders/encoding/SinkCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/RecordingCommands.h"
#include "settings/SettingsObject.h"
#include "web/APIModule.h"

#include <QFile>

#include <algorithm>

MuxBroadcastCommander::MuxBroadcastCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::MuxBroadcastCommander);
    m_multiQuality = false;
    // The chain set follows the settings as they are at construction; later starts only choose
    // among these chains and never add any.
    CreateChilds();
    m_lost.fill(false);
}

MuxBroadcastCommander::~MuxBroadcastCommander() = default;

void MuxBroadcastCommander::CreateChilds()
{
    InitializeBroadcastersList();
    AddBroadcasterTargets();
}

void MuxBroadcastCommander::InitializeBroadcastersList()
{
    // Always followed by AddBroadcasterTargets, which registers every chain built here as a child.
    m_chains.clear();
    settings::HarvolySettings *s = GetSettings();
    std::vector<settings::SettingsLevelType> levels;
    if (s)
        levels = s->GetAllMultiQualityProfiles();
    // This only records whether any multi-quality profile exists; CheckMultiQualityMode sets it
    // again on every start from the current level.
    m_multiQuality = !levels.empty();
    // With no profiles or no settings, one chain with the custom level is still built, so m_chains
    // is never empty after this method.
    if (levels.empty())
        levels.push_back(settings::SETTINGS_LEVEL_CUSTOM);
    m_mainIndex = 0;
    m_chains.reserve(levels.size());
    for (settings::SettingsLevelType level : levels) {
        MuxBroadcastProfile chain;
        chain.level = level;
        chain.interleaver = std::make_shared<AudioVideoMuxerCommander>(this, "AudioVideoMuxerCommander");
        chain.broadcaster = std::make_shared<BroadcastCommander>(this, "BroadcastCommander");
        chain.sink = std::make_shared<SinkCommander>(this);
        chain.wrapper = std::make_shared<ThreadWrapperCommander>(this, "AudioVideoMixerThreadWrapperCommander");
        m_chains.push_back(std::move(chain));
    }
}

void MuxBroadcastCommander::AddBroadcasterTargets()
{
    // Every chain is registered, active or not, so that base-class dispatch of single-quality
    // codec commands reaches its nodes.
    for (MuxBroadcastProfile &chain : m_chains) {
        addCommandTarget(chain.interleaver);
        addCommandTarget(chain.broadcaster);
        addCommandTarget(chain.sink);
        addCommandTarget(chain.wrapper);
    }
}

void MuxBroadcastCommander::execCommand(Command *cmd)
{
    LogExecCommand(cmd, true);
    // A null command maps to type 0 and falls to the default branch.
    switch (cmd ? cmd->type() : 0) {
    case cmd_id::InitRTMPWriterCmd:
        RedirectInitRTMPWriterCmd(static_cast<InitRTMPWriterCmd *>(cmd));
        break;
    case cmd_id::SendSpsPpsCmd:
        RedirectSendSpsPpsCmd(static_cast<SendSpsPpsCmd *>(cmd));
        break;
    // Lost-stream and recorded-file handling belong to this node; the
    // chains below must not see them.
    case cmd_id::NotifyConnectionLostCmd:
        onNotifyConnectionLostCmd(cmd);
        break;
    case cmd_id::NotifyConnectionLostReconnectSuccessfullCmd:
        onNotifyConnectionLostReconnectSuccessfullCmd(cmd);
        break;
    case cmd_id::LocalFileNameCmd:
        onLocalFileNameCmd(cmd);
        break;
    case cmd_id::RenameLocalFileCmd:
        onRenameLocalFileCmd(cmd);
        break;
    default:
        CommandTarget::execCommand(cmd);
        break;
    }
    LogExecCommand(cmd, false);
}

// Linear search for the first chain that is active and has this level; an inactive chain of the
// same level is skipped. For example, with levels [A, B, C] and B inactive, level B gives -1.
int MuxBroadcastCommander::FindActiveChain(int level) const
{
    for (size_t i = 0; i < m_chains.size(); ++i)
        if (m_chains[i].active && int(m_chains[i].level) == level)
            return int(i);
    return -1;
}

int MuxBroadcastCommander::GetBroadcasterIndex(const Packet *packet) const
{
    return FindActiveChain(packet->GetProfile());
}

void MuxBroadcastCommander::RedirectCodecCommand(Command &cmd, int level)
{
    // Single quality goes through base dispatch to all children; multi quality drops a command
    // whose level has no active chain.
    if (!m_multiQuality) {
        CommandTarget::execCommand(&cmd);
        return;
    }
    const int i = FindActiveChain(level);
    if (i >= 0)
        SendToChain(i, cmd);
}

void MuxBroadcastCommander::RedirectInitRTMPWriterCmd(InitRTMPWriterCmd *cmd)
{
    RedirectCodecCommand(*cmd, cmd->m_level);
}

void MuxBroadcastCommander::RedirectSendSpsPpsCmd(SendSpsPpsCmd *cmd)
{
    RedirectCodecCommand(*cmd, cmd->m_level);
}

void MuxBroadcastCommander::ReceivePacket(Packet *packet, int inPin)
{
    // A null packet is only ignored; every other early return below deletes the packet or passes
    // it on.
    if (!packet)
        return;
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "MuxBroadcastCommander");
        delete packet;
        return;
    }
    // Pins other than 0 and 1 pass through on the same pin number, with no type or profile check.
    if (inPin != 0 && inPin != 1) {
        SendPacket(packet, inPin);
        return;
    }
    const bool video = inPin == 0;
    if (packet->GetType() != (video ? Packet::PAK_VIDEO : Packet::PAK_AUDIO)) {
        DebugLog(video ? "MuxBroadcastCommander::ReceivePacket ERROR packet is not video"
                       : "MuxBroadcastCommander::ReceivePacket ERROR packet is not audio");
        delete packet;
        return;
    }
    // Single quality keeps the pin number, which matches the 0/1 pins that MakeConnections gives
    // chain 0.
    if (!m_multiQuality) {
        SendPacket(packet, inPin);
        return;
    }
    const int i = GetBroadcasterIndex(packet);
    if (i < 0) {
        DebugLog("MuxBroadcastCommander: *** invalid profile index ***");
        delete packet;
        return;
    }
    const MuxBroadcastProfile &chain = m_chains[size_t(i)];
    // For example, the third active chain was given pins 4 and 5 by ConnectBroadcasters.
    SendPacket(packet, video ? chain.videoPin : chain.audioPin);
}

void MuxBroadcastCommander::ReceiveCommandPacket(Packet *packet, int inPin)
{
    if (!packet)
        return;
    const int code = CommandPacket::CodeOf(packet);
    // The start and stop hooks run before the packet is forwarded, so the chains are already
    // rewired and configured when the start packet reaches them.
    if (code == CMD_START) {
        DebugLog("%s:: Start Packet", name());
        if (startCount() == 1)
            OnStartCommandPacket(packet);
    } else if (code == CMD_STOP) {
        DebugLog("%s:: Stop Packet", name());
        if (startCount() == 0)
            OnStopCommandPacket();
    }
    // Only command-type packets on pins 0 and 1 are fanned out in multi quality; everything else
    // keeps its pin.
    if ((inPin != 0 && inPin != 1) || !m_multiQuality || packet->GetType() != Packet::PAK_COMMAND) {
        SendPacket(packet, inPin);
        return;
    }
    SendCommandPacketToAllBroadcasters(static_cast<CommandPacket *>(packet), inPin == 0);
}

// Each active chain gets its own packet: copies go to the second and later active chains, and the
// original goes to the first. The original is sent last because sending hands over ownership, so
// copying from it afterwards would read a packet that may already be gone. With no active chain
// the packet is deleted.
void MuxBroadcastCommander::SendCommandPacketToAllBroadcasters(CommandPacket *packet, bool videoPins)
{
    const MuxBroadcastProfile *first = nullptr;
    for (const MuxBroadcastProfile &chain : m_chains) {
        if (!chain.active)
            continue;
        if (!first) {
            first = &chain;
            continue;
        }
        // Shares the buffer; every header field comes along.
        auto *copy = new CommandPacket(*packet);
        copy->SetProfile(chain.level);
        SendPacket(copy, videoPins ? chain.videoPin : chain.audioPin);
    }
    if (!first) {
        delete packet;
        return;
    }
    packet->SetProfile(first->level);
    SendPacket(packet, videoPins ? first->videoPin : first->audioPin);
}

// The order matters. Disconnection uses the pins stored by the previous start and must precede
// MakeConnections, which overwrites them. The settings commands need the final active and main
// flags. The base start runs last.
void MuxBroadcastCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("MuxBroadcastCommander::onStartBroadcastCmd");
    {
        MutexLocker hold(m_filesLock);
        // Cleared so that recordedFiles lists only the files of this broadcast.
        m_files.clear();
    }
    CheckMultiQualityMode();
    MakeDisconnections();
    m_lost.fill(false);
    MakeConnections();
    SetBroadcasterSettings();
    CommandTarget::OnStartCommandPacket(packet);
}

void MuxBroadcastCommander::CheckMultiQualityMode()
{
    settings::HarvolySettings *s = GetSettings();
    const settings::SettingsLevelType current = s ? s->GetCurrentSettingsLevel() : settings::SETTINGS_LEVEL_NORMAL;
    // In multi quality m_mainIndex may be -1 when no member matches the level's encoded size.
    if (settings::HarvolySettings::IsMultiQualityLevel(current) && s) {
        m_multiQuality = true;
        ApplyProfiles();
        m_mainIndex = GetMainBroadcasterIndex();
        return;
    }
    m_multiQuality = false;
    m_mainIndex = 0;
    // Single quality uses chain 0 only; the active flags of the other chains are left as they are,
    // but ConnectBroadcasters never reaches them in this mode.
    if (m_chains.empty())
        return;
    MuxBroadcastProfile &chain = m_chains[0];
    chain.main = true;
    chain.active = true;
    // Codec 1 is the default when the setting is absent; SetBroadcasterSettings lets a chain
    // record only with codec 1.
    chain.videoCodec = s ? s->GetGeneralLevel(current)->GetItemValue<int>("rtmp_video_codec", 1) : 1;
}

void MuxBroadcastCommander::ApplyProfiles()
{
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    const settings::SettingsLevelType current = s->GetCurrentSettingsLevel();
    // Sizes as encoded: the level may hold the encoder's rounding of its
    // largest member's size, which the member itself does not.
    const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, current);
    const std::vector<settings::SettingsLevelType> members = s->GetMultiQualityProfiles(current);
    for (MuxBroadcastProfile &chain : m_chains) {
        // Chains whose level is not a member of the current multi-quality level are deactivated,
        // so they are not wired and receive no settings.
        if (std::find(members.begin(), members.end(), chain.level) == members.end()) {
            chain.active = false;
            continue;
        }
        chain.videoCodec = s->GetGeneralLevel(chain.level)->GetItemValue<int>("rtmp_video_codec", 1);
        chain.active = true;
        const H264vSoftsEncoder::Size own = H264vSoftsEncoder::LevelEncodedSize(*s, chain.level);
        // Several members can match the size and all become main; GetMainBroadcasterIndex takes
        // the first. For example, with the level encoded at 1280x720 and members at 1280x720 and
        // 640x360, only the first is main.
        chain.main = own.width == size.width && own.height == size.height;
    }
}

int MuxBroadcastCommander::GetMainBroadcasterIndex() const
{
    for (size_t i = 0; i < m_chains.size(); ++i)
        if (m_chains[i].main && m_chains[i].active)
            return int(i);
    return -1;
}

void MuxBroadcastCommander::MakeDisconnections()
{
    DisconnectBroadcasters(*this);
}

void MuxBroadcastCommander::MakeConnections()
{
    ConnectBroadcasters(*this, 0, 1, 2);
}

void MuxBroadcastCommander::DisconnectBroadcasters(CommandTarget &node)
{
    // Walks all chains, not only the active ones, so that links from a previous start whose chain
    // is now inactive are removed too.
    for (MuxBroadcastProfile &chain : m_chains) {
        node.Disconnect(chain.videoPin);
        node.Disconnect(chain.audioPin);
        chain.wrapper->Disconnect(0);
        chain.wrapper->Disconnect(1);
        chain.interleaver->Disconnect(0);
        chain.interleaver->Disconnect(1);
        // The base's, so that only the links go (see BroadcastCommander).
        chain.broadcaster->CommandTarget::Disconnect(4);
        chain.broadcaster->CommandTarget::Disconnect(5);
    }
}

void MuxBroadcastCommander::ConnectBroadcasters(CommandTarget &node, int videoPin, int audioPin, int step)
{
    // Single quality wires at most chain 0.
    const size_t count = m_multiQuality ? m_chains.size() : std::min<size_t>(1, m_chains.size());
    for (size_t i = 0; i < count; ++i) {
        MuxBroadcastProfile &chain = m_chains[i];
        if (!chain.active)
            continue;
        // Pins advance only for active chains, so the active chains get contiguous pairs: if
        // chains 0 and 2 are active, they get 0/1 and 2/3.
        chain.videoPin = videoPin;
        chain.audioPin = audioPin;
        chain.wrapper->setKind(node_kind::ThreadWrapperMuxer);
        node.ConnectTo(*chain.wrapper, videoPin, 0);
        node.ConnectTo(*chain.wrapper, audioPin, 1);
        chain.wrapper->ConnectTo(*chain.interleaver, 0, 0);
        chain.wrapper->ConnectTo(*chain.interleaver, 1, 1);
        chain.interleaver->ConnectTo(*chain.broadcaster, 0, 0);
        chain.interleaver->ConnectTo(*chain.broadcaster, 1, 1);
        // The broadcast node's out pins 4 and 5 feed the sink's in pins 0 and 1.
        chain.broadcaster->ConnectTo(*chain.sink, 4, 0);
        chain.broadcaster->ConnectTo(*chain.sink, 5, 1);
        videoPin += step;
        audioPin += step;
    }
}

MuxBroadcastCommander::StartStamp MuxBroadcastCommander::MakeStartStamp(const struct tm &local)
{
    StartStamp stamp;
    stamp.text = QString::asprintf("%d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                   local.tm_hour, local.tm_min, local.tm_sec);
    // For example, tm_mon 0, tm_mday 1, 01:02:03 gives 3723 + 86400 = 90123, which is unchanged by
    // the mask. Larger sums wrap: tm_mon 11 alone gives 29462400, which masks to 12685184.
    const long sum = long(local.tm_hour) * 3600 + local.tm_min * 60 + local.tm_sec + long(local.tm_mon) * 2678400 +
                     long(local.tm_mday) * 86400;
    stamp.identifier = int(sum & 0xFFFFFF);
    return stamp;
}

// The command runs directly on the chain's broadcast node, bypassing the wrapper, interleaver and
// sink. The observer sees it first. The index is not range-checked; callers pass active chain
// indexes.
void MuxBroadcastCommander::SendToChain(int chain, Command &cmd)
{
    if (m_observer)
        m_observer(chain, cmd);
    m_chains[size_t(chain)].broadcaster->execCommand(&cmd);
}

void MuxBroadcastCommander::SetBroadcasterSettings()
{
    settings::HarvolySettings *s = GetSettings();
    // Without settings the defaults are: streaming on, saving on, and recording only the highest.
    bool previewOnly = false, saveToFile = true, onlyHighest = true;
    QString channel, user;
    if (s) {
        auto global = s->GetGlobal();
        previewOnly = global->GetItemValue<bool>("rtmp_preview_only", false);
        saveToFile = global->GetItemValue<bool>("savetofile", true);
        onlyHighest = global->GetItemValue<bool>("record_only_highest", true);
        channel = global->RtmpHarvolyChannel();
        user = global->User_name();
    }

    for (size_t i = 0; i < m_chains.size(); ++i) {
        if (!m_chains[i].active)
            continue;
        StreamToAkamaiCmd stream(!previewOnly);
        SendToChain(int(i), stream);
    }
    bool recording = false;
    // The main chain records only with codec 1. When m_mainIndex is -1, no chain is excluded from
    // the loop below.
    if (m_mainIndex >= 0 && size_t(m_mainIndex) < m_chains.size()) {
        SaveToFileCmd save(saveToFile && m_chains[size_t(m_mainIndex)].videoCodec == 1);
        recording = save.m_save;
        SendToChain(m_mainIndex, save);
    }
    // Single quality explains here; multi quality explains after its loop, once every chain has
    // had its save decision.
    if (!m_multiQuality && saveToFile && !recording)
        LogNothingRecords(s);

    // One reading of the clock for every chain of this start.
    const time_t now = time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    const StartStamp stamp = MakeStartStamp(local);

    if (m_multiQuality) {
        // Concatenated, so that a user name holding "%1" stays as it is.
        const QString folder = user + stamp.text + QStringLiteral("_multibitrate");
        for (size_t i = 0; i < m_chains.size(); ++i) {
            MuxBroadcastProfile &chain = m_chains[i];
            if (!chain.active)
                continue;
            if (int(i) != m_mainIndex) {
                // A non-main chain also needs record_only_highest to be off to record.
                SaveToFileCmd save(saveToFile && chain.videoCodec == 1 && !onlyHighest);
                recording = recording || save.m_save;
                SendToChain(int(i), save);
            }
            SetHarvolyChannelCmd channelCmd(channel, stamp.text, stamp.identifier);
            SendToChain(int(i), channelCmd);
            SetProfileLevelTypeCmd level(chain.level);
            SendToChain(int(i), level);
            SetUserNameFolderCmd folderCmd(folder);
            SendToChain(int(i), folderCmd);
        }
        if (saveToFile && !recording)
            LogNothingRecords(s);
        return;
    }
    // Single quality sends no folder command, and its level comes from the current settings level
    // rather than from a chain.
    if (m_chains.empty())
        return;
    SetHarvolyChannelCmd channelCmd(channel, stamp.text, stamp.identifier);
    SendToChain(0, channelCmd);
    SetProfileLevelTypeCmd level(s ? int(s->GetCurrentSettingsLevel()) : int(settings::SETTINGS_LEVEL_NORMAL));
    SendToChain(0, level);
}

void MuxBroadcastCommander::LogNothingRecords(settings::HarvolySettings *s) const
{
    if (!s)
        return;
    const settings::SettingsLevelType current = s->GetCurrentSettingsLevel();
    // An out-of-range level is printed as "?" instead of indexing the name table.
    const char *level =
        int(current) >= 0 && int(current) < settings::LEVELS_COUNT ? settings::LEVELS_NAMES[current].name : "?";
    // m_mainIndex is -1 only when ApplyProfiles matched no member to the level's encoded size.
    if (m_mainIndex < 0) {
        const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, current);
        DebugLog("MuxBroadcastCommander: save to file is on, but no chain records: no member of \"%s\" is encoded at "
                 "its size %dx%d",
                 level, size.width, size.height);
        return;
    }
    const MuxBroadcastProfile &main = m_chains[size_t(m_mainIndex)];
    DebugLog("MuxBroadcastCommander: save to file is on, but no chain records: the main chain (\"%s\") has video "
             "codec %d; only codec 1 (H.264) is recorded",
             settings::LEVELS_NAMES[main.level].name, main.videoCodec);
}

// ---- lost streams ----

void MuxBroadcastCommander::onNotifyConnectionLostCmd(Command *command)
{
    auto *cmd = dynamic_cast<NotifyConnectionLostCmd *>(command);
    // Unknown commands and out-of-range levels are ignored, so the index into m_lost stays valid.
    if (!cmd || cmd->m_level < 0 || cmd->m_level >= settings::LEVELS_COUNT)
        return;
    // A profile already lost reports again only after a failed reconnection
    // attempt: the broadcast live now is the one the recovery has just made,
    // and deleting it would only make every profile fail once more.
    const bool firstLoss = !m_lost[size_t(cmd->m_level)];
    // The flag is set even when not live, so a loss reported outside a live broadcast still
    // suppresses the deletion on the next report.
    m_lost[size_t(cmd->m_level)] = true;
    DebugLog("Lost connection!!!!!!!!!!!!!!!!!!!!!!!!!!!!");
    APIModule *api = APIModule::getInstance();
    if (!api->IsLive() || !firstLoss)
        return;
    DebugLog("DeleteBroadcast 3");
    bool expired = false;
    if (settings::HarvolySettings *s = GetSettings())
        expired = s->GetGlobal()->Get(settings::gkey::rtmp_broadcast_limit);
    QString text;
    int error = 0, status = 0;
    api->DeleteBroadcast(expired, text, error, status);
    api->ReleaseBroadcast();
    // Every active chain drops its connection, not only the chain of the reported level.
    for (size_t i = 0; i < m_chains.size(); ++i) {
        if (!m_chains[i].active)
            continue;
        LoseConnectionCmd lose;
        SendToChain(int(i), lose);
    }
}

void MuxBroadcastCommander::onNotifyConnectionLostReconnectSuccessfullCmd(Command *command)
{
    auto *cmd = dynamic_cast<NotifyConnectionLostReconnectSuccessfullCmd *>(command);
    // Clearing the flag makes the next loss of this level count as a first loss again.
    if (cmd && cmd->m_level >= 0 && cmd->m_level < settings::LEVELS_COUNT)
        m_lost[size_t(cmd->m_level)] = false;
}

// ---- recorded files ----

void MuxBroadcastCommander::onLocalFileNameCmd(Command *command)
{
    auto *cmd = dynamic_cast<LocalFileNameCmd *>(command);
    if (!cmd)
        return;
    MutexLocker hold(m_filesLock);
    // Appended in report order; duplicates are kept.
    m_files.push_back(LocalFileName{cmd->m_fileName, cmd->m_level});
}

std::vector<LocalFileName> MuxBroadcastCommander::recordedFiles()
{
    MutexLocker hold(m_filesLock);
    // Returns a copy, so the caller can iterate without holding the lock.
    return m_files;
}

QString MuxBroadcastCommander::SafeNamePart(const QString &name)
{
    // For example, "../a/b" becomes ".._a_b" in the first pass and "___a_b" in the second. An
    // empty name stays empty.
    QString out = name;
    for (QChar &c : out)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    // Nor a hidden file.
    for (int i = 0; i < out.size() && out[i] == QLatin1Char('.'); ++i)
        out[i] = QLatin1Char('_');
    return out;
}

void MuxBroadcastCommander::onRenameLocalFileCmd(Command *command)
{
    auto *cmd = dynamic_cast<RenameLocalFileCmd *>(command);
    if (!cmd)
        return;
    const QString part = SafeNamePart(cmd->m_name);
    // An empty part, for example an empty command, leaves every record and file untouched.
    if (part.isEmpty())
        return;
    // The lock is held across the file operations, so a new report waits until the whole list has
    // been renamed.
    MutexLocker hold(m_filesLock);
    for (LocalFileName &record : m_files) {
        const QString old = record.fileName.fullName;
        Mp4FileName renamed = record.fileName;
        // Chunked names are not renamed, so they compare equal to the old name and are skipped
        // below.
        if (!renamed.chunked) {
            renamed.prefix = part;
            renamed.BuildFullName();
        }
        if (renamed.fullName == old)
            continue;
        if (!QFile::exists(old)) {
            record.fileName = renamed; // nothing to move
            continue;
        }
        // QFile::rename never replaces an existing file.
        if (QFile::rename(old, renamed.fullName))
            record.fileName = renamed;
        else
            DebugLog("MuxBroadcastCommander: rename of %s failed; it keeps its name", old);
    }
}
