/*
 * Connects a broadcast chain's encoded video and audio to an MP4 writer object while passing every
 * packet on unchanged. The encoders send their SPS/PPS and audio configuration as commands, and
 * those handlers copy the bytes under m_lock. Once both kinds are present and a writer exists, the
 * handlers set them on the writer and call Initialize. OnStartCommandPacket builds a new writer
 * from the global and level settings, a folder under Movies and a timestamped file name.
 * OnStopCommandPacket destroys the writer and drops the held configuration. m_lock serializes the
 * command handlers, the packet path, start, stop and the test accessors.
 */
#include "Commanders/encoding/MP4vSoftsMuxerCommander.h"

#include "Codec/H264vSoftsEncoder.h"
#include "Control/CommandIds.h"
#include "Control/DebugLog.h"
#include "Control/Packet.h"
#include "Control/RootTarget.h"
#include "Control/Translate.h"
#include "Control/VideoFrame.h"
#include "Control/commands/ChainCommands.h"
#include "Control/commands/EncodingCommands.h"
#include "Control/commands/WindowCommands.h"
#include "settings/GlobalSettings.h"
#include "settings/LevelSettings.h"
#include "settings/SettingsObject.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <ctime>

namespace {

int LevelInt(settings::SettingsBase &section, const char *key)
{
    return int(section.GetItemValue(key).ToInt(0));
}

QString TwoDigits(int n)
{
    return QString::number(n).rightJustified(2, QLatin1Char('0'));
}

// A null source or a length of 0 or less empties the buffer rather than keeping the earlier bytes,
// so a command without data clears what was held.
void CopyBytes(std::vector<char> &to, const uint8_t *from, int32_t length)
{
    if (from && length > 0)
        to.assign(reinterpret_cast<const char *>(from), reinterpret_cast<const char *>(from) + length);
    else
        to.clear();
}

// An empty vector's data() need not be null; this gives the writer an explicit null for an empty
// buffer.
char *DataOrNull(std::vector<char> &bytes)
{
    return bytes.empty() ? nullptr : bytes.data();
}

} // namespace

MP4vSoftsMuxerCommander::MP4vSoftsMuxerCommander(CommandTarget *parent, const char *name)
    : CommandTarget(parent, name, false)
{
    setKind(node_kind::MP4vSoftsMuxerCommander);
}

MP4vSoftsMuxerCommander::~MP4vSoftsMuxerCommander()
{
    MutexLocker locker(m_lock);
    m_writer.reset();
    FreeConfig();
}

void MP4vSoftsMuxerCommander::execCommand(Command *cmd)
{
    void (MP4vSoftsMuxerCommander::*handle)(Command *) = nullptr;
    switch (cmd->type()) {
    case cmd_id::InitRTMPWriterCmd: handle = &MP4vSoftsMuxerCommander::onInitRTMPWriterCmd; break;
    case cmd_id::SendSpsPpsCmd: handle = &MP4vSoftsMuxerCommander::onSendSpsPpsCmd; break;
    case cmd_id::SendAudioConfigCmd: handle = &MP4vSoftsMuxerCommander::onSendAudioConfigCmd; break;
    case cmd_id::SetStreamNameCmd: handle = &MP4vSoftsMuxerCommander::onSetStreamNameCmd; break;
    default: return;
    }
    ExecCommandLogScope log(this, cmd);
    (this->*handle)(cmd);
}

// Accepted so that it gets the enter and leave log lines, but nothing else happens.
void MP4vSoftsMuxerCommander::onInitRTMPWriterCmd(Command *) {}

void MP4vSoftsMuxerCommander::onSendSpsPpsCmd(Command *command)
{
    auto *cmd = static_cast<SendSpsPpsCmd *>(command);
    MutexLocker locker(m_lock);
    CopyBytes(m_sps, cmd->m_sps, cmd->m_spsLength);
    CopyBytes(m_pps, cmd->m_pps, cmd->m_ppsLength);
    m_haveSps = true;
    // Without a writer the copies are only held. The next start clears them through FreeConfig
    // before it makes its writer, so configuration only reaches a writer when it arrives after
    // that writer's start.
    if (m_writer) {
        m_writer->SetSpsPps(DataOrNull(m_sps), int(m_sps.size()), DataOrNull(m_pps), int(m_pps.size()));
        // Whichever of the two configurations arrives second triggers Initialize. A repeated
        // command after both are present sets its part again and calls Initialize again.
        if (m_haveAudioConfig)
            m_writer->Initialize();
    }
}

void MP4vSoftsMuxerCommander::onSendAudioConfigCmd(Command *command)
{
    auto *cmd = static_cast<SendAudioConfigCmd *>(command);
    MutexLocker locker(m_lock);
    CopyBytes(m_audioConfig, cmd->m_config, cmd->m_length);
    m_haveAudioConfig = true;
    if (m_writer) {
        m_writer->SetAudioConf(DataOrNull(m_audioConfig), int(m_audioConfig.size()));
        if (m_haveSps)
            m_writer->Initialize();
    }
}

void MP4vSoftsMuxerCommander::onSetStreamNameCmd(Command *command)
{
    auto *cmd = static_cast<SetStreamNameCmd *>(command);
    MutexLocker locker(m_lock);
    m_streamName = cmd->m_name;
}

void MP4vSoftsMuxerCommander::ReceivePacket(Packet *packet, int inPin)
{
    MutexLocker locker(m_lock);
    // Only video on pin 0 and audio on pin 1 reach the writer; any other type and pin pair is just
    // forwarded.
    if (m_writer) {
        if (packet->GetType() == Packet::PAK_VIDEO && inPin == 0)
            m_writer->SavePacket(packet, true);
        else if (packet->GetType() == Packet::PAK_AUDIO && inPin == 1)
            m_writer->SavePacket(packet, false);
    }
    SendPacket(packet, inPin);
}

// Example: "..my show/2" drops both leading dots (each is seen while the output is still empty)
// and turns the space and the '/' into '_', giving "my_show_2".
QString MP4vSoftsMuxerCommander::SafeFolderName(const QString &streamName)
{
    QString out;
    for (const QChar c : streamName) {
        const ushort u = c.unicode();
        const bool safe = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' ||
                          u == '_' || u == '.';
        if (out.isEmpty() && u == '.')
            continue;
        out += safe ? c : QLatin1Char('_');
        // The cut counts output characters, so leading dots that were skipped do not use up the
        // limit.
        if (out.size() == kFolderNameMax)
            break;
    }
    return out;
}

QString MP4vSoftsMuxerCommander::BuildFileName(const QString &folder, time_t t)
{
    struct tm local = {};
    // localtime_r fills the caller's struct instead of a shared one. tm_year counts from 1900 and
    // tm_mon from 0, which is why 1900 and 1 are added below.
    localtime_r(&t, &local);
    // Concatenated, so that a folder holding "%1" stays as it is.
    return folder + QLatin1Char('/') + QStringLiteral("Quillon") + QLatin1Char('-') +
           QString::number(local.tm_year + 1900) + TwoDigits(local.tm_mon + 1) + TwoDigits(local.tm_mday) +
           QLatin1Char('-') + TwoDigits(local.tm_hour) + TwoDigits(local.tm_min) + TwoDigits(local.tm_sec) +
           QStringLiteral(".mp4");
}

QString MP4vSoftsMuxerCommander::VideoFolder(bool chunks)
{
    // cleanPath removes a trailing separator, so the prefix test below compares whole path
    // segments.
    const QString movies = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
    if (movies.isEmpty() || !QDir().mkpath(movies)) {
        DebugLog("MP4vSoftsMuxerCommander: no Movies folder");
        return QString();
    }
    if (!chunks)
        return movies;
    QString streamName;
    {
        MutexLocker locker(m_lock);
        streamName = m_streamName;
    }
    const QString name = SafeFolderName(streamName);
    const QString folder = QDir::cleanPath(movies + QLatin1Char('/') + name);
    // An empty name, or one that cleanPath would resolve to a path not strictly below Movies,
    // falls back to Movies itself instead of failing the start.
    if (name.isEmpty() || !folder.startsWith(movies + QLatin1Char('/'))) {
        DebugLog("MP4vSoftsMuxerCommander: stream name %s gives no folder inside Movies", streamName);
        return movies;
    }
    // An existing directory is used as it is; mkpath is tried only when the folder is missing.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        DebugLog("MP4vSoftsMuxerCommander: cannot create %s", folder);
        return movies;
    }
    return folder;
}

void MP4vSoftsMuxerCommander::OnStartCommandPacket(Packet *packet)
{
    DebugLog("MP4vSoftsMuxerCommander::onStartBroadcastCmd");
    {
        MutexLocker locker(m_lock);
        // Cleared first so that fileName() reads empty when this start makes no writer.
        m_fileName.clear();
    }
    settings::HarvolySettings *s = GetSettings();
    const int errorCode = RootBroadcastErrorCode();
    // No writer is made when there are no settings, when the root reports a broadcast error, when
    // saving to file is off, or when UseVsoftMp4 is 0 or less. The start still travels on down the
    // chain.
    if (!s || errorCode != 0 || !s->GetGlobal()->Get(settings::gkey::savetofile) ||
        s->GetGlobal()->Get(settings::gkey::UseVsoftMp4) <= 0) {
        CommandTarget::OnStartCommandPacket(packet);
        return;
    }
    auto global = s->GetGlobal();
    PostCommandToMainThread(new ShowStartingProgressCmd(TranslateText("Starting file writer")));
    DebugLog("MP4vSoftsMuxerCommander: the kit's MP4 writer records nothing; no file is written");

    const bool chunks = global->Get(settings::gkey::enableMP4chunks);
    const QString folder = VideoFolder(chunks);
    const QString fileName = BuildFileName(folder, time(nullptr));
    DebugLog("MP4vSoftsMuxerCommander: Open mp4 File %s", fileName);

    const int useVsoft = global->Get(settings::gkey::UseVsoftMp4);
    const bool debugInfo = global->Get(settings::gkey::display_debug_info);
    auto general = s->GetGeneralLevel();
    const int channels = LevelInt(*general, "audio_num_channels");
    const int bits = LevelInt(*general, "audio_bits_per_sample");
    const int rate = LevelInt(*general, "audio_samples_per_seconds");
    // Mono audio reads its own bitrate key; any other channel count uses the general one.
    const int bitrate = LevelInt(*general, channels == 1 ? "audio_bitrate_mono" : "audio_bitrate");
    // The file holds what the encoder makes, not the stored size.
    const H264vSoftsEncoder::Size size = H264vSoftsEncoder::LevelEncodedSize(*s, s->GetCurrentSettingsLevel());
    const int keyFramesEvery = LevelInt(*general, "keyFramesEvery");
    const double fps = general->Frames_per_second();

    {
        MutexLocker locker(m_lock);
        // Drops any configuration held from before this start, so stale SPS/PPS or audio
        // configuration never reaches the new writer.
        FreeConfig();
        m_writer = std::make_unique<QTMP4VsoftWriter>();
        m_writer->SetAudioSettings(channels, bits, rate, bitrate);
        m_writer->SetVideoSettings(size.width, size.height, VideoFrame::H264VSOFTS, fps, 0.0, 0.0, keyFramesEvery,
                                   useVsoft <= 4 ? useVsoft : 0, debugInfo, chunks);
        // toLocal8Bit converts the path to the platform's local 8-bit encoding for the writer's
        // std::string argument.
        m_writer->SetVideoFileName(fileName.toLocal8Bit().toStdString());
        m_fileName = fileName;
    }
    CommandTarget::OnStartCommandPacket(packet);
}

void MP4vSoftsMuxerCommander::OnStopCommandPacket()
{
    DebugLog("MP4vSoftsMuxerCommander::OnStopCommandPacket() enter");
    PostCommandToMainThread(new ShowStoppingProgressCmd(TranslateText("Closing MP4 Muxer")));
    DebugLog("MP4vSoftsMuxerCommander::StopBroadcast");
    {
        MutexLocker locker(m_lock);
        if (m_writer) {
            // The writer is destroyed explicitly before the unique_ptr deletes it, and both happen
            // under the lock so no packet can reach it in between.
            m_writer->Destroy();
            m_writer.reset();
        }
        FreeConfig();
    }
    DebugLog("MP4vSoftsMuxerCommander::OnStopCommandPacket() leave");
    CommandTarget::OnStopCommandPacket();
}

void MP4vSoftsMuxerCommander::FreeConfig()
{
    m_sps.clear();
    m_pps.clear();
    m_audioConfig.clear();
    m_haveSps = false;
    m_haveAudioConfig = false;
}

bool MP4vSoftsMuxerCommander::hasWriter()
{
    MutexLocker locker(m_lock);
    return m_writer != nullptr;
}

const MP4VsoftWriter *MP4vSoftsMuxerCommander::writer()
{
    MutexLocker locker(m_lock);
    // The returned pointer outlives the lock, so it stays valid only until the next stop or start
    // replaces m_writer.
    return m_writer ? &m_writer->writer() : nullptr;
}

QString MP4vSoftsMuxerCommander::streamName()
{
    MutexLocker locker(m_lock);
    return m_streamName;
}

QString MP4vSoftsMuxerCommander::fileName()
{
    MutexLocker locker(m_lock);
    return m_fileName;
}
