/*
 * Publishes one level's encoded H.264 pictures and sound to an RTMP server, as a chain node driven
 * by commands. A start reads the settings, waits out the pause after the last stop, fetches the
 * level's entry points and tries to connect over TCP port 1935, then TCP port 80, then an HTTP
 * tunnel; it then starts a sending thread. ReceivePacket copies each packet into a ring queue
 * guarded by m_queueLock and counted by the m_queued semaphore. When too many pictures wait, the
 * oldest packets are cut up to a key frame. The sending thread pops items, wraps them as FLV video
 * and audio messages with their sequence headers, and flushes and measures bandwidth on an
 * interval. A failed send marks the stream lost, and a reconnect command makes the sending thread
 * reconnect before its next item; a stop or a stuck reset wakes blocked sockets through
 * m_sessionLock.
 */
#include "RTMP/RTMPWriterCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Control/AudioFrame.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/ThreadWrapperCommander.h"
#include "Control/SystemTime.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/BroadcastCommands.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/ConnectionCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/StatsCommands.h"
#include "Control/commands/WindowCommands.h"
#include "RTMP/RtmpPacketObject.h"
#include "RTMP/RtmpProtoHttp.h"
#include "RTMP/RtmpProtoTcp.h"
#include "RTMP/RtmpStream.h"
#include "settings/BroadcastFrameRate.h"
#include "settings/SecretMask.h"
#include "settings/SettingsObject.h"
#include "tools/TranslateConst.h"
#include "web/APIModule.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// The starting byte capacity of each reused video and audio message, reserved by PrepareToConnect.
// Reserve grows a message past this only for a larger frame.
constexpr int kInitialBuffer = 100000;
// OnStartCommandPacket sleeps out whatever part of this pause remains after m_lastStop.
constexpr double kPublishPause = 8000; // ms between a stop and the next publish
// The first byte of an FLV video tag for an AVC key frame, for any other AVC frame, and of an AAC
// audio tag. SendVideo and SendAudio write these ahead of each payload.
constexpr unsigned char kAvcKey = 0x17, kAvcOther = 0x27, kAac = 0xAF;

// Any out-of-range value, such as -1 or LEVELS_COUNT, becomes the normal level, so the result
// always indexes within LEVELS_NAMES.
settings::SettingsLevelType LevelOf(int level)
{
    return level >= 0 && level < settings::LEVELS_COUNT ? settings::SettingsLevelType(level)
                                                         : settings::SETTINGS_LEVEL_NORMAL;
}

// The level's suffix ("_hd") while a multi-quality level is current, so that
// the profiles of one broadcast keep apart; empty otherwise.
QString MultiQualitySuffix(settings::SettingsLevelType level)
{
    settings::HarvolySettings *s = GetSettings();
    if (!s || !settings::HarvolySettings::IsMultiQualityLevel(s->GetCurrentSettingsLevel()))
        return QString();
    return QString::fromLatin1(settings::LEVELS_NAMES[level].suffix);
}

// Index of rate in the sampling-frequency table of ISO/IEC 14496-3; 0 for
// a rate the table lacks.
int SamplingFrequencyIndex(int rate)
{
    static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                 22050, 16000, 12000, 11025, 8000,  7350};
    // This is a linear search over the thirteen rates. For example, 44100 returns 4 and 48000
    // returns 3.
    for (int i = 0; i < int(sizeof kRates / sizeof kRates[0]); ++i)
        if (kRates[i] == rate)
            return i;
    // The fallback makes an unlisted rate carry index 0 in the AAC config that SendAudio builds.
    return 0;
}

// The FLV sound header of a non-AAC frame: stereo bit, 16-bit samples,
// the rate code.
unsigned char SoundHeader(int rate, int channels)
{
    // Rates not listed keep code 0. For example, 44100 Hz stereo gives 1 | 2 | (3 << 2) = 0x0F,
    // and SendAudio adds 0x20 to that for MP3, giving 0x2F.
    int code = 0;
    if (rate == 11025)
        code = 1;
    else if (rate == 22050)
        code = 2;
    else if (rate == 44100 || rate == 48000 || rate == 96000)
        code = 3;
    return static_cast<unsigned char>((channels == 2 ? 1 : 0) | 2 | (code << 2));
}

} // namespace

RTMPWriterCommander::RTMPWriterCommander(CommandTarget *parent, const char *name) : CommandTarget(parent, name, false)
{
    setKind(node_kind::RTMPWriterCommander);
}

// A writer destroyed mid-broadcast still stops and joins its sending thread, because destroying a
// joinable std::thread terminates the program. The trace is closed after that.
RTMPWriterCommander::~RTMPWriterCommander()
{
    if (m_sender.joinable())
        StopSending();
    CloseTrace();
}

// ---- commands ----

void RTMPWriterCommander::execCommand(Command *cmd)
{
    using Handler = void (RTMPWriterCommander::*)(Command *);
    Handler handler = nullptr;
    // The handlers picked by the switch run inside an ExecCommandLogScope. The two frequent
    // requests return before it, so they are not logged on every poll, and command types not
    // listed are ignored.
    switch (cmd->type()) {
    case cmd_id::RequestRtmpBitrateCmd:
        onRequestRtmpBitrateCmd(cmd); // frequent: no enter/leave lines
        return;
    case cmd_id::RequestStreamStartTime:
        onRequestStreamStartTime(cmd);
        return;
    case cmd_id::InitRTMPWriterCmd: handler = &RTMPWriterCommander::onInitRTMPWriterCmd; break;
    case cmd_id::GetServerIpCmd: handler = &RTMPWriterCommander::onGetServerIpCmd; break;
    case cmd_id::GetPingTimeCmd: handler = &RTMPWriterCommander::onGetPingTimeCmd; break;
    case cmd_id::RtmpWriterUseAkamaiCmd: handler = &RTMPWriterCommander::onRtmpWriterUseAkamaiCmd; break;
    case cmd_id::SetHarvolyChannelCmd: handler = &RTMPWriterCommander::onSetHarvolyChannelCmd; break;
    case cmd_id::SetProfileLevelTypeCmd: handler = &RTMPWriterCommander::onSetProfileLevelTypeCmd; break;
    case cmd_id::LoseConnectionCmd: handler = &RTMPWriterCommander::onLoseConnectionCmd; break;
    case cmd_id::ConnectionLostReconnectCmd: handler = &RTMPWriterCommander::onConnectionLostReconnectCmd; break;
    case cmd_id::ForceResetCommanderOnStuckCmd:
        handler = &RTMPWriterCommander::onForceResetCommanderOnStuckCmd;
        break;
    case cmd_id::SetStreamNameCmd: {
        // The stream names come from the entry points; this one is only noted.
        ExecCommandLogScope log(this, cmd);
        return;
    }
    default:
        return;
    }
    ExecCommandLogScope log(this, cmd);
    (this->*handler)(cmd);
}

void RTMPWriterCommander::onInitRTMPWriterCmd(Command *command)
{
    // The copy is taken under m_recordLock because SendVideo and SendMetaData read the record on
    // the sending thread.
    auto *cmd = static_cast<InitRTMPWriterCmd *>(command);
    // A null record or a non-positive length stores an empty record. Then no AVC sequence header
    // is sent, and the metadata falls back to the preset's profile and level.
    const int length = cmd->m_record && cmd->m_length > 0 ? cmd->m_length : 0;
    {
        MutexLocker hold(m_recordLock);
        m_record.assign(cmd->m_record, cmd->m_record + length);
    }
    DebugLog("RTMPWriterCommander: Recieve avcc [%d]", length);
}

void RTMPWriterCommander::onRequestRtmpBitrateCmd(Command *command)
{
    // While disconnected or lost, the request's figure is left as it came.
    if (!m_connected.load() || m_lost.load())
        return;
    MutexLocker hold(m_lock);
    // The bitrate is added rather than assigned, so one request passed to several writers collects
    // their sum. m_lock guards m_bitrate, which SendQueued updates on the sending thread.
    static_cast<RequestRtmpBitrateCmd *>(command)->m_bitrate += m_bitrate;
}

void RTMPWriterCommander::onRequestStreamStartTime(Command *command)
{
    // A start time is reported only while a live stream exists; otherwise the request is left
    // untouched.
    if (m_connected.load() && !m_lost.load())
        static_cast<RequestStreamStartTime *>(command)->m_time = m_connectTime.load();
}

void RTMPWriterCommander::onGetServerIpCmd(Command *command)
{
    if (!m_connected.load())
        return;
    static_cast<GetServerIpCmd *>(command)->m_ip = m_serverIp.load();
    // Connect overwrites its reset value once the TCP connect succeeds, so a zero here comes from
    // the connected stream itself.
    if (m_serverIp.load() == 0)
        DebugLog("Server ip is 0, this is bad!!");
}

void RTMPWriterCommander::onGetPingTimeCmd(Command *command)
{
    if (m_connected.load())
        static_cast<GetPingTimeCmd *>(command)->m_ping = m_pingTime.load();
}

void RTMPWriterCommander::onRtmpWriterUseAkamaiCmd(Command *command)
{
    // OnStartCommandPacket reads this flag. When it is false, no entry points are fetched and no
    // connection is tried at the start.
    m_useAkamai = static_cast<RtmpWriterUseAkamaiCmd *>(command)->m_use;
}

void RTMPWriterCommander::onSetHarvolyChannelCmd(Command *command)
{
    // SendMetaData sends this value in the metadata of the next connection.
    m_streamIdentifier = unsigned(static_cast<SetHarvolyChannelCmd *>(command)->m_streamIdentifier);
}

void RTMPWriterCommander::onSetProfileLevelTypeCmd(Command *command)
{
    // Out-of-range levels become the normal level through LevelOf.
    m_level = LevelOf(static_cast<SetProfileLevelTypeCmd *>(command)->m_level);
}

// ---- start and stop ----

QString RTMPWriterCommander::LevelDisplayName() const
{
    // This translated level name appears in the progress texts and in the missing-ingest-point
    // error.
    return TranslateConst::translation(settings::LEVELS_NAMES[LevelOf(m_level.load())].name);
}

void RTMPWriterCommander::PostProgress(const QString &text)
{
    // The text is posted to the main thread because ConnectTry, which posts progress, also runs on
    // the sending thread.
    PostCommandToMainThread(new ShowStartingProgressCmd(text));
}

void RTMPWriterCommander::ReadStartSettings()
{
    // Without settings, every member keeps its previous value.
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    auto global = s->GetGlobal();
    m_ignore1935 = global->Get(settings::gkey::rtmp_ignore_1935);
    m_ignore80 = global->Get(settings::gkey::rtmp_ignore_80);
    m_ignoreHttp = global->Get(settings::gkey::rtmp_ignore_http);
    const int buffer = global->Get(settings::gkey::rtmp_buffer_size);
    m_measureInterval = global->Get(settings::gkey::rtmp_bandwidth_measure_interval);
    m_flushInterval = global->Get(settings::gkey::rtmp_flush_interval);
    m_traceOn = global->Get(settings::gkey::rtmp_log);
    // Both values are clamped to at least 1. A queue limit of 0 would cut on every picture, and a
    // drop count of 0 would end CutQueue's walk at the first key frame past the head.
    m_queueLimit = std::max(1, int(global->Get(settings::gkey::muxer_queue_size_max)));
    m_queueDrop = std::max(1, int(global->Get(settings::gkey::muxer_queue_size_drop)));
    if (m_ignore1935)
        DebugLog("RTMPWriterCommander: Ignore Rtmp 1935");
    if (m_ignore80)
        DebugLog("RTMPWriterCommander: Ignore Rtmp 80");
    if (m_ignoreHttp)
        DebugLog("RTMPWriterCommander: Ignore Rtmp Http");
    DebugLog("RTMPWriterCommander: Apply Rtmp buffer %d", buffer);
    DebugLog("RTMPWriterCommander: Bandwidth Measure Interval %.0fms", m_measureInterval);
    DebugLog("RTMPWriterCommander: Rtmp flush interval %.0fms", m_flushInterval);
}

// The record is a copy made under the client's lock, so nothing here points
// into the client's state. Runs on the sending thread at the start and on
// the main thread for a reconnection request.
bool RTMPWriterCommander::CopyEntryPoints()
{
    // The current point for the level's name comes from APIModule. If there is none, m_points is
    // left unchanged and false is returned.
    const settings::SettingsLevelType level = LevelOf(m_level.load());
    std::unique_ptr<WebQuality> quality =
        APIModule::getInstance()->GetCurrentPoint(QString::fromLatin1(settings::LEVELS_NAMES[level].name));
    if (!quality)
        return false;
    settings::HarvolySettings *s = GetSettings();
    const QString only = s ? s->GetGlobal()->OnlyUsePoint() : QString();
    // OnlyUsePoint can force both rungs onto one point. With "backup" the primary fields take the
    // backup point, and with "primary" the backup fields take the primary one, so ConnectBoth
    // tries the same server twice. Any other value keeps both points.
    const bool primaryOnly = only == QLatin1String("primary");
    const bool backupOnly = only == QLatin1String("backup");
    const WebQuality &q = *quality;
    Points p;
    if (backupOnly) {
        p.primaryUrl = q.m_backupUrl, p.primaryStream = q.m_backupStream;
        p.primaryUser = q.m_backupUser, p.primaryPassword = q.m_backupPassword;
    } else {
        p.primaryUrl = q.m_primaryUrl, p.primaryStream = q.m_primaryStream;
        p.primaryUser = q.m_primaryUser, p.primaryPassword = q.m_primaryPassword;
    }
    if (primaryOnly) {
        p.backupUrl = q.m_primaryUrl, p.backupStream = q.m_primaryStream;
        p.backupUser = q.m_primaryUser, p.backupPassword = q.m_primaryPassword;
    } else {
        p.backupUrl = q.m_backupUrl, p.backupStream = q.m_backupStream;
        p.backupUser = q.m_backupUser, p.backupPassword = q.m_backupPassword;
    }
    // m_points is written whole under m_pointLock, because ConnectTry copies it under the same
    // lock on the sending thread.
    MutexLocker hold(m_pointLock);
    m_points = std::move(p);
    return true;
}

void RTMPWriterCommander::ClearEntryPoints()
{
    MutexLocker hold(m_pointLock);
    m_points = Points();
}

bool RTMPWriterCommander::TakeEntryPoints()
{
    // The variant string is passed to RtmpConnect and turns on the FCPublish step in Connect.
    m_variant = QStringLiteral("AKAMAI");
    if (!CopyEntryPoints())
        return false;
    // The result is true whenever a point was found, even if every connection failed. The caller
    // tells a missing point from a failed connect by this result together with m_connected.
    if (ConnectTry()) {
        m_connected = true;
        m_connectTime = GetSystemTimeMillisec();
    }
    return true;
}

void RTMPWriterCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("RTMPWriterCommander::onStartBroadcastCmd");
    // Session state from the previous broadcast is reset before anything connects. m_wakeNew is
    // cleared under m_sessionLock because WakeSession sets it under that lock.
    m_socket = 0;
    m_abort = false;
    m_stopSending = false;
    {
        MutexLocker hold(m_sessionLock);
        m_wakeNew = false;
    }
    m_videoSkipped = false;
    m_waitKeyFrame = false;
    m_basePending = false;
    m_avcSent = false;
    m_aacSent = false;
    m_lost = false;
    m_reconnect = false;
    // With m_attempt at 0, the first ConnectTry tries every port and transport.
    m_attempt = 0;
    // A base of 0 with m_basePending false makes the first connection's timestamps equal to the
    // packets' creation times.
    m_streamBase = 0;
    {
        MutexLocker hold(m_lock);
        m_bitrate = 0;
    }
    m_lastFlush = 0;

    const double now = GetSystemTimeMillisec();
    // For example, a stop at 10000 ms with now at 13000 ms gives wait = 10000 - 5000 = 5000 ms of
    // sleep. A stop more than kPublishPause ago sleeps nothing.
    if (m_lastStop > now - kPublishPause) {
        const double wait = m_lastStop - (now - kPublishPause);
        PostProgress(TranslateText("Waiting to publish stream %1 sec").arg(wait / 1000.0, 0, 'f', 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(int64_t(wait)));
    }
    // This is cleared so that a later start with no stop in between never waits.
    m_lastStop = 0;

    m_serviceName = QStringLiteral("Tolvane");
    PostProgress(TranslateText("Connection to") + QLatin1Char(' ') + m_serviceName + QLatin1Char(' ') +
                 TranslateText("server") + QStringLiteral(" [") + LevelDisplayName() + QLatin1Char(']'));
    // The settings are read before connecting, because ConnectTry and Connect use the ignore flags
    // and the measure interval.
    ReadStartSettings();

    // The variant and the credentials from the last broadcast are dropped, so a start without
    // fetched points connects with no user or password.
    m_variant.clear();
    {
        MutexLocker hold(m_pointLock);
        m_points.primaryUser.clear();
        m_points.primaryPassword.clear();
        m_points.backupUser.clear();
        m_points.backupPassword.clear();
    }
    // A broadcast without an entry point for the quality is no connection
    // fault: say which quality the service did not offer. Without a
    // broadcast (its creation failed) nothing was offered at all.
    if (m_useAkamai.load() && !TakeEntryPoints() && APIModule::getInstance()->IsLive())
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(BEC_NO_INGEST_POINT, LevelDisplayName()));
    else if (!m_connected.load())
        PostCommandToMainThread(new BroadcastErrorNotifyCmd(1));

    // The trace opens before the sending thread starts, and only that thread writes to it.
    if (m_traceOn)
        OpenTrace();
    // The thread starts even when nothing connected. SendQueued then drops every item while
    // m_connected is false.
    StartSending();
    CommandTarget::OnStartCommandPacket(packet);
}

void RTMPWriterCommander::OnStopCommandPacket()
{
    DebugLog("RTMPWriterCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(
        new ShowStoppingProgressCmd(TranslateText("Disconnection [") + LevelDisplayName() + QLatin1Char(']')));
    DebugLog("RTMPWriterCommander::StopBroadcast");
    // While the sending thread runs, its loop closes the stream before it ends. Without the
    // thread, the stream is closed here.
    if (m_sender.joinable()) {
        StopSending(); // the stream is closed there
        FreeSession();
    } else {
        Disconnect();
    }
    // This time starts the publish pause that the next OnStartCommandPacket waits out.
    m_lastStop = GetSystemTimeMillisec();
    {
        MutexLocker hold(m_lock);
        m_bitrate = 0;
    }
    m_lastFlush = 0;
    CloseTrace();
    m_connected = false;
    m_connectTime = 0;
    DebugLog("RTMPWriterCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

// ---- connecting ----

bool RTMPWriterCommander::ConnectTry()
{
    // A new connection must repeat both sequence headers before its first frame.
    m_avcSent = false;
    m_aacSent = false;
    bool skip80 = false;
    // Only every tenth attempt, counting from 0, tries the port-80 rungs. Attempts 0, 10 and 20
    // try all three rungs, while attempts 1 to 9 try only port 1935.
    if (m_attempt % 10 != 0) {
        DebugLog("RTMPWriterCommander: RTMP HTTP reconnection skipped");
        skip80 = true;
    }
    ++m_attempt;
    DebugLog("RTMPWriterCommander: RTMP Connecting...");
    {
        // The whole set of one request, never a half-written one.
        MutexLocker hold(m_pointLock);
        m_pass = m_points;
    }

    // Each rung tries the primary point first and then the backup point.
    if (!m_ignore1935 && ConnectBoth(m_pass.primaryUrl, m_pass.backupUrl, 1935, 0))
        return true;
    DebugLog(m_ignore1935 ? "RTMPWriterCommander: RTMP Connect Skip" : "RTMPWriterCommander: RTMP Connect Fail");
    // A stuck-reset abort stops the ladder between rungs. ReconnectAttempt clears m_abort before
    // its next try.
    if (Aborted())
        return false;

    const QString progress = TranslateText("Connection to") + QLatin1Char(' ') + m_serviceName + QLatin1Char(' ') +
                             TranslateText("server") + QStringLiteral(" [") + LevelDisplayName();
    DebugLog("RTMPWriterCommander: RTMP Connecting through port 80...");
    PostProgress(progress + QStringLiteral("] port 80"));
    const bool skipTcp80 = m_ignore80 || skip80;
    if (!skipTcp80 && ConnectBoth(m_pass.primaryUrl, m_pass.backupUrl, 80, 0))
        return true;
    DebugLog(skipTcp80 ? "RTMPWriterCommander: RTMP Connecting through port 80 Skip"
                       : "RTMPWriterCommander: RTMP Connecting through port 80 Fail");
    if (Aborted())
        return false;

    PostProgress(progress + QStringLiteral("] http 80"));
    DebugLog("RTMPWriterCommander: RTMP Connecting through HTTP port 80...");
    auto tunnel = [](const QString &url) {
        return QStringLiteral("rtmpt://") + GetServerAddr(url) + QLatin1Char('/') + GetServerApp(url);
    };
    const bool skipHttp = m_ignoreHttp || skip80;
    if (!skipHttp && ConnectBoth(tunnel(m_pass.primaryUrl), tunnel(m_pass.backupUrl), 80, 1))
        return true;
    DebugLog(skipHttp ? "RTMPWriterCommander: RTMP Connecting through HTTP port 80 Skip"
                      : "RTMPWriterCommander: RTMP Connecting through HTTP port 80 Fail");
    return false;
}

bool RTMPWriterCommander::ConnectBoth(const QString &primary, const QString &backup, int port, int transport)
{
    // The URLs come from the caller, while the stream names and credentials come from m_pass, the
    // snapshot ConnectTry took.
    return Connect(primary, m_pass.primaryStream, port, transport, m_variant, m_pass.primaryUser,
                   m_pass.primaryPassword) ||
           Connect(backup, m_pass.backupStream, port, transport, m_variant, m_pass.backupUser, m_pass.backupPassword);
}

bool RTMPWriterCommander::Aborted()
{
    if (!m_abort.load())
        return false;
    DebugLog("RTMPWriterCommander: Connection Aborted");
    return true;
}

void RTMPWriterCommander::PrepareToConnect()
{
    // The new stream is made before the lock is taken. The swap clears m_proto and m_socket, so
    // WakeSession and the stuck reset touch nothing of the old session.
    auto fresh = std::make_unique<RtmpStream>();
    std::unique_ptr<RtmpStream> old;
    {
        MutexLocker hold(m_sessionLock);
        old = std::move(m_stream);
        m_stream = std::move(fresh);
        m_proto = nullptr;
        m_socket = 0;
    }
    old.reset(); // closes the old connection outside the lock
    // Each connection gets fresh message objects, so both capacities restart at 0 and Reserve
    // allocates kInitialBuffer bytes for each.
    m_video = std::make_unique<RtmpPacketObjectVideo>();
    m_audio = std::make_unique<RtmpPacketObjectAudio>();
    m_videoCapacity = 0;
    m_audioCapacity = 0;
    // Chunk stream 6 carries video as message type 9, and chunk stream 5 carries audio as type 8.
    // These match the sequence headers that SendVideo and SendAudio build.
    const struct {
        RtmpPacketObjectRaw *message;
        int *capacity;
        int chunkStream;
        unsigned char type;
    } messages[] = {{m_video.get(), &m_videoCapacity, 6, 9}, {m_audio.get(), &m_audioCapacity, 5, 8}};
    for (const auto &m : messages) {
        m.message->m_chunkStreamId = m.chunkStream;
        m.message->m_typeId = m.type;
        m.message->m_format = 0;
        m.message->m_timestamp = 0;
        m.message->m_absoluteTime = 0;
        m.message->m_length = 0;
        m.message->m_streamId = m_stream->StreamId();
        Reserve(*m.message, *m.capacity, kInitialBuffer);
    }
    m_avcSent = false;
}

bool RTMPWriterCommander::Connect(QString server, QString streamName, int port, int transport, QString variant,
                                  QString user, QString password)
{
    // A stop under way tries no more rungs.
    if (m_stopSending.load())
        return false;
    settings::HarvolySettings *s = GetSettings();
    // With local output rendering on, every rung connects to the local server and channel from the
    // settings instead of the given point. The channel gets the multi-quality suffix when one
    // applies.
    if (s && s->GetGlobal()->Get(settings::gkey::output_render_use)) {
        server = QString::fromStdString(s->GetGlobal()->RtmpServerLocal());
        streamName = s->GetGlobal()->RtmpHarvolyChannel() + MultiQualitySuffix(LevelOf(m_level.load()));
    }
    DebugLog("RTMPWriterCommander::Connect Server: %s", MaskServerText(server.toStdString()));
    DebugLog("RTMPWriterCommander::Connect Stream Name: %s", MaskStreamKey(streamName));

    // The previous attempt's stream is replaced first, so each rung starts a clean session.
    PrepareToConnect();
    const QString host = GetServerAddr(server);
    const QString app = GetServerApp(server);

    // Transport 0 is plain TCP and transport 1 is the HTTP tunnel. Any other value fails without
    // connecting.
    std::unique_ptr<RtmpProto> proto;
    if (transport == 0)
        proto = std::make_unique<RtmpProtoTcp>();
    else if (transport == 1)
        proto = std::make_unique<RtmpProtoHttp>();
    else
        return false;
    const int timeout = GlobalValue(settings::gkey::tcp_time_out);
    const int buffer = GlobalValue(settings::gkey::rtmp_buffer_size);
    proto->Initialize(host.toLocal8Bit().toStdString(), unsigned(port), timeout, buffer);
    proto->SetBandwidthMeasureInterval(m_measureInterval);
    RtmpProto *made = proto.get();
    // The stream takes ownership of the transport. made is kept as a plain pointer so that Abort
    // can reach it.
    m_stream->SetProto(proto.release());
    {
        // The transport is published under m_sessionLock for WakeSession. If a stop has already
        // woken the session, the new transport is aborted at once so its connect cannot hold up
        // the stop.
        MutexLocker hold(m_sessionLock);
        m_proto = made;
        if (m_wakeNew)
            made->Abort();
    }
    m_stream->Init(3, 4096);

    // The address is zeroed first so that a failed connect reports no stale address.
    m_serverIp = 0;
    if (!m_stream->Connect()) {
        DebugLog("Connect fail");
        return false;
    }
    m_serverIp = m_stream->GetServerIp();
    {
        MutexLocker hold(m_sessionLock);
        // The socket is published only after the TCP connect, for the shutdown in WakeSession and
        // in the stuck reset.
        m_socket = m_stream->GetSocket();
    }
    if (!m_stream->Open()) {
        DebugLog("Open fail");
        return false;
    }
    // The ping time is zeroed first, like the address, so a failed handshake leaves no old value.
    m_pingTime = 0;
    if (!m_stream->Handshake(false)) {
        DebugLog("Handshake fail");
        return false;
    }
    m_pingTime = m_stream->GetPingTime();

    // tcUrl is built from the host and the app, and its scheme follows the transport.
    const QString tcUrl = QString::fromLatin1(transport == 0 ? "rtmp://%1/%2" : "rtmpt://%1/%2").arg(host, app);
    if (!m_stream->RtmpConnect(app.toStdString(), "FMS/3,5,4,1003", "Quillon", tcUrl.toStdString(), false, -1, -1,
                               -1, -1, "", "", variant.toStdString(), user.toStdString(), password.toStdString())) {
        DebugLog("RtmpConnect fail");
        return false;
    }
    const std::string name = streamName.toStdString();
    // FCPublish is sent only with the variant that TakeEntryPoints sets. A start without fetched
    // points skips it.
    if (variant == QLatin1String("AKAMAI") && !m_stream->RtmpFcPublish(name)) {
        DebugLog("RtmpFcPublish fail");
        return false;
    }
    if (!m_stream->RtmpCreateStream(2.0)) {
        DebugLog("RtmpCreateStream fail");
        return false;
    }
    if (!m_stream->RtmpPublish(name)) {
        DebugLog("RtmpPublish fail");
        return false;
    }
    // The metadata goes out before any media, as the last step of a successful connect.
    if (!SendMetaData()) {
        DebugLog("RtmpSendMetaData fail");
        return false;
    }
    DebugLog("RTMPWriterCommander::Connect successful");
    return true;
}

bool RTMPWriterCommander::SendMetaData()
{
    const settings::SettingsLevelType level = LevelOf(m_level.load());
    // These are the defaults when there are no settings: codec 1, 25 frames per second, and zero
    // for the rest.
    int sampleRate = 0, channels = 0, audioRate = 0, codec = 1, width = 0, height = 0, keyFrames = 0;
    double videoRate = 0, frameRate = 25;
    settings::HarvolySettings *s = GetSettings();
    if (s) {
        auto general = s->GetGeneralLevel(level);
        sampleRate = general->Audio_samples_per_seconds();
        channels = general->Audio_num_channels();
        audioRate = general->Audio_bitrate();
        codec = general->RtmpVideoCodec();
        // The size the encoder makes of the level's size, not the stored one.
        const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, level);
        width = size.width;
        height = size.height;
        keyFrames = general->KeyFramesEvery();
        // Only codec 1 reports an H.264 bitrate. Codec 1 is sent as 99, and every other codec as
        // its own number.
        videoRate = codec == 1 ? s->GetH264Level(level)->Video_bitrate() : 0;
        // The frame rate comes from the current level, or from the highest profile of a
        // multi-quality level, not from this writer's level.
        settings::SettingsLevelType current = s->GetCurrentSettingsLevel();
        if (settings::HarvolySettings::IsMultiQualityLevel(current))
            current = s->GetHighestProfileForMultiQualityLevel(current);
        long scale = 1, rate = 25;
        // For example, a scale of 1001 and a rate of 30000 give 29.97 fps. A zero scale or rate
        // keeps 25.
        GetSettingsBroadcastFrameRate(scale, rate, s->GetGlobal(), s->GetGeneralLevel(current));
        if (scale > 0 && rate > 0)
            frameRate = double(rate) / double(scale);
    }

    // The real profile and level: from the encoder's record when it came,
    // else what the level's preset will make the encoder use.
    int avcProfile = 66, avcLevel = 0;
    bool fromRecord = false;
    {
        MutexLocker hold(m_recordLock);
        // Bytes 1 and 3 of an AVC decoder configuration record are the profile and the level. A
        // record shorter than 4 bytes is not read.
        if (m_record.size() >= 4) {
            avcProfile = m_record[1];
            avcLevel = m_record[3];
            fromRecord = true;
        }
    }
    if (!fromRecord) {
        v4e_settings_t preset;
        std::memset(&preset, 0, sizeof preset);
        // The preset loads into a zeroed struct. If loading fails, profile 66 and level 0 stay.
        if (H264vSoftsEncoder::LoadSettingCfg(preset, level, false)) {
            avcProfile = preset.profile_idc;
            avcLevel = (width > 1300 || height > 800) ? 51 : preset.level_idc;
        }
    }

    WebUser user;
    // The account is 0 when APIModule has no user.
    const unsigned long long account = APIModule::getInstance()->GetUser(user) ? user.account_id : 0;
    // The key-frame interval in seconds is the number of frames between key frames divided by the
    // frame rate. For example, 50 frames at 25 fps gives 2.
    return m_stream->RtmpSendMetaData(99, sampleRate, channels, audioRate, "Quillon Audio", codec == 1 ? 99 : codec,
                               avcProfile, avcLevel, width, height, videoRate, frameRate,
                               frameRate > 0 ? keyFrames / frameRate : 0, std::to_string(account),
                               RtmpStream::kAppName, m_streamIdentifier.load(), "Quillon Video");
}

void RTMPWriterCommander::Disconnect()
{
    // Disconnect closes the RTMP stream and then drops the session. It is used when there is no
    // sending thread to close the stream.
    CloseStream();
    FreeSession();
}

void RTMPWriterCommander::CloseStream()
{
    // The close and delete stream requests go out on the current session. Without a stream, only a
    // log line is written.
    if (m_stream) {
        m_stream->RtmpCloseStream();
        m_stream->RtmpDeleteStream();
    } else {
        DebugLog("Hi");
    }
}

void RTMPWriterCommander::FreeSession()
{
    // The message buffers and the stream are freed here. The swap under m_sessionLock keeps
    // WakeSession and the stuck reset from seeing a stream that is being destroyed, and the stream
    // itself is destroyed outside the lock.
    m_videoCapacity = 0;
    m_audioCapacity = 0;
    m_video.reset();
    m_audio.reset();
    std::unique_ptr<RtmpStream> old;
    {
        MutexLocker hold(m_sessionLock);
        old = std::move(m_stream);
        m_proto = nullptr;
        m_socket = 0;
    }
    old.reset();
    m_avcSent = false;
    {
        // Swapping with an empty vector releases the record's memory. The next broadcast needs a
        // new InitRTMPWriterCmd to get a sequence header.
        MutexLocker hold(m_recordLock);
        std::vector<uint8_t>().swap(m_record);
    }
    m_aacSent = false;
}

QString RTMPWriterCommander::GetServerAddr(const QString &url)
{
    int separators = 0, from = -1;
    for (int i = 0; i < url.size(); ++i) {
        if (url[i] != QLatin1Char('/') && url[i] != QLatin1Char('\\'))
            continue;
        if (++separators == 2)
            from = i + 1;
        else if (separators == 3)
            return url.mid(from, i - from);
    }
    return from < 0 ? QString() : url.mid(from);
}

QString RTMPWriterCommander::GetServerApp(const QString &url)
{
    int separators = 0;
    for (int i = 0; i < url.size(); ++i)
        if ((url[i] == QLatin1Char('/') || url[i] == QLatin1Char('\\')) && ++separators == 3)
            return url.mid(i + 1);
    return QString();
}

// ---- sending ----

void RTMPWriterCommander::Reserve(RtmpPacketObjectRaw &message, int &capacity, int size)
{
    // The buffer only ever grows. The old contents are discarded, not copied, so callers write the
    // whole message after reserving.
    if (capacity >= size)
        return;
    delete[] message.m_data;
    message.m_data = new unsigned char[size_t(size)];
    capacity = size;
}

void RTMPWriterCommander::ReceivePacket(Packet *packet, int pin)
{
    // A packet that arrives while the node is not started is deleted here and is not passed on.
    if (!isStarted()) {
        DebugLog("%s::ReceivePacket: INVALID call (Start - Stop - Processing ERROR)", "RTMPWriterCommander");
        delete packet;
        return;
    }
    const bool video = packet->GetType() == Packet::PAK_VIDEO;
    // Packets marked to skip the internet write go straight on. After a skipped picture, the next
    // queued picture should be an H.264 key frame, and the check below logs it when it is not.
    if (packet->InternetWriteSkip()) {
        if (video)
            m_videoSkipped = true;
        SendPacket(packet, pin);
        return;
    }
    if (m_videoSkipped && video) {
        m_videoSkipped = false;
        const auto *frame = static_cast<const VideoFrame *>(packet);
        if (frame->m_format != VideoFrame::H264VSOFTS || !frame->m_key_frame)
            DebugLog("RTMPWriterCommander: --!!!! Frame Drop Error detected, Not keyFrame after Drop. This is Big "
                     "Bug, fix it !!!--");
    }
    // The chain wrapper's queue of this pin, as its thread counted it when
    // it passed the packet on: the network lag it reports is its queue and
    // ours together.
    if (packet->ThreadWrapperId() >= 0)
        (pin == 0 ? m_chainVideoQueue : m_chainAudioQueue) = std::max(0, int(packet->ThreadWrapperQSize()));
    // Enqueue copies the bytes and fields it needs before SendPacket passes the packet on, so the
    // queue never refers to the packet.
    Enqueue(packet, pin);
    SendPacket(packet, pin);
}

// ---- the network queue ----

void RTMPWriterCommander::Enqueue(Packet *packet, int pin)
{
    // Only H.264 pictures of at least one byte on pin 0, and audio frames on pin 1, are queued.
    // Any other packet is passed on but never sent.
    const bool video = pin == 0 && packet->GetType() == Packet::PAK_VIDEO &&
                       static_cast<VideoFrame *>(packet)->m_format == VideoFrame::H264VSOFTS && packet->GetSize() >= 1;
    const bool audio = pin == 1 && packet->GetType() == Packet::PAK_AUDIO;
    if (!video && !audio)
        return;
    // A value of -1 means no queue report is due for this packet.
    int reportVideo = -1, reportAudio = 0;
    Cut cut;
    {
        MutexLocker hold(m_queueLock);
        // The spares and the counters are indexed by the video flag: 1 for pictures and 0 for
        // sound.
        std::vector<std::unique_ptr<Outgoing>> &spare = m_spare[video];
        std::unique_ptr<Outgoing> item;
        if (!spare.empty()) {
            item = std::move(spare.back());
            spare.pop_back();
        } else {
            item = std::make_unique<Outgoing>();
            // Room for every item of the kind, so that handing one back
            // (Recycle, on the sending thread too) never allocates.
            if (spare.capacity() < ++m_made[video])
                spare.reserve(2 * m_made[video]);
        }
        // The depth the spans ask the spares to keep.
        const double t = packet->GetCreationTime();
        // Every kSpareSpanMs of packet time, the peak count of items in use moves to
        // m_inUseBefore. That way TakeUnneeded keeps enough spares for the larger of the last two
        // spans.
        if (m_spanStart < 0 || t >= m_spanStart + kSpareSpanMs) {
            for (int kind = 0; kind < 2; ++kind) {
                m_inUseBefore[kind] = m_inUse[kind];
                m_inUse[kind] = 0;
            }
            m_spanStart = t;
        }
        // The items now out of the spare list are those made minus those spare. For example, 10
        // made with 7 spare gives 3.
        m_inUse[video] = std::max(m_inUse[video], m_made[video] - spare.size());
        item->pin = pin;
        item->video = video;
        item->time = t;
        if (video) {
            item->key = static_cast<VideoFrame *>(packet)->m_key_frame;
        } else {
            const auto *frame = static_cast<const AudioFrame *>(packet);
            item->key = false;
            item->encoding = frame->m_encoding;
            item->rate = frame->m_sample_rate;
            item->channels = frame->m_channels;
        }
        const auto *data = static_cast<const uint8_t *>(packet->GetData());
        const size_t size = packet->GetSize();
        // Grown to the largest packet of its kind at once, a reused item
        // grows again only for a packet larger than any before; grown to
        // this packet alone, it grew for most packets larger than its last.
        size_t &largest = m_largest[video];
        largest = std::max(largest, size);
        if (item->bytes.capacity() < size)
            item->bytes.reserve(largest);
        item->bytes.assign(data, data + size);
        m_queue.push_back(std::move(item));
        // Only pictures count toward m_queueLimit. Sound is cut only along with them.
        const bool over = video && ++m_queuedVideo > m_queueLimit;
        // Reported as the chain wrapper reports its queue: every fifth
        // packet, the one queued included, and at a cut the figure that
        // caused it.
        if (over || m_fed.load() % 5 == 0) {
            reportVideo = m_queuedVideo;
            reportAudio = int(m_queue.size()) - m_queuedVideo;
        }
        // The cut happens inside the lock, so the sending thread never pops an item that is being
        // dropped.
        if (over)
            cut = CutQueue();
        ++m_fed;
        // Each queued item gets one semaphore unit. The units of items that are later cut stay
        // behind, and SendingLoop skips them when it finds the queue empty.
        m_queued.release();
    }
    // The reports go out without the queue lock, so the sending thread never
    // waits on their handlers.
    if (reportVideo >= 0) {
        NotifyAudioVideoMuxerQueueSizeCmd report(m_chainVideoQueue + reportVideo, m_chainAudioQueue + reportAudio,
                                                 m_level.load());
        ExecuteThroughRoot(&report);
    }
    if (video)
        ++m_netVideoIn;
    if (cut.video + cut.audio > 0) {
        m_netVideoTotal += cut.video;
        m_netAudioTotal += cut.audio;
        // This adds the stream time a cut spans, from its first dropped packet to its last.
        m_netDropMs += cut.last - cut.first;
        PostCommandToMainThread(
            new NotifyMuxerInternetDropCmd(m_netVideoTotal, m_netAudioTotal, m_netDropMs, m_netDropPercent));
    }
    // The share of pictures dropped, sampled every kDropSampleMs of stream
    // time and smoothed, as the chain wrapper does for what it marks.
    const double t = packet->GetCreationTime();
    if (m_netSampleTime < 0.0 || t > m_netSampleTime + kDropSampleMs) {
        // For example, with 0% before, 2 of 10 pictures dropped since the last sample give 0.08 *
        // 20 = 1.6%.
        if (m_netSampleTime >= 0.0 && m_netVideoIn > m_netSampleVideoIn)
            m_netDropPercent = 0.92 * m_netDropPercent + 0.08 * double(m_netVideoTotal - m_netSampleDropped) *
                                                             100.0 / double(m_netVideoIn - m_netSampleVideoIn);
        m_netSampleVideoIn = m_netVideoIn;
        m_netSampleDropped = m_netVideoTotal;
        m_netSampleTime = t;
    }
}

// Enqueue calls this with m_queueLock held. It returns the counts and the time span of what was
// dropped, or an empty Cut when no key frame lies past the head.
RTMPWriterCommander::Cut RTMPWriterCommander::CutQueue()
{
    // As the internet queue is cut: from the oldest packet up to the first
    // key frame at least m_queueDrop pictures on (else the last key frame
    // found), so that the network stream resumes on a key frame.
    size_t end = 0;
    int pictures = 0;
    for (size_t i = 0; i < m_queue.size(); ++i) {
        const Outgoing &item = *m_queue[i];
        if (!item.video)
            continue;
        // A key frame at the head is no cut point, because cutting before it would drop nothing.
        if (item.key && i > 0) {
            end = i;
            // For example, with m_queueDrop at 3 and pictures K P P P K, the walk counts 3
            // pictures before the second K. The cut then removes the first four pictures and any
            // sound queued among them.
            if (pictures >= m_queueDrop)
                break;
        }
        ++pictures;
    }
    // If no key frame lies past the head, nothing is cut and the queue keeps growing until one
    // arrives.
    if (end == 0)
        return {};
    int video = 0, audio = 0;
    const double first = m_queue[0]->time;
    const double last = m_queue[end - 1]->time;
    for (size_t i = 0; i < end; ++i) {
        std::unique_ptr<Outgoing> item = m_queue.pop_front();
        (item->video ? video : audio)++;
        Recycle(std::move(item));
    }
    m_queuedVideo -= video;
    m_dropped += video + audio;
    // Cut items count as handled, so WaitUntilSent does not wait for them.
    m_handled += video + audio;
    DebugLog("RTMPWriterCommander \"%s\": the network lags: %d video and %d audio packets dropped (TS %.2f - %.2f, "
             "%d queued)",
             name(), video, audio, first, last, int(m_queue.size()));
    return {video, audio, first, last};
}

// The caller holds m_queueLock. The reserve in Enqueue keeps this push from allocating.
void RTMPWriterCommander::Recycle(std::unique_ptr<Outgoing> item)
{
    m_spare[item->video].push_back(std::move(item));
}

std::unique_ptr<RTMPWriterCommander::Outgoing> RTMPWriterCommander::TakeUnneeded()
{
    // Spares are trimmed only while the queue is empty, and only one item per call, so the caller
    // can free each one outside the lock.
    if (!m_queue.empty())
        return nullptr;
    for (int kind = 0; kind < 2; ++kind) {
        std::vector<std::unique_ptr<Outgoing>> &spare = m_spare[kind];
        // For example, with 12 made and peaks of 5 and 8, items are handed out until 8 remain
        // made.
        if (spare.empty() || m_made[kind] <= std::max(m_inUse[kind], m_inUseBefore[kind]))
            continue;
        std::unique_ptr<Outgoing> item = std::move(spare.back());
        spare.pop_back();
        --m_made[kind];
        return item;
    }
    return nullptr;
}

void RTMPWriterCommander::OutgoingRing::push_back(std::unique_ptr<Outgoing> item)
{
    // When the ring is full, the slots grow to 64 and then double each time, so their count is
    // always a power of two, which the mask in pop_front needs. The items move in queue order, and
    // the head is reset to 0.
    if (m_count == m_slots.size()) {
        std::vector<std::unique_ptr<Outgoing>> grown(std::max<size_t>(64, 2 * m_slots.size()));
        for (size_t i = 0; i < m_count; ++i)
            grown[i] = std::move((*this)[i]);
        m_slots = std::move(grown);
        m_head = 0;
    }
    (*this)[m_count] = std::move(item);
    ++m_count;
}

std::unique_ptr<RTMPWriterCommander::Outgoing> RTMPWriterCommander::OutgoingRing::pop_front()
{
    std::unique_ptr<Outgoing> item = std::move(m_slots[m_head]);
    // Callers check that the ring is not empty before calling this.
    m_head = (m_head + 1) & (m_slots.size() - 1);
    --m_count;
    return item;
}

void RTMPWriterCommander::StartSending()
{
    // The counters are reset before the thread exists, so no reset can race with it.
    m_stopSending = false;
    m_senderDone.Reset();
    m_fed = 0;
    m_handled = 0;
    m_dropped = 0;
    m_chainVideoQueue = m_chainAudioQueue = 0;
    m_netVideoIn = m_netVideoTotal = m_netAudioTotal = 0;
    m_netDropMs = 0.0;
    // A value of -1 means no drop sample has been taken yet.
    m_netSampleVideoIn = m_netSampleDropped = -1;
    m_netSampleTime = -1.0;
    m_netDropPercent = 0.0;
    // This drains semaphore units left over from the last broadcast, such as those of cut items or
    // of the stop.
    while (m_queued.tryAcquire()) {
    }
    {
        MutexLocker hold(m_queueLock);
        m_spanStart = -1;
        for (int kind = 0; kind < 2; ++kind)
            m_inUse[kind] = m_inUseBefore[kind] = 0;
    }
    // The thread runs until StopSending sets m_stopSending and posts a unit.
    m_sender = std::thread([this] { SendingLoop(); });
}

void RTMPWriterCommander::SendingLoop()
{
    for (;;) {
        // This blocks until Enqueue or StopSending posts a unit.
        m_queued.acquire();
        std::unique_ptr<Outgoing> item;
        {
            MutexLocker hold(m_queueLock);
            // The loop ends only when it finds the queue empty, so packets queued before the stop
            // are still sent, unless StopSending drains them after its grace time.
            if (!m_queue.empty()) {
                item = m_queue.pop_front();
                if (item->video)
                    --m_queuedVideo;
            }
        }
        if (!item) {
            // A unit of a packet a cut dropped, or the stop's.
            if (m_stopSending.load())
                break;
            continue;
        }
        // Items are sent without m_queueLock, so Enqueue can keep queueing while the network
        // blocks.
        SendQueued(*item);
        {
            MutexLocker hold(m_queueLock);
            Recycle(std::move(item));
            item = TakeUnneeded();
        }
        // What a passed lag grew goes one item at a time outside the lock,
        // so that the packets' thread never waits on the frees.
        while (item) {
            item.reset();
            MutexLocker hold(m_queueLock);
            item = TakeUnneeded();
        }
        // The count goes up after the send, for WaitUntilSent.
        ++m_handled;
    }
    // The stream is closed on this thread, which is the one that sends on it.
    CloseStream();
    m_senderDone.Notify();
}

void RTMPWriterCommander::StopSending()
{
    m_stopSending = true;
    // This extra unit wakes the loop if it is waiting on an empty queue.
    m_queued.release();
    // If the network still blocks after kStopGraceMs, whatever is queued is dropped and the
    // session is woken, so the blocked send can return and the thread can end.
    if (!m_senderDone.Wait(kStopGraceMs)) {
        int video = 0, audio = 0;
        {
            MutexLocker hold(m_queueLock);
            while (!m_queue.empty()) {
                std::unique_ptr<Outgoing> item = m_queue.pop_front();
                (item->video ? video : audio)++;
                Recycle(std::move(item));
            }
            m_queuedVideo = 0;
            m_dropped += video + audio;
            m_handled += video + audio;
        }
        DebugLog("RTMPWriterCommander \"%s\": the network did not take the stream within %d ms of the stop: %d "
                 "video and %d audio packets dropped, the session woken",
                 name(), kStopGraceMs, video, audio);
        WakeSession();
    }
    // The thread is joined in both cases. In the timeout case, only the wake-up lets a blocked
    // send return.
    m_sender.join();
    DebugLog("RTMPWriterCommander \"%s\": sending ended, %d packets dropped in all", name(), m_dropped.load());
}

bool RTMPWriterCommander::WaitUntilSent(int ms) const
{
    const double until = GetSystemTimeMillisec() + ms;
    // This polls every 1 ms until every fed packet is sent or cut. It returns false once ms
    // milliseconds have passed.
    while (m_handled.load() < m_fed.load()) {
        if (GetSystemTimeMillisec() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

size_t RTMPWriterCommander::queueBytes() const
{
    // The count covers each item's struct and its byte capacity, for queued and spare items alike,
    // rather than the bytes in use.
    MutexLocker hold(m_queueLock);
    size_t bytes = 0;
    for (size_t i = 0; i < m_queue.size(); ++i)
        bytes += sizeof(Outgoing) + m_queue[i]->bytes.capacity();
    for (const auto &spare : m_spare)
        for (const std::unique_ptr<Outgoing> &item : spare)
            bytes += sizeof(Outgoing) + item->bytes.capacity();
    return bytes;
}

void RTMPWriterCommander::WakeSession()
{
    MutexLocker hold(m_sessionLock);
    // The flag is set under the lock, so a transport that Connect publishes later is aborted as
    // soon as it is published.
    m_wakeNew = true;
    if (m_proto)
        m_proto->Abort();
    const int socket = m_socket.load();
    // shutdown rather than close leaves the socket owned by its transport, and a blocked call on
    // it returns.
    if (m_stream && socket > 0)
        ::shutdown(socket, SHUT_RDWR);
}

// The sending thread: what the packets' thread did per packet before the
// network queue stood between them.
void RTMPWriterCommander::SendQueued(const Outgoing &item)
{
    const bool stopping = m_stopSending.load();
    // A requested reconnection runs here, before the item is sent, so it never overlaps a send. It
    // never runs during a stop.
    if (m_lost.load() && m_reconnect.load() && !stopping)
        ReconnectAttempt(item.time);

    const double now = GetSystemTimeMillisec();
    // Every m_flushInterval ms, the buffered data is flushed and the bitrate measured into
    // m_bitrate under m_lock. This happens even while the stream is lost, as long as a stream
    // object exists.
    if (now - m_lastFlush > m_flushInterval && m_stream) {
        m_stream->FlushSendBuffer();
        double whole = 0;
        {
            MutexLocker hold(m_lock);
            m_stream->BindWidthAnalize(int(now), whole, m_bitrate);
        }
        m_lastFlush = GetSystemTimeMillisec();
    }

    // While the stream is not connected or is lost, items are dropped after the flush step.
    if (!m_connected.load() || m_lost.load())
        return;
    if (m_waitKeyFrame && item.video && item.key)
        m_waitKeyFrame = false;
    // A reconnected stream starts at a key frame and its sound with it,
    // so that both start together; sound waits at most kSoundWaitMs
    // after the reconnection's packet (the stream base until then).
    const bool skipped = m_waitKeyFrame && (item.video || item.time - double(m_streamBase) < kSoundWaitMs);
    if (skipped)
        return;
    // A new connection's times start at its first message sent.
    if (m_basePending) {
        // After a reconnection, the base moves from the reconnecting packet's time to the first
        // item actually sent.
        m_streamBase = int64_t(item.time);
        m_basePending = false;
    }
    // A timestamp never goes below the stream's start.
    int64_t timestamp = int64_t(item.time) - m_streamBase;
    // For example, a base of 5000 and an item time of 5040 give timestamp 40. An item older than
    // the base gets 0.
    if (timestamp < 0)
        timestamp = 0;
    // A new connection's video starts at a key frame: a player cannot
    // decode the frames before it.
    const bool sent = item.video ? SendVideo(item, timestamp) : SendAudio(item, timestamp);
    // A send the stop's wake-up ended is no loss of the stream.
    if (!sent && !m_stopSending.load())
        MakeLost();
}

bool RTMPWriterCommander::SendVideo(const Outgoing &item, int64_t timestamp)
{
    const int streamId = m_stream->StreamId();
    // The sequence header goes out once per connection, ahead of the first picture, and only once
    // the encoder's record has arrived. It uses AVC packet type 0 and the frame's timestamp.
    if (!m_avcSent) {
        MutexLocker hold(m_recordLock);
        if (!m_record.empty()) {
            DebugLog("RTMP: send Avcc (%d) bytes", int(m_record.size()));
            RtmpPacketObjectVideo header;
            header.m_chunkStreamId = 6;
            header.m_typeId = 9;
            header.m_format = 0;
            header.m_absoluteTime = uint64_t(timestamp);
            header.m_streamId = streamId;
            // The 5 header bytes are the key-frame tag byte, packet type 0 and a zero composition
            // time.
            header.m_length = int(m_record.size()) + 5;
            header.m_data = new unsigned char[size_t(header.m_length)];
            const unsigned char head[5] = {kAvcKey, 0, 0, 0, 0};
            std::memcpy(header.m_data, head, 5);
            std::memcpy(header.m_data + 5, m_record.data(), m_record.size());
            m_stream->RtmpSendObject(&header); // a failure shows on the next frame
            Trace("VavcC;%.6d;%.6d;%d\n", header);
            m_avcSent = true;
        }
    }
    const int size = int(item.bytes.size());
    RtmpPacketObjectVideo &m = *m_video;
    // The message is 5 bytes larger than the frame, for the same header.
    Reserve(m, m_videoCapacity, size + 5);
    m.m_format = 0;
    m.m_absoluteTime = uint64_t(timestamp);
    m.m_data[0] = item.key ? kAvcKey : kAvcOther;
    // Packet type 1 marks coded picture data, and the composition time is 0.
    m.m_data[1] = 1;
    m.m_data[2] = m.m_data[3] = m.m_data[4] = 0;
    std::memcpy(m.m_data + 5, item.bytes.data(), size_t(size));
    m.m_length = size + 5;
    m.m_streamId = streamId;
    const bool sent = m_stream->RtmpSendObject(&m);
    Trace("Video;%.6d;%.6d;%d\n", m);
    return sent;
}

bool RTMPWriterCommander::SendAudio(const Outgoing &item, int64_t timestamp)
{
    const int size = int(item.bytes.size());
    const int streamId = m_stream->StreamId();
    RtmpPacketObjectAudio &m = *m_audio;
    // AAC takes 2 header bytes and other encodings take 1, so reserving 2 extra bytes covers both.
    Reserve(m, m_audioCapacity, size + 2);
    m.m_format = 0;
    m.m_absoluteTime = uint64_t(timestamp);
    // AAC needs its config sent once per connection, before the first frame.
    if (item.encoding == AudioFrame::ENC_AAC) {
        if (!m_aacSent) {
            RtmpPacketObjectAudio header;
            header.m_chunkStreamId = 5;
            header.m_typeId = 8;
            header.m_format = 0;
            header.m_absoluteTime = uint64_t(timestamp);
            header.m_streamId = streamId;
            header.m_length = 4;
            header.m_data = new unsigned char[4];
            // AudioSpecificConfig: AAC LC, rate index, channels, 3 zero bits.
            const int config = (2 << 11) | (SamplingFrequencyIndex(item.rate) << 7) | ((item.channels & 0x0F) << 3);
            // For example, 44100 Hz stereo gives (2<<11)|(4<<7)|(2<<3) = 0x1210, which is sent as
            // 0x12 0x10 after 0xAF and packet type 0.
            header.m_data[0] = kAac;
            header.m_data[1] = 0;
            header.m_data[2] = static_cast<unsigned char>(config >> 8);
            header.m_data[3] = static_cast<unsigned char>(config & 0xFF);
            m_stream->RtmpSendObject(&header); // a failure shows on the next frame
            Trace("Amp4a;%.6d;%.6d;%d\n", header);
            m_aacSent = true;
        }
        m.m_data[0] = kAac;
        // Packet type 1 marks raw AAC data.
        m.m_data[1] = 1;
        std::memcpy(m.m_data + 2, item.bytes.data(), size_t(size));
        m.m_length = size + 2;
    } else {
        unsigned char head = SoundHeader(item.rate, item.channels);
        // MP3 adds 0x20 to the header byte. Other encodings keep SoundHeader's value.
        if (item.encoding == AudioFrame::ENC_MP3)
            head = static_cast<unsigned char>(head + 0x20);
        m.m_data[0] = head;
        std::memcpy(m.m_data + 1, item.bytes.data(), size_t(size));
        m.m_length = size + 1;
    }
    m.m_streamId = streamId;
    const bool sent = m_stream->RtmpSendObject(&m);
    Trace("Audio;%.6d;%.6d;%d\n", m);
    return sent;
}

// ---- lost stream ----

void RTMPWriterCommander::MakeLost()
{
    // exchange makes only the first caller report the loss, whether that is a failed send or
    // onLoseConnectionCmd.
    if (m_lost.exchange(true))
        return;
    // The entry points are cleared here. A reconnect command with refresh copies them again.
    ClearEntryPoints();
    m_connected = false;
    DebugLog("RTMPWriterCommander \"%s\": stream lost, sending stops", name());
    PostCommandToMainThread(new NotifyConnectionLostCmd(m_level.load()));
}

void RTMPWriterCommander::onLoseConnectionCmd(Command *)
{
    // The connect time is cleared even when the stream is already down.
    m_connectTime = 0;
    if (m_connected.load() && !m_lost.load())
        MakeLost();
}

void RTMPWriterCommander::onConnectionLostReconnectCmd(Command *command)
{
    // Only a lost stream is reconnected. The attempt itself runs on the sending thread at its next
    // item.
    if (!m_lost.load())
        return;
    // With refresh, the points are fetched again. Otherwise, whatever m_points holds is used.
    if (static_cast<ConnectionLostReconnectCmd *>(command)->m_refresh)
        CopyEntryPoints();
    QString primary, backup;
    {
        MutexLocker hold(m_pointLock);
        primary = m_points.primaryStream;
        backup = m_points.backupStream;
    }
    DebugLog("RTMPWriterCommander::onConnectionLostReconnectCmd Reconnect %s %s",
             MaskStreamKey(primary), MaskStreamKey(backup));
    // The texts are complete under m_pointLock before the flag says so.
    m_reconnect = true;
}

void RTMPWriterCommander::ReconnectAttempt(double packetTime)
{
    // Both flags are cleared first. A failed attempt leaves m_lost set, and another reconnect
    // command is needed before the next try.
    m_abort = false;
    m_reconnect = false;
    const int level = m_level.load();
    RequestStreamNameCmd request(level, m_attempt);
    ExecuteThroughRoot(&request);
    if (ConnectTry()) {
        m_connectTime = GetSystemTimeMillisec();
        // The base is set to the packet that triggered the attempt. m_basePending then moves it to
        // the first packet sent, and m_waitKeyFrame holds back pictures and sound until a key
        // frame.
        m_streamBase = int64_t(packetTime);
        m_basePending = true;
        m_waitKeyFrame = true;
        m_connected = true;
        m_lost = false;
        DebugLog("RTMPWriterCommander \"%s\": stream connected again", name());
        PostCommandToMainThread(new NotifyConnectionLostReconnectSuccessfullCmd(level));
        return;
    }
    // On failure, the main thread is told of the loss again and the points are cleared.
    PostCommandToMainThread(new NotifyConnectionLostCmd(level));
    ClearEntryPoints();
}

// Runs on the thread that found a thread wrapper stuck. The socket is shut
// down, never closed, here: its transport closes it on the sending thread.
void RTMPWriterCommander::onForceResetCommanderOnStuckCmd(Command *)
{
    // m_abort stops ConnectTry between rungs through Aborted.
    m_abort = true;
    // The lock is held so that m_stream, m_socket and m_proto belong to one session while they are
    // used.
    MutexLocker hold(m_sessionLock);
    const int socket = m_socket.load();
    DebugLog("RTMPWriterCommander: Force close socket %i", socket);
    if (m_stream && socket > 0)
        ::shutdown(socket, SHUT_RDWR);
    // The tunnel has no socket to shut down: its request is woken instead.
    if (m_proto && socket <= 0)
        m_proto->Abort();
}

// ---- connection trace ----

void RTMPWriterCommander::OpenTrace()
{
    // Any trace left open is closed before a new one replaces it.
    CloseTrace();
    settings::HarvolySettings *s = GetSettings();
    if (!s)
        return;
    QString folder = s->Folder();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    // The file is rtmp.csv in the settings folder, or rtmp plus the level's suffix while a
    // multi-quality level is current.
    const QString path =
        folder + QStringLiteral("rtmp") + MultiQualitySuffix(LevelOf(m_level.load())) + QStringLiteral(".csv");
    // A link planted at the path is not followed.
    const int fd = ::open(path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        DebugLog("RTMPWriterCommander: cannot open the trace %s", path);
        return;
    }
    // If fdopen fails, the descriptor is closed here because no FILE owns it.
    m_trace = fdopen(fd, "w");
    if (!m_trace) {
        ::close(fd);
        return;
    }
    // Each row is one message: its type, length, timestamp cut to 32 bits, and the message's
    // m_timestamp.
    std::fputs("Type;Size;Time;Delta\n", m_trace);
}

void RTMPWriterCommander::CloseTrace()
{
    if (m_trace)
        std::fclose(m_trace);
    // The pointer is nulled after closing, so Trace writes nothing and a second CloseTrace does
    // nothing.
    m_trace = nullptr;
}

void RTMPWriterCommander::Trace(const char *format, const RtmpPacketObjectRaw &message)
{
    // Each number is zero-padded to at least six digits by the %.6d format.
    if (m_trace)
        std::fprintf(m_trace, format, message.m_length, int(uint32_t(message.m_absoluteTime)), message.m_timestamp);
}
