/*
 * Builds one profile's output chain and carries packets through it. The constructor creates the
 * recorder, kit muxer and RTMP writer once, as children. Settings commands only store flags, the
 * level and the start time for the next start. Each start packet first unlinks the old chain, then
 * rereads the kit-muxer setting and links the chosen stages. It then builds the stream name and
 * gives it to both recording stages before the base passes the start on. Media received while
 * started goes out on the pin it came in on, so the wiring decides its path.
 */
#include "Commanders/encoding/BroadcastCommander.h"

#include "Commanders/encoding/MP4vSoftsMuxerCommander.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/commands/ChainCommands.h"
#include "RTMP/RTMPFileWriterCommander.h"
#include "RTMP/RTMPWriterCommander.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

namespace {

// Reads one item of a settings section as a plain int; used below for the channel count and the
// bitrates.
int PlainInt(settings::SettingsBase &section, const char *key)
{
    return int(section.GetItemValue(key).ToInt(0));
}

// Pads with zeros to at least two digits and never cuts: 7 gives "07", while 12 and 123 stay as
// they are.
QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

} // namespace

// The children exist from construction on, so commands can reach them and the getters have objects
// to return even before the first start.
BroadcastCommander::BroadcastCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::BroadcastCommander);
    DebugLog("Creating BroadcastCommander");
    CreateChilds();
    DebugLog("Creating BroadcastCommander Done");
}

BroadcastCommander::~BroadcastCommander() = default;

// The order of addCommandTarget is the order commands reach the children: recorder, kit muxer,
// writer.
void BroadcastCommander::CreateChilds()
{
    m_recorder = std::make_shared<RTMPFileWriterCommander>(this, "RTMPFileWriterCommander");
    m_kitMuxer = std::make_shared<MP4vSoftsMuxerCommander>(this, "MP4vSoftsMuxerCommander");
    m_writer = std::make_shared<RTMPWriterCommander>(this, "RTMPWriterCommander");
    addCommandTarget(m_recorder);
    addCommandTarget(m_kitMuxer);
    addCommandTarget(m_writer);
}

// No case relinks anything; the values are only used at the next start. Each command, handled or
// not, always goes on to the base afterwards.
void BroadcastCommander::execCommand(Command *cmd)
{
    switch (cmd->type()) {
    case cmd_id::SaveToFileCmd: {
        ExecCommandLogScope log(this, cmd);
        m_recording = static_cast<SaveToFileCmd *>(cmd)->m_save;
        break;
    }
    case cmd_id::StreamToAkamaiCmd: {
        ExecCommandLogScope log(this, cmd);
        m_streaming = static_cast<StreamToAkamaiCmd *>(cmd)->m_stream;
        break;
    }
    case cmd_id::SetHarvolyChannelCmd: {
        ExecCommandLogScope log(this, cmd);
        m_startTime = static_cast<SetHarvolyChannelCmd *>(cmd)->m_startTime;
        break;
    }
    case cmd_id::SetProfileLevelTypeCmd: {
        ExecCommandLogScope log(this, cmd);
        m_level = static_cast<SetProfileLevelTypeCmd *>(cmd)->m_level;
        break;
    }
    case cmd_id::SetUserNameFolderCmd: {
        ExecCommandLogScope log(this, cmd);
        break;
    }
    case cmd_id::RequestStreamNameCmd: {
        ExecCommandLogScope log(this, cmd);
        auto *request = static_cast<RequestStreamNameCmd *>(cmd);
        // Only the node whose level equals the request's level fills in the name; the other nodes
        // leave m_name untouched.
        if (request->m_level == m_level)
            request->m_name = BuildChannelName(request->m_level, request->m_attempt);
        break;
    }
    default:
        break;
    }
    CommandTarget::execCommand(cmd);
}

// This is read both when linking and when unlinking, so the flag must not change between the two.
// OnStartCommandPacket therefore unlinks before it rereads the setting.
CommandTarget *BroadcastCommander::RecordingStage() const
{
    return m_useKitMuxer ? static_cast<CommandTarget *>(m_kitMuxer.get())
                         : static_cast<CommandTarget *>(m_recorder.get());
}

// Chains the enabled stages pin for pin. With both flags on: out 0/1 goes to the recording stage's
// in 0/1, its out 0/1 to the writer's in 0/1, and the writer's out 0/1 to this node's in 4/5. With
// neither flag on, current stays this node.
void BroadcastCommander::MakeConnections()
{
    CommandTarget *current = this;
    if (m_recording) {
        CommandTarget *stage = RecordingStage();
        ConnectTo(*stage, 0, 0);
        ConnectTo(*stage, 1, 1);
        current = stage;
    }
    if (m_streaming) {
        current->ConnectTo(*m_writer, 0, 0);
        current->ConnectTo(*m_writer, 1, 1);
        current = m_writer.get();
    }
    // The last stage feeds this node's in 4/5; ReceivePacket then sends packets on out 4/5, which
    // lead to the sink.
    current->ConnectTo(*this, 0, 4);
    current->ConnectTo(*this, 1, 5);
}

// Unlinks using the flags as they are now, so it has to run before any of them change.
void BroadcastCommander::MakeDisconnections()
{
    Disconnect(0);
    Disconnect(1);
    if (m_recording) {
        RecordingStage()->Disconnect(0);
        RecordingStage()->Disconnect(1);
    }
    if (m_streaming) {
        // Through the base: the writer's own Disconnect() closes its session.
        CommandTarget *writer = m_writer.get();
        writer->Disconnect(0);
        writer->Disconnect(1);
    }
}

QString BroadcastCommander::LevelSuffix(int level)
{
    switch (level) {
    case settings::SETTINGS_LEVEL_MOBILE: return QStringLiteral("-mobile");
    case settings::SETTINGS_LEVEL_NORMAL: return QStringLiteral("-normal");
    case settings::SETTINGS_LEVEL_MEDIUM: return QStringLiteral("-medium");
    case settings::SETTINGS_LEVEL_HIGH: return QStringLiteral("-high");
    case settings::SETTINGS_LEVEL_HD: return QStringLiteral("-hd");
    case settings::SETTINGS_LEVEL_GAME: return QStringLiteral("-game");
    default: return QStringLiteral("-custom");
    }
}

// localtime_r fills the caller's struct instead of a shared static one. tm_year counts from 1900
// and tm_mon from 0, hence the additions.
QString BroadcastCommander::StartTimeText(time_t t)
{
    struct tm local = {};
    localtime_r(&t, &local);
    return QString::number(local.tm_year + 1900) + TwoDigits(local.tm_mon + 1) + TwoDigits(local.tm_mday) +
           QLatin1Char('-') + TwoDigits(local.tm_hour) + TwoDigits(local.tm_min) + TwoDigits(local.tm_sec);
}

// Example: user "u", number 3, start text T, a multi-quality current level, level HIGH, audio 128
// and video 2000 give "u0003" + T + "-high_2128". Without settings the user and suffix are empty
// and the sum is 0.
QString BroadcastCommander::BuildChannelName(int level, int number)
{
    settings::HarvolySettings *s = GetSettings();
    QString suffix;
    int audio = 0, video = 0;
    QString user;
    if (s) {
        if (settings::HarvolySettings::IsMultiQualityLevel(s->GetCurrentSettingsLevel()))
            suffix = LevelSuffix(level);
        auto general = s->GetGeneralLevel(settings::SettingsLevelType(level));
        // A mono level takes the mono audio bitrate key; any other channel count takes the plain
        // one.
        audio = PlainInt(*general, PlainInt(*general, "audio_num_channels") == 1 ? "audio_bitrate_mono"
                                                                                 : "audio_bitrate");
        video = PlainInt(*s->GetH264Level(settings::SettingsLevelType(level)), "video_bitrate");
        user = s->GetGlobal()->User_name();
    }
    // Once set, here or by the channel command, the start text stays, so every attempt number of a
    // broadcast shares it.
    if (m_startTime.isEmpty())
        m_startTime = StartTimeText(time(nullptr));
    // Concatenated, so that a user name holding "%1" stays as it is.
    return user + QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')) + m_startTime + suffix +
           QLatin1Char('_') + QString::number(audio + video);
}

// The command lives on the stack, which is enough because both execCommand calls finish before it
// goes away.
void BroadcastCommander::SetStreamName()
{
    SetStreamNameCmd name(m_streamName);
    m_recorder->execCommand(&name);
    m_kitMuxer->execCommand(&name);
}

void BroadcastCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("BroadcastCommander::onStartBroadcastCmd");
    // Unlinking comes first, while the old kit-muxer flag still selects the stage that was linked.
    MakeDisconnections();
    settings::HarvolySettings *s = GetSettings();
    // The kit muxer is chosen when the global setting is above 0; without settings the recorder is
    // used.
    m_useKitMuxer = s && s->GetGlobal()->Get(settings::gkey::UseVsoftMp4) > 0;
    if (m_streaming) {
        DebugLog("BroadcastCommander:: Akamai broadcasting Enabled");
        RtmpWriterUseAkamaiCmd use(true);
        m_writer->execCommand(&use);
    }
    MakeConnections();
    m_streamName = BuildChannelName(m_level, 0);
    // m_level stays -1 until a level command arrives, so the range check keeps GetH264Level to
    // valid levels.
    if (s && m_level >= 0 && m_level < settings::LEVELS_COUNT)
        s->GetH264Level(settings::SettingsLevelType(m_level))->CurrentStreamName(m_streamName);
    SetStreamName();
    // The base goes last, so the start reaches the children only after they are linked and named.
    CommandTarget::OnStartCommandPacket(packet);
}

void BroadcastCommander::ReceivePacket(Packet *packet, int inPin)
{
    if (isStarted()) {
        SendPacket(packet, inPin);
        return;
    }
    DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "BroadcastCommander");
    delete packet;
}
